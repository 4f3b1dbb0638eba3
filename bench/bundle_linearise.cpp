// Observations linearised per second: the bundle's pass over generated scenes
// (Classic quadratic and cubic lens, zooming camera) on one and 16 workers,
// beside Ceres's automatic differentiation of the same projection, evaluated
// one observation at a time with its Jacobians.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "bundle/crank.h"
#include "bundle/genscene.h"
#include "bundle/linearise.h"
#include "foundation/parallel.h"
#ifdef ZV_HAVE_CERES
#include "bundle/ceresproj.h"
#endif

namespace {

// Both benchmarks build their scene from these settings with seed 7, so at equal frame counts they
// linearise the same generated tracks.
GenOptions Options(int frames) {
  GenOptions o;
  o.frames = frames;
  o.trackers = 120;
  o.lensMode = FOV_ZOOM;
  o.lensFlags = 0x1 | 0x2;  // quadratic and cubic solved
  o.quadratic = -0.04;
  o.cubic = 0.01;
  o.gapRate = 0.1;
  return o;
}

// Sets the numerator of the rate: a key counts only if its frame's camera is valid, its track
// solvable and its weight nonzero.
int64_t Observations(const Crank& c) {
  int64_t n = 0;
  for (const auto& op : c.obj)
    for (int32_t f = 0; f < op->nframe; ++f)
      if (op->camValid[f])
        for (const auto& t : op->trks) n += t->solvable && t->keys[f].w != 0.0f;
  return n;
}

void BM_RunPartials(benchmark::State& st) {
  const int frames = int(st.range(0)), workers = int(st.range(1));
  GenScene s = MakeScene(7, Options(frames));
  Crank& c = *s.crank;
  std::unique_ptr<ParallelTaskPool> pool;
  // One worker means no pool at all, so that case times the serial path without any task hand-off.
  if (workers > 1) {
    pool = std::make_unique<ParallelTaskPool>(workers);
    c.UsePool(pool.get());
  }
  // Built once ahead of the loop, which keeps the layout's cost out of the rate.
  c.BuildLayout();
  const int64_t nobs = Observations(c);
  for (auto _ : st) {
    // Clearing is repeated and timed on each pass, so its cost counts in obs/s.
    c.matD.Zero();
    c.rhsD.Zero();
    for (auto& l : c.lens)
      if (l->lensActive) l->ChoosePartiaLens();
    benchmark::DoNotOptimize(RunPartials(c));
    // Dropping pl makes the next pass choose it afresh.
    for (auto& l : c.lens) l->pl.reset();
  }
  // kIsRate divides by elapsed time: 20 000 observations over 50 iterations in 2 s report 500 000
  // obs/s.
  st.counters["obs/s"] = benchmark::Counter(double(nobs) * double(st.iterations()), benchmark::Counter::kIsRate);
  st.counters["obs"] = double(nobs);
}

#ifdef ZV_HAVE_CERES
void BM_CeresAutoDiff(benchmark::State& st) {
  const int frames = int(st.range(0));
  GenScene s = MakeScene(7, Options(frames));
  Crank& c = *s.crank;
  const CrankObj& o = *c.obj[0];
  const CrankLens& L = *o.cam;
  std::vector<std::unique_ptr<ceres::CostFunction>> costs;
  for (int32_t f = 0; f < o.nframe; ++f)
    for (const auto& t : o.trks) {
      if (!t->solvable || t->keys[f].w == 0.0f) continue;
      CeresProjection p;
      for (int i = 0; i < 9; ++i) p.R0[i] = o.Rot(f)[i];
      for (int i = 0; i < 3; ++i) p.C0[i] = o.pathPos[3 * f + i];
      p.X0[0] = t->trkPos.x, p.X0[1] = t->trkPos.y, p.X0[2] = t->trkPos.z;
      // The camera zooms, so F is taken per frame.
      p.s = o.wldSize, p.F = L.invTanHalfFov[f] * L.fovScale, p.a = L.shotAspectRaw;
      p.k2 = L.plainLens[0], p.k3 = L.plainLens[1];
      p.obs[0] = t->keys[f].u, p.obs[1] = t->keys[f].v;
      costs.emplace_back(CeresProjection::Make(p));
    }
  // Row-major Jacobians for 2 residuals: 2 x 6 = 12 for the camera, 2 x 3 = 6 for the point.
  // Non-null blocks make Evaluate compute derivatives too.
  double cam[6] = {}, pt[3] = {}, r[2], Jc[12], Jp[6];
  const double* params[2] = {cam, pt};
  double* jacs[2] = {Jc, Jp};
  for (auto _ : st)
    for (auto& cf : costs) benchmark::DoNotOptimize(cf->Evaluate(params, r, jacs));
  st.counters["obs/s"] =
      benchmark::Counter(double(costs.size()) * double(st.iterations()), benchmark::Counter::kIsRate);
  st.counters["obs"] = double(costs.size());
}
BENCHMARK(BM_CeresAutoDiff)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

// Wall time is needed because the main thread's CPU time would miss work done on pool threads and
// inflate the rate.
BENCHMARK(BM_RunPartials)->Args({200, 1})->Args({200, 16})->Args({2000, 1})->Args({2000, 16})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
