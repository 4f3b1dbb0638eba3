#include "reproject/vssample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZV_VS_AVX2 1
#endif

#include "foundation/cpufeat.h"
#include "imaging/image.h"
#include "imaging/resample.h"

VSSource::VSSource(ImgBuffer* img, bool hasAlpha)
    : image(img), alpha(hasAlpha), w(img ? img->Wid() : 0), h(img ? img->Hei() : 0) {
  ImgFormatDesc d;
  uint8_t* px = nullptr;
  uint8_t* mask = nullptr;
  if (!img || !img->DescribeFormat(&d, &px, &mask) || !px || d.depth != IMG_DEPTH_FLOAT || d.channels != 3 ||
      d.rowBytes < 12 * int64_t{d.width})
    return;
  if (alpha && (!d.hasMask || !mask)) return;
  block = reinterpret_cast<const float*>(px);
  stride = d.rowBytes / 4;
  if (!alpha) return;
  maskBlock = mask, maskStride = d.maskRowBytes;
  std::vector<uint8_t> opaque(static_cast<size_t>(h) + 1, 0);
  for (int y = 0; y < h; ++y) {
    const uint8_t* m = mask + y * maskStride;
    uint64_t all = ~uint64_t{0};
    int x = 0;
    for (uint64_t v; x + 8 <= w && all == ~uint64_t{0}; x += 8) std::memcpy(&v, m + x, 8), all &= v;
    for (; x < w; ++x) all &= uint64_t{m[x]} | ~uint64_t{0xff};
    opaque[y] = all == ~uint64_t{0};
  }
  opaquePair.assign(static_cast<size_t>(h), 0);
  opaqueAll = true;
  for (int y = 0; y < h; ++y) opaquePair[y] = opaque[y] & opaque[y + 1], opaqueAll = opaqueAll && opaque[y];
}

namespace {

// The first of two neighbouring indexes and the weight of the second, for
// position p over n samples; false when p is more than one sample outside.
[[gnu::always_inline]] inline bool Pair(double p, int n, int& i0, double& f) {
  // floor(p) in -1..n-1 exactly when p lies in [-1, n) (false for what is not a number).
  if (n < 2 || !(p >= -1 && p < n)) return false;
  i0 = static_cast<int>(p);
  if (p < i0) --i0;  // the floor of a negative p
  if (i0 == -1) {
    i0 = 0, f = 0;
  } else if (i0 == n - 1) {
    i0 = n - 2, f = 1;
  } else {
    f = p - i0;
  }
  return true;
}

// The bilinear blend of a 2 x 2 block (its rows' pixels and mask values).
inline void Blend(VSSample& s, const float* p0, const float* p1, const uint8_t* a0, const uint8_t* a1, double fx,
                  double fy, bool alpha) {
  for (int c = 0; c < 3; ++c)
    s.c[c] = static_cast<float>(((1 - fx) * p0[c] + fx * p0[3 + c]) * (1 - fy) +
                                ((1 - fx) * p1[c] + fx * p1[3 + c]) * fy);
  s.alpha = alpha ? static_cast<float>(std::rint(((1 - fx) * a0[0] + fx * a0[1]) * (1 - fy) +
                                                 ((1 - fx) * a1[0] + fx * a1[1]) * fy))
                  : 255.0f;
}

#ifdef __SSE2__
// Blend with two lanes: (red, green) and (blue, alpha), each lane the same
// operations in the same order as Blend's, so the same bits.
inline void BlendPacked(VSSample& s, const float* p0, const float* p1, const uint8_t* a0, const uint8_t* a1,
                        double fx, double fy, bool alpha) {
  auto two = [](const float* p) { return _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p)))); };
  const __m128d wx0 = _mm_set1_pd(1 - fx), wx1 = _mm_set1_pd(fx), wy0 = _mm_set1_pd(1 - fy), wy1 = _mm_set1_pd(fy);
  auto mix = [&](__m128d a, __m128d b, __m128d c, __m128d d) {
    const __m128d top = _mm_add_pd(_mm_mul_pd(wx0, a), _mm_mul_pd(wx1, b));
    const __m128d bottom = _mm_add_pd(_mm_mul_pd(wx0, c), _mm_mul_pd(wx1, d));
    return _mm_add_pd(_mm_mul_pd(top, wy0), _mm_mul_pd(bottom, wy1));
  };
  const __m128d rg = mix(two(p0), two(p0 + 3), two(p1), two(p1 + 3));
  const __m128d ba = mix(_mm_set_pd(a0[0], p0[2]), _mm_set_pd(a0[1], p0[5]), _mm_set_pd(a1[0], p1[2]),
                         _mm_set_pd(a1[1], p1[5]));
  _mm_storel_pi(reinterpret_cast<__m64*>(s.c), _mm_cvtpd_ps(rg));
  s.c[2] = static_cast<float>(_mm_cvtsd_f64(ba));
  s.alpha = alpha ? static_cast<float>(std::rint(_mm_cvtsd_f64(_mm_unpackhi_pd(ba, ba)))) : 255.0f;
}
#else
inline void BlendPacked(VSSample& s, const float* p0, const float* p1, const uint8_t* a0, const uint8_t* a1,
                        double fx, double fy, bool alpha) {
  Blend(s, p0, p1, a0, a1, fx, fy, alpha);
}
#endif

// One bilinear pixel with float weights: the colours times gain into out[0..2],
// the rounded alpha into a. m0 and m1: the mask rows at the pixel (null: opaque).
inline void BlendFloat(const float* p0, const float* p1, const uint8_t* m0, const uint8_t* m1, float fx, float fy,
                       float gain, float* out, uint8_t& a) {
  const float wx0 = 1 - fx, wy0 = 1 - fy;
  for (int c = 0; c < 3; ++c)
    out[c] = ((p0[c] * wx0 + p0[3 + c] * fx) * wy0 + (p1[c] * wx0 + p1[3 + c] * fx) * fy) * gain;
  if (!m0) {
    a = 255;
    return;
  }
  const float v = (float(m0[0]) * wx0 + float(m0[1]) * fx) * wy0 + (float(m1[0]) * wx0 + float(m1[1]) * fx) * fy;
  a = static_cast<uint8_t>(std::lrint(v));
}

// Bilinear pixel i of a row with float weights, or the transparent sample.
inline void PixelFloat(const VSSource& s, double px, double py, float gain, float* out, uint8_t& a) {
  int x0 = 0, y0 = 0;
  double fx = 0, fy = 0;
  if (!Pair(py, s.h, y0, fy) || !Pair(px, s.w, x0, fx)) {
    out[0] = out[1] = out[2] = 0, a = 0;
    return;
  }
  const float* r0 = s.block + y0 * s.stride + int64_t{x0} * 3;
  const uint8_t* m0 = s.maskBlock ? s.maskBlock + y0 * s.maskStride + x0 : nullptr;
  BlendFloat(r0, r0 + s.stride, m0, m0 ? m0 + s.maskStride : nullptr, static_cast<float>(fx), static_cast<float>(fy),
             gain, out, a);
}

#ifdef ZV_VS_AVX2
// BilinearRow four pixels a step: the indexes and weights of four positions in
// double lanes (Pair's rule as clamps), alpha in four float lanes, colours of
// two pixels in the halves of eight, each lane BlendFloat's operations.
__attribute__((target("avx2"))) void BilinearRowAvx2(const VSSource& s, const double* px, const double* py, int n,
                                                    float gain, float* rgb, uint8_t* a) {
  const __m256d lo = _mm256_set1_pd(-1), wn = _mm256_set1_pd(s.w), hn = _mm256_set1_pd(s.h);
  const __m256d xMax = _mm256_set1_pd(s.w - 2), yMax = _mm256_set1_pd(s.h - 2), zero = _mm256_setzero_pd(),
                one = _mm256_set1_pd(1);
  const __m128 one4 = _mm_set1_ps(1);
  const __m256 g8 = _mm256_set1_ps(gain);
  // Floats a colour pair's reads may touch: up to 7 past a pixel's row-0 start and a row below.
  const int64_t last = (s.h - 1) * s.stride + 3 * int64_t{s.w};
  const bool alpha = s.maskBlock != nullptr && !s.opaqueAll;
  const uint8_t* pair = alpha ? s.opaquePair.data() : nullptr;
  // Row-1 offsets below this have a 32-bit read inside the mask (0: offsets
  // of this mask may not fit in 32 bits).
  const bool small = alpha && s.h * s.maskStride < (int64_t{1} << 31);
  const __m128i maskEnd = _mm_set1_epi32(small ? static_cast<int32_t>((s.h - 1) * s.maskStride + s.w - 3) : 0);
  const __m128i word = _mm_set1_epi32(0xffff);
  // Where every colour offset fits in 32 bits, four are found at once, and
  // whether a pair's reads may pass the block's end (else both per pixel).
  const bool small32 = last + s.stride + 8 < (int64_t{1} << 31);
  const __m128i rowFloats = _mm_set1_epi32(small32 ? static_cast<int32_t>(s.stride) : 0);
  const __m128i farEnd = _mm_set1_epi32(small32 ? static_cast<int32_t>(last - s.stride - 7) : 0);
  // A pair's weights: the first's in the low half, the second's in the high.
  const __m256i pick01 = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1), pick23 = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256d x = _mm256_loadu_pd(px + i), y = _mm256_loadu_pd(py + i);
    const __m256d in = _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(x, lo, _CMP_GE_OQ), _mm256_cmp_pd(x, wn, _CMP_LT_OQ)),
                                     _mm256_and_pd(_mm256_cmp_pd(y, lo, _CMP_GE_OQ), _mm256_cmp_pd(y, hn, _CMP_LT_OQ)));
    const int ok = _mm256_movemask_pd(in);
    // max takes its second operand for what is not a number: every lane's indexes are inside.
    const __m256d ix = _mm256_min_pd(_mm256_max_pd(_mm256_floor_pd(x), zero), xMax);
    const __m256d iy = _mm256_min_pd(_mm256_max_pd(_mm256_floor_pd(y), zero), yMax);
    const __m256d fxd = _mm256_min_pd(_mm256_max_pd(_mm256_sub_pd(x, ix), zero), one);
    const __m256d fyd = _mm256_min_pd(_mm256_max_pd(_mm256_sub_pd(y, iy), zero), one);
    alignas(16) int32_t xi[4], yi[4];
    const __m128i ix4 = _mm256_cvttpd_epi32(ix), iy4 = _mm256_cvttpd_epi32(iy);
    _mm_store_si128(reinterpret_cast<__m128i*>(xi), ix4);
    _mm_store_si128(reinterpret_cast<__m128i*>(yi), iy4);
    const __m128 fx4 = _mm256_cvtpd_ps(fxd), fy4 = _mm256_cvtpd_ps(fyd);
    int64_t at[4];
    int far = 0;  // bit k: pixel k's reads may pass the block's end
    if (small32) {
      const __m128i off = _mm_add_epi32(_mm_mullo_epi32(iy4, rowFloats), _mm_add_epi32(_mm_add_epi32(ix4, ix4), ix4));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), _mm256_cvtepi32_epi64(off));
      far = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(off, farEnd)));
    } else {
      for (int k = 0; k < 4; ++k) {
        at[k] = yi[k] * s.stride + int64_t{xi[k]} * 3;
        far |= (at[k] + s.stride + 7 > last) << k;
      }
    }
    // Alpha of the four.
    __m128i av = _mm_set1_epi32(255);
    if (alpha && !(pair[yi[0]] & pair[yi[1]] & pair[yi[2]] & pair[yi[3]])) {
      // Each row's two mask values in one 16-bit read (first in the low byte).
      const __m128i low = _mm_set1_epi32(0xff), ms = _mm_set1_epi32(static_cast<int32_t>(s.maskStride));
      // Mask offsets of the four (used only where they fit in 32 bits).
      const __m128i m0 = _mm_add_epi32(_mm_mullo_epi32(iy4, ms), ix4);
      const __m128i m1 = _mm_add_epi32(m0, ms);
      __m128i t, b;
      if (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(m1, maskEnd))) == 15) {
        // 32-bit reads of each row's two values: all four end inside the mask.
        t = _mm_and_si128(_mm_i32gather_epi32(reinterpret_cast<const int*>(s.maskBlock), m0, 1), word);
        b = _mm_and_si128(_mm_i32gather_epi32(reinterpret_cast<const int*>(s.maskBlock), m1, 1), word);
      } else {
        uint16_t r[2][4];
        for (int k = 0; k < 4; ++k) {
          const uint8_t* m = s.maskBlock + yi[k] * s.maskStride + xi[k];
          std::memcpy(&r[0][k], m, 2), std::memcpy(&r[1][k], m + s.maskStride, 2);
        }
        t = _mm_setr_epi32(r[0][0], r[0][1], r[0][2], r[0][3]);
        b = _mm_setr_epi32(r[1][0], r[1][1], r[1][2], r[1][3]);
      }
      const __m128 a00 = _mm_cvtepi32_ps(_mm_and_si128(t, low)), a01 = _mm_cvtepi32_ps(_mm_srli_epi32(t, 8));
      const __m128 a10 = _mm_cvtepi32_ps(_mm_and_si128(b, low)), a11 = _mm_cvtepi32_ps(_mm_srli_epi32(b, 8));
      const __m128 wx0 = _mm_sub_ps(one4, fx4), wy0 = _mm_sub_ps(one4, fy4);
      const __m128 top = _mm_add_ps(_mm_mul_ps(a00, wx0), _mm_mul_ps(a01, fx4));
      const __m128 bottom = _mm_add_ps(_mm_mul_ps(a10, wx0), _mm_mul_ps(a11, fx4));
      av = _mm_cvtps_epi32(_mm_add_ps(_mm_mul_ps(top, wy0), _mm_mul_ps(bottom, fy4)));
    }
    // Outside lanes 0, then the four as bytes.
    const __m128i in4 = _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(_mm256_castpd_si256(in), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
    const __m128i a16 = _mm_packus_epi32(_mm_and_si128(av, in4), _mm_setzero_si128());
    const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(a16, a16));
    std::memcpy(a + i, &bytes, 4);
    // Colours, two pixels at once where both are inside and their reads stay in the block.
    for (int k = 0; k < 4; k += 2) {
      float* o = rgb + 3 * (i + k);
      if ((ok >> k & 3) != 3 || (far >> k & 3)) {
        for (int j = k; j < k + 2; ++j) {
          uint8_t unused;
          PixelFloat(s, px[i + j], py[i + j], gain, rgb + 3 * (i + j), unused);
        }
        continue;
      }
      const float* pa = s.block + at[k];
      const float* pb = s.block + at[k + 1];
      const __m256 v00 = _mm256_setr_m128(_mm_loadu_ps(pa), _mm_loadu_ps(pb));
      const __m256 v01 = _mm256_setr_m128(_mm_loadu_ps(pa + 3), _mm_loadu_ps(pb + 3));
      const __m256 v10 = _mm256_setr_m128(_mm_loadu_ps(pa + s.stride), _mm_loadu_ps(pb + s.stride));
      const __m256 v11 = _mm256_setr_m128(_mm_loadu_ps(pa + s.stride + 3), _mm_loadu_ps(pb + s.stride + 3));
      const __m256i pick = k ? pick23 : pick01;
      const __m256 wx = _mm256_permutevar8x32_ps(_mm256_castps128_ps256(fx4), pick);
      const __m256 wy = _mm256_permutevar8x32_ps(_mm256_castps128_ps256(fy4), pick);
      const __m256 one8 = _mm256_set1_ps(1);
      const __m256 wx0 = _mm256_sub_ps(one8, wx), wy0 = _mm256_sub_ps(one8, wy);
      const __m256 top = _mm256_add_ps(_mm256_mul_ps(v00, wx0), _mm256_mul_ps(v01, wx));
      const __m256 bottom = _mm256_add_ps(_mm256_mul_ps(v10, wx0), _mm256_mul_ps(v11, wx));
      const __m256 c = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(top, wy0), _mm256_mul_ps(bottom, wy)), g8);
      // Four-float stores in row order: each one's last lane is the next pixel's first.
      _mm_storeu_ps(o, _mm256_castps256_ps128(c));
      _mm_storeu_ps(o + 3, _mm256_extractf128_ps(c, 1));
    }
  }
  for (; i < n; ++i) PixelFloat(s, px[i], py[i], gain, rgb + 3 * i, a[i]);
}
#endif

}  // namespace

void VSSource::BilinearRow(const double* px, const double* py, int n, float gain, float* rgb, uint8_t* a,
                           int path) const {
  if (!block || w < 2 || h < 2) {
    std::fill(rgb, rgb + 3 * n, 0.0f);
    std::fill(a, a + n, uint8_t{0});
    return;
  }
#ifdef ZV_VS_AVX2
  const bool avx2 = (CpuFeatures & (CPU_AVX | CPU_AVX2)) == (CPU_AVX | CPU_AVX2);
  if (path == 2 || (path == 0 && avx2)) return BilinearRowAvx2(*this, px, py, n, gain, rgb, a);
#endif
  for (int i = 0; i < n; ++i) PixelFloat(*this, px[i], py[i], gain, rgb + 3 * i, a[i]);
}

VSSample VSSource::SampleBilinear(double px, double py) const {
  VSSample s;
  int x0 = 0, y0 = 0;
  double fx = 0, fy = 0;
  if (!image || !Pair(py, h, y0, fy) || !Pair(px, w, x0, fx)) return s;
  float p[2][6];
  uint8_t a[2][2] = {{255, 255}, {255, 255}};
  for (int r = 0; r < 2; ++r) {
    if (block) {
      std::memcpy(p[r], block + (y0 + r) * stride + int64_t{x0} * 3, sizeof p[r]);
      if (alpha) std::memcpy(a[r], maskBlock + (y0 + r) * maskStride + x0, 2);
      continue;
    }
    image->GetRowFloat(x0, y0 + r, 2, p[r]);
    if (alpha) image->GetMaskRow(x0, y0 + r, 2, a[r]);
  }
  Blend(s, p[0], p[1], a[0], a[1], fx, fy, alpha);
  return s;
}

void VSSource::Prefetch(const double* px, const double* py, int n) const {
  if (!block) return;
  for (int i = 0; i < n; i += 4) {
    if (!(px[i] >= 0 && px[i] < w - 1 && py[i] >= 0 && py[i] < h - 1)) continue;
    const int64_t x = static_cast<int64_t>(px[i]), y = static_cast<int64_t>(py[i]);
    const float* r0 = block + y * stride + x * 3;
    __builtin_prefetch(r0);
    __builtin_prefetch(r0 + stride);
    if (alpha && !opaquePair[y]) {
      __builtin_prefetch(maskBlock + y * maskStride + x);
      __builtin_prefetch(maskBlock + (y + 1) * maskStride + x);
    }
  }
}

void VSSource::SampleRow(int32_t filter, const double* px, const double* py, int n, VSSample* out) const {
  const bool bilinear = filter != VSF_LANCZOS2 && filter != VSF_LANCZOS3 && filter != VSF_MITCHELL2;
  if (!bilinear || !block) {
    for (int i = 0; i < n; ++i) out[i] = Sample(filter, px[i], py[i]);
    return;
  }
  // The float block read in place.
  static const uint8_t opaque[2] = {255, 255};
  for (int i = 0; i < n; ++i) {
    VSSample& s = out[i];
    s = VSSample();
    int x0 = 0, y0 = 0;
    double fx = 0, fy = 0;
    if (!Pair(py[i], h, y0, fy) || !Pair(px[i], w, x0, fx)) continue;
    const float* r0 = block + y0 * stride + int64_t{x0} * 3;
    const uint8_t* m0 = alpha ? maskBlock + y0 * maskStride + x0 : opaque;
    BlendPacked(s, r0, r0 + stride, m0, alpha ? m0 + maskStride : opaque, fx, fy, alpha);
  }
}

VSSample VSSource::Kernel(int32_t kernel, double px, double py) const {
  VSSample s;
  if (!image || w < 2 || h < 2 || !std::isfinite(px) || !std::isfinite(py)) return s;
  const int n = ResampleKernelTaps(kernel), half = n == 6 ? 2 : 1;
  // Far outside: no quantised position can come near.
  if (std::fabs(px) > 1e9 || std::fabs(py) > 1e9) return s;
  const int64_t qx = static_cast<int64_t>(std::nearbyint(px * 64)), qy = static_cast<int64_t>(std::nearbyint(py * 64));
  const int64_t x0 = (qx >> 6) - half, y0 = (qy >> 6) - half;
  if (x0 + n <= 0 || y0 + n <= 0 || x0 >= w || y0 >= h) return s;
  float px36[36 * 3];
  uint8_t a36[36];
  const bool inside = x0 >= 0 && y0 >= 0 && x0 + n < w && y0 + n < h;
  for (int r = 0; r < n; ++r) {
    if (inside) {
      image->GetRowFloat(static_cast<int>(x0), static_cast<int>(y0) + r, n, px36 + 3 * n * r);
      if (alpha) image->GetMaskRow(static_cast<int>(x0), static_cast<int>(y0) + r, n, a36 + n * r);
      continue;
    }
    const int yy = static_cast<int>(std::clamp<int64_t>(y0 + r, 0, h - 1));
    for (int k = 0; k < n; ++k) {
      const int xx = static_cast<int>(std::clamp<int64_t>(x0 + k, 0, w - 1));
      image->GetRowFloat(xx, yy, 1, px36 + 3 * (n * r + k));
      if (alpha) image->GetMaskRow(xx, yy, 1, a36 + n * r + k);
    }
  }
  if (!alpha) std::fill(a36, a36 + n * n, uint8_t{255});
  const float* table = ResampleTapsF(kernel);
  const float* weights = table + ((qy & 63) * 64 + (qx & 63)) * ResampleEntrySize(kernel);
  float outA = 255;
  FilterTapsFloatRgbA8(s.c, px36, a36, &outA, weights, n * n);
  s.alpha = alpha ? outA : 255.0f;
  return s;
}

VSSample VSSource::SampleLanczos2(double px, double py) const { return Kernel(RK_LANCZOS2, px, py); }
VSSample VSSource::SampleLanczos3(double px, double py) const { return Kernel(RK_LANCZOS3, px, py); }
VSSample VSSource::SampleMitchell2(double px, double py) const { return Kernel(RK_MITCHELL2, px, py); }

VSSample VSSource::Sample(int32_t filter, double px, double py) const {
  switch (filter) {
    case VSF_LANCZOS2:
      return SampleLanczos2(px, py);
    case VSF_LANCZOS3:
      return SampleLanczos3(px, py);
    case VSF_MITCHELL2:
      return SampleMitchell2(px, py);
    default:
      return SampleBilinear(px, py);
  }
}
