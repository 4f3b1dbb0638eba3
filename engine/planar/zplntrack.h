// Planar tracking of one frame through the tracker engine: corners from the user's or
// an automatic key, else from the 2-D or 3-D solve against the reference key frame.
#pragma once

#include <cstdint>

#include "foundation/parallel.h"
#include "tracking/trkaxs.h"

// Tracks planar tracker t at n and answers the stored flags: 15 key frame, 7 tracked,
// 1 not tracked; a locked tracker's stored flags, untouched. autoKeyCount (may be null)
// grows by one per automatic key. pool: the pool the solve runs on (null: the
// process-wide one). Never throws.
uint32_t TrackPlnFrame(TrkAxs& axs, int32_t t, int32_t n, int32_t* autoKeyCount, ParallelTaskPool* pool = nullptr);

// TrackPlnFrame as the tracker engine's planar step.
uint32_t PlanarTrackHook(TrkAxs& axs, int32_t t, int32_t n, int32_t* autoKeyCount);
// The tracking hooks whose planar step is PlanarTrackHook, the rest below's
// (one form made per form below).
class TrkTrackHooks;
TrkTrackHooks& PlanarTrackForm(TrkTrackHooks& below);
