// 16-bit fixed-point kernels: SSE2 (the x86-64 baseline) and AVX2 forms.
#include "imaging/kernels16.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <utility>
#include <cstring>
#include <vector>

#include "foundation/cpufeat.h"

// Computes the inner loops of 16-bit and float image filtering: weighted sums of four-channel
// pixels, weighted sums over rows or along one line, and the subtraction of a blurred row. Many
// kernels exist in several instruction-set forms, with an entry of the plain name that picks one
// from CpuFeatures at each call. The suffixed forms run their instructions unconditionally, so
// whoever calls one directly must know the processor has them. Vector loops leave their last
// elements to scalar code that follows the same rounding, so where a row is split does not show in
// its values.
#define ZV_AVX2 __attribute__((target("avx2")))
// g++ fuses a product and a sum into a multiply-add where the target has one;
// clang fuses only within one expression.
#if defined(__clang__)
#define ZV_NO_FMA_FUSING
#else
// TapSumFAvx512 needs this because AVX-512F includes fused multiply-add. A fused step rounds once
// where a separate product and sum round twice, so its last bits could differ from the SSE and
// AVX2 forms.
#define ZV_NO_FMA_FUSING __attribute__((optimize("fp-contract=off")))
#endif

namespace {

// Turns four channel sums into one pixel, channel c in bits 16c to 16c + 15. Weights count in
// units of 1/16384 and the sums were taken over values lowered by 32768. A pixel of 40000 under
// the single weight 16384 sums to 7232 * 16384, shifts back to 7232 and is stored as 40000.
inline uint64_t PackResult(const int64_t acc[4]) {
  uint64_t out = 0;
  for (int c = 0; c < 4; ++c) {
    // The shift rounds towards minus infinity, with no half added first: a sum of -1 becomes -1,
    // not 0. The vector forms shift the same way, so the results agree.
    int64_t v = acc[c] >> 14;
    // Negative weights can push a sum past the pixel range. The clamp comes before the offset is
    // added back, so 40000 becomes 32767 and is stored as 65535 instead of wrapping.
    v = v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
    out |= static_cast<uint64_t>(static_cast<uint16_t>(v + 32768)) << (16 * c);
  }
  return out;
}

// Does PackResult's work on 32-bit sums. The two agree only while no lane has wrapped: biased
// samples reach 32768 in size, so the absolute weights of one set must total less than 65536, four
// times the unit weight of 16384.
inline uint64_t PackLanes(__m128i acc) {
  // acc: four int32 lane sums
  __m128i v = _mm_srai_epi32(acc, 14);
  // The saturating pack is the clamp to the int16 range. It writes the four values twice, and only
  // the low 64 bits are returned.
  v = _mm_packs_epi32(v, v);
  // Flipping the top bit of an int16 equals adding 32768 in uint16: -32768 becomes 0 and 32767
  // becomes 65535.
  v = _mm_xor_si128(v, _mm_set1_epi16(static_cast<short>(0x8000)));
  return static_cast<uint64_t>(_mm_cvtsi128_si64(v));
}

}  // namespace

// The reference form: weights lie in pixel order, n may be any count, and the 64-bit sums leave
// room that the 32-bit lanes of the vector forms lack. With n of 0 every channel comes out as
// 32768, the middle of the range, because the bias is added back to an empty sum.
uint64_t Resample16Plain(const uint16_t* pixels, const int16_t* weights, int32_t n) {
  int64_t acc[4] = {0, 0, 0, 0};
  for (int32_t k = 0; k < n; ++k)
    for (int c = 0; c < 4; ++c)
      acc[c] += static_cast<int64_t>(weights[k]) * (static_cast<int64_t>(pixels[4 * k + c]) - 32768);
  return PackResult(acc);
}

// Expects each eight weights in the order w0 w2 w4 w6 w1 w3 w5 w7, unlike Resample16Plain and
// Resample16Avx, which take them in pixel order; a weight array made for one layout gives wrong
// pixels in the other. Every group that is begun is read whole, so n of 5 still reads eight pixels
// and eight weights, and the padding weights must be zero.
uint64_t Resample16Sse(const uint16_t* pixels, const int16_t* weights, int32_t n) {
  // The multiply-add below takes signed 16-bit factors. Flipping the top bit subtracts 32768 from
  // each sample and brings 0..65535 into that range; PackLanes undoes it at the end.
  const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
  __m128i acc = _mm_setzero_si128();
  for (int32_t g = 0; g < n; g += 8, pixels += 32, weights += 8) {
    const __m128i wr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights));
    // Regrouped w0 w2 w4 w6 w1 w3 w5 w7 back to pairs (w0 w1) (w2 w3) ...
    const __m128i wn = _mm_unpacklo_epi16(wr, _mm_srli_si128(wr, 8));
    // Each pass handles four pixels: q = 0 takes pixels 0 to 3 with weight pairs 0 and 1, q = 1
    // takes pixels 4 to 7 with pairs 2 and 3.
    for (int q = 0; q < 2; ++q) {
      const __m128i a = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16 * q)), bias);
      const __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16 * q + 8)), bias);
      // a = p0 p1, b = p2 p3 (of this half group)
      const __m128i ev = _mm_unpacklo_epi64(a, b);  // p0 p2
      const __m128i od = _mm_unpackhi_epi64(a, b);  // p1 p3
      const __m128i m01 = _mm_unpacklo_epi16(ev, od);  // p0/p1 per lane
      const __m128i m23 = _mm_unpackhi_epi16(ev, od);  // p2/p3 per lane
      const __m128i w01 = q ? _mm_shuffle_epi32(wn, 0xAA) : _mm_shuffle_epi32(wn, 0x00);
      const __m128i w23 = q ? _mm_shuffle_epi32(wn, 0xFF) : _mm_shuffle_epi32(wn, 0x55);
      // With two pixels interleaved channel by channel, one 32-bit lane receives p0[c] * w0 +
      // p1[c] * w1. Each lane therefore stays with one channel through the whole loop.
      acc = _mm_add_epi32(acc, _mm_madd_epi16(m01, w01));
      acc = _mm_add_epi32(acc, _mm_madd_epi16(m23, w23));
    }
  }
  return PackLanes(acc);
}

// Works on eight pixels a step with the weights in plain pixel order. As in the SSE form, a group
// that is begun is read whole, so pixels and weights must extend to a multiple of eight, with zero
// weights in the padding.
ZV_AVX2 uint64_t Resample16Avx(const uint16_t* pixels, const int16_t* weights, int32_t n) {
  const __m256i bias = _mm256_set1_epi16(static_cast<short>(0x8000));
  // The selectors match the pixel order that the in-lane unpacks produce. lo holds p0/p1 in its
  // low half and p2/p3 in its high half, so sel01 puts weight pair 0 in the four low lanes and
  // pair 1 in the four high ones; sel23 does the same for hi.
  const __m256i sel01 = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
  const __m256i sel23 = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
  __m256i acc = _mm256_setzero_si256();
  for (int32_t g = 0; g < n; g += 8, pixels += 32, weights += 8) {
    const __m256i y0 = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels)), bias);
    const __m256i y1 = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 16)), bias);
    // 128-bit halves: y0 = (p0 p1)(p2 p3), y1 = (p4 p5)(p6 p7)
    const __m256i ev = _mm256_unpacklo_epi64(y0, y1);  // (p0 p4)(p2 p6)
    const __m256i od = _mm256_unpackhi_epi64(y0, y1);  // (p1 p5)(p3 p7)
    const __m256i lo = _mm256_unpacklo_epi16(ev, od);  // (p0/p1)(p2/p3)
    const __m256i hi = _mm256_unpackhi_epi16(ev, od);  // (p4/p5)(p6/p7)
    const __m256i w = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(weights)));
    // 32-bit pairs of w: 0 = (w0 w1), 1 = (w2 w3), 2 = (w4 w5), 3 = (w6 w7)
    const __m256i wlo = _mm256_permutevar8x32_epi32(w, sel01);
    const __m256i whi = _mm256_permutevar8x32_epi32(w, sel23);
    acc = _mm256_add_epi32(acc, _mm256_madd_epi16(lo, wlo));
    acc = _mm256_add_epi32(acc, _mm256_madd_epi16(hi, whi));
  }
  // Both halves hold sums for the same four channels. They are added before PackLanes shifts, so
  // the rounding down happens once per channel and not once per half.
  const __m128i s = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  return PackLanes(s);
}

// Applies several weight sets to the same pixels and writes one packed pixel for each. Biasing and
// interleaving the pixels does not depend on the weights, so it is done once up front; the loop
// over the sets then only loads, spreads, multiplies and adds. Each set is in pixel order, as for
// Resample16Avx.
ZV_AVX2 void Resample16AvxMany(const uint16_t* pixels, const int16_t* const* weights, int32_t count, int32_t n,
                               uint64_t* out) {
  const __m256i bias = _mm256_set1_epi16(static_cast<short>(0x8000));
  const __m256i sel01 = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
  const __m256i sel23 = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
  // The pixels' lanes as Resample16Avx pairs them, once for every weight set.
  constexpr int32_t kMaxGroups = 8;
  __m256i lo[kMaxGroups], hi[kMaxGroups];
  // Unlike Resample16Avx this counts whole groups only, and at most eight to fit the arrays. So n
  // should be a multiple of 8 no greater than 64: with 20, only the first 16 pixels would take
  // part.
  const int32_t groups = std::min(n / 8, kMaxGroups);
  for (int32_t g = 0; g < groups; ++g, pixels += 32) {
    const __m256i y0 = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels)), bias);
    const __m256i y1 = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 16)), bias);
    const __m256i ev = _mm256_unpacklo_epi64(y0, y1), od = _mm256_unpackhi_epi64(y0, y1);
    lo[g] = _mm256_unpacklo_epi16(ev, od), hi[g] = _mm256_unpackhi_epi16(ev, od);
  }
  for (int32_t i = 0; i < count; ++i) {
    __m256i acc = _mm256_setzero_si256();
    for (int32_t g = 0; g < groups; ++g) {
      const __m256i w = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(weights[i] + 8 * g)));
      acc = _mm256_add_epi32(acc, _mm256_madd_epi16(lo[g], _mm256_permutevar8x32_epi32(w, sel01)));
      acc = _mm256_add_epi32(acc, _mm256_madd_epi16(hi[g], _mm256_permutevar8x32_epi32(w, sel23)));
    }
    out[i] = PackLanes(_mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1)));
  }
}

// Moves the weight spreading that Resample16Avx performs on every call into a table made once per
// set of 16 weights, given row by row. The Rows4 and Block kernels then need only plain loads for
// their weights. Block q serves row q of the neighbourhood.
void PrepareResample16Rows4(const int16_t* weights, int16_t prepared[64]) {
  // Block q: the pair (w[4q], w[4q+1]) in its four low int32, (w[4q+2],
  // w[4q+3]) in the four high ones, as Resample16Avx spreads them.
  for (int32_t q = 0; q < 4; ++q)
    for (int32_t lane = 0; lane < 8; ++lane) {
      // For q = 1, lanes 0 to 3 take pair 4 and lanes 4 to 7 take pair 6: entries 16 to 23 hold w4
      // w5 four times and entries 24 to 31 hold w6 w7 four times.
      const int32_t pair = 4 * q + (lane < 4 ? 0 : 2);
      prepared[16 * q + 2 * lane] = weights[pair];
      prepared[16 * q + 2 * lane + 1] = weights[pair + 1];
    }
}

// The 4 x 4 neighbourhood at rows (row k at rows + k * stride), biased to
// int16 and paired as Resample16Avx pairs its pixels: lo[g] and hi[g] hold
// rows 2g and 2g + 1.
ZV_AVX2 inline void PairRows4(const uint16_t* rows, int64_t stride, __m256i lo[2], __m256i hi[2]) {
  const __m256i bias = _mm256_set1_epi16(static_cast<short>(0x8000));
  for (int32_t g = 0; g < 2; ++g) {
    // The stride counts uint16 values, not bytes or pixels. Each 256-bit load takes 16 of them,
    // the four pixels of one row, and needs no alignment.
    const uint16_t* r = rows + 2 * g * stride;
    const __m256i y0 = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r)), bias);
    const __m256i y1 = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + stride)), bias);
    const __m256i ev = _mm256_unpacklo_epi64(y0, y1), od = _mm256_unpackhi_epi64(y0, y1);
    lo[g] = _mm256_unpacklo_epi16(ev, od), hi[g] = _mm256_unpackhi_epi16(ev, od);
  }
}

// Produces one packed pixel per prepared weight set from a single 4 x 4 neighbourhood. The rows
// are paired once, before the loop, so a further set costs four multiply-adds and the packing. The
// sets must come from PrepareResample16Rows4; raw weights have a different layout.
ZV_AVX2 void Resample16AvxRows4(const uint16_t* rows, int64_t stride, const int16_t* const* prepared, int32_t count,
                                uint64_t* out) {
  __m256i lo[2], hi[2];
  PairRows4(rows, stride, lo, hi);
  for (int32_t i = 0; i < count; ++i) {
    const __m256i* w = reinterpret_cast<const __m256i*>(prepared[i]);
    __m256i acc = _mm256_madd_epi16(lo[0], _mm256_loadu_si256(w));
    acc = _mm256_add_epi32(acc, _mm256_madd_epi16(hi[0], _mm256_loadu_si256(w + 1)));
    acc = _mm256_add_epi32(acc, _mm256_madd_epi16(lo[1], _mm256_loadu_si256(w + 2)));
    acc = _mm256_add_epi32(acc, _mm256_madd_epi16(hi[1], _mm256_loadu_si256(w + 3)));
    out[i] = PackLanes(_mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1)));
  }
}

// Four outputs of Resample16AvxRows4 from their 32-bit sums, stored as four
// consecutive pixels.
ZV_AVX2 inline void StoreFour(__m256i a, __m256i b, __m256i c, __m256i d, uint16_t* out) {
  // Folds two outputs at a time: 0x20 gathers the low halves of a and b, 0x31 their high halves,
  // and the sum holds the four channels of output a below those of output b.
  const __m256i ab = _mm256_add_epi32(_mm256_permute2x128_si256(a, b, 0x20), _mm256_permute2x128_si256(a, b, 0x31));
  const __m256i cd = _mm256_add_epi32(_mm256_permute2x128_si256(c, d, 0x20), _mm256_permute2x128_si256(c, d, 0x31));
  // 64-bit lanes A C B D after the in-lane pack.
  const __m256i v = _mm256_xor_si256(_mm256_packs_epi32(_mm256_srai_epi32(ab, 14), _mm256_srai_epi32(cd, 14)),
                                     _mm256_set1_epi16(static_cast<short>(0x8000)));
  // The pack works within 128-bit halves and interleaves the two pairs. 0xD8 picks 64-bit lanes 0,
  // 2, 1, 3, which turns A C B D into A B C D.
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute4x64_epi64(v, 0xD8));
}

// The 32-bit lane sums of one prepared weight set over the paired rows.
ZV_AVX2 inline __m256i SumRows4(const __m256i lo[2], const __m256i hi[2], const int16_t* p) {
  const __m256i* w = reinterpret_cast<const __m256i*>(p);
  const __m256i a = _mm256_add_epi32(_mm256_madd_epi16(lo[0], _mm256_loadu_si256(w)),
                                     _mm256_madd_epi16(hi[0], _mm256_loadu_si256(w + 1)));
  const __m256i b = _mm256_add_epi32(_mm256_madd_epi16(lo[1], _mm256_loadu_si256(w + 2)),
                                     _mm256_madd_epi16(hi[1], _mm256_loadu_si256(w + 3)));
  return _mm256_add_epi32(a, b);
}

// Fills a grid of nrows by cols output pixels from one neighbourhood, with one prepared weight set
// per grid position stored row after row. Outputs are written in fours and a remainder is not
// written, so cols must be a multiple of 4. outStride counts uint16 values from one output row to
// the next.
ZV_AVX2 void Resample16AvxBlock4(const uint16_t* rows, int64_t stride, const int16_t (*prepared)[64], int32_t cols,
                                 int32_t nrows, uint16_t* out, int64_t outStride) {
  __m256i lo[2], hi[2];
  PairRows4(rows, stride, lo, hi);
  for (int32_t r = 0; r < nrows; ++r, out += outStride)
    for (int32_t c = 0; c + 4 <= cols; c += 4) {
      // With cols of 8, row 2 and column 4 use set 2 * 8 + 4 = 20, and p[0] to p[3] serve the four
      // adjacent outputs.
      const int16_t(*p)[64] = prepared + r * cols + c;
      StoreFour(SumRows4(lo, hi, p[0]), SumRows4(lo, hi, p[1]), SumRows4(lo, hi, p[2]), SumRows4(lo, hi, p[3]),
                out + 4 * c);
    }
}

// Reports which of the four rows carry any weight, as bits 0 to 3. A set that weighs only rows 1
// and 2 gives binary 0110, or 6. The bit order is the one SumRows4Of tests, which lets the mask
// choose a kernel.
uint8_t Rows4Blocks(const int16_t prepared[64]) {
  uint8_t m = 0;
  for (int32_t b = 0; b < 4; ++b)
    for (int32_t i = 16 * b; i < 16 * b + 16; ++i)
      if (prepared[i]) m = static_cast<uint8_t>(m | (1 << b));
  return m;
}

namespace {

// SumRows4 over the blocks of M only (bit 0: lo[0], 1: hi[0], 2: lo[1],
// 3: hi[1]); the others carry zero weights.
template <int M>
ZV_AVX2 inline __m256i SumRows4Of(const __m256i lo[2], const __m256i hi[2], const int16_t* p) {
  const __m256i* w = reinterpret_cast<const __m256i*>(p);
  // Sums with the zero vector fold away.
  __m256i acc = _mm256_setzero_si256();
  // The tests are settled at compile time, so a block left out of M costs neither a load nor a
  // multiply. Leaving it out changes nothing in the sum as long as all its weights really are
  // zero.
  if constexpr ((M & 1) != 0) acc = _mm256_add_epi32(acc, _mm256_madd_epi16(lo[0], _mm256_loadu_si256(w)));
  if constexpr ((M & 2) != 0) acc = _mm256_add_epi32(acc, _mm256_madd_epi16(hi[0], _mm256_loadu_si256(w + 1)));
  if constexpr ((M & 4) != 0) acc = _mm256_add_epi32(acc, _mm256_madd_epi16(lo[1], _mm256_loadu_si256(w + 2)));
  if constexpr ((M & 8) != 0) acc = _mm256_add_epi32(acc, _mm256_madd_epi16(hi[1], _mm256_loadu_si256(w + 3)));
  return acc;
}

// Neighbourhoods paired at a time by Resample16AvxBlockRun4. The paired rows are kept for all
// output rows of the chunk, and at 128 bytes each, 16 of them take 2048 bytes of stack.
constexpr int32_t kRunChunk = 16;

// One row of sub-pixels (cols of them, prepared p) for n paired neighbourhoods.
template <int M>
ZV_AVX2 void BlockRowRun(const __m256i (*lo)[2], const __m256i (*hi)[2], int32_t n, const int16_t (*p)[64],
                         int32_t cols, uint16_t* out) {
  // Each neighbourhood yields cols adjacent output pixels, that is 4 * cols values, so the next
  // one continues where this one ended in the same output row.
  for (int32_t k = 0; k < n; ++k, out += 4 * cols)
    for (int32_t c = 0; c + 4 <= cols; c += 4)
      StoreFour(SumRows4Of<M>(lo[k], hi[k], p[c]), SumRows4Of<M>(lo[k], hi[k], p[c + 1]),
                SumRows4Of<M>(lo[k], hi[k], p[c + 2]), SumRows4Of<M>(lo[k], hi[k], p[c + 3]), out + 4 * c);
}

using BlockRowFn = void (*)(const __m256i (*)[2], const __m256i (*)[2], int32_t, const int16_t (*)[64], int32_t,
                            uint16_t*);
// Expands the sequence 0, 1, 2 ... into one BlockRowRun instance per number, so that the position
// in the table equals the template's mask.
template <int... M>
constexpr std::array<BlockRowFn, sizeof...(M)> BlockRowTable(std::integer_sequence<int, M...>) {
  return {&BlockRowRun<M>...};
}
// Sixteen entries cover every mask of four bits. Mask 0 is valid too: its sums are empty and its
// pixels come out at the middle value 32768.
constexpr auto kBlockRows = BlockRowTable(std::make_integer_sequence<int, 16>{});

}  // namespace

// Enlarges a run of count neighbourhoods, each starting one pixel after the last, into nrows
// output rows of count * cols pixels. Every source row must have count + 3 readable pixels.
// blocks[r] applies to all cols weight sets of output row r, so it must be the union of their
// Rows4Blocks masks; a missing bit would drop weights. As in the single-block form, cols must be a
// multiple of 4.
ZV_AVX2 void Resample16AvxBlockRun4(const uint16_t* rows, int64_t stride, const int16_t (*prepared)[64],
                                    const uint8_t* blocks, int32_t cols, int32_t nrows, int32_t count, uint16_t* out,
                                    int64_t outStride) {
  __m256i lo[kRunChunk][2], hi[kRunChunk][2];
  for (int32_t k0 = 0; k0 < count; k0 += kRunChunk) {
    const int32_t n = std::min(kRunChunk, count - k0);
    for (int32_t k = 0; k < n; ++k) PairRows4(rows + 4 * int64_t{k0 + k}, stride, lo[k], hi[k]);
    // Skips the output of the earlier chunks: with cols of 8, the second chunk starts at
    // neighbourhood 16 and so at value 4 * 16 * 8 = 512 of each row.
    uint16_t* o = out + 4 * int64_t{k0} * cols;
    // The rows are the outer loop here because the weights and the mask change with the row; each
    // call then runs one fixed kernel across the whole chunk.
    for (int32_t r = 0; r < nrows; ++r, o += outStride)
      kBlockRows[blocks[r] & 15](lo, hi, n, prepared + r * cols, cols, o);
  }
}

// n counts int16 values, not bytes. The test keeps a negative count from becoming an enormous
// size_t.
void AvxZeroW(int16_t* row, int32_t n) {
  if (n > 0) std::memset(row, 0, static_cast<size_t>(n) * sizeof(int16_t));
}

// Lowers each sample by 32768 by flipping its top bit, so 0 becomes -32768 and 40000 becomes 7232.
// This is the signed form that the MulHiAccum16 and TapSum16 kernels multiply; whoever reads their
// sums has to allow for the offset.
void RowToBiased16Sse(int16_t* dst, const uint16_t* src, int32_t n) {
  const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
  int32_t i = 0;
  for (; i + 8 <= n; i += 8)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                     _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), bias));
  for (; i < n; ++i) dst[i] = static_cast<int16_t>(src[i] ^ 0x8000u);
}

ZV_AVX2 void RowToBiased16Avx(int16_t* dst, const uint16_t* src, int32_t n) {
  const __m256i bias = _mm256_set1_epi16(static_cast<short>(0x8000));
  int32_t i = 0;
  for (; i + 16 <= n; i += 16)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                        _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)), bias));
  for (; i < n; ++i) dst[i] = static_cast<int16_t>(src[i] ^ 0x8000u);
}

// Both forms flip the same bit, so the choice affects speed only.
void RowToBiased16(int16_t* dst, const uint16_t* src, int32_t n) {
  if (CpuFeatures & CPU_AVX2) RowToBiased16Avx(dst, src, n);
  else RowToBiased16Sse(dst, src, n);
}

// Adds weight * src / 65536 to each element, keeping the high half of the signed product. A weight
// of 16384 on a value of 1000 adds 250. Since the weight is an int16, one tap contributes at most
// half of its source value.
void MulHiAccum16Sse(int16_t* acc, const int16_t* src, int16_t weight, int32_t n) {
  const __m128i w = _mm_set1_epi16(weight);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128i* a = reinterpret_cast<__m128i*>(acc + i);
    const __m128i p = _mm_mulhi_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), w);
    _mm_storeu_si128(a, _mm_add_epi16(_mm_loadu_si128(a), p));
  }
  // The 32-bit product shifted by 16 rounds down exactly as the high-half multiply does, and the
  // cast wraps as _mm_add_epi16 does. A saturating add here would make the last elements of a row
  // differ from the rest.
  for (; i < n; ++i)
    acc[i] = static_cast<int16_t>(acc[i] + ((static_cast<int32_t>(weight) * src[i]) >> 16));
}

ZV_AVX2 void MulHiAccum16Avx(int16_t* acc, const int16_t* src, int16_t weight, int32_t n) {
  const __m256i w = _mm256_set1_epi16(weight);
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256i* a = reinterpret_cast<__m256i*>(acc + i);
    const __m256i p = _mm256_mulhi_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)), w);
    _mm256_storeu_si256(a, _mm256_add_epi16(_mm256_loadu_si256(a), p));
  }
  for (; i < n; ++i)
    acc[i] = static_cast<int16_t>(acc[i] + ((static_cast<int32_t>(weight) * src[i]) >> 16));
}

// A row can be accumulated tap by tap with repeated calls. Where all taps are known at once,
// TapSum16 gives the same values as such calls on a row that starts at zero.
void MulHiAccum16(int16_t* acc, const int16_t* src, int16_t weight, int32_t n) {
  if (CpuFeatures & CPU_AVX2) MulHiAccum16Avx(acc, src, weight, n);
  else MulHiAccum16Sse(acc, src, weight, n);
}

namespace {

inline int16_t TapSumAt(const int16_t* const* srcs, const int16_t* weights, int32_t taps, int32_t i) {
  int16_t a = 0;
  // Each product loses its low half before it is added. Two taps whose products are 40000 each
  // contribute 0 and 0, although their total of 80000 would shift to 1. Shifting once at the end
  // would therefore not match the vector loops.
  for (int32_t k = 0; k < taps; ++k) a = static_cast<int16_t>(a + ((static_cast<int32_t>(weights[k]) * srcs[k][i]) >> 16));
  return a;
}

}  // namespace

// Runs all taps for 16 outputs before moving on, so the running sums stay in registers instead of
// being loaded and stored once per tap. Every source row must hold n values; out is written only
// after all taps of its block have been read.
void TapSum16Sse(int16_t* out, const int16_t* const* srcs, const int16_t* weights, int32_t taps, int32_t n) {
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i a0 = _mm_setzero_si128(), a1 = _mm_setzero_si128();
    for (int32_t k = 0; k < taps; ++k) {
      const __m128i w = _mm_set1_epi16(weights[k]);
      const int16_t* s = srcs[k] + i;
      a0 = _mm_add_epi16(a0, _mm_mulhi_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), w));
      a1 = _mm_add_epi16(a1, _mm_mulhi_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8)), w));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), a0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), a1);
  }
  for (; i < n; ++i) out[i] = TapSumAt(srcs, weights, taps, i);
}

ZV_AVX2 void TapSum16Avx(int16_t* out, const int16_t* const* srcs, const int16_t* weights, int32_t taps, int32_t n) {
  int32_t i = 0;
  // Two vectors of 16 sums advance together, which makes the block 32 outputs. Up to 31 elements
  // are left for TapSumAt.
  for (; i + 32 <= n; i += 32) {
    __m256i a0 = _mm256_setzero_si256(), a1 = _mm256_setzero_si256();
    for (int32_t k = 0; k < taps; ++k) {
      const __m256i w = _mm256_set1_epi16(weights[k]);
      const int16_t* s = srcs[k] + i;
      a0 = _mm256_add_epi16(a0, _mm256_mulhi_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)), w));
      a1 = _mm256_add_epi16(a1, _mm256_mulhi_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 16)), w));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), a0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 16), a1);
  }
  for (; i < n; ++i) out[i] = TapSumAt(srcs, weights, taps, i);
}

void TapSum16(int16_t* out, const int16_t* const* srcs, const int16_t* weights, int32_t taps, int32_t n) {
  if (CpuFeatures & CPU_AVX2) TapSum16Avx(out, srcs, weights, taps, n);
  else TapSum16Sse(out, srcs, weights, taps, n);
}

// ---- blur row kernels

void MulAcc16Plain(uint16_t* acc, const uint16_t* src, uint16_t weight, int32_t n) {
  // The unsigned counterpart of the MulHiAccum16 arithmetic: a weight counts as weight / 65536.
  // The widening to uint32 matters, because 65535 * 65535 does not fit the int to which two uint16
  // factors would otherwise be promoted.
  for (int32_t i = 0; i < n; ++i) acc[i] = static_cast<uint16_t>(acc[i] + ((static_cast<uint32_t>(src[i]) * weight) >> 16));
}

void MulAcc16Sse(uint16_t* acc, const uint16_t* src, uint16_t weight, int32_t n) {
  // The cast only satisfies the intrinsic's parameter type; the bits stay the same. 40000 is
  // passed as -25536, and _mm_mulhi_epu16 reads it as 40000 again.
  const __m128i w = _mm_set1_epi16(static_cast<int16_t>(weight));
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128i* a = reinterpret_cast<__m128i*>(acc + i);
    const __m128i p = _mm_mulhi_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), w);
    _mm_storeu_si128(a, _mm_add_epi16(_mm_loadu_si128(a), p));
  }
  // The plain form serves as the tail: with n of 21, the loop covers 16 elements and this call the
  // remaining 5.
  MulAcc16Plain(acc + i, src + i, weight, n - i);
}

ZV_AVX2 void MulAcc16Avx(uint16_t* acc, const uint16_t* src, uint16_t weight, int32_t n) {
  const __m256i w = _mm256_set1_epi16(static_cast<int16_t>(weight));
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256i* a = reinterpret_cast<__m256i*>(acc + i);
    const __m256i p = _mm256_mulhi_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)), w);
    _mm256_storeu_si256(a, _mm256_add_epi16(_mm256_loadu_si256(a), p));
  }
  MulAcc16Plain(acc + i, src + i, weight, n - i);
}

// The form may differ from one processor to another but the values do not: both keep the high half
// of the unsigned product and both add modulo 65536.
void MulAcc16(uint16_t* acc, const uint16_t* src, uint16_t weight, int32_t n) {
  if (CpuFeatures & CPU_AVX2) MulAcc16Avx(acc, src, weight, n);
  else MulAcc16Sse(acc, src, weight, n);
}

namespace {
// A tap sum from element i on, one element at a time: a = add(a, value, weight)
// over the taps in order from A's zero.
template <class A, class V, class W, class Add>
void TapTail(V* out, const V* const* srcs, const W* weights, int32_t taps, int32_t i, int32_t n, Add add) {
  for (; i < n; ++i) {
    // With no taps the output is zero. The taps are added strictly in order, which makes no
    // difference to the integer sums but decides the last bits of the float ones.
    A a = 0;
    for (int32_t k = 0; k < taps; ++k) a = add(a, srcs[k][i], weights[k]);
    // When A is wider than V, as with double sums for float rows, this is the single place where
    // the total is rounded to the output type.
    out[i] = static_cast<V>(a);
  }
}

void TapSumU16Tail(uint16_t* out, const uint16_t* const* srcs, const uint16_t* weights, int32_t taps, int32_t i,
                   int32_t n) {
  TapTail<uint16_t>(out, srcs, weights, taps, i, n, [](uint16_t a, uint16_t v, uint16_t w) {
    // The sum is kept in 16 bits and wraps like the vector adds. Weights that total at most 65536
    // cannot cause a wrap, since the parts then add up to 65535 or less.
    return static_cast<uint16_t>(a + ((static_cast<uint32_t>(v) * w) >> 16));
  });
}
}  // namespace

void TapSumU16Plain(uint16_t* out, const uint16_t* const* srcs, const uint16_t* weights, int32_t taps, int32_t n) {
  TapSumU16Tail(out, srcs, weights, taps, 0, n);
}

// Each product is cut to its high half before the add, as in TapSumU16Tail, so vector and tail
// elements carry the same rounding loss of less than one per tap.
void TapSumU16Sse(uint16_t* out, const uint16_t* const* srcs, const uint16_t* weights, int32_t taps, int32_t n) {
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i a0 = _mm_setzero_si128(), a1 = _mm_setzero_si128();
    for (int32_t k = 0; k < taps; ++k) {
      const __m128i w = _mm_set1_epi16(static_cast<int16_t>(weights[k]));
      const uint16_t* s = srcs[k] + i;
      a0 = _mm_add_epi16(a0, _mm_mulhi_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), w));
      a1 = _mm_add_epi16(a1, _mm_mulhi_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8)), w));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), a0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), a1);
  }
  TapSumU16Tail(out, srcs, weights, taps, i, n);
}

ZV_AVX2 void TapSumU16Avx(uint16_t* out, const uint16_t* const* srcs, const uint16_t* weights, int32_t taps, int32_t n) {
  int32_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i a0 = _mm256_setzero_si256(), a1 = _mm256_setzero_si256();
    for (int32_t k = 0; k < taps; ++k) {
      const __m256i w = _mm256_set1_epi16(static_cast<int16_t>(weights[k]));
      const uint16_t* s = srcs[k] + i;
      a0 = _mm256_add_epi16(a0, _mm256_mulhi_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)), w));
      a1 = _mm256_add_epi16(a1, _mm256_mulhi_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 16)), w));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), a0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 16), a1);
  }
  TapSumU16Tail(out, srcs, weights, taps, i, n);
}

// Gives what MulAcc16 would give when called once per tap on a zeroed row, with fewer passes over
// memory.
void TapSumU16(uint16_t* out, const uint16_t* const* srcs, const uint16_t* weights, int32_t taps, int32_t n) {
  if (CpuFeatures & CPU_AVX2) TapSumU16Avx(out, srcs, weights, taps, n);
  else TapSumU16Sse(out, srcs, weights, taps, n);
}

namespace {
// The region sums from element i on, one element at a time.
void RegionTapSum16Tail(uint16_t* out, const uint16_t* const* srcs, const uint32_t* q, uint64_t scale, int32_t taps,
                        int32_t i, int32_t n) {
  // Sums the taps as TapSumU16 does, but without wrapping, and then multiplies by a 16.16 scale in
  // which 65536 means one. This allows weights that do not total one: a value of 1000 under a
  // single q of 32768 sums to 500, and a scale of 131072 brings it back to 1000.
  for (; i < n; ++i) {
    uint64_t a = 0;
    for (int32_t k = 0; k < taps; ++k) a += (static_cast<uint64_t>(srcs[k][i]) * q[k]) >> 16;
    const uint64_t v = (a * scale) >> 16;
    // A scale above one can lift the sum past the sample range, so the result is held at 65535
    // instead of being cut to its low 16 bits.
    out[i] = static_cast<uint16_t>(v < 65535 ? v : 65535);
  }
}

// (a * scale) >> 16 of four 32-bit sums, clamped to 65535, as four 32-bit lanes.
inline __m128i ScaleSums(__m128i a, __m128i scale) {
  // SSE2 multiplies only lanes 0 and 2 to 64-bit products, so the odd lanes are shifted down and
  // multiplied separately. The multiply reads just the low 32 bits of scale, which therefore has
  // to be below 2^32.
  const __m128i even = _mm_srli_epi64(_mm_mul_epu32(a, scale), 16);
  const __m128i odd = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(a, 32), scale), 16);
  // Each result fits in 32 bits: the low halves of the two products.
  const __m128i v = _mm_or_si128(_mm_and_si128(even, _mm_set_epi32(0, -1, 0, -1)), _mm_slli_epi64(odd, 32));
  // SSE2 has no unsigned 32-bit minimum, so the clamp is a compare and a select. The compare is
  // signed, so scaled sums must stay below 2^31 for it to hold them at 65535.
  const __m128i top = _mm_set1_epi32(65535), over = _mm_cmpgt_epi32(v, top);
  return _mm_or_si128(_mm_and_si128(over, top), _mm_andnot_si128(over, v));
}

// Eight 32-bit values up to 65535 packed as uint16.
inline __m128i PackU16(__m128i lo, __m128i hi) {
  // SSE2 can narrow 32-bit lanes only with signed saturation. Lowering by 32768 first brings
  // 0..65535 into the int16 range, and the flip afterwards restores it: 65535 goes through 32767
  // and returns as 65535. Without the offset, everything above 32767 would be flattened.
  const __m128i bias = _mm_set1_epi32(32768);
  return _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(lo, bias), _mm_sub_epi32(hi, bias)),
                       _mm_set1_epi16(static_cast<int16_t>(0x8000)));
}
}  // namespace

void RegionTapSum16Plain(uint16_t* out, const uint16_t* const* srcs, const uint32_t* q, uint64_t scale, int32_t taps,
                         int32_t n) {
  RegionTapSum16Tail(out, srcs, q, scale, taps, 0, n);
}

void RegionTapSum16Sse(uint16_t* out, const uint16_t* const* srcs, const uint32_t* q, uint64_t scale, int32_t taps,
                       int32_t n) {
  const __m128i z = _mm_setzero_si128(), sc = _mm_set1_epi64x(static_cast<int64_t>(scale));
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128i lo = z, hi = z;
    for (int32_t k = 0; k < taps; ++k) {
      // Only the low 16 bits of q[k] reach the multiply, while the tail uses the whole number.
      // Each q must therefore be at most 65535 for both to agree.
      const __m128i p = _mm_mulhi_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(srcs[k] + i)),
                                        _mm_set1_epi16(static_cast<int16_t>(q[k])));
      // The 16-bit products are widened before adding because their total may exceed 65535 until
      // the scale is applied. lo collects elements 0 to 3 and hi elements 4 to 7, the order
      // PackU16 expects.
      lo = _mm_add_epi32(lo, _mm_unpacklo_epi16(p, z));
      hi = _mm_add_epi32(hi, _mm_unpackhi_epi16(p, z));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), PackU16(ScaleSums(lo, sc), ScaleSums(hi, sc)));
  }
  RegionTapSum16Tail(out, srcs, q, scale, taps, i, n);
}

ZV_AVX2 void RegionTapSum16Avx(uint16_t* out, const uint16_t* const* srcs, const uint32_t* q, uint64_t scale,
                               int32_t taps, int32_t n) {
  const __m256i z = _mm256_setzero_si256(), sc = _mm256_set1_epi64x(static_cast<int64_t>(scale));
  const __m256i top = _mm256_set1_epi32(65535), bias = _mm256_set1_epi32(32768);
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256i lo = z, hi = z;
    for (int32_t k = 0; k < taps; ++k) {
      const __m256i p = _mm256_mulhi_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(srcs[k] + i)),
                                           _mm256_set1_epi16(static_cast<int16_t>(q[k])));
      lo = _mm256_add_epi32(lo, _mm256_unpacklo_epi16(p, z));
      hi = _mm256_add_epi32(hi, _mm256_unpackhi_epi16(p, z));
    }
    __m256i r[2] = {lo, hi};
    // ScaleSums in 256 bits: even and odd lanes are multiplied separately and joined by the blend,
    // whose mask 0xAA takes lanes 1, 3, 5 and 7 from the odd products. The clamp here is an
    // unsigned minimum, which AVX2 provides.
    for (__m256i& a : r) {
      const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(a, sc), 16);
      const __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(a, 32), sc), 16);
      a = _mm256_min_epu32(_mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA), top);
    }
    // The unpacks split each 128-bit half into its low and high four: packing
    // the pair back in the same halves restores the order.
    const __m256i packed = _mm256_xor_si256(_mm256_packs_epi32(_mm256_sub_epi32(r[0], bias), _mm256_sub_epi32(r[1], bias)),
                                            _mm256_set1_epi16(static_cast<int16_t>(0x8000)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), packed);
  }
  RegionTapSum16Tail(out, srcs, q, scale, taps, i, n);
}

void RegionTapSum16(uint16_t* out, const uint16_t* const* srcs, const uint32_t* q, uint64_t scale, int32_t taps,
                    int32_t n) {
  // A 32-bit lane has room for 65537 terms of at most 65535, since 65537 * 65535 is 2^32 - 1.
  // Larger tap counts go beyond that bound and take the plain form, which sums in 64 bits.
  if (taps > 65537) RegionTapSum16Plain(out, srcs, q, scale, taps, n);
  else if (CpuFeatures & CPU_AVX2) RegionTapSum16Avx(out, srcs, q, scale, taps, n);
  else RegionTapSum16Sse(out, srcs, q, scale, taps, n);
}

// Replaces a row in place by its difference from the blurred row, centred on 32768. Equal samples
// give 32768; 60000 against 10000 gives 82768, which is held at 65535.
void HiPassSub16Plain(uint16_t* io, const uint16_t* blurred, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const int32_t v = static_cast<int32_t>(io[i]) - blurred[i] + 32768;
    io[i] = static_cast<uint16_t>(v < 0 ? 0 : v > 65535 ? 65535 : v);
  }
}

// The difference saturated to the signed range, then moved up by 32768.
void HiPassSub16Sse(uint16_t* io, const uint16_t* blurred, int32_t n) {
  const __m128i z = _mm_setzero_si128(), flip = _mm_set1_epi16(static_cast<int16_t>(0x8000));
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128i* p = reinterpret_cast<__m128i*>(io + i);
    const __m128i a = _mm_loadu_si128(p), b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blurred + i));
    // The difference of two uint16 samples ranges from -65535 to 65535 and does not fit 16 bits,
    // so both are widened with zeros before subtracting.
    const __m128i lo = _mm_sub_epi32(_mm_unpacklo_epi16(a, z), _mm_unpacklo_epi16(b, z));
    const __m128i hi = _mm_sub_epi32(_mm_unpackhi_epi16(a, z), _mm_unpackhi_epi16(b, z));
    // Saturating to int16 and then flipping the top bit equals adding 32768 and clamping to
    // 0..65535. A difference of 50000 becomes 32767 and then 65535, as in the plain form.
    _mm_storeu_si128(p, _mm_xor_si128(_mm_packs_epi32(lo, hi), flip));
  }
  HiPassSub16Plain(io + i, blurred + i, n - i);
}

ZV_AVX2 void HiPassSub16Avx(uint16_t* io, const uint16_t* blurred, int32_t n) {
  const __m256i z = _mm256_setzero_si256(), flip = _mm256_set1_epi16(static_cast<int16_t>(0x8000));
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256i* p = reinterpret_cast<__m256i*>(io + i);
    const __m256i a = _mm256_loadu_si256(p), b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blurred + i));
    // The unpacks and the pack work within each 128-bit half, so the order holds.
    const __m256i lo = _mm256_sub_epi32(_mm256_unpacklo_epi16(a, z), _mm256_unpacklo_epi16(b, z));
    const __m256i hi = _mm256_sub_epi32(_mm256_unpackhi_epi16(a, z), _mm256_unpackhi_epi16(b, z));
    _mm256_storeu_si256(p, _mm256_xor_si256(_mm256_packs_epi32(lo, hi), flip));
  }
  HiPassSub16Plain(io + i, blurred + i, n - i);
}

void HiPassSub16(uint16_t* io, const uint16_t* blurred, int32_t n) {
  if (CpuFeatures & CPU_AVX2) HiPassSub16Avx(io, blurred, n);
  else HiPassSub16Sse(io, blurred, n);
}

void MulAccFPlain(float* acc, const float* src, float weight, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    // Keeping the product in its own statement stops compilers that fuse only within one
    // expression, so it is rounded to float before it is added, as in the vector forms.
    const float p = src[i] * weight;
    acc[i] = acc[i] + p;
  }
}

void MulAccFSse(float* acc, const float* src, float weight, int32_t n) {
  const __m128 w = _mm_set1_ps(weight);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4)
    _mm_storeu_ps(acc + i, _mm_add_ps(_mm_loadu_ps(acc + i), _mm_mul_ps(_mm_loadu_ps(src + i), w)));
  MulAccFPlain(acc + i, src + i, weight, n - i);
}

// The target enables AVX2 but not FMA, so the separate multiply and add stay separate here without
// ZV_NO_FMA_FUSING.
ZV_AVX2 void MulAccFAvx(float* acc, const float* src, float weight, int32_t n) {
  const __m256 w = _mm256_set1_ps(weight);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8)
    _mm256_storeu_ps(acc + i, _mm256_add_ps(_mm256_loadu_ps(acc + i), _mm256_mul_ps(_mm256_loadu_ps(src + i), w)));
  MulAccFPlain(acc + i, src + i, weight, n - i);
}

void MulAccF(float* acc, const float* src, float weight, int32_t n) {
  if (CpuFeatures & CPU_AVX2) MulAccFAvx(acc, src, weight, n);
  else MulAccFSse(acc, src, weight, n);
}

namespace {
// The tail of a tap sum from element i on, one element at a time.
void TapSumFTail(float* out, const float* const* srcs, const float* weights, int32_t taps, int32_t i, int32_t n) {
  // The running sum is a float and is rounded after every tap. A vector lane rounds at the same
  // points because it follows one output through the taps in the same order.
  TapTail<float>(out, srcs, weights, taps, i, n, [](float a, float v, float w) {
    const float p = v * w;
    return a + p;
  });
}
}  // namespace

void TapSumFPlain(float* out, const float* const* srcs, const float* weights, int32_t taps, int32_t n) {
  TapSumFTail(out, srcs, weights, taps, 0, n);
}

void TapSumFSse(float* out, const float* const* srcs, const float* weights, int32_t taps, int32_t n) {
  int32_t i = 0;
  // Two vectors of four outputs share each pass over the taps. No sum is split across lanes and
  // added up later, which would change the order of the additions and with it the last bits.
  for (; i + 8 <= n; i += 8) {
    __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps();
    for (int32_t k = 0; k < taps; ++k) {
      const __m128 w = _mm_set1_ps(weights[k]);
      const float* s = srcs[k] + i;
      a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_loadu_ps(s), w));
      a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_loadu_ps(s + 4), w));
    }
    _mm_storeu_ps(out + i, a0);
    _mm_storeu_ps(out + i + 4, a1);
  }
  TapSumFTail(out, srcs, weights, taps, i, n);
}

ZV_AVX2 void TapSumFAvx(float* out, const float* const* srcs, const float* weights, int32_t taps, int32_t n) {
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps();
    for (int32_t k = 0; k < taps; ++k) {
      const __m256 w = _mm256_set1_ps(weights[k]);
      const float* s = srcs[k] + i;
      a0 = _mm256_add_ps(a0, _mm256_mul_ps(_mm256_loadu_ps(s), w));
      a1 = _mm256_add_ps(a1, _mm256_mul_ps(_mm256_loadu_ps(s + 8), w));
    }
    _mm256_storeu_ps(out + i, a0);
    _mm256_storeu_ps(out + i + 8, a1);
  }
  TapSumFTail(out, srcs, weights, taps, i, n);
}

// Not fused: the product rounds before the sum, as in the other forms.
__attribute__((target("avx512f"))) ZV_NO_FMA_FUSING void TapSumFAvx512(float* out, const float* const* srcs,
                                                                      const float* weights, int32_t taps, int32_t n) {
  int32_t i = 0;
  // Four independent sums per pass let the processor start new additions while earlier ones are
  // still finishing. Rows then go on in blocks of 16, so at most 15 elements reach the scalar
  // tail: n of 100 takes one block of 64, two of 16 and 4 single values.
  for (; i + 64 <= n; i += 64) {
    __m512 a0 = _mm512_setzero_ps(), a1 = _mm512_setzero_ps(), a2 = _mm512_setzero_ps(), a3 = _mm512_setzero_ps();
    for (int32_t k = 0; k < taps; ++k) {
      const __m512 w = _mm512_set1_ps(weights[k]);
      const float* s = srcs[k] + i;
      a0 = _mm512_add_ps(a0, _mm512_mul_ps(_mm512_loadu_ps(s), w));
      a1 = _mm512_add_ps(a1, _mm512_mul_ps(_mm512_loadu_ps(s + 16), w));
      a2 = _mm512_add_ps(a2, _mm512_mul_ps(_mm512_loadu_ps(s + 32), w));
      a3 = _mm512_add_ps(a3, _mm512_mul_ps(_mm512_loadu_ps(s + 48), w));
    }
    _mm512_storeu_ps(out + i, a0);
    _mm512_storeu_ps(out + i + 16, a1);
    _mm512_storeu_ps(out + i + 32, a2);
    _mm512_storeu_ps(out + i + 48, a3);
  }
  for (; i + 16 <= n; i += 16) {
    __m512 a = _mm512_setzero_ps();
    for (int32_t k = 0; k < taps; ++k) a = _mm512_add_ps(a, _mm512_mul_ps(_mm512_loadu_ps(srcs[k] + i), _mm512_set1_ps(weights[k])));
    _mm512_storeu_ps(out + i, a);
  }
  TapSumFTail(out, srcs, weights, taps, i, n);
}

// The widest form available wins. All three keep the product and the sum as separate roundings, so
// that a picture does not depend on the processor that made it.
void TapSumF(float* out, const float* const* srcs, const float* weights, int32_t taps, int32_t n) {
  if (CpuFeatures & CPU_AVX512F) TapSumFAvx512(out, srcs, weights, taps, n);
  else if (CpuFeatures & CPU_AVX2) TapSumFAvx(out, srcs, weights, taps, n);
  else TapSumFSse(out, srcs, weights, taps, n);
}

namespace {
// The double-precision tap sums from element i on, one element at a time.
void TapSumFDoubleTail(float* out, const float* const* srcs, const float* weights, int32_t taps, int32_t i, int32_t n) {
  // The running sum is a double and becomes a float once, in TapTail. The product of two floats
  // needs at most 48 significant bits and a double holds 53, so only the additions round.
  TapTail<double>(out, srcs, weights, taps, i, n,
                  [](double a, float v, float w) { return a + static_cast<double>(v) * w; });
}
}  // namespace

void TapSumFDoublePlain(float* out, const float* const* srcs, const float* weights, int32_t taps, int32_t n) {
  TapSumFDoubleTail(out, srcs, weights, taps, 0, n);
}

void TapSumFDoubleSse(float* out, const float* const* srcs, const float* weights, int32_t taps, int32_t n) {
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128d a0 = _mm_setzero_pd(), a1 = _mm_setzero_pd();
    for (int32_t k = 0; k < taps; ++k) {
      const __m128 v = _mm_loadu_ps(srcs[k] + i);
      const __m128d w = _mm_set1_pd(weights[k]);
      a0 = _mm_add_pd(a0, _mm_mul_pd(_mm_cvtps_pd(v), w));
      // The conversion to double reads just the two low floats, so the upper pair is first moved
      // down; v then supplies all four outputs of the block.
      a1 = _mm_add_pd(a1, _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), w));
    }
    _mm_storeu_ps(out + i, _mm_movelh_ps(_mm_cvtpd_ps(a0), _mm_cvtpd_ps(a1)));
  }
  TapSumFDoubleTail(out, srcs, weights, taps, i, n);
}

ZV_AVX2 void TapSumFDoubleAvx(float* out, const float* const* srcs, const float* weights, int32_t taps, int32_t n) {
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256d a0 = _mm256_setzero_pd(), a1 = _mm256_setzero_pd();
    for (int32_t k = 0; k < taps; ++k) {
      const __m256d w = _mm256_set1_pd(weights[k]);
      a0 = _mm256_add_pd(a0, _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(srcs[k] + i)), w));
      a1 = _mm256_add_pd(a1, _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(srcs[k] + i + 4)), w));
    }
    // Each conversion returns four floats in 128 bits. They are joined with a0 below a1 to keep
    // the output order.
    _mm256_storeu_ps(out + i, _mm256_setr_m128(_mm256_cvtpd_ps(a0), _mm256_cvtpd_ps(a1)));
  }
  TapSumFDoubleTail(out, srcs, weights, taps, i, n);
}

// A float times a float is exact in double, so each fused multiply-add rounds
// as the separate add does: the same bits, with half the operations and four
// chains of sums in flight.
__attribute__((target("avx2,fma"))) void TapSumFDoubleFma(float* out, const float* const* srcs,
                                                          const float* weights, int32_t taps, int32_t n) {
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256d a0 = _mm256_setzero_pd(), a1 = _mm256_setzero_pd(), a2 = _mm256_setzero_pd(), a3 = _mm256_setzero_pd();
    for (int32_t k = 0; k < taps; ++k) {
      const __m256d w = _mm256_set1_pd(weights[k]);
      const float* s = srcs[k] + i;
      a0 = _mm256_fmadd_pd(_mm256_cvtps_pd(_mm_loadu_ps(s)), w, a0);
      a1 = _mm256_fmadd_pd(_mm256_cvtps_pd(_mm_loadu_ps(s + 4)), w, a1);
      a2 = _mm256_fmadd_pd(_mm256_cvtps_pd(_mm_loadu_ps(s + 8)), w, a2);
      a3 = _mm256_fmadd_pd(_mm256_cvtps_pd(_mm_loadu_ps(s + 12)), w, a3);
    }
    _mm256_storeu_ps(out + i, _mm256_setr_m128(_mm256_cvtpd_ps(a0), _mm256_cvtpd_ps(a1)));
    _mm256_storeu_ps(out + i + 8, _mm256_setr_m128(_mm256_cvtpd_ps(a2), _mm256_cvtpd_ps(a3)));
  }
  // The tail may use a separate multiply and add next to the fused loop above without a seam in
  // the row, because its products are exact.
  TapSumFDoubleTail(out, srcs, weights, taps, i, n);
}

// FMA is a processor feature of its own and is tested beside AVX2. A processor with AVX2 alone
// takes the separate multiply and add, which gives the same bits.
void TapSumFDouble(float* out, const float* const* srcs, const float* weights, int32_t taps, int32_t n) {
  if ((CpuFeatures & CPU_AVX2) && (CpuFeatures & CPU_FMA)) TapSumFDoubleFma(out, srcs, weights, taps, n);
  else if (CpuFeatures & CPU_AVX2) TapSumFDoubleAvx(out, srcs, weights, taps, n);
  else TapSumFDoubleSse(out, srcs, weights, taps, n);
}

namespace {
// A line's values are widened into a staging buffer of kLineChunk outputs and
// the span of the taps; taps that reach further use the row pointers.
constexpr int32_t kLineChunk = 512, kLineSpan = 1024;

// Filters along one line by treating it as taps rows, each beginning step values after the one
// before: output i is the sum of line[i + step * k] * weights[k]. No staging buffer is involved,
// so it has no limit on the reach of the taps and also accepts a zero or negative step.
void LineByPointers(float* out, const float* line, int32_t step, const float* weights, int32_t taps, int32_t n) {
  // The maximum keeps a negative tap count from becoming a huge vector size. With no taps,
  // TapSumFDouble writes zeros.
  std::vector<const float*> at(static_cast<size_t>(std::max(taps, 0)));
  for (int32_t k = 0; k < taps; ++k) at[k] = line + static_cast<int64_t>(step) * k;
  TapSumFDouble(out, at.data(), weights, taps, n);
}

bool LineStaged(int32_t step, int32_t taps) {
  // A step of 4 with 257 taps reaches exactly 1024 and is staged; one more tap reaches 1028 and is
  // not. The step must be positive because the staging buffer holds only values from the line's
  // current position onwards. The product is taken in 64 bits so that it cannot overflow before
  // the comparison.
  return taps > 0 && step > 0 && static_cast<int64_t>(step) * (taps - 1) <= kLineSpan;
}

// The sums of one staged chunk from element i on, one element at a time.
void LineTail(float* out, const double* buf, int32_t step, const double* wd, int32_t taps, int32_t i, int32_t m) {
  for (; i < m; ++i) {
    double a = 0;
    // A separate multiply and add gives the same bits as the fused block kernels, since values and
    // weights were floats before widening and their products are exact in double.
    for (int32_t k = 0; k < taps; ++k) a = a + buf[i + step * k] * wd[k];
    out[i] = static_cast<float>(a);
  }
}

// A blocks of one vector each from buf on: eight chains of sums keep both
// multiply-add units busy.
template <int A>
__attribute__((target("avx2,fma"), always_inline)) inline void LineBlockFma(float* o, const double* buf, int32_t step,
                                                                            const double* wd, int32_t taps) {
  // a[j] gathers outputs 4j to 4j + 3, so one call makes 4 * A outputs. A is a template constant
  // so that the loops over j can be unrolled and the sums kept in registers.
  __m256d a[A];
#pragma GCC unroll 8
  for (int j = 0; j < A; ++j) a[j] = _mm256_setzero_pd();
  for (int32_t k = 0; k < taps; ++k) {
    const __m256d w = _mm256_broadcast_sd(wd + k);
    // Tap k reads the buffer step * k places further on. LineStaged has limited that distance to
    // kLineSpan, so the int32 product is small.
    const double* s = buf + step * k;
#pragma GCC unroll 8
    for (int j = 0; j < A; ++j) a[j] = _mm256_fmadd_pd(_mm256_loadu_pd(s + 4 * j), w, a[j]);
  }
#pragma GCC unroll 8
  for (int j = 0; j < A; ++j) _mm_storeu_ps(o + 4 * j, _mm256_cvtpd_ps(a[j]));
}

template <int A>
__attribute__((target("avx512f"), always_inline)) inline void LineBlockAvx512(float* o, const double* buf,
                                                                              int32_t step, const double* wd,
                                                                              int32_t taps) {
  // As LineBlockFma with eight doubles to a vector: a call makes 8 * A outputs, and eight sums run
  // side by side when A is 8.
  __m512d a[A];
#pragma GCC unroll 8
  for (int j = 0; j < A; ++j) a[j] = _mm512_setzero_pd();
  for (int32_t k = 0; k < taps; ++k) {
    const __m512d w = _mm512_set1_pd(wd[k]);
    const double* s = buf + step * k;
#pragma GCC unroll 8
    for (int j = 0; j < A; ++j) a[j] = _mm512_fmadd_pd(_mm512_loadu_pd(s + 8 * j), w, a[j]);
  }
#pragma GCC unroll 8
  // The mask 0xFF selects all eight lanes, so nothing is zeroed and the result is the ordinary
  // conversion.
  for (int j = 0; j < A; ++j) _mm256_storeu_ps(o + 8 * j, _mm512_maskz_cvtpd_ps(0xFF, a[j]));
}

// Per form: Widen(buf, src, len) widens len values into buf, Blocks(o, buf,
// step, wd, taps, m) makes the outputs of whole vectors of a chunk of m and
// returns how many.
struct LineFormFma {
  // The aligned stores need buf on a 32-byte boundary, which the buffer in StagedLine provides.
  // The source line may start anywhere.
  __attribute__((target("avx2,fma"))) static void Widen(double* buf, const float* src, int32_t len) {
    int32_t j = 0;
    for (; j + 4 <= len; j += 4) _mm256_store_pd(buf + j, _mm256_cvtps_pd(_mm_loadu_ps(src + j)));
    for (; j < len; ++j) buf[j] = src[j];
  }
  // Returns the first output it did not make, which LineTail takes as its start. For m of 70 it
  // makes 32, 32 and 4 outputs and returns 68, leaving two.
  __attribute__((target("avx2,fma"))) static int32_t Blocks(float* o, const double* buf, int32_t step,
                                                            const double* wd, int32_t taps, int32_t m) {
    int32_t i = 0;
    for (; i + 32 <= m; i += 32) LineBlockFma<8>(o + i, buf + i, step, wd, taps);
    for (; i + 4 <= m; i += 4) LineBlockFma<1>(o + i, buf + i, step, wd, taps);
    return i;
  }
};

struct LineFormAvx512 {
  __attribute__((target("avx512f"))) static void Widen(double* buf, const float* src, int32_t len) {
    int32_t j = 0;
    for (; j + 8 <= len; j += 8) _mm512_store_pd(buf + j, _mm512_maskz_cvtps_pd(0xFF, _mm256_loadu_ps(src + j)));
    for (; j < len; ++j) buf[j] = src[j];
  }
  // The wider vectors leave up to seven outputs for LineTail: m of 70 gives one block of 64 and
  // returns 64.
  __attribute__((target("avx512f"))) static int32_t Blocks(float* o, const double* buf, int32_t step,
                                                           const double* wd, int32_t taps, int32_t m) {
    int32_t i = 0;
    for (; i + 64 <= m; i += 64) LineBlockAvx512<8>(o + i, buf + i, step, wd, taps);
    for (; i + 8 <= m; i += 8) LineBlockAvx512<1>(o + i, buf + i, step, wd, taps);
    return i;
  }
};

// The line in chunks of kLineChunk outputs, each chunk's values widened once.
template <class Form>
void StagedLine(float* out, const float* line, int32_t step, const float* weights, int32_t taps, int32_t n) {
  if (!LineStaged(step, taps)) return LineByPointers(out, line, step, weights, taps, n);
  // The last output of a chunk reads this many values past its own position. A chunk of m outputs
  // therefore widens m + span values, and the line must have n + span readable values in all.
  const int32_t span = step * (taps - 1);
  // Sized for the largest chunk plus the largest reach that LineStaged admits. The 64-byte
  // alignment is what the aligned stores of the AVX-512 Widen need.
  alignas(64) double buf[kLineChunk + kLineSpan];
  // A staged step is at least 1, so the tap count is at most kLineSpan + 1 and the weights always
  // fit.
  double wd[kLineSpan + 1];
  for (int32_t k = 0; k < taps; ++k) wd[k] = weights[k];
  // Neighbouring chunks overlap by span in what they widen. With n of 1000 and 5 taps at step 1,
  // the chunks make 512 and 488 outputs from 516 and 492 values.
  for (int32_t i0 = 0; i0 < n; i0 += kLineChunk) {
    const int32_t m = std::min(kLineChunk, n - i0);
    Form::Widen(buf, line + i0, m + span);
    // Blocks runs while the arguments are evaluated, and the count it returns tells LineTail where
    // to go on.
    LineTail(out + i0, buf, step, wd, taps, Form::Blocks(out + i0, buf, step, wd, taps, m), m);
  }
}
}  // namespace

void TapSumFDoubleLineFma(float* out, const float* line, int32_t step, const float* weights, int32_t taps,
                          int32_t n) {
  StagedLine<LineFormFma>(out, line, step, weights, taps, n);
}

void TapSumFDoubleLineAvx512(float* out, const float* line, int32_t step, const float* weights, int32_t taps,
                             int32_t n) {
  StagedLine<LineFormAvx512>(out, line, step, weights, taps, n);
}

// The staged forms need fused multiply-add. Without it the line goes through row pointers, and
// TapSumFDouble then picks its own form.
void TapSumFDoubleLine(float* out, const float* line, int32_t step, const float* weights, int32_t taps, int32_t n) {
  if (CpuFeatures & CPU_AVX512F) TapSumFDoubleLineAvx512(out, line, step, weights, taps, n);
  else if ((CpuFeatures & CPU_AVX2) && (CpuFeatures & CPU_FMA)) TapSumFDoubleLineFma(out, line, step, weights, taps, n);
  else LineByPointers(out, line, step, weights, taps, n);
}

namespace {
// R output rows over one block of columns from i: source row r adds to output
// row j with tap r - j, so every output row gets its taps in order while each
// source value is widened once. Rows in the middle feed all R outputs.
template <int R>
__attribute__((target("avx2,fma"), always_inline)) inline void RowsBlockFma(float* const* outs,
                                                                            const float* const* srcs,
                                                                            const double* wd, int32_t taps,
                                                                            int32_t i, bool stream) {
  // Two vectors of four sums for each output row, so a call covers columns i to i + 7 of R rows.
  __m256d a[R][2];
#pragma GCC unroll 8
  for (int j = 0; j < R; ++j) a[j][0] = a[j][1] = _mm256_setzero_pd();
  // R outputs that each use taps consecutive rows, starting one row apart, touch taps + R - 1
  // source rows. With R of 4 and 5 taps these are rows 0 to 7.
  for (int32_t r = 0; r < taps + R - 1; ++r) {
    const __m256d v0 = _mm256_cvtps_pd(_mm_loadu_ps(srcs[r] + i)), v1 = _mm256_cvtps_pd(_mm_loadu_ps(srcs[r] + i + 4));
    // True when r - j is a valid tap for every output. With R of 4 and 5 taps that holds for rows
    // 3 and 4; the rows before and after feed only some outputs and are tested one by one. With
    // fewer taps than R it is never true, and the individual test does all the work.
    const bool all = r >= R - 1 && r < taps;
#pragma GCC unroll 8
    for (int j = 0; j < R; ++j)
      if (all || (r - j >= 0 && r - j < taps)) {
        const __m256d w = _mm256_broadcast_sd(wd + r - j);
        a[j][0] = _mm256_fmadd_pd(v0, w, a[j][0]);
        a[j][1] = _mm256_fmadd_pd(v1, w, a[j][1]);
      }
  }
#pragma GCC unroll 8
  for (int j = 0; j < R; ++j) {
    const __m256 v = _mm256_setr_m128(_mm256_cvtpd_ps(a[j][0]), _mm256_cvtpd_ps(a[j][1]));
    // Streaming stores bypass the cache and require a 32-byte boundary. The test is made for each
    // output row, so a row that is not aligned falls back to ordinary stores with the same values.
    if (stream && !(reinterpret_cast<uintptr_t>(outs[j] + i) & 31)) _mm256_stream_ps(outs[j] + i, v);
    else _mm256_storeu_ps(outs[j] + i, v);
  }
}

template <int R>
__attribute__((target("avx512f"), always_inline)) inline void RowsBlockAvx512(float* const* outs,
                                                                              const float* const* srcs,
                                                                              const double* wd, int32_t taps,
                                                                              int32_t i, bool stream) {
  // Twice the width of the FMA block: columns i to i + 15 of R rows, with eight sums in each
  // vector.
  __m512d a[R][2];
#pragma GCC unroll 8
  for (int j = 0; j < R; ++j) a[j][0] = a[j][1] = _mm512_setzero_pd();
  for (int32_t r = 0; r < taps + R - 1; ++r) {
    const __m512d v0 = _mm512_maskz_cvtps_pd(0xFF, _mm256_loadu_ps(srcs[r] + i));
    const __m512d v1 = _mm512_maskz_cvtps_pd(0xFF, _mm256_loadu_ps(srcs[r] + i + 8));
    const bool all = r >= R - 1 && r < taps;
#pragma GCC unroll 8
    for (int j = 0; j < R; ++j)
      if (all || (r - j >= 0 && r - j < taps)) {
        const __m512d w = _mm512_set1_pd(wd[r - j]);
        a[j][0] = _mm512_fmadd_pd(v0, w, a[j][0]);
        a[j][1] = _mm512_fmadd_pd(v1, w, a[j][1]);
      }
  }
#pragma GCC unroll 8
  for (int j = 0; j < R; ++j) {
    const __m256 v0 = _mm512_maskz_cvtpd_ps(0xFF, a[j][0]), v1 = _mm512_maskz_cvtpd_ps(0xFF, a[j][1]);
    // One test covers both stores, since the second address lies exactly 32 bytes after the first.
    if (stream && !(reinterpret_cast<uintptr_t>(outs[j] + i) & 31)) {
      _mm256_stream_ps(outs[j] + i, v0);
      _mm256_stream_ps(outs[j] + i + 8, v1);
    } else {
      _mm256_storeu_ps(outs[j] + i, v0);
      _mm256_storeu_ps(outs[j] + i + 8, v1);
    }
  }
}

// Groups of up to R output rows, blocks of B columns by Block<rows>, the
// remaining columns one at a time.
template <int R, int B, class Block>
void RowsInGroups(float* const* outs, int32_t count, const float* const* srcs, const float* weights, int32_t taps,
                  int32_t n, bool stream, Block block) {
  // With no weights each output is filled with zeros by the scalar tail. Returning here also keeps
  // a negative count away from the vector construction below.
  if (taps <= 0) {
    for (int32_t j = 0; j < count; ++j) TapSumFDoubleTail(outs[j], srcs + j, weights, taps, 0, n);
    return;
  }
  // The weights are widened once for all groups, so the block kernels can broadcast doubles
  // directly.
  const std::vector<double> wd(weights, weights + taps);
  // Output j uses srcs[j] to srcs[j + taps - 1], so srcs must hold count + taps - 1 pointers and
  // each group starts as many rows further on. A count of 10 with R of 8 makes a group of 8 and
  // one of 2.
  for (int32_t g = 0; g < count; g += R) {
    const int32_t rows = std::min<int32_t>(R, count - g);
    int32_t i = 0;
    for (; i + B <= n; i += B) block(rows, outs + g, srcs + g, wd.data(), taps, i, stream);
    for (int32_t j = 0; j < rows; ++j) TapSumFDoubleTail(outs[g + j], srcs + g + j, weights, taps, i, n);
  }
  // Streaming stores are weakly ordered. The fence makes them visible ahead of any later store,
  // such as a flag by which another thread learns that the rows are finished.
  if (stream) _mm_sfence();
}
}  // namespace

namespace {
__attribute__((target("avx2,fma"))) void BlockFma(int32_t rows, float* const* o, const float* const* s,
                                                  const double* wd, int32_t taps, int32_t i, bool stream) {
  // Turns the run-time row count into the template constant the block kernel needs. RowsInGroups
  // passes 1 to 4 here, so the default stands for a single row.
  switch (rows) {
    case 4: return RowsBlockFma<4>(o, s, wd, taps, i, stream);
    case 3: return RowsBlockFma<3>(o, s, wd, taps, i, stream);
    case 2: return RowsBlockFma<2>(o, s, wd, taps, i, stream);
    default: return RowsBlockFma<1>(o, s, wd, taps, i, stream);
  }
}

__attribute__((target("avx512f"))) void BlockAvx512(int32_t rows, float* const* o, const float* const* s,
                                                    const double* wd, int32_t taps, int32_t i, bool stream) {
  // The same step from a run-time count to a template constant, for groups of 1 to 8 rows; the
  // last group of a call may have any of these sizes.
  switch (rows) {
    case 8: return RowsBlockAvx512<8>(o, s, wd, taps, i, stream);
    case 7: return RowsBlockAvx512<7>(o, s, wd, taps, i, stream);
    case 6: return RowsBlockAvx512<6>(o, s, wd, taps, i, stream);
    case 5: return RowsBlockAvx512<5>(o, s, wd, taps, i, stream);
    case 4: return RowsBlockAvx512<4>(o, s, wd, taps, i, stream);
    case 3: return RowsBlockAvx512<3>(o, s, wd, taps, i, stream);
    case 2: return RowsBlockAvx512<2>(o, s, wd, taps, i, stream);
    default: return RowsBlockAvx512<1>(o, s, wd, taps, i, stream);
  }
}
}  // namespace

void TapSumFDoubleRowsFma(float* const* outs, int32_t count, const float* const* srcs, const float* weights,
                          int32_t taps, int32_t n, int32_t stream) {
  // The constants must match the kernel: BlockFma has cases up to 4 rows and writes 8 columns.
  // Four rows need 8 sums, 2 source vectors and a weight, 11 of the 16 vector registers.
  RowsInGroups<4, 8>(outs, count, srcs, weights, taps, n, stream != 0, BlockFma);
}

void TapSumFDoubleRowsAvx512(float* const* outs, int32_t count, const float* const* srcs, const float* weights,
                             int32_t taps, int32_t n, int32_t stream) {
  // BlockAvx512 takes up to 8 rows of 16 columns. AVX-512 has 32 vector registers, enough for the
  // 16 sums, 2 source vectors and a weight.
  RowsInGroups<8, 16>(outs, count, srcs, weights, taps, n, stream != 0, BlockAvx512);
}

// Filters count output rows whose source windows each start one row after the last. Making several
// rows together widens each source value once per group instead of once per output row. Without
// FMA each row is made on its own by TapSumFDouble, which gives the same bits and does not use
// stream.
void TapSumFDoubleRows(float* const* outs, int32_t count, const float* const* srcs, const float* weights,
                       int32_t taps, int32_t n, int32_t stream) {
  if (CpuFeatures & CPU_AVX512F) TapSumFDoubleRowsAvx512(outs, count, srcs, weights, taps, n, stream);
  else if ((CpuFeatures & CPU_AVX2) && (CpuFeatures & CPU_FMA))
    TapSumFDoubleRowsFma(outs, count, srcs, weights, taps, n, stream);
  else
    for (int32_t j = 0; j < count; ++j) TapSumFDouble(outs[j], srcs + j, weights, taps, n);
}
