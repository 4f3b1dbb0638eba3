#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "mesh/meshaxs.h"
#include "mesh/meshhooks.h"
#include "reproject/vstimewarp.h"
#include "scenedb/rowattr.h"
#include "support/trkscene.h"
#include "reproject/meshscene.h"

namespace {

using Edge = std::pair<std::tuple<float, float, float>, std::tuple<float, float, float>>;

struct MeshScene : rptest::MeshScene {
  // The edges as unordered pairs of positions.
  std::set<Edge> Edges(int32_t m) {
    Tab<FVector> pts;
    Tab<int32_t> pairs;
    MeshContourEdges(doc, Transform(), m, 0, pts, pairs);
    std::set<Edge> out;
    std::vector<bool> used(size_t(pts.Count()), false);
    for (int32_t k = 0; k + 1 < pairs.Count(); k += 2) {
      EXPECT_LT(pairs[k], pairs[k + 1]);
      const FVector a = pts[pairs[k]], b = pts[pairs[k + 1]];
      used[size_t(pairs[k])] = used[size_t(pairs[k + 1])] = true;
      auto ta = std::make_tuple(a.x, a.y, a.z), tb = std::make_tuple(b.x, b.y, b.z);
      out.insert(ta < tb ? Edge{ta, tb} : Edge{tb, ta});
    }
    EXPECT_EQ(int32_t(out.size()) * 2, pairs.Count()) << "an edge twice";
    EXPECT_TRUE(std::all_of(used.begin(), used.end(), [](bool u) { return u; })) << "a point no edge uses";
    return out;
  }
};

// Corner i of a cube of half size 1 about c: x from bit 0, y from bit 1, z from bit 2.
Vector Corner(const Vector& c, int i) { return c + Vector(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1); }

// The six quads, counter-clockwise seen from outside, each split into two
// triangles whose diagonal is not a real edge.
std::vector<MeshFace> CubeFaces(bool separate) {
  const int quads[6][4] = {{1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3}, {0, 1, 5, 4}, {4, 5, 7, 6}, {0, 2, 3, 1}};
  std::vector<MeshFace> f;
  for (int q = 0; q < 6; ++q) {
    int v[4];
    for (int k = 0; k < 4; ++k) v[k] = separate ? 4 * q + k : quads[q][k];
    f.push_back(MeshFace{3, {v[0], v[1], v[2]}});
    f.push_back(MeshFace{6, {v[0], v[2], v[3]}});
  }
  return f;
}
std::vector<Vector> CubeVertices(const Vector& c, bool separate) {
  const int quads[6][4] = {{1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3}, {0, 1, 5, 4}, {4, 5, 7, 6}, {0, 2, 3, 1}};
  std::vector<Vector> v;
  if (!separate) {
    for (int i = 0; i < 8; ++i) v.push_back(Corner(c, i));
  } else {
    for (const auto& q : quads)
      for (int k = 0; k < 4; ++k) v.push_back(Corner(c, q[k]));
  }
  return v;
}

std::set<Edge> CornerEdges(const Vector& c, const std::vector<std::pair<int, int>>& e) {
  std::set<Edge> out;
  for (const auto& [i, j] : e) {
    const FVector a(Corner(c, i)), b(Corner(c, j));
    auto ta = std::make_tuple(a.x, a.y, a.z), tb = std::make_tuple(b.x, b.y, b.z);
    out.insert(ta < tb ? Edge{ta, tb} : Edge{tb, ta});
  }
  return out;
}

TEST(MeshContourEdges, CubeAlongADiagonalAndFaceOnWeldedOrNot) {
  for (const bool separate : {false, true}) {
    SCOPED_TRACE(separate);
    MeshScene ms;
    // The camera at the origin looks down -z; a cube straight ahead shows its +z face.
    const Vector ahead(0, 0, -10), diagonal(-6, -6, -6);
    const int32_t a = ms.Add(CubeVertices(ahead, separate), CubeFaces(separate));
    const int32_t d = ms.Add(CubeVertices(diagonal, separate), CubeFaces(separate));
    EXPECT_EQ(ms.Edges(a), CornerEdges(ahead, {{4, 5}, {5, 7}, {7, 6}, {6, 4}}));
    // Along the body diagonal: the hexagon that leaves out corners 0 and 7.
    EXPECT_EQ(ms.Edges(d), CornerEdges(diagonal, {{1, 3}, {3, 2}, {2, 6}, {6, 4}, {4, 5}, {5, 1}}));
  }
}

TEST(MeshContourEdges, TriangleSplitQuadOutsideInputAndNoFaces) {
  MeshScene ms;
  const int32_t tri = ms.Add({{0, 0, -5}, {1, 0, -5}, {0, 1, -5}}, {MeshFace{7, {0, 1, 2}}});
  EXPECT_EQ(ms.Edges(tri).size(), 3u);
  // A quad split along 0-2: the diagonal is never an edge, the four sides are.
  const std::vector<Vector> q = {{0, 0, -5}, {1, 0, -5}, {1, 1, -5}, {0, 1, -5}};
  const int32_t quad = ms.Add(q, {MeshFace{3, {0, 1, 2}}, MeshFace{6, {0, 2, 3}}});
  const auto e = ms.Edges(quad);
  EXPECT_EQ(e.size(), 4u);
  const auto diag = std::make_pair(std::make_tuple(0.f, 0.f, -5.f), std::make_tuple(1.f, 1.f, -5.f));
  EXPECT_EQ(e.count(diag), 0u);
  // A face naming a vertex the mesh lacks is skipped.
  const int32_t bad = ms.Add({{0, 0, -5}, {1, 0, -5}, {0, 1, -5}}, {MeshFace{7, {0, 1, 2}}, MeshFace{7, {0, 1, 9}}});
  EXPECT_EQ(ms.Edges(bad).size(), 3u);
  // Two triangles of one plane facing the camera, each with its own vertices:
  // equal positions weld, so their shared edge is inner and only the four
  // sides remain; moved apart by 1e-6, nothing is shared and all six remain.
  for (const double dz : {0.0, 1e-6}) {
    const int32_t two = ms.Add({{0, 0, -5}, {1, 0, -5}, {0, 1, -5}, {1, 0, -5 - dz}, {1, 1, -5}, {0, 1, -5}},
                               {MeshFace{7, {0, 1, 2}}, MeshFace{7, {3, 4, 5}}});
    EXPECT_EQ(ms.Edges(two).size(), dz == 0 ? 4u : 6u) << dz;
  }
  const int32_t none = ms.Add({{0, 0, -5}}, {});
  EXPECT_TRUE(ms.Edges(none).empty());
}

}  // namespace
