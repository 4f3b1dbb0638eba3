// The planar mode of the tracker view without its window: the flattened region turned
// into the 24-bit bottom-up bitmap over the checkerboard, the nominal-centre crosshair,
// and the arithmetic of its drags (corner or whole region by the diamond test, pointer
// motion in plane units, the centre at a third of the pointer's speed).
#pragma once

#include <cstdint>
#include <vector>

#include "numeric/xform.h"
#include "planar/zpimage.h"

// Drag modes of the planar tracker view.
constexpr int32_t PLNDRAG_MOVE = 601;
constexpr int32_t PLNDRAG_CENTER = 610;
constexpr int32_t PLNDRAG_CORNER = 620;

// The smallest gain the view divides by (a gain of 0 read from a scene).
constexpr double kPlnFlatGainFloor = 1.0 / 65535.0;

// Bytes per bitmap row of width w: 3 w rounded up to a multiple of 4.
int32_t PlnFlatDibStride(int32_t w);

// The bitmap of the flattened region F (2 channels weight and grey, or 4 weight, red,
// green, blue): rows bottom-up, pixels blue, green, red, each the weighted sample
// normalised by gain and brightness over the 8 x 8 checkerboard of the colours
// light (0x00BBGGRR, where x / 8 + y / 8 is even) and dark. Converted 64 pixels at a
// time. False (out empty) for another channel count.
bool PlnFlatToDib(const ZPImage& F, double gain, double brightness, int32_t light, int32_t dark,
                  std::vector<uint8_t>& out);

// The crosshair's centre in a W x H view for the nominal centre c (unit square).
void PlnFlatCrosshair(int32_t W, int32_t H, const Point& c, int32_t* cx, int32_t* cy);
// Its four ticks (x0, y0, x1, y1; the end point not drawn).
void PlnFlatTicks(int32_t cx, int32_t cy, int32_t ticks[4][4]);

// The drag a press starts away from the crosshair: PLNDRAG_CORNER outside the diamond
// whose tips are the edges' middles (corner 0 top-left, 1 top-right, 2 bottom-left,
// 3 bottom-right), else PLNDRAG_MOVE (the diamond's edge included).
int32_t PlnFlatPressDrag(int32_t x, int32_t y, int32_t W, int32_t H, int32_t* corner);
// Pointer motion (dx, dy) in plane units: 1 / W across, 1 / H down; 0.05 of it with Ctrl.
Point PlnFlatMotion(int32_t dx, int32_t dy, int32_t W, int32_t H, bool ctrl);
// The nominal centre after a centre drag of (dx, dy) pixels: a third of the pointer's speed.
Point PlnFlatCentreMove(const Point& c, int32_t dx, int32_t dy, int32_t W, int32_t H);
