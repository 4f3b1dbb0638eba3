// The outer outlines of a mesh seen from a camera: its contour and border
// edges (camera frame) clipped at a near plane, projected to the camera plane
// (x / z, y / z), split at their crossings and walked around the outside,
// one connected cluster at a time. Holes are never returned.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/tab.h"
#include "numeric/xform.h"

// A 2-D outline in camera-plane coordinates, of a mesh or a spline (-1 for
// none). A traced outline ends with a repeat of the point its walk closed at.
struct VSOutline {
  struct Bounds {
    double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
  };
  int32_t mesh = -1, spline = -1;
  std::vector<Point> points;
  // The box of the points, computed on the first call.
  const Bounds& Box();
  Bounds box;
  bool boxed = false;
};

using VSOutlineList = std::vector<std::unique_ptr<VSOutline>>;

class VSOutlineTracer {
 public:
  // Appends the outlines of the edges (points and two point numbers an edge,
  // as MeshContourEdges gives them) in front of the plane z = -|nearDist|.
  void Trace(const Tab<FVector>& edgePoints, const Tab<int32_t>& edgePairs, double nearDist, VSOutlineList& outlines);
  // The number of the point exactly equal to p, or a new one.
  int32_t WeldPoint(const Point& p);

  std::vector<Point> points;
  std::vector<int32_t> order;  // point numbers by x, then y
  std::vector<uint8_t> used;
  std::vector<std::pair<int32_t, int32_t>> segments;
  std::vector<uint8_t> drop;
  std::vector<std::pair<int32_t, int32_t>> incidence;  // (point, segment), sorted

 private:
  void Project(const Tab<FVector>& edgePoints, const Tab<int32_t>& edgePairs, double nearDist);
  void SplitCrossings();
  void Compact();
  void BuildIncidence();
  void TraceOutline(int32_t start, VSOutline& outline);
};
