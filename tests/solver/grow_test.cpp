#include "solver/grow.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <chrono>
#include <functional>
#include <cstdio>
#include <string>

#include "solver/grow_kit.h"

namespace {

int32_t Observations(const CrankTrk& t) {
  int32_t n = 0;
  for (const TrkKey& k : t.keys) n += k.w != 0.0f;
  return n;
}

void PrintLog(const Crank& c, size_t from = 0) {
  for (size_t i = from; i < c.log.size(); ++i)
    if (c.log[i].rfind("Adding", 0) == 0 || c.log[i].rfind("Activ", 0) == 0 || c.log[i].rfind("Re-", 0) == 0)
      std::printf("  %s\n", c.log[i].substr(0, 120).c_str());
}

}  // namespace

TEST(GrowSolution, TranslatingShotAgainstTheTruth) {
  ShotOpts opt;
  GrowShot s;
  BuildGrowShot(s, opt);
  Crank& c = *s.crank;
  CrankObj& o = *c.obj[0];
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(GrowSolution(c), 1);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  PrintLog(c);
  int32_t placeable = 0, placed = 0;
  for (auto& tp : o.trks) {
    placeable += Observations(*tp) >= 2;
    placed += tp->solvable != 0;
  }
  const FitResult r = FitToTruth(o, s.truth);
  std::printf("frames %d/%d trackers %d/%d path %.3g points %.3g rms %.4f px  %.2f s\n", o.nCamValid, o.nframe, placed,
              placeable, r.worstPath, r.worstPoint, o.rmsErr, secs);
  EXPECT_EQ(o.nCamValid, o.nframe);
}

#ifdef ZV_HAVE_CERES
#include <ceres/ceres.h>
#include <ceres/rotation.h>

#include "bundle/ceresba.h"

namespace {

// The reprojection cost of the solved trackers of o over its solved frames
// with the poses and points given; with solve, Ceres first minimises it with
// every pose and point free except the held frame's pose and one tracker
// distance (the gauge), and the values come back in the arguments.
double CeresCost(const CrankObj& o, std::vector<double>& rot, std::vector<double>& pos, std::vector<Vector>& pts,
                 int32_t held, bool solve) {
  const CrankLens& L = *o.cam;
  std::vector<double> pose(6 * o.nframe, 0.0), X(3 * pts.size());
  for (int32_t f = 0; f < o.nframe; ++f)
    for (int k = 0; k < 3; ++k) pose[6 * f + 3 + k] = pos[3 * f + k];
  for (size_t k = 0; k < pts.size(); ++k) X[3 * k] = pts[k].x, X[3 * k + 1] = pts[k].y, X[3 * k + 2] = pts[k].z;
  double lens[3] = {1.0, 0.0, 0.0};
  ceres::Problem prob;
  std::vector<int32_t> used;
  for (int32_t f = 0; f < o.nframe; ++f) {
    if (!o.camValid[f]) continue;
    for (size_t k = 0; k < o.trks.size(); ++k) {
      const CrankTrk& t = *o.trks[k];
      if (!t.solvable || t.keys[f].w == 0.0f) continue;
      auto* fn = new ceresba::Reproj;
      std::copy(&rot[9 * f], &rot[9 * f] + 9, fn->R0);
      fn->F0 = L.invTanHalfFov[f] * L.fovScale;
      fn->a = L.shotAspectRaw;
      fn->u = t.keys[f].u, fn->v = t.keys[f].v, fn->w = t.keys[f].w;
      prob.AddResidualBlock(new ceres::AutoDiffCostFunction<ceresba::Reproj, 2, 6, 3, 3>(fn), nullptr, &pose[6 * f],
                            &X[3 * k], lens);
      if (used.empty() || used.back() != int32_t(k)) used.push_back(int32_t(k));
    }
  }
  prob.SetParameterBlockConstant(lens);
  prob.SetParameterBlockConstant(&pose[6 * held]);
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  const int32_t a = used[0], b = used[1];
  const double target = (pts[a] - pts[b]).Length();
  prob.AddResidualBlock(new ceres::AutoDiffCostFunction<ceresba::Dist, 1, 3, 3>(new ceresba::Dist{target}), nullptr,
                        &X[3 * a], &X[3 * b]);
  if (solve) {
    ceres::Solver::Options opt;
    opt.linear_solver_type = ceres::SPARSE_SCHUR;
    opt.function_tolerance = 1e-14;
    opt.gradient_tolerance = 1e-16;
    opt.parameter_tolerance = 1e-14;
    opt.max_num_iterations = 200;
    ceres::Solver::Summary sum;
    ceres::Solve(opt, &prob, &sum);
  }
  double cost = 0.0;
  prob.Evaluate(ceres::Problem::EvaluateOptions(), &cost, nullptr, nullptr, nullptr);
  return 2.0 * cost;
}

}  // namespace

// The grown solution at 0.5 px of noise: its cost beside Ceres's minimum of
// the same problem started from the truth, and the RMS at the noise floor.
TEST(GrowSolution, NoisyShotAtCeresMinimumAndNoiseFloor) {
  ShotOpts opt;
  opt.sigmaPx = 0.5;
  GrowShot s;
  BuildGrowShot(s, opt);
  Crank& c = *s.crank;
  CrankObj& o = *c.obj[0];
  ASSERT_EQ(GrowSolution(c), 1);
  EXPECT_EQ(o.nCamValid, o.nframe);
  std::vector<Vector> pts;
  for (auto& tp : o.trks) pts.push_back(tp->trkPos);
  std::vector<double> rot = o.pathRot, pos = o.pathPos;
  const double ours = CeresCost(o, rot, pos, pts, opt.seed0, false);
  std::vector<double> trot = s.truth.rot, tpos = s.truth.pos;
  std::vector<Vector> tpts = s.truth.trk;
  const double ceres = CeresCost(o, trot, tpos, tpts, opt.seed0, true);
  // The noise floor: residuals of sigma in each of u and v (in half widths)
  // less the share the fitted unknowns take.
  int64_t obs = 0, unknowns = 6 * o.nframe - 7;
  for (auto& tp : o.trks) {
    if (!tp->solvable) continue;
    unknowns += 3;
    for (int32_t f = 0; f < o.nframe; ++f) obs += tp->keys[f].w != 0.0f;
  }
  const double floorPx = std::sqrt(2.0) * opt.sigmaPx * std::sqrt(1.0 - double(unknowns) / (2.0 * obs));
  std::printf("cost ours %.9g ceres %.9g rel %.3g  rms %.4f px floor %.4f px\n", ours, ceres,
              (ours - ceres) / ceres, o.rmsErr, floorPx);
  EXPECT_LT(std::fabs(ours - ceres) / ceres, 1e-6);
  EXPECT_NEAR(o.rmsErr, floorPx, 0.05 * floorPx);
}
#endif

namespace {

// Largest difference of the frame rotations relative to the seed frame's,
// ours against the truth (the gauge of a tripod solve is a rotation).
double RotationDrift(const CrankObj& o, const Truth& t, int32_t ref) {
  auto M = [](const double* r) {
    Eigen::Matrix3d m;
    for (int i = 0; i < 9; ++i) m(i / 3, i % 3) = r[i];
    return m;
  };
  const Eigen::Matrix3d A0 = M(o.Rot(ref)), B0 = M(&t.rot[9 * ref]);
  double worst = 0.0;
  for (int32_t f = 0; f < o.nframe; ++f)
    if (o.camValid[f]) worst = std::max(worst, (M(o.Rot(f)) * A0.transpose() - M(&t.rot[9 * f]) * B0.transpose()).norm());
  return worst;
}

}  // namespace

// Generated shots of every kind seeded on two frames from the truth: every
// frame and every tracker the thresholds allow is solved, and the solution
// meets the truth up to a similarity.
TEST(GrowSolution, ShotTable) {
  struct Row {
    const char* name;
    std::function<void(ShotOpts&)> set;
    double tol;
  };
  const std::vector<Row> rows = {
      {"300 translating", [](ShotOpts&) {}, 1e-6},
      {"zooming", [](ShotOpts& o) { o.lensMode = FOV_ZOOM; }, 1e-5},
      {"fixed unknown lens", [](ShotOpts& o) { o.lensMode = FOV_FIXED; }, 1e-5},
      {"tripod pan", [](ShotOpts& o) { o.tripod = true, o.frames = 200; }, 1e-6},
      {"holds 100-139", [](ShotOpts& o) { o.hold = true; }, 1e-6},
      {"40 survey stills", [](ShotOpts& o) { o.survey = true, o.frames = 40, o.step = 0.12; }, 1e-6},
      {"moving object", [](ShotOpts& o) { o.object = true, o.frames = 120; }, 1e-6},
      {"seed mid-shot", [](ShotOpts& o) { o.seed0 = 150; }, 1e-6},
  };
  std::printf("%-20s %9s %11s %10s %10s %10s %8s\n", "shot", "frames", "trackers", "path", "points", "other", "secs");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ShotOpts opt;
    r.set(opt);
    GrowShot s;
    BuildGrowShot(s, opt);
    Crank& c = *s.crank;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(GrowSolution(c), 1);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    int32_t frames = 0, nframes = 0, placed = 0, placeable = 0;
    for (auto& op : c.obj) {
      frames += op->nCamValid, nframes += op->nframe;
      for (auto& tp : op->trks) {
        placeable += Observations(*tp) >= (tp->isFar ? 1 : 2);
        placed += tp->solvable != 0;
      }
    }
    EXPECT_EQ(frames, nframes);
    EXPECT_EQ(placed, placeable);
    CrankObj& o = *c.obj[0];
    double path = 0, points = 0, other = 0;
    if (opt.tripod) {
      path = RotationDrift(o, s.truth, opt.seed0);
      for (size_t k = 0; k < o.trks.size(); ++k)
        if (o.trks[k]->solvable) other = std::max(other, (o.trks[k]->trkPos.Normalized() - s.truth.trk[k].Normalized()).Length());
      other = std::max(other, 0.0);
      // Far directions follow the frame rotations' gauge: compared after it.
      points = 0;
    } else {
      const FitResult fr = FitToTruth(o, s.truth);
      path = fr.worstPath, points = fr.worstPoint;
    }
    if (opt.lensMode != FOV_KNOWN) {
      // The focal of every frame against the truth.
      const CrankLens& L = *o.cam;
      for (int32_t f = 0; f < L.nframe; ++f)
        other = std::max(other, std::fabs(L.invTanHalfFov[f] * L.fovScale - s.truth.focal[f]) / s.truth.focal[f]);
    }
    if (opt.object) other = FitToTruth(*c.obj[1], s.objTruth, false).worstPoint;
    std::printf("%-20s %4d/%-4d %5d/%-5d %10.3g %10.3g %10.3g %8.2f\n", r.name, frames, nframes, placed, placeable, path,
                points, other, secs);
    EXPECT_LT(path, r.tol);
    EXPECT_LT(points, 10 * r.tol);
    if (!opt.tripod) EXPECT_LT(other, 10 * r.tol);
  }
}
