// The preprocessor's stages on a 4K frame, 16-bit and float: blur (size 2)
// beside cv::sepFilter2D with the same taps and cv::GaussianBlur, levels
// beside cv::LUT (16-bit) and the float formula, mirror beside cv::flip, and
// the whole pipeline (levels, saturation, blur) per frame. Items are pixels.
//   bench_prep_stages --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "foundation/parallel.h"
#include "imaging/image.h"
#include "prep/prepblur.h"
#include "prep/prepcolor.h"
#include "prep/preplayout.h"
#include "prep/preppipe.h"

#if ZV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Our stages and the OpenCV peers share this frame size, and Items counts with it, so one pass
// over the frame is 3840 x 2160 = 8,294,400 items.
constexpr int kW = 3840, kH = 2160;

// Builds the frame of each depth on its first call and hands back the same image afterwards. The
// benchmarks share it, so they release what a stage returns and leave this input alone.
ImgBuffer* Frame(bool isFloat) {
  static ImgBuffer* frames[2] = {nullptr, nullptr};
  ImgBuffer*& f = frames[isFloat ? 1 : 0];
  if (f) return f;
  f = isFloat ? NewGenericFloat(kW, kH, 1.0f) : NewGeneric48(kW, kH);
  // The fixed seed, with the 16-bit row drawn for either depth, gives both frames the same random
  // values.
  std::mt19937 rng(1);
  std::vector<uint16_t> r16(kW * 4);
  std::vector<float> rf(kW * 3);
  for (int y = 0; y < kH; ++y) {
    for (auto& v : r16) v = static_cast<uint16_t>(rng());
    // A float pixel has three values, so the fourth 16-bit lane is passed over: i = 4 reads r16[(4
    // / 3) * 4 + 1] = r16[5], the second lane of pixel 1. Dividing by 65535 maps the 16-bit range
    // to 0 to 1.
    for (int i = 0; i < kW * 3; ++i) rf[i] = r16[(i / 3) * 4 + i % 3] / 65535.0f;
    if (isFloat) f->PutRowFloat(0, y, kW, rf.data());
    else f->PutRow16(0, y, kW, r16.data());
  }
  return f;
}

void Items(benchmark::State& s) { s.SetItemsProcessed(s.iterations() * int64_t{kW} * kH); }

// The first argument picks the depth, 0 for 16-bit and 1 for float. The second becomes an on or
// off flag for the call, 1 giving 0 and 16 giving 1, while the pool is started with 16 either way.
void BM_Blur(benchmark::State& s) {
  ParallelTaskPool::Start(16);
  ImgBuffer* in = Frame(s.range(0) != 0);
  for (auto _ : s) {
    ImgBuffer* out = BlurWhole(in, 2.0, 1.0, 1, s.range(1) > 1 ? 1 : 0);
    out->Release();
  }
  Items(s);
}
// Real time is used because the default CPU time covers the benchmark's own thread and would miss
// work done on the pool.
BENCHMARK(BM_Blur)->Args({0, 1})->Args({0, 16})->Args({1, 1})->Args({1, 16})->Unit(benchmark::kMillisecond)->UseRealTime();

// The region blur over the frame less a 16-pixel border.
void BM_BlurRegion(benchmark::State& s) {
  ParallelTaskPool::Start(16);
  ImgBuffer* in = Frame(s.range(0) != 0);
  // These are edges, not a size: the right and bottom values are 3824 and 2144, which leaves 3808
  // x 2128 pixels inside.
  const int32_t region[4] = {16, 16, kW - 16, kH - 16};
  for (auto _ : s) {
    ImgBuffer* out = BlurRegion(in, 2.0, 1.0, region, 1, s.range(1) > 1 ? 1 : 0);
    out->Release();
  }
  Items(s);
}
BENCHMARK(BM_BlurRegion)->Args({0, 1})->Args({0, 16})->Args({1, 1})->Args({1, 16})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Levels(benchmark::State& s) {
  ParallelTaskPool::Start(16);
  ImgBuffer* in = Frame(s.range(0) != 0);
  for (auto _ : s) {
    int32_t retained = 1;
    ImgBuffer* out = FixColor(s.range(1) > 1 ? 1 : 0, in, retained, 0.05, 0.45, 0.95, 0, 1, 0);
    out->Release();
  }
  Items(s);
}
BENCHMARK(BM_Levels)->Args({0, 1})->Args({0, 16})->Args({1, 1})->Args({1, 16})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Mirror(benchmark::State& s) {
  ImgBuffer* in = Frame(s.range(0) != 0);
  const int32_t all[4] = {0, 0, kW, kH};
  for (auto _ : s) {
    int32_t retained = 1;
    ImgBuffer* out = MirrorImage(1, in, retained, all);
    out->Release();
  }
  Items(s);
}
BENCHMARK(BM_Mirror)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Pipeline(benchmark::State& s) {
  ParallelTaskPool::Start(16);
  ImgBuffer* in = Frame(false);
  FetchRequest r;
  r.srcAspect = r.outAspect = double(kW) / kH;
  r.srcDepth = r.outDepth = 1;
  r.levels[0] = 0.05, r.levels[1] = 0.45, r.levels[2] = 0.95;
  r.color = 1.2;
  r.blur = 2.0;
  for (auto _ : s) {
    // The job is built inside the loop, so its construction counts in the time per frame; the
    // request is filled once, outside.
    PrepJob job(r);
    ImgBuffer* out = PreprocessFrame(job, s.range(0) > 1 ? 1 : 0, in, 1, 0);
    out->Release();
  }
  Items(s);
}
BENCHMARK(BM_Pipeline)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

#if ZV_HAVE_OPENCV
// Copies Frame's rows into a matrix kept for later calls. The channel counts, three for float and
// four for 16-bit, must match what the row getters write.
cv::Mat& CvFrame(bool isFloat) {
  static cv::Mat m[2];
  cv::Mat& f = m[isFloat ? 1 : 0];
  if (!f.empty()) return f;
  f.create(kH, kW, isFloat ? CV_32FC3 : CV_16UC4);
  for (int y = 0; y < kH; ++y) {
    if (isFloat) Frame(true)->GetRowFloat(0, y, kW, f.ptr<float>(y));
    else Frame(false)->GetRow16(0, y, kW, f.ptr<uint16_t>(y));
  }
  return f;
}

void BM_CvSepFilter(benchmark::State& s) {
  const bool isFloat = s.range(0) != 0;
  cv::setNumThreads(static_cast<int>(s.range(1)));
  const BlurTaps t = MakeBlurTaps(isFloat ? 4 : 2, 2.0, kW);
  cv::Mat k(static_cast<int>(t.f.size()), 1, CV_32F);
  for (size_t i = 0; i < t.f.size(); ++i) k.at<float>(static_cast<int>(i)) = t.f[i];
  cv::Mat dst;
  for (auto _ : s) cv::sepFilter2D(CvFrame(isFloat), dst, -1, k, k, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
  Items(s);
}
BENCHMARK(BM_CvSepFilter)->Args({0, 1})->Args({0, 16})->Args({1, 1})->Args({1, 16})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CvGaussian(benchmark::State& s) {
  const bool isFloat = s.range(0) != 0;
  cv::setNumThreads(static_cast<int>(s.range(1)));
  cv::Mat dst;
  // Size 2 becomes a sigma of 2 / sqrt(2), about 1.41, so 13 taps reach 6 pixels or about 4.2
  // sigmas to each side. The 0 makes the vertical sigma equal the horizontal one.
  for (auto _ : s) cv::GaussianBlur(CvFrame(isFloat), dst, cv::Size(13, 13), 2.0 / std::sqrt(2.0), 0, cv::BORDER_REPLICATE);
  Items(s);
}
BENCHMARK(BM_CvGaussian)->Args({0, 1})->Args({0, 16})->Args({1, 1})->Args({1, 16})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CvLut(benchmark::State& s) {
  // cv::LUT serves 8-bit tables only: the 16-bit frame's high bytes stand in.
  cv::setNumThreads(static_cast<int>(s.range(0)));
  cv::Mat src8;
  // 65535 / 257 is exactly 255, so the full range fits 8 bits. This runs before the loop and is
  // not timed.
  CvFrame(false).convertTo(src8, CV_8U, 1.0 / 257);
  cv::Mat lut(1, 256, CV_8U), dst;
  for (int i = 0; i < 256; ++i) lut.at<uint8_t>(i) = static_cast<uint8_t>(255 - i);
  for (auto _ : s) cv::LUT(src8, lut, dst);
  Items(s);
}
BENCHMARK(BM_CvLut)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CvFlip(benchmark::State& s) {
  cv::setNumThreads(1);
  cv::Mat dst;
  for (auto _ : s) cv::flip(CvFrame(s.range(0) != 0), dst, 1);
  Items(s);
}
BENCHMARK(BM_CvFlip)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
