// Barycentric mixing weights by a least-squares fit with the sum as a fourth
// equation.
#include <algorithm>

#include "mesh/meshaxs.h"
#include "numeric/matrix.h"

namespace zv {

int32_t SolveMixingCoefficients(const Vector& A, const Vector& B, const Vector& C, const Vector& P, double* abc) {
  double a[4 * 3] = {A.x, B.x, C.x, A.y, B.y, C.y, A.z, B.z, C.z, 1, 1, 1};
  const double rhs[4] = {P.x, P.y, P.z, 1};
  double v[3 * 3], w[3], work[3];
  if (SvdDecompose(a, v, 4, 3, w, work) != -1) {
    abc[0] = abc[1] = abc[2] = 1.0 / 3.0;
    return 0;
  }
  const double wmax = std::max({w[0], w[1], w[2]});
  // x = V diag(1/w) U^t rhs, small singular values dropped.
  double utb[3];
  for (int32_t j = 0; j < 3; ++j) {
    double s = 0;
    if (w[j] > 1e-6 * wmax) {
      for (int32_t i = 0; i < 4; ++i) s += a[i * 3 + j] * rhs[i];
      s /= w[j];
    }
    utb[j] = s;
  }
  for (int32_t i = 0; i < 3; ++i) {
    double s = 0;
    for (int32_t j = 0; j < 3; ++j) s += v[i * 3 + j] * utb[j];
    abc[i] = s;
  }
  return 1;
}

}  // namespace zv
