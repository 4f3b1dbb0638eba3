// AVX2 forms of the full-size 16-bit writers of 4:4:4 frames ("y416", "v216", "w216"):
// one output row of 16 pixels per step, the same codes as the plain writers.
#include <immintrin.h>

#include <algorithm>

#include "prores/format.h"
#include "prores/wyuv.h"

#define PR_AVX2 __attribute__((target("avx2")))

namespace {

// Rows of a 4:4:4 macroblock: luma, Cb and Cr of the left blocks in the low half, of the
// right blocks in the high half.
struct Row444 {
  __m256i y, cb, cr;
};

PR_AVX2 inline __m256i Pair(const int16_t *left, const int16_t *right) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i *)left)),
                                 _mm_loadu_si128((const __m128i *)right), 1);
}

PR_AVX2 inline Row444 LoadRow(const int16_t *s, int r) {
  const int band = (r >> 3) * 128 + (r & 7) * 8;
  return Row444{Pair(s + band, s + 64 + band), Pair(s + 256 + band, s + 512 + band),
                Pair(s + 320 + band, s + 576 + band)};
}

// Codes of 16 samples: limited to lo..hi, plus the offset, shifted to the top bits.
template <int Lo, int Hi, int Offset, int Shift>
PR_AVX2 inline __m256i Codes(__m256i v) {
  v = _mm256_min_epi16(_mm256_max_epi16(v, _mm256_set1_epi16(Lo)), _mm256_set1_epi16(Hi));
  return _mm256_slli_epi16(_mm256_add_epi16(v, _mm256_set1_epi16(Offset)), Shift);
}

PR_AVX2 inline __m256i Code13(__m256i v) { return Codes<-4096, 4095, 4096, 3>(v); }

template <bool TenBit>
PR_AVX2 inline __m256i CodeOf(__m256i v) {
  return TenBit ? Codes<-508, 507, 512, 6>(v) : Code13(v);
}

template <bool A>
PR_AVX2 void WriteY416(uint8_t *dst, const int16_t *s, int32_t rowBytes, int32_t rows, const void *alpha,
                       int32_t alphaRowBytes, int32_t, const void *) {
  rows = std::clamp(rows, 0, 16);
  for (int r = 0; r < rows; ++r) {
    const Row444 row = LoadRow(s, r);
    const __m256i y = Code13(row.y), cb = Code13(row.cb), cr = Code13(row.cr);
    const __m256i a =
        A ? _mm256_loadu_si256((const __m256i *)((const uint8_t *)alpha + int64_t(r) * alphaRowBytes))
          : _mm256_set1_epi16(-1);
    // Pixel i is lane i of every register; the unpacks work within halves.
    const __m256i ay0 = _mm256_unpacklo_epi16(a, y), ay1 = _mm256_unpackhi_epi16(a, y);      // 0..3 | 8..11, 4..7 | 12..15
    const __m256i cc0 = _mm256_unpacklo_epi16(cb, cr), cc1 = _mm256_unpackhi_epi16(cb, cr);
    uint8_t *d = dst + int64_t(r) * rowBytes;
    const __m256i p0 = _mm256_unpacklo_epi32(ay0, cc0), p1 = _mm256_unpackhi_epi32(ay0, cc0);  // 0,1 | 8,9; 2,3 | 10,11
    const __m256i p2 = _mm256_unpacklo_epi32(ay1, cc1), p3 = _mm256_unpackhi_epi32(ay1, cc1);  // 4,5 | 12,13; 6,7 | 14,15
    _mm256_storeu_si256((__m256i *)d, _mm256_permute2x128_si256(p0, p1, 0x20));
    _mm256_storeu_si256((__m256i *)(d + 32), _mm256_permute2x128_si256(p2, p3, 0x20));
    _mm256_storeu_si256((__m256i *)(d + 64), _mm256_permute2x128_si256(p0, p1, 0x31));
    _mm256_storeu_si256((__m256i *)(d + 96), _mm256_permute2x128_si256(p2, p3, 0x31));
  }
}

// "v216" and "w216": each pixel pair takes the Cb and Cr of its even column.
template <bool TenBit>
PR_AVX2 void WriteV216(uint8_t *dst, const int16_t *s, int32_t rowBytes, int32_t rows, const void *, int32_t,
                       int32_t, const void *) {
  rows = std::clamp(rows, 0, 16);
  for (int r = 0; r < rows; ++r) {
    const Row444 row = LoadRow(s, r);
    const __m256i y = CodeOf<TenBit>(row.y), cb = CodeOf<TenBit>(row.cb), cr = CodeOf<TenBit>(row.cr);
    // 32-bit lane j: Cb and Cr of column 2j.
    const __m256i c = _mm256_blend_epi16(cb, _mm256_slli_epi32(cr, 16), 0xAA);
    const __m256i lo = _mm256_unpacklo_epi16(c, y);  // pixels 0..3 | 8..11
    const __m256i hi = _mm256_unpackhi_epi16(c, y);  // pixels 4..7 | 12..15
    uint8_t *d = dst + int64_t(r) * rowBytes;
    _mm256_storeu_si256((__m256i *)d, _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256((__m256i *)(d + 32), _mm256_permute2x128_si256(lo, hi, 0x31));
  }
}

#define PR_WRAP(name, fn)                                                                                     \
  void name(uint8_t *d, const int16_t *s, int32_t rb, int32_t n, const void *a, int32_t arb, int32_t m,        \
            const void *cm) {                                                                                  \
    fn(d, s, rb, n, a, arb, m, cm);                                                                            \
  }

PR_WRAP(Y416Alpha, WriteY416<true>)
PR_WRAP(Y416Opaque, WriteY416<false>)
PR_WRAP(V216, WriteV216<false>)
PR_WRAP(W216, WriteV216<true>)

}  // namespace

ProResYuvWriters ProResSelectYuv444WritersAvx2(uint32_t format, bool hasAlpha) {
  switch (format) {
    case PR_FMT_Y416: return hasAlpha ? ProResYuvWriters{Y416Alpha, Y416Alpha} : ProResYuvWriters{Y416Opaque, Y416Opaque};
    case PR_FMT_V216: return {V216, V216};
    case PR_FMT_W216: return {W216, W216};
    default: return {};
  }
}
