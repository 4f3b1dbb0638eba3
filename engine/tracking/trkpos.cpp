// Seed, solved and world positions of trackers, the per-frame 3-D path, and
// the seed commands that aim trackers along their camera rays.
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

#include "lens/lenseng.h"
#include "numeric/cuspline.h"
#include "numeric/vec3.h"
#include "scene/map3d.h"
#include "scene/objaxs.h"
#include "scene/objlens.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"

namespace {

// Converts tracker positions between object and world coordinates and builds the camera ray
// through a tracker's image position. Points are row vectors multiplied by an object's pose, whose
// row 3 is its position; far trackers take only that position, and trackers on a camera object are
// already in world coordinates. The mesh drop and seed scaling commands get their rays from TrkRay
// and write seeds back. Per-frame paths carry a flag with each record, where 2 is a key, 1 an
// interpolated frame and 0 no position.
Transform ObjPose(const SceneDoc& doc, int32_t o, int32_t n) {
  KeyedTransform k;
  GetObjTransform(doc, o, n, k, 2);
  return k.xf;
}

Vector Origin(const Transform& T) { return T.Row(3); }

// The undistorted point whose distorted image is (u, v).
Point Undistort(const SolverLensEng& eng, double focal, double u, double v) {
  Point x(u, v);
  // Fixed-point iteration: the remaining image error is added to the guess until it is below
  // 1e-14. After 50 rounds the last guess is returned, converged or not.
  for (int32_t i = 0; i < 50; ++i) {
    const Point d = eng.Distort(x, focal);
    const Point step(u - d.x, v - d.y);
    x = x + step;
    if (std::fabs(step.x) + std::fabs(step.y) < 1e-14) break;
  }
  return x;
}

}  // namespace

Vector TrkAxs::GetTrkSeed(int32_t t) const {
  Vector p;
  p = TrackerRow(doc, t).Vec(TRACKER_SEED);
  const int32_t locks = Int(t, TRACKER_AXLOCK, 0) & 0xF;
  // Solved coordinates replace the stored ones only on unlocked axes, and only if the tracker is
  // not a seed. With lock 1, seed (5, 0, 0) and solution (4.9, 2, 3) give (5, 2, 3).
  if (Int(t, TRACKER_ISSOLVED, 0) == 1 && Int(t, TRACKER_ISSEED, 0) == 0 && locks != 7) {
    const Vector s = TrackerRow(doc, t).SolvedPos();
    if (!(locks & 1)) p.x = s.x;
    if (!(locks & 2)) p.y = s.y;
    if (!(locks & 4)) p.z = s.z;
  }
  return p;
}

void TrkAxs::SetTrkSolved(int32_t t, const Vector& p, int32_t state) {
  TrackerEdit(doc, t).SetSolvedPos(p);
  TrackerEdit(doc, t).SetSolvedState(state);
}

int32_t TrkAxs::GetTrkSeedWorld(int32_t t, int32_t n, Vector& out) const {
  const Vector p = GetTrkSeed(t);
  const int32_t o = GetTrkObj(t);
  // A far tracker follows the object's position but not its rotation.
  if (Int(t, TRACKER_WANTFAR, 0) != 0)
    out = p + Origin(ObjPose(doc, o, n));
  else if (IsCamera(doc, o))
    out = p;
  else
    out = p * ObjPose(doc, o, n);
  return 1;
}

// Inverse of GetTrkSeedWorld; use the same frame for both, as a moving object's pose differs
// between frames.
void TrkAxs::SetTrkSeedWorld(int32_t t, int32_t n, const Vector& w) {
  const int32_t o = GetTrkObj(t);
  Vector p;
  if (Int(t, TRACKER_WANTFAR, 0) != 0)
    p = w - Origin(ObjPose(doc, o, n));
  else if (IsCamera(doc, o))
    p = w;
  else
    p = w * Transform::Inverse(ObjPose(doc, o, n));
  TrackerEdit(doc, t).SetSeedPos(p);
}

bool TrkAxs::GetTrkSolvedWorld(int32_t t, int32_t n, Vector& out) const {
  const int32_t state = Int(t, TRACKER_ISSOLVED, 0);
  if (state == 0) return false;
  // State 2 has a position per frame, returned without applying the object's pose; frames flagged
  // 0 have none.
  if (state == 2) {
    Vector p;
    if (GetTrkIndPath(t, n, &p) == 0) return false;
    out = p;
    return true;
  }
  Vector p = TrackerRow(doc, t).SolvedPos();
  const int32_t o = GetTrkObj(t);
  // This tests how the tracker was solved (GOTFAR), whereas the seed conversions test what was
  // requested (WANTFAR).
  if (Int(t, TRACKER_GOTFAR, 0) != 0)
    out = p + Origin(ObjPose(doc, o, n));
  else if (IsCamera(doc, o))
    out = p;
  else
    out = p * ObjPose(doc, o, n);
  return true;
}

bool TrkAxs::ProjectTrkSolved(int32_t t, int32_t n, Point& out) {
  Map3DUV map(doc);
  int32_t camera = GetTrkObj(t);
  map.Prepare(Transform(), n, camera);
  Vector w;
  if (!GetTrkSolvedWorld(t, n, w)) return false;
  return map.ProjectNdc(w, out);
}

void TrkAxs::ClearTrkIndPath(int32_t t) {
  if (TrackerRow(doc, t).PathCount() > 0) TrackerEdit(doc, t).ClearPath();
}

void TrkAxs::SetTrkIndPath(int32_t t, int32_t n, const Vector& p, int32_t flag) {
  // Coordinates are narrowed to float, so a position read back may differ slightly from the one
  // stored.
  TrackerEdit(doc, t).SetPathKey(n, {flag, static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
}

int32_t TrkAxs::GetTrkIndPath(int32_t t, int32_t n, Vector* p) const {
  const TrackerRow r(doc, t);
  // Outside the path p is left untouched, so callers must check the returned flag before using it.
  if (n < 0 || n >= r.PathCount()) return 0;
  const IndividKey k = r.PathKey(n);
  if (p) *p = Vector(k.x, k.y, k.z);
  return k.flag;
}

void TrkAxs::FillTrkIndPathFromKeys(int32_t t) { CurrentTrkHooks().FillTrkIndPath(doc, t); }

void TrkHooks::FillTrkIndPath(SceneDoc& doc, int32_t t) {
  TrkAxs& axs = Trk(doc);
  const int32_t shot = axs.GetTrkShot(t);
  if (shot < 0) return;
  const int32_t first = ShotRow(doc, shot).Start(), last = ShotRow(doc, shot).End();
  std::vector<double> f, x, y, z;
  for (int32_t n = first; n <= last; ++n) {
    Vector p;
    // Only keys become spline knots. Frames filled earlier carry flag 1 and are recomputed, so
    // filling again after a key changes does not build on old interpolation.
    if (axs.GetTrkIndPath(t, n, &p) != 2) continue;
    f.push_back(n), x.push_back(p.x), y.push_back(p.y), z.push_back(p.z);
  }
  const int32_t k = static_cast<int32_t>(f.size());
  // With no keys there is nothing to interpolate, and the path keeps its records.
  if (k == 0) return;
  std::vector<double> x2(f.size()), y2(f.size()), z2(f.size());
  CuSplineSetup(f.data(), x.data(), k, x2.data());
  CuSplineSetup(f.data(), y.data(), k, y2.data());
  CuSplineSetup(f.data(), z.data(), k, z2.data());
  for (int32_t n = first; n <= last; ++n) {
    if (axs.GetTrkIndPath(t, n) == 2) continue;
    const Vector p(CuSplineEval(f.data(), x.data(), x2.data(), k, n), CuSplineEval(f.data(), y.data(), y2.data(), k, n),
                   CuSplineEval(f.data(), z.data(), z2.data(), k, n));
    axs.SetTrkIndPath(t, n, p, 1);
  }
}

bool TrkAxs::TrkRay(int32_t t, int32_t n, bool equirect, Vector& start, Vector& dir) {
  Point uv;
  double fom;
  // Without a valid tracked position at n there is no ray, and start and dir are not set.
  if (!(GetTrkFrame(t, n, uv, fom, false) & TRK_VALID)) return false;
  const int32_t o = GetTrkObj(t);
  if (o < 0 || o >= TableRows(doc, A_OBJECT)) return false;
  const int32_t c = GetObjRoot(doc, o);
  const double A = ObjShotDouble(doc, c, SHOT_ASPECT, 1.0);
  const Transform T = ObjPose(doc, c, n);
  start = Origin(T);
  Vector cam;
  if (equirect && (ObjShotInt(doc, c, SHOT_360VR, 0) & 1)) {
    constexpr double pi = std::numbers::pi;
    // u from -1 to 1 spans a full turn and v half a turn. The centre (0, 0) looks along -z, and
    // (0.5, 0) gives longitude pi/2, which looks along +x.
    const double lon = (uv.x + 1) * pi - pi, lat = (uv.y + 1) * pi / 2 - pi / 2;
    cam = Vector(std::sin(lon) * std::cos(lat), -std::sin(lat), -std::cos(lon) * std::cos(lat));
  } else {
    double F = 0;
    if (ObjHasSolvedFov(doc, c))
      GetObjFovHistKey(doc, c, n, F);
    else
      GetObjFovSeedKey(doc, c, n, F);
    const double k = std::tan(F / 2);
    // The field of view must give a positive, finite tangent, because 1 / k is passed on as the
    // focal length.
    if (!(k > 0) || !std::isfinite(k)) return false;
    SolverLensParms rec;
    GetObjLensModel(doc, c, n, rec);
    SolverLensEng eng(rec, A);
    const Point x = eng.noDistortion ? uv : Undistort(eng, 1.0 / k, uv.x, uv.y);
    // v grows downwards in the image, hence the minus sign, and is divided by the aspect. With k =
    // 0.5 and A = 2, the point (1, 1) gives (0.5, -0.25, -1) before normalising.
    cam = Vec3Unit(Vector(x.x * k, -x.y * k / A, -1));
  }
  // Only the rotation rows are applied; the camera position is already in start.
  dir = T.Row(0) * cam.x + T.Row(1) * cam.y + T.Row(2) * cam.z;
  return true;
}

void TrkAxs::DropSelTrkOnMesh(int32_t o, int32_t n) {
  (void)o;
  TrkHooks& hooks = CurrentTrkHooks();
  const int32_t meshes = TableRows(doc, A_MESH);
  const int32_t count = NSelected();
  std::vector<int32_t> sel;
  for (int32_t i = 0; i < count; ++i) sel.push_back(NthSelected(i));
  for (int32_t t : sel) {
    Vector start, d;
    if (!TrkRay(t, n, true, start, d)) continue;
    const int32_t c = GetObjRoot(doc, GetTrkObj(t));
    double best = 1e10;
    bool hit = false;
    for (int32_t m = 0; m < meshes; ++m) {
      if (MeshRow(doc, m).Type(MESH_SHOW) != DT_INT || MeshRow(doc, m).Int(MESH_SHOW, 0) == 0) continue;
      const double D = hooks.IntersectMesh(doc, m, n, c, start, d);
      // Keeps the nearest hit in front of the camera; zero and negative distances count as misses.
      if (D > 0 && D < best) best = D, hit = true;
    }
    if (!hit) continue;
    Vector p;
    RemoveObjAnaDist(doc, p, c, n, start + d * best);
    SetTrkSeedWorld(t, n, p);
    TrackerEdit(doc, t).SetIsSeed(true);
    // Being a seed with all three axes locked, the tracker keeps the dropped position in
    // GetTrkSeed even when a solution exists.
    SetTrkAxisLock(t, 7);
  }
}

void TrkAxs::ScaleSelTrkSeeds(int32_t n, double f, bool reaim) {
  const int32_t o = doc.activeObject;
  if (o < 0 || o >= TableRows(doc, A_OBJECT)) return;
  const bool moving = !IsCamera(doc, o);
  const Transform P = moving ? ObjPose(doc, o, n) : Transform();
  const Transform Pinv = Transform::Inverse(P);
  const double worldSize = ObjAttrDouble(doc, o, OBJ_WLDSZ, 1.0);
  const Vector camStart = Origin(ObjPose(doc, GetObjRoot(doc, o), n));
  const int32_t count = NSelected();
  std::vector<int32_t> sel;
  for (int32_t i = 0; i < count; ++i) sel.push_back(NthSelected(i));
  for (int32_t t : sel) {
    const bool far = IsTrkFar(t);
    Vector p;
    p = TrackerRow(doc, t).Vec(TRACKER_SEED);
    const int32_t L = Int(t, TRACKER_AXLOCK, 0);
    int32_t m;
    // With bit 8 set, the locked axes are zeroed and the bit is dropped: 9 clears x and leaves 1.
    if (L & 8) {
      if (L & 1) p.x = 0;
      if (L & 2) p.y = 0;
      if (L & 4) p.z = 0;
      m = L & 7;
    } else {
      m = L & 0xF;
    }
    // A lock on one axis becomes a lock on all three, since the seed is about to move as a point.
    if (m & 7) m |= 7;
    if (m != (L & 0xF)) SetTrkAxisLock(t, m);
    bool fresh = false;
    // An unlocked tracker that was no seed becomes one. It starts from its solution if there is
    // one; otherwise it counts as fresh and is placed on the ray even without reaim.
    if (!(m & 7) && Int(t, TRACKER_ISSEED, 0) == 0) {
      TrackerEdit(doc, t).SetIsSeed(true);
      fresh = true;
      if (Int(t, TRACKER_ISSOLVED, 0) != 0) {
        p = TrackerRow(doc, t).SolvedPos();
        fresh = false;
      }
    }
    const Vector q = moving ? p * P : p;
    Vector start, d;
    // A 360-degree shot takes the equirectangular ray here too.
    const bool ray = TrkRay(t, n, true, start, d);
    bool world = true;
    if (reaim || fresh) {
      // A far tracker is put at the world size along the ray; others keep their distance from the
      // camera.
      if (ray)
        p = far ? d * worldSize : start + d * (q - start).Length();
      else
        world = false;  // no position at n: the seed stays as it is
    } else if (f == 1.0) {
      world = false;  // no move: the seed stays bit for bit
    } else if (far) {
      p = q * f;
    } else {
      // Scales about the camera, so the seed keeps its direction from there: camera (0, 0, 10),
      // seed at the origin and f = 0.5 give (0, 0, 5).
      p = camStart + (q - camStart) * f;
    }
    // When world is false, p never left object coordinates and must not be converted back.
    if (world && moving) p = p * Pinv;
    TrackerEdit(doc, t).SetSeedPos(p);
  }
}
