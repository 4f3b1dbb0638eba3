/*
 * Turns tracker clicks into coordinate-system constraints and light ray ends. The set-up tool is a
 * small state machine kept in the UI state: step 0 is off, 1 takes the origin, 2 or 3 an axis
 * tracker and 4 the plane tracker. CoordToolButton sets the step and CoordToolViewClick feeds
 * clicks to CoordSysToolClick, which makes one undo step per tracker, moves the step on and shows
 * it on the hosting panel. The ray pick works apart from this, with its own mode in the same UI
 * state.
 */
#include "viewmodel/persp/trktools.h"

#include <memory>

#include "commands/cmdids.h"
#include "commands/menucmd.h"
#include "foundation/uihooks.h"
#include "numeric/xform.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/shotstereo.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "tracking/lights.h"
#include "tracking/trkaxs.h"
#include "tracking/trkimp.h"
#include "viewmodel/base/dlgstep.h"
#include "viewmodel/base/docvalues.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/uistate.h"

namespace {

constexpr const char* kTitle = "Zentrovue";

// The default hooks answer -1 for the panel, which makes CoordSysToolClick return before it
// changes anything.
CoordToolHooks gDefaultHooks;
CoordToolHooks* gHooks = &gDefaultHooks;

int32_t NTrk(SceneDoc& doc) { return TableRows(doc, A_TRACKER); }
void Redraw(SceneDoc& doc) { CurrentMenuHooks().RedrawAll(doc); }

int32_t& StepOf(SceneDoc& doc) { return UiState(doc).coordToolStep; }

void ShowStep(SceneDoc& doc, int32_t panel) { gHooks->ShowToolStep(doc, panel, StepOf(doc)); }

// Selects only t (selection recorded for undo).
void SelectOnly(SceneDoc& doc, int32_t t) {
  TrkAxs& axs = Trk(doc);
  axs.ClearTrkSelection();
  axs.SetTrkSelected(t, true);
}

// Asks what to do with constraints already on the active object's trackers. No keeps them and
// leaves the tool on; Cancel turns it off.
void ToolStartCheck(SceneDoc& doc, int32_t panel) {
  const int32_t o = doc.activeObject;
  TrkAxs& axs = Trk(doc);
  const int32_t n = axs.NTrkInObj(o);
  int32_t c = 0, x = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t t = axs.NthObjTrk(o, i);
    if ((TrackerRow(doc, t).AxisLocks() & 0xF) == 0) continue;
    ++c;
    // x counts the locked trackers linked to a tracker of another object. With 3 locked and 1 of
    // them linked that way, c is 3 and x is 1, and a stereo partner then brings the warning about
    // the other shot.
    const int32_t b = TrackerLinkRow(doc, t);
    if (b >= 0 && axs.GetTrkObj(b) != axs.GetTrkObj(t)) ++x;
  }
  if (c == 0) return;
  int32_t a;
  if (x > 0 && StereoPartnerObject(doc, o) >= 0)
    a = UiMessageBox(kTitle,
                     "There are existing links to other cameras. You should probably Cancel and switch to the other "
                     "shot. Delete them instead?",
                     UIB_OKCANCEL | UII_QUESTION);
  else
    a = UiMessageBox(kTitle, "There are existing axis constraints on trackers, remove them?",
                     UIB_YESNOCANCEL | UII_QUESTION);
  if (a == UIA_YES || a == UIA_OK) {
    doc.BeginUndo();
    for (int32_t i = 0; i < n; ++i) {
      const int32_t t = axs.NthObjTrk(o, i);
      if ((TrackerRow(doc, t).AxisLocks() & 0xF) != 0) axs.SetTrkAxisLock(t, 0);
    }
    doc.AcceptUndo("Remove existing coordinate system settings");
    Redraw(doc);
  } else if (a != UIA_NO) {
    StepOf(doc) = 0;
    // CoordSysToolClick returns straight after this check, so the button has to be reset here.
    ShowStep(doc, panel);
  }
}

// The stereo case of an axis tracker on object b.
bool StereoAxisCase(SceneDoc& doc, int32_t b) {
  if (StereoPartnerObject(doc, b) < 0) return false;
  const int32_t L = LeftEyeObject(doc, b);
  if (L < 0 || StereoPartnerObject(doc, L) < 0 || LeftEyeObject(doc, L) != L) return false;
  const int32_t s = ObjAttrInt(doc, L, OBJ_SHOT, -1);
  if (s < 0 || s >= TableRows(doc, A_SHOT)) return false;
  const int32_t md = ShotRow(doc, s).Int(SHOT_STMODE0, 0);
  return md == 1 || (md == 3 && (StereoAxisLockSummary(doc, s) & 1));
}

// An unsuitable solving mode or an object without a solved path ends with a notice; otherwise Yes
// starts the solver, after any change to refine mode.
void ClosingQuestions(SceneDoc& doc) {
  const int32_t o = doc.activeObject;
  const int32_t m = ObjAttrInt(doc, o, OBJ_SOLVEMD, 0);
  if (m != SOLVE_AUTO && m != SOLVE_REFINE && m != SOLVE_STEREO) {
    UiMessageBox(kTitle,
                 "This coordinate system setup is only applicable for Automatic, Stereo, or Refine solving mode. You "
                 "likely need to change something.",
                 UIB_OK | UII_INFO);
    return;
  }
  if (ObjectRow(doc, o).PathCount() == 0) {
    UiMessageBox(kTitle, "Coordinate system will be applied once the scene is solved.", UIB_OK | UII_INFO);
    return;
  }
  if (UiMessageBox(kTitle, "Apply coordinate system? (Change to refine mode if necessary.)", UIB_YESNO | UII_QUESTION) !=
      UIA_YES)
    return;
  const int32_t p = StereoPartnerObject(doc, o);
  if ((m == SOLVE_AUTO || m == SOLVE_STEREO) && p >= 0) {
    // Both eyes change in one undo step, so undoing it cannot leave the pair in different modes.
    RunRedrawnStep(doc, "Change to (stereo) refine mode", [&] {
      ObjectEdit(doc, o).SetSolveMode(SOLVE_REFINE);
      ObjectEdit(doc, p).SetSolveMode(SOLVE_REFINE);
    });
  } else if (m == SOLVE_AUTO) {
    RunRedrawnStep(doc, "Change to refine mode", [&] { ObjectEdit(doc, o).SetSolveMode(SOLVE_REFINE); });
  }
  gHooks->PostMenuCommand(doc, IDM_SOLVER_GO);
}

}  // namespace

// ---------------------------------------------------------------- the tool

const char* const kCoordToolTexts[5] = {"*3", "Or", "LR", "FB", "Pl"};

void CoordToolHooks::PostMenuCommand(SceneDoc& doc, int32_t id) { CurrentMenuHooks().SendCommand(doc, id); }

// Null stands for the default hooks in both directions, so the answer can be handed back later to
// restore the earlier hooks.
CoordToolHooks* SetCoordToolHooks(CoordToolHooks* hooks) {
  CoordToolHooks* prev = gHooks == &gDefaultHooks ? nullptr : gHooks;
  gHooks = hooks ? hooks : &gDefaultHooks;
  return prev;
}
CoordToolHooks& CurrentCoordToolHooks() { return *gHooks; }

void CoordToolButton(SceneDoc& doc, int32_t state) {
  // A state outside 0..4, such as 7, switches the tool off.
  StepOf(doc) = state >= 0 && state <= 4 ? state : 0;
  if (StepOf(doc) == 1) CoordSysToolClick(doc, -1);
}

// The click counts as taken even when the tracker is out of range or no panel is open.
bool CoordToolViewClick(SceneDoc& doc, int32_t t) {
  if (UiState(doc).coordToolStep == 0) return false;
  CoordSysToolClick(doc, t);
  Redraw(doc);
  return true;
}

void CoordSysToolClick(SceneDoc& doc, int32_t t) {
  const int32_t panel = gHooks->ToolPanel(doc);
  if (panel < 0) return;
  // -1 must be caught before the range test, which would drop it.
  if (t == -1) {
    ToolStartCheck(doc, panel);
    return;
  }
  if (t < 0 || t >= NTrk(doc)) return;
  TrkAxs& axs = Trk(doc);
  // A reference into the UI state. The axis edit reads step inside its lambda, so step moves on
  // only after the edit has run.
  int32_t& step = StepOf(doc);
  switch (step) {
    case 1:
      RunRedrawnStep(doc, "Set origin tracker", [&] {
        TrackerEdit(doc, t).SetSeedPos(Vector(0, 0, 0));
        axs.SetTrkAxisLock(t, 15);
        SelectOnly(doc, t);
      });
      // The tool goes on to the x axis by itself; the y axis (step 3) has to be chosen through the
      // button.
      step = 2;
      break;
    case 2:
    case 3: {
      const int32_t b = axs.GetTrkObj(t);
      // A fifth of the world size: with 100 the tracker is seeded at (20, 0, 0) in step 2 and at
      // (0, 20, 0) in step 3.
      const double d = 0.2 * ObjAttrDouble(doc, b, OBJ_WLDSZ, 100.0);
      RunRedrawnStep(doc, "Set axis tracker", [&] {
        TrackerEdit(doc, t).SetSeedPos(step == 2 ? Vector(d, 0, 0) : Vector(0, d, 0));
        if (StereoAxisCase(doc, b)) {
          // The stereo case leaves one bit out of the usual 7: bit 1 for the x tracker (6) and bit
          // 2 for the y tracker (5).
          axs.SetTrkAxisLock(t, step == 2 ? 6 : 5);
          TrackerEdit(doc, t).SetPolar(step == 2 ? 1 : 2);
        } else {
          axs.SetTrkAxisLock(t, 7);
        }
        SelectOnly(doc, t);
      });
      step = 4;
      break;
    }
    case 4:
      RunRedrawnStep(doc, "Set planar tracker", [&] {
        TrackerEdit(doc, t).SetSeedPos(Vector(0, 0, 0));
        axs.SetTrkAxisLock(t, 12);
        SelectOnly(doc, t);
      });
      // The tool is off and its button updated before the questions, which hold the user in
      // message boxes.
      step = 0;
      ShowStep(doc, panel);
      ClosingQuestions(doc);
      break;
    default: break;
  }
  ShowStep(doc, panel);
}

// ---------------------------------------------------------------- light rays

void CurrentLightRay(SceneDoc& doc, int32_t& light, int32_t& ray) {
  light = -1, ray = -1;
  std::unique_ptr<Thing> cur(CurrentThing(doc));
  if (!cur || cur->Kind() != TK_LIGHT || !LiteAxs(doc).IsLight(cur->LightIndex())) return;
  light = cur->LightIndex();
  const int32_t r = cur->PartIndex();
  // A part that is no ray of this light still reports the light, with ray -1.
  ray = r >= 0 && r < LiteAxs(doc).RayCount(light) ? r : -1;
}

bool PickLightRayTracker(SceneDoc& doc, int32_t tracker) {
  const int32_t mode = UiState(doc).rayPickMode;
  if ((mode != 1 && mode != 2) || tracker < 0 || tracker >= NTrk(doc)) return false;
  int32_t l, r;
  CurrentLightRay(doc, l, r);
  if (l < 0 || r < 0) return false;
  LiteAxs lites(doc);
  if (mode == 1)
    lites.SetRaySource(l, r, tracker);
  else
    lites.SetRayTarget(l, r, tracker);
  // Two clicks set both ends: tracker 4 and then 9 in mode 1 make 4 the source and 9 the target,
  // and the pick ends.
  UiState(doc).rayPickMode = mode == 1 ? 2 : 0;
  return true;
}
