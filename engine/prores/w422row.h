// Pieces the baseline and AVX2 conversions of "v216" rows to RGB share: the
// colour coefficients, one pixel's packing and the scalar tail of a row. Each
// file gets its own copies (internal linkage), compiled for its own target.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "prores/format.h"
#include "prores/wrgb.h"

namespace {

// Builds the value from single bytes, low byte first, so p needs no alignment and the host's byte
// order doesn't matter.
inline uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// v must be below 65536, since higher bits would leak into the result through the right shift.
// 0x1234 gives 0x3412.
inline uint32_t Swap16(uint32_t v) { return ((v >> 8) | (v << 8)) & 0xFFFF; }

// Rounds in whatever mode the vector control register holds, so the caller has to select
// round-to-nearest beforehand, for instance with ProResRoundNearest.
inline int32_t RoundClamp(float v, int32_t maxCode) {
  const int32_t i = _mm_cvtss_si32(_mm_set_ss(v));
  return i < 0 ? 0 : i > maxCode ? maxCode : i;
}

// Components must already lie within the kind's maximum: nothing is masked here, and an excess bit
// would run into the neighbouring field.
template <int32_t K>
inline void PackPixel(uint8_t* d, int32_t r, int32_t g, int32_t b, uint32_t a) {
  uint32_t w[2];
  switch (K) {
    case PR_RGB_ARGB32:
      w[0] = a | uint32_t(r) << 8 | uint32_t(g) << 16 | uint32_t(b) << 24;
      break;
    case PR_RGB_BGRA:
      w[0] = uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | a << 24;
      break;
    case PR_RGB_B64A:
      w[0] = Swap16(a) | Swap16(uint32_t(r)) << 16;
      w[1] = Swap16(uint32_t(g)) | Swap16(uint32_t(b)) << 16;
      break;
    case PR_RGB_R10K:
      w[0] = __builtin_bswap32(uint32_t(r) << 22 | uint32_t(g) << 12 | uint32_t(b) << 2);
      break;
    case PR_RGB_R210:
      w[0] = __builtin_bswap32(uint32_t(r) << 20 | uint32_t(g) << 10 | uint32_t(b));
      break;
    case PR_RGB_N302:
      w[0] = uint32_t(r) << 22 | uint32_t(g) << 12 | uint32_t(b) << 2;
      break;
  }
  // Only b64a fills w[1]; the other kinds leave it unset and copy just four bytes.
  std::memcpy(d, w, K == PR_RGB_B64A ? 8 : 4);
}

struct Coefs422 {
  ProResRgbCoefs full, half;
};

const Coefs422& CoefsFor(int32_t kind, int32_t matrixCode) {
  struct Table {
    Coefs422 c[3][3];
    Table() {
      const double maxima[3] = {255.0, 1023.0, 65535.0};
      const int32_t codes[3] = {6, 1, 9};
      for (int m = 0; m < 3; ++m)
        for (int k = 0; k < 3; ++k) {
          c[m][k].full = ProResColourCoefs(codes[k], maxima[m], 56064.0, 57344.0);
          // Halved because these factors multiply the sum of two neighbouring chroma samples,
          // which yields their average without a separate division.
          c[m][k].half = ProResColourCoefs(codes[k], maxima[m], 56064.0, 57344.0, 2.0);
        }
    }
  };
  // Built once, on the first call; the returned reference stays valid for the rest of the program.
  static const Table table;
  const int32_t m = ProResRgbMax(kind) == 255 ? 0 : ProResRgbMax(kind) == 1023 ? 1 : 2;
  const int32_t k = matrixCode == 1 ? 1 : matrixCode == 9 ? 2 : 0;
  return table.c[m][k];
}

// Groups k .. groups - 1 of a row, one at a time: the tail both row conversions share.
template <int32_t K, bool A>
inline void ConvertTail422(const uint8_t* s, const uint8_t* arow, uint8_t* d, int32_t k, int32_t groups,
                           int32_t width, const ProResRgbCoefs& f, const ProResRgbCoefs& h) {
  constexpr int32_t M = ProResRgbMax(K);
  constexpr int pixelBytes = K == PR_RGB_B64A ? 8 : 4;
  for (; k < groups; ++k) {
    const uint8_t* g = s + 8 * k;
    // The last group has no right neighbour and uses itself: its odd pixel gets (cb + cb) times
    // the half coefficient, which is its own chroma unchanged.
    const uint8_t* n = k + 1 < groups ? g + 8 : g;
    const float ye = float(int32_t(Le16(g + 2)) - 4096), yo = float(int32_t(Le16(g + 6)) - 4096);
    const float cb = float(int32_t(Le16(g)) - 32768), cr = float(int32_t(Le16(g + 4)) - 32768);
    const float cbn = float(int32_t(Le16(n)) - 32768), crn = float(int32_t(Le16(n + 4)) - 32768);
    const float sb = cb + cbn, sr = cr + crn;
    const float te = f.lumaGain * ye, to = f.lumaGain * yo;
    const float re = (f.crToR * cr) + te, ro = (h.crToR * sr) + to;
    const float be = (f.cbToB * cb) + te, bo = (h.cbToB * sb) + to;
    const float ge = te + ((f.cbToG * cb) + (f.crToG * cr));
    const float go = to + ((h.cbToG * sb) + (h.crToG * sr));
    uint32_t ae = uint32_t(M), ao = uint32_t(M);
    if (A) {
      if (K == PR_RGB_B64A) {
        uint16_t v[2] = {0, 0};
        // With an odd width the last group has a single alpha value, and reading two bytes instead
        // of four stays within the row. For width 5, group 2 tests 5 < 5 and copies one value.
        std::memcpy(v, arow + 4 * k, 2 * k + 1 < width ? 4 : 2);
        ae = v[0], ao = v[1];
      } else {
        ae = arow[2 * k];
        ao = 2 * k + 1 < width ? arow[2 * k + 1] : 0;
      }
    }
    PackPixel<K>(d + 2 * pixelBytes * k, RoundClamp(re, M), RoundClamp(ge, M), RoundClamp(be, M), ae);
    if (2 * k + 1 < width)
      PackPixel<K>(d + 2 * pixelBytes * k + pixelBytes, RoundClamp(ro, M), RoundClamp(go, M),
                   RoundClamp(bo, M), ao);
  }
}

}  // namespace
