// Tracker edits beyond single attributes: reversing the tracking direction
// while keeping what the tracker means, its enabled spans, locking, turning
// keys back into tracked frames and baking the offset into the path. Called
// inside the caller's undo group on the scene-write thread.
#pragma once

#include <cstdint>
#include <vector>

#include "tracking/trkaxs.h"

// Re-tracks t at n with the installed pattern tracker (TrkTaskHooks).
void RetrackTrkFrame(TrkAxs& axs, int32_t t, int32_t n);

// Switches t to backward (true) or forward tracking. Every tracked run seen
// in the new direction starts at a key and the enable, offset and
// hand-animation lists keep their frames. A locked tracker is refused.
void SetTrkBackward(TrkAxs& axs, int32_t t, bool backward);

// Pairs (start, end), inclusive and ascending, of the frames in first..last
// at which t is enabled.
void GetTrkEnabledSpans(TrkAxs& axs, int32_t t, int32_t first, int32_t last, std::vector<int32_t>& spans);

// Locks (true) or unlocks t. Locking makes the records outside the enabled
// spans invalid; a tracker made from a blip is detached from it.
void SetTrkLocked(TrkAxs& axs, int32_t t, bool value);

// Turns the keys at first..last into tracked frames. Refused when locked.
void UnkeyTrkRange(TrkAxs& axs, int32_t t, int32_t first, int32_t last);

// Makes the offset part of the path: every offset frame that is tracked and
// enabled becomes a key at the offset position. Refused when locked.
void BakeOutTrkOffset(TrkAxs& axs, int32_t t);
