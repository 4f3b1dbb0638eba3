#include "phases/solveall.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include "bundle/crank.h"
#include "foundation/threads.h"
#include "phases/commit.h"
#include "phases/passthru.h"
#include "phases/phaserows.h"
#include "scene/doc.h"
#include "scene/objlens.h"
#include "scene/solvedframes.h"
#include "scene/solverlog.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "solver/solverun.h"
#include "solver/trkextend.h"

namespace {

// Solved frames over the shot frames of every object the solve drives.
int32_t SolvedFrames(const SceneDoc& doc, int32_t* total) {
  int32_t solved = 0;
  *total = 0;
  for (int32_t o = 0; o < TableRows(doc, A_OBJECT); ++o) {
    // Paths the solve does not drive: disabled, individual trackers, hierarchies.
    const int32_t mode = ObjectRow(doc, o).Int(OBJ_SOLVEMD, 0);
    if (mode == SOLVE_DISABLED || mode == SOLVE_MOCAP || mode == SOLVE_GEOHTRACK) continue;
    int32_t n = 0;
    solved += ObjSolvedFrameCount(doc, o, &n);
    *total += n;
  }
  return solved;
}

int32_t PlainSolve(SceneDoc& doc) {
  PassThruPhase pass(doc);
  return pass.Solve() ? 1 : 0;
}

// The dialog side of a headless run: captions and the list; warnings go to
// the form installed when the run began.
class HeadlessRunUi : public SolveUiHook {
 public:
  HeadlessRunUi(SceneDoc& d, SolveRunView* v) : doc(d), view(v), asks(CurrentSolveAskHooks()) {}
  void SetProgress(int32_t) override {}
  // Without a window a box is answered as in quiet mode; its text goes to the log.
  int32_t Message(int32_t kind, const std::string& caption, const std::string& text) override {
    if (kind == MSGKIND_WARNING && !doc.quietMode && !doc.batch_job)
      asks.Warn(caption.c_str(), text.c_str());
    SolverLogAppend(doc, (caption + ": *** " + text).c_str());
    return 1;
  }
  void SetCaption(const char* text) override {
    {
      std::lock_guard<std::mutex> hold(lock);
      if (view) view->captions.emplace_back(text ? text : "");
    }
    if (view && view->onCaption) view->onCaption(text ? text : "");
  }
  // The dialog's refresh: the queue moves into the list and the text is stored.
  void ShowLog() override {
    SolverLogStore(doc);
    Pull();
  }
  void Pull() {
    std::vector<std::string> lines = SolverLogTake(doc);
    std::lock_guard<std::mutex> hold(lock);
    if (!view) return;
    ++view->refreshes;
    for (std::string& l : lines) {
      if (!l.empty() && l[0] == '\r') {
        if (!view->list.empty())
          view->list.back() = l.substr(1);
        else
          view->list.push_back(l.substr(1));
      } else {
        view->list.push_back(std::move(l));
      }
    }
  }
  SceneDoc& doc;
  SolveRunView* view;
  SolveAskHooks& asks;
  std::mutex lock;
};

// Cameras solved automatically on a zooming plain lens whose distortion is
// calculated: the two distortion models (fixed in image units, or over the
// focal as "Zooming Distortion") fit such shots differently.
std::vector<int32_t> ZoomDistortionCameras(const SceneDoc& doc) {
  std::vector<int32_t> out;
  for (int32_t o = 0; o < TableRows(doc, A_OBJECT); ++o) {
    const ObjectRow row(doc, o);
    if (row.IsCamera() && row.SolveMode() == SOLVE_AUTO && row.Int(OBJ_LENSMODE, 0) == 2 &&
        GetObjAdvLensType(doc, o) == 1 && (GetObjCalcFlags(doc, o) & OCL_DISTORT))
      out.push_back(o);
  }
  return out;
}

double ObjError(const SceneDoc& doc, int32_t o) { return ObjectRow(doc, o).Dbl(OBJ_SCNERR, -1.0); }

const char* ModelText(const SceneDoc& doc, int32_t o) {
  return (GetObjCalcFlags(doc, o) & OCL_ZOOMDISTORT) ? "zooming distortion (over the focal)" : "distortion in image units";
}

// The plain solve of such cameras with each distortion model in turn, the one
// of lower error kept (solved again when it was the first); the log names the
// model used. Other scenes: one plain solve.
int32_t SolveChoosingZoomDistortion(SceneDoc& doc) {
  const std::vector<int32_t> cams = ZoomDistortionCameras(doc);
  std::vector<double> k1(cams.size());
  for (size_t i = 0; i < cams.size(); ++i) k1[i] = GetObjDistort(doc, cams[i]);
  int32_t result = PlainSolve(doc);
  if (cams.empty() || doc.solveStop.load() != 0) return result;
  auto error = [&] {
    double e = 0.0;
    for (int32_t o : cams) {
      const double v = ObjError(doc, o);
      if (!(v >= 0.0)) return -1.0;
      e += v;
    }
    return e;
  };
  auto flip = [&] {
    for (size_t i = 0; i < cams.size(); ++i) {
      SetObjCalcFlags(doc, cams[i], GetObjCalcFlags(doc, cams[i]) ^ OCL_ZOOMDISTORT);
      ObjectEdit(doc, cams[i]).SetDistortion(k1[i]);
    }
  };
  const double first = result ? error() : -1.0;
  const std::string firstModel = ModelText(doc, cams[0]);
  flip();
  const std::string secondModel = ModelText(doc, cams[0]);
  const int32_t other = PlainSolve(doc);
  const double second = other ? error() : -1.0;
  const bool keepSecond = second >= 0.0 && (first < 0.0 || second < first);
  char line[240];
  std::snprintf(line, sizeof line, "Zoom with calculated distortion: %s %.4f hpix, %s %.4f hpix; using %s.",
                firstModel.c_str(), first, secondModel.c_str(), second,
                (keepSecond ? secondModel : firstModel).c_str());
  if (keepSecond || doc.solveStop.load() != 0) {
    SolverLogAppend(doc, line);
    return other;
  }
  flip();
  result = PlainSolve(doc);
  SolverLogAppend(doc, line);
  return result;
}

// An automatic solve that shows motion blur: its automatic trackers carried on
// past their ends with the solved camera and the scene solved again with
// them. A solve that fails with them is made again without.
int32_t SolveAgainWithExtendedTrackers(SceneDoc& doc, int32_t result) {
  if (doc.solveStop.load() != 0) return result;
  const std::vector<TrackerExtension> ext = ExtendSolvedAutoTrackers(doc);
  if (ext.empty() || doc.solveStop.load() != 0) return result;
  const int32_t again = PlainSolve(doc);
  if (again != 0 || doc.solveStop.load() != 0) return again;
  SolverLogAppend(doc, "*** The solve with the extended trackers failed; solving again without them.");
  UndoTrackerExtensions(doc, ext);
  return PlainSolve(doc);
}

// The phase graph from its root (or the chosen phase), else the plain scene.
int32_t SolveWholeScene(SceneDoc& doc) {
  const int32_t phases = doc.GetSafeCount(A_PHASE);
  int32_t row = doc.solvePhase;
  if (row < 0)
    for (int32_t r = 0; r < phases && row < 0; ++r)
      if (IsRootPhase(doc, r)) row = r;
  if (row >= phases) row = -1;
  if (row >= 0) {
    auto clear = [&](int32_t r) {
      if (doc.GetSafeType(A_PHASE, r, PHASE_SOLVED) == DT_INT && doc.GetInt(A_PHASE, r, PHASE_SOLVED) != 0)
        doc.SetInt(0, A_PHASE, r, PHASE_SOLVED);
    };
    if (doc.solveClearMode == 1) clear(row);
    if (doc.solveClearMode == 2)
      for (int32_t r = 0; r < phases; ++r) clear(r);
    std::unique_ptr<PhaseNode> ph = MakePhase(doc, row);
    if (!ph) return 0;
    const bool ok = ph->Solve();
    CommitPhase(*ph);
    SolverLogAppend(doc, doc.solvePhase < 0 ? "Solved all phases from root." : "Solved a specific phase.");
    return ok ? 1 : 0;
  }
  if (phases > 0) SolverLogAppend(doc, "*** No root phases present, solving the whole scene.");
  if (doc.solveFullAuto) {
    if (SceneRow(doc).Int(SCENE_AUTOCLEAN, 0) && TableRows(doc, A_OBJECT) == 1) {
      doc.solveFullAuto = 0;
      PlainSolve(doc);
      doc.AcceptUndo("Initial solve");
      doc.BeginUndo();
      const std::string report = CurrentSolveStepHooks().CleanUpTrackers(doc);
      const int32_t mode = ObjectRow(doc, 0).Int(OBJ_SOLVEMD, 0);
      if (mode == SOLVE_AUTO) ObjectEdit(doc, 0).SetSolveMode(SOLVE_REFINE);
      if (mode == SOLVE_TRIPOD) ObjectEdit(doc, 0).SetSolveMode(SOLVE_REFINE_TRIPOD);
      doc.AcceptUndo("Clean up trackers");
      doc.BeginUndo();
      SolverLogAppend(doc, "Tracker cleanup:");
      size_t at = 0;
      while (at < report.size()) {
        size_t end = report.find('\n', at);
        if (end == std::string::npos) end = report.size();
        SolverLogAppend(doc, ("    " + report.substr(at, end - at)).c_str());
        at = end + 1;
      }
    }
    doc.solveFullAuto = SceneRow(doc).Int(SCENE_AUTOPLACE, 0);
  }
  int32_t result = SolveChoosingZoomDistortion(doc);
  if (result == 0) return result;  // the run logs the failure
  result = SolveAgainWithExtendedTrackers(doc, result);
  if (result == 0) return result;
  int32_t total = 0;
  const int32_t solved = SolvedFrames(doc, &total);
  if (solved < total) {
    char line[160];
    std::snprintf(line, sizeof line, "*** Solved %d of %d frames: %d frames are not solved.", solved, total,
                  total - solved);
    SolverLogAppend(doc, line);
  } else {
    SolverLogAppend(doc, phases > 0 ? "*** No root phases present, solved the whole scene." : "Solved the scene.");
  }
  return result;
}

}  // namespace

int32_t SolveAllPhases(SceneDoc& doc, SolveUiHook* dialog) {
  SolveUiHook* const before = doc.solveUi.exchange(dialog);
  const int32_t result = SolveWholeScene(doc);
  doc.solveUi.store(before);
  return result;
}

int32_t RunSolveHeadless(SceneDoc& doc, int32_t fullAuto, SolveRunView* view) {
  if (doc.holding) {
    SolverLogAppend(doc, "*** Internal error: !holding fails; a solve cannot start inside another change.");
    return 0;
  }
  doc.BeginUndo();
  SolverLogClear(doc);
  SolverLogOpen(doc);
  doc.solveFullAuto = fullAuto;
  doc.solveStop.store(0);
  doc.solveRunning.store(1);
  HeadlessRunUi ui(doc, view);
  doc.solveLogShow = [&ui] { ui.ShowLog(); };
  int32_t result = 0;
  {
    std::unique_ptr<ThreadHandle> th = StartThread([&] {
      std::lock_guard<std::mutex> hold(doc.doc_lock);
      result = SolveAllPhases(doc, &ui);
    });
    if (th)
      th->Join();
    else
      SolverLogAppend(doc, "*** The solver's thread could not be started.");
  }
  doc.solveLogShow = nullptr;
  if (result == 0) {
    ui.SetCaption("Cancelled");
    SolverLogAppend(doc, "Cancelled or failed solving.");
  }
  SolverLogClose(doc);
  doc.AcceptUndo("3-D solver");
  ui.Pull();
  if (view) view->result = result;
  doc.solveRunning.store(0);
  if (result != 0) CurrentSolveStepHooks().RunPostSolveScript(doc);
  return result;
}
