/*
 * Tests polynomials for positivity on [0, 1] and on the unit square. Callers sample at the
 * positions PathNode gives; PathFromSamples turns one line of values into coefficients for
 * FirstNonPositive, while PositiveOnSquare takes a whole grid of samples. Both tests rest on
 * Bernstein coefficients, which bound the polynomial from below and above. The lookup tables are
 * built on first use and then only read.
 */
#include "lens/lensbranch.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace {

// Part of [0, 1] still to be searched; b[0] and the last coefficient in use are the polynomial's
// values at lo and hi.
struct Interval {
  double lo, hi;
  double b[RayPoly::kMax];
};

// ratio[d][k][j] = C(k, j) / C(d, j): monomial to Bernstein coefficients.
struct BernsteinTable {
  double ratio[RayPoly::kMax][RayPoly::kMax][RayPoly::kMax] = {};
  BernsteinTable() {
    double binom[RayPoly::kMax][RayPoly::kMax] = {};
    for (int32_t i = 0; i < RayPoly::kMax; ++i) {
      binom[i][0] = 1.0;
      for (int32_t j = 1; j <= i; ++j) binom[i][j] = binom[i - 1][j - 1] + (j < i ? binom[i - 1][j] : 0.0);
    }
    // For d = 2 the term t has the Bernstein coefficients 0, 1/2, 1.
    for (int32_t d = 0; d < RayPoly::kMax; ++d)
      for (int32_t k = 0; k <= d; ++k)
        for (int32_t j = 0; j <= k; ++j) ratio[d][k][j] = binom[k][j] / binom[d][j];
  }
};

// The inverse of the Vandermonde matrix at the path nodes.
struct NodeTable {
  double node[kPathNodes];
  double inv[kPathNodes][kPathNodes];
  NodeTable() {
    constexpr int32_t n = kPathNodes;
    double a[n][2 * n] = {};
    for (int32_t i = 0; i < n; ++i) {
      // Chebyshev nodes moved to [0, 1], ascending and clear of the ends; they keep the inversion
      // better conditioned than even spacing.
      node[i] = 0.5 * (1.0 - std::cos(std::numbers::pi * (i + 0.5) / n));
      double p = 1.0;
      for (int32_t j = 0; j < n; ++j, p *= node[i]) a[i][j] = p;
      a[i][n + i] = 1.0;
    }
    for (int32_t c = 0; c < n; ++c) {  // Gauss-Jordan with partial pivoting
      int32_t piv = c;
      for (int32_t r = c + 1; r < n; ++r)
        if (std::fabs(a[r][c]) > std::fabs(a[piv][c])) piv = r;
      for (int32_t k = 0; k < 2 * n; ++k) std::swap(a[c][k], a[piv][k]);
      const double d = a[c][c];
      for (int32_t k = 0; k < 2 * n; ++k) a[c][k] /= d;
      for (int32_t r = 0; r < n; ++r) {
        if (r == c) continue;
        const double f = a[r][c];
        for (int32_t k = 0; k < 2 * n; ++k) a[r][k] -= f * a[c][k];
      }
    }
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < n; ++j) inv[i][j] = a[i][n + j];
  }
};

const NodeTable& Nodes() {
  static const NodeTable t;
  return t;
}

}  // namespace

double PathNode(int32_t i) { return Nodes().node[i]; }

RayPoly PathFromSamples(const double v[kPathNodes]) {
  const NodeTable& t = Nodes();
  RayPoly p;
  p.n = kPathNodes;
  for (int32_t i = 0; i < kPathNodes; ++i) {
    double s = 0.0;
    for (int32_t j = 0; j < kPathNodes; ++j) s += t.inv[i][j] * v[j];
    p.c[i] = s;
  }
  return p;
}

// Sufficient, not necessary: true means positive throughout, false may only mean unproven. At
// degree 2, t^2 - t + 0.3 never drops below 0.05, yet its coefficients 0.3, -0.2, 0.3 would fail.
bool PositiveOnSquare(const double v[kPathNodes][kPathNodes]) {
  constexpr int32_t n = kPathNodes;
  static const BernsteinTable table;
  const auto& ratio = table.ratio[n - 1];
  // Monomial coefficients along t for every row, then along s; each line
  // then to the Bernstein basis.
  double a[n][n], b[n][n];
  for (int32_t i = 0; i < n; ++i) {
    const RayPoly row = PathFromSamples(v[i]);
    for (int32_t j = 0; j < n; ++j) a[i][j] = row.c[j];
  }
  for (int32_t j = 0; j < n; ++j) {
    double col[n];
    for (int32_t i = 0; i < n; ++i) col[i] = a[i][j];
    const RayPoly c = PathFromSamples(col);
    for (int32_t i = 0; i < n; ++i) b[i][j] = c.c[i];
  }
  // b[i][j]: coefficient of s^i t^j. Bernstein along s, then along t.
  for (int32_t j = 0; j < n; ++j) {
    double m[n];
    for (int32_t k = 0; k < n; ++k) {
      double x = 0.0;
      for (int32_t i = 0; i <= k; ++i) x += ratio[k][i] * b[i][j];
      m[k] = x;
    }
    // Copied back only now because each m[k] needs the unconverted b[i][j] with i up to k.
    for (int32_t k = 0; k < n; ++k) b[k][j] = m[k];
  }
  double least = 1e300, largest = 0.0;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t k = 0; k < n; ++k) {
      double x = 0.0;
      for (int32_t j = 0; j <= k; ++j) x += ratio[k][j] * b[i][j];
      // A NaN would pass unnoticed through min and max.
      if (!std::isfinite(x)) return false;
      least = std::min(least, x);
      largest = std::max(largest, std::fabs(x));
    }
  return least > 1e-9 * largest;
}

// Returns the first t where p is not positive, or 2.0 when there is none up to 1. With any set,
// some such t is enough, which can end the search sooner.
double FirstNonPositive(const RayPoly& p, bool any) {
  int32_t n = p.n;
  while (n > 1 && p.c[n - 1] == 0.0) --n;
  const int32_t d = n - 1;
  if (!(p.c[0] > 0.0)) return 0.0;
  // Positive throughout when the constant outweighs every other term.
  double rest = 0.0;
  for (int32_t k = 1; k < n; ++k) rest += std::fabs(p.c[k]);
  if (rest < p.c[0]) return 2.0;
  if (!std::isfinite(rest)) return 0.0;
  if (n <= 3) {
    // Linear or quadratic: the smaller positive root, stably.
    const double a = n == 3 ? p.c[2] : 0.0, b = p.c[1], c = p.c[0];
    double first = 2.0;
    if (a == 0.0) {
      if (b < 0.0) first = -c / b;
    } else {
      const double disc = b * b - 4.0 * a * c;
      if (disc >= 0.0) {
        // Avoids cancellation: 1 - 3t + 2t^2 gives q = 2 and the roots 1 and 0.5, of which 0.5 is
        // kept.
        const double q = -0.5 * (b + std::copysign(std::sqrt(disc), b));
        for (double r : {q / a, q != 0.0 ? c / q : -1.0})
          if (r >= 0.0) first = std::min(first, r);
      }
    }
    return first <= 1.0 ? first : 2.0;
  }
  if (any && !(p.At(1.0) > 0.0)) return 1.0;
  static const BernsteinTable table;
  const auto& ratio = table.ratio[d];
  // One right half waits per level, and a width below 1e-13 is reached after 44 halvings, so 64
  // entries suffice.
  constexpr int32_t kStack = 64;
  Interval stack[kStack];
  int32_t top = 0;
  Interval& first = stack[top++];
  first.lo = 0.0;
  first.hi = 1.0;
  for (int32_t k = 0; k < n; ++k) {
    double s = 0.0;
    for (int32_t j = 0; j <= k; ++j) s += ratio[k][j] * p.c[j];
    first.b[k] = s;
  }
  for (int32_t budget = 0; top > 0; ++budget) {
    Interval cur = stack[--top];
    if (!(cur.b[0] > 0.0)) return cur.lo;
    bool positive = true;
    for (int32_t k = 0; k < n && positive; ++k) positive = cur.b[k] > 0.0;
    if (positive) continue;
    if (!(cur.b[d] > 0.0) && (any || cur.hi - cur.lo < 1e-13)) return cur.hi;
    // Everything before lo is already known to be positive, so an undecided search answers early
    // rather than late.
    if (cur.hi - cur.lo < 1e-13 || budget > 4000 || top + 2 > kStack) return cur.lo;
    // Halve by de Casteljau; the left half is searched first.
    Interval left, right;
    double w[RayPoly::kMax];
    std::copy(cur.b, cur.b + n, w);
    // The outer values of each round become the halves' coefficients: 1, -1, 1 splits into 1, 0, 0
    // and 0, 0, 1.
    for (int32_t r = 0; r < n; ++r) {
      left.b[r] = w[0];
      right.b[d - r] = w[d - r];
      for (int32_t k = 0; k < d - r; ++k) w[k] = 0.5 * (w[k] + w[k + 1]);
    }
    const double mid = 0.5 * (cur.lo + cur.hi);
    left.lo = cur.lo;
    left.hi = right.lo = mid;
    right.hi = cur.hi;
    stack[top++] = right;
    stack[top++] = left;
  }
  return 2.0;
}
