// The coarse motion model: from shown trackers (the rotation is the last
// tracker's), identity without trackers and search, and the blip
// constellation search finding a pan.
#include "features/coarse.h"

#include <gtest/gtest.h>

#include <cmath>

#include "scenedb/objattr.h"
#include "testkit.h"

using namespace feattest;

namespace {

class Coarse : public ::testing::Test {
 protected:
  BlipHooksScope hooks_;
  TrkScene scene{10};
  SceneDoc& doc = scene.doc;
  int32_t shot = scene.shot, cam = scene.camera;
  ScopedConfig cfg;
  void SetUp() override {
    scene.Fill([&] {
      doc.SetInt(1920, A_SHOT, shot, SHOT_IMGWIDTH);
      doc.SetInt(1080, A_SHOT, shot, SHOT_IMGHEIGHT);
      doc.SetDouble(1920.0 / 1080, A_SHOT, shot, SHOT_ASPECT);
      SetBlipDefaults(doc, shot, 1);
      doc.SetInt(static_cast<int32_t>(ConfigTag("cort")), A_OBJECT, cam, OBJ_COCO);
    });
  }
  int32_t Tracker(Point a, Point b) {
    const int32_t t = scene.AddTracker();
    scene.Fill([&] {
      Trk(doc).SetTrkEnabled(t, 0, true);
      Trk(doc).SetTrkFrame(t, 3, 15, a, 1, false);
      Trk(doc).SetTrkFrame(t, 4, 15, b, 1, false);
      Trk(doc).SetTrkShown(t, true);
    });
    return t;
  }
};

TEST_F(Coarse, MapModes) {
  CoarseCoef c;
  float x = 0, y = 0;
  c.Map(0.25f, -0.5f, x, y);
  EXPECT_EQ(x, 0.25f);
  EXPECT_EQ(y, -0.5f);
  c.mode = 1, c.c[0] = 0.1, c.c[6] = -0.2;
  c.Map(0.25f, -0.5f, x, y);
  EXPECT_FLOAT_EQ(x, 0.35f);
  EXPECT_FLOAT_EQ(y, -0.7f);
  c.mode = 3, c.c[1] = 1, c.c[8] = 1, c.c[3] = 2, c.c[11] = 4;
  c.Map(0.5f, 0.5f, x, y);
  EXPECT_FLOAT_EQ(x, 0.1f + 0.5f + 0.5f);
  EXPECT_FLOAT_EQ(y, -0.2f + 0.5f + 1.0f);
}

TEST_F(Coarse, FromTrackers) {
  // Without trackers or search the model is the identity.
  CoarseCoef m = CoarseEstimator::Estimate(doc, shot, cam, 3, 4);
  EXPECT_EQ(m.mode, 0);
  EXPECT_EQ(m.c[0], 0);
  // One tracker: its own shift.
  Tracker({0.1, 0.2}, {0.13, 0.19});
  m = CoarseEstimator::Estimate(doc, shot, cam, 3, 4);
  EXPECT_EQ(m.mode, 1);
  EXPECT_NEAR(m.c[0], 0.03, 1e-7);
  EXPECT_NEAR(m.c[6], -0.01, 1e-7);
  // Two trackers turned by 0.1 about their centroid: a rotation.
  const double th = 0.1;
  Tracker({0.3, 0.2}, {0.13 + 0.2 * std::cos(th) - 0 * std::sin(th), 0.19 + 0.2 * std::sin(th)});
  m = CoarseEstimator::Estimate(doc, shot, cam, 3, 4);
  EXPECT_EQ(m.mode, 2);
  float x = 0, y = 0;
  m.Map(0.3f, 0.2f, x, y);
  EXPECT_NEAR(std::atan2(m.c[7], m.c[1]), th, 0.01);
  // A hidden tracker does not count.
  const int32_t t = Tracker({0.5, 0.5}, {0.9, 0.9});
  scene.Fill([&] { Trk(doc).SetTrkShown(t, false); });
  EXPECT_NEAR(std::atan2(CoarseEstimator::Estimate(doc, shot, cam, 3, 4).c[7], m.c[1]), th, 0.01);
}

TEST_F(Coarse, ConstellationsFindAPan) {
  SynthSetup setup;
  setup.frames = 6;
  setup.panPerFrame = 0.04;
  SynthWorld world(setup);
  PutSynthBlips(doc, shot, static_cast<int16_t>(cam), world, 0, 9);
  const struct {
    const char* key;
    double v;
  } profile[] = {{"enac", 1}, {"n1st", 30}, {"n2nd", 60}, {"m1st", 8},   {"mmat", 4},
                 {"mxad", 6}, {"adjd", 0.12}, {"cdis", 1}, {"mpan", 0.3}, {"rctr", 0.9}};
  for (auto& p : profile) cfg.Set("cort", p.key, p.v);
  const CoarseCoef m = CoarseEstimator::Estimate(doc, shot, cam, 2, 3);
  EXPECT_EQ(m.mode, 1);
  EXPECT_NEAR(m.c[0], -1.2 * 0.04, 0.006);
  // Blips of another object give empty sets: the identity.
  scene.Fill([&] { doc.SetInt(99, A_OBJECT, cam, OBJ_COCO); });
  EXPECT_EQ(CoarseEstimator::Estimate(doc, shot, cam, 2, 3).mode, 0);
}

}  // namespace
