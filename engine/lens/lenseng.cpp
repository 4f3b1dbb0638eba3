#include "lens/lenseng.h"

#include <cmath>

namespace {

constexpr double kNoFold = 1e10;

// f'(r) of f(r) = r (1 + k2 r^2 + k3 r^3 + k4 r^4).
double FoldPoly(double k2, double k3, double k4, double r) {
  const double r2 = r * r;
  return 1.0 + 3.0 * k2 * r2 + 4.0 * k3 * r2 * r + 5.0 * k4 * r2 * r2;
}

}  // namespace

double SolverLensEng::FoldLimit(double k2, double k3, double k4) {
  if (k2 >= 0.0 && k3 >= 0.0 && k4 >= 0.0) return kNoFold;
  if (k3 == 0.0 && k4 == 0.0) return 1.0 / (-3.0 * k2);  // fold at r^2 = 1 / (-3 k2)
  // First radius where f' reaches zero: a scan outwards, then bisection.
  const double step = 1e-3, far = 100.0;
  double lo = 0.0;
  for (double r = step; r <= far; r += step) {
    if (FoldPoly(k2, k3, k4, r) <= 0.0) {
      double hi = r;
      for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (lo + hi);
        (FoldPoly(k2, k3, k4, mid) > 0.0 ? lo : hi) = mid;
      }
      return lo * lo;
    }
    lo = r;
  }
  return kNoFold;
}

SolverLensEng::SolverLensEng(const SolverLensParms& rec, double aspect)
    : aspect_(std::isfinite(aspect) && aspect > 0.0 ? aspect : 1.0) {
  if (rec.type == 1) {
    const double q = rec.quadratic, c = rec.cubic, k = rec.quartic;
    cu_ = rec.centerU;
    cv_ = rec.centerV;
    squash_ = rec.squash;
    refFocal_ = rec.focal;
    slope_ = rec.scale;
    zoom_ = (rec.flags & 1) != 0;
    // The eccentricity alone does not distort; a centre offset does.
    noDistort = (q == 0.0 && c == 0.0 && k == 0.0 && cu_ == 0.0 && cv_ == 0.0 && slope_ == 1.0) ? 1 : 0;
    plainQuadratic_ = c == 0.0 && k == 0.0 && squash_ == 1.0 && slope_ == 1.0;
    k2_ = q;
    k4_ = k;
    if (squash_ < 0.0 && (q != 0.0 || c != 0.0 || k != 0.0)) {
      // Negative squared radii get the mirrored quadratic; the cubic term has no meaning there.
      twoTables_ = true;
      negLimit_ = FoldLimit(-q, 0.0, k);
    } else {
      k3_ = c;
    }
    limit_ = FoldLimit(k2_, k3_, k4_);
    return;
  }
  // Fisheye models always bend the image; the others are plain at identity.
  bool identity = rec.type >= LENS_TYPE_MIN && rec.type <= 8;
  const int32_t n = identity ? ObjLensParmCount(rec.type) : 0;
  for (int32_t i = 0; i < n && i < LENS_PARM_MAX && identity; ++i)
    identity = rec.adv[i] == LensParmDefault(rec.type, i);
  noDistort = identity ? 1 : 0;
  modelled_ = identity;
}

bool SolverLensEng::Distort(double u, double v, double focalScale, Point& out) const {
  out = Point(u, v);
  if (noDistort) return true;
  if (!modelled_ || !std::isfinite(u) || !std::isfinite(v)) return false;
  if (zoom_ && !(std::isfinite(focalScale) && focalScale > 0.0)) return false;
  const double zoomDiv = zoom_ ? focalScale * focalScale : 1.0;
  const double au = aspect_ * u;

  if (plainQuadratic_) {
    const double m = 1.0 + k2_ * (au * au + v * v) / zoomDiv;
    out = Point(u * m + cu_, v * m + cv_);
    return !(k2_ < 0.0 && m < 2.0 / 3.0);  // beyond the fold the radial map stops increasing
  }

  double vp = v;
  if (slope_ != 1.0) {
    const double den = (refFocal_ - focalScale) * slope_ + focalScale;
    if (den == 0.0 || !std::isfinite(den)) return false;
    vp = v * refFocal_ / den;
  }
  const double r2 = (au * au + squash_ * vp * vp) / zoomDiv;
  double m;
  bool valid;
  if (twoTables_ && r2 < 0.0) {
    const double s = -r2;
    m = 1.0 - k2_ * s + k4_ * s * s;
    valid = s <= negLimit_;
  } else {
    m = 1.0 + k2_ * r2 + k4_ * r2 * r2;
    if (k3_ != 0.0) m += k3_ * r2 * std::sqrt(r2 > 0.0 ? r2 : 0.0);
    valid = r2 <= limit_;
  }
  out = Point(u * m + cu_, vp * m + cv_);
  return valid && std::isfinite(out.x) && std::isfinite(out.y);
}
