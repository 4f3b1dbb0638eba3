// Sampling a frame at sub-pixel image positions (pixel centres at whole
// numbers) with the four texture filters. The frame is read as float rows
// (red, green, blue, white 1.0) and, with the shot's alpha, one byte a pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ImgBuffer;
class ParallelTaskPool;

// A frame's float rows and alpha bytes, read once and then shared read-only.
struct MTGFrame {
  int32_t W = 0, H = 0;
  std::vector<float> rgb;      // 3 W H floats, row 0 at the top
  std::vector<uint8_t> alpha;  // W H bytes, only with keep alpha
  bool keepAlpha = false;
  // Reads the image (alpha bytes only with keepAlpha), rows spread over the
  // pool (null: the process-wide one).
  void Load(ImgBuffer& img, bool keepAlpha, ParallelTaskPool* pool = nullptr);
  const float* Px(int32_t x, int32_t y) const { return rgb.data() + 3 * (static_cast<size_t>(y) * W + x); }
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
