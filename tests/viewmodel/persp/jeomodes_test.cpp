// The hierarchy-object tools of the perspective view on generated scenes:
// the outline test against OpenCV's point-in-polygon test on projections
// computed here from the camera, for every worker count; the brush circle
// against its formula; making an object for a mesh, seeding its weights and
// the pivot rules against their closed forms; and the "GeoH Create" mode
// driven by event tables, each press undone or cancelled to the scene's bytes.
#include "viewmodel/persp/jeomodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#ifdef ZV_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

#include "foundation/parallel.h"
#include "geoh/geohops.h"
#include "mesh/gmcache.h"
#include "scene/geohobj.h"
#include "scene/objects.h"
#include "scenedb/objattr.h"
#include "tracking/moveobj.h"
#include "viewmodel/persp/perspmesh.h"
#include "viewmodel/persp/perspnav.h"
#include "persmeshkit.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

class TrackRec : public zv::MoveObjHooks {
 public:
  TrackRec() : prev(zv::SetMoveObjHooks(this)) {}
  ~TrackRec() override { zv::SetMoveObjHooks(prev); }
  int32_t GeoHTrackFrame(SceneDoc&, int32_t obj, int32_t frame, int32_t direction) override {
    calls.push_back({obj, frame, direction});
    return 1;
  }
  zv::MoveObjHooks* prev;
  std::vector<std::vector<int32_t>> calls;
};

class Jeo : public persmesh::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    view->width = 800, view->height = 600;
    view->fov = kPi / 2;
    Transform cam;  // looking straight down from z = 33
    cam.SetRow(3, Vector(0.3, 0.2, 33));
    view->viewXform = cam;
  }
  Vector Cam(const Vector& p) const {
    const Transform& c = view->viewXform;
    const Vector d = p - c.Origin();
    return Vector(Dot(d, c.Row(0)), Dot(d, c.Row(1)), Dot(d, c.Row(2)));
  }
  // The pixel of a world point by the pinhole formula (zoom 1, no pan).
  Point PixelOfWorld(const Vector& p) const {
    const Vector c = Cam(p);
    const double X = c.x / -c.z, Y = c.y / -c.z;
    const double t = std::tan(view->fov / 2), a = double(view->width) / view->height;
    return Point((X / t + 1) * view->width / 2 - 0.5, (-Y * a / t + 1) * view->height / 2 - 0.5);
  }
  // The pixel's ray by the pinhole formula, met with the plane z = h.
  Vector OnPlane(double x, double y, double h) const {
    const double t = std::tan(view->fov / 2), a = double(view->width) / view->height;
    const double u = (x + 0.5) * 2 / view->width - 1, w = (y + 0.5) * 2 / view->height - 1;
    const Transform& X = view->viewXform;
    const Vector d = X.Row(0) * (u * t) + X.Row(1) * (-w * t / a) - X.Row(2);
    const Vector O = X.Origin();
    return O + d * ((h - O.z) / d.z);
  }
  // An n x n grid of the square [-s, s]^2 at height z, two faces a cell.
  int32_t Grid(int n, double s, double z, const char* name, std::vector<Vector>* out = nullptr) {
    std::vector<Vector> pts;
    std::vector<MeshFace> faces;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) pts.emplace_back(-s + 2 * s * i / (n - 1) + 0.013, -s + 2 * s * j / (n - 1) + 0.007, z);
    for (int j = 0; j + 1 < n; ++j)
      for (int i = 0; i + 1 < n; ++i) {
        const int a = j * n + i;
        faces.push_back(MeshFace{7, {a, a + 1, a + n + 1}});
        faces.push_back(MeshFace{7, {a, a + n + 1, a + n}});
      }
    if (out) *out = pts;
    return Mesh(pts, faces, name);
  }
  static void ExpectXform(const Transform& a, const Transform& b, double tol) {
    for (int r = 0; r < 4; ++r) {
      EXPECT_NEAR(a.Row(r).x, b.Row(r).x, tol) << "row " << r;
      EXPECT_NEAR(a.Row(r).y, b.Row(r).y, tol) << "row " << r;
      EXPECT_NEAR(a.Row(r).z, b.Row(r).z, tol) << "row " << r;
    }
  }
  TrackRec track;
};

TEST_F(Jeo, BrushCircleHasThirtySixPointsAndTheirCameraPlanePoints) {
  view->zoom = 1.5;
  view->panOffset = Point(0.1, -0.05);
  std::vector<Point> circle = {Point(1, 2)};
  std::vector<Point>& got = view->MakeBrushCircle(300, 200, 25, circle);
  ASSERT_EQ(&got, &circle);
  ASSERT_EQ(circle.size(), 36u);
  ASSERT_EQ(view->lassoPoints.size(), 36u);
  EXPECT_EQ(circle[0].x, 325);
  EXPECT_EQ(circle[0].y, 200);
  const double t = std::tan(view->fov / 2);
  for (int k = 0; k < 36; ++k) {
    const double a = k * 10 * kPi / 180;
    const double x = 300 + 25 * std::cos(a), y = 200 + 25 * std::sin(a);
    EXPECT_NEAR(circle[k].x, x, 1e-12);
    EXPECT_NEAR(circle[k].y, y, 1e-12);
    const double u = 2 * (x + 0.5) / 800 - 1, v = 2 * (y + 0.5) / 600 - 1;
    EXPECT_NEAR(view->lassoPoints[k].x, (u / 1.5 + 0.1) * t, 1e-12);
    EXPECT_NEAR(view->lassoPoints[k].y, -(v / 1.5 + 0.05) * t * 600 / 800, 1e-12);
  }
}

#ifdef ZV_HAVE_OPENCV
// OpenCV's signed distance to the outline (closed with its first point).
double CvDistance(const std::vector<cv::Point2d>& poly, double x, double y) {
  std::vector<cv::Point2f> c;
  for (const auto& q : poly) c.emplace_back(static_cast<float>(q.x), static_cast<float>(q.y));
  return cv::pointPolygonTest(c, cv::Point2f(static_cast<float>(x), static_cast<float>(y)), true);
}

TEST_F(Jeo, OutlineMarksEqualOpenCvThroughAndOnTheSurfaceForEveryWorkerCount) {
  // About 1.6 10^5 floor vertices; a card above part of them hides those.
  std::vector<Vector> pts;
  const int32_t grid = Grid(400, 20, 0, "Grid", &pts);
  const int32_t card = Mesh({Vector(-6, -4, 3), Vector(4, -4, 3), Vector(4, 4, 3), Vector(-6, 4, 3)},
                            {MeshFace{7, {0, 1, 2}}, MeshFace{7, {0, 2, 3}}}, "Card");
  scene.Fill([&] { doc.SetInt(1, A_MESH, card, MESH_BACKF); });
  std::vector<Point> outline;
  for (int i = 0; i < 14; ++i) {
    const double a = kPi * i / 7, r = i % 2 ? 110 : 250;
    outline.emplace_back(400 + r * std::cos(a), 310 + r * std::sin(a));
  }
  std::vector<cv::Point2d> poly;
  for (const Point& p : outline) poly.emplace_back(p.x, p.y);
  poly.emplace_back(outline[0].x, outline[0].y);
  std::vector<cv::Point2d> cardPoly;
  for (const Vector& q : {Vector(-6, -4, 3), Vector(4, -4, 3), Vector(4, 4, 3), Vector(-6, 4, 3)}) {
    const Point px = PixelOfWorld(q);
    cardPoly.emplace_back(px.x, px.y);
  }
  PEMVBuffer cache(*view);
  ASSERT_TRUE(cache.Render(card, 0, false));
  ASSERT_TRUE(cache.Render(grid, 0, false));
  ParallelTaskPool p1(1), p4(4), p16(16);
  for (int32_t surface : {0, 1}) {
    std::vector<std::vector<int8_t>> runs;
    for (ParallelTaskPool* pool : {static_cast<ParallelTaskPool*>(nullptr), &p1, &p4, &p16}) {
      std::vector<int8_t> inside(pts.size(), 0);
      ParallelJeoLassoVtxTask task(cache, outline, surface, inside.data());
      EXPECT_EQ(task.polygonCount, 15);
      if (pool) task.RunAll(pool);
      else task.Run(0, static_cast<int>(pts.size()), 0);  // no workers: inline
      runs.push_back(inside);
    }
    for (size_t r = 1; r < runs.size(); ++r) EXPECT_TRUE(runs[r] == runs[0]) << "surface " << surface << " run " << r;
    int compared = 0, marked = 0, hidden = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
      const Point px = PixelOfWorld(pts[i]);
      const double d = CvDistance(poly, px.x, px.y);
      if (std::fabs(d) < 1e-3) continue;  // on the outline: float pixels may go either way
      bool expect = d > 0;
      if (surface) {
        const double dc = CvDistance(cardPoly, px.x, px.y);
        if (std::fabs(dc) < 1.5) continue;
        if (dc > 0) expect = false, hidden += d > 0;
      }
      ++compared;
      marked += expect;
      EXPECT_EQ(runs[0][i] != 0, expect) << "vertex " << i << " surface " << surface;
    }
    EXPECT_GT(compared, 150000);
    EXPECT_GT(marked, 5000);
    if (surface) EXPECT_GT(hidden, 500);
  }
  // Fewer than three points mark nothing.
  std::vector<int8_t> none(pts.size(), 0);
  ParallelJeoLassoVtxTask two(cache, {Point(0, 0), Point(800, 600)}, 0, none.data());
  two.RunAll(&p4);
  EXPECT_EQ(std::count(none.begin(), none.end(), 1), 0);
}
#endif

TEST_F(Jeo, NewObjectForAMeshKeepsItInTheWorldWithThePivotAtTheCentroid) {
  std::vector<Vector> pts;
  const int32_t m = Grid(5, 2, 0.5, "Quad", &pts);
  Transform M;
  M.RotFromAnglesXYZ(Vector(0.3, -0.2, 0.7));
  M.SetRow(3, Vector(1, -2, 3));
  scene.Fill([&] { zv::SetMeshTrans(doc, m, M); });
  Vector c;
  for (const Vector& p : pts) c = c + Vector(float(p.x), float(p.y), float(p.z)) * (1.0 / pts.size());  // the cache's floats
  const Vector cw = M.Row(0) * c.x + M.Row(1) * c.y + M.Row(2) * c.z + M.Origin();
  doc.BeginUndo();
  const int32_t o = NewGeoHForMesh(doc, m, 0, scene.camera);  // a camera parent makes a root
  doc.AcceptUndo("x");
  ASSERT_GE(o, 0);
  EXPECT_EQ(GetGeoHParent(doc, o), -1);
  EXPECT_EQ(doc.GetInt(A_MESH, m, MESH_PARENT), o);
  const Transform P = GetGeoHPivotWorld(doc, o, 0);
  ExpectXform(zv::GetMeshTrans(doc, m) * P, M, 1e-12);
  EXPECT_NEAR(P.Origin().x, cw.x, 1e-12);
  EXPECT_NEAR(P.Origin().y, cw.y, 1e-12);
  EXPECT_NEAR(P.Origin().z, cw.z, 1e-12);
  for (int r = 0; r < 3; ++r) EXPECT_NEAR(Dot(P.Row(r), M.Row(r)), 1, 1e-12);
}

TEST_F(Jeo, SeedingWeightsOnBothPatternsAndTheChildSubtraction) {
  const int32_t m = Grid(3, 1, 0, "Quad");  // 9 vertices
  // Pattern one: an object holding its one mesh alone gets weight 1 everywhere.
  doc.BeginUndo();
  const int32_t a = NewGeoHForMesh(doc, m, 0, -1);
  SeedGeoHWeights(doc, a);
  doc.AcceptUndo("x");
  std::vector<uint8_t> inc;
  std::vector<float> w;
  LoadGeoHSelection(doc, a, m, true, inc, w);
  EXPECT_EQ(inc, std::vector<uint8_t>(9, 1));
  EXPECT_EQ(w, std::vector<float>(9, 1.0f));
  // Pattern two: a plain moving object holds the mesh, its one GeoH child has
  // weights; the parent gets 1 minus them, dropping vertices below 1e-6.
  const int32_t m2 = Grid(3, 1, 0, "Quad2");
  const int32_t p = scene.AddMoving();
  doc.BeginUndo();
  zv::SetMeshParent(doc, m2, p);
  const int32_t child = CreateGeoHObj(doc, 0, 0, p, m2, false);
  ASSERT_GE(child, 0);
  const uint8_t cm[9] = {1, 1, 1, 0, 0, 0, 1, 0, 0};
  const float cw[9] = {1.0f, 0.25f, 0.9999995f, 0, 0, 0, 0.5f, 0, 0};
  InitGeoHWeights(doc, child, m2, cm, cw);
  SeedGeoHWeights(doc, child);
  doc.AcceptUndo("x");
  LoadGeoHSelection(doc, p, m2, true, inc, w);
  EXPECT_EQ(inc, (std::vector<uint8_t>{0, 1, 0, 1, 1, 1, 1, 1, 1}));
  const float expect[9] = {0, 0.75f, 0, 1, 1, 1, 0.5f, 1, 1};
  ASSERT_EQ(w.size(), 9u);
  for (int v = 0; v < 9; ++v) EXPECT_NEAR(w[v], expect[v], 1e-7) << v;
  // A GeoH parent does not fit the second pattern: nothing changes.
  const std::string before = scene.Bytes();
  doc.BeginUndo();
  const int32_t grand = CreateGeoHObj(doc, 0, 0, a, m, false);
  SeedGeoHWeights(doc, grand);
  doc.AbandonUndo();
  EXPECT_TRUE(scene.Bytes() == before);
}

TEST_F(Jeo, SelectionSkipsVerticesOutsideTheMeshAndStartsAfreshForAnother) {
  const int32_t m = Grid(3, 1, 0, "Quad");
  doc.BeginUndo();
  const int32_t o = NewGeoHForMesh(doc, m, 0, -1);
  SeedGeoHWeights(doc, o);
  // A damaged file: vertex 40 of a 9-vertex mesh.
  doc.SetInt(40, A_OBJECT, o, OBJ_GEOHVERTS, 2);
  doc.AcceptUndo("x");
  std::vector<uint8_t> inc;
  std::vector<float> w;
  LoadGeoHSelection(doc, o, m, true, inc, w);
  EXPECT_EQ(inc, (std::vector<uint8_t>{1, 1, 0, 1, 1, 1, 1, 1, 1}));
  LoadGeoHSelection(doc, o, m, false, inc, w);
  EXPECT_EQ(inc, std::vector<uint8_t>(9, 0));
  EXPECT_TRUE(w.empty());
  LoadGeoHBrushSelection(doc, o, m, false, inc, w);
  EXPECT_EQ(w, std::vector<float>(9, 0.0f));
  // Another mesh: nothing read; a store starts the tables for it.
  const int32_t m2 = Grid(2, 1, 0, "Small");
  LoadGeoHSelection(doc, o, m2, true, inc, w);
  EXPECT_EQ(inc, std::vector<uint8_t>(4, 0));
  const uint8_t in2[4] = {0, 1, 1, 0};
  doc.BeginUndo();
  doc.SetInt(0, A_OBJECT, o, OBJ_GEOHDEFORM);  // the plain writer: no weights given, none stored
  StoreGeoHSelection(doc, o, m2, in2, nullptr);
  doc.AcceptUndo("x");
  EXPECT_TRUE(IsGeoHMeshValid(doc, o, m2));
  LoadGeoHSelection(doc, o, m2, true, inc, w);
  EXPECT_EQ(inc, (std::vector<uint8_t>{0, 1, 1, 0}));
  EXPECT_TRUE(w.empty());
}

TEST(JeoPivots, PlanePointAndSurfacePivotRules) {
  Transform R;
  R.RotFromAnglesXYZ(Vector(0.4, 0.1, -0.3));
  R.SetRow(3, Vector(1, 2, 3));
  struct Case {
    Vector d;
    int axis;  // the plane normal expected, -1 no point
  };
  const Case cases[] = {
      {R.Row(2), 2},
      {R.Row(0) * 2 + R.Row(1) * 0.5, 0},
      {R.Row(1) - R.Row(0) * 0.2 + R.Row(2) * 0.3, 1},
      {R.Row(0) + R.Row(1) + R.Row(2) * 0.5, 0},  // |d.X| = |d.Y| > |d.Z|: X
      {Vector(NAN, 0, 1), -1},
      {Vector(0, 0, 0), -1},
  };
  const Vector O(-4, 5, 20);
  for (const Case& c : cases) {
    Vector p;
    const bool ok = RayAxisPlanePoint(R, O, c.d, p);
    EXPECT_EQ(ok, c.axis >= 0);
    if (!ok) continue;
    const Vector n = R.Row(c.axis);
    const double t = Dot(R.Origin() - O, n) / Dot(c.d, n);
    const Vector e = O + c.d * t;
    EXPECT_NEAR(p.x, e.x, 1e-9);
    EXPECT_NEAR(p.y, e.y, 1e-9);
    EXPECT_NEAR(p.z, e.z, 1e-9);
    EXPECT_NEAR(Dot(p - R.Origin(), n), 0, 1e-9);
  }

  Transform J;
  J.RotFromAnglesXYZ(Vector(0.2, 0.5, 0.1));
  for (const Vector& n : {Vector(0.3, -0.4, 0.866).Normalized(), J.Row(2), J.Row(2) * -1.0, Vector(1, 0, 0)}) {
    Transform P;
    ASSERT_TRUE(SurfacePivot(n, J, Vector(1, 2, 3), P));
    for (int r = 0; r < 3; ++r) {
      EXPECT_NEAR(P.Row(r).Length(), 1, 1e-12);
      EXPECT_NEAR(Dot(P.Row(r), P.Row((r + 1) % 3)), 0, 1e-12);
    }
    EXPECT_NEAR(Dot(P.Row(1), n), -1, 1e-12);
    EXPECT_NEAR(Dot(Cross(P.Row(0), P.Row(1)), P.Row(2)), 1, 1e-12);  // right-handed
    if (Cross(J.Row(2), n).Length() == 0) EXPECT_NEAR(Dot(P.Row(0), J.Row(0)), 1, 1e-12);
    EXPECT_NEAR((P.Origin() - Vector(1, 2, 3)).Length(), 0, 0);
  }
  Transform P;
  EXPECT_FALSE(SurfacePivot(Vector(0, 0, 0), J, Vector(1, 2, 3), P));
}

TEST_F(Jeo, CreateModePlacesThePivotOnThePlaneTheSurfaceOrAVertex) {
  // A parentless floor quad 4 x 4 at height 2 (its transform's origin).
  const int32_t m = Mesh({Vector(-2, -2, 0), Vector(2, -2, 0), Vector(2, 2, 0), Vector(-2, 2, 0)},
                         {MeshFace{7, {0, 1, 2}}, MeshFace{7, {0, 2, 3}}}, "Floor");
  Transform M;
  M.SetRow(3, Vector(0, 0, 2));
  scene.Fill([&] { zv::SetMeshTrans(doc, m, M); });
  auto* mode = dynamic_cast<JeoCreatePMode*>(PerspectModeAt(FindPerspectMode("GeoH Create", 0)));
  ASSERT_TRUE(mode);
  const std::string before = scene.Bytes();
  struct Case {
    int32_t x, y, keys;  // the drag's end
    int kind;            // 0 plane z = 2, 1 surface point, 2 nearest corner
  };
  const Case cases[] = {
      {410, 290, PMK_SHIFT, 0},            // Shift still held: the reference plane
      {410, 290, 0, 1},                    // over the quad: its surface
      {395, 305, PMK_CONTROL, 2},          // Ctrl: the face's nearest vertex
      {40, 40, 0, 0},                      // off the quad: the plane again
  };
  for (const Case& c : cases) {
    MeshThing picked(doc, m);
    ASSERT_EQ(mode->ButtonDown(*view, &picked, 400, 300, PMK_SHIFT, 0), 1);
    const int32_t o = mode->object;
    EXPECT_EQ(mode->mesh, m);
    EXPECT_EQ(mode->Drag(*view, c.x, c.y, c.keys, 0), 2);
    EXPECT_EQ(mode->ButtonUp(*view, c.x, c.y, c.keys, 0), 1);
    EXPECT_EQ(UndoName(), "Create GeoHTrack object");
    const Transform H = GetGeoHPivotWorld(doc, o, 0);
    Vector e = OnPlane(c.x, c.y, 2);
    if (c.kind == 2) {
      const Vector corners[3] = {Vector(-2, -2, 2), Vector(2, -2, 2), Vector(2, 2, 2)};
      const Vector corners2[3] = {Vector(-2, -2, 2), Vector(2, 2, 2), Vector(-2, 2, 2)};
      const bool first = e.y - e.x < 0;  // face 0 is the lower-right triangle
      const Vector* f = first ? corners : corners2;
      int best = 0;
      for (int k = 1; k < 3; ++k)
        if ((f[k] - e).Length() < (f[best] - e).Length()) best = k;
      e = f[best];
    }
    EXPECT_NEAR(H.Origin().x, e.x, 1e-9) << c.x << " " << c.keys;
    EXPECT_NEAR(H.Origin().y, e.y, 1e-9) << c.x << " " << c.keys;
    EXPECT_NEAR(H.Origin().z, e.z, 1e-9) << c.x << " " << c.keys;
    if (c.kind) EXPECT_NEAR(H.Row(1).z, -1, 1e-12);  // Y into the surface
    // The quad hangs on the object: its new transform after the pivot is the old one.
    EXPECT_EQ(doc.GetInt(A_MESH, m, MESH_PARENT), o);
    ExpectXform(zv::GetMeshTrans(doc, m) * H, M, 1e-12);
    // Weights seeded: the object holds its one mesh alone.
    EXPECT_EQ(GeoHVertexCount(doc, o), 4);
    ASSERT_FALSE(track.calls.empty());
    EXPECT_EQ(track.calls.back(), (std::vector<int32_t>{o, 0, -99}));
    doc.UndoStep();
    EXPECT_TRUE(scene.Bytes() == before);
  }
  // Cancel leaves identical bytes and no step.
  const int32_t steps = Steps();
  MeshThing picked(doc, m);
  ASSERT_EQ(mode->ButtonDown(*view, &picked, 400, 300, PMK_SHIFT, 0), 1);
  mode->Drag(*view, 420, 310, 0, 0);
  mode->Cancel(*view);
  EXPECT_TRUE(scene.Bytes() == before);
  EXPECT_EQ(Steps(), steps);
}

TEST_F(Jeo, CreateModeParentChoiceAndPlainClicks) {
  const int32_t m = Mesh({Vector(-2, -2, 0), Vector(2, -2, 0), Vector(2, 2, 0)}, {MeshFace{7, {0, 1, 2}}}, "Tri");
  const int32_t other = Mesh({Vector(-2, -2, 1), Vector(2, -2, 1), Vector(2, 2, 1)}, {MeshFace{7, {0, 1, 2}}}, "Tri2");
  const int32_t p = scene.AddMoving();
  const int32_t q = scene.AddMoving();
  scene.Fill([&] {
    zv::SetMeshParent(doc, m, p);
    zv::SetMeshParent(doc, other, q);
  });
  auto* mode = dynamic_cast<JeoCreatePMode*>(PerspectModeAt(FindPerspectMode("GeoH Create", 0)));
  ASSERT_TRUE(mode);
  auto current = [&](int32_t o) {
    scene.Fill([&] {
      if (o < 0) ClearCurrentThing(doc);
      else {
        ObjThing t(doc, o);
        SetCurrentThing(doc, &t);
      }
    });
  };
  struct Case {
    int32_t current, pickedMesh, parent;
  };
  // The current object drives the clicked mesh: its child; it does not (or
  // none is current): a child of the mesh's parent; nothing clicked: the
  // current object's child, or a root.
  const Case cases[] = {{p, m, p}, {q, m, p}, {-1, m, p}, {q, -1, q}, {-1, -1, -1}};
  for (const Case& c : cases) {
    current(c.current);
    std::unique_ptr<MeshThing> picked(c.pickedMesh >= 0 ? new MeshThing(doc, c.pickedMesh) : nullptr);
    ASSERT_EQ(mode->ButtonDown(*view, picked.get(), 400, 300, PMK_SHIFT, 0), 1);
    EXPECT_EQ(GetGeoHParent(doc, mode->object), c.parent) << c.current << " " << c.pickedMesh;
    mode->ButtonUp(*view, 400, 300, 0, 0);
    doc.UndoStep();
  }
  // Plain clicks: a parentless mesh changes nothing; a parented one selects
  // its object; empty space clears the selection.
  const int32_t free = Mesh({Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0)}, {MeshFace{7, {0, 1, 2}}}, "Free");
  current(q);
  const int32_t steps = Steps();
  MeshThing freeThing(doc, free), parented(doc, m);
  EXPECT_EQ(mode->ButtonDown(*view, &freeThing, 400, 300, 0, 0), 0);
  EXPECT_EQ(Steps(), steps);
  EXPECT_EQ(mode->ButtonDown(*view, &parented, 400, 300, 0, 0), 0);
  EXPECT_EQ(UndoName(), "Select mesh's GeoH object");
  std::unique_ptr<Thing> cur(CurrentThing(doc));
  ASSERT_TRUE(cur);
  EXPECT_EQ(cur->Index(), p);
  EXPECT_EQ(mode->ButtonDown(*view, nullptr, 400, 300, 0, 0), 0);
  EXPECT_EQ(UndoName(), "Clear selection");
  cur.reset(CurrentThing(doc));
  EXPECT_FALSE(cur);
}

TEST_F(Jeo, PivotsFromPaintedVerticesOnTheSurfaceAtTheCentroidAndTheFallback) {
  std::vector<Vector> pts;
  const int32_t m = Grid(21, 5, 0, "Floor", &pts);
  PEMVBuffer cache(*view);
  ASSERT_TRUE(cache.Render(m, 0, false));
  const int32_t n = static_cast<int32_t>(pts.size());
  doc.BeginUndo();
  const int32_t root = NewGeoHForMesh(doc, m, 0, -1);
  const int32_t o = CreateGeoHObj(doc, 0, 0, root, m, false);
  doc.AcceptUndo("x");
  const Transform P = GetGeoHPivotWorld(doc, root, 0);  // the parent's pose (joint at zero)
  // Painted: a patch of the grid with weights rising along x.
  std::vector<uint8_t> sel(n, 0);
  std::vector<float> w(n, 0.0f);
  Vector S;
  double W = 0;
  for (int i = 0; i < n; ++i)
    if (pts[i].x > 1 && pts[i].y > -2 && pts[i].y < 0.5) {
      sel[i] = 1, w[i] = float(0.2 + 0.1 * pts[i].x);
      const float* c = cache.cam + 4 * i;
      S = S + Vector(c[0], c[1], c[2]) * double(w[i]);
      W += w[i];
    }
  const Vector cc = S * (1 / W);
  const Transform& V = view->viewXform;
  const Vector centre = V.Row(0) * cc.x + V.Row(1) * cc.y + V.Row(2) * cc.z + V.Origin();
  EXPECT_NEAR(centre.z, 0, 1e-5);  // the painted points lie on the floor
  doc.BeginUndo();
  view->PlacePivotAtCentroid(0, 0, o, m, n, cache, sel.data(), w.data());
  doc.AcceptUndo("x");
  Transform H = GetGeoHPivotWorld(doc, o, 0);
  EXPECT_NEAR((H.Origin() - centre).Length(), 0, 1e-9);
  for (int r = 0; r < 3; ++r) EXPECT_NEAR(Dot(H.Row(r), P.Row(r)), 1, 1e-12);
  // On the surface: where the camera's ray through the centre meets the floor.
  doc.BeginUndo();
  view->PlacePivotOnSurface(0, 0, o, m, n, cache, sel.data(), w.data());
  doc.AcceptUndo("x");
  H = GetGeoHPivotWorld(doc, o, 0);
  const Vector d = (centre - V.Origin()).Normalized();
  const Vector hit = V.Origin() + d * (-V.Origin().z / d.z);
  EXPECT_NEAR((H.Origin() - hit).Length(), 0, 1e-9);
  EXPECT_NEAR(H.Row(1).z, -1, 1e-12);  // Y into the surface
  EXPECT_NEAR(Dot(H.Row(0), zv::GetMeshWTrans(doc, m, 0).Row(0)), 1, 1e-12);  // normal along the mesh's Z
  // No weight: under the cursor on the parent's plane most facing the view.
  std::fill(w.begin(), w.end(), 0.0f);
  for (auto place : {&Perspect::PlacePivotOnSurface, &Perspect::PlacePivotAtCentroid}) {
    doc.BeginUndo();
    ((*view).*place)(500, 120, o, m, n, cache, sel.data(), w.data());
    doc.AcceptUndo("x");
    H = GetGeoHPivotWorld(doc, o, 0);
    const Vector e = OnPlane(500, 120, P.Origin().z);
    EXPECT_NEAR((H.Origin() - e).Length(), 0, 1e-9);
  }
  // A locked object keeps its pivot.
  scene.Fill([&] { doc.SetInt(1, A_OBJECT, o, OBJ_GEOHLOCK); });
  const std::string before = scene.Bytes();
  doc.BeginUndo();
  view->PlacePivotAtCentroid(300, 300, o, m, n, cache, sel.data(), w.data());
  doc.AcceptUndo("x");
  EXPECT_TRUE(scene.Bytes() == before);
}

}  // namespace
