// The summary panel without its window: what its controls show, what its
// buttons change, and the automatic tracking (and solving) run, with the work
// of other parts of the program behind hooks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "foundation/str.h"
#include "scenedb/objattr.h"

class SceneDoc;
struct AutoTrackStatus;

// Control ids of the panel (template 141) and of the stereo-mode dialog (205);
// those of the panel's commands are in commands/cmdids.h.
enum : int32_t {
  IDD_SUMMARY = 141,
  IDD_STEREO_MODES = 205,
  IDC_SUMM_ZOOM = 1302,
  IDC_SUMM_TRIPOD = 1303,
  IDC_SUMM_ERR = 1305,
  IDC_FEAT_MOTION = 1325,
  IDC_SUMM_FTUNE = 1826,
  IDC_STMD_AUTO = 2011,
  IDC_STMD_STEREO = 2012,
  IDC_STMD_TRIPOD = 2013,
  IDC_SUMM_CORNERS = 2095,
  IDC_SUMM_AUTOCLEAN = 2239,
  IDC_SUMM_ENAUTOPLACE = 2240,
  IDC_FEAT_NNMODEL = 2333,
};

// Three-state check box states.
enum : int32_t { SUMM_UNCHECKED = 0, SUMM_CHECKED = 1, SUMM_INDETERMINATE = 2 };

// "On Tripod" for a solve mode: below 2 unchecked, 2 and 3 checked, else indeterminate.
int32_t SummaryTripodState(int32_t solveMode);
// "Zoom lens" for a lens mode: 1 unchecked, 2 checked, else indeterminate.
int32_t SummaryZoomState(int32_t lensMode);
// "Error: %lg hpix", or "Not solved" for 0.
void SummaryErrorText(double error, Str& out);
// The solve mode after "On Tripod" is checked or unchecked on mode old.
SolveMode SummaryTripodMode(bool checked, int32_t old);
// The "Coords" texts by coordinate-setup stage (0 to 4).
const char* SummaryCoordsText(int32_t stage);
// Solve modes of the left and right cameras for a stereo-mode button; false for
// any other id. The right camera dominates when the left shot's dominant-eye
// setting is 1 or 3.
bool SummaryStereoModes(int32_t button, int32_t leftDominance, SolveMode* leftMode, SolveMode* rightMode);

// The root of the object's parent chain.
int32_t SummaryCamera(const SceneDoc& doc, int32_t object);

// Everything the panel shows (refreshed unless a playback refresh; hold always).
struct SummaryView {
  int32_t autoClean = 0, autoPlace = 0;
  int32_t tripod = 0, zoom = 0;
  std::string error;
  std::string motionTag;  // the object's motion configuration tag
  std::string nnModel;    // the shot's neural-net model name (empty: none)
  std::vector<std::string> nnModels;  // the list: "(no neural net)", then the installed blip models
  int32_t nnModelSel = 0;             // the shot's entry of nnModels; 0 when none or not installed
  int32_t coordsStage = 0;
  int32_t fineTune = 0, corners = 0, greenScreen = 0;
  int32_t hold = 0, holdEnabled = 0;
  int32_t solveSteps = 0;  // AUTO, Solve, Place and Coords can run (CanSolve)
};
void SummaryRefresh(const SceneDoc& doc, int32_t coordsStage, SummaryView* out);

// The neural-net list's choice for the active shot: entry 0 clears the model;
// another names the installed blip model before it, whose tile and threshold
// settings are copied into the shot. One undo step ("Set Neural Net Model")
// when the name changes; false when nothing changed.
bool SetShotNNModel(SceneDoc& doc, int32_t selection);

// What the panel's commands need of other parts of the program. The base is the
// headless form: questions cancelled, detection not run (as cancelled).
class SummaryHooks {
 public:
  virtual ~SummaryHooks() = default;
  // The stereo-mode dialog: the button pressed, or 2 when closed otherwise.
  virtual int32_t StereoModeDialog() { return 2; }
  // Sends File > New to the main window.
  virtual void NewShot(SceneDoc&) {}
  // Blip detection over the frames; true when it ran to the end.
  virtual bool RunBlipDetection(SceneDoc&, int32_t /*shot*/, int32_t /*first*/, int32_t /*last*/) { return false; }
  virtual void PeelBlips(SceneDoc&, int32_t /*object*/) {}
  // Fine-tunes one object's trackers; 0 when cancelled.
  virtual int32_t FineTuneObject(SceneDoc&, int32_t /*object*/) { return 0; }
  virtual void RunHoldPrep(SceneDoc&, int32_t /*camera*/, int32_t /*frame*/) {}
  // Leaving tripod mode: 0 when the user cancelled.
  virtual int32_t ConfirmLeaveTripod(SceneDoc&, int32_t /*object*/) { return 0; }
  virtual void CoordSysToolClick(SceneDoc&, int32_t /*which*/) {}
  virtual void SetWaitCursor(bool /*on*/) {}
  virtual void RedrawAll(SceneDoc&) {}
  virtual void RestoreMainWindow() {}
  // Whether the solve and placement steps (AUTO, Solve, Place, Coords) can
  // run; until a solver serves them they are greyed and refused.
  virtual bool CanSolve() { return false; }
};

// The panel's steps that need the solver.
bool SummaryNeedsSolver(int32_t id);
// The panel's runs served by the engine: detection over the document's shot
// caches followed by linking, peeling, and fine-tuning by the tracking tasks.
// status, when set, receives the progress and its cancel stops the run.
class AutoTrackSummaryHooks : public SummaryHooks {
 public:
  bool RunBlipDetection(SceneDoc& doc, int32_t shot, int32_t first, int32_t last) override;
  void PeelBlips(SceneDoc& doc, int32_t object) override;
  int32_t FineTuneObject(SceneDoc& doc, int32_t object) override;
  // The solver panel's tripod question.
  int32_t ConfirmLeaveTripod(SceneDoc& doc, int32_t object) override;
  // The coordinate-system set-up tool (-1: its start check).
  void CoordSysToolClick(SceneDoc& doc, int32_t which) override;
  // The hold-region preparation with the scene's settings (inside the run's step).
  void RunHoldPrep(SceneDoc& doc, int32_t camera, int32_t frame) override;
  // The solve runs through the executor's solve (the dialog, or headless).
  bool CanSolve() override { return true; }
  // The run's progress and cancel word (null: none is shown).
  virtual AutoTrackStatus* Status() { return nullptr; }
};

SummaryHooks* SetSummaryHooks(SummaryHooks* hooks);
SummaryHooks& CurrentSummaryHooks();

// The commands of the panel's controls; checked is the control's new state.
// coordsStage is the document's coordinate-setup stage, updated by "Coords".
void SummaryCommand(SceneDoc& doc, int32_t id, int32_t code, bool checked, int32_t* coordsStage);
// The automatic tracking run; full adds the question, the solve and the
// assistant hand-off of "AUTO".
void RunSummaryAuto(SceneDoc& doc, bool full);
