#include "planar/zfomrow.h"

#include <immintrin.h>

#include <cmath>
#include <cstdlib>
#include <new>

#include "foundation/cpufeat.h"
#include "planar/zlanes.h"

ZV_LANES_BEGIN_AVX2
namespace {

using V = __m256;
using I = __m256i;

inline V Clamp(V v, V lo, V hi) { return _mm256_min_ps(_mm256_max_ps(v, lo), hi); }

inline V Inside(V v, V lo, V hi) {
  return _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(v, lo, _CMP_GE_OQ), _mm256_cmp_ps(v, hi, _CMP_LE_OQ)),
                       _mm256_set1_ps(1.0f));
}

inline I Offsets(V cx, V cy, int32_t row) {
  return _mm256_add_epi32(_mm256_mullo_epi32(_mm256_cvttps_epi32(cy), _mm256_set1_epi32(row)),
                          _mm256_cvttps_epi32(cx));
}

inline V Lerp(V a, V b, V f) { return _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), f)); }

// The bilinear kernel's cell of 8 positions: fractions, clamped taps, inside weight.
struct Cell {
  V fx, fy, in;
  I o00, o10, o01, o11;
};

inline Cell CellOf(V x, V y, V xlo, V xhi, V ylo, V yhi, int32_t row) {
  const V one = _mm256_set1_ps(1.0f);
  const V cx = _mm256_round_ps(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  const V cy = _mm256_round_ps(y, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  Cell c;
  c.fx = _mm256_sub_ps(x, cx), c.fy = _mm256_sub_ps(y, cy);
  const V c0 = Clamp(cx, xlo, xhi), c1 = Clamp(_mm256_add_ps(cx, one), xlo, xhi);
  const V r0 = Clamp(cy, ylo, yhi), r1 = Clamp(_mm256_add_ps(cy, one), ylo, yhi);
  c.o00 = Offsets(c0, r0, row), c.o10 = Offsets(c1, r0, row);
  c.o01 = Offsets(c0, r1, row), c.o11 = Offsets(c1, r1, row);
  c.in = _mm256_mul_ps(Inside(x, xlo, xhi), Inside(y, ylo, yhi));
  return c;
}

// The masked sums' step of one group (MaskedAbsDiff's lane order: lane j takes
// columns j and j + 4).
inline void AddGroup(V s, V o, __m256d& d, __m256d& w) {
  d = _mm256_add_pd(d, _mm256_cvtps_pd(_mm256_castps256_ps128(s)));
  d = _mm256_add_pd(d, _mm256_cvtps_pd(_mm256_extractf128_ps(s, 1)));
  w = _mm256_add_pd(w, _mm256_cvtps_pd(_mm256_castps256_ps128(o)));
  w = _mm256_add_pd(w, _mm256_cvtps_pd(_mm256_extractf128_ps(o, 1)));
}

inline V AbsDiff(V a, V b, V o) {
  const V absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  return _mm256_and_ps(_mm256_mul_ps(_mm256_sub_ps(a, b), o), absMask);
}

// A source's packed pixels, moved back so that frame coordinates index them, and its
// valid region.
struct Packed {
  explicit Packed(const ZSampSource* s)
      : row(s->packedRow),
        base(s->packed.get() - 4 * (static_cast<int64_t>(s->yLo) * row + static_cast<int64_t>(s->xLo))),
        xlo(_mm256_set1_ps(s->xLo)),
        xhi(_mm256_set1_ps(s->xHi)),
        ylo(_mm256_set1_ps(s->yLo)),
        yhi(_mm256_set1_ps(s->yHi)) {}
  // The cell of the 8 positions at px + i, py + i.
  Cell At(const float* px, const float* py, int64_t i) const {
    return CellOf(_mm256_loadu_ps(px + i), _mm256_loadu_ps(py + i), xlo, xhi, ylo, yhi, row);
  }
  const float* Pixel(int32_t offset) const { return base + 4 * static_cast<int64_t>(offset); }
  int32_t row;
  const float* base;
  V xlo, xhi, ylo, yhi;
};

// Lanes j and j + 4 of q[j] hold 4 floats of columns j and j + 4; out k: float k of
// every column.
inline void Transpose(const V* q, V& p0, V& p1, V& p2, V& p3) {
  const V t01 = _mm256_unpacklo_ps(q[0], q[1]), t23 = _mm256_unpacklo_ps(q[2], q[3]);
  const V u01 = _mm256_unpackhi_ps(q[0], q[1]), u23 = _mm256_unpackhi_ps(q[2], q[3]);
  p0 = _mm256_shuffle_ps(t01, t23, _MM_SHUFFLE(1, 0, 1, 0));
  p1 = _mm256_shuffle_ps(t01, t23, _MM_SHUFFLE(3, 2, 3, 2));
  p2 = _mm256_shuffle_ps(u01, u23, _MM_SHUFFLE(1, 0, 1, 0));
  p3 = _mm256_shuffle_ps(u01, u23, _MM_SHUFFLE(3, 2, 3, 2));
}

// One grey plane against a weight-and-grey reference, from the pixels' quads
// (the pixel, its right, lower and lower-right neighbours, clamped to the image): a
// read of 4 floats a lane and a transpose give the four taps.
void GreyRow(const ZSampSource* s, const float* ref, int64_t cstride, int32_t groups, const float* px,
             const float* py, ZFomAccum* acc) {
  const Packed pk(s);
  __m256d d = _mm256_loadu_pd(acc->diff), w = _mm256_loadu_pd(acc->wt);
  for (int32_t g = 0; g < groups; ++g) {
    const int64_t i = 8 * static_cast<int64_t>(g);
    const Cell c = pk.At(px, py, i);
    alignas(32) int32_t t[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(t), c.o00);
    V q[4];
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) q[j] = _mm256_loadu2_m128(pk.Pixel(t[j + 4]), pk.Pixel(t[j]));
    V s00, s10, s01, s11;
    Transpose(q, s00, s10, s01, s11);
    const V v = Lerp(Lerp(s00, s10, c.fx), Lerp(s01, s11, c.fx), c.fy);
    const V o = _mm256_mul_ps(_mm256_loadu_ps(ref + i), c.in);
    AddGroup(AbsDiff(_mm256_loadu_ps(ref + cstride + i), v, o), o, d, w);
  }
  _mm256_storeu_pd(acc->diff, d);
  _mm256_storeu_pd(acc->wt, w);
}

// Colour from the interleaved pixels: lanes j and j + 4 of a register hold the four
// planes of pixels j and j + 4, read whole with their right neighbour; a transpose
// then gives the planes.
template <bool kMask>
void ColourRow(const ZSampSource* s, const float* ref, int64_t cstride, int32_t groups, const float* px,
               const float* py, ZFomAccum* acc) {
  const Packed pk(s);
  __m256d d = _mm256_loadu_pd(acc->diff), w = _mm256_loadu_pd(acc->wt);
  const I spread[4] = {_mm256_setr_epi32(0, 0, 0, 0, 4, 4, 4, 4), _mm256_setr_epi32(1, 1, 1, 1, 5, 5, 5, 5),
                       _mm256_setr_epi32(2, 2, 2, 2, 6, 6, 6, 6), _mm256_setr_epi32(3, 3, 3, 3, 7, 7, 7, 7)};
  for (int32_t g = 0; g < groups; ++g) {
    const int64_t i = 8 * static_cast<int64_t>(g);
    const Cell c = pk.At(px, py, i);
    alignas(32) int32_t t0[8], t1[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(t0), c.o00);
    _mm256_store_si256(reinterpret_cast<__m256i*>(t1), c.o01);
    V q[4];
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
      const float *a0 = pk.Pixel(t0[j]), *a4 = pk.Pixel(t0[j + 4]);
      const float *b0 = pk.Pixel(t1[j]), *b4 = pk.Pixel(t1[j + 4]);
      const V fx = _mm256_permutevar8x32_ps(c.fx, spread[j]), fy = _mm256_permutevar8x32_ps(c.fy, spread[j]);
      const V top = Lerp(_mm256_loadu2_m128(a4, a0), _mm256_loadu2_m128(a4 + 4, a0 + 4), fx);
      const V bot = Lerp(_mm256_loadu2_m128(b4, b0), _mm256_loadu2_m128(b4 + 4, b0 + 4), fx);
      q[j] = Lerp(top, bot, fy);
    }
    V p0, p1, p2, p3;
    Transpose(q, p0, p1, p2, p3);
    const V weight = kMask ? _mm256_mul_ps(c.in, p0) : c.in;
    const V r = kMask ? p1 : p0, gr = kMask ? p2 : p1, bl = kMask ? p3 : p2;
    const V o = _mm256_mul_ps(_mm256_loadu_ps(ref + i), weight);
    V sum = AbsDiff(_mm256_loadu_ps(ref + cstride + i), r, o);
    sum = _mm256_add_ps(sum, AbsDiff(_mm256_loadu_ps(ref + 2 * cstride + i), gr, o));
    sum = _mm256_add_ps(sum, AbsDiff(_mm256_loadu_ps(ref + 3 * cstride + i), bl, o));
    AddGroup(sum, o, d, w);
  }
  _mm256_storeu_pd(acc->diff, d);
  _mm256_storeu_pd(acc->wt, w);
}

// Colour: the planes of each pixel (0 after 3), one more column repeating the last.
void PackPlanes(const ZSampSource* s, float* out, int32_t wid, int32_t hei) {
  const int32_t rowF = s->rowBytes / 4, prow = wid + 1;
  const float* b = s->base + static_cast<int64_t>(s->yLo) * rowF + static_cast<int64_t>(s->xLo);
  for (int32_t y = 0; y < hei; ++y) {
    float* o = out + 4 * static_cast<int64_t>(y) * prow;
    const float* r = b + static_cast<int64_t>(y) * rowF;
    for (int32_t x = 0; x <= wid; ++x) {
      const int32_t sx = x < wid ? x : wid - 1;
      for (int p = 0; p < 4; ++p)
        o[4 * x + p] = p < s->planes ? r[sx + static_cast<int64_t>(p) * s->planeStride] : 0.0f;
    }
  }
}

// Grey: each pixel's quad of taps, neighbours clamped as the bilinear kernel clamps them.
void PackQuads(const ZSampSource* s, float* out, int32_t wid, int32_t hei) {
  const int32_t rowF = s->rowBytes / 4;
  const float* b = s->base + static_cast<int64_t>(s->yLo) * rowF + static_cast<int64_t>(s->xLo);
  for (int32_t y = 0; y < hei; ++y) {
    float* o = out + 4 * static_cast<int64_t>(y) * wid;
    const float* r0 = b + static_cast<int64_t>(y) * rowF;
    const float* r1 = b + static_cast<int64_t>(y + 1 < hei ? y + 1 : y) * rowF;
    for (int32_t x = 0; x < wid; ++x) {
      const int32_t x1 = x + 1 < wid ? x + 1 : x;
      o[4 * x] = r0[x], o[4 * x + 1] = r0[x1], o[4 * x + 2] = r1[x], o[4 * x + 3] = r1[x1];
    }
  }
}

}  // namespace
ZV_LANES_END

namespace {
constexpr int64_t kMostPackedPixels = int64_t{1} << 22;  // 64 MB packed
}  // namespace

bool ZPackSampSource(ZSampSource* s) {
  s->packed.reset();
  s->packedRow = 0;
  const bool grey = s->kernel == PlnSampleBilinear1;
  if (!(CpuFeatures & CPU_AVX2) || !s->base ||
      !(grey || s->kernel == PlnSampleBilinear3 || s->kernel == PlnSampleBilinear4))
    return true;
  const int32_t wid = static_cast<int32_t>(s->xHi - s->xLo) + 1, hei = static_cast<int32_t>(s->yHi - s->yLo) + 1;
  // A search region of a frame-sized plane stays on the plain rows rather than take
  // four times its size again.
  if (wid < 1 || hei < 1 || static_cast<int64_t>(wid) * hei > kMostPackedPixels) return true;
  const int32_t prow = grey ? wid : wid + 1;
  const size_t bytes = (sizeof(float) * 4 * static_cast<size_t>(prow) * static_cast<size_t>(hei) + 63) & ~size_t{63};
  float* mem = static_cast<float*>(std::aligned_alloc(64, bytes));
  if (!mem) return false;
  if (grey)
    PackQuads(s, mem, wid, hei);
  else
    PackPlanes(s, mem, wid, hei);
  s->packed = std::shared_ptr<const float>(mem, [](const float* p) { std::free(const_cast<float*>(p)); });
  s->packedRow = prow;
  return true;
}

bool ZFusedFomFits(const ZSampSource* s, const ZPImage* ref) {
  if (!(CpuFeatures & CPU_AVX2) || !s->packed) return false;
  if (s->kernel == PlnSampleBilinear1) return ref->nchan == 2;
  return (s->kernel == PlnSampleBilinear3 || s->kernel == PlnSampleBilinear4) && ref->nchan == 4;
}

void ZFusedFomRow(const ZSampSource* s, const ZPImage* ref, int32_t y, int32_t first, int32_t groups, const float* px,
                  const float* py, ZFomAccum* acc) {
  const float* r = ref->data + static_cast<int64_t>(y) * ref->lstride + first;
  if (s->kernel == PlnSampleBilinear1)
    GreyRow(s, r, ref->cstride, groups, px, py, acc);
  else if (s->kernel == PlnSampleBilinear3)
    ColourRow<false>(s, r, ref->cstride, groups, px, py, acc);
  else
    ColourRow<true>(s, r, ref->cstride, groups, px, py, acc);
}
