/*
 * Checks, edits and runs the hold-region preparation for the active camera. The settings live as
 * scene attributes, and HoldToolValues turns them into what the window shows. Apply loads the
 * stored settings into the tool state before HoldPrep runs, so the scene is the source of truth
 * rather than the window. Spinner drags go through SpinnerDragStep, with the dragged control's id
 * kept in one variable for the whole program.
 */
#include "viewmodel/panels/holdtool.h"

#include <algorithm>
#include <cmath>

#include "commands/keymap.h"
#include "commands/menucmd.h"
#include "foundation/statreg.h"
#include "foundation/str.h"
#include "foundation/uihooks.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/objaxs.h"
#include "scene/objtab.h"
#include "scenedb/objattr.h"
#include "scenedb/rowread.h"
#include "scenedb/schema.h"
#include "uitext/uitext.h"
#include "viewmodel/panels/solverpanel.h"
#include "viewmodel/base/spindrag.h"

namespace {

// Shared by all HoldToolState objects, so only one spinner drag can be tracked at a time.
int32_t gDragged = 0;

const HoldSpinnerSetup kSpinners[] = {
    {IDC_HOLD_PERCENT, true, 0, 30, 100, 0.5},
    {IDC_HOLD_MINLEN, false, 0, 6, 300, 1},
    {IDC_HOLD_FARLAP, false, 0, 3, 300, 1},
};

void Redraw(SceneDoc& doc) { CurrentMenuHooks().RedrawAll(doc); }

// The active object when it is a camera, else -1 with the message shown.
int32_t ActiveCamera(SceneDoc& doc) {
  // A camera is recognised as an object that is its own parent. The default of -1 makes an object
  // without the attribute fail the test.
  const int32_t o = doc.activeObject;
  if (o < 0 || o >= TableRows(doc, A_OBJECT) || ObjAttrInt(doc, o, OBJ_PARENT, -1) != o) {
    UiMessageBox("Zentrovue", "Hold regions apply only to cameras", UIB_OK | UII_INFO);
    return -1;
  }
  return o;
}

// One setting as one undo step.
void SetIntStep(SceneDoc& doc, int32_t attr, int32_t value, const char* label) {
  doc.BeginUndo();
  doc.SetInt(value, A_SCENE, attr);
  doc.AcceptUndo(label);
  Redraw(doc);
}

const char* SpinnerLabel(int32_t id) {
  return id == IDC_HOLD_PERCENT ? "Hold Convert percent" : id == IDC_HOLD_MINLEN ? "Hold minimum len" : "Hold far overlap";
}

void WriteSpinner(SceneDoc& doc, int32_t id, double value) {
  // The percentage is stored as a fraction, so 30 becomes 0.3; HoldToolValues multiplies it back.
  // The two lengths are rounded to whole numbers with halves away from zero, so 6.5 is stored as
  // 7.
  if (id == IDC_HOLD_PERCENT) doc.SetDouble(value / 100, A_SCENE, SCENE_HOLD_FRAC);
  else doc.SetInt(static_cast<int32_t>(std::lround(value)), A_SCENE, id == IDC_HOLD_MINLEN ? SCENE_HOLD_MINLEN : SCENE_HOLD_FARLAP);
}

}  // namespace

const HoldSpinnerSetup* HoldSpinnerSetups(int32_t* count) {
  *count = static_cast<int32_t>(sizeof kSpinners / sizeof kSpinners[0]);
  return kSpinners;
}

bool HoldToolMayOpen(SceneDoc& doc) {
  const int32_t o = ActiveCamera(doc);
  if (o < 0) return false;
  // Tested after the camera check, because the lock summary is asked for that camera's index.
  if (!(ObjAxisLockSummary(doc, o) & AXL_HOLD)) {
    UiMessageBox("Zentrovue", "No hold regions defined, use solver panel", UIB_OK | UII_INFO);
    return false;
  }
  return true;
}

HoldToolView HoldToolValues(const SceneDoc& doc) {
  const HoldSettings stored = StoredHoldSettings(doc);
  HoldToolView v;
  v.mode = stored.mode;
  v.all = stored.all;
  v.every = stored.every;
  v.combine = stored.combine;
  v.combineEnabled = v.mode == HOLD_CLONE_FAR;
  // Clamping affects only what is shown; the stored value is not rewritten. A stored 1.2 shows as
  // 100, and a NaN shows as 0 because fmax returns its other argument.
  v.percent = std::fmin(100.0, std::fmax(0.0, stored.fraction * 100));
  v.percentEnabled = v.mode == HOLD_CONVERT_SOME;
  v.minLength = std::min(300, std::max(0, stored.minLength));
  v.farOverlap = std::min(300, std::max(0, stored.farOverlap));
  return v;
}

bool HoldToolCommand(HoldToolState& s, int32_t id, bool checked) {
  SceneDoc& doc = *s.doc;
  switch (id) {
    case IDC_HOLD_APPLY: {
      // Checked again at each Apply, since the active object can change after the window was
      // allowed to open.
      const int32_t cam = ActiveCamera(doc);
      if (cam < 0) return true;
      doc.BeginUndo();
      LoadHoldSettings(s);
      // The step is open before HoldPrep runs, so edits made before it stopped are dropped with
      // the abandoned step.
      if (HoldPrep(s, s.tips, cam, doc.currentFrame)) doc.AcceptUndo("Hold Region Prep.");
      else doc.AbandonUndo();
      Redraw(doc);
      return true;
    }
    case IDC_HOLD_UNDO:
      doc.UndoStep();
      RefreshActiveObject(doc);
      Redraw(doc);
      return true;
    case IDC_HOLD_TRUNCATE:
    case IDC_HOLD_MAKEFAR:
    case IDC_HOLD_CLONEFAR:
    case IDC_HOLD_CONVERT:
      // The four ids must stay consecutive and in the order of the stored modes: 1743 stores 0,
      // 1745 stores 2 and 1746 stores 3.
      SetIntStep(doc, SCENE_HOLD_MODE, id - IDC_HOLD_TRUNCATE, "Set hold mode");
      return true;
    case IDC_HOLD_SELECTED:
    case IDC_HOLD_ALL:
      SetIntStep(doc, SCENE_HOLD_ALL, id == IDC_HOLD_ALL ? 1 : 0, "Set hold sel/all");
      return true;
    case IDC_HOLD_NEAREST:
    case IDC_HOLD_EVERY:
      SetIntStep(doc, SCENE_HOLD_EVERY, id == IDC_HOLD_EVERY ? 1 : 0, "Set hold near/every");
      return true;
    case IDC_HOLD_COMBINE:
      SetIntStep(doc, SCENE_HOLD_COMBINE, checked ? 1 : 0, "Hold combine fars");
      return true;
    default:
      return false;
  }
}

bool HoldToolSpinner(HoldToolState& s, int32_t id, int32_t flags, double value) {
  SceneDoc& doc = *s.doc;
  if (id != IDC_HOLD_PERCENT && id != IDC_HOLD_MINLEN && id != IDC_HOLD_FARLAP) return false;
  if (!SpinnerDragStep(doc, gDragged, id, flags, "Hold region prep", SpinnerLabel(id),
                       [&] { WriteSpinner(doc, id, value); }))
    return false;
  Redraw(doc);
  return true;
}

int32_t HoldToolDragged() { return gDragged; }

std::string HoldUndoTip(const SceneDoc& doc, bool redo) {
  Str name;
  std::string tip;
  // The fallbacks run from the step's name to the named tip's text and then to the built-in
  // English.
  if (redo ? doc.GetRedoText(name, 0) : doc.GetUndoText(name, 0)) {
    tip = std::string(redo ? "Redo " : "Undo ") + name.Text();
  } else if (const NamedTip* none = FindNamedTip(redo ? "redobuttonxl" : "undobuttonxl")) {
    GetNamedTipText(*none, tip);
  } else {
    tip = redo ? "Nothing to redo" : "Nothing to undo";
  }
  Str key;
  if (CommandKeyText(redo ? IDM_EDIT_REDO : IDM_EDIT_UNDO, 0, key)) tip += std::string("  [") + key.Text() + "]";
  // The limit covers the whole text, so a long step name cuts into the key hint at the end first.
  if (tip.size() > 79) tip.resize(79);
  return tip;
}
