// A generated match-move problem solved both by the bundle driver and by Ceres
// on the same model, gauge and start: a camera on an arc looking at a point
// cloud, tracks that come and go, Gaussian key noise of 0.5 px, the FOV and
// the Classic k1/k2 unknown, the first pose held and one tracker distance
// fixing the scale, no robust loss. The final cost of either is measured by
// the bundle's own error measure (sum of squared weighted residuals, distance
// term included).
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "bundle/crank.h"
#include "bundle/solvekit.h"

#ifdef ZV_HAVE_CERES
#include <ceres/ceres.h>
#include <ceres/rotation.h>
#endif

namespace ceresba {

struct Shape {
  int32_t frames = 333, points = 26;
  double visible = 0.63;     // fraction of the shot each track lives
  double halfFovDeg = 30.0;  // the true half field of view
  double worldSize = 10.0;   // the object's world size (the unit of the solve's positions)
  double perturb = 1.0;      // the start's distance from the truth, in multiples of the default
  double arc = 0.6;          // half the camera's arc about the cloud (radians)
  double standOff = 1.0;     // the camera's distance in multiples of the one the cloud fills the view from
  uint32_t seed = 7;
};

// Camera-to-world axes as rows for a camera at C looking at the origin, Z up.
inline void LookAt(const Vector& C, double R[9]) {
  Vector z = C * (1.0 / C.Length());
  Vector x(-z.y, z.x, 0.0);
  x = x * (1.0 / x.Length());
  const Vector y(z.y * x.z - z.z * x.y, z.z * x.x - z.x * x.z, z.x * x.y - z.y * x.x);
  const double r[9] = {x.x, x.y, x.z, y.x, y.y, y.z, z.x, z.y, z.z};
  std::copy(r, r + 9, R);
}

// The trackers of the crank's first object at random in the box of the half
// sizes, each living an equal window of the shot (the fraction visible, at least 8
// frames; from rng, after each position), every frame seeing at least three; all
// solvable, their keys given Gaussian noise of 0.5 px (keySeed) and dropped where
// the point does not project.
inline void WindowedTracks(Crank& c, std::mt19937& rng, const Vector& half, double visible, uint32_t keySeed) {
  CrankObj& o = *c.obj[0];
  std::uniform_real_distribution<double> U(-1, 1), U01(0, 1);
  const int32_t frames = o.nframe;
  const int32_t span = std::max(8, static_cast<int32_t>(visible * frames));
  for (auto& tp : o.trks) {
    CrankTrk& t = *tp;
    t.trkPos = Vector(half.x * U(rng), half.y * U(rng), half.z * U(rng));
    const int32_t a = static_cast<int32_t>(U01(rng) * (frames - span + 1));
    for (int32_t f = 0; f < o.nframe; ++f) t.keys[f].w = (f >= a && f < a + span) ? 1.0f : 0.0f;
  }
  for (int32_t f = 0; f < o.nframe; ++f) {
    int32_t n = 0;
    for (auto& tp : o.trks) n += tp->keys[f].w != 0.0f;
    for (size_t k = 0; n < 3 && k < o.trks.size(); ++k)
      if (o.trks[k]->keys[f].w == 0.0f) o.trks[k]->keys[f].w = 1.0f, ++n;
  }
  for (auto& tp : o.trks) tp->solvable = 1;
  RekeyGaussian(c, keySeed, 0.5 / std::sqrt(2.0));
  for (auto& tp : o.trks)
    for (int32_t f = 0; f < o.nframe; ++f) {
      long double u, v;
      if (tp->keys[f].w != 0.0f && !gen::Predict(c, o, *tp, f, &u, &v)) tp->keys[f].w = 0.0f;
    }
}

// A started problem: the truth made, tracks windowed, keys noisy, gauge fixed,
// start perturbed. The camera stands off so that the point cloud fills the
// view (times standOff): a long lens sees it from far away. A small arc gives
// a near-degenerate baseline, a large stand-off far points.
struct Problem {
  explicit Problem(const Shape& s) : scene(MakeScene(s.seed, Options(s))) {
    Crank& c = *scene.crank;
    c.stop = &stop;
    c.options.stopOnErrorHpix = 0.0;
    c.options.maxIterations = 200;
    // The trouble rule's safer algorithm whatever the time: under a slow build
    // or a loaded machine the solve passes the rule's 10 seconds and would stop.
    c.options.troubleMode = 2;
    CrankObj& o = *c.obj[0];
    const double tanH = std::tan(s.halfFovDeg * M_PI / 180.0);
    const double dist = 2.4 * s.standOff / tanH;
    std::mt19937 rng(s.seed + 2);
    for (int32_t f = 0; f < o.nframe; ++f) {
      const double t = s.frames > 1 ? double(f) / (s.frames - 1) : 0.0;
      const double th = -s.arc + 2.0 * s.arc * t;
      const Vector C(dist * std::sin(th), -dist * std::cos(th), 0.1 * dist * (1 + std::sin(3 * th)));
      double R[9];
      LookAt(C, R);
      std::copy(R, R + 9, &o.pathRot[9 * f]);
      o.SetPos(f, C);
    }
    for (auto& Lp : c.lens)
      for (int32_t f = 0; f < Lp->nframe; ++f) Lp->invTanHalfFov[f] = 1.0 / tanH;
    WindowedTracks(c, rng, Vector(2, 2, 1.2), s.visible, s.seed + 3);
    FixGauge(c, gauge);
    Perturb(c, s.seed + 1, 0.01 * s.perturb, 0.5 * s.perturb);
    for (auto& tp : o.trks) tp->bestFrame = -1;
  }
  static GenOptions Options(const Shape& s) {
    GenOptions o;
    o.frames = s.frames;
    o.trackers = s.points;
    o.lensFlags = 0x3;
    o.quadratic = -0.03, o.cubic = 0.01;
    o.gapRate = 0.0;
    o.worldSize = s.worldSize;
    return o;
  }
  GenScene scene;
  DistanceGauge gauge;
  std::atomic<int32_t> stop{0};
};

// The weighted cost as the bundle's error measure counts it.
inline double Cost(Crank& c) {
  const double rms = c.RmsError(1);
  return rms * rms * c.errWeightSum;
}

#ifdef ZV_HAVE_CERES

// The bundle's residual: the camera's rotation as a step about its start
// rotation R0, its position, the point, and the lens block (FOV scale, k1, k2).
struct Reproj {
  double R0[9];
  double F0, a, u, v, w;
  template <class T>
  bool operator()(const T* pose, const T* X, const T* lens, T* r) const {
    T d[3], q[3], c[3];
    for (int i = 0; i < 3; ++i) d[i] = X[i] - pose[3 + i];
    for (int i = 0; i < 3; ++i) q[i] = R0[3 * i] * d[0] + R0[3 * i + 1] * d[1] + R0[3 * i + 2] * d[2];
    ceres::AngleAxisRotatePoint(pose, q, c);
    const T F = F0 * lens[0];
    const T x = F * c[0] / -c[2];
    const T y = F * a * -c[1] / -c[2];
    const T r2 = a * a * x * x + y * y;
    const T m = 1.0 + lens[1] * r2 + lens[2] * r2 * sqrt(r2);
    r[0] = w * (u - x * m);
    r[1] = w / a * (v - y * m);
    return true;
  }
};

// In units of the object's termLength (scale: its inverse), as the crank
// measures a constraint source's residual.
struct Dist {
  double target, scale = 1.0;
  template <class T>
  bool operator()(const T* A, const T* B, T* r) const {
    const T dx = A[0] - B[0], dy = A[1] - B[1], dz = A[2] - B[2];
    r[0] = (target - sqrt(dx * dx + dy * dy + dz * dz)) * scale;
    return true;
  }
};

struct CeresRun {
  double cost = 0.0;  // by the bundle's measure
  int32_t iterations = 0;
  double secondsPerIteration = 0.0;
  std::vector<std::pair<double, double>> trace;  // seconds, cost
};

// The bundle's problem in Ceres, made from the crank's records (its start): a
// reprojection residual for every weighted key on (pose, point, lens), the
// first pose held, the pair's distance a residual of its own; Levenberg-Marquardt
// with the points eliminated, or the poses (framesFirst). Options may be changed
// before Solve; WriteBack puts the solution into the records.
struct CeresBundle {
  CeresBundle(Crank& c, const DistanceGauge::Pair& g, int threads, ceres::LinearSolverType solver, bool framesFirst)
      : o(Laid(c)), L(*o.cam), R0(o.pathRot), pose(6 * o.nframe, 0.0), pts(3 * o.ntrks) {
    for (int32_t f = 0; f < o.nframe; ++f)
      for (int k = 0; k < 3; ++k) pose[6 * f + 3 + k] = o.pathPos[3 * f + k];
    for (int32_t k = 0; k < o.ntrks; ++k)
      pts[3 * k] = o.trks[k]->trkPos.x, pts[3 * k + 1] = o.trks[k]->trkPos.y, pts[3 * k + 2] = o.trks[k]->trkPos.z;
    lens[0] = L.fovScale, lens[1] = L.plainLens[0], lens[2] = L.plainLens[1];
    for (int32_t f = 0; f < o.nframe; ++f)
      for (int32_t k = 0; k < o.ntrks; ++k) {
        const TrkKey key = o.trks[k]->keys[f];
        if (key.w == 0.0f) continue;
        auto* fn = new Reproj;
        std::copy(&R0[9 * f], &R0[9 * f] + 9, fn->R0);
        fn->F0 = L.invTanHalfFov[f];
        fn->a = L.shotAspectRaw;
        fn->u = key.u, fn->v = key.v, fn->w = key.w * o.weightNorm;
        prob.AddResidualBlock(new ceres::AutoDiffCostFunction<Reproj, 2, 6, 3, 3>(fn), nullptr, &pose[6 * f],
                              &pts[3 * k], lens);
      }
    prob.SetParameterBlockConstant(&pose[0]);
    auto index = [&](const CrankTrk* t) {
      return size_t(3 * (std::find_if(o.trks.begin(), o.trks.end(), [&](auto& x) { return x.get() == t; }) -
                         o.trks.begin()));
    };
    const size_t ia = index(g.a), ib = index(g.b);
    prob.AddResidualBlock(new ceres::AutoDiffCostFunction<Dist, 1, 3, 3>(new Dist{g.target, 1.0 / o.termLength}), nullptr, &pts[ia],
                          &pts[ib]);
    opt.trust_region_strategy_type = ceres::LEVENBERG_MARQUARDT;
    opt.linear_solver_type = solver;
    opt.num_threads = threads;
    auto* order = new ceres::ParameterBlockOrdering;
    for (int32_t f = 1; f < o.nframe; ++f) order->AddElementToGroup(&pose[6 * f], framesFirst ? 0 : 1);
    // Eliminated blocks share no residual: the distance pair stays with the rest.
    for (int32_t k = 0; k < o.ntrks; ++k) {
      const bool pair = size_t(3 * k) == ia || size_t(3 * k) == ib;
      order->AddElementToGroup(&pts[3 * k], framesFirst || pair ? 1 : 0);
    }
    order->AddElementToGroup(lens, 1);
    opt.linear_solver_ordering.reset(order);
  }
  static CrankObj& Laid(Crank& c) {
    c.BuildLayout();
    return *c.obj[0];
  }
  // The lens as it stands: FOV scale and distortion held.
  void HoldLens() { prob.SetParameterBlockConstant(lens); }
  void Solve() { ceres::Solve(opt, &prob, &summary); }
  void WriteBack() {
    for (int32_t f = 0; f < o.nframe; ++f) {
      double* R = o.Rot(f);
      for (int j = 0; j < 3; ++j) {
        const double col[3] = {R0[9 * f + j], R0[9 * f + 3 + j], R0[9 * f + 6 + j]};
        double out[3];
        ceres::AngleAxisRotatePoint(&pose[6 * f], col, out);
        for (int i = 0; i < 3; ++i) R[3 * i + j] = out[i];
      }
      for (int k = 0; k < 3; ++k) o.pathPos[3 * f + k] = pose[6 * f + 3 + k];
    }
    for (int32_t k = 0; k < o.ntrks; ++k) o.trks[k]->trkPos = Vector(pts[3 * k], pts[3 * k + 1], pts[3 * k + 2]);
    L.fovScale = lens[0], L.plainLens[0] = lens[1], L.plainLens[1] = lens[2];
  }
  // Iterations after the start, and their mean time.
  int32_t Iterations() const { return std::max<int32_t>(1, int32_t(summary.iterations.size()) - 1); }
  double SecondsPerIteration() const {
    double t = 0;
    for (const auto& it : summary.iterations) t += it.iteration_time_in_seconds;
    return t / Iterations();
  }
  // (seconds, cost by the bundle's measure) after each iteration.
  std::vector<std::pair<double, double>> Trace() const {
    std::vector<std::pair<double, double>> trace;
    for (const auto& it : summary.iterations) trace.emplace_back(it.cumulative_time_in_seconds, 2 * it.cost);
    return trace;
  }

  CrankObj& o;
  CrankLens& L;
  std::vector<double> R0, pose, pts;
  double lens[3];
  ceres::Problem prob;
  ceres::Solver::Options opt;
  ceres::Solver::Summary summary;
};

// Solves the problem's start with Ceres's Levenberg-Marquardt, to the cost's
// relative tolerance (the gradient and step tolerances no looser), and writes
// the result back into the crank's records. framesFirst: the poses are the
// eliminated group.
inline CeresRun SolveWithCeres(Problem& p, int threads, ceres::LinearSolverType solver, bool framesFirst,
                               double functionTolerance, int maxIterations) {
  CeresBundle b(*p.scene.crank, p.gauge.pairs[0], threads, solver, framesFirst);
  b.opt.function_tolerance = functionTolerance;
  // Neither a small gradient nor a short step ends it before the cost does.
  b.opt.gradient_tolerance = std::min(b.opt.gradient_tolerance, 1e-20);
  b.opt.parameter_tolerance = std::min(b.opt.parameter_tolerance, functionTolerance);
  b.opt.max_num_iterations = maxIterations;
  b.Solve();
  CeresRun run;
  run.iterations = b.Iterations();
  run.secondsPerIteration = b.SecondsPerIteration();
  run.trace = b.Trace();
  b.WriteBack();
  run.cost = Cost(*p.scene.crank);
  return run;
}

#endif

}  // namespace ceresba
