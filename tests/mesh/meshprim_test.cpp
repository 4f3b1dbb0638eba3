// Primitive meshes against the counts, extents and areas of their formulas:
// closed types watertight with outward faces, grids back to quads, and the
// built-in shapes; Blender's bmesh judges the closed ones too.
#include "mesh/meshprim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

#include "mesh/meshtopo.h"
#include "testkit.h"
#include "support/testpaths.h"

using meshtest::MeshScene;

namespace {

constexpr double kPi = 3.14159265358979323846;

// nv counts vertices as they are stored, with the copies along seams and between sides. The
// closure test welds them first and does not use this number.
struct Prim {
  int32_t type;
  int32_t s[3];
  int32_t nv, nf;  // from the builders' formulas
  bool closed;
  double area;  // exact area of the polyhedron, 0: not checked
};

// Each of the six sides has its own grid of vertices and shares none with its neighbours. One
// segment each way gives 8 + 8 + 8 = 24, every corner three times.
int32_t Box(int X, int Y, int Z) { return 2 * (X + 1) * (Z + 1) + 2 * (Y + 1) * (Z + 1) + 2 * (X + 1) * (Y + 1); }
// Each slanted side is a grid short of one vertex, and there is one base. For 1, 1, 1 this gives 6
// + 6 + 4 = 16.
int32_t Pyr(int X, int Y, int Z) { return 2 * ((Z + 1) * (X + 1) - 1) + 2 * ((Z + 1) * (Y + 1) - 1) + (X + 1) * (Y + 1); }
// On a slanted side the row at the apex has one triangle for each column and every other row two.
// For 2, 3, 1 that is 4 + 6 for the sides and 12 for the base, 22 in all.
int32_t PyrF(int X, int Y, int Z) { return 2 * (2 * X * (Z - 1) + X) + 2 * (2 * Y * (Z - 1) + Y) + 2 * X * Y; }
// A regular c-gon of radius r and the side of a prism over it.
double Ngon(int c, double r) { return 0.5 * c * r * r * std::sin(2 * kPi / c); }
// One side of the polygon is the chord 2 * r * sin(pi / c); the c flat rectangles over these
// chords make up the wall. It is the area of the faceted shape, not of the round one.
double Side(int c, double r, double h) { return c * 2 * r * std::sin(kPi / c) * h; }
double ConeSide(int c) {
  // c triangles from the rim edge to the apex at height 1.
  const double edge = 2 * 0.5 * std::sin(kPi / c), apothem = 0.5 * std::cos(kPi / c);
  // The root is the slant height from the middle of a rim edge to the apex, the height of each
  // triangle.
  return c * 0.5 * edge * std::sqrt(1 + apothem * apothem);
}

// The pyramid's area is a base of 1 plus four triangles of slant height sqrt(1 + 0.25). Closed
// curved shapes without an exact area carry 0; the finest sphere is checked against the true
// sphere instead.
const Prim kPrims[] = {
    {0, {8, 4, 6}, 286, 416, true, 6},
    {0, {1, 1, 1}, Box(1, 1, 1), 12, true, 6},
    {0, {3, 5, 2}, Box(3, 5, 2), 2 * (2 * 3 * 2 + 2 * 5 * 2 + 2 * 3 * 5), true, 6},
    {1, {8, 4, 6}, Pyr(8, 4, 6), PyrF(8, 4, 6), true, 1 + 4 * 0.5 * std::sqrt(1.25)},
    {1, {2, 3, 1}, Pyr(2, 3, 1), PyrF(2, 3, 1), true, 1 + 4 * 0.5 * std::sqrt(1.25)},
    {2, {12, 12, 0}, 169, 288, false, 1},
    {2, {1, 1, 0}, 4, 2, false, 1},
    {3, {24, 12, 0}, 323, 528, true, 0},
    {3, {8, 4, 0}, 43, 48, true, 0},
    {3, {6, 2, 0}, 3 * 7 - 2, 2 * 6 * 1, true, 2 * 6 * 0.5 * 0.5 * std::sqrt(0.1875 + 0.25)},  // two hexagonal pyramids
    {13, {24, 6, 0}, 7 * 25 - 1, 2 * 24 * 5 + 24, false, 0},
    {4, {24, 12, 0}, 17 * 25 - 2, 2 * 24 * 13, true, 2 * Ngon(24, 0.5) + Side(24, 0.5, 1)},
    {4, {5, 1, 0}, 6 * 6 - 2, 2 * 5 * 2, true, 2 * Ngon(5, 0.5) + Side(5, 0.5, 1)},
    {5, {24, 12, 0}, 15 * 25 - 2, 2 * 24 * 12, true, 0},
    {5, {7, 1, 0}, 4 * 8 - 2, 2 * 7, true, Ngon(7, 0.5) + ConeSide(7)},
    {11, {24, 12, 0}, 1 + 12 * 24, 24 + 2 * 24 * 11, false, Ngon(24, 0.5)},
    {11, {3, 1, 0}, 4, 3, false, Ngon(3, 0.5)},
    {8, {10, 10, 10}, 6000, 8000, false, 0},
    {8, {2, 3, 4}, 6 * 24, 8 * 24, false, 0},
};

// T may be a whole or a fractional type, since one test asks for counts such as 7.4. The counts
// are stored first because RegenerateMesh takes them from the mesh; with isNew set, the type's own
// defaults are used instead.
template <typename T>
int32_t MakePrim(MeshScene& s, int32_t type, const T seg[3], bool isNew = false) {
  int32_t m = -1;
  s.Fill([&] {
    m = zv::NewMesh(s.doc);
    s.doc.SetVector(Vector(seg[0], seg[1], seg[2]), A_MESH, m, MESH_SEGMENTS);
    EXPECT_EQ(zv::RegenerateMesh(s.doc, m, type, isNew), 1);
  });
  return m;
}

double Len(const Vector& a) { return std::sqrt(Dot(a, a)); }

// Vertices welded by position (to 1e-6).
std::vector<int32_t> Weld(const std::vector<Vector>& v, int32_t& classes) {
  std::map<std::tuple<long long, long long, long long>, int32_t> ids;
  std::vector<int32_t> out;
  for (const Vector& p : v) {
    const auto k = std::make_tuple(std::llround(p.x * 1e6), std::llround(p.y * 1e6), std::llround(p.z * 1e6));
    // The current size is the next free number, and emplace keeps an existing entry. Points A, A,
    // B therefore get 0, 0, 1.
    auto it = ids.emplace(k, static_cast<int32_t>(ids.size())).first;
    out.push_back(it->second);
  }
  classes = static_cast<int32_t>(ids.size());
  return out;
}

TEST(MeshPrim, CountsExtentsAreasAndClosure) {
  for (const Prim& p : kPrims) {
    SCOPED_TRACE(::testing::Message() << "type " << p.type << " segments " << p.s[0] << " " << p.s[1] << " " << p.s[2]);
    MeshScene s;
    const int32_t m = MakePrim(s, p.type, p.s);
    const int32_t nv = zv::NMeshVtx(s.doc, m), nf = zv::NMeshFace(s.doc, m);
    EXPECT_EQ(nv, p.nv);
    EXPECT_EQ(nf, p.nf);
    EXPECT_EQ(s.doc.GetInt(A_MESH, m, MESH_TYPENO), p.type);
    // Type 8 is made of many separate markers without normals or texture coordinates, so the
    // checks of a single solid do not apply to it.
    const bool lattice = p.type == 8;
    EXPECT_EQ(s.doc.GetCount(A_MESH, m, MESH_NORMAL), lattice ? 0 : nv);
    EXPECT_EQ(s.doc.GetCount(A_MESH, m, MESH_TEXC), lattice ? 0 : nv);
    std::vector<Vector> v(static_cast<size_t>(nv));
    for (int32_t i = 0; i < nv; ++i) v[static_cast<size_t>(i)] = zv::GetMeshVtx(s.doc, m, i);
    Vector lo, hi;
    zv::GetMeshBBox(s.doc, m, lo, hi);
    if (!lattice) {
      // Every shape stands on z = 0 (the hemisphere's base too) in the unit box.
      EXPECT_NEAR(lo.z, 0, 1e-12);
      EXPECT_LE(hi.z, 1 + 1e-12);
      EXPECT_GE(lo.x, -0.5 - 1e-12);
      EXPECT_LE(hi.x, 0.5 + 1e-12);
      if (p.type == 0 || p.type == 1 || p.type == 3 || p.type == 4 || p.type == 5) EXPECT_NEAR(hi.z, 1, 1e-12);
      if (p.type == 13) EXPECT_NEAR(hi.z, 0.5, 1e-12);
      if (p.type == 2 || p.type == 11) EXPECT_NEAR(hi.z, 0, 1e-12);
      for (int32_t i = 0; i < nv; ++i) EXPECT_NEAR(Len(zv::GetMeshNormal(s.doc, m, i)), 1, 1e-12);
      Point tlo, thi;
      s.doc.GetValue(DT_POINT, &tlo, sizeof tlo, A_MESH, m, MESH_UVLO);
      s.doc.GetValue(DT_POINT, &thi, sizeof thi, A_MESH, m, MESH_UVHI);
      EXPECT_GE(tlo.x, -1e-12);
      EXPECT_LE(thi.x, 1 + 1e-12);
    } else {
      EXPECT_NEAR(lo.z + hi.z, 1, 1e-12);  // markers centred on z 0 .. 1
    }
    double area = 0;
    int32_t classes = 0;
    const std::vector<int32_t> w = Weld(v, classes);
    std::map<std::pair<int32_t, int32_t>, int32_t> directed;
    const Vector inside(0, 0, p.type == 13 ? -0.01 : 0.3);
    // Stored normals point outwards (every shape is convex about `inside`).
    if (!lattice && p.type != 2 && p.type != 11)
      for (int32_t i = 0; i < nv; ++i)
        EXPECT_GT(Dot(zv::GetMeshNormal(s.doc, m, i), v[static_cast<size_t>(i)] - inside), 0) << "vertex " << i;
    for (int32_t f = 0; f < nf; ++f) {
      const MeshFace g = zv::GetMeshFace(s.doc, m, f);
      const Vector &a = v[static_cast<size_t>(g.v[0])], &b = v[static_cast<size_t>(g.v[1])], &c = v[static_cast<size_t>(g.v[2])];
      // The length of this product is twice the triangle's area and its direction follows the
      // winding, so it serves both the area sum and the orientation check.
      const Vector n = Cross(b - a, c - a);
      area += 0.5 * Len(n);
      if (lattice) continue;
      EXPECT_GT(Len(n), 1e-12) << "face " << f;
      if (p.type == 2 || p.type == 11)
        EXPECT_GT(n.z, 0);
      else
        EXPECT_GT(Dot(n, (a + b + c) * (1.0 / 3) - inside), 0) << "face " << f << " faces inwards";
      // Edges are counted by direction and by welded vertex. Two faces wound alike cross their
      // common edge in opposite directions, and stored copies along a seam count as one vertex.
      for (int e = 0; e < 3; ++e) ++directed[{w[static_cast<size_t>(g.v[e])], w[static_cast<size_t>(g.v[(e + 1) % 3])]}];
    }
    if (p.area > 0) EXPECT_NEAR(area, p.area, 1e-9);
    // A sphere of radius 0.5 has area pi, and the flat faces inscribed in it fall slightly short,
    // hence the 3 percent.
    if (p.type == 3 && p.s[0] >= 24) EXPECT_NEAR(area, kPi, kPi * 0.03);
    if (p.closed) {
      // Each edge once each way: watertight and consistently wound; V - E + F = 2.
      int32_t edges = 0;
      for (const auto& [e, count] : directed) {
        EXPECT_EQ(count, 1);
        EXPECT_EQ(directed.count({e.second, e.first}), 1u) << "open edge";
        ++edges;
      }
      // Each edge was counted once in each direction, so the count is halved. A box of single
      // segments gives 8 - 36 / 2 + 12 = 2.
      EXPECT_EQ(classes - edges / 2 + nf, 2);
    }
  }
}

TEST(MeshPrim, PartExamples) {
  MeshScene s;
  const int32_t none[3] = {0, 0, 0};
  // A new box: 8 x 4 x 6 and layout 0, the front's texture rectangle
  // {Y/h, (X+Y)/h, Y/H, 1/2} with h = 16, H = 20.
  const int32_t box = MakePrim(s, 0, none, true);
  Vector seg;
  s.doc.GetValue(DT_VEC, &seg, sizeof seg, A_MESH, box, MESH_SEGMENTS);
  EXPECT_EQ(seg, Vector(8, 4, 6));
  EXPECT_EQ(zv::NMeshVtx(s.doc, box), 286);
  // With Y = 4 and X = 8 the rectangle starts at (4 / 16, 4 / 20). The front is a grid of 9 by 7
  // vertices, so number 62 is its last and carries the opposite corner, (12 / 16, 1 / 2).
  EXPECT_NEAR(zv::GetMeshTexCo(s.doc, box, 0).x, 0.25, 1e-15);
  EXPECT_NEAR(zv::GetMeshTexCo(s.doc, box, 0).y, 0.2, 1e-15);
  EXPECT_NEAR(zv::GetMeshTexCo(s.doc, box, 62).x, 0.75, 1e-15);
  EXPECT_NEAR(zv::GetMeshTexCo(s.doc, box, 62).y, 0.5, 1e-15);
  // A plane of 1 x 1.
  const int32_t one[3] = {1, 1, 0};
  const int32_t plane = MakePrim(s, 2, one);
  const MeshFace f0 = zv::GetMeshFace(s.doc, plane, 0), f1 = zv::GetMeshFace(s.doc, plane, 1);
  EXPECT_EQ(std::vector<int32_t>({f0.flg, f0.v[0], f0.v[1], f0.v[2]}), std::vector<int32_t>({5, 0, 1, 2}));
  EXPECT_EQ(std::vector<int32_t>({f1.flg, f1.v[0], f1.v[1], f1.v[2]}), std::vector<int32_t>({3, 1, 3, 2}));
  // A disk of 3 around and 1 ring: the last fan face {7, 3, 1, 0}.
  const int32_t d31[3] = {3, 1, 0};
  const int32_t disk = MakePrim(s, 11, d31);
  const MeshFace last = zv::GetMeshFace(s.doc, disk, 2);
  EXPECT_EQ(std::vector<int32_t>({last.flg, last.v[0], last.v[1], last.v[2]}), std::vector<int32_t>({7, 3, 1, 0}));
  // A sphere of 8 x 4: the seam vertex of a middle ring sits exactly on column 0.
  const int32_t s84[3] = {8, 4, 0};
  const int32_t sph = MakePrim(s, 3, s84);
  // The first row holds 8 vertices and the middle rings 9, so ring j begins at j * 9 - 1. Its
  // ninth vertex must equal the first exactly; a rounded full turn would leave a fine gap.
  for (int32_t j = 1; j < 4; ++j) EXPECT_EQ(zv::GetMeshVtx(s.doc, sph, j * 9 - 1), zv::GetMeshVtx(s.doc, sph, j * 9 - 1 + 8));
  // Quads: one per grid cell of the plane and the box, only triangles in the fans.
  std::vector<MeshFace> q;
  const int32_t p12[3] = {12, 12, 0};
  zv::Quads(s.doc, MakePrim(s, 2, p12), q);
  EXPECT_EQ(q.size(), 144u);
  // A negative flg marks a joined quad; a triangle left alone keeps a positive one.
  for (const MeshFace& x : q) EXPECT_LT(x.flg, 0);
  zv::Quads(s.doc, box, q);
  // All 416 triangles of the box pair up.
  EXPECT_EQ(q.size(), 208u);
  zv::Quads(s.doc, sph, q);
  int32_t quads = 0;
  for (const MeshFace& x : q) quads += x.flg < 0;
  EXPECT_EQ(quads, 8 * 2);  // the bands between rings 1-2 and 2-3
  // A lattice under scale (2, 1, 1): markers half as wide in x as in y.
  int32_t lat = -1;
  s.Fill([&] {
    lat = zv::NewMesh(s.doc);
    // The scale has to be set before the mesh is built, because the builder shapes the markers by
    // it so that they look regular once scaled.
    zv::SetMeshScale(s.doc, lat, Vector(2, 1, 1));
    zv::RegenerateMesh(s.doc, lat, 8, true);
  });
  const Vector a = zv::GetMeshVtx(s.doc, lat, 1), b = zv::GetMeshVtx(s.doc, lat, 4);
  EXPECT_NEAR((b.x - a.x) * 2, b.y - a.y, 1e-12);
  EXPECT_NEAR(b.y - a.y, 2 * 0.025 / 10 * std::sqrt(6.0), 1e-12);
}

TEST(MeshPrim, SegmentsBelowTheMinimumAndTypesWithoutABuilder) {
  MeshScene s;
  // s holds the counts asked for and as the counts that should give the same mesh. Values below
  // the minimum are raised to it, 1 ring of a sphere to 2, and fractions go to the nearest whole
  // number, 7.4 to 7 and 3.6 to 4.
  struct Low {
    int32_t type;
    double s[3], as[3];
  } lows[] = {{3, {8, 1, 0}, {8, 2, 0}}, {0, {0, -3, 2}, {1, 1, 2}}, {4, {0, 0, 0}, {1, 1, 0}},
              {8, {1, 1, 1}, {2, 2, 2}}, {3, {7.4, 3.6, 0}, {7, 4, 0}}};
  for (const Low& l : lows) {
    const int32_t a = MakePrim(s, l.type, l.s), b = MakePrim(s, l.type, l.as);
    EXPECT_EQ(zv::NMeshVtx(s.doc, a), zv::NMeshVtx(s.doc, b)) << l.type;
    EXPECT_EQ(zv::NMeshFace(s.doc, a), zv::NMeshFace(s.doc, b)) << l.type;
  }
  for (int32_t type : {6, 7, 9, 10, 12, 14, -1}) {
    int32_t m = -1;
    s.Fill([&] { m = zv::NewMesh(s.doc); });
    // A refused type must leave the document untouched, so the bytes are compared as well as the
    // return value.
    const std::string before = s.Bytes();
    s.Fill([&] { EXPECT_EQ(zv::RegenerateMesh(s.doc, m, type, true), 0); });
    EXPECT_TRUE(s.Bytes() == before) << type;
    // Starting from true means that a false can only come from the call itself.
    bool loaded = true;
    s.Fill([&] { loaded = zv::LoadBuiltinMesh(s.doc, m, type); });
    EXPECT_EQ(loaded, type == 6 || type == 7 || type == 12) << type;
  }
}

TEST(MeshPrim, BuiltinShapes) {
  struct B {
    int32_t type, nv, nf;
    Vector lo, hi;
  } shapes[] = {{6, 1863, 3692, Vector(-0.27, -0.08, 0), Vector(0.22, 0.09, 1.09)},
                {7, 554, 1000, Vector(-0.95, -0.64, 0), Vector(1.09, 0.64, 1)},
                {12, 37, 62, Vector(-0.25, -0.25, -0.5), Vector(0.25, 0.63, 0.5)}};
  for (const B& b : shapes) {
    MeshScene s;
    int32_t m = -1;
    s.Fill([&] {
      m = zv::NewMesh(s.doc);
      ASSERT_TRUE(zv::LoadBuiltinMesh(s.doc, m, b.type));
    });
    EXPECT_EQ(zv::NMeshVtx(s.doc, m), b.nv);
    EXPECT_EQ(zv::NMeshFace(s.doc, m), b.nf);
    Vector lo, hi;
    zv::GetMeshBBox(s.doc, m, lo, hi);
    for (int k = 0; k < 3; ++k) {
      // The expected bounds are written with two decimals, so the tolerance is a little more than
      // half of the last digit.
      EXPECT_NEAR((&lo.x)[k], (&b.lo.x)[k], 0.006) << b.type;
      EXPECT_NEAR((&hi.x)[k], (&b.hi.x)[k], 0.006) << b.type;
    }
    for (int32_t f = 0; f < b.nf; ++f) {
      const MeshFace g = zv::GetMeshFace(s.doc, m, f);
      // An index outside the vertex list ends the test at once.
      for (int32_t x : g.v) ASSERT_TRUE(x >= 0 && x < b.nv);
      if (b.type != 12) EXPECT_EQ(g.flg, 7);
    }
  }
}

// Blender's bmesh on the closed primitives handed over as JSON: welded at
// 1e-6, every edge manifold, and recalculated normals flip no face.
TEST(MeshPrim, BlenderAgreesTheClosedTypesAreManifoldAndOutward) {
  if (std::system("command -v blender >/dev/null 2>&1") != 0) GTEST_SKIP() << "blender is not installed";
  MeshScene s;
  const std::string in = s.dir.File("prims.json"), out = s.dir.File("prims.txt");
  std::ofstream j(in);
  // Seventeen significant digits are enough to bring every double back unchanged, so the script
  // sees the same positions as the scene.
  j.precision(17);
  j << "[";
  int32_t count = 0;
  for (const Prim& p : kPrims) {
    if (!p.closed) continue;
    const int32_t m = MakePrim(s, p.type, p.s);
    // The comma goes before every entry but the first, as JSON allows none after the last. count
    // also records how many shapes were written, for the check at the end.
    j << (count++ ? "," : "") << "{\"v\":[";
    for (int32_t i = 0; i < zv::NMeshVtx(s.doc, m); ++i) {
      const Vector v = zv::GetMeshVtx(s.doc, m, i);
      j << (i ? "," : "") << "[" << v.x << "," << v.y << "," << v.z << "]";
    }
    j << "],\"f\":[";
    for (int32_t i = 0; i < zv::NMeshFace(s.doc, m); ++i) {
      const MeshFace g = zv::GetMeshFace(s.doc, m, i);
      j << (i ? "," : "") << "[" << g.v[0] << "," << g.v[1] << "," << g.v[2] << "]";
    }
    j << "]}";
  }
  j << "]";
  // Closing the stream writes out what is still buffered; the other process could otherwise read a
  // cut-off list.
  j.close();
  // Blender runs without a window and with factory settings, so a user's configuration has no
  // influence. What follows the bare -- is left for the script.
  const std::string cmd = "blender --background --factory-startup --python '" + SourceDir() +
                          "/tests/mesh/blender_manifold.py' -- '" + in + "' '" + out + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream r(out);
  std::string line;
  int32_t lines = 0;
  while (std::getline(r, line)) {
    std::istringstream t(line);
    // Each starting value fails its own check below, so a line that ends early cannot pass.
    int manifold = 0, flipped = -1, nonManifoldEdges = -1;
    t >> manifold >> nonManifoldEdges >> flipped;
    EXPECT_EQ(manifold, 1) << "shape " << lines;
    EXPECT_EQ(nonManifoldEdges, 0) << "shape " << lines;
    EXPECT_EQ(flipped, 0) << "shape " << lines;
    ++lines;
  }
  // One line is expected for each shape, so a script that stopped partway is noticed even if every
  // line it wrote was good.
  EXPECT_EQ(lines, count);
}

}  // namespace
