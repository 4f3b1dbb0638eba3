// Pick tests: does a mouse point hit a segment, a point or a rectangle's
// outline within the user's tolerance in pixels.
#pragma once

#include <cstdint>

#include "prefs/prefs.h"  // PickRadius

struct PickPoint {
  int32_t x, y;
};
struct PickPointD {
  double x, y;
};
struct PickRect {
  int32_t left, top, right, bottom;
};

// 1 when c lies within PickRadius (pixels, from the preferences) of the segment a-b, else 0.
int32_t PickNearSegment(PickPoint a, PickPoint b, PickPoint c);
// 1 when c lies within PickRadius of one of the rectangle's four edges.
int32_t PickNearRectEdge(PickPoint c, const PickRect& r);
// Squared distance from p to the segment a-b when below PickRadius squared,
// else -1.0. A segment of zero length is a point.
double PickSegmentDistance(PickPointD a, PickPointD b, PickPointD p);

inline int32_t RectWidth(const PickRect& r) { return r.right - r.left; }
