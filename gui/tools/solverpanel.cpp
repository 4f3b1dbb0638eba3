/*
 * Shows the solver settings and passes the user's changes to the portable panel logic, with
 * PanelHostMessage as the common dispatcher. Commands go to SolverPanelCommand, whose answer may
 * ask for a companion window to be toggled; spinner messages are taken earlier by SpinnerMessage,
 * since the logic may correct the number shown. SolverPanelRefresh works from one SolverPanelView
 * and keeps to a short set of controls during playback. Setup has to run first, as it fills the
 * mode list whose rows the refresh selects.
 */
#include "tools/solverpanel.h"

#include <cstdint>
#include <string>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "commands/uievents.h"
#include "controls/butt.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/guiarea.h"
#include "controls/panelhost.h"
#include "controls/panels.h"
#include "controls/panelset.h"
#include "controls/spinner.h"
#include "scene/doc.h"
#include "tools/lockctl.h"
#include "viewmodel/panels/solverpanel.h"

namespace {

constexpr int32_t kPanel = 4;
// The order matches the lock array of SolverPanelView, which SolverPanelRefresh walks with the
// same index.
constexpr int kLockIds[7] = {IDC_SLV_LR, IDC_SLV_FB, IDC_SLV_UD, IDC_SLV_ROLL, IDC_SLV_PAN, IDC_SLV_TILT, IDC_SLV_FOV};

SceneDoc* Doc(HWND hwnd) { return PanelDoc(hwnd); }
Butt* ButtOf(HWND dlg, int id) { return ControlOf<Butt>(GetDlgItem(dlg, id)); }

// Shift and Ctrl give independent bits; both held yields both.
int32_t KeysHeld() {
  return (GetKeyState(VK_SHIFT) < 0 ? LOCKKEY_SHIFT : 0) | (GetKeyState(VK_CONTROL) < 0 ? LOCKKEY_CTRL : 0);
}

// Controls change only when what they show changes.
void SetChecked(HWND dlg, int id, bool on) { PanelSetChecked(dlg, id, on); }
void SetEnabled(HWND dlg, int id, bool on) { PanelSetEnabled(dlg, id, on, false); }
void SetText(HWND dlg, int id, const std::string& text) { PanelSetText(dlg, id, text, false); }
void FillList(HWND dlg, int id, const char* const* texts, int n) {
  // The row count alone identifies the list, which works because the two lists used here differ in
  // length: 3 sync texts against 7 directions. Two lists of equal length would need another test.
  // Refilling drops the selection, so SelectRow has to follow.
  if (SendDlgItemMessageA(dlg, id, CB_GETCOUNT, 0, 0) == n) return;
  SendDlgItemMessageA(dlg, id, CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < n; ++i) SendDlgItemMessageA(dlg, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(texts[i]));
}
void SelectRow(HWND dlg, int id, int row) {
  // A negative row means there is nothing to select and leaves the box as it is. An equal row is
  // skipped, so an open list is not disturbed by a refresh.
  if (row >= 0 && SendDlgItemMessageA(dlg, id, CB_GETCURSEL, 0, 0) != row)
    SendDlgItemMessageA(dlg, id, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
}
// Lights or clears a button and ignores ids without a Butt control.
void Lit(HWND dlg, int id, bool on) {
  if (Butt* b = ButtOf(dlg, id)) b->SetCheck(on ? 1 : 0);
}

// Tips by control id; the lock buttons' texts also tell the user which modifier clicks remove
// keys.
const TipRow kTips[] = {
    {CMD_GO, "Start solving!"},
    {IDC_SLV_MODE, "Solution technique"},
    {IDC_SLV_DIRECTION, "Rough camera motion or camera sync"},
    {IDC_SLV_EFFORT, "Work harder to find the best initial estimate."},
    {IDC_SLV_MANUAL_BEGIN, "Select auto seeder's initial frame manually."},
    {IDC_SLV_MANUAL_END, "Select auto seeder's final frame manually."},
    {IDC_SLV_FILTERING_CONTROL,
     "Launch the path filtering control panel. Lights up if any filtering is being called for."},
    {IDC_SLV_ALL_WORLD,
     "The spinner changes *all* world sizes when checked (usual), or only the current object's world size when not "
     "checked. 'Keyed' (underlined in red) if different than other objects."},
    {IDC_SLV_WORLD, "Rough diameter of the 'world' containing camera and objects. Right-click to reset to 100."},
    {IDC_SLV_BEGIN, "Auto seeder's manual override initial frame."},
    {IDC_SLV_END, "Auto seeder's manual override final frame."},
    {IDC_SLV_CLEAR,
     "Master solution reset: objects and trackers positions. Shift-click: also resets world sizes. Ctl-click: "
     "Instead, clears current cam/obj's seed path/fov."},
    {IDC_SLV_MORE, "Advanced technical solver settings"},
    {IDC_SLV_CONSTRAIN,
     "Apply coordinate system as constraints, otherwise as alignments. Applies to entire scene."},
    {IDC_SLV_INDEPENDENT,
     "Solve this camera or object independently of the rest of the scene. For cameras, this affects both the camera "
     "and any attached objects; the objects may be made independent of this."},
    {IDC_SLV_LR,
     "Lock the camera/object to each key of the seed path left/right. Animated. (Experts!) Right-, shift-, or "
     "control-click to delete/truncate/remove all keys."},
    {IDC_SLV_FB,
     "Lock the camera/object to each key of the seed path front/back. Animated. (Experts!) Right-, shift-, or "
     "control-click to delete/truncate/remove all keys."},
    {IDC_SLV_UD,
     "Lock the camera/object to each key of the seed path up/down. Animated. (Experts!) Right-, shift-, or "
     "control-click to delete/truncate/remove all keys."},
    {IDC_SLV_PAN,
     "Lock the camera/object so it is at a specified pan angle. Animated. (Experts only!) Right-, shift-, or "
     "control-click to delete/truncate/remove all keys."},
    {IDC_SLV_TILT,
     "Lock the camera/object so it is at a specified tilt angle. Animated. (Experts only!) Right-, shift-, or "
     "control-click to delete/truncate/remove all keys."},
    {IDC_SLV_ROLL, "Lock the camera/object so it is at a specified roll angle. Animated. (Experts only!)"},
    {IDC_SLV_FOV,
     "Lock the field of view. Animated. Zoom lenses only. (Experts only!) Right-, shift-, or control-click to "
     "delete/truncate/remove all keys."},
    {IDC_SLV_SOFT_MORE,
     "Bring up the soft-lock control panel. Lights up if path, distance, or field of view constraints are present "
     "on any frame. (Experts only!)"},
    {IDC_SLV_LOCK_HOLD,
     "Camera is temporarily holding position, as if on a tripod. Animated. Right-, shift-, or control-click to "
     "delete/truncate/remove all keys."},
};

// Once per dialog: limits, fixed lists and button styles. Values and enabling are left to
// SolverPanelRefresh.
void Setup(HWND dlg) {
  AttachTipTable(dlg, kTips);
  // Lowest value, starting value, highest value and step. The world size starts at 100 and is kept
  // above zero by its lower limit of 0.001; the two frame spinners start at frame 0 and cannot go
  // below it.
  SpinnerSetup(GetDlgItem(dlg, IDC_SLV_WORLD), SPK_PLAIN, 0.001, 100, 1e30, 1.0);
  SpinnerSetup(GetDlgItem(dlg, IDC_SLV_BEGIN), SPK_FRAME, 0, 0, 100000000, 1.0);
  SpinnerSetup(GetDlgItem(dlg, IDC_SLV_END), SPK_FRAME, 0, 0, 100000000, 1.0);
  // The technique texts are the same for every document, so they are filled in once. The second
  // list depends on the chosen technique and is filled by the refresh. Clearing first keeps the
  // rows from doubling if the dialog already has some.
  SendDlgItemMessageA(dlg, IDC_SLV_MODE, CB_RESETCONTENT, 0, 0);
  for (const char* t : kSolverModeTexts)
    SendDlgItemMessageA(dlg, IDC_SLV_MODE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
  if (Butt* b = ButtOf(dlg, CMD_GO)) b->large = 1;
  // The lock buttons and the hold button stay pressed after a click, as they show a state instead
  // of starting an action.
  for (int id : kLockIds)
    if (Butt* b = ButtOf(dlg, id)) b->toggle = 1;
  if (Butt* b = ButtOf(dlg, IDC_SLV_LOCK_HOLD)) b->toggle = 1;
}

void Command(SceneDoc& doc, const PanelEvent& e) {
  // The logic changes the document and answers with what is left for the window side. Opening or
  // closing a companion window is the part it cannot do itself; other answers need nothing more
  // here.
  switch (SolverPanelCommand(doc, e.id, e.code, KeysHeld(), e.checked, e.sel)) {
    case SPA_TOGGLE_FILTER: TogglePathFilterControl(doc); break;
    case SPA_TOGGLE_ADVANCED: ToggleAdvancedSolver(doc); break;
    case SPA_TOGGLE_LOCKS: ToggleLockControls(doc); break;
    default: break;
  }
}

// False hands the message on to the host, so just spinner notifications are consumed, even when no
// document or spinner is found. Result is 0 without a document and 1 otherwise.
bool SpinnerMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM, INT_PTR* result) {
  if (msg != WM_SPINNER_NOTIFY) return false;
  *result = 0;
  SceneDoc* doc = Doc(hwnd);
  if (!doc) return true;
  *result = 1;
  // Spinner id in the low word, event flags in the high word.
  const int id = LOWORD(wparam), flags = HIWORD(wparam);
  Spinner* s = ControlOf<Spinner>(GetDlgItem(hwnd, id));
  // The logic still hears of an unknown id, with value 0 and no place to return a number.
  if (!s) {
    SolverPanelSpinner(*doc, id, flags, 0, KeysHeld(), nullptr);  // logged and ignored
    return true;
  }
  // Starts as the current value and may be replaced by the logic. It is written back when the call
  // returns true and the number differs: if the user enters 20 and the logic sets 15, the spinner
  // is stored with 15; if it leaves 20, nothing is written.
  double shown = s->m.value;
  if (SolverPanelSpinner(*doc, id, flags, s->m.value, KeysHeld(), &shown) && shown != s->m.value)
    SpinnerStore(GetDlgItem(hwnd, id), shown);
  // A cancelled drag may have altered other controls on its way, so the whole panel is read again
  // with flags 0. The window is tested first because the call above can run other code.
  if ((flags & SPN_CANCEL) && IsWindow(hwnd)) SolverPanelRefresh(*doc, hwnd, 0);
  return true;
}

// Id 0 names no single control: this row takes all of the panel's commands, and SolverPanelCommand
// sorts them by id.
const PanelCommandRow kCommands[] = {{0, Command}};

const PanelHostDef kHost = {
    .name = "Solver",
    .dialog = IDD_SOLVER,
    .panel = kPanel,
    .setup = [](HWND dlg, SceneDoc*) { Setup(dlg); },
    .refresh = SolverPanelRefresh,
    .commands = kCommands,
    .message = SpinnerMessage,
};

}  // namespace

// The flags go to SolverPanelValues as well, so the view is gathered for the same kind of refresh
// that is applied here. Inside the skipped block, fields of the view are not read when bit 0 is
// set.
void SolverPanelRefresh(SceneDoc& doc, HWND dlg, WPARAM flags) {
  SolverPanelView v;
  SolverPanelValues(doc, static_cast<int32_t>(flags), &v);
  // Playback leaves out the settings that do not follow the frame. With flags 1 the refresh goes
  // straight to the locks, the field of view's enabling, the hold button and the error text, which
  // may differ from frame to frame.
  if (!(flags & 1)) {
    PanelSetSpinner(dlg, IDC_SLV_BEGIN, v.begin, false);
    SetEnabled(dlg, IDC_SLV_BEGIN, v.beginEnabled);
    PanelSetSpinner(dlg, IDC_SLV_END, v.end, false);
    SetEnabled(dlg, IDC_SLV_END, v.endEnabled);
    PanelSetSpinner(dlg, IDC_SLV_WORLD, v.world, v.worldMarked);
    SelectRow(dlg, IDC_SLV_MODE, v.modeRow);
    // The texts must be in place before the row is selected, since the same row number means
    // different things in the two lists and refilling clears the selection.
    if (v.lowerIsSync)
      FillList(dlg, IDC_SLV_DIRECTION, kSyncTexts, 3);
    else
      FillList(dlg, IDC_SLV_DIRECTION, kDirectionTexts, 7);
    SelectRow(dlg, IDC_SLV_DIRECTION, v.lowerRow);
    SetEnabled(dlg, IDC_SLV_DIRECTION, v.lowerEnabled);
    SetChecked(dlg, IDC_SLV_EFFORT, v.effort);
    SetChecked(dlg, IDC_SLV_CONSTRAIN, v.constrain);
    SetChecked(dlg, IDC_SLV_INDEPENDENT, v.independent);
    // One flag enables both manual boxes, while the begin and end spinners above have a flag each.
    SetEnabled(dlg, IDC_SLV_MANUAL_BEGIN, v.manualEnabled);
    SetChecked(dlg, IDC_SLV_MANUAL_BEGIN, v.manualBegin);
    SetEnabled(dlg, IDC_SLV_MANUAL_END, v.manualEnabled);
    SetChecked(dlg, IDC_SLV_MANUAL_END, v.manualEnd);
    SetEnabled(dlg, IDC_SLV_ALL_WORLD, v.allWorldEnabled);
    SetChecked(dlg, IDC_SLV_ALL_WORLD, v.allWorld);
    // These three buttons open companion windows; their light tells of settings made there, not of
    // the window being open.
    Lit(dlg, IDC_SLV_FILTERING_CONTROL, v.filterLit);
    Lit(dlg, IDC_SLV_SOFT_MORE, v.locksLit);
    Lit(dlg, IDC_SLV_MORE, v.moreLit);
  }
  for (int k = 0; k < 7; ++k) Lit(dlg, kLockIds[k], v.lock[k]);
  SetEnabled(dlg, IDC_SLV_FOV, v.fovEnabled);
  // Check and enabling are set in a single call for the hold button, unlike the locks above.
  if (Butt* b = ButtOf(dlg, IDC_SLV_LOCK_HOLD)) b->SetCheckEnable(v.hold, v.holdEnabled);
  SetText(dlg, IDC_SLV_ERROR, v.error);
}

// Runs the panel's messages through kHost.
INT_PTR CALLBACK SolverPanelProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return PanelHostMessage(kHost, hwnd, msg, wparam, lparam);
}

// Besides the panel itself, this adds the menu entry for path filtering and the lock controls, so
// the companions do not need a registration call of their own.
void RegisterSolverPanel() {
  PanelDialogDef def;
  def.templ = IDD_SOLVER;
  def.proc = SolverPanelProc;
  RegisterPanelDialog(kPanel, def);
  RegisterMenuCommand(IDM_LAUNCH_FILTERING, [](SceneDoc& doc, int32_t) { TogglePathFilterControl(doc); });
  RegisterLockControls();
}
