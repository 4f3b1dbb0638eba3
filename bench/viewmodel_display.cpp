// The peer of the camera view's painting: cv::resize (nearest) of a 1080p
// frame into a 1280 x 720 pane plus cv::cvtColor to 32-bit pixels, on the
// frames listed in ZV_DISPLAY_FRAMES (blank-separated PNG files; 24 frames
// of 1920 x 1080 made when unset). Items are frames, so items_per_second is
// frames per second. bench/views_display.sh runs it beside the view under Wine.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#if ZV_HAVE_OPENCV
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

std::vector<cv::Mat>& Frames() {
  static std::vector<cv::Mat> frames = [] {
    std::vector<cv::Mat> out;
    if (const char* list = std::getenv("ZV_DISPLAY_FRAMES")) {
      std::istringstream in(list);
      for (std::string path; in >> path;) {
        cv::Mat m = cv::imread(path, cv::IMREAD_COLOR);
        if (!m.empty()) out.push_back(m);
      }
    }
    if (out.empty())
      for (int k = 0; k < 24; ++k) {
        cv::Mat m(1080, 1920, CV_8UC3);
        cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(255));
        out.push_back(m);
      }
    return out;
  }();
  return frames;
}

void BM_CvResizeNearestAndConvert(benchmark::State& state) {
  std::vector<cv::Mat>& frames = Frames();
  cv::Mat small, shown;
  size_t k = 0;
  for (auto _ : state) {
    cv::resize(frames[k], small, cv::Size(1280, 720), 0, 0, cv::INTER_NEAREST);
    cv::cvtColor(small, shown, cv::COLOR_BGR2BGRA);
    benchmark::DoNotOptimize(shown.data);
    k = (k + 1) % frames.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CvResizeNearestAndConvert)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
#endif

BENCHMARK_MAIN();
