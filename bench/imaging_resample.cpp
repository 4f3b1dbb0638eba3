// Up-sampling tracking images: a 64 x 64 window by 4 and by 8 with each filter,
// and a whole 1080p 16-bit RGBA frame by 4; one thread. The items counter is
// output pixels, so rates compare per output pixel across filters and factors.
// Also the weighted-sum kernels alone (16 and 40 taps). With OpenCV: cv::resize
// INTER_CUBIC and INTER_LANCZOS4 on the same sizes, counted the same way.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "foundation/cpufeat.h"
#include "imaging/kernels16.h"
#include "imaging/resample.h"
#include "imaging/upsample.h"

#if ZV_HAVE_OPENCV
#include <memory>

#include "support/cvpeer.h"
#endif

namespace {

// A frame held in memory; regions are copied out as the fetcher does.
class MemFrame : public Rgba16FrameSource {
 public:
  // Four 16-bit values per pixel; the cast keeps the low 16 bits of each random number. The fixed
  // seed gives every filter the same frame.
  MemFrame(int w, int h) : w_(w), h_(h), px_(static_cast<size_t>(w) * h * 4) {
    std::mt19937 rng(1);
    for (auto& v : px_) v = static_cast<uint16_t>(rng());
  }
  void ImageSize(int32_t& w, int32_t& h) override { w = w_, h = h_; }
  // The end coordinates are exclusive and nothing is clamped, so the region has to lie inside the
  // frame. The frame number is ignored, and each call hands out a newly allocated image.
  Rgba16Image* GetRegion(int32_t, int32_t x0, int32_t y0, int32_t x1, int32_t y1) override {
    Rgba16Image* r = AllocRgba16Image(nullptr, x1 - x0, y1 - y0);
    // Copies row by row, eight bytes a pixel. In a 256-wide frame, x0 = 98 and y = 98 start at
    // element (98 * 256 + 98) * 4 = 100744.
    for (int y = y0; y < y1; ++y)
      std::memcpy(r->Pixel(0, y - y0), &px_[(static_cast<size_t>(y) * w_ + x0) * 4], 8 * static_cast<size_t>(x1 - x0));
    return r;
  }

 private:
  int w_, h_;
  std::vector<uint16_t> px_;
};

using Up = Rgba16Image* (*)(Rgba16FrameSource&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                            Rgba16Image*);

// Window coordinates are in up-sampled pixels. At factor 4 the window starts at 400, which is
// source pixel 100, and its 64 pixels span 16 source pixels. That keeps the filters well away from
// the borders of the 256 x 256 frame.
void Window(benchmark::State& st, Up fn, int hrz) {
  MemFrame fr(256, 256);
  Rgba16Image* img = nullptr;
  const int x0 = 100 * hrz, n = 64;
  for (auto _ : st) {
    // The first call gets a null image and later calls get the previous result back, so only the
    // image returned last is freed after the loop.
    img = fn(fr, 0, x0, x0, x0 + n, x0 + n, hrz, 256, 256, img);
    benchmark::DoNotOptimize(img->pixels);
  }
  st.SetItemsProcessed(st.iterations() * n * n);
  FreeRgba16Image(img);
}

void Frame1080(benchmark::State& st, Up fn) {
  MemFrame fr(1920, 1080);
  Rgba16Image* img = nullptr;
  // Output runs from the first source pixel to the last with no samples past it, hence factor *
  // (size - 1) + 1: 7677 x 4317, about 33 million pixels a pass.
  const int hrz = 4, W = hrz * 1919 + 1, H = hrz * 1079 + 1;
  for (auto _ : st) {
    img = fn(fr, 0, 0, 0, W, H, hrz, 1920, 1080, img);
    benchmark::DoNotOptimize(img->pixels);
  }
  st.SetItemsProcessed(st.iterations() * int64_t{W} * H);
  FreeRgba16Image(img);
}

void Sum(benchmark::State& st, bool avx, int n) {
  // Running the AVX2 kernel on a CPU without it would stop the program with an illegal
  // instruction, so the case is skipped with a message.
  if (avx && !(CpuFeatures & CPU_AVX2)) {
    st.SkipWithError("no AVX2");
    return;
  }
  // Room for 40 pixels of four channels, as many as the longest kernel reads.
  std::vector<uint16_t> px(4 * 40, 30000);
  // The tap count picks the weight table, and both tables are entered at the same offset of 28000
  // weights.
  const int16_t* w = ResampleTaps16(n == 16 ? RK_LANCZOS2 : RK_LANCZOS3) + 40 * 700;
  for (auto _ : st) {
    benchmark::DoNotOptimize(avx ? Resample16Avx(px.data(), w, n) : Resample16Sse(px.data(), w, n));
  }
  // An item here is one weighted sum, not a frame's worth of pixels.
  st.SetItemsProcessed(st.iterations());
}

#if ZV_HAVE_OPENCV
// interp 0 cubic, 1 Lanczos-4; output pixels counted as above.
void OpenCvResize(benchmark::State& st, int w, int h, int factor, int interp) {
  std::unique_ptr<cvpeer::Job> job(cvpeer::MakeResize(w, h, factor, interp));
  for (auto _ : st) job->Run();
  // Here w and h are the source size, so the factor enters twice: a 64 x 64 source by 4 counts
  // 65536 pixels, against 4096 for one pass of Window. Rates per pixel still compare; times per
  // pass do not.
  st.SetItemsProcessed(st.iterations() * int64_t{w} * factor * h * factor);
}
#endif

}  // namespace

// The last argument must agree with the function: the bilinear filter has a separate function for
// each factor, while the others use one function for both.
BENCHMARK_CAPTURE(Window, Bilinear4, UpsampleBilinear4, 4);
BENCHMARK_CAPTURE(Window, Bilinear8, UpsampleBilinear8, 8);
BENCHMARK_CAPTURE(Window, Lanczos2x4, UpsampleLanczos2, 4);
BENCHMARK_CAPTURE(Window, Lanczos2x8, UpsampleLanczos2, 8);
BENCHMARK_CAPTURE(Window, Lanczos3x4, UpsampleLanczos3, 4);
BENCHMARK_CAPTURE(Window, Lanczos3x8, UpsampleLanczos3, 8);
BENCHMARK_CAPTURE(Window, Mitchell2x4, UpsampleMitchell2, 4);
BENCHMARK_CAPTURE(Window, Mitchell2x8, UpsampleMitchell2, 8);
// The pass count is fixed at two because a single pass is already long enough to time.
BENCHMARK_CAPTURE(Frame1080, Bilinear4, UpsampleBilinear4)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(Frame1080, Lanczos2x4, UpsampleLanczos2)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(Frame1080, Lanczos3x4, UpsampleLanczos3)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(Frame1080, Mitchell2x4, UpsampleMitchell2)->Unit(benchmark::kMillisecond)->Iterations(2);
#if ZV_HAVE_OPENCV
BENCHMARK_CAPTURE(OpenCvResize, CubicWindow4, 64, 64, 4, 0);
BENCHMARK_CAPTURE(OpenCvResize, CubicWindow8, 64, 64, 8, 0);
BENCHMARK_CAPTURE(OpenCvResize, Lanczos4Window4, 64, 64, 4, 1);
BENCHMARK_CAPTURE(OpenCvResize, Lanczos4Window8, 64, 64, 8, 1);
BENCHMARK_CAPTURE(OpenCvResize, CubicFrame4, 1920, 1080, 4, 0)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(OpenCvResize, Lanczos4Frame4, 1920, 1080, 4, 1)->Unit(benchmark::kMillisecond)->Iterations(2);
#endif
BENCHMARK_CAPTURE(Sum, Sse16, false, 16);
BENCHMARK_CAPTURE(Sum, Avx16, true, 16);
BENCHMARK_CAPTURE(Sum, Sse40, false, 40);
BENCHMARK_CAPTURE(Sum, Avx40, true, 40);

BENCHMARK_MAIN();
