// Key, lock and enable rows of hierarchy objects: tracks read in the scene's
// direction, the sorted key-frame list, the inverted storage of the
// parameter locks, and the refusals of a locked object.
#include "scene/geohkeys.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "scene/doc.h"
#include "scene/testkit.h"
#include "scenedb/binkeys.h"
#include "scenedb/genkey.h"
#include "scenedb/objattr.h"

namespace {

using namespace objtest;

// Every test works on object o, a child of cam in hierarchy tracking mode. Edits go through Edit,
// which keeps them out of the undo history, and complaints counts the messages that refused calls
// raise.
class GeoHKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shot = AddShot(doc, 50);
    cam = AddObject(doc, shot);
    o = AddObject(doc, shot, cam);
    Unrecorded(doc, [&] { doc.SetInt(SOLVE_GEOHTRACK, A_OBJECT, o, OBJ_SOLVEMD); });
  }
  // Reads the stored rows in their stored order without sorting, so a comparison also proves the
  // order the setters keep.
  std::vector<int32_t> KeyFrames() {
    std::vector<int32_t> v;
    const int32_t n = doc.GetSafeCount(A_OBJECT, o, OBJ_GEOHKEYS);
    for (int32_t i = 0; i < n; ++i) v.push_back(doc.GetInt(A_OBJECT, o, OBJ_GEOHKEYS, i));
    return v;
  }
  void Edit(const std::function<void()>& f) { Unrecorded(doc, f); }

  SceneDoc doc;
  Complaints complaints;
  int32_t shot = -1, cam = -1, o = -1;
};

// A transition holds from its frame on in the scene's direction. On at 10 covers 10, 11 and 12
// going forward, but 8, 9 and 10 going backward; frame 10 is on either way.
TEST_F(GeoHKeysTest, EnableTracksFollowTheSceneDirection) {
  struct Case {
    int32_t backward;
    std::vector<bool> want;  // frames 8..12 after on at 10
  } cases[] = {{0, {false, false, true, true, true}}, {1, {true, true, true, false, false}}};
  for (const Case& c : cases) {
    Edit([&] {
      doc.SetInt(c.backward, A_SCENE, SCENE_GEOHBWD);
      // Starts each direction with an empty track.
      doc.MakeList(DT_ENAKEY, nullptr, 4, A_OBJECT, o, OBJ_GEOHENA);
      EXPECT_TRUE(SetGeoHEnabled(doc, o, 10, true));
    });
    for (int32_t f = 8; f <= 12; ++f) EXPECT_EQ(IsGeoHEnabled(doc, o, f), c.want[f - 8]) << c.backward << " " << f;
    EXPECT_TRUE(IsGeoHEnabledKeyed(doc, o, 10));
    EXPECT_FALSE(IsGeoHEnabledKeyed(doc, o, 11));
    // With its only key gone the track is off at every frame, in both directions.
    Edit([&] { EXPECT_TRUE(UnkeyGeoHEnabled(doc, o, 10, 0)); });
    for (int32_t f = 8; f <= 12; ++f) EXPECT_FALSE(IsGeoHEnabled(doc, o, f));
  }
}

TEST_F(GeoHKeysTest, KeyFramesStaySorted) {
  Edit([&] {
    // Given out of order and with 7 twice; each frame must be stored once, in its sorted place.
    for (int32_t f : {7, 3, 12, 7, 30}) SetGeoHKeyFrame(doc, o, f, true);
  });
  EXPECT_EQ(KeyFrames(), (std::vector<int32_t>{3, 7, 12, 30}));
  // The result is a position in the list, not a frame: 12 is third in 3, 7, 12, 30, so 2. A frame
  // without a key gives -1.
  EXPECT_EQ(FindGeoHKeyFrame(doc, o, 12), 2);
  EXPECT_EQ(FindGeoHKeyFrame(doc, o, 13), -1);
  Edit([&] { SetGeoHKeyFrame(doc, o, 7, false); });
  EXPECT_EQ(KeyFrames(), (std::vector<int32_t>{3, 12, 30}));
  // Frame 5 has no key itself; mode 4 still removes the later ones, 12 and 30, and keeps 3. Mode
  // 0, used below, removes just the key at the given frame.
  Edit([&] { UnkeyGeoHKeyFrame(doc, o, 5, 4); });  // from 5 on
  EXPECT_EQ(KeyFrames(), (std::vector<int32_t>{3}));
  Edit([&] { UnkeyGeoHKeyFrame(doc, o, 3, 0); });
  EXPECT_TRUE(KeyFrames().empty());
}

TEST_F(GeoHKeysTest, ParameterLocksAreStoredInverted) {
  // Without transitions the pose parameters are locked and the distance is not.
  for (int32_t p = 0; p < 6; ++p) EXPECT_TRUE(IsGeoHLocked(doc, o, p, 20)) << p;
  EXPECT_FALSE(IsGeoHLocked(doc, o, 6, 20));
  Edit([&] {
    // Unlocking at 20 leaves the frames before it at the default, so parameter 2 is still locked
    // at 19 and free from 20 on.
    EXPECT_TRUE(SetGeoHLocked(doc, o, 2, 20, false));
    EXPECT_TRUE(SetGeoHLocked(doc, o, 6, 20, true));
  });
  EXPECT_TRUE(IsGeoHLocked(doc, o, 2, 19));
  EXPECT_FALSE(IsGeoHLocked(doc, o, 2, 20));
  EXPECT_TRUE(IsGeoHLocked(doc, o, 6, 25));
  // The lists hold "unlocked" for 0-5 and "locked" for the distance: both on.
  BinKeys two(doc, A_OBJECT, o, OBJ_GEOHLOCKS + 2), six(doc, A_OBJECT, o, OBJ_GEOHLOCKS + 6);
  ASSERT_EQ(two.count, 1);
  ASSERT_EQ(six.count, 1);
  EXPECT_TRUE(two.Value(0));
  EXPECT_TRUE(six.Value(0));
  // Removing the only transition brings back the default, locked, also at later frames such as 30.
  Edit([&] { EXPECT_TRUE(UnkeyGeoHLocked(doc, o, 2, 20, 0)); });
  EXPECT_TRUE(IsGeoHLocked(doc, o, 2, 30));
  Edit([&] { EXPECT_TRUE(SetGeoHLockValue(doc, o, 4, 9, 0.5)); });
  // The value goes to the parameter's own channel, OBJ_GEOHCHAN + 4, not to its lock list.
  EXPECT_DOUBLE_EQ(GenKeyCurve(&doc, 1, A_OBJECT, o, OBJ_GEOHCHAN + 4).Eval1(9), 0.5);
  EXPECT_FALSE(SetGeoHLockValue(doc, o, 7, 9, 0.5));  // no parameter 7
}

TEST_F(GeoHKeysTest, ALockedObjectRefusesEverySetter) {
  Edit([&] {
    SetGeoHKeyFrame(doc, o, 4, true);
    SetGeoHLockValue(doc, o, 0, 4, 1.0);
    // The lock comes last, because the two setters above would be refused once it is on.
    doc.SetInt(1, A_OBJECT, o, OBJ_GEOHLOCK);
  });
  const std::vector<std::function<bool()>> setters = {
      [&] { return SetGeoHEnabled(doc, o, 4, true); },     [&] { return UnkeyGeoHEnabled(doc, o, 4, 0); },
      [&] { return SetGeoHKeyFrame(doc, o, 9, true); },    [&] { return UnkeyGeoHKeyFrame(doc, o, 4, 0); },
      [&] { return SetGeoHLocked(doc, o, 1, 4, false); },  [&] { return UnkeyGeoHLocked(doc, o, 1, 4, 0); },
      [&] { return SetGeoHLockValue(doc, o, 0, 4, 2.0); }, [&] { return UnkeyGeoHLockValue(doc, o, 0, 4); },
      [&] { return SetGeoHLockValueKeyType(doc, o, 0, 4, 1); },
  };
  for (size_t i = 0; i < setters.size(); ++i) {
    // Starts as true, so only a setter that really answers false passes.
    bool ok = true;
    Edit([&] { ok = setters[i](); });
    EXPECT_FALSE(ok) << i;
  }
  // One complaint for each refused call, nine here. The checks after it show that nothing was
  // stored: no key at 9, channel 0 still 1.0 and not 2.0, parameter 1 still locked.
  EXPECT_EQ(complaints.count, static_cast<int>(setters.size()));
  EXPECT_EQ(KeyFrames(), (std::vector<int32_t>{4}));
  EXPECT_DOUBLE_EQ(GenKeyCurve(&doc, 1, A_OBJECT, o, OBJ_GEOHCHAN + 0).Eval1(4), 1.0);
  EXPECT_TRUE(IsGeoHLocked(doc, o, 1, 10));
}

// The test installs no joint hooks of its own, so the current ones must report that there is no
// pose and that no channel value was set.
TEST_F(GeoHKeysTest, HeadlessHierarchyHasNoJoints) {
  GeoHJointPose pose;
  EXPECT_FALSE(CurrentGeoHJointHooks().EvalGeoHJoint(doc, o, 3, pose));
  EXPECT_EQ(CurrentGeoHJointHooks().SetGeoHChannelValue(doc, o, 1, 0, 3, 1.0, 0), 0);
}

}  // namespace
