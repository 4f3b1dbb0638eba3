// RGB to Y'CbCr conversion of the encoder: 4:4:4 macroblock kernels and "v216" rows with
// 1-2-1 filtered chroma for 4:2:2 frames.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "prores/encoder.h"

namespace {

// _mm_cvtps_epi32 rounds by the mode in the calling thread's MXCSR register. Clearing bits 13 and
// 14 selects round to nearest even, and the destructor puts the caller's mode back on every way
// out of the scope.
struct NearestRounding {
  unsigned saved;
  NearestRounding() : saved(_mm_getcsr()) { _mm_setcsr(saved & ~0x6000u); }
  ~NearestRounding() { _mm_setcsr(saved); }
};

// Assembled byte by byte, so neither the row's alignment nor the host's byte order matters.
inline uint32_t Be32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint32_t Le32(const uint8_t *p) {
  return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
inline uint32_t Be16(const uint8_t *p) { return uint32_t(p[0]) << 8 | p[1]; }

// Unpacks n pixels of a row into R, G, B floats.
template <uint32_t F>
inline void Unpack(const uint8_t *row, int n, float *r, float *g, float *b) {
  for (int i = 0; i < n; ++i) {
    if constexpr (F == PR_FMT_ARGB32) {
      const uint8_t *p = row + 4 * i;
      // Byte 0 is alpha and is skipped.
      r[i] = p[1], g[i] = p[2], b[i] = p[3];
    } else if constexpr (F == PR_FMT_R10K || F == PR_FMT_N302) {
      // Both formats place red, green and blue from the top bit down with two spare bits at the
      // bottom; only the byte order of the word differs.
      const uint32_t w = F == PR_FMT_R10K ? Be32(row + 4 * i) : Le32(row + 4 * i);
      r[i] = float(w >> 22), g[i] = float((w >> 12) & 1023), b[i] = float((w >> 2) & 1023);
    } else if constexpr (F == PR_FMT_R210) {
      const uint32_t w = Be32(row + 4 * i);
      // Here the two spare bits are at the top instead.
      r[i] = float((w >> 20) & 1023), g[i] = float((w >> 10) & 1023), b[i] = float(w & 1023);
    } else {
      const uint8_t *p = row + 8 * i;
      // Video-range black is 4096 in 16 bits; taking it off makes black 0, as in the full-range
      // formats. Values below black become negative.
      const float o = F == PR_FMT_B64V ? 4096.0f : 0.0f;
      r[i] = float(Be16(p + 2)) - o, g[i] = float(Be16(p + 4)) - o, b[i] = float(Be16(p + 6)) - o;
    }
  }
}

constexpr int BytesPerPixel(uint32_t f) { return f == PR_FMT_B64A || f == PR_FMT_B64V ? 8 : 4; }

// 16 lanes of products in the specified order, then rounded and saturated to 16 bits.
inline void Products(const float *r, const float *g, const float *b, const float *k, int row, float *out) {
  // Floating-point sums depend on their order, so regrouping the terms can change the last bit and
  // with it a rounded sample. RowsToV216 adds in the same order.
  for (int i = 0; i < 16; ++i) out[i] = (g[i] * k[3 * row + 1] + r[i] * k[3 * row]) + b[i] * k[3 * row + 2];
}

// Rounded, less the offset, held to the centred 12-bit samples -2048..2047 (video-range
// "b64v" reaches past them).
inline void Round16(const float *in, int16_t *out, int16_t subtract) {
  for (int i = 0; i < 16; i += 8) {
    __m128i a = _mm_cvtps_epi32(_mm_loadu_ps(in + i));
    __m128i b = _mm_cvtps_epi32(_mm_loadu_ps(in + i + 4));
    __m128i v = _mm_sub_epi16(_mm_packs_epi32(a, b), _mm_set1_epi16(subtract));
    v = _mm_max_epi16(_mm_min_epi16(v, _mm_set1_epi16(2047)), _mm_set1_epi16(-2048));
    _mm_storeu_si128((__m128i *)(out + i), v);
  }
}

// Converts one macroblock into twelve 8x8 blocks, 768 samples in all. It reads 16 full rows of 16
// pixels, so a picture edge must already be padded by the caller.
template <uint32_t F>
void RgbKernel(const uint8_t *src, int32_t rowBytes, int16_t *s, int32_t matrixCode) {
  NearestRounding rounding;
  float k[9];
  ProResRgbCoefficients(F, matrixCode, false, k);
  for (int r = 0; r < 16; ++r) {
    alignas(16) float R[16], G[16], B[16], t[16];
    alignas(16) int16_t y[16], cb[16], cr[16];
    Unpack<F>(src + int64_t(r) * rowBytes, 16, R, G, B);
    Products(R, G, B, k, 0, t);
    // Luma comes out as 0 for black and 3504 for white. Adding the video black level of 256 and
    // centring by 2048 amounts to subtracting 1792, giving -1792 and 1712. Chroma is already
    // centred on 0.
    Round16(t, y, 1792);
    Products(R, G, B, k, 1, t);
    Round16(t, cb, 0);
    Products(R, G, B, k, 2, t);
    Round16(t, cr, 0);
    // rb picks the upper or lower block, ro the row's place within it; each copy of 16 bytes is
    // one row of 8 samples.
    const int rb = r >> 3, ro = (r & 7) * 8;
    for (int h = 0; h < 2; ++h) {
      std::memcpy(s + 64 * (rb * 2 + h) + ro, y + 8 * h, 16);
      // Luma blocks 0 to 3 run left to right, then down. Chroma runs down first: Cb is 4 and 6 in
      // the left half, 8 and 10 in the right, each followed by its Cr block.
      const int q = 4 + 2 * (h * 2 + rb);
      std::memcpy(s + 64 * q + ro, cb + 8 * h, 16);
      std::memcpy(s + 64 * (q + 1) + ro, cr + 8 * h, 16);
    }
  }
}


// Works through each row in chunks of 64 pixels. The chroma filter needs a neighbour on both
// sides, so each chunk unpacks one pixel ahead and carries the chroma of its last pixel over to
// the next.
template <uint32_t F>
void RowsToV216(const uint8_t *src, int32_t srcRowBytes, uint8_t *dst, int32_t dstRowBytes, int32_t width,
                int32_t rows, int32_t matrixCode) {
  if (width < 1 || rows < 1) return;
  NearestRounding rounding;
  float k[9];
  ProResRgbCoefficients(F, matrixCode, true, k);
  constexpr int kChunk = 64;
  for (int32_t row = 0; row < rows; ++row) {
    const uint8_t *s = src + int64_t(row) * srcRowBytes;
    uint8_t *d = dst + int64_t(row) * dstRowBytes;
    float prevCb = 0, prevCr = 0;
    // pixel values of chunk [x0, x0 + n) plus one pixel to the right
    alignas(16) float R[kChunk + 16], G[kChunk + 16], B[kChunk + 16];
    alignas(16) float Y[kChunk + 1], CB[kChunk + 1], CR[kChunk + 1];
    for (int32_t x0 = 0; x0 < width; x0 += kChunk) {
      const int n = int(std::min<int32_t>(kChunk, width - x0));
      // The extra pixel is read only if the row has one. At width 65 the first chunk unpacks 65
      // pixels and the second just 1.
      const int m = std::min<int32_t>(n + 1, width - x0);
      Unpack<F>(s + int64_t(x0) * BytesPerPixel(F), m, R, G, B);
      // At the right edge the last pixel stands in for its missing neighbour, so nothing past the
      // row is read.
      for (int i = m; i <= n; ++i) R[i] = R[m - 1], G[i] = G[m - 1], B[i] = B[m - 1];
      for (int i = 0; i <= n; ++i) {
        Y[i] = (G[i] * k[1] + R[i] * k[0]) + B[i] * k[2];
        CB[i] = (G[i] * k[4] + R[i] * k[3]) + B[i] * k[5];
        CR[i] = (G[i] * k[7] + R[i] * k[6]) + B[i] * k[8];
      }
      // The first pixel of a row serves as its own left neighbour.
      if (x0 == 0) prevCb = CB[0], prevCr = CR[0];
      // Only the last chunk can be odd, and its half pair is written whole: width 65 makes 33
      // pairs, so a destination row needs 264 bytes.
      const int pairs = (n + 1) / 2;
      alignas(16) float fcb[kChunk / 2 + 4], fcr[kChunk / 2 + 4], fy[kChunk + 8];
      // This k counts pairs and hides the coefficient array of the same name.
      for (int k = 0; k < pairs; ++k) {
        const int i = 2 * k;
        const float lcb = i ? CB[i - 1] : prevCb, lcr = i ? CR[i - 1] : prevCr;
        // The weights add up to 4; the division is already in the chroma coefficients that
        // ProResRgbCoefficients gives for v216.
        fcb[k] = 2.0f * CB[i] + (CB[i + 1] + lcb);
        fcr[k] = 2.0f * CR[i] + (CR[i + 1] + lcr);
        // White is 56064, too large for the signed packing below, so luma is shifted down first.
        // With the bias of 32768 added back, black becomes 4096 and white 60160.
        fy[i] = Y[i] - 28672.0f;
        fy[i + 1] = Y[i + 1] - 28672.0f;  // the last pixel repeated at an odd end
      }
      // The vector loop loads four pairs at a time, so a short group is filled up with zeros: 5
      // pairs are padded to 8.
      for (int k = pairs; k < (pairs + 3) / 4 * 4; ++k) fcb[k] = fcr[k] = fy[2 * k] = fy[2 * k + 1] = 0;
      // Flipping the top bit adds 32768, which turns signed samples into unsigned ones and puts
      // zero chroma at 32768.
      const __m128i bias = _mm_set1_epi16(-32768);
      uint8_t *p = d + int64_t(x0) * 4;
      for (int k = 0; k < pairs; k += 4) {
        // four pairs: Cb, Y0, Cr, Y1 each, saturated to 16 bits and offset to unsigned
        const __m128i cb = _mm_cvtps_epi32(_mm_load_ps(fcb + k)), cr = _mm_cvtps_epi32(_mm_load_ps(fcr + k));
        const __m128i ya = _mm_cvtps_epi32(_mm_load_ps(fy + 2 * k)), yb = _mm_cvtps_epi32(_mm_load_ps(fy + 2 * k + 4));
        const __m128i y = _mm_xor_si128(_mm_packs_epi32(ya, yb), bias);          // Y0 Y1 Y0 Y1 ...
        const __m128i c = _mm_xor_si128(_mm_packs_epi32(cb, cr), bias);          // Cb0..3 Cr0..3
        const __m128i cc = _mm_unpacklo_epi16(c, _mm_srli_si128(c, 8));         // Cb0 Cr0 Cb1 Cr1 ...
        const __m128i lo = _mm_unpacklo_epi16(cc, y), hi = _mm_unpackhi_epi16(cc, y);  // Cb Y0 Cr Y1
        alignas(16) uint8_t tmp[32];
        _mm_store_si128((__m128i *)tmp, lo);
        _mm_store_si128((__m128i *)(tmp + 16), hi);
        // Only real pairs are copied, so the padding never reaches the destination: with 5 pairs
        // the second group writes 8 bytes.
        std::memcpy(p + 8 * k, tmp, size_t(8 * std::min(4, pairs - k)));
      }
      // The last pixel of this chunk, not the one read ahead at index n, which is the first of the
      // next chunk.
      prevCb = CB[n - 1], prevCr = CR[n - 1];
    }
  }
}

}  // namespace

// Fills three rows of R, G, B weights for Y, Cb and Cr. Matrix code 1 selects the BT.709 weights,
// 9 those of BT.2020, and any other value falls back to BT.601.
void ProResRgbCoefficients(uint32_t format, int32_t matrixCode, bool v216, float out[9]) {
  double kr = 0.299, kg = 0.587, kb = 0.114;
  if (matrixCode == 1) kr = 0.2126, kg = 0.7152, kb = 0.0722;
  if (matrixCode == 9) kr = 0.2627, kg = 0.678, kb = 0.0593;
  double m = 255;
  if (format == PR_FMT_R10K || format == PR_FMT_R210 || format == PR_FMT_N302) m = 1023;
  if (format == PR_FMT_B64A || format == PR_FMT_B64V) m = 65535;
  double sy, sc;
  if (format == PR_FMT_B64V) {
    // These samples already have the video luma range, so luma only changes depth, and chroma is
    // widened from a range of 219 to 224.
    sy = v216 ? 1.0 : 1.0 / 16, sc = v216 ? (224.0 / 219.0) / 4 : (224.0 / 219.0) / 16;
  } else {
    // m is the format's largest code, so full-scale input lands on the video range: 8-bit 255
    // gives 56064 for v216 and 3504 for the 12-bit kernels. The extra 4 in the v216 chroma undoes
    // the sum of the 1-2-1 filter.
    sy = v216 ? 219.0 * 256 / m : 219.0 * 16 / m;
    sc = v216 ? 224.0 * 256 / (4 * m) : 224.0 * 16 / m;
  }
  // Each chroma row sums to zero because the three weights add up to 1, so greys give no chroma
  // apart from float rounding.
  const double c[9] = {kr * sy,
                       kg * sy,
                       kb * sy,
                       -kr / (2 * (1 - kb)) * sc,
                       -kg / (2 * (1 - kb)) * sc,
                       0.5 * sc,
                       0.5 * sc,
                       -kg / (2 * (1 - kr)) * sc,
                       -kb / (2 * (1 - kr)) * sc};
  for (int i = 0; i < 9; ++i) out[i] = float(c[i]);
}

// The template is local to this file; these wrappers give each format an entry point that can be
// linked, all with the same signature.
void ProResRgbKernelArgb32(const uint8_t *s, int32_t rb, int16_t *o, int32_t m) { RgbKernel<PR_FMT_ARGB32>(s, rb, o, m); }
void ProResRgbKernelR10k(const uint8_t *s, int32_t rb, int16_t *o, int32_t m) { RgbKernel<PR_FMT_R10K>(s, rb, o, m); }
void ProResRgbKernelR210(const uint8_t *s, int32_t rb, int16_t *o, int32_t m) { RgbKernel<PR_FMT_R210>(s, rb, o, m); }
void ProResRgbKernelN302(const uint8_t *s, int32_t rb, int16_t *o, int32_t m) { RgbKernel<PR_FMT_N302>(s, rb, o, m); }
void ProResRgbKernelB64a(const uint8_t *s, int32_t rb, int16_t *o, int32_t m) { RgbKernel<PR_FMT_B64A>(s, rb, o, m); }
void ProResRgbKernelB64v(const uint8_t *s, int32_t rb, int16_t *o, int32_t m) { RgbKernel<PR_FMT_B64V>(s, rb, o, m); }

void ProResConvertRgbRowsToV216(uint32_t format, const uint8_t *source, int32_t sourceRowBytes,
                                uint8_t *destination, int32_t destinationRowBytes, int32_t width,
                                int32_t rows, int32_t matrixCode) {
  switch (format) {
    case PR_FMT_ARGB32:
      return RowsToV216<PR_FMT_ARGB32>(source, sourceRowBytes, destination, destinationRowBytes, width, rows, matrixCode);
    case PR_FMT_R10K:
      return RowsToV216<PR_FMT_R10K>(source, sourceRowBytes, destination, destinationRowBytes, width, rows, matrixCode);
    case PR_FMT_R210:
      return RowsToV216<PR_FMT_R210>(source, sourceRowBytes, destination, destinationRowBytes, width, rows, matrixCode);
    case PR_FMT_B64A:
      return RowsToV216<PR_FMT_B64A>(source, sourceRowBytes, destination, destinationRowBytes, width, rows, matrixCode);
    case PR_FMT_B64V:
      return RowsToV216<PR_FMT_B64V>(source, sourceRowBytes, destination, destinationRowBytes, width, rows, matrixCode);
    // A format without a case leaves the destination untouched, and the caller gets no sign of it.
    default:
      return;
  }
}
