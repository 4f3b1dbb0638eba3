// Mesh picks through the dispatch: the viewport hit test's 6-pixel box rule,
// its edge hit far from vertices with vertex dots on, the cartoon pick on the
// contour and not inside, its wireframe fall-back with vertices shown, the
// solid pick of the nearer of two meshes whatever the selection, and the
// object marker pick.
#include "viewmodel/camera/meshpick.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mesh/meshaxs.h"
#include "render/meshdispatch.h"
#include "render/objmarker.h"
#include "render/testkit.h"
#include "scene/objects.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "viewmodel/base/pick.h"
#include "viewmodel/base/uistate.h"

namespace {

using namespace rendertest;

struct RadiusGuard {
  int32_t saved = PickRadius.load();
  ~RadiusGuard() { PickRadius = saved; }
};

TEST(MeshPick, ViewportBoxRuleAtSixPixels) {
  RadiusGuard g;
  PickRadius = 4;
  meshtest::MeshScene s;
  ViewportMapState vp;
  vp.scale = 10;
  vp.width = 400;
  vp.height = 300;
  // A square from (0, 0) to (4, 4): pixels 200..240 across, 110..150 down.
  const int32_t m = s.AddMesh({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}, {{3, {0, 1, 2}}, {6, {0, 2, 3}}});
  Map3DVpt mapper(vp);
  int32_t c = -1;
  mapper.Prepare(Transform(), 0, c);
  Pixel lo, hi;
  mapper.Project(Vector(0, 4, 0), lo);
  mapper.Project(Vector(4, 0, 0), hi);
  ASSERT_EQ(lo, (Pixel{200, 110}));
  ASSERT_EQ(hi, (Pixel{240, 150}));
  // With the radius wide enough to reach past the box, only the box rule answers.
  PickRadius = 20;
  const struct {
    Pixel p;
    int32_t hit;
  } rows[] = {{{194, 130}, 1}, {{193, 130}, 0}, {{245, 130}, 1}, {{246, 130}, 0},
              {{220, 104}, 1}, {{220, 103}, 0}, {{220, 155}, 1}, {{220, 156}, 0}};
  for (const auto& r : rows)
    EXPECT_EQ(HitTestVptMesh(s.doc, &m, 0, r.p, mapper), r.hit) << r.p.x << "," << r.p.y;
  // On an edge far from every vertex, with vertex dots on: still a hit; the hidden diagonal is not.
  PickRadius = 4;
  s.Fill([&] { s.doc.SetInt(1, A_MESH, m, MESH_SHOWVTX); });
  EXPECT_EQ(HitTestVptMesh(s.doc, &m, 0, Pixel{220, 151}, mapper), 1);
  EXPECT_EQ(HitTestVptMesh(s.doc, &m, 0, Pixel{221, 131}, mapper), 0);
  EXPECT_EQ(HitTestVptMesh(s.doc, &m, 0, Pixel{202, 148}, mapper), 1) << "a vertex dot";
  int32_t picked = -1;
  EXPECT_TRUE(HitTestMeshes(s.doc, 0, Pixel{220, 151}, picked, nullptr, &mapper));
  EXPECT_EQ(picked, m);
}

// A grid facing the camera 8 ahead: its outline is its border.
struct ToonScene : CamScene {
  int32_t grid = -1;
  ToonScene() {
    view.zoomX = view.zoomY = 0.5;
    view.panX = view.panY = 0;
    std::vector<Vector> v;
    std::vector<MeshFace> f;
    const Transform pose = Pose();
    for (int i = 0; i <= 4; ++i)
      for (int j = 0; j <= 4; ++j) v.push_back(Vector(j - 2.0, i - 2.0, -8) * pose);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        const int a = i * 5 + j;
        f.push_back({7, {a, a + 1, a + 6}});
        f.push_back({7, {a, a + 6, a + 5}});
      }
    grid = AddMesh(v, f);
  }
  Pixel At(const Vector& camPt) {
    Map3DCamView mapper(view);
    int32_t c = cam;
    mapper.Prepare(Transform(), 0, c);
    Pixel p;
    mapper.Project(camPt * Pose(), p);
    return p;
  }
};

TEST(MeshPick, CartoonPickOnTheOutlineAndItsWireFallBack) {
  RadiusGuard g;
  PickRadius = 4;
  ToonScene s;
  Map3DCamView mapper(s.view);
  const Pixel border = s.At(Vector(-2, 0.5, -8)), inner = s.At(Vector(0, 0.5, -8));
  EXPECT_EQ(HitTestMeshToon(s.doc, &s.grid, 0, border, mapper), 1);
  EXPECT_EQ(HitTestMeshToon(s.doc, &s.grid, 0, inner, mapper), 0) << "an inner edge is no outline";
  EXPECT_EQ(HitTestMeshWire(s.doc, s.grid, 0, inner, mapper), 1);
  // Vertices shown: the cartoon pick is the wireframe's.
  s.Fill([&] { s.doc.SetInt(1, A_MESH, s.grid, MESH_SHOWVTX); });
  EXPECT_EQ(HitTestMeshToon(s.doc, &s.grid, 0, inner, mapper), 1);
  // Through the dispatch in cartoon mode.
  s.Fill([&] { s.doc.SetInt(0, A_MESH, s.grid, MESH_SHOWVTX); });
  UiState(s.doc).view_flags = (UiState(s.doc).view_flags & ~MESHVIEW_SOLID) | MESHVIEW_TOON;
  int32_t m = -1;
  EXPECT_TRUE(HitTestMeshes(s.doc, 0, border, m, &mapper, nullptr));
  EXPECT_EQ(m, s.grid);
  m = 7;
  EXPECT_FALSE(HitTestMeshes(s.doc, 0, inner, m, &mapper, nullptr));
  EXPECT_EQ(m, 7);
}

TEST(MeshPick, SolidPicksTheNearerWhateverTheSelection) {
  ToonScene s;
  // A second grid nearer (5 ahead) over the same pixels, drawn first in the table.
  std::vector<Vector> v;
  const Transform pose = s.Pose();
  for (const auto& [x, y] : {std::pair{-1.0, -1.0}, {1.0, -1.0}, {1.0, 1.0}, {-1.0, 1.0}}) v.push_back(Vector(x, y, -5) * pose);
  const int32_t nearMesh = s.AddMesh(v, {{7, {0, 1, 2}}, {7, {0, 2, 3}}});
  Map3DCamView mapper(s.view);
  UiState(s.doc).view_flags |= MESHVIEW_SOLID;
  const Pixel p = s.At(Vector(0.3, 0.2, -5));
  for (int32_t sel : {-1, 0, 1}) {
    s.Fill([&] {
      zv::ClearMeshSelection(s.doc);
      if (sel == 0) zv::SelectMesh(s.doc, s.grid, true);
      if (sel == 1) zv::SelectMesh(s.doc, nearMesh, true);
    });
    int32_t m = -1;
    EXPECT_TRUE(HitTestMeshes(s.doc, 0, p, m, &mapper, nullptr));
    EXPECT_EQ(m, nearMesh) << "selection " << sel;
  }
  // Hidden from the camera view (MESH_SHOW 2): the far grid.
  s.Fill([&] { s.doc.SetInt(2, A_MESH, nearMesh, MESH_SHOW); });
  int32_t m = -1;
  EXPECT_TRUE(HitTestMeshes(s.doc, 0, p, m, &mapper, nullptr));
  EXPECT_EQ(m, s.grid);
}

TEST(MeshPick, ObjectMarkerUnderThePoint) {
  RadiusGuard g;
  PickRadius = 4;
  CamScene s;
  s.view.zoomX = s.view.zoomY = 0.5;
  s.view.panX = s.view.panY = 0;
  const int32_t o = s.AddMoving();
  const Vector at = Vector(0, 0, -10) * s.Pose();
  s.MeshScene::SetPose(o, 0, at, Vector());
  s.Fill([&] { s.doc.SetDouble(200.0, A_OBJECT, s.cam, OBJ_WLDSZ); });
  Map3DCamView mapper(s.view);
  const auto edges = ObjectMarkerEdges(s.doc, mapper, s.cam, o, 0);
  ASSERT_FALSE(edges.empty());
  const Pixel mid{(edges[0].a.x + edges[0].b.x) / 2, (edges[0].a.y + edges[0].b.y) / 2};
  EXPECT_TRUE(PickObjectMarker(s.doc, mapper, o, 0, mid));
  EXPECT_FALSE(PickObjectMarker(s.doc, mapper, o, 0, Pixel{mid.x + 300, mid.y + 200}));
  EXPECT_FALSE(PickObjectMarker(s.doc, mapper, s.cam, 0, mid)) << "a camera has no marker";
}

}  // namespace
