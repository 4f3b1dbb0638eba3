// The lightsaber lasso on generated meshes: the faces left equal the faces
// with no corner inside the lasso by OpenCV's point-in-polygon test on
// projections computed here from the camera, far-side faces included; the
// unused vertices go with their texture coordinates and tracker links
// renumbered; a click, a Cancel and an undo give the scene's bytes back.
#include "viewmodel/meshbrush.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <vector>

#ifdef ZV_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

#include "mesh/meshlink.h"
#include "scene/meshrow.h"
#include "viewmodel/perspnav.h"
#include "persmeshkit.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

class Saber : public persmesh::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    view->width = 800, view->height = 600;
    view->fov = kPi / 2;
    Transform cam;  // looking straight down from z = 33
    cam.SetRow(3, Vector(0.3, 0.2, 33));
    view->viewXform = cam;
  }
  Point PixelOfWorld(const Vector& p) const {
    const Transform& c = view->viewXform;
    const Vector d = p - c.Origin();
    const double X = Dot(d, c.Row(0)) / -Dot(d, c.Row(2)), Y = Dot(d, c.Row(1)) / -Dot(d, c.Row(2));
    const double t = std::tan(view->fov / 2), a = double(view->width) / view->height;
    return Point((X / t + 1) * view->width / 2 - 0.5, (-Y * a / t + 1) * view->height / 2 - 0.5);
  }
  LightsaberLassoPMode& Mode() {
    return *dynamic_cast<LightsaberLassoPMode*>(PerspectModeAt(FindPerspectMode("Lightsaber deletion", 0)));
  }
};

// Two n x n sheets, one over the other (a closed slab seen from above: the
// lower one faces away from the camera), with a bad face naming vertex 10^6.
struct Slab {
  std::vector<Vector> pts;
  std::vector<MeshFace> faces;
};
Slab MakeSlab(int n) {
  Slab s;
  for (int layer = 0; layer < 2; ++layer)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        s.pts.emplace_back(-10 + 20.0 * i / (n - 1) + 0.011, -10 + 20.0 * j / (n - 1) + 0.006, layer ? -3.0 : 0.0);
  for (int layer = 0; layer < 2; ++layer)
    for (int j = 0; j + 1 < n; ++j)
      for (int i = 0; i + 1 < n; ++i) {
        const int a = layer * n * n + j * n + i;
        if (layer == 0) {
          s.faces.push_back(MeshFace{7, {a, a + 1, a + n + 1}});
          s.faces.push_back(MeshFace{7, {a, a + n + 1, a + n}});
        } else {
          s.faces.push_back(MeshFace{7, {a, a + n + 1, a + 1}});
          s.faces.push_back(MeshFace{7, {a, a + n, a + n + 1}});
        }
      }
  s.faces.push_back(MeshFace{7, {0, 1, 1000000}});
  return s;
}

#ifdef ZV_HAVE_OPENCV
TEST_F(Saber, FacesWithACornerInsideGoThroughTheMeshAndUnusedVerticesWithThem) {
  const int n = 40;
  const Slab s = MakeSlab(n);
  const int32_t m = Mesh(s.pts, s.faces, "Slab");
  const int32_t trk = Tracker(scene.camera, Vector());
  scene.Fill([&] {
    for (size_t v = 0; v < s.pts.size(); ++v)
      zv::SetMeshTexCo(doc, m, static_cast<int32_t>(v), Point(s.pts[v].x * 0.01 + 0.5, s.pts[v].y * 0.01 + s.pts[v].z * 0.1));
    zv::SetMeshVLink(doc, m, n * n - 1, trk);  // a corner far from the lasso
  });
  SetEdit(m);
  const std::string before = scene.Bytes();
  std::vector<Point> outline;
  for (int i = 0; i < 10; ++i) {
    const double a = 2 * kPi * i / 10, r = i % 2 ? 70 : 150;
    outline.emplace_back(std::lrint(380 + r * std::cos(a)), std::lrint(290 + r * std::sin(a)));
  }
  std::vector<cv::Point2f> poly;
  for (const Point& p : outline) poly.emplace_back(float(p.x), float(p.y));
  std::vector<uint8_t> inside(s.pts.size(), 0);
  for (size_t v = 0; v < s.pts.size(); ++v) {
    const Point px = PixelOfWorld(s.pts[v]);
    const double d = cv::pointPolygonTest(poly, cv::Point2f(float(px.x), float(px.y)), true);
    ASSERT_GT(std::fabs(d), 1e-3) << "vertex " << v << " on the outline";
    inside[v] = d > 0;
  }
  // Expected: faces with no corner inside (a corner outside the mesh is outside).
  std::vector<std::vector<Vector>> expectFaces;
  std::set<int32_t> used;
  int cutBelow = 0;
  for (size_t f = 0; f < s.faces.size(); ++f) {
    const MeshFace& e = s.faces[f];
    bool cut = false;
    for (int k = 0; k < 3; ++k) cut |= e.v[k] < int32_t(s.pts.size()) && inside[size_t(e.v[k])];
    if (cut) {
      cutBelow += s.pts[size_t(e.v[0])].z < -1;
      continue;
    }
    if (e.v[2] >= int32_t(s.pts.size())) continue;  // kept by the cut, dropped by the renumbering
    std::vector<Vector> c;
    for (int k = 0; k < 3; ++k) c.push_back(s.pts[size_t(e.v[k])]), used.insert(e.v[k]);
    expectFaces.push_back(c);
  }
  ASSERT_GT(cutBelow, 100);  // the far side goes too
  LightsaberLassoPMode& mode = Mode();
  ASSERT_EQ(mode.ButtonDown(*view, nullptr, int32_t(outline[0].x), int32_t(outline[0].y), 0, 0), 1);
  for (const Point& p : outline) EXPECT_EQ(mode.Drag(*view, int32_t(p.x), int32_t(p.y), 0, 0), 2);
  // While the lasso is held the damaged face (its bad corner outside) stays.
  {
    MeshFace last;
    doc.GetValue(DT_FACE, &last, sizeof last, A_MESH, m, MESH_FACE, zv::NMeshFace(doc, m) - 1);
    EXPECT_EQ(last.v[2], 1000000);
    EXPECT_EQ(zv::NMeshFace(doc, m), int32_t(expectFaces.size()) + 1);
  }
  EXPECT_EQ(mode.ButtonUp(*view, int32_t(outline[0].x), int32_t(outline[0].y), 0, 0), 1);
  EXPECT_EQ(UndoName(), "Lightsaber deletion");
  // The faces left, by their corner positions (the vertices are renumbered).
  const int32_t nv = zv::NMeshVtx(doc, m), nf = zv::NMeshFace(doc, m);
  ASSERT_EQ(nf, int32_t(expectFaces.size()));
  for (int32_t f = 0; f < nf; ++f) {
    MeshFace e;
    doc.GetValue(DT_FACE, &e, sizeof e, A_MESH, m, MESH_FACE, f);
    for (int c = 0; c < 3; ++c) {
      ASSERT_TRUE(e.v[c] >= 0 && e.v[c] < nv);
      const Vector p = zv::GetMeshVtx(doc, m, e.v[c]), q = expectFaces[size_t(f)][size_t(c)];
      EXPECT_NEAR((p - q).Length(), 0, 1e-12) << "face " << f;
    }
  }
  // Unused vertices gone; texture coordinates and the link follow their vertices.
  EXPECT_EQ(nv, int32_t(used.size()));
  for (int32_t v = 0; v < nv; ++v) {
    const Vector p = zv::GetMeshVtx(doc, m, v);
    const Point t = zv::GetMeshTexCo(doc, m, v);
    EXPECT_NEAR(t.x, p.x * 0.01 + 0.5, 1e-6);
    EXPECT_NEAR(t.y, p.y * 0.01 + p.z * 0.1, 1e-6);
  }
  ASSERT_EQ(zv::NVLinks(doc, m), 1);
  const Vector linked = zv::GetMeshVtx(doc, m, zv::GetVLink(doc, m, 0).v);
  EXPECT_NEAR((linked - s.pts[size_t(n * n - 1)]).Length(), 0, 1e-12);
  doc.UndoStep();
  EXPECT_TRUE(scene.Bytes() == before);
}
#endif

TEST_F(Saber, ClickCancelAndRefusalsChangeNothing) {
  const Slab s = MakeSlab(6);
  const int32_t m = Mesh(s.pts, s.faces, "Slab");
  LightsaberLassoPMode& mode = Mode();
  // No edit mesh and no selected mesh: not taken.
  EXPECT_EQ(mode.ButtonDown(*view, nullptr, 400, 300, 0, 0), 0);
  SetEdit(m);
  const std::string before = scene.Bytes();
  const int32_t steps = Steps();
  // A click: two drag points are no lasso.
  ASSERT_EQ(mode.ButtonDown(*view, nullptr, 400, 300, 0, 0), 1);
  mode.Drag(*view, 401, 300, 0, 0);
  mode.Drag(*view, 401, 301, 0, 0);
  EXPECT_EQ(mode.ButtonUp(*view, 401, 301, 0, 0), 1);
  EXPECT_TRUE(scene.Bytes() == before);
  EXPECT_EQ(Steps(), steps);
  // Cancel in the middle of a lasso.
  ASSERT_EQ(mode.ButtonDown(*view, nullptr, 300, 200, 0, 0), 1);
  for (const Point& p : {Point(500, 200), Point(500, 400), Point(300, 400)}) mode.Drag(*view, int32_t(p.x), int32_t(p.y), 0, 0);
  EXPECT_LT(zv::NMeshFace(doc, m), int32_t(s.faces.size()));
  mode.Cancel(*view);
  EXPECT_TRUE(scene.Bytes() == before);
  EXPECT_EQ(Steps(), steps);
  // Shift on empty space clears the selection; Shift on a mesh selects it.
  Select(Tracker(scene.camera, Vector()));
  EXPECT_EQ(mode.ButtonDown(*view, nullptr, 400, 300, PMK_SHIFT, 0), 0);
  EXPECT_EQ(UndoName(), "Clear selection");
  MeshThing t(doc, m);
  EXPECT_EQ(mode.ButtonDown(*view, &t, 400, 300, PMK_SHIFT, 0), 0);
  EXPECT_EQ(UndoName(), "Select mesh");
}

}  // namespace
