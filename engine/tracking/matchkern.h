// The matching kernels of supervised tracking: pattern search on 8-bit and
// 16-bit copies, dark and bright spot search with a disc template, and
// point-symmetry search, plus the channel selectors that reduce a copy to
// the colour the tracker follows. Each kernel scores every candidate offset
// of the pattern inside the search copy (the lowest score wins, first in
// row order on ties), refines an inner best by a parabola through its
// neighbours and reports a figure of merit.
//
// Vector paths (SSE2, AVX2 by CpuFeatures) give the same bits as the plain
// code: every score is an integer sum.
#pragma once

#include <cstdint>
#include <vector>

#include "shots/trkimage.h"

struct TrkPatternCache;

// Kernel answers.
constexpr int32_t kMatchNone = 0;    // search smaller than the pattern, or no candidate
constexpr int32_t kMatchFound = 1;   // inner best, sub-pixel offset
constexpr int32_t kMatchBorder = 2;  // best on the first or last candidate row or column

// Code paths; -1 chooses by CpuFeatures.
enum : int32_t { kMatchIsaScalar = 0, kMatchIsaSse2 = 1, kMatchIsaAvx2 = 2 };
void ForceMatchIsa(int32_t isa);
int32_t MatchIsa();

// Channel 0 (and 5) answer img itself; 1, 2, 3 copy red, green or blue into
// the three colour places, 4 the luminance (r + 2g + b) >> 2; the new copy's
// rows are padded with zeros to a multiple of 4 pixels and img is freed.
// Another channel frees img and answers null.
Rgb8Image* SelectTrkChannel8(Rgb8Image* img, int32_t channel);
Rgba16Image* SelectTrkChannel16(Rgba16Image* img, int32_t channel);

// Offset (dx, dy) of the pattern's top-left corner in the search copy.
// Figure of merit: mean absolute difference per colour value, 0..1.
int32_t MatchPattern8(const Rgb8Image& search, const Rgb8Image& pattern, double& dx, double& dy, double& fom);
int32_t MatchPattern16(const Rgba16Image& search, const Rgba16Image& pattern, double& dx, double& dy, double& fom);
// MatchPattern16 for a search around a match already close, whose scores
// rise away from one minimum: offsets three apart first, then the best's
// neighbourhood (on the vector path; elsewhere the full grid).
int32_t MatchPatternNear16(const Rgba16Image& search, const Rgba16Image& pattern, double& dx, double& dy,
                           double& fom);
// The same with the pattern's colour values from PackRgb16Image (null: packed here).
int32_t MatchPatternNear16(const Rgba16Image& search, const Rgba16Image& pattern, double& dx, double& dy,
                           double& fom, const std::vector<uint16_t>* packed);
// Colour values of 16-bit RGBA rows packed three a pixel and biased to int16
// (v ^ 0x8000; out rows outStride apart), and the SAD of two such blocks of
// rows, values a row; the vector forms read up to 16 values past a row's last.
void PackRgb16(const uint16_t* src, int64_t srcStride, int32_t width, int32_t height, uint16_t* out,
               int64_t outStride);
// The whole image packed for MatchPatternNear16; false when out of memory.
bool PackRgb16Image(const Rgba16Image& img, std::vector<uint16_t>& out);
int64_t PackedRgbSad16(const uint16_t* a, int64_t astride, const uint16_t* b, int64_t bstride, int32_t values,
                       int32_t rows);
// A wp x hp cosine disc over the luminance; sign +1 finds the darkest disc,
// -1 the brightest. The template is kept in entry (rebuilt when its size
// changes); null entry: a template of this call only. Figure of merit: the
// disc-weighted mean brightness, 0..1.
int32_t MatchSpot16(const Rgba16Image& search, int32_t wp, int32_t hp, double& dx, double& dy, double& fom,
                    int32_t sign, TrkPatternCache* entry);
// The wp x hp window most symmetric under a point reflection through its centre.
int32_t MatchSymmetric16(const Rgba16Image& search, int32_t wp, int32_t hp, double& dx, double& dy, double& fom);

// The best of a score grid (nx x ny, row-major) and its sub-pixel peak.
int32_t PickBestScore(const double* scores, int32_t nx, int32_t ny, double& dx, double& dy, double& best);
