// The seven numbers of a joint in each view mode and what editing them does,
// checked against the pose formulas: world = J * P * W(parent), the pivot's
// world placement P * W(parent).
#include "geoh/geohview.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "geoh/geohops.h"
#include "mesh/meshaxs.h"
#include "mesh/testkit.h"
#include "scene/geohobj.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"

namespace {

using meshtest::MakeXf;
using meshtest::MaxDiff;
using meshtest::MeshScene;

// Checks what each view mode shows for a joint and what an edit through it writes. Tree builds a
// camera, a root, a child and a grandchild with a mesh on the child; Values reads a joint's seven
// numbers and Set edits one of them inside Fill. The expected values are rebuilt from poses and
// pivots, while curves, paths and raw document bytes show which storage an edit touched. Poses are
// set at one frame, so reads and edits must use that frame.
constexpr int32_t kFrame = 5;

// A root on the camera with a child, both posed by path seeds at the frame,
// and a mesh on the child.
struct Tree {
  MeshScene s;
  int32_t root = -1, kid = -1, grandkid = -1, mesh = -1;
  Transform rootPivot = MakeXf(Vector(0.1, -0.2, 0.3), Vector(0.5, 1.0, -8.0));
  Transform kidPivot = MakeXf(Vector(-0.3, 0.25, 0.05), Vector(1.5, -0.5, 0.25));
  Tree() {
    std::vector<Vector> v;
    std::vector<MeshFace> f;
    meshtest::Box(v, f);
    mesh = s.AddMesh(v, f);
    s.Fill([&] {
      root = CreateGeoHObj(s.doc, 0, 0, s.camera, -1, false);
      kid = CreateGeoHObj(s.doc, 0, 0, root, -1, false);
      // The grandchild gets a pivot but no pose of its own; the pivot edits use it to see whether
      // children follow.
      grandkid = CreateGeoHObj(s.doc, 0, 0, kid, -1, false);
      SetGeoHPivot(s.doc, root, rootPivot);
      SetGeoHPivot(s.doc, kid, kidPivot);
      SetGeoHPivot(s.doc, grandkid, MakeXf(Vector(0.2, 0, 0), Vector(0, 1, 0)));
      zv::SetMeshParent(s.doc, mesh, kid);
      zv::SetMeshTrans(s.doc, mesh, MakeXf(Vector(0.05, 0.1, -0.2), Vector(0.3, 0.2, 0.1)));
      for (int32_t c = 0; c < 6; ++c) {
        // Lock values run from 0.01 for channel 0 to 0.06 for channel 5, far from the joint values
        // given by the poses, so a test can tell which of the two is shown.
        KeyGeoHChannel(s.doc, kid, c, 0, 0.01 * (c + 1));
        SetGeoHChannelLocked(s.doc, kid, c, 0, false);  // tracked from the start
      }
      // The lock value of the distance to the camera, shown as entry 6.
      KeyGeoHChannel(s.doc, kid, 6, 0, 9.5);
    });
    s.SetPose(s.camera, kFrame, Vector(0.2, -0.4, 1.0), Vector(0.0, 0.1, 0.2));
    // Poses are world placements, so the child's joint has to be derived from its own pose, its
    // parent's and its pivot.
    s.SetPose(root, kFrame, Vector(1, 2, -9), Vector(0.2, -0.1, 0.3));
    s.SetPose(kid, kFrame, Vector(2.5, 1.2, -8.4), Vector(0.35, 0.05, -0.2));
  }
  Transform Pose(int32_t o) { return s.Pose(o, kFrame); }
  std::array<double, 7> Values(int32_t mode, int32_t o) {
    std::array<double, 7> v{};
    EXPECT_EQ(GetGeoHChannelValues(s.doc, mode, o, kFrame, v.data()), 1) << mode;
    return v;
  }
  // Edits the child unless another object is given. The result is 1 when the edit was made and 0
  // when it was refused.
  int32_t Set(int32_t mode, int32_t c, double value, bool lockChildren = false, int32_t o = -1) {
    int32_t r = 0;
    s.Fill([&] { r = SetGeoHChannelValue(s.doc, mode, c, o < 0 ? kid : o, kFrame, value, lockChildren); });
    return r;
  }
};

// Splits the expected transform into its six channels and compares them with the shown ones. Entry
// 6 is passed separately because a transform does not hold it.
void ExpectChannels(const std::array<double, 7>& got, const Transform& t, double entry6, const char* what) {
  double want[6];
  GeoHJointChannels(t, want);
  for (int32_t c = 0; c < 6; ++c) EXPECT_NEAR(got[c], want[c], 1e-12) << what << " entry " << c;
  EXPECT_NEAR(got[6], entry6, 1e-12) << what << " entry 6";
}

TEST(GeoHViewModes, ValuesOfEveryMode) {
  Tree t;
  EXPECT_EQ(CurrentGeoHViewMode(), GEOHVIEW_JOINTSLOCKS);
  EXPECT_STREQ(kGeoHViewModeNames[GEOHVIEW_PIVOTWORLD], "Pivot:World");
  const Transform wr = t.Pose(t.root), wk = t.Pose(t.kid), cam = t.Pose(t.s.camera);
  // Solves world = J * P * W(parent) for J: the parent's placement is undone first, then the
  // pivot. The order matters because transforms do not commute.
  const Transform joint = wk * Transform::Inverse(wr) * Transform::Inverse(t.kidPivot);
  // In the joint modes entry 6 is the distance between the origins of the child and the camera.
  const double dist = (wk.Origin() - cam.Origin()).Length();
  ExpectChannels(t.Values(GEOHVIEW_JOINTS, t.kid), joint, dist, "joints");
  ExpectChannels(t.Values(GEOHVIEW_JOINTSLOCKS, t.kid), joint, dist, "joints/locks, free");
  ExpectChannels(t.Values(GEOHVIEW_WORLD, t.kid), wk, 0, "world");
  ExpectChannels(t.Values(GEOHVIEW_PIVOTPARENT, t.kid), t.kidPivot, 0, "pivot:parent");
  ExpectChannels(t.Values(GEOHVIEW_PIVOTWORLD, t.kid), t.kidPivot * wr, 0, "pivot:world");
  // A root's pivot in the world is its pivot.
  ExpectChannels(t.Values(GEOHVIEW_PIVOTWORLD, t.root), t.rootPivot, 0, "root pivot:world");
  const auto locks = t.Values(GEOHVIEW_LOCKS, t.kid);
  for (int32_t c = 0; c < 6; ++c) EXPECT_DOUBLE_EQ(locks[c], 0.01 * (c + 1));
  EXPECT_DOUBLE_EQ(locks[6], 9.5);
  const auto mins = t.Values(GEOHVIEW_MINIMUMS, t.kid), maxs = t.Values(GEOHVIEW_MAXIMUMS, t.kid);
  for (int32_t c = 0; c < 6; ++c) {
    EXPECT_EQ(mins[c], GetGeoHMin(t.s.doc, t.kid, c));
    EXPECT_EQ(maxs[c], GetGeoHMax(t.s.doc, t.kid, c));
  }
  // The distance has no limits, so both limit modes show 0 for it.
  EXPECT_EQ(mins[6], 0.0);
  EXPECT_EQ(maxs[6], 0.0);

  // Joints/Locks: a locked channel and the distance constraint show their
  // lock values; on a key frame every entry does.
  t.s.Fill([&] {
    SetGeoHChannelLocked(t.s.doc, t.kid, 1, kFrame, true);
    SetGeoHChannelLocked(t.s.doc, t.kid, 6, kFrame, true);
  });
  auto mixed = t.Values(GEOHVIEW_JOINTSLOCKS, t.kid);
  double jc[6];
  GeoHJointChannels(joint, jc);
  EXPECT_NEAR(mixed[0], jc[0], 1e-12);
  // Channel 1 is locked and shows its lock value, 0.01 * 2, while its free neighbours keep showing
  // the joint from the path.
  EXPECT_DOUBLE_EQ(mixed[1], 0.02);
  EXPECT_NEAR(mixed[2], jc[2], 1e-12);
  EXPECT_DOUBLE_EQ(mixed[6], 9.5);
  t.s.Fill([&] { SetGeoHKeyFrame(t.s.doc, t.kid, kFrame, true); });
  // On a key frame the mode must match the Locks mode exactly, including the channels that are not
  // locked.
  EXPECT_EQ(t.Values(GEOHVIEW_JOINTSLOCKS, t.kid), locks);

  // Filled with ones, so the zeros below prove that an unknown mode clears the output as well as
  // returning 0.
  double v[7] = {1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(GetGeoHChannelValues(t.s.doc, 9, t.kid, kFrame, v), 0);
  for (double x : v) EXPECT_EQ(x, 0.0);
}

// Edits that are not allowed change nothing.
TEST(GeoHViewModes, RefusedEditsLeaveTheBytes) {
  Tree t;
  // Comparing the whole document's bytes also catches side effects that no getter used here would
  // show.
  const std::string before = t.s.Bytes();
  struct Case {
    int32_t mode, c;
  } cases[] = {{GEOHVIEW_JOINTS, 6}, {GEOHVIEW_JOINTSLOCKS, 6}, {GEOHVIEW_PIVOTPARENT, 6}, {GEOHVIEW_MINIMUMS, 6},
               {GEOHVIEW_NONE, 0},   {8, 0},                    {GEOHVIEW_JOINTS, 7}};
  // The World mode can be read but not edited, whichever entry is asked for.
  for (int32_t c = 0; c < 7; ++c) EXPECT_EQ(t.Set(GEOHVIEW_WORLD, c, 0.5), 0) << "world " << c;
  for (const Case& k : cases) EXPECT_EQ(t.Set(k.mode, k.c, 0.5), 0) << k.mode << " " << k.c;
  EXPECT_EQ(t.s.Bytes(), before);
  // A Done object refuses its pivot, and its mesh and children stay.
  t.s.Fill([&] { t.s.doc.SetInt(1, A_OBJECT, t.kid, OBJ_GEOHLOCK); });
  // Setting the lock changes the document itself, so a new snapshot is needed.
  const std::string locked = t.s.Bytes();
  // Asks for the children to be kept as well, so a refused pivot must also leave the grandchild's
  // pivot as it was.
  EXPECT_EQ(t.Set(GEOHVIEW_PIVOTPARENT, 0, 3.0, true), 0);
  EXPECT_EQ(t.Set(GEOHVIEW_PIVOTWORLD, 1, 3.0, true), 0);
  EXPECT_EQ(t.s.Bytes(), locked);
}

TEST(GeoHViewModes, JointEditsWriteThePathOrTheCurve) {
  Tree t;
  const Transform wr = t.Pose(t.root);
  const auto before = t.Values(GEOHVIEW_JOINTS, t.kid);
  // A free channel off a key frame: a path key, the curve untouched.
  ASSERT_EQ(t.Set(GEOHVIEW_JOINTSLOCKS, 0, 0.75), 1);
  EXPECT_DOUBLE_EQ(GetGeoHChannel(t.s.doc, t.kid, 0, kFrame), 0.01);
  double want[6];
  // The expected pose keeps the other five channels and replaces channel 0, since the edit has to
  // rebuild the whole joint to store one world placement.
  for (int32_t c = 0; c < 6; ++c) want[c] = before[c];
  want[0] = 0.75;
  const Transform world = GeoHJointFromChannels(want) * t.kidPivot * wr;
  EXPECT_LT(MaxDiff(t.Pose(t.kid), world), 1e-12);
  KeyedTransform k;
  GetObjTransform(t.s.doc, t.kid, kFrame, k, 2);
  // The frame must now hold a real key on the path and not an interpolated sample.
  EXPECT_EQ(k.valid, SAMPLE_KEY);
  const auto after = t.Values(GEOHVIEW_JOINTS, t.kid);
  for (int32_t c = 0; c < 6; ++c) EXPECT_NEAR(after[c], want[c], 1e-12) << c;
  // Mode 1 writes the path even where the channel is locked.
  t.s.Fill([&] { SetGeoHChannelLocked(t.s.doc, t.kid, 2, kFrame, true); });
  ASSERT_EQ(t.Set(GEOHVIEW_JOINTS, 2, -0.5), 1);
  EXPECT_NEAR(t.Values(GEOHVIEW_JOINTS, t.kid)[2], -0.5, 1e-12);
  // The lock value, 0.01 * 3, stays although the channel is locked, because this mode writes to
  // the path.
  EXPECT_DOUBLE_EQ(GetGeoHChannel(t.s.doc, t.kid, 2, kFrame), 0.03);
  // ... while Joints/Locks keys the lock value of the locked channel, and
  // every channel on a key frame; the path stays.
  const Transform path = t.Pose(t.kid);
  ASSERT_EQ(t.Set(GEOHVIEW_JOINTSLOCKS, 2, 0.4), 1);
  EXPECT_DOUBLE_EQ(GetGeoHChannel(t.s.doc, t.kid, 2, kFrame), 0.4);
  t.s.Fill([&] { SetGeoHKeyFrame(t.s.doc, t.kid, kFrame, true); });
  ASSERT_EQ(t.Set(GEOHVIEW_JOINTSLOCKS, 0, 0.6), 1);
  EXPECT_DOUBLE_EQ(GetGeoHChannel(t.s.doc, t.kid, 0, kFrame), 0.6);
  // Entry 6 is refused in this mode when it is free and off a key frame, but on a key frame it
  // writes the distance's lock value.
  ASSERT_EQ(t.Set(GEOHVIEW_JOINTSLOCKS, 6, 7.0), 1);
  EXPECT_DOUBLE_EQ(GetGeoHChannel(t.s.doc, t.kid, 6, kFrame), 7.0);
  EXPECT_EQ(MaxDiff(t.Pose(t.kid), path), 0.0);
  // Locks keys whether or not the channel is locked; the limits set.
  ASSERT_EQ(t.Set(GEOHVIEW_LOCKS, 1, 0.125), 1);
  EXPECT_DOUBLE_EQ(GetGeoHChannel(t.s.doc, t.kid, 1, kFrame), 0.125);
  ASSERT_EQ(t.Set(GEOHVIEW_MINIMUMS, 3, -0.25), 1);
  ASSERT_EQ(t.Set(GEOHVIEW_MAXIMUMS, 4, 0.25), 1);
  EXPECT_EQ(GetGeoHMin(t.s.doc, t.kid, 3), -0.25);
  EXPECT_EQ(GetGeoHMax(t.s.doc, t.kid, 4), 0.25);
}

// Pivot edits: the mesh keeps its world placement under the channels' joint,
// the children's pivots follow only with lockChildren.
TEST(GeoHViewModes, PivotEditsKeepTheMeshAndOptionallyTheChildren) {
  struct Case {
    int32_t mode, c;
    double delta;
    bool lockChildren;
  } cases[] = {{GEOHVIEW_PIVOTPARENT, 0, 1.0, false},
               {GEOHVIEW_PIVOTPARENT, 4, 0.3, true},
               {GEOHVIEW_PIVOTWORLD, 1, -0.5, true},
               {GEOHVIEW_PIVOTWORLD, 5, 0.2, false}};
  for (const Case& k : cases) {
    // A fresh tree for each case, because every edit moves the pivot that the next expectation
    // would start from.
    Tree t;
    const Transform wr = t.Pose(t.root);
    // This joint comes from the channel curves, not from the path pose, and a pivot edit must
    // leave it unchanged.
    const Transform j = GetGeoHJoint(t.s.doc, t.kid, kFrame);
    const Transform meshWorld = zv::GetMeshTrans(t.s.doc, t.mesh) * j * t.kidPivot * wr;
    const Transform gkPivot = GetGeoHPivot(t.s.doc, t.grandkid);
    // The grandchild's own joint is left out. It stands to the left of its pivot in the product,
    // so keeping this part fixed keeps its placement.
    const Transform gkWorld = gkPivot * j * t.kidPivot * wr;
    double ch[6];
    // Starts from the numbers the edited mode shows: the pivot itself, or the pivot placed in the
    // world by the parent.
    GeoHJointChannels(k.mode == GEOHVIEW_PIVOTPARENT ? t.kidPivot : t.kidPivot * wr, ch);
    ASSERT_EQ(t.Set(k.mode, k.c, ch[k.c] + k.delta, k.lockChildren), 1);
    ch[k.c] += k.delta;
    Transform p2 = GeoHJointFromChannels(ch);
    // A world edit is turned back into the stored pivot by removing the parent: (P * W) *
    // inverse(W) = P.
    if (k.mode == GEOHVIEW_PIVOTWORLD) p2 = p2 * Transform::Inverse(wr);
    EXPECT_LT(MaxDiff(GetGeoHPivot(t.s.doc, t.kid), p2), 1e-12) << k.mode << " " << k.c;
    const auto shown = t.Values(k.mode, t.kid);
    EXPECT_NEAR(shown[k.c], ch[k.c], 1e-12);
    // The pivot has moved but the product has not, so the mesh's own transform must have taken up
    // the difference.
    EXPECT_LT(MaxDiff(zv::GetMeshTrans(t.s.doc, t.mesh) * j * p2 * wr, meshWorld), 1e-12) << k.mode << " " << k.c;
    if (k.lockChildren)
      EXPECT_LT(MaxDiff(GetGeoHPivot(t.s.doc, t.grandkid) * j * p2 * wr, gkWorld), 1e-12);
    else
      EXPECT_EQ(MaxDiff(GetGeoHPivot(t.s.doc, t.grandkid), gkPivot), 0.0);
  }
}

TEST(GeoHViewModes, AnEditIsOneUndoStep) {
  Tree t;
  const std::string before = t.s.Bytes();
  t.s.doc.BeginUndo();
  // Called directly and not through Set, so both edits fall inside the one undo step opened above.
  EXPECT_EQ(SetGeoHChannelValue(t.s.doc, GEOHVIEW_PIVOTPARENT, 0, t.kid, kFrame, 4.0, true), 1);
  EXPECT_EQ(SetGeoHChannelValue(t.s.doc, GEOHVIEW_JOINTS, 3, t.kid, kFrame, 0.1, true), 1);
  t.s.doc.AcceptUndo("Pivot X");
  // Makes sure the edits changed something; otherwise the comparison after the undo would prove
  // nothing.
  ASSERT_NE(t.s.Bytes(), before);
  t.s.doc.UndoStep();
  EXPECT_EQ(t.s.Bytes(), before);
}

}  // namespace
