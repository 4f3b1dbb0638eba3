/*
 * Shows the chosen phase in a panel dialog and writes edits back to the scene. The panel host
 * passes commands to PhasePanelCommand and the settings area's messages to AreaMessage; both
 * change the scene through the phase operations and then ask the UI hooks for a redraw.
 * RefreshPhasePanel goes the other way, from scene to controls, and calls RebuildPhaseParams
 * first. g_builtKind records which kind's table the area holds, so an ordinary refresh can keep
 * the controls and reload only their values.
 */
#include "tools/phasepanel.h"

#include <string>

#include "commands/ctlcmd.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/execglue.h"
#include "controls/guiarea.h"
#include "controls/panelhost.h"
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

// The kind last built into the area of each panel dialog.
int32_t g_builtKind = 0;

void FillPhaseSelector(SceneDoc& doc, HWND box) {
  SendMessageA(box, CB_RESETCONTENT, 0, 0);
  const PhaseSelectorLines sel = PhaseSelector(doc);
  for (const std::string& line : sel.lines) SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
  SendMessageA(box, CB_SETCURSEL, static_cast<WPARAM>(sel.sel), 0);
}

// The settings area is offered each command first, and what it takes does not reach the panel's
// own controls. A drop-down only refills the list, while a choice or an accepted rename redraws
// everything.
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
    // GetWindowTextA cuts a longer name to 511 characters plus the terminator.
    char text[512] = {};
    GetWindowTextA(box, text, sizeof text);
    if (RenameChosenPhase(doc, text)) CurrentPhaseUiHooks().RedrawAll(doc);
  } else if (code == CBN_DROPDOWN) {
    FillPhaseSelector(doc, box);
  }
}

void Setup(HWND dlg, SceneDoc* doc) {
  if (Swatch* sw = ControlOf<Swatch>(GetDlgItem(dlg, IDC_SWATCH))) sw->owner = AppMainWnd;
  // Forget the kind built for an earlier dialog, since the new dialog's area starts without
  // controls.
  g_builtKind = 0;
  if (GUIArea* area = GetGUIArea(dlg); area && doc) area->doc = doc;
}

// The settings area's own messages.
bool AreaMessage(HWND dlg, UINT msg, WPARAM wparam, LPARAM, INT_PTR* result) {
  GUIArea* area = GetGUIArea(dlg);
  SceneDoc* doc = PanelDoc(dlg);
  *result = 1;
  switch (msg) {
    case WM_EDIT_COMMIT:
      if (area) area->OnEditCommit(wparam);
      return true;
    case WM_SPINNER_CHANGE:
      if (area) area->OnSpinnerNotify(wparam);
      return true;
    case WM_GUIAREA_CHANGING:
      if (doc) ChosenPhaseParamsChanging(*doc);
      return true;
    case WM_GUIAREA_CHANGED:
      if (doc) CurrentPhaseUiHooks().RedrawAll(*doc);
      return true;
    case WM_GUIAREA_BUTTON:
      if (doc && PressChosenPhaseButton(*doc, static_cast<int32_t>(wparam))) {
        // Focus is released before the rebuild clears the area's controls. Without force, an
        // unchanged kind would leave the old controls in place.
        SetFocus(nullptr);
        RebuildPhaseParams(*doc, dlg, true);
      }
      return true;
    case WM_REFRESH:
      SetWindowLongPtrA(dlg, DWLP_MSGRESULT, 1);
      return false;
    default: return false;
  }
}

const PanelCommandRow kCommands[] = {
    {0, [](SceneDoc& doc, const PanelEvent& e) {
       PhasePanelCommand(doc, e.dlg, e.id, e.code, MAKEWPARAM(e.id, e.code));
     }},
};

const PanelHostDef kHost = {
    .name = "Phase",
    .dialog = IDD_PHASE,
    .panel = kPanel,
    .setup = Setup,
    .refresh = PanelRefresh<RefreshPhasePanel>,
    .commands = kCommands,
    .refreshAfterCommand = false,
    .message = AreaMessage,
};

}  // namespace

// With kind 3 built, choosing another phase of kind 3 only maps the new row and refreshes the
// values; a phase of kind 5 clears the area, adds that table's definitions and records 5. With no
// chosen phase the area is emptied and the record goes back to 0.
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
    // Recorded even when no table was found, so later refreshes do not clear the area again for
    // the same kind.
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
  return PanelHostMessage(kHost, hwnd, msg, wparam, lparam);
}

void RegisterPhasePanel() {
  PanelDialogDef def;
  def.templ = IDD_PHASE;
  def.proc = PhasePanelProc;
  RegisterPanelDialog(kPanel, def);
}
