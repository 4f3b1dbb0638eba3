// Half-float conversions by the processor's F16C instructions, compiled for F16C
// and AVX function by function; chosen at run time.
#include <immintrin.h>

#include <cstdint>

#include "imaging/imgbuf_isa.h"

// Converts runs of samples between 16-bit half floats and 32-bit floats with the processor's own
// conversion instructions. Both directions take single values until the destination is aligned,
// then write whole vectors in blocks of 32 and of 8, and finish the remainder singly. Only the
// destination's alignment is arranged, so sources are read with unaligned loads. The functions do
// not test the processor themselves: the caller must know that AVX and F16C are present.
#define ZV_F16C __attribute__((target("avx,f16c")))

ZV_F16C void HalfToFloatF16c(const uint16_t* src, float* dst, int64_t n) {
  int64_t i = 0;
  // At most 7 single steps reach a 32-byte boundary, without which _mm256_store_ps faults; a dst
  // 20 bytes past one takes 3 steps.
  for (; i < n && (reinterpret_cast<uintptr_t>(dst + i) & 31) != 0; ++i)
    dst[i] = _mm_cvtss_f32(_mm_cvtph_ps(_mm_cvtsi32_si128(src[i])));
  for (; i + 32 <= n; i += 32) {
    __m256 a = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
    __m256 b = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 8)));
    __m256 c = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16)));
    __m256 d = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 24)));
    _mm256_store_ps(dst + i, a);
    _mm256_store_ps(dst + i + 8, b);
    _mm256_store_ps(dst + i + 16, c);
    _mm256_store_ps(dst + i + 24, d);
  }
  for (; i + 8 <= n; i += 8)
    _mm256_store_ps(dst + i, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i))));
  for (; i < n; ++i) dst[i] = _mm_cvtss_f32(_mm_cvtph_ps(_mm_cvtsi32_si128(src[i])));
}

namespace {

ZV_F16C inline uint16_t OneToHalf(float f) {
  return static_cast<uint16_t>(_mm_extract_epi16(_mm_cvtps_ph(_mm_set_ss(f), _MM_FROUND_TO_NEAREST_INT), 0));
}

}  // namespace

ZV_F16C void FloatToHalfF16c(const float* src, uint16_t* dst, int64_t n) {
  int64_t i = 0;
  for (; i < n && (reinterpret_cast<uintptr_t>(dst + i) & 15) != 0; ++i) dst[i] = OneToHalf(src[i]);
  for (; i + 32 <= n; i += 32) {
    for (int k = 0; k < 32; k += 8) {
      __m128i h = _mm256_cvtps_ph(_mm256_loadu_ps(src + i + k), _MM_FROUND_TO_NEAREST_INT);
      _mm_store_si128(reinterpret_cast<__m128i*>(dst + i + k), h);
    }
  }
  for (; i + 8 <= n; i += 8)
    _mm_store_si128(reinterpret_cast<__m128i*>(dst + i),
                    _mm256_cvtps_ph(_mm256_loadu_ps(src + i), _MM_FROUND_TO_NEAREST_INT));
  for (; i < n; ++i) dst[i] = OneToHalf(src[i]);
}
