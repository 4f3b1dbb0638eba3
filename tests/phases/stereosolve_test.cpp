// A stereo pair solved through the phase graph: a mode phase makes the
// inter-ocular distance Known, a value phase asks for 0.065, and the solver
// phase after them refines the pair from a start a little off the truth.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "bundle/stereorig.h"
#include "phases/passthru.h"
#include "phases/phaserows.h"
#include "phases/phleaf.h"
#include "phases/phsolve.h"
#include "phases/solveall.h"
#include "phases/testkit.h"
#include "scene/shotstereo.h"
#include "scenedb/objattr.h"
#include "solver/stereogeom.h"

namespace {

using namespace phtest;
using namespace stereorig;

template <typename F>
auto Edit(SceneDoc& doc, F f) {
  doc.BeginUndo();
  auto r = f();
  doc.AcceptUndo("Phase edit");
  return r;
}

std::string SolveLog(SceneDoc& doc) {
  Str s;
  if (doc.GetSafeType(A_SCENE, SCENE_SOLVELOG) == DT_STR) doc.GetString(s, A_SCENE, SCENE_SOLVELOG);
  return s.Text();
}

TEST(StereoPhaseSolve, KnownIodFromTheStereoPhasesIsReachedDownstream) {
  InstallPhaseHooks();
  RigOptions o;
  o.frames = 12;
  o.trackers = 40;
  for (int ch = 0; ch < 6; ++ch) o.modes[ch] = 0;  // the phases make the IOD Known
  o.vergenceJitterDeg = 0.0;
  o.lensMode = FOV_FIXED;
  o.walk = 0.3;
  Rig r = MakeRig(71, o);
  BakeTruth(r.g);
  MemPhase& p = r.g.phase;
  std::mt19937 rng(3);
  std::normal_distribution<double> n(0.0, 1.0);
  for (int k = 0; k < 2; ++k) {
    p.objs[k].mode = SOLVE_REFINE;
    for (auto& [f, smp] : p.objs[k].solved) smp.pos = smp.pos + Vector(n(rng), n(rng), n(rng)) * 0.0005;
  }
  for (MemTrk& t : p.trks) t.solvedPos = t.solvedPos + Vector(n(rng), n(rng), n(rng)) * 0.002;
  TrkScene ts(o.frames);
  WriteMemScene(p, ts);
  SceneDoc& d = ts.doc;
  ASSERT_EQ(StereoPartnerObject(d, 0), 1);
  Edit(d, [&] {
    for (int32_t f = 0; f < o.frames; ++f) KeyStereoWeight(d, 0, 0, f, 90.0);
    return 0;
  });

  const int32_t mode = Edit(d, [&] { return NewPhaseRow(d, 31); });
  const int32_t value = Edit(d, [&] { return NewPhaseRow(d, 34); });
  const int32_t solver = Edit(d, [&] { return NewPhaseRow(d, PHASE_KIND_SOLVER); });
  Edit(d, [&] {
    std::unique_ptr<Phase> m = MakePhase(d, mode);
    m->SetMainObj(0);
    m->SetParamInt(0, 1);  // IOD Known
    for (int32_t ch = 1; ch < 6; ++ch) m->SetParamInt(ch, 0);
    std::unique_ptr<Phase> v = MakePhase(d, value);
    v->SetMainObj(0);
    for (int32_t ch = 0; ch < 6; ++ch) {
      v->InitParamCurve(2 * ch, 0.0);
      v->SetParamInt(2 * ch + 1, -1);
    }
    v->InitParamCurve(0, 0.065);
    v->SetParamInt(1, 0);
    v->InitParamCurve(12, 1.0);
    ConnectPhaseInput(d, value, 0, PhaseRowRuid(d, mode));
    ConnectPhaseInput(d, solver, 0, PhaseRowRuid(d, value));
    SetRootPhase(d, solver);
    std::unique_ptr<Phase> s = MakePhase(d, solver);
    s->SetParamInt(SolverPhase::P_AUTOPLACE, 0);
    // What the solver phase sees of the pair.
    EXPECT_EQ(s->GetStereoMode(0, 0), 1);
    EXPECT_NEAR(s->StereoValueAt(0, 0, 3), 0.065, 1e-15);
    // Its geometry is computed from its own poses and agrees with the scene's.
    StereoGeometry a, b;
    EXPECT_EQ(s->StereoGeometryAt(0, 3, a), 1);
    EXPECT_EQ(StereoGeometryAt(d, 0, 3, b), 1);
    EXPECT_NEAR(a.iod, b.iod, 1e-12);
    EXPECT_NEAR(a.vergence, b.vergence, 1e-12);
    return 0;
  });
  d.solveClearMode = 0;
  d.solvePhase = -1;
  ASSERT_EQ(RunSolveHeadless(d, 0, nullptr), 1) << SolveLog(d);
  double worstIod = 0.0, worstTurn = 0.0;
  LeafPhase scene(d);
  for (int32_t f = 0; f < o.frames; ++f) {
    StereoGeometry g;
    ASSERT_EQ(StereoGeometryAt(d, 0, f, g), 1);
    worstIod = std::max(worstIod, std::fabs(g.iod - 0.065));
    worstTurn = std::max({worstTurn, std::fabs(g.vergence - o.truth.vergence), std::fabs(g.tilt - o.truth.tilt),
                          std::fabs(g.roll - o.truth.roll)});
  }
  std::printf("downstream solve: IOD error %.3g, turn error %.3g deg\n", worstIod, worstTurn * 180 / M_PI);
  EXPECT_LT(worstIod, 1e-9) << SolveLog(d);
  EXPECT_LT(worstTurn * 180 / M_PI, 0.05) << SolveLog(d);
  UninstallPhaseHooks();
}

}  // namespace
