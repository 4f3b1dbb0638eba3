// Synthetic tracked grid charts for the lens grid analysis: a flat grid seen by
// the grid camera with a known lens and known poses, optionally with noise,
// roll and missing points.
#pragma once

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "lens/lensgrid.h"

struct GridChart {
  int32_t halfCols = 9, halfRows = 5;  // columns -halfCols..halfCols, rows likewise
  double spacing = 0.14;               // aspect-corrected units
  double aspect = 16.0 / 9.0;
  int32_t width = 1920, height = 1080;
  LensGridFrame lens;                  // lens values of the truth
  std::vector<LensGridFrame> poses;    // one per frame
  double noisePixels = 0.0;
  uint32_t seed = 7;
};

// Poses near frontal: small tilts, pans, rolls and sub-cell offsets per frame.
inline std::vector<LensGridFrame> NearFrontalPoses(int n, double maxDeg = 3.0) {
  std::vector<LensGridFrame> v;
  for (int i = 0; i < n; ++i) {
    LensGridFrame f;
    const double d = M_PI / 180.0 * maxDeg;
    f.angles[0] = d * std::sin(1.3 * i + 0.2);
    f.angles[1] = d * std::cos(0.9 * i + 0.5);
    f.angles[2] = 0.5 * d * std::sin(2.1 * i + 1.0);
    f.column0 = 0.3 * std::sin(0.7 * i);
    f.row0 = 0.25 * std::cos(1.1 * i);
    v.push_back(f);
  }
  return v;
}

// The chart's image position (aspect-corrected) of cell (c, r) at frame f.
inline Point ChartPoint(const GridChart& g, int f, double c, double r) {
  LensGridFrame L = g.lens;
  L.spacingX = L.spacingY = g.spacing;
  return PredictGridPoint(L, g.poses[f], c, r, nullptr, false);
}

// Trackers in row-major order named "Tracker N"; visible when inside the image.
inline LensGridInput MakeGridInput(const GridChart& g) {
  LensGridInput in;
  in.aspect = g.aspect;
  in.firstFrame = 0;
  in.lastFrame = static_cast<int32_t>(g.poses.size()) - 1;
  in.imageWidth = g.width;
  in.imageHeight = g.height;
  in.objectName = "Camera01";
  const int32_t n = (2 * g.halfCols + 1) * (2 * g.halfRows + 1);
  for (int32_t i = 0; i < n; ++i) in.names.push_back("Tracker" + std::to_string(i + 1));
  in.Resize(n);
  std::mt19937 rng(g.seed);
  std::normal_distribution<double> noise(0.0, g.noisePixels / (g.height / 2.0));
  for (int32_t f = 0; f <= in.lastFrame; ++f) {
    int32_t t = 0;
    for (int32_t r = -g.halfRows; r <= g.halfRows; ++r)
      for (int32_t c = -g.halfCols; c <= g.halfCols; ++c, ++t) {
        Point p = ChartPoint(g, f, c, r);
        if (g.noisePixels > 0) p = Point(p.x + noise(rng), p.y + noise(rng));
        const size_t i = size_t(f) * n + t;
        in.pos[i] = Point(p.x / g.aspect, p.y);
        in.valid[i] = std::fabs(p.x / g.aspect) < 1.0 && std::fabs(p.y) < 1.0;
      }
  }
  return in;
}

// Distortion displacement of an undistorted aspect-corrected point P under a lens.
inline Point Displacement(const LensGridFrame& L, Point P) {
  const double x = P.x - L.centreX, y = P.y - L.centreY, r2 = x * x + y * y;
  const double m = LensRadialFactor(L, std::sqrt(r2), r2);
  return Point(x * (m - 1), y * (m - 1));
}

// Largest difference in pixels between two lenses' displacement fields over
// the part of the image the chart covers (a margin of one cell inside).
inline double FieldError(const LensGridFrame& a, const LensGridFrame& b, double extentX, double extentY,
                         int32_t height) {
  double worst = 0.0;
  for (int i = -10; i <= 10; ++i)
    for (int j = -10; j <= 10; ++j) {
      const Point P(extentX * i / 10.0, extentY * j / 10.0);
      const Point da = Displacement(a, P), db = Displacement(b, P);
      worst = std::max(worst, std::hypot(da.x - db.x, da.y - db.y) * height / 2.0);
    }
  return worst;
}
