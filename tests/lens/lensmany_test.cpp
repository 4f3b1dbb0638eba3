// The batch lens calls against the single-point ones, and the certain-valid
// radius against the full path test, over every model's lenses with points
// across the image, past its corners, random and right at each fold.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "lens/lenseng.h"
#include "lens/testkit.h"

namespace {

constexpr double kAspect = 16.0 / 9.0;
constexpr double kF = 1.7;

// The catalogue's lenses and, for models 2 to 8, random strong ones whose
// folds fall inside the image.
std::vector<TestLens> Lenses() {
  std::vector<TestLens> v = LensCatalog();
  std::mt19937 rng(178);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int32_t m = 2; m <= 8; ++m)
    for (int32_t k = 0; k < 3; ++k) {
      SolverLensParms p = LensOf(m, {});
      const int32_t n = m == 4 ? 3 : (m == 2 || m == 6 ? 6 : 9);
      for (int32_t i = 0; i < n; ++i) p.adv[i] = (i == 0 ? -0.3 : 0.08) * (i == 0 ? 1.0 + 0.5 * u(rng) : u(rng));
      if (m == 3 || m == 7) p.adv[9] = -0.25 + 0.1 * u(rng);
      v.push_back({"random model " + std::to_string(m) + " " + std::to_string(k), p});
    }
  return v;
}

// Where validity changes along the ray through d, found by halving between a
// valid and an invalid scale; nothing when the ray stays valid to 2.
bool FoldOnRay(const SolverLensEng& e, bool dist, Point d, double& at) {
  auto ok = [&](double s) {
    int32_t v = 0;
    const Point p(d.x * s, d.y * s);
    if (dist)
      e.Distort(p, kF, &v);
    else
      e.Undistort(p, kF, &v);
    return v != 0;
  };
  double lo = 0.0, hi = 2.0;
  if (ok(hi)) return false;
  for (int32_t i = 0; i < 60; ++i) {
    const double mid = 0.5 * (lo + hi);
    (ok(mid) ? lo : hi) = mid;
  }
  at = lo;
  return true;
}

std::vector<Point> Probes(const SolverLensEng& e, bool dist) {
  std::vector<Point> pts;
  for (int32_t i = 0; i <= 24; ++i)
    for (int32_t j = 0; j <= 24; ++j) pts.emplace_back(-1.6 + 3.2 * i / 24.0, -1.6 + 3.2 * j / 24.0);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.3, 1.3);
  for (int32_t i = 0; i < 300; ++i) pts.emplace_back(u(rng), u(rng));
  for (int32_t k = 0; k < 32; ++k) {
    const double a = 2.0 * 3.14159265358979 * k / 32.0;
    const Point d(std::cos(a), std::sin(a));
    double s;
    if (!FoldOnRay(e, dist, d, s)) continue;
    for (double f : {1.0 - 1e-6, 1.0 - 1e-12, 1.0, 1.0 + 1e-12, 1.0 + 1e-6})
      pts.emplace_back(d.x * s * f, d.y * s * f);
  }
  pts.emplace_back(0.0, 0.0);
  return pts;
}

// Equal to a few ulps; two NaNs (a point with no image) agree.
bool Close(double a, double b) {
  return a == b || (std::isnan(a) && std::isnan(b)) || std::fabs(a - b) <= 4.0 * 2.2e-16 * std::max(std::fabs(a), std::fabs(b));
}

TEST(LensBatchTest, BatchCallsMapAsTheSinglePointOnes) {
  for (const TestLens& L : Lenses()) {
    SCOPED_TRACE(L.name);
    const SolverLensEng e(L.parms, kAspect);
    for (bool dist : {true, false}) {
      const std::vector<Point> in = Probes(e, dist);
      std::vector<Point> out(in.size()), bare(in.size());
      std::vector<int32_t> ok(in.size(), -1);
      if (dist) {
        e.DistortMany(in, out, ok, kF);
        e.DistortMany(in, bare, {}, kF);
      } else {
        e.UndistortMany(in, out, ok, kF);
        e.UndistortMany(in, bare, {}, kF);
      }
      int32_t valid = 0;
      for (size_t i = 0; i < in.size(); ++i) {
        int32_t one = -1;
        const Point q = dist ? e.Distort(in[i], kF, &one) : e.Undistort(in[i], kF, &one);
        SCOPED_TRACE(testing::Message() << (dist ? "distort " : "undistort ") << in[i].x << ", " << in[i].y);
        EXPECT_EQ(ok[i], one);
        valid += one;
        EXPECT_TRUE(Close(out[i].x, q.x) && Close(out[i].y, q.y)) << out[i].x << " " << q.x << " " << out[i].y
                                                                  << " " << q.y;
        // The map without flags where the point is valid (iterations may
        // stop elsewhere without the test).
        if (one) EXPECT_TRUE(Close(bare[i].x, q.x) && Close(bare[i].y, q.y));
      }
      EXPECT_GT(valid, 0);
    }
  }
}

TEST(LensBatchTest, CertainValidRadiusAgreesWithThePathTest) {
  int32_t covered = 0;
  for (const TestLens& L : Lenses()) {
    const int32_t m = L.parms.model;
    if (m < 2 || m > 8) continue;
    SCOPED_TRACE(L.name);
    const SolverLensEng e(L.parms, kAspect);
    SolverLensEng full(L.parms, kAspect);
    full.branchSafe2 = 0.0;  // every point takes the path test
    if (e.branchSafe2 > 0.0) ++covered;
    for (bool dist : {true, false})
      for (const Point& p : Probes(full, dist)) {
        int32_t a = -1, b = -1;
        const Point qa = dist ? e.Distort(p, kF, &a) : e.Undistort(p, kF, &a);
        const Point qb = dist ? full.Distort(p, kF, &b) : full.Undistort(p, kF, &b);
        SCOPED_TRACE(testing::Message() << (dist ? "distort " : "undistort ") << p.x << ", " << p.y);
        EXPECT_EQ(a, b);
        if (a && b) EXPECT_TRUE(Close(qa.x, qb.x) && Close(qa.y, qb.y));
      }
  }
  EXPECT_GT(covered, 20);
}

}  // namespace
