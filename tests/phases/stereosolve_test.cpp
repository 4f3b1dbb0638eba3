// A stereo pair solved through the phase graph: a mode phase makes the
// inter-ocular distance Known, a value phase asks for 0.065, and the solver
// phase after them refines the pair from a start a little off the truth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "bundle/stereorig.h"
#include "support/phaseforms.h"
#include "phases/phaserows.h"
#include "phases/phleaf.h"
#include "phases/phsolve.h"
#include "phases/solveall.h"
#include "phases/testkit.h"
#include "scene/shotstereo.h"
#include "scenedb/objattr.h"
#include "solver/solverun.h"
#include "tracking/stereogeom.h"

#ifdef ZV_HAVE_CERES
#include <ceres/ceres.h>
#include <ceres/rotation.h>
#endif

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
  InstallPhaseForms();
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
    std::unique_ptr<PhaseNode> m = MakePhase(d, mode);
    m->SetMainObj(0);
    m->SetParamInt(0, 1);  // IOD Known
    for (int32_t ch = 1; ch < 6; ++ch) m->SetParamInt(ch, 0);
    std::unique_ptr<PhaseNode> v = MakePhase(d, value);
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
    std::unique_ptr<PhaseNode> s = MakePhase(d, solver);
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
  UninstallPhaseForms();
}

#ifdef ZV_HAVE_CERES

// The peer: the dominant camera's pose per frame (angle-axis step after its
// start rotation, centre), the secondary camera tied to it by one shared
// relative rotation (angle-axis step after its start) and base line of fixed
// length, and the points; both images' residuals (u, and v over the aspect).
struct RigResidual {
  double R0[9], M0[9];  // start rotations: dominant axes as rows, relative M[i][j]
  double F, a, iod, u, v;
  bool secondary;

  template <class T>
  bool operator()(const T* dom, const T* rel, const T* base, const T* X, T* r) const {
    T Rd[9], Rs[9], step[9], relStep[9];
    ceres::AngleAxisToRotationMatrix(dom, ceres::RowMajorAdapter3x3(step));
    // Axes of the dominant camera (rows) = step * start axes.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        Rd[3 * i + j] = step[3 * i] * R0[j] + step[3 * i + 1] * R0[3 + j] + step[3 * i + 2] * R0[6 + j];
    T C[3] = {dom[3], dom[4], dom[5]};
    const T* axes = Rd;
    if (secondary) {
      ceres::AngleAxisToRotationMatrix(rel, ceres::RowMajorAdapter3x3(relStep));
      T M[9];
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          M[3 * i + j] = relStep[3 * i] * M0[j] + relStep[3 * i + 1] * M0[3 + j] + relStep[3 * i + 2] * M0[6 + j];
      // sec.Row(j) = sum_i M[i][j] dom.Row(i); sec.Origin = dom.Origin + sum_i q_i dom.Row(i).
      const T len = sqrt(base[0] * base[0] + base[1] * base[1] + base[2] * base[2]);
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
          Rs[3 * j + k] = M[j] * Rd[k] + M[3 + j] * Rd[3 + k] + M[6 + j] * Rd[6 + k];
      for (int k = 0; k < 3; ++k)
        C[k] = C[k] + (base[0] * Rd[k] + base[1] * Rd[3 + k] + base[2] * Rd[6 + k]) * (iod / len);
      axes = Rs;
    }
    T q[3];
    for (int i = 0; i < 3; ++i)
      q[i] = (X[0] - C[0]) * axes[3 * i] + (X[1] - C[1]) * axes[3 * i + 1] + (X[2] - C[2]) * axes[3 * i + 2];
    r[0] = u - F * q[0] / -q[2];
    r[1] = (v - F * a * -q[1] / -q[2]) / a;
    return true;
  }
};

// The whole road of a stereo pair from nothing: the pair seeded from one
// instant, grown over the shot and bundled with a Known IOD and the five
// angles one unknown each for the shot. Ceres solves the same observations
// with the angles shared exactly, from the truth; the product's relative
// angles agree with the peer's and lie near the truth. The table's rigs
// include dominances and scenes where the seed used to end degrees off
// (seed error about 5 px); the seed now ends at the noise level.
TEST(StereoPhaseSolve, SeededFromNothingAgreesWithTheCeresPeer) {
  struct Case {
    uint32_t rig;
    int32_t dom;
  };
  for (const Case k : {Case{190, 0}, Case{291, 1}, Case{293, 3}, Case{591, 1}, Case{690, 0}, Case{691, 1}, Case{492, 2}}) {
  SCOPED_TRACE(k.rig);
  SCOPED_TRACE(k.dom);
  InstallPhaseForms();
  RigOptions o;
  o.dominance = k.dom;
  o.frames = 12;
  o.trackers = 120;
  o.standoff = 3.0;
  o.box = Vector(0.9, 1.5, 0.6);
  o.noise = 0.25 / 960.0;  // pixels of a 1920-pixel image, in half widths
  o.gaussianNoise = true;
  o.weightDb[0] = 90.0;
  const int32_t modes[6] = {1, 2, 2, 2, 2, 2};
  std::copy(modes, modes + 6, o.modes);
  o.vergenceJitterDeg = 0.0;
  o.truth = StereoGeometry{0.065, 4 * kDeg, 2 * kDeg, 1.5 * kDeg, -1.0 * kDeg, 0.8 * kDeg};
  o.walk = 0.05;
  Rig r = MakeRig(k.rig, o);
  BakeTruth(r.g);
  MemPhase& p = r.g.phase;
  for (int j = 0; j < 2; ++j) {
    p.objs[j].mode = SOLVE_STEREO;
    p.objs[j].solved.clear();
  }
  for (MemTrk& t : p.trks) t.solvedPos = Vector(), t.isSolved = false;
  TrkScene ts(o.frames);
  WriteMemScene(p, ts);
  SceneDoc& d = ts.doc;
  ASSERT_EQ(StereoPartnerObject(d, 0), 1);
  // The left shot's stereo settings: IOD Known at 0.065 (90 dB), the angles Fixed Unknown.
  Edit(d, [&] {
    for (int32_t ch = 0; ch < 6; ++ch) d.SetInt(o.modes[ch], A_SHOT, 0, SHOT_STMODE0 + ch);
    KeyStereoValue(d, 0, 0, 0, o.truth.iod);
    for (int32_t f = 0; f < o.frames; ++f) KeyStereoWeight(d, 0, 0, f, 90.0);
    return 0;
  });
  d.solveClearMode = 0;
  d.solvePhase = -1;
  ASSERT_EQ(RunSolveHeadless(d, 0, nullptr), 1) << SolveLog(d);

  // The peer's problem from the generated keys.
  Crank& c = *r.g.crank;
  const bool leftDominant = o.dominance == 0 || o.dominance == 2;
  CrankObj& D = leftDominant ? *c.obj[0] : *c.obj[1];
  CrankObj& S = leftDominant ? *c.obj[1] : *c.obj[0];
  const double F = c.lens[0]->invTanHalfFov[0] * c.lens[0]->fovScale, a = c.lens[0]->shotAspectRaw;
  Transform rel0;
  StereoRelXform(o.dominance, o.truth, rel0);
  std::vector<double> dom(6 * static_cast<size_t>(o.frames), 0.0), pts;
  std::vector<Transform> start;
  for (int32_t f = 0; f < o.frames; ++f) {
    start.push_back(D.GetFramePose(f));
    for (int k = 0; k < 3; ++k) dom[6 * f + 3 + k] = start[f].m[3][k];
  }
  for (auto& t : D.trks) pts.insert(pts.end(), {t->trkPos.x, t->trkPos.y, t->trkPos.z});
  double relStep[3] = {0, 0, 0};
  double base[3] = {rel0.m[3][0], rel0.m[3][1], rel0.m[3][2]};
  double M0[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) M0[3 * i + j] = Dot(Vector(i == 0, i == 1, i == 2), rel0.Row(j));
  ceres::Problem prob;
  for (int side = 0; side < 2; ++side) {
    CrankObj& who = side ? S : D;
    for (size_t i = 0; i < who.trks.size(); ++i)
      for (int32_t f = 0; f < o.frames; ++f) {
        const TrkKey& k = who.trks[i]->keys[f];
        if (k.w == 0.0f) continue;
        RigResidual res;
        for (int m = 0; m < 9; ++m) res.R0[m] = start[f].m[m / 3][m % 3], res.M0[m] = M0[m];
        res.F = F, res.a = a, res.iod = o.truth.iod, res.u = k.u, res.v = k.v, res.secondary = side == 1;
        prob.AddResidualBlock(new ceres::AutoDiffCostFunction<RigResidual, 2, 6, 3, 3, 3>(new RigResidual(res)),
                              nullptr, &dom[6 * f], relStep, base, &pts[3 * i]);
      }
  }
  prob.SetParameterBlockConstant(&dom[0]);  // frame 0 and the IOD fix the gauge
  ceres::Solver::Options opt;
  opt.linear_solver_type = ceres::SPARSE_SCHUR;
  opt.max_num_iterations = 200;
  opt.function_tolerance = 1e-14;
  opt.gradient_tolerance = 1e-14;
  opt.parameter_tolerance = 1e-14;
  ceres::Solver::Summary sum;
  ceres::Solve(opt, &prob, &sum);
  ASSERT_TRUE(sum.IsSolutionUsable()) << sum.BriefReport();
  // The peer's relative pose and its six values.
  double step[9], M[3][3], q[3];
  ceres::AngleAxisToRotationMatrix(relStep, ceres::RowMajorAdapter3x3(step));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) M[i][j] = step[3 * i] * M0[j] + step[3 * i + 1] * M0[3 + j] + step[3 * i + 2] * M0[6 + j];
  const double len = std::sqrt(base[0] * base[0] + base[1] * base[1] + base[2] * base[2]);
  for (int i = 0; i < 3; ++i) q[i] = base[i] * o.truth.iod / len;
  StereoGeometry peer;
  StereoFromRelative(o.dominance, M, q, peer);

  const double tv[6] = {o.truth.iod, o.truth.direction, o.truth.elevation, o.truth.vergence, o.truth.tilt, o.truth.roll};
  const double pv[6] = {peer.iod, peer.direction, peer.elevation, peer.vergence, peer.tilt, peer.roll};
  double worstPeer = 0.0, worstTruth = 0.0, worstPeerTruth = 0.0, worstIod = 0.0;
  for (int32_t f = 0; f < o.frames; ++f) {
    StereoGeometry g;
    ASSERT_EQ(StereoGeometryAt(d, 0, f, g), 1);
    const double gv[6] = {g.iod, g.direction, g.elevation, g.vergence, g.tilt, g.roll};
    worstIod = std::max(worstIod, std::fabs(g.iod - o.truth.iod));
    for (int i = 1; i < 6; ++i) {
      worstPeer = std::max(worstPeer, std::fabs(gv[i] - pv[i]) / kDeg);
      worstTruth = std::max(worstTruth, std::fabs(gv[i] - tv[i]) / kDeg);
      worstPeerTruth = std::max(worstPeerTruth, std::fabs(pv[i] - tv[i]) / kDeg);
    }
  }
  std::printf("from nothing: IOD error %.3g; angles %.4f deg from the peer, %.4f from the truth (peer %.4f); %s\n",
              worstIod, worstPeer, worstTruth, worstPeerTruth, sum.BriefReport().c_str());
  const std::string log = SolveLog(d);
  const size_t at = log.find("best fom");
  std::printf("seed: %s\n", at == std::string::npos ? "?" : log.substr(at, log.find('\n', at) - at).c_str());
  ASSERT_NE(at, std::string::npos) << log;
  // The seed's error within twice the keys' noise (0.25 px in half widths).
  EXPECT_LT(std::atof(log.c_str() + at + 9), 2.0 * o.noise) << log;
  EXPECT_LT(worstIod, 1e-6) << log;
  EXPECT_LT(worstPeer, 0.02) << log;
  UninstallPhaseForms();
  }
}

#endif

}  // namespace
