// The closed outline of a roto spline at a frame (or of any points with
// corner flags): a polyline fine enough for drawing, hit tests and inside
// tests, in shot coordinates (x from -aspect to +aspect, y from -1 at the top
// to +1). Smooth runs are cubic splines over the chord lengths of the control
// polygon: one periodic spline without corners, natural splines from corner
// to corner otherwise, subdivided until each chord's midpoint lies within the
// tolerance of the curve. Outlines are built on the calling thread and only
// read afterwards.
#pragma once

#include <cstdint>
#include <vector>

#include "numeric/winding.h"
#include "numeric/xform.h"

class SceneDoc;

// Tolerance of every spline outline.
constexpr double kSplineOutlineTolerance = 0.001;

struct SplineOutline {
  double tolerance = kSplineOutlineTolerance;
  int32_t inverted = 0;
  double xscale = 1.0, yscale = 1.0;  // (W - 1) / W and (H - 1) / H of the shot's image
  // Control points in outline order (starting at a corner when there is
  // one), the first repeated at the end, with the running chord length, the
  // corner flag and the spline track of each.
  std::vector<Point> cps;
  std::vector<double> ctldis;
  std::vector<char> corners;
  std::vector<int32_t> tracks;
  int32_t cornerCount = 0;
  double perimeter = 0.0;
  // The vertices with their curve parameters (the chord-length scale of
  // ctldis); the last equals the first for a closed outline.
  std::vector<double> params;
  std::vector<Point> points;
  double minX = 1e30, minY = 1e30, maxX = -1e30, maxY = -1e30;

  // Builds the outline of n points (corner flags one byte each, non-zero a
  // corner); inverted 0 and scales 1; tracks are the input indexes.
  void FromPoints(int32_t n, const Point* pts, const char* cornerFlags, double tol = kSplineOutlineTolerance);
  // The point at a control-point fraction: floor(x) a track, the fraction
  // running towards the next control point. (0, 0) when no control point
  // carries the track or the outline is empty.
  Point UVAtCPFrac(double x) const;
  // The control-point fraction of a curve parameter, wrapped into
  // [0, perimeter) first; 0 for an empty outline.
  double CPFracAtPerimeter(double t) const;
  // For each of H image rows the ascending columns where the outline crosses
  // it (-aspect and +aspect on the centres of the first and last column).
  std::vector<std::vector<double>> RowCrossings(int32_t W, int32_t H, double aspect) const;
  // The inside test of an edge-normalised image point (x, y in -1 .. 1): the
  // bounding box, then the non-zero winding number, flipped when inverted.
  bool Claims(double x, double y, double aspect) const {
    const double u = aspect * x * xscale, v = y * yscale;
    const bool in = u >= minX && u <= maxX && v >= minY && v <= maxY &&
                    WindingNumber(Point(u, v), points.data(), static_cast<int32_t>(points.size()) - 1) != 0;
    return in != (inverted != 0);
  }
  // The straight-line length of the outline's vertices.
  double Length() const;
  // The point at a distance along the vertices (wrapped into the length).
  Point PointAtDistance(double d) const;

  // Collects control points (skipping one equal to the last) and builds the curve.
  void Collect(int32_t n, const Point* pts, const char* cornerFlags, const int32_t* trackOf);
  void BuildCurve();
};

// Builds the spline's outline at the frame. A spline whose shot is missing
// gives an empty outline that claims nothing.
void EvalSplineOutline(SplineOutline& out, SceneDoc& doc, int32_t spline, int32_t frame,
                       double tol = kSplineOutlineTolerance);
// Frees the outline's arrays; the record stays the caller's.
void FreeSplineShape(SplineOutline& outline);
// An enabled spline's outline at the frame; false when the spline is off
// there, has no shot or gives fewer than two points.
bool EnabledSplineOutline(SceneDoc& doc, int32_t spline, int32_t frame, double tolerance, SplineOutline& out);
// The outline's points as x, y pairs.
std::vector<double> PackedOutlineXY(const SplineOutline& outline);
