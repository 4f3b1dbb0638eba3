// The GDI solid painter's plan: brightness without lights (the cosine to the
// eye, edge-on black, the back seen as bright as the front when back faces
// are drawn), with lights (the mean of the clamped cosines, disabled lights
// left out, a face no light reaches black but kept), the farthest-first
// order, and the vertex dots' colours and width.
#include "render/solidgdi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mesh/meshaxs.h"
#include "prefs/prefs.h"
#include "render/meshdispatch.h"
#include "render/meshwire.h"
#include "render/testkit.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"

namespace {

using namespace rendertest;

int32_t Shade(int32_t c, double k) {
  int32_t out = 0;
  for (int s : {0, 8, 16}) out |= int32_t(std::floor(((c >> s) & 255) * k + 0.5)) << s;
  return out;
}

struct PainterScene : CamScene {
  PainterScene() {
    view.zoomX = view.zoomY = 0.5;
    view.panX = view.panY = 0;
  }
  // A triangle in camera space, centred d ahead, turned by ang about the camera's Y axis.
  int32_t Tri(double d, double ang, int32_t color, bool flip = false) {
    const Transform pose = Pose();
    std::vector<Vector> v;
    for (const auto& [x, y] : {std::pair{-1.0, -1.0}, {1.0, -1.0}, {0.0, 1.0}}) {
      const Vector local(x * std::cos(ang), y, -d + x * std::sin(ang));
      v.push_back(local * pose);
    }
    const MeshFace f = flip ? MeshFace{7, {0, 2, 1}} : MeshFace{7, {0, 1, 2}};
    const int32_t m = AddMesh(v, {f});
    Fill([&] {
      doc.SetInt(color, A_MESH, m, MESH_COLOR);
      doc.SetInt(0, A_MESH, m, MESH_BACKF);
    });
    return m;
  }
  void Light(int32_t kind, const Vector& camPos, int32_t shown) {
    Fill([&] {
      if (doc.GetSafeType(A_LITE) != DT_NOD) doc.MakeNode(A_LITE);
      const int32_t i = doc.GetCount(A_LITE);
      doc.MakeNode(A_LITE, i);
      doc.SetInt(kind, A_LITE, i, LITE_KIND);
      doc.SetVector(kind == 1 ? RotateVector(camPos, Pose()) : camPos * Pose(), A_LITE, i, LITE_POS);
      doc.SetInt(shown, A_LITE, i, LITE_SHOWN);
    });
  }
  SolidPainterPlan Plan(int32_t m, bool outline = false) {
    Map3DCamView mapper(view);
    SolidPainterPlan p;
    EXPECT_TRUE(PlanSolidMeshGDI(doc, m, 0, mapper, outline, p));
    return p;
  }
};

TEST(SolidPainter, WithoutLightsTheCosineToTheEye) {
  PainterScene s;
  const int32_t c = 0x00C08040;
  const int32_t facing = s.Tri(5, 0, c), turned = s.Tri(5, 0.6, c), edgeOn = s.Tri(5, kPi / 2, c),
                back = s.Tri(5, 0, c, true);
  auto one = [&](int32_t m) {
    const SolidPainterPlan p = s.Plan(m);
    EXPECT_EQ(p.items.size(), 1u);
    return p.items.empty() ? SolidPainterItem() : p.items[0];
  };
  // Facing: the centroid (0, -1/3, -5) seen along N = +z.
  const double cf = 5 / std::sqrt(25 + 1.0 / 9);
  EXPECT_EQ(one(facing).shaded, Shade(c, cf));
  EXPECT_EQ(one(facing).base, c);
  EXPECT_NEAR(one(facing).depth, std::sqrt(25 + 1.0 / 9), 1e-6);  // single-precision positions
  // Turned by 0.6: N = (-sin, 0, cos) against the centroid's unit direction.
  const Vector C(0, -1.0 / 3, -5), N(-std::sin(0.6), 0, std::cos(0.6));
  EXPECT_EQ(one(turned).shaded, Shade(c, -Dot(C * (1 / std::sqrt(Dot(C, C))), N)));
  // Seen edge-on: black (either side, so back faces are drawn for it).
  s.Fill([&] { s.doc.SetInt(1, A_MESH, edgeOn, MESH_BACKF); });
  EXPECT_EQ(one(edgeOn).shaded, 0);
  // From behind: left out, unless back faces are drawn, then as bright as the front.
  EXPECT_TRUE(s.Plan(back).items.empty());
  s.Fill([&] { s.doc.SetInt(1, A_MESH, back, MESH_BACKF); });
  EXPECT_EQ(one(back).shaded, Shade(c, cf));
  // Inverted normals turn the front away.
  s.Fill([&] { s.doc.SetInt(1, A_MESH, facing, MESH_NORI); });
  EXPECT_TRUE(s.Plan(facing).items.empty());
}

TEST(SolidPainter, LightsAveragedNegativeContributionsZero) {
  PainterScene s;
  const int32_t c = 0x00FFFFFF;
  const int32_t m = s.Tri(5, 0, c);
  // Directional towards (0, 0.6, 0.8): cos 0.8; a point light behind the face: 0; a disabled one.
  s.Light(1, Vector(0, 0.6, 0.8), 1);
  s.Light(0, Vector(0, 0, -20), 1);
  s.Light(1, Vector(0, 0, 1), 0);
  SolidPainterPlan p = s.Plan(m);
  ASSERT_EQ(p.items.size(), 1u);
  EXPECT_EQ(p.items[0].shaded, Shade(c, (0.8 + 0) / 2));
  // A point light at the eye: the cosine to the centroid.
  s.Light(0, Vector(0, 0, 0), 1);
  p = s.Plan(m);
  ASSERT_EQ(p.items.size(), 1u);
  const Vector C(0, -1.0 / 3, -5);
  EXPECT_EQ(p.items[0].shaded, Shade(c, (0.8 + 0 + -C.z / std::sqrt(Dot(C, C))) / 3));
  // No light reaches the face: black, but still drawn.
  PainterScene t;
  const int32_t n = t.Tri(5, 0, c);
  t.Light(1, Vector(0, 0, -1), 1);
  p = t.Plan(n);
  ASSERT_EQ(p.items.size(), 1u);
  EXPECT_EQ(p.items[0].shaded, 0);
}

TEST(SolidPainter, FarthestFirstAndVertexDots) {
  PainterScene s;
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  const Transform pose = s.Pose();
  for (double d : {3.0, 9.0, 6.0}) {
    const int32_t b = int32_t(v.size());
    for (const auto& [x, y] : {std::pair{-1.0, -1.0}, {1.0, -1.0}, {0.0, 1.0}}) v.push_back(Vector(x, y, -d) * pose);
    f.push_back({7, {b, b + 1, b + 2}});
  }
  const int32_t m = s.AddMesh(v, f);
  s.Fill([&] {
    s.doc.SetInt(1, A_MESH, m, MESH_SHOWVTX);
    s.doc.SetDouble(3.0, A_SCENE, SCENE_SMALLVTXSIZ);
    for (int32_t i = 0; i < 9; ++i) s.doc.SetInt(0x010203 * (i + 1), A_MESH, m, MESH_VTXCOLOR, i);
  });
  SolidPainterPlan p = s.Plan(m);
  ASSERT_EQ(p.items.size(), 3u);
  EXPECT_GT(p.items[0].depth, p.items[1].depth);
  EXPECT_GT(p.items[1].depth, p.items[2].depth);
  EXPECT_EQ(p.dotWidth, 4);
  ASSERT_EQ(p.dots.size(), 9u);
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(p.dots[size_t(i)].color, 0x010203 * (i + 1));
  // Selected: every dot in "Selected Mesh"; the outline as asked.
  EXPECT_FALSE(p.outline);
  s.Fill([&] { zv::SelectMesh(s.doc, m, true); });
  p = s.Plan(m, true);
  EXPECT_TRUE(p.outline);
  for (const SolidPainterDot& d : p.dots) EXPECT_EQ(d.color, PrefColor(PREFCOLOR_SELECTED_MESH));
  EXPECT_EQ(p.items[0].base, PrefColor(PREFCOLOR_SELECTED_MESH));
}

}  // namespace
