// Stereo geometry: six values from two poses and back, dominance signs and
// centring, and the vergence distance against an independent closest-approach
// computation of the two viewing axes.
#include "bundle/stereogeom.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <random>

namespace {

Transform RandomPose(std::mt19937& rng) {
  std::uniform_real_distribution<double> U(-1, 1);
  const Eigen::Quaterniond q = Eigen::Quaterniond(U(rng), U(rng), U(rng), U(rng)).normalized();
  const Eigen::Matrix3d R = q.toRotationMatrix();
  Transform t;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t.m[i][j] = R(i, j);
  t.SetRow(3, Vector(5 * U(rng), 5 * U(rng), 5 * U(rng)));
  return t;
}

// World poses of the left and right cameras: the dominant one at D, the other
// from the six values.
void Pair(int32_t dom, const StereoGeometry& g, const Transform& D, Transform& left, Transform& right) {
  Transform rel;
  StereoRelXform(dom, g, rel);
  const Transform S = rel * D;
  const bool leftDominant = dom == 0 || dom == 2;
  left = leftDominant ? D : S;
  right = leftDominant ? S : D;
}

// A camera at p looking along view (unit), up +Y as near as possible.
Transform Looking(const Vector& p, const Vector& view) {
  const Vector z = view * -1.0;
  const Vector x = Cross(Vector(0, 1, 0), z).Normalized();
  const Vector y = Cross(z, x);
  Transform t;
  t.SetRow(0, x), t.SetRow(1, y), t.SetRow(2, z), t.SetRow(3, p);
  return t;
}

}  // namespace

TEST(StereoGeometry, SixValuesRoundTrip) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> U(-1, 1);
  for (int32_t dom = 0; dom < 4; ++dom)
    for (int k = 0; k < 200; ++k) {
      StereoGeometry g;
      g.iod = 0.01 + 2.0 * (U(rng) + 1.0);
      g.direction = 1.2 * U(rng);
      g.elevation = 1.4 * U(rng);
      g.vergence = 0.8 * U(rng);
      g.tilt = 1.5 * U(rng);
      g.roll = 3.0 * U(rng);
      Transform L, R;
      Pair(dom, g, RandomPose(rng), L, R);
      StereoGeometry out;
      StereoFromPoses(dom, L, R, out);
      const double in[6] = {g.iod, g.direction, g.elevation, g.vergence, g.tilt, g.roll};
      const double got[6] = {out.iod, out.direction, out.elevation, out.vergence, out.tilt, out.roll};
      for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], in[i], 1e-12) << "dominance " << dom << " value " << i;
    }
}

TEST(StereoGeometry, SignsAndCentring) {
  const double a = 0.1;
  // Left dominant: the right camera 0.065 to the right, turned toward the left.
  const Transform L0 = Looking(Vector(0, 0, 0), Vector(0, 0, -1));
  const Transform R0 = Looking(Vector(0.065, 0, 0), Vector(-std::sin(a), 0, -std::cos(a)));
  // Right dominant: the left camera to the left, turned toward the right.
  const Transform L1 = Looking(Vector(-0.065, 0, 0), Vector(std::sin(a), 0, -std::cos(a)));
  const Transform R1 = Looking(Vector(0, 0, 0), Vector(0, 0, -1));
  StereoGeometry g0, g1, g2, g3;
  StereoFromPoses(0, L0, R0, g0);
  StereoFromPoses(1, L1, R1, g1);
  StereoFromPoses(2, L0, R0, g2);
  StereoFromPoses(3, L1, R1, g3);
  for (const StereoGeometry* g : {&g0, &g1}) {
    EXPECT_NEAR(g->vergence, a, 1e-15);
    EXPECT_NEAR(g->direction, 0.0, 1e-15);
    EXPECT_NEAR(g->iod, 0.065, 1e-15);
    EXPECT_NEAR(g->elevation, 0.0, 1e-15);
    EXPECT_NEAR(g->tilt, 0.0, 1e-15);
    EXPECT_NEAR(g->roll, 0.0, 1e-15);
  }
  EXPECT_NEAR(g2.direction, g0.direction - a / 2, 1e-15);
  EXPECT_NEAR(g3.direction, g1.direction - a / 2, 1e-15);
  // Forward and up offsets are positive direction and elevation.
  StereoGeometry f;
  StereoFromPoses(0, L0, Looking(Vector(0.065, 0.01, -0.02), Vector(0, 0, -1)), f);
  EXPECT_GT(f.direction, 0.0);
  EXPECT_GT(f.elevation, 0.0);
  // Coincident centres.
  for (int32_t dom : {0, 2}) {
    StereoGeometry z;
    StereoFromPoses(dom, L0, Looking(Vector(0, 0, 0), Vector(-std::sin(a), 0, -std::cos(a))), z);
    EXPECT_EQ(z.iod, 0.0);
    EXPECT_EQ(z.elevation, 0.0);
    EXPECT_NEAR(z.direction, -(dom == 2 ? 1.0 : 0.0) * a / 2, 1e-15);
  }
}

TEST(StereoGeometry, VergenceDistanceAgainstClosestApproach) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> U(-1, 1);
  for (int32_t dom = 0; dom < 4; ++dom)
    for (int k = 0; k < 100; ++k) {
      StereoGeometry g;
      g.iod = 0.05 + 0.1 * (U(rng) + 1.0);
      g.direction = 0.2 * U(rng), g.elevation = 0.2 * U(rng);
      g.vergence = 0.3 * U(rng), g.tilt = 0.2 * U(rng), g.roll = 0.5 * U(rng);
      Transform rel;
      StereoRelXform(dom, g, rel);
      // Closest points of p1 + a d1 and p2 + b d2 (least squares in a, b).
      const Eigen::Vector3d p1(0, 0, 0), d1(0, 0, -1);
      const Eigen::Vector3d p2(rel.m[3][0], rel.m[3][1], rel.m[3][2]), d2(-rel.m[2][0], -rel.m[2][1], -rel.m[2][2]);
      Eigen::Matrix<double, 3, 2> A;
      A << d1, -d2;
      const Eigen::Vector2d ab = A.colPivHouseholderQr().solve(p2 - p1);
      const Eigen::Vector3d meet = 0.5 * (p1 + ab[0] * d1 + p2 + ab[1] * d2);
      const Eigen::Vector3d ref = (dom >= 2) ? Eigen::Vector3d(0.5 * p2) : Eigen::Vector3d(p1);
      const double want = (meet[2] > 0 ? -1.0 : 1.0) * (meet - ref).norm();
      EXPECT_NEAR(VergenceDistance(dom, g), want, 1e-9 * std::max(1.0, std::fabs(want))) << dom << " " << k;
    }
  // Parallel axes: 0; turned outward, the axes meet behind: negative.
  StereoGeometry par;
  par.iod = 0.065;
  EXPECT_EQ(VergenceDistance(0, par), 0.0);
  StereoGeometry out = par;
  out.vergence = -0.05;
  EXPECT_LT(VergenceDistance(0, out), 0.0);
  out.vergence = 0.05;
  EXPECT_NEAR(VergenceDistance(0, out), 0.065 / std::tan(0.05), 1e-3);
}

namespace {

double MaxDiff(const Transform& a, const Transform& b) {
  double d = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) d = std::max(d, std::abs(a.m[i][j] - b.m[i][j]));
  return d;
}

double RotationAngle(const Transform& t) {
  return std::acos(std::clamp((t.m[0][0] + t.m[1][1] + t.m[2][2] - 1) / 2, -1.0, 1.0));
}

}  // namespace

// Moving both cameras: the new pair holds the target relation exactly and the
// pose halfway between the cameras (H * dominant, H * H the relation) stays.
TEST(StereoGeometry, MovingBothKeepsTheHalfwayPose) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> U(-1, 1);
  for (int32_t dom = 0; dom < 4; ++dom)
    for (int k = 0; k < 100; ++k) {
      StereoGeometry now, target;
      for (StereoGeometry* g : {&now, &target}) {
        g->iod = 0.05 + (U(rng) + 1.0);
        g->direction = 0.6 * U(rng);
        g->elevation = 0.6 * U(rng);
        g->vergence = 0.3 * U(rng);
        g->tilt = 0.4 * U(rng);
        g->roll = 0.8 * U(rng);
      }
      Transform L, R;
      const Transform D = RandomPose(rng);
      Pair(dom, now, D, L, R);
      const bool leftDominant = dom == 0 || dom == 2;
      Transform nl, nr;
      StereoPlacePair(dom, leftDominant, 0, target, L, R, nl, nr);
      const Transform& nd = leftDominant ? nl : nr;
      const Transform& ns = leftDominant ? nr : nl;
      Transform relA, relT;
      StereoRelXform(dom, now, relA);
      StereoRelXform(dom, target, relT);
      EXPECT_LT(MaxDiff(ns, relT * nd), 1e-9) << "dominance " << dom;
      const Transform hA = StereoHalfTransform(relA), hT = StereoHalfTransform(relT);
      EXPECT_LT(MaxDiff(hA * hA, relA), 1e-9);
      EXPECT_NEAR(RotationAngle(hA), RotationAngle(relA) / 2, 1e-7);
      EXPECT_LT(MaxDiff(hT * nd, hA * D), 1e-9) << "dominance " << dom;
      StereoGeometry got;
      StereoFromPoses(dom, nl, nr, got);
      EXPECT_NEAR(got.iod, target.iod, 1e-9);
      EXPECT_NEAR(got.roll, target.roll, 1e-9);
    }
}
