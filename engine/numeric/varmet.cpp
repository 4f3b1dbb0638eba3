/*
 * Minimises a cost over box-scaled parameters, building an inverse-Hessian estimate H from
 * successive gradients. Init carves one work block into the arrays the other methods share; the
 * caller then fills p, and Minimize converts it to scaled x and runs MinimizeScaled. There
 * Gradient fills g at x, LineSearch moves along xi to newPt and leaves its result in cost, and the
 * step taken and the change of gradient update H for the next direction. Evaluate reads p, so
 * ParamsFrom must run before a scaled point is scored.
 */
#include "numeric/varmet.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr int kMaxLineTrials = 2000;  // backstop; the step at least halves per trial

// A NaN cost ranks as infinitely high, so the line search cannot take it as a new best point.
double Comparable(double v) { return std::isnan(v) ? std::numeric_limits<double>::infinity() : v; }

// max(acc, v) that lets a NaN through, so that tests on the result fail.
double MaxNan(double acc, double v) { return (v <= acc) ? acc : v; }
}  // namespace

int VarMet::DerivKind(int) { return 1; }
int VarMet::MaxIterations() { return 60; }
// Counts restarts, so 3 allows four passes, each starting again with H as the identity.
int VarMet::Passes() { return 3; }
double VarMet::UpdateEps() { return 3e-8; }
// Follows UpdateEps, so overriding that moves this tolerance too; the default comes to 1.2e-7 in
// scaled units.
double VarMet::TolX() { return 4.0 * UpdateEps(); }
double VarMet::MaxStep() { return 0.01; }
double VarMet::Alpha() { return 1e-4; }
double VarMet::LineTolX() { return 1e-7; }
double VarMet::GradTol() { return 1e-5; }
double VarMet::DerivStep() { return 4e-5; }
bool VarMet::ClampToBox() { return false; }

void VarMet::Init(int nParams) {
  n = std::max(nParams, 0);
  // Eleven vectors of n, then H: for n = 3 that is 42 doubles with H at offset 33. A second Init
  // may move the block, so pointers copied out earlier go stale.
  work_.assign(static_cast<size_t>(n) * (n + 11), 0.0);
  double* b = work_.data();
  p = b;
  dg = b + n;
  g = b + 2 * n;
  hdg = b + 3 * n;
  newPt = b + 4 * n;
  xi = b + 5 * n;
  halfRange = b + 6 * n;
  centre = b + 7 * n;
  spare1 = b + 8 * n;
  spare2 = b + 9 * n;
  spare3 = b + 10 * n;
  H = b + 11 * n;
  h = DerivStep();
  for (int i = 0; i < n; ++i) {
    const double lo = LowerBound(i);
    const double hi = UpperBound(i);
    // A box of 2 to 6 gives centre 4 and half range 2, so scaled 0.5 stands for 5. Equal bounds
    // give half range 0, which pins the parameter to the centre.
    centre[i] = 0.5 * (lo + hi);
    halfRange[i] = 0.5 * (hi - lo);
    p[i] = 0.0;
  }
}

void VarMet::ParamsFrom(const double* x) {
  for (int i = 0; i < n; ++i) p[i] = halfRange[i] * x[i] + centre[i];
}

void VarMet::ClampPoint(double* x) const {
  if (!clamp_) return;
  for (int i = 0; i < n; ++i) x[i] = std::clamp(x[i], -1.0, 1.0);
}

// Drops the components that would leave the box at an active bound.
void VarMet::ProjectDirection(const double* x, double* dir) const {
  if (!clamp_) return;
  for (int i = 0; i < n; ++i)
    if ((x[i] >= 1.0 && dir[i] > 0.0) || (x[i] <= -1.0 && dir[i] < 0.0)) dir[i] = 0.0;
}

bool VarMet::EvaluateMany(const double*, int, double*) { return false; }

// The points Gradient scores (the centre, then each parameter's + and - or + point),
// with the same differences.
bool VarMet::GradientTogether(double& f0) {
  gradPoints_.assign(p, p + n);
  for (int i = 0; i < n; ++i) {
    const int kind = DerivKind(i);
    if (kind != 1 && kind != 2) continue;
    // Kept as an index, not a pointer, because the second insert below may reallocate the vector.
    const size_t at = gradPoints_.size();
    gradPoints_.insert(gradPoints_.end(), p, p + n);
    gradPoints_[at + i] = p[i] + h * halfRange[i];
    if (kind == 2) {
      gradPoints_.insert(gradPoints_.end(), p, p + n);
      gradPoints_[at + n + i] = p[i] - h * halfRange[i];
    }
  }
  const int count = n > 0 ? static_cast<int>(gradPoints_.size()) / n : 0;
  // With no parameter to differentiate there is only the centre, and Gradient scores that itself.
  if (count < 2) return false;
  gradCosts_.assign(static_cast<size_t>(count), 0.0);
  if (!EvaluateMany(gradPoints_.data(), count, gradCosts_.data())) return false;
  f0 = gradCosts_[0];
  // Walks the costs in the order the points were appended, so DerivKind must answer as it did
  // above. Kinds 1 and 2 for two parameters give centre, 0+, 1+, 1-, four costs in all.
  size_t k = 1;
  for (int i = 0; i < n; ++i) {
    const int kind = DerivKind(i);
    if (kind == 2) {
      g[i] = (gradCosts_[k] - gradCosts_[k + 1]) / (2.0 * h);
      k += 2;
    } else if (kind == 1) {
      g[i] = (gradCosts_[k++] - f0) / h;
    } else {
      g[i] = 0.0;
    }
  }
  return true;
}

double VarMet::Gradient(const double* x) {
  ParamsFrom(x);
  double together = 0.0;
  if (scoreTogether && GradientTogether(together)) return together;
  // The real parameter moves by h times its half range but the difference is divided by h alone,
  // so g is the slope in scaled units: half range 2 and h 4e-5 move p by 8e-5.
  const double f0 = Evaluate();
  for (int i = 0; i < n; ++i) {
    const double p0 = p[i];
    const int kind = DerivKind(i);
    if (kind == 2) {
      p[i] = p0 + h * halfRange[i];
      const double fp = Evaluate();
      p[i] = p0 - h * halfRange[i];
      const double fm = Evaluate();
      g[i] = (fp - fm) / (2.0 * h);
    } else if (kind == 1) {
      p[i] = p0 + h * halfRange[i];
      g[i] = (Evaluate() - f0) / h;
    } else {
      g[i] = 0.0;
    }
    // Puts the saved value back exactly, so p again describes x for the next parameter and for the
    // caller.
    p[i] = p0;
  }
  return f0;
}

bool VarMet::LineSearch(const double* xOld, double fOld, double* dir, double* xNew) {
  // Comes before the length is measured, so components removed at a bound do not use up the step
  // cap. g must already hold the gradient at xOld.
  ProjectDirection(xOld, dir);
  double a = 0.0;
  for (int i = 0; i < n; ++i) a = MaxNan(a, std::fabs(dir[i]));
  if (a == 0.0) {
    // Nothing to search along (a zero gradient): stay, which the step test reads as converged.
    for (int i = 0; i < n; ++i) xNew[i] = xOld[i];
    ParamsFrom(xNew);
    cost = fOld;
    return true;
  }
  // Scales the whole vector and so keeps its direction: a largest component of 0.05 under a cap of
  // 0.01 multiplies all by 0.2.
  if (a > stepCap)
    for (int i = 0; i < n; ++i) dir[i] *= stepCap / a;
  double slope = 0.0;
  for (int i = 0; i < n; ++i) slope += g[i] * dir[i];
  // A positive slope means H has produced an uphill direction; its reverse goes downhill.
  if (slope > 0.0) {
    for (int i = 0; i < n; ++i) dir[i] = -dir[i];
    slope = -slope;
    if (clamp_) {
      // The reversed direction may point out of the box: fall back to projected descent.
      ProjectDirection(xOld, dir);
      slope = 0.0;
      for (int i = 0; i < n; ++i) slope += g[i] * dir[i];
    }
  }
  double test = 0.0;
  for (int i = 0; i < n; ++i) test = MaxNan(test, std::fabs(dir[i]) / std::max(std::fabs(xOld[i]), 1.0));
  // Below this lambda the largest relative change is under LineTolX: a largest step of 0.01 with
  // |x| at most 1 gives 1e-5.
  const double lamMin = LineTolX() / test;

  // Best point so far: the start (lambda 0) until a trial is lower.
  double bestLam = 0.0, bestCost = Comparable(fOld);
  auto setPoint = [&](double lam) {
    // Lambda 0 copies xOld exactly, which lets MinimizeScaled recognise an unmoved point by
    // comparing with zero.
    for (int i = 0; i < n; ++i) xNew[i] = lam == 0.0 ? xOld[i] : xOld[i] + lam * dir[i];
    ClampPoint(xNew);
  };
  // Ends the search at the best point; re-evaluates only when that was not the last trial.
  auto keepBest = [&](double lastLam) {
    setPoint(bestLam);
    ParamsFrom(xNew);
    if (bestLam == 0.0)
      cost = fOld;
    else if (bestLam != lastLam)
      cost = Evaluate();
    return bestLam != 0.0;
  };

  // The negated comparison also sends a NaN lamMin here.
  if (!std::isfinite(slope) || !(lamMin > 0.0)) {
    setPoint(0.0);
    ParamsFrom(xNew);
    cost = fOld;
    return false;
  }

  const double alpha = Alpha();
  double lam = 1.0, lam2 = 0.0, f2 = 0.0;
  bool havePrev = false;
  for (int trial = 0; trial < kMaxLineTrials; ++trial) {
    setPoint(lam);
    ParamsFrom(xNew);
    cost = Evaluate();
    const double fc = Comparable(cost);
    if (fc < bestCost) {
      bestCost = fc;
      bestLam = lam;
    }
    if (lam < lamMin) {
      keepBest(lam);
      return false;
    }
    double decrease = lam * slope;
    // Clamping can shorten the move, so the expected decrease is taken from the displacement
    // really made.
    if (clamp_) {
      decrease = 0.0;
      for (int i = 0; i < n; ++i) decrease += g[i] * (xNew[i] - xOld[i]);
    }
    if (fc <= fOld + alpha * decrease) return true;

    double next;
    if (!std::isfinite(cost)) {
      next = 0.1 * lam;
    } else if (!havePrev) {
      // Minimum of the parabola through fOld with the known slope and through the new cost. With
      // fOld 1, slope -1, lam 1 and cost 1.5 it is 1 / (2 * 1.5), about 0.33.
      next = -slope * lam * lam / (2.0 * (cost - fOld - lam * slope));
    } else {
      // Fits fOld + slope*l + cb*l^2 + ca*l^3 through the last two finite trials; r1 and r2 are
      // what the straight line leaves over. The next step is the cubic's minimum.
      const double r1 = cost - fOld - lam * slope;
      const double r2 = f2 - fOld - lam2 * slope;
      const double ca = (r1 / (lam * lam) - r2 / (lam2 * lam2)) / (lam - lam2);
      const double cb = (-lam2 * r1 / (lam * lam) + lam * r2 / (lam2 * lam2)) / (lam - lam2);
      if (ca == 0.0) {
        next = -slope / (2.0 * cb);
      } else {
        const double disc = cb * cb - 3.0 * ca * slope;
        if (disc < 0.0) return keepBest(lam);  // no minimum of the cubic model
        next = (-cb + std::sqrt(disc)) / (3.0 * ca);
      }
    }
    if (!(next <= 0.5 * lam)) next = 0.5 * lam;  // also catches NaN
    if (std::isfinite(cost)) {
      lam2 = lam;
      f2 = cost;
      havePrev = true;
    }
    // With the cap above, the new lambda lies between a tenth and half of the old one.
    lam = std::max(next, 0.1 * lam);
  }
  keepBest(lam);
  return false;
}

bool VarMet::GradientConverged(const double* x, double gradTol) const {
  double test = 0.0;
  // Relative for costs above 1 and absolute below: a gradient of 0.001 at |x| up to 1 passes 1e-5
  // at cost 200 (5e-6) but not at cost 1.
  const double den = std::max(cost, 1.0);
  for (int i = 0; i < n; ++i) {
    double gi = g[i];
    // At an active bound a gradient pushing outwards does not count.
    if (clamp_ && ((x[i] >= 1.0 && gi < 0.0) || (x[i] <= -1.0 && gi > 0.0))) gi = 0.0;
    test = MaxNan(test, std::fabs(gi) * std::max(std::fabs(x[i]), 1.0) / den);
  }
  return test < gradTol;
}

int VarMet::MinimizeScaled(double* x) {
  const int passes = Passes();
  const int maxIter = MaxIterations();
  pass = 0;
  if (passes < 0) return VARMET_EXHAUSTED;
  clamp_ = ClampToBox();
  ClampPoint(x);
  const double tolX = TolX();
  const double gradTol = GradTol();
  const double eps = UpdateEps();
  for (pass = 0; pass <= passes; ++pass) {
    double f = Gradient(x);
    cost = f;
    for (int j = 0; j < n; ++j) {
      for (int k = 0; k < n; ++k) H[j * n + k] = 0.0;
      H[j * n + j] = 1.0;
      xi[j] = -g[j];
    }
    stepCap = MaxStep();
    for (iter = 1; iter <= maxIter; ++iter) {
      const bool moved = LineSearch(x, f, xi, newPt);
      f = cost;
      // Turns xi from the proposed direction into the step actually made, which the update of H
      // needs, and accepts the point even when the search failed, since it is the best one found.
      for (int i = 0; i < n; ++i) {
        xi[i] = newPt[i] - x[i];
        x[i] = newPt[i];
      }
      if (!moved) {
        // No decrease down to the minimum step. Where nothing moved and the
        // gradient there already meets its test, that is convergence.
        bool stayed = true;
        for (int i = 0; i < n; ++i) stayed = stayed && xi[i] == 0.0;
        return stayed && GradientConverged(x, gradTol) ? VARMET_CONVERGED : VARMET_STALLED;
      }
      double test = 0.0;
      for (int i = 0; i < n; ++i) test = MaxNan(test, std::fabs(xi[i]) / std::max(std::fabs(x[i]), 1.0));
      if (test < tolX) return VARMET_CONVERGED;

      // Must precede Gradient, which overwrites g.
      for (int i = 0; i < n; ++i) dg[i] = g[i];
      Gradient(x);
      if (GradientConverged(x, gradTol)) return VARMET_CONVERGED;

      for (int i = 0; i < n; ++i) dg[i] = g[i] - dg[i];
      for (int i = 0; i < n; ++i) {
        double s = 0.0;
        for (int j = 0; j < n; ++j) s += H[i * n + j] * dg[j];
        hdg[i] = s;
      }
      double fac = 0.0, fae = 0.0, sumdg = 0.0, sumxi = 0.0;
      for (int i = 0; i < n; ++i) {
        fac += dg[i] * xi[i];
        fae += dg[i] * hdg[i];
        sumdg += dg[i] * dg[i];
        sumxi += xi[i] * xi[i];
      }
      // When the step and the gradient change are nearly orthogonal, or either is tiny, the
      // reciprocal of fac would blow up; H is then left as it was.
      if (fac * fac > eps * sumdg * sumxi) {
        const double facInv = 1.0 / fac, faeInv = 1.0 / fae;
        // dg is reused for the vector of the third update term, so fac and fae have to be summed
        // before this.
        for (int i = 0; i < n; ++i) dg[i] = facInv * xi[i] - faeInv * hdg[i];
        for (int i = 0; i < n; ++i)
          for (int j = 0; j < n; ++j)
            H[i * n + j] += facInv * xi[i] * xi[j] - faeInv * hdg[i] * hdg[j] + fae * dg[i] * dg[j];
      }
      for (int i = 0; i < n; ++i) {
        double s = 0.0;
        for (int j = 0; j < n; ++j) s += H[i * n + j] * g[j];
        xi[i] = -s;
      }
    }
  }
  return VARMET_EXHAUSTED;
}

int VarMet::Minimize() {
  std::vector<double> x(static_cast<size_t>(n));
  // A start outside the box maps beyond 1 in size: 7 in a box of 2 to 6 becomes 1.5. A zero half
  // range would divide by zero, so it maps to 0.
  for (int i = 0; i < n; ++i) x[i] = halfRange[i] != 0.0 ? (p[i] - centre[i]) / halfRange[i] : 0.0;
  return MinimizeScaled(x.data());
}
