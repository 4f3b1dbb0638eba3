/*
 * Turns coefficient blocks into samples, at full or reduced size, and samples back into
 * coefficients. The full-size inverse transforms here dequantise, sum each row with integer
 * weights and then combine the rows; the vector and plain forms share one column pass, so both
 * follow the same saturating steps. Reduced sizes sum in 64 bits, and the smallest use floating
 * point. The selector maps a pair of scale shifts and the CPU's features to one of the inverse
 * functions.
 */
#include "prores/dct.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/cpufeat.h"
#include "prores/dct_common.h"

using namespace prores_dct;

namespace {

inline int16_t Sat16(int64_t v) { return (int16_t)std::clamp<int64_t>(v, -32768, 32767); }

// ---- column pass on 16-bit lanes, written once for the vector and the plain form ----

struct SseOps {
  typedef __m128i V;
  static V Add(V a, V b) { return _mm_adds_epi16(a, b); }
  static V Sub(V a, V b) { return _mm_subs_epi16(a, b); }
  static V MulHi(V a, int16_t c) { return _mm_mulhi_epi16(a, _mm_set1_epi16(c)); }
};

// Repeats the SSE2 operations lane by lane: sums and differences saturate at each step, and MulHi
// keeps the high 16 bits, rounding down. A difference here would make the two forms of ColumnPass
// disagree.
struct PlainOps {
  struct V {
    int16_t l[8];
  };
  static V Add(V a, V b) {
    V r;
    for (int i = 0; i < 8; ++i) r.l[i] = Sat16((int32_t)a.l[i] + b.l[i]);
    return r;
  }
  static V Sub(V a, V b) {
    V r;
    for (int i = 0; i < 8; ++i) r.l[i] = Sat16((int32_t)a.l[i] - b.l[i]);
    return r;
  }
  static V MulHi(V a, int16_t c) {
    V r;
    for (int i = 0; i < 8; ++i) r.l[i] = (int16_t)(((int32_t)a.l[i] * c) >> 16);
    return r;
  }
};

// Works in place on eight rows, one vector to a row, so all eight columns are transformed at once.
// Even rows form E0..E3 and odd rows O0..O3; their sums give output rows 0..3 and their
// differences the mirrored rows 7..4. The factor cos(k * pi / 16) shared by rows 1 and 7, 2 and 6,
// and 3 and 5 isn't applied here, so the row pass has to supply it through the row classes.
template <class O>
inline void ColumnPass(typename O::V *x) {
  typedef typename O::V V;
  V t1x1 = O::MulHi(x[1], 13036), t1x7 = O::MulHi(x[7], 13036);
  V a = O::Add(x[1], t1x7);
  V c = O::Sub(t1x1, x[7]);
  // 43790 / 65536 is too large for a signed 16-bit factor, so 43790 - 65536 = -21746 is used and
  // the input is added back. The factor -19195 below stands for 46341 in the same way.
  V t3x5 = O::Add(x[5], O::MulHi(x[5], -21746));
  V t3x3 = O::Add(x[3], O::MulHi(x[3], -21746));
  V b = O::Add(x[3], t3x5);
  V d = O::Sub(t3x3, x[5]);
  V e0 = O::Add(x[0], x[4]), e1 = O::Sub(x[0], x[4]);
  V f0 = O::Add(x[2], O::MulHi(x[6], 27146));
  V f1 = O::Sub(O::MulHi(x[2], 27146), x[6]);
  V E0 = O::Add(e0, f0), E3 = O::Sub(e0, f0), E1 = O::Add(e1, f1), E2 = O::Sub(e1, f1);
  V O0 = O::Add(a, b), O3 = O::Sub(c, d);
  V amb = O::Sub(a, b), cpd = O::Add(c, d);
  V s1 = O::Add(amb, cpd), s2 = O::Sub(amb, cpd);
  V O1 = O::Add(s1, O::MulHi(s1, -19195));
  V O2 = O::Add(s2, O::MulHi(s2, -19195));
  x[0] = O::Add(E0, O0);
  x[7] = O::Sub(E0, O0);
  x[1] = O::Add(E1, O1);
  x[6] = O::Sub(E1, O1);
  x[2] = O::Add(E2, O2);
  x[5] = O::Sub(E2, O2);
  x[3] = O::Add(E3, O3);
  x[4] = O::Sub(E3, O3);
}

// ---- reduced kernels: n-point bases, 32-bit products summed in 64 bits ----

constexpr int32_t WeightN(int n, int x, int k) {
  // The factor 8 / n rescales the n-point angle to the steps of the 8-point basis: x = 1, k = 1
  // gives index 6 for n = 4, and 3 for n = 8.
  return k == 0 ? kMagnitude[0][0] : Basis(0, (2 * x + 1) * k * (8 / n));
}

// Takes W by H coefficients packed without gaps but picks their weights from the full 8-wide
// table, hence the two strides. Nothing is rounded between the passes; the one rounding at the end
// adds half the divisor.
template <int W, int H>
void IdctReduced(const int16_t *coefs, int16_t *out, int32_t precision, const int16_t *weights) {
  int64_t rows[H][W];
  for (int u = 0; u < H; ++u)
    for (int x = 0; x < W; ++x) {
      int64_t s = 0;
      for (int v = 0; v < W; ++v)
        s += (int64_t)Dequant(coefs[u * W + v], weights[u * 8 + v]) * WeightN(W, x, v);
      rows[u][x] = s;
    }
  const int shift = 42 - precision;
  const int64_t round = (int64_t)1 << (shift - 1);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      int64_t s = 0;
      for (int u = 0; u < H; ++u) s += rows[u][x] * WeightN(H, y, u);
      out[y * W + x] = Sat16((s + round) >> shift);
    }
}

// Sets round-to-nearest for the floating-point kernels and restores the caller's mode.
struct NearestRounding {
  // Bits 0x6000 of MXCSR hold the rounding mode, and 0 there means nearest. The register is
  // written only if the caller had another mode.
  unsigned saved;
  NearestRounding() : saved(_mm_getcsr()) {
    if (saved & 0x6000) _mm_setcsr(saved & ~0x6000u);
  }
  ~NearestRounding() {
    if (saved & 0x6000) _mm_setcsr(saved);
  }
};

// The product is at most 2^30 in magnitude, so 32 bits hold it without saturation.
inline int32_t DequantWide(int16_t c, int16_t w) { return ((int32_t)c * w) >> 1; }

// Gives the averages of the two halves of an 8-sample line from its two lowest coefficients. s
// sums the first cosine over four samples, and the other half has the opposite sign. With d1 = 0
// both results are d0 * 2^(precision - 14), the same value as the 1 by 1 transform.
void HalfAverages(int32_t d0, int32_t d1, int16_t *first, int16_t *second, int32_t precision) {
  const double q = std::cos(M_PI / 4);
  const double s = std::cos(M_PI / 16) + std::cos(3 * M_PI / 16) + std::cos(5 * M_PI / 16) +
                   std::cos(7 * M_PI / 16);
  const double scale = std::ldexp(1.0, precision - 18);
  NearestRounding nearest;
  *first = Sat16((int64_t)std::nearbyint(scale * (16.0 * d0 + 8.0 * q * s * d1)));
  *second = Sat16((int64_t)std::nearbyint(scale * (16.0 * d0 - 8.0 * q * s * d1)));
}

}  // namespace

int32_t ProResIdctWeight(int32_t rowClass, int32_t x, int32_t k) { return Weight8(rowClass, x, k); }

void ProResIdct8x8(const int16_t *coefs, int16_t *out, int32_t precision, const int16_t *weights) {
  // With rows 1 to 7 zero, each column is constant, so one row sum is rounded once and copied to
  // all eight output rows. The shift of 28 - precision equals the full path's two shifts, 14 and
  // 14 - precision, taken together.
  if (RowsBeyondFirstZero(coefs)) {
    __m128i lo, hi;
    RowSums(DequantRow(coefs, weights, 0), 0, &lo, &hi);
    __m128i rnd = _mm_set1_epi32(1 << (27 - precision));
    __m128i sh = _mm_cvtsi32_si128(28 - precision);
    __m128i row = _mm_packs_epi32(_mm_sra_epi32(_mm_add_epi32(lo, rnd), sh),
                                  _mm_sra_epi32(_mm_add_epi32(hi, rnd), sh));
    for (int r = 0; r < 8; ++r) _mm_storeu_si128((__m128i *)(out + 8 * r), row);
    return;
  }
  __m128i x[8];
  for (int r = 0; r < 8; ++r) {
    __m128i lo, hi;
    RowSums(DequantRow(coefs, weights, r), kRowClass[r], &lo, &hi);
    __m128i rnd = _mm_set1_epi32(kRowRounding[r]);
    x[r] = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo, rnd), 14),
                           _mm_srai_epi32(_mm_add_epi32(hi, rnd), 14));
  }
  ColumnPass<SseOps>(x);
  // b is half the final divisor. Using b and b - 1 in a checkerboard sends ties up on half of the
  // pixels and down on the others: at precision 10, a value of 8 becomes (8 + 8) >> 4 = 1 or (8 +
  // 7) >> 4 = 0. These shifts need a precision of at most 13.
  const int16_t b = (int16_t)(1 << (13 - precision));
  const __m128i even = _mm_setr_epi16(b, b - 1, b, b - 1, b, b - 1, b, b - 1);
  const __m128i odd = _mm_setr_epi16(b - 1, b, b - 1, b, b - 1, b, b - 1, b);
  const __m128i sh = _mm_cvtsi32_si128(14 - precision);
  for (int r = 0; r < 8; ++r)
    _mm_storeu_si128((__m128i *)(out + 8 * r), _mm_sra_epi16(_mm_adds_epi16(x[r], (r & 1) ? odd : even), sh));
}

void ProResIdct8x8Plain(const int16_t *coefs, int16_t *out, int32_t precision,
                        const int16_t *weights) {
  int16_t d[64];
  bool rowOnly = true;
  for (int i = 0; i < 64; ++i) {
    d[i] = Dequant(coefs[i], weights[i]);
    if (i >= 8 && coefs[i] != 0) rowOnly = false;
  }
  int32_t sums[8];
  if (rowOnly) {
    RowSumsPlain(d, 0, sums);
    for (int x = 0; x < 8; ++x) {
      // Adding as unsigned wraps on overflow as the vector addition does, where signed overflow
      // would be undefined.
      int16_t v = Sat16((int32_t)((uint32_t)sums[x] + (1u << (27 - precision))) >> (28 - precision));
      for (int r = 0; r < 8; ++r) out[8 * r + x] = v;
    }
    return;
  }
  PlainOps::V x[8];
  for (int r = 0; r < 8; ++r) {
    RowSumsPlain(d + 8 * r, kRowClass[r], sums);
    for (int c = 0; c < 8; ++c)
      x[r].l[c] = Sat16((int32_t)((uint32_t)sums[c] + (uint32_t)kRowRounding[r]) >> 14);
  }
  ColumnPass<PlainOps>(x);
  const int b = 1 << (13 - precision);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c)
      out[8 * r + c] = (int16_t)(Sat16((int32_t)x[r].l[c] + b - ((r + c) & 1)) >> (14 - precision));
}

// The floating-point form of the 8 by 8 inverse: row sums stay integers, and the column step uses
// the butterflies of ColumnPass without saturating between steps. It has no shortcut for blocks
// with only a first row.
void ProResIdct8x8AvxPlain(const int16_t *coefs, int16_t *out, int32_t precision,
                           const int16_t *weights) {
  NearestRounding nearest;
  int16_t d[64];
  for (int i = 0; i < 64; ++i) d[i] = Dequant(coefs[i], weights[i]);
  const float scale = std::ldexp(1.0f, precision - 28);
  // Row 0 enters all eight outputs of a column with factor one, so a bias added there shifts them
  // all. Results in the normal range become positive, and truncation then rounds to nearest: at
  // precision 10, -3.2 + 512.5 = 509.3 becomes 509, and taking off 512 gives -3.
  const float bias = std::ldexp(1.0f, precision - 1) + 0.5f;
  float x[8][8];
  int32_t sums[8];
  for (int r = 0; r < 8; ++r) {
    RowSumsPlain(d + 8 * r, kRowClass[r], sums);
    for (int c = 0; c < 8; ++c) x[r][c] = (float)sums[c] * scale;
  }
  for (int c = 0; c < 8; ++c) {
    float X0 = x[0][c] + bias;
    float a = x[1][c] + kTan1 * x[7][c], cc = kTan1 * x[1][c] - x[7][c];
    float b = x[3][c] + kTan3 * x[5][c], dd = kTan3 * x[3][c] - x[5][c];
    float e0 = X0 + x[4][c], e1 = X0 - x[4][c];
    float f0 = x[2][c] + kTan2 * x[6][c], f1 = kTan2 * x[2][c] - x[6][c];
    float E0 = e0 + f0, E3 = e0 - f0, E1 = e1 + f1, E2 = e1 - f1;
    float O0 = a + b, O3 = cc - dd, amb = a - b, cpd = cc + dd;
    float O1 = (amb + cpd) * kCos4, O2 = (amb - cpd) * kCos4;
    float y[8] = {E0 + O0, E1 + O1, E2 + O2, E3 + O3, E3 - O3, E2 - O2, E1 - O1, E0 - O0};
    for (int r = 0; r < 8; ++r) {
      float f = y[r];
      // NaN and values outside the 32-bit range become INT32_MIN, as SSE's truncating conversion
      // returns, and the cast itself stays defined.
      int32_t t = (f >= -2147483648.0f && f < 2147483648.0f) ? (int32_t)f : INT32_MIN;
      // The first saturation comes before the offset is removed, so at precision 10 the largest
      // result is 32767 - 512 = 32255.
      out[8 * r + c] = Sat16((int32_t)Sat16(t) - (1 << (precision - 1)));
    }
  }
}

// Width comes first in these names, as in the template: 8x4 has 8 columns and 4 rows and belongs
// to a vertical shift of 1.
void ProResIdct8x4(const int16_t *c, int16_t *o, int32_t p, const int16_t *w) { IdctReduced<8, 4>(c, o, p, w); }
void ProResIdct4x8(const int16_t *c, int16_t *o, int32_t p, const int16_t *w) { IdctReduced<4, 8>(c, o, p, w); }
void ProResIdct4x4(const int16_t *c, int16_t *o, int32_t p, const int16_t *w) { IdctReduced<4, 4>(c, o, p, w); }
void ProResIdct4x2(const int16_t *c, int16_t *o, int32_t p, const int16_t *w) { IdctReduced<4, 2>(c, o, p, w); }
void ProResIdct2x4(const int16_t *c, int16_t *o, int32_t p, const int16_t *w) { IdctReduced<2, 4>(c, o, p, w); }
void ProResIdct2x2(const int16_t *c, int16_t *o, int32_t p, const int16_t *w) { IdctReduced<2, 2>(c, o, p, w); }

void ProResIdct2x1(const int16_t *coefs, int16_t *out, int32_t precision, const int16_t *weights) {
  HalfAverages(DequantWide(coefs[0], weights[0]), DequantWide(coefs[1], weights[1]), &out[0], &out[1],
               precision);
}

void ProResIdct1x2(const int16_t *coefs, int16_t *out, int32_t precision, const int16_t *weights) {
  // The second coefficient belongs to the next row, so its weight is entry 8 of the 8-wide table
  // although the coefficients are packed.
  HalfAverages(DequantWide(coefs[0], weights[0]), DequantWide(coefs[1], weights[8]), &out[0], &out[1],
               precision);
}

void ProResIdct1x1(const int16_t *coefs, int16_t *out, int32_t precision, const int16_t *weights) {
  NearestRounding nearest;
  out[0] = Sat16((int64_t)std::nearbyint(std::ldexp((double)DequantWide(coefs[0], weights[0]), precision - 14)));
}

ProResInverseTransform ProResSelectInverseTransform(int32_t hshift, int32_t vshift, bool hasAvx) {
  // Both shifts must lie in 0..3, or the keys would overlap. Shifts of 1 and 2 give key 6, a block
  // 4 wide and 2 high; pairs that differ by more than 1 have no transform and return null.
  switch (hshift * 4 + vshift) {
    case 0: return !hasAvx ? ProResIdct8x8 : (CpuFeatures & CPU_AVX2) ? ProResIdct8x8Avx2 : ProResIdct8x8Avx;
    case 1: return ProResIdct8x4;
    case 4: return ProResIdct4x8;
    case 5: return ProResIdct4x4;
    case 6: return ProResIdct4x2;
    case 9: return ProResIdct2x4;
    case 10: return ProResIdct2x2;
    case 11: return ProResIdct2x1;
    case 14: return ProResIdct1x2;
    case 15: return ProResIdct1x1;
    default: return nullptr;
  }
}

void ProResForwardDct(const int16_t *in, int16_t *out) {
  int16_t src[64];
  // The copy lets in and out be the same block.
  std::memcpy(src, in, sizeof src);
  bool flat = true;
  for (int i = 1; i < 64 && flat; ++i) flat = src[i] == src[0];
  if (flat) {
    // A flat block of value v has only a DC term, 8 * v in the orthonormal transform, so half of
    // it is 4 * v. Samples from -8192 to 8191 keep that within 16 bits.
    int16_t dc = (int16_t)(uint16_t)(4u * (uint32_t)(int32_t)src[0]);
    std::memset(out, 0, 64 * sizeof(int16_t));
    out[0] = dc;
    return;
  }
  // Separable sums with 2^14 basis weights: S = sum x W[u][r] W[v][c] at scale 2^28; the
  // result is half the orthonormal transform, S / 2^32.
  int64_t cols[8][8];  // [u][c]
  for (int u = 0; u < 8; ++u)
    for (int c = 0; c < 8; ++c) {
      int64_t s = 0;
      for (int r = 0; r < 8; ++r) s += (int64_t)src[8 * r + c] * Weight8(0, r, u);
      cols[u][c] = s;
    }
  for (int u = 0; u < 8; ++u)
    for (int v = 0; v < 8; ++v) {
      int64_t s = 0;
      for (int c = 0; c < 8; ++c) s += cols[u][c] * Weight8(0, c, v);
      // Adding 2^31 before the shift rounds to nearest, with ties going up.
      out[8 * u + v] = Sat16((s + ((int64_t)1 << 31)) >> 32);
    }
}
