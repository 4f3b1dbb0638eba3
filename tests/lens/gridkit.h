// Grid fixtures: calibration grids seen through a known lens, as grid cell ->
// aspect-scaled image position, with optional noise.
#pragma once

#include <cmath>
#include <functional>
#include <random>

#include "lens/gridrect.h"
#include "lens/lenseng.h"

constexpr double kGridF = 1.7;

struct GridShot {
  int32_t w = 1920, h = 1080;
  double aspect = 16.0 / 9.0;
  SolverLensParms lens;  // identity by default
  double spacing = 0.1;  // cell size in image heights / 2 (aspect-scaled units)
  double roll = 0.0;     // in-plane rotation of the grid, radians
  double tiltX = 0.0;    // tilt of the grid plane about its x axis, radians
  double distance = 30.0;  // grid distance in cells, for the tilt
  double noise = 0.0;    // image noise, aspect-scaled units
  int32_t minX = -12, maxX = 12, minY = -7, maxY = 7;

  // The undistorted, aspect-scaled position of a grid point.
  Point Flat(double gx, double gy) const {
    double x = gx, y = gy;
    if (tiltX != 0.0) {  // the plane turns about the x axis and is seen in perspective
      const double yy = y * std::cos(tiltX), zz = y * std::sin(tiltX);
      const double f = distance / (distance + zz);
      x *= f;
      y = yy * f;
    }
    const double c = std::cos(roll), s = std::sin(roll);
    return Point((c * x - s * y) * spacing, (s * x + c * y) * spacing);
  }
  // Through the lens; valid is false past a fold.
  Point Image(const SolverLensEng& e, double gx, double gy, bool* valid = nullptr) const {
    const Point f = Flat(gx, gy);
    int32_t ok = 1;
    const Point d = e.Distort(Point(f.x / aspect, f.y), kGridF, &ok);
    if (valid) *valid = ok != 0;
    return Point(d.x * aspect, d.y);
  }
  // Adds every cell whose image lies inside the frame.
  void Fill(GridRectifier& r, uint32_t seed = 1) const {
    SolverLensEng e(lens, aspect);
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, noise > 0 ? noise : 1.0);
    for (int32_t gy = minY; gy <= maxY; ++gy)
      for (int32_t gx = minX; gx <= maxX; ++gx) {
        bool ok = false;
        Point p = Image(e, gx, gy, &ok);
        if (!ok || std::fabs(p.x / aspect) > 1.0 || std::fabs(p.y) > 1.0) continue;
        if (noise > 0) p = Point(p.x + n(rng) * noise, p.y + n(rng) * noise);
        r.AddPoint(gx, gy, p.x, p.y);
      }
  }
  void Setup(GridRectifier& r) const {
    r.srcW = w;
    r.srcH = h;
    r.aspect = aspect;
    r.invAspect = 1.0 / aspect;
  }
};
