// Linking one vertex while aligning the mesh, and punching solved trackers
// into meshes.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "foundation/str.h"
#include "mesh/linkkit.h"
#include "tracking/meshlinkops.h"
#include "tracking/trkaxs.h"

namespace {

using namespace meshtest;
using namespace zv;

// A non-planar mesh of six vertices with a rotation, offset and scale.
int32_t Shape(LinkScene& s) {
  const int32_t m = s.AddMesh({{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {0, 0, 1}, {1, 1, 1}, {-1, 0.5, 2}}, {});
  s.Fill([&] {
    SetMeshTrans(s.doc, m, MakeXf(Vector(0.2, -0.3, 0.4), Vector(1, 2, -1)));
    SetMeshScale(s.doc, m, Vector(0.8, 0.8, 0.8));
  });
  return m;
}

int32_t Link(LinkScene& s, int32_t m, int32_t v, int32_t t, Str& msg) {
  s.Fill([&] {
    ClearVtxSelect(s.doc, m);
    SelectMeshVtx(s.doc, m, v, true);
  });
  return s.Step([&] { return AddLinkAndAlign(s.doc, m, t, 0, msg); });
}

TEST(AddLinkAndAlign, OneTwoThreeLinks) {
  LinkScene s;
  const int32_t m = Shape(s);
  const Vector T0(3, -1, 2), T1(3, 1.5, 2.5), T2(2, 0, 4);
  const int32_t t0 = s.Tracker(s.camera, true, T0), t1 = s.Tracker(s.camera, true, T1),
                t2 = s.Tracker(s.camera, true, T2);
  Str msg;
  // No links: a pure move puts vertex 0 on its tracker.
  const Transform before = GetMeshWTrans(s.doc, m, 0);
  ASSERT_EQ(Link(s, m, 0, t0, msg), 1) << msg.Text();
  EXPECT_LT((GetMeshVtxWorld(s.doc, m, 0, 0) - T0).Length(), 1e-12);
  const Transform after = GetMeshWTrans(s.doc, m, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(after.Row(i), before.Row(i));
  // One link: uniform scale, move and turn land both vertices.
  ASSERT_EQ(Link(s, m, 1, t1, msg), 1) << msg.Text();
  EXPECT_LT((GetMeshVtxWorld(s.doc, m, 0, 0) - T0).Length(), 1e-9);
  EXPECT_LT((GetMeshVtxWorld(s.doc, m, 1, 0) - T1).Length(), 1e-9);
  const Vector sc = GetMeshScale(s.doc, m);
  EXPECT_NEAR(sc.x, (T1 - T0).Length(), 1e-12);  // |V - W1| was 1 x 0.8 ... times 0.8
  EXPECT_EQ(sc.x, sc.y);
  EXPECT_EQ(sc.y, sc.z);
  // Two links (the second made by a triple link): the axis through both
  // trackers stays and the turn brings vertex 3 into the plane of T2.
  ASSERT_EQ(NVLinks(s.doc, m), 2);
  ASSERT_EQ(Link(s, m, 3, t2, msg), 1) << msg.Text();
  EXPECT_LT((GetMeshVtxWorld(s.doc, m, 0, 0) - T0).Length(), 1e-9);
  EXPECT_LT((GetMeshVtxWorld(s.doc, m, 1, 0) - T1).Length(), 1e-9);
  const Vector a = T1 - T0, V = GetMeshVtxWorld(s.doc, m, 3, 0);
  const Vector nV = Cross(a, V - T0), nT = Cross(a, T2 - T0);
  EXPECT_LT((nV / nV.Length() - nT / nT.Length()).Length(), 1e-9);  // same half-plane
  ASSERT_EQ(NTripleLinks(s.doc, m), 1);
  const TripleLink k = GetTripleLink(s.doc, m, 0);
  EXPECT_EQ(k.tk, t2);
  EXPECT_EQ(k.v[0], 0);
  EXPECT_EQ(k.v[1], 1);
  EXPECT_EQ(k.v[2], 3);
  EXPECT_NEAR(k.abc[0] + k.abc[1] + k.abc[2], 1, 1e-6);
}

TEST(AddLinkAndAlign, RefusalsLeaveTheSceneAsItWas) {
  struct Case {
    int links;         // existing links before the call (vertices 0.. to trackers 0..)
    int vertex;        // the selected vertex
    int tracker;       // -1, or index into the trackers
    bool solved;       // the new tracker solved
    Vector position;   // its position
    const char* message;
  };
  const Case cases[] = {
      {0, 0, -1, true, {1, 1, 1}, "Needs to be exactly one tracker selected"},
      {0, 0, 5, false, {1, 1, 1}, "The tracker must already be solved for this operation"},
      {3, 4, 5, true, {1, 1, 1}, "Too many existing single-tracker links on this mesh for this operation"},
      {1, 0, 5, true, {1, 1, 1}, "The vertex is already linked, remove that link"},
      {1, 1, 0, true, {1, 1, 1}, "The tracker is already linked, remove that link"},
      // degenerate: the new tracker on the linked one (zero span)
      {1, 1, 5, true, {0, 0, 0}, "The points are too close together or in line to align the mesh this way"},
      // degenerate: the new tracker on the axis of the two links
      {2, 3, 5, true, {0, 2, 0}, "The points are too close together or in line to align the mesh this way"},
  };
  for (const Case& c : cases) {
    LinkScene s;
    const int32_t m = s.AddMesh({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {1, 1, 1}}, {});
    std::vector<int32_t> trk;
    for (int i = 0; i < 5; ++i) trk.push_back(s.Tracker(s.camera, true, GetMeshVtxWorld(s.doc, m, i, 0)));
    trk.push_back(s.Tracker(s.camera, c.solved, c.position));
    s.Fill([&] {
      for (int i = 0; i < c.links; ++i) SetMeshVLink(s.doc, m, i, trk[i]);
      SelectMeshVtx(s.doc, m, c.vertex, true);
    });
    const std::string before = s.Bytes();
    Str msg;
    EXPECT_EQ(s.Step([&] { return AddLinkAndAlign(s.doc, m, c.tracker < 0 ? -1 : trk[c.tracker], 0, msg); }), 0);
    EXPECT_STREQ(msg.Text(), c.message);
    EXPECT_EQ(s.Bytes(), before) << c.message;
  }
  LinkScene s;
  Str msg;
  EXPECT_EQ(AddLinkAndAlign(s.doc, -1, 0, 0, msg), 0);
  EXPECT_STREQ(msg.Text(), "Must have set an edit mesh");
}

// A camera at the origin looking along -z and a triangle at z = -5; the
// tracker sits in front of the face.
TEST(PunchTracker, SplitsTheHitFaceAtTheTracker) {
  for (bool linked : {false, true}) {
    LinkScene s;
    s.SetPose(s.camera, 0, Vector(0, 0, 0), Vector(0, 0, 0));
    const int32_t m = s.AddMesh({{-2, -2, -5}, {2, -2, -5}, {0, 2, -5}}, {MeshFace{5, {0, 1, 2}}});
    s.Fill([&] {
      for (int v = 0; v < 3; ++v) SetMeshTexCo(s.doc, m, v, Point(v == 1, v == 2));
      UpdateTexCos(s.doc, m);
    });
    const Vector T(0.3, 0.1, -4.5);
    const int32_t t = s.Tracker(s.camera, true, T), other = s.Tracker(s.camera, true, Vector(9, 9, 9));
    if (linked) s.Fill([&] { SetMeshVLink(s.doc, m, 0, other); });
    const std::string before = s.Bytes();
    ASSERT_EQ(s.Step([&] { return PunchTracker(s.doc, m, t, 0); }), 1);
    ASSERT_EQ(NMeshVtx(s.doc, m), 4);
    ASSERT_EQ(NMeshFace(s.doc, m), 3);
    const int32_t want[3][3] = {{3, 0, 1}, {3, 1, 2}, {3, 2, 0}};
    for (int f = 0; f < 3; ++f) {
      const MeshFace face = GetMeshFace(s.doc, m, f);
      EXPECT_EQ(face.flg, 7);
      for (int e = 0; e < 3; ++e) EXPECT_EQ(face.v[e], want[f][e]);
    }
    EXPECT_LT((GetMeshVtxWorld(s.doc, m, 3, 0) - T).Length(), 1e-12);
    EXPECT_EQ(NMeshSelectedVtx(s.doc, m), 1);
    EXPECT_EQ(NthSelectedVtx(s.doc, m, 0), 3);
    // The hit point H = T * 5 / 4.5 mixed from the corners: s = b, t = c.
    const Vector H = T * (5 / 4.5);
    const double c = (H.y + 2) / 4, b = (H.x + 2 - 2 * c) / 4;
    const Point tc = GetMeshTexCo(s.doc, m, 3);
    EXPECT_NEAR(tc.x, b, 1e-12);
    EXPECT_NEAR(tc.y, c, 1e-12);
    EXPECT_EQ(TrkVLink(s.doc, m, 0, 3), linked ? t : -1);
    s.doc.UndoStep();
    EXPECT_EQ(s.Bytes(), before);
  }
}

TEST(PunchTracker, UnsolvedOrMissedChangesNothing) {
  LinkScene s;
  s.SetPose(s.camera, 0, Vector(0, 0, 0), Vector(0, 0, 0));
  const int32_t m = s.AddMesh({{-2, -2, -5}, {2, -2, -5}, {0, 2, -5}}, {MeshFace{7, {0, 1, 2}}});
  const int32_t unsolved = s.Tracker(s.camera, false), miss = s.Tracker(s.camera, true, Vector(5, 5, -4));
  const std::string before = s.Bytes();
  EXPECT_EQ(s.Step([&] { return PunchTracker(s.doc, m, unsolved, 0); }), 0);
  EXPECT_EQ(s.Step([&] { return PunchTracker(s.doc, m, miss, 0); }), 0);
  EXPECT_EQ(s.Bytes(), before);
}


// A camera at the origin with a 90-degree view: image (u, v) of a point at
// (x, y, -D) in camera space is (x/D, -y/D).
TEST(LinkSelectedVertices, NearestTrackerWithinItsSize) {
  LinkScene s;
  s.SetPose(s.camera, 0, Vector(0, 0, 0), Vector(0, 0, 0));
  const int32_t shot = s.doc.GetInt(A_OBJECT, s.camera, OBJ_SHOT);
  s.Fill([&] {
    s.doc.SetDouble(1.0, A_SHOT, shot, SHOT_ASPECT);
    SetObjFovSeed(s.doc, s.camera, 0, std::numbers::pi / 2, 2);
  });
  // Vertex 0 at image (0, 0) between trackers a (0.125, 0) and b (-0.125, 0);
  // vertex 1 at (0.6, 0), farther than any size; vertex 2 on tracker c.
  const Transform C = s.Pose(s.camera, 0);
  const int32_t m = s.AddMesh({Vector(0, 0, -4) * C, Vector(2.4, 0, -4) * C, Vector(-1, -1, -5) * C,
                               Vector(3, 3, -4) * C},
                              {});
  auto solvedTracker = [&](const Vector& p) {
    int32_t t = -1;
    s.Fill([&] {
      Trk(s.doc).CreateTrk(t, s.camera);
      s.doc.SetInt(1, A_TRACKER, t, TRACKER_ISSOLVED);
      Trk(s.doc).SetTrkSizeUV(t, 0, Point(0.2, 0.2));
    });
    s.solved.pos[t] = p;
    return t;
  };
  const int32_t a = solvedTracker(Vector(0.5, 0, -4) * C), b = solvedTracker(Vector(-0.25, 0, -2) * C),
                c = solvedTracker(Vector(-0.8, -0.8, -4) * C);
  (void)b;
  s.Fill([&] {
    for (int32_t v : {0, 1, 2}) SelectMeshVtx(s.doc, m, v, true);
  });
  ASSERT_NEAR(Trk(s.doc).GetTrkSize(a, 0), 0.2, 1e-12);
  const int32_t made = s.Step([&] { return LinkSelectedVertices(s.doc, Trk(s.doc), m, s.camera, 0); });
  EXPECT_EQ(made, 2);
  EXPECT_EQ(TrkVLink(s.doc, m, shot, 0), a);  // the tie goes to the earlier tracker
  EXPECT_EQ(TrkVLink(s.doc, m, shot, 1), -1);
  EXPECT_EQ(TrkVLink(s.doc, m, shot, 2), c);
  EXPECT_LT((GetMeshVtxWorld(s.doc, m, 0, 0) - Vector(0.5, 0, -4) * C).Length(), 1e-12);  // snapped
  EXPECT_EQ(GetMeshVtx(s.doc, m, 2), Vector(-1, -1, -5) * C);  // on its tracker already: not moved
}

}  // namespace
