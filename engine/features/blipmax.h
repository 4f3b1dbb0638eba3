// Spot detection: bright and dark blips at one or two sizes on every frame of
// a range, with corners, object assignment, frame-to-frame areal maps and, for
// stereo pairs, eye-to-eye maps; run over the worker pool with read-ahead,
// progress and cancel.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "features/arealdot.h"
#include "features/blip.h"
#include "features/blipfilt.h"
#include "features/blipgrid.h"

class SceneDoc;
class BlipFrameSource;
class ParallelTaskPool;

// Progress of automatic tracking; written by the workers, shown by the
// progress dialog, whose Cancel sets cancel. The dialog's owner sets the
// number shown for the shot's first frame.
struct AutoTrackStatus {
  std::atomic<int32_t> frame{0};
  std::atomic<int32_t> firstNumber{0};
  std::atomic<double> done{0};
  std::atomic<bool> cancel{false};
};

// One spot pass's reusable state.
struct BlipPassCache {
  GaussBlurCache blur;
  RingKernel16 ring;
};

// Per-worker buffers kept across frames.
struct BlipWorkerScratch {
  BlipWorkerScratch() = default;
  ~BlipWorkerScratch();
  BlipWorkerScratch(const BlipWorkerScratch&) = delete;
  BlipWorkerScratch& operator=(const BlipWorkerScratch&) = delete;
  Gray16Image* image = nullptr;
  BlipPassCache big, small;
  BlipGridStore grid;
  std::vector<Blip> blips;
  std::vector<Blip> added;
  std::vector<uint8_t> zapped;
};

// The pass's kernel sizes for a nominal size and the shot's pixel aspect.
void BlipPassSizes(int32_t n, double pixelAspect, int32_t& nx, int32_t& ny);

// One spot pass on frame f: appends the strongest new blips of the pass to the
// frame's list; with a grid (of the existing blips) an existing blip within
// radius of a kept new one is removed. Answers the number of blips added.
int32_t FindBlipPeaks(SceneDoc& doc, int32_t shot, int32_t f, const Gray16Image& raw, int16_t typeBits, int32_t n,
                      double density, int32_t polarity, BlipGrid* grid, double radius, BlipPassCache& cache,
                      BlipWorkerScratch& scratch);

// Replaces the blips of one frame (scratch may be null).
void FindBlipsAtFrame(SceneDoc& doc, BlipFrameSource& frames, int32_t shot, int32_t f, BlipWorkerScratch* scratch);

// Detects blips on frames first .. last of the shot (both eyes of a matched
// stereo pair). False when a stereo pair fails its size check. Runs on pool
// (null: the process-wide pool). Callers over several frames run it inside a
// whole-scene undo step (see RunBlipDetection).
bool FindBlips(SceneDoc& doc, BlipFrameSource& frames, int32_t shot, int32_t first, int32_t last,
               AutoTrackStatus& status, ParallelTaskPool* pool = nullptr);

// FindBlips over the document's shot caches.
bool FindShotBlips(SceneDoc& doc, int32_t shot, int32_t first, int32_t last, AutoTrackStatus& status,
                   ParallelTaskPool* pool = nullptr);

// FindBlips as one undo step named "Find Blips" (kept when cancelled: the
// finished frames stay, the step undoes them all).
bool RunBlipDetection(SceneDoc& doc, BlipFrameSource& frames, int32_t shot, int32_t first, int32_t last,
                      AutoTrackStatus& status, ParallelTaskPool* pool = nullptr);
