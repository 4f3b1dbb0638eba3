// Automatic keys from the solved point of a tracker.
#include "tracking/autokey.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "scene/objpath.h"
#include "tracking/testkit.h"
#include "tracking/trkdir.h"

namespace {

using namespace trktest;

using V = std::vector<int32_t>;

TEST(AutoKeyCandidates, SpacingCountsFromTheAnchorBehind) {
  struct Case {
    V anchors;
    int32_t d;
    bool backward;
    V want;
  };
  // With anchors 10 and 35 and a spacing of 10, going forward gives 10 - 10 = 0, then 20 and 30
  // (40 would pass the anchor at 35), then 45 and 55. Going backward counts down from 35 instead,
  // so the gap holds 25 and 15. The vectors are compared in order, so the sequence matters too.
  const Case cases[] = {
      {{10, 35}, 10, false, {0, 20, 30, 45, 55}},
      {{10, 35}, 10, true, {45, 55, 25, 15, 0}},
      {{10, 20, 40}, 7, false, {3, 17, 27, 34, 47, 54}},
      {{10, 20, 40}, 7, true, {47, 54, 33, 26, 13, 3}},
      {{10, 35}, 0, false, {}},
      {{10, 35}, -5, true, {}},  // a negative interval is off
      {{0, 60}, 100, false, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(AutoKeyCandidates(c.anchors, c.d, 0, 60, c.backward), c.want) << c.d;
}

class AutoKeyTest : public TrkFixture {
 protected:
  void SetUp() override {
    scene.Fill([&] {
      doc.SetInt(60, A_SHOT, scene.shot, SHOT_END);
      doc.SetDouble(100.0, A_OBJECT, scene.camera, OBJ_WLDSZ);
    });
    for (int32_t n = 0; n <= 60; ++n) {
      // The camera slides as it turns, so the keyed frames see the point from different places and
      // its position in depth can be recovered.
      scene.SetPose(scene.camera, n, Vector(-10 + 0.3 * n, -50, 3), Vector(0.0, 0.1 - 0.003 * n, 0.0));
      scene.SetFov(scene.camera, n, 0.8);
    }
  }
  template <typename F>
  void Group(F f) {
    doc.BeginUndo();
    f();
    doc.AcceptUndo("test");
  }
  // An independent projection: the camera looks along -z, and 0.4 is half the 0.8 field of view
  // given in SetUp, so the two must change together.
  Point Project(const Vector& X, int32_t n) {
    const Vector p = X * Transform::Inverse(scene.Pose(scene.camera, n));
    const double f = 1.0 / std::tan(0.4);
    return Point(f * p.x / -p.z, -f * scene.Aspect() * p.y / -p.z);
  }
  // A tracker tracking X over 0..60, keyed at the given frames.
  int32_t Keyed(const Vector& X, const V& keys, int32_t interval, bool backward = false) {
    const int32_t t = scene.AddTracker();
    scene.Fill([&] {
      axs.SetTrkBackwardFlag(t, backward);
      axs.SetTrkEnabled(t, backward ? 60 : 0, true);
      for (int32_t n = 0; n <= 60; ++n) axs.SetTrkFrame(t, n, TRK_FLAGS_TRACKED, Project(X, n), 0.9, true);
      // Keys go in after the tracked frames, because the loop above would otherwise overwrite
      // their key flags.
      for (int32_t k : keys) {
        axs.SetTrkKey(t, k, Project(X, k), true);
        axs.SetTrkFrame(t, k, TRK_FLAGS_KEY, Project(X, k), 0.0, true);
      }
      doc.SetInt(interval, A_TRACKER, t, TRACKER_AUTOKEY);
    });
    return t;
  }
  V Keys(int32_t t) {
    V v;
    for (int32_t i = 0; i < axs.TrkKeyCount(t); ++i) v.push_back(axs.GetTrkKey(t, i).frame);
    return v;
  }
};

TEST_F(AutoKeyTest, KeysGoWhereTheSolvedPointProjects) {
  const Vector X(2, 5, 1);
  for (bool backward : {false, true}) {
    const int32_t t = Keyed(X, {10, 35}, 10, backward);
    Group([&] { GenerateTrkAutoKeys(axs, t); });
    // Keys are listed by ascending frame in both directions; only the frames inside the gap
    // differ, 15 and 25 against 20 and 30.
    EXPECT_EQ(Keys(t), backward ? (V{0, 10, 15, 25, 35, 45, 55}) : (V{0, 10, 20, 30, 35, 45, 55}));
    EXPECT_FALSE(axs.IsTrkZWT(t));
    EXPECT_EQ(doc.GetInt(A_TRACKER, t, TRACKER_ISSOLVED), 1);
    for (int32_t n : Keys(t)) {
      const Point want = Project(X, n);
      EXPECT_NEAR(axs.GetTrkPos(t, n, false).x, want.x, 1e-6) << n;
      EXPECT_NEAR(axs.GetTrkPos(t, n, false).y, want.y, 1e-6) << n;
      EXPECT_EQ(axs.GetTrkHist(t, n).flags, TRK_FLAGS_KEY) << n;
    }
  }
}

TEST_F(AutoKeyTest, NothingWithoutAnIntervalOrTwoKeysAndDisabledFramesAreSkipped) {
  const Vector X(-1, 3, 2);
  for (const auto& [keys, interval] : {std::pair<V, int32_t>{{10, 35}, 0}, {{10, 35}, -10}, {{10}, 10}}) {
    const int32_t t = Keyed(X, keys, interval);
    // Taken after Keyed, so a difference can only come from the generation itself.
    const std::string bytes = scene.Bytes();
    Group([&] { GenerateTrkAutoKeys(axs, t); });
    EXPECT_EQ(scene.Bytes(), bytes) << interval;
  }
  const int32_t t = Keyed(X, {10, 35}, 10);
  scene.Fill([&] {
    // Off from 18 and on again from 22: candidate 20 falls in the disabled stretch and is dropped,
    // while 30 keeps its place instead of being counted anew from 22.
    axs.SetTrkEnabled(t, 18, false);
    axs.SetTrkEnabled(t, 22, true);
    doc.SetInt(1, A_TRACKER, t, TRACKER_ISZWT);
  });
  Group([&] { GenerateTrkAutoKeys(axs, t); });
  EXPECT_EQ(Keys(t), (V{0, 10, 30, 35, 45, 55}));
  EXPECT_TRUE(axs.IsTrkZWT(t));
}

}  // namespace
