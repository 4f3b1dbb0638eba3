// Fixture pieces for the feature tests: grey images as 24-bit buffers, a
// rendered AprilTag scene with its true homography, and file helpers.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "imaging/imgbuf.h"
#include "numeric/xform.h"
#include "support/readfile.h"
#include "support/tempdir.h"

namespace feattest {

// A grey picture, one byte per pixel, rows of w bytes.
struct Grey {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  uint8_t& at(int x, int y) { return px[static_cast<size_t>(y) * w + x]; }
};

// The picture as a 24-bit image (the caller releases it).
inline ImgBuffer* ToImage(const Grey& g) {
  auto* img = new Generic24(g.w, g.h, nullptr);
  std::vector<uint8_t> row(3 * static_cast<size_t>(g.w));
  for (int y = 0; y < g.h; y++) {
    for (int x = 0; x < g.w; x++) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = g.px[static_cast<size_t>(y) * g.w + x];
    img->PutRow8(0, y, g.w, row.data());
  }
  return img;
}

// A 3 x 3 homography, row-major.
struct Homog {
  double m[9];
  void Map(double x, double y, double& ox, double& oy) const {
    const double d = m[6] * x + m[7] * y + m[8];
    ox = (m[0] * x + m[1] * y + m[2]) / d;
    oy = (m[3] * x + m[4] * y + m[5]) / d;
  }
  Homog Inverse() const {
    const double* a = m;
    Homog r;
    const double c0 = a[4] * a[8] - a[5] * a[7], c1 = a[5] * a[6] - a[3] * a[8], c2 = a[3] * a[7] - a[4] * a[6];
    const double det = a[0] * c0 + a[1] * c1 + a[2] * c2;
    r.m[0] = c0 / det, r.m[1] = (a[2] * a[7] - a[1] * a[8]) / det, r.m[2] = (a[1] * a[5] - a[2] * a[4]) / det;
    r.m[3] = c1 / det, r.m[4] = (a[0] * a[8] - a[2] * a[6]) / det, r.m[5] = (a[2] * a[3] - a[0] * a[5]) / det;
    r.m[6] = c2 / det, r.m[7] = (a[1] * a[6] - a[0] * a[7]) / det, r.m[8] = (a[0] * a[4] - a[1] * a[3]) / det;
    return r;
  }
};

// Separable Gaussian blur of the picture.
inline void Blur(Grey& g, double sigma) {
  if (sigma <= 0) return;
  const int r = static_cast<int>(std::ceil(3 * sigma));
  std::vector<double> k(2 * r + 1);
  double sum = 0;
  for (int i = -r; i <= r; i++) sum += k[i + r] = std::exp(-0.5 * i * i / (sigma * sigma));
  for (double& v : k) v /= sum;
  std::vector<double> tmp(g.px.size());
  for (int y = 0; y < g.h; y++)
    for (int x = 0; x < g.w; x++) {
      double s = 0;
      for (int i = -r; i <= r; i++) s += k[i + r] * g.at(std::clamp(x + i, 0, g.w - 1), y);
      tmp[static_cast<size_t>(y) * g.w + x] = s;
    }
  for (int y = 0; y < g.h; y++)
    for (int x = 0; x < g.w; x++) {
      double s = 0;
      for (int i = -r; i <= r; i++) s += k[i + r] * tmp[static_cast<size_t>(std::clamp(y + i, 0, g.h - 1)) * g.w + x];
      g.at(x, y) = static_cast<uint8_t>(std::clamp(std::lround(s), 0L, 255L));
    }
}

inline void AddNoise(Grey& g, double sigma, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> n(0, sigma);
  for (uint8_t& p : g.px) p = static_cast<uint8_t>(std::clamp(std::lround(p + n(rng)), 0L, 255L));
}

}  // namespace feattest
