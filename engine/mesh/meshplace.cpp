// World placement of meshes and the geometric queries: bounds, texture
// ranges, the selected-vertex centre and ray hits.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/parallel.h"
#include "mesh/meshaxs.h"
#include "mesh/meshint.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/objaxs.h"
#include "scene/objpath.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace zv {

namespace {

// Places meshes in the world and answers geometric queries on them. Stored vertices are unscaled:
// a world position is the vertex times the mesh scale, then the mesh transform, then the parent's
// pose, in row-vector order. Edits build a complete new vector list, install it through MeshEdit
// and then bring the stored box up to date. Ray and centre queries work on the scaled array from
// GetMeshPositions, split it into chunks through Run, and merge per-chunk or per-worker slots so
// that the result does not depend on scheduling.
Transform ParentPose(const SceneDoc& doc, int32_t parent, int32_t frame) {
  KeyedTransform p;
  GetObjTransform(doc, parent, frame, p, 2);
  return p.xf;
}

bool IsFar(const SceneDoc& doc, int32_t mesh) {
  return MeshRow(doc, mesh).Far();
}

// The 3-by-3 part of t only.
Transform Axes(const Transform& t) {
  Transform a = t;
  a.SetRow(3, Vector());
  return a;
}

// The vertex (or normal) list read in place; null when empty.
const Vector* ListData(SceneDoc& doc, int32_t mesh, int32_t a) {
  const ListHdr* l = MeshRow(doc, mesh).List(a, DT_VEC, sizeof(Vector));
  return l && l->Count() > 0 ? static_cast<const Vector*>(l->Data()) : nullptr;
}

// A new list of n vectors with the old list's default and growth step, to be
// filled and installed whole.
ListHdr* NewVecList(SceneDoc& doc, int32_t mesh, int32_t a, int32_t n) {
  Vector dflt;
  doc.GetListDefault(DT_VEC, &dflt, 24, A_MESH, mesh, a);  // raw: the vertex or normal list's default
  auto* list = new ListHdr(DT_VEC, &dflt, 24);
  if (const ListHdr* old = MeshRow(doc, mesh).AnyList(a)) list->SetGrowthStep(old->GrowthStep());
  list->Reserve(n);
  return list;
}

// Chunk size of the parallel queries: at least 1024 items.
int32_t ChunkOf(int32_t n, int32_t workers) { return std::max(1024, n / (4 * std::max(1, workers))); }

int32_t WorkersOf(ParallelTaskPool* pool) { return pool ? pool->Workers() : ParallelWorkerCount(); }

// With no pool and no workers the whole range goes to one call as worker 0, so a task must not
// assume that a call covers a single chunk.
void Run(ParallelTaskPool* pool, ParallelTask& task, int32_t n, int32_t chunk) {
  if (n <= 0) return;
  if (pool)
    pool->Run(task, 0, n, chunk);
  else if (ParallelWorkerCount() == 0)
    task.Run(0, n, 0);
  else
    RunParallel(task, 0, n, chunk);
}

}  // namespace

// Gives positions in the mesh's own frame with the scale applied, three doubles per vertex; the
// mesh transform is left to the caller.
void GetMeshPositions(SceneDoc& doc, int32_t mesh, int32_t frame, MeshPositions& out) {
  (void)frame;
  const int32_t n = MeshRow(doc, mesh).VertexCount();
  out.count = n;
  out.xyz.resize(static_cast<size_t>(n) * 3);
  if (n == 0) return;
  const Vector s = GetMeshScale(doc, mesh);
  const Vector* vr = MeshRow(doc, mesh).VertexRecords();
  if (!vr) return;
  // Reads the records as one flat array, which relies on Vector being exactly three packed
  // doubles.
  const double* v = &vr->x;
  for (int32_t i = 0; i < n; ++i) {
    out.xyz[3 * i] = v[3 * i] * s.x;
    out.xyz[3 * i + 1] = v[3 * i + 1] * s.y;
    out.xyz[3 * i + 2] = v[3 * i + 2] * s.z;
  }
}

// ---- world transform ----

Transform GetMeshWTrans(const SceneDoc& doc, int32_t mesh, int32_t frame) {
  Transform t = GetMeshTrans(doc, mesh);
  const int32_t parent = MeshRow(doc, mesh).Int(MESH_PARENT, 0);
  if (parent < 0) return t;
  const Transform P = ParentPose(doc, parent, frame);
  // A far mesh follows its parent's position only; the parent's rotation does not turn it.
  if (IsFar(doc, mesh)) {
    t.SetRow(3, t.Origin() + P.Origin());
    return t;
  }
  return t * P;
}

// The inverse of GetMeshWTrans: since world = t * P, the stored transform is world * inverse(P),
// or just a difference of origins for a far mesh. Nothing is written when the mesh is locked.
bool SetMeshWTrans(SceneDoc& doc, int32_t mesh, int32_t frame, const Transform& world) {
  if (RefuseLocked(doc, mesh)) return false;
  Transform t = world;
  const int32_t parent = MeshRow(doc, mesh).Int(MESH_PARENT, 0);
  if (parent >= 0) {
    const Transform P = ParentPose(doc, parent, frame);
    if (IsFar(doc, mesh))
      t.SetRow(3, world.Origin() - P.Origin());
    else
      t = world * Transform::Inverse(P);
  }
  MeshEdit(doc, mesh).SetTransform(t);
  return true;
}

// Gives the mesh a new frame while its vertices stay where they are in the world. A changed
// orientation rewrites the vertices; otherwise only the pivot moves, and snapping may put it
// somewhere other than Wn's origin. The lock is tested first because the vertices are rewritten
// before SetMeshWTrans makes its own test.
bool SetMeshTransKeepShape(SceneDoc& doc, int32_t mesh, int32_t frame, const Transform& Wn) {
  if (RefuseLocked(doc, mesh)) return false;
  const Transform W = GetMeshWTrans(doc, mesh, frame);
  // A point x in the old frame and x' in the new one must meet in the world: x * W = x' * Wn,
  // hence x' = x * W * inverse(Wn).
  const Transform R = W * Transform::Inverse(Wn);
  const Vector s = GetMeshScale(doc, mesh);
  const Vector is = InverseScale(s);
  const int32_t nv = NMeshVtx(doc, mesh);
  if (AnglesXYZ(R).Length() > 1e-6) {
    // Re-express every vertex (and normal) in the new frame; each list is
    // written whole.
    const Vector* src = ListData(doc, mesh, MESH_VTX);
    ListHdr* verts = NewVecList(doc, mesh, MESH_VTX, nv);
    for (int32_t i = 0; i < nv; ++i) {
      // The scale is applied before the change of frame and divided out afterwards, because the
      // mesh scale itself does not change. With scale (2, 1, 1) and a quarter turn from x to y,
      // (1, 0, 0) becomes (2, 0, 0), then (0, 2, 0), and is stored as (0, 2, 0).
      const Vector v = CompMul(CompMul(src[i], s) * R, is);
      std::memcpy(verts->Elem(i), &v, 24);
    }
    MeshEdit(doc, mesh).SetVertices(verts);
    const int32_t nn = MeshRow(doc, mesh).NormalCount();
    if (nn > 0) {
      const Vector* ns = ListData(doc, mesh, MESH_NORMAL);
      ListHdr* norms = NewVecList(doc, mesh, MESH_NORMAL, nn);
      for (int32_t i = 0; i < nn; ++i) {
        const Vector n = CompMul(RotateVector(CompMul(ns[i], s), R), is).Normalized();
        std::memcpy(norms->Elem(i), &n, 24);
      }
      MeshEdit(doc, mesh).SetNormals(norms);
    }
    // A turned box cannot be derived from the old one, so it is measured again from the new
    // vertices.
    UpdateVtxs(doc, mesh);
    return SetMeshWTrans(doc, mesh, frame, Wn);
  }
  // A move of the origin only: the pivot moves, snapped to the box and to a
  // nearby vertex.
  Vector p = CompMul(Wn.Origin() * Transform::Inverse(W), is);
  Vector lo, hi;
  GetMeshBBox(doc, mesh, lo, hi);
  const double frac = PrefDouble(PREF_pivBboxSnap);
  double* pc[3] = {&p.x, &p.y, &p.z};
  const double los[3] = {lo.x, lo.y, lo.z}, his[3] = {hi.x, hi.y, hi.z};
  double tol[3];
  for (int32_t k = 0; k < 3; ++k) {
    // The tolerance is a share of the box size on each axis. With a share of 0.05 and a box from 0
    // to 10 it is 0.5: 9.7 snaps to 10 and 5.3 to the middle, 5. A flat axis has tolerance 0 and
    // does not snap. Writing c changes p itself.
    tol[k] = (his[k] - los[k]) * frac;
    double& c = *pc[k];
    if (std::fabs(his[k] - c) < tol[k])
      c = his[k];
    else if (std::fabs(los[k] - c) < tol[k])
      c = los[k];
    else if (std::fabs((los[k] + his[k]) / 2 - c) < tol[k])
      c = (los[k] + his[k]) / 2;
  }
  double best = 1e20;
  int32_t near = -1;
  const Vector* src = ListData(doc, mesh, MESH_VTX);
  for (int32_t i = 0; i < nv; ++i) {
    const Vector d = src[i] - p;
    if (!(std::fabs(d.x) < tol[0] && std::fabs(d.y) < tol[1] && std::fabs(d.z) < tol[2])) continue;
    const double dist = d.Length();
    // The strict comparison lets the lowest index win among equally near vertices.
    if (dist < best) best = dist, near = i;
  }
  // p takes a copy here, before OffsetMeshVtxs replaces the list that src points into.
  if (near >= 0) p = src[near];
  OffsetMeshVtxs(doc, mesh, -p);
  Transform t = Wn;
  // Shifting the vertices by -p is balanced by placing the origin at p's old world position, so v
  // * s * W comes out as before. W must be the transform taken before the edit.
  t.SetRow(3, CompMul(p, s) * W);
  return SetMeshWTrans(doc, mesh, frame, t);
}

// Moves the stored vertices without touching the mesh transform, so the mesh shifts in the world
// unless the caller compensates, as SetMeshTransKeepShape does. The box is shifted too, not
// measured again, since a translation moves both corners alike.
void OffsetMeshVtxs(SceneDoc& doc, int32_t mesh, const Vector& d) {
  const int32_t nv = NMeshVtx(doc, mesh);
  if (nv > 0) {
    const Vector* src = ListData(doc, mesh, MESH_VTX);
    ListHdr* verts = NewVecList(doc, mesh, MESH_VTX, nv);
    for (int32_t i = 0; i < nv; ++i) {
      const Vector v = src[i] + d;
      std::memcpy(verts->Elem(i), &v, 24);
    }
    MeshEdit(doc, mesh).SetVertices(verts);
  }
  Vector lo, hi;
  GetMeshBBox(doc, mesh, lo, hi);
  SetMeshBBox(doc, mesh, lo + d, hi + d);
}

// ---- bounds and texture ranges ----

void UpdateVtxs(SceneDoc& doc, int32_t mesh) {
  // An inverted start lets the first vertex set both corners. A mesh without vertices stores this
  // inverted box, so lo above hi means empty.
  Vector lo(1e30, 1e30, 1e30), hi(-1e30, -1e30, -1e30);
  const Vector* src = ListData(doc, mesh, MESH_VTX);
  const int32_t n = NMeshVtx(doc, mesh);
  for (int32_t i = 0; i < n; ++i) {
    const Vector& v = src[i];
    lo = Vector(std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z));
    hi = Vector(std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z));
  }
  SetMeshBBox(doc, mesh, lo, hi);
}

void GetMeshBBox(const SceneDoc& doc, int32_t mesh, Vector& lo, Vector& hi) {
  lo = MeshRow(doc, mesh).Vec(MESH_BBLO);
  hi = MeshRow(doc, mesh).Vec(MESH_BBHI);
}

void SetMeshBBox(SceneDoc& doc, int32_t mesh, const Vector& lo, const Vector& hi) {
  MeshEdit(doc, mesh).SetBounds(lo, hi);
}

// Transforms every vertex instead of the box corners, which gives the tight bounds in the target
// space; t is applied after the world transform. With no vertices the result stays inverted.
void GetMeshViewBounds(const SceneDoc& doc, int32_t mesh, int32_t frame, const Transform& t, Vector& lo,
                       Vector& hi) {
  lo = Vector(1e30, 1e30, 1e30);
  hi = Vector(-1e30, -1e30, -1e30);
  const Transform m = GetMeshWTrans(doc, mesh, frame) * t;
  const Vector s = GetMeshScale(doc, mesh);
  for (int32_t i = 0; i < NMeshVtx(doc, mesh); ++i) {
    const Vector v = CompMul(GetMeshVtx(doc, mesh, i), s) * m;
    lo = Vector(std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z));
    hi = Vector(std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z));
  }
}

void UpdateTexCos(SceneDoc& doc, int32_t mesh) {
  const int32_t n = MeshRow(doc, mesh).TexCoordCount();
  // Without coordinates the stored bounds keep their old values, unlike UpdateVtxs, which stores
  // an inverted box.
  if (n == 0) return;
  Point lo(1e10, 1e10), hi(-1e10, -1e10);
  const Point* src = static_cast<const Point*>(MeshRow(doc, mesh).AnyList(MESH_TEXC)->Data());
  for (int32_t i = 0; i < n; ++i) {
    const Point p = src[i];
    lo = Point(std::min(lo.x, p.x), std::min(lo.y, p.y));
    hi = Point(std::max(hi.x, p.x), std::max(hi.y, p.y));
  }
  MeshEdit(doc, mesh).SetUvBounds(lo, hi);
}

void CropMeshTexCos(SceneDoc& doc, int32_t mesh) {
  // The range must be fresh before it is used for scaling. With u from 0.2 to 0.7, a value of 0.45
  // becomes 0.25 / 0.5 = 0.5. The second update at the end is needed because the stored bounds
  // still describe the old values.
  UpdateTexCos(doc, mesh);
  const int32_t n = MeshRow(doc, mesh).TexCoordCount();
  if (n == 0) return;
  Point lo, hi;
  lo = MeshRow(doc, mesh).Pt(MESH_UVLO);
  hi = MeshRow(doc, mesh).Pt(MESH_UVHI);
  // An axis whose coordinates are all equal has no range to scale: it maps to 0.
  const double du = hi.x - lo.x, dv = hi.y - lo.y;
  for (int32_t i = 0; i < n; ++i) {
    const Point p = GetMeshTexCo(doc, mesh, i);
    SetMeshTexCo(doc, mesh, i, Point(du != 0 ? (p.x - lo.x) / du : 0.0, dv != 0 ? (p.y - lo.y) / dv : 0.0));
  }
  UpdateTexCos(doc, mesh);
}

// ---- centre of the selected vertices ----

namespace {

// One partial sum per chunk, so that the answer does not depend on which
// worker ran which chunk.
struct alignas(64) CenterSlot {
  // The 64-byte alignment keeps neighbouring slots off a shared cache line, so workers adding side
  // by side do not slow each other down.
  double x = 0, y = 0, z = 0;
  int32_t count = 0;
};

class MeshSelectedCenterTask : public ParallelTask {
 public:
  const double* xyz = nullptr;
  int32_t nv = 0;
  const int32_t* sel = nullptr;
  int32_t chunk = 1;
  std::vector<CenterSlot> slots;
  void Run(int first, int count, int worker) override {
    (void)worker;
    // One call may span several chunks, so the range is cut again at chunk borders. With a chunk
    // of 1024, a single call for 3000 items fills slots 0, 1 and 2 with 1024, 1024 and 952 items.
    for (int i = first; i < first + count;) {
      const int c = i / chunk;
      const int end = std::min(first + count, (c + 1) * chunk);
      CenterSlot& s = slots[c];
      for (; i < end; ++i) {
        const int32_t v = sel[i];
        // Selected numbers outside the mesh are neither added nor counted, so the average covers
        // only vertices that exist.
        if (v < 0 || v >= nv) continue;
        s.x += xyz[3 * v];
        s.y += xyz[3 * v + 1];
        s.z += xyz[3 * v + 2];
        ++s.count;
      }
    }
  }
};

}  // namespace

// The centre is in the mesh's own frame with the scale applied, not in world space. It is the zero
// vector when nothing valid is selected.
Vector GetMeshSelectedCenter(SceneDoc& doc, int32_t mesh, int32_t frame, ParallelTaskPool* pool) {
  const int32_t n = NMeshSelectedVtx(doc, mesh);
  if (n == 0) return Vector();
  MeshPositions pos;
  GetMeshPositions(doc, mesh, frame, pos);
  MeshSelectedCenterTask task;
  task.xyz = pos.xyz.data();
  task.nv = pos.count;
  // Raw: the selection's element address, whose checks the task relies on.
  task.sel = static_cast<const int32_t*>(doc.GetElemAddr(DT_INT, 4, A_MESH, mesh, MESH_SELVTX, 0));
  // The partition is fixed by the item count alone; every worker count adds
  // the same partial sums in the same order.
  task.chunk = ChunkOf(n, 16);
  task.slots.resize((n + task.chunk - 1) / task.chunk);
  Run(pool, task, n, task.chunk);
  Vector sum;
  int64_t count = 0;
  for (const CenterSlot& s : task.slots) {
    sum += Vector(s.x, s.y, s.z);
    count += s.count;
  }
  return count > 0 ? sum / static_cast<double>(count) : Vector();
}

// ---- ray hits ----

namespace {

struct alignas(64) HitSlot {
  double n[3] = {0, 0, 0};
  // Doubles as the far limit: a hit must be nearer than this to be accepted.
  double t = 1e10;
  int32_t face = -1;
};

// Whether (t, face) is a better hit than the slot's.
inline bool Better(double t, int32_t face, const HitSlot& s) {
  // Equal distances go to the lower face number, so the winner does not depend on which worker saw
  // which face.
  return s.face < 0 || t < s.t || (t == s.t && face < s.face);
}

class MeshIntersectTask : public ParallelTask {
 public:
  const double* xyz = nullptr;
  int32_t nv = 0;
  const MeshFace* faces = nullptr;
  Vector o, d;
  std::vector<HitSlot> slots;
  void Run(int first, int count, int worker) override {
    HitSlot best;
    for (int f = first; f < first + count; ++f) {
      const MeshFace& F = faces[f];
      // The unsigned cast catches negative numbers with the same comparison, as -1 turns into the
      // largest value.
      if (static_cast<uint32_t>(F.v[0]) >= static_cast<uint32_t>(nv) ||
          static_cast<uint32_t>(F.v[1]) >= static_cast<uint32_t>(nv) ||
          static_cast<uint32_t>(F.v[2]) >= static_cast<uint32_t>(nv))
        continue;  // a face naming a vertex that is not there
      const Vector P0 = Vector::FromArray(xyz + 3 * F.v[0]);
      const Vector P1 = Vector::FromArray(xyz + 3 * F.v[1]);
      const Vector P2 = Vector::FromArray(xyz + 3 * F.v[2]);
      const Vector n = Cross(P1 - P0, P2 - P0).Normalized();
      const double den = Dot(n, d);
      if (den == 0.0) continue;
      // Solves for where the ray meets the face's plane. From height 5 straight down onto the
      // plane at 0, n = (0, 0, 1) gives den = -1 and t = -5 / -1 = 5. The sign of den is not
      // tested, so faces are hit from both sides.
      const double t = Dot(P0 - o, n) / den;
      // The negated comparison also drops a NaN, and since faces are visited in rising order, the
      // first of equal hits is kept.
      if (t < 0.0 || !(t < best.t)) continue;
      const Vector h = o + d * t;
      if (!Inside(n, P0, P1, P2, h) || !Inside(n, P0, P2, P1, h) || !Inside(n, P1, P2, P0, h)) continue;
      best.face = f;
      best.t = t;
      best.n[0] = n.x, best.n[1] = n.y, best.n[2] = n.z;
    }
    HitSlot& s = slots[worker];
    // A worker may run many chunks, so its slot is merged with the chunk's best instead of
    // overwritten.
    if (best.face >= 0 && Better(best.t, best.face, s)) s = best;
  }

 private:
  // h lies strictly on the side of edge a-b where c lies.
  static bool Inside(const Vector& n, const Vector& a, const Vector& b, const Vector& c, const Vector& h) {
    // q lies in the face's plane at right angles to the edge and is flipped towards c, so the test
    // works for either winding.
    Vector q = Cross(n, b - a);
    if (Dot(q, c - a) < 0) q = -q;
    return Dot(q, h - a) > 0;
  }
};

class MeshIntADCTask : public ParallelTask {
 public:
  const double* in = nullptr;
  double* out = nullptr;
  const AnaDistWarp* warp = nullptr;
  void Run(int first, int count, int worker) override {
    (void)worker;
    for (int i = first; i < first + count; ++i) {
      Vector v;
      warp->Apply(v, Vector::FromArray(in + 3 * i));
      out[3 * i] = v.x, out[3 * i + 1] = v.y, out[3 * i + 2] = v.z;
    }
  }
};

bool WarpApplies(SceneDoc& doc, int32_t mesh, int32_t object) {
  return object >= 0 && !IsFar(doc, mesh) && ObjAnaDistState(doc, object) != 0;
}

}  // namespace

// Returns the ray parameter of the nearest hit, or -1 for none, in which case face and normal are
// left untouched. Moving the ray into the mesh's frame saves transforming every vertex to the
// world.
double IntersectMesh(SceneDoc& doc, int32_t mesh, int32_t frame, int32_t object, const Vector& origin,
                     const Vector& dir, Vector* normal, int32_t* face, ParallelTaskPool* pool) {
  const int32_t nf = NMeshFace(doc, mesh);
  if (nf == 0) return -1;
  MeshPositions pos;
  GetMeshPositions(doc, mesh, frame, pos);
  const Transform W = GetMeshWTrans(doc, mesh, frame);
  const Transform Wi = Transform::Inverse(W);
  const int32_t workers = WorkersOf(pool);
  std::vector<double> warped;
  const double* xyz = pos.xyz.data();
  if (WarpApplies(doc, mesh, object) && pos.count > 0) {
    AnaDistWarp w;
    MakeAnaDistWarp(w, doc, object, mesh, nullptr, frame, false);
    warped.resize(pos.xyz.size());
    MeshIntADCTask adc;
    adc.in = pos.xyz.data();
    adc.out = warped.data();
    adc.warp = &w;
    Run(pool, adc, pos.count, ChunkOf(pos.count, workers));
    xyz = warped.data();
  }
  MeshIntersectTask task;
  task.xyz = xyz;
  task.nv = pos.count;
  task.faces = MeshRow(doc, mesh).FaceRecords();
  task.o = origin * Wi;
  // The direction is not normalised again, so t means the same along the mesh-space ray as along
  // the caller's world ray.
  task.d = RotateVector(dir, Wi);
  // Slots are indexed by worker, and at least one is needed because the inline path runs as worker
  // 0.
  task.slots.resize(std::max(1, workers));
  Run(pool, task, nf, ChunkOf(nf, workers));
  HitSlot best;
  for (const HitSlot& s : task.slots)
    if (s.face >= 0 && Better(s.t, s.face, best)) best = s;
  if (best.face < 0) return -1;
  if (face) *face = best.face;
  if (normal) *normal = RotateVector(Vector(best.n[0], best.n[1], best.n[2]), W);
  return best.t;
}

namespace {

// The world positions of a face's vertices; false when it names a vertex
// that is not there.
bool FaceWorld(SceneDoc& doc, int32_t mesh, int32_t f, int32_t frame, Vector P[3]) {
  // Builds the scaled positions of the whole mesh to read three of them, so calling this for many
  // faces is costly.
  MeshPositions pos;
  GetMeshPositions(doc, mesh, frame, pos);
  const MeshFace F = GetMeshFace(doc, mesh, f);
  const Transform W = GetMeshWTrans(doc, mesh, frame);
  for (int32_t k = 0; k < 3; ++k) {
    if (F.v[k] < 0 || F.v[k] >= pos.count) return false;
    P[k] = Vector::FromArray(pos.xyz.data() + 3 * F.v[k]) * W;
  }
  return true;
}

}  // namespace

// Gives the smooth world normal at p, mixed from the vertex normals, or the face's flat normal
// when those cannot be used. A face with a missing vertex gives the zero vector.
Vector MeshIntersectDetails(SceneDoc& doc, int32_t mesh, int32_t face, int32_t frame, const Vector& p,
                            double* coeffs) {
  Vector P[3];
  if (!FaceWorld(doc, mesh, face, frame, P)) return Vector();
  const Vector n = Cross(P[1] - P[0], P[2] - P[0]).Normalized();
  const MeshFace F = GetMeshFace(doc, mesh, face);
  const int32_t nn = MeshRow(doc, mesh).NormalCount();
  // On this path coeffs is not written, so the caller must not read it after a flat result.
  if (nn == 0 || F.v[0] >= nn || F.v[1] >= nn || F.v[2] >= nn || IsMeshGeoHSkinned(doc, mesh)) return n;
  // p may lie off the face, so it is first dropped onto the plane along n, where the three mixing
  // weights are well defined.
  const Vector q = p - n * Dot(p - P[0], n);
  double abc[3];
  SolveMixingCoefficients(P[0], P[1], P[2], q, abc);
  const Vector s = GetMeshScale(doc, mesh);
  const Transform W = GetMeshWTrans(doc, mesh, frame);
  Vector sum;
  for (int32_t k = 0; k < 3; ++k) {
    const Vector N = GetMeshNormal(doc, mesh, F.v[k]);
    // Normals scale by the inverse of the mesh scale; multiplying by the other two factors gives
    // the same direction without dividing by a zero scale. With scale (2, 1, 1), (1, 1, 0) becomes
    // (1, 2, 0), leaning away from the stretched axis.
    sum += RotateVector(Vector(N.x * s.y * s.z, N.y * s.x * s.z, N.z * s.x * s.y), W) * abc[k];
  }
  if (coeffs) coeffs[0] = abc[0], coeffs[1] = abc[1], coeffs[2] = abc[2];
  return sum.Normalized();
}

// Meets the ray with the plane of the given face in world space. It tests neither the triangle's
// edges nor the sign of t, so without snap the point may lie outside the face or behind the
// origin.
bool MeshFaceHitPoint(SceneDoc& doc, int32_t mesh, int32_t face, int32_t frame, int32_t object,
                      const Vector& origin, const Vector& dir, Vector* normal, bool snap, Vector& out) {
  Vector P[3];
  if (!FaceWorld(doc, mesh, face, frame, P)) return false;
  AnaDistWarp w;
  if (WarpApplies(doc, mesh, object)) {
    // The face is already in world space, hence the identity transform. The warped corners are
    // used for the hit, and the warp is taken off the resulting point at the end.
    MakeAnaDistPointWarp(w, doc, object, Transform(), frame);
    for (Vector& v : P) w.Apply(v, Vector(v));
  }
  const Vector n = Cross(P[1] - P[0], P[2] - P[0]).Normalized();
  const double den = Dot(dir, n);
  if (den == 0.0 || !std::isfinite(den)) return false;  // parallel to the plane: no point
  if (normal) *normal = n;
  const double t = Dot(P[0] - origin, n) / den;
  Vector h = origin + dir * t;
  if (snap) {
    // Picks the nearest corner by strict comparisons, so a tie goes to the later one: with d0
    // equal to d1 and both below d2, P[1] is chosen.
    const double d0 = (h - P[0]).Length(), d1 = (h - P[1]).Length(), d2 = (h - P[2]).Length();
    if (d0 < d1 && d0 < d2)
      h = P[0];
    else if (d1 <= d0 && d1 < d2)
      h = P[1];
    else
      h = P[2];
  }
  w.Remove(out, h);
  return true;
}

}  // namespace zv
