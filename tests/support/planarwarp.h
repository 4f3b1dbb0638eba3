// Shared by the planar warp tests: source frames, and the warp computed in double
// precision from the corner formulas with bilinear sampling.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "planar/zpimage.h"
#include "planar/zsampler.h"

namespace planarwarp {

using Img = std::unique_ptr<ZPImage>;
using Src = std::unique_ptr<ZSampSource>;

// A whole frame of fw x fh with smooth values (0 .. 1) in every plane; with a mask
// plane its weights vary smoothly within 0.25 .. 1.
inline Img SmoothFrame(int fw, int fh, int planes) {
  Img z(NewZPImage(fw, fh, planes));
  z->fullwid = fw;
  z->fullhei = fh;
  const bool mask = planes == 2 || planes == 4;
  for (int p = 0; p < planes; ++p)
    for (int y = 0; y < fh; ++y)
      for (int x = 0; x < fw; ++x) {
        float v = 0.5f + 0.25f * std::sin(x / (37.0f + 5 * p)) + 0.25f * std::cos(y / (29.0f + 3 * p));
        if (mask && p == 0) v = 0.25f + 0.75f * v;
        z->Line(y, p)[x] = v;
      }
  return z;
}

inline Src Bilinear(const ZPImage* img) {
  Src s(MakeSampSource(img));
  s->SelectKernel(SAMPK_BILINEAR);
  return s;
}

// The frame pixel of output (x, y) in double precision from the corner formulas.
inline void RefPosition(const double* c, bool homog, int W, int H, int fw, int fh, int x, int y, double* sx,
                 double* sy) {
  const double u = W > 1 ? double(x) / (W - 1) : 0.0, v = H > 1 ? double(y) / (H - 1) : 0.0;
  double p[3];
  for (int q = 0; q < 3; ++q) {
    const double top = c[q] + u * (c[3 + q] - c[q]), bot = c[6 + q] + u * (c[9 + q] - c[6 + q]);
    p[q] = top + v * (bot - top);
  }
  const double r = homog ? 1.0 / (p[2] == 0.0 ? 1.0 : p[2]) : 1.0;
  *sx = fw * 0.5 * p[0] * r + fw * 0.5 - 0.5;
  *sy = fh * 0.5 * p[1] * r + fh * 0.5 - 0.5;
}

// Bilinear sample of plane p of a whole frame at (sx, sy), neighbours clamped.
inline double RefSample(const ZPImage* f, int p, double sx, double sy) {
  const double cx = std::trunc(sx), cy = std::trunc(sy), fx = sx - cx, fy = sy - cy;
  auto at = [&](double x, double y) {
    const int ix = std::clamp(int(x), 0, f->wid - 1), iy = std::clamp(int(y), 0, f->hei - 1);
    return double(f->Line(iy, p)[ix]);
  };
  const double top = at(cx, cy) + (at(cx + 1, cy) - at(cx, cy)) * fx;
  const double bot = at(cx, cy + 1) + (at(cx + 1, cy + 1) - at(cx, cy + 1)) * fx;
  return top + (bot - top) * fy;
}

// Channel k of the reference warp at output (x, y) (0 the weight).
inline double RefWarp(const ZPImage* f, const double* c, bool homog, int W, int H, int x, int y, int k) {
  double sx, sy;
  RefPosition(c, homog, W, H, f->wid, f->hei, x, y, &sx, &sy);
  const bool inside = sx >= 0 && sx <= f->wid - 1 && sy >= 0 && sy <= f->hei - 1;
  const bool mask = f->nchan == 2 || f->nchan == 4;
  if (k == 0) return (inside ? 1.0 : 0.0) * (mask ? RefSample(f, 0, sx, sy) : 1.0);
  return RefSample(f, mask ? k : k - 1, sx, sy);
}

// Homogeneous corners of a plane homography (c3 = c1 + c2 - c0): the unit square
// through a matrix with perspective terms, scaled by s.
inline std::vector<double> HomographyCorners(double px, double py, double s) {
  const double m[3][3] = {{0.9, 0.15, -0.45}, {-0.1, 0.8, -0.4}, {px, py, 1.0}};
  std::vector<double> c(12);
  const double uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (int k = 0; k < 4; ++k)
    for (int q = 0; q < 3; ++q) c[3 * k + q] = s * (m[q][0] * uv[k][0] + m[q][1] * uv[k][1] + m[q][2]);
  return c;
}

}  // namespace planarwarp
