// RGB output writers for 4:4:4 frames, and the colour-matrix coefficients shared with
// the 4:2:2 row conversion.
#pragma once

#include <xmmintrin.h>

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

// Vector forms, compiled for AVX2 and used when CpuFeatures has CPU_AVX2. store: 0
// ordinary unaligned, 1 streaming unaligned (4-byte), 2 streaming aligned (16-byte).
void ProResWriteRgbFrom444Avx2(int32_t kind, bool withAlpha, int32_t store, uint8_t* dst,
                               const int16_t* samples, int32_t rowBytes, int32_t rows,
                               const void* alpha, int32_t alphaRowBytes, int32_t matrixCode);
