// The per-instruction-set paths of the sampling kernels; counts are already checked.
#pragma once

#include <cstdint>

// AVX (256-bit floats, 128-bit integers).
void SampScaleAvx(float* dst, const float* src, float s, int n);
void SampSplitAvx(float* f, const float* c, float k, float o, float* e, int n);
void SampGatherAvx(int32_t* out, const int32_t* table, const float* x, int n);
void SampBlendAvx(const float* a, const float* b, int32_t w1, int32_t w2, int32_t* out, int n);
void SampStoreInt2Avx(const int32_t* x, const int32_t* y, int32_t* out, int n);
void SampStoreRoundedInt2Avx(const float* x, const float* y, int32_t* out, int n);
void SampLoadInt3Avx(const int32_t* in, int32_t* x, int32_t* y, int32_t* z, int n);
void SampLoadDouble3Avx(const double* in, float* x, float* y, float* z, int n);
void SampStoreInterleavedAvx(const int32_t* x, const int32_t* y, const int32_t* z, int32_t* out, int n);

// AVX2 (256-bit integers and gathers).
void SampGatherAvx2(int32_t* out, const int32_t* table, const float* x, int n);
void SampBlendAvx2(const float* a, const float* b, int32_t w1, int32_t w2, int32_t* out, int n);

// Truncation and rounding to int32 as the vector conversions do them: values out of
// range and NaN give INT32_MIN.
inline int32_t SampTruncI32(float v) {
  if (v >= -2147483648.0f && v < 2147483648.0f) return static_cast<int32_t>(v);
  return INT32_MIN;
}
// r must already be an integer value (rounded in the current rounding mode).
inline int32_t SampIntegralI32(float r) { return SampTruncI32(r); }
