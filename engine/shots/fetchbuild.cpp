/*
 * Turns a shot's settings into fetch requests and runs the preprocessor on images through a
 * replaceable hook. BuildFetchRequest evaluates the plan for a stage, and PreprocessFrame sends an
 * image with its request to the installed FramePrepHooks. PreprocessShotImage joins the two for a
 * single image. The hook pointer is atomic, so workers can read it while it is being replaced.
 */
#include "shots/fetchbuild.h"

#include <atomic>

#include "foundation/crash.h"
#include "imaging/image.h"
#include "prefs/prefs.h"
#include "prep/preppipe.h"
#include "shots/colormaps.h"

std::atomic<int32_t> PrepUIActive{0};

namespace {

FramePrepHooks gHeadlessPrep;
std::atomic<FramePrepHooks*> gPrep{&gHeadlessPrep};

}  // namespace

bool LateStageActive() { return RawCache.load() != 0; }

ImgBuffer* FramePrepHooks::Preprocess(const FetchRequest& r, int32_t flags, ImgBuffer* image, bool keepInput,
                                      int32_t flags2) {
  // The call with a PrepJob is not the FetchRequest form below, which would lead back here through
  // the hooks.
  PrepJob job(r);
  return PreprocessFrame(job, flags, image, keepInput ? 1 : 0, flags2);
}

FramePrepHooks* SetFramePrepHooks(FramePrepHooks* hooks) {
  FramePrepHooks* prev = gPrep.exchange(hooks ? hooks : &gHeadlessPrep);
  // The built-in hooks are reported as null, so passing the result back to this function restores
  // the earlier state. The hooks are not owned here and must outlive every call that may still use
  // them.
  return prev == &gHeadlessPrep ? nullptr : prev;
}

FramePrepHooks& CurrentFramePrepHooks() { return *gPrep.load(); }

ImgBuffer* PreprocessFrame(const FetchRequest& r, int32_t flags, ImgBuffer* image, bool keepInput, int32_t flags2) {
  if (!image) return image;
  return CurrentFramePrepHooks().Preprocess(r, flags, image, keepInput, flags2);
}

void BuildFetchRequest(FetchRequest& r, const SceneDb& db, int32_t shot, int32_t frame, int32_t stage) {
  BuildFetchRequest(r, db, shot, frame, stage, LateStageActive());
}

void BuildFetchRequest(FetchRequest& r, const SceneDb& db, int32_t shot, int32_t frame, int32_t stage,
                       bool rawCaching) {
  if (!rawCaching) {
    ZV_ASSERT_TEXT(stage != LATE_STAGE, "stage != LATE_STAGE");
    // With no raw caching there is no separate late run, so an early request has to carry the late
    // work too.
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
  // The answer may be the input itself; the extra reference lets the caller release result and
  // input separately.
  if (out == image) image->AddRef();
  DeleteFetchRequest(held);
  return out;
}
