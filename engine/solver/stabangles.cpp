#include "solver/stabangles.h"

#include <algorithm>
#include <cmath>

void StabRotationAngles(const double m[3][3], double& u, double& v, double& roll) {
  double r[3][3];
  const double len = std::sqrt(m[0][0] * m[0][0] + m[0][1] * m[0][1] + m[0][2] * m[0][2]);
  const double s = (std::fabs(len - 1.0) > 1e-10 && len > 0.0) ? 1.0 / len : 1.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = m[i][j] * s;
  // Rz(a) Rx(b) Ry(c): r[2][1] = sin b, r[0][1] = -sin a cos b, r[1][1] = cos a cos b,
  // r[2][0] = -cos b sin c, r[2][2] = cos b cos c.
  const double b = std::asin(std::clamp(r[2][1], -1.0, 1.0));
  const double a = std::atan2(-r[0][1], r[1][1]);
  const double c = std::atan2(-r[2][0], r[2][2]);
  v = a;
  u = b;
  roll = c;
}
