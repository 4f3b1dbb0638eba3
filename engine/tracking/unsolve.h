// Unsolving part of an object's solved path: path samples of a frame range
// stop counting as solved, trackers left with too little solved support lose
// their solution, frames left with too few solved trackers follow, and the
// object's solve mode is set to refine what remains. Runs inside the caller's
// undo group.
#pragma once

#include <cstdint>
#include <string>

class SceneDoc;

// Frame-range modes.
constexpr int32_t UNSOLVE_LAST = 0;    // the last n solved frames
constexpr int32_t UNSOLVE_FIRST = 1;   // the first n solved frames
constexpr int32_t UNSOLVE_PLAY = 2;    // the play range
constexpr int32_t UNSOLVE_CHECKS = 3;  // no range: only the tracker and frame checks
// Any other mode: the whole shot.

// Unsolves object o and answers the report, empty when o has no solved path
// samples (nothing is changed then).
std::string UnsolveObject(SceneDoc& doc, int32_t o, int32_t n, int32_t mode, int32_t all, int32_t minFrames,
                          int32_t minTrackers);
