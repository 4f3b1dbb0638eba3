/*
 * Queues the open scene as a job file in the batch input folder and works such files off on a
 * scanner thread. The thread runs ScanBatchQueue, which drains the folder through
 * ProcessQueuedJobs; each file passes ProcessJobInTime and ProcessJob, then either Render or
 * TrackAndSolve. Engine work sits behind BatchHooks and the dialog behind BatchUiHooks, so the
 * same processor also runs headless. Stop lets the current job finish, while StopNow and the time
 * limit also raise the cancel flag in SaveSeqProgress, which running passes poll. A job's file is
 * deleted only after its result has been written.
 */
#include "shell/batch.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "bundle/solveoptions.h"
#include "features/autorefine.h"
#include "features/blipmax.h"
#include "features/linkage.h"
#include "features/megapeel.h"
#include "foundation/crash.h"
#include "foundation/parallel.h"
#include "foundation/errlog.h"
#include "foundation/threads.h"
#include "foundation/uihooks.h"
#include "phases/solveall.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/docopen.h"
#include "scene/objects.h"
#include "scene/objtab.h"
#include "scene/solvedframes.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "foundation/scriptscan.h"
#include "scripting/multiexp.h"
#include "scripting/scriptrun.h"
#include "shots/saveseq.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"

namespace fs = std::filesystem;

namespace {

// Fallbacks for when nothing is installed, so the Current... functions can answer a reference in
// every case. The pointers beside them are atomic because the scanner thread reads the hooks while
// another thread may be installing some.
BatchHooks gHeadless;
std::atomic<BatchHooks*> gHooks{nullptr};
BatchUiHooks gHeadlessUi;
std::atomic<BatchUiHooks*> gUiHooks{nullptr};

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

bool HasSeparatorEnd(const std::string& s) { return !s.empty() && (s.back() == '/' || s.back() == '\\'); }

// Errors are dropped here: a folder that could not be made shows up later, as a failed write or an
// empty listing. An empty name, as an unset preference gives, makes nothing.
void MakeFolder(const std::string& f) {
  std::error_code ec;
  if (!f.empty()) fs::create_directories(f, ec);
}

int32_t ShotMode(SceneDoc& doc, int32_t shot) { return ShotRow(doc, shot).Int(SHOT_RENDER_READY, 0); }

bool AnyShotMode(SceneDoc& doc, std::initializer_list<int32_t> modes) {
  const int32_t n = TableRows(doc, A_SHOT);
  for (int32_t s = 0; s < n; ++s)
    for (int32_t m : modes)
      if (ShotMode(doc, s) == m) return true;
  return false;
}

// Objects that take part in solving: not Disabled (7) or Individual mocap (9).
bool Solving(SceneDoc& doc, int32_t obj) {
  const int32_t m = ObjectRow(doc, obj).SolveMode();
  return m != 7 && m != 9;
}

// Gates tracking: a shot whose objects are all disabled or mocap is neither searched for blips nor
// counted as tracking work.
bool ShotHasSolvingObject(SceneDoc& doc, int32_t shot) {
  const int32_t n = TableRows(doc, A_OBJECT);
  for (int32_t o = 0; o < n; ++o)
    if (ObjectRow(doc, o).Int(OBJ_SHOT, 0) == shot && Solving(doc, o)) return true;
  return false;
}

bool IsMode(int32_t m, std::initializer_list<int32_t> modes) {
  for (int32_t x : modes)
    if (m == x) return true;
  return false;
}

// The cameras of solved shots whose solve left frames out, e.g.
// "Camera01: 55 of 120 frames solved"; empty when every frame is solved.
std::string UnsolvedFrames(SceneDoc& doc) {
  std::string out;
  const int32_t shots = TableRows(doc, A_SHOT);
  for (int32_t o = 0; o < TableRows(doc, A_OBJECT); ++o) {
    const int32_t m = ObjectRow(doc, o).SolveMode();
    const int32_t shot = ObjectRow(doc, o).Int(OBJ_SHOT, 0);
    // The range test comes before ShotMode, so an object with a shot index outside the table is
    // passed over without a row lookup.
    if (m == SOLVE_DISABLED || m == SOLVE_MOCAP || m == SOLVE_GEOHTRACK || !IsCamera(doc, o) || shot < 0 ||
        shot >= shots || !IsMode(ShotMode(doc, shot), {BATCH_TRACK_SOLVE, BATCH_SOLVE}))
      continue;
    int32_t total = 0;
    const int32_t solved = ObjSolvedFrameCount(doc, o, &total);
    if (solved == 0 || solved >= total) continue;  // none solved: the solve itself failed
    Str name;
    GetObjName(doc, o, name);
    char b[200];
    std::snprintf(b, sizeof b, "%s%s: %d of %d frames solved", out.empty() ? "" : "; ", name.Text(), solved, total);
    out += b;
  }
  return out;
}

}  // namespace

// Answers the hooks installed before, so a caller can put them back; null returns to the headless
// ones. Ownership stays with the caller, and the object has to outlive every batch run that uses
// it.
BatchHooks* SetBatchHooks(BatchHooks* hooks) { return gHooks.exchange(hooks); }
BatchUiHooks* SetBatchUiHooks(BatchUiHooks* hooks) { return gUiHooks.exchange(hooks); }
BatchUiHooks& CurrentBatchUiHooks() {
  BatchUiHooks* h = gUiHooks.load();
  return h ? *h : gHeadlessUi;
}
BatchHooks& CurrentBatchHooks() {
  BatchHooks* h = gHooks.load();
  return h ? *h : gHeadless;
}

namespace {

// Carries a tracking pass's frame into the batch progress fields (which the
// dialog's timer logs while the progress flag is up) and Stop Now into the
// pass, every 20 ms and at the end.
class PassProgress {
 public:
  PassProgress(SceneDoc& doc, int32_t shot, int32_t first, int32_t last) : first_(first), n_(last - first + 1) {
    SaveSeqState& p = SaveSeqProgress();
    p.firstFrameNumber = ShotFirstFrameNumber(DocShotCacheTable(doc), shot);
    // The start frame is copied before the thread exists, so the dialog does not show the frame of
    // the previous pass in the first 20 ms.
    status.frame = first;
    Copy();
    thread_ = StartThread([this] {
      std::unique_lock<std::mutex> lk(lock_);
      while (!done_) {
        // No predicate is needed: an early wake only copies once more, and the loop tests done_
        // again under the lock.
        wake_.wait_for(lk, std::chrono::milliseconds(20));
        Copy();
      }
    });
  }
  // done_ is set under the lock so the thread cannot miss the wake between its test and its wait.
  // The inner block frees the lock before Join, since the thread needs it to finish. The last Copy
  // then publishes the frame the pass ended on.
  ~PassProgress() {
    {
      std::lock_guard<std::mutex> g(lock_);
      done_ = true;
      wake_.notify_all();
    }
    if (thread_) thread_->Join();
    Copy();
  }
  PassProgress(const PassProgress&) = delete;
  PassProgress& operator=(const PassProgress&) = delete;
  AutoTrackStatus status;

 private:
  void Copy() {
    SaveSeqState& p = SaveSeqProgress();
    const int32_t f = status.frame.load();
    p.currentFrame = f;
    // Frames 10 to 109 give n_ = 100, so frame 60 shows 50.0 and the last frame 99.0. An empty
    // range shows 0 instead of dividing by zero.
    p.percentDone = n_ > 0 ? (f - first_) * 100.0 / n_ : 0.0;
    // Cancel goes one way: once passed on, it stays set for this pass even if the shared flag is
    // lowered again.
    if (p.cancelRequested.load()) status.cancel = true;
  }
  const int32_t first_, n_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool done_ = false;
  std::unique_ptr<ThreadHandle> thread_;
};

}  // namespace

void TrackingBatchHooks::FindBlips(SceneDoc& doc, int32_t shot, int32_t first, int32_t last) {
  // The named object has to live for the whole call: its destructor ends the polling thread and
  // reports the final frame.
  PassProgress progress(doc, shot, first, last);
  FindShotBlips(doc, shot, first, last, progress.status);
}

void TrackingBatchHooks::LinkBlips(SceneDoc& doc, int32_t shot, int32_t first, int32_t last) {
  PassProgress progress(doc, shot, first, last);
  ::LinkBlips(doc, shot, first, last, &progress.status);
}

void TrackingBatchHooks::PeelBlips(SceneDoc& doc, int32_t object) {
  ::PeelBlips(doc, object);
  RefineObjectAutoTrackers(doc, object);
}

// quietMode is put back to its earlier value afterwards, while solveClearMode and solvePhase keep
// what is set here. Any nonzero answer of RunSolveHeadless counts as solved.
bool TrackingBatchHooks::SolveAllPhases(SceneDoc& doc) {
  const int32_t quiet = doc.quietMode;
  doc.quietMode = 1;
  doc.solveClearMode = 2;
  doc.solvePhase = -1;
  const int32_t result = RunSolveHeadless(doc, 0);
  doc.quietMode = quiet;
  return result != 0;
}

void TrackingBatchHooks::Export(SceneDoc& doc, Str& message) {
  message.Clear();
  // A multi-export list runs instead of the scene's exporter.
  if (const int32_t n = doc.GetSafeCount(A_SCENE, SCENE_EXPORTERS); n > 0) {
    RunMultiExport(doc, &message);
    // The list's own message wins; the number of list entries is used only when it left none.
    if (message.Len() == 0) message.Format("Exported %d files", static_cast<int>(n));
    return;
  }
  // A failed export leaves the message empty, and ProcessJob then logs no export line.
  if (!ExportCommand(doc, nullptr)) return;
  Str type, file;
  doc.GetString(type, A_SCENE, SCENE_EXPTYPE);
  doc.GetString(file, A_SCENE, SCENE_EXPFIL);
  message.Format("Exported %s: %s", type.Text(), file.Text());
}

void TrackingBatchHooks::RunToolScript(SceneDoc& doc, const char* title) {
  // The index doubles as the offset of the script's menu command. A negative one means there is no
  // such script, which is no error.
  const int32_t k = FindToolScript(title);
  if (k >= 0) RunScriptMenuCommand(doc, ID_SCRIPT_BASE + k);
}

void BatchUiHooks::RunDialog(BatchProcessor& b) {
  b.Start();
  b.Join();
}

std::string BatchElapsedText(double seconds) {
  // Whole minutes are split off first: 3725.4 seconds give m = 62 and s = 5.4, then h = 1 with 2
  // minutes left, printed as "1:02:05.4 hr:min:sec". 75.5 seconds give "1:15.5 min:sec".
  double m = std::floor(seconds / 60);
  const double s = seconds - 60 * m;
  char buf[80];
  if (m >= 60) {
    const double h = std::floor(m / 60);
    std::snprintf(buf, sizeof buf, "%lg:%02.0lf:%04.1lf hr:min:sec", h, m - 60 * h, s);
  } else if (m != 0) {
    std::snprintf(buf, sizeof buf, "%lg:%04.1lf min:sec", m, s);
  } else {
    std::snprintf(buf, sizeof buf, "%.1lf sec", s);
  }
  return buf;
}

namespace {

// A file name without its folder and extension (an extension of digits only is kept).
std::string NameOfFile(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) {
    bool digits = true;
    for (size_t i = dot + 1; i < name.size(); ++i)
      if (!std::isdigit(static_cast<unsigned char>(name[i]))) digits = false;
    // "plate.mov" becomes "plate" and "plate.0001" stays whole, so a frame number is not lost.
    // "plate." has nothing after its dot, which passes the digit test, so the second condition
    // removes the bare dot.
    if (!digits || dot + 1 == name.size()) name.erase(dot);
  }
  return name;
}

// The name of the folder holding a file, empty at a root or without a folder.
std::string FolderOfFile(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos || slash == 0) return "";
  // Takes the text between the last two separators: "/shots/a12/img.dpx" has them at 6 and 10 and
  // gives "a12". "C:/img.dpx" has only one, gives "C:", and is turned away by the colon test.
  const size_t before = path.find_last_of("/\\", slash - 1);
  const std::string folder = path.substr(before == std::string::npos ? 0 : before + 1, slash - (before == std::string::npos ? 0 : before + 1));
  return folder.find(':') == std::string::npos ? folder : "";  // a drive is no folder name
}

std::string FirstShotImage(const SceneDb& db) {
  const Str s = ShotRow(db, 0).Name();
  return s.Text();
}

// Whether the queued job at path was submitted from this scene: the same
// saved file (or none) over the same first image.
bool SameJob(const SceneDb& doc, const std::string& path) {
  // The job is read into a database of its own, so the open scene is not touched. A file that
  // cannot be read counts as another scene's job, which makes SubmitBatchJob move on to the next
  // name rather than offer to overwrite it.
  SceneDb job;
  if (ReadScene(job, path.c_str()) != 1) return false;
  return SceneSlotText(job, SCENE_FILENAME) == SceneSlotText(doc, SCENE_FILENAME) &&
         FirstShotImage(job) == FirstShotImage(doc);
}

}  // namespace

std::string BatchJobName(SceneDoc& doc) {
  if (doc.file_name.Len() > 0) return NameOfFile(doc.file_name.Text());
  const std::string image = FirstShotImage(doc);
  const std::string folder = FolderOfFile(image), name = NameOfFile(image);
  // "/shots/a12/img.0001.dpx" gives "a12_img.0001"; the folder helps tell apart shots whose images
  // share a name.
  return folder.empty() ? name : folder + "_" + name;
}

std::string BatchFolder(int32_t which) {
  // Any value other than 0 and 1 picks the export folder.
  const int32_t item = which == 0 ? PREF_FOLDER_BATCHIN : which == 1 ? PREF_FOLDER_BATCHOUT : PREF_FOLDER_EXPORT;
  Str s;
  // Without preferences, or with an entry that is no string, the answer is empty. MakeFolder
  // ignores that, OpenBatchFolder refuses it, and BatchJoin then yields the bare file name.
  if (AppPrefs && AppPrefs->GetSafeType(PREF_FOLDER, item) == DT_STR) AppPrefs->GetString(s, PREF_FOLDER, item);
  return s.Text();
}

std::string BatchJoin(const std::string& folder, const std::string& name) {
  if (folder.empty() || HasSeparatorEnd(folder)) return folder + name;
  return folder + "/" + name;
}

bool SubmitBatchJob(SceneDoc& doc, int32_t mode) {
  const std::string folder = BatchFolder(0);
  MakeFolder(folder);
  const bool unsaved = doc.file_name.Len() == 0;
  // Another scene's job of the same name keeps its place: this one takes the
  // first free "name_2", "name_3", ... instead.
  const std::string base = BatchJobName(doc);
  std::string name = base, job = BatchJoin(folder, name + ".zvj");
  std::error_code ec;
  // Ends at the first name that is free or already belongs to this scene. If "shot" is another
  // scene's job and "shot_2" is this one's, it stops at "shot_2" and the overwrite question below
  // follows.
  for (int32_t k = 2; fs::exists(job, ec) && !SameJob(doc, job); ++k) {
    name = base + "_" + std::to_string(k);
    job = BatchJoin(folder, name + ".zvj");
  }
  if (fs::exists(job, ec)) {
    char q[600];
    std::snprintf(q, sizeof q, "Batch job %s already exists, overwrite?", name.c_str());
    // Declining returns before any shot is marked, so the document is left as it was.
    if (UiMessageBox("Zentrovue", q, UIB_OKCANCEL | UII_ERROR) != UIA_OK) return false;
  }
  const int32_t active = doc.activeShot;
  const bool pair = TableRows(doc, A_SHOT) > active && IsMatchedStereoPair(doc, active);
  // The modes are set in the document before it is written, because the processor learns what to
  // do from the modes stored in the job file. They form one undo step, closed in both branches.
  doc.BeginUndo();
  auto set = [&](int32_t shot) { ShotEdit(doc, shot).SetRenderReady(mode); };
  if (mode == BATCH_RENDER) {
    bool both = pair;
    if (pair) both = UiMessageBox("Zentrovue", "Output left and right sequences?", UIB_YESNOCANCEL | UII_QUESTION) != UIA_NO;
    if (both) {
      set(StereoLeftShot(doc, active));
      set(StereoRightShot(doc, active));
    } else {
      set(active);
    }
    doc.AcceptUndo("Mark ready for render");
  } else {
    if (pair) {
      set(StereoLeftShot(doc, active));
      set(StereoRightShot(doc, active));
    } else {
      set(active);
    }
    Str exporter;
    doc.GetString(exporter, A_SCENE, SCENE_EXPTYPE);
    // A track-only job is never exported, so it can do without an exporter. For the other modes
    // the preferred one is filled in when the scene names none.
    if (exporter.Len() == 0 && mode != BATCH_TRACK) {
      Str dflt;
      PrefString(PREF_defaultExport, dflt, "None");
      doc.SetString(dflt.Text(), A_SCENE, SCENE_EXPTYPE);
    }
    doc.AcceptUndo("Set batch processing mode");
  }
  // A safe save: the job appears whole under its name or not at all.
  if (!WriteScene(doc, job.c_str())) {
    char msg[1400];
    std::snprintf(msg, sizeof msg, "Couldn't write the batch job %s: %s", job.c_str(), SceneIoErrorText());
    UiMessageBox("Zentrovue", msg, UIB_OK | UII_ERROR);
    return false;
  }
  // A scene without a file of its own counts as stored by its job. One that has a file keeps its
  // changed mark, because that file was not written here.
  if (unsaved) doc.changed = 0;
  return true;
}

bool OpenBatchFolder(SceneDoc& doc, int32_t which) {
  (void)doc;
  const std::string folder = BatchFolder(which);
  if (folder.empty()) return false;
  MakeFolder(folder);
  return CurrentBatchUiHooks().ShellOpen(folder.c_str());
}

// ---- the processor ----

// Batch changes to the scene are never undone: recording stays off while the
// processor lives.
BatchProcessor::BatchProcessor(SceneDoc& doc) : BatchProcessor(doc, CurrentBatchUiHooks()) {}

// suppress is a counter, not a flag, so recording comes back only when every holder has let go;
// the destructor takes off exactly the one added here.
BatchProcessor::BatchProcessor(SceneDoc& doc, BatchUiHooks& ui) : doc_(doc), ui_(ui) { ++doc_.suppress; }

BatchProcessor::~BatchProcessor() {
  // The scanner uses the document and this object, so it has to end before either is released.
  // Stop does not cancel, so this can wait for a whole job.
  Stop();
  Join();
  --doc_.suppress;
}

void BatchProcessor::Start() {
  // The exchange lets only one caller through, even when two threads press Start together.
  if (running_.exchange(true)) return;
  // running_ drops before ScanEnded is called, so the earlier thread may still be inside that
  // call. Waiting for it here also keeps its own flag resets from wiping out the ones below.
  Join();
  stop_ = false;
  cancel_ = false;
  // Left raised by an earlier StopNow, this would cancel the first pass of the new run.
  SaveSeqProgress().cancelRequested = 0;
  thread_ = StartThread([this] {
    // The dialog hears of the end however the scan ended.
    struct Ended {
      BatchProcessor* b;
      ~Ended() {
        // running_ is lowered before the dialog is told, so Running() already answers false inside
        // ScanEnded.
        b->stop_ = false;
        b->cancel_ = false;
        b->running_ = false;
        b->ui_.ScanEnded(*b);
      }
    } ended{this};
    Log("Started scanning.");
    ScanBatchQueue();
    if (stop_.load() || cancel_.load()) Log("Stopped scanning.");
  });
  // Without a thread nothing would lower the flag, and every later Start would return at once.
  if (!thread_) running_ = false;
}

void BatchProcessor::Stop() {
  stop_ = true;
  // The flag is set first and the notify sent under the lock. A scanner that has just found the
  // flag clear holds the lock until it really waits, so the wake reaches it instead of being lost
  // for a full poll interval.
  std::lock_guard<std::mutex> g(lock_);
  wake_.notify_all();
}

void BatchProcessor::StopNow() {
  cancel_ = true;
  // cancel_ is seen between the steps of a job; this shared flag reaches into the frame loops.
  SaveSeqProgress().cancelRequested = 1;
  std::lock_guard<std::mutex> g(lock_);
  wake_.notify_all();
}

void BatchProcessor::CloseRequested() {
  Log("Close requested: stopping.");
  LogTimestamped("Batch processing: close requested, stopping.");
  StopNow();
}

void BatchProcessor::Join() {
  // The handle is kept, so Join can be called again: RunBatchProcessor waits, and then the
  // destructor does too.
  if (thread_) thread_->Join();
}

void BatchProcessor::SetJobRunning(bool on) {
  jobRunning_ = on;
  doc_.batch_job = on ? 1 : 0;
}

// stop_ is left out on purpose of this test: Stop lets the job finish, while a cancel or a passed
// time limit breaks it off.
bool BatchProcessor::Cancelled() const { return cancel_.load() || overdue_.load(); }

void BatchProcessor::Log(const char* fmt, ...) {
  // fmt is a printf format, so file names and messages from elsewhere go in as "%s" arguments.
  // Longer text is cut to the buffer, and the stamped line is cut again below.
  char msg[4096];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  const bool replace = msg[0] == '\r';
  char stamp[32] = {};
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%a %b %e %H:%M:%S %Y", &tm);
  std::string line(stamp);
  line += ": ";
  if (replace) msg[0] = ' ';  // the carriage return shows as a blank
  line += msg;
  if (line.size() > 4095) line.resize(4095);
  {
    // Guards log_ only and is released before the user interface is called, so LogLine may itself
    // read LogLines without locking up. A replacing line on an empty log is simply added.
    std::lock_guard<std::mutex> g(lock_);
    if (replace && !log_.empty())
      log_.back() = line;
    else
      log_.push_back(line);
  }
  ui_.LogLine(line.c_str(), replace);
}

void BatchProcessor::LogProgress() {
  // Outside a frame loop the last line is an ordinary message, which the carriage return would
  // replace.
  if (!progress_.load()) return;
  SaveSeqState& p = SaveSeqProgress();
  Log("\rFrame %d (%.1f%%)", p.firstFrameNumber.load() + p.currentFrame.load(), p.percentDone.load());
}

std::vector<std::string> BatchProcessor::LogLines() {
  std::lock_guard<std::mutex> g(lock_);
  return log_;
}

std::string BatchProcessor::LogText() {
  std::string t;
  for (const std::string& l : LogLines()) t += l + "\r\n";
  return t;
}

bool BatchProcessor::NextJob(std::string& file) {
  const std::string in = BatchFolder(0);
  std::error_code ec;
  std::vector<std::string> names;
  // The folder is read afresh for each job, so jobs queued meanwhile are found. With the error
  // code, a missing folder gives an empty listing rather than an exception.
  for (auto& e : fs::directory_iterator(in, ec)) {
    const std::string n = e.path().filename().string();
    // Names set aside are skipped because their files can still be in the input folder and would
    // be taken up again without end. The size test turns away a file called just ".zvj".
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".zvj") == 0 && e.is_regular_file(ec) && !setAside_.count(n))
      names.push_back(n);
  }
  if (names.empty()) return false;
  // Directory order is unspecified. The sort is by character, so "shot_10" comes before "shot_2".
  std::sort(names.begin(), names.end());
  file = names.front();
  return true;
}

void BatchProcessor::SetAside(const std::string& file, const char* why) {
  // Kept for the life of the processor, also across Stop and Start; a new batch run tries the file
  // again.
  setAside_.insert(file);
  Log("Set aside %s: %s", file.c_str(), why);
}

void BatchProcessor::SetFrameLimits(int32_t n) {
  ShotCacheTable& t = DocShotCacheTable(doc_);
  for (int32_t s = 0; s < t.Count(); ++s)
    if (ShotCacheRef c = t.At(s))
      if (c->fetcher) c->fetcher->SetFrameLimit(n);
}

int32_t BatchProcessor::ProcessQueuedJobs() {
  MakeFolder(BatchFolder(0));
  MakeFolder(BatchFolder(1));
  MakeFolder(BatchFolder(2));
  int32_t taken = 0;
  std::string file;
  while (!stop_.load() && !cancel_.load() && NextJob(file)) {
    ++taken;
    // Done has removed the file from the input folder and SetAside has put its name on the skip
    // list, so NextJob cannot return it again and the loop moves on.
    if (ProcessJobInTime(file) != JobEnd::Cancelled) continue;
    // The exchange clears the mark so the next job does not begin cancelled. When the user
    // cancelled as well, that wins: the job stays queued and the loop ends.
    if (overdue_.exchange(false) && !cancel_.load()) {
      // A runaway job: stopped and set aside, the queue goes on.
      SaveSeqProgress().cancelRequested = 0;
      const std::string why = "it ran longer than the job time limit of " + BatchElapsedText(jobLimitSeconds);
      Log("Stopped processing %s: %s", file.c_str(), why.c_str());
      LogTimestamped(("Batch job " + file + " stopped: " + why).c_str());
      SetAside(file, why.c_str());
      continue;
    }
    Log("Stopped processing %s: cancelled, it stays queued", file.c_str());
    LogTimestamped(("Batch job " + file + " stopped: cancelled, it stays queued").c_str());
    break;
  }
  return taken;
}

BatchProcessor::JobEnd BatchProcessor::ProcessJobInTime(const std::string& file) {
  // Written as a negated comparison so that zero, negative values and NaN all mean no limit.
  if (!(jobLimitSeconds > 0)) return ProcessJob(file);
  overdue_ = false;
  {
    std::lock_guard<std::mutex> g(lock_);
    watching_ = true;
  }
  // The cap keeps the conversion to clock ticks from overflowing: 1e9 seconds are 1e18
  // nanoseconds, which still fits 64 bits.
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(std::min(jobLimitSeconds, 1e9)));
  std::unique_ptr<ThreadHandle> watch = StartThread([this, deadline] {
    std::unique_lock<std::mutex> lk(lock_);
    // True means the job ended in time; false means the deadline passed with watching_ still set.
    if (jobEnded_.wait_until(lk, deadline, [&] { return !watching_; })) return;
    overdue_ = true;
    SaveSeqProgress().cancelRequested = 1;  // scripts, tracking and writers stop at their next poll
  });
  const JobEnd end = ProcessJob(file);
  {
    // Cleared under the lock so the watcher cannot miss it, and joined before returning so that
    // overdue_ no longer changes while the caller reads it.
    std::lock_guard<std::mutex> g(lock_);
    watching_ = false;
  }
  jobEnded_.notify_all();
  if (watch) watch->Join();
  return end;
}

void BatchProcessor::ScanBatchQueue() {
  while (!stop_.load() && !cancel_.load()) {
    // After a round with work the folder is looked at again at once; the wait is only for an empty
    // round.
    if (ProcessQueuedJobs() > 0) continue;
    std::unique_lock<std::mutex> lk(lock_);
    wake_.wait_for(lk, std::chrono::milliseconds(pollMs), [&] { return stop_.load() || cancel_.load(); });
  }
}

BatchProcessor::JobEnd BatchProcessor::ProcessJob(const std::string& file) {
  BatchHooks& hooks = CurrentBatchHooks();
  const Clock::time_point t0 = Clock::now();
  Log("Starting to process %s", file.c_str());
  const std::string job = BatchJoin(BatchFolder(0), file);
  const std::string result = BatchJoin(BatchFolder(1), file);
  std::error_code ec;
  SetJobRunning(true);
  doc_.changed = 0;  // the previous job's result is written: nothing to ask
  const int32_t opened = OpenScene(doc_, job.c_str(), false);
  SetJobRunning(false);
  if (!opened) {
    // Moved aside unprocessed; never onto an earlier result.
    if (fs::exists(result, ec)) {
      SetAside(file, "it does not open as a scene, and the output folder already holds that name");
      return JobEnd::SetAside;
    }
    // The test above is needed because rename can replace an existing file. It can also fail, for
    // instance when the two folders are on different file systems, and then the job is set aside
    // where it lies.
    fs::rename(job, result, ec);
    if (ec) {
      SetAside(file, "it does not open as a scene and could not be moved to the output folder");
      return JobEnd::SetAside;
    }
    Log("Couldn't open %s; moved it to the output folder", file.c_str());
    return JobEnd::Done;
  }
  DocShotCacheTable(doc_).ReloadAllShots();
  if (TableRows(doc_, A_OBJECT) > 0) RefreshActiveObject(doc_);
  // One shot marked for rendering makes the whole job a render job; nothing is tracked or solved
  // in it.
  const JobEnd end = AnyShotMode(doc_, {BATCH_RENDER}) ? Render(file) : TrackAndSolve(file, hooks);
  if (end != JobEnd::Done) return end;
  if (Cancelled()) return JobEnd::Cancelled;
  doc_.file_name.Assign(result.c_str());
  // A failed solve is stored for a look but never exported.
  if (!solveFailure_.empty()) {
    Log("Not exported: %s", solveFailure_.c_str());
  } else if (AnyShotMode(doc_, {BATCH_TRACK_SOLVE, BATCH_SOLVE})) {
    SetJobRunning(true);
    Str message;
    hooks.Export(doc_, message);
    SetJobRunning(false);
    if (message.Len()) Log("%s", message.Text());
    if (Cancelled()) return JobEnd::Cancelled;
  }
  // The result is written before the job file is deleted, so an interruption between the two
  // leaves the job queued instead of losing it.
  if (!WriteScene(doc_, result.c_str())) {
    const std::string why = std::string("the result could not be written: ") + SceneIoErrorText();
    SetAside(file, why.c_str());
    return JobEnd::SetAside;
  }
  doc_.changed = 0;
  fs::remove(job, ec);
  // A job file that stays behind would be processed again on every scan, hence the skip list
  // although the result is good.
  if (ec) {
    SetAside(file, "its result is written but the job file could not be deleted");
    return JobEnd::SetAside;
  }
  if (!solveFailure_.empty())
    Log("Failed processing %s: %s, %s", file.c_str(), solveFailure_.c_str(), BatchElapsedText(Since(t0)).c_str());
  else
    Log("Finished processing %s, %s", file.c_str(), BatchElapsedText(Since(t0)).c_str());
  return JobEnd::Done;
}

BatchProcessor::JobEnd BatchProcessor::TrackAndSolve(const std::string& file, BatchHooks& hooks) {
  solveFailure_.clear();
  const int32_t shots = TableRows(doc_, A_SHOT), objects = TableRows(doc_, A_OBJECT);
  // What the job asks for, checked before anything runs.
  bool track = false, solve = false;
  for (int32_t s = 0; s < shots; ++s)
    if (IsMode(ShotMode(doc_, s), {BATCH_TRACK_SOLVE, BATCH_TRACK}) && ShotHasSolvingObject(doc_, s)) track = true;
  for (int32_t o = 0; o < objects; ++o) {
    if (!Solving(doc_, o)) continue;
    const int32_t shot = ObjectRow(doc_, o).Int(OBJ_SHOT, 0);
    if (shot >= 0 && shot < shots && IsMode(ShotMode(doc_, shot), {BATCH_TRACK_SOLVE, BATCH_SOLVE})) solve = true;
  }
  const bool exportAsked = AnyShotMode(doc_, {BATCH_TRACK_SOLVE, BATCH_SOLVE});
  // One missing ability sets the whole job aside before the scene is changed; the reason given is
  // the first that applies, in the order track, solve, export.
  if ((track && !hooks.CanTrack()) || (solve && !hooks.CanSolve()) || (exportAsked && !hooks.CanExport())) {
    SetAside(file, track && !hooks.CanTrack()   ? "tracking is not available in this build"
                   : solve && !hooks.CanSolve() ? "solving is not available in this build"
                                                : "exporting is not available in this build");
    return JobEnd::SetAside;
  }
  SetJobRunning(true);
  // The limit follows the worker count: 8 workers give 48 frames, and a count of 0 is treated as
  // 1, giving 6.
  SetFrameLimits(6 * std::max(1, ParallelWorkerCount()));
  for (int32_t s = 0; s < shots && !Cancelled(); ++s) {
    if (!IsMode(ShotMode(doc_, s), {BATCH_TRACK_SOLVE, BATCH_TRACK}) || !ShotHasSolvingObject(doc_, s)) continue;
    const int32_t first = ShotRow(doc_, s).Start(), last = ShotRow(doc_, s).End();
    const Clock::time_point t0 = Clock::now();
    Log("Processing frames...");
    progress_ = true;
    hooks.FindBlips(doc_, s, first, last);
    progress_ = false;
    Log("Completed %d frames, %s", last - first + 1, BatchElapsedText(Since(t0)).c_str());
    // Leaves before linking, so blips from a broken-off search are not linked. A break, not a
    // return, so that the resets at the end still run.
    if (Cancelled()) break;
    Log("Linking ...");
    hooks.LinkBlips(doc_, s, first, last);
  }
  // Peeling goes by object and starts only after every shot has been searched and linked.
  for (int32_t o = 0; o < objects && !Cancelled(); ++o) {
    if (!Solving(doc_, o)) continue;
    const int32_t shot = ObjectRow(doc_, o).Int(OBJ_SHOT, 0);
    if (shot >= 0 && shot < shots && IsMode(ShotMode(doc_, shot), {BATCH_TRACK_SOLVE, BATCH_TRACK}))
      hooks.PeelBlips(doc_, o);
  }
  if (!Cancelled() && solve) {
    Log("Solving ...");
    // Emptied first, so LogSolveStops judges this solve and not the summary of an earlier one.
    doc_.solveSummary = SolveSummary();
    const bool solved = hooks.SolveAllPhases(doc_);
    const std::string why = LogSolveStops();
    // Missing frames are looked for only when the solve otherwise succeeded; a failed one already
    // has its reason.
    const std::string partial = Cancelled() || !solved || !why.empty() ? std::string() : UnsolvedFrames(doc_);
    if (!Cancelled() && (!solved || !why.empty())) {
      solveFailure_ = "the solve failed" + (why.empty() ? std::string() : " (" + why + ")");
      Log("Solving failed%s", why.empty() ? "" : (": " + why).c_str());
    } else if (!partial.empty()) {
      // A partial camera is no camera for the shot: kept for a look, not exported.
      solveFailure_ = "the solve is partial (" + partial + ")";
      Log("Solving incomplete: %s", partial.c_str());
    } else {
      Log("Done solving");
    }
    // Runs after a failed or partial solve too; only a cancel skips it.
    if (!Cancelled()) hooks.RunToolScript(doc_, "Post-Solve Script");
  }
  SetJobRunning(false);
  SetFrameLimits(0);
  return Cancelled() ? JobEnd::Cancelled : JobEnd::Done;
}

std::string BatchProcessor::LogSolveStops() {
  // A bundle pass that ended short of convergence says why in the solve's log,
  // and the run's summary closes it: those lines go into the batch log too.
  if (doc_.GetSafeType(A_SCENE, SCENE_SOLVELOG) != DT_STR) return {};
  Str text;
  doc_.GetString(text, A_SCENE, SCENE_SOLVELOG);
  const std::string all = text.Text();
  std::string firstError;
  size_t at = 0;
  // Also takes a last line without a line feed, and drops carriage returns so that the prefix
  // tests and the log see plain text.
  while (at < all.size()) {
    size_t end = all.find('\n', at);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(at, end - at);
    at = end + 1;
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    if (line.rfind("Optimization stopped, ", 0) == 0 || line.rfind(kSolveSummaryHead, 0) == 0) Log("%s", line.c_str());
    // Only the first error is kept. "*** No data" at the start of a line gives "No data"; a line
    // with either mark further in is kept whole.
    if (firstError.empty() && (line.find("*** ") != std::string::npos || line.find("Can't ") != std::string::npos))
      firstError = line.rfind("*** ", 0) == 0 ? line.substr(4) : line;
  }
  // The last run's summary says whether it solved (a solve may run more than
  // once; a run that started has timed its checks).
  const SolveSummary& last = doc_.solveSummary;
  if (last.stageTimes.empty() || last.solved) return {};
  return firstError.empty() ? "not solved" : firstError;
}

BatchProcessor::JobEnd BatchProcessor::Render(const std::string& file) {
  SetJobRunning(true);
  SetFrameLimits(6 * std::max(1, ParallelWorkerCount()));
  const Clock::time_point t0 = Clock::now();
  ShotCacheTable& t = DocShotCacheTable(doc_);
  bool failed = false, cancelled = false;
  for (int32_t s = 0; s < TableRows(doc_, A_SHOT); ++s) {
    if (ShotMode(doc_, s) != BATCH_RENDER) continue;
    if (Cancelled()) {
      cancelled = true;
      break;
    }
    OutputSettings o;
    LoadSaveSettings(t, s, o);
    Log("Starting write.");
    ResetSaveSeqProgress();
    // A cancel that arrived between the test above and the reset would be lost with it, so the
    // flag is raised again.
    if (Cancelled()) SaveSeqProgress().cancelRequested = 1;
    progress_ = true;
    const bool ok = WriteProcessedSequence(t, o);
    progress_ = false;
    // Tested before ok, so a write broken off by a cancel is not reported as a failed one.
    if (Cancelled()) {
      Log("Sequence write cancelled");
      cancelled = true;
      break;
    }
    if (!ok) {
      Log("\rCouldn't write the sequence to %s", o.path.Text());
      failed = true;
      // The remaining shots are still written; the job is set aside afterwards, without a stored
      // result.
      continue;
    }
    // The stored result then no longer asks for this shot to be rendered.
    ShotEdit(doc_, s).SetRenderReady(BATCH_RENDERED);
    Str out = ShotRow(doc_, s).Text(SHOT_RENDER_FILE);
    Log("\rWrote sequence to %s", out.Text());
  }
  if (!cancelled) Log("Total time: %s", BatchElapsedText(Since(t0)).c_str());
  SetJobRunning(false);
  SetFrameLimits(0);
  // A cancel outranks an earlier failure, so the job stays queued rather than being set aside.
  if (cancelled) return JobEnd::Cancelled;
  if (failed) {
    SetAside(file, "a sequence could not be written");
    return JobEnd::SetAside;
  }
  return JobEnd::Done;
}

void RunBatchProcessor(SceneDoc& doc) {
  if (!doc.AskSave()) return;
  // Clearing the history needs every undo step to be closed, with nothing pending.
  ZV_ASSERT(!doc.holding);
  ZV_ASSERT(doc.pending.Count() == 0);
  doc.ClearUndo();
  BatchUiHooks& ui = CurrentBatchUiHooks();
  BatchProcessor b(doc, ui);
  // The preference is in minutes: 90 gives 5400 seconds, and 0 means no limit.
  b.jobLimitSeconds = 60.0 * PrefInt(PREF_batchJobMinutes, 0);
  ui.RunDialog(b);
  // The dialog may close while a job runs; the scene is handed back only when the scanner has
  // ended.
  b.Stop();
  b.Join();
}
