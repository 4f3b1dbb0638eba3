// AVX2 form of the conversion of "v216" rows of 4:2:2 frames to RGB: eight pixels a step
// with the same operations, in the same order, as the baseline conversion.
#include <immintrin.h>

#include <cstring>

#include "prores/format.h"
#include "prores/w422.h"
#include "prores/w422row.h"
#include "prores/wrgb.h"

// Enables AVX2 for single functions, so the file needs no special build flags. Such code must run
// only after CpuFeatures has shown AVX2, as the callers in the baseline file check.
#define PR_AVX2 __attribute__((target("avx2")))

namespace {

// Swaps the two bytes of a value held in a 32-bit lane. The upper half must be zero on entry, or
// its bits would shift down into the result. 0x1234 gives 0x12 | 0x123400 = 0x123412, and the mask
// leaves 0x3412.
PR_AVX2 inline __m256i Swap16(__m256i v) {
  return _mm256_and_si256(_mm256_or_si256(_mm256_srli_epi32(v, 8), _mm256_slli_epi32(v, 8)), _mm256_set1_epi32(0xFFFF));
}

PR_AVX2 inline __m256i Swap32(__m256i v) {
  // The byte shuffle works within each 128-bit half, so the pattern is written twice with indexes
  // 0..15.
  const __m256i m = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6, 5, 4,
                                     11, 10, 9, 8, 15, 14, 13, 12);
  return _mm256_shuffle_epi8(v, m);
}

// Packs 8 pixels (components in 32-bit lanes) and stores them at d with ordinary stores.
template <int32_t K>
PR_AVX2 inline void PackStore(uint8_t *d, __m256i r, __m256i g, __m256i b, __m256i a) {
  // K is a template constant, so each instance needs just one case. No case masks its components:
  // they must already fit their fields, which RoundClamp ensures for colour, or they would spill
  // into a neighbour.
  switch (K) {
    case PR_RGB_ARGB32:
      // On a little-endian machine the lowest bits come first in memory, so the bytes run A, R, G,
      // B; the next case gives B, G, R, A.
      _mm256_storeu_si256((__m256i *)d, _mm256_or_si256(_mm256_or_si256(a, _mm256_slli_epi32(r, 8)),
                                                         _mm256_or_si256(_mm256_slli_epi32(g, 16), _mm256_slli_epi32(b, 24))));
      break;
    case PR_RGB_BGRA:
      _mm256_storeu_si256((__m256i *)d, _mm256_or_si256(_mm256_or_si256(b, _mm256_slli_epi32(g, 8)),
                                                         _mm256_or_si256(_mm256_slli_epi32(r, 16), _mm256_slli_epi32(a, 24))));
      break;
    case PR_RGB_B64A: {
      // Each component is 16 bits, high byte first, in the order A R G B. w0 holds A and R of each
      // pixel and w1 holds G and B, so eight pixels need two registers.
      const __m256i w0 = _mm256_or_si256(Swap16(a), _mm256_slli_epi32(Swap16(r), 16));
      const __m256i w1 = _mm256_or_si256(Swap16(g), _mm256_slli_epi32(Swap16(b), 16));
      const __m256i lo = _mm256_unpacklo_epi32(w0, w1);  // pixels 0 1 | 4 5
      const __m256i hi = _mm256_unpackhi_epi32(w0, w1);  // pixels 2 3 | 6 7
      // The unpacks work within 128-bit halves and leave the pixels out of order. Selector 0x20
      // joins the two low halves (pixels 0..3) and 0x31 the two high halves (pixels 4..7).
      _mm256_storeu_si256((__m256i *)d, _mm256_permute2x128_si256(lo, hi, 0x20));
      _mm256_storeu_si256((__m256i *)(d + 32), _mm256_permute2x128_si256(lo, hi, 0x31));
      break;
    }
    case PR_RGB_R10K:
    case PR_RGB_N302: {
      // Three ten-bit fields from the top bit down, with the two lowest bits zero; alpha is
      // dropped. The two formats differ in byte order alone: "R10k" is stored high byte first.
      const __m256i w = _mm256_or_si256(_mm256_slli_epi32(r, 22), _mm256_or_si256(_mm256_slli_epi32(g, 12), _mm256_slli_epi32(b, 2)));
      _mm256_storeu_si256((__m256i *)d, K == PR_RGB_R10K ? Swap32(w) : w);
      break;
    }
    case PR_RGB_R210:
      // Here the fields sit at the bottom, so the two highest bits are zero before the byte swap.
      _mm256_storeu_si256((__m256i *)d, Swap32(_mm256_or_si256(_mm256_slli_epi32(r, 20),
                                                              _mm256_or_si256(_mm256_slli_epi32(g, 10), b))));
      break;
  }
}

// Limiting is done on floats, before the conversion, because a float beyond the 32-bit range would
// convert to the most negative integer. The conversion rounds by the mode in force at the call.
PR_AVX2 inline __m256i RoundClamp(__m256 v, __m256 maxCode) {
  return _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), maxCode));
}

template <int32_t K, bool A>
PR_AVX2 void ConvertRows(const uint8_t *source, int32_t sourceRowBytes, const void *alpha, int32_t alphaRowBytes,
                         uint8_t *destination, int32_t destinationRowBytes, int32_t width, int32_t rows,
                         int32_t matrixCode, const void *) {
  if (width < 1 || rows < 1) return;
  // Must outlive the row loop: the object is never read and serves through its constructor and
  // destructor.
  ProResRoundNearest nearest;
  const Coefs422 &cs = CoefsFor(K, matrixCode);
  const ProResRgbCoefs &f = cs.full;
  const ProResRgbCoefs &h = cs.half;
  constexpr int32_t M = ProResRgbMax(K);
  constexpr int pixelBytes = K == PR_RGB_B64A ? 8 : 4;
  const int32_t groups = (width + 1) / 2;
  // Lanes are pixels 2k .. 2k + 7: even lanes take their group's chroma with the full
  // coefficients, odd lanes the sum with the next group's chroma with the halved ones.
  const __m256 gain = _mm256_set1_ps(f.lumaGain), maxCode = _mm256_set1_ps(float(M));
  const __m256 vCrR = _mm256_setr_ps(f.crToR, h.crToR, f.crToR, h.crToR, f.crToR, h.crToR, f.crToR, h.crToR);
  const __m256 vCbB = _mm256_setr_ps(f.cbToB, h.cbToB, f.cbToB, h.cbToB, f.cbToB, h.cbToB, f.cbToB, h.cbToB);
  const __m256 vCbG = _mm256_setr_ps(f.cbToG, h.cbToG, f.cbToG, h.cbToG, f.cbToG, h.cbToG, f.cbToG, h.cbToG);
  const __m256 vCrG = _mm256_setr_ps(f.crToG, h.crToG, f.crToG, h.crToG, f.crToG, h.crToG, f.crToG, h.crToG);
  const __m256 odd = _mm256_castsi256_ps(_mm256_setr_epi32(0, -1, 0, -1, 0, -1, 0, -1));
  // Once luma is masked off, the 32-bit lanes hold cb, cr, cb, cr and so on, one pair a group.
  // These indexes repeat each group's value for its two pixels, and can cross the 128-bit halves,
  // as the permute used below allows.
  const __m256i cbAt = _mm256_setr_epi32(0, 0, 2, 2, 4, 4, 6, 6), crAt = _mm256_setr_epi32(1, 1, 3, 3, 5, 5, 7, 7);
  const __m256i low16 = _mm256_set1_epi32(0xFFFF), chromaZero = _mm256_set1_epi32(32768);
  const __m256i lumaBlack = _mm256_set1_epi32(4096), opaque = _mm256_set1_epi32(M);
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t *s = source + int64_t(y) * sourceRowBytes;
    const uint8_t *arow = A ? static_cast<const uint8_t *>(alpha) + int64_t(y) * alphaRowBytes : nullptr;
    uint8_t *d = destination + int64_t(y) * destinationRowBytes;
    int32_t k = 0;
    // The load of n reaches group k + 4, so that group must exist. At width 1920, with 960 groups,
    // the loop stops at k = 956 and the last eight pixels go to the tail.
    for (; k + 4 < groups; k += 4) {
      const uint8_t *g = s + 8 * k;
      const __m256i v = _mm256_loadu_si256((const __m256i *)g);       // groups k .. k + 3
      const __m256i n = _mm256_loadu_si256((const __m256i *)(g + 8));  // groups k + 1 .. k + 4
      // In each 32-bit lane chroma is the low half and luma the high half, so the shift alone
      // isolates luma, already in pixel order.
      const __m256 luma = _mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_srli_epi32(v, 16), lumaBlack));
      const __m256i c = _mm256_sub_epi32(_mm256_and_si256(v, low16), chromaZero);   // cb, cr of each group
      const __m256i cn = _mm256_sub_epi32(_mm256_and_si256(n, low16), chromaZero);
      // Even lanes get cb of their own group; odd lanes add cb of the next group, taken from the
      // same position in cn. For centred values 100 and 200 lanes 0 and 1 hold 100 and 300.
      const __m256 cb = _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_permutevar8x32_epi32(c, cbAt)),
                                      _mm256_and_ps(_mm256_cvtepi32_ps(_mm256_permutevar8x32_epi32(cn, cbAt)), odd));
      const __m256 cr = _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_permutevar8x32_epi32(c, crAt)),
                                      _mm256_and_ps(_mm256_cvtepi32_ps(_mm256_permutevar8x32_epi32(cn, crAt)), odd));
      const __m256 t = _mm256_mul_ps(gain, luma);
      // Products and sums stay separate operations. Fusing them would skip a rounding step and
      // could change the last bit against the baseline conversion.
      const __m256 R = _mm256_add_ps(_mm256_mul_ps(vCrR, cr), t);
      const __m256 B = _mm256_add_ps(_mm256_mul_ps(vCbB, cb), t);
      const __m256 G = _mm256_add_ps(t, _mm256_add_ps(_mm256_mul_ps(vCbG, cb), _mm256_mul_ps(vCrG, cr)));
      __m256i a = opaque;
      // Loads exactly eight alphas: 16 bytes for "b64a", 8 bytes for the 8-bit formats, each
      // widened to a 32-bit lane without scaling.
      if (A) {
        if (K == PR_RGB_B64A)
          a = _mm256_cvtepu16_epi32(_mm_loadu_si128((const __m128i *)(arow + 4 * k)));
        else
          a = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i *)(arow + 2 * k)));
      }
      PackStore<K>(d + 2 * pixelBytes * k, RoundClamp(R, maxCode), RoundClamp(G, maxCode), RoundClamp(B, maxCode), a);
    }
    ConvertTail422<K, A>(s, arow, d, k, groups, width, f, h);
  }
}

// Stores the low or high half of w by the store kind: 0 ordinary, 1 streaming 4-byte,
// 2 streaming aligned 16-byte.
template <int32_t S>
PR_AVX2 inline void StoreHalf(uint8_t *d, __m128i w) {
  // The aligned streaming store faults unless d is a multiple of 16, so kind 2 needs both the
  // destination and its row stride aligned. Kind 1 splits the vector into four 4-byte stores to
  // avoid that demand.
  if (S == 2) {
    _mm_stream_si128((__m128i *)d, w);
  } else if (S == 1) {
    _mm_stream_si32((int *)d, _mm_cvtsi128_si32(w));
    _mm_stream_si32((int *)(d + 4), _mm_extract_epi32(w, 1));
    _mm_stream_si32((int *)(d + 8), _mm_extract_epi32(w, 2));
    _mm_stream_si32((int *)(d + 12), _mm_extract_epi32(w, 3));
  } else {
    _mm_storeu_si128((__m128i *)d, w);
  }
}

// Must match Code13 of the baseline writer: -4096 gives 0, 0 gives 32768 and 4095 gives 65528.
PR_AVX2 inline __m256i Code13(__m256i v) {
  v = _mm256_min_epi16(_mm256_max_epi16(v, _mm256_set1_epi16(-4096)), _mm256_set1_epi16(4095));
  return _mm256_slli_epi16(_mm256_add_epi16(v, _mm256_set1_epi16(4096)), 3);
}

// "v216" from a full-size 4:2:2 macroblock, two block rows (r, r + 1) a step: each
// register holds row r in its low half and row r + 1 in its high half.
template <int32_t S>
PR_AVX2 void WriteV216Rows(uint8_t *dst, const int16_t *s, int32_t rowBytes, int32_t rows) {
  if (rows > 16) rows = 16;
  for (int32_t r = 0; r < rows; r += 2) {
    // r is even, so r & 7 is at most 6 and rows r and r + 1 lie in the same 8x8 block. Their 16
    // samples are adjacent, and one 32-byte load takes both. At r = 6, band = 48 and the load
    // covers samples 48..63, the end of the block.
    const int32_t band = (r >> 3) * 128 + (r & 7) * 8;
    const __m256i yl = Code13(_mm256_loadu_si256((const __m256i *)(s + band)));
    const __m256i yr = Code13(_mm256_loadu_si256((const __m256i *)(s + band + 64)));
    const __m256i cb = Code13(_mm256_loadu_si256((const __m256i *)(s + 256 + band)));
    const __m256i cr = Code13(_mm256_loadu_si256((const __m256i *)(s + 320 + band)));
    // The unpacks work within 128-bit halves, which keeps the two rows apart: each of w0..w3
    // carries 16 bytes of row r below and the same columns of row r + 1 above.
    const __m256i c0 = _mm256_unpacklo_epi16(cb, cr), c1 = _mm256_unpackhi_epi16(cb, cr);
    const __m256i w0 = _mm256_unpacklo_epi16(c0, yl), w1 = _mm256_unpackhi_epi16(c0, yl);
    const __m256i w2 = _mm256_unpacklo_epi16(c1, yr), w3 = _mm256_unpackhi_epi16(c1, yr);
    uint8_t *d = dst + int64_t(r) * rowBytes;
    StoreHalf<S>(d, _mm256_castsi256_si128(w0));
    StoreHalf<S>(d + 16, _mm256_castsi256_si128(w1));
    StoreHalf<S>(d + 32, _mm256_castsi256_si128(w2));
    StoreHalf<S>(d + 48, _mm256_castsi256_si128(w3));
    // With an odd count the second row was loaded and coded but must not be stored, as it lies
    // beyond the rows asked for. With rows = 5 the step at r = 4 writes row 4 and stops here.
    if (r + 1 >= rows) break;
    d += rowBytes;
    StoreHalf<S>(d, _mm256_extracti128_si256(w0, 1));
    StoreHalf<S>(d + 16, _mm256_extracti128_si256(w1, 1));
    StoreHalf<S>(d + 32, _mm256_extracti128_si256(w2, 1));
    StoreHalf<S>(d + 48, _mm256_extracti128_si256(w3, 1));
  }
}

}  // namespace

// Turns the run-time store kind into a template argument once per macroblock, so the row loop has
// no test for it. A value other than 1 or 2 means ordinary stores.
void ProResWriteV216From422Avx2(int32_t store, uint8_t *dst, const int16_t *samples, int32_t rowBytes,
                                int32_t rows) {
  if (store == 2)
    WriteV216Rows<2>(dst, samples, rowBytes, rows);
  else if (store == 1)
    WriteV216Rows<1>(dst, samples, rowBytes, rows);
  else
    WriteV216Rows<0>(dst, samples, rowBytes, rows);
}

// Covers the same formats as the baseline switch in ProResConvertV216ToRgb. A format added to just
// one of them still works on AVX2 machines, but if added here alone it is null on others.
ProResRowConverter ProResConvertV216ToRgbAvx2(uint32_t format, bool withAlpha) {
  switch (format) {
    case PR_FMT_ARGB32: return withAlpha ? ConvertRows<PR_RGB_ARGB32, true> : ConvertRows<PR_RGB_ARGB32, false>;
    case PR_FMT_BGRA: return withAlpha ? ConvertRows<PR_RGB_BGRA, true> : ConvertRows<PR_RGB_BGRA, false>;
    case PR_FMT_B64A: return withAlpha ? ConvertRows<PR_RGB_B64A, true> : ConvertRows<PR_RGB_B64A, false>;
    case PR_FMT_R10K: return ConvertRows<PR_RGB_R10K, false>;
    case PR_FMT_N302: return ConvertRows<PR_RGB_N302, false>;
    case PR_FMT_R210: return ConvertRows<PR_RGB_R210, false>;
    default: return nullptr;
  }
}
