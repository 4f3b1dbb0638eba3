// The lightsaber lasso on generated meshes: the faces left equal the faces
// with no corner inside the lasso by OpenCV's point-in-polygon test on
// projections computed here from the camera, far-side faces included; the
// unused vertices go with their texture coordinates and tracker links
// renumbered; a click, a Cancel and an undo give the scene's bytes back.
#include "viewmodel/persp/meshbrush.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#ifdef ZV_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

#include "geoh/geohblur.h"
#include "geoh/geohops.h"
#include "mesh/meshlink.h"
#include "scene/geohobj.h"
#include "scenedb/objattr.h"
#include "viewmodel/persp/brushes.h"
#include "viewmodel/persp/jeomodes.h"
#include "support/tempdir.h"
#include "viewmodel/persp/perscmd.h"
#include "scene/meshrow.h"
#include "viewmodel/persp/perspnav.h"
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
  struct LassoSlab MakeLassoSlab();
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

// A numpy replay of one relax step: unique positions, rings by breadth-first
// search over the faces' edges, ring k weighing float32(1/k), amounts from the
// cosine profile in float32, a boundary edge having one face.
const char* kRelaxRef = R"PY(
import sys, numpy as np
L = open(sys.argv[1]).read().split("\n")
P = []; F = []
for l in L:
    t = l.split()
    if not t: continue
    if t[0] == "v": P.append([float(x) for x in t[1:4]])
    elif t[0] == "f": F.append([int(x) for x in t[1:4]])
    elif t[0] == "k": kernel, lock, k, cx, cy, size = int(t[1]), int(t[2]), float(t[3]), float(t[4]), float(t[5]), float(t[6])
    elif t[0] == "c": O = np.array([float(x) for x in t[1:4]])
P = np.array(P)
uid = {}; U = []
for p in P:
    key = tuple(p)
    if key not in uid: uid[key] = len(uid)
    U.append(uid[key])
U = np.array(U); nu = len(uid)
pos = np.zeros((nu, 3))
for i, u in enumerate(U): pos[u] = P[i]
nbr = [set() for _ in range(nu)]; faces_of = {}
for f in F:
    for a, b in ((f[0], f[1]), (f[1], f[2]), (f[2], f[0])):
        ua, ub = U[a], U[b]
        nbr[ua].add(ub); nbr[ub].add(ua)
        faces_of.setdefault((min(ua, ub), max(ua, ub)), []).append(1)
border = np.zeros(nu, bool)
for (a, b), fs in faces_of.items():
    if len(fs) == 1: border[a] = border[b] = True
# pixels by the pinhole formula: camera axes are the world axes, looking down -z
d = P - O
X, Y = d[:, 0] / -d[:, 2], d[:, 1] / -d[:, 2]
px = (X + 1) * 400 - 0.5; py = (-Y * 800 / 600 + 1) * 300 - 0.5
r = np.hypot(px - cx, py - cy)
amt = np.zeros(nu, np.float32)
for i in range(len(P)):
    amt[U[i]] = np.float32((0.5 + 0.5 * np.cos(np.pi * r[i] / size)) * k)
new = pos.copy()
for u in range(nu):
    if amt[u] == 0 or not nbr[u] or (lock and border[u]): continue
    reached = {u}; ring = [u]; s = np.zeros(3); sw = 0.0
    for kk in range(1, kernel + 1):
        w = float(np.float32(1.0) / np.float32(kk))
        nxt = []
        for q in ring:
            for b in sorted(nbr[q]):
                if b in reached: continue
                reached.add(b); nxt.append(b); s += w * pos[b]; sw += w
        ring = nxt
        if not ring: break
    a = float(amt[u])
    new[u] = (s / sw) * a + pos[u] * (1 - a)
for i in range(len(P)): print("%.17g %.17g %.17g" % tuple(new[U[i]]))
)PY";

TEST_F(Saber, SmudgeMovesTheBrushedVerticesWithTheCursorAtTheirDepth) {
  // A wavy 31 x 31 sheet below a tilted camera; the mesh turned and moved.
  Transform cam;
  cam.RotFromAnglesXYZ(Vector(0.35, -0.2, 0.1));
  cam.SetRow(3, Vector(2, -9, 30));
  view->viewXform = cam;
  const int n = 31;
  std::vector<Vector> pts;
  std::vector<MeshFace> faces;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) pts.emplace_back(-12 + 0.8 * i, -12 + 0.8 * j, 0.6 * std::sin(0.4 * i) * std::cos(0.3 * j));
  for (int j = 0; j + 1 < n; ++j)
    for (int i = 0; i + 1 < n; ++i) {
      const int a = j * n + i;
      faces.push_back(MeshFace{7, {a, a + 1, a + n + 1}});
      faces.push_back(MeshFace{7, {a, a + n + 1, a + n}});
    }
  const int32_t m = Mesh(pts, faces, "Sheet");
  Transform M;
  M.RotFromAnglesXYZ(Vector(0.05, 0.1, 0.6));
  M.SetRow(3, Vector(0.5, -0.5, 1));
  scene.Fill([&] {
    zv::SetMeshTrans(doc, m, M);
    doc.SetInt(1, A_MESH, m, MESH_BACKF);
    MeshThing t(doc, m);
    SetCurrentThing(doc, &t);
  });
  BrushSettings& b = Brush();
  const BrushSettings saved = b;
  b.brushSize = 120, b.brushStrength = 80, b.brushThru = 1;
  auto* mode = dynamic_cast<SmudgePMode*>(PerspectModeAt(FindPerspectMode("Smudge Mesh", 0)));
  ASSERT_TRUE(mode);
  const std::string before = scene.Bytes();
  auto world = [&](const Vector& p) { return M.Row(0) * p.x + M.Row(1) * p.y + M.Row(2) * p.z + M.Origin(); };
  auto camOf = [&](const Vector& w) {
    const Vector d = w - cam.Origin();
    return Vector(Dot(d, cam.Row(0)), Dot(d, cam.Row(1)), Dot(d, cam.Row(2)));
  };
  // The camera-plane point of a pixel by the pinhole formula (zoom 1, no pan).
  auto plane = [&](double x, double y) {
    return Point(2 * (x + 0.5) / 800 - 1, -(2 * (y + 0.5) / 600 - 1) * 600 / 800);
  };
  auto pixel = [&](const Vector& c) {
    return Point((c.x / -c.z + 1) * 400 - 0.5, (-(c.y / -c.z) * 800 / 600 + 1) * 300 - 0.5);
  };
  const int32_t px = 420, py = 310, qx = 447, qy = 288;
  struct Case {
    int32_t keys;
  };
  for (const Case& c : {Case{0}, Case{PMK_CONTROL}}) {
    ASSERT_EQ(mode->ButtonDown(*view, nullptr, px, py, 0, 0), 1);
    EXPECT_EQ(mode->Drag(*view, qx, qy, c.keys, 0), 2);
    const Point P0 = plane(px, py);
    Vector D;
    if (c.keys) {
      const int s = (qx - px) - (qy - py);
      const Point Ps = plane(px + s, py - s);
      D = Vector(P0.x, P0.y, -1) * ((s > 0 ? 1 : -1) * std::hypot(Ps.x - P0.x, Ps.y - P0.y));
    } else {
      const Point P = plane(qx, qy);
      D = Vector(P.x - P0.x, P.y - P0.y, 0);
    }
    const Vector Dw = cam.Row(0) * D.x + cam.Row(1) * D.y + cam.Row(2) * D.z;
    int moved = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
      const Vector w0 = world(pts[i]), w1 = world(zv::GetMeshVtx(doc, m, int32_t(i)));
      const Vector c0 = camOf(w0);
      const Point p0 = pixel(c0);
      const double r = std::hypot(p0.x - px, p0.y - py);
      const double wt = r < b.brushSize ? std::fabs(c0.z) * (0.5 + 0.5 * std::cos(kPi * r / b.brushSize)) * 0.8 : 0;
      if (std::fabs(r - b.brushSize) < 0.01) continue;  // on the rim
      const Vector e = Dw * wt;
      // The projection cache keeps pixels and depths in floats: allow their
      // rounding (5e-4 px through the profile's slope, 1e-6 of the weight).
      const double tol = Dw.Length() * (std::fabs(c0.z) * kPi / b.brushSize * 5e-4 + 1e-6 * wt) + 1e-9;
      EXPECT_NEAR((w1 - w0 - e).Length(), 0, tol) << "vertex " << i << " keys " << c.keys;
      moved += wt > 0;
    }
    EXPECT_GT(moved, 40);
    // The vertex nearest the press follows the cursor on screen (plain drag).
    if (!c.keys) {
      size_t best = 0;
      double bd = 1e9;
      for (size_t i = 0; i < pts.size(); ++i) {
        const Point p0 = pixel(camOf(world(pts[i])));
        const double r = std::hypot(p0.x - px, p0.y - py);
        if (r < bd) bd = r, best = i;
      }
      const Point p0 = pixel(camOf(world(pts[best]))), p1 = pixel(camOf(world(zv::GetMeshVtx(doc, m, int32_t(best)))));
      EXPECT_NEAR(p1.x - p0.x, (qx - px) * (0.5 + 0.5 * std::cos(kPi * bd / b.brushSize)) * 0.8, 0.05);
    } else {
      EXPECT_GT(Dot(Dw, cam.Row(2) * -1.0), 0);  // up and right: away from the camera
    }
    EXPECT_EQ(mode->ButtonUp(*view, qx, qy, c.keys, 0), 1);
    EXPECT_EQ(UndoName(), "Smudge mesh");
    doc.UndoStep();
    EXPECT_TRUE(scene.Bytes() == before);
  }
  // A zero scale component gives 0; Cancel gives the bytes back.
  scene.Fill([&] {
    const Vector S(1, 1, 0);
    doc.SetValue(DT_VEC, &S, sizeof S, A_MESH, m, MESH_SCALE);
  });
  const std::string scaled = scene.Bytes();
  ASSERT_EQ(mode->ButtonDown(*view, nullptr, px, py, 0, 0), 1);
  mode->Drag(*view, qx, qy, PMK_CONTROL, 0);
  int nz = 0;
  for (float w : mode->weights) nz += w != 0;
  EXPECT_GT(nz, 10);
  int zeroed = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    const Vector q = zv::GetMeshVtx(doc, m, int32_t(i));
    if (!(q.x == pts[i].x && q.y == pts[i].y)) {
      EXPECT_EQ(q.z, 0.0);
      ++zeroed;
    }
  }
  EXPECT_GT(zeroed, 10);
  mode->Cancel(*view);
  EXPECT_TRUE(scene.Bytes() == scaled);
  b = saved;
}

#ifdef ZV_HAVE_OPENCV
TEST_F(Saber, DoNotTrackLassoAddsAndRemovesSortedSurfaceVerticesWithTheirTwins) {
  // A 20 x 20 floor with its column 9 split into coincident twins.
  const int n = 20;
  std::vector<Vector> pts;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) pts.emplace_back(-10 + i + 0.013, -10 + j + 0.007, 0);
  std::vector<int32_t> twin(n);
  for (int j = 0; j < n; ++j) twin[j] = int32_t(pts.size()), pts.push_back(pts[size_t(j * n + 9)]);
  std::vector<MeshFace> faces;
  for (int j = 0; j + 1 < n; ++j)
    for (int i = 0; i + 1 < n; ++i) {
      auto at = [&](int a, int b) { return a == 9 && i >= 9 ? twin[b] : b * n + a; };
      faces.push_back(MeshFace{7, {at(i, j), at(i + 1, j), at(i + 1, j + 1)}});
      faces.push_back(MeshFace{7, {at(i, j), at(i + 1, j + 1), at(i, j + 1)}});
    }
  const int32_t m = Mesh(pts, faces, "Floor");
  int32_t o = -1;
  scene.Fill([&] {
    o = CreateGeoHObj(doc, 0, 0, -1, m, false);
    zv::SetMeshParent(doc, m, o);
    int32_t k = 0;
    // Unsorted, repeated, out of range; an entry below -1 only a damaged file
    // holds (the checked writer refuses it), so it is stored raw.
    for (int32_t val : {5, 2, 9999, -3, 5}) {
      SetGeoHDontTrackAt(doc, o, k, std::max(val, -1));
      if (val < -1) doc.SetInt(val, A_OBJECT, o, OBJ_GEOH_EXTRA, k);
      ++k;
    }
    ObjThing t(doc, o);
    SetCurrentThing(doc, &t);
  });
  ASSERT_GE(o, 0);
  auto* mode = dynamic_cast<JeoSurfDNTLassoPMode*>(PerspectModeAt(FindPerspectMode("GeoH Lasso to Do Not Track", 0)));
  ASSERT_TRUE(mode);
  const std::string before = scene.Bytes();
  const std::vector<Point> lasso = {Point(330, 240), Point(460, 250), Point(420, 380), Point(350, 330)};
  std::vector<cv::Point2f> poly;
  for (const Point& p : lasso) poly.emplace_back(float(p.x), float(p.y));
  std::set<int32_t> in;
  for (size_t v = 0; v < pts.size(); ++v) {
    const Point px = PixelOfWorld(pts[v]);
    const double d = cv::pointPolygonTest(poly, cv::Point2f(float(px.x), float(px.y)), true);
    ASSERT_GT(std::fabs(d), 1e-3);
    if (d > 0) in.insert(int32_t(v));
  }
  ASSERT_GT(in.size(), 10u);
  ASSERT_TRUE(in.count(twin[12]) && in.count(12 * n + 9));  // the seam crosses the lasso
  for (int32_t keys : {0, int32_t(PMK_CONTROL)}) {
    ASSERT_EQ(mode->ButtonDown(*view, nullptr, 330, 240, keys, 0), 1);
    for (const Point& p : lasso) mode->Drag(*view, int32_t(p.x), int32_t(p.y), keys, 0);
    EXPECT_EQ(mode->ButtonUp(*view, 330, 240, keys, 0), 1);
    EXPECT_EQ(UndoName(), "Lasso Do Not Track verts to GeoHTrack object");
    std::set<int32_t> expect = {2, 5};
    for (int32_t v : in) keys ? (void)expect.erase(v) : (void)expect.insert(v);
    std::vector<int32_t> got;
    for (int32_t k = 0; k < doc.GetCount(A_OBJECT, o, OBJ_GEOH_EXTRA); ++k) got.push_back(doc.GetInt(A_OBJECT, o, OBJ_GEOH_EXTRA, k));
    EXPECT_EQ(got, std::vector<int32_t>(expect.begin(), expect.end())) << "keys " << keys;
    doc.UndoStep();
    EXPECT_TRUE(scene.Bytes() == before);
  }
  // A click on empty space: no lasso step, the list as it was.
  ASSERT_EQ(mode->ButtonDown(*view, nullptr, 700, 50, 0, 0), 1);
  EXPECT_EQ(mode->ButtonUp(*view, 700, 50, 0, 0), 1);
  EXPECT_NE(UndoName(), "Lasso Do Not Track verts to GeoHTrack object");
  EXPECT_TRUE(scene.Bytes() == before);
}
#endif

double g_now = 0;
double FakeClock() { return g_now; }

TEST(RelaxAmount, StepAmountTable) {
  struct Case {
    double dt, flow, strength, k;
  };
  // k = 2 dt 10^(flow - 1) strength / 100, held to 0..1.
  const Case cases[] = {{0.05, 1, 100, 0.1}, {0.05, 2, 100, 1.0}, {0.06, 2, 100, 1.0}, {0.02, 0, 50, 0.002},
                        {0.5, 1, 100, 1.0},  {-0.1, 1, 100, 0.0}, {0.01, 1.5, 30, 0.006 * std::sqrt(10.0)}};
  for (const Case& c : cases) EXPECT_NEAR(RelaxStepAmount(c.dt, c.flow, c.strength), c.k, 1e-15) << c.dt << " " << c.flow;
}

TEST_F(Saber, RelaxEqualsNumpyForKernelsAndBoundaryAndAnyWorkerCount) {
  // A noisy 21 x 21 sheet split along column 10 (a seam of coincident
  // vertices) and one vertex without faces.
  const int n = 21;
  std::vector<Vector> pts;
  std::vector<int32_t> idx(n * n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      idx[j * n + i] = int32_t(pts.size());
      pts.emplace_back(-10 + i, -10 + j, 0.3 * std::sin(1.7 * i + 0.3 * j));
    }
  std::vector<int32_t> seam(n);
  for (int j = 0; j < n; ++j) seam[j] = int32_t(pts.size()), pts.push_back(pts[size_t(idx[j * n + 10])]);
  pts.emplace_back(3.3, 2.2, 1.0);  // isolated
  auto at = [&](int i, int j, bool right) { return i == 10 && right ? seam[j] : idx[j * n + i]; };
  std::vector<MeshFace> faces;
  for (int j = 0; j + 1 < n; ++j)
    for (int i = 0; i + 1 < n; ++i) {
      const bool right = i >= 10;
      const int32_t a = at(i, j, right), b = at(i + 1, j, right), c = at(i + 1, j + 1, right), d = at(i, j + 1, right);
      faces.push_back(MeshFace{7, {a, b, c}});
      faces.push_back(MeshFace{7, {a, c, d}});
    }
  const int32_t m = Mesh(pts, faces, "Sheet");
  scene.Fill([&] {
    doc.SetInt(1, A_MESH, m, MESH_BACKF);
    MeshThing t(doc, m);
    SetCurrentThing(doc, &t);
  });
  BrushSettings& b = Brush();
  const BrushSettings saved = b;
  b.brushSize = 700, b.brushStrength = 100, b.brushFlow = 1, b.brushThru = 1;
  double (*savedClock)() = RelaxPMode::clock;
  RelaxPMode::clock = FakeClock;
  auto* mode = dynamic_cast<RelaxPMode*>(PerspectModeAt(FindPerspectMode("Relax Mesh", 0)));
  ASSERT_TRUE(mode);
  const std::string before = scene.Bytes();
  struct Case {
    int32_t kernel, lock;
  };
  ParallelTaskPool p1(1), p4(4), p16(16);
  for (const Case& c : {Case{1, 0}, Case{2, 0}, Case{1, 1}, Case{4, 0}}) {
    b.relaxKernel = c.kernel;
    PerspBrushSwitches().lockBoundary = c.lock;
    std::vector<std::vector<Vector>> runs;
    for (ParallelTaskPool* pool : {static_cast<ParallelTaskPool*>(nullptr), &p1, &p4, &p16}) {
      mode->pool = pool;
      g_now = 10;
      ASSERT_EQ(mode->ButtonDown(*view, nullptr, 380, 290, 0, 0), 1);
      g_now = 10.2;  // k = 0.4
      EXPECT_EQ(mode->Drag(*view, 380, 290, 0, 0), 2);
      std::vector<Vector> got;
      for (int32_t i = 0; i < zv::NMeshVtx(doc, m); ++i) got.push_back(zv::GetMeshVtx(doc, m, i));
      runs.push_back(got);
      EXPECT_EQ(mode->ButtonUp(*view, 380, 290, 0, 0), 1);
      EXPECT_EQ(UndoName(), "Relax Mesh");
      doc.UndoStep();
      EXPECT_TRUE(scene.Bytes() == before);
    }
    mode->pool = nullptr;
    for (size_t r = 1; r < runs.size(); ++r)
      for (size_t i = 0; i < pts.size(); ++i)
        EXPECT_TRUE(runs[r][i].x == runs[0][i].x && runs[r][i].y == runs[0][i].y && runs[r][i].z == runs[0][i].z)
            << "run " << r << " vertex " << i;
    TempDir dir;
    const std::string in = dir.File("in.txt");
    std::FILE* f = std::fopen(in.c_str(), "wb");
    for (const Vector& q : pts) std::fprintf(f, "v %.17g %.17g %.17g\n", q.x, q.y, q.z);
    for (const MeshFace& e : faces) std::fprintf(f, "f %d %d %d\n", e.v[0], e.v[1], e.v[2]);
    const Vector O = view->viewXform.Origin();
    std::fprintf(f, "k %d %d 0.4 380 290 700\nc %.17g %.17g %.17g\n", c.kernel, c.lock, O.x, O.y, O.z);
    std::fclose(f);
    int status = 0;
    const std::vector<double> ref = persmesh::Numbers(RunPythonWith("/usr/bin/python3", kRelaxRef, "'" + in + "'", &status));
    ASSERT_EQ(status, 0);
    ASSERT_EQ(ref.size(), 3 * pts.size());
    int moved = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
      const Vector e(ref[3 * i], ref[3 * i + 1], ref[3 * i + 2]);
      const double tol = 1e-6 * std::max(1.0, e.Length());
      EXPECT_NEAR(runs[0][i].x, e.x, tol) << "kernel " << c.kernel << " vertex " << i;
      EXPECT_NEAR(runs[0][i].y, e.y, tol) << "kernel " << c.kernel << " vertex " << i;
      EXPECT_NEAR(runs[0][i].z, e.z, tol) << "kernel " << c.kernel << " vertex " << i;
      moved += (runs[0][i] - pts[i]).Length() > 1e-9;
    }
    EXPECT_GT(moved, 300);
    // The seam's twins together, the isolated vertex unmoved, the border locked.
    for (int j = 0; j < n; ++j) EXPECT_TRUE((runs[0][size_t(seam[j])] - runs[0][size_t(idx[j * n + 10])]).Length() == 0);
    EXPECT_TRUE((runs[0].back() - pts.back()).Length() == 0);
    if (c.lock)
      for (int i = 0; i < n; ++i) EXPECT_TRUE((runs[0][size_t(idx[i])] - pts[size_t(idx[i])]).Length() == 0);
    else EXPECT_GT((runs[0][size_t(idx[3])] - pts[size_t(idx[3])]).Length(), 1e-6);
  }
  PerspBrushSwitches().lockBoundary = 0;
  RelaxPMode::clock = savedClock;
  b = saved;
}

}  // namespace

namespace {

// 1 - 0.01^(dt / 10^(2 - flow)).
TEST(WeightBlur, BlendFollowsTheFlow) {
  struct Case {
    double dt, flow, want;
  } cases[] = {{1, 2, 0.99}, {10, 1, 0.99}, {100, 0, 0.99}, {1, 0, 1 - std::pow(0.01, 0.01)}, {0, 2, 0}, {-1, 1, 0}};
  for (const Case& c : cases) EXPECT_NEAR(WeightBlurBlend(c.dt, c.flow), c.want, 1e-12) << c.dt << " " << c.flow;
  EXPECT_NEAR(WeightBlurBlend(1, 0), 0.045, 5e-4);
}

// The view timers a stroke starts and stops.
struct TimerLog : PerspCmdHooks {
  TimerLog() { prev = SetPerspCmdHooks(this); }
  ~TimerLog() override { SetPerspCmdHooks(prev); }
  void StartTimer(Perspect&, int32_t id, int32_t ms) override { log.push_back("start " + std::to_string(id) + " " + std::to_string(ms)); }
  void StopTimer(Perspect&, int32_t id) override { log.push_back("stop " + std::to_string(id)); }
  PerspCmdHooks* prev = nullptr;
  std::vector<std::string> log;
};

// A 12 x 12 floor driven by a root and a child owning its right half; a
// held, still stroke blurs the weights under the brush exactly as the blur
// step does with the brush's own choice and cosine falloff (projections
// computed here), leaves the rest, and is one undo step.
TEST_F(Saber, WeightBlurStrokeIsTheBlurStepUnderTheBrush) {
  const int n = 12;
  std::vector<Vector> pts;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) pts.emplace_back(-6 + i + 0.013, -6 + j + 0.007, 0);
  std::vector<MeshFace> faces;
  for (int j = 0; j + 1 < n; ++j)
    for (int i = 0; i + 1 < n; ++i) {
      const int a = j * n + i;
      faces.push_back(MeshFace{7, {a, a + 1, a + n + 1}});
      faces.push_back(MeshFace{7, {a, a + n + 1, a + n}});
    }
  const int32_t m = Mesh(pts, faces, "Floor");
  const int32_t nv = int32_t(pts.size());
  int32_t root = -1, kid = -1;
  std::vector<uint8_t> half(size_t(nv), 0);
  for (int32_t v = 0; v < nv; ++v) half[size_t(v)] = v % n >= n / 2;
  scene.Fill([&] {
    root = CreateGeoHObj(doc, 0, 0, -1, m, false);
    zv::SetMeshParent(doc, m, root);
    kid = CreateGeoHObj(doc, 0, 0, root, m, false);
    InitGeoHWeights(doc, kid, m, half.data(), nullptr);
    ObjThing t(doc, kid);
    SetCurrentThing(doc, &t);
  });
  auto weights = [&](SceneDoc& d) {
    std::vector<float> w(size_t(nv), 0.0f);
    for (int32_t k = 0; k < GeoHVertexCount(d, kid); ++k) {
      float x = 1.0f;
      if (GeoHWeightCount(d, kid) == GeoHVertexCount(d, kid)) d.GetValue(DT_FLOAT, &x, 4, A_OBJECT, kid, OBJ_GEOHWEIGHTS, k);
      w[size_t(GeoHVertexAt(d, kid, k))] = x;
    }
    return w;
  };
  auto* mode = dynamic_cast<JeoWeiBlurPMode*>(PerspectModeAt(FindPerspectMode("GeoH Weight Blur", 0)));
  ASSERT_TRUE(mode);
  const BrushSettings savedBrush = Brush();
  double (*savedClock)() = RelaxPMode::clock;
  RelaxPMode::clock = FakeClock;
  Brush().brushSize = 120, Brush().brushFlow = 1.5, Brush().relaxKernel = 1;
  const std::vector<float> start = weights(doc);
  const std::string before = scene.Bytes();
  const Point c = PixelOfWorld(Vector(0.2, 0.1, 0));
  const int32_t cx = int32_t(std::lround(c.x)), cy = int32_t(std::lround(c.y));

  // The expected step: the brush's vertices and falloff from projections
  // made here, blurred once by the blur step on a copy of the scene.
  std::vector<uint8_t> chosen(size_t(nv), 0);
  std::vector<float> falloff(size_t(nv), 0.0f);
  for (int32_t v = 0; v < nv; ++v) {
    const Point p = PixelOfWorld(pts[size_t(v)]);
    const double r = std::hypot(p.x - cx, p.y - cy);
    if (r < 120) chosen[size_t(v)] = 1, falloff[size_t(v)] = float(std::cos(0.5 * kPi * r / 120));
  }
  const float blend = float(1 - std::pow(0.01, 0.5 / std::pow(10.0, 0.5)));
  doc.BeginUndo();
  doc.MarkSubUndo();
  BlurGeoHMeshWeights(doc, m, chosen.data(), falloff.data(), blend, 1);
  const std::vector<float> want = weights(doc);
  doc.AbandonUndo();
  ASSERT_TRUE(scene.Bytes() == before);

  TimerLog timers;
  g_now = 100;
  ASSERT_EQ(mode->ButtonDown(*view, nullptr, cx, cy, 0, 0), 1);  // dt 0: nothing yet
  EXPECT_EQ(timers.log, std::vector<std::string>{"start 39 50"});
  EXPECT_EQ(weights(doc), start);
  g_now = 100.5;
  mode->Timer(*view, 39);  // held still: the timer steps
  const std::vector<float> got = weights(doc);
  double moved = 0;
  for (int32_t v = 0; v < nv; ++v) {
    EXPECT_NEAR(got[size_t(v)], want[size_t(v)], 1e-6) << v;
    if (!chosen[size_t(v)]) EXPECT_EQ(got[size_t(v)], start[size_t(v)]) << v;
    moved = std::max(moved, double(std::fabs(got[size_t(v)] - start[size_t(v)])));
  }
  EXPECT_GT(moved, 0.05);
  g_now = 101;
  mode->Timer(*view, 39);
  EXPECT_EQ(mode->ButtonUp(*view, cx, cy, 0, 0), 1);
  EXPECT_EQ(timers.log, (std::vector<std::string>{"start 39 50", "stop 49", "stop 39"}));
  EXPECT_EQ(UndoName(), "Airbrush to GeoHTrack object");
  doc.UndoStep();
  EXPECT_TRUE(scene.Bytes() == before);
  // Cancel leaves the bytes too.
  ASSERT_EQ(mode->ButtonDown(*view, nullptr, cx, cy, 0, 0), 1);
  g_now = 102;
  mode->Timer(*view, 39);
  mode->Cancel(*view);
  EXPECT_TRUE(scene.Bytes() == before);
  // Outside a stroke the wheel shows the circle for half a second.
  timers.log.clear();
  EXPECT_EQ(mode->MouseWheel(*view, 2, cx, cy), 1);
  EXPECT_NEAR(Brush().brushSize, 120 * 1.21, 1e-9);
  EXPECT_FALSE(mode->circle.empty());
  mode->Timer(*view, 49);
  EXPECT_TRUE(mode->circle.empty());
  EXPECT_EQ(timers.log, (std::vector<std::string>{"start 49 500", "stop 49"}));
  // A stroke keeps the forms it began with.
  timers.log.clear();
  ASSERT_EQ(mode->ButtonDown(*view, nullptr, cx, cy, 0, 0), 1);
  {
    TimerLog later;
    mode->Cancel(*view);
    EXPECT_TRUE(later.log.empty());
  }
  EXPECT_EQ(timers.log, (std::vector<std::string>{"start 39 50", "stop 49", "stop 39"}));
  EXPECT_TRUE(scene.Bytes() == before);
  RelaxPMode::clock = savedClock;
  Brush() = savedBrush;
}

}  // namespace

namespace {

// The paint profile and the airbrush rate as the tables give them.
TEST(GeoHPaint, ProfileAndRates) {
  EXPECT_DOUBLE_EQ(GeoHPaintAmount(0, 60, 100), 1);
  EXPECT_DOUBLE_EQ(GeoHPaintAmount(20, 60, 100), 1);
  EXPECT_NEAR(GeoHPaintAmount(40, 60, 100), 0.5, 1e-12);
  EXPECT_DOUBLE_EQ(GeoHPaintAmount(60, 60, 100), 0);
  EXPECT_DOUBLE_EQ(GeoHPaintAmount(90, 60, 100), 0);
  EXPECT_DOUBLE_EQ(GeoHPaintAmount(0, 60, 50), 0.5);
  EXPECT_NEAR(GeoHAirbrushAmount(0, 60, 100, 1, 1), 0.1, 1e-12);
  EXPECT_NEAR(GeoHAirbrushAmount(0, 60, 100, 2, 1), 1.0, 1e-12);
  EXPECT_NEAR(GeoHAirbrushAmount(0, 60, 100, 0, 1), 0.01, 1e-12);
  EXPECT_NEAR(GeoHAirbrushAmount(30, 60, 100, 1, 1), 0.1 * std::cos(kPi / 4), 1e-12);
  EXPECT_DOUBLE_EQ(GeoHAirbrushAmount(60, 60, 100, 1, 1), std::cos(kPi / 2) * 0.1);
}

// A 16 x 16 floor with a root holding it and a child with no vertices yet;
// the child's weights after a stroke follow the profile at each vertex's
// pixel distance (projections computed here).
class GeoHBrushes : public Saber {
 protected:
  void SetUp() override {
    Saber::SetUp();
    const int n = 16;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) pts.emplace_back(-8 + i + 0.013, -8 + j + 0.007, 0);
    std::vector<MeshFace> faces;
    for (int j = 0; j + 1 < n; ++j)
      for (int i = 0; i + 1 < n; ++i) {
        const int a = j * n + i;
        faces.push_back(MeshFace{7, {a, a + 1, a + n + 1}});
        faces.push_back(MeshFace{7, {a, a + n + 1, a + n}});
      }
    mesh = Mesh(pts, faces, "Floor");
    scene.Fill([&] {
      root = CreateGeoHObj(doc, 0, 0, -1, mesh, false);
      zv::SetMeshParent(doc, mesh, root);
      kid = CreateGeoHObj(doc, 0, 0, root, -1, false);
      ObjThing t(doc, kid);
      SetCurrentThing(doc, &t);
    });
    saved = Brush();
    savedClock = RelaxPMode::clock;
    RelaxPMode::clock = FakeClock;
    Brush().brushSize = 90, Brush().brushStrength = 100, Brush().brushFlow = 1;
    const Point c = PixelOfWorld(Vector(0.2, 0.1, 0));
    cx = int32_t(std::lround(c.x)), cy = int32_t(std::lround(c.y));
  }
  void TearDown() override {
    RelaxPMode::clock = savedClock;
    Brush() = saved;
    Saber::TearDown();
  }
  double R(int32_t v) const {
    const Point p = PixelOfWorld(pts[size_t(v)]);
    return std::hypot(p.x - cx, p.y - cy);
  }
  std::vector<float> Weights() {
    std::vector<float> w(pts.size(), 0.0f);
    const bool weighted = GeoHWeightCount(doc, kid) == GeoHVertexCount(doc, kid);
    for (int32_t k = 0; k < GeoHVertexCount(doc, kid); ++k) {
      float x = 1.0f;
      if (weighted) doc.GetValue(DT_FLOAT, &x, 4, A_OBJECT, kid, OBJ_GEOHWEIGHTS, k);
      w[size_t(GeoHVertexAt(doc, kid, k))] = x;
    }
    return w;
  }
  template <class M> M& Mode(const char* name) {
    return *dynamic_cast<M*>(PerspectModeAt(FindPerspectMode(name, 0)));
  }
  std::vector<Vector> pts;
  int32_t mesh = -1, root = -1, kid = -1, cx = 0, cy = 0;
  BrushSettings saved;
  double (*savedClock)() = nullptr;
};

TEST_F(GeoHBrushes, PaintRaisesToTheProfileAndEraseLowers) {
  auto& paint = Mode<JeoPaintLassoPMode>("GeoH Paint");
  const std::string before = scene.Bytes();
  for (double strength : {100.0, 50.0}) {
    Brush().brushStrength = strength;
    ASSERT_EQ(paint.ButtonDown(*view, nullptr, cx, cy, 0, 0), 1);
    EXPECT_EQ(paint.ButtonUp(*view, cx, cy, 0, 0), 1);
    EXPECT_EQ(UndoName(), "Paint Surface verts to GeoHTrack object");
    const std::vector<float> w = Weights();
    int32_t full = 0, half = 0;
    for (size_t v = 0; v < pts.size(); ++v) {
      const double want = GeoHPaintAmount(R(int32_t(v)), 90, strength);
      // The brush is a 36-gon: between its inner radius and the circle a
      // vertex may fall outside it.
      if (R(int32_t(v)) > 90 * std::cos(kPi / 36) - 0.5 && w[v] == 0) continue;
      EXPECT_NEAR(w[v], want, 1e-6) << v;
      full += w[v] == float(strength / 100);
      half += R(int32_t(v)) > 50 && R(int32_t(v)) < 70;
    }
    EXPECT_GT(full, 4);
    EXPECT_GT(half, 4);
    doc.UndoStep();
    EXPECT_TRUE(scene.Bytes() == before);
  }
  // Painting never lowers: a second stroke at half strength over a full one.
  Brush().brushStrength = 100;
  paint.ButtonDown(*view, nullptr, cx, cy, 0, 0);
  paint.ButtonUp(*view, cx, cy, 0, 0);
  const std::vector<float> first = Weights();
  Brush().brushStrength = 50;
  paint.ButtonDown(*view, nullptr, cx, cy, 0, 0);
  paint.ButtonUp(*view, cx, cy, 0, 0);
  EXPECT_EQ(Weights(), first);
  // Erasing with Control at strength 100: the inner third goes to 0 and
  // leaves the set; the rest takes min(w, 1 - p).
  Brush().brushStrength = 100;
  paint.ButtonDown(*view, nullptr, cx + 5, cy, PMK_CONTROL, 0);
  paint.ButtonUp(*view, cx + 5, cy, PMK_CONTROL, 0);
  const std::vector<float> erased = Weights();
  for (size_t v = 0; v < pts.size(); ++v) {
    const Point p = PixelOfWorld(pts[v]);
    const double p2 = GeoHPaintAmount(std::hypot(p.x - cx - 5, p.y - cy), 90, 100);
    EXPECT_NEAR(erased[v], std::min<double>(first[v], 1 - p2), 1e-6) << v;
    if (p2 == 1) EXPECT_LT(FindGeoHVertex(doc, kid, int32_t(v)), 0) << v;
  }
}

TEST_F(GeoHBrushes, AirbrushRatesWithAFakeClockAndCancel) {
  auto& air = Mode<JeoAirBrushPMode>("GeoH Airbrush");
  int32_t centre = 0;
  for (int32_t v = 1; v < int32_t(pts.size()); ++v)
    if (R(v) < R(centre)) centre = v;
  struct Case {
    double flow, perSecond;
  } cases[] = {{1, 0.1}, {2, 1.0}, {0, 0.01}};
  const std::string before = scene.Bytes();
  for (const Case& c : cases) {
    Brush().brushFlow = c.flow;
    g_now = 10;
    ASSERT_EQ(air.ButtonDown(*view, nullptr, cx, cy, 0, 0), 1);
    g_now = 10.25;
    air.Timer(*view, 39);  // held still
    g_now = 10.5;
    air.Timer(*view, 39);
    const double want = std::cos(R(centre) / 90 * kPi / 2) * c.perSecond * 0.5;
    EXPECT_NEAR(Weights()[size_t(centre)], want, 1e-6) << c.flow;
    EXPECT_EQ(air.ButtonUp(*view, cx, cy, 0, 0), 1);
    EXPECT_EQ(UndoName(), "Airbrush to GeoHTrack object");
    doc.UndoStep();
    EXPECT_TRUE(scene.Bytes() == before) << c.flow;
  }
  // Weights stay within 0..1; Control erases from the next step on.
  Brush().brushFlow = 2;
  g_now = 0;
  air.ButtonDown(*view, nullptr, cx, cy, 0, 0);
  g_now = 3;
  air.Drag(*view, cx, cy, 0, 0);
  EXPECT_EQ(Weights()[size_t(centre)], 1.0f);
  g_now = 3.25;
  air.Drag(*view, cx, cy, PMK_CONTROL, 0);
  EXPECT_NEAR(Weights()[size_t(centre)], 1 - std::cos(R(centre) / 90 * kPi / 2) * 0.25, 1e-6);
  air.Cancel(*view);
  EXPECT_TRUE(scene.Bytes() == before);
}

}  // namespace

#ifdef ZV_HAVE_OPENCV
namespace {

// A 14 x 14 slab without its damaged face driven by a root with one child,
// the child current; the lasso of the GeoH lasso tests and its polygon.
struct LassoSlab {
  Slab slab = MakeSlab(14);
  int32_t m = -1, root = -1, kid = -1;
  std::vector<Point> lasso = {Point(300, 200), Point(520, 230), Point(480, 420), Point(330, 380)};
  std::vector<cv::Point2f> poly;
};

LassoSlab Saber::MakeLassoSlab() {
  LassoSlab ls;
  ls.slab.faces.pop_back();  // no damaged face here
  ls.m = Mesh(ls.slab.pts, ls.slab.faces, "Slab");
  scene.Fill([&] {
    ls.root = CreateGeoHObj(doc, 0, 0, -1, ls.m, false);
    zv::SetMeshParent(doc, ls.m, ls.root);
    ls.kid = CreateGeoHObj(doc, 0, 0, ls.root, -1, false);
    ObjThing t(doc, ls.kid);
    SetCurrentThing(doc, &t);
  });
  for (const Point& p : ls.lasso) ls.poly.emplace_back(float(p.x), float(p.y));
  return ls;
}

// The lassos on a closed slab seen from above: the surface lasso takes the
// upper sheet's vertices inside the lasso (cv::pointPolygonTest on
// projections made here), the through lasso both sheets'; Control takes them
// out again; each is one undo step.
TEST_F(Saber, GeoHLassosSurfaceAndThroughAddAndRemove) {
  LassoSlab ls = MakeLassoSlab();
  Slab& slab = ls.slab;
  const int32_t kid = ls.kid;
  const std::vector<Point>& lasso = ls.lasso;
  const std::vector<cv::Point2f>& poly = ls.poly;
  std::set<int32_t> upper, lower;
  for (size_t v = 0; v < slab.pts.size(); ++v) {
    const Point px = PixelOfWorld(slab.pts[v]);
    const double dd = cv::pointPolygonTest(poly, cv::Point2f(float(px.x), float(px.y)), true);
    ASSERT_GT(std::fabs(dd), 1e-3);
    if (dd > 0) (slab.pts[v].z == 0 ? upper : lower).insert(int32_t(v));
  }
  ASSERT_GT(upper.size(), 5u);
  ASSERT_GT(lower.size(), 5u);
  auto set = [&] {
    std::set<int32_t> out;
    for (int32_t k = 0; k < GeoHVertexCount(doc, kid); ++k) out.insert(GeoHVertexAt(doc, kid, k));
    return out;
  };
  const std::string before = scene.Bytes();
  struct Case {
    const char* mode;
    const char* undo;
    bool through;
  } cases[] = {{"GeoH Surface Lasso", "Lasso Surface verts to GeoHTrack object", false},
               {"GeoH Thru Lasso", "Lasso Thru verts to GeoHTrack object", true}};
  for (const Case& c : cases) {
    auto* mode = dynamic_cast<JeoLassoPMode*>(PerspectModeAt(FindPerspectMode(c.mode, 0)));
    ASSERT_TRUE(mode) << c.mode;
    ASSERT_EQ(mode->ButtonDown(*view, nullptr, 300, 200, 0, 0), 1);
    for (const Point& p : lasso) mode->Drag(*view, int32_t(p.x), int32_t(p.y), 0, 0);
    EXPECT_EQ(mode->ButtonUp(*view, 300, 200, 0, 0), 1);
    EXPECT_EQ(UndoName(), c.undo);
    std::set<int32_t> want = upper;
    if (c.through) want.insert(lower.begin(), lower.end());
    EXPECT_EQ(set(), want) << c.mode;
    // Control takes the lassoed vertices out of the set again.
    ASSERT_EQ(mode->ButtonDown(*view, nullptr, 300, 200, PMK_CONTROL, 0), 1);
    for (const Point& p : lasso) mode->Drag(*view, int32_t(p.x), int32_t(p.y), PMK_CONTROL, 0);
    mode->ButtonUp(*view, 300, 200, PMK_CONTROL, 0);
    EXPECT_TRUE(set().empty()) << c.mode;
    doc.UndoStep();
    doc.UndoStep();
    EXPECT_TRUE(scene.Bytes() == before) << c.mode;
    // Cancel mid-lasso leaves the bytes.
    ASSERT_EQ(mode->ButtonDown(*view, nullptr, 300, 200, 0, 0), 1);
    for (const Point& p : lasso) mode->Drag(*view, int32_t(p.x), int32_t(p.y), 0, 0);
    mode->Cancel(*view);
    EXPECT_TRUE(scene.Bytes() == before) << c.mode;
  }
}


// Moller-Trumbore: the distance along the ray to the nearest face, 0 when none.
double NearestHit(const Slab& s, const Vector& o, const Vector& d) {
  double best = 0;
  for (const MeshFace& f : s.faces) {
    if (f.v[0] >= int32_t(s.pts.size()) || f.v[1] >= int32_t(s.pts.size()) || f.v[2] >= int32_t(s.pts.size())) continue;
    const Vector a = s.pts[size_t(f.v[0])], e1 = s.pts[size_t(f.v[1])] - a, e2 = s.pts[size_t(f.v[2])] - a;
    const Vector p = Cross(d, e2);
    const double det = Dot(e1, p);
    if (std::fabs(det) < 1e-15) continue;
    const Vector tv = o - a;
    const double u = Dot(tv, p) / det;
    const Vector q = Cross(tv, e1);
    const double v = Dot(d, q) / det, t = Dot(e2, q) / det;
    if (u < 0 || v < 0 || u + v > 1 || t <= 0) continue;
    if (best == 0 || t < best) best = t;
  }
  return best;
}

// Shift-lassos make a child holding exactly the lassoed vertices, its pivot
// where the ray towards their centre meets the slab (surface) or at the
// centre (through); a Shift-click on the slab makes an empty child with its
// pivot at the click, one elsewhere nothing; each undone to the bytes.
TEST_F(Saber, ShiftLassoPivotsAndTheEmptyObjectOfAShiftClick) {
  LassoSlab ls = MakeLassoSlab();
  Slab& slab = ls.slab;
  const int32_t kid = ls.kid;
  const std::vector<Point>& lasso = ls.lasso;
  const std::vector<cv::Point2f>& poly = ls.poly;
  std::set<int32_t> upper, both;
  Vector upperSum, bothSum;
  for (size_t v = 0; v < slab.pts.size(); ++v) {
    const Point px = PixelOfWorld(slab.pts[v]);
    if (cv::pointPolygonTest(poly, cv::Point2f(float(px.x), float(px.y)), false) <= 0) continue;
    both.insert(int32_t(v)), bothSum = bothSum + slab.pts[v];
    if (slab.pts[v].z == 0) upper.insert(int32_t(v)), upperSum = upperSum + slab.pts[v];
  }
  ASSERT_GT(upper.size(), 5u);
  const Vector eye = view->viewXform.Origin();
  const Vector towards = (upperSum * (1.0 / double(upper.size())) - eye).Normalized();
  const double t = NearestHit(slab, eye, towards);
  ASSERT_GT(t, 0);
  struct Case {
    const char* mode;
    const char* undo;
    std::set<int32_t> want;
    Vector pivot;
  } cases[] = {{"GeoH Surface Lasso", "Lasso Surface to NEW GeoHTrack object", upper, eye + towards * t},
               {"GeoH Thru Lasso", "Lasso Thru to NEW GeoHTrack object", both, bothSum * (1.0 / double(both.size()))}};
  const std::string before = scene.Bytes();
  const int32_t objects = doc.GetCount(A_OBJECT);
  for (const Case& c : cases) {
    auto* mode = dynamic_cast<JeoLassoPMode*>(PerspectModeAt(FindPerspectMode(c.mode, 0)));
    ASSERT_TRUE(mode) << c.mode;
    ASSERT_EQ(mode->ButtonDown(*view, nullptr, 300, 200, PMK_SHIFT, 0), 1);
    for (const Point& p : lasso) mode->Drag(*view, int32_t(p.x), int32_t(p.y), PMK_SHIFT, 0);
    mode->ButtonUp(*view, 300, 200, PMK_SHIFT, 0);
    EXPECT_EQ(UndoName(), c.undo);
    ASSERT_EQ(doc.GetCount(A_OBJECT), objects + 1);
    const int32_t made = objects;
    EXPECT_EQ(GetGeoHParent(doc, made), kid);
    std::set<int32_t> got;
    for (int32_t k = 0; k < GeoHVertexCount(doc, made); ++k) got.insert(GeoHVertexAt(doc, made, k));
    EXPECT_EQ(got, c.want) << c.mode;
    // The projection cache holds single-precision camera positions (1e-7
    // of the 33-unit eye distance); the hit itself is in double.
    const Vector o = GetGeoHPivotWorld(doc, made, 0).Origin();
    EXPECT_LT((o - c.pivot).Length(), 1e-6) << c.mode << " " << o.x << " " << o.y << " " << o.z;
    doc.UndoStep();
    EXPECT_TRUE(scene.Bytes() == before) << c.mode;
  }
  // A Shift-click on the slab: an empty child at the click.
  auto* surf = dynamic_cast<JeoLassoPMode*>(PerspectModeAt(FindPerspectMode("GeoH Surface Lasso", 0)));
  const Point click = PixelOfWorld(Vector(2.5, -1.5, 0));
  const int32_t cx = int32_t(std::lround(click.x)), cy = int32_t(std::lround(click.y));
  Vector ro, rd;
  JeoPixelRay(*view, cx, cy, ro, rd);
  const Vector at = ro + rd * (-ro.z / rd.z);  // the upper sheet is z = 0
  ASSERT_EQ(surf->ButtonDown(*view, nullptr, cx, cy, PMK_SHIFT, 0), 1);
  surf->ButtonUp(*view, cx, cy, PMK_SHIFT, 0);
  EXPECT_EQ(UndoName(), "Create new empty GeoHTrack object");
  ASSERT_EQ(doc.GetCount(A_OBJECT), objects + 1);
  EXPECT_EQ(GeoHVertexCount(doc, objects), 0);
  EXPECT_LT((GetGeoHPivotWorld(doc, objects, 0).Origin() - at).Length(), 1e-9);
  doc.UndoStep();
  EXPECT_TRUE(scene.Bytes() == before);
  // Off the slab: nothing.
  ASSERT_EQ(surf->ButtonDown(*view, nullptr, 2, 2, PMK_SHIFT, 0), 1);
  surf->ButtonUp(*view, 2, 2, PMK_SHIFT, 0);
  EXPECT_EQ(doc.GetCount(A_OBJECT), objects);
  EXPECT_TRUE(scene.Bytes() == before);
}

}  // namespace
#endif
