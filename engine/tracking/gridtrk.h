// The trackers of a calibration grid as grid rectification points.
#pragma once

#include <cstdint>

#include "lens/gridrect.h"
#include "tracking/trkaxs.h"

// Adds to r every tracker of the object that is shown, is named "Grid%dx%d"
// and is tracked at frame: grid (gx, gy), image (u * aspect, v). Builds the
// grid lines when any was found; returns the count.
int32_t CollectGridTrackers(TrkAxs& axs, int32_t object, int32_t frame, double aspect, GridRectifier& r);
