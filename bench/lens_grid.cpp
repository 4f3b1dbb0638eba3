// Lens grids: the checkerboard corner response in MPix/s at 1080p and 4K
// beside two cv::filter2D passes with the same kernels; a 100-frame,
// 500-point Lens Grid Analysis on 1 and on all workers beside
// cv::calibrateCamera on the same points.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "features/checker.h"
#include "foundation/parallel.h"
#include "imaging/imgbuf.h"
#include "lens/lensgrid.h"
#include "lens/lgridkit.h"
#ifdef ZV_HAVE_OPENCV
#include "support/cvfeatures.h"
#endif

namespace {

// Compares two parts of lens grid work with OpenCV: the corner response on a drawn checkerboard,
// and the solve for a lens from tracked grid points. Both sides of each pair get their data from
// the same generator, built before the timed loop. A worker argument of 0 stands for all hardware
// threads. The solves report their rms error as well, so speed can be judged along with the
// quality of the fit.
struct Size {
  int w, h;
};
const Size kSizes[] = {{1920, 1080}, {3840, 2160}};

// Draws squares of 61 pixels turned by 0.2 radians, so edges do not line up with the pixel rows.
std::vector<float> Board(int w, int h) {
  std::vector<float> g(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double a = std::cos(0.2) * x + std::sin(0.2) * y, b = -std::sin(0.2) * x + std::cos(0.2) * y;
      // The turned coordinate b goes below zero, where floor matters: for b = -30 it gives cell
      // -1, while truncation would give 0 and make one double-width square across the axis.
      g[size_t(y) * w + x] = (int(std::floor(a / 61)) + int(std::floor(b / 61))) & 1 ? 0.85f : 0.15f;
    }
  return g;
}

// Copies the grey value into all three channels. The caller must Release the image.
ImgBuffer* Image(const std::vector<float>& g, int w, int h) {
  auto* img = new GenericFloat(w, h, 1.0f, nullptr);
  std::vector<float> row(3 * size_t(w));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = g[size_t(y) * w + x];
    img->PutRowFloat(0, y, w, row.data());
  }
  return img;
}

// hardware_concurrency may return 0 when the count is unknown, and a pool needs at least one
// worker.
int AllWorkers() { return std::max(1u, std::thread::hardware_concurrency()); }

void BM_CheckerResponse(benchmark::State& st) {
  const Size s = kSizes[st.range(0)];
  const int workers = int(st.range(1)) > 0 ? int(st.range(1)) : AllWorkers();
  const std::vector<float> g = Board(s.w, s.h);
  ImgBuffer* img = Image(g, s.w, s.h);
  ParallelTaskPool pool(workers);
  for (auto _ : st) {
    // The response is a new image each pass and is freed at the end of the pass, so allocation
    // counts in the time.
    std::unique_ptr<MonoFloat> r(CheckerResponse(img, 4.0, double(s.w) / s.h, &pool));
    benchmark::DoNotOptimize(r.get());
  }
  img->Release();
  // kIsRate divides the total by the elapsed time. A 1080p pass adds 2.0736 megapixels.
  st.counters["MPix/s"] = benchmark::Counter(double(s.w) * s.h * st.iterations() / 1e6, benchmark::Counter::kIsRate);
  st.counters["workers"] = workers;
}
BENCHMARK(BM_CheckerResponse)
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#ifdef ZV_HAVE_OPENCV
void BM_Filter2DPeer(benchmark::State& st) {
  const Size s = kSizes[st.range(0)];
  const std::vector<float> g = Board(s.w, s.h);
  std::vector<float> kc, ks, oc, os;
  int32_t hw, hh;
  // Takes the same size and aspect arguments as the CheckerResponse call. The half sizes become
  // odd widths, 2 * hw + 1, so each kernel has a centre pixel. Building them stays outside the
  // timing.
  CheckerKernels(s.w, s.h, 4.0, double(s.w) / s.h, kc, ks, hw, hh);
  for (auto _ : st) {
    cvfeat::Filter2DFloat(g.data(), s.w, s.h, kc, 2 * hw + 1, 2 * hh + 1, oc);
    cvfeat::Filter2DFloat(g.data(), s.w, s.h, ks, 2 * hw + 1, 2 * hh + 1, os);
    benchmark::DoNotOptimize(oc.data());
  }
  st.counters["MPix/s"] = benchmark::Counter(double(s.w) * s.h * st.iterations() / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Filter2DPeer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// 100 frames of a 25 x 20 grid (500 points).
GridChart BigChart() {
  GridChart g;
  g.halfCols = 12;
  g.halfRows = 10;  // 25 x 21 = 525 trackers, about 500 in view
  g.spacing = 0.085;
  g.lens.num2 = -0.05;
  g.lens.num3 = 0.005;
  g.lens.centreX = 0.05;
  // The field holds a logarithm, so a value of 0.4 is stored as about -0.916.
  g.lens.logPersp = std::log(0.4);
  g.poses = NearFrontalPoses(100, 4.0);
  g.noisePixels = 0.05;
  return g;
}

void BM_LensGridAnalysis(benchmark::State& st) {
  const int workers = int(st.range(0)) > 0 ? int(st.range(0)) : AllWorkers();
  const LensGridInput in = MakeGridInput(BigChart());
  ParallelTaskPool pool(workers);
  double rms = 0;
  for (auto _ : st) {
    // A new analysis is made for each pass, so no pass starts from an earlier solution. The pool
    // has to be set before Run.
    LensGridAnalysis a(in, {});
    a.pool = &pool;
    LensGridResult r;
    a.Run(r);
    rms = r.rmsPixels;
  }
  st.counters["workers"] = workers;
  st.counters["rms px"] = rms;
}
BENCHMARK(BM_LensGridAnalysis)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef ZV_HAVE_OPENCV
void BM_CalibrateCameraPeer(benchmark::State& st) {
  const GridChart g = BigChart();
  const LensGridInput in = MakeGridInput(g);
  // The column count turns a tracker index into a grid cell, which relies on trackers being
  // numbered row by row.
  const int n = in.TrackerCount(), cols = 2 * g.halfCols + 1;
  std::vector<std::vector<cvfeat::Pt>> grid, image;
  for (int f = 0; f < in.FrameCount(); ++f) {
    grid.emplace_back();
    image.emplace_back();
    for (int k = 0; k < n; ++k) {
      const size_t i = size_t(f) * n + k;
      // A point without a valid position is left out of both lists, so entry i of one still
      // belongs to entry i of the other.
      if (!in.valid[i]) continue;
      // Grid positions are in cells: with 25 columns, tracker 30 is column 5 of row 1.
      grid.back().push_back({float(k % cols), float(k / cols)});
      // Maps positions from -1..1 to pixels, so 0 lands at half the width and 1 at the full width.
      image.back().push_back({float((in.pos[i].x + 1) * g.width / 2), float((in.pos[i].y + 1) * g.height / 2)});
    }
  }
  double rms = 0;
  for (auto _ : st) rms = cvfeat::CalibrateFlatGrid(grid, image, g.width, g.height);
  st.counters["rms px"] = rms;
}
// One pass is enough, as each is a complete calibration over all the frames.
BENCHMARK(BM_CalibrateCameraPeer)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
