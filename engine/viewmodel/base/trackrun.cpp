/*
 * Steps the current frame through the rest of the play range and tracks after each step, inside
 * one merged undo step. RunTrackingJob wraps that loop in a progress job and shares two atomics
 * with it: the loop stores a percentage in one and polls the other for a cancel.
 */
#include "viewmodel/base/trackrun.h"

#include <exception>
#include <string>

#include "commands/menucmd.h"
#include "foundation/errlog.h"
#include "foundation/progjob.h"
#include "planar/zplnaxs.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "tracking/trkaxs.h"
#include "tracking/trktask.h"
#include "viewmodel/base/uistate.h"

bool TrackingRunHasPlanar(SceneDoc& doc) {
  if (MenuStateOf(doc).tracking_on.load() == 0) return false;
  TrkAxs& axs = Trk(doc);
  const int32_t o = doc.activeObject;
  if (o < 0) return false;
  for (int32_t i = 0; i < axs.NTrkInObj(o); ++i)
    if (IsPlanarTrk(axs, axs.NthObjTrk(o, i))) return true;
  return false;
}

int32_t TrackFramesToEnd(SceneDoc& doc, std::atomic<double>* progress, const std::atomic<int32_t>* cancel) {
  const TrackStep play = TrackStepOf(doc);
  if (doc.holding || !play.trackingOn) return 0;
  const bool backwards = play.backwards;
  const int32_t dir = backwards ? -1 : 1;
  const int32_t start = doc.currentFrame;
  // Frames left in the play direction: at frame 10 of a range 1 to 50 this is 40 forwards and 9
  // backwards. Zero or less returns before an undo step is opened.
  const int32_t total = backwards ? start - doc.playFirst : doc.playLast - start;
  int32_t done = 0;
  if (total <= 0) return 0;
  doc.BeginUndoMerge("Run Trackers");
  try {
    while (done < total && !(cancel && cancel->load() != 0)) {
      const int32_t before = doc.currentFrame;
      SetCurrentFrame(doc, before + dir);
      // A frame that did not move ends the run; otherwise the same frame would be tracked again
      // until done reached total.
      if (doc.currentFrame == before) break;
      ++done;
      const int32_t keys = TrackTrackers(doc, backwards ? 1 : 0, -1, nullptr, play);
      if (progress) progress->store(100.0 * done / total);
      if (keys && UiState(doc).stop_on_autokey) break;
    }
  } catch (const std::exception& e) {
    LogAndShowError((std::string("Tracking stopped: ") + e.what()).c_str());
  }
  doc.AcceptUndo("Run Trackers");
  return done;
}

int32_t RunTrackingJob(SceneDoc& doc, void* owner) {
  std::atomic<double> progress{0};
  std::atomic<int32_t> cancel{0};
  ProgressJob job;
  job.title = "Planar Tracking";
  job.doc = &doc;
  job.parent = owner;
  job.progress = &progress;
  job.cancel = &cancel;
  int32_t frames = 0;
  RunProgressJob(job, [&] {
    // Both values are saved and put back rather than cleared, so what was set before the job
    // survives it.
    const int32_t background = doc.background_job, frozen = UiState(doc).views_frozen;
    doc.background_job = 1;
    UiState(doc).views_frozen = 1;
    frames = TrackFramesToEnd(doc, &progress, &cancel);
    UiState(doc).views_frozen = frozen;
    doc.background_job = background;
    return 1;
  });
  return frames;
}
