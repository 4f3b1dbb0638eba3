// Planar image work beside OpenCV: the luminance cut of a 1080p 8-bit frame beside
// cvtColor (+ conversion to float), the separable Gaussian beside sepFilter2D with the
// same taps (one thread and all), and 64-point bilinear batches beside remap.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "foundation/parallel.h"
#include "imaging/image.h"
#include "planar/zfilter.h"
#include "planar/zsampler.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kW = 1920, kH = 1080;

// The seed is fixed, so BM_CutLuma and BM_CvCutLuma work on the same bytes.
std::vector<uint8_t> Bgr8() {
  std::vector<uint8_t> px(static_cast<size_t>(kW) * kH * 3);
  std::mt19937 rng(1);
  for (auto& v : px) v = static_cast<uint8_t>(rng());
  return px;
}

// The caller owns the buffer and must Release it, as BM_CutLuma does after its loop.
ImgBuffer* Frame8(const std::vector<uint8_t>& px) {
  ImgBuffer* b = NewGeneric24(kW, kH);
  for (int y = 0; y < kH; ++y) b->PutRow8(0, y, kW, &px[static_cast<size_t>(y) * kW * 3]);
  return b;
}

// Values run from 0 to 255.99 in steps of 0.01. The fixed seed gives our benchmarks and OpenCV's
// the same plane for the same size.
std::unique_ptr<ZPImage> Plane(int w, int h) {
  std::unique_ptr<ZPImage> z(NewZPImage(w, h, 1));
  std::mt19937 rng(2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) z->Line(y)[x] = static_cast<float>(rng() % 25600) / 100.0f;
  return z;
}

// Built on the first call and kept for the whole process. BM_Filter asks for it before its loop,
// so starting the threads is not timed.
ParallelTaskPool* AllPool() {
  static ParallelTaskPool pool(static_cast<int>(std::thread::hardware_concurrency()));
  return &pool;
}

void BM_CutLuma(benchmark::State& st) {
  ImgBuffer* img = Frame8(Bgr8());
  for (auto _ : st) {
    PlnRect r{0, 0, kW, kH};
    // The unique_ptr frees the plane at the end of the iteration, so that is timed too.
    std::unique_ptr<ZPImage> z(ZSampleImage(img, ZMODE_LUMA, &r));
    benchmark::DoNotOptimize(z->data);
  }
  img->Release();
}
BENCHMARK(BM_CutLuma)->Unit(benchmark::kMillisecond);

void BM_Filter(benchmark::State& st) {
  std::unique_ptr<ZPImage> z = Plane(kW, kH);
  int a = 0;
  // Sets a to the number of taps on either side of the centre; k[0] is the centre and k[j] serves
  // both +j and -j.
  std::vector<float> k = ZGaussKernel(1.3, &a);
  ParallelTaskPool* pool = st.range(0) ? AllPool() : nullptr;
  for (auto _ : st) {
    std::unique_ptr<ZPImage> out(ZI2IFilter(z.get(), k.data(), a, k.data(), a, pool));
    benchmark::DoNotOptimize(out->data);
  }
}
BENCHMARK(BM_Filter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

constexpr int kBatches = 1024;

void BM_Bilinear64(benchmark::State& st) {
  std::unique_ptr<ZPImage> z = Plane(512, 512);
  std::unique_ptr<ZSampSource> s(MakeSampSource(z.get()));
  s->SelectKernel(SAMPK_BILINEAR);
  std::vector<ZSampPoints> pts(kBatches);
  std::mt19937 rng(4);
  // Below 510 the 2 x 2 neighbourhood stays inside the 512 x 512 plane: x = 509.9 reads columns
  // 509 and 510.
  std::uniform_real_distribution<float> u(0.0f, 510.0f);
  for (auto& p : pts) {
    p.n = 64;
    for (int i = 0; i < 64; ++i) {
      p.x[i] = u(rng);
      p.y[i] = u(rng);
    }
  }
  std::unique_ptr<ZPImage> out(NewZPImage(64, kBatches, 2));
  for (auto _ : st) {
    // Batch b writes its 64 results to row b, hence the offset of b * lstride.
    for (int b = 0; b < kBatches; ++b) s->kernel(s.get(), &pts[b], out.get(), static_cast<int64_t>(b) * out->lstride);
    benchmark::DoNotOptimize(out->data);
  }
  st.SetItemsProcessed(st.iterations() * kBatches * 64);
}
BENCHMARK(BM_Bilinear64)->Unit(benchmark::kMicrosecond);

#ifdef ZV_HAVE_OPENCV
void BM_CvCutLuma(benchmark::State& st) {
  std::vector<uint8_t> px = Bgr8();
  // The Mat only wraps px without copying, so px must outlive it.
  cv::Mat bgr(kH, kW, CV_8UC3, px.data()), gray, f;
  // This setting holds for the whole process, so each OpenCV benchmark here sets its own thread
  // count.
  cv::setNumThreads(1);
  for (auto _ : st) {
    cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
    gray.convertTo(f, CV_32F);
    benchmark::DoNotOptimize(f.data);
  }
}
BENCHMARK(BM_CvCutLuma)->Unit(benchmark::kMillisecond);

void BM_CvFilter(benchmark::State& st) {
  std::unique_ptr<ZPImage> z = Plane(kW, kH);
  // OpenCV wants the row step in bytes, while lstride counts floats.
  cv::Mat m(kH, kW, CV_32F, z->data, sizeof(float) * z->lstride), out;
  int a = 0;
  std::vector<float> k = ZGaussKernel(1.3, &a);
  cv::Mat kx(1, 2 * a + 1, CV_32F);
  // Mirrors the half kernel into a full one: a = 2 gives k[2], k[1], k[0], k[1], k[2].
  for (int j = -a; j <= a; ++j) kx.at<float>(0, j + a) = k[std::abs(j)];
  cv::setNumThreads(st.range(0) ? static_cast<int>(std::thread::hardware_concurrency()) : 1);
  for (auto _ : st) {
    cv::sepFilter2D(m, out, CV_32F, kx, kx.t());
    benchmark::DoNotOptimize(out.data);
  }
  cv::setNumThreads(1);
}
BENCHMARK(BM_CvFilter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CvRemap64(benchmark::State& st) {
  std::unique_ptr<ZPImage> z = Plane(512, 512);
  cv::Mat m(512, 512, CV_32F, z->data, sizeof(float) * z->lstride), out;
  // Same seed and same order of draws (x, then y) as BM_Bilinear64, so both sample the same
  // points.
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> u(0.0f, 510.0f);
  std::vector<cv::Mat> mx(kBatches), my(kBatches);
  for (int b = 0; b < kBatches; ++b) {
    mx[b].create(1, 64, CV_32F);
    my[b].create(1, 64, CV_32F);
    for (int i = 0; i < 64; ++i) {
      mx[b].at<float>(0, i) = u(rng);
      my[b].at<float>(0, i) = u(rng);
    }
  }
  cv::setNumThreads(1);
  for (auto _ : st) {
    // One remap call per 64 points, matching the one kernel call per batch in BM_Bilinear64; the
    // call overhead is part of the comparison.
    for (int b = 0; b < kBatches; ++b) cv::remap(m, out, mx[b], my[b], cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(out.data);
  }
  st.SetItemsProcessed(st.iterations() * kBatches * 64);
}
BENCHMARK(BM_CvRemap64)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
