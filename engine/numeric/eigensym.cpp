/*
 * Diagonalises a symmetric matrix by sweeping over the upper triangle and rotating away one
 * element at a time. Each rotation updates the running eigenvalues in d, the remaining upper
 * elements of a and the columns of V. Sweeps repeat until the upper triangle is exactly zero or
 * the limit is reached; a is overwritten on the way.
 */
#include "numeric/eigensym.h"

#include <cmath>
#include <vector>

#include "foundation/crash.h"

namespace {

// Equals x = c*x - s*y and y = s*x + c*y on the old values; with tau = s / (1 + c) it is written
// as a small correction, which loses less to rounding.
inline void Rotate(double& x, double& y, double s, double tau) {
  const double g = x, h = y;
  x = g - s * (h + g * tau);
  y = h + s * (g - h * tau);
}

}  // namespace

bool EigenSymmetric(Matrix& a, Matrix& d, Matrix& V) {
  ZV_ASSERT_TEXT(a.m == a.n, "matA.m == matA.n");
  const int64_t n = a.m;
  d.Resize(n, 1);
  V.Resize(n, n);
  V.SetIdentity();
  if (a.m != a.n) return false;
  // b holds the diagonal as of the start of a sweep and z the sum of its changes during the sweep.
  std::vector<double> b(n), z(n, 0.0);
  for (int64_t p = 0; p < n; ++p) b[p] = d[p] = a(p, p);
  for (int sweep = 0; sweep < 50; ++sweep) {
    double sm = 0.0;
    for (int64_t p = 0; p < n - 1; ++p)
      for (int64_t q = p + 1; q < n; ++q) sm += std::fabs(a(p, q));
    // A NaN in the upper triangle can't pass this test, so such input ends in false after the last
    // sweep.
    if (sm == 0.0) return true;
    // The first three sweeps skip small elements and spend rotations on the large ones.
    const double thresh = sweep < 3 ? 0.2 * sm / static_cast<double>(n * n) : 0.0;
    for (int64_t p = 0; p < n - 1; ++p) {
      for (int64_t q = p + 1; q < n; ++q) {
        const double g = 100.0 * std::fabs(a(p, q));
        // An element negligible against both diagonal entries is dropped.
        if (n > 3 && std::fabs(d[p]) + g == std::fabs(d[p]) && std::fabs(d[q]) + g == std::fabs(d[q])) {
          a(p, q) = 0.0;
          continue;
        }
        if (!(std::fabs(a(p, q)) > thresh)) continue;
        double h = d[q] - d[p];
        double t;
        if (std::fabs(h) + g == std::fabs(h)) {
          t = a(p, q) / h;
        } else {
          const double theta = 0.5 * h / a(p, q);
          // The smaller root keeps the angle within 45 degrees. For diagonal 2, 2 and element 1,
          // theta is 0 and t is 1, giving eigenvalues 1 and 3.
          t = 1.0 / (std::fabs(theta) + std::sqrt(1.0 + theta * theta));
          if (theta < 0.0) t = -t;
        }
        const double c = 1.0 / std::sqrt(1.0 + t * t);
        const double s = t * c;
        const double tau = s / (1.0 + c);
        h = t * a(p, q);
        z[p] -= h;
        z[q] += h;
        d[p] -= h;
        d[q] += h;
        a(p, q) = 0.0;
        // Three ranges of j keep each access in the upper triangle.
        for (int64_t j = 0; j < p; ++j) Rotate(a(j, p), a(j, q), s, tau);
        for (int64_t j = p + 1; j < q; ++j) Rotate(a(p, j), a(j, q), s, tau);
        for (int64_t j = q + 1; j < n; ++j) Rotate(a(p, j), a(q, j), s, tau);
        for (int64_t j = 0; j < n; ++j) Rotate(V(j, p), V(j, q), s, tau);
      }
    }
    for (int64_t p = 0; p < n; ++p) {
      // Rebuilding d from the summed changes limits the rounding error built up by many small
      // updates.
      b[p] += z[p];
      d[p] = b[p];
      z[p] = 0.0;
    }
  }
  return false;
}
