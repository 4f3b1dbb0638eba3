// The pin fit of 4 to 50 pins beside OpenCV's pose solver (SQPnP) on the same
// points: a mesh 8 units before the camera, its pins the exact projections of
// random mesh points, the fit started 10 degrees and 20 % off. Alternating
// runs on one clock: the times of each and the min and median of the ratio
// (ours over OpenCV's).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "numeric/xform.h"
#include "mesh/pinfit.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#endif

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180;

struct PinCase {
  Transform truth, start;
  std::vector<Vector> points;
  std::vector<Point> uvs;
  double fov = 50 * kDeg, aspect = 1.5;
};

PinCase MakeCase(int n, uint64_t seed) {
  PinCase c;
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  c.truth.RotFromAnglesXYZ(Vector(0.3, -0.4, 0.2));
  c.truth.SetRow(3, Vector(0.4, -0.3, -8));
  Transform turn;
  turn.RotFromAnglesXYZ(Vector(6 * kDeg, 8 * kDeg, 0));
  Transform rot = c.truth;
  rot.SetRow(3, Vector());
  c.start = rot * turn;
  c.start.SetRow(3, c.truth.Origin() * 1.2);
  const double f = 1 / std::tan(c.fov / 2);
  for (int i = 0; i < n; ++i) {
    const Vector p(2 * u(rng), 2 * u(rng), 2 * u(rng));
    const Vector q = p * c.truth;
    c.points.push_back(p);
    c.uvs.emplace_back(f * q.x / -q.z, -f * c.aspect * q.y / -q.z);
  }
  return c;
}

double FitOurs(const PinCase& c) {
  zv::Pinata p;
  p.Run(c.start, c.points, c.uvs, c.fov, c.aspect, zv::kPinRoll | zv::kPinTilt);
  return p.result.Origin().z;
}

#ifdef ZV_HAVE_OPENCV
double FitOpenCv(const PinCase& c) {
  // Pixels of a 1000-wide image: u half-widths right, v half-heights down.
  const double W = 1000, H = W / c.aspect, f = (W / 2) / std::tan(c.fov / 2);
  std::vector<cv::Point3d> obj;
  std::vector<cv::Point2d> img;
  for (size_t i = 0; i < c.points.size(); ++i) {
    obj.emplace_back(c.points[i].x, c.points[i].y, c.points[i].z);
    img.emplace_back(W / 2 + c.uvs[i].x * W / 2, H / 2 + c.uvs[i].y * H / 2);
  }
  const cv::Matx33d K(f, 0, W / 2, 0, f, H / 2, 0, 0, 1);
  cv::Vec3d r, t;
  cv::solvePnP(obj, img, K, cv::noArray(), r, t, false, cv::SOLVEPNP_SQPNP);
  return t[2];
}
#endif

void BM_PinFitBesideSolvePnP(benchmark::State& st) {
  const int n = int(st.range(0)), runs = 7;
  const PinCase c = MakeCase(n, 42 + n);
  std::vector<double> ours, peer, ratios;
  for (auto _ : st) {
    for (int r = 0; r < runs; ++r) {
      const auto t0 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(FitOurs(c));
      const auto t1 = std::chrono::steady_clock::now();
#ifdef ZV_HAVE_OPENCV
      benchmark::DoNotOptimize(FitOpenCv(c));
#endif
      const auto t2 = std::chrono::steady_clock::now();
      ours.push_back(std::chrono::duration<double>(t1 - t0).count());
      peer.push_back(std::chrono::duration<double>(t2 - t1).count());
      if (peer.back() > 0) ratios.push_back(ours.back() / peer.back());
    }
  }
  std::sort(ratios.begin(), ratios.end());
  st.counters["s_pinata_min"] = *std::min_element(ours.begin(), ours.end());
  st.counters["s_solvepnp_min"] = *std::min_element(peer.begin(), peer.end());
  if (!ratios.empty()) {
    st.counters["ratio_min"] = ratios.front();
    st.counters["ratio_median"] = ratios[ratios.size() / 2];
  }
}
BENCHMARK(BM_PinFitBesideSolvePnP)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Arg(50)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
