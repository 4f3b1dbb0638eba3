// Image primitives of spot detection on 16-bit grey frames: fixed-point
// separable Gaussian smoothing, the ring (annulus) amplitude measure, the 5x5
// quadratic-surface peak test, and the grey-to-bitmap conversion for display.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/edges.h"  // Gray16Image

// Unsigned 16-bit weights summing to at most 65536, zero-padded to a multiple
// of 8 taps.
struct BlipKernel16 {
  std::vector<uint16_t> w;
  int32_t taps = 0;
};

// Kernel for nominal size n; n becomes the tap count. wide: 16-bit and float
// processing (a longer tail).
BlipKernel16 MakeGaussKernel16(int32_t& n, bool wide);

// Reusable smoothing state for one pair of sizes: the output image, the row
// ring and both kernels.
struct GaussBlurCache {
  GaussBlurCache() = default;
  ~GaussBlurCache();
  GaussBlurCache(const GaussBlurCache&) = delete;
  GaussBlurCache& operator=(const GaussBlurCache&) = delete;
  Gray16Image* out = nullptr;
  std::vector<uint16_t> ring;
  BlipKernel16 kx, ky;
};

// Row kernels: 0 plain C++, 1 SSE2, 2 AVX2; -1 chooses by the processor.
// Every choice gives identical results.
Gray16Image* GaussBlur16With(const Gray16Image& src, int32_t nx, int32_t ny, int32_t depth, GaussBlurCache* cache,
                             int32_t isa);
// Smoothed image of the source's size: the cache's image, else a new image the
// caller frees (FreeGray16Image). Null (after an internal-error report) when
// the image is too small for the kernels.
inline Gray16Image* GaussBlur16(const Gray16Image& src, int32_t nx, int32_t ny, int32_t depth,
                                GaussBlurCache* cache = nullptr) {
  return GaussBlur16With(src, nx, ny, depth, cache, -1);
}
// Half-widths GaussBlur16 uses for nominal sizes and depth.
void GaussHalfWidths(int32_t nx, int32_t ny, int32_t depth, int32_t& hx, int32_t& hy);

// ny rows by nx columns (row stride nx rounded up to 8) of annulus weights and
// the scale 65536 / (sum of the weights).
struct RingKernel16 {
  int32_t nx = 0, ny = 0, stride = 0;
  std::vector<uint16_t> w;
  double scale = 0;
};
RingKernel16 MakeRingKernel16(int32_t nx, int32_t ny);

// Amplitude of a candidate with smoothed centre value c at (x, y) against the
// ring around it on the raw frame; the ring window must lie in the image.
// True when the amplitude exceeds 256.
bool BlipRingAmplitude(int32_t c, const Gray16Image& raw, int32_t x, int32_t y, const RingKernel16& ring,
                       int32_t& amplitude);

// Builds the 6 x 25 least-squares fit matrix once; later calls do nothing.
void InitBlipPeakFit();
// The quadratic surface through the 5x5 window accepts a spot (not a ridge,
// saddle or far-off peak). Windows touching the border pass.
bool TestBlipPeak5x5(const uint16_t* img, int32_t x, int32_t y, int32_t stride, int32_t width, int32_t height);

// 24-bit bottom-up bitmap of the image's high bytes: a 40-byte header and rows
// of (3 W + 3) & ~3 bytes.
void Gray16ToDib(const Gray16Image& img, uint8_t header[40], std::vector<uint8_t>& pixels);
