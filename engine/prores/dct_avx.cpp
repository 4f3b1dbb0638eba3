// Single-precision inverse DCT for processors with AVX.
#include <immintrin.h>

#include "prores/dct.h"
#include "prores/dct_common.h"

using namespace prores_dct;

// Turns one 8 x 8 block of coefficients into samples in two passes. The row pass dequantises and
// sums in 32-bit integers through the shared tables, which already carry the column factor of each
// row's class, so the float column pass needs only three tangents and one cosine. Coefficient
// reads finish before the first sample is stored. The rounding mode is changed for the duration
// and restored at the end.
__attribute__((target("avx"))) void ProResIdct8x8Avx(const int16_t *coefs, int16_t *out,
                                                     int32_t precision, const int16_t *weights) {
  const unsigned saved = _mm_getcsr();
  // Bits 13 and 14 of MXCSR hold the rounding mode; clearing them selects round to nearest,
  // whatever the caller had set.
  if (saved & 0x6000) _mm_setcsr(saved & ~0x6000u);
  const __m256 scale = _mm256_set1_ps((float)(1.0 / (double)(1 << (28 - precision))));
  __m256 x[8];
  for (int r = 0; r < 8; ++r) {
    __m128i lo, hi;
    RowSums(DequantRow(coefs, weights, r), kRowClass[r], &lo, &hi);
    x[r] = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_insertf128_si256(_mm256_castsi128_si256(lo), hi, 1)), scale);
  }
  const __m256 t1 = _mm256_set1_ps(kTan1), t2 = _mm256_set1_ps(kTan2), t3 = _mm256_set1_ps(kTan3),
               q = _mm256_set1_ps(kCos4);
  // At precision 10 the bias is 512.5: a result of -0.7 becomes 511.8, truncates to 511 and ends
  // as -1 after the offset 512 is subtracted.
  const __m256 bias = _mm256_set1_ps((float)(1 << (precision - 1)) + 0.5f);
  __m256 X0 = _mm256_add_ps(x[0], bias);
  __m256 a = _mm256_add_ps(x[1], _mm256_mul_ps(t1, x[7]));
  __m256 c = _mm256_sub_ps(_mm256_mul_ps(t1, x[1]), x[7]);
  __m256 b = _mm256_add_ps(x[3], _mm256_mul_ps(t3, x[5]));
  __m256 d = _mm256_sub_ps(_mm256_mul_ps(t3, x[3]), x[5]);
  __m256 e0 = _mm256_add_ps(X0, x[4]), e1 = _mm256_sub_ps(X0, x[4]);
  __m256 f0 = _mm256_add_ps(x[2], _mm256_mul_ps(t2, x[6]));
  __m256 f1 = _mm256_sub_ps(_mm256_mul_ps(t2, x[2]), x[6]);
  __m256 E0 = _mm256_add_ps(e0, f0), E3 = _mm256_sub_ps(e0, f0);
  __m256 E1 = _mm256_add_ps(e1, f1), E2 = _mm256_sub_ps(e1, f1);
  __m256 O0 = _mm256_add_ps(a, b), O3 = _mm256_sub_ps(c, d);
  __m256 amb = _mm256_sub_ps(a, b), cpd = _mm256_add_ps(c, d);
  __m256 O1 = _mm256_mul_ps(_mm256_add_ps(amb, cpd), q);
  __m256 O2 = _mm256_mul_ps(_mm256_sub_ps(amb, cpd), q);
  __m256 y[8] = {_mm256_add_ps(E0, O0), _mm256_add_ps(E1, O1), _mm256_add_ps(E2, O2), _mm256_add_ps(E3, O3),
                 _mm256_sub_ps(E3, O3), _mm256_sub_ps(E2, O2), _mm256_sub_ps(E1, O1), _mm256_sub_ps(E0, O0)};
  const __m128i offset = _mm_set1_epi16((int16_t)(1 << (precision - 1)));
  for (int r = 0; r < 8; ++r) {
    __m256i t = _mm256_cvttps_epi32(y[r]);
    __m128i v = _mm_packs_epi32(_mm256_castsi256_si128(t), _mm256_extractf128_si256(t, 1));
    _mm_storeu_si128((__m128i *)(out + 8 * r), _mm_subs_epi16(v, offset));
  }
  if (saved & 0x6000) _mm_setcsr(saved);
}
