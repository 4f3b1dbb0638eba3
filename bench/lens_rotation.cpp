// Lens solvers of rotating and line shots: error evaluations per second on one
// worker and on all of them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/parallel.h"

// ---- straight-line solver ------------------------------------------------
#include "lens/strait.h"

namespace {

// 50 lines of 20 points on straight 3-D edges seen through a barrel lens,
// with a little noise, in a solver of the same lens.
std::unique_ptr<Strait> StraitFixture() {
  auto s = std::make_unique<Strait>();
  s->aspect = 16.0 / 9.0;
  s->invAspect = 9.0 / 16.0;
  s->imageWidth = 1920;
  s->lensfov = 65.0 * 0.017453292519943295;
  s->quadratic = -0.09;
  s->doLens = 0;
  s->SetLensType(1, QY_RADIAL | QY_OPT_QUADRATIC);
  uint64_t state = 12345;
  auto uniform = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0);
  };
  while (s->lines.size() < 50) {
    double a[3], b[3];
    s->ImageToRay(uniform() * 1.9 - 0.95, uniform() * 1.9 - 0.95, a);
    s->ImageToRay(uniform() * 1.9 - 0.95, uniform() * 1.9 - 0.95, b);
    const double da = 2 + 6 * uniform(), db = 2 + 6 * uniform();
    std::vector<Point> pts;
    for (int k = 0; k < 20; ++k) {
      const double t = (k + 0.5) / 20;
      const double p[3] = {(1 - t) * a[0] * da + t * b[0] * db, (1 - t) * a[1] * da + t * b[1] * db,
                           (1 - t) * a[2] * da + t * b[2] * db};
      double img[2];
      if (!s->RayToImage(p, img) || std::fabs(img[0]) > 1 || std::fabs(img[1]) > 1) continue;
      pts.emplace_back(img[0] + (uniform() - 0.5) * 1e-3, img[1] + (uniform() - 0.5) * 1e-3);
    }
    if (pts.size() != 20) continue;
    s->AddLine();
    for (const Point& p : pts) s->AddPoint(p.x, p.y);
  }
  s->quadratic = -0.07;  // off the truth, as inside a lens update
  return s;
}

// Arg: workers (0: one per processor).
void BM_StraitError(benchmark::State& state) {
  const int workers = state.range(0) > 0 ? static_cast<int>(state.range(0))
                                         : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  ParallelTaskPool pool(workers);
  auto s = StraitFixture();
  s->pool = &pool;
  double e = 0.0;
  for (auto _ : state) {
    e = s->ErrorRms();
    benchmark::DoNotOptimize(e);
  }
  state.counters["workers"] = workers;
  state.counters["evals/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["rms_px"] = e;
}
BENCHMARK(BM_StraitError)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole lens update (the quadratic) on the fixture.
void BM_StraitUpdateLens(benchmark::State& state) {
  const int workers = state.range(0) > 0 ? static_cast<int>(state.range(0))
                                         : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  ParallelTaskPool pool(workers);
  for (auto _ : state) {
    state.PauseTiming();
    auto s = StraitFixture();
    s->pool = &pool;
    state.ResumeTiming();
    s->UpdateLens();
    benchmark::DoNotOptimize(s->quadratic);
  }
  state.counters["workers"] = workers;
}
BENCHMARK(BM_StraitUpdateLens)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
// ---- end of the straight-line solver ---------------------------------------

BENCHMARK_MAIN();
