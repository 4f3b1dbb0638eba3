// Light-invariant matching: a candidate is scored by how well the reference
// pattern is explained as gain * window + offset (least squares, gain not
// negative), so brightness and contrast changes do not move the match. The
// fine step matches patches up-sampled 4 or 8 times with the shot's filter.
#pragma once

#include <cstdint>

#include "numeric/xform.h"
#include "tracking/fpatch.h"
#include "tracking/runtrk.h"

// A float patch of one channel of a frame over [x0, x1) x [y0, y1): 0 and 4
// luminance, 1..3 red, green, blue, 5 the mask plane (0..1). Null when the
// channel is unknown, the rectangle leaves the image or memory is short.
FloatPatch* MakeLIPatch(TrkAxs& axs, int32_t shot, int32_t W, int32_t H, int32_t frame, int32_t x0, int32_t y0,
                        int32_t x1, int32_t y1, int32_t channel);

// The coarse step at shot resolution; hands back the current frame's search
// patch (the caller passes it to the fine step and frees it).
int32_t LICoarseMatchTrk(TrkAxs& axs, const TrkSearchSpec& req, Point& pos, double& fom, FloatPatch*& search);
// The fine step of pattern trackers on patches up-sampled by the search's factor.
int32_t LIFineMatchTrk(TrkAxs& axs, const TrkSearchSpec& req, Point& pos, double& fom, const FloatPatch* search);

// Best offset (x, y) of the pattern in the search patch's region: 0 none, 1
// inner with sub-pixel refinement, 2 on the candidate border. Figure of merit:
// root-mean-square residual per pixel.
// gain > 0 is the expected gain a of the fit: a candidate whose gain departs
// from it scores worse by spp' * ln(a / gain)^2 (spp' the zero-mean pattern's
// sum of squares), so a feature of another contrast does not win under noise.
int32_t MatchLIPatch(const FloatPatch& search, const FloatPatch& pattern, double& x, double& y, double& fom,
                     double gain = 0);
// The cross products of a pattern (pw x ph floats, rows pw apart) with every
// window of an image: out[y * nxPad + x] = sum of pattern * image over the
// window whose top-left pixel is (x, y), for x < nxPad (a multiple of 16) and y
// below ny rounded up to a multiple of 4 (out holds that many rows). img rows
// are stride floats apart and readable for nxPad + pw + 8 floats, over that
// many rows plus ph. The vector kernels of the matcher.
void TrkCrossSurface(const float* img, int64_t stride, const float* pat, int32_t pw, int32_t ph, int32_t ny,
                     int32_t nxPad, float* out);
// The score of one candidate: residual sum of squares of the best fit
// pattern ~ a * window + b with a >= 0; 2e10 for a flat window or a < 0.
double LIScore(const float* win, int64_t winStride, const float* pat, int64_t patStride, int32_t pw, int32_t ph,
               double sp, double spp);

// The fine step: the search patch up-sampled k times over [a0, a1) x [b0, b1)
// as SuperResPatch makes it, matched with a pattern up-sampled alike, as
// MatchLIPatch (no expected gain) up to float rounding; the candidates are
// correlated on the source pixels with the pattern folded through the
// filter's phases (kept with the pattern). (ox, oy): the up-sampled region's
// first pixel, which offset (0, 0) is.
int32_t MatchLIFine(const FloatPatch& search, FloatPatch& pattern, int32_t k, int32_t filter, int32_t a0, int32_t b0,
                    int32_t a1, int32_t b1, double& x, double& y, double& fom, int32_t& ox, int32_t& oy);

// The patch up-sampled k (4 or 8; 1, 2 allowed) times with filter 0 linear,
// 1 Lanczos-2, 2 Lanczos-3, 3 Mitchell-2, over the wanted rectangle
// [a0, a1) x [b0, b1) in up-sampled pixels (region clipped to what the source
// covers). Null for another k or filter, or when memory is short.
FloatPatch* SuperResPatch(const FloatPatch& src, int32_t k, int32_t filter, int32_t a0, int32_t b0, int32_t a1,
                          int32_t b1);
// Taps per axis and margin (source pixels before the sample) of a filter;
// false for an unknown filter.
bool LIFilterTaps(int32_t filter, int32_t& taps, int32_t& margin);
// The float tap table of a filter: 64 x 64 phase entries (row phase, then
// column phase) of taps x taps weights row by row, entries `stride` floats
// apart.
const float* LIFilterTable(int32_t filter, int32_t& stride);
