// Quads, directed edges, falloff weights, nearest points and the edge
// accumulator, against formulas and independent brute-force searches.
#include "mesh/meshtopo.h"

#include <gtest/gtest.h>

#include <queue>
#include <random>

#include "testkit.h"

using meshtest::MeshScene;

namespace {

// A grid of (n+1) x (n+1) vertices in z = bump(x, y), split into quads of
// two triangles with hidden diagonals; seam: the column x = n/2 is doubled
// (the right half uses its own copies).
struct Grid {
  std::vector<Vector> v;
  std::vector<MeshFace> f;
};
// The tables left and right turn a grid position into a vertex index and differ only in the seam
// column. For n = 4 with a seam, row 0 takes indices 0 to 5, where left[2] is 2 and right[2] is 3.
// The mesh then has 30 vertices instead of 25.
Grid MakeGrid(int n, bool seam) {
  Grid g;
  auto z = [](double x, double y) { return 0.3 * std::sin(x) * std::cos(0.7 * y); };
  std::vector<int32_t> left((n + 1) * (n + 1)), right((n + 1) * (n + 1));
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      const int32_t id = static_cast<int32_t>(g.v.size());
      g.v.emplace_back(i * 0.5, j * 0.5, z(i * 0.5, j * 0.5));
      left[j * (n + 1) + i] = right[j * (n + 1) + i] = id;
      if (seam && i == n / 2) {
        right[j * (n + 1) + i] = static_cast<int32_t>(g.v.size());
        // The copy is computed by the same expressions as the first vertex, so the two are equal
        // bit for bit and exact comparison can find them.
        g.v.emplace_back(i * 0.5, j * 0.5, z(i * 0.5, j * 0.5));
      }
    }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      // Cells from column n / 2 on take the copies, so the faces on the two sides of the seam
      // share no vertex index.
      const std::vector<int32_t>& m = i >= n / 2 ? right : left;
      const int32_t a = m[j * (n + 1) + i], b = m[j * (n + 1) + i + 1], c = m[(j + 1) * (n + 1) + i + 1],
                    d = m[(j + 1) * (n + 1) + i];
      // Bit k of flg shows the edge from corner k to the next one. The value 3 leaves out edge 2,
      // which is c-a here; the 6 below leaves out edge 0, which is a-c. The halves run their
      // common diagonal in opposite directions.
      g.f.push_back(MeshFace{3, {a, b, c}});  // hidden c-a
      g.f.push_back(MeshFace{6, {a, c, d}});  // hidden a-c
    }
  return g;
}

// Closest point of a triangle by region tests (Ericson), in double.
Vector ClosestOnTriangle(const Vector& p, const Vector& a, const Vector& b, const Vector& c) {
  const Vector ab = b - a, ac = c - a, ap = p - a;
  const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
  // The corner and edge regions return early, so the last lines are reached only when the
  // projection of p lies inside the triangle.
  if (d1 <= 0 && d2 <= 0) return a;
  const Vector bp = p - b;
  const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return b;
  const double vc = d1 * d4 - d3 * d2;
  // The divisor d1 - d3 is the squared length of ab. With a = (0, 0, 0), b = (1, 0, 0), c = (0, 1,
  // 0) and p = (0.5, -1, 0), d1 is 0.5, d3 is -0.5 and vc is -1, which gives (0.5, 0, 0).
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
  const Vector cp = p - c;
  const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return c;
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
  // The sum is the squared length of the cross product of ab and ac, so it is zero only for a
  // triangle without area. For the same triangle and p = (0.2, 0.3, 1), va, vb and vc are 0.5, 0.2
  // and 0.3, and the result is (0.2, 0.3, 0).
  const double den = 1 / (va + vb + vc);
  return a + ab * (vb * den) + ac * (vc * den);
}

TEST(MeshTopo, QuadsMergePairsAcrossHiddenDiagonals) {
  MeshScene s;
  const Grid g = MakeGrid(4, false);
  const int32_t m = s.AddMesh(g.v, g.f);
  std::vector<MeshFace> q;
  zv::Quads(s.doc, m, q);
  ASSERT_EQ(q.size(), 16u);
  for (size_t k = 0; k < q.size(); ++k) {
    ASSERT_LT(q[k].flg, 0);
    const int32_t ring[4] = {q[k].v[0], q[k].v[1], q[k].v[2], ~q[k].flg};
    const MeshFace& t0 = g.f[2 * k];
    // Quad k must come from triangles 2k and 2k + 1: the corners a, b, c of the first, then d, the
    // last corner of the second.
    const int32_t want[4] = {t0.v[0], t0.v[1], t0.v[2], g.f[2 * k + 1].v[2]};
    bool same = false;
    // The ring may start at any corner, but it must run in the same direction; a reversed ring
    // matches none of the four rotations.
    for (int r = 0; r < 4; ++r) {
      bool ok = true;
      for (int i = 0; i < 4; ++i) ok = ok && ring[i] == want[(i + r) % 4];
      same = same || ok;
    }
    EXPECT_TRUE(same) << k;
  }
}

TEST(MeshTopo, QuadsKeepTrianglesThatDoNotPair) {
  MeshScene s;
  // Both halves run the diagonal 0-2 the same way; a plain triangle stays.
  const int32_t m = s.AddMesh({Vector(0, 0, 0), Vector(1, 0, 0), Vector(1, 1, 0), Vector(0, 1, 0)},
                              {MeshFace{3, {0, 1, 2}}, MeshFace{3, {0, 3, 2}}, MeshFace{7, {1, 2, 3}}});
  std::vector<MeshFace> q;
  zv::Quads(s.doc, m, q);
  // Both flagged triangles hide their edge from 2 to 0. Pairing needs one of them to run it from 0
  // to 2, so all three faces come back as triangles.
  ASSERT_EQ(q.size(), 3u);
  for (const MeshFace& f : q) EXPECT_GE(f.flg, 0);
}

TEST(MeshTopo, ShownEdgesOfOneAndTwoTriangles) {
  MeshScene s;
  const int32_t m =
      s.AddMesh({Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), Vector(1, 1, 0)}, {MeshFace{7, {0, 1, 2}}});
  std::vector<int32_t> first;
  std::vector<zv::MeshEdge> e;
  zv::ShownEdges(s.doc, m, false, first, e, 0, nullptr);
  // Three edges, each listed in both directions; face1 stays -1 because no second face shares
  // them.
  ASSERT_EQ(e.size(), 6u);
  for (const zv::MeshEdge& r : e) {
    EXPECT_EQ(r.face0, 0);
    EXPECT_EQ(r.face1, -1);
  }
  // An entry gives the position of a vertex's first edge in e, with two edges leaving each corner.
  // Vertex 3 is in no face yet and gets -1.
  EXPECT_EQ(first, (std::vector<int32_t>{0, 2, 4, -1}));
  s.Fill([&] { zv::SetMeshFace(s.doc, m, 1, MeshFace{7, {1, 3, 2}}); });
  zv::ShownEdges(s.doc, m, false, first, e, 0, nullptr);
  // The two triangles have five distinct edges, since 1-2 is shared. Its rows name the newer face
  // 1 first, in both directions.
  ASSERT_EQ(e.size(), 10u);
  for (const zv::MeshEdge& r : e)
    if ((r.a == 1 && r.b == 2) || (r.a == 2 && r.b == 1)) {
      EXPECT_EQ(r.face0, 1);
      EXPECT_EQ(r.face1, 0);
    }
}

TEST(MeshTopo, ShownEdgesThroughMapsLeaveOpenVerticesOut) {
  MeshScene s;
  const Grid g = MakeGrid(4, true);
  const int32_t m = s.AddMesh(g.v, g.f);
  std::vector<int32_t> first;
  std::vector<zv::MeshEdge> e;
  // Shown edges of a 4 x 4 quad grid: 2 * 4 * 5 = 40, each listed both ways.
  zv::MeshVertexMaps u;
  zv::GetMeshUniqueMap(s.doc, m, u, 0);
  zv::ShownEdges(s.doc, m, true, first, e, u.nVtx, u.toVtx);
  EXPECT_EQ(e.size(), 80u);
  // The five seam copies fold into their twins: 30 vertices make 25 places.
  EXPECT_EQ(u.nVtx, 25);
  // Without the map the seam column's edges appear twice over.
  zv::ShownEdges(s.doc, m, true, first, e, 0, nullptr);
  // The seam column has four edges; their second copies add 4 * 2 = 8 rows.
  EXPECT_EQ(e.size(), 80u + 8u);
  // A map leaving vertex 0 open drops its two shown edges (0-1, 0-5).
  std::vector<int32_t> map(u.toVtx, u.toVtx + g.v.size());
  map[0] = -1;
  zv::ShownEdges(s.doc, m, true, first, e, u.nVtx, map.data());
  // Two edges are lost in both directions: 80 - 4 = 76.
  EXPECT_EQ(e.size(), 76u);
  for (const zv::MeshEdge& r : e) EXPECT_TRUE(r.a >= 0 && r.b >= 0);
}

TEST(MeshTopo, FalloffEqualsShortestPathsWithSeamsAsOneVertex) {
  MeshScene s;
  const Grid g = MakeGrid(8, true);
  const int32_t m = s.AddMesh(g.v, g.f);
  // Uneven scale factors make the expected weights depend on path lengths in the scaled mesh and
  // not on the stored coordinates.
  const Vector scale(1.5, 0.5, 2.0);
  s.Fill([&] { s.doc.SetValue(DT_VEC, &scale, 24, A_MESH, m, MESH_SCALE); });
  const size_t n = g.v.size();
  std::vector<uint8_t> sel(n, 0);
  sel[0] = 1;
  sel[40] = 1;
  const double radius = 3.0;
  // Starting from -1, which no correct weight can be, shows up a vertex that was never written.
  std::vector<float> w(n, -1.0f);
  zv::MeshFalloffWeights(s.doc, m, sel.data(), radius, w.data());
  // Dijkstra over all face edges of the scaled mesh, coincident vertices joined
  // by zero-length edges.
  std::vector<std::vector<std::pair<int32_t, double>>> adj(n);
  auto P = [&](int32_t i) { return CompMul(g.v[i], scale); };
  for (const MeshFace& f : g.f)
    for (int k = 0; k < 3; ++k) {
      const int32_t a = f.v[k], b = f.v[(k + 1) % 3];
      const double d = (P(a) - P(b)).Length();
      adj[a].push_back({b, d});
      adj[b].push_back({a, d});
    }
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j)
      if (g.v[i].x == g.v[j].x && g.v[i].y == g.v[j].y && g.v[i].z == g.v[j].z) {
        adj[i].push_back({static_cast<int32_t>(j), 0.0});
        adj[j].push_back({static_cast<int32_t>(i), 0.0});
      }
  std::vector<double> dist(n, 1e300);
  std::priority_queue<std::pair<double, int32_t>, std::vector<std::pair<double, int32_t>>, std::greater<>> q;
  for (size_t i = 0; i < n; ++i)
    if (sel[i]) dist[i] = 0, q.push({0.0, static_cast<int32_t>(i)});
  while (!q.empty()) {
    auto [d, v] = q.top();
    q.pop();
    // A vertex is pushed again when a shorter path turns up, so older entries for it are stale and
    // are dropped here.
    if (d > dist[v]) continue;
    for (auto [u, l] : adj[v])
      if (d + l < dist[u]) dist[u] = d + l, q.push({d + l, u});
  }
  int32_t partial = 0;
  for (size_t i = 0; i < n; ++i) {
    // Capping the distance at the radius turns the 1e300 of an unreached vertex into weight 0; a
    // distance of 0.75 gives 0.75.
    const double want = std::max(0.0, 1.0 - std::min(dist[i], radius) / radius);
    EXPECT_NEAR(w[i], want, 2e-6) << i;
    partial += want > 0 && want < 1;
  }
  // Without enough weights strictly between 0 and 1, the comparison could pass on nothing but
  // seeds and vertices out of range.
  EXPECT_GT(partial, 10);
}

TEST(MeshTopo, FalloffOfNoSelectionAndHalfRadius) {
  MeshScene s;
  const int32_t m = s.AddMesh({Vector(0, 0, 0), Vector(1, 0, 0), Vector(2, 0, 0.0), Vector(1, 0, 0)},
                              {MeshFace{7, {0, 1, 2}}});
  std::vector<uint8_t> sel(4, 0);
  std::vector<float> w(4, -1.0f);
  zv::MeshFalloffWeights(s.doc, m, sel.data(), 2.0, w.data());
  // An empty selection must still write zeros over the -1 fill.
  EXPECT_EQ(w, (std::vector<float>{0, 0, 0, 0}));
  sel[0] = 1;
  zv::MeshFalloffWeights(s.doc, m, sel.data(), 2.0, w.data());
  EXPECT_EQ(w[0], 1.0f);
  EXPECT_EQ(w[1], 0.5f);
  EXPECT_EQ(w[3], 0.5f);  // split twin of vertex 1
  // Vertex 2 lies exactly at the radius, 1 - 2 / 2 = 0.
  EXPECT_EQ(w[2], 0.0f);
  // Selecting the face-less twin selects its place: vertex 1 and on from it.
  sel = {0, 0, 0, 1};
  zv::MeshFalloffWeights(s.doc, m, sel.data(), 2.0, w.data());
  EXPECT_EQ(w, (std::vector<float>{0.5f, 1, 0.5f, 1}));
}

TEST(MeshTopo, ClosestPointEqualsBruteForceForAnyWorkerCount) {
  MeshScene s;
  const Grid g = MakeGrid(12, true);
  const int32_t m = s.AddMesh(g.v, g.f);
  std::mt19937 rng(7);
  // The grid covers 0 to 6 in x and y with heights within 0.3 of zero, so the points also fall
  // beyond its border and on both sides of it.
  std::uniform_real_distribution<double> U(-1.0, 7.0), Z(-2.0, 2.0);
  ParallelTaskPool p4(4), p16(16);
  for (int t = 0; t < 200; ++t) {
    const Vector p(U(rng), U(rng), Z(rng));
    double best = 1e300;
    for (const MeshFace& f : g.f) best = std::min(best, (p - ClosestOnTriangle(p, g.v[f.v[0]], g.v[f.v[1]], g.v[f.v[2]])).Length());
    zv::MeshSurfacePoint a, b, c;
    const double d1 = zv::ClosestPointOnMesh(s.doc, m, p, 1e9, a, nullptr);
    const double d4 = zv::ClosestPointOnMesh(s.doc, m, p, 1e9, b, &p4);
    const double d16 = zv::ClosestPointOnMesh(s.doc, m, p, 1e9, c, &p16);
    EXPECT_NEAR(d1, best, 1e-9);
    // Exact equality is meant: the number of workers may change neither the distance nor which
    // face wins, even where neighbouring faces are equally near.
    EXPECT_EQ(d1, d4);
    EXPECT_EQ(d1, d16);
    EXPECT_EQ(a.face, b.face);
    EXPECT_EQ(a.face, c.face);
    EXPECT_NEAR(a.w0 + a.w1 + a.w2, 1.0, 1e-12);
    const MeshFace& f = g.f[a.face];
    // The weights belong to the face's corners in order, so blending those corners must give back
    // the reported point.
    const Vector q = g.v[f.v[0]] * a.w0 + g.v[f.v[1]] * a.w1 + g.v[f.v[2]] * a.w2;
    EXPECT_NEAR((q - a.point).Length(), 0.0, 1e-9);
    EXPECT_NEAR((p - a.point).Length(), d1, 1e-12);
  }
}

TEST(MeshTopo, ClosestPointBeyondACornerAndUnderTheLimit) {
  MeshScene s;
  const int32_t m = s.AddMesh({Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0)}, {MeshFace{7, {0, 1, 2}}});
  zv::MeshSurfacePoint out;
  EXPECT_NEAR(zv::ClosestPointOnMesh(s.doc, m, Vector(-1, -1, 1), 10, out), std::sqrt(3.0), 1e-15);
  EXPECT_EQ(out.face, 0);
  EXPECT_EQ(out.w0, 1.0);
  EXPECT_EQ(out.w1, 0.0);
  EXPECT_EQ(out.w2, 0.0);
  // The point is 1 above the triangle, farther than the limit of 0.5. The call returns -1 and also
  // overwrites the face left in out by the search before.
  EXPECT_EQ(zv::ClosestPointOnMesh(s.doc, m, Vector(0.2, 0.2, 1), 0.5, out), -1);
  EXPECT_EQ(out.face, -1);
}

// Numbers are given in order of first appearance, and a repeated pair gets its old number back.
// Direction counts, so (5, 3) gets 2 although (3, 5) already has 0.
TEST(MeshTopo, EdgeAccumulatorNumbersDirectedPairs) {
  zv::EdgeAccumulator acc;
  EXPECT_EQ(acc.AddEdge(3, 5), 0);
  EXPECT_EQ(acc.AddEdge(3, 1), 1);
  EXPECT_EQ(acc.AddEdge(3, 5), 0);
  EXPECT_EQ(acc.AddEdge(5, 3), 2);
  EXPECT_EQ(acc.AddEdge(3, 9), 3);
  EXPECT_EQ(acc.AddEdge(3, 1), 1);
  EXPECT_EQ(acc.Count(), 4);
  EXPECT_EQ(acc.First(2), 5);
  EXPECT_EQ(acc.Second(2), 3);
  // A negative vertex is refused with -1 instead of getting a number.
  EXPECT_EQ(acc.AddEdge(-1, 2), -1);
}

}  // namespace
