// The resampling kernel tables of the planar sampler and the texture
// samplers (imaging/resample.h builds them): 64 x 64 sub-pixel phases of
// separable taps, each phase's taps normalised to sum 1. A 4-tap phase
// (px, py) holds 4 x 4 floats at offset 1024 py + 16 px, row by row, tap
// (kx, ky) lying (kx - 1 - px / 64, ky - 1 - py / 64) pixels from the sample
// point; a 6-tap phase holds 6 x 6 floats at 2560 py + 40 px with taps at
// (kx - 2 - px / 64, ky - 2 - py / 64).
#pragma once

#include <cstdint>

constexpr int32_t PLN_PHASES = 64;
constexpr int32_t PLN_PHASE4 = 16;  // floats apart, 4-tap tables
constexpr int32_t PLN_PHASE6 = 40;  // floats apart, 6-tap table

// Builds the three tables once (later calls return at once).
void InitPlnKernels();
// 2-Lanczos, 2-Mitchell (B = C = 1/3) and 3-Lanczos float tables.
const float* PlnLanczos2Table();
const float* PlnMitchell2Table();
const float* PlnLanczos3Table();
