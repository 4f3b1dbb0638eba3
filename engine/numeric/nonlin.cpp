/*
 * Fits parameters to residuals by Gauss-Newton steps taken in scaled coordinates, where each box
 * becomes -1..+1. Init sizes the matrices and reads the bounds, the caller then writes p, and
 * Solve carries p into x and iterates. In each round Jacobian fills J and base, a least-squares
 * solve gives the step, and the RMS at the new point decides whether the step is taken whole,
 * shortened or dropped. Evaluate reads p and writes r, so r describes the last point tried, while
 * x holds the iterate.
 */
#include "numeric/nonlin.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// NaN compares as worse than anything.
double Comparable(double v) { return std::isnan(v) ? std::numeric_limits<double>::infinity() : v; }
}  // namespace

int NonLin::DerivKind(int) { return 1; }
int NonLin::MaxIterations() { return 60; }
// In scaled units: for a box of 2..6 the half range is 2, so a probe moves the parameter by 8e-5.
double NonLin::DerivStep() { return 4e-5; }
int NonLin::LineSearchSteps() { return 10; }
double NonLin::StepTol() { return 1e-8; }
double NonLin::MaxStep() { return 0.08; }
double NonLin::SvThreshold() { return -1e-6; }

void NonLin::Init(int nParams, int nResiduals) {
  n = std::max(nParams, 0);
  m = std::max(nResiduals, 0);
  p.Resize(n, 1);
  r.Resize(m, 1);
  J.Resize(m, n);
  base.Resize(m, 1);
  fwd.Resize(m, 1);
  x.Resize(n, 1);
  step.Resize(n, 1);
  saved.Resize(n, 1);
  halfRange.Resize(n, 1);
  centre.Resize(n, 1);
  // A box of 2..6 gives centre 4 and half range 2, so a start of p = 5 becomes x = 0.5 in Solve.
  for (int i = 0; i < n; ++i) {
    const double lo = LowerBound(i);
    const double hi = UpperBound(i);
    centre[i] = 0.5 * (lo + hi);
    halfRange[i] = 0.5 * (hi - lo);
    p[i] = 0.0;
  }
}

double NonLin::Rms() const {
  double s = 0.0;
  for (int j = 0; j < m; ++j) s += r[j] * r[j];
  return std::sqrt(s / m);
}

void NonLin::ParamsFromScaled() {
  for (int i = 0; i < n; ++i) p[i] = halfRange[i] * x[i] + centre[i];
}

void NonLin::ClampScaled() {
  for (int i = 0; i < n; ++i) x[i] = std::clamp(x[i], -1.0, 1.0);
}

double NonLin::EvaluateRms() {
  ParamsFromScaled();
  Evaluate();
  return Rms();
}

double NonLin::Jacobian() {
  const double c = EvaluateRms();
  // The probes below overwrite r, so base keeps the residuals at x for the forward difference and
  // for the step solve.
  base = r;
  const double h = DerivStep();
  for (int i = 0; i < n; ++i) {
    const double p0 = p[i];
    const int kind = DerivKind(i);
    if (kind == 2) {
      p[i] = p0 + h * halfRange[i];
      Evaluate();
      fwd = r;
      p[i] = p0 - h * halfRange[i];
      Evaluate();
      // fwd is the upper probe and r the lower one, so the sign is that of the negated residuals,
      // and the solved step is added to x.
      for (int j = 0; j < m; ++j) J(j, i) = (r[j] - fwd[j]) / (2.0 * h);
      p[i] = p0;
    } else if (kind == 1) {
      p[i] = p0 + h * halfRange[i];
      Evaluate();
      for (int j = 0; j < m; ++j) J(j, i) = (base[j] - r[j]) / h;
      p[i] = p0;
    } else {
      for (int j = 0; j < m; ++j) J(j, i) = 0.0;
    }
  }
  return c;
}

bool NonLin::Solve() {
  for (int i = 0; i < n; ++i) {
    // A box of zero width holds its parameter at the centre.
    x[i] = halfRange[i] != 0.0 ? (p[i] - centre[i]) / halfRange[i] : 0.0;
  }
  const int maxIter = MaxIterations();
  const int lineSteps = LineSearchSteps();
  const double thr = SvThreshold();
  iter = 1;
  double startRms = std::numeric_limits<double>::quiet_NaN();
  bool converged = false;
  while (iter <= maxIter) {
    const double c = Comparable(Jacobian());
    if (iter == 1) startRms = c;
    if (J.SolveLeastSquares(step, base, thr, &sv) < 0) break;
    double d = 0.0;
    for (int i = 0; i < n; ++i) d = std::max(d, std::fabs(step[i]));
    if (!(d >= StepTol())) {
      converged = d < StepTol();  // not for a non-finite step
      break;
    }
    const double cap = MaxStep();
    // One factor for all components keeps the direction: a largest component of 0.2 under the
    // default cap of 0.08 scales the step by 0.4.
    if (cap / d < 1.0)
      for (int i = 0; i < n; ++i) step[i] *= cap / d;

    saved = x;
    for (int i = 0; i < n; ++i) x[i] = saved[i] + step[i];
    ClampScaled();
    const double o = Comparable(EvaluateRms());
    if (!(o < c)) {
      // Line search on shrinking fractions of the step; trials stay in the box.
      double best = o, factor = 1.0, f = 1.0;
      // With the defaults the fractions run 0.81, 0.6561 and so on down to about 0.12. A worse
      // trial ends the search only after one has beaten the full step.
      for (int k = 0; k < lineSteps; ++k) {
        f *= 0.81;
        for (int i = 0; i < n; ++i) x[i] = saved[i] + f * step[i];
        ClampScaled();
        const double w = Comparable(EvaluateRms());
        if (w < best) {
          best = w;
          factor = f;
        } else if (w > best && best < o) {
          break;
        }
      }
      if (!(best < c)) {
        x = saved;
        break;
      }
      // x holds the last trial, which need not be the best one, so the best point is rebuilt from
      // saved.
      for (int i = 0; i < n; ++i) x[i] = saved[i] + factor * step[i];
      ClampScaled();
    }
    ++iter;
  }
  // Leave p, r and rms all describing the returned point.
  rms = EvaluateRms();
  // Success: converged, or better than the start. Stopping where it began
  // without converging (nothing better found, a failed step solve) is a failure.
  if (maxIter < 1 || converged) return true;
  return Comparable(rms) < startRms;
}
