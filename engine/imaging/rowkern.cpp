/*
 * Adds, scales, shifts, compares and converts rows of floats, 16-bit values, bytes and 32-bit
 * integers. The float kernels with an AVX version test CpuFeatures on each call and otherwise run
 * the plain loop, while integer kernels named Sse or Avx leave that choice to the caller, who must
 * have AVX2 for the Avx ones. Vector loops take whole blocks through unaligned loads, then scalar
 * code finishes the row. The masked sums have no such tail: they round up to whole groups of eight
 * columns.
 */
#include "imaging/rowkern.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "foundation/cpufeat.h"
#include "imaging/floatkern.h"

#define ZV_AVX __attribute__((target("avx")))
#define ZV_AVX2 __attribute__((target("avx2")))

namespace {

bool HasAvx() { return (CpuFeatures & CPU_AVX) != 0; }

ZV_AVX void AffineFAvx(float* p, float a, float b, int64_t n) {
  const __m256 va = _mm256_set1_ps(a), vb = _mm256_set1_ps(b);
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) _mm256_storeu_ps(p + i, _mm256_add_ps(_mm256_mul_ps(va, _mm256_loadu_ps(p + i)), vb));
  for (; i < n; ++i) p[i] = a * p[i] + b;
}

float AddClamp1(float v, float x) {
  float t = v + x;
  t = t > 0.0f ? t : 0.0f;  // NaN gives 0
  return t < 1.0f ? t : 1.0f;
}

ZV_AVX void AddClampFAvx(float* p, int64_t n, float x) {
  const __m256 vx = _mm256_set1_ps(x), zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // _mm256_max_ps returns its second operand when either is NaN, so zero must stay second.
    const __m256 t = _mm256_max_ps(_mm256_add_ps(_mm256_loadu_ps(p + i), vx), zero);  // NaN gives 0
    _mm256_storeu_ps(p + i, _mm256_min_ps(t, one));
  }
  for (; i < n; ++i) p[i] = AddClamp1(p[i], x);
}

// Lanes of the masked sums: per group of 8 columns, lane j takes columns j and j + 4.
template <int C>
ZV_AVX void MaskedAbsDiffAvx(const float* a, const float* b, int64_t planeStride, int groups, double sumDiff[4],
                             double sumWeight[4]) {
  const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  __m256d d = _mm256_loadu_pd(sumDiff), w = _mm256_loadu_pd(sumWeight);
  for (int g = 0; g < groups; ++g) {
    const int64_t i = 8 * static_cast<int64_t>(g);
    // Plane 0 of each image acts as its mask; the product weights the differences of planes 1 ..
    // C, which lie planeStride floats apart. Masks 0.5 and 1 with values 0.75 and 0.25 add 0.25 to
    // sumDiff and 0.5 to sumWeight.
    const __m256 o = _mm256_mul_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i));
    __m256 s = _mm256_and_ps(
        _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(a + planeStride + i), _mm256_loadu_ps(b + planeStride + i)), o),
        absMask);
    for (int c = 2; c <= C; ++c) {
      const int64_t k = c * planeStride + i;
      s = _mm256_add_ps(s, _mm256_and_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(a + k), _mm256_loadu_ps(b + k)), o),
                                         absMask));
    }
    // The low four columns go in before the high four, as in MaskedAbsDiffRef, because
    // floating-point sums depend on order.
    d = _mm256_add_pd(d, _mm256_cvtps_pd(_mm256_castps256_ps128(s)));
    d = _mm256_add_pd(d, _mm256_cvtps_pd(_mm256_extractf128_ps(s, 1)));
    w = _mm256_add_pd(w, _mm256_cvtps_pd(_mm256_castps256_ps128(o)));
    w = _mm256_add_pd(w, _mm256_cvtps_pd(_mm256_extractf128_ps(o, 1)));
  }
  _mm256_storeu_pd(sumDiff, d);
  _mm256_storeu_pd(sumWeight, w);
}

void MaskedAbsDiffRef(int channels, const float* a, const float* b, int64_t planeStride, int groups, double sumDiff[4],
                      double sumWeight[4]) {
  for (int g = 0; g < groups; ++g) {
    float s[8], o[8];
    for (int j = 0; j < 8; ++j) {
      const int64_t i = 8 * static_cast<int64_t>(g) + j;
      o[j] = a[i] * b[i];
      s[j] = std::fabs((a[planeStride + i] - b[planeStride + i]) * o[j]);
      for (int c = 2; c <= channels; ++c) s[j] += std::fabs((a[c * planeStride + i] - b[c * planeStride + i]) * o[j]);
    }
    for (int j = 0; j < 4; ++j) {
      sumDiff[j] += s[j];
      sumDiff[j] += s[j + 4];
      sumWeight[j] += o[j];
      sumWeight[j] += o[j + 4];
    }
  }
}

// Moves both pointers to their first column. A non-negative offsetB already is the start of b's
// row, so row * rowStride is not added; a negative one puts b where a is. For row 2, rowStride
// 100, first 8, a moves by 208, and b by 58 with offsetB 50 or by 208 with -1.
void MaskedStarts(int row, const float*& a, const float*& b, int64_t offsetB, int64_t rowStride, int first) {
  const int64_t at = static_cast<int64_t>(row) * rowStride + first;
  a += at;
  b += offsetB >= 0 ? offsetB + first : at;
}

// 16-bit.
ZV_AVX2 void ScaleAdd16Avx2(uint16_t* p, uint16_t w, const uint16_t* q, int32_t n) {
  const __m256i vw = _mm256_set1_epi16(static_cast<int16_t>(w));
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i* pq = reinterpret_cast<const __m256i*>(q + i);
    __m256i* pp = reinterpret_cast<__m256i*>(p + i);
    // Adds (w * q) >> 16: w = 32768 and q = 1000 add 500. The sum wraps modulo 65536 like the cast
    // in the scalar tail, so callers must keep the running total in range.
    _mm256_storeu_si256(pp, _mm256_add_epi16(_mm256_loadu_si256(pp), _mm256_mulhi_epu16(vw, _mm256_loadu_si256(pq))));
  }
  for (; i < n; ++i) p[i] = static_cast<uint16_t>(p[i] + ((static_cast<uint32_t>(w) * q[i]) >> 16));
}

// Pixel i of p gains w times source pixel i - shift, with the edge pixel repeated outside the row.
// For n = 10 and shift = 3, pixels 0 .. 2 take source 0 and 3 .. 9 take 0 .. 6; for shift = -3,
// pixels 0 .. 6 take 3 .. 9 and the rest take 9.
template <class F>
void ShiftAdd16With(F add, uint16_t* p, uint16_t w, const uint16_t* q, int32_t n, int32_t shift) {
  // std::clamp needs a lower bound not above the upper one, and source pixel n - 1 must exist.
  if (n <= 0) return;
  // Pixels whose source lies inside the row form one contiguous run.
  const int64_t lo = std::clamp<int64_t>(shift, 0, n), hi = std::clamp<int64_t>(static_cast<int64_t>(n) + shift, 0, n);
  auto one = [&](int64_t i, int64_t s) {
    for (int c = 0; c < 4; ++c)
      p[4 * i + c] = static_cast<uint16_t>(p[4 * i + c] + ((static_cast<uint32_t>(w) * q[4 * s + c]) >> 16));
  };
  for (int64_t i = 0; i < lo; ++i) one(i, 0);
  if (hi > lo) add(p + 4 * lo, w, q + 4 * (lo - shift), static_cast<int32_t>(4 * (hi - lo)));
  for (int64_t i = std::max(lo, hi); i < n; ++i) one(i, n - 1);
}

// Flipping the top bit maps unsigned 0 .. 65535 onto signed -32768 .. 32767, which is a
// subtraction of 32768; a second flip restores the value.
ZV_AVX2 void FlipSign16Avx2(uint16_t* p, const uint16_t* q, int32_t n) {
  const __m256i s = _mm256_set1_epi16(static_cast<int16_t>(0x8000));
  int32_t i = 0;
  for (; i + 16 <= n; i += 16)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i),
                        _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + i)), s));
  for (; i < n; ++i) p[i] = q[i] ^ 0x8000;
}

// Computes p - q + 32768 limited to 0 .. 65535. With both top bits flipped the offsets cancel, the
// signed subtraction saturates, and the last flip adds 32768 back: p = 1000, q = 3000 gives -2000,
// stored as 30768.
ZV_AVX2 void DiffOffset16Avx2(uint16_t* p, const uint16_t* q, int32_t n) {
  const __m256i s = _mm256_set1_epi16(static_cast<int16_t>(0x8000));
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256i* pp = reinterpret_cast<__m256i*>(p + i);
    const __m256i a = _mm256_xor_si256(_mm256_loadu_si256(pp), s);
    const __m256i b = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + i)), s);
    _mm256_storeu_si256(pp, _mm256_xor_si256(_mm256_subs_epi16(a, b), s));
  }
  DiffOffset16Plain(p + i, q + i, n - i);
}

// The high half of w * q must fit a byte, which any w up to 256 ensures: (256 * 65535) >> 16 =
// 255. Above that the pack saturates while the scalar tail keeps the low byte, and the two would
// differ.
ZV_AVX2 void Scale16To8Avx2(uint8_t* out, const uint16_t* q, uint16_t w, int32_t n) {
  const __m256i vw = _mm256_set1_epi16(static_cast<int16_t>(w));
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i h = _mm256_mulhi_epu16(vw, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + i)));
    // Packing the two 128-bit halves keeps the order of values; a 256-bit pack works within each
    // half and would interleave them.
    const __m128i b = _mm_packus_epi16(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), b);
  }
  Scale16To8Plain(out + i, q + i, w, n - i);
}

// The 16-bit totals wrap, so starting from zero at most 257 rows of 255 fit: 257 * 255 = 65535.
ZV_AVX2 void AccumBytesAvx2(uint16_t* p, const uint8_t* q, int32_t n) {
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256i* pp = reinterpret_cast<__m256i*>(p + i);
    const __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i)));
    _mm256_storeu_si256(pp, _mm256_add_epi16(_mm256_loadu_si256(pp), b));
  }
  AccumBytesPlain(p + i, q + i, n - i);
}

ZV_AVX2 void AddI32Avx2(int32_t* p, const int32_t* q, int32_t n) {
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i* pp = reinterpret_cast<__m256i*>(p + i);
    _mm256_storeu_si256(pp, _mm256_add_epi32(_mm256_loadu_si256(pp), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + i))));
  }
  AddI32Plain(p + i, q + i, n - i);
}

}  // namespace

void AffineFPlain(float* p, float a, float b, int64_t n) {
  for (int64_t i = 0; i < n; ++i) p[i] = a * p[i] + b;
}
void AvxAffineF(float* p, float a, float b, int64_t n) {
  if (HasAvx()) AffineFAvx(p, a, b, n);
  else AffineFPlain(p, a, b, n);
}

void AddClampFPlain(float* p, int64_t n, float x) {
  for (int64_t i = 0; i < n; ++i) p[i] = AddClamp1(p[i], x);
}
void AvxAddClampF(float* p, int64_t n, float x) {
  if (HasAvx()) AddClampFAvx(p, n, x);
  else AddClampFPlain(p, n, x);
}

// Float form of the shifted add, with three floats per pixel and the same repeated edges. For n =
// 5 and shift = 2, pixels 0 and 1 use source 0, and AvxAxpyF gets the run pairing pixels 2 .. 4
// with sources 0 .. 2.
void ShiftAddF3(float* p, float w, const float* q, int n, int shift) {
  if (n <= 0) return;
  const int64_t lo = std::clamp<int64_t>(shift, 0, n), hi = std::clamp<int64_t>(static_cast<int64_t>(n) + shift, 0, n);
  auto one = [&](int64_t i, int64_t s) {
    for (int c = 0; c < 3; ++c) p[3 * i + c] += w * q[3 * s + c];
  };
  for (int64_t i = 0; i < lo; ++i) one(i, 0);
  if (hi > lo) AvxAxpyF(p + 3 * lo, w, q + 3 * (lo - shift), 3 * (hi - lo));
  for (int64_t i = std::max(lo, hi); i < n; ++i) one(i, n - 1);
}

// Writes the three minima to out[0 .. 2] and the maxima to out[3 .. 5], and returns the first
// channel's maximum. With no pixels the minima stay 1e20 and the maxima -1e20. A NaN fails both
// comparisons and is passed over.
double BoundsF3(const float* v, int n, double out[6]) {
  float lo[3] = {1e20f, 1e20f, 1e20f}, hi[3] = {-1e20f, -1e20f, -1e20f};
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) {
      lo[c] = std::min(lo[c], v[3 * i + c]);
      hi[c] = std::max(hi[c], v[3 * i + c]);
    }
  for (int c = 0; c < 3; ++c) out[c] = lo[c], out[3 + c] = hi[c];
  return out[3];
}

double BoundsD3(const double* v, int n, double out[6]) {
  double lo[3] = {1e20, 1e20, 1e20}, hi[3] = {-1e20, -1e20, -1e20};
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) {
      lo[c] = std::min(lo[c], v[3 * i + c]);
      hi[c] = std::max(hi[c], v[3 * i + c]);
    }
  for (int c = 0; c < 3; ++c) out[c] = lo[c], out[3 + c] = hi[c];
  return out[3];
}

// Adds to sumDiff and sumWeight without clearing them, so totals can run over many rows and must
// be set before the first.
void MaskedAbsDiffPlain(int channels, int row, const float* a, const float* b, int64_t offsetB, int64_t planeStride,
                        int64_t rowStride, int first, int end, double sumDiff[4], double sumWeight[4]) {
  if (end <= first) return;
  MaskedStarts(row, a, b, offsetB, rowStride, first);
  // The column count rounds up to groups of eight: first = 0, end = 10 reads columns 0 .. 15. Both
  // rows must be readable that far, and columns past end count unless a mask there is 0.
  MaskedAbsDiffRef(channels, a, b, planeStride, (end - first + 7) / 8, sumDiff, sumWeight);
}

void MaskedAbsDiff1(int row, const float* a, const float* b, int64_t offsetB, int64_t planeStride, int64_t rowStride,
                    int first, int end, double sumDiff[4], double sumWeight[4]) {
  // MaskedAbsDiffPlain must get the unmoved pointers, since it calls MaskedStarts itself.
  if (!HasAvx()) return MaskedAbsDiffPlain(1, row, a, b, offsetB, planeStride, rowStride, first, end, sumDiff, sumWeight);
  if (end <= first) return;
  MaskedStarts(row, a, b, offsetB, rowStride, first);
  MaskedAbsDiffAvx<1>(a, b, planeStride, (end - first + 7) / 8, sumDiff, sumWeight);
}

void MaskedAbsDiff3(int row, const float* a, const float* b, int64_t offsetB, int64_t planeStride, int64_t rowStride,
                    int first, int end, double sumDiff[4], double sumWeight[4]) {
  if (!HasAvx()) return MaskedAbsDiffPlain(3, row, a, b, offsetB, planeStride, rowStride, first, end, sumDiff, sumWeight);
  if (end <= first) return;
  MaskedStarts(row, a, b, offsetB, rowStride, first);
  MaskedAbsDiffAvx<3>(a, b, planeStride, (end - first + 7) / 8, sumDiff, sumWeight);
}

// Bit 3 of the index switches the colour, so entries 0 .. 7 hold a, 8 .. 15 hold b, and so on in
// runs of eight. Red is the lowest byte: a = 0x000000FF gives about 1 in outR and 0 in the others.
void SplatRgbPair(uint32_t a, uint32_t b, float outR[64], float outG[64], float outB[64]) {
  const float k = 1.0f / 255.0f;
  float* outs[3] = {outR, outG, outB};
  for (int c = 0; c < 3; ++c) {
    const float va = ((a >> (8 * c)) & 255) * k, vb = ((b >> (8 * c)) & 255) * k;
    for (int i = 0; i < 64; ++i) outs[c][i] = (i & 8) ? vb : va;
  }
}

void ScaleAdd16Plain(uint16_t* p, uint16_t w, const uint16_t* q, int32_t n) {
  for (int32_t i = 0; i < n; ++i) p[i] = static_cast<uint16_t>(p[i] + ((static_cast<uint32_t>(w) * q[i]) >> 16));
}
// SSE2 belongs to the x86-64 baseline, so no target attribute or feature check is needed.
void ScaleAdd16Sse(uint16_t* p, uint16_t w, const uint16_t* q, int32_t n) {
  const __m128i vw = _mm_set1_epi16(static_cast<int16_t>(w));
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128i* pp = reinterpret_cast<__m128i*>(p + i);
    _mm_storeu_si128(pp, _mm_add_epi16(_mm_loadu_si128(pp),
                                       _mm_mulhi_epu16(vw, _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i)))));
  }
  ScaleAdd16Plain(p + i, w, q + i, n - i);
}
void ScaleAdd16Avx(uint16_t* p, uint16_t w, const uint16_t* q, int32_t n) { ScaleAdd16Avx2(p, w, q, n); }

void ShiftAdd16Plain(uint16_t* p, uint16_t w, const uint16_t* q, int32_t n, int32_t shift) {
  ShiftAdd16With(ScaleAdd16Plain, p, w, q, n, shift);
}
void ShiftAdd16Sse(uint16_t* p, uint16_t w, const uint16_t* q, int32_t n, int32_t shift) {
  ShiftAdd16With(ScaleAdd16Sse, p, w, q, n, shift);
}
void ShiftAdd16Avx(uint16_t* p, uint16_t w, const uint16_t* q, int32_t n, int32_t shift) {
  ShiftAdd16With(ScaleAdd16Avx2, p, w, q, n, shift);
}

void FlipSign16Sse(uint16_t* p, const uint16_t* q, int32_t n) {
  const __m128i s = _mm_set1_epi16(static_cast<int16_t>(0x8000));
  int32_t i = 0;
  for (; i + 8 <= n; i += 8)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i),
                     _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i)), s));
  for (; i < n; ++i) p[i] = q[i] ^ 0x8000;
}
void FlipSign16Avx(uint16_t* p, const uint16_t* q, int32_t n) { FlipSign16Avx2(p, q, n); }

void DiffOffset16Plain(uint16_t* p, const uint16_t* q, int32_t n) {
  for (int32_t i = 0; i < n; ++i) p[i] = static_cast<uint16_t>(std::clamp(p[i] - q[i] + 32768, 0, 65535));
}
void DiffOffset16Sse(uint16_t* p, const uint16_t* q, int32_t n) {
  const __m128i s = _mm_set1_epi16(static_cast<int16_t>(0x8000));
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128i* pp = reinterpret_cast<__m128i*>(p + i);
    const __m128i a = _mm_xor_si128(_mm_loadu_si128(pp), s);
    const __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i)), s);
    _mm_storeu_si128(pp, _mm_xor_si128(_mm_subs_epi16(a, b), s));
  }
  DiffOffset16Plain(p + i, q + i, n - i);
}
void DiffOffset16Avx(uint16_t* p, const uint16_t* q, int32_t n) { DiffOffset16Avx2(p, q, n); }

void Scale16To8Plain(uint8_t* out, const uint16_t* q, uint16_t w, int32_t n) {
  for (int32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((static_cast<uint32_t>(w) * q[i]) >> 16);
}
void Scale16To8Sse(uint8_t* out, const uint16_t* q, uint16_t w, int32_t n) {
  const __m128i vw = _mm_set1_epi16(static_cast<int16_t>(w));
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i h = _mm_mulhi_epu16(vw, _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i)));
    // Just the low eight bytes are stored, which keeps the write inside the block; the second
    // operand of the pack is filler.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(h, h));
  }
  Scale16To8Plain(out + i, q + i, w, n - i);
}
void Scale16To8Avx(uint8_t* out, const uint16_t* q, uint16_t w, int32_t n) { Scale16To8Avx2(out, q, w, n); }

void AccumBytesPlain(uint16_t* p, const uint8_t* q, int32_t n) {
  for (int32_t i = 0; i < n; ++i) p[i] = static_cast<uint16_t>(p[i] + q[i]);
}
void AccumBytesAvx(uint16_t* p, const uint8_t* q, int32_t n) { AccumBytesAvx2(p, q, n); }

void AddI32Plain(int32_t* p, const int32_t* q, int32_t n) {
  // Adding as unsigned makes overflow wrap, as _mm_add_epi32 does; signed overflow would be
  // undefined.
  for (int32_t i = 0; i < n; ++i) p[i] = static_cast<int32_t>(static_cast<uint32_t>(p[i]) + static_cast<uint32_t>(q[i]));
}
void AddI32Sse(int32_t* p, const int32_t* q, int32_t n) {
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i* pp = reinterpret_cast<__m128i*>(p + i);
    _mm_storeu_si128(pp, _mm_add_epi32(_mm_loadu_si128(pp), _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i))));
  }
  AddI32Plain(p + i, q + i, n - i);
}
void AddI32Avx(int32_t* p, const int32_t* q, int32_t n) { AddI32Avx2(p, q, n); }

// Weights the first three lanes 1, 2, 1 and ignores the fourth: 100, 200, 300 give 800 >> 2 = 200.
// The largest sum, 4 * 65535, needs more than 16 bits, hence the uint32_t.
void Rgba16ToGray16(const uint16_t* src, uint16_t* dst, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t s = src[4 * i] + 2u * src[4 * i + 1] + src[4 * i + 2];
    dst[i] = static_cast<uint16_t>(s >> 2);
  }
}
