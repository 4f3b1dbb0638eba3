// UV maps at 2K (2048 x 1080) and 4K (4096 x 2160): making a float map from a
// radial plan, resampling an 8-bit image through it, and inverting it.
#include <benchmark/benchmark.h>

#include <vector>

#include "foundation/parallel.h"
#include "imaging/image.h"
#include "prep/prepwarp.h"
#include "shots/uvmap.h"
#include "shots/uvsample.h"

namespace {

// A radial plan that pulls points towards the centre by a factor falling with the squared radius.
// It ignores the frame number, so each frame maps alike, and returns 1 for every point.
class Radial final : public PrepWarpPlan {
 public:
  // The cast keeps the fraction: 2048 / 1080 in integers would be 1, not about 1.896.
  Radial(int w, int h) : PrepWarpPlan(w, h, double(w) / h) {}
  int MapPoint(int32_t, const double in[2], double out[2]) const override {
    // At (1, 1) r2 is 2 and the factor 0.9, giving (0.9, 0.9); the origin stays put.
    const double r2 = in[0] * in[0] + in[1] * in[1];
    out[0] = in[0] * (1 - 0.05 * r2), out[1] = in[1] * (1 - 0.05 * r2);
    return 1;
  }
};

// Any nonzero value selects 4K, which has four times the pixels of 2K.
void Size(int which, int& w, int& h) {
  w = which ? 4096 : 2048;
  h = which ? 2160 : 1080;
}

// The caller owns the returned image and must release it.
ImgBuffer* Picture(int w, int h) {
  ImgBuffer* img = NewGeneric24(w, h);
  std::vector<uint8_t> row(size_t(3) * w);
  for (int y = 0; y < h; ++y) {
    // The cast wraps modulo 256: i = 40 in row 0 gives 280, stored as 24.
    for (int i = 0; i < 3 * w; ++i) row[i] = uint8_t(i * 7 + y * 3);
    img->PutRow8(0, y, w, row.data());
  }
  return img;
}

void BM_MakeMap(benchmark::State& st) {
  // Called before the timed loop, so its cost stays out of the figure.
  ParallelTaskPool::Start(ProcessorCount());
  int w, h;
  Size(int(st.range(0)), w, h);
  Radial plan(w, h);
  for (auto _ : st) {
    ImgBuffer* m = MakeUVMapFromPlan(plan, UVMAP_UNDISTORT, true, UVALPHA_STRAIGHT, true, 0.75, nullptr);
    benchmark::DoNotOptimize(m);
    // Releasing in the loop keeps maps from piling up; its time is part of the measurement.
    m->Release();
  }
  // Items are pixels, multiplied in 64 bits because the total over many iterations can pass the
  // int range.
  st.SetItemsProcessed(st.iterations() * int64_t(w) * h);
}

void BM_ApplyUVMap(benchmark::State& st) {
  ParallelTaskPool::Start(ProcessorCount());
  int w, h;
  Size(int(st.range(0)), w, h);
  Radial plan(w, h);
  ImgBuffer* map = MakeUVMapFromPlan(plan, UVMAP_UNDISTORT, true, UVALPHA_STRAIGHT, true, 0.75, nullptr);
  ImgBuffer* src = Picture(w, h);
  for (auto _ : st) {
    ImgBuffer* out = ApplyUVMap(src, map);
    benchmark::DoNotOptimize(out);
    out->Release();
  }
  st.SetItemsProcessed(st.iterations() * int64_t(w) * h);
  src->Release();
  map->Release();
}

void BM_InvertUVMap(benchmark::State& st) {
  int w, h;
  Size(int(st.range(0)), w, h);
  Radial plan(w, h);
  ImgBuffer* map = MakeUVMapFromPlan(plan, UVMAP_UNDISTORT, true, UVALPHA_STRAIGHT, true, 0.75, nullptr);
  for (auto _ : st) {
    ImgBuffer* out = InvertUVMap(map, w, h);
    benchmark::DoNotOptimize(out);
    // The inversion's result may be null, so it is checked before the release.
    if (out) out->Release();
  }
  st.SetItemsProcessed(st.iterations() * int64_t(w) * h);
  map->Release();
}

}  // namespace

// Arg 0 is 2K and 1 is 4K. Real time is used because the main thread's processor clock would miss
// work done by pool workers.
BENCHMARK(BM_MakeMap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ApplyUVMap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// One fixed iteration, in place of the library's own choice of count.
BENCHMARK(BM_InvertUVMap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
