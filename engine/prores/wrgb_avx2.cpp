// AVX2 forms of the RGB writers, compiled for AVX2 function by function.
#include <immintrin.h>

#include "prores/wrgb.h"

// Enables AVX2 for single functions, leaving the rest of the file at the baseline target. Callers
// must test CPU_AVX2 before entering any of them.
#define PR_AVX2 __attribute__((target("avx2")))

namespace {

// Has to agree with ProResRgbMax: the coefficients passed in were scaled to that maximum, while
// clamping and opaque alpha here use this one.
constexpr int32_t MaxCode(int32_t kind) {
  return kind == PR_RGB_ARGB32 || kind == PR_RGB_BGRA ? 255 : kind == PR_RGB_B64A ? 65535 : 1023;
}

struct VecCoefs {
  __m256 gain, crR, crG, cbG, cbB;
};

// Each 32-bit lane must hold a value below 65536; the mask removes the byte that the left shift
// pushes above bit 15.
PR_AVX2 inline __m256i Swap16(__m256i v) {
  return _mm256_and_si256(_mm256_or_si256(_mm256_srli_epi32(v, 8), _mm256_slli_epi32(v, 8)),
                          _mm256_set1_epi32(0xFFFF));
}

// The index pattern appears twice because the byte shuffle works within each 128-bit half.
// 0x11223344 becomes 0x44332211.
PR_AVX2 inline __m256i Swap32(__m256i v) {
  const __m256i m = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2,
                                     1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  return _mm256_shuffle_epi8(v, m);
}

// Clamps after conversion, where the baseline clamps the floats first. Both limits are whole
// numbers, so the codes agree for values that fit 32 bits.
PR_AVX2 inline __m256i RoundClamp(__m256 v, __m256i maxCode) {
  return _mm256_min_epi32(_mm256_max_epi32(_mm256_cvtps_epi32(v), _mm256_setzero_si256()), maxCode);
}

// Stores 8 words (32 bytes) by the store kind.
PR_AVX2 inline void Store8(uint8_t* d, __m256i w, int32_t store) {
  // Two 16-byte streams keep the alignment needed at 16; a single 32-byte stream would demand 32.
  if (store == 2) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(w));
    _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), _mm256_extracti128_si256(w, 1));
  } else if (store == 1) {
    // The 4-byte streaming store takes its operand from a general register, so the vector goes
    // through memory first.
    alignas(32) int tmp[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(tmp), w);
    for (int i = 0; i < 8; ++i) _mm_stream_si32(reinterpret_cast<int*>(d + 4 * i), tmp[i]);
  } else {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), w);
  }
}

// Packs 8 pixels and stores them at d.
template <int32_t K>
PR_AVX2 inline void PackStore(uint8_t* d, __m256i r, __m256i g, __m256i b, __m256i a,
                              int32_t store) {
  switch (K) {
    case PR_RGB_ARGB32:
      Store8(d, _mm256_or_si256(_mm256_or_si256(a, _mm256_slli_epi32(r, 8)),
                                _mm256_or_si256(_mm256_slli_epi32(g, 16), _mm256_slli_epi32(b, 24))),
             store);
      break;
    case PR_RGB_BGRA:
      Store8(d, _mm256_or_si256(_mm256_or_si256(b, _mm256_slli_epi32(g, 8)),
                                _mm256_or_si256(_mm256_slli_epi32(r, 16), _mm256_slli_epi32(a, 24))),
             store);
      break;
    case PR_RGB_B64A: {
      // Each value is swapped on its own, then paired, so memory holds A, R, G, B with the high
      // byte of each first.
      const __m256i w0 = _mm256_or_si256(Swap16(a), _mm256_slli_epi32(Swap16(r), 16));
      const __m256i w1 = _mm256_or_si256(Swap16(g), _mm256_slli_epi32(Swap16(b), 16));
      const __m256i lo = _mm256_unpacklo_epi32(w0, w1);  // pixels 0 1 | 4 5
      const __m256i hi = _mm256_unpackhi_epi32(w0, w1);  // pixels 2 3 | 6 7
      // Unpacking works per 128-bit half and leaves the pixels out of order. 0x20 joins the two
      // low halves into pixels 0 to 3, and 0x31 the high halves into 4 to 7.
      Store8(d, _mm256_permute2x128_si256(lo, hi, 0x20), store);
      Store8(d + 32, _mm256_permute2x128_si256(lo, hi, 0x31), store);
      break;
    }
    case PR_RGB_R10K:
    case PR_RGB_N302: {
      // The fields sit above two zero bits. Red 1023, green 0, blue 1 makes 0xFFC00004, stored as
      // FF C0 00 04 for R10K and as 04 00 C0 FF for N302.
      __m256i w = _mm256_or_si256(_mm256_slli_epi32(r, 22),
                                  _mm256_or_si256(_mm256_slli_epi32(g, 12), _mm256_slli_epi32(b, 2)));
      Store8(d, K == PR_RGB_R10K ? Swap32(w) : w, store);
      break;
    }
    case PR_RGB_R210:
      // Here the two unused bits are at the top, so blue starts at bit 0 and red at bit 20.
      Store8(d, Swap32(_mm256_or_si256(_mm256_slli_epi32(r, 20),
                                       _mm256_or_si256(_mm256_slli_epi32(g, 10), b))),
             store);
      break;
  }
}

template <int32_t K, bool A>
PR_AVX2 inline __m256i LoadAlpha8(const void* alpha, int32_t alphaRowBytes, int32_t r, int32_t x) {
  // Returns before forming a row pointer, so opaque output works with a null alpha.
  if (!A) return _mm256_set1_epi32(MaxCode(K));
  const uint8_t* row = static_cast<const uint8_t*>(alpha) + int64_t(r) * alphaRowBytes;
  if (K == PR_RGB_B64A)
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * x)));
  // Loads exactly eight bytes, as the b64a branch loads exactly sixteen, so the right half never
  // reads beyond the row's 16 alpha samples.
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + x)));
}

// Rows must not exceed 16; the baseline Write444 limits them before the call.
template <int32_t K, bool A>
PR_AVX2 void Write444(int32_t store, const ProResRgbCoefs& c, uint8_t* dst, const int16_t* samples,
                      int32_t rowBytes, int32_t rows, const void* alpha, int32_t alphaRowBytes) {
  // RoundClamp relies on this mode, so the object has to outlive every conversion in the loop.
  ProResRoundNearest nearest;
  const __m256 gain = _mm256_set1_ps(c.lumaGain), crR = _mm256_set1_ps(c.crToR),
               crG = _mm256_set1_ps(c.crToG), cbG = _mm256_set1_ps(c.cbToG),
               cbB = _mm256_set1_ps(c.cbToB);
  const __m256i maxCode = _mm256_set1_epi32(MaxCode(K));
  const __m256i black = _mm256_set1_epi32(3584);
  constexpr int pixelBytes = K == PR_RGB_B64A ? 8 : 4;
  for (int32_t r = 0; r < rows; ++r) {
    // For row 13 this is 128 + 40 = 168: left luma at 168, right luma at 232, left Cb at 424 and
    // left Cr, one block later, at 488.
    const int32_t band = (r >> 3) * 128 + (r & 7) * 8;
    uint8_t* d = dst + int64_t(r) * rowBytes;
    for (int h = 0; h < 2; ++h) {
      const int16_t* y = samples + band + 64 * h;
      const int16_t* cb = samples + 256 + band + 256 * h;
      const __m256i Y = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y)));
      const __m256 fcb = _mm256_cvtepi32_ps(
          _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cb))));
      const __m256 fcr = _mm256_cvtepi32_ps(
          _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + 64))));
      const __m256 t = _mm256_mul_ps(gain, _mm256_cvtepi32_ps(_mm256_add_epi32(Y, black)));
      const __m256 R = _mm256_add_ps(t, _mm256_mul_ps(crR, fcr));
      // Keeps the baseline's order of additions, with each product rounded before it is added.
      // Regrouping or fusing them could change a sum's last bit and, near a tie, the output code.
      const __m256 G = _mm256_add_ps(_mm256_add_ps(t, _mm256_mul_ps(cbG, fcb)), _mm256_mul_ps(crG, fcr));
      const __m256 B = _mm256_add_ps(t, _mm256_mul_ps(cbB, fcb));
      // One call stores half a row: 32 bytes, or 64 for b64a.
      PackStore<K>(d + 8 * pixelBytes * h, RoundClamp(R, maxCode), RoundClamp(G, maxCode),
                   RoundClamp(B, maxCode), LoadAlpha8<K, A>(alpha, alphaRowBytes, r, 8 * h), store);
    }
  }
}

}  // namespace

void ProResWriteRgbFrom444Avx2(int32_t kind, bool withAlpha, int32_t store, const ProResRgbCoefs& coefs,
                               uint8_t* dst, const int16_t* samples, int32_t rowBytes, int32_t rows,
                               const void* alpha, int32_t alphaRowBytes) {
// Turns the run-time kind and alpha flag into template arguments, so the pixel loop doesn't branch
// on them. Alpha requested for a 10-bit kind is loaded but not packed.
#define PR_CASE(K)                                                                             \
  case K:                                                                                      \
    if (withAlpha)                                                                             \
      Write444<K, true>(store, coefs, dst, samples, rowBytes, rows, alpha, alphaRowBytes);  \
    else                                                                                       \
      Write444<K, false>(store, coefs, dst, samples, rowBytes, rows, alpha, alphaRowBytes); \
    break;
  switch (kind) {
    PR_CASE(PR_RGB_ARGB32)
    PR_CASE(PR_RGB_BGRA)
    PR_CASE(PR_RGB_B64A)
    PR_CASE(PR_RGB_R10K)
    PR_CASE(PR_RGB_R210)
    PR_CASE(PR_RGB_N302)
    default:
      // An unknown kind leaves the destination untouched.
      break;
  }
#undef PR_CASE
}
