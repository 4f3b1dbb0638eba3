// Float row kernels: array scale and add, the relaxation step of the denoiser.
// Each has a plain form and a vector form chosen at run time from CpuFeatures; both
// give the same bits (no fused multiply-add).
#pragma once

#include <cstdint>

// p[i] = x * q[i]
void AvxScaleF(float* p, float x, const float* q, int64_t n);
// p[i] += x * q[i]
void AvxAxpyF(float* p, float x, const float* q, int64_t n);
// p[i] = x * (q[i] + r[i])
void AvxScaleSumF(float* p, float x, const float* q, const float* r, int64_t n);
// p[i] += x * (q[i] + r[i])
void AvxAxpySumF(float* p, float x, const float* q, const float* r, int64_t n);

// One relaxation step of a row of interleaved RGB samples. For i in 0 .. n - 1, with
// u = cur[i]: t = ((4u - (up[i] + down[i] + cur[i - 3] + cur[i + 3])) * lambda +
// (u - ref[i])) * (step / (4 lambda + 1)), all in float; out[i] = u - t. Then out[-3..-1]
// repeat out[0..2] and out[n..n+2] repeat out[n-3..n-1]. Returns the largest |t|.
// Padding: cur, up and down are readable from [-3] to [RoundUp8(n) + 2]; ref to
// [RoundUp8(n) - 1]; out is written from [-3] to [RoundUp8(n) + 2]. n is a multiple of 3.
double DenoiseRowAvx(const float* up, const float* cur, const float* down, int n, const float* ref,
                     float lambda, double step, float* out);
// The plain form of the same (writes only out[-3 .. n + 2]).
double DenoiseRowPlain(const float* up, const float* cur, const float* down, int n, const float* ref,
                       float lambda, double step, float* out);

// The plain forms of the array kernels (references for the vector forms).
void ScaleFPlain(float* p, float x, const float* q, int64_t n);
void AxpyFPlain(float* p, float x, const float* q, int64_t n);
void ScaleSumFPlain(float* p, float x, const float* q, const float* r, int64_t n);
void AxpySumFPlain(float* p, float x, const float* q, const float* r, int64_t n);

inline int64_t RoundUp8(int64_t n) { return (n + 7) & ~int64_t{7}; }

// 64-byte-aligned, zero-filled floats (n rounded up to a multiple of 16, so a row may
// be read and written in whole vectors past its end); null when memory is short.
float* AllocFloats(int64_t n);
void FreeFloats(float* p);
struct FloatsDeleter {
  void operator()(float* p) const { FreeFloats(p); }
};

// The relaxation step under its row-kernel name (one definition: DenoiseRowAvx).
inline double DenoiseRowStep(const float* up, const float* cur, const float* down, int n, const float* data,
                             float a, double b, float* out) {
  return DenoiseRowAvx(up, cur, down, n, data, a, b, out);
}
