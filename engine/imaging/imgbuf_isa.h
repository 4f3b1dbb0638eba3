// Sample conversion kernels shared by the image kinds (internal to imaging/).
#pragma once

#include <emmintrin.h>

#include <cstdint>

// float to int: v * mul clamped to [0, full] and rounded to nearest even; NaN gives 0.
inline int32_t ImgToInt(float v, float mul, float full) {
  float x = v * mul;
  x = x > 0.0f ? x : 0.0f;  // NaN fails the test
  x = x < full ? x : full;
  return _mm_cvtss_si32(_mm_set_ss(x));
}

// Contiguous runs (SSE2).
void ImgFloatsToU8(const float* src, float mul, uint8_t* dst, int64_t n);
void ImgFloatsToU16(const float* src, float mul, uint16_t* dst, int64_t n);
void ImgU8ToFloats(const uint8_t* src, float k, float* dst, int64_t n);
void ImgU16ToFloats(const uint16_t* src, float k, float* dst, int64_t n);
// The high byte of each value.
void ImgU16HighBytes(const uint16_t* src, uint8_t* dst, int64_t n);

// n pixels of three floats with the first and third exchanged (src may be dst).
void ImgSwapRBFloat(const float* src, float* dst, int64_t n);
// Each of n values written three times.
void ImgTripleFloat(const float* src, float* dst, int64_t n);
void ImgTripleBytes(const uint8_t* src, uint8_t* dst, int64_t n);

// The middle of each three values.
void ImgGreenFloat(const float* src, float* dst, int64_t n);
void ImgGreenBytes(const uint8_t* src, uint8_t* dst, int64_t n);
// 16-bit colour rows (R, G, B, spare; the spare is left as it was).
void ImgBgr8ToRgbx16(const uint8_t* src, uint16_t* dst, int64_t n);
void ImgRgbx16ToBgr8(const uint16_t* src, uint8_t* dst, int64_t n);
void ImgTriple16(const uint16_t* src, uint16_t* dst, int64_t n);

// Half conversion paths; counts already checked.
void HalfToFloatF16c(const uint16_t* src, float* dst, int64_t n);
void FloatToHalfF16c(const float* src, uint16_t* dst, int64_t n);
void HalfToFloatTable(const uint16_t* src, float* dst, int64_t n);
void FloatToHalfTable(const float* src, uint16_t* dst, int64_t n);
// The 65536-entry half-to-float table of the plain path.
const float* HalfFloatTable();
// Scalar bit conversions of the plain path (ties to even; NaN kept quiet with its
// upper payload, as the processor instructions do).
uint16_t FloatToHalfBits(float f);
float HalfBitsToFloat(uint16_t h);
// The shared 8-bit table for scaling 1.
const uint8_t* SharedHalfTo8Table();
