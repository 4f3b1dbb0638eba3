#include "tools/holdtool.h"

#include <exception>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "commands/uievents.h"
#include "controls/butt.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/execglue.h"
#include "controls/panels.h"
#include "controls/prefgdi.h"
#include "controls/spinner.h"
#include "foundation/errlog.h"
#include "scene/doc.h"
#include "foundation/statreg.h"
#include "viewmodel/panels/holdtool.h"
#include "uitext/uitext.h"
#include "tools/featpanel.h"
#include "uikit/spinval.h"
#include "viewmodel/panels/solverpanel.h"
#include "viewmodel/base/vucache.h"

namespace {

HWND g_dlg = nullptr;
HWND g_tips = nullptr;
HoldToolState* g_state = nullptr;
std::string g_undoTip;

// The tips, translatable under the table's name.
const TipEntry kTips[] = {
    {IDC_HOLD_APPLY, "Apply the preparation tool to the trackers now."},
    {IDC_HOLD_UNDO, "Nothing to undo"},
    {IDC_HOLD_TRUNCATE, "Truncate trackers past the transition region"},
    {IDC_HOLD_MAKEFAR, "Convert trackers to far"},
    {IDC_HOLD_CLONEFAR, "Clone trackers at the transition, forming 'far' versions"},
    {IDC_HOLD_CONVERT, "Convert some of the trackers at the transition to 'far'"},
    {IDC_HOLD_PERCENT, "Percentage of trackers to be converted to far"},
    {IDC_HOLD_MINLEN, "Minimum length of pre- or post-transition tails"},
    {IDC_HOLD_FARLAP, "Desired overlap of far trackers into non-hold section"},
    {IDC_HOLD_SELECTED, "Prepare only SELECTED applicable trackers"},
    {IDC_HOLD_ALL, "Prepare ALL applicable trackers"},
    {IDC_HOLD_NEAREST, "Prepare trackers at the hold transition nearest the current frame"},
    {IDC_HOLD_EVERY, "Prepare trackers at every hold transition in one pass"},
    {IDC_HOLD_COMBINE, "Combine cloned far trackers from different hold regions"},
    {0, nullptr},
};
TipTable kTipTable = {"holdtool", kTips, nullptr};
StaticRegistration<TipTable> kTipReg(TipTableList, kTipTable);

void Notify(int32_t id, int32_t kind) { CurrentControlHooks().NotifyUiEvent(id, kind); }

INT_PTR Colours(UINT msg, WPARAM wparam) {
  LRESULT colour = 0;
  return DialogColorMessage(msg, wparam, colour) ? static_cast<INT_PTR>(colour) : 0;
}

void Check(HWND dlg, int32_t id, bool on) {
  const UINT want = on ? BST_CHECKED : BST_UNCHECKED;
  if (IsDlgButtonChecked(dlg, id) != want) CheckDlgButton(dlg, id, want);
}

void SpinnerShows(HWND dlg, int32_t id, double value, bool enabled) {
  HWND w = GetDlgItem(dlg, id);
  Spinner* s = ControlOf<Spinner>(w);
  if (s && s->m.value != value) SpinnerStore(w, value);
  if (w && (IsWindowEnabled(w) != 0) != enabled) EnableWindow(w, enabled ? TRUE : FALSE);
}

// The Undo button's tooltip, rebuilt from the newest step.
void UpdateUndoTip(SceneDoc& doc, HWND dlg) {
  if (!g_tips) return;
  g_undoTip = HoldUndoTip(doc);
  TOOLINFOA ti{};
  ti.cbSize = sizeof ti;
  ti.uFlags = TTF_IDISHWND;
  ti.hwnd = dlg;
  ti.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(dlg, IDC_HOLD_UNDO));
  ti.lpszText = const_cast<char*>(g_undoTip.c_str());
  SendMessageA(g_tips, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&ti));
}

void Refresh(SceneDoc& doc, HWND dlg) {
  const HoldToolView v = HoldToolValues(doc);
  for (int32_t k = 0; k < 4; ++k) Check(dlg, IDC_HOLD_TRUNCATE + k, v.mode == k);
  Check(dlg, IDC_HOLD_SELECTED, v.all == 0);
  Check(dlg, IDC_HOLD_ALL, v.all != 0);
  Check(dlg, IDC_HOLD_NEAREST, v.every == 0);
  Check(dlg, IDC_HOLD_EVERY, v.every != 0);
  Check(dlg, IDC_HOLD_COMBINE, v.combine != 0);
  if (HWND c = GetDlgItem(dlg, IDC_HOLD_COMBINE)) EnableWindow(c, v.combineEnabled ? TRUE : FALSE);
  SpinnerShows(dlg, IDC_HOLD_PERCENT, v.percent, v.percentEnabled);
  SpinnerShows(dlg, IDC_HOLD_MINLEN, v.minLength, true);
  SpinnerShows(dlg, IDC_HOLD_FARLAP, v.farOverlap, true);
  UpdateUndoTip(doc, dlg);
}

void RefreshAll(SceneDoc& doc) {
  CurrentCarrierHooks().RedrawAll(doc);
  ControlHooks& h = CurrentControlHooks();
  h.RefreshPanels(doc);
  h.RefreshListWindows(doc);
}

void Init(SceneDoc& doc, HWND dlg) {
  int32_t n = 0;
  const HoldSpinnerSetup* sp = HoldSpinnerSetups(&n);
  for (int32_t i = 0; i < n; ++i) {
    HWND w = GetDlgItem(dlg, sp[i].id);
    SpinnerSetup(w, sp[i].real ? SPK_PLAIN : SPK_INT, sp[i].lo, sp[i].value, sp[i].hi, sp[i].step);
    if (sp[i].real) SpinnerSetDecimals(w, 1);
  }
  VucEntry* e = VucAttach(kHoldToolVucId, 0, 1, dlg);
  VucRect place;
  if (e && e->GetRect("placement", place) && place.right > place.left)
    SetWindowPos(dlg, nullptr, place.left, place.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(dlg, SW_SHOW);
  std::vector<int32_t> ids;
  std::vector<const char*> texts;
  std::vector<std::string> translated;
  for (const TipEntry* t = kTips; t->control; ++t) {
    std::string text;
    if (!LookupUiText(t, 0, text) || text.empty()) text = t->text;
    ids.push_back(static_cast<int32_t>(t->control));
    translated.push_back(text);
  }
  for (const std::string& t : translated) texts.push_back(t.c_str());
  g_tips = AttachToolTips(dlg, ids.data(), texts.data(), static_cast<int32_t>(ids.size()));
  AddRefreshWindow(dlg);
  Refresh(doc, dlg);
}

INT_PTR Handle(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_INITDIALOG) {
    g_state = reinterpret_cast<HoldToolState*>(lparam);
    PrepareDialog(hwnd, kHoldToolDialog);
    g_dlg = hwnd;
    g_state->tips = hwnd;
    LoadHoldSettings(*g_state);
    Init(*g_state->doc, hwnd);
    Notify(kHoldToolDialog, UIEV_DIALOG_OPEN);
    return TRUE;
  }
  if (!g_state || hwnd != g_dlg) return FALSE;
  SceneDoc& doc = *g_state->doc;
  switch (msg) {
    case WM_COMMAND: {
      const int32_t id = LOWORD(wparam);
      if (HIWORD(wparam) == BUTT_RCLICK) return TRUE;
      if (id == IDCANCEL) {
        DestroyWindow(hwnd);
        return TRUE;
      }
      Notify(id, UIEV_BEFORE_COMMAND);
      if (HoldToolCommand(*g_state, id, IsDlgButtonChecked(hwnd, id) == BST_CHECKED)) {
        RefreshAll(doc);
        if (IsWindow(hwnd)) Refresh(doc, hwnd);
      }
      Notify(id, UIEV_AFTER_COMMAND);
      return TRUE;
    }
    case WM_SPINNER_NOTIFY: {
      const int32_t id = LOWORD(wparam);
      Spinner* s = ControlOf<Spinner>(GetDlgItem(hwnd, id));
      if (!s) return TRUE;
      const int32_t flags = HIWORD(wparam);
      if (HoldToolSpinner(*g_state, id, flags, s->m.value)) {
        RefreshAll(doc);
        if (IsWindow(hwnd) && (flags & SPN_CANCEL)) Refresh(doc, hwnd);
        else if (IsWindow(hwnd)) UpdateUndoTip(doc, hwnd);
      }
      return TRUE;
    }
    case WM_REFRESH:
      if (!(wparam & 1)) Refresh(doc, hwnd);
      return TRUE;
    case WM_SAVE_VIEW_STATE:
      VucSaveWindow(hwnd);
      return TRUE;
    case WM_CLOSE: DestroyWindow(hwnd); return TRUE;
    case WM_DESTROY:
      VucDetach(hwnd);
      Notify(kHoldToolDialog, UIEV_DIALOG_CLOSE);
      RemoveRefreshWindow(hwnd);
      g_dlg = nullptr;
      if (g_tips) DestroyWindow(g_tips);
      g_tips = nullptr;
      delete g_state;
      g_state = nullptr;
      return FALSE;
    default: return Colours(msg, wparam);
  }
}

}  // namespace

INT_PTR CALLBACK HoldToolProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  try {
    return Handle(hwnd, msg, wparam, lparam);
  } catch (const std::exception& e) {
    LogTimestamped((std::string("Hold Tracker Prep. window: ") + e.what()).c_str());
  } catch (...) {
    LogTimestamped("Hold Tracker Prep. window: an unknown failure");
  }
  return FALSE;
}

HWND HoldToolWindow() { return g_dlg && IsWindow(g_dlg) ? g_dlg : nullptr; }

void OpenHoldTool(SceneDoc& doc) {
  if (!HoldToolMayOpen(doc)) return;
  if (HWND d = HoldToolWindow()) {
    SendMessageA(d, WM_CLOSE, 0, 0);
    return;
  }
  auto* s = new HoldToolState;
  s->doc = &doc;
  if (!CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kHoldToolDialog), AppMainWnd, HoldToolProc,
                          reinterpret_cast<LPARAM>(s)))
    delete s;
}

void RegisterHoldToolDialog() {
  RegisterMenuCommand(IDM_LAUNCH_HOLDTOOL, [](SceneDoc& doc, int32_t) { OpenHoldTool(doc); });
}
