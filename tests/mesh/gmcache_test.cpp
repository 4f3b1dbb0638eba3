// The mesh cache: the stale rule, positions and normals, index lists, buffer
// layout, face normals and front-face bits against numpy, worker-count identity.
#include "mesh/gmcache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>

#include "foundation/crash.h"
#include "foundation/parallel.h"
#include "mesh/testkit.h"
#include "prefs/prefs.h"
#include "support/tempdir.h"

namespace {

using namespace meshtest;

// Returns the list node of a mesh attribute and makes the list first if there is none. len is the
// element size in bytes, and the default element is all zeros.
ListHdr* List(SceneDoc& doc, int32_t m, int32_t a, int32_t type, int32_t len) {
  if (doc.GetSafeType(A_MESH, m, a) != DT_LIS) {
    std::vector<char> zero(static_cast<size_t>(len), 0);
    doc.MakeList(type, zero.data(), len, A_MESH, m, a);
  }
  return static_cast<ListHdr*>(doc.GetNode(A_MESH, m, a));
}

// A mesh filled straight into its lists (large meshes).
int32_t BulkMesh(MeshScene& s, const std::vector<Vector>& v, const std::vector<MeshFace>& f) {
  int32_t m = -1;
  s.Fill([&] {
    m = zv::NewMesh(s.doc);
    ListHdr* vl = List(s.doc, m, MESH_VTX, DT_VEC, 24);
    // Copies the vertices as raw bytes, so 24 must be the size of Vector, as 16 below must be that
    // of MeshFace. An empty vector is skipped because its data pointer may be null, which memcpy
    // does not allow even for 0 bytes.
    if (!v.empty()) std::memcpy(vl->ResizeForFill(static_cast<int32_t>(v.size())), v.data(), v.size() * 24);
    ListHdr* fl = List(s.doc, m, MESH_FACE, DT_FACE, 16);
    if (!f.empty()) std::memcpy(fl->ResizeForFill(static_cast<int32_t>(f.size())), f.data(), f.size() * 16);
    // The raw copies go round the per-vertex setters, so the mesh is brought up to date once,
    // after both lists are filled.
    zv::UpdateVtxs(s.doc, m);
  });
  return m;
}

// Fills both lists from a fixed seed, so a failure can be repeated. The corner range runs from 0
// to nv - 1, so nv must be at least 1. Corners are drawn independently and a face may name one
// vertex twice, which makes it degenerate.
void RandomSoup(int32_t nv, int32_t nf, uint64_t seed, std::vector<Vector>& v, std::vector<MeshFace>& f) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-5, 5);
  v.resize(static_cast<size_t>(nv));
  for (Vector& p : v) p = Vector(u(rng), u(rng), u(rng));
  std::uniform_int_distribution<int32_t> pick(0, nv - 1);
  f.resize(static_cast<size_t>(nf));
  for (MeshFace& t : f) t = MeshFace{7, {pick(rng), pick(rng), pick(rng)}};
}

// Sizes from a damaged file: too large or negative gives no array, never an exception.
TEST(GMCache, ArraysRefuseImpossibleSizes) {
  GMArray<double> a;
  EXPECT_FALSE(a.Alloc(-1));
  // About 2^61 doubles of 8 bytes each come to nearly 2^64 bytes, more than a signed 64-bit size
  // can hold. The limit must be checked before the multiplication, or the product would wrap.
  EXPECT_FALSE(a.Alloc(std::numeric_limits<int64_t>::max() / 4));
  EXPECT_FALSE(a);
  ASSERT_TRUE(a.Alloc(5));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a.get()) % 64, 0u);
  // Five doubles take 40 bytes and the allocation is rounded up to 64, so elements 5 to 7 can be
  // read and must be zero as well.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(a[i], 0.0) << "zeroed to the next 64 bytes";
}

// A cache deleted with something still bound is an internal error.
TEST(GMCache, DeletingWhileBoundIsReported) {
  struct Recorder final : CrashHook {
    std::string text;
    CrashAnswer Report(const char* t) override {
      text += t;
      // Continue lets the test go on after the report, so the text can be examined.
      return CrashAnswer::Continue;
    }
  } rec;
  MeshScene s;
  const int32_t m = s.AddMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {MeshFace{7, {0, 1, 2}}});
  CrashHook* prev = SetCrashHook(&rec);
  {
    // The block makes the destructor run while the recorder is still installed.
    GMCache c(s.doc, m, 0);
    c.bound = GMC_BIND_VTX;
  }
  {
    GMCache c(s.doc, m, 0);  // nothing bound: no report
  }
  // The recorder is a local, so the previous hook goes back before the test ends.
  SetCrashHook(prev);
  EXPECT_NE(rec.text.find("!bound"), std::string::npos) << rec.text;
  // The first and the last match are the same, so there was exactly one report, and the unbound
  // cache gave none.
  EXPECT_EQ(rec.text.find("!bound"), rec.text.rfind("!bound"));
}

TEST(GMCache, StaleRule) {
  MeshScene s;
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  Box(v, f);
  const int32_t m = s.AddMesh(v, f);
  EXPECT_EQ(GetMeshCache(s.doc, -1, 0), nullptr);
  // NMesh is one past the last valid index.
  EXPECT_EQ(GetMeshCache(s.doc, zv::NMesh(s.doc), 0), nullptr);
  EXPECT_EQ(MeshCacheSlots(s.doc), 0) << "a rejected index leaves the table alone";

  GMCache* c5 = GetMeshCache(s.doc, m, 5);
  ASSERT_NE(c5, nullptr);
  // Caches are told apart by stamp, as a rebuilt one could sit at the same address.
  const int64_t stamp = c5->stamp;
  // A mesh that does not change over time is stored with frame -1 and not the frame asked for,
  // which is why frames 5 and 9 share it.
  EXPECT_EQ(c5->frame, -1);
  GMCache* c9 = GetMeshCache(s.doc, m, 9);
  EXPECT_EQ(c9, c5);
  EXPECT_EQ(c9->stamp, stamp) << "a static mesh keeps its cache across frames";

  // Moving a vertex keeps the cache until it is dropped.
  s.Fill([&] { zv::SetMeshVtx(s.doc, m, 0, Vector(-3, -1, -1)); });
  // Positions are not part of the stale check. Code that moves a vertex in place has to call
  // DropMeshCache, or the old shape stays in use.
  EXPECT_EQ(GetMeshCache(s.doc, m, 9)->stamp, stamp);
  DropMeshCache(s.doc, m);
  GMCache* fresh = GetMeshCache(s.doc, m, 9);
  EXPECT_NE(fresh->stamp, stamp);
  // A new cache holds no positions until Update has run, so GetVertex is only meaningful after it.
  ASSERT_TRUE(fresh->Update(false));
  EXPECT_DOUBLE_EQ(fresh->GetVertex(0).x, -3);
  DropMeshCache(s.doc, 99);  // outside the table: nothing

  struct Change {
    const char* what;
    std::function<void()> apply;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The entries run in order on one mesh and build on each other: each scale step changes one more
  // component, and the added face uses vertex 8, which the entry before it added. "NaN again"
  // changes nothing but must still renew the cache, because NaN never compares equal to itself.
  const std::vector<Change> changes = {
      {"scale x", [&] { s.doc.SetVector(Vector(2, 1, 1), A_MESH, m, MESH_SCALE); }},
      {"scale y", [&] { s.doc.SetVector(Vector(2, 3, 1), A_MESH, m, MESH_SCALE); }},
      {"scale z", [&] { s.doc.SetVector(Vector(2, 3, 4), A_MESH, m, MESH_SCALE); }},
      {"scale NaN", [&] { s.doc.SetVector(Vector(nan, 3, 4), A_MESH, m, MESH_SCALE); }},
      {"scale NaN again", [] {}},
      {"RUID", [&] { s.doc.SetLongId(NewRuid(), A_MESH, m, MESH_RUID); }},
      {"vertex count", [&] { zv::SetMeshVtx(s.doc, m, 8, Vector(0, 0, 5)); }},
      {"face count", [&] { zv::SetMeshFace(s.doc, m, 12, MeshFace{7, {0, 1, 8}}); }},
  };
  for (const Change& ch : changes) {
    // Fetching the cache first absorbs the previous entry's change, so a new stamp afterwards is
    // due to this entry alone.
    const int64_t before = GetMeshCache(s.doc, m, 9)->stamp;
    s.Fill(ch.apply);
    EXPECT_NE(GetMeshCache(s.doc, m, 9)->stamp, before) << ch.what;
  }

  // A skinned mesh (its parent has hierarchy joints) is rebuilt per frame.
  s.Fill([&] {
    // A NaN scale would renew the cache on every call and hide the per-frame rule tested next.
    s.doc.SetVector(Vector(1, 1, 1), A_MESH, m, MESH_SCALE);
    const int32_t o = s.AddMoving();
    zv::SetMeshParent(s.doc, m, o);
    const int64_t zero = 0;
    s.doc.MakeList(DT_LONGID, &zero, 8, A_OBJECT, o, OBJ_CHILDREN);
    s.doc.SetLongId(NewRuid(), A_OBJECT, o, OBJ_CHILDREN, 0);  // names no object: not a joint
  });
  EXPECT_FALSE(GetMeshCache(s.doc, m, 5)->flags & GMC_SKINNED);
  s.Fill([&] {
    const int32_t joint = s.AddMoving();  // a child without a mesh of its own bends the parent's
    s.doc.SetLongId(GetObjRuid(s.doc, joint), A_OBJECT, zv::GetMeshParent(s.doc, m), OBJ_CHILDREN, 0);
  });
  // Dropped so that the next cache works out its flags with the joint in place.
  DropMeshCache(s.doc, m);
  GMCache* k5 = GetMeshCache(s.doc, m, 5);
  ASSERT_TRUE(k5->flags & GMC_SKINNED);
  EXPECT_EQ(k5->frame, 5);
  const int64_t s5 = k5->stamp;
  // The same frame reuses the skinned cache, and another frame renews it.
  EXPECT_EQ(GetMeshCache(s.doc, m, 5)->stamp, s5);
  EXPECT_NE(GetMeshCache(s.doc, m, 9)->stamp, s5);

  // A vertex-cache file that cannot be read gives the static shape.
  s.Fill([&] { s.doc.SetString("/nonexistent/cache.mdd", A_MESH, m, MESH_VCFILE); });
  GMCache* vc = GetMeshCache(s.doc, m, 3);
  // The flag is set as soon as the mesh names a file. The file is first needed in Update, which
  // clears the flag when reading fails and still returns true.
  ASSERT_TRUE(vc->flags & GMC_VTXCACHE);
  ASSERT_TRUE(vc->Update(false));
  EXPECT_FALSE(vc->flags & GMC_VTXCACHE);
  EXPECT_DOUBLE_EQ(vc->GetVertex(0).x, -3);
  // The frame stays the one asked for even though the shape fell back to the static one.
  EXPECT_EQ(vc->frame, 3);

  DeleteMeshCaches(s.doc);
  EXPECT_EQ(MeshCacheSlots(s.doc), 0);
}

// A skinned mesh bends through the form its cache was made with, not one
// installed later.
TEST(GMCache, ASkinnedMeshBendsThroughTheFormItsCacheWasMadeWith) {
  // Adds the frame number to every coordinate, so a result shows both that the form ran and for
  // which frame. Positions arrive as doubles in xyz or, when that is null, as floats in xyzF;
  // count is in vertices, hence the factor 3.
  struct Bending : GMSkinHooks {
    void DeformSkinned(SceneDoc&, int32_t, int32_t frame, double* xyz, float* xyzF, int32_t count) override {
      ++calls;
      for (int32_t i = 0; i < 3 * count; ++i)
        if (xyz) xyz[i] += frame;
        else xyzF[i] += static_cast<float>(frame);
    }
    int32_t calls = 0;
  };
  MeshScene s;
  const int32_t m = s.AddMesh({{-1, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {MeshFace{7, {0, 1, 2}}});
  // Unscaled, parented to an object with a joint.
  s.Fill([&] {
    s.doc.SetVector(Vector(1, 1, 1), A_MESH, m, MESH_SCALE);
    const int32_t o = s.AddMoving(), joint = s.AddMoving();
    zv::SetMeshParent(s.doc, m, o);
    const int64_t zero = 0;
    s.doc.MakeList(DT_LONGID, &zero, 8, A_OBJECT, o, OBJ_CHILDREN);
    s.doc.SetLongId(GetObjRuid(s.doc, joint), A_OBJECT, o, OBJ_CHILDREN, 0);  // a joint without a mesh
  });
  Bending made, later;
  // Installed before the cache is constructed, because that is the moment at which the cache picks
  // its form.
  GMSkinHooks* prev = SetGMSkinHooks(&made);
  GMCache cache(s.doc, m, 5);
  // Swapped between construction and Update. If Update looked up the form in force at that time,
  // the call would be counted in later.
  SetGMSkinHooks(&later);
  const bool updated = cache.Update(false);
  // Restored before the first ASSERT, which leaves the test at once on failure and would otherwise
  // keep a pointer to a dead local installed.
  SetGMSkinHooks(prev);
  ASSERT_TRUE(cache.flags & GMC_SKINNED);
  ASSERT_TRUE(updated);
  EXPECT_EQ(made.calls, 1);
  EXPECT_EQ(later.calls, 0);
  // Vertex 0 starts at x = -1 and frame 5 moves it to 4; bending it twice would give 9.
  EXPECT_DOUBLE_EQ(cache.GetVertex(0).x, -1 + 5);
}

TEST(GMCache, StoredNormalsAndScale) {
  MeshScene s;
  // Two triangles; vertex 4 is used by no face.
  const std::vector<Vector> v = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0.5}, {7, 7, 7}};
  const std::vector<MeshFace> f = {{7, {0, 1, 2}}, {7, {1, 3, 2}}};
  const int32_t m = s.AddMesh(v, f);
  const Vector stored[5] = {{0.6, 0.0, 0.8}, {0, 0.6, 0.8}, {0.48, 0.6, 0.64}, {1, 0, 0}, {0, 1, 0}};
  s.Fill([&] {
    for (int i = 0; i < 5; ++i) zv::SetMeshNormal(s.doc, m, i, stored[i]);
    // Normals go by the inverse of the scale: (x / 2, y, z) has the same direction as (x, 2y, 2z).
    // The first one, (0.6, 0, 0.8), becomes (0.6, 0, 1.6) and about (0.351, 0, 0.936) after
    // normalising.
    s.doc.SetVector(Vector(2, 1, 1), A_MESH, m, MESH_SCALE);
  });
  GMCache* c = GetMeshCache(s.doc, m, 0);
  ASSERT_TRUE(c->Update(true));
  for (int i = 0; i < 5; ++i) {
    // (x, 2y, 2z) normalised.
    const Vector e(stored[i].x, 2 * stored[i].y, 2 * stored[i].z);
    const double len = std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z);
    const Vector n = c->GetNormal(i);
    EXPECT_NEAR(n.x, e.x / len, 1e-6) << i;
    EXPECT_NEAR(n.y, e.y / len, 1e-6) << i;
    EXPECT_NEAR(n.z, e.z / len, 1e-6) << i;
  }
  EXPECT_DOUBLE_EQ(c->GetVertex(1).x, 2.0) << "positions carry the scale";

  // Without stored normals: face averages; an unused vertex points along +z.
  const int32_t m2 = s.AddMesh(v, f, "Bare");
  GMCache* c2 = GetMeshCache(s.doc, m2, 0);
  // Before Update the getters answer with fixed defaults and do not read arrays that are not
  // there.
  EXPECT_DOUBLE_EQ(c2->GetNormal(0).z, 1.0) << "nothing built: (0, 0, 1)";
  EXPECT_DOUBLE_EQ(c2->GetVertex(1).x, 0.0) << "nothing built: 0";
  ASSERT_TRUE(c2->Update(true));
  EXPECT_NEAR(c2->GetNormal(0).z, 1.0, 1e-3);
  const Vector n4 = c2->GetNormal(4);
  EXPECT_EQ(n4.x, 0);
  EXPECT_EQ(n4.y, 0);
  EXPECT_EQ(n4.z, 1);
  // Vertex 1 averages the unit normals of both faces (not normalised again).
  const double a = 1 / std::sqrt(1.5);  // face (1, 3, 2): (-0.5, -0.5, 1) normalised
  // a is about 0.816, so the z values 1 and 0.816 average to 0.908. Normalising the average again
  // would give a larger z and fail.
  EXPECT_NEAR(c2->GetNormal(1).z, (1 + a) / 2, 2e-3);
  EXPECT_NEAR(c2->GetNormal(1).y, -0.5 * a / 2, 2e-3);
  EXPECT_NEAR(c2->GetNormal(1).x, -0.5 * a / 2, 2e-3);
}

TEST(GMCache, IndexWidthAndLists) {
  MeshScene s;
  struct Case {
    int32_t vertices;
    bool wide;
  };
  // The highest index of 65536 vertices is 65535, the largest 16-bit value. One more vertex needs
  // 32-bit indexes.
  for (const Case& k : {Case{65536, false}, Case{65537, true}}) {
    std::vector<Vector> v(static_cast<size_t>(k.vertices));
    for (int32_t i = 0; i < k.vertices; ++i) v[i] = Vector(i % 256, i / 256, 0);
    // The first number of a face is a bit mask of its edges: 1 for corners 0-1, 2 for 1-2 and 4
    // for 2-0. The fourth face names the index one past the last vertex and the fifth names -1.
    std::vector<MeshFace> f = {{1, {0, 1, 256}}, {2, {k.vertices - 1, 0, 1}}, {4, {5, 6, 7}},
                               {7, {0, k.vertices, 1}}, {3, {-1, 2, 3}}, {7, {2, 3, 4}}};
    const int32_t m = BulkMesh(s, v, f);
    GMCache* c = GetMeshCache(s.doc, m, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->WideIndexes(), k.wide) << k.vertices;
    // Rounded up to a multiple of 64: 65536 stays as it is and 65537 becomes 65600.
    EXPECT_EQ(c->alignedVertexCount, (k.vertices + 63) / 64 * 64);
    ASSERT_TRUE(c->EnsureTriangles());
    ASSERT_TRUE(c->EnsureEdges());
    // Faces 3 and 4 name missing vertices and are skipped.
    const std::vector<int64_t> tri = {0, 1, 256, k.vertices - 1, 0, 1, 5, 6, 7, 2, 3, 4};
    // Mask 1 gives 0-1, mask 2 on the second face gives 0-1 again, mask 4 gives 7-5, and mask 7
    // gives all three edges. Edge 0-1 appears twice because edges shared by faces are not merged.
    const std::vector<int64_t> edge = {0, 1, 0, 1, 7, 5, 2, 3, 3, 4, 4, 2};
    auto at = [&](const GMArray<uint8_t>& a, int i) -> int64_t {
      // The index lists are kept as bytes and must be read at the width that WideIndexes reports.
      return k.wide ? reinterpret_cast<const uint32_t*>(a.get())[i] : reinterpret_cast<const uint16_t*>(a.get())[i];
    };
    ASSERT_EQ(c->triangleCount, 4);
    for (size_t i = 0; i < tri.size(); ++i) EXPECT_EQ(at(c->triangles, static_cast<int>(i)), tri[i]) << i;
    ASSERT_EQ(c->edgeCount, 6);
    for (size_t i = 0; i < edge.size(); ++i) EXPECT_EQ(at(c->edges, static_cast<int>(i)), edge[i]) << i;
    ASSERT_TRUE(c->CheckFaces(Vector(0, 0, 10)));
    // Normals and bits keep the mesh's face numbers although the triangle list closes up over
    // skipped faces. Triangle 3 is therefore face 5, while slots 3 and 4 here stay back-facing
    // with a zero normal.
    EXPECT_FALSE(c->FrontFacing(3));
    EXPECT_FALSE(c->FrontFacing(4));
    EXPECT_EQ(c->faceNormals[9], 0.0f);
  }
}

TEST(GMCache, PartialFaceRecordIsDropped) {
  MeshScene s;
  const int32_t m = s.AddMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {});
  // A face list of 12-byte elements: 5 elements = 60 bytes = 3 whole faces.
  s.Fill([&] {
    const int32_t z[3] = {0, 0, 0};
    s.doc.MakeList(DT_INT, z, 12, A_MESH, m, MESH_FACE);
    ListHdr* l = static_cast<ListHdr*>(s.doc.GetNode(A_MESH, m, MESH_FACE));
    // Read as 16-byte records of a mask and three corners, this is three faces and a rest of 12
    // bytes, the three nines. Taking those as a face would read past the end of the list.
    const int32_t words[15] = {7, 0, 1, 2, 7, 0, 2, 1, 7, 0, 1, 2, 9, 9, 9};
    std::memcpy(l->ResizeForFill(5), words, sizeof words);
  });
  GMCache* c = GetMeshCache(s.doc, m, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->faceCount, 3);
  ASSERT_TRUE(c->EnsureTriangles());
  EXPECT_EQ(c->triangleCount, 3);
  ASSERT_TRUE(c->ComputeFaceNormals());
  // Index 2 is the z of face 0 and index 5 that of face 1, whose corners run the other way round.
  EXPECT_GT(c->faceNormals[2], 0.99f);
  EXPECT_LT(c->faceNormals[5], -0.99f);
}

TEST(GMCache, BufferLayout) {
  MeshScene s;
  std::vector<Vector> v(100, Vector(0, 0, 0));
  const int32_t m = BulkMesh(s, v, {});
  GMCache* c = GetMeshCache(s.doc, m, 0);
  // Positions 1200 bytes; each block starts on the next multiple of 64.
  struct Case {
    bool n, t, k;
    int64_t no, to, co, size;
  };
  const Case cases[] = {
      {false, false, false, 0, 0, 0, 1216},   {true, false, false, 1216, 0, 0, 2432},
      {true, true, true, 1216, 2432, 3264, 3712}, {false, true, false, 0, 1216, 0, 2048},
      {false, false, true, 0, 0, 1216, 1664},
  };
  // Per vertex, positions and normals take 12 bytes, texture coordinates 8 and colours 4. With all
  // three, normals start at 1216, texture coordinates at 2432 and colours at 3264, and 3264 + 400
  // rounds up to 3712. A block that is not asked for has offset 0 and takes no room.
  for (const Case& k : cases) {
    const MeshVBO r = c->BufferLayout(k.n, k.t, k.k);
    EXPECT_EQ(r.normalsOffset, k.no);
    EXPECT_EQ(r.texcOffset, k.to);
    EXPECT_EQ(r.colorsOffset, k.co);
    EXPECT_EQ(r.size, k.size);
    EXPECT_EQ(r.stamp, c->stamp);
  }
  // Doubles: 2400 bytes of positions.
  CityModels = 1;
  // The setting is read while the cache is constructed, so it can be reset before the layout is
  // asked for. Positions then round from 2400 to 2432 and the normals, still 12 bytes each, end at
  // 3632, rounded to 3648.
  GMCache d(s.doc, m, 0);
  CityModels = 0;
  EXPECT_EQ(d.BufferLayout(true, false, false).normalsOffset, 2432);
  EXPECT_EQ(d.BufferLayout(true, false, false).size, 3648);
}

// Face normals and front-face bits against numpy, and their identity across
// worker counts.
TEST(GMCachePeer, FaceNormalsAndBitsMatchNumpy) {
  MeshScene s;
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  // 150001 is not a multiple of 32, so the last word of front-face bits is only partly used.
  RandomSoup(20000, 150001, 11, v, f);
  // Degenerate faces: a repeated corner and three collinear corners.
  f[10] = MeshFace{7, {3, 3, 4}};
  // Changed before the mesh is built, so the cache and numpy see the same points.
  v[7] = Vector(0, 0, 0), v[8] = Vector(1, 1, 1), v[9] = Vector(2, 2, 2);
  f[11] = MeshFace{7, {7, 8, 9}};
  const int32_t m = BulkMesh(s, v, f);
  const Vector eye(0.5, -20, 3);

  GMCache* c = GetMeshCache(s.doc, m, 0);
  ASSERT_TRUE(c->CheckFaces(eye));
  const int32_t nf = c->faceCount;

  TempDir dir;
  {
    // The block closes both files, and so flushes them, before the script reads them.
    std::ofstream p(dir.File("pos.bin"), std::ios::binary);
    // Numpy gets the cache's own float positions, so a difference can only come from the normals
    // and centres. The size uses the real vertex count and leaves out the padding.
    p.write(reinterpret_cast<const char*>(c->posF.get()), static_cast<std::streamsize>(v.size() * 12));
    std::ofstream q(dir.File("faces.bin"), std::ios::binary);
    for (const MeshFace& t : f) q.write(reinterpret_cast<const char*>(t.v), 12);
  }
  // The script takes the cross product of two edges in double precision, keeps a zero normal for a
  // face without area, and writes the dot product of (centre - eye) and the normal, whose sign
  // tells the side.
  const std::string script = R"(
import sys, numpy as np
d = sys.argv[1]; eye = np.array([float(x) for x in sys.argv[2:5]])
p = np.fromfile(d + '/pos.bin', dtype=np.float32).reshape(-1, 3).astype(np.float64)
f = np.fromfile(d + '/faces.bin', dtype=np.int32).reshape(-1, 3)
a, b, c = p[f[:, 0]], p[f[:, 1]], p[f[:, 2]]
n = np.cross(b - a, c - a)
l = np.linalg.norm(n, axis=1)
u = np.where(l[:, None] > 0, n / np.where(l > 0, l, 1)[:, None], 0)
cen = (a + b + c) / 3
dot = np.einsum('ij,ij->i', cen - eye, u)
u.astype(np.float64).tofile(d + '/n.bin')
dot.astype(np.float64).tofile(d + '/dot.bin')
)";
  char args[512];
  // Seventeen significant digits carry a double through text without loss.
  std::snprintf(args, sizeof args, "'%s' %.17g %.17g %.17g", dir.Path().c_str(), eye.x, eye.y, eye.z);
  {
    std::ofstream py(dir.File("peer.py"));
    py << script;
  }
  // Debian's interpreter, which carries numpy.
  const std::string cmd = "/usr/bin/python3 '" + dir.File("peer.py") + "' " + args + " >/dev/null 2>&1";
  // A skip leaves the test here, so the checks on inverted normals and worker counts below also
  // run only where numpy does.
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "numpy did not run";
  std::vector<double> n(static_cast<size_t>(nf) * 3), dot(static_cast<size_t>(nf));
  {
    std::ifstream a(dir.File("n.bin"), std::ios::binary), b(dir.File("dot.bin"), std::ios::binary);
    a.read(reinterpret_cast<char*>(n.data()), static_cast<std::streamsize>(n.size() * 8));
    b.read(reinterpret_cast<char*>(dot.data()), static_cast<std::streamsize>(dot.size() * 8));
  }
  double worst = 0;
  int32_t compared = 0, bitErrors = 0;
  for (int32_t i = 0; i < nf; ++i) {
    for (int k = 0; k < 3; ++k) worst = std::max(worst, std::fabs(c->faceNormals[3 * i + k] - n[3 * i + k]));
    // Almost edge-on to the eye, rounding decides the sign, so those faces are not compared.
    if (std::fabs(dot[i]) < 1e-6) continue;
    ++compared;
    // A face is front-facing when centre - eye does not point along its normal. Equality counts as
    // front, which is why a zero normal gives a front-facing face.
    if (c->FrontFacing(i) != (dot[i] <= 0)) ++bitErrors;
  }
  EXPECT_LT(worst, 2e-3);
  // Keeps the edge-on exclusion from hiding a failure by leaving out too many faces.
  EXPECT_GT(compared, nf - 100);  // faces naming a vertex twice are degenerate
  EXPECT_EQ(bitErrors, 0);
  for (int k = 0; k < 3; ++k) {
    // Three floats per face put face 10 at index 30 and face 11 at 33.
    EXPECT_EQ(c->faceNormals[30 + k], 0.0f);
    EXPECT_EQ(c->faceNormals[33 + k], 0.0f);
  }
  EXPECT_TRUE(c->FrontFacing(10)) << "a degenerate face counts as front-facing";
  EXPECT_TRUE(c->FrontFacing(11));

  // Inverted normals: every normal negated, every bit off the eye's planes flipped.
  s.Fill([&] { s.doc.SetInt(1, A_MESH, m, MESH_NORI); });
  GMCache inv(s.doc, m, 0);
  ASSERT_TRUE(inv.CheckFaces(eye));
  int32_t flipErrors = 0;
  for (int32_t i = 0; i < nf; ++i) {
    for (int k = 0; k < 3; ++k) ASSERT_EQ(inv.faceNormals[3 * i + k], -c->faceNormals[3 * i + k]);
    if (std::fabs(dot[i]) >= 1e-6 && inv.FrontFacing(i) == c->FrontFacing(i)) ++flipErrors;
  }
  EXPECT_EQ(flipErrors, 0);
  // Put back because the caches built below are compared with c, which was made without inversion.
  s.Fill([&] { s.doc.SetInt(0, A_MESH, m, MESH_NORI); });

  // 1, 4 and 16 workers and no pool give the same bits, normals and centres.
  const size_t nb = static_cast<size_t>(nf) * 12, wb = static_cast<size_t>((c->alignedFaceCount + 31) / 32) * 4;
  for (int workers : {0, 1, 4, 16}) {
    std::unique_ptr<ParallelTaskPool> pool;
    if (workers > 0) pool = std::make_unique<ParallelTaskPool>(workers);
    // The pool is declared before the cache, so it is destroyed after it.
    GMCache w(s.doc, m, 0, pool.get());
    ASSERT_TRUE(w.CheckFaces(eye));
    EXPECT_EQ(std::memcmp(w.faceNormals.get(), c->faceNormals.get(), nb), 0) << workers;
    EXPECT_EQ(std::memcmp(w.faceCentres.get(), c->faceCentres.get(), nb), 0) << workers;
    // Whole words are compared, so the unused bits after the last face must also come out the
    // same.
    EXPECT_EQ(std::memcmp(w.frontBits.get(), c->frontBits.get(), wb), 0) << workers;
  }
}

}  // namespace
