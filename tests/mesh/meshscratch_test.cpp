// The mesh scratch caches against brute-force maps computed here by pairwise
// comparison, and their life across changing and reading operations.
#include "mesh/meshscratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "testkit.h"

using meshtest::MeshScene;

namespace {

// A cube of 24 vertices, 4 per side, each corner present three times, with a
// normal and texture coordinate per vertex.
int32_t Cube24(MeshScene& s) {
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  // Each row names the axis held fixed for a side, then the two axes that the bits of k run along.
  const int axes[3][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}};
  for (int ax = 0; ax < 3; ++ax)
    for (int side = -1; side <= 1; side += 2) {
      const int32_t base = static_cast<int32_t>(v.size());
      for (int k = 0; k < 4; ++k) {
        double c[3];
        c[axes[ax][0]] = side;
        c[axes[ax][1]] = (k & 1) ? 1 : -1;
        c[axes[ax][2]] = (k & 2) ? 1 : -1;
        v.emplace_back(c[0], c[1], c[2]);
      }
      // Bit n of the flags shows the edge from corner n to the next. Flags 3 hide the last edge of
      // this triangle and flags 6 the first edge of the other, and both are the diagonal from base
      // to base + 3.
      f.push_back(MeshFace{3, {base, base + 1, base + 3}});
      f.push_back(MeshFace{6, {base, base + 3, base + 2}});
    }
  const int32_t m = s.AddMesh(v, f);
  s.Fill([&] {
    for (int32_t i = 0; i < 24; ++i) {
      // Relies on the order in which the vertices were pushed: 8 per axis, 4 per side. Vertex 13
      // has axis row 1 and the positive side, so its normal is +y.
      const int ax = i / 8;
      Vector n;
      (&n.x)[axes[ax][0]] = (i / 4) % 2 ? 1 : -1;
      zv::SetMeshNormal(s.doc, m, i, n);
      // Both coordinates are 0 or 0.5, so the 24 vertices share just four texture points.
      zv::SetMeshTexCo(s.doc, m, i, Point((i & 1) * 0.5, (i & 2) * 0.25));
    }
  });
  return m;
}

// Brute force: class of each element = rank of its distinct value among all
// distinct values ordered lexicographically by the key columns (z, y, x).
std::vector<int32_t> Brute(const std::vector<std::vector<double>>& keys, int32_t* classes) {
  // The set both removes duplicates and sorts, so a value's place in it is its class number: keys
  // {1,0}, {0,5}, {1,0} give 1, 0, 1 and two classes. NaN has no place in such an ordering, so the
  // NaN test below checks its classes directly.
  std::set<std::vector<double>> distinct(keys.begin(), keys.end());
  std::map<std::vector<double>, int32_t> rank;
  int32_t r = 0;
  for (const auto& k : distinct) rank[k] = r++;
  std::vector<int32_t> out;
  for (const auto& k : keys) out.push_back(rank[k]);
  *classes = r;
  return out;
}

TEST(MeshScratch, CubeRepeatMapHasEightLoopsOfThree) {
  MeshScene s;
  const int32_t m = Cube24(s);
  const int32_t *next, *cls, *repr;
  ASSERT_EQ(zv::GetMeshRepeatMap(s.doc, m, 0, &next, &cls, &repr), 8);
  std::vector<std::vector<double>> keys;
  for (int32_t i = 0; i < 24; ++i) {
    const Vector p = zv::GetMeshVtx(s.doc, m, i);
    // The z, y, x order matters, because class numbers are compared and not just the grouping.
    // Corner (-1,-1,-1) is therefore class 0, shared by vertices 0, 8 and 16.
    keys.push_back({p.z, p.y, p.x});
  }
  int32_t nc = 0;
  const std::vector<int32_t> brute = Brute(keys, &nc);
  ASSERT_EQ(nc, 8);
  for (int32_t i = 0; i < 24; ++i) {
    EXPECT_EQ(cls[i], brute[i]);
    int32_t len = 1;
    // next links the vertices of one position into a closed ring. The two assertions keep a broken
    // ring from indexing below zero or looping forever.
    for (int32_t j = next[i]; j != i; j = next[j]) {
      ASSERT_GE(j, 0);
      EXPECT_EQ(cls[j], cls[i]);
      ASSERT_LE(++len, 3);
    }
    EXPECT_EQ(len, 3);
  }
  for (int32_t c = 0; c < 8; ++c) {
    int32_t hi = -1;
    for (int32_t i = 0; i < 24; ++i)
      if (brute[i] == c) hi = i;
    // The representative is the highest vertex index of the class, 16 for class 0, as the
    // ascending scan leaves the last match in hi.
    EXPECT_EQ(repr[c], hi);
  }
}

TEST(MeshScratch, UniqueMapsEqualBruteForce) {
  MeshScene s;
  const int32_t m = Cube24(s);
  zv::MeshVertexMaps mp;
  ASSERT_EQ(zv::GetMeshUniqueMap(s.doc, m, mp, 0), 24);
  std::vector<std::vector<double>> kv, kn, kt;
  for (int32_t i = 0; i < 24; ++i) {
    const Vector p = zv::GetMeshVtx(s.doc, m, i), n = zv::GetMeshNormal(s.doc, m, i);
    const Point t = zv::GetMeshTexCo(s.doc, m, i);
    kv.push_back({p.z, p.y, p.x});
    kn.push_back({n.z, n.y, n.x});
    // Texture keys put y first, following the same last-coordinate-first order as positions and
    // normals.
    kt.push_back({t.y, t.x});
  }
  struct Part {
    const std::vector<std::vector<double>>& keys;
    const int32_t* to;
    const int32_t* from;
    int32_t n;
  } parts[] = {{kv, mp.toVtx, mp.fromVtx, mp.nVtx}, {kn, mp.toNorm, mp.fromNorm, mp.nNorm},
               {kt, mp.toTex, mp.fromTex, mp.nTex}};
  for (const Part& p : parts) {
    int32_t nc = 0;
    const std::vector<int32_t> brute = Brute(p.keys, &nc);
    ASSERT_EQ(p.n, nc);
    for (int32_t i = 0; i < 24; ++i) EXPECT_EQ(p.to[i], brute[i]);
    // Any member of the class is accepted as its representative here; only mapping back to the
    // same class is required.
    for (int32_t c = 0; c < nc; ++c) EXPECT_EQ(brute[p.from[c]], c);
  }
  EXPECT_EQ(mp.nNorm, 6);
  EXPECT_EQ(mp.nTex, 4);
}

TEST(MeshScratch, LastBitAndNaNMakeClassesOfTheirOwn) {
  MeshScene s;
  const double x = 1.0, nan = std::numeric_limits<double>::quiet_NaN();
  // Vertices 0 and 4 are identical, vertex 1 differs from them by one unit in the last place, and
  // 2 and 3 are NaN. Comparison is exact and NaN never equals NaN, which makes four classes from
  // five vertices.
  const int32_t m = s.AddMesh({Vector(x, 0, 0), Vector(std::nextafter(x, 2.0), 0, 0), Vector(nan, 0, 0),
                               Vector(nan, 0, 0), Vector(x, 0, 0)},
                              {});
  const int32_t* cls;
  EXPECT_EQ(zv::GetMeshRepeatMap(s.doc, m, 0, nullptr, &cls), 4);
  EXPECT_EQ(cls[0], cls[4]);
  EXPECT_NE(cls[0], cls[1]);
  EXPECT_NE(cls[2], cls[3]);
  zv::MeshVertexMaps mp;
  zv::GetMeshUniqueMap(s.doc, m, mp, 0);
  EXPECT_EQ(mp.nVtx, 4);
  // A mesh without normals or texture coordinates gets zero counts and null maps, so callers must
  // look at the count before indexing.
  EXPECT_EQ(mp.nNorm, 0);
  EXPECT_EQ(mp.toNorm, nullptr);
  EXPECT_EQ(mp.nTex, 0);
  EXPECT_EQ(mp.toTex, nullptr);
}

TEST(MeshScratch, CachesLiveUntilTheMeshChanges) {
  // rebuilt tells whether the operation must leave a cached map missing or out of step with the
  // vertex count. Moving a vertex in place must not, although it can change which positions
  // coincide; adding one, at index 24 just past the end, must.
  struct Case {
    const char* what;
    std::function<void(SceneDoc&, int32_t)> op;
    bool rebuilt;
  } cases[] = {
      {"read a vertex", [](SceneDoc& d, int32_t m) { (void)zv::GetMeshVtx(d, m, 0); }, false},
      {"read the counts", [](SceneDoc& d, int32_t m) { (void)zv::NMeshFace(d, m); }, false},
      {"move a vertex in place", [](SceneDoc& d, int32_t m) { zv::SetMeshVtx(d, m, 0, Vector(1, 1, 1)); }, false},
      {"add a vertex", [](SceneDoc& d, int32_t m) { zv::SetMeshVtx(d, m, 24, Vector(5, 5, 5)); }, true},
      {"clear normals", [](SceneDoc& d, int32_t m) { zv::ClearVtxNormals(d, m); }, true},
      {"clear texture coordinates", [](SceneDoc& d, int32_t m) { zv::ClearVtxTexCo(d, m); }, true},
      {"clear as-loaded numbers", [](SceneDoc& d, int32_t m) { zv::ClearOriginalNumbers(d, m); }, true},
      {"drop", [](SceneDoc& d, int32_t m) { zv::DropMeshScratch(d, m); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MeshScene s;
    const int32_t m = Cube24(s);
    const int32_t* a;
    zv::GetMeshRepeatMap(s.doc, m, 0, &a);
    zv::MeshVertexMaps u;
    zv::GetMeshUniqueMap(s.doc, m, u, 0);
    const zv::MeshEdge* e;
    zv::GetMeshEdgeTable(s.doc, m, &e);
    const int32_t* again;
    zv::GetMeshRepeatMap(s.doc, m, 0, &again);
    // An unchanged mesh returns the very same array, not an equal copy.
    EXPECT_EQ(again, a);
    s.Fill([&] { c.op(s.doc, m); });
    auto* rp = s.doc.FindScratch(zv::MeshRepeatScratch::kId, A_MESH, m, MESH_VTX);
    auto* un = s.doc.FindScratch(zv::MeshUniqueScratch::kId, A_MESH, m, MESH_NORMAL);
    // Looked up directly and before the next request, since that request would rebuild the map and
    // hide the answer. Clearing normals leaves the vertex count as it was, so there only a missing
    // entry can make this true.
    const bool stale = !rp || !un || static_cast<zv::MeshRepeatScratch*>(rp)->key != zv::NMeshVtx(s.doc, m) ||
                       static_cast<zv::MeshUniqueScratch*>(un)->key[2] != zv::NMeshVtx(s.doc, m);
    EXPECT_EQ(stale, c.rebuilt);
    const int32_t* after;
    zv::GetMeshRepeatMap(s.doc, m, 0, &after);
    // The address is compared only when the cache should survive; after a rebuild, new memory
    // could happen to land at the old address.
    if (!c.rebuilt) EXPECT_EQ(after, a);
  }
}

// The cache is keyed by vertex count, so moving vertex 1 onto vertex 0 goes unnoticed and the old
// answer of 2 classes comes back. Code that moves vertices must pass 1 as the last argument to get
// the current answer, 1.
TEST(MeshScratch, ForceSeesAVertexMovedInPlace) {
  MeshScene s;
  const int32_t m = s.AddMesh({Vector(0, 0, 0), Vector(1, 0, 0)}, {});
  EXPECT_EQ(zv::GetMeshRepeatMap(s.doc, m, 0), 2);
  s.Fill([&] { zv::SetMeshVtx(s.doc, m, 1, Vector(0, 0, 0)); });
  EXPECT_EQ(zv::GetMeshRepeatMap(s.doc, m, 0), 2);
  EXPECT_EQ(zv::GetMeshRepeatMap(s.doc, m, 1), 1);
}

TEST(MeshScratch, EdgeTableOfSharedHiddenAndTripleEdges) {
  MeshScene s;
  // 0-1 used by faces 0, 1 (through 4, a twin of 0) and 2; 0-2 the hidden
  // diagonal of faces 0 and 2; 1-3 used by faces 1, 3 and 4; face 5 names a
  // vertex that is not there.
  const int32_t m =
      s.AddMesh({Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), Vector(1, -1, 0), Vector(0, 0, 0)},
                {MeshFace{3, {0, 1, 2}}, MeshFace{7, {1, 4, 3}}, MeshFace{6, {2, 0, 1}}, MeshFace{1, {1, 3, 2}},
                 MeshFace{1, {3, 1, 0}}, MeshFace{7, {0, 1, 9}}});
  const zv::MeshEdge* e;
  const int32_t ne = zv::GetMeshEdgeTable(s.doc, m, &e);
  zv::MeshVertexMaps u;
  zv::GetMeshUniqueMap(s.doc, m, u, 0);
  // Edge ends are unique positions, not vertex indices. Here the vertices map to 1, 2, 3, 0, 1, so
  // edge 0-1 is stored as (1, 2) and a use through twin 4 falls on the same entry.
  const int32_t* c = u.toVtx;
  auto find = [&](int32_t p, int32_t q) -> const zv::MeshEdge* {
    const int32_t a = std::min(c[p], c[q]), b = std::max(c[p], c[q]);
    for (int32_t i = 0; i < ne; ++i)
      if (e[i].a == a && e[i].b == b) return &e[i];
    return nullptr;
  };
  ASSERT_NE(find(0, 1), nullptr);
  // An edge shown by more than two faces has no single pair of neighbours and is marked with -1 in
  // face0.
  EXPECT_EQ(find(0, 1)->face0, -1);  // faces 0, 1 (via twin 4) and 2
  EXPECT_EQ(find(1, 3)->face0, -1);  // faces 1, 3, 4
  EXPECT_EQ(find(1, 2)->face0, 0);   // shown in faces 0 and 2
  EXPECT_EQ(find(1, 2)->face1, 2);
  EXPECT_EQ(find(0, 2), nullptr);    // the hidden diagonal of both
  EXPECT_EQ(find(3, 4)->face0, 1);
  for (int32_t i = 0; i < ne; ++i) EXPECT_LE(e[i].a, e[i].b);
  // The four are 0-1, 1-3, 1-2 and 3-4. Hidden edges add nothing, and face 5 is left out whole
  // because one of its corners is missing.
  EXPECT_EQ(ne, 4);
}

// The edge map from its definition: every corner pair of every face with all
// corners present, as unique positions (a <= b, collapsed pairs dropped), the
// faces of each pair in increasing order with repeats; an entry holds the
// first two, and the entries go by first face, then by ends.
std::vector<zv::MeshEdge> BruteEdgeMap(const std::vector<MeshFace>& f, int32_t nv, const int32_t* toVtx) {
  std::map<std::pair<int32_t, int32_t>, std::vector<int32_t>> uses;
  for (int32_t k = 0; k < static_cast<int32_t>(f.size()); ++k) {
    const MeshFace& F = f[static_cast<size_t>(k)];
    // Checked for all three corners before toVtx is indexed, so one bad corner drops the whole
    // face and not just the edges that touch it.
    if (F.v[0] < 0 || F.v[0] >= nv || F.v[1] < 0 || F.v[1] >= nv || F.v[2] < 0 || F.v[2] >= nv) continue;
    for (int c = 0; c < 3; ++c) {
      const int32_t p = toVtx[F.v[c]], q = toVtx[F.v[(c + 1) % 3]];
      // In a face with two coincident corners one pair collapses and the other two become the same
      // pair, so the face is recorded twice for it. Face {0, 4, 1} does this for edge 0-1.
      if (p != q) uses[{std::min(p, q), std::max(p, q)}].push_back(k);
    }
  }
  std::vector<zv::MeshEdge> out;
  for (auto& [ends, faces] : uses) {
    std::sort(faces.begin(), faces.end());
    // Unlike the edge table, an edge of three or more faces keeps its first two here, and -1 in
    // face1 means that a single use was found.
    out.push_back(zv::MeshEdge{ends.first, ends.second, faces[0], faces.size() > 1 ? faces[1] : -1});
  }
  // The map already yields the entries by ends, and a stable sort keeps that order among entries
  // with the same first face.
  std::stable_sort(out.begin(), out.end(),
                   [](const zv::MeshEdge& x, const zv::MeshEdge& y) { return x.face0 < y.face0; });
  return out;
}

TEST(MeshScratch, EdgeMapGoesByFirstFace) {
  // Each case: vertices, faces (edge flags play no part).
  struct Case {
    const char* name;
    std::vector<Vector> v;
    std::vector<MeshFace> f;
  };
  std::vector<Case> cases;
  // Twins, an edge of three faces, a face with two coincident corners and a
  // face naming a vertex that is not there.
  cases.push_back({"damaged",
                   {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), Vector(1, -1, 0), Vector(0, 0, 0)},
                   {MeshFace{3, {0, 1, 2}}, MeshFace{0, {1, 4, 3}}, MeshFace{6, {2, 0, 1}}, MeshFace{1, {1, 3, 2}},
                    MeshFace{1, {3, 1, 0}}, MeshFace{7, {0, 1, 9}}, MeshFace{7, {0, 4, 1}}}});
  // A 7 x 5 grid of quads stored in a scrambled face order, so that position
  // order, vertex order and face order all differ.
  {
    Case g{"grid", {}, {}};
    const int nx = 8, ny = 6;
    // 5 and 8 share no factor, so the x values 0, 5, 2, 7, 4, 1, 6, 3 visit each column once and
    // the 48 positions stay distinct.
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) g.v.emplace_back((i * 5) % nx, j, (i * j) % 3);
    std::vector<MeshFace> quads;
    for (int j = 0; j + 1 < ny; ++j)
      for (int i = 0; i + 1 < nx; ++i) {
        const int32_t a = j * nx + i, b = a + 1, c = a + nx, d = c + 1;
        quads.push_back(MeshFace{7, {a, b, d}});
        quads.push_back(MeshFace{7, {a, d, c}});
      }
    // There are 70 triangles, and 29 shares no factor with 70, so each is taken exactly once: 0,
    // 29, 58, 17 and so on.
    for (size_t k = 0; k < quads.size(); ++k) g.f.push_back(quads[(k * 29) % quads.size()]);
    cases.push_back(g);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeshScene s;
    const int32_t m = s.AddMesh(c.v, c.f);
    zv::MeshVertexMaps u;
    // The expected edges are built from this map, so the test checks the edge map relative to the
    // unique positions, which have their own test above.
    ASSERT_EQ(zv::GetMeshUniqueMap(s.doc, m, u, 0), static_cast<int32_t>(c.v.size()));
    const std::vector<zv::MeshEdge> want = BruteEdgeMap(c.f, static_cast<int32_t>(c.v.size()), u.toVtx);
    const zv::MeshEdge* e = nullptr;
    const int32_t ne = zv::GetMeshEdgeMap(s.doc, m, &e);
    ASSERT_EQ(ne, static_cast<int32_t>(want.size()));
    for (int32_t i = 0; i < ne; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(e[i].a, want[static_cast<size_t>(i)].a);
      EXPECT_EQ(e[i].b, want[static_cast<size_t>(i)].b);
      EXPECT_EQ(e[i].face0, want[static_cast<size_t>(i)].face0);
      EXPECT_EQ(e[i].face1, want[static_cast<size_t>(i)].face1);
    }
    // Asked again: the same table.
    const zv::MeshEdge* again = nullptr;
    EXPECT_EQ(zv::GetMeshEdgeMap(s.doc, m, &again), ne);
    EXPECT_EQ(again, e);
  }
}

TEST(MeshScratch, OriginalInfoNeedsAFullList) {
  MeshScene s;
  const int32_t m = s.AddMesh({Vector(0, 0, 0), Vector(1, 0, 0), Vector(2, 0, 0)}, {});
  s.Fill([&] {
    // Vertices 0 and 2 both came from original 1 and vertex 1 from original 0, so three vertices
    // lead back to two originals.
    zv::SetOriginalVertex(s.doc, m, 0, 1);
    zv::SetOriginalVertex(s.doc, m, 1, 0);
    zv::SetOriginalVertex(s.doc, m, 2, 1);
  });
  zv::MeshVertexMaps mp;
  ASSERT_EQ(zv::GetMeshOriginalInfo(s.doc, m, mp, 0), 3);
  ASSERT_EQ(mp.nVtx, 2);
  EXPECT_EQ(mp.toVtx[0], 1);
  EXPECT_EQ(mp.fromVtx[0], 1);
  // Of the two vertices sharing original 1, the later one, 2, is its representative.
  EXPECT_EQ(mp.fromVtx[1], 2);
  // The new vertex has no original number. The list is then incomplete and no map is given at all,
  // though the call still returns the vertex count. It also notices the growth without being
  // forced.
  s.Fill([&] { zv::SetMeshVtx(s.doc, m, 3, Vector(3, 0, 0)); });
  ASSERT_EQ(zv::GetMeshOriginalInfo(s.doc, m, mp, 0), 4);
  EXPECT_EQ(mp.nVtx, 0);
  EXPECT_EQ(mp.toVtx, nullptr);
}

TEST(MeshScratch, EmptyMeshBuildsNothing) {
  MeshScene s;
  const int32_t m = s.AddMesh({}, {});
  // A non-null starting value, never dereferenced, shows that the call itself clears the pointer.
  const int32_t* n = reinterpret_cast<const int32_t*>(1);
  EXPECT_EQ(zv::GetMeshRepeatMap(s.doc, m, 0, &n), 0);
  EXPECT_EQ(n, nullptr);
  zv::MeshVertexMaps mp;
  EXPECT_EQ(zv::GetMeshUniqueMap(s.doc, m, mp, 0), 0);
  EXPECT_EQ(zv::GetMeshEdgeTable(s.doc, m, nullptr), 0);
  // Asking about an empty mesh must not leave an empty cache entry behind in the document.
  EXPECT_EQ(s.doc.FindScratch(zv::MeshRepeatScratch::kId, A_MESH, m, MESH_VTX), nullptr);
}

}  // namespace
