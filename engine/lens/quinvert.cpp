/*
 * Builds and queries a lookup table that inverts a radial polynomial over the range where it
 * rises. Build stores the coefficients, lets SetReach settle how far out the polynomial can be
 * followed, samples it up to there and fits a spline with input and output swapped. SetReach leans
 * on a small root finder for the derivative: sign changes count the roots, bisection isolates one
 * and damped Newton steps refine it. Invert and Evaluate read the state that Build leaves, so new
 * coefficients need a new Build.
 */
#include "lens/quinvert.h"

#include <algorithm>
#include <cmath>

#include "foundation/crash.h"
#include "numeric/natspline.h"

namespace {
// Serves both as a radius and as a squared radius, so without a fold Evaluate accepts squared
// radii up to 1e10.
constexpr double kNoFold = 1e10;
constexpr int32_t kMaxScan = 100000;  // a damaged polynomial never scans forever
}  // namespace

void QuinvertTable::Clear() {
  quadratic = cubic = quartic = reach = foldRadius = limit = endValue = endRatio = 0.0;
  folds = count = refine = 0;
  Free();
}

// Swapping with an empty vector gives the memory back, which clear() need not do. count keeps its
// old value, so after a bare Free no Invert may run until Build has refilled the arrays.
void QuinvertTable::Free() {
  std::vector<double>().swap(distR);
  std::vector<double>().swap(undR);
  std::vector<double>().swap(spline2);
}

double QuinvertTable::F(double r) const {
  const double r2 = r * r;
  return r * (1.0 + quadratic * r2 + cubic * r2 * r + quartic * r2 * r2);
}

double QuinvertTable::FPrime(double r) const {
  const double r2 = r * r;
  return 1.0 + 3.0 * quadratic * r2 + 4.0 * cubic * r2 * r + 5.0 * quartic * r2 * r2;
}

// The multiplier is returned even past the limit; only *valid tells the caller so. The square root
// serves the odd power alone and is skipped when cubic is 0.
double QuinvertTable::Evaluate(double r2, int32_t* valid) const {
  double m = 1.0 + quadratic * r2 + quartic * r2 * r2;
  if (cubic != 0.0) m += cubic * r2 * std::sqrt(r2);
  if (valid) *valid = r2 <= limit ? 1 : 0;
  return m;
}

void QuinvertTable::SetFold(double r) {
  folds = 1;
  reach = foldRadius = r;
  limit = r * r;
  endValue = F(r);
}

void QuinvertTable::SetReach(double wanted) {
  const double R = wanted == 0.0 ? 10.0 : 1.05 * wanted;
  // With no negative coefficient f' stays at 1 or more for r >= 0, so there is no fold to look
  // for.
  if (quadratic >= 0.0 && cubic >= 0.0 && quartic >= 0.0) {
    folds = 0;
    reach = R;
    endValue = F(R);
    foldRadius = limit = kNoFold;
    return;
  }
  if (cubic == 0.0 && quartic == 0.0) {
    ZV_ASSERT_TEXT(quadratic < 0.0, "quadratic < 0.0");
    // Root of 1 + 3 k2 r^2: k2 = -0.12 gives 1 / sqrt(0.36) = 1.667.
    SetFold(1.0 / std::sqrt(-3.0 * quadratic));
    return;
  }
  // Walk outward until f stops growing or covers R.
  double a = 0.1, step = 0.1, fa = 0.0, g = a, past = 0.0;
  for (int32_t n = 0;; ++n) {
    g = a + step;
    const double h = F(g);
    if (n >= kMaxScan) break;
    // The negated test also catches NaN. A failure halves the step and retries from the last good
    // radius a, until a step under 5e-5 fails too; g then falls back to the rising side.
    if (!(std::isfinite(h) && fa <= h && FPrime(g) >= 0.0)) {
      past = g;
      if (step < 5e-5) {
        g = a;
        break;
      }
      step *= 0.5;
    } else {
      if (R <= g && R <= h) break;
      a = g;
      fa = h;
    }
  }
  // The scan stops just short of a fold: its root lies between a and the
  // nearest point found past it.
  if (past > g && CountFoldRoots(g, past) == 1) {
    RefineFoldRoot(g, past);
    return;
  }
  // No single root just past the scan's end, so the whole range from 0 is searched. If that
  // isolates none, g itself becomes the fold, and folds is 1 even when the scan merely covered R.
  const int32_t n = CountFoldRoots(0.0, g);
  double lo = 0.0, hi = 0.0;
  if (n == 1) {
    RefineFoldRoot(0.0, g);
  } else if (n > 1 && IsolateFoldRoot(0.0, g, lo, hi)) {
    RefineFoldRoot(lo, hi);
  } else {
    SetFold(g);
  }
}

// Newton on f' from the midpoint, with a step that would leave [lo, hi] halved until it fits. The
// z reached is recorded as the fold even when the loop stops early.
int32_t QuinvertTable::RefineFoldRoot(double lo, double hi) {
  double z = 0.5 * (lo + hi);
  int32_t steps = 0;
  for (; steps < 20; ++steps) {
    const double p = FPrime(z);
    if (std::fabs(p) < 1e-13) break;
    const double dp = 6.0 * quadratic * z + 12.0 * cubic * z * z + 20.0 * quartic * z * z * z;
    double d = p / dp;
    if (!std::isfinite(d)) break;
    bool stop = false;
    while (z - d < lo || z - d > hi) {
      d *= 0.5;
      if (std::fabs(d) < 1e-6) {
        stop = true;
        break;
      }
    }
    if (stop) break;
    z -= d;
  }
  SetFold(z);
  return steps;
}

namespace {
// Coefficients of powers 0..5 of f'.
void FoldCoefs(double k2, double k3, double k4, double c[6]) {
  c[0] = 1.0;
  c[1] = 0.0;
  c[2] = 3.0 * k2;
  c[3] = 4.0 * k3;
  c[4] = 5.0 * k4;
  c[5] = 0.0;
}
double Binom(int32_t n, int32_t k) {
  double r = 1.0;
  for (int32_t i = 1; i <= k; ++i) r = r * (n - k + i) / i;
  return r;
}
}  // namespace

// Bisects with the lower half first, so an inner fold is preferred to an outer one. The outputs
// are written only on success.
bool QuinvertTable::IsolateFoldRoot(double lo, double hi, double& outLo, double& outHi, int32_t depth) const {
  if (depth > 64 || !(hi > lo)) return false;
  const double mid = 0.5 * (lo + hi);
  if (hi - lo < 1.0) {
    double c[6], t[6];
    FoldCoefs(quadratic, cubic, quartic, c);
    for (int32_t j = 0; j < 6; ++j) {
      t[j] = 0.0;
      // Taylor shift: t holds the coefficients of f' in powers of (r - mid).
      for (int32_t i = 5; i >= j; --i) t[j] += Binom(i, j) * c[i] * std::pow(mid, i - j);
    }
    const double w = 0.5 * (hi - lo);
    const double w2 = w * w, w3 = w2 * w, w4 = w3 * w, w5 = w4 * w;
    // Within w of mid an odd power takes either sign, an even one only that of its coefficient.
    // The two sums therefore enclose f', and an enclosure without 0 rules out a root.
    const double lower = t[0] - std::fabs(t[1]) * w + std::min(t[2], 0.0) * w2 - std::fabs(t[3]) * w3 +
                         std::min(t[4], 0.0) * w4 - std::fabs(t[5]) * w5;
    const double upper = t[0] + std::fabs(t[1]) * w + std::max(t[2], 0.0) * w2 + std::fabs(t[3]) * w3 +
                         std::max(t[4], 0.0) * w4 + std::fabs(t[5]) * w5;
    if (lower > 0.0 || upper < 0.0) return false;
    if (std::fabs(t[0]) < 1e-6 || hi - lo < 1e-4) {
      outLo = lo;
      outHi = hi;
      return true;
    }
  }
  const double halves[2][2] = {{lo, mid}, {mid, hi}};
  for (const auto& h : halves) {
    const int32_t n = CountFoldRoots(h[0], h[1]);
    if (n == 1) {
      outLo = h[0];
      outHi = h[1];
      return true;
    }
    if (n >= 2 && IsolateFoldRoot(h[0], h[1], outLo, outHi, depth + 1)) return true;
  }
  return false;
}

int32_t QuinvertTable::CountSignChanges(const double* v, int32_t n) {
  int32_t changes = 0;
  double last = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    if (v[i] == 0.0) continue;
    if (last != 0.0 && (v[i] > 0.0) != (last > 0.0)) ++changes;
    last = v[i];
  }
  return changes;
}

// The sign changes exceed the number of roots inside (a, b) by an even number or not at all: 0
// means none, 1 exactly one, 2 or more leaves it open.
int32_t QuinvertTable::CountFoldRoots(double a, double b) const {
  if (cubic == 0.0 && quartic == 0.0) {
    ZV_ASSERT_TEXT(false, "0");
    return 0;
  }
  const int32_t deg = quartic != 0.0 ? 4 : 3;
  double c[6];
  FoldCoefs(quadratic, cubic, quartic, c);
  // Bernstein coefficient i is the blossom at (a x (deg - i), b x i): the sum
  // over powers k of c_k e_k / C(deg, k), e_k the elementary symmetric sums.
  double v[6] = {0, 0, 0, 0, 0, 0};
  for (int32_t i = 0; i <= deg; ++i) {
    double bi = 0.0;
    for (int32_t k = 0; k <= deg; ++k) {
      double ek = 0.0;
      for (int32_t j = std::max(0, k - (deg - i)); j <= std::min(i, k); ++j)
        ek += Binom(i, j) * Binom(deg - i, k - j) * std::pow(b, j) * std::pow(a, k - j);
      bi += c[k] * ek / Binom(deg, k);
    }
    v[i] = Binom(deg, i) * bi;
  }
  return CountSignChanges(v, 6);
}

void QuinvertTable::Build(double k2, double k3, double k4, double wanted, bool fine) {
  Free();
  quadratic = k2;
  cubic = k3;
  quartic = k4;
  SetReach(wanted);
  refine = fine ? 0 : 1;
  const int32_t N = fine ? kFine : kCoarse;
  distR.assign(static_cast<size_t>(N), 0.0);
  undR.assign(static_cast<size_t>(N), 0.0);
  spline2.assign(static_cast<size_t>(N), 0.0);
  const double h = reach / (N - 1);
  count = N;
  for (int32_t i = 1; i < N; ++i) {
    const double r = i * h;
    undR[i] = r;
    distR[i] = F(r);
    // The spline needs strictly increasing abscissae, so the table is cut before the first sample
    // that fails to grow. The arrays keep N entries; only the first count are valid.
    if (!(distR[i - 1] < distR[i]) || !std::isfinite(distR[i])) {
      count = i;
      break;
    }
  }
  endRatio = count > 1 ? undR[count - 1] / distR[count - 1] : 1.0;
  std::vector<double> scratch(static_cast<size_t>(count));
  NatSplineSetup(distR.data(), undR.data(), count, spline2.data(), scratch.data());
}

bool QuinvertTable::Invert(double x, double& ratio) const {
  if (x <= 0.0) {
    ratio = 1.0;
    return true;
  }
  if (count < 2 || x > distR[count - 1] || !std::isfinite(x)) {
    ratio = endRatio;
    return false;
  }
  double r = NatSplineEval(distR.data(), undR.data(), spline2.data(), count, x);
  if (refine) {
    double e = x - F(r);
    for (int32_t i = 0; i < 20 && std::fabs(e) >= 1e-13; ++i) {
      r += e / FPrime(r);
      // Newton has left the sampled range or become NaN. Otherwise, with k2 = 0.1 and x = 1.1, it
      // settles at r = 1 and the ratio is 0.909.
      if (!(r <= undR[count - 1])) {
        ratio = endRatio;
        return false;
      }
      e = x - F(r);
    }
  }
  ratio = r / x;
  return std::isfinite(ratio);
}
