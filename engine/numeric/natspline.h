// Natural cubic splines through knots with strictly increasing x: the names the
// curve code uses for the spline library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "numeric/cuspline.h"

// Second derivatives y2 of the natural cubic spline through n knots; zeros for one
// or two knots. u is scratch of n doubles (allocated when null).
inline void NatSplineSetup(const double* x, const double* y, int32_t n, double* y2, double* u = nullptr) {
  CuSplineSetup(x, y, n, y2, u);
}

// Value at t; the end values outside the knots.
inline double NatSplineEval(const double* x, const double* y, const double* y2, int32_t n, double t) {
  return CuSplineEval(x, y, y2, n, t);
}

// The same set-up under the name the curve code uses.
inline void CuSplineSetup(const double* x, const double* y, int32_t n, double* y2) { NatSplineSetup(x, y, n, y2); }

// Natural second derivatives, the knots cut into independent pieces wherever
// two consecutive knots share their x (from the second and third knot on), so
// a doubled knot makes a corner. Pieces of one or two knots are straight.
inline void CuSplineSetupPieces(const double* x, const double* y, int32_t n, double* y2) {
  if (n <= 2) {
    CuSplineSetup(x, y, n, y2);
    return;
  }
  int32_t start = 0;
  for (int32_t i = 2; i < n; ++i) {
    if (x[i - 1] == x[i]) {
      CuSplineSetup(x + start, y + start, i - start, y2 + start);
      start = i;
    }
  }
  CuSplineSetup(x + start, y + start, n - start, y2 + start);
}

// Value at xv of a spline set up by CuSplineSetupPieces: the end values
// outside the knots; at a doubled knot the second copy starts the next piece.
inline double CuSplineEval(const double* x, const double* y, const double* y2, int32_t n, double xv) {
  if (n <= 0) return 0.0;
  if (n == 1 || xv <= x[0]) return y[0];
  if (xv >= x[n - 1]) return y[n - 1];
  int32_t lo = 0, hi = n - 1;
  while (hi - lo > 1) {
    const int32_t mid = (lo + hi) / 2;
    if (xv >= x[mid]) lo = mid;
    else hi = mid;
  }
  const double h = x[hi] - x[lo];
  if (h == 0.0) return y[lo];  // unreachable for sorted knots: xv lies strictly inside
  const double a = (x[hi] - xv) / h, b = (xv - x[lo]) / h;
  return a * y[lo] + b * y[hi] + ((a * a * a - a) * y2[lo] + (b * b * b - b) * y2[hi]) * (h * h) / 6.0;
}
