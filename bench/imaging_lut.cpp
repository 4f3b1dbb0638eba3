// A 33-point 3-D LUT with a 1024-row shaper applied to whole 1080p and 4K
// frames, 16-bit and float, on one thread and on every hardware thread (rows
// split evenly); and the colour curves (8-bit, 16-bit, float images) on one
// thread and on the parallel pool. bench/imaging_lut.sh times ffmpeg's lut3d
// on the same sizes.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/parallel.h"
#include "imaging/colorcurve.h"
#include "imaging/colormap.h"
#include "imaging/image.h"
#include "imaging/imgbuf.h"
#include "imaging/kurves.h"

namespace {

// Builds a colour map by writing a .cube text file and loading it back, once per process, then
// times applying it to random frames split over threads. The curve benchmark instead feeds an
// image through ApplyKurves and leaves the threading to the shared pool. Both work on their own
// previous output, so pixel values drift from pass to pass while the amount of data stays the
// same.
ColorMap* TestMap() {
  static ColorMap* map = [] {
    // mkstemp reserves a unique name by creating an empty file. The map goes into a second file
    // with .cube added, so there are two files to remove afterwards.
    char tmpl[] = "/tmp/zvlutXXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    const std::string path = std::string(tmpl) + ".cube";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fprintf(f, "LUT_1D_SIZE 1024\nLUT_3D_SIZE 33\n");
    // Each channel gets its own shaper curve, and all three run from 0 in the first row to 1 in
    // the last.
    for (int i = 0; i < 1024; ++i) {
      const double x = i / 1023.0;
      std::fprintf(f, "%.6f %.6f %.6f\n", std::pow(x, 0.8), x, std::sqrt(x));
    }
    // Red varies fastest and blue slowest, the order the .cube format requires, giving 33 * 33 *
    // 33 = 35937 rows.
    for (int b = 0; b < 33; ++b)
      for (int g = 0; g < 33; ++g)
        for (int r = 0; r < 33; ++r)
          std::fprintf(f, "%.6f %.6f %.6f\n", 0.5 + 0.45 * std::sin(r / 16.0 + g / 32.0), g / 32.0 * 0.9, b / 32.0);
    std::fclose(f);
    ColorMap* m = LoadColorMapFile(path.c_str(), true);
    // Takes a reference that is not given back here, since the static pointer is used until the
    // process ends.
    RetainColorMap(m);
    std::remove(path.c_str());
    std::remove(tmpl);
    return m;
  }();
  return map;
}

// Lanes is the count of values per pixel. The function passed in gets the same row as source and
// destination, so it must be able to work in place.
template <typename T, int Lanes, typename Apply>
void Run(benchmark::State& state, Apply apply) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const int threads = state.range(2) ? static_cast<int>(std::thread::hardware_concurrency()) : 1;
  std::vector<T> img(static_cast<size_t>(w) * h * Lanes);
  std::mt19937 rng(1);
  // Four lanes mean 16-bit data over the full 0 to 65535 range; otherwise the values are floats
  // from 0 to 1.
  for (T& v : img) v = static_cast<T>(Lanes == 4 ? static_cast<double>(rng() & 0xFFFF) : (rng() & 0xFFFF) / 65535.0);
  const ColorMap& m = *TestMap();
  for (auto _ : state) {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
      pool.emplace_back([&, t] {
        // Neighbouring threads share a bound, so no row is skipped or done twice and no lock is
        // needed. With 1080 rows and 7 threads the first takes 0 to 153, the second 154 to 307,
        // and the last ends at 1079.
        for (int y = h * t / threads; y < h * (t + 1) / threads; ++y) {
          T* row = img.data() + static_cast<size_t>(y) * w * Lanes;
          apply(m, row, row, w);
        }
      });
    // Threads are started and joined in every pass, so that cost is in the measured time, even
    // when there is only one.
    for (std::thread& th : pool) th.join();
    benchmark::DoNotOptimize(img.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(w) * h);
}

void BM_Lut16(benchmark::State& s) { Run<uint16_t, 4>(s, ApplyColorMap16); }
void BM_LutFloat(benchmark::State& s) { Run<float, 3>(s, ApplyColorMapFloat); }

void Sizes(benchmark::internal::Benchmark* b) {
  for (int all : {0, 1}) {
    b->Args({1920, 1080, all});
    b->Args({3840, 2160, all});
  }
  // Wall time is needed here, as the main thread mostly waits in join while the others work.
  b->ArgNames({"w", "h", "allThreads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Lut16)->Apply(Sizes);
BENCHMARK(BM_LutFloat)->Apply(Sizes);

// Curves R, G, B and Y on an image of the kind (0 8-bit, 1 16-bit, 2 float),
// in place.
void BM_Kurves(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const bool all = state.range(2) != 0;
  const int kind = static_cast<int>(state.range(3));
  ParallelTaskPool::Start(static_cast<int>(std::thread::hardware_concurrency()));
  ImgBuffer* img = kind == 0 ? NewGeneric24(w, h) : kind == 1 ? NewGeneric48(w, h) : NewGenericFloat(w, h, 1.0f);
  std::vector<float> row(3 * static_cast<size_t>(w));
  std::mt19937 rng(2);
  for (int y = 0; y < h; ++y) {
    for (float& v : row) v = (rng() & 0xFFFF) / 65535.0f;
    img->PutRowFloat(0, y, w, row.data());
  }
  KurveSet k;
  k.enable = kCurveR | kCurveG | kCurveB | kCurveY;
  // The second point rises with the channel, 0.35, 0.37, 0.39 and 0.41, so the four curves differ
  // and none is the identity.
  for (int c = 0; c < 4; ++c) {
    k.ch[c].x = {0, 0.3, 0.7, 1};
    k.ch[c].y = {0, 0.35 + 0.02 * c, 0.75, 1};
  }
  for (auto _ : state) {
    int borrowed = 0;
    // The returned pointer replaces img, so the next pass and the final Release use whatever image
    // came back last.
    img = ApplyKurves(all, img, &borrowed, k);
  }
  img->Release();
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(w) * h);
}

void KurveSizes(benchmark::internal::Benchmark* b) {
  for (int kind : {0, 1, 2})
    for (int all : {0, 1}) {
      b->Args({1920, 1080, all, kind});
      b->Args({3840, 2160, all, kind});
    }
  b->ArgNames({"w", "h", "allThreads", "kind"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Kurves)->Apply(KurveSizes);

}  // namespace

BENCHMARK_MAIN();
