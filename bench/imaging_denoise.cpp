// One denoise iteration over a 1080p and a 4K RGB float working set, on one thread
// and on the pool, in GB/s of the bytes it touches (reference and source read,
// destination written) beside a plain copy of the same buffers; the whole denoiser
// on an 8-bit frame beside OpenCV's bilateral filter and non-local-means denoiser.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "foundation/parallel.h"
#include "imaging/denoise.h"
#include "imaging/floatkern.h"
#include "imaging/image.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#endif

namespace {

struct Size {
  int w, h;
};
const Size kSizes[] = {{1920, 1080}, {3840, 2160}};

struct Work {
  int64_t stride;
  int rowLen, h;
  std::unique_ptr<float, FloatsDeleter> ref, a, b;
  explicit Work(Size s)
      : stride((3 * static_cast<int64_t>(s.w) + 34) & ~int64_t{15}), rowLen(3 * s.w), h(s.h),
        ref(AllocFloats(stride * s.h)), a(AllocFloats(stride * s.h)), b(AllocFloats(stride * s.h)) {
    std::mt19937 rng(1);
    for (int64_t i = 0; i < stride * s.h; ++i) ref.get()[i] = a.get()[i] = (rng() & 1023) / 1023.0f;
  }
  int64_t Bytes() const { return 3 * stride * h * static_cast<int64_t>(sizeof(float)); }
};

void BM_DenoiseIteration(benchmark::State& st) {
  ParallelTaskPool::Start(64);
  Work w(kSizes[st.range(0)]);
  const bool pool = st.range(1) != 0;
  for (auto _ : st) {
    DenoiseTask task(w.ref.get(), w.a.get(), w.b.get(), w.stride, w.rowLen, w.h, 1.0, 0.8,
                     pool ? ParallelWorkerCount() : 0);
    if (pool) RunParallel(task, 0, w.h, (w.h + 4 * ParallelWorkerCount() - 1) / (4 * ParallelWorkerCount()));
    else task.Run(0, w.h, 0);
    benchmark::DoNotOptimize(task.Largest());
  }
  st.SetBytesProcessed(st.iterations() * w.Bytes());
}
BENCHMARK(BM_DenoiseIteration)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"4k", "pool"})->UseRealTime();

// The bound: the same bytes moved by a plain copy (source to destination, then the
// reference read into the destination).
class CopyTask final : public ParallelTask {
 public:
  explicit CopyTask(Work& w) : w_(w) {}
  void Run(int first, int count, int) override {
    const size_t n = static_cast<size_t>(w_.stride) * count * sizeof(float);
    std::memcpy(w_.b.get() + first * w_.stride, w_.a.get() + first * w_.stride, n);
    AvxAxpyF(w_.b.get() + first * w_.stride, 0.0f, w_.ref.get() + first * w_.stride, w_.stride * count);
  }

 private:
  Work& w_;
};

void BM_CopyWorkingSet(benchmark::State& st) {
  ParallelTaskPool::Start(64);
  Work w(kSizes[st.range(0)]);
  const bool pool = st.range(1) != 0;
  CopyTask task(w);
  for (auto _ : st) {
    if (pool) RunParallel(task, 0, w.h, (w.h + 4 * ParallelWorkerCount() - 1) / (4 * ParallelWorkerCount()));
    else task.Run(0, w.h, 0);
    benchmark::ClobberMemory();
  }
  // Counted as the iteration counts its bytes: two reads and one write of a buffer.
  st.SetBytesProcessed(st.iterations() * w.Bytes());
}
BENCHMARK(BM_CopyWorkingSet)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"4k", "pool"})->UseRealTime();

ImgBuffer* Frame8(Size s) {
  ImgBuffer* b = NewGeneric24(s.w, s.h);
  std::mt19937 rng(2);
  std::vector<uint8_t> row(3 * s.w);
  for (int y = 0; y < s.h; ++y) {
    for (auto& v : row) v = static_cast<uint8_t>(128 + (rng() % 32));
    b->PutRow8(0, y, s.w, row.data());
  }
  return b;
}

void BM_DenoiseImage8(benchmark::State& st) {
  ParallelTaskPool::Start(64);
  ImgBuffer* img = Frame8(kSizes[0]);
  for (auto _ : st) {
    ImgBuffer* out = DenoiseImage(img, 1.0, 0, 1);
    st.counters["iterations"] = DenoiseLastIterations();
    out->Release();
  }
  img->Release();
}
BENCHMARK(BM_DenoiseImage8)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef ZV_HAVE_OPENCV
cv::Mat Mat8(Size s) {
  ImgBuffer* b = Frame8(s);
  cv::Mat m(s.h, s.w, CV_8UC3);
  for (int y = 0; y < s.h; ++y) b->GetRow8(0, y, s.w, m.ptr<uint8_t>(y));
  b->Release();
  return m;
}

void BM_CvBilateral(benchmark::State& st) {
  const cv::Mat m = Mat8(kSizes[0]);
  cv::Mat out;
  for (auto _ : st) cv::bilateralFilter(m, out, 5, 20, 5);
}
BENCHMARK(BM_CvBilateral)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CvFastNlMeans(benchmark::State& st) {
  const cv::Mat m = Mat8(kSizes[0]);
  cv::Mat out;
  for (auto _ : st) cv::fastNlMeansDenoisingColored(m, out, 3, 3, 7, 21);
}
BENCHMARK(BM_CvFastNlMeans)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
#endif

}  // namespace

BENCHMARK_MAIN();
