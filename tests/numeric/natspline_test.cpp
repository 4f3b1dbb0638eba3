/*
 * Checks the CuSpline functions against a second spline solver written in another way, so that a
 * shared mistake is unlikely. RefSpline solves one piece at a time, while CuSplineSetupPieces gets
 * the whole knot list and has to find the breaks itself, at repeated x values. Setup must run
 * before CuSplineEval, because it fills the y2 array of second derivatives that evaluation reads.
 */
#include "numeric/natspline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Natural cubic spline of one piece by the textbook moment equations solved
// with dense Gaussian elimination, evaluated in power form.
struct RefSpline {
  std::vector<double> x, y, m;
  RefSpline(std::vector<double> xs, std::vector<double> ys) : x(std::move(xs)), y(std::move(ys)) {
    const size_t n = x.size();
    m.assign(n, 0.0);
    // With fewer than three knots there is no interior equation; the moments stay 0 and the piece
    // is a straight line.
    if (n < 3) return;
    std::vector<std::vector<double>> a(n, std::vector<double>(n + 1, 0.0));
    // The end rows read m = 0, which is the natural end condition.
    a[0][0] = a[n - 1][n - 1] = 1.0;
    for (size_t i = 1; i + 1 < n; ++i) {
      const double h0 = x[i] - x[i - 1], h1 = x[i + 1] - x[i];
      a[i][i - 1] = h0, a[i][i] = 2 * (h0 + h1), a[i][i + 1] = h1;
      a[i][n] = 6 * ((y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0);
    }
    // Gauss-Jordan with row pivoting: each column is cleared above and below the pivot, so no back
    // substitution is needed afterwards.
    for (size_t c = 0; c < n; ++c) {
      size_t p = c;
      for (size_t r = c + 1; r < n; ++r)
        if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
      std::swap(a[c], a[p]);
      for (size_t r = 0; r < n; ++r) {
        if (r == c) continue;
        const double k = a[r][c] / a[c][c];
        for (size_t j = c; j <= n; ++j) a[r][j] -= k * a[c][j];
      }
    }
    for (size_t i = 0; i < n; ++i) m[i] = a[i][n] / a[i][i];
  }
  double operator()(double t) const {
    const size_t n = x.size();
    // These two returns also bound the search below: past them t < x[n - 1], so the loop stops
    // before i + 1 leaves the array.
    if (t <= x[0]) return y[0];
    if (t >= x[n - 1]) return y[n - 1];
    size_t i = 0;
    while (t >= x[i + 1]) ++i;
    const double h = x[i + 1] - x[i], d = t - x[i];
    const double b = (y[i + 1] - y[i]) / h - h * (2 * m[i] + m[i + 1]) / 6;
    return y[i] + b * d + m[i] / 2 * d * d + (m[i + 1] - m[i]) / (6 * h) * d * d * d;
  }
};

TEST(CuSpline, ShapesMatchAnIndependentNaturalSplinePerPiece) {
  struct Case {
    const char* what;
    std::vector<double> x, y;
    std::vector<std::pair<size_t, size_t>> pieces;  // [first, last] knot of each piece
  };
  const std::vector<Case> cases = {
      {"two points", {0, 1}, {0.2, 0.9}, {{0, 1}}},
      {"smooth", {0, 0.2, 0.5, 0.7, 1}, {0, 0.35, 0.4, 0.8, 1}, {{0, 4}}},
      {"corner", {0, 0.5, 0.5, 1}, {0, 0.2, 0.2, 1}, {{0, 1}, {2, 3}}},
      {"two corners", {0, 0.3, 0.3, 0.6, 0.6, 0.8, 1}, {1, 0.5, 0.5, 0.9, 0.9, 0.2, 0.4}, {{0, 1}, {2, 3}, {4, 6}}},
      {"spaced", {0, 1, 2, 2, 3}, {0, 2, 1, 1, 5}, {{0, 2}, {3, 4}}},
      {"first two equal do not split", {0, 0, 0.5, 1}, {0.3, 0.3, 0.6, 1}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t n = static_cast<int32_t>(c.x.size());
    // Filled with 99 so that a zero at a piece end must have been written by the setup.
    std::vector<double> y2(c.x.size(), 99.0);
    CuSplineSetupPieces(c.x.data(), c.y.data(), n, y2.data());
    for (const auto& [a, b] : c.pieces) {
      EXPECT_EQ(y2[a], 0.0);
      EXPECT_EQ(y2[b], 0.0);
      const RefSpline ref({c.x.begin() + a, c.x.begin() + b + 1}, {c.y.begin() + a, c.y.begin() + b + 1});
      for (size_t i = a; i <= b; ++i) EXPECT_NEAR(y2[i], ref.m[i - a], 1e-10) << i;
      for (int k = 0; k <= 50; ++k) {
        const double t = c.x[a] + (c.x[b] - c.x[a]) * k / 50.0;
        if (t >= c.x[b] && b + 1 < c.x.size()) continue;  // the next piece owns its first knot
        EXPECT_NEAR(CuSplineEval(c.x.data(), c.y.data(), y2.data(), n, t), ref(t), 1e-10) << t;
      }
    }
    // Flat beyond the ends.
    EXPECT_EQ(CuSplineEval(c.x.data(), c.y.data(), y2.data(), n, c.x.front() - 1), c.y.front());
    EXPECT_EQ(CuSplineEval(c.x.data(), c.y.data(), y2.data(), n, c.x.back() + 1), c.y.back());
  }
}

// The collinear knots have slope 1, so every second derivative is 0 and the value at 2.2 is 2 +
// (2.2 - 1) = 3.2.
TEST(CuSpline, FewKnotsAndCollinearKnots) {
  EXPECT_EQ(CuSplineEval(nullptr, nullptr, nullptr, 0, 0.5), 0.0);
  const double x1[] = {0.4}, y1[] = {0.7}, z1[] = {0};
  EXPECT_EQ(CuSplineEval(x1, y1, z1, 1, 0.9), 0.7);
  const double x[] = {0, 1, 3}, y[] = {1, 2, 4};
  double y2[3] = {5, 5, 5};
  CuSplineSetupPieces(x, y, 3, y2);
  for (double v : y2) EXPECT_EQ(v, 0.0);
  EXPECT_NEAR(CuSplineEval(x, y, y2, 3, 2.2), 3.2, 1e-15);
}

}  // namespace
