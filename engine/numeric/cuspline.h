// Interpolating cubic splines in second-derivative form: a set-up computes y2 once
// from the knots x and values y, evaluation needs x, y and y2. Open splines have
// natural ends; periodic splines take n + 1 knots, x[n] closing the period.
// Knots must be strictly increasing. An evaluation that meets a zero-width interval
// (damaged data) reports it once per process and returns the left knot's value.
#pragma once

#include <cstdint>

#include "numeric/xform.h"

// scratch: n doubles of work space, allocated here when null.
void CuSplineSetup(const double* x, const double* y, int32_t n, double* y2, double* scratch = nullptr);
// Independent natural pieces, split where a knot repeats (x[i-1] == x[i], i >= 2).
void CuSplineSetupPieces(const double* x, const double* y, int32_t n, double* y2);
// The end values outside the knots.
double CuSplineEval(const double* x, const double* y, const double* y2, int32_t n, double xv);
// Value and slope (either may be null). Returns -1 for n = 0 (outputs untouched),
// 0 for one knot, 1 inside, 2 before the first knot and 3 after the last (both
// extrapolated along the end tangent).
int CuSplineEvalD(const double* x, const double* y, const double* y2, int32_t n, double xv, double* value,
                  double* slope);
Point CuSplineEval2(const double* x, const Point* y, const Point* y2, int32_t n, double xv);
Vector CuSplineEval3(const double* x, const Vector* y, const Vector* y2, int32_t n, double xv);
// An evaluated spline's arrays (members x, y, y2) can be evaluated: knots, with
// a value and a second derivative each.
template <class Spline>
bool CuSplineArraysUsable(const Spline& s) {
  return !s.x.empty() && s.y.size() == s.x.size() && s.y2.size() == s.x.size();
}
void CuSplineSetupPeriodic(const double* x, const double* y, int32_t n, double* y2);
double CuSplineEvalPeriodic(const double* x, const double* y, const double* y2, int32_t n, double xv);
double PiecewiseLinearEval(const double* x, const double* y, int32_t n, double xv);
// a: sub-diagonal (a[0] unused), b: diagonal, c: super-diagonal (c[n-1] unused).
// Returns 1, or 0 on a zero pivot (x then partly written).
int SolveTridiag(const double* a, const double* b, const double* c, const double* r, double* x, int32_t n);
// Cyclic system: a[0] couples row 0 to x[n-1], c[n-1] row n-1 to x[0]. False when the
// inner tridiagonal solve fails.
bool SolveCyclicTridiag(const double* a, const double* b, const double* c, const double* r, double* x, int32_t n);

// Zero-width intervals met by evaluations so far (the first one is reported).
int64_t CuSplineZeroWidthCount();
