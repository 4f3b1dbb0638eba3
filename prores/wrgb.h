// RGB output writers for 4:4:4 frames, and the colour-matrix coefficients shared with
// the 4:2:2 row conversion.
#pragma once

#include <cstdint>

#include "prores/mbwriter.h"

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
