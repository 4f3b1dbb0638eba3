// Hold spans of the stereo flags and the starting values a stereo pair takes
// from its shared frames: averages of the pair's geometry, computed here from
// the poses through the six-value conversion.
#include <gtest/gtest.h>

#include <vector>

#include "bundle/stereogeom.h"
#include "solver/framepose_kit.h"
#include "solver/solverun.h"

TEST(StereoSpans, RunsOfTheMaskBit) {
  PoseScene s;
  BuildPoseScene(s, 3, PoseOpts());
  CrankLens& L = *s.Cam().cam;
  struct Case {
    std::vector<uint16_t> flags;
    std::vector<int32_t> of;
  } cases[] = {
      {{0, 0, 0}, {}},
      {{0x40, 0x40, 0, 0x41, 0x80, 0x40}, {0, 0, -1, 1, -1, 2}},
      {{0x40, 0x40, 0x40}, {0, 0, 0}},
  };
  for (const Case& k : cases) {
    L.stereoFlags = k.flags;
    std::vector<StereoSpan> list(1);  // appended after what is there
    EXPECT_EQ(L.StereoSpans(0x40, list), k.of.empty() ? k.of : [&] {
      std::vector<int32_t> v = k.of;
      for (int32_t& x : v) x += x >= 0;
      return v;
    }());
    int32_t covered = 0;
    for (size_t i = 1; i < list.size(); ++i) {
      EXPECT_LT(list[i].first, list[i].end);
      for (int32_t f = list[i].first; f < list[i].end; ++f) EXPECT_TRUE(k.flags[f] & 0x40);
      covered += list[i].end - list[i].first;
    }
    int32_t want = 0;
    for (uint16_t f : k.flags) want += (f & 0x40) != 0;
    EXPECT_EQ(covered, want);
  }
}

TEST(ShareStereoFrames, AveragesOverSharedFrames) {
  PoseOpts po;
  po.frames = 6;
  PoseScene s;
  BuildPoseScene(s, 8, po, [](MemPhase& p) {
    p.shots.push_back(p.shots[0]);
    p.AddObject(-1, "Camera02", 1);
  });
  SolveRun& c = *s.crank;
  ASSERT_EQ(c.crank.obj.size(), 2u);
  CrankObj& left = *c.crank.obj[0];
  CrankObj& right = *c.crank.obj[1];
  CrankLens& L = *left.cam;
  L.stereoDominance = 0;
  left.active = right.active = 1;
  for (int32_t f = 0; f < 6; ++f) right.SetCamValid(f, f != 2);
  left.SetCamValid(4, false);
  // Right camera 6.5 cm to the side, a little turned and offset per frame.
  for (int32_t f = 0; f < 6; ++f) {
    StereoGeometry g;
    g.iod = 0.065 + 0.001 * f, g.vergence = 0.01 * f, g.roll = 0.002 * f;
    Transform rel;
    StereoRelXform(0, g, rel);
    right.SetFramePose(f, rel * left.GetFramePose(f));
  }
  for (int32_t& m : L.stereoMode) m = 0;
  L.stereoMode[0] = 2, L.stereoMode[5] = 2;
  L.stereoFlags = {0x40, 0x40, 0x40, 0x80, 0x80, 0x80};
  L.varySpans64.clear(), L.varySpans128.clear();
  L.spanOf64 = L.StereoSpans(0x40, L.varySpans64);
  L.spanOf128 = L.StereoSpans(0x80, L.varySpans128);
  ASSERT_EQ(L.ShareStereoFrames(right), 1);
  EXPECT_EQ(left.stereoLinked, 1);
  // Shared frames 0, 1, 3, 5.
  EXPECT_NEAR(L.stereoFixed[0], 0.065 + 0.001 * (0 + 1 + 3 + 5) / 4.0, 1e-12);
  EXPECT_NEAR(L.stereoFixed[5], 0.002 * (0 + 1 + 3 + 5) / 4.0, 1e-12);
  EXPECT_NEAR(L.varySpans64[0].value, 0.065 + 0.001 * 0.5, 1e-12);
  EXPECT_EQ(L.varySpans64[0].nUsed, 2);
  EXPECT_NEAR(L.varySpans128[0].value, 0.01 * 4.0, 1e-12);
  EXPECT_NEAR(L.stereoScale, L.varySpans64[0].value, 1e-15);
  // No shared frame: not linked.
  for (int32_t f = 0; f < 6; ++f) right.SetCamValid(f, false);
  EXPECT_EQ(L.ShareStereoFrames(right), 0);
  EXPECT_EQ(left.stereoLinked, 0);
}
