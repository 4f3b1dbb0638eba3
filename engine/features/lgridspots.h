// The dark spots of a calibration grid in one frame: the dots of a dot grid,
// or the corners of a checkerboard after the corner response.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/edges.h"  // Gray16Image

class ImgBuffer;
class ParallelTaskPool;

struct GridSpot {
  float u = 0.0f, v = 0.0f;  // normalised -1..1
  int32_t amplitude = 0;     // ring contrast
  int32_t merged = 1;        // detections merged into it
  int32_t tracker = -1;      // tracker made for it
};

// Smoothing windows for a frame width and pixel aspect: g = rint(W * 12 / 1920),
// hx = max(3, g | 1), hy = max(3, rint((g | 1) / p) | 1).
void LensGridWindows(int32_t width, double pixelAspect, int32_t& g, int32_t& hx, int32_t& hy);

// Candidates of the grey image in scan order: local minima of the smoothed
// image with a ring contrast above 256 that pass the 5x5 peak test, away from
// the border by the ring's margin, at sub-pixel positions from the parabola
// through the 3x3 neighbourhood. Empty when the frame is too small.
std::vector<GridSpot> FindGridSpots(const Gray16Image& grey, double pixelAspect);

// Merges spots closer than 4 / H vertically and 4 p / H horizontally into the
// running mean of the first one (the list ordered by v); removed receives the
// spots merged away when not null. ordered: the list is ordered by v, so the
// search for partners stops at the first spot too far below; otherwise every
// later spot is examined (positions moved after detection).
void MergeGridSpots(std::vector<GridSpot>& spots, int32_t height, double pixelAspect,
                    std::vector<GridSpot>* removed = nullptr, bool ordered = true);

// Drops the spots whose ring contrast is below 2560 (too faint for a tracker).
void DropFaintGridSpots(std::vector<GridSpot>& spots);

// The 16-bit grey copy of an image (for checkerboards: of its corner response
// at sigma 4); null when there is none. The caller frees it (FreeGray16Image).
Gray16Image* LensGridGrey(ImgBuffer* frame, bool checkerboard, double aspect, ParallelTaskPool* pool = nullptr);

// Spots of one frame, merged once, amplitude at least 2560: what becomes trackers.
std::vector<GridSpot> LensGridCandidates(ImgBuffer* frame, bool checkerboard, double aspect, double pixelAspect,
                                         ParallelTaskPool* pool = nullptr);
