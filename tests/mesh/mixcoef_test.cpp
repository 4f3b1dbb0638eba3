/*
 * Checks the weights that express a point as a mix of a triangle's three corners. Known points and
 * random ones are compared with an independent closed-form solution, and non-finite input must
 * return 0 with equal weights.
 */
#include <gtest/gtest.h>

#include <random>

#include "mesh/meshaxs.h"

namespace {

using zv::SolveMixingCoefficients;

// Barycentric coordinates by Cramer's rule on the triangle's own plane.
void Reference(const Vector& A, const Vector& B, const Vector& C, const Vector& P, double* abc) {
  const Vector e0 = B - A, e1 = C - A, e2 = P - A;
  const double d00 = Dot(e0, e0), d01 = Dot(e0, e1), d11 = Dot(e1, e1), d20 = Dot(e2, e0), d21 = Dot(e2, e1);
  // Zero when the corners lie on one line, so callers need a real triangle. With A at the origin,
  // B (2, 0, 0), C (0, 2, 0) and P (1, 0, 0), den is 16 and the weights are 0.5, 0.5, 0.
  const double den = d00 * d11 - d01 * d01;
  abc[1] = (d11 * d20 - d01 * d21) / den;
  abc[2] = (d00 * d21 - d01 * d20) / den;
  abc[0] = 1 - abc[1] - abc[2];
}

TEST(MixingCoefficients, CornersCentroidAndRandomPoints) {
  const Vector A(1, 0, 2), B(3, 1, 0), C(0, 4, 1);
  double abc[3];
  ASSERT_EQ(SolveMixingCoefficients(A, B, C, (A + B + C) / 3, abc), 1);
  for (double x : abc) EXPECT_NEAR(x, 1.0 / 3, 1e-12);
  ASSERT_EQ(SolveMixingCoefficients(A, B, C, A, abc), 1);
  EXPECT_NEAR(abc[0], 1, 1e-12);
  EXPECT_NEAR(abc[1], 0, 1e-12);
  EXPECT_NEAR(abc[2], 0, 1e-12);
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(-5, 5);
  for (int i = 0; i < 200; ++i) {
    const Vector a(u(rng), u(rng), u(rng)), b(u(rng), u(rng), u(rng)), c(u(rng), u(rng), u(rng));
    // Both weights lie in [-1, 1), so points fall outside the triangle as well as inside, yet stay
    // on its plane.
    const double w1 = u(rng) / 5, w2 = u(rng) / 5;
    const Vector p = a * (1 - w1 - w2) + b * w1 + c * w2;
    double ref[3];
    Reference(a, b, c, p, ref);
    ASSERT_EQ(SolveMixingCoefficients(a, b, c, p, abc), 1);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(abc[k], ref[k], 1e-9) << i;
    EXPECT_NEAR(abc[0] + abc[1] + abc[2], 1, 1e-12);
  }
}

TEST(MixingCoefficients, NonFiniteInputGivesThirds) {
  // Starting from zeros proves that the failing call itself writes the thirds.
  double abc[3] = {0, 0, 0};
  const double nan = std::nan("");
  EXPECT_EQ(SolveMixingCoefficients(Vector(nan, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), Vector(), abc), 0);
  for (double x : abc) EXPECT_EQ(x, 1.0 / 3);
}

}  // namespace
