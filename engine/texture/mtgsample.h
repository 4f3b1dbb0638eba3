// Sampling a frame at sub-pixel image positions (pixel centres at whole
// numbers) with the four texture filters. The frame is read as float rows
// (red, green, blue, white 1.0) and, with the shot's alpha, one byte a pixel.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

class ImgBuffer;
class ParallelTaskPool;

// A frame's float rows and alpha bytes, read once and then shared read-only.
// An 8-bit colour frame without alpha can instead be read in place: its
// bytes then stand for the floats the image would give (level of a byte).
struct MTGFrame {
  int32_t W = 0, H = 0;
  std::vector<float> rgb;      // 3 W H floats, row 0 at the top (empty when in place)
  std::vector<uint8_t> alpha;  // W H bytes, only with keep alpha
  bool keepAlpha = false;
  // In place: blue, green, red bytes; row 0 (the top) at bytes, row y at
  // bytes + y byteStride. The image must outlive the sampling.
  const uint8_t* bytes = nullptr;
  int64_t byteStride = 0;
  float level[256] = {};
  // Reads the image (alpha bytes only with keepAlpha), rows spread over the
  // pool (null: the process-wide one). inPlace: an 8-bit colour image without
  // alpha is not copied when its bytes read back as its own float rows.
  void Load(ImgBuffer& img, bool keepAlpha, ParallelTaskPool* pool = nullptr, bool inPlace = false);
  const float* Px(int32_t x, int32_t y) const { return rgb.data() + 3 * (static_cast<size_t>(y) * W + x); }
  const uint8_t* Bgr(int32_t x, int32_t y) const { return bytes + y * byteStride + 3 * static_cast<int64_t>(x); }
  // Red, green, blue of a pixel, whichever way the frame is held.
  void Rgb(int32_t x, int32_t y, float out[3]) const {
    if (bytes) {
      const uint8_t* p = Bgr(x, y);
      out[0] = level[p[2]], out[1] = level[p[1]], out[2] = level[p[0]];
    } else {
      const float* p = Px(x, y);
      out[0] = p[0], out[1] = p[1], out[2] = p[2];
    }
  }
  uint8_t A(int32_t x, int32_t y) const { return alpha[static_cast<size_t>(y) * W + x]; }
};

enum : int32_t { MTG_BILINEAR = 0, MTG_LANCZOS2 = 1, MTG_LANCZOS3 = 2, MTG_MITCHELL2 = 3 };

// Each answers false, colour zeroed, when the position lies outside what the
// filter reads; alpha (0..255) only means something with the frame's keep
// alpha (the bilinear sampler then leaves it 0, the others 255).
bool SampleBilinear(const MTGFrame& f, double x, double y, float rgb[3], float* alpha);
bool SampleLanczos2(const MTGFrame& f, double x, double y, float rgb[3], float* alpha);
bool SampleLanczos3(const MTGFrame& f, double x, double y, float rgb[3], float* alpha);
bool SampleMitchell2(const MTGFrame& f, double x, double y, float rgb[3], float* alpha);
// The sampler of a MESH_TXTR_FILTER value (unknown values: bilinear).
bool SampleFiltered(int32_t filter, const MTGFrame& f, double x, double y, float rgb[3], float* alpha);

namespace mtgsample {

// Rows or columns of the bilinear blend; false outside. Sizes under 2 clamp.
inline bool BilinearAxis(double p, int32_t n, int32_t& i0, int32_t& i1, double& fr) {
  if (!(p >= -1) || !(p < n)) return false;
  // floor, for the range -1 .. n.
  int32_t i = static_cast<int32_t>(p + 1) - 1;
  if (n < 2) {
    i0 = i1 = 0, fr = 0;
    return true;
  }
  if (i < 0) {
    i = 0, fr = 0;
  } else if (i < n - 1) {
    fr = p - i;
  } else {
    i = n - 2, fr = 1;
  }
  i0 = i, i1 = i + 1;
  return true;
}

// SampleBilinear, inline for the extraction's texel loop.
inline bool Bilinear(const MTGFrame& f, double x, double y, float rgb[3], float* alpha) {
  rgb[0] = rgb[1] = rgb[2] = 0;
  if (alpha) *alpha = 0;
  int32_t i0, i1, j0, j1;
  double fx, fy;
  if (f.W < 1 || f.H < 1 || !BilinearAxis(x, f.W, i0, i1, fx) || !BilinearAxis(y, f.H, j0, j1, fy)) return false;
  float a[3], b[3], c[3], d[3];
  f.Rgb(i0, j0, a), f.Rgb(i1, j0, b), f.Rgb(i0, j1, c), f.Rgb(i1, j1, d);
  const double gx = 1 - fx, gy = 1 - fy;
  for (int k = 0; k < 3; ++k)
    rgb[k] = static_cast<float>((gx * a[k] + fx * b[k]) * gy + (gx * c[k] + fx * d[k]) * fy);
  if (f.keepAlpha && alpha)
    *alpha = static_cast<float>(
        std::nearbyint((gx * f.A(i0, j0) + fx * f.A(i1, j0)) * gy + (gx * f.A(i0, j1) + fx * f.A(i1, j1)) * fy));
  return true;
}

}  // namespace mtgsample
