// The Scene's work methods against the program's own runs: "Scene.Solve()"
// against the solve the menu runs on one generated shot (the same camera
// path, field of view and tracker positions), and "RunTrackersFwd" against
// the executor's forward tracking (the same scene bytes).
#include <gtest/gtest.h>

#include "support/trkhookfns.h"

#include <cmath>
#include <string>

#include "bundle/genscene.h"
#include "bundle/solveoptions.h"
#include "commands/menucmd.h"
#include "phases/phaseops.h"
#include "phases/phaserows.h"
#include "phases/phleaf.h"
#include "phases/solveall.h"
#include "phases/testkit.h"
#include "commands/ctlcmd.h"
#include "scenedb/iosvc.h"
#include "scripting/testkit.h"
#include "support/tempdir.h"
#include "tracking/trkaxs.h"
#include "tracking/trktask.h"
#include "support/phaseforms.h"

namespace {

using namespace phtest;

struct Solved {
  std::vector<Transform> poses;
  std::vector<Vector> points;
  double fov = 0;
};

Solved Read(SceneDoc& doc, int32_t frames) {
  LeafPhase ph(doc);
  Solved s;
  for (int32_t f = 0; f < frames; ++f) {
    Transform T;
    int32_t kt = 0;
    ph.GetObjSolvedPose(0, f, T, kt);
    s.poses.push_back(T);
  }
  for (int32_t t = 0; t < ph.TrkCount(); ++t) {
    Vector v;
    ph.GetTrkSolved(v, t);
    s.points.push_back(v);
  }
  ph.GetObjFov(0, 0, s.fov);
  return s;
}

TEST(SceneSolve, ScriptSolveEqualsTheMenusSolveRun) {
  InstallPhaseForms();
  constexpr int32_t kShotFrames = 30;
  GenScene g = MakeAutoShot(61u, kShotFrames);
  MemPhase& p = g.phase;

  TrkScene menu(30);
  WriteMemScene(p, menu);
  menu.doc.solveClearMode = 2, menu.doc.solvePhase = -1;
  ASSERT_EQ(RunSolveHeadless(menu.doc, 0), 1);
  const Solved want = Read(menu.doc, kShotFrames);

  TrkScene script(30);
  WriteMemScene(p, script);
  SceneHost host;
  RunScript(script.doc, "Scene.Solve()");
  EXPECT_TRUE(host.errors.empty());
  EXPECT_EQ(script.doc.solveClearMode, 2);
  EXPECT_EQ(script.doc.solvePhase, -1);
  const Solved got = Read(script.doc, kShotFrames);

  ASSERT_EQ(got.points.size(), want.points.size());
  double worst = 0, extent = 0;
  for (size_t i = 0; i < want.points.size(); ++i) {
    const Vector d = got.points[i] - want.points[i];
    worst = std::max(worst, std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
    const Vector e = want.points[i] - want.points[0];
    extent = std::max(extent, std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z));
  }
  for (int32_t f = 0; f < kShotFrames; ++f)
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(got.poses[f].m[r][c] - want.poses[f].m[r][c]));
  ASSERT_GT(extent, 0);
  std::printf("script against menu solve: largest difference %.3g (scene extent %.3g), FOV %.9g vs %.9g\n", worst,
              extent, got.fov, want.fov);
  // The solver's threaded sums differ in their last bits from run to run.
  EXPECT_LE(worst, 1e-7 * extent);
  EXPECT_NEAR(got.fov, want.fov, 1e-8);
  // The solve moved the scene off the unsolved start.
  EXPECT_GT(extent, 1e-6);
}

// What a script reads after "Scene.Solve()": Scene.solveSummary holds the
// summary's lines as the run filled the summary (the lines the log and the
// Solver Output window show), and the summary says the shot solved whole,
// from a larger error to a smaller one. Before a solve it is empty.
TEST(SceneSolve, AScriptReadsTheRunsSummary) {
  InstallPhaseForms();
  constexpr int32_t kShotFrames = 30;
  GenScene g = MakeAutoShot(61u, kShotFrames);
  TrkScene script(30);
  WriteMemScene(g.phase, script);
  SceneHost host;
  EXPECT_EQ(RunScript(script.doc, "Scene.solveSummary"), "");
  const std::string printed = RunScript(script.doc, "Scene.Solve()\nScene.solveSummary");
  EXPECT_TRUE(host.errors.empty());
  const SolveSummary& s = script.doc.solveSummary;
  EXPECT_TRUE(s.solved);
  EXPECT_EQ(s.framesUsed, kShotFrames);
  EXPECT_EQ(s.framesUnsolved, 0);
  EXPECT_GT(s.iterations, 0);
  EXPECT_GE(s.passes, 1);
  EXPECT_LE(s.finalCost, s.initialCost);
  EXPECT_GT(s.seconds, 0.0);
  const std::vector<std::string> lines = SolveSummaryLines(s);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(printed, lines[0] + "\n" + lines[1] + "\n");
}

// A stand-in tracker: the previous frame's position moved by a step of the
// tracker's own; keys stay keys.
void StepTrack(TrkAxs& axs, int32_t t, int32_t n, int32_t* autoKeys, TrkTrackCtx*, int32_t) {
  (void)autoKeys;
  const int32_t k = axs.FindTrkKey(t, n);
  Point p = n > 0 ? axs.GetTrkPos(t, n - 1, true) : Point();
  uint32_t flags = TRK_FLAGS_TRACKED;
  if (k >= 0) {
    p = axs.GetTrkKeyPos(t, k, true);
    flags = TRK_FLAGS_KEY;
  } else {
    p = Point(p.x + 0.001 * (1 + t % 5), p.y - 0.0005 * (1 + t % 3));
  }
  std::lock_guard<std::mutex> hold(axs.Lock());
  axs.SetTrkFrame(t, n, flags, p, 0.9, true);
}

// The start: twelve trackers keyed at frame 0 on a 40-frame shot, as a file.
void WriteStart(const std::string& file) {
  TrkScene scene(40);
  TrkAxs& axs = scene.axs();
  scene.Fill([&] {
    for (int32_t i = 0; i < 12; ++i) {
      int32_t t = -1;
      axs.CreateTrk(t, scene.camera);
      axs.SetTrkEnabled(t, 0, true);
      const Point p(-0.5 + 0.08 * i, 0.3 - 0.05 * i);
      axs.SetTrkKey(t, 0, p, true);
      axs.SetTrkFrame(t, 0, TRK_FLAGS_KEY, p, 0, true);
    }
  });
  ASSERT_EQ(WriteScene(scene.doc, file.c_str()), 1);
}

// Tracks forward frame by frame from the start file: with the script method
// (every other call with arguments, which are ignored) or the executor's.
std::string TrackedBytes(const std::string& start, bool script) {
  TrkScene scene(40);
  SceneDoc& doc = scene.doc;
  doc.Teardown();
  EXPECT_EQ(ReadScene(doc, start.c_str()), 1);
  Trk(doc).ResetTrkCache();
  MenuStateOf(doc).tracking_on = 1, MenuStateOf(doc).pbrate = 1.0, doc.activeObject = 0, doc.activeShot = 0;
  TrackingControlHooks menu;
  SceneHost host;
  for (int32_t n = 1; n < 40; ++n) {
    doc.currentFrame = n;
    if (script) {
      RunScript(doc, n % 2 ? "Scene.RunTrackersFwd()" : "Scene.RunTrackersFwd(1, \"ignored\")");
    } else {
      doc.BeginUndoMerge("Track Forwards 1 Frame");
      menu.TrackTrackers(doc, 0, -1);
      doc.AcceptUndo("Track Forwards 1 Frame");
    }
  }
  EXPECT_TRUE(host.errors.empty());
  EXPECT_EQ(Trk(doc).GetTrkHist(0, 39).flags & TRK_FLAGS_TRACKED, TRK_FLAGS_TRACKED);
  return scene.Bytes();
}

TEST(SceneTrack, RunTrackersFwdLeavesTheSceneTheExecutorsTrackingLeaves) {
  TrkTaskFns hooks(CurrentTrkTaskHooks());
  hooks.trackFrame = StepTrack;
  TrkTaskHooks* const prev = SetTrkTaskHooks(&hooks);
  TempDir dir;
  const std::string start = dir.File("start.zvs");
  WriteStart(start);
  const std::string menu = TrackedBytes(start, false), script = TrackedBytes(start, true),
                    again = TrackedBytes(start, false);
  EXPECT_TRUE(again == menu) << "menu runs differ";
  SetTrkTaskHooks(prev);
  EXPECT_EQ(script.size(), menu.size());
  EXPECT_TRUE(script == menu);
  EXPECT_GT(menu.size(), 1000u);
}

// Records what the views were asked to blink and how often they were redrawn.
class BlinkViews : public PhaseUiHooks {
 public:
  BlinkViews() { prev_ = SetPhaseUiHooks(this); }
  ~BlinkViews() override { SetPhaseUiHooks(prev_); }
  void RedrawAll(SceneDoc&) override { ++redraws; }
  void FlashViews(SceneDoc&, const std::vector<int32_t>& trackers) override { blinked.push_back(trackers); }
  int32_t redraws = 0;
  std::vector<std::vector<int32_t>> blinked;

 private:
  PhaseUiHooks* prev_;
};

TEST(SceneViews, FlashSelectionBlinksTheSelectedTrackersClearSelectionDeselectsUndoably) {
  TrkScene scene(10);
  SceneDoc& doc = scene.doc;
  TrkAxs& axs = scene.axs();
  doc.activeObject = scene.camera;
  scene.Fill([&] {
    for (int32_t i = 0; i < 6; ++i) {
      int32_t t = -1;
      axs.CreateTrk(t, scene.camera);
    }
    for (int32_t t : {4, 1}) axs.SetTrkSelected(t, true);
  });
  SceneHost host;
  BlinkViews views;
  RunScript(doc, "Scene.FlashSelection()");
  ASSERT_EQ(views.blinked.size(), 1u);
  EXPECT_EQ(views.blinked[0], (std::vector<int32_t>{1, 4}));  // in the object's list order
  EXPECT_EQ(views.redraws, 1);
  RunScript(doc, "Scene.ClearSelection()");
  axs.RebuildSelCache();
  EXPECT_EQ(axs.NSelected(), 0);
  doc.UndoStep();
  axs.RebuildSelCache();
  EXPECT_EQ(axs.NSelected(), 2);
  EXPECT_TRUE(host.errors.empty());
}

}  // namespace
