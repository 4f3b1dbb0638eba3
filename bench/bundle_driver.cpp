// The bundle driver beside Ceres on the same generated match-move problem:
// cameras along a path, points, noise, FOV and k1/k2 unknown, the first pose
// held and one tracker distance fixing the scale, the same start. Reports time
// per iteration, iterations and both final costs measured by our error.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>

#include "bundle/bundlestep.h"
#include "bundle/crank.h"
#include "bundle/solvekit.h"
#include "foundation/parallel.h"

#ifdef ZV_HAVE_CERES
#include <ceres/ceres.h>
#include <ceres/rotation.h>
#endif

namespace {

struct Shape {
  int32_t frames, points;
};

GenOptions Options(const Shape& s) {
  GenOptions o;
  o.frames = s.frames;
  o.trackers = s.points;
  o.lensFlags = 0x3;
  o.quadratic = -0.03, o.cubic = 0.01;
  o.noise = 2.6e-4;  // about 0.25 px over 1920
  return o;
}

// A started problem: truth kept, gauge fixed, start perturbed.
struct Problem {
  explicit Problem(const Shape& s) : scene(MakeScene(7, Options(s))) {
    Crank& c = *scene.crank;
    c.stop = &stop;
    c.stopOnHPix = 0.0;
    c.maxiters = 100;
    FixGauge(c, gauge);
    Perturb(c, 8, 0.02, 1.0);
  }
  GenScene scene;
  DistanceGauge gauge;
  std::atomic<int32_t> stop{0};
};

// The weighted cost as our error measure counts it: sum of W e^2.
double Cost(Crank& c) {
  double E = 0.0;
  const double rms = c.RmsError(1);
  double W = 0.0;
  for (auto& op : c.obj)
    for (auto& t : op->trks) W += t->trkWeightSum;
  W += c.constraintTerms ? 1.0 : 0.0;
  E = rms * rms * W;
  return E;
}

void Ours(benchmark::State& state, Shape shape, int workers) {
  double perIter = 0, iters = 0, cost = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Problem p(shape);
    std::unique_ptr<ParallelTaskPool> pool(workers > 0 ? new ParallelTaskPool(workers) : nullptr);
    Crank& c = *p.scene.crank;
    c.UsePool(pool.get());
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    c.Optimize();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    iters = c.itersDone;
    perIter = s / std::max(1, c.itersDone);
    cost = Cost(c);
    c.UsePool(nullptr);
    state.ResumeTiming();
  }
  state.counters["s_per_iter"] = perIter;
  state.counters["iterations"] = iters;
  state.counters["final_cost"] = cost;
}

#ifdef ZV_HAVE_CERES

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

struct Dist {
  double target;
  template <class T>
  bool operator()(const T* A, const T* B, T* r) const {
    const T dx = A[0] - B[0], dy = A[1] - B[1], dz = A[2] - B[2];
    r[0] = target - sqrt(dx * dx + dy * dy + dz * dz);
    return true;
  }
};

void WithCeres(benchmark::State& state, Shape shape, int threads, ceres::LinearSolverType solver) {
  double perIter = 0, iters = 0, cost = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Problem p(shape);
    Crank& c = *p.scene.crank;
    c.BuildLayout();
    CrankObj& o = *c.obj[0];
    CrankLens& L = *o.cam;
    std::vector<double> R0(o.pathRot);
    std::vector<double> pose(6 * o.nframe, 0.0), pts(3 * o.ntrks);
    for (int32_t f = 0; f < o.nframe; ++f)
      for (int k = 0; k < 3; ++k) pose[6 * f + 3 + k] = o.pathPos[3 * f + k];
    for (int32_t k = 0; k < o.ntrks; ++k) {
      pts[3 * k] = o.trks[k]->trkPos.x, pts[3 * k + 1] = o.trks[k]->trkPos.y, pts[3 * k + 2] = o.trks[k]->trkPos.z;
    }
    double lens[3] = {L.fovScale, L.plainLens[0], L.plainLens[1]};
    ceres::Problem prob;
    for (int32_t f = 0; f < o.nframe; ++f) {
      if (!o.camValid[f]) continue;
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
    }
    prob.SetParameterBlockConstant(&pose[0]);
    auto* d = new Dist{p.gauge.pairs[0].target};
    prob.AddResidualBlock(new ceres::AutoDiffCostFunction<Dist, 1, 3, 3>(d), nullptr, &pts[0], &pts[3]);
    ceres::Solver::Options opt;
    opt.minimizer_type = ceres::TRUST_REGION;
    opt.trust_region_strategy_type = ceres::LEVENBERG_MARQUARDT;
    opt.linear_solver_type = solver;
    opt.num_threads = threads;
    opt.function_tolerance = 1e-6;
    opt.max_num_iterations = 100;
    ceres::Solver::Summary sum;
    state.ResumeTiming();
    ceres::Solve(opt, &prob, &sum);
    state.PauseTiming();
    iters = sum.iterations.size();
    double t = 0;
    for (const auto& it : sum.iterations) t += it.iteration_time_in_seconds;
    perIter = t / std::max<double>(1, iters);
    // Back into the records, measured by our error.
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
    cost = Cost(c);
    state.ResumeTiming();
  }
  state.counters["s_per_iter"] = perIter;
  state.counters["iterations"] = iters;
  state.counters["final_cost"] = cost;
}

#endif

// Match-move shapes: many frames, few points; then points growing.
const Shape kShapes[] = {{40, 26}, {60, 71}, {50, 37}, {40, 200}, {40, 600}};

int Register() {
  for (const Shape& s : kShapes) {
    const std::string n = std::to_string(s.frames) + "x" + std::to_string(s.points);
    for (int w : {0, 4})
      benchmark::RegisterBenchmark(("ours/" + n + "/workers:" + std::to_string(w)).c_str(), Ours, s, w)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(3);
#ifdef ZV_HAVE_CERES
    for (int t : {1, 4})
      for (auto solver : {ceres::DENSE_SCHUR, ceres::SPARSE_SCHUR})
        benchmark::RegisterBenchmark(("ceres/" + n + (solver == ceres::DENSE_SCHUR ? "/dense_schur" : "/sparse_schur") +
                                      "/threads:" + std::to_string(t))
                                         .c_str(),
                                     WithCeres, s, t, solver)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
#endif
  }
  return 0;
}
const int registered = Register();

}  // namespace

BENCHMARK_MAIN();
