// The edge detector at 1080p (16-bit grey, Edge Width 7, 23 taps), one thread:
// the gradient alone on each row-kernel path, and the whole run (gradient,
// tracing, junctions). The items counter is image pixels. With OpenCV: its
// gradient pair by sepFilter2D (16-bit, 23 taps) and its Canny on the same frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "foundation/cpufeat.h"
#include "imaging/edges.h"

#if ZV_HAVE_OPENCV
#include <memory>

#include "support/cvpeer.h"
#endif

namespace {

Gray16Image* Scene1080() {
  Gray16Image* img = AllocGray16Image(1920, 1080);
  std::mt19937 rng(3);
  for (int y = 0; y < 1080; ++y)
    for (int x = 0; x < 1920; ++x) {
      // Blocks of different levels with noise: plenty of edges and corners.
      const int v = ((x / 97 * 7 + y / 61 * 13) % 5) * 9000 + 10000 + static_cast<int>(rng() % 800);
      img->pixels[static_cast<size_t>(y) * img->stride + x] = static_cast<uint16_t>(v);
    }
  return img;
}

void Gradient(benchmark::State& st, bool avx) {
  if (avx && !(DetectCpuFeatures() & CPU_AVX2)) {
    st.SkipWithError("no AVX2");
    return;
  }
  const uint32_t saved = CpuFeatures;
  CpuFeatures = avx ? saved | CPU_AVX2 : saved & ~CPU_AVX2;
  Gray16Image* img = Scene1080();
  EdgeFinder f;
  f.Init({}, *img, 7, 7);
  for (auto _ : st) {
    ComputeEdgeGradient(f, *img, 7, 7, 1);
    benchmark::DoNotOptimize(f.mag.data());
  }
  st.SetItemsProcessed(st.iterations() * 1920 * 1080);
  CpuFeatures = saved;
  FreeGray16Image(img);
}

void Detector(benchmark::State& st) {
  Gray16Image* img = Scene1080();
  size_t junctions = 0;
  for (auto _ : st) {
    EdgeFinder f;
    f.Init({}, *img, 7, 7);
    ComputeEdgeGradient(f, *img, 7, 7, 1);
    TraceEdges(f);
    FindJunctions(f);
    junctions = f.junctions.size();
  }
  st.counters["junctions"] = static_cast<double>(junctions);
  st.SetItemsProcessed(st.iterations() * 1920 * 1080);
  FreeGray16Image(img);
}

#if ZV_HAVE_OPENCV
void OpenCv(benchmark::State& st, bool canny) {
  Gray16Image* img = Scene1080();
  std::unique_ptr<cvpeer::Job> job(canny ? cvpeer::MakeCanny(img->pixels, 1920, 1080, img->stride)
                                         : cvpeer::MakeGradient(img->pixels, 1920, 1080, img->stride, 23));
  for (auto _ : st) job->Run();
  st.SetItemsProcessed(st.iterations() * 1920 * 1080);
  FreeGray16Image(img);
}
#endif

}  // namespace

BENCHMARK_CAPTURE(Gradient, Sse, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Gradient, Avx2, true)->Unit(benchmark::kMillisecond);
BENCHMARK(Detector)->Unit(benchmark::kMillisecond);
#if ZV_HAVE_OPENCV
BENCHMARK_CAPTURE(OpenCv, SepFilter2D, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenCv, Canny, true)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK_MAIN();
