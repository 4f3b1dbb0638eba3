/*
 * Checks the table that inverts the radial polynomial F(r) = r (1 + k2 r^2 + k3 r^3 + k4 r^4),
 * above all where that polynomial folds back. Build takes the coefficients and a wanted radius,
 * and Invert then answers with the ratio of true to distorted radius. The expected folds come from
 * an independent polynomial solver. The root counting and isolating steps are also tested alone,
 * on a table that was never built.
 */
#include "lens/quinvert.h"

#include <gtest/gtest.h>

#include <unsupported/Eigen/Polynomials>

#include <cmath>
#include <vector>

namespace {

// Positive real roots of f'(r) = 1 + 3 k2 r^2 + 4 k3 r^3 + 5 k4 r^4, ascending.
std::vector<double> FoldRoots(double k2, double k3, double k4) {
  Eigen::VectorXd c(5);
  // Coefficients run from the constant term upwards. The term in r is zero because F has no r^2
  // term.
  c << 1.0, 0.0, 3.0 * k2, 4.0 * k3, 5.0 * k4;
  int deg = 4;
  while (deg > 0 && c[deg] == 0.0) --deg;
  std::vector<double> out;
  // With no term in r, a degree below 2 means the constant 1 is left, which has no root.
  if (deg < 2) return out;
  Eigen::PolynomialSolver<double, Eigen::Dynamic> solver(c.head(deg + 1));
  std::vector<double> real;
  // Roots with an imaginary part below 1e-9 count as real.
  solver.realRoots(real, 1e-9);
  for (double r : real)
    if (r > 0.0) out.push_back(r);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(QuinvertTableTest, EdgeCases) {
  QuinvertTable t;
  t.Build(0.0, 0.0, 0.0, 1.5, false);
  EXPECT_EQ(t.folds, 0);
  EXPECT_EQ(t.limit, 1e10);
  for (double x : {0.01, 0.5, 1.5}) {
    double ratio = 0.0;
    EXPECT_TRUE(t.Invert(x, ratio));
    EXPECT_NEAR(ratio, 1.0, 1e-14);
  }
  // Quadratic -0.5 alone: the fold at sqrt(2/3).
  t.Build(-0.5, 0.0, 0.0, 1.0, false);
  // The derivative 1 - 1.5 r^2 is zero at r^2 = 2/3, so r = 0.8165.
  EXPECT_NEAR(t.foldRadius, 0.8164965809277261, 1e-15);
  EXPECT_NEAR(t.limit, 2.0 / 3.0, 1e-15);
  EXPECT_EQ(t.folds, 1);
  double ratio = 0.0;
  // At the fold F is 0.8165 * 2/3 = 0.54433. A radius just above has no inverse, yet the ratio is
  // still set, to the one at the end of the table; 0.5442 just below works.
  EXPECT_FALSE(t.Invert(0.5444, ratio));
  EXPECT_EQ(ratio, t.endRatio);
  EXPECT_TRUE(t.Invert(0.5442, ratio));
  // A radius of 0 or below answers 1.
  for (double x : {0.0, -0.3}) {
    EXPECT_TRUE(t.Invert(x, ratio));
    EXPECT_EQ(ratio, 1.0);
  }
  // Non-negative terms and no wanted reach: radius 10.
  t.Build(0.1, 0.0, 0.2, 0.0, true);
  EXPECT_NEAR(t.reach, 10.0, 1e-15);
  EXPECT_EQ(t.count, QuinvertTable::kFine);
  int32_t valid = -1;
  // Evaluate takes the squared radius: 4.0 gives 1 + 0.1 * 4 + 0.2 * 16 = 4.6.
  EXPECT_NEAR(t.Evaluate(4.0, &valid), 1.0 + 0.4 + 3.2, 1e-15);
  EXPECT_EQ(valid, 1);
  t.Free();
  EXPECT_TRUE(t.distR.empty());
}

TEST(QuinvertTableTest, FoldsAtTheFirstRootOfTheDerivative) {
  int32_t multi = 0;
  for (double k2 : {-0.6, -0.3, -0.1, 0.0, 0.2})
    for (double k3 : {-0.2, 0.0, 0.15})
      for (double k4 : {-0.05, 0.0, 0.02, 0.06}) {
        // Here the derivative is at least 1 everywhere, so there is no fold to look for.
        if (k3 == 0.0 && k4 == 0.0 && k2 >= 0.0) continue;
        SCOPED_TRACE(testing::Message() << k2 << " " << k3 << " " << k4);
        QuinvertTable t;
        const double wanted = 2.0;
        t.Build(k2, k3, k4, wanted, false);
        const std::vector<double> roots = FoldRoots(k2, k3, k4);
        if (roots.size() > 1) ++multi;
        // A root is asserted to be found up to 5 % past the wanted radius, here 2.1. Later folds
        // are left open.
        if (!roots.empty() && roots[0] < 1.05 * wanted) {
          EXPECT_EQ(t.folds, 1);
          EXPECT_NEAR(t.foldRadius, roots[0], 1e-9);
          // The inversion is exact up to the fold.
          for (int32_t i = 1; i <= 40; ++i) {
            // Stops 1 % short of the fold, where the slope of F reaches zero and a tiny change in
            // x moves r a lot.
            const double r = roots[0] * 0.99 * i / 40.0;
            double ratio = 0.0;
            const double x = t.F(r);
            ASSERT_TRUE(t.Invert(x, ratio)) << r;
            EXPECT_NEAR(ratio * x, r, 1e-10);
          }
        }
        if (k3 == 0.0 && k4 == 0.0) continue;
        // Root counts: exact for none or one, an upper bound of the same parity beyond.
        for (const auto& [a, b] : {std::pair{0.0, 0.5}, {0.0, 1.5}, {0.5, 3.0}, {0.0, 4.0}}) {
          int32_t n = 0;
          for (double r : roots) n += r > a && r < b;
          const int32_t c = t.CountFoldRoots(a, b);
          if (c <= 1) {
            EXPECT_EQ(c, n) << a << ".." << b;
          } else {
            // A count of 2 may stand for two roots or none, so the count can exceed the truth, but
            // by an even number.
            EXPECT_GE(c, n);
            EXPECT_EQ((c - n) % 2, 0);
          }
        }
      }
  EXPECT_GT(multi, 3);  // the grid holds polynomials with several folds
}

TEST(QuinvertTableTest, IsolatesOneOfSeveralRoots) {
  // f' with roots at r^2 = (0.9 -+ 0.64) / 0.2: two positive roots in [0, 3].
  QuinvertTable t;
  t.quadratic = -0.3;
  t.quartic = 0.02;
  EXPECT_EQ(t.CountFoldRoots(0.0, 3.0), 2);
  double lo = 0.0, hi = 0.0;
  // The interval is narrowed until one root is left. Which of the two, r = 1.139 or r = 2.775, is
  // not fixed, so both are accepted.
  ASSERT_TRUE(t.IsolateFoldRoot(0.0, 3.0, lo, hi));
  const std::vector<double> roots = FoldRoots(-0.3, 0.0, 0.02);
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(t.CountFoldRoots(lo, hi), 1);
  EXPECT_TRUE((roots[0] > lo && roots[0] < hi) || (roots[1] > lo && roots[1] < hi));
  // Needs a bracket with exactly one root, as checked above, and leaves its result in foldRadius.
  t.RefineFoldRoot(lo, hi);
  EXPECT_TRUE(std::fabs(t.foldRadius - roots[0]) < 1e-9 || std::fabs(t.foldRadius - roots[1]) < 1e-9);
}

// Reaching the end is the main check: huge or NaN coefficients must not keep the searches looping.
// A refused inversion is fine, but a ratio reported as good must be finite.
TEST(QuinvertTableTest, DamagedCoefficientsEndQuickly) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const auto& k : {std::array{1e300, -1e300, 0.0}, std::array{-1e300, 0.0, 1e300}, std::array{0.0, nan, 0.1},
                        std::array{-0.1, 0.0, nan}}) {
    QuinvertTable t;
    t.Build(k[0], k[1], k[2], 2.0, false);
    double ratio = 0.0;
    if (t.Invert(0.5, ratio)) EXPECT_TRUE(std::isfinite(ratio));
  }
}

}  // namespace
