// The camera-view mesh hit tests: the wireframe test against a brute-force
// segment test over every drawn edge, the box pre-test's 6-pixel margin, the
// vertex dots' strict radius, and the solid test's depth against the
// barycentric formula.
#include "viewmodel/camera/cammesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "foundation/parallel.h"
#include "mesh/meshaxs.h"
#include "render/testkit.h"
#include "viewmodel/camera/campick.h"
#include "viewmodel/base/pick.h"
#include "support/pickforms.h"
#include "viewmodel/base/uistate.h"

namespace {

using namespace rendertest;

struct RadiusGuard {
  int32_t saved = PickRadius.load();
  ~RadiusGuard() { PickRadius = saved; }
};

// A latitude-longitude sphere of radius r about c (camera space of the pose),
// edge flags varied: the seams' faces show one or two edges.
void Sphere(const Transform& pose, const Vector& c, double r, int32_t rings, int32_t segs, std::vector<Vector>& v,
            std::vector<MeshFace>& f) {
  const int32_t base = static_cast<int32_t>(v.size());
  for (int32_t i = 0; i <= rings; ++i)
    for (int32_t j = 0; j < segs; ++j) {
      const double th = kPi * i / rings, ph = 2 * kPi * j / segs;
      v.push_back((c + Vector(std::sin(th) * std::cos(ph), std::cos(th), std::sin(th) * std::sin(ph)) * r) * pose);
    }
  auto at = [&](int32_t i, int32_t j) { return base + i * segs + (j % segs); };
  for (int32_t i = 0; i < rings; ++i)
    for (int32_t j = 0; j < segs; ++j) {
      f.push_back(MeshFace{(i + j) % 3 == 0 ? 3 : 7, {at(i, j), at(i + 1, j), at(i + 1, j + 1)}});
      f.push_back(MeshFace{(i * j) % 5 == 1 ? 5 : 7, {at(i, j), at(i + 1, j + 1), at(i, j + 1)}});
    }
}

struct WireScene : CamScene {
  int32_t mesh = -1;
  std::vector<Vector> world;
  std::vector<MeshFace> faces;
  explicit WireScene(bool backShown) {
    view.zoomX = view.zoomY = 0.5;  // 960 x 540 client
    view.panX = 3;
    view.panY = -2;
    const Transform pose = Pose();
    Sphere(pose, Vector(0.4, -0.2, -6), 1.5, 10, 16, world, faces);
    // Partly behind the camera: a sphere about the eye.
    Sphere(pose, Vector(-0.5, 0.3, -0.5), 1.2, 6, 10, world, faces);
    faces.push_back(MeshFace{0, {0, 1, 2}});        // no edge shown
    faces.push_back(MeshFace{7, {0, 1, 99999}});    // names a missing vertex
    mesh = AddMesh(world, faces);
    Fill([&] { doc.SetInt(backShown ? 1 : 0, A_MESH, mesh, MESH_BACKF); });
  }
};

// Every drawn edge from the mapper's own projection (doubles) and camera space.
int32_t BruteWireHit(WireScene& s, Pixel p, bool backShown) {
  Map3DCamView ref(s.view);
  int32_t c = -1;
  ref.Prepare(Transform(), 0, c);
  const double nearDepth = ref.NearClip();
  const size_t n = s.world.size();
  std::vector<Pixel> px(n);
  std::vector<bool> vis(n);
  std::vector<Vector> cs(n);
  for (size_t i = 0; i < n; ++i) {
    cs[i] = ref.WorldToCam(s.world[i]);
    vis[i] = ref.Project(s.world[i], px[i]) && -cs[i].z > nearDepth;
  }
  for (const MeshFace& f : s.faces) {
    if (f.v[0] < 0 || f.v[1] < 0 || f.v[2] < 0 || f.v[0] >= int32_t(n) || f.v[1] >= int32_t(n) || f.v[2] >= int32_t(n))
      continue;
    if (!vis[f.v[0]] || !vis[f.v[1]] || !vis[f.v[2]]) continue;
    if (!backShown) {
      const Vector a = cs[f.v[0]], b = cs[f.v[1]], d = cs[f.v[2]];
      const Vector e1 = b - a, e2 = d - a;
      const Vector N(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
      const Vector C = (a + b + d) * (1.0 / 3.0);
      if (Dot(N, C) > 0) continue;
    }
    const int32_t idx[3] = {f.v[0], f.v[1], f.v[2]};
    for (int k = 0; k < 3; ++k) {
      if (!(f.flg & (1 << k))) continue;
      const Pixel a = px[idx[k]], b = px[idx[(k + 1) % 3]];
      if (PickNearSegment({a.x, a.y}, {b.x, b.y}, {p.x, p.y})) return 1;
    }
  }
  return 0;
}

TEST(CamMeshHitTest, WireEqualsBruteForceOverEveryDrawnEdge) {
  auto pool = std::make_unique<ParallelTaskPool>(4);
  for (bool backShown : {true, false}) {
    SCOPED_TRACE(backShown ? "back faces shown" : "back faces hidden");
    WireScene s(backShown);
    Map3DCamView mapper(s.view);
    int32_t hits = 0, checked = 0;
    for (int32_t y = -10; y < 560; y += 4)
      for (int32_t x = -10; x < 980; x += 4) {
        const Pixel p{x, y};
        const int32_t want = BruteWireHit(s, p, backShown);
        const int32_t got = HitTestMeshWire(s.doc, s.mesh, 0, p, mapper, (x + y) % 2 ? pool.get() : nullptr);
        ASSERT_EQ(got, want) << x << "," << y;
        hits += got;
        ++checked;
      }
    EXPECT_GT(hits, checked / 20);
    EXPECT_LT(hits, checked / 2);
  }
}

// A triangle in camera space whose left edge is vertical at pixel column x0
// (zoom 1, no pan), facing the camera.
struct TriScene : CamScene {
  int32_t mesh = -1;
  Pixel corner;  // left top pixel of the triangle
  explicit TriScene(bool lone = false) {
    view.zoomX = view.zoomY = 1;
    view.panX = view.panY = 0;
    Map3DCamView ref(view);
    int32_t c = -1;
    ref.Prepare(Transform(), 0, c);
    const double F = ref.FocalScale(), a = ref.Aspect(), d = 10;
    auto at = [&](int32_t X, int32_t Y) {
      const double nx = 2.0 * X / W - 1, ny = 2.0 * Y / H - 1;
      return Vector(nx * d / F, -ny * d / (F * a), -d);
    };
    corner = Pixel{600, 300};
    std::vector<Vector> v = {at(600, 300), at(600, 500), at(900, 300)};
    if (lone) v.push_back(at(300, 200));  // in no face
    mesh = AddMesh(v, {MeshFace{7, {0, 1, 2}}});
    const Transform pose = Pose();
    Fill([&] {
      doc.SetInt(-1, A_MESH, mesh, MESH_PARENT);
      zv::SetMeshTrans(doc, mesh, pose);
      doc.SetInt(1, A_MESH, mesh, MESH_BACKF);
    });
  }
};

TEST(CamMeshHitTest, BoxMarginIsSixPixels) {
  TriScene s;
  RadiusGuard g;
  PickRadius = 8;  // the edge itself is within reach at 6 and at 7
  Map3DCamView mapper(s.view);
  const int32_t y = 400;
  EXPECT_EQ(HitTestMeshWire(s.doc, s.mesh, 0, Pixel{s.corner.x - 6, y}, mapper), 1);
  EXPECT_EQ(MeshBoxMayHit(s.doc, s.mesh, 0, Pixel{s.corner.x - 6, y}, mapper), 1);
  EXPECT_EQ(HitTestMeshWire(s.doc, s.mesh, 0, Pixel{s.corner.x - 7, y}, mapper), 0);
  EXPECT_EQ(MeshBoxMayHit(s.doc, s.mesh, 0, Pixel{s.corner.x - 7, y}, mapper), 0);
  // Above: the box's top edge the same way; the right side is exclusive.
  EXPECT_EQ(MeshBoxMayHit(s.doc, s.mesh, 0, Pixel{700, s.corner.y - 6}, mapper), 1);
  EXPECT_EQ(MeshBoxMayHit(s.doc, s.mesh, 0, Pixel{700, s.corner.y - 7}, mapper), 0);
  EXPECT_EQ(MeshBoxMayHit(s.doc, s.mesh, 0, Pixel{900 + 5, 350}, mapper), 1);
  EXPECT_EQ(MeshBoxMayHit(s.doc, s.mesh, 0, Pixel{900 + 6, 350}, mapper), 0);
  // An empty box never hits.
  s.Fill([&] { zv::SetMeshBBox(s.doc, s.mesh, Vector(1, 1, 1), Vector(0, 0, 0)); });
  EXPECT_EQ(HitTestMeshWire(s.doc, s.mesh, 0, Pixel{600, 400}, mapper), 0);
}

TEST(CamMeshHitTest, VertexDotsHitStrictlyInsideTheRadius) {
  TriScene s(true);
  RadiusGuard g;
  s.Fill([&] { s.doc.SetInt(1, A_MESH, s.mesh, MESH_SHOWVTX); });
  Map3DCamView mapper(s.view);
  // The lone vertex at (300, 200), in no face.
  struct Case {
    int32_t radius, dx, dy, hit;
  };
  for (const Case& c : {Case{4, 3, -3, 1}, Case{4, 4, -3, 0}, Case{4, 3, -4, 0}, Case{0, 0, 0, 0}, Case{6, 5, -5, 1}}) {
    PickRadius = c.radius;
    EXPECT_EQ(HitTestMeshWire(s.doc, s.mesh, 0, Pixel{300 + c.dx, 200 + c.dy}, mapper), c.hit)
        << c.radius << " " << c.dx << " " << c.dy;
  }
  // Without shown vertices the dot is no target.
  PickRadius = 4;
  s.Fill([&] { s.doc.SetInt(0, A_MESH, s.mesh, MESH_SHOWVTX); });
  EXPECT_EQ(HitTestMeshWire(s.doc, s.mesh, 0, Pixel{300, 200}, mapper), 0);
  // On an edge far from every vertex.
  EXPECT_EQ(HitTestMeshWire(s.doc, s.mesh, 0, Pixel{750, 300}, mapper), 1);
}

TEST(CamMeshHitTest, SolidDepthIsTheNearerFace) {
  TriScene s;
  Map3DCamView mapper(s.view);
  // Inside: the triangle lies at depth 10 throughout.
  EXPECT_NEAR(HitTestMeshSolid(s.doc, s.mesh, 0, Pixel{650, 350}, mapper), 10.0, 1e-4);
  EXPECT_EQ(HitTestMeshSolid(s.doc, s.mesh, 0, Pixel{890, 490}, mapper), 0.0);  // beyond the hypotenuse
  EXPECT_NEAR(HitTestMeshSolid(s.doc, s.mesh, 0, Pixel{600, 400}, mapper), 10.0, 1e-4);  // on the edge
}

TEST(CamMeshHitTest, CollinearFaceNeverHits) {
  TriScene s;
  // Squash the triangle onto its left edge: three points on one screen line.
  const Vector a = zv::GetMeshVtx(s.doc, s.mesh, 0), b = zv::GetMeshVtx(s.doc, s.mesh, 1);
  s.Fill([&] { zv::SetMeshVtx(s.doc, s.mesh, 2, (a + b) * 0.5); });
  Map3DCamView mapper(s.view);
  for (int32_t y : {300, 350, 400, 450, 500}) EXPECT_EQ(HitTestMeshSolid(s.doc, s.mesh, 0, Pixel{600, y}, mapper), 0.0) << y;
}

TEST(CamMeshHitTest, WideFaceOfA360ShotStillHits) {
  CamScene s;
  s.Set360(1);
  s.view.zoomX = s.view.zoomY = 0.5;
  s.view.panX = s.view.panY = 0;
  const Transform pose = s.Pose();
  auto dir = [&](double lonDeg, double latDeg) {
    const double lo = lonDeg * kDeg, la = latDeg * kDeg;
    return Vector(std::sin(lo) * std::cos(la) * 5, std::sin(la) * 5, -std::cos(lo) * std::cos(la) * 5) * pose;
  };
  const int32_t m = s.AddMesh({dir(-170, 0), dir(-160, 10), dir(170, 0)}, {MeshFace{7, {0, 1, 2}}});
  s.Fill([&] { s.doc.SetInt(1, A_MESH, m, MESH_BACKF); });
  Map3DCamView mapper(s.view);
  CamMeshPass p;
  ASSERT_TRUE(p.Begin(s.doc, m, 0, mapper, MVOUT_INT2));
  const int32_t* q = p.vtx.arrays.Int2();
  ASSERT_GT(std::abs(q[4] - q[0]), 960 * 3 / 4) << "the face spans the image";
  EXPECT_EQ(HitTestMeshWire(s.doc, m, 0, Pixel{(q[0] + q[4]) / 2, (q[1] + q[5]) / 2}, mapper), 1);
}

TEST(CamMeshHitTest, PickingTakesTheNearestSolidOrTheTopmostWire) {
  CamScene s;
  s.view.zoomX = s.view.zoomY = 1;
  s.view.panX = s.view.panY = 0;
  Map3DCamView ref(s.view);
  int32_t c = -1;
  ref.Prepare(Transform(), 0, c);
  const double F = ref.FocalScale(), a = ref.Aspect();
  const Transform pose = s.Pose();
  // Two squares over the same pixels (a frame 200 pixels each way about 960, 540), at depths 8 and 4.
  auto square = [&](double d) {
    auto at = [&](int32_t X, int32_t Y) {
      return Vector((2.0 * X / s.W - 1) * d / F, -(2.0 * Y / s.H - 1) * d / (F * a), -d) * pose;
    };
    return s.AddMesh({at(860, 440), at(1060, 440), at(1060, 640), at(860, 640)},
                     {MeshFace{3, {0, 1, 2}}, MeshFace{6, {0, 2, 3}}});
  };
  const int32_t farMesh = square(8), nearMesh = square(4);
  s.Fill([&] {
    for (int32_t m : {farMesh, nearMesh}) s.doc.SetInt(1, A_MESH, m, MESH_BACKF);
  });
  Map3DCamView mapper(s.view);
  UiState(s.doc).view_flags |= CAMVU_SOLID_MESHES;
  EXPECT_EQ(PickCamMesh(s.doc, mapper, 0, 960, 540), nearMesh);
  s.Fill([&] { zv::SetMeshShown(s.doc, nearMesh, false); });
  EXPECT_EQ(PickCamMesh(s.doc, mapper, 0, 960, 540), farMesh);
  EXPECT_EQ(PickCamMesh(s.doc, mapper, 0, 500, 300), -1);
  s.Fill([&] { zv::SetMeshShown(s.doc, nearMesh, true); });
  UiState(s.doc).view_flags &= ~CAMVU_SOLID_MESHES;
  EXPECT_EQ(PickCamMesh(s.doc, mapper, 0, 960, 540), -1) << "inside, away from the edges";
  EXPECT_EQ(PickCamMesh(s.doc, mapper, 0, 960, 441), nearMesh) << "the later mesh is on top";
  // Through the pick hooks (the view's dispatch: the first wire hit in table
  // order, selected meshes first): the mapper is left as the caller prepared it.
  CamPickHooks* prev = InstallCamMeshPickHooks();
  Pixel before, after;
  mapper.Prepare(Transform(), 0, c);
  mapper.Project(Vector(0.5, 0.2, -3) * pose, before);
  EXPECT_EQ(CurrentCamPickHooks().HitTestMeshes(s.doc, mapper, 0, 960, 441), farMesh);
  s.Fill([&] { zv::SelectMesh(s.doc, nearMesh, true); });
  EXPECT_EQ(CurrentCamPickHooks().HitTestMeshes(s.doc, mapper, 0, 960, 441), nearMesh);
  mapper.Project(Vector(0.5, 0.2, -3) * pose, after);
  EXPECT_EQ(before, after);
  SetCamPickHooks(prev);
}

}  // namespace
