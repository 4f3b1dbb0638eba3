// The dialog-command executor with recording hooks: forwarding of menu ids,
// the final refresh and its order, frame steps with tracking, play-bar
// toggles, 3-D tool state, show and shadow toggles, object switches, layout
// names, solving and placement, and handlers registered by other owners.
#include "commands/ctlcmd.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "foundation/crash.h"
#include "foundation/undo.h"
#include "scene/actobj.h"
#include "scene/testkit.h"
#include "scenedb/shotattr.h"
#include "viewmodel/base/uimenus.h"
#include "viewmodel/base/uistate.h"
#include "commands/menucmd.h"

namespace {

// Attribute numbers: the first two go with A_MESH, the third with A_TRACKER, the last with A_LITE.
constexpr int32_t kMeshShow = 2, kMeshShadow = 23, kTrackerShown = 33, kLiteCast = 16;

// The log entries of one final refresh, in the order they must come. Run compares the end of each
// command's log with this list and cuts it off.
const std::vector<std::string> kRefresh = {"timebar", "viewarea", "errorline", "objsel", "panels", "reflist"};

// One object stands behind all eight hook interfaces, so calls made through different interfaces
// land in one list and their relative order can be checked. Hooks that act append to calls; those
// that only answer a question, such as ShiftDown or GetTimeBar, return a field and log nothing.
// FindLayout does both.
class RecordingHooks : public ControlHooks,
                       public ControlKeyHooks,
                       public ControlPlayHooks,
                       public ControlViewHooks,
                       public ControlPanelHooks,
                       public ControlTrackHooks,
                       public ControlThingHooks,
                       public ControlSolveHooks {
 public:
  std::vector<std::string> calls;
  // Initialisers in the tests put an object in the second place, a mesh in the third and a light
  // in the fourth, with -1 for those that do not apply.
  ThingInfo thing;
  // For the two buttons -1 means there is no such button, 0 and 1 are its states.
  int32_t playButton = -1, dirButton = -1, assistants = 0;
  bool trackingOpen = false, shift = false, ctrl = false;
  std::map<std::string, int32_t> layouts;
  double barScale = 3, barOffset = 7;

  // Each setter returns the hooks it replaces. They are kept so that the destructor can put them
  // back, and no registry is left pointing at a dead object.
  RecordingHooks() {
    prev_ = SetControlHooks(this);
    prevKeys_ = SetControlKeyHooks(this);
    prevPlay_ = SetControlPlayHooks(this);
    prevViews_ = SetControlViewHooks(this);
    prevPanels_ = SetControlPanelHooks(this);
    prevTrack_ = SetControlTrackHooks(this);
    prevThing_ = SetControlThingHooks(this);
    prevSolve_ = SetControlSolveHooks(this);
  }
  ~RecordingHooks() override {
    SetControlSolveHooks(prevSolve_);
    SetControlThingHooks(prevThing_);
    SetControlTrackHooks(prevTrack_);
    SetControlPanelHooks(prevPanels_);
    SetControlViewHooks(prevViews_);
    SetControlPlayHooks(prevPlay_);
    SetControlKeyHooks(prevKeys_);
    SetControlHooks(prev_);
  }
  void Log(const std::string& s) { calls.push_back(s); }

  int64_t SendMenuCommand(SceneDoc&, int32_t id) override {
    Log("menu " + std::to_string(id));
    // Differs from both the id and the 0 of other commands, so a test can tell that the hook's own
    // result is what the executor returned.
    return id + 1;
  }
  void RedrawTimeBar(SceneDoc&) override { Log("timebar"); }
  void RedrawViewArea(SceneDoc&) override { Log("viewarea"); }
  void RedrawErrorLine(SceneDoc&) override { Log("errorline"); }
  void UpdateObjectSelector(SceneDoc&) override { Log("objsel"); }
  void RefreshPanels(SceneDoc&) override { Log("panels"); }
  void RefreshListWindows(SceneDoc&) override { Log("reflist"); }
  void UpdateWindowTitle(SceneDoc&) override { Log("title"); }
  void MinimizeMainWindow(SceneDoc&) override { Log("minimize"); }
  bool ShiftDown() override { return shift; }
  bool CtrlDown() override { return ctrl; }
  void FitTimeBar(SceneDoc&) override { Log("fit"); }
  // Not logged itself: the default 3 and 7 reappear in "setbar 3 7" when the executor puts back
  // what it read here.
  void GetTimeBar(SceneDoc&, double& s, double& o) override { s = barScale, o = barOffset; }
  void SetTimeBar(SceneDoc&, double s, double o) override {
    // The casts drop fractions, so tests relying on this entry need whole numbers for scale and
    // offset.
    Log("setbar " + std::to_string(static_cast<int>(s)) + " " + std::to_string(static_cast<int>(o)));
  }
  int32_t PlayBarButtonState(SceneDoc&, int32_t id) override { return id == CMD_PLAY ? playButton : dirButton; }
  void SetPlayBarButtonState(SceneDoc&, int32_t id, int32_t s) override {
    (id == CMD_PLAY ? playButton : dirButton) = s;
    Log("button " + std::to_string(id) + " " + std::to_string(s));
  }
  void UpdatePlayButtons(SceneDoc&) override { Log("playbuttons"); }
  void RefreshPlayBar(SceneDoc&, bool refill) override { Log(refill ? "playbar refill" : "playbar"); }
  void StartPlayback(SceneDoc& doc) override {
    // Moves the document to the playing state itself, which is why the play test finds play_state
    // 1 after "start".
    MenuStateOf(doc).play_state = 1;
    Log("start");
  }
  void PanCamViewsToFollow(SceneDoc&) override { Log("pan"); }
  void ZoomCamViews(SceneDoc&, int32_t mode) override { Log("zoom " + std::to_string(mode)); }
  void FillFocusedView(SceneDoc&) override { Log("fillfocus"); }
  void FillLayoutViewports(SceneDoc&) override { Log("fillviewports"); }
  void TogglePanel(SceneDoc&, int32_t panel) override { Log("panel " + std::to_string(panel)); }
  void HideAllPanels(SceneDoc&) override { Log("hidepanels"); }
  bool TrackingPanelOpen(SceneDoc&) override { return trackingOpen; }
  int32_t FindLayout(SceneDoc&, const char* name) override {
    Log(std::string("find ") + name);
    auto it = layouts.find(name);
    return it == layouts.end() ? -1 : it->second;
  }
  void StoreCurrentPanes(SceneDoc&) override { Log("store"); }
  void ShowLayout(SceneDoc&, int32_t layout) override { Log("views " + std::to_string(layout)); }
  ThingInfo CurrentThing(SceneDoc&) override { return thing; }
  void SetCurrentObjectThing(SceneDoc& doc, int32_t o, bool moving) override {
    doc.SetInt(o, A_SCENE, SCENE_SELECTEDTHING);  // leaves an undo record
    Log("thing " + std::to_string(o) + (moving ? " moving" : " camera"));
  }
  void ToggleCurrentThingShown(SceneDoc& doc) override {
    doc.SetInt(1, A_SCENE, SCENE_SELECTEDKIND);
    Log("thingshown");
  }
  void TrackTrackers(SceneDoc& doc, int32_t direction, int32_t limit) override {
    // Writing the frame gives the surrounding undo group something to record, and lets a test see
    // by the value whether undo went back past every tracked frame.
    doc.SetInt(doc.currentFrame, A_SCENE, SCENE_SELECTEDKIND);
    Log("track " + std::to_string(direction) + " " + std::to_string(limit) + " at " + std::to_string(doc.currentFrame));
  }
  void ReloadMesh(SceneDoc&, int32_t mesh) override { Log("reload " + std::to_string(mesh)); }
  void ToggleMeshesFar(SceneDoc&, const std::vector<int32_t>& meshes) override {
    std::string s = "far";
    for (int32_t m : meshes) s += " " + std::to_string(m);
    Log(s);
  }
  void AutoPlaceCoordSys(SceneDoc& doc, AutoPlaceWork& work, int32_t o, bool sh) override {
    // The hook keeps no pointer to this block, so only the holder of the work can release it. The
    // write after it gives the placement's undo group a record.
    work.buffers[1] = std::malloc(16);
    doc.SetInt(5, A_SCENE, SCENE_SELECTEDKIND);
    Log("autoplace " + std::to_string(o) + (sh ? " shift" : ""));
  }
  void SetPhaseRunScope(SceneDoc&, int32_t mode, int32_t target) override {
    Log("scope " + std::to_string(mode) + " " + std::to_string(target));
  }
  int32_t CountAssistantClients() override { return assistants; }
  void NotifyUiEvent(int32_t id, int32_t kind) override { Log("event " + std::to_string(id) + " " + std::to_string(kind)); }
  void RunSolveStep(SceneDoc&, int32_t mode) override { Log("solve " + std::to_string(mode)); }

 private:
  ControlHooks* prev_;
  ControlKeyHooks* prevKeys_;
  ControlPlayHooks* prevPlay_;
  ControlViewHooks* prevViews_;
  ControlPanelHooks* prevPanels_;
  ControlTrackHooks* prevTrack_;
  ControlThingHooks* prevThing_;
  ControlSolveHooks* prevSolve_;
};

// Builds two shots with a camera and a moving object each, plus three meshes, a light and three
// trackers, and runs commands against them with the recorder installed. The objects are numbered 0
// to 3 in order of creation, and the tests rely on those numbers.
class Executor : public edittest::EditFixture {
 protected:
  void SetUp() override {
    EditFixture::SetUp();
    RegisterUiStateControlCommands();
    // 0 camera A (shot 0), 1 camera B (shot 1), 2 moving of A, 3 moving of B.
    camB = AddCamera();
    movA = AddMoving(0);
    movB = AddMoving(camB);
    // Both shots get the same range on purpose: switching between them then keeps the time bar,
    // and a test that wants it fitted changes one range first.
    Fill([&] {
      SetShotRange(0, 10, 20);
      SetShotRange(1, 10, 20);
    });
    for (int32_t i = 0; i < 3; ++i) meshes.push_back(AddMesh(0, -1, -1, "M"));
    light = AddLight({}, {}, "L");
    for (int32_t i = 0; i < 3; ++i) trackers.push_back(AddTracker(0, "T"));
    Fill([&] { SetActiveObject(doc, 0); });
    RefreshActiveObject(doc);
    // Midway between 10 and 20, so a step in either direction has room.
    SetCurrentFrame(doc, 15);
    // Building the scene may leave undo steps and hook calls behind; both are emptied so that a
    // test sees just what its own commands did.
    doc.ClearUndo();
    rec.calls.clear();
  }
  void SetShotRange(int32_t shot, int32_t a, int32_t b) {
    doc.SetInt(a, A_SHOT, shot, SHOT_START);
    doc.SetInt(b, A_SHOT, shot, SHOT_END);
  }
  void SelectMeshes(const std::vector<int32_t>& list) {
    Fill([&] {
      const int32_t none = -1;
      // The list is made anew with the single entry -1 and then overwritten from index 0. An empty
      // argument therefore leaves just the -1, which the tests use as "no mesh selected". The
      // order given is kept, and the first entry is the one whose state decides a toggle.
      doc.MakeList(DT_INT, &none, 4, A_SCENE, SCENE_SELMESH);
      for (size_t k = 0; k < list.size(); ++k) doc.SetInt(list[k], A_SCENE, SCENE_SELMESH, static_cast<int32_t>(k));
    });
  }
  void SelectTrackers(const std::vector<int32_t>& list) {
    Fill([&] {
      // Selection is a flag on each tracker, so earlier flags must be cleared first, and the order
      // of the argument has no effect, unlike that of SelectMeshes.
      for (int32_t t : trackers) doc.SetInt(0, A_TRACKER, t, TRACKER_ISSEL);
      for (int32_t t : list) doc.SetInt(1, A_TRACKER, t, TRACKER_ISSEL);
    });
  }
  // The newest undo step's name, empty when none.
  std::string LastUndo() {
    Str s;
    return doc.GetUndoText(s, 0) ? s.Text() : "";
  }
  // The calls before the final refresh, which must close the list.
  std::vector<std::string> Run(int32_t id, int32_t value = 0) {
    rec.calls.clear();
    EXPECT_EQ(DoControlCommand(doc, id, value), 0);
    std::vector<std::string> c = rec.calls;
    EXPECT_GE(c.size(), kRefresh.size()) << id;
    // With fewer than six calls, the iterator below would start before the vector and the new size
    // would wrap around.
    if (c.size() < kRefresh.size()) return c;
    EXPECT_EQ(std::vector<std::string>(c.end() - static_cast<long>(kRefresh.size()), c.end()), kRefresh) << id;
    c.resize(c.size() - kRefresh.size());
    return c;
  }

  RecordingHooks rec;
  int32_t camB = -1, movA = -1, movB = -1, light = -1;
  std::vector<int32_t> meshes, trackers;
};

using Calls = std::vector<std::string>;

TEST_F(Executor, MenuIdsAreForwardedWithoutRefresh) {
  for (int32_t id : {ID_MENU_FIRST, IDM_EDIT_DELETE, 51000, 0xFFFF}) {
    rec.calls.clear();
    EXPECT_EQ(DoControlCommand(doc, id, 1), id + 1);
    // Comparing the whole list, not just its start, is what shows that no refresh followed.
    EXPECT_EQ(rec.calls, (Calls{"menu " + std::to_string(id)}));
  }
}

TEST_F(Executor, PanelAreasKeyAtTheProgramDocumentsFrameAndObject) {
  // AppDoc is global, so it is put back at the end for the tests that follow. Frame 12 and object
  // 3 differ from the fallback 0 and -1, so a match cannot be mistaken for the fallback. The last
  // case matters because two null pointers are equal, yet must not count as a match.
  SceneDoc* const saved = AppDoc;
  SceneDb other;
  doc.currentFrame = 12;
  doc.activeObject = 3;
  struct Case {
    SceneDoc* app;
    const SceneDb* db;
    int32_t frame, object;
  } cases[] = {
      {&doc, &doc, 12, 3},       // bound to the program's document
      {&doc, &other, 0, -1},     // another database
      {&doc, nullptr, 0, -1},    // unbound
      {nullptr, &doc, 0, -1},    // no program document
      {nullptr, nullptr, 0, -1},
  };
  for (const Case& k : cases) {
    AppDoc = k.app;
    EXPECT_EQ(AreaCurrentFrame(k.db), k.frame);
    EXPECT_EQ(AreaActiveObject(k.db), k.object);
  }
  AppDoc = saved;
}

TEST_F(Executor, UnlistedIdsOnlyRefresh) {
  for (int32_t id : {30016, 30023, 30040, 1121, 0, 39999, 1071}) {
    const int32_t frame = doc.currentFrame;
    EXPECT_EQ(Run(id), Calls{}) << id;
    EXPECT_EQ(doc.currentFrame, frame);
    EXPECT_EQ(LastUndo(), "");
  }
}

TEST_F(Executor, FrameSteps) {
  struct Case {
    int32_t from, id;
    bool tracking;
    double rate;
    int32_t to;
    Calls calls;
    const char* undo;
  };
  // Tracking needs both an open tracking panel and a play rate whose sign agrees with the step.
  // From 15, CMD_BACK1 with rate -1 goes to 14 and logs "track 1 -1 at 14"; with rate 1 it goes to
  // 14 and logs nothing. The first number is the direction, 1 for backwards. CMD_REWIND and
  // CMD_TO_END jump to the shot's ends, 10 and 20, and never track in these rows.
  const Case cases[] = {
      {15, CMD_REWIND, true, -1, 10, {"pan"}, ""},
      {15, CMD_TO_END, true, 1, 20, {"pan"}, ""},
      {15, CMD_BACK1, false, -1, 14, {}, ""},
      {15, CMD_BACK1, true, 1, 14, {}, ""},
      {15, CMD_BACK1, true, -1, 14, {"track 1 -1 at 14"}, "Track Backwards 1 Frame"},
      // At the first frame the frame stays and tracking still runs there.
      {10, CMD_BACK1, true, -1, 10, {"track 1 -1 at 10"}, "Track Backwards 1 Frame"},
      {15, CMD_FORWARD1, true, 1, 16, {"track 0 -1 at 16"}, "Track Forwards 1 Frame"},
      {20, CMD_FORWARD1, true, 1, 20, {"track 0 -1 at 20"}, "Track Forwards 1 Frame"},
      {15, CMD_FORWARD1, true, -1, 16, {}, ""},
      {15, CMD_FORWARD1, false, 1, 16, {}, ""},
  };
  for (const Case& c : cases) {
    // Without this, a row that expects no undo step would still find the name left by the row
    // before.
    doc.ClearUndo();
    SetCurrentFrame(doc, c.from);
    rec.trackingOpen = c.tracking;
    MenuStateOf(doc).pbrate = c.rate;
    EXPECT_EQ(Run(c.id), c.calls) << c.id << " from " << c.from;
    EXPECT_EQ(doc.currentFrame, c.to) << c.id << " from " << c.from;
    EXPECT_EQ(LastUndo(), c.undo) << c.id << " from " << c.from;
  }
}

TEST_F(Executor, RepeatedStepsMergeIntoOneUndoStep) {
  rec.trackingOpen = true;
  MenuStateOf(doc).pbrate = 0.5;
  SetCurrentFrame(doc, 12);
  const int32_t before = doc.GetInt(A_SCENE, SCENE_SELECTEDKIND);
  // The hook writes 13 and then 14 into the scene. Since the steps merge, a single undo must skip
  // the 13 and bring back the value from before both.
  Run(CMD_FORWARD1);
  Run(CMD_FORWARD1);
  EXPECT_EQ(doc.currentFrame, 14);
  EXPECT_EQ(doc.undolist.Count(), 1);
  EXPECT_EQ(LastUndo(), "Track Forwards 1 Frame");
  doc.UndoStep();
  EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_SELECTEDKIND), before);
}

// The first change after an undo asks whether undo may branch, inside the
// change's open group; the program's question box runs the commands posted
// meanwhile, so a second step arrives with that group open.
class StepWhileAsked final : public UndoHooks, public CrashHook {
 public:
  // The document asks through the relay it was made with.
  StepWhileAsked(SceneDoc& d, UndoRelay& relay) : doc(d), relay_(relay) {
    // Sends the document's branching question to this object, and has crash reports collected
    // rather than handled by the usual hook. The destructor undoes both, so the relay never points
    // here after the test.
    relay_.to = this;
    prevCrash_ = SetCrashHook(this);
  }
  ~StepWhileAsked() override {
    SetCrashHook(prevCrash_);
    relay_.to = nullptr;
  }
  bool AskEnableBranching() override {
    // Only the first question starts a second step; if that step raised the question again, the
    // count would stop it from nesting further.
    if (asked++ == 0) {
      holdingWhenAsked = doc.holding;
      DoControlCommand(doc, CMD_FORWARD1, 1);
    }
    return true;
  }
  // Continuing lets the command run to its end; the test then requires the list of reports to be
  // empty.
  CrashAnswer Report(const char* text) override {
    reports.push_back(text);
    return CrashAnswer::Continue;
  }
  SceneDoc& doc;
  int32_t asked = 0, holdingWhenAsked = 0;
  std::vector<std::string> reports;

 private:
  UndoRelay& relay_;
  CrashHook* prevCrash_;
};

TEST_F(Executor, StepArrivingWhileTheFirstStepAsksAboutBranchingMovesWithoutTracking) {
  rec.trackingOpen = true;
  MenuStateOf(doc).pbrate = 0.5;
  SetCurrentFrame(doc, 12);
  const int32_t before = doc.GetInt(A_SCENE, SCENE_SELECTEDKIND);
  // A change made and then undone leaves one entry to redo, the condition under which the next
  // change raises the question.
  doc.BeginUndo();
  doc.SetInt(before + 3, A_SCENE, SCENE_SELECTEDKIND);
  doc.AcceptUndo("Earlier change");
  doc.UndoStep();
  ASSERT_EQ(doc.redolist.Count(), 1);
  StepWhileAsked asking(doc, undo);
  rec.calls.clear();
  DoControlCommand(doc, CMD_FORWARD1, 0);
  EXPECT_EQ(asking.reports, std::vector<std::string>{});
  EXPECT_EQ(asking.asked, 1);
  // One group was open when the question came, so the nested step ran inside the first step's undo
  // group.
  EXPECT_EQ(asking.holdingWhenAsked, 1);
  // The first step tracked frame 13; the second moved on to 14 untracked.
  Calls tracked;
  // Both steps refresh, and the nested one does so in the middle of the outer, so the log is
  // filtered by prefix instead of being passed through Run.
  for (const std::string& c : rec.calls)
    if (c.rfind("track ", 0) == 0) tracked.push_back(c);
  // The hook reads currentFrame for its log after its write. That it says 13 shows the second step
  // had not yet moved the frame when the first one tracked.
  EXPECT_EQ(tracked, Calls{"track 0 -1 at 13"});
  EXPECT_EQ(doc.currentFrame, 14);
  EXPECT_EQ(doc.holding, 0);
  EXPECT_EQ(LastUndo(), "Track Forwards 1 Frame");
  EXPECT_EQ(doc.undolist.Count(), 2);  // the branch point and the step
  doc.UndoStep();
  EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_SELECTEDKIND), before);
}

TEST_F(Executor, PlayAndDirection) {
  struct Case {
    int32_t id, value, button, playState;
    double rate;
    Calls calls;
    int32_t playAfter;
    double rateAfter;
  };
  // The value tells where the command came from: 0 is the button itself, 1 is elsewhere. In the
  // row {CMD_PLAY, 1, 1, 1, ...} the button is flipped from 1 to 0 first, and being off it turns
  // play_state from 1 (playing) to 2 (asked to stop). For CMD_DIRECTION a button ending at 1 gives
  // a negative rate and one ending at 0 a positive rate, with the size kept: 0.25 becomes -0.25.
  // Without a direction button nothing changes.
  const Case cases[] = {
      // Without the button: play when stopped, ask a playing one to stop.
      {CMD_PLAY, 0, -1, 0, 1, {"start"}, 1, 1},
      {CMD_PLAY, 1, -1, 1, 1, {}, 2, 1},
      // A clicked button has flipped itself; from elsewhere it is flipped first.
      {CMD_PLAY, 0, 1, 0, 1, {"start"}, 1, 1},
      {CMD_PLAY, 1, 0, 0, 1, {"button 1057 1", "start"}, 1, 1},
      {CMD_PLAY, 1, 1, 1, 1, {"button 1057 0"}, 2, 1},
      {CMD_PLAY, 0, 1, 1, 1, {}, 1, 1},
      {CMD_DIRECTION, 0, -1, 0, 2, {}, 0, 2},
      {CMD_DIRECTION, 0, 1, 0, 2, {"playbuttons"}, 0, -2},
      {CMD_DIRECTION, 1, 1, 0, -2, {"button 1065 0", "playbuttons"}, 0, 2},
      {CMD_DIRECTION, 1, 0, 0, 0.25, {"button 1065 1", "playbuttons"}, 0, -0.25},
  };
  for (const Case& c : cases) {
    (c.id == CMD_PLAY ? rec.playButton : rec.dirButton) = c.button;
    MenuStateOf(doc).play_state = c.playState;
    MenuStateOf(doc).pbrate = c.rate;
    EXPECT_EQ(Run(c.id, c.value), c.calls) << c.id << " " << c.value << " " << c.button;
    EXPECT_EQ(MenuStateOf(doc).play_state, c.playAfter) << c.id;
    EXPECT_EQ(MenuStateOf(doc).pbrate, c.rateAfter) << c.id;
  }
}

TEST_F(Executor, ToolStateAndWindows) {
  struct Case {
    int32_t id;
    int32_t toolType, createMode, shouldLock, cosys;
  };
  UiState(doc).tool_type = 2;
  UiState(doc).create_msh_mode = 0;
  UiState(doc).should_lock = 0;
  UiState(doc).tool_cosys = 0;
  // The tests set a bit that creation does not use, to show that turning creation on adds bit 0
  // and leaves the rest: 0x100 becomes 0x101.
  UiState(doc).view_flags = 0x100;
  // The rows build on each other: state is set just once, above, and each row lists all four
  // values after its command. CMD_CREATE toggles and leaves the tool type alone, while picking a
  // tool such as CMD_MOVE sets the type and ends creation. CMD_LOCK and CMD_COSYS each flip one
  // flag that survives later tool changes.
  const Case cases[] = {
      {CMD_CREATE, 2, 1, 0, 0}, {CMD_MOVE, 0, 0, 0, 0},    {CMD_CREATE, 0, 1, 0, 0}, {CMD_CREATE, 0, 0, 0, 0},
      {CMD_ROTATE, 1, 0, 0, 0}, {CMD_SEGMENTS, 3, 0, 0, 0}, {CMD_LOCK, 3, 0, 1, 0},   {CMD_COSYS, 3, 0, 1, 1},
      {CMD_SCALE, 2, 0, 1, 1},  {CMD_LOCK, 2, 0, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.id), Calls{});
    EXPECT_EQ(UiState(doc).tool_type, c.toolType) << c.id;
    EXPECT_EQ(UiState(doc).create_msh_mode, c.createMode) << c.id;
    EXPECT_EQ(UiState(doc).should_lock, c.shouldLock) << c.id;
    EXPECT_EQ(UiState(doc).tool_cosys, c.cosys) << c.id;
  }
  EXPECT_EQ(UiState(doc).view_flags, 0x101u);  // set when creation turned on, never cleared here
  EXPECT_EQ(LastUndo(), "");

  struct Fwd {
    int32_t id, floatPanel;
    bool shift, ctrl;
    Calls calls;
  };
  // Run strips only the outermost refresh, so a command that calls the executor again shows the
  // inner refresh in its row. Shift alone does not turn CMD_FILL into "Fill All", and
  // CMD_HIDE_PANELS reaches the hook only while float_panel is 0.
  const Fwd fwd[] = {
      {CMD_DELETE, 0, false, false, {"menu 40035"}},
      {CMD_FIT_TIME, 0, false, false, {"fit"}},
      {CMD_FILL, 0, false, false, {"zoom 0"}},
      {CMD_FILL, 0, true, false, {"zoom 0"}},
      // Shift and Ctrl: "Fill All" through the executor, with its own refresh.
      {CMD_FILL, 0, true, true, {"fillviewports", "zoom 1", "timebar", "viewarea", "errorline", "objsel", "panels", "reflist"}},
      {CMD_FILL_VIEWPORT, 0, false, false, {"fillfocus"}},
      {CMD_FILL_ALL, 0, false, false, {"fillviewports", "zoom 1"}},
      {CMD_PANEL_TRACKER, 0, false, false, {"panel 0"}},
      {CMD_PANEL_COORDS, 0, false, false, {"panel 2"}},
      {CMD_PANEL_HIERARCHY, 2, false, false, {"panel 15"}},
      {CMD_HIDE_PANELS, 0, false, false, {"hidepanels"}},
      {CMD_HIDE_PANELS, 2, false, false, {}},
      {CMD_HIDE_PANELS, 1, false, false, {}},
  };
  for (const Fwd& f : fwd) {
    UiState(doc).float_panel = f.floatPanel;
    rec.shift = f.shift;
    rec.ctrl = f.ctrl;
    EXPECT_EQ(Run(f.id), f.calls) << f.id;
  }
  // The ids do not rise with the panel numbers, as 1068 for panel 4 shows, so the mapping cannot
  // be computed from the id. An id without a panel gives -1.
  const int32_t switches[][2] = {{1085, 0},  {1088, 2},  {1095, 3},  {1068, 4},  {1097, 5},  {1099, 6},
                                 {1090, 7},  {1092, 8},  {1094, 9},  {1514, 10}, {2115, 11}, {2147, 12},
                                 {2159, 13}, {2196, 14}, {2231, 15}};
  for (const auto& s : switches) EXPECT_EQ(PanelOfSwitch(s[0]), s[1]);
  EXPECT_EQ(PanelOfSwitch(1087), -1);

  // Minimizing asks a running playback to stop, 1 to 2, but must not turn a stopped 0 into a stop
  // request.
  MenuStateOf(doc).play_state = 1;
  EXPECT_EQ(Run(CMD_MINIMIZE), Calls{"minimize"});
  EXPECT_EQ(MenuStateOf(doc).play_state, 2);
  MenuStateOf(doc).play_state = 0;
  EXPECT_EQ(Run(CMD_MINIMIZE), Calls{"minimize"});
  EXPECT_EQ(MenuStateOf(doc).play_state, 0);
}

TEST_F(Executor, ShowToggles) {
  // Selected meshes follow the first one's opposite.
  Fill([&] {
    doc.SetInt(1, A_MESH, meshes[0], kMeshShow);
    doc.SetInt(0, A_MESH, meshes[1], kMeshShow);
    doc.SetInt(1, A_MESH, meshes[2], kMeshShow);
  });
  // The first entry is meshes[1], which is hidden, so the first run shows both although meshes[0]
  // was visible already. On the second run it is visible and both are hidden. The unselected
  // meshes[2] keeps its 1.
  SelectMeshes({meshes[1], meshes[0]});
  SelectTrackers({trackers[0]});
  Run(CMD_SHOW);
  EXPECT_EQ(doc.GetInt(A_MESH, meshes[0], kMeshShow), 1);
  EXPECT_EQ(doc.GetInt(A_MESH, meshes[1], kMeshShow), 1);
  EXPECT_EQ(doc.GetInt(A_MESH, meshes[2], kMeshShow), 1);
  Run(CMD_SHOW);
  EXPECT_EQ(doc.GetInt(A_MESH, meshes[0], kMeshShow), 0);
  EXPECT_EQ(doc.GetInt(A_MESH, meshes[1], kMeshShow), 0);
  EXPECT_EQ(doc.undolist.Count(), 1);  // merged
  EXPECT_EQ(LastUndo(), "Show Mesh");
  // Selected meshes take precedence: the selected tracker's attribute was not even created, which
  // DT_NUL tells apart from a stored 0.
  EXPECT_EQ(doc.GetSafeType(A_TRACKER, trackers[0], kTrackerShown), DT_NUL);

  // No mesh: the selected trackers, from the first one's state.
  SelectMeshes({});
  Fill([&] { doc.SetInt(0, A_TRACKER, trackers[2], kTrackerShown); });
  SelectTrackers({trackers[2], trackers[1]});
  doc.ClearUndo();
  Run(CMD_SHOW);
  EXPECT_EQ(doc.GetInt(A_TRACKER, trackers[1], kTrackerShown), 1);
  EXPECT_EQ(doc.GetInt(A_TRACKER, trackers[2], kTrackerShown), 1);
  EXPECT_EQ(doc.GetSafeType(A_TRACKER, trackers[0], kTrackerShown), DT_NUL);
  EXPECT_EQ(LastUndo(), "Show Trackers");

  // Neither: the current item when it can be shown and hidden.
  SelectTrackers({});
  doc.ClearUndo();
  EXPECT_EQ(Run(CMD_SHOW), Calls{});
  // A current item alone is not enough; the command passes it on only once canShowHide is set.
  rec.thing = ThingInfo{true, -1, meshes[0], -1, false};
  EXPECT_EQ(Run(CMD_SHOW), Calls{});
  rec.thing.canShowHide = true;
  EXPECT_EQ(Run(CMD_SHOW), Calls{"thingshown"});
  EXPECT_EQ(LastUndo(), "Show/Hide something");
}

TEST_F(Executor, ShadowBits) {
  struct Case {
    int32_t id;
    std::vector<int32_t> before, after;  // MESH_SHADOW of the three meshes
  };
  SelectMeshes({meshes[1], meshes[2]});
  // Bit value 2 is casting and 1 is catching. In the first row the first selected mesh, meshes[1],
  // holds 1 and lacks casting, so 2 is added: 1 becomes 3, and 3 stays 3. In the last row it holds
  // 3 and has catching, so 1 is removed from both: 3 becomes 2, and 0 stays 0. The unselected
  // meshes[0] never changes.
  const Case cases[] = {
      {CMD_CAST_SHADOWS, {0, 1, 3}, {0, 3, 3}},   // first lacks cast: set on all, catch bits kept
      {CMD_CAST_SHADOWS, {0, 2, 1}, {0, 0, 1}},   // first has it: cleared on all
      {CMD_CATCH_SHADOWS, {3, 2, 3}, {3, 3, 3}},
      {CMD_CATCH_SHADOWS, {3, 3, 0}, {3, 2, 0}},
  };
  // A light as the current item does not matter while meshes are selected.
  rec.thing = ThingInfo{true, -1, -1, light, true};
  for (const Case& c : cases) {
    Fill([&] {
      for (int32_t i = 0; i < 3; ++i) doc.SetInt(c.before[i], A_MESH, meshes[i], kMeshShadow);
    });
    doc.ClearUndo();
    Run(c.id);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(doc.GetInt(A_MESH, meshes[i], kMeshShadow), c.after[i]) << c.id << " " << i;
    EXPECT_EQ(LastUndo(), "Cast/Catch Shadows");
  }
  // The light was the current item through all the rows, yet its flag was never written.
  EXPECT_EQ(doc.GetSafeType(A_LITE, light, kLiteCast), DT_NUL);

  // No mesh: "Cast Shadows" inverts the light's flag; "Catch Shadows" does nothing.
  SelectMeshes({});
  doc.ClearUndo();
  Run(CMD_CATCH_SHADOWS);
  EXPECT_EQ(LastUndo(), "");
  Run(CMD_CAST_SHADOWS);
  EXPECT_EQ(doc.GetInt(A_LITE, light, kLiteCast), 1);
  EXPECT_EQ(LastUndo(), "Change Light Cast Shadows");
  Run(CMD_CAST_SHADOWS);
  EXPECT_EQ(doc.GetInt(A_LITE, light, kLiteCast), 0);
  rec.thing = ThingInfo{};
  doc.ClearUndo();
  Run(CMD_CAST_SHADOWS);
  EXPECT_EQ(LastUndo(), "");
}

TEST_F(Executor, WholeReloadAndFar) {
  UiState(doc).affect_whole = 0;
  UiState(doc).should_lock = 0;
  // Turning the mode on also sets the lock and makes the active object the current item, which is
  // the undoable part. Turning it off clears both flags and calls no hook.
  EXPECT_EQ(Run(CMD_WHOLE), Calls{"thing 0 camera"});
  EXPECT_EQ(UiState(doc).affect_whole, 1);
  EXPECT_EQ(UiState(doc).should_lock, 1);
  EXPECT_EQ(LastUndo(), "Select active object");
  EXPECT_EQ(Run(CMD_WHOLE), Calls{});
  EXPECT_EQ(UiState(doc).affect_whole, 0);
  EXPECT_EQ(UiState(doc).should_lock, 0);

  EXPECT_EQ(Run(CMD_RELOAD_MESH), Calls{});
  rec.thing = ThingInfo{true, -1, meshes[2], -1, true};
  EXPECT_EQ(Run(CMD_RELOAD_MESH), Calls{"reload 2"});
  // The current mesh, enough for a reload, does not count here: CMD_FAR works on the selected list
  // alone and hands it over in list order.
  EXPECT_EQ(Run(CMD_FAR), Calls{});
  SelectMeshes({meshes[2], meshes[0]});
  EXPECT_EQ(Run(CMD_FAR), Calls{"far 2 0"});
}

TEST_F(Executor, ObjectItemsStayOnTheActiveShot) {
  struct Case {
    int32_t from, id, to;
  };
  // Objects 0 and 2 are on shot 0; 1 and 3 on shot 1.
  const Case cases[] = {{0, CMD_PREV_OBJECT, 2}, {2, CMD_PREV_OBJECT, 0}, {0, CMD_NEXT_OBJECT, 2},
                        {2, CMD_NEXT_OBJECT, 0}, {-1, CMD_NEXT_OBJECT, 2}, {3, CMD_NEXT_OBJECT, 0}};
  for (const Case& c : cases) {
    rec.thing = c.from >= 0 ? ThingInfo{true, c.from, -1, -1, true} : ThingInfo{};
    doc.ClearUndo();
    const std::string kind = c.to == 0 ? " camera" : " moving";
    EXPECT_EQ(Run(c.id), Calls{"thing " + std::to_string(c.to) + kind}) << c.from << " " << c.id;
    // Both directions use the same undo name.
    EXPECT_EQ(LastUndo(), "Next Object");
    // Only the current item moves; the active object stays as it was.
    EXPECT_EQ(doc.activeObject, 0);
  }
}

TEST_F(Executor, SwitchActiveObjectWraps) {
  // Same range on both shots: the time bar is put back.
  Fill([&] { SetActiveObject(doc, movB); });
  RefreshActiveObject(doc);
  doc.ClearUndo();
  // From the last object, 3, the switch wraps to 0. It crosses to the other shot, but as both run
  // from 10 to 20 the bar's scale and offset are restored as they were read.
  EXPECT_EQ(Run(CMD_SWITCH_OBJECT), (Calls{"setbar 3 7", "title"}));
  EXPECT_EQ(doc.activeObject, 0);
  EXPECT_EQ(doc.activeShot, 0);
  EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_ACTOBJ), 0);
  EXPECT_EQ(LastUndo(), "Change active object");
  // Another range: the time bar is fitted; backwards from 0 wraps to the last.
  Fill([&] { SetShotRange(1, 5, 30); });
  EXPECT_EQ(Run(CMD_SWITCH_OBJECT_BACK), (Calls{"fit", "title"}));
  EXPECT_EQ(doc.activeObject, movB);
  EXPECT_EQ(doc.activeShot, 1);
  // Both switches merged into one step, which goes back to where they began.
  EXPECT_EQ(doc.undolist.Count(), 1);
  doc.UndoStep();
  EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_ACTOBJ), movB);
}

// A form put in while a command runs (only tests do that) waits for the next
// command: the running one keeps the forms it began with.
TEST_F(Executor, ACommandKeepsTheFormsItBeganWith) {
  // Replaces itself with the recorder in the middle of a switch, between the reading of the time
  // bar and its restoring.
  struct SwappingPlay : ControlPlayHooks {
    ControlPlayHooks* next = nullptr;
    std::vector<std::string> calls;
    void GetTimeBar(SceneDoc&, double& s, double& o) override {
      s = 1, o = 0;
      SetControlPlayHooks(next);
    }
    void SetTimeBar(SceneDoc&, double, double) override { calls.push_back("setbar"); }
    void FitTimeBar(SceneDoc&) override { calls.push_back("fit"); }
  } first;
  // The setter returns the recorder, which becomes the form to swap in. After the command it is
  // installed again, so no registry refers to this local object when the test ends.
  first.next = SetControlPlayHooks(&first);
  Fill([&] { SetActiveObject(doc, movB); });
  RefreshActiveObject(doc);
  // "setbar" is missing from the recorder's log because it went to the form the command began
  // with, as the next check shows.
  EXPECT_EQ(Run(CMD_SWITCH_OBJECT), (Calls{"title"}));
  EXPECT_EQ(first.calls, (Calls{"setbar"}));
  EXPECT_EQ(&CurrentControlPlayHooks(), static_cast<ControlPlayHooks*>(&rec));
  // The next command reads the form now installed.
  EXPECT_EQ(Run(CMD_FIT_TIME), (Calls{"fit"}));
  EXPECT_EQ(first.calls, (Calls{"setbar"}));
}

TEST_F(Executor, LayoutNames) {
  rec.layouts = {{"Quad", 2}, {"My Layout", 4}, {"Camera", 0}};
  struct Case {
    int32_t id;
    Calls calls;
    int32_t viewType;
  };
  // A layout that is found has the current panes stored before it is shown, since showing it
  // replaces them. Index 0 is a real layout; only -1 means not found, and then nothing is stored
  // or shown and viewType stays at the 0 of the row before. The play bar is refilled either way.
  const Case cases[] = {
      {CMD_LAYOUT_QUAD_VIEW, {"find Quad", "store", "views 2", "playbar refill"}, 2},
      {CMD_LAYOUT_MY, {"find My Layout", "store", "views 4", "playbar refill"}, 4},
      {CMD_LAYOUT_CAMERA_VIEW, {"find Camera", "store", "views 0", "playbar refill"}, 0},
      {CMD_LAYOUT_QUAD_PERSPECTIVE, {"find Quad Perspective", "playbar refill"}, 0},
      {CMD_LAYOUT_DOZOVEVIDU, {"find Dozovevidu", "playbar refill"}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.id), c.calls) << c.id;
    EXPECT_EQ(MenuStateOf(doc).viewType, c.viewType) << c.id;
  }
  // The two ends of three separate id ranges, then the neighbours just outside each end.
  for (int32_t id : {30028, 30037, 30044, 30048, 30057, 30066}) EXPECT_TRUE(IsLayoutCommand(id)) << id;
  for (int32_t id : {30027, 30038, 30043, 30049, 30056, 30067}) EXPECT_FALSE(IsLayoutCommand(id)) << id;
}

TEST_F(Executor, SolveAndPlace) {
  // The scope is set first in either case. Without an assistant client the solve runs here; with
  // one, the executor sends an event in its place.
  EXPECT_EQ(Run(CMD_GO), (Calls{"scope 2 -1", "solve 0"}));
  rec.assistants = 1;
  EXPECT_EQ(Run(CMD_GO), (Calls{"scope 2 -1", "event 0 13"}));

  // Shift is passed on to the placement. The "Fill All" that follows runs through the executor and
  // so refreshes once itself, yet the newest undo step is still the placement's.
  rec.shift = true;
  EXPECT_EQ(Run(CMD_AUTO_PLACE),
            (Calls{"autoplace 0 shift", "fillviewports", "zoom 1", "timebar", "viewarea", "errorline", "objsel",
                   "panels", "reflist"}));
  EXPECT_EQ(LastUndo(), "Auto-assign coordinate system");
}

TEST_F(Executor, RegisteredHandlersAndSuppression) {
  std::vector<int32_t> seen;
  RegisterControlCommand(1049, [&](SceneDoc& d, int32_t id, int32_t value) {
    EXPECT_EQ(&d, &doc);
    // Packs both arguments into one number: id 1049 with value 1 gives 10491.
    seen.push_back(id * 10 + value);
  });
  EXPECT_TRUE(HasControlCommand(1049));
  Run(1049, 1);
  Run(1049, 0);
  EXPECT_EQ(seen, (std::vector<int32_t>{10491, 10490}));
  // A null handler removes the entry. This must happen before the test ends, because the handler
  // refers to the local vector.
  RegisterControlCommand(1049, nullptr);
  EXPECT_FALSE(HasControlCommand(1049));
  EXPECT_EQ(Run(1049), Calls{});

  // Two increments and one decrement leave one level of suppression open. The empty Fill must not
  // lift it, so the write in the group below adds nothing to pending, and accepting the group
  // leaves no step.
  IncNestCount(doc);
  IncNestCount(doc);
  DecNestCount(doc);
  Fill([] {});
  doc.BeginUndo();
  doc.SetInt(9, A_SCENE, SCENE_SELECTEDKIND);
  EXPECT_EQ(doc.pending.Count(), 0);
  doc.AcceptUndo("x");
  DecNestCount(doc);
  EXPECT_EQ(doc.suppress, 0);
  EXPECT_EQ(LastUndo(), "");

  // Slot 1 is left unfilled between two filled ones; after the call every slot must read null, so
  // no stale pointer stays in the work.
  AutoPlaceWork work;
  work.buffers[0] = std::malloc(8);
  work.buffers[2] = std::malloc(8);
  FreeAutoPlaceWork(work);
  for (void* b : work.buffers) EXPECT_EQ(b, nullptr);
}

}  // namespace
