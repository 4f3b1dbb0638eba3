// The perspective view's mesh hit test and the drawing order of the meshes.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "mesh/gmcache.h"
#include "mesh/meshaxs.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "render/meshvtx.h"
#include "render/meshwire.h"
#include "scene/doc.h"
#include "scene/meshrow.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"
#include "viewmodel/camera/meshpick.h"
#include "viewmodel/persp/perspmesh.h"
#include "viewmodel/persp/perspview.h"
#include "viewmodel/base/sceneface.h"
#include "viewmodel/base/uistate.h"

namespace {

// Bits are packed eight to a byte, lowest first: i = 13 reads bit 5 of byte 1.
inline bool Bit(const uint8_t* bits, int32_t i) { return (bits[i >> 3] >> (i & 7)) & 1; }

// Vertex marks shared by the face workers: a front face always wins, a back
// face only marks a vertex no face has marked, so the order of faces does not
// change the outcome.
inline void MarkFront(int8_t* m) { __atomic_store_n(m, int8_t(1), __ATOMIC_RELAXED); }
// The strong form of the exchange (weak = false) cannot fail without cause, which would leave a
// vertex unmarked. A front mark stored later still overwrites the -1.
inline void MarkBack(int8_t* m) {
  int8_t zero = 0;
  __atomic_compare_exchange_n(m, &zero, int8_t(-1), false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
}

// Culling and marks of one face; false when it is skipped as a back face.
inline bool CullAndMark(const MeshFace& e, const float* cam, int8_t* marks, int32_t inverted, int32_t culling) {
  // Without culling no marks are written. They all stay 0, and the vertex pass then rejects no
  // vertex for facing away.
  if (!culling) return true;
  const bool front =
      PerspFrontFacing(cam + 4 * int64_t(e.v[0]), cam + 4 * int64_t(e.v[1]), cam + 4 * int64_t(e.v[2]), inverted);
  // The marks are set before the face is rejected, because the vertex pass needs to know the
  // vertices that only back faces use.
  for (int c = 0; c < 3; ++c) {
    if (front) MarkFront(marks + e.v[c]);
    else MarkBack(marks + e.v[c]);
  }
  return front;
}

// The check against the vertex count comes first, before the vertex numbers index the bit array.
inline bool FaceUsable(const MeshFace& e, int32_t n, const uint8_t* usable) {
  return MeshFaceUsable(e, n) && Bit(usable, e.v[0]) && Bit(usable, e.v[1]) && Bit(usable, e.v[2]);
}

// Equal depths go to the lower element (two faces on a shared edge), so that
// the winner does not depend on which worker ran which chunk.
inline void Keep(PVHitBest& best, int32_t elem, double depth) {
  // With faces 7 and 12 both at depth 3.5, face 7 wins whichever comes first. A depth that is not
  // a number fails both comparisons and is never kept.
  if (depth < best.depth || (depth == best.depth && best.elem >= 0 && elem < best.elem))
    best.elem = elem, best.depth = depth;
}

}  // namespace

// Depth of the edge a-b at its point nearest the pick, or 0 for a miss, which is 4 pixels or more
// away. For a = (0, 0) at depth 2, b = (10, 0) at depth 4 and a pick at (5, 3), t is 0.5 and the
// squared distance 9, so it hits. The depth is 1 / (0.5 / 2 + 0.5 / 4) = 2.67, not the 3 of a
// plain average.
double SegmentHitDepth(const float* a, const float* b, double qx, double qy) {
  const double lx = double(b[0]) - a[0], ly = double(b[1]) - a[1];
  const double l2 = lx * lx + ly * ly;
  // An edge that projects to a single point has no direction; t = 0 tests its first end and avoids
  // dividing by zero.
  double t = l2 == 0 ? 0.0 : ((qx - a[0]) * lx + (qy - a[1]) * ly) / l2;
  t = std::clamp(t, 0.0, 1.0);
  const double ex = a[0] + t * lx - qx, ey = a[1] + t * ly - qy;
  // Written as a negated "less than" so that a distance that is not a number counts as a miss.
  if (!(ex * ex + ey * ey < 16)) return 0;
  // Inverse depth runs linearly over the screen: the depth of the point on the edge in space.
  return 1.0 / ((1.0 - t) / a[2] + t / b[2]);
}

// Tests the pick against the faces of one chunk. The worker's slot is read at the start and
// written back at the end, so a worker that runs several chunks carries its best hit from one to
// the next, and no two workers write the same slot.
void ParallelPVHitFace::Run(int first, int count, int worker) {
  PVHitBest best = bests[worker];
  for (int32_t f = first; f < first + count; ++f) {
    const MeshFace& e = faces[f];
    if (!FaceUsable(e, vertexCount, usable)) continue;
    if (!CullAndMark(e, cam, marks, inverted, culling)) continue;
    const float* A = proj + 3 * int64_t(e.v[0]);
    const float* B = proj + 3 * int64_t(e.v[1]);
    const float* C = proj + 3 * int64_t(e.v[2]);
    const double ax = A[0], ay = A[1], bx = B[0], by = B[1], cx = C[0], cy = C[1];
    const double d = (cy - ay) * (bx - ax) - (cx - ax) * (by - ay);
    // d is twice the signed screen area. It is 0 for a face seen edge-on, which has no weights to
    // compute.
    if (d == 0 || !std::isfinite(d)) continue;
    // Weights of the pick within the triangle. For A = (0, 0), B = (10, 0), C = (0, 10) and a pick
    // at (2, 3), d is 100, wB 0.2, wC 0.3 and wA 0.5. Dividing by the signed d makes the weights
    // independent of the winding.
    const double wB = ((cy - ay) * (qx - ax) - (cx - ax) * (qy - ay)) / d;
    const double wC = ((bx - ax) * (qy - ay) - (by - ay) * (qx - ax)) / d;
    const double wA = 1 - wB - wC;
    // The limits are inclusive, so a pick on a shared edge can hit both faces and Keep settles the
    // tie.
    if (!(wA >= 0 && wA <= 1 && wB >= 0 && wB <= 1 && wC >= 0 && wC <= 1)) continue;
    // Perspective-correct: the depth where the pixel's ray meets the face.
    const double depth = 1.0 / (wA / A[2] + wB / B[2] + wC / C[2]);
    Keep(best, f, depth);
  }
  bests[worker] = best;
}

// Same scheme as the face pass, but a face is hit through its edges. The element kept is still the
// face, not the edge.
void ParallelPVHitEdge::Run(int first, int count, int worker) {
  PVHitBest best = bests[worker];
  static const int kEnds[3][2] = {{0, 1}, {1, 2}, {2, 0}};
  for (int32_t f = first; f < first + count; ++f) {
    const MeshFace& e = faces[f];
    if (!FaceUsable(e, vertexCount, usable)) continue;
    if (!CullAndMark(e, cam, marks, inverted, culling)) continue;
    double depth = 0;
    for (int k = 0; k < 3; ++k) {
      // Bit k of flg belongs to the edge kEnds[k]: with flg 5, edges 0-1 and 2-0 are tested and
      // 1-2 is left out unless allEdges is set.
      if (!allEdges && !(e.flg & (1 << k))) continue;
      const double z = SegmentHitDepth(proj + 3 * int64_t(e.v[kEnds[k][0]]), proj + 3 * int64_t(e.v[kEnds[k][1]]), qx, qy);
      // 0 means "no hit yet", so the first edge hit has to be taken without a comparison; after
      // that the nearest edge wins.
      if (z != 0 && (depth == 0 || z < depth)) depth = z;
    }
    if (depth == 0) continue;
    Keep(best, f, depth);
  }
  bests[worker] = best;
}

// Reads the marks the face or edge pass wrote, so it must run after that pass has finished. Only
// -1 (back faces alone) rejects a vertex; 0 passes, which covers vertices without a face.
void ParallelPVHitVtx::Run(int first, int count, int worker) {
  PVHitBest best = bests[worker];
  for (int32_t i = first; i < first + count; ++i) {
    if (!Bit(usable, i) || marks[i] == -1) continue;
    const float* p = proj + 3 * int64_t(i);
    const float dx = p[0] - qx, dy = p[1] - qy;
    if (!(dx * dx + dy * dy <= radius2)) continue;
    // Pulls the vertex slightly nearer. A vertex at depth 10 gives about 9.9999 and so beats the
    // face it lies on, since the record is replaced only by a strictly smaller depth.
    const float z = p[2] * 0.99999f;
    Keep(best, i, z);
  }
  bests[worker] = best;
}

// Test leaves its buffers allocated when it returns, early returns included, so this is called
// after each Test. Nulling the pointers makes a second call harmless. std::free is used, so the
// view's arrayAlloc must hand out memory that free accepts.
void PVHitMesh::FreeBuffers() {
  std::free(proj), std::free(cam), std::free(usable), std::free(marks);
  proj = nullptr, cam = nullptr, usable = nullptr, marks = nullptr;
}

namespace {

// True when the box's corners through P land wholly behind the eye, or all in
// front and more than 6 pixels from the pick (ps: pixels per unit, o: offset).
bool BoxMissesPick(const Vector& lo, const Vector& hi, const Transform& P, double psx, double psy, double ox,
                   double oy, double qx, double qy) {
  // The bounds start inside out, so the first corner in front of the eye sets all four.
  double minx = 1 << 30, miny = 1 << 30, maxx = -(1 << 30), maxy = -(1 << 30);
  int32_t behind = 0, unknown = 0;
  for (int k = 0; k < 8; ++k) {
    const Vector c((k & 1) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 4) ? hi.z : lo.z);
    const Vector q = c * P;
    // A corner behind the eye has no meaningful screen position. If only some of the corners are
    // behind, the box cannot rule the mesh out and the full test runs.
    if (q.z < 0) {
      ++behind;
      continue;
    }
    const double px = std::nearbyint(q.x / q.z * psx + ox), py = std::nearbyint(q.y / q.z * psy + oy);
    // A corner at depth 0 divides to infinity or to no number; one such corner is enough to keep
    // the mesh in the test.
    if (!std::isfinite(px) || !std::isfinite(py)) {
      ++unknown;
      continue;
    }
    minx = std::min(minx, px), maxx = std::max(maxx, px);
    miny = std::min(miny, py), maxy = std::max(maxy, py);
  }
  if (behind == 8) return true;
  // The 6-pixel margin is wider than the 4-pixel reach of an edge hit. A box from x = 100 to 200
  // keeps picks from 94 up to, but not including, 206.
  return behind == 0 && unknown == 0 && !(minx - 6 <= qx && qx < maxx + 6 && miny - 6 <= qy && qy < maxy + 6);
}

// The pick radius of the mesh's vertices: the edited mesh's are the big ones.
double VertexPickRadius(SceneDoc& d, int32_t mesh) {
  double size;
  if (mesh == SceneRow(d).Int(SCENE_MEDIT, -1)) {
    size = SceneRow(d).Dbl(SCENE_BIGVTXSIZ, 0.0);
    if (size == 0 || !std::isfinite(size)) size = 5;
  } else {
    size = SceneRow(d).Dbl(SCENE_SMALLVTXSIZ, 0.0);
    if (size == 0 || !std::isfinite(size)) size = 1;
  }
  // The radius grows with the drawn size: the fallback sizes 5 and 1 give 5 and 2.6 pixels.
  return 0.6 * size + 2;
}

// The mesh's face list; null when it has none.
const MeshFace* MeshFaceList(SceneDoc& d, int32_t mesh) {
  if (!MeshRow(d, mesh).FaceList()) return nullptr;
  return MeshRow(d, mesh).FaceRecords();
}

}  // namespace

// Fills cam, proj and usable for every later pass. It needs AllocBuffers done and width and height
// already set by Test. The cache's flag decides between double and float positions; false means
// the chosen array is absent.
bool PVHitMesh::PrepVertices(const GMCache& cache, const Transform& toCam, const Transform& S, int32_t workers) {
  const int32_t n = cache.vertexCount;
  ParallelPVPrepVertex t;
  t.posD = (cache.flags & GMC_DOUBLE) ? cache.posD.get() : nullptr;
  t.posF = (cache.flags & GMC_DOUBLE) ? nullptr : cache.posF.get();
  if (!t.posD && !t.posF) return false;
  t.vertexCount = n;
  t.cityModels = PrefInt(PREF_citymodels, 0) != 0;
  t.Setup(toCam, S, view->nearClip, width, height, view->zoom, view->panOffset);
  t.cam = cam, t.proj = proj, t.usable = usable;
  RunMeshPass(t, n, MeshPassQuantum(n, 4, workers, true), pool);
  return true;
}

bool PVHitMesh::AllocBuffers(int32_t n) {
  auto* const alloc = view->arrayAlloc;
  // Per vertex: three floats of screen position and depth, four floats in camera space, one usable
  // bit and one mark byte. The bits are rounded up to whole bytes, so 13 vertices take 2. If one
  // allocation fails, the others stay for FreeBuffers.
  proj = static_cast<float*>(PerspAlignedArray(n, 12, alloc));
  cam = static_cast<float*>(PerspAlignedArray(n, 16, alloc));
  usable = static_cast<uint8_t*>(PerspAlignedArray((int64_t(n) + 7) / 8, 1, alloc));
  marks = static_cast<int8_t*>(PerspAlignedArray(n, 1, alloc));
  if (!proj || !cam || !usable || !marks) return false;
  std::memset(usable, 0, static_cast<size_t>((int64_t(n) + 7) / 8));
  // 0 is the "unmarked" value MarkBack compares against.
  std::memset(marks, 0, static_cast<size_t>(n));
  return true;
}

// Hit test of one mesh against the pick, cheapest step first: the box, then the vertex projection,
// then faces or edges, then vertices on request. A hit goes into rec only when it is nearer than
// what rec already holds, so one record can be carried over many meshes.
int32_t PVHitMesh::Test(int32_t mesh, int32_t frame, int32_t edgeMode, bool withVertices, int32_t pickX,
                        int32_t pickY, const PVPickRecord& rec) {
  try {
    if (!view->doc || mesh < 0 || mesh >= TableRows(*view->doc, A_MESH)) return 0;
    SceneDoc& d = *view->doc;
    Transform C, S;
    view->ViewToScreenXform(frame, C, &S);
    width = view->width, height = view->height;
    const Transform toCam = zv::GetMeshWTrans(d, mesh, frame) * C;
    const double qx = pickX, qy = pickY;
    GMCache* cache = nullptr;
    Vector lo, hi;
    if (!MeshFrameBox(d, mesh, frame, GetMeshCache, lo, hi, &cache)) return 0;
    // A box that is not a number (a damaged file) cannot rule the mesh out.
    const bool boxFinite = std::isfinite(lo.x) && std::isfinite(lo.y) && std::isfinite(lo.z) && std::isfinite(hi.x) &&
                           std::isfinite(hi.y) && std::isfinite(hi.z);
    if (boxFinite) {
      // Pixel scale and offset of the view map. With width 200, zoom 1 and no pan, psx is 100 and
      // ox 99.5, so x' = 0 lands midway between pixels 0 and 199.
      const double psx = width / 2.0 * view->zoom, psy = height / 2.0 * view->zoom;
      const double ox = width / 2.0 - 0.5 - view->zoom * view->panOffset.x * width / 2.0;
      const double oy = height / 2.0 - 0.5 + view->zoom * view->panOffset.y * height / 2.0;
      if (BoxMissesPick(lo, hi, toCam * S, psx, psy, ox, oy, qx, qy)) return 0;
    }
    // Fetched only when the box step has not already handed back a cache.
    if (!cache) {
      cache = GetMeshCache(d, mesh, frame);
      if (!cache || !cache->Update(false)) return 0;
    }
    const int32_t n = cache->vertexCount, nf = cache->faceCount;
    if (n <= 0) return 0;
    const MeshFace* faces = nullptr;
    // Faces are counted but their list is missing: give up. A mesh with no faces at all goes on
    // with a null list and can still be hit at its vertices.
    if (nf > 0 && !(faces = MeshFaceList(d, mesh))) return 0;
    if (!AllocBuffers(n)) return 0;
    const int32_t workers = MeshPassWorkers(pool);
    if (!PrepVertices(*cache, toCam, S, workers)) return 0;

    // At least one slot, even for a worker count of 0.
    const int32_t slots = std::max(workers, 1);
    std::unique_ptr<PVHitBest[]> bests(new (std::nothrow) PVHitBest[static_cast<size_t>(slots)]);
    if (!bests) return 0;
    // The nearest of the workers' bests replaces the record when it is nearer.
    auto merge = [&](int32_t kind) {
      PVHitBest best;
      for (int32_t w = 0; w < slots; ++w)
        if (bests[w].elem >= 0) Keep(best, bests[w].elem, bests[w].depth);
      // Strictly nearer, so at equal depth the mesh tested earlier keeps the hit.
      if (best.elem >= 0 && best.depth < *rec.hitDepth) {
        *rec.hitKind = kind;
        *rec.hitRow = mesh;
        *rec.hitElem = best.elem;
        *rec.hitDepth = best.depth;
      }
      // Reports whether the record holds a hit at all, which may be one from an earlier mesh.
      return *rec.hitDepth < 1e10 ? 1 : 0;
    };
    if (nf > 0) {
      ParallelPVHitFace h;
      h.faces = faces, h.vertexCount = n, h.cam = cam, h.proj = proj, h.usable = usable, h.marks = marks;
      h.inverted = MeshNormalsInward(d, mesh), h.culling = !MeshBackFaces(d, mesh);
      h.qx = qx, h.qy = qy, h.bests = bests.get();
      const int32_t q = MeshPassQuantum(nf, 8, workers, false);
      if (edgeMode == 0) {
        RunMeshPass(h, nf, q, pool);
      } else {
        ParallelPVHitEdge e;
        // Copies the shared inputs of the face pass into the base part of the edge pass.
        static_cast<ParallelPVHitFace&>(e) = h;
        e.allEdges = edgeMode == 2;
        RunMeshPass(e, nf, q, pool);
      }
    }
    // The face or edge result goes into the record before the slots are reused for vertices.
    const int32_t result = merge(4);
    if (!withVertices) return result;
    const double r = VertexPickRadius(d, mesh);
    // Without this reset a face number left in a slot would be reported as a vertex, and a nearer
    // face would hide the vertices.
    for (int32_t w = 0; w < slots; ++w) bests[w] = PVHitBest();
    ParallelPVHitVtx v;
    v.proj = proj, v.usable = usable, v.marks = marks, v.radius2 = static_cast<float>(r * r);
    v.qx = static_cast<float>(qx), v.qy = static_cast<float>(qy), v.bests = bests.get();
    RunMeshPass(v, n, MeshPassQuantum(n, 8, workers, false), pool);
    return merge(-2);
  } catch (const std::bad_alloc&) {
    // The buffers already allocated stay with the object until FreeBuffers.
    return 0;
  }
}

// ---- order and picks ----

bool PerspMeshShown(const Perspect& v, int32_t m) {
  if (!v.doc) return false;
  const int32_t show = MeshRow(*v.doc, m).Int(MESH_SHOW, 1);
  if (show == 0) return false;
  // Show value 2 ties the mesh to its parent object: it is hidden while the view is locked to a
  // different one, and shown when the view is free.
  if (show == 2 && v.lockObj >= 0 && v.lockObj != MeshRow(*v.doc, m).Parent()) return false;
  return true;
}

int32_t PerspMeshPassFlags(const Perspect& v, int32_t m) {
  if (!v.doc) return 0;
  const SceneDoc& d = *v.doc;
  const double op = MeshRow(d, m).Opacity();
  // Compared as a float, so an opacity of 0.99999999 rounds to 1 and counts as solid.
  if (static_cast<float>(op) < 1.0f) return 1;
  // A solid mesh whose texture may carry alpha is drawn late too.
  if (!v.showSolid || MeshRow(d, m).Type(MESH_TEXC) != DT_LIS || MeshRow(d, m).TexCoordCount() <= 0) return 0;
  if (zv::MeshHasTexture(d, m)) return 1;
  const int32_t code = MeshRow(d, m).TextureFrame();
  return MeshRow(d, m).TextureObject() >= 0 && (code == -3 || code == -4) ? 1 : 0;
}

std::vector<PerspMeshEntry> PerspMeshOrder(Perspect& v, int32_t frame) {
  std::vector<PerspMeshEntry> out;
  if (!v.doc) return out;
  SceneDoc& d = *v.doc;
  const int32_t n = TableRows(d, A_MESH);
  const Vector eye = v.viewXform.Origin();
  for (int32_t j = 0; j < n; ++j) {
    if (!RowExists(d, A_MESH, j) || !PerspMeshShown(v, j)) continue;
    Vector lo, hi;
    zv::GetMeshBBox(d, j, lo, hi);
    const Vector s = zv::GetMeshScale(d, j);
    // The centre of the box is scaled before the placement is applied: lo.x = 0, hi.x = 4 and a
    // scale of 2 give 4. The order thus goes by mesh centres, not by nearest points.
    const Vector c((lo.x + hi.x) / 2 * s.x, (lo.y + hi.y) / 2 * s.y, (lo.z + hi.z) / 2 * s.z);
    Transform M;
    v.MeshXformAt(j, frame, M);
    const Vector w = c * M;
    const double dist = std::sqrt((w.x - eye.x) * (w.x - eye.x) + (w.y - eye.y) * (w.y - eye.y) +
                                  (w.z - eye.z) * (w.z - eye.z));
    out.push_back(PerspMeshEntry{dist, j, PerspMeshPassFlags(v, j)});
  }
  // Far first; a distance that is not a number goes last, so the order stays strict.
  std::stable_sort(out.begin(), out.end(), [](const PerspMeshEntry& a, const PerspMeshEntry& b) {
    const bool an = std::isnan(a.distance), bn = std::isnan(b.distance);
    if (an || bn) return !an && bn;
    return a.distance > b.distance;
  });
  return out;
}

// 0 tests whole faces, 1 the flagged edges and 2 every edge, which in a wireframe view is kept for
// the edited mesh.
int32_t PerspMeshEdgeMode(const Perspect& v, int32_t m, bool hitWireSolid) {
  if (v.showSolid || v.toonView || hitWireSolid) return 0;
  return v.doc && m == SceneRow(*v.doc).Int(SCENE_MEDIT, -1) ? 2 : 1;
}

// Runs every shown mesh against the view's single hit record, so the nearest hit over all of them
// remains. hitDepth must hold its starting value before the call, because it is only ever lowered
// here. Nothing is picked while pivots are edited.
void PerspPickMeshes(Perspect& v, int32_t frame, ParallelTaskPool* pool) {
  if (!v.doc || UiState(*v.doc).edit_pivots) return;
  SceneDoc& d = *v.doc;
  const int32_t n = TableRows(d, A_MESH);
  const bool solidHits = PrefInt(PREF_hitWireSolid, 0) != 0;
  const int32_t edit = SceneRow(d).Int(SCENE_MEDIT, -1);
  const PVPickRecord rec{&v.hitKind, &v.hitRow, &v.hitElem, &v.hitDepth};
  for (int32_t j = 0; j < n; ++j) {
    if (!RowExists(d, A_MESH, j) || !PerspMeshShown(v, j)) continue;
    PVHitMesh h(v);
    h.pool = pool;
    h.Test(j, frame, PerspMeshEdgeMode(v, j, solidHits), MeshShowsVertices(d, j) || j == edit,
           v.pickPt[0], v.pickPt[1], rec);
    // Freed per mesh, so the buffers of one mesh at a time are held.
    h.FreeBuffers();
  }
}
