// Prepsets: the configuration record's checks, and the manager's selection,
// copy names, clipboard, activation, refusals, tooltips and prepset files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "commands/menucmd.h"
#include "foundation/uihooks.h"
#include "scene/newshot.h"
#include "scene/objects.h"
#include "scene/prepset.h"
#include "scene/shotpre.h"
#include "scene/shotprep.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/shotattr.h"
#include "support/readfile.h"
#include "support/tempdir.h"
#include "support/trkscene.h"
#include "support/undosteps.h"
#include "viewmodel/prep/prepsetmgr.h"
#include "viewmodel/prep/prepui.h"

namespace {

std::string Newest(const SceneDoc& doc) { return NewestUndo(doc); }
int32_t Steps(const SceneDoc& doc) { return UndoSteps(doc); }

// Reads the stored name straight from the row, so it lacks any suffix that the manager's list
// adds, such as " (imported)".
std::string Name(const SceneDoc& doc, int32_t row) {
  Str s;
  doc.GetString(s, A_PREPSET, row, PREPSET_NAME);
  // Text() may be null, and building a std::string from a null pointer is undefined, so null turns
  // into an empty string.
  return s.Text() ? s.Text() : "";
}

// A manager whose boxes answer as told and whose configuration dialog types a name.
class TestManager : public PrepSetManager {
 public:
  using PrepSetManager::PrepSetManager;
  // Keeps the text and returns the preset answer, so a test can both check the wording and steer
  // the Yes or No branch without a window.
  int32_t Box(const char* text, int32_t) override {
    boxes.push_back(text);
    return answer;
  }
  // An empty typed name acts as a cancelled dialog. Otherwise the real PrepSetConfigAccept runs,
  // so its name rules still apply here; it returns the reason for a refusal, and an empty reason
  // means accepted.
  bool RunConfig(PrepSetConfig& c) override {
    if (typed.empty()) return false;
    return PrepSetConfigAccept(c, typed.c_str(), "", boxes_on).empty();
  }
  int32_t answer = UIA_YES;
  std::vector<std::string> boxes;
  std::string typed;
  // 0x3F sets the six low bits, the ones PrepSetConfigAccept takes from the dialog's boxes.
  int32_t boxes_on = 0x3F;
};

// A scene with two shots, each with an id, and prepsets added unrecorded.
struct TwoShots {
  // Both shots get an id because the manager holds on to its shot by SHOT_RUID and not by row
  // alone. The active shot is set before a test makes its manager, which then starts on S.shot.
  TwoShots() {
    S.Fill([&] {
      NewShot(S.doc, &other);
      S.doc.SetLongId(NewRuid(), A_SHOT, S.shot, SHOT_RUID);
      S.doc.SetLongId(NewRuid(), A_SHOT, other, SHOT_RUID);
    });
    S.doc.activeShot = S.shot;
  }
  // Returns the new prepset's row. Going through Fill keeps the addition out of the undo history,
  // so step counts and newest-step names in the tests come from the manager's commands alone.
  int32_t Add(int32_t shot, const char* name) {
    int32_t r = -1;
    S.Fill([&] { r = AddPrepSet(S.doc, shot, name); });
    return r;
  }
  TrkScene S{10};
  // Members are initialised before the constructor body runs, so this -1 is in place first and
  // NewShot then overwrites it.
  int32_t other = -1;
};

// Like Name, but for any string attribute of a prepset row.
std::string Name2(const SceneDoc& doc, int32_t row, int32_t attr) {
  Str s;
  doc.GetString(s, A_PREPSET, row, attr);
  return s.Text() ? s.Text() : "";
}

// The list as the manager shows it for its current shot, in display order and with any suffix on
// the names.
std::vector<std::string> ListTexts(PrepSetManager& m) {
  std::vector<std::string> out;
  for (const auto& r : m.Rows()) out.push_back(r.text);
  return out;
}

}  // namespace

TEST(PrepSetConfig, NameRules) {
  TwoShots T;
  const int32_t a = T.Add(T.S.shot, "Grade");
  T.Add(T.S.shot, "Lens");
  T.Add(T.other, "Other");
  // row is the prepset being configured, which may keep its own name; -1 stands for one not yet
  // added, so every name on the shot counts against it.
  struct Case {
    int32_t row;
    const char* name;
    bool ok;
  } cases[] = {
      {a, "Grade", true},    // its own name
      {a, "Lens", false},    // another row's name on the shot
      {-1, "Grade", false},  // a new prepset
      {a, "Other", true},    // another shot's name
      {a, "lens", true},     // names differ in case
      {a, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh record for each case, since an accepted call writes its results into the record.
    PrepSetConfig k;
    k.doc = &T.S.doc, k.shot = T.S.shot, k.row = c.row;
    const std::string why = PrepSetConfigAccept(k, c.name, "", 0);
    EXPECT_EQ(why.empty(), c.ok) << why;
    // An empty name must give its own message, not the duplicate one. Accepted cases need no text
    // check, because their reason is already known to be empty.
    if (!*c.name) EXPECT_EQ(why, "Please enter a prepset name.");
    else if (!c.ok) EXPECT_EQ(why, "Name already exists, please enter a unique prepset name.");
  }
  // No document: no duplicate check.
  PrepSetConfig free;
  EXPECT_TRUE(PrepSetConfigAccept(free, "Lens", "", 0).empty());
}

TEST(PrepSetConfig, GroupsAndDescription) {
  // Only the six low bits come from the boxes; higher bits of the old value survive. For example
  // 0x13F with boxes 0x05 loses its 0x3F part and becomes 0x105, and -1 with no boxes becomes
  // ~0x3F.
  struct Case {
    int32_t affects, boxes, out;
  } cases[] = {{0x40, 0x3F, 0x7F}, {-1, 0, ~0x3F}, {0x100 | 0x3F, 0x05, 0x105}};
  for (const Case& c : cases) {
    PrepSetConfig k;
    k.affects = c.affects;
    // The text mixes both kinds of line end on purpose: a lone \n gains a \r, while an existing
    // \r\n must not become \r\r\n.
    ASSERT_TRUE(PrepSetConfigAccept(k, "n", "one\ntwo\r\nthree\n", c.boxes).empty());
    EXPECT_EQ(k.affects, c.out);
    EXPECT_EQ(std::string(k.description.Text()), "one\r\ntwo\r\nthree\r\n");
  }
  // The sum of the control ids does not depend on the order of the table; the count is checked
  // beside it.
  int32_t ids = 0;
  for (int32_t i = 0; i < psaff_ttips_count; ++i) ids += psaff_ttips[i].control;
  EXPECT_EQ(psaff_ttips_count, 10);
  EXPECT_EQ(ids, 1426 + 2384 + 2300 + 2301 + 2302 + 2303 + 2304 + 2305 + 2349 + 2348);
}

TEST(PrepSetManager, DuplicateNames) {
  TwoShots T;
  const int32_t x = T.Add(T.S.shot, "X");
  TestManager m(&T.S.doc, false);
  // Makes the given row the whole selection, unrecorded, runs the duplicate command and returns
  // the copy's row. Clearing first matters because each duplicate leaves its copy selected, and
  // that copy would otherwise be duplicated too.
  auto dup = [&](int32_t row) {
    T.S.Fill([&] {
      ClearPrepSetSelection(T.S.doc, T.S.shot);
      T.S.doc.SetInt(1, A_PREPSET, row, PREPSET_PICKED);
    });
    m.OnCommand(2364, 0);
    EXPECT_EQ(Newest(T.S.doc), "Duplicate PrepSets");
    // Copies are appended, so the last row is the new one.
    return T.S.doc.GetSafeCount(A_PREPSET) - 1;
  };
  const int32_t c0 = dup(x);
  EXPECT_EQ(Name(T.S.doc, c0), "X Copy");
  // "X Copy" is taken by now, so the second copy of X gets a number. Duplicating "X Copy" itself
  // does not give "X Copy Copy": the existing ending is recognised and the count goes on to 2.
  EXPECT_EQ(Name(T.S.doc, dup(x)), "X Copy 1");
  EXPECT_EQ(Name(T.S.doc, dup(c0)), "X Copy 2");
  // With 1, 2 and 4 in use, a copy of "X Copy 4" becomes 5; the gap at 3 is not filled.
  const int32_t c4 = T.Add(T.S.shot, "X Copy 4");
  EXPECT_EQ(Name(T.S.doc, dup(c4)), "X Copy 5");
  // The copies are the selection.
  EXPECT_EQ(m.Rows().back().color, PREFCOLOR_AXCTL_SELECTED);
}

TEST(PrepSetManager, PasteIntoTheSameAndAnotherShot) {
  TwoShots T;
  const int32_t a = T.Add(T.S.shot, "A");
  T.S.Fill([&] { T.S.doc.SetInt(1, A_PREPSET, a, PREPSET_PICKED); });
  TestManager m(&T.S.doc, false);
  m.OnCommand(2362, 0);  // copy: no step
  m.OnCommand(2363, 0);
  EXPECT_EQ(Newest(T.S.doc), "Paste PrepSets from clipboard");
  // The shot already has an "A", so the pasted one is renamed by the same rule as a duplicate.
  EXPECT_EQ(ListTexts(m), (std::vector<std::string>{"A", "A Copy"}));
  // The clipboard outlives the first paste and is not tied to the shot it was filled from. The
  // other shot has no "A", so the name arrives unchanged there.
  m.ChooseShot(T.other);
  m.OnCommand(2363, 0);
  EXPECT_EQ(ListTexts(m), std::vector<std::string>{"A"});
  EXPECT_EQ(m.Rows()[0].color, PREFCOLOR_AXCTL_SELECTED);
  // Following the document's active shot when it changes.
  T.S.doc.activeShot = T.other;
  EXPECT_EQ(m.Shot(), T.other);
  // ChooseShot had already put the manager on the other shot, so the check above would hold
  // without any following; switching back is what shows that the manager tracks activeShot.
  T.S.doc.activeShot = T.S.shot;
  EXPECT_EQ(m.Shot(), T.S.shot);
}

TEST(PrepSetManager, ClicksWithShiftAndCtrlAreOneStep) {
  TwoShots T;
  for (const char* n : {"a", "b", "c"}) T.Add(T.S.shot, n);
  TestManager m(&T.S.doc, false);
  const int32_t steps = Steps(T.S.doc);
  const std::string before = T.S.Bytes();
  // The expected end state is row 0 off and rows 1 and 2 on. The third click, with the first flag
  // set again, does not drop row 2, and the last click, with the second flag set, leaves row 0
  // unselected.
  m.Click(0, false, false);
  m.Click(2, true, false);
  m.Click(1, true, false);
  m.Click(0, false, true);
  // Selection clicks in a row merge into one undo step, which is why a single UndoStep below must
  // bring back the bytes from before the first click.
  EXPECT_EQ(Steps(T.S.doc), steps + 1);
  EXPECT_EQ(Newest(T.S.doc), "Select PrepSet");
  const std::vector<PrepSetManager::ListRow> rows = m.Rows();
  EXPECT_EQ(rows[0].color, PREFCOLOR_UI_BACKGROUND);
  EXPECT_EQ(rows[1].color, PREFCOLOR_AXCTL_SELECTED);
  EXPECT_EQ(rows[2].color, PREFCOLOR_AXCTL_SELECTED);
  T.S.doc.UndoStep();
  EXPECT_EQ(T.S.Bytes(), before);
}

TEST(PrepSetManager, MultiSelectionRefusals) {
  TwoShots T;
  T.Add(T.S.shot, "a");
  T.Add(T.S.shot, "b");
  TestManager m(&T.S.doc, false);
  m.OnCommand(2359, 0);  // select all
  // Taken after select all, so the snapshot includes the selection and any change a refused
  // command made to it would show.
  const std::string before = T.S.Bytes();
  struct Case {
    int32_t control;
    const char* text;
  } cases[] = {
      {2365, "Either only the active prepset should be selected, or nothing should be selected."},
      {2368, "Either only the active prepset should be selected, or nothing should be selected."},
      {2369, "Either only the active prepset should be selected, or nothing should be selected."},
      {2386, "Either only the active prepset should be selected, or nothing should be selected."},
      {2366, "Please pre-select exactly one prepset to rename or alter"},
      {2367, "Please pre-select exactly one prepset to activate"},
  };
  // With a name typed, the configuration dialog would accept. Unchanged bytes therefore mean the
  // command was refused, not that the dialog was cancelled.
  m.typed = "new";
  for (const Case& c : cases) {
    m.boxes.clear();
    m.OnCommand(c.control, 0);
    // A fatal check, because boxes[0] may not be read from an empty vector.
    ASSERT_EQ(m.boxes.size(), 1u) << c.control;
    EXPECT_EQ(m.boxes[0], c.text);
    EXPECT_EQ(T.S.Bytes(), before);
  }
}

TEST(PrepSetManager, NewActivateAndReactivateWithNo) {
  TwoShots T;
  TestManager m(&T.S.doc, false);
  // Set before the new prepset is made, so that 2.0 is the blur it stores.
  T.S.Fill([&] { KeyShotPreBlur(T.S.doc, T.S.shot, 0, 2.0); });
  m.typed = "soft";
  m.OnCommand(2365, 0);
  EXPECT_EQ(Newest(T.S.doc), "New image preprocessor preset");
  // Making a prepset also activates it, so the active row is the way to find the new one.
  const int32_t r = FindActivePrepSet(T.S.doc, T.S.shot);
  ASSERT_GE(r, 0);
  EXPECT_EQ(Name(T.S.doc, r), "soft");
  // Changes in the preprocessor, then the same prepset again with No: the stored settings come back.
  T.S.Fill([&] { KeyShotPreBlur(T.S.doc, T.S.shot, 0, 9.0); });
  // The prepset holds 2.0 and the shot now 9.0. With No the stored value wins and the shot returns
  // to 2.0.
  m.answer = UIA_NO;
  m.OnCommand(2367, 0);
  EXPECT_EQ(Newest(T.S.doc), "Activate image preprocessor preset");
  EXPECT_DOUBLE_EQ(GetShotPreBlur(T.S.doc, T.S.shot, 0), 2.0);
  // Yes stores the current settings instead.
  T.S.Fill([&] { KeyShotPreBlur(T.S.doc, T.S.shot, 0, 5.0); });
  // With Yes the shot's 5.0 goes into the prepset first, so activating it leaves the shot at 5.0.
  m.answer = UIA_YES;
  m.OnCommand(2367, 0);
  EXPECT_DOUBLE_EQ(GetShotPreBlur(T.S.doc, T.S.shot, 0), 5.0);
  // Deactivate, Label as.
  m.OnCommand(2369, 0);
  EXPECT_EQ(Newest(T.S.doc), "Deactivate prepset.");
  EXPECT_LT(FindActivePrepSet(T.S.doc, T.S.shot), 0);
  // labelRow picks the label that command 2383 gives, and row 2 marks the prepset as imported. The
  // command puts labelRow back to 0 afterwards, so a second labelling needs a new choice.
  m.labelRow = 2;
  m.OnCommand(2383, 0);
  EXPECT_EQ(ListTexts(m), std::vector<std::string>{"soft (imported)"});
  EXPECT_EQ(m.labelRow, 0);
}

TEST(PrepSetManager, TooltipsAndAffectsNothing) {
  TwoShots T;
  const int32_t r = T.Add(T.S.shot, "none");
  // Bits 1, 8 and 32 give "Rez Lens ROI" and bits 2, 4 and 16 give "Color Blur Stab"; -1 reads
  // "All" and 0 "nothing". A line break is put between description and list only when the
  // description lacks one at its end, and an empty description adds no blank line.
  struct Case {
    int32_t affects;
    const char* desc;
    const char* tip;
  } cases[] = {
      {0, "", "Affects: nothing"},
      {-1, "d", "d\r\nAffects: All"},
      {1 | 8 | 32, "two\r\n", "two\r\nAffects: Rez Lens ROI"},
      {2 | 4 | 16, "", "Affects: Color Blur Stab"},
  };
  for (const Case& c : cases) {
    T.S.Fill([&] {
      T.S.doc.SetInt(c.affects, A_PREPSET, r, PREPSET_AFFECTS);
      T.S.doc.SetString(c.desc, A_PREPSET, r, PREPSET_DESC);
    });
    EXPECT_EQ(PrepSetTooltip(T.S.doc, r), c.tip);
  }
  // Affects 0 applies nothing.
  T.S.Fill([&] {
    KeyShotPreBlur(T.S.doc, T.S.shot, 0, 3.0);
    CopyShotPreprocessing(T.S.doc, T.S.shot, r);
    T.S.doc.SetInt(0, A_PREPSET, r, PREPSET_AFFECTS);
    KeyShotPreBlur(T.S.doc, T.S.shot, 0, 7.0);
    T.S.doc.SetInt(1, A_PREPSET, r, PREPSET_PICKED);
  });
  const std::string settings = T.S.Bytes();
  TestManager m(&T.S.doc, false);
  m.OnCommand(2367, 0);  // no active prepset: asked, Yes
  EXPECT_DOUBLE_EQ(GetShotPreBlur(T.S.doc, T.S.shot, 0), 7.0);
}

TEST(PrepSetManager, MismatchedAttributeTypeIsNotApplied) {
  TwoShots T;
  const int32_t r = T.Add(T.S.shot, "odd");
  T.S.Fill([&] {
    T.S.doc.SetInt(1, A_SHOT, T.S.shot, SHOT_PRESUB);
    CopyShotPreprocessing(T.S.doc, T.S.shot, r);
    // A text where the shot holds an integer, as a damaged file could bring.
    SceneDb f;
    f.suppress = 1;
    f.MakeNode(A_PREPSET);
    f.MakeNode(A_PREPSET, 0);
    f.SetString("4", A_PREPSET, 0, SHOT_PRESUB);
    T.S.doc.CopyNodesFrom(1, f, A_PREPSET, r, SHOT_PRESUB, -1, A_PREPSET, 0, SHOT_PRESUB, -1);
    // Confirms that the type really changed; without that the checks below would pass without
    // meeting a mismatch.
    ASSERT_EQ(T.S.doc.GetSafeType(A_PREPSET, r, SHOT_PRESUB), DT_STR);
    // A sound value in the same prepset: it must still reach the shot, so one mismatched attribute
    // is skipped without giving up on the rest.
    T.S.doc.SetInt(2, A_PREPSET, r, SHOT_PRECHAN);
  });
  // Read before applying, so the later comparison is with the shot's own type.
  const int32_t type = T.S.doc.GetSafeType(A_SHOT, T.S.shot, SHOT_PRESUB);
  T.S.Fill([&] { ApplyPrepSet(T.S.doc, T.S.shot, r); });
  EXPECT_EQ(T.S.doc.GetSafeType(A_SHOT, T.S.shot, SHOT_PRESUB), type);
  EXPECT_EQ(T.S.doc.GetInt(A_SHOT, T.S.shot, SHOT_PRESUB), 1);
  EXPECT_EQ(T.S.doc.GetInt(A_SHOT, T.S.shot, SHOT_PRECHAN), 2);
}

TEST(PrepSetManager, SaveAsPreferencesWithoutRows) {
  TwoShots T;
  T.Add(T.S.shot, "scene one");
  TestManager m(&T.S.doc, false);
  // The only prepset belongs to the scene, so writing imported ones finds none and the manager
  // asks whether to clear. The default answer is Yes.
  m.OnCommand(2376, 0);  // write mode Imported
  m.OnCommand(2373, 0);
  ASSERT_EQ(m.boxes.size(), 1u);
  EXPECT_EQ(m.boxes[0], "There aren't any such prepsets!!! Clear existing prepset preferences?");
  // The file holds no prepset rows: reloading it adds nothing.
  EXPECT_FALSE(ReadBytes(PrepSetPrefsPath()).empty());
  // It lies inside the user folder, not beside it under a joined name.
  EXPECT_FALSE(ReadBytes(std::string(UserFolder) + "/prepsetprefs.prp").empty());
  // Counted before loading the preferences back, so that any row they brought in would show.
  const int32_t rows = T.S.doc.GetSafeCount(A_PREPSET);
  m.OnCommand(2370, 0);
  EXPECT_EQ(T.S.doc.GetSafeCount(A_PREPSET), rows);
  m.OnCommand(2375, 0);  // Scene
  // Drops the earlier question, so boxes[0] is the one asked in this mode.
  m.boxes.clear();
  m.OnCommand(2373, 0);
  EXPECT_EQ(m.boxes[0], "Save 1 designated prepsets as preferences, overwriting existing prepset preferences?");
}

namespace {

// Stands in for the file chooser. An empty answer means cancelled and leaves path alone; the call
// is counted either way, so a test can tell which chooser was asked.
class PrpPick : public DocHooks {
 public:
  bool AskFileName(SceneDoc&, bool, Str& path, const char*, const char*, const char*) override {
    ++asked;
    if (answer.empty()) return false;
    path.Assign(answer.c_str());
    return true;
  }
  std::string answer;
  int32_t asked = 0;
};

}  // namespace

// Write and import ask the chooser installed when the manager was made, not
// one installed later.
TEST(PrepSetManager, FilesComeFromTheChooserItWasMadeWith) {
  for (const int32_t command : {2372, 2371}) {
    SCOPED_TRACE(command);
    TwoShots T;
    T.Add(T.S.shot, "alpha");
    PrpPick made, later;
    DocHooks* prev = SetDocHooks(&made);
    // Made while the first chooser is installed; the second replaces it before any command runs.
    TestManager m(&T.S.doc, false);
    SetDocHooks(&later);
    m.OnCommand(2379, 0);  // All
    m.OnCommand(command, 0);  // cancelled
    // The choosers are local objects, so the earlier hooks must be back before these go out of
    // scope, or the installed pointer would dangle.
    SetDocHooks(prev);
    EXPECT_EQ(made.asked, 1);
    EXPECT_EQ(later.asked, 0);
  }
}

TEST(PrepSetManager, ExportImportRoundTripAndDamagedFiles) {
  TempDir dir;
  const std::string prp = dir.File("sets.prp");
  // Declared outside the block because the import cases compare their rows with this source scene.
  TwoShots T0;
  {
    TwoShots& T = T0;
    const int32_t a = T.Add(T.S.shot, "alpha"), b = T.Add(T.S.shot, "beta");
    T.S.Fill([&] {
      // The blur must be set before the two copies, which take the shot's settings as they are at
      // that moment. The description and affects are changed afterwards to give each row something
      // of its own.
      KeyShotPreBlur(T.S.doc, T.S.shot, 0, 1.5);
      CopyShotPreprocessing(T.S.doc, T.S.shot, a);
      CopyShotPreprocessing(T.S.doc, T.S.shot, b);
      T.S.doc.SetString("first\r\nline", A_PREPSET, a, PREPSET_DESC);
      T.S.doc.SetInt(0x05, A_PREPSET, b, PREPSET_AFFECTS);
    });
    PrpPick pick;
    DocHooks* prev = SetDocHooks(&pick);
    TestManager m(&T.S.doc, false);
    m.OnCommand(2379, 0);  // All
    pick.answer = prp;
    m.OnCommand(2372, 0);
    SetDocHooks(prev);
    ASSERT_EQ(m.boxes.size(), 1u);
    EXPECT_EQ(m.boxes[0], "Wrote 2 prepsets.");
  }
  const std::string bytes = ReadBytes(prp);
  // Makes sure that half the file, and the 16 bytes overwritten a third of the way in, fall within
  // real content.
  ASSERT_GT(bytes.size(), 64u);
  // Besides the good file there is one cut in half, one of the same length with 16 bytes
  // overwritten, and plain text. The overwriting literal holds a zero byte, so its length is given
  // explicitly; a plain C string would end there.
  struct Case {
    std::string content;
    bool imports;
  } cases[] = {
      {bytes, true},
      {bytes.substr(0, bytes.size() / 2), false},
      {std::string(bytes).replace(bytes.size() / 3, 16, "\xff\x00\x13garbage!!\x7f\x01zz", 16), false},
      {"not a scene at all\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content.size());
    const std::string path = dir.File("case.prp");
    {
      // Binary mode keeps line ends from being translated on Windows, and closing the file before
      // the import makes sure the buffered bytes are on disk.
      FILE* f = std::fopen(path.c_str(), "wb");
      ASSERT_TRUE(f);
      std::fwrite(c.content.data(), 1, c.content.size(), f);
      std::fclose(f);
    }
    // A new, empty scene for each case, so every row listed afterwards came from the import.
    TwoShots T;
    PrpPick pick;
    DocHooks* prev = SetDocHooks(&pick);
    TestManager m(&T.S.doc, false);
    pick.answer = path;
    m.OnCommand(2371, 0);
    SetDocHooks(prev);
    const std::vector<std::string> texts = ListTexts(m);
    // A damaged file must add no rows at all, not just those that could still be read.
    if (!c.imports) {
      EXPECT_TRUE(texts.empty());
      continue;
    }
    // Fatal, because rows 0 and 1 are read directly below. The imported label is part of the
    // listed text.
    ASSERT_EQ(texts, (std::vector<std::string>{"alpha (imported)", "beta (imported)"}));
    Str d;
    T.S.doc.GetString(d, A_PREPSET, 0, PREPSET_DESC);
    EXPECT_EQ(std::string(d.Text()), "first\r\nline");
    EXPECT_EQ(T.S.doc.GetInt(A_PREPSET, 1, PREPSET_AFFECTS), 0x05);
    // Every stored attribute as the source held it (the row's own id, kind and selection aside).
    for (int32_t r = 0; r < 2; ++r) {
      const int32_t n = T0.S.doc.GetCount(A_PREPSET, r);
      // The row must reach as far as the blur attribute, or the loop would end before comparing
      // it.
      ASSERT_GT(n, SHOT_PREBLUR);
      for (int32_t a = 0; a < n; ++a) {
        if (a == PREPSET_RUID || a == PREPSET_KIND || a == PREPSET_PICKED) continue;
        SCOPED_TRACE(a);
        const int32_t t = T0.S.doc.GetSafeType(A_PREPSET, r, a);
        if (t == DT_NUL) continue;
        ASSERT_EQ(T.S.doc.GetSafeType(A_PREPSET, r, a), t);
        if (t == DT_INT) EXPECT_EQ(T.S.doc.GetInt(A_PREPSET, r, a), T0.S.doc.GetInt(A_PREPSET, r, a));
        else if (t == DT_DBL) EXPECT_EQ(T.S.doc.GetDouble(A_PREPSET, r, a), T0.S.doc.GetDouble(A_PREPSET, r, a));
        else if (t == DT_STR) EXPECT_EQ(Name2(T.S.doc, r, a), Name2(T0.S.doc, r, a));
        else if (t == DT_LIS || t == DT_NOD) EXPECT_EQ(T.S.doc.GetCount(A_PREPSET, r, a), T0.S.doc.GetCount(A_PREPSET, r, a));
      }
    }
    // Importing only adds rows: the shot's blur is still 0 until ApplyPrepSet brings in the stored
    // 1.5.
    EXPECT_DOUBLE_EQ(GetShotPreBlur(T.S.doc, T.S.shot, 0), 0.0);
    T.S.Fill([&] { ApplyPrepSet(T.S.doc, T.S.shot, 0); });
    EXPECT_DOUBLE_EQ(GetShotPreBlur(T.S.doc, T.S.shot, 0), 1.5);
  }
}

namespace {

// The program's manager window, keeping the owners it was opened over.
class ManagerWindow : public PrepUIHooks {
 public:
  // Returns true as if a window had opened, and records the owner: null when opened from the menu,
  // the frame when opened from the preprocessor's button.
  bool ShowPrepSetManager(SceneDoc&, void* owner, std::string&) override {
    owners.push_back(owner);
    return true;
  }
  std::vector<void*> owners;
};

}  // namespace

TEST(PrepSetManager, OpeningSaysWhyWithoutTheWindow) {
  TwoShots T;
  class Boxes : public UiHooks {
   public:
    int32_t MessageBox(const char*, const char* text, int32_t) override {
      texts.push_back(text);
      return UIA_OK;
    }
    std::vector<std::string> texts;
  } boxes;
  UiHooks* prev = SetUiHooks(&boxes);
  // No PrepUIHooks are installed at this point, so opening fails and the reason goes to a message
  // box.
  EXPECT_FALSE(OpenPrepSetManager(T.S.doc, nullptr));
  SetUiHooks(prev);
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"The PrepSet Manager needs the program's window."});
  ManagerWindow w;
  SetPrepUIHooks(&w);
  // Installing connects the menu command to the manager; it has to come before DoMenuCommand.
  InstallPrepSetManagerCommand();
  DoMenuCommand(T.S.doc, IDM_SHOT_PREPSETMGR, 0);
  // Cleared because w is local, and so that later tests again start without a window.
  SetPrepUIHooks(nullptr);
  EXPECT_EQ(w.owners, std::vector<void*>{nullptr});  // floating from the Shot menu
}

TEST(PrepSetManager, ModalFromThePreprocessorButton) {
  TwoShots T;
  ManagerWindow w;
  SetPrepUIHooks(&w);
  // Only the address matters, as an opaque window handle, so a plain int will do.
  int frame = 0;
  PrepUI ui(&T.S.doc, T.S.shot);
  ui.frameWnd = &frame;
  ui.OnCommand(2385, 0);
  SetPrepUIHooks(nullptr);
  EXPECT_EQ(w.owners, std::vector<void*>{&frame});
}

TEST(PrepSetManager, GoneShotListsNothingAndChangesNothing) {
  TwoShots T;
  T.Add(T.other, "kept");
  TestManager m(&T.S.doc, false);
  m.ChooseShot(T.other);
  ASSERT_EQ(m.Shot(), T.other);
  // The row number stays the same but its id changes. The manager compares ids, so it must not
  // take the new shot in that row for the one it was showing.
  T.S.Fill([&] { T.S.doc.SetLongId(NewRuid(), A_SHOT, T.other, SHOT_RUID); });  // as if deleted and remade
  EXPECT_EQ(m.Shot(), -1);
  EXPECT_TRUE(m.Rows().empty());
  const std::string before = T.S.Bytes();
  // Lets the new-prepset command get past its dialog, so unchanged bytes cannot come from a
  // cancelled one.
  m.typed = "new";
  for (int32_t c : {2365, 2364, 2363, 2359, 2368, 2383}) m.OnCommand(c, 0);
  EXPECT_EQ(T.S.Bytes(), before);
  // The document's active shot changing gives it a shot again.
  T.S.doc.activeShot = T.other;
  EXPECT_EQ(m.Shot(), T.other);
}

// The shot drop-down: every shot in order under its camera's name (empty for
// a shot without one); a deleted shot row is left out.
TEST(PrepSetManager, ShotRowsNameTheCameras) {
  TwoShots T;
  const std::vector<PrepSetShotRow> rows = PrepSetShotRows(T.S.doc);
  ASSERT_EQ(rows.size(), 2u);
  Str cam;
  GetObjName(T.S.doc, ShotCameraObject(T.S.doc, T.S.shot), cam);
  EXPECT_EQ(rows[0].shot, T.S.shot);
  EXPECT_EQ(rows[0].name, cam.Text());
  // Guards the comparison above, which two empty names would also satisfy.
  EXPECT_FALSE(rows[0].name.empty());
  EXPECT_EQ(rows[1].shot, T.other);
  EXPECT_EQ(rows[1].name, "");
}
