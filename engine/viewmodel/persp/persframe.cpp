// "Frame On Selected": the selection's box, the free view's turn and
// refinement to a 0.85 fill, and the locked view's zoom and pan.
#include "viewmodel/persp/persframe.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "mesh/meshaxs.h"
#include "numeric/vec3.h"
#include "scene/doc.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"
#include "viewmodel/persp/perspview.h"
#include "viewmodel/base/thing.h"

namespace {

// Projected coordinates run from -1 to 1 across the view, so the farthest point lands at 85% of
// the way from the middle to the edge. The tolerance is in the same units.
constexpr double kFill = 0.85;
constexpr double kTolerance = 0.002;
constexpr int32_t kMaxSteps = 20;

bool Finite(const Vector& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

void AddMeshBox(const SceneDoc& d, int32_t m, int32_t frame, PerspFrameBox& box) {
  if (zv::NMeshVtx(d, m) <= 0) return;
  Vector lo, hi;
  zv::GetMeshViewBounds(d, m, frame, Transform(), lo, hi);
  // An inverted box means that no bounds were found; adding its corners would spoil the result.
  if (lo.x > hi.x) return;
  box.Add(lo);
  box.Add(hi);
}

// The camera axes for a view direction Z (unit, toward the viewer) with world
// up +Z. A vertical Z keeps the previous X axis, made square to Z.
void AimAxes(Transform& t, const Vector& Z) {
  const Vector up(0, 0, 1);
  Vector X = Cross(up, Z);
  if (X.Length() < 1e-12) {
    const Vector prev = t.Row(0);
    X = prev - Z * Dot(prev, Z);
    // Reached when the previous X axis lies along Z itself; the previous Y axis is then square to
    // Z and gives a usable cross product.
    if (X.Length() < 1e-12) X = Cross(t.Row(1), Z);
  }
  X = Vec3Unit(X);
  const Vector Y = Vec3Unit(Cross(Z, X));
  t.SetRow(0, X);
  t.SetRow(1, Y);
  t.SetRow(2, Z);
}

void Corners(const PerspFrameBox& b, Vector out[8]) {
  // Bits 0, 1 and 2 of i choose the high side in x, y and z: corner 5 is (hi.x, lo.y, hi.z).
  for (int i = 0; i < 8; ++i)
    out[i] = Vector(i & 1 ? b.hi.x : b.lo.x, i & 2 ? b.hi.y : b.lo.y, i & 4 ? b.hi.z : b.lo.z);
}

double Aspect(const Perspect& v) { return v.height > 0 ? static_cast<double>(v.width) / v.height : 1.0; }

}  // namespace

void PerspFrameBox::Add(const Vector& p) {
  lo = Vector(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
  hi = Vector(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
}

// The first source that applies decides alone: selected meshes, then selected trackers, then the
// current item's origin, then the edited mesh by its selected vertices or, with none selected, as
// a whole. Sources are not mixed, and the box stays empty if the chosen one yields no point.
PerspFrameBox PerspSelectionBox(Perspect& v, int32_t frame) {
  PerspFrameBox box;
  if (!v.doc) return box;
  SceneDoc& d = *v.doc;
  if (zv::NMeshSelected(d) > 0) {
    const int32_t n = zv::NMeshSelected(d);
    for (int32_t i = 0; i < n; ++i) {
      const int32_t m = zv::NthSelectedMesh(d, i);
      if (RowExists(d, A_MESH, m)) AddMeshBox(d, m, frame, box);
    }
    return box;
  }
  TrkAxs& trk = Trk(d);
  const int32_t nt = trk.NSelected();
  if (nt == 0) {
    std::unique_ptr<Thing> cur(CurrentThing(d));
    if (cur) {
      Transform t;
      cur->GetWorldTransform(frame, t);
      if (Finite(t.Origin())) box.Add(t.Origin());
      return box;
    }
    const int32_t e = d.GetSafeType(A_SCENE, SCENE_MEDIT) == DT_INT ? d.GetInt(A_SCENE, SCENE_MEDIT) : -1;
    if (RowExists(d, A_MESH, e)) {
      const int32_t ns = zv::NMeshSelectedVtx(d, e);
      if (ns > 0) {
        const Transform W = zv::GetMeshWTrans(d, e, frame);
        const Vector s = zv::GetMeshScale(d, e);
        for (int32_t i = 0; i < ns; ++i) {
          const int32_t k = zv::NthSelectedVtx(d, e, i);
          // Vertices are stored unscaled, so the mesh scale is applied before the world placement.
          if (k >= 0 && k < zv::NMeshVtx(d, e)) box.Add(CompMul(zv::GetMeshVtx(d, e, k), s) * W);
        }
      } else {
        AddMeshBox(d, e, frame, box);
      }
    }
    return box;
  }
  for (int32_t i = 0; i < nt; ++i) {
    Vector p;
    if (!trk.GetTrkSolvedWorld(trk.NthSelected(i), frame, p) || !Finite(p)) continue;
    box.Add(p);
    // The single points are kept besides the box, because the locked framing fits them more
    // tightly than the box's corners.
    box.trackers.push_back(p);
  }
  return box;
}

// Projects a world point for a camera at placement. w is the depth, positive in front; x and y
// reach 1 at the view's right and bottom edges. With fov 90 degrees, aspect 2 and an identity
// placement, (5, 2.5, -10) gives w = 10, x = 0.5, y = -0.5. Callers must look at w, since a point
// behind the camera also gets an x and y.
PerspFrameProj PerspFrameProject(const Transform& placement, double fov, double aspect, const Vector& p) {
  const double O = 1.0 / std::tan(fov / 2);
  const Vector c = p * Transform::Inverse(placement);
  PerspFrameProj r;
  r.w = -c.z;
  r.x = O * c.x / r.w;
  r.y = -O * aspect * c.y / r.w;
  return r;
}

namespace {
int32_t FrameFree(Perspect& v, const PerspFrameBox& box);
}  // namespace

PerspFrameBox PerspSceneBox(Perspect& v, int32_t frame) {
  PerspFrameBox box;
  if (!v.doc) return box;
  SceneDoc& d = *v.doc;
  TrkAxs& trk = Trk(d);
  const int32_t nt = trk.TNTracker();
  for (int32_t t = 0; t < nt; ++t) {
    Vector p;
    if (trk.GetTrkSolvedWorld(t, frame, p) && Finite(p)) box.Add(p);
  }
  const int32_t objects = TableRows(d, A_OBJECT);
  const int32_t shots = TableRows(d, A_SHOT);
  for (int32_t o = 0; o < objects; ++o) {
    // Trackers count at the given frame only, but a camera adds its solved position on every frame
    // of its shot, both ends included, so the whole path is in the box.
    if (!IsCamera(d, o) || !ObjHasPath(d, o, false)) continue;
    const int32_t shot = ObjectRow(d, o).Int(OBJ_SHOT, -1);
    if (shot < 0 || shot >= shots) continue;
    const int32_t first = ShotRow(d, shot).Start(), last = ShotRow(d, shot).End();
    for (int32_t f = first; f <= last; ++f) {
      Transform t;
      if (GetObjSolvedTransform(d, o, f, t) && Finite(t.Origin())) box.Add(t.Origin());
    }
  }
  return box;
}

int32_t Perspect::FrameOnSelectedFree() { return FrameFree(*this, PerspSelectionBox(*this, ViewFrame())); }

int32_t Perspect::FrameAllFree() { return FrameFree(*this, PerspSceneBox(*this, ViewFrame())); }

int32_t Perspect::FrameBoxFree(const PerspFrameBox& box) { return FrameFree(*this, box); }

namespace {

// Returns -1 for an empty box, 0 when a turn was enough, otherwise the number of corrections made,
// kMaxSteps if it did not settle. Zoom and pan are reset first because the projection used below
// knows neither.
int32_t FrameFree(Perspect& v, const PerspFrameBox& box) {
  Transform& viewXform = v.viewXform;
  const double fov = v.fov;
  v.zoom = 1.0;
  v.panOffset = Point(0, 0);
  v.panToFollow = 0;
  if (box.Empty()) return -1;
  Vector corner[8];
  Corners(box, corner);
  Vector C = viewXform.Origin();
  Vector sum;
  // Unit vectors make near and far corners weigh the same in the mean direction towards the
  // camera.
  for (const Vector& p : corner) sum += Vec3Unit(C - p);
  // The camera on the only selected point: no direction to face, nothing to do.
  if (sum.Length() < 1e-12) return 0;
  AimAxes(viewXform, Vec3Unit(sum));
  // A single point has no extent to fill the view with, so only the turn applies.
  if (box.lo == box.hi) return 0;
  Vector Z = viewXform.Row(2);
  double nearest = 1e300;
  for (const Vector& p : corner) nearest = std::min(nearest, Dot(C - p, Z));
  // A corner behind the camera: step back out of the box first.
  if (nearest < 0) C = C - Z * (2 * nearest);
  viewXform.SetRow(3, C);
  const double O = 1.0 / std::tan(fov / 2), a = Aspect(v);
  int32_t steps = 0;
  // Distance and aim disturb each other, so both are corrected in turn until size and centre are
  // within tolerance together.
  for (; steps < kMaxSteps; ++steps) {
    double e = -1, D = 0;
    double xlo = 1e300, xhi = -1e300, ylo = 1e300, yhi = -1e300;
    for (const Vector& p : corner) {
      const PerspFrameProj q = PerspFrameProject(viewXform, fov, a, p);
      xlo = std::min(xlo, q.x), xhi = std::max(xhi, q.x);
      ylo = std::min(ylo, q.y), yhi = std::max(yhi, q.y);
      if (std::fabs(q.x) > e) e = std::fabs(q.x), D = q.w;
      if (std::fabs(q.y) > e) e = std::fabs(q.y), D = q.w;
    }
    const double cx = (xlo + xhi) / 2, cy = (ylo + yhi) / 2;
    if (std::fabs(e - kFill) < kTolerance && std::fabs(cx) < kTolerance && std::fabs(cy) < kTolerance) break;
    // Size goes inversely with depth, so the extreme corner's depth D should become D * e / kFill.
    // With e = 0.425 and D = 20 the camera moves 10 closer and the corner's offset doubles to
    // 0.85.
    C = C + Z * ((e / kFill - 1) * D);
    viewXform.SetRow(3, C);
    // The projection run backwards for the middle of the projected extent, giving the camera-space
    // direction to aim at. AimAxes takes the opposite one, as Z points at the viewer.
    const Vector cam = Vec3Unit(Vector(cx / O, -cy / (a * O), -1));
    const Vector world = viewXform.Row(0) * cam.x + viewXform.Row(1) * cam.y + viewXform.Row(2) * cam.z;
    AimAxes(viewXform, -world);
    Z = viewXform.Row(2);
  }
  return steps;
}

}  // namespace

// The camera placement is left alone; the framing is done with pan and zoom only. False means that
// nothing could be framed and neither was changed.
bool Perspect::FrameOnSelectedLocked() {
  const PerspFrameBox box = PerspSelectionBox(*this, ViewFrame());
  if (box.Empty()) return false;
  std::vector<Vector> pts = box.trackers;
  if (pts.empty()) {
    Vector corner[8];
    Corners(box, corner);
    pts.assign(corner, corner + 8);
  }
  const double a = Aspect(*this);
  double xlo = 1e30, xhi = -1e30, ylo = 1e30, yhi = -1e30;
  int32_t counted = 0;
  for (const Vector& p : pts) {
    const PerspFrameProj q = PerspFrameProject(viewXform, fov, a, p);
    if (!(q.w > 0) || !std::isfinite(q.x) || !std::isfinite(q.y)) continue;
    ++counted;
    xlo = std::min(xlo, q.x), xhi = std::max(xhi, q.x);
    ylo = std::min(ylo, q.y), yhi = std::max(yhi, q.y);
  }
  // Nothing in front of the camera: the view stays as it is.
  if (counted == 0) return false;
  // The projection's y runs downwards while the pan's runs upwards, hence the sign.
  panOffset = Point((xlo + xhi) / 2, -(ylo + yhi) / 2);
  // The larger half extent decides: x from 0.1 to 0.5 and y from -0.1 to 0.1 give 0.85 / 0.2 =
  // 4.25. A lone point has no extent, would divide by zero, and so keeps the zoom.
  if (xlo != xhi || ylo != yhi) zoom = kFill / std::max((xhi - xlo) / 2, (yhi - ylo) / 2);
  return true;
}

// Runs the framing on the view itself, copies the placement out and puts the old one back. With
// nothing selected the target is the present placement.
bool PerspFrameTargetFree(Perspect& v, Transform& target) {
  const Transform saved = v.viewXform;
  v.FrameOnSelectedFree();
  target = v.viewXform;
  v.viewXform = saved;
  return true;
}

bool PerspFrameTargetLocked(Perspect& v, double& zoom, Point& pan) {
  const double z0 = v.zoom;
  const Point p0 = v.panOffset;
  // If nothing can be framed, zoom and pan come out as the view's present values.
  v.FrameOnSelectedLocked();
  zoom = v.zoom, pan = v.panOffset;
  v.zoom = z0, v.panOffset = p0;
  return true;
}
