#include <gtest/gtest.h>

#include <cmath>

#include "bundle/bundlestep.h"
#include "bundle/crank.h"
#include "bundle/solvekit.h"
#include "foundation/parallel.h"

namespace {

GenScene Exact(uint32_t seed) {
  GenOptions o;
  o.frames = 8;
  o.trackers = 6;
  o.noise = 0.0;
  return MakeScene(seed, o);
}

}  // namespace

TEST(RmsError, OnePixelInUOrVGivesOneHpix) {
  for (int axis : {0, 1}) {
    SCOPED_TRACE(axis ? "v" : "u");
    GenScene s = Exact(1);
    Crank& c = *s.crank;
    c.BuildLayout();
    const CrankLens& L = *c.lens[0];
    const double base = c.RmsError(0);
    EXPECT_LT(c.obj[0]->rmsErr, 1e-3);
    // One pixel of the image's width, and one of its height (v runs over the height).
    const double du = 2.0 / L.shotW, dv = 2.0 * L.shotAspectRaw / L.shotW;
    for (auto& t : c.obj[0]->trks)
      for (auto& k : t->keys) {
        if (axis == 0) k.u += static_cast<float>(du);
        else k.v += static_cast<float>(dv);
      }
    (void)base;
    for (ParallelTaskPool* pool : {static_cast<ParallelTaskPool*>(nullptr), new ParallelTaskPool(3)}) {
      c.UsePool(pool);
      c.RmsError(0);
      EXPECT_NEAR(c.obj[0]->rmsErr, 1.0, 2e-3);
      c.UsePool(nullptr);
      delete pool;
    }
  }
}

TEST(RmsError, WeightlessKeysGiveZero) {
  GenScene s = Exact(2);
  Crank& c = *s.crank;
  for (auto& t : c.obj[0]->trks)
    for (auto& k : t->keys) k.w = 0.0f;
  c.BuildLayout();
  EXPECT_EQ(c.RmsError(1), 0.0);
  EXPECT_EQ(c.obj[0]->rmsErr, 0.0);
  for (auto& t : c.obj[0]->trks) EXPECT_EQ(t->trkRms, 0.0);
}

TEST(RmsError, WeightedAndPlainAgreePerObjectAndPoolsAgree) {
  GenOptions o;
  o.frames = 12;
  o.trackers = 10;
  o.movingObject = true;
  o.lensFlags = 0x3;
  o.quadratic = -0.02;
  GenScene s = MakeScene(3, o);
  Crank& c = *s.crank;
  c.BuildLayout();
  const double plain = c.RmsError(0);
  const double a0 = c.obj[0]->rmsErr, a1 = c.obj[1]->rmsErr;
  const double weighted = c.RmsError(1);
  EXPECT_NEAR(c.obj[0]->rmsErr, a0, 1e-12 * a0);
  EXPECT_NEAR(c.obj[1]->rmsErr, a1, 1e-12 * a1);
  ParallelTaskPool pool(4);
  c.UsePool(&pool);
  EXPECT_NEAR(c.RmsError(1), weighted, 1e-12 * weighted);
  EXPECT_NEAR(c.RmsError(0), plain, 1e-12 * plain);
  c.UsePool(nullptr);
}
