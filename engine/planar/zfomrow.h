// The fused row of the planar figure of merit on AVX2: bilinear samples of a row's
// positions compared with the reference at once, without a warped row in between.
// Each lane runs the bilinear kernel's and the masked sums' operations in their order,
// so the sums are those of sampling into a scratch row and summing it, to the bit.
#pragma once

#include <cstdint>

#include "planar/zfomacc.h"
#include "planar/zpimage.h"
#include "planar/zsampler.h"

// Gives a bilinear source of 1, 3 or 4 planes its pixels packed for the fused row, 4
// floats a pixel: grey the pixel's quad of taps (itself, its right, lower and
// lower-right neighbours, clamped to the image); colour its planes (red, green, blue,
// 0, or mask, red, green, blue) with one more column repeating the last. Nothing for
// other sources, sources of more than 4M pixels, or without AVX2. False only when
// memory runs out (the source then scores by the plain row).
bool ZPackSampSource(ZSampSource* src);

// Whether the fused row scores this source against this reference.
bool ZFusedFomFits(const ZSampSource* src, const ZPImage* ref);

// Adds row y's masked differences to acc over groups of 8 columns from `first`
// (px, py: the frame positions of those columns, kFar where nothing is sampled).
// The caller has checked ZFusedFomFits.
void ZFusedFomRow(const ZSampSource* src, const ZPImage* ref, int32_t y, int32_t first, int32_t groups,
                  const float* px, const float* py, ZFomAccum* acc);
