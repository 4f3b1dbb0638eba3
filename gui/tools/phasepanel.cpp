#include "tools/phasepanel.h"

#include <cstdio>
#include <memory>
#include <string>

#include "phases/phasenode.h"
#include "commands/ctlcmd.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/execglue.h"
#include "controls/guiarea.h"
#include "controls/panels.h"
#include "controls/prefgdi.h"
#include "controls/swatch.h"
#include "phases/phaseops.h"
#include "phases/phaserows.h"
#include "scene/doc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "uikit/areavals.h"

namespace {

constexpr int32_t kPanel = 11, IDD_PHASE = 210;
constexpr int IDC_SELECTOR = 2119, IDC_KIND = 2116, IDC_SWATCH = 2117;
constexpr int32_t COL_NORMAL_RIM = 244, COL_UI_TEXT = 89, COL_UI_BKG = 88, COL_LIST_TEXT = 94, COL_LIST_BKG = 93;
constexpr int32_t kUiBeforeCommand = 1, kUiAfterCommand = 2, kUiDialogOpen = 3, kUiDialogClose = 4;
constexpr UINT WM_EDIT_COMMIT = 1471, WM_SPINNER_CHANGE = 1906;

SceneDoc* Doc(HWND hwnd) { return reinterpret_cast<SceneDoc*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)); }

// The kind last built into the area of each panel dialog.
int32_t g_builtKind = 0;

int32_t SelectedCount(const SceneDb& db) { return db.GetSafeCount(A_SCENE, SCENE_CHOSENPHASES); }

// The row of the one selected phase, -1 otherwise.
int32_t SelectedPhase(const SceneDb& db) {
  if (SelectedCount(db) != 1 || db.GetSafeType(A_SCENE, SCENE_CHOSENPHASES, 0) != DT_LONGID) return -1;
  return FindPhaseRow(db, db.GetLongId(A_SCENE, SCENE_CHOSENPHASES, 0));
}

int32_t PhaseRows(const SceneDb& db) { return db.GetSafeType(A_PHASE) == DT_NOD ? db.GetCount(A_PHASE) : 0; }

std::string NameOf(const SceneDb& db, int32_t row) {
  Str s;
  if (db.GetSafeType(A_PHASE, row, PHASE_NAME) == DT_STR) db.GetString(s, A_PHASE, row, PHASE_NAME);
  return s.Text();
}

void FillPhaseSelector(SceneDoc& doc, HWND box) {
  SendMessageA(box, CB_RESETCONTENT, 0, 0);
  const int32_t n = SelectedCount(doc);
  if (n != 1) {
    char head[64];
    if (n == 0)
      std::snprintf(head, sizeof head, "(no phases)");
    else
      std::snprintf(head, sizeof head, "(%d phases)", n);
    SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(head));
  }
  for (int32_t r = 0, rows = PhaseRows(doc); r < rows; ++r)
    SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(NameOf(doc, r).c_str()));
  const int32_t sel = SelectedPhase(doc);
  SendMessageA(box, CB_SETCURSEL, static_cast<WPARAM>(sel >= 0 ? sel : 0), 0);
}

void PhasePanelCommand(SceneDoc& doc, HWND dlg, int id, int code, WPARAM wparam) {
  if (GUIArea* area = GetGUIArea(dlg); area && area->OnCommand(wparam)) return;
  if (id == IDC_SWATCH) {
    Swatch* sw = ControlOf<Swatch>(GetDlgItem(dlg, IDC_SWATCH));
    if (!sw) return;
    doc.BeginUndo();
    for (int32_t i = 0, n = SelectedCount(doc); i < n; ++i) {
      const int32_t r = FindPhaseRow(doc, doc.GetLongId(A_SCENE, SCENE_CHOSENPHASES, i));
      if (r >= 0) doc.SetInt(static_cast<int32_t>(sw->colour), A_PHASE, r, PHASE_COLOR);
    }
    doc.AcceptUndo("Change phase color");
    CurrentPhaseUiHooks().RedrawAll(doc);
    return;
  }
  if (id != IDC_SELECTOR) return;
  HWND box = GetDlgItem(dlg, IDC_SELECTOR);
  if (code == CBN_SELCHANGE) {
    int32_t line = static_cast<int32_t>(SendMessageA(box, CB_GETCURSEL, 0, 0));
    if (SelectedCount(doc) != 1) --line;
    if (line >= 0 && line < PhaseRows(doc)) {
      doc.BeginUndo();
      ClearPhaseSelection(doc);
      SetPhaseSelected(doc, line, true);
      doc.AcceptUndo("Select phase");
    }
    CurrentPhaseUiHooks().RedrawAll(doc);
  } else if (code == CBN_EDITCHANGE) {
    const int32_t row = SelectedPhase(doc);
    if (row < 0) return;
    char text[512] = {};
    GetWindowTextA(box, text, sizeof text);
    if (NameOf(doc, row) == text) return;
    doc.BeginUndoMerge("Change Name");
    doc.SetString(text, A_PHASE, row, PHASE_NAME);
    doc.AcceptUndo("Change Name");
    CurrentPhaseUiHooks().RedrawAll(doc);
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
      CurrentControlHooks().NotifyUiEvent(IDD_PHASE, kUiDialogOpen);
      return 1;
    }
    case WM_DESTROY:
      CurrentControlHooks().NotifyUiEvent(IDD_PHASE, kUiDialogClose);
      OnPanelDestroyed(kPanel, hwnd);
      return 0;
    case WM_COMMAND: {
      SceneDoc* doc = Doc(hwnd);
      if (!doc) return 0;
      const int id = LOWORD(wparam);
      CurrentControlHooks().NotifyUiEvent(id, kUiBeforeCommand);
      PhasePanelCommand(*doc, hwnd, id, HIWORD(wparam), wparam);
      CurrentControlHooks().NotifyUiEvent(id, kUiAfterCommand);
      return 1;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      SetTextColor(dc, PrefColorRef(COL_LIST_TEXT));
      SetBkColor(dc, PrefColorRef(COL_LIST_BKG));
      return reinterpret_cast<INT_PTR>(PrefBrush(COL_LIST_BKG));
    }
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      SetTextColor(dc, PrefColorRef(COL_UI_TEXT));
      SetBkColor(dc, PrefColorRef(COL_UI_BKG));
      return reinterpret_cast<INT_PTR>(PrefBrush(COL_UI_BKG));
    }
    case WM_EDIT_COMMIT:
      if (GUIArea* area = GetGUIArea(hwnd)) area->OnEditCommit(wparam);
      return 1;
    case WM_SPINNER_CHANGE:
      if (GUIArea* area = GetGUIArea(hwnd)) area->OnSpinnerNotify(wparam);
      return 1;
    case WM_GUIAREA_CHANGING: {
      SceneDoc* doc = Doc(hwnd);
      const int32_t row = doc ? SelectedPhase(*doc) : -1;
      if (row < 0) return 1;
      if (doc->GetSafeType(A_PHASE, row, PHASE_SOLVED) == DT_INT && doc->GetInt(A_PHASE, row, PHASE_SOLVED))
        doc->SetInt(0, A_PHASE, row, PHASE_SOLVED);
      if (std::unique_ptr<PhaseNode> ph = MakePhase(*doc, row)) ph->ParamsChanged();
      return 1;
    }
    case WM_GUIAREA_CHANGED:
      if (SceneDoc* doc = Doc(hwnd)) CurrentPhaseUiHooks().RedrawAll(*doc);
      return 1;
    case WM_GUIAREA_BUTTON: {
      SceneDoc* doc = Doc(hwnd);
      const int32_t row = doc ? SelectedPhase(*doc) : -1;
      if (row < 0) return 1;
      if (std::unique_ptr<PhaseNode> ph = MakePhase(*doc, row)) ph->OnButton(static_cast<int32_t>(wparam));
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
  const int32_t row = SelectedPhase(doc);
  if (row < 0) {
    area->ClearItems();
    g_builtKind = 0;
    return;
  }
  const int32_t kind = doc.GetSafeType(A_PHASE, row, PHASE_KIND) == DT_INT ? doc.GetInt(A_PHASE, row, PHASE_KIND) : 0;
  std::unique_ptr<PhaseNode> ph = MakePhase(doc, row);
  area->SetIndexMap(&row, 1);
  if (force || kind != g_builtKind) {
    area->ClearItems();
    if (ph) {
      const SettingDef* table = nullptr;
      const int32_t axes = doc.GetSafeType(A_SCENE, SCENE_AXES) == DT_INT ? doc.GetInt(A_SCENE, SCENE_AXES) : 0;
      const int32_t n = ph->GetParmTable(&table, axes);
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
  const int32_t row = SelectedPhase(doc);
  std::string kind;
  if (row >= 0)
    if (std::unique_ptr<PhaseNode> ph = MakePhase(doc, row)) ph->KindName(kind);
  SetDlgItemTextA(dlg, IDC_KIND, kind.c_str());
  // The swatch: grey unless every selected phase has one colour.
  COLORREF c = RGB(128, 128, 128);
  const int32_t n = SelectedCount(doc);
  int32_t common = -1;
  bool same = n > 0;
  for (int32_t i = 0; i < n && same; ++i) {
    const int32_t r = FindPhaseRow(doc, doc.GetLongId(A_SCENE, SCENE_CHOSENPHASES, i));
    const int32_t v = r >= 0 && doc.GetSafeType(A_PHASE, r, PHASE_COLOR) == DT_INT ? doc.GetInt(A_PHASE, r, PHASE_COLOR)
                                                                                    : PHASE_COLOR_DEFAULT;
    if (i == 0)
      common = v;
    else if (v != common)
      same = false;
  }
  if (same) c = common == PHASE_COLOR_DEFAULT ? PrefColorRef(COL_NORMAL_RIM) : static_cast<COLORREF>(common);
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
