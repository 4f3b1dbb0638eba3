// Float-patch operations of the neural matcher: resampling a patch onto a
// regular grid over a rectangle, and separable smoothing that shrinks the
// patch by the kernel's reach. Rows are split over the parallel-for pool.
#pragma once

#include <cstdint>

#include "tracking/fpatch.h"

// A new nx x ny patch: sample (j, i) at source-image position
// (x0 + j (x1 - x0) / (nx - 1), y0 + i (y1 - y0) / (ny - 1)), with filter 0
// bilinear, 1 Lanczos-2, 2 Lanczos-3, 3 Mitchell-2 (taps clamped to the
// patch). The nominal size a is recorded as the patch's source size. Null for
// a grid under 2 x 2, an unknown filter or short memory.
FloatPatch* WarpFloatPatch(const FloatPatch& src, int32_t filter, double x0, double y0, double x1, double y1,
                           int32_t nx, int32_t ny, int32_t a);
// A new patch smoothed with symmetric kernels k[0..r] (k[0] the centre),
// r pixels narrower on each side per pass; a null kernel or half-width 0 skips
// that pass. Null when patch is null, nothing would remain or both passes are
// skipped. The input is not changed.
FloatPatch* FilterFloatPatch(const FloatPatch* patch, const float* hk, int32_t hr, const float* vk, int32_t vr);
