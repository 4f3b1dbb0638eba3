// A tracking run with planar trackers: frame after frame in the play
// direction to the end of the play range, on a worker thread under the
// progress dialog, so the window stays live and Cancel stops the run.
#pragma once

#include <atomic>
#include <cstdint>

class SceneDoc;

// Whether Play with tracking on tracks a planar tracker of the active object.
bool TrackingRunHasPlanar(SceneDoc& doc);

// The run's body: steps the current frame and tracks there until the end of
// the play range, *cancel, or an automatic key with stop-on-autokey; one
// merged step "Run Trackers". progress gets the percentage of the frames.
// Answers the number of frames tracked.
int32_t TrackFramesToEnd(SceneDoc& doc, std::atomic<double>* progress, const std::atomic<int32_t>* cancel);

// Runs TrackFramesToEnd under the progress dialog titled "Planar Tracking"
// owned by owner (null: the main window). Answers the frames tracked; the
// frames tracked before a cancel are kept.
int32_t RunTrackingJob(SceneDoc& doc, void* owner);
