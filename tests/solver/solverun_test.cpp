// The solve run's parts over an in-memory scene: the stage plan and the
// stage runner, the pre-solve checks (quiet and asking), storing trackers
// (far conversion, absurd distances, dropped trackers) and the post steps'
// selection.
#include "phases/runhooks.h"
#include "solver/solverun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bundle/crank.h"
#include "bundle/memphase.h"
#include "scene/doc.h"
#include "scenedb/objattr.h"

namespace {

// Growth off, so a stage only seeds.
class NoGrowPhase : public MemPhase {
 public:
  int32_t WantsPostStep(int32_t step) const override { return step == POSTSTEP_GROW ? 0 : MemPhase::WantsPostStep(step); }
};

bool Logged(const SolveRun& c, const std::string& text) {
  for (const std::string& l : c.crank.log)
    if (l == text) return true;
  return false;
}

// Object names of each stage, joined by commas, with "*" for camerasRefined.
std::vector<std::string> PlanText(const std::vector<std::unique_ptr<CrankStage>>& plan) {
  std::vector<std::string> out;
  for (const auto& s : plan) {
    std::string t;
    for (CrankObj* o : s->obj) t += (t.empty() ? "" : ",") + o->text;
    if (s->camerasRefined) t += "*";
    out.push_back(t);
  }
  return out;
}

void Scene(NoGrowPhase& p, int32_t nObj) {
  p.shots[0].end = 9;
  p.AddObject(-1, "Cam");
  for (int32_t i = 0; i < 4; ++i) p.AddTracker(0, 0, 9, Vector(0.1 * i, 0, -5));
  for (int32_t k = 1; k < nObj; ++k) {
    p.AddObject(0, "Obj" + std::to_string(k));
    for (int32_t i = 0; i < 4; ++i) p.AddTracker(k, 0, 9, Vector(0.1 * i, 0.2, -4));
  }
}

TEST(SolveStages, PlansByModesIndependenceAndLinks) {
  struct Case {
    const char* what;
    std::vector<int32_t> modes;
    std::vector<int32_t> independent;
    int32_t linkFrom, linkTo;  // object whose trackers link into another's (-1 none)
    std::vector<std::string> plan;
    bool warns;
  } cases[] = {
      // An object solved from scratch waits for its camera's own stage.
      {"automatic camera and object", {SOLVE_AUTO, SOLVE_AUTO}, {0, 0}, -1, -1, {"Cam", "Cam,Obj1*"}, false},
      {"automatic camera, disabled object: one stage", {SOLVE_AUTO, SOLVE_DISABLED}, {0, 0}, -1, -1, {"Cam"}, false},
      {"refined object on a camera from scratch", {SOLVE_AUTO, SOLVE_REFINE}, {0, 0}, -1, -1, {"Cam", "Cam,Obj1*"}, true},
      {"refined camera, automatic object: a pre-stage", {SOLVE_REFINE, SOLVE_AUTO}, {0, 0}, -1, -1, {"Cam", "Cam,Obj1"},
       false},
      {"independent object", {SOLVE_AUTO, SOLVE_AUTO}, {0, 1}, -1, -1, {"Cam", "Obj1"}, false},
      {"disabled object left out", {SOLVE_AUTO, SOLVE_DISABLED}, {0, 0}, -1, -1, {"Cam"}, false},
      {"disabled independent object: no stage", {SOLVE_AUTO, SOLVE_DISABLED}, {0, 1}, -1, -1, {"Cam"}, false},
      {"a linked object's target goes first",
       {SOLVE_DISABLED, SOLVE_AUTO, SOLVE_AUTO},
       {0, 1, 1},
       1,
       2,
       {"Obj2", "Obj1"},
       false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    NoGrowPhase p;
    Scene(p, static_cast<int32_t>(k.modes.size()));
    for (size_t o = 0; o < k.modes.size(); ++o) p.objs[o].mode = k.modes[o], p.objs[o].independent = k.independent[o];
    if (k.linkFrom >= 0)
      for (int32_t i = 0; i < 4; ++i) p.trks[4 * k.linkFrom + i].link = 4 * k.linkTo + i;
    std::atomic<int32_t> stop{0};
    SolveRun c(p, p, &stop);
    std::vector<std::unique_ptr<CrankStage>> plan;
    EXPECT_EQ(c.PlanStages(plan), 1);
    EXPECT_EQ(PlanText(plan), k.plan);
    EXPECT_EQ(Logged(c, "*** Some moving objects are being refined, though their cameras are being solved from scratch. "
                        "That's typically an error."),
              k.warns);
  }
}

// A stereo pair with "Independent" on one eye: both eyes (the flag copied)
// form a stage of their own after the first.
TEST(SolveStages, IndependentStereoPairGetsItsOwnStage) {
  NoGrowPhase p;
  p.shots.resize(3);
  p.shots[1].stereo = 1, p.shots[2].stereo = 2;
  p.AddObject(-1, "Mono", 0);
  p.AddObject(-1, "Left", 1);
  p.AddObject(-1, "Right", 2);
  p.objs[1].partner = 2, p.objs[2].partner = 1;
  p.objs[2].independent = 1;
  for (int32_t o = 0; o < 3; ++o)
    for (int i = 0; i < 4; ++i) p.AddTracker(o, 0, 9);
  std::atomic<int32_t> stop{0};
  SolveRun c(p, p, &stop);
  std::vector<std::unique_ptr<CrankStage>> plan;
  EXPECT_EQ(c.PlanStages(plan), 1);
  EXPECT_EQ(PlanText(plan), (std::vector<std::string>{"Mono", "Left,Right"}));
  EXPECT_EQ(c.crank.obj[1]->independent, 1);
}

// Each stage runs with only its members active, cameras of a refined stage in
// Refine, and every mode, ignore flag and field-of-view mode comes back.
TEST(SolveStages, RunStageRestoresModesAndLogsEachStage) {
  NoGrowPhase p;
  Scene(p, 2);
  p.objs[0].mode = SOLVE_REFINE;
  p.objs[1].mode = SOLVE_REFINE;
  p.objs[1].independent = 1;
  std::atomic<int32_t> stop{0};
  SolveRun c(p, p, &stop);
  std::vector<std::unique_ptr<CrankStage>> plan;
  ASSERT_EQ(c.PlanStages(plan), 1);
  ASSERT_EQ(PlanText(plan), (std::vector<std::string>{"Cam", "Obj1"}));
  plan[1]->camerasRefined = 1;
  plan[1]->obj.insert(plan[1]->obj.begin(), c.crank.obj[0].get());
  const int32_t fov = c.crank.lens[0]->fovMode;
  c.crank.log.clear();
  EXPECT_EQ(c.RunStages(plan), 1);
  EXPECT_TRUE(Logged(c, "Performing stage 1:  Cam"));
  EXPECT_TRUE(Logged(c, "Performing stage 2:  Cam Obj1--- cameras being refined"));
  for (auto& o : c.crank.obj) {
    EXPECT_EQ(o->mode, SOLVE_REFINE);
    EXPECT_EQ(o->ignore, 0);
  }
  EXPECT_EQ(c.crank.obj[0]->refineStage, 1);
  EXPECT_EQ(c.crank.lens[0]->fovMode, fov);

  // A failing stage ends the run; the records are restored all the same.
  NoGrowPhase q;
  Scene(q, 2);
  q.objs[0].mode = SOLVE_FROM_PATH;  // no seed path
  q.objs[1].mode = SOLVE_REFINE;
  q.objs[1].independent = 1;
  SolveRun d(q, q, &stop);
  plan.clear();
  ASSERT_EQ(d.PlanStages(plan), 1);
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(d.RunStages(plan), 0);
  EXPECT_EQ(stop.load(), 0);
  EXPECT_TRUE(Logged(d, "Cam: *** Need a valid path with non-zero length for seed-path mode."));
  EXPECT_FALSE(Logged(d, "Performing stage 2:  Obj1"));
  EXPECT_EQ(d.crank.obj[0]->mode, SOLVE_FROM_PATH);
  EXPECT_EQ(d.crank.obj[1]->mode, SOLVE_REFINE);
}

class RecordingAsk : public SolveAskHooks {
 public:
  void Warn(const char* caption, const char* text) override { asked.push_back(std::string(caption) + "|" + text); }
  bool AskOkCancel(const char* caption, const char* text) override {
    asked.push_back(std::string(caption) + "|" + text);
    return answer;
  }
  bool answer = true;
  std::vector<std::string> asked;
};

TEST(SolveChecks, RefusalsAdviceAndQuietAnswers) {
  struct Case {
    const char* what;
    std::function<void(NoGrowPhase&)> setup;
    bool quiet, answer;
    bool ok;
    std::vector<std::string> lines;
    int32_t boxes;
  } cases[] = {
      {"two origin locks on a tripod",
       [](NoGrowPhase& p) {
         p.objs[0].mode = SOLVE_TRIPOD;
         for (int i = 0; i < 2; ++i) p.trks[i].axlock = 7, p.trks[i].seed = Vector(), p.trks[i].lockEnabled = true;
       },
       true, true, false,
       {"Cam: There are 2 origin locks on a tripod solve, which makes no sense.",
        "Cam: You probably need to *remove* all of those constraints!"},
       0},
      {"one origin lock on a tripod",
       [](NoGrowPhase& p) {
         p.objs[0].mode = SOLVE_TRIPOD;
         p.trks[0].axlock = 7, p.trks[0].seed = Vector(), p.trks[0].lockEnabled = true;
       },
       true, true, true, {}, 0},
      {"cubic with negative eccentricity",
       [](NoGrowPhase& p) {
         p.objs[0].mode = SOLVE_REFINE;
         p.objs[0].plain[1] = 0.01;
         p.objs[0].plain[5] = -0.2;
       },
       true, true, false,
       {"Cam: Can't have cubic distortion with negative, or possibly negative, eccentricity!",
        "Cam: Don't calculate cubic, and clear its value."},
       0},
      {"fisheye lens without a known field of view",
       [](NoGrowPhase& p) {
         p.objs[0].mode = SOLVE_REFINE;
         p.objs[0].lensModel = 9;
         p.objs[0].lensMode = FOV_FIXED;
       },
       true, true, false,
       {"Cam: fisheye lenses must have a KNOWN lens field of view, ie the largest field of view desired."}, 0},
      {"unconstrained indirect object, quiet", [](NoGrowPhase& p) { p.objs[1].mode = SOLVE_INDIRECT; }, true, true, false,
       {"Obj1 is not fully constrained, but is solved Indirectly. Add more tracker-to-tracker links."}, 0},
      {"unconstrained indirect object asks", [](NoGrowPhase& p) { p.objs[1].mode = SOLVE_INDIRECT; }, false, true,
       false, {}, 1},
      {"unconstrained seed points, quiet", [](NoGrowPhase& p) { p.objs[0].mode = SOLVE_SEED_POINTS; }, true, false,
       true, {"Cam: Please set up a size (scale) constraint. "}, 0},
      {"unconstrained seed points, answered OK", [](NoGrowPhase& p) { p.objs[0].mode = SOLVE_SEED_POINTS; }, false,
       true, true, {}, 1},
      {"unconstrained seed points, answered Cancel", [](NoGrowPhase& p) { p.objs[0].mode = SOLVE_SEED_POINTS; }, false,
       false, false, {}, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    NoGrowPhase p;
    Scene(p, 2);
    p.objs[1].mode = SOLVE_DISABLED;
    k.setup(p);
    SceneDoc doc(true);
    doc.quietMode = k.quiet ? 1 : 0;
    RecordingAsk ask;
    ask.answer = k.answer;
    SolveStepHooks steps;
    DocSolveRunHooks hooks(doc, ask, steps);
    std::atomic<int32_t> stop{0};
    SolveRun c(p, p, &stop, SolveOptions(), &hooks);
    const bool ok = c.CheckConstraints();
    EXPECT_EQ(ok, k.ok);
    EXPECT_EQ(stop.load(), k.ok ? 0 : 1);
    for (const std::string& l : k.lines) EXPECT_TRUE(Logged(c, l)) << l;
    EXPECT_EQ(static_cast<int32_t>(ask.asked.size()), k.boxes);
  }
}

// A secondary tripod eye needs two cross-linked (or locked) trackers, a
// secondary eye of another mode three.
TEST(SolveChecks, StereoSecondaryEyeNeedsCrossLinks) {
  for (bool tripod : {true, false}) {
    SCOPED_TRACE(tripod ? "tripod" : "indirect");
    NoGrowPhase p;
    p.shots.push_back(MemShot());
    p.shots[0].stereo = 1, p.shots[1].stereo = 2;
    p.AddObject(-1, "Left", 0);
    p.AddObject(-1, "Right", 1);
    p.objs[0].partner = 1, p.objs[1].partner = 0;
    p.objs[0].mode = tripod ? SOLVE_REFINE_TRIPOD : SOLVE_REFINE;
    p.objs[1].mode = tripod ? SOLVE_REFINE_TRIPOD : SOLVE_INDIRECT;
    for (int i = 0; i < 4; ++i) p.AddTracker(0, 0, 9);
    for (int i = 0; i < 4; ++i) p.AddTracker(1, 0, 9);
    for (int i = 0; i < 8; ++i) p.trks[i].isFar = p.trks[i].wantFar = tripod;
    p.trks[4].link = 0;  // two cross-links
    p.trks[5].link = 1;
    std::atomic<int32_t> stop{0};
    SolveRun c(p, p, &stop);
    EXPECT_EQ(c.CheckStereoPair(1), tripod);
    EXPECT_EQ(Logged(c, "Right: must add crosslinks to trackers on the dominant camera!"), !tripod);
  }
}

// Storing trackers: a far tracker loses three quarters of its weight once;
// one the user marked far keeps it; absurdly distant ones are unsolved;
// dropped ones become zero-weighted only with "Make ZWT".
TEST(SolveStore, FarWeightOnceDistantUnsolvedDroppedZwt) {
  for (int32_t farMode : {0, 2, 3}) {
    SCOPED_TRACE(farMode);
    NoGrowPhase p;
    Scene(p, 1);
    p.objs[0].mode = SOLVE_REFINE;
    p.objs[0].farMode = farMode;
    p.objs[0].wldSize = 10.0;
    p.trks[1].wantFar = true;
    for (MemTrk& t : p.trks) t.weight[0] = 2.0;
    std::atomic<int32_t> stop{0};
    SolveRun c(p, p, &stop);
    CrankObj& o = *c.crank.obj[0];
    ASSERT_EQ(o.wldSize, 10.0);
    for (auto& t : o.trks) t->solvable = 1, t->trkPos = Vector(1, 2, -3);
    o.trks[0]->isFar = 1;
    o.trks[1]->isFar = 1;
    o.trks[2]->trkPos = Vector(0.0, 0.0, -1000.0 * o.wldSize);
    o.trks[3]->solvable = 0, o.trks[3]->trkDropped = 1;
    for (int pass = 0; pass < 2; ++pass) {
      c.StoreSolution();
      EXPECT_EQ(c.crank.madeFar, std::vector<int32_t>{0});
    }
    EXPECT_DOUBLE_EQ(p.trks[0].weight[0], 0.5);  // 2 x 0.25, once over two stores
    EXPECT_DOUBLE_EQ(p.trks[1].weight[0], 2.0);
    EXPECT_TRUE(p.trks[0].isFar);
    EXPECT_FALSE(p.trks[2].isSolved);
    EXPECT_EQ(std::count(c.crank.unsolvedTrk.begin(), c.crank.unsolvedTrk.end(), 2), 1);
    EXPECT_EQ(p.trks[3].zwt, farMode == 2);
    EXPECT_EQ(std::count(c.crank.unsolvedTrk.begin(), c.crank.unsolvedTrk.end(), 3), farMode == 2 ? 0 : 1);
    EXPECT_TRUE(Logged(c, "**** Changed 1 trackers to 'far' with reduced weight. ****"));
    EXPECT_EQ(Logged(c, "**** Made 1 trackers ZWT. ****"), farMode == 2);
  }
}

// Lens parameters are stored by their mode: a whole-shot value as one key at
// frame 0, keyed values at their keys' frames, per-frame values at every
// solved frame; values that are not finite and frames without a valid lens
// are left out. Stereo values are stored for the left eye of a linked pair,
// for the channels solved as fixed unknowns (mode 2) with finite values.
class StereoRecordingPhase : public NoGrowPhase {
 public:
  void SetStereoValue(int32_t n, int32_t shot, double v) override { stereo.push_back({n, shot, v}); }
  struct Value {
    int32_t n, shot;
    double v;
    bool operator==(const Value& o) const { return n == o.n && shot == o.shot && v == o.v; }
  };
  std::vector<Value> stereo;
};

TEST(SolveStore, LensParametersByModeAndStereoValues) {
  using Keys = std::vector<std::pair<int32_t, double>>;
  StereoRecordingPhase p;
  Scene(p, 1);
  p.objs[0].mode = SOLVE_REFINE;
  p.objs[0].lensModel = 5;  // 14 parameters and a main one
  p.objs[0].parmMode = {{0, ALPMODE_SHOT}, {1, ALPMODE_KEYED}, {2, ALPMODE_PERFRAME}, {3, ALPMODE_KNOWN},
                        {-1, ALPMODE_KEYED}};
  p.objs[0].parmKeys[0] = {{0, 0.4}};
  p.objs[0].parmKeys[1] = {{0, 0.1}, {9, 0.2}};
  p.objs[0].parmKeys[3] = {{0, 0.7}};
  p.objs[0].parmKeys[-1] = {{0, 0.01}, {5, 0.02}};
  std::atomic<int32_t> stop{0};
  SolveRun c(p, p, &stop);
  ASSERT_EQ(c.crank.lens.size(), 1u);
  CrankLens& L = *c.crank.lens[0];
  ASSERT_EQ(L.nframe, 10);
  ASSERT_GE(L.parms.size(), 4u);
  ASSERT_TRUE(L.mainParm);
  ASSERT_EQ(L.parms[0]->pmode, ALPMODE_SHOT);
  ASSERT_EQ(L.parms[1]->pmode, ALPMODE_KEYED);
  ASSERT_EQ(L.parms[2]->pmode, ALPMODE_PERFRAME);
  // The solve's results.
  L.parms[0]->keys[0].value = 0.5;
  ASSERT_EQ(L.parms[1]->nkey, 2);
  L.parms[1]->keys[0].value = 0.11;
  L.parms[1]->keys[1].value = std::nan("");
  L.parms[3]->keys[0].value = 0.9;  // known: never written
  for (int32_t i = 0; i < L.nframe; ++i) {
    L.SetLensValid(i, i != 4);
    L.parms[2]->perFrame[static_cast<size_t>(i)].value = i == 3 ? std::numeric_limits<double>::infinity() : 0.01 * i;
  }
  L.mainParm->keys[0].value = 0.015;
  L.mainParm->keys[1].value = 0.025;
  // A linked pair's left eye: channels 0 and 2 fixed unknowns, 2 not finite, 1 another mode.
  L.stereo = CRSTEREO_LEFT;
  ASSERT_TRUE(L.camRec);
  L.camRec->stereoLinked = 1;
  L.stereoMode[0] = 2, L.stereoFixed[0] = 6.5;
  L.stereoMode[1] = 1, L.stereoFixed[1] = 1.5;
  L.stereoMode[2] = 2, L.stereoFixed[2] = std::nan("");
  c.StoreSolution();
  EXPECT_EQ(p.objs[0].parmKeys[0], (Keys{{0, 0.5}}));
  EXPECT_EQ(p.objs[0].parmKeys[1], (Keys{{0, 0.11}}));
  EXPECT_EQ(p.objs[0].parmKeys[2], (Keys{{0, 0.0}, {1, 0.01}, {2, 0.02}, {5, 0.05}, {6, 0.06}, {7, 0.07}, {8, 0.08},
                                          {9, 0.09}}));
  EXPECT_EQ(p.objs[0].parmKeys[3], (Keys{{0, 0.7}}));
  EXPECT_EQ(p.objs[0].parmKeys[-1], (Keys{{0, 0.015}, {5, 0.025}}));
  EXPECT_EQ(p.stereo, (std::vector<StereoRecordingPhase::Value>{{0, 0, 6.5}}));
  // Not the left eye of a linked pair: no stereo value.
  p.stereo.clear();
  L.camRec->stereoLinked = 0;
  c.StoreSolution();
  EXPECT_TRUE(p.stereo.empty());
}

// The canary error of the zero-weighted trackers: the RMS of their errors in
// pixels (half the image width per unit); nothing is said without any.
TEST(SolvePostSteps, ZeroWeightedCanaryError) {
  for (int32_t n : {0, 3}) {
    NoGrowPhase p;
    Scene(p, 1);
    const double err[3] = {0.001, 0.002, 0.004};
    for (int32_t i = 0; i < n; ++i) p.trks[i].zwt = true, p.trks[i].err = err[i];
    std::atomic<int32_t> stop{0};
    SolveRun c(p, p, &stop);
    c.crank.log.clear();
    c.SolveExtraTrackers();
    if (n == 0) {
      EXPECT_TRUE(c.crank.log.empty());
      continue;
    }
    double sum = 0.0;
    for (double e : err) sum += (e * 960.0) * (e * 960.0);
    char want[128];
    std::snprintf(want, sizeof want, "Updated 3 zero-weighted trackers, canary error %.3lf hpix.", std::sqrt(sum / 3));
    EXPECT_TRUE(Logged(c, want)) << want;
  }
}

TEST(SolveRun, ElapsedTimeForms) {
  EXPECT_EQ(SolveElapsedText(12.34), "12.3 sec");
  EXPECT_EQ(SolveElapsedText(75.5), "1:15.5 min:sec");
  EXPECT_EQ(SolveElapsedText(61 * 60 + 5.4), "1:01:05.4 hr:min:sec");
}

}  // namespace
