// The solver panel's two modeless companions: path filtering (208) and the
// advanced solver settings (233).
#include "tools/solverpanel.h"

#include <cstdint>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "commands/uievents.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/execglue.h"
#include "controls/guiarea.h"
#include "controls/panelhost.h"
#include "controls/panelset.h"
#include "controls/spinner.h"
#include "controls/textctl.h"
#include "scene/doc.h"
#include "uikit/areavals.h"
#include "viewmodel/panels/solverpanel.h"
#include "viewmodel/base/vucache.h"

namespace {

// View-state entries of the two windows: the ids that open them.
constexpr int32_t kFilterVucId = IDM_LAUNCH_FILTERING, kAdvancedVucId = IDC_SLV_MORE;

// Set by the setup hook while the dialog is still being created, and cleared by the closed hook.
// Code that uses them to reach a window also checks IsWindow first.
HWND g_filter = nullptr, g_advanced = nullptr;

// The document is kept in the window's user data. It reads as null until it has been stored, so
// callers test it before use.
SceneDoc* Doc(HWND hwnd) { return reinterpret_cast<SceneDoc*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)); }
VucWindow AsVuc(HWND hwnd) { return reinterpret_cast<VucWindow>(hwnd); }

// Shift and Ctrl are separate bits and may both be set. A negative GetKeyState result means that
// the key is down.
int32_t KeysHeld() {
  return (GetKeyState(VK_SHIFT) < 0 ? LOCKKEY_SHIFT : 0) | (GetKeyState(VK_CONTROL) < 0 ? LOCKKEY_CTRL : 0);
}

// The stored placement, position only.
void RestorePlacement(HWND hwnd, int32_t id) {
  // Attaches the window to its stored entry, which the closing hook ends with VucDetach. With no
  // usable placement, such as an empty rectangle, the window stays where the template put it. The
  // zero width and height are ignored because of SWP_NOSIZE.
  VucEntry* e = VucAttach(id, 0, 1, AsVuc(hwnd));
  VucRect r;
  if (e && e->GetPlacement(r) && !r.Empty())
    SetWindowPos(hwnd, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Redraw(SceneDoc& doc) { CurrentMenuHooks().RedrawAll(doc); }

bool Checked(HWND dlg, int id) { return IsDlgButtonChecked(dlg, id) == BST_CHECKED; }


// ---------------------------------------------------------------- path filtering

const TipRow kFilterTips[] = {
    {IDC_FILT_APPLY, "Apply the filter parameters to the already-solved path"},
    {IDC_FILT_RESET, "Reset the filtering system back to its initial, disabled, state"},
    {IDC_FILT_FREQ, "Cut-off frequency for filtering, in Hertz (cycles per second). Animated."},
    {IDC_FILT_STRENGTH, "How strongly the filtering is applied to the path/FOV. Animated."},
    {IDC_FILT_X, "Filter the camera/object's X translation"},
    {IDC_FILT_Y, "Filter the camera/object's Y translation"},
    {IDC_FILT_Z, "Filter the camera/object's Z translation"},
    {IDC_FILT_PAN, "Filter the camera/object's pan rotation axis"},
    {IDC_FILT_TILT, "Filter the camera/object's tilt rotation axis"},
    {IDC_FILT_ROLL, "Filter the camera/object's roll rotation axis"},
    {IDC_FILT_DIST, "Filter the camera/origin or object/camera distance"},
    {IDC_FILT_FOV, "Filter the camera field of view (zoom)"},
    {IDC_FILT_TO_SOLVE, "Store the filtered path back as the solved path"},
    {IDC_FILT_TO_SEED, "Store the filtered path into the seed path"},
    {IDC_FILT_WHOLE, "Filter the entire shot"},
    {IDC_FILT_PLAYBACK, "Filter only the portion of the shot within the current playback range"},
};

void AttachTips(HWND dlg) { AttachTipTable(dlg, kFilterTips); }

// The radio buttons are read when the filter runs. Ids 1 and 2 are the two
// buttons; Enter and Esc send them without a control: Esc closes, Enter runs
// nothing.
bool FilterCommandFilter(HWND hwnd, WPARAM wparam, LPARAM lparam) {
  // True means the message ends here. A click on Apply or Reset carries the button's handle in
  // lparam, so it gives false and goes on to kFilterCommands.
  const int id = LOWORD(wparam);
  if (id == IDC_FILT_TO_SOLVE || id == IDC_FILT_TO_SEED || id == IDC_FILT_WHOLE || id == IDC_FILT_PLAYBACK) return true;
  // A zero lparam means that no control sent the command, so this is the keyboard case and not a
  // click.
  if ((id == IDC_FILT_APPLY || id == IDC_FILT_RESET) && lparam == 0) {
    if (id == IDC_FILT_RESET) DestroyWindow(hwnd);
    return true;
  }
  return false;
}

// The return value says whether the message was dealt with; result is what the dialog procedure
// answers for it. It is preset to 1, and a spinner message without a document changes it to 0.
bool FilterMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, INT_PTR* result) {
  SceneDoc* doc = Doc(hwnd);
  *result = 1;
  switch (msg) {
    case WM_CLOSE: DestroyWindow(hwnd); return true;
    case WM_COMMAND: return doc && FilterCommandFilter(hwnd, wparam, lparam);
    case WM_SPINNER_NOTIFY: {
      if (!doc) {
        *result = 0;
        return true;
      }
      // The notification packs the spinner's id in the low word and its event flags in the high
      // word.
      const int id = LOWORD(wparam), flags = HIWORD(wparam);
      Spinner* s = ControlOf<Spinner>(GetDlgItem(hwnd, id));
      PathFilterSpinner(*doc, id, flags, s ? s->m.value : 0, KeysHeld());
      // Applying the value can run other code, so the window is checked again before its controls
      // are touched. The refresh then shows the value as the document holds it, along with its key
      // mark.
      if (IsWindow(hwnd)) PathFilterRefresh(*doc, hwnd);
      return true;
    }
    case WM_SAVE_VIEW_STATE: VucSaveWindow(AsVuc(hwnd)); return true;
    default: return false;
  }
}

// Prepares the controls and the position before the window is shown, so it does not jump or change
// before the user's eyes. Joining the refresh list comes last, when everything a refresh touches
// is ready.
void FilterOpened(HWND hwnd, SceneDoc*) {
  g_filter = hwnd;
  // Frequency runs from 0 to 50 in steps of 0.1 and strength from 0 to 1 in steps of 0.01, both
  // starting at 0 until a refresh brings the real values.
  SpinnerSetup(GetDlgItem(hwnd, IDC_FILT_FREQ), SPK_PLAIN, 0, 0, 50, 0.1);
  SpinnerSetup(GetDlgItem(hwnd, IDC_FILT_STRENGTH), SPK_PLAIN, 0, 0, 1, 0.01);
  // CheckRadioButton clears every button from the first id to the last, then checks the third. The
  // ids of each pair must therefore stay adjacent and in order.
  CheckRadioButton(hwnd, IDC_FILT_TO_SOLVE, IDC_FILT_TO_SEED, IDC_FILT_TO_SOLVE);
  CheckRadioButton(hwnd, IDC_FILT_WHOLE, IDC_FILT_PLAYBACK, IDC_FILT_WHOLE);
  RestorePlacement(hwnd, kFilterVucId);
  ShowWindow(hwnd, SW_SHOW);
  AttachTips(hwnd);
  AddRefreshWindow(hwnd);
}

const PanelCommandRow kFilterCommands[] = {
    {0, [](SceneDoc& doc, const PanelEvent& e) {
       // The radio buttons are sampled at the moment of the command, since their own clicks are
       // swallowed earlier. In a newly opened window both flags are false: the result goes to the
       // solved path and covers the whole shot.
       PathFilterCommand(doc, e.id, Checked(e.dlg, IDC_FILT_TO_SEED), Checked(e.dlg, IDC_FILT_PLAYBACK));
     }},
};

const PanelHostDef kFilterHost = {
    .name = "Path filter",
    .dialog = IDD_PATH_FILTER,
    .setup = FilterOpened,
    .refresh = PanelRefresh<PathFilterRefresh>,
    .commands = kFilterCommands,
    .message = FilterMessage,
    .closing = [](HWND hwnd, SceneDoc*) { VucDetach(AsVuc(hwnd)); },
    .closed =
        [](HWND hwnd, SceneDoc*) {
          RemoveRefreshWindow(hwnd);
          // Compared with hwnd so that an old window finishing late cannot wipe out the handle of
          // a newer one.
          if (g_filter == hwnd) g_filter = nullptr;
        },
};

// ---------------------------------------------------------------- advanced settings

void LoadArea(SceneDoc& doc, HWND hwnd) {
  // The index map is worked out again on each refresh because it comes from the document's current
  // state. It must be set before the area refreshes, or the controls would show entries picked by
  // the old map.
  GUIArea* area = GetGUIArea(hwnd);
  if (!area) return;
  int32_t map[2];
  AdvancedSolverIndexMap(doc, map);
  area->SetIndexMap(map, 2);
  area->Refresh(-1);
}

void AdvancedOpened(HWND hwnd, SceneDoc* doc) {
  g_advanced = hwnd;
  GUIArea* area = GetGUIArea(hwnd);
  // The area needs the document and the index map before its definitions are turned into controls,
  // so CreateControls comes last. Without an area or a document the window opens with no settings
  // in it.
  if (area && doc) {
    area->doc = doc;
    int32_t map[2];
    AdvancedSolverIndexMap(*doc, map);
    area->SetIndexMap(map, 2);
    area->AddDefs(kAdvancedSolverDefs, kAdvancedSolverRows);
    area->CreateControls();
  }
  RestorePlacement(hwnd, kAdvancedVucId);
  AddRefreshWindow(hwnd);
}

// The settings area takes the controls' messages, without events; Esc and
// the close box end the window.
bool AdvancedMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM, INT_PTR* result) {
  // Both pointers may be null, so each case tests what it uses. Messages listed here count as
  // handled even when nothing could be done with them.
  SceneDoc* doc = Doc(hwnd);
  GUIArea* area = GetGUIArea(hwnd);
  *result = 1;
  switch (msg) {
    case WM_CLOSE: DestroyWindow(hwnd); return true;
    case WM_COMMAND:
      // Cancelling is tested before the document's hold, so the window can be closed while
      // settings are held back. Other commands reach the area when holding is 0.
      if (LOWORD(wparam) == IDCANCEL)
        DestroyWindow(hwnd);
      else if (area && doc && doc->holding == 0)
        area->OnCommand(wparam);
      return true;
    case WM_REDIT_COMMIT:
      // Edits obey the same hold as commands: while holding is not 0 a committed text is consumed
      // without being applied.
      if (area && doc && doc->holding == 0) area->OnEditCommit(wparam);
      return true;
    case WM_SPINNER_NOTIFY:
      if (area) area->OnSpinnerNotify(wparam);
      return true;
    case WM_GUIAREA_CHANGED:
      // The area has changed a setting by itself, so the views are redrawn here to show it.
      if (doc) Redraw(*doc);
      return true;
    case WM_GUIAREA_BUTTON:
      // The area reports its buttons by number, and 1 runs the script; other numbers are consumed
      // without effect.
      if (doc && wparam == 1) RunUnsolveFramesScript(*doc);
      return true;
    case WM_SAVE_VIEW_STATE: VucSaveWindow(AsVuc(hwnd)); return true;
    default: return false;
  }
}

const PanelHostDef kAdvancedHost = {
    .name = "Advanced solver",
    .dialog = IDD_ADV_SOLVER,
    .setup = AdvancedOpened,
    .refresh = [](SceneDoc& doc, HWND hwnd, WPARAM) { LoadArea(doc, hwnd); },
    .message = AdvancedMessage,
    .closing = [](HWND hwnd, SceneDoc*) { VucDetach(AsVuc(hwnd)); },
    .closed =
        [](HWND hwnd, SceneDoc*) {
          RemoveRefreshWindow(hwnd);
          if (g_advanced == hwnd) g_advanced = nullptr;
        },
};

}  // namespace

// The eight boxes follow the order of kFilterBoxes, so checked[k] belongs to the control
// kFilterBoxes[k].
void PathFilterRefresh(SceneDoc& doc, HWND dlg) {
  PathFilterView v;
  PathFilterValues(doc, &v);
  for (int k = 0; k < 8; ++k) {
    const WPARAM want = v.checked[k] ? BST_CHECKED : BST_UNCHECKED;
    // Writes to a box when its state differs, which spares a repaint on refreshes that change
    // nothing. CheckDlgButton sends no click, so this does not start a command.
    if (static_cast<WPARAM>(IsDlgButtonChecked(dlg, kFilterBoxes[k])) != want) CheckDlgButton(dlg, kFilterBoxes[k], want);
  }
  PanelSetSpinner(dlg, IDC_FILT_FREQ, v.frequency, v.frequencyKeyed);
  PanelSetSpinner(dlg, IDC_FILT_STRENGTH, v.strength, v.strengthKeyed);
}

void TogglePathFilterControl(SceneDoc& doc) {
  if (g_filter && IsWindow(g_filter)) {
    // SendMessage returns after the window has handled WM_CLOSE and been destroyed. By then the
    // closed hook has cleared the handle, and the next call opens a new window.
    SendMessageA(g_filter, WM_CLOSE, 0, 0);
    return;
  }
  // The document travels as the creation parameter. On failure the handle is null, which reads as
  // closed.
  g_filter = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_PATH_FILTER), AppMainWnd,
                                PathFilterProc, reinterpret_cast<LPARAM>(&doc));
}

void ToggleAdvancedSolver(SceneDoc& doc) {
  if (g_advanced && IsWindow(g_advanced)) {
    SendMessageA(g_advanced, WM_CLOSE, 0, 0);
    return;
  }
  g_advanced = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_ADV_SOLVER), AppMainWnd,
                                  AdvancedSolverProc, reinterpret_cast<LPARAM>(&doc));
  // Shown here because AdvancedOpened does not do it; the filter window shows itself during setup.
  if (g_advanced) ShowWindow(g_advanced, SW_SHOW);
}

// Holds null before the first opening and again after closing.
HWND PathFilterWindow() { return g_filter; }
HWND AdvancedSolverWindow() { return g_advanced; }

INT_PTR CALLBACK PathFilterProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return PanelHostMessage(kFilterHost, hwnd, msg, wparam, lparam);
}

INT_PTR CALLBACK AdvancedSolverProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return PanelHostMessage(kAdvancedHost, hwnd, msg, wparam, lparam);
}
