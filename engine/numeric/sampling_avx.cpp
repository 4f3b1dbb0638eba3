// AVX paths of the sampling kernels, compiled for AVX function by function.
#include <immintrin.h>

#include <cmath>

#include "numeric/sampling_isa.h"

// Enables AVX for one function at a time, so the rest of the program can run on processors without
// it. Callers must test the processor before entering such a function, and the inline helper
// carries the same attribute so that it can be inlined.
#define ZV_AVX __attribute__((target("avx")))

namespace {

// Splits four interleaved triplets (a, b, c = x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3)
// into x, y and z.
ZV_AVX inline void Deinterleave3(__m128 a, __m128 b, __m128 c, __m128& x, __m128& y, __m128& z) {
  // Across a, b and c the four values of one coordinate sit in four different lanes, so two blends
  // collect them without moving any. For x this gives x0 x3 x2 x1, and the shuffle below then
  // swaps lanes 1 and 3 to put them in order. For y it swaps neighbouring lanes, for z lanes 0 and
  // 2.
  __m128 vx = _mm_blend_ps(_mm_blend_ps(a, b, 0x4), c, 0x2);  // a0 c1 b2 a3
  __m128 vy = _mm_blend_ps(_mm_blend_ps(b, a, 0x2), c, 0x4);  // b0 a1 c2 b3
  __m128 vz = _mm_blend_ps(_mm_blend_ps(c, b, 0x2), a, 0x4);  // c0 b1 a2 c3
  x = _mm_shuffle_ps(vx, vx, _MM_SHUFFLE(1, 2, 3, 0));
  y = _mm_shuffle_ps(vy, vy, _MM_SHUFFLE(2, 3, 0, 1));
  z = _mm_shuffle_ps(vz, vz, _MM_SHUFFLE(3, 0, 1, 2));
}

}  // namespace

ZV_AVX void SampScaleAvx(float* dst, const float* src, float s, int n) {
  const __m256 vs = _mm256_set1_ps(s);
  int i = 0;
  // For n = 20 one turn handles 16 values and the scalar loop the last 4, so nothing past n is
  // read or written.
  for (; i + 16 <= n; i += 16) {
    __m256 a = _mm256_loadu_ps(src + i);
    __m256 b = _mm256_loadu_ps(src + i + 8);
    _mm256_storeu_ps(dst + i, _mm256_mul_ps(vs, a));
    _mm256_storeu_ps(dst + i + 8, _mm256_mul_ps(vs, b));
  }
  for (; i < n; ++i) dst[i] = s * src[i];
}

ZV_AVX void SampSplitAvx(float* f, const float* c, float k, float o, float* e, int n) {
  const __m256 vk = _mm256_set1_ps(k), vo = _mm256_set1_ps(o);
  // There is no scalar tail: n must be a multiple of 8, which the caller's rounding to 16
  // provides.
  for (int i = 0; i < n; i += 8) {
    __m256 v = _mm256_loadu_ps(c + i);
    __m256 fl = _mm256_floor_ps(v);
    __m256 fr = _mm256_floor_ps(_mm256_mul_ps(_mm256_sub_ps(v, fl), vk));
    _mm256_storeu_ps(e + i, _mm256_add_ps(fl, vo));
    _mm256_storeu_ps(f + i, fr);
  }
}

ZV_AVX void SampGatherAvx(int32_t* out, const int32_t* table, const float* x, int n) {
  // AVX has no gather instruction, so the indices go through memory and are looked up one by one.
  // The aligned store below faults unless idx lies on a 32-byte boundary.
  alignas(32) int32_t idx[8];
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(idx), _mm256_cvttps_epi32(_mm256_loadu_ps(x + i)));
    for (int j = 0; j < 8; ++j) out[i + j] = table[idx[j]];
  }
  for (; i < n; ++i) out[i] = table[SampTruncI32(x[i])];
}

ZV_AVX void SampBlendAvx(const float* a, const float* b, int32_t w1, int32_t w2, int32_t* out, int n) {
  const __m128i v1 = _mm_set1_epi32(w1), v2 = _mm_set1_epi32(w2);
  // AVX multiplies 32-bit integers only 128 bits at a time, so each converted group of eight is
  // processed as two halves. mullo keeps the low 32 bits, which gives the same wrapping result as
  // the plain path. n must be a multiple of 8.
  for (int i = 0; i < n; i += 8) {
    __m256i ia = _mm256_cvttps_epi32(_mm256_loadu_ps(a + i));
    __m256i ib = _mm256_cvttps_epi32(_mm256_loadu_ps(b + i));
    __m128i lo = _mm_add_epi32(_mm_mullo_epi32(_mm256_castsi256_si128(ia), v2),
                               _mm_mullo_epi32(_mm256_castsi256_si128(ib), v1));
    __m128i hi = _mm_add_epi32(_mm_mullo_epi32(_mm256_extractf128_si256(ia, 1), v2),
                               _mm_mullo_epi32(_mm256_extractf128_si256(ib, 1), v1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), hi);
  }
}

ZV_AVX void SampStoreInt2Avx(const int32_t* x, const int32_t* y, int32_t* out, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    // The float types serve only to move bits: loads, unpacks and stores do no arithmetic, so
    // integers of any pattern pass unchanged.
    __m256 vx = _mm256_loadu_ps(reinterpret_cast<const float*>(x + i));
    __m256 vy = _mm256_loadu_ps(reinterpret_cast<const float*>(y + i));
    __m256 lo = _mm256_unpacklo_ps(vx, vy);  // x0 y0 x1 y1 | x4 y4 x5 y5
    __m256 hi = _mm256_unpackhi_ps(vx, vy);  // x2 y2 x3 y3 | x6 y6 x7 y7
    float* o = reinterpret_cast<float*>(out + 2 * i);
    // The unpacks work inside each 128-bit half, which leaves pairs 0, 1, 4, 5 in lo and 2, 3, 6,
    // 7 in hi. 0x20 joins the two low halves into pairs 0 to 3, and 0x31 the high halves into
    // pairs 4 to 7.
    _mm256_storeu_ps(o, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(o + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
  }
  for (; i < n; ++i) {
    out[2 * i] = x[i];
    out[2 * i + 1] = y[i];
  }
}

ZV_AVX void SampStoreRoundedInt2Avx(const float* x, const float* y, int32_t* out, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    // The conversion rounds in the current mode and the cast then only relabels the integers as
    // floats for the unpacks. Values out of range become INT32_MIN, as in the scalar tail.
    __m256 vx = _mm256_castsi256_ps(_mm256_cvtps_epi32(_mm256_loadu_ps(x + i)));
    __m256 vy = _mm256_castsi256_ps(_mm256_cvtps_epi32(_mm256_loadu_ps(y + i)));
    __m256 lo = _mm256_unpacklo_ps(vx, vy);
    __m256 hi = _mm256_unpackhi_ps(vx, vy);
    float* o = reinterpret_cast<float*>(out + 2 * i);
    _mm256_storeu_ps(o, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(o + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
  }
  for (; i < n; ++i) {
    out[2 * i] = SampIntegralI32(std::nearbyint(x[i]));
    out[2 * i + 1] = SampIntegralI32(std::nearbyint(y[i]));
  }
}

ZV_AVX void SampLoadInt3Avx(const int32_t* in, int32_t* x, int32_t* y, int32_t* z, int n) {
  const float* p = reinterpret_cast<const float*>(in);
  // Each turn consumes four triplets, 12 values, so n must be a multiple of 4.
  for (int i = 0; i < n; i += 4, p += 12) {
    __m128 vx, vy, vz;
    Deinterleave3(_mm_loadu_ps(p), _mm_loadu_ps(p + 4), _mm_loadu_ps(p + 8), vx, vy, vz);
    _mm_storeu_ps(reinterpret_cast<float*>(x + i), vx);
    _mm_storeu_ps(reinterpret_cast<float*>(y + i), vy);
    _mm_storeu_ps(reinterpret_cast<float*>(z + i), vz);
  }
}

ZV_AVX void SampLoadDouble3Avx(const double* in, float* x, float* y, float* z, int n) {
  const double* p = in;
  for (int i = 0; i < n; i += 4, p += 12) {
    // Each conversion rounds four doubles to four floats, so a, b and c have the layout that
    // Deinterleave3 expects.
    __m128 a = _mm256_cvtpd_ps(_mm256_loadu_pd(p));
    __m128 b = _mm256_cvtpd_ps(_mm256_loadu_pd(p + 4));
    __m128 c = _mm256_cvtpd_ps(_mm256_loadu_pd(p + 8));
    __m128 vx, vy, vz;
    Deinterleave3(a, b, c, vx, vy, vz);
    _mm_storeu_ps(x + i, vx);
    _mm_storeu_ps(y + i, vy);
    _mm_storeu_ps(z + i, vz);
  }
}

ZV_AVX void SampStoreInterleavedAvx(const int32_t* x, const int32_t* y, const int32_t* z, int32_t* out, int n) {
  float* o = reinterpret_cast<float*>(out);
  for (int i = 0; i < n; i += 4, o += 12) {
    __m128 vx = _mm_loadu_ps(reinterpret_cast<const float*>(x + i));
    __m128 vy = _mm_loadu_ps(reinterpret_cast<const float*>(y + i));
    __m128 vz = _mm_loadu_ps(reinterpret_cast<const float*>(z + i));
    // The reverse of Deinterleave3. Each of its shuffles only swaps lanes and so undoes itself;
    // here they come first, putting every value in the lane it will have in the output, and the
    // blends then merge without moving anything.
    vx = _mm_shuffle_ps(vx, vx, _MM_SHUFFLE(1, 2, 3, 0));  // x0 x3 x2 x1
    vy = _mm_shuffle_ps(vy, vy, _MM_SHUFFLE(2, 3, 0, 1));  // y1 y0 y3 y2
    vz = _mm_shuffle_ps(vz, vz, _MM_SHUFFLE(3, 0, 1, 2));  // z2 z1 z0 z3
    _mm_storeu_ps(o, _mm_blend_ps(_mm_blend_ps(vx, vy, 0x2), vz, 0x4));      // x0 y0 z0 x1
    _mm_storeu_ps(o + 4, _mm_blend_ps(_mm_blend_ps(vy, vx, 0x4), vz, 0x2));  // y1 z1 x2 y2
    _mm_storeu_ps(o + 8, _mm_blend_ps(_mm_blend_ps(vz, vx, 0x2), vy, 0x4));  // z2 x3 y3 z3
  }
}
