// Resampling weight tables for Lanczos-2, Lanczos-3 and Mitchell-2 at 64 x 64
// sub-pixel phases, and the float tap filters.
//
// A sample position p (pixel centres at integers) is quantised to q = round(64 p);
// the first tap lies at (q >> 6) - 1 (4-tap kernels) or (q >> 6) - 2 (Lanczos-3)
// and the phase is q & 63. Entry (vertical phase) * 64 + (horizontal phase) holds
// the 2-D weights row-major (top row first, left column first).
//   Lanczos-2, Mitchell-2: 16 weights per entry; Lanczos-3: 36 weights + 4 zeros.
// 16-bit weights have 14 fractional bits and every entry sums to exactly 16384.
// Without AVX2 each group of eight 16-bit weights is stored as taps
// 0, 2, 4, 6, 1, 3, 5, 7 (the order Resample16Sse reads).
#pragma once

#include <cstdint>

enum ResampleKernel : int32_t { RK_LANCZOS2 = 0, RK_LANCZOS3 = 1, RK_MITCHELL2 = 2 };

// Kernel value at distance x (pixels).
double ResampleKernelValue(int32_t kernel, double x);
// Taps per axis (4 or 6) and weights stored per entry (16 or 40).
int32_t ResampleKernelTaps(int32_t kernel);
int32_t ResampleEntrySize(int32_t kernel);

// Fills one table pair (4096 entries each); regrouped selects the SSE order of
// the 16-bit weights. Either output may be null.
void MakeResampleTable(int32_t kernel, bool regrouped, int16_t* taps16, float* tapsF);

// The process-wide tables, built once (at load, before any worker runs) in the
// layout of this processor; never freed, read without locks.
void BuildLanczos2Taps();
void BuildLanczos3Taps();
void BuildMitchell2Taps();
extern const int16_t* Lanczos2Taps16;
extern const float* Lanczos2TapsF;
extern const int16_t* Lanczos3Taps16;
extern const float* Lanczos3TapsF;
extern const int16_t* Mitchell2Taps16;
extern const float* Mitchell2TapsF;
// True when the 16-bit tables hold the regrouped (SSE) order.
bool ResampleTapsRegrouped();
// The 16-bit table of a kernel (built on first use if need be).
const int16_t* ResampleTaps16(int32_t kernel);
const float* ResampleTapsF(int32_t kernel);

// Weighted sums of n colour samples (r, g, b floats) with 8-bit alpha samples,
// accumulated in double: colour max(sum, 0); alpha clamped to [0, 255], then
// truncated to a byte or stored as float.
void FilterTapsFloatRgbA8Byte(float* outRgb, const float* samples, const uint8_t* alpha, uint8_t* outAlpha,
                              const float* weights, int32_t n);
void FilterTapsFloatRgbA8(float* outRgb, const float* samples, const uint8_t* alpha, float* outAlpha,
                          const float* weights, int32_t n);
