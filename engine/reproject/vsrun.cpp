/*
 * Carries a ViewShift from its settings to written files. The ViewShiftRun constructor checks the
 * scene, picks a movie or sequence output with its write queue and looks for an upstream
 * background; a refusal there sets failed, and Execute then does nothing. Execute asks the time
 * warp for each output frame's source frame, DoFrame renders it and queues the image, and the
 * queue's workers save it and report failures to the shared VSWriteLog. That log is read once the
 * queue has shut down and a movie is closed. ViewShiftRunHooks wraps the run as a job for callers.
 */
#include "reproject/vsrun.h"

#include <chrono>
#include <thread>

#include "phases/phasenode.h"
#include "foundation/progjob.h"
#include "foundation/uihooks.h"
#include "imageio/movout.h"
#include "imageio/rdrpool.h"
#include "imageio/reader.h"
#include "imageio/stills.h"
#include "imaging/image.h"
#include "phases/phaseops.h"
#include "phases/phaserows.h"
#include "phases/phvshift.h"
#include "reproject/vshifter.h"
#include "scene/doc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"

namespace {

bool IsPhaseRow(const SceneDoc& d, int32_t r) {
  // The table itself is tested before its row count and the row are asked for.
  return r >= 0 && d.GetSafeType(A_PHASE) == DT_NOD && r < d.GetCount(A_PHASE) && d.GetSafeType(A_PHASE, r) == DT_NOD;
}
// The shot of the camera of the object with the RUID, or -1.
int32_t ObjectShot(const SceneDoc& d, int64_t ruid, int32_t* object = nullptr) {
  const int32_t o = FindRowByRuid(d, ruid, A_OBJECT, OBJ_RUID);
  // Set even when nothing is found, so a caller can tell a missing object from one whose camera
  // has no shot.
  if (object) *object = o;
  return o < 0 ? -1 : ObjectRow(d, PhaseRootCamera(d, o)).Shot();
}

// A mesh the shot's images can be projected onto: shown and not ignored.
bool HasMeshToProjectOnto(const SceneDoc& d, const VSSettings& s) {
  for (int32_t m = 0, n = TableRows(d, A_MESH); m < n; ++m) {
    if (!RowExists(d, A_MESH, m) || MeshRow(d, m).Int(MESH_SHOW, 0) == 0) continue;
    Str name = MeshRow(d, m).Name();
    if (!NameInList(name.Text() ? name.Text() : "", s.ignoreMeshes)) return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------- writes

void VSWriteLog::Failed(const char* name) {
  std::lock_guard<std::mutex> hold(mutex);
  // fetch_add returns the count before the addition, so 0 marks the first failure; later names are
  // dropped.
  if (failures.fetch_add(1) == 0) firstFailed = name ? name : "";
}

VSWrImgQTask::VSWrImgQTask(const Str& name, const Str& settings, ImgBuffer* img, VSWriteLog* l)
    : fileName(name), settingsText(settings), image(img), log(l) {}
// The task owns one image reference and gives it back here, even if Run was never called.
VSWrImgQTask::~VSWrImgQTask() {
  if (image) image->Release();
}
void VSWrImgQTask::Run(int) {
  if (!SaveImageFile(fileName.Text(), image, settingsText.Text(), 1.0) && log) log->Failed(fileName.Text());
}

VSWrMovQTask::VSWrMovQTask(BaseMovieOutput* w, const Str& name, ImgBuffer* img, VSWriteLog* l)
    : writer(w), fileName(name), image(img), log(l) {}
VSWrMovQTask::~VSWrMovQTask() {
  if (image) image->Release();
}
void VSWrMovQTask::Run(int) {
  if (!writer->WriteImage(fileName.Text(), image) && log) log->Failed(fileName.Text());
}

// ---------------------------------------------------------------- the run

ViewShiftRun::ViewShiftRun(SceneDoc& d, const VSSettings& s, const std::string& name, const std::string& comp)
    : phaseUi(CurrentPhaseUiHooks()), ui(CurrentUiHooks()), player(CurrentViewShiftHooks()), doc(&d), settings(s) {
  outputName = Str::FromCStr(name.c_str());
  currentName = outputName;
  compression = Str::FromCStr(comp.c_str());
  // Without a surface every output pixel would be black: nothing is written.
  if (!HasMeshToProjectOnto(d, s)) {
    Fail("ViewShift needs a mesh to project the shot onto: the scene has no shown mesh that is not ignored. "
         "Nothing was written.");
    return;
  }
  const Str ext = OutputExtensionOf(name.c_str());
  if (ext.Len() > 0) writer.reset(CreateMovieOutput(ext.Text()));
  if (!writer) {
    Fail("ViewShift: no image or movie writer for the output \"" + name + "\"");
    return;
  }
  // From here on a non-null writer means a movie: DoFrame and Execute choose by it, which is why
  // the sequence branch drops the writer again.
  if (writer->IsSingleFile()) {
    int32_t view = -1;
    const int32_t shot = ObjectShot(d, s.viewCamera, &view);
    if (view < 0) {
      Fail("Viewing shot/camera doesn't exist.");
      return;
    }
    ShotCacheTable& table = DocShotCacheTable(d);
    OutputSettings o;
    o.path = outputName;
    o.settings = compression;
    o.doc = &d;
    o.shot = shot;
    ShotImageSizeAt(table, shot, o.width, o.height);
    o.pixelAspect = ShotPixelAspect(table, shot);
    o.frameRate = ShotRow(d, shot).Rate();
    const int opened = writer->Open(o);
    // Freed before the result is looked at, so both outcomes release the settings.
    OutputSettingsFree(o);
    if (!opened) {
      Fail("ViewShift: the movie \"" + name + "\" could not be opened for writing");
      return;
    }
    // A single worker, because movie frames must reach WriteImage in the order they were queued.
    // Sequence frames go to separate files, so their writes may overlap.
    queue = std::make_unique<QueueTaskPool>(4, 1);
  } else {
    writer.reset();
    queue = std::make_unique<QueueTaskPool>(4, 4);
  }
  // An upstream ViewShift phase's output serves as the background.
  if (s.phaseRow < 0 || !IsPhaseRow(d, s.phaseRow)) return;
  std::unique_ptr<PhaseNode> ph = MakePhase(d, s.phaseRow);
  if (!ph || ph->NumInputs() < 1) return;
  std::unique_ptr<PhaseNode> up = ph->Input(0);
  if (!up || up->Kind() != PHASE_KIND_VIEWSHIFT) return;
  std::string file;
  up->GetParamString(VSP_FILE, file);
  if (file.empty()) return;
  backgroundReader = AcquireReader(Str::FromCStr(file.c_str()));
  // A null reader counts as no background reader, which makes the renderer fall back to the
  // viewing shot's own frames.
  if (backgroundReader && backgroundReader->ReaderKind() == RDR_NULL) {
    ReleaseReader(backgroundReader);
    backgroundReader = nullptr;
  }
  // The frame that the first image of the upstream output stands for: its limited range's start if
  // it has one, else the start of its main object's shot.
  if (up->GetParamInt(VSP_LIMITOUT)) {
    backgroundFirst = up->GetParamInt(VSP_VSTART);
  } else {
    int32_t main = -1;
    up->GetMainObj(main);
    backgroundFirst = ShotRow(d, ObjectRow(d, PhaseRootCamera(d, main)).Shot()).Start();
  }
}

// The queue goes before the writer and the log, since queued movie tasks hold plain pointers to
// both.
ViewShiftRun::~ViewShiftRun() {
  timeWarp.reset();
  if (queue) queue->Shutdown();
  queue.reset();
  writer.reset();
  if (backgroundReader) ReleaseReader(backgroundReader);
}

void ViewShiftRun::Fail(const std::string& why) {
  failed = 1;
  // The first reason is kept; later ones are usually consequences of it.
  if (message.empty()) message = why;
}

std::string ViewShiftRun::PhaseName() const {
  Str s;
  if (IsPhaseRow(*doc, settings.phaseRow) && doc->GetSafeType(A_PHASE, settings.phaseRow, PHASE_NAME) == DT_STR)
    doc->GetString(s, A_PHASE, settings.phaseRow, PHASE_NAME);
  return s.Text();
}

bool ViewShiftRun::MakeTimeWarp() {
  timeWarp = NewTimeWarp(settings.sourceMode);
  if (!timeWarp) {
    Fail("ViewShift: source mode " + std::to_string(settings.sourceMode) + " is outside -1..7");
    return false;
  }
  if (!timeWarp->Setup(*doc, settings)) {
    // Setup reports just success or failure, so the source camera is looked up again to choose the
    // message.
    Fail(FindRowByRuid(*doc, settings.sourceCamera, A_OBJECT, OBJ_RUID) < 0
             ? "Source shot/camera doesn't exist."
             : "Viewing shot/camera doesn't exist.");
    return false;
  }
  return true;
}

int32_t ViewShiftRun::RunWithProgress(void* owner) {
  std::atomic<double> progress{0};
  std::atomic<int32_t> cancel{0};
  ProgressJob job;
  job.doc = doc;
  job.parent = owner;
  const std::string name = settings.phaseRow >= 0 ? PhaseName() : std::string();
  job.title = settings.phaseRow < 0 ? "Running ViewShift" : "Running ViewShift " + name;
  job.progress = &progress;
  job.cancel = &cancel;
  const int32_t srcShot = ObjectShot(*doc, settings.sourceCamera);
  // A shot whose start and end are both 0 is reloaded before the job starts.
  if (srcShot >= 0 && ShotRow(*doc, srcShot).Start() == 0 && ShotRow(*doc, srcShot).End() == 0)
    DocShotCacheTable(*doc).ReloadShot(srcShot);
  int32_t result = 0;
  const int32_t answer = RunProgressJob(job, [&] {
    result = Execute(progress, cancel);
    // Also 0 after a failed frame, because Execute sets cancel itself in that case.
    return cancel.load() ? 0 : 1;
  });
  return answer && result ? 1 : 0;
}

int32_t ViewShiftRun::Execute(std::atomic<double>& progress, std::atomic<int32_t>& cancel) {
  if (failed) return 0;
  // A warp that cannot be set up makes no frame.
  if (!MakeTimeWarp()) return 0;
  VSTimeWarp& w = *timeWarp;
  std::unique_ptr<PhaseNode> ph =
      IsPhaseRow(*doc, settings.phaseRow) ? MakePhase(*doc, settings.phaseRow) : std::unique_ptr<PhaseNode>();
  const bool keys = w.KeysFrameControl();
  bool ownsUndo = false;
  if (keys) {
    std::lock_guard<std::mutex> hold(doc->doc_lock);
    // When an undo is already being held, the keys join it and its holder closes it. Otherwise
    // this run opens one and must accept it below, so the frame loop breaks on failure and does
    // not return.
    if (!doc->holding) {
      doc->BeginUndo();
      ownsUndo = true;
    }
  }
  bool ok = true;
  const int32_t first = w.FirstFrame();
  for (int32_t i = first; i <= w.LastFrame() && !cancel.load(); ++i) {
    if (ph) {
      // Animated parameters are read per output frame and must be in settings before DoFrame
      // passes them to the renderer.
      settings.frameControl = ph->GetParamAt(VSP_FRAME, i);
      settings.distance = ph->GetParamAt(VSP_DISTANCE, i);
    }
    const int32_t d = w.MapFrame(i);
    if (keys && ph) {
      std::lock_guard<std::mutex> hold(doc->doc_lock);
      // Records the source frame chosen for output frame i as a key on the phase.
      ph->SetParamKey(VSP_FRAME, i, d);
    }
    if (!DoFrame(d, i)) {
      ok = false;
      cancel.store(1);
      break;
    }
    const int32_t last = w.LastFrame();
    // For frames 10 to 20, finishing 15 gives 5 * 100 / 10 = 50. A single frame would divide by
    // zero, so it reports 100 directly.
    progress.store(last == first ? 100.0 : double(i - first) * 100.0 / double(last - first));
  }
  const bool cancelled = cancel.load() != 0;
  // Must come before Close and before the failure count is read: tasks still in the queue write
  // through the writer and may add failures.
  queue->Shutdown();
  if (writer && !writer->Close()) {
    ok = false;
    if (message.empty()) message = "ViewShift: the movie \"" + std::string(outputName.Text()) + "\" did not close whole";
  }
  if (writes.failures.load() > 0) {
    ok = false;
    if (message.empty()) message = "ViewShift: could not write \"" + writes.firstFailed + "\"";
  }
  if (ownsUndo) {
    std::lock_guard<std::mutex> hold(doc->doc_lock);
    Str name;
    if (settings.phaseRow < 0)
      name = Str::FromCStr("Ran ViewShift");
    else
      name.Format("Ran ViewShift %s", PhaseName().c_str());
    doc->AcceptUndo(name.Text());
  }
  if (ownsUndo || (keys && ph)) phaseUi.RedrawAll(*doc);
  if (settings.playWhenDone && !cancelled && ok && writer) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string path = outputName.Text();
    ViewShiftHooks& play = player;
    // The lambda copies the path and refers to the hooks object, not to this run, which may be
    // gone by the time the posted call is made.
    ui.PostToUi([&play, path] { play.PlayOutput(path.c_str()); });
  }
  return ok && !cancelled ? 1 : 0;
}

bool ViewShiftRun::DoFrame(int32_t d, int32_t i) {
  // One renderer for the run: its set-up buffers keep their room frame to frame.
  if (!shifter) shifter = std::make_unique<ViewShifter>();
  ViewShifter& vs = *shifter;
  // The result is not tested here: after a failed set-up Render answers null, and vs.message holds
  // the reason.
  vs.Setup(*doc, settings, d, i, backgroundReader, backgroundFirst);
  ImgBuffer* image = vs.Render(ParallelPool());
  if (!image) {
    if (message.empty()) message = vs.message.empty() ? "ViewShift: frame " + std::to_string(i) + " was not rendered" : vs.message;
    return false;
  }
  if (writer)
    queue->Push(new VSWrMovQTask(writer.get(), currentName, image, &writes));
  else
    queue->Push(new VSWrImgQTask(currentName, compression, image, &writes));
  ++framesMade;
  // Stepped after the push, so the first frame takes the output name as given.
  MakeSequencePattern(currentName);
  if (!vs.message.empty() && message.empty()) message = vs.message;
  // A frame whose set-up left a message has still been queued for writing, but the false answer
  // makes it the last one.
  return vs.message.empty();
}

// ---------------------------------------------------------------- the hook

namespace {

class ViewShiftRunJob final : public ViewShiftJob {
 public:
  int32_t Run() override {
    if (!doc) return 0;
    ViewShiftRun run(*doc, settings, fileName, compression);
    const int32_t ok = run.RunWithProgress(nullptr);
    // A plain cancel leaves message empty, so nothing is logged. Failed frames and writes are just
    // logged; the box is kept for runs with failed set, such as a missing mesh or camera.
    if (!ok && !run.message.empty()) {
      doc->SolverLogAppend(run.message.c_str());
      // A run that could not start says why where the user asked for it.
      if (run.failed) UiMessageBox("ViewShift", run.message.c_str(), UIB_OK | UII_WARNING);
    }
    return ok;
  }
};

// The phase's and the script's jobs are the run; no windows.
class ViewShiftRunHooks final : public ViewShiftHooks {
 public:
  std::unique_ptr<ViewShiftJob> NewJob(SceneDoc& doc, const VSSettings& s, const std::string& fileName,
                                       const std::string& compression) override {
    auto job = std::make_unique<ViewShiftRunJob>();
    job->Set(doc, s, fileName, compression);
    return job;
  }
};

}  // namespace

ViewShiftHooks& ViewShiftRunForm() {
  // One instance, made on the first call and kept until the program ends, so references held by
  // runs and posted calls stay valid.
  static ViewShiftRunHooks form;
  return form;
}
