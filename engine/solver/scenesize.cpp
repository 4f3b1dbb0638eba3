// Scene size, stereo scale and fixed-focal averaging.
#include "solver/scenesize.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "bundle/coordcons.h"
#include "bundle/crank.h"
#include "foundation/crash.h"
#include "scenedb/objattr.h"
#include "solver/solverun.h"

namespace {

// Quickselect for two ranks at once, which reorders v. An output is written only when its rank
// lies in [lo, hi]. For {5, 1, 4, 2, 3} with ranks 1 and 3 the first pivot is 4, which lands at
// index 3 and settles vb = 4; the loop then continues in [0, 2] and finds va = 2.
void SelectRanks(double* v, int32_t lo, int32_t hi, int32_t a, int32_t b, double* va, double* vb) {
  // v[lo..hi] holds both wanted ranks that lie inside it.
  while (lo <= hi) {
    const bool wantA = a >= lo && a <= hi, wantB = b >= lo && b <= hi;
    if (!wantA && !wantB) return;
    if (lo == hi) {
      if (wantA) *va = v[lo];
      if (wantB) *vb = v[lo];
      return;
    }
    const int32_t mid = lo + (hi - lo) / 2;
    // Median of the first, middle and last value. It is itself a value of the range, so the equal
    // band holds at least one entry and each pass narrows the range.
    double p0 = v[lo], p1 = v[mid], p2 = v[hi];
    if (p0 > p1) std::swap(p0, p1);
    if (p1 > p2) std::swap(p1, p2);
    if (p0 > p1) std::swap(p0, p1);
    const double pivot = p1;
    // Three ways: [lo, lt) below, [lt, gt] equal, (gt, hi] above.
    int32_t lt = lo, i = lo, gt = hi;
    while (i <= gt) {
      if (v[i] < pivot)
        std::swap(v[lt++], v[i++]);
      else if (v[i] > pivot)
        std::swap(v[i], v[gt--]);
      else
        ++i;
    }
    if (wantA && a >= lt && a <= gt) *va = pivot;
    if (wantB && b >= lt && b <= gt) *vb = pivot;
    const bool leftA = wantA && a < lt, leftB = wantB && b < lt;
    const bool rightA = wantA && a > gt, rightB = wantB && b > gt;
    // The ranks lie on opposite sides of the band: recursion takes the left one and the loop keeps
    // the right one. The want flags, recomputed at the top, then drop the rank already found.
    if ((leftA || leftB) && (rightA || rightB)) {
      SelectRanks(v, lo, lt - 1, a, b, va, vb);
      lo = gt + 1;
    } else if (leftA || leftB) {
      hi = lt - 1;
    } else if (rightA || rightB) {
      lo = gt + 1;
    } else {
      return;
    }
  }
}

CrankObj* ObjAt(Crank& c, int32_t i) { return i >= 0 && i < c.nobj ? c.obj[i].get() : nullptr; }

// Only the shift part of a scaling about centre; the factor s travels separately. With s = 2 and
// centre x = 10 the shift is -10, so 10 goes to 20 - 10 and stays put.
Transform ScaleAbout(double s, const Vector& centre) {
  Transform T;
  T.SetRow(3, centre - centre * s);
  return T;
}

}  // namespace

void SelectTwoQuantiles(double* v, int32_t n, int32_t a, int32_t b, double* va, double* vb) {
  if (n <= 0) return;
  SelectRanks(v, 0, n - 1, a, b, va, vb);
}

// Needs t in ascending order. Values beyond the ends clamp to the end entries, which also
// guarantees that p[-1] exists below. The switch point is the geometric mean: between 20 and 50 it
// is about 31.6, so 30 gives 20 and 32 gives 50.
double RoundToNiceSize(const double* t, int32_t n, double l) {
  if (n <= 0) return l;
  if (l <= t[0]) return t[0];
  if (l >= t[n - 1]) return t[n - 1];
  const double* p = std::lower_bound(t, t + n, l);
  if (*p == l) return l;
  const double a = p[-1], b = *p;
  return l >= std::sqrt(a * b) ? b : a;
}

// Averages the angles, not the focal values: fields of view of 40 and 60 degrees give 50, hence a
// scale of 1 / tan(25 degrees), about 2.14. The focal of a frame is invTanHalfFov times fovScale,
// so both must be rewritten together. With no valid frame, or a mean that yields no usable scale,
// the lens is left as it was.
void AverageFixedFocal(CrankLens& L) {
  double sum = 0.0;
  int32_t n = 0;
  for (int32_t f = 0; f < L.nframe; ++f) {
    if (!L.lensValid[f]) continue;
    sum += 2.0 * std::atan(1.0 / (L.invTanHalfFov[f] * L.fovScale));
    ++n;
  }
  if (n == 0) return;
  const double scale = 1.0 / std::tan(sum / n / 2.0);
  if (!std::isfinite(scale) || scale <= 0.0) return;
  L.fovScale = scale;
  for (int32_t f = 0; f < L.nframe; ++f)
    if (L.lensValid[f]) L.invTanHalfFov[f] = 1.0;
}

// ---------------------------------------------------------------- CrankObj

void CrankObj::ExtendBounds(Bounds3& box, bool constrain) const {
  for (int32_t f = 0; f < nframe; ++f)
    if (camValid[f]) box.Extend(Pos(f));
  // Far trackers stay out because their distance is set from the scene size itself (SetSceneSize)
  // and would feed back into it.
  std::vector<Vector> pts;
  for (auto& tp : trks)
    if (tp->solvable && !tp->isFar) pts.push_back(tp->trkPos);
  const int32_t n = static_cast<int32_t>(pts.size());
  // Each axis takes only the span between the 30% and 70% ranks, so a few stray points cannot
  // inflate the scene: 11 points use ranks 3 and 7. With one or two points there is nothing to
  // trim and each counts.
  if (n > 2) {
    const int32_t ra = static_cast<int32_t>(std::nearbyint((n - 1) * 0.3));
    const int32_t rb = static_cast<int32_t>(std::nearbyint((n - 1) * 0.7));
    std::vector<double> v(n);
    for (int axis = 0; axis < 3; ++axis) {
      // Refilled for each axis, since the selection leaves v reordered.
      for (int32_t i = 0; i < n; ++i) v[i] = axis == 0 ? pts[i].x : axis == 1 ? pts[i].y : pts[i].z;
      double qa = 0.0, qb = 0.0;
      SelectTwoQuantiles(v.data(), n, ra, rb, &qa, &qb);
      box.lo[axis] = std::min(box.lo[axis], qa);
      box.hi[axis] = std::max(box.hi[axis], qb);
    }
  } else {
    for (const Vector& p : pts) box.Extend(p);
  }
  if (constrain)
    for (auto& tp : trks) {
      const CrankTrk& t = *tp;
      // Bits 1, 2 and 4 lock x, y and z. A locked axis contributes its seed coordinate even when
      // the tracker is not solved yet; the unlocked axes of that seed say nothing about the
      // extent.
      const int32_t bits = t.trkLockAsked & 7;
      if (t.link || !bits) continue;
      if (bits & 1) box.Extend(0, t.seedPos.x);
      if (bits & 2) box.Extend(1, t.seedPos.y);
      if (bits & 4) box.Extend(2, t.seedPos.z);
    }
}

// Far trackers carry a direction only, so they move along it onto the sphere of radius size about
// the origin. A zero vector has no direction and stays zero.
void CrankObj::SetSceneSize(double size) {
  wldSize = size;
  auto onSphere = [size](Vector& p) {
    const double len = p.Length();
    if (len != 0.0) p = p * (size / len);
  };
  for (auto& tp : trks) {
    CrankTrk& t = *tp;
    if (!t.isFar) continue;
    if (t.solvable) onSphere(t.trkPos);
    onSphere(t.seedPos);
  }
}

// ---------------------------------------------------------------- Crank

void SolveRun::UpdateSceneSize(int32_t oi) {
  CrankObj* op = ObjAt(crank, oi);
  if (!op || crank.options.keepWorldSize) return;
  CrankObj& o = *op;
  // Right eyes and world-held objects get their size through the left eye or the camera they
  // belong to, so a shared scene ends up with one size.
  if (o.is_object == OBJ_IN_WLD || o.ignore || o.isTripod || o.stereo == CRSTEREO_RIGHT) return;
  Bounds3 box;
  o.ExtendBounds(box, crank.constrain != 0);
  double sep = 0.0;
  CrankObj* partner = o.stereo == CRSTEREO_LEFT ? ObjAt(crank, o.partner) : nullptr;
  if (partner) {
    partner->ExtendBounds(box, crank.constrain != 0);
    // The widest distance between the eyes over frames solved in both, as a lower bound for the
    // size further down.
    if (o.is_object == POSE_CAMERA && o.nCamValid > 0 && partner->nCamValid > 0) {
      const int32_t n = std::min(o.nframe, partner->nframe);
      for (int32_t f = 0; f < n; ++f)
        if (o.camValid[f] && partner->camValid[f]) sep = std::max(sep, (o.Pos(f) - partner->Pos(f)).Length());
    }
  }
  auto onCamera = [&](auto fn) {
    if (o.is_object != POSE_CAMERA) return;
    for (auto& xp : crank.obj)
      if (xp && xp.get() != &o && xp->cam == o.cam && !xp->ignore && xp->is_object == OBJ_IN_WLD) fn(*xp);
  };
  onCamera([&](CrankObj& x) { x.ExtendBounds(box, crank.constrain != 0); });
  if (box.Empty()) return;
  const double dx = box.hi[0] - box.lo[0], dy = box.hi[1] - box.lo[1], dz = box.hi[2] - box.lo[2];
  double l = std::sqrt(dx * dx + dy * dy + dz * dz);
  // With a diagonal of 30 and eyes 5 apart, l becomes 60 before rounding.
  if (sep != 0.0) l = std::max(l, 12.0 * sep);
  if (!(l > 0.0) || !std::isfinite(l)) return;
  const double size = RoundToNiceSize(crank.worldSizes.data(), static_cast<int32_t>(crank.worldSizes.size()), l);
  if (size == o.wldSize) return;
  o.SetSceneSize(size);
  if (partner) partner->SetSceneSize(size);
  onCamera([&](CrankObj& x) { x.SetSceneSize(size); });
}

// Scales a solved stereo camera pair so that the distance between its eyes meets the asked values
// in iodLockTo. Returns 1 only when the scale was applied.
int32_t SolveRun::ScaleStereoCameras(int32_t oi) {
  CrankObj* op = ObjAt(crank, oi);
#ifndef NDEBUG
  ZV_ASSERT(op && op->stereo == CRSTEREO_LEFT);
#endif
  if (!op || op->stereo != CRSTEREO_LEFT) return 0;
  CrankObj& o = *op;
  CrankObj* pp = ObjAt(crank, o.partner);
  if (o.is_object != POSE_CAMERA || !pp || !o.cam) return 0;
  CrankObj& p = *pp;
  CrankLens& L = *o.cam;
  // Geometry measured from frames both eyes solved (the layout linked the
  // pair) is the bundle's to keep; the pair's stereo settings alone are not.
  if (o.stereoLinked || L.stereoMode[0] < 0 || o.nCamValid == 0 || p.nCamValid == 0) return 0;
  if (L.stereoMode[0] != STEREO_KNOWN) return 0;
  const int32_t n = std::min({o.nframe, p.nframe, static_cast<int32_t>(L.iodLockTo.size())});
  double sum = 0.0;
  int32_t count = 0, f0 = -1;
  for (int32_t f = 0; f < n; ++f) {
    if (!o.camValid[f] || !p.camValid[f]) continue;
    const double d = (o.Pos(f) - p.Pos(f)).Length();
    const double target = L.iodLockTo[f];
    if (d == 0.0 || !(target > 0.0)) continue;
    sum += std::log(target / d);
    ++count;
    if (f0 < 0) f0 = f;
  }
  if (count == 0) return 0;
  // The mean of logarithms is a geometric mean: ratios 2 and 8 give 4, and a ratio and its inverse
  // cancel out.
  const double s = std::exp(sum / count);
  if (!std::isfinite(s) || s <= 0.0) return 0;
  // The fixed point is the eye with more solved frames at the first frame measured. Both eyes take
  // the same similarity, which keeps their relative layout.
  const Vector centre = (o.nCamValid > p.nCamValid ? o : p).Pos(f0);
  const Transform T = ScaleAbout(s, centre);
  o.ApplySimilarity(s, T);
  p.ApplySimilarity(s, T);
  o.stereoScaled = p.stereoScaled = 1;
  return 1;
}

// Scales a moving object seen by both eyes so that its two paths lie as far apart as the cameras
// do. Unless both cameras are disabled, ScaleStereoCameras must have run first, because the camera
// distance is the yardstick here.
int32_t SolveRun::ScaleStereoObjects(int32_t oi) {
  CrankObj* op = ObjAt(crank, oi);
#ifndef NDEBUG
  ZV_ASSERT(op && op->stereo == CRSTEREO_LEFT);
#endif
  if (!op || op->stereo != CRSTEREO_LEFT) return 0;
  CrankObj& o = *op;
  CrankObj* pp = ObjAt(crank, o.partner);
  if (o.is_object == POSE_CAMERA || o.stereoScaled || !pp) return 0;
  CrankObj& p = *pp;
  CrankObj* cL = o.cam ? o.cam->camRec : nullptr;
  CrankObj* cR = p.cam ? p.cam->camRec : nullptr;
  if (!cL || !cR) return 0;
  const bool disabled = cL->mode == SOLVE_DISABLED && cR->mode == SOLVE_DISABLED;
  if (!(cL->stereoScaled || disabled) || o.nCamValid == 0 || p.nCamValid == 0) return 0;
  const int32_t n = std::min({o.nframe, p.nframe, cL->nframe, cR->nframe});
  double sum = 0.0;
  int32_t count = 0, f0 = -1;
  for (int32_t f = 0; f < n; ++f) {
    if (!o.camValid[f] || !p.camValid[f]) continue;
    // Disabled cameras are measured at frames not flagged as solved too.
    if (!disabled && (!cL->camValid[f] || !cR->camValid[f])) continue;
    const double d = (o.Pos(f) - p.Pos(f)).Length();
    const double e = (cL->Pos(f) - cR->Pos(f)).Length();
    if (d == 0.0 || e == 0.0) continue;
    // Paths 2 apart under cameras 6 apart ask for a factor of 3.
    sum += std::log(e / d);
    ++count;
    if (f0 < 0) f0 = f;
  }
  if (count == 0) return 0;
  const double s = std::exp(sum / count);
  if (!std::isfinite(s) || s <= 0.0) return 0;
  const Vector centre = (o.nCamValid > p.nCamValid ? o : p).Pos(f0);
  // The trackers are in the object's own coordinates: they only scale. A
  // world-held object's path scales about the centre.
  for (CrankObj* x : {&o, &p}) {
    x->ApplySimilarity(s, Transform());
    if (x->is_object != OBJ_IN_WLD) continue;
    // Turns a scaling about the origin into one about centre, as ScaleAbout does.
    const Vector shift = centre - centre * s;
    for (int32_t f = 0; f < x->nframe; ++f)
      if (x->camValid[f]) x->SetPos(f, x->Pos(f) + shift);
  }
  o.stereoScaled = p.stereoScaled = 1;
  return 1;
}
