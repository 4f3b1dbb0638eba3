// View-plane triangulation against scipy's Delaunay (Qhull) and the empty
// circumcircle rule, and hole repair without overlapping faces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "mesh/meshedit.h"
#include "testkit.h"
#include "support/testpaths.h"

using meshtest::MeshScene;

namespace {

bool HaveBlender() { return std::system("command -v blender >/dev/null 2>&1") == 0; }

// A view looking along world +y from (0, -10, 0): view (x, y) is world (x, z).
Transform ViewAlongY() {
  Transform t;
  t.SetRow(0, Vector(1, 0, 0));
  t.SetRow(1, Vector(0, 0, 1));
  t.SetRow(2, Vector(0, -1, 0));
  t.SetRow(3, Vector(0, -10, 0));
  return t;
}

// Mesh vertices whose view-plane points are pts (depth random).
int32_t MeshOf(MeshScene& s, const std::vector<Point>& pts, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-3, 3);
  std::vector<Vector> v;
  for (const Point& p : pts) v.emplace_back(p.x, u(rng), p.y);
  return s.AddMesh(v, {MeshFace{7, {0, 1, 2}}});
}

double Cross2(const Point& a, const Point& b, const Point& c) {
  return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
}

struct Check {
  std::set<std::vector<int32_t>> tris;
  double area = 0;
  int32_t clockwise = 0, notEmpty = 0;
};

// The faces as sorted triples, their area, and how many are wound the wrong
// way or hold another point strictly inside their circumcircle.
Check Inspect(MeshScene& s, int32_t m, const std::vector<Point>& pts, int32_t from7 = 0) {
  Check c;
  for (int32_t f = 0; f < zv::NMeshFace(s.doc, m); ++f) {
    const MeshFace g = zv::GetMeshFace(s.doc, m, f);
    if (f >= from7) EXPECT_EQ(g.flg, 7);
    std::vector<int32_t> t = {g.v[0], g.v[1], g.v[2]};
    const Point &a = pts[static_cast<size_t>(t[0])], &b = pts[static_cast<size_t>(t[1])], &d = pts[static_cast<size_t>(t[2])];
    const double o = Cross2(a, b, d);
    c.area += 0.5 * o;
    if (o <= 0) ++c.clockwise;
    // In-circle determinant, relative to the triangle's own scale.
    const double scale = std::pow(std::max({std::hypot(b.x - a.x, b.y - a.y), std::hypot(d.x - a.x, d.y - a.y), 1e-300}), 4);
    for (size_t k = 0; k < pts.size(); ++k) {
      if (static_cast<int32_t>(k) == t[0] || static_cast<int32_t>(k) == t[1] || static_cast<int32_t>(k) == t[2]) continue;
      const Point& p = pts[k];
      const double ax = a.x - p.x, ay = a.y - p.y, bx = b.x - p.x, by = b.y - p.y, cx = d.x - p.x, cy = d.y - p.y;
      const double det = (ax * ax + ay * ay) * (bx * cy - cx * by) - (bx * bx + by * by) * (ax * cy - cx * ay) +
                         (cx * cx + cy * cy) * (ax * by - bx * ay);
      if (det > 1e-9 * scale) ++c.notEmpty;
    }
    std::sort(t.begin(), t.end());
    c.tris.insert(t);
  }
  return c;
}

std::set<std::vector<int32_t>> Scipy(MeshScene& s, const std::vector<Point>& pts) {
  const std::string in = s.dir.File("pts.txt"), out = s.dir.File("tri.txt");
  {
    std::ofstream f(in);
    f.precision(17);
    for (const Point& p : pts) f << p.x << " " << p.y << "\n";
  }
  const std::string cmd = "blender --background --factory-startup --python '" + SourceDir() +
                          "/tests/mesh/delaunay_ref.py' -- '" + in + "' '" + out + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::set<std::vector<int32_t>> tris;
  std::ifstream r(out);
  std::vector<int32_t> t(3);
  while (r >> t[0] >> t[1] >> t[2]) tris.insert(t);
  return tris;
}

std::vector<Point> RandomSquare(int32_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<Point> p;
  for (int32_t i = 0; i < n; ++i) p.emplace_back(u(rng), u(rng));
  return p;
}

TEST(MeshTri, RandomAndNearDegenerateSetsEqualScipysDelaunay) {
  if (!HaveBlender()) GTEST_SKIP() << "blender (with scipy) is not installed";
  std::vector<std::pair<const char*, std::vector<Point>>> sets;
  sets.emplace_back("random square", RandomSquare(400, 1));
  {
    std::mt19937_64 rng(2);
    std::normal_distribution<double> g(0, 1);
    std::vector<Point> p;
    for (int i = 0; i < 300; ++i) p.emplace_back(50 + 20 * g(rng), -7 + 3 * g(rng));
    sets.emplace_back("stretched gaussian", p);
  }
  {
    // Nearly collinear: a shallow parabola with a little noise.
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<Point> p;
    for (int i = 0; i < 120; ++i) {
      const double x = u(rng);
      p.emplace_back(x, 1e-3 * x * x + 1e-6 * u(rng));
    }
    sets.emplace_back("near collinear", p);
  }
  {
    // A sliver along the hull whose circumcircle is far wider than the set.
    std::vector<Point> p = RandomSquare(60, 4);
    for (Point& q : p) q.y = 0.01 + q.y;
    p.emplace_back(0.2, 0.0);
    p.emplace_back(0.8, 0.0);
    p.emplace_back(0.5, 0.0045);
    sets.emplace_back("hull sliver", p);
    // Its circumradius is about a million extents: beyond the enclosing corners.
    p.back() = Point(0.5, 1e-7);
    sets.emplace_back("extreme hull sliver", p);
  }
  for (const auto& [name, pts] : sets) {
    SCOPED_TRACE(name);
    MeshScene s;
    const int32_t m = MeshOf(s, pts, 9);
    s.Fill([&] { zv::TriangulateMesh(s.doc, m, 0, ViewAlongY()); });
    const Check c = Inspect(s, m, pts);
    EXPECT_EQ(c.clockwise, 0);
    EXPECT_EQ(c.notEmpty, 0);
    const auto ref = Scipy(s, pts);
    EXPECT_EQ(c.tris.size(), ref.size());
    EXPECT_TRUE(c.tris == ref);
  }
}

TEST(MeshTri, GridsDuplicatesAndSelections) {
  MeshScene s;
  // A 10 x 10 grid of cells: cocircular fours; any diagonal will do, but
  // every cell is covered once and every face is Delaunay.
  std::vector<Point> grid;
  for (int j = 0; j <= 10; ++j)
    for (int i = 0; i <= 10; ++i) grid.emplace_back(i, j);
  const int32_t g = MeshOf(s, grid, 1);
  s.Fill([&] { zv::TriangulateMesh(s.doc, g, 0, ViewAlongY()); });
  const Check c = Inspect(s, g, grid);
  EXPECT_EQ(zv::NMeshFace(s.doc, g), 200);
  EXPECT_NEAR(c.area, 100, 1e-9);
  EXPECT_EQ(c.clockwise, 0);
  EXPECT_EQ(c.notEmpty, 0);
  // Four corners of a square, none selected: two faces replace the old one.
  const std::vector<Point> sq = {Point(0, 0), Point(1, 0), Point(1, 1), Point(0, 1)};
  const int32_t q = MeshOf(s, sq, 2);
  s.Fill([&] { zv::TriangulateMesh(s.doc, q, 0, ViewAlongY()); });
  EXPECT_EQ(zv::NMeshFace(s.doc, q), 2);
  EXPECT_NEAR(Inspect(s, q, sq).area, 1, 1e-12);
  // Two of them selected: no face is added and the faces stay.
  s.Fill([&] {
    zv::SelectMeshVtx(s.doc, q, 0, true);
    zv::SelectMeshVtx(s.doc, q, 2, true);
    zv::TriangulateMesh(s.doc, q, 0, ViewAlongY());
  });
  EXPECT_EQ(zv::NMeshFace(s.doc, q), 2);
  // Three selected: one face appended over them.
  s.Fill([&] {
    zv::SelectMeshVtx(s.doc, q, 1, true);
    zv::TriangulateMesh(s.doc, q, 0, ViewAlongY());
  });
  ASSERT_EQ(zv::NMeshFace(s.doc, q), 3);
  // Two points closer than 1e-5 of the extent: the first in sorted order is the corner.
  const std::vector<Point> dup = {Point(0, 0), Point(1, 0), Point(0.5, 1), Point(0.5 + 4e-6, 1), Point(0.5, 1 - 2e-14)};
  const int32_t d = MeshOf(s, dup, 3);
  s.Fill([&] { zv::TriangulateMesh(s.doc, d, 0, ViewAlongY()); });
  ASSERT_EQ(zv::NMeshFace(s.doc, d), 1);
  const MeshFace f = zv::GetMeshFace(s.doc, d, 0);
  std::set<int32_t> corners(f.v, f.v + 3);
  EXPECT_EQ(corners, (std::set<int32_t>{0, 1, 4}));
  // A near-copy that is not next to its twin in sorted order is merged too.
  const std::vector<Point> twin = {Point(0.3, 0), Point(0.3, 1), Point(0.3 + 1e-14, 0), Point(0, 0.5), Point(1, 0.5)};
  const int32_t w = MeshOf(s, twin, 5);
  s.Fill([&] { zv::TriangulateMesh(s.doc, w, 0, ViewAlongY()); });
  const Check tc = Inspect(s, w, twin);
  EXPECT_EQ(zv::NMeshFace(s.doc, w), 2);
  EXPECT_EQ(tc.clockwise, 0);
  EXPECT_NEAR(tc.area, 0.5, 1e-12);
  for (const auto& t : tc.tris) EXPECT_EQ(std::count(t.begin(), t.end(), 2), 0);
  // Collinear points make no face.
  const std::vector<Point> line = {Point(0, 0), Point(1, 1), Point(2, 2), Point(3, 3)};
  const int32_t l = MeshOf(s, line, 4);
  s.Fill([&] { zv::TriangulateMesh(s.doc, l, 0, ViewAlongY()); });
  EXPECT_EQ(zv::NMeshFace(s.doc, l), 0);
}

TEST(MeshTri, RemoveAndRepairFillsTheHoleWithoutOverlaps) {
  MeshScene s;
  const int32_t n = 6;
  std::vector<Vector> v;
  std::vector<Point> pts;
  std::vector<MeshFace> faces;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      pts.emplace_back(i, j);
      v.emplace_back(i, 2.0, j);
    }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int32_t a = j * (n + 1) + i;
      faces.push_back(MeshFace{3, {a, a + 1, a + n + 2}});
      faces.push_back(MeshFace{6, {a, a + n + 2, a + n + 1}});
    }
  const int32_t m = s.AddMesh(v, faces);
  const int32_t centre = 3 * (n + 1) + 3;
  int32_t around = 0;
  for (const MeshFace& f : faces) around += f.v[0] == centre || f.v[1] == centre || f.v[2] == centre;
  s.Fill([&] { zv::SelectMeshVtx(s.doc, m, centre, true); });
  const std::string before = s.Bytes();
  s.doc.BeginUndo();
  zv::RemoveAndRepair(s.doc, m, 0, ViewAlongY());
  s.doc.AcceptUndo("Remove and Repair");
  // The six faces at the centre go; the hexagon of its neighbours is filled by four.
  EXPECT_EQ(around, 6);
  EXPECT_EQ(zv::NMeshFace(s.doc, m), 2 * n * n - 6 + 4);
  const Check c = Inspect(s, m, pts, 2 * n * n - 6);
  EXPECT_EQ(c.clockwise, 0);
  // No overlap and no gap: the areas add up to the square's.
  EXPECT_NEAR(c.area, n * n, 1e-9);
  std::map<std::pair<int32_t, int32_t>, int32_t> directed;
  for (int32_t f = 0; f < zv::NMeshFace(s.doc, m); ++f) {
    const MeshFace g = zv::GetMeshFace(s.doc, m, f);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NE(g.v[k], centre);
      ++directed[{g.v[k], g.v[(k + 1) % 3]}];
    }
  }
  for (const auto& [e, k] : directed) EXPECT_EQ(k, 1);
  EXPECT_TRUE(zv::IsMeshVtxSelected(s.doc, m, centre));
  EXPECT_EQ(zv::NMeshSelectedVtx(s.doc, m), 1);
  s.doc.UndoStep();
  EXPECT_TRUE(s.Bytes() == before);
  EXPECT_EQ(zv::NMeshFace(s.doc, m), 2 * n * n);
  // A selected vertex that no face uses: nothing to repair, no face changes.
  int32_t lone = -1;
  s.Fill([&] {
    lone = zv::NMeshVtx(s.doc, m);
    zv::SetMeshVtx(s.doc, m, lone, Vector(100, 2, 100));
    zv::ClearVtxSelect(s.doc, m);
    zv::SelectMeshVtx(s.doc, m, lone, true);
    zv::RemoveAndRepair(s.doc, m, 0, ViewAlongY());
  });
  EXPECT_EQ(zv::NMeshFace(s.doc, m), 2 * n * n);
}

// The neighbour search gives the triangles of the whole-array scan, in the
// same array order, on general, cocircular and nearly collinear sets.
TEST(MeshTri, NeighbourSearchEqualsTheScan) {
  std::vector<std::pair<const char*, std::vector<Point>>> sets;
  sets.emplace_back("random", RandomSquare(3000, 11));
  std::vector<Point> grid;
  for (int j = 0; j <= 30; ++j)
    for (int i = 0; i <= 30; ++i) grid.emplace_back(i * 0.1, j * 0.1);
  sets.emplace_back("grid", grid);
  std::vector<Point> line = RandomSquare(500, 12);
  for (Point& p : line) p.y = 1e-4 * p.x * p.x + 1e-7 * p.y;
  sets.emplace_back("near collinear", line);
  std::vector<Point> ring;
  for (int k = 0; k < 400; ++k) ring.emplace_back(std::cos(k * 0.0157079632679), std::sin(k * 0.0157079632679));
  ring.emplace_back(0, 0);
  sets.emplace_back("cocircular ring", ring);
  for (const auto& [name, pts] : sets) {
    SCOPED_TRACE(name);
    std::vector<Point> P = pts;
    P.resize(P.size() + 3);
    std::vector<int32_t> order(pts.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int32_t>(k);
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
      return pts[a].x != pts[b].x ? pts[a].x < pts[b].x : pts[a].y != pts[b].y ? pts[a].y < pts[b].y : a < b;
    });
    std::vector<zv::TriangulationTriangle> fast, scan;
    zv::DelaunayTriangles(P, order, fast, false);
    zv::DelaunayTriangles(P, order, scan, true);
    ASSERT_EQ(fast.size(), scan.size());
    EXPECT_GT(fast.size(), 0u);
    for (size_t k = 0; k < fast.size(); ++k)
      ASSERT_TRUE(fast[k].v[0] == scan[k].v[0] && fast[k].v[1] == scan[k].v[1] && fast[k].v[2] == scan[k].v[2]) << k;
  }
}

TEST(MeshTri, WindingNumber) {
  const Point sq[5] = {Point(0, 0), Point(1, 0), Point(1, 1), Point(0, 1), Point(0, 0)};
  EXPECT_EQ(zv::WindingNumber(Point(0.5, 0.5), sq, 4), 1);
  EXPECT_EQ(zv::WindingNumber(Point(1.5, 0.5), sq, 4), 0);
  const Point cw[5] = {Point(0, 0), Point(0, 1), Point(1, 1), Point(1, 0), Point(0, 0)};
  EXPECT_EQ(zv::WindingNumber(Point(0.5, 0.5), cw, 4), -1);
}

}  // namespace
