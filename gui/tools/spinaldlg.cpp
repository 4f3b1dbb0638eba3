/*
 * Runs the small window that switches spinal path editing and sets its weight and time limits.
 * Input goes through Command and Spin to the portable logic, and Refresh copies the resulting
 * values back into the controls. In the other direction, the editing code reaches the window
 * through the SpinalUiHooks object, which shows status lines and colours the mode button while
 * work is going on. Both directions share g_dlg, filled in by way of kWindow, and go through
 * SpinalDialogWindow or a null test, so hook calls are harmless while the window is closed.
 */
#include "tools/spinaldlg.h"

#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "commands/recent.h"
#include "controls/butt.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/execglue.h"
#include "controls/panelhost.h"
#include "controls/panels.h"
#include "controls/prefgdi.h"
#include "controls/spinner.h"
#include "controls/guiarea.h"
#include "scene/doc.h"
#include "viewmodel/panels/spinal.h"
#include "viewmodel/panels/spinaldlg.h"
#include "tools/featpanel.h"
#include "uikit/dingbat.h"
#include "uikit/spinval.h"
#include "viewmodel/panels/lenspanel.h"
#include "viewmodel/panels/solverpanel.h"
#include "viewmodel/base/vucache.h"

namespace {

constexpr int32_t IDD_SPINAL = 179;

// Written through the pointers in kWindow, not by an assignment here; SpinalDialogWindow also
// guards against a handle whose window is gone.
HWND g_dlg = nullptr;
HWND g_tips = nullptr;

constexpr TipRow kTips[] = {
    {IDC_SPINAL_ENABLE, "Turn spinal path editing on and off"},
    {IDC_SPINAL_WEISPN, "Set the (soft) lock weight assigned when moving the camera/object for spinal editing"},
    {IDC_SPINAL_DRAGSPN, "Time in seconds allowed to update the solution before getting another mouse position"},
    {IDC_SPINAL_DONESPN, "Time in seconds allowed for refining the solution when the mouse is released"},
    {IDC_SPINAL_UPDATE, "Whether or not ZWTs, lights, etc should be updated while the mouse is dragged"},
    {IDC_SPINAL_SETPREFS, "Store the current spinal settings as the system preferences"},
    {IDC_SPINAL_GETPREFS, "Restore the spinal settings from the preferences"},
    {IDC_SPINAL_DEFAULTS, "Restore the spinal settings to the factory defaults"},
    {IDC_SPINAL_FINISH, "Finish the solve with a final 'Go!' solver run"},
};

Butt* EnableButton(HWND dlg) { return ControlOf<Butt>(GetDlgItem(dlg, IDC_SPINAL_ENABLE)); }

void SetBusyColour(bool busy) {
  // Editing can report its progress with no window open; the colour is then dropped.
  if (!g_dlg) return;
  if (Butt* b = EnableButton(g_dlg)) {
    b->checkedColor = PrefColorRef(busy ? PREFCOLOR_SPINAL_BUSY : PREFCOLOR_BUTTON_CHECKED_MIDDLE);
    InvalidateRect(b->window, nullptr, FALSE);
    // Paints at once. A solve can keep the message loop from running, and the mere invalidation
    // would then show the colour after the work is over.
    UpdateWindow(b->window);
  }
}

void Refresh(SceneDoc& doc, HWND dlg) {
  const SpinalDlgView v = SpinalDlgValues(doc);
  // Same order as the rows of SpinalSpinnerRanges: weight, drag time, done time. A further row
  // there needs a further value here and in Setup, because the loop runs to the row count.
  const double values[3] = {v.weight, v.dragTime, v.doneTime};
  int32_t n = 0;
  const SpinalSpinnerRange* r = SpinalSpinnerRanges(&n);
  for (int32_t i = 0; i < n; ++i) {
    HWND w = GetDlgItem(dlg, r[i].id);
    Spinner* s = ControlOf<Spinner>(w);
    // Stores just differing values, so a spinner in use is not rewritten by each refresh.
    if (s && s->m.value != values[i]) SpinnerStore(w, values[i]);
  }
  const UINT check = v.updateAll ? BST_CHECKED : BST_UNCHECKED;
  if (IsDlgButtonChecked(dlg, IDC_SPINAL_UPDATE) != check) CheckDlgButton(dlg, IDC_SPINAL_UPDATE, check);
  if (Butt* b = EnableButton(dlg)) {
    // The mode picks the text shown, and the pressed look is a separate flag, so both have to be
    // set.
    if (b->state != v.mode) b->SetState(v.mode);
    b->SetCheck(v.pressed ? 1 : 0);
  }
}

// Redraws the main windows and refreshes the panels and the refresh list.
void RefreshAll(SceneDoc& doc) {
  CurrentCarrierHooks().RedrawAll(doc);
  ControlHooks& h = CurrentControlHooks();
  h.UpdateObjectSelector(doc);
  h.RefreshPanels(doc);
  h.RefreshListWindows(doc);
}

void Setup(HWND dlg, SceneDoc* doc) {
  // Ranges aside, all starting values come from the document, so without one the window is left
  // unprepared.
  if (!doc) return;
  int32_t n = 0;
  const SpinalSpinnerRange* r = SpinalSpinnerRanges(&n);
  const SpinalDlgView v = SpinalDlgValues(*doc);
  const double values[3] = {v.weight, v.dragTime, v.doneTime};
  for (int32_t i = 0; i < n; ++i) {
    HWND w = GetDlgItem(dlg, r[i].id);
    SpinnerSetup(w, SPK_PLAIN, r[i].lo, values[i], r[i].hi, r[i].step);
    // Small steps need a second decimal to be visible: a step of 0.05 shows two decimals, a step
    // of 0.5 shows one.
    SpinnerSetDecimals(w, r[i].step < 0.1 ? 2 : 1);
  }
  if (Butt* b = EnableButton(dlg)) {
    // State numbers follow the order of adding: 0 Off, 1 Align, 2 Solve. Refresh and Command use
    // these numbers as the mode, so old states are cleared and the order must stay.
    b->ClearStates();
    for (const char* t : {"Off", "Align", "Solve"}) b->AddStateText(t);
  }
  g_tips = AttachToolTipRows(dlg, kTips);
}

void Command(SceneDoc& doc, HWND dlg, int32_t id, int32_t code) {
  // Right clicks carry the same ids as plain ones and would otherwise run the command too.
  if (code == BUTT_RCLICK) return;
  switch (id) {
    case IDC_SPINAL_ENABLE: {
      // The button's own state is passed as the new mode, or 0 (Off) if the button is missing. A
      // mode change shows outside this window, hence the redraw and the panel refresh after it.
      Butt* b = EnableButton(dlg);
      SpinalDlgCommand(doc, id, b ? b->state : 0);
      Refresh(doc, dlg);
      CurrentCarrierHooks().RedrawAll(doc);
      CurrentControlHooks().RefreshPanels(doc);
      break;
    }
    case IDC_SPINAL_UPDATE:
      // The box has already changed when its message arrives, so its check is the new setting.
      SpinalDlgCommand(doc, id, IsDlgButtonChecked(dlg, id) == BST_CHECKED ? 1 : 0);
      Refresh(doc, dlg);
      break;
    case IDC_SPINAL_SETPREFS:
    case IDC_SPINAL_GETPREFS:
      SpinalDlgCommand(doc, id, 0);
      Refresh(doc, dlg);
      break;
    case IDC_SPINAL_DEFAULTS:
      SpinalDlgCommand(doc, id, 0);
      CurrentCarrierHooks().RedrawAll(doc);
      CurrentControlHooks().RefreshListWindows(doc);
      break;
    case IDC_SPINAL_FINISH:
      TaskDoneSound(0);
      DoControlCommand(doc, IDC_SPINAL_FINISH, 0);
      break;
    default: break;
  }
}

// Describes the window to the shared host: where its handles are kept and which stored entry holds
// its placement. Loading passes the entry on as it is, even if null, while saving needs both an
// entry and a document.
const PanelWindowDef kWindow = {
    .window = &g_dlg,
    .place = kSpinalDlgVucId,
    .placing = PanelPlace::Stored,
    .redraws = false,
    .tips = &g_tips,
    .load = [](HWND, VucEntry* e, SceneDoc* doc) {
      if (doc) SpinalDlgOpened(*doc, e);
    },
    .save = [](HWND, VucEntry* e, SceneDoc* doc) {
      if (e && doc) SpinalDlgSaveState(*doc, *e);
    },
};

const PanelCommandRow kCommands[] = {
    {0, PanelCommand<Command>},
};

bool Spin(SceneDoc& doc, HWND dlg, int id, int flags) {
  Spinner* s = ControlOf<Spinner>(GetDlgItem(dlg, id));  // none: not one of this window's spinners
  // False when the id has no spinner or the logic took no change; the views are then left alone.
  if (!s || !SpinalDlgSpinner(doc, id, flags, s->m.value)) return false;
  RefreshAll(doc);
  return true;
}

// The host's refresh after each command is turned off because Command picks its own refreshes for
// each id.
const PanelHostDef kHost = {
    .name = "Spinal editing",
    .dialog = IDD_SPINAL,
    .window = &kWindow,
    .setup = Setup,
    .refresh = PanelRefresh<Refresh>,
    .commands = kCommands,
    .refreshAfterCommand = false,
    .spinner = Spin,
    .closed = [](HWND, SceneDoc* doc) {
      if (doc) SpinalDlgClosed(*doc);
    },
};

// The window's side of spinal editing: status lines and the busy colour.
class Win32SpinalUi final : public SpinalUiHooks {
 public:
  bool WindowOpen(SceneDoc&) override { return SpinalDialogWindow() != nullptr; }
  void SetStatus(SceneDoc&, int32_t line, const std::string& text) override {
    if (HWND d = SpinalDialogWindow()) SetDlgItemTextA(d, line == 0 ? IDC_SPINAL_MSG1 : IDC_SPINAL_MSG2, text.c_str());
  }
  void SetBusy(SceneDoc&, bool busy) override { SetBusyColour(busy); }
};
// Holds no data of its own, so one object serves all documents and ProgramSpinalUiHooks can hand
// out a reference that stays valid.
Win32SpinalUi g_ui;

}  // namespace

INT_PTR CALLBACK SpinalDlgProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return PanelHostMessage(kHost, hwnd, msg, wparam, lparam);
}

// Gives null for a closed window as well as for a stale handle, so callers need a single test.
HWND SpinalDialogWindow() { return g_dlg && IsWindow(g_dlg) ? g_dlg : nullptr; }

void ToggleSpinalDialog(SceneDoc& doc) {
  // Closing is tried first; it reports false when there was no window to close, and then one is
  // opened for this document.
  if (!ClosePanelWindow(SpinalDialogWindow())) OpenPanelWindow(IDD_SPINAL, SpinalDlgProc, doc);
}

void RegisterSpinalDialog() {
  RegisterMenuCommand(IDM_LAUNCH_SPINAL, [](SceneDoc& doc, int32_t) { ToggleSpinalDialog(doc); });
}

SpinalUiHooks& ProgramSpinalUiHooks() { return g_ui; }
