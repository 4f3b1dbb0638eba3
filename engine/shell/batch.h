// Batch processing: queuing the current scene as a job in the batch input
// folder, and the unattended processor started with -b that opens each job,
// renders, tracks, solves or exports it as its shots ask, and stores the result
// in the batch output folder.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "foundation/str.h"

class SceneDoc;
class ThreadHandle;
class BatchProcessor;

// Shot job modes (SHOT_RENDER_READY).
enum : int32_t {
  BATCH_TRACK_SOLVE = 0,
  BATCH_RENDER = 1,
  BATCH_TRACK = 2,
  BATCH_SOLVE = 3,
  BATCH_RENDERED = -1,
};

// What batch processing needs of the user interface. The headless form logs
// nothing and opens nothing.
class BatchUiHooks {
 public:
  virtual ~BatchUiHooks() = default;
  // A new line for the batch dialog's log; replaceLast replaces its last line.
  virtual void LogLine(const char* line, bool replaceLast) { (void)line, (void)replaceLast; }
  // The scanner ended (the dialog enables Start and Close again).
  virtual void ScanEnded(BatchProcessor& b) { (void)b; }
  // Opens a folder or file with the shell's open verb; false when it could not.
  virtual bool ShellOpen(const char* path) {
    (void)path;
    return false;
  }
  // Shows the batch dialog until it closes. The headless form scans until stopped.
  virtual void RunDialog(BatchProcessor& b);
};

BatchUiHooks* SetBatchUiHooks(BatchUiHooks* hooks);
BatchUiHooks& CurrentBatchUiHooks();

// What batch processing needs of later subsystems. The headless form has no
// tracking, solving, exporting or tool scripts.
class BatchHooks {
 public:
  virtual ~BatchHooks() = default;
  virtual bool CanTrack() { return false; }
  virtual void FindBlips(SceneDoc& doc, int32_t shot, int32_t first, int32_t last) {
    (void)doc, (void)shot, (void)first, (void)last;
  }
  virtual void LinkBlips(SceneDoc& doc, int32_t shot, int32_t first, int32_t last) {
    (void)doc, (void)shot, (void)first, (void)last;
  }
  virtual void PeelBlips(SceneDoc& doc, int32_t object) { (void)doc, (void)object; }
  virtual bool CanSolve() { return false; }
  // True when the solve succeeded.
  virtual bool SolveAllPhases(SceneDoc& doc) {
    (void)doc;
    return false;
  }
  virtual bool CanExport() { return false; }
  // Runs the scene's export (or its multi-export list); message tells what was written.
  virtual void Export(SceneDoc& doc, Str& message) {
    (void)doc;
    message.Clear();
  }
  // Runs the tool script of that title when there is one.
  virtual void RunToolScript(SceneDoc& doc, const char* title) { (void)doc, (void)title; }
};
// Batch hooks that track through the engine: blip detection over the
// document's shot caches, linking and peeling. Solving and exporting stay
// unavailable until their engines are served here.
class TrackingBatchHooks : public BatchHooks {
 public:
  bool CanTrack() override { return true; }
  void FindBlips(SceneDoc& doc, int32_t shot, int32_t first, int32_t last) override;
  void LinkBlips(SceneDoc& doc, int32_t shot, int32_t first, int32_t last) override;
  void PeelBlips(SceneDoc& doc, int32_t object) override;
  // The whole solve of the job's scene, quiet, as one undo step.
  bool CanSolve() override { return true; }
  bool SolveAllPhases(SceneDoc& doc) override;
  // The scene's exporter ("export again") and the post-solve tool script.
  bool CanExport() override { return true; }
  void Export(SceneDoc& doc, Str& message) override;
  void RunToolScript(SceneDoc& doc, const char* title) override;
};

BatchHooks* SetBatchHooks(BatchHooks* hooks);
BatchHooks& CurrentBatchHooks();

// "1:02:05.4 hr:min:sec", "1:15.5 min:sec" or "10.0 sec".
std::string BatchElapsedText(double seconds);
// The job name of the scene: its file's name without folder and extension (an
// extension of digits only is kept), else the same of the first shot's image.
std::string BatchJobName(SceneDoc& doc);
// The batch folders: 0 input, 1 output, 2 export (from the folder preferences).
std::string BatchFolder(int32_t which);
// Joins a folder and a file name.
std::string BatchJoin(const std::string& folder, const std::string& name);

// Queues the current scene as a job with the given mode (0 to 3); false when
// the user declined to overwrite or the job could not be written.
bool SubmitBatchJob(SceneDoc& doc, int32_t mode);
// Opens a batch folder (made when missing) with the shell.
bool OpenBatchFolder(SceneDoc& doc, int32_t which);

// One batch run: the scanner thread, its flags and the log. Its log lines and
// the scanner's end go to the user interface it is made with (the installed
// one by default).
class BatchProcessor {
 public:
  explicit BatchProcessor(SceneDoc& doc);
  BatchProcessor(SceneDoc& doc, BatchUiHooks& ui);
  ~BatchProcessor();
  BatchProcessor(const BatchProcessor&) = delete;
  BatchProcessor& operator=(const BatchProcessor&) = delete;

  // Starts the scanner thread unless it runs; clears the stop and cancel flags.
  void Start();
  // Ends scanning after the current job.
  void Stop();
  // Cancels the running job (it stays queued) and ends scanning.
  void StopNow();
  // A close request (the close box, Ctrl+C, SIGTERM) while scanning: logged in
  // the batch log and the error log, then StopNow.
  void CloseRequested();
  bool Running() const { return running_.load(); }
  bool JobRunning() const { return jobRunning_.load(); }
  bool ProgressShown() const { return progress_.load(); }
  // Waits for the scanner thread to end.
  void Join();

  // Processes every job queued now, in name order, on the calling thread;
  // answers how many were taken up. Jobs set aside earlier are skipped.
  int32_t ProcessQueuedJobs();
  // The scanner: jobs as they come until stopped, an empty folder polled every
  // poll milliseconds.
  void ScanBatchQueue();

  // The log as kept for Copy Log, and as one text with CR LF after each line.
  std::vector<std::string> LogLines();
  std::string LogText();
  // Adds a line (message after the time stamp); a message starting with "\r"
  // replaces the last line.
  void Log(const char* fmt, ...);
  // The progress line of a running frame loop (the dialog's timer).
  void LogProgress();

  SceneDoc& Doc() { return doc_; }
  int32_t pollMs = 5000;
  // A job running longer is stopped, logged and set aside; 0: no limit.
  double jobLimitSeconds = 0;

 private:
  enum class JobEnd { Done, Cancelled, SetAside };
  // A job reads the batch hooks once as it begins.
  JobEnd ProcessJob(const std::string& file);
  // ProcessJob under its time limit.
  JobEnd ProcessJobInTime(const std::string& file);
  JobEnd TrackAndSolve(const std::string& file, BatchHooks& hooks);
  JobEnd Render(const std::string& file);
  // The bundle passes' stop reasons of the solve just run, from its log.
  // Answers why the solve failed when its summary says not solved (the
  // first error line of its log, or "not solved"), else empty.
  std::string LogSolveStops();
  void SetAside(const std::string& file, const char* why);
  bool NextJob(std::string& file);
  bool Cancelled() const;
  void SetFrameLimits(int32_t n);
  // The job-running flag, also the document's.
  void SetJobRunning(bool on);

  SceneDoc& doc_;
  BatchUiHooks& ui_;
  std::atomic<bool> running_{false}, stop_{false}, cancel_{false}, jobRunning_{false}, progress_{false};
  // Set when the running job passed its time limit; only that job stops.
  std::atomic<bool> overdue_{false};
  bool watching_ = false;  // under lock_: a job's time limit is being watched
  std::condition_variable jobEnded_;
  std::mutex lock_;  // log, wake-up
  std::condition_variable wake_;
  std::vector<std::string> log_;
  std::set<std::string> setAside_;
  std::string solveFailure_;  // the job's solve failed: why
  std::unique_ptr<ThreadHandle> thread_;
};

// The -b entry: asks to save the current scene, empties the undo history and
// shows the batch dialog with undo recording off; returns when it closes.
void RunBatchProcessor(SceneDoc& doc);
