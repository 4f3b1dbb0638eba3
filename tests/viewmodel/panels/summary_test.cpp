/*
 * Drives the summary panel's state, text and command functions on a real SceneDoc, with recording
 * fakes in place of the steps that would ask, detect, tune or solve. SummaryTest installs the
 * fakes before each of its tests and puts the previous hooks back afterwards. A test sets up the
 * scene, sends SummaryCommand, then reads the effect from the fakes' call lists, the undo stack,
 * the saved bytes or the view that SummaryRefresh fills. The plain tests need no fixture: two
 * check pure mappings, and the last runs the real hold preparation on a tracked scene.
 */
#include "viewmodel/panels/summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/uihooks.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/objaxs.h"
#include "scene/objects.h"
#include "scene/testkit.h"
#include "scenedb/iosvc.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "commands/ctlcmd.h"
#include "features/nnmodel.h"
#include "scene/objaxs.h"
#include "support/trkscene.h"
#include "tracking/trkdir.h"
#include "tracking/trkrec.h"

namespace {

// Appends a short text for most calls, so a test can compare both which steps ran and their order.
// ConfirmLeaveTripod and CanSolve only answer and are not recorded, which lets a test expect an
// empty list even though the panel asked them.
class FakeRun final : public SummaryHooks {
 public:
  // Result of RunBlipDetection. The default false plays a cancelled run, so a test that wants
  // peeling and tuning must set it to true.
  bool detect = false;
  int32_t fineTune = 1, stereo = 2, leave = 1;
  std::vector<std::string> calls;
  // The comma operator records the call first and then yields the answer as the return value;
  // FineTuneObject does the same.
  int32_t StereoModeDialog() override { return calls.push_back("stereo"), stereo; }
  void NewShot(SceneDoc&) override { calls.push_back("new"); }
  // Makes a blip even when it returns false, so a cancelled run leaves a real scene change that
  // the undo step has to cover.
  bool RunBlipDetection(SceneDoc& doc, int32_t shot, int32_t, int32_t) override {
    calls.push_back("detect");
    // Some blips appear before the run ends.
    doc.MakeNode(A_BLIP, shot, 0);
    return detect;
  }
  void PeelBlips(SceneDoc&, int32_t o) override { calls.push_back("peel " + std::to_string(o)); }
  int32_t FineTuneObject(SceneDoc&, int32_t o) override { return calls.push_back("tune " + std::to_string(o)), fineTune; }
  void RunHoldPrep(SceneDoc&, int32_t cam, int32_t) override { calls.push_back("hold " + std::to_string(cam)); }
  int32_t ConfirmLeaveTripod(SceneDoc&, int32_t) override { return leave; }
  void CoordSysToolClick(SceneDoc&, int32_t which) override { calls.push_back("coords " + std::to_string(which)); }
  bool CanSolve() override { return solver; }
  bool solver = true;  // stands in for a hook that serves the solve steps
};

// Serves both control interfaces from one object, so scope, event and solve calls land in one list
// and their relative order can be checked.
class FakeSolve final : public ControlHooks, public ControlSolveHooks {
 public:
  // Zero makes the panel solve by itself; with 1 the run sends a UI event instead of calling
  // RunSolveStep.
  int32_t clients = 0;
  std::vector<std::string> calls;
  void SetPhaseRunScope(SceneDoc&, int32_t mode, int32_t target) override {
    calls.push_back("scope " + std::to_string(mode) + " " + std::to_string(target));
  }
  int32_t CountAssistantClients() override { return clients; }
  void NotifyUiEvent(int32_t id, int32_t kind) override {
    calls.push_back("event " + std::to_string(id) + " " + std::to_string(kind));
  }
  void RunSolveStep(SceneDoc&, int32_t mode) override { calls.push_back("solve " + std::to_string(mode)); }
};

class SummaryTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    // Each setter returns the hooks it replaces, and these are kept for TearDown. The same
    // FakeSolve is registered twice, once for each interface it implements.
    prevRun_ = SetSummaryHooks(&run);
    prevCtl_ = SetControlHooks(&solve);
    prevSolve_ = SetControlSolveHooks(&solve);
    MakeScene(doc);
  }
  // Undoes SetUp in reverse order. The installed hooks point at members of this fixture, so they
  // must be replaced before the fixture is destroyed.
  void TearDown() override {
    SetControlSolveHooks(prevSolve_);
    SetControlHooks(prevCtl_);
    SetSummaryHooks(prevRun_);
    DocTest::TearDown();
  }
  // Finds the depth of the undo stack by asking for entry 0, 1, 2 and so on until one is missing:
  // with two steps, entries 0 and 1 succeed, entry 2 fails and the result is 2.
  int32_t Undos() const {
    int32_t n = 0;
    Str s;
    while (doc.GetUndoText(s, n)) ++n;
    return n;
  }
  // Entry 0 is the most recent step, so this names what the last command left behind.
  std::string Newest() const {
    Str s;
    doc.GetUndoText(s, 0);
    return s.Text();
  }
  // Writes scene state directly with suppress raised, without opening an undo step. The counter
  // must come down again by the same amount.
  void Set(int32_t v, int32_t a0, int32_t a1, int32_t a2 = -1) {
    ++doc.suppress;
    doc.SetInt(v, a0, a1, a2);
    --doc.suppress;
  }
  // Returns the scene file's bytes, so two calls can be compared to show that nothing that gets
  // saved has changed.
  std::string Saved(const char* name) {
    EXPECT_GT(WriteScene(doc, File(name).c_str()), 0);
    return ReadBytes(File(name));
  }

  SceneDoc doc;
  FakeRun run;
  FakeSolve solve;

 private:
  SummaryHooks* prevRun_ = nullptr;
  ControlHooks* prevCtl_ = nullptr;
  ControlSolveHooks* prevSolve_ = nullptr;
};

// Modes 2 and 3 count as on tripod, 0 and 1 as off, and a mode outside these, such as 10, gives
// the third state. An error of 0 reads as not solved rather than as a perfect solve.
TEST(SummaryPanel, ControlStatesAndTexts) {
  struct Case {
    int32_t mode, tripod;
  } tripod[] = {{0, SUMM_UNCHECKED}, {1, SUMM_UNCHECKED}, {2, SUMM_CHECKED}, {3, SUMM_CHECKED}, {10, SUMM_INDETERMINATE}};
  for (const Case& c : tripod) EXPECT_EQ(SummaryTripodState(c.mode), c.tripod) << c.mode;
  EXPECT_EQ(SummaryZoomState(1), SUMM_UNCHECKED);
  EXPECT_EQ(SummaryZoomState(2), SUMM_CHECKED);
  EXPECT_EQ(SummaryZoomState(0), SUMM_INDETERMINATE);
  Str s;
  SummaryErrorText(0.4275, s);
  EXPECT_STREQ(s.Text(), "Error: 0.4275 hpix");
  SummaryErrorText(0, s);
  EXPECT_STREQ(s.Text(), "Not solved");
  // Checked and unchecked "On Tripod" from each mode.
  struct Flip {
    bool checked;
    int32_t from, to;
  } flips[] = {{false, 3, 1}, {false, 2, 0}, {false, 0, 0}, {true, 0, 2}, {true, 1, 3}, {true, 3, 2}};
  // Unchecking takes 3 to 1 and 2 to 0 and leaves 0 alone. Checking takes 0 to 2 and 1 to 3, but a
  // 3 that is checked again becomes 2, so checking twice is not the same as checking once.
  for (const Flip& f : flips) EXPECT_EQ(SummaryTripodMode(f.checked, f.from), f.to) << f.checked << " " << f.from;
}

// In these cases an odd dominance gives the left eye mode 6 and an even one gives it to the right
// eye. The other eye gets 2 for the tripod button and 0 for the automatic one, while the stereo
// button gives both eyes 8.
TEST(SummaryPanel, StereoModesFollowTheDominantEye) {
  struct Case {
    int32_t button, dominance, left, right;
  } cases[] = {
      {IDC_STMD_TRIPOD, 3, 6, 2}, {IDC_STMD_TRIPOD, 1, 6, 2}, {IDC_STMD_TRIPOD, 0, 2, 6}, {IDC_STMD_TRIPOD, 2, 2, 6},
      {IDC_STMD_AUTO, 1, 6, 0},   {IDC_STMD_AUTO, 0, 0, 6},   {IDC_STMD_STEREO, 3, 8, 8},
  };
  for (const Case& c : cases) {
    // Both outputs start at -1, which no case expects, so an output left unwritten fails the
    // comparison.
    SolveMode l = static_cast<SolveMode>(-1), r = l;
    ASSERT_TRUE(SummaryStereoModes(c.button, c.dominance, &l, &r));
    EXPECT_EQ(l, c.left) << c.button << " " << c.dominance;
    EXPECT_EQ(r, c.right) << c.button << " " << c.dominance;
  }
  SolveMode l, r;
  // An id that is not a stereo button is refused. Only the return value is checked, because l and
  // r were never given a value.
  EXPECT_FALSE(SummaryStereoModes(2, 0, &l, &r));
}

TEST_F(SummaryTest, RefreshShowsTheScene) {
  // Mode 10 is neither a tripod nor a free mode, so the box below must show the third state.
  Set(10, A_OBJECT, 0, OBJ_SOLVEMD);
  ++doc.suppress;
  doc.SetDouble(0.4275, A_OBJECT, 0, OBJ_SCNERR);
  --doc.suppress;
  SummaryView v;
  SummaryRefresh(doc, 0, &v);
  EXPECT_EQ(v.tripod, SUMM_INDETERMINATE);
  EXPECT_EQ(v.error, "Error: 0.4275 hpix");
  EXPECT_TRUE(v.holdEnabled);
  EXPECT_FALSE(v.hold);

  SummaryCommand(doc, IDC_SLV_LOCK_HOLD, 0, true, nullptr);
  EXPECT_EQ(Newest(), "Camera holding at position");
  SummaryRefresh(doc, 0, &v);
  EXPECT_TRUE(v.hold);

  doc.BeginUndo();
  const int32_t moving = NewObject(doc, true);
  doc.AcceptUndo("New object");
  doc.activeObject = moving;
  SummaryRefresh(doc, 0, &v);
  EXPECT_FALSE(v.holdEnabled);  // a moving object
  EXPECT_TRUE(v.hold);          // its camera still holds
  // The error text follows the active object: the 0.4275 was stored on object 0, and the new
  // object has no solve yet.
  EXPECT_EQ(v.error, "Not solved");
}

// The neural-net list holds the installed blip models in table order; a
// choice names the model's folder and copies its settings into the shot.
TEST_F(SummaryTest, NeuralNetListAndChoice) {
  struct Model {
    const char* folder;
    const char* name;
    int32_t kind, tile;
    double ampl;
  };
  const Model models[] = {{"z_blips", "Zeta blips", NNKIND_BLIPS, 64, 0.05},
                          {"b_super", "Supervised", NNKIND_SUPV, 32, 0.5},
                          {"a_both", "Both kinds", NNKIND_BLIPS | NNKIND_SUPV, 96, 0.07}};
  // The model table is global, so the test empties it first to control the row numbers and empties
  // it again at the end to leave no models for later tests.
  FreeNNModels();
  for (const Model& m : models) {
    auto* n = new NNModel;
    n->folder.Assign(m.folder);
    n->name.Assign(m.name);
    n->kind = m.kind;
    // Every setting gets a different value, so a copy into the wrong attribute shows: tile 96 must
    // arrive as 96, 97 and 98, and amplitude 0.07 as 0.07, 1.07 and 2.07.
    n->tile_width = m.tile, n->tile_height = m.tile + 1, n->tiles_per_batch = m.tile + 2;
    n->minimum_ampl = m.ampl, n->minimum_contrast = m.ampl + 1, n->blip_density = m.ampl + 2;
    NNModelTable.push_back(n);
  }
  const int32_t shot = doc.activeShot;
  SummaryView v;
  SummaryRefresh(doc, 0, &v);
  // "Supervised" lacks the blip kind and is skipped, so rows and table positions differ: row 1 is
  // table entry 0 and row 2 is entry 2. The folder names are out of alphabetical order to show
  // that the list is not sorted.
  EXPECT_EQ(v.nnModels, (std::vector<std::string>{"(no neural net)", "Zeta blips", "Both kinds"}));
  EXPECT_EQ(v.nnModelSel, 0);

  const int32_t before = Undos();
  ASSERT_TRUE(SetShotNNModel(doc, 2));
  EXPECT_EQ(Undos(), before + 1);
  EXPECT_EQ(Newest(), "Set Neural Net Model");
  Str name;
  doc.GetString(name, A_SHOT, shot, SHOT_NNMODEL);
  EXPECT_STREQ(name.Text(), "a_both");
  EXPECT_EQ(doc.GetInt(A_SHOT, shot, SHOT_NNTILEW), 96);
  EXPECT_EQ(doc.GetInt(A_SHOT, shot, SHOT_NNTILEH), 97);
  EXPECT_EQ(doc.GetInt(A_SHOT, shot, SHOT_NNTILEBATCH), 98);
  EXPECT_DOUBLE_EQ(doc.GetDouble(A_SHOT, shot, SHOT_NNMINAMP), 0.07);
  EXPECT_DOUBLE_EQ(doc.GetDouble(A_SHOT, shot, SHOT_NNSETTING), 1.07);
  EXPECT_DOUBLE_EQ(doc.GetDouble(A_SHOT, shot, SHOT_NNDENSITY), 2.07);
  SummaryRefresh(doc, 0, &v);
  EXPECT_EQ(v.nnModel, "a_both");
  EXPECT_EQ(v.nnModelSel, 2);

  // The same name again, or an entry past the list: no step.
  EXPECT_FALSE(SetShotNNModel(doc, 2));
  EXPECT_FALSE(SetShotNNModel(doc, 3));
  EXPECT_FALSE(SetShotNNModel(doc, -1));
  // The count still holds only the one step from the first choice, so the three refused calls left
  // no empty steps.
  EXPECT_EQ(Undos(), before + 1);

  // "(no neural net)" clears the name and keeps the settings.
  ASSERT_TRUE(SetShotNNModel(doc, 0));
  doc.GetString(name, A_SHOT, shot, SHOT_NNMODEL);
  EXPECT_STREQ(name.Text(), "");
  EXPECT_EQ(doc.GetInt(A_SHOT, shot, SHOT_NNTILEW), 96);

  // A model the scene names that is not installed shows as none.
  ++doc.suppress;
  doc.SetString("gone", A_SHOT, shot, SHOT_NNMODEL);
  --doc.suppress;
  SummaryRefresh(doc, 0, &v);
  EXPECT_EQ(v.nnModelSel, 0);
  FreeNNModels();
}

// Without a solver the steps that need one are greyed, and sent anyway they
// change nothing and say why on the status line.
class StatusLine final : public UiHooks {
 public:
  // Kept as a list so the test can tell one message from several.
  std::vector<std::string> texts;
  void PostStatusText(const char* text) override { texts.push_back(text); }
};

TEST_F(SummaryTest, SolveStepsWaitForASolver) {
  StatusLine status;
  UiHooks* prevUi = SetUiHooks(&status);
  run.solver = false;
  SummaryView v;
  SummaryRefresh(doc, 0, &v);
  EXPECT_EQ(v.solveSteps, 0);
  // Covers a full run, a solve, an automatic placement and the coordinate button, since each of
  // them depends on the solver.
  const int32_t ids[] = {IDC_SUMM_RUN_ALL, IDC_SUMM_SOLVE, CMD_AUTO_PLACE, IDC_S3D_TRIGND};
  for (int32_t id : ids) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(SummaryNeedsSolver(id));
    const int32_t before = Undos();
    // An accepted coordinate click would advance this stage, so a value still at 0 shows the
    // refusal came before any change.
    int32_t stage = 0;
    status.texts.clear();
    SummaryCommand(doc, id, 0, true, &stage);
    EXPECT_EQ(Undos(), before);
    EXPECT_EQ(stage, 0);
    // Must stop the test on failure, because the next line reads entry 0.
    ASSERT_EQ(status.texts.size(), 1u);
    EXPECT_NE(status.texts[0].find("solver is not available"), std::string::npos);
  }
  EXPECT_TRUE(run.calls.empty());
  EXPECT_TRUE(solve.calls.empty());
  EXPECT_FALSE(SummaryNeedsSolver(IDC_SUMM_RUN_AUTO));  // tracking alone runs
  run.solver = true;
  SummaryRefresh(doc, 0, &v);
  EXPECT_EQ(v.solveSteps, 1);
  SetUiHooks(prevUi);
}

TEST_F(SummaryTest, CommandsMakeOneStepEach) {
  struct Case {
    int32_t id;
    bool checked;
    const char* step;
  } cases[] = {{IDC_SUMM_ZOOM, true, "Set lens mode"},           {IDC_SUMM_TRIPOD, true, "Set solving mode"},
               {IDC_SUMM_CORNERS, true, "Set do-corners mode"},  {IDC_SUMM_FTUNE, true, "Set fine-tune automode"},
               {IDC_SUMM_AUTOCLEAN, true, "Set auto-clean enable"}, {IDC_SUMM_ENAUTOPLACE, true, "Set auto-autoplace enable"}};
  // Each command must add exactly one undo step; a command that opened two, or none, would break
  // the user's single undo.
  for (const Case& c : cases) {
    const int32_t before = Undos();
    SummaryCommand(doc, c.id, 0, c.checked, nullptr);
    EXPECT_EQ(Undos(), before + 1) << c.step;
    EXPECT_EQ(Newest(), c.step);
  }
  SummaryView v;
  SummaryRefresh(doc, 0, &v);
  EXPECT_EQ(v.zoom, SUMM_CHECKED);
  EXPECT_EQ(v.tripod, SUMM_CHECKED);
  EXPECT_EQ(v.corners, 1);
  // The corners setting goes to the preferences as well as to the scene.
  EXPECT_EQ(PrefInt(PREF_corners), 1);
  EXPECT_EQ(v.autoClean, 1);
  EXPECT_EQ(v.autoPlace, 1);

  // Leaving the tripod, refused: nothing changes.
  run.leave = 0;
  const int32_t before = Undos();
  SummaryCommand(doc, IDC_SUMM_TRIPOD, 0, false, nullptr);
  EXPECT_EQ(Undos(), before);
  SummaryRefresh(doc, 0, &v);
  EXPECT_EQ(v.tripod, SUMM_CHECKED);

  // "Coords": five clicks walk its states; the tool starts at "Or" only.
  int32_t stage = 0;
  std::vector<std::string> texts;
  for (int i = 0; i < 5; ++i) {
    SummaryCommand(doc, IDC_S3D_TRIGND, 0, true, &stage);
    texts.push_back(SummaryCoordsText(stage));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Or", "LR", "FB", "Pl", "Coords"}));
  // Five clicks reach the tool only once. None of the commands sent earlier in this test recorded
  // a hook call either.
  EXPECT_EQ(run.calls, (std::vector<std::string>{"coords -1"}));
}

TEST_F(SummaryTest, AutoWithoutAShotChangesNothing) {
  Set(0, A_SCENE, SCENE_AUTOPLACE);
  // With 0 stored the run has its answer and asks nothing; the next test stores -1 to get the
  // question.
  SetPrefInt(PREF_autoplace, 0);
  ++doc.suppress;
  doc.SetString("", A_SHOT, 0, SHOT_NAME);
  --doc.suppress;
  const std::string before = Saved("before.zvj");
  const int32_t undos = Undos();
  SummaryCommand(doc, IDC_SUMM_RUN_ALL, 0, false, nullptr);
  // The fake only records the request for a new shot and sets none up, so the run ends there,
  // before detection or any undo step.
  EXPECT_EQ(run.calls, (std::vector<std::string>{"new"}));
  EXPECT_EQ(Undos(), undos);
  EXPECT_EQ(Saved("after.zvj"), before);
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(SummaryTest, CancelledDetectionIsOneStepThatUndoesWhole) {
  ++doc.suppress;
  doc.SetString("/shots/a.####.jpg", A_SHOT, 0, SHOT_NAME);
  --doc.suppress;
  // -1 means not yet decided, so the run asks once and stores the answer; the queued yes becomes
  // 1.
  SetPrefInt(PREF_autoplace, -1);
  ui.answers = {UIA_YES};
  const std::string before = Saved("before.zvj");
  const int32_t undos = Undos();
  SummaryCommand(doc, IDC_SUMM_RUN_ALL, 0, false, nullptr);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].title, "Full-automatic track and solve");
  EXPECT_EQ(PrefInt(PREF_autoplace), 1);
  // "Update autoplace setting", then "Find blips".
  EXPECT_EQ(Undos(), undos + 2);
  EXPECT_EQ(Newest(), "Find blips");
  EXPECT_EQ(run.calls, (std::vector<std::string>{"detect"}));
  EXPECT_TRUE(solve.calls.empty());
  // Two undos match the two steps above. The second one must also take back the scene's autoplace
  // setting, or the bytes would differ.
  doc.UndoStep();
  doc.UndoStep();
  EXPECT_EQ(Saved("undone.zvj"), before);

  // A second run asks nothing.
  SummaryCommand(doc, IDC_SUMM_RUN_ALL, 0, false, nullptr);
  // The undos restored the scene but not the preference, which still holds 1, so the box count
  // stays at one.
  EXPECT_EQ(ui.boxes.size(), 1u);
}

TEST_F(SummaryTest, FullRunPeelsTunesAndSolves) {
  ++doc.suppress;
  doc.SetString("/shots/a.####.jpg", A_SHOT, 0, SHOT_NAME);
  // Turns on automatic fine-tuning, which is what puts "tune 0" after the peeling.
  doc.SetInt(1, A_SCENE, SCENE_FTUNE_AUTO);
  --doc.suppress;
  SetPrefInt(PREF_autoplace, 0);
  run.detect = true;
  SummaryCommand(doc, IDC_SUMM_RUN_ALL, 0, false, nullptr);
  EXPECT_EQ(run.calls, (std::vector<std::string>{"detect", "peel 0", "tune 0"}));
  EXPECT_EQ(Newest(), "Auto-Track");
  // The scope is set before the solve starts, and the order in the list proves it.
  EXPECT_EQ(solve.calls, (std::vector<std::string>{"scope 2 -1", "solve 1"}));

  // With the assistant connected the solve is handed over.
  solve.calls.clear();
  solve.clients = 1;
  Set(1, A_SCENE, SCENE_AUTOPLACE);
  SummaryCommand(doc, IDC_SUMM_RUN_ALL, 0, false, nullptr);
  // The scope is still set here, but the event replaces the solve call.
  EXPECT_EQ(solve.calls, (std::vector<std::string>{"scope 2 -1", "event 1 13"}));

  // A cancelled fine-tune keeps the trackers and skips the solve.
  solve.calls.clear();
  solve.clients = 0;
  run.fineTune = 0;
  SummaryCommand(doc, IDC_SUMM_RUN_ALL, 0, false, nullptr);
  EXPECT_EQ(Newest(), "Auto-Track");
  // Not even the scope is set, so the run stops before the solve phase begins.
  EXPECT_TRUE(solve.calls.empty());
}

}  // namespace

// The full-automatic run's "Hold Prep Tool" step prepares with the scene's
// settings (a new scene's: Clone to Far, all trackers, every transition): a
// tracker across a hold run gets its far clone, the tracker itself stays.
TEST(SummaryHoldPrep, RunsTheHoldPreparation) {
  TrkScene s(100);
  int32_t t = -1;
  s.Fill([&] {
    // The hold starts at frame 40 and is released at 60, well inside the 100 frames, so the
    // tracker sees the camera both moving and holding on either side.
    SetObjAxisLockAt(s.doc, s.camera, 40, AXL_HOLD, AXL_HOLD);
    SetObjAxisLockAt(s.doc, s.camera, 60, 0, AXL_HOLD);
    s.doc.SetInt(2, A_OBJECT, s.camera, OBJ_TRANSIT);
    s.axs().CreateTrk(t, s.camera);
    s.axs().SetTrkEnabled(t, 0, true);
    // The tracker is valid on every frame and drifts by 0.01 a frame, reaching 0.5 at frame 50, so
    // it spans the whole hold.
    for (int32_t f = 0; f < 100; ++f) s.axs().SetTrkFrame(t, f, TRK_FLAGS_TRACKED, Point(0.01 * f, 0), 1, true);
    s.axs().SetTrkKey(t, 0, Point(0, 0), true);
  });
  AutoTrackSummaryHooks h;
  // The undo step is opened and accepted here, around the hook call, rather than left to the hook.
  s.doc.BeginUndo();
  h.RunHoldPrep(s.doc, s.camera, 0);
  s.doc.AcceptUndo("Hold Prep Tool");
  // The original plus one clone. The test must stop on any other count, because tracker 1 is read
  // next.
  ASSERT_EQ(s.axs().TNTracker(), 2);
  EXPECT_TRUE(s.axs().IsTrkFar(1));
  std::vector<int32_t> spans;
  GetTrkEnabledSpans(s.axs(), 1, 0, 99, spans);
  // Spans come as first and last frame pairs. The far clone starts three frames before the lock at
  // 40 and ends two frames after the release at 60, so it overlaps the moving parts.
  EXPECT_EQ(spans, (std::vector<int32_t>{37, 62}));
  // The same vector is reused; the expected single pair shows that the call replaces its contents
  // instead of adding to them.
  GetTrkEnabledSpans(s.axs(), t, 0, 99, spans);
  EXPECT_EQ(spans, (std::vector<int32_t>{0, 99}));
}
