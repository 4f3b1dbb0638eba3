/*
 * Closes a spline's point list into a polygon, measures it once, and answers two questions about
 * it: whether an image point is in the usable area, and which point lies at a given distance along
 * the outline. The constructor must leave the first point repeated at the end, because both
 * queries walk consecutive pairs and would otherwise miss the last edge. They share its bounds and
 * perimeter and change nothing.
 */
#include "solver/solveroutline.h"

#include <algorithm>
#include <cmath>
#include <utility>

PolygonOutline::PolygonOutline(SplinePolygon poly) : p_(std::move(poly)) {
  std::vector<double>& xy = p_.xy;
  xy.resize(xy.size() & ~size_t(1));
  const size_t n = xy.size() / 2;
  if (n > 0 && (xy[0] != xy[2 * n - 2] || xy[1] != xy[2 * n - 1])) {  // closed: the first point again at the end
    xy.push_back(xy[0]);
    xy.push_back(xy[1]);
  }
  if (xy.empty()) return;
  lo_[0] = hi_[0] = xy[0];
  lo_[1] = hi_[1] = xy[1];
  for (size_t i = 1; i < xy.size() / 2; ++i) {
    for (int k = 0; k < 2; ++k) {
      lo_[k] = std::min(lo_[k], xy[2 * i + k]);
      hi_[k] = std::max(hi_[k], xy[2 * i + k]);
    }
    perimeter_ += std::hypot(xy[2 * i] - xy[2 * i - 2], xy[2 * i + 1] - xy[2 * i - 1]);
  }
}

bool PolygonOutline::Usable(double x, double y, double aspect) const {
  const double X = x * aspect * p_.xscale, Y = y * p_.yscale;
  bool inside = false;
  if (X >= lo_[0] && X <= hi_[0] && Y >= lo_[1] && Y <= hi_[1]) {
    const std::vector<double>& xy = p_.xy;
    int32_t wn = 0;
    for (size_t i = 0; i + 1 < xy.size() / 2; ++i) {
      const double ax = xy[2 * i], ay = xy[2 * i + 1], bx = xy[2 * i + 2], by = xy[2 * i + 3];
      const double cross = (bx - ax) * (Y - ay) - (X - ax) * (by - ay);
      // Each edge counts its lower end but not its upper one, so a corner shared by two edges is
      // not counted twice.
      if (ay <= Y) {
        if (by > Y && cross > 0) ++wn;
      } else if (by <= Y && cross < 0) {
        --wn;
      }
    }
    inside = wn != 0;
  }
  return inside != p_.inverted;
}

void PolygonOutline::PointAtDistance(double dist, double& u, double& v) const {
  const std::vector<double>& xy = p_.xy;
  u = v = 0.0;
  if (xy.empty()) return;
  u = xy[0];
  v = xy[1];
  if (!(perimeter_ > 0.0) || !std::isfinite(dist)) return;
  // Distances wrap round the outline both ways: with a perimeter of 40, -5 becomes 35 and 45
  // becomes 5.
  dist = std::fmod(dist, perimeter_);
  if (dist < 0.0) dist += perimeter_;
  for (size_t i = 1; i < xy.size() / 2; ++i) {
    const double dx = xy[2 * i] - xy[2 * i - 2], dy = xy[2 * i + 1] - xy[2 * i - 1];
    const double len = std::hypot(dx, dy);
    if (dist <= len && len > 0.0) {
      const double t = dist / len;
      u = xy[2 * i - 2] + t * dx;
      v = xy[2 * i - 1] + t * dy;
      return;
    }
    dist -= len;
  }
  u = xy[0];
  v = xy[1];
}
