// Re-rooting a GeoH tree: the links of the chain reversed, the stored pivots
// recomputed so that every joint keeps the world pivot the rule gives it, the
// single mesh and the do-not-track list moved with an unchanged placement.
#include "geoh/jeoreroot.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "geoh/geohops.h"
#include "mesh/meshaxs.h"
#include "mesh/testkit.h"
#include "scene/geohobj.h"
#include "scenedb/objattr.h"

namespace {

using meshtest::MakeXf;
using meshtest::MaxDiff;
using meshtest::MeshScene;

// R on the camera with children A and S; A has B, B has D.
struct Tree {
  MeshScene s;
  int32_t R = -1, A = -1, S = -1, B = -1, D = -1;
  std::vector<int32_t> meshes;
  explicit Tree(int32_t meshCount = 1) {
    std::vector<Vector> v;
    std::vector<MeshFace> f;
    meshtest::Box(v, f);
    for (int32_t i = 0; i < meshCount; ++i) meshes.push_back(s.AddMesh(v, f));
    s.Fill([&] {
      s.doc.SetDouble(20.0, A_OBJECT, s.camera, OBJ_WLDSZ);
      R = CreateGeoHObj(s.doc, 0, 0, s.camera, -1, false);
      A = CreateGeoHObj(s.doc, 0, 0, R, -1, false);
      S = CreateGeoHObj(s.doc, 0, 0, R, -1, false);
      B = CreateGeoHObj(s.doc, 0, 0, A, -1, false);
      D = CreateGeoHObj(s.doc, 0, 0, B, -1, false);
      int32_t k = 0;
      for (int32_t o : {R, A, S, B, D}) {
        ++k;
        SetGeoHPivot(s.doc, o, MakeXf(Vector(0.1 * k, -0.07 * k, 0.2 - 0.05 * k), Vector(k, 2.0 - k, 0.5 * k - 9)));
      }
      for (size_t i = 0; i < meshes.size(); ++i) {
        zv::SetMeshParent(s.doc, meshes[i], R);
        zv::SetMeshTrans(s.doc, meshes[i], MakeXf(Vector(0.3, 0.1 * i, -0.2), Vector(0.4, -0.3, 0.2 + i)));
      }
      for (int32_t i = 0; i < 3; ++i) SetGeoHDontTrackAt(s.doc, R, i, 5 - 2 * i);
    });
  }
  // The world pivot: pivots composed up the GeoH parents.
  Transform WorldPivot(int32_t o) {
    Transform w;
    for (; o >= 0; o = GetGeoHParent(s.doc, o)) w = w * GetGeoHPivot(s.doc, o);
    return w;
  }
  Transform MeshWorld(int32_t m) {
    return zv::GetMeshTrans(s.doc, m) * WorldPivot(zv::GetMeshParent(s.doc, m));
  }
  std::map<int32_t, Transform> WorldPivots() {
    std::map<int32_t, Transform> out;
    for (int32_t o : {R, A, S, B, D}) out[o] = WorldPivot(o);
    return out;
  }
  std::vector<int32_t> DontTrack(int32_t o) {
    std::vector<int32_t> out;
    if (s.doc.GetSafeType(A_OBJECT, o, OBJ_GEOH_EXTRA) != DT_LIS) return out;
    for (int32_t i = 0; i < s.doc.GetCount(A_OBJECT, o, OBJ_GEOH_EXTRA); ++i)
      out.push_back(s.doc.GetInt(A_OBJECT, o, OBJ_GEOH_EXTRA, i));
    return out;
  }
  void ReRoot(int32_t o) {
    s.Fill([&] { EXPECT_EQ(ReRootGeoH(s.doc, o), 1); });
  }
};

constexpr double kTol = 1e-12 * 20.0;

TEST(ReRootGeoH, AtTheRootChangesNothing) {
  Tree t;
  const std::string before = t.s.Bytes();
  t.ReRoot(t.R);
  EXPECT_EQ(t.s.Bytes(), before);
}

// For each new root: the parents after the reversal and, per joint, whose
// world pivot (taken before) it has.
TEST(ReRootGeoH, ChainsReverseAndPivotsStayInTheWorld) {
  struct Case {
    const char* name;
    int32_t Tree::*root;
    std::vector<std::pair<int32_t Tree::*, int32_t Tree::*>> parent;  // (joint, parent or null)
    std::vector<std::pair<int32_t Tree::*, int32_t Tree::*>> pivotOf;  // (joint, source)
  };
  const std::vector<Case> cases = {
      {"child", &Tree::A,
       {{&Tree::A, nullptr}, {&Tree::R, &Tree::A}, {&Tree::S, &Tree::R}, {&Tree::B, &Tree::A}, {&Tree::D, &Tree::B}},
       {{&Tree::A, &Tree::A}, {&Tree::R, &Tree::A}, {&Tree::S, &Tree::S}, {&Tree::B, &Tree::B}, {&Tree::D, &Tree::D}}},
      {"grandchild", &Tree::B,
       {{&Tree::B, nullptr}, {&Tree::A, &Tree::B}, {&Tree::R, &Tree::A}, {&Tree::S, &Tree::R}, {&Tree::D, &Tree::B}},
       {{&Tree::B, &Tree::B}, {&Tree::A, &Tree::B}, {&Tree::R, &Tree::A}, {&Tree::S, &Tree::S}, {&Tree::D, &Tree::D}}},
      {"great-grandchild", &Tree::D,
       {{&Tree::D, nullptr}, {&Tree::B, &Tree::D}, {&Tree::A, &Tree::B}, {&Tree::R, &Tree::A}, {&Tree::S, &Tree::R}},
       {{&Tree::D, &Tree::D}, {&Tree::B, &Tree::D}, {&Tree::A, &Tree::B}, {&Tree::R, &Tree::A}, {&Tree::S, &Tree::S}}},
  };
  for (const Case& k : cases) {
    for (int32_t meshCount : {1, 2}) {
      Tree t(meshCount);
      const auto before = t.WorldPivots();
      std::vector<Transform> meshWorld;
      for (int32_t m : t.meshes) meshWorld.push_back(t.MeshWorld(m));
      const std::vector<int32_t> dnt = t.DontTrack(t.R);
      const int32_t root = t.*k.root;
      t.ReRoot(root);
      SCOPED_TRACE(std::string(k.name) + (meshCount == 1 ? ", one mesh" : ", two meshes"));
      for (const auto& [joint, parent] : k.parent) EXPECT_EQ(GetGeoHParent(t.s.doc, t.*joint), parent ? t.*parent : -1);
      for (const auto& [joint, source] : k.pivotOf)
        EXPECT_LT(MaxDiff(t.WorldPivot(t.*joint), before.at(t.*source)), kTol) << t.*joint;
      for (size_t i = 0; i < t.meshes.size(); ++i) {
        EXPECT_LT(MaxDiff(t.MeshWorld(t.meshes[i]), meshWorld[i]), kTol);
        EXPECT_EQ(zv::GetMeshParent(t.s.doc, t.meshes[i]), meshCount == 1 ? root : t.R);
      }
      EXPECT_EQ(t.DontTrack(meshCount == 1 ? root : t.R), dnt);
      EXPECT_TRUE(t.DontTrack(meshCount == 1 ? t.R : root).empty());
    }
  }
}

// Back at the old root the links are the first ones again. Each former
// parent on the chain takes its former child's world pivot once more: after
// a child re-rooting every joint keeps the world pivot it had, so the old
// root turns about the joint it shared with the child.
TEST(ReRootGeoH, BackRestoresTheLinks) {
  for (int32_t Tree::*first : {&Tree::A, &Tree::B}) {
    Tree t;
    const Transform meshWorld = t.MeshWorld(t.meshes[0]);
    t.ReRoot(t.*first);
    auto want = t.WorldPivots();
    if (first == &Tree::B) want[t.A] = want[t.R];  // the pair (R, A) reverses last
    t.ReRoot(t.R);
    EXPECT_EQ(GetGeoHParent(t.s.doc, t.R), -1);
    EXPECT_EQ(GetGeoHParent(t.s.doc, t.A), t.R);
    EXPECT_EQ(GetGeoHParent(t.s.doc, t.S), t.R);
    EXPECT_EQ(GetGeoHParent(t.s.doc, t.B), t.A);
    EXPECT_EQ(GetGeoHParent(t.s.doc, t.D), t.B);
    for (const auto& [o, w] : want) EXPECT_LT(MaxDiff(t.WorldPivot(o), w), kTol) << o;
    EXPECT_LT(MaxDiff(t.MeshWorld(t.meshes[0]), meshWorld), kTol);
    EXPECT_EQ(zv::GetMeshParent(t.s.doc, t.meshes[0]), t.R);
  }
}

// A parent link the children lists do not hold: nothing changes.
TEST(ReRootGeoH, ADamagedChainChangesNothing) {
  Tree t;
  int32_t stray = -1;
  t.s.Fill([&] {
    stray = CreateGeoHObj(t.s.doc, 0, 0, t.s.camera, -1, false);
    t.s.doc.SetLongId(t.s.doc.GetLongId(A_OBJECT, t.B, OBJ_RUID), A_OBJECT, stray, OBJ_PARENTRUID);
  });
  ASSERT_EQ(GetGeoHParent(t.s.doc, stray), t.B);
  const std::string before = t.s.Bytes();
  t.ReRoot(stray);
  EXPECT_EQ(t.s.Bytes(), before);
}

TEST(ReRootGeoH, OneUndoStep) {
  Tree t;
  const std::string before = t.s.Bytes();
  t.s.doc.BeginUndo();
  ReRootGeoH(t.s.doc, t.B);
  t.s.doc.AcceptUndo("Make root");
  ASSERT_NE(t.s.Bytes(), before);
  t.s.doc.UndoStep();
  EXPECT_EQ(t.s.Bytes(), before);
}

}  // namespace
