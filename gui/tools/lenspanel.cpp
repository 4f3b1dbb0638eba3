/*
 * Fills the lens panel and the advanced lens dialogs from view-model structs, and passes clicks
 * and spinner changes back to view-model functions. The three dialog procedures forward to
 * PanelHostMessage with a host table naming the set-up, refresh, command and closing callbacks.
 * The advanced dialogs are built by AdvHost and share placement, tips and closing; g_adv tracks
 * the open one. The solver dialogs lay out their rows from dialog, page and lens model, and a
 * command that changes the rows leaves its window in g_relayout for the next refresh.
 * RegisterLensPanels stores the tip callback and connects the panel and the menu command, so it
 * has to run before the panels are opened.
 */
#include "tools/lenspanel.h"

#include <cstdint>
#include <string>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "controls/butt.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/panelset.h"
#include "controls/execglue.h"
#include "controls/guiarea.h"
#include "controls/panelhost.h"
#include "controls/panels.h"
#include "controls/spinner.h"
#include "foundation/statreg.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/panels/spinal.h"
#include "scene/objlens.h"
#include "scene/objtab.h"
#include "uikit/spinval.h"
#include "viewmodel/panels/lenspanel.h"
#include "viewmodel/panels/lineupui.h"
#include "viewmodel/base/vucache.h"
#include "viewmodel/base/docvalues.h"
#include "foundation/hookform.h"

namespace {

// The same number goes into kLensHost and RegisterPanelDialog; the two must agree.
constexpr int32_t kPanel = 3;
// AdvWindowMessage answers this message by saving the window's placement.
constexpr UINT kWmSaveViewState = 3867;
// The menu command's ID doubles as the placement key, so the advanced dialogs share one remembered
// position whichever lens model is in use.
constexpr int32_t kVucKey = IDM_LAUNCH_ADVLENS;
// Multiplies degrees into radians, the unit the angle spinners are set up in: 45 * kDeg is about
// 0.785.
constexpr double kDeg = 3.14159265358979323846 / 180.0;

HWND g_adv = nullptr;        // the open advanced lens dialog
// Null until RegisterLensPanels stores the callback; AttachTips does nothing while it is null.
DialogTipsFn g_tips = nullptr;

// Gives null while no document is stored in the window's user data, so callers test the result.
SceneDoc* Doc(HWND hwnd) { return reinterpret_cast<SceneDoc*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)); }
Butt* ButtOf(HWND dlg, int id) { return PanelButt(dlg, id); }
Spinner* SpinnerOf(HWND dlg, int id) { return PanelSpinner(dlg, id); }
VucWindow AsVuc(HWND hwnd) { return reinterpret_cast<VucWindow>(hwnd); }

// GetKeyState reports the keys as they were for the message being handled. A key that is down sets
// the high bit, which makes the returned short negative.
int32_t KeysHeld() {
  return (GetKeyState(VK_SHIFT) < 0 ? LENSKEY_SHIFT : 0) | (GetKeyState(VK_CONTROL) < 0 ? LENSKEY_CTRL : 0);
}
// Reads the keys as they are at the moment of the call, not as of the message. The solver dialogs
// use this form, the lens panel and the basic advanced dialog the one above.
int32_t AsyncKeys() {
  return (GetAsyncKeyState(VK_SHIFT) < 0 ? LENSKEY_SHIFT : 0) | (GetAsyncKeyState(VK_CONTROL) < 0 ? LENSKEY_CTRL : 0);
}

// Controls change only when what they show changes.
void SetCheck3(HWND dlg, int id, int state) {
  // A state of 2 is the third, indeterminate look; any other nonzero state counts as checked.
  const WPARAM want = state == 2 ? BST_INDETERMINATE : state ? BST_CHECKED : BST_UNCHECKED;
  if (static_cast<WPARAM>(SendDlgItemMessageA(dlg, id, BM_GETCHECK, 0, 0)) != want)
    SendDlgItemMessageA(dlg, id, BM_SETCHECK, want, 0);
}
void SetEnabled(HWND dlg, int id, bool on) { PanelSetEnabled(dlg, id, on); }
void SetText(HWND dlg, int id, const std::string& text) { PanelSetText(dlg, id, text); }
// Shows a value together with its key mark, or blank. A blank spinner stores its own number back,
// so the hidden number survives: a focal length of 0 arrives with blank set and leaves, say, 35 in
// place, where 0 would lie under the spinner's minimum of 1.
void SetSpinner(HWND dlg, int id, double v, bool keyed, bool blank = false) {
  Spinner* s = SpinnerOf(dlg, id);
  if (!s) return;
  // Worked out before the two flags are overwritten. Otherwise a change of mark alone, with the
  // same number, would go unnoticed and not be redrawn.
  const bool mark = s->m.keyed != (keyed ? 1 : 0) || s->m.noValue != (blank ? 1 : 0);
  s->m.keyed = keyed ? 1 : 0;
  s->m.noValue = blank ? 1 : 0;
  if (s->m.Store(blank ? s->m.value : v) || mark) RedrawNow(s->window);
}
// A row of -1 clears the selection. It also equals what CB_GETCURSEL returns when nothing is
// selected, so clearing twice sends nothing the second time.
void SelectRow(HWND dlg, int id, int row) {
  if (SendDlgItemMessageA(dlg, id, CB_GETCURSEL, 0, 0) != row)
    SendDlgItemMessageA(dlg, id, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
}
void Lit(HWND dlg, int id, bool on) {
  Butt* b = ButtOf(dlg, id);
  // Only a positive check counts as lit, so the test compares on and off rather than the raw
  // numbers.
  if (b && (b->check > 0) != on) {
    b->SetCheck(on ? 1 : 0);
    RedrawNow(b->window);
  }
}
void ShowControl(HWND dlg, int id, bool on) {
  HWND w = GetDlgItem(dlg, id);
  if (w && (IsWindowVisible(w) != FALSE) != on) ShowWindow(w, on ? SW_SHOWNA : SW_HIDE);
}
// Note the argument order: minimum, starting value, maximum, step. A negative decimals count keeps
// what SpinnerSetup left, whereas 0 is a real request for no decimals.
void Setup(HWND dlg, int id, int32_t kind, double lo, double v, double hi, double step, int32_t decimals = -1) {
  HWND w = GetDlgItem(dlg, id);
  if (!w) return;
  SpinnerSetup(w, kind, lo, v, hi, step);
  if (decimals >= 0) SpinnerSetDecimals(w, decimals);
}
void Redraw(SceneDoc& doc) { CurrentMenuHooks().RedrawAll(doc); }

void RestorePlacement(HWND hwnd) {
  // Besides finding the stored place, this attaches the window to its entry; AdvClosing detaches
  // it again.
  VucEntry* e = VucAttach(kVucKey, 0, 1, AsVuc(hwnd));
  VucRect r;
  // An empty rectangle, where right is not beyond left, is ignored and the window stays where it
  // was created. Only the corner is used: SWP_NOSIZE keeps the dialog's own size.
  if (e && e->GetPlacement(r) && r.right > r.left)
    SetWindowPos(hwnd, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- tip tables

const TipEntry kLensPanelTips[] = {
    {1669, "Lens focal length is known (fixed or zooming)"},
    {1670, "Lens focal length is unknown, but does not zoom."},
    {1671, "No zoom, and an estimated FOV/FL is set up. Check sensor (plate) width!"},
    {1672, "Lens can zoom."},
    {1136, "Make a key on the focal length."},
    {1128,
     "Calculate lens quadratic distortion during solving (with many points). For advanced lens types, whether the "
     "primary distortion coefficient is in Calculate mode."},
    {1130,
     "Lens field of view (degrees). Do NOT compare to on-set values if distortion is present---run the Lens/True "
     "Field of View script. For fisheyes, this is *your* *desired* field of view of the linearized output and must "
     "be *specified*. Not the same as a fisheye's stated maximum field of view! Always well less than 180."},
    {1131,
     "Lens focal length (mm). Do NOT compare to on-set values if distortion is present---run the Lens/True Field of "
     "View script. For fisheyes, this reflects/changes the 'scale' factor. Inherently inaccurate for Equisolid "
     "lenses, see k1 on wikipedia's fisheye page. Sensor width on Shot/Edit Shot MUST be correct to use this."},
    {2414,
     "Select the lens model to be used. Changing to an incompatible model will clear and reset all the parameters, "
     "so exercise care and set this initially."},
    {1134,
     "Lens distortion coefficient, quadratic for traditional mode, or the primary distortion coefficient for "
     "advanced modes."},
    {1081, "Add new distortion/alignment lines in camera view."},
    {1084, "Kill the selected distortion/alignment line. Control-click for all."},
    {1606, "Alignment specifications for selected line"},
    {1608, "Length of selected line"},
    {1609, "Frame at which lines are defined, click to go there, right-click to set to current frame."},
    {1610, "Align scene to match lines. Control-click for all. Shift: try harder."},
    {1611, "Swap beginning and end of line"},
    {2005, "Weight to keep stereo FOVs the same, 60=nominal, 0=off. Warning: lenses are never *identical*!"},
    {2270,
     "Launches the control panel for additional lens distortion calculations. Lights up if any additional items are "
     "being calculated."},
    {1895, "Run the lens workflow script"},
    {0, nullptr}};
TipTable kLensPanelTable = {"lenspan", kLensPanelTips, nullptr};
StaticRegistration<TipTable> kLensPanelReg(TipTableList, kLensPanelTable);

const TipEntry kAdvLensTips[] = {
    {2271, "Calculate a quadratic distortion value."},
    {2280, "Quadratic distortion value. If Zooming Distortion is on, this value will change with the zooming lens FOV."},
    {2272, "Calculate a cubic distortion value."},
    {2281, "Cubic distortion value. If Zooming Distortion is on, this value will change with the zooming lens FOV."},
    {2273, "Calculate a quartic distortion value."},
    {2282, "Quartic distortion value. If Zooming Distortion is on, this value will change with the zooming lens FOV."},
    {2274, "Calculate the lens center. Requires a complex shot and many trackers!"},
    {2283, "Horizontal (U) position of lens center. "},
    {2284, "Vertical (V) position of lens center. "},
    {2275,
     "Calculate the ratio of the vertical to horizontal distortion, for anamorphic lenses. A quadratic, cubic, or "
     "quartic distortion value must *already* be nonzero! Requires a complex shot and many trackers!"},
    {2285, "The ratio of the vertical to horizontal distortion, for anamorphic lenses.  Default: 1.0. May be negative."},
    {2276,
     "Calculate the ratio of height zoom to width zoom for anamorphic focus-breathing (zoom) shots. Requires a "
     "complex shot and many trackers!"},
    {2286, "The ratio of height zoom to width zoom (slope) for anamorphic focus-breathing (zoom) shots. "},
    {2277,
     "Calculate the field of view where the stated image aspect ratio is exactly right! The slope must already NOT "
     "be 1.0. Requires a very complex shot and many trackers!"},
    {2287,
     "The field of view where the stated image aspect ratio is exactly right, ie no squash-slope correction must be "
     "applied."},
    {2278,
     "When set (for zoom shots), the quadratic, cubic, and quartic distortion values will be linked to the zooming "
     "FOV, so that less distortion is applied on tighter shots."},
    {2279,
     "Calculate a rolling shutter value during the solve. When off, any rolling shutter from the shot setup panel is "
     "applied FIRST, before the solve, and the value at right is ignored."},
    {2288,
     "The rolling shutter value calculated by the solver, if this feature is enabled at left. This value is "
     "different from the value on the shot setup panel, and is unused if the solver calculation is not enabled. "
     "Either ways, when rolling shutter is specified or calculated, the 2D and 3D tracker positions will not match. "},
    {2289, "Disable distortion calculations and reset everything to their nominal values, which are NOT all zeros"},
    {0, nullptr}};
TipTable kAdvLensTable = {"advlens", kAdvLensTips, nullptr};
StaticRegistration<TipTable> kAdvLensReg(TipTableList, kAdvLensTable);

const TipEntry kSolverTips[] = {
    {2414,
     "Select the lens model to be used. Changing to an incompatible model will clear and reset all the parameters, "
     "so exercise care and set this initially."},
    {2294, "With great power comes great responsibility... described here."},
    {2515,
     "Add a key at the current value at the current frame for every parameter in 'Animate at keys' mode, to indicate "
     "that its value should be solved on this frame. If control key is down, add keys on any frame with an existing "
     "key."},
    {2516, "Go backwards to the next previous frame containing a key on any of the lens parameters."},
    {2517, "Go forwards to the next following frame containing a key on any of the lens parameters."},
    {2289,
     "Reset all parameters to their default value, without removing any keys. If clicked while holding control, all "
     "keys are removed; while holding shift, all following keys are truncated. With control and shift, all keys are "
     "removed and the solving modes are reset also."},
    {0, nullptr}};
// The five dialogs show the same tips but have a table name each. SolverTable picks by index, so
// the order here and its switch must be changed together.
TipTable kSolverTables[5] = {{"advrad4lens", kSolverTips, nullptr},
                             {"advana6lens", kSolverTips, nullptr},
                             {"advana6Mlens", kSolverTips, nullptr},
                             {"advmodlens", kSolverTips, nullptr},
                             {"advfishlens", kSolverTips, nullptr}};
StaticRegistration<TipTable> kSolverReg0(TipTableList, kSolverTables[0]);
StaticRegistration<TipTable> kSolverReg1(TipTableList, kSolverTables[1]);
StaticRegistration<TipTable> kSolverReg2(TipTableList, kSolverTables[2]);
StaticRegistration<TipTable> kSolverReg3(TipTableList, kSolverTables[3]);
StaticRegistration<TipTable> kSolverReg4(TipTableList, kSolverTables[4]);

const TipTable* SolverTable(int32_t dialog) {
  switch (dialog) {
    case IDD_RAD4LENS: return &kSolverTables[0];
    case IDD_ANA6LENS: return &kSolverTables[1];
    case IDD_ANA6MLENS: return &kSolverTables[2];
    case IDD_MODLENS: return &kSolverTables[3];
    // Serves the fisheye dialog, and any ID not listed above.
    default: return &kSolverTables[4];
  }
}

void AttachTips(SceneDoc* doc, const TipTable* table, HWND dlg) {
  if (g_tips) g_tips(doc, table, dlg, true);
}

// ---- the Lens panel

void LensPanelInit(SceneDoc& doc, HWND dlg) {
  FillLensModelCombo(dlg);
  LensPanelView v;
  LensPanelValues(doc, &v);
  // Field of view runs from 1 to 175 degrees in steps of 0.01, held in radians: about 0.017 to
  // 3.054.
  Setup(dlg, IDC_LNS_FOV, SPK_ANGLE, 1 * kDeg, 45 * kDeg, 175 * kDeg, 0.01 * kDeg);
  Setup(dlg, IDC_LNS_FOCAL, SPK_PLAIN, 1, 35, 1000, 0.02);
  Setup(dlg, IDC_LNS_WEIGHT, SPK_PLAIN, 0, 0, 120, 0.5);
  // Model 1 has a fixed range of -1 to 1 with five decimals. The other models bring their own
  // limits and default for parameter 0, shown with six.
  if (v.model == 1)
    Setup(dlg, IDC_LNS_DISTORT, SPK_PLAIN, -1, 0, 1, 0.001, 5);
  else
    Setup(dlg, IDC_LNS_DISTORT, SPK_PLAIN, v.distortMin, LensPanelParmDefault(v.model, 0), v.distortMax, 0.001, 6);
  // Starts from the active object, which GetExaminedObject can replace through the pointer.
  int32_t o = doc.activeObject;
  GetExaminedObject(doc, &o);
  // The length step follows the size of the scene, at 0.005 of it: a world size of 200 gives a
  // step of 1. Without a camera 100 is assumed, which gives 0.5.
  const double world = v.camera >= 0 ? ObjectWorldSize(doc, o) : 100.0;
  Setup(dlg, IDC_LNS_LENGTH, SPK_DIST, 0, 0, 1e30, 0.005 * world);
  // Makes the button latch, so its check state tells LensCommand whether line adding is on.
  if (Butt* b = ButtOf(dlg, IDC_LNS_ADDLINE)) b->toggle = 1;
  // Emptied first, so that filling the list again would not double its rows. LensPanelRefresh
  // selects by index, which relies on the rows keeping the order of kChecklineRowTexts.
  SendDlgItemMessageA(dlg, IDC_LNS_ORIENT, CB_RESETCONTENT, 0, 0);
  for (const char* t : kChecklineRowTexts)
    SendDlgItemMessageA(dlg, IDC_LNS_ORIENT, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
}

void LensPanelRefresh(SceneDoc& doc, HWND dlg) {
  LensPanelView v;
  LensPanelValues(doc, &v);
  SetSpinner(dlg, IDC_LNS_FOV, v.fov, v.fovKeyed);
  SetSpinner(dlg, IDC_LNS_FOCAL, v.focal, v.focalKeyed, v.focal == 0);
  // Compares each button with the one ID the view names, so at most one of the four is checked.
  for (int id : {IDC_LNS_KNOWN, IDC_LNS_FIXED, IDC_LNS_ESTIMATE, IDC_LNS_ZOOM}) SetCheck3(dlg, id, id == v.modeRadio);
  SetText(dlg, IDC_LNS_SENSOR, v.sensor);
  if (AreaServices.attachTooltip) {
    static std::string last;
    const std::string tip = LensSensorTip(doc);
    if (tip != last) {
      GuiItem item;
      item.tooltip = tip;
      AreaServices.attachTooltip(GetDlgItem(dlg, IDC_LNS_SENSOR), item);
      last = tip;
    }
  }
  SetEnabled(dlg, IDC_LNS_WEIGHT, v.weightEnabled);
  // A disabled weight is also blanked, so no number is shown that has no effect; the length
  // spinner below is treated the same way.
  SetSpinner(dlg, IDC_LNS_WEIGHT, v.weight, false, !v.weightEnabled);
  SelectRow(dlg, IDC_LNS_MODEL, v.modelPos);
  SetSpinner(dlg, IDC_LNS_DISTORT, v.distort, v.distortKeyed);
  SetCheck3(dlg, IDC_LNS_CALCDIST, v.calcState);
  Lit(dlg, IDC_LNS_MORE, v.moreLit);
  Lit(dlg, IDC_LNS_MAKEKEY, v.keyIcon == 7);
  Lit(dlg, IDC_LNS_ADDLINE, v.addLine);
  SetEnabled(dlg, IDC_LNS_ORIENT, v.cklEnabled);
  // An enabled list with a negative row keeps its present selection. Only a disabled list is
  // cleared.
  if (v.cklEnabled) {
    if (v.cklRow >= 0) SelectRow(dlg, IDC_LNS_ORIENT, v.cklRow);
  } else {
    SelectRow(dlg, IDC_LNS_ORIENT, -1);
  }
  SetEnabled(dlg, IDC_LNS_KILLLINE, v.killEnabled);
  SetEnabled(dlg, IDC_LNS_LENGTH, v.lengthEnabled);
  SetSpinner(dlg, IDC_LNS_LENGTH, v.length, false, !v.lengthEnabled);
  SetText(dlg, IDC_LNS_FRAME, v.frameCaption);
}

void LensCommand(SceneDoc& doc, const PanelEvent& e) {
  Butt* b = ButtOf(e.dlg, e.id);
  // Read before the command runs, so LensPanelCommand sees the Add button as the click left it.
  const int32_t latched = b && b->check > 0;
  // The view model does the work and returns an action where a window is concerned: toggling the
  // advanced dialog, opening the shot editor or releasing the Add button.
  switch (LensPanelCommand(doc, e.id, e.code, KeysHeld(), e.checked, e.sel, latched)) {
    case LPA_TOGGLE_ADV: ToggleAdvLensControls(doc); break;
    // Sent, not posted, so the main window has handled the command before this returns.
    case LPA_EDIT_SHOT: SendMessageA(AppMainWnd, WM_COMMAND, IDM_SHOT_EDIT, 0); break;
    case LPA_UNLATCH_ADD: Lit(e.dlg, IDC_LNS_ADDLINE, false); break;
    default: break;
  }
}

bool LensSpinnerMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM, INT_PTR* result) {
  if (msg != WM_SPINNER_NOTIFY) return false;
  SceneDoc* doc = Doc(hwnd);
  *result = doc ? 1 : 0;
  // Without a document the notification still counts as handled, with a result of 0.
  if (!doc) return true;
  // The low word is the spinner's ID and the high word its flags: a wparam of 0x00080000 + id
  // means flags 8 for that spinner.
  const int id = LOWORD(wparam), flags = HIWORD(wparam);
  Spinner* s = SpinnerOf(hwnd, id);
  LensPanelSpinner(*doc, id, flags, s ? s->m.value : 0, KeysHeld());
  // Flag 8 marks the release, and the panel is re-read only then, not at each step of a drag. The
  // window is tested first because the handler may have closed it.
  if ((flags & 8) && IsWindow(hwnd)) LensPanelRefresh(*doc, hwnd);
  return true;
}

const PanelCommandRow kLensCommands[] = {{0, LensCommand}};

const PanelHostDef kLensHost = {
    .name = "Lens",
    .dialog = IDD_LENS,
    .panel = kPanel,
    .setup =
        [](HWND dlg, SceneDoc* doc) {
          if (!doc) return;
          LensPanelInit(*doc, dlg);
          AttachTips(doc, &kLensPanelTable, dlg);
        },
    .refresh = PanelRefresh<LensPanelRefresh>,
    .commands = kLensCommands,
    .message = LensSpinnerMessage,
    .closed =
        [](HWND, SceneDoc* doc) {
          if (!doc) return;
          // Ends a drag that was still under way on one of this panel's controls. The ID range
          // leaves out the advanced dialogs' controls, which AdvClosed looks after.
          if (LensDragControl() >= IDC_LNS_FOV && LensDragControl() < IDC_ADV_CALC0) LensDialogDestroyed(*doc);
          // Clears the mode along with the panel, so it does not stay on after its button is gone.
          UiState(*doc).create_ckl_mode = 0;
        },
};

// ---- the advanced lens dialogs: shared handling

void AdvOpened(SceneDoc* doc, HWND hwnd, const TipTable* tips) {
  // Placed before it is shown, so the window does not appear in one spot and jump to another.
  // SW_SHOWNA then shows it without taking the activation.
  RestorePlacement(hwnd);
  ShowWindow(hwnd, SW_SHOWNA);
  AttachTips(doc, tips, hwnd);
  // Paired with RemoveRefreshWindow in AdvClosed; a window left in the list would be a dead
  // handle.
  AddRefreshWindow(hwnd);
}

// Esc and the close box end the window, without events; its place is kept.
bool AdvWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM, INT_PTR* result) {
  *result = msg == WM_CLOSE ? 1 : 0;
  // The dialog manager turns Esc into IDCANCEL, which is obeyed only once a document is attached.
  // WM_CLOSE is obeyed in either case.
  if ((msg == WM_COMMAND && LOWORD(wparam) == IDCANCEL && Doc(hwnd)) || msg == WM_CLOSE) {
    DestroyWindow(hwnd);
    return true;
  }
  if (msg != kWmSaveViewState) return false;
  VucSaveWindow(AsVuc(hwnd));
  return true;
}

// Undoes the attachment made by RestorePlacement while the handle can still be passed on.
void AdvClosing(HWND hwnd, SceneDoc*) { VucDetach(AsVuc(hwnd)); }

void AdvClosed(HWND hwnd, SceneDoc* doc) {
  RemoveRefreshWindow(hwnd);
  // Ends a drag on an advanced control, so that it does not stay open once its spinner is gone.
  if (doc && LensDragControl() >= IDC_ADV_QUAD) LensDialogDestroyed(*doc);
  // Compared first, so that the end of one window cannot wipe the handle of another that has taken
  // its place.
  if (g_adv == hwnd) g_adv = nullptr;
}

// A spinner's value as the dialog's spinner function takes it; a release refreshes.
template <void (*F)(SceneDoc&, HWND, int, int, double)>
bool AdvSpinner(SceneDoc& doc, HWND dlg, int id, int flags) {
  Spinner* s = SpinnerOf(dlg, id);
  F(doc, dlg, id, flags, s ? s->m.value : 0);
  return (flags & 8) != 0;
}

void AdvLensRefresh(SceneDoc& doc, HWND dlg) {
  AdvLensView v;
  AdvLensValues(doc, &v);
  SelectRow(dlg, IDC_LNS_MODEL, v.modelPos);
  // Check boxes and spinners have consecutive IDs in the same order, so index k pairs
  // IDC_ADV_CALC0 + k with IDC_ADV_QUAD + k. Renumbering either group breaks the pairing.
  for (int k = 0; k < 9; ++k) SetCheck3(dlg, IDC_ADV_CALC0 + k, v.checks[k]);
  // The key mark can appear on the first three spinners alone: with zoomMarked set, k = 2 is
  // marked and k = 3 is not.
  for (int k = 0; k < 9; ++k) SetSpinner(dlg, IDC_ADV_QUAD + k, v.values[k], k < 3 && v.zoomMarked, v.blank[k]);
  SetEnabled(dlg, IDC_ADV_ROLL, v.rollEnabled);
}

void AdvLensSetup(HWND hwnd, SceneDoc* doc) {
  FillLensModelCombo(hwnd);
  for (int id : {IDC_ADV_QUAD, IDC_ADV_CUBIC, IDC_ADV_QUART}) Setup(hwnd, id, SPK_PLAIN, -1, 0, 1, 0.001, 5);
  for (int id : {IDC_ADV_CTRU, IDC_ADV_CTRV}) Setup(hwnd, id, SPK_PLAIN, -2, 0, 2, 0.001, 4);
  for (int id : {IDC_ADV_ECC, IDC_ADV_SLOPE}) Setup(hwnd, id, SPK_PLAIN, -10, 1, 10, 0.001, 4);
  // The angle starts at 60 degrees, about 1.047 radians, and cannot pass 160.
  Setup(hwnd, IDC_ADV_SQFOV, SPK_ANGLE, 0, 60 * kDeg, 160 * kDeg, 0.02 * kDeg, 2);
  Setup(hwnd, IDC_ADV_ROLL, SPK_PLAIN, -1.25, 0, 1.25, 0.001, 4);
  // Comes last, so the window is shown with its list filled and its ranges set.
  AdvOpened(doc, hwnd, &kAdvLensTable);
}

// Drops the window argument to fit the function form that AdvSpinner expects.
void AdvLensSpin(SceneDoc& doc, HWND, int id, int flags, double v) { AdvLensSpinner(doc, id, flags, v); }

const PanelCommandRow kAdvLensCommands[] = {
    {0, [](SceneDoc& doc, const PanelEvent& e) { AdvLensCommand(doc, e.id, e.code, KeysHeld(), e.sel); }},
};

// An advanced lens dialog: its own set-up, refresh, commands and spinners;
// the window's handling shared.
constexpr PanelHostDef AdvHost(int32_t dialog, int32_t (*dialogOf)(SceneDoc&), void (*setup)(HWND, SceneDoc*),
                               void (*refresh)(SceneDoc&, HWND, WPARAM), const PanelCommandRow* commands,
                               bool (*spinner)(SceneDoc&, HWND, int, int)) {
  return {.name = "Advanced lens",
          .dialog = dialog,
          .dialogOf = dialogOf,
          .setup = setup,
          .refresh = refresh,
          .commands = commands,
          .spinner = spinner,
          .message = AdvWindowMessage,
          .closing = AdvClosing,
          .closed = AdvClosed};
}

const PanelHostDef kAdvLensHost =
    AdvHost(IDD_ADVLENS, nullptr, AdvLensSetup, PanelRefresh<AdvLensRefresh>, kAdvLensCommands, AdvSpinner<AdvLensSpin>);

// ---- the solver-control panels

// The shot's lens model's dialog, chosen as it opens.
int32_t SolverDialogFor(SceneDoc& doc) {
  // A negative index means there is no camera; model 1 is assumed then, as in SolverLayout.
  const int32_t c = LensCamera(doc);
  return AdvLensDialogOf(c >= 0 ? GetObjAdvLensType(doc, c) : 1);
}

// Declared ahead because of a circle: DialogOf needs the table, and the table's callbacks need
// DialogOf. Without extern this would be a definition lacking its initializer.
extern const PanelHostDef kSolverHost;
int32_t DialogOf(HWND hwnd) { return PanelDialogOf(kSolverHost, hwnd); }
HWND g_relayout = nullptr;  // a command changed which rows the dialog shows

// Rebuilds the nine row slots, each a label, a spinner and a mode button, for the dialog's current
// page. It writes starting values and state 0, so SolverRefresh has to follow to show the real
// ones.
void SolverLayout(SceneDoc& doc, HWND dlg) {
  const int32_t dialog = DialogOf(dlg);
  const int32_t c = LensCamera(doc);
  const int32_t model = c >= 0 ? GetObjAdvLensType(doc, c) : 1;
  // Only dialogs with several pages are asked for their current page; the others use page 0.
  const int32_t page = SolverDialogPages(dialog) > 1 ? SolverDialogPage(dialog) : 0;
  for (int32_t k = 0; k < 9; ++k) {
    const SolverRow row = SolverDialogRow(dialog, page, k);
    // Parameter rows need a model that this dialog serves. After a switch to a foreign model they
    // are hidden, while the rolling shutter and anamorphic distance rows remain.
    const bool shown = row.kind != SCROW_NONE && (row.kind != SCROW_PARM || SolverDialogHasModel(dialog, model));
    ShowControl(dlg, IDC_SC_LABEL0 + k, shown);
    ShowControl(dlg, IDC_SC_SPIN0 + k, shown);
    ShowControl(dlg, IDC_SC_MODE0 + k, shown);
    if (!shown) continue;
    const SolverSpinSetup s = SolverRowSetup(dialog, model, row);
    Setup(dlg, IDC_SC_SPIN0 + k, s.kind, s.minimum, s.value, s.maximum, 0.001, s.decimals);
    if (Spinner* sp = SpinnerOf(dlg, IDC_SC_SPIN0 + k)) {
      // Equal normal limits, such as 0 and 0, mean that the row has none, and the full range is
      // used instead.
      sp->m.normalMin = s.normalLo != s.normalHi ? s.normalLo : s.minimum;
      sp->m.normalMax = s.normalLo != s.normalHi ? s.normalHi : s.maximum;
      RedrawNow(sp->window);  // a new page's set-up shows at once
    }
    const char* label = row.kind == SCROW_ROLL      ? "Rolling shutter"
                        : row.kind == SCROW_ANADIST ? "Anam.Distance"
                                                    : LensPanelParmName(model, row.parm);
    // A parameter without a name gives a null label, shown as empty text.
    SetDlgItemTextA(dlg, IDC_SC_LABEL0 + k, label ? label : "");
    if (Butt* b = ButtOf(dlg, IDC_SC_MODE0 + k)) {
      // The old states go first; otherwise each page change would add its texts behind those of
      // the page before.
      b->ClearStates();
      const int32_t n = SolverRowStates(model, row);
      for (int32_t i = 0; i < n; ++i) b->AddStateText(kSolveModeTexts[i]);
      b->state = 0;
      RedrawNow(b->window);
    }
  }
}

void SolverRefresh(SceneDoc& doc, HWND dlg) {
  // Must precede the value updates below, since the layout resets the spinners and mode buttons
  // that they fill.
  if (g_relayout == dlg) SolverLayout(doc, dlg);
  // Cleared whichever dialog was waiting, so the layout is done once and not on later refreshes.
  g_relayout = nullptr;
  const int32_t dialog = DialogOf(dlg);
  SolverPanelLook v;
  SolverControlValues(doc, dialog, &v);
  SelectRow(dlg, IDC_LNS_MODEL, v.modelPos);
  // The model list above is already right; the rows are left alone because their view belongs to
  // another dialog.
  if (!v.own) return;  // about to be replaced
  // This list works as a menu of actions, so it returns to its first row at every refresh.
  SelectRow(dlg, IDC_SC_SETMOST, 0);
  const int32_t pages = SolverDialogPages(dialog);
  for (int32_t p = 0; p < pages; ++p) Lit(dlg, IDC_SC_PAGE0 + p, p == SolverDialogPage(dialog));
  for (int32_t k = 0; k < 9; ++k) {
    const SolverRowView& r = v.rows[k];
    // A hidden row keeps its old contents; SolverLayout sets it up anew before it is shown again.
    if (!r.shown) continue;
    SetSpinner(dlg, IDC_SC_SPIN0 + k, r.value, r.keyed);
    SetEnabled(dlg, IDC_SC_SPIN0 + k, r.enabled);
    if (Butt* b = ButtOf(dlg, IDC_SC_MODE0 + k))
      if (b->state != r.state) {
        b->SetState(r.state);
        RedrawNow(b->window);
      }
  }
}

void SolverSetup(HWND hwnd, SceneDoc* doc) {
  const int32_t dialog = DialogOf(hwnd);
  FillLensModelCombo(hwnd);
  SendDlgItemMessageA(hwnd, IDC_SC_SETMOST, CB_RESETCONTENT, 0, 0);
  for (const char* t : kSetMostTexts) SendDlgItemMessageA(hwnd, IDC_SC_SETMOST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
  // One fisheye dialog serves several lens types, so its title is taken from the type; 0 is passed
  // when there is no camera.
  if (dialog == IDD_FISHLENS && doc) {
    const int32_t c = LensCamera(*doc);
    SetWindowTextA(hwnd, FisheyeCaption(c >= 0 ? GetObjAdvLensType(*doc, c) : 0));
  }
  // The first layout is made directly, because g_relayout is set only by commands.
  if (doc) SolverLayout(*doc, hwnd);
  // Holding either button down keeps stepping from key to key.
  for (int id : {IDC_SC_PREVKEY, IDC_SC_NEXTKEY})
    if (Butt* b = ButtOf(hwnd, id)) b->autoRepeat = 1;
  AdvOpened(doc, hwnd, SolverTable(dialog));
}

void SolverSpin(SceneDoc& doc, HWND dlg, int id, int flags, double v) {
  // One handler serves all the solver dialogs, so the dialog's ID is looked up at each event.
  SolverControlSpinner(doc, DialogOf(dlg), id, flags, v, AsyncKeys());
}

const PanelCommandRow kSolverCommands[] = {
    {0, [](SceneDoc& doc, const PanelEvent& e) {
       // Set by the command through the pointer when the visible rows have to change.
       bool relayout = false;
       SolverControlCommand(doc, DialogOf(e.dlg), e.id, e.code, AsyncKeys(), e.sel, &relayout);
       if (relayout) g_relayout = e.dlg;  // laid out again by the refresh after it
     }},
};

// The dialog ID is 0 because SolverDialogFor picks the real one from the lens model as the window
// opens.
const PanelHostDef kSolverHost =
    AdvHost(0, SolverDialogFor, SolverSetup, PanelRefresh<SolverRefresh>, kSolverCommands, AdvSpinner<SolverSpin>);

// ---- hooks

// The program's form holds the scene form of "Align!" it runs under the wait cursor.
class Win32LensUiHooks final : public LensUiHooks {
 public:
  explicit Win32LensUiHooks(LensUiHooks& scene) : scene_(scene) {}
  bool SwapAdvLensDialog(SceneDoc& doc, bool always) override {
    // Only the program's own document has these windows, and nothing can be posted before the main
    // window exists.
    if (&doc != AppDoc || !AppMainWnd) return false;
    const bool open = g_adv && IsWindow(g_adv);
    // A closed dialog is opened only on request; otherwise there is nothing to swap.
    if (!open && !always) return false;
    // Posted because the caller may be inside a command of this very dialog, which must not be
    // destroyed under it. The order matters: the close is handled first and clears g_adv, so the
    // menu command then finds no window and opens the dialog for the new model. The other way
    // round, the toggle would merely close the old one.
    if (open) PostMessageA(g_adv, WM_CLOSE, 0, 0);
    PostMessageA(AppMainWnd, WM_COMMAND, IDM_LAUNCH_ADVLENS, 0);
    return true;
  }
  // The field-of-view and focal-length spinners drag through spinal editing.
  void SpinalBegin(SceneDoc& doc, int32_t kind) override { ::SpinalBegin(doc, kind); }
  // The leading :: selects the free function. Without it the name would find this method, which
  // would call itself without end.
  void SpinalDrag(SceneDoc& doc) override { ::SpinalDrag(doc); }
  void SpinalRelease(SceneDoc& doc) override { ::SpinalRelease(doc); }
  void SpinalAbort(SceneDoc& doc) override { ::SpinalAbort(doc); }
  // The fits run under the wait cursor; their boxes are owned by the main window.
  bool AlignToCheckLines(SceneDoc& doc, int32_t o, int32_t frame, bool fine, bool ask) override {
    // SetCursor returns the cursor it replaces, which is put back once the wrapped hooks have
    // finished.
    HCURSOR was = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    const bool done = scene_.AlignToCheckLines(doc, o, frame, fine, ask);
    SetCursor(was);
    return done;
  }

 private:
  // Borrowed, not owned: the wrapped hooks must outlive this object.
  LensUiHooks& scene_;
};

}  // namespace

// Shared by the lens panel and the advanced dialogs. Row p holds the text for position p, the
// numbering the views' modelPos uses in SelectRow, so the order must not be changed here alone. A
// dialog without the list is left as it is.
void FillLensModelCombo(HWND dialog) {
  HWND list = GetDlgItem(dialog, IDC_LNS_MODEL);
  if (!list) return;
  SendMessageA(list, CB_RESETCONTENT, 0, 0);
  for (int32_t p = 0; p < LENS_MODEL_COUNT; ++p)
    SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LensModelComboText(p)));
}

INT_PTR CALLBACK LensPanelProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return PanelHostMessage(kLensHost, hwnd, msg, wparam, lparam);
}
INT_PTR CALLBACK AdvLensControlsProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return PanelHostMessage(kAdvLensHost, hwnd, msg, wparam, lparam);
}
INT_PTR CALLBACK SolverControlsProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return PanelHostMessage(kSolverHost, hwnd, msg, wparam, lparam);
}

// Tests the handle as well, so callers never get one whose window is gone.
HWND AdvLensDialogWindow() { return g_adv && IsWindow(g_adv) ? g_adv : nullptr; }

void ToggleAdvLensControls(SceneDoc& doc) {
  if (g_adv && IsWindow(g_adv)) {
    // Sent, not posted as in SwapAdvLensDialog, so the window is already gone when this returns.
    SendMessageA(g_adv, WM_CLOSE, 0, 0);
    return;
  }
  // The handle is stored after creation has finished, so g_adv is not yet set while the dialog's
  // set-up runs. The basic dialog has its own procedure; for the others the host table chooses the
  // template.
  g_adv = SolverDialogFor(doc) == IDD_ADVLENS ? OpenPanelWindow(IDD_ADVLENS, AdvLensControlsProc, doc)
                                               : OpenHostedPanel(kSolverHost, SolverControlsProc, doc);
}

void RegisterLensPanels(DialogTipsFn tips) {
  // The callback may be null, in which case the dialogs simply open without tips.
  g_tips = tips;
  PanelDialogDef def;
  def.templ = IDD_LENS;
  def.proc = LensPanelProc;
  RegisterPanelDialog(kPanel, def);
  RegisterMenuCommand(IDM_LAUNCH_ADVLENS, [](SceneDoc& doc, int32_t) { ToggleAdvLensControls(doc); });
}

// Wraps the given hooks: the alignment still reaches them through scene_, while the dialog swap
// and the spinal calls are answered by the class above.
LensUiHooks& ProgramLensUiHooks(LensUiHooks& below) { return HookFormOver<Win32LensUiHooks>(below); }
