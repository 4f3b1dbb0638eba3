// Natural cubic splines through knots with strictly increasing x: the names the
// curve code uses for the spline library.
#pragma once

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
