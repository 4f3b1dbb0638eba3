#include "shell/rooms.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "foundation/uihooks.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/docsave.h"
#include "scene/newscene.h"
#include "scenedb/iosvc.h"
#include "scene/testkit.h"
#include "scripting/testkit.h"
#include "scenedb/schema.h"
#include "shell/hooktable.h"
#include "scripting/kdvscene.h"
#include "shell/layouts.h"
#include "shell/testkit.h"
#include "viewmodel/base/uistate.h"

namespace {

const char kLayouts[] =
    "4 Quad\n    cam 0 0 0.5 0.5\n    perspect 0.5 0 1 0.5\n    top 0 0.5 0.5 1\n    front 0.5 0.5 1 1\n"
    "1 Camera\n    cam 0 0 1 1\n1 Graph Editor\n    gredit 0 0 1 1\n";

class RoomTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    savedTable_ = LayoutTable;
    LayoutTable.clear();
    ReadLayoutText(kLayouts, LayoutTable, nullptr);
    prevHooks_ = SetDocHooks(&thingHooks);
    prevTrackHooks_ = SetDocTrackHooks(&trackHooks);
    prevMeshHooks_ = SetDocMeshHooks(&meshHooks);
    prevRoomHooks_ = SetDocRoomHooks(&roomHooks);
    MakeScene(doc);
    rooms.ResetToFactory();
    doc.currentRoom = -1;
    CreateLayoutViews(doc);
    view.calls.clear();
  }
  void TearDown() override {
    SetDocHooks(prevHooks_);
    SetDocTrackHooks(prevTrackHooks_);
    SetDocMeshHooks(prevMeshHooks_);
    SetDocRoomHooks(prevRoomHooks_);
    ForgetViewArea(doc);
    ForgetRooms(doc);
    LayoutTable = savedTable_;
    DocTest::TearDown();
  }
  RoomDef Room(int32_t i) {
    RoomDef r;
    rooms.Get(i, r);
    return r;
  }
  std::vector<std::string> RoomNames() {
    std::vector<std::string> n;
    for (int32_t i = 0; i < rooms.Count(); ++i) n.push_back(Room(i).name);
    return n;
  }
  int32_t AddUserRoom(const char* name, int32_t panel, int32_t at = 999) {
    RoomDef r;
    r.name = name;
    r.panel = panel;
    const int32_t i = rooms.InsertNew(at);
    rooms.Set(i, r);
    return i;
  }
  std::string CurrentName() {
    std::string s;
    rooms.CurrentName(s);
    return s;
  }

  SceneDoc doc;
  RoomList rooms{doc};
  RecordingViewHooks view;
  TrackingDocHooks trackingHooks;
  ThingDocTrackHooks trackHooks{trackingHooks};
  ThingDocMeshHooks meshHooks;
  ThingDocHooks thingHooks;
  ShellDocRoomHooks roomHooks;

 private:
  std::vector<ViewLayout> savedTable_;
  DocHooks* prevHooks_ = nullptr;
  DocTrackHooks* prevTrackHooks_ = nullptr;
  DocMeshHooks* prevMeshHooks_ = nullptr;
  DocRoomHooks* prevRoomHooks_ = nullptr;
};

TEST_F(RoomTest, FactoryTextsAreExact) {
  std::string text;
  Room(rooms.FindByName("Trackers")).ToText(text);
  EXPECT_EQ(text,
            "Trackers\tCamera\tTracker Control Room: Supervised tracking and edit automatic trackers.\t\t"
            "1085\t0\t0\t2\t0\t");
  Room(rooms.FindByName("Graphs")).ToText(text);
  EXPECT_EQ(text, "Graphs\tGraph Editor\tGraph Editor: examine trackers, camera/object paths, etc.\t\t1087\t-2\t1\t-2\t1\t");
  // Every factory room reads back as written.
  int32_t n = 0;
  const RoomDef* f = FactoryRooms(n);
  ASSERT_EQ(n, 13);
  for (int32_t i = 0; i < n; ++i) {
    f[i].ToText(text);
    RoomDef back;
    back.FromText(text.c_str());
    std::string again;
    back.ToText(again);
    EXPECT_EQ(again, text);
  }
}

TEST_F(RoomTest, ReadingOlderAndDamagedTexts) {
  struct Case {
    const char* what;
    const char* text;
    const char* name;
    const char* dialog;
    int32_t panel, secondary, icon, flags;
  };
  const Case cases[] = {
      {"eight fields: the factory room's icon", "Lens\tCamera\ttip\t\t1095\t3\t0\t-2\t", "Lens", "", 3, -2, 3, 0},
      {"eight fields: graphs", "Graphs\tGraph Editor\ttip\t\t1087\t-2\t1\t-2\t", "Graphs", "", -2, -2, 1, 1},
      {"eight fields: a user room has none", "Mine\tCamera\ttip\t\t0\t3\t0\t-2\t", "Mine", "", 3, -2, -1, 0},
      {"eight fields: id and panel must both match", "Lens\tCamera\t\t\t1095\t4\t0\t-2\t", "Lens", "", 4, -2, -1, 0},
      {"nine fields set the icon", "Lens\tCamera\ttip\t\t1095\t3\t0\t-2\t7\t", "Lens", "", 3, -2, 7, 0},
      {"the old dialog name", "Prep\t\t\tImage Preparation\t0\t-1\t0\t-2\t-1\t", "Prep", "Image Preprocessor", -1,
       -2, -1, 0},
      {"four fields", "Short\tQuad\ttip\tNotes Editor\t", "Short", "Notes Editor", -1, -2, -1, 0},
      {"a last field without its tab is dropped", "Short\tQuad", "Short", "", -1, -2, -1, 0},
      {"no tab at all", "Nothing", "", "", -1, -2, -1, 0},
      {"panels past the table", "Bad\t\t\t\t0\t16\t0\t99\t0\t", "Bad", "", -1, -2, 0, 0},
      {"panels below -2", "Bad\t\t\t\t0\t-7\t0\t-3\t0\t", "Bad", "", -1, -2, 0, 0},
  };
  for (const Case& c : cases) {
    RoomDef r;
    r.FromText(c.text);
    EXPECT_EQ(r.name, c.name) << c.what;
    EXPECT_EQ(r.dialog, c.dialog) << c.what;
    EXPECT_EQ(r.panel, c.panel) << c.what;
    EXPECT_EQ(r.secondary, c.secondary) << c.what;
    EXPECT_EQ(r.icon, c.icon) << c.what;
    EXPECT_EQ(r.flags, c.flags) << c.what;
  }
}

TEST_F(RoomTest, SelectingRoomsAppliesPanelLayoutTimeBarAndDialog) {
  SelectRoom(doc, rooms.FindByName("Graphs"), false);
  EXPECT_EQ(view.calls, (std::vector<std::string>{"HideAllPanels", "RedrawViewArea", "PlayBar refill", "HideTimeBar",
                                                   "RedrawAll"}));
  EXPECT_EQ(UiState(doc).currentLayout, FindLayout("Graph Editor"));
  EXPECT_EQ(doc.currentRoom, rooms.FindByName("Graphs"));
  view.calls.clear();
  SelectRoom(doc, rooms.FindByName("Summary"), false);
  EXPECT_EQ(view.calls, (std::vector<std::string>{"ShowPanel 9 -2", "RedrawViewArea", "PlayBar refill",
                                                   "ShowTimeBar", "RedrawAll"}));
  EXPECT_EQ(UiState(doc).currentLayout, FindLayout("Camera"));
  // Panel only: nothing but the panel and a redraw.
  view.calls.clear();
  SelectRoom(doc, rooms.FindByName("Graphs"), true);
  EXPECT_EQ(view.calls, (std::vector<std::string>{"HideAllPanels", "RedrawAll"}));
  EXPECT_EQ(UiState(doc).currentLayout, FindLayout("Camera"));
  // A room's dialog is opened by its command; an unknown layout keeps the current one.
  RoomDef r;
  r.FromText("Prep\tNo Such\t\tImage Preparation\t0\t-1\t0\t-2\t-1\t");
  const int32_t i = AddUserRoom("x", -1);
  rooms.Set(i, r);
  view.calls.clear();
  SelectRoom(doc, i, false);
  EXPECT_EQ(view.calls, (std::vector<std::string>{"PlayBar refill", "RedrawAll", "Post 40147"}));
  EXPECT_EQ(UiState(doc).currentLayout, FindLayout("Camera"));
  // Outside the list: nothing.
  view.calls.clear();
  SelectRoom(doc, rooms.Count(), false);
  SelectRoom(doc, -1, false);
  EXPECT_TRUE(view.calls.empty());
  // The room of a panel.
  SelectRoomForPanel(doc, 0, true);
  EXPECT_EQ(doc.currentRoom, rooms.FindByName("Trackers"));
  EXPECT_TRUE(view.Called("ShowPanel 0 2"));
}

TEST_F(RoomTest, CurrentRoomIsKeptByNameThroughChanges) {
  const int32_t mine = AddUserRoom("Mine", 3, 2);
  doc.currentRoom = mine;
  doc.currentPanel = 3;
  RoomCommand(doc, IDM_TOPTAB_MOVELEFT, mine);
  EXPECT_EQ(doc.currentRoom, 1);
  EXPECT_EQ(CurrentName(), "Mine");
  RoomCommand(doc, IDM_TOPTAB_MOVERIGHT, 1);
  EXPECT_EQ(CurrentName(), "Mine");
  EXPECT_EQ(doc.currentRoom, 2);
  // The last room moved right: unchanged.
  const std::vector<std::string> before = RoomNames();
  RoomCommand(doc, IDM_TOPTAB_MOVERIGHT, rooms.Count() - 1);
  EXPECT_EQ(RoomNames(), before);
  // Factory rooms cannot be deleted.
  ui.boxes.clear();
  RoomCommand(doc, IDM_TOPTAB_DELETE, 0);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Can not delete this built-in room tab");
  EXPECT_EQ(rooms.Count(), 14);
  // Cancel keeps the room; OK deletes it and the room of the current panel (Lens) becomes current.
  ui.answers = {UIA_CANCEL};
  RoomCommand(doc, IDM_TOPTAB_DELETE, 2);
  EXPECT_EQ(rooms.Count(), 14);
  ui.answers = {UIA_OK};
  RoomCommand(doc, IDM_TOPTAB_DELETE, 2);
  EXPECT_EQ(rooms.Count(), 13);
  EXPECT_EQ(CurrentName(), "Lens");
  // Without a room of the current panel there is no current room.
  AddUserRoom("Gone", 3);
  doc.currentRoom = rooms.Count() - 1;
  doc.currentPanel = 1;
  ui.answers = {UIA_OK};
  RoomCommand(doc, IDM_TOPTAB_DELETE, doc.currentRoom);
  EXPECT_EQ(doc.currentRoom, -1);
  EXPECT_TRUE(view.Called("RoomBar"));
}

TEST_F(RoomTest, ResetsFindTheCurrentRoomAgain) {
  // A user room named like no factory room: after the reset, the first room
  // showing the current panel.
  doc.currentRoom = AddUserRoom("Custom work", 7);
  doc.currentPanel = 7;
  ui.answers = {UIA_OK};
  RoomCommand(doc, IDM_TOPTAB_RESET2FACT, 0);
  EXPECT_EQ(rooms.Count(), 13);
  EXPECT_EQ(CurrentName(), "Features");
  // Saved as preferences and read back.
  AddUserRoom("Extra", 4);
  ui.answers = {UIA_OK};
  RoomCommand(doc, IDM_TOPTAB_SAVE2PREFS, 0);
  EXPECT_EQ(AppPrefs->GetCount(PREF_ROOMS), 14);
  EXPECT_EQ((AppPrefs->undolist.Count() + AppPrefs->pending.Count()), 0) << "preferences record no undo";
  rooms.ResetToFactory();
  ui.answers = {UIA_OK};
  RoomCommand(doc, IDM_TOPTAB_RESET2PREFS, 0);
  EXPECT_EQ(RoomNames().back(), "Extra");
  EXPECT_EQ(CurrentName(), "Features");
  // Cancelled questions change nothing.
  ui.answers = {UIA_CANCEL};
  RoomCommand(doc, IDM_TOPTAB_RESET2FACT, 0);
  EXPECT_EQ(rooms.Count(), 14);
}

TEST_F(RoomTest, CommandsOnMissingTabsWarn) {
  struct Case {
    int32_t command;
    const char* text;
  };
  const Case cases[] = {
      {IDM_TOPTAB_PANEL, "Can not switch to this room tab"}, {IDM_TOPTAB_EDIT, "Can not edit this room tab"},
      {IDM_TOPTAB_MOVELEFT, "Can not move this room tab"},          {IDM_TOPTAB_MOVERIGHT, "Can not move this room tab"},
      {IDM_TOPTAB_DELETE, "Can not delete this room tab"},
  };
  for (const Case& c : cases) {
    ui.boxes.clear();
    RoomCommand(doc, c.command, rooms.Count());
    ASSERT_EQ(ui.boxes.size(), 1u) << c.text;
    EXPECT_EQ(ui.boxes[0].text, c.text);
    EXPECT_EQ(ui.boxes[0].title, "Zentrovue");
  }
  ui.boxes.clear();
  RoomCommand(doc, IDM_TOPTAB_ADD, -1);
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_FALSE(view.Called("AddRoom -1"));
}

TEST_F(RoomTest, EditorFormAndApply) {
  // A built-in room: panel and dialog stay; the rest follows the form.
  const int32_t lens = rooms.FindByName("Lens");
  RoomEditForm f = RoomEditFormFor(doc, Room(lens), false);
  EXPECT_TRUE(f.lock_builtin);
  EXPECT_EQ(f.panel_sel, 2 + 6) << "\"Lens\" is the seventh panel choice";
  EXPECT_EQ(f.layout_sel, 1 + FindLayout("Camera"));
  EXPECT_TRUE(f.show_timebar);
  f.name = "Lens 2";
  f.panel_sel = 1;
  f.dialog_sel = 3;
  f.secondary_sel = 1;  // "3-D Object"
  f.layout_sel = 0;
  f.show_timebar = false;
  EXPECT_EQ(ApplyRoomEdit(doc, lens, false, f), lens);
  RoomDef r = Room(lens);
  EXPECT_EQ(r.name, "Lens 2");
  EXPECT_EQ(r.panel, 3);
  EXPECT_EQ(r.dialog, "");
  EXPECT_EQ(r.secondary, 5);
  EXPECT_EQ(r.layout, "");
  EXPECT_EQ(r.flags & ROOM_HIDE_TIMEBAR, ROOM_HIDE_TIMEBAR);
  // Adding: a new room at the index with the current layout and panel, then the form.
  doc.currentPanel = 10;
  UiState(doc).currentLayout = FindLayout("Quad");
  RoomDef fresh = RoomForEdit(doc, 1, true);
  EXPECT_EQ(fresh.name, "Unnamed");
  EXPECT_EQ(fresh.layout, "Quad");
  RoomEditForm g = RoomEditFormFor(doc, fresh, true);
  EXPECT_FALSE(g.lock_builtin);
  EXPECT_EQ(g.panel_sel, 2 + 3) << "\"Flex\"";
  g.name = "Flexing";
  g.dialog_sel = 10;  // "Image Preprocessor"
  const int32_t at = ApplyRoomEdit(doc, 1, true, g);
  EXPECT_EQ(at, 1);
  r = Room(1);
  EXPECT_EQ(r.name, "Flexing");
  EXPECT_EQ(r.panel, 10);
  EXPECT_EQ(r.icon, 10) << "the flex room gets the flex icon";
  EXPECT_EQ(r.dialog, "Image Preprocessor");
  EXPECT_EQ(r.layout, "Quad");
  EXPECT_EQ(rooms.Count(), 14);
  // The edit command selects the current room again after OK.
  view.edit_answer = 1;
  doc.currentRoom = 1;
  view.calls.clear();
  RoomCommand(doc, IDM_TOPTAB_EDIT, 1);
  EXPECT_TRUE(view.Called("ShowPanel 10 -2"));
  view.edit_answer = 5;
  view.calls.clear();
  RoomCommand(doc, IDM_TOPTAB_ADD, 4);
  EXPECT_EQ(view.calls.at(0), "AddRoom 4");
  EXPECT_EQ(doc.currentRoom, 5);
}

TEST_F(RoomTest, SceneAndPreferenceStorage) {
  AddUserRoom("Mine", 3);
  doc.currentRoom = 13;
  doc.BeginUndo();
  StoreRoomsInScene(doc);
  doc.AcceptUndo("save");
  EXPECT_EQ(doc.GetCount(A_SCENE, SCENE_ROOMS), 14);
  EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_CURROOM), 13);
  rooms.Clear();
  doc.currentRoom = -1;
  LoadRoomsFromScene(doc);
  EXPECT_EQ(rooms.Count(), 14);
  EXPECT_EQ(CurrentName(), "Mine");
  // The factory rooms as preferences, unrecorded.
  ResetPrefRoomsToFactory();
  EXPECT_EQ(AppPrefs->GetCount(PREF_ROOMS), 13);
  EXPECT_EQ((AppPrefs->undolist.Count() + AppPrefs->pending.Count()), 0);
  rooms.LoadFromPrefs();
  EXPECT_EQ(RoomNames().front(), "Summary");
  // A new scene takes the preference rooms and keeps the current room by name.
  doc.currentRoom = rooms.FindByName("Lens");
  MakeScene(doc);
  EXPECT_EQ(CurrentName(), "Lens");
  EXPECT_EQ(doc.GetCount(A_SCENE, SCENE_ROOMS), 13);
}

// A scene read without stored layouts (written by a tool or batch) has none
// at every save, since the save's values leave the scene after the write. The
// save still stores the layouts shown, with the live panes, and neither reads
// the layout file again nor turns the current layout to the first one (the
// room's Layout list would then show another layout than the panes after the
// next refill).
TEST_F(RoomTest, SavingASceneWithoutStoredLayoutsKeepsTheLayoutShown) {
  {
    std::ofstream f(std::string(UserFolder) + "/" + kLayoutFileName);
    f << "1 Camera\n    cam 0 0 1 1\n";
  }
  ++doc.suppress;
  doc.DeleteItems(doc.GetCount(A_SCENE, SCENE_LAYINFO), A_SCENE, SCENE_LAYINFO, 0);
  doc.DeleteItems(doc.GetCount(A_SCENE, SCENE_PANEINFO), A_SCENE, SCENE_PANEINFO, 0);
  --doc.suppress;
  doc.file_name.Assign(File("nolayouts.zvj").c_str());
  struct Case {
    const char* layout;
    double split;  // the live first pane's right edge, as after a splitter drag
  };
  for (const Case& c : {Case{"Graph Editor", 1.0}, Case{"Quad", 0.3}}) {
    SCOPED_TRACE(c.layout);
    const int32_t k = FindLayout(c.layout);
    ASSERT_GE(k, 0);
    if (std::string(c.layout) == "Graph Editor")
      SelectRoom(doc, rooms.FindByName("Graphs"), false);
    else
      ChooseStripLayout(doc, k, true);
    ASSERT_EQ(UiState(doc).currentLayout, k);
    ViewArea(doc).live[0].lrfx = c.split;
    ASSERT_TRUE(SaveScene(doc, SAVE_NORMAL));
    EXPECT_EQ(UiState(doc).currentLayout, k);
    EXPECT_EQ(LayoutTable.size(), 3u) << "the layout file was read again";
    EXPECT_EQ(ViewArea(doc).live_layout, k);
    EXPECT_EQ(doc.GetSafeType(A_SCENE, SCENE_LAYINFO) == DT_NOD ? doc.GetCount(A_SCENE, SCENE_LAYINFO) : 0, 0);
    SceneDb back;
    ASSERT_EQ(ReadScene(back, doc.file_name.Text()), 1);
    Str live;
    back.GetString(live, A_SCENE, SCENE_LIVEVIEW);
    EXPECT_STREQ(live.Text(), c.layout);
    EXPECT_EQ(back.GetCount(A_SCENE, SCENE_LAYINFO), 3);
    int32_t first = -1;
    for (int32_t p = 0; p < back.GetCount(A_SCENE, SCENE_PANEINFO) && first < 0; ++p)
      if (back.GetInt(A_SCENE, SCENE_PANEINFO, p, SCENE_PANEINFO_LAY) == k) first = p;
    ASSERT_GE(first, 0);
    EXPECT_EQ(back.GetDouble(A_SCENE, SCENE_PANEINFO, first, SCENE_PANEINFO_ULFX + 2), c.split);
  }
}

// A new scene shows the first layout again: the room hooks reset the
// current layout before they store the scene's layouts and rooms.
TEST_F(RoomTest, ANewSceneShowsTheFirstLayout) {
  for (int32_t round = 0; round < 2; ++round) {  // the test's layouts, then the file's
    SCOPED_TRACE(round);
    ASSERT_GT(LayoutTable.size(), 1u);
    UiState(doc).currentLayout = static_cast<int32_t>(LayoutTable.size()) - 1;
    NewScene(doc, nullptr);
    EXPECT_EQ(UiState(doc).currentLayout, 0);
    EXPECT_GT(doc.GetCount(A_SCENE, SCENE_LAYINFO), 0);
  }
}

// The rooms a window shows: the scene's, else the preferences', else the
// factory's. The preferences' list is read by its own path (it sits in a
// root slot of the store, not under a table row).
TEST_F(RoomTest, StoredRoomsComeFromTheSceneThenThePreferencesThenTheFactory) {
  const auto names = [](const std::vector<RoomDef>& rooms) {
    std::vector<std::string> n;
    for (const RoomDef& r : rooms) n.push_back(r.name);
    return n;
  };
  ++doc.suppress;
  doc.MakeNode(A_SCENE, SCENE_ROOMS);
  --doc.suppress;
  EXPECT_FALSE(SceneHoldsRooms(doc));
  SetPrefText(PREF_ROOMS, 0, "Mine\t");
  SetPrefText(PREF_ROOMS, 1, "Theirs\t");
  EXPECT_EQ(names(StoredRoomDefs(doc)), (std::vector<std::string>{"Mine", "Theirs"}));
  ++AppPrefs->suppress;
  AppPrefs->MakeNode(PREF_ROOMS);
  --AppPrefs->suppress;
  EXPECT_EQ(names(StoredRoomDefs(doc)), names(FactoryRoomList()));
  AddUserRoom("Scene room", 3);
  doc.BeginUndo();
  StoreRoomsInScene(doc);
  doc.AcceptUndo("save");
  EXPECT_TRUE(SceneHoldsRooms(doc));
  EXPECT_EQ(names(StoredRoomDefs(doc)).size(), 14u);
  EXPECT_EQ(names(StoredRoomDefs(doc)).back(), "Scene room");
}

}  // namespace

// A script's "ResetRoomPrefsFromFactory" through the batch table's script
// host: the preferences' room list becomes the factory list, unrecorded; the
// scene's host without the room list gives the script an error and the list stays.
TEST_F(RoomTest, ScriptsResetThePreferenceRoomsToTheFactoryList) {
  SceneKdvHost host;
  KdvHost* prevHost = SetKdvHost(&host);
  const auto run = [&](const char* script, std::string& out) {
    int32_t errors = 0;
    out = RunScript(doc, script, true, &errors);
    return errors;
  };
  const auto prefNames = [] {
    std::vector<std::string> n;
    for (int32_t i = 0; i < AppPrefs->GetCount(PREF_ROOMS); ++i) {
      Str t;
      AppPrefs->GetString(t, PREF_ROOMS, i);
      RoomDef r;
      r.FromText(t.Text());
      n.push_back(r.name);
    }
    return n;
  };
  std::vector<std::string> factory;
  for (const RoomDef& r : FactoryRoomList()) factory.push_back(r.name);
  SetPrefText(PREF_ROOMS, 0, "Mine\t");
  std::string out;
  EXPECT_EQ(run("Pref.ResetRoomPrefsFromFactory()", out), 1);
  EXPECT_EQ(prefNames(), std::vector<std::string>{"Mine"});
  SetKdvHost(prevHost);
  InstallBatchHookTable();
  const int32_t undo = AppPrefs->undolist.Count() + AppPrefs->pending.Count();
  EXPECT_EQ(run("Pref.ResetRoomPrefsFromFactory()\n7", out), 0);
  EXPECT_EQ(out, "7");
  EXPECT_EQ(prefNames(), factory);
  EXPECT_EQ(AppPrefs->undolist.Count() + AppPrefs->pending.Count(), undo) << "preferences record no undo";
  // With an argument it is no such method.
  EXPECT_EQ(run("Pref.ResetRoomPrefsFromFactory(1)", out), 1);
  UninstallBatchHookTable();
}
