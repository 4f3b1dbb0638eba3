/*
 * Tests a mouse point against segments and rectangle outlines, using the pick radius from the
 * preferences. A box grown by the radius settles the cheap cases, and slanted segments go on to a
 * squared distance, which needs no square root. The radius is loaded once per call, so one test
 * works with one value throughout.
 */
#include "viewmodel/base/pick.h"

#include <algorithm>

namespace {

// c inside the box of a-b grown by r, bounds included (in 64 bits: no overflow).
bool InGrownBox(PickPoint a, PickPoint b, PickPoint c, int64_t r) {
  return c.x >= int64_t{std::min(a.x, b.x)} - r && c.x <= int64_t{std::max(a.x, b.x)} + r &&
         c.y >= int64_t{std::min(a.y, b.y)} - r && c.y <= int64_t{std::max(a.y, b.y)} + r;
}

bool Between(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

// Squared distance from p to the segment a-b (a and b distinct).
double SegmentDist2(double ax, double ay, double bx, double by, double px, double py) {
  // Projects p on the line and clamps t to the ends. For a = (0,0), b = (10,0), p = (13,4), t is
  // 1.3, clamped to 1, leaving (3,4) and a result of 25. Equal ends would divide by zero.
  const double dx = bx - ax, dy = by - ay;
  double t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
  t = std::clamp(t, 0.0, 1.0);
  const double ex = px - (ax + t * dx), ey = py - (ay + t * dy);
  return ex * ex + ey * ey;
}

}  // namespace

int32_t PickNearSegment(PickPoint a, PickPoint b, PickPoint c) {
  const int64_t r = PickRadius.load();
  if (!InGrownBox(a, b, c, r)) return 0;
  // Horizontal, vertical and zero-length segments are settled by the box alone, so SegmentDist2
  // gets distinct ends.
  if (a.x == b.x || a.y == b.y) return 1;
  const double d2 = SegmentDist2(a.x, a.y, b.x, b.y, c.x, c.y);
  return d2 < static_cast<double>(r) * static_cast<double>(r) ? 1 : 0;
}

int32_t PickNearRectEdge(PickPoint c, const PickRect& rc) {
  const int64_t r = PickRadius.load();
  const int64_t l = rc.left, t = rc.top, rt = rc.right, b = rc.bottom;
  // An edge is hit inside a band of r on both sides. With a rectangle from 0 to 100 and r = 4,
  // (50,3) hits the top edge, while (50,50) hits nothing.
  const bool acrossX = Between(c.x, l - r, rt + r);
  const bool acrossY = Between(c.y, t - r, b + r);
  if (acrossX && Between(c.y, t - r, t + r)) return 1;
  if (acrossX && Between(c.y, b - r, b + r)) return 1;
  if (acrossY && Between(c.x, l - r, l + r)) return 1;
  if (acrossY && Between(c.x, rt - r, rt + r)) return 1;
  return 0;
}

double PickSegmentDistance(PickPointD a, PickPointD b, PickPointD p) {
  const double r = PickRadius.load();
  double d2;
  if (a.x == b.x && a.y == b.y) {
    d2 = (p.x - a.x) * (p.x - a.x) + (p.y - a.y) * (p.y - a.y);
  } else {
    if (p.x < std::min(a.x, b.x) - r || p.x > std::max(a.x, b.x) + r || p.y < std::min(a.y, b.y) - r ||
        p.y > std::max(a.y, b.y) + r)
      return -1.0;
    d2 = SegmentDist2(a.x, a.y, b.x, b.y, p.x, p.y);
  }
  // A miss is -1.0 because 0 is a real answer, for a point exactly on the segment.
  return d2 < r * r ? d2 : -1.0;
}
