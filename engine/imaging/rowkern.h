// Row kernels over float, 16-bit and 32-bit arrays used by tracking, rendering and
// image differencing. Each vector pair (SSE2 and AVX2 forms, or a form chosen by
// CpuFeatures) gives the same result as its plain form.
#pragma once

#include <cstdint>

#include "imaging/kernels16.h"

// ---- float arrays
// p[i] = a * p[i] + b
void AvxAffineF(float* p, float a, float b, int64_t n);
void AffineFPlain(float* p, float a, float b, int64_t n);
// p[i] = min(1, max(0, p[i] + x)); NaN gives 0.
void AvxAddClampF(float* p, int64_t n, float x);
void AddClampFPlain(float* p, int64_t n, float x);
// For n RGB float pixels: p[i] += w * q[clamp(i - shift, 0, n - 1)] (edges replicated).
void ShiftAddF3(float* p, float w, const float* q, int n, int shift);
// (min x, min y, min z, max x, max y, max z) of n 3-vectors, from 1e20 and -1e20
// (as floats for BoundsF3); returns max x.
double BoundsF3(const float* v, int n, double out[6]);
double BoundsD3(const double* v, int n, double out[6]);

// Masked absolute differences over columns first .. end - 1 of one row. An image is
// a plane of float mask weights followed by value planes, planeStride floats apart;
// row r starts at element r * rowStride. B is read at A's position, or at flat
// element offsetB + first when offsetB >= 0. With o = maskA * maskB:
// sumDiff[lane] += |(valueA - valueB) * o| (three value planes summed for the
// 3-channel form), sumWeight[lane] += o. Columns are read in whole groups of 8 from
// first, so planes are padded past end with zero mask weights.
void MaskedAbsDiff1(int row, const float* a, const float* b, int64_t offsetB, int64_t planeStride, int64_t rowStride,
                    int first, int end, double sumDiff[4], double sumWeight[4]);
void MaskedAbsDiff3(int row, const float* a, const float* b, int64_t offsetB, int64_t planeStride, int64_t rowStride,
                    int first, int end, double sumDiff[4], double sumWeight[4]);
void MaskedAbsDiffPlain(int channels, int row, const float* a, const float* b, int64_t offsetB, int64_t planeStride,
                        int64_t rowStride, int first, int end, double sumDiff[4], double sumWeight[4]);

// Three tables of 64 floats: four repetitions of 8 copies of colour a's channel / 255
// then 8 of colour b's (packed colours: red bits 0-7, green 8-15, blue 16-23).
void SplatRgbPair(uint32_t a, uint32_t b, float outR[64], float outG[64], float outB[64]);

// ---- 16-bit arrays
// p[i] += (w * q[i]) >> 16, unsigned, wrapping.
void ScaleAdd16Sse(uint16_t* p, uint16_t w, const uint16_t* q, int32_t n);
void ScaleAdd16Avx(uint16_t* p, uint16_t w, const uint16_t* q, int32_t n);
void ScaleAdd16Plain(uint16_t* p, uint16_t w, const uint16_t* q, int32_t n);
// The signed form is MulHiAccum16.
inline void ScaleAddS16Sse(int16_t* p, int16_t w, const int16_t* q, int32_t n) { MulHiAccum16Sse(p, q, w, n); }
inline void ScaleAddS16Avx(int16_t* p, int16_t w, const int16_t* q, int32_t n) { MulHiAccum16Avx(p, q, w, n); }
// For n RGBA pixels: p[i] += (w * q[clamp(i - shift, 0, n - 1)]) >> 16 per channel.
void ShiftAdd16Sse(uint16_t* p, uint16_t w, const uint16_t* q, int32_t n, int32_t shift);
void ShiftAdd16Avx(uint16_t* p, uint16_t w, const uint16_t* q, int32_t n, int32_t shift);
void ShiftAdd16Plain(uint16_t* p, uint16_t w, const uint16_t* q, int32_t n, int32_t shift);
// p[i] = q[i] xor 0x8000
void FlipSign16Sse(uint16_t* p, const uint16_t* q, int32_t n);
void FlipSign16Avx(uint16_t* p, const uint16_t* q, int32_t n);
// p[i] = min(65535, max(0, p[i] - q[i] + 32768))
void DiffOffset16Sse(uint16_t* p, const uint16_t* q, int32_t n);
void DiffOffset16Avx(uint16_t* p, const uint16_t* q, int32_t n);
void DiffOffset16Plain(uint16_t* p, const uint16_t* q, int32_t n);
// out[i] = (w * q[i]) >> 16 as a byte (the caller keeps results within 0..255).
void Scale16To8Sse(uint8_t* out, const uint16_t* q, uint16_t w, int32_t n);
void Scale16To8Avx(uint8_t* out, const uint16_t* q, uint16_t w, int32_t n);
void Scale16To8Plain(uint8_t* out, const uint16_t* q, uint16_t w, int32_t n);
// p[i] += q[i], 16-bit p, 8-bit q.
void AccumBytesAvx(uint16_t* p, const uint8_t* q, int32_t n);
void AccumBytesPlain(uint16_t* p, const uint8_t* q, int32_t n);
// p[i] += q[i], 32-bit wrapping.
void AddI32Sse(int32_t* p, const int32_t* q, int32_t n);
void AddI32Avx(int32_t* p, const int32_t* q, int32_t n);
void AddI32Plain(int32_t* p, const int32_t* q, int32_t n);
// dst[i] = (R + 2 G + B) >> 2 of RGBA pixel i.
void Rgba16ToGray16(const uint16_t* src, uint16_t* dst, int32_t n);
