// 16-bit fixed-point row and weighted-sum kernels shared by resampling, tracking
// and edge detection. Each has an SSE2 form and an AVX2 form with identical
// results; callers pick by CpuFeatures (CPU_AVX2).
#pragma once

#include <cstdint>

// Weighted sum of n four-lane 16-bit pixels: per lane
// clamp((sum of w * (v - 32768)) >> 14, -32768, 32767) + 32768, packed with lane 0
// in the low 16 bits. Pixels and weights are read in whole groups of 8, so callers
// pad both to a multiple of 8 (zero weights). n <= 0 gives 32768 in every lane.
// The AVX2 form takes weights in pixel order; the SSE form takes each group of
// eight as the weights of pixels 0, 2, 4, 6, 1, 3, 5, 7.
uint64_t Resample16Avx(const uint16_t* pixels, const int16_t* weights, int32_t n);
// Resample16Avx of the same pixels with count weight sets (n at most 64).
void Resample16AvxMany(const uint16_t* pixels, const int16_t* const* weights, int32_t count, int32_t n,
                       uint64_t* out);
// Resample16Avx over a 4 x 4 neighbourhood read in place (row k at
// rows + k * stride, four pixels each) with count weight sets of 16 taps, each
// laid out by PrepareResample16Rows4.
void PrepareResample16Rows4(const int16_t* weights, int16_t prepared[64]);
void Resample16AvxRows4(const uint16_t* rows, int64_t stride, const int16_t* const* prepared, int32_t count,
                        uint64_t* out);
// The same for a block of sub-pixels: output row r (of nrows), column c (of
// cols, a multiple of 4) uses prepared[r * cols + c] and is written at
// out + r * outStride + 4 * c.
void Resample16AvxBlock4(const uint16_t* rows, int64_t stride, const int16_t (*prepared)[64], int32_t cols,
                         int32_t nrows, uint16_t* out, int64_t outStride);
// The blocks (bit b: the 16 weights from 16 b) of a prepared set holding a
// non-zero weight.
uint8_t Rows4Blocks(const int16_t prepared[64]);
// Resample16AvxBlock4 for count neighbourhoods in a row, 4 pixels apart in
// rows, their blocks cols pixels apart in out; blocks[r]: the union of
// Rows4Blocks over output row r's weight sets (rows whose sets are sparse, as
// at a kernel's phase 0, skip the zero blocks).
void Resample16AvxBlockRun4(const uint16_t* rows, int64_t stride, const int16_t (*prepared)[64],
                            const uint8_t* blocks, int32_t cols, int32_t nrows, int32_t count, uint16_t* out,
                            int64_t outStride);
uint64_t Resample16Sse(const uint16_t* pixels, const int16_t* weights, int32_t n);
// Plain 64-bit reference of the same sum (weights in pixel order).
uint64_t Resample16Plain(const uint16_t* pixels, const int16_t* weights, int32_t n);

// Zeroes n int16.
void AvxZeroW(int16_t* row, int32_t n);

// dst[i] = src[i] - 32768 as int16.
void RowToBiased16Sse(int16_t* dst, const uint16_t* src, int32_t n);
void RowToBiased16Avx(int16_t* dst, const uint16_t* src, int32_t n);
void RowToBiased16(int16_t* dst, const uint16_t* src, int32_t n);  // by CpuFeatures

// acc[i] += (weight * src[i]) >> 16: signed products, 16-bit wrapping sums.
void MulHiAccum16Sse(int16_t* acc, const int16_t* src, int16_t weight, int32_t n);
void MulHiAccum16Avx(int16_t* acc, const int16_t* src, int16_t weight, int32_t n);
void MulHiAccum16(int16_t* acc, const int16_t* src, int16_t weight, int32_t n);  // by CpuFeatures

// out[i] = sum over taps k of (weights[k] * srcs[k][i]) >> 16, summed in 16 bits:
// the same as zeroing out and calling MulHiAccum16 once per tap, with the sums
// kept in registers.
void TapSum16Sse(int16_t* out, const int16_t* const* srcs, const int16_t* weights, int32_t taps, int32_t n);
void TapSum16Avx(int16_t* out, const int16_t* const* srcs, const int16_t* weights, int32_t taps, int32_t n);
void TapSum16(int16_t* out, const int16_t* const* srcs, const int16_t* weights, int32_t taps, int32_t n);  // by CpuFeatures

// acc[i] += (src[i] * weight) >> 16, unsigned products, 16-bit wrapping sums
// (the blurs keep their sums in range).
void MulAcc16Plain(uint16_t* acc, const uint16_t* src, uint16_t weight, int32_t n);
void MulAcc16Sse(uint16_t* acc, const uint16_t* src, uint16_t weight, int32_t n);
void MulAcc16Avx(uint16_t* acc, const uint16_t* src, uint16_t weight, int32_t n);
void MulAcc16(uint16_t* acc, const uint16_t* src, uint16_t weight, int32_t n);  // by CpuFeatures
// out[i] = sum over taps k of (srcs[k][i] * weights[k]) >> 16, unsigned, summed
// in 16 bits: zeroing out and calling MulAcc16 once per tap, sums in registers.
void TapSumU16Plain(uint16_t* out, const uint16_t* const* srcs, const uint16_t* weights, int32_t taps, int32_t n);
void TapSumU16Sse(uint16_t* out, const uint16_t* const* srcs, const uint16_t* weights, int32_t taps, int32_t n);
void TapSumU16Avx(uint16_t* out, const uint16_t* const* srcs, const uint16_t* weights, int32_t taps, int32_t n);
void TapSumU16(uint16_t* out, const uint16_t* const* srcs, const uint16_t* weights, int32_t taps, int32_t n);

// The region blur's sums: out[i] = min(((sum over k of (srcs[k][i] * q[k]) >> 16)
// * scale) >> 16, 65535), the inner sum in 64 bits in the plain form. Weights
// q[k] < 32768, at most 65537 taps and scale < 2^32 / (sum of q) + 1, so every
// form's 32-bit inner sums are exact.
void RegionTapSum16Plain(uint16_t* out, const uint16_t* const* srcs, const uint32_t* q, uint64_t scale, int32_t taps,
                         int32_t n);
void RegionTapSum16Sse(uint16_t* out, const uint16_t* const* srcs, const uint32_t* q, uint64_t scale, int32_t taps,
                       int32_t n);
void RegionTapSum16Avx(uint16_t* out, const uint16_t* const* srcs, const uint32_t* q, uint64_t scale, int32_t taps,
                       int32_t n);
void RegionTapSum16(uint16_t* out, const uint16_t* const* srcs, const uint32_t* q, uint64_t scale, int32_t taps,
                    int32_t n);  // by CpuFeatures

// io[i] = clamp(io[i] - blurred[i] + 32768, 0, 65535): the high-pass of 16-bit rows.
void HiPassSub16Plain(uint16_t* io, const uint16_t* blurred, int32_t n);
void HiPassSub16Sse(uint16_t* io, const uint16_t* blurred, int32_t n);
void HiPassSub16Avx(uint16_t* io, const uint16_t* blurred, int32_t n);
void HiPassSub16(uint16_t* io, const uint16_t* blurred, int32_t n);  // by CpuFeatures

// acc[i] += src[i] * weight in single precision (a product, then a sum: no
// fused multiply-add, so every form gives the same bits).
void MulAccFPlain(float* acc, const float* src, float weight, int32_t n);
void MulAccFSse(float* acc, const float* src, float weight, int32_t n);
void MulAccFAvx(float* acc, const float* src, float weight, int32_t n);
void MulAccF(float* acc, const float* src, float weight, int32_t n);  // by CpuFeatures
// out[i] = (((0 + srcs[0][i] * w0) + srcs[1][i] * w1) + ...): zeroing out and
// calling MulAccF once per tap in tap order, the sums kept in registers.
void TapSumFPlain(float* out, const float* const* srcs, const float* weights, int32_t taps, int32_t n);
void TapSumFSse(float* out, const float* const* srcs, const float* weights, int32_t taps, int32_t n);
void TapSumFAvx(float* out, const float* const* srcs, const float* weights, int32_t taps, int32_t n);
void TapSumFAvx512(float* out, const float* const* srcs, const float* weights, int32_t taps, int32_t n);
void TapSumF(float* out, const float* const* srcs, const float* weights, int32_t taps, int32_t n);  // by CpuFeatures
// out[i] = float(sum over k of double(srcs[k][i]) * double(weights[k])), the sum
// in double precision in tap order (the region blur of float images).
void TapSumFDoublePlain(float* out, const float* const* srcs, const float* weights, int32_t taps, int32_t n);
void TapSumFDoubleSse(float* out, const float* const* srcs, const float* weights, int32_t taps, int32_t n);
void TapSumFDoubleAvx(float* out, const float* const* srcs, const float* weights, int32_t taps, int32_t n);
void TapSumFDoubleFma(float* out, const float* const* srcs, const float* weights, int32_t taps, int32_t n);  // AVX2 and FMA
void TapSumFDouble(float* out, const float* const* srcs, const float* weights, int32_t taps, int32_t n);  // by CpuFeatures
// The same sums over taps spaced step apart in one row: out[i] = float(sum over k
// of double(line[i + step * k]) * double(weights[k])), each value widened once.
void TapSumFDoubleLineFma(float* out, const float* line, int32_t step, const float* weights, int32_t taps, int32_t n);
void TapSumFDoubleLineAvx512(float* out, const float* line, int32_t step, const float* weights, int32_t taps,
                             int32_t n);
void TapSumFDoubleLine(float* out, const float* line, int32_t step, const float* weights, int32_t taps,
                       int32_t n);  // by CpuFeatures
// The same sums for count output rows at once: outs[j][i] = float(sum over k of
// double(srcs[j + k][i]) * double(weights[k])), srcs holding taps + count - 1
// rows; each source row is widened once for several output rows. With stream,
// the stores to 32-byte aligned places bypass the caches (large outputs).
void TapSumFDoubleRowsFma(float* const* outs, int32_t count, const float* const* srcs, const float* weights,
                          int32_t taps, int32_t n, int32_t stream);
void TapSumFDoubleRowsAvx512(float* const* outs, int32_t count, const float* const* srcs, const float* weights,
                             int32_t taps, int32_t n, int32_t stream);
void TapSumFDoubleRows(float* const* outs, int32_t count, const float* const* srcs, const float* weights,
                       int32_t taps, int32_t n, int32_t stream);  // by CpuFeatures
