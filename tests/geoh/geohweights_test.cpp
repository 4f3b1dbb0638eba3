// Joint weights of one vertex in the three modes, the normaliser, and giving
// one joint new weights with the others redistributed (same result for any
// number of workers, nothing written when nothing changes).
#include "geoh/geohweights.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "geoh/geohops.h"
#include "mesh/testkit.h"
#include "scene/geohobj.h"

namespace {

using meshtest::MeshScene;

struct Tree {
  MeshScene s;
  int32_t mesh = -1, root = -1, mid = -1, a = -1, b = -1;
  int32_t n;
  explicit Tree(int32_t vertices = 4) : n(vertices) {
    std::vector<Vector> v;
    for (int32_t i = 0; i < n; ++i) v.push_back(Vector(i, 0, 0));
    mesh = s.AddMesh(v, {});
    s.Fill([&] {
      root = CreateGeoHObj(s.doc, 0, 0, -1, -1, false);
      mid = CreateGeoHObj(s.doc, 0, 0, root, -1, false);
      a = CreateGeoHObj(s.doc, 0, 0, mid, -1, false);
      b = CreateGeoHObj(s.doc, 0, 0, mid, -1, false);
      zv::SetMeshParent(s.doc, mesh, root);
    });
  }
  void Weights(int32_t o, const std::vector<float>& w) {
    std::vector<uint8_t> mask(w.size());
    for (size_t i = 0; i < w.size(); ++i) mask[i] = w[i] != 0;
    s.Fill([&] { InitGeoHWeights(s.doc, o, mesh, mask.data(), w.data()); });
  }
  void Mode(int32_t m) {
    s.Fill([&] { s.doc.SetInt(m, A_OBJECT, root, OBJ_GEOHDEFORM); });
  }
  std::vector<float> Of(int32_t v, std::vector<int32_t>* order = nullptr) {
    std::vector<int32_t> j;
    std::vector<float> w;
    GetVertexJointWeights(s.doc, mesh, v, j, w);
    if (order) *order = j;
    return w;
  }
};

TEST(GeoHWeights, NormaliserCases) {
  const struct {
    std::vector<float> in, out;
    int32_t changed;
  } cases[] = {
      {{0.2f, 0.9f}, {0.1f, 0.9f}, 1},
      {{0.05f, 0.9f, 0.3f}, {0.0f, 0.75f, 0.25f}, 1},
      {{0.0f, 0.5f}, {0.5f, 0.5f}, 1},
      {{0.4f, 0.6f}, {0.4f, 0.6f}, 0},
      {{0.999995f, 0.000001f}, {1.0f, 0.0f}, 0},  // snapped, already whole
  };
  for (const auto& c : cases) {
    std::vector<float> w = c.in;
    EXPECT_EQ(NormaliseJointWeights(w.data(), static_cast<int32_t>(w.size()), 1), c.changed);
    for (size_t i = 0; i < w.size(); ++i) EXPECT_NEAR(w[i], c.out[i], 1e-6) << i;
  }
  // strided: every second float
  float s[4] = {0.2f, 7.0f, 0.9f, 7.0f};
  NormaliseJointWeights(s, 2, 2);
  EXPECT_NEAR(s[0], 0.1f, 1e-6);
  EXPECT_EQ(s[1], 7.0f);
}

TEST(GeoHWeights, ModesOfOneVertex) {
  Tree t;
  // mode 2: a vertex no joint lists belongs to the root
  t.Mode(2);
  std::vector<int32_t> order;
  EXPECT_EQ(t.Of(3, &order), (std::vector<float>{1, 0, 0, 0}));
  EXPECT_EQ(order, (std::vector<int32_t>{t.root, t.mid, t.a, t.b}));
  // mode 1: two children listing the vertex with 1 share it; the parents get 0
  t.Weights(t.a, {1, 0.25f, 0, 0});
  t.Weights(t.b, {1, 0.5f, 0, 0});
  t.Mode(1);
  EXPECT_EQ(t.Of(0, &order), (std::vector<float>{0.5f, 0.5f, 0, 0}));
  EXPECT_EQ(order, (std::vector<int32_t>{t.a, t.b, t.mid, t.root}));
  // mode 0: the later child takes its share from everything before it
  t.Mode(0);
  const std::vector<float> w = t.Of(1, &order);
  EXPECT_EQ(order, (std::vector<int32_t>{t.root, t.mid, t.a, t.b}));
  EXPECT_NEAR(w[0], 0.375f, 1e-7);
  EXPECT_NEAR(w[1], 0.0f, 1e-7);
  EXPECT_NEAR(w[2], 0.125f, 1e-7);
  EXPECT_NEAR(w[3], 0.5f, 1e-7);
  // no parent: no weights; a vertex outside the mesh: none
  EXPECT_EQ(t.Of(99).size(), 0u);
  t.s.Fill([&] { zv::SetMeshParent(t.s.doc, t.mesh, -1); });
  EXPECT_EQ(t.Of(0).size(), 0u);
}

TEST(GeoHWeights, SettingOneJointRedistributes) {
  Tree t;
  t.Mode(2);
  t.Weights(t.a, {0.5f, 1, 0, 0});
  t.Weights(t.b, {0.5f, 0, 0, 0});
  // the same weights again: nothing written
  {
    const uint8_t mask[4] = {1, 1, 0, 0};
    const float w[4] = {0.5f, 1, 0, 0};
    t.s.doc.BeginUndo();
    EXPECT_TRUE(SetGeoHJointWeights(t.s.doc, t.a, t.mesh, mask, w));
    EXPECT_EQ(t.s.doc.pending.Count(), 0);
    t.s.doc.AcceptUndo("same");
  }
  // a to 0.8 at vertex 0: b gives up what a takes
  {
    const uint8_t mask[4] = {1, 1, 0, 0};
    const float w[4] = {0.8f, 1, 0, 0};
    t.s.Fill([&] { EXPECT_TRUE(SetGeoHJointWeights(t.s.doc, t.a, t.mesh, mask, w)); });
    const std::vector<float> v0 = t.Of(0);
    EXPECT_NEAR(v0[2], 0.8f, 1e-6);
    EXPECT_NEAR(v0[3], 0.2f, 1e-6);
    EXPECT_NEAR(v0[0], 0.0f, 1e-6);
  }
  // vertex 1 leaves a, which nobody else lists: back to the root
  {
    const uint8_t mask[4] = {1, 0, 0, 0};
    const float w[4] = {0.8f, 0, 0, 0};
    t.s.Fill([&] { EXPECT_TRUE(SetGeoHJointWeights(t.s.doc, t.a, t.mesh, mask, w)); });
    EXPECT_EQ(FindGeoHVertex(t.s.doc, t.a, 1), -1);
    EXPECT_GE(FindGeoHVertex(t.s.doc, t.root, 1), 0);
    EXPECT_NEAR(t.Of(1)[0], 1.0f, 1e-6);
  }
  // a joint outside the mesh's tree is refused
  int32_t lone = -1;
  t.s.Fill([&] { lone = CreateGeoHObj(t.s.doc, 0, 0, -1, -1, false); });
  const uint8_t mask[4] = {1, 0, 0, 0};
  t.s.Fill([&] { EXPECT_FALSE(SetGeoHJointWeights(t.s.doc, lone, t.mesh, mask, nullptr)); });
}

TEST(GeoHWeights, AnyNumberOfWorkersGivesTheSameTables) {
  auto run = [](int workers) {
    Tree t(500);
    t.Mode(2);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0, 1);
    std::vector<float> wa(500), wb(500), target(500);
    std::vector<uint8_t> mask(500);
    for (int i = 0; i < 500; ++i) {
      wa[i] = i % 3 ? u(rng) * 0.5f : 0;
      wb[i] = i % 4 ? u(rng) * 0.5f : 0;
      target[i] = u(rng);
      mask[i] = i % 5 != 0;
    }
    t.Weights(t.a, wa);
    t.Weights(t.b, wb);
    std::unique_ptr<ParallelTaskPool> pool;
    if (workers > 0) pool = std::make_unique<ParallelTaskPool>(workers);
    t.s.Fill([&] { SetGeoHJointWeights(t.s.doc, t.a, t.mesh, mask.data(), target.data(), pool.get()); });
    std::vector<std::vector<float>> all;
    for (int v = 0; v < 500; ++v) all.push_back(t.Of(v));
    for (const auto& w : all) {
      double s = 0;
      for (float x : w) s += x;
      EXPECT_NEAR(s, 1.0, 1e-5);
    }
    return all;
  };
  const auto base = run(0);
  for (int workers : {1, 4, 16}) EXPECT_EQ(run(workers), base) << workers;
}

}  // namespace
