// Generated 300-frame shots solved from nothing through the headless run:
// a dolly, a zoom with the field of view unknown, a tripod pan and a
// moving object, noise-free against their truth (Eigen's Umeyama), and with
// 0.5 px key noise at the least-squares floor.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "support/phaseforms.h"
#include "phases/phleaf.h"
#include "phases/solveall.h"
#include "phases/testkit.h"
#include "scenedb/iosvc.h"
#include "solver/grow_kit.h"
#include "support/tempdir.h"

#ifdef ZV_HAVE_CERES
#include <ceres/ceres.h>
#include <ceres/rotation.h>

#include "bundle/ceresba.h"
#include "solver/solverun.h"
#endif

namespace {

using namespace phtest;

// The shot's keys (no solution) in a scene of its own, saved and reopened.
void SceneOfShot(GrowShot& s, int32_t mode, TrkScene& out) {
  SolveRun& c = *s.crank;
  MemPhase& p = s.phase;
  KeysOnlyPhase(s);
  p.objs[0].mode = mode;
  // A second object exists just in the moving object shot. It is solved automatically, whatever
  // mode the camera was given.
  if (p.objs.size() > 1) p.objs[1].mode = SOLVE_AUTO;
  p.objs[0].plain[6] = 0.0;
  TrkScene tmp(static_cast<int32_t>(c.crank.obj[0]->nframe));
  WriteMemScene(p, tmp);
  TempDir dir;
  const std::string file = dir.File("shot.zvj");
  // ASSERT_EQ can only be used in a function that returns void, which is why the scene comes back
  // through out.
  ASSERT_EQ(WriteScene(tmp.doc, file.c_str()), 1);
  // The scene that out was constructed with is torn down first, so that what is compared later
  // comes from the file.
  out.doc.Teardown();
  ASSERT_EQ(ReadScene(out.doc, file.c_str()), 1);
}

// The worst deviations of a solve from its truth. centres and points are distances after
// alignment, divided by the size of the truth, so they have no unit; fovDeg is in degrees. frames
// counts the camera frames that have a solved pose, so a caller must check it to know that the
// other figures cover the whole shot.
struct Fit {
  double centres = 0.0, points = 0.0, fovDeg = 0.0;
  int32_t frames = 0;
};

// Gathers pairs of solved and true positions, camera centres first and then trackers, aligns the
// solved set to the true one with a single similarity transform and takes the largest remaining
// distance of each kind. The alignment is needed because a solve from nothing is free to choose
// its own origin, orientation and scale. For a tripod shot no centres are gathered, so the
// trackers alone fix the alignment and centres stays 0.
Fit Compare(SceneDoc& doc, const GrowShot& s, bool tripod) {
  LeafPhase ph(doc);
  const Truth& T = s.truth;
  const int32_t n = static_cast<int32_t>(T.pos.size() / 3);
  std::vector<Eigen::Vector3d> a, b;
  Fit fit;
  for (int32_t f = 0; f < n; ++f) {
    Transform P;
    int32_t kt = 0;
    if (!ph.GetObjSolvedPose(0, f, P, kt)) continue;
    ++fit.frames;
    double fov = 0.0;
    ph.GetObjFov(0, f, fov);
    // focal is the inverse tangent of half the field of view: a focal of 1 means 2 * atan(1) = 90
    // degrees. An angle does not depend on the scene's origin or scale, so it is compared without
    // alignment.
    fit.fovDeg = std::max(fit.fovDeg, std::fabs(fov - 2.0 * std::atan(1.0 / T.focal[f])) * 180.0 / M_PI);
    if (!tripod) a.emplace_back(P.m[3][0], P.m[3][1], P.m[3][2]), b.emplace_back(T.pos[3 * f], T.pos[3 * f + 1], T.pos[3 * f + 2]);
  }
  // Pairs below this index are camera centres and the rest are trackers; the error loop at the end
  // relies on that order.
  const size_t nc = a.size();
  int32_t k = 0;
  for (int32_t t = 0; t < ph.TrkCount(); ++t) {
    if (ph.TrkObj(t) != 0) continue;
    // The truth is indexed by the tracker's place among those of object 0, so k must advance
    // before unsolved and far trackers are skipped. If the second tracker is unsolved, the third
    // still reads T.trk[2].
    const int32_t idx = k++;
    if (!ph.GetTrkIsSolved(t) || T.far[idx]) continue;
    Vector v;
    ph.GetTrkSolved(v, t);
    a.emplace_back(v.x, v.y, v.z);
    b.emplace_back(T.trk[idx].x, T.trk[idx].y, T.trk[idx].z);
  }
  // With fewer than four pairs no alignment is made: centres and points stay 0, while frames and
  // fovDeg keep what was gathered.
  if (a.size() < 4) return fit;
  Eigen::Matrix3Xd A(3, a.size()), B(3, b.size());
  for (size_t i = 0; i < a.size(); ++i) A.col(i) = a[i], B.col(i) = b[i];
  // The last argument asks for scale too, so the upper left 3x3 block of M is rotation times scale
  // and needs no separate factor when applied below.
  const Eigen::Matrix4d M = Eigen::umeyama(A, B, true);
  double extent = 0.0;
  // The size of the truth is taken as the largest distance from its first point. With an extent of
  // 100, the 1e-6 limit of the noise-free test allows a deviation of 1e-4 scene units.
  for (size_t i = 0; i < b.size(); ++i) extent = std::max(extent, (b[i] - b[0]).norm());
  for (size_t i = 0; i < a.size(); ++i) {
    const double e = ((M.block<3, 3>(0, 0) * a[i] + M.block<3, 1>(0, 3)) - b[i]).norm() / extent;
    (i < nc ? fit.centres : fit.points) = std::max(i < nc ? fit.centres : fit.points, e);
  }
  return fit;
}

// Loads the stored solution into a fresh run, so the error is that of what reached the scene and
// not of the solver's memory. It is the same RmsError(0) that TruthRms returns, which makes the
// two comparable.
double StoredRms(SceneDoc& doc) {
  PassThruPhase ph(doc);
  std::atomic<int32_t> stop{0};
  SolveRun c(ph, ph, &stop);
  for (auto& op : c.crank.obj)
    if (op) c.crank.LoadSolvedPath(op->objIdx);
  return c.crank.RmsError(0);
}

struct Kind {
  const char* what;
  ShotOpts opt;
  int32_t mode;
};

// Each later kind starts as a copy of the dolly and changes one option, so the pan and the moving
// object keep the fixed lens.
std::vector<Kind> Kinds() {
  std::vector<Kind> k;
  ShotOpts dolly;
  dolly.lensMode = FOV_FIXED;
  k.push_back({"dolly", dolly, SOLVE_AUTO});
  ShotOpts zoom = dolly;
  zoom.lensMode = FOV_ZOOM;
  k.push_back({"zoom", zoom, SOLVE_AUTO});
  ShotOpts pan = dolly;
  pan.tripod = true;
  k.push_back({"tripod pan", pan, SOLVE_TRIPOD});
  ShotOpts moving = dolly;
  moving.object = true;
  k.push_back({"moving object", moving, SOLVE_AUTO});
  return k;
}

TEST(SolveShots, GeneratedShotsFromNothingMatchTheirTruth) {
  InstallPhaseForms();
  for (const Kind& k : Kinds()) {
    SCOPED_TRACE(k.what);
    GrowShot s;
    BuildGrowShot(s, k.opt);
    TrkScene ts(k.opt.frames);
    SceneOfShot(s, k.mode, ts);
    SolveRunView view;
    const int32_t rc = RunSolveHeadless(ts.doc, 0, &view);
    if (rc != 1)
      for (const std::string& l : view.list) std::printf("  %s\n", l.c_str());
    // EXPECT and not ASSERT: the deviations are still measured and printed after a failed solve,
    // and the loop still reaches UninstallPhaseForms.
    EXPECT_EQ(rc, 1);
    const Fit fit = Compare(ts.doc, s, k.opt.tripod);
    std::printf("%s: %d frames solved, centres %.3g, points %.3g (relative), FOV %.3g deg\n", k.what, fit.frames,
                fit.centres, fit.points, fit.fovDeg);
    EXPECT_EQ(fit.frames, k.opt.frames);
    EXPECT_LE(fit.centres, 1e-6);
    EXPECT_LE(fit.points, 1e-6);
    EXPECT_LE(fit.fovDeg, 0.05);
  }
  UninstallPhaseForms();
}

// The truth's own error on the shot's (noisy) keys.
double TruthRms(GrowShot& s) {
  // Overwrites the paths, points and lens inside the shot's own run and leaves its keys alone.
  // Call it after SceneOfShot, which builds the scene from the same shot.
  SolveRun& c = *s.crank;
  auto restore = [&](CrankObj& o, const Truth& t) {
    // Values alone are not enough: every frame and tracker is also flagged as solved, so that none
    // is left out for lack of a solution.
    o.pathRot = t.rot, o.pathPos = t.pos;
    for (int32_t f = 0; f < o.nframe; ++f) o.SetCamValid(f, true);
    for (size_t k = 0; k < o.trks.size(); ++k) o.trks[k]->trkPos = t.trk[k], o.trks[k]->solvable = 1;
  };
  restore(*c.crank.obj[0], s.truth);
  CrankLens& L = *c.crank.obj[0]->cam;
  L.invTanHalfFov = s.truth.focal;
  for (int32_t f = 0; f < L.nframe; ++f) L.SetLensValid(f, true);
  if (c.crank.nobj > 1) restore(*c.crank.obj[1], s.objTruth);
  return c.crank.RmsError(0);
}

// With 0.5 px of key noise no solve can do better than the least-squares
// minimum, which lies at or below the truth's error on the same keys.
TEST(SolveShots, NoisyShotsReachTheLeastSquaresFloor) {
  InstallPhaseForms();
  // Taken by value, because the noise level is set on this copy.
  for (Kind k : Kinds()) {
    SCOPED_TRACE(k.what);
    k.opt.sigmaPx = 0.5;
    GrowShot s;
    BuildGrowShot(s, k.opt);
    TrkScene ts(k.opt.frames);
    SceneOfShot(s, k.mode, ts);
    EXPECT_EQ(RunSolveHeadless(ts.doc, 0), 1);
    const double ours = StoredRms(ts.doc), truth = TruthRms(s);
    const Fit fit = Compare(ts.doc, s, k.opt.tripod);
    std::printf("%s: RMS error of the solve %.6g, of the truth %.6g (ratio %.5f); centres %.3g, points %.3g, FOV %.3g deg\n",
                k.what, ours, truth, ours / truth, fit.centres, fit.points, fit.fovDeg);
    EXPECT_EQ(fit.frames, k.opt.frames);
    EXPECT_LE(ours, truth * (1.0 + 1e-6));
    // Nor far below it: a linear least-squares fit of p unknowns to n
    // observations leaves sqrt(1 - p/n) of the noise (sampling spread ~1 %).
    double n = 0.0, unknowns = -7.0;
    // unknowns starts at -7 because shifting (3), turning (3) or scaling (1) the whole scene
    // leaves its image unchanged, so the keys cannot determine those.
    for (auto& op : s.crank->crank.obj) {
      CrankObj& o = *op;
      // A tripod frame has just a rotation: 300 frames give 900 unknowns, against 1800 for a
      // moving camera.
      unknowns += (o.isTripod ? 3.0 : 6.0) * o.nframe;
      for (auto& tp : o.trks) {
        // A key counts twice, for u and v, and a key of zero weight not at all.
        for (int32_t f = 0; f < tp->nkeys; ++f) n += tp->keys[f].w != 0.0f ? 2.0 : 0.0;
        // A far tracker is a direction and has two unknowns; one with a position has three.
        unknowns += tp->isFar ? 2.0 : 3.0;
      }
    }
    // A zoom has one field of view per frame, a fixed lens one for the shot.
    unknowns += k.opt.lensMode == FOV_ZOOM ? k.opt.frames : 1.0;
    // With 10000 observations and 1900 unknowns this is sqrt(1 - 0.19) = 0.9, and the check below
    // would accept a ratio down to 0.87.
    const double floor = std::sqrt(1.0 - unknowns / n);
    std::printf("  %.0f observations, %.0f unknowns: expected ratio %.5f\n", n, unknowns, floor);
    EXPECT_GE(ours / truth, floor - 0.03);
  }
  UninstallPhaseForms();
}

#ifdef ZV_HAVE_CERES
// The reprojection cost of the solved trackers of o over its solved frames;
// with solve, Ceres first minimises it over every pose and point except the
// held frame's pose and one tracker distance (the gauge), the field of view
// as solved.
double CeresCost(const CrankObj& o, std::vector<double> rot, std::vector<double> pos, std::vector<Vector> pts,
                 int32_t held, bool solve) {
  // The vectors are taken by value, so Ceres moves copies and the caller can start a second call
  // from the same solution.
  const CrankLens& L = *o.cam;
  std::vector<double> pose(6 * o.nframe, 0.0), X(3 * pts.size());
  for (int32_t f = 0; f < o.nframe; ++f)
    for (int k = 0; k < 3; ++k) pose[6 * f + 3 + k] = pos[3 * f + k];
  for (size_t k = 0; k < pts.size(); ++k) X[3 * k] = pts[k].x, X[3 * k + 1] = pts[k].y, X[3 * k + 2] = pts[k].z;
  // This block is held constant below; the solved field of view enters through F0 instead.
  double lens[3] = {1.0, 0.0, 0.0};
  ceres::Problem prob;
  std::vector<int32_t> used;
  for (int32_t f = 0; f < o.nframe; ++f) {
    if (!o.camValid[f]) continue;
    for (size_t k = 0; k < o.trks.size(); ++k) {
      const CrankTrk& t = *o.trks[k];
      if (!t.solvable || t.keys[f].w == 0.0f) continue;
      // The cost function takes ownership of fn, and the problem takes ownership of the cost
      // function, so nothing is deleted here.
      auto* fn = new ceresba::Reproj;
      // The solved rotation goes in as a fixed matrix, while the first three numbers of each pose
      // block start at 0: Ceres varies a change of rotation, not the matrix.
      std::copy(&rot[9 * f], &rot[9 * f] + 9, fn->R0);
      fn->F0 = L.invTanHalfFov[f] * L.fovScale;
      fn->a = L.shotAspectRaw;
      fn->u = t.keys[f].u, fn->v = t.keys[f].v, fn->w = t.keys[f].w;
      // The problem keeps pointers into pose and X, so neither vector may be resized from here on.
      prob.AddResidualBlock(new ceres::AutoDiffCostFunction<ceresba::Reproj, 2, 6, 3, 3>(fn), nullptr, &pose[6 * f],
                            &X[3 * k], lens);
      used.push_back(int32_t(k));
    }
  }
  prob.SetParameterBlockConstant(lens);
  // Ceres accepts this just for a block already in the problem, so the held frame must be valid
  // and have at least one weighted key on a solvable tracker.
  prob.SetParameterBlockConstant(&pose[6 * held]);
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  // Needs at least two different trackers with residuals.
  const int32_t a = used[0], b = used[1];
  // The held pose removes six of the seven free motions of the scene; keeping the distance between
  // two trackers near its starting value removes the last, the scale. The term is added even
  // without solve, so both calls evaluate the same cost.
  prob.AddResidualBlock(
      new ceres::AutoDiffCostFunction<ceresba::Dist, 1, 3, 3>(new ceresba::Dist{(pts[a] - pts[b]).Length()}), nullptr,
      &X[3 * a], &X[3 * b]);
  if (solve) {
    ceres::Solver::Options opt;
    opt.linear_solver_type = ceres::SPARSE_SCHUR;
    // Tolerances this tight keep Ceres from stopping while it could still lower the cost
    // noticeably.
    opt.function_tolerance = 1e-14;
    opt.gradient_tolerance = 1e-16;
    opt.parameter_tolerance = 1e-14;
    opt.max_num_iterations = 200;
    ceres::Solver::Summary sum;
    ceres::Solve(opt, &prob, &sum);
  }
  double cost = 0.0;
  prob.Evaluate(ceres::Problem::EvaluateOptions(), &cost, nullptr, nullptr, nullptr);
  // Ceres reports half the sum of squares.
  return 2.0 * cost;
}

// Ceres started from the stored solution of a noisy shot, on the same cost
// with the same gauge, finds nothing lower.
TEST(SolveShots, CeresFindsNothingBelowTheStoredSolve) {
  InstallPhaseForms();
  for (Kind k : Kinds()) {
    // CeresCost varies one object with a free position in each frame, which fits neither a tripod
    // nor a second moving object. The dolly and the zoom remain.
    if (k.opt.tripod || k.opt.object) continue;
    SCOPED_TRACE(k.what);
    k.opt.sigmaPx = 0.5;
    GrowShot s;
    BuildGrowShot(s, k.opt);
    TrkScene ts(k.opt.frames);
    SceneOfShot(s, k.mode, ts);
    ASSERT_EQ(RunSolveHeadless(ts.doc, 0), 1);
    PassThruPhase ph(ts.doc);
    std::atomic<int32_t> stop{0};
    SolveRun c(ph, ph, &stop);
    c.crank.LoadSolvedPath(0);
    const CrankObj& o = *c.crank.obj[0];
    // Every frame must be solved, since frame 0 is the one held and the cost should span the whole
    // shot.
    ASSERT_EQ(o.nCamValid, o.nframe);
    std::vector<Vector> pts;
    for (auto& tp : o.trks) pts.push_back(tp->trkPos);
    const double ours = CeresCost(o, o.pathRot, o.pathPos, pts, 0, false);
    const double ceres = CeresCost(o, o.pathRot, o.pathPos, pts, 0, true);
    std::printf("%s: cost of the stored solve %.9g, Ceres from it %.9g (ratio - 1 = %.3g)\n", k.what, ours, ceres,
                ours / ceres - 1.0);
    EXPECT_LE(ours, ceres * (1.0 + 1e-6));
  }
  UninstallPhaseForms();
}
#endif

}  // namespace
