// A 4K undistort map (one distorted position per output pixel centre) from
// each kind of calibration map, on one thread and on every processor. With
// OpenCV: cv::initUndistortRectifyMap (cv::fisheye's for model 10) for the kinds
// it has, with ours over OpenCV's time as a ratio at equal threads, and the map
// plus cv::remap of a 16-bit RGBA frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "lens/calimap.h"

#if ZV_HAVE_OPENCV
#include <chrono>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Each run turns a kind number into a PrepLens, builds a CaliMap from it, prepares that map for
// the frame's aspect, and then lets threads fill separate bands of rows in one shared buffer of
// two floats per pixel. The first benchmark argument picks the kind and the second picks one
// thread or all of them. The comparison times OpenCV's map inside the benchmark loop and ours once
// after it, so both figures come from the same process and thread count.
constexpr int32_t kW = 4096, kH = 2160;
constexpr double kAspect = static_cast<double>(kW) / kH;

// Sets only what differs from a default PrepLens. Any number outside 0 to 5 falls through to model
// 10, which the benchmarks reach as kind 6.
PrepLens Kind(int32_t k) {
  PrepLens L;
  switch (k) {
    case 0: L.k2 = -0.04; break;                                   // quadratic, closed form
    case 1: L.k2 = -0.04; L.k3 = 0.005; L.k4 = 0.002; break;       // quartic, table
    case 2: L.k2 = -0.04; L.k3 = 0.005; L.h = 1.1; L.e = 0.9; break;  // full
    case 3: L.k2 = 0.03; L.k4 = 0.002; L.h = 1.1; L.e = -0.5; break;  // negative eccentricity
    case 4: L.model = 2; L.adv[0] = -0.05; L.adv[3] = 0.01; L.advCount = 8; break;
    case 5: L.model = 6; L.adv[0] = -0.05; L.adv[3] = 0.01; L.advCount = 8; break;
    default: L.model = 10; L.adv[4] = 1.0; L.adv[5] = 1.0; L.advCount = 8; break;
  }
  return L;
}

// Fills rows y0 up to but not including y1. `out` is the start of the whole frame, not of the
// band, because the offset below uses the absolute row.
void MapRows(const CaliMap& m, int32_t y0, int32_t y1, float* out) {
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      Point d;
      int32_t ok;
      // Pixel centres map to -1..1 on both axes: x = 0 gives 1/4096 - 1 = -0.99976 and x = 4095
      // gives +0.99976, so the edges themselves are never sampled.
      m.Distort(d, Point(2.0 * (x + 0.5) / kW - 1.0, 2.0 * (y + 0.5) / kH - 1.0), kAspect, &ok);
      float* p = out + (static_cast<size_t>(y) * kW + x) * 2;
      p[0] = static_cast<float>(d.x);
      p[1] = static_cast<float>(d.y);
    }
}

void Map4K(benchmark::State& st) {
  // The last argument is the half diagonal measured in half heights: with an aspect of 1.896 it is
  // sqrt(1 + 3.596) = 2.144.
  CaliMap* m = MakePrepLensCali(Kind(static_cast<int32_t>(st.range(0))), 1.0, std::sqrt(1.0 + kAspect * kAspect));
  m->AddRef();
  m->PrepareEngine(kAspect);
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
  const int32_t threads = st.range(1) ? static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency())) : 1;
  std::vector<float> out(static_cast<size_t>(kW) * kH * 2);
  for (auto _ : st) {
    std::vector<std::thread> pool;
    // A band ends with the same expression that starts the next, so integer division leaves no gap
    // or overlap: 7 threads get rows 0-308, 308-617 and so on up to 2160. `t` is captured by value
    // because the loop goes on changing it.
    for (int32_t t = 0; t < threads; ++t)
      pool.emplace_back([&, t] { MapRows(*m, kH * t / threads, kH * (t + 1) / threads, out.data()); });
    for (std::thread& t : pool) t.join();
    benchmark::DoNotOptimize(out.data());
  }
  st.SetItemsProcessed(st.iterations() * kW * kH);
  m->Release();
}

// Wall time is needed here: the main thread mostly waits in join, so its processor time would hide
// the work.
BENCHMARK(Map4K)->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

#if ZV_HAVE_OPENCV
int32_t Threads(bool all) { return all ? static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency())) : 1; }

// Seconds of one of our maps of a kind.
double OursOnce(int32_t kind, int32_t threads) {
  CaliMap* m = MakePrepLensCali(Kind(kind), 1.0, std::sqrt(1.0 + kAspect * kAspect));
  m->AddRef();
  m->PrepareEngine(kAspect);
  std::vector<float> out(static_cast<size_t>(kW) * kH * 2);
  // The clock starts after the map is prepared and the buffer allocated, so only the fill and its
  // threads count, as in Map4K's loop.
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (int32_t t = 0; t < threads; ++t)
    pool.emplace_back([&, t] { MapRows(*m, kH * t / threads, kH * (t + 1) / threads, out.data()); });
  for (std::thread& t : pool) t.join();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  m->Release();
  return s;
}

// OpenCV's map of kinds 0 (quadratic), 4 (model 2) and 6 (model 10), converted.
void CvMap(int32_t kind, cv::Mat& mx, cv::Mat& my) {
  // With the half diagonal (2315.3 pixels) as focal length, OpenCV's normalised radius is 1 at the
  // corner, where the radius in half heights is 2.144. A coefficient on the squared radius in half
  // heights is therefore multiplied by s2 = 4.596: -0.04 becomes -0.184.
  const double f = std::hypot(kW, kH) / 2, s2 = (2 * f / kH) * (2 * f / kH);
  const cv::Matx33d K(f, 0, kW / 2.0, 0, f, kH / 2.0, 0, 0, 1);
  const cv::Size size(kW, kH);
  if (kind == 6) {
    cv::fisheye::initUndistortRectifyMap(K, cv::Vec4d(0, 0, 0, 0), cv::Matx33d::eye(), K, size, CV_32FC1, mx, my);
    return;
  }
  const cv::Vec4d D = kind == 0 ? cv::Vec4d(-0.04 * s2, 0, 0, 0) : cv::Vec4d(-0.05, 0.01, 0, 0);
  cv::initUndistortRectifyMap(K, D, cv::noArray(), K, size, CV_32FC1, mx, my);
}

void CvMap4K(benchmark::State& st) {
  const int32_t kind = static_cast<int32_t>(st.range(0)), threads = Threads(st.range(1) != 0);
  // This setting is global to OpenCV, so each benchmark sets it again for its own run.
  cv::setNumThreads(threads);
  cv::Mat mx, my;
  double seconds = 0;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    CvMap(kind, mx, my);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(mx.data);
  }
  // Below 1 means ours took less time; 0.5 is half of OpenCV's mean per map.
  st.counters["ours_over_cv"] = OursOnce(kind, threads) / (seconds / static_cast<double>(st.iterations()));
  st.SetItemsProcessed(st.iterations() * kW * kH);
}

void CvMapRemap4K(benchmark::State& st) {
  const int32_t kind = static_cast<int32_t>(st.range(0));
  cv::setNumThreads(Threads(st.range(1) != 0));
  cv::Mat src(kH, kW, CV_16UC4), dst, mx, my;
  // The upper bound is exclusive, so this covers the full 16-bit range.
  cv::randu(src, 0, 65536);
  for (auto _ : st) {
    CvMap(kind, mx, my);
    cv::remap(src, dst, mx, my, cv::INTER_LINEAR);
    benchmark::DoNotOptimize(dst.data);
  }
  st.SetItemsProcessed(st.iterations() * kW * kH);
}

// CvMap gives every kind but 0 and 6 the coefficients of kind 4, so a new kind here needs its own
// case there first.
BENCHMARK(CvMap4K)->ArgsProduct({{0, 4, 6}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CvMapRemap4K)->ArgsProduct({{0, 4, 6}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
