// Viewport mesh passes: vertex pixels equal the viewport mapper's projection
// exactly (both output forms, several workers), the face check's facing rule
// (edge-on faces drawn, inverted normals), and the software wireframe with
// the edited mesh's selected vertices as large dots over the small ones.
#include "render/vptmesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "foundation/parallel.h"
#include "mesh/gmcache.h"
#include "mesh/meshaxs.h"
#include "mesh/testkit.h"
#include "prefs/prefs.h"
#include "render/fragbuf.h"
#include "render/meshwire.h"
#include "scenedb/schema.h"

namespace {

struct VptScene : meshtest::MeshScene {
  ViewportMapState vp;
  VptScene() {
    vp.view = meshtest::MakeXf(Vector(0.4, -0.3, 0.2), Vector(0.5, -1.25, 2));
    vp.centerX = 0.37;
    vp.centerY = -1.11;
    vp.scale = 83.3;
    vp.width = 641;
    vp.height = 479;
  }
};

TEST(VptMesh, VertexPixelsEqualTheMapperExactly) {
  VptScene s;
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-4, 4);
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  for (int i = 0; i < 5000; ++i) v.emplace_back(u(rng), u(rng), u(rng));
  for (int i = 0; i + 2 < 5000; i += 3) f.push_back({7, {i, i + 1, i + 2}});
  const int32_t m = s.AddMesh(v, f);
  s.Fill([&] {
    zv::SetMeshTrans(s.doc, m, meshtest::MakeXf(Vector(0.1, 0.2, -0.3), Vector(1.5, 0.25, -2)));
    zv::SetMeshScale(s.doc, m, Vector(1.5, 0.75, 2));
  });
  ParallelTaskPool p8(8);
  for (ParallelTaskPool* pool : {static_cast<ParallelTaskPool*>(nullptr), &p8}) {
    Map3DVpt mapper(s.vp);
    VptMeshPass ints, floats;
    ASSERT_TRUE(ints.Begin(s.doc, m, 0, mapper, MVOUT_INT2, pool));
    ASSERT_TRUE(floats.Begin(s.doc, m, 0, mapper, MVOUT_FLOAT2, pool));
    // The mapper prepared with the mesh's world transform, on the cache's positions.
    Map3DVpt ref(s.vp);
    int32_t c = -1;
    ref.Prepare(zv::GetMeshWTrans(s.doc, m, 0), 0, c);
    GMCache* cache = GetMeshCache(s.doc, m, 0);
    int32_t bad = 0;
    for (int32_t i = 0; i < ints.vertices; ++i) {
      Pixel px;
      const Vector pv = cache->GetVertex(i);
      ASSERT_TRUE(ref.Project(pv, px));
      bad += ints.arrays.Int2()[2 * i] != px.x || ints.arrays.Int2()[2 * i + 1] != px.y;
      // The float form is the same point before rounding.
      EXPECT_NEAR(floats.arrays.Floats()[2 * i], px.x, 0.5 + 1e-3);
      EXPECT_NEAR(floats.arrays.Floats()[2 * i + 1], px.y, 0.5 + 1e-3);
    }
    EXPECT_EQ(bad, 0);
  }
}

TEST(VptMesh, FaceCheckKeepsFacesTurnedToTheViewer) {
  VptScene s;
  s.vp.view = Transform();  // view axes are world axes; the viewer looks along -z
  // Towards the viewer (+z normal), away (-z), and edge-on (normal along x).
  const std::vector<Vector> v = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const std::vector<MeshFace> f = {{7, {0, 1, 2}}, {7, {0, 2, 1}}, {7, {0, 3, 2}}};
  const int32_t m = s.AddMesh(v, f);
  const struct {
    int32_t backf, nori;
    bool drawn[3];
  } rows[] = {{0, 0, {true, false, true}}, {0, 1, {false, true, true}}, {1, 0, {true, true, true}}};
  for (const auto& r : rows) {
    s.Fill([&] {
      s.doc.SetInt(r.backf, A_MESH, m, MESH_BACKF);
      s.doc.SetInt(r.nori, A_MESH, m, MESH_NORI);
    });
    Map3DVpt mapper(s.vp);
    VptMeshPass p;
    ASSERT_TRUE(p.Begin(s.doc, m, 0, mapper, MVOUT_INT2));
    EXPECT_EQ(p.faceBits == nullptr, r.backf != 0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(p.FaceDrawn(k), r.drawn[k]) << "face " << k << " nori " << r.nori;
  }
}

TEST(VptMesh, WireframeAndTheEditedMeshesSelectedVertices) {
  VptScene s;
  s.vp.view = Transform();
  s.vp.centerX = s.vp.centerY = 0;
  s.vp.scale = 40;
  const int32_t W = s.vp.width, H = s.vp.height;
  const std::vector<Vector> v = {{-2, -2, 0}, {2, -2, 0}, {2, 2, 0}, {-2, 2, 0}};
  const std::vector<MeshFace> f = {{3, {0, 1, 2}}, {6, {0, 2, 3}}};
  const int32_t m = s.AddMesh(v, f);
  s.Fill([&] {
    s.doc.SetInt(0x00336699, A_MESH, m, MESH_COLOR);
    s.doc.SetInt(1, A_MESH, m, MESH_SHOWVTX);
    s.doc.SetDouble(1.0, A_SCENE, SCENE_SMALLVTXSIZ);
    s.doc.SetDouble(3.0, A_SCENE, SCENE_BIGVTXSIZ);
  });
  auto render = [&](std::vector<int32_t>& pix) {
    pix.assign(size_t(W) * H, 0);
    FragBuffer b;
    EXPECT_TRUE(NewFragBuffer(b, pix.data(), W, H, W, nullptr));
    b.Clear();
    Map3DVpt mapper(s.vp);
    EXPECT_TRUE(DrawVptMeshWireFrag(s.doc, &m, 0, mapper, b));
    FreeFragBuffer(b);
  };
  auto at = [&](const std::vector<int32_t>& pix, int x, int y) { return uint32_t(pix[size_t(H - 1 - y) * W + x]); };
  const uint32_t mesh = 0xFF000000u | SwapRedBlue(zv::GetMeshColorRGB(s.doc, m, 0));
  const uint32_t sel = 0xFF000000u | SwapRedBlue(PrefColor(PREFCOLOR_SELECTED_MESH));
  ASSERT_NE(mesh, sel);
  // Corner 2 at (2, 2): pixel (W/2 + 80, H/2 - 80); the bottom edge's middle at (W/2, H/2 + 80).
  const int cx = W / 2 + 80, cy = H / 2 - 80;
  std::vector<int32_t> pix;
  render(pix);
  EXPECT_EQ(at(pix, W / 2, H / 2 + 80), mesh);
  EXPECT_EQ(at(pix, cx, cy), mesh);
  EXPECT_EQ(at(pix, cx + 1, cy + 1), 0u) << "a small dot of size 1 is one pixel";
  EXPECT_EQ(at(pix, W / 2, H / 2), 0u) << "the hidden diagonal";
  // The edited mesh: its selected vertex as a large dot (a plus) over the small one.
  s.Fill([&] {
    s.doc.SetInt(m, A_SCENE, SCENE_MEDIT);
    zv::SelectMeshVtx(s.doc, m, 2, true);
  });
  render(pix);
  for (auto [dx, dy] : {std::pair{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}}) EXPECT_EQ(at(pix, cx + dx, cy + dy), sel);
  EXPECT_EQ(at(pix, W / 2 - 80, H / 2 - 80), mesh) << "an unselected corner keeps its small dot";
  // An empty selection draws no large dot.
  s.Fill([&] { zv::ClearVtxSelect(s.doc, m); });
  render(pix);
  EXPECT_EQ(at(pix, cx, cy), mesh);
  EXPECT_EQ(at(pix, cx - 1, cy), mesh) << "on the edge towards corner 3";
  EXPECT_EQ(at(pix, cx + 1, cy), 0u);
  EXPECT_EQ(at(pix, cx, cy - 1), 0u);
}

// The current frame is the one the form the pass was made with gives.
TEST(VptMesh, TheCurrentFrameComesFromTheFormThePassWasMadeWith) {
  struct FixedFrame : Map3DHooks {
    explicit FixedFrame(int32_t f) : f(f) {}
    int32_t CurrentFrame(const SceneDoc&) override { return f; }
    int32_t f;
  };
  VptScene s;
  const int32_t m = s.AddMesh({{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}, {{7, {0, 1, 2}}});
  FixedFrame made(2), later(5);
  Map3DHooks* prev = SetMap3DHooks(&made);
  VptMeshPass p;
  SetMap3DHooks(&later);
  Map3DVpt mapper(s.vp);
  const bool begun = p.Begin(s.doc, m, MAP3D_CURRENT_FRAME, mapper, MVOUT_INT2);
  SetMap3DHooks(prev);
  ASSERT_TRUE(begun);
  EXPECT_EQ(p.frame, 2);
}

}  // namespace
