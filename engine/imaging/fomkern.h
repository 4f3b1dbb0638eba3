// Row kernels of the planar warp: the weighted absolute-difference sums of a warped
// row against its reference, and the checkerboard rows of the flattened view. Each
// has a plain, an SSE and an AVX2 path chosen at run time from CpuFeatures; all give
// the same bits (no fused multiply-add, the same order of additions).
#pragma once

#include <cstdint>

// Fills each of the three 64-float rows with the channel of colour a for values 0..7,
// colour b for 8..15, a for 16..23 and so on. Colours hold red in the low byte, then
// green, then blue; each byte is scaled by the float nearest 1/255.
void AvxCheckerRows(uint32_t a, uint32_t b, float* red, float* green, float* blue);

// Sums over the groups of 8 columns from first (a multiple of 8) to end rounded up to
// whole groups, of reference row y (ref + y * lstride) and the scratch row at
// scr + scrOff (a negative scrOff: the reference row's own offset, y * lstride).
// Channel c of a row lies c * cstride floats on. Per column: weight = ref0 * scr0 and
// term = |(ref1 - scr1) * weight|, in float. Lane l's terms are added, as doubles,
// into diff[l % 4] (lanes 0..3 of a group before 4..7); the row's weights are summed
// per lane in float and then added the same way into wt.
void AvxWarpFomSum1(int32_t y, const float* ref, const float* scr, int64_t scrOff, int32_t cstride,
                    int32_t lstride, int32_t first, int32_t end, double* diff, double* wt);
// The same with three value channels: term = |d1 * weight| + |d2 * weight| +
// |d3 * weight| in float, d_c = ref_c - scr_c.
void AvxWarpFomSum3(int32_t y, const float* ref, const float* scr, int64_t scrOff, int32_t cstride,
                    int32_t lstride, int32_t first, int32_t end, double* diff, double* wt);
