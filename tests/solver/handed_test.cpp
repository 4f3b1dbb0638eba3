// Axis modes: the fixed transforms, polarity bits in user axes, and the
// handed transform between poses and user positions and angles.
#include "solver/handed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "scenedb/schema.h"
#include "support/expect_assert.h"
#include "support/trkscene.h"

namespace {

double MaxDiff(const Transform& a, const Transform& b) {
  double d = 0.0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) d = std::max(d, std::fabs(a.m[i][j] - b.m[i][j]));
  return d;
}

TEST(HandedXform, ModeTransformsAsTabled) {
  TrkScene scene;
  struct Case {
    int32_t mode;
    Vector internal, user;
  } cases[] = {
      {0, Vector(1, 2, 3), Vector(1, 2, 3)},
      {1, Vector(1, 2, 3), Vector(1, 3, -2)},
      {2, Vector(1, 2, 3), Vector(1, 3, 2)},
  };
  for (const Case& c : cases) {
    Transform u2i, i2u;
    ASSERT_EQ(GetAxisXforms(scene.doc, &u2i, &i2u, c.mode), c.mode);
    EXPECT_EQ(c.internal * i2u, c.user) << c.mode;
    EXPECT_EQ(c.user * u2i, c.internal) << c.mode;
    EXPECT_EQ(MaxDiff(u2i * i2u, Transform()), 0.0);
    // Only what is asked for is filled.
    EXPECT_EQ(GetAxisXforms(scene.doc, nullptr, &i2u, c.mode), c.mode);
  }
  // Mode 2 is its own inverse.
  Transform u2i, i2u;
  GetAxisXforms(scene.doc, &u2i, &i2u, 2);
  EXPECT_TRUE(u2i == i2u);
}

TEST(HandedXform, SceneModeAndBadModes) {
  TrkScene scene;
  Transform u2i, i2u;
  EXPECT_EQ(GetAxisXforms(scene.doc, &u2i, &i2u, -1), 0);  // unset: Z up
  scene.Fill([&] { scene.doc.SetInt(1, A_SCENE, SCENE_AXES); });
  EXPECT_EQ(GetAxisXforms(scene.doc, &u2i, &i2u, -1), 1);
  EXPECT_EQ(Vector(1, 2, 3) * i2u, Vector(1, 3, -2));
  // A mode read from a scene file outside 0..2 is answered, not fatal:
  // the mode as it stands and identity transforms.
  for (int32_t bad : {3, -5, 77}) {
    scene.Fill([&] { scene.doc.SetInt(bad, A_SCENE, SCENE_AXES); });
    u2i.SetRow(0, Vector(9, 9, 9));
    i2u.SetRow(0, Vector(9, 9, 9));
    EXPECT_EQ(GetAxisXforms(scene.doc, &u2i, &i2u, -1), bad);
    EXPECT_TRUE(u2i == Transform());
    EXPECT_TRUE(i2u == Transform());
    const HandedXform h(scene.doc, true);
    EXPECT_EQ(h.mode, bad);
    EXPECT_TRUE(h.userToInternal == Transform());
  }
  // A caller's bad mode is a programming error.
  EXPECT_ZV_ASSERT(GetAxisXforms(scene.doc, &u2i, &i2u, 3), "mode >= 0 && mode <= 2");
  EXPECT_ZV_ASSERT(MapAxisLockBits(0x22, 4), "mode >= 0 && mode <= 2");
}

TEST(HandedXform, PolarityBitsInUserAxes) {
  struct Case {
    int32_t bits, mode, out;
  } cases[] = {
      {0x7F, 0, 0x7F}, {0x180, 0, 0x180},  // mode 0 keeps everything
      {0x01, 1, 0x01}, {0x10, 2, 0x10},  {0x11, 1, 0x11},  // X bits stay
      {0x02, 1, 0x40}, {0x20, 1, 0x04},  {0x04, 1, 0x02},  {0x40, 1, 0x20},
      {0x02, 2, 0x04}, {0x20, 2, 0x40},  {0x04, 2, 0x02},  {0x40, 2, 0x20},
      {0x22, 1, 0x40}, {0x22, 2, 0x04},  {0x44, 1, 0x02},  {0x44, 2, 0x02},  // both: the plus bit
      {0x108, 1, 0x00}, {0x80, 2, 0x00}, {0x8B, 1, 0x41},  // other bits dropped
      {0x35, 1, 0x17}, {0x53, 2, 0x35},
  };
  for (const Case& c : cases) EXPECT_EQ(MapAxisLockBits(c.bits, c.mode), c.out) << c.bits << " mode " << c.mode;
}

TEST(HandedXform, CameraAtZeroAnglesHasTheCorrection) {
  TrkScene scene;
  for (int32_t mode : {0, 1, 2}) {
    const HandedXform h(scene.doc, true, mode);
    Transform xf;
    const Vector zero(0, 0, 0);
    h.FromUser(xf, nullptr, &zero);
    Transform C;
    C.SetRow(1, Vector(0, 0, 1));
    C.SetRow(2, Vector(0, -1, 0));
    EXPECT_TRUE(xf == C) << mode;
    Vector a(1, 1, 1);
    h.ToUser(xf, nullptr, &a);
    EXPECT_EQ(a.Length(), 0.0);
  }
  // The angles are about the internal axes in every mode; the origin stays
  // when only angles are set, and the position goes through the mode.
  const HandedXform h1(scene.doc, false, 1);
  Transform xf;
  xf.SetRow(3, Vector(4, 5, 6));
  const Vector ang(0.1, 0.2, 0.3);
  h1.FromUser(xf, nullptr, &ang);
  EXPECT_EQ(xf.Origin(), Vector(4, 5, 6));
  Transform ref;
  ref.RotFromAnglesYXZ(Vector(0.1, 0.3, 0.2));
  ref.SetRow(3, Vector(4, 5, 6));
  EXPECT_TRUE(xf == ref);
  const Vector up(1, 3, -2);
  h1.FromUser(xf, &up, nullptr);
  EXPECT_EQ(xf.Origin(), Vector(1, 2, 3));
}

TEST(HandedXform, RandomPosesRoundTrip) {
  TrkScene scene;
  std::mt19937 rng(13);
  std::uniform_real_distribution<double> U(-1, 1);
  for (int32_t mode : {0, 1, 2})
    for (bool camera : {true, false}) {
      const HandedXform h(scene.doc, camera, mode);
      for (int k = 0; k < 200; ++k) {
        SCOPED_TRACE(testing::Message() << "mode " << mode << " camera " << camera << " k " << k);
        // User values -> pose -> user values. The middle angle of each order
        // stays inside (-pi/2, pi/2): for a camera the first (about X), for
        // other objects the first too (about X of YXZ).
        const Vector pos(10 * U(rng), 10 * U(rng), 10 * U(rng));
        const Vector ang(1.5 * U(rng), M_PI * U(rng), M_PI * U(rng));
        Transform xf;
        h.FromUser(xf, &pos, &ang);
        Vector p2, a2;
        h.ToUser(xf, &p2, &a2);
        EXPECT_LT((p2 - pos).Length(), 1e-14 * 10);
        EXPECT_LT((a2 - ang).Length(), 1e-14 * 4);
        // Pose -> user values -> pose.
        Transform back;
        h.FromUser(back, &p2, &a2);
        EXPECT_LT(MaxDiff(back, xf), 1e-14 * 10);
      }
    }
}

}  // namespace
