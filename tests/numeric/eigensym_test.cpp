// The Jacobi decomposition against Eigen's self-adjoint solver, and the exact
// small cases.
#include "numeric/eigensym.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using EMat = Eigen::MatrixXd;

TEST(EigenSymmetric, MatchesSelfAdjointSolver) {
  std::mt19937 rng(84);
  std::uniform_real_distribution<double> U(-1, 1);
  for (int n = 2; n <= 12; ++n) {
    for (int trial = 0; trial < 20; ++trial) {
      SCOPED_TRACE(testing::Message() << "n " << n << " trial " << trial);
      EMat S(n, n);
      // Every third trial is scaled by 1000, which is why the tolerances below are multiples of
      // the largest eigenvalue magnitude.
      for (int i = 0; i < n; ++i)
        for (int j = i; j < n; ++j) S(i, j) = S(j, i) = U(rng) * (trial % 3 == 0 ? 1e3 : 1.0);
      Matrix a(n, n);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) a(i, j) = S(i, j);
      // The lower triangle must not be read: spoil it.
      for (int i = 1; i < n; ++i)
        for (int j = 0; j < i; ++j) a(i, j) = 1e9;
      // Both outputs start empty; EigenSymmetric gives them their size.
      Matrix d, V;
      ASSERT_TRUE(EigenSymmetric(a, d, V));
      for (int i = 0; i < n; ++i) {
        // The call keeps the diagonal, leaves the lower triangle unread and unwritten, and clears
        // the upper one. A caller that still needs the upper entries has to copy them first.
        EXPECT_EQ(a(i, i), S(i, i));
        for (int j = 0; j < i; ++j) EXPECT_EQ(a(i, j), 1e9);
        for (int j = i + 1; j < n; ++j) EXPECT_EQ(a(i, j), 0.0);
      }
      Eigen::SelfAdjointEigenSolver<EMat> es(S);
      const double scale = es.eigenvalues().cwiseAbs().maxCoeff();
      std::vector<int> order(n);
      for (int i = 0; i < n; ++i) order[i] = i;
      // The eigenvalues in d come in no promised order, while Eigen's ascend. Sorting indices
      // rather than values keeps each value tied to its column of V.
      std::sort(order.begin(), order.end(), [&](int x, int y) { return d[x] < d[y]; });
      for (int k = 0; k < n; ++k) {
        const int p = order[k];
        EXPECT_NEAR(d[p], es.eigenvalues()(k), 1e-12 * scale) << k;
        // Vectors up to sign (random spectra are simple).
        Eigen::VectorXd v(n);
        for (int j = 0; j < n; ++j) v(j) = V(j, p);
        const Eigen::VectorXd r = es.eigenvectors().col(k);
        // An eigenvector is fixed only up to sign, so v is flipped to point the same way as the
        // reference.
        const double sgn = v.dot(r) < 0 ? -1.0 : 1.0;
        // Distance to the nearest other eigenvalue. A vector's error grows as scale / gap: with
        // scale 1 and gap 0.01 the limit below is about 1e-11, not 1e-13.
        double gap = 1e300;
        for (int m = 0; m < n; ++m)
          if (m != k) gap = std::min(gap, std::fabs(es.eigenvalues()(m) - es.eigenvalues()(k)));
        EXPECT_LT((v * sgn - r).cwiseAbs().maxCoeff(), 1e-13 * scale / gap + 1e-13) << k;
        // And each pair is an eigenpair of S.
        EXPECT_LT((S * v - d[p] * v).norm(), 1e-12 * scale);
      }
      // V is orthonormal.
      EMat Ve(n, n);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) Ve(i, j) = V(i, j);
      EXPECT_LT((Ve.transpose() * Ve - EMat::Identity(n, n)).cwiseAbs().maxCoeff(), 1e-14);
    }
  }
}

// Equal diagonal entries make the single rotation 45 degrees, which gives 2 - 1 = 1 and 2 + 1 = 3.
// The order of the values and the signs in V are pinned down as well.
TEST(EigenSymmetric, TwoByTwoTakesOneRotation) {
  Matrix a(2, 2);
  a(0, 0) = 2, a(0, 1) = 1, a(1, 0) = 1, a(1, 1) = 2;
  Matrix d, V;
  ASSERT_TRUE(EigenSymmetric(a, d, V));
  EXPECT_EQ(d[0], 1.0);
  EXPECT_EQ(d[1], 3.0);
  const double r = std::sqrt(0.5);
  EXPECT_DOUBLE_EQ(V(0, 0), r);
  EXPECT_DOUBLE_EQ(V(1, 0), -r);
  EXPECT_DOUBLE_EQ(V(0, 1), r);
  EXPECT_DOUBLE_EQ(V(1, 1), r);
}

// With nothing to rotate, the entries come back exactly and in their given order, here descending
// from 7, and V is exactly the identity. Size 1 is covered too.
TEST(EigenSymmetric, DiagonalReturnsAtOnce) {
  for (int n : {1, 3, 5}) {
    Matrix a(n, n);
    for (int i = 0; i < n; ++i) a(i, i) = 7.0 - 2.5 * i;
    Matrix d, V;
    ASSERT_TRUE(EigenSymmetric(a, d, V));
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(d[i], 7.0 - 2.5 * i);
      for (int j = 0; j < n; ++j) EXPECT_EQ(V(i, j), i == j ? 1.0 : 0.0);
    }
  }
}

TEST(EigenSymmetric, QuaternionFormGivesTheRotation) {
  // Absolute orientation: the eigenvector of the largest eigenvalue of the
  // 4x4 quaternion form is the rotation between two point sets.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> U(-1, 1);
  const Eigen::Quaterniond q = Eigen::Quaterniond(U(rng), U(rng), U(rng), U(rng)).normalized();
  const Eigen::Matrix3d R = q.toRotationMatrix();
  Eigen::Matrix3d M = Eigen::Matrix3d::Zero();
  for (int i = 0; i < 8; ++i) {
    const Eigen::Vector3d a(U(rng), U(rng), U(rng));
    // Sums a * b^T over the point pairs, with b = R * a free of noise, so the rotation can be
    // recovered to rounding error.
    M += a * (R * a).transpose();
  }
  const double Sxx = M(0, 0), Sxy = M(0, 1), Sxz = M(0, 2), Syx = M(1, 0), Syy = M(1, 1), Syz = M(1, 2),
               Szx = M(2, 0), Szy = M(2, 1), Szz = M(2, 2);
  const double N[4][4] = {{Sxx + Syy + Szz, Syz - Szy, Szx - Sxz, Sxy - Syx},
                          {Syz - Szy, Sxx - Syy - Szz, Sxy + Syx, Szx + Sxz},
                          {Szx - Sxz, Sxy + Syx, -Sxx + Syy - Szz, Syz + Szy},
                          {Sxy - Syx, Szx + Sxz, Syz + Szy, -Sxx - Syy + Szz}};
  Matrix a(4, 4);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) a(i, j) = N[i][j];
  Matrix d, V;
  ASSERT_TRUE(EigenSymmetric(a, d, V));
  // The largest eigenvalue has to be searched for, since d is not sorted.
  int best = 0;
  for (int p = 1; p < 4; ++p)
    if (d[p] > d[best]) best = p;
  // Eigen's constructor takes the scalar part first, which matches the row order of N.
  const Eigen::Quaterniond got(V(0, best), V(1, best), V(2, best), V(3, best));
  // q and -q are the same rotation, hence the absolute value. Both have unit length, so a product
  // of 1 means they agree.
  EXPECT_NEAR(std::fabs(got.dot(q)), 1.0, 1e-12);
}

}  // namespace
