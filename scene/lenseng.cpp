/*
 * Maps image points through a radial polynomial whose terms the constructor copies from the lens
 * record. The constructor settles once whether the lens bends anything and whether it can be
 * evaluated, and Distort consults those two results before any lens arithmetic.
 */
#include "scene/lenseng.h"

#include <cmath>

// An aspect that is zero, negative or not finite becomes 1, because Distort divides by it.
SolverLensEng::SolverLensEng(const SolverLensParms& rec, double aspect)
    : aspect_(std::isfinite(aspect) && aspect > 0.0 ? aspect : 1.0) {
  if (rec.type == 1) {
    quadratic_ = rec.quadratic;
    cubic_ = rec.cubic;
    quartic_ = rec.quartic;
    cu_ = rec.centerU;
    cv_ = rec.centerV;
    squash_ = rec.squash;
    focal_ = rec.focal;
    zoomDistort_ = (rec.flags & 1) != 0;
    noDistort = (quadratic_ == 0.0 && cubic_ == 0.0 && quartic_ == 0.0) ? 1 : 0;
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

bool SolverLensEng::Distort(double x, double y, double focalScale, Point& out) const {
  out = Point(x, y);
  if (noDistort) return true;
  if (!modelled_ || !std::isfinite(x) || !std::isfinite(y)) return false;
  const double lx = x - cu_;
  const double ly = (y - cv_) / aspect_;
  // Radius scale: the polynomial holds at the record's focal factor.
  double g = 1.0;
  if (zoomDistort_) {
    if (!(focalScale > 0.0) || !(focal_ > 0.0) || !std::isfinite(focalScale)) return false;
    g = focal_ / focalScale;
  }
  const double sy = squash_ * ly;
  const double r = std::sqrt(lx * lx + sy * sy) * g;
  const double r2 = r * r;
  const double factor = 1.0 + quadratic_ * r2 + cubic_ * r2 * r + quartic_ * r2 * r2;
  // d(r factor)/dr: the mapping is one-to-one only while it grows.
  const double slope = 1.0 + 3.0 * quadratic_ * r2 + 4.0 * cubic_ * r2 * r + 5.0 * quartic_ * r2 * r2;
  // With quadratic -0.1 alone, r = 1 gives slope 0.7 and factor 0.9, while r = 2 gives slope -0.2
  // and fails. Writing the test as a negation also rejects a NaN slope.
  if (!(slope > 0.0) || !std::isfinite(factor)) return false;
  out = Point(cu_ + lx * factor, cv_ + ly * factor * aspect_);
  return true;
}
