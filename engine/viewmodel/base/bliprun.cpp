/*
 * Runs blip detection and then linking over a frame range of the active shot, on a worker thread
 * or on the caller's. A run is prepared by BeginBlipRun, carried out by BlipRunThread and closed
 * by EndBlipRun; a threaded run is joined before its results are read. Progress and the stop
 * request pass through one process-wide status object, while the failure reason and timing text go
 * into the caller's BlipRun.
 */
#include "viewmodel/base/bliprun.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <new>
#include <utility>

#include "features/blipmax.h"
#include "features/linkage.h"
#include "foundation/errlog.h"
#include "foundation/threads.h"
#include "scene/doc.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"

namespace {

AutoTrackStatus gStatus;

double Seconds() {
  using Clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

void Log(const std::string& line) {
  if (AppErrorLog) AppErrorLog->Add(line.c_str());
}

}  // namespace

AutoTrackStatus& BlipRunStatus(SceneDoc& doc) {
  (void)doc;  // one run at a time: the dialog is modal
  return gStatus;
}

bool BeginBlipRun(SceneDoc& doc, std::shared_ptr<BlipFrameSource> frames, int32_t first, int32_t last, int32_t frameBase,
                  BlipRun& run) {
  if (first > last) return false;
  // Resets every field, including pool and thread, so set those after this call and join an
  // earlier run first. An empty range returns before this and leaves run untouched.
  run = BlipRun();
  run.doc = &doc;
  run.frames = std::move(frames);
  run.shot = doc.activeShot;
  run.first = first;
  run.last = last;
  AutoTrackStatus& st = BlipRunStatus(doc);
  st.cancel = false;
  st.firstNumber = frameBase;
  st.frame = first;
  st.done = 0;
  return true;
}

// Reads the stop word before clearing it, so a second call for the same run would no longer see
// the stop.
int32_t EndBlipRun(const BlipRun& run) {
  AutoTrackStatus& st = BlipRunStatus(*run.doc);
  const bool stopped = st.cancel.load();
  st.cancel = false;
  return stopped || run.failed ? 0 : 1;
}

void StopBlipRun(SceneDoc& doc) { BlipRunStatus(doc).cancel = true; }

// The count is of frames before the current one, while the percentage includes it: frame 12 of 10
// to 19 gives "2 of 10 (30.0%)" and bar 30.
BlipRunProgress BlipRunProgressOf(int32_t frame, int32_t first, int32_t last, int32_t frameBase) {
  const int32_t done = frame - first, total = last - first + 1;
  const double p = total > 0 ? (done + 1) * 100.0 / total : 0.0;
  char label[32], text[128];
  std::snprintf(label, sizeof label, "%d", frame + frameBase);
  std::snprintf(text, sizeof text, "Frame %sf\r\r%d of %d (%.1lf%%)", label, done, total, p);
  BlipRunProgress out;
  out.text = text;
  const long bar = std::lround(p);
  out.bar = static_cast<int32_t>(bar < 0 ? 0 : bar > 100 ? 100 : bar);
  return out;
}

BlipRunProgress CurrentBlipRunProgress(const BlipRun& run) {
  const AutoTrackStatus& st = BlipRunStatus(*run.doc);
  return BlipRunProgressOf(st.frame.load(), run.first, run.last, st.firstNumber.load());
}

void BlipRunThread(BlipRun& run, BlipRunSink& sink) {
  try {
    SceneDoc& doc = *run.doc;
    AutoTrackStatus& st = BlipRunStatus(doc);
    const double t0 = Seconds();
    const bool found = FindBlips(doc, *run.frames, run.shot, run.first, run.last, st, run.pool);
    const double t1 = Seconds();
    sink.SetCaption("Linking");
    double linking = 0;
    // A stop is not a failure: failed stays false, linking time stays 0 and the timing line is
    // still logged.
    if (found && st.cancel.load()) {
      // Stopped: linking would return at once; the frame reached stays shown.
    } else if (found) {
      const double t2 = Seconds();
      LinkBlips(doc, run.shot, run.first, run.last, &st, run.pool);
      linking = Seconds() - t2;
    } else {
      run.failed = true;
      char why[160];
      std::snprintf(why, sizeof why, "Blip detection of frames %d to %d failed; they were not linked", run.first,
                    run.last);
      run.why = why;
      Log(run.why);
    }
    const double detection = t1 - t0;
    // The floor keeps a detection too short for the clock from dividing by zero; 100 frames in 4
    // seconds give 25.0 fps.
    const double fps = (run.last - run.first + 1) / (detection > 1e-9 ? detection : 1e-9);
    char line[160];
    std::snprintf(line, sizeof line, "Blipping: %.3lf sec (%.1lf fps), Linking: %.3lf sec", detection, fps, linking);
    run.timing = line;
    Log(run.timing);
  } catch (const std::bad_alloc&) {
    run.failed = true;
    run.why = "Blip run: out of memory";
    Log(run.why);
  } catch (const std::exception& e) {
    run.failed = true;
    run.why = std::string("Blip run: internal error: ") + e.what();
    Log(run.why);
  } catch (...) {
    run.failed = true;
    run.why = "Blip run: internal error";
    Log(run.why);
  }
  // Outside the try block, so normal, stopped and caught-exception paths all reach it.
  sink.Finished();
}

bool StartBlipRunThread(BlipRun& run, std::unique_ptr<BlipRunSink> sink) {
  BlipRun* r = &run;
  // The lambda captures by copy, which a unique_ptr does not allow; the shared_ptr keeps the sink
  // alive as long as the closure. The run is held by raw pointer, so it must neither move nor die
  // before the join.
  std::shared_ptr<BlipRunSink> s(std::move(sink));
  std::unique_ptr<ThreadHandle> t = StartThread([r, s] { BlipRunThread(*r, *s); });
  run.thread = std::move(t);
  return run.thread != nullptr;
}

void JoinBlipRunThread(BlipRun& run) {
  if (run.thread) run.thread->Join();
  run.thread.reset();
}

int32_t BlipRunFinalFrame(SceneDoc& doc) {
  const int32_t f = BlipRunStatus(doc).frame.load();
  const int32_t shot = doc.activeShot;
  const ShotRow row(doc, shot);
  if (!row.HasFrameRange()) return -1;
  // Both ends of the shot count as inside.
  return f >= row.Start() && f <= row.End() ? f : -1;
}

int32_t BlipRunFrameBase(SceneDoc& doc) { return ShotFirstFrameNumber(DocShotCacheTable(doc), doc.activeShot); }

int32_t RunBlipsHeadless(SceneDoc& doc, std::shared_ptr<BlipFrameSource> frames, int32_t first, int32_t last, ParallelTaskPool* pool) {
  BlipRun run;
  if (!BeginBlipRun(doc, std::move(frames), first, last, BlipRunFrameBase(doc), run)) return 0;
  // Set after BeginBlipRun, whose reset would discard it.
  run.pool = pool;
  BlipRunSink none;
  BlipRunThread(run, none);
  return EndBlipRun(run);
}
