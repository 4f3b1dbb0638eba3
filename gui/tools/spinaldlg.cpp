#include "tools/spinaldlg.h"

#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "commands/recent.h"
#include "commands/uievents.h"
#include "controls/butt.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/execglue.h"
#include "controls/panels.h"
#include "controls/prefgdi.h"
#include "controls/spinner.h"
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

HWND g_dlg = nullptr;
HWND g_tips = nullptr;

struct Tip {
  int32_t id;
  const char* text;
};
constexpr Tip kTips[] = {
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

void Notify(HWND w, int32_t id, int32_t kind) { CurrentControlHooks().NotifyUiEvent(id, w, kind); }
SceneDoc* Doc(HWND hwnd) { return reinterpret_cast<SceneDoc*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)); }

INT_PTR Colours(UINT msg, WPARAM wparam) {
  LRESULT colour = 0;
  return DialogColorMessage(msg, wparam, colour) ? static_cast<INT_PTR>(colour) : 0;
}

Butt* EnableButton(HWND dlg) { return ControlOf<Butt>(GetDlgItem(dlg, IDC_SPINAL_ENABLE)); }

void SetBusyColour(bool busy) {
  if (!g_dlg) return;
  if (Butt* b = EnableButton(g_dlg)) {
    b->checkedColor = PrefColorRef(busy ? PREFCOLOR_SPINAL_BUSY : PREFCOLOR_BUTTON_CHECKED_MIDDLE);
    InvalidateRect(b->window, nullptr, FALSE);
    UpdateWindow(b->window);
  }
}

void Refresh(SceneDoc& doc, HWND dlg) {
  const SpinalDlgView v = SpinalDlgValues(doc);
  const double values[3] = {v.weight, v.dragTime, v.doneTime};
  int32_t n = 0;
  const SpinalSpinnerRange* r = SpinalSpinnerRanges(&n);
  for (int32_t i = 0; i < n; ++i) {
    HWND w = GetDlgItem(dlg, r[i].id);
    Spinner* s = ControlOf<Spinner>(w);
    if (s && s->m.value != values[i]) SpinnerStore(w, values[i]);
  }
  const UINT check = v.updateAll ? BST_CHECKED : BST_UNCHECKED;
  if (IsDlgButtonChecked(dlg, IDC_SPINAL_UPDATE) != check) CheckDlgButton(dlg, IDC_SPINAL_UPDATE, check);
  if (Butt* b = EnableButton(dlg)) {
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

void Init(SceneDoc& doc, HWND dlg) {
  int32_t n = 0;
  const SpinalSpinnerRange* r = SpinalSpinnerRanges(&n);
  const SpinalDlgView v = SpinalDlgValues(doc);
  const double values[3] = {v.weight, v.dragTime, v.doneTime};
  for (int32_t i = 0; i < n; ++i) {
    HWND w = GetDlgItem(dlg, r[i].id);
    SpinnerSetup(w, SPK_PLAIN, r[i].lo, values[i], r[i].hi, r[i].step);
    SpinnerSetDecimals(w, r[i].step < 0.1 ? 2 : 1);
  }
  if (Butt* b = EnableButton(dlg)) {
    b->ClearStates();
    for (const char* t : {"Off", "Align", "Solve"}) b->AddStateText(t);
  }
  VucEntry* e = VucAttach(kSpinalDlgVucId, 0, 1, dlg);
  SpinalDlgOpened(doc, e);
  VucRect place;
  if (e && e->GetRect("placement", place) && place.right > place.left)
    SetWindowPos(dlg, nullptr, place.left, place.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(dlg, SW_SHOW);
  std::vector<int32_t> ids;
  std::vector<const char*> texts;
  for (const Tip& t : kTips) ids.push_back(t.id), texts.push_back(t.text);
  g_tips = AttachToolTips(dlg, ids.data(), texts.data(), static_cast<int32_t>(ids.size()));
  AddRefreshWindow(dlg);
  Refresh(doc, dlg);
}

void Command(SceneDoc& doc, HWND dlg, int32_t id, int32_t code) {
  if (code == BUTT_RCLICK) return;
  switch (id) {
    case IDC_SPINAL_ENABLE: {
      Butt* b = EnableButton(dlg);
      SpinalDlgCommand(doc, id, b ? b->state : 0);
      Refresh(doc, dlg);
      CurrentCarrierHooks().RedrawAll(doc);
      CurrentControlHooks().RefreshPanels(doc);
      break;
    }
    case IDC_SPINAL_UPDATE:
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

INT_PTR Handle(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, lparam);
    PrepareDialog(hwnd, IDD_SPINAL);
    g_dlg = hwnd;
    if (SceneDoc* doc = Doc(hwnd)) Init(*doc, hwnd);
    Notify(hwnd, IDD_SPINAL, UIEV_DIALOG_OPEN);
    return TRUE;
  }
  SceneDoc* doc = Doc(hwnd);
  if (!doc) return FALSE;
  switch (msg) {
    case WM_COMMAND: {
      const int32_t id = LOWORD(wparam), code = HIWORD(wparam);
      Notify(hwnd, id, UIEV_BEFORE_COMMAND);
      Command(*doc, hwnd, id, code);
      Notify(hwnd, id, UIEV_AFTER_COMMAND);
      return TRUE;
    }
    case WM_SPINNER_NOTIFY: {
      const int32_t id = LOWORD(wparam);
      Spinner* s = ControlOf<Spinner>(GetDlgItem(hwnd, id));
      if (!s) return TRUE;  // not one of this window's spinners
      if (SpinalDlgSpinner(*doc, id, HIWORD(wparam), s->m.value)) {
        RefreshAll(*doc);
        if (IsWindow(hwnd)) Refresh(*doc, hwnd);
      }
      return TRUE;
    }
    case WM_REFRESH:
      Refresh(*doc, hwnd);
      return TRUE;
    case WM_SAVE_VIEW_STATE:
      if (VucEntry* e = VucSaveWindow(hwnd)) SpinalDlgSaveState(*doc, *e);
      return TRUE;
    case WM_CLOSE: DestroyWindow(hwnd); return TRUE;
    case WM_DESTROY:
      VucDetach(hwnd);
      Notify(hwnd, IDD_SPINAL, UIEV_DIALOG_CLOSE);
      RemoveRefreshWindow(hwnd);
      g_dlg = nullptr;
      if (g_tips) DestroyWindow(g_tips);
      g_tips = nullptr;
      SpinalDlgClosed(*doc);
      return FALSE;
    default: return Colours(msg, wparam);
  }
}

// The window's side of spinal editing: status lines and the busy colour.
class Win32SpinalUi final : public SpinalUiHooks {
 public:
  bool WindowOpen(SceneDoc&) override { return SpinalDialogWindow() != nullptr; }
  void SetStatus(SceneDoc&, int32_t line, const std::string& text) override {
    if (HWND d = SpinalDialogWindow()) SetDlgItemTextA(d, line == 0 ? IDC_SPINAL_MSG1 : IDC_SPINAL_MSG2, text.c_str());
  }
  void SetBusy(SceneDoc&, bool busy) override { SetBusyColour(busy); }
};
Win32SpinalUi g_ui;

}  // namespace

INT_PTR CALLBACK SpinalDlgProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  try {
    return Handle(hwnd, msg, wparam, lparam);
  } catch (...) {
    return FALSE;
  }
}

HWND SpinalDialogWindow() { return g_dlg && IsWindow(g_dlg) ? g_dlg : nullptr; }

void ToggleSpinalDialog(SceneDoc& doc) {
  if (HWND d = SpinalDialogWindow()) {
    SendMessageA(d, WM_CLOSE, 0, 0);
    return;
  }
  CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_SPINAL), AppMainWnd, SpinalDlgProc,
                     reinterpret_cast<LPARAM>(&doc));
}

void RegisterSpinalDialog() {
  RegisterMenuCommand(IDM_LAUNCH_SPINAL, [](SceneDoc& doc, int32_t) { ToggleSpinalDialog(doc); });
}

SpinalUiHooks& ProgramSpinalUiHooks() { return g_ui; }
