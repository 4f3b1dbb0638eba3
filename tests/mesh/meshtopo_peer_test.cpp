// Caches, quads, shown edges, nearest points and falloff weights on OBJ files
// exported by Blender, against Blender's own polygons, edge counts and BVH
// nearest points, numpy's unique maps and scipy's shortest paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "mesh/meshscratch.h"
#include "mesh/meshtopo.h"
#include "mesh/objimport.h"
#include "testkit.h"
#include "support/testpaths.h"

namespace {

using meshtest::MeshScene;

// The shell's exit status is the answer: command -v returns 0 only when it finds blender on the
// PATH, and the redirects keep the test log quiet.
bool HaveBlender() { return std::system("command -v blender >/dev/null 2>&1") == 0; }

struct Ref {
  std::string name, file;
  int32_t edges = 0;
  std::vector<std::vector<int32_t>> polys;
};

// Each "p" line is added to the object read last, so an "object" line has to come before its
// polygons. A line "p 4 0 1 3 2" becomes the ring {0, 1, 3, 2}. A file that can't be opened gives
// an empty list, which SetUp catches through its count of objects.
std::vector<Ref> ReadRefs(const std::string& path) {
  std::vector<Ref> out;
  std::ifstream f(path);
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string tag;
    in >> tag;
    if (tag == "object") {
      Ref r;
      int32_t np;
      in >> r.name >> r.file >> np >> r.edges;
      out.push_back(r);
    } else if (tag == "p") {
      int32_t k;
      in >> k;
      std::vector<int32_t> p(static_cast<size_t>(k));
      for (int32_t& v : p) in >> v;
      out.back().polys.push_back(p);
    }
  }
  return out;
}

// A ring rotated to start at its smallest entry.
std::vector<int32_t> Canon(std::vector<int32_t> r) {
  // Rotating keeps the winding: {5, 2, 7} becomes {2, 7, 5}, while the reversed ring {7, 2, 5}
  // becomes {2, 5, 7} and still compares as different.
  std::rotate(r.begin(), std::min_element(r.begin(), r.end()), r.end());
  return r;
}

class TopoPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here, like a failed ASSERT below, also keeps the test body from running, so the tests
    // can rely on refs being filled.
    if (!HaveBlender()) GTEST_SKIP() << "blender is not installed";
    out = s.dir.File("bl");
    const std::string cmd = "blender --background --factory-startup --python '" + SourceDir() +
                            "/tests/mesh/blender_topo.py' -- export '" + out + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    refs = ReadRefs(out + "/topo.txt");
    ASSERT_EQ(refs.size(), 3u);
  }
  // GoogleTest builds a new fixture for each test, so each one runs the export again into its own
  // scene's folder. Within a test the scene is shared by all objects, and m tells their meshes
  // apart.
  MeshScene s;
  std::string out;
  std::vector<Ref> refs;
};

TEST_F(TopoPeer, QuadsAndShownEdgesEqualBlendersMesh) {
  for (const Ref& r : refs) {
    SCOPED_TRACE(r.name);
    int32_t m = -1;
    bool read = false;
    // The result is carried out of the lambda and asserted afterwards, because an ASSERT inside it
    // would only leave the lambda and not the test.
    s.Fill([&] { read = zv::ReadOBJ(s.doc, r.file.c_str(), &m); });
    ASSERT_TRUE(read);
    ASSERT_TRUE(zv::HasOriginalVertexNumbers(s.doc, m));
    std::vector<MeshFace> q;
    zv::Quads(s.doc, m, q);
    // Multisets ignore the order of the faces but still count them, so a polygon listed twice
    // would not pass for one.
    std::multiset<std::vector<int32_t>> ours, theirs;
    for (const MeshFace& f : q) {
      std::vector<int32_t> ring = {f.v[0], f.v[1], f.v[2]};
      // A negative flg marks a quad and holds its fourth corner as the complement: -6 means vertex
      // 5.
      if (f.flg < 0) ring.push_back(~f.flg);
      // Blender's polygons use its own vertex numbers, so the corners are mapped back to those
      // before the rings are compared.
      for (int32_t& v : ring) v = zv::GetOriginalVertex(s.doc, m, v);
      ours.insert(Canon(ring));
    }
    for (const auto& p : r.polys) theirs.insert(Canon(p));
    EXPECT_EQ(ours, theirs);
    zv::MeshVertexMaps om;
    zv::GetMeshOriginalInfo(s.doc, m, om, 0);
    std::vector<int32_t> first;
    std::vector<zv::MeshEdge> e;
    zv::ShownEdges(s.doc, m, true, first, e, om.nVtx, om.toVtx);
    // ShownEdges lists an edge once in each direction, hence the halving; the edge table below is
    // compared without it.
    EXPECT_EQ(static_cast<int32_t>(e.size()) / 2, r.edges);
    const zv::MeshEdge* table;
    EXPECT_EQ(zv::GetMeshEdgeTable(s.doc, m, &table), r.edges);
  }
}

TEST_F(TopoPeer, CachesFalloffAndNearestPointsEqualNumpyScipyAndBlender) {
  for (const Ref& r : refs) {
    SCOPED_TRACE(r.name);
    int32_t m = -1;
    bool read = false;
    s.Fill([&] { read = zv::ReadOBJ(s.doc, r.file.c_str(), &m); });
    ASSERT_TRUE(read);
    const int32_t n = zv::NMeshVtx(s.doc, m);
    // The dump writes one normal and one texture coordinate beside each vertex, so both arrays
    // must be as long as the vertex array.
    ASSERT_EQ(s.doc.GetCount(A_MESH, m, MESH_NORMAL), n);
    ASSERT_EQ(s.doc.GetCount(A_MESH, m, MESH_TEXC), n);
    const std::string in = out + "/dump.txt", res = out + "/unique.txt";
    const double radius = 1.7;
    Vector lo, hi;
    zv::GetMeshBBox(s.doc, m, lo, hi);
    std::mt19937 rng(11);
    // Factors from -0.5 to 1.5 stretch the bounding box by half its size on each side, so queries
    // can fall inside it as well as around it.
    std::uniform_real_distribution<double> U(-0.5, 1.5);
    std::vector<Vector> queries;
    for (int k = 0; k < 60; ++k)
      queries.emplace_back(lo.x + U(rng) * (hi.x - lo.x), lo.y + U(rng) * (hi.y - lo.y), lo.z + U(rng) * (hi.z - lo.z));
    std::vector<uint8_t> sel(static_cast<size_t>(n), 0);
    sel[0] = 1;
    sel[static_cast<size_t>(n / 2)] = 1;
    {
      // The stream closes at the end of this block, which flushes the file before the command
      // below reads it. Seventeen digits bring a double back unchanged.
      std::ofstream f(in);
      f.precision(17);
      f << n << "\n";
      for (int32_t i = 0; i < n; ++i) {
        const Vector p = zv::GetMeshVtx(s.doc, m, i), nn = zv::GetMeshNormal(s.doc, m, i);
        const Point t = zv::GetMeshTexCo(s.doc, m, i);
        f << p.x << " " << p.y << " " << p.z << " " << nn.x << " " << nn.y << " " << nn.z << " " << t.x << " "
          << t.y << "\n";
      }
      const int32_t nf = zv::NMeshFace(s.doc, m);
      f << "e " << 3 * nf << "\n";
      for (int32_t i = 0; i < nf; ++i) {
        const MeshFace t = zv::GetMeshFace(s.doc, m, i);
        for (int k = 0; k < 3; ++k) f << t.v[k] << " " << t.v[(k + 1) % 3] << "\n";
      }
      // These are the same radius and the same two seeds, 0 and n / 2, that sel and the falloff
      // call use.
      f << "sel " << radius << " 0 " << n / 2 << "\n";
      f << "q " << queries.size() << "\n";
      for (const Vector& q : queries) f << q.x << " " << q.y << " " << q.z << "\n";
    }
    const std::string cmd = "blender --background --factory-startup --python '" + SourceDir() +
                            "/tests/mesh/blender_topo.py' -- unique '" + in + "' '" + res + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream f(res);
    std::vector<std::vector<double>> rows;
    std::string line;
    while (std::getline(f, line)) {
      std::istringstream ls(line);
      std::vector<double> row;
      double x;
      while (ls >> x) row.push_back(x);
      rows.push_back(row);
    }
    // Rows 0 to 2 are the unique maps of positions, normals and texture coordinates, row 3 holds
    // path lengths, and each query adds one row of x, y, z and distance.
    ASSERT_EQ(rows.size(), 4u + queries.size());
    zv::MeshVertexMaps u;
    ASSERT_EQ(zv::GetMeshUniqueMap(s.doc, m, u, 0), n);
    const int32_t* to[3] = {u.toVtx, u.toNorm, u.toTex};
    for (int k = 0; k < 3; ++k) {
      ASSERT_EQ(rows[k].size(), static_cast<size_t>(n));
      for (int32_t i = 0; i < n; ++i) EXPECT_EQ(to[k][i], static_cast<int32_t>(rows[k][i])) << k << " " << i;
    }
    const int32_t* cls;
    zv::GetMeshRepeatMap(s.doc, m, 0, nullptr, &cls);
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(cls[i], u.toVtx[i]);
    std::vector<float> w(static_cast<size_t>(n));
    zv::MeshFalloffWeights(s.doc, m, sel.data(), radius, w.data());
    // Weights fall linearly to zero at the radius: a path of 0.85 with radius 1.7 gives 0.5.
    for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(w[i], std::max(0.0, 1.0 - rows[3][i] / radius), 3e-6) << i;
    ParallelTaskPool p4(4);
    for (size_t k = 0; k < queries.size(); ++k) {
      const std::vector<double>& b = rows[4 + k];
      zv::MeshSurfacePoint a;
      const double d = zv::ClosestPointOnMesh(s.doc, m, queries[k], 1e9, a, &p4);
      // Blender's tree holds single-precision coordinates.
      EXPECT_NEAR(d, b[3], 1e-6) << k;
      EXPECT_NEAR((a.point - Vector(b[0], b[1], b[2])).Length(), 0.0, 1e-5) << k;
      EXPECT_NEAR(a.w0 + a.w1 + a.w2, 1.0, 1e-12);
    }
  }
}

}  // namespace
