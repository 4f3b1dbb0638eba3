// Time per point of the lens kernels of every model (distort, undistort,
// undistort near the edge of the trusted region where Newton works hardest,
// and distort with Jacobians), and of one engine set-up. One thread.
// bench/lens_kernels.sh times OpenCV's projectPoints, undistortPoints and
// fisheye projection on the same points when OpenCV's Python module is present.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "lens/lenseng.h"
#include "lens/testkit.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#endif

namespace {

constexpr double kAspect = 16.0 / 9.0;
constexpr double kF = 1.7;

// The strong barrel lens of each model (index = model).
const SolverLensParms& Lens(int32_t model) {
  static const std::vector<SolverLensParms> lenses = [] {
    std::vector<SolverLensParms> v(13);
    std::vector<bool> found(13, false);
    for (const TestLens& t : LensCatalog()) {
      const size_t m = static_cast<size_t>(t.parms.model);
      if (t.name.find("barrel") != std::string::npos && !found[m]) {
        v[m] = t.parms;
        found[m] = true;
      }
    }
    return v;
  }();
  return lenses[static_cast<size_t>(model)];
}

// A 21 x 21 grid with its corners, in normalised image units.
std::vector<Point> Points(double reach) {
  std::vector<Point> p;
  for (int i = 0; i <= 20; ++i)
    for (int j = 0; j <= 20; ++j) p.emplace_back(reach * (-1.0 + i / 10.0), reach * (-1.0 + j / 10.0));
  return p;
}

void Distort(benchmark::State& st) {
  const SolverLensEng e(Lens(static_cast<int32_t>(st.range(0))), kAspect);
  const std::vector<Point> pts = Points(1.0);
  for (auto _ : st)
    for (const Point& p : pts) {
      int32_t ok;
      benchmark::DoNotOptimize(e.Distort(p, kF, &ok));
    }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(pts.size()));
}

void Undistort(benchmark::State& st) {
  const SolverLensEng e(Lens(static_cast<int32_t>(st.range(0))), kAspect);
  std::vector<Point> pts;
  for (const Point& p : Points(1.0)) pts.push_back(e.Distort(p, kF));
  for (auto _ : st)
    for (const Point& p : pts) {
      int32_t ok;
      benchmark::DoNotOptimize(e.Undistort(p, kF, &ok));
    }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(pts.size()));
}

// The batch calls on the same points, flags wanted.
void Many(benchmark::State& st, bool dist) {
  const SolverLensEng e(Lens(static_cast<int32_t>(st.range(0))), kAspect);
  std::vector<Point> pts = Points(1.0);
  if (!dist)
    for (Point& p : pts) p = e.Distort(p, kF);
  std::vector<Point> out(pts.size());
  std::vector<int32_t> ok(pts.size());
  for (auto _ : st) {
    if (dist)
      e.DistortMany(pts, out, ok, kF);
    else
      e.UndistortMany(pts, out, ok, kF);
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(ok.data());
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(pts.size()));
}
void DistortMany(benchmark::State& st) { Many(st, true); }
void UndistortMany(benchmark::State& st) { Many(st, false); }

// Points beyond the image corners, where iterations run longest or give up.
void UndistortWorst(benchmark::State& st) {
  const SolverLensEng e(Lens(static_cast<int32_t>(st.range(0))), kAspect);
  const std::vector<Point> pts = Points(1.6);
  for (auto _ : st)
    for (const Point& p : pts) {
      int32_t ok;
      benchmark::DoNotOptimize(e.Undistort(p, kF, &ok));
      benchmark::DoNotOptimize(e.Distort(p, kF, &ok));
    }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(pts.size()) * 2);
}

void Derivatives(benchmark::State& st) {
  const SolverLensEng e(Lens(static_cast<int32_t>(st.range(0))), kAspect);
  const std::vector<Point> pts = Points(1.0);
  Matrix dPt(2, 2), dParm(2, LENS_PARM_MAX);
  for (auto _ : st)
    for (const Point& p : pts) {
      Point out;
      benchmark::DoNotOptimize(e.distortDeriv(e, p, out, kF, dPt, dParm));
    }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(pts.size()));
}

void Setup(benchmark::State& st) {
  SolverLensEng e;
  const SolverLensParms& p = Lens(static_cast<int32_t>(st.range(0)));
  for (auto _ : st) {
    e.Setup(p, kAspect);
    benchmark::DoNotOptimize(e.distort);
  }
}

#ifdef ZV_HAVE_OPENCV
// OpenCV on the same 21 x 21 grid, per point: projectPoints with five radial
// and tangential terms, undistortPoints iterated to 1e-12 (30 steps at most)
// and the fisheye projection, one call for all points.
struct CvGrid {
  cv::Mat K = (cv::Mat_<double>(3, 3) << 1101.4, 0, 960, 0, 1101.4, 540, 0, 0, 1);
  cv::Mat D = (cv::Mat_<double>(1, 5) << -0.2, 0.03, -0.012, 0.01, 0);
  cv::Mat D4 = (cv::Mat_<double>(1, 4) << -0.05, 0.01, 0.002, 0.0005);
  std::vector<cv::Point3d> obj;
  std::vector<cv::Point2d> img;
  CvGrid() {
    for (const Point& p : Points(1.0)) obj.emplace_back(p.x * 960 / 1101.4, p.y * 540 / 1101.4, 1.0);
    cv::projectPoints(obj, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), K, D, img);
  }
};

void CvProject(benchmark::State& st) {
  CvGrid g;
  std::vector<cv::Point2d> out;
  for (auto _ : st) {
    cv::projectPoints(g.obj, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), g.K, g.D, out);
    benchmark::DoNotOptimize(out.data());
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(g.obj.size()));
}

void CvUndistort(benchmark::State& st) {
  CvGrid g;
  std::vector<cv::Point2d> out;
  const cv::TermCriteria crit(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 1e-12);
  for (auto _ : st) {
    cv::undistortPoints(g.img, out, g.K, g.D, cv::noArray(), g.K, crit);
    benchmark::DoNotOptimize(out.data());
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(g.img.size()));
}

void CvFisheyeProject(benchmark::State& st) {
  CvGrid g;
  std::vector<cv::Point2d> out;
  for (auto _ : st) {
    cv::fisheye::projectPoints(g.obj, out, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), g.K, g.D4);
    benchmark::DoNotOptimize(out.data());
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(g.obj.size()));
}

BENCHMARK(CvProject);
BENCHMARK(CvUndistort);
BENCHMARK(CvFisheyeProject);
#endif

void Models(benchmark::internal::Benchmark* b) {
  for (int m = 1; m <= 12; ++m) b->Arg(m);
}
void AdvancedModels(benchmark::internal::Benchmark* b) {
  for (int m = 2; m <= 12; ++m) b->Arg(m);
}

BENCHMARK(Distort)->Apply(Models);
BENCHMARK(Undistort)->Apply(Models);
BENCHMARK(DistortMany)->Apply(Models);
BENCHMARK(UndistortMany)->Apply(Models);
BENCHMARK(UndistortWorst)->Apply(Models);
BENCHMARK(Derivatives)->Apply(AdvancedModels);
BENCHMARK(Setup)->Apply(Models);

}  // namespace

BENCHMARK_MAIN();
