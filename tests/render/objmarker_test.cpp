// Moving-object markers of a three-level hierarchy against their closed
// forms: the joint at a leaf sized by the camera's world size, bones from
// each parent towards its children in the frame built from the parent's X or
// Y axis, a joint for a child at its parent's origin, nothing for cameras or
// degenerate sizes; and the projected edges through the view's mapper.
#include "render/objmarker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "render/fragbuf.h"
#include "render/testkit.h"
#include "scene/objects.h"
#include "scene/geohobj.h"
#include "scene/scnattr.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"

namespace {

using namespace rendertest;

double MaxDiff(const Transform& a, const Transform& b) {
  double d = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) d = std::max(d, std::fabs(a.m[i][j] - b.m[i][j]));
  return d;
}

Transform Rows(const Vector& x, const Vector& y, const Vector& z, const Vector& o) {
  Transform t;
  t.SetRow(0, x);
  t.SetRow(1, y);
  t.SetRow(2, z);
  t.SetRow(3, o);
  return t;
}

// A root A with children B (2 along world X) and D (at A's origin); B has
// the child C (3 along world Y). All without rotation, 10 in front of the camera.
struct Hierarchy : CamScene {
  int32_t A, B, C, D;
  Vector a, b, c;
  Hierarchy() {
    a = Vector(0, 0, -10) * Pose();
    b = a + Vector(2, 0, 0);
    c = b + Vector(0, 3, 0);
    A = AddMoving(), B = AddMoving(), C = AddMoving(), D = AddMoving();
    SetPose(A, 0, a, Vector());
    SetPose(B, 0, b, Vector());
    SetPose(C, 0, c, Vector());
    SetPose(D, 0, a, Vector());
    Fill([&] {
      SetGeoHParent(doc, B, A);
      SetGeoHParent(doc, D, A);
      SetGeoHParent(doc, C, B);
      doc.SetDouble(4.0, A_OBJECT, cam, OBJ_WLDSZ);
      for (int32_t o : {A, B, C, D}) doc.SetInt(0x00204060 + o, A_OBJECT, o, OBJ_COLOR);
    });
  }
  using CamScene::SetPose;
  void SetPose(int32_t o, int32_t f, const Vector& p, const Vector& ang) { MeshScene::SetPose(o, f, p, ang); }
};

TEST(ObjectMarker, ShapesOfAThreeLevelHierarchy) {
  Hierarchy h;
  const double leaf = ScenePObjSiz(h.doc, 4.0);
  ASSERT_GT(leaf, 0);
  auto joint = [](const Vector& at, double s) { return Rows(Vector(s, 0, 0), Vector(0, s, 0), Vector(0, 0, s), at); };
  // A: bone to B along X (|D.Y| = 0 <= |D.X|: first = Y x D, second = D x first),
  // and a joint for D at its origin sized by the mean child distance (2 + 0) / 2.
  auto sa = ObjectMarkerShapes(h.doc, h.A, h.cam, 0);
  ASSERT_EQ(sa.size(), 2u);
  EXPECT_TRUE(sa[0].bone);
  EXPECT_LT(MaxDiff(sa[0].xf, Rows(Vector(0, 0, -2), Vector(0, 2, 0), Vector(2, 0, 0), h.a)), 1e-12);
  EXPECT_FALSE(sa[1].bone);
  EXPECT_LT(MaxDiff(sa[1].xf, joint(h.a, 1.0)), 1e-12);
  // B: bone to C along Y (|D.Y| > |D.X|: second = D x X, first = second x D).
  auto sb = ObjectMarkerShapes(h.doc, h.B, h.cam, 0);
  ASSERT_EQ(sb.size(), 1u);
  EXPECT_TRUE(sb[0].bone);
  EXPECT_LT(MaxDiff(sb[0].xf, Rows(Vector(3, 0, 0), Vector(0, 0, -3), Vector(0, 3, 0), h.b)), 1e-12);
  // C and D: leaves, joints of the camera's world size.
  for (int32_t o : {h.C, h.D}) {
    auto s = ObjectMarkerShapes(h.doc, o, h.cam, 0);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_FALSE(s[0].bone);
    EXPECT_LT(MaxDiff(s[0].xf, joint(o == h.C ? h.c : h.a, leaf)), 1e-12);
  }
  // The camera draws nothing; nor does a row outside the table.
  EXPECT_TRUE(ObjectMarkerShapes(h.doc, h.cam, h.cam, 0).empty());
  EXPECT_TRUE(ObjectMarkerShapes(h.doc, 99, h.cam, 0).empty());
}

TEST(ObjectMarker, BoneFrameIsOrthonormalAlongTheChild) {
  // A rotated parent and a child off every axis.
  const Transform r = meshtest::MakeXf(Vector(0.3, -0.7, 1.1), Vector(1, 2, 3));
  const Vector X(r.m[0][0], r.m[0][1], r.m[0][2]), Y(r.m[1][0], r.m[1][1], r.m[1][2]);
  for (const Vector& d : {Vector(0.5, -2, 1), Vector(3, 0.1, -0.2), X * 2.0, Y * -4.0}) {
    const Transform t = BoneFrame(X, Y, d, Vector(1, 2, 3));
    const double l = std::sqrt(Dot(d, d));
    const Vector f(t.m[0][0], t.m[0][1], t.m[0][2]), s(t.m[1][0], t.m[1][1], t.m[1][2]), z(t.m[2][0], t.m[2][1], t.m[2][2]);
    EXPECT_NEAR(Dot(f, f), l * l, 1e-9);
    EXPECT_NEAR(Dot(s, s), l * l, 1e-9);
    EXPECT_NEAR(Dot(f, s), 0, 1e-9);
    EXPECT_NEAR(Dot(f, z), 0, 1e-9);
    EXPECT_NEAR(Dot(s, z), 0, 1e-9);
    // The tip of the bone (0, 0, 1) lands on the child.
    const Vector tip = Vector(0, 0, 1) * t;
    EXPECT_NEAR(tip.x, 1 + d.x, 1e-12);
    EXPECT_NEAR(tip.y, 2 + d.y, 1e-12);
    EXPECT_NEAR(tip.z, 3 + d.z, 1e-12);
  }
}

TEST(ObjectMarker, DegenerateSizesDrawNothing) {
  Hierarchy h;
  for (double w : {0.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    h.Fill([&] { h.doc.SetDouble(w, A_OBJECT, h.cam, OBJ_WLDSZ); });
    EXPECT_TRUE(ObjectMarkerShapes(h.doc, h.C, h.cam, 0).empty()) << w;
    // A's bone does not depend on the world size.
    EXPECT_FALSE(ObjectMarkerShapes(h.doc, h.A, h.cam, 0).empty());
  }
  // B on top of its parent: its size (0.2 of that distance) is 0; its bone stays.
  h.Fill([&] { h.doc.SetDouble(4.0, A_OBJECT, h.cam, OBJ_WLDSZ); });
  h.MeshScene::SetPose(h.B, 0, h.a, Vector());
  h.MeshScene::SetPose(h.C, 0, h.a, Vector());
  EXPECT_TRUE(ObjectMarkerShapes(h.doc, h.B, h.cam, 0).empty()) << "a joint of size 0";
}

TEST(ObjectMarker, AChildNamingNoObjectIsSkipped) {
  Hierarchy h;
  // B's list gains an identity that no row carries: C's bone stays, nothing else.
  h.Fill([&] {
    const int32_t n = h.doc.GetCount(A_OBJECT, h.B, OBJ_CHILDREN);
    h.doc.SetLongId(987654321, A_OBJECT, h.B, OBJ_CHILDREN, n);
  });
  ASSERT_EQ(h.doc.GetCount(A_OBJECT, h.B, OBJ_CHILDREN), 2);
  const auto sb = ObjectMarkerShapes(h.doc, h.B, h.cam, 0);
  ASSERT_EQ(sb.size(), 1u);
  EXPECT_TRUE(sb[0].bone);
}

TEST(ObjectMarker, EdgesAreTheProjectedTrianglesInFront) {
  Hierarchy h;
  Map3DCamView mapper(h.view);
  for (int32_t o : {h.A, h.B, h.C}) {
    const auto shapes = ObjectMarkerShapes(h.doc, o, h.cam, 0);
    std::vector<MarkerEdge> want;
    for (const ObjectMarkerShape& s : shapes) {
      const Vector* pts = s.bone ? kBoneMarkerPoints : kJointMarkerPoints;
      const MarkerTri* tris = s.bone ? kBoneMarkerTris : kJointMarkerTris;
      const int nt = s.bone ? 8 : 16;
      int32_t c = h.cam;
      mapper.Prepare(Transform(), 0, c);
      for (int t = 0; t < nt; ++t) {
        const int32_t v[3] = {tris[t].a, tris[t].b, tris[t].c};
        for (int k = 0; k < 3; ++k) {
          Pixel p, q;
          mapper.Project(pts[v[k]] * s.xf, p);
          mapper.Project(pts[v[(k + 1) % 3]] * s.xf, q);
          want.push_back({p, q});
        }
      }
    }
    const auto got = ObjectMarkerEdges(h.doc, mapper, h.cam, o, 0);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_LE(std::abs(got[i].a.x - want[i].a.x), 1);
      EXPECT_LE(std::abs(got[i].a.y - want[i].a.y), 1);
      EXPECT_LE(std::abs(got[i].b.x - want[i].b.x), 1);
      EXPECT_LE(std::abs(got[i].b.y - want[i].b.y), 1);
    }
  }
  // A marker behind the camera draws no edge.
  h.MeshScene::SetPose(h.C, 0, Vector(0, 0, 10) * h.Pose(), Vector());
  EXPECT_TRUE(ObjectMarkerEdges(h.doc, mapper, h.cam, h.C, 0).empty());
}

TEST(ObjectMarker, FragmentLinesInTheObjectColour) {
  Hierarchy h;
  h.view.zoomX = h.view.zoomY = 0.25;
  h.view.panX = h.view.panY = 0;
  Map3DCamView mapper(h.view);
  const int32_t W = 480, H = 270;
  std::vector<int32_t> pix(size_t(W) * H, 0);
  FragBuffer b;
  ASSERT_TRUE(NewFragBuffer(b, pix.data(), W, H, W, nullptr));
  b.Clear();
  DrawObjectMarkerFrag(h.doc, mapper, h.A, 0, b);
  b.Render();
  const uint32_t want = 0xFF000000u | (uint32_t(0x60 + h.A) << 16) | (uint32_t(0x40) << 8) | 0x20u;
  int32_t lit = 0;
  for (int32_t v : pix) {
    if (v == 0) continue;
    ++lit;
    EXPECT_EQ(uint32_t(v), want);
  }
  EXPECT_GT(lit, 100);
  FreeFragBuffer(b);
}

}  // namespace
