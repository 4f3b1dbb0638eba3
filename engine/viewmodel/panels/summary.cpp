/*
 * Fills the summary view from the active object and shot, carries out its buttons, and chains
 * tracking steps into an automatic run. SummaryRefresh reads and SummaryCommand writes, both
 * looking up the root object for lens and hold settings. Work that depends on the application goes
 * through the hooks behind gHooks; the AutoTrackSummaryHooks methods bind some of them to the
 * tracking code. RunSummaryAuto asks its questions first, then clears, detects, peels, fine-tunes
 * and prepares holds, and starts a solve last if the full run was chosen.
 */
#include "viewmodel/panels/summary.h"

#include <atomic>
#include <string>

#include "features/autorefine.h"
#include "features/blipmax.h"
#include "features/linkage.h"
#include "features/megapeel.h"
#include "features/nnmodel.h"
#include "foundation/crash.h"
#include "foundation/uihooks.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/delete.h"
#include "scene/doc.h"
#include "scene/objaxs.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/solvedframes.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "commands/ctlcmd.h"
#include "commands/recent.h"
#include "tracking/holdprep.h"
#include "tracking/finetune.h"
#include "tracking/trkaxs.h"
#include "tracking/trktask.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/panels/solverpanel.h"
#include "foundation/hookslot.h"
#include "viewmodel/panels/coordpanel.h"

namespace {

SummaryHooks gHeadless;
SummaryHooks* gHooks = &gHeadless;

// Accepts an integer where a double is expected and gives 0.0 for an absent or other type, which
// SummaryErrorText then shows as not solved.
double Dbl(const SceneDb& db, int32_t a0, int32_t a1, int32_t a2) {
  const int32_t t = db.GetSafeType(a0, a1, a2);
  return t == DT_DBL ? db.GetDouble(a0, a1, a2) : t == DT_INT ? db.GetInt(a0, a1, a2) : 0.0;
}
std::string Text(const SceneDb& db, int32_t a0, int32_t a1, int32_t a2) {
  Str s;
  if (db.GetSafeType(a0, a1, a2) == DT_STR) db.GetString(s, a0, a1, a2);
  return s.Text();
}
int32_t Objects(const SceneDb& db) { return TableRows(db, A_OBJECT); }

// One scene change as one undo step, then a redraw.
template <class Fn>
void Step(SceneDoc& doc, const char* name, Fn fn) {
  // The change runs inside the open step, and the redraw waits until the step has been accepted.
  doc.BeginUndo();
  fn();
  doc.AcceptUndo(name);
  gHooks->RedrawAll(doc);
}

}  // namespace

int32_t SummaryTripodState(int32_t mode) {
  // Relies on the order of the SolveMode values: those below SOLVE_TRIPOD are unchecked, and those
  // from there on that are not tripod modes show as indeterminate.
  return mode < SOLVE_TRIPOD ? SUMM_UNCHECKED : IsTripodMode(mode) ? SUMM_CHECKED : SUMM_INDETERMINATE;
}

int32_t SummaryZoomState(int32_t lensMode) {
  // SummaryCommand writes the same 1 and 2 for the zoom box. Any other lens mode, including the 0
  // read when none is stored, is indeterminate.
  return lensMode == 1 ? SUMM_UNCHECKED : lensMode == 2 ? SUMM_CHECKED : SUMM_INDETERMINATE;
}

void SummaryErrorText(double error, Str& out) {
  if (error != 0)
    out.Format("Error: %lg hpix", error);
  else
    out.Assign("Not solved");
}

SolveMode SummaryTripodMode(bool checked, int32_t old) {
  // Refining survives the box in both directions, but other modes do not: checking and then
  // unchecking from SOLVE_STEREO ends in SOLVE_AUTO.
  if (checked) return old == SOLVE_REFINE ? SOLVE_REFINE_TRIPOD : SOLVE_TRIPOD;
  return old == SOLVE_REFINE_TRIPOD ? SOLVE_REFINE : SOLVE_AUTO;
}

const char* SummaryCoordsText(int32_t stage) {
  static const char* const texts[] = {"Coords", "Or", "LR", "FB", "Pl"};
  // A stage outside 0 to 4 shows the plain label. SummaryCommand wraps its counter at the same
  // five entries, so the two must change together.
  return stage >= 0 && stage < 5 ? texts[stage] : texts[0];
}

bool SummaryStereoModes(int32_t button, int32_t leftDominance, SolveMode* leftMode, SolveMode* rightMode) {
  SolveMode dominant, other;
  switch (button) {
    case IDC_STMD_AUTO: dominant = SOLVE_AUTO, other = SOLVE_INDIRECT; break;
    case IDC_STMD_STEREO: dominant = SOLVE_STEREO, other = SOLVE_STEREO; break;
    case IDC_STMD_TRIPOD: dominant = SOLVE_TRIPOD, other = SOLVE_INDIRECT; break;
    // The outputs are left untouched here, so the caller must give them values beforehand or test
    // the result.
    default: return false;
  }
  // Decides which eye gets the dominant mode. With the tripod button and a left dominance of 1,
  // the left eye becomes indirect and the right eye tripod.
  const bool rightDominant = leftDominance == 1 || leftDominance == 3;
  *leftMode = rightDominant ? other : dominant;
  *rightMode = rightDominant ? dominant : other;
  return true;
}

int32_t SummaryCamera(const SceneDoc& doc, int32_t o) {
  // Climbs parent links until an object is its own parent or names one out of range. From object 4
  // with parent 2, where 2 is its own parent, the answer is 2. The guard ends the climb if damaged
  // links form a loop, and an index out of range comes back unchanged.
  for (int32_t guard = 0; guard < 1000 && o >= 0 && o < Objects(doc); ++guard) {
    const int32_t p = ObjectRow(doc, o).Int(OBJ_PARENT, 0);
    if (p == o || p < 0 || p >= Objects(doc)) return o;
    o = p;
  }
  return o;
}

void SummaryRefresh(const SceneDoc& doc, int32_t coordsStage, SummaryView* v) {
  const int32_t o = doc.activeObject, shot = doc.activeShot;
  // Lens mode and hold are read from this root object, while solve mode, error and path come from
  // the active object itself.
  const int32_t cam = SummaryCamera(doc, o);
  v->autoClean = SceneRow(doc).Int(SCENE_AUTOCLEAN, 0);
  v->autoPlace = SceneRow(doc).Int(SCENE_AUTOPLACE, 0);
  v->tripod = SummaryTripodState(ObjectRow(doc, o).SolveMode());
  v->zoom = SummaryZoomState(ObjectRow(doc, cam).Int(OBJ_LENSMODE, 0));
  Str err;
  SummaryErrorText(Dbl(doc, A_OBJECT, o, OBJ_SCNERR), err);
  v->error = err.Text();
  int32_t frames = 0;
  // Frames are counted only when a path exists. The count is added for a partial solve, as in
  // "Error: 0.8 hpix, 40 of 100 frames".
  const int32_t solved = ObjHasPath(doc, o, false) ? ObjSolvedFrameCount(doc, o, &frames) : 0;
  if (solved > 0 && solved < frames)
    v->error += ", " + std::to_string(solved) + " of " + std::to_string(frames) + " frames";
  v->motionTag = Text(doc, A_OBJECT, o, OBJ_COCO);
  v->nnModel = Text(doc, A_SHOT, shot, SHOT_NNMODEL);
  FillNNModelCombo(v->nnModels, NNKIND_BLIPS);
  // Entry 0 of the list means no model, so a model's position is one past its index.
  // SetShotNNModel subtracts the same one.
  v->nnModelSel = v->nnModel.empty() ? 0 : FindNNModel(v->nnModel.c_str(), NNKIND_BLIPS) + 1;
  v->coordsStage = coordsStage;
  v->fineTune = SceneRow(doc).Int(SCENE_FTUNE_AUTO, 0);
  v->corners = ShotRow(doc, shot).Int(SHOT_CORNERS, 0);
  v->greenScreen = ShotRow(doc, shot).Int(SHOT_SCNENA, 0) != 0;
  v->hold = (GetObjAxisLockAt(doc, cam, doc.currentFrame) & AXL_HOLD) != 0;
  // Hold belongs to the root object, so the button is enabled when that object is itself active.
  v->holdEnabled = cam == o;
  v->solveSteps = gHooks->CanSolve() ? 1 : 0;
}

bool SummaryNeedsSolver(int32_t id) {
  // The automatic run without a solve is left out, since it ends after tracking.
  return id == IDC_SUMM_RUN_ALL || id == IDC_SUMM_SOLVE || id == CMD_AUTO_PLACE || id == IDC_S3D_TRIGND;
}

bool AutoTrackSummaryHooks::RunBlipDetection(SceneDoc& doc, int32_t shot, int32_t first, int32_t last) {
  AutoTrackStatus own;
  // Uses a local status when none is shared, so the calls below need no separate path for that
  // case.
  AutoTrackStatus& status = Status() ? *Status() : own;
  // A cancel during the search skips linking, and one during linking also gives false;
  // RunSummaryAuto then stops the run.
  if (!FindShotBlips(doc, shot, first, last, status) || status.cancel.load()) return false;
  LinkBlips(doc, shot, first, last, &status);
  return !status.cancel.load();
}

void AutoTrackSummaryHooks::PeelBlips(SceneDoc& doc, int32_t object) {
  ::PeelBlips(doc, object);
  RefineObjectAutoTrackers(doc, object);
}

int32_t AutoTrackSummaryHooks::FineTuneObject(SceneDoc& doc, int32_t object) {
  // All of the object's trackers, not made golden, under the progress dialog.
  int32_t r = 0;
  {
    // The inner scope releases the frozen views as soon as the job returns, before the status is
    // examined.
    const FrozenViews frozen(doc);
    r = RunFineTuneJob(doc, nullptr, object, 0, 0);
  }
  AutoTrackStatus* status = Status();
  // Needs both a nonzero job result and no cancel, so a cancelled job counts as failure even if it
  // reports success.
  return r != 0 && !(status && status->cancel.load()) ? 1 : 0;
}

int32_t AutoTrackSummaryHooks::ConfirmLeaveTripod(SceneDoc& doc, int32_t object) {
  return ConfirmLeaveTripodMode(doc, object) ? 1 : 0;
}

void AutoTrackSummaryHooks::CoordSysToolClick(SceneDoc& doc, int32_t which) { ::CoordSysToolClick(doc, which); }

void AutoTrackSummaryHooks::RunHoldPrep(SceneDoc& doc, int32_t camera, int32_t frame) {
  HoldToolState s;
  s.doc = &doc;
  LoadHoldSettings(s);
  HoldPrep(s, nullptr, camera, frame);
}

SummaryHooks* SetSummaryHooks(SummaryHooks* hooks) {
  return SwapHooks(gHooks, &gHeadless, hooks);
}
SummaryHooks& CurrentSummaryHooks() { return *gHooks; }

bool SetShotNNModel(SceneDoc& doc, int32_t selection) {
  const int32_t shot = doc.activeShot;
  // The count itself is a valid selection because entry 0 stands for no model.
  if (selection < 0 || selection > CountNNModels(NNKIND_BLIPS)) return false;
  const Str name = NNModelName(selection - 1, NNKIND_BLIPS);
  // Choosing the model already set adds no undo step and reports no change.
  if (Text(doc, A_SHOT, shot, SHOT_NNMODEL) == name.Text()) return false;
  doc.BeginUndo();
  ShotEdit(doc, shot).SetNnModel(name.Text() ? name.Text() : "");
  const int32_t at = name.Len() > 0 ? FindNNModel(name.Text(), -1) : -1;
  // A model found in the table also brings its tile, amplitude, contrast and density settings, in
  // the same undo step. Choosing none, or a name not in the table, leaves the shot's earlier
  // settings in place.
  if (at >= 0) {
    const NNModel& m = *NNModelTable[static_cast<size_t>(at)];
    ShotEdit edit(doc, shot);
    edit.SetNnTiles(m.tile_width, m.tile_height, m.tiles_per_batch);
    edit.SetNnMinAmplitude(m.minimum_ampl);
    edit.SetNnSetting(m.minimum_contrast);
    edit.SetNnDensity(m.blip_density);
  }
  doc.AcceptUndo("Set Neural Net Model");
  return true;
}

// Carries out one button for the active object and shot. Most scene edits go through Step, giving
// one undo entry and one redraw each; the tripod case does this by hand because it may be refused.
void SummaryCommand(SceneDoc& doc, int32_t id, int32_t code, bool checked, int32_t* coordsStage) {
  const int32_t o = doc.activeObject, shot = doc.activeShot;
  const int32_t cam = SummaryCamera(doc, o);
  ControlHooks& ctl = CurrentControlHooks();
  // Checked before the switch, so a refused command has changed nothing and just posts a status
  // text.
  if (SummaryNeedsSolver(id) && !gHooks->CanSolve()) {
    CurrentUiHooks().PostStatusText("The solver is not available: AUTO, Solve, Place and Coords cannot run.");
    return;
  }
  switch (id) {
    case IDC_SUMM_RUN_ALL: RunSummaryAuto(doc, true); break;
    case IDC_SUMM_RUN_AUTO: RunSummaryAuto(doc, false); break;
    case IDC_SUMM_SOLVE:
      TaskDoneSound(0);
      CurrentControlSolveHooks().SetPhaseRunScope(doc, 2, -1);
      // With assistant clients connected, the solve is handed to them as an event and not started
      // here as well.
      if (ctl.CountAssistantClients() > 0)
        ctl.NotifyUiEvent(0, UIEV_SOLVE_REQUEST);
      else
        CurrentControlSolveHooks().RunSolveStep(doc, 0);
      break;
    case IDC_SLV_CLEAR: Step(doc, "Master solution reset", [&] { ResetSolve(doc, 0); }); break;
    case IDC_SUMM_ZOOM: Step(doc, "Set lens mode", [&] { ObjectEdit(doc, cam).SetLensMode(checked ? 2 : 1); }); break;
    case IDC_SUMM_TRIPOD: {
      const int32_t old = ObjectRow(doc, o).SolveMode();
      doc.BeginUndo();
      // Asked while the undo step is open, so a refusal drops whatever the prompt may have
      // changed. Checking the box asks nothing.
      if (!checked && !gHooks->ConfirmLeaveTripod(doc, o)) {
        doc.AbandonUndo();
        break;
      }
      ObjectEdit(doc, o).SetSolveMode(SummaryTripodMode(checked, old));
      doc.AcceptUndo("Set solving mode");
      gHooks->RedrawAll(doc);
      break;
    }
    case IDC_SUMM_CORNERS: {
      // Flips the stored value and ignores the checked argument, as the fine-tune case does; the
      // auto-clean and auto-place boxes use the argument.
      const int32_t v = !ShotRow(doc, shot).Int(SHOT_CORNERS, 0);
      Step(doc, "Set do-corners mode", [&] { ShotEdit(doc, shot).SetCornerBlips(v); });
      // The preference is saved outside the undo step, so undoing the scene change does not bring
      // it back.
      if (AppPrefs) SetPrefInt(PREF_corners, v);
      break;
    }
    case IDC_SUMM_FTUNE: {
      const int32_t v = !SceneRow(doc).Int(SCENE_FTUNE_AUTO, 0);
      Step(doc, "Set fine-tune automode", [&] { doc.SetInt(v, A_SCENE, SCENE_FTUNE_AUTO); });
      break;
    }
    case IDC_SUMM_AUTOCLEAN:
      Step(doc, "Set auto-clean enable", [&] { doc.SetInt(checked, A_SCENE, SCENE_AUTOCLEAN); });
      break;
    case IDC_SUMM_ENAUTOPLACE:
      Step(doc, "Set auto-autoplace enable", [&] { doc.SetInt(checked, A_SCENE, SCENE_AUTOPLACE); });
      break;
    case IDC_SLV_LOCK_HOLD: {
      const int32_t keys = (CurrentControlKeyHooks().ShiftDown() ? LOCKKEY_SHIFT : 0) | (CurrentControlKeyHooks().CtrlDown() ? LOCKKEY_CTRL : 0);
      Step(doc, "Camera holding at position", [&] { ApplyLockButton(doc, cam, AXL_HOLD, doc.currentFrame, keys, code); });
      break;
    }
    case IDC_S3D_TRIGND:
      // The caller owns the stage. Each click advances it, with 4 wrapping to 0, and the tool is
      // started just on reaching stage 1.
      if (coordsStage) {
        *coordsStage = (*coordsStage + 1) % 5;
        if (*coordsStage == 1) gHooks->CoordSysToolClick(doc, -1);
      }
      break;
    default: break;
  }
}

namespace {

// Asks once whether the full-automatic run places a coordinate system and
// keeps the answer; false when the user cancels.
bool AskAutoplace(SceneDoc& doc) {
  const int32_t a = UiMessageBox("Full-automatic track and solve",
                                 "Create a coordinate system automatically after full-automatic track and solve? "
                                 "You can change this later via the preferences.",
                                 UIB_YESNOCANCEL | UII_QUESTION);
  // Cancelling leaves the preference unset, so the next full run asks again.
  if (a != UIA_YES && a != UIA_NO) return false;
  const int32_t yes = a == UIA_YES;
  SetPrefInt(PREF_autoplace, yes);
  // Writing only on a difference avoids an undo entry that changes nothing.
  if (SceneRow(doc).Int(SCENE_AUTOPLACE, 0) != yes)
    Step(doc, "Update autoplace setting", [&] { doc.SetInt(yes, A_SCENE, SCENE_AUTOPLACE); });
  return true;
}

// The stereo pair's solve modes for the chosen stereo mode.
void SetStereoSolveModes(SceneDoc& doc, int32_t shot, int32_t stereo) {
  // Opens no undo step; RunSummaryAuto calls it with one already open.
  const int32_t left = StereoLeftShot(doc, shot), right = StereoRightShot(doc, shot);
  const int32_t lc = left >= 0 ? ShotCameraObject(doc, left) : -1;
  const int32_t rc = right >= 0 ? ShotCameraObject(doc, right) : -1;
  SolveMode lm = SOLVE_AUTO, rm = SOLVE_AUTO;
  const bool known = SummaryStereoModes(stereo, ShotRow(doc, left).Int(SHOT_STDOMIN, 0), &lm, &rm);
  ZV_ASSERT(known);
  // Both cameras must exist, so a pair is not left with a mode on just one side.
  if (known && lc >= 0 && rc >= 0) {
    ObjectEdit(doc, lc).SetSolveMode(lm);
    ObjectEdit(doc, rc).SetSolveMode(rm);
    SetObjNoFarConvert(doc, lc, 1);
    SetObjNoFarConvert(doc, rc, 1);
  }
}

}  // namespace

void RunSummaryAuto(SceneDoc& doc, bool full) {
  SummaryHooks& h = *gHooks;
  ControlHooks& ctl = CurrentControlHooks();
  // The preference reads as -1 until it has been answered, so the question comes up before the
  // full run and not in the track-only run. A cancel here leaves before the scene is touched.
  if (full && AppPrefs && PrefInt(PREF_autoplace, -1) == -1 && !AskAutoplace(doc)) return;
  int32_t shot = doc.activeShot;
  int32_t stereo = 0;
  // A shot that is not stereo keeps stereo at 0, and its solve modes are left alone below.
  if (ShotRow(doc, shot).Int(SHOT_STEREO, 0) != 0) {
    stereo = h.StereoModeDialog();
    if (stereo == UIA_CANCEL) return;
  }
  if (Text(doc, A_SHOT, shot, SHOT_NAME).empty()) {
    h.NewShot(doc);
    // Creating a shot may change the active one, so the index is read again. A name still empty
    // ends the run before the undo group opens.
    shot = doc.activeShot;
    if (Text(doc, A_SHOT, shot, SHOT_NAME).empty()) return;
  }
  TaskDoneSound(0);
  h.SetWaitCursor(true);
  // From here to the accept, clearing, detection, peeling and fine-tuning form one undo entry.
  doc.BeginMondo();
  // The table node has to exist before the shot's own node can be made under it.
  if (doc.GetSafeType(A_BLIP) != DT_NOD) doc.MakeNode(A_BLIP);
  doc.MakeNode(A_BLIP, shot);
  DeleteShotTrackers(doc, shot);
  h.RedrawAll(doc);
  if (stereo) SetStereoSolveModes(doc, shot, stereo);
  const bool ran = h.RunBlipDetection(doc, shot, ShotRow(doc, shot).Start(), ShotRow(doc, shot).End());
  doc.SetInt(0, A_SCENE, SCENE_SPLCHG);
  h.RedrawAll(doc);
  if (!ran) {
    // A failed or cancelled detection is still accepted, not rolled back. The old trackers are
    // gone at this point, and one undo restores them.
    doc.AcceptMondo("Find blips");
    h.SetWaitCursor(false);
    TaskDoneSound(-1);
    return;
  }
  for (int32_t o = 0; o < Objects(doc); ++o)
    if (ObjectRow(doc, o).Int(OBJ_SHOT, 0) == shot) h.PeelBlips(doc, o);
  // A failed fine-tune just sets this flag: the remaining objects are still tried and the tracking
  // result is kept. The hold preparation and the solve are what it skips.
  bool cancelled = false;
  if (SceneRow(doc).Int(SCENE_FTUNE_AUTO, 0))
    for (int32_t o = 0; o < Objects(doc); ++o)
      if (ObjectRow(doc, o).Int(OBJ_SHOT, 0) == shot && !h.FineTuneObject(doc, o)) cancelled = true;
  doc.AcceptMondo("Auto-Track");
  h.RedrawAll(doc);
  if (cancelled) {
    h.SetWaitCursor(false);
    h.RedrawAll(doc);
    return;
  }
  for (int32_t o = 0; o < Objects(doc); ++o) {
    // Takes only root objects of this shot, those that are their own parent, since hold is kept on
    // the root.
    if (ObjectRow(doc, o).Int(OBJ_SHOT, 0) != shot || ObjectRow(doc, o).Int(OBJ_PARENT, 0) != o) continue;
    if (!(ObjAxisLockSummary(doc, o) & AXL_HOLD)) continue;
    // Runs after the tracking group is accepted, so each object's hold preparation can be undone
    // on its own.
    Step(doc, "Hold Prep Tool", [&] { h.RunHoldPrep(doc, o, doc.currentFrame); });
  }
  h.SetWaitCursor(false);
  if (full) {
    // The scope is set before either route starts the solve, as for the Solve button. With
    // assistant clients, the auto-place setting is sent along as the event's first argument.
    CurrentControlSolveHooks().SetPhaseRunScope(doc, 2, -1);
    if (ctl.CountAssistantClients() > 0)
      ctl.NotifyUiEvent(SceneRow(doc).Int(SCENE_AUTOPLACE, 0) ? 1 : 0, UIEV_SOLVE_REQUEST);
    else
      CurrentControlSolveHooks().RunSolveStep(doc, 1);
  } else {
    h.RestoreMainWindow();
    TaskDoneSound(1);
  }
}
