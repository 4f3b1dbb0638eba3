// Automatic trackers carried on past their ends with the solved camera, as a
// match-mover does after a first solve: each solved point's projection into
// the solved frames beyond its track's ends is where the tracker's pattern is
// aligned; a frame is kept only where the alignment converges, lies within
// kExtendMaxOffPx of the projection and passes the refinement's own checks,
// and the track stops at the first frame that does not (or after
// kExtendMaxFrames).
#pragma once

#include <cstdint>
#include <vector>

class SceneDoc;
class BlipFrameSource;
class ParallelTaskPool;

// Pixels an added frame's alignment may lie from the solved point's
// projection, and the most frames added at each end. (On a rendered handheld
// walk with blur, seeds 7 and 11: camera centres 0.0080 and 0.0063 % of the
// path off with 45 frames, 0.0085 and 0.0071 % with 30; seed 7 0.0109 % with
// 15 and 0.0090 % without a bound, the longest extensions drifting by tenths
// of a pixel; at 0.3 px instead of 0.5, 0.0104 % with 30.)
constexpr double kExtendMaxOffPx = 0.5;
constexpr int32_t kExtendMaxFrames = 45;

// The frames added to one tracker, at the shot frame first on (those before
// its track, run backwards) or after it.
struct TrackerExtension {
  int32_t tracker = -1;
  int32_t before = 0, after = 0;  // frames added before its first frame and after its last
  int32_t first = 0, last = -1;   // its track's ends before
};

// Extends the solved automatic trackers of object (whose path is solved) over
// the shot's frames; clean is the footage's judgement as the refinement makes
// it (pattern size and checks). Answers the trackers lengthened.
std::vector<TrackerExtension> ExtendTrackersWithSolve(SceneDoc& doc, BlipFrameSource& frames, int32_t object,
                                                      bool clean, double maxOffPx = kExtendMaxOffPx,
                                                      ParallelTaskPool* pool = nullptr);
// Takes the frames added back off (a solve with them that failed).
void UndoTrackerExtensions(SceneDoc& doc, const std::vector<TrackerExtension>& ext);

// The shot's open shutter in frames about each frame's time, t0 to t1, from
// its shutter angle and phase (degrees of a frame; the phase where it opens:
// 180 and -90 open it over the middle half); false when not set.
bool ShotShutterWindow(const SceneDoc& doc, int32_t shot, double& t0, double& t1);

// Whether object's solve shows motion blur: its automatic trackers' frames
// faster than the blur gate's speed are off their solved points so much more
// than the rest (BlurGateHolds), leaving out the trackers the solve weighs
// down as outliers (their error over the rest hid the blur of two handheld
// seeds' solves). The tracks are taken at the frames' times as the solve
// takes them (ShutterMean over the shot's shutter).
bool SolvedTracksShowBlur(SceneDoc& doc, int32_t object);

// After an automatic solve: the automatic trackers of every automatically
// solved object whose solve shows blur, extended through the shot caches.
// Logs what it added; answers what it added.
std::vector<TrackerExtension> ExtendSolvedAutoTrackers(SceneDoc& doc);
