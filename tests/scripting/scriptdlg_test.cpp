/*
 * Tests script dialogs from their items to a running window. The first tests need no script: they
 * lay out rows, build captions, filters and tips, read control values back into items, and store
 * or apply remembered values. The later ones run real script files through the menu command, with
 * a test host that collects error texts and dialog hooks that keep the dialog object in place of a
 * window. Button functions are then pushed directly, and their effect is read from the scene, the
 * undo list and the dialog's items.
 */
#include "scripting/scriptdlg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "foundation/folders.h"
#include "foundation/scriptscan.h"
#include "kodrel/builtin.h"
#include "kodrel/interp.h"
#include "scene/testkit.h"
#include "scenedb/schema.h"
#include "scripting/scriptrun.h"
#include "foundation/statreg.h"
#include "uitext/uitext.h"
#include "viewmodel/base/vucache.h"

namespace {

// Packs a control into one string, id@x,y,widthxheight:text, so that a whole layout can be
// compared as a list and a mismatch reads clearly.
std::string Rect(const DialogCtlDef& c) {
  return std::to_string(c.id) + "@" + std::to_string(c.x) + "," + std::to_string(c.y) + "," +
         std::to_string(c.width) + "x" + std::to_string(c.height) + ":" + c.text;
}

// The order of the members matters: the interpreter is built first and destroyed last, hold keeps
// the dialog object referenced, and d is only a view of what hold owns.
struct Dialog {
  KdvInterp in{nullptr, true};
  KdvHold hold{new DialogObjectThing(&in, "tool", "")};
  DialogObjectThing& d = *static_cast<DialogObjectThing*>(hold.Get());
};

// String, a radio group of two, a hidden value, an open-file item.
void FillRows(DialogObjectThing& d) {
  // Control ids are 1000 plus the item's index, and the Browse button's is 4000 plus it. The radio
  // start and the hidden value take an index but get no control, so 1001 and 1004 are skipped; the
  // group's label stands on its first radio's row.
  d.AddItem(DLG_STRING, "s", "Name");
  d.AddItem(DLG_STARTRADIO, "g", "Mode");
  d.AddItem(DLG_RADIO, "r1", "Fast");
  d.AddItem(DLG_RADIO, "r2", "Slow");
  d.AddItem(DLG_HIDDEN, "h", "v");
  d.AddItem(DLG_OPENFILE, "o", "Mesh");
}

// Rows from the constants: label at x 32 (180 wide), control column at 228,
// rows 30 apart from 20, all doubled at high DPI.
TEST(ScriptDialogLayout, RowsAgainstHandComputedPositions) {
  struct Case {
    int32_t shift, detached;
    // An empty list means that only the size is checked for that row.
    std::vector<std::string> rows;
    // A modal window is 630 wide because its button column starts at 522 and takes 100 plus a
    // margin of 8. A detached one has no such column and ends at 522, and it has no least height
    // either: its four rows give 20 + 4 * 30 + 10 = 150.
    int32_t width, height;
  } cases[] = {
      {0, 0,
       {"0@32,20,180x24:Name", "1000@228,20,280x24:", "0@32,50,180x24:Mode", "1002@228,50,280x24:Fast",
        "0@32,80,180x24:", "1003@228,80,280x24:Slow", "0@32,110,180x24:Mesh", "1005@228,110,200x24:",
        "4005@434,110,70x24:Browse"},
       630, 154},  // rows end at 140 + 10 = 150, below the modal least of 154
      {0, 1, {}, 522, 150},
      {1, 0,
       {"0@64,40,360x48:Name", "1000@456,40,560x48:", "0@64,100,360x48:Mode", "1002@456,100,560x48:Fast",
        "0@64,160,360x48:", "1003@456,160,560x48:Slow", "0@64,220,360x48:Mesh", "1005@456,220,400x48:",
        "4005@868,220,140x48:Browse"},
       1260, 308},
      {1, 1, {}, 1044, 300},
  };
  for (const Case& c : cases) {
    Dialog g;
    FillRows(g.d);
    g.d.dpiShift = c.shift;
    g.d.detached = c.detached;
    const ScriptDialogLayout l = LayoutScriptDialog(g.d);
    if (!c.rows.empty()) {
      std::vector<std::string> got;
      for (const DialogCtlDef& s : l.controls) got.push_back(Rect(s));
      EXPECT_EQ(got, c.rows) << c.shift;
    }
    EXPECT_EQ(l.width, c.width) << c.shift << c.detached;
    EXPECT_EQ(l.height, c.height) << c.shift << c.detached;
  }
  // Six rows: the height follows the rows (20 + 6 * 30 + 10).
  Dialog g;
  for (int i = 0; i < 6; ++i) g.d.AddItem(DLG_CHECK, ("c" + std::to_string(i)).c_str(), "C");
  // The button makes a seventh row at y 20 + 6 * 30 = 200. Its face shows the default text "Go",
  // while "B" is the label to its left.
  g.d.AddItem(DLG_BUTTON, "b", "B").defaultText.Assign("Go");
  const ScriptDialogLayout l = LayoutScriptDialog(g.d);
  EXPECT_EQ(l.height, 20 + 7 * 30 + 10);
  // Each row gives its label first, so index 1 is the first check box itself. Its own text is
  // empty because the label carries it.
  EXPECT_EQ(Rect(l.controls[1]), "1000@228,20,70x24:");
  EXPECT_EQ(Rect(l.controls.back()), "1006@228,200,70x24:Go");
  const std::vector<DialogButtonPlace> b = DialogButtonPlaces(0);
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0].id, 1);
  EXPECT_EQ(b[2].id, 6);
  EXPECT_EQ(b[1].x, 522);
  EXPECT_EQ(b[1].y, 54);
  EXPECT_EQ(b[2].y, 122);
  EXPECT_EQ(DialogButtonPlaces(1)[2].y, 244);
  EXPECT_EQ(DialogButtonPlaces(1)[2].width, 200);
}

TEST(ScriptDialogLayout, FiltersKeysAndTexts) {
  using namespace std::string_literals;
  // The s suffix is needed: these filters hold zero bytes, and a plain literal would be cut at the
  // first one. Several extensions give one combined entry first, then one for each.
  EXPECT_EQ(ScriptDialogFilter("Mesh", "obj fbx"), "Mesh Files\0*.obj;*.fbx\0obj Files\0*.obj\0fbx Files\0*.fbx\0\0"s);
  EXPECT_EQ(ScriptDialogFilter("Scene", ""), "Scene Files\0*.*\0\0"s);
  // An extension that brings its own dot is not given a second one, and the entry's title stays
  // empty.
  EXPECT_EQ(ScriptDialogFilter("", ".abc"), "\0*.abc\0\0"s);
  // Spaces are dropped from the item's name, so "my value" becomes myvalue in the key.
  EXPECT_EQ(DialogRememberedKey("tool", "my value"), "kdv.tool.myvalue");
  DialogItem i;
  i.code = DLG_INT;
  i.number = 12.5;
  EXPECT_EQ(DialogControlText(i), "12");
  i.code = DLG_FLOAT;
  // The sum is slightly above 0.3 in binary floating point; the control must show the short form
  // and not the stray digits.
  i.number = 0.1 + 0.2;
  EXPECT_EQ(DialogControlText(i), "0.3");
  i.code = DLG_CHOICE;
  i.value.Assign("b");
  // The value "b" occurs at 0 and 2, and the last match wins. A value that is not in the list
  // gives -1.
  for (const char* v : {"b", "a", "b"}) i.choiceValues.Append(strdup(v));
  EXPECT_EQ(DialogChoiceSelection(i), 2);
  i.value.Assign("z");
  EXPECT_EQ(DialogChoiceSelection(i), -1);
  EXPECT_EQ(OutOfRangeMessage(1), "Error: 1 values were out of range and have been corrected");
}

TEST(ScriptDialogLayout, CaptionsByRunKind) {
  Dialog g;
  g.in.title = strdup("FBX Export");
  // Only a modal exporter dialog gets " Settings" added; the tool kind and the detached window
  // below show the bare title.
  g.in.kind = KDV_KIND_EXPORTER;
  EXPECT_EQ(ScriptDialogCaption(g.d, "Other"), "FBX Export Settings");
  g.in.kind = KDV_KIND_TOOL;
  EXPECT_EQ(ScriptDialogCaption(g.d, "Other"), "FBX Export");
  g.in.kind = KDV_KIND_EXPORTER;
  g.d.detached = 1;
  EXPECT_EQ(ScriptDialogCaption(g.d, "Other"), "FBX Export");
  g.d.detached = 0;
  std::free(g.in.title);
  // The title was just freed, so the pointer must be cleared before the interpreter is used again.
  // Without a run title the caption falls back to the name passed in.
  g.in.title = nullptr;
  EXPECT_EQ(ScriptDialogCaption(g.d, "Other"), "Other Settings");
  EXPECT_EQ(ScriptDialogBoxCaption(g.d), "Zentrovue");
  // The dialog's own title beats both the run's title and the fallback and gets no suffix, though
  // the kind is still exporter.
  g.d.title.Assign("Mine");
  EXPECT_EQ(ScriptDialogCaption(g.d, "Other"), "Mine");
}

// Stands in for the window's controls, keyed by item index. An index without an entry returns
// false, which means there is no such control and the item keeps its value.
class Controls : public DialogControlReader {
 public:
  bool Text(int32_t i, std::string& out) override {
    auto f = texts.find(i);
    if (f == texts.end()) return false;
    out = f->second;
    return true;
  }
  bool Checked(int32_t i, bool& on) override {
    auto f = checks.find(i);
    if (f == checks.end()) return false;
    on = f->second;
    return true;
  }
  bool Selection(int32_t i, int32_t& s) override {
    auto f = sels.find(i);
    if (f == sels.end()) return false;
    s = f->second;
    return true;
  }
  std::map<int32_t, std::string> texts;
  std::map<int32_t, bool> checks;
  std::map<int32_t, int32_t> sels;
};

// Whole numbers cut, both limits, corrections counted; the other kinds copied.
TEST(ScriptDialogRead, ParsingAndClamping) {
  struct Case {
    int32_t code;
    const char* text;
    double lo, hi, want;
    int32_t corrected;
  } cases[] = {
      {DLG_INT, "-5", 0, 10, 0, 1},   {DLG_INT, "12.7", 0, 20, 12, 0}, {DLG_INT, "11", 0, 10, 10, 1},
      {DLG_INT, "abc", 1, 10, 1, 1},  {DLG_FLOAT, "2.5e1", 0, 10, 10, 1}, {DLG_FLOAT, "-0.25", -1, 1, -0.25, 0},
      {DLG_FLOAT, " 3", 0, 10, 3, 0},
  };
  for (const Case& c : cases) {
    Dialog g;
    DialogItem& it = g.d.AddItem(c.code, "n", "N");
    it.minimum = c.lo;
    it.maximum = c.hi;
    Controls ctl;
    ctl.texts[0] = c.text;
    EXPECT_EQ(ReadDialogControls(g.d, ctl), c.corrected) << c.text;
    EXPECT_EQ(it.number, c.want) << c.text;
  }
  Dialog g;
  g.d.AddItem(DLG_STRING, "s", "S");
  g.d.AddItem(DLG_CHECK, "c", "C").number = 0;
  DialogItem& ch = g.d.AddItem(DLG_CHOICE, "ch", "Ch");
  ch.choiceValues.Append(strdup("a"));
  ch.choiceValues.Append(strdup("b"));
  g.d.AddItem(DLG_INT, "missing", "M").number = 4;  // no control: left alone
  Controls ctl;
  ctl.texts[0] = std::string(2000, 'x');
  ctl.checks[1] = true;
  ctl.sels[2] = 1;
  EXPECT_EQ(ReadDialogControls(g.d, ctl), 0);
  // Text is cut at 1023 characters, however long the control's content is.
  EXPECT_EQ(g.d.Item(0).value.Len(), 1023);
  EXPECT_EQ(g.d.Item(1).number, 1);
  EXPECT_STREQ(g.d.Item(2).value.Text(), "b");
  EXPECT_EQ(g.d.Item(3).number, 4);
  // Only indexes 0 and 1 exist, so a selection of 5 empties the value instead of keeping the
  // earlier "b".
  ctl.sels[2] = 5;
  ReadDialogControls(g.d, ctl);
  EXPECT_STREQ(g.d.Item(2).value.Text(), "");
}

TEST(ScriptDialogRead, RememberedValuesByKey) {
  Dialog g;
  Str s0;
  g.d.AddItem(DLG_INT, "my n", "N").number = 3;
  g.d.AddItem(DLG_STRING, "s", "S").value.Assign("text");
  g.d.AddItem(DLG_BUTTON, "b", "B");
  g.d.AddItem(DLG_STRING, "Password", "P").value.Assign("secret");
  g.d.AddItem(DLG_STRING, "ftpPasswd", "Q").value.Assign("secret2");
  VucEntry e;
  StoreRememberedValues(g.d, e);
  // Secrets are never kept in the settings file, in clear or otherwise.
  EXPECT_FALSE(e.GetString("kdv.tool.Password", s0, ""));
  EXPECT_FALSE(e.GetString("kdv.tool.ftpPasswd", s0, ""));
  double n = 0;
  Str s;
  EXPECT_TRUE(e.GetDouble("kdv.tool.myn", n, 0));
  EXPECT_EQ(n, 3);
  EXPECT_TRUE(e.GetString("kdv.tool.s", s, ""));
  EXPECT_STREQ(s.Text(), "text");
  EXPECT_FALSE(e.GetString("kdv.tool.b", s, ""));
  // Emptied first, so that the values checked below can only have come from the stored entry.
  g.d.Item(0).number = 0;
  g.d.Item(1).value.Clear();
  // The password rule holds in both directions: even when an entry for the key exists, applying
  // must not fill the item.
  e.SetString("kdv.tool.Password", "planted");
  g.d.Item(3).value.Clear();
  ApplyRememberedValues(g.d, e);
  EXPECT_STREQ(g.d.Item(3).value.Text(), "");
  EXPECT_EQ(g.d.Item(0).number, 3);
  EXPECT_STREQ(g.d.Item(1).value.Text(), "text");
  int32_t left = 0, top = 0;
  EXPECT_FALSE(RememberedPosition(e, left, top));
  // Only the left and top of the stored rectangle are used for the position.
  e.SetRect("placement", VucRect{100, 80, 730, 300});
  EXPECT_TRUE(RememberedPosition(e, left, top));
  EXPECT_EQ(left, 100);
  EXPECT_EQ(top, 80);
}

// A tooltip whose text is the built-in text of its key's entry takes the
// translation; any other text stays as it is.
TEST(ScriptDialogTips, TranslatedByKeyWhenTheBuiltInTextMatches) {
  const NamedStringTable* table = FindNamedStringTable("kodrel_args");
  ASSERT_NE(table, nullptr);
  // The text table is global, so it is emptied before the test and again after it.
  ClearUiTextTable();
  UiTextEntry e;
  e.owner = table;
  e.name = "kodrel_args";
  e.nameHash = UiTextHash("kodrel_args");
  e.subKey = UiTextHash("mytool::dlg::s");
  e.builtIn = "The name";
  UiTextTable.push_back(std::move(e));
  SortUiTextByKey();
  // The replacement is looked up by the hashes of the table name and the full key, after the sort
  // by key; the table is then sorted by owner before tips are translated.
  SetUiTextReplacement(FindUiTextByKey(UiTextHash("kodrel_args"), UiTextHash("mytool::dlg::s")), "Der Name");
  SortUiTextByOwner();
  EXPECT_EQ(TranslateDialogTip("mytool::dlg::s", "The name"), "Der Name");
  EXPECT_EQ(TranslateDialogTip("mytool::dlg::s", "Another text"), "Another text");
  // The same text under a key with no entry stays untranslated: key and text must both match.
  EXPECT_EQ(TranslateDialogTip("mytool::dlg::t", "The name"), "The name");
  ClearUiTextTable();
  // The key's hash: (h * 257 + byte) mod 2147483647 over the bytes.
  double h = 0;
  // The product stays below 2^40, which a double holds exactly, so no step rounds. The unsigned
  // char keeps bytes above 127 positive.
  for (unsigned char c : std::string("mytool::dlg::s")) h = std::fmod(h * 257 + c, 2147483647.0);
  EXPECT_EQ(UiTextHash("mytool::dlg::s"), static_cast<int32_t>(h));
}

// setonlysel(v): one scene change for the button functions.
KDV_BUILTIN_CLASS(SetOnlySelThing, "SetOnlySel");
KdvRef* SetOnlySelThing::Call(const char*, Tab<KdvRef*>& args, int32_t) {
  // Does nothing without a scene or with any other number of arguments, and returns no value in
  // either case.
  if (interp->doc && args.Count() == 1 && args[0])
    interp->doc->SetInt(static_cast<int32_t>(args[0]->ToDouble()), A_SCENE, SCENE_ONLYSEL);
  return nullptr;
}

class TestHost : public KdvHost {
 public:
  void RegisterSceneGlobals(KdvInterp& in, bool minimal) override {
    // The base class registers its globals first; the test's function is added to them.
    KdvHost::RegisterSceneGlobals(in, minimal);
    in.DefineGlobal("setonlysel", new SetOnlySelThing(&in));
  }
  int32_t CurrentFrame(SceneDoc* doc) override { return doc ? doc->currentFrame : 0; }
  int32_t ErrorBox(SceneDoc*, const char*, const char* text) override {
    errors.push_back(text);
    return 1;
  }
  std::vector<std::string> errors;
};

class KeepDialog : public ScriptDialogHooks {
 public:
  bool CreateModeless(DialogObjectThing& d) override {
    dialog = &d;
    // Any non-null pointer will do to mark the window as existing; nothing is drawn.
    d.window = &d;
    return true;
  }
  int32_t ShowModal(DialogObjectThing& d) override {
    dialog = &d;
    Controls none;
    // The push happens inside ShowModal, while the script is still waiting in its d.Show() call.
    // OK is returned even when the push fails, so the test looks at pushResult.
    if (push) pushResult = DialogButtonPushed(d, none, push);
    return kDialogOk;
  }
  DialogObjectThing* dialog = nullptr;
  const char* push = nullptr;
  bool pushResult = true;
};

class DetachedRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    user = tmp.Path() + "/user/";
    std::filesystem::create_directories(user + "scripts");
    savedUser = UserFolder;
    UserFolder = user.c_str();
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // folders are scanned. The script's go changes the scene, while ReloadPanel touches only the
    // dialog's own item.
    std::ofstream(user + "scripts/panel.kdv")
        << "//KODRELT Panel\n"
           "function go() setonlysel(1) shown = shown + 1 end\n"
           "function ReloadPanel() d.info = sprintf(\"frame %d\", frame) end\n"
           "shown = 0\nd = NewDialog(\"panel\")\nd.Info(\"info\", \"At\", \"-\")\nd.Button(\"go\", \"Go\", \"Go\")\n"
           "d.Detach()\n\"not reached\"\n";
    // The function bad calls an undefined name, so pushing its button raises a run-time error
    // while the dialog is open.
    std::ofstream(user + "scripts/modal.kdv")
        << "//KODRELT Modal\nfunction bad() nosuch(1) end\nd = NewDialog(\"modal\")\nd.Button(\"bad\", \"B\", \"B\")\n"
           "d.Show()\n\"after\"\n";
    prevHost = SetKdvHost(&host);
    prevDlg = SetScriptDialogHooks(&dlg);
    for (int32_t step = 0; step < 3; ++step) ScanScriptFolders(step);
    int32_t cam = 0;
    NewScene(doc, &cam);
    doc.changed = 0;
  }
  void TearDown() override {
    ScanScriptFolders(0);
    SetScriptDialogHooks(prevDlg);
    SetKdvHost(prevHost);
    UserFolder = savedUser;
  }
  TempDir tmp;
  ScopedPrefs prefs;
  ScriptedUi ui;
  ScriptedDocHooks hooks;
  TestHost host;
  KeepDialog dlg;
  KdvHost* prevHost = nullptr;
  ScriptDialogHooks* prevDlg = nullptr;
  SceneDoc doc;
  std::string user;
  const char* savedUser = nullptr;
};

// A detached window's button runs its function as one undo step of its own;
// ReloadPanel follows the current frame; closing frees the run's interpreter.
TEST_F(DetachedRuns, ButtonIsOneUndoStepAndReloadFollowsTheScene) {
  // Taken before the run starts, so that the same count at the end shows that the run left no
  // script objects behind.
  const int64_t live = KdvRef::LiveCount();
  ASSERT_TRUE(RunScriptMenuCommand(doc, ID_SCRIPT_BASE + FindToolScript("Panel")));
  ASSERT_NE(dlg.dialog, nullptr);
  DialogObjectThing& d = *dlg.dialog;
  EXPECT_EQ(d.detached, 1);
  std::ifstream out(user + "script_output.txt");
  // The output is empty because Detach ends the main script there: the string after it is never
  // evaluated.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(out), {}), "");
  const int32_t steps = doc.undolist.Count();
  Controls none;
  EXPECT_TRUE(DialogButtonPushed(d, none, "go"));
  ASSERT_EQ(doc.undolist.Count(), steps + 1);
  Str name;
  ASSERT_TRUE(doc.GetUndoText(name, 0));
  // The undo step is named after the script's title and the function that ran.
  EXPECT_STREQ(name.Text(), "Panel::go");
  EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_ONLYSEL), 1);
  doc.UndoStep();
  EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_ONLYSEL), 0);
  // A function that changes nothing leaves no step.
  const int32_t undone = doc.undolist.Count();
  // ReloadPanel runs like any button function, but it writes only to the dialog, so the scene's
  // undo list must stay as it was.
  EXPECT_TRUE(DialogButtonPushed(d, none, "ReloadPanel"));
  EXPECT_EQ(doc.undolist.Count(), undone);
  EXPECT_EQ(doc.holding, 0);
  doc.currentFrame = 7;
  EXPECT_TRUE(ReloadScriptDialog(d, none));
  EXPECT_STREQ(d.Item(d.FindItem("info")).value.Text(), "frame 7");
  // Not while an undo group is open.
  doc.BeginUndo();
  doc.currentFrame = 9;
  // With a group open the reload is refused; running it would put a function with an undo step of
  // its own inside someone else's step.
  EXPECT_FALSE(ReloadScriptDialog(d, none));
  doc.AbandonUndo();
  EXPECT_TRUE(host.errors.empty());
  // Closing the run frees the dialog object too, so d must not be used after this.
  EXPECT_TRUE(ReleaseKeptInterpreter(d.Interp()));
  EXPECT_EQ(KdvRef::LiveCount(), live);
}

// An error in a modal window's function closes it as cancelled.
TEST_F(DetachedRuns, ErrorInModalFunctionCancels) {
  dlg.push = "bad";
  RunScriptMenuCommand(doc, ID_SCRIPT_BASE + FindToolScript("Modal"));
  EXPECT_FALSE(dlg.pushResult);
  ASSERT_EQ(host.errors.size(), 1u);
  dlg.push = "nofunction";
  // The host collects errors across runs, so the list is emptied to count only those of the second
  // one.
  host.errors.clear();
  RunScriptMenuCommand(doc, ID_SCRIPT_BASE + FindToolScript("Modal"));
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0], "Run-time error, line 0, Button or radio pushed with undefined function\n");
}

}  // namespace
