// Luma and chroma blur of 1080p and 4K float frames (strength 2 on both) beside
// OpenCV's Gaussian blur of three float planes with the same kernels, on one thread
// and on all (the blur runs on its caller's thread; OpenCV is given 1 or all).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "imaging/image.h"
#include "imaging/lumablur.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

struct Size {
  int w, h;
};
const Size kSizes[] = {{1920, 1080}, {3840, 2160}};
constexpr double kStrength = 2.0;

ImgBuffer* Frame(Size s) {
  ImgBuffer* b = NewGenericFloat(s.w, s.h, 1.0f);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> d(0.2f, 0.8f);
  std::vector<float> row(3 * s.w);
  for (int y = 0; y < s.h; ++y) {
    for (auto& v : row) v = d(rng);
    b->PutRowFloat(0, y, s.w, row.data());
  }
  return b;
}

void BM_BlurLumaChroma(benchmark::State& st) {
  const Size s = kSizes[st.range(0)];
  ImgBuffer* img = Frame(s);
  for (auto _ : st) {
    ImgBuffer* out = BlurLumaChroma(img, kStrength, kStrength, 1.0, 1);
    out->Release();
  }
  st.SetItemsProcessed(st.iterations() * s.w * s.h);
  img->Release();
}
BENCHMARK(BM_BlurLumaChroma)->Arg(0)->Arg(1)->ArgName("4k")->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef ZV_HAVE_OPENCV
void BM_CvGaussianThreePlanes(benchmark::State& st) {
  const Size s = kSizes[st.range(0)];
  const int saved = cv::getNumThreads();
  cv::setNumThreads(st.range(1) ? saved : 1);
  std::vector<cv::Mat> planes(3);
  cv::RNG rng(4);
  for (auto& p : planes) {
    p.create(s.h, s.w, CV_32F);
    rng.fill(p, cv::RNG::UNIFORM, 0.2, 0.8);
  }
  const int r = static_cast<int>(std::lround(3.1 * kStrength));
  cv::Mat out;
  for (auto _ : st)
    for (auto& p : planes)
      cv::GaussianBlur(p, out, cv::Size(2 * r + 1, 2 * r + 1), kStrength / std::sqrt(2.0), 0, cv::BORDER_REPLICATE);
  st.SetItemsProcessed(st.iterations() * s.w * s.h);
  cv::setNumThreads(saved);
}
BENCHMARK(BM_CvGaussianThreePlanes)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"4k", "all"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
