// Rows of hierarchy objects: attribute groups and defaults, the colour wheel,
// the tree with its refusals, pivots and world poses against an independent
// 4x4 composition, the mesh binding, settings over subtrees, the error
// total, channel locks, key frames and the reversal of the tracking
// direction; damaged trees (cycles, repeated children, dangling RUIDs); and
// every operation's undo giving back the same tree.
#include "scene/geohobj.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/meshrow.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/scnattr.h"
#include "scene/testkit.h"
#include "scenedb/binkeys.h"
#include "scenedb/genkey.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "support/testpaths.h"

namespace {

using namespace objtest;

// ---- an independent composition: 4x4 homogeneous matrices, row vectors ----
using M4 = std::array<std::array<double, 4>, 4>;
// A Transform holds three rotation rows and the origin in row 3, each of three columns. The
// missing column is (0, 0, 0, 1), because points are row vectors and the translation sits in the
// bottom row.
M4 ToM4(const Transform& t) {
  M4 m{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) m[r][c] = t.m[r][c];
  m[0][3] = m[1][3] = m[2][3] = 0;
  m[3][3] = 1;
  return m;
}
// With row vectors, Mul(a, b) applies a first and then b, so a chain reads from the innermost
// frame outwards: joint, pivot, parent. The sums accumulate into m, which must start at zero.
M4 Mul(const M4& a, const M4& b) {
  M4 m{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) m[r][c] += a[r][k] * b[k][c];
  return m;
}
// Inverse of a rigid 4x4 (rotation rows orthonormal).
M4 Inv(const M4& a) {
  M4 m{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m[r][c] = a[c][r];
  // The new origin is the old one, negated and turned by the transposed rotation, so rows 0 to 2
  // of m must be filled before this line. With no rotation, an origin of (1, 2, 3) becomes (-1,
  // -2, -3).
  for (int c = 0; c < 3; ++c) m[3][c] = -(a[3][0] * m[0][c] + a[3][1] * m[1][c] + a[3][2] * m[2][c]);
  m[3][3] = 1;
  return m;
}
// The result is the largest absolute difference of a single element, not a relative error;
// tolerances compared with it must suit the size of the coordinates. Exactly 0 means that the
// matrices agree in every element.
double MaxDiff(const M4& a, const M4& b) {
  double d = 0;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) d = std::max(d, std::fabs(a[r][c] - b[r][c]));
  return d;
}
// Y-X-Z angles as the joints use them: about x (tilt), y (roll), z (pan).
M4 RotYXZ(double tx, double ry, double pz) {
  // The angle convention is Transform's own, so only the composition built on this matrix is
  // independent here. NumpyComposesTheSamePlacements is the test that has the angles evaluated
  // outside Transform.
  Transform t;
  t.RotFromAnglesYXZ(Vector(tx, ry, pz));
  return ToM4(t);
}

// A random rotation with an origin inside a cube of half-width reach. The second angle is halved
// to at most 1.5 radians in size, which keeps it short of a quarter turn. The generator is passed
// by reference, so successive calls give different poses and the seed decides the sequence.
Transform RandomRigid(std::mt19937& rng, double reach) {
  std::uniform_real_distribution<double> a(-3.0, 3.0), p(-reach, reach);
  Transform t;
  t.RotFromAnglesZXY(Vector(a(rng), a(rng) / 2, a(rng)));
  t.SetRow(3, Vector(p(rng), p(rng), p(rng)));
  return t;
}

// GoogleTest constructs a new fixture for each test, so every test starts with its own document,
// shot and camera and leaves nothing in them for the next.
class GeoHObjTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shot = AddShot(doc, 120);
    cam = AddObject(doc, shot);
    Edit([&] { doc.SetDouble(10.0, A_OBJECT, cam, OBJ_WLDSZ); });
  }
  // Passing a parent goes through SetGeoHParent, which maintains the child's parent RUID and the
  // parent's child list together. The result is not checked here, so tests about refused links
  // call SetGeoHParent themselves.
  int32_t Joint(int32_t parent = -1) {
    const int32_t o = AddObject(doc, shot, cam);
    Edit([&] {
      doc.SetInt(SOLVE_GEOHTRACK, A_OBJECT, o, OBJ_SOLVEMD);
      if (parent >= 0) SetGeoHParent(doc, o, parent);
    });
    return o;
  }
  // Preparation and checked edits go through Unrecorded; only the undo test opens groups with
  // BeginUndo and AcceptUndo.
  void Edit(const std::function<void()>& f) { Unrecorded(doc, f); }
  // The pose is stored as given, without being derived from pivot, channels or parent. Tests that
  // need those to agree must work out the missing factor themselves, as the pivot-moving test
  // does.
  void SetPose(int32_t o, int32_t frame, const Transform& t) {
    Edit([&] { SetObjTransform(doc, o, frame, KeyedTransform{t, SAMPLE_VALID, 0}, 0); });
  }
  Transform Pose(int32_t o, int32_t frame) {
    KeyedTransform k;
    GetObjTransform(doc, o, frame, k, 2);
    return k.xf;
  }
  // The ids come back in stored order, so comparing the result with a vector checks the order and
  // the absence of duplicates as well as the content.
  std::vector<int64_t> Ids(int32_t o, int32_t a) {
    std::vector<int64_t> v;
    for (int32_t i = 0; i < doc.GetSafeCount(A_OBJECT, o, a); ++i) v.push_back(doc.GetLongId(A_OBJECT, o, a, i));
    return v;
  }
  // An int or transition list's elements.
  std::vector<int32_t> Ints(int32_t o, int32_t a) {
    std::vector<int32_t> v;
    // The element type is taken from the list itself, so one helper reads both DT_INT and
    // DT_ENAKEY lists; either element fills 4 bytes. For an empty list the loop does not run and
    // the type is not used.
    const int32_t ty = doc.GetSafeType(A_OBJECT, o, a, 0);
    for (int32_t i = 0; i < doc.GetSafeCount(A_OBJECT, o, a); ++i) {
      int32_t x = 0;
      doc.GetValue(ty, &x, 4, A_OBJECT, o, a, i);
      v.push_back(x);
    }
    return v;
  }
  // The parent is an object's row index, or -1 for a mesh that belongs to no object. The return
  // value is the mesh's row index, while the tables of objects refer to meshes by RUID.
  int32_t AddMesh(int32_t nv, const std::vector<MeshFace>& faces, int32_t parent = -1) {
    int32_t m = -1;
    Edit([&] {
      // The mesh table's root node is made only for the first mesh; making it for each one would
      // put the rows already there at risk. The count then gives the index of the appended row.
      if (doc.GetSafeType(A_MESH) != DT_NOD) doc.MakeNode(A_MESH);
      m = doc.GetCount(A_MESH);
      doc.MakeNode(A_MESH, m);
      doc.SetLongId(NewRuid(), A_MESH, m, MESH_RUID);
      doc.SetInt(parent, A_MESH, m, MESH_PARENT);
      doc.SetInt(1, A_MESH, m, MESH_SHOW);
      doc.SetInt(0, A_MESH, m, MESH_LOCK);
      const Transform id;
      doc.SetValue(DT_XFORM, &id, sizeof id, A_MESH, m, MESH_TRANSFORM);
      doc.SetVector(Vector(1, 1, 1), A_MESH, m, MESH_SCALE);
      const Vector zero;
      doc.MakeList(DT_VEC, &zero, sizeof zero, A_MESH, m, MESH_VTX);
      // All the vertices lie on one straight line. They differ in position but span no area, which
      // is enough for binding tests, as these compare indices and counts only.
      for (int32_t v = 0; v < nv; ++v) doc.SetVector(Vector(v, v * 0.5, 1), A_MESH, m, MESH_VTX, v);
      const MeshFace none;
      doc.MakeList(DT_FACE, &none, sizeof none, A_MESH, m, MESH_FACE);
      for (size_t f = 0; f < faces.size(); ++f)
        doc.SetValue(DT_FACE, &faces[f], sizeof(MeshFace), A_MESH, m, MESH_FACE, static_cast<int32_t>(f));
      // Ownership is recorded at both ends: MESH_PARENT holds the object's index, and the object's
      // own list holds the mesh's RUID. The RUID must therefore have been written before this
      // call.
      if (parent >= 0) AddGeoHMesh(doc, parent, doc.GetLongId(A_MESH, m, MESH_RUID));
    });
    return m;
  }
  Transform GetMeshTransformForTest(int32_t m) {
    Transform t;
    doc.GetValue(DT_XFORM, &t, sizeof t, A_MESH, m, MESH_TRANSFORM);
    return t;
  }
  // Counts the elements of one of an object's lists, for checks where the length matters and the
  // content does not.
  int32_t ObjListCount(int32_t o, int32_t a) { return doc.GetSafeCount(A_OBJECT, o, a); }
  // Runs f in an undo group; undo must give back the tree exactly.
  void UndoRestores(const char* what, const std::function<void()>& f) {
    const std::string before = Dump(doc);
    doc.BeginUndo();
    f();
    doc.AcceptUndo("test");
    // The step back is taken only if f changed something. After an operation without effect,
    // UndoStep could otherwise take back the group before it, which in the undo test is the
    // previous operation's kept run.
    if (Dump(doc) != before) doc.UndoStep();
    EXPECT_EQ(Dump(doc), before) << what;
  }

  SceneDoc doc;
  // Tests compare this count with an exact number, so adding one more refused edit to such a test
  // means raising the number it expects.
  Complaints complaints;
  ScopedPrefs prefs;
  int32_t shot = -1, cam = -1;
};

// ---------------------------------------------------------------- attributes

TEST_F(GeoHObjTest, EveryGroupWritesItsDefaults) {
  const int32_t o = Joint();
  // The preferences must be set before the groups are written, because the overscan and the care
  // filter take their defaults from them. The values read back below, 0.75 and 6.0, are exact in
  // binary, so equality is a fair check.
  Edit([&] { SetPrefDouble(PREF_geoOverscan, 0.75), SetPrefDouble(PREF_geoCareFilter, 6.0); });
  Edit([&] { InitObjGeoHAttrs(doc, o, GEOH_GROUP_ALL); });
  EXPECT_EQ(doc.GetInt(A_OBJECT, o, OBJ_GEOHLOCK), 0);
  EXPECT_EQ(doc.GetLongId(A_OBJECT, o, OBJ_PARENTRUID), 0);
  EXPECT_EQ(GetGeoHPivot(doc, o), Transform());
  // Channels 0 to 2 are positions and 3 to 5 angles in radians: 2.0944 is 120 degrees and 8.7266
  // is 500 degrees. The lower limits are the same values negated.
  const double lim[6] = {100, 100, 100, 2.0943951023931953, 8.726646259971648, 8.726646259971648};
  for (int32_t c = 0; c < 6; ++c) {
    EXPECT_EQ(doc.GetDouble(A_OBJECT, o, OBJ_GEOHMIN + c), -lim[c]) << c;
    EXPECT_EQ(doc.GetDouble(A_OBJECT, o, OBJ_GEOHMAX + c), lim[c]) << c;
  }
  // There are seven channels: three positions, three angles and, as number 6, the distance. The
  // distance has no limits, hence the loop to 6 above and to 7 here.
  for (int32_t c = 0; c < 7; ++c) {
    GenKey k;
    doc.GetListDefault(DT_GENKEY, &k, sizeof k, A_OBJECT, o, OBJ_GEOHCHAN + c);
    EXPECT_EQ(k.val[0], c < 6 ? 0.0 : 100.0) << c;
    EXPECT_EQ(k.frame, -1);
    EXPECT_EQ(k.keytype, 1);
    // No key exists, so the value read at frame 17 is the list's default: 0 for a pose channel and
    // 100 for the distance.
    EXPECT_EQ(GetGeoHChannel(doc, o, c, 17), c < 6 ? 0.0 : 100.0) << c;
    // The stored default is -1 for all seven lists, yet channels 0 to 5 read as locked and channel
    // 6 as free. The state of a channel without transitions thus follows from its number, not from
    // the stored default.
    int32_t d = 0;
    doc.GetListDefault(DT_ENAKEY, &d, 4, A_OBJECT, o, OBJ_GEOHLOCKS + c);
    EXPECT_EQ(d, -1);
    // the lock defaults: pose channels locked, the distance free
    EXPECT_EQ(IsGeoHChannelLocked(doc, o, c, 17), c < 6) << c;
  }
  const struct {
    int32_t attr, type;
  } lists[] = {{OBJ_GEOHENA, DT_ENAKEY},   {OBJ_GEOHWEIGHTS, DT_FLOAT}, {OBJ_GEOHVERTS, DT_INT},
               {OBJ_GEOHFACES, DT_INT},    {OBJ_GEOHERR, DT_FLOAT},     {OBJ_GEOHKEYS, DT_INT},
               {OBJ_MESHES, DT_LONGID},    {OBJ_CHILDREN, DT_LONGID},   {OBJ_GEOH_EXTRA, DT_INT}};
  // The lists must exist with no elements, which is different from being absent: their type and
  // their element default are already in place.
  for (const auto& l : lists) {
    EXPECT_EQ(doc.GetSafeType(A_OBJECT, o, l.attr), DT_LIS) << l.attr;
    EXPECT_EQ(doc.GetCount(A_OBJECT, o, l.attr), 0) << l.attr;
  }
  // The element defaults carry meaning: a vertex without a stored weight counts 1, and an error of
  // -1 marks a frame without a measurement, which the error total skips.
  float w = 0, e = 0;
  doc.GetListDefault(DT_FLOAT, &w, 4, A_OBJECT, o, OBJ_GEOHWEIGHTS);
  doc.GetListDefault(DT_FLOAT, &e, 4, A_OBJECT, o, OBJ_GEOHERR);
  EXPECT_EQ(w, 1.0f);
  EXPECT_EQ(e, -1.0f);
  const struct {
    int32_t attr, value;
  } ints[] = {{OBJ_GEOHMAPCHAN, 1}, {OBJ_GEOHMESHVTX, 0}, {OBJ_GEOHMESHFACE, 0}, {OBJ_GEOHFINE, 0},
              {OBJ_GEOHKEYEVERY, 0}, {OBJ_GEOHUNBOUND, 0}, {OBJ_GEOHCAREFUL, 0}, {OBJ_GEOHSPINNY, 0},
              {OBJ_GEOHDEFORM, 2}};
  for (const auto& i : ints) EXPECT_EQ(doc.GetInt(A_OBJECT, o, i.attr), i.value) << i.attr;
  EXPECT_EQ(doc.GetDouble(A_OBJECT, o, OBJ_GEOHOVERSCAN), 0.75);
  EXPECT_EQ(doc.GetDouble(A_OBJECT, o, OBJ_GEOHCAREFILTER), 6.0);
  EXPECT_EQ(doc.GetLongId(A_OBJECT, o, OBJ_GEOHMESH), 0);
}

// The slots are written as plain numbers instead of attribute names, so a renumbered attribute
// fails here even though code using the names would still compile and agree with itself.
TEST_F(GeoHObjTest, EachBitWritesOnlyItsGroup) {
  const struct {
    int32_t bit;
    std::vector<int32_t> attrs;
  } cases[] = {
      {GEOH_GROUP_ERROR, {103}}, {GEOH_GROUP_KEYS, {104}},   {GEOH_GROUP_LINKS, {105, 106}},
      {GEOH_GROUP_FINE, {107}},  {GEOH_GROUP_KEYEVERY, {108}}, {GEOH_GROUP_SEARCH, {109, 110, 111, 112}},
      {GEOH_GROUP_SPINNY, {113}}, {GEOH_GROUP_DEFORM, {114}}, {GEOH_GROUP_DONTTRACK, {137}},
  };
  std::vector<int32_t> pose;
  for (int32_t a = 64; a <= 102; ++a) pose.push_back(a);
  auto check = [&](int32_t bit, const std::vector<int32_t>& attrs) {
    // A new document for each bit ensures that whatever is found in the slots was written by that
    // one group.
    SceneDoc d;
    Unrecorded(d, [&] {
      d.MakeNode(A_OBJECT);
      d.MakeNode(A_OBJECT, 0);
      d.SetInt(0, A_OBJECT, 0, 140);  // room for every slot
      InitObjGeoHAttrs(d, 0, bit);
    });
    // The scan also covers slots 115 to 136, which belong to none of the groups listed here and so
    // must stay DT_NUL for every bit.
    for (int32_t a = 64; a <= 137; ++a) {
      const bool want = std::find(attrs.begin(), attrs.end(), a) != attrs.end();
      EXPECT_EQ(d.GetSafeType(A_OBJECT, 0, a) != DT_NUL, want) << "bit " << bit << " attr " << a;
    }
  };
  check(GEOH_GROUP_POSE, pose);
  for (const auto& c : cases) check(c.bit, c.attrs);
}

TEST_F(GeoHObjTest, ColourWheelStepsBy241AndRepeatsAfter576) {
  auto rgb = [](int32_t c) { return std::array<int32_t, 3>{c & 255, (c >> 8) & 255, (c >> 16) & 255}; };
  // The colour of hue h, independently of the wheel.
  auto hue = [](int32_t h) {
    // The wheel has three ranges of 192 hues, in each of which one component stays at 63 while one
    // falls from 255 and another rises from 63. Hue 0 is (255, 63, 63), hue 191 is (64, 254, 63)
    // and hue 192 is (63, 255, 63), so the ranges join without a jump.
    if (h < 192) return std::array<int32_t, 3>{255 - h, h + 63, 63};
    if (h < 384) return std::array<int32_t, 3>{63, 255 - (h - 192), h - 192 + 63};
    return std::array<int32_t, 3>{h - 384 + 63, 63, 255 - (h - 384)};
  };
  // Worked by hand: 64 + 241 = 305, which is 113 into the second range, giving 255 - 113 = 142 and
  // 113 + 63 = 176. The next line wraps nothing either: 546 is 162 into the third range.
  EXPECT_EQ(hue((64 + 241) % 576), (std::array<int32_t, 3>{63, 142, 176}));  // the first after start
  EXPECT_EQ(hue((64 + 2 * 241) % 576), (std::array<int32_t, 3>{225, 63, 93}));
  std::vector<std::array<int32_t, 3>> seq;
  // NextGeoHColor keeps its place between calls and takes no argument, so the sequence may begin
  // at any hue, depending on what ran earlier in the process. The 578 calls cover a full round of
  // 576 and two more.
  for (int32_t i = 0; i < 578; ++i) seq.push_back(rgb(NextGeoHColor()));
  int32_t h = -1;
  // The starting hue is found from the colours themselves. No two hues share a colour, so the
  // first one fixes the hue, and the second confirms the step of 241.
  for (int32_t k = 0; k < 576 && h < 0; ++k)
    if (hue(k) == seq[0] && hue((k + 241) % 576) == seq[1]) h = k;
  ASSERT_GE(h, 0);
  // 241 and 576 have no common factor, so the steps pass through all 576 hues before the first one
  // returns.
  for (int32_t i = 0; i < 578; ++i, h = (h + 241) % 576) EXPECT_EQ(seq[i], hue(h)) << i;
  EXPECT_EQ(seq[576], seq[0]);  // call 577 repeats call 1
  EXPECT_EQ(seq[577], seq[1]);
}

// ---------------------------------------------------------------- tree

TEST_F(GeoHObjTest, ParentsChildrenAndRefusedCycles) {
  const int32_t a = Joint(), b = Joint(), c = Joint(), d = Joint();
  Edit([&] {
    EXPECT_TRUE(SetGeoHParent(doc, d, a));
    EXPECT_TRUE(SetGeoHParent(doc, b, a));
    EXPECT_TRUE(SetGeoHParent(doc, b, a));  // the same parent: one entry
    EXPECT_TRUE(SetGeoHParent(doc, c, b));
  });
  // Children are kept in ascending order of RUID, not in the order of linking; d was attached
  // before b. Sorting the expected ids avoids relying on how RUIDs are handed out.
  std::vector<int64_t> want = {GetObjRuid(doc, b), GetObjRuid(doc, d)};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Ids(a, OBJ_CHILDREN), want);
  EXPECT_EQ(GetGeoHParent(doc, c), b);
  // The subtree includes its root: a, its children b and d, and c below b.
  EXPECT_EQ(GeoHSubtree(doc, a).size(), 4u);
  Edit([&] {
    EXPECT_FALSE(SetGeoHParent(doc, a, c));  // c is below a
    EXPECT_FALSE(SetGeoHParent(doc, a, a));
  });
  EXPECT_EQ(GetGeoHParent(doc, a), -1);
  // A parent of -1 detaches the object, which must clear both ends of the link: the entry in a's
  // list and the RUID stored in b.
  Edit([&] { EXPECT_TRUE(SetGeoHParent(doc, b, -1)); });
  EXPECT_EQ(Ids(a, OBJ_CHILDREN), std::vector<int64_t>{GetObjRuid(doc, d)});
  EXPECT_EQ(doc.GetLongId(A_OBJECT, b, OBJ_PARENTRUID), 0);
  EXPECT_EQ(GetGeoHParent(doc, b), -1);
}

// One transition, switched on at frame 10, is read in both directions. Forwards, the last
// transition at or before a frame counts, so 9 is off and 10 is on. Backwards, the first at or
// after it counts, so 9 finds the one at 10 and is on, while 11 finds none and is off.
TEST_F(GeoHObjTest, AffectsParentReadsInTheSceneDirection) {
  const int32_t o = Joint();
  EXPECT_FALSE(GeoHAffectsParent(doc, o, 5));  // no transitions: off
  Edit([&] { SetGeoHAffectsParent(doc, o, 10, true); });
  EXPECT_FALSE(GeoHAffectsParent(doc, o, 9));
  EXPECT_TRUE(GeoHAffectsParent(doc, o, 10));
  // Only the flag changes here and the stored transition stays as it was, which is why the states
  // differ. Keeping the states through a change of direction needs FlipGeoHTransitions or
  // SetGeoHDirection.
  Edit([&] { doc.SetInt(1, A_SCENE, SCENE_GEOHBWD); });
  EXPECT_TRUE(GeoHAffectsParent(doc, o, 9));  // backwards: first transition at or after
  EXPECT_FALSE(GeoHAffectsParent(doc, o, 11));
}

// ---------------------------------------------------------------- geometry

class GeoHGeometryTest : public GeoHObjTest {
 protected:
  // root r, children a and b, a's child c; random pivots, poses and channels.
  void BuildTree(uint32_t seed) {
    std::mt19937 rng(seed);
    // Each call appends four new objects and a mesh to the same document and points the members at
    // them. Trees of earlier seeds remain but are no longer referred to.
    r = Joint(), a = Joint(r), b = Joint(r), c = Joint(a);
    std::uniform_real_distribution<double> ang(-1.2, 1.2), pos(-4, 4);
    for (int32_t o : {r, a, b, c}) {
      // Stored poses, pivots and channels are drawn separately, so an object's stored pose is not
      // the composition of its channels and pivot. The expected results use the stored pose
      // wherever an object acts as a parent.
      SetPose(o, kFrame, RandomRigid(rng, 8));
      Edit([&] {
        const Transform p = RandomRigid(rng, 3);
        doc.SetValue(DT_XFORM, &p, sizeof p, A_OBJECT, o, OBJ_PIVOT);
        // Angles stay within 1.2 radians, short of the quarter turn at which the tilt makes the
        // other two angles ambiguous. KeyGeoHChannel stores these keys although pose channels are
        // locked by default; a channel's lock does not stop it, only the object's lock does.
        for (int32_t ch = 0; ch < 6; ++ch) KeyGeoHChannel(doc, o, ch, kFrame, ch < 3 ? pos(rng) : ang(rng));
      });
    }
    mesh = AddMesh(4, {}, a);
    Edit([&] {
      const Transform t = RandomRigid(rng, 2);
      doc.SetValue(DT_XFORM, &t, sizeof t, A_MESH, mesh, MESH_TRANSFORM);
    });
  }
  M4 PivotM4(int32_t o) { return ToM4(GetGeoHPivot(doc, o)); }
  // The object's local motion: angle channels 3, 4 and 5 are tilt, roll and pan, and channels 0 to
  // 2 go into the origin row. The world pose is this joint times the pivot times the parent's
  // world.
  M4 Joint4(int32_t o) {
    const double tx = GetGeoHChannel(doc, o, 3, kFrame), ry = GetGeoHChannel(doc, o, 4, kFrame),
                 pz = GetGeoHChannel(doc, o, 5, kFrame);
    M4 j = RotYXZ(tx, ry, pz);
    for (int k = 0; k < 3; ++k) j[3][k] = GetGeoHChannel(doc, o, k, kFrame);
    return j;
  }
  // This is the parent's stored pose at kFrame, or the identity for an object without a parent, so
  // callers can multiply without a special case.
  M4 ParentWorld(int32_t o) {
    const int32_t p = GetGeoHParent(doc, o);
    return p < 0 ? ToM4(Transform()) : ToM4(Pose(p, kFrame));
  }
  static constexpr int32_t kFrame = 7;
  // The value comes to 1.6e-11 and is used as an absolute bound.
  static constexpr double kTol = 1e-12 * 16;  // relative to the scene's size (about 16 units)
  int32_t r = -1, a = -1, b = -1, c = -1, mesh = -1;
};

TEST_F(GeoHGeometryTest, ReparentKeepsThePivotsWorldPlacement) {
  for (uint32_t seed = 1; seed <= 25; ++seed) {
    BuildTree(seed);
    // The placement must be taken before the edit, because both of its factors change: the parent
    // becomes another object and the pivot is recomputed to make up for it. The same value serves
    // for the second re-parenting below, so both moves together must stay within the tolerance.
    const M4 before = Mul(PivotM4(c), ParentWorld(c));
    Edit([&] { EXPECT_TRUE(ReparentGeoHKeepWorld(doc, c, kFrame, b, -1)); });
    EXPECT_EQ(GetGeoHParent(doc, c), b);
    EXPECT_LT(MaxDiff(Mul(PivotM4(c), ToM4(Pose(b, kFrame))), before), kTol) << seed;
    // to no parent: the pivot becomes the world placement itself
    Edit([&] { EXPECT_TRUE(ReparentGeoHKeepWorld(doc, c, kFrame, -1, -1)); });
    EXPECT_LT(MaxDiff(PivotM4(c), before), kTol) << seed;
  }
}

TEST_F(GeoHGeometryTest, MovingThePivotKeepsMeshesAndChildrenInPlace) {
  for (bool withChildren : {true, false}) {
    for (uint32_t seed = 1; seed <= 25; ++seed) {
      BuildTree(seed);
      std::mt19937 rng(seed + 1000);
      const M4 w = ParentWorld(a), o = ToM4(Pose(a, kFrame));
      // The world pose is joint x pivot x parent, so the joint that belongs to the stored pose is
      // pose x inverse parent x inverse pivot. Joint4(a) would not do, since BuildTree keys a's
      // channels independently of its pose.
      const M4 j = Mul(Mul(o, Inv(w)), Inv(PivotM4(a)));
      const M4 meshBefore = Mul(ToM4(GetMeshTransformForTest(mesh)), o);
      // Mesh and child are placed relative to a's pose o, and all three reference values must be
      // read before the pivot moves. The child's placement uses its channels and pivot, not its
      // stored pose, which plays no part here.
      const M4 childBefore = Mul(Mul(Joint4(c), PivotM4(c)), o);
      const M4 childPivotBefore = PivotM4(c);
      // The target is where the pivot should be in the world, so the check is on pivot x parent;
      // a's joint is left out.
      const Transform target = RandomRigid(rng, 6);
      Edit([&] { EXPECT_TRUE(MoveGeoHPivot(doc, a, kFrame, target, withChildren)); });
      EXPECT_LT(MaxDiff(Mul(PivotM4(a), w), ToM4(target)), kTol);
      // The joint and the parent stay as they were and only the pivot is new. The mesh's own
      // transform must have changed by the opposite amount for its world placement to remain.
      const M4 after = Mul(Mul(j, PivotM4(a)), w);  // the object's own pose after the move
      EXPECT_LT(MaxDiff(Mul(ToM4(GetMeshTransformForTest(mesh)), after), meshBefore), kTol) << seed;
      // With children, their pivots are corrected so that they stay in place. Without, the pivots
      // must be untouched to the last bit, hence the comparison with exactly 0; the children then
      // follow the moved object.
      if (withChildren)
        EXPECT_LT(MaxDiff(Mul(Mul(Joint4(c), PivotM4(c)), after), childBefore), kTol) << seed;
      else
        EXPECT_EQ(MaxDiff(PivotM4(c), childPivotBefore), 0.0) << seed;
    }
  }
}

TEST_F(GeoHGeometryTest, PivotWorldAndPoseKeysReachTheAskedPose) {
  for (uint32_t seed = 1; seed <= 25; ++seed) {
    BuildTree(seed);
    std::mt19937 rng(seed + 2000);
    const Transform target = RandomRigid(rng, 6);
    Edit([&] { EXPECT_TRUE(SetGeoHPivotWorld(doc, c, kFrame, target)); });
    EXPECT_LT(MaxDiff(Mul(Mul(Joint4(c), PivotM4(c)), ParentWorld(c)), ToM4(target)), kTol) << seed;
    // The pose channels are set to 0 at this frame, which makes the joint the identity. The pivot
    // alone then carries the object to the target.
    for (int32_t ch = 0; ch < 6; ++ch) EXPECT_EQ(GetGeoHChannel(doc, c, ch, kFrame), 0.0);

    // pose keys, the gimbal case (tilt of 90 degrees) among them
    Transform pose = RandomRigid(rng, 6);
    // Seeds 5, 15 and 25 get a tilt of +90 degrees, seeds 10 and 20 one of -90. There roll and pan
    // turn about the same axis, so many angle pairs describe one pose; this is why the check below
    // compares matrices and not angles.
    if (seed % 5 == 0) {
      Transform g;
      g.RotFromAnglesYXZ(Vector((seed % 10 == 0 ? -1 : 1) * M_PI / 2, 0.4, -0.7));
      g.SetRow(3, pose.Origin());
      pose = g;
    }
    // Pose channels are locked unless freed, and this tree frees none, so the keys are written
    // only because force is true.
    Edit([&] { EXPECT_TRUE(SetGeoHPoseKeys(doc, b, kFrame, pose, true)); });
    EXPECT_LT(MaxDiff(Mul(Mul(Joint4(b), PivotM4(b)), ParentWorld(b)), ToM4(pose)), kTol) << seed;
  }
}

TEST_F(GeoHGeometryTest, PoseKeysWithoutForceLeaveLockedChannels) {
  BuildTree(3);
  const double held = GetGeoHChannel(doc, b, 4, kFrame);
  // All pose channels except the roll, number 4, are freed from frame 0 on, which covers kFrame.
  // The roll is locked explicitly, so the test does not depend on the default.
  Edit([&] {
    for (int32_t ch = 0; ch < 6; ++ch) SetGeoHChannelLocked(doc, b, ch, 0, ch == 4);
  });
  std::mt19937 rng(9);
  const Transform pose = RandomRigid(rng, 6);
  Edit([&] { SetGeoHPoseKeys(doc, b, kFrame, pose, false); });
  EXPECT_EQ(GetGeoHChannel(doc, b, 4, kFrame), held);
  // With the roll held at its old value the asked pose cannot be reached. The difference shows
  // that the pose really needed another roll and that the equality above was not met by chance.
  EXPECT_GT(MaxDiff(Mul(Mul(Joint4(b), PivotM4(b)), ParentWorld(b)), ToM4(pose)), 1e-6);
}

// The re-parent, the pivot's world placement and the pose keys of the random
// trees, checked by numpy/scipy (tests/scene/pose_ref.py): scipy's Euler
// angles make the joint, numpy composes it with the pivot and the parent.
TEST_F(GeoHGeometryTest, NumpyComposesTheSamePlacements) {
  // The probe imports both modules with the interpreter used later, so a machine without them
  // skips the test instead of failing it.
  if (std::system("/usr/bin/python3 -c 'import numpy, scipy' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "numpy and scipy are not installed for /usr/bin/python3";
  std::string cases = "[";
  // The array begins as a single "[", so a length above 1 means that a case is already there and a
  // comma is needed first.
  auto add = [&](const std::string& c) { cases += (cases.size() > 1 ? "," : "") + c; };
  auto channels = [&](int32_t o) {
    std::string s = "[";
    char b[32];
    for (int32_t ch = 0; ch < 6; ++ch) {
      // 17 significant digits are enough to give back every double exactly, so the text form adds
      // no error to the comparison.
      std::snprintf(b, sizeof b, "%s%.17g", ch ? "," : "", GetGeoHChannel(doc, o, ch, kFrame));
      s += b;
    }
    return s + "]";
  };
  auto parentWorld = [&](int32_t o) {
    const int32_t p = GetGeoHParent(doc, o);
    return p < 0 ? Transform() : Pose(p, kFrame);
  };
  for (uint32_t seed = 1; seed <= 25; ++seed) {
    BuildTree(seed);
    std::mt19937 rng(seed + 3000);
    // The old pivot and the old parent's pose must be written out before the edit. BuildTree puts
    // c under a, so a's pose is the parent's world at this point.
    const std::string pivot0 = XfRowsJson(GetGeoHPivot(doc, c)), parent0 = XfRowsJson(Pose(a, kFrame));
    Edit([&] { EXPECT_TRUE(ReparentGeoHKeepWorld(doc, c, kFrame, b, -1)); });
    add("{\"kind\":\"reparent\",\"pivot0\":" + pivot0 + ",\"parent0\":" + parent0 +
        ",\"pivot1\":" + XfRowsJson(GetGeoHPivot(doc, c)) + ",\"parent1\":" + XfRowsJson(Pose(b, kFrame)) + "}");
    const Transform target = RandomRigid(rng, 6);
    Edit([&] { EXPECT_TRUE(SetGeoHPivotWorld(doc, a, kFrame, target)); });
    add("{\"kind\":\"pivotworld\",\"ch\":" + channels(a) + ",\"pivot\":" + XfRowsJson(GetGeoHPivot(doc, a)) +
        ",\"parent\":" + XfRowsJson(parentWorld(a)) + ",\"target\":" + XfRowsJson(target) + "}");
    const Transform pose = RandomRigid(rng, 6);
    Edit([&] { EXPECT_TRUE(SetGeoHPoseKeys(doc, b, kFrame, pose, true)); });
    add("{\"kind\":\"posekeys\",\"ch\":" + channels(b) + ",\"pivot\":" + XfRowsJson(GetGeoHPivot(doc, b)) +
        ",\"parent\":" + XfRowsJson(parentWorld(b)) + ",\"target\":" + XfRowsJson(pose) + "}");
  }
  cases += "]";
  const std::string dir = ::testing::TempDir(), in = dir + "zv_pose_in.json", out = dir + "zv_pose_out.txt";
  // The temporary stream is closed at the end of this statement, so the input is completely
  // written before the script opens it.
  std::ofstream(in) << cases;
  const std::string cmd = "/usr/bin/python3 '" + SourceDir() + "/tests/scene/pose_ref.py' '" + in + "' '" + out + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::map<std::string, double> worst;
  std::ifstream f(out);
  std::string kind;
  double w = 0;
  while (f >> kind >> w) worst[kind] = w;
  // The script reports pairs of a kind and its worst error. Requiring all three kinds ensures that
  // empty or partial output fails instead of passing with nothing compared.
  ASSERT_EQ(worst.size(), 3u);
  for (const auto& [k, v] : worst) {
    EXPECT_LT(v, kTol) << k;
    RecordProperty(k, std::to_string(v));
    std::printf("%s worst %.3g\n", k.c_str(), v);
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// ---------------------------------------------------------------- mesh binding

TEST_F(GeoHObjTest, MeshBindingAndWeightTables) {
  const int32_t o = Joint();
  const std::vector<MeshFace> faces = {{0, {0, 1, 2}}, {0, {1, 2, 3}}, {0, {2, 3, 4}}};
  const int32_t m = AddMesh(5, faces);
  // An object with empty tables fits any mesh index, even 99, for which there is no row; only -1
  // is turned down.
  EXPECT_FALSE(IsGeoHMeshValid(doc, o, -1));
  EXPECT_TRUE(IsGeoHMeshValid(doc, o, m));  // empty tables
  EXPECT_TRUE(IsGeoHMeshValid(doc, o, 99));
  const uint8_t none[5] = {0, 0, 0, 0, 0};
  Edit([&] { InitGeoHWeights(doc, o, m, none, nullptr); });
  EXPECT_EQ(GeoHVertexCount(doc, o), 0);
  EXPECT_EQ(ObjListCount(o, OBJ_GEOHFACES), 0);
  EXPECT_EQ(doc.GetLongId(A_OBJECT, o, OBJ_GEOHMESH), 0);  // valid already: not recorded

  // The mask has one byte per mesh vertex. Vertices 1, 2 and 3 are in, and a face belongs only if
  // all three corners are: face 0 needs vertex 0 and face 2 needs vertex 4, which leaves face 1.
  const uint8_t mask[5] = {0, 1, 1, 1, 0};
  Edit([&] { InitGeoHWeights(doc, o, m, mask, nullptr); });
  EXPECT_EQ(Ints(o, OBJ_GEOHVERTS), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(GeoHWeightCount(doc, o), 0);  // every listed vertex counts 1
  EXPECT_EQ(Ints(o, OBJ_GEOHFACES), std::vector<int32_t>{1});
  EXPECT_EQ(doc.GetLongId(A_OBJECT, o, OBJ_GEOHMESH), doc.GetLongId(A_MESH, m, MESH_RUID));
  EXPECT_EQ(doc.GetInt(A_OBJECT, o, OBJ_GEOHMESHVTX), 5);
  EXPECT_EQ(doc.GetInt(A_OBJECT, o, OBJ_GEOHMESHFACE), 3);
  EXPECT_TRUE(IsGeoHMeshValid(doc, o, m));

  // The weights passed in are indexed by mesh vertex, whereas the stored ones run parallel to the
  // vertex list. Slot 1 holds vertex 2, so its weight is w[2] = 0.3.
  const float w[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
  Edit([&] { InitGeoHWeights(doc, o, m, mask, w); });
  EXPECT_EQ(GeoHWeightCount(doc, o), 3);
  float w2 = 0;
  doc.GetValue(DT_FLOAT, &w2, 4, A_OBJECT, o, OBJ_GEOHWEIGHTS, 1);
  EXPECT_EQ(w2, 0.3f);
  int32_t at = -1;
  // The search returns the slot in the sorted list {1, 2, 3}, or -1 with the place where the
  // vertex would be inserted in at: 0 for vertex 0 and 3 for vertex 4.
  EXPECT_EQ(FindGeoHVertex(doc, o, 3, &at), 2);
  EXPECT_EQ(FindGeoHVertex(doc, o, 0, &at), -1);
  EXPECT_EQ(at, 0);
  EXPECT_EQ(FindGeoHVertex(doc, o, 4, &at), -1);
  EXPECT_EQ(at, 3);

  // a stored list with an index outside the mesh: membership drops it
  Edit([&] { doc.SetInt(77, A_OBJECT, o, OBJ_GEOHVERTS, 3); });
  // A null mask means that membership comes from the stored vertex list, here {1, 2, 3, 77}. The
  // mesh has five vertices, so 77 must be ignored while the faces are worked out again.
  Edit([&] { InitGeoHWeights(doc, o, m, nullptr, nullptr); });
  EXPECT_EQ(Ints(o, OBJ_GEOHFACES), std::vector<int32_t>{1});

  // a vertex more in the mesh: the tables no longer fit it
  Edit([&] { doc.SetVector(Vector(9, 9, 9), A_MESH, m, MESH_VTX, 5); });
  // The tables were recorded for five vertices and the mesh now has six.
  EXPECT_FALSE(IsGeoHMeshValid(doc, o, m));
  const int32_t m2 = AddMesh(6, faces);
  EXPECT_FALSE(IsGeoHMeshValid(doc, o, m2));  // another mesh
}

TEST_F(GeoHObjTest, RetargetWalksTheSubtree) {
  const int32_t r = Joint(), k1 = Joint(r), k2 = Joint(k1), other = Joint(r);
  const int32_t m = AddMesh(3, {{0, {0, 1, 2}}}), m2 = AddMesh(3, {{0, {0, 1, 2}}});
  const uint8_t all[3] = {1, 1, 1};
  Edit([&] {
    for (int32_t o : {r, k1, k2}) InitGeoHWeights(doc, o, m, all, nullptr);
    InitGeoHWeights(doc, other, m2, all, nullptr);
  });
  int32_t n = 0;
  // Only r, k1 and k2 were bound to m and are counted; other is bound to m2 already and stays so.
  Edit([&] { n = RetargetGeoHMesh(doc, r, m, m2); });
  EXPECT_EQ(n, 3);
  for (int32_t o : {r, k1, k2, other}) EXPECT_EQ(doc.GetLongId(A_OBJECT, o, OBJ_GEOHMESH), doc.GetLongId(A_MESH, m2, MESH_RUID));
  // Binding an object to a mesh for its weight tables does not put the mesh in the object's mesh
  // list; the two are separate.
  EXPECT_EQ(GeoHMeshCount(doc, r), 0);
  Edit([&] {
    // Adding 50, 20 and 50 leaves {20, 50}: the list is kept sorted and takes each RUID once.
    AddGeoHMesh(doc, r, 50), AddGeoHMesh(doc, r, 20), AddGeoHMesh(doc, r, 50);
  });
  EXPECT_EQ(Ids(r, OBJ_MESHES), (std::vector<int64_t>{20, 50}));
  // Writing slot 3 of an empty list makes slots 0 to 2 as well, filled with the list's default of
  // -1.
  Edit([&] { SetGeoHDontTrackAt(doc, r, 3, 7); });
  EXPECT_EQ(Ints(r, OBJ_GEOH_EXTRA), (std::vector<int32_t>{-1, -1, -1, 7}));
}

// ---------------------------------------------------------------- settings

TEST_F(GeoHObjTest, SubtreeSettingsAroundALockedMiddle) {
  const int32_t top = Joint(), mid = Joint(top), low = Joint(mid);
  Edit([&] {
    InitObjGeoHAttrs(doc, top, GEOH_GROUP_FINE | GEOH_GROUP_KEYEVERY);
    InitObjGeoHAttrs(doc, mid, GEOH_GROUP_FINE | GEOH_GROUP_KEYEVERY);
    InitObjGeoHAttrs(doc, low, GEOH_GROUP_FINE | GEOH_GROUP_KEYEVERY);
    doc.SetInt(1, A_OBJECT, mid, OBJ_GEOHLOCK);
  });
  // The two setters treat a locked object differently. SetGeoHFine leaves mid alone but goes on to
  // low, whereas SetGeoHKeyEvery also leaves everything below mid unchanged.
  Edit([&] { SetGeoHFine(doc, top, 1); });
  EXPECT_EQ(GetGeoHFine(doc, top), 1);
  EXPECT_EQ(GetGeoHFine(doc, mid), 0);
  EXPECT_EQ(GetGeoHFine(doc, low), 1);
  Edit([&] { SetGeoHKeyEvery(doc, top, 12); });
  EXPECT_EQ(GetGeoHKeyEvery(doc, top), 12);
  EXPECT_EQ(GetGeoHKeyEvery(doc, mid), 0);
  EXPECT_EQ(GetGeoHKeyEvery(doc, low), 0);
  EXPECT_EQ(complaints.count, 2);
  Edit([&] {
    // These settings are asked for on one object, and the result tells whether it was changed: the
    // locked mid refuses, while low below it accepts.
    EXPECT_FALSE(SetGeoHSpinny(doc, mid, 1));
    EXPECT_TRUE(SetGeoHCareful(doc, low, 1));
    EXPECT_TRUE(SetGeoHUnbound(doc, top, 1));
  });
  EXPECT_EQ(GetGeoHSpinny(doc, mid), 0);
  EXPECT_EQ(GetGeoHCareful(doc, low), 1);
  EXPECT_EQ(GetGeoHUnbound(doc, top), 1);
}

TEST_F(GeoHObjTest, ErrorTotalOverTheShotRange) {
  const int32_t o = Joint();
  // The total is the root mean square of the errors within the shot, with the list index as the
  // frame. For 3 and 4 it is sqrt((9 + 16) / 2) = sqrt(12.5). Skipped frames are left out of the
  // divisor too, and with no frame left the total is 0.
  const struct {
    int32_t start, end;
    std::vector<float> errors;
    double want;
  } cases[] = {
      {0, 119, {}, 0.0},
      {0, 119, {-1, -1}, 0.0},
      {0, 119, {3, 4}, std::sqrt(12.5)},
      {1, 119, {100, 3, -1, 4}, std::sqrt(12.5)},  // frame 0 outside, a negative skipped
      {0, 1, {3, 4, 50}, std::sqrt(12.5)},         // frame 2 past the end
      {5, 8, {1, 2}, 0.0},                         // nothing inside
  };
  for (const auto& c : cases) {
    Edit([&] {
      doc.SetInt(c.start, A_SHOT, shot, SHOT_START);
      doc.SetInt(c.end, A_SHOT, shot, SHOT_END);
      const float none = -1.0f;
      // The list is made anew for each case, so that longer error lists of earlier cases leave no
      // elements behind.
      doc.MakeList(DT_FLOAT, &none, 4, A_OBJECT, o, OBJ_GEOHERR);
      for (size_t i = 0; i < c.errors.size(); ++i)
        doc.SetValue(DT_FLOAT, &c.errors[i], 4, A_OBJECT, o, OBJ_GEOHERR, static_cast<int32_t>(i));
      // No case expects -5, so a total of 0 proves that UpdateGeoHError wrote it and did not
      // merely leave the field alone.
      doc.SetDouble(-5, A_OBJECT, o, OBJ_SCNERR);
      UpdateGeoHError(doc, o);
    });
    EXPECT_NEAR(doc.GetDouble(A_OBJECT, o, OBJ_SCNERR), c.want, 1e-12) << c.start << " " << c.end;
  }
}

// ---------------------------------------------------------------- channels

TEST_F(GeoHObjTest, ChannelLocksKeysAndLimits) {
  const int32_t o = Joint();
  // One transition frees channel 3 from frame 10 on. Before it the default applies, which for a
  // pose channel is locked.
  Edit([&] { SetGeoHChannelLocked(doc, o, 3, 10, false); });
  EXPECT_TRUE(IsGeoHChannelLocked(doc, o, 3, 9));
  EXPECT_FALSE(IsGeoHChannelLocked(doc, o, 3, 10));
  EXPECT_FALSE(IsGeoHChannelLocked(doc, o, 3, 50));
  EXPECT_EQ(FindGeoHLockKey(doc, o, 3, 10), 0);
  EXPECT_EQ(FindGeoHLockKey(doc, o, 3, 11), -1);
  Edit([&] { doc.SetInt(1, A_SCENE, SCENE_GEOHBWD); });  // backwards: from the first at or after
  EXPECT_FALSE(IsGeoHChannelLocked(doc, o, 3, 9));
  EXPECT_TRUE(IsGeoHChannelLocked(doc, o, 3, 11));
  Edit([&] { doc.SetInt(0, A_SCENE, SCENE_GEOHBWD); });

  Edit([&] { EXPECT_TRUE(KeyGeoHChannel(doc, o, 0, 4, 1e6)); });  // outside the limits: stored
  EXPECT_EQ(GetGeoHChannel(doc, o, 0, 4), 1e6);
  EXPECT_EQ(FindGeoHChannelKey(doc, o, 0, 4), 0);
  Edit([&] {
    KeyGeoHChannel(doc, o, 0, 8, 2.0);
    KeyGeoHChannel(doc, o, 0, 12, 3.0);
    // kGeoHFromFrame removes the keys at 8 and at every later frame, so 12 goes as well and the
    // key at 4 remains.
    UnkeyGeoHChannel(doc, o, 0, 8, kGeoHFromFrame);
  });
  EXPECT_EQ(FindGeoHChannelKey(doc, o, 0, 12), -1);
  EXPECT_EQ(FindGeoHChannelKey(doc, o, 0, 4), 0);
  Edit([&] {
    EXPECT_TRUE(SetGeoHMin(doc, o, 2, -7));
    EXPECT_TRUE(SetGeoHMax(doc, o, 5, 1.5));
  });
  EXPECT_EQ(GetGeoHMin(doc, o, 2), -7);
  EXPECT_EQ(GetGeoHMax(doc, o, 5), 1.5);

  // The object's lock is a different thing from a channel's lock: it refuses every edit of the
  // object tried below. The nine refusals must leave the dump unchanged and raise one complaint
  // each, and the count of 9 also shows that nothing earlier in the test complained.
  Edit([&] { doc.SetInt(1, A_OBJECT, o, OBJ_GEOHLOCK); });
  const std::string before = Dump(doc);
  Edit([&] {
    EXPECT_FALSE(KeyGeoHChannel(doc, o, 1, 3, 5));
    EXPECT_FALSE(UnkeyGeoHChannel(doc, o, 0, 4, kGeoHAll));
    EXPECT_FALSE(SetGeoHChannelLocked(doc, o, 1, 3, false));
    EXPECT_EQ(RemoveGeoHLockKeys(doc, o, 3, 10, kGeoHAll), 0);
    EXPECT_FALSE(SetGeoHMin(doc, o, 0, 1));
    EXPECT_FALSE(SetGeoHKeyFrame(doc, o, 3, true));
    EXPECT_EQ(ClearGeoHKeyFrames(doc, o, 0, kGeoHFromFrame), 0);
    EXPECT_FALSE(SetGeoHPivot(doc, o, Transform()));
    EXPECT_FALSE(SetGeoHAffectsParent(doc, o, 3, true));
  });
  EXPECT_EQ(Dump(doc), before);
  EXPECT_EQ(complaints.count, 9);
}

TEST_F(GeoHObjTest, KeyFramesAndKeySteps) {
  const int32_t o = Joint();
  Edit([&] {
    // The frames arrive out of order and 10 comes twice; the list stays sorted and holds each
    // frame once.
    for (int32_t f : {30, 10, 20, 10}) SetGeoHKeyFrame(doc, o, f, true);
  });
  EXPECT_EQ(Ints(o, OBJ_GEOHKEYS), (std::vector<int32_t>{10, 20, 30}));
  int32_t at = -1;
  EXPECT_EQ(FindGeoHKeyFrame(doc, o, 20, &at), 1);
  // Frame 25 is not in the list, and at gives its insertion place, slot 2, before 30.
  EXPECT_EQ(FindGeoHKeyFrame(doc, o, 25, &at), -1);
  EXPECT_EQ(at, 2);
  Edit([&] {
    KeyGeoHChannel(doc, o, 6, 40, 50.0);
    SetGeoHChannelLocked(doc, o, 2, 45, false);
    SetGeoHAffectsParent(doc, o, 50, true);
  });
  // The step looks strictly past the given frame and draws on several lists together: key frames
  // (30), channel keys (40) and lock transitions (45).
  EXPECT_EQ(NextGeoHKeyFrame(doc, o, 30), 40);
  EXPECT_EQ(NextGeoHKeyFrame(doc, o, 40), 45);
  EXPECT_EQ(NextGeoHKeyFrame(doc, o, 45), -1);  // the affects-parent transition does not count
  EXPECT_EQ(PrevGeoHKeyFrame(doc, o, 10), -1);
  EXPECT_EQ(PrevGeoHKeyFrame(doc, o, 41), 40);
  std::vector<int32_t> frames;
  // Unlike the step functions, the collection does include the affects-parent transition at 50.
  // Frame 10 is missing because the range begins at 15.
  CollectGeoHKeyFrames(doc, o, 15, 60, frames);
  EXPECT_EQ(frames, (std::vector<int32_t>{20, 30, 40, 45, 50}));
  Edit([&] { EXPECT_EQ(ClearGeoHKeyFrames(doc, o, 20, kGeoHAtFrame), 1); });
  EXPECT_EQ(Ints(o, OBJ_GEOHKEYS), (std::vector<int32_t>{10, 30}));
  Edit([&] { ClearGeoHKeyFrames(doc, o, 0, kGeoHFromFrame); });
  EXPECT_TRUE(Ints(o, OBJ_GEOHKEYS).empty());
}

TEST_F(GeoHObjTest, DirectionReversalKeepsEveryFrameAndRoundTrips) {
  const int32_t o = Joint();
  Edit([&] {
    doc.SetInt(101, A_SHOT, shot, SHOT_FRAMECNT);  // frames 0 to 100
    for (int32_t f : {0, 100}) {
      HexKey k;
      k.valid = SAMPLE_KEY;
      SetObjPathKey(doc, o, f, k, 0);
    }
    SetGeoHChannelLocked(doc, o, 1, 10, false);  // tracked from frame 10
    SetGeoHAffectsParent(doc, o, 10, true);
  });
  const std::vector<int32_t> forward = Ints(o, OBJ_GEOHLOCKS + 1);
  // A transition stores the enabled state, so freeing a channel at frame 10 is recorded as (10,
  // true).
  ASSERT_EQ(forward, std::vector<int32_t>{EnaKey(10, true)});
  std::vector<bool> states;
  for (int32_t f = 0; f <= 100; ++f) states.push_back(IsGeoHChannelLocked(doc, o, 1, f));

  Edit([&] {
    // The flag tells which way transitions are read and the flip rewrites the list to match; one
    // without the other would change the states of the frames.
    doc.SetInt(1, A_SCENE, SCENE_GEOHBWD);
    FlipGeoHTransitions(doc, o, true);
  });
  // Backwards, a frame takes its state from the first transition at or after it. The entry (9,
  // false) therefore covers frames 0 to 9 and (100, true) covers 10 to 100, the same states as the
  // single forward entry gave.
  EXPECT_EQ(Ints(o, OBJ_GEOHLOCKS + 1), (std::vector<int32_t>{EnaKey(9, false), EnaKey(100, true)}));
  EXPECT_EQ(Ints(o, OBJ_GEOHENA), Ints(o, OBJ_GEOHLOCKS + 1));
  for (int32_t f = 0; f <= 100; ++f) EXPECT_EQ(IsGeoHChannelLocked(doc, o, 1, f), states[f]) << f;

  Edit([&] {
    doc.SetInt(0, A_SCENE, SCENE_GEOHBWD);
    FlipGeoHTransitions(doc, o, false);
  });
  EXPECT_EQ(Ints(o, OBJ_GEOHLOCKS + 1), forward);
  EXPECT_EQ(Ints(o, OBJ_GEOHENA), forward);
}

// The path's keys need not reach the shot's ends: no keys at all (a new
// object), one key inside the shot (a re-track from frame 1), keys at both
// ends. A channel free on frame 0 and locked from frame 1 on keeps each
// frame's state backwards, and the round trip gives the
// list back.
TEST_F(GeoHObjTest, DirectionRoundTripKeepsEveryFrameWhereverThePathIsKeyed) {
  const std::vector<std::vector<int32_t>> layouts = {{}, {1}, {0, 9}, {3, 6}};
  for (const std::vector<int32_t>& keyed : layouts) {
    // A new object for each layout starts without path keys or transitions, so the layouts do not
    // mix. Objects of earlier rounds stay in the document.
    const int32_t o = Joint();
    Edit([&] {
      doc.SetInt(10, A_SHOT, shot, SHOT_FRAMECNT);
      doc.SetInt(0, A_SCENE, SCENE_GEOHBWD);
      for (int32_t f : keyed) {
        HexKey k;
        k.valid = SAMPLE_KEY;
        SetObjPathKey(doc, o, f, k, 0);
      }
      SetGeoHChannelLocked(doc, o, 0, 0, false);  // free from frame 0, then
      SetGeoHChannelLocked(doc, o, 0, 1, true);   // locked from frame 1 on
    });
    const std::vector<int32_t> forward = Ints(o, OBJ_GEOHLOCKS);
    std::string states;
    auto read = [&] {
      std::string s;
      for (int32_t f = 0; f < 10; ++f) s += IsGeoHChannelLocked(doc, o, 0, f) ? '1' : '0';
      return s;
    };
    states = read();
    // The string has one digit for each of the ten frames, '1' for locked: free on frame 0 and
    // locked on 1 to 9. It is asserted first, because the later comparisons mean nothing if the
    // starting states are wrong.
    ASSERT_EQ(states, "0111111111") << keyed.size();
    // SetGeoHDirection takes the whole document, so no object is named and the scene's flag is not
    // written separately, as it is before FlipGeoHTransitions.
    Edit([&] { SetGeoHDirection(doc, true); });
    EXPECT_EQ(read(), states) << "backwards, path keys " << keyed.size();
    Edit([&] { SetGeoHDirection(doc, false); });
    EXPECT_EQ(read(), states) << "forwards again, path keys " << keyed.size();
    EXPECT_EQ(Ints(o, OBJ_GEOHLOCKS), forward) << keyed.size();
  }
}

// ---------------------------------------------------------------- damaged scenes and undo

TEST_F(GeoHObjTest, DamagedTreesEndEveryOperation) {
  const int32_t a = Joint(), b = Joint(), c = Joint();
  const int32_t m = AddMesh(3, {{0, {0, 1, 2}}}, a);
  Edit([&] {
    // a -> b -> c -> a as parents, a's children b, b twice, and a RUID of nothing
    const int64_t ra = GetObjRuid(doc, a), rb = GetObjRuid(doc, b), rc = GetObjRuid(doc, c);
    // The links are written directly into the attributes, since SetGeoHParent refuses a cycle and
    // could not produce this tree.
    doc.SetLongId(rc, A_OBJECT, a, OBJ_PARENTRUID);
    doc.SetLongId(ra, A_OBJECT, b, OBJ_PARENTRUID);
    doc.SetLongId(rb, A_OBJECT, c, OBJ_PARENTRUID);
    for (int64_t id : {rb, rb, int64_t{987654321}}) doc.SetLongId(id, A_OBJECT, a, OBJ_CHILDREN, doc.GetCount(A_OBJECT, a, OBJ_CHILDREN));
    doc.SetLongId(rc, A_OBJECT, b, OBJ_CHILDREN, 0);
    doc.SetLongId(ra, A_OBJECT, c, OBJ_CHILDREN, 0);
    doc.SetLongId(555, A_OBJECT, a, OBJ_MESHES, doc.GetCount(A_OBJECT, a, OBJ_MESHES));
  });
  // Walking a damaged tree must visit each object once: a, b and c, without going round the cycle.
  // The child list likewise drops the repeated b and the RUID that belongs to no object.
  EXPECT_EQ(GeoHSubtree(doc, a).size(), 3u);
  EXPECT_EQ(GeoHChildren(doc, a), std::vector<int32_t>{b});
  Edit([&] {
    EXPECT_FALSE(SetGeoHParent(doc, a, c));  // c is below a through the cycle
    SetGeoHFine(doc, a, 1);
    SetGeoHKeyEvery(doc, b, 3);
    // a, b and c are counted once each, although none of them had weight tables for m before.
    EXPECT_EQ(RetargetGeoHMesh(doc, a, m, m), 3);
    // For most of the calls from here on, the point is that they return at all; their results are
    // not compared, because a cyclic tree has no well-defined world placement.
    TransformGeoHChildPivots(doc, a, Transform());
    TransformGeoHMeshes(doc, a, Transform());
    MoveGeoHPivot(doc, a, 0, Transform(), true);
    ReparentGeoHKeepWorld(doc, b, 0, -1, -1);
    SetGeoHPivotWorld(doc, c, 0, Transform());
    SetGeoHPoseKeys(doc, c, 0, Transform(), true);
    FlipGeoHTransitions(doc, a, true);
  });
  // Setting the value on a reached b and c through the child lists, even though these lead back to
  // a.
  for (int32_t o : {a, b, c}) EXPECT_EQ(GetGeoHFine(doc, o), 1);
}

TEST_F(GeoHObjTest, UndoGivesBackTheSameTree) {
  const int32_t r = Joint(), k = Joint(r), other = Joint();
  const int32_t m = AddMesh(4, {{0, {0, 1, 2}}, {0, {1, 2, 3}}}, k);
  Edit([&] {
    // GEOH_GROUP_ALL also writes the parent RUID and the child and mesh lists, so the parent link
    // and the mesh are set again after it.
    for (int32_t o : {r, k, other}) InitObjGeoHAttrs(doc, o, GEOH_GROUP_ALL);
    SetGeoHParent(doc, k, r);
    AddGeoHMesh(doc, k, doc.GetLongId(A_MESH, m, MESH_RUID));
  });
  SetPose(r, 3, Transform());
  std::mt19937 rng(5);
  const Transform t = RandomRigid(rng, 3);
  const uint8_t mask[4] = {1, 1, 1, 0};
  const float w[4] = {0.5f, 0.25f, 1, 1};
  // The order matters, as each operation works on the result of the ones before. Operations that
  // remove something follow one that adds it: key before unkey, lock before unlock keys, key frame
  // before clear key frames. Moved to the front, they would find nothing to remove and their undo
  // would go untested.
  const struct {
    const char* name;
    std::function<void()> f;
  } ops[] = {
      {"init", [&] { InitObjGeoHAttrs(doc, k, GEOH_GROUP_ALL); }},
      {"parent", [&] { SetGeoHParent(doc, k, other); }},
      {"reparent", [&] { ReparentGeoHKeepWorld(doc, k, 3, other, -1); }},
      {"affects", [&] { SetGeoHAffectsParent(doc, k, 4, true); }},
      {"pivot", [&] { SetGeoHPivot(doc, k, t); }},
      {"move pivot", [&] { MoveGeoHPivot(doc, k, 3, t, true); }},
      {"pivot world", [&] { SetGeoHPivotWorld(doc, k, 3, t); }},
      {"mesh", [&] { SetGeoHMesh(doc, k, m); }},
      {"weights", [&] { InitGeoHWeights(doc, k, m, mask, w); }},
      {"retarget", [&] { RetargetGeoHMesh(doc, r, m, m); }},
      {"dont track", [&] { SetGeoHDontTrackAt(doc, k, 2, 1); }},
      {"fine", [&] { SetGeoHFine(doc, r, 1); }},
      {"key every", [&] { SetGeoHKeyEvery(doc, r, 5); }},
      {"error", [&] { UpdateGeoHError(doc, k); }},
      {"limits", [&] { SetGeoHMin(doc, k, 1, -3), SetGeoHMax(doc, k, 1, 3); }},
      {"key", [&] { KeyGeoHChannel(doc, k, 2, 6, 1.5); }},
      {"unkey", [&] { UnkeyGeoHChannel(doc, k, 2, 0, kGeoHAll); }},
      {"lock", [&] { SetGeoHChannelLocked(doc, k, 2, 6, false); }},
      {"unlock keys", [&] { RemoveGeoHLockKeys(doc, k, 2, 0, kGeoHAll); }},
      {"key frame", [&] { SetGeoHKeyFrame(doc, k, 9, true); }},
      {"clear key frames", [&] { ClearGeoHKeyFrames(doc, k, 0, kGeoHFromFrame); }},
      {"pose keys", [&] { SetGeoHPoseKeys(doc, k, 3, t, true); }},
      {"flip", [&] { FlipGeoHTransitions(doc, k, true); }},
  };
  for (const auto& op : ops) {
    // Each operation runs twice from the same state: here it is undone and compared, and below it
    // runs again and is kept.
    UndoRestores(op.name, op.f);
    // and the operation applied for the next one to build on
    doc.BeginUndo();
    op.f();
    doc.AcceptUndo("keep");
  }
}

}  // namespace
