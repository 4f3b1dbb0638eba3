// Replacing a hierarchy's mesh and renumbering joint tables.
#include "mesh/geohswap.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "mesh/meshaxs.h"
#include "mesh/meshint.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/geohrow.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"

namespace zv {

namespace {

// Total order of positions by z, then y, then x; NaN above every number.
inline int Cmp(double a, double b) {
  const bool na = std::isnan(a), nb = std::isnan(b);
  // A plain less-than would make NaN equivalent to every number, which breaks the strict ordering
  // that std::sort and the binary search rely on.
  if (na || nb) return na == nb ? 0 : (na ? 1 : -1);
  return a < b ? -1 : (a > b ? 1 : 0);
}
inline int CmpZYX(const Vector& a, const Vector& b) {
  if (int c = Cmp(a.z, b.z)) return c;
  if (int c = Cmp(a.y, b.y)) return c;
  return Cmp(a.x, b.x);
}

// Sets n even when it returns null, so callers test n before they touch the pointer.
const Vector* Vtx(SceneDoc& doc, int32_t mesh, int32_t& n) {
  n = MeshRow(doc, mesh).VertexCount();
  return n > 0 ? MeshRow(doc, mesh).VertexRecords() : nullptr;
}

std::vector<int32_t> IntList(const SceneDoc& doc, int32_t o, int32_t a) {
  std::vector<int32_t> out;
  // An attribute that holds no list reads as an empty one.
  if (doc.GetSafeType(A_OBJECT, o, a) != DT_LIS) return out;
  const int32_t n = doc.GetCount(A_OBJECT, o, a);
  for (int32_t i = 0; i < n; ++i) out.push_back(doc.GetInt(A_OBJECT, o, a, i));
  return out;
}

std::vector<float> FloatList(const SceneDoc& doc, int32_t o, int32_t a) {
  std::vector<float> out;
  if (doc.GetSafeType(A_OBJECT, o, a) != DT_LIS) return out;
  const int32_t n = doc.GetCount(A_OBJECT, o, a);
  out.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) doc.GetValue(DT_FLOAT, &out[static_cast<size_t>(i)], 4, A_OBJECT, o, a, i);
  return out;
}

void PutIntList(SceneDoc& doc, int32_t o, int32_t a, const std::vector<int32_t>& v) {
  const int32_t dflt = -1;
  auto* list = new ListHdr(DT_INT, &dflt, 4);
  // The new list is handed to PutNode and not deleted here.
  list->AssignElems(v.data(), static_cast<int32_t>(v.size()));
  doc.PutNode(list, A_OBJECT, o, a);
}

// Weight of vertex v in the ascending list L with weights W (1 without).
float WeightOf(const std::vector<int32_t>& L, const std::vector<float>& W, int32_t v) {
  // L must be ascending for this search. With L = 2, 5, 9 and W = 0.2, 0.7, 1, vertex 5 gives 0.7,
  // while vertex 4 lands on 5 and gives 0.
  const auto it = std::lower_bound(L.begin(), L.end(), v);
  if (it == L.end() || *it != v) return 0.0f;
  const size_t i = static_cast<size_t>(it - L.begin());
  return W.size() == L.size() ? W[i] : 1.0f;
}

// Evaluates one joint's old weights at every new vertex through w.match, then writes the joint's
// table anew for the new mesh. Matching must be finished and member and weight sized to nNew
// beforehand. A joint without vertices is left as it is, its do-not-track list included.
void ProcessJoint(MeshSwapWork& w, int32_t o) {
  SceneDoc& doc = *w.doc;
  const std::vector<int32_t> L = IntList(doc, o, OBJ_GEOHVERTS);
  if (L.empty()) return;
  const std::vector<float> W = FloatList(doc, o, OBJ_GEOHWEIGHTS);
  int32_t nf = 0;
  nf = MeshRow(doc, w.oldMesh).FaceCount();
  const auto* faces =
      nf > 0 ? MeshRow(doc, w.oldMesh).FaceRecords() : nullptr;
  // These arrays are shared by all joints in turn; without clearing, members of the previous joint
  // would carry over.
  std::fill(w.member.begin(), w.member.end(), 0);
  std::fill(w.weight.begin(), w.weight.end(), 0.0f);
  bool any = false, notOne = false;
  for (int32_t k = 0; k < w.nNew; ++k) {
    const MeshSurfacePoint& m = w.match[static_cast<size_t>(k)];
    double d = 0;
    // This code is negative too, so it is tested before the ~v form; otherwise it would be looked
    // up as vertex 2147483647.
    if (m.face == kGeoHUnmatched) {
      d = 0;
    } else if (m.face < 0) {
      d = WeightOf(L, W, ~m.face);
    } else if (m.face < nf) {
      const MeshFace& F = faces[m.face];
      // Blends the corner weights at the matched point: shares 0.5, 0.25, 0.25 over weights 1, 0,
      // 0.4 give 0.6. A corner outside the joint counts as 0.
      d = m.w0 * WeightOf(L, W, F.v[0]) + m.w1 * WeightOf(L, W, F.v[1]) + m.w2 * WeightOf(L, W, F.v[2]);
      d = std::clamp(d, 0.0, 1.0);
    }
    // A vertex with a weight of 1e-6 or less does not become a member.
    if (d > 1e-6) {
      w.member[static_cast<size_t>(k)] = 1;
      w.weight[static_cast<size_t>(k)] = static_cast<float>(d);
      any = true;
      // Compared after narrowing to float, since that is the value passed on: a double within 1e-8
      // of 1 already counts as 1.
      notOne = notOne || w.weight[static_cast<size_t>(k)] != 1.0f;
    }
  }
  // Null weights stand for all ones, the same reading WeightOf gives a table without weights.
  InitGeoHWeights(doc, o, w.newMesh, w.member.data(), any && notOne ? w.weight.data() : nullptr);
  // Do-not-track entries follow exact twins only.
  std::vector<int32_t> dnt;
  for (int32_t v : IntList(doc, o, OBJ_GEOH_EXTRA))
    if (v >= 0 && v < w.nOld) dnt.push_back(v);
  std::sort(dnt.begin(), dnt.end());
  std::vector<int32_t> out;
  for (int32_t k = 0; k < w.nNew; ++k) {
    const int32_t c = w.match[static_cast<size_t>(k)].face;
    // A vertex matched to a face has c >= 0 and is skipped. New vertices sharing one old twin all
    // inherit its entry, and out comes out ascending.
    if (c < 0 && c != kGeoHUnmatched && std::binary_search(dnt.begin(), dnt.end(), ~c)) out.push_back(k);
  }
  PutIntList(doc, o, OBJ_GEOH_EXTRA, out);
}

// The nearest old surface point of each unmatched new vertex, one vertex per item.
class NearestTask : public ParallelTask {
 public:
  MeshSwapWork* w = nullptr;
  const Vector* oldVtx = nullptr;
  const Vector* newVtx = nullptr;
  const MeshFace* faces = nullptr;
  int32_t nFace = 0;
  void Run(int first, int count, int worker) override {
    (void)worker;
    for (int32_t k = first; k < first + count; ++k) {
      MeshSurfacePoint& m = w->match[static_cast<size_t>(k)];
      // Exact matches from the earlier pass are kept. Each item writes only its own match entry
      // and otherwise reads shared data, so chunks need no lock.
      if (m.face != kGeoHUnmatched) continue;
      // The parallel split is over vertices, so this inner search has a single slot and runs over
      // all faces on the current thread.
      ClosestOnMeshTask t(oldVtx, w->nOld, faces, newVtx[k], w->tolerance, 1);
      t.Run(0, nFace, 0);
      const ClosestOnMeshTask::Slot& b = t.Merge();
      // No face was found, so the vertex stays unmatched and gets weight 0 in every joint.
      if (b.face < 0) continue;
      m.point = b.point;
      m.w0 = b.w[0], m.w1 = b.w[1], m.w2 = b.w[2];
      m.face = b.face;
    }
  }
};

void RunOn(ParallelTaskPool* pool, ParallelTask& task, int32_t n, int32_t chunk) {
  if (n <= 0) return;
  // A given pool comes first; without one, the calling thread does the work if there are no
  // process-wide workers.
  if (pool)
    pool->Run(task, 0, n, chunk);
  else if (ParallelWorkerCount() == 0)
    task.Run(0, n, 0);
  else
    RunParallel(task, 0, n, chunk);
}

}  // namespace

void ReplaceSameVertexTask::Run(int first, int count, int worker) {
  (void)worker;
  const std::vector<int32_t>& ord = w.oldOrder;
  for (int32_t k = first; k < first + count; ++k) {
    const Vector& p = newVtx[k];
    // The first old vertex in sort order not below p.
    int32_t lo = -1, hi = static_cast<int32_t>(ord.size());
    // Entries up to lo sort below p and entries from hi on do not; -1 and size() stand for the
    // ends. With four entries and p equal to the third, mid 1 moves lo to 1, mid 2 moves hi to 2,
    // and the search stops at 2.
    while (hi - lo > 1) {
      const int32_t mid = (lo + hi) / 2;
      if (CmpZYX(oldVtx[ord[static_cast<size_t>(mid)]], p) < 0)
        lo = mid;
      else
        hi = mid;
    }
    if (hi < static_cast<int32_t>(ord.size())) {
      const Vector& q = oldVtx[ord[static_cast<size_t>(hi)]];
      // Uses == and not CmpZYX, so a position containing NaN never matches, although the sort
      // order treats two NaNs as equal.
      if (q.x == p.x && q.y == p.y && q.z == p.z) {
        MeshSurfacePoint& m = w.match[static_cast<size_t>(k)];
        m.point = p;
        m.w0 = 1, m.w1 = 0, m.w2 = 0;
        // The complement keeps vertex 0 apart from face 0: vertex 0 becomes -1 and vertex 5
        // becomes -6. Among old vertices at one place, the lowest number is taken, as the sort
        // breaks ties by index.
        m.face = ~ord[static_cast<size_t>(hi)];
      }
    }
  }
}

bool GeoHReplace(SceneDoc& doc, int32_t oldMesh, int32_t newMesh, double tolerance, ParallelTaskPool* pool) {
  if (oldMesh == newMesh) return false;
  const int32_t nm = NMesh(doc);
  if (oldMesh < 0 || oldMesh >= nm || newMesh < 0 || newMesh >= nm) return false;
  if (IsMeshLocked(doc, oldMesh) || IsMeshLocked(doc, newMesh)) {
    ComplainLocked();
    return false;
  }
  MeshSwapWork w;
  w.doc = &doc;
  w.oldMesh = oldMesh;
  w.newMesh = newMesh;
  const Vector* oldVtx = Vtx(doc, oldMesh, w.nOld);
  const Vector* newVtx = Vtx(doc, newMesh, w.nNew);
  MeshSurfacePoint none;
  none.face = kGeoHUnmatched;
  w.match.assign(static_cast<size_t>(w.nNew), none);
  if (tolerance == 0) {
    Vector lo, hi;
    GetMeshBBox(doc, oldMesh, lo, hi);
    const Vector d = hi - lo;
    // For a box of 2 by 5 by 1 this is 5 times the preference; the 0.0 keeps a box with negative
    // extents from giving a negative side.
    tolerance = PrefDouble(PREF_dmaxFactor) * std::max({d.x, d.y, d.z, 0.0});
  }
  // Negative, infinite and NaN tolerances all become 0, which skips the nearest-point pass below.
  w.tolerance = std::isfinite(tolerance) ? std::max(0.0, tolerance) : 0.0;
  const int32_t workers = pool ? pool->Workers() : ParallelWorkerCount();
  if (w.nOld > 0 && w.nNew > 0) {
    w.oldOrder.resize(static_cast<size_t>(w.nOld));
    std::iota(w.oldOrder.begin(), w.oldOrder.end(), 0);
    std::sort(w.oldOrder.begin(), w.oldOrder.end(), [&](int32_t a, int32_t b) {
      const int c = CmpZYX(oldVtx[a], oldVtx[b]);
      // The index decides between equal positions, since std::sort does not keep their order by
      // itself.
      return c != 0 ? c < 0 : a < b;
    });
    ReplaceSameVertexTask same(w, oldVtx, newVtx);
    // With 100000 vertices and 8 workers a chunk is 3125; with 1000 vertices the floor of 256
    // applies. The nearest pass uses smaller chunks because each of its items scans every face.
    RunOn(pool, same, w.nNew, std::max(256, w.nNew / (4 * std::max(1, workers))));
    const int32_t nf = MeshRow(doc, oldMesh).FaceCount();
    if (nf > 0 && w.tolerance > 0) {
      NearestTask near;
      near.w = &w;
      near.oldVtx = oldVtx;
      near.newVtx = newVtx;
      near.faces = MeshRow(doc, oldMesh).FaceRecords();
      near.nFace = nf;
      RunOn(pool, near, w.nNew, std::max(16, w.nNew / (8 * std::max(1, workers))));
    }
  }
  // Read before the old mesh is detached below, as both the joints and the new mesh's parent come
  // from it.
  const int32_t parent = GetMeshParent(doc, oldMesh);
  if (parent >= 0 && MeshRow(doc, oldMesh).FaceCount() > 0) {
    w.member.assign(static_cast<size_t>(w.nNew), 0);
    w.weight.assign(static_cast<size_t>(w.nNew), 0.0f);
    std::vector<int32_t> joints;
    GeoHJointsOf(doc, parent, joints);
    for (int32_t j : joints) ProcessJoint(w, j);
  }
  SetMeshTrans(doc, newMesh, GetMeshTrans(doc, oldMesh));
  SetMeshScale(doc, newMesh, GetMeshScale(doc, oldMesh));
  SetMeshParent(doc, newMesh, parent);
  SetMeshParent(doc, oldMesh, -1);
  NormalizeGeoHWeights(doc, newMesh, 0);
  return true;
}

void RemapGeoHVertices(SceneDoc& doc, int32_t o, int32_t mesh, const int32_t* map, int32_t mapLen) {
  // The mesh's current count bounds the new numbers, so the mesh must already have its vertices
  // deleted when this runs.
  const int32_t n = NMeshVtx(doc, mesh);
  std::vector<int32_t> joints;
  GeoHJointsOf(doc, o, joints);
  std::vector<uint8_t> member;
  std::vector<float> weight;
  // With map 0, -1, 1 and n = 2, vertex 2 becomes 1 and vertex 1 gives -1; so does vertex 7, which
  // lies past the map.
  auto mapped = [&](int32_t v) { return v >= 0 && v < mapLen && map[v] >= 0 && map[v] < n ? map[v] : -1; };
  for (int32_t j : joints) {
    const std::vector<int32_t> L = IntList(doc, j, OBJ_GEOHVERTS);
    const std::vector<float> W = FloatList(doc, j, OBJ_GEOHWEIGHTS);
    const bool hasW = !W.empty() && W.size() == L.size();
    member.assign(static_cast<size_t>(n), 0);
    weight.assign(static_cast<size_t>(n), 0.0f);
    for (size_t i = 0; i < L.size(); ++i) {
      const int32_t m = mapped(L[i]);
      if (m < 0) continue;
      member[static_cast<size_t>(m)] = 1;
      // If two old vertices map to one new vertex, the later entry's weight stands; they are not
      // added.
      if (hasW) weight[static_cast<size_t>(m)] = W[i];
    }
    InitGeoHWeights(doc, j, mesh, member.data(), hasW ? weight.data() : nullptr);
    std::vector<int32_t> dnt;
    // Entries keep their list order, and those whose vertex was deleted drop out.
    for (int32_t v : IntList(doc, j, OBJ_GEOH_EXTRA))
      if (mapped(v) >= 0) dnt.push_back(mapped(v));
    PutIntList(doc, j, OBJ_GEOH_EXTRA, dnt);
  }
}

}  // namespace zv
