/*
 * Maps points between undistorted and distorted positions for several lens models. The radial ones
 * measure a radius, find a factor for it and multiply both coordinates by it. Distort gets the
 * factor directly, while Undistort needs the inverse, taken from a spline table, Newton steps or a
 * solver engine. MakePrepLensCali picks the model for a lens and prepares it; where an inverse
 * table is used, maxRadius must be set before BuildInverseTable, and that must run before
 * Undistort.
 */
#include "lens/calimap.h"

#include <algorithm>
#include <cmath>

#include "numeric/natspline.h"

namespace {
// The aspect weights x only, so the radius is in units of y.
double Radius(const Point& p, double aspect) { return std::sqrt(aspect * aspect * p.x * p.x + p.y * p.y); }
}  // namespace

Point CaliMap::Distort(Point& out, const Point& in, double aspect, int32_t* valid) const {
  const double s = RadialScale(Radius(in, aspect));
  out = in * s;
  if (valid) *valid = 1;
  return out;
}

Point CaliMap::Undistort(Point& out, const Point& in, double aspect, int32_t* valid) const {
  double s = 1.0;
  const int32_t ok = RadialInvScale(Radius(in, aspect), s);
  out = in * s;
  if (valid) *valid = ok;
  return out;
}

double CaliMap::RadialScale(double r) const {
  // The ratio is undefined at 0, and the centre stays at the centre with any finite factor.
  if (r <= 0.0) return 0.0;
  return NatSplineEval(fwdIn.data(), fwdOut.data(), fwdCurv.data(), FwdCount(), r) / r;
}

int32_t CaliMap::RadialInvScale(double r, double& scale) const {
  // Written so that NaN lands here too: it gets factor 1 and result 0, while a radius of 0 counts
  // as valid.
  if (!(r > 0.0)) {
    scale = 1.0;
    return r == 0.0 ? 1 : 0;
  }
  const int32_t n = InvCount();
  // Beyond the table its last ratio is kept, which meets the spline without a jump, but the result
  // is reported as not valid.
  if (n > 1 && r > invOut[static_cast<size_t>(n - 1)]) {
    scale = outerInvRatio;
    return 0;
  }
  scale = NatSplineEval(invOut.data(), invIn.data(), invCurv.data(), n, r) / r;
  return 1;
}

// Samples the forward mapping and stores it with the columns swapped, distorted radius first. The
// loop extends a until its distorted radius reaches maxRadius: with maxRadius 1 and a factor of 1
// - 0.1 r², a goes from 1 (distorted 0.9) over 1.1 (0.967) to 1.2 (1.027).
void CaliMap::BuildInverseTable() {
  double a = maxRadius, b = RadialScale(a) * a, c = 0.1;
  for (int32_t guard = 0; maxRadius > b && guard < 1000000; ++guard) {
    const double d = a + c, t = RadialScale(d) * d;
    if (!(t >= b)) {  // the distorted radius falls (or is not a number)
      // Halving the step closes in on the radius where the mapping folds back; the search ends
      // once the step is below 1e-4.
      if (c < 1e-4) break;
      c *= 0.5;
    } else {
      a = d;
      b = t;
    }
  }
  // 500 steps per unit of radius, at most 2000: a = 1.2 gives 601 entries 0.002 apart.
  int32_t n = static_cast<int32_t>(std::lround(std::min(500.0 * a, 2000.0))) + 1;
  n = std::max(n, 2);
  invOut.assign(static_cast<size_t>(n), 0.0);
  invIn.assign(static_cast<size_t>(n), 0.0);
  for (int32_t i = 1; i < n; ++i) {
    const double x = i * a / (n - 1);
    invOut[static_cast<size_t>(i)] = RadialScale(x) * x;
    invIn[static_cast<size_t>(i)] = x;
    // The spline needs rising distorted radii, so the table is cut before the first entry that
    // fails to rise.
    if (!(invOut[static_cast<size_t>(i - 1)] < invOut[static_cast<size_t>(i)])) {
      n = i;
      break;
    }
  }
  invOut.resize(static_cast<size_t>(n));
  invIn.resize(static_cast<size_t>(n));
  invCurv.assign(static_cast<size_t>(n), 0.0);
  outerInvRatio = n > 1 ? invIn[static_cast<size_t>(n - 1)] / invOut[static_cast<size_t>(n - 1)] : 1.0;
  NatSplineSetup(invOut.data(), invIn.data(), n, invCurv.data());
}

Point NullLensCali::Distort(Point& out, const Point& in, double, int32_t* valid) const {
  out = in;
  if (valid) *valid = 1;
  return out;
}

Point NullLensCali::Undistort(Point& out, const Point& in, double, int32_t* valid) const {
  out = in;
  if (valid) *valid = 1;
  return out;
}

// For negative k2, x(1 + k2 x²) peaks where 1 + 3 k2 x² is 0. With k2 = -1/3 that is x = 1 with a
// peak of 2/3, and foldClamp is 0.66.
QuadLensCali::QuadLensCali(double k) : k2(k) {
  if (k2 < 0.0) {
    foldIn2 = -1.0 / (3.0 * k2);
    foldIn = std::sqrt(foldIn2);
    foldClamp = 0.99 * foldIn * (1.0 + k2 * foldIn2);
  }
}

int32_t QuadLensCali::RadialInvScale(double r, double& scale) const {
  if (r == 0.0) {
    scale = 1.0;
    return 1;
  }
  // Close to the peak the slope nears 0 and Newton steps would become huge, so the undistorted
  // radius is pinned to foldIn.
  if (k2 < 0.0 && r >= foldClamp) {
    scale = foldIn / r;
    return 1;
  }
  // Newton's method on x(1 + k2 x²) = r, starting from r itself. With k2 = 0.1 and r = 1.1 it
  // finds x = 1, a factor of about 0.909.
  double x = r;
  int32_t ok = 0;
  for (int32_t i = 0; i < 20; ++i) {
    const double c = r - (k2 * x * x + 1.0) * x;
    if (std::fabs(c) < 1e-10) {
      ok = 1;
      break;
    }
    x += c / (3.0 * k2 * x * x + 1.0);
  }
  // The last step of the loop has not been tested yet.
  if (!ok) ok = std::fabs(r - (k2 * x * x + 1.0) * x) < 1e-10;
  scale = x / r;
  return ok && std::isfinite(scale);
}

Point VScaleLensCali::Distort(Point& out, const Point& in, double, int32_t* valid) const {
  out = Point(in.x, in.y * invH);
  if (valid) *valid = 1;
  return out;
}

Point VScaleLensCali::Undistort(Point& out, const Point& in, double, int32_t* valid) const {
  out = Point(in.x, in.y * h);
  if (valid) *valid = 1;
  return out;
}

Point FullLensCali::Distort(Point& out, const Point& in, double aspect, int32_t* valid) const {
  const double v = in.y * invH;
  const double r2 = aspect * aspect * in.x * in.x + e * v * v;
  // The factor is 1 + k2 r² + k3 r³ + k4 r⁴; the square root is needed only for the odd term.
  const double p = k3 != 0.0 ? k2 + k3 * std::sqrt(r2) + k4 * r2 : k2 + k4 * r2;
  const double s = 1.0 + p * r2;
  out = Point(s * in.x, s * v);
  if (valid) *valid = 1;
  return out;
}

Point FullLensCali::Undistort(Point& out, const Point& in, double aspect, int32_t* valid) const {
  // in.y has already been divided by h in Distort, so the radius takes it as it is, and h is
  // multiplied back only in the result.
  const double r2 = aspect * aspect * in.x * in.x + e * in.y * in.y;
  double s = 1.0;
  const int32_t ok = RadialInvScale(std::sqrt(r2), s);
  out = Point(s * in.x, s * in.y * h);
  if (valid) *valid = ok;
  return out;
}

// Requires ev < 0, or the square root is not real. For negative r2 the tables work with -r2, so k2
// changes sign to keep the product k2 r2, while r2² needs no change.
NegEccLensCali::NegEccLensCali(double k2, double k4, double hv, double ev, double reach)
    : h(hv), invH(1.0 / hv), e(ev) {
  maxRadius = 1.05 * reach;
  table.Build(k2, 0.0, k4, maxRadius, true);
  negTable.Build(-k2, 0.0, k4, std::sqrt(-e), true);
}

Point NegEccLensCali::Distort(Point& out, const Point& in, double aspect, int32_t* valid) const {
  const double v = in.y * invH;
  const double r2 = aspect * aspect * in.x * in.x + e * v * v;
  const double g = r2 < 0.0 ? negTable.quadratic * -r2 + negTable.quartic * r2 * r2
                            : table.quadratic * r2 + table.quartic * r2 * r2;
  out = Point((1.0 + g) * in.x, (1.0 + g) * v);
  if (valid) *valid = 1;
  return out;
}

Point NegEccLensCali::Undistort(Point& out, const Point& in, double aspect, int32_t* valid) const {
  const double r2 = aspect * aspect * in.x * in.x + e * in.y * in.y;
  double s = 1.0;
  int32_t ok = 1;
  // Distort scales x and v alike, which keeps the sign of r2, so both directions choose the same
  // table. At 0 the factor stays 1.
  if (r2 > 0.0) {
    ok = table.Invert(std::sqrt(r2), s);
  } else if (r2 < 0.0) {
    ok = negTable.Invert(std::sqrt(-r2), s);
  }
  out = Point(s * in.x, s * in.y * h);
  if (valid) *valid = ok;
  return out;
}

Point SolverLensEngCali::Distort(Point& out, const Point& in, double, int32_t* valid) const {
  if (!engine) {
    out = Point();
    if (valid) *valid = 0;  // nothing can be mapped yet
    return out;
  }
  return out = engine->Distort(in, focal, valid);
}

Point SolverLensEngCali::Undistort(Point& out, const Point& in, double, int32_t* valid) const {
  if (!engine) {
    out = Point();
    if (valid) *valid = 0;
    return out;
  }
  return out = engine->Undistort(in, focal, valid);
}

CaliMap* SharedNullLensCali() {
  static NullLensCali* const null = [] {
    NullLensCali* n = new NullLensCali;
    n->AddRef();  // held for the life of the process
    return n;
  }();
  return null;
}

// The result may be a new object, the lens's own fileMap or the shared null map, so callers must
// not change it as if it were theirs alone.
CaliMap* MakePrepLensCali(const PrepLens& L, double fovRad, double reach) {
  if (L.fileMap) return L.fileMap;
  if (L.model != 1) {
    SolverLensParms p;
    p.model = L.model;
    for (int32_t i = 0; i < std::min(L.advCount, LENS_PARM_MAX); ++i) p.adv[i] = L.adv[i];
    p.squeeze = L.squeeze;
    // Focal length for a half-height of 1: a field of view of 90 degrees gives 1.
    return new SolverLensEngCali(p, 1.0 / std::tan(fovRad / 2.0));
  }
  const double R = 1.05 * reach;
  CaliMap* m = nullptr;
  if (L.h == 1.0 && L.e == 1.0) {
    if (L.k4 != 0.0 && L.k3 != 0.0) {
      m = new QuartLensCali(L.k2, L.k3, L.k4);
    } else if (L.k4 != 0.0) {
      m = new QuartOnlyLensCali(L.k2, L.k4);
    } else if (L.k3 != 0.0) {
      m = new CubeLensCali(L.k2, L.k3);
    } else if (L.k2 == 0.0) {
      return SharedNullLensCali();
    } else {
      m = new QuadLensCali(L.k2);
      // No table is built, since QuadLensCali solves its inverse itself.
      m->maxRadius = R;
      return m;
    }
    m->maxRadius = R;
    m->BuildInverseTable();
    return m;
  }
  // Without distortion terms e has no effect, so scaling y is enough.
  if (L.k2 == 0.0 && L.k3 == 0.0 && L.k4 == 0.0) return new VScaleLensCali(L.h);
  // Must come before FullLensCali, whose radius would need the root of a negative number; the
  // constructor sets maxRadius and builds its own tables.
  if (L.e < 0.0) return new NegEccLensCali(L.k2, L.k4, L.h, L.e, reach);
  m = new FullLensCali(L.k2, L.k3, L.k4, L.h, L.e);
  m->maxRadius = R;
  m->BuildInverseTable();
  return m;
}
