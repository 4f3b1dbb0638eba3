// A 4K undistort map (one distorted position per output pixel centre) from
// each kind of calibration map, on one thread and on every processor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "lens/calimap.h"

namespace {

constexpr int32_t kW = 4096, kH = 2160;
constexpr double kAspect = static_cast<double>(kW) / kH;

PrepLens Kind(int32_t k) {
  PrepLens L;
  switch (k) {
    case 0: L.k2 = -0.04; break;                                   // quadratic, closed form
    case 1: L.k2 = -0.04; L.k3 = 0.005; L.k4 = 0.002; break;       // quartic, table
    case 2: L.k2 = -0.04; L.k3 = 0.005; L.h = 1.1; L.e = 0.9; break;  // full
    case 3: L.k2 = 0.03; L.k4 = 0.002; L.h = 1.1; L.e = -0.5; break;  // negative eccentricity
    case 4: L.model = 2; L.adv[0] = -0.05; L.adv[3] = 0.01; L.advCount = 8; break;
    case 5: L.model = 6; L.adv[0] = -0.05; L.adv[3] = 0.01; L.advCount = 8; break;
    default: L.model = 10; L.adv[4] = 1.0; L.adv[5] = 1.0; L.advCount = 8; break;
  }
  return L;
}

void MapRows(const CaliMap& m, int32_t y0, int32_t y1, float* out) {
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      Point d;
      int32_t ok;
      m.Distort(d, Point(2.0 * (x + 0.5) / kW - 1.0, 2.0 * (y + 0.5) / kH - 1.0), kAspect, &ok);
      float* p = out + (static_cast<size_t>(y) * kW + x) * 2;
      p[0] = static_cast<float>(d.x);
      p[1] = static_cast<float>(d.y);
    }
}

void Map4K(benchmark::State& st) {
  CaliMap* m = MakePrepLensCali(Kind(static_cast<int32_t>(st.range(0))), 1.0, std::sqrt(1.0 + kAspect * kAspect));
  m->AddRef();
  m->PrepareEngine(kAspect);
  const int32_t threads = st.range(1) ? static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency())) : 1;
  std::vector<float> out(static_cast<size_t>(kW) * kH * 2);
  for (auto _ : st) {
    std::vector<std::thread> pool;
    for (int32_t t = 0; t < threads; ++t)
      pool.emplace_back([&, t] { MapRows(*m, kH * t / threads, kH * (t + 1) / threads, out.data()); });
    for (std::thread& t : pool) t.join();
    benchmark::DoNotOptimize(out.data());
  }
  st.SetItemsProcessed(st.iterations() * kW * kH);
  m->Release();
}

BENCHMARK(Map4K)->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
