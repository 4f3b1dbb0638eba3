#include "shots/fetchbuild.h"

#include <atomic>

#include "foundation/crash.h"
#include "imaging/image.h"
#include "prefs/prefs.h"
#include "prep/preppipe.h"
#include "shots/colormaps.h"

std::atomic<int32_t> PrepUIActive{0};

namespace {

std::atomic<PreprocessFrameFn> preprocessFn{nullptr};

}  // namespace

bool LateStageActive() { return RawCache.load() != 0; }

PreprocessFrameFn SetPreprocessFrame(PreprocessFrameFn fn) { return preprocessFn.exchange(fn); }

ImgBuffer* PreprocessFrame(const FetchRequest& r, int32_t flags, ImgBuffer* image, bool keepInput, int32_t flags2) {
  if (!image) return image;
  if (PreprocessFrameFn fn = preprocessFn.load()) return fn(r, flags, image, keepInput, flags2);
  PrepJob job(r);
  return PreprocessFrame(job, flags, image, keepInput ? 1 : 0, flags2);
}

void BuildFetchRequest(FetchRequest& r, const SceneDb& db, int32_t shot, int32_t frame, int32_t stage) {
  BuildFetchRequest(r, db, shot, frame, stage, LateStageActive());
}

void BuildFetchRequest(FetchRequest& r, const SceneDb& db, int32_t shot, int32_t frame, int32_t stage,
                       bool rawCaching) {
  if (!rawCaching) {
    ZV_ASSERT_TEXT(stage != LATE_STAGE, "stage != LATE_STAGE");
    stage = BOTH_STAGES;
  }
  EvaluatePrepPlan(r.Plan(), db, shot, frame, stage, &AcquireColorMap);
  r.frame = r.SourceFrame(frame);
}

ImgBuffer* PreprocessShotImage(const SceneDb& db, int32_t shot, int32_t frame, ImgBuffer* image, int32_t options) {
  if (!image) return nullptr;
  FetchRequest r;
  BuildFetchRequest(r, db, shot, frame, BOTH_STAGES);
  FetchRequest* held = NewFetchRequestCopy(r);
  ImgBuffer* out = PreprocessFrame(*held, options, image, true, 0);
  if (out == image) image->AddRef();
  DeleteFetchRequest(held);
  return out;
}
