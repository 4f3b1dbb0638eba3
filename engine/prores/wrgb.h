// RGB output writers for 4:4:4 frames, and the colour-matrix coefficients shared with
// the 4:2:2 row conversion.
#pragma once

#include <emmintrin.h>

#include <cstring>

#include <cstdint>

#include "prores/mbwriter.h"

// Sets the vector unit to round to nearest, ties to even, for the life of the object and
// restores the caller's control state afterwards.
class ProResRoundNearest {
 public:
  ProResRoundNearest() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ & ~0x6000u); }
  ~ProResRoundNearest() { _mm_setcsr(saved_); }
  ProResRoundNearest(const ProResRoundNearest&) = delete;
  ProResRoundNearest& operator=(const ProResRoundNearest&) = delete;

 private:
  unsigned saved_;
};

// Single-precision coefficients of one colour matrix for a destination maximum.
struct ProResRgbCoefs {
  float lumaGain;  // M / lumaSpan
  float crToR;     // (M / chromaSpan) * 2 (1 - Kr)
  float crToG;     // -(M / chromaSpan) * 2 Kr (1 - Kr) / Kg
  float cbToG;     // -(M / chromaSpan) * 2 Kb (1 - Kb) / Kg
  float cbToB;     // (M / chromaSpan) * 2 (1 - Kb)
};

// Luma weights: code 1 BT.709, 9 BT.2020, any other BT.601.
void ProResLumaWeights(int32_t matrixCode, double* kr, double* kb);

// Coefficients nearest to the exact expressions; scale divides every chroma term (2 for
// the halved coefficients of the 4:2:2 interpolation).
ProResRgbCoefs ProResColourCoefs(int32_t matrixCode, double maxCode, double lumaSpan,
                                 double chromaSpan, double scale = 1.0);

// The 18 writers of full-size 4:4:4 macroblocks (13-bit samples) into RGB formats, with
// streaming stores. Alpha-plane forms copy the alpha samples (bytes for code 32 and
// "BGRA", native 16-bit values for "b64a"); opaque forms write the format's maximum.
void ProResWriteArgb32From444Alpha(uint8_t*, const int16_t*, int32_t, int32_t, const void*, int32_t, int32_t, const void*);
void ProResWriteArgb32From444AlphaU(uint8_t*, const int16_t*, int32_t, int32_t, const void*, int32_t, int32_t, const void*);
void ProResWriteArgb32From444(uint8_t*, const int16_t*, int32_t, int32_t, const void*, int32_t, int32_t, const void*);
void ProResWriteArgb32From444U(uint8_t*, const int16_t*, int32_t, int32_t, const void*, int32_t, int32_t, const void*);
void ProResWriteBgraFrom444Alpha(uint8_t*, const int16_t*, int32_t, int32_t, const void*, int32_t, int32_t, const void*);
void ProResWriteBgraFrom444AlphaU(uint8_t*, const int16_t*, int32_t, int32_t, const void*, int32_t, int32_t, const void*);
void ProResWriteBgraFrom444(uint8_t*, const int16_t*, int32_t, int32_t, const void*, int32_t, int32_t, const void*);
void ProResWriteBgraFrom444U(uint8_t*, const int16_t*, int32_t, int32_t, const void*, int32_t, int32_t, const void*);
void ProResWriteB64aFrom444Alpha(uint8_t*, const int16_t*, int32_t, int32_t, const void*, int32_t, int32_t, const void*);
void ProResWriteB64aFrom444AlphaU(uint8_t*, const int16_t*, int32_t, int32_t, const void*, int32_t, int32_t, const void*);
void ProResWriteB64aFrom444(uint8_t*, const int16_t*, int32_t, int32_t, const void*, int32_t, int32_t, const void*);
void ProResWriteB64aFrom444U(uint8_t*, const int16_t*, int32_t, int32_t, const void*, int32_t, int32_t, const void*);
void ProResWriteR10kFrom444(uint8_t*, const int16_t*, int32_t, int32_t, const void*, int32_t, int32_t, const void*);
void ProResWriteR10kFrom444U(uint8_t*, const int16_t*, int32_t, int32_t, const void*, int32_t, int32_t, const void*);
void ProResWriteR210From444(uint8_t*, const int16_t*, int32_t, int32_t, const void*, int32_t, int32_t, const void*);
void ProResWriteR210From444U(uint8_t*, const int16_t*, int32_t, int32_t, const void*, int32_t, int32_t, const void*);
void ProResWriteN302From444(uint8_t*, const int16_t*, int32_t, int32_t, const void*, int32_t, int32_t, const void*);
void ProResWriteN302From444U(uint8_t*, const int16_t*, int32_t, int32_t, const void*, int32_t, int32_t, const void*);

// Destination kinds of the RGB writers and row conversions.
enum ProResRgbKind : int32_t {
  PR_RGB_ARGB32,
  PR_RGB_BGRA,
  PR_RGB_B64A,
  PR_RGB_R10K,
  PR_RGB_R210,
  PR_RGB_N302,
};

// The largest component code of a destination kind.
constexpr int32_t ProResRgbMax(int32_t kind) {
  return kind == PR_RGB_ARGB32 || kind == PR_RGB_BGRA ? 255 : kind == PR_RGB_B64A ? 65535 : 1023;
}

// Vector forms, compiled for AVX2 and used when CpuFeatures has CPU_AVX2. store: 0
// ordinary unaligned, 1 streaming unaligned (4-byte), 2 streaming aligned (16-byte).
void ProResWriteRgbFrom444Avx2(int32_t kind, bool withAlpha, int32_t store, const ProResRgbCoefs& coefs,
                               uint8_t* dst, const int16_t* samples, int32_t rowBytes, int32_t rows,
                               const void* alpha, int32_t alphaRowBytes);

// Baseline vector helpers shared by the RGB writers and the 4:2:2 row conversion.

// Rounds to nearest (the mode set by the caller) within 0..maxCode.
inline __m128i ProResRoundClamp4(__m128 v, __m128 maxCode) {
  return _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), maxCode));
}

// Byte swap of each 16-bit lane, and of each 32-bit lane.
inline __m128i ProResSwap16x8(__m128i v) { return _mm_or_si128(_mm_srli_epi16(v, 8), _mm_slli_epi16(v, 8)); }
inline __m128i ProResSwap32x4(__m128i v) {
  v = ProResSwap16x8(v);
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
}

// Stores 4 words by the store kind: 0 ordinary, 1 streaming 4-byte, 2 streaming aligned.
inline void ProResStore4(uint8_t* d, __m128i w, int32_t store) {
  if (store == 2) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(d), w);
  } else if (store == 1) {
    for (int i = 0; i < 4; ++i, w = _mm_srli_si128(w, 4))
      _mm_stream_si32(reinterpret_cast<int*>(d + 4 * i), _mm_cvtsi128_si32(w));
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), w);
  }
}

// Packs four pixels (components 0..max in 32-bit lanes) and stores them at d.
template <int32_t K>
inline void ProResPackStore4(uint8_t* d, __m128i r, __m128i g, __m128i b, __m128i a, int32_t store) {
  switch (K) {
    case PR_RGB_ARGB32:
      ProResStore4(d, _mm_or_si128(_mm_or_si128(a, _mm_slli_epi32(r, 8)),
                             _mm_or_si128(_mm_slli_epi32(g, 16), _mm_slli_epi32(b, 24))), store);
      break;
    case PR_RGB_BGRA:
      ProResStore4(d, _mm_or_si128(_mm_or_si128(b, _mm_slli_epi32(g, 8)),
                             _mm_or_si128(_mm_slli_epi32(r, 16), _mm_slli_epi32(a, 24))), store);
      break;
    case PR_RGB_B64A: {
      // Components below 65536: swapping the bytes of each 16-bit lane swaps each value.
      const __m128i w0 = ProResSwap16x8(_mm_or_si128(a, _mm_slli_epi32(r, 16)));
      const __m128i w1 = ProResSwap16x8(_mm_or_si128(g, _mm_slli_epi32(b, 16)));
      ProResStore4(d, _mm_unpacklo_epi32(w0, w1), store);
      ProResStore4(d + 16, _mm_unpackhi_epi32(w0, w1), store);
      break;
    }
    case PR_RGB_R10K:
    case PR_RGB_N302: {
      const __m128i w = _mm_or_si128(_mm_slli_epi32(r, 22), _mm_or_si128(_mm_slli_epi32(g, 12), _mm_slli_epi32(b, 2)));
      ProResStore4(d, K == PR_RGB_R10K ? ProResSwap32x4(w) : w, store);
      break;
    }
    case PR_RGB_R210:
      ProResStore4(d, ProResSwap32x4(_mm_or_si128(_mm_slli_epi32(r, 20), _mm_or_si128(_mm_slli_epi32(g, 10), b))), store);
      break;
  }
}

// Alpha of four pixels from an alpha row: bytes, or 16-bit values for "b64a".
template <int32_t K>
inline __m128i ProResAlpha4(const uint8_t* p) {
  const __m128i z = _mm_setzero_si128();
  if (K == PR_RGB_B64A) return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), z);
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(v), z), z);
}

