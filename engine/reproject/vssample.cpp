#include "reproject/vssample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
  if (alpha) maskBlock = mask, maskStride = d.maskRowBytes;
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

}  // namespace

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
    if (alpha) {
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
