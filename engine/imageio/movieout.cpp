// The grey frame every writer can make of depth values.
#include "imageio/movout.h"

#include <cmath>
#include <cstdlib>

int BaseMovieOutput::WriteMonoFloatFrame(const float* values) {
  const int64_t w = frameWidth > 0 ? frameWidth : 0, h = frameHeight > 0 ? frameHeight : 0;
  // At least one byte is requested, so that an empty frame does not look like failed memory.
  uint8_t* block = static_cast<uint8_t*>(std::malloc(w * h * 4 > 0 ? static_cast<size_t>(w * h * 4) : 1));
  if (!block) return 0;
  uint8_t* d = block;
  // Starts at the bottom row, because the values come top to bottom and WriteRgba8Frame takes the
  // bottom row first.
  for (int64_t y = h - 1; y >= 0; --y) {
    const float* row = values + y * w;
    for (int64_t x = 0; x < w; ++x) {
      double v = static_cast<double>(row[x]) * 255.0;
      v = v > 0.0 ? (v < 255.0 ? v : 255.0) : 0.0;  // NaN gives 0
      // Inverted, so 0 becomes white: 0.25 gives 63.75, rounds to 64 and is stored as 191.
      const uint8_t g = static_cast<uint8_t>(255 - static_cast<int>(std::nearbyint(v)));
      d[0] = d[1] = d[2] = g;
      d[3] = 255;
      d += 4;
    }
  }
  const int r = WriteRgba8Frame(block);
  std::free(block);
  return r;
}
