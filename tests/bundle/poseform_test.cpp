/*
 * Checks the conversions between angle triples and rotation matrices, the unwrapping of angles
 * between keys, and the decibel weight. Round trips go from angles to a matrix, back to angles and
 * to a second matrix, and compare the matrices, because different triples can describe one
 * rotation.
 */
#include "bundle/poseform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

constexpr double kPi = 3.141592653589793;

void ExpectRotNear(const double A[3][3], const double B[3][3], double tol) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(A[i][j], B[i][j], tol) << i << "," << j;
}

TEST(PoseForm, AnglesAndRotationsRoundTripForEveryKind) {
  std::mt19937 rng(7);
  // The middle angle stays inside +-pi/2 (about 1.571), clear of the gimbal lock that has its own
  // test below.
  std::uniform_real_distribution<double> a(-3.1, 3.1), mid(-1.5, 1.5);
  for (int32_t kind : {POSE_CAMERA, OBJ_IN_CAM, OBJ_IN_WLD}) {
    for (int n = 0; n < 200; ++n) {
      const Vector ang(mid(rng), a(rng), a(rng));
      double R[3][3], R2[3][3];
      RotFromAngles(ang, kind, R);
      // Orthonormal with determinant 1.
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          const double d = R[i][0] * R[j][0] + R[i][1] * R[j][1] + R[i][2] * R[j][2];
          EXPECT_NEAR(d, i == j ? 1.0 : 0.0, 1e-14);
        }
      const Vector back = AnglesFromRot(R, kind);
      RotFromAngles(back, kind, R2);
      ExpectRotNear(R, R2, 1e-14);
      // For cameras only the rotation has to survive, so their triple is not compared.
      if (kind != POSE_CAMERA) {
        // Objects: the triple itself comes back when the middle angle is inside (-pi/2, pi/2).
        EXPECT_NEAR(back.x, ang.x, 1e-12);
        EXPECT_NEAR(back.y, ang.y, 1e-12);
        EXPECT_NEAR(back.z, ang.z, 1e-12);
      }
    }
  }
}

TEST(PoseForm, ObjectAnglesAtTheGimbalLockKeepTheRotation) {
  // a0 = +-pi/2 makes R[0][1] and R[1][1] vanish: the rotation folds into a1 with a2 = 0.
  for (double a0 : {kPi / 2, -kPi / 2}) {
    for (double a1 : {0.0, 0.7, -2.5}) {
      for (double a2 : {0.0, 0.4, 1.9}) {
        double R[3][3], R2[3][3];
        RotFromAngles(Vector(a0, a1, a2), OBJ_IN_WLD, R);
        const Vector back = AnglesFromRot(R, OBJ_IN_WLD);
        // kPi / 2 is rounded, so the cosine is about 6e-17 rather than 0. An exact 0 here requires
        // such tiny entries to count as locked.
        EXPECT_EQ(back.z, 0.0);
        RotFromAngles(back, OBJ_IN_WLD, R2);
        ExpectRotNear(R, R2, 1e-12);
      }
    }
  }
}

TEST(PoseForm, CameraAnglesDescribeTheCameraLookingAlongMinusZ) {
  // Zero angles: the camera looks along world +Y (its -Z axis) with +Z up.
  double R[3][3];
  RotFromAngles(Vector(), POSE_CAMERA, R);
  const Transform cam = PoseFromRows(R, Vector());
  const Vector view = RotateVector(Vector(0, 0, -1), cam);
  const Vector up = RotateVector(Vector(0, 1, 0), cam);
  EXPECT_NEAR(view.y, 1.0, 1e-15);
  EXPECT_NEAR(up.z, 1.0, 1e-15);
}

TEST(PoseForm, UnwrapKeepsAnglesWithinPiOfThePreviousKeyExceptLockedOnes) {
  struct Case {
    Vector prev, in;
    // Unwrapping happens only when both keys have validity 2; the last two cases set one of them
    // to 1 and expect the input unchanged. Bits 3 to 5 of locks exempt x, y and z, so 0x10 holds y
    // alone.
    int32_t prevValid, valid, locks;
    Vector out;
  };
  // Whole turns are added or removed: -3.1 + 2 pi is about 3.183, just 0.083 from 3.1, and 1 + 4
  // pi comes back to 1.
  const double t = 2 * kPi;
  const Case cases[] = {
      {{3.1, 0, 0}, {-3.1, 0, 0}, 2, 2, 0, {-3.1 + t, 0, 0}},
      {{-3.1, 1, 0}, {3.1, 1 + 2 * t, 0.5}, 2, 2, 0, {3.1 - t, 1, 0.5}},
      {{3.1, 3.1, 3.1}, {-3.1, -3.1, -3.1}, 2, 2, 0x10, {-3.1 + t, -3.1, -3.1 + t}},
      {{3.1, 3.1, 3.1}, {-3.1, -3.1, -3.1}, 2, 2, 0x38, {-3.1, -3.1, -3.1}},
      {{3.1, 0, 0}, {-3.1, 0, 0}, 1, 2, 0, {-3.1, 0, 0}},
      {{3.1, 0, 0}, {-3.1, 0, 0}, 2, 1, 0, {-3.1, 0, 0}},
  };
  for (const Case& c : cases) {
    Vector a = c.in;
    UnwrapAngles(c.prev, c.prevValid, a, c.valid, c.locks);
    EXPECT_NEAR(a.x, c.out.x, 1e-12);
    EXPECT_NEAR(a.y, c.out.y, 1e-12);
    EXPECT_NEAR(a.z, c.out.z, 1e-12);
  }
}

TEST(PoseForm, DecibelWeights) {
  const struct {
    double db, w;
  } cases[] = {{80, 10}, {40, 0.1}, {60, 1}, {0, 0}, {20, 0.01}, {100, 100}};
  // The nonzero cases follow 10^((db - 60) / 20), so 80 gives 10. Zero is special: the formula
  // would give 0.001, but the weight must be exactly 0, as the tolerance is then 0 too.
  for (const auto& c : cases) EXPECT_NEAR(DecibelWeight(c.db), c.w, 1e-12 * c.w) << c.db;
}

}  // namespace
