/*
 * Turns four tracked corners into the pose of a rectangle seen by a pinhole camera, turns such a
 * pose back into corners, and refits corners that break that model. PlnPoseFromCorners is
 * closed-form and PlnCornersFromPose is its inverse; the fits call one or the other from Evaluate
 * to form their residuals. MovePlnCorner3D chains the pieces on a copy and writes the corners back
 * at the end. Corner y is divided by the image aspect on the way into a pose and multiplied by it
 * on the way out, so angles and lengths are measured in square units.
 */
#include "planar/zplnpose.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;
// Lets the fits state weights as powers of ten: exp(x * kLn10) is 10^x to about five digits.
constexpr double kLn10 = 2.30259;

double Cross2(const Point& a, const Point& b) { return a.x * b.y - a.y * b.x; }
double Len2(const Point& a) { return std::hypot(a.x, a.y); }

// Bounds of the eight pose values (the six-value fit uses the first six).
constexpr double kLo[8] = {-2, -2, -kPi / 2, -kPi / 2, -3 * kPi / 2, 0, 0.01, 0.001};
// The last bound caps tan(fov / 2) at 10, a view of about 169 degrees. Its lower bound must stay
// above zero because PlnCornersFromPose divides by the tangent.
constexpr double kHi[8] = {2, 2, kPi / 2, kPi / 2, 3 * kPi / 2, 2.5, 100, 10};

// A pose that exists with every corner in front of the camera.
bool ValidIn3D(const Point* c, double aspect) {
  PlnPose pose;
  if (PlnPoseFromCorners(c, aspect, &pose) == 0) return false;
  Vector hom[4];
  PlnCornersFromPose(pose, aspect, hom, nullptr);
  // The negated comparison refuses a NaN depth as well as one at or behind the camera. A pose
  // result of -1 (focal length assumed) still reaches this test.
  for (const Vector& h : hom)
    if (!(h.z > 0.0)) return false;
  return true;
}

// Searches offsets (i * step + x0, j * step + y0) for i, j in 0 .. count - 1, keeping
// the valid one of least squared length below best.
void ScanOffsets(const Point* c, int32_t k, double aspect, double x0, double y0, double step, int count, double limit,
                 double* best, double* bx, double* by) {
  // The trial quad differs from c in corner k alone, and c stays untouched. Offsets are in square
  // units, hence the factor aspect on y.
  Point q[4] = {c[0], c[1], c[2], c[3]};
  for (int j = 0; j < count; ++j) {
    const double dy = y0 + j * step;
    for (int i = 0; i < count; ++i) {
      const double dx = x0 + i * step;
      const double d2 = dx * dx + dy * dy;
      // The cheap length tests come first and spare the pose test for offsets no shorter than the
      // best so far; a tie keeps the earlier one.
      if (!(d2 < limit) || !(d2 < *best)) continue;
      q[k] = Point(c[k].x + dx, c[k].y + dy * aspect);
      if (!ValidIn3D(q, aspect)) continue;
      *best = d2;
      *bx = dx;
      *by = dy;
    }
  }
}

}  // namespace

// The square from (-0.5, -0.5) to (0.5, 0.5) at aspect 1 has no perspective: o = t = 1, so z1 = z2
// = 0, f stays 1, and the result is -1 with centre (0, 0), size 1 and rectangle aspect 1.
int32_t PlnPoseFromCorners(const Point* c, double aspect, PlnPose* pose) {
  const double ia = 1.0 / aspect;
  const Point p0(c[0].x, c[0].y * ia), p1(c[1].x, c[1].y * ia), p2(c[2].x, c[2].y * ia), p3(c[3].x, c[3].y * ia);
  // o and t are the depths of corners 1 and 2 over that of corner 0, found as ratios of triangle
  // areas; a parallelogram gives 1 for both. The denominators vanish when corners 1, 2 and 3 lie
  // on a line, and the ratio is then set to 0.
  const double h = Cross2(p3 - p1, p2 - p1);
  const double o = h != 0.0 ? Cross2(p3 - p0, p2 - p0) / h : 0.0;
  const double r = Cross2(p3 - p2, p1 - p2);
  const double t = r != 0.0 ? Cross2(p3 - p0, p1 - p0) / r : 0.0;
  const Point e1 = p1 * o - p0, e2 = p2 * t - p0;
  const double z1 = o - 1.0, z2 = t - 1.0;
  double* v = pose->v;
  int32_t result = 1;
  double f = 1.0;
  if (std::fabs(z1 * z2) < 1e-8) {
    result = -1;
  } else {
    // The sides are perpendicular in space when e1.e2 / f^2 + z1 z2 = 0, solved here for f^2. With
    // e1.e2 = -0.5, z1 = 0.5 and z2 = 0.25, f2 is 4, f is 2 and tan(fov / 2) is 0.5. A negative
    // value has no real focal length.
    const double f2 = -(e1.x * e2.x + e1.y * e2.y) / (z1 * z2);
    if (f2 < 0.0) {
      // No rectangle: a flat stand-in from the quad's own shape.
      const Point mid((p0.x + p1.x + p2.x + p3.x) / 4, (p0.y + p1.y + p2.y + p3.y) / 4);
      const Point m13((p1.x + p3.x) / 2, (p1.y + p3.y) / 2);
      v[PLNPOSE_CX] = mid.x;
      v[PLNPOSE_CY] = mid.y;
      v[PLNPOSE_RX] = v[PLNPOSE_RY] = 0.0;
      v[PLNPOSE_RZ] = std::atan2(m13.y - mid.y, m13.x - mid.x);
      v[PLNPOSE_SIZE] = (Len2(p2 - p0) + Len2(p3 - p1)) / 2;
      v[PLNPOSE_ASPECT] = (Len2(p1 - p0) + Len2(p3 - p2)) / 2 / v[PLNPOSE_SIZE];
      v[PLNPOSE_TANFOV] = 1.0;
      return 0;
    }
    f = std::sqrt(f2);
  }
  const Vector s1(e1.x / f, e1.y / f, z1), s2(e2.x / f, e2.y / f, z2);
  const double l1 = s1.Length(), l2 = s2.Length();
  Transform rot;
  rot.SetRow(0, s1 / l1);
  rot.SetRow(1, s2 / l2);
  rot.SetRow(2, Cross(s1 / l1, s2 / l2));
  const Vector ang = AnglesXYZ(rot);
  // Depth of the centre over that of corner 0. Dividing by it puts the centre at depth f, where a
  // length in space equals its length in the image; PlnCornersFromPose relies on this when it
  // gives the centre w = 1.
  const double depth = 1.0 + (z1 + z2) / 2;
  const double g = f / depth;
  v[PLNPOSE_CX] = (p0.x + (e1.x + e2.x) / 2) / depth;
  v[PLNPOSE_CY] = (p0.y + (e1.y + e2.y) / 2) / depth;
  v[PLNPOSE_RX] = ang.x;
  v[PLNPOSE_RY] = ang.y;
  v[PLNPOSE_RZ] = ang.z;
  v[PLNPOSE_SIZE] = l2 * g;
  v[PLNPOSE_ASPECT] = l1 / l2;
  v[PLNPOSE_TANFOV] = 1.0 / f;
  // Perpendicular e1 and e2 under perspective give f = 0 and an infinite tangent, which is caught
  // here. The pose is already overwritten by then, so callers must go by the return value.
  for (int i : {PLNPOSE_CX, PLNPOSE_CY, PLNPOSE_RX, PLNPOSE_RY, PLNPOSE_RZ, PLNPOSE_ASPECT, PLNPOSE_TANFOV})
    if (!std::isfinite(v[i])) return 0;
  return result;
}

void PlnCornersFromPose(const PlnPose& pose, double aspect, Vector* hom, Point* pos) {
  const double* v = pose.v;
  Transform rot;
  rot.RotFromAnglesXYZ(Vector(v[PLNPOSE_RX], v[PLNPOSE_RY], v[PLNPOSE_RZ]));
  const Vector X = rot.Row(0), Y = rot.Row(1);
  const double a = v[PLNPOSE_SIZE] * v[PLNPOSE_ASPECT] / 2, b = v[PLNPOSE_SIZE] / 2;
  const double f = 1.0 / v[PLNPOSE_TANFOV];
  static const double kSigns[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  for (int k = 0; k < 4; ++k) {
    const double sa = kSigns[k][0] * a, sb = kSigns[k][1] * b;
    const double x = v[PLNPOSE_CX] + sa * X.x + sb * Y.x;
    const double y = (v[PLNPOSE_CY] + sa * X.y + sb * Y.y) * aspect;
    const double w = (f + sa * X.z + sb * Y.z) / f;
    hom[k] = Vector(x, y, w);
    if (pos) {
      const double d = w > 0.0 ? w : 1.0;
      pos[k] = Point(x / d, y / d);
    }
  }
}

// size * sqrt(aspect) is the square root of the rectangle's area, so the marker's height follows
// the area: size 1 and aspect 4 give 0.35 * 2 = 0.7.
Point PlnPoseApex(const PlnPose& pose, double aspect) {
  const double* v = pose.v;
  Transform rot;
  rot.RotFromAnglesXYZ(Vector(v[PLNPOSE_RX], v[PLNPOSE_RY], v[PLNPOSE_RZ]));
  const Vector n = rot.Row(2);
  const double h = 0.35 * v[PLNPOSE_SIZE] * std::sqrt(v[PLNPOSE_ASPECT]);
  const double f = 1.0 / v[PLNPOSE_TANFOV];
  const double w = (f - h * n.z) / f;
  return Point((v[PLNPOSE_CX] - h * n.x) / w, (v[PLNPOSE_CY] - h * n.y) * aspect / w);
}

int32_t NudgePlnCornerFor3D(Point* c, int32_t k, double aspect) {
  if (k < 0 || k > 3) return 0;
  if (ValidIn3D(c, aspect)) return 1;
  double best = 1e10, bx = 0.0, by = 0.0;
  // The coarse scan covers -0.2 .. 0.2 in steps of 0.002, with 0.04 as the squared radius. The
  // next two rescan 0.003 and then 0.0003 around the best offset with steps ten times finer each;
  // they need no radius, since an offset must beat the best to count.
  ScanOffsets(c, k, aspect, -0.2, -0.2, 0.002, 201, 0.04, &best, &bx, &by);
  if (best == 1e10) return 0;
  ScanOffsets(c, k, aspect, bx - 0.003, by - 0.003, 0.0002, 31, 1e300, &best, &bx, &by);
  ScanOffsets(c, k, aspect, bx - 0.0003, by - 0.0003, 0.00002, 31, 1e300, &best, &bx, &by);
  c[k] = Point(c[k].x + bx, c[k].y + by * aspect);
  return 1;
}

ZSetFOVNonLin::ZSetFOVNonLin() {
  for (int i = 0; i < 6; ++i) {
    lo[i] = kLo[i];
    hi[i] = kHi[i];
  }
}

void ZSetFOVNonLin::Evaluate() {
  PlnPose pose;
  for (int i = 0; i < 6; ++i) pose.v[i] = p(i, 0);
  pose.v[PLNPOSE_ASPECT] = rectAspect;
  pose.v[PLNPOSE_TANFOV] = tanHalf;
  Vector hom[4];
  PlnCornersFromPose(pose, imgAspect, hom, fitted);
  for (int k = 0; k < 4; ++k) {
    // The y difference is brought to square units so that both directions weigh the same;
    // invAspect must therefore be kept at 1 / imgAspect.
    r(2 * k, 0) = fitted[k].x - target[k].x;
    r(2 * k + 1, 0) = (fitted[k].y - target[k].y) * invAspect;
  }
  ++evals;
}

bool ConstrainPlnCorners(double fov, double rectAspect, Point* corners, double aspect) {
  PlnPose pose;
  if (PlnPoseFromCorners(corners, aspect, &pose) == 0) return false;
  const double phi0 = 2.0 * std::atan(pose.v[PLNPOSE_TANFOV]), a0 = pose.v[PLNPOSE_ASPECT];
  const double fT = fov > 0.0 ? fov : phi0, aT = rectAspect > 0.0 ? rectAspect : a0;
  ZSetFOVNonLin fit;
  fit.imgAspect = aspect;
  fit.invAspect = 1.0 / aspect;
  for (int k = 0; k < 4; ++k) fit.target[k] = corners[k];
  fit.Init(6, 8);
  for (int i = 0; i < 6; ++i) fit.p(i, 0) = pose.v[i];
  // Approaches the targets in thirds, each solve starting from the last one's result. A view going
  // from 90 to 60 degrees is solved at 80, 70 and 60.
  for (int n = 2; n >= 0; --n) {
    const double g = n / 3.0;
    fit.tanHalf = std::tan((fT + g * (phi0 - fT)) / 2);
    fit.rectAspect = aT + g * (a0 - aT);
    fit.Solve();
  }
  // Brings fitted in line with the final parameters, since the corners are copied from it.
  fit.Evaluate();
  const double rms = fit.Rms();
  if (!(rms >= 0.0)) return false;
  for (int k = 0; k < 4; ++k) corners[k] = fit.fitted[k];
  return true;
}

void ZAdjFOVNonLin::Evaluate() {
  Point q[4] = {quad[0], quad[1], quad[2], quad[3]};
  q[corner] = Point(q[corner].x + p(0, 0), q[corner].y + p(1, 0));
  PlnPose pose;
  if (PlnPoseFromCorners(q, imgAspect, &pose) == 0) {
    // An offset that leaves no pose gets a large constant residual, which makes it a poor choice
    // for the solver.
    r(0, 0) = r(1, 0) = 10.0;
    return;
  }
  r(0, 0) = tanActive ? (pose.v[PLNPOSE_TANFOV] - tanTarget) * weight : 0.0;
  r(1, 0) = aspectActive ? (pose.v[PLNPOSE_ASPECT] - aspectTarget) * weight : 0.0;
  ++evals;
}

bool AdjustPlnCornerToFOV(double fov, double rectAspect, int32_t k, Point* corners, double aspect) {
  if (k < 0 || k > 3) return false;
  PlnPose pose;
  if (PlnPoseFromCorners(corners, aspect, &pose) == 0) return false;
  ZAdjFOVNonLin fit;
  fit.corner = k;
  fit.imgAspect = aspect;
  for (int i = 0; i < 4; ++i) fit.quad[i] = corners[i];
  fit.tanActive = fov != 0.0;
  fit.tanTarget = fov < 0.0 ? pose.v[PLNPOSE_TANFOV] : std::tan(fov / 2);
  fit.aspectActive = rectAspect != 0.0;
  fit.aspectTarget = rectAspect < 0.0 ? pose.v[PLNPOSE_ASPECT] : rectAspect;
  fit.Init(2, 2);
  for (int i = 1; i <= 8; ++i) {
    // The weight climbs from 10^-1.5 (about 0.03) at i = 1 to 10^2 at i = 8, so the targets pull
    // gently first and firmly at the end.
    fit.weight = std::exp((4 * i * 0.125 - 2) * kLn10);
    fit.Solve();
  }
  if (!(fit.rms >= 0.0)) return false;
  corners[k] = Point(corners[k].x + fit.p(0, 0), corners[k].y + fit.p(1, 0));
  return true;
}

ZMoveApexNonLin::ZMoveApexNonLin() {
  for (int i = 0; i < 8; ++i) {
    lo[i] = kLo[i];
    hi[i] = kHi[i];
    kinds[i] = 2;
  }
}

void ZMoveApexNonLin::Evaluate() {
  for (int i = 0; i < 8; ++i) pose.v[i] = p(i, 0);
  Vector hom[4];
  PlnCornersFromPose(pose, imgAspect, hom, fitted);
  for (int k = 0; k < 4; ++k) {
    r(2 * k, 0) = fitted[k].x - target[k].x;
    r(2 * k + 1, 0) = (fitted[k].y - target[k].y) * invAspect;
  }
  // Apex errors count ten times a corner's. Without an apex the two rows are zeroed, because Init
  // was given a fixed 12 residuals.
  if (apexFlag) {
    const Point apex = PlnPoseApex(pose, imgAspect);
    r(8, 0) = (apex.x - apexTarget.x) * 10.0;
    r(9, 0) = (apex.y - apexTarget.y) * invAspect * 10.0;
  } else {
    r(8, 0) = r(9, 0) = 0.0;
  }
  r(10, 0) = aspectTarget != 0.0 ? (pose.v[PLNPOSE_ASPECT] - aspectTarget) * weight : 0.0;
  r(11, 0) = tanTarget != 0.0 ? (pose.v[PLNPOSE_TANFOV] - tanTarget) * weight : 0.0;
  ++evals;
}

// The incoming pose is both the start of the fit and the source of values held by a negative fov
// or rectAspect, so it must be filled in beforehand.
double FitPlnPoseApex(ZMoveApexNonLin* fit, Point apexTarget, int32_t apexFlag, double fov, double rectAspect,
                      Point* corners, double aspect, PlnPose* pose) {
  fit->apexTarget = apexTarget;
  fit->apexFlag = apexFlag;
  fit->imgAspect = aspect;
  fit->invAspect = 1.0 / aspect;
  for (int k = 0; k < 4; ++k) fit->target[k] = corners[k];
  for (int i = 0; i < 8; ++i) fit->kinds[i] = 2;
  fit->aspectTarget = rectAspect > 0.0 ? rectAspect : rectAspect < 0.0 ? pose->v[PLNPOSE_ASPECT] : 0.0;
  if (rectAspect < 0.0) fit->kinds[PLNPOSE_ASPECT] = 0;
  fit->tanTarget = fov > 0.0 ? std::tan(fov / 2) : fov < 0.0 ? pose->v[PLNPOSE_TANFOV] : 0.0;
  if (fov < 0.0) fit->kinds[PLNPOSE_TANFOV] = 0;
  fit->Init(8, 12);
  for (int i = 0; i < 8; ++i) fit->p(i, 0) = pose->v[i];
  for (int i = 1; i <= 6; ++i) {
    fit->weight = std::exp((3.0 * i / 6 - 1) * kLn10);
    fit->Solve();
  }
  fit->Evaluate();
  // Called before the pose is written, so the corners can still be rebuilt from the incoming one.
  auto turnedNegative = [&] {
    if (fit->p(PLNPOSE_ASPECT, 0) >= 0.0 && fit->p(PLNPOSE_TANFOV, 0) >= 0.0) return false;
    Vector hom[4];
    PlnCornersFromPose(*pose, aspect, hom, corners);
    return true;
  };
  if (turnedNegative()) return -1.0;
  // The weighted solves only come near a positive target. Here the value is set exactly, its kind
  // becomes 0 to hold it, and the remaining values are solved again around it.
  if (fov > 0.0 || rectAspect > 0.0) {
    if (rectAspect > 0.0) {
      fit->p(PLNPOSE_ASPECT, 0) = fit->aspectTarget;
      fit->kinds[PLNPOSE_ASPECT] = 0;
    }
    if (fov > 0.0) {
      fit->p(PLNPOSE_TANFOV, 0) = fit->tanTarget;
      fit->kinds[PLNPOSE_TANFOV] = 0;
    }
    fit->Evaluate();
    fit->Solve();
    fit->Evaluate();
    if (turnedNegative()) return -1.0;
  }
  for (int i = 0; i < 8; ++i) pose->v[i] = fit->p(i, 0);
  for (int k = 0; k < 4; ++k) corners[k] = fit->fitted[k];
  return fit->Rms();
}

// A failed fit can still have written the corners, so callers that must keep theirs pass a copy. A
// NaN residual also counts as failure.
bool RefitPlnPose(double fov, double rectAspect, Point* corners, double aspect, PlnPose* pose) {
  ZMoveApexNonLin fit;
  return FitPlnPoseApex(&fit, Point(), 0, fov, rectAspect, corners, aspect, pose) >= 0.0;
}

int32_t PlnPoseFromCornersAtFov(const Point* corners, double aspect, double fov, PlnPose* pose) {
  const int32_t r = PlnPoseFromCorners(corners, aspect, pose);
  if (r == 0 || !(fov > 0.0) || !std::isfinite(fov)) return r;
  Point q[4] = {corners[0], corners[1], corners[2], corners[3]};
  PlnPose p = *pose;
  if (!RefitPlnPose(fov, 0.0, q, aspect, &p)) return r;
  *pose = p;
  // Also 1 where the corners alone gave -1: the view is now given, not assumed.
  return 1;
}

bool MovePlnCorner3D(Point* corners, int32_t k, const Point& p, bool refit, double fov, double rectAspect,
                     double aspect) {
  if (k < 0 || k > 3) return false;
  Point q[4] = {corners[0], corners[1], corners[2], corners[3]};
  PlnPose pose;
  if (refit) {
    // The pose has to be read before corner k moves, since the refit starts from the undisturbed
    // rectangle.
    if (PlnPoseFromCorners(q, aspect, &pose) == 0) return false;
    q[k] = p;
    if (!RefitPlnPose(fov, rectAspect, q, aspect, &pose)) return false;
  } else {
    q[k] = p;
    if (!NudgePlnCornerFor3D(q, k, aspect)) return false;
    if (fov > 0.0 || rectAspect > 0.0) {
      if (!AdjustPlnCornerToFOV(fov, rectAspect, k, q, aspect)) return false;
      // The adjustment moved corner k, so the pose is read afresh; the refit may then shift the
      // other corners too.
      if (PlnPoseFromCorners(q, aspect, &pose) == 0 || !RefitPlnPose(fov, rectAspect, q, aspect, &pose))
        return false;
    } else if (PlnPoseFromCorners(q, aspect, &pose) == 0) {
      return false;
    }
  }
  for (int32_t i = 0; i < 4; ++i) corners[i] = q[i];
  return true;
}
