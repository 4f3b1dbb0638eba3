// Neural blip detection at 1080p: DetectBlipsNN frames per second on frames
// held in memory with 1 and 8 post-processing workers, beside one whole-frame
// cv::dnn forward of the same network and cv::filter2D of its kernel (the
// floor for a one-layer network). The network is the 9 x 9 test model that
// tests/features/data/nnmodels.py writes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include "features/arealdot.h"
#include "features/blipframes.h"
#include "features/nnblips.h"
#include "features/nnmodel.h"
#include "prefs/prefs.h"
#include "support/tempdir.h"
#include "support/blipforms.h"
#include "support/testpaths.h"
#include "support/trkscene.h"

namespace {

// One benchmark iteration of BM_DetectBlipsNN covers kFrames frames, but only four different
// pictures are made for them; MemFrames repeats those in turn.
constexpr int W = 1920, H = 1080, kFrames = 12;

// Builds a 16-bit picture from a flat level of 24000, W * H / 300 = 6912 bright or dark Gaussian
// blips and pixel noise of sigma 150. The generator is seeded from the argument alone, so a seed
// gives the same picture on each call within a run.
std::vector<uint16_t> Picture(uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> pos(0, 1), amp(-9000, 9000);
  std::vector<double> img(static_cast<size_t>(W) * H, 24000);
  for (int k = 0; k < W * H / 300; ++k) {
    const double cx = pos(rng) * W, cy = pos(rng) * H, a = amp(rng), s = 1.2 + 2 * pos(rng);
    // Sigma lies between 1.2 and 3.2, so cutting a blip off 8 pixels from its centre still keeps
    // 2.5 sigma of the widest one. The max and min clip blips that overlap the picture's edge.
    for (int y = std::max(0, int(cy) - 8); y < std::min(H, int(cy) + 9); ++y)
      for (int x = std::max(0, int(cx) - 8); x < std::min(W, int(cx) + 9); ++x)
        img[size_t(y) * W + x] += a * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * s * s));
  }
  std::vector<uint16_t> out(img.size());
  std::normal_distribution<double> n(0, 150);
  // Overlapping blips add up and may leave the 16-bit range. The clamp has to come before the
  // cast, because converting an out-of-range double to uint16_t is undefined.
  for (size_t i = 0; i < img.size(); ++i) out[i] = uint16_t(std::clamp(img[i] + n(rng), 0.0, 65535.0));
  return out;
}

// Serves the pictures straight from memory, so that no file reading or decoding enters the timing.
// The shot argument is ignored, and frames must hold at least one picture before a pixel request,
// since the frame number is taken modulo its size.
class MemFrames final : public BlipFrameSource {
 public:
  std::vector<std::vector<uint16_t>> frames;
  bool FrameSize(SceneDoc&, int32_t, int32_t& w, int32_t& h) override {
    w = W, h = H;
    return true;
  }
  bool Gray16(SceneDoc&, int32_t, int32_t f, Gray16Image& img) override {
    // With four pictures, frame 5 shows picture 1 and frame 11 shows picture 3.
    const auto& p = frames[size_t(f) % frames.size()];
    // Copied row by row because the target's stride may differ from W. The target must already
    // have room for H rows of W samples, as nothing is allocated here.
    for (int y = 0; y < H; ++y) std::memcpy(img.pixels + size_t(y) * img.stride, p.data() + size_t(y) * W, size_t(W) * 2);
    return true;
  }
  bool Rgb8(SceneDoc&, int32_t, int32_t f, Rgb8Frame& img) override {
    const auto& p = frames[size_t(f) % frames.size()];
    img.Resize(W, H);
    // Grey is written to all three channels from the high byte of the sample: the base level 24000
    // becomes 24000 >> 8 = 93.
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) img.Row(y)[3 * x] = img.Row(y)[3 * x + 1] = img.Row(y)[3 * x + 2] = uint8_t(p[size_t(y) * W + x] >> 8);
    return true;
  }
  bool Alpha(SceneDoc&, int32_t, int32_t, std::vector<uint8_t>&, int32_t&, int32_t&) override { return false; }
};

// The generated models, once per run.
struct Models {
  TempDir dir;
  bool ok = false;
  // Runs the generator script with the fixed interpreter path first and then with whatever python3
  // the PATH gives. A missing interpreter or a failing script yields a non-zero status, so the
  // loop moves on; if both fail, ok stays false and the benchmarks skip themselves.
  Models() {
    const std::string script = SourceDir() + "/tests/features/data/nnmodels.py";
    for (const char* py : {"/usr/bin/python3", "python3"}) {
      const std::string cmd = std::string(py) + " '" + script + "' '" + dir.Path() + "' >/dev/null 2>&1";
      if (std::system(cmd.c_str()) == 0) {
        ok = true;
        break;
      }
    }
  }
  std::string Model(const char* folder, const char* file) const {
    return dir.Path() + "/NNModels/" + folder + "/" + file;
  }
  // The static is built on the first call. Each benchmark makes that call in its check of ok,
  // ahead of its timed loop, so running the script is not measured.
  static Models& Get() {
    static Models m;
    return m;
  }
};

// Reads the 81 kernel weights in row order: number 40 lands at row 4, column 4, the centre of the
// 9 x 9 matrix.
cv::Mat Kernel() {
  cv::Mat k(9, 9, CV_32F);
  if (FILE* f = std::fopen(Models::Get().Model("dog", "kernel.txt").c_str(), "r")) {
    for (int i = 0; i < 81; ++i) {
      double v = 0;
      if (std::fscanf(f, "%lf", &v) == 1) k.at<float>(i / 9, i % 9) = float(v);
    }
    std::fclose(f);
  }
  return k;
}

// Scales the samples linearly from 0..65535 to -127..127, so the base level 24000 becomes about
// -33.98. Seed 10 is also the first picture that BM_DetectBlipsNN uses, so the benchmarks share
// that content.
cv::Mat FloatFrame() {
  const std::vector<uint16_t> px = Picture(10);
  cv::Mat m(H, W, CV_32F);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) m.at<float>(y, x) = float(254.0 * px[size_t(y) * W + x] / 65535.0 - 127.0);
  return m;
}

void BM_DetectBlipsNN(benchmark::State& st) {
  if (!Models::Get().ok) {
    st.SkipWithError("the test models could not be generated (python3-onnx)");
    return;
  }
  InstallBlipForms();
  {
    TrkScene scene(kFrames);
    FreeNNModels();
    ScanNNModels(Models::Get().dir.Path().c_str());
    SetPrefInt(PREF_nnThreads, int(st.range(0)));
    scene.Fill([&] {
      // The aspect is set to match the pictures. Argument 1 is used for both the tile width and
      // the tile height, argument 2 for the batch.
      scene.doc.SetDouble(double(W) / H, A_SHOT, scene.shot, SHOT_ASPECT);
      scene.doc.SetString("dog", A_SHOT, scene.shot, SHOT_NNMODEL);
      scene.doc.SetInt(int32_t(st.range(1)), A_SHOT, scene.shot, SHOT_NNTILEW);
      scene.doc.SetInt(int32_t(st.range(1)), A_SHOT, scene.shot, SHOT_NNTILEH);
      scene.doc.SetInt(int32_t(st.range(2)), A_SHOT, scene.shot, SHOT_NNTILEBATCH);
    });
    MemFrames frames;
    for (int i = 0; i < 4; ++i) frames.frames.push_back(Picture(10 + i));
    for (auto _ : st) {
      AutoTrackStatus status;
      // Detection runs inside Fill, so whatever Fill does around its callback is part of the
      // measured time.
      scene.Fill([&] { DetectBlipsNN(scene.doc, frames, scene.shot, 0, kFrames - 1, status); });
    }
    // One iteration handles 12 frames, so 600 ms per iteration reads as 20 fps. UseRealTime makes
    // this a wall-clock rate, which matters when several workers run.
    st.counters["fps"] = benchmark::Counter(double(kFrames) * st.iterations(), benchmark::Counter::kIsRate);
    FreeNNModels();
  }
  UninstallBlipForms();
}
// nnThreads, output tile, tiles per batch (135 and 40: a 1080p frame's tiles
// of 128 and 256, so that no batch runs stale tiles).
BENCHMARK(BM_DetectBlipsNN)
    ->Args({1, 128, 128})
    ->Args({8, 128, 128})
    ->Args({1, 128, 135})
    ->Args({8, 128, 135})
    ->Args({8, 256, 40})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_CvDnnWholeFrame(benchmark::State& st) {
  if (!Models::Get().ok) {
    st.SkipWithError("the test models could not be generated (python3-onnx)");
    return;
  }
  cv::dnn::Net net = cv::dnn::readNet(Models::Get().Model("dog", "model.onnx"));
  const cv::Mat frame = FloatFrame();
  const int shape[4] = {1, 1, H, W};
  // The blob is a header over the frame's own memory in batch, channel, row, column order. No
  // pixels are copied, so frame has to outlive it.
  cv::Mat blob(4, shape, CV_32F, const_cast<float*>(frame.ptr<float>()));
  for (auto _ : st) {
    net.setInput(blob, "input");
    cv::Mat out = net.forward("output");
    benchmark::DoNotOptimize(out.data);
  }
  st.counters["fps"] = benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CvDnnWholeFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CvFilter2D(benchmark::State& st) {
  if (!Models::Get().ok) {
    st.SkipWithError("the test models could not be generated (python3-onnx)");
    return;
  }
  const cv::Mat frame = FloatFrame(), k = Kernel();
  cv::Mat out;
  for (auto _ : st) {
    // The anchor (-1, -1) means the kernel's centre, and pixels beyond the border count as zero.
    // filter2D correlates without flipping the kernel, as a network's convolution layer does. The
    // output matrix sits outside the loop, so its memory is reused after the first pass.
    cv::filter2D(frame, out, CV_32F, k, cv::Point(-1, -1), 0, cv::BORDER_CONSTANT);
    benchmark::DoNotOptimize(out.data);
  }
  st.counters["fps"] = benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CvFilter2D)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
