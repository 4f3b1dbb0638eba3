// Lasso polygons that meet the inside rule's ties and roundings, and the
// points that probe a polygon at a scale: on its vertices, on its edges and
// just beside them.
#pragma once

#include <cmath>
#include <vector>

#include "numeric/xform.h"

struct LassoShape {
  const char* what;
  std::vector<Point> poly;
};

// Level edges and repeated points, slivers a few units of the last place
// high, nearly level edges, and bands too thin for the margins to be sure of
// the side test.
inline std::vector<LassoShape> LassoEdgeShapes() {
  const double u = std::ldexp(1.0, -52);
  return {
      {"stairs with level edges and repeats",
       {{-1, -1}, {0, -1}, {0, -1}, {0, -0.5}, {0.5, -0.5}, {0.5, 0}, {1, 0}, {1, 1}, {1, 1}, {-1, 1}, {-1, 0}}},
      {"slivers", {{-1, 0}, {1, u}, {1, 2 * u}, {-1, 3 * u}, {0.25, 0.5}, {-0.75, 4 * u}, {-0.75, -u}}},
      {"nearly level edges", {{-1, -0.5}, {1, -0.5 + u}, {1, 0.5}, {0.5, 0.5 - u}, {-1, 0.5 + u}}},
      {"bands near the underflow", {{-1, 0}, {1, 1e-290}, {0.5, 0.5}, {-0.5, 2e-290}, {-0.75, 3e-290}}},
  };
}

// The scales the shapes are tried at: as drawn, far down and far up.
inline std::vector<double> LassoScales() { return {1.0, std::ldexp(1.0, -400), std::ldexp(1.0, 17)}; }

// A polygon scaled, with its probe points: the base points scaled, and each
// vertex, each edge's midpoint and the points just left of and just above
// each vertex; xy holds the polygon's coordinates in pairs.
struct LassoProbe {
  std::vector<Point> poly, pts;
  std::vector<double> xy;
};

inline LassoProbe ScaledLassoProbe(const std::vector<Point>& shape, const std::vector<Point>& base, double scale) {
  LassoProbe p;
  for (const Point& q : shape) p.poly.emplace_back(q.x * scale, q.y * scale);
  for (const Point& q : base) p.pts.emplace_back(q.x * scale, q.y * scale);
  const size_t n = p.poly.size();
  for (size_t i = 0; i < n; ++i) {
    const Point a = p.poly[i], b = p.poly[(i + 1) % n];
    p.pts.push_back(a);
    p.pts.emplace_back(0.5 * (a.x + b.x), 0.5 * (a.y + b.y));
    p.pts.emplace_back(std::nextafter(a.x, -HUGE_VAL), a.y);
    p.pts.emplace_back(a.x, std::nextafter(a.y, HUGE_VAL));
  }
  for (const Point& q : p.poly) p.xy.push_back(q.x), p.xy.push_back(q.y);
  return p;
}
