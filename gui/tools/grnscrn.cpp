#include "tools/grnscrn.h"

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
#include "controls/spinner.h"
#include "controls/swatch.h"
#include "foundation/errlog.h"
#include "scene/doc.h"
#include "tools/featpanel.h"
#include "uikit/spinval.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/panels/grnscrnpanel.h"
#include "viewmodel/base/vucache.h"

namespace {

HWND g_dlg = nullptr;
HWND g_tips = nullptr;
ScreenKeyDrag g_drag;

SceneDoc* Doc(HWND hwnd) { return reinterpret_cast<SceneDoc*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)); }

void Notify(int32_t id, HWND hwnd, int32_t kind) { CurrentControlHooks().NotifyUiEvent(id, hwnd, kind); }

Butt* ButtOf(HWND dlg, int32_t id) {
  HWND w = GetDlgItem(dlg, id);
  return w && IsClass(w, "Butt") ? ControlOf<Butt>(w) : nullptr;
}

void RedrawEverything(SceneDoc& doc) {
  CurrentCarrierHooks().RedrawAll(doc);
  ControlHooks& h = CurrentControlHooks();
  h.RefreshPanels(doc);
  h.RefreshListWindows(doc);
}

// Controls change only when what they show changes.
void ShowSpinner(HWND dlg, int32_t id, double value) {
  if (g_drag.id == id) return;  // the spinner being dragged shows its own value
  HWND w = GetDlgItem(dlg, id);
  Spinner* s = w ? ControlOf<Spinner>(w) : nullptr;
  if (s && s->m.value != value) SpinnerStore(w, value);
}
void ShowPressed(HWND dlg, int32_t id, bool on) {
  if (Butt* b = ButtOf(dlg, id))
    if ((b->check > 0) != on) b->SetCheck(on ? 1 : 0);
}

void Refresh(SceneDoc& doc, HWND dlg) {
  ScreenKeyingView v;
  ScreenKeyingRefresh(doc, v);
  for (int32_t i = 0; i < 6; ++i) ShowSpinner(dlg, kScreenKeySpinners[i].id, v.values[i]);
  ShowSpinner(dlg, IDC_GS_ALPHA, v.alpha);
  const UINT want = v.enabled ? BST_CHECKED : BST_UNCHECKED;
  if (IsDlgButtonChecked(dlg, IDC_GS_ENABLE) != want) CheckDlgButton(dlg, IDC_GS_ENABLE, want);
  ShowPressed(dlg, IDC_GS_EYEDROPPER, v.eyedropper);
  ShowPressed(dlg, IDC_GS_MASK, v.mask);
  HWND w = GetDlgItem(dlg, IDC_GS_SWATCH);
  if (Swatch* s = w ? ControlOf<Swatch>(w) : nullptr) {
    const COLORREF c = RGB(v.swatchR, v.swatchG, v.swatchB);
    if (s->colour != c) {
      s->colour = c;
      RedrawNow(w);
    }
  }
}

void Init(SceneDoc& doc, HWND dlg) {
  g_dlg = dlg;
  g_drag = ScreenKeyDrag();
  ScreenKeyingView v;
  ScreenKeyingRefresh(doc, v);
  // The right-click value of each spinner is the setting's value now.
  for (int32_t i = 0; i < 7; ++i) {
    const ScreenKeySpinner& s = kScreenKeySpinners[i];
    SpinnerSetup(GetDlgItem(dlg, s.id), s.percent ? SPK_PERCENT : SPK_PLAIN, s.minimum, i < 6 ? v.values[i] : v.alpha,
                 s.maximum, s.step);
  }
  if (Swatch* s = ControlOf<Swatch>(GetDlgItem(dlg, IDC_GS_SWATCH))) s->owner = dlg;
  for (int32_t id : {IDC_GS_MASK, IDC_GS_EYEDROPPER})
    if (Butt* b = ButtOf(dlg, id)) b->toggle = 1;
  VucEntry* e = VucAttach(kScreenKeyingVucId, 0, 1, dlg);
  UiState(doc).keyingPanelOpen = 1;
  if (e) {
    e->GetDouble("greenScreenAlpha", doc.gscreen_alpha, doc.gscreen_alpha);
    e->GetInt("showGreenScreenMatte", UiState(doc).showGreenScreenMatte, UiState(doc).showGreenScreenMatte);
    e->GetInt("eyedropper", UiState(doc).pickMatteColor, UiState(doc).pickMatteColor);
  }
  PlaceDialogFromEntry(dlg, e);
  std::vector<int32_t> ids;
  std::vector<const char*> texts;
  for (const ScreenKeyTip* t = kScreenKeyTips; t->id != 0; ++t) ids.push_back(t->id), texts.push_back(t->text);
  g_tips = AttachToolTips(dlg, ids.data(), texts.data(), static_cast<int32_t>(ids.size()));
  Refresh(doc, dlg);
  AddRefreshWindow(dlg);
  ShowWindow(dlg, SW_SHOW);
}

void SaveState(SceneDoc& doc, HWND dlg) {
  VucEntry* e = VucSaveWindow(dlg);
  if (!e) return;
  e->SetDouble("greenScreenAlpha", doc.gscreen_alpha);
  e->SetInt("showGreenScreenMatte", UiState(doc).showGreenScreenMatte);
  e->SetInt("eyedropper", UiState(doc).pickMatteColor);
}

INT_PTR Handle(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, lparam);
    PrepareDialog(hwnd, IDD_GRNSCRN);
    if (SceneDoc* doc = Doc(hwnd)) {
      Init(*doc, hwnd);
      CurrentCarrierHooks().RedrawAll(*doc);
    }
    Notify(IDD_GRNSCRN, hwnd, UIEV_DIALOG_OPEN);
    return TRUE;
  }
  SceneDoc* doc = Doc(hwnd);
  if (!doc) return FALSE;
  switch (msg) {
    case WM_COMMAND: {
      const int32_t id = LOWORD(wparam), code = HIWORD(wparam);
      if (id == IDCANCEL && lparam == 0) {  // Esc closes
        SendMessageA(hwnd, WM_CLOSE, 0, 0);
        return TRUE;
      }
      if (code != BUTT_CLICK) return TRUE;  // presses, right and double clicks; a chosen colour is 0
      uint32_t colour = 0;
      if (id == IDC_GS_SWATCH)
        if (Swatch* s = ControlOf<Swatch>(GetDlgItem(hwnd, id))) colour = static_cast<uint32_t>(s->colour);
      Notify(id, hwnd, UIEV_BEFORE_COMMAND);
      const bool ours = ScreenKeyingCommand(*doc, id, code, colour);
      Notify(id, hwnd, UIEV_AFTER_COMMAND);
      if (ours) {
        RedrawEverything(*doc);
        if (IsWindow(hwnd)) Refresh(*doc, hwnd);
      }
      return TRUE;
    }
    case WM_SPINNER_NOTIFY: {
      const int32_t id = LOWORD(wparam), flags = HIWORD(wparam);
      Spinner* s = ControlOf<Spinner>(GetDlgItem(hwnd, id));
      if (!s) return TRUE;
      ScreenKeyingSpinner(*doc, g_drag, id, flags, s->m.value);
      RedrawEverything(*doc);
      if (IsWindow(hwnd) && (flags & (SPF_END | SPF_CANCEL))) Refresh(*doc, hwnd);
      return TRUE;
    }
    case WM_REFRESH:
      if (!(wparam & 1)) Refresh(*doc, hwnd);
      return TRUE;
    case WM_SAVE_VIEW_STATE: SaveState(*doc, hwnd); return TRUE;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      CurrentCarrierHooks().RedrawAll(*doc);
      return TRUE;
    case WM_DESTROY:
      VucDetach(hwnd);
      Notify(IDD_GRNSCRN, hwnd, UIEV_DIALOG_CLOSE);
      RemoveRefreshWindow(hwnd);
      if (g_drag.id != 0 && doc->holding) doc->AbandonUndo();  // a drag still open
      g_drag = ScreenKeyDrag();
      ScreenKeyingClosed(*doc);
      if (g_dlg == hwnd) g_dlg = nullptr;
      if (g_tips) DestroyWindow(g_tips);
      g_tips = nullptr;
      return FALSE;
    default: {
      LRESULT c = 0;
      return DialogColorMessage(msg, wparam, c) ? static_cast<INT_PTR>(c) : 0;
    }
  }
}

}  // namespace

INT_PTR CALLBACK ScreenKeyingProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  try {
    return Handle(hwnd, msg, wparam, lparam);
  } catch (const std::exception& e) {
    LogTimestamped((std::string("Screen Keying Control: ") + e.what()).c_str());
  } catch (...) {
    LogTimestamped("Screen Keying Control: an unknown failure");
  }
  return FALSE;
}

HWND ScreenKeyingWindow() { return g_dlg && IsWindow(g_dlg) ? g_dlg : nullptr; }

void OpenScreenKeying(SceneDoc& doc) {
  if (HWND d = ScreenKeyingWindow()) {
    SendMessageA(d, WM_CLOSE, 0, 0);
    return;
  }
  if (SetupShotForKeying(doc)) RedrawEverything(doc);
  CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_GRNSCRN), AppMainWnd, ScreenKeyingProc,
                     reinterpret_cast<LPARAM>(&doc));
  RedrawEverything(doc);
}

void RegisterScreenKeying() {
  RegisterMenuCommand(IDM_LAUNCH_GRNSCRN, [](SceneDoc& doc, int32_t) { OpenScreenKeying(doc); });
}
