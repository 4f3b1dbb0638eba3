// The mesh scratch caches: one sort of the vertex indexes per map, kept on the
// mesh's list nodes until the counts they were built from change.
#include "mesh/meshscratch.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

#include "mesh/meshaxs.h"
#include "mesh/meshint.h"
#include "scene/doc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"

namespace zv {

namespace {

// a < b with NaN above every number, so the sort sees a strict weak order.
inline bool Less(double a, double b) {
  // Two NaNs count as equal here: neither is less than the other.
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

// Sorts 0 .. n-1 by the key columns (most significant first), ties by index.
template <int K>
void SortIndexes(const double* data, int32_t stride, const int (&cols)[K], int32_t n, std::vector<int32_t>& idx) {
  // Ties go to the lower index, so the order is fully determined and equal elements come out in
  // rising index order, which Classify relies on for its loops.
  idx.resize(static_cast<size_t>(n));
  std::iota(idx.begin(), idx.end(), 0);
  std::sort(idx.begin(), idx.end(), [&](int32_t i, int32_t j) {
    // stride counts doubles, not bytes. The index is widened before multiplying so that large
    // lists do not overflow.
    const double* a = data + static_cast<size_t>(i) * stride;
    const double* b = data + static_cast<size_t>(j) * stride;
    for (int k = 0; k < K; ++k) {
      if (Less(a[cols[k]], b[cols[k]])) return true;
      if (Less(b[cols[k]], a[cols[k]])) return false;
    }
    return i < j;
  });
}

// Exact equality of all columns; any NaN makes them different.
template <int K>
bool Same(const double* data, int32_t stride, const int (&cols)[K], int32_t i, int32_t j) {
  // Agrees with the sort on signed zero, as -0.0 and 0.0 compare equal in both. An element with a
  // NaN in a key column ends up in a class of its own.
  const double* a = data + static_cast<size_t>(i) * stride;
  const double* b = data + static_cast<size_t>(j) * stride;
  for (int k = 0; k < K; ++k)
    if (!(a[cols[k]] == b[cols[k]])) return false;
  return true;
}

// Classes of n elements in sort order: to (per element), from (per class, the
// highest element), next (loops; null to skip); answers the class count.
template <int K>
int32_t Classify(const double* data, int32_t stride, const int (&cols)[K], int32_t n, std::vector<int32_t>& to,
                 std::vector<int32_t>& from, std::vector<int32_t>* next) {
  // Sorting brings equal elements together, so comparing each with the one before finds the
  // classes. For values A, B, A, A with A < B the order is 0, 2, 3, 1, giving to = 0, 1, 0, 0,
  // from = 3, 1 and next = 2, -1, 3, 0.
  std::vector<int32_t> idx;
  SortIndexes(data, stride, cols, n, idx);
  to.assign(static_cast<size_t>(n), 0);
  from.clear();
  if (next) next->assign(static_cast<size_t>(n), -1);
  int32_t cls = -1, runStart = -1;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t i = idx[static_cast<size_t>(k)];
    if (k == 0 || !Same(data, stride, cols, idx[static_cast<size_t>(k - 1)], i)) {
      ++cls;
      from.push_back(i);
      runStart = i;
    } else {
      // Each new member is linked after the previous one and back to the first, so the loop is
      // closed at every step. An element alone in its class keeps -1.
      if (next) {
        (*next)[static_cast<size_t>(idx[static_cast<size_t>(k - 1)])] = i;
        (*next)[static_cast<size_t>(i)] = runStart;
      }
      from.back() = std::max(from.back(), i);
    }
    to[static_cast<size_t>(i)] = cls;
  }
  return cls + 1;
}

// Null for a missing or empty list, so the caller must know that elements exist before it
// classifies them.
const double* VecData(SceneDoc& doc, int32_t mesh, int32_t a) {
  const ListHdr* l = MeshRow(doc, mesh).List(a, DT_VEC, sizeof(Vector));
  return l && l->Count() > 0 ? static_cast<const double*>(l->Data()) : nullptr;
}

// Hangs s on the node; when the node is missing the result is kept here
// instead, alive until the next such miss on this thread.
template <typename S>
S* Hang(SceneDoc& doc, std::unique_ptr<S> s, int32_t mesh, int32_t attr) {
  // Each scratch type has its own slot, as the static belongs to the template instance. Holding an
  // edge result here does not free a vertex map held in another slot.
  static thread_local std::unique_ptr<NodeScratch> orphan;
  S* raw = s.get();
  if (MeshRow(doc, mesh).Type(attr) == DT_LIS) {
    // Raw: a scratch record hung on a list, not a stored value.
    doc.AddScratch(s.release(), A_MESH, mesh, attr);
  } else {
    orphan = std::move(s);
  }
  return raw;
}

// The cast relies on kId being distinct for each scratch type; two types hang on MESH_FACE and are
// told apart by it alone.
template <typename S>
S* Find(SceneDoc& doc, int32_t mesh, int32_t attr) {
  if (MeshRow(doc, mesh).Type(attr) != DT_LIS) return nullptr;
  // Raw: a scratch record hung on a list, not a stored value.
  return static_cast<S*>(doc.FindScratch(S::kId, A_MESH, mesh, attr));
}

template <typename S>
void Drop(SceneDoc& doc, int32_t mesh, int32_t attr) {
  if (S* s = Find<S>(doc, mesh, attr)) doc.RemoveMeshScratch(s, mesh, attr);
}

// Returns the maps that join vertices, normals and texture coordinates of equal value, building
// them if needed. Callers have ruled out an empty mesh. When MESH_NORMAL is not a list there is no
// node to hang the result on, so each call builds it again.
MeshUniqueScratch* UniqueCache(SceneDoc& doc, int32_t mesh, int32_t force) {
  const int32_t n = MeshRow(doc, mesh).VertexCount();
  const int32_t key[4] = {n, n, MeshRow(doc, mesh).NormalCount(), MeshRow(doc, mesh).TexCoordCount()};
  MeshUniqueScratch* s = Find<MeshUniqueScratch>(doc, mesh, MESH_NORMAL);
  // Compares counts only. After values change under the same counts, the caller needs force or an
  // earlier DropMeshScratch.
  if (s && !force && std::equal(key, key + 4, s->key)) return s;
  if (s) doc.RemoveMeshScratch(s, mesh, MESH_NORMAL);
  auto c = std::make_unique<MeshUniqueScratch>();
  std::copy(key, key + 4, c->key);
  MeshMapStore& st = c->store;
  st.maps.count = n;
  // Sorts by z, then y, then x; texture coordinates go by v, then u. Class numbers follow this
  // order.
  static constexpr int xyz[3] = {2, 1, 0};
  static constexpr int uv[2] = {1, 0};
  st.maps.nVtx = Classify(VecData(doc, mesh, MESH_VTX), 3, xyz, n, st.toVtx, st.fromVtx, nullptr);
  // Normals are classified only when there is at least one for each vertex, and only the first n
  // are read. Otherwise the vectors stay empty and Publish reports no map.
  if (key[2] >= n) {
    st.maps.nNorm = Classify(VecData(doc, mesh, MESH_NORMAL), 3, xyz, n, st.toNorm, st.fromNorm, nullptr);
  }
  if (key[3] >= n) {
    // Raw: the texture coordinates' element address (the store's key says they are there).
    const auto* tc = static_cast<const double*>(doc.GetElemAddr(DT_POINT, 16, A_MESH, mesh, MESH_TEXC, 0));
    st.maps.nTex = Classify(tc, 2, uv, n, st.toTex, st.fromTex, nullptr);
  }
  // Has to follow the last change to the vectors, since filling them can move their storage.
  st.Publish();
  return Hang(doc, std::move(c), mesh, MESH_NORMAL);
}

}  // namespace

// ---- the annotations ----

void MeshMapStore::Publish() {
  // Points the public maps at this store's own vectors, with null for an empty one. A count is set
  // to 0 when its map is absent, so a reader can test either.
  auto p = [](const std::vector<int32_t>& v) { return v.empty() ? nullptr : v.data(); };
  maps.toVtx = p(toVtx), maps.fromVtx = p(fromVtx);
  maps.toNorm = p(toNorm), maps.fromNorm = p(fromNorm);
  maps.toTex = p(toTex), maps.fromTex = p(fromTex);
  if (!maps.toVtx) maps.nVtx = 0;
  if (!maps.toNorm) maps.nNorm = 0;
  if (!maps.toTex) maps.nTex = 0;
}

NodeScratch* MeshRepeatScratch::Clone() const {
  auto* c = new MeshRepeatScratch;
  c->key = key, c->classes = classes, c->next = next, c->classOf = classOf, c->reprOf = reprOf;
  return c;
}
// Four bytes per entry: next and classOf hold one per vertex and reprOf one per class, plus a
// fixed 16. 100 vertices in 80 classes give 1184 bytes.
int64_t MeshRepeatScratch::Size() const { return (int64_t(classes) + 2 * int64_t(key) + 16) * 4; }

static int64_t MapsSize(const MeshVertexMaps& m) {
  // Counts three full per-vertex maps even when the normal or texture map is absent. Widening to
  // 64 bits first keeps the product from overflowing.
  return (3 * int64_t(m.count) + m.nVtx + m.nNorm + m.nTex + 30) * 4;
}

NodeScratch* MeshOriginalScratch::Clone() const {
  auto* c = new MeshOriginalScratch;
  std::copy(key, key + 4, c->key);
  c->store = store;
  // The copied maps still point into the source's vectors and would dangle once it is freed;
  // publishing again points them at the copy's own.
  c->store.Publish();
  return c;
}
int64_t MeshOriginalScratch::Size() const { return MapsSize(store.maps); }

NodeScratch* MeshUniqueScratch::Clone() const {
  auto* c = new MeshUniqueScratch;
  std::copy(key, key + 4, c->key);
  c->store = store;
  c->store.Publish();
  return c;
}
int64_t MeshUniqueScratch::Size() const { return MapsSize(store.maps); }

NodeScratch* MeshEdgeScratch::Clone() const {
  auto* c = new MeshEdgeScratch;
  std::copy(key, key + 5, c->key);
  c->edges = edges;
  return c;
}
int64_t MeshEdgeScratch::Size() const { return (int64_t(edges.size()) + 4) * 16; }

NodeScratch* MeshEdgeMapScratch::Clone() const {
  auto* c = new MeshEdgeMapScratch;
  std::copy(key, key + 4, c->key);
  c->edges = edges;
  return c;
}
int64_t MeshEdgeMapScratch::Size() const { return (int64_t(edges.size()) + 4) * 16; }

// ---- the lookups ----

int32_t GetMeshRepeatMap(SceneDoc& doc, int32_t mesh, int32_t force, const int32_t** next, const int32_t** classOf,
                         const int32_t** reprOf) {
  // Outputs are cleared first, so an empty mesh returns 0 with null pointers. Otherwise they point
  // into the cache and last only until it is rebuilt or dropped.
  if (next) *next = nullptr;
  if (classOf) *classOf = nullptr;
  if (reprOf) *reprOf = nullptr;
  const int32_t n = MeshRow(doc, mesh).VertexCount();
  if (n == 0) return 0;
  MeshRepeatScratch* s = Find<MeshRepeatScratch>(doc, mesh, MESH_VTX);
  if (!s || force || s->key != n) {
    if (s) doc.RemoveMeshScratch(s, mesh, MESH_VTX);
    auto c = std::make_unique<MeshRepeatScratch>();
    c->key = n;
    static constexpr int xyz[3] = {2, 1, 0};
    // The only use of Classify that asks for next, the loops through vertices at the same
    // position.
    c->classes = Classify(VecData(doc, mesh, MESH_VTX), 3, xyz, n, c->classOf, c->reprOf, &c->next);
    s = Hang(doc, std::move(c), mesh, MESH_VTX);
  }
  if (next) *next = s->next.data();
  if (classOf) *classOf = s->classOf.data();
  if (reprOf) *reprOf = s->reprOf.data();
  return s->classes;
}

int32_t GetMeshUniqueMap(SceneDoc& doc, int32_t mesh, MeshVertexMaps& maps, int32_t force) {
  maps = MeshVertexMaps();
  if (MeshRow(doc, mesh).VertexCount() == 0) return 0;
  // Hands out a copy of the maps, but the pointers in it still belong to the cache. The result is
  // the vertex count; class counts are in the maps.
  maps = UniqueCache(doc, mesh, force)->store.maps;
  return maps.count;
}

int32_t GetMeshOriginalInfo(SceneDoc& doc, int32_t mesh, MeshVertexMaps& maps, int32_t force) {
  maps = MeshVertexMaps();
  const int32_t n = MeshRow(doc, mesh).VertexCount();
  if (n == 0) return 0;
  // Keyed on the vertex count and the lengths of the three stored lists, so adding or removing one
  // of them forces a rebuild.
  const int32_t key[4] = {n, MeshRow(doc, mesh).ListCount(MESH_ORIGVTX), MeshRow(doc, mesh).ListCount(MESH_ORIGNORM),
                          MeshRow(doc, mesh).ListCount(MESH_ORIGTEX)};
  MeshOriginalScratch* s = Find<MeshOriginalScratch>(doc, mesh, MESH_ORIGVTX);
  if (!s || force || !std::equal(key, key + 4, s->key)) {
    if (s) doc.RemoveMeshScratch(s, mesh, MESH_ORIGVTX);
    auto c = std::make_unique<MeshOriginalScratch>();
    std::copy(key, key + 4, c->key);
    MeshMapStore& st = c->store;
    st.maps.count = n;
    // Copies one stored index list and inverts it, with no sorting. The has flag must mean that at
    // least n numbers are stored, as n are read.
    auto part = [&](bool has, int32_t attr, int32_t classes, std::vector<int32_t>& to, std::vector<int32_t>& from,
                    int32_t& count) {
      if (!has) return;
      // Raw: an index list's element address, by attribute.
      const auto* src = static_cast<const int32_t*>(doc.GetElemAddr(DT_INT, 4, A_MESH, mesh, attr, 0));
      to.assign(src, src + n);
      // Classes that no vertex names stay -1, the highest vertex wins, and numbers out of range
      // are kept in to but skipped here. Stored 0, 2, 2, 5 with 3 classes gives from = 0, -1, 2.
      from.assign(static_cast<size_t>(classes), -1);
      for (int32_t i = 0; i < n; ++i)
        if (to[static_cast<size_t>(i)] >= 0 && to[static_cast<size_t>(i)] < classes)
          from[static_cast<size_t>(to[static_cast<size_t>(i)])] = i;
      count = classes;
    };
    part(HasOriginalVertexNumbers(doc, mesh), MESH_ORIGVTX, NOriginalVertex(doc, mesh), st.toVtx, st.fromVtx,
         st.maps.nVtx);
    part(HasOriginalNormalNumbers(doc, mesh), MESH_ORIGNORM, NOriginalNormal(doc, mesh), st.toNorm, st.fromNorm,
         st.maps.nNorm);
    part(HasOriginalTextureNumbers(doc, mesh), MESH_ORIGTEX, NOriginalTexture(doc, mesh), st.toTex, st.fromTex,
         st.maps.nTex);
    st.Publish();
    s = Hang(doc, std::move(c), mesh, MESH_ORIGVTX);
  }
  maps = s->store.maps;
  return n;
}

// Lists the edges that faces mark as shown, with ends given as position classes and not vertex
// numbers. Faces that meet at separate vertices in the same place, as at a box corner, therefore
// share an edge.
int32_t GetMeshEdgeTable(SceneDoc& doc, int32_t mesh, const MeshEdge** table) {
  if (table) *table = nullptr;
  const int32_t n = MeshRow(doc, mesh).VertexCount();
  if (n == 0) return 0;
  const int32_t nf = MeshRow(doc, mesh).FaceCount();
  const int32_t key[5] = {n, n, MeshRow(doc, mesh).NormalCount(), MeshRow(doc, mesh).TexCoordCount(), nf};
  MeshEdgeScratch* s = Find<MeshEdgeScratch>(doc, mesh, MESH_FACE);
  if (!s || !std::equal(key, key + 5, s->key)) {
    if (s) doc.RemoveMeshScratch(s, mesh, MESH_FACE);
    // The reference stays good while the edges are gathered, as nothing below touches the unique
    // cache before the last read.
    const MeshVertexMaps& um = UniqueCache(doc, mesh, 0)->store.maps;
    auto c = std::make_unique<MeshEdgeScratch>();
    std::copy(key, key + 5, c->key);
    const auto* faces =
        nf > 0 ? MeshRow(doc, mesh).FaceRecords() : nullptr;
    std::vector<MeshEdge> all;
    all.reserve(static_cast<size_t>(nf) * 3);
    for (int32_t f = 0; f < nf; ++f) {
      const MeshFace& F = faces[f];
      bool ok = true;
      for (int32_t k = 0; k < 3; ++k) ok = ok && F.v[k] >= 0 && F.v[k] < n;
      if (!ok) continue;  // a face naming a vertex that is not there
      for (int32_t k = 0; k < 3; ++k) {
        // Only the side that shows the edge is counted. An edge shown by one face and hidden by
        // its neighbour is listed with a single face.
        if (!(F.flg & (1 << k))) continue;
        int32_t a = um.toVtx[F.v[k]], b = um.toVtx[F.v[(k + 1) % 3]];
        // Neighbouring faces walk a shared edge in opposite directions, so 7 to 3 and 3 to 7 both
        // become (3, 7).
        if (a > b) std::swap(a, b);
        all.push_back(MeshEdge{a, b, f, -1});
      }
    }
    // Equal edges become neighbours, lowest face first, which the grouping below needs.
    std::sort(all.begin(), all.end(), [](const MeshEdge& x, const MeshEdge& y) {
      if (x.a != y.a) return x.a < y.a;
      if (x.b != y.b) return x.b < y.b;
      return x.face0 < y.face0;
    });
    std::vector<MeshEdge>& out = c->edges;
    for (size_t i = 0; i < all.size();) {
      size_t j = i + 1;
      while (j < all.size() && all[j].a == all[i].a && all[j].b == all[i].b) ++j;
      MeshEdge e{all[i].a, all[i].b, -1, -1};
      // One face fills face0 and two fill both. With three or more, both stay -1, as no single
      // pair describes the edge.
      if (j - i == 1) e.face0 = all[i].face0;
      if (j - i == 2) e.face0 = all[i].face0, e.face1 = all[i + 1].face0;
      out.push_back(e);
      i = j;
    }
    out.shrink_to_fit();
    s = Hang(doc, std::move(c), mesh, MESH_FACE);
  }
  if (table) *table = s->edges.empty() ? nullptr : s->edges.data();
  return static_cast<int32_t>(s->edges.size());
}

// Differs from the edge table in taking hidden edges too, skipping those whose ends coincide, and
// keeping the first two faces when more than two meet.
int32_t GetMeshEdgeMap(SceneDoc& doc, int32_t mesh, const MeshEdge** table) {
  if (table) *table = nullptr;
  const int32_t n = MeshRow(doc, mesh).VertexCount();
  if (n == 0) return 0;
  const int32_t nf = MeshRow(doc, mesh).FaceCount();
  const int32_t key[4] = {n, MeshRow(doc, mesh).NormalCount(), MeshRow(doc, mesh).TexCoordCount(), nf};
  MeshEdgeMapScratch* s = Find<MeshEdgeMapScratch>(doc, mesh, MESH_FACE);
  if (!s || !std::equal(key, key + 4, s->key)) {
    if (s) doc.RemoveMeshScratch(s, mesh, MESH_FACE);
    const MeshVertexMaps& um = UniqueCache(doc, mesh, 0)->store.maps;
    auto c = std::make_unique<MeshEdgeMapScratch>();
    std::copy(key, key + 4, c->key);
    const auto* faces =
        nf > 0 ? MeshRow(doc, mesh).FaceRecords() : nullptr;
    std::vector<MeshEdge> all;
    all.reserve(static_cast<size_t>(nf) * 3);
    for (int32_t f = 0; f < nf; ++f) {
      const MeshFace& F = faces[f];
      bool ok = true;
      for (int32_t k = 0; k < 3; ++k) ok = ok && F.v[k] >= 0 && F.v[k] < n;
      if (!ok) continue;
      for (int32_t k = 0; k < 3; ++k) {
        int32_t a = um.toVtx[F.v[k]], b = um.toVtx[F.v[(k + 1) % 3]];
        if (a == b) continue;  // a collapsed edge
        if (a > b) std::swap(a, b);
        all.push_back(MeshEdge{a, b, f, -1});
      }
    }
    std::sort(all.begin(), all.end(), [](const MeshEdge& x, const MeshEdge& y) {
      if (x.a != y.a) return x.a < y.a;
      if (x.b != y.b) return x.b < y.b;
      return x.face0 < y.face0;
    });
    // One entry an edge, its first two faces, counted by first face.
    std::vector<int32_t> start(static_cast<size_t>(nf) + 1, 0);
    size_t m = 0;
    for (size_t i = 0; i < all.size();) {
      size_t j = i + 1;
      while (j < all.size() && all[j].a == all[i].a && all[j].b == all[i].b) ++j;
      // Compacts in place. m is never ahead of i, so no entry is overwritten before it has been
      // read.
      all[m] = MeshEdge{all[i].a, all[i].b, all[i].face0, j - i > 1 ? all[i + 1].face0 : -1};
      // Counted one slot up, so that the running sum turns counts into starting places. First
      // faces 0, 0, 2 among three faces give 0, 2, 0, 1 and then 0, 2, 2, 3.
      ++start[static_cast<size_t>(all[m].face0) + 1];
      ++m;
      i = j;
    }
    // Placed in the order of their first faces (ties by ends), so that a pass
    // over the edges meets the faces, and the vertices they name, in stored
    // order.
    for (int32_t f = 0; f < nf; ++f) start[static_cast<size_t>(f) + 1] += start[static_cast<size_t>(f)];
    std::vector<MeshEdge>& out = c->edges;
    out.resize(m);
    // Each edge takes the next free place of its first face. Walking in sorted order keeps the
    // edges of one face ordered by their ends.
    for (size_t i = 0; i < m; ++i) out[static_cast<size_t>(start[static_cast<size_t>(all[i].face0)]++)] = all[i];
    s = Hang(doc, std::move(c), mesh, MESH_FACE);
  }
  if (table) *table = s->edges.empty() ? nullptr : s->edges.data();
  return static_cast<int32_t>(s->edges.size());
}

// For use when values may have changed while the counts did not. Each type is paired with the
// attribute its lookup hangs it on; a new scratch type needs a line here with the same pairing.
void DropMeshScratch(SceneDoc& doc, int32_t mesh) {
  Drop<MeshRepeatScratch>(doc, mesh, MESH_VTX);
  Drop<MeshOriginalScratch>(doc, mesh, MESH_ORIGVTX);
  Drop<MeshUniqueScratch>(doc, mesh, MESH_NORMAL);
  Drop<MeshEdgeScratch>(doc, mesh, MESH_FACE);
  Drop<MeshEdgeMapScratch>(doc, mesh, MESH_FACE);
}

}  // namespace zv
