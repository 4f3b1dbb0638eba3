// Whole solves of a scene through the headless run: generated shots saved,
// reopened, solved with no phases and through a root "Solve" phase, against
// their truth (Eigen's Umeyama alignment); the run's captions, log, result,
// stop word and undo group for successes, refusals, stops at each stage and
// full-automatic runs; and a degenerate scene that must store no NaN.
#include "phases/solveall.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bundle/crank.h"
#include "bundle/genscene.h"
#include "support/phaseforms.h"
#include "phases/phaserows.h"
#include "phases/phleaf.h"
#include "phases/phsolve.h"
#include "phases/testkit.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "solver/solverun.h"
#include "support/tempdir.h"

namespace {

using namespace phtest;

template <typename F>
auto Edit(SceneDoc& doc, F f) {
  doc.BeginUndo();
  auto r = f();
  doc.AcceptUndo("Phase edit");
  return r;
}

bool Has(const std::vector<std::string>& v, const std::string& s) {
  for (const std::string& x : v)
    if (x == s) return true;
  return false;
}

std::string SolveLog(SceneDoc& doc) {
  Str s;
  if (doc.GetSafeType(A_SCENE, SCENE_SOLVELOG) == DT_STR) doc.GetString(s, A_SCENE, SCENE_SOLVELOG);
  return s.Text();
}

// A generated shot whose stored solution is the truth moved off by a few
// per cent (camera positions, tracker positions, field of view); the keys
// are the truth's.
struct Shot {
  GenScene g;
  std::vector<std::vector<Transform>> truthPose;  // per object, per frame
  std::vector<Vector> truthTrk;
  double truthFov = 0.0;
};

Shot MakeShot(uint32_t seed, bool moving, double noise = 0.0) {
  GenOptions opt;
  opt.frames = 30;
  opt.trackers = 50;
  opt.noise = noise;
  opt.gapRate = 0.0;
  opt.movingObject = moving;
  opt.objTrackers = 24;
  opt.lensMode = FOV_FIXED;
  Shot s{MakeScene(seed, opt), {}, {}, 0.0};
  BakeTruth(s.g);
  MemPhase& p = s.g.phase;
  for (size_t o = 0; o < p.objs.size(); ++o) {
    s.truthPose.emplace_back();
    for (int32_t f = 0; f < opt.frames; ++f) {
      Transform T;
      int32_t kt = 0;
      p.GetObjSolvedPose(static_cast<int32_t>(o), f, T, kt);
      s.truthPose.back().push_back(T);
    }
  }
  for (const MemTrk& t : p.trks) s.truthTrk.push_back(t.solvedPos);
  s.truthFov = p.objs[0].fov.begin()->second;
  std::mt19937 rng(seed);
  std::normal_distribution<double> n(0.0, 1.0);
  for (auto& [f, smp] : p.objs[0].solved) smp.pos = smp.pos + Vector(n(rng), n(rng), n(rng)) * 0.01;
  for (MemTrk& t : p.trks) t.solvedPos = t.solvedPos + Vector(n(rng), n(rng), n(rng)) * 0.02;
  for (auto& [f, v] : p.objs[0].fov) v *= 1.02;
  return s;
}

struct Fit {
  double centres = 0.0, points = 0.0, fovDeg = 0.0, scale = 0.0;
};

// Camera centres and points of the solved scene against the truth after the
// similarity Eigen's Umeyama finds from the centres and points together.
Fit Compare(SceneDoc& doc, const Shot& s) {
  LeafPhase ph(doc);
  std::vector<Eigen::Vector3d> a, b;
  const int32_t frames = static_cast<int32_t>(s.truthPose[0].size());
  for (int32_t f = 0; f < frames; ++f) {
    Transform T;
    int32_t kt = 0;
    ph.GetObjSolvedPose(0, f, T, kt);
    a.emplace_back(T.m[3][0], T.m[3][1], T.m[3][2]);
    const Transform& U = s.truthPose[0][f];
    b.emplace_back(U.m[3][0], U.m[3][1], U.m[3][2]);
  }
  const size_t nc = a.size();
  for (int32_t t = 0; t < ph.TrkCount(); ++t) {
    if (ph.TrkObj(t) != 0) continue;
    Vector v;
    ph.GetTrkSolved(v, t);
    a.emplace_back(v.x, v.y, v.z);
    const Vector& w = s.truthTrk[t];
    b.emplace_back(w.x, w.y, w.z);
  }
  Eigen::Matrix3Xd A(3, a.size()), B(3, b.size());
  for (size_t i = 0; i < a.size(); ++i) A.col(i) = a[i], B.col(i) = b[i];
  const Eigen::Matrix4d M = Eigen::umeyama(A, B, true);
  Fit fit;
  fit.scale = M.block<3, 3>(0, 0).determinant();
  double extent = 0.0;
  for (size_t i = 0; i < b.size(); ++i) extent = std::max(extent, (b[i] - b[0]).norm());
  for (size_t i = 0; i < a.size(); ++i) {
    const Eigen::Vector3d m = M.block<3, 3>(0, 0) * a[i] + M.block<3, 1>(0, 3);
    const double e = (m - b[i]).norm() / extent;
    (i < nc ? fit.centres : fit.points) = std::max(i < nc ? fit.centres : fit.points, e);
  }
  double fov = 0.0;
  ph.GetObjFov(0, 0, fov);
  fit.fovDeg = std::fabs(fov - s.truthFov) * 180.0 / M_PI;
  return fit;
}

TEST(SolveAllPhases, GeneratedShotSolvedFromTheFileWithAndWithoutARootPhase) {
  InstallPhaseForms();
  Shot s = MakeShot(31, false);
  TrkScene made(30);
  WriteMemScene(s.g.phase, made);
  TempDir dir;
  const std::string file = dir.File("shot.zvj");
  ASSERT_EQ(WriteScene(made.doc, file.c_str()), 1);

  TrkScene plain(30), graph(30);
  for (TrkScene* ts : {&plain, &graph}) {
    ts->doc.Teardown();
    ASSERT_EQ(ReadScene(ts->doc, file.c_str()), 1) << SceneIoReadErrorText();
  }
  SceneDoc& d = graph.doc;
  const int32_t r = Edit(d, [&] { return NewPhaseRow(d, PHASE_KIND_SOLVER); });
  Edit(d, [&] {
    SetRootPhase(d, r);
    std::unique_ptr<PhaseNode> ph = MakePhase(d, r);
    ph->SetParamInt(SolverPhase::P_AUTOPLACE, 0);
    return 0;
  });

  std::vector<std::string> before;
  SolveRunView views[2];
  int k = 0;
  for (TrkScene* ts : {&plain, &graph}) {
    before.push_back(ts->Bytes());
    const int32_t undo = ts->doc.undolist.Count();
    ts->doc.solveClearMode = 2;
    ts->doc.solvePhase = -1;
    EXPECT_EQ(RunSolveHeadless(ts->doc, 0, &views[k]), 1) << SolveLog(ts->doc);
    EXPECT_EQ(ts->doc.solveStop.load(), 0);
    ASSERT_EQ(ts->doc.undolist.Count(), undo + 1);
    Str name;
    ts->doc.GetUndoText(name, 0);
    EXPECT_STREQ(name.Text(), "3-D solver");
    const Fit fit = Compare(ts->doc, s);
    std::printf("%s: centres %.3g, points %.3g (relative), FOV %.3g deg, scale %.6f\n",
                k == 0 ? "plain" : "root phase", fit.centres, fit.points, fit.fovDeg, fit.scale);
    EXPECT_LE(fit.centres, 1e-6);
    EXPECT_LE(fit.points, 1e-6);
    EXPECT_LE(fit.fovDeg, 0.05);
    ++k;
  }
  EXPECT_TRUE(Has(views[0].list, "Solved the scene."));
  EXPECT_TRUE(Has(views[1].list, "Solved all phases from root."));
  EXPECT_NE(SolveLog(plain.doc).find("Finished solving, "), std::string::npos);

  // Both runs wrote the same solution.
  LeafPhase a(plain.doc), b(graph.doc);
  double worst = 0.0;
  for (int32_t f = 0; f < 30; ++f) {
    HexKey x, y;
    a.GetObjPathKey(0, f, x, HEX_SOLVE);
    b.GetObjPathKey(0, f, y, HEX_SOLVE);
    for (int c = 0; c < 6; ++c) worst = std::max(worst, std::fabs(x.Channel(c) - y.Channel(c)));
  }
  for (int32_t t = 0; t < a.TrkCount(); ++t) {
    Vector x, y;
    a.GetTrkSolved(x, t), b.GetTrkSolved(y, t);
    worst = std::max(worst, (x - y).Length());
  }
  EXPECT_LE(worst, 1e-12);

  // The saved file holds the solution.
  const std::string out = dir.File("solved.zvj");
  ASSERT_EQ(WriteScene(plain.doc, out.c_str()), 1);
  SceneDoc back;
  ASSERT_EQ(ReadScene(back, out.c_str()), 1);
  LeafPhase c(back);
  for (int32_t f = 0; f < 30; ++f) {
    HexKey x, y;
    a.GetObjPathKey(0, f, x, HEX_SOLVE);
    c.GetObjPathKey(0, f, y, HEX_SOLVE);
    for (int ch = 0; ch < 6; ++ch) EXPECT_EQ(x.Channel(ch), y.Channel(ch));
  }
  EXPECT_EQ(SolveLog(back), SolveLog(plain.doc));

  // One undo step restores the scene's bytes.
  plain.doc.UndoStep();
  EXPECT_TRUE(plain.Bytes() == before[0]);
  UninstallPhaseForms();
}

// An automatic camera solved from nothing: no path, no tracker positions and
// an unknown field of view, from the file, through the headless run.
TEST(SolveAllPhases, AutomaticCameraFromScratch) {
  InstallPhaseForms();
  for (uint32_t seed : {51u, 52u}) {
    SCOPED_TRACE(seed);
    Shot s = MakeShot(seed, false);
    MemPhase& p = s.g.phase;
    p.objs[0].mode = SOLVE_AUTO;
    p.objs[0].solved.clear();
    for (auto& [f, v] : p.objs[0].fov) v = 50.0 * M_PI / 180.0;
    for (MemTrk& t : p.trks) t.isSolved = false, t.solvedPos = Vector();
    TrkScene ts(30);
    WriteMemScene(p, ts);
    TempDir dir;
    const std::string file = dir.File("auto.zvj");
    ASSERT_EQ(WriteScene(ts.doc, file.c_str()), 1);
    TrkScene back(30);
    back.doc.Teardown();
    ASSERT_EQ(ReadScene(back.doc, file.c_str()), 1);
    back.doc.solveClearMode = 2, back.doc.solvePhase = -1;
    SolveRunView view;
    const int32_t rc = RunSolveHeadless(back.doc, 0, &view);
    if (rc != 1)
      for (const std::string& l : view.list) std::printf("  %s\n", l.c_str());
    ASSERT_EQ(rc, 1);
    const Fit fit = Compare(back.doc, s);
    std::printf("automatic: centres %.3g, points %.3g (relative), FOV %.3g deg\n", fit.centres, fit.points, fit.fovDeg);
    EXPECT_LE(fit.centres, 1e-6);
    EXPECT_LE(fit.points, 1e-6);
    EXPECT_LE(fit.fovDeg, 0.05);
  }
  UninstallPhaseForms();
}

// The run's summary closes its log, in the dialog's list and in the scene's
// log the Solver Output window shows: how it ended, the error before and
// after in the pass report's terms, the counts, and the time of each stage.
TEST(SolveAllPhases, TheSummaryClosesTheLog) {
  InstallPhaseForms();
  Shot s = MakeShot(31, false);
  TrkScene ts(30);
  WriteMemScene(s.g.phase, ts);
  ts.doc.solveClearMode = 2, ts.doc.solvePhase = -1;
  SolveRunView view;
  ASSERT_EQ(RunSolveHeadless(ts.doc, 0, &view), 1);
  auto find = [&](const std::string& head) -> std::string {
    for (const std::string& l : view.list)
      if (l.rfind(head, 0) == 0) return l;
    return "";
  };
  const std::string outcome = find("Solve summary: solved, last pass ");
  EXPECT_NE(outcome.find(" hpix, "), std::string::npos) << outcome;
  EXPECT_NE(outcome.find(", 30 frames and 50 trackers solved, 0 frames unsolved, 0 warnings."), std::string::npos) << outcome;
  const std::string times = find("Solve summary: times: checks ");
  for (const char* stage : {", stage 1 ", ", storing ", ", placement ", ", post steps ", "; total "})
    EXPECT_NE(times.find(stage), std::string::npos) << stage << " in " << times;
  const std::string log = SolveLog(ts.doc);
  EXPECT_NE(log.find(outcome), std::string::npos);
  EXPECT_NE(log.find(times), std::string::npos);
  // The error after is the last pass report's.
  double before = 0.0, after = 0.0;
  ASSERT_EQ(std::sscanf(outcome.c_str() + outcome.find("error "), "error %lf -> %lf", &before, &after), 2);
  EXPECT_GE(before, after);
  double reported = -1.0;
  for (const std::string& l : view.list)
    if (l.rfind("Optimization ", 0) == 0 && l.find("RMS error ") != std::string::npos)
      std::sscanf(l.c_str() + l.find("RMS error "), "RMS error %lf", &reported);
  EXPECT_NEAR(after, reported, 0.005);
  UninstallPhaseForms();
}

// The unweighted RMS error (hpix) of the scene's stored solution.
double StoredRms(SceneDoc& doc) {
  PassThruPhase ph(doc);
  std::atomic<int32_t> stop{0};
  SolveRun c(ph, ph, &stop);
  for (auto& op : c.crank.obj)
    if (op) c.crank.LoadSolvedPath(op->objIdx);
  return c.crank.RmsError(0);
}

// With 0.5 px key noise the solve reaches the least-squares floor: its error
// is no larger than the truth's on the same keys, and not far below it (the
// few hundred unknowns take only a small share of the thousands of keys).
// A moving object is solved with its camera.
TEST(SolveAllPhases, NoisyShotsReachTheNoiseFloor) {
  InstallPhaseForms();
  for (bool moving : {false, true}) {
    SCOPED_TRACE(moving ? "camera and moving object" : "camera");
    Shot s = MakeShot(33, moving, 0.5 / 960.0);
    TrkScene truth(30), ts(30);
    // The truth as stored, before MakeShot moved it off.
    GenScene g = [&] {
      GenOptions opt;
      opt.frames = 30, opt.trackers = 50, opt.noise = 0.5 / 960.0, opt.gapRate = 0.0;
      opt.movingObject = moving, opt.objTrackers = 24, opt.lensMode = FOV_FIXED;
      GenScene x = MakeScene(33, opt);
      BakeTruth(x);
      return x;
    }();
    WriteMemScene(g.phase, truth);
    WriteMemScene(s.g.phase, ts);
    const double truthRms = StoredRms(truth.doc);
    SolveRunView view;
    EXPECT_EQ(RunSolveHeadless(ts.doc, 0, &view), 1);
    const double ours = StoredRms(ts.doc);
    std::printf("RMS error of the truth %.6g, of the solve %.6g (ratio %.4f)\n", truthRms, ours, ours / truthRms);
    EXPECT_LE(ours, truthRms * (1.0 + 1e-9));
    EXPECT_GE(ours, 0.8 * truthRms);
    const Fit fit = Compare(ts.doc, s);
    std::printf("centres %.3g, points %.3g (relative), FOV %.3g deg\n", fit.centres, fit.points, fit.fovDeg);
    EXPECT_LE(fit.fovDeg, 0.05);
  }
  UninstallPhaseForms();
}

// The run's table: captions, log, result and stop word.
TEST(SolveAllPhases, RunsSucceedRefuseAndStopAtEachStage) {
  InstallPhaseForms();
  struct Case {
    const char* what;
    int32_t refuse;            // a cubic term with negative eccentricity on the camera
    const char* stopAt;        // caption at which the user asks to stop
    int32_t result;
    std::vector<std::string> lines;
    std::vector<std::string> captions;
  } cases[] = {
      {"success", 0, nullptr, 1, {"Solved the scene."},
       {"Checking constraints", "Creating Initial Solution", "Optimizing", "Reloading scene with solution.",
        "Done solving."}},
      {"refused check", 1, nullptr, 0,
       {"Camera01: Don't calculate cubic, and clear its value.", "Cancelled or failed solving."},
       {"Checking constraints", "Cancelled"}},
      {"stopped while seeding", 0, "Creating Initial Solution", 0,
       {"*** Solving has been stopped early per your request.", "Cancelled or failed solving."},
       {"Checking constraints", "Creating Initial Solution", "Reloading scene with solution.", "Done solving.",
        "Cancelled"}},
      {"stopped while storing", 0, "Reloading scene with solution.", 0,
       {"Cancelled or failed solving."},
       {"Checking constraints", "Creating Initial Solution", "Optimizing", "Reloading scene with solution.",
        "Done solving.", "Cancelled"}},
      {"stopped while optimising", 0, "Optimizing", 0,
       {"*** Solving has been stopped early per your request.", "Cancelled or failed solving."},
       {"Checking constraints", "Creating Initial Solution", "Optimizing", "Reloading scene with solution.",
        "Done solving.", "Cancelled"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Shot s = MakeShot(40, false);
    if (k.refuse) s.g.phase.objs[0].plain[1] = 0.01, s.g.phase.objs[0].plain[5] = -0.1;
    TrkScene ts(30);
    WriteMemScene(s.g.phase, ts);
    const std::string before = ts.Bytes();
    SolveRunView view;
    if (k.stopAt) {
      const std::string at = k.stopAt;
      view.onCaption = [&ts, at](const std::string& c) {
        if (c == at) ts.doc.solveStop.store(2);
      };
    }
    const int32_t undo = ts.doc.undolist.Count();
    EXPECT_EQ(RunSolveHeadless(ts.doc, 0, &view), k.result);
    for (const std::string& l : k.lines) EXPECT_TRUE(Has(view.list, l)) << l;
    EXPECT_EQ(view.captions, k.captions);
    // A refused check leaves the stop word at 1 until the next run starts.
    EXPECT_EQ(ts.doc.solveStop.load(), k.refuse ? 1 : 0);
    ASSERT_EQ(ts.doc.undolist.Count(), undo + 1);
    // The scene's log is the dialog's list.
    std::string text;
    for (const std::string& l : view.list) text += l + "\n";
    EXPECT_EQ(SolveLog(ts.doc), text);
    ts.doc.UndoStep();
    EXPECT_TRUE(ts.Bytes() == before);
    if (k.refuse) {
      ts.doc.UndoStep(true);
      ts.doc.RedoStep();
      // The next run starts with the stop word reset.
      SolveRunView again;
      RunSolveHeadless(ts.doc, 0, &again);
      EXPECT_EQ(again.captions.front(), "Checking constraints");
      EXPECT_EQ(ts.doc.solveStop.load(), 1);
    }
  }
  UninstallPhaseForms();
}

class CleanUp : public SolveStepHooks {
 public:
  std::string CleanUpTrackers(SceneDoc& doc) override {
    ++calls;
    doc.SetDouble(0.5, A_TRACKER, 0, TRACKER_ERR);
    return "Deleted 0 trackers\nKept 50";
  }
  int calls = 0;
};

TEST(SolveAllPhases, FullAutomaticRunsWithAndWithoutCleanUp) {
  InstallPhaseForms();
  for (int32_t clean : {0, 1}) {
    SCOPED_TRACE(clean);
    Shot s = MakeShot(41, false);
    TrkScene ts(30);
    WriteMemScene(s.g.phase, ts);
    Unrecorded(ts.doc, [&] {
      ts.doc.SetInt(clean, A_SCENE, SCENE_AUTOCLEAN);
      ts.doc.SetInt(0, A_SCENE, SCENE_AUTOPLACE);
    });
    CleanUp hooks;
    SolveStepHooks* prev = SetSolveStepHooks(&hooks);
    const int32_t undo = ts.doc.undolist.Count();
    SolveRunView view;
    EXPECT_EQ(RunSolveHeadless(ts.doc, 1, &view), 1);
    SetSolveStepHooks(prev);
    if (::testing::Test::HasFailure())
      for (const std::string& l : view.list) std::printf("%s\n", l.c_str());
    EXPECT_EQ(hooks.calls, clean);
    EXPECT_EQ(ts.doc.solveFullAuto, 0);  // the scene's autoplace setting
    ASSERT_EQ(ts.doc.undolist.Count(), undo + (clean ? 3 : 1));
    Str n0, n1, n2;
    ts.doc.GetUndoText(n0, 0);
    EXPECT_STREQ(n0.Text(), "3-D solver");
    if (clean) {
      ts.doc.GetUndoText(n1, 1), ts.doc.GetUndoText(n2, 2);
      EXPECT_STREQ(n1.Text(), "Clean up trackers");
      EXPECT_STREQ(n2.Text(), "Initial solve");
      EXPECT_TRUE(Has(view.list, "Tracker cleanup:"));
      EXPECT_TRUE(Has(view.list, "    Deleted 0 trackers"));
      EXPECT_TRUE(Has(view.list, "    Kept 50"));
    } else {
      EXPECT_FALSE(Has(view.list, "Tracker cleanup:"));
    }
  }
  // Clean-up turns an automatic camera to Refine for the final solve.
  Shot s = MakeShot(43, false);
  s.g.phase.objs[0].mode = SOLVE_AUTO;
  TrkScene ts(30);
  WriteMemScene(s.g.phase, ts);
  Unrecorded(ts.doc, [&] { ts.doc.SetInt(1, A_SCENE, SCENE_AUTOCLEAN); });
  CleanUp hooks;
  SolveStepHooks* prev = SetSolveStepHooks(&hooks);
  RunSolveHeadless(ts.doc, 1);
  SetSolveStepHooks(prev);
  EXPECT_EQ(ts.doc.GetInt(A_OBJECT, 0, OBJ_SOLVEMD), SOLVE_REFINE);
  UninstallPhaseForms();
}

// A scene the bundle cannot make sense of (every tracker at one point, the
// camera never moving) stores finite values or nothing.
TEST(SolveAllPhases, ADegenerateSceneStoresNoNaN) {
  InstallPhaseForms();
  Shot s = MakeShot(42, false);
  MemPhase& p = s.g.phase;
  for (auto& [f, smp] : p.objs[0].solved) smp.pos = Vector(), smp.ang = Vector();
  for (MemTrk& t : p.trks) {
    t.solvedPos = Vector(0, 0, 0);
    for (auto& [f, uv] : t.keys) uv = {0.0, 0.0};
  }
  TrkScene ts(30);
  WriteMemScene(p, ts);
  RunSolveHeadless(ts.doc, 0);
  LeafPhase ph(ts.doc);
  for (int32_t f = 0; f < 30; ++f) {
    HexKey k;
    ph.GetObjPathKey(0, f, k, HEX_SOLVE);
    for (int c = 0; c < 6; ++c) EXPECT_TRUE(std::isfinite(k.Channel(c))) << f << " " << c;
    double fov = 0.0;
    ph.GetObjFovHist(0, f, fov);
    EXPECT_TRUE(std::isfinite(fov));
  }
  for (int32_t t = 0; t < ph.TrkCount(); ++t) {
    Vector v;
    ph.GetTrkSolved(v, t);
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << t;
    EXPECT_TRUE(std::isfinite(ph.GetTrkErr(t)));
  }
  EXPECT_TRUE(std::isfinite(ph.GetObjScnErr(0)));
  UninstallPhaseForms();
}

}  // namespace
