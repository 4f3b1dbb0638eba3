// Weight expansion against scipy's shortest paths over the mesh's edge
// graph: the joint's weights fall as max(0, 1 - d / distance), the other
// joint takes the rest, and a stale binding changes nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "geoh/geohexpand.h"
#include "geoh/geohops.h"
#include "geoh/geohweights.h"
#include "mesh/testkit.h"
#include "scene/geohobj.h"
#include "scenedb/objattr.h"

namespace {

TEST(GeoHExpand, FalloffAlongEdgesMatchesScipy) {
  if (std::system("/usr/bin/python3 -c 'import scipy' >/dev/null 2>&1") != 0) GTEST_SKIP() << "scipy is missing";
  meshtest::MeshScene s;
  const int N = 6;  // 6 x 6 vertices, unevenly spaced columns
  std::vector<Vector> v;
  for (int j = 0; j < N; ++j)
    for (int i = 0; i < N; ++i) v.emplace_back(i + 0.3 * i * i / N, j * 0.8, 0.1 * ((i + j) % 3));
  std::vector<MeshFace> f;
  for (int j = 0; j + 1 < N; ++j)
    for (int i = 0; i + 1 < N; ++i) {
      const int a = j * N + i, b = a + 1, c = a + N, d = c + 1;
      f.push_back(MeshFace{7, {a, b, d}});
      f.push_back(MeshFace{7, {a, d, c}});
    }
  const int32_t mesh = s.AddMesh(v, f);
  const int32_t nv = static_cast<int32_t>(v.size()), seed = 2 * N + 2;
  int32_t root = -1, joint = -1;
  s.Fill([&] {
    root = CreateGeoHObj(s.doc, 0, 0, -1, -1, false);
    joint = CreateGeoHObj(s.doc, 0, 0, root, -1, false);
    zv::SetMeshParent(s.doc, mesh, root);
    std::vector<uint8_t> all(nv, 1), one(nv, 0);
    std::vector<float> ones(nv, 1.0f);
    one[seed] = 1;
    InitGeoHWeights(s.doc, root, mesh, all.data(), ones.data());
    InitGeoHWeights(s.doc, joint, mesh, one.data(), ones.data());
  });
  const double distance = 2.5;
  bool ok = false;
  s.Fill([&] { ok = ExpandGeoHWeights(s.doc, joint, distance); });
  ASSERT_TRUE(ok);

  // scipy: the shortest paths from the seed over the edges.
  std::ostringstream py;
  py.precision(17);
  py << "import numpy as np\nfrom scipy.sparse.csgraph import dijkstra\n";
  py << "v=np.array([";
  for (const Vector& p : v) py << "[" << p.x << "," << p.y << "," << p.z << "],";
  py << "])\nf=np.array([";
  for (const MeshFace& m : f) py << "[" << m.v[0] << "," << m.v[1] << "," << m.v[2] << "],";
  py << "])\ne=np.concatenate([f[:,[0,1]],f[:,[1,2]],f[:,[0,2]]])\n";
  py << "w=np.linalg.norm(v[e[:,0]]-v[e[:,1]],axis=1)\n";
  // A dense matrix: an edge of two faces is set twice, not summed.
  py << "g=np.zeros((len(v),len(v)))\ng[e[:,0],e[:,1]]=w\n";
  py << "d=dijkstra(g,directed=False,indices=" << seed << ")\n";
  py << "print(' '.join(repr(float(x)) for x in d))\n";
  const std::string script = s.dir.File("d.py"), out = s.dir.File("d.txt");
  std::ofstream(script) << py.str();
  ASSERT_EQ(std::system(("/usr/bin/python3 '" + script + "' > '" + out + "'").c_str()), 0);
  std::ifstream in(out);
  for (int32_t i = 0; i < nv; ++i) {
    double d = 0;
    ASSERT_TRUE(in >> d);
    const double want = std::max(0.0, 1.0 - d / distance);
    std::vector<int32_t> joints;
    std::vector<float> w;
    ASSERT_GT(GetVertexJointWeights(s.doc, mesh, i, joints, w), 0);
    double mine = 0, sum = 0;
    for (size_t k = 0; k < joints.size(); ++k) {
      if (joints[k] == joint) mine = w[k];
      sum += w[k];
    }
    EXPECT_NEAR(mine, want, 1e-6) << i;
    EXPECT_NEAR(sum, 1.0, 1e-5) << "the other joint takes the rest at " << i;
  }

  // A stale binding (the mesh gained a vertex): false, nothing changed.
  s.Fill([&] { zv::SetMeshVtx(s.doc, mesh, nv, Vector(9, 9, 9)); });
  const std::string grown = s.Bytes();
  s.Fill([&] { ok = ExpandGeoHWeights(s.doc, joint, distance); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(s.Bytes(), grown);
}

}  // namespace
