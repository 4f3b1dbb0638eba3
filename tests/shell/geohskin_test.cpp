// The hook table bends skinned meshes in their drawing caches: the cache's
// positions at a frame are the hierarchy's deformation of the stored shape.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geoh/geohnode.h"
#include "geoh/geohops.h"
#include "mesh/gmcache.h"
#include "mesh/testkit.h"
#include "scene/geohobj.h"
#include "shell/hooktable.h"

namespace {

TEST(GeoHSkin, DrawingCachesFollowTheJoints) {
  InstallBatchHookTable();
  {
    meshtest::MeshScene s;
    const std::vector<Vector> v = {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
    const int32_t mesh = s.AddMesh(v, {{0, {0, 1, 2}}, {0, {0, 1, 3}}});
    int32_t root = -1, joint = -1;
    s.Fill([&] {
      root = CreateGeoHObj(s.doc, 0, 0, -1, -1, false);
      joint = CreateGeoHObj(s.doc, 0, 0, root, -1, false);
      zv::SetMeshParent(s.doc, mesh, root);
      // Vertex 0 is masked out; vertices 1, 2 and 3 follow the joint with weights 1, 0.5 and 0.25,
      // which covers full and partial bending.
      const uint8_t mask[4] = {0, 1, 1, 1};
      const float w[4] = {0, 1, 0.5f, 0.25f};
      InitGeoHWeights(s.doc, joint, mesh, mask, w);
      Transform bend;
      bend.RotFromAnglesYXZ(Vector(0.3, 0.2, -0.4));
      // The root is keyed with an identity transform at frame 4, so the joint's rotation alone
      // bends the mesh.
      SetObjTransform(s.doc, root, 4, KeyedTransform{Transform(), SAMPLE_KEY, 0}, 0);
      SetObjTransform(s.doc, joint, 4, KeyedTransform{bend, SAMPLE_KEY, 0}, 0);
    });
    // The deformation works in place, so the expected positions start as a copy of the stored
    // shape.
    std::vector<Vector> want = v;
    ASSERT_TRUE(DeformGeoHMesh(s.doc, mesh, 4, want.data(), 4));
    // Vertex 1 has full weight and starts at y = 0. Requiring it to move keeps the comparison
    // below from passing on an unbent mesh.
    EXPECT_GT(std::fabs(want[1].y - v[1].y), 0.1);
    GMCache* c = GetMeshCache(s.doc, mesh, 4);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->flags & GMC_SKINNED);
    ASSERT_TRUE(c->Update(false));
    for (int32_t i = 0; i < 4; ++i) {
      const Vector p = c->GetVertex(i);
      EXPECT_NEAR(p.x, want[i].x, 1e-6) << i;
      EXPECT_NEAR(p.y, want[i].y, 1e-6) << i;
      EXPECT_NEAR(p.z, want[i].z, 1e-6) << i;
    }
    // The caches go while the scene and the hook table are both still there.
    DeleteMeshCaches(s.doc);
  }
  UninstallBatchHookTable();
}

}  // namespace
