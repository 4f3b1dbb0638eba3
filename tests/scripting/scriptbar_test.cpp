/*
 * Checks script toolbars from file text up to the editing manager. The first tests parse and write
 * single bar files; the fixture then lays out a user and a program script folder, scans them into
 * the global script lists, and resolves button commands against those lists and a small menu
 * table. The manager tests drive edits through a scripted window and compare the bar file on disk
 * after each group of edits. The folder globals must be set before the scan and put back
 * afterwards.
 */
#include "scripting/scriptbar.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/folders.h"
#include "foundation/scriptscan.h"
#include "support/readfile.h"
#include "support/tempdir.h"

namespace {

std::string Read(const std::string& path) { return ReadBytes(path); }

// Makes the parent folders first, since opening a stream does not create them. Binary mode keeps
// the \r\n in the test texts as written on every platform.
void Write(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The ids fall on both sides of what a bar may send: 51200 is one past the end of the second range
// and 57664 lies far outside, so "Script|Bars|One" and "Help|About" must never be offered.
const std::vector<MenuCommandPath> kMenu = {
    {"File|Import|Shot", 40104}, {"Edit|Undo", 40008}, {"Edit|Redo", 40009}, {"Script|Bars|One", 51200},
    {"View|Layouts|First", 51100}, {"Help|About", 57664}};

TEST(ScriptBarFiles, LinesAsTheFormatSays) {
  TempDir tmp;
  struct Case {
    const char* what;
    std::string text;
    bool bar;
    const char* name;
    std::vector<std::pair<std::string, std::string>> buttons;
    // Lines that are neither a button nor a comment, kept verbatim and in file order. A blank line
    // counts as one and is reported as an empty string.
    std::vector<std::string> unknown;
  } cases[] = {
      {"a bar", "//TOOLBAR   My Bar\r\n\"Go\" \"Edit|Undo\"\n  \"Two words\"\t\"Tool A\" trailing text\n", true,
       "My Bar", {{"Go", "Edit|Undo"}, {"Two words", "Tool A"}}, {}},
      {"comments", "//TOOLBAR B\n# hash\n  / slash\n;semi\n\"x\" \"y\"\n", true, "B", {{"x", "y"}}, {}},
      {"a blank line and bad buttons", "//TOOLBAR B\n\n\"\" \"y\"\n\"x\" \"\"\n\"x\"\nx \"y\"\n", true, "B", {},
       {"", "\"\" \"y\"", "\"x\" \"\"", "\"x\"", "x \"y\""}},
      {"no name", "//TOOLBAR    \n\"x\" \"y\"\n", false, "", {}, {}},
      {"another first word", "//TOOLBARS B\n", false, "", {}, {}},
      {"empty file", "", false, "", {}, {}},
  };
  for (const Case& c : cases) {
    const std::string path = tmp.File("bar.tbi");
    Write(path, c.text);
    ScriptBar b;
    std::vector<std::string> unknown;
    ASSERT_EQ(ReadScriptBarFile(path, b, &unknown), c.bar) << c.what;
    // A file without a valid header has no contents to compare, so the name, buttons and unknown
    // lines of such a row are not checked.
    if (!c.bar) continue;
    EXPECT_EQ(b.name, c.name) << c.what;
    EXPECT_EQ(b.path, path) << c.what;
    ASSERT_EQ(b.buttons.size(), c.buttons.size()) << c.what;
    for (size_t i = 0; i < c.buttons.size(); ++i) {
      EXPECT_EQ(b.buttons[i].label, c.buttons[i].first) << c.what;
      EXPECT_EQ(b.buttons[i].command, c.buttons[i].second) << c.what;
    }
    EXPECT_EQ(unknown, c.unknown) << c.what;
  }
  ScriptBar none;
  // The list of unknown lines is optional, and a file that does not exist gives false just as one
  // with a bad header does.
  EXPECT_FALSE(ReadScriptBarFile(tmp.File("missing.tbi"), none, nullptr));
}

TEST(ScriptBarFiles, WrittenWholeByteExact) {
  TempDir tmp;
  // The third field of a button is the place its command was found. It is not part of the file, so
  // neither "[menu]" nor "/s/a.kdv" shows up in the expected text.
  ScriptBar b{"My Bar", tmp.File("my.tbi"), {{"Go", "Edit|Undo", "[menu]"}, {"Run it", "Tool A", "/s/a.kdv"}}};
  ASSERT_TRUE(WriteScriptBarFile(b));
  EXPECT_EQ(Read(b.path), "//TOOLBAR My Bar\n\"Go\" \"Edit|Undo\"\n\"Run it\" \"Tool A\"\n");
  ScriptBar back;
  ASSERT_TRUE(ReadScriptBarFile(b.path, back, nullptr));
  EXPECT_EQ(ScriptBarText(back), Read(b.path));
  // The writer does not create missing folders; it returns false.
  b.path = tmp.File("no/such/folder/x.tbi");
  EXPECT_FALSE(WriteScriptBarFile(b));
}

TEST(ScriptBarFiles, CaptionsOfMenuPaths) {
  EXPECT_EQ(MenuPathCaption("&Undo\tCtrl+Z"), "Undo");
  EXPECT_EQ(MenuPathCaption("S&cript"), "Script");
  // A doubled ampersand is not turned into a literal one: both go, which leaves the two spaces
  // that stood around them.
  EXPECT_EQ(MenuPathCaption("A && B"), "A  B");
  // Both ranges include their ends: 40000 to 41999 and 51100 to 51199.
  EXPECT_TRUE(IsBarMenuId(40000) && IsBarMenuId(41999) && IsBarMenuId(51100) && IsBarMenuId(51199));
  EXPECT_FALSE(IsBarMenuId(39999) || IsBarMenuId(42000) || IsBarMenuId(51200) || IsBarMenuId(51099));
}

// Scripts in a system and a user folder: the user's script of a title is the one run.
class ScriptBars : public ::testing::Test {
 protected:
  void SetUp() override {
    user = tmp.Path() + "/user/";
    program = tmp.Path() + "/prog/";
    savedUser = UserFolder, savedProgram = ProgramFolder;
    // The globals point into the fixture's own strings, so user and program must not be changed or
    // destroyed until TearDown has put the saved pointers back.
    UserFolder = user.c_str();
    ProgramFolder = program.c_str();
    Write(program + "scripts/a.kdv", "//KODRELT Tool A\n1\n");
    Write(program + "scripts/z.kdv", "//KODRELT Zed\n1\n");
    // Same title as the program folder's a.kdv but a different body, so the tests can tell which
    // of the two files won.
    Write(user + "scripts/a.kdv", "//KODRELT Tool A\n2\n");
    Write(user + "scripts/exp.kdv", "//KODRELX .txt Text Export\nx\n");
    Write(user + "scripts/imp.kdv", "//KODRELI .dat Dat Import\nx\n");
    Write(user + "scripts/one.tbi", "//TOOLBAR One\n\"Undo\" \"Edit|Undo\"\n\"A\" \"Tool A\"\n\"Gone\" \"Old Export\"\n");
    Write(user + "scripts/bad.tbi", "not a bar\n");
    for (int32_t step = 0; step < 3; ++step) ScanScriptFolders(step);
  }
  void TearDown() override {
    ScanScriptFolders(0);
    UserFolder = savedUser, ProgramFolder = savedProgram;
  }
  TempDir tmp;
  std::string user, program;
  const char *savedUser = nullptr, *savedProgram = nullptr;
};

TEST_F(ScriptBars, CommandsResolveToScriptsThenMenuItems) {
  std::string path;
  EXPECT_EQ(ResolveBarCommand("Edit|Undo", kMenu, &path), 40008);
  // A menu item has no script file, so the path comes back empty.
  EXPECT_EQ(path, "");
  EXPECT_EQ(ResolveBarCommand("View|Layouts|First", kMenu), 51100);
  EXPECT_EQ(ResolveBarCommand("Help|About", kMenu), 0);  // outside the ranges a bar may send
  // Commands are matched with case, so a lower-case spelling finds nothing and gives 0.
  EXPECT_EQ(ResolveBarCommand("edit|undo", kMenu), 0);
  EXPECT_EQ(ResolveBarCommand("Old Export", kMenu), 0);
  // A script's id is its kind's base plus its index in that kind's list, so subtracting the base
  // gives the list entry back.
  const int32_t a = ResolveBarCommand("Tool A", kMenu, &path);
  ASSERT_GE(a, ID_SCRIPT_BASE);
  EXPECT_STREQ(ToolScriptList[a - ID_SCRIPT_BASE]->title, "Tool A");
  EXPECT_EQ(std::filesystem::path(path), std::filesystem::path(user + "scripts/a.kdv"));  // the user's
  EXPECT_EQ(ResolveBarCommand("Text Export", kMenu), ID_EXPORTER_BASE);
  EXPECT_EQ(ResolveBarCommand("Dat Import", kMenu), ID_IMPORTER_BASE);
  EXPECT_EQ(ResolveBarCommand("One", kMenu), ID_SCRIPTBAR_BASE);
}

TEST_F(ScriptBars, CommandListGroupsSortedByTheirText) {
  std::vector<std::string> shown;
  for (const BarCommand& c : BarCommandList(kMenu)) shown.push_back(c.display);
  // The groups keep a fixed order and are sorted inside: Redo comes before Undo although kMenu
  // lists Undo first. "Tool A" appears once despite its two files, and the menu items outside the
  // sendable ranges are missing.
  EXPECT_EQ(shown, (std::vector<std::string>{"Tool- Tool A", "Tool- Zed", "Bar- One", "Exp- Text Export",
                                              "Imp- Dat Import", "Menu- Edit|Redo", "Menu- Edit|Undo",
                                              "Menu- File|Import|Shot", "Menu- View|Layouts|First"}));
}

// The manager's window, scripted: answers in order, and what it was told.
class FakeUi : public ScriptBarUi {
 public:
  bool AskName(std::string& name) override {
    // Records the proposed name before it is overwritten, so a test can check the proposal as well
    // as the answer. An empty queue acts as Cancel.
    asked.push_back(name);
    if (names.empty()) return false;
    name = names.front();
    names.erase(names.begin());
    return true;
  }
  bool AskBarFile(const std::string& folder, std::string& path) override {
    folders.push_back(folder);
    if (files.empty()) return false;
    path = files.front();
    files.erase(files.begin());
    return true;
  }
  bool ConfirmDelete() override { return confirm; }
  void Warn(const char* text) override { warned.push_back(text); }
  void UnknownLine(const std::string& line) override { unknown.push_back(line); }
  void ReopenBar(const ScriptBar& bar) override { reopened.push_back(bar.name); }
  void RenameBarWindow(const std::string& from, const std::string& to) override { renamed.push_back(from + ">" + to); }
  void BarsChanged() override { ++changes; }
  std::vector<std::string> names, files, asked, folders, warned, unknown, reopened, renamed;
  bool confirm = true;
  int changes = 0;
};

TEST_F(ScriptBars, ManagerEditsAndWritesTheFiles) {
  FakeUi ui;
  ScriptBarManager m(ui, kMenu);
  ASSERT_EQ(m.bars.size(), 1u);  // the file that is not a bar is left out
  EXPECT_EQ(m.selectedBar, 0);
  EXPECT_EQ(m.bars[0].buttons[1].commandPath, user + "scripts/a.kdv");
  const std::string one = user + "scripts/one.tbi";

  // Cancelled names create or add nothing.
  EXPECT_FALSE(m.New());
  // The queue of names is still empty, so the prompt counts as cancelled and the button is not
  // added.
  EXPECT_FALSE(m.Add(0));
  EXPECT_EQ(m.bars.size(), 1u);
  EXPECT_EQ(m.bars[0].buttons.size(), 3u);

  // Move Up on the first and Move Down on the last do nothing.
  m.SelectButton(0);
  EXPECT_FALSE(m.MoveUp());
  m.SelectButton(2);
  EXPECT_FALSE(m.MoveDown());
  // Button 2 swaps with button 1, the selection follows it to index 1, and the file is rewritten
  // at once.
  EXPECT_TRUE(m.MoveUp());
  EXPECT_EQ(m.selectedButton, 1);
  EXPECT_EQ(Read(one), "//TOOLBAR One\n\"Undo\" \"Edit|Undo\"\n\"Gone\" \"Old Export\"\n\"A\" \"Tool A\"\n");
  EXPECT_EQ(m.SelectedCommand(), -1);  // the vanished exporter is in no list
  m.SelectButton(2);
  EXPECT_EQ(m.commands[m.SelectedCommand()].title, "Tool A");

  // Add proposes the title after its first "|".
  ui.names = {"Redo it"};
  // The command list is sorted, so the position of "Edit|Redo" is looked up rather than assumed.
  int32_t redo = -1;
  for (size_t i = 0; i < m.commands.size(); ++i)
    if (m.commands[i].title == "Edit|Redo") redo = static_cast<int32_t>(i);
  ASSERT_TRUE(m.Add(redo));
  EXPECT_EQ(ui.asked.back(), "Redo");
  // A new button goes to the end: three were there, so it gets index 3 and becomes the selected
  // one.
  EXPECT_EQ(m.selectedButton, 3);
  m.SelectButton(1);
  ASSERT_TRUE(m.Remove());
  // Removing a button leaves none selected, so the next button edit needs a new SelectButton.
  EXPECT_EQ(m.selectedButton, -1);
  EXPECT_EQ(Read(one), "//TOOLBAR One\n\"Undo\" \"Edit|Undo\"\n\"A\" \"Tool A\"\n\"Redo it\" \"Edit|Redo\"\n");
  // One reopening each for the move, the add and the remove; the refused moves and cancelled
  // prompts caused none.
  EXPECT_EQ(ui.reopened, (std::vector<std::string>{"One", "One", "One"}));

  // Renaming the bar renames its window; a new name for a button.
  ui.names = {"Uno", "Back"};
  ASSERT_TRUE(m.ChangeName());
  EXPECT_EQ(ui.renamed, (std::vector<std::string>{"One>Uno"}));
  m.SelectButton(0);
  ASSERT_TRUE(m.RenameButton());
  EXPECT_EQ(Read(one), "//TOOLBAR Uno\n\"Back\" \"Edit|Undo\"\n\"A\" \"Tool A\"\n\"Redo it\" \"Edit|Redo\"\n");

  // Save As copies the buttons under a new name and file; New makes an empty bar.
  const std::string copy = tmp.File("copy.tbi"), fresh = tmp.File("fresh.tbi");
  ui.names = {"Copy bar", "Fresh"};
  ui.files = {copy, fresh};
  ASSERT_TRUE(m.SaveAs());
  EXPECT_EQ(ui.asked.back(), "Uno Copy");
  EXPECT_EQ(ui.folders.back(), user + "scripts");
  EXPECT_EQ(Read(copy), "//TOOLBAR Copy bar\n\"Back\" \"Edit|Undo\"\n\"A\" \"Tool A\"\n\"Redo it\" \"Edit|Redo\"\n");
  ASSERT_TRUE(m.New());
  EXPECT_EQ(Read(fresh), "//TOOLBAR Fresh\n");
  // New bars are appended and selected: the original is 0, the copy 1 and the fresh one 2.
  EXPECT_EQ(m.selectedBar, 2);

  // Delete asks first; OK removes the bar and its file.
  ui.confirm = false;
  // A refused confirmation must leave the bar in place, because the second Delete acts on the same
  // selection.
  EXPECT_FALSE(m.Delete());
  ui.confirm = true;
  ASSERT_TRUE(m.Delete());
  EXPECT_FALSE(std::filesystem::exists(fresh));
  EXPECT_EQ(m.bars.size(), 2u);
  EXPECT_EQ(m.selectedBar, -1);
  EXPECT_EQ(ui.changes, 5);  // name, button name, save as, new, delete
  EXPECT_TRUE(ui.warned.empty());
}

TEST_F(ScriptBars, AFileThatCannotBeWrittenIsReported) {
  FakeUi ui;
  ScriptBarManager m(ui, kMenu);
  // Points the bar into a folder that does not exist, which makes the write after the next edit
  // fail.
  m.bars[0].path = tmp.Path() + "/no/such/one.tbi";
  m.SelectButton(0);
  // The edit itself still succeeds; the failed write is told only through Warn.
  ASSERT_TRUE(m.Remove());
  EXPECT_EQ(ui.warned, (std::vector<std::string>{"Error: could not write file. Save elsewhere"}));
  EXPECT_EQ(m.bars[0].buttons.size(), 2u);  // the list keeps the change
}

}  // namespace
