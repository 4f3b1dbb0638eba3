// The bundle driver's step control beside Ceres on ill-conditioned match-move
// problems: long shots on a short arc (a near-degenerate baseline) and shots
// whose point cloud stands far off, from the default start and one 5 times
// farther. Both solve the same problem from the same start on one thread (ours
// without a pool; Ceres's Levenberg-Marquardt, SPARSE_SCHUR, the frames
// eliminated, its default tolerances, our iteration cap of 200). Per problem:
// the iterations, the final cost's relative distance above the minimum (Ceres
// run to tight tolerances), the stop reason, the time per iteration and the
// time to the end, over alternating rounds (min and median), and the ratio of
// Ceres's times to ours (per iteration also its largest, for the rounds'
// spread), and our final cost in full. --threads=N runs both on N threads (ours on a pool of
// N workers, Ceres with num_threads N).
//
// Ceres runs on the system's BLAS and LAPACK (ATLAS, with Debian's Ceres).
// For OpenBLAS, preload its libopenblas.so.0: without that, CHOLMOD's
// dgemm, dsyrk and dtrsm bind to ATLAS's libf77blas, which the bench links.
//
// --timing=PATH writes our stage times of every step to PATH.
//
// --no-minimum leaves out Ceres's tight run (the minimum and the columns
// measured from it), for the times alone on large problems.
//
//   bench_bundle_steps [--rounds=N] [--only=NAME] [--no-ceres] [--no-minimum] [--threads=N] [--seed=N]
//                      [--timing=PATH]
//                      [--shape=frames,points,visible,halfFovDeg,arc,standOff,perturb]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bundle/ceresba.h"
#include "bundle/crank.h"
#include "foundation/parallel.h"

#ifdef ZV_HAVE_CERES
#include <ceres/ceres.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

struct Case {
  const char* name;
  int32_t frames, points;
  double visible, halfFovDeg, arc, standOff, perturb;
};

// Long shots on arcs of 1 to 6 degrees (a near-degenerate baseline), clouds
// standing 4 and 8 times farther off than the distance that fills the view
// (far points), then the kit's own long-lens shapes.
const Case kCases[] = {
    {"arc0.01/300x26/start5", 300, 26, 0.63, 5.0, 0.01, 1.0, 5.0},
    {"arc0.02/300x26/start10", 300, 26, 0.63, 5.0, 0.02, 1.0, 10.0},
    {"arc0.03/300x26/start5", 300, 26, 0.63, 5.0, 0.03, 1.0, 5.0},
    {"arc0.015/800x30/start5", 800, 30, 0.63, 5.0, 0.015, 1.0, 5.0},
    {"arc0.02/2000x26/start5", 2000, 26, 0.63, 5.0, 0.02, 1.0, 5.0},
    {"arc0.1/500x60/start5", 500, 60, 0.4, 10.0, 0.1, 1.0, 5.0},
    {"far4/arc0.05/400x60/start5", 400, 60, 0.4, 10.0, 0.05, 4.0, 5.0},
    {"far4/arc0.05/500x60/start5", 500, 60, 0.4, 10.0, 0.05, 4.0, 5.0},
    {"far8/300x100/start5", 300, 100, 0.5, 20.0, 0.3, 8.0, 5.0},
    {"long/333x26/start5", 333, 26, 0.63, 5.0, 0.6, 1.0, 5.0},
    {"long/440x71/start5", 440, 71, 0.54, 4.0, 0.6, 1.0, 5.0},
    {"long/200x200", 200, 200, 0.5, 6.0, 0.6, 1.0, 1.0},
};

uint32_t gSeed = 7;  // --seed=N: the problems' truth, tracks and start from another seed

ceresba::Shape ShapeOf(const Case& k) {
  ceresba::Shape s;
  s.seed = gSeed;
  s.frames = k.frames, s.points = k.points, s.visible = k.visible, s.halfFovDeg = k.halfFovDeg;
  s.arc = k.arc, s.standOff = k.standOff, s.perturb = k.perturb, s.worldSize = 1.0;
  return s;
}

struct Run {
  int32_t iterations = 0;
  double cost = 0.0, seconds = 0.0, perIteration = 0.0;
  std::string stop;
};

int gThreads = 1;
std::string gTiming;  // --timing=PATH: our per-step stage times into PATH

Run Ours(const Case& k) {
  static std::unique_ptr<ParallelTaskPool> pool;
  if (gThreads > 1 && !pool) pool = std::make_unique<ParallelTaskPool>(gThreads);
  ceresba::Problem p(ShapeOf(k));
  Crank& c = *p.scene.crank;
  c.UsePool(pool.get());
  if (!gTiming.empty()) c.timingOn = 1, c.timingPath = gTiming;
  const auto t0 = Clock::now();
  c.Optimize();
  Run r;
  r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  r.iterations = c.itersDone;
  r.perIteration = r.seconds / std::max(1, c.itersDone);
  r.cost = ceresba::Cost(c);
  r.stop = OptimizeStopText(c.stopReason);
  return r;
}

#ifdef ZV_HAVE_CERES
Run WithCeres(const Case& k) {
  ceresba::Problem p(ShapeOf(k));
  Crank& c = *p.scene.crank;
  ceresba::CeresBundle b(c, p.gauge.pairs[0], gThreads, ceres::SPARSE_SCHUR, true);
  b.opt.max_num_iterations = 200;
  const auto t0 = Clock::now();
  b.Solve();
  Run r;
  r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  r.iterations = b.Iterations();
  r.perIteration = b.SecondsPerIteration();
  b.WriteBack();
  r.cost = ceresba::Cost(c);
  r.stop = b.summary.termination_type == ceres::CONVERGENCE ? "converged"
           : b.summary.termination_type == ceres::NO_CONVERGENCE ? "iteration limit reached"
                                                                  : "failed";
  return r;
}

// The minimum: Ceres to tight tolerances; also the iterations it took to come
// within 1e-6 of its own final cost.
double Minimum(const Case& k, int32_t* iterationsTo) {
  ceresba::Problem p(ShapeOf(k));
  const ceresba::CeresRun run = ceresba::SolveWithCeres(p, 8, ceres::SPARSE_SCHUR, true, 1e-15, 2000);
  const double last = run.trace.empty() ? 0.0 : run.trace.back().second;
  *iterationsTo = 0;
  for (size_t i = 0; i < run.trace.size(); ++i)
    if (run.trace[i].second <= last * (1 + 1e-6)) {
      *iterationsTo = static_cast<int32_t>(i);
      break;
    }
  return run.cost;
}
#endif

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? NAN : v[v.size() / 2];
}
double Min(const std::vector<double>& v) { return v.empty() ? NAN : *std::min_element(v.begin(), v.end()); }
double Max(const std::vector<double>& v) { return v.empty() ? NAN : *std::max_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  std::string only;
  bool ceres = true, tight = true;
  std::vector<Case> cases(std::begin(kCases), std::end(kCases));
  for (int i = 1; i < argc; ++i) {
    Case k{"shape", 0, 0, 0, 0, 0, 0, 0};
    if (std::sscanf(argv[i], "--rounds=%d", &rounds) == 1) continue;
    if (std::sscanf(argv[i], "--threads=%d", &gThreads) == 1) continue;
    if (std::sscanf(argv[i], "--seed=%u", &gSeed) == 1) continue;
    if (std::strncmp(argv[i], "--only=", 7) == 0) only = argv[i] + 7;
    if (std::strncmp(argv[i], "--timing=", 9) == 0) gTiming = argv[i] + 9;
    if (std::strcmp(argv[i], "--no-ceres") == 0) ceres = false;
    if (std::strcmp(argv[i], "--no-minimum") == 0) tight = false;
    if (std::sscanf(argv[i], "--shape=%d,%d,%lf,%lf,%lf,%lf,%lf", &k.frames, &k.points, &k.visible, &k.halfFovDeg,
                    &k.arc, &k.standOff, &k.perturb) == 7)
      cases.assign(1, k);
  }
  std::printf("%-27s %5s %5s %5s %10s %10s  %-12s %-12s %9s %9s %9s %9s %7s %7s %7s %7s %7s %s\n", "problem", "ours", "ceres",
              "ceres", "ours_rel", "ceres_rel", "ours_stop", "ceres_stop", "o_ms/it", "c_ms/it", "o_s", "c_s", "it_min",
              "it_med", "it_max", "end_min", "end_med", "ours_cost");
  std::printf("%-27s %5s %5s %5s %10s %10s  %-12s %-12s %9s %9s %9s %9s %7s %7s %7s %7s %7s %s\n", "", "iters", "iters",
              "to1e-6", "above_min", "above_min", "", "", "min", "min", "min", "min", "c/o", "c/o", "c/o", "c/o", "c/o", "");
  for (const Case& k : cases) {
    if (!only.empty() && only != k.name) continue;
    double minimum = NAN;
    int32_t ceresTo = 0;
#ifdef ZV_HAVE_CERES
    if (ceres && tight) minimum = Minimum(k, &ceresTo);
#endif
    std::vector<double> oIt, cIt, oEnd, cEnd, rIt, rEnd;
    Run o, c;
    for (int r = 0; r < rounds; ++r) {
      // Alternating: ours first on even rounds, Ceres first on odd ones.
      for (int side = 0; side < 2; ++side) {
        const bool oursNow = (side == 0) == (r % 2 == 0);
        if (oursNow) {
          o = Ours(k);
          oIt.push_back(o.perIteration), oEnd.push_back(o.seconds);
        } else if (ceres) {
#ifdef ZV_HAVE_CERES
          c = WithCeres(k);
          cIt.push_back(c.perIteration), cEnd.push_back(c.seconds);
#endif
        }
      }
      if (!cIt.empty()) rIt.push_back(cIt.back() / oIt.back()), rEnd.push_back(cEnd.back() / oEnd.back());
    }
    auto rel = [&](double cost) { return (cost - minimum) / minimum; };
    std::printf(
        "%-27s %5d %5d %5d %10.2e %10.2e  %-12.12s %-12.12s %9.3f %9.3f %9.3f %9.3f %7.2f %7.2f %7.2f %7.2f %7.2f %.17g\n",
        k.name, o.iterations, c.iterations, ceresTo, rel(o.cost), rel(c.cost), o.stop.c_str(), c.stop.c_str(),
        1e3 * Min(oIt), 1e3 * Min(cIt), Min(oEnd), Min(cEnd), Min(rIt), Median(rIt), Max(rIt), Min(rEnd), Median(rEnd),
        o.cost);
    std::fflush(stdout);
  }
  return 0;
}
