/*
 * Checks the keyboard map from its built-in tables, through the ini file that stores a user's
 * bindings, to the routing of a key press. A chord is a key code in the low byte plus 0x100 for
 * Shift, 0x200 for Ctl and 0x400 for Alt. Each binding belongs to a context, a kind of window or
 * panel, so one chord can do different things in different places. Tests on the KeyMapTest fixture
 * share AppKeyMap, reloaded before each one, and read reported errors from the recorded message
 * boxes.
 */
#include "commands/keymap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "commands/cmdids.h"
#include "commands/keyacts.h"
#include "support/readfile.h"
#include "support/tempdir.h"
#include "support/ui_script.h"

namespace {

// Binary mode writes the line ends exactly as given, which the tests with mixed "\r\n" and "\n"
// depend on.
void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// Loads the program-wide map with only the factory bindings.
class KeyMapTest : public ::testing::Test {
 protected:
  // A load replaces whatever bindings an earlier test left behind, so no clean-up is needed
  // afterwards.
  void SetUp() override { AppKeyMap.Load(nullptr); }
  KeyMap& map = AppKeyMap;
  // Constructed before SetUp runs, so messages raised by the load there are recorded as well.
  ScriptedUi ui;
  TempDir dir;
};

// Pins the table sizes and the sort orders. Adding or removing a table row means changing the
// numbers here too.
TEST_F(KeyMapTest, TablesAreConsistent) {
  EXPECT_EQ(kKeyActionCount, 1074);
  EXPECT_EQ(kKeyFactoryCount, 158);
  EXPECT_EQ(kKeyNameCount, 155);
  EXPECT_EQ(kKeyContextCount, 25);
  EXPECT_EQ(kKeyRenameCount, 20);
  EXPECT_TRUE(ui.boxes.empty()) << ui.boxes[0].text;  // no duplicate action names

  // Counts actions per context. The expected values add up to 1074, and an action moved to another
  // context shows here even though the total stays the same.
  std::map<int32_t, int32_t> perContext;
  for (int32_t i = 0; i < kKeyActionCount; ++i) ++perContext[kKeyActionTable[i].context];
  const std::map<int32_t, int32_t> want = {{-1, 379}, {-2, 132}, {-3, 42}, {-4, 189}, {-5, 56}, {-6, 31},
                                           {-7, 25},  {-8, 3},   {-9, 21}, {-10, 21}, {0, 23},  {2, 10},
                                           {3, 9},    {4, 13},   {5, 17},  {6, 11},   {7, 11},  {8, 9},
                                           {9, 11},   {10, 13},  {12, 16}, {13, 8},   {14, 24}};
  EXPECT_EQ(perContext, want);
  // Actions are ordered without regard to case, whereas the key names below are in byte order,
  // where "CLEAR" comes before "Clear".
  for (int32_t i = 1; i < map.actions.Count(); ++i)
    EXPECT_LE(strcasecmp(map.actions[i - 1].name, map.actions[i].name), 0) << map.actions[i].name;
  for (int32_t i = 1; i < map.keyNames.Count(); ++i)
    EXPECT_LT(std::string(map.keyNames[i - 1].name), std::string(map.keyNames[i].name));
}

// Each factory row must name an existing action and take over that action's context, with no chord
// used twice within a context.
TEST_F(KeyMapTest, FactoryBindsEachChordOncePerContext) {
  ASSERT_EQ(map.bindings.Count(), 158);
  std::set<std::pair<int32_t, int32_t>> seen;
  for (int32_t i = 0; i < map.bindings.Count(); ++i) {
    const KeyBinding& b = map.bindings[i];
    const KeyAction* a = map.FindAction(b.action);
    ASSERT_NE(a, nullptr) << b.action;
    // Both sides are char pointers, so this compares addresses and not text.
    EXPECT_EQ(b.action, a->name);  // the action table's own text
    EXPECT_EQ(b.context, a->context) << b.action;
    EXPECT_EQ(b.key & KEY_ALT, 0) << b.action;
    // The insertion reports false when the pair of chord and context is already in the set.
    EXPECT_TRUE(seen.insert({b.key, b.context}).second) << "chord " << std::hex << b.key << " twice in " << b.context;
  }
  // The same key S is bound in both contexts, and the context passed in decides which action is
  // found.
  EXPECT_STREQ(map.FindBinding(0x53, KCTX_MAIN), "Back 1");
  EXPECT_STREQ(map.FindBinding(0x53, KCTX_PERSPECTIVE), "Freeze Back 1");
}

// Looks up the shortcut text for a command within a context. When several chords lead to it, the
// lowest chord value wins: for Back 1 the left arrow 0x25 beats S at 0x53, and BACKSPACE 0x08
// beats DEL 0x2E for delete.
TEST_F(KeyMapTest, CommandKeyText) {
  struct Case {
    int32_t command, context;
    const char* text;
  } cases[] = {
      {CMD_BACK1, KCTX_MAIN, "LeftArrow"},        // S, comma and left arrow: the smallest value
      {IDM_FILE_SAVE_AS, KCTX_MAIN, "Ctl+Shift+S"},
      {IDM_FILE_SAVE, KCTX_MAIN, "Ctl+S"},
      {IDM_EDIT_DELETE, KCTX_MAIN, "BACKSPACE"},       // DEL and BACKSPACE
      {IDM_VIEW_REWIND, KCTX_MAIN, "Shift+A"},
      {IDM_VIEW_FILLWIN, KCTX_MAIN, "HOME"},
      {CMD_MINIMIZE, KCTX_MAIN, "Ctl+H"},
      {IDM_VIEW_SOLID, KCTX_MAIN, "\\|"},
      {IDM_VIEW_OUTLSOLID, KCTX_MAIN, "Shift+\\|"},
      {IDM_CAM_RESET_ZOOM, KCTX_CAMERA, "0"},             // four chords of "Cam/Reset Zoom"
      {CMD_ZOOM_IN, KCTX_CAMERA, "Ctl++"},
      {CMD_PAN_VIEW_DOWN, KCTX_CAMERA, "Ctl+DownArrow"},
      {CMD_FORWARD1, KCTX_PERSPECTIVE, "D"},
      {IDM_GRED_DELETE_SELECTED_KEYS_ONLY, KCTX_GRAPH, "DEL"},
      {IDC_GEOH_BACKWARDS, 14, "Shift+R"},
      {IDC_ROTO_DELETE, 8, "DEL"},
  };
  for (const Case& k : cases) {
    Str t;
    EXPECT_TRUE(CommandKeyText(k.command, k.context, t)) << k.command;
    EXPECT_STREQ(t.Text(), k.text) << k.command;
  }
  // Holds text beforehand to show that a failed lookup leaves the output string alone.
  Str untouched;
  untouched.Assign("keep");
  EXPECT_FALSE(CommandKeyText(IDM_HELP_ABOUT, KCTX_MAIN, untouched));    // About: unbound
  EXPECT_FALSE(CommandKeyText(CMD_BACK1, KCTX_CAMERA, untouched));   // no such action
  EXPECT_STREQ(untouched.Text(), "keep");
  // 0x200 for Ctl plus 0x100 for Shift plus 0x53 for S makes 0x353.
  EXPECT_EQ(CommandKey(IDM_FILE_SAVE_AS, KCTX_MAIN), 0x353);
  // Two graph-editor actions share 40272; the first by name, "...Keys(all)", is unbound.
  EXPECT_FALSE(CommandKeyText(IDM_GRED_DELETE_SELECTED_KEYS_ALL, KCTX_GRAPH, untouched));
}

// Looks names up in both directions, including codes with several names and names that do not
// exist.
TEST_F(KeyMapTest, NamesAndContexts) {
  EXPECT_STREQ(map.KeyName(-1), "NONE");
  EXPECT_STREQ(map.KeyName(0x41), "A");
  EXPECT_STREQ(map.KeyName(0x0C), "CLEAR");
  EXPECT_STREQ(map.KeyName(0xFE), "Clear");
  EXPECT_STREQ(map.KeyName(0x15), "Hanguel(old)");  // first in byte order
  EXPECT_STREQ(map.KeyName(0xFF), "Unknown");
  // Key names are matched without regard to case; a name that is not found gives 0.
  EXPECT_EQ(map.KeyCode("numericpad5"), 0x65);
  EXPECT_EQ(map.KeyCode("clear"), 0x0C);  // first in sorted order: "CLEAR" < "Clear"
  EXPECT_EQ(map.KeyCode("NoSuchKey"), 0);
  EXPECT_EQ(map.ActionContext("cam/hand animated"), KCTX_CAMERA);
  // An unknown action name counts as belonging to the main context, which is why Bind clears a
  // main chord when it is given an obsolete name.
  EXPECT_EQ(map.ActionContext("nothing"), KCTX_MAIN);
  // One command id can appear under a different action name in each context, so the id alone does
  // not identify an action. A context without the command gives null.
  EXPECT_STREQ(map.ActionName(CMD_ENABLE, KCTX_CAMERA), "Enable Tracker");
  EXPECT_STREQ(map.ActionName(CMD_ENABLE, 0), "Track/Enable");
  EXPECT_EQ(map.ActionName(CMD_ENABLE, KCTX_MAIN), nullptr);
  EXPECT_STREQ(map.ContextName(13), "Planar Options Panel");
  // Checked before the next call, so that the single box counted afterwards must come from it.
  EXPECT_TRUE(ui.boxes.empty());
  // No context has the number 1. The lookup reports this and still returns a usable name.
  EXPECT_STREQ(map.ContextName(1), "Main");
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Context # not found");
}

// Bind takes no context: it comes from the action named. The count shows whether a call added,
// replaced or removed a binding.
TEST_F(KeyMapTest, Bind) {
  map.Bind(0x51, "About");  // Q
  EXPECT_STREQ(map.FindBinding(0x51, KCTX_MAIN), "About");
  map.Bind(0x51, "exit");   // same chord and context: one binding, the later action
  EXPECT_STREQ(map.FindBinding(0x51, KCTX_MAIN), "Exit");
  // 158 factory bindings plus one. The second call replaced the first, because both actions belong
  // to the main context.
  EXPECT_EQ(map.bindings.Count(), 159);
  map.Bind(0x51, "NONE");   // clears the chord
  EXPECT_EQ(map.FindBinding(0x51, KCTX_MAIN), nullptr);
  EXPECT_EQ(map.bindings.Count(), 158);
  map.Bind(0x59, "Edit Prefs");  // old name, no message
  EXPECT_STREQ(map.FindBinding(0x59, KCTX_MAIN), "Edit Preferences");
  EXPECT_TRUE(ui.boxes.empty());
  map.Bind(0x53, "Obsolete Thing");  // not found: message, main-context S cleared
  EXPECT_EQ(map.FindBinding(0x53, KCTX_MAIN), nullptr);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text,
            "Keyboard action 'Obsolete Thing' not found, likely obsolete. Edit/Edit Keyboard Map then click Save to clear.");
  map.Bind(0x54, "Time Bar Panel");  // renamed to an action that does not exist
  // The old name is translated first and the result is then looked up, so a rename that leads
  // nowhere is reported like an unknown name.
  EXPECT_EQ(ui.boxes.size(), 2u);
  EXPECT_STREQ(map.FindBinding(0x53, KCTX_PERSPECTIVE), "Freeze Back 1");  // other contexts untouched
}

// A missing ini file is created from the factory bindings, one line for each of the 158.
TEST_F(KeyMapTest, FirstStartWritesFactoryFile) {
  const std::string path = dir.File("keybd14.ini");
  KeyLoadResult r = map.Load(path.c_str());
  EXPECT_TRUE(r.wroteFile);
  const std::string text = ReadBytes(path);
  int lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, 158);
  // The leading field holds the modifiers in hexadecimal, right-aligned to four columns: 3 is Ctl
  // 2 plus Shift 1.
  EXPECT_NE(text.find("   3 S Save As\n"), std::string::npos);
  EXPECT_NE(text.find("   0 LeftArrow Back 1\n"), std::string::npos);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"keybd14.ini"});  // no temporary left
}

// Saves edited bindings and loads them into a second map. Loading starts from the factory bindings
// and lays the file over them, so an added or changed chord survives but a removal does not.
TEST_F(KeyMapTest, IniRoundTrip) {
  const std::string path = dir.File("keybd14.ini");
  map.Bind(0x751, "About");          // Ctl+Alt+Shift+Q
  map.Bind(0x53, "NONE");            // S cleared in the main context
  map.Bind(0x45, "3D/Move");         // E in the 3-D view
  map.Bind(0xFF, "Open");            // a key without a name
  // The test stops if saving fails, since loading a missing file would write the factory one and
  // the later checks would mean nothing.
  ASSERT_TRUE(map.Save(path.c_str()));
  std::vector<std::pair<int32_t, std::string>> before;
  for (int32_t i = 0; i < map.bindings.Count(); ++i)
    before.push_back({map.bindings[i].key, std::string(map.bindings[i].action) + "@" +
                                            std::to_string(map.bindings[i].context)});

  // A separate object, so what it holds comes from the file and the factory tables, not from the
  // edits above.
  KeyMap again;
  KeyLoadResult r = again.Load(path.c_str());
  EXPECT_TRUE(r.fileRead);
  EXPECT_EQ(r.badLine, 0);
  EXPECT_STREQ(again.FindBinding(0x751, KCTX_MAIN), "About");
  // A cleared factory chord is not written, so it comes back from the factory map.
  EXPECT_STREQ(again.FindBinding(0x53, KCTX_MAIN), "Back 1");
  EXPECT_STREQ(again.FindBinding(0x45, KCTX_VIEWPORT), "3D/Move");
  EXPECT_STREQ(again.FindBinding(0x00, KCTX_MAIN), "Open");  // "Unknown" reads as code 0
  // The edited map has 159: About and Open added, S removed, and E in the 3-D view replaced. The
  // loaded one has 160 because S is back.
  EXPECT_EQ(again.bindings.Count(), map.bindings.Count() + 1);
  EXPECT_TRUE(ui.boxes.empty());
}

// Covers tolerated variations in one file: both kinds of line end, a blank line, lower-case names
// and old action names.
TEST_F(KeyMapTest, IniLinesAndRenames) {
  const std::string path = dir.File("keybd14.ini");
  WriteAll(path,
           "   0 A Image Preparation\r\n"
           "\n"
           "   2 y redo\r\n"
           "   0 F11 Perspect. Show Grid\n"
           "   1 Numericpad5   Tracker Panel  \n");
  KeyLoadResult r = map.Load(path.c_str());
  // An unknown action does not make the file malformed. The other lines still take effect, and the
  // bad name is reported in a box.
  EXPECT_TRUE(r.fileRead);
  EXPECT_FALSE(r.wroteFile);
  EXPECT_STREQ(map.FindBinding(0x41, KCTX_MAIN), "Image Preprocessor");
  // Modifier field 2 becomes 0x200 and y is key 0x59, giving 0x259.
  EXPECT_STREQ(map.FindBinding(0x259, KCTX_MAIN), "Redo");
  // The context belongs to the new name found by the rename, so F11 is bound in the perspective
  // window.
  EXPECT_STREQ(map.FindBinding(0x7A, KCTX_PERSPECTIVE), "Persp/Show Grid");
  // Trailing blanks belong to the action name, which then names nothing.
  EXPECT_EQ(map.FindBinding(0x165, KCTX_MAIN), nullptr);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_NE(ui.boxes[0].text.find("'Tracker Panel  '"), std::string::npos);
}

TEST_F(KeyMapTest, MalformedFileKeepsFactoryMap) {
  const std::string path = dir.File("keybd14.ini");
  struct Case {
    const char* text;
    int32_t line;
  } cases[] = {
      {"   0 Q About\n   0 Q\n", 2},                // no action name
      {"   0 Q About\nxyz Q About\n", 2},           // modifiers not hexadecimal
      {"\n\n   0Q About\n", 3},                     // fields run together
      {"   0 Q About\n 123456 Q About\n", 2},      // modifiers too large
      {"   0 Q About\n   0\n", 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    WriteAll(path, k.text);
    // The recorder lasts for the whole test, so it is emptied to count this row's message alone.
    ui.boxes.clear();
    KeyLoadResult r = map.Load(path.c_str());
    EXPECT_FALSE(r.fileRead);
    EXPECT_EQ(r.badLine, k.line);
    EXPECT_EQ(map.FindBinding(0x51, KCTX_MAIN), nullptr);  // nothing of the file applied
    EXPECT_EQ(map.bindings.Count(), 158);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_NE(ui.boxes[0].text.find("line " + std::to_string(k.line)), std::string::npos);
    EXPECT_EQ(ReadBytes(path), k.text);  // the user's file is left as it is
  }
  // A file that cannot be read is reported and not overwritten.
  const std::string folder = dir.File("folder.ini");
  // A folder stands in for an unreadable file: the path exists, so this must not be taken for a
  // first start.
  std::filesystem::create_directory(folder);
  ui.boxes.clear();
  KeyLoadResult r = map.Load(folder.c_str());
  EXPECT_FALSE(r.fileRead);
  EXPECT_FALSE(r.wroteFile);
  EXPECT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(map.bindings.Count(), 158);
}

// Saving neither creates a missing parent folder nor replaces a folder with a file; both cases
// return false.
TEST_F(KeyMapTest, SaveFailureLeavesOldFile) {
  const std::string path = dir.File("sub/keybd14.ini");  // folder missing
  EXPECT_FALSE(map.Save(path.c_str()));
  EXPECT_FALSE(map.Save(dir.Path().c_str()));  // a folder cannot be replaced
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path()));
}

// ParseKeyFile returns 0 when all lines are well formed and otherwise the number of the first bad
// line. It needs no key map and leaves names unchecked.
TEST(KeyFileParseTest, Records) {
  std::vector<KeyFileRecord> recs;
  EXPECT_EQ(ParseKeyFile("   3 S Save As\n  10 F1 A b  c\r\n\n", recs), 0);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].modifiers, 3);
  EXPECT_EQ(recs[0].key, "S");
  EXPECT_EQ(recs[0].action, "Save As");
  // The field "10" is read as hexadecimal, so it means 16 and not ten.
  EXPECT_EQ(recs[1].modifiers, 0x10);
  // The double blank inside the action stays, while the carriage return at the line's end is
  // dropped.
  EXPECT_EQ(recs[1].action, "A b  c");
  const std::string longKey = "   0 " + std::string(128, 'K') + " Save\n";
  EXPECT_EQ(ParseKeyFile(longKey.c_str(), recs), 1);
  // The vector still held two records from the first call. A failed parse empties it, so stale
  // records cannot be taken for new ones.
  EXPECT_TRUE(recs.empty());
  const std::string longAction = "   0 S " + std::string(1024, 'a') + "\n";
  EXPECT_EQ(ParseKeyFile(longAction.c_str(), recs), 1);
  EXPECT_EQ(ParseKeyFile("", recs), 0);
}

// Feeds key presses to Resolve and checks the route it chooses. Cases that leave the key to the
// system come first: Enter, a captured mouse, a disabled main window, and controls that need the
// key themselves. Next come bindings for the window's context, the camera view or the current
// panel, with main bindings as the fallback. An unbound key either beeps or is swallowed.
TEST_F(KeyMapTest, Resolve) {
  KeyPress base;
  // This class name has no context of its own and therefore maps to main.
  base.windowClass = "Zentrovue";
  struct Case {
    const char* name;
    KeyPress press;
    KeyRoute route;
    // Zero means that only the route is checked for the row.
    int32_t command;
  };
  // Copies the base press and lets the lambda change the fields that matter, so each row states
  // just its difference from an idle main window.
  auto with = [&](auto f) {
    KeyPress p = base;
    f(p);
    return p;
  };
  // The key E shows the search at work: it has no main binding, so it beeps by default. With a
  // camera view of the active object it reaches the camera binding, and in the viewport it finds
  // that window's own. F2 has no binding in the perspective window and falls through to main.
  const Case cases[] = {
      {"enter never bound", with([](KeyPress& p) { p.code = 0x0D; }), KeyRoute::Pass, 0},
      {"capture", with([](KeyPress& p) { p.code = 0x53; p.mouseCaptured = true; }), KeyRoute::Pass, 0},
      {"modal dialog", with([](KeyPress& p) { p.code = 0x53; p.mainDisabled = true; }), KeyRoute::Pass, 0},
      {"edit control", with([](KeyPress& p) { p.code = 0x53; p.windowClass = "EDIT"; }), KeyRoute::Pass, 0},
      {"lister", with([](KeyPress& p) { p.code = 0x53; p.windowClass = "lister"; }), KeyRoute::Pass, 0},
      {"redit exact", with([](KeyPress& p) { p.code = 0x53; p.windowClass = "REdit"; }), KeyRoute::Pass, 0},
      {"redit case", with([](KeyPress& p) { p.code = 0x53; p.windowClass = "redit"; }), KeyRoute::ControlCommand, CMD_BACK1},
      {"axis arrows", with([](KeyPress& p) { p.code = 0x26; p.windowClass = "AxisCtl"; }), KeyRoute::Pass, 0},
      {"axis home", with([](KeyPress& p) { p.code = 0x24; p.windowClass = "AxisCtl"; }), KeyRoute::Window, IDM_AXC_HOME},
      {"splash space", with([](KeyPress& p) { p.code = 0x20; p.windowClass = "SplashPopup"; }), KeyRoute::Pass, 0},
      {"main S", with([](KeyPress& p) { p.code = 0x53; }), KeyRoute::ControlCommand, CMD_BACK1},
      {"ctrl shift S", with([](KeyPress& p) { p.code = 0x53; p.ctrl = p.shift = true; }), KeyRoute::ControlCommand, IDM_FILE_SAVE_AS},
      {"E with camera view", with([](KeyPress& p) { p.code = 0x45; p.camViewOfActive = true; }), KeyRoute::CamView, CMD_ENABLE},
      {"E without camera view", with([](KeyPress& p) { p.code = 0x45; }), KeyRoute::Beep, 0},
      {"E in CamVu", with([](KeyPress& p) { p.code = 0x45; p.windowClass = "CamVu"; }), KeyRoute::Window, CMD_ENABLE},
      {"E in TrackerView, no view", with([](KeyPress& p) { p.code = 0x45; p.windowClass = "TrackerView"; }), KeyRoute::ControlCommand, CMD_ENABLE},
      {"ctl+plus in camera", with([](KeyPress& p) { p.code = 0xBB; p.ctrl = true; p.windowClass = "CamVu"; }), KeyRoute::ControlCommand, CMD_ZOOM_IN},
      {"E in viewport", with([](KeyPress& p) { p.code = 0x45; p.windowClass = "Viewport"; }), KeyRoute::Window, IDM_VPT_ROTATE},
      {"8 in viewport", with([](KeyPress& p) { p.code = 0x38; p.windowClass = "Viewport"; }), KeyRoute::Window, IDM_VPT_ZOOM_FILL},
      {"S in perspective", with([](KeyPress& p) { p.code = 0x53; p.windowClass = "Perspect"; }), KeyRoute::Window, CMD_BACK1},
      {"F2 in perspective falls to main", with([](KeyPress& p) { p.code = 0x71; p.windowClass = "Perspect"; }), KeyRoute::ControlCommand, CMD_LAYOUT_CAMERA_VIEW},
      {"panel current", with([](KeyPress& p) { p.code = 0x2E; p.currentPanel = 8; }), KeyRoute::PanelButton, IDC_ROTO_DELETE},
      {"panel not current", with([](KeyPress& p) { p.code = 0x2E; p.currentPanel = 0; }), KeyRoute::ControlCommand, IDM_EDIT_DELETE},
      {"geoh K", with([](KeyPress& p) { p.code = 0x4B; p.currentPanel = 14; }), KeyRoute::PanelButton, IDC_GEOH_KEY},
      {"unbound Q beeps", with([](KeyPress& p) { p.code = 0x51; }), KeyRoute::Beep, 0},
      {"unbound 9 beeps", with([](KeyPress& p) { p.code = 0x39; }), KeyRoute::Beep, 0},
      {"unbound C silent", with([](KeyPress& p) { p.code = 0x43; }), KeyRoute::Swallow, 0},
      {"unbound Z silent", with([](KeyPress& p) { p.code = 0x5A; }), KeyRoute::Swallow, 0},
      {"unbound F5 silent", with([](KeyPress& p) { p.code = 0x74; }), KeyRoute::Swallow, 0},
      {"unbound shift Q beeps", with([](KeyPress& p) { p.code = 0x51; p.shift = true; }), KeyRoute::Beep, 0},
  };
  for (const Case& k : cases) {
    KeyDispatch d = map.Resolve(k.press);
    // Cast to int so that a failure prints both routes as numbers.
    EXPECT_EQ(static_cast<int>(d.route), static_cast<int>(k.route)) << k.name;
    if (k.command) {
      EXPECT_EQ(d.command, k.command) << k.name;
    }
  }
}

// Q has no factory binding in any context tried here, so with another panel current nothing is
// left to find and the key beeps.
TEST_F(KeyMapTest, PanelBindingOfAnotherPanelBeeps) {
  map.Bind(0x51, "Track/Enable");  // Q in the tracker panel
  KeyPress p;
  p.code = 0x51;
  p.currentPanel = 0;
  EXPECT_EQ(static_cast<int>(map.Resolve(p).route), static_cast<int>(KeyRoute::PanelButton));
  p.currentPanel = 3;  // another panel is current: the tracker panel's binding is not tried
  EXPECT_EQ(static_cast<int>(map.Resolve(p).route), static_cast<int>(KeyRoute::Beep));
}

// Actions are also made from script menus, as the entry's name plus "Exporter" or "Script". Their
// command is a base number plus the position in the menu, so Blender, second in its list, gets
// 52001.
TEST_F(KeyMapTest, ScriptActions) {
  ScriptMenuNames menus;
  menus.exporters = {"After Effects", "Blender"};
  menus.scripts = {"Tidy"};
  map.Load(nullptr, &menus);
  ASSERT_NE(map.FindAction("Blender Exporter"), nullptr);
  EXPECT_EQ(map.FindAction("blender exporter")->command, 52001);
  EXPECT_EQ(map.FindAction("Tidy Script")->command, 54000);
  map.Bind(0x51, "Blender Exporter");
  // Kept across the refresh, and its text is read again afterwards, so the name of an action that
  // stays must remain valid.
  const char* bound = map.FindBinding(0x51, KCTX_MAIN);

  // The menu changes: one entry goes, one arrives, one moves.
  EXPECT_EQ(map.RefreshScriptActions({"Blender", "Cinema"}, "Exporter", 52000, 53000), 2);
  EXPECT_EQ(map.FindAction("After Effects Exporter"), nullptr);
  // After Effects is gone, so Blender moves up to position 0. Its binding follows because bindings
  // refer to the action by name and not by command number.
  EXPECT_EQ(map.FindAction("Blender Exporter")->command, 52000);
  EXPECT_EQ(map.FindAction("Cinema Exporter")->command, 52001);
  // A refresh is limited to its own range, here from 52000 towards 53000, and the script at 54000
  // keeps its number.
  EXPECT_EQ(map.FindAction("Tidy Script")->command, 54000);
  EXPECT_STREQ(map.FindBinding(0x51, KCTX_MAIN), bound);
  // The arriving entry has to be put in its sorted place, not appended.
  for (int32_t i = 1; i < map.actions.Count(); ++i)
    EXPECT_LE(strcasecmp(map.actions[i - 1].name, map.actions[i].name), 0);

  // Equal names after sorting are reported, and loading goes on.
  menus.exporters = {"Dup", "dup"};
  ui.boxes.clear();
  map.Load(nullptr, &menus);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text.rfind("dup action names", 0), 0u) << ui.boxes[0].text;
}

// Window class names are matched with case: "CamVu" is the camera context, while "camvu" falls
// back to main like any unknown class.
TEST(KeyContextTest, ClassesAndLastCommand) {
  const std::pair<const char*, int32_t> cases[] = {
      {"CamVu", -2}, {"TrackerView", -2}, {"Viewport", -3}, {"Perspect", -4}, {"Gredit", -5}, {"EagleI", -6},
      {"PhaseView", -7}, {"SolverOut", -8}, {"AxisCtl", -9}, {"Kurves", -10}, {"camvu", -1}, {"?", -1},
      {"Zentrovue", -1}};
  for (auto& [cls, ctx] : cases) EXPECT_EQ(KeyContextOfClass(cls), ctx) << cls;
  // The set bit above the low 16 must be stripped before the id is stored, as Windows puts a
  // notification code in that half of a command message.
  RecordLastCommand(0x10000 | IDM_FILE_SAVE, -2);
  EXPECT_EQ(LastCommandId, IDM_FILE_SAVE);
  EXPECT_EQ(LastCommandContext, -2);
  RecordLastCommand(IDM_EDIT_KEYMGR, -1);  // opening the editor is not recorded
  // Both remembered values stay from the earlier call, so the editor can still refer to the
  // command used before it was opened.
  EXPECT_EQ(LastCommandId, IDM_FILE_SAVE);
  EXPECT_EQ(LastCommandContext, -2);
}

}  // namespace
