// Tracking tasks: tracking every eligible tracker of the current view at one
// frame on the parallel-for pool, smoothing the track after a key is set,
// and fine-tuning or refining trackers over a whole shot. The pattern
// tracking of one tracker at one frame is reached through TrkTaskHooks,
// the real tracker unless replaced.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "tracking/runtrk.h"
#include "tracking/trackstep.h"
#include "tracking/trkaxs.h"

class ParallelTaskPool;

// The pattern tracker and refiner in the form the tasks call them.
void TrackTrkFrameTask(TrkAxs& axs, int32_t t, int32_t n, int32_t* autoKeys, TrkTrackCtx* ctx, int32_t slot);
bool RefineTrkAtTask(TrkAxs& axs, int32_t t, int32_t n, double radius, Point& pos, double& fom);

// What the tasks need of pattern tracking, the views and hierarchy tracking. The base class is the headless form.
class TrkTaskHooks {
 public:
  virtual ~TrkTaskHooks() = default;
  // Tracks t at n: adds the automatic keys it sets to *autoKeys (when
  // given); ctx: the worker's context (shot size, valid rectangles, search
  // image), null: the tracker reads the shot itself; slot: the pattern cache
  // slot. Writes go under TrkAxs::Lock(), never held while a zero-weighted
  // tracker re-solves. Headless: the pattern tracker.
  virtual void TrackFrame(TrkAxs& axs, int32_t t, int32_t n, int32_t* autoKeys, TrkTrackCtx* ctx, int32_t slot) {
    TrackTrkFrameTask(axs, t, n, autoKeys, ctx, slot);
  }
  // Refines t at n within radius pixels from pos (image position, no
  // offset): true with the refined position and figure of merit. Headless:
  // the pattern refiner.
  virtual bool RefineAt(TrkAxs& axs, int32_t t, int32_t n, double radius, Point& pos, double& fom) {
    return RefineTrkAtTask(axs, t, n, radius, pos, fom);
  }
  // Whether a camera view shows the shot. Headless: any of the document's
  // views; without views, the active shot and its stereo partner.
  virtual bool IsShotInCamView(SceneDoc& doc, int32_t shot);
  // Tracks the active shot's geometric hierarchies at the frame when dir is
  // their tracking direction. Headless: none.
  virtual void GeoHTrackAll(SceneDoc& doc, int32_t frame, int32_t dir) { (void)doc, (void)frame, (void)dir; }
  // The valid image rectangle of a shot at a frame (normalised: left, top,
  // right, bottom). Headless: the shot cache's.
  virtual void ValidRect(SceneDoc& doc, int32_t shot, int32_t frame, double rect[4]);
};

// Installs hooks (null: the headless form); answers the previous ones.
TrkTaskHooks* SetTrkTaskHooks(TrkTaskHooks* hooks);
TrkTaskHooks& CurrentTrkTaskHooks();

// The pool the tasks and the zero-weighted updates spread over (null: the
// process-wide one); answers the previous.
ParallelTaskPool* SetTrackingPool(ParallelTaskPool* pool);
ParallelTaskPool* TrackingPool();

// Tracks t at n through the installed tracker.
void TrackTrkFrameHook(TrkAxs& axs, int32_t t, int32_t n, int32_t* autoKeys, TrkTrackCtx* ctx, int32_t slot);

bool IsShotInCamView(SceneDoc& doc, int32_t shot);

// Tracks the trackers at one frame: direction 0 forwards, 1 backwards (only
// while step says tracking is on, in its direction), 2 either; frame < 0: the
// current frame; trackers null: those of the current view. Answers the number
// of automatic keys set. The caller holds the undo group.
int32_t TrackTrackers(SceneDoc& doc, int32_t direction, int32_t frame, const std::vector<int32_t>* trackers,
                      TrackStep step);

// What follows a new or moved key: the automatic keys regenerated (autogen 0
// never, 1 for zero-weighted trackers, 2 always), else the mix zone re-tracked
// (autosmooth).
struct TrkKeyFollowUp {
  int32_t autogen = 0;
  bool autosmooth = false;
};
// After a key of t was set or moved at frame a: regenerates the automatic
// keys, or re-tracks the mix zone around the key in both directions, one
// after the other (the side behind the key in the tracking direction first).
void RetrackMixZone(TrkAxs& axs, int32_t t, int32_t a, const TrkKeyFollowUp& follow);
void RetrackMixZoneDir(TrkAxs& axs, int32_t t, int32_t a, int32_t dir, int32_t slot);

// Re-sizes, thins the keys of and re-tracks the trackers of object o (or the
// selected ones) over their shot with the scene's fine-tune settings; key
// spacing 1 or less refines the key frames instead. progress receives the
// percentage after each frame; a non-zero cancel stops between frames. The
// caller holds the undo group and abandons it after a cancel.
int32_t FineTuneTrackers(TrkAxs& axs, int32_t o, bool selectedOnly, bool detachBlips, std::atomic<double>* progress,
                         const std::atomic<int32_t>* cancel);
int32_t RefineTrackers(TrkAxs& axs, int32_t o, bool selectedOnly, std::atomic<double>* progress,
                       const std::atomic<int32_t>* cancel);
