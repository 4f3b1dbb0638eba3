/*
 * Stores decoded macroblocks as packed Y'CbCr, and picks the function that does so for a given
 * format, chroma layout, alpha choice and scale. Selection turns those run-time values into one
 * instantiation of a scalar template, which walks output pixels, finds each sample in the
 * block-ordered input and quantises it to the format's code range. Full-size 4:4:4 requests go to
 * the AVX2 selector first when the processor allows, with the scalar writers as fallback. A
 * combination without a writer yields null pointers, which callers must check for.
 */
#include "prores/wyuv.h"

#include <algorithm>
#include <cstring>

#include "foundation/cpufeat.h"
#include "prores/format.h"

namespace {

// Samples of one macroblock of blocks 8 >> H wide and 8 >> V high (output row r, column c).
template <int H, int V>
inline int Y(const int16_t *s, int r, int c) {
  // Blocks run left to right, then down. At full size, (9, 10) is in block 3: 3 * 64 + 1 * 8 + 2 =
  // 202.
  constexpr int W = 8 >> H, R = 8 >> V;
  return s[((r >= R) * 2 + (c >= W)) * W * R + (r % R) * W + c % W];
}

// Cb (k = 0) or Cr (k = 1) of pixel (r, c): the pair's chroma for 4:2:2 frames.
template <int Chroma, int H, int V>
inline int C(const int16_t *s, int r, int c, int k) {
  constexpr int W = 8 >> H, R = 8 >> V;
  // One chroma block spans the full width, so two pixels share a column. Cr of (9, 10) is at 7 *
  // 64 + 8 + 5 = 461.
  if (Chroma == 2) return s[(4 + 2 * (r >= R) + k) * W * R + (r % R) * W + (c >> 1)];
  // In 4:4:4 the Cb, Cr pairs run down the left column first, unlike luma. Cb of (9, 2) is at 6 *
  // 64 + 8 + 2 = 394.
  return s[(4 + 2 * ((c >= W) * 2 + (r >= R)) + k) * W * R + (r % R) * W + c % W];
}

// Samples are signed around zero and must already have the precision of the quantiser used: 8 bits
// for Q and Q1, 13 for W13, 10 for W10.
inline uint8_t Q(int s) { return uint8_t(std::clamp(s, -128, 127) + 128); }
// Limits codes to 1..254, so bytes 0 and 255 never appear in the formats that use it.
inline uint8_t Q1(int s) { return uint8_t(std::clamp(s, -127, 126) + 128); }
// Yields multiples of 8 from 0 to 65528; a sample of -3584 becomes 4096.
inline uint16_t W13(int s) { return uint16_t((std::clamp(s, -4096, 4095) + 4096) * 8); }
// Limits 10-bit codes to 4..1019 and places them in the upper bits, giving 256 to 65216 with six
// low zero bits.
inline uint16_t W10(int s) { return uint16_t((std::clamp(s, -508, 507) + 512) * 64); }
inline void Le16(uint8_t *p, uint16_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }

// The r4fl chroma clamp tops out at 4064 + 4096 = 8160, which this step maps to about 1.0.
constexpr float kFloatStep = float(1.0 / 8160.0);

// Full-size writers take H = V = 0; the 8-bit formats also come at reduced scales, where
// each output pixel's alpha is the full-resolution sample at (r << V, c << H).
template <uint32_t F, int Chroma, bool Alpha, int H = 0, int V = 0>
void Write(uint8_t *dst, const int16_t *s, int32_t rowBytes, int32_t rows, const void *alpha, int32_t alphaRowBytes,
           int32_t, const void *) {
  constexpr int W = 8 >> H;
  // A reduced macroblock has fewer rows, 8 at V = 1; a negative count writes nothing.
  rows = std::clamp(rows, 0, 16 >> V);
  for (int r = 0; r < rows; ++r) {
    uint8_t *d = dst + int64_t(r) * rowBytes;
    const uint8_t *a = Alpha ? (const uint8_t *)alpha + int64_t(r << V) * alphaRowBytes : nullptr;
    if constexpr (F == PR_FMT_2VUY || F == PR_FMT_V216 || F == PR_FMT_W216) {
      for (int j = 0; j < W; ++j) {
        // Both pixels of a pair take the chroma of the even one; for 4:4:4 input the odd pixel's
        // chroma is dropped, not averaged.
        const int c = 2 * j;
        if constexpr (F == PR_FMT_2VUY) {
          d[4 * j] = Q1(C<Chroma, H, V>(s, r, c, 0)), d[4 * j + 1] = Q1(Y<H, V>(s, r, c));
          d[4 * j + 2] = Q1(C<Chroma, H, V>(s, r, c, 1)), d[4 * j + 3] = Q1(Y<H, V>(s, r, c + 1));
        } else {
          auto w = F == PR_FMT_V216 ? W13 : W10;
          Le16(d + 8 * j, w(C<Chroma, H, V>(s, r, c, 0)));
          Le16(d + 8 * j + 2, w(Y<H, V>(s, r, c)));
          Le16(d + 8 * j + 4, w(C<Chroma, H, V>(s, r, c, 1)));
          Le16(d + 8 * j + 6, w(Y<H, V>(s, r, c + 1)));
        }
      }
      continue;
    }
    for (int c = 0; c < 2 * W; ++c) {
      const int y = Y<H, V>(s, r, c), cb = C<Chroma, H, V>(s, r, c, 0), cr = C<Chroma, H, V>(s, r, c, 1);
      if constexpr (F == PR_FMT_R408 || F == PR_FMT_Y408) {
        uint8_t *p = d + 4 * c;
        p[0] = Alpha ? a[c << H] : 255;
        // Luma here is offset so that code 16 becomes 0; darker codes are held at 0 instead of
        // wrapping round in the byte.
        p[1] = F == PR_FMT_R408 ? uint8_t(std::max(int(Q(y)) - 16, 0)) : Q(y);
        p[2] = Q(cb), p[3] = Q(cr);
      } else if constexpr (F == PR_FMT_V408) {
        uint8_t *p = d + 4 * c;
        // Alpha is indexed without the scale shift, which holds because this format is only
        // selected at full size.
        p[0] = Q1(cb), p[1] = Q1(y), p[2] = Q1(cr), p[3] = Alpha ? a[c] : 235;
      } else if constexpr (F == PR_FMT_Y416) {
        uint8_t *p = d + 8 * c;
        uint16_t av = 65535;
        if (Alpha) std::memcpy(&av, a + 2 * c, 2);
        Le16(p, av), Le16(p + 2, W13(y)), Le16(p + 4, W13(cb)), Le16(p + 6, W13(cr));
      } else {  // r4fl
        float v[4] = {1.0f, 0, 0, 0};
        if (Alpha) std::memcpy(&v[0], a + 4 * c, 4);
        // Black at -3584 becomes 0 and 3424 becomes 7008 / 8160, about 0.859; darker samples go
        // negative, down to -512 / 8160.
        v[1] = float(int16_t(std::clamp(y, -4096, 4064) + 3584)) * kFloatStep;
        v[2] = float(std::clamp(cb, -4096, 4064) + 4096) * kFloatStep;
        v[3] = float(std::clamp(cr, -4096, 4064) + 4096) * kFloatStep;
        std::memcpy(d + 16 * c, v, 16);
      }
    }
  }
}

template <uint32_t F, int Chroma, int H = 0, int V = 0>
ProResYuvWriters Pick(bool alpha) {
  ProResMacroblockWriter w = alpha ? Write<F, Chroma, true, H, V> : Write<F, Chroma, false, H, V>;
  // One function fills both slots, since it writes through bytes and memcpy and needs no
  // alignment.
  return {w, w};
}

// The "2vuy", "r408" and "y408" writers at one scale pair.
template <int H, int V>
ProResYuvWriters PickScaled(uint32_t f, int32_t chroma, bool alpha) {
  const bool c2 = chroma == 2;
  switch (f) {
    // This format has no room for alpha, so a request with alpha still gets a writer, one that
    // ignores it.
    case PR_FMT_2VUY: return c2 ? Pick<PR_FMT_2VUY, 2, H, V>(false) : Pick<PR_FMT_2VUY, 3, H, V>(false);
    case PR_FMT_R408: return c2 ? Pick<PR_FMT_R408, 2, H, V>(alpha) : Pick<PR_FMT_R408, 3, H, V>(alpha);
    case PR_FMT_Y408: return c2 ? Pick<PR_FMT_Y408, 2, H, V>(alpha) : Pick<PR_FMT_Y408, 3, H, V>(alpha);
    default: return {};
  }
}

}  // namespace

ProResYuvWriters ProResSelectYuvWriters(uint32_t f, int32_t chroma, bool alpha, int32_t hshift,
                                        int32_t vshift) {
  if (chroma != 2 && chroma != 3) return {};
  if (hshift != 0 || vshift != 0) {
    if (hshift < 0 || hshift > 3 || vshift < 0 || vshift > 3) return {};
    // Both shifts are within 0..3, so each pair has its own key: (2, 1) gives 9.
    switch (hshift * 4 + vshift) {
      case 1: return PickScaled<0, 1>(f, chroma, alpha);
      case 4: return PickScaled<1, 0>(f, chroma, alpha);
      case 5: return PickScaled<1, 1>(f, chroma, alpha);
      case 6: return PickScaled<1, 2>(f, chroma, alpha);
      case 9: return PickScaled<2, 1>(f, chroma, alpha);
      case 10: return PickScaled<2, 2>(f, chroma, alpha);
      case 11: return PickScaled<2, 3>(f, chroma, alpha);
      case 14: return PickScaled<3, 2>(f, chroma, alpha);
      case 15: return PickScaled<3, 3>(f, chroma, alpha);
      default: return {};  // shifts more than one apart, or out of range
    }
  }
  if (chroma == 2) {
    switch (f) {
      case PR_FMT_2VUY: return Pick<PR_FMT_2VUY, 2>(false);
      case PR_FMT_R408: return Pick<PR_FMT_R408, 2>(alpha);
      case PR_FMT_Y408: return Pick<PR_FMT_Y408, 2>(alpha);
      case PR_FMT_V408: return Pick<PR_FMT_V408, 2>(alpha);
      default: return {};
    }
  }
  // Reached only for full-size 4:4:4. A null writer means there is no AVX2 form for the format,
  // and the scalar choice below applies.
  if (CpuFeatures & CPU_AVX2)
    if (const ProResYuvWriters w = ProResSelectYuv444WritersAvx2(f, alpha); w.unaligned) return w;
  switch (f) {
    case PR_FMT_2VUY: return Pick<PR_FMT_2VUY, 3>(false);
    case PR_FMT_R408: return Pick<PR_FMT_R408, 3>(alpha);
    case PR_FMT_Y408: return Pick<PR_FMT_Y408, 3>(alpha);
    case PR_FMT_V408: return Pick<PR_FMT_V408, 3>(alpha);
    case PR_FMT_V216: return Pick<PR_FMT_V216, 3>(false);
    case PR_FMT_W216: return Pick<PR_FMT_W216, 3>(false);
    case PR_FMT_Y416: return Pick<PR_FMT_Y416, 3>(alpha);
    case PR_FMT_R4FL: return Pick<PR_FMT_R4FL, 3>(alpha);
    default: return {};
  }
}
