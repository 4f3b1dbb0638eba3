// Deleting faces and vertices: every per-vertex list, face, link and joint
// table against a renumbering computed here from the old lists, both removal
// paths alike, and undo back to the same scene file.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "mesh/meshedit.h"
#include "scene/geohrow.h"
#include "testkit.h"

using meshtest::MeshScene;

namespace {

// Copies a list's elements as one block of count times element length. A slot that holds no list
// gives an empty result, so an absent list and an empty one compare equal.
std::vector<char> ListBytes(const SceneDoc& d, int32_t m, int32_t a) {
  if (d.GetSafeType(A_MESH, m, a) != DT_LIS) return {};
  const auto* l = static_cast<const ListHdr*>(d.GetNode(A_MESH, m, a));
  const char* p = static_cast<const char*>(l->Data());
  return std::vector<char>(p, p + static_cast<size_t>(l->Count()) * static_cast<size_t>(l->Elem_Len()));
}

// Turns the raw bytes into typed elements. T must have exactly the size of a stored element, since
// the count is worked out with sizeof(T) while all bytes are copied.
template <typename T>
std::vector<T> ListOf(const SceneDoc& d, int32_t m, int32_t a) {
  const std::vector<char> b = ListBytes(d, m, a);
  std::vector<T> out(b.size() / sizeof(T));
  // data() of an empty vector may be null, and memcpy must not be given a null pointer even for 0
  // bytes.
  if (!b.empty()) std::memcpy(out.data(), b.data(), b.size());
  return out;
}

// What the mesh holds before an operation, with one joint on its parent.
struct Fixture {
  // These lists and col, ov, on, ot and weights run parallel, with one entry per vertex, so one
  // renumbering map applies to them all.
  std::vector<Vector> vtx, nrm;
  std::vector<Point> tex;
  std::vector<int32_t> col, ov, on, ot;
  std::vector<MeshFace> faces;
  std::vector<VertexTrackerLink> links;
  std::vector<TripleLink> tri;
  std::vector<float> weights;
  int32_t mesh = -1, joint = -1;
};

// A grid of n x n vertices with every list, links on every 7th vertex and
// triple links over every 11th face; a face and a link naming vertex 99999.
Fixture Build(MeshScene& s, int32_t n, uint64_t seed) {
  Fixture f;
  // With a fixed seed each build gives the same scene, so runs over different removal paths can be
  // compared byte by byte.
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  const int32_t V = n * n;
  for (int32_t i = 0; i < V; ++i) {
    f.vtx.emplace_back(i % n, i / n, u(rng));
    f.nrm.emplace_back(u(rng), u(rng), 1);
    f.tex.emplace_back(u(rng), u(rng));
    f.col.push_back(static_cast<int32_t>(rng() & 0xFFFFFF));
    // Three different formulas, so that a list written into its neighbour's slot or shifted by one
    // does not go unnoticed.
    f.ov.push_back(i * 3), f.on.push_back(i * 5 + 1), f.ot.push_back(V - i);
    // Every third vertex has weight 0, the others 0.25 to 1.0 in quarters, which float holds
    // exactly; the weights can be compared with == later.
    f.weights.push_back(i % 3 == 0 ? 0.0f : 0.25f * (1 + i % 4));
  }
  for (int32_t j = 0; j + 1 < n; ++j)
    for (int32_t i = 0; i + 1 < n; ++i) {
      // a is the corner with the lowest number in its cell. For n = 11 the first cell gives the
      // faces {0, 1, 12} and {0, 12, 11}. Their flags 3 and 6 differ, so a face that loses its
      // flag while being moved is noticed.
      const int32_t a = j * n + i;
      f.faces.push_back(MeshFace{3, {a, a + 1, a + n + 1}});
      f.faces.push_back(MeshFace{6, {a, a + n + 1, a + n}});
    }
  // No grid here has more than 900 vertices, so 99999 names none. Such an entry must not be used
  // as an index, and it goes as soon as any vertex is removed.
  f.faces.push_back(MeshFace{7, {0, 1, 99999}});
  for (int32_t v = 0; v < V; v += 7) f.links.push_back(VertexTrackerLink{0, v, v / 7});
  f.links.push_back(VertexTrackerLink{0, 99999, 3});
  // Stops before the last face, the one with vertex 99999, so each triple link starts out on real
  // vertices.
  for (size_t k = 0; k + 1 < f.faces.size(); k += 11) {
    const MeshFace& g = f.faces[k];
    f.tri.push_back(TripleLink{static_cast<int32_t>(k), 0, {g.v[0], g.v[1], g.v[2]}, {0.2f, 0.3f, 0.5f}});
  }
  f.mesh = s.AddMesh(f.vtx, f.faces);
  const int32_t m = f.mesh;
  s.Fill([&] {
    for (int32_t i = 0; i < V; ++i) {
      zv::SetMeshNormal(s.doc, m, i, f.nrm[i]);
      zv::SetMeshTexCo(s.doc, m, i, f.tex[i]);
      zv::SetMeshVtxColor(s.doc, m, i, f.col[i]);
      zv::SetOriginalVertex(s.doc, m, i, f.ov[i]);
      zv::SetOriginalNormal(s.doc, m, i, f.on[i]);
      zv::SetOriginalTexture(s.doc, m, i, f.ot[i]);
    }
    // Elements are written from index 0 upwards, so both lists grow by one at a time. The lengths
    // 12 and 32 are the stored element sizes in bytes.
    for (size_t k = 0; k < f.links.size(); ++k)
      s.doc.SetValue(DT_VTXTRKLINK, &f.links[k], 12, A_MESH, m, MESH_TRACKER_LINK, static_cast<int32_t>(k));
    for (size_t k = 0; k < f.tri.size(); ++k)
      s.doc.SetValue(DT_TRIPLELINK, &f.tri[k], 32, A_MESH, m, MESH_TRILINK, static_cast<int32_t>(k));
    f.joint = NewObject(s.doc, true);
    zv::SetMeshParent(s.doc, m, f.joint);
    // Only vertices with a weight above 0 are members of the joint; the others must come back as
    // weight 0 after the deletion as well.
    std::vector<uint8_t> member(f.weights.size());
    for (size_t i = 0; i < member.size(); ++i) member[i] = f.weights[i] > 0;
    InitGeoHWeights(s.doc, f.joint, m, member.data(), f.weights.data());
  });
  return f;
}

enum class Op { SelectedVertices, UnusedVertices, SelectedFaces };

struct Case {
  const char* name;
  Op op;
  int32_t n;     // grid side
  int32_t step;  // every step-th vertex or face is selected (0: none)
  int32_t dropFaces;  // faces removed first so that vertices become unused
};

// The expected lists after the operation, from the fixture alone.
struct Expect {
  // Indexed by old vertex number; holds the new number, or -1 for a removed vertex.
  std::vector<int32_t> map;
  std::vector<MeshFace> faces;
  std::vector<VertexTrackerLink> links;
  std::vector<TripleLink> tri;
};

// Works out the result without calling the code under test. Faces come from facesNow and not from
// the fixture, because Select may already have cut some.
Expect Reference(const Fixture& f, const Case& c, const std::vector<MeshFace>& facesNow,
                 const std::vector<int32_t>& selVtx, const std::vector<int32_t>& selFace) {
  Expect e;
  const int32_t V = static_cast<int32_t>(f.vtx.size());
  std::vector<bool> gone(static_cast<size_t>(V), false);
  // Deleting faces leaves vertices, links and triple links alone. In the grid of side 10, face 22
  // is among the selected ones, and the triple link built from it is still expected afterwards.
  if (c.op == Op::SelectedFaces) {
    for (size_t k = 0; k < facesNow.size(); ++k)
      if (std::find(selFace.begin(), selFace.end(), static_cast<int32_t>(k)) == selFace.end())
        e.faces.push_back(facesNow[k]);
    for (int32_t v = 0; v < V; ++v) e.map.push_back(v);
    e.links = f.links, e.tri = f.tri;
    return e;
  }
  if (c.op == Op::SelectedVertices) {
    for (int32_t v : selVtx) gone[static_cast<size_t>(v)] = true;
  } else {
    std::vector<int32_t> used(static_cast<size_t>(V), 0);
    for (const MeshFace& g : facesNow)
      for (int32_t v : g.v)
        if (v >= 0 && v < V) used[static_cast<size_t>(v)] = 1;
    for (int32_t v = 0; v < V; ++v) gone[static_cast<size_t>(v)] = !used[static_cast<size_t>(v)];
  }
  int32_t next = 0;
  // Survivors are numbered in their old order: with vertex 1 of four gone the map reads 0, -1, 1,
  // 2.
  for (int32_t v = 0; v < V; ++v) e.map.push_back(gone[static_cast<size_t>(v)] ? -1 : next++);
  // Needs its own exit: the loops below would drop the face and the link on vertex 99999, which
  // have to stay when no vertex goes.
  if (next == V) {  // nothing removed: nothing changes
    e.faces = facesNow, e.links = f.links, e.tri = f.tri;
    return e;
  }
  // Gives -1 both for a removed vertex and for a number outside the mesh, so both are dropped by
  // the same test.
  auto m = [&](int32_t v) { return v >= 0 && v < V ? e.map[static_cast<size_t>(v)] : -1; };
  // One missing corner is enough to drop a face. g is a copy, so its flag is carried over while
  // the corners are renumbered.
  for (MeshFace g : facesNow) {
    if (m(g.v[0]) < 0 || m(g.v[1]) < 0 || m(g.v[2]) < 0) continue;
    for (int32_t& v : g.v) v = m(v);
    e.faces.push_back(g);
  }
  for (VertexTrackerLink k : f.links)
    if (m(k.v) >= 0) k.v = m(k.v), e.links.push_back(k);
  for (TripleLink k : f.tri) {
    if (m(k.v[0]) < 0 || m(k.v[1]) < 0 || m(k.v[2]) < 0) continue;
    for (int32_t& v : k.v) v = m(v);
    e.tri.push_back(k);
  }
  return e;
}

template <typename T>
std::vector<T> Kept(const std::vector<T>& v, const std::vector<int32_t>& map) {
  std::vector<T> out;
  for (size_t i = 0; i < v.size(); ++i)
    if (map[i] >= 0) out.push_back(v[i]);
  return out;
}

// The sizes are compared first because memcmp reads the length of a from both lists.
bool SameFaces(const std::vector<MeshFace>& a, const std::vector<MeshFace>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(MeshFace)) == 0;
}

// Vertex selection starts at 1: of 121 vertices with step 24 it takes 1, 25, 49, 73 and 97, and 5
// x 10 is below 121, hence in place. In the case with 40 faces cut, vertices 2 to 21 lose all
// their faces, while 0 and 1 are still used by the face {0, 1, 99999}.
const Case kCases[] = {
    {"five of 121 vertices, in place", Op::SelectedVertices, 11, 24, 0},
    {"a third of 144 vertices, rebuilt", Op::SelectedVertices, 12, 3, 0},
    {"a third of 900 vertices, links rebuilt too", Op::SelectedVertices, 30, 3, 0},
    {"no vertex selected", Op::SelectedVertices, 8, 0, 0},
    {"unused after cutting faces", Op::UnusedVertices, 10, 0, 40},
    {"none unused", Op::UnusedVertices, 9, 0, 0},
    {"every 4th face", Op::SelectedFaces, 10, 4, 0},
};

// Prepares the scene for one case and records what it selected, so that Reference need not read
// the selection from the document.
void Select(MeshScene& s, const Fixture& f, const Case& c, std::vector<int32_t>& selVtx, std::vector<int32_t>& selFace) {
  selVtx.clear(), selFace.clear();
  s.Fill([&] {
    // A step of 0 means no selection; without this test the loop would never advance.
    if (c.op == Op::SelectedVertices && c.step > 0)
      for (int32_t v = 1; v < static_cast<int32_t>(f.vtx.size()); v += c.step) {
        zv::SelectMeshVtx(s.doc, f.mesh, v, true);
        selVtx.push_back(v);
      }
    // A case of this kind needs a step above 0, as the loop moves on by it.
    if (c.op == Op::SelectedFaces)
      for (int32_t k = 2; k < zv::NMeshFace(s.doc, f.mesh); k += c.step) {
        zv::SelectMeshFace(s.doc, f.mesh, k, true);
        selFace.push_back(k);
      }
    // The cut belongs to the preparation. It happens before the bytes for the undo check are
    // taken, so undo must not bring these faces back.
    if (c.dropFaces > 0) {
      for (int32_t k = 0; k < c.dropFaces; ++k) zv::SelectMeshFace(s.doc, f.mesh, k, true);
      zv::DeleteSelectedFaces(s.doc, f.mesh);
    }
    // Leaves a vertex and a face selected, so the operation has something to clear, even in the
    // case where no vertex turns out to be unused.
    if (c.op == Op::UnusedVertices) {
      zv::SelectMeshVtx(s.doc, f.mesh, 3, true);
      zv::SelectMeshFace(s.doc, f.mesh, 1, true);
    }
  });
}

void RunOp(MeshScene& s, int32_t mesh, Op op) {
  if (op == Op::SelectedVertices) zv::DeleteSelectedVertices(s.doc, mesh);
  if (op == Op::UnusedVertices) zv::DeleteUnusedVertices(s.doc, mesh);
  if (op == Op::SelectedFaces) zv::DeleteSelectedFaces(s.doc, mesh);
}

TEST(MeshDelete, RemovalRuleFollowsTheCounts) {
  // The forced path outlives a test, so the rule is switched back on before it is checked.
  zv::ForceRemovalPath(-1);
  EXPECT_TRUE(zv::RemovesInPlace(5, 1000));
  EXPECT_FALSE(zv::RemovesInPlace(200, 1000));
  EXPECT_FALSE(zv::RemovesInPlace(100, 1000));  // 100 x 10 is not below 1000
  // 99 x 10 = 990 is below 1000, the last count that passes this limit for 1000 elements.
  EXPECT_TRUE(zv::RemovesInPlace(99, 1000));
  // 10 x 10 is far below 20000, so the first limit would allow it; the product of both counts is
  // what rules it out.
  EXPECT_FALSE(zv::RemovesInPlace(10, 20000));  // 10 x 20000 = 200000
}

// Runs each case three times, with the path chosen by the counts (-1) and with each path forced (0
// and 1). Every run is checked against Reference and undone, and the three results are then
// compared with each other.
TEST(MeshDelete, ListsFacesLinksAndJointsFollowTheRenumbering) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<char>> results[3];
    for (int path = -1; path <= 1; ++path) {
      zv::ForceRemovalPath(path);
      MeshScene s;
      const Fixture f = Build(s, c.n, 7);
      std::vector<int32_t> selVtx, selFace;
      Select(s, f, c, selVtx, selFace);
      // Read after Select and before the operation, so that it holds exactly the faces the
      // operation will see.
      const std::vector<MeshFace> facesNow = ListOf<MeshFace>(s.doc, f.mesh, MESH_FACE);
      const Expect e = Reference(f, c, facesNow, selVtx, selFace);
      // Holds the prepared scene with its selection, which undo has to restore along with the
      // geometry.
      const std::string before = s.Bytes();
      const bool noSel = c.op == Op::SelectedVertices && c.step == 0;
      const std::vector<char> selBefore = ListBytes(s.doc, f.mesh, MESH_SELVTX);
      // Only the operation itself lies in this undo step, so the single UndoStep below takes back
      // nothing of the preparation.
      s.doc.BeginUndo();
      RunOp(s, f.mesh, c.op);
      s.doc.AcceptUndo("delete");
      const int32_t m = f.mesh;
      EXPECT_EQ(ListOf<Vector>(s.doc, m, MESH_VTX), Kept(f.vtx, e.map));
      EXPECT_EQ(ListOf<Vector>(s.doc, m, MESH_NORMAL), Kept(f.nrm, e.map));
      EXPECT_EQ(ListOf<Point>(s.doc, m, MESH_TEXC), Kept(f.tex, e.map));
      EXPECT_EQ(ListOf<int32_t>(s.doc, m, MESH_VTXCOLOR), Kept(f.col, e.map));
      EXPECT_EQ(ListOf<int32_t>(s.doc, m, MESH_ORIGVTX), Kept(f.ov, e.map));
      EXPECT_EQ(ListOf<int32_t>(s.doc, m, MESH_ORIGNORM), Kept(f.on, e.map));
      EXPECT_EQ(ListOf<int32_t>(s.doc, m, MESH_ORIGTEX), Kept(f.ot, e.map));
      EXPECT_TRUE(SameFaces(ListOf<MeshFace>(s.doc, m, MESH_FACE), e.faces));
      const auto links = ListOf<VertexTrackerLink>(s.doc, m, MESH_TRACKER_LINK);
      ASSERT_EQ(links.size(), e.links.size());
      EXPECT_EQ(std::memcmp(links.data(), e.links.data(), links.size() * 12), 0);
      const auto tri = ListOf<TripleLink>(s.doc, m, MESH_TRILINK);
      ASSERT_EQ(tri.size(), e.tri.size());
      EXPECT_EQ(std::memcmp(tri.data(), e.tri.data(), tri.size() * 32), 0);
      std::vector<float> w;
      GetGeoHWeights(s.doc, f.joint, m, w);
      // The joint keeps its weights outside the mesh row, so this shows that the renumbering
      // reaches the parent object too.
      EXPECT_EQ(w, Kept(f.weights, e.map));
      // With nothing selected the vertex deletion must leave the selection list untouched. The
      // other cases end with no face selected, and the vertex operations with no vertex selected
      // either.
      if (noSel) {
        EXPECT_EQ(ListBytes(s.doc, m, MESH_SELVTX), selBefore);
      } else {
        EXPECT_EQ(zv::NMeshSelectedFace(s.doc, m), 0);
        if (c.op != Op::SelectedFaces) EXPECT_EQ(zv::NMeshSelectedVtx(s.doc, m), 0);
      }
      // Asks every remaining vertex, since an empty selection list alone does not show that no
      // vertex still answers as selected.
      for (int32_t v = 0; v < zv::NMeshVtx(s.doc, m); ++v) EXPECT_FALSE(zv::IsMeshVtxSelected(s.doc, m, v) && c.op != Op::SelectedFaces);
      std::vector<std::vector<char>> lists;
      for (int32_t a : {MESH_VTX, MESH_NORMAL, MESH_TEXC, MESH_VTXCOLOR, MESH_ORIGVTX, MESH_ORIGNORM, MESH_ORIGTEX,
                        MESH_FACE, MESH_TRACKER_LINK, MESH_TRILINK})
        lists.push_back(ListBytes(s.doc, m, a));
      // Stored before the undo, which would put the old lists back; path + 1 maps -1, 0 and 1 to
      // the slots 0, 1 and 2.
      results[path + 1] = lists;
      s.doc.UndoStep();
      EXPECT_TRUE(s.Bytes() == before);
    }
    EXPECT_TRUE(results[0] == results[1]);
    // Together with the line above this makes all three runs equal.
    EXPECT_TRUE(results[1] == results[2]);
  }
  zv::ForceRemovalPath(-1);
}

TEST(MeshDelete, PartEdgeCases) {
  // A link on vertex 7 becomes one on vertex 5 when 2 and 4 go; a triple link
  // on a removed vertex goes whole; a face using one selected vertex goes.
  MeshScene s;
  std::vector<Vector> v;
  for (int i = 0; i < 10; ++i) v.emplace_back(i, i * i, 0);
  const int32_t m = s.AddMesh(v, {MeshFace{7, {1, 2, 3}}, MeshFace{7, {5, 6, 7}}, MeshFace{7, {0, 8, 9}}});
  s.Fill([&] {
    // b sits on a vertex that goes and is written first, so the surviving link has to move from
    // index 1 to index 0 as well as change its vertex.
    VertexTrackerLink a{0, 7, 1}, b{0, 4, 2};
    s.doc.SetValue(DT_VTXTRKLINK, &b, 12, A_MESH, m, MESH_TRACKER_LINK, 0);
    s.doc.SetValue(DT_VTXTRKLINK, &a, 12, A_MESH, m, MESH_TRACKER_LINK, 1);
    TripleLink t{1, 0, {3, 4, 5}, {0.3f, 0.3f, 0.4f}}, u{2, 0, {5, 6, 7}, {0.3f, 0.3f, 0.4f}};
    s.doc.SetValue(DT_TRIPLELINK, &t, 32, A_MESH, m, MESH_TRILINK, 0);
    s.doc.SetValue(DT_TRIPLELINK, &u, 32, A_MESH, m, MESH_TRILINK, 1);
    // Without 2 and 4 the numbers 3, 5, 6, 7, 8 and 9 become 2, 3, 4, 5, 6 and 7, while 0 and 1
    // stay. The expected values below follow from this.
    zv::SelectMeshVtx(s.doc, m, 2, true);
    zv::SelectMeshVtx(s.doc, m, 4, true);
  });
  s.Fill([&] { zv::DeleteSelectedVertices(s.doc, m); });
  EXPECT_EQ(zv::NMeshVtx(s.doc, m), 8);
  ASSERT_EQ(zv::NMeshFace(s.doc, m), 2);
  EXPECT_EQ(zv::GetMeshFace(s.doc, m, 0).v[0], 3);  // {5, 6, 7} -> {3, 4, 5}
  EXPECT_EQ(zv::GetMeshFace(s.doc, m, 1).v[1], 6);  // {0, 8, 9} -> {0, 6, 7}
  const auto links = ListOf<VertexTrackerLink>(s.doc, m, MESH_TRACKER_LINK);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].v, 5);
  const auto tri = ListOf<TripleLink>(s.doc, m, MESH_TRILINK);
  ASSERT_EQ(tri.size(), 1u);
  // The triple link on {3, 4, 5} went with vertex 4, so the one left is {5, 6, 7}, now {3, 4, 5}.
  EXPECT_EQ(tri[0].v[0], 3);
  EXPECT_EQ(tri[0].v[2], 5);
  // DeleteMeshVertex removes one element from each present list only.
  s.Fill([&] { zv::DeleteMeshVertex(s.doc, m, 0); });
  EXPECT_EQ(zv::NMeshVtx(s.doc, m), 7);
  // Face {0, 6, 7} used the deleted vertex 0 and still counts: unlike DeleteSelectedVertices, this
  // call does not remove faces.
  EXPECT_EQ(zv::NMeshFace(s.doc, m), 2);
  // The old vertex 1, with x = 1, has moved down to position 0.
  EXPECT_EQ(zv::GetMeshVtx(s.doc, m, 0).x, 1.0);
}

}  // namespace
