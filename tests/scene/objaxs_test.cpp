/*
 * Checks the per-object attributes that vary over time or steer a solve: keyed weights and
 * filters, anamorphic distance, axis locks, alpha levels and the projection screen. Each test
 * starts from one 100-frame shot with a camera and a moving object parented to it. Setup is
 * written unrecorded, while most edits under test run inside undo groups. Expected values are
 * worked out by hand from simple poses and keys, so a changed rule shows up as a changed number.
 * Axis locks are one word per frame, with the locked axes in the low bits and the keyed axes
 * shifted up by AXL_KEY_SHIFT.
 */
#include "scene/objaxs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "scenedb/genkey.h"
#include "scene/testkit.h"
#include "scenedb/ruid.h"
#include "support/expect_assert.h"

namespace {

using namespace objtest;

// Stands in for a solver: the tracker whose row equals solved has a world position, and every
// other one is reported unsolved. The starting value of -1 matches no row.
class TrkHooks : public ObjHooks {
 public:
  bool TrkSolvedWorld(const SceneDoc&, int32_t tracker, int32_t, Vector& out) override {
    out = Vector(0, 50, 0);
    return tracker == solved;
  }
  int32_t solved = -1;
};

// The camera is created first because the moving object needs its row as parent; the camera is its
// own parent.
class ObjAxsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDefaultPathKeyTypes(1, 1);
    shot = AddShot(doc, 100);
    cam = AddObject(doc, shot);
    obj = AddObject(doc, shot, cam);
  }
  // Keeps a hook object that was local to one test from being reached by the next.
  void TearDown() override { SetObjHooks(nullptr); }
  // Seed pose at frame 0 (a key), filled over the shot.
  void SetPose(int32_t o, const HexKey& k) {
    Unrecorded(doc, [&] {
      HexKey s = k;
      // Marked on the copy, so callers only fill in the pose fields.
      s.valid = 2;
      doc.SetValue(DT_HEXKEY, &s, 56, A_OBJECT, o, OBJ_PATHSEED, 0);
      // Must follow the write of the seed, since the path is filled from the keys and the tests
      // read poses from that path.
      FillObjPathFromKeys(doc, o, true, false);
    });
  }
  // Both ends are included, and entry i of the result belongs to frame from + i.
  std::vector<int32_t> Locks(int32_t o, int32_t from, int32_t to) {
    std::vector<int32_t> w;
    for (int32_t f = from; f <= to; ++f) {
      int32_t v;
      doc.GetValue(DT_INT, &v, 4, A_OBJECT, o, OBJ_AXIS_LOCK, f);
      w.push_back(v);
    }
    return w;
  }
  SceneDoc doc;
  int32_t shot = -1, cam = -1, obj = -1;
};

// ---------------------------------------------------------------- keyed attributes

TEST_F(ObjAxsTest, KeyedAttributesGetKeyUnkeyFind) {
  // Function pointers let three sets of accessors share one check. The initial and dflt columns
  // differ for the filter lists: a new object reads 5.0 and 1.0, but once all keys are removed the
  // value falls back to 0.0.
  struct Attr {
    const char* name;
    double (*get)(SceneDoc&, int32_t, int32_t);
    int32_t (*key)(SceneDoc&, int32_t, int32_t, double);
    void (*unkey)(SceneDoc&, int32_t, int32_t, int32_t);
    double initial, dflt;
  };
  const Attr attrs[] = {
      {"distcns", GetObjDistCns, KeyObjDistCns, UnkeyObjDistCns, 20.0, 20.0},
      {"filtfrq", GetObjFiltFrq, KeyObjFiltFrq, UnkeyObjFiltFrq, 5.0, 0.0},
      {"filtstr", GetObjFiltStr, KeyObjFiltStr, UnkeyObjFiltStr, 1.0, 0.0},
  };
  for (const Attr& a : attrs) {
    SCOPED_TRACE(a.name);
    EXPECT_EQ(a.get(doc, obj, 50), a.initial);
    doc.BeginUndo();
    // The answer is the index of the key. A key at frame 0 already exists, so the key at frame 10
    // gets index 1 and the one at frame 20 index 2.
    EXPECT_EQ(a.key(doc, obj, 10, 4.0), 1);
    EXPECT_EQ(a.key(doc, obj, 20, -6.0), 2);
    EXPECT_EQ(a.get(doc, obj, 10), 4.0);
    EXPECT_EQ(a.get(doc, obj, 30), 0.0);  // negative values read as 0
    a.unkey(doc, obj, 0, 4);              // every key: the default key at frame 0 comes back
    doc.AcceptUndo("keys");
    EXPECT_EQ(a.get(doc, obj, 40), a.dflt < 0 ? 0 : a.dflt);
  }
  // Soft-lock weights by number, with the exact-key lookup.
  for (int32_t k = 0; k < OKA_COUNT; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(GetObjKeyedAttr(doc, k, obj, 3), k == OKA_DIST ? 60.0 : 0.0);
    EXPECT_EQ(FindObjKeyedAttrKey(doc, k, obj, 0), 0);
    EXPECT_EQ(FindObjKeyedAttrKey(doc, k, obj, 7), -1);
    doc.BeginUndo();
    // A negative weight is still stored as a key and can be found at index 1; only reading it
    // gives 0.
    KeyObjKeyedAttr(doc, k, obj, 7, -3.0);
    KeyObjKeyedAttr(doc, k, obj, 9, 2.0 + k);
    doc.AcceptUndo("weight");
    EXPECT_EQ(FindObjKeyedAttrKey(doc, k, obj, 7), 1);
    EXPECT_EQ(GetObjKeyedAttr(doc, k, obj, 7), 0.0);
    EXPECT_EQ(GetObjKeyedAttr(doc, k, obj, 12), 2.0 + k);
    doc.BeginUndo();
    // Mode 0 removes just the key at this frame, so the key at frame 9 moves from index 2 to index
    // 1.
    UnkeyObjKeyedAttr(doc, k, obj, 7, 0);
    doc.AcceptUndo("unkey");
    EXPECT_EQ(FindObjKeyedAttrKey(doc, k, obj, 7), -1);
    EXPECT_EQ(FindObjKeyedAttrKey(doc, k, obj, 9), 1);
    doc.BeginUndo();
    // Mode 8 removes the keys at all frames, whatever frame is passed. The list does not stay
    // empty, because a default key is put back at frame 0.
    UnkeyObjKeyedAttr(doc, k, obj, 0, 8);
    doc.AcceptUndo("unkey all");
    EXPECT_EQ(doc.GetCount(A_OBJECT, obj, ObjKeyedAttrId(k)), 1);  // the default key at frame 0
    EXPECT_EQ(FindObjKeyedAttrKey(doc, k, obj, 0), 0);
  }
  EXPECT_ZV_ASSERT(ObjKeyedAttrId(8), "k >= 0");
}

TEST_F(ObjAxsTest, InitialisersMakeTheirLists) {
  doc.BeginUndo();
  // The lists and the control value are changed first, so that the initialisers have something to
  // reset.
  KeyObjFiltFrq(doc, obj, 5, 9.0);
  doc.SetInt(2, A_OBJECT, obj, OBJ_FILTCTL);
  InitObjPathFilter(doc, obj);
  // Keyed after InitObjPathFilter has run, so only InitObjSoftWeights can have brought the
  // distance back to 20.
  KeyObjDistCns(doc, obj, 5, 9.0);
  InitObjSoftWeights(doc, obj);
  doc.AcceptUndo("init");
  EXPECT_EQ(doc.GetCount(A_OBJECT, obj, OBJ_FILTFRQ), 1);
  EXPECT_EQ(GetObjFiltFrq(doc, obj, 5), 5.0);
  EXPECT_EQ(doc.GetInt(A_OBJECT, obj, OBJ_FILTCTL), 0);
  EXPECT_EQ(GetObjDistCns(doc, obj, 5), 20.0);
}

// ---------------------------------------------------------------- anamorphic distance

TEST_F(ObjAxsTest, AnaDistKeysAndState) {
  EXPECT_EQ(ObjAnaDistState(doc, cam), 0);
  EXPECT_EQ(CountObjAnaDistKeys(doc, cam), 0);
  struct Case {
    std::vector<std::pair<int32_t, double>> keys;
    int32_t state;
  };
  // State 0 means zero throughout, 1 a constant non-zero distance and 2 a varying one. Values
  // decide, not the number of keys: two keys of 0.3 still give 1, and a lone key of 0.0 gives 0.
  const Case cases[] = {{{{0, 0.3}}, 1}, {{{0, 0.3}, {10, 0.5}}, 2}, {{{0, 0.3}, {10, 0.3}}, 1},
                        {{{5, 0.0}}, 0}, {{{0, 0.0}, {10, 0.2}}, 2}};
  for (const Case& c : cases) {
    doc.BeginUndo();
    // Unlike removing all keys, the reset leaves no default key behind; otherwise the case with
    // its single key at frame 5 would count two.
    ResetObjAnaDist(doc, cam);
    for (const auto& k : c.keys) KeyObjAnaDist(doc, cam, k.first, k.second);
    doc.AcceptUndo("ana");
    EXPECT_EQ(ObjAnaDistState(doc, cam), c.state);
    EXPECT_EQ(CountObjAnaDistKeys(doc, cam), static_cast<int32_t>(c.keys.size()));
  }
  // The keys of the last case are still in place: 0.0 at frame 0 and 0.2 at frame 10. Frame 5
  // therefore reads 0.1 below.
  EXPECT_EQ(FindObjAnaDistKey(doc, cam, 10), 1);
  EXPECT_EQ(FindObjAnaDistKey(doc, cam, 11), -1);
  EXPECT_EQ(GetObjAnaDistKeyFrame(doc, cam, 1), 10);
  EXPECT_EQ(GetObjAnaDistKeyFrame(doc, cam, 5), -1);  // past the keys: the default element's frame
  EXPECT_NEAR(GetObjAnaDist(doc, cam, 5), 0.1, 1e-15);
  doc.BeginUndo();
  UnkeyObjAnaDist(doc, cam, 0, 8);
  SetObjAnaDistMode(doc, cam, 2);
  doc.AcceptUndo("unkey");
  EXPECT_EQ(CountObjAnaDistKeys(doc, cam), 1);  // the default key at frame 0
  EXPECT_EQ(GetObjAnaDist(doc, cam, 5), 0.0);
  EXPECT_EQ(doc.GetInt(A_OBJECT, cam, OBJ_ANADISTMODE), 2);
}

TEST_F(ObjAxsTest, AnaDistWarpsCameraSpaceHeight) {
  HexKey pose;
  pose.x = 3;
  pose.y = -20;
  pose.z = 4;
  pose.pan = 0.4;
  pose.tilt = 0.1;
  SetPose(cam, pose);
  Transform camPose;
  GetObjBestTransform(doc, cam, 0, camPose);
  Vector out;
  // No distance: unchanged.
  const Vector far = Vector(0, 1, -10) * camPose;
  ApplyObjAnaDist(doc, out, cam, 0, far);
  EXPECT_EQ(out, far);
  Unrecorded(doc, [&] { KeyObjAnaDist(doc, cam, 0, 0.5); });
  struct Case {
    Vector q;     // camera space
    double want;  // height after the warp
  };
  // In front of the camera z is negative, and the height is scaled by z / (z - d). With d = 0.5
  // and z = -10 that gives -10 / -10.5, about 0.952. The points at z = -1 and z = 5 lie on the
  // near side of the limit of -1.5 and keep their height.
  const Case cases[] = {{Vector(0.5, 1, -10), 10.0 / 10.5}, {Vector(0, 1, -1), 1.0}, {Vector(0, 1, 5), 1.0}};
  for (const Case& c : cases) {
    ApplyObjAnaDist(doc, out, cam, 0, c.q * camPose);
    // Points are row vectors, so multiplying by the inverse pose on the right brings the result
    // back to camera space, where only y may have changed.
    const Vector q = out * Transform::Inverse(camPose);
    EXPECT_NEAR(q.y, c.want, 1e-12);
    EXPECT_NEAR(q.x, c.q.x, 1e-12);
    EXPECT_NEAR(q.z, c.q.z, 1e-12);
    Vector back;
    // Removing must undo applying for the points that were left alone as well, so both directions
    // have to agree on the limit.
    RemoveObjAnaDist(doc, back, cam, 0, out);
    EXPECT_NEAR((back - c.q * camPose).Length(), 0.0, 1e-12);
  }
  // A moving object's point goes through the object's pose first.
  HexKey op;
  op.x = 1;
  op.y = 2;
  op.roll = 0.3;
  SetPose(obj, op);
  Unrecorded(doc, [&] { KeyObjAnaDist(doc, obj, 0, 0.5); });
  Transform objPose;
  GetObjBestTransform(doc, obj, 0, objPose);
  // The same camera-space point as before, taken to world space and then into the object's own
  // space. The result is carried back the opposite way, so the expected height is again 10 / 10.5.
  const Vector local = Vector(0, 1, -10) * camPose * Transform::Inverse(objPose);
  ApplyObjAnaDist(doc, out, obj, 0, local);
  EXPECT_NEAR((out * objPose * Transform::Inverse(camPose)).y, 10.0 / 10.5, 1e-12);
  // The prepared warps agree with the single-point forms.
  AnaDistWarp w;
  MakeAnaDistPointWarp(w, doc, cam, Transform(), 0);
  ASSERT_EQ(w.active, 1);
  EXPECT_EQ(w.limit, -1.5);
  Vector a, b;
  w.Apply(a, far);
  ApplyObjAnaDist(doc, b, cam, 0, far);
  EXPECT_NEAR((a - b).Length(), 0.0, 1e-12);
  w.Remove(b, a);
  EXPECT_NEAR((b - far).Length(), 0.0, 1e-12);
  // Mesh warps: a far mesh is left alone; the scale applies to the mesh's rows.
  Unrecorded(doc, [&] {
    doc.MakeNode(A_MESH);
    doc.MakeNode(A_MESH, 0);
    doc.SetVector(Vector(2, 2, 2), A_MESH, 0, 3);
    doc.SetInt(0, A_MESH, 0, 50);
    doc.MakeNode(A_MESH, 1);
    doc.SetInt(1, A_MESH, 1, 50);
  });
  MakeAnaDistWarp(w, doc, cam, 1, nullptr, 0, false);
  EXPECT_EQ(w.active, 0);
  MakeAnaDistWarp(w, doc, cam, 0, nullptr, 0, true);
  ASSERT_EQ(w.active, 1);
  // Halving the vertex cancels the mesh scale of 2, so the warp works on the world point at camera
  // depth -5. Its height becomes 0.5 * -5 / -5.5, about 0.4545.
  const Vector v = Vector(0, 0.5, -5) * camPose * 0.5;  // a mesh vertex before its scale of 2
  w.Apply(a, v);
  // Headless mesh transforms are the identity: the vertex, scaled, is the world point.
  EXPECT_NEAR((a * 2.0 * Transform::Inverse(camPose)).y, 0.5 * -5.0 / (-5.0 - 0.5), 1e-12);
  // The default key that remains holds zero, so preparing the warp again must switch off the
  // active state left by the mesh case. An inactive warp hands its input through unchanged.
  Unrecorded(doc, [&] { UnkeyObjAnaDist(doc, cam, 0, 8); });
  MakeAnaDistPointWarp(w, doc, cam, Transform(), 0);
  EXPECT_EQ(w.active, 0);
  w.Apply(a, far);
  EXPECT_EQ(a, far);
}

// ---------------------------------------------------------------- axis locks

TEST_F(ObjAxsTest, AxisLocksFlowForwardUntilKeyed) {
  const std::string before = Dump(doc);
  doc.BeginUndo();
  // The fourth argument gives the lock values and the fifth the axes that are keyed at this frame.
  SetObjAxisLockAt(doc, obj, 10, AXL_X, AXL_X);
  doc.AcceptUndo("lock");
  std::vector<int32_t> w = Locks(obj, 9, 99);
  EXPECT_EQ(w[0], 0);
  // Only the keyed frame carries the key bit; the frames after it inherit the lock alone.
  EXPECT_EQ(w[1], AXL_X | (AXL_X << AXL_KEY_SHIFT));
  for (size_t i = 2; i < w.size(); ++i) EXPECT_EQ(w[i], AXL_X) << i;
  // Setting one lock fills the list out to the full length of the shot.
  EXPECT_EQ(doc.GetCount(A_OBJECT, obj, OBJ_AXIS_LOCK), 100);

  doc.BeginUndo();
  // A key with value 0 is an unlock: frame 20 holds just the key bit, and the lock ends there.
  SetObjAxisLockAt(doc, obj, 20, 0, AXL_X);
  doc.AcceptUndo("unlock");
  w = Locks(obj, 10, 99);
  for (int f = 11; f < 20; ++f) EXPECT_EQ(w[f - 10], AXL_X) << f;
  EXPECT_EQ(w[10], AXL_X << AXL_KEY_SHIFT);
  for (int f = 21; f < 100; ++f) EXPECT_EQ(w[f - 10], 0) << f;

  // Removing the key at 20 again: frame 20 on takes frame 19's value.
  doc.BeginUndo();
  SetObjAxisLockAt(doc, obj, 20, 0, 0);
  doc.AcceptUndo("remove key");
  w = Locks(obj, 19, 99);
  for (size_t i = 0; i < w.size(); ++i) EXPECT_EQ(w[i], AXL_X) << i;

  // A key further on stops the flow.
  doc.BeginUndo();
  SetObjAxisLockAt(doc, obj, 50, AXL_Y, AXL_Y);
  SetObjAxisLockAt(doc, obj, 30, 0, AXL_X | AXL_Y);
  doc.AcceptUndo("more");
  EXPECT_EQ(Locks(obj, 40, 40)[0], 0);
  EXPECT_EQ(Locks(obj, 50, 50)[0], AXL_Y | (AXL_Y << AXL_KEY_SHIFT));
  EXPECT_EQ(Locks(obj, 60, 60)[0], AXL_Y);  // x stays off after 30; y from its key at 50

  // The low bits collect axes locked on some frame, the shifted bits those whose lock changes over
  // the shot. Both x and y do both here.
  EXPECT_EQ(ObjAxisLockSummary(doc, obj), (AXL_X | AXL_Y) | ((AXL_X | AXL_Y) << AXL_KEY_SHIFT));
  doc.BeginUndo();
  PropagateObjAxisLocks(doc, obj, 60, AXL_Y);
  doc.AcceptUndo("propagate");
  EXPECT_EQ(Locks(obj, 99, 99)[0], AXL_Y);

  // Five groups were accepted above, so five steps return to the starting dump. The group with two
  // lock calls counts as one.
  doc.UndoStep();
  doc.UndoStep();
  doc.UndoStep();
  doc.UndoStep();
  doc.UndoStep();
  EXPECT_EQ(Dump(doc), before);
}

TEST_F(ObjAxsTest, PropagateMakesLocksConstant) {
  Unrecorded(doc, [&] {
    // Z is locked on frames 0 to 9 and free from 10, and tilt is locked from 20. Propagating from
    // frame 5 spreads the state of frame 4, Z on and tilt off, over both later changes.
    SetObjAxisLockAt(doc, obj, 0, AXL_Z, AXL_Z);
    SetObjAxisLockAt(doc, obj, 10, 0, AXL_Z);
    SetObjAxisLockAt(doc, obj, 20, AXL_TILT, AXL_TILT);
  });
  doc.BeginUndo();
  PropagateObjAxisLocks(doc, obj, 5, AXL_Z | AXL_TILT);
  doc.AcceptUndo("propagate");
  const std::vector<int32_t> w = Locks(obj, 4, 99);
  for (size_t i = 0; i < w.size(); ++i) EXPECT_EQ(w[i], AXL_Z) << i;  // frame 4's value, no keys
  // Summary: locked everywhere, so it does not vary.
  EXPECT_EQ(ObjAxisLockSummary(doc, obj), AXL_Z);
  // An object locked on some frames only.
  Unrecorded(doc, [&] { SetObjAxisLockAt(doc, cam, 40, AXL_X, AXL_X); });
  EXPECT_EQ(ObjAxisLockSummary(doc, cam), AXL_X | (AXL_X << AXL_KEY_SHIFT));
  // A fresh object whose locks were never set must give an empty summary.
  SceneDoc empty;
  AddShot(empty, 10);
  AddObject(empty, 0);
  EXPECT_EQ(ObjAxisLockSummary(empty, 0), 0);
}

TEST_F(ObjAxsTest, HoldFramesWithTransitions) {
  Unrecorded(doc, [&] {
    // Held runs cover frames 20 to 49 and 90 to 99, the second reaching the last frame of the
    // shot.
    for (int f = 20; f < 50; ++f) doc.SetInt(AXL_HOLD, A_OBJECT, obj, OBJ_AXIS_LOCK, f);
    for (int f = 90; f < 100; ++f) doc.SetInt(AXL_HOLD, A_OBJECT, obj, OBJ_AXIS_LOCK, f);
  });
  Tab<int32_t> bounds, flags;
  ObjHoldFrames(doc, obj, 0, 80, bounds, flags);
  ASSERT_EQ(bounds.Count(), 2);
  // Bounds come in pairs: the first held frame and the first frame after the run, here 20 and 50.
  EXPECT_EQ(bounds[0], 20);
  EXPECT_EQ(bounds[1], 50);
  ASSERT_EQ(flags.Count(), 81);
  // Three transition frames are taken off each end of the run: 20 + 3 = 23 and 49 - 3 = 46.
  for (int f = 0; f <= 80; ++f) EXPECT_EQ(flags[f], (f >= 23 && f <= 46) ? 1 : 0) << f;
  // Runs at the ends of the range keep their outer frames; an open run is closed at b + 1.
  ObjHoldFrames(doc, obj, 25, 95, bounds, flags);
  ASSERT_EQ(bounds.Count(), 4);
  EXPECT_EQ(bounds[0], 25);
  EXPECT_EQ(bounds[1], 50);
  EXPECT_EQ(bounds[2], 90);
  EXPECT_EQ(bounds[3], 96);
  // Flags are indexed by the frame itself, not by its offset from the start of the range. The run
  // was already under way at 25, so nothing is trimmed there.
  EXPECT_EQ(flags[25], 1);
  EXPECT_EQ(flags[46], 1);
  EXPECT_EQ(flags[47], 0);
  EXPECT_EQ(flags[92], 0);
  EXPECT_EQ(flags[93], 1);
  EXPECT_EQ(flags[95], 1);
  // A run shorter than the transitions disappears from the flags.
  Unrecorded(doc, [&] { doc.SetInt(4, A_OBJECT, obj, OBJ_TRANSIT); });
  ObjHoldFrames(doc, obj, 0, 80, bounds, flags);
  // With four transition frames the flagged part shrinks to 20 + 4 = 24 through 49 - 4 = 45.
  EXPECT_EQ(flags[23], 0);
  EXPECT_EQ(flags[24], 1);
  EXPECT_EQ(flags[45], 1);
  EXPECT_EQ(flags[46], 0);
}

TEST_F(ObjAxsTest, LockKeysOfObjectAndCamera) {
  Unrecorded(doc, [&] {
    SetObjAxisLockAt(doc, obj, 10, AXL_X, AXL_X);
    SetObjAxisLockAt(doc, cam, 20, AXL_FOV, AXL_FOV);
    SetObjAxisLockAt(doc, obj, 25, AXL_FOV, AXL_FOV);  // an object's field-of-view lock does not count
    SetObjAxisLockAt(doc, cam, 26, AXL_X, AXL_X);      // nor does the camera's x lock for the object
    KeyObjKeyedAttr(doc, OKA_PAN, obj, 30, 1.0);
    KeyObjKeyedAttr(doc, OKA_FOV, cam, 40, 1.0);
    KeyObjKeyedAttr(doc, OKA_DIST, obj, 50, 1.0);
    KeyObjKeyedAttr(doc, OKA_FOV, obj, 60, 1.0);
  });
  struct Case {
    int32_t frame;
    bool want;
  };
  // An object answers for its own position and weight keys, but field of view counts only on its
  // camera, so frame 40 is true and frame 60 false. Frame 0 is true because the weight lists begin
  // with a default key there.
  for (const Case& c : {Case{10, true}, Case{11, false}, Case{20, true}, Case{25, false}, Case{26, false},
                        Case{30, true}, Case{40, true}, Case{50, true}, Case{60, false}, Case{0, true}})
    EXPECT_EQ(ObjHasLockKeyAt(doc, obj, c.frame), c.want) << c.frame;
}

// ---------------------------------------------------------------- alpha, projection screen

TEST_F(ObjAxsTest, AlphaLevels) {
  EXPECT_TRUE(ObjOwnsAlphaLevel(doc, obj, 0.9));  // one level or none: everything
  Unrecorded(doc, [&] {
    doc.SetInt(3, A_SHOT, shot, kShotAlfLev);
    doc.SetDouble(0.5, A_OBJECT, obj, OBJ_ALFVAL);
  });
  // Three levels lie 0.5 apart, so the object at 0.5 owns a quarter to each side. The interval
  // includes 0.25 but not 0.75, which keeps neighbouring levels from both claiming a border value.
  for (double x : {0.25, 0.5, 0.7}) EXPECT_TRUE(ObjOwnsAlphaLevel(doc, obj, x)) << x;
  for (double x : {0.75, 0.2, 1.0}) EXPECT_FALSE(ObjOwnsAlphaLevel(doc, obj, x)) << x;
}

TEST_F(ObjAxsTest, ProjectionScreenDistance) {
  EXPECT_EQ(GetObjPscnDistance(doc, cam, 0), 200.0);  // -2 world sizes of 100
  doc.BeginUndo();
  // A positive setting is used as it stands, unlike the negative default, which is a multiple of
  // the world size.
  SetObjPscnDist(doc, cam, 35.0);
  SetObjPscnMode(doc, cam, 3);
  SetObjPscnHGrid(doc, cam, 8);
  SetObjPscnVGrid(doc, cam, 6);
  doc.AcceptUndo("pscn");
  EXPECT_EQ(GetObjPscnDistance(doc, cam, 0), 35.0);
  EXPECT_EQ(doc.GetInt(A_OBJECT, cam, OBJ_PSCNMODE), 3);
  EXPECT_EQ(doc.GetInt(A_OBJECT, cam, OBJ_PSCNHGRID), 8);
  EXPECT_EQ(doc.GetInt(A_OBJECT, cam, OBJ_PSCNVGRID), 6);
  // The camera at rest looks along +Y from (0, -100, 10); its third row is (0, -1, 0).
  HexKey rest;
  rest.y = -100;
  rest.z = 10;
  SetPose(cam, rest);
  // An extra point 60 units in front.
  RUID xr = 0, tr = 0;
  Unrecorded(doc, [&] {
    doc.MakeNode(A_TRACKER);
    doc.MakeNode(A_TRACKER, 0);
    tr = NewRuid();
    doc.SetLongId(tr, A_TRACKER, 0, 16);
    doc.MakeNode(A_EXTRA);
    doc.MakeNode(A_EXTRA, 0);
    xr = NewRuid();
    doc.SetLongId(xr, A_EXTRA, 0, EXTRA_RUID);
    // The distance is measured along the view axis: from y = -100 to y = -40 is 60. The sideways
    // offset of 5 must not count; a straight-line distance would be about 60.2.
    doc.SetVector(Vector(5, -40, 10), A_EXTRA, 0, EXTRA_POS);
  });
  doc.BeginUndo();
  doc.SetLongId(xr, A_OBJECT, cam, OBJ_PSCNTARGET);
  doc.AcceptUndo("target");
  EXPECT_NEAR(GetObjPscnDistance(doc, cam, 0), 60.0, 1e-12);
  // Behind the camera: the stored distance.
  Unrecorded(doc, [&] { doc.SetVector(Vector(0, -140, 10), A_EXTRA, 0, EXTRA_POS); });
  EXPECT_EQ(GetObjPscnDistance(doc, cam, 0), 35.0);
  // A tracker target: its solved position, or the stored distance while unsolved.
  TrkHooks hooks;
  SetObjHooks(&hooks);
  Unrecorded(doc, [&] { doc.SetLongId(tr, A_OBJECT, cam, OBJ_PSCNTARGET); });
  // The target is found, but no tracker counts as solved yet, so the stored 35 is used.
  EXPECT_EQ(GetObjPscnDistance(doc, cam, 0), 35.0);
  hooks.solved = 0;
  // The solved position has y = 50, which is 150 in front of the camera at y = -100; the height
  // difference of 10 is ignored.
  EXPECT_NEAR(GetObjPscnDistance(doc, cam, 0), 150.0, 1e-12);
  // An identity found nowhere.
  Unrecorded(doc, [&] { doc.SetLongId(12345, A_OBJECT, cam, OBJ_PSCNTARGET); });
  EXPECT_EQ(GetObjPscnDistance(doc, cam, 0), 35.0);
  doc.BeginUndo();
  ClearObjPscnTarget(doc, cam);
  doc.AcceptUndo("clear");
  // Identity 0 stands for no target.
  EXPECT_EQ(doc.GetLongId(A_OBJECT, cam, OBJ_PSCNTARGET), 0);
}

}  // namespace
