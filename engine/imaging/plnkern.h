// Resampling kernel tables shared by the planar sampler and the texture
// samplers: 64 x 64 sub-pixel phases of separable taps, each phase's taps
// normalised to sum 1. A 4-tap phase (px, py) holds 4 x 4 floats at offset
// 1024 py + 16 px, row by row, tap (kx, ky) lying (kx - 1 - px / 64,
// ky - 1 - py / 64) pixels from the sample point; a 6-tap phase holds 6 x 6
// floats at 2560 py + 40 px with taps at (kx - 2 - px / 64, ky - 2 - py / 64).
#pragma once

#include <cstdint>

constexpr int32_t PLN_PHASES = 64;
constexpr int32_t PLN_PHASE4 = 16;   // floats apart, 4-tap tables
constexpr int32_t PLN_PHASE6 = 40;   // floats apart, 6-tap table

// Builds the three tables once (later calls return at once; thread-safe).
void InitPlnKernels();
// 2-Lanczos, 2-Mitchell (B = C = 1/3) and 3-Lanczos; each call builds the
// tables first when they are not there yet.
const float* PlnLanczos2Table();
const float* PlnMitchell2Table();
const float* PlnLanczos3Table();

// The kernels themselves, in double precision.
double PlnLanczosKernel(double t, int32_t order);
double PlnMitchellKernel(double t);

// Weighted sums of n taps: rgb (3 floats a tap) into out (3 floats), each
// channel raised to 0 when negative; the alpha bytes into *alpha, limited to
// 0..255.
void FilterTapsFloatRgbA8(float* out, const float* rgb, const uint8_t* a, float* alpha, const float* w, int32_t n);
