/*
 * Applies one horizontal span to a row of colour and depth pixels, in three interchangeable forms.
 * ChooseFragKernel picks one from the requested path and the CPU's features. The vector forms call
 * Pixel until the depth pointer is aligned and again for what is left after the last full group. A
 * change to Pixel's arithmetic or comparisons must be repeated in both vector loops, or the forms
 * stop agreeing.
 */
#include "render/fragkern.h"

#include <immintrin.h>

#include "foundation/cpufeat.h"

#define ZV_AVX2 __attribute__((target("avx2")))

namespace {

// One pixel; z computed as z0 + float(i) * dz (no fused multiply-add).
inline void Pixel(const FragSpan& s, int32_t* c, float* d, int32_t i) {
  // Computed from the span start, not by adding dz repeatedly, so the rounding does not depend on
  // where a vector group begins.
  const float z = s.z + static_cast<float>(i) * s.dz;
  switch (s.kind) {
    case SPAN_ZWRITE:
      // Strictly nearer: at equal depth the span applied first keeps the pixel.
      if (z < d[i]) {
        d[i] = z;
        if (c) c[i] = s.color;
      }
      break;
    case SPAN_ZTEST:
      if (z <= d[i] && c) c[i] = s.color;
      break;
    case SPAN_ZONLY:
      if (z < d[i]) d[i] = z;
      break;
    case SPAN_FLAT:
      if (c) c[i] = s.color;
      break;
    default:
      break;
  }
}

// Pixels before the depth position reaches an align-byte boundary.
inline int32_t Head(const float* d, int32_t len, uintptr_t align) {
  const uintptr_t mis = reinterpret_cast<uintptr_t>(d) & (align - 1);
  // With d 8 bytes past a 32-byte boundary, (32 - 8) / 4 = 6 pixels come first; a shorter span is
  // all head.
  int32_t h = mis ? static_cast<int32_t>((align - mis) / 4) : 0;
  return h < len ? h : len;
}

}  // namespace

void FragSpanPlain(const FragSpan& s, int32_t* c, float* d) {
  for (int32_t i = 0; i < s.len; ++i) Pixel(s, c, d, i);
}

void FragSpanSse2(const FragSpan& s, int32_t* c, float* d) {
  const int32_t len = s.len;
  if (s.kind == SPAN_FLAT) {
    if (c)
      for (int32_t i = 0; i < len; ++i) c[i] = s.color;
    return;
  }
  int32_t i = 0;
  const int32_t head = Head(d, len, 16);
  for (; i < head; ++i) Pixel(s, c, d, i);
  const __m128 z0 = _mm_set1_ps(s.z), dz = _mm_set1_ps(s.dz);
  const __m128i col = _mm_set1_epi32(s.color);
  // Adding 4 to the indices stays exact, since a 16-bit len is far below the float integer limit.
  __m128 idx = _mm_setr_ps(float(i), float(i + 1), float(i + 2), float(i + 3));
  const __m128 four = _mm_set1_ps(4.0f);
  for (; i + 4 <= len; i += 4, idx = _mm_add_ps(idx, four)) {
    const __m128 z = _mm_add_ps(z0, _mm_mul_ps(idx, dz));
    const __m128 dv = _mm_load_ps(d + i);
    __m128 m;
    if (s.kind == SPAN_ZTEST)
      m = _mm_cmple_ps(z, dv);
    else if (s.kind == SPAN_ZWRITE || s.kind == SPAN_ZONLY)
      m = _mm_cmplt_ps(z, dv);
    else
      break;
    if (s.kind != SPAN_ZTEST) _mm_store_ps(d + i, _mm_or_ps(_mm_and_ps(m, z), _mm_andnot_ps(m, dv)));
    if (c && s.kind != SPAN_ZONLY) {
      const __m128i mi = _mm_castps_si128(m);
      __m128i cv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
      cv = _mm_or_si128(_mm_and_si128(mi, col), _mm_andnot_si128(mi, cv));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(c + i), cv);
    }
  }
  for (; i < len; ++i) Pixel(s, c, d, i);
}

ZV_AVX2 void FragSpanAvx2(const FragSpan& s, int32_t* c, float* d) {
  const int32_t len = s.len;
  if (s.kind == SPAN_FLAT) {
    if (c)
      for (int32_t i = 0; i < len; ++i) c[i] = s.color;
    return;
  }
  // Needed because the predicate chosen below would treat an unknown kind as a less-than test.
  if (s.kind != SPAN_ZWRITE && s.kind != SPAN_ZTEST && s.kind != SPAN_ZONLY) return;
  int32_t i = 0;
  const int32_t head = Head(d, len, 32);
  for (; i < head; ++i) Pixel(s, c, d, i);
  const __m256 z0 = _mm256_set1_ps(s.z), dz = _mm256_set1_ps(s.dz);
  const __m256i col = _mm256_set1_epi32(s.color);
  __m256 idx = _mm256_add_ps(_mm256_set1_ps(float(i)), _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7));
  const __m256 eight = _mm256_set1_ps(8.0f);
  const int pred = s.kind == SPAN_ZTEST ? _CMP_LE_OQ : _CMP_LT_OQ;
  for (; i + 8 <= len; i += 8, idx = _mm256_add_ps(idx, eight)) {
    const __m256 z = _mm256_add_ps(z0, _mm256_mul_ps(idx, dz));
    const __m256 dv = _mm256_load_ps(d + i);
    // The intrinsic takes its predicate as a compile-time constant, hence two calls; both
    // predicates are false for NaN, as in Pixel.
    const __m256 m = pred == _CMP_LE_OQ ? _mm256_cmp_ps(z, dv, _CMP_LE_OQ) : _mm256_cmp_ps(z, dv, _CMP_LT_OQ);
    if (s.kind != SPAN_ZTEST) _mm256_store_ps(d + i, _mm256_blendv_ps(dv, z, m));
    if (c && s.kind != SPAN_ZONLY) _mm256_maskstore_epi32(c + i, _mm256_castps_si256(m), col);
  }
  // With len 21 and a head of 6, the loop does pixels 6 to 13 and this does 14 to 20.
  for (; i < len; ++i) Pixel(s, c, d, i);
}

FragSpanKernel ChooseFragKernel(int32_t path) {
  if (path == 0) return FragSpanPlain;
  if (path == 1) return FragSpanSse2;
  if (path == 2) return (CpuFeatures & CPU_AVX2) ? FragSpanAvx2 : FragSpanSse2;
  return (CpuFeatures & CPU_AVX2) ? FragSpanAvx2 : FragSpanSse2;
}
