#include "prep/prepwarpjob.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "foundation/cpufeat.h"
#include "imaging/image.h"
#include "imaging/imgbuf.h"
#include "imaging/kernels16.h"
#include "imaging/resample.h"
#include "prep/prepwarp.h"

namespace {

// Rows per chunk: a quarter of an even share per worker.
int32_t Quantum(int32_t rows, int32_t workers) {
  const int32_t q = 4 * std::max(workers, 1);
  return std::max((rows + q - 1) / q, 1);
}

int32_t TableKernel(int32_t interp) {
  switch (interp) {
    case 1: return RK_LANCZOS2;
    case 2: return RK_LANCZOS3;
    case 3: return RK_MITCHELL2;
    default: return -1;
  }
}

int32_t ChooseIsa(int32_t isa) {
  if (isa != WARP_ISA_AUTO) return isa;
  return (CpuFeatures & CPU_AVX2) ? WARP_ISA_AVX2 : WARP_ISA_SSE2;
}

// The position of tap t in a stored group of eight weights.
int StoredIndex(int t, bool regrouped) {
  if (!regrouped) return t;
  const int g = t & ~7, k = t & 7;
  return g + ((k & 1) ? 4 + (k >> 1) : (k >> 1));
}

// floor and rint (ties to even, the processor's default rounding) of values
// within +-1e9, without library calls.
inline int32_t FloorInt(double p) {
  const int32_t i = static_cast<int32_t>(p);
  return i - (p < i ? 1 : 0);
}
inline int32_t RintInt(double p) { return _mm_cvtsd_si32(_mm_set_sd(p)); }

// One bilinear axis: the first index and the fraction; false for background.
inline __attribute__((always_inline)) bool BilinearAxis(double p, int32_t n, int32_t& i, float& f) {
  if (!(p >= -1) || p >= n) return false;
  const int32_t r = FloorInt(p);
  if (r < 0) {
    i = 0, f = 0;
  } else if (r <= n - 2) {
    i = r, f = static_cast<float>(p - r);
  } else {
    i = n - 2, f = 1;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- samplers

namespace {

// Four uint16 at p as floats; the fourth comes from the next pixel, or is 0
// where that would leave the block.
inline __m128 Load4(const PrepWarpJob& j, const uint16_t* p) {
  const __m128i z = _mm_setzero_si128();
  __m128i v;
  if (p - j.src16 <= j.last) {
    v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  } else {
    uint16_t t[4] = {p[0], p[1], p[2], 0};
    v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t));
  }
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, z));
}

// Bilinear at (x, y) into B, G, R and alpha (mask * 257 interpolated, or 65535).
inline __attribute__((always_inline)) void Bilinear16At(const PrepWarpJob& j, int32_t c, int32_t r, float fx, float fy,
                                                        uint16_t out[4], bool sse) {
  const int32_t c0 = std::max(c, 0), c1 = std::min(c + 1, j.inW - 1);
  const int32_t r0 = std::max(r, 0), r1 = std::min(r + 1, j.inH - 1);
  const uint16_t* p00 = j.src16 + r0 * j.stride + c0 * 3;
  const uint16_t* p01 = j.src16 + r0 * j.stride + c1 * 3;
  const uint16_t* p10 = j.src16 + r1 * j.stride + c0 * 3;
  const uint16_t* p11 = j.src16 + r1 * j.stride + c1 * 3;
  if (sse) {
    __m128 v00, v01, v10, v11;
    if (c1 == c0 + 1 && p10 - j.src16 <= j.last - 4) {
      // Both pixels of a row in one read.
      const __m128i z = _mm_setzero_si128();
      const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p00));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p10));
      v00 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(t, z)), v01 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_srli_si128(t, 6), z));
      v10 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(b, z)), v11 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_srli_si128(b, 6), z));
    } else {
      v00 = Load4(j, p00), v01 = Load4(j, p01), v10 = Load4(j, p10), v11 = Load4(j, p11);
    }
    const __m128 wx = _mm_set1_ps(fx), wx1 = _mm_set1_ps(1 - fx), wy = _mm_set1_ps(fy), wy1 = _mm_set1_ps(1 - fy);
    const __m128 bot = _mm_add_ps(_mm_mul_ps(v10, wx1), _mm_mul_ps(v11, wx));
    const __m128 top = _mm_add_ps(_mm_mul_ps(v00, wx1), _mm_mul_ps(v01, wx));
    // A weighted mean of samples stays within 0..65535: pack through the signed range.
    const __m128i v = _mm_cvtps_epi32(_mm_add_ps(_mm_mul_ps(bot, wy), _mm_mul_ps(top, wy1)));
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i packed = _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(v, bias), bias), _mm_set1_epi16(-32768));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
  } else {
    for (int k = 0; k < 3; ++k) {
      const float bot = static_cast<float>(p10[k]) * (1 - fx) + static_cast<float>(p11[k]) * fx;
      const float top = static_cast<float>(p00[k]) * (1 - fx) + static_cast<float>(p01[k]) * fx;
      const long v = std::lrintf(bot * fy + top * (1 - fy));
      out[k] = static_cast<uint16_t>(std::min(std::max(v, 0L), 65535L));
    }
  }
  out[3] = 65535;
  if (j.srcMask) {
    const uint8_t* m = j.srcMask;
    const int64_t w = j.inW;
    auto a = [&](int64_t i) { return static_cast<float>(m[i] * 257); };
    const float bot = a(r1 * w + c0) * (1 - fx) + a(r1 * w + c1) * fx;
    const float top = a(r0 * w + c0) * (1 - fx) + a(r0 * w + c1) * fx;
    const long v = std::lrintf(bot * fy + top * (1 - fy));
    out[3] = static_cast<uint16_t>(std::min(std::max(v, 0L), 65535L));
  }
}

inline __attribute__((always_inline)) bool Bilinear16Bgr(const PrepWarpJob& j, double x, double y, uint16_t out[4],
                                                         bool sse) {
  int32_t c, r;
  float fx, fy;
  if (!BilinearAxis(x, j.inW, c, fx) || !BilinearAxis(y, j.inH, r, fy)) return false;
  Bilinear16At(j, c, r, fx, fy, out, sse);
  return true;
}

inline __attribute__((always_inline)) void BilinearRgbFAt(const PrepWarpJob& j, int32_t c, int32_t r, float fx,
                                                          float fy, float out[3], uint8_t& mask) {
  const int32_t c0 = std::max(c, 0), c1 = std::min(c + 1, j.inW - 1);
  const int32_t r0 = std::max(r, 0), r1 = std::min(r + 1, j.inH - 1);
  const float* p00 = j.srcF + r0 * j.stride + c0 * 3;
  const float* p01 = j.srcF + r0 * j.stride + c1 * 3;
  const float* p10 = j.srcF + r1 * j.stride + c0 * 3;
  const float* p11 = j.srcF + r1 * j.stride + c1 * 3;
  auto mix = [&](float a00, float a01, float a10, float a11) {
    return (a10 * (1 - fx) + a11 * fx) * fy + (a00 * (1 - fx) + a01 * fx) * (1 - fy);
  };
  if (std::max(p01, p11) - j.srcF <= j.last) {
    // The same sums three lanes at a time (the fourth reads the next pixel).
    const __m128 wx = _mm_set1_ps(fx), wx1 = _mm_set1_ps(1 - fx), wy = _mm_set1_ps(fy), wy1 = _mm_set1_ps(1 - fy);
    const __m128 bot = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(p10), wx1), _mm_mul_ps(_mm_loadu_ps(p11), wx));
    const __m128 top = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(p00), wx1), _mm_mul_ps(_mm_loadu_ps(p01), wx));
    alignas(16) float v[4];
    _mm_store_ps(v, _mm_add_ps(_mm_mul_ps(bot, wy), _mm_mul_ps(top, wy1)));
    std::memcpy(out, v, 12);
  } else {
    for (int k = 0; k < 3; ++k) out[k] = mix(p00[k], p01[k], p10[k], p11[k]);
  }
  mask = 255;
  if (j.srcMask) {
    const uint8_t* m = j.srcMask;
    const int64_t w = j.inW;
    const long v = std::lrintf(mix(m[r0 * w + c0], m[r0 * w + c1], m[r1 * w + c0], m[r1 * w + c1]));
    mask = static_cast<uint8_t>(std::min(std::max(v, 0L), 255L));
  }
}

inline __attribute__((always_inline)) bool BilinearRgbF(const PrepWarpJob& j, double x, double y, float out[3],
                                                        uint8_t& mask) {
  int32_t c, r;
  float fx, fy;
  if (!BilinearAxis(x, j.inW, c, fx) || !BilinearAxis(y, j.inH, r, fy)) return false;
  BilinearRgbFAt(j, c, r, fx, fy, out, mask);
  return true;
}

// BilinearAxis of four positions from p over n samples: the same indexes and
// fractions; bit k of the result set where position k is inside.
__attribute__((target("avx2"), always_inline)) inline int BilinearAxis4Avx(const double* p, int32_t n,
                                                                          int32_t* index, float* frac) {
  const __m256d lo = _mm256_set1_pd(-1), hi = _mm256_set1_pd(n);
  const __m128i zero = _mm_setzero_si128(), last = _mm_set1_epi32(n - 2);
  const __m256d v = _mm256_loadu_pd(p);
  const __m256d in = _mm256_and_pd(_mm256_cmp_pd(v, lo, _CMP_GE_OQ), _mm256_cmp_pd(v, hi, _CMP_LT_OQ));
  const __m256d safe = _mm256_and_pd(v, in);  // background as 0: every conversion in range
  const __m256d fl = _mm256_floor_pd(safe);  // exact, and in int range
  const __m128i r = _mm256_cvttpd_epi32(fl);
  const __m128i neg = _mm_cmplt_epi32(r, zero), over = _mm_cmpgt_epi32(r, last);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(index), _mm_blendv_epi8(_mm_min_epi32(r, last), zero, neg));
  __m128 f = _mm256_cvtpd_ps(_mm256_sub_pd(safe, _mm256_cvtepi32_pd(r)));  // -0 less +0, as before
  f = _mm_blendv_ps(f, _mm_set1_ps(1), _mm_castsi128_ps(over));
  f = _mm_blendv_ps(f, _mm_setzero_ps(), _mm_castsi128_ps(neg));
  _mm_storeu_ps(frac, f);
  return _mm256_movemask_pd(in);
}

// BilinearAxis over a row of positions, both axes, four at a time: the same
// indexes and fractions; ok[i] cleared where either position is background.
__attribute__((target("avx2"))) void BilinearAxesAvx(const double* px, const double* py, int32_t w, int32_t nx,
                                                     int32_t ny, int32_t* ix, float* fx, int32_t* iy, float* fy,
                                                     uint8_t* ok) {
  // Bit k of a mask as byte k.
  static constexpr uint32_t kSpread[16] = {0x00000000, 0x00000001, 0x00000100, 0x00000101, 0x00010000, 0x00010001,
                                           0x00010100, 0x00010101, 0x01000000, 0x01000001, 0x01000100, 0x01000101,
                                           0x01010000, 0x01010001, 0x01010100, 0x01010101};
  int32_t i = 0;
  for (; i + 4 <= w; i += 4) {
    const int in = BilinearAxis4Avx(px + i, nx, ix + i, fx + i) & BilinearAxis4Avx(py + i, ny, iy + i, fy + i);
    uint32_t flags;
    std::memcpy(&flags, ok + i, 4);
    flags &= kSpread[in];
    std::memcpy(ok + i, &flags, 4);
  }
  for (; i < w; ++i) {
    const bool inX = BilinearAxis(px[i], nx, ix[i], fx[i]);
    const bool inY = BilinearAxis(py[i], ny, iy[i], fy[i]);
    if (!inX || !inY) ok[i] = 0;
  }
}

// The frame's rows lie far apart, so reads along a slanted map miss the
// caches: the bilinear rows ask for the two rows of the pixel this far ahead.
constexpr int32_t kWarpAhead = 128;

// Bilinear16At on AVX2 for the pixels of a row whose axes are known, two at a
// time: each pixel's sums sit in one 128-bit half, in the same order as the
// SSE form, so the bits are the same. Only for an input without a mask and an
// output block; a pixel near the block's end (whose wide read would leave it)
// or background goes through the one-pixel form.
__attribute__((target("avx2"))) void Bilinear16RowAvx(const PrepWarpJob& j, const int32_t* ix, const int32_t* iy,
                                                      const float* fx, const float* fy, const uint8_t* ok, int32_t w,
                                                      uint16_t* row, uint8_t* mask) {
  const __m256i z = _mm256_setzero_si256(), bias = _mm256_set1_epi32(32768);
  const __m256 one = _mm256_set1_ps(1);
  const int64_t limit = j.last - 4;
  auto single = [&](int32_t x) {
    alignas(8) uint16_t p[4];
    if (ok[x]) Bilinear16At(j, ix[x], iy[x], fx[x], fy[x], p, true);
    else p[0] = p[1] = p[2] = p[3] = 0;
    std::memcpy(row + 3 * x, p, 6);
    mask[x] = static_cast<uint8_t>(p[3] >> 8);
  };
  const bool wide = j.inW > 1;
  int32_t x = 0;
  for (; x + 2 <= w; x += 2) {
    const int64_t a = iy[x] * j.stride + ix[x] * 3, b = iy[x + 1] * j.stride + ix[x + 1] * 3;
    if (!wide || !ok[x] || !ok[x + 1] || a + j.stride > limit || b + j.stride > limit) {
      single(x), single(x + 1);
      continue;
    }
    if (x + kWarpAhead < w && ok[x + kWarpAhead]) {
      const uint16_t* ahead = j.src16 + iy[x + kWarpAhead] * j.stride + ix[x + kWarpAhead] * 3;
      _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(ahead + j.stride), _MM_HINT_T0);
    }
    const __m128i* pa = reinterpret_cast<const __m128i*>(j.src16 + a);
    const __m128i* pb = reinterpret_cast<const __m128i*>(j.src16 + b);
    const __m128i* qa = reinterpret_cast<const __m128i*>(j.src16 + a + j.stride);
    const __m128i* qb = reinterpret_cast<const __m128i*>(j.src16 + b + j.stride);
    const __m256i t = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(pa)), _mm_loadu_si128(pb), 1);
    const __m256i u = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(qa)), _mm_loadu_si128(qb), 1);
    const __m256 v00 = _mm256_cvtepi32_ps(_mm256_unpacklo_epi16(t, z));
    const __m256 v01 = _mm256_cvtepi32_ps(_mm256_unpacklo_epi16(_mm256_srli_si256(t, 6), z));
    const __m256 v10 = _mm256_cvtepi32_ps(_mm256_unpacklo_epi16(u, z));
    const __m256 v11 = _mm256_cvtepi32_ps(_mm256_unpacklo_epi16(_mm256_srli_si256(u, 6), z));
    const __m256 wx = _mm256_setr_m128(_mm_set1_ps(fx[x]), _mm_set1_ps(fx[x + 1]));
    const __m256 wy = _mm256_setr_m128(_mm_set1_ps(fy[x]), _mm_set1_ps(fy[x + 1]));
    const __m256 wx1 = _mm256_sub_ps(one, wx), wy1 = _mm256_sub_ps(one, wy);
    const __m256 bot = _mm256_add_ps(_mm256_mul_ps(v10, wx1), _mm256_mul_ps(v11, wx));
    const __m256 top = _mm256_add_ps(_mm256_mul_ps(v00, wx1), _mm256_mul_ps(v01, wx));
    const __m256i v = _mm256_cvtps_epi32(_mm256_add_ps(_mm256_mul_ps(bot, wy), _mm256_mul_ps(top, wy1)));
    const __m256i packed =
        _mm256_xor_si256(_mm256_packs_epi32(_mm256_sub_epi32(v, bias), bias), _mm256_set1_epi16(-32768));
    alignas(32) uint16_t o[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(o), packed);
    std::memcpy(row + 3 * x, o, 6);
    std::memcpy(row + 3 * x + 3, o + 8, 6);
    mask[x] = mask[x + 1] = 255;
  }
  for (; x < w; ++x) single(x);
}

// BilinearRgbFAt on AVX2 two pixels at a time, as Bilinear16RowAvx: each
// pixel's sums in one half, in the SSE form's order; for an input without a
// mask and an output block.
__attribute__((target("avx2"))) void BilinearFRowAvx(const PrepWarpJob& j, const int32_t* ix, const int32_t* iy,
                                                    const float* fx, const float* fy, const uint8_t* ok, int32_t w,
                                                    float* row, uint8_t* mask) {
  const __m256 one = _mm256_set1_ps(1);
  const __m256i spread = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
  auto single = [&](int32_t x) {
    float* p = row + 3 * x;
    uint8_t m = 0;
    if (ok[x]) BilinearRgbFAt(j, ix[x], iy[x], fx[x], fy[x], p, m);
    else p[0] = p[1] = p[2] = 0;
    mask[x] = m;
  };
  const bool wide = j.inW > 1;
  int32_t x = 0;
  for (; x + 2 <= w; x += 2) {
    const int64_t a = iy[x] * j.stride + ix[x] * 3, b = iy[x + 1] * j.stride + ix[x + 1] * 3;
    if (!wide || !ok[x] || !ok[x + 1] || a + j.stride + 3 > j.last || b + j.stride + 3 > j.last) {
      single(x), single(x + 1);
      continue;
    }
    const float* pa = j.srcF + a;
    const float* pb = j.srcF + b;
    if (x + kWarpAhead < w && ok[x + kWarpAhead]) {
      const float* ahead = j.srcF + iy[x + kWarpAhead] * j.stride + ix[x + kWarpAhead] * 3;
      _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(ahead + j.stride), _MM_HINT_T0);
    }
    const __m256 v00 = _mm256_setr_m128(_mm_loadu_ps(pa), _mm_loadu_ps(pb));
    const __m256 v01 = _mm256_setr_m128(_mm_loadu_ps(pa + 3), _mm_loadu_ps(pb + 3));
    const __m256 v10 = _mm256_setr_m128(_mm_loadu_ps(pa + j.stride), _mm_loadu_ps(pb + j.stride));
    const __m256 v11 = _mm256_setr_m128(_mm_loadu_ps(pa + j.stride + 3), _mm_loadu_ps(pb + j.stride + 3));
    // Both pixels' fractions from one read each, spread over their halves.
    const __m256 wx = _mm256_permutevar8x32_ps(
        _mm256_castpd_ps(_mm256_castpd128_pd256(_mm_load_sd(reinterpret_cast<const double*>(fx + x)))), spread);
    const __m256 wy = _mm256_permutevar8x32_ps(
        _mm256_castpd_ps(_mm256_castpd128_pd256(_mm_load_sd(reinterpret_cast<const double*>(fy + x)))), spread);
    const __m256 wx1 = _mm256_sub_ps(one, wx), wy1 = _mm256_sub_ps(one, wy);
    const __m256 bot = _mm256_add_ps(_mm256_mul_ps(v10, wx1), _mm256_mul_ps(v11, wx));
    const __m256 top = _mm256_add_ps(_mm256_mul_ps(v00, wx1), _mm256_mul_ps(v01, wx));
    const __m256 o = _mm256_add_ps(_mm256_mul_ps(bot, wy), _mm256_mul_ps(top, wy1));
    if (x + 3 <= w) {
      // Four-float stores in row order: each one's last lane is the next
      // pixel's first, which that pixel's own store writes after.
      _mm_storeu_ps(row + 3 * x, _mm256_castps256_ps128(o));
      _mm_storeu_ps(row + 3 * x + 3, _mm256_extractf128_ps(o, 1));
    } else {
      alignas(32) float v[8];
      _mm256_store_ps(v, o);
      std::memcpy(row + 3 * x, v, 12);
      std::memcpy(row + 3 * x + 3, v + 4, 12);
    }
    mask[x] = mask[x + 1] = 255;
  }
  for (; x < w; ++x) single(x);
}

// The taps of a kernel sample: first column and row, phases; false for background.
inline bool KernelTaps(const PrepWarpJob& j, int32_t taps, double x, double y, int32_t& c0, int32_t& r0,
                       int32_t& phase, bool& inside) {
  if (!(std::fabs(x) < 1e7) || !(std::fabs(y) < 1e7)) return false;
  const int32_t cx = RintInt(x * 64), cy = RintInt(y * 64);
  const int32_t back = taps == 6 ? 2 : 1;
  c0 = (cx >> 6) - back, r0 = (cy >> 6) - back;
  phase = (cy & 63) * 64 + (cx & 63);
  const int32_t lo = taps == 6 ? 127 : 63, ahead = taps == 6 ? 4 : 3;
  inside = cx > lo && cy > lo && (cx >> 6) + ahead < j.inW && (cy >> 6) + ahead < j.inH;
  if (inside) return true;
  const int32_t far = taps == 6 ? -192 : -128;
  return !(cx < far || cy < far || c0 >= j.inW || r0 >= j.inH);
}

// The sum of a 4 x 4 kernel whose taps lie inside the block, from the rows as
// stored (B, G, R, with a pixel after each tap row): the same sums as
// Resample16Avx on the taps laid out four lanes a pixel, without laying them
// out. weights: 16, in pixel order.
__attribute__((target("avx2"))) void Sum4x4Avx(const uint16_t* p, int64_t stride, const int16_t* weights,
                                               uint16_t out[3]) {
  // Per 128-bit half: pixels (0, 1) or (2, 3) of a row as B B G G R R 0 0.
  const __m256i pick = _mm256_setr_epi8(0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, -1, -1, -1, -1,  //
                                        0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, -1, -1, -1, -1);
  // Their weights: w0 w1 (w2 w3) three times, then zeros.
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, -1, -1, -1, -1,  //
                                          4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7, -1, -1, -1, -1);
  const __m256i bias = _mm256_set1_epi16(static_cast<short>(0x8000));
  __m256i acc = _mm256_setzero_si256();
  for (int ty = 0; ty < 4; ++ty, p += stride) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 6));
    __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    v = _mm256_xor_si256(_mm256_shuffle_epi8(v, pick), bias);
    const __m256i w = _mm256_shuffle_epi8(
        _mm256_broadcastsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(weights + 4 * ty))), spread);
    acc = _mm256_add_epi32(acc, _mm256_madd_epi16(v, w));
  }
  __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  sum = _mm_srai_epi32(sum, 14);
  sum = _mm_xor_si128(_mm_packs_epi32(sum, sum), _mm_set1_epi16(static_cast<short>(0x8000)));
  alignas(16) uint16_t v[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(v), sum);
  std::memcpy(out, v, 6);
}

// A kernel sample into B, G, R and alpha.
inline __attribute__((always_inline)) bool Kernel16Bgr(const PrepWarpJob& j, int32_t kernel, double x, double y,
                                                       uint16_t out[4], int32_t isa) {
  const int32_t taps = ResampleKernelTaps(kernel), n = taps * taps, padded = ResampleEntrySize(kernel);
  int32_t c0, r0, phase;
  bool inside;
  if (!KernelTaps(j, taps, x, y, c0, r0, phase, inside)) return false;
  const int16_t* table = ResampleTaps16(kernel) + static_cast<size_t>(phase) * padded;
  const bool stored = ResampleTapsRegrouped();
  const bool want = isa == WARP_ISA_SSE2;
  alignas(32) int16_t w[40];
  if (stored != want) {
    for (int32_t t = 0; t < padded; ++t) w[StoredIndex(t, want)] = table[StoredIndex(t, stored)];
    table = w;
  }
  // Inside, each tap row has a pixel after it, so reads past the taps stay in
  // the block (their lanes are not used).
  const bool direct = inside && taps == 4 && isa == WARP_ISA_AVX2;
  alignas(32) uint16_t px[40 * 4];
  if (direct) {
    Sum4x4Avx(j.src16 + r0 * j.stride + c0 * 3, j.stride, table, out);
  } else if (inside) {
    const uint16_t* row = j.src16 + r0 * j.stride + c0 * 3;
    for (int32_t ty = 0; ty < taps; ++ty, row += j.stride)
      for (int32_t tx = 0; tx < taps; ++tx) std::memcpy(&px[(ty * taps + tx) * 4], row + tx * 3, 8);
  } else {
    for (int32_t ty = 0; ty < taps; ++ty) {
      const int32_t r = std::min(std::max(r0 + ty, 0), j.inH - 1);
      for (int32_t tx = 0; tx < taps; ++tx) {
        const int32_t c = std::min(std::max(c0 + tx, 0), j.inW - 1);
        uint16_t* d = &px[(ty * taps + tx) * 4];
        std::memcpy(d, j.src16 + r * j.stride + c * 3, 6);
        d[3] = 0;
      }
    }
  }
  if (!direct) {
    std::memset(&px[n * 4], 0, 8 * (padded - n));
    uint64_t v;
    switch (isa) {
      case WARP_ISA_AVX2: v = Resample16Avx(px, table, padded); break;
      case WARP_ISA_SSE2: v = Resample16Sse(px, table, padded); break;
      default: v = Resample16Plain(px, table, padded); break;
    }
    for (int k = 0; k < 3; ++k) out[k] = static_cast<uint16_t>(v >> (16 * k));
  }
  out[3] = 65535;
  if (j.srcMask) {
    // The colour's sum on mask * 257: weights in pixel order, biased as the kernels bias.
    int64_t acc = 0;
    for (int32_t ty = 0; ty < taps; ++ty) {
      const int32_t r = std::min(std::max(r0 + ty, 0), j.inH - 1);
      for (int32_t tx = 0; tx < taps; ++tx) {
        const int32_t c = std::min(std::max(c0 + tx, 0), j.inW - 1), t = ty * taps + tx;
        acc += int64_t{table[StoredIndex(t, want)]} * (int64_t{j.srcMask[r * int64_t{j.inW} + c]} * 257 - 32768);
      }
    }
    const int64_t a = std::min<int64_t>(std::max<int64_t>(acc >> 14, -32768), 32767);
    out[3] = static_cast<uint16_t>(a + 32768);
  }
  return true;
}

// FilterTapsFloatRgbA8Byte on taps that lie inside the block, read from the
// stored rows: the same double sums, tap by tap in the same order, the colour
// channels and the mask (255 without one) in the four lanes of one register.
__attribute__((target("avx2"))) void SumTapsFAvx(const float* p, int64_t stride, const uint8_t* m, int64_t mStride,
                                                 int32_t taps, const float* weights, float out[3], uint8_t& mask) {
  __m256d acc = _mm256_setzero_pd();
  for (int32_t ty = 0; ty < taps; ++ty, p += stride) {
    for (int32_t tx = 0; tx < taps; ++tx) {
      // The fourth float read is the next pixel's: inside, there is one.
      const __m256d v = _mm256_blend_pd(_mm256_cvtps_pd(_mm_loadu_ps(p + 3 * tx)),
                                        _mm256_set1_pd(m ? m[ty * mStride + tx] : 255), 8);
      acc = _mm256_add_pd(acc, _mm256_mul_pd(_mm256_set1_pd(weights[ty * taps + tx]), v));
    }
  }
  alignas(32) double a[4];
  _mm256_store_pd(a, acc);
  for (int c = 0; c < 3; ++c) out[c] = static_cast<float>(a[c] > 0 ? a[c] : 0);
  mask = static_cast<uint8_t>(a[3] < 0 ? 0 : (a[3] > 255 ? 255 : a[3]));
}

// Kernel sums of several samples at once without a mask, on taps inside the
// block: SumTapsFAvx's colour sums, each sample in its own register, tap by tap
// in the same order, so the same bits. Each product of a float weight and a
// float pixel is exact in double, so a fused multiply-add rounds as the
// separate add does. The fourth lanes are not used: the mask is the phase's.
template <int32_t N, int32_t Taps>
__attribute__((target("avx2,fma"))) void SumTapsFNAvx(const float* const* at, const float* const* wt, int64_t stride,
                                                      float* const* out) {
  __m256d acc[N];
  _Pragma("GCC unroll 8") for (int32_t k = 0; k < N; ++k) acc[k] = _mm256_setzero_pd();
  _Pragma("GCC unroll 8") for (int32_t ty = 0; ty < Taps; ++ty) {
    // The row's weights widened (six-tap rows read two weights past the row,
    // inside the entry's padding).
    alignas(32) double wd[N][8];
    _Pragma("GCC unroll 8") for (int32_t k = 0; k < N; ++k) {
      _mm256_store_pd(wd[k], _mm256_cvtps_pd(_mm_loadu_ps(wt[k] + Taps * ty)));
      if constexpr (Taps > 4) _mm256_store_pd(wd[k] + 4, _mm256_cvtps_pd(_mm_loadu_ps(wt[k] + Taps * ty + 4)));
    }
    _Pragma("GCC unroll 8") for (int32_t tx = 0; tx < Taps; ++tx) {
      _Pragma("GCC unroll 8") for (int32_t k = 0; k < N; ++k) {
        // The fourth float read is the next pixel's: inside, there is one.
        const __m256d v = _mm256_cvtps_pd(_mm_loadu_ps(at[k] + ty * stride + 3 * tx));
        acc[k] = _mm256_fmadd_pd(_mm256_broadcast_sd(&wd[k][tx]), v, acc[k]);
      }
    }
  }
  _Pragma("GCC unroll 8") for (int32_t k = 0; k < N; ++k) {
    alignas(32) double r[4];
    _mm256_store_pd(r, acc[k]);
    for (int c = 0; c < 3; ++c) out[k][c] = static_cast<float>(r[c] > 0 ? r[c] : 0);
  }
}

// The mask byte of a kernel sample without an input mask at each phase: 255
// times the weights, summed tap by tap as SumTapsFAvx sums them.
const uint8_t* PhaseMasks(int32_t kernel) {
  static const auto make = [](int32_t k) {
    auto* t = new uint8_t[4096];
    const float* w = ResampleTapsF(k);
    const int32_t n = ResampleKernelTaps(k) * ResampleKernelTaps(k), padded = ResampleEntrySize(k);
    for (int32_t ph = 0; ph < 4096; ++ph) {
      double a = 0;
      for (int32_t i = 0; i < n; ++i) a += static_cast<double>(w[ph * padded + i]) * 255.0;
      t[ph] = static_cast<uint8_t>(a < 0 ? 0 : (a > 255 ? 255 : a));
    }
    return t;
  };
  static const uint8_t* const tables[3] = {make(RK_LANCZOS2), make(RK_LANCZOS3), make(RK_MITCHELL2)};
  return tables[kernel];
}

inline bool KernelRgbF(const PrepWarpJob& j, int32_t kernel, double x, double y, float out[3], uint8_t& mask,
                       int32_t isa) {
  const int32_t taps = ResampleKernelTaps(kernel), n = taps * taps, padded = ResampleEntrySize(kernel);
  int32_t c0, r0, phase;
  bool inside;
  if (!KernelTaps(j, taps, x, y, c0, r0, phase, inside)) return false;
  if (inside && isa == WARP_ISA_AVX2) {
    SumTapsFAvx(j.srcF + r0 * j.stride + c0 * 3, j.stride, j.srcMask ? j.srcMask + r0 * int64_t{j.inW} + c0 : nullptr,
                j.inW, taps, ResampleTapsF(kernel) + static_cast<size_t>(phase) * padded, out, mask);
    return true;
  }
  float px[36 * 3];
  uint8_t m[36];
  for (int32_t ty = 0; ty < taps; ++ty) {
    const int32_t r = std::min(std::max(r0 + ty, 0), j.inH - 1);
    for (int32_t tx = 0; tx < taps; ++tx) {
      const int32_t c = std::min(std::max(c0 + tx, 0), j.inW - 1);
      const int32_t t = ty * taps + tx;
      std::memcpy(&px[t * 3], j.srcF + r * j.stride + c * 3, 12);
      m[t] = j.srcMask ? j.srcMask[r * int64_t{j.inW} + c] : 255;
    }
  }
  FilterTapsFloatRgbA8Byte(out, px, m, &mask, ResampleTapsF(kernel) + static_cast<size_t>(phase) * padded, n);
  return true;
}

// A row of kernel samples of a float input without a mask into an output
// block, on AVX2 with FMA: samples whose taps lie inside the block go kFused
// at a time.
constexpr int32_t kFused = 8;

void KernelFRow(const PrepWarpJob& j, int32_t kernel, const double* sx, const double* sy, const uint8_t* ok, int32_t w,
                float* row, uint8_t* mask) {
  const int32_t taps = ResampleKernelTaps(kernel), padded = ResampleEntrySize(kernel);
  const float* table = ResampleTapsF(kernel);
  const uint8_t* phaseMask = PhaseMasks(kernel);
  int32_t held = 0;
  const float* at[kFused];
  const float* wt[kFused];
  float* out[kFused];
  for (int32_t x = 0; x < w; ++x) {
    float* p = row + 3 * x;
    int32_t c0, r0, phase;
    bool inside = false;
    if (!ok[x] || !KernelTaps(j, taps, sx[x], sy[x], c0, r0, phase, inside)) {
      p[0] = p[1] = p[2] = 0, mask[x] = 0;
      continue;
    }
    if (!inside) {
      KernelRgbF(j, kernel, sx[x], sy[x], p, mask[x], WARP_ISA_AVX2);
      continue;
    }
    at[held] = j.srcF + r0 * j.stride + c0 * 3;
    wt[held] = table + static_cast<size_t>(phase) * padded;
    out[held] = p, mask[x] = phaseMask[phase];
    if (++held < kFused) continue;
    if (taps == 4) SumTapsFNAvx<kFused, 4>(at, wt, j.stride, out);
    else SumTapsFNAvx<kFused, 6>(at, wt, j.stride, out);
    held = 0;
  }
  for (int32_t k = 0; k < held; ++k) {
    uint8_t m;
    SumTapsFAvx(at[k], j.stride, nullptr, j.inW, taps, wt[k], out[k], m);
  }
}

}  // namespace

namespace {

// s[i] = s[a] + (i - a) * (d + (i - m) * e) for a < i < b, four at a time:
// the same operations as one at a time, so the same bits.
__attribute__((target("avx2"))) void ParabolaAvx(double* s, int32_t a, int32_t b, int32_t m, double d, double e) {
  const __m256d s0 = _mm256_set1_pd(s[a]), dv = _mm256_set1_pd(d), ev = _mm256_set1_pd(e);
  const __m256d step = _mm256_setr_pd(0, 1, 2, 3);
  int32_t i = a + 1;
  for (; i + 4 <= b; i += 4) {
    const __m256d ia = _mm256_add_pd(_mm256_set1_pd(i - a), step), im = _mm256_add_pd(_mm256_set1_pd(i - m), step);
    _mm256_storeu_pd(s + i, _mm256_add_pd(s0, _mm256_mul_pd(ia, _mm256_add_pd(dv, _mm256_mul_pd(im, ev)))));
  }
  for (; i < b; ++i) s[i] = s[a] + (i - a) * (d + (i - m) * e);
}

}  // namespace

namespace prepwarp {

bool Bilinear16(const PrepWarpJob& j, double x, double y, uint16_t out[4], bool sse) {
  if (!Bilinear16Bgr(j, x, y, out, sse)) return false;
  std::swap(out[0], out[2]);
  return true;
}

bool BilinearF(const PrepWarpJob& j, double x, double y, float out[3], uint8_t& mask) {
  return BilinearRgbF(j, x, y, out, mask);
}

bool Kernel16(const PrepWarpJob& j, int32_t kernel, double x, double y, uint16_t out[4], int32_t isa) {
  if (!Kernel16Bgr(j, kernel, x, y, out, isa)) return false;
  std::swap(out[0], out[2]);
  return true;
}

bool KernelF(const PrepWarpJob& j, int32_t kernel, double x, double y, float out[3], uint8_t& mask) {
  return KernelRgbF(j, kernel, x, y, out, mask, WARP_ISA_PLAIN);
}

bool MapExact(const PrepWarpJob& j, int32_t x, int32_t y, double& sx, double& sy) {
  const PrepWarpPlan& plan = *j.plan;
  const double o[2] = {static_cast<double>(j.region[0] + x), static_cast<double>(j.region[1] + y)};
  double s[2];
  const int ok = j.mode                        ? plan.SrcPixToOutPix(o, s)
                 : (plan.flags & PREP_LENSONLY) ? plan.LensOnlyPixToSrcPix(o, s)
                                                : plan.OutPixToSrcPix(o, s);
  const double inv = 1.0 / j.inFactor;
  sx = (s[0] + 0.5) * inv - 0.5 - j.inX0, sy = (s[1] + 0.5) * inv - 0.5 - j.inY0;
  return ok != 0;
}

void MapRow(const PrepWarpJob& j, int32_t y, double* sx, double* sy, uint8_t* ok) {
  const int32_t w = j.region[2] - j.region[0];
  if (w <= 0) return;
  // Span [a, b] with both ends mapped: the parabola through the ends and the
  // middle where it meets the exact map at the first quarter, else two halves;
  // short spans are mapped exactly.
  auto fill = [&](auto& self, int32_t a, int32_t b) -> void {
    if (b - a < 8) {
      for (int32_t i = a + 1; i < b; ++i) ok[i] = MapExact(j, i, y, sx[i], sy[i]);
      return;
    }
    const int32_t m = (a + b) / 2, q = (a + m) / 2;
    ok[m] = MapExact(j, m, y, sx[m], sy[m]);
    double qx, qy;
    const bool qok = MapExact(j, q, y, qx, qy);
    if (ok[a] && ok[b] && ok[m] && qok) {
      const double ax = (sx[m] - sx[a]) / (m - a), ay = (sy[m] - sy[a]) / (m - a);
      const double bx = ((sx[b] - sx[m]) / (b - m) - ax) / (b - a), by = ((sy[b] - sy[m]) / (b - m) - ay) / (b - a);
      auto px = [&](int32_t i) { return sx[a] + (i - a) * (ax + (i - m) * bx); };
      auto py = [&](int32_t i) { return sy[a] + (i - a) * (ay + (i - m) * by); };
      if (std::fabs(px(q) - qx) <= kWarpMapTolerance / 4 && std::fabs(py(q) - qy) <= kWarpMapTolerance / 4) {
        if (CpuFeatures & CPU_AVX2) {
          const double mx = sx[m], my = sy[m];
          ParabolaAvx(sx, a, b, m, ax, bx);
          ParabolaAvx(sy, a, b, m, ay, by);
          sx[m] = mx, sy[m] = my;
          std::memset(ok + a + 1, 1, static_cast<size_t>(b - a - 1));
        } else {
          for (int32_t i = a + 1; i < b; ++i)
            if (i != m) sx[i] = px(i), sy[i] = py(i), ok[i] = 1;
        }
        return;
      }
    }
    self(self, a, m);
    self(self, m, b);
  };
  constexpr int32_t kSpan = 64;
  ok[0] = MapExact(j, 0, y, sx[0], sy[0]);
  for (int32_t a = 0; a < w - 1; a += kSpan) {
    const int32_t b = std::min(a + kSpan, w - 1);
    ok[b] = MapExact(j, b, y, sx[b], sy[b]);
    fill(fill, a, b);
  }
}

}  // namespace prepwarp

// ---------------------------------------------------------------- the stage

namespace {

// Reads an input without a block the samplers can read into the job's planes,
// rows split over the pool.
class ReadInputTask final : public ParallelTask {
 public:
  explicit ReadInputTask(PrepWarpJob& j) : j_(j) {}
  void Run(int first, int count, int) override {
    std::vector<uint16_t> row(j_.isFloat ? 0 : static_cast<size_t>(j_.inW) * 4);
    for (int y = first; y < first + count; ++y) {
      const size_t at = static_cast<size_t>(y) * j_.inW;
      if (j_.maskIn) j_.input->GetMaskRow(0, y, j_.inW, &j_.maskIn[at]);
      if (j_.isFloat) {
        j_.input->GetRowFloat(0, y, j_.inW, &j_.pxF[at * 3]);
        continue;
      }
      j_.input->GetRow16(0, y, j_.inW, row.data());
      uint16_t* p = &j_.px16[at * 3];
      for (int x = 0; x < j_.inW; ++x) p[3 * x] = row[4 * x + 2], p[3 * x + 1] = row[4 * x + 1], p[3 * x + 2] = row[4 * x];
    }
  }

 private:
  PrepWarpJob& j_;
};

// The block of a 16-bit or float colour image with top-down rows, or null.
uint8_t* DirectBlock(ImgBuffer* img, bool isFloat, int64_t& stride, uint8_t*& mask) {
  ImgFormatDesc d;
  uint8_t* pixels = nullptr;
  if (!img->DescribeFormat(&d, &pixels, &mask) || !pixels || d.channels != 3) return nullptr;
  if (d.depth != (isFloat ? IMG_DEPTH_FLOAT : IMG_DEPTH_16) || d.rowBytes < 3 * d.bytesPerSample * int64_t{d.width})
    return nullptr;
  stride = d.rowBytes / d.bytesPerSample;
  return pixels;
}

}  // namespace

bool PrepWarpSetUp(PrepWarpJob& job, const PrepWarpPlan& plan, ImgBuffer* input, int32_t retained) {
  job.plan = &plan;
  job.input = input;
  job.retained = retained;
  job.inW = input ? input->Wid() : 0;
  job.inH = input ? input->Hei() : 0;
  job.maskFlag = input && input->MaskState() == 1 ? 1 : 0;
  job.mode = plan.applyDist;
  job.kernel = plan.interp;
  job.isFloat = input && input->FloatKind() != IMG_FLOAT_NONE ? 1 : 0;
  int32_t* R = job.region;
  if (plan.applyDist) {
    job.outW = plan.srcW, job.outH = plan.srcH;
    for (int i = 0; i < 4; ++i) R[i] = plan.srcRect[i];
  } else if (plan.flags & PREP_LENSONLY) {
    job.outW = plan.paddedW, job.outH = plan.paddedH;
    R[0] = R[1] = 0, R[2] = job.outW, R[3] = job.outH;
  } else {
    job.outW = plan.outW, job.outH = plan.outH;
    for (int i = 0; i < 4; ++i) R[i] = plan.outRect[i];
  }
  job.outW = std::min(std::max(job.outW, 0), kPrepMaxSide);
  job.outH = std::min(std::max(job.outH, 0), kPrepMaxSide);
  R[0] = std::max(R[0], 0), R[1] = std::max(R[1], 0);
  R[2] = std::min(R[2], job.outW), R[3] = std::min(R[3], job.outH);
  if (!input || job.inW <= 0 || job.inH <= 0 || R[2] <= R[0] || R[3] <= R[1]) return false;
  const int32_t w = R[2] - R[0], h = R[3] - R[1];
  ImgBuffer* out = job.isFloat ? NewGenericFloat(w, h, input->Scaling())
                   : input->Is16Bit() ? NewGeneric48(w, h)
                                      : NewGeneric24(w, h);
  if (!out) return false;
  if (job.maskFlag && !out->SetMaskState(1)) {
    out->Release();
    return false;
  }
  out->CopyMetaFrom(input);
  // The input's own block where it has one, else planes read once.
  uint8_t* mask = nullptr;
  uint8_t* block = DirectBlock(input, job.isFloat, job.stride, mask);
  if (block && (!job.maskFlag || mask)) {
    if (job.isFloat) job.srcF = reinterpret_cast<const float*>(block);
    else job.src16 = reinterpret_cast<const uint16_t*>(block);
    job.srcMask = job.maskFlag ? mask : nullptr;
  } else {
    const size_t pixels = static_cast<size_t>(job.inW) * job.inH;
    if (job.isFloat) job.pxF.reset(new (std::nothrow) float[pixels * 3]);
    else job.px16.reset(new (std::nothrow) uint16_t[pixels * 3]);
    if (job.maskFlag) job.maskIn.reset(new (std::nothrow) uint8_t[pixels]);
    if ((job.isFloat ? !job.pxF : !job.px16) || (job.maskFlag && !job.maskIn)) {
      out->Release();
      return false;
    }
    job.srcF = job.pxF.get(), job.src16 = job.px16.get(), job.srcMask = job.maskIn.get();
    job.stride = int64_t{job.inW} * 3;
    ReadInputTask read(job);
    RunParallel(read, 0, job.inH, Quantum(job.inH, ParallelWorkerCount()));
  }
  job.last = (int64_t{job.inH} - 1) * job.stride + int64_t{job.inW} * 3 - 4;
  job.output = out;
  return true;
}

namespace {

// One region row of a kind: sampled at the mapped positions, written straight
// into the output's block when it has one.
template <bool Float, class Sample>
void FillRow(PrepWarpJob& job, int32_t y, PrepWarpRows& rows, uint8_t* outBlock, int64_t outStride,
             Sample sample) {
  const int32_t w = job.region[2] - job.region[0];
  const double* sx = rows.sx.data();
  const double* sy = rows.sy.data();
  const uint8_t* ok = rows.ok.data();
  uint8_t* mask = rows.mask.data();
  if constexpr (Float) {
    float* row = outBlock ? reinterpret_cast<float*>(outBlock) + y * outStride : rows.rowF.data();
    for (int32_t x = 0; x < w; ++x) {
      float* p = row + 3 * x;
      uint8_t m = 0;
      if (!ok[x] || !sample(x, sx[x], sy[x], p, m)) p[0] = p[1] = p[2] = 0, m = 0;
      mask[x] = m;
    }
    if (!outBlock) job.output->PutRowFloat(0, y, w, row);
  } else {
    uint16_t* row = outBlock ? reinterpret_cast<uint16_t*>(outBlock) + y * outStride : nullptr;
    uint16_t* spare = rows.row16.data();
    for (int32_t x = 0; x < w; ++x) {
      alignas(8) uint16_t p[4];
      if (!ok[x] || !sample(x, sx[x], sy[x], p)) p[0] = p[1] = p[2] = p[3] = 0;
      mask[x] = static_cast<uint8_t>(p[3] >> 8);
      if (row) std::memcpy(row + 3 * x, p, 6);
      else spare[4 * x] = p[2], spare[4 * x + 1] = p[1], spare[4 * x + 2] = p[0];
    }
    if (!row) job.output->PutRow16(0, y, w, spare);
  }
  if (job.maskFlag) job.output->PutMaskRow(0, y, w, mask);
}

}  // namespace

void PrepWarpFillRows(PrepWarpJob& job, int32_t first, int32_t end, PrepWarpRows& rows) {
  const int32_t w = job.region[2] - job.region[0];
  const int32_t kernel = TableKernel(job.kernel);
  const int32_t isa = ChooseIsa(job.isa);
  if (job.isFloat) rows.rowF.resize(static_cast<size_t>(w) * 3);
  else rows.row16.resize(static_cast<size_t>(w) * 4);
  rows.mask.resize(w);
  rows.sx.resize(w), rows.sy.resize(w), rows.ok.resize(w);
  int64_t outStride = 0;
  uint8_t* outMask = nullptr;
  uint8_t* outBlock = DirectBlock(job.output, job.isFloat, outStride, outMask);
  const PrepWarpJob& j = job;
  // Bilinear on AVX2: the axes of the whole row first.
  const bool axes = kernel < 0 && isa == WARP_ISA_AVX2;
  if (axes) rows.ix.resize(w), rows.iy.resize(w), rows.fx.resize(w), rows.fy.resize(w);
  const int32_t* ix = rows.ix.data();
  const int32_t* iy = rows.iy.data();
  const float* fx = rows.fx.data();
  const float* fy = rows.fy.data();
  for (int32_t y = first; y < end; ++y) {
    prepwarp::MapRow(job, y, rows.sx.data(), rows.sy.data(), rows.ok.data());
    if (axes) {
      BilinearAxesAvx(rows.sx.data(), rows.sy.data(), w, job.inW, job.inH, rows.ix.data(), rows.fx.data(),
                      rows.iy.data(), rows.fy.data(), rows.ok.data());
    }
    if (job.isFloat) {
      if (axes && outBlock && !j.srcMask) {
        BilinearFRowAvx(j, ix, iy, fx, fy, rows.ok.data(), w, reinterpret_cast<float*>(outBlock) + y * outStride,
                        rows.mask.data());
        if (job.maskFlag) job.output->PutMaskRow(0, y, w, rows.mask.data());
      } else if (axes)
        FillRow<true>(job, y, rows, outBlock, outStride, [&](int32_t x, double, double, float* p, uint8_t& m) {
          BilinearRgbFAt(j, ix[x], iy[x], fx[x], fy[x], p, m);
          return true;
        });
      else if (kernel < 0)
        FillRow<true>(job, y, rows, outBlock, outStride,
                      [&](int32_t, double x, double v, float* p, uint8_t& m) { return BilinearRgbF(j, x, v, p, m); });
      else if (isa == WARP_ISA_AVX2 && (CpuFeatures & CPU_FMA) && outBlock && !j.srcMask) {
        KernelFRow(j, kernel, rows.sx.data(), rows.sy.data(), rows.ok.data(), w,
                   reinterpret_cast<float*>(outBlock) + y * outStride, rows.mask.data());
        if (job.maskFlag) job.output->PutMaskRow(0, y, w, rows.mask.data());
      } else
        FillRow<true>(job, y, rows, outBlock, outStride, [&](int32_t, double x, double v, float* p, uint8_t& m) {
          return KernelRgbF(j, kernel, x, v, p, m, isa);
        });
    } else if (axes && outBlock && !j.srcMask) {
      Bilinear16RowAvx(j, ix, iy, fx, fy, rows.ok.data(), w, reinterpret_cast<uint16_t*>(outBlock) + y * outStride,
                       rows.mask.data());
      if (job.maskFlag) job.output->PutMaskRow(0, y, w, rows.mask.data());
    } else if (axes) {
      FillRow<false>(job, y, rows, outBlock, outStride, [&](int32_t x, double, double, uint16_t* p) {
        Bilinear16At(j, ix[x], iy[x], fx[x], fy[x], p, true);
        return true;
      });
    } else if (kernel < 0) {
      if (isa == WARP_ISA_PLAIN)
        FillRow<false>(job, y, rows, outBlock, outStride,
                       [&](int32_t, double x, double v, uint16_t* p) { return Bilinear16Bgr(j, x, v, p, false); });
      else
        FillRow<false>(job, y, rows, outBlock, outStride,
                       [&](int32_t, double x, double v, uint16_t* p) { return Bilinear16Bgr(j, x, v, p, true); });
    } else {
      FillRow<false>(job, y, rows, outBlock, outStride,
                     [&](int32_t, double x, double v, uint16_t* p) { return Kernel16Bgr(j, kernel, x, v, p, isa); });
    }
  }
}

PrepWarpRunTask::PrepWarpRunTask(PrepWarpJob& job, int32_t workers) : job_(job), rows_(std::max(workers, 1)) {}

void PrepWarpRunTask::Run(int first, int count, int worker) {
  PrepWarpFillRows(job_, first, first + count, rows_[static_cast<size_t>(worker) % rows_.size()]);
}

ImgBuffer* PrepWarpRun(PrepWarpJob& job, int32_t parallel, ParallelTaskPool* pool) {
  const int32_t rows = job.region[3] - job.region[1];
  const int32_t workers = pool ? pool->Workers() : ParallelWorkerCount();
  if (parallel && workers > 0) {
    PrepWarpRunTask task(job, workers);
    if (pool) pool->Run(task, 0, rows, Quantum(rows, workers));
    else RunParallel(task, 0, rows, Quantum(rows, workers));
  } else {
    PrepWarpRows buffers;
    PrepWarpFillRows(job, 0, rows, buffers);
  }
  ImgBuffer* out = job.output;
  job.output = nullptr;
  const bool whole = job.region[0] == 0 && job.region[1] == 0 && job.region[2] == job.outW && job.region[3] == job.outH;
  if (!whole) out = new ImgCapsule(out, job.outW, job.outH, job.region[0], job.region[1]);
  if (!job.retained && job.input) job.input->Release();
  job.input = nullptr;
  job.src16 = nullptr, job.srcF = nullptr, job.srcMask = nullptr;
  job.px16.reset();
  job.pxF.reset();
  job.maskIn.reset();
  return out;
}

ImgBuffer* PrepWarpImage(const PrepWarpPlan& plan, ImgBuffer* input, int32_t& retained, int32_t parallel) {
  PrepWarpJob job;
  if (PrepWarpSetUp(job, plan, input, retained)) {
    retained = 0;
    return PrepWarpRun(job, parallel);
  }
  if (job.output) job.output->Release();
  if (input && !retained) input->Release();
  retained = 0;
  return new EmptyImgBuffer(std::max(job.outW, 0), std::max(job.outH, 0));
}
