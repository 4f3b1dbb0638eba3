#include "lens/lensbranch.h"

namespace {

struct Piece {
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
    for (int32_t d = 0; d < RayPoly::kMax; ++d)
      for (int32_t k = 0; k <= d; ++k)
        for (int32_t j = 0; j <= k; ++j) ratio[d][k][j] = binom[k][j] / binom[d][j];
  }
};

}  // namespace

double FirstNonPositive(const RayPoly& p) {
  const int32_t n = p.n, d = n - 1;
  if (!(p.c[0] > 0.0)) return 0.0;
  // Positive throughout when the constant outweighs every other term.
  double rest = 0.0;
  for (int32_t k = 1; k < n; ++k) rest += std::fabs(p.c[k]);
  if (rest < p.c[0]) return 2.0;
  static const BernsteinTable table;
  const auto& ratio = table.ratio[d];
  constexpr int32_t kStack = 64;
  Piece stack[kStack];
  int32_t top = 0;
  Piece& first = stack[top++];
  first.lo = 0.0;
  first.hi = 1.0;
  for (int32_t k = 0; k < n; ++k) {
    double s = 0.0;
    for (int32_t j = 0; j <= k; ++j) s += ratio[k][j] * p.c[j];
    first.b[k] = s;
  }
  for (int32_t budget = 0; top > 0; ++budget) {
    Piece cur = stack[--top];
    if (!(cur.b[0] > 0.0)) return cur.lo;
    bool positive = true;
    for (int32_t k = 0; k < n && positive; ++k) positive = cur.b[k] > 0.0;
    if (positive) continue;
    if (!(cur.b[d] > 0.0) && cur.hi - cur.lo < 1e-13) return cur.hi;
    if (cur.hi - cur.lo < 1e-13 || budget > 4000 || top + 2 > kStack) return cur.lo;
    // Halve by de Casteljau; the left half is searched first.
    Piece left, right;
    double w[RayPoly::kMax];
    std::copy(cur.b, cur.b + n, w);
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
