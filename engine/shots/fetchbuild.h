// Building fetch requests from a shot's settings, and the preprocessing
// stage that the fetcher and the frame access run on fetched images.
#pragma once

#include <atomic>
#include <cstdint>

#include "shots/fetchreq.h"

class SceneDb;
class ImgBuffer;

// Raw caching (preference rawcache): the fetcher caches early-stage images and
// the late stage runs per request.
bool LateStageActive();

// Fills the request for shot frame `frame` of a shot, for the given stage
// (EARLY_STAGE, LATE_STAGE or BOTH_STAGES): its source frame and the plan of
// the stage, evaluated once. Without raw caching a late-stage request is an
// internal error and every stage is built as both.
void BuildFetchRequest(FetchRequest& r, const SceneDb& db, int32_t shot, int32_t frame, int32_t stage);
// The same with the raw-caching state the caller read once, so that the early
// and late requests of one fetch agree while the preference changes.
void BuildFetchRequest(FetchRequest& r, const SceneDb& db, int32_t shot, int32_t frame, int32_t stage,
                       bool rawCaching);

// 1 while the image-preprocessor window is open, 0 while a sequence is saved;
// the fetcher workers pass it as the run's parallel flag and read it without a lock.
extern std::atomic<int32_t> PrepUIActive;

// The image preprocessor on an image: flags is the run's parallel flag, flags2
// the caller flags (PREP_GEOMONLY ...). Answers the image itself when nothing
// is to be done; with keepInput false it consumes the input.
ImgBuffer* PreprocessFrame(const FetchRequest& r, int32_t flags, ImgBuffer* image, bool keepInput, int32_t flags2);

// The preprocessor PreprocessFrame runs. Its headless form is the one form
// of every mode, the preprocessor itself; tests put a recorder in its place.
class FramePrepHooks {
 public:
  virtual ~FramePrepHooks() = default;
  virtual ImgBuffer* Preprocess(const FetchRequest& r, int32_t flags, ImgBuffer* image, bool keepInput,
                                int32_t flags2);
};
// Installs the hooks (null restores the headless form); returns the previous ones.
FramePrepHooks* SetFramePrepHooks(FramePrepHooks* hooks);
FramePrepHooks& CurrentFramePrepHooks();

// The shot's whole preprocessing, both stages, on an image taken as the image
// of the frame; a new reference, or null. The caller's reference is kept.
ImgBuffer* PreprocessShotImage(const SceneDb& db, int32_t shot, int32_t frame, ImgBuffer* image, int32_t options = 0);
