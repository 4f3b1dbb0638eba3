#include "controls/gui.h"

#include "tools/lightpanel.h"

#include <cstdint>
#include <string>

#include "commands/ctlcmd.h"
#include "commands/uievents.h"
#include "controls/butt.h"
#include "controls/chekr.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/guiarea.h"
#include "controls/panels.h"
#include "controls/panelset.h"
#include "controls/spinner.h"
#include "controls/swatch.h"
#include "foundation/errlog.h"
#include "scene/doc.h"
#include "viewmodel/panels/lightpanel.h"
#include "viewmodel/base/docvalues.h"

namespace {

constexpr int32_t kPanel = 6;
constexpr UINT kWmRefresh = 4013;
constexpr int kToggles[] = {IDC_LIGHT_SOURCE, IDC_LIGHT_TARGET, IDC_LIGHT_THIS, IDC_LIGHT_ALL, IDC_LIGHT_LOCK};

struct Tip {
  int id;
  const char* text;
};
const Tip kTips[] = {
    {1207, "Add new light"},
    {1208, "Delete light"},
    {1218, "Select a light"},
    {2188,
     "Light's animated illuminating color, if present, or static color. Use the Hierarchy View to see/change static "
     "color regardless."},
    {1219, "Light is far-away, a sun light"},
    {1437, "Each frame is analyzed individually, the light will be animated"},
    {1438, "All frames are continuously combined to determine one location."},
    {1439, "All frames are combined to one location, which is then saved."},
    {1216, "Add new ray to light"},
    {1217, "Delete ray from light"},
    {1213, "Go to previous ray on light"},
    {1214, "Go to next ray on light"},
    {1215, "Displayed ray on this light"},
    {1209, "Source tracker for light"},
    {1210, "Destination tracker for light"},
    {1212, "Distance to light"},
};

SceneDoc* Doc(HWND hwnd) { return reinterpret_cast<SceneDoc*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)); }
Butt* ButtOf(HWND dlg, int id) { return PanelButt(dlg, id); }
Spinner* SpinnerOf(HWND dlg, int id) { return PanelSpinner(dlg, id); }
void SetEnabled(HWND dlg, int id, bool on) { PanelSetEnabled(dlg, id, on); }
void SetText(HWND dlg, int id, const std::string& text) { PanelSetText(dlg, id, text); }
void SetPressed(HWND dlg, int id, bool on) {
  if (Butt* b = ButtOf(dlg, id))
    if ((b->check > 0) != on) b->SetCheck(on ? 1 : 0);
}

void FillList(HWND dlg, const LightPanelView& v) {
  HWND list = GetDlgItem(dlg, IDC_LIGHT_LIST);
  SendMessageA(list, CB_RESETCONTENT, 0, 0);
  for (const std::string& n : v.names) SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n.c_str()));
  SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(v.chosen), 0);
}

void Refresh(SceneDoc& doc, HWND dlg) {
  const LightPanelView v = LightPanelValues(doc);
  FillList(dlg, v);
  SendDlgItemMessageA(dlg, IDC_LIGHT_FAR, BM_SETCHECK, v.farChecked ? BST_CHECKED : BST_UNCHECKED, 0);
  SetEnabled(dlg, IDC_LIGHT_FAR, v.farEnabled);
  if (HWND w = GetDlgItem(dlg, IDC_LIGHT_SWATCH))
    if (Swatch* s = ControlOf<Swatch>(w))
      if (s->colour != static_cast<COLORREF>(v.swatchColor)) {
        s->colour = static_cast<COLORREF>(v.swatchColor);
        RedrawNow(w);
      }
  SetEnabled(dlg, IDC_LIGHT_SWATCH, v.swatchEnabled);
  const int timing[3] = {IDC_LIGHT_THIS, IDC_LIGHT_ALL, IDC_LIGHT_LOCK};
  for (int k = 0; k < 3; ++k) {
    SetPressed(dlg, timing[k], v.timing == k);
    SetEnabled(dlg, timing[k], v.timingEnabled);
  }
  SetText(dlg, IDC_LIGHT_RAYNUM, v.rayText);
  SetText(dlg, IDC_LIGHT_SOURCE, v.sourceText);
  SetText(dlg, IDC_LIGHT_TARGET, v.targetText);
  SetPressed(dlg, IDC_LIGHT_SOURCE, v.sourcePressed);
  SetPressed(dlg, IDC_LIGHT_TARGET, v.targetPressed);
  SetEnabled(dlg, IDC_LIGHT_SOURCE, v.rayEnabled);
  SetEnabled(dlg, IDC_LIGHT_TARGET, v.rayEnabled);
  if (Spinner* s = SpinnerOf(dlg, IDC_LIGHT_DIST)) {
    const int32_t blank = v.distanceShown ? 0 : 1;
    bool repaint = s->m.noValue != blank;
    s->m.noValue = blank;
    if (v.distanceShown && s->m.Store(v.distance)) repaint = true;
    if (repaint) RedrawNow(GetDlgItem(dlg, IDC_LIGHT_DIST));
  }
  SetEnabled(dlg, IDC_LIGHT_DIST, v.rayEnabled);
}

std::string ListText(HWND dlg) {
  char text[256] = "";
  GetDlgItemTextA(dlg, IDC_LIGHT_LIST, text, sizeof text);
  return text;
}

INT_PTR Handle(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_INITDIALOG: {
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, lparam);
      PrepareDialog(hwnd, IDD_LIGHT_PANEL);
      Panels().wnd[kPanel] = hwnd;
      for (int id : kToggles)
        if (Butt* b = ButtOf(hwnd, id)) b->toggle = 1;
      if (SceneDoc* doc = Doc(hwnd)) {
        const int32_t o = doc->activeObject;
        const double size = ObjectWorldSize(*doc, o);
        SpinnerSetup(GetDlgItem(hwnd, IDC_LIGHT_DIST), SPK_PLAIN, -1e30, 0, 1e30, 0.005 * size);
        Refresh(*doc, hwnd);
      }
      if (HWND w = GetDlgItem(hwnd, IDC_LIGHT_SWATCH))
        if (Swatch* s = ControlOf<Swatch>(w)) s->owner = AppMainWnd;
      AttachTipTable(hwnd, kTips);
      CurrentControlHooks().NotifyUiEvent(IDD_LIGHT_PANEL, hwnd, UIEV_DIALOG_OPEN);
      return 1;
    }
    case WM_COMMAND: {
      SceneDoc* doc = Doc(hwnd);
      if (!doc) return 0;
      const int id = LOWORD(wparam), code = HIWORD(wparam);
      int32_t listCode = 0, value = 0;
      std::string text;
      if (id == IDC_LIGHT_LIST) {
        if (code == CBN_SELCHANGE) {
          listCode = LIGHT_LIST_SELECT;
          value = static_cast<int32_t>(SendDlgItemMessageA(hwnd, id, CB_GETCURSEL, 0, 0));
        } else if (code == CBN_EDITCHANGE) {
          listCode = LIGHT_LIST_EDIT;
          text = ListText(hwnd);
        } else if (code == CBN_DROPDOWN) {
          FillList(hwnd, LightPanelValues(*doc));
          return 1;
        } else {
          return 0;
        }
      } else if (id == IDC_LIGHT_SWATCH) {
        Swatch* s = ControlOf<Swatch>(GetDlgItem(hwnd, id));
        value = s ? static_cast<int32_t>(s->colour) : 0;
      } else if (id == IDC_LIGHT_FAR) {
        value = SendDlgItemMessageA(hwnd, id, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
      } else if (Butt* b = ButtOf(hwnd, id)) {
        value = b->check > 0 ? 1 : 0;
      }
      ControlHooks& ctl = CurrentControlHooks();
      ctl.NotifyUiEvent(id, hwnd, UIEV_BEFORE_COMMAND);
      LightPanelCommand(*doc, id, listCode, text, value);
      ctl.NotifyUiEvent(id, hwnd, UIEV_AFTER_COMMAND);
      // A name being typed is left as it is.
      if (IsWindow(hwnd) && listCode != LIGHT_LIST_EDIT) Refresh(*doc, hwnd);
      return 1;
    }
    case WM_SPINNER_NOTIFY: {
      SceneDoc* doc = Doc(hwnd);
      if (!doc) return 1;
      const Spinner* s = SpinnerOf(hwnd, IDC_LIGHT_DIST);
      LightPanelSpinner(*doc, HIWORD(wparam), s ? s->m.value : 0.0);
      if (IsWindow(hwnd) && !LightSpinnerDrag()) Refresh(*doc, hwnd);
      return 1;
    }
    case kWmRefresh:
      if (SceneDoc* doc = Doc(hwnd))
        if (!(wparam & 1) && !LightSpinnerDrag()) Refresh(*doc, hwnd);
      return 1;
    case WM_DESTROY:
      CurrentControlHooks().NotifyUiEvent(IDD_LIGHT_PANEL, hwnd, UIEV_DIALOG_CLOSE);
      if (SceneDoc* doc = Doc(hwnd)) LightPanelClosed(*doc);
      OnPanelDestroyed(kPanel, hwnd);
      return 0;
    default: {
      LRESULT colour = 0;
      return DialogColorMessage(msg, wparam, colour) ? static_cast<INT_PTR>(colour) : 0;
    }
  }
}

INT_PTR CALLBACK LightPanelProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  try {
    return Handle(hwnd, msg, wparam, lparam);
  } catch (const std::exception& e) {
    LogTimestamped((std::string("Lights panel: ") + e.what()).c_str());
  } catch (...) {
    LogTimestamped("Lights panel: an unknown failure");
  }
  return 0;
}

}  // namespace

void RegisterLightsPanel() {
  PanelDialogDef def;
  def.templ = IDD_LIGHT_PANEL;
  def.proc = LightPanelProc;
  RegisterPanelDialog(kPanel, def);
}
