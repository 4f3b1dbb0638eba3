/*
 * Turns the 16-bit samples of a 4:2:2 macroblock into packed rows, and converts finished "v216"
 * rows into RGB. The writers are templates over the store kind and, where it applies, alpha or bit
 * depth; PR_WRITER gives each instance a plain function with one common signature. The codes that
 * WriteV216 stores for 13-bit samples are the ones ConvertRows reads back, so the offsets on both
 * sides must agree. CpuFeatures decides whether the "v216" writer and the RGB conversion go to
 * their AVX2 forms.
 */
#include "prores/w422.h"

#include <emmintrin.h>

#include <cstring>

#include "foundation/cpufeat.h"
#include "prores/format.h"
#include "prores/w422row.h"
#include "prores/wrgb.h"

namespace {

// ---- macroblock writers --------------------------------------------------------------

inline __m128i Load8(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Row r of a 4:2:2 macroblock: luma columns 0..7 and 8..15, and the 8 Cb and Cr of its half.
struct Row422 {
  const int16_t* yl;
  const int16_t* cb;
  Row422(const int16_t* s, int32_t r) {
    // Samples lie as 8x8 blocks of 64 values: two luma blocks for rows 0..7, two for rows 8..15,
    // then Cb, Cr, Cb, Cr from index 256. Row 10 gives band = 128 + 16 = 144, so yl is at 144, yr
    // at 208, cb at 400 and cr at 464.
    const int32_t band = (r >> 3) * 128 + (r & 7) * 8;
    yl = s + band;
    cb = s + 256 + band;
  }
  const int16_t* yr() const { return yl + 64; }
  const int16_t* cr() const { return cb + 64; }
};

// Codes of eight samples: limited to lo..hi, plus the offset, shifted to the top bits.
template <int Lo, int Hi, int Offset, int Shift>
inline __m128i Codes(__m128i v) {
  // Limiting comes first so that neither the addition nor the shift can lose high bits. For 13
  // bits a sample of 0 becomes 4096 << 3 = 32768, and -3584 becomes 512 << 3 = 4096, the chroma
  // and luma zero points that ConvertRows subtracts.
  v = _mm_min_epi16(_mm_max_epi16(v, _mm_set1_epi16(Lo)), _mm_set1_epi16(Hi));
  return _mm_slli_epi16(_mm_add_epi16(v, _mm_set1_epi16(Offset)), Shift);
}
inline __m128i Code13(__m128i v) { return Codes<-4096, 4095, 4096, 3>(v); }

template <bool TenBit, int32_t S>
void WriteV216(uint8_t* dst, const int16_t* samples, int32_t rowBytes, int32_t rows,
               const void*, int32_t, int32_t, const void*) {
  // The AVX2 form has 13-bit codes built in, so the ten-bit instance must stay on the loop below.
  // It limits rows itself.
  if (!TenBit && (CpuFeatures & CPU_AVX2)) {
    ProResWriteV216From422Avx2(S, dst, samples, rowBytes, rows);
    return;
  }
  // A macroblock holds 16 rows; a larger count would read past its samples. Zero or a negative
  // count writes nothing.
  if (rows > 16) rows = 16;
  for (int32_t r = 0; r < rows; ++r) {
    const Row422 row(samples, r);
    // The ten-bit limits keep the codes within 4..1019: -508 + 512 = 4 and 507 + 512 = 1019,
    // before the shift by 6.
    auto code = [](__m128i v) { return TenBit ? Codes<-508, 507, 512, 6>(v) : Code13(v); };
    const __m128i yl = code(Load8(row.yl)), yr = code(Load8(row.yr()));
    const __m128i cb = code(Load8(row.cb)), cr = code(Load8(row.cr()));
    const __m128i c0 = _mm_unpacklo_epi16(cb, cr), c1 = _mm_unpackhi_epi16(cb, cr);  // Cb Cr pairs
    uint8_t* d = dst + int64_t(r) * rowBytes;
    ProResStore4(d, _mm_unpacklo_epi16(c0, yl), S);  // Cb0 Y0 Cr0 Y1 Cb1 Y2 Cr1 Y3
    ProResStore4(d + 16, _mm_unpackhi_epi16(c0, yl), S);
    ProResStore4(d + 32, _mm_unpacklo_epi16(c1, yr), S);
    ProResStore4(d + 48, _mm_unpackhi_epi16(c1, yr), S);
  }
}

template <bool A, int32_t S>
void WriteY416(uint8_t* dst, const int16_t* samples, int32_t rowBytes, int32_t rows,
               const void* alpha, int32_t alphaRowBytes, int32_t, const void*) {
  if (rows > 16) rows = 16;
  // All bits set, so each 16-bit alpha is 65535.
  const __m128i opaque = _mm_set1_epi16(-1);
  for (int32_t r = 0; r < rows; ++r) {
    const Row422 row(samples, r);
    const __m128i y[2] = {Code13(Load8(row.yl)), Code13(Load8(row.yr()))};
    // Odd columns take the rounded mean of their neighbours; column 15 the mean with zero,
    // which the row's finishing step replaces.
    const __m128i cb = Code13(Load8(row.cb)), cr = Code13(Load8(row.cr()));
    // The byte shift moves sample j + 1 into lane j and a zero into lane 7. The average is
    // unsigned and rounds up, which suits codes up to 65528: 32768 and 32776 give 32772. In lane 7
    // a code of 32768 gives 16384, which is not a usable chroma until the finishing step has run.
    const __m128i cbm = _mm_avg_epu16(cb, _mm_srli_si128(cb, 2)), crm = _mm_avg_epu16(cr, _mm_srli_si128(cr, 2));
    // Interleaving samples with means gives the chroma of columns 0..7 in element 0 and of columns
    // 8..15 in element 1, matching y[0] and y[1].
    const __m128i cbw[2] = {_mm_unpacklo_epi16(cb, cbm), _mm_unpackhi_epi16(cb, cbm)};
    const __m128i crw[2] = {_mm_unpacklo_epi16(cr, crm), _mm_unpackhi_epi16(cr, crm)};
    const uint8_t* arow = A ? static_cast<const uint8_t*>(alpha) + int64_t(r) * alphaRowBytes : nullptr;
    uint8_t* d = dst + int64_t(r) * rowBytes;
    for (int h = 0; h < 2; ++h) {
      const __m128i a = A ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(arow + 16 * h)) : opaque;
      // Pairing alpha with luma and Cb with Cr first lets the 32-bit unpacks below yield whole
      // pixels in the order A Y Cb Cr. Each store holds two pixels of 8 bytes, so a half row takes
      // 64 bytes and a full row 128.
      const __m128i ay0 = _mm_unpacklo_epi16(a, y[h]), ay1 = _mm_unpackhi_epi16(a, y[h]);
      const __m128i cc0 = _mm_unpacklo_epi16(cbw[h], crw[h]), cc1 = _mm_unpackhi_epi16(cbw[h], crw[h]);
      ProResStore4(d + 64 * h, _mm_unpacklo_epi32(ay0, cc0), S);
      ProResStore4(d + 64 * h + 16, _mm_unpackhi_epi32(ay0, cc0), S);
      ProResStore4(d + 64 * h + 32, _mm_unpacklo_epi32(ay1, cc1), S);
      ProResStore4(d + 64 * h + 48, _mm_unpackhi_epi32(ay1, cc1), S);
    }
  }
}

// The single-precision number nearest to 1/8160.
constexpr float kR4flScale = float(1.0 / 8160.0);

// Eight samples limited to lo..hi, plus the offset, times the scale, as two float vectors.
template <int Lo, int Hi, int Offset>
inline void Scaled(const int16_t* p, __m128* lo, __m128* hi) {
  // The upper limit is 4064 rather than 4095, so that chroma, with offset 4096, ends at 8160 and
  // scales to about 1.0.
  __m128i v = _mm_min_epi16(_mm_max_epi16(Load8(p), _mm_set1_epi16(Lo)), _mm_set1_epi16(Hi));
  v = _mm_add_epi16(v, _mm_set1_epi16(Offset));  // 0..8160: no overflow
  // The unpacks double each value into a 32-bit lane and the arithmetic shift then extends its
  // sign. Signed widening is needed because luma, with offset 3584, can go down to -4096 + 3584 =
  // -512.
  const __m128 k = _mm_set1_ps(kR4flScale);
  *lo = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16)), k);
  *hi = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16)), k);
}

// Chroma of 16 columns from 8 samples c0..c7: even columns c_j, odd columns the mean of
// their neighbours, column 15 c7.
inline void Widen(__m128 lo, __m128 hi, __m128 out[4]) {
  const __m128 half = _mm_set1_ps(0.5f);
  // next: c1..c8, with c8 := c7 so that column 15 keeps c7 (0.5 * (c7 + c7) is exact).
  const __m128 nlo = _mm_shuffle_ps(lo, _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(0, 0, 3, 3)), _MM_SHUFFLE(2, 0, 2, 1));
  // The inner shuffle repeats c7, so the result is c5, c6, c7, c7. The line above takes c4 across
  // from hi in the same way to give c1, c2, c3, c4.
  const __m128 nhi = _mm_shuffle_ps(hi, _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(2, 0, 2, 1));
  const __m128 mlo = _mm_mul_ps(_mm_add_ps(lo, nlo), half), mhi = _mm_mul_ps(_mm_add_ps(hi, nhi), half);
  // Each output holds four columns, here c0, mean(c0, c1), c1, mean(c1, c2), in step with the four
  // luma vectors of WriteR4fl.
  out[0] = _mm_unpacklo_ps(lo, mlo);
  out[1] = _mm_unpackhi_ps(lo, mlo);
  out[2] = _mm_unpacklo_ps(hi, mhi);
  out[3] = _mm_unpackhi_ps(hi, mhi);
}

template <bool A, int32_t S>
void WriteR4fl(uint8_t* dst, const int16_t* samples, int32_t rowBytes, int32_t rows,
               const void* alpha, int32_t alphaRowBytes, int32_t, const void*) {
  if (rows > 16) rows = 16;
  if (rows < 1) return;
  // Nothing reads this object; it is here for what its constructor and destructor do, so it must
  // stay in scope until the last row is done.
  ProResRoundNearest nearest;
  for (int32_t r = 0; r < rows; ++r) {
    const Row422 row(samples, r);
    __m128 y[4], c[2], cb[4], cr[4];
    // Luma is offset by 512 less than chroma: sample -3584 gives 0.0, and lower samples give
    // negative values that are kept. A chroma sample of 0 gives 4096 / 8160, about 0.502.
    Scaled<-4096, 4064, 3584>(row.yl, &y[0], &y[1]);
    Scaled<-4096, 4064, 3584>(row.yr(), &y[2], &y[3]);
    Scaled<-4096, 4064, 4096>(row.cb, &c[0], &c[1]);
    // c is reused for Cr, so Cb must be widened before the next Scaled call overwrites it.
    Widen(c[0], c[1], cb);
    Scaled<-4096, 4064, 4096>(row.cr(), &c[0], &c[1]);
    Widen(c[0], c[1], cr);
    const uint8_t* arow = A ? static_cast<const uint8_t*>(alpha) + int64_t(r) * alphaRowBytes : nullptr;
    uint8_t* d = dst + int64_t(r) * rowBytes;
    for (int q = 0; q < 4; ++q) {
      __m128 a = A ? _mm_loadu_ps(reinterpret_cast<const float*>(arow + 16 * q)) : _mm_set1_ps(1.0f);
      __m128 yy = y[q], b = cb[q], rr = cr[q];
      // The transpose works in place. Afterwards a, yy, b and rr no longer hold components but the
      // whole pixels 4q to 4q + 3, each as A Y Cb Cr in 16 bytes; a row of 16 takes 256 bytes.
      _MM_TRANSPOSE4_PS(a, yy, b, rr);
      ProResStore4(d + 64 * q, _mm_castps_si128(a), S);
      ProResStore4(d + 64 * q + 16, _mm_castps_si128(yy), S);
      ProResStore4(d + 64 * q + 32, _mm_castps_si128(b), S);
      ProResStore4(d + 64 * q + 48, _mm_castps_si128(rr), S);
    }
  }
}

// ---- "v216" rows to RGB ----------------------------------------------------------------

template <int32_t K, bool A>
void ConvertRows(const uint8_t* source, int32_t sourceRowBytes, const void* alpha,
                 int32_t alphaRowBytes, uint8_t* destination, int32_t destinationRowBytes,
                 int32_t width, int32_t rows, int32_t matrixCode, const void*) {
  if (width < 1 || rows < 1) return;
  ProResRoundNearest nearest;
  const Coefs422& cs = CoefsFor(K, matrixCode);
  const ProResRgbCoefs& f = cs.full;
  const ProResRgbCoefs& h = cs.half;
  constexpr int32_t M = ProResRgbMax(K);
  constexpr int pixelBytes = K == PR_RGB_B64A ? 8 : 4;
  // A group is Cb Y Cr Y, 8 bytes for two pixels. An odd width counts its last group in full:
  // width 7 gives 4 groups.
  const int32_t groups = (width + 1) / 2;
  // Four pixels a step, lanes (2k, 2k + 1, 2k + 2, 2k + 3): even lanes take their group's
  // chroma with the full coefficients, odd lanes the sum with the next group's chroma
  // with the halved ones.
  const __m128 gain = _mm_set1_ps(f.lumaGain), maxCode = _mm_set1_ps(float(M));
  const __m128 vCrR = _mm_setr_ps(f.crToR, h.crToR, f.crToR, h.crToR);
  const __m128 vCbB = _mm_setr_ps(f.cbToB, h.cbToB, f.cbToB, h.cbToB);
  const __m128 vCbG = _mm_setr_ps(f.cbToG, h.cbToG, f.cbToG, h.cbToG);
  const __m128 vCrG = _mm_setr_ps(f.crToG, h.crToG, f.crToG, h.crToG);
  const __m128i offsets = _mm_setr_epi32(32768, 4096, 32768, 4096), zero = _mm_setzero_si128();
  const __m128 odd = _mm_castsi128_ps(_mm_setr_epi32(0, -1, 0, -1));
  const __m128i opaque = _mm_set1_epi32(M);
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* s = source + int64_t(y) * sourceRowBytes;
    const uint8_t* arow = A ? static_cast<const uint8_t*>(alpha) + int64_t(y) * alphaRowBytes : nullptr;
    uint8_t* d = destination + int64_t(y) * destinationRowBytes;
    int32_t k = 0;
    // Each step also reads the chroma of group k + 2, so that group must exist. At width 1920
    // there are 960 groups; the loop ends with k = 958 and leaves the last two groups, four
    // pixels, to ConvertTail422.
    for (; k + 2 < groups; k += 2) {
      const uint8_t* g = s + 8 * k;
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g));
      // Codes use the full unsigned 16-bit range, so they are widened with zeros and the offsets
      // are taken off in 32 bits, where the result can be negative.
      const __m128 a = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_unpacklo_epi16(v, zero), offsets));  // cb y cr y
      const __m128 b = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_unpackhi_epi16(v, zero), offsets));
      const __m128 n = _mm_cvtepi32_ps(_mm_sub_epi32(
          _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(g + 16)), zero), offsets));
      const __m128 luma = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
      // The lanes become cb(k), cb(k) + cb(k+1), cb(k+1), cb(k+1) + cb(k+2); the mask clears the
      // second term in even lanes. With centred values 100 and 200 the odd lane holds 300, and the
      // halved coefficient makes that the mean, 150.
      const __m128 cb = _mm_add_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 0, 0)),
                                   _mm_and_ps(_mm_shuffle_ps(b, n, _MM_SHUFFLE(0, 0, 0, 0)), odd));
      const __m128 cr = _mm_add_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 2, 2, 2)),
                                   _mm_and_ps(_mm_shuffle_ps(b, n, _MM_SHUFFLE(2, 2, 2, 2)), odd));
      const __m128 t = _mm_mul_ps(gain, luma);
      const __m128 R = _mm_add_ps(_mm_mul_ps(vCrR, cr), t);
      const __m128 B = _mm_add_ps(_mm_mul_ps(vCbB, cb), t);
      // Float addition depends on its order. The AVX2 conversion adds in this same order to give
      // the same bytes, so a change here must be made there too.
      const __m128 G = _mm_add_ps(t, _mm_add_ps(_mm_mul_ps(vCbG, cb), _mm_mul_ps(vCrG, cr)));
      // k counts groups of two pixels, hence 2 * pixelBytes * k. Alpha rows have 2 bytes a pixel
      // for "b64a" and 1 byte otherwise, so they advance by 4 or 2 bytes a group.
      ProResPackStore4<K>(d + 2 * pixelBytes * k, ProResRoundClamp4(R, maxCode), ProResRoundClamp4(G, maxCode),
                          ProResRoundClamp4(B, maxCode),
                          A ? ProResAlpha4<K>(arow + (K == PR_RGB_B64A ? 4 : 2) * k) : opaque, 0);
    }
    // The tail gets the row starts and k, not advanced pointers, and goes on at group k. A row too
    // narrow for one vector step is left to it whole, with k = 0.
    ConvertTail422<K, A>(s, arow, d, k, groups, width, f, h);
  }
}

}  // namespace

// Callers pass fn in parentheses, since the comma between its template arguments would otherwise
// split it into two macro arguments.
#define PR_WRITER(name, fn)                                                                 \
  void name(uint8_t* d, const int16_t* s, int32_t rb, int32_t n, const void* a, int32_t arb, \
            int32_t m, const void* cm) {                                                    \
    fn(d, s, rb, n, a, arb, m, cm);                                                         \
  }

// The plain names use store kind 2, the names ending in U use 1, and the "Cached" and "w216" forms
// use 0.
PR_WRITER(ProResWriteV216From422, (WriteV216<false, 2>))
PR_WRITER(ProResWriteV216From422U, (WriteV216<false, 1>))
PR_WRITER(ProResWriteV216From422Cached, (WriteV216<false, 0>))
PR_WRITER(ProResWriteW216From422, (WriteV216<true, 0>))
PR_WRITER(ProResWriteY416From422Alpha, (WriteY416<true, 2>))
PR_WRITER(ProResWriteY416From422AlphaU, (WriteY416<true, 1>))
PR_WRITER(ProResWriteY416From422, (WriteY416<false, 2>))
PR_WRITER(ProResWriteY416From422U, (WriteY416<false, 1>))
PR_WRITER(ProResWriteR4flFrom422Alpha, (WriteR4fl<true, 2>))
PR_WRITER(ProResWriteR4flFrom422AlphaU, (WriteR4fl<true, 1>))
PR_WRITER(ProResWriteR4flFrom422, (WriteR4fl<false, 2>))
PR_WRITER(ProResWriteR4flFrom422U, (WriteR4fl<false, 1>))

ProResRowConverter ProResConvertV216ToRgb(uint32_t format, bool withAlpha) {
  // A null from the AVX2 table is not final: the choice then falls to the baseline table below.
  if (CpuFeatures & CPU_AVX2)
    if (const ProResRowConverter c = ProResConvertV216ToRgbAvx2(format, withAlpha)) return c;
  switch (format) {
    case PR_FMT_ARGB32:
      return withAlpha ? ConvertRows<PR_RGB_ARGB32, true> : ConvertRows<PR_RGB_ARGB32, false>;
    case PR_FMT_BGRA:
      return withAlpha ? ConvertRows<PR_RGB_BGRA, true> : ConvertRows<PR_RGB_BGRA, false>;
    case PR_FMT_B64A:
      return withAlpha ? ConvertRows<PR_RGB_B64A, true> : ConvertRows<PR_RGB_B64A, false>;
    // These three formats carry no alpha, so withAlpha is ignored for them.
    case PR_FMT_R10K:
      return ConvertRows<PR_RGB_R10K, false>;
    case PR_FMT_N302:
      return ConvertRows<PR_RGB_N302, false>;
    case PR_FMT_R210:
      return ConvertRows<PR_RGB_R210, false>;
    default:
      return nullptr;
  }
}
