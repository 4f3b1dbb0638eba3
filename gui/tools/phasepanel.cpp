#include "tools/phasepanel.h"

#include <string>

#include "commands/ctlcmd.h"
#include "commands/uievents.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/execglue.h"
#include "controls/guiarea.h"
#include "controls/panels.h"
#include "controls/prefgdi.h"
#include "controls/swatch.h"
#include "phases/phaseops.h"
#include "scene/doc.h"
#include "uikit/areavals.h"
#include "viewmodel/panels/phasepanel.h"

namespace {

constexpr int32_t kPanel = 11, IDD_PHASE = 210;
constexpr int IDC_SELECTOR = 2119, IDC_KIND = 2116, IDC_SWATCH = 2117;
constexpr UINT WM_EDIT_COMMIT = 1471, WM_SPINNER_CHANGE = 1906;

SceneDoc* Doc(HWND hwnd) { return reinterpret_cast<SceneDoc*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)); }

// The kind last built into the area of each panel dialog.
int32_t g_builtKind = 0;

void FillPhaseSelector(SceneDoc& doc, HWND box) {
  SendMessageA(box, CB_RESETCONTENT, 0, 0);
  const PhaseSelectorLines sel = PhaseSelector(doc);
  for (const std::string& line : sel.lines) SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
  SendMessageA(box, CB_SETCURSEL, static_cast<WPARAM>(sel.sel), 0);
}

void PhasePanelCommand(SceneDoc& doc, HWND dlg, int id, int code, WPARAM wparam) {
  if (GUIArea* area = GetGUIArea(dlg); area && area->OnCommand(wparam)) return;
  if (id == IDC_SWATCH) {
    Swatch* sw = ControlOf<Swatch>(GetDlgItem(dlg, IDC_SWATCH));
    if (!sw) return;
    SetChosenPhasesColor(doc, static_cast<uint32_t>(sw->colour));
    CurrentPhaseUiHooks().RedrawAll(doc);
    return;
  }
  if (id != IDC_SELECTOR) return;
  HWND box = GetDlgItem(dlg, IDC_SELECTOR);
  if (code == CBN_SELCHANGE) {
    ChoosePhaseLine(doc, static_cast<int32_t>(SendMessageA(box, CB_GETCURSEL, 0, 0)));
    CurrentPhaseUiHooks().RedrawAll(doc);
  } else if (code == CBN_EDITCHANGE) {
    char text[512] = {};
    GetWindowTextA(box, text, sizeof text);
    if (RenameChosenPhase(doc, text)) CurrentPhaseUiHooks().RedrawAll(doc);
  } else if (code == CBN_DROPDOWN) {
    FillPhaseSelector(doc, box);
  }
}

INT_PTR Handle(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_INITDIALOG: {
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, lparam);
      PrepareDialog(hwnd, IDD_PHASE);
      Panels().wnd[kPanel] = hwnd;
      if (Swatch* sw = ControlOf<Swatch>(GetDlgItem(hwnd, IDC_SWATCH))) sw->owner = AppMainWnd;
      g_builtKind = 0;
      if (SceneDoc* doc = Doc(hwnd)) {
        if (GUIArea* area = GetGUIArea(hwnd)) area->doc = doc;
        RefreshPhasePanel(*doc, hwnd);
      }
      CurrentControlHooks().NotifyUiEvent(IDD_PHASE, hwnd, UIEV_DIALOG_OPEN);
      return 1;
    }
    case WM_DESTROY:
      CurrentControlHooks().NotifyUiEvent(IDD_PHASE, hwnd, UIEV_DIALOG_CLOSE);
      OnPanelDestroyed(kPanel, hwnd);
      return 0;
    case WM_COMMAND: {
      SceneDoc* doc = Doc(hwnd);
      if (!doc) return 0;
      const int id = LOWORD(wparam);
      CurrentControlHooks().NotifyUiEvent(id, hwnd, UIEV_BEFORE_COMMAND);
      PhasePanelCommand(*doc, hwnd, id, HIWORD(wparam), wparam);
      CurrentControlHooks().NotifyUiEvent(id, hwnd, UIEV_AFTER_COMMAND);
      return 1;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      SetTextColor(dc, PrefColorRef(PREFCOLOR_LIST_TEXT));
      SetBkColor(dc, PrefColorRef(PREFCOLOR_LIST_BACK));
      return reinterpret_cast<INT_PTR>(PrefBrush(PREFCOLOR_LIST_BACK));
    }
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      SetTextColor(dc, PrefColorRef(PREFCOLOR_UI_TEXT));
      SetBkColor(dc, PrefColorRef(PREFCOLOR_UI_BACKGROUND));
      return reinterpret_cast<INT_PTR>(PrefBrush(PREFCOLOR_UI_BACKGROUND));
    }
    case WM_EDIT_COMMIT:
      if (GUIArea* area = GetGUIArea(hwnd)) area->OnEditCommit(wparam);
      return 1;
    case WM_SPINNER_CHANGE:
      if (GUIArea* area = GetGUIArea(hwnd)) area->OnSpinnerNotify(wparam);
      return 1;
    case WM_GUIAREA_CHANGING: {
      if (SceneDoc* doc = Doc(hwnd)) ChosenPhaseParamsChanging(*doc);
      return 1;
    }
    case WM_GUIAREA_CHANGED:
      if (SceneDoc* doc = Doc(hwnd)) CurrentPhaseUiHooks().RedrawAll(*doc);
      return 1;
    case WM_GUIAREA_BUTTON: {
      SceneDoc* doc = Doc(hwnd);
      if (!doc || !PressChosenPhaseButton(*doc, static_cast<int32_t>(wparam))) return 1;
      SetFocus(nullptr);
      RebuildPhaseParams(*doc, hwnd, true);
      return 1;
    }
    case WM_REFRESH:
      if (SceneDoc* doc = Doc(hwnd)) RefreshPhasePanel(*doc, hwnd);
      SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, 1);
      return 1;
    default:
      return 0;
  }
}

}  // namespace

void RebuildPhaseParams(SceneDoc& doc, HWND dlg, bool force) {
  GUIArea* area = GetGUIArea(dlg);
  if (!area) return;
  area->doc = &doc;
  const int32_t row = ChosenPhaseRow(doc);
  if (row < 0) {
    area->ClearItems();
    g_builtKind = 0;
    return;
  }
  const int32_t kind = ChosenPhaseKind(doc);
  area->SetIndexMap(&row, 1);
  if (force || kind != g_builtKind) {
    area->ClearItems();
    const SettingDef* table = nullptr;
    int32_t n = 0;
    if (ChosenPhaseParmTable(doc, table, n)) {
      if (table && n > 0) area->AddDefs(table, n);
      area->CreateControls();
    }
    g_builtKind = kind;
  }
  area->Refresh(-1);
}

void RefreshPhasePanel(SceneDoc& doc, HWND dlg) {
  RebuildPhaseParams(doc, dlg, false);
  FillPhaseSelector(doc, GetDlgItem(dlg, IDC_SELECTOR));
  SetDlgItemTextA(dlg, IDC_KIND, ChosenPhaseKindName(doc).c_str());
  // The swatch: grey unless every selected phase has one colour.
  COLORREF c = RGB(128, 128, 128);
  int32_t common = 0;
  if (ChosenPhasesColor(doc, common))
    c = IsPreferencePhaseColor(common) ? PrefColorRef(PREFCOLOR_PHASE_RIM) : static_cast<COLORREF>(common);
  if (Swatch* sw = ControlOf<Swatch>(GetDlgItem(dlg, IDC_SWATCH))) {
    sw->colour = c;
    InvalidateRect(sw->window, nullptr, FALSE);
  }
}

INT_PTR CALLBACK PhasePanelProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  try {
    return Handle(hwnd, msg, wparam, lparam);
  } catch (...) {
    return 0;
  }
}

void RegisterPhasePanel() {
  PanelDialogDef def;
  def.templ = IDD_PHASE;
  def.proc = PhasePanelProc;
  RegisterPanelDialog(kPanel, def);
}
