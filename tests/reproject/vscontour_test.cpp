#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "mesh/meshaxs.h"
#include "mesh/meshhooks.h"
#include "reproject/vstimewarp.h"
#include "scenedb/rowattr.h"
#include "reproject/meshscene.h"
#include "support/trkscene.h"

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

TEST(MeshContourEdges, RandomClosedMeshesEqualABruteForceSilhouetteTest) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1, 1);
  int32_t compared = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    MeshScene ms;
    std::vector<Vector> v;
    std::vector<MeshFace> f;
    rptest::Blob(rng, Vector(2 * u(rng), 2 * u(rng), -6 + u(rng)), 1.0, 8 + round, 12 + 2 * round, v, f);
    const int32_t m = ms.Add(v, f);
    // A camera turned and moved a little: toCamera is not the identity.
    Transform toCamera;
    toCamera.RotFromAnglesXYZ(Vector(0.2 * u(rng), 0.2 * u(rng), 0.2 * u(rng)));
    toCamera.SetRow(3, Vector(0.3 * u(rng), 0.3 * u(rng), 0.3 * u(rng)));
    const std::vector<Vector> cam = rptest::CameraVertices(ms.doc, m, toCamera);
    // Every edge of two faces whose true normals point to either side of the
    // camera is a contour edge; the blobs have no border. Edges within float
    // rounding of edge-on are left out of the comparison.
    std::map<std::pair<int32_t, int32_t>, std::vector<double>> sides;
    for (const MeshFace& face : f) {
      const Vector &a = cam[size_t(face.v[0])], &b = cam[size_t(face.v[1])], &c = cam[size_t(face.v[2])];
      const Vector n = Cross(b - a, c - a);
      for (int e = 0; e < 3; ++e) {
        const int32_t i = face.v[e], j = face.v[(e + 1) % 3];
        const Vector mid = (cam[size_t(i)] + cam[size_t(j)]) * 0.5;
        const double d = Dot(n, mid) / (std::sqrt(Dot(n, n)) * std::sqrt(Dot(mid, mid)));
        sides[std::minmax(i, j)].push_back(d);
      }
    }
    std::set<Edge> want, unsure;
    for (const auto& [e, d] : sides) {
      ASSERT_EQ(d.size(), 2u) << "a closed mesh";
      auto key = [&](int32_t i) {
        const FVector p(cam[size_t(i)]);
        return std::make_tuple(p.x, p.y, p.z);
      };
      const auto a = key(e.first), b = key(e.second);
      const Edge edge = a < b ? Edge{a, b} : Edge{b, a};
      if (std::fabs(d[0]) < 1e-5 || std::fabs(d[1]) < 1e-5)
        unsure.insert(edge);
      else if ((d[0] > 0) != (d[1] > 0))
        want.insert(edge);
    }
    Tab<FVector> pts;
    Tab<int32_t> pairs;
    MeshContourEdges(ms.doc, toCamera, m, 0, pts, pairs);
    std::set<Edge> got;
    for (int32_t k = 0; k + 1 < pairs.Count(); k += 2) {
      const FVector a = pts[pairs[k]], b = pts[pairs[k + 1]];
      auto ta = std::make_tuple(a.x, a.y, a.z), tb = std::make_tuple(b.x, b.y, b.z);
      const Edge edge = ta < tb ? Edge{ta, tb} : Edge{tb, ta};
      if (!unsure.count(edge)) got.insert(edge);
    }
    EXPECT_EQ(got, want);
    EXPECT_GT(want.size(), 10u);
    compared += int32_t(want.size());
  }
  EXPECT_GT(compared, 300);
}

}  // namespace
