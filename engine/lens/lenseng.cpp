/*
 * Turns a lens record into operation pointers and constants, then maps points through them. Setup
 * stores the record, decides whether the lens moves anything and calls SelectKernels, which
 * installs one family of operations by model number; Many and EdgeBounds dispatch through those
 * pointers. A distorting record with non-finite numbers gets operations that mark each point
 * invalid. The Classic operations at the end work directly for a plain quadratic lens and through
 * the tables otherwise.
 */
#include "lens/lenseng.h"

#include <algorithm>
#include <cmath>

#include "foundation/crash.h"
#include "lens/lenskern.h"

namespace {

bool Finite(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Whether every number the model reads is finite.
bool FiniteParms(const SolverLensParms& p) {
  if (p.model == 1) {
    const double v[] = {p.quadratic, p.cubic, p.quartic, p.centerU, p.centerV, p.squash, p.refFocal, p.squashSlope};
    for (double x : v)
      if (!std::isfinite(x)) return false;
    return true;
  }
  const int32_t n = ObjLensParmCount(p.model);
  for (int32_t i = 0; i < n; ++i)
    if (!std::isfinite(p.adv[i])) return false;
  return std::isfinite(p.squeeze) && p.squeeze != 0.0;
}

}  // namespace

SolverLensEng::SolverLensEng(const SolverLensParms& p, double asp) {
  table.Clear();
  negTable.Clear();
  Setup(p, asp);
}

// Leaves the operation pointers null, and it is this, not noDistortion (0 here), that makes points
// pass through until SelectKernels runs.
void SolverLensEng::InitUndistorted(double asp) {
  parms = SolverLensParms();
  aspect = asp;
  table.Clear();
  negTable.Clear();
  isAdvanced = 0;
  noDistortion = 0;
  plainQuadratic = plainClassic = twoTables = 0;
  distort = undistort = nullptr;
  distortDeriv = nullptr;
  distortMany = undistortMany = nullptr;
}

// The flags are set before SelectKernels, which reads noDistortion to decide whether damaged
// numbers matter.
void SolverLensEng::Setup(const SolverLensParms& p, double asp) {
  parms = p;
  aspect = asp;
  plainQuadratic = plainClassic = 0;
  noDistortion = HasDistortion(parms) ? 0 : 1;
  isAdvanced = parms.model != 1 ? 1 : 0;
  if (parms.model == 1) {
    // A shifted centre is allowed here, as the direct formula adds it itself; plainClassic also
    // needs the centre at zero.
    plainQuadratic = parms.cubic == 0.0 && parms.quartic == 0.0 && parms.squash == 1.0 && parms.squashSlope == 1.0;
    plainClassic = IsPlainClassic() ? 1 : 0;
  }
  SelectKernels();
}

bool SolverLensEng::HasDistortion(const SolverLensParms& p) {
  switch (p.model) {
    // Squash is not tested: it only weights v in the squared radius, and with all three
    // coefficients zero the multiplier is 1 at any radius.
    case 1:
      return p.quadratic != 0.0 || p.cubic != 0.0 || p.quartic != 0.0 || p.centerU != 0.0 || p.centerV != 0.0 ||
             p.squashSlope != 1.0;
    case 2: case 6:
      // The negated comparison counts NaN as distortion, so such a record reaches the finite test
      // in SelectKernels instead of passing as an identity.
      for (int32_t i = 0; i < 8; ++i)
        if (!(p.adv[i] == 0.0)) return true;
      return false;
    case 3: case 7: return !Anamorphic6IsIdentity(p.adv);
    case 4: return !RadialSquashIsIdentity(p.adv);
    case 5: case 8: return !Merged6IsIdentity(p.adv);
    case 9: case 10: case 11: case 12: return true;
    default:
      ZV_ASSERT_TEXT(false, "0");
      return false;
  }
}

bool SolverLensEng::IsPlainClassic() const {
  return parms.model == 1 && parms.cubic == 0.0 && parms.quartic == 0.0 && parms.squash == 1.0 &&
         parms.centerU == 0.0 && parms.centerV == 0.0 && parms.squashSlope == 1.0;
}

void SolverLensEng::SelectKernels() {
  // Scales the corner (1, 1) to distance 1 from the centre: aspect 4/3 gives s = 5/3, xScale 0.8
  // and yScale -0.6.
  const double s = std::sqrt(1.0 + aspect * aspect);
  xScale = aspect / s;
  yScale = -1.0 / s;
  invXScale = s / aspect;
  invYScale = -s;
  twoTables = 0;
  branchSafe2 = 0.0;
  distortMany = undistortMany = nullptr;
  const int32_t m = parms.model;
  if (m < 1 || m > 12) return;  // the engine passes points through
  if (!noDistortion && !(std::isfinite(aspect) && aspect > 0.0 && FiniteParms(parms))) {
    // A damaged lens never maps a point as valid.
    distort = undistort = InvalidMap;
    distortDeriv = InvalidDeriv;
    return;
  }
  const double* a = parms.adv;
  switch (m) {
    case 1: {
      distort = ClassicDistort;
      undistort = ClassicUndistort;
      distortDeriv = ClassicDeriv;
      // The largest Classic radius inside the image. It lies at the corner for a positive squash;
      // for a negative one it lies on the u axis, which leaves just the aspect.
      const double reach = std::sqrt(std::max(parms.squash, 0.0) + aspect * aspect);
      const double q = parms.quadratic, c = parms.cubic, k = parms.quartic;
      if (parms.squash < 0.0) {
        if (q == 0.0 && c == 0.0 && k == 0.0) {
          table.Build(q, c, k, reach, false);
        } else {
          // The cubic term has no meaning for negative squared radii.
          twoTables = 1;
          table.Build(q, 0.0, k, reach, false);
          // For r2 = -s the multiplier 1 + q r2 + k r2^2 becomes 1 - q s + k s^2, hence the
          // flipped q and the kept k. The largest s is at u = 0, v = 1, where it equals -squash.
          negTable.Build(-q, 0.0, k, std::sqrt(-parms.squash), false);
        }
      } else {
        table.Build(q, c, k, reach, false);
      }
      return;
    }
    case 2:
      distort = Radial4Distort, undistort = Radial4Undistort, distortDeriv = Radial4Deriv;
      distortMany = Radial4DistortMany;
      branchSafe2 = BranchSafeRadius2(*this);
      return;
    case 6:
      distort = StdRadial4Distort, undistort = StdRadial4Undistort, distortDeriv = StdRadial4Deriv;
      undistortMany = StdRadial4UndistortMany;
      branchSafe2 = BranchSafeRadius2(*this);
      return;
    case 4:
      distort = RadialSquashDistort;
      undistort = RadialSquashUndistort;
      distortDeriv = RadialSquashDeriv;
      distortMany = LensMany<RadialSquashDistort>;
      branchSafe2 = BranchSafeRadius2(*this);
      return;
    case 3: case 7: case 5: case 8: {
      // Models 5 and 8 use one set of nine coefficients for both axes; 3 and 7 read adv[0..8] for
      // xCoef and adv[9..17] for yCoef. The rotation sits at a different index in each layout.
      const bool merged = m == 5 || m == 8;
      if (m == 3) distort = Anamorphic6Distort, undistort = Anamorphic6Undistort, distortDeriv = Anamorphic6Deriv;
      if (m == 7)
        distort = StdAnamorphic6Distort, undistort = StdAnamorphic6Undistort, distortDeriv = StdAnamorphic6Deriv;
      if (m == 5) distort = Merged6Distort, undistort = Merged6Undistort, distortDeriv = Merged6Deriv;
      if (m == 8) distort = StdMerged6Distort, undistort = StdMerged6Undistort, distortDeriv = StdMerged6Deriv;
      // Each of these models has a batch form in one direction only; Many takes the other point by
      // point.
      if (m == 3) distortMany = LensMany<Anamorphic6Distort>;
      if (m == 5) distortMany = LensMany<Merged6Distort>;
      if (m == 7) undistortMany = LensMany<StdAnamorphic6Undistort>;
      if (m == 8) undistortMany = LensMany<StdMerged6Undistort>;
      const double rot = merged ? a[13] : a[22];
      cosRot = std::cos(rot);
      sinRot = std::sin(rot);
      for (int32_t pass = 0; pass < 2; ++pass) {
        const double* c = merged ? a : a + 9 * pass;
        double* K = pass == 0 ? xCoef : yCoef;
        // Expands a series in r and cos 2t, cos 4t, cos 6t into monomials of x and y: K[0..1] have
        // degree 2, K[2..4] degree 4, K[5..8] degree 6, by falling powers of x. For example r^4
        // cos 4t = x^4 - 6 x^2 y^2 + y^4 and r^4 holds 2 x^2 y^2, so K[3] is 2 c[2] - 6 c[4]; c[3]
        // multiplies x^4 - y^4 and drops out.
        K[0] = c[0] + c[1];
        K[1] = c[0] - c[1];
        K[2] = c[2] + c[3] + c[4];
        K[3] = 2.0 * c[2] - 6.0 * c[4];
        K[4] = c[2] - c[3] + c[4];
        K[5] = c[5] + c[6] + c[7] + c[8];
        K[6] = 3.0 * c[5] + c[6] - 5.0 * c[7] - 15.0 * c[8];
        K[7] = 3.0 * c[5] - c[6] - 5.0 * c[7] + 15.0 * c[8];
        K[8] = c[5] - c[6] + c[7] - c[8];
      }
      // Takes the engine itself, so it runs after the rotation and coefficients are in place.
      branchSafe2 = BranchSafeRadius2(*this);
      return;
    }
    default:  // 9..12
      distort = FisheyeDistort;
      undistort = FisheyeUndistort;
      distortDeriv = FisheyeDeriv;
      distortMany = LensMany<FisheyeDistort>;
      undistortMany = LensMany<FisheyeUndistort>;
      plainQuadratic = a[0] == 0.0 && a[1] == 0.0 && a[2] == 0.0 && a[3] == 0.0;
      foldAngle = FisheyeFoldAngle(parms);
      return;
  }
}

// The sample count follows the edge's length on the image; a segment spanning more than 0.5 in u
// counts as horizontal. Aspect 16/9 gives it 178 samples and a vertical one 100; aspect 0.5 gives
// 100 and 200.
void SolverLensEng::EdgeBounds(bool dist, double x0, double y0, double x1, double y1, double F,
                               double box[4]) const {
  double k = 1.0;
  if (std::fabs(x1 - x0) > 0.5) {
    k = std::max(aspect, 1.0);
  } else if (aspect > 0.0 && aspect < 1.0) {
    k = 1.0 / aspect;
  }
  const int32_t n = static_cast<int32_t>(std::lround(k * 100.0));
  for (int32_t i = 0; i < n; ++i) {
    // t never reaches 1, so four calls in turn around a rectangle sample each corner once.
    const double t = static_cast<double>(i) / n;
    Point p(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t);
    if (!noDistortion) {
      int32_t ok = 0;
      p = dist ? Distort(p, F, &ok) : Undistort(p, F, &ok);
      if (!ok) continue;
    }
    box[0] = std::min(box[0], p.x);
    box[1] = std::min(box[1], p.y);
    box[2] = std::max(box[2], p.x);
    box[3] = std::max(box[3], p.y);
  }
}

void SolverLensEng::Many(bool dist, std::span<const Point> in, std::span<Point> out, std::span<int32_t> valid,
                        double F) const {
  const size_t n = in.size();
  ZV_ASSERT(out.size() >= n && (valid.empty() || valid.size() >= n));
  int32_t* ok = valid.empty() ? nullptr : valid.data();
  const LensDistortFn one = dist ? distort : undistort;
  if (noDistortion || !one) {
    std::copy(in.begin(), in.end(), out.begin());
    if (ok) std::fill(ok, ok + n, 1);
    return;
  }
  if (const LensBatchFn many = dist ? distortMany : undistortMany) {
    many(*this, in.data(), out.data(), ok, n, F);
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    out[i] = in[i];
    one(*this, out[i], in[i], F, ok ? ok + i : nullptr);
  }
}

void SolverLensEng::DistortMany(std::span<const Point> in, std::span<Point> out, std::span<int32_t> valid,
                                double F) const {
  Many(true, in, out, valid, F);
}

void SolverLensEng::UndistortMany(std::span<const Point> in, std::span<Point> out, std::span<int32_t> valid,
                                  double F) const {
  Many(false, in, out, valid, F);
}

void SolverLensEng::UndistortEdgeBounds(double x0, double y0, double x1, double y1, double F, double box[4]) const {
  EdgeBounds(false, x0, y0, x1, y1, F, box);
}

void SolverLensEng::DistortEdgeBounds(double x0, double y0, double x1, double y1, double F, double box[4]) const {
  EdgeBounds(true, x0, y0, x1, y1, F, box);
}

Point UndistortQuadratic(const Point& d, double k, double aspect, int32_t* valid) {
  const double rd = std::sqrt(aspect * aspect * d.x * d.x + d.y * d.y);
  int32_t ok = 1;
  Point out = d;
  if (rd != 0.0 && k != 0.0) {
    double r = rd;
    // For k < 0 the image radius r (1 + k r^2) peaks at r = 1 / sqrt(-3k), at two thirds of that
    // r. With k = -1/3 the fold is at r = 1 and image radius 2/3, so rd = 0.7 has no inverse.
    if (k < 0.0 && rd > 2.0 / 3.0 / std::sqrt(-3.0 * k)) {
      r = 1.0 / std::sqrt(-3.0 * k);  // beyond the fold: clamped to it
      ok = 0;
    } else {
      // Newton's method from r = rd nears the root from one side. For k < 0 the curve is concave
      // and the start lies below the root, so r rises without crossing the fold, where the slope
      // vanishes. The negated test also stops on NaN.
      for (int32_t i = 0; i < 100; ++i) {
        const double step = (rd - r * (1.0 + k * r * r)) / (1.0 + 3.0 * k * r * r);
        r += step;
        if (!(std::fabs(step) > 1e-16 * r)) break;
      }
    }
    out = d * (r / rd);
  }
  if (!Finite(out)) ok = 0;
  if (valid) *valid = ok;
  return out;
}

// ---- Classic ----

Point ClassicDistort(const SolverLensEng& e, Point& out, const Point& in, double F, int32_t* valid) {
  const SolverLensParms& p = e.parms;
  int32_t ok = 1;
  if (e.noDistortion) {
    out = in;
  } else if (e.plainQuadratic) {
    double r2 = e.aspect * e.aspect * in.x * in.x + in.y * in.y;
    if (p.zoomDistortion) r2 /= F * F;
    const double m = 1.0 + p.quadratic * r2;
    out = Point(in.x * m + p.centerU, in.y * m + p.centerV);
    // At the fold r2 = -1 / (3 quadratic), so m = 1 - 1/3; a smaller m lies past the peak.
    ok = !(p.quadratic < 0.0 && m < 2.0 / 3.0);
  } else {
    double v = in.y;
    // v is rescaled before the radius is taken, so ClassicUndistort undoes it last. With refFocal
    // 2, squashSlope 0.5 and F = 1 the factor is 2 / 1.5; at F = refFocal it is 1.
    if (p.squashSlope != 1.0) v = in.y * p.refFocal / ((p.refFocal - F) * p.squashSlope + F);
    double r2 = e.aspect * e.aspect * in.x * in.x + p.squash * v * v;
    if (p.zoomDistortion) r2 /= F * F;
    double m;
    if (e.twoTables && r2 < 0.0) {
      const double s = -r2;
      ok = s <= e.negTable.limit;
      m = 1.0 + e.negTable.quadratic * s + e.negTable.quartic * s * s;
    } else {
      m = e.table.Evaluate(r2, &ok);
    }
    out = Point(in.x * m + p.centerU, v * m + p.centerV);
  }
  if (!Finite(out)) ok = 0;
  if (valid) *valid = ok;
  return out;
}

Point ClassicUndistort(const SolverLensEng& e, Point& out, const Point& in, double F, int32_t* valid) {
  const SolverLensParms& p = e.parms;
  int32_t ok = 1;
  if (e.noDistortion) {
    out = in;
  } else {
    const double du = in.x - p.centerU, dv = in.y - p.centerV;
    if (e.plainQuadratic) {
      const double k = p.zoomDistortion ? p.quadratic / (F * F) : p.quadratic;
      out = UndistortQuadratic(Point(du, dv), k, e.aspect, &ok);
    } else {
      double r2 = e.aspect * e.aspect * du * du + p.squash * dv * dv;
      if (p.zoomDistortion) r2 /= F * F;
      // Stays 1 at r2 = 0, and for a negative r2 without a second table, where the coefficients
      // are all zero and only the centre moves.
      double ratio = 1.0;
      if (r2 > 0.0) {
        ok = e.table.Invert(std::sqrt(r2), ratio);
      } else if (r2 < 0.0 && e.twoTables) {
        ok = e.negTable.Invert(std::sqrt(-r2), ratio);
      }
      const double g = p.squashSlope != 1.0 ? ((p.refFocal - F) * p.squashSlope + F) / p.refFocal : 1.0;
      out = Point(du * ratio, dv * ratio * g);
    }
  }
  if (!Finite(out)) ok = 0;
  if (valid) *valid = ok;
  return out;
}

// Null is answered with out and the matrices untouched, so a caller must test the answer first.
const Point* ClassicDeriv(const SolverLensEng&, const Point&, Point&, double, Matrix&, Matrix&) { return nullptr; }

Point InvalidMap(const SolverLensEng&, Point& out, const Point& in, double, int32_t* valid) {
  out = in;
  if (valid) *valid = 0;
  return out;
}

// Keeps the matrix shapes of the model but fills them with zeros; a model number outside 1 .. 12
// gives no parameter columns.
const Point* InvalidDeriv(const SolverLensEng& e, const Point& in, Point& out, double, Matrix& dPt, Matrix& dParm) {
  out = in;
  dPt.Resize(2, 2);
  dPt.Zero();
  const int32_t n = e.parms.model >= 1 && e.parms.model <= 12 ? ObjLensParmCount(e.parms.model) : 0;
  dParm.Resize(2, n);
  dParm.Zero();
  return &out;
}
