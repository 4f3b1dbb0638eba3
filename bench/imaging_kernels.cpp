// Float row kernels in GB/s beside a plain copy, and the curve histograms of 1080p
// and 4K frames (8-bit and float) beside OpenCV's calcHist of the same planes, on one
// thread and on the pool.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "foundation/parallel.h"
#include "imaging/floatkern.h"
#include "imaging/image.h"
#include "imaging/kurvehist.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Times float array kernels at a small and a large length, and histogram counting over random
// frames. The histogram benchmarks take their frame size as an index into one shared table, so the
// OpenCV runs line up with the others argument by argument. Inputs come from fixed seeds and are
// built before the timed loops, so repeated runs count the same values.
struct Size {
  int w, h;
};
const Size kSizes[] = {{1920, 1080}, {3840, 2160}};

// The length 4096 makes 16 KiB per array, small enough for near caches, while 1 << 24 makes 64 MiB
// per array and so measures mostly memory.
void BM_AxpyF(benchmark::State& st) {
  const int64_t n = st.range(0);
  std::unique_ptr<float, FloatsDeleter> p(AllocFloats(n)), q(AllocFloats(n));
  for (auto _ : st) {
    AvxAxpyF(p.get(), 0.5f, q.get(), n);
    benchmark::ClobberMemory();
  }
  // Twelve bytes per element: p and q are read and p is written, four bytes each. For n = 4096
  // that is 49152 bytes a pass.
  st.SetBytesProcessed(st.iterations() * n * 12);
}
BENCHMARK(BM_AxpyF)->Arg(4096)->Arg(1 << 24);

void BM_CopyF(benchmark::State& st) {
  const int64_t n = st.range(0);
  std::unique_ptr<float, FloatsDeleter> p(AllocFloats(n)), q(AllocFloats(n));
  for (auto _ : st) {
    std::memcpy(p.get(), q.get(), n * sizeof(float));
    benchmark::ClobberMemory();
  }
  // Eight bytes per element, one float read and one written, so this rate counts memory traffic
  // the same way as the one above.
  st.SetBytesProcessed(st.iterations() * n * 8);
}
BENCHMARK(BM_CopyF)->Arg(4096)->Arg(1 << 24);

// Rows are supplied as floats for both kinds, and PutRowFloat stores them in the image's own
// format. The caller must Release the result.
ImgBuffer* Frame(Size s, bool deep) {
  ImgBuffer* b = deep ? NewGenericFloat(s.w, s.h, 1.0f) : NewGeneric24(s.w, s.h);
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> d(0.0f, 1.0f);
  std::vector<float> row(3 * s.w);
  for (int y = 0; y < s.h; ++y) {
    for (auto& v : row) v = d(rng);
    b->PutRowFloat(0, y, s.w, row.data());
  }
  return b;
}

// Args: size, float image, pool.
void BM_KurveHistograms(benchmark::State& st) {
  // The pool is started for the single-thread cases too, but those call the task's Run directly on
  // this thread.
  ParallelTaskPool::Start(64);
  const Size s = kSizes[st.range(0)];
  ImgBuffer* img = Frame(s, st.range(1) != 0);
  KurveHist h[5];
  for (auto _ : st) {
    // Counts would pile up from pass to pass without this reset, so it is part of the timed work.
    // 8-bit images get one bin per level, float images 1024.
    for (int c = 0; c < 4; ++c) h[c].Reset(0, 1, st.range(1) ? 1024 : 256);
    if (st.range(2)) {
      if (st.range(1)) RunKurvesFloatHistogram(h, img);
      else RunKurves8bHistogram(h, img);
    } else if (st.range(1)) {
      // One call covers rows 0 to s.h, the whole frame, instead of letting the pool split it.
      KurvesFloatTask t(img, h, h[0].binCount);
      t.Run(0, s.h, 0);
    } else {
      Kurves8bTask t(img, h, h[0].binCount);
      t.Run(0, s.h, 0);
    }
  }
  st.SetItemsProcessed(st.iterations() * s.w * s.h);
  img->Release();
}
// Wall time is used because the CPU time of the main thread would leave out work done by pool
// threads.
BENCHMARK(BM_KurveHistograms)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->ArgNames({"4k", "float", "pool"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#ifdef ZV_HAVE_OPENCV
// The three colour planes and a luma plane, as the curve histograms count them.
void BM_CvCalcHist(benchmark::State& st) {
  const Size s = kSizes[st.range(0)];
  const bool deep = st.range(1) != 0;
  const int saved = cv::getNumThreads();
  // OpenCV's thread count is global to the process, so the old value is put back at the end for
  // later benchmarks.
  cv::setNumThreads(st.range(2) ? saved : 1);
  cv::Mat img(s.h, s.w, deep ? CV_32FC3 : CV_8UC3), luma(s.h, s.w, deep ? CV_32F : CV_8U);
  cv::RNG rng(6);
  rng.fill(img, cv::RNG::UNIFORM, 0, deep ? 1 : 256);
  rng.fill(luma, cv::RNG::UNIFORM, 0, deep ? 1 : 256);
  const int bins[] = {deep ? 1024 : 256};
  // calcHist leaves out the upper bound, so 256 is needed for level 255 to be counted, in bins one
  // level wide.
  const float range[] = {0, deep ? 1.0f : 256.0f};
  const float* ranges[] = {range};
  cv::Mat hist;
  for (auto _ : st) {
    for (int c = 0; c < 3; ++c) {
      const int ch[] = {c};
      // By default calcHist clears hist on each call, which matches the Reset in the benchmark
      // above.
      cv::calcHist(&img, 1, ch, cv::Mat(), hist, 1, bins, ranges);
    }
    const int ch0[] = {0};
    cv::calcHist(&luma, 1, ch0, cv::Mat(), hist, 1, bins, ranges);
  }
  st.SetItemsProcessed(st.iterations() * s.w * s.h);
  cv::setNumThreads(saved);
}
BENCHMARK(BM_CvCalcHist)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->ArgNames({"4k", "float", "all"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
