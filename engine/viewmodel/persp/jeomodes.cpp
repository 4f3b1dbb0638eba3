/*
 * Carries mouse presses and drags in the perspective view into changes of GeoH objects: their
 * creation, their vertex weights and their pivots. A press opens an undo step, makes the object
 * and marks the state; each drag of the create mode rolls back to that mark and places the pivot
 * anew, and release seeds the weights and accepts the step. Painted, lassoed and clicked pivots
 * are worked out as world transforms and stored relative to the parent through
 * SetGeoHPivotRelative. Vertex positions come from a per-view cache, which a worker task also
 * tests against lasso outlines.
 */
#include "viewmodel/persp/jeomodes.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "geoh/geohops.h"
#include "geoh/geohweights.h"
#include "mesh/gmcache.h"
#include "mesh/meshaxs.h"
#include "numeric/winding.h"
#include "scene/doc.h"
#include "scene/geohobj.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"
#include "viewmodel/persp/permodes.h"
#include "viewmodel/persp/perspmesh.h"
#include "viewmodel/persp/perspnav.h"
#include "viewmodel/base/thing.h"
#include "tracking/moveobj.h"

namespace {

constexpr int32_t kSceneDirection = -99;

bool Shift(int32_t keys) { return (keys & PMK_SHIFT) != 0; }
bool Ctrl(int32_t keys) { return (keys & PMK_CONTROL) != 0; }

void RedrawAll(Perspect& v) {
  if (v.doc) CurrentPerspNavHooks().RedrawAll(*v.doc);
}

// The typed row readers are called with indices from picks, lists and members that may be -1 or
// stale, so callers test them here first: the table must exist, the index be in range and the row
// be a node.
bool IsRowOf(const SceneDoc& d, int32_t table, int32_t r) {
  return r >= 0 && d.GetSafeType(table) == DT_NOD && r < d.GetCount(table) && d.GetSafeType(table, r) == DT_NOD;
}
int32_t MeshParent(const SceneDoc& d, int32_t m) { return MeshRow(d, m).Parent(); }
// A camera is the object that names itself as parent. The default of -2 matches no row index, so
// an object without the field is not a camera.
bool IsCameraRow(const SceneDoc& d, int32_t o) { return ObjectRow(d, o).Int(OBJ_PARENT, -2) == o; }
// A moving object: an object row that is not a camera.
bool IsMovingRow(const SceneDoc& d, int32_t o) { return IsRowOf(d, A_OBJECT, o) && !IsCameraRow(d, o); }

bool Finite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The current item when it is a moving object, else -1.
int32_t CurrentMovingObject(SceneDoc& d) {
  // The caller owns the item CurrentThing returns, hence the unique_ptr.
  std::unique_ptr<Thing> cur(CurrentThing(d));
  return cur && cur->Kind() == TK_MOVOBJ ? cur->Index() : -1;
}

float WeightAt(const SceneDoc& d, int32_t obj, int32_t k) {
  float w = 0;
  w = ObjectRow(d, obj).GeoHWeight(k);
  return w;
}

// Spreads the object's parallel vertex and weight lists into arrays indexed by mesh vertex.
// Vertices {4, 7} with weights {0.5, 1} on a mesh of 10 set included[4] and included[7], and
// weights[4] = 0.5, weights[7] = 1. For a vertex listed twice the later weight wins.
void ReadSelection(const SceneDoc& doc, int32_t obj, int32_t mesh, bool wantExisting, bool brush,
                   std::vector<uint8_t>& included, std::vector<float>& weights) {
  const int32_t n = MeshRow(doc, mesh).VertexCount();
  included.assign(static_cast<size_t>(n), 0);
  weights.clear();
  if (brush) weights.assign(static_cast<size_t>(n), 0.0f);
  const int32_t nv = ObjectRow(doc, obj).GeoHVertexCount();
  // Tables that do not fit this mesh are ignored, since their indices belong to other vertices;
  // the caller then starts from an empty selection.
  if (!wantExisting || nv == 0 || !IsGeoHMeshValid(doc, obj, mesh)) return;
  const int32_t nw = ObjectRow(doc, obj).GeoHWeightCount();
  // Outside the brush, an empty weights array tells the caller that the object stores no weights,
  // so it is sized just when there are some. The brush has its array from the start because it
  // needs a value for every vertex.
  if (nw > 0 && !brush) weights.assign(static_cast<size_t>(n), 0.0f);
  for (int32_t k = 0; k < nv; ++k) {
    const int32_t v = ObjectRow(doc, obj).GeoHVertex(k);
    if (v < 0 || v >= n) continue;  // a list from a damaged file
    included[static_cast<size_t>(v)] = 1;
    // A weight list shorter than the vertex list covers its first vertices; those after it get 1
    // for the brush and stay 0 otherwise.
    if (nw > 0 && k < nw) weights[static_cast<size_t>(v)] = WeightAt(doc, obj, k);
    else if (brush) weights[static_cast<size_t>(v)] = 1.0f;
  }
}

// The parent's pose at the frame (identity for a root).
Transform ParentPose(const SceneDoc& d, int32_t obj, int32_t frame) { return GetGeoHParentWorld(d, obj, frame); }

void Retrack(SceneDoc& d, int32_t obj, int32_t frame) {
  zv::CurrentMoveObjHooks().GeoHTrackFrame(d, obj, frame, kSceneDirection);
}

// The weighted centre of the painted vertices in camera coordinates.
bool PaintedCentre(int32_t n, const PEMVBuffer& cache, const uint8_t* selected, const float* weights, Vector& S,
                   double& W) {
  S = Vector();
  W = 0;
  // The cache may hold another vertex count than the selection arrays, so the loop stops at the
  // smaller of the two.
  const int32_t count = std::min(n, cache.vertexCount);
  for (int32_t i = 0; cache.cam && i < count; ++i) {
    if (!selected[i]) continue;
    const double w = weights ? weights[i] : 1.0;
    // Camera coordinates take four floats a vertex. The 64-bit index keeps 4 * i from overflowing
    // on large meshes.
    const float* c = cache.cam + 4 * int64_t(i);
    S = S + Vector(c[0], c[1], c[2]) * w;
    W += w;
  }
  // S is the weighted sum, not yet divided. False means nothing was painted or the weights sum to
  // 0, and then S / W must not be formed.
  return W != 0;
}

}  // namespace

// ---------------------------------------------------------------- outline test

ParallelJeoLassoVtxTask::ParallelJeoLassoVtxTask(const PEMVBuffer& c, const std::vector<Point>& o, int32_t surface,
                                                 int8_t* in)
    : cache(&c), polygon(o), surfaceOnly(surface), inside(in) {
  // Repeating the first point closes the outline for the winding test. A triangle thus has 4
  // points, which is why fewer than 4 means no area and ends both Run and RunAll.
  if (!polygon.empty()) polygon.push_back(polygon.front());
  polygonCount = static_cast<int32_t>(polygon.size());
}

// Run sets hits to 1 and never writes 0, so the caller has to clear the array or can gather
// several outlines in it. Each vertex has its own byte, so workers with separate ranges need no
// lock.
void ParallelJeoLassoVtxTask::Run(int first, int n, int) {
  if (polygonCount < 4) return;
  const int32_t edges = polygonCount - 1;
  for (int i = first; i < first + n; ++i) {
    // With surfaceOnly the vertex must be visible; otherwise having a usable pixel is enough. The
    // usable flags are packed eight to a byte: vertex 13 is bit 5 of byte 1. A null array counts
    // every vertex as unusable.
    if (surfaceOnly) {
      if (!cache->IsVertexVisible(i)) continue;
    } else if (!cache->usable || !((cache->usable[i >> 3] >> (i & 7)) & 1)) {
      continue;  // behind the camera or far off the view: no pixel
    }
    const float* p = cache->proj + 3 * int64_t(i);
    // Any nonzero winding counts, so the direction of the stroke does not matter and an area
    // circled twice is still inside.
    if (WindingNumber(Point(p[0], p[1]), polygon.data(), edges) != 0) inside[i] = 1;
  }
}

void ParallelJeoLassoVtxTask::RunAll(ParallelTaskPool* pool) {
  const int32_t n = cache->vertexCount;
  if (n <= 0 || polygonCount < 4) return;
  ParallelTaskPool* p = pool ? pool : ParallelPool();
  const int workers = p ? p->Workers() : 0;
  if (workers <= 0) Run(0, n, 0);
  else p->Run(*this, 0, n, std::max(1024, n / (4 * workers)));
}

std::vector<Point>& Perspect::MakeBrushCircle(int32_t x, int32_t y, double radius, std::vector<Point>& circle) {
  // The circle is built twice, in pixels for the caller and as view rays in lassoPoints, with 36
  // points 10 degrees apart. The first point is not repeated at the end.
  circle.clear();
  lassoPoints.clear();
  for (int32_t a = 0; a < 360; a += 10) {
    const double r = a * (3.14159265358979323846 / 180);
    const Point p(x + radius * std::cos(r), y + radius * std::sin(r));
    circle.push_back(p);
    lassoPoints.push_back(PixelRay(p.x, p.y));
  }
  return circle;
}

// ---------------------------------------------------------------- vertex sets

void LoadGeoHSelection(const SceneDoc& doc, int32_t obj, int32_t mesh, bool wantExisting,
                       std::vector<uint8_t>& included, std::vector<float>& weights) {
  ReadSelection(doc, obj, mesh, wantExisting, false, included, weights);
}

void LoadGeoHBrushSelection(const SceneDoc& doc, int32_t obj, int32_t mesh, bool wantExisting,
                            std::vector<uint8_t>& included, std::vector<float>& weights) {
  ReadSelection(doc, obj, mesh, wantExisting, true, included, weights);
}

void StoreGeoHSelection(SceneDoc& doc, int32_t obj, int32_t mesh, const uint8_t* included, const float* weights) {
  if (!IsRowOf(doc, A_OBJECT, obj) || !IsRowOf(doc, A_MESH, mesh)) return;
  // A locked object is refused with a message and keeps its weights, whereas a bad row index
  // returns silently.
  if (ObjectRow(doc, obj).Int(OBJ_GEOHLOCK, 0)) {
    ComplainLocked();
    return;
  }
  if (!IsGeoHMeshValid(doc, obj, mesh)) {
    // Start the tables afresh for this mesh.
    const std::vector<uint8_t> none(static_cast<size_t>(MeshRow(doc, mesh).VertexCount()), 0);
    InitGeoHWeights(doc, obj, mesh, none.data(), nullptr);
    // The mesh is bound before the real weights are written, so the writers below find tables that
    // belong to this mesh.
    SetGeoHMesh(doc, obj, mesh);
  }
  // The linked writer refuses an object outside the mesh's tree: then the plain one.
  if (GetGeoHDeformMode(doc, obj) == 2 && SetGeoHJointWeights(doc, obj, mesh, included, weights)) return;
  InitGeoHWeights(doc, obj, mesh, included, weights);
}

// ---------------------------------------------------------------- set-up

int32_t NewGeoHForMesh(SceneDoc& doc, int32_t mesh, int32_t frame, int32_t parent) {
  if (!IsRowOf(doc, A_MESH, mesh)) return -1;
  // A camera cannot be the parent here, so the new object becomes a root instead.
  if (parent >= 0 && IsCameraRow(doc, parent)) parent = -1;
  const int32_t o = CreateGeoHObj(doc, doc.activeShot, frame, parent, mesh, true);
  if (o < 0) return -1;
  Vector c;
  // The centre is the plain mean of the vertices in the mesh's own coordinates. If the cache
  // cannot be updated or is empty, c stays at zero and the pivot lands on the mesh's origin.
  if (GMCache* gm = GetMeshCache(doc, mesh, frame); gm && gm->Update(false) && gm->vertexCount > 0) {
    double sx = 0, sy = 0, sz = 0;
    for (int32_t v = 0; v < gm->vertexCount; ++v) {
      const Vector p = gm->GetVertex(v);
      sx += p.x, sy += p.y, sz += p.z;
    }
    c = Vector(sx, sy, sz) * (1.0 / gm->vertexCount);
  }
  // M is read before anything is moved, because both the pivot and the mesh's new placement are
  // derived from it.
  const Transform M = zv::GetMeshTrans(doc, mesh);
  Transform P = M;
  // The pivot keeps the mesh's axes and moves its origin to the centre taken through M. With unit
  // axes, origin (10, 0, 0) and c = (1, 2, 3) it is (11, 2, 3).
  P.SetRow(3, M.Row(0) * c.x + M.Row(1) * c.y + M.Row(2) * c.z + M.Origin());
  MoveGeoHPivot(doc, o, frame, P, false);
  // With row vectors, (M * inverse(P)) * P = M, so the mesh stays where it was once it hangs under
  // an object posed at P.
  zv::SetMeshTrans(doc, mesh, M * Transform::Inverse(P));  // refuses a locked mesh itself
  zv::SetMeshParent(doc, mesh, o);
  return o;
}

// Gives starting weights in two cases. An object with one mesh and no children takes every vertex
// at full weight. A childless object that is the single child of a parent with one mesh instead
// has its parent's weights rewritten, to what the child leaves over. Anything else returns
// unchanged, as does a parent already in SOLVE_GEOHTRACK mode.
void SeedGeoHWeights(SceneDoc& doc, int32_t obj) {
  if (!IsRowOf(doc, A_OBJECT, obj)) return;
  int32_t target = obj, child = -1;
  if (!(ObjectRow(doc, obj).ListCount(OBJ_MESHES) == 1 && ObjectRow(doc, obj).ListCount(OBJ_CHILDREN) == 0)) {
    const int32_t p = GetGeoHParent(doc, obj);
    if (p < 0 || ObjectRow(doc, p).ListCount(OBJ_MESHES) != 1 || ObjectRow(doc, p).ListCount(OBJ_CHILDREN) != 1 ||
        ObjectRow(doc, obj).ListCount(OBJ_CHILDREN) != 0 || ObjectRow(doc, p).Int(OBJ_SOLVEMD, 0) == SOLVE_GEOHTRACK)
      return;
    target = p, child = obj;
  }
  // The object's mesh list holds row ids rather than indices, so the row has to be looked up, and
  // a mesh that is gone ends the seeding.
  const int32_t mesh = FindRowByRuid(doc, ObjectRow(doc, target).Mesh(0), A_MESH, MESH_RUID);
  if (mesh < 0) return;
  const int32_t n = MeshRow(doc, mesh).VertexCount();
  std::vector<uint8_t> included(static_cast<size_t>(n), 1);
  std::vector<float> weights(static_cast<size_t>(n), 1.0f);
  if (child >= 0 && IsGeoHMeshValid(doc, child, mesh)) {
    const int32_t nv = ObjectRow(doc, child).GeoHVertexCount();
    const int32_t nw = ObjectRow(doc, child).GeoHWeightCount();
    for (int32_t k = 0; k < nv; ++k) {
      const int32_t v = ObjectRow(doc, child).GeoHVertex(k);
      if (v < 0 || v >= n) continue;  // a list from a damaged file
      const float w = nw > 0 && k < nw ? WeightAt(doc, child, k) : 1.0f;
      float& t = weights[static_cast<size_t>(v)];
      // The parent gets the remainder: a child weight of 0.3 leaves 0.7, and a child weight of 1
      // leaves 0 and takes the vertex off the parent's list. The 1e-6 limit also catches rounding
      // residue and sums that would go negative.
      t -= w;
      if (t < 1e-6f) t = 0, included[static_cast<size_t>(v)] = 0;
    }
  }
  InitGeoHWeights(doc, target, mesh, included.data(), weights.data());
}

// Meets the ray with whichever of R's three axis planes through its origin faces it most squarely,
// which avoids grazing hits far away. With unit axes at the origin, a ray from (0, 0, 5) along
// (0.1, 0.2, -0.97) picks the Z plane: t = -5 / -0.97 = 5.15, giving about (0.52, 1.03, 0).
bool RayAxisPlanePoint(const Transform& R, const Vector& origin, const Vector& d, Vector& out) {
  if (!Finite(origin) || !Finite(d)) return false;
  double a = std::fabs(Dot(d, R.Row(0)));
  // A NaN would make each later comparison false; -1 lets any usable axis win over it.
  if (std::isnan(a)) a = -1;
  const double b = std::fabs(Dot(d, R.Row(1)));
  Vector n = a >= b ? R.Row(0) : R.Row(1);
  const double m = std::max(a, b);
  if (std::fabs(Dot(d, R.Row(2))) > m) n = R.Row(2);
  const double dn = Dot(d, n);
  // The ray is parallel to even the best plane, as with a zero direction, so there is no point and
  // out is left alone.
  if (dn == 0) return false;
  const double t = Dot(R.Origin() - origin, n) / dn;
  out = origin + d * t;
  return Finite(out);
}

// Builds a frame on a surface: Y runs against the normal, X is square to both the normal and J's
// Z, and Z = n x X completes a right-handed set. With J unrotated and n = (0, -1, 0) the axes come
// out as plain X, Y and Z. The normal should have unit length, since Y takes it unscaled.
bool SurfacePivot(const Vector& n, const Transform& J, const Vector& origin, Transform& out) {
  if (!Finite(n) || n.Length() == 0) return false;
  const Vector c = Cross(J.Row(2), n);
  // When the normal is parallel to J's Z the cross product vanishes and gives no direction, so J's
  // own X is used.
  const Vector X = c.Length() == 0 ? J.Row(0) : c.Normalized();
  out = Transform();
  out.SetRow(0, X);
  out.SetRow(1, n * -1.0);
  out.SetRow(2, Cross(n, X).Normalized());
  out.SetRow(3, origin);
  return true;
}

bool SetGeoHPivotRelative(SceneDoc& doc, int32_t obj, const Transform& worldPivot, int32_t frame) {
  // With row vectors world = local * parent, so multiplying by the parent's inverse gives the
  // local pivot. The parent's pose must be that of the same frame as worldPivot.
  return SetGeoHPivot(doc, obj, worldPivot * Transform::Inverse(ParentPose(doc, obj, frame)));
}

void PerspClearSelectionStep(SceneDoc& d) {
  // The trackers, the meshes and the current item are cleared inside one undo step, so a single
  // undo brings all three back.
  d.BeginUndo();
  TrkAxs& trk = Trk(d);
  if (trk.NSelected() > 0) trk.ClearTrkSelection();
  if (zv::NMeshSelected(d) > 0) zv::ClearMeshSelection(d);
  ClearCurrentThing(d);
  d.AcceptUndo("Clear selection");
}

void JeoPixelRay(const Perspect& v, double x, double y, Vector& origin, Vector& dir) {
  const Point c = v.PixelRay(x, y);
  const Transform& X = v.viewXform;
  origin = X.Origin();
  // PixelRay gives the offsets at unit depth and the camera looks along its negative Z, hence the
  // minus on row 2. The direction is normalised, so distances along it are in world units.
  dir = (X.Row(0) * c.x + X.Row(1) * c.y - X.Row(2)).Normalized();
}

// ---------------------------------------------------------------- pivots from paint

void Perspect::PlacePivotAtCentroid(int32_t x, int32_t y, int32_t object, int32_t, int32_t n, const PEMVBuffer& cache,
                                    const uint8_t* selected, const float* weights) {
  if (!doc || !IsRowOf(*doc, A_OBJECT, object)) return;
  const int32_t frame = ViewFrame();
  const Transform P = ParentPose(*doc, object, frame);
  Vector S;
  double W = 0;
  Vector pos;
  if (PaintedCentre(n, cache, selected, weights, S, W)) {
    const Vector c = S * (1.0 / W);
    // Cached camera coordinates already carry their sign in z, so row 2 is added here, unlike in
    // JeoPixelRay.
    pos = viewXform.Row(0) * c.x + viewXform.Row(1) * c.y + viewXform.Row(2) * c.z + viewXform.Origin();
  } else {
    Vector o, d;
    JeoPixelRay(*this, x, y, o, d);
    // With nothing painted the pixel itself chooses the point, on one of the parent's axis planes.
    // If that fails too, the pivot is not touched.
    if (!RayAxisPlanePoint(P, o, d, pos)) return;  // the parent's axes and origin stay
  }
  // The parent's axes are kept and just the origin moves, so the new pivot is not turned against
  // its parent.
  Transform pivot = P;
  pivot.SetRow(3, pos);
  SetGeoHPivotRelative(*doc, object, pivot, frame);
}

void Perspect::PlacePivotOnSurface(int32_t x, int32_t y, int32_t object, int32_t mesh, int32_t n,
                                   const PEMVBuffer& cache, const uint8_t* selected, const float* weights) {
  if (!doc || !IsRowOf(*doc, A_OBJECT, object)) return;
  const int32_t frame = ViewFrame();
  Vector S;
  double W = 0;
  if (PaintedCentre(n, cache, selected, weights, S, W) && S.Length() > 0 && IsRowOf(*doc, A_MESH, mesh)) {
    // A direction is all the ray needs, so the weighted sum is normalised without dividing by W.
    const Vector c = S.Normalized();
    const Vector dir = viewXform.Row(0) * c.x + viewXform.Row(1) * c.y + viewXform.Row(2) * c.z;
    Vector normal;
    int32_t face = -1;
    const double t = zv::IntersectMesh(*doc, mesh, frame, -1, viewXform.Origin(), dir, &normal, &face);
    Transform pivot;
    // A t of 0 or less counts as a miss. A miss or an unusable normal falls through to the
    // centroid placement below, so the paint still moves the pivot.
    if (t > 0 && SurfacePivot(normal, zv::GetMeshWTrans(*doc, mesh, frame), viewXform.Origin() + dir * t, pivot)) {
      SetGeoHPivotRelative(*doc, object, pivot, frame);
      return;
    }
  }
  PlacePivotAtCentroid(x, y, object, mesh, n, cache, selected, weights);
}

namespace {

// The lasso's reference frame: the parent's pose, or the mesh's placement
// for an object without a parent.
Transform LassoReference(SceneDoc& d, int32_t object, int32_t mesh, int32_t frame) {
  // A root's parent pose is the identity, which says nothing about how the mesh lies, so the
  // mesh's own placement supplies the axes.
  if (GetGeoHParent(d, object) >= 0 || !IsRowOf(d, A_MESH, mesh)) return ParentPose(d, object, frame);
  return zv::GetMeshWTrans(d, mesh, frame);
}

}  // namespace

void Perspect::PlaceLassoPivot(int32_t x, int32_t y, int32_t object, int32_t mesh, int32_t n, const PEMVBuffer& cache,
                               const uint8_t* included, bool surface) {
  if (!doc || !IsRowOf(*doc, A_OBJECT, object)) return;
  SceneDoc& d = *doc;
  const int32_t frame = ViewFrame();
  Vector S;
  double k = 0;
  // The result is not tested here because k tells the same: it counts the enclosed vertices and is
  // 0 for an empty lasso.
  PaintedCentre(n, cache, included, nullptr, S, k);
  auto world = [&](const Vector& c) {
    return viewXform.Row(0) * c.x + viewXform.Row(1) * c.y + viewXform.Row(2) * c.z + viewXform.Origin();
  };
  Vector o, ray;
  JeoPixelRay(*this, x, y, o, ray);
  Transform H;
  if (surface) {
    const Transform parentX = ParentPose(d, object, frame);
    // With no vertex enclosed the ray through the pixel is tried against the surface; otherwise
    // the ray goes from the camera through the centre of the enclosed vertices.
    Vector dir = ray;
    if (k > 0 && S.Length() > 0) {
      const Vector c = S.Normalized();
      dir = viewXform.Row(0) * c.x + viewXform.Row(1) * c.y + viewXform.Row(2) * c.z;
    }
    Vector normal;
    int32_t face = -1;
    const double t =
        IsRowOf(d, A_MESH, mesh) ? zv::IntersectMesh(d, mesh, frame, -1, viewXform.Origin(), dir, &normal, &face) : -1;
    if (t > 0 && SurfacePivot(normal, zv::GetMeshWTrans(d, mesh, frame), viewXform.Origin() + dir * t, H)) {
      SetGeoHPivotRelative(d, object, H, frame);
      return;
    }
    if (k == 0) return;  // no point to place it at: the pivot stays
    // The surface was missed but vertices were enclosed: the pivot goes to their centre with the
    // parent's axes.
    H = parentX;
    H.SetRow(3, world(S * (1.0 / k)));
  } else {
    // Without the surface option, the reference gives the axes, and the enclosed centre or else
    // the pixel's point on an axis plane gives the origin.
    H = LassoReference(d, object, mesh, frame);
    Vector p;
    if (k > 0)
      p = world(S * (1.0 / k));
    else if (!RayAxisPlanePoint(H, o, ray, p))
      return;
    H.SetRow(3, p);
  }
  SetGeoHPivotRelative(d, object, H, frame);
}

bool Perspect::PlaceClickPivot(int32_t x, int32_t y, int32_t object, int32_t mesh, int32_t face, bool surface) {
  if (!doc || !IsRowOf(*doc, A_OBJECT, object) || !IsRowOf(*doc, A_MESH, mesh)) return false;
  SceneDoc& d = *doc;
  const int32_t frame = ViewFrame();
  Vector o, ray;
  JeoPixelRay(*this, x, y, o, ray);
  Transform H;
  if (surface) {
    Vector p, normal;
    // Only the face that was clicked is tested. A miss returns false before anything is stored, so
    // the old pivot remains.
    if (!zv::MeshFaceHitPoint(d, mesh, face, frame, -1, o, ray, &normal, false, p) ||
        !SurfacePivot(normal, zv::GetMeshWTrans(d, mesh, frame), p, H))
      return false;
  } else {
    H = LassoReference(d, object, mesh, frame);
    Vector p;
    if (!RayAxisPlanePoint(H, o, ray, p)) return false;
    H.SetRow(3, p);
  }
  return SetGeoHPivotRelative(d, object, H, frame);
}

// ---------------------------------------------------------------- common press

int32_t GeoHModePress(JeoPMode& m, Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys,
                      void (*buildCache)(JeoPMode& mode, Perspect& v)) {
  // Answers 1 when a drag begins, with the undo step left open in m.undo, and 0 when the press is
  // finished or ignored. The paths that answer 0 either close their own step or never open one.
  if (!v.doc) return 0;
  SceneDoc& d = *v.doc;
  const int32_t frame = v.ViewFrame();
  m.object = CurrentMovingObject(d);
  // Shift on a mesh without a parent builds a whole object at once, under the current object if
  // there is one. A mesh that already has a parent falls through to the cases below.
  if (picked && picked->Kind() == TK_MESH && Shift(keys) && MeshParent(d, picked->Index()) < 0) {
    d.BeginUndo();
    const int32_t o = NewGeoHForMesh(d, picked->Index(), frame, m.object);
    if (o >= 0) {
      // The weights are seeded before the frame is tracked, as the tracking should see the
      // vertices the object drives.
      SeedGeoHWeights(d, o);
      Retrack(d, o, frame);
      ObjThing t(d, o);
      SetCurrentThing(d, &t);
    }
    d.AcceptUndo("Create new GeoH object from mesh");
    RedrawAll(v);
    return 0;
  }
  if (picked && picked->Kind() == TK_MOVOBJ) {
    d.BeginUndo();
    SetCurrentThing(d, picked);
    d.AcceptUndo("Select different object");
    RedrawAll(v);
    return 0;
  }
  // Without a current moving object and its mesh there is nothing to edit; leaving before
  // PModeBegin keeps an undo step from staying open.
  if (m.object < 0) return 0;
  m.mesh = GetGeoHMesh(d, m.object);
  if (m.mesh < 0) return 0;
  m.lastX = x, m.lastY = y;
  if (buildCache) buildCache(m, v);
  v.lassoPoints.clear();
  m.outline.clear();
  v.moved = 1;
  PModeBegin(v.doc, m.undo);
  m.newObject = 0;
  // Shift edits a new child of the current object, made in the current object's shot. If none can
  // be created the press goes on with the current object and newObject stays 0.
  if (Shift(keys)) {
    const int32_t shot = ObjectRow(d, m.object).Int(OBJ_SHOT, d.activeShot);
    const int32_t o = CreateGeoHObj(d, shot, frame, m.object, m.mesh, true);
    if (o >= 0) m.object = o, m.newObject = 1;
  }
  // The mark comes after the child is created, so a rollback to it during the drag takes back the
  // edits but keeps the child.
  PModeMark(v.doc, m.undo);
  return 1;
}

// ---------------------------------------------------------------- GeoH Create

int32_t JeoCreatePMode::ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t alt) {
  if (!v.doc) return 0;
  SceneDoc& d = *v.doc;
  const int32_t frame = v.ViewFrame();
  object = CurrentMovingObject(d);
  if (Shift(keys)) {
    if (picked && picked->Kind() == TK_MESH && IsRowOf(d, A_MESH, picked->Index())) {
      mesh = picked->Index();
      const int32_t p = MeshParent(d, mesh);
      if (p >= 0 && IsRowOf(d, A_OBJECT, p) && !IsCameraRow(d, p)) {
        // The current object stays the parent when it already belongs to the picked mesh, so a
        // chain can be extended from any of its joints. Otherwise the object holding the mesh
        // becomes the parent.
        if (object < 0 || mesh != GetGeoHMesh(d, object)) object = p;
      }
    } else {
      // With no mesh under the cursor the new object takes the mesh of the current one, or -1 for
      // none.
      mesh = object < 0 ? -1 : GetGeoHMesh(d, object);
    }
    lastX = x, lastY = y;
    v.moved = 1;
    PModeBegin(v.doc, undo);
    const int32_t shot = object < 0 ? d.activeShot : ObjectRow(d, object).Int(OBJ_SHOT, d.activeShot);
    object = CreateGeoHObj(d, shot, frame, object, mesh, true);
    if (object < 0) {  // the shot has no camera
      // The step opened above must be dropped here, or it would stay open with no drag to finish
      // it.
      PModeAbandon(v.doc, undo);
      return 0;
    }
    PModeMark(v.doc, undo);
    // The press runs one drag step itself, so a click without movement still places the pivot. It
    // needs the open step and the mark, hence the order.
    Drag(v, x, y, keys, alt);
    RedrawAll(v);
    return 1;
  }
  // Without Shift the press just changes the selection, each in its own undo step, and answers 0
  // so that no drag follows.
  if (!picked) {
    PerspClearSelectionStep(d);
    RedrawAll(v);
  } else if (picked->Kind() == TK_MOVOBJ) {
    d.BeginUndo();
    SetCurrentThing(d, picked);
    d.AcceptUndo("Select different object");
    RedrawAll(v);
  } else if (picked->Kind() == TK_MESH) {
    const int32_t p = MeshParent(d, picked->Index());
    if (p >= 0 && IsRowOf(d, A_OBJECT, p)) {
      d.BeginUndo();
      ObjThing t(d, p);
      SetCurrentThing(d, &t);
      d.AcceptUndo("Select mesh's GeoH object");
      RedrawAll(v);
    }
  }
  return 0;
}

int32_t JeoCreatePMode::Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t) {
  // A nonzero undo means a press is in progress; otherwise there is no mark to roll back to.
  if (!v.doc || !undo) return 0;
  SceneDoc& d = *v.doc;
  const int32_t frame = v.ViewFrame();
  // Each step starts again from the marked state. Without this the mesh would be multiplied by
  // another inverse pivot on every mouse move and its placement would drift.
  PModeRollback(v.doc, undo);
  const bool haveMesh = IsRowOf(d, A_MESH, mesh);
  // The cache may still describe the mesh as the previous step left it, so it is dropped after the
  // rollback and before the ray is cast.
  if (haveMesh) DropMeshCache(d, mesh);
  const Transform parentX = ParentPose(d, object, frame);
  Vector o, dir;
  JeoPixelRay(v, x, y, o, dir);
  Vector normal;
  int32_t face = -1;
  // While Shift is held the surface is ignored and the pivot slides on an axis plane, which
  // includes the call from ButtonDown. Letting go of Shift during the drag puts it on the mesh.
  const double t = !Shift(keys) && haveMesh ? zv::IntersectMesh(d, mesh, frame, -1, o, dir, &normal, &face) : -1;
  // Read after the rollback, so a mesh attached by the previous step counts as free again and is
  // attached anew to the moved pivot.
  const bool freeMesh = haveMesh && MeshParent(d, mesh) < 0;
  Transform H;
  bool placed = false;
  if (!(t > 0)) {
    const Transform reference = freeMesh ? zv::GetMeshWTrans(d, mesh, frame) : parentX;
    Vector p;
    if (RayAxisPlanePoint(reference, o, dir, p)) {
      H = reference;
      H.SetRow(3, p);
      placed = true;
    }
  } else {
    Vector p = o + dir * t;
    if (Ctrl(keys)) zv::MeshFaceHitPoint(d, mesh, face, frame, -1, o, dir, nullptr, true, p);
    // A normal that gives no frame leaves placed false, and the parent's pose is used below.
    placed = SurfacePivot(normal, zv::GetMeshWTrans(d, mesh, frame), p, H);
  }
  if (!placed) {  // no point: the parent's axes and origin
    H = parentX;
  }
  SetGeoHPivotRelative(d, object, H, frame);
  if (freeMesh) {
    // The mesh is first re-expressed relative to H, which keeps it in place under the object. If
    // that is refused it is not attached either, since attaching alone would move it.
    if (zv::SetMeshTrans(d, mesh, zv::GetMeshTrans(d, mesh) * Transform::Inverse(H))) zv::SetMeshParent(d, mesh, object);
  }
  Retrack(d, object, frame);
  return 2;
}

int32_t JeoCreatePMode::ButtonUp(Perspect& v, int32_t, int32_t, int32_t, int32_t) {
  if (!v.doc || !undo) return 0;
  // The seeding waits for release because it reads the object's mesh list, which is settled only
  // after the last drag step. It comes before PModeAccept so that the weights belong to the same
  // undo step.
  SeedGeoHWeights(*v.doc, object);
  Retrack(*v.doc, object, v.ViewFrame());
  PModeAccept(v.doc, undo, "Create GeoHTrack object");
  RedrawAll(v);
  return 1;
}

void JeoCreatePMode::Cancel(Perspect& v) {
  // The document goes back first and the mesh cache is dropped after it, so the next use rebuilds
  // it from the restored mesh.
  PModeAbandon(v.doc, undo);
  if (v.doc && IsRowOf(*v.doc, A_MESH, mesh)) DropMeshCache(*v.doc, mesh);
}
