// One probe's sample and comparison: a 16 x 16 patch sampled from a 256 x 256
// region (1 and 3 channels, axis-aligned and rotated) and its window-weighted
// difference from a reference pattern, beside OpenCV's getRectSubPix +
// absdiff + multiply + sum of the same 16 x 16 patch. Each pair also runs
// alternately on one clock, reporting the min and median of our time over
// OpenCV's. Probe positions cycle through 64 sub-pixel places.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "geoh/jeofom.h"
#include "geoh/jeosample.h"
#include "support/benchpair.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {

constexpr int kW = 256, kH = 256, kPlaces = 64;

struct Setup {
  std::unique_ptr<ZPImage> region, ref, patch;
  cv::Mat img, refM, win, sub, d;
  std::vector<cv::Point2f> places;
  int next = 0;
  explicit Setup(int nc) {
    region.reset(NewZPImage(kW, kH, nc));
    ref.reset(NewJeoPatch(nc));
    patch.reset(NewJeoPatch(nc));
    img.create(kH, kW, nc == 1 ? CV_32FC1 : CV_32FC3);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0, 1);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        for (int k = 0; k < nc; ++k) img.ptr<float>(y)[x * nc + k] = region->Line(y, k)[x] = u(rng);
    refM.create(16, 16, img.type());
    win.create(16, 16, img.type());
    for (int i = 0; i < 16; ++i)
      for (int j = 0; j < 16; ++j)
        for (int k = 0; k < nc; ++k) {
          refM.ptr<float>(i)[j * nc + k] = ref->Line(i, k)[j] = u(rng);
          win.ptr<float>(i)[j * nc + k] = JeoWindow().Line(i)[j];
        }
    std::uniform_real_distribution<float> p(40, kW - 40);
    for (int i = 0; i < kPlaces; ++i) places.emplace_back(p(rng), p(rng));
    cv::setNumThreads(1);
  }
  double Ours(bool rotated) {
    const cv::Point2f& q = places[next++ % kPlaces];
    const int r = rotated ? SampleProbeRotated(q.x, q.y, 0.8, 0.6, region.get(), patch.get())
                          : SampleProbe(q.x, q.y, region.get(), patch.get());
    return r ? 0.0 : JeoProbeSad(ref.get(), patch.get(), &JeoWindow());
  }
  double Theirs() {
    const cv::Point2f& q = places[next++ % kPlaces];
    cv::getRectSubPix(img, cv::Size(16, 16), q, sub, img.type());
    cv::absdiff(sub, refM, d);
    cv::multiply(d, win, d);
    const cv::Scalar s = cv::sum(d);
    return s[0] + s[1] + s[2];
  }
};

Setup& S(int nc) {
  static Setup one(1), three(3);
  return nc == 1 ? one : three;
}

void BM_ProbeOurs(benchmark::State& st) {
  Setup& s = S(static_cast<int>(st.range(0)));
  const bool rotated = st.range(1) != 0;
  for (auto _ : st) benchmark::DoNotOptimize(s.Ours(rotated));
}
BENCHMARK(BM_ProbeOurs)->Args({1, 0})->Args({3, 0})->Args({1, 1})->Args({3, 1})->Unit(benchmark::kNanosecond);

void BM_ProbeOpenCV(benchmark::State& st) {
  Setup& s = S(static_cast<int>(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(s.Theirs());
}
BENCHMARK(BM_ProbeOpenCV)->Args({1, 0})->Args({3, 0})->Unit(benchmark::kNanosecond);

void BM_ProbeRatio(benchmark::State& st) {
  Setup& s = S(static_cast<int>(st.range(0)));
  const bool rotated = st.range(1) != 0;
  AlternateRatio(st, [&] { benchmark::DoNotOptimize(s.Ours(rotated)); }, [&] { benchmark::DoNotOptimize(s.Theirs()); });
}
BENCHMARK(BM_ProbeRatio)->Args({1, 0})->Args({3, 0})->Args({1, 1})->Args({3, 1})->Iterations(20000);

}  // namespace
#endif

BENCHMARK_MAIN();
