// Growth of the 300-frame translating shot (150 trackers coming and going,
// 0.5 px of noise) from its two-frame seed, on 1 and 16 workers, with the
// share of the time spent in Crank::Optimize; beside it Ceres's bundle
// adjustment of the same final problem (every pose and point free, started
// from the truth) on as many threads. Runs alternate on one clock; the ratio
// growth / Ceres is given as min and median.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "foundation/parallel.h"
#include "solver/grow.h"
#include "solver/grow_kit.h"

#ifdef ZV_HAVE_CERES
#include <ceres/ceres.h>

#include "bundle/ceresba.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

ShotOpts Shot() {
  ShotOpts opt;
  opt.sigmaPx = 0.5;
  return opt;
}

// One growth: seconds in all and in Optimize.
void Grow(ParallelTaskPool* pool, double* total, double* inOptimize, int32_t* frames) {
  GrowShot s;
  BuildGrowShot(s, Shot());
  SolveRun& c = *s.crank;
  c.crank.UsePool(pool);
  const auto t0 = Clock::now();
  GrowSolution(c);
  *total = Seconds(t0, Clock::now());
  *inOptimize = c.crank.optimizeSeconds;
  *frames = c.crank.obj[0]->nCamValid;
}

#ifdef ZV_HAVE_CERES
// Ceres on the problem growth ends with, from the truth: seconds.
double CeresSolve(int threads) {
  GrowShot s;
  BuildGrowShot(s, Shot());
  CrankObj& o = *s.crank->crank.obj[0];
  const Truth& t = s.truth;
  std::vector<double> pose(6 * o.nframe, 0.0), X(3 * o.trks.size());
  for (int32_t f = 0; f < o.nframe; ++f)
    for (int k = 0; k < 3; ++k) pose[6 * f + 3 + k] = t.pos[3 * f + k];
  for (size_t k = 0; k < o.trks.size(); ++k) X[3 * k] = t.trk[k].x, X[3 * k + 1] = t.trk[k].y, X[3 * k + 2] = t.trk[k].z;
  double lens[3] = {1.0, 0.0, 0.0};
  ceres::Problem prob;
  for (int32_t f = 0; f < o.nframe; ++f)
    for (size_t k = 0; k < o.trks.size(); ++k) {
      const TrkKey& key = o.trks[k]->keys[f];
      if (key.w == 0.0f) continue;
      auto* fn = new ceresba::Reproj;
      std::copy(&t.rot[9 * f], &t.rot[9 * f] + 9, fn->R0);
      fn->F0 = o.cam->invTanHalfFov[f] * o.cam->fovScale;
      fn->a = o.cam->shotAspectRaw;
      fn->u = key.u, fn->v = key.v, fn->w = key.w;
      prob.AddResidualBlock(new ceres::AutoDiffCostFunction<ceresba::Reproj, 2, 6, 3, 3>(fn), nullptr, &pose[6 * f],
                            &X[3 * k], lens);
    }
  prob.SetParameterBlockConstant(lens);
  prob.SetParameterBlockConstant(&pose[0]);
  ceres::Solver::Options opt;
  opt.linear_solver_type = ceres::SPARSE_SCHUR;
  opt.num_threads = threads;
  opt.function_tolerance = 1e-10;
  ceres::Solver::Summary sum;
  const auto t0 = Clock::now();
  ceres::Solve(opt, &prob, &sum);
  return Seconds(t0, Clock::now());
}
#endif

}  // namespace

int main() {
  ParallelTaskPool one(1), sixteen(16);
  const int rounds = 5;
  std::printf("Growth of the 300-frame shot from a two-frame seed (%d alternating rounds)\n", rounds);
  for (int workers : {1, 16}) {
    std::vector<double> total, share, peer, ratio;
    int32_t frames = 0;
    for (int r = 0; r < rounds; ++r) {
      double t, opt;
      Grow(workers == 1 ? &one : &sixteen, &t, &opt, &frames);
      total.push_back(t);
      share.push_back(opt / t);
#ifdef ZV_HAVE_CERES
      const double p = CeresSolve(workers);
      peer.push_back(p);
      ratio.push_back(t / p);
#endif
    }
    std::printf("%2d workers: growth %d frames min %.3f s median %.3f s, Optimize share median %.1f %%\n", workers,
                frames, *std::min_element(total.begin(), total.end()), Median(total), 100.0 * Median(share));
    if (!peer.empty())
      std::printf("            Ceres BA of the final problem min %.3f s median %.3f s; growth/Ceres min %.2f median %.2f\n",
                  *std::min_element(peer.begin(), peer.end()), Median(peer),
                  *std::min_element(ratio.begin(), ratio.end()), Median(ratio));
  }
  return 0;
}
