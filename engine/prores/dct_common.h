// Shared pieces of the inverse DCT kernels.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace prores_dct {

// round(2^14 x s x c_j), s in {1, c1, c2, c3}, c_0 = 1, c_j = sqrt(2) cos(j pi / 16).
constexpr int32_t kMagnitude[4][8] = {
    {16384, 22725, 21407, 19266, 16384, 12873, 8867, 4520},
    {22725, 31521, 29692, 26722, 22725, 17855, 12299, 6270},
    {21407, 29692, 27969, 25172, 21407, 16819, 11585, 5906},
    {19266, 26722, 25172, 22654, 19266, 15137, 10426, 5315}};

constexpr int kRowClass[8] = {0, 1, 2, 3, 0, 3, 2, 1};
constexpr int32_t kRowRounding[8] = {8192, 23212, 18081, 13635, 8192, 3637, 4096, 2988};

// sqrt(2) cos(m pi / 16) as (index j, sign) for m = (2x + 1) k of an n-point basis scaled
// to 16ths.
constexpr int32_t Basis(int cls, int m16) {
  int m = m16 & 31;
  if (m > 16) m = 32 - m;
  if (m == 0) return kMagnitude[cls][0];
  if (m == 16) return -kMagnitude[cls][0];
  if (m > 8) return -kMagnitude[cls][16 - m];
  return kMagnitude[cls][m];
}

// Weight of 8-point basis k at sample x for row class cls (k = 0 weighs c_0).
constexpr int32_t Weight8(int cls, int x, int k) {
  return k == 0 ? kMagnitude[cls][0] : Basis(cls, (2 * x + 1) * k);
}

struct RowTables {
  // [class][pair p][half h][lane]: interleaved (W[x][2p], W[x][2p+1]) for x = 4h .. 4h+3
  alignas(16) int16_t w[4][4][2][8];
};

constexpr RowTables MakeRowTables() {
  RowTables t{};
  for (int c = 0; c < 4; ++c)
    for (int p = 0; p < 4; ++p)
      for (int h = 0; h < 2; ++h)
        for (int i = 0; i < 4; ++i) {
          t.w[c][p][h][2 * i] = (int16_t)Weight8(c, 4 * h + i, 2 * p);
          t.w[c][p][h][2 * i + 1] = (int16_t)Weight8(c, 4 * h + i, 2 * p + 1);
        }
  return t;
}

inline constexpr RowTables kRowTables = MakeRowTables();

inline int16_t Dequant(int16_t c, int16_t w) {
  return (int16_t)((int16_t)(uint16_t)((uint32_t)(int32_t)c * (uint32_t)(int32_t)w) >> 1);
}

// Dequantised row r (8 lanes) from raw coefficients and weights.
inline __m128i DequantRow(const int16_t *coefs, const int16_t *weights, int r) {
  __m128i c = _mm_loadu_si128((const __m128i *)(coefs + 8 * r));
  __m128i w = _mm_loadu_si128((const __m128i *)(weights + 8 * r));
  return _mm_srai_epi16(_mm_mullo_epi16(c, w), 1);
}

// Row transform of one dequantised row: 32-bit sums for x = 0..3 (lo) and 4..7 (hi).
inline void RowSums(__m128i d, int cls, __m128i *lo, __m128i *hi) {
  const int16_t(*w)[2][8] = kRowTables.w[cls];
  __m128i p0 = _mm_shuffle_epi32(d, 0x00), p1 = _mm_shuffle_epi32(d, 0x55);
  __m128i p2 = _mm_shuffle_epi32(d, 0xAA), p3 = _mm_shuffle_epi32(d, 0xFF);
  __m128i l = _mm_madd_epi16(p0, _mm_load_si128((const __m128i *)w[0][0]));
  __m128i h = _mm_madd_epi16(p0, _mm_load_si128((const __m128i *)w[0][1]));
  l = _mm_add_epi32(l, _mm_madd_epi16(p1, _mm_load_si128((const __m128i *)w[1][0])));
  h = _mm_add_epi32(h, _mm_madd_epi16(p1, _mm_load_si128((const __m128i *)w[1][1])));
  l = _mm_add_epi32(l, _mm_madd_epi16(p2, _mm_load_si128((const __m128i *)w[2][0])));
  h = _mm_add_epi32(h, _mm_madd_epi16(p2, _mm_load_si128((const __m128i *)w[2][1])));
  l = _mm_add_epi32(l, _mm_madd_epi16(p3, _mm_load_si128((const __m128i *)w[3][0])));
  h = _mm_add_epi32(h, _mm_madd_epi16(p3, _mm_load_si128((const __m128i *)w[3][1])));
  *lo = l;
  *hi = h;
}

// Plain form of RowSums: wrapping 32-bit sums as the multiply-add gives them.
inline void RowSumsPlain(const int16_t *d, int cls, int32_t *sums) {
  for (int x = 0; x < 8; ++x) {
    uint32_t s = 0;
    for (int k = 0; k < 8; ++k) s += (uint32_t)((int32_t)d[k] * Weight8(cls, x, k));
    sums[x] = (int32_t)s;
  }
}

inline bool RowsBeyondFirstZero(const int16_t *coefs) {
  __m128i acc = _mm_setzero_si128();
  for (int r = 1; r < 8; ++r) acc = _mm_or_si128(acc, _mm_loadu_si128((const __m128i *)(coefs + 8 * r)));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(acc, _mm_setzero_si128())) == 0xFFFF;
}

constexpr float kTan1 = 0.19891237f, kTan2 = 0.41421357f, kTan3 = 0.6681786f, kCos4 = 0.70710677f;

}  // namespace prores_dct
