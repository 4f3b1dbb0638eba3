// The single-precision inverse DCT with the row pass two rows at a time, for processors
// with AVX2. Same operations in the same order as the AVX kernel, so the same samples.
#include <immintrin.h>

#include "prores/dct.h"
#include "prores/dct_common.h"

using namespace prores_dct;

namespace {

// Computes the 8 x 8 inverse transform with two rows per 256-bit register in the row pass. Rows
// that share a class are dequantised together, multiplied by tables repeated in both register
// halves, and split again into two float rows for the column butterfly. A block with coefficients
// in row 0 alone takes a shortcut that computes one output row and stores it eight times. The
// target attribute is set per function, so the rest of the program need not be built for AVX2.
#define PR_AVX2 __attribute__((target("avx2")))

// Row tables of one class in both 128-bit halves.
struct WideRowTables {
  // Indexed by class, coefficient pair, half of the output row, then lane; RowPair's aligned loads
  // need the 32-byte alignment.
  alignas(32) int16_t w[4][4][2][16];
};

// Repeats each 8-lane table row in lanes 8 to 15, because the 256-bit multiply-add works on its
// two 128-bit halves separately and both rows need the same weights.
constexpr WideRowTables MakeWide() {
  WideRowTables t{};
  for (int c = 0; c < 4; ++c)
    for (int p = 0; p < 4; ++p)
      for (int h = 0; h < 2; ++h)
        for (int i = 0; i < 8; ++i) t.w[c][p][h][i] = t.w[c][p][h][8 + i] = kRowTables.w[c][p][h][i];
  return t;
}

constexpr WideRowTables kWide = MakeWide();

// Row sums of two dequantised rows of one class (row a in the low half of d, row b in
// the high half), as single-precision rows scaled by scale.
PR_AVX2 inline void RowPair(__m256i d, int cls, __m256 scale, __m256 *a, __m256 *b) {
  const int16_t(*w)[2][16] = kWide.w[cls];
  // Each shuffle repeats one coefficient pair across its own 128-bit half: 0x00 spreads
  // coefficients 0 and 1, 0x55 spreads 2 and 3, and so on. Row a and row b therefore never mix.
  const __m256i p0 = _mm256_shuffle_epi32(d, 0x00), p1 = _mm256_shuffle_epi32(d, 0x55);
  const __m256i p2 = _mm256_shuffle_epi32(d, 0xAA), p3 = _mm256_shuffle_epi32(d, 0xFF);
  // A 32-bit lane receives d[0] * W[x][0] + d[1] * W[x][1]; lo gathers samples 0 to 3 of both rows
  // and hi samples 4 to 7, so the halves have to be regrouped by row at the end.
  __m256i lo = _mm256_madd_epi16(p0, _mm256_load_si256((const __m256i *)w[0][0]));
  __m256i hi = _mm256_madd_epi16(p0, _mm256_load_si256((const __m256i *)w[0][1]));
  lo = _mm256_add_epi32(lo, _mm256_madd_epi16(p1, _mm256_load_si256((const __m256i *)w[1][0])));
  hi = _mm256_add_epi32(hi, _mm256_madd_epi16(p1, _mm256_load_si256((const __m256i *)w[1][1])));
  lo = _mm256_add_epi32(lo, _mm256_madd_epi16(p2, _mm256_load_si256((const __m256i *)w[2][0])));
  hi = _mm256_add_epi32(hi, _mm256_madd_epi16(p2, _mm256_load_si256((const __m256i *)w[2][1])));
  lo = _mm256_add_epi32(lo, _mm256_madd_epi16(p3, _mm256_load_si256((const __m256i *)w[3][0])));
  hi = _mm256_add_epi32(hi, _mm256_madd_epi16(p3, _mm256_load_si256((const __m256i *)w[3][1])));
  *a = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_permute2x128_si256(lo, hi, 0x20)), scale);
  *b = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_permute2x128_si256(lo, hi, 0x31)), scale);
}

// Rows r and s of the raw coefficients, dequantised, in one register.
PR_AVX2 inline __m256i DequantPair(const int16_t *coefs, const int16_t *weights, int r, int s) {
  const __m256i c = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128((const __m128i *)(coefs + 8 * r))),
      _mm_loadu_si128((const __m128i *)(coefs + 8 * s)), 1);
  const __m256i w = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128((const __m128i *)(weights + 8 * r))),
      _mm_loadu_si128((const __m128i *)(weights + 8 * s)), 1);
  // The product keeps its low 16 bits before the signed halving, exactly as DequantRow does: 100
  // with weight 8 gives 800, then 400. Widening the product would change results for large values.
  return _mm256_srai_epi16(_mm256_mullo_epi16(c, w), 1);
}

// Samples of one output row: truncated, saturated to 16 bits, less the offset.
PR_AVX2 inline __m128i OutputRow(__m256 y, __m128i offset) {
  // Truncation rounds correctly here only because the caller has already added the bias with its
  // extra 0.5.
  const __m256i t = _mm256_cvttps_epi32(y);
  return _mm_subs_epi16(_mm_packs_epi32(_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1)), offset);
}

}  // namespace

PR_AVX2 void ProResIdct8x8Avx2(const int16_t *coefs, int16_t *out, int32_t precision, const int16_t *weights) {
  const unsigned saved = _mm_getcsr();
  if (saved & 0x6000) _mm_setcsr(saved & ~0x6000u);
  const __m256 scale = _mm256_set1_ps((float)(1.0 / (double)(1 << (28 - precision))));
  const __m256 bias = _mm256_set1_ps((float)(1 << (precision - 1)) + 0.5f);
  const __m128i offset = _mm_set1_epi16((int16_t)(1 << (precision - 1)));
  // Three unaligned 32-byte loads cover rows 1 to 6; row 7 is the separate 16-byte load below. The
  // test is on raw coefficients, before any dequantisation.
  const __m256i tail = _mm256_or_si256(_mm256_loadu_si256((const __m256i *)(coefs + 8)),
                                       _mm256_or_si256(_mm256_loadu_si256((const __m256i *)(coefs + 24)),
                                                       _mm256_loadu_si256((const __m256i *)(coefs + 40))));
  const __m128i last = _mm_loadu_si128((const __m128i *)(coefs + 56));
  if (_mm256_testz_si256(tail, tail) && _mm_testz_si128(last, last)) {
    // Only row 0: every column pass adds zeros to x0 + bias, so all rows are that row.
    __m128i lo, hi;
    RowSums(DequantRow(coefs, weights, 0), 0, &lo, &hi);
    const __m256 x0 = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1)), scale);
    const __m128i row = OutputRow(_mm256_add_ps(x0, bias), offset);
    for (int r = 0; r < 8; ++r) _mm_storeu_si128((__m128i *)(out + 8 * r), row);
    // The early return needs its own restore of the caller's rounding mode.
    if (saved & 0x6000) _mm_setcsr(saved);
    return;
  }
  __m256 x[8];
  // The pairs 0/4, 1/7, 2/6 and 3/5 are the rows with equal entries in kRowClass, so one table
  // serves both rows of a call.
  RowPair(DequantPair(coefs, weights, 0, 4), 0, scale, &x[0], &x[4]);
  RowPair(DequantPair(coefs, weights, 1, 7), 1, scale, &x[1], &x[7]);
  RowPair(DequantPair(coefs, weights, 2, 6), 2, scale, &x[2], &x[6]);
  RowPair(DequantPair(coefs, weights, 3, 5), 3, scale, &x[3], &x[5]);
  const __m256 t1 = _mm256_set1_ps(kTan1), t2 = _mm256_set1_ps(kTan2), t3 = _mm256_set1_ps(kTan3),
               q = _mm256_set1_ps(kCos4);
  // x[0] enters each output row once with weight 1, so adding the bias here biases all 64 samples.
  const __m256 X0 = _mm256_add_ps(x[0], bias);
  const __m256 a = _mm256_add_ps(x[1], _mm256_mul_ps(t1, x[7]));
  const __m256 c = _mm256_sub_ps(_mm256_mul_ps(t1, x[1]), x[7]);
  const __m256 b = _mm256_add_ps(x[3], _mm256_mul_ps(t3, x[5]));
  const __m256 d = _mm256_sub_ps(_mm256_mul_ps(t3, x[3]), x[5]);
  const __m256 e0 = _mm256_add_ps(X0, x[4]), e1 = _mm256_sub_ps(X0, x[4]);
  const __m256 f0 = _mm256_add_ps(x[2], _mm256_mul_ps(t2, x[6]));
  const __m256 f1 = _mm256_sub_ps(_mm256_mul_ps(t2, x[2]), x[6]);
  const __m256 E0 = _mm256_add_ps(e0, f0), E3 = _mm256_sub_ps(e0, f0);
  const __m256 E1 = _mm256_add_ps(e1, f1), E2 = _mm256_sub_ps(e1, f1);
  // Odd rows give O0 to O3, even rows E0 to E3; output row r is E + O and row 7 - r is E - O.
  const __m256 O0 = _mm256_add_ps(a, b), O3 = _mm256_sub_ps(c, d);
  const __m256 amb = _mm256_sub_ps(a, b), cpd = _mm256_add_ps(c, d);
  const __m256 O1 = _mm256_mul_ps(_mm256_add_ps(amb, cpd), q);
  const __m256 O2 = _mm256_mul_ps(_mm256_sub_ps(amb, cpd), q);
  _mm_storeu_si128((__m128i *)(out + 0), OutputRow(_mm256_add_ps(E0, O0), offset));
  _mm_storeu_si128((__m128i *)(out + 8), OutputRow(_mm256_add_ps(E1, O1), offset));
  _mm_storeu_si128((__m128i *)(out + 16), OutputRow(_mm256_add_ps(E2, O2), offset));
  _mm_storeu_si128((__m128i *)(out + 24), OutputRow(_mm256_add_ps(E3, O3), offset));
  _mm_storeu_si128((__m128i *)(out + 32), OutputRow(_mm256_sub_ps(E3, O3), offset));
  _mm_storeu_si128((__m128i *)(out + 40), OutputRow(_mm256_sub_ps(E2, O2), offset));
  _mm_storeu_si128((__m128i *)(out + 48), OutputRow(_mm256_sub_ps(E1, O1), offset));
  _mm_storeu_si128((__m128i *)(out + 56), OutputRow(_mm256_sub_ps(E0, O0), offset));
  if (saved & 0x6000) _mm_setcsr(saved);
}
