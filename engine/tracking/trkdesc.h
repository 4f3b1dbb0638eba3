// The several-line text the camera and perspective views show for a tracker.
#pragma once

#include <cstdint>

#include "foundation/str.h"
#include "tracking/trkaxs.h"

// Replaces out with the description of tracker t at frame n; lines end with
// "\r\n" except the last.
void DescribeTrk(TrkAxs& axs, int32_t t, int32_t n, Str& out);
