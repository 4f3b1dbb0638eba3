/*
 * Searches for the parameter vector of lowest cost by BFGS steps, on scaled values p whose bounds
 * lie at -1 and 1. Init has to run first, then x gets its start, then Minimize passes the scaled
 * start to MinimizeScaled, which alternates LineSearch and Gradient. They share g, H, maxStep and
 * cost as members, and x moves with the points tried until Minimize puts the result there.
 */
#include "geoh/jeovarmet.h"

#include <algorithm>
#include <cmath>

// Calls the virtual bounds, so the derived class must have them ready. A negative count becomes 0,
// and H and the work vectors are sized by the searched parameters, not by n.
void JeoVarMet::Init(int32_t count) {
  n = std::max(count, 0);
  x.assign(n, 0.0);
  halfRange.assign(n, 0.0);
  centre.assign(n, 0.0);
  free_.clear();
  for (int32_t i = 0; i < n; ++i) {
    const double lo = LowerBound(i), hi = UpperBound(i);
    // Bounds 10 and 30 give centre 20 and half-range 10, so SetX turns a scaled 0.5 into 25.
    centre[i] = (lo + hi) / 2;
    halfRange[i] = (hi - lo) / 2;
    // Equal or inverted bounds (from a scene file) cannot scale: such a
    // parameter is held at its lower bound and left out of the search.
    if (halfRange[i] > 0 && std::isfinite(halfRange[i])) {
      free_.push_back(i);
    } else {
      centre[i] = lo;
      halfRange[i] = 0;
    }
  }
  const size_t m = free_.size();
  H.assign(m * m, 0.0);
  dg.assign(m, 0.0), g.assign(m, 0.0), hdg.assign(m, 0.0), pnew.assign(m, 0.0), xi.assign(m, 0.0);
}

// Writes the searched parameters alone; held ones keep their value in x. The bounds set the scale
// here and do not clamp the result.
void JeoVarMet::SetX(const std::vector<double>& p) {
  for (size_t k = 0; k < free_.size(); ++k) x[free_[k]] = halfRange[free_[k]] * p[k] + centre[free_[k]];
}

void JeoVarMet::Fill(FomSet& s) {
  s.MarkStale();
  FillFom(s);
  ++evaluations;
}

int JeoVarMet::Minimize() {
  std::vector<int32_t> counts;
  BlockCounts(counts);
  for (FomSet& s : sets) {
    s.Free();
    s.Create(counts);
  }
  // A held parameter goes to its lower bound, which Init left in centre, whatever start value the
  // caller gave.
  for (int32_t i = 0; i < n; ++i)
    if (halfRange[i] == 0) x[i] = centre[i];
  std::vector<double> p(free_.size());
  for (size_t k = 0; k < free_.size(); ++k) p[k] = (x[free_[k]] - centre[free_[k]]) / halfRange[free_[k]];
  const int r = MinimizeScaled(p);
  // The search can end with x and the sets at some other point, so the result is set and evaluated
  // once more.
  SetX(p);
  Fill(sets[2]);
  cost = Value(sets[2]);
  return r;
}

// Both ways of ending a pass share the restarts counter. With 3 passes, the first three tiny steps
// each reset H to the identity and go on; the fourth returns 1. Running out of iterations a fourth
// time returns 0.
int JeoVarMet::MinimizeScaled(std::vector<double>& p) {
  const int32_t passes = Passes(p);
  const int32_t limit = MaxIterations();
  restarts = 0;
  if (passes < 0) return 0;
  const size_t m = p.size();
  for (;;) {
    // Restart.
    SetX(p);
    Gradient(p);
    bool fresh = true;
    while (fresh) {
      fresh = false;
      std::fill(H.begin(), H.end(), 0.0);
      for (size_t i = 0; i < m; ++i) H[i * m + i] = 1.0, xi[i] = -g[i];
      maxStep = MaxStep();
      iteration = 1;
      while (iteration <= limit) {
        LineSearch(p, xi, pnew);
        // From here xi is the step really taken, which the line search may have shortened or
        // reversed; the update of H needs that one.
        for (size_t i = 0; i < m; ++i) xi[i] = pnew[i] - p[i], p[i] = pnew[i];
        double t = 0;
        for (size_t i = 0; i < m; ++i) t = std::max(t, std::abs(xi[i]) / std::max(std::abs(p[i]), 1.0));
        if (t < TolX()) {
          if (++restarts <= passes) {
            fresh = true;
            break;
          }
          return 1;
        }
        dg = g;
        Gradient(p);
        t = 0;
        for (size_t i = 0; i < m; ++i) t = std::max(t, std::abs(g[i]) * std::max(std::abs(p[i]), 1.0));
        if (t / std::max(cost, 1.0) < GradTol()) return 1;
        for (size_t i = 0; i < m; ++i) dg[i] = g[i] - dg[i];
        for (size_t i = 0; i < m; ++i) {
          double s = 0;
          for (size_t j = 0; j < m; ++j) s += H[i * m + j] * dg[j];
          hdg[i] = s;
        }
        double fac = 0, fae = 0, sumdg = 0, sumxi = 0;
        for (size_t i = 0; i < m; ++i) fac += dg[i] * xi[i], fae += dg[i] * hdg[i], sumdg += dg[i] * dg[i], sumxi += xi[i] * xi[i];
        // Skips the update when dg and xi are almost orthogonal or zero, where dividing by fac
        // would swamp H.
        if (fac * fac > UpdateEps() * sumdg * sumxi) {
          const double a = 1 / fac, b = 1 / fae;
          for (size_t i = 0; i < m; ++i) dg[i] = a * xi[i] - b * hdg[i];  // dg now holds u
          for (size_t i = 0; i < m; ++i)
            for (size_t j = 0; j < m; ++j)
              H[i * m + j] += a * xi[i] * xi[j] - b * hdg[i] * hdg[j] + fae * dg[i] * dg[j];
        }
        for (size_t i = 0; i < m; ++i) {
          double s = 0;
          for (size_t j = 0; j < m; ++j) s += H[i * m + j] * g[j];
          xi[i] = -s;
        }
        ++iteration;
      }
    }
    if (iteration > limit && ++restarts > passes) return 0;
  }
}

void JeoVarMet::LineSearch(const std::vector<double>& p, std::vector<double>& dir, std::vector<double>& out) {
  const size_t m = p.size();
  FomSet &base = sets[0], &copy = sets[1], &trial = sets[2], &prev = sets[3];
  double big = 0;
  for (double v : dir) big = std::max(big, std::abs(v));
  if (big > maxStep)
    for (double& v : dir) v *= maxStep / big;
  double slope = 0;
  for (size_t i = 0; i < m; ++i) slope += g[i] * dir[i];
  // An uphill direction is turned round, so that the decrease test and the backtracking formulas
  // below see a slope that is not positive.
  if (slope > 0) {
    for (double& v : dir) v = -v;
    slope = -slope;
  }
  double t = 0;
  for (size_t i = 0; i < m; ++i) t = std::max(t, std::abs(dir[i]) / std::max(std::abs(p[i]), 1.0));
  const double lambdaMin = t > 0 ? LineTolX() / t : 2.0;  // no step at all: below any lambda
  SetX(p);
  Fill(base);
  const double f0 = Value(base);
  copy.CopyFrom(base);
  double fOld = f0, lambda = 1, lambda2 = 0, f2 = 0;
  out.resize(m);
  for (;;) {
    for (size_t i = 0; i < m; ++i) out[i] = p[i] + lambda * dir[i];
    SetX(out);
    Fill(trial);
    // The copy is renewed from the untouched base for each trial, so support lost to one trial
    // does not carry over to the next.
    copy.CopyFrom(base);
    trial.MatchSupport(copy);
    double f = Value(trial);
    cost = f;
    if (lambda < lambdaMin) {
      out = p;
      cost = f0;
      return;
    }
    if (f <= fOld + Alpha() * lambda * slope) return;
    double lt;
    if (lambda == 1) {
      // Minimum of the parabola through both costs and the slope: from 10 to 12 with slope -4 it
      // is 4 / (2 * 6), about 0.33.
      lt = -slope / (2 * (f - fOld - slope));
    } else {
      prev.MatchSupport(trial);
      fOld = Value(copy);
      f = Value(trial);
      cost = f;
      f2 = Value(prev);
      const double r1 = f - fOld - lambda * slope, r2 = f2 - fOld - lambda2 * slope;
      const double a = (r1 / (lambda * lambda) - r2 / (lambda2 * lambda2)) / (lambda - lambda2);
      const double b = (-lambda2 * r1 / (lambda * lambda) + lambda * r2 / (lambda2 * lambda2)) / (lambda - lambda2);
      if (a == 0) {
        lt = -slope / (2 * b);
      } else {
        const double disc = b * b - 3 * a * slope;
        if (disc < 0) return;
        lt = (std::sqrt(disc) - b) / (3 * a);
      }
      lt = std::min(lt, 0.5 * lambda);
    }
    prev.CopyFrom(trial);
    lambda2 = lambda;
    // Together with the cap of half above, a later lambda stays between a tenth and a half of the
    // one before.
    lambda = std::max(lt, 0.1 * lambda);
  }
}

void JeoVarMet::Gradient(const std::vector<double>& p) {
  SetX(p);
  const double h = DerivStep();
  FomSet &plus = sets[4], &minus = sets[5];
  for (size_t k = 0; k < free_.size(); ++k) {
    const int32_t i = free_[k];
    const double x0 = x[i];
    // The shift is in units of x but the division below uses h alone, which makes g the derivative
    // by p. With h 4e-5 and half-range 10, x moves by 4e-4 each way.
    x[i] = x0 + h * halfRange[i];
    Fill(plus);
    x[i] = x0 - h * halfRange[i];
    Fill(minus);
    minus.MatchSupport(plus);
    g[k] = (Value(plus) - Value(minus)) / (2 * h);
    x[i] = x0;
  }
}
