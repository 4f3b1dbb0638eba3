// The GeoHTrack panel's portable half: the axis-mode channel map, the
// spinners, the refresh rules of every value control and the value edits
// with their status text.
#include "viewmodel/geohpanel.h"

#include <gtest/gtest.h>

#include <string>

#include "geoh/geohops.h"
#include "geoh/geohview.h"
#include "mesh/testkit.h"
#include "scene/geohobj.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"

namespace {

using meshtest::MeshScene;

TEST(GeoHPanel, ControlsMapToChannelsByTheAxisMode) {
  // Entry i is the channel that control i edits. Only the second and third entries differ: with
  // axis mode 0 control 1 edits channel 1, while modes 1 and 2 both swap it with channel 2.
  // Controls 3, 4 and 5 edit channels 5, 3 and 4 in all three modes, so a control number is not a
  // channel number even with Z up.
  const int32_t zUp[] = {0, 1, 2, 5, 3, 4, 6}, yUp[] = {0, 2, 1, 5, 3, 4, 6};
  for (int32_t i = 0; i < kGeoHPanelValues; ++i) {
    EXPECT_EQ(GeoHPanelChannelForAxes(0, i), zUp[i]);
    EXPECT_EQ(GeoHPanelChannelForAxes(1, i), yUp[i]);
    EXPECT_EQ(GeoHPanelChannelForAxes(2, i), yUp[i]);
  }
  // Index 7 has a spinner, as the next test shows, but no channel behind it, so the map answers
  // -1.
  EXPECT_EQ(GeoHPanelChannelForAxes(0, 7), -1);
  MeshScene s;
  s.Fill([&] { s.doc.SetInt(1, A_SCENE, SCENE_AXES); });
  EXPECT_EQ(GeoHPanelChannel(s.doc, 1), 2);  // Y is channel 2
}

TEST(GeoHPanel, SpinnerSetUp) {
  const double deg = 3.14159265358979323846 / 180.0;
  // The second argument sets the step of the position spinner: 40.0 gives 0.2, a 200th of it.
  // Angle limits and steps are in radians, hence the deg factor.
  const GeoHSpinnerSetup x = GeoHPanelSpinnerSetup(0, 40.0), tilt = GeoHPanelSpinnerSetup(4, 40.0),
                         dist = GeoHPanelSpinnerSetup(6, 40.0), every = GeoHPanelSpinnerSetup(7, 40.0);
  EXPECT_EQ(x.kind, 3);
  EXPECT_DOUBLE_EQ(x.step, 0.2);
  EXPECT_EQ(x.minimum, -1e30);
  EXPECT_EQ(tilt.kind, 4);
  EXPECT_DOUBLE_EQ(tilt.maximum, 175 * deg);
  EXPECT_DOUBLE_EQ(tilt.step, 0.25 * deg);
  // Control 3 may wind through several turns, down to -1000 degrees, whereas control 4 stops at
  // 175.
  EXPECT_DOUBLE_EQ(GeoHPanelSpinnerSetup(3, 40.0).minimum, -1000 * deg);
  EXPECT_EQ(dist.minimum, 0.0);
  EXPECT_EQ(every.kind, 1);
  EXPECT_EQ(every.maximum, 1000.0);
}

// Builds one object whose keys and Y lock all sit on frame 5, the frame the tests below ask about.
struct Panel {
  MeshScene s;
  int32_t obj = -1;
  Panel() {
    s.Fill([&] {
      s.doc.SetDouble(30.0, A_OBJECT, s.camera, OBJ_WLDSZ);
      obj = CreateGeoHObj(s.doc, 0, 0, s.camera, -1, false);
      s.doc.activeObject = obj;
      // Channel 6 is left out of this loop, yet the cases without distLocked expect it unlocked at
      // frame 5, so they depend on the state CreateGeoHObj leaves.
      for (int32_t c = 0; c < 6; ++c) SetGeoHChannelLocked(s.doc, obj, c, 0, false);
      KeyGeoHChannel(s.doc, obj, 1, 5, 0.5);
      KeyGeoHChannel(s.doc, obj, 6, 5, 12.0);
      SetGeoHChannelLocked(s.doc, obj, 1, 5, true);
    });
  }
};

// Which value controls are enabled, greyed and keyed: (mode, key frame,
// distance locked) against X, Y (locked), Dist.
TEST(GeoHPanel, RefreshRulesOfTheValueControls) {
  // In mode 0 a key frame enables X without a lock but not Dist, which needs its own lock. In mode
  // 3 all three are enabled and keyed follows the fixture's keys, so Y and Dist are keyed and X is
  // not. Modes 4 to 7 grey Dist even when it is locked.
  struct Case {
    int32_t mode;
    bool keyFrame, distLocked;
    bool enabled[3], greyed[3], keyed[3];
  } cases[] = {
      {0, false, false, {false, true, false}, {false, false, false}, {false, true, false}},
      {0, false, true, {false, true, true}, {false, false, false}, {false, true, true}},
      {0, true, false, {true, true, false}, {false, false, false}, {false, true, false}},
      {1, false, true, {false, false, false}, {false, false, false}, {false, false, false}},
      {2, true, true, {false, false, false}, {false, false, false}, {false, false, false}},
      {3, false, false, {true, true, true}, {false, false, false}, {false, true, true}},
      {4, false, true, {true, true, false}, {false, false, true}, {false, false, false}},
      {5, true, true, {true, true, false}, {false, false, true}, {false, false, false}},
      {6, false, false, {true, true, false}, {false, false, true}, {false, false, false}},
      {7, false, false, {true, true, false}, {false, false, true}, {false, false, false}},
  };
  // Maps the three columns of a case to control numbers. With the scene's default axes these three
  // equal their channel numbers, so locking channel 6 shows on control 6.
  const int32_t controls[3] = {0, 1, 6};
  for (const Case& k : cases) {
    // A new scene for each case keeps one case's key frame and distance lock out of the next.
    Panel p;
    p.s.Fill([&] {
      if (k.keyFrame) SetGeoHKeyFrame(p.s.doc, p.obj, 5, true);
      if (k.distLocked) SetGeoHChannelLocked(p.s.doc, p.obj, 6, 5, true);
    });
    const GeoHPanelState st = GeoHPanelRefreshState(p.s.doc, p.obj, 5, k.mode);
    for (int32_t j = 0; j < 3; ++j) {
      const int32_t i = controls[j];
      EXPECT_EQ(st.valueEnabled[i], k.enabled[j]) << "mode " << k.mode << " control " << i;
      EXPECT_EQ(st.valueGreyed[i], k.greyed[j]) << "mode " << k.mode << " control " << i;
      EXPECT_EQ(st.valueKeyed[i], k.keyed[j]) << "mode " << k.mode << " control " << i;
    }
    // The lock boxes, the key box and the done button follow the frame's data alone, so the same
    // answers hold in all the modes.
    EXPECT_TRUE(st.lockChecked[1]);
    EXPECT_FALSE(st.lockChecked[0]);
    EXPECT_EQ(st.lockChecked[6], k.distLocked);
    EXPECT_EQ(st.keyChecked, k.keyFrame);
    EXPECT_TRUE(st.doneEnabled);
  }
  Panel p;
  // An object of -1 stands for no object: the refresh must still return a usable state, with its
  // controls off.
  const GeoHPanelState none = GeoHPanelRefreshState(p.s.doc, -1, 5, 0);
  EXPECT_FALSE(none.haveObject || none.keyEnabled || none.valueEnabled[0] || none.doneEnabled || none.lockEnabled[0]);
  EXPECT_EQ(none.swatchColor, 0x404040);
}

TEST(GeoHPanel, ValuesShowTheModeAndRefusalsSayCouldNot) {
  Panel p;
  GeoHPanelState st = GeoHPanelRefreshState(p.s.doc, p.obj, 5, GEOHVIEW_LOCKS);
  EXPECT_DOUBLE_EQ(st.value[1], 0.5);
  EXPECT_DOUBLE_EQ(st.value[6], 12.0);
  std::string status;
  // Distance cannot be set in this mode, so the edit is refused and the returned text names the
  // channel.
  p.s.Fill([&] { status = GeoHPanelApplyValue(p.s.doc, 6, p.obj, 5, GEOHVIEW_WORLD, 3.0); });
  EXPECT_EQ(status, "Could NOT Set key on geo distance");
  // The fixture gives channel 2 neither a key nor a lock at frame 5, yet the edit is accepted and
  // reads back.
  p.s.Fill([&] { status = GeoHPanelApplyValue(p.s.doc, 2, p.obj, 5, GEOHVIEW_LOCKS, 0.75); });
  EXPECT_EQ(status, "");
  EXPECT_DOUBLE_EQ(GetGeoHChannel(p.s.doc, p.obj, 2, 5), 0.75);
  // With Y up the Y control keys channel 2.
  p.s.Fill([&] { p.s.doc.SetInt(1, A_SCENE, SCENE_AXES); });
  // The axis swap applies to writes too: control 1 replaces the 0.75 in channel 2, and channel 1
  // keeps its 0.5.
  p.s.Fill([&] { status = GeoHPanelApplyValue(p.s.doc, 1, p.obj, 5, GEOHVIEW_LOCKS, -0.25); });
  EXPECT_DOUBLE_EQ(GetGeoHChannel(p.s.doc, p.obj, 2, 5), -0.25);
  EXPECT_DOUBLE_EQ(GetGeoHChannel(p.s.doc, p.obj, 1, 5), 0.5);
}

}  // namespace
