#include "tracking/trkLI.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "foundation/cpufeat.h"
#include "foundation/parallel.h"
#include "imaging/image.h"
#include "imaging/resample.h"
#include "shots/shotcache.h"
#include "tracking/matchkern.h"

namespace {

inline double Rint(double x) { return std::nearbyint(x); }
inline double ToPix(double u, double n) { return (1 + u) / 2 * n - 0.5; }
inline double ToNorm(double x, double n) { return (x + 0.5) * 2 / n - 1; }
bool IntOk(double v) { return std::isfinite(v) && std::fabs(v) < 1e9; }

bool SpecOk(const TrkSearchSpec& s) {
  if (s.width < 2 || s.height < 2 || s.width > (1 << 20) || s.height > (1 << 20)) return false;
  if (s.hirez != 1 && s.hirez != 4 && s.hirez != 8) return false;
  if (s.filter < 0 || s.filter > 3 || s.channel < 0 || s.channel > 5 || s.slot < 0 || s.slot > 3) return false;
  const double v[] = {s.refU, s.refV, s.predU, s.predV, s.sizeU, s.sizeV, s.srchU, s.srchV};
  for (double x : v)
    if (!std::isfinite(x) || std::fabs(x) > 1e4) return false;
  return s.sizeU >= 0 && s.sizeV >= 0 && s.srchU >= 0 && s.srchV >= 0;
}

// The bilinear table: 64 x 64 phases of 2 x 2 weights.
const float* LinearTable() {
  static std::vector<float> table;
  static std::once_flag once;
  std::call_once(once, [] {
    table.resize(4096 * 4);
    for (int i = 0; i < 64; ++i)
      for (int j = 0; j < 64; ++j) {
        const float fy = i / 64.0f, fx = j / 64.0f;
        float* w = &table[(i * 64 + j) * 4];
        w[0] = (1 - fy) * (1 - fx), w[1] = (1 - fy) * fx, w[2] = fy * (1 - fx), w[3] = fy * fx;
      }
  });
  return table.data();
}

int32_t Log2K(int32_t k) {
  switch (k) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return -1;
  }
}

// o[i] += w * h[i] and o[i] = a[i] - m over n floats, in blocks of eight
// that the compiler turns into vector code at the project's flags.
inline void AddScaled(float* __restrict o, const float* __restrict h, float w, int32_t n) {
  int32_t i = 0;
  for (; i + 8 <= n; i += 8)
    for (int32_t l = 0; l < 8; ++l) o[i + l] += w * h[i + l];
  for (; i < n; ++i) o[i] += w * h[i];
}
inline void Less(float* __restrict o, const float* __restrict a, float m, int32_t n) {
  int32_t i = 0;
  for (; i + 8 <= n; i += 8)
    for (int32_t l = 0; l < 8; ++l) o[i + l] = a[i + l] - m;
  for (; i < n; ++i) o[i] = a[i] - m;
}

// Candidate rows are scored four at a time.
constexpr int32_t kRowGroup = 4;

// Weight of the departure from the expected gain, in units of the pattern's energy.
constexpr double kGainWeight = 0.25;

// The cross-correlation of the zero-mean pattern with every candidate window,
// for the candidate rows y0 .. y0 + 3: out[y * nxPad + x] = sum of pc * img.
// img rows are stride floats apart and readable nxPad + pw + 8 floats and
// ny + 3 + ph rows; pc rows are pw floats.
void CrossRowsScalar(const float* img, int64_t stride, const float* pc, int32_t pw, int32_t ph, int32_t y0,
                     int32_t nxPad, float* out) {
  for (int32_t j = 0; j < kRowGroup; ++j) {
    float* o = out + static_cast<int64_t>(y0 + j) * nxPad;
    std::fill(o, o + nxPad, 0.0f);
    for (int32_t r = 0; r < ph; ++r) {
      const float* row = img + (y0 + j + r) * stride;
      const float* p = pc + static_cast<int64_t>(r) * pw;
      for (int32_t c = 0; c < pw; ++c) {
        const float w = p[c];
        const float* s = row + c;
        for (int32_t x = 0; x < nxPad; ++x) o[x] += w * s[x];
      }
    }
  }
}

__attribute__((target("avx2,fma"))) void CrossRowsAvx2(const float* img, int64_t stride, const float* pc, int32_t pw,
                                                        int32_t ph, int32_t y0, int32_t nxPad, float* out) {
  // Four candidate rows by sixteen candidates: eight independent sums, one
  // broadcast pattern value feeding all of them.
  for (int32_t x = 0; x < nxPad; x += 16) {
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0, b0 = a0, b1 = a0, b2 = a0, b3 = a0;
    for (int32_t r = 0; r < ph; ++r) {
      const float* s0 = img + (y0 + r) * stride + x;
      const float* s1 = s0 + stride;
      const float* s2 = s1 + stride;
      const float* s3 = s2 + stride;
      const float* p = pc + static_cast<int64_t>(r) * pw;
      for (int32_t c = 0; c < pw; ++c) {
        const __m256 w = _mm256_broadcast_ss(p + c);
        a0 = _mm256_fmadd_ps(w, _mm256_loadu_ps(s0 + c), a0);
        b0 = _mm256_fmadd_ps(w, _mm256_loadu_ps(s0 + c + 8), b0);
        a1 = _mm256_fmadd_ps(w, _mm256_loadu_ps(s1 + c), a1);
        b1 = _mm256_fmadd_ps(w, _mm256_loadu_ps(s1 + c + 8), b1);
        a2 = _mm256_fmadd_ps(w, _mm256_loadu_ps(s2 + c), a2);
        b2 = _mm256_fmadd_ps(w, _mm256_loadu_ps(s2 + c + 8), b2);
        a3 = _mm256_fmadd_ps(w, _mm256_loadu_ps(s3 + c), a3);
        b3 = _mm256_fmadd_ps(w, _mm256_loadu_ps(s3 + c + 8), b3);
      }
    }
    float* o = out + static_cast<int64_t>(y0) * nxPad + x;
    _mm256_storeu_ps(o, a0), _mm256_storeu_ps(o + 8, b0);
    o += nxPad;
    _mm256_storeu_ps(o, a1), _mm256_storeu_ps(o + 8, b1);
    o += nxPad;
    _mm256_storeu_ps(o, a2), _mm256_storeu_ps(o + 8, b2);
    o += nxPad;
    _mm256_storeu_ps(o, a3), _mm256_storeu_ps(o + 8, b3);
  }
}

// One image row of a CrossBlockAvx512: candidate rows lo .. hi, those whose
// pattern row r - j exists.
template <int32_t nb, int32_t lo, int32_t hi>
__attribute__((target("avx512f"), always_inline)) inline void CrossRowAvx512(const float* s, const float* w,
                                                                             int32_t pw, __m512 (&acc)[4][nb]) {
  for (int32_t c = 0; c < pw; ++c) {
    __m512 v[nb];
#pragma GCC unroll 3
    for (int32_t b = 0; b < nb; ++b) v[b] = _mm512_loadu_ps(s + c + 16 * b);
#pragma GCC unroll 4
    for (int32_t j = lo; j <= hi; ++j) {
      const __m512 q = _mm512_set1_ps(w[c - j * pw]);
#pragma GCC unroll 3
      for (int32_t b = 0; b < nb; ++b) acc[j][b] = _mm512_fmadd_ps(q, v[b], acc[j][b]);
    }
  }
}

// nb blocks of sixteen candidates from x on, four candidate rows: each image
// vector is loaded once and feeds the four rows through their pattern rows
// (candidate row j takes pattern row r - j of image row y0 + r).
template <int32_t nb>
__attribute__((target("avx512f"))) void CrossBlockAvx512(const float* img, int64_t stride, const float* pc, int32_t pw,
                                                          int32_t ph, int32_t y0, int32_t x, int32_t nxPad,
                                                          float* out) {
  __m512 acc[4][nb];
#pragma GCC unroll 4
  for (int32_t j = 0; j < 4; ++j)
#pragma GCC unroll 3
    for (int32_t b = 0; b < nb; ++b) acc[j][b] = _mm512_setzero_ps();
  for (int32_t r = 0; r < ph + 3; ++r) {
    const float* s = img + (y0 + r) * stride + x;
    const float* w = pc + static_cast<int64_t>(r) * pw;
    const int32_t lo = std::max(0, r - ph + 1), hi = std::min(3, r);
    switch (lo * 4 + hi) {
      case 3: CrossRowAvx512<nb, 0, 3>(s, w, pw, acc); break;
      case 0: CrossRowAvx512<nb, 0, 0>(s, w, pw, acc); break;
      case 1: CrossRowAvx512<nb, 0, 1>(s, w, pw, acc); break;
      case 2: CrossRowAvx512<nb, 0, 2>(s, w, pw, acc); break;
      case 5: CrossRowAvx512<nb, 1, 1>(s, w, pw, acc); break;
      case 6: CrossRowAvx512<nb, 1, 2>(s, w, pw, acc); break;
      case 7: CrossRowAvx512<nb, 1, 3>(s, w, pw, acc); break;
      case 10: CrossRowAvx512<nb, 2, 2>(s, w, pw, acc); break;
      case 11: CrossRowAvx512<nb, 2, 3>(s, w, pw, acc); break;
      default: CrossRowAvx512<nb, 3, 3>(s, w, pw, acc); break;
    }
  }
#pragma GCC unroll 4
  for (int32_t j = 0; j < 4; ++j)
#pragma GCC unroll 3
    for (int32_t b = 0; b < nb; ++b)
      _mm512_storeu_ps(out + static_cast<int64_t>(y0 + j) * nxPad + x + 16 * b, acc[j][b]);
}

void CrossRowsAvx512(const float* img, int64_t stride, const float* pc, int32_t pw, int32_t ph, int32_t y0,
                     int32_t nxPad, float* out) {
  for (int32_t x = 0; x < nxPad; x += 48) {
    const int32_t left = (nxPad - x) / 16;
    if (left >= 3)
      CrossBlockAvx512<3>(img, stride, pc, pw, ph, y0, x, nxPad, out);
    else if (left == 2)
      CrossBlockAvx512<2>(img, stride, pc, pw, ph, y0, x, nxPad, out);
    else
      CrossBlockAvx512<1>(img, stride, pc, pw, ph, y0, x, nxPad, out);
  }
}

// Sums of a window, its squares and (with a pattern) its products with the
// pattern, in double. Column x goes to partial sum x mod 16, rows in order,
// and the 16 partial sums are added as a fixed tree: the vector code below
// makes the same operations in the same order (no fused multiply-adds), so
// both give the same bits.
template <bool kPat>
void SumsScalar(const float* win, int64_t ws, const float* pat, int64_t ps, int32_t pw, int32_t ph, double* out) {
  double a[16] = {}, b[16] = {}, c[16] = {};
  for (int32_t y = 0; y < ph; ++y) {
    const float* u = win + y * ws;
    const float* v = kPat ? pat + y * ps : nullptr;
    for (int32_t x = 0; x < pw; ++x) {
      const double i = u[x];
      a[x & 15] += i, b[x & 15] += i * i;
      if constexpr (kPat) c[x & 15] += static_cast<double>(v[x]) * i;
    }
  }
  const auto tree = [](const double* l) {
    double s[4];
    for (int32_t j = 0; j < 4; ++j) s[j] = (l[j] + l[j + 8]) + (l[j + 4] + l[j + 12]);
    return (s[0] + s[1]) + (s[2] + s[3]);
  };
  out[0] = tree(a), out[1] = tree(b), out[2] = kPat ? tree(c) : 0.0;
}

__attribute__((target("avx2"))) inline __m256d Widen(const float* p, int32_t n) {
  if (n >= 4) return _mm256_cvtps_pd(_mm_loadu_ps(p));
  const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
  const __m128i mask = _mm_cmplt_epi32(lane, _mm_set1_epi32(n));
  return _mm256_cvtps_pd(_mm_maskload_ps(p, mask));  // lanes past n read as 0
}

__attribute__((target("avx2"))) inline double Tree(const __m256d* l) {
  const __m256d s = _mm256_add_pd(_mm256_add_pd(l[0], l[2]), _mm256_add_pd(l[1], l[3]));
  alignas(32) double t[4];
  _mm256_store_pd(t, s);
  return (t[0] + t[1]) + (t[2] + t[3]);
}

template <bool kPat>
__attribute__((target("avx2"), always_inline)) inline void SumStep(__m256d& a, __m256d& b, __m256d& c, const float* u,
                                                                   const float* v, int32_t n) {
  const __m256d i = Widen(u, n);
  a = _mm256_add_pd(a, i);
  b = _mm256_add_pd(b, _mm256_mul_pd(i, i));
  if constexpr (kPat) c = _mm256_add_pd(c, _mm256_mul_pd(Widen(v, n), i));
}

template <bool kPat>
__attribute__((target("avx2"))) void SumsAvx2(const float* win, int64_t ws, const float* pat, int64_t ps, int32_t pw,
                                              int32_t ph, double* out) {
  __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0, b0 = a0, b1 = a0, b2 = a0, b3 = a0;
  __m256d c0 = a0, c1 = a0, c2 = a0, c3 = a0;
  for (int32_t y = 0; y < ph; ++y) {
    const float* u = win + y * ws;
    const float* v = kPat ? pat + y * ps : u;
    int32_t x = 0;
    for (; x + 16 <= pw; x += 16) {
      SumStep<kPat>(a0, b0, c0, u + x, v + x, 4), SumStep<kPat>(a1, b1, c1, u + x + 4, v + x + 4, 4);
      SumStep<kPat>(a2, b2, c2, u + x + 8, v + x + 8, 4), SumStep<kPat>(a3, b3, c3, u + x + 12, v + x + 12, 4);
    }
    if (x < pw) SumStep<kPat>(a0, b0, c0, u + x, v + x, pw - x);
    if (x + 4 < pw) SumStep<kPat>(a1, b1, c1, u + x + 4, v + x + 4, pw - x - 4);
    if (x + 8 < pw) SumStep<kPat>(a2, b2, c2, u + x + 8, v + x + 8, pw - x - 8);
    if (x + 12 < pw) SumStep<kPat>(a3, b3, c3, u + x + 12, v + x + 12, pw - x - 12);
  }
  const __m256d a[4] = {a0, a1, a2, a3}, b[4] = {b0, b1, b2, b3}, c[4] = {c0, c1, c2, c3};
  out[0] = Tree(a), out[1] = Tree(b), out[2] = kPat ? Tree(c) : 0.0;
}

__attribute__((target("avx512f"))) inline __m512d Widen8(const float* p, int32_t n) {
  if (n >= 8) return _mm512_maskz_cvtps_pd(0xFF, _mm256_loadu_ps(p));
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), lane);
  return _mm512_maskz_cvtps_pd(0xFF, _mm256_maskload_ps(p, mask));  // lanes past n read as 0
}

__attribute__((target("avx512f"))) inline double Tree8(__m512d lo, __m512d hi) {
  alignas(64) double t[8];
  _mm512_store_pd(t, _mm512_add_pd(lo, hi));  // lane j: l[j] + l[j + 8]
  const double s[4] = {t[0] + t[4], t[1] + t[5], t[2] + t[6], t[3] + t[7]};
  return (s[0] + s[1]) + (s[2] + s[3]);
}

template <bool kPat>
__attribute__((target("avx512f"), always_inline)) inline void SumStep8(__m512d& a, __m512d& b, __m512d& c,
                                                                       const float* u, const float* v, int32_t n) {
  const __m512d i = Widen8(u, n);
  a = _mm512_add_pd(a, i);
  b = _mm512_add_pd(b, _mm512_mul_pd(i, i));
  if constexpr (kPat) c = _mm512_add_pd(c, _mm512_mul_pd(Widen8(v, n), i));
}

template <bool kPat>
__attribute__((target("avx512f"))) void SumsAvx512(const float* win, int64_t ws, const float* pat, int64_t ps,
                                                  int32_t pw, int32_t ph, double* out) {
  __m512d a0 = _mm512_setzero_pd(), a1 = a0, b0 = a0, b1 = a0, c0 = a0, c1 = a0;
  for (int32_t y = 0; y < ph; ++y) {
    const float* u = win + y * ws;
    const float* v = kPat ? pat + y * ps : u;
    for (int32_t x = 0; x < pw; x += 16) {
      SumStep8<kPat>(a0, b0, c0, u + x, v + x, pw - x);
      if (x + 8 < pw) SumStep8<kPat>(a1, b1, c1, u + x + 8, v + x + 8, pw - x - 8);
    }
  }
  out[0] = Tree8(a0, a1), out[1] = Tree8(b0, b1), out[2] = kPat ? Tree8(c0, c1) : 0.0;
}

// SumsAvx512<true> of four windows at once, sharing the pattern's loads: for
// each window the same operations in the same order.
__attribute__((target("avx512f"))) void Sums4Avx512(const float* const* win, int64_t ws, const float* pat, int64_t ps,
                                                    int32_t pw, int32_t ph, double (*out)[3]) {
  __m512d a0[4], a1[4], b0[4], b1[4], c0[4], c1[4];
  for (int32_t w = 0; w < 4; ++w)
    a0[w] = a1[w] = b0[w] = b1[w] = c0[w] = c1[w] = _mm512_setzero_pd();
  for (int32_t y = 0; y < ph; ++y) {
    const float* v = pat + y * ps;
    for (int32_t x = 0; x < pw; x += 16) {
      const bool second = x + 8 < pw;
      const __m512d p0 = Widen8(v + x, pw - x), p1 = second ? Widen8(v + x + 8, pw - x - 8) : _mm512_setzero_pd();
#pragma GCC unroll 4
      for (int32_t w = 0; w < 4; ++w) {
        const float* u = win[w] + y * ws + x;
        const __m512d i0 = Widen8(u, pw - x);
        a0[w] = _mm512_add_pd(a0[w], i0);
        b0[w] = _mm512_add_pd(b0[w], _mm512_mul_pd(i0, i0));
        c0[w] = _mm512_add_pd(c0[w], _mm512_mul_pd(p0, i0));
        if (second) {
          const __m512d i1 = Widen8(u + 8, pw - x - 8);
          a1[w] = _mm512_add_pd(a1[w], i1);
          b1[w] = _mm512_add_pd(b1[w], _mm512_mul_pd(i1, i1));
          c1[w] = _mm512_add_pd(c1[w], _mm512_mul_pd(p1, i1));
        }
      }
    }
  }
  for (int32_t w = 0; w < 4; ++w)
    out[w][0] = Tree8(a0[w], a1[w]), out[w][1] = Tree8(b0[w], b1[w]), out[w][2] = Tree8(c0[w], c1[w]);
}

// True when the vector paths run: the CPU has them and the matching code
// path is not forced lower.
uint32_t LICpu() {
  static const uint32_t features = CheckCpuFeatures();
  return features;
}
bool LIAvx2() { return (LICpu() & (CPU_AVX2 | CPU_FMA)) == (CPU_AVX2 | CPU_FMA) && MatchIsa() == kMatchIsaAvx2; }
bool LIAvx512() { return LIAvx2() && (LICpu() & CPU_AVX512F); }

}  // namespace

void TrkCrossSurface(const float* img, int64_t stride, const float* pat, int32_t pw, int32_t ph, int32_t ny,
                     int32_t nxPad, float* out) {
  const bool avx512 = LIAvx512(), avx2 = LIAvx2();
  for (int32_t y0 = 0; y0 < ny; y0 += kRowGroup) {
    if (avx512)
      CrossRowsAvx512(img, stride, pat, pw, ph, y0, nxPad, out);
    else if (avx2)
      CrossRowsAvx2(img, stride, pat, pw, ph, y0, nxPad, out);
    else
      CrossRowsScalar(img, stride, pat, pw, ph, y0, nxPad, out);
  }
}

namespace {

// Less (below) of n floats, then zeros up to `to`.
__attribute__((target("avx512f"))) void LessPadAvx512(float* o, const float* a, float m, int32_t n, int32_t to) {
  const __m512 vm = _mm512_set1_ps(m);
  for (int32_t i = 0; i < to; i += 16) {
    const int32_t have = n - i, room = to - i;
    const __mmask16 in = have >= 16 ? 0xFFFF : have <= 0 ? 0 : static_cast<__mmask16>((1u << have) - 1);
    const __mmask16 out = room >= 16 ? 0xFFFF : static_cast<__mmask16>((1u << room) - 1);
    _mm512_mask_storeu_ps(o + i, out, _mm512_maskz_sub_ps(in, _mm512_maskz_loadu_ps(in, a + i), vm));
  }
}

void WindowSums(const float* win, int64_t ws, const float* pat, int64_t ps, int32_t pw, int32_t ph, double& si,
                double& sii, double& spi) {
  double o[3];
  if (LIAvx512())
    SumsAvx512<true>(win, ws, pat, ps, pw, ph, o);
  else if (LIAvx2())
    SumsAvx2<true>(win, ws, pat, ps, pw, ph, o);
  else
    SumsScalar<true>(win, ws, pat, ps, pw, ph, o);
  si = o[0], sii = o[1], spi = o[2];
}

// WindowSums of four windows: out[w] = si, sii, spi of win[w].
void WindowSums4(const float* const* win, int64_t ws, const float* pat, int64_t ps, int32_t pw, int32_t ph,
                 double (*out)[3]) {
  if (LIAvx512()) return Sums4Avx512(win, ws, pat, ps, pw, ph, out);
  for (int32_t w = 0; w < 4; ++w) WindowSums(win[w], ws, pat, ps, pw, ph, out[w][0], out[w][1], out[w][2]);
}

// Sum and sum of squares of a region, as WindowSums.
void RegionSums(const float* d, int64_t stride, int32_t w, int32_t h, double& s, double& ss) {
  double o[3];
  if (LIAvx512())
    SumsAvx512<false>(d, stride, nullptr, 0, w, h, o);
  else if (LIAvx2())
    SumsAvx2<false>(d, stride, nullptr, 0, w, h, o);
  else
    SumsScalar<false>(d, stride, nullptr, 0, w, h, o);
  s = o[0], ss = o[1];
}

// Sums of a patch's region, kept with a search patch so that the steps that
// need them make them once.
struct LIRegionSums : FloatPatch::Derived {
  int32_t rx0 = 0, ry0 = 0, rx1 = 0, ry1 = 0;
  double s = 0, ss = 0;
};

void PatchSums(const FloatPatch& p, double& s, double& ss) {
  const auto* kept = dynamic_cast<const LIRegionSums*>(p.derived.get());
  if (kept && kept->rx0 == p.rx0 && kept->ry0 == p.ry0 && kept->rx1 == p.rx1 && kept->ry1 == p.ry1) {
    s = kept->s, ss = kept->ss;
    return;
  }
  RegionSums(p.RegionData(), p.stride, p.RegionWidth(), p.RegionHeight(), s, ss);
}

// Makes the region's sums and keeps them with the patch.
void KeepSums(FloatPatch& p) {
  auto made = std::make_unique<LIRegionSums>();
  made->rx0 = p.rx0, made->ry0 = p.ry0, made->rx1 = p.rx1, made->ry1 = p.ry1;
  RegionSums(p.RegionData(), p.stride, p.RegionWidth(), p.RegionHeight(), made->s, made->ss);
  p.derived = std::move(made);
}

// Scores of one row of candidates from their window sums s1, s2 and their
// correlations with the zero-mean pattern (in = 1 / the pattern's pixel
// count). The vector code makes the same operations in the same order.
inline double WindowVar(double s1, double s2, double in) { return s2 - s1 * s1 * in; }  // n * the variance
inline bool ScoreOk(double var, double s2, double spi) { return var > 1e-10 * s2 && !(spi < 0); }
inline double ScoreOne(double s1, double s2, float c, double in, double sppc) {
  const double var = WindowVar(s1, s2, in), spi = c;
  if (!ScoreOk(var, s2, spi)) return 2e10;
  return std::max(0.0, sppc - spi * spi / var);
}

void ScoreRowScalar(const double* si, const double* sii, const float* cross, int32_t nx, double in, double sppc,
                    double* scores) {
  for (int32_t x = 0; x < nx; ++x) scores[x] = ScoreOne(si[x], sii[x], cross[x], in, sppc);
}

__attribute__((target("avx2"))) void ScoreRowAvx2(const double* si, const double* sii, const float* cross,
                                                  int32_t nx, double in, double sppc, double* scores) {
  const __m256d vn = _mm256_set1_pd(in), vp = _mm256_set1_pd(sppc);
  const __m256d tiny = _mm256_set1_pd(1e-10), zero = _mm256_setzero_pd(), flat = _mm256_set1_pd(2e10);
  int32_t x = 0;
  for (; x + 4 <= nx; x += 4) {
    const __m256d s1 = _mm256_loadu_pd(si + x), s2 = _mm256_loadu_pd(sii + x);
    const __m256d var = _mm256_sub_pd(s2, _mm256_mul_pd(_mm256_mul_pd(s1, s1), vn));
    const __m256d spi = _mm256_cvtps_pd(_mm_loadu_ps(cross + x));
    const __m256d ok = _mm256_and_pd(_mm256_cmp_pd(var, _mm256_mul_pd(tiny, s2), _CMP_GT_OQ),
                                     _mm256_cmp_pd(spi, zero, _CMP_NLT_UQ));
    const __m256d fit = _mm256_max_pd(_mm256_sub_pd(vp, _mm256_div_pd(_mm256_mul_pd(spi, spi), var)), zero);
    _mm256_storeu_pd(scores + x, _mm256_blendv_pd(flat, fit, ok));
  }
  for (; x < nx; ++x) scores[x] = ScoreOne(si[x], sii[x], cross[x], in, sppc);
}

// The first index of the smallest of a[0 .. n) below 1e10, -1 for none.
int64_t FirstMinScalar(const double* a, int64_t n) {
  int64_t bi = -1;
  double best = 1e10;
  for (int64_t i = 0; i < n; ++i)
    if (a[i] < best) best = a[i], bi = i;
  return bi;
}

__attribute__((target("avx2"))) int64_t FirstMinAvx2(const double* a, int64_t n) {
  __m256d m = _mm256_set1_pd(1e10);
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) m = _mm256_min_pd(_mm256_loadu_pd(a + i), m);
  alignas(32) double t[4];
  _mm256_store_pd(t, m);
  double best = 1e10;
  for (int32_t l = 0; l < 4; ++l)
    if (t[l] < best) best = t[l];
  for (int64_t j = i; j < n; ++j)
    if (a[j] < best) best = a[j];
  if (!(best < 1e10)) return -1;
  const __m256d b = _mm256_set1_pd(best);
  for (i = 0; i + 4 <= n; i += 4) {
    const int bits = _mm256_movemask_pd(_mm256_cmp_pd(_mm256_loadu_pd(a + i), b, _CMP_EQ_OQ));
    if (bits) return i + __builtin_ctz(static_cast<unsigned>(bits));
  }
  for (; i < n; ++i)
    if (a[i] == best) return i;
  return -1;
}

// Calls take(i) in order for every i of whole groups of four with a[i] not
// above bound; returns where the groups end.
template <class F>
__attribute__((target("avx2"))) int64_t WithinBoundAvx2(const double* a, int64_t n, double bound, F&& take) {
  const __m256d b = _mm256_set1_pd(bound);
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    unsigned bits = static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(_mm256_loadu_pd(a + i), b, _CMP_NGT_UQ)));
    for (; bits; bits &= bits - 1) take(i + __builtin_ctz(bits));
  }
  return i;
}

// Sums of pw consecutive values of a row v (readable and zero to nxPad + pw):
// out[x] = (sum over even c of v[x + c]) + (sum over odd c), for x < nx,
// written up to nx rounded up to 16. The vector code makes the same
// operations in the same order.
void BoxRowScalar(const double* v, int32_t pw, int32_t nx, double* out) {
  for (int32_t x = 0; x < nx; ++x) {
    double e = 0, o = 0;
    int32_t c = 0;
    for (; c + 1 < pw; c += 2) e += v[x + c], o += v[x + c + 1];
    if (c < pw) e += v[x + c];
    out[x] = e + o;
  }
}

__attribute__((target("avx2"))) void BoxRowAvx2(const double* v, int32_t pw, int32_t nx, double* out) {
  for (int32_t x = 0; x < nx; x += 8) {
    const double* u = v + x;
    __m256d e0 = _mm256_setzero_pd(), e1 = e0, o0 = e0, o1 = e0;
    int32_t c = 0;
    for (; c + 1 < pw; c += 2) {
      e0 = _mm256_add_pd(e0, _mm256_loadu_pd(u + c)), e1 = _mm256_add_pd(e1, _mm256_loadu_pd(u + c + 4));
      o0 = _mm256_add_pd(o0, _mm256_loadu_pd(u + c + 1)), o1 = _mm256_add_pd(o1, _mm256_loadu_pd(u + c + 5));
    }
    if (c < pw) e0 = _mm256_add_pd(e0, _mm256_loadu_pd(u + c)), e1 = _mm256_add_pd(e1, _mm256_loadu_pd(u + c + 4));
    _mm256_storeu_pd(out + x, _mm256_add_pd(e0, o0)), _mm256_storeu_pd(out + x + 4, _mm256_add_pd(e1, o1));
  }
}

// Both rows at once, sixteen outputs of each: eight sums in flight.
__attribute__((target("avx512f"))) void BoxRowsAvx512(const double* v, const double* w, int32_t pw, int32_t nx,
                                                      double* out, double* wout) {
  for (int32_t x = 0; x < nx; x += 16) {
    const double* u = v + x;
    const double* t = w + x;
    __m512d e0 = _mm512_setzero_pd(), e1 = e0, o0 = e0, o1 = e0, f0 = e0, f1 = e0, q0 = e0, q1 = e0;
    int32_t c = 0;
    for (; c + 1 < pw; c += 2) {
      e0 = _mm512_add_pd(e0, _mm512_loadu_pd(u + c)), e1 = _mm512_add_pd(e1, _mm512_loadu_pd(u + c + 8));
      f0 = _mm512_add_pd(f0, _mm512_loadu_pd(t + c)), f1 = _mm512_add_pd(f1, _mm512_loadu_pd(t + c + 8));
      o0 = _mm512_add_pd(o0, _mm512_loadu_pd(u + c + 1)), o1 = _mm512_add_pd(o1, _mm512_loadu_pd(u + c + 9));
      q0 = _mm512_add_pd(q0, _mm512_loadu_pd(t + c + 1)), q1 = _mm512_add_pd(q1, _mm512_loadu_pd(t + c + 9));
    }
    if (c < pw) {
      e0 = _mm512_add_pd(e0, _mm512_loadu_pd(u + c)), e1 = _mm512_add_pd(e1, _mm512_loadu_pd(u + c + 8));
      f0 = _mm512_add_pd(f0, _mm512_loadu_pd(t + c)), f1 = _mm512_add_pd(f1, _mm512_loadu_pd(t + c + 8));
    }
    _mm512_storeu_pd(out + x, _mm512_add_pd(e0, o0)), _mm512_storeu_pd(out + x + 8, _mm512_add_pd(e1, o1));
    _mm512_storeu_pd(wout + x, _mm512_add_pd(f0, q0)), _mm512_storeu_pd(wout + x + 8, _mm512_add_pd(f1, q1));
  }
}

// Column sums moved down a row: v1 += in - out and v2 += in^2 - out^2 over
// sw columns (out null: no row leaves). The vector code makes the same
// operations.
void VerticalScalar(double* __restrict v1, double* __restrict v2, const float* in, const float* out, int32_t sw) {
  for (int32_t x = 0; x < sw; ++x) {
    const double i = in[x], o = out ? out[x] : 0.0;
    v1[x] += i - o, v2[x] += i * i - o * o;
  }
}

__attribute__((target("avx2"))) void VerticalAvx2(double* __restrict v1, double* __restrict v2, const float* in,
                                                  const float* out, int32_t sw) {
  for (int32_t x = 0; x < sw; x += 4) {
    const __m256d i = Widen(in + x, sw - x), o = out ? Widen(out + x, sw - x) : _mm256_setzero_pd();
    _mm256_storeu_pd(v1 + x, _mm256_add_pd(_mm256_loadu_pd(v1 + x), _mm256_sub_pd(i, o)));
    _mm256_storeu_pd(v2 + x, _mm256_add_pd(_mm256_loadu_pd(v2 + x),
                                           _mm256_sub_pd(_mm256_mul_pd(i, i), _mm256_mul_pd(o, o))));
  }
}

__attribute__((target("avx512f"))) void VerticalAvx512(double* __restrict v1, double* __restrict v2, const float* in,
                                                       const float* out, int32_t sw) {
  for (int32_t x = 0; x < sw; x += 8) {
    const __m512d i = Widen8(in + x, sw - x), o = out ? Widen8(out + x, sw - x) : _mm512_setzero_pd();
    _mm512_storeu_pd(v1 + x, _mm512_add_pd(_mm512_loadu_pd(v1 + x), _mm512_sub_pd(i, o)));
    _mm512_storeu_pd(v2 + x, _mm512_add_pd(_mm512_loadu_pd(v2 + x),
                                           _mm512_sub_pd(_mm512_mul_pd(i, i), _mm512_mul_pd(o, o))));
  }
}

// Window sums of values and squares of every candidate: sums of ph rows down
// each column (v1, v2: nxPad + pw + 32 doubles, zero), moved down a row at a
// time, each summed over pw columns into rows of nxPad of si, sii. isa 0
// scalar, 1 AVX2, 2 AVX-512; all give the same bits.
void BoxSums(int32_t isa, const float* img, int64_t stride, int32_t sw, int32_t pw, int32_t ph, int32_t nx,
             int32_t ny, int32_t nxPad, double* v1, double* v2, double* si, double* sii) {
  const auto vertical = isa == 2 ? VerticalAvx512 : isa == 1 ? VerticalAvx2 : VerticalScalar;
  const auto box = isa == 1 ? BoxRowAvx2 : BoxRowScalar;
  // (in - 0 and in * in - 0 * 0 add the first rows exactly as the sums of them.)
  for (int32_t r = 0; r < ph; ++r) vertical(v1, v2, img + r * stride, nullptr, sw);
  for (int32_t y = 0; y < ny; ++y) {
    double* o1 = si + static_cast<int64_t>(y) * nxPad;
    double* o2 = sii + static_cast<int64_t>(y) * nxPad;
    if (isa == 2)
      BoxRowsAvx512(v1, v2, pw, nx, o1, o2);
    else
      box(v1, pw, nx, o1), box(v2, pw, nx, o2);
    if (y + 1 < ny) vertical(v1, v2, img + (y + ph) * stride, img + y * stride, sw);
  }
}

// Scores of the candidates of a match, groups of candidate rows split over
// workers. Scores are the residual of the best fit pattern ~ a * window + b,
// from sums over the window that do not depend on the pattern (kept per row of
// candidates) and the correlation with the zero-mean pattern.
class LIMatchTask : public ParallelTask {
 public:
  const float* img;  // the search region less its mean, padded
  int64_t stride;
  const float* pc;  // the zero-mean pattern, rows pw floats
  int32_t pw, ph;
  int32_t nx, ny, nxPad;
  double sppc;       // sum of the zero-mean pattern's squares
  const double* si;  // window sums per candidate (ny rows of nxPad)
  const double* sii;
  float* cross;      // scratch, (ny + 3) rows of nxPad
  double* scores;
  bool avx2, avx512;
  const float* given = nullptr;  // the correlations when already known, rows nxPad floats

  void Run(int first, int count, int worker) override {
    (void)worker;
    const double n = static_cast<double>(pw) * ph;
    for (int g = first; g < first + count; ++g) {
      const int32_t y0 = g * kRowGroup;
      const float* cross = given ? given : this->cross;
      if (!given) {
        if (avx512)
          CrossRowsAvx512(img, stride, pc, pw, ph, y0, nxPad, this->cross);
        else if (avx2)
          CrossRowsAvx2(img, stride, pc, pw, ph, y0, nxPad, this->cross);
        else
          CrossRowsScalar(img, stride, pc, pw, ph, y0, nxPad, this->cross);
      }
      for (int32_t y = y0; y < std::min(ny, y0 + kRowGroup); ++y) {
        const int64_t at = static_cast<int64_t>(y) * nxPad;
        (avx2 ? ScoreRowAvx2 : ScoreRowScalar)(si + at, sii + at, cross + at, nx, 1 / n, sppc,
                                                scores + static_cast<int64_t>(y) * nx);
      }
    }
  }
};

// Output rows of an up-sampling, each built one column phase and tap at a time.
class MFImageSRTask : public ParallelTask {
 public:
  int32_t shift, k, taps, stride;  // stride: floats per table entry
  const float* table;
  const float* src;  // the source pixel under output (0, 0)'s first tap
  int64_t srcStride;
  int32_t srcCols, srcRows;  // source columns and rows readable from src
  float* out;
  int64_t outStride;
  int32_t outW;

  void Run(int first, int count, int worker) override {
    (void)worker;
    float acc[64];
    for (int Y = first; Y < first + count; ++Y) {
      float* o = out + Y * outStride;
      const int32_t ry = Y >> shift, rowPhase = (Y & (k - 1)) * 64 / k;
      for (int32_t p = 0; p < k && p < outW; ++p) {
        const int32_t colPhase = p * 64 / k;
        const float* w = table + static_cast<int64_t>(rowPhase * 64 + colPhase) * stride;
        const int32_t nOut = (outW - 1 - p) / k + 1;  // outputs X = p + k c
        for (int32_t c0 = 0; c0 < nOut; c0 += 64) {
          const int32_t run = std::min(64, nOut - c0);
          std::fill(acc, acc + run, 0.0f);
          for (int32_t i = 0; i < taps; ++i) {
            if (ry + i >= srcRows) break;  // taps below the patch are skipped
            const float* row = src + (ry + i) * srcStride;
            for (int32_t j = 0; j < taps; ++j) {
              const float wt = w[i * taps + j];
              if (wt == 0.0f) continue;
              // Columns past the patch's right end add nothing.
              const int32_t lim = std::min(run, srcCols - (c0 + j));
              const float* s = row + c0 + j;
              for (int32_t c = 0; c < lim; ++c) acc[c] += wt * s[c];
            }
          }
          for (int32_t c = 0; c < run; ++c) o[p + k * (c0 + c)] = acc[c];
        }
      }
    }
  }
};

// Separable up-sampling: every source row filtered along the row into hrow
// (outW floats per row), then each output row from the taps of the rows
// above it.
class SRSeparableTask : public ParallelTask {
 public:
  int32_t shift, k, taps;
  const float* wx;  // k column phases of taps weights
  const float* wy;  // k row phases of taps weights
  const float* src;
  int64_t srcStride;
  int32_t srcCols, srcRows;
  float* hrow;  // hRows rows of outW
  float* out;
  int64_t outStride;
  int32_t outW;
  bool vertical = false;

  bool avx512 = false;  // k >= 2 and the vector code may run

  void Run(int first, int count, int worker) override {
    (void)worker;
    if (avx512) {
      if (vertical)
        SRVerticalAvx512(first, count);
      else
        SRHorizontalAvx512(first, count);
      return;
    }
    if (!vertical) {
      // One column phase at a time: outputs X = p + k c from source columns
      // c .. c + taps - 1, each tap a run along the row.
      float acc[256];
      for (int r = first; r < first + count; ++r) {
        const float* row = src + r * srcStride;
        float* h = hrow + static_cast<int64_t>(r) * outW;
        for (int32_t p = 0; p < k && p < outW; ++p) {
          const float* w = wx + p * taps;
          const int32_t nOut = (outW - 1 - p) / k + 1;
          for (int32_t c0 = 0; c0 < nOut; c0 += 256) {
            const int32_t run = std::min(256, nOut - c0);
            std::fill(acc, acc + run, 0.0f);
            for (int32_t j = 0; j < taps; ++j) {
              const float wt = w[j];
              const int32_t lim = std::min(run, srcCols - (c0 + j));  // columns past the patch add nothing
              AddScaled(acc, row + c0 + j, wt, lim);
            }
            for (int32_t c = 0; c < run; ++c) h[p + k * (c0 + c)] = acc[c];
          }
        }
      }
      return;
    }
    const int32_t n = outW;
    for (int Y = first; Y < first + count; ++Y) {
      float* o = out + Y * outStride;
      const int32_t ry = Y >> shift;
      const float* w = wy + (Y & (k - 1)) * taps;
      std::fill(o, o + n, 0.0f);
      for (int32_t i = 0; i < taps && ry + i < srcRows; ++i) {  // taps below the patch are skipped
        const float wt = w[i];
        if (wt == 0.0f) continue;
        AddScaled(o, hrow + static_cast<int64_t>(ry + i) * n, wt, n);
      }
    }
  }

  // Sixteen outputs X0 .. X0 + 15 at a time: lane l reads source column
  // (X0 + l) / k + j for tap j, picked out of one load, with its phase's weight.
  __attribute__((target("avx512f"))) void SRHorizontalAvx512(int first, int count) {
    __m512i idx[6];
    __m512 wt[6];
    for (int32_t j = 0; j < taps; ++j) {
      alignas(64) int32_t ix[16];
      alignas(64) float w[16];
      for (int32_t l = 0; l < 16; ++l) ix[l] = (l >> shift) + j, w[l] = wx[(l & (k - 1)) * taps + j];
      idx[j] = _mm512_load_si512(ix), wt[j] = _mm512_load_ps(w);
    }
    for (int r = first; r < first + count; ++r) {
      const float* row = src + r * srcStride;
      float* h = hrow + static_cast<int64_t>(r) * outW;
      for (int32_t X0 = 0; X0 < outW; X0 += 16) {
        const int32_t b0 = X0 >> shift, have = srcCols - b0;  // columns past the patch add nothing
        const __mmask16 m = have >= 16 ? 0xFFFF : have <= 0 ? 0 : static_cast<__mmask16>((1u << have) - 1);
        const __m512 v = _mm512_maskz_loadu_ps(m, row + b0);
        __m512 acc = _mm512_setzero_ps();
        for (int32_t j = 0; j < taps; ++j)
          acc = _mm512_fmadd_ps(wt[j], _mm512_maskz_permutexvar_ps(0xFFFF, idx[j], v), acc);
        const int32_t left = outW - X0;
        _mm512_mask_storeu_ps(h + X0, left >= 16 ? 0xFFFF : static_cast<__mmask16>((1u << left) - 1), acc);
      }
    }
  }

  __attribute__((target("avx512f"))) void SRVerticalAvx512(int first, int count) {
    const int32_t n = outW;
    for (int Y = first; Y < first + count; ++Y) {
      float* o = out + Y * outStride;
      const int32_t ry = Y >> shift;
      const float* w = wy + (Y & (k - 1)) * taps;
      const int32_t t = std::min(taps, srcRows - ry);  // taps below the patch are skipped
      for (int32_t x = 0; x < n; x += 16) {
        const __mmask16 m = n - x >= 16 ? 0xFFFF : static_cast<__mmask16>((1u << (n - x)) - 1);
        __m512 acc = _mm512_setzero_ps();
        for (int32_t i = 0; i < t; ++i)
          acc = _mm512_fmadd_ps(_mm512_set1_ps(w[i]),
                                _mm512_maskz_loadu_ps(m, hrow + static_cast<int64_t>(ry + i) * n + x), acc);
        _mm512_mask_storeu_ps(o + x, m, acc);
      }
    }
  }
};

// The row and column weights of a filter's phases at factor k, when its tap
// table is their product (to float precision); false otherwise.
bool SplitWeights(const float* table, int32_t stride, int32_t taps, int32_t k, float* wx, float* wy) {
  for (int32_t p = 0; p < k; ++p) {
    const float* c = table + static_cast<int64_t>(p * 64 / k) * stride;       // row phase 0
    const float* r = table + static_cast<int64_t>(p * 64 / k) * 64 * stride;  // column phase 0
    for (int32_t j = 0; j < taps; ++j) {
      double a = 0, b = 0;
      for (int32_t i = 0; i < taps; ++i) a += c[i * taps + j], b += r[j * taps + i];
      wx[p * taps + j] = static_cast<float>(a), wy[p * taps + j] = static_cast<float>(b);
    }
  }
  for (int32_t q = 0; q < k; ++q)
    for (int32_t p = 0; p < k; ++p) {
      const float* w = table + static_cast<int64_t>((q * 64 / k) * 64 + p * 64 / k) * stride;
      for (int32_t i = 0; i < taps; ++i)
        for (int32_t j = 0; j < taps; ++j)
          if (std::fabs(w[i * taps + j] - wy[q * taps + i] * wx[p * taps + j]) > 1e-6f) return false;
    }
  return true;
}

// SplitWeights of a filter at a factor, made once per pair.
bool SeparableWeights(const float* table, int32_t stride, int32_t taps, int32_t k, float* wx, float* wy) {
  struct Split {
    std::once_flag once;
    bool ok = false;
    float wx[8 * 6], wy[8 * 6];
  };
  static Split made[4][4];  // by filter (tap table) and log2 of the factor
  const int32_t shift = Log2K(k);
  int32_t f = -1;
  for (int32_t i = 0; i < 4; ++i) {
    int32_t st;
    if (LIFilterTable(i, st) == table && st == stride) f = i;
  }
  if (f < 0 || shift < 0 || taps > 6) return SplitWeights(table, stride, taps, k, wx, wy);
  Split& m = made[f][shift];
  std::call_once(m.once, [&] { m.ok = SplitWeights(table, stride, taps, k, m.wx, m.wy); });
  std::copy_n(m.wx, k * taps, wx), std::copy_n(m.wy, k * taps, wy);
  return m.ok;
}

// The slot's coarse or fine patch when it matches the request.
bool Cached(const std::unique_ptr<FloatPatch>& p, int32_t frame, int32_t channel, int32_t x0, int32_t y0, int32_t x1,
            int32_t y1) {
  return p && p->refFrame == frame && p->channel == channel && p->rx0 == x0 && p->ry0 == y0 && p->rx1 == x1 &&
         p->ry1 == y1;
}

}  // namespace

bool LIFilterTaps(int32_t filter, int32_t& taps, int32_t& margin) {
  switch (filter) {
    case 0: taps = 2, margin = 0; return true;
    case 1: taps = 4, margin = 1; return true;
    case 2: taps = 6, margin = 2; return true;
    case 3: taps = 4, margin = 1; return true;
    default: return false;
  }
}

const float* LIFilterTable(int32_t filter, int32_t& stride) {
  switch (filter) {
    case 0: stride = 4; return LinearTable();
    case 1: stride = 16; return ResampleTapsF(RK_LANCZOS2);
    case 2: stride = 40; return ResampleTapsF(RK_LANCZOS3);
    case 3: stride = 16; return ResampleTapsF(RK_MITCHELL2);
    default: stride = 0; return nullptr;
  }
}

FloatPatch* MakeLIPatch(TrkAxs& axs, int32_t shot, int32_t W, int32_t H, int32_t frame, int32_t x0, int32_t y0,
                        int32_t x1, int32_t y1, int32_t channel) {
  if (channel < 0 || channel > 5) return nullptr;
  if (x0 < 0 || y0 < 0 || x1 > W || y1 > H || x1 <= x0 || y1 <= y0) return nullptr;
  ShotCacheRef cache = DocShotCacheTable(axs.doc).At(shot);
  if (!cache) return nullptr;
  std::unique_ptr<FloatPatch> p(FloatPatch::New(W, H, x0, y0, x1, y1));
  if (!p) return nullptr;
  ImgBuffer* img = FetchShotFrame(*cache, frame);
  if (!img) return nullptr;
  if (img->Wid() < x1 || img->Hei() < y1) {
    img->Release();
    return nullptr;
  }
  // The rows lie far apart in a frame: asking for them all first lets their
  // reads from memory overlap.
  ImgFormatDesc desc;
  uint8_t* px = nullptr;
  if (channel != 5 && img->DescribeFormat(&desc, &px, nullptr) && px) {
    const int64_t bpp = static_cast<int64_t>(desc.bytesPerSample) * desc.channels;
    for (int32_t y = y0; y < y1; ++y) {
      const uint8_t* r = px + y * desc.rowBytes + x0 * bpp;
      for (int64_t b = 0; b < (x1 - x0) * bpp + 63; b += 64) __builtin_prefetch(r + b);
    }
  }
  float rgb[64 * 3];
  uint8_t mask[64];
  for (int32_t y = y0; y < y1; ++y) {
    float* d = p->Row(y - y0);
    for (int32_t x = x0; x < x1; x += 64) {
      const int32_t n = std::min(64, x1 - x);
      float* o = d + (x - x0);
      if (channel == 0 || channel == 4) {
        img->GetMonoRowFloat(x, y, n, o);
      } else if (channel == 5) {
        img->GetMaskRow(x, y, n, mask);
        for (int32_t i = 0; i < n; ++i) o[i] = mask[i] * (1.0f / 255.0f);
      } else {
        img->GetRowFloat(x, y, n, rgb);
        for (int32_t i = 0; i < n; ++i) o[i] = rgb[3 * i + channel - 1];
      }
    }
  }
  img->Release();
  return p.release();
}

namespace {

double FitResidual(double n, double si, double sii, double spi, double sp, double spp) {
  const double D = n * sii - si * si;
  if (D == 0) return 2e10;
  const double a = (n * spi - sp * si) / D;
  if (a < 0) return 2e10;
  const double b = (sp * sii - si * spi) / D;
  return a * a * sii + 2 * a * b * si - 2 * a * spi + n * b * b - 2 * b * sp + spp;
}

}  // namespace

double LIScore(const float* win, int64_t ws, const float* pat, int64_t ps, int32_t pw, int32_t ph, double sp,
               double spp) {
  double si, sii, spi;
  WindowSums(win, ws, pat, ps, pw, ph, si, sii, spi);
  return FitResidual(static_cast<double>(pw) * ph, si, sii, spi, sp, spp);
}

namespace {

// The fine step's correlations on the source pixels. A window of the
// up-sampled search starting at up-sampled (X, Y) is a fixed linear mix of the
// source pixels under it, set by the phases X mod k and Y mod k; so for each
// phase pair the zero-mean pattern is folded once through the filter's row and
// column weights into a kernel on source pixels, and a candidate is the
// correlation of its phases' kernel with the source: about k * k times fewer
// products than on the up-sampled window, the same sums up to rounding.
struct LIPhaseKernels : FloatPatch::Derived {
  int32_t k = 0, filter = -1, taps = 0, margin = 0, gw = 0, gh = 0;
  bool ok = false;
  double sp = 0, spp = 0, sppc = 0;  // the pattern's sums as the matcher makes them
  // Per row phase, gh x gw entries of the k column phases' weights, twice
  // over: the k weights from phase r on are the k floats from entry + r.
  std::vector<float> g;
};

// The kernels of a pattern's region; ok false when the filter is not the
// product of row and column weights or memory is short.
void BuildPhaseKernels(const FloatPatch& pattern, int32_t k, int32_t filter, LIPhaseKernels& out) {
  out.k = k, out.filter = filter, out.ok = false;
  const int32_t shift = Log2K(k);
  int32_t taps, m, stride;
  if (shift < 1 || !LIFilterTaps(filter, taps, m)) return;
  const float* table = LIFilterTable(filter, stride);
  float wx[8 * 6], wy[8 * 6];
  if (!table || !SeparableWeights(table, stride, taps, k, wx, wy)) return;
  const int32_t pw = pattern.RegionWidth(), ph = pattern.RegionHeight();
  if (pw <= 0 || ph <= 0 || pw > 4096 || ph > 4096) return;
  const int32_t gw = ((k - 1 + pw - 1) >> shift) + taps, gh = ((k - 1 + ph - 1) >> shift) + taps;
  // The zero-mean pattern as the matcher makes it.
  const float* pat = pattern.RegionData();
  double sp, spp;
  RegionSums(pat, pattern.stride, pw, ph, sp, spp);
  const float mpf = static_cast<float>(sp / (static_cast<double>(pw) * ph));
  std::vector<double> h, acc;
  std::vector<float> pc;
  try {
    pc.resize(static_cast<size_t>(pw) * ph);
    out.g.assign(static_cast<size_t>(2) * k * k * gh * gw, 0.0f);
    h.resize(static_cast<size_t>(ph) * gw);
    acc.resize(static_cast<size_t>(gh) * gw);
  } catch (const std::bad_alloc&) {
    out.g.clear();
    return;
  }
  for (int32_t r = 0; r < ph; ++r) Less(&pc[static_cast<size_t>(r) * pw], pat + r * pattern.stride, mpf, pw);
  double unused;
  RegionSums(pc.data(), pw, pw, ph, unused, out.sppc);
  out.sp = sp, out.spp = spp;
  for (int32_t p = 0; p < k; ++p) {
    // Along the rows: h[v][a], pattern row v's weight on source column a.
    std::fill(h.begin(), h.end(), 0.0);
    for (int32_t v = 0; v < ph; ++v) {
      const float* row = pat + static_cast<int64_t>(v) * pattern.stride;
      double* o = &h[static_cast<size_t>(v) * gw];
      for (int32_t u = 0; u < pw; ++u) {
        const int32_t t = p + u;
        const float c = row[u] - mpf;
        const float* w = wx + (t & (k - 1)) * taps;
        double* d = o + (t >> shift);
        for (int32_t j = 0; j < taps; ++j) d[j] += static_cast<double>(c) * w[j];
      }
    }
    // Down the columns, for every row phase.
    for (int32_t q = 0; q < k; ++q) {
      std::fill(acc.begin(), acc.end(), 0.0);
      for (int32_t v = 0; v < ph; ++v) {
        const int32_t t = q + v;
        const float* w = wy + (t & (k - 1)) * taps;
        const double* hv = &h[static_cast<size_t>(v) * gw];
        for (int32_t i = 0; i < taps; ++i) {
          double* __restrict d = &acc[static_cast<size_t>((t >> shift) + i) * gw];
          const double wt = w[i];
          for (int32_t a = 0; a < gw; ++a) d[a] += wt * hv[a];
        }
      }
      float* g = &out.g[static_cast<size_t>(q) * gh * gw * 2 * k + p];
      for (size_t i = 0; i < acc.size(); ++i) g[2 * k * i] = g[2 * k * i + k] = static_cast<float>(acc[i]);
    }
  }
  out.taps = taps, out.margin = m, out.gw = gw, out.gh = gh, out.ok = true;
}

// The kernels laid out in 16 lanes, lane l holding column phase
// (rot + l) mod k (k divides 16), in the thread's buffer (64-byte aligned);
// null when memory is short. Laid out per search rather than kept with the
// pattern, whose kernels then stay small enough for many trackers to share
// the cache.
const float* LayOutLanes(const LIPhaseKernels& kn, int32_t rot, std::vector<float>& buf) {
  const int32_t k = kn.k;
  const size_t entries = static_cast<size_t>(k) * kn.gh * kn.gw;
  try {
    buf.resize(entries * 16 + 16);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  const uintptr_t at = reinterpret_cast<uintptr_t>(buf.data());
  float* gv = buf.data() + ((64 - at % 64) % 64) / sizeof(float);
  for (size_t i = 0; i < entries; ++i)
    for (int32_t l = 0; l < 16; ++l) gv[i * 16 + l] = kn.g[2 * k * i + ((rot + l) & (k - 1))];
  return gv;
}

// One row of candidates, 16 at a time: out[x] = sum over (b, a) of
// gv[b][a][x mod 16] * src[b][x + a * k], src rows stride floats apart.
void PhaseRowScalar(const float* gv, int32_t gw, int32_t gh, int32_t k, const float* src, int64_t stride,
                    int32_t nxPad, float* out) {
  for (int32_t x = 0; x < nxPad; x += 16) {
    float acc[16] = {};
    for (int32_t b = 0; b < gh; ++b) {
      const float* s = src + b * stride + x;
      const float* g = gv + static_cast<int64_t>(b) * gw * 16;
      for (int32_t a = 0; a < gw; ++a)
        for (int32_t l = 0; l < 16; ++l) acc[l] += g[a * 16 + l] * s[a * k + l];
    }
    std::copy(acc, acc + 16, out + x);
  }
}

__attribute__((target("avx2,fma"))) void PhaseRowAvx2(const float* gv, int32_t gw, int32_t gh, int32_t k,
                                                       const float* src, int64_t stride, int32_t nxPad, float* out) {
  for (int32_t x = 0; x < nxPad; x += 16) {
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, b0 = a0, b1 = a0;
    for (int32_t b = 0; b < gh; ++b) {
      const float* s = src + b * stride + x;
      const float* g = gv + static_cast<int64_t>(b) * gw * 16;
      int32_t a = 0;
      for (; a + 1 < gw; a += 2) {
        a0 = _mm256_fmadd_ps(_mm256_loadu_ps(g + a * 16), _mm256_loadu_ps(s + a * k), a0);
        a1 = _mm256_fmadd_ps(_mm256_loadu_ps(g + a * 16 + 8), _mm256_loadu_ps(s + a * k + 8), a1);
        b0 = _mm256_fmadd_ps(_mm256_loadu_ps(g + a * 16 + 16), _mm256_loadu_ps(s + a * k + k), b0);
        b1 = _mm256_fmadd_ps(_mm256_loadu_ps(g + a * 16 + 24), _mm256_loadu_ps(s + a * k + k + 8), b1);
      }
      if (a < gw) {
        a0 = _mm256_fmadd_ps(_mm256_loadu_ps(g + a * 16), _mm256_loadu_ps(s + a * k), a0);
        a1 = _mm256_fmadd_ps(_mm256_loadu_ps(g + a * 16 + 8), _mm256_loadu_ps(s + a * k + 8), a1);
      }
    }
    _mm256_storeu_ps(out + x, _mm256_add_ps(a0, b0));
    _mm256_storeu_ps(out + x + 8, _mm256_add_ps(a1, b1));
  }
}


// The 16 lanes of an entry of the kernels' own layout (K floats from the
// column phase of lane 0 on, repeated).
template <int K>
__attribute__((target("avx512f"))) inline __m512 PhaseLanes(const float* g) {
  if constexpr (K == 2) {
    double d;
    std::memcpy(&d, g, sizeof d);
    return _mm512_castpd_ps(_mm512_set1_pd(d));
  } else if constexpr (K == 4) {
    return _mm512_maskz_broadcast_f32x4(0xFFFF, _mm_loadu_ps(g));
  } else {
    return _mm512_castpd_ps(_mm512_maskz_broadcast_f64x4(0xFF, _mm256_loadu_pd(reinterpret_cast<const double*>(g))));
  }
}

// PhaseRowAvx512 on the kernels' own layout: gd holds gh x gw entries of 2 K
// floats, rot the column phase of lane 0; the same products in the same order.
template <int K>
__attribute__((target("avx512f"))) void PhaseRowPackedAvx512(const float* gd, int32_t gw, int32_t gh, int32_t rot,
                                                              const float* src, int64_t stride, int32_t nxPad,
                                                              float* out) {
  constexpr int32_t E = 2 * K;
  for (int32_t x = 0; x < nxPad; x += 16) {
    __m512 a0 = _mm512_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    for (int32_t b = 0; b < gh; ++b) {
      const float* s = src + b * stride + x;
      const float* g = gd + static_cast<int64_t>(b) * gw * E + rot;
      int32_t a = 0;
      for (; a + 3 < gw; a += 4) {
        a0 = _mm512_fmadd_ps(PhaseLanes<K>(g + a * E), _mm512_loadu_ps(s + a * K), a0);
        a1 = _mm512_fmadd_ps(PhaseLanes<K>(g + a * E + E), _mm512_loadu_ps(s + a * K + K), a1);
        a2 = _mm512_fmadd_ps(PhaseLanes<K>(g + a * E + 2 * E), _mm512_loadu_ps(s + a * K + 2 * K), a2);
        a3 = _mm512_fmadd_ps(PhaseLanes<K>(g + a * E + 3 * E), _mm512_loadu_ps(s + a * K + 3 * K), a3);
      }
      for (; a < gw; ++a) a0 = _mm512_fmadd_ps(PhaseLanes<K>(g + a * E), _mm512_loadu_ps(s + a * K), a0);
    }
    _mm512_storeu_ps(out + x, _mm512_add_ps(_mm512_add_ps(a0, a1), _mm512_add_ps(a2, a3)));
  }
}

// The matcher's buffers, kept per thread between calls. A match of a large
// search gives its buffers back when it ends, so that no thread holds on to
// them (LIScratch::Shed).
struct LIScratch {
  std::vector<float> pc, img, cross;
  std::vector<float> phase, phaseCross;  // the fine step's source rows and correlations
  std::vector<float> lanes;              // the fine step's kernels laid out in lanes
  std::vector<double> scores, si, sii, v1, v2;

  template <class T>
  static void Shed(std::vector<T>& v) {
    if (v.capacity() * sizeof(T) > (size_t{4} << 20)) std::vector<T>().swap(v);
  }
  // Frees what MatchLI used beyond the kept size; the fine step's, with fine.
  void Shed(bool fine) {
    Shed(pc), Shed(img), Shed(cross), Shed(scores), Shed(si), Shed(sii), Shed(v1), Shed(v2);
    if (fine) Shed(phase), Shed(phaseCross), Shed(lanes);
  }
};
LIScratch& Scratch() {
  thread_local LIScratch s;
  return s;
}
// Sheds the thread's buffers when the scope ends.
struct ShedScratch {
  bool fine;
  ~ShedScratch() { Scratch().Shed(fine); }
};

// The correlations with the zero-mean pattern of every candidate of the
// up-sampled search sr, made from src by SuperResPatch at the kernels' factor
// and filter, for a pattern of pw x ph: ny rows of nxPad (nx = sw - pw rounded
// up to 16) floats. False when the geometry does not allow it.
bool PhaseCross(const FloatPatch& src, const FloatPatch& sr, int32_t pw, int32_t ph, LIPhaseKernels& kn,
                std::vector<float>& cross) {
  if (!kn.ok) return false;
  const int32_t k = kn.k, shift = Log2K(k), m = kn.margin, gw = kn.gw, gh = kn.gh;
  const int32_t nx = sr.RegionWidth() - pw, ny = sr.RegionHeight() - ph;
  if (nx <= 0 || ny <= 0 || nx > 4096 || ny > 4096) return false;
  if (gw != ((k - 1 + pw - 1) >> shift) + kn.taps || gh != ((k - 1 + ph - 1) >> shift) + kn.taps) return false;
  const int32_t nxPad = (nx + 15) & ~15;
  // Column c of the buffer below is up-sampled column rx0 - m k + c; row r is
  // source row rowLo + r.
  const int32_t rotX = sr.rx0 & (k - 1), rotY = sr.ry0 & (k - 1);
  const int32_t colLo = (sr.rx0 >> shift) - m - src.x0, rowLo = (sr.ry0 >> shift) - m - src.y0;
  if (colLo < 0 || rowLo < 0) return false;
  const int32_t bw = nxPad + gw * k + 16, bh = ((rotY + ny - 1) >> shift) + gh;
  std::vector<float>& buf = Scratch().phase;
  try {
    buf.assign(static_cast<size_t>(bw) * bh, 0.0f);
    cross.resize(static_cast<size_t>(ny) * nxPad);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const bool avx2 = LIAvx2(), avx512 = LIAvx512() && (k == 2 || k == 4 || k == 8);
  const float* gv = avx512 ? nullptr : LayOutLanes(kn, rotX, Scratch().lanes);
  if (!avx512 && !gv) return false;
  // Each source pixel repeated k times, less the search region's mean (which
  // moves no correlation with a zero-mean pattern and keeps the sums small);
  // pixels past the patch are zero, as the up-sampler skips them.
  double ms = 0, unused;
  PatchSums(src, ms, unused);
  ms /= std::max(1.0, static_cast<double>(src.RegionWidth()) * src.RegionHeight());
  const float mf = static_cast<float>(ms);
  for (int32_t r = 0; r < bh; ++r) {
    const int32_t sy = rowLo + r;
    if (sy >= src.height) break;
    const float* in = src.Row(sy);
    float* o = &buf[static_cast<size_t>(r) * bw];
    for (int32_t c = 0; c < bw; ++c) {
      const int32_t sx = colLo + ((rotX + c) >> shift);
      if (sx >= src.width) break;
      o[c] = in[sx] - mf;
    }
  }
  const size_t e = static_cast<size_t>(gh) * gw * 16;
  const size_t ed = static_cast<size_t>(gh) * gw * 2 * k;
  for (int32_t y = 0; y < ny; ++y) {
    const int32_t q = (rotY + y) & (k - 1);
    const float* s = &buf[static_cast<size_t>((rotY + y) >> shift) * bw];
    float* o = &cross[static_cast<size_t>(y) * nxPad];
    if (avx512) {
      const float* gd = kn.g.data() + q * ed;
      if (k == 2)
        PhaseRowPackedAvx512<2>(gd, gw, gh, rotX, s, bw, nxPad, o);
      else if (k == 4)
        PhaseRowPackedAvx512<4>(gd, gw, gh, rotX, s, bw, nxPad, o);
      else
        PhaseRowPackedAvx512<8>(gd, gw, gh, rotX, s, bw, nxPad, o);
      continue;
    }
    const float* g = gv + q * e;
    if (avx2)
      PhaseRowAvx2(g, gw, gh, k, s, bw, nxPad, o);
    else
      PhaseRowScalar(g, gw, gh, k, s, bw, nxPad, o);
  }
  return true;
}

// MatchLIPatch, with the candidates' correlations with the zero-mean pattern
// given (rows of nxPad = nx rounded up to 16 floats) or, when null, computed;
// with given correlations, the pattern's sums may be given too.
int32_t MatchLI(const FloatPatch& search, const FloatPatch& pattern, double& x, double& y, double& fom, double gain,
                const float* given, const LIPhaseKernels* sums = nullptr) {
  if (!given) sums = nullptr;
  const int32_t pw = pattern.RegionWidth(), ph = pattern.RegionHeight();
  const int32_t sw = search.RegionWidth(), sh = search.RegionHeight();
  if (pw <= 0 || ph <= 0 || sw < pw || sh < ph) return 0;
  const int32_t nx = sw - pw, ny = sh - ph;
  if (nx <= 0 || ny <= 0 || static_cast<int64_t>(nx) * ny > (1 << 24) || static_cast<int64_t>(pw) * ph > (1 << 24))
    return 0;
  const float* pat = pattern.RegionData();
  const float* win = search.RegionData();
  const int64_t ps = pattern.stride, ws = search.stride;
  double sp, spp;
  if (sums)
    sp = sums->sp, spp = sums->spp;
  else
    RegionSums(pat, ps, pw, ph, sp, spp);
  const double n = static_cast<double>(pw) * ph;
  const int32_t groups = (ny + kRowGroup - 1) / kRowGroup;
  const int32_t nxPad = (nx + 15) & ~15;
  const int64_t stride = nxPad + pw + 8;
  const int64_t rows = static_cast<int64_t>(groups) * kRowGroup + ph;
  LIScratch& sc = Scratch();
  const ShedScratch shed{false};
  const size_t cells = static_cast<size_t>(nx) * ny, padded = static_cast<size_t>(ny) * nxPad;
  try {
    if (!sums) sc.pc.resize(static_cast<size_t>(pw) * ph);
    sc.img.resize(static_cast<size_t>(rows * stride));
    if (!given) sc.cross.resize(static_cast<size_t>(groups) * kRowGroup * nxPad);
    sc.scores.resize(cells);
    sc.si.resize(padded), sc.sii.resize(padded);
    sc.v1.resize(static_cast<size_t>(nxPad + pw + 32)), sc.v2.resize(sc.v1.size());
  } catch (const std::bad_alloc&) {
    return 0;
  }
  float* const img = sc.img.data();
  float* const pc = sums ? nullptr : sc.pc.data();
  // The zero-mean pattern, and the search region less its mean (which moves no
  // score and keeps the float sums small); the padding is zero.
  const double mp = sp / n;
  const float mpf = static_cast<float>(mp);
  double sppc, ms, unused;
  if (sums) {
    sppc = sums->sppc;
  } else {
    for (int32_t r = 0; r < ph; ++r) Less(pc + static_cast<size_t>(r) * pw, pat + r * ps, mpf, pw);
    RegionSums(pc, pw, pw, ph, unused, sppc);
  }
  PatchSums(search, ms, unused);
  ms /= static_cast<double>(sw) * sh;
  const bool avx512 = LIAvx512();
  const float mf = static_cast<float>(ms);
  for (int32_t r = 0; r < sh; ++r) {
    float* o = img + r * stride;
    if (avx512)
      LessPadAvx512(o, win + r * ws, mf, sw, static_cast<int32_t>(stride));
    else
      Less(o, win + r * ws, mf, sw), std::fill(o + sw, o + stride, 0.0f);
  }
  std::fill(img + sh * stride, img + rows * stride, 0.0f);
  const bool avx2 = LIAvx2();
  std::fill(sc.v1.begin(), sc.v1.end(), 0.0), std::fill(sc.v2.begin(), sc.v2.end(), 0.0);
  BoxSums(avx512 ? 2 : avx2 ? 1 : 0, img, stride, sw, pw, ph, nx, ny, nxPad, sc.v1.data(), sc.v2.data(),
          sc.si.data(), sc.sii.data());
  double* const scores = sc.scores.data();
  LIMatchTask task;
  task.img = img, task.stride = stride, task.pc = pc, task.pw = pw, task.ph = ph;
  task.nx = nx, task.ny = ny, task.nxPad = nxPad, task.sppc = sppc;
  task.si = sc.si.data(), task.sii = sc.sii.data(), task.cross = sc.cross.data(), task.scores = scores;
  task.given = given;
  task.avx2 = avx2;
  task.avx512 = avx512;
  const int workers = std::max(1, ParallelWorkerCount());
  RunParallel(task, 0, groups, (groups + 2 * workers - 1) / (2 * workers));
  // The departure from the expected gain, added to a candidate's fit: from
  // spi / (var * gain), none for a flat window or a negative correlation.
  const float* crossAt = given ? given : sc.cross.data();
  const double inv = 1 / n;
  const auto gainTerm = [&](int64_t i) {
    const int64_t at = (i / nx) * nxPad + i % nx;
    const double s2 = sc.sii[at], var = WindowVar(sc.si[at], s2, inv), spi = crossAt[at];
    if (!ScoreOk(var, s2, spi)) return 0.0;
    const double r = spi / (var * gain);
    const double l = r > 0 ? std::log(r) : 30.0;
    return kGainWeight * sppc * std::min(l * l, 900.0);
  };
  // The first candidate in row order wins a tie.
  const int64_t count = static_cast<int64_t>(cells);
  int64_t bi = (avx2 ? FirstMinAvx2 : FirstMinScalar)(scores, count);
  if (bi < 0) return 0;
  double best;
  if (gain > 0) {
    // The gain term is never negative: a candidate whose fit alone is above
    // the total of the best-fitting one cannot win and takes no logarithm.
    const double bound = scores[bi] + gainTerm(bi);
    bi = -1, best = 1e10;
    const auto take = [&](int64_t i) {
      const double t = scores[i] + gainTerm(i);
      if (t < best) best = t, bi = i;
    };
    int64_t i = avx2 ? WithinBoundAvx2(scores, count, bound, take) : 0;
    for (; i < count; ++i)
      if (!(scores[i] > bound)) take(i);
  }
  if (bi < 0) return 0;
  const int32_t bx = static_cast<int32_t>(bi % nx), by = static_cast<int32_t>(bi / nx);
  // The best and its neighbours scored again on the pattern and window as
  // they are, in double throughout.
  const auto fitOf = [&](double si, double sii, double spi, double* fitOnly) {
    double r = FitResidual(n, si, sii, spi, sp, spp);
    if (fitOnly) *fitOnly = r;
    if (gain > 0 && r < 1e10) {
      const double spic = spi - mp * si;  // against the zero-mean pattern
      const double var = sii - si * si / n;
      const double l = spic > 0 && var > 0 ? std::log(spic / (var * gain)) : 30.0;
      r += kGainWeight * sppc * std::min(l * l, 900.0);
    }
    return r;
  };
  double fit, si, sii, spi;
  WindowSums(win + by * ws + bx, ws, pat, ps, pw, ph, si, sii, spi);
  best = fitOf(si, sii, spi, &fit);
  if (!(fit < 1e10)) return 0;
  fom = std::sqrt(std::max(fit, 0.0) / n);
  x = bx, y = by;
  if (bx == 0 || by == 0 || bx == nx - 1 || by == ny - 1) return 2;
  auto refine = [](double lo, double mid, double hi) {
    const double c = lo - mid, d = hi - mid;
    return c + d == 0 ? 0.0 : (c - d) * 0.5 / (c + d);
  };
  // The four neighbours: left, right, above, below.
  const float* at = win + by * ws + bx;
  const float* const around[4] = {at - 1, at + 1, at - ws, at + ws};
  double near[4][3], f[4];
  WindowSums4(around, ws, pat, ps, pw, ph, near);
  for (int32_t w = 0; w < 4; ++w) f[w] = fitOf(near[w][0], near[w][1], near[w][2], nullptr);
  x += refine(f[0], best, f[1]);
  y += refine(f[2], best, f[3]);
  return 1;
}

}  // namespace

int32_t MatchLIPatch(const FloatPatch& search, const FloatPatch& pattern, double& x, double& y, double& fom,
                     double gain) {
  return MatchLI(search, pattern, x, y, fom, gain, nullptr);
}

FloatPatch* SuperResPatch(const FloatPatch& src, int32_t k, int32_t filter, int32_t a0, int32_t b0, int32_t a1,
                          int32_t b1) {
  const int32_t shift = Log2K(k);
  int32_t taps, m, stride;
  if (shift < 0 || !LIFilterTaps(filter, taps, m)) return nullptr;
  const float* table = LIFilterTable(filter, stride);
  if (!table || a1 <= a0 || b1 <= b0) return nullptr;
  const int32_t c0 = std::max(src.x0, (a0 >> shift) - m);
  const int32_t r0 = std::max(src.y0, (b0 >> shift) - m);
  const int32_t ex = std::min(((a1 + k - 2) >> shift) + m + 1, src.x1) - m;
  const int32_t ey = std::min(((b1 + k - 2) >> shift) + m + 1, src.y1) - m;
  const int32_t ox0 = (c0 + m) << shift, oy0 = (r0 + m) << shift;
  const int32_t ox1 = ((ex - 1) << shift) + 1, oy1 = ((ey - 1) << shift) + 1;
  if (ox1 <= ox0 || oy1 <= oy0) return nullptr;
  const int32_t fullW = ((src.srcW - 1) << shift) + 1, fullH = ((src.srcH - 1) << shift) + 1;
  std::unique_ptr<FloatPatch> out(FloatPatch::New(fullW, fullH, ox0, oy0, ox1, oy1));
  if (!out) return nullptr;
  const float* first = src.data + static_cast<int64_t>(r0 - src.y0) * src.stride + (c0 - src.x0);
  const int32_t srcCols = src.x1 - c0, srcRows = src.y1 - r0;
  const int rows = out->height;
  const int workers = std::max(1, ParallelWorkerCount());
  float wx[8 * 6], wy[8 * 6];
  const int32_t hRows = std::min(srcRows, ((rows - 1) >> shift) + taps);
  std::vector<float> hrow;
  bool separable = hRows > 0 && SeparableWeights(table, stride, taps, k, wx, wy);
  if (separable) {
    try {
      hrow.resize(static_cast<size_t>(hRows) * out->width);
    } catch (const std::bad_alloc&) {
      separable = false;
    }
  }
  if (separable) {
    SRSeparableTask task;
    task.shift = shift, task.k = k, task.taps = taps, task.wx = wx, task.wy = wy;
    task.src = first, task.srcStride = src.stride, task.srcCols = srcCols, task.srcRows = srcRows;
    task.hrow = hrow.data(), task.out = out->data, task.outStride = out->stride, task.outW = out->width;
    task.avx512 = k >= 2 && taps <= 6 && LIAvx512();
    RunParallel(task, 0, hRows, (hRows + 2 * workers - 1) / (2 * workers));
    task.vertical = true;
    RunParallel(task, 0, rows, (rows + 2 * workers - 1) / (2 * workers));
  } else {
    MFImageSRTask task;
    task.shift = shift, task.k = k, task.taps = taps, task.stride = stride, task.table = table;
    task.src = first;
    task.srcStride = src.stride;
    task.srcCols = srcCols, task.srcRows = srcRows;
    task.out = out->data, task.outStride = out->stride, task.outW = out->width;
    RunParallel(task, 0, rows, (rows + 2 * workers - 1) / (2 * workers));
  }
  const int32_t wx0 = std::max(a0, ox0), wy0 = std::max(b0, oy0);
  const int32_t wx1 = std::min(a1, ox1), wy1 = std::min(b1, oy1);
  if (wx1 > wx0 && wy1 > wy0) out->SetRegion(wx0 - ox0, wy0 - oy0, wx1 - wx0, wy1 - wy0);
  else out->SetRegion(0, 0, 0, 0);
  return out.release();
}

// The deviation of the reference frame over a rectangle, kept with a coarse
// reference pattern.
namespace {
struct LIGainRegion : FloatPatch::Derived {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double deviation = 0;
};
}  // namespace

// The standard deviation of a patch's region, 0 when it is flat or empty.
static double RegionDeviation(const FloatPatch& p) {
  const int32_t w = p.RegionWidth(), h = p.RegionHeight();
  if (w <= 0 || h <= 0) return 0;
  double s, ss;
  PatchSums(p, s, ss);
  const double n = static_cast<double>(w) * h, var = ss / n - (s / n) * (s / n);
  return var > 1e-12 ? std::sqrt(var) : 0;
}

int32_t MatchLIFine(const FloatPatch& search, FloatPatch& pattern, int32_t k, int32_t filter, int32_t a0, int32_t b0,
                    int32_t a1, int32_t b1, double& x, double& y, double& fom, int32_t& ox, int32_t& oy) {
  std::unique_ptr<FloatPatch> sr(SuperResPatch(search, k, filter, a0, b0, a1, b1));
  if (!sr) return 0;
  ox = sr->rx0, oy = sr->ry0;
  // The pattern's phase kernels are kept with it.
  auto* kn = dynamic_cast<LIPhaseKernels*>(pattern.derived.get());
  if (!kn || kn->k != k || kn->filter != filter) {
    auto made = std::make_unique<LIPhaseKernels>();
    BuildPhaseKernels(pattern, k, filter, *made);
    kn = made.get();
    pattern.derived = std::move(made);
  }
  const ShedScratch shed{true};
  std::vector<float>& cross = Scratch().phaseCross;
  const bool known = PhaseCross(search, *sr, pattern.RegionWidth(), pattern.RegionHeight(), *kn, cross);
  return MatchLI(*sr, pattern, x, y, fom, 0, known ? cross.data() : nullptr, kn);
}

int32_t LICoarseMatchTrk(TrkAxs& axs, const TrkSearchSpec& s, Point& pos, double& fom, FloatPatch*& search) {
  search = nullptr;
  if (!SpecOk(s)) return 0;
  const int32_t W = s.width, H = s.height;
  const double px = ToPix(s.predU, W), py = ToPix(s.predV, H);
  const double rx = ToPix(s.refU, W), ry = ToPix(s.refV, H);
  const double hx = 0.5 * s.sizeU * W, hy = 0.5 * s.sizeV * H;
  const double gx = 0.5 * s.srchU * W, gy = 0.5 * s.srchV * H;
  const int32_t r = static_cast<int32_t>(Rint(hx)), rv = static_cast<int32_t>(Rint(hy));
  if (!IntOk(px + r + gx) || !IntOk(px - r - gx) || !IntOk(py + rv + gy) || !IntOk(py - rv - gy)) return 0;
  if (!IntOk(rx - hx) || !IntOk(ry - hy)) return 0;
  const int32_t left = std::max(0, static_cast<int32_t>(Rint(px - r - gx)));
  const int32_t right = std::min(static_cast<int32_t>(Rint(px + r + gx)), W - 1);
  const int32_t top = std::max(0, static_cast<int32_t>(Rint(py - rv - gy)));
  const int32_t bottom = std::min(static_cast<int32_t>(Rint(py + rv + gy)), H - 1);
  if (right - left < 2 * r + 1 || bottom - top < 2 * rv + 1) return 0;
  const int32_t x0 = static_cast<int32_t>(Rint(rx - hx)), x1 = x0 + 2 * r + 1;
  const int32_t y0 = static_cast<int32_t>(Rint(ry - hy)), y1 = y0 + 2 * rv + 1;
  if (x0 < 0 || x1 >= W || y0 < 0 || y1 >= H) return 0;
  const double offx = rx - x0, offy = ry - y0;
  TrkPatternCache* entry = s.tracker >= 0 && s.tracker < axs.CacheCount() ? axs.Cache(s.tracker) : nullptr;
  if (!entry) return 0;
  std::unique_ptr<FloatPatch>& ref = entry->slots[s.slot].coarse;
  if (!Cached(ref, s.refFrame, s.channel, x0, y0, x1, y1)) {
    ref.reset(MakeLIPatch(axs, s.shot, W, H, s.refFrame, x0, y0, x1, y1, s.channel));
    if (!ref) return 0;
    ref->refFrame = s.refFrame, ref->channel = s.channel;
  }
  int32_t taps, m;
  LIFilterTaps(s.filter, taps, m);
  const int32_t sx0 = std::max(0, left - m), sy0 = std::max(0, top - m);
  std::unique_ptr<FloatPatch> sp(MakeLIPatch(axs, s.shot, W, H, s.frame, sx0, sy0, std::min(right + m + 1, W),
                                             std::min(bottom + m + 1, H), s.channel));
  if (!sp || !sp->SetRegion(left - sx0, top - sy0, right - left, bottom - top)) return 0;
  KeepSums(*sp);
  // The expected gain: the contrast of the reference frame over the search
  // window moved back to the reference point, against the current window's.
  double gain = 0;
  {
    const int32_t dx = static_cast<int32_t>(Rint(rx - px)), dy = static_cast<int32_t>(Rint(ry - py));
    const int32_t qx0 = std::max(0, left + dx), qy0 = std::max(0, top + dy);
    const int32_t qx1 = std::min(W, right + dx), qy1 = std::min(H, bottom + dy);
    if (qx1 - qx0 > 2 * r + 1 && qy1 - qy0 > 2 * rv + 1) {
      // The reference frame's part is kept with the reference pattern: it
      // stays while the search window keeps its place around the point.
      auto* kept = dynamic_cast<LIGainRegion*>(ref->derived.get());
      double sr = 0;
      if (kept && kept->x0 == qx0 && kept->y0 == qy0 && kept->x1 == qx1 && kept->y1 == qy1) {
        sr = kept->deviation;
      } else if (std::unique_ptr<FloatPatch> rp{
                     MakeLIPatch(axs, s.shot, W, H, s.refFrame, qx0, qy0, qx1, qy1, s.channel)}) {
        sr = RegionDeviation(*rp);
        auto made = std::make_unique<LIGainRegion>();
        made->x0 = qx0, made->y0 = qy0, made->x1 = qx1, made->y1 = qy1, made->deviation = sr;
        ref->derived = std::move(made);
      }
      const double sc = RegionDeviation(*sp);
      if (sr > 0 && sc > 0) gain = sr / sc;
    }
  }
  double x, y, f;
  const int32_t res = MatchLIPatch(*sp, *ref, x, y, f, gain);
  search = sp.release();
  if (!res) return 0;
  pos = Point(ToNorm(left + offx + x, W), ToNorm(top + offy + y, H));
  fom = f;
  return res;
}

int32_t LIFineMatchTrk(TrkAxs& axs, const TrkSearchSpec& s, Point& pos, double& fom, const FloatPatch* search) {
  if (!SpecOk(s) || !search || s.type != TRK_TYPE_MATCH) return 0;
  const int32_t k = s.hirez;
  const int32_t shift = Log2K(k);
  if (shift < 0) return 0;
  const int64_t lastX = int64_t{s.width - 1} * k, lastY = int64_t{s.height - 1} * k;
  const double W2 = static_cast<double>(lastX + 1), H2 = static_cast<double>(lastY + 1);
  // Up-sampled pixel X sits on shot pixel X / k.
  const double px = k * ToPix(s.predU, s.width), py = k * ToPix(s.predV, s.height);
  const double rx = k * ToPix(s.refU, s.width), ry = k * ToPix(s.refV, s.height);
  const double hx = 0.5 * s.sizeU * W2, hy = 0.5 * s.sizeV * H2;
  const double gx = 0.5 * s.srchU * W2, gy = 0.5 * s.srchV * H2;
  const int32_t r = static_cast<int32_t>(Rint(hx)), rv = static_cast<int32_t>(Rint(hy));
  if (!IntOk(px + r + gx) || !IntOk(px - r - gx) || !IntOk(py + rv + gy) || !IntOk(py - rv - gy)) return 0;
  if (!IntOk(rx - hx) || !IntOk(ry - hy)) return 0;
  const int32_t left = std::max(0, static_cast<int32_t>(Rint(px - r - gx)));
  const int32_t right = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(Rint(px + r + gx)), lastX));
  const int32_t top = std::max(0, static_cast<int32_t>(Rint(py - rv - gy)));
  const int32_t bottom = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(Rint(py + rv + gy)), lastY));
  if (right - left < 2 * r + 1 || bottom - top < 2 * rv + 1) return 0;
  const int32_t x0 = static_cast<int32_t>(Rint(rx - hx)), x1 = x0 + 2 * r + 1;
  const int32_t y0 = static_cast<int32_t>(Rint(ry - hy)), y1 = y0 + 2 * rv + 1;
  if (x0 < 0 || x1 > lastX || y0 < 0 || y1 > lastY) return 0;
  // Patches of more than 2^27 pixels are not made.
  if (static_cast<int64_t>(right - left) * (bottom - top) > (int64_t{1} << 27) ||
      static_cast<int64_t>(x1 - x0) * (y1 - y0) > (int64_t{1} << 27))
    return 0;
  TrkPatternCache* entry = s.tracker >= 0 && s.tracker < axs.CacheCount() ? axs.Cache(s.tracker) : nullptr;
  if (!entry) return 0;
  int32_t taps, m;
  LIFilterTaps(s.filter, taps, m);
  std::unique_ptr<FloatPatch>& ref = entry->slots[s.slot].fine;
  if (!Cached(ref, s.refFrame, s.channel, x0, y0, x1, y1)) {
    ref.reset();
    const int32_t sx0 = std::max(0, (x0 >> shift) - m), sy0 = std::max(0, (y0 >> shift) - m);
    const int32_t sx1 = std::min(((x1 + k - 2) >> shift) + m + 1, s.width);
    const int32_t sy1 = std::min(((y1 + k - 2) >> shift) + m + 1, s.height);
    std::unique_ptr<FloatPatch> base(MakeLIPatch(axs, s.shot, s.width, s.height, s.refFrame, sx0, sy0, sx1, sy1, s.channel));
    if (!base) return 0;
    ref.reset(SuperResPatch(*base, k, s.filter, x0, y0, x1, y1));
    if (!ref || ref->RegionWidth() != x1 - x0 || ref->RegionHeight() != y1 - y0) {
      ref.reset();
      return 0;
    }
    ref->refFrame = s.refFrame, ref->channel = s.channel;
  }
  double x, y, f;
  int32_t ox, oy;
  const int32_t res = MatchLIFine(*search, *ref, k, s.filter, left, top, right, bottom, x, y, f, ox, oy);
  if (!res) return 0;
  pos = Point(ToNorm((ox + (rx - x0) + x) / k, s.width), ToNorm((oy + (ry - y0) + y) / k, s.height));
  fom = f;
  return res;
}
