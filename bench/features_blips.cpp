// Blip detection: GaussBlur16 at 1080p and 4K beside OpenCV's sepFilter2D and
// GaussianBlur on CV_16U with the same kernel, and a plain copy of the frame as
// the memory-bandwidth bound; FindBlips frames per second on frames held in
// memory with 1 and 16 workers beside cv::goodFeaturesToTrack on the same frames.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "features/blipframes.h"
#include "features/blipmax.h"
#include "foundation/parallel.h"
#include "support/blipforms.h"
#include "support/trkscene.h"
#ifdef ZV_HAVE_OPENCV
#include "support/cvfeatures.h"
#endif

namespace {

struct Size {
  int w, h;
};
// The benchmarks' argument is an index into this table: 0 for 1080p, 1 for 4K.
const Size kSizes[] = {{1920, 1080}, {3840, 2160}};

// Builds a repeatable test picture: a level of 24000 with one Gaussian spot per 300 pixels (6912
// at 1080p), bright or dark by up to 9000, plus noise of deviation 150. The draws follow one
// another from a single generator, so reordering them changes the picture for a given seed.
std::vector<uint16_t> Picture(int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> pos(0, 1), amp(-9000, 9000);
  std::vector<double> img(static_cast<size_t>(w) * h, 24000);
  for (int k = 0; k < w * h / 300; ++k) {
    const double cx = pos(rng) * w, cy = pos(rng) * h, a = amp(rng), s = 1.2 + 2 * pos(rng);
    // A spot is evaluated in the 17 x 17 window around its centre, cut at the frame's edges, which
    // keeps the cost per spot constant. Its deviation is 1.2 to 3.2 pixels, so at 8 pixels the
    // widest has fallen to about 4 percent.
    for (int y = std::max(0, int(cy) - 8); y < std::min(h, int(cy) + 9); ++y)
      for (int x = std::max(0, int(cx) - 8); x < std::min(w, int(cx) + 9); ++x)
        img[size_t(y) * w + x] += a * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * s * s));
  }
  std::vector<uint16_t> out(img.size());
  std::normal_distribution<double> n(0, 150);
  // Overlapping spots add up and may leave the 16-bit range; the clamp comes before the cast
  // because converting an out-of-range double is undefined.
  for (size_t i = 0; i < img.size(); ++i) out[i] = uint16_t(std::clamp(img[i] + n(rng), 0.0, 65535.0));
  return out;
}

// Copies packed pixels into an allocated image row by row, as its stride may exceed the width. The
// caller frees the result with FreeGray16Image.
Gray16Image* Gray(const std::vector<uint16_t>& px, int w, int h) {
  Gray16Image* g = AllocGray16Image(w, h);
  for (int y = 0; y < h; ++y) std::memcpy(g->pixels + size_t(y) * g->stride, px.data() + size_t(y) * w, size_t(w) * 2);
  return g;
}

void BM_GaussBlur16(benchmark::State& st) {
  const Size s = kSizes[st.range(0)];
  Gray16Image* src = Gray(Picture(s.w, s.h, 1), s.w, s.h);
  // Declared outside the loop, so the iterations share one cache.
  GaussBlurCache cache;
  for (auto _ : st) benchmark::DoNotOptimize(GaussBlur16(*src, 7, 7, 1, &cache));
  // Megapixels per second: a 1080p frame is 2.07 MPix, so 2 ms per blur reads as about 1037.
  st.counters["MPix/s"] = benchmark::Counter(double(s.w) * s.h * st.iterations() / 1e6, benchmark::Counter::kIsRate);
  FreeGray16Image(src);
}
BENCHMARK(BM_GaussBlur16)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Copy(benchmark::State& st) {
  const Size s = kSizes[st.range(0)];
  // Both buffers are filled here, so their pages are already touched when the timed copy starts.
  std::vector<uint16_t> a(size_t(s.w) * s.h, 1), b(a.size());
  for (auto _ : st) {
    std::memcpy(b.data(), a.data(), a.size() * 2);
    benchmark::DoNotOptimize(b.data());
  }
  st.counters["MPix/s"] = benchmark::Counter(double(s.w) * s.h * st.iterations() / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Copy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

#ifdef ZV_HAVE_OPENCV
void BM_CvSepFilter16(benchmark::State& st) {
  const Size s = kSizes[st.range(0)];
  const std::vector<uint16_t> px = Picture(s.w, s.h, 1);
  int n = 7;
  // Takes the kernel from our own generator, so both filters use the same weights.
  const BlipKernel16 k = MakeGaussKernel16(n, true);
  std::vector<float> f(k.w.begin(), k.w.begin() + k.taps);
  // The integer weights count in units of 1/65536, so 32768 becomes 0.5. The same list then serves
  // as row and column kernel.
  for (float& v : f) v /= 65536.f;
  std::vector<uint16_t> out;
  for (auto _ : st) cvfeat::SepFilter16(px.data(), s.w, s.h, s.w, f, f, out);
  st.counters["MPix/s"] = benchmark::Counter(double(s.w) * s.h * st.iterations() / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CvSepFilter16)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The deviation passed below comes to 2.667 / 1.4142 = 1.886 pixels. The picture uses seed 1, as
// in the other blur benchmarks.
void BM_CvGaussianBlur16(benchmark::State& st) {
  const Size s = kSizes[st.range(0)];
  const std::vector<uint16_t> px = Picture(s.w, s.h, 1);
  std::vector<uint16_t> out;
  // Sigma of exp(-(d / 2.67)^2): 2.67 / sqrt(2).
  for (auto _ : st) cvfeat::GaussianBlur16(px.data(), s.w, s.h, s.w, 2.667 / std::sqrt(2.0), out);
  st.counters["MPix/s"] = benchmark::Counter(double(s.w) * s.h * st.iterations() / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CvGaussianBlur16)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

class MemFrames final : public BlipFrameSource {
 public:
  int w = 0, h = 0;
  std::vector<std::vector<uint16_t>> frames;
  bool FrameSize(SceneDoc&, int32_t, int32_t& W, int32_t& H) override {
    W = w, H = h;
    return true;
  }
  bool Gray16(SceneDoc&, int32_t, int32_t f, Gray16Image& img) override {
    // Frame numbers wrap around the stored pictures: with four, frame 5 reads picture 1. The list
    // must not be empty, or the modulo would divide by zero.
    const auto& p = frames[size_t(f) % frames.size()];
    for (int y = 0; y < h; ++y) std::memcpy(img.pixels + size_t(y) * img.stride, p.data() + size_t(y) * w, size_t(w) * 2);
    return true;
  }
  bool Rgb8(SceneDoc&, int32_t, int32_t, Rgb8Frame&) override { return false; }
  bool Alpha(SceneDoc&, int32_t, int32_t, std::vector<uint8_t>&, int32_t&, int32_t&) override { return false; }
};

constexpr int kFrames = 16;

void BM_FindBlips(benchmark::State& st) {
  const int workers = int(st.range(0));
  InstallBlipForms();
  {
    TrkScene scene(kFrames);
    // The division needs a floating-point operand: 1920 / 1080 in integers would store 1.
    scene.Fill([&] { scene.doc.SetDouble(1920.0 / 1080, A_SHOT, scene.shot, SHOT_ASPECT); });
    MemFrames frames;
    frames.w = 1920, frames.h = 1080;
    // Seeds 10 to 13, the same four pictures that BM_CvGoodFeatures uses.
    for (int i = 0; i < 4; ++i) frames.frames.push_back(Picture(1920, 1080, 10 + i));
    ParallelTaskPool pool(workers);
    for (auto _ : st) {
      AutoTrackStatus status;
      RunBlipDetection(scene.doc, frames, scene.shot, 0, kFrames - 1, status, &pool);
    }
    // An iteration covers 16 frames here but one frame in BM_CvGoodFeatures; the fps counters
    // allow for that and can be compared directly, the times per iteration cannot.
    st.counters["fps"] = benchmark::Counter(double(kFrames) * st.iterations(), benchmark::Counter::kIsRate);
  }
  UninstallBlipForms();
}
// Wall time, since the pool's threads do work that the calling thread's CPU time leaves out.
BENCHMARK(BM_FindBlips)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef ZV_HAVE_OPENCV
void BM_CvGoodFeatures(benchmark::State& st) {
  std::vector<std::vector<uint16_t>> frames;
  for (int i = 0; i < 4; ++i) frames.push_back(Picture(1920, 1080, 10 + i));
  int i = 0;
  // The count detection keeps at its default density: 0.002 per pixel.
  const int count = int(1920 * 1080 * 0.002);
  // Cycles through the four pictures, one per iteration, asking for at most 4147 corners (2073600
  // * 0.002, cut to an integer).
  for (auto _ : st) benchmark::DoNotOptimize(cvfeat::GoodFeatures(frames[size_t(i++) % 4].data(), 1920, 1080, 1920, count, 4, true));
  st.counters["fps"] = benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CvGoodFeatures)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
