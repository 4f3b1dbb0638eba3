// AVX2 paths of the sampling kernels, compiled for AVX2 function by function.
#include <immintrin.h>

#include "numeric/sampling_isa.h"

#define ZV_AVX2 __attribute__((target("avx2")))

ZV_AVX2 void SampGatherAvx2(int32_t* out, const int32_t* table, const float* x, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i idx = _mm256_cvttps_epi32(_mm256_loadu_ps(x + i));
    // The scale of 4 turns each index into a byte offset for 32-bit entries. The loop takes whole
    // groups of eight only, so no index past n is looked up.
    __m256i v = _mm256_i32gather_epi32(reinterpret_cast<const int*>(table), idx, 4);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), v);
  }
  for (; i < n; ++i) out[i] = table[SampTruncI32(x[i])];
}

ZV_AVX2 void SampBlendAvx2(const float* a, const float* b, int32_t w1, int32_t w2, int32_t* out, int n) {
  const __m256i v1 = _mm256_set1_epi32(w1), v2 = _mm256_set1_epi32(w2);
  // n must be a multiple of 16, since there is no tail. As in the plain path a pairs with w2: a =
  // 3, b = 5, w1 = 2, w2 = 10 gives 30 + 10 = 40.
  for (int i = 0; i < n; i += 16) {
    for (int h = 0; h < 16; h += 8) {
      __m256i ia = _mm256_cvttps_epi32(_mm256_loadu_ps(a + i + h));
      __m256i ib = _mm256_cvttps_epi32(_mm256_loadu_ps(b + i + h));
      __m256i r = _mm256_add_epi32(_mm256_mullo_epi32(ia, v2), _mm256_mullo_epi32(ib, v1));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + h), r);
    }
  }
}
