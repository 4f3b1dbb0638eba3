/*
 * Set-up routines turn knots and values into second derivatives by solving tridiagonal systems,
 * and evaluators find the interval around a position and blend its two ends. The open evaluators
 * for numbers, points and vectors share one search and one cubic formula, and return the end
 * values outside the knots; CuSplineEvalD extrapolates there instead. Periodic splines go through
 * the cyclic solver, which runs the plain one twice. The caller owns the arrays and must run the
 * matching set-up before evaluating. The only shared state is an atomic count of zero-width
 * intervals.
 */
#include "numeric/cuspline.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

std::atomic<int64_t> g_zeroWidth{0};

void ZeroWidth() {
  // fetch_add returns the count before the addition, so a single caller sees 0 and prints, even
  // when threads race.
  if (g_zeroWidth.fetch_add(1) == 0) std::fprintf(stderr, "cubic spline: zero-width knot interval\n");
}

// Bisection for xv strictly inside x[0] .. x[last].
inline void Bracket(const double* x, int32_t last, double xv, int32_t& lo, int32_t& hi) {
  lo = 0;
  hi = last;
  while (hi - lo > 1) {
    const int32_t mid = (lo + hi) >> 1;
    if (xv >= x[mid]) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
}

// A and B are the linear weights of the two ends and add up to 1. The cubic terms vanish at either
// knot, so the curve passes through ylo and yhi.
inline double Cubic(double A, double B, double h, double ylo, double yhi, double zlo, double zhi) {
  return A * ylo + B * yhi + ((A * A * A - A) * zlo + (B * B * B - B) * zhi) * (h * h) / 6.0;
}

// Finds the interval of xv; false (with the value in out) at the ends or on a
// zero-width interval.
template <class T>
bool Locate(const double* x, const T* y, int32_t n, double xv, int32_t& lo, int32_t& hi, T& out) {
  if (n <= 0) {
    out = T();
    return false;
  }
  if (n == 1 || xv <= x[0]) {
    out = y[0];
    return false;
  }
  if (xv >= x[n - 1]) {
    out = y[n - 1];
    return false;
  }
  Bracket(x, n - 1, xv, lo, hi);
  if (x[hi] - x[lo] == 0.0) {
    ZeroWidth();
    out = y[lo];
    return false;
  }
  return true;
}

}  // namespace

int64_t CuSplineZeroWidthCount() { return g_zeroWidth.load(); }

// The forward loop eliminates the sub-diagonal, using y2 and u for intermediate factors, and the
// backward loop turns them into second derivatives. For x = 0, 1, 2 and y = 0, 1, 0 the middle
// step has sig = 0.5, p = 2 and u = -3, so y2 becomes 0, -3, 0.
void CuSplineSetup(const double* x, const double* y, int32_t n, double* y2, double* scratch) {
  if (n <= 0) return;
  // With one or two knots the second derivatives are zero, which makes the curve a constant or a
  // straight line.
  if (n <= 2) {
    for (int32_t i = 0; i < n; ++i) y2[i] = 0.0;
    return;
  }
  std::vector<double> own;
  double* u = scratch;
  if (!u) {
    own.resize(static_cast<size_t>(n));
    u = own.data();
  }
  y2[0] = u[0] = 0.0;
  for (int32_t i = 1; i < n - 1; ++i) {
    const double sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
    const double p = sig * y2[i - 1] + 2.0;
    y2[i] = (sig - 1.0) / p;
    const double d = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
    u[i] = (6.0 * d / (x[i + 1] - x[i - 1]) - sig * u[i - 1]) / p;
  }
  y2[n - 1] = 0.0;
  for (int32_t k = n - 2; k >= 0; --k) y2[k] = y2[k] * y2[k + 1] + u[k];
}

void CuSplineSetupPieces(const double* x, const double* y, int32_t n, double* y2) {
  if (n <= 2) {
    CuSplineSetup(x, y, n, y2);
    return;
  }
  int32_t start = 0;
  // A piece ends at the first copy of a repeated knot and the next starts at the second, so the
  // value may jump there. Knots 0, 1, 1, 2 split into 0, 1 and 1, 2; evaluating at 1 takes the
  // right-hand piece.
  for (int32_t i = 2; i < n; ++i) {
    if (x[i - 1] == x[i]) {
      CuSplineSetup(x + start, y + start, i - start, y2 + start);
      start = i;
    }
  }
  CuSplineSetup(x + start, y + start, n - start, y2 + start);
}

double CuSplineEval(const double* x, const double* y, const double* y2, int32_t n, double xv) {
  int32_t lo, hi;
  double v;
  if (!Locate(x, y, n, xv, lo, hi, v)) return v;
  const double h = x[hi] - x[lo];
  return Cubic((x[hi] - xv) / h, (xv - x[lo]) / h, h, y[lo], y[hi], y2[lo], y2[hi]);
}
Point CuSplineEval2(const double* x, const Point* y, const Point* y2, int32_t n, double xv) {
  int32_t lo, hi;
  Point v;
  if (!Locate(x, y, n, xv, lo, hi, v)) return v;
  const double h = x[hi] - x[lo], A = (x[hi] - xv) / h, B = (xv - x[lo]) / h;
  return Point(Cubic(A, B, h, y[lo].x, y[hi].x, y2[lo].x, y2[hi].x), Cubic(A, B, h, y[lo].y, y[hi].y, y2[lo].y, y2[hi].y));
}
Vector CuSplineEval3(const double* x, const Vector* y, const Vector* y2, int32_t n, double xv) {
  int32_t lo, hi;
  Vector v;
  if (!Locate(x, y, n, xv, lo, hi, v)) return v;
  const double h = x[hi] - x[lo], A = (x[hi] - xv) / h, B = (xv - x[lo]) / h;
  return Vector(Cubic(A, B, h, y[lo].x, y[hi].x, y2[lo].x, y2[hi].x), Cubic(A, B, h, y[lo].y, y[hi].y, y2[lo].y, y2[hi].y),
                Cubic(A, B, h, y[lo].z, y[hi].z, y2[lo].z, y2[hi].z));
}

int CuSplineEvalD(const double* x, const double* y, const double* y2, int32_t n, double xv, double* value,
                  double* slope) {
  if (n <= 0) return -1;
  double v, s;
  int code;
  if (n == 1) {
    v = y[0];
    s = 0.0;
    code = 0;
  } else if (xv < x[0]) {
    const double h = x[1] - x[0];
    if (h == 0.0) {
      ZeroWidth();
      s = 0.0;
    } else {
      // The derivative of the first cubic at x[0]. With knots 0, 1, 2, values 0, 1, 0 and y2 = 0,
      // -3, 0 it is (6 + 3) / 6 = 1.5, so xv = -1 yields -1.5.
      s = (6.0 * (y[1] - y[0]) - (2.0 * y2[0] + y2[1]) * h * h) / (6.0 * h);
    }
    v = y[0] + (xv - x[0]) * s;
    code = 2;
  } else if (xv > x[n - 1]) {
    const double h = x[n - 1] - x[n - 2];
    if (h == 0.0) {
      ZeroWidth();
      s = 0.0;
    } else {
      s = ((2.0 * y2[n - 1] + y2[n - 2]) * h * h + 6.0 * (y[n - 1] - y[n - 2])) / (6.0 * h);
    }
    v = y[n - 1] + (xv - x[n - 1]) * s;
    code = 3;
  } else {
    int32_t lo, hi;
    Bracket(x, n - 1, xv, lo, hi);
    if (xv == x[n - 1]) {  // the last knot itself: the last interval
      lo = n - 2;
      hi = n - 1;
    }
    const double h = x[hi] - x[lo];
    if (h == 0.0) {
      ZeroWidth();
      v = y[lo];
      s = 0.0;
    } else {
      const double A = (x[hi] - xv) / h, B = (xv - x[lo]) / h, b = xv - x[lo];
      v = Cubic(A, B, h, y[lo], y[hi], y2[lo], y2[hi]);
      // The derivative of Cubic, multiplied out over the common denominator 6h; b is the distance
      // from the left knot. It must stay in step with Cubic.
      s = ((6.0 * b * h - 2.0 * h * h - 3.0 * b * b) * y2[lo] + 6.0 * (y[hi] - y[lo]) +
           (3.0 * b * b - h * h) * y2[hi]) /
          (6.0 * h);
    }
    code = 1;
  }
  if (value) *value = v;
  if (slope) *slope = s;
  return code;
}

// Elimination without row exchanges: gam keeps the scaled super-diagonal for the backward pass.
// The coefficient arrays are left unchanged, which lets SolveCyclicTridiag use them twice.
int SolveTridiag(const double* a, const double* b, const double* c, const double* r, double* x, int32_t n) {
  if (n <= 0) return 1;
  std::vector<double> gam(static_cast<size_t>(n));
  double bet = b[0];
  if (bet == 0.0) return 0;
  x[0] = r[0] / bet;
  for (int32_t j = 1; j < n; ++j) {
    gam[j] = c[j - 1] / bet;
    bet = b[j] - a[j] * gam[j];
    if (bet == 0.0) return 0;
    x[j] = (r[j] - a[j] * x[j - 1]) / bet;
  }
  for (int32_t j = n - 2; j >= 0; --j) x[j] -= gam[j + 1] * x[j + 1];
  return 1;
}

bool SolveCyclicTridiag(const double* a, const double* b, const double* c, const double* r, double* x, int32_t n) {
  if (n <= 0) return true;
  if (n == 1) {
    // With one unknown, both neighbours are the unknown itself, so the three coefficients add up.
    const double d = b[0] + a[0] + c[0];
    if (d == 0.0) return false;
    x[0] = r[0] / d;
    return true;
  }
  // The two corner entries are split off as a rank-one term (the Sherman-Morrison formula): solve
  // without them for r and for u, then combine the two solutions.
  const double alpha = a[0], beta = c[n - 1];
  // This choice makes bb[0] twice b[0], avoiding cancellation. If b[0] is zero, so is bb[0], and
  // the first solve returns failure.
  const double g = -b[0];
  std::vector<double> bb(b, b + n), u(static_cast<size_t>(n), 0.0), z(static_cast<size_t>(n));
  bb[0] = b[0] - g;
  bb[n - 1] = b[n - 1] - alpha * beta / g;
  if (!SolveTridiag(a, bb.data(), c, r, x, n)) return false;
  u[0] = g;
  u[n - 1] = beta;
  if (!SolveTridiag(a, bb.data(), c, u.data(), z.data(), n)) return false;
  const double f = (x[0] + alpha * x[n - 1] / g) / (1.0 + z[0] + alpha * z[n - 1] / g);
  for (int32_t i = 0; i < n; ++i) x[i] -= f * z[i];
  return true;
}

void CuSplineSetupPeriodic(const double* x, const double* y, int32_t n, double* y2) {
  if (n <= 0) return;
  if (n == 1) {
    y2[0] = 0.0;
    return;
  }
  std::vector<double> a(static_cast<size_t>(n)), b(a), c(a), r(a);
  // The interval before knot 0 is the closing one, from x[n-1] to x[n]. This is why x needs n + 1
  // entries while y and y2 have n.
  auto H = [&](int32_t i) { return i < 0 ? x[n] - x[n - 1] : x[i + 1] - x[i]; };
  for (int32_t i = 0; i < n; ++i) {
    const double hm = H(i - 1), hi = H(i);
    const double yp = y[(i + 1) % n], ym = y[(i - 1 + n) % n];
    a[i] = hm / 6.0;
    b[i] = (hm + hi) / 3.0;
    c[i] = hi / 6.0;
    // The right side is the change of slope at knot i, with neighbours taken around the ring. For
    // unit spacing and y = 0, 1, 0, -1, row 1 gives -1 - 1 = -2, and the solution is y2 = 0, -3,
    // 0, 3.
    r[i] = (yp - y[i]) / hi - (y[i] - ym) / hm;
  }
  // A failed solve leaves zeros, so evaluation falls back to straight lines between the knots.
  if (!SolveCyclicTridiag(a.data(), b.data(), c.data(), r.data(), y2, n))
    for (int32_t i = 0; i < n; ++i) y2[i] = 0.0;
}

double CuSplineEvalPeriodic(const double* x, const double* y, const double* y2, int32_t n, double xv) {
  if (n <= 0) return 0.0;
  const double period = x[n];
  if (n == 1 || period == 0.0) return y[0];
  if (!(period > 0.0) || !std::isfinite(xv)) return y[0];
  // Wrap into [0, period); fmod stands in for repeated steps, which never end for
  // far values.
  double t = std::fmod(xv, period);
  if (t < 0.0) t += period;
  // Adding the period to a tiny negative t can round to the period itself, which belongs to the
  // start.
  if (t >= period) t = 0.0;
  int32_t lo, hi;
  if (t < x[0]) {
    lo = 0;
    hi = 1;
  } else {
    Bracket(x, n, t, lo, hi);
  }
  const double h = x[hi] - x[lo];
  // Knot n is the start of the next period, so its value and second derivative come from index 0.
  const double ylo = y[lo], yhi = hi == n ? y[0] : y[hi];
  const double zlo = y2[lo], zhi = hi == n ? y2[0] : y2[hi];
  if (h == 0.0) {
    ZeroWidth();
    return ylo;
  }
  return Cubic((x[hi] - t) / h, (t - x[lo]) / h, h, ylo, yhi, zlo, zhi);
}

double PiecewiseLinearEval(const double* x, const double* y, int32_t n, double xv) {
  int32_t lo, hi;
  double v;
  if (!Locate(x, y, n, xv, lo, hi, v)) return v;
  // Locate has already ruled out a zero width. Knots 0 and 2 with values 10 and 20 give 12.5 at
  // 0.5.
  return y[lo] + (xv - x[lo]) / (x[hi] - x[lo]) * (y[hi] - y[lo]);
}
