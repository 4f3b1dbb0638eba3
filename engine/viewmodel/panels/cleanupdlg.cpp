/*
 * Drives the clean-up dialog around an undo group that is held open as a live preview. Refresh
 * abandons that group, opens a new one and replays the scan, so each change of settings is
 * previewed on the unpreviewed scene. The paths that keep something (Fix, Close, unlocking) drop
 * the preview first, then do their work in a fresh group and accept it. A process-wide state and a
 * kept model carry the dialog through a switch between modal and modeless: ToggleModal sets a
 * re-open state, CleanupDialogDestroyed then keeps the model, and CleanupOpenAction turns the
 * state into the next window kind.
 */
#include "viewmodel/panels/cleanupdlg.h"

#include <cmath>
#include <cstdio>

#include "foundation/uihooks.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"

namespace {

int32_t g_state = CLD_NONE;
std::unique_ptr<CleanupDialogModel> g_kept;

std::string Fmt(const char* f, int32_t a) {
  char buf[128];
  std::snprintf(buf, sizeof buf, f, a);
  return buf;
}

// The showing bits that end in a tracker selection. TCSHOW_BADFRAMES is left out because Refresh
// previews it through FixBadFrames instead.
constexpr int32_t kSelectBits = TCSHOW_BADTRK | TCSHOW_FAR | TCSHOW_SHORT | TCSHOW_HIERR | TCSHOW_UNSOLVED;

void SetBit(int32_t& word, int32_t bit, bool on) { word = on ? (word | bit) : (word & ~bit); }

}  // namespace

// Works in twentieths: 3.37 gives 67.4, rounds to 67 and returns 3.35.
double RoundTo005(double x) { return std::nearbyint(x * 20.0) / 20.0; }

int32_t& CleanupDialogState() { return g_state; }
std::unique_ptr<CleanupDialogModel>& KeptCleanupDialog() { return g_kept; }

// The model stores a reference to the scene, so the scene must outlive it, also while the model is
// kept between two windows.
CleanupDialogModel::CleanupDialogModel(SceneDoc& d) : doc(d), tool(std::make_unique<CleanupTool>(d)) {
  tool->LoadFromScene();
}

// Does nothing unless the state is already CLD_MODAL, so CleanupOpenAction has to run before it.
void CleanupDialogModel::Init() {
  if (g_state == CLD_MODAL) {
    if (!doc.holding) doc.BeginUndo();
    Refresh();
  }
}

void CleanupDialogModel::Refresh() {
  // The old preview goes before the scan; otherwise Rescan would measure a scene that already
  // holds the previewed fixes and selection.
  if (doc.holding) doc.AbandonUndo();
  doc.BeginUndo();
  tool->Rescan(doc.activeObject);
  const int32_t s = tool->settings.showing;
  if (s & TCSHOW_BADFRAMES) tool->FixBadFrames(false);
  if (s & kSelectBits) tool->SelectFound();
}

CleanupLabels CleanupDialogModel::Labels() {
  CleanupLabels L;
  TrkAxs& axs = Trk(doc);
  const int32_t o = doc.activeObject;
  // The same test makes ApplyFixes refuse, so the title warns before Fix is pressed.
  if (ObjectRow(doc, o).PathCount() <= 0) L.titleSuffix = " (UNSOLVED, parameter setting only)";
  const int32_t n = axs.NTrkInObj(o);
  int32_t autos = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t t = axs.NthObjTrk(o, i);
    if (TrackerRow(doc, t).Blip() >= 0) ++autos;
  }
  L.all = Fmt("All trackers (%d)", n);
  L.autoOnly = Fmt("Auto only (%d)", autos);
  // The selected count comes from a cache, and the preview may just have changed the selection, so
  // the cache is rebuilt first.
  axs.RebuildSelCache();
  L.selected = Fmt("Selected (%d)", axs.NSelected());
  const CleanupResults& R = tool->results;
  const int32_t bad = static_cast<int32_t>(R.badFrames.size());
  char buf[160];
  // The label gives the unit that is not being entered: the resulting pixel threshold in percent
  // mode, else the share of bad frames. With 30 bad of 1200 valid frames it reads "Bad Frames (30,
  // 2.5%)"; no valid frames gives 0.0%.
  if (tool->settings.fixes & TCFIX_PERCENT)
    std::snprintf(buf, sizeof buf, "Bad Frames (%d, @%.2lfhpix)", bad, R.threshold);
  else
    std::snprintf(buf, sizeof buf, "Bad Frames (%d, %.1lf%%)", bad, R.validTotal > 0 ? 100.0 * bad / R.validTotal : 0.0);
  L.bad = buf;
  L.farish = Fmt("Far-ish Trackers (%d)", static_cast<int32_t>(R.farish.size()));
  L.shortLived = Fmt("Short-Lived Trackers (%d)", static_cast<int32_t>(R.shortLived.size()));
  L.hiErr = Fmt("High-error Trackers (%d)", static_cast<int32_t>(R.highErr.size()));
  std::snprintf(buf, sizeof buf, "Unsolved(%d)/Behind(%d)", R.unsolvedCount, R.behindCount);
  L.unsolved = buf;
  const int32_t shot = tool->view.shot >= 0 ? tool->view.shot : doc.activeShot;
  L.clearBlipsEnabled = shot >= 0 && doc.GetSafeCount(A_BLIP, shot) > 0;
  return L;
}

// Also supplies the drag start and the value echoed by Spinner, so its units must mirror the
// conversions there: a badFrac of 0.3 is shown as 30.
double CleanupDialogModel::SpinnerValue(int32_t id) const {
  const CleanupSettings& s = tool->settings;
  switch (id) {
    case CLC_THRES: return s.badFrameThres;
    case CLC_MINFRAMES: return s.minFrames;
    case CLC_MINSHIFT: return s.minShift;
    case CLC_BADFRAC: return s.badFrac * 100;
    case CLC_TOTALERR: return s.totalErr;
    case CLC_FRAME: return doc.currentFrame;
    default: return 0;
  }
}

int32_t CleanupDialogModel::Command(int32_t id, int32_t checked) {
  CleanupSettings& s = tool->settings;
  // Only ShowFound fills the list, so clearing it here keeps an earlier toggle from blinking again
  // after an unrelated command.
  flash.clear();
  switch (id) {
    case CLC_FIX: return ApplyFixes();
    case CLC_CLOSE: return CloseAndSave();
    // Two bits code three choices: neither set means all trackers. The cases for selected and auto
    // each clear the other's bit, so the two are not set together here.
    case CLC_ALL: s.fixes &= ~(TCFIX_ONLYSEL | TCFIX_AUTOONLY); Refresh(); return CLR_STAY;
    case CLC_SELECTED: s.fixes = (s.fixes | TCFIX_ONLYSEL) & ~TCFIX_AUTOONLY; Refresh(); return CLR_STAY;
    case CLC_AUTO: s.fixes = (s.fixes | TCFIX_AUTOONLY) & ~TCFIX_ONLYSEL; Refresh(); return CLR_STAY;
    // The category boxes record what Fix will do and leave the held preview as it is.
    case CLC_BAD: SetBit(s.fixes, TCFIX_BAD, checked != 0); return CLR_STAY;
    case CLC_FAR: SetBit(s.fixes, TCFIX_FAR, checked != 0); return CLR_STAY;
    case CLC_SHORT: SetBit(s.fixes, TCFIX_SHORT, checked != 0); return CLR_STAY;
    case CLC_HIERR: SetBit(s.fixes, TCFIX_HIERR, checked != 0); return CLR_STAY;
    case CLC_UNSOLVED: SetBit(s.fixes, TCFIX_UNSOLVED, checked != 0); return CLR_STAY;
    case CLC_CLEARBLIPS: SetBit(s.fixes, TCFIX_CLEARBLIPS, checked != 0); return CLR_STAY;
    // Delete and make-far share one bit, as do disable and clear below, so each pair acts as a
    // two-way choice.
    case CLC_DELETE: s.fixes &= ~TCFIX_MAKEFAR; return CLR_STAY;
    case CLC_MAKEFAR: s.fixes |= TCFIX_MAKEFAR; return CLR_STAY;
    case CLC_DISABLE: s.fixes |= TCFIX_DISABLE; return CLR_STAY;
    case CLC_CLEAR: s.fixes &= ~TCFIX_DISABLE; return CLR_STAY;
    case CLC_PERCENT: SetThresholdUnit(true); return CLR_STAY;
    case CLC_HPIX: SetThresholdUnit(false); return CLR_STAY;
    case CLC_SHOW: SetBit(s.showing, TCSHOW_BADFRAMES, checked != 0); Refresh(); return CLR_STAY;
    case CLC_SEL_BAD: case CLC_SEL_FAR: case CLC_SEL_SHORT: case CLC_SEL_HIERR: case CLC_SEL_UNSOLVED:
      ShowFound(id, checked);
      return CLR_STAY;
    case CLC_UNLOCK: return ToggleModal();
    case CLC_DEFAULTS: s = CleanupSettings(); Refresh(); return CLR_STAY;
    case CLC_GETPREFS: tool->LoadFromPrefs(); Refresh(); return CLR_STAY;
    case CLC_SETPREFS: tool->SaveToPrefs(); return CLR_STAY;
    default: return CLR_STAY;
  }
}

// "Fix": the fixes applied as one step (the object must be solved).
int32_t CleanupDialogModel::ApplyFixes() {
  // Refusing here, before the undo group is touched, leaves the preview standing and the dialog
  // open.
  if (ObjectRow(doc, doc.activeObject).PathCount() <= 0) {
    UiMessageBox("Zentrovue: Tracker Cleanup",
                 "Current camera/object must already be solved to do any real tracker cleanup.",
                 UIB_OK | UII_WARNING);
    return CLR_STAY;
  }
  // The preview must not become part of the accepted step. The scan is then repeated on the
  // restored scene, so the fixes work from its results and not from those of the preview.
  if (doc.holding) doc.AbandonUndo();
  doc.BeginUndo();
  tool->Rescan(doc.activeObject);
  tool->ApplyFixes();
  tool->SaveToScene();
  doc.AcceptUndo("Apply fixes");
  return CLR_END_FIX;
}

// "Close": the settings kept in the scene, the chosen categories selected.
int32_t CleanupDialogModel::CloseAndSave() {
  // Previewed bad-frame fixes are thrown away here; only the selection is made again, and only
  // when a category is chosen.
  if (doc.holding) doc.AbandonUndo();
  doc.BeginUndo();
  const char* name = "Cleanup--save scene settings";
  if (tool->settings.showing & kSelectBits) {
    tool->Rescan(doc.activeObject);
    tool->SelectFound();
    name = "Cleanup--select trackers";
  }
  tool->SaveToScene();
  doc.AcceptUndo(name);
  return CLR_END_CLOSE;
}

// The bad-frame threshold in percent of the frames or in pixels: switching
// converts the current value.
void CleanupDialogModel::SetThresholdUnit(bool percent) {
  CleanupSettings& s = tool->settings;
  // Converts only on a real change of unit, so pressing the active unit again keeps the entered
  // value.
  if (percent && !(s.fixes & TCFIX_PERCENT)) {
    // The scan has to run before the unit bit flips, since its result under the old unit is what
    // gets converted. With 7 bad of 900 valid frames, 0.78 percent becomes 0.8.
    tool->Rescan(doc.activeObject);
    const CleanupResults& R = tool->results;
    s.badFrameThres = R.validTotal > 0 ? RoundTo005(100.0 * R.badFrames.size() / R.validTotal) : 0.0;
  } else if (!percent && (s.fixes & TCFIX_PERCENT)) {
    tool->Rescan(doc.activeObject);
    s.badFrameThres = RoundTo005(tool->results.threshold);
  }
  if (percent)
    s.fixes |= TCFIX_PERCENT;
  else
    s.fixes &= ~TCFIX_PERCENT;
  Refresh();
}

// A category's select box: shown or not, its trackers flashed when turned on.
void CleanupDialogModel::ShowFound(int32_t id, int32_t checked) {
  CleanupSettings& s = tool->settings;
  const int32_t bit = id == CLC_SEL_BAD ? TCSHOW_BADTRK : id == CLC_SEL_FAR ? TCSHOW_FAR
                    : id == CLC_SEL_SHORT ? TCSHOW_SHORT : id == CLC_SEL_HIERR ? TCSHOW_HIERR : TCSHOW_UNSOLVED;
  SetBit(s.showing, bit, checked != 0);
  // The rescan must come before the lists are read below, so that the flashed trackers match the
  // current settings.
  Refresh();
  if (!checked) return;
  const CleanupResults& R = tool->results;
  flash = bit == TCSHOW_BADTRK ? R.badTrk : bit == TCSHOW_FAR ? R.farish : bit == TCSHOW_SHORT ? R.shortLived
        : bit == TCSHOW_HIERR ? R.highErr : R.unsolved;
}

// The lock button: a modal window reopens modeless (the found trackers
// selected), a modeless one modal.
int32_t CleanupDialogModel::ToggleModal() {
  if (g_state == CLD_MODAL) {
    // The preview ends with the modal window; the selection is made again as a step of its own so
    // that it outlasts the switch.
    if (doc.holding) doc.AbandonUndo();
    if (tool->settings.showing & kSelectBits) {
      doc.BeginUndo();
      tool->Rescan(doc.activeObject);
      tool->SelectFound();
      doc.AcceptUndo("Cleanup--select trackers");
    }
    // Set before the window goes away, because CleanupDialogDestroyed frees the model in any state
    // but the two re-open ones.
    g_state = CLD_REOPEN_MODELESS;
    return CLR_TO_MODELESS;
  }
  if (g_state == CLD_MODELESS) {
    g_state = CLD_REOPEN_MODAL;
    return CLR_TO_MODAL;
  }
  return CLR_STAY;
}

// Flag 1 alone only remembers the starting value. Set (2) and cancel (8) both run through the
// switch, and a notification with neither changes nothing, because each set has already been
// applied.
bool CleanupDialogModel::Spinner(int32_t id, int32_t flags, double value, double& shown) {
  if (flags == 1) {
    dragStart = SpinnerValue(id);
    return false;
  }
  if (!(flags & (2 | 8))) return false;
  bool putBack = false;
  // Cancel is handled as setting the remembered start value, so the setting and the preview return
  // by the same path.
  if (flags & 8) value = dragStart, putBack = true;
  CleanupSettings& s = tool->settings;
  switch (id) {
    case CLC_THRES: s.badFrameThres = value; break;
    case CLC_MINFRAMES: s.minFrames = static_cast<int32_t>(std::nearbyint(value)); break;
    case CLC_MINSHIFT: s.minShift = value; break;
    case CLC_BADFRAC: s.badFrac = value * 0.01; break;
    case CLC_TOTALERR: s.totalErr = value; break;
    case CLC_FRAME: {
      const int32_t want = static_cast<int32_t>(std::nearbyint(value));
      SetCurrentFrame(doc, want);
      // The scene may settle on another frame than the one asked for; the spinner is then told to
      // show the real one.
      if (doc.currentFrame != want) putBack = true;
      break;
    }
    default: return false;
  }
  // Read back from the settings, so a minimum of 12.6 frames is shown as 13.
  shown = SpinnerValue(id);
  Refresh();
  return putBack;
}

void CleanupDialogModel::CloseBox() {
  if (doc.holding) doc.AbandonUndo();
}

int32_t CleanupOpenAction(SceneDoc& doc) {
  switch (g_state) {
    case CLD_NONE:
      g_kept = std::make_unique<CleanupDialogModel>(doc);
      g_state = CLD_MODAL;
      return 1;
    case CLD_REOPEN_MODAL:
      // Normally the kept model is still there with its settings; a new one is built only if it is
      // gone.
      if (!g_kept) g_kept = std::make_unique<CleanupDialogModel>(doc);
      g_state = CLD_MODAL;
      return 1;
    case CLD_REOPEN_MODELESS:
      if (!g_kept) g_kept = std::make_unique<CleanupDialogModel>(doc);
      g_state = CLD_MODELESS;
      return 2;
    default:
      return 0;
  }
}

// The re-open states are left as they are for CleanupOpenAction to read. Otherwise the model is
// freed, which ends every pointer into it.
bool CleanupDialogDestroyed() {
  if (g_state == CLD_REOPEN_MODAL || g_state == CLD_REOPEN_MODELESS) return true;
  g_kept.reset();
  g_state = CLD_NONE;
  return false;
}
