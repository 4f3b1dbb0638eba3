// The corner pin of a planar region: the unit square (u, v) in [0, 1]^2 mapped onto
// the image through the four corners c0 (0, 0), c1 (1, 0), c2 (0, 1), c3 (1, 1), each
// (x, y, w) in normalised image coordinates (x -1 .. 1 left to right, y -1 .. 1 top
// to bottom). With homog the image point of (x, y, w) is (x / w, y / w), and (0, 0)
// for a w of exactly 0; without it w is ignored.
#pragma once

#include <cstdint>

// The image point of uv (bilinear along u, then v); returns out.
double* PlnPinPoint(double* out, const double* uv, const double* corners, int32_t homog);

// The (u, v) whose image point is pt: ten bisection steps over [-1, 2]^2, then up to
// newtonSteps Newton steps from numerical derivatives (stopping at a singular
// Jacobian). The answer may lie outside [0, 1]^2. Returns out.
double* PlnUnpinPoint(double* out, const double* pt, const double* corners, int32_t homog, int32_t newtonSteps = 5);

// The pixel size of the rectangle the region flattens to, measured in square pixels
// of a wid x hei frame shown at the image aspect: the longer of each pair of opposite
// edges, times scale, plus 1, rounded. Sizes are kept within 1 .. PLN_MAX_RECT (so
// corners read from a file cannot ask for a vast image). Returns 1.
constexpr int32_t PLN_MAX_RECT = 16384;
int32_t PlnRectSize(int32_t wid, int32_t hei, double aspect, const double* corners, int32_t homog, double scale,
                    int32_t* outWid, int32_t* outHei);
