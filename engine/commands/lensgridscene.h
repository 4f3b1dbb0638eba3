// Lens Grid Analysis on the scene: the camera object's trackers are copied
// into position tables, the analysis runs on a worker thread under a progress
// job, and its outcome is applied on the calling thread inside the caller's
// undo group: tracker labels, shot padding, the lens (Classic keys or a lens
// file), framing, the tracker move and the checklines.
#pragma once

#include <cstdint>
#include <string>

#include "lens/lensgrid.h"

class SceneDoc;

// What the analysis needs of the image preprocessor and the solver driver.
// The base class is the identity plan: the processed image is the source.
class LensGridSceneHooks {
 public:
  virtual ~LensGridSceneHooks() = default;
  // The inner (which 0) or outer (1) box (x0, y0, x1, y1, normalised) of the
  // source image mapped through the shot's preprocessing at a frame.
  virtual void ProcessedImageBounds(SceneDoc& doc, int32_t shot, int32_t frame, int32_t which, double box[4]);
  // Moves every tracker position and key of the shot through the shot's
  // preprocessing (mode bits: 1 processed to source, 2/4/8 stabilisation,
  // lens and scaling stages).
  virtual void ApplyShotWarpToTrackers(SceneDoc& doc, int32_t shot, int32_t mode);
  // The lens file's title and path for the command; false cancels.
  virtual bool AskLensFile(SceneDoc& doc, std::string& title, std::string& path);
};

// The processed-image bounds from the shot's preprocessing as the fetcher
// plans it; the lens-file question stays unanswered (the program asks it).
class PrepLensGridSceneHooks : public LensGridSceneHooks {
 public:
  void ProcessedImageBounds(SceneDoc& doc, int32_t shot, int32_t frame, int32_t which, double box[4]) override;
};
PrepLensGridSceneHooks& PrepLensGridSceneForm();

// The lens preset's proposed title: the scene file's base name, else the
// active shot's image's.
std::string LensPresetTitleFor(const SceneDoc& doc);
// The user's folder of lens-grid presets (made when missing; "" when it cannot be).
std::string LensPresetFolder();

LensGridSceneHooks* SetLensGridSceneHooks(LensGridSceneHooks* hooks);
LensGridSceneHooks& CurrentLensGridSceneHooks();

// The trackers of an object over its shot's frames.
LensGridInput LensGridInputFrom(SceneDoc& doc, int32_t object, std::vector<int32_t>& trackers);

// Runs the analysis for an object; the scene changes go into the caller's open
// undo group. 1 when the analysis completed and its outcome was applied; 0 on
// failure (reason in error) or cancel. A lens file that cannot be written
// fails the analysis. pool: the workers of the per-frame stages (null: the
// process-wide pool).
int32_t RunLensGridAnalysis(SceneDoc& doc, int32_t object, const LensGridSettings& settings, LensGridResult& result,
                            std::string* error = nullptr, ParallelTaskPool* pool = nullptr);

// Applies the outcome of a finished analysis (frames[0] is the lens) to the
// shot. 0 when the lens file cannot be written (error says why).
int32_t ApplyLensGridToShot(SceneDoc& doc, int32_t object, LensGridAnalysis& a, const std::vector<int32_t>& trackers,
                            std::string* error);

// Main-menu "Process Lens Grid": asks the workflow questions, runs the
// analysis for the object at the frame inside one undo group, reports the
// result. Answers 1 when the scene changed.
int32_t ProcessLensGridCommand(SceneDoc& doc, int32_t object, int32_t frame);
