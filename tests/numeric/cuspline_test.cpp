/*
 * Exercises the cubic spline routines on plain arrays: a setup call fits second derivatives to
 * knots and values, and an evaluator then reads all three. The setup has to run first with the
 * same knots, because the evaluators take its output as input. Outside the knots CuSplineEval
 * gives 0, while CuSplineEvalD continues in a straight line and tells the cases apart by its
 * result code. Expected numbers come from closed forms, finite differences, the spline equations
 * themselves and dense Eigen solves.
 */
#include "numeric/cuspline.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(CuSpline, CollinearKnotsAreLinear) {
  const double x[] = {0.0, 0.7, 2.0};
  const double y[] = {1.0, 2.4, 5.0};  // y = 1 + 2x
  // Starts at 9 so that the zeros checked below must have been written by the setup, end entries
  // included.
  double y2[3] = {9, 9, 9};
  CuSplineSetup(x, y, 3, y2);
  for (double v : y2) EXPECT_NEAR(v, 0.0, 1e-14);
  for (double t : {0.1, 0.7, 1.3, 1.99}) {
    EXPECT_NEAR(CuSplineEval(x, y, y2, 3, t), 1 + 2 * t, 1e-14);
    EXPECT_NEAR(PiecewiseLinearEval(x, y, 3, t), 1 + 2 * t, 1e-14);
  }
  // Small counts.
  double z[2] = {5, 5};
  // Two points leave no interior knot to solve for, so the spline is the straight line and both
  // second derivatives are zero.
  CuSplineSetup(x, y, 2, z);
  EXPECT_EQ(z[0], 0.0);
  EXPECT_EQ(z[1], 0.0);
  // With no points the value is 0; with one point it is y[0] = 1 even though t = 3 is far from
  // x[0] = 0.
  EXPECT_EQ(CuSplineEval(x, y, y2, 0, 1.0), 0.0);
  EXPECT_EQ(CuSplineEval(x, y, y2, 1, 3.0), 1.0);
}

// Through sin samples the error falls as h^4 and the slope of CuSplineEvalD matches
// a central difference of the value.
TEST(CuSpline, ConvergesOnSine) {
  double prev = 0;
  // The counts give 10, 20, 40 and 80 intervals, so h halves each time and an h^4 error shrinks by
  // about 2^4 = 16.
  for (int n : {11, 21, 41, 81}) {
    std::vector<double> x(n), y(n), y2(n);
    for (int i = 0; i < n; ++i) {
      x[i] = M_PI * i / (n - 1);  // sin has zero second derivative at both ends
      y[i] = std::sin(x[i]);
    }
    CuSplineSetup(x.data(), y.data(), n, y2.data());
    double err = 0;
    // 997 is prime, so no interior sample lands on a knot; the closest one is at least pi / (997 *
    // 80), about 3.9e-5, away.
    for (int k = 0; k <= 997; ++k) {
      const double t = M_PI * k / 997;
      err = std::max(err, std::fabs(CuSplineEval(x.data(), y.data(), y2.data(), n, t) - std::sin(t)));
      double v = 0, s = 0;
      // The two ends are left out because t - e or t + e would fall outside the knots, where
      // CuSplineEval returns 0 and the difference quotient would be meaningless.
      if (k > 0 && k < 997) {
        ASSERT_EQ(CuSplineEvalD(x.data(), y.data(), y2.data(), n, t, &v, &s), 1);
        // Well below the 3.9e-5 distance to the nearest knot, so both points of the difference lie
        // on the same cubic piece.
        const double e = 1e-6;
        const double cd = (CuSplineEval(x.data(), y.data(), y2.data(), n, t + e) -
                           CuSplineEval(x.data(), y.data(), y2.data(), n, t - e)) / (2 * e);
        EXPECT_NEAR(s, cd, 1e-7);
        EXPECT_NEAR(v, CuSplineEval(x.data(), y.data(), y2.data(), n, t), 1e-15);
      }
    }
    if (prev > 0) {
      EXPECT_GT(prev / err, 13.0) << n;  // ~16 for h^4
      EXPECT_LT(prev / err, 19.0) << n;
    }
    prev = err;
  }
}

TEST(CuSpline, EvalDEndsAndCodes) {
  const double x[] = {0, 1, 3};
  const double y[] = {0, 1, 0};
  double y2[3];
  CuSplineSetup(x, y, 3, y2);
  double v = 7, s = 7;
  // Without points the code is -1 and the outputs are left alone, so v keeps its 7. A single point
  // gives code 0, its own value and slope 0.
  EXPECT_EQ(CuSplineEvalD(x, y, y2, 0, 1, &v, &s), -1);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(CuSplineEvalD(x, y, y2, 1, 5, &v, &s), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(s, 0);
  double s0, s1;
  // The value pointer may be null when just the slope is wanted. Here the middle second derivative
  // is -1.5, so the slope at x = 0 is 1 + 1.5 / 6 = 1.25.
  CuSplineEvalD(x, y, y2, 3, 0.0, nullptr, &s0);
  // Code 2 means t lies before the first knot. The line through (0, 0) with slope 1.25 gives -2.5
  // at t = -2.
  EXPECT_EQ(CuSplineEvalD(x, y, y2, 3, -2.0, &v, &s), 2);
  EXPECT_NEAR(s, s0, 1e-14);
  EXPECT_NEAR(v, -2.0 * s0, 1e-14);
  CuSplineEvalD(x, y, y2, 3, 3.0, nullptr, &s1);
  // Code 3 means t lies past the last knot. The end slope is -0.5 - 0.5 = -1, and y[2] is 0, so
  // one unit further the value equals the slope.
  EXPECT_EQ(CuSplineEvalD(x, y, y2, 3, 4.0, &v, &s), 3);
  EXPECT_NEAR(s, s1, 1e-14);
  EXPECT_NEAR(v, s1, 1e-14);
  EXPECT_EQ(CuSplineEval(x, y, y2, 3, 4.0), 0.0);  // no extrapolation here
  EXPECT_EQ(CuSplineEval(x, y, y2, 3, -1.0), 0.0);
}

TEST(CuSpline, PiecesSplitAtRepeatedKnot) {
  const double x[] = {0, 1, 2, 2, 3};
  const double y[] = {0, 2, 1, 5, 4};
  double y2[5];
  // The repeated knot at 2 separates the points into {0, 1, 2} and {2, 3}. The first piece must
  // match a separate three-point fit bit for bit, and the second has two points and so zero second
  // derivatives.
  CuSplineSetupPieces(x, y, 5, y2);
  double a[3];
  CuSplineSetup(x, y, 3, a);
  EXPECT_EQ(y2[0], 0.0);
  EXPECT_EQ(y2[1], a[1]);
  EXPECT_EQ(y2[2], 0.0);
  EXPECT_EQ(y2[3], 0.0);
  EXPECT_EQ(y2[4], 0.0);
  // Guards the comparison of y2[1] with a[1], which would prove little if both were zero; the
  // value here is -4.5.
  EXPECT_NE(a[1], 0.0);
}

// Increasing knots never bracket a zero-width interval; a repeated first knot
// meets one for an undefined position, and a repeated last knot when the slope is
// asked at the end.
TEST(CuSpline, ZeroWidthIntervalReturnsLeftValue) {
  const double x[] = {1, 1, 2};
  const double y[] = {3, 5, 4};
  const double y2[] = {0, 0, 0};
  // Other calls in the same process may already have raised the counter, so the test compares
  // against its present value.
  const int64_t before = CuSplineZeroWidthCount();
  // Comparisons with NaN are false, so the position is not turned away as out of range and ends up
  // in the first interval, from 1 to 1.
  EXPECT_EQ(CuSplineEval(x, y, y2, 3, std::nan("")), 3.0);
  EXPECT_EQ(PiecewiseLinearEval(x, y, 3, std::nan("")), 3.0);
  const Point p[] = {{3, 1}, {5, 1}, {4, 1}};
  EXPECT_EQ(CuSplineEval2(x, p, p, 3, std::nan("")).x, 3.0);
  // At t = 2 the interval used is the last one, from 2 to 2. Its left value y[1] = 5 is returned,
  // not y[2] = 4, with slope 0 in place of a division by zero.
  const double xe[] = {0, 2, 2};
  double v = 0, s = 0;
  EXPECT_EQ(CuSplineEvalD(xe, y, y2, 3, 2.0, &v, &s), 1);
  EXPECT_EQ(v, 5.0);
  EXPECT_EQ(s, 0.0);
  // One count for each of the four evaluations above.
  EXPECT_EQ(CuSplineZeroWidthCount(), before + 4);
}

TEST(CuSpline, PeriodicWrapsAndCloses) {
  const int n = 8;
  // There is one knot more than values: x[n] closes the period and its value is y[0].
  std::vector<double> x(n + 1), y(n), y2(n);
  // Interior knots move by 0, 0.03 or 0.06 to make the spacing uneven. The base step is 0.25, so
  // the knots still increase, and the ends stay at 0 and 2.
  for (int i = 0; i <= n; ++i) x[i] = 2.0 * i / n + (i > 0 && i < n ? 0.03 * (i % 3) : 0.0);
  for (int i = 0; i < n; ++i) y[i] = std::cos(M_PI * x[i]) + 0.2 * std::sin(2 * M_PI * x[i]);
  CuSplineSetupPeriodic(x.data(), y.data(), n, y2.data());
  const double P = x[n];
  for (double f : {0.1, 0.75, 0.33}) {
    const double v = CuSplineEvalPeriodic(x.data(), y.data(), y2.data(), n, f * P);
    EXPECT_NEAR(CuSplineEvalPeriodic(x.data(), y.data(), y2.data(), n, f * P - P), v, 1e-12);
    EXPECT_NEAR(CuSplineEvalPeriodic(x.data(), y.data(), y2.data(), n, f * P + P), v, 1e-12);
  }
  EXPECT_NEAR(CuSplineEvalPeriodic(x.data(), y.data(), y2.data(), n, -0.25 * P),
              CuSplineEvalPeriodic(x.data(), y.data(), y2.data(), n, 0.75 * P), 1e-12);
  EXPECT_NEAR(CuSplineEvalPeriodic(x.data(), y.data(), y2.data(), n, 1.25 * P),
              CuSplineEvalPeriodic(x.data(), y.data(), y2.data(), n, 0.25 * P), 1e-12);
  // Continuous value and slope across the closing knot.
  const double e = 1e-7;
  const double a = CuSplineEvalPeriodic(x.data(), y.data(), y2.data(), n, P - e);
  const double b = CuSplineEvalPeriodic(x.data(), y.data(), y2.data(), n, e);
  EXPECT_NEAR(a, b, 1e-6);
  EXPECT_NEAR(CuSplineEvalPeriodic(x.data(), y.data(), y2.data(), n, 0.0), y[0], 1e-15);
  // Each knot's row of the cyclic system holds.
  for (int i = 0; i < n; ++i) {
    // Neighbours wrap around: row 0 takes knot 7 as its left neighbour and the closing interval
    // x[8] - x[7] as its left width. Each row states that the slopes from both sides of the knot
    // agree.
    const int im = (i + n - 1) % n, ip = (i + 1) % n;
    const double hm = i == 0 ? x[n] - x[n - 1] : x[i] - x[i - 1], hi = x[i + 1] - x[i];
    const double lhs = hm / 6 * y2[im] + (hm + hi) / 3 * y2[i] + hi / 6 * y2[ip];
    const double rhs = (y[ip] - y[i]) / hi - (y[i] - y[im]) / hm;
    EXPECT_NEAR(lhs, rhs, 1e-12);
  }
}

TEST(CuSpline, TridiagonalSolversMatchDenseSolve) {
  for (int n : {1, 2, 3, 5, 17}) {
    Eigen::VectorXd a = Eigen::VectorXd::Random(n), c = Eigen::VectorXd::Random(n), r = Eigen::VectorXd::Random(n);
    // The diagonal lies in [3, 5] while the off-diagonals of a row add up to at most 2, so the
    // matrix is diagonally dominant and elimination needs no row exchanges.
    Eigen::VectorXd b = Eigen::VectorXd::Random(n).array() + 4.0;
    Eigen::MatrixXd T = Eigen::MatrixXd::Zero(n, n), Cy = T;
    for (int i = 0; i < n; ++i) {
      T(i, i) = b[i];
      if (i > 0) T(i, i - 1) = a[i];
      if (i + 1 < n) T(i, i + 1) = c[i];
    }
    Cy = T;
    // The otherwise unused a[0] and c[n - 1] become the corners. They are added, not assigned,
    // because for n = 2 the corners fall on the off-diagonals and for n = 1 both fall on the
    // diagonal.
    Cy(0, n - 1) += a[0];
    Cy(n - 1, 0) += c[n - 1];
    Eigen::VectorXd x(n), xc(n);
    ASSERT_EQ(SolveTridiag(a.data(), b.data(), c.data(), r.data(), x.data(), n), 1);
    ASSERT_TRUE(SolveCyclicTridiag(a.data(), b.data(), c.data(), r.data(), xc.data(), n));
    const Eigen::VectorXd want = T.fullPivLu().solve(r), wantc = Cy.fullPivLu().solve(r);
    EXPECT_LE((x - want).norm(), 1e-12 * (1 + want.norm())) << n;
    EXPECT_LE((xc - wantc).norm(), 1e-12 * (1 + wantc.norm())) << n;
  }
  const double z[] = {0, 0, 0}, one[] = {1, 1, 1};
  double out[3];
  // A zero diagonal is reported through the result, 0 or false, where the solves above gave 1 and
  // true.
  EXPECT_EQ(SolveTridiag(one, z, one, one, out, 3), 0);
  EXPECT_FALSE(SolveCyclicTridiag(one, z, one, one, out, 3));
}

TEST(CuSpline, TwoAndThreeDimensions) {
  const double x[] = {0, 1, 2, 4};
  const Point p[] = {{0, 1}, {1, 3}, {2, 2}, {0, 0}};
  const Vector v[] = {{0, 1, 2}, {1, 3, 5}, {2, 2, 2}, {0, 0, 1}};
  double px[4], py[4], vx[4], vy[4], vz[4], y2[4];
  Point p2[4];
  Vector v2[4];
  for (int i = 0; i < 4; ++i) {
    px[i] = p[i].x, py[i] = p[i].y, vx[i] = v[i].x, vy[i] = v[i].y, vz[i] = v[i].z;
  }
  CuSplineSetup(x, px, 4, y2);
  // y2 is reused for the next coordinate, so its contents are copied out before the following
  // setup overwrites them.
  for (int i = 0; i < 4; ++i) p2[i].x = y2[i];
  CuSplineSetup(x, py, 4, y2);
  for (int i = 0; i < 4; ++i) p2[i].y = y2[i];
  double zx[4], zy[4], zz[4];
  CuSplineSetup(x, vx, 4, zx);
  CuSplineSetup(x, vy, 4, zy);
  CuSplineSetup(x, vz, 4, zz);
  for (int i = 0; i < 4; ++i) v2[i] = Vector(zx[i], zy[i], zz[i]);
  // -1 and 9 lie outside the knots, so the point and vector forms must give the same 0 there as
  // the scalar one.
  for (double t : {-1.0, 0.5, 1.7, 3.2, 9.0}) {
    const Point q = CuSplineEval2(x, p, p2, 4, t);
    double pyy[4];
    for (int i = 0; i < 4; ++i) pyy[i] = p2[i].y;
    EXPECT_EQ(q.y, CuSplineEval(x, py, pyy, 4, t));
    const Vector w = CuSplineEval3(x, v, v2, 4, t);
    EXPECT_EQ(w.z, CuSplineEval(x, vz, zz, 4, t));
    EXPECT_EQ(w.x, CuSplineEval(x, vx, zx, 4, t));
  }
}
