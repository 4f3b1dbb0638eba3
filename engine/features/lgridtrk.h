// "Create Lens Grid Trackers": one symmetric tracker on every grid point seen
// in a frame, refined by pattern matching, duplicates removed.
#pragma once

#include <cstdint>

#include "numeric/xform.h"

class ImgBuffer;
class SceneDoc;

// What tracker creation needs of pattern tracking. The base class is the
// headless form: no refinement, the detected positions stand.
class LensGridTrackHooks {
 public:
  virtual ~LensGridTrackHooks() = default;
  // Refines a tracker's position at a frame within +-range pixels by matching
  // its pattern; false when there is no match. Called from pool workers: reads
  // the scene only.
  virtual bool RefineTrkAt(SceneDoc& doc, int32_t tracker, int32_t frame, int32_t range, Point& pos, double& fom);
  // The shot's frame as a new reference (null when none): through the shot's fetcher.
  virtual ImgBuffer* FetchFrame(SceneDoc& doc, int32_t shot, int32_t frame);
};

// Refinement by the pattern tracker of the tracker layer.
class PatternLensGridTrackHooks : public LensGridTrackHooks {
 public:
  bool RefineTrkAt(SceneDoc& doc, int32_t tracker, int32_t frame, int32_t range, Point& pos, double& fom) override;
};

LensGridTrackHooks* SetLensGridTrackHooks(LensGridTrackHooks* hooks);
LensGridTrackHooks& CurrentLensGridTrackHooks();

// Puts the trackers on the object's shot frame; answers the number created
// and kept. Changes the scene on the calling thread inside the caller's undo group.
int32_t CreateLensGridTrackers(SceneDoc& doc, int32_t object, int32_t frame, bool checkerboard);

// Main-menu "Create Lens Grid Trackers": asks checkerboard or dots, then one
// undo step. Answers 1 when it ran.
int32_t CreateLensGridTrackersCommand(SceneDoc& doc, int32_t object, int32_t frame);
