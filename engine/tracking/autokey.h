// Automatic keys: the solved 3-D point of a tracker projected every
// TRACKER_AUTOKEY frames and tracked there as keys.
#pragma once

#include <cstdint>
#include <vector>

#include "tracking/trkaxs.h"

// The candidate frames of the automatic keys, in the order they are keyed:
// spacing d counted from the anchor behind in the tracking direction between
// anchors, outward from the outermost anchors beyond them, within first..last.
// A spacing of 0 or less gives none.
std::vector<int32_t> AutoKeyCandidates(const std::vector<int32_t>& anchors, int32_t d, int32_t first, int32_t last,
                                       bool backward);

// Keys t at the candidate frames where it is enabled and its solved point
// lies in front of the camera, re-solving as it goes. Nothing happens without
// an interval or with fewer than two keys.
void GenerateTrkAutoKeys(TrkAxs& axs, int32_t t);
