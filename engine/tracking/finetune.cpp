/*
 * Runs FineTuneTrackers as a cancellable job: RunFineTuneJob packs arguments, progress and cancel
 * flag into a ProgressJob, and FineTuneWorker does the work and settles the undo group if it
 * opened it.
 */
#include "tracking/finetune.h"

#include <atomic>
#include <exception>
#include <string>

#include "foundation/progjob.h"
#include "foundation/errlog.h"
#include "scene/doc.h"
#include "tracking/trkaxs.h"
#include "tracking/trktask.h"

namespace {

// What was done is rolled back; the dialog still hears the result (0).
void Failed(SceneDoc& doc, bool own, const char* why) {
  if (own && doc.holding) doc.AbandonUndo();
  LogAndShowError((std::string("Fine-tuning failed: ") + why).c_str());
}

}  // namespace

int32_t FineTuneWorker(ProgressJob& job) {
  if (!job.doc) return 0;
  SceneDoc& doc = *job.doc;
  // The old value is put back on the way out, after success or exception alike, so a flag set by
  // the caller survives.
  const int32_t background = doc.background_job;
  doc.background_job = 1;
  const bool own = doc.holding == 0;
  int32_t result = 0;
  try {
    if (own) doc.BeginUndo();
    FineTuneTrackers(Trk(doc), job.args[FTJ_OBJECT], job.args[FTJ_SELECTED] != 0, job.args[FTJ_GOLDEN] != 0,
                     job.progress, job.cancel);
    // Cancelling does not throw, so the flag is read after the call returns to choose between
    // accepting and abandoning.
    const bool cancelled = job.cancel && job.cancel->load() != 0;
    if (own) {
      if (cancelled)
        doc.AbandonUndo();
      else
        doc.AcceptUndo("Fine Tune");
    }
    result = cancelled ? 0 : 1;
  } catch (const std::exception& e) {
    Failed(doc, own, e.what());
  } catch (...) {
    Failed(doc, own, "unknown error");
  }
  doc.background_job = background;
  return result;
}

int32_t RunFineTuneJob(SceneDoc& doc, void* owner, int32_t object, int32_t selectedOnly, int32_t makeGolden) {
  // The job holds pointers to these locals, so they are valid only until this function returns.
  std::atomic<double> progress{0};
  std::atomic<int32_t> cancel{0};
  ProgressJob job;
  job.doc = &doc;
  job.parent = owner;
  job.progress = &progress;
  job.cancel = &cancel;
  job.args[FTJ_OBJECT] = object;
  job.args[FTJ_SELECTED] = selectedOnly;
  job.args[FTJ_GOLDEN] = makeGolden;
  return RunProgressJob(job, [&job] { return FineTuneWorker(job); });
}
