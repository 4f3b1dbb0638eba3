// Joint weights carried to a replacement mesh and through vertex deletions,
// against weights computed here from positions and barycentric formulas.
#include "mesh/geohswap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "scene/geohrow.h"
#include "testkit.h"

using meshtest::MeshScene;

namespace {

// A missing attribute and an empty list both come back as an empty vector, so a comparison with an
// empty list does not show that the list exists.
std::vector<int32_t> Ints(const SceneDoc& d, int32_t o, int32_t a) {
  std::vector<int32_t> out;
  if (d.GetSafeType(A_OBJECT, o, a) != DT_LIS) return out;
  for (int32_t i = 0; i < d.GetCount(A_OBJECT, o, a); ++i) out.push_back(d.GetInt(A_OBJECT, o, a, i));
  return out;
}
// Gives 0 for an attribute that is not a list, so a count of 0 covers both "never made" and "made
// but empty".
int32_t Count(const SceneDoc& d, int32_t o, int32_t a) {
  return d.GetSafeType(A_OBJECT, o, a) == DT_LIS ? d.GetCount(A_OBJECT, o, a) : 0;
}

// A hierarchy: root joint r (parent of the mesh) with child joint c (no mesh).
struct Rig {
  int32_t root = -1, child = -1;
};
// Builds the two-joint hierarchy. The link from root to child is a RUID held in the root's list,
// while the mesh is tied to the root alone. The child joins in through the hierarchy, so one
// replacement has to carry the tables of both.
Rig MakeRig(MeshScene& s, int32_t mesh) {
  Rig r;
  s.Fill([&] {
    r.root = NewObject(s.doc, true);
    r.child = NewObject(s.doc, true);
    const int64_t id = s.doc.GetLongId(A_OBJECT, r.child, OBJ_RUID);
    const int64_t zero = 0;
    // MakeList takes the default element and its size in bytes; the real id then goes into slot 0.
    s.doc.MakeList(DT_LONGID, &zero, 8, A_OBJECT, r.root, OBJ_CHILDREN);
    s.doc.SetValue(DT_LONGID, &id, 8, A_OBJECT, r.root, OBJ_CHILDREN, 0);
    zv::SetMeshParent(s.doc, mesh, r.root);
  });
  return r;
}

// Entry i of w belongs to vertex i of the mesh. Only weights above 0 are set in the mask, which is
// how a zero weight stays out of the joint's vertex list. The entries of dnt are vertex numbers
// too, so a renumbering has to carry them along with the weights.
void SetJoint(MeshScene& s, int32_t o, int32_t mesh, const std::vector<float>& w, const std::vector<int32_t>& dnt) {
  s.Fill([&] {
    std::vector<uint8_t> m(w.size());
    for (size_t i = 0; i < w.size(); ++i) m[i] = w[i] > 0;
    InitGeoHWeights(s.doc, o, mesh, m.data(), w.data());
    const int32_t dflt = -1;
    s.doc.MakeList(DT_INT, &dflt, 4, A_OBJECT, o, OBJ_GEOH_EXTRA);
    for (size_t i = 0; i < dnt.size(); ++i) s.doc.SetInt(dnt[i], A_OBJECT, o, OBJ_GEOH_EXTRA, static_cast<int32_t>(i));
  });
}

// Expands the stored tables to one weight per mesh vertex, with 0 for vertices the joint does not
// list, so results can be indexed by vertex number.
std::vector<float> Weights(MeshScene& s, int32_t o, int32_t mesh) {
  std::vector<float> w;
  GetGeoHWeights(s.doc, o, mesh, w);
  return w;
}

TEST(GeoHSwap, ShuffledCopyCarriesEveryWeightForAnyWorkerCount) {
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  meshtest::Box(v, f);
  // These weights are binary fractions, so they and their complements 1 - w are exact floats and
  // the copies can be compared with EXPECT_EQ.
  std::vector<float> w0 = {1, 0.25f, 0.5f, 0, 0.75f, 1, 0.125f, 0};
  std::vector<float> w1(8);
  for (int i = 0; i < 8; ++i) w1[i] = 1 - w0[i];
  std::vector<int32_t> perm = {5, 2, 7, 0, 3, 6, 1, 4};  // new vertex k is old perm[k]
  std::vector<Vector> nv(8);
  for (int k = 0; k < 8; ++k) nv[k] = v[perm[k]];
  // The inverse map, old number to new: perm[0] is 5, so inv[5] is 0. The faces still hold old
  // numbers and must go through inv, or they would join the wrong corners of the shuffled mesh.
  std::vector<int32_t> inv(8);
  for (int k = 0; k < 8; ++k) inv[perm[k]] = k;
  std::vector<MeshFace> nf = f;
  for (MeshFace& t : nf)
    for (int32_t& x : t.v) x = inv[x];
  ParallelTaskPool p4(4), p16(16);
  // The null entry runs the replacement without a pool, and its result becomes the reference for
  // the runs with 4 and 16 workers.
  ParallelTaskPool* pools[] = {nullptr, &p4, &p16};
  std::vector<float> first;
  for (ParallelTaskPool* pool : pools) {
    MeshScene s;
    const int32_t a = s.AddMesh(v, f, "Old"), b = s.AddMesh(nv, nf, "New");
    const Rig r = MakeRig(s, a);
    SetJoint(s, r.root, a, w0, {1, 6});
    SetJoint(s, r.child, a, w1, {});
    bool ok = false;
    s.Fill([&] { ok = zv::GeoHReplace(s.doc, a, b, 0, pool); });
    ASSERT_TRUE(ok);
    // The replacement also moves the parent link: the new mesh takes over the root joint and the
    // old mesh ends with no parent, shown as -1.
    EXPECT_EQ(zv::GetMeshParent(s.doc, b), r.root);
    EXPECT_EQ(zv::GetMeshParent(s.doc, a), -1);
    const std::vector<float> g0 = Weights(s, r.root, b), g1 = Weights(s, r.child, b);
    for (int k = 0; k < 8; ++k) {
      EXPECT_EQ(g0[k], w0[perm[k]]) << k;
      EXPECT_EQ(g1[k], w1[perm[k]]) << k;
    }
    // Old entries 1 and 6 become inv[1] = 6 and inv[6] = 5. The shuffle reverses their order, so
    // the expected list is sorted to {5, 6}, the ascending order in which the result is stored.
    std::vector<int32_t> dnt = {inv[1], inv[6]};
    std::sort(dnt.begin(), dnt.end());
    EXPECT_EQ(Ints(s.doc, r.root, OBJ_GEOH_EXTRA), dnt);
    // The joint's tables are now tied to the new mesh, so the same tables no longer count as valid
    // for the old one.
    EXPECT_TRUE(IsGeoHMeshValid(s.doc, r.root, b));
    EXPECT_FALSE(IsGeoHMeshValid(s.doc, r.root, a));
    std::vector<float> all(g0);
    all.insert(all.end(), g1.begin(), g1.end());
    if (first.empty()) first = all;
    EXPECT_EQ(all, first);
  }
}

TEST(GeoHSwap, NewVertexInsideAFaceGetsTheBarycentricMix) {
  MeshScene s;
  const Vector A(0, 0, 0), B(4, 0, 0), C(0, 4, 0);
  const int32_t a = s.AddMesh({A, B, C}, {MeshFace{7, {0, 1, 2}}}, "Old");
  // The point is (1, 1, 0), with barycentric coordinates 0.5, 0.25 and 0.25 for A, B and C.
  const Vector mid = A * 0.5 + B * 0.25 + C * 0.25;
  // Three cases in one mesh: a point 0.01 above the old face and so within the 0.1 tolerance, one
  // 9 units away, and one exactly on A.
  const int32_t b = s.AddMesh({mid + Vector(0, 0, 0.01), Vector(0, 0, 9), A}, {MeshFace{7, {0, 1, 2}}}, "New");
  int32_t o = -1;
  s.Fill([&] {
    o = NewObject(s.doc, true);
    zv::SetMeshParent(s.doc, a, o);
  });
  SetJoint(s, o, a, {1, 0, 0.5f}, {});
  s.Fill([&] { zv::GeoHReplace(s.doc, a, b, 0.1); });
  const std::vector<float> g = Weights(s, o, b);
  // With old weights 1, 0 and 0.5 the mix is 0.5 * 1 + 0.25 * 0 + 0.25 * 0.5 = 0.625. The lift off
  // the face does not change it.
  EXPECT_FLOAT_EQ(g[0], 0.625f);
  EXPECT_EQ(g[1], 0.0f);  // beyond the tolerance
  EXPECT_EQ(g[2], 1.0f);  // exact twin of A
  // Vertex 1 got no weight, so it is left out of the list and not stored with a 0.
  EXPECT_EQ(Ints(s.doc, o, OBJ_GEOHVERTS), (std::vector<int32_t>{0, 2}));
}

TEST(GeoHSwap, AllOnesLeaveNoWeightListAndOwnMeshChildIsUntouched) {
  MeshScene s;
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  meshtest::Box(v, f);
  const int32_t a = s.AddMesh(v, f, "Old"), b = s.AddMesh(v, f, "New"), other = s.AddMesh(v, f, "Other");
  const Rig r = MakeRig(s, a);
  // With a mesh of its own the child no longer shares the root's mesh, so replacing that mesh must
  // leave the child's tables alone.
  s.Fill([&] { zv::SetMeshParent(s.doc, other, r.child); });
  SetJoint(s, r.root, a, {1, 1, 1, 0, 0, 0, 0, 0}, {});
  SetJoint(s, r.child, other, {0.5f, 0, 0, 0, 0, 0, 0, 0.5f}, {3});
  s.Fill([&] { zv::GeoHReplace(s.doc, a, b, 0); });
  EXPECT_EQ(Ints(s.doc, r.root, OBJ_GEOHVERTS), (std::vector<int32_t>{0, 1, 2}));
  // When every listed vertex has weight 1, the vertex list says it all and no weights are stored.
  // Code that reads the tables must take a missing weight list as all ones.
  EXPECT_EQ(Count(s.doc, r.root, OBJ_GEOHWEIGHTS), 0);
  EXPECT_EQ(Ints(s.doc, r.child, OBJ_GEOHVERTS), (std::vector<int32_t>{0, 7}));
  EXPECT_EQ(Ints(s.doc, r.child, OBJ_GEOH_EXTRA), (std::vector<int32_t>{3}));
  EXPECT_TRUE(IsGeoHMeshValid(s.doc, r.child, other));
}

TEST(GeoHSwap, SubdividedCopyGetsTheClosestPointMix) {
  MeshScene s;
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  meshtest::Box(v, f);
  // Each face split at its centroid into three.
  std::vector<Vector> nv = v;
  std::vector<MeshFace> nf;
  for (const MeshFace& t : f) {
    // The index is taken before the push, so the centroid of face t becomes vertex 8 + t. The
    // check at the end relies on this numbering.
    const int32_t c = static_cast<int32_t>(nv.size());
    nv.push_back((v[t.v[0]] + v[t.v[1]] + v[t.v[2]]) * (1.0 / 3.0));
    // Each of the three parts starts with one edge of the old face in its old direction, which
    // keeps the winding.
    nf.push_back(MeshFace{7, {t.v[0], t.v[1], c}});
    nf.push_back(MeshFace{7, {t.v[1], t.v[2], c}});
    nf.push_back(MeshFace{7, {t.v[2], t.v[0], c}});
  }
  const int32_t a = s.AddMesh(v, f, "Old"), b = s.AddMesh(nv, nf, "New");
  int32_t o = -1;
  s.Fill([&] {
    o = NewObject(s.doc, true);
    zv::SetMeshParent(s.doc, a, o);
  });
  const std::vector<float> w = {0.9f, 0.1f, 0.3f, 0.7f, 0.2f, 0.6f, 0.4f, 0.8f};
  SetJoint(s, o, a, w, {});
  s.Fill([&] { zv::GeoHReplace(s.doc, a, b, 0); });
  const std::vector<float> g = Weights(s, o, b);
  // The first eight vertices coincide with old ones, so their weights are copied and must match to
  // the last bit.
  for (int k = 0; k < 8; ++k) EXPECT_EQ(g[k], w[k]);
  for (size_t t = 0; t < f.size(); ++t) {
    // At a centroid the three barycentric coordinates are 1/3 each, so the mix is the plain mean
    // of the corner weights.
    const double want = (w[f[t].v[0]] + w[f[t].v[1]] + w[f[t].v[2]]) / 3.0;
    EXPECT_NEAR(g[8 + t], want, 1e-6) << t;
  }
}

TEST(GeoHSwap, LockedMeshIsRefusedWithNothingChanged) {
  // Round 0 locks the old mesh and round 1 the new one; a lock on either is enough to refuse.
  for (int which = 0; which < 2; ++which) {
    MeshScene s;
    std::vector<Vector> v;
    std::vector<MeshFace> f;
    meshtest::Box(v, f);
    const int32_t a = s.AddMesh(v, f, "Old"), b = s.AddMesh(v, f, "New");
    const Rig r = MakeRig(s, a);
    SetJoint(s, r.root, a, {1, 0.5f, 0, 0, 0, 0, 0, 0}, {});
    s.Fill([&] { zv::SetMeshLocked(s.doc, which ? b : a, true); });
    // Taken after the lock is set, so the lock itself does not show up as a difference.
    const std::string before = s.Bytes();
    // Starts as true so that only a real refusal can make it false.
    bool ok = true;
    s.Fill([&] { ok = zv::GeoHReplace(s.doc, a, b, 0); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(s.hooks.complaints, 1);
    EXPECT_EQ(s.Bytes(), before);
  }
}

TEST(GeoHSwap, NormalizeMakesEachVertexSumToOne) {
  MeshScene s;
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  meshtest::Box(v, f);
  const int32_t a = s.AddMesh(v, f);
  const Rig r = MakeRig(s, a);
  // root + child: 0.8+0.5 (excess from root), 0.2+0.9 (root takes 0.1 off), 0.3+0.3
  // (shortfall to root), 0+0 (all to root), 0.999995+0 (rounds to 1).
  SetJoint(s, r.root, a, {0.8f, 0.2f, 0.3f, 0, 0.999995f, 0, 0, 0}, {});
  SetJoint(s, r.child, a, {0.5f, 0.9f, 0.3f, 0, 0, 0, 0, 0}, {});
  s.Fill([&] { NormalizeGeoHWeights(s.doc, a, 0); });
  const std::vector<float> g0 = Weights(s, r.root, a), g1 = Weights(s, r.child, a);
  // The child keeps its weight in each case and the root absorbs the difference: 0.8 - 0.3 = 0.5
  // here, and 0.3 + 0.4 = 0.7 for vertex 2.
  EXPECT_NEAR(g0[0], 0.5, 1e-6);
  EXPECT_NEAR(g1[0], 0.5, 1e-6);
  EXPECT_NEAR(g0[1], 0.1, 1e-6);
  EXPECT_NEAR(g1[1], 0.9, 1e-6);
  EXPECT_NEAR(g0[2], 0.7, 1e-6);
  EXPECT_NEAR(g1[2], 0.3, 1e-6);
  EXPECT_EQ(g0[3], 1.0f);
  EXPECT_EQ(g0[4], 1.0f);
}

TEST(GeoHSwap, RemapAfterDeletionEqualsARebuild) {
  MeshScene s;
  const int32_t m =
      s.AddMesh({Vector(0, 0, 0), Vector(1, 0, 0), Vector(2, 0, 0), Vector(3, 0, 0), Vector(4, 0, 0)}, {});
  int32_t o = -1;
  s.Fill([&] {
    o = NewObject(s.doc, true);
    zv::SetMeshParent(s.doc, m, o);
  });
  // The joint lists vertices 1, 2 and 4, and its extra list names 2 and 3, so the deletion hits
  // both lists.
  SetJoint(s, o, m, {0, 0.25f, 0.5f, 0, 0.75f}, {2, 3});
  // Delete vertex 2: the list shrinks to 4 and 3, 4 move down.
  s.Fill([&] { s.doc.DeleteItems(1, A_MESH, m, MESH_VTX, 2); });
  // Indexed by old vertex number; the value is the new number, or -1 for a deleted vertex. It
  // keeps five entries although the mesh is already down to four vertices when the remap runs.
  const int32_t map[5] = {0, 1, -1, 2, 3};
  s.Fill([&] { zv::RemapGeoHVertices(s.doc, o, m, map, 5); });
  // Of 1, 2 and 4, vertex 2 is dropped and 4 becomes 3. In the extra list 2 is dropped and 3
  // becomes 2.
  EXPECT_EQ(Ints(s.doc, o, OBJ_GEOHVERTS), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(Weights(s, o, m), (std::vector<float>{0, 0.25f, 0, 0.75f}));
  EXPECT_EQ(Ints(s.doc, o, OBJ_GEOH_EXTRA), (std::vector<int32_t>{2}));
  // A rebuild from scratch on the shortened mesh gives the same tables.
  MeshScene t;
  const int32_t m2 = t.AddMesh({Vector(0, 0, 0), Vector(1, 0, 0), Vector(3, 0, 0), Vector(4, 0, 0)}, {});
  int32_t o2 = -1;
  t.Fill([&] {
    o2 = NewObject(t.doc, true);
    zv::SetMeshParent(t.doc, m2, o2);
  });
  SetJoint(t, o2, m2, {0, 0.25f, 0, 0.75f}, {2});
  EXPECT_EQ(Ints(s.doc, o, OBJ_GEOHVERTS), Ints(t.doc, o2, OBJ_GEOHVERTS));
  EXPECT_EQ(Weights(s, o, m), Weights(t, o2, m2));
  EXPECT_EQ(Ints(s.doc, o, OBJ_GEOH_EXTRA), Ints(t.doc, o2, OBJ_GEOH_EXTRA));
}

TEST(GeoHSwap, ReplacementAndRemapUndoToTheSameFile) {
  MeshScene s;
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  meshtest::Box(v, f);
  std::vector<Vector> nv = v;
  // Moves each vertex by a thousandth of its distance from the origin, so a corner less than 10
  // units out stays within the 0.01 tolerance without being an exact twin.
  for (Vector& p : nv) p = p * 1.001;
  const int32_t a = s.AddMesh(v, f, "Old"), b = s.AddMesh(nv, f, "New");
  const Rig r = MakeRig(s, a);
  SetJoint(s, r.root, a, {1, 0.5f, 0.25f, 0, 0, 0, 0, 0.75f}, {2});
  SetJoint(s, r.child, a, {0, 0.5f, 0.75f, 1, 1, 1, 1, 0.25f}, {});
  // Drops vertex 4 and moves 5 to 7 down by one, so the root's weight on vertex 7 goes to 6. Only
  // the joint tables are remapped here; the mesh keeps its vertices.
  const int32_t map[8] = {0, 1, 2, 3, -1, 4, 5, 6};
  const std::function<void()> ops[] = {[&] { zv::GeoHReplace(s.doc, a, b, 0.01); },
                                       [&] { zv::RemapGeoHVertices(s.doc, r.root, a, map, 8); }};
  for (const auto& op : ops) {
    const std::string before = s.Bytes();
    s.doc.BeginUndo();
    op();
    s.doc.AcceptUndo("joints");
    const std::string after = s.Bytes();
    // An operation that changed nothing would pass the undo and redo checks below without testing
    // them.
    EXPECT_TRUE(after != before);
    s.doc.UndoStep();
    EXPECT_TRUE(s.Bytes() == before);
    s.doc.RedoStep();
    EXPECT_TRUE(s.Bytes() == after);
    // Leaves the scene as it was, so the second operation also starts with mesh a still parented
    // to the root.
    s.doc.UndoStep();
  }
}

TEST(GeoHSwap, LargeReplacementIsTheSameForAnyWorkerCount) {
  // An old height field and a new, finer and slightly lifted one: most new
  // vertices take the nearest-point mix, the shared ones their exact twins.
  auto grid = [](int n, double lift, std::vector<Vector>& v, std::vector<MeshFace>& f) {
    v.clear(), f.clear();
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) {
        // Point 2i of the 48 grid and point i of the 24 grid are the same quotient, and division
        // rounds it to the same double. The shared points are therefore exact twins.
        const double x = 8.0 * i / n, y = 8.0 * j / n;
        // Only points with an odd row or column are lifted; these have no counterpart in the
        // coarse grid.
        v.emplace_back(x, y, std::sin(x) * std::cos(y) + ((i % 2 || j % 2) ? lift : 0.0));
      }
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        // A row holds n + 1 vertices, so c is diagonally across from a, and d is directly above
        // it. With n = 24 and a = 0 they are b = 1, c = 26 and d = 25.
        const int32_t a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
        f.push_back(MeshFace{3, {a, b, c}});
        f.push_back(MeshFace{6, {a, c, d}});
      }
  };
  std::vector<Vector> v, nv;
  std::vector<MeshFace> f, nf;
  grid(24, 0, v, f);
  grid(48, 0.003, nv, nf);
  std::vector<float> w0(v.size()), w1(v.size());
  for (size_t i = 0; i < v.size(); ++i) w0[i] = static_cast<float>(0.5 + 0.5 * std::sin(0.37 * i)), w1[i] = 1 - w0[i];
  ParallelTaskPool p1(1), p4(4), p16(16);
  ParallelTaskPool* pools[] = {&p1, &p4, &p16};
  std::vector<float> first;
  for (ParallelTaskPool* pool : pools) {
    MeshScene s;
    const int32_t a = s.AddMesh(v, f, "Old"), b = s.AddMesh(nv, nf, "New");
    const Rig r = MakeRig(s, a);
    SetJoint(s, r.root, a, w0, {});
    SetJoint(s, r.child, a, w1, {});
    // The tolerance has to cover the 0.003 lift plus the gap between the curved surface and the
    // flat coarse faces.
    s.Fill([&] { zv::GeoHReplace(s.doc, a, b, 0.05, pool); });
    std::vector<float> all = Weights(s, r.root, b), g1 = Weights(s, r.child, b);
    all.insert(all.end(), g1.begin(), g1.end());
    ASSERT_EQ(all.size(), 2 * nv.size());
    // Exact twins (even rows and columns of the new grid) keep their weights.
    EXPECT_EQ(all[0], w0[0]);
    // Vertex 2 of the fine grid lies at x = 16/48 = 1/3, where the coarse grid has vertex 1.
    EXPECT_EQ(all[2], w0[1]);
    int32_t mixed = 0;
    for (size_t k = 0; k < nv.size(); ++k) {
      // The two weights sum to 1 at every old vertex and barycentric coordinates sum to 1, so each
      // mix does too. A vertex beyond the tolerance would have 0 in both joints and fail here.
      EXPECT_NEAR(all[k] + all[nv.size() + k], 1.0, 1e-5) << k;
      mixed += all[k] > 0 && all[k] < 1;
    }
    // Of the 49 * 49 = 2401 new vertices 625 are twins, which leaves 1776 to be mixed. The limit
    // makes sure that the comparison covers plenty of fractional weights.
    EXPECT_GT(mixed, 1000);
    if (first.empty()) first = all;
    EXPECT_EQ(all, first);
  }
}

}  // namespace
