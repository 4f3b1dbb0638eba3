/*
 * Adds up signed edge crossings of the point's row, +1 upward and -1 downward, through one edge
 * helper shared by both point layouts.
 */
#include "numeric/winding.h"

namespace {

// One edge's step of the winding number about (x, y).
inline int32_t EdgeStep(double x, double y, double x0, double y0, double x1, double y1) {
  const double side = (x1 - x0) * (y - y0) - (y1 - y0) * (x - x0);
  // A horizontal edge adds nothing: neither branch can then find y1 on the other side of y.
  if (y0 <= y) return (y1 > y && side > 0) ? 1 : 0;
  return (y1 <= y && side < 0) ? -1 : 0;
}

}  // namespace

int32_t WindingNumber(const Point& p, const Point* v, int32_t n) {
  int32_t wn = 0;
  for (int32_t i = 0; i < n; ++i) wn += EdgeStep(p.x, p.y, v[i].x, v[i].y, v[i + 1].x, v[i + 1].y);
  return wn;
}

int32_t WindingNumber(double x, double y, const double* xy, int32_t n) {
  int32_t wn = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t j = i + 1 < n ? i + 1 : 0;
    wn += EdgeStep(x, y, xy[2 * i], xy[2 * i + 1], xy[2 * j], xy[2 * j + 1]);
  }
  return wn;
}
