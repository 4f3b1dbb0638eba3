/*
 * Keeps the fine-tune settings as scene attributes and the HiRez choice on the active shot, while
 * the target and make-golden choices live in function statics that belong to no document. The
 * spinner table drives everything numeric: the view reads each row's attribute, Reset stores each
 * row's factory value, and a drag finds its row by control id. Commands wrap their scene and shot
 * edits in RunUndoStep, whereas a drag holds its undo group open from begin to end or cancel. That
 * makes the order of the spinner notifications matter.
 */
#include "viewmodel/panels/ftpanel.h"

#include <algorithm>
#include <cmath>

#include "commands/menucmd.h"
#include "foundation/uihooks.h"
#include "scene/doc.h"
#include "scene/scnattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "tracking/finetune.h"
#include "viewmodel/base/dlgstep.h"
#include "viewmodel/base/uistate.h"

// A row's position is also its index in FineTuneView::values, so reordering the rows moves the
// values the window reads. Key spacing is the one row stored as an integer: range 1 to 1000, step
// 1, no decimals, factory 8.
const FineTuneSpinner kFineTuneSpinners[kFineTuneSpinnerCount] = {
    {FTC_KSPACE, SCENE_FTUNE_KSPACE, "Key Spacing", 1, 1000, 1, 0, 8, "Fine-tune spacing", true},
    {FTC_TSIZE, SCENE_FTUNE_TSIZE, "Tracker Size", 0, 1, 0.001, 4, 0.02, "Fine-tune trk size", false},
    {FTC_TASP, SCENE_FTUNE_TASP, "Tracker Aspect", 0.1, 10, 0.01, 2, 1.0, "Fine-tune trk aspect", false},
    {FTC_USRCH, SCENE_FTUNE_USRCH, "U Search Size", 0, 1, 0.001, 4, 0.01, "Fine-tune trk U search", false},
    {FTC_VSRCH, SCENE_FTUNE_VSRCH, "V Search Size", 0, 1, 0.001, 4, 0.01, "Fine-tune trk V search", false},
};

// The list selection is used directly as an index here, so the rows must stay in the order the
// list shows them. Row 0 doubles as the fallback for an unknown pair or selection.
const HiRezItem kHiRezItems[kHiRezItemCount] = {
    {"No resampling", 1, 0}, {"Linear x 4", 4, 0},   {"Lanczos2 x 4", 4, 1},
    {"Lanczos3 x 4", 4, 2},  {"Mitchell2 x 4", 4, 3}, {"Linear x 8", 8, 0},
    {"Lanczos2 x 8", 8, 1},  {"Lanczos3 x 8", 8, 2},  {"Mitchell2 x 8", 8, 3},
};

const FineTuneTip kFineTuneTips[] = {
    {FTC_AUTO, "Fine-tune automatically during auto-tracking"},
    {FTC_KSPACE,
     "Generate a key every this-many frames. If 1, keep as spot trackers, re-run at full HiRez interpolated "
     "resolution."},
    {FTC_TSIZE, "Tracker size (as on tracker panel)"},
    {FTC_TASP, "Tracker aspect"},
    {FTC_USRCH, "Tracker U-axis search size"},
    {FTC_VSRCH, "Tracker V-axis search size"},
    {FTC_ALL, "Fine-tune all automatic trackers"},
    {FTC_SELECTED, "Fine-tune only the selected trackers"},
    {FTC_GOLD, "Make the trackers 'golden' after fine-tuning"},
    {FTC_RUN, "Start the fine-tuning process"},
    {FTC_RESET, "Restore the current settings to factory values"},
    {FTC_GETPREFS, "Restore the current settings from the preferences"},
    {FTC_SETPREFS, "Save the current settings as the future preferences"},
    {FTC_HIREZ, "Shot's supervised tracker interpolation mode"},
    {0, nullptr},
};

namespace {

// Looks at the stored type first so that a setting held as an integer still reads as a number; an
// attribute of neither type gives dflt.
double SceneNumber(const SceneDoc& doc, int32_t attr, double dflt) {
  const int32_t ty = doc.GetSafeType(A_SCENE, attr);
  if (ty == DT_DBL) return doc.GetDouble(A_SCENE, attr);
  if (ty == DT_INT) return doc.GetInt(A_SCENE, attr);
  return dflt;
}

void Store(SceneDoc& doc, const FineTuneSpinner& s, double value) {
  if (s.integer)
    doc.SetInt(static_cast<int32_t>(std::lround(value)), A_SCENE, s.attr);
  else
    doc.SetDouble(value, A_SCENE, s.attr);
}

}  // namespace

const FineTuneSpinner* FindFineTuneSpinner(int32_t id) {
  for (const FineTuneSpinner& s : kFineTuneSpinners)
    if (s.id == id) return &s;
  return nullptr;
}

// For example, (4, 2) gives item 3, "Lanczos3 x 4", while (1, 3) matches no row and gives 0.
int32_t HiRezItemOf(int32_t hirez, int32_t filter) {
  for (int32_t i = 0; i < kHiRezItemCount; ++i)
    if (kHiRezItems[i].hirez == hirez && kHiRezItems[i].filter == filter) return i;
  return 0;
}

int32_t& FineTuneTarget() {
  static int32_t target = 0;
  return target;
}

int32_t& FineTuneMakeGold() {
  static int32_t gold = 0;
  return gold;
}

void FineTunePanelView(const SceneDoc& doc, FineTuneView& out) {
  out.target = FineTuneTarget() == 1 ? 1 : 0;
  out.makeGold = FineTuneMakeGold() != 0 ? 1 : 0;
  out.autoTune = SceneRow(doc).Int(SCENE_FTUNE_AUTO, 0) != 0 ? 1 : 0;
  const int32_t shot = doc.activeShot;
  out.hirezItem = HiRezItemOf(ShotRow(doc, shot).Int(SHOT_HIREZ, 1), ShotRow(doc, shot).Int(SHOT_SUPVFILT, 0));
  for (int32_t i = 0; i < kFineTuneSpinnerCount; ++i) {
    const FineTuneSpinner& s = kFineTuneSpinners[i];
    const double v = SceneNumber(doc, s.attr, s.factory);
    // The finite test comes first because clamping a NaN would hand the NaN back. A stored key
    // spacing of 5000 shows as 1000; the scene itself is not changed.
    out.values[i] = std::isfinite(v) ? std::clamp(v, s.minimum, s.maximum) : s.factory;
  }
}

int32_t FineTunePanelCommand(SceneDoc& doc, int32_t id, int32_t item, void* owner) {
  switch (id) {
    case 1:
    case 2: return FTR_CLOSE;
    case FTC_HIREZ: {
      // A selection outside the list, such as -1 for none, is taken as "No resampling".
      const HiRezItem pair = item >= 0 && item < kHiRezItemCount ? kHiRezItems[item] : kHiRezItems[0];
      const int32_t shot = doc.activeShot;
      if (shot < 0 || shot >= TableRows(doc, A_SHOT)) return FTR_NONE;
      // Both halves of the pair change in one step, so an undo cannot leave the factor of one item
      // with the filter of another.
      RunUndoStep(doc, "Set supv filtering", [&] {
        ShotEdit(doc, shot).SetHiRez(pair.hirez);
        ShotEdit(doc, shot).SetSuperviseFilter(pair.filter);
      });
      return FTR_REDRAW;
    }
    case FTC_AUTO:
      RunUndoStep(doc, "Set fine-tune automode",
                  [&] { doc.SetInt(SceneRow(doc).Int(SCENE_FTUNE_AUTO, 0) != 0 ? 0 : 1, A_SCENE, SCENE_FTUNE_AUTO); });
      return FTR_REDRAW;
    case FTC_RUN:
      if (MenuStateOf(doc).play_state.load() != 0) {
        MenuStateOf(doc).play_state = 2;  // stop the playback; the user runs again
        return FTR_NONE;
      }
    {
      // The braces keep the views frozen for the whole job and release them on return.
      const FrozenViews frozen(doc);
      RunFineTuneJob(doc, owner, doc.activeObject, FineTuneTarget(), FineTuneMakeGold());
      return FTR_REDRAW;
    }
    case FTC_ALL: FineTuneTarget() = 0; return FTR_REDRAW;
    case FTC_SELECTED: FineTuneTarget() = 1; return FTR_REDRAW;
    case FTC_GOLD: FineTuneMakeGold() = FineTuneMakeGold() ? 0 : 1; return FTR_REDRAW;
    // Resets the automatic switch and all the spinners as one step; the target, the golden choice
    // and the shot's HiRez mode stay as they are.
    case FTC_RESET:
      RunUndoStep(doc, "Set fine-tune to factory", [&] {
        doc.SetInt(0, A_SCENE, SCENE_FTUNE_AUTO);
        for (const FineTuneSpinner& s : kFineTuneSpinners) Store(doc, s, s.factory);
      });
      return FTR_REDRAW;
    case FTC_GETPREFS:
      RunUndoStep(doc, "Set Fine-tune from prefs", [&] { CopyFineTunePrefsToScene(doc); });
      return FTR_REDRAW;
    // The preferences are written only after OK, and no undo step is opened for them here.
    case FTC_SETPREFS:
      if (UiMessageBox("Zentrovue", "Save fine-tune parameters as future preferences?", UIB_OKCANCEL | UII_QUESTION) ==
          UIA_OK)
        CopyFineTuneSceneToPrefs(doc);
      return FTR_NONE;
    default: return FTR_NONE;
  }
}

bool FineTunePanelSpinner(SceneDoc& doc, FineTuneDrag& drag, int32_t id, int32_t flags, double value) {
  const FineTuneSpinner* s = FindFineTuneSpinner(id);
  if (!s) return false;
  if (flags & 1) {
    if (doc.holding) return false;  // another change is open
    drag.id = id;
    doc.BeginUndo();
  }
  // Notifications count only for the spinner whose begin was accepted. When begin was refused
  // because another change was open, this drops the values that follow.
  if (drag.id != id) return false;
  if (flags & 2) {
    // Each change throws away the previous one and starts from the state before the drag. Dragging
    // 8 to 12 to 13 stores 12, takes it back, then stores 13, so one undo returns to 8.
    doc.AbandonUndo();
    doc.BeginUndo();
    Store(doc, *s, value);
  }
  if (flags & 4) {
    doc.AcceptUndo(s->undoName);
    drag.id = 0;
  }
  if (flags & 8) {
    if (doc.holding) doc.AbandonUndo();
    drag.id = 0;
    // Abandoning the group puts the scene back, so the window has to reload its values.
    return true;
  }
  return false;
}
