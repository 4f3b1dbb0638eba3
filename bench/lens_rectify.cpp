// Grid rectification maps at 4K on one worker and on every processor, beside
// OpenCV's undistort map (initUndistortRectifyMap) and point undistortion
// (undistortPoints over every source pixel), per pixel.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>
#include <vector>

#include <opencv2/calib3d.hpp>

#include "lens/gridrect.h"
#include "lens/gridkit.h"
#include "lens/testkit.h"

namespace {

// Prepare brings a GridRectifier from a generated grid shot to a planned output, after which a
// benchmark lends it a worker pool and fills a map in one direction. The OpenCV runs take their
// thread count from the same argument and share one camera and one set of coefficients. All of
// them count kW x kH items per iteration, which makes items per second comparable between them.
constexpr int32_t kW = 4096, kH = 2160;

int AllWorkers() { return std::max(1u, std::thread::hardware_concurrency()); }

// A frame-filling grid through a barrel lens, framed to a fixed 4K output.
void Prepare(GridRectifier& r) {
  GridShot s;
  s.w = kW, s.h = kH, s.aspect = static_cast<double>(kW) / kH;
  s.lens = ClassicLens(-0.1, 0.01, 0.0);
  s.minX = -24, s.maxX = 24, s.minY = -13, s.maxY = 13;
  // The shot is described in full before Setup and Fill use it; the lines are then built from the
  // filled grid, and the options are read before the output is planned.
  s.Setup(r);
  s.Fill(r);
  r.BuildGridLines();
  std::string msg;
  r.ParseOptions("$4096 2160;x", msg);
  r.PlanOutput(msg);
}

void BM_UndistortMap(benchmark::State& state) {
  GridRectifier r;
  Prepare(r);
  ParallelTaskPool pool(static_cast<int>(state.range(0)));
  // The rectifier gets only the pool's address, so the pool has to stay in scope for as long as
  // maps are filled.
  r.pool = &pool;
  RectifyMap m;
  for (auto _ : state) r.FillUndistortMap(m);
  state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}
// A single iteration starts from an empty RectifyMap, so the time includes any allocation the fill
// makes.
BENCHMARK(BM_UndistortMap)->Arg(1)->Arg(AllWorkers())->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_RedistortMap(benchmark::State& state) {
  GridRectifier r;
  Prepare(r);
  ParallelTaskPool pool(static_cast<int>(state.range(0)));
  r.pool = &pool;
  RectifyMap m;
  for (auto _ : state) r.FillRedistortMap(m);
  state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}
BENCHMARK(BM_RedistortMap)->Arg(1)->Arg(AllWorkers())->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Focal length 0.9 x 2160 = 1944 pixels, with the principal point at (2048, 1080).
cv::Mat Camera() { return (cv::Mat_<double>(3, 3) << kH * 0.9, 0, kW / 2.0, 0, kH * 0.9, kH / 2.0, 0, 0, 1); }
cv::Mat Coeffs() { return (cv::Mat_<double>(1, 5) << -0.1, 0.01, 0, 0, 0); }

void BM_CvInitUndistortRectifyMap(benchmark::State& state) {
  cv::setNumThreads(static_cast<int>(state.range(0)));
  cv::Mat m1, m2;
  for (auto _ : state)
    cv::initUndistortRectifyMap(Camera(), Coeffs(), cv::Mat(), Camera(), cv::Size(kW, kH), CV_32FC1, m1, m2);
  state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}
BENCHMARK(BM_CvInitUndistortRectifyMap)->Arg(1)->Arg(AllWorkers())->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CvUndistortPoints(benchmark::State& state) {
  cv::setNumThreads(static_cast<int>(state.range(0)));
  // One point per pixel: 8,847,360 points, about 71 MB in each of the two vectors.
  std::vector<cv::Point2f> src(static_cast<size_t>(kW) * kH), dst;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) src[static_cast<size_t>(y) * kW + x] = cv::Point2f(x + 0.5f, y + 0.5f);
  // Passing the camera again as the last argument returns the points to pixels; without it they
  // would be normalised coordinates.
  for (auto _ : state) cv::undistortPoints(src, dst, Camera(), Coeffs(), cv::noArray(), Camera());
  state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}
BENCHMARK(BM_CvUndistortPoints)->Arg(1)->Arg(AllWorkers())->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
