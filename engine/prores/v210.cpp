/*
 * Converts rows between "v210" words and 16-bit component rows, six pixels (twelve components) at
 * a time. Both directions walk the rows by their own strides and treat the last group apart when
 * the width is no multiple of six. They share no state, and both use ProResV210RowBytes to reject
 * a packed stride that is too short.
 */
#include "prores/v210.h"

#include <cstring>

namespace {

inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline uint16_t LoadLe16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline void StoreLe16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// Fill of the pixels that complete a last partial group: black, as 10-bit codes.
constexpr uint32_t kNeutralChroma = 512;
constexpr uint32_t kBlackLuma = 64;

}  // namespace

// Rounds up to whole groups: width 7 gives 12 / 6 = 2 groups, 32 bytes. The 64-bit sum keeps width
// + 5 from overflowing.
int32_t ProResV210RowBytes(int32_t width) {
  return width < 1 ? 0 : int32_t((int64_t(width) + 5) / 6 * 16);
}

void ProResUnpackV210(const uint8_t* source, int32_t sourceRowBytes, uint8_t* destination,
                      int32_t destinationRowBytes, int32_t width, int32_t rows) {
  // A partial group is still read as four full words, so the packed stride must cover it. The
  // destination stride is not checked.
  if (width < 1 || rows < 1 || sourceRowBytes < ProResV210RowBytes(width)) return;
  const int32_t groups = (width + 5) / 6;
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* s = source + int64_t(y) * sourceRowBytes;
    uint8_t* d = destination + int64_t(y) * destinationRowBytes;
    for (int32_t g = 0; g < groups; ++g, s += 16) {
      uint16_t v[12];
      for (int k = 0; k < 4; ++k) {
        uint32_t w = LoadLe32(s + 4 * k);
        v[3 * k] = uint16_t((w & 0x3FF) << 6);
        v[3 * k + 1] = uint16_t(((w >> 10) & 0x3FF) << 6);
        v[3 * k + 2] = uint16_t(((w >> 20) & 0x3FF) << 6);
      }
      if (width - 6 * g >= 6) {
        for (int i = 0; i < 12; ++i) StoreLe16(d + 2 * i, v[i]);
        d += 24;
      } else {
        // An odd last pixel keeps the Cr of its pair, which follows its Y.
        const int32_t pixels = width - 6 * g, stored = 2 * pixels + (pixels & 1);
        // With width 7 the second group has pixels = 1 and stored = 3: Cb, Y, Cr.
        for (int i = 0; i < stored; ++i) StoreLe16(d + 2 * i, v[i]);
      }
    }
  }
}

void ProResPackV210(const uint8_t* source, int32_t sourceRowBytes, uint8_t* destination,
                    int32_t destinationRowBytes, int32_t width, int32_t rows) {
  if (width < 1 || rows < 1 || destinationRowBytes < ProResV210RowBytes(width)) return;
  const int32_t groups = (width + 5) / 6;
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* s = source + int64_t(y) * sourceRowBytes;
    uint8_t* d = destination + int64_t(y) * destinationRowBytes;
    for (int32_t g = 0; g < groups; ++g, d += 16) {
      uint32_t v[12];
      if (width - 6 * g >= 6) {
        for (int i = 0; i < 12; ++i) v[i] = LoadLe16(s + 2 * i) >> 6;
        s += 24;
      } else {
        // An odd last pixel keeps the Cr of its pair, which follows its Y.
        const int32_t pixels = width - 6 * g, taken = 2 * pixels + (pixels & 1);
        // Even indexes are chroma, odd ones luma: with taken = 3, v[3] becomes 64 and v[4] becomes
        // 512.
        for (int i = 0; i < 12; ++i)
          v[i] = i < taken ? LoadLe16(s + 2 * i) >> 6 : (i & 1 ? kBlackLuma : kNeutralChroma);
      }
      // Each v is at most 1023, so the fields cannot overlap and the top two bits stay zero.
      for (int k = 0; k < 4; ++k)
        StoreLe32(d + 4 * k, v[3 * k] | (v[3 * k + 1] << 10) | (v[3 * k + 2] << 20));
    }
  }
}
