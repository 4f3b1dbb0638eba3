// Forward DCT of the encoder and the decoder's inverse kernels (dequantisation fused).
#pragma once

#include <cstdint>

// Half the orthonormal 2-D DCT-II of an 8 x 8 block of samples (raster order); in may
// equal out.
void ProResForwardDct(const int16_t *in, int16_t *out);

// Inverse kernel: reads W x H coefficients (W-wide raster), dequantises each with
// weights[u * 8 + v] and writes W x H samples centred on 0 at precision P (8, 10 or 13).
typedef void (*ProResInverseTransform)(const int16_t *coefs, int16_t *out, int32_t precision,
                                       const int16_t *weights);

// Full-size kernels: 16-bit integer (SSE2, and a plain form with identical results) and
// single precision (AVX, and a plain form with identical results).
void ProResIdct8x8(const int16_t *coefs, int16_t *out, int32_t precision, const int16_t *weights);
void ProResIdct8x8Plain(const int16_t *coefs, int16_t *out, int32_t precision,
                        const int16_t *weights);
void ProResIdct8x8Avx(const int16_t *coefs, int16_t *out, int32_t precision, const int16_t *weights);
void ProResIdct8x8AvxPlain(const int16_t *coefs, int16_t *out, int32_t precision,
                           const int16_t *weights);
// The single-precision kernel with the row pass two rows at a time (AVX2), same results.
void ProResIdct8x8Avx2(const int16_t *coefs, int16_t *out, int32_t precision, const int16_t *weights);

// Reduced kernels, named by output width x height.
void ProResIdct8x4(const int16_t *coefs, int16_t *out, int32_t precision, const int16_t *weights);
void ProResIdct4x8(const int16_t *coefs, int16_t *out, int32_t precision, const int16_t *weights);
void ProResIdct4x4(const int16_t *coefs, int16_t *out, int32_t precision, const int16_t *weights);
void ProResIdct4x2(const int16_t *coefs, int16_t *out, int32_t precision, const int16_t *weights);
void ProResIdct2x4(const int16_t *coefs, int16_t *out, int32_t precision, const int16_t *weights);
void ProResIdct2x2(const int16_t *coefs, int16_t *out, int32_t precision, const int16_t *weights);
void ProResIdct2x1(const int16_t *coefs, int16_t *out, int32_t precision, const int16_t *weights);
void ProResIdct1x2(const int16_t *coefs, int16_t *out, int32_t precision, const int16_t *weights);
void ProResIdct1x1(const int16_t *coefs, int16_t *out, int32_t precision, const int16_t *weights);

// The kernel for a scale (hshift, vshift), or null for a pair without one; with hasAvx,
// the AVX2 form of the full-size kernel when CpuFeatures has AVX2.
ProResInverseTransform ProResSelectInverseTransform(int32_t hshift, int32_t vshift, bool hasAvx);

// Internal: weight of 8-point basis function k at sample x, 2^14 x row factor class s
// (0: 1, 1: c1, 2: c2, 3: c3), sign included; shared by the SSE2 and AVX kernels.
int32_t ProResIdctWeight(int32_t rowClass, int32_t x, int32_t k);
