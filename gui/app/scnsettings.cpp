#include "controls/gui.h"

#include "app/scnsettings.h"

#include <string>

#include "app/carrier.h"
#include "commands/cmdids.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/prefgdi.h"
#include "controls/spinner.h"
#include "controls/swatch.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "commands/uievents.h"
#include "viewmodel/panels/scnsettings.h"
#include "viewmodel/base/dlgstep.h"

namespace {

constexpr int kDialog = 125;
constexpr int kAxes = 1121, kDeDupe = 2244, kAmbient = 2189, kShadow = 2258, kStereo = 1881;
constexpr int kLoad = 1645, kSave = 1646, kReset = 1647;

SceneDoc* Doc(HWND hwnd) { return reinterpret_cast<SceneDoc*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)); }


void Redraw(SceneDoc& doc) { CurrentCarrierHooks().RedrawAll(doc); }

void Fill(SceneDoc& doc, HWND dlg) {
  const SceneSettingsPicks picks = SceneSettingsPicksOf(doc);
  SendDlgItemMessageA(dlg, kAxes, CB_SETCURSEL, static_cast<WPARAM>(picks.axes), 0);
  SendDlgItemMessageA(dlg, kDeDupe, CB_SETCURSEL, static_cast<WPARAM>(picks.deDupe + 1), 0);
  if (Swatch* s = ControlOf<Swatch>(GetDlgItem(dlg, kAmbient))) {
    s->colour = static_cast<COLORREF>(picks.ambient);
    InvalidateRect(s->window, nullptr, FALSE);
  }
  if (Swatch* s = ControlOf<Swatch>(GetDlgItem(dlg, kShadow))) {
    s->colour = static_cast<COLORREF>(picks.shadow);
    InvalidateRect(s->window, nullptr, FALSE);
  }
  SendDlgItemMessageA(dlg, kStereo, CB_SETCURSEL,
                      static_cast<WPARAM>(StereoModePosition(PrefInt(PREF_perStereoMode))), 0);
  for (const SceneSettingRow& row : SceneSettingRows()) {
    HWND w = GetDlgItem(dlg, row.control);
    const SceneSettingShown shown = SceneSettingValue(doc, row.control);
    SpinnerStore(w, shown.value);
    if (Spinner* sp = ControlOf<Spinner>(w)) {
      sp->m.keyed = shown.keyed;
      InvalidateRect(w, nullptr, FALSE);
    }
  }
}

void Init(SceneDoc& doc, HWND dlg) {
  for (const char* a : AxisEntries()) SendDlgItemMessageA(dlg, kAxes, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(a));
  for (const std::string& e : DeDupeEntries(PrefInt(PREF_meshDeDupeMode)))
    SendDlgItemMessageA(dlg, kDeDupe, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e.c_str()));
  for (const auto& e : StereoModeEntries())
    SendDlgItemMessageA(dlg, kStereo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e.first));
  const double w = ActiveWorldSize(doc);
  for (int id : {1628, 1630, 1632}) SpinnerSetup(GetDlgItem(dlg, id), 0, 0, 0, 1e30, w * 0.005);
  for (int id : {1634, 1636, 1638, 1640, 1642}) SpinnerSetup(GetDlgItem(dlg, id), 0, 0, 0, 1e30, w * 0.0005);
  SpinnerSetup(GetDlgItem(dlg, 1644), 0, 0, 5, 30, 0.1);
  SpinnerSetup(GetDlgItem(dlg, 2413), 0, 0, 1, 30, 0.1);
  SpinnerSetup(GetDlgItem(dlg, 1878), 0, 0, 0.2, 1e30, 0.002);
  SpinnerSetup(GetDlgItem(dlg, 1880), 0, 0, 10, 1e30, 0.1);
  for (int id : {kAmbient, kShadow})
    if (Swatch* s = ControlOf<Swatch>(GetDlgItem(dlg, id))) s->owner = AppMainWnd;
  Fill(doc, dlg);
  // Centred on the parent.
  RECT p, r;
  GetWindowRect(GetParent(dlg) ? GetParent(dlg) : GetDesktopWindow(), &p);
  GetWindowRect(dlg, &r);
  SetWindowPos(dlg, nullptr, (p.left + p.right - (r.right - r.left)) / 2, (p.top + p.bottom - (r.bottom - r.top)) / 2, 0,
               0, SWP_NOSIZE | SWP_NOZORDER);
}

void Command(SceneDoc& doc, HWND dlg, int id, int code) {
  switch (id) {
    case IDOK:
    case IDCANCEL: EndDialog(dlg, id); return;
    case kAxes:
      if (code == CBN_SELCHANGE) {
        SceneSettingsSetAxes(doc, static_cast<int32_t>(SendDlgItemMessageA(dlg, kAxes, CB_GETCURSEL, 0, 0)));
        Redraw(doc);
      }
      return;
    case kDeDupe:
      if (code == CBN_SELCHANGE) {
        SceneSettingsSetDeDupe(doc, static_cast<int32_t>(SendDlgItemMessageA(dlg, kDeDupe, CB_GETCURSEL, 0, 0)));
        Redraw(doc);
      }
      return;
    case kAmbient:
    case kShadow:
      if (Swatch* s = ControlOf<Swatch>(GetDlgItem(dlg, id))) {
        SceneSettingsSetColor(doc, id == kShadow, static_cast<int32_t>(s->colour));
        Redraw(doc);
      }
      return;
    case kLoad: SceneSettingsLoadFromPrefs(doc); Fill(doc, dlg); Redraw(doc); return;
    case kSave: SaveSceneSettingsAsked(doc); return;
    case kReset: SceneSettingsReset(doc); Fill(doc, dlg); Redraw(doc); return;
    case kStereo:
      if (code == CBN_SELCHANGE) {
        SceneSettingsSetStereo(static_cast<int32_t>(SendDlgItemMessageA(dlg, kStereo, CB_GETCURSEL, 0, 0)));
        Redraw(doc);
      }
      return;
    default: return;
  }
}

INT_PTR Handle(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  SceneDoc* doc = Doc(hwnd);
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, lparam);
      PrepareDialog(hwnd, kDialog);
      Init(*reinterpret_cast<SceneDoc*>(lparam), hwnd);
      CurrentControlHooks().NotifyUiEvent(kDialog, hwnd, UIEV_DIALOG_OPEN);
      return 1;
    case WM_COMMAND:
      if (!doc) return 0;
      CurrentControlHooks().NotifyUiEvent(LOWORD(wparam), hwnd, UIEV_BEFORE_COMMAND);
      Command(*doc, hwnd, LOWORD(wparam), HIWORD(wparam));
      CurrentControlHooks().NotifyUiEvent(LOWORD(wparam), hwnd, UIEV_AFTER_COMMAND);
      return 1;
    case WM_SPINNER_NOTIFY: {
      if (!doc) return 0;
      const int id = LOWORD(wparam), flags = HIWORD(wparam);
      HWND w = GetDlgItem(hwnd, id);
      Spinner* sp = ControlOf<Spinner>(w);
      SceneSettingsSpinner(*doc, id, flags, sp ? sp->m.value : 0);
      Redraw(*doc);
      Fill(*doc, hwnd);
      return 1;
    }
    case WM_DESTROY: CurrentControlHooks().NotifyUiEvent(kDialog, hwnd, UIEV_DIALOG_CLOSE); return 0;
    default: {
      LRESULT colour = 0;
      return DialogColorMessage(msg, wparam, colour) ? static_cast<INT_PTR>(colour) : 0;
    }
  }
}

INT_PTR CALLBACK SceneSettingsDlgProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  try {
    return Handle(hwnd, msg, wparam, lparam);
  } catch (...) {
    return 0;
  }
}

}  // namespace

void OpenSceneSettings(SceneDoc& doc) {
  RunDialogStep(doc, "Scene settings dialog", [&] {
    return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kDialog), AppMainWnd, SceneSettingsDlgProc,
                           reinterpret_cast<LPARAM>(&doc)) == IDOK;
  });
  Redraw(doc);
}

void RegisterSceneSettings() {
  RegisterMenuCommand(IDM_EDIT_SETTINGS, [](SceneDoc& doc, int32_t) { OpenSceneSettings(doc); });
}
