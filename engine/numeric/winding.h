// The point-in-polygon rule of the whole program: the signed winding number,
// non-zero meaning inside. An edge counts when it crosses the point's row
// half-open (its lower end included, its upper end not), and only when the
// point lies strictly to its left (upward) or right (downward), so points on
// the bottom and left edges of a counter-clockwise square are inside and
// those on the top and right edges outside.
#pragma once

#include <cstdint>

#include "numeric/xform.h"

// Edges run from v[i] to v[i + 1] for i = 0 .. n - 1 (v holds n + 1 points);
// 0 for n <= 0.
int32_t WindingNumber(const Point& p, const Point* v, int32_t n);
// The same over n points packed x0, y0, x1, y1, ..., the last joined back to
// the first.
int32_t WindingNumber(double x, double y, const double* xy, int32_t n);
