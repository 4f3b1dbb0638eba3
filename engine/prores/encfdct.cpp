// The encoder's forward DCT: the shared transform's exact results (half the orthonormal
// DCT, rounded from the same integer basis) computed with vector sums.
#include <emmintrin.h>

#include "prores/dct.h"
#include "prores/dct_common.h"
#include "prores/encoder.h"

namespace {

// Transforms an 8x8 block of 16-bit samples in two passes driven by tables built at compile time.
// The column pass multiplies and adds pairs of rows in 32-bit integers, the row pass accumulates
// those sums in doubles, and the result is rounded by floor and saturated to 16 bits. A block with
// a sample beyond the range in which the integer pass is exact goes whole to ProResForwardDct.
struct FdctTables {
  alignas(16) int16_t pairs[8][4][8];  // [u][row pair p]: (W[2p][u], W[2p+1][u]) repeated
  alignas(16) double rows[8][8];       // [c][v] = W[c][v]
};

constexpr FdctTables MakeTables() {
  FdctTables t{};
  for (int u = 0; u < 8; ++u)
    for (int p = 0; p < 4; ++p)
      for (int i = 0; i < 4; ++i) {
        t.pairs[u][p][2 * i] = int16_t(prores_dct::Weight8(0, 2 * p, u));
        t.pairs[u][p][2 * i + 1] = int16_t(prores_dct::Weight8(0, 2 * p + 1, u));
      }
  for (int c = 0; c < 8; ++c)
    for (int v = 0; v < 8; ++v) t.rows[c][v] = prores_dct::Weight8(0, c, v);
  return t;
}

constexpr FdctTables kTables = MakeTables();

// Two doubles, rounded as (s + 2^31) >> 32 of the integer sum, to two int32 lanes.
inline __m128i RoundPair(__m128d s) {
  const __m128d v = _mm_add_pd(_mm_mul_pd(s, _mm_set1_pd(1.0 / 4294967296.0)), _mm_set1_pd(0.5));
  __m128i t = _mm_cvttpd_epi32(v);
  const __m128d back = _mm_cvtepi32_pd(t);
  // Truncation goes toward zero, so a negative value can land one too high: -1.3 becomes -1, the
  // compare gives -1 and the sum is -2. The shuffle gathers the two 64-bit masks into the low
  // lanes; the upper lanes carry nothing useful and the caller's unpack drops them.
  const __m128i over = _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmpgt_pd(back, v)), 0x08);
  return _mm_add_epi32(t, over);  // floor
}

}  // namespace

void ProResEncoderForwardDct(const int16_t *in, int16_t *out) {
  __m128i x[8];
  __m128i hi = _mm_set1_epi16(-32768), lo = _mm_set1_epi16(32767);
  for (int r = 0; r < 8; ++r) {
    x[r] = _mm_loadu_si128((const __m128i *)(in + 8 * r));
    hi = _mm_max_epi16(hi, x[r]);
    lo = _mm_min_epi16(lo, x[r]);
  }
  // the 32-bit column sums are exact for samples within +-2900
  const __m128i range = _mm_or_si128(_mm_cmpgt_epi16(hi, _mm_set1_epi16(2900)),
                                     _mm_cmplt_epi16(lo, _mm_set1_epi16(-2900)));
  if (_mm_movemask_epi8(range)) {
    ProResForwardDct(in, out);
    return;
  }
  __m128i pl[4], ph[4];
  for (int p = 0; p < 4; ++p) {
    // Interleaving rows 2p and 2p+1 puts two samples of a column side by side, so one madd yields
    // their weighted sum for four columns.
    pl[p] = _mm_unpacklo_epi16(x[2 * p], x[2 * p + 1]);
    ph[p] = _mm_unpackhi_epi16(x[2 * p], x[2 * p + 1]);
  }
  for (int u = 0; u < 8; ++u) {
    __m128i sl = _mm_setzero_si128(), sh = _mm_setzero_si128();
    for (int p = 0; p < 4; ++p) {
      const __m128i w = _mm_load_si128((const __m128i *)kTables.pairs[u][p]);
      sl = _mm_add_epi32(sl, _mm_madd_epi16(pl[p], w));
      sh = _mm_add_epi32(sh, _mm_madd_epi16(ph[p], w));
    }
    alignas(16) int32_t cols[8];
    _mm_store_si128((__m128i *)cols, sl);
    _mm_store_si128((__m128i *)(cols + 4), sh);
    // acc[q] collects outputs 2q and 2q+1 of this row. Eight products of a 32-bit sum and a 16-bit
    // weight stay below 2^50, so the doubles add up without rounding.
    __m128d acc[4] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
    for (int c = 0; c < 8; ++c) {
      const __m128d k = _mm_set1_pd(double(cols[c]));
      for (int q = 0; q < 4; ++q) acc[q] = _mm_add_pd(acc[q], _mm_mul_pd(k, _mm_load_pd(&kTables.rows[c][2 * q])));
    }
    const __m128i r01 = _mm_unpacklo_epi64(RoundPair(acc[0]), RoundPair(acc[1]));
    const __m128i r23 = _mm_unpacklo_epi64(RoundPair(acc[2]), RoundPair(acc[3]));
    _mm_storeu_si128((__m128i *)(out + 8 * u), _mm_packs_epi32(r01, r23));
  }
}
