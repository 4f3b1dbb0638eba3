// The grid camera (a flat grid in perspective, bent radially about a centre),
// its three fits, and the closed-form first estimate of a frame.
#include <cmath>
#include <limits>

#include "lens/lensgrid.h"

namespace {
constexpr double kFiveDegrees = 0.08726646259971647;
// The perspective strength is searched as a logarithm, which keeps it positive; the limits
// correspond to 0.001 and 10.
const double kLnMin = std::log(0.001), kLnMax = std::log(10.0);

// Weighted squared distances of frame f's valid points from the grid camera's
// predictions; the weights' squares summed into weightSum.
double FrameCost(const LensGridAnalysis& an, int32_t f, const LensGridFrame& L, const LensGridFrame& F,
                 const Transform& R, double a, const double* poly, double& weightSum) {
  double cost = 0.0, w = 0.0;
  for (int32_t k = 0; k < an.pointCount; ++k) {
    // A point the frame lacks adds to neither sum, so dividing cost by weight stays a mean over
    // the points that were measured.
    if (!an.Valid(f, k)) continue;
    const double wt = an.points[k].weight;
    const Point q = PredictGridPoint(L, F, R, a, an.points[k].column, an.points[k].row, poly, true);
    const Point& m = an.Pos(f, k);
    // The weight enters squared, so a point of weight 2 counts four times as much as one of weight
    // 1.
    cost += wt * wt * ((q.x - m.x) * (q.x - m.x) + (q.y - m.y) * (q.y - m.y));
    w += wt * wt;
  }
  weightSum = w;
  return cost;
}
}  // namespace

// A ratio of two polynomials in the radius, which is 1 at the centre and everywhere when all
// coefficients are 0. The caller passes r2 as the square of r. With only num2 set, to 0.1, a
// radius of 0.5 gives 1.025.
double LensRadialFactor(const LensGridFrame& L, double r, double r2) {
  if (r == 0.0) return 1.0;
  const double r3 = r2 * r, r4 = r2 * r2, r5 = r4 * r, r6 = r4 * r2;
  return (1.0 + L.num2 * r2 + L.num3 * r3 + L.num4 * r4 + L.num5 * r5) /
         (1.0 + L.den2 * r2 + L.den3 * r3 + L.den4 * r4 + L.den5 * r5 + L.den6 * r6);
}

// Convenience form for single points. Loops over a frame use the other overload, since the
// rotation and the exponential are the same for all its points.
Point PredictGridPoint(const LensGridFrame& L, const LensGridFrame& F, double c, double r, const double* poly,
                       bool clampNegative) {
  Transform R;
  R.RotFromAnglesZXY(Vector(F.angles[0], F.angles[1], F.angles[2]));
  return PredictGridPoint(L, F, R, std::exp(L.logPersp), c, r, poly, clampNegative);
}

Point PredictGridPoint(const LensGridFrame& L, const LensGridFrame& F, const Transform& R, double a, double c,
                       double r, const double* poly, bool clampNegative) {
  // column0 and row0 may be fractional: they name the grid position that falls on the lens centre,
  // and offsets are measured from there.
  const double g = (c - F.column0) * L.spacingX, h = (r - F.row0) * L.spacingY;
  // The grid is flat, so its third coordinate is 0 and only the first two rows of the matrix
  // contribute.
  const double X = g * R.m[0][0] + h * R.m[1][0];
  const double Y = g * R.m[0][1] + h * R.m[1][1];
  const double Z = g * R.m[0][2] + h * R.m[1][2];
  // Without rotation Z is 0 and only the depth matters: 0.25 shrinks the grid to 0.8. The factor a
  // sets how strongly a turned grid shows perspective.
  const double q = 1.0 / (a * Z + 1.0 + F.depth);
  const double x = X * q, y = Y * q;
  const double r2 = x * x + y * y, rr = std::sqrt(r2);
  double m;
  // A given poly replaces the lens's own coefficients and covers the second, third and fourth
  // powers of the radius.
  if (poly)
    m = 1.0 + poly[0] * r2 + poly[1] * r2 * rr + poly[2] * r2 * r2;
  else
    m = LensRadialFactor(L, rr, r2);
  // A negative factor would throw the point across the centre to the other side; 0 puts it on the
  // centre instead.
  if (clampNegative && m < 0.0) m = 0.0;
  return Point(x * m + L.centreX, y * m + L.centreY);
}

// Unlike FrameCost this ignores the point weights and does not clamp the radial factor. Squared
// distances are pooled over the frames, so a frame with more valid points counts for more.
double LensGridAnalysis::GridRms(const LensGridFrame& lens) const {
  double sum = 0.0;
  int64_t count = 0;
  const double a = std::exp(lens.logPersp);
  for (int32_t f = 0; f < frameCount && size_t(f) < frames.size(); ++f) {
    Transform R;
    R.RotFromAnglesZXY(Vector(frames[f].angles[0], frames[f].angles[1], frames[f].angles[2]));
    for (int32_t k = 0; k < pointCount; ++k) {
      if (!Valid(f, k)) continue;
      const Point p = PredictGridPoint(lens, frames[f], R, a, points[k].column, points[k].row, nullptr, false);
      const Point& m = Pos(f, k);
      sum += (p.x - m.x) * (p.x - m.x) + (p.y - m.y) * (p.y - m.y);
      ++count;
    }
  }
  return std::sqrt(sum / double(count));
}

// ---- One frame, polynomial lens ----

LensGridVarMetPoly::LensGridVarMetPoly(const LensGridAnalysis& a, int32_t flags, const LensGridFrame& rec)
    : a_(a), rec_(rec) {
  // The order of the parameters is shared by the limits, kind_, Evaluate and Fit: centre x and y,
  // three radial coefficients, spacing x and y, logPersp, column0, row0 and three angles. Moving
  // one means changing all of these places.
  lo_ = {-0.3, -0.2, -1, -1, -1, 0, 0, kLnMin, -2.1, -2.1, -kFiveDegrees, -kFiveDegrees, -kFiveDegrees};
  hi_ = {0.3, 0.2, 1, 1, 1, 0.5, 0.5, kLnMax, 2.1, 2.1, kFiveDegrees, kFiveDegrees, kFiveDegrees};
  kind_.assign(13, 2);
  // Kind 0 holds a parameter and kind 2 leaves it free. Flags 10, which is 2 + 8, hold spacingX
  // and logPersp. The settings can hold the centre and the third radial coefficient whatever the
  // flags say.
  if ((flags & 1) || a.settings.fixedCentre) kind_[0] = kind_[1] = 0;
  if (flags & 2) kind_[5] = 0;
  if (flags & 4) kind_[6] = 0;
  if (flags & 8) kind_[7] = 0;
  if (flags & 16) kind_[2] = 0;
  if (flags & 32) kind_[3] = 0;
  if ((flags & 64) || !a.settings.higherOrder) kind_[4] = 0;
}

double LensGridVarMetPoly::Evaluate() {
  LensGridFrame L = rec_;
  L.centreX = p[0];
  L.centreY = p[1];
  L.spacingX = p[5];
  L.spacingY = p[6];
  L.logPersp = p[7];
  LensGridFrame F;
  F.column0 = p[8];
  F.row0 = p[9];
  F.angles[0] = p[10];
  F.angles[1] = p[11];
  F.angles[2] = p[12];
  // Depth is not among the fitted parameters; the two spacings carry the size of the grid.
  F.depth = 0.0;
  // The search works on scaled coefficients between -1 and 1, and radialNorm, indexed by the power
  // of the radius, turns them back into real ones.
  const double poly[3] = {a_.radialNorm[2] * p[2], a_.radialNorm[3] * p[3], a_.radialNorm[4] * p[4]};
  Transform R;
  R.RotFromAnglesZXY(Vector(F.angles[0], F.angles[1], F.angles[2]));
  const double a = std::exp(L.logPersp);
  return FrameCost(a_, rec_.listIndex, L, F, R, a, poly, weightSum);
}

int LensGridVarMetPoly::Fit(const LensGridAnalysis& a, int32_t flags, LensGridFrame& rec) {
  LensGridVarMetPoly vm(a, flags, rec);
  vm.Init(13);
  const double start[13] = {rec.centreX, rec.centreY, rec.num2 / a.radialNorm[2], rec.num3 / a.radialNorm[3],
                            rec.num4 / a.radialNorm[4], rec.spacingX, rec.spacingY, rec.logPersp, rec.column0,
                            rec.row0, rec.angles[0], rec.angles[1], rec.angles[2]};
  for (int i = 0; i < 13; ++i) vm.p[i] = start[i];
  const double e0 = std::sqrt(vm.Evaluate() / vm.weightSum);
  const int result = vm.Minimize();
  const double e1 = std::sqrt(vm.Evaluate() / vm.weightSum);
  // The record changes only when the error strictly fell; a comparison with not-a-number is false
  // and leaves it alone too. The returned code comes from Minimize and does not tell whether the
  // record changed.
  if (e1 < e0) {
    // Held parameters keep their exact values (the box scaling rounds them).
    double p[13];
    for (int i = 0; i < 13; ++i) p[i] = vm.DerivKind(i) != 0 ? vm.p[i] : start[i];
    rec.centreX = p[0];
    rec.centreY = p[1];
    // A held coefficient is not written at all, since dividing by the norm and multiplying again
    // could alter its last digits.
    if (vm.DerivKind(2)) rec.num2 = p[2] * a.radialNorm[2];
    if (vm.DerivKind(3)) rec.num3 = p[3] * a.radialNorm[3];
    if (vm.DerivKind(4)) rec.num4 = p[4] * a.radialNorm[4];
    rec.spacingX = p[5];
    rec.spacingY = p[6];
    rec.logPersp = p[7];
    rec.column0 = p[8];
    rec.row0 = p[9];
    for (int i = 0; i < 3; ++i) rec.angles[i] = p[10 + i];
  }
  return result;
}

// ---- One frame's pose ----

PerFrameVarMetPoly::PerFrameVarMetPoly(const LensGridAnalysis& a, const LensGridFrame& rec) : a_(a), rec_(rec) {
  // The order here is depth, column0, row0 and three angles, the same as in Evaluate and Fit.
  lo_ = {-0.5, -2.1, -2.1, -kFiveDegrees, -kFiveDegrees, -kFiveDegrees};
  hi_ = {0.5, 2.1, 2.1, kFiveDegrees, kFiveDegrees, kFiveDegrees};
}

double PerFrameVarMetPoly::Evaluate() {
  LensGridFrame F;
  F.depth = p[0];
  F.column0 = p[1];
  F.row0 = p[2];
  for (int i = 0; i < 3; ++i) F.angles[i] = p[3 + i];
  Transform R;
  R.RotFromAnglesZXY(Vector(F.angles[0], F.angles[1], F.angles[2]));
  const double a = std::exp(rec_.logPersp);
  // The record serves as the fixed lens while F carries the trial pose. The null poly selects the
  // record's full radial ratio, where the polynomial fit passes its own three coefficients.
  return FrameCost(a_, rec_.listIndex, rec_, F, R, a, nullptr, weightSum);
}

int PerFrameVarMetPoly::Fit(const LensGridAnalysis& a, LensGridFrame& rec) {
  PerFrameVarMetPoly vm(a, rec);
  vm.Init(6);
  vm.p[1] = rec.column0;
  vm.p[2] = rec.row0;
  const double e0 = std::sqrt(vm.Evaluate() / vm.weightSum);
  const int result = vm.Minimize();
  const double e1 = std::sqrt(vm.Evaluate() / vm.weightSum);
  // Only the pose is written back; centre, spacing, perspective and radial terms stay as they came
  // in.
  if (e1 < e0) {
    rec.depth = vm.p[0];
    rec.column0 = vm.p[1];
    rec.row0 = vm.p[2];
    for (int i = 0; i < 3; ++i) rec.angles[i] = vm.p[3 + i];
  }
  return result;
}

// ---- One lens for all frames ----

LensMasterPVarMet::LensMasterPVarMet(const LensGridAnalysis& a, const LensGridFrame& lens) : a_(a), lens_(lens) {
  // The order is centre x and y, num2 to num5, den2 to den6, then the two spacings, as in
  // LensFromParams and the tables in Fit.
  lo_ = {-0.3, -0.2, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0};
  hi_ = {0.3, 0.2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0.5, 0.5};
  kind_.assign(13, 2);
  // Entries 4 to 10 are num4, num5 and the whole denominator, so without higherOrder only num2 and
  // num3 remain free to bend the grid.
  if (!a.settings.higherOrder)
    for (int i = 4; i <= 10; ++i) kind_[i] = 0;
  if (a.settings.fixedCentre) kind_[0] = kind_[1] = 0;
}

// Starts from a copy of the given lens, so values that are not fitted, such as logPersp, pass
// through unchanged.
LensGridFrame LensMasterPVarMet::LensFromParams() const {
  LensGridFrame L = lens_;
  const double* n = a_.radialNorm;
  L.centreX = p[0];
  L.centreY = p[1];
  L.num2 = p[2] * n[2];
  L.num3 = p[3] * n[3];
  L.num4 = p[4] * n[4];
  L.num5 = p[5] * n[5];
  L.den2 = p[6] * n[2];
  L.den3 = p[7] * n[3];
  L.den4 = p[8] * n[4];
  L.den5 = p[9] * n[5];
  L.den6 = p[10] * n[6];
  L.spacingX = p[11];
  L.spacingY = p[12];
  return L;
}

// The poses come from the analysis and stay fixed while the lens moves. The cost is already a root
// mean square, so Fit compares it directly.
double LensMasterPVarMet::Evaluate() { return a_.GridRms(LensFromParams()); }

int LensMasterPVarMet::Fit(const LensGridAnalysis& a, LensGridFrame& lens) {
  LensMasterPVarMet vm(a, lens);
  vm.Init(13);
  const double* n = a.radialNorm;
  const double start[13] = {lens.centreX,       lens.centreY,       lens.num2 / n[2],   lens.num3 / n[3],
                            lens.num4 / n[4],   lens.num5 / n[5],   lens.den2 / n[2],   lens.den3 / n[3],
                            lens.den4 / n[4],   lens.den5 / n[5],   lens.den6 / n[6],   lens.spacingX,
                            lens.spacingY};
  for (int i = 0; i < 13; ++i) vm.p[i] = start[i];
  const double e0 = vm.Evaluate();
  const int result = vm.Minimize();
  const double e1 = vm.Evaluate();
  if (e1 < e0) {
    // Held entries go back to their start values before the lens is built, so that rounding inside
    // the minimiser does not reach it.
    for (int i = 0; i < 13; ++i)
      if (vm.DerivKind(i) == 0) vm.p[i] = start[i];
    const LensGridFrame L = vm.LensFromParams();
    double* dst[13] = {&lens.centreX, &lens.centreY, &lens.num2, &lens.num3, &lens.num4, &lens.num5, &lens.den2,
                       &lens.den3, &lens.den4, &lens.den5, &lens.den6, &lens.spacingX, &lens.spacingY};
    const double src[13] = {L.centreX, L.centreY, L.num2, L.num3, L.num4, L.num5, L.den2,
                            L.den3, L.den4, L.den5, L.den6, L.spacingX, L.spacingY};
    // Held fields are skipped a second time here because even an exact start value has passed
    // through a division and a multiplication by the norm.
    for (int i = 0; i < 13; ++i)
      if (vm.DerivKind(i) != 0) *dst[i] = src[i];
  }
  return result;
}

QuinticRootVarMet::QuinticRootVarMet(double bound, double costFactor, const double c[5])
    : bound_(bound), costFactor_(costFactor) {
  for (int i = 0; i < 5; ++i) c_[i] = c[i];
}

double QuinticRootVarMet::Evaluate() {
  const double x = p[0];
  // The absolute value is smallest, at 0, on a root, so a minimiser can be used to find one. The
  // factor scales the cost without moving the root. Coefficients run from the constant term up to
  // the fourth power.
  return std::fabs((((c_[4] * x + c_[3]) * x + c_[2]) * x + c_[1]) * x + c_[0]) * costFactor_;
}

// ---- First estimate ----

namespace {

// The working copy holds 25 values, so n may be at most 5.
double Det(const double* m, int n) {
  // Gaussian elimination with partial pivoting on a copy.
  double a[25];
  for (int i = 0; i < n * n; ++i) a[i] = m[i];
  double det = 1.0;
  for (int c = 0; c < n; ++c) {
    int piv = c;
    // The largest entry of the column becomes the pivot, which keeps the row factors at or below 1
    // in size and limits rounding errors.
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(a[r * n + c]) > std::fabs(a[piv * n + c])) piv = r;
    if (a[piv * n + c] == 0.0) return 0.0;
    if (piv != c) {
      for (int k = 0; k < n; ++k) std::swap(a[c * n + k], a[piv * n + k]);
      // Swapping two rows reverses the sign of a determinant: for the rows (0, 1) and (1, 0) the
      // result is -1.
      det = -det;
    }
    det *= a[c * n + c];
    for (int r = c + 1; r < n; ++r) {
      const double f = a[r * n + c] / a[c * n + c];
      for (int k = c; k < n; ++k) a[r * n + k] -= f * a[c * n + k];
    }
  }
  return det;
}

// Solves m x = b (n <= 5) by Cramer's rule; false when singular.
bool Cramer(const double* m, const double* b, int n, double* x) {
  const double d = Det(m, n);
  // x is not written on failure, so a caller needs its own fallback.
  if (d == 0.0 || !std::isfinite(d)) return false;
  double t[25];
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n * n; ++i) t[i] = m[i];
    // Column j gives way to the right-hand side, and the ratio of the two determinants is the
    // unknown j.
    for (int r = 0; r < n; ++r) t[r * n + j] = b[r];
    x[j] = Det(t, n) / d;
  }
  return true;
}

double Poly(const CentralLineFit& f, double o) { return (((f.c4 * o + f.c3) * o + f.c2) * o + f.c1) * o + f.c0; }
double PolyDeriv(const CentralLineFit& f, double o) {
  return ((4 * f.c4 * o + 3 * f.c3) * o + 2 * f.c2) * o + f.c1;
}

}  // namespace

// Fits the measured position along a central grid line as a polynomial of the grid index, by least
// squares, and derives the centre and the spacing from it. With which 0 it uses row 0 and x
// positions, otherwise column 0 and y positions. The polynomial is cubic, or quartic with
// higherOrder. A return of 0 can leave out partly filled.
int32_t LensGridAnalysis::FitCentralLine(int32_t which, int32_t listIndex, CentralLineFit& out) const {
  out = CentralLineFit();
  const int nc = settings.higherOrder ? 5 : 4;
  std::vector<double> os, ls, ms;
  for (int32_t k = 0; k < pointCount; ++k) {
    const LensGridPoint& g = points[k];
    if ((which == 0 ? g.row : g.column) != 0 || !Valid(listIndex, k)) continue;
    const Point& q = Pos(listIndex, k);
    // Scaled indices keep the high powers in the sums moderate. centreIndex and spacing are
    // converted back at the end.
    os.push_back((which == 0 ? g.column : g.row) / indexScale);
    ls.push_back(which == 0 ? q.x : q.y);
    ms.push_back(which == 0 ? q.y : q.x);
  }
  const int n = static_cast<int>(os.size());
  // Fewer points than coefficients cannot fit the line.
  if (n < nc) return 0;
  double S[9] = {0}, B[5] = {0};
  double Sl = 0, Sm = 0, Sll = 0, Sml = 0;
  double omin = os[0], omax = os[0];
  for (int i = 0; i < n; ++i) {
    double pw = 1.0;
    // Entry (r, k) of the normal matrix depends only on r + k, so one list of power sums fills it:
    // nine sums for a quartic.
    for (int k = 0; k <= 2 * (nc - 1); ++k) {
      S[k] += pw;
      if (k < nc) B[k] += pw * ls[i];
      pw *= os[i];
    }
    Sl += ls[i];
    Sm += ms[i];
    Sll += ls[i] * ls[i];
    Sml += ms[i] * ls[i];
    omin = std::min(omin, os[i]);
    omax = std::max(omax, os[i]);
  }
  double M[25], c[5] = {0, 0, 0, 0, 0};
  for (int r = 0; r < nc; ++r)
    for (int k = 0; k < nc; ++k) M[r * nc + k] = S[r + k];
  if (!Cramer(M, B, nc, c)) return 0;
  out.c0 = c[0];
  out.c1 = c[1];
  out.c2 = c[2];
  out.c3 = c[3];
  out.c4 = nc == 5 ? c[4] : 0.0;
  double ss = 0.0;
  for (int i = 0; i < n; ++i) {
    const double e = Poly(out, os[i]) - ls[i];
    ss += e * e;
  }
  out.rms = std::sqrt(ss / n);
  // A separate straight-line fit of the sideways position against the position along the line.
  // EstimateFrame takes its slope for the rows as the grid's third angle, which is close for small
  // angles.
  const double den = n * Sll - Sl * Sl;
  out.slope = (n * Sml - Sl * Sm) / den;
  out.intercept = (Sll * Sm - Sl * Sml) / den;

  // Where the line passes the image centre.
  auto crossing = [&](double& A) -> bool {
    // The start comes from the lower terms alone: the root of the quadratic part nearest 0, or of
    // the linear part when there is none. For c0 = -0.1, c1 = 1 and c2 = 0 it is 0.1. The
    // minimiser then refines it on the whole polynomial.
    const double disc = out.c1 * out.c1 - 4 * out.c2 * out.c0;
    double start;
    if (disc >= 0.0 && out.c2 != 0.0) {
      const double r1 = (-out.c1 + std::sqrt(disc)) / (2 * out.c2), r2 = (-out.c1 - std::sqrt(disc)) / (2 * out.c2);
      start = std::fabs(r1) < std::fabs(r2) ? r1 : r2;
    } else {
      if (out.c1 == 0.0) return false;
      start = -out.c0 / out.c1;
    }
    const double coef[5] = {out.c0, out.c1, out.c2, out.c3, out.c4};
    QuinticRootVarMet vm(aspect, double(imageWidth > 0 ? imageWidth : 1), coef);
    vm.Init(1);
    // The start is held to the same range that is handed to the root finder as its bound.
    vm.p[0] = std::max(-aspect, std::min(aspect, start));
    vm.Minimize();
    A = vm.p[0];
    return std::isfinite(A);
  };

  double A;
  if (settings.fixedCentre) {
    if (!crossing(A)) return 0;
  } else if (settings.higherOrder) {
    // These are the coefficients of the second derivative. A radial bend is odd about its centre,
    // so the curve changes its bending direction there.
    const double a2 = 12 * out.c4, a1 = 6 * out.c3, a0 = 2 * out.c2;
    if (a2 == 0.0) {
      // Infinity marks that there is no inflection; it fails the range test below, which then
      // looks for the image centre.
      A = a1 != 0.0 ? -a0 / a1 : std::numeric_limits<double>::infinity();
    } else {
      const double disc = a1 * a1 - 4 * a2 * a0;
      if (disc < 0.0) return 0;
      const double r1 = (-a1 + std::sqrt(disc)) / (2 * a2), r2 = (-a1 - std::sqrt(disc)) / (2 * a2);
      A = std::fabs(r1) < std::fabs(r2) ? r1 : r2;
    }
  } else {
    // The zero of the cubic's second derivative: c2 = 0.03 and c3 = -0.1 give 0.1. A c3 of 0 gives
    // a value that is not finite, which the range test below catches.
    A = -out.c2 / (3 * out.c3);
  }
  // A straight line has no inflection inside the measured points: its centre
  // is where it passes the image centre.
  if (!settings.fixedCentre && !(std::isfinite(A) && A >= omin && A <= omax))
    if (!crossing(A)) return 0;
  out.centreIndex = indexScale * A;
  out.centrePos = Poly(out, A);
  // The derivative is per scaled index, so dividing by indexScale gives the distance per grid
  // cell: a derivative of 1 with a scale of 10 is 0.1.
  out.spacing = PolyDeriv(out, A) / indexScale;
  return std::isfinite(out.centrePos) && std::isfinite(out.spacing) ? 1 : 0;
}

// Walks from P along S in both directions at once until a tracker is missing, then measures how
// far P lies off the chord between the last points found. The sign tells the side.
bool LensGridAnalysis::LineBow(GridCell P, GridCell S, int32_t frame, double& bow) const {
  Point M, E, D, t;
  if (!TrackerAt(P.column, P.row, frame, M)) return false;
  int k = 1;
  for (;; ++k) {
    if (!TrackerAt(P.column + k * S.column, P.row + k * S.row, frame, t)) break;
    E = t;
    if (!TrackerAt(P.column - k * S.column, P.row - k * S.row, frame, t)) break;
    D = t;
  }
  // No full step succeeded, so P lacks a neighbour on at least one side and there is no chord.
  if (k == 1) return false;
  const double len = std::hypot(D.x - E.x, D.y - E.y);
  // The cross product divided by the chord's length is the perpendicular distance. With E (0, 0),
  // D (2, 0) and M (1, 0.1) it is 0.2 / 2 = 0.1.
  bow = (D.x - E.x) * (M.y - E.y) - (D.y - E.y) * (M.x - E.x);
  if (len != 0.0) bow /= len;
  return true;
}

// Moves P by T from line to line, each running along S, until the bow vanishes or changes sign. It
// returns 2 when P is exactly straight, 1 when the change lies between P and the next line, and 0
// when neither was found. P is changed even on failure.
int32_t LensGridAnalysis::FindStraightLine(GridCell& P, GridCell S, GridCell T, int32_t frame) const {
  // The walk ends at the central line, or at the grid's edge in direction T.
  auto outside = [&](const GridCell& c) {
    return c.column < minColumn || c.column > maxColumn || c.row < minRow || c.row > maxRow;
  };
  double b0;
  while (!LineBow(P, S, frame, b0)) {
    P.column += T.column;
    P.row += T.row;
    // The dot product is 0 once P has reached the central line in the direction of T.
    if (P.column * T.column + P.row * T.row == 0 || outside(P)) return 0;
  }
  if (b0 == 0.0) return 2;
  for (;;) {
    P.column += T.column;
    P.row += T.row;
    double b;
    if (outside(P) || !LineBow(P, S, frame, b)) return 0;
    if (b == 0.0) return 2;
    if (b * b0 < 0.0) {
      // Steps back so that P names the last line before the bow changed sides.
      P.column -= T.column;
      P.row -= T.row;
      return 1;
    }
  }
}

bool LensGridAnalysis::InterpolateStraightLine(GridCell P1, GridCell P2, GridCell S, int32_t frame, double& coord,
                                               Point& pos) const {
  Point M1, M2, E1, D1, E2, D2, t;
  if (!TrackerAt(P1.column, P1.row, frame, M1) || !TrackerAt(P2.column, P2.row, frame, M2)) return false;
  // Both lines are extended together, so a gap in either one ends the walk for both.
  int k = 1;
  for (;; ++k) {
    if (!TrackerAt(P1.column + k * S.column, P1.row + k * S.row, frame, t)) break;
    E1 = t;
    if (!TrackerAt(P1.column - k * S.column, P1.row - k * S.row, frame, t)) break;
    D1 = t;
    if (!TrackerAt(P2.column + k * S.column, P2.row + k * S.row, frame, t)) break;
    E2 = t;
    if (!TrackerAt(P2.column - k * S.column, P2.row - k * S.row, frame, t)) break;
    D2 = t;
  }
  if (k == 1) return false;
  auto bowOf = [](Point M, Point E, Point D) {
    const double len = std::hypot(D.x - E.x, D.y - E.y);
    double b = (D.x - E.x) * (M.y - E.y) - (D.y - E.y) * (M.x - E.x);
    return len != 0.0 ? b / len : b;
  };
  const double b1 = bowOf(M1, E1, D1), b2 = bowOf(M2, E2, D2);
  // Equal bows give no crossing.
  if (b2 == b1) return false;
  // The bow is taken as linear between the two lines, and t0 is where it passes 0: bows of 0.3 and
  // -0.1 give 0.75, three quarters of the way to P2.
  const double t0 = -b1 / (b2 - b1);
  pos = Point(M1.x + t0 * (M2.x - M1.x), M1.y + t0 * (M2.y - M1.y));
  // Lines that run along columns are told apart by their row, so the result is a row number then
  // and a column number otherwise.
  const double along = S.column != 0 ? (P1.row + t0 * (P2.row - P1.row)) : (P1.column + t0 * (P2.column - P1.column));
  coord = along;
  return std::isfinite(t0);
}

// Solves B - A = num2 A^3 + num3 A^4 + num4 A^5 by least squares, where A is the radius the flat
// grid predicts and B the measured one. Dividing by A gives the numerator of LensRadialFactor.
// Angles and perspective are ignored here.
void LensGridAnalysis::FitRadial(LensGridFrame& R) const {
  const int n = settings.higherOrder ? 3 : 2;
  double M[9] = {0}, b[3] = {0};
  const int32_t f = R.listIndex;
  for (int32_t k = 0; k < pointCount; ++k) {
    if (!Valid(f, k)) continue;
    const double A = std::hypot((points[k].column - R.column0) * R.spacingX, (points[k].row - R.row0) * R.spacingY);
    const Point& q = Pos(f, k);
    const double B = std::hypot(q.x - R.centreX, q.y - R.centreY);
    const double x[3] = {A * A * A, A * A * A * A, A * A * A * A * A};
    for (int i = 0; i < n; ++i) {
      b[i] += x[i] * (B - A);
      for (int j = 0; j < n; ++j) M[i * n + j] += x[i] * x[j];
    }
  }
  double c[3] = {0, 0, 0};
  // When the equations are singular the estimate falls back to a lens without bending.
  if (!Cramer(M, b, n, c)) c[0] = c[1] = c[2] = 0.0;
  R.num2 = c[0];
  R.num3 = c[1];
  R.num4 = settings.higherOrder ? c[2] : 0.0;
  R.num5 = R.den2 = R.den3 = R.den4 = R.den5 = R.den6 = 0.0;
}

// Builds the record in stages: centre, spacing and roll from the two central lines, then a better
// centre from the straightest grid lines if they can be found, and the radial terms at the end. On
// failure it returns 0 with the record cleared except for listIndex and frame.
int32_t LensGridAnalysis::EstimateFrame(LensGridFrame& R) const {
  LensGridFrame cleared;
  cleared.listIndex = R.listIndex;
  cleared.frame = R.frame;
  R = cleared;
  R.logPersp = 0.0;
  CentralLineFit rows, cols;
  if (!FitCentralLine(0, R.listIndex, rows) || !FitCentralLine(1, R.listIndex, cols)) return 0;
  R.column0 = rows.centreIndex;
  R.spacingX = rows.spacing;
  R.centreX = rows.centrePos;
  R.row0 = cols.centreIndex;
  R.spacingY = cols.spacing;
  R.centreY = cols.centrePos;
  R.angles[2] = rows.slope;
  if (settings.fixedCentre) {
    // The line fits have already placed column0 and row0 where the grid passes the image centre,
    // so the centre itself can be set to 0.
    R.centreX = R.centreY = 0.0;
  } else {
    const int32_t frame = R.frame;
    // The searches start halfway to the grid's edges and move inwards from both sides: a minColumn
    // of -10 starts P1 at column -5.
    GridCell P1{minColumn / 2, 0}, P2{maxColumn / 2, 0};
    GridCell P3{0, minRow}, P4{0, maxRow};
    double cc, rr;
    Point pc, pr;
    // The searches move P1 to P4 before the interpolations read them, so the order matters. If any
    // step fails, the whole estimate from the central lines stands.
    if (FindStraightLine(P1, {0, 1}, {1, 0}, frame) && FindStraightLine(P2, {0, 1}, {-1, 0}, frame) &&
        InterpolateStraightLine(P1, P2, {0, 1}, frame, cc, pc) && FindStraightLine(P3, {1, 0}, {0, 1}, frame) &&
        FindStraightLine(P4, {1, 0}, {0, -1}, frame) && InterpolateStraightLine(P3, P4, {1, 0}, frame, rr, pr)) {
      // The upright lines settle only x and the level ones only y; the other coordinate of each
      // crossing is not used.
      R.centreX = pc.x;
      R.centreY = pr.y;
      R.column0 = cc;
      R.row0 = rr;
    }
  }
  // This has to come last, because the radii are measured with the centre, spacing, column0 and
  // row0 set above.
  FitRadial(R);
  return 1;
}
