// Normalisation across joints: two children holding 0.3 and 0.5 of a vertex
// leave 0.2 to the parent with and without the parent taking the rest, and
// every vertex sums to 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "geoh/geohnorm.h"
#include "geoh/geohops.h"
#include "geoh/geohweights.h"
#include "mesh/testkit.h"
#include "scene/geohobj.h"
#include "scenedb/objattr.h"

namespace {

// Builds the same small scene once for each value of the rest flag, weights a parent and its two
// children on one mesh, normalises it and reads every vertex back joint by joint. The weights have
// to be in place before the normaliser runs, and each edit goes through Fill. A last scene, whose
// mesh has no parent, checks the failure result.
TEST(GeoHNorm, ChildrenShareAndTheParentTakesTheRest) {
  for (bool rest : {true, false}) {
    meshtest::MeshScene s;
    const int32_t mesh = s.AddMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{7, {0, 1, 2}}, {7, {1, 3, 2}}});
    int32_t root = -1, a = -1, b = -1;
    s.Fill([&] {
      root = CreateGeoHObj(s.doc, 0, 0, -1, -1, false);
      a = CreateGeoHObj(s.doc, 0, 0, root, -1, false);
      b = CreateGeoHObj(s.doc, 0, 0, root, -1, false);
      zv::SetMeshParent(s.doc, mesh, root);
      // Vertex 0 gets 0.3 + 0.5 = 0.8 from the children. Vertices 1 and 2 already sum to 1 under
      // the root and vertex 3 under a, so they must come back unchanged.
      const uint8_t rootMask[4] = {0, 1, 1, 0}, aMask[4] = {1, 0, 0, 1}, bMask[4] = {1, 0, 0, 0};
      const float rootW[4] = {0, 1, 1, 0}, aW[4] = {0.3f, 0, 0, 1.0f}, bW[4] = {0.5f, 0, 0, 0};
      InitGeoHWeights(s.doc, root, mesh, rootMask, rootW);  // the parent does not list vertex 0
      InitGeoHWeights(s.doc, a, mesh, aMask, aW);
      InitGeoHWeights(s.doc, b, mesh, bMask, bW);
    });
    int32_t changed = 0;
    s.Fill([&] { changed = NormalizeGeoHMeshWeights(s.doc, mesh, rest); });
    EXPECT_EQ(changed > 0, !rest) << "the normaliser has work only when the parent did not take the rest";
    const float want[4][3] = {{0.2f, 0.3f, 0.5f}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (int32_t v = 0; v < 4; ++v) {
      std::vector<int32_t> joints;
      std::vector<float> w;
      ASSERT_EQ(GetVertexJointWeights(s.doc, mesh, v, joints, w), 3);
      double sum = 0;
      for (int k = 0; k < 3; ++k) {
        const int32_t o = k == 0 ? root : k == 1 ? a : b;
        // Finding the joint by object keeps the check independent of the order in which joints are
        // reported.
        const auto at = std::find(joints.begin(), joints.end(), o);
        ASSERT_NE(at, joints.end());
        EXPECT_NEAR(w[at - joints.begin()], want[v][k], 1e-6) << "rest " << rest << " vertex " << v << " joint " << k;
        sum += w[at - joints.begin()];
      }
      EXPECT_NEAR(sum, 1.0, 1e-5);
    }
    if (rest) EXPECT_EQ(GetGeoHDeformMode(s.doc, a), 2);
  }
  meshtest::MeshScene lone;
  const int32_t m = lone.AddMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{7, {0, 1, 2}}});
  // The result is -1 here, so a mesh that cannot be normalised differs from one that needed no
  // change.
  EXPECT_EQ(NormalizeGeoHMeshWeights(lone.doc, m, true), -1) << "no parent";
}

}  // namespace
