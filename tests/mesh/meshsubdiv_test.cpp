// Subdivision of faces and edges against a numpy reference of the rules
// (tests/mesh/subdiv_ref.py, run in Blender's Python), and the small cases
// whose results follow from the rules by hand.
#include <gtest/gtest.h>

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

// The shell's command -v gives status 0 only when blender is on the PATH. Nothing is started, so
// numpy is not probed here.
bool HaveBlender() { return std::system("command -v blender >/dev/null 2>&1") == 0; }

// Flattens a face to flags and three corners, so that one comparison covers all four and a
// mismatch prints them as numbers.
std::vector<int32_t> FaceInts(const MeshFace& f) { return {f.flg, f.v[0], f.v[1], f.v[2]}; }

// Colours are averaged byte by byte over the low three bytes, with ties going to the even value.
// Normals are summed as they come and the sum is then scaled to length 1.
TEST(MeshSubdiv, ColourAndNormalMixing) {
  const int32_t a[2] = {0x000000FF, 0x00000000};
  EXPECT_EQ(zv::MixColors(a, 2), 0x00000080);  // 127.5 goes to the even 128
  // The mean is 4/3, which rounds down to 1.
  const int32_t b[3] = {0x01, 0x01, 0x02};
  EXPECT_EQ(zv::MixColors(b, 3), 0x01);
  const int32_t c[2] = {static_cast<int32_t>(0xFF030507), static_cast<int32_t>(0xFF040200)};
  // Channels 7/0 -> 3.5 -> 4, 5/2 -> 3.5 -> 4, 3/4 -> 3.5 -> 4; the top byte 0.
  EXPECT_EQ(zv::MixColors(c, 2), 0x00040404);
  const int32_t d[2] = {0x00000001, 0x00000002};
  EXPECT_EQ(zv::MixColors(d, 2), 0x00000002);  // 1.5 -> 2
  const int32_t e[2] = {0x00000003, 0x00000002};
  EXPECT_EQ(zv::MixColors(e, 2), 0x00000002);  // 2.5 -> 2
  // Opposite normals cancel and leave no direction; the result must be the zero vector, not a
  // division by zero length.
  const Vector n[2] = {Vector(1, 0, 0), Vector(-1, 0, 0)};
  EXPECT_EQ(zv::MixNormals(n, 2), Vector(0, 0, 0));
  // The sum (3, 4, 0) has length 5, giving (0.6, 0.8, 0). Scaling the inputs to length 1 first
  // would give two equal components instead.
  const Vector m[2] = {Vector(3, 0, 0), Vector(0, 4, 0)};
  const Vector k = zv::MixNormals(m, 2);
  EXPECT_NEAR(k.x, 0.6, 1e-15);
  EXPECT_NEAR(k.y, 0.8, 1e-15);
  EXPECT_EQ(k.z, 0.0);
}

TEST(MeshSubdiv, HandCases) {
  MeshScene s;
  // Two triangles sharing the edge 1-2 (a quad 0-1-3-2 with diagonal 1-2 hidden).
  const std::vector<Vector> quad = {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), Vector(1, 1, 0)};
  // Bit k of the flags marks the side from corner k to corner k + 1 as visible. Flags 5 leave out
  // bit 1, the side 1-2 of the first face; flags 3 leave out bit 2, the side 2-1 of the second.
  const int32_t m = s.AddMesh(quad, {MeshFace{5, {0, 1, 2}}, MeshFace{3, {1, 3, 2}}});
  s.Fill([&] {
    zv::SelectMeshVtx(s.doc, m, 1, true);
    zv::SelectMeshVtx(s.doc, m, 2, true);
    zv::SubdivideEdges(s.doc, m);
  });
  // Both faces share the split side, so it must yield one new vertex and not one for each face.
  ASSERT_EQ(zv::NMeshVtx(s.doc, m), 5);
  EXPECT_EQ(zv::GetMeshVtx(s.doc, m, 4), Vector(0.5, 0.5, 0));
  // One half of a split face takes the place of the old face and the other is appended. Face 0
  // therefore pairs with face 2, and face 1 with face 3. Each half keeps the flag of its outer
  // side, while the cut and the halves of the hidden diagonal stay hidden.
  ASSERT_EQ(zv::NMeshFace(s.doc, m), 4);
  // {5, 0, 1, 2} with B and C selected: {1, 0, 1, 4} and {4, 0, 4, 2}.
  EXPECT_EQ(FaceInts(zv::GetMeshFace(s.doc, m, 0)), (std::vector<int32_t>{1, 0, 1, 4}));
  EXPECT_EQ(FaceInts(zv::GetMeshFace(s.doc, m, 2)), (std::vector<int32_t>{4, 0, 4, 2}));
  // {3, 1, 3, 2} with C and A selected: {2, 4, 3, 2} and {1, 1, 3, 4}.
  EXPECT_EQ(FaceInts(zv::GetMeshFace(s.doc, m, 1)), (std::vector<int32_t>{2, 4, 3, 2}));
  EXPECT_EQ(FaceInts(zv::GetMeshFace(s.doc, m, 3)), (std::vector<int32_t>{1, 1, 3, 4}));
  // The midpoint of a selected edge joins the selection.
  EXPECT_TRUE(zv::IsMeshVtxSelected(s.doc, m, 4));
  EXPECT_EQ(s.doc.GetCount(A_MESH, m, MESH_NORMAL), 0);  // no attribute appears
  EXPECT_EQ(s.doc.GetCount(A_MESH, m, MESH_TEXC), 0);
  EXPECT_EQ(s.doc.GetCount(A_MESH, m, MESH_VTXCOLOR), 0);
  // One selected face: one vertex at its centre, two faces more, all flags 7.
  const int32_t t = s.AddMesh({Vector(0, 0, 0), Vector(3, 0, 0), Vector(0, 3, 0)}, {MeshFace{1, {0, 1, 2}}});
  s.Fill([&] {
    zv::SelectMeshFace(s.doc, t, 0, true);
    zv::SubdivideFacets(s.doc, t);
  });
  ASSERT_EQ(zv::NMeshVtx(s.doc, t), 4);
  // The centre is the mean of the corners: (0 + 3 + 0) / 3 = 1 in x and in y.
  EXPECT_EQ(zv::GetMeshVtx(s.doc, t, 3), Vector(1, 1, 0));
  ASSERT_EQ(zv::NMeshFace(s.doc, t), 3);
  EXPECT_EQ(FaceInts(zv::GetMeshFace(s.doc, t, 0)), (std::vector<int32_t>{7, 0, 1, 3}));
  EXPECT_EQ(FaceInts(zv::GetMeshFace(s.doc, t, 1)), (std::vector<int32_t>{7, 1, 2, 3}));
  EXPECT_EQ(FaceInts(zv::GetMeshFace(s.doc, t, 2)), (std::vector<int32_t>{7, 2, 0, 3}));
  // No selected face: only the face selection is rebuilt from the vertices.
  const std::vector<Vector> tri = {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0)};
  const int32_t u = s.AddMesh(tri, {MeshFace{7, {0, 1, 2}}});
  s.Fill([&] {
    // All three corners are selected but no face is, so nothing gets split although the face ends
    // up selected.
    for (int32_t v = 0; v < 3; ++v) zv::SelectMeshVtx(s.doc, u, v, true);
    zv::SubdivideFacets(s.doc, u);
  });
  EXPECT_EQ(zv::NMeshVtx(s.doc, u), 3);
  EXPECT_EQ(zv::NMeshFace(s.doc, u), 1);
  EXPECT_TRUE(zv::IsMeshFaceSelected(s.doc, u, 0));
}

// Writes the mesh as the reference's input, runs it and compares.
void CompareWithReference(MeshScene& s, int32_t m, const char* op) {
  const std::string in = s.dir.File("sub.json"), out = s.dir.File("sub.txt");
  {
    std::ofstream j(in);
    // Seventeen significant digits bring a double back unchanged, so the script starts from the
    // same coordinates and the 1e-12 tolerances below measure only the subdivision.
    j.precision(17);
    const int32_t V = zv::NMeshVtx(s.doc, m);
    // Writes one vector attribute as a JSON list, or as [] when the mesh has none. It ends with a
    // comma, so another key has to follow each call.
    auto vecs = [&](const char* key, int32_t attr) {
      j << "\"" << key << "\":[";
      for (int32_t i = 0; i < s.doc.GetCount(A_MESH, m, attr); ++i) {
        Vector p;
        s.doc.GetValue(DT_VEC, &p, sizeof p, A_MESH, m, attr, i);
        j << (i ? "," : "") << "[" << p.x << "," << p.y << "," << p.z << "]";
      }
      j << "],";
    };
    j << "{\"op\":\"" << op << "\",";
    vecs("v", MESH_VTX);
    vecs("n", MESH_NORMAL);
    j << "\"t\":[";
    for (int32_t i = 0; i < s.doc.GetCount(A_MESH, m, MESH_TEXC); ++i) {
      const Point p = zv::GetMeshTexCo(s.doc, m, i);
      j << (i ? "," : "") << "[" << p.x << "," << p.y << "]";
    }
    // Colours go out as unsigned numbers, so a set top bit does not turn them negative.
    j << "],\"c\":[";
    for (int32_t i = 0; i < s.doc.GetCount(A_MESH, m, MESH_VTXCOLOR); ++i)
      j << (i ? "," : "") << static_cast<uint32_t>(zv::GetMeshVtxColor(s.doc, m, i));
    j << "],\"f\":[";
    for (int32_t i = 0; i < zv::NMeshFace(s.doc, m); ++i) {
      const MeshFace f = zv::GetMeshFace(s.doc, m, i);
      j << (i ? "," : "") << "[" << f.flg << "," << f.v[0] << "," << f.v[1] << "," << f.v[2] << "]";
    }
    j << "],\"sel\":[";
    for (int32_t v = 0; v < V; ++v) j << (v ? "," : "") << (zv::IsMeshVtxSelected(s.doc, m, v) ? 1 : 0);
    j << "],\"selface\":[";
    for (int32_t i = 0; i < zv::NMeshSelectedFace(s.doc, m); ++i) j << (i ? "," : "") << zv::NthSelectedFace(s.doc, m, i);
    j << "]}";
  }
  // The block above has ended, which closes the stream and puts the whole input on disk before
  // Blender opens it. Blender leaves the arguments after -- to the script, and --factory-startup
  // keeps user settings out of the run.
  const std::string cmd = "blender --background --factory-startup --python '" + SourceDir() +
                          "/tests/mesh/subdiv_ref.py' -- '" + in + "' '" + out + "' >/dev/null 2>&1";
  // A failure here returns from this helper only; the calling test goes on with its next case.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // The mesh is changed only after its old state has been written, since both sides must start
  // from the same mesh.
  s.Fill([&] {
    if (std::string(op) == "edges")
      zv::SubdivideEdges(s.doc, m);
    else
      zv::SubdivideFacets(s.doc, m);
  });
  std::ifstream r(out);
  std::string line;
  // The output lines carry no index: the n-th line of a tag describes element n. After the loop
  // the counters hold the reference's element counts.
  int32_t nv = 0, nn = 0, nt = 0, nc = 0, nf = 0;
  std::vector<int32_t> selv, self;
  while (std::getline(r, line)) {
    std::istringstream t(line);
    std::string tag;
    t >> tag;
    if (tag == "v" || tag == "n") {
      Vector p;
      t >> p.x >> p.y >> p.z;
      Vector q;
      const int32_t i = tag == "v" ? nv++ : nn++;
      s.doc.GetValue(DT_VEC, &q, sizeof q, A_MESH, m, tag == "v" ? MESH_VTX : MESH_NORMAL, i);
      // The bound applies to the sum of the three coordinate errors.
      EXPECT_NEAR(std::fabs(p.x - q.x) + std::fabs(p.y - q.y) + std::fabs(p.z - q.z), 0, 1e-12) << tag << " " << i;
    } else if (tag == "t") {
      Point p;
      t >> p.x >> p.y;
      const Point q = zv::GetMeshTexCo(s.doc, m, nt++);
      EXPECT_NEAR(p.x, q.x, 1e-12);
      EXPECT_NEAR(p.y, q.y, 1e-12);
    } else if (tag == "c") {
      // An unsigned 32-bit colour can exceed the int32_t range, hence the wider type.
      int64_t c;
      t >> c;
      EXPECT_EQ(static_cast<uint32_t>(zv::GetMeshVtxColor(s.doc, m, nc++)), static_cast<uint32_t>(c));
    } else if (tag == "f") {
      std::vector<int32_t> f(4);
      for (int32_t& x : f) t >> x;
      EXPECT_EQ(FaceInts(zv::GetMeshFace(s.doc, m, nf)), f) << "face " << nf;
      // Advanced only after the check, so that the failure message names the face that was
      // compared.
      ++nf;
    } else if (tag == "s" || tag == "g") {
      int32_t x;
      t >> x;
      (tag == "s" ? selv : self).push_back(x);
    }
  }
  // The loop visits only elements the reference printed. These counts catch additional ones in the
  // document.
  EXPECT_EQ(zv::NMeshVtx(s.doc, m), nv);
  EXPECT_EQ(s.doc.GetCount(A_MESH, m, MESH_NORMAL), nn);
  EXPECT_EQ(s.doc.GetCount(A_MESH, m, MESH_TEXC), nt);
  EXPECT_EQ(s.doc.GetCount(A_MESH, m, MESH_VTXCOLOR), nc);
  EXPECT_EQ(zv::NMeshFace(s.doc, m), nf);
  std::vector<int32_t> ours, oursF;
  for (int32_t i = 0; i < zv::NMeshSelectedVtx(s.doc, m); ++i) ours.push_back(zv::NthSelectedVtx(s.doc, m, i));
  for (int32_t i = 0; i < zv::NMeshSelectedFace(s.doc, m); ++i) oursF.push_back(zv::NthSelectedFace(s.doc, m, i));
  // Compared as sequences, so the order of the selection lists must agree too.
  EXPECT_EQ(ours, selv);
  EXPECT_EQ(oursF, self);
}

// A height field of quads (hidden diagonals) with every attribute.
int32_t Field(MeshScene& s, int32_t n, uint64_t seed, bool attrs) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  for (int32_t j = 0; j <= n; ++j)
    for (int32_t i = 0; i <= n; ++i) v.emplace_back(i, j, u(rng));
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i) {
      // Rows hold n + 1 vertices. With n = 6, cell i = 2, j = 1 has a = 9 and gives the faces 9,
      // 10, 16 and 10, 17, 16. Their common side 10-16 is the one both flag values leave hidden.
      const int32_t a = j * (n + 1) + i;
      f.push_back(MeshFace{5, {a, a + 1, a + n + 1}});
      f.push_back(MeshFace{3, {a + 1, a + n + 2, a + n + 1}});
    }
  const int32_t m = s.AddMesh(v, f);
  if (attrs)
    s.Fill([&] {
      for (int32_t i = 0; i < static_cast<int32_t>(v.size()); ++i) {
        zv::SetMeshNormal(s.doc, m, i, Vector(u(rng), u(rng), 1));
        zv::SetMeshTexCo(s.doc, m, i, Point(u(rng), u(rng)));
        zv::SetMeshVtxColor(s.doc, m, i, static_cast<int32_t>(rng() & 0xFFFFFF));
      }
    });
  return m;
}

TEST(MeshSubdiv, EdgesAndFacetsEqualTheNumpyReference) {
  if (!HaveBlender()) GTEST_SKIP() << "blender (with numpy) is not installed";
  struct C {
    const char* name;
    const char* op;
    bool attrs, all;
    int32_t every;  // select every k-th vertex (or face for facets)
  } cases[] = {{"random vertices", "edges", true, false, 3},
               {"every vertex", "edges", true, true, 1},
               {"no attributes", "edges", false, false, 2},
               {"faces", "facets", true, false, 5}};
  for (const C& c : cases) {
    SCOPED_TRACE(c.name);
    MeshScene s;
    const int32_t m = Field(s, 6, 3, c.attrs);
    // A fixed seed picks the same vertices in each run, so a failure can be repeated.
    std::mt19937 rng(5);
    s.Fill([&] {
      if (std::string(c.op) == "facets") {
        // The field has 6 * 6 * 2 = 72 faces, so faces 1, 6, 11 and so on up to 71 are chosen, 15
        // in all.
        for (int32_t f = 1; f < zv::NMeshFace(s.doc, m); f += c.every) zv::SelectMeshFace(s.doc, m, f, true);
        // This vertex is selected on its own account, so the comparison also covers a vertex
        // selection that is already there when faces are split.
        zv::SelectMeshVtx(s.doc, m, 4, true);
      } else {
        for (int32_t v = 0; v < zv::NMeshVtx(s.doc, m); ++v)
          if (c.all || rng() % c.every == 0) zv::SelectMeshVtx(s.doc, m, v, true);
      }
    });
    CompareWithReference(s, m, c.op);
  }
}

TEST(MeshSubdiv, EveryEdgeOfAClosedMeshGetsOneMidpoint) {
  MeshScene s;
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  meshtest::Box(v, f);
  const int32_t m = s.AddMesh(v, f);
  s.Fill([&] {
    for (int32_t i = 0; i < 8; ++i) zv::SelectMeshVtx(s.doc, m, i, true);
    zv::SubdivideEdges(s.doc, m);
  });
  // 12 sides and 6 diagonals: 18 midpoints; every face becomes four.
  EXPECT_EQ(zv::NMeshVtx(s.doc, m), 8 + 18);
  // The box has 12 triangles, and splitting all three sides turns each into 4.
  EXPECT_EQ(zv::NMeshFace(s.doc, m), 48);
  EXPECT_EQ(zv::NMeshSelectedVtx(s.doc, m), 26);
  EXPECT_EQ(zv::NMeshSelectedFace(s.doc, m), 48);
  // Still closed: V - E + F = 26 - 72 + 48 = 2 with each edge in two faces.
  std::map<std::pair<int32_t, int32_t>, int32_t> e;
  // Ordering the two ends makes 3-7 and 7-3 the same key. The 48 faces have 144 sides, which pair
  // up to 72 edges when the surface is closed.
  for (int32_t i = 0; i < 48; ++i) {
    const MeshFace g = zv::GetMeshFace(s.doc, m, i);
    for (int k = 0; k < 3; ++k) ++e[{std::min(g.v[k], g.v[(k + 1) % 3]), std::max(g.v[k], g.v[(k + 1) % 3])}];
  }
  EXPECT_EQ(e.size(), 72u);
  for (const auto& [edge, n] : e) EXPECT_EQ(n, 2);
}

}  // namespace
