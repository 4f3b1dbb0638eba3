// The bundle driver beside Ceres on the same generated match-move problem: a
// camera orbiting a point cloud, tracks that come and go, Gaussian noise of
// 0.5 px, FOV and k1/k2 unknown, the first pose held and one tracker distance
// fixing the scale, the same start, no robust loss. Per configuration: time per
// iteration (ours: step plus error; Ceres: its iteration summaries),
// iterations, time to within 1e-6 of the best cost, the final cost measured
// by our error measure and its ratio to ours, and the peak memory of the run.
// A last line runs Ceres alone on a BAL-shaped problem to show its build is
// sound beside the published 0.047 s per iteration.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "bundle/bundlestep.h"
#include "bundle/crank.h"
#include "bundle/solvekit.h"
#include "bundle/ceresba.h"
#include "foundation/parallel.h"

#ifdef ZV_HAVE_CERES
#include <ceres/ceres.h>
#include <ceres/rotation.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

struct Shape {
  int32_t frames, points;
  double visible;  // fraction of the shot each track lives
};

// Peak resident memory in MB (Linux): the process's high-water mark, reset
// before each run where the kernel honours the request; where it does not the
// figure only grows from run to run.
void ResetPeak() {
  std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (f) {
    std::fputs("5", f);
    std::fclose(f);
  }
}
double PeakMB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0.0;
}

using ceresba::LookAt;

// A started problem: the truth made, tracks windowed, keys noisy, gauge fixed,
// start perturbed.
struct Problem {
  explicit Problem(const Shape& s) : scene(MakeScene(7, Options(s))) {
    Crank& c = *scene.crank;
    c.stop = &stop;
    c.options.stopOnErrorHpix = 0.0;
    c.options.maxIterations = 100;
    CrankObj& o = *c.obj[0];
    std::mt19937 rng(9);
    for (int32_t f = 0; f < o.nframe; ++f) {
      const double t = s.frames > 1 ? double(f) / (s.frames - 1) : 0.0;
      const double th = -0.6 + 1.2 * t;
      const Vector C(10 * std::sin(th), -10 * std::cos(th), 1.5 + 0.5 * std::sin(3 * th));
      double R[9];
      LookAt(C, R);
      std::copy(R, R + 9, &o.pathRot[9 * f]);
      o.SetPos(f, C);
    }
    ceresba::WindowedTracks(c, rng, Vector(3, 3, 2), s.visible, 10);
    FixGauge(c, gauge);
    Perturb(c, 8, 0.01, 0.5);
    for (auto& tp : o.trks) tp->bestFrame = -1;
  }
  static GenOptions Options(const Shape& s) {
    GenOptions o;
    o.frames = s.frames;
    o.trackers = s.points;
    o.lensFlags = 0x3;
    o.quadratic = -0.03, o.cubic = 0.01;
    o.gapRate = 0.0;
    return o;
  }
  GenScene scene;
  DistanceGauge gauge;
  std::atomic<int32_t> stop{0};
};

int64_t Observations(Crank& c) {
  int64_t n = 0;
  for (auto& tp : c.obj[0]->trks)
    for (auto& k : tp->keys) n += k.w != 0.0f;
  return n;
}

// The weighted cost as our error measure counts it: sum of squared weighted
// residuals, the distance term included.
double Cost(Crank& c) {
  const double rms = c.RmsError(1);
  double W = 1.0;  // the distance term's weight
  for (auto& op : c.obj)
    for (auto& t : op->trks) W += t->trkWeightSum;
  return rms * rms * W;
}

// Records the cost and time of every error measure of a run.
struct CostTrace : DistanceGauge {
  Clock::time_point start = Clock::now();
  std::vector<std::pair<double, double>> trace;  // seconds, cost
  void Add(Crank& c, CrankObj& o, double* err, double* wsum) override {
    DistanceGauge::Add(c, o, err, wsum);
    if (err) trace.emplace_back(std::chrono::duration<double>(Clock::now() - start).count(), *err);
  }
};

double TimeToBest(const std::vector<std::pair<double, double>>& trace, double best) {
  for (const auto& [t, cost] : trace)
    if (cost <= best * (1 + 1e-6)) return t;
  return NAN;
}

std::map<std::string, double> gOursCost;   // per shape: our final cost
std::map<std::string, double> gBestCost;   // per shape: the best final cost seen

std::string Name(const Shape& s) { return std::to_string(s.frames) + "x" + std::to_string(s.points); }

void Ours(benchmark::State& state, Shape shape, int workers) {
  for (auto _ : state) {
    state.PauseTiming();
    Problem p(shape);
    std::unique_ptr<ParallelTaskPool> pool(workers > 0 ? new ParallelTaskPool(workers) : nullptr);
    Crank& c = *p.scene.crank;
    c.UsePool(pool.get());
    CostTrace trace;
    trace.pairs = p.gauge.pairs;
    c.constraintTerms = &trace;
    ResetPeak();
    state.ResumeTiming();
    trace.start = Clock::now();
    const int32_t rc = c.Optimize();
    const double s = std::chrono::duration<double>(Clock::now() - trace.start).count();
    state.PauseTiming();
    const double peak = PeakMB();
    c.constraintTerms = &p.gauge;
    const double cost = Cost(c);
    gOursCost[Name(shape)] = cost;
    double& best = gBestCost[Name(shape)];
    best = best == 0.0 ? cost : std::min(best, cost);
    state.counters["observations"] = double(Observations(c));
    state.counters["rc"] = rc;
    state.counters["iterations"] = c.itersDone;
    state.counters["s_per_iter"] = s / std::max(1, c.itersDone);
    state.counters["s_to_1e-6"] = TimeToBest(trace.trace, best);
    state.counters["final_cost"] = cost;
    state.counters["peak_MB"] = peak;
    c.UsePool(nullptr);
    state.ResumeTiming();
  }
}

#ifdef ZV_HAVE_CERES

// The reference solve is the test kit's.
void WithCeres(benchmark::State& state, Shape shape, int threads, ceres::LinearSolverType solver, bool framesFirst) {
  for (auto _ : state) {
    state.PauseTiming();
    Problem p(shape);
    Crank& c = *p.scene.crank;
    ceresba::CeresBundle b(c, p.gauge.pairs[0], threads, solver, framesFirst);
    b.opt.function_tolerance = 1e-6;  // our rule: a relative gain below one in a million ends
    b.opt.max_num_iterations = 100;
    ResetPeak();
    state.ResumeTiming();
    b.Solve();
    state.PauseTiming();
    const double peak = PeakMB();
    // Back into the records, measured by our error.
    b.WriteBack();
    const double cost = Cost(c);
    double& best = gBestCost[Name(shape)];
    best = best == 0.0 ? cost : std::min(best, cost);
    const double ours = gOursCost.count(Name(shape)) ? gOursCost[Name(shape)] : NAN;
    state.counters["iterations"] = b.Iterations();
    state.counters["s_per_iter"] = b.SecondsPerIteration();
    state.counters["s_to_1e-6"] = TimeToBest(b.Trace(), best);
    state.counters["final_cost"] = cost;
    state.counters["ours_over_ceres"] = ours / cost;
    state.counters["peak_MB"] = peak;
    state.ResumeTiming();
  }
}

// Ceres alone, BAL-style: 16 cameras (angle-axis, translation, focal, k1, k2),
// 22 106 points, 83 718 observations; DENSE_SCHUR on one thread.
struct Snavely {
  double u, v;
  template <class T>
  bool operator()(const T* cam, const T* X, T* r) const {
    T p[3];
    ceres::AngleAxisRotatePoint(cam, X, p);
    for (int i = 0; i < 3; ++i) p[i] += cam[3 + i];
    const T x = -p[0] / p[2], y = -p[1] / p[2];
    const T r2 = x * x + y * y;
    const T d = 1.0 + r2 * (cam[7] + cam[8] * r2);
    r[0] = cam[6] * d * x - u;
    r[1] = cam[6] * d * y - v;
    return true;
  }
};

void BalShaped(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const int ncam = 16, npt = 22106, nobs = 83718;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> U(-1, 1);
    std::normal_distribution<double> N(0, 1);
    std::vector<double> cams(9 * ncam), truth(9 * ncam), pts(3 * npt);
    for (int i = 0; i < ncam; ++i) {
      double* c = &truth[9 * i];
      c[0] = 0.05 * U(rng), c[1] = 0.05 * U(rng), c[2] = 0.05 * U(rng);
      c[3] = 0.5 * U(rng), c[4] = 0.5 * U(rng), c[5] = -10 + U(rng);
      c[6] = 500, c[7] = -1e-7, c[8] = 1e-13;
    }
    for (int k = 0; k < npt; ++k) pts[3 * k] = 3 * U(rng), pts[3 * k + 1] = 3 * U(rng), pts[3 * k + 2] = U(rng);
    cams = truth;
    for (int i = 1; i < ncam; ++i)
      for (int j = 0; j < 6; ++j) cams[9 * i + j] += 0.01 * U(rng);
    std::vector<double> start(pts);
    for (double& x : start) x += 0.01 * U(rng);
    ceres::Problem prob;
    int made = 0;
    for (int k = 0; k < npt && made < nobs; ++k) {
      // 83 718 / 22 106: about 3.79 views a point.
      const int seen = 3 + (k % 100 < 79 ? 1 : 0);
      for (int s = 0; s < seen && made < nobs; ++s, ++made) {
        const int i = (k * 7 + s * 5) % ncam;
        Snavely obs{0, 0};
        double r[2];
        Snavely{0, 0}(&truth[9 * i], &pts[3 * k], r);
        obs.u = r[0] + 0.5 * N(rng), obs.v = r[1] + 0.5 * N(rng);
        prob.AddResidualBlock(new ceres::AutoDiffCostFunction<Snavely, 2, 9, 3>(new Snavely(obs)), nullptr,
                              &cams[9 * i], &start[3 * k]);
      }
    }
    ceres::Solver::Options opt;
    opt.linear_solver_type = ceres::DENSE_SCHUR;
    opt.num_threads = 1;
    opt.max_num_iterations = 10;
    ceres::Solver::Summary sum;
    state.ResumeTiming();
    ceres::Solve(opt, &prob, &sum);
    state.PauseTiming();
    double t = 0;
    for (const auto& it : sum.iterations) t += it.iteration_time_in_seconds;
    const double iters = std::max<double>(1, double(sum.iterations.size()) - 1);
    state.counters["observations"] = made;
    state.counters["iterations"] = iters;
    state.counters["s_per_iter"] = t / iters;
    state.counters["published_s_per_iter"] = 0.047;
    state.ResumeTiming();
  }
}

#endif

// The long shapes against Ceres: the test kit's ill-conditioned problem (a long
// lens, few or many points) at world sizes 0.01, 1 and 100 and from the
// default and a 5 times farther start. Ceres runs once per shape and start at
// world size 1 to tight tolerances; each of ours reports its cost's relative
// distance above it, its iterations and the driver's time per iteration. At
// world size 1 from the default start the driver also runs without a pool and
// on a pool of one worker: one_thread_over_one_worker compares their times per
// iteration (one run each); one_thread_vs_one_worker alternates the two over
// a few iterations from the same start, for the min and median of the ratio:
// five rounds of three iterations, or three rounds of two on the 2000 x 2000
// shape, whose one-thread iteration takes about a minute.
struct LongShape {
  int32_t frames, points;
  double visible, halfFovDeg;
};

std::map<std::string, double> gCeresLong;      // per shape and start: Ceres's final cost
std::map<std::string, double> gOneWorkerIter;  // per shape: s per iteration on one worker

ceresba::Shape KitShape(const LongShape& k, double perturb, double world) {
  ceresba::Shape s;
  s.frames = k.frames, s.points = k.points, s.visible = k.visible, s.halfFovDeg = k.halfFovDeg;
  s.perturb = perturb, s.worldSize = world;
  return s;
}

std::string LongName(const LongShape& k) { return std::to_string(k.frames) + "x" + std::to_string(k.points); }

void OursLong(benchmark::State& state, LongShape k, double perturb, double world, int workers) {
  for (auto _ : state) {
    state.PauseTiming();
    const std::string key = LongName(k) + "/start:" + std::to_string(int(perturb));
#ifdef ZV_HAVE_CERES
    if (!gCeresLong.count(key)) {
      ceresba::Problem ref(KitShape(k, perturb, 1.0));
      // The smaller of the two reduced systems: 6 columns a pose, 3 a point.
      gCeresLong[key] =
          ceresba::SolveWithCeres(ref, 8, ceres::DENSE_SCHUR, 2 * k.frames > k.points, 1e-15, 1000).cost;
    }
#endif
    ceresba::Problem p(KitShape(k, perturb, world));
    Crank& c = *p.scene.crank;
    std::unique_ptr<ParallelTaskPool> pool(workers > 0 ? new ParallelTaskPool(workers) : nullptr);
    c.UsePool(pool.get());
    c.optimizeSeconds = 0.0;
    state.ResumeTiming();
    const int32_t rc = c.Optimize();
    state.PauseTiming();
    const double perIter = c.optimizeSeconds / std::max(1, c.itersDone);
    const double cost = ceresba::Cost(c);
    c.UsePool(nullptr);
    state.counters["rc"] = rc;
    state.counters["iterations"] = c.itersDone;
    state.counters["s_per_iter"] = perIter;
    state.counters["final_cost"] = cost;
    if (gCeresLong.count(key)) state.counters["rel_above_ceres"] = (cost - gCeresLong[key]) / gCeresLong[key];
    if (workers == 1) gOneWorkerIter[LongName(k)] = perIter;
    if (workers == 0 && gOneWorkerIter.count(LongName(k)))
      state.counters["one_thread_over_one_worker"] = perIter / gOneWorkerIter[LongName(k)];
    state.ResumeTiming();
  }
}

// Per-iteration wall time of a few driver iterations, from the first error
// measure to the last (the layout's build left out).
struct StepClock : DistanceGauge {
  std::vector<Clock::time_point> at;
  void Add(Crank& c, CrankObj& o, double* err, double* wsum) override {
    DistanceGauge::Add(c, o, err, wsum);
    if (err) at.push_back(Clock::now());
  }
};

double SecondsPerIteration(const LongShape& k, ParallelTaskPool* pool, int32_t iters) {
  ceresba::Problem p(KitShape(k, 1.0, 1.0));
  Crank& c = *p.scene.crank;
  c.UsePool(pool);
  c.options.maxIterations = iters;
  StepClock clock;
  clock.pairs = p.gauge.pairs;
  c.constraintTerms = &clock;
  c.Optimize();
  c.constraintTerms = &p.gauge;
  c.UsePool(nullptr);
  if (clock.at.size() < 2) return NAN;
  return std::chrono::duration<double>(clock.at.back() - clock.at.front()).count() / double(clock.at.size() - 1);
}

// Without a pool against a pool of one worker, alternating, on the same start:
// min and median of the ratio of their times per iteration over the rounds.
void OneThreadVsOneWorker(benchmark::State& state, LongShape k) {
  const bool big = int64_t(k.frames) * k.points >= 2000 * 2000;
  const int rounds = big ? 3 : 5;
  const int32_t iters = big ? 2 : 3;
  ParallelTaskPool one(1);
  std::vector<double> ratios, serial, pooled;
  for (auto _ : state) {
    for (int r = 0; r < rounds; ++r) {
      serial.push_back(SecondsPerIteration(k, nullptr, iters));
      pooled.push_back(SecondsPerIteration(k, &one, iters));
      ratios.push_back(serial.back() / pooled.back());
    }
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["s_per_iter_one_thread_min"] = *std::min_element(serial.begin(), serial.end());
  state.counters["s_per_iter_one_worker_min"] = *std::min_element(pooled.begin(), pooled.end());
  state.counters["ratio_min"] = ratios.front();
  state.counters["ratio_median"] = ratios[ratios.size() / 2];
}

// Side by side with Ceres on generated problems of 200, 800 and 2000 frames
// (the test kit's long-lens arc, 60 points each living a third of the shot),
// the same elimination order (the frame blocks eliminated), one thread (ours
// without a pool) and sixteen: iterations, seconds, the final cost's
// relative distance from the other's and our time over Ceres's. Ceres runs
// Levenberg-Marquardt to a cost tolerance of 1e-10.
struct SideShape {
  int32_t frames;
};
std::map<std::string, std::pair<double, double>> gSide;  // name: ours cost, seconds

ceresba::Shape SideKit(int32_t frames) {
  ceresba::Shape s;
  s.frames = frames, s.points = 60, s.visible = 0.33, s.halfFovDeg = 6.0, s.worldSize = 1.0;
  return s;
}

void SideOurs(benchmark::State& state, int32_t frames, int threads) {
  for (auto _ : state) {
    state.PauseTiming();
    ceresba::Problem p(SideKit(frames));
    Crank& c = *p.scene.crank;
    std::unique_ptr<ParallelTaskPool> pool(threads > 1 ? new ParallelTaskPool(threads) : nullptr);
    c.UsePool(pool.get());
    state.ResumeTiming();
    const auto t0 = Clock::now();
    c.Optimize();
    const double sec = std::chrono::duration<double>(Clock::now() - t0).count();
    state.PauseTiming();
    const double cost = ceresba::Cost(c);
    c.UsePool(nullptr);
    gSide[std::to_string(frames) + "/" + std::to_string(threads)] = {cost, sec};
    state.counters["iterations"] = c.itersDone;
    state.counters["seconds"] = sec;
    state.counters["final_cost"] = cost;
    state.counters["stop_reason"] = c.stopReason;
    state.ResumeTiming();
  }
}

#ifdef ZV_HAVE_CERES
void SideCeres(benchmark::State& state, int32_t frames, int threads) {
  for (auto _ : state) {
    state.PauseTiming();
    ceresba::Problem p(SideKit(frames));
    state.ResumeTiming();
    const auto t0 = Clock::now();
    const ceresba::CeresRun cr = ceresba::SolveWithCeres(p, threads, ceres::DENSE_SCHUR, true, 1e-10, 500);
    const double sec = std::chrono::duration<double>(Clock::now() - t0).count();
    state.PauseTiming();
    state.counters["iterations"] = cr.iterations;
    state.counters["seconds"] = sec;
    state.counters["final_cost"] = cr.cost;
    const std::string key = std::to_string(frames) + "/" + std::to_string(threads);
    if (gSide.count(key)) {
      state.counters["ours_rel_above"] = (gSide[key].first - cr.cost) / cr.cost;
      state.counters["speedup_over_ceres"] = sec / gSide[key].second;
    }
    state.ResumeTiming();
  }
}
#endif

const LongShape kLongShapes[] = {{2000, 26, 0.63, 5.0}, {500, 2000, 0.2, 6.0}, {2000, 2000, 0.1, 6.0}};

// The published match-move shapes, then points growing at 200 frames.
const Shape kShapes[] = {{333, 26, 0.63}, {440, 71, 0.54}, {500, 37, 0.33},
                         {200, 50, 0.5},  {200, 200, 0.5}, {200, 800, 0.5}};

int Register() {
  for (const Shape& s : kShapes) {
    const std::string n = Name(s);
    for (int w : {0, 4})
      benchmark::RegisterBenchmark(("ours/" + n + "/workers:" + std::to_string(w)).c_str(), Ours, s, w)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
#ifdef ZV_HAVE_CERES
    for (int t : {1, 4})
      for (auto solver : {ceres::DENSE_SCHUR, ceres::SPARSE_SCHUR})
        for (bool framesFirst : {false, true})
          benchmark::RegisterBenchmark(("ceres/" + n + (solver == ceres::DENSE_SCHUR ? "/dense_schur" : "/sparse_schur") +
                                        (framesFirst ? "/frames_out" : "/points_out") + "/threads:" +
                                        std::to_string(t))
                                           .c_str(),
                                       WithCeres, s, t, solver, framesFirst)
              ->Unit(benchmark::kMillisecond)
              ->Iterations(1);
#endif
  }
  for (int32_t frames : {200, 800, 2000})
    for (int threads : {1, 16}) {
      const std::string n = "side/" + std::to_string(frames) + "/threads:" + std::to_string(threads);
      benchmark::RegisterBenchmark((n + "/ours").c_str(), SideOurs, frames, threads)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Iterations(1);
#ifdef ZV_HAVE_CERES
      benchmark::RegisterBenchmark((n + "/ceres").c_str(), SideCeres, frames, threads)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Iterations(1);
#endif
    }
  for (const LongShape& k : kLongShapes) {
    const std::string n = "long/" + LongName(k);
    for (int w : {1, 0})
      benchmark::RegisterBenchmark((n + "/start:1/world:1/workers:" + std::to_string(w)).c_str(), OursLong, k, 1.0,
                                   1.0, w)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
    benchmark::RegisterBenchmark((n + "/one_thread_vs_one_worker").c_str(), OneThreadVsOneWorker, k)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
    for (double perturb : {1.0, 5.0})
      for (double world : {0.01, 1.0, 100.0}) {
        char name[96];
        std::snprintf(name, sizeof name, "%s/start:%g/world:%g/workers:8", n.c_str(), perturb, world);
        benchmark::RegisterBenchmark(name, OursLong, k, perturb, world, 8)->Unit(benchmark::kMillisecond)->Iterations(1);
      }
  }
#ifdef ZV_HAVE_CERES
  benchmark::RegisterBenchmark("ceres/bal_shaped_16x22106/dense_schur/threads:1", BalShaped)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
#endif
  return 0;
}
const int registered = Register();

}  // namespace

BENCHMARK_MAIN();
