// Loading an older scene binds its skinned meshes again: through the hook
// table's upgrade layer, the weights of every vertex are normalised across
// the joints with the parent taking the rest.
#include <gtest/gtest.h>

#include <vector>

#include "geoh/geohops.h"
#include "geoh/geohweights.h"
#include "mesh/testkit.h"
#include "scene/geohkeys.h"
#include "scene/geohobj.h"
#include "scene/upgrade.h"
#include "scripting/zvxobjcall.h"
#include "shell/hooktable.h"

namespace {

TEST(GeoHUpgrade, OlderMeshesAreNormalised) {
  InstallBatchHookTable();
  {
    meshtest::MeshScene s;
    const int32_t mesh = s.AddMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{7, {0, 1, 2}}});
    int32_t root = -1, a = -1;
    s.Fill([&] {
      root = CreateGeoHObj(s.doc, 0, 0, -1, -1, false);
      a = CreateGeoHObj(s.doc, 0, 0, root, -1, false);
      zv::SetMeshParent(s.doc, mesh, root);
      const uint8_t mask[3] = {1, 1, 0};
      const float w[3] = {0.3f, 1.0f, 0.0f};
      InitGeoHWeights(s.doc, a, mesh, mask, w);
      CurrentUpgradeHooks().BindGeoHMesh(s.doc, mesh);
    });
    std::vector<int32_t> joints;
    std::vector<float> w;
    ASSERT_EQ(GetVertexJointWeights(s.doc, mesh, 0, joints, w), 2);
    EXPECT_EQ(joints[0], root);
    EXPECT_NEAR(w[0], 0.7f, 1e-6);
    EXPECT_NEAR(w[1], 0.3f, 1e-6);
    EXPECT_EQ(GetGeoHDeformMode(s.doc, a), 2);
  }
  UninstallBatchHookTable();
}

// The script tools of the hook table weight a joint's mesh by closest bones:
// a child at the far end of a strip takes the vertices there.
TEST(GeoHScriptTools, AutoWeightGivesTheJointsTheirVertices) {
  InstallBatchHookTable();
  {
    meshtest::MeshScene s;
    const int32_t mesh = s.AddMesh({{0, 0, 0}, {4, 0, 0}, {0, 1, 0}, {4, 1, 0}}, {{7, {0, 1, 3}}, {7, {0, 3, 2}}});
    int32_t root = -1, a = -1;
    s.Fill([&] {
      root = CreateGeoHObj(s.doc, 0, 0, -1, -1, false);
      a = CreateGeoHObj(s.doc, 0, 0, root, -1, false);
      Transform p;
      p.SetRow(3, Vector(4, 0, 0));
      SetGeoHPivot(s.doc, a, p);
      zv::SetMeshParent(s.doc, mesh, root);
      EXPECT_TRUE(CurrentZvxObjToolHooks().ClosestBoneWeights(s.doc, a, 0));
    });
    EXPECT_EQ(GeoHVertexCount(s.doc, root), 2);
    ASSERT_EQ(GeoHVertexCount(s.doc, a), 2);
    EXPECT_EQ(GeoHVertexAt(s.doc, a, 0), 1);
    EXPECT_EQ(GeoHVertexAt(s.doc, a, 1), 3);
  }
  UninstallBatchHookTable();
}

// "GeoMakeRoot" and the channel tree's joint values go through the installed
// table: the child becomes the root; its joint values come from the paths.
TEST(GeoHScriptTools, MakeRootAndJointValues) {
  InstallBatchHookTable();
  {
    meshtest::MeshScene s;
    int32_t root = -1, a = -1, result = 0;
    s.Fill([&] {
      root = CreateGeoHObj(s.doc, 0, 0, -1, -1, false);
      a = CreateGeoHObj(s.doc, 0, 0, root, -1, false);
      Transform p;
      p.SetRow(3, Vector(4, 0, 0));
      SetGeoHPivot(s.doc, a, p);
    });
    s.SetPose(root, 3, Vector(1, 2, 3), Vector(0, 0, 0));
    s.SetPose(a, 3, Vector(5, 2.5, 3), Vector(0, 0, 0));
    GeoHJointPose pose;
    ASSERT_TRUE(CurrentGeoHJointHooks().EvalGeoHJoint(s.doc, a, 3, pose));
    EXPECT_NEAR(pose.params[0], 0.0, 1e-12);  // joint = world * inverse(parent world) * inverse(pivot)
    EXPECT_NEAR(pose.params[1], 0.5, 1e-12);
    EXPECT_NEAR(pose.world.x, 5.0, 1e-12);
    int32_t set = 0;
    s.Fill([&] { set = CurrentGeoHJointHooks().SetGeoHChannelValue(s.doc, a, 1, 2, 3, 0.25, 0); });
    EXPECT_EQ(set, 1);
    EXPECT_NEAR(s.Pose(a, 3).Origin().z, 3.25, 1e-12);
    s.Fill([&] { EXPECT_TRUE(CurrentZvxObjToolHooks().RerootGeoH(s.doc, a, result)); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(GetGeoHParent(s.doc, a), -1);
    EXPECT_EQ(GetGeoHParent(s.doc, root), a);
  }
  UninstallBatchHookTable();
}

}  // namespace
