/*
 * Turns button, check box and spinner events into edits of the scene's spinal settings, and reads
 * those settings back for display. Buttons finish in one call, while a spinner drag spans several:
 * begin opens an undo step, each change rewrites the value, and end or cancel closes it. gDragged
 * holds the id of the spinner that owns the open step, and it is shared by the whole process, not
 * kept per document. A weight drag also drives the Spinal calls alongside the undo; the two time
 * spinners just write their attribute. The spinal mode sits in the UI state and changes without an
 * undo step.
 */
#include "viewmodel/panels/spinaldlg.h"

#include <cstdio>

#include "foundation/errlog.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"
#include "viewmodel/panels/spinal.h"
#include "viewmodel/panels/solverpanel.h"
#include "viewmodel/base/vucache.h"
#include "viewmodel/base/uistate.h"

namespace {

constexpr SpinalSpinnerRange kRanges[] = {
    {IDC_SPINAL_WEISPN, 0.0, 120.0, 0.5},
    {IDC_SPINAL_DRAGSPN, 0.0, 100.0, 0.01},
    {IDC_SPINAL_DONESPN, 0.0, 100.0, 0.01},
};
// Weight, drag time and release time, in the order SetAll writes them.
constexpr double kFactory[3] = {15.0, 1.0, 5.0};

int32_t gDragged = 0;

void LogError(const char* text) {
  if (AppErrorLog)
    AppErrorLog->Add(text);
  else
    std::fprintf(stderr, "%s\n", text);
}

// Anything but the first two ids falls through to the release time, so check the id before
// calling, as SpinalDlgSpinner does.
int32_t AttrOf(int32_t id) {
  return id == IDC_SPINAL_WEISPN ? SCENE_SPINAL_WEIGHT : id == IDC_SPINAL_DRAGSPN ? SCENE_SPINAL_DRAG : SCENE_SPINAL_DONE;
}
const char* LabelOf(int32_t id) {
  return id == IDC_SPINAL_WEISPN    ? "Spinal editing weight"
         : id == IDC_SPINAL_DRAGSPN ? "Spinal editing drag time"
                                    : "Spinal editing release time";
}

// Adds k to SCENE_SPINAL_WEIGHT, so weight, drag and release time must stay consecutive in the
// schema and in that order. It opens no undo step of its own; the caller brackets it.
void SetAll(SceneDoc& doc, const double v[3], int32_t upd) {
  for (int32_t k = 0; k < 3; ++k) doc.SetDouble(v[k], A_SCENE, SCENE_SPINAL_WEIGHT + k);
  doc.SetInt(upd, A_SCENE, SCENE_SPINAL_UPDALL);
}

}  // namespace

const SpinalSpinnerRange* SpinalSpinnerRanges(int32_t* count) {
  if (count) *count = 3;
  return kRanges;
}

SpinalDlgView SpinalDlgValues(const SceneDoc& doc) {
  SpinalDlgView v;
  // A setting the scene lacks is shown at its factory value without being written to the scene.
  v.weight = SceneRow(doc).Dbl(SCENE_SPINAL_WEIGHT, kFactory[0]);
  v.dragTime = SceneRow(doc).Dbl(SCENE_SPINAL_DRAG, kFactory[1]);
  v.doneTime = SceneRow(doc).Dbl(SCENE_SPINAL_DONE, kFactory[2]);
  v.updateAll = SceneRow(doc).Int(SCENE_SPINAL_UPDALL, 0) != 0 ? 1 : 0;
  v.mode = UiState(doc).spinal_mode;
  v.pressed = UiState(doc).spinal_mode != SPINAL_OFF;
  return v;
}

void SpinalDlgOpened(SceneDoc& doc, const VucEntry* entry) {
  int32_t mode = 0;
  if (entry) entry->GetInt("spinal_mode", mode, 0);
  // A stored mode outside the known range, such as one from a damaged record, becomes Off.
  UiState(doc).spinal_mode = mode >= SPINAL_OFF && mode <= SPINAL_SOLVE ? mode : SPINAL_OFF;
}

void SpinalDlgSaveState(const SceneDoc& doc, VucEntry& entry) { entry.SetInt("spinal_mode", UiState(doc).spinal_mode); }

void SpinalDlgClosed(SceneDoc& doc) {
  // A drag still open would outlive its window's spinner.
  if (gDragged != 0) {
    // Just the weight spinner started a spinal drag, so just that one is aborted, and before the
    // undo is dropped, as in the cancel branch of SpinalDlgSpinner.
    if (gDragged == IDC_SPINAL_WEISPN) SpinalAbort(doc);
    if (doc.holding == 1) doc.AbandonUndo();
    gDragged = 0;
  }
  UiState(doc).spinal_mode = SPINAL_OFF;
}

bool SpinalDlgCommand(SceneDoc& doc, int32_t id, int32_t state) {
  switch (id) {
    case IDC_SPINAL_ENABLE:
      UiState(doc).spinal_mode = state >= SPINAL_OFF && state <= SPINAL_SOLVE ? state : SPINAL_OFF;
      return true;
    case IDC_SPINAL_UPDATE:
      doc.BeginUndo();
      doc.SetInt(state ? 1 : 0, A_SCENE, SCENE_SPINAL_UPDALL);
      doc.AcceptUndo("Update all on drag");
      return true;
    case IDC_SPINAL_SETPREFS: {
      // Copies what the window shows, so factory values standing in for absent settings reach the
      // preferences too. The scene is unchanged and needs no undo step.
      const SpinalDlgView v = SpinalDlgValues(doc);
      SetPrefDouble(PREF_SPINAL_WEIGHT, v.weight);
      SetPrefDouble(PREF_SPINAL_DRAG, v.dragTime);
      SetPrefDouble(PREF_SPINAL_DONE, v.doneTime);
      SetPrefInt(PREF_SPINAL_UPDALL, v.updateAll);
      return true;
    }
    case IDC_SPINAL_GETPREFS: {
      const double v[3] = {PrefDouble(PREF_SPINAL_WEIGHT), PrefDouble(PREF_SPINAL_DRAG), PrefDouble(PREF_SPINAL_DONE)};
      doc.BeginUndo();
      SetAll(doc, v, PrefInt(PREF_SPINAL_UPDALL));
      doc.AcceptUndo("Set spinal to preferences");
      return true;
    }
    case IDC_SPINAL_DEFAULTS:
      doc.BeginUndo();
      SetAll(doc, kFactory, 0);
      doc.AcceptUndo("Set spinal to system defaults");
      return true;
    default: return false;
  }
}

bool SpinalDlgSpinner(SceneDoc& doc, int32_t id, int32_t flags, double value) {
  if (id != IDC_SPINAL_WEISPN && id != IDC_SPINAL_DRAGSPN && id != IDC_SPINAL_DONESPN) {
    LogError("Spinal editing: a spinner notification from another control was ignored.");
    return false;
  }
  const bool weight = id == IDC_SPINAL_WEISPN;
  if (flags & SPN_BEGIN) {
    // Refused before anything is touched, so the change already open keeps its undo step and its
    // owner.
    if (doc.holding != 0 || gDragged != 0) {
      LogError("Spinal editing: a spinner drag began while another change was open; it was ignored.");
      return false;
    }
    gDragged = id;
    doc.BeginUndo();
    // Marks the point that each later change rolls back to.
    doc.MarkSubUndo();
    if (weight) SpinalBegin(doc, SPINAL_WEIGHT);
  }
  // Tested after the begin branch, so one notification carrying both begin and change can pass.
  if ((flags & (SPN_CHANGE | SPN_END | SPN_CANCEL)) && (gDragged != id || doc.holding != 1)) {
    LogError("Spinal editing: a spinner notification arrived without its drag; it was ignored.");
    return false;
  }
  if (flags & SPN_CHANGE) {
    // Drops the previous change of this drag first. Dragging from 15 through 15.5 to 16 therefore
    // leaves a single edit from 15 to 16.
    doc.RollbackSubUndo();
    doc.SetDouble(value, A_SCENE, AttrOf(id));
    if (weight) SpinalDrag(doc);
  }
  if (flags & SPN_END) {
    // Released before the undo is accepted, so whatever it changes belongs to the same step. End
    // wins when cancel is flagged as well.
    if (weight) SpinalRelease(doc);
    doc.AcceptUndo(LabelOf(id));
    gDragged = 0;
  } else if (flags & SPN_CANCEL) {
    if (weight) SpinalAbort(doc);
    doc.AbandonUndo();
    gDragged = 0;
  }
  return true;
}

int32_t SpinalDlgDragged() { return gDragged; }
