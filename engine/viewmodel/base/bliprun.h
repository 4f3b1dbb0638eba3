// The blip run without its window: detection and then linking of a frame
// range of the active shot, the progress the "Computing Blips" dialog shows,
// its stop request, and the one timing line each run logs. The dialog's
// thread runs BlipRunThread; without a window the run goes on the caller's
// thread (RunBlipsHeadless).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class SceneDoc;
class BlipFrameSource;
class ParallelTaskPool;
struct AutoTrackStatus;
class ThreadHandle;

enum : int32_t { IDD_BLIPRUN = 142, IDC_BLIPRUN_TEXT = 1298, IDC_BLIPRUN_BAR = 1326 };

// The run record, owned by the caller, read by the thread.
struct BlipRun {
  SceneDoc* doc = nullptr;
  std::shared_ptr<BlipFrameSource> frames;
  ParallelTaskPool* pool = nullptr;  // null: the process-wide pool
  int32_t shot = -1, first = 0, last = -1;
  // Set by the thread: detection failed or the run threw; why, logged.
  bool failed = false;
  std::string why;
  std::string timing;  // the logged timing line
  std::shared_ptr<ThreadHandle> thread;  // StartBlipRunThread's
};

// The document's progress and stop word, shared with the detection and
// linking tasks: frame (being worked on), firstNumber (added to a frame to
// show it), cancel (a stop was requested).
AutoTrackStatus& BlipRunStatus(SceneDoc& doc);

// Prepares a run of the active shot over first .. last: clears the stop
// word, sets the shown base and the frame. False for an empty range.
bool BeginBlipRun(SceneDoc& doc, std::shared_ptr<BlipFrameSource> frames, int32_t first, int32_t last, int32_t frameBase,
                  BlipRun& run);
// After the run: 1 when it ended without a stop request and without a
// failure, else 0; the stop word is cleared for the next run.
int32_t EndBlipRun(const BlipRun& run);
// Asks the running detection and linking to stop before their next frame.
void StopBlipRun(SceneDoc& doc);

// What the dialog shows at a timer tick: "Frame %sf\r\r%d of %d (%.1lf%%)"
// and the bar position (the percentage rounded, 0 .. 100).
struct BlipRunProgress {
  std::string text;
  int32_t bar = 0;
};
BlipRunProgress BlipRunProgressOf(int32_t frame, int32_t first, int32_t last, int32_t frameBase);
// The progress of a run from the document's status.
BlipRunProgress CurrentBlipRunProgress(const BlipRun& run);

// How the thread reaches its dialog.
class BlipRunSink {
 public:
  virtual ~BlipRunSink() = default;
  virtual void SetCaption(const char* caption) { (void)caption; }
  // The run is over (sent once, whatever happened).
  virtual void Finished() {}
};

// The thread's body: detection, the caption "Linking", linking, the timing
// line, then Finished. Every exception is caught (the run then counts as
// failed), and Finished is always called.
void BlipRunThread(BlipRun& run, BlipRunSink& sink);

// The number shown for the active shot's first frame.
int32_t BlipRunFrameBase(SceneDoc& doc);

// Runs BlipRunThread on a thread of the installed thread factory, which
// owns the sink; false when no thread could be made.
bool StartBlipRunThread(BlipRun& run, std::unique_ptr<BlipRunSink> sink);
// Waits for that thread to end (at once when there is none).
void JoinBlipRunThread(BlipRun& run);

// The frame the document shows after a run: the last frame reached when it
// lies inside the active shot, else -1.
int32_t BlipRunFinalFrame(SceneDoc& doc);

// A whole run on the calling thread (batch runs, tests): as the dialog's,
// without a window. Answers as EndBlipRun.
int32_t RunBlipsHeadless(SceneDoc& doc, std::shared_ptr<BlipFrameSource> frames, int32_t first, int32_t last,
                         ParallelTaskPool* pool = nullptr);
