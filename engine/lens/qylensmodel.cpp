/*
 * Maps image offsets to viewing directions and back for several lens projections, and exposes
 * chosen solver values to a minimiser. A constructor collects pointers to those values, then
 * Finish sizes the minimiser, copies them in and calls Prepare. Evaluate writes a trial vector
 * back into the solver, prepares the model again and asks the solver for its error. Prepare
 * derives the constants, folds and tables that Undistort2D and ProjectPoint rely on, so it must
 * run again after the solver's lens values change. Directions look down negative z, and y changes
 * sign between image and direction.
 */
#include "lens/qylensmodel.h"

#include <algorithm>
#include <cmath>

#include "lens/lenssolver.h"

namespace {
constexpr double kNoFold = 1e10;
constexpr double kWalkStep = 0.005;
constexpr double kTableStep = 0.01;
constexpr int32_t kMaxWalk = 1000000;  // a damaged polynomial never walks forever
constexpr double kDeg = 0.017453292519943295;

// The callers pass z = -1, so the length cannot be 0.
void Unit(double d[3], double x, double y, double z) {
  const double n = std::sqrt(x * x + y * y + z * z);
  d[0] = x / n;
  d[1] = y / n;
  d[2] = z / n;
}
}  // namespace

// The order of the AddParam calls fixes the index of a value in p, lower and upper. The pointers
// aim into the solver, which must outlive the model. Subclasses append their own values before
// Finish.
QyLensModel::QyLensModel(QyLensSolver* s, int32_t type) : solver(s), distoType(type) {
  if (distoType & QY_OPT_CENTER) {
    AddParam(&s->uvCenter[0], -1.0, 1.0);
    AddParam(&s->uvCenter[1], -1.0, 1.0);
  }
  if (distoType & QY_OPT_TILT) {
    AddParam(&s->tilt[0], -0.1, 0.1);
    AddParam(&s->tilt[1], -0.1, 0.1);
  }
  if (distoType & QY_OPT_QUADRATIC) AddParam(&s->quadratic, -2.0, 2.0);
  if (distoType & QY_OPT_CUBIC) AddParam(&s->cubic, -2.0, 2.0);
  if (distoType & QY_OPT_QUARTIC) AddParam(&s->quartic, -2.0, 2.0);
}

QyLensModel::~QyLensModel() = default;

void QyLensModel::AddParam(double* value, double lo, double hi) {
  params.push_back(value);
  lower.push_back(lo);
  upper.push_back(hi);
}

// Belongs in the constructor of the concrete class: Prepare is virtual, and during a base
// constructor the derived overrides, such as a fisheye's Factor, are not yet in place. A value
// added later would have no slot in p.
void QyLensModel::Finish() {
  Init(static_cast<int>(params.size()));
  for (int i = 0; i < n; ++i) p[i] = *params[i];
  Prepare();
}

double QyLensModel::LowerBound(int i) { return lower[i]; }
double QyLensModel::UpperBound(int i) { return upper[i]; }
int QyLensModel::DerivKind(int) { return 2; }
double QyLensModel::DerivStep() { return 2.5e-7; }

// The trial values stay in the solver afterwards; nothing here restores the earlier ones.
double QyLensModel::Evaluate() {
  SetParams();
  return solver->ErrorRms();
}

void QyLensModel::GetParams() {
  for (int i = 0; i < n; ++i) p[i] = *params[i];
  Prepare();
}

void QyLensModel::SetParams() {
  for (int i = 0; i < n; ++i) {
    double v = p[i];
    // A field of view below its 0.5 degree bound is raised, while a tilt of -0.2 passes unchanged
    // although its bound is -0.1. Upper bounds are not applied here.
    if (lower[i] >= 0.0 && v < lower[i]) v = lower[i];
    *params[i] = v;
  }
  Prepare();
}

double QyLensModel::Poly(double r) const {
  const double r2 = r * r;
  return r * (1.0 + solver->quadratic * r2 + solver->cubic * r2 * r + solver->quartic * r2 * r2);
}

double QyLensModel::RadialForward(double r) const {
  if (!(distoType & QY_RADIAL)) return r;
  return Poly(r);
}

void QyLensModel::TurningPoint(double x, double& in, double& out) const {
  // Strides on while the function still rises over the last 1e-6 before the landing point, then
  // halves the stride. The 13 strides run from 0.005 down to about 1.2e-6.
  for (double c = kWalkStep; c > 1e-6; c *= 0.5) {
    for (int32_t i = 0; i < kMaxWalk && RadialForward(x + c) > RadialForward(x + c - 1e-6); ++i)
      x += c;
  }
  in = x;
  out = RadialForward(x);
}

void QyLensModel::FindTurningPoint(double x) {
  TurningPoint(x, foldIn, foldOut);
  foldFound = 1;
}

// Expects f0 <= t <= f1 and a function that rises in between. A round probes the linearly
// interpolated point, bends a quadratic through it, evaluates the function at the quadratic's root
// and moves one end of the bracket there.
bool QyLensModel::InvertBracket(double t, double x0, double f0, double x1, double f1,
                                double& x) const {
  x = x0;
  for (int32_t it = 0; it < 24; ++it) {
    // Measuring from the end whose value is nearer keeps l at one half or less: between values 2
    // and 6, both t = 3 and t = 5 give l = 0.25.
    const bool lowNear = 2.0 * t < f0 + f1;
    const double xn = lowNear ? x0 : x1, fn = lowNear ? f0 : f1;
    const double xf = lowNear ? x1 : x0, ff = lowNear ? f1 : f0;
    double l = (t - fn) / (ff - fn);
    if (l == 0.0) {
      x = xn;
      return true;
    }
    if (l == 1.0) {
      x = xf;
      return true;
    }
    // Also catches the NaN that two equal end values produce.
    if (!(l > 0.0 && l < 1.0)) l = 0.5;
    const double span = xf - xn;
    const double fm = RadialForward(xn + l * span);
    // Quadratic through (0, c0) and (l, fm - t) with B + q equal to the span.
    const double c0 = fn - t;
    const double q = (fm - fn - span * l) / ((l - 1.0) * l);
    const double B = span - q;
    auto inside = [](double s) { return s > 0.0 && s < 1.0; };
    double s = 0.5;
    if (std::fabs(q) < 1e-9) {
      s = -c0 / B;
      if (!inside(s)) s = 0.5;
    } else {
      const double disc = B * B - 4.0 * q * c0;
      if (disc == 0.0) {
        s = -B / (2.0 * q);
        if (!inside(s)) s = 0.5;
      } else if (disc > 0.0) {
        const double sq = std::sqrt(disc);
        double ra = (-B + sq) / (2.0 * q), rb = (-B - sq) / (2.0 * q);
        // When B and sq nearly cancel, the small root would lose its digits, so it comes from the
        // product of the roots, c0 / q. Of two roots inside the bracket the one nearer the linear
        // guess l wins; with none, s stays at the middle.
        if (std::fabs(1.0 - B / sq) < 1e-6)
          ra = c0 / (q * rb);
        else if (std::fabs(1.0 + B / sq) < 1e-6)
          rb = c0 / (q * ra);
        const bool ia = inside(ra), ib = inside(rb);
        if (ia && ib)
          s = std::fabs(ra - l) <= std::fabs(rb - l) ? ra : rb;
        else if (ia)
          s = ra;
        else if (ib)
          s = rb;
      }
    }
    x = xn + s * span;
    const double fx = RadialForward(x);
    if (std::fabs(fx - t) < 1e-9) return true;
    if (fx > t) {
      x1 = x;
      f1 = fx;
    } else {
      x0 = x;
      f0 = fx;
    }
  }
  return false;
}

// Tabulates the inverse for distorted radii up to twice the corner distance. With invAspect =
// 0.5625, R is 2.295 and the cap is 229 + 2 = 231 entries. The fold is reset first, so a model
// without the radial bit ends with no fold and no table.
void QyLensModel::PrepareBase() {
  foldIn = foldOut = kNoFold;
  foldFound = 0;
  invTable.clear();
  if (!(distoType & QY_RADIAL)) return;
  const double R = 2.0 * std::sqrt(solver->invAspect * solver->invAspect + 1.0);
  const double want = std::nearbyint(R / kTableStep) + 2.0;
  // Entries past the corner radius only speed up look-ups; a huge or broken
  // polynomial is not allowed to fill memory with them.
  const size_t cap = want > 0.0 && want < 1e6 ? static_cast<size_t>(want) : 1000;
  invTable.reserve(cap);
  invTable.push_back(0.0);
  if (!(R >= kTableStep)) return;
  double xLo = 0.0, fLo = 0.0, xHi = kWalkStep, fHi = RadialForward(kWalkStep);
  for (int32_t step = 0; step < kMaxWalk; ++step) {
    double m = kTableStep * static_cast<double>(invTable.size());
    // Looks one step beyond the bracket. When the value drops, the top may lie on either side of
    // xHi, so the search for it starts at xLo.
    const double xNext = xHi + kWalkStep, fNext = RadialForward(xNext);
    if (!std::isfinite(fNext)) return;
    if (fNext <= fHi) {
      FindTurningPoint(xLo);
      // Distorted radii above foldOut are never reached by the rising part, so the table ends
      // there.
      while (foldOut > m && invTable.size() < cap) {
        double x;
        InvertBracket(m, xLo, fLo, foldIn, foldOut, x);
        invTable.push_back(x);
        m = kTableStep * static_cast<double>(invTable.size());
      }
      return;
    }
    while (m <= fHi && invTable.size() < cap) {
      double x;
      InvertBracket(m, xLo, fLo, xHi, fHi, x);
      invTable.push_back(x);
      m = kTableStep * static_cast<double>(invTable.size());
    }
    // The table is full before any fold was seen. foldFound stays 0, and RadialInverse has to look
    // further out by itself.
    if (!(R >= m) || invTable.size() >= cap) return;
    xLo = xHi;
    fLo = fHi;
    xHi = xNext;
    fHi = fNext;
  }
}

void QyLensModel::Prepare() { PrepareBase(); }

// Takes the nearest table entry as the start, for example entry 24 for r = 0.237, and refines it
// with Newton steps on a numeric slope until the forward value is within 1e-9 of r.
double QyLensModel::RadialInverse(double r) const {
  if (!(distoType & QY_RADIAL)) return r;
  if (!std::isfinite(r)) return r;
  // No input on the rising part reaches r, so the result is pinned to the fold.
  if (foldFound && r >= foldOut) return foldIn;
  // True for a model whose Prepare leaves the table empty, as the anamorphic one does; the radius
  // then passes unchanged.
  if (invTable.empty()) return r;
  const double kd = std::nearbyint(100.0 * r);
  double x;
  if (kd >= static_cast<double>(invTable.size())) {
    x = invTable.back();
    if (!foldFound) {
      // Walk on from the table's end until a bracket holds r or the function folds.
      double xPrev = x, xLo = x, fLo = RadialForward(x);
      for (int32_t step = 0; step < kMaxWalk; ++step) {
        const double xHi = xLo + kWalkStep, fHi = RadialForward(xHi);
        if (!std::isfinite(fHi)) return xLo;
        // A drop between xLo and xHi can have its top before xLo, which is why xPrev trails one
        // step behind and opens the bracket.
        if (fHi <= fLo) {
          double in, out;
          TurningPoint(xPrev, in, out);
          if (r >= out) return in;
          InvertBracket(r, xPrev, RadialForward(xPrev), in, out, x);
          return x;
        }
        if (fHi >= r) {
          InvertBracket(r, xLo, fLo, xHi, fHi, x);
          return x;
        }
        xPrev = xLo;
        xLo = xHi;
        fLo = fHi;
      }
      return xLo;
    }
  } else {
    x = invTable[kd > 0.0 ? static_cast<size_t>(kd) : 0];
  }
  for (int32_t i = 0; i < 23; ++i) {
    const double fx = RadialForward(x);
    if (!(std::fabs(fx - r) > 1e-9)) break;
    double xp = x - 1e-6;
    // Near 0 the difference is taken forwards, so that the probe radius does not turn negative.
    if (xp < 0.0) xp = x + 1e-6;
    const double slope = (fx - RadialForward(xp)) / (x - xp);
    // A flat or non-finite slope would throw x far off; the current estimate is kept instead.
    if (!(slope != 0.0) || !std::isfinite(slope)) break;
    x -= (fx - r) / slope;
  }
  return x;
}

// ---- perspective -------------------------------------------------------

QyLinearLens::QyLinearLens(QyLensSolver* s, int32_t type, int) : QyLensModel(s, type) {
  if (s->doLens) AddParam(&s->lensfov, 0.5 * kDeg, 140.0 * kDeg);
}

QyLinearLens::QyLinearLens(QyLensSolver* s, int32_t type) : QyLinearLens(s, type, 0) { Finish(); }

void QyLinearLens::Prepare() {
  // Offset 1 lies half the field of view off the axis: at 90 degrees halfTan is 1 and x = 1 gives
  // the direction (1, 0, -1) before normalising.
  halfTan = std::tan(solver->lensfov / 2.0);
  focal = 1.0 / halfTan;
  PrepareBase();
}

void QyLinearLens::ScaleRadially(double& a, double& b, double r, bool towardsRay) const {
  if (r == 0.0) return;
  // The plain lens uses the inverse towards the ray and the polynomial towards the image;
  // polyToRay swaps the two. A radius of 0 has left already, as the ratio would be 0 / 0.
  const double k = (towardsRay != polyToRay ? RadialInverse(r) : RadialForward(r)) / r;
  a *= k;
  b *= k;
}

void QyLinearLens::Undistort2D(double dir[3], double x, double y) const {
  double a = x, b = y * solver->invAspect;
  ScaleRadially(a, b, std::hypot(a, b), true);
  Unit(dir, halfTan * a, -halfTan * b, -1.0);
}

void QyLinearLens::ProjectPoint(double out[2], const double d[3], int32_t* flag) const {
  if (!(d[2] != 0.0)) {  // in the image plane (or not a number): no image point
    out[0] = out[1] = 0.0;
    if (flag) *flag = 0;
    return;
  }
  double a = -focal * d[0] / d[2], b = focal * d[1] / d[2];
  const double r = std::hypot(a, b);
  ScaleRadially(a, b, r, false);
  out[0] = a;
  out[1] = b * solver->aspect;
  // The radius limit follows the function just applied: RadialInverse takes distorted radii and
  // ends at foldOut, RadialForward takes undistorted ones and ends at foldIn. A direction behind
  // the lens still gets coordinates, but flag 0.
  if (flag) *flag = d[2] < 0.0 && !(foldFound && r > (polyToRay ? foldOut : foldIn)) ? 1 : 0;
}

QyInvLinearLens::QyInvLinearLens(QyLensSolver* s, int32_t type) : QyLinearLens(s, type, 0) {
  polyToRay = true;
  Finish();
}

// ---- anamorphic ----------------------------------------------------------

QyAnamorphicLens::QyAnamorphicLens(QyLensSolver* s, int32_t type) : QyLensModel(s, type) {
  if (s->doLens) AddParam(&s->lensfov, 0.5 * kDeg, 140.0 * kDeg);
  if (s->anamode & 1) AddParam(&s->anarot, -10.0 * kDeg, 10.0 * kDeg);
  if (s->anamode & 2) AddParam(&s->anavsqz, 0.5, 1.5);
  if (s->anamode & 4) AddParam(&s->anavradadj, -10.0, 10.0);
  Finish();
}

QyAnamorphicLens::~QyAnamorphicLens() {
  table1.Free();
  table2.Free();
}

// Replaces PrepareBase rather than calling it: the two QuinvertTables do the radial work here, so
// the inherited fold and table are set to none.
void QyAnamorphicLens::Prepare() {
  const QyLensSolver& s = *solver;
  halfTan = std::tan(s.lensfov / 2.0);
  focal = 1.0 / halfTan;
  cosRot = std::cos(s.anarot);
  sinRot = std::sin(s.anarot);
  foldIn = foldOut = kNoFold;
  foldFound = 0;
  invTable.clear();
  double reach = std::sqrt(std::max(s.anavradadj * s.invAspect * s.invAspect, 0.0) + 1.0);
  if (!std::isfinite(reach)) reach = 1.0;
  // The tables cannot sample a polynomial that is not a number: no distortion then.
  auto usable = [](double v) { return std::isfinite(v) ? v : 0.0; };
  const double q = usable(s.quadratic), c = usable(s.cubic), k = usable(s.quartic);
  // A negative anavradadj can make the squared radius negative. With r^2 = -rho^2 the quadratic
  // term changes sign and the quartic keeps it, hence -q in table2. An odd power of such a radius
  // is not real, so the cubic is dropped from both tables.
  if (s.anavradadj < 0.0 && (q != 0.0 || c != 0.0 || k != 0.0)) {
    twoTables = 1;
    table1.Build(q, 0.0, k, reach, false);
    const double reach2 = std::sqrt(-s.anavradadj);
    table2.Build(-q, 0.0, k, std::isfinite(reach2) ? reach2 : 1.0, false);
  } else {
    twoTables = 0;
    table1.Build(q, c, k, reach, false);
    // Free leaves the table's count as it was, so twoTables must be tested before table2 is used.
    table2.Free();
  }
}

// Rotates the offset into the axes of the lens, b along and e across, undoes the distortion there
// and rotates back.
void QyAnamorphicLens::Undistort2D(double dir[3], double x, double y) const {
  const QyLensSolver& s = *solver;
  const double c = cosRot, sn = sinRot;
  const double xs = x * s.invSqueeze, ys = y * s.invAspect;
  const double e = c * ys - sn * xs;
  const double b = (sn * ys + c * xs) * s.squeeze;
  const double r2 = s.anavradadj * e * e + b * b;
  double g = 1.0;
  // The result of Invert is not checked: past the sampled range g is the end ratio, so outer
  // points are scaled like the last sample.
  if (r2 > 0.0)
    table1.Invert(std::sqrt(r2), g);
  else if (r2 < 0.0 && twoTables)
    table2.Invert(std::sqrt(-r2), g);
  // With one table a negative squared radius has no distortion to undo.
  const double B = b * g, E = e * g / s.anavsqz;
  Unit(dir, halfTan * (c * B - sn * E), -halfTan * (sn * B + c * E), -1.0);
}

void QyAnamorphicLens::ProjectPoint(double out[2], const double d[3], int32_t* flag) const {
  const QyLensSolver& s = *solver;
  if (!(d[2] != 0.0)) {
    out[0] = out[1] = 0.0;
    if (flag) *flag = 0;
    return;
  }
  const double c = cosRot, sn = sinRot;
  const double px = -focal * d[0] / d[2], py = focal * d[1] / d[2];
  const double B = c * px + sn * py;
  // Undoes the steps of Undistort2D in reverse order. anavsqz has to come before r2, because the
  // division by it there follows the radial scaling.
  const double E = s.anavsqz * (c * py - sn * px);
  const double r2 = s.anavradadj * E * E + B * B;
  double h;
  int32_t ok;
  if (twoTables && r2 < 0.0) {
    const double rho2 = -r2;
    ok = rho2 <= table2.limit ? 1 : 0;
    // The same polynomial for a negative r2: quadratic 0.1, quartic 0 and r2 = -0.5 give h = 1 -
    // 0.05 = 0.95.
    h = 1.0 - s.quadratic * rho2 + s.quartic * rho2 * rho2;
  } else if (r2 < 0.0) {
    h = 1.0;
    ok = 1;
  } else {
    h = table1.Evaluate(r2, &ok);
  }
  const double Bp = B * h * s.invSqueeze, Ep = E * h;
  out[0] = (c * Bp - sn * Ep) * s.squeeze;
  out[1] = (sn * Bp + c * Ep) * s.aspect;
  if (flag) *flag = ok && d[2] < 0.0 ? 1 : 0;
}

// ---- fisheyes ------------------------------------------------------------

QyFisheyeBase::QyFisheyeBase(QyLensSolver* s, int32_t type) : QyLensModel(s, type) {
  if (s->doLens) AddParam(&s->lensfov, 1.0 * kDeg, 360.0 * kDeg);
}

void QyFisheyeBase::Prepare() {
  // Scales the image radius so that, without distortion, lensradius lands at half the field of
  // view: with 180 degrees and lensradius 1, the plain fisheye sends offset 0.5 to 45 degrees.
  angFactor = Factor() / solver->lensradius;
  PrepareBase();
}

void QyFisheyeBase::Undistort2D(double dir[3], double x, double y) const {
  double a = x, b = y * solver->invAspect;
  const double r = std::hypot(a, b);
  // At the centre a and b stay 0, and the angle 0 gives the direction (0, 0, -1).
  if (r != 0.0) {
    a /= r;
    b /= r;
  }
  const double th = AngleOf(RadialInverse(r) * angFactor);
  const double st = std::sin(th);
  dir[0] = a * st;
  dir[1] = -b * st;
  dir[2] = -std::cos(th);
}

void QyFisheyeBase::ProjectPoint(double out[2], const double d[3], int32_t* flag) const {
  const double len = std::hypot(d[0], d[1]);
  // The angle runs from 0 on the axis to pi straight behind, so directions behind the lens keep
  // angles above 90 degrees.
  const double th = std::atan2(len, -d[2]);
  const double rad = RadialForward(RhoOf(th) / angFactor);
  double ux = d[0], uy = -d[1];
  if (len != 0.0) {
    ux /= len;
    uy /= len;
  }
  out[0] = ux * rad;
  out[1] = uy * rad * solver->aspect;
  if (flag) *flag = FlagsBehind() ? (d[2] < 0.0 ? 1 : 0) : 1;
}

QyFisheyeLens::QyFisheyeLens(QyLensSolver* s, int32_t type) : QyFisheyeBase(s, type) { Finish(); }
double QyFisheyeLens::Factor() const { return solver->lensfov / 2.0; }
double QyFisheyeLens::AngleOf(double rho) const { return rho; }
double QyFisheyeLens::RhoOf(double th) const { return th; }

QyEquiSolidLens::QyEquiSolidLens(QyLensSolver* s, int32_t type) : QyFisheyeBase(s, type) {
  Finish();
}
// A quarter of the field, because AngleOf doubles the arcsine: 2 asin(sin(fov / 4)) is fov / 2
// again.
double QyEquiSolidLens::Factor() const { return std::sin(solver->lensfov / 4.0); }
// Past the edge of the lens circle the angle stays at the back of the sphere.
double QyEquiSolidLens::AngleOf(double rho) const {
  return 2.0 * std::asin(std::clamp(rho, -1.0, 1.0));
}
double QyEquiSolidLens::RhoOf(double th) const { return std::sin(th / 2.0); }

QyOrthoLens::QyOrthoLens(QyLensSolver* s, int32_t type) : QyFisheyeBase(s, type) { Finish(); }
double QyOrthoLens::Factor() const { return std::sin(solver->lensfov / 2.0); }
double QyOrthoLens::AngleOf(double rho) const { return std::asin(std::clamp(rho, -1.0, 1.0)); }
// Angles of 60 and 120 degrees both give 0.866, so front and back share image points. FlagsBehind
// therefore lets ProjectPoint flag only the front ones as imaged.
double QyOrthoLens::RhoOf(double th) const { return std::sin(th); }

void QyOrthoLens::Undistort2D(double dir[3], double x, double y) const {
  double a = x, b = y * solver->invAspect;
  const double r = std::hypot(a, b);
  if (r != 0.0) {
    a /= r;
    b /= r;
  }
  const double rho = RadialInverse(r) * angFactor;
  dir[0] = a * rho;
  dir[1] = -b * rho;
  // rho is already the sine of the angle, so the cosine follows without trigonometry. Above 1
  // there is no real root, and z is set to 0.
  dir[2] = rho > 1.0 ? 0.0 : -std::sqrt(1.0 - rho * rho);
}

QyStereographicLens::QyStereographicLens(QyLensSolver* s, int32_t type) : QyFisheyeBase(s, type) {
  Finish();
}
// A quarter of the field again, since AngleOf doubles the arctangent. The radius grows without
// bound towards straight behind.
double QyStereographicLens::Factor() const { return std::tan(solver->lensfov / 4.0); }
double QyStereographicLens::AngleOf(double rho) const { return 2.0 * std::atan(rho); }
double QyStereographicLens::RhoOf(double th) const { return std::tan(th / 2.0); }
