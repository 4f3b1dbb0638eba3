/*
 * Runs AutoSave one tick at a time against a fake host and a clock the tests set themselves. The
 * outcome depends on the preferences, the time elapsed, unsaved changes, the state of the user
 * interface, the answer to a question and the file name. Each outcome either leaves
 * doc.autosave_timer running, so that the next tick tries again, or restarts it, so that a full
 * period passes first, and the tests check which. Document, preferences and clock carry over
 * between the rows of a table, so the loops reset what their rows depend on.
 */
#include "shell/autosave.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/menucmd.h"
#include "foundation/uihooks.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/testkit.h"

namespace {

// Answers from plain fields and counts the calls. Assigning a fresh FakeHost resets settings and
// counters together, but it also clears doc, which Save dereferences, so doc must be set again
// each time.
class FakeHost : public AutoSaveHost {
 public:
  bool disabled = false, captured = false, save_ok = true;
  std::string focus;
  int32_t answer = UIA_YES;
  int32_t asked = 0, beeps = 0, titles = 0, saves = 0;
  double save_seconds = 0.25;
  std::vector<std::string> status;
  SceneDoc* doc = nullptr;
  std::string saved_as;

  bool MainWindowDisabled() override { return disabled; }
  bool MouseCaptured() override { return captured; }
  std::string FocusClass() override { return focus; }
  int32_t AskUseAutoSave(const char* text) override {
    ++asked;
    // The question is compared character for character, including the two blanks before "manual".
    EXPECT_STREQ(text,
                 "Do you want to use auto-save (like a phone app)? If not, the file is saved only upon your "
                 "request. Either way, see Auto-Save in the  manual and the large Save/Export area of "
                 "Edit/Preferences");
    return answer;
  }
  void Status(const char* text) override { status.push_back(text); }
  void Beep() override { ++beeps; }
  void UpdateTitle() override { ++titles; }
  bool Save() override {
    ++saves;
    // Copied at the moment of the save, which shows whether a name was already on the document by
    // then.
    saved_as = doc->file_name.Text();
    // Lets the save take time on the fake clock, which is where the 0.250 sec in the status text
    // comes from. It also means that the timer reads 0 afterwards only if it is restarted after
    // the save, not before.
    FakeSeconds() += save_seconds;
    return save_ok;
  }
};

class AutoSaveTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    host.doc = &doc;
    doc.file_name.Assign(File("shot.zvj").c_str());
    doc.changed = 1;
    // At counts from start_, 1000.0, so the fake clock has to stand at that value when the timer
    // starts here.
    doc.autosave_timer.Start();
    // 1 saves without a question, 2 asks first and 0 turns auto-save off; tests of the other two
    // modes overwrite it.
    SetPrefInt(PREF_autosaveEnable, 1);
    SetPrefInt(PREF_autosave, 1);
    SetPrefInt(PREF_autosaveAsk, 1);
  }
  // Seconds on from the last restart of the timer.
  void At(double seconds) { FakeSeconds() = start_ + seconds; }
  void Restarted() { start_ = FakeSeconds(); }

  SceneDoc doc{true};
  FakeHost host;
  double start_ = 1000.0;
};

TEST_F(AutoSaveTest, DefaultsOfThePreferences) {
  // Needed because SetUp has already written 1 to autosaveEnable; the default expected below is 2.
  ScopedPrefs fresh;
  EXPECT_EQ(PrefInt(PREF_autosaveEnable), 2);
  EXPECT_EQ(PrefInt(PREF_autosave), 1);
  EXPECT_EQ(PrefInt(PREF_autosaveAsk), 1);
}

// The limit is inclusive: with one minute, 59.9 s is not due and 60.0 s is. Periods below one
// minute count as one, so 0 saves at 60 s and -5 is not yet due at 59 s. An unchanged document
// saves nothing but restarts the timer as well.
TEST_F(AutoSaveTest, DueAndUnchanged) {
  struct Case {
    int32_t minutes;
    double at;
    int32_t changed;
    AutoSaveOutcome want;
    bool restarts;
  } cases[] = {
      {1, 59.9, 1, AS_NOT_DUE, false},  {1, 60.0, 1, AS_SAVED, true},    {0, 60.0, 1, AS_SAVED, true},
      {-5, 59.0, 1, AS_NOT_DUE, false}, {5, 299.0, 1, AS_NOT_DUE, false}, {5, 300.0, 1, AS_SAVED, true},
      {1, 61.0, 0, AS_UNCHANGED, true},
  };
  for (const Case& c : cases) {
    SetPrefInt(PREF_autosave, c.minutes);
    FakeSeconds() = 1000.0;
    doc.autosave_timer.Start();
    doc.changed = c.changed;
    FakeSeconds() = 1000.0 + c.at;
    // The host is kept for all rows, so the saves of one row are found as a difference.
    const int32_t saves = host.saves;
    EXPECT_EQ(AutoSave(doc, host), c.want) << c.minutes << " " << c.at;
    EXPECT_EQ(host.saves - saves, c.want == AS_SAVED ? 1 : 0);
    // A tolerance is needed since 1000.0 + 59.9 - 1000.0 is not exactly 59.9 in floating point.
    EXPECT_NEAR(doc.autosave_timer.Elapsed(), c.restarts ? 0.0 : c.at, 1e-9)
        << c.minutes << " " << c.at;
  }
  EXPECT_EQ(host.saved_as, File("shot.zvj"));
  // A check that is not due reports nothing, so the first two messages belong to the second row,
  // the first one that saves.
  EXPECT_EQ(host.status.front(), "Auto-save beginning");
  EXPECT_EQ(host.status[1], "Auto-save completed, 0.250 sec");
}

TEST_F(AutoSaveTest, OffNeverSaves) {
  SetPrefInt(PREF_autosaveEnable, 0);
  // An hour is far beyond the one-minute period, so only the preference can hold the save back.
  At(3600);
  EXPECT_EQ(AutoSave(doc, host), AS_OFF);
  EXPECT_EQ(host.saves, 0);
  EXPECT_EQ(host.asked, 0);
  EXPECT_TRUE(host.status.empty());
}

TEST_F(AutoSaveTest, UnsafeMomentsWaitForTheNextTick) {
  struct Case {
    const char* what;
    void (*make)(FakeHost&, SceneDoc&);
  } cases[] = {
      {"modal dialog", [](FakeHost& h, SceneDoc&) { h.disabled = true; }},
      {"undo group", [](FakeHost&, SceneDoc& d) { d.holding = 1; }},
      {"mouse capture", [](FakeHost& h, SceneDoc&) { h.captured = true; }},
      {"playback", [](FakeHost&, SceneDoc& d) { MenuStateOf(d).play_state = 1; }},
      {"stop requested", [](FakeHost&, SceneDoc& d) { MenuStateOf(d).play_state = 2; }},
      {"REdit focus", [](FakeHost& h, SceneDoc&) { h.focus = "REdit"; }},
      {"edit focus", [](FakeHost& h, SceneDoc&) { h.focus = "edit"; }},
      {"Edit focus", [](FakeHost& h, SceneDoc&) { h.focus = "Edit"; }},
  };
  for (const Case& c : cases) {
    FakeSeconds() = 1000.0;
    doc.autosave_timer.Start();
    // Drops the state that the previous row set on the host; the document's part is reset
    // separately just below.
    host = FakeHost();
    host.doc = &doc;
    doc.holding = 0;
    MenuStateOf(doc).play_state = 0;
    c.make(host, doc);
    // 61 s is past the period, so the save is due and only the unsafe state stands in its way.
    FakeSeconds() = 1061.0;
    EXPECT_EQ(AutoSave(doc, host), AS_UNSAFE) << c.what;
    EXPECT_EQ(host.saves, 0) << c.what;
    EXPECT_DOUBLE_EQ(doc.autosave_timer.Elapsed(), 61.0) << c.what;  // not restarted
    // Safe again: the save follows at the next tick.
    host = FakeHost();
    host.doc = &doc;
    // A focus that is not a text field must not block the save.
    host.focus = "Button";
    doc.holding = 0;
    MenuStateOf(doc).play_state = 0;
    FakeSeconds() = 1067.0;
    EXPECT_EQ(AutoSave(doc, host), AS_SAVED) << c.what;
    EXPECT_EQ(host.saves, 1);
  }
}

// Yes and No overwrite the preference with 1 and 0, so the question is not put again. Cancel and a
// closed box leave it at 2, and the question comes back after a full period.
TEST_F(AutoSaveTest, AskAnswers) {
  struct Case {
    int32_t answer;
    AutoSaveOutcome want;
    int32_t enable_after;
  } cases[] = {
      {UIA_YES, AS_SAVED, 1},
      {UIA_NO, AS_DECLINED, 0},
      {UIA_CANCEL, AS_DECLINED, 2},
      {0, AS_DECLINED, 2},  // closed
  };
  for (const Case& c : cases) {
    SetPrefInt(PREF_autosaveEnable, 2);
    FakeSeconds() = 1000.0;
    doc.autosave_timer.Start();
    host = FakeHost();
    host.doc = &doc;
    host.answer = c.answer;
    FakeSeconds() = 1060.0;
    EXPECT_EQ(AutoSave(doc, host), c.want) << c.answer;
    EXPECT_EQ(host.asked, 1);
    EXPECT_EQ(PrefInt(PREF_autosaveEnable), c.enable_after);
    EXPECT_DOUBLE_EQ(doc.autosave_timer.Elapsed(), 0.0);  // a full period to the next question
    EXPECT_EQ(host.saves, c.want == AS_SAVED ? 1 : 0);
  }
}

TEST_F(AutoSaveTest, NoFileName) {
  doc.file_name.Clear();
  // Don't save: nothing, but the beginning is shown at every tick.
  SetPrefInt(PREF_autosaveAsk, 0);
  At(60);
  EXPECT_EQ(AutoSave(doc, host), AS_NO_NAME);
  At(66);
  EXPECT_EQ(AutoSave(doc, host), AS_NO_NAME);
  EXPECT_EQ(host.saves, 0);
  EXPECT_EQ(host.status, (std::vector<std::string>{"Auto-save beginning", "Auto-save beginning"}));
  // Still counted from the original start, so this outcome does not restart the timer. That is why
  // the message repeats at 60 s and again at 66 s.
  EXPECT_DOUBLE_EQ(doc.autosave_timer.Elapsed(), 66.0);

  // Ask (and any other value): a beep, then the Save command asks for a name.
  for (int32_t ask : {1, 7}) {
    SetPrefInt(PREF_autosaveAsk, ask);
    host = FakeHost();
    host.doc = &doc;
    host.save_ok = false;  // cancelled: still not retried before a full period
    FakeSeconds() = 1000.0;
    doc.autosave_timer.Start();
    FakeSeconds() = 1060.0;
    EXPECT_EQ(AutoSave(doc, host), AS_SAVE_FAILED);
    EXPECT_EQ(host.beeps, 1);
    EXPECT_EQ(host.saves, 1);
    // The save ran while the document had no name: finding one is left to the Save command, and
    // none may be made up for this setting.
    EXPECT_EQ(host.saved_as, "");
    EXPECT_DOUBLE_EQ(doc.autosave_timer.Elapsed(), 0.0);
  }
}

TEST_F(AutoSaveTest, SaveAsUntitledTakesAFreeName) {
  SetPrefInt(PREF_autosaveAsk, 2);
  const std::string user = UserFolder;
  std::vector<std::string> expected = {user + "untitled.zvj", user + "untitled1.zvj", user + "untitled2.zvj"};
  for (const std::string& want : expected) {
    // Cleared in each round, or the second one would simply save under the name that the first one
    // gave.
    doc.file_name.Clear();
    host = FakeHost();
    host.doc = &doc;
    FakeSeconds() = 1000.0;
    doc.autosave_timer.Start();
    FakeSeconds() = 1060.0;
    EXPECT_EQ(AutoSave(doc, host), AS_SAVED);
    EXPECT_EQ(host.saved_as, want);
    // The name is put on the document before the save, as saved_as shows, and stays there
    // afterwards; the title is updated once for it.
    EXPECT_EQ(doc.file_name.Text(), want);
    EXPECT_EQ(host.titles, 1);
    EXPECT_EQ(host.beeps, 0);
    // The fake Save writes no file. Without this one, the next round would find untitled.zvj free
    // again.
    WriteBytes(want, "x");  // the save wrote it
  }
}

// The lowest free number is taken, gaps included: with untitled and untitled2 present the result
// is untitled1, and once that exists too it is untitled3. A slash at the end of the folder is not
// doubled.
TEST(AutoSaveNamesTest, UntitledInFolders) {
  TempDir dir;
  const std::string base = dir.Path();
  EXPECT_EQ(FreeUntitledName(base), base + "/untitled.zvj");
  EXPECT_EQ(FreeUntitledName(base + "/"), base + "/untitled.zvj");
  WriteBytes(base + "/untitled.zvj", "");
  WriteBytes(base + "/untitled2.zvj", "");
  EXPECT_EQ(FreeUntitledName(base), base + "/untitled1.zvj");
  WriteBytes(base + "/untitled1.zvj", "");
  EXPECT_EQ(FreeUntitledName(base), base + "/untitled3.zvj");
  EXPECT_EQ(FreeUntitledName(""), "untitled.zvj");
}

TEST(AutoSaveNamesTest, TextFieldClasses) {
  // Whole names are compared without regard to case, so REditX is no text field although it begins
  // with REdit.
  const std::pair<const char*, bool> cases[] = {{"REdit", true}, {"redit", true}, {"EDIT", true},  {"Edit", true},
                                                {"Button", false}, {"", false},    {"REditX", false}};
  for (const auto& [cls, want] : cases) EXPECT_EQ(IsTextFieldClass(cls), want) << cls;
}

// A check that runs while another is inside its question returns at once.
class NestingHost : public FakeHost {
 public:
  // Starts with a value the nested call is not expected to give, so AS_BUSY can only come from
  // that call.
  AutoSaveOutcome inner = AS_OFF;
  int32_t AskUseAutoSave(const char*) override {
    ++asked;
    // Runs while the outer check is still waiting for its answer and its timer has not been
    // restarted. Without the guard this call would be due as well and would ask again from inside
    // the question.
    inner = AutoSave(*doc, *this);
    return UIA_CANCEL;
  }
};

TEST_F(AutoSaveTest, NestedCheckReturnsAtOnce) {
  SetPrefInt(PREF_autosaveEnable, 2);
  NestingHost nesting;
  nesting.doc = &doc;
  At(60);
  EXPECT_EQ(AutoSave(doc, nesting), AS_DECLINED);
  EXPECT_EQ(nesting.inner, AS_BUSY);
  EXPECT_EQ(nesting.asked, 1);
  // And the counter is down again afterwards.
  SetPrefInt(PREF_autosaveEnable, 1);
  // The declined question restarted the timer, so a full period is needed before the next save is
  // due. A counter left up would give AS_BUSY here.
  FakeSeconds() += 60;
  EXPECT_EQ(AutoSave(doc, host), AS_SAVED);
}

}  // namespace
