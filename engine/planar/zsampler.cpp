// The planar sampler's source record, kernel selection, tables and kernels: one
// kernel body compiled for plain floats, 4-lane SSE4.1 and 8-lane AVX2.
#include "planar/zsampler.h"

#include <immintrin.h>

#include <cmath>

#include "foundation/cpufeat.h"
#include "foundation/crash.h"
#include "planar/zlanes.h"

namespace plain_lanes {
// The operations that the shared kernel body is written against, here for one float at a time.
// Each lane struct must offer the same names with the same results, rounding and NaN handling
// included, because every path has to give the same bits. A change to one operation therefore has
// to be made in all three structs.
struct L {
  using V = float;
  using I = int32_t;
  static constexpr int W = 1;
  static V Load(const float* p) { return *p; }
  static void Store(float* p, V v) { *p = v; }
  static V Set(float v) { return v; }
  static V Add(V a, V b) { return a + b; }
  static V Sub(V a, V b) { return a - b; }
  static V Mul(V a, V b) { return a * b; }
  // Written as a compare and select so that it matches the SSE and AVX instructions: when the
  // operands are equal or one is NaN, the second operand comes back. std::min would return the
  // first.
  static V Min(V a, V b) { return a < b ? a : b; }
  static V Max(V a, V b) { return a > b ? a : b; }
  static V Trunc(V a) { return std::trunc(a); }
  static V Floor(V a) { return std::floor(a); }
  // Both ends count as inside: with lo 10 and hi 19, v = 19 gives 1 and 19.5 gives 0. A NaN fails
  // both comparisons and gives 0.
  static V Inside(V v, V lo, V hi) { return (v >= lo && v <= hi) ? 1.0f : 0.0f; }
  // A zero divisor gives 1, so a later multiplication leaves its operand unchanged instead of
  // making infinity or NaN.
  static V RecipOr1(V s) { return s != 0.0f ? 1.0f / s : 1.0f; }
  // Offsets count floats, not bytes: cx = 7, cy = 5 and row = 1920 give 5 * 1920 + 7 = 9607. The
  // coordinates are cut towards zero and the product is 32 bits wide.
  static I Offsets(V cx, V cy, int32_t row) { return static_cast<int32_t>(cy) * row + static_cast<int32_t>(cx); }
  static I Scale(I o, int32_t k) { return o * k; }
  static V Gather(const float* b, I o) { return b[o]; }
  // Constant false whatever the offsets hold; only the 8-lane version compares them.
  static bool Adjacent(I, I) { return false; }
  static void GatherPairs(const float* b, I o, V& a, V& c) { a = b[o], c = b[o + 1]; }
};
using V = L::V;
using I = L::I;
#include "planar/zsampkern.inc"
}  // namespace plain_lanes

// The lanes below use SSE4.1 instructions (rounding, blending, 32-bit multiplication), so they may
// run only behind the CPU_SSE41 test in RunBilinear and RunTabled.
ZV_LANES_BEGIN_SSE41
namespace sse_lanes {
struct L {
  using V = __m128;
  using I = __m128i;
  static constexpr int W = 4;
  static V Load(const float* p) { return _mm_loadu_ps(p); }
  static void Store(float* p, V v) { _mm_storeu_ps(p, v); }
  static V Set(float v) { return _mm_set1_ps(v); }
  static V Add(V a, V b) { return _mm_add_ps(a, b); }
  static V Sub(V a, V b) { return _mm_sub_ps(a, b); }
  static V Mul(V a, V b) { return _mm_mul_ps(a, b); }
  static V Min(V a, V b) { return _mm_min_ps(a, b); }
  static V Max(V a, V b) { return _mm_max_ps(a, b); }
  // The rounding direction is part of the instruction, so the thread's current rounding mode has
  // no influence.
  static V Trunc(V a) { return _mm_round_ps(a, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }
  static V Floor(V a) { return _mm_round_ps(a, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }
  static V Inside(V v, V lo, V hi) {
    // A true comparison sets all bits of its lane, and masking the bits of 1.0f with that leaves
    // 1.0f; a false one leaves 0.0f.
    return _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(v, lo), _mm_cmple_ps(v, hi)), _mm_set1_ps(1.0f));
  }
  static V RecipOr1(V s) {
    // Not-equal is also true for NaN, so a NaN divisor passes through as NaN, as in the one-lane
    // version. The division runs in all lanes, and the blend then replaces the infinity of a zero
    // lane with 1.
    const V z = _mm_cmpneq_ps(s, _mm_setzero_ps());
    return _mm_blendv_ps(_mm_set1_ps(1.0f), _mm_div_ps(_mm_set1_ps(1.0f), s), z);
  }
  static I Offsets(V cx, V cy, int32_t row) {
    return _mm_add_epi32(_mm_mullo_epi32(_mm_cvttps_epi32(cy), _mm_set1_epi32(row)), _mm_cvttps_epi32(cx));
  }
  static I Scale(I o, int32_t k) { return _mm_mullo_epi32(o, _mm_set1_epi32(k)); }
  static V Gather(const float* b, I o) {
    // SSE4.1 has no gather instruction, so the offsets go through memory and the floats are read
    // one by one. The aligned store needs the 16-byte alignment.
    alignas(16) int32_t t[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(t), o);
    return _mm_setr_ps(b[t[0]], b[t[1]], b[t[2]], b[t[3]]);
  }
  static bool Adjacent(I, I) { return false; }
  static void GatherPairs(const float* b, I o, V& a, V& c) { a = Gather(b, o), c = Gather(b, _mm_add_epi32(o, _mm_set1_epi32(1))); }
};
using V = L::V;
using I = L::I;
#include "planar/zsampkern.inc"
}  // namespace sse_lanes
ZV_LANES_END

ZV_LANES_BEGIN_AVX2
namespace avx_lanes {
struct L {
  using V = __m256;
  using I = __m256i;
  static constexpr int W = 8;
  static V Load(const float* p) { return _mm256_loadu_ps(p); }
  static void Store(float* p, V v) { _mm256_storeu_ps(p, v); }
  static V Set(float v) { return _mm256_set1_ps(v); }
  static V Add(V a, V b) { return _mm256_add_ps(a, b); }
  static V Sub(V a, V b) { return _mm256_sub_ps(a, b); }
  static V Mul(V a, V b) { return _mm256_mul_ps(a, b); }
  static V Min(V a, V b) { return _mm256_min_ps(a, b); }
  static V Max(V a, V b) { return _mm256_max_ps(a, b); }
  static V Trunc(V a) { return _mm256_round_ps(a, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }
  static V Floor(V a) { return _mm256_round_ps(a, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }
  static V Inside(V v, V lo, V hi) {
    return _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(v, lo, _CMP_GE_OQ), _mm256_cmp_ps(v, hi, _CMP_LE_OQ)),
                         _mm256_set1_ps(1.0f));
  }
  static V RecipOr1(V s) {
    const V z = _mm256_cmp_ps(s, _mm256_setzero_ps(), _CMP_NEQ_UQ);
    return _mm256_blendv_ps(_mm256_set1_ps(1.0f), _mm256_div_ps(_mm256_set1_ps(1.0f), s), z);
  }
  static I Offsets(V cx, V cy, int32_t row) {
    return _mm256_add_epi32(_mm256_mullo_epi32(_mm256_cvttps_epi32(cy), _mm256_set1_epi32(row)),
                            _mm256_cvttps_epi32(cx));
  }
  static I Scale(I o, int32_t k) { return _mm256_mullo_epi32(o, _mm256_set1_epi32(k)); }
  // The scale of 4 is the size of a float in bytes, since the offsets count floats.
  static V Gather(const float* b, I o) { return _mm256_i32gather_ps(b, o, 4); }
  // Every lane of r is its lane of l plus one.
  static bool Adjacent(I l, I r) {
    // The byte mask has 32 bits, four per lane, and equals -1 only if all eight lanes match. If
    // lane 0 alone differs, the low four bits are clear and the result is -16.
    return _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_add_epi32(l, _mm256_set1_epi32(1)), r)) == -1;
  }
  // b[o] into a and b[o + 1] into c, lane by lane, from one 8-byte read a lane.
  static void GatherPairs(const float* b, I o, V& a, V& c) {
    alignas(32) int32_t t[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(t), o);
    // Reads b[t[k]] and the float after it into the low half of a register; the address needs no
    // alignment.
    const auto pair = [&](int k) { return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + t[k]))); };
    const __m128 p01 = _mm_movelh_ps(pair(0), pair(1)), p23 = _mm_movelh_ps(pair(2), pair(3));
    const __m128 p45 = _mm_movelh_ps(pair(4), pair(5)), p67 = _mm_movelh_ps(pair(6), pair(7));
    // The 256-bit shuffle works within each 128-bit half, so the pairs are laid out as 0, 1, 4, 5
    // in lo and 2, 3, 6, 7 in hi. The shuffles then deliver lanes 0 to 7 in order without a
    // further permutation.
    const __m256 lo = _mm256_insertf128_ps(_mm256_castps128_ps256(p01), p45, 1);
    const __m256 hi = _mm256_insertf128_ps(_mm256_castps128_ps256(p23), p67, 1);
    // Elements 0 and 2 of each half are the first floats of the pairs; elements 1 and 3, taken for
    // c, are the second ones.
    a = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    c = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
  }
};
using V = L::V;
using I = L::I;
#include "planar/zsampkern.inc"
}  // namespace avx_lanes
ZV_LANES_END

namespace {

template <int kPlanes>
void RunBilinear(const ZSampSource* s, const ZSampPoints* p, ZPImage* o, int64_t i) {
  // The widest set is tested first, since a processor with AVX2 normally reports SSE4.1 too and
  // would otherwise stop at four lanes.
  if (CpuFeatures & CPU_AVX2)
    avx_lanes::Bilinear<kPlanes>(s, p, o, i);
  else if (CpuFeatures & CPU_SSE41)
    sse_lanes::Bilinear<kPlanes>(s, p, o, i);
  else
    plain_lanes::Bilinear<kPlanes>(s, p, o, i);
}

template <int kPlanes>
void RunTabled(const ZSampSource* s, const ZSampPoints* p, ZPImage* o, int64_t i) {
  if (CpuFeatures & CPU_AVX2)
    avx_lanes::Tabled<kPlanes>(s, p, o, i);
  else if (CpuFeatures & CPU_SSE41)
    sse_lanes::Tabled<kPlanes>(s, p, o, i);
  else
    plain_lanes::Tabled<kPlanes>(s, p, o, i);
}

}  // namespace

// Plain functions with the ZSampKernel signature, so that SelectKernel can hold their addresses in
// arrays indexed by plane count.
void PlnSampleBilinear1(const ZSampSource* s, const ZSampPoints* p, ZPImage* o, int64_t i) { RunBilinear<1>(s, p, o, i); }
void PlnSampleBilinear2(const ZSampSource* s, const ZSampPoints* p, ZPImage* o, int64_t i) { RunBilinear<2>(s, p, o, i); }
void PlnSampleBilinear3(const ZSampSource* s, const ZSampPoints* p, ZPImage* o, int64_t i) { RunBilinear<3>(s, p, o, i); }
void PlnSampleBilinear4(const ZSampSource* s, const ZSampPoints* p, ZPImage* o, int64_t i) { RunBilinear<4>(s, p, o, i); }
void PlnSampleTabled1(const ZSampSource* s, const ZSampPoints* p, ZPImage* o, int64_t i) { RunTabled<1>(s, p, o, i); }
void PlnSampleTabled2(const ZSampSource* s, const ZSampPoints* p, ZPImage* o, int64_t i) { RunTabled<2>(s, p, o, i); }
void PlnSampleTabled3(const ZSampSource* s, const ZSampPoints* p, ZPImage* o, int64_t i) { RunTabled<3>(s, p, o, i); }
void PlnSampleTabled4(const ZSampSource* s, const ZSampPoints* p, ZPImage* o, int64_t i) { RunTabled<4>(s, p, o, i); }

// The image must outlive the source, which keeps only a pointer into its pixels. With x0 = 10, y0
// = 5 and lstride = 100, base lies 510 floats before data, and frame pixel (10, 5) lands on data
// again. SelectKernel has to run before the kernel pointer can be called.
ZSampSource* MakeSampSource(const ZPImage* img) {
  ZSampSource* s = new ZSampSource;
  // Moved back so that frame coordinates index it directly.
  s->base = reinterpret_cast<const float*>(reinterpret_cast<uintptr_t>(img->data) -
                                           sizeof(float) * (static_cast<uintptr_t>(img->lstride) * img->y0 + img->x0));
  // The row and pixel steps are in bytes, whereas planeStride stays in floats.
  s->rowBytes = img->lstride * 4;
  s->pixelBytes = 4;
  s->planeStride = img->cstride;
  s->planes = img->nchan;
  s->fullWid = img->fullwid;
  s->fullHei = img->fullhei;
  s->xLo = static_cast<float>(img->x0);
  s->yLo = static_cast<float>(img->y0);
  // The last valid column, not one past it: x0 = 10 and wid = 20 give 29.
  s->xHi = static_cast<float>(img->x0 + img->wid - 1);
  s->yHi = static_cast<float>(img->y0 + img->hei - 1);
  s->white = img->whiteval;
  s->clip = img->maxval;
  return s;
}

void ZSampSource::SelectKernel(int type) {
  const int nchin = planes;
  ZV_ASSERT_TEXT(nchin >= 1 && nchin <= 4, "nchin >= 1 && nchin <= 4");
  static const ZSampKernel kTabled[4] = {PlnSampleTabled1, PlnSampleTabled2, PlnSampleTabled3, PlnSampleTabled4};
  static const ZSampKernel kBilinear[4] = {PlnSampleBilinear1, PlnSampleBilinear2, PlnSampleBilinear3,
                                           PlnSampleBilinear4};
  // Keeps nchin - 1 within the four-entry arrays should the assertion not stop the program; the
  // kernel then stays as it was.
  if (nchin < 1 || nchin > 4) return;
  kernel = kTabled[nchin - 1];
  switch (type) {
    case SAMPK_BILINEAR:
      // Returns early, as bilinear sampling has no table and leaves the tap fields alone.
      kernel = kBilinear[nchin - 1];
      return;
    case SAMPK_LANCZOS2:
      tapsX = tapsY = 4;
      offX = offY = 1;
      entryFloats = 16.0f;
      table = PlnLanczos2Table();
      break;
    case SAMPK_LANCZOS3:
      tapsX = tapsY = 6;
      offX = offY = 2;
      // An entry can be longer than its weights: 4 by 4 taps fill 16 floats exactly, but 6 by 6
      // make 36 and the entry has 40. Don't compute it from the taps.
      entryFloats = 40.0f;
      table = PlnLanczos3Table();
      break;
    case SAMPK_CUBIC:
      tapsX = tapsY = 4;
      offX = offY = 1;
      entryFloats = 16.0f;
      table = PlnMitchell2Table();
      break;
    default:
      ZV_ASSERT_TEXT(false, "0");
      // Removes the tabled kernel installed above, which would otherwise be paired with no table
      // or an earlier type's.
      kernel = nullptr;
      return;
  }
  phases = 64.0f;
}
