// The pixels of the test image server: every sample is a function of clip,
// frame, position and channel, so a frame read back shows where it came from.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "imageio/imgsrv.h"

// Colour rows in the code's wire order, then alpha rows when asked.
inline std::vector<uint8_t> TestServerPixels(int clip, int frame, int code, bool alpha, int w, int h) {
  const int bpp = ImageServerPixelBytes(code);
  std::vector<uint8_t> v(size_t(w) * h * bpp + (alpha ? size_t(w) * h : 0));
  uint8_t* p = v.data();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const uint32_t k = uint32_t(clip) * 7919u + uint32_t(frame) * 104729u + uint32_t(x) * 3u + uint32_t(y) * 1031u +
                           uint32_t(c) * 17u;
        if (code == IMGSRV_U8) {
          *p++ = uint8_t(k);
        } else if (code == IMGSRV_U16) {
          const uint16_t s = uint16_t(k * 2654435761u >> 16);
          std::memcpy(p, &s, 2), p += 2;
        } else if (code == IMGSRV_HALF) {
          const uint16_t s = uint16_t(k * 2654435761u >> 16) & 0x7BFF;  // never an infinity or a NaN
          std::memcpy(p, &s, 2), p += 2;
        } else {
          const float f = float(k % 100003) / 1024.0f;
          std::memcpy(p, &f, 4), p += 4;
        }
      }
  if (alpha)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) *p++ = uint8_t(clip * 31 + frame * 5 + x + 2 * y);
  return v;
}
