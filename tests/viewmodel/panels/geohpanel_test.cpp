// The GeoHTrack panel's portable half: the axis-mode channel map, the
// spinners, the refresh rules of every value control and the value edits
// with their status text.
#include "viewmodel/panels/geohpanel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/menucmd.h"
#include "foundation/str.h"
#include "geoh/geohops.h"
#include "geoh/geohview.h"
#include "mesh/testkit.h"
#include "scene/geohkeys.h"
#include "scene/geohobj.h"
#include "scenedb/binkeys.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"

namespace {

using meshtest::MeshScene;

TEST(GeoHPanel, ControlsMapToChannelsByTheAxisMode) {
  // The index is the panel control, the entry its channel. Y and Z trade places when the axis mode
  // is not 0. Controls 3 to 5 go to channels 5, 3 and 4 in both tables, and the distance is 6 in
  // both.
  const int32_t zUp[] = {0, 1, 2, 5, 3, 4, 6}, yUp[] = {0, 2, 1, 5, 3, 4, 6};
  for (int32_t i = 0; i < kGeoHPanelValues; ++i) {
    EXPECT_EQ(GeoHPanelChannelForAxes(0, i), zUp[i]);
    EXPECT_EQ(GeoHPanelChannelForAxes(1, i), yUp[i]);
    EXPECT_EQ(GeoHPanelChannelForAxes(2, i), yUp[i]);
  }
  // A control past the value controls has no channel and gives -1.
  EXPECT_EQ(GeoHPanelChannelForAxes(0, 7), -1);
  MeshScene s;
  s.Fill([&] { s.doc.SetInt(1, A_SCENE, SCENE_AXES); });
  EXPECT_EQ(GeoHPanelChannel(s.doc, 1), 2);  // Y is channel 2
}

TEST(GeoHPanel, SpinnerSetUp) {
  // Angles are kept in radians, so the limits are written as degrees times deg: 175 for control 4,
  // -1000 for control 3. The distance, control 6, has a floor of 0, while X is practically open at
  // -1e30.
  const double deg = 3.14159265358979323846 / 180.0;
  const GeoHSpinnerSetup x = GeoHPanelSpinnerSetup(0, 40.0), tilt = GeoHPanelSpinnerSetup(4, 40.0),
                         dist = GeoHPanelSpinnerSetup(6, 40.0), every = GeoHPanelSpinnerSetup(7, 40.0);
  EXPECT_EQ(x.kind, 3);
  EXPECT_DOUBLE_EQ(x.step, 0.2);
  EXPECT_EQ(x.minimum, -1e30);
  EXPECT_EQ(tilt.kind, 4);
  EXPECT_DOUBLE_EQ(tilt.maximum, 175 * deg);
  EXPECT_DOUBLE_EQ(tilt.step, 0.25 * deg);
  EXPECT_DOUBLE_EQ(GeoHPanelSpinnerSetup(3, 40.0).minimum, -1000 * deg);
  EXPECT_EQ(dist.minimum, 0.0);
  EXPECT_EQ(every.kind, 1);
  EXPECT_EQ(every.maximum, 1000.0);
}

struct Panel {
  MeshScene s;
  int32_t obj = -1;
  Panel() {
    s.Fill([&] {
      s.doc.SetDouble(30.0, A_OBJECT, s.camera, OBJ_WLDSZ);
      obj = CreateGeoHObj(s.doc, 0, 0, s.camera, -1, false);
      s.doc.activeObject = obj;
      // An empty pose list reads as locked on all frames, so the six pose channels are freed from
      // frame 0 on. Channel 6 is free when its list is empty and needs no call.
      for (int32_t c = 0; c < 6; ++c) SetGeoHChannelLocked(s.doc, obj, c, 0, false);
      // At frame 5 this set-up leaves X free and without a key, Y keyed at 0.5 and locked, and the
      // distance keyed at 12.0 but free: three different states for the three controls tested.
      KeyGeoHChannel(s.doc, obj, 1, 5, 0.5);
      KeyGeoHChannel(s.doc, obj, 6, 5, 12.0);
      SetGeoHChannelLocked(s.doc, obj, 1, 5, true);
    });
  }
};

// Which value controls are enabled, greyed and keyed: (mode, key frame,
// distance locked) against X, Y (locked), Dist.
TEST(GeoHPanel, RefreshRulesOfTheValueControls) {
  // In mode 0 a control opens when its channel is locked or, for X and Y, when the frame is a key
  // frame; the distance waits for its own lock. Its key at frame 5 shows only together with the
  // lock, as the first two rows tell. Modes 1 and 2 open nothing here. Mode 3 opens all three and
  // shows keys whatever the locks. Modes 4 to 7 open X and Y and grey the distance.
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
  const int32_t controls[3] = {0, 1, 6};
  for (const Case& k : cases) {
    // Each row gets a new scene, since its key frame and distance lock would otherwise leak into
    // the next row.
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
    EXPECT_TRUE(st.lockChecked[1]);
    EXPECT_FALSE(st.lockChecked[0]);
    EXPECT_EQ(st.lockChecked[6], k.distLocked);
    EXPECT_EQ(st.keyChecked, k.keyFrame);
    EXPECT_TRUE(st.doneEnabled);
  }
  Panel p;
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
  // The distance cannot be set in world mode. The refusal comes back as text, and an accepted
  // value as an empty string, as the next edit shows.
  p.s.Fill([&] { status = GeoHPanelApplyValue(p.s.doc, 6, p.obj, 5, GEOHVIEW_WORLD, 3.0); });
  EXPECT_EQ(status, "Could NOT Set key on geo distance");
  p.s.Fill([&] { status = GeoHPanelApplyValue(p.s.doc, 2, p.obj, 5, GEOHVIEW_LOCKS, 0.75); });
  EXPECT_EQ(status, "");
  EXPECT_DOUBLE_EQ(GetGeoHChannel(p.s.doc, p.obj, 2, 5), 0.75);
  // With Y up the Y control keys channel 2.
  p.s.Fill([&] { p.s.doc.SetInt(1, A_SCENE, SCENE_AXES); });
  p.s.Fill([&] { status = GeoHPanelApplyValue(p.s.doc, 1, p.obj, 5, GEOHVIEW_LOCKS, -0.25); });
  EXPECT_DOUBLE_EQ(GetGeoHChannel(p.s.doc, p.obj, 2, 5), -0.25);
  // Channel 1 still has the 0.5 from the set-up, so the Y control did not write there.
  EXPECT_DOUBLE_EQ(GetGeoHChannel(p.s.doc, p.obj, 1, 5), 0.5);
}

}  // namespace

namespace {

std::string NewestUndo(const SceneDoc& doc) {
  Str s;
  return doc.GetUndoText(s, 0) ? s.Text() : "";
}

// A root with a child and a grandchild.
struct Chain {
  MeshScene s;
  int32_t root = -1, child = -1, grand = -1;
  // Parents are made first, because a child is created with its parent's index.
  Chain() {
    s.Fill([&] {
      root = CreateGeoHObj(s.doc, 0, 0, s.camera, -1, false);
      child = CreateGeoHObj(s.doc, 0, 0, root, -1, false);
      grand = CreateGeoHObj(s.doc, 0, 0, child, -1, false);
    });
  }
};

TEST(GeoHPanel, CommandsAreOneStepEachWithTheirNames) {
  Chain t;
  SceneDoc& d = t.s.doc;
  d.currentFrame = 5;  // new objects carry a key frame at 0
  // A lock button locks its channel through the axis map.
  GeoHPanelCommand(d, t.child, IDC_GEOH_Z, 1, false, 0);
  EXPECT_TRUE(IsGeoHChannelLocked(d, t.child, 2, d.currentFrame));
  EXPECT_EQ(NewestUndo(d), "Set GeoHTrack joint locked");
  struct Right {
    int32_t mods;
    const char* name;
  } rights[] = {{0, "Delete locked key on joint"}, {kGeoHShift, "Truncate locked keys on joint"},
                {kGeoHCtrl, "Delete all locked keys on joint"}};
  // This loop checks just the step names, for one button and three modifiers; what stays in the
  // lock list is traced in the right-click test further down.
  for (const Right& r : rights) {
    GeoHPanelCommand(d, t.child, IDC_GEOH_Z, 0, true, r.mods);
    EXPECT_EQ(NewestUndo(d), r.name);
  }
  // Ctrl-click on Key marks only the child; a plain click every ancestor too.
  GeoHPanelCommand(d, t.child, IDC_GEOH_KEY, 1, false, kGeoHCtrl);
  EXPECT_EQ(NewestUndo(d), "Set GeoHTrack Keys");
  EXPECT_GE(FindGeoHKeyFrame(d, t.child, d.currentFrame), 0);
  EXPECT_LT(FindGeoHKeyFrame(d, t.root, d.currentFrame), 0);
  EXPECT_LT(FindGeoHKeyFrame(d, t.grand, d.currentFrame), 0);
  // The plain click reaches down as well as up: the root and the grandchild both get a key frame
  // at 5.
  GeoHPanelCommand(d, t.child, IDC_GEOH_KEY, 1, false, 0);
  EXPECT_GE(FindGeoHKeyFrame(d, t.root, d.currentFrame), 0);
  EXPECT_GE(FindGeoHKeyFrame(d, t.grand, d.currentFrame), 0);
  GeoHPanelCommand(d, t.child, IDC_GEOH_KEY, 0, true, 0);
  EXPECT_EQ(NewestUndo(d), "Clear GeoHTrack 'Key' frames");
  EXPECT_LT(FindGeoHKeyFrame(d, t.child, d.currentFrame), 0);
  // Done locks the whole subtree; Backwards sets the scene and the play sign.
  GeoHPanelCommand(d, t.child, IDC_GEOH_DONE, 1, false, 0);
  EXPECT_EQ(NewestUndo(d), "Set GeoHTrack done");
  EXPECT_TRUE(IsGeoHObjectLocked(d, t.child));
  EXPECT_TRUE(IsGeoHObjectLocked(d, t.grand));
  EXPECT_FALSE(IsGeoHObjectLocked(d, t.root));
  GeoHPanelCommand(d, t.root, IDC_GEOH_BACKWARDS, 1, false, 0);
  EXPECT_EQ(NewestUndo(d), "Set GeoHTrack Direction for scene");
  EXPECT_EQ(d.GetInt(A_SCENE, SCENE_GEOHBWD), 1);
  // The stored direction and the sign of the play rate change together; a negative rate plays
  // backwards.
  EXPECT_LT(MenuStateOf(d).pbrate.load(), 0.0);
  GeoHPanelCommand(d, t.root, IDC_GEOH_COLOR, 0x123456, false, 0);
  EXPECT_EQ(NewestUndo(d), "Set Object Color");
  EXPECT_EQ(d.GetInt(A_OBJECT, t.root, OBJ_COLOR), 0x123456);
  // The view-mode selector has no undo step; windows and toolbars are outcomes.
  GeoHPanelCommand(d, t.root, IDC_GEOH_MODE, GEOHVIEW_LOCKS, false, 0);
  EXPECT_EQ(CurrentGeoHViewMode(), GEOHVIEW_LOCKS);
  // The newest name is still the colour's, which shows that the mode change recorded nothing.
  EXPECT_EQ(NewestUndo(d), "Set Object Color");
  // The view mode is global, so it is set again here for the tests that follow.
  SetCurrentGeoHViewMode(GEOHVIEW_JOINTSLOCKS);
  EXPECT_EQ(GeoHPanelCommand(d, t.root, IDC_GEOH_SMUDGE_RELAX, 0, false, 0).toolbar, "Smudge-Relax");
  EXPECT_EQ(GeoHPanelCommand(d, t.root, IDC_GEOH_PINNING_TOOLBAR, 0, false, 0).toolbar, "Pinning");
  EXPECT_TRUE(GeoHPanelCommand(d, -1, IDC_GEOH_VTX_MAPS, 0, false, 0).beep);
  EXPECT_TRUE(GeoHPanelCommand(d, t.root, IDC_GEOH_VTX_MAPS, 0, false, 0).openVtxMaps);
  EXPECT_FALSE(GeoHPanelCommand(d, -1, IDC_GEOH_ADVANCED, 0, false, 0).popupAdvanced);
}

TEST(GeoHPanel, SpinnerDragIsOneStepAndCancelLeavesTheBytes) {
  Chain t;
  SceneDoc& d = t.s.doc;
  // Spinner edits go through the current view mode, and in the locks mode X can be keyed. The mode
  // is set again at the end, as it is global.
  SetCurrentGeoHViewMode(GEOHVIEW_LOCKS);
  const std::string before = t.s.Bytes();
  GeoHPanelDrag drag;
  const int32_t x = IDC_GEOH_VALUE_FIRST;
  // The notification codes are 1 to begin a drag, 2 to give a value, 4 to end it and 8 to cancel
  // it.
  GeoHPanelSpinnerNotify(d, drag, t.child, x, 1, 0.0, 0);
  for (double v : {0.1, 0.2, 0.3}) GeoHPanelSpinnerNotify(d, drag, t.child, x, 2, v, 0);
  GeoHPanelSpinnerNotify(d, drag, t.child, x, 8, 0.0, 0);
  EXPECT_EQ(t.s.Bytes(), before);
  EXPECT_EQ(drag.id, -1);
  const int32_t steps = d.undolist.Count();
  GeoHPanelSpinnerNotify(d, drag, t.child, x, 1, 0.0, 0);
  for (double v : {0.1, 0.2, 0.3}) GeoHPanelSpinnerNotify(d, drag, t.child, x, 2, v, 0);
  // The end carries 0.0, yet 0.3 is what stays keyed: the last move sets the value and the end
  // just closes the step.
  GeoHPanelSpinnerNotify(d, drag, t.child, x, 4, 0.0, 0);
  EXPECT_EQ(d.undolist.Count(), steps + 1);
  EXPECT_EQ(NewestUndo(d), "Set key on geo X");
  EXPECT_DOUBLE_EQ(GetGeoHChannel(d, t.child, 0, d.currentFrame), 0.3);
  d.UndoStep();
  EXPECT_EQ(t.s.Bytes(), before);
  // A typed value (no begin) is a step of its own; the key interval its name.
  GeoHPanelSpinnerNotify(d, drag, t.child, IDC_GEOH_KEYEVERY, 2, 10.4, 0);
  EXPECT_EQ(GetGeoHKeyEvery(d, t.child), 10);
  EXPECT_EQ(NewestUndo(d), "Set Geo Key Every");
  EXPECT_FALSE(d.holding);
  SetCurrentGeoHViewMode(GEOHVIEW_JOINTSLOCKS);
}

TEST(GeoHPanel, AdvancedChecksAndVertexMapDialog) {
  Chain t;
  SceneDoc& d = t.s.doc;
  t.s.Fill([&] { SetGeoHSpinny(d, t.child, 1); });
  bool checks[5];
  GeoHAdvancedChecks(d, t.child, d.currentFrame, checks);
  // Entry 3 follows the spinny flag set above; entry 0 is left untested.
  EXPECT_FALSE(checks[1] || checks[2] || checks[4]);
  EXPECT_TRUE(checks[3]);
  EXPECT_TRUE(VtxWeightMapImport(d, -1).beep);
  EXPECT_TRUE(VtxWeightMapChannel(d, -1, 1).beep);
  EXPECT_EQ(VtxWeightMapChannelState(d, -1), -1);
  const std::string before = t.s.Bytes();
  // The dialog's edits share one undo step. Cancelling it must take back both the file name and
  // the channel, although an import was tried in between.
  d.BeginDialogUndo();
  // The name is stored although no such file can be loaded; the failure shows up in the import,
  // which closes the dialog and reports it.
  EXPECT_EQ(VtxWeightMapSetFile(d, t.child, "/nowhere/map.png").fileText, "/nowhere/map.png");
  VtxWeightMapChannel(d, t.child, 2);
  EXPECT_EQ(VtxWeightMapChannelState(d, t.child), 2);
  const VtxWeightMapOutcome imp = VtxWeightMapImport(d, t.child);
  EXPECT_TRUE(imp.close);
  EXPECT_EQ(imp.caption, "Vertex Weight Map import");
  // rfind with position 0 finds the text at the start or not at all, so this tests the prefix and
  // leaves the reason after it open.
  EXPECT_EQ(imp.warning.rfind("Import operation failed: ", 0), 0u) << imp.warning;
  d.CancelDialogUndo();
  EXPECT_EQ(t.s.Bytes(), before);
  VtxWeightMapOutcome un;
  EXPECT_LT(VtxWeightMapUnwrapMesh(d, t.child, un), 0);
  EXPECT_EQ(un.caption, "Mesh unwrap");
  d.BeginDialogUndo();
  VtxWeightMapSetFile(d, t.child, "m.png");
  EXPECT_TRUE(VtxWeightMapClear(d, t.child).close);
  EXPECT_EQ(VtxWeightMapFileText(d, t.child), "");
  d.AcceptDialogUndo("Vertex Weight Map dialog");
  EXPECT_EQ(NewestUndo(d), "Vertex Weight Map dialog");
}

}  // namespace

namespace {

// Reads the raw transitions, 4 bytes each, in stored order, so a test can see what a right click
// removed and not just how the frames read.
std::vector<int32_t> StoredLocks(const SceneDoc& doc, int32_t obj, int32_t c) {
  std::vector<int32_t> v;
  for (int32_t i = 0; i < doc.GetSafeCount(A_OBJECT, obj, OBJ_GEOHLOCKS + c); ++i) {
    int32_t x = 0;
    doc.GetValue(DT_ENAKEY, &x, 4, A_OBJECT, obj, OBJ_GEOHLOCKS + c, i);
    v.push_back(x);
  }
  return v;
}

// One digit for each of the frames 0 to 9, 1 for locked: 0111000111 is locked on 1 to 3 and on 7
// to 9.
std::string LocksRead(const SceneDoc& doc, int32_t obj, int32_t c) {
  std::string s;
  for (int32_t f = 0; f < 10; ++f) s += IsGeoHChannelLocked(doc, obj, c, f) ? '1' : '0';
  return s;
}

// Right clicks on a lock button, as the saved lock list holds them after.
// A pose channel's list stores "tracked", so an empty list reads locked on
// every frame; the distance's stores "locked", so empty reads free. Ctrl
// removes every transition, Shift those from the frame on in the scene's
// direction (at or after it forwards, at or before it backwards), a plain
// right click the one at the frame.
TEST(GeoHPanel, LockRightClicksLeaveTheTransitionsTheirModifierKeeps) {
  const int32_t X = IDC_GEOH_X, D = IDC_GEOH_DIST;
  // EnaKey packs a frame and the stored flag. For a pose channel the flag is the opposite of the
  // lock, so freeing X from 0 stores on0 and locking it at 1 stores off1. The distance stores the
  // lock as it is, so a lock at 1 is on1.
  const int32_t on0 = EnaKey(0, true), off1 = EnaKey(1, false), on4 = EnaKey(4, true), off7 = EnaKey(7, false);
  const int32_t on1 = EnaKey(1, true), off4 = EnaKey(4, false), on7 = EnaKey(7, true);
  const int32_t off3 = EnaKey(3, false), on6 = EnaKey(6, true);
  struct Case {
    const char* what;
    bool backwards;
    int32_t id, mods, frame;
    // The list expected after the click. Removing a transition lets the one before it run on: X
    // without on4 keeps on0, off1 and off7, so it is locked from 1 to the end.
    std::vector<int32_t> stored;
    // Backwards, a transition is read from its frame downwards. With on6 alone left, frames 0 to 6
    // are free and 7 to 9, past the last transition, read as locked, which gives 0000000111.
    const char* reads;
    // Null where no transition lies at the clicked frame; the step's name is then not compared.
    const char* undo;
  } cases[] = {
      // Forwards, X: "free" from 0, locked at 1, free at 4, locked at 7.
      {"plain at 4", false, X, 0, 4, {on0, off1, off7}, "0111111111", "Delete locked key on joint"},
      {"plain at 5, no transition", false, X, 0, 5, {on0, off1, on4, off7}, "0111000111", nullptr},
      {"Shift at 4", false, X, kGeoHShift, 4, {on0, off1}, "0111111111", "Truncate locked keys on joint"},
      {"Shift at 1", false, X, kGeoHShift, 1, {on0}, "0000000000", "Truncate locked keys on joint"},
      {"Ctrl at 7", false, X, kGeoHCtrl, 7, {}, "1111111111", "Delete all locked keys on joint"},
      {"Ctrl at 5", false, X, kGeoHCtrl, 5, {}, "1111111111", "Delete all locked keys on joint"},
      {"Ctrl and Shift", false, X, kGeoHCtrl | kGeoHShift, 7, {}, "1111111111", "Delete all locked keys on joint"},
      // Forwards, Dist.: locked at 1, free at 4, locked at 7.
      {"Dist. Ctrl", false, D, kGeoHCtrl, 4, {}, "0000000000", "Delete all locked keys on joint"},
      {"Dist. Shift at 4", false, D, kGeoHShift, 4, {on1}, "0111111111", "Truncate locked keys on joint"},
      {"Dist. plain at 1", false, D, 0, 1, {off4, on7}, "0000000111", "Delete locked key on joint"},
      // Backwards, X: a transition holds up to its frame: free up to 0,
      // locked 1-3, free 4-6, locked after (no transition).
      {"backwards plain at 6", true, X, 0, 6, {on0, off3}, "0111111111", "Delete locked key on joint"},
      {"backwards Shift at 3", true, X, kGeoHShift, 3, {on6}, "0000000111", "Truncate locked keys on joint"},
      {"backwards Shift at 5", true, X, kGeoHShift, 5, {on6}, "0000000111", "Truncate locked keys on joint"},
      {"backwards Ctrl", true, X, kGeoHCtrl, 3, {}, "1111111111", "Delete all locked keys on joint"},
  };
  for (const Case& k : cases) {
    Chain t;
    SceneDoc& d = t.s.doc;
    const int32_t c = k.id == D ? 6 : 0;
    t.s.Fill([&] {
      if (k.backwards) {
        d.SetInt(1, A_SCENE, SCENE_GEOHBWD);
        // The direction is set before the locks are placed. The calls work down from 6, each
        // covering the frames up to its own, and the stored list on0, off3, on6 reads 0111000111,
        // the same as the forward one.
        SetGeoHChannelLocked(d, t.child, 0, 6, false);
        SetGeoHChannelLocked(d, t.child, 0, 3, true);
        SetGeoHChannelLocked(d, t.child, 0, 0, false);
      } else {
        // An empty X list reads locked, so frame 0 has to be freed first; the distance starts out
        // free.
        if (c == 0) SetGeoHChannelLocked(d, t.child, c, 0, false);
        SetGeoHChannelLocked(d, t.child, c, 1, true);
        SetGeoHChannelLocked(d, t.child, c, 4, false);
        SetGeoHChannelLocked(d, t.child, c, 7, true);
      }
    });
    const std::vector<int32_t> before = k.backwards ? std::vector<int32_t>{on0, off3, on6}
                                        : c == 0    ? std::vector<int32_t>{on0, off1, on4, off7}
                                                    : std::vector<int32_t>{on1, off4, on7};
    ASSERT_EQ(StoredLocks(d, t.child, c), before) << k.what;
    ASSERT_EQ(LocksRead(d, t.child, c), "0111000111") << k.what;
    d.currentFrame = k.frame;
    GeoHPanelCommand(d, t.child, k.id, 0, true, k.mods);
    // (Without a transition at the frame the step holds only the re-track.)
    if (k.undo) EXPECT_EQ(NewestUndo(d), k.undo) << k.what;
    // The saved scene holds the same list.
    const std::string path = t.s.dir.File("locks.zvj");
    // The result is checked on a second document read back from the file, so the deletion has to
    // survive saving and loading.
    ASSERT_TRUE(WriteScene(d, path.c_str())) << k.what;
    SceneDoc back;
    ASSERT_TRUE(ReadScene(back, path.c_str())) << k.what;
    EXPECT_EQ(StoredLocks(back, t.child, c), k.stored) << k.what;
    EXPECT_EQ(LocksRead(back, t.child, c), k.reads) << k.what;
    // The other lists are left alone.
    EXPECT_EQ(LocksRead(back, t.child, c == 0 ? 6 : 0), c == 0 ? "0000000000" : "1111111111") << k.what;
  }
  // A done (locked) object refuses: the list stays.
  Chain t;
  SceneDoc& d = t.s.doc;
  t.s.Fill([&] {
    SetGeoHChannelLocked(d, t.child, 0, 0, false);
    SetGeoHChannelLocked(d, t.child, 0, 1, true);
    // The object is locked after its two transitions are in place, so that there is a list for the
    // refused click to leave alone.
    d.SetInt(1, A_OBJECT, t.child, OBJ_GEOHLOCK);
  });
  d.currentFrame = 1;
  GeoHPanelCommand(d, t.child, X, 0, true, kGeoHCtrl);
  EXPECT_EQ(StoredLocks(d, t.child, 0), (std::vector<int32_t>{on0, off1}));
  EXPECT_EQ(LocksRead(d, t.child, 0), "0111111111");
}

}  // namespace
