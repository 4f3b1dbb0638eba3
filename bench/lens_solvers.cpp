// The grid lens solver on OpenCV's sample chessboard views: error evaluations
// per second, and a whole lens update beside OpenCV's calibration of the same
// corners (the "ratio" counter is our time over OpenCV's); and the pixels of a
// 4K linearisation map on one worker and on all of them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/parallel.h"
#include "lens/groovy.h"
#include "lens/solvermaps.h"

#if ZV_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// Chessboard corners are found once per process and shared by the benchmarks that need them, which
// end with an error when no view could be read. ViewScene presents those corners to Groovy as 54
// trackers with one frame per view, and Setup gives the solver its starting lens. OpenCV's
// calibration gets the same corners with a matching flat board. The linearisation map benchmark
// stands apart: it needs neither images nor OpenCV and fills a float RGB buffer and a byte mask.
struct Views {
  cv::Size size{640, 480};
  std::vector<std::vector<cv::Point2f>> corners;
};

const Views& LeftViews() {
  static Views v = [] {
    Views out;
    for (int i = 1; i <= 14; ++i) {
      char name[96];
      std::snprintf(name, sizeof name, "/usr/share/doc/opencv-doc/examples/data/left%02d.jpg", i);
      // Views are packed, so a frame number is not an image number: if the third image is missing,
      // the fourth becomes frame 2.
      if (!std::filesystem::exists(name)) continue;
      cv::Mat img = cv::imread(name, cv::IMREAD_GRAYSCALE);
      std::vector<cv::Point2f> c;
      // The call succeeds only when all 9 x 6 = 54 inner corners are found, so every stored view
      // has exactly the 54 entries that TrackerCount promises and TrackedAt indexes.
      if (img.empty() || !cv::findChessboardCorners(img, cv::Size(9, 6), c)) continue;
      // Refines within 11 x 11 pixel windows, stopping after 30 steps or once a corner moves less
      // than 0.001 pixel.
      cv::cornerSubPix(img, c, cv::Size(5, 5), cv::Size(-1, -1),
                       cv::TermCriteria(cv::TermCriteria::EPS + cv::TermCriteria::COUNT, 30, 0.001));
      // One size serves all views, so the images are expected to have equal dimensions.
      out.size = img.size();
      out.corners.push_back(c);
    }
    return out;
  }();
  return v;
}

class ViewScene : public GroovyScene {
 public:
  // Only a reference is kept, so the views must outlive the scene; those of LeftViews last for the
  // whole process.
  explicit ViewScene(const Views& v) : v_(v) {}
  int32_t TrackerCount() override { return 54; }
  GroovyTrackerInfo Tracker(int32_t i) override {
    GroovyTrackerInfo t;
    t.tracker = i;
    // Column first, then row, in the order of the detected corners: tracker 13 becomes "Grid4x1".
    t.name = "Grid" + std::to_string(i % 9) + "x" + std::to_string(i / 9);
    return t;
  }
  bool TrackedAt(int32_t i, int32_t f, double& x, double& y) override {
    if (f < 0 || f >= static_cast<int32_t>(v_.corners.size())) return false;
    const cv::Point2f p = v_.corners[f][i];
    // Pixel centres to -1..1: at a width of 640, 319.5 maps to 320 / 320 - 1 = 0 and 0 maps to
    // -0.9984.
    x = (p.x + 0.5) / (v_.size.width / 2.0) - 1;
    y = (p.y + 0.5) / (v_.size.height / 2.0) - 1;
    return true;
  }
  void SaveSolved(int32_t, const double*) override {}
  void SetTrackerError(int32_t, double) override {}

 private:
  const Views& v_;
};

void Setup(Groovy& g, const Views& v, int32_t bits) {
  g.aspect = static_cast<double>(v.size.width) / v.size.height;
  g.invAspect = 1 / g.aspect;
  g.imageWidth = v.size.width;
  // Horizontal field of view for a focal length of 536 pixels: at a width of 640, 2 atan(320 /
  // 536) = 1.076 radians, or 61.7 degrees.
  g.lensfov = 2 * std::atan(v.size.width / 2.0 / 536.0);
  g.doLens = 0;
  g.CollectTrackers();
  g.SetLensType(1, bits);
}

double OpenCvSeconds(const Views& v) {
  std::vector<std::vector<cv::Point3f>> obj(v.corners.size());
  for (auto& o : obj)
    for (int r = 0; r < 6; ++r)
      for (int c = 0; c < 9; ++c) o.push_back({static_cast<float>(c), static_cast<float>(r), 0.f});
  cv::Mat K, D;
  std::vector<cv::Mat> rv, tv;
  const auto t0 = std::chrono::steady_clock::now();
  cv::calibrateCamera(obj, v.corners, v.size, K, D, rv, tv);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_RmsErr(benchmark::State& state) {
  const Views& v = LeftViews();
  if (v.corners.empty()) return state.SkipWithError("sample images not installed");
  ViewScene sc(v);
  Groovy g(static_cast<int32_t>(v.corners.size()), &sc);
  Setup(g, v, 0x10 | 0x20 | 0x80);
  g.quadratic = -0.1;
  g.model->GetParams();
  for (auto _ : state) benchmark::DoNotOptimize(g.ErrorRms());
  state.counters["evals/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RmsErr);

void BM_UpdateLens(benchmark::State& state) {
  const Views& v = LeftViews();
  if (v.corners.empty()) return state.SkipWithError("sample images not installed");
  ViewScene sc(v);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    // A new solver per iteration, so each update starts from the same lens. Its construction and
    // Setup fall within the benchmark's own time but outside `ours`, which is what the ratio uses.
    Groovy g(static_cast<int32_t>(v.corners.size()), &sc);
    Setup(g, v, 0x10 | 0x20 | 0x80);
    const auto t0 = std::chrono::steady_clock::now();
    g.UpdateLens();
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(g.quadratic);
    state.PauseTiming();
    // Run in every iteration, right after ours, so that slow changes in machine speed affect both
    // sums alike.
    theirs += OpenCvSeconds(v);
    state.ResumeTiming();
  }
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_UpdateLens)->Unit(benchmark::kMillisecond);

}  // namespace
#endif

namespace {

// The pixels of a 4K map (either direction) of a barrel-distorted lens.
void BM_SaveLinMap(benchmark::State& state) {
  const int32_t w = 4096, h = 2160;
  const int workers = state.range(0) > 0 ? static_cast<int>(state.range(0))
                                         : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  ParallelTaskPool pool(workers);
  QyLensSolver s;
  s.aspect = s.outaspect = static_cast<double>(w) / h;
  s.invAspect = 1 / s.aspect;
  s.lensfov = 1.2;
  s.quadratic = -0.08;
  s.quartic = 0.01;
  s.SetLensType(1, QY_RADIAL | QY_OPT_QUADRATIC | QY_OPT_QUARTIC);
  std::vector<float> rgb(static_cast<size_t>(w) * h * 3);
  std::vector<uint8_t> mask(static_cast<size_t>(w) * h);
  SolverMapPixels px;
  px.width = w;
  px.height = h;
  px.rgb = rgb.data();
  // This stride counts floats (12288) while the mask's counts bytes (4096). The pixel struct holds
  // bare pointers, so neither vector may be resized while it is in use.
  px.rowFloats = 3 * w;
  px.mask = mask.data();
  px.maskRowBytes = w;
  const int32_t direction = static_cast<int32_t>(state.range(1));
  for (auto _ : state) {
    FillLinMap(s, px, direction, w, h, &pool);
    benchmark::DoNotOptimize(rgb.data());
  }
  state.counters["workers"] = workers;
  // Each iteration is 8.85 million pixels; converting to double first keeps the product out of
  // integer arithmetic.
  state.counters["Mpix/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * w * h / 1e6, benchmark::Counter::kIsRate);
}
// Workers 0: all the machine's processors.
BENCHMARK(BM_SaveLinMap)->ArgsProduct({{1, 0}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
