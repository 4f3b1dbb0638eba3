// The pooled masked figure of merit of a 400 x 300 four-plane patch (one thread) beside
// OpenCV's absdiff + multiply + sum over the same planes; each pair also runs
// alternately on one clock, reporting the min and median of our time over OpenCV's.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "planar/zmaskgen.h"
#include "support/benchpair.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/core.hpp>

namespace {

constexpr int kW = 400, kH = 300;

struct Setup {
  std::unique_ptr<ZPImage> a, b;
  cv::Mat pa[4], pb[4], w, d;

  Setup() {
    a.reset(NewZPImage(kW, kH, 4));
    b.reset(NewZPImage(kW, kH, 4));
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int k = 0; k < 4; ++k) {
      pa[k].create(kH, kW, CV_32F);
      pb[k].create(kH, kW, CV_32F);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          pa[k].at<float>(y, x) = a->Line(y, k)[x] = u(rng);
          pb[k].at<float>(y, x) = b->Line(y, k)[x] = u(rng);
        }
    }
    cv::setNumThreads(1);
  }
  // No pool is started here, so the pooled form runs on this one thread.
  double Ours() { return ZParMaskFOM(a.get(), b.get(), PlnBBox{0, 0, kW - 1, kH - 1}); }
  double Theirs() {
    cv::multiply(pa[0], pb[0], w);
    double diff = 0;
    for (int k = 1; k < 4; ++k) {
      cv::absdiff(pa[k], pb[k], d);
      cv::multiply(d, w, d);
      diff += cv::sum(d)[0];
    }
    return diff / (3 * cv::sum(w)[0]);
  }
};

Setup& S() {
  static Setup s;
  return s;
}

void BM_MaskFomOurs(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(S().Ours());
  st.SetItemsProcessed(st.iterations() * kW * kH);
}
BENCHMARK(BM_MaskFomOurs)->Unit(benchmark::kMicrosecond);

void BM_MaskFomOpenCV(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(S().Theirs());
  st.SetItemsProcessed(st.iterations() * kW * kH);
}
BENCHMARK(BM_MaskFomOpenCV)->Unit(benchmark::kMicrosecond);

void BM_MaskFomRatio(benchmark::State& st) {
  AlternateRatio(st, [] { benchmark::DoNotOptimize(S().Ours()); }, [] { benchmark::DoNotOptimize(S().Theirs()); });
}
BENCHMARK(BM_MaskFomRatio)->Unit(benchmark::kMicrosecond)->Iterations(400);

}  // namespace
#endif

BENCHMARK_MAIN();
