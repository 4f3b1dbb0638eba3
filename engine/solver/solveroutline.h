// The usable area of a lens solver's source image: a roto spline's outline
// as a polygon.
#pragma once

#include <cstdint>
#include <vector>

#include "lens/lenssolver.h"

class SceneDoc;

// A roto spline's closed outline at a frame: a polygon in aspect-scaled
// image units (u times aspect, v) and whether the area outside it counts.
struct SplinePolygon {
  std::vector<double> xy;  // x0, y0, x1, y1, ... (closing point optional)
  double xscale = 1.0, yscale = 1.0;  // (w - 1) / w and (h - 1) / h of the shot's image
  bool inverted = false;
};

// The usable area of the source image as a polygon outline.
class PolygonOutline : public QyOutline {
 public:
  explicit PolygonOutline(SplinePolygon poly);
  bool Usable(double x, double y, double aspect) const override;
  double Perimeter() const override { return perimeter_; }
  void PointAtDistance(double dist, double& u, double& v) const override;

 private:
  SplinePolygon p_;
  double lo_[2] = {0, 0}, hi_[2] = {0, 0};
  double perimeter_ = 0.0;
};
