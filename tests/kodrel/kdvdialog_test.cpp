/*
 * Tests script dialogs from script text down to the files they leave behind. Most tests hand a
 * script to Run, which parses and evaluates it in a fresh interpreter, then check its output, the
 * messages gathered in host and the interpreter state copied into the fixture. FakeDialogHooks
 * takes the place of the window for the scope it lives in, and its onShow callback plays the user.
 * Sticky files land under a temporary user folder made for the test. A few tests build a
 * DialogObjectThing directly, to reach items and flags without a script.
 */
#include "kodrel/kdvdialog.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/folders.h"
#include "foundation/safefile.h"
#include "kodrel/builtin.h"
#include "kodrel/testkit.h"

namespace {

// Records each display; what it answers and does to the dialog is the test's.
class FakeDialogHooks : public ScriptDialogHooks {
 public:
  // Installs itself and keeps the hooks it replaced; the destructor puts them back. Two fakes
  // alive at once must therefore end in reverse order of creation, which locals in a test body do.
  FakeDialogHooks() { prev_ = SetScriptDialogHooks(this); }
  ~FakeDialogHooks() override { SetScriptDialogHooks(prev_); }
  // The callback runs before answer is read, so it can edit the items as a user would and may even
  // change the answer. The count goes up for a cancelled display too.
  int32_t ShowModal(DialogObjectThing& d) override {
    ++shows;
    if (onShow) onShow(d);
    return answer;
  }
  // Returning false plays a window that could not be made. onShow is not called on this path.
  bool CreateModeless(DialogObjectThing&) override {
    ++detaches;
    return makeWindow;
  }
  void RefreshControl(DialogObjectThing&, int32_t index) override { refreshed.push_back(index); }
  int32_t answer = kDialogOk;
  bool makeWindow = true;
  int32_t shows = 0, detaches = 0;
  std::vector<int32_t> refreshed;
  std::function<void(DialogObjectThing&)> onShow;

 private:
  ScriptDialogHooks* prev_;
};

// A file that can't be opened gives an empty string, so tests for a missing file ask the file
// system instead. Binary mode keeps the bytes as they are on disk.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be a writable array: mkdtemp puts the folder's real name over the X's.
    char tmpl[] = "/tmp/kdvdialog-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    user = dir + "/user";
    std::filesystem::create_directories(user);
    saved = UserFolder;
    // Borrows the characters of user, so that string must not be changed or destroyed until
    // TearDown has restored the old pointer.
    UserFolder = user.c_str();
  }
  void TearDown() override {
    UserFolder = saved;
    std::filesystem::remove_all(dir);
    // By now the test body's interpreters and holds are gone, so an object still counted here was
    // leaked by the test.
    EXPECT_EQ(KdvRef::LiveCount(), 0);
  }
  // Runs the script text (first line is the header) in a full interpreter
  // of the kind given; answers the output. keepAlive is reported too.
  std::string Run(const std::string& text, int32_t kind = 2, int32_t repeat = 0, const char* outPath = nullptr) {
    // Declared outside the interpreter's block because open_memstream stores the buffer and its
    // length here at a flush or close. They are read once the interpreter is gone.
    char* buf = nullptr;
    size_t len = 0;
    {
      KdvInterp in(nullptr, false);
      in.kind = kind;
      in.repeat = repeat;
      // Reads the bytes of text in place, so text has to outlive the interpreter. The stream is
      // opened for reading, which is why casting away const does no harm.
      in.scriptFile = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
      // The name shows up again without folder and extension in tooltip keys, such as
      // mytool::dlg::s.
      in.scriptName = strdup("/scripts/mytool.kdv");
      if (outPath)
        EXPECT_TRUE(KdvOpenOutput(in.output, outPath));
      else
        in.output.file = open_memstream(&buf, &len);
      parseErrors = in.Parse();
      if (in.root && in.errors == 0) {
        // The extra reference keeps the tree alive while it is being evaluated.
        KdvRef* root = in.root->AddRef();
        KdvRef* v = root->Eval();
        // Taking and dropping a reference frees a result nobody else holds and leaves a shared one
        // as it was. Without it, such a result would show up in TearDown's live count.
        if (v) v->AddRef()->Release();
        root->Release();
      }
      // Copied out because the interpreter ends with this block; a later Run overwrites them.
      errors = in.errors;
      keepAlive = in.keepAlive;
      flow = in.flow;
      // Has to happen while the interpreter still exists. The cancel test relies on it to find its
      // earlier export untouched.
      if (in.errors > 0) in.DiscardOutputs();
    }
    // With outPath, buf stays null and the answer is empty; the caller then reads the file itself.
    std::string out = buf ? std::string(buf, len) : std::string();
    std::free(buf);
    return out;
  }
  std::string Sticky(const char* name) { return ReadFile(user + "/sticky/" + name + ".txt"); }

  std::string dir, user;
  const char* saved = nullptr;
  int32_t parseErrors = 0, errors = 0, keepAlive = 0, flow = 0;
  // Messages pile up over several runs in one test, hence the texts.clear() calls between them.
  RecordingHost host;
};

// Every method with arguments it refuses: each reports the one message and adds no item.
TEST_F(Dialogs, WrongCallsReportBadDialogMemberFunctionCall) {
  // The script around these calls first makes item "c", so AddChoice("c") fails for its missing
  // value and SetTip("c", "") for its empty text, not for an unknown name. The last entry shows
  // that method names are case-sensitive.
  const char* calls[] = {
      "d.OpenFile(\"a\", \"A\")",      "d.SaveFile(\"a\", \"A\", \"x\", 1)", "d.Path(\"a\")",
      "d.String(\"a\", \"A\")",        "d.Int(\"a\", \"A\", 0, 1)",          "d.Float(\"a\", \"A\", 0, 1, 2, 3)",
      "d.Check(\"a\", \"A\")",         "d.StartRadio(\"a\")",                "d.Radio(\"a\", \"A\", 1, \"f\", 2)",
      "d.Button(\"a\", \"A\")",        "d.Info(\"a\", \"A\")",               "d.Choice(\"a\", null, \"x\")",
      "d.Hidden(\"a\")",               "d.AddChoice(\"nosuch\", \"v\")",     "d.AddChoice(\"c\")",
      "d.ChoiceText(\"nosuch\")",      "d.ChoiceText()",                     "d.HasAttribute()",
      "d.SetTip(\"c\", \"\")",         "d.SetFunction(\"\", \"f\")",         "d.NoSuchMethod()",
      "d.show()",
  };
  for (const char* call : calls) {
    host.texts.clear();
    const std::string out = Run(std::string("//KODRELT t\nd = NewDialog(\"t\")\nd.Choice(\"c\", \"C\", \"x\")\n") +
                                call + "\n\"n=\" d.HasAttribute(\"a\")\n");
    // Fatal on purpose: the next check reads texts[0].
    ASSERT_EQ(host.texts.size(), 1u) << call;
    EXPECT_EQ(host.texts[0], "Run-time error, line 5, Bad Dialog member function call\n") << call;
    EXPECT_EQ(out, "") << call;  // the error stops the script
  }
  // The right counts make items that HasAttribute finds.
  host.texts.clear();
  const std::string ok = Run(
      "//KODRELT t\nd = NewDialog(\"t\")\n"
      "d.OpenFile(\"o\", \"O\", \".obj\") d.SaveFile(\"s\", \"S\", \"fbx\") d.Path(\"p\", \"P\") d.Path(\"q\", \"Q\", \"/x\")\n"
      "d.String(\"st\", \"St\", \"def\") d.Int(\"i\", \"I\", 0, 3, 9) d.Float(\"f\", \"F\", -1, .5, 1)\n"
      "d.Check(\"c\", \"C\", 1) d.Check(\"c2\", \"C2\", 0, \"fn\") d.StartRadio(\"g\", \"G\") d.Radio(\"r\", \"R\", 1)\n"
      "d.Button(\"b\", \"B\", \"Go\", 1) d.Info(\"info\", \"In\", \"text\") d.Choice(\"ch\", \"Ch\", \"v\") d.Hidden(\"h\", \"hv\")\n"
      "d.Show()\n"
      "d.o \"|\" d.p \"|\" d.q \"|\" d.st \"|\" d.i \"|\" d.f \"|\" d.c \"|\" d.c2 \"|\" d.g \"|\" d.r \"|\" d.info \"|\" d.ch \"|\" d.h\n");
  EXPECT_EQ(host.texts.size(), 0u);
  // The file type given to OpenFile is not its value, so o is empty like p, which had no default.
  // Int with 0, 3, 9 reads the middle number, 3. The group g reads as the name of its radio that
  // is on, r, while r itself reads 1.
  EXPECT_EQ(ok, "||/x|def|3|0.5|1|0|r|1|text|v|hv");
}

TEST_F(Dialogs, AttributeReadsAndWritesAndTheirErrors) {
  const std::string out = Run(
      "//KODRELT t\nd = NewDialog(\"t\")\nd.Button(\"b\", \"B\", \"Go\")\nd.Int(\"n\", \"N\", 0, 2, 9)\n"
      "x = d.b\n");
  ASSERT_EQ(host.texts.size(), 1u);
  EXPECT_EQ(host.texts[0], "Run-time error, line 6, Can't get value from this item\n");
  (void)out;
  host.texts.clear();
  Run("//KODRELT t\nd = NewDialog(\"t\")\nd.Int(\"n\", \"N\", 0, 2, 9)\nd.n = null\n");
  ASSERT_EQ(host.texts.size(), 1u);
  EXPECT_EQ(host.texts[0], "Run-time error, line 0, Can not set attribute to null\n");
  host.texts.clear();
  Run("//KODRELT t\nd = NewDialog(\"t\")\nd.Int(\"n\", \"N\", 0, 2, 9)\nd.m = 3\n");
  ASSERT_EQ(host.texts.size(), 1u);
  EXPECT_EQ(host.texts[0], "Run-time error, line 0, Can not set attribute\n");
  host.texts.clear();
  // An unknown attribute reads as null without a message; NewDialog with bad
  // arguments gives null.
  const std::string quiet = Run(
      "//KODRELT t\nd = NewDialog(\"t\")\n\"[\" isNull(d.nothing) isNull(NewDialog()) isNull(NewDialog(\"\")) "
      "isNull(NewDialog(\"a\", \"b\", \"c\")) typeof(d) \"]\"\n");
  EXPECT_EQ(host.texts.size(), 0u);
  // Four times 1: the unknown attribute, no argument, an empty name and three arguments. Then
  // comes the type name.
  EXPECT_EQ(quiet, "[1111DialogObject]");
}

TEST_F(Dialogs, TooltipAndFunctionErrors) {
  struct Case {
    const char* body;
    const char* message;
  } cases[] = {
      {"d.SetToolTip(\"zz\", \"tip\")", "Run-time error, line 0, no attribute by this name for tooltip\n"},
      {"d.SetFunction(\"zz\", \"f\")", "Run-time error, line 0, no attribute by this name for function\n"},
      {"d.Always() d.Show() d.SetTip(\"s\", \"tip\")",
       "Run-time error, line 0, Tooltips must be set *before* the dialog is shown\n"},
  };
  FakeDialogHooks hooks;
  for (const Case& c : cases) {
    host.texts.clear();
    // A window that stays recorded after the display, for the third case.
    hooks.onShow = [](DialogObjectThing& d) { d.window = &d; };
    Run(std::string("//KODRELT t\nd = NewDialog(\"t\")\nd.String(\"s\", \"S\", \"x\")\n") + c.body + "\n");
    ASSERT_EQ(host.texts.size(), 1u) << c.body;
    EXPECT_EQ(host.texts[0], c.message);
  }
}

TEST_F(Dialogs, TooltipsGetKeysAndBrowseButtonsTheirOwnEntry) {
  FakeDialogHooks hooks;
  std::vector<std::string> tips;
  hooks.onShow = [&](DialogObjectThing& d) {
    for (int32_t i = 0; i < d.tips.Count(); ++i)
      tips.push_back(std::to_string(d.tips[i].id) + " " + d.tips[i].text + " " + d.tipKeys[i]);
  };
  // The three method spellings do the same job. The second tip for "s" replaces the first instead
  // of adding an entry.
  Run("//KODRELT t\nd = NewDialog(\"dlg\")\nd.String(\"s\", \"S\", \"x\") d.OpenFile(\"o\", \"O\", \"obj\")\n"
      "d.SetTip(\"s\", \"one\") d.SetTTip(\"o\", \"two\") d.SetTooltip(\"s\", \"three\")\nd.Show()\n");
  EXPECT_EQ(host.texts.size(), 0u);
  // Ids are 1000 plus the item's index: s is 1000 and o is 1001. The file item's browse button
  // gets a second entry 3000 higher, 4001, with the same text and key.
  EXPECT_EQ(tips, (std::vector<std::string>{"1000 three mytool::dlg::s", "1001 two mytool::dlg::o",
                                            "4001 two mytool::dlg::o"}));
}

TEST_F(Dialogs, ChoicesRadiosAndCaseSensitiveNames) {
  const std::string out = Run(
      "//KODRELT t\nd = NewDialog(\"t\")\nd.Choice(\"c\", \"C\", \"b\")\nd.AddChoice(\"c\", \"a\", \"Apple\")\n"
      "d.AddChoice(\"c\", \"b\")\nd.Int(\"Size\", \"S\", 0, 1, 2)\n"
      "d.StartRadio(\"g\", \"G\") d.Radio(\"r1\", \"R1\", 0) d.Radio(\"r2\", \"R2\", 0) d.StartRadio(\"h\", \"H\") "
      "d.Radio(\"r3\", \"R3\", 1)\n"
      "d.Show()\n"
      "d.ChoiceText(\"c\") \"|\" d.HasAttribute(\"Size\") d.HasAttribute(\"size\") \"|\" d.g \"|\" d.h \"|\"\n"
      "d.c = \"a\" d.ChoiceText(\"c\") \"|\" d.c = \"zz\" d.ChoiceText(\"c\") \"|\" d.r2 = 1 d.g\n");
  EXPECT_EQ(host.texts.size(), 0u);
  // Value "b" was added without a text, so its text is "b". Group g is empty while its radios are
  // off. Setting c to "a" gives Apple, "zz" matches no choice and gives nothing, and turning on r2
  // makes g read r2.
  EXPECT_EQ(out, "b|10||r3|Apple||r2");
}

// The sticky line of the example, read back byte for byte with every byte but 0.
TEST_F(Dialogs, StickyFileLinesAndTheirReadingBack) {
  // Needed for the save: under the headless hooks no sticky file is written.
  FakeDialogHooks hooks;
  Run("//KODRELT t\nd = NewDialog(\"st\")\nd.String(\"prefix\", \"P\", \"ab\")\nd.Show()\n");
  // Kind, name, then the text as hex pairs: a is 61, b is 62, and 00 closes it.
  EXPECT_EQ(Sticky("st"), "s prefix 616200\n");
  // Every byte value 1..255 and the kinds of line.
  std::string all;
  // Counts in an int, since a char could not reach 256 to end the loop. Zero is left out because
  // it ends a text.
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  {
    KdvInterp in(nullptr, false);
    // Declared after the interpreter, so the dialog is released first.
    KdvHold h(new DialogObjectThing(&in, "bytes", ""));
    auto* d = static_cast<DialogObjectThing*>(h.Get());
    d->AddItem(DLG_STRING, "s", "S").value.Assign(all.c_str());
    d->AddItem(DLG_FLOAT, "f", "F").number = -2.5;
    d->AddItem(DLG_BUTTON, "b", "B");
    d->AddItem(DLG_STARTRADIO, "g", "G");
    d->SaveStickyValues();
    std::string hex;
    // Unsigned, or on platforms with signed char the bytes from 128 up would be sign-extended and
    // print as ffffff80 and so on.
    for (unsigned char c : all) {
      char two[3];
      std::snprintf(two, 3, "%02x", c);
      hex += two;
    }
    // The button writes no line. The radio group has no radio on, so its text is empty and just
    // the closing 00 remains.
    EXPECT_EQ(Sticky("bytes"), "s s " + hex + "00\nd f -2.5\ns g 00\n");
    // Wiped so that the checks below can pass only through the load.
    d->Item(0).value.Clear();
    d->Item(1).number = 0;
    d->LoadStickyValues();
    EXPECT_EQ(std::string(d->Item(0).value.Text()), all);
    EXPECT_EQ(d->Item(1).number, -2.5);
  }
  // Lines of unknown names and kinds are skipped; zero bytes dropped; no line end at the end.
  {
    std::filesystem::create_directories(user + "/sticky");
    std::ofstream(user + "/sticky/odd.txt") << "s gone 7a7a00\nx s 41\ns s 4100420043\r\nd n 7";
    KdvInterp in(nullptr, false);
    KdvHold h(new DialogObjectThing(&in, "odd", ""));
    auto* d = static_cast<DialogObjectThing*>(h.Get());
    d->AddItem(DLG_STRING, "s", "S").value.Assign("unchanged");
    d->AddItem(DLG_INT, "n", "N");
    d->LoadStickyValues();
    EXPECT_EQ(std::string(d->Item(0).value.Text()), "ABC");
    EXPECT_EQ(d->Item(1).number, 7);
  }
  // A text longer than 8191 bytes keeps its first 8191.
  {
    std::string line = "s s ";
    for (int i = 0; i < 9000; ++i) line += "41";
    std::ofstream(user + "/sticky/long.txt") << line << "00\n";
    KdvInterp in(nullptr, false);
    KdvHold h(new DialogObjectThing(&in, "long", ""));
    auto* d = static_cast<DialogObjectThing*>(h.Get());
    d->AddItem(DLG_STRING, "s", "S");
    d->LoadStickyValues();
    EXPECT_EQ(d->Item(0).value.Len(), 8191);
  }
}

TEST_F(Dialogs, ScriptSetValuesSurviveStickyLoadsAndReset) {
  std::filesystem::create_directories(user + "/sticky");
  // Both values differ from the script's default of 1, so the source of a value can be told from
  // the number.
  std::ofstream(user + "/sticky/keep.txt") << "d n 7\nd m 8\n";
  FakeDialogHooks hooks;
  std::vector<double> seen;
  hooks.onShow = [&](DialogObjectThing& d) { seen = {d.Item(0).number, d.Item(1).number}; };
  const std::string out =
      Run("//KODRELT t\nd = NewDialog(\"keep\")\nd.Int(\"n\", \"N\", 0, 1, 10) d.Int(\"m\", \"M\", 0, 1, 10)\n"
          "d.n = 4\nd.Show()\nd.n \"|\" d.m\n");
  // Seen at display time: n keeps the script's 4 over the file's 7, while m, which the script left
  // alone, takes the file's 8.
  EXPECT_EQ(seen, (std::vector<double>{4, 8}));
  EXPECT_EQ(out, "4|8");
  // "Reset" before "Show": the sticky file is not read, the assignment stays.
  const std::string fresh =
      Run("//KODRELT t\nd = NewDialog(\"keep\")\nd.Int(\"n\", \"N\", 0, 1, 10) d.Int(\"m\", \"M\", 0, 1, 10)\n"
          "d.n = 4\nd.Reset()\nd.Show()\nd.n \"|\" d.m\n");
  // The file still holds 8 for m, so the default 1 shows that it was not read.
  EXPECT_EQ(fresh, "4|1");
  // "Reset" while the window exists: everything back to defaults, controls refreshed.
  hooks.onShow = [](DialogObjectThing& d) {
    // Makes Reset take its path for an existing window; cleared again before the display returns.
    d.window = &d;
    Tab<KdvRef*> none;
    // The temporary hold releases whatever the call returns.
    KdvHold(d.Call("Reset", none, 0));
    d.window = nullptr;
  };
  hooks.refreshed.clear();
  const std::string reset =
      Run("//KODRELT t\nd = NewDialog(\"keep\")\nd.Int(\"n\", \"N\", 0, 1, 10)\nd.n = 4\nd.Show()\nd.n\n");
  EXPECT_EQ(reset, "1");
  // One refresh with index -1, not one for an item.
  EXPECT_EQ(hooks.refreshed, (std::vector<int32_t>{-1}));
}

// Repeated exports show nothing and write no sticky file, unless "Always".
TEST_F(Dialogs, RepeatRunsShowNothingUnlessAlways) {
  FakeDialogHooks hooks;
  const char* script = "//KODRELT t\nd = NewDialog(\"rep\")\nd.Int(\"n\", \"N\", 0, 3, 10)\n@ALWAYS@d.Show()\n\"n=\" d.n\n";
  auto with = [&](const char* always) {
    std::string s = script;
    // The marker @ALWAYS@ is 8 characters long; an empty replacement just removes it.
    s.replace(s.find("@ALWAYS@"), 8, always);
    return s;
  };
  // Makes a display visible in the output: 3 means the dialog was passed over, 9 that it was
  // shown.
  hooks.onShow = [](DialogObjectThing& d) { d.Item(0).number = 9; };
  EXPECT_EQ(Run(with(""), 3, 1), "n=3");
  EXPECT_EQ(hooks.shows, 0);
  EXPECT_FALSE(std::filesystem::exists(user + "/sticky/rep.txt"));
  EXPECT_EQ(Run(with("d.Always() "), 3, 1), "n=9");
  EXPECT_EQ(hooks.shows, 1);
  EXPECT_EQ(Sticky("rep"), "d n 9\n");
  // A repeat now reads the sticky value.
  EXPECT_EQ(Run(with(""), 3, 1), "n=9");
  EXPECT_EQ(hooks.shows, 1);
}

// The headless hooks: nothing shown, values from defaults and sticky file, no file written.
TEST_F(Dialogs, HeadlessShowGoesOnWithDefaultsAndSticky) {
  EXPECT_EQ(Run("//KODRELT t\nd = NewDialog(\"hl\")\nd.String(\"s\", \"S\", \"dflt\")\nd.Show()\n\"s=\" d.s\n"),
            "s=dflt");
  EXPECT_FALSE(std::filesystem::exists(user + "/sticky/hl.txt"));
}

// "Cancel": the run's output is thrown away, the earlier file stays, nothing more runs.
TEST_F(Dialogs, CancelDiscardsTheOutputAndStopsSilently) {
  const std::string target = dir + "/export.txt";
  std::ofstream(target) << "earlier export\n";
  FakeDialogHooks hooks;
  hooks.answer = kDialogCancelled;
  Run("//KODRELT t\n\"partial \"\nd = NewDialog(\"ex\")\nd.Int(\"n\", \"N\", 0, 3, 10)\nd.Show()\n\"after\"\n", 3, 0,
      target.c_str());
  EXPECT_EQ(ReadFile(target), "earlier export\n");
  // Cancelling counts as an error without a message. That count is what makes Run discard the
  // output.
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(host.texts.size(), 0u);
  EXPECT_FALSE(std::filesystem::exists(user + "/sticky/ex.txt"));
}

TEST_F(Dialogs, DetachOnlyInToolRunsAndKeepsTheInterpreter) {
  FakeDialogHooks hooks;
  EXPECT_EQ(Run("//KODRELT t\nd = NewDialog(\"det\")\nd.Int(\"n\", \"N\", 0, 3, 10)\nd.Detach()\n\"after\"\n"), "");
  EXPECT_EQ(errors, 0);
  // Run reports the flag but does not act on it; its interpreter still ends with its block.
  EXPECT_EQ(keepAlive, 1);
  EXPECT_EQ(flow, 3);
  EXPECT_EQ(hooks.detaches, 1);
  // Outside a tool-script run.
  Run("//KODRELT t\nd = NewDialog(\"det\")\nd.Detach()\n", 3);
  ASSERT_EQ(host.texts.size(), 1u);
  EXPECT_EQ(host.texts[0], "Run-time error, line 4, Bad Dialog member function call\n");
  // A window that cannot be made: the run stops, nothing is kept.
  hooks.makeWindow = false;
  host.texts.clear();
  Run("//KODRELT t\nd = NewDialog(\"det\")\nd.Detach()\n\"after\"\n");
  // Like a cancel, this stops the run through the error count, with no message.
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(keepAlive, 0);
  EXPECT_EQ(host.texts.size(), 0u);
}

TEST_F(Dialogs, CloneCopiesItemsNotScriptFlags) {
  KdvInterp in(nullptr, false);
  KdvHold h(new DialogObjectThing(&in, "c", "Title"));
  auto* d = static_cast<DialogObjectThing*>(h.Get());
  d->startFresh = 1;
  d->showAlways = 1;
  DialogItem& it = d->AddItem(DLG_CHOICE, "ch", "Ch");
  it.value.Assign("v");
  it.setByScript = 1;
  it.choiceValues.Append(strdup("v"));
  it.choiceTexts.Append(strdup("Vee"));
  KdvHold c(d->Clone());
  auto* e = static_cast<DialogObjectThing*>(c.Get());
  EXPECT_STREQ(e->name.Text(), "c");
  // The name and startFresh come across; the title, showAlways and the item's setByScript do not.
  EXPECT_STREQ(e->title.Text(), "");
  EXPECT_EQ(e->startFresh, 1);
  EXPECT_EQ(e->showAlways, 0);
  ASSERT_EQ(e->ItemCount(), 1);
  EXPECT_EQ(e->Item(0).setByScript, 0);
  EXPECT_STREQ(e->Item(0).value.Text(), "v");
  ASSERT_EQ(e->Item(0).choiceTexts.Count(), 1);
  EXPECT_STREQ(e->Item(0).choiceTexts[0], "Vee");
}

// A save that fails part-way leaves the earlier sticky file whole.
TEST_F(Dialogs, FailedStickySaveKeepsTheEarlierFile) {
  FakeDialogHooks hooks;
  const char* script = "//KODRELT t\nd = NewDialog(\"safe\")\nd.String(\"s\", \"S\", \"x\")\nd.Show()\n";
  hooks.onShow = [](DialogObjectThing& d) { d.Item(0).value.Assign("first"); };
  Run(script);
  const std::string earlier = Sticky("safe");
  // The baseline for the loop below: "first" in hex with its closing 00.
  ASSERT_EQ(earlier, "s s 666972737400\n");
  for (int failAt = 1; failAt <= 4; ++failAt) {
    // Static so that the lambda can read it without a capture, which keeps it convertible to a
    // plain function pointer.
    static int gFail;
    // A separate assignment, because a static's initializer would run once and leave the value at
    // 1 for all four turns.
    gFail = failAt;
    // Returning false makes the chosen step fail; the other steps go through.
    SafeSaveStepHook prev = SetSafeSaveStepHook([](int step, const char*) { return step != gFail; });
    // Differs from "first" in content and length, so even a partial overwrite would show.
    hooks.onShow = [](DialogObjectThing& d) { d.Item(0).value.Assign("second and longer"); };
    Run(script);
    // Put back before the check, so that no later save meets the failing hook.
    SetSafeSaveStepHook(prev);
    EXPECT_EQ(Sticky("safe"), earlier) << "failing step " << failAt;
  }
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(user + "/sticky")) left.push_back(e.path().filename());
  // A failed save must not leave a temporary file beside the sticky file either.
  EXPECT_EQ(left, std::vector<std::string>{"safe.txt"});
}

}  // namespace
