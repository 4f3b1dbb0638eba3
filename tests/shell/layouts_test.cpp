/*
 * Exercises the view layouts of a scene document: reading and writing their text form, keeping
 * them in the scene, placing live panes, and changing them through pane kinds, the strip list and
 * the view manager. Tests fill the global LayoutTable, select an entry through
 * UiState(doc).currentLayout, and call CreateLayoutViews to turn that entry into live panes in
 * ViewArea(doc). The live panes are a working copy, so a drag reaches the table only when a later
 * call stores them. LayoutTable and ProgramFolder are process-wide, which is why LayoutTest saves
 * them before each test and puts them back afterwards.
 */
#include "shell/layouts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/testkit.h"
#include "scenedb/schema.h"
#include "shell/rooms.h"
#include "shell/testkit.h"
#include "support/readfile.h"
#include "support/testpaths.h"
#include "viewmodel/base/layouts.h"
#include "viewmodel/base/uistate.h"
#include "commands/menucmd.h"

namespace {

// A header line gives the pane count and the layout name; each pane line gives a kind key and then
// left, top, right and bottom as fractions of the view area. The four-space indent and the short
// numbers matter, because one test expects the writer to reproduce this text byte for byte.
const char kQuad[] =
    "4 Quad\n"
    "    cam 0 0 0.5 0.5\n"
    "    perspect 0.5 0 1 0.5\n"
    "    top 0 0.5 0.5 1\n"
    "    front 0.5 0.5 1 1\n";

std::string ShippedPath() { return SourceDir() + "/gui/app/data/layout14.ini"; }

// Keeps table order, so comparing the result with a whole list checks the count, the order and the
// spelling at once.
std::vector<std::string> Names() {
  std::vector<std::string> n;
  for (const ViewLayout& l : LayoutTable) n.push_back(l.name);
  return n;
}

// Gives each test an empty LayoutTable, a fresh scene and a program folder of its own inside the
// temporary directory, so neither the shipped layout file nor an earlier test can influence the
// result.
class LayoutTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    savedProg_ = ProgramFolder;
    // The trailing slash is needed because ProgFile appends the file name directly.
    prog_ = tmp.Path() + "/prog/";
    std::filesystem::create_directory(prog_);
    // ProgramFolder borrows the buffer of prog_, so prog_ must not change or go away until
    // TearDown has restored the old pointer.
    ProgramFolder = prog_.c_str();
    savedTable_ = LayoutTable;
    LayoutTable.clear();
    MakeScene(doc);
  }
  void TearDown() override {
    // View area and room state are looked up by document, so they are dropped while doc still
    // exists; doc is a member and outlives TearDown.
    ForgetViewArea(doc);
    ForgetRooms(doc);
    LayoutTable = savedTable_;
    ProgramFolder = savedProg_;
    DocTest::TearDown();
  }
  // Replaces the whole table and selects its first layout. No panes are created here: a test that
  // needs live panes calls CreateLayoutViews next.
  void UseText(const char* text) {
    LayoutTable.clear();
    ReadLayoutText(text, LayoutTable, nullptr);
    UiState(doc).currentLayout = 0;
  }
  std::string UserFile() const { return std::string(UserFolder) + "layout14.ini"; }
  std::string ProgFile() const { return prog_ + "layout14.ini"; }

  SceneDoc doc;
  // Records what the view code asks of the windows. Alive() gives the panes not yet destroyed,
  // while panes also keeps the destroyed ones.
  RecordingViewHooks view;

 private:
  const char* savedProg_ = nullptr;
  std::string prog_;
  std::vector<ViewLayout> savedTable_;
};

TEST_F(LayoutTest, PlacePanesLeavesGapsAndButtonBand) {
  // Window rectangles: the raw rectangle (fractions times the size, rounded)
  // less g at inner edges and 2g above panes at the top.
  struct Case {
    int32_t high_dpi;
    PxRect want[4];
  };
  // With a 1000 by 800 area the first pane's raw rectangle is 0, 0, 500, 400. At normal dpi g is
  // 3, so its right edge becomes 497, its bottom 397 and its top 6; at high dpi g is 6, giving
  // 494, 394 and 12. Edges on the left, right and bottom border of the area are not moved.
  const Case cases[] = {
      {0, {{0, 6, 497, 397}, {503, 6, 1000, 397}, {0, 403, 497, 800}, {503, 403, 1000, 800}}},
      {1, {{0, 12, 494, 394}, {506, 12, 1000, 394}, {0, 406, 494, 800}, {506, 406, 1000, 800}}},
  };
  UseText(kQuad);
  for (const Case& c : cases) {
    UiState(doc).high_dpi = c.high_dpi;
    CreateLayoutViews(doc);
    const auto alive = view.Alive();
    ASSERT_EQ(alive.size(), 4u);
    const auto& live = ViewArea(doc).live;
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(live[i].win, c.want[i]) << "dpi " << c.high_dpi << " pane " << i;
      EXPECT_EQ(alive[i].rect, c.want[i]) << "created at the window rectangle";
    }
    // The raw rectangle is the same for both dpi values; only the window rectangle depends on g.
    EXPECT_EQ(live[0].raw, (PxRect{0, 0, 500, 400}));
    // A new size moves every window.
    view.moved.clear();
    PlacePanes(doc, 2000, 1000);
    EXPECT_EQ(view.moved.size(), 4u);
    // Pane 3 covers 0.5 to 1 both ways, so 2000 by 1000 gives 1000, 500, 2000, 1000.
    EXPECT_EQ(live[3].raw, (PxRect{1000, 500, 2000, 1000}));
  }
}

TEST_F(LayoutTest, ShippedFileHoldsTheNeededLayoutsAndWritesBackAsItWas) {
  const std::string bytes = ReadBytes(ShippedPath());
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes, FactoryLayoutText()) << "the compiled-in copy follows the shipped file";
  std::vector<ViewLayout> read;
  std::vector<std::string> log;
  const int32_t n = ReadLayoutText(bytes, read, &log);
  EXPECT_TRUE(log.empty());
  ASSERT_GT(n, 0);
  // Reading and writing must be exact inverses for the shipped text, including number format and
  // line ends.
  EXPECT_EQ(WriteLayoutText(read), bytes);
  LayoutTable = read;
  EXPECT_EQ(LayoutTable[0].name, "Quad");
  EXPECT_GE(FindLayout("Phase Editor"), 0);
  int32_t nr = 0;
  const RoomDef* rooms = FactoryRooms(nr);
  // Rooms refer to layouts by name, so renaming a shipped layout without changing the factory
  // rooms breaks this check.
  for (int32_t i = 0; i < nr; ++i) EXPECT_GE(FindLayout(rooms[i].layout.c_str()), 0) << rooms[i].layout;
  // The maximise button finds a one-pane layout of each kind's name.
  for (int32_t k = 0; k < VKIND_COUNT; ++k) {
    // The splash layout is added at run time by AddSplashLayout, so the file need not hold one.
    if (k == VKIND_SPLASH) continue;
    const int32_t at = FindLayout(KindInfo(k).display);
    // Must be an ASSERT: FindLayout returns -1 for an unknown name, and the lines below use the
    // result as an index.
    ASSERT_GE(at, 0) << KindInfo(k).display;
    ASSERT_EQ(LayoutTable[at].panes.size(), 1u) << KindInfo(k).display;
    EXPECT_EQ(LayoutTable[at].panes[0].kind, k) << KindInfo(k).display;
  }
}

// Most bad layouts stand before a good one, to show that the reader drops the whole bad layout,
// logs it once and resumes at the next header. In the "not a number" case the second pane line is
// valid, yet it goes with its layout and adds no second log entry. Text that cannot be a header
// ends reading without a log entry, so "junk" leaves one Good, not two.
TEST_F(LayoutTest, HostileFileTextSkipsBadLayoutsAndReadsOn) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> names;  // layouts read
    size_t logged;
  };
  const std::string ok = "1 Good\n    top 0 0 1 1\n";
  const Case cases[] = {
      {"plain", ok, {"Good"}, 0},
      {"CR LF and blank lines", "\r\n1 Good\r\n\r\n    top 0 0 1 1\r\n", {"Good"}, 0},
      {"negative count", "-3 Bad\n    cam 0 0 1 1\n" + ok, {"Good"}, 1},
      {"absurd count", "99999999999 Bad\n    cam 0 0 1 1\n" + ok, {"Good"}, 1},
      {"not a number", "2 Bad\n    cam 0 0 1 x\n    cam 0 0 1 1\n" + ok, {"Good"}, 1},
      {"nan", "1 Bad\n    cam nan 0 1 1\n" + ok, {"Good"}, 1},
      {"infinity", "1 Bad\n    cam 0 0 inf 1\n" + ok, {"Good"}, 1},
      {"short line", "1 Bad\n    cam 0 0 1\n" + ok, {"Good"}, 1},
      {"extra field", "1 Bad\n    cam 0 0 1 1 1\n" + ok, {"Good"}, 1},
      {"panes missing at the end", ok + "3 Bad\n    cam 0 0 1 1\n", {"Good"}, 1},
      {"zero panes", "0 Empty\n" + ok, {"Empty", "Good"}, 0},
      {"a name ends at a carriage return", "0 Cut\rOff\n" + ok, {"Cut", "Good"}, 0},
      {"header without a name ends reading", "1\n    cam 0 0 1 1\n" + ok, {}, 0},
      {"text where a header belongs ends reading", ok + "junk\n" + ok, {"Good"}, 0},
      {"empty", "", {}, 0},
  };
  for (const Case& c : cases) {
    std::vector<ViewLayout> out;
    std::vector<std::string> log;
    ReadLayoutText(c.text, out, &log);
    std::vector<std::string> names;
    for (const ViewLayout& l : out) names.push_back(l.name);
    EXPECT_EQ(names, c.names) << c.what;
    EXPECT_EQ(log.size(), c.logged) << c.what;
  }
}

TEST_F(LayoutTest, FileValuesAreClampedKeysMatchedAndNamesCut) {
  const std::string longName(80, 'n');
  // The first pane holds the out-of-range values: -0.5 is raised to 0 and 1.5 lowered to 1, while
  // 0.25 passes unchanged.
  const std::string text = "2 " + longName + "\n    PERSPECT -0.5 0.25 1.5 1\n    nosuchkey 0 0 1 1\n";
  std::vector<ViewLayout> out;
  ASSERT_EQ(ReadLayoutText(text, out, nullptr), 1);
  // Names hold at most 63 bytes, so the 80 letters lose their last 17.
  EXPECT_EQ(out[0].name, std::string(63, 'n'));
  const LayoutPane& p = out[0].panes[0];
  EXPECT_EQ(p.kind, VKIND_PERSPECT) << "file keys ignore case";
  EXPECT_EQ(p.ulfx, 0.0);
  EXPECT_EQ(p.ulfy, 0.25);
  EXPECT_EQ(p.lrfx, 1.0);
  // The file stores one rectangle per pane. The reset rectangle is filled from it after clamping,
  // so both start equal.
  EXPECT_EQ(p.ulfrx, p.ulfx);
  EXPECT_EQ(p.lrfrx, p.lrfx);
  EXPECT_EQ(out[0].panes[1].kind, VKIND_CAM) << "an unknown key is a camera pane";
  // Names keep trailing blanks.
  out.clear();
  ReadLayoutText("1 Trail  \n    cam 0 0 1 1\n", out, nullptr);
  EXPECT_EQ(out.at(0).name, "Trail  ");
}

TEST_F(LayoutTest, LoadLayoutFilePrefersTheUserFileAndNeverLeavesTheTableEmpty) {
  WriteBytes(UserFile(), "1 Mine\n    cam 0 0 1 1\n");
  WriteBytes(ProgFile(), kQuad);
  // The user file wins when the flag is false. With true, below, the program folder's file is read
  // although the user file still exists.
  EXPECT_EQ(LoadLayoutFile(doc, false), 1);
  EXPECT_EQ(Names(), std::vector<std::string>{"Mine"});
  EXPECT_EQ(LoadLayoutFile(doc, true), 1);
  EXPECT_EQ(Names(), std::vector<std::string>{"Quad"});
  // The current index is clamped to the table.
  UiState(doc).currentLayout = 7;
  LoadLayoutFile(doc, true);
  // The table holds one layout, so index 7 falls back to 0.
  EXPECT_EQ(UiState(doc).currentLayout, 0);
  // No file: the table stays as it was.
  std::filesystem::remove(UserFile());
  std::filesystem::remove(ProgFile());
  // The return value counts layouts read from a file, so it is 0 here even though the table still
  // has an entry.
  EXPECT_EQ(LoadLayoutFile(doc, false), 0);
  EXPECT_EQ(Names(), std::vector<std::string>{"Quad"});
  // No file and no table: the compiled-in layouts stand in.
  LayoutTable.clear();
  EXPECT_EQ(LoadLayoutFile(doc, false), 0);
  // The expected size is counted from the compiled-in text itself, so adding a factory layout does
  // not break the test.
  EXPECT_EQ(LayoutTable.size(), [] {
    std::vector<ViewLayout> f;
    return static_cast<size_t>(ReadLayoutText(FactoryLayoutText(), f, nullptr));
  }());
  // A file with nothing readable: the same.
  WriteBytes(UserFile(), "-1 Broken\n");
  EXPECT_EQ(LoadLayoutFile(doc, false), 0);
  EXPECT_EQ(LayoutTable.at(0).name, "Quad");
}

TEST_F(LayoutTest, SaveLayoutFileWritesTheTable) {
  UseText(kQuad);
  ASSERT_TRUE(SaveLayoutFile(UserFile()));
  EXPECT_EQ(ReadBytes(UserFile()), kQuad);
}

TEST_F(LayoutTest, SceneRoundTripKeepsLayoutsPanesAndTheCurrentOne) {
  UseText("2 Quad\n    cam 0 0 0.5 1\n    top 0.5 0 1 1\n1 Solo\n    gredit 0 0 1 1\n");
  UiState(doc).currentLayout = 1;
  // Layout 1, Solo, is current, so live[0] below is Solo's only pane.
  CreateLayoutViews(doc);
  // A drag in the live panes reaches the scene when it is stored.
  ViewArea(doc).live[0].lrfy = 0.75;
  doc.BeginUndo();
  // Storing first folds the live panes into the table and then writes the table to the scene, so
  // the copy taken as before already contains the dragged 0.75.
  StoreLayoutsInScene(doc, true);
  doc.AcceptUndo("save");
  Str live;
  doc.GetString(live, A_SCENE, SCENE_LIVEVIEW);
  // The scene remembers the current layout by name, not by index; loading finds "Solo" again and
  // turns it into index 1.
  EXPECT_STREQ(live.Text(), "Solo");
  // Panes of all layouts share one list: two from Quad and one from Solo.
  EXPECT_EQ(doc.GetCount(A_SCENE, SCENE_PANEINFO), 3);
  const std::vector<ViewLayout> before = LayoutTable;
  LayoutTable.clear();
  UiState(doc).currentLayout = 0;
  LoadLayoutsFromScene(doc);
  ASSERT_EQ(Names(), (std::vector<std::string>{"Quad", "Solo"}));
  EXPECT_EQ(UiState(doc).currentLayout, 1);
  for (size_t k = 0; k < before.size(); ++k) {
    ASSERT_EQ(LayoutTable[k].panes.size(), before[k].panes.size());
    for (size_t i = 0; i < before[k].panes.size(); ++i) {
      const LayoutPane &a = LayoutTable[k].panes[i], &b = before[k].panes[i];
      EXPECT_EQ(a.kind, b.kind);
      EXPECT_EQ(a.lrfy, b.lrfy);
      EXPECT_EQ(a.lrfry, b.lrfry);
    }
  }
  EXPECT_EQ(LayoutTable[1].panes[0].lrfy, 0.75);
  EXPECT_EQ(LayoutTable[1].panes[0].lrfry, 1.0) << "the reset rectangle stays as loaded";
}

// Builds the scene nodes by hand to reach states that saving would not produce: names differing
// only in case, a key in the wrong case and panes pointing at layouts 7 and -1.
TEST_F(LayoutTest, SceneCaseRulesAndBadPanes) {
  ++doc.suppress;
  doc.MakeNode(A_SCENE, SCENE_LAYINFO);
  doc.MakeNode(A_SCENE, SCENE_PANEINFO);
  const char* names[] = {"Same", "same", "Same"};
  for (int32_t k = 0; k < 3; ++k) {
    doc.MakeNode(A_SCENE, SCENE_LAYINFO, k);
    doc.SetString(names[k], A_SCENE, SCENE_LAYINFO, k, 0);
  }
  struct Pane {
    int32_t lay;
    const char* key;
  };
  const Pane panes[] = {{0, "Cam"}, {0, "cam"}, {7, "cam"}, {-1, "cam"}, {2, "top"}};
  for (int32_t p = 0; p < 5; ++p) {
    doc.MakeNode(A_SCENE, SCENE_PANEINFO, p);
    doc.SetInt(panes[p].lay, A_SCENE, SCENE_PANEINFO, p, 0);
    doc.SetString(panes[p].key, A_SCENE, SCENE_PANEINFO, p, 1);
    // Columns 2 to 9 hold two rectangles of four values. The condition gives 0 for j 0, 1, 4 and 5
    // and 1 for the rest, so both are 0 0 1 1.
    for (int32_t j = 0; j < 8; ++j) doc.SetDouble(j < 2 || (j >= 4 && j < 6) ? 0.0 : 1.0, A_SCENE, SCENE_PANEINFO, p, 2 + j);
  }
  doc.SetString("Same", A_SCENE, SCENE_LIVEVIEW);
  --doc.suppress;
  LoadLayoutsFromScene(doc);
  ASSERT_EQ(LayoutTable.size(), 3u);
  // Of "Same", "same" and "Same", the entries 0 and 2 match exactly and the later one wins.
  // FindLayout, checked below, ignores case and returns the earliest, which is 0.
  EXPECT_EQ(UiState(doc).currentLayout, 2) << "the last layout of exactly the stored name";
  ASSERT_EQ(LayoutTable[0].panes.size(), 2u) << "panes of no layout are skipped";
  // "Cam" matches no scene key, and an unknown scene key becomes a perspective pane. In a layout
  // file an unknown key becomes a camera pane instead.
  EXPECT_EQ(LayoutTable[0].panes[0].kind, VKIND_PERSPECT) << "scene keys compare exactly";
  EXPECT_EQ(LayoutTable[0].panes[1].kind, VKIND_CAM);
  EXPECT_EQ(LayoutTable[2].panes.at(0).kind, VKIND_TOP);
  // Names are found without regard to case, the earlier first.
  EXPECT_EQ(FindLayout("SAME"), 0);
  EXPECT_EQ(FindLayout("same"), 0);
  EXPECT_EQ(FindLayout("other"), -1);
  // A scene without layouts falls back to the file.
  WriteBytes(ProgFile(), kQuad);
  ++doc.suppress;
  doc.MakeNode(A_SCENE, SCENE_LAYINFO);
  --doc.suppress;
  LoadLayoutsFromScene(doc);
  EXPECT_EQ(Names(), std::vector<std::string>{"Quad"});
}

TEST_F(LayoutTest, SetPaneKindMakesAndReusesCustomLayouts) {
  struct Case {
    const char* extra;  // layouts besides Quad
    const char* want;
  };
  // The new number is one above the highest in use, so Custom3 leads to Custom4 and not to the
  // free Custom1. Customary has no number after the prefix and custom9 has the wrong case, so
  // neither counts.
  const Case cases[] = {
      {"", "Custom1"},
      {"1 Custom3\n    cam 0 0 1 1\n", "Custom4"},
      {"1 Customary\n    cam 0 0 1 1\n", "Custom1"},
      {"1 custom9\n    cam 0 0 1 1\n", "Custom1"},
  };
  for (const Case& c : cases) {
    UseText((std::string(kQuad) + c.extra).c_str());
    CreateLayoutViews(doc);
    // SetPaneKind must store the live panes into Quad before it switches to the custom layout, or
    // this drag would be lost.
    ViewArea(doc).live[2].lrfx = 0.4;  // a drag not yet stored
    SetPaneKind(doc, 1, VKIND_TOP);
    ASSERT_EQ(LayoutTable.back().name, c.want);
    EXPECT_EQ(UiState(doc).currentLayout, static_cast<int32_t>(LayoutTable.size()) - 1);
    EXPECT_EQ(LayoutTable.back().panes.at(1).kind, VKIND_TOP);
    EXPECT_EQ(LayoutTable[0].panes[1].kind, VKIND_PERSPECT) << "Quad keeps its kind";
    EXPECT_EQ(LayoutTable[0].panes[2].lrfx, 0.4) << "the old layout took the live panes";
    EXPECT_EQ(view.Alive().at(1).kind, VKIND_TOP);
    // Again in the custom layout: changed in place.
    const size_t n = LayoutTable.size();
    // The current layout is now a custom one, so it may be edited directly; a second copy for
    // every change would fill the table.
    SetPaneKind(doc, 0, VKIND_GREDIT);
    EXPECT_EQ(LayoutTable.size(), n);
    EXPECT_EQ(LayoutTable.back().panes[0].kind, VKIND_GREDIT);
  }
  // In a one-pane layout: an existing one-pane layout of the kind is chosen.
  UseText("1 Camera\n    cam 0 0 1 1\n2 Two\n    top 0 0 1 0.5\n    cam 0 0.5 1 1\n1 Top\n    top 0 0 1 1\n");
  CreateLayoutViews(doc);
  SetPaneKind(doc, 0, VKIND_TOP);
  // Layout 1 also starts with a top pane but has two panes, so it is passed over for the one-pane
  // layout at index 2.
  EXPECT_EQ(UiState(doc).currentLayout, 2);
  EXPECT_EQ(LayoutTable.size(), 3u);
  // No such layout: a custom one is made.
  SetPaneKind(doc, 0, VKIND_BACK);
  EXPECT_EQ(LayoutTable.back().name, "Custom1");
}

TEST_F(LayoutTest, SetPaneKindWritesTheLayoutIntoTheCurrentRoom) {
  UseText(kQuad);
  CreateLayoutViews(doc);
  RoomList rooms(doc);
  rooms.ResetToFactory();
  doc.currentRoom = rooms.FindByName("3-D");
  SetPaneKind(doc, 0, VKIND_BACK);
  RoomDef r;
  rooms.Get(doc.currentRoom, r);
  EXPECT_EQ(r.layout, "Custom1");
  SetPrefInt(PREF_noRoomOnLayout, 1);
  // Going back to Quad makes the next SetPaneKind create another custom layout. Its name would be
  // Custom2, so a room still holding Custom1 proves that the preference was honoured.
  UiState(doc).currentLayout = 0;
  CreateLayoutViews(doc);
  SetPaneKind(doc, 0, VKIND_TOP);
  rooms.Get(doc.currentRoom, r);
  EXPECT_EQ(r.layout, "Custom1") << "the preference keeps the room's layout";
}

// The tool strip's layout list: the chosen layout's panes come up, the live
// panes' drag is kept in the old layout, and the current room takes the
// layout unless Shift is held or the preference keeps it.
TEST_F(LayoutTest, StripLayoutListSwitchesTheViewArea) {
  UseText((std::string(kQuad) + "1 Perspective\n    perspect 0 0 1 1\n1 Camera\n    cam 0 0 1 1\n").c_str());
  CreateLayoutViews(doc);
  RoomList rooms(doc);
  rooms.ResetToFactory();
  doc.currentRoom = rooms.FindByName("3-D");
  ASSERT_GE(doc.currentRoom, 0);
  struct Case {
    int32_t index;
    bool shift, keepPref;
    std::vector<int32_t> kinds;  // the live panes afterwards
    const char* roomLayout;      // "" : the room's layout stays
  };
  // The cases run in order and build on each other. After the first, the room holds Perspective;
  // the Shift and preference cases must leave that name alone, and the last one replaces it with
  // Quad.
  const Case cases[] = {
      {1, false, false, {VKIND_PERSPECT}, "Perspective"},
      {0, true, false, {VKIND_CAM, VKIND_PERSPECT, VKIND_TOP, VKIND_FRONT}, ""},
      {2, false, true, {VKIND_CAM}, ""},
      {0, false, false, {VKIND_CAM, VKIND_PERSPECT, VKIND_TOP, VKIND_FRONT}, "Quad"},
  };
  for (const Case& c : cases) {
    SetPrefInt(PREF_noRoomOnLayout, c.keepPref ? 1 : 0);
    RoomDef before;
    rooms.Get(doc.currentRoom, before);
    // Cleared for each case so that a RoomBar call from an earlier one is not counted.
    view.calls.clear();
    ASSERT_TRUE(ChooseStripLayout(doc, c.index, c.shift));
    EXPECT_EQ(UiState(doc).currentLayout, c.index);
    EXPECT_EQ(MenuStateOf(doc).viewType, c.index);
    std::vector<int32_t> kinds;
    for (const auto& p : view.Alive()) kinds.push_back(p.kind);
    EXPECT_EQ(kinds, c.kinds) << c.index;
    RoomDef after;
    rooms.Get(doc.currentRoom, after);
    EXPECT_EQ(after.layout, *c.roomLayout ? std::string(c.roomLayout) : before.layout) << c.index;
    // The room bar is refreshed exactly when the room took a new layout.
    EXPECT_EQ(view.Called("RoomBar"), *c.roomLayout != 0) << c.index;
  }
  SetPrefInt(PREF_noRoomOnLayout, 0);
  // A drag of the Quad's panes stays with the Quad across a switch.
  ViewArea(doc).live[2].lrfx = 0.4;
  // Quad is current after the last case, so the drag above belongs to layout 0. Shift keeps the
  // room unchanged but must not stop the drag from being stored.
  ASSERT_TRUE(ChooseStripLayout(doc, 2, true));
  EXPECT_EQ(LayoutTable[0].panes[2].lrfx, 0.4);
  // Valid indices are 0 to 2 here. A refused choice returns false and leaves the current layout as
  // it was.
  EXPECT_FALSE(ChooseStripLayout(doc, 3, false));
  EXPECT_FALSE(ChooseStripLayout(doc, -1, false));
  EXPECT_EQ(UiState(doc).currentLayout, 2);
}

TEST_F(LayoutTest, CreateLayoutViewsReplacesWindowsAndClampsTheIndex) {
  UseText(kQuad);
  UiState(doc).currentLayout = 5;
  CreateLayoutViews(doc);
  EXPECT_EQ(UiState(doc).currentLayout, 0);
  EXPECT_EQ(view.Alive().size(), 4u);
  CreateLayoutViews(doc);
  // Counts destroyed panes too: four from the first call and four from the second.
  EXPECT_EQ(view.panes.size(), 8u);
  EXPECT_EQ(view.Alive().size(), 4u) << "the old windows were destroyed";
  EXPECT_TRUE(view.Called("RedrawViewArea"));
  // The splash layout replaces any other of its name and becomes current.
  AddSplashLayout(doc);
  AddSplashLayout(doc);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Quad", "Splash"}));
  EXPECT_EQ(UiState(doc).currentLayout, 1);
  CreateLayoutViews(doc);
  ASSERT_EQ(view.Alive().size(), 1u);
  EXPECT_EQ(view.Alive()[0].kind, VKIND_SPLASH);
  // A single full pane has no inner edges, so only the band of 2g, here 6, is taken off its top.
  EXPECT_EQ(ViewArea(doc).live[0].win, (PxRect{0, 6, 1000, 800}));
}

TEST_F(LayoutTest, StoringWithoutLivePanesKeepsTheLayout) {
  UseText(kQuad);
  StoreCurrentPanes(doc);  // no view area yet
  EXPECT_EQ(LayoutTable[0].panes.size(), 4u);
  CreateLayoutViews(doc);
  LoadLayoutFile(doc, true);  // the table replaced: the live panes belong to none of it
  WriteBytes(ProgFile(), "1 Other\n    cam 0 0 1 1\n");
  LoadLayoutFile(doc, true);
  // The live panes still come from Quad. Storing them now must do nothing, or Other would receive
  // four panes in place of its one.
  StoreCurrentPanes(doc);
  EXPECT_EQ(LayoutTable.at(0).panes.size(), 1u);
}

TEST_F(LayoutTest, KindTablesAgree) {
  for (int32_t k = 0; k < VKIND_COUNT; ++k) {
    EXPECT_EQ(KindFromSceneKey(KindInfo(k).key), k);
    EXPECT_EQ(KindFromFileKey(KindInfo(k).key), k);
    // Kinds whose command is 0 have no menu entry to map back from.
    if (KindInfo(k).command) {
      EXPECT_EQ(KindFromCommand(KindInfo(k).command), k);
    }
  }
  // An unknown command falls back to the camera kind, as an unknown file key does.
  EXPECT_EQ(KindFromCommand(12345), VKIND_CAM);
  EXPECT_EQ(KindFromSceneKey("CAM"), VKIND_PERSPECT);
  EXPECT_EQ(KindFromFileKey("CAM"), VKIND_CAM);
}


// The manager's edits saved through the file writer and read back by the reader.
TEST_F(LayoutTest, ManagerEditsSavedReadBackWithinTheFilesSixDigits) {
  LayoutTable.clear();
  ReadLayoutText(ReadBytes(ShippedPath()), LayoutTable, nullptr);
  ViewManager m;
  m.LoadWorkingLayouts(LayoutTable);
  m.current = 0;  // Quad: split a pane, drag a gutter, add a long-named copy
  m.selected = 0;
  ASSERT_TRUE(m.SplitPane(false));
  // The gutter is picked up at x 200 of 400, which is 0.5, and dropped at 150, which is 0.375. The
  // pane made by the split shares that edge and has to move with it, as checked on pane 4 below.
  ASSERT_TRUE(m.DragGutters(200, 10, 150, 10, 400, 300, kDragShift));
  m.current = 3;  // Camera Perspective: a gutter at a fraction of many digits
  ASSERT_EQ(m.layouts[3].name, "Camera Perspective");
  ASSERT_TRUE(m.DragGutters(200, 10, 133, 10, 401, 300, 0));
  m.AddDuplicate(std::string(100, 'L'));
  // Applies to the duplicate just added. The name is cut to 63 bytes, so three go to "Pi " and 60
  // to the x letters.
  m.Rename("Pi " + std::string(100, 'x'));
  m.CommitLayouts(LayoutTable);
  const std::string file = UserFile();
  std::string why;
  ASSERT_TRUE(WriteLayoutFile(file, WriteLayoutText(LayoutTable), why)) << why;
  std::vector<ViewLayout> back;
  // Equal counts show that the reader rejected nothing the writer produced.
  ASSERT_EQ(ReadLayoutText(ReadBytes(file), back, nullptr), static_cast<int32_t>(LayoutTable.size()));
  for (size_t k = 0; k < back.size(); ++k) {
    EXPECT_EQ(back[k].name, LayoutTable[k].name);
    ASSERT_EQ(back[k].panes.size(), LayoutTable[k].panes.size());
    for (size_t i = 0; i < back[k].panes.size(); ++i) {
      const LayoutPane &a = back[k].panes[i], &b = LayoutTable[k].panes[i];
      EXPECT_EQ(a.kind, b.kind);
      // %g keeps six significant digits: within half a unit of the sixth.
      for (auto [x, y] : {std::pair{a.ulfx, b.ulfx}, {a.ulfy, b.ulfy}, {a.lrfx, b.lrfx}, {a.lrfy, b.lrfy}}) {
        // Finds the value of the sixth significant digit. For 0.331671 the logarithm is about
        // -0.48, its floor -1, and -1 - 5 gives a unit of 1e-6. Zero is handled apart because its
        // logarithm is not finite.
        const double unit = y == 0 ? 0 : std::pow(10.0, std::floor(std::log10(std::fabs(y))) - 5);
        // The extra 1e-15 allows for binary rounding and keeps the tolerance above zero when y is
        // 0.
        EXPECT_NEAR(x, y, 0.5 * unit + 1e-15) << k << " " << i;
      }
    }
  }
  EXPECT_DOUBLE_EQ(back[0].panes[4].lrfx, 0.375);
  EXPECT_DOUBLE_EQ(back[0].panes[1].ulfx, 0.375);
  EXPECT_EQ(back[0].panes[4].kind, VKIND_FRONT);
  EXPECT_NE(back[3].panes[0].lrfx, 133.0 / 401);  // six digits, not all of them
  // 133 / 401 is 0.3316708..., which six digits round to 0.331671.
  EXPECT_DOUBLE_EQ(back[3].panes[0].lrfx, 0.331671);
  EXPECT_EQ(back.back().name, "Pi " + std::string(60, 'x'));  // 63 bytes, whole
}

// Loading into the manager and committing without an edit must change nothing, not even the order
// of layouts or the last digit of a fraction.
TEST_F(LayoutTest, FactoryLayoutsThroughTheManagerWriteBackByteIdentical) {
  const std::string bytes = ReadBytes(ShippedPath());
  LayoutTable.clear();
  ReadLayoutText(bytes, LayoutTable, nullptr);
  ViewManager m;
  m.LoadWorkingLayouts(LayoutTable);
  m.CommitLayouts(LayoutTable);
  std::string why;
  ASSERT_TRUE(WriteLayoutFile(UserFile(), WriteLayoutText(LayoutTable), why)) << why;
  EXPECT_EQ(ReadBytes(UserFile()), bytes);
}


TEST_F(LayoutTest, ManagerKindNamesAreTheLayoutKindNames) {
  // The manager and the layout code each supply display names, and the two must agree for every
  // kind, splash included.
  for (int32_t k = 0; k < VKIND_COUNT; ++k) EXPECT_STREQ(ViewKindName(k), KindInfo(k).display) << k;
}

}  // namespace
