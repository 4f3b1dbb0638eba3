// Axis conventions: the transforms agree with the point importer's reading
// of user coordinates, invert each other, and the lock bits trade Y and Z in
// the Y-up modes only.
#include "solver/axes.h"
#include "solver/handed.h"

#include <gtest/gtest.h>

#include "scene/ptimport.h"
#include "scenedb/schema.h"
#include "support/trkscene.h"

namespace {

TEST(AxesTest, TransformsMatchTheSceneAxesAndInvert) {
  TrkScene scene;
  const Vector p(1.5, -2.25, 3.0);
  for (int32_t mode : {0, 1, 2}) {
    Transform toUser, toInternal;
    EXPECT_EQ(GetAxisXforms(scene.doc, &toInternal, &toUser, mode), mode);
    const Vector user = p * toUser;
    const Vector back = PointFromSceneAxes(mode, user);
    EXPECT_NEAR((back - p).Length(), 0, 1e-15) << mode;
    EXPECT_NEAR((user * toInternal - p).Length(), 0, 1e-15) << mode;
    // The scene's own mode through -1.
    scene.Fill([&] { scene.doc.SetInt(mode, A_SCENE, SCENE_AXES); });
    Transform u2, i2;
    EXPECT_EQ(GetAxisXforms(scene.doc, &i2, &u2, -1), mode);
    EXPECT_TRUE(u2 == toUser) << mode;
  }
}

TEST(AxesTest, LockBitsTradeYAndZForYUp) {
  TrkScene scene;
  struct Case {
    int32_t mode, in, out;
  } cases[] = {
      {0, 0x1F, 0x1F}, {1, 0x2, 0x4},  {1, 0x4, 0x2},    {2, 0x6, 0x6},   {1, 0x9, 0x9},
      {2, 0x12, 0x14}, {1, 0x20, 0x40}, {2, 0x51, 0x31}, {0, 0x60, 0x60}, {1, 0x77, 0x77},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SwapAxisLockBits(scene.doc, c.in, c.mode), c.out) << c.mode << " " << c.in;
    EXPECT_EQ(SwapAxisLockBits(scene.doc, c.out, c.mode), c.in);
  }
}

}  // namespace
