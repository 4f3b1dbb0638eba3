/*
 * Supplies the fixed chisel shape and turns orientation codes into flips of texture coordinates.
 */
#include "exchange/exgeom.h"

#include <utility>

void ChiselCorners(double a, Vector q[5]) {
  q[0] = Vector(0, 0, 0);
  q[1] = Vector(-a, -a, 3 * a);
  q[2] = Vector(-a, a, 3 * a);
  q[3] = Vector(a, a, 3 * a);
  q[4] = Vector(a, -a, 3 * a);
}

const int32_t kChiselTris[18] = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1, 2, 1, 3, 4, 3, 1};

int32_t TexFlipBits(int32_t code) {
  static const int32_t kBits[8] = {0, 6, 3, 5, 1, 4, 2, 7};
  return code >= 0 && code < 8 ? kBits[code] : 0;
}

void ApplyTexFlip(int32_t bits, double& u, double& v) {
  // The swap comes first: bits 5 take (0.2, 0.7) to (0.7, 0.2), then to (0.3, 0.2).
  if (bits & 4) std::swap(u, v);
  if (bits & 1) u = 1 - u;
  if (bits & 2) v = 1 - v;
}
