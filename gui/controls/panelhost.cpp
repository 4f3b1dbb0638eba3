#include "controls/panelhost.h"

#include <exception>
#include <string>

#include "commands/ctlcmd.h"
#include "commands/uievents.h"
#include "controls/dialog.h"
#include "controls/execglue.h"
#include "controls/panels.h"
#include "foundation/errlog.h"

namespace {

const PanelCommandRow* RowOf(const PanelCommandRow* rows, int id) {
  if (!rows) return nullptr;
  for (; rows->id; ++rows)
    if (rows->id == id) return rows;
  return rows->run ? rows : nullptr;
}

INT_PTR InitDialog(const PanelHostDef& def, HWND dlg, LPARAM lparam) {
  SetWindowLongPtrA(dlg, GWLP_USERDATA, lparam);
  PrepareDialog(dlg, def.dialog);
  if (def.panel >= 0) Panels().wnd[def.panel] = dlg;
  SceneDoc* doc = PanelDoc(dlg);
  if (def.setup) def.setup(dlg, doc);
  if (doc && def.refresh) def.refresh(*doc, dlg, 0);
  CurrentControlHooks().NotifyUiEvent(def.dialog, dlg, UIEV_DIALOG_OPEN);
  return 1;
}

INT_PTR Command(const PanelHostDef& def, HWND dlg, WPARAM wparam) {
  SceneDoc* doc = PanelDoc(dlg);
  if (!doc) return 0;
  PanelEvent e;
  e.dlg = dlg;
  e.id = LOWORD(wparam);
  e.code = HIWORD(wparam);
  const PanelCommandRow* row = RowOf(def.commands, e.id);
  if (!row || (row->onlyCode >= 0 && e.code != row->onlyCode)) return 0;
  ControlHooks& ctl = CurrentControlHooks();
  ctl.NotifyUiEvent(e.id, dlg, UIEV_BEFORE_COMMAND);
  e.checked = SendDlgItemMessageA(dlg, e.id, BM_GETCHECK, 0, 0) == BST_CHECKED;
  e.sel = static_cast<int32_t>(SendDlgItemMessageA(dlg, e.id, CB_GETCURSEL, 0, 0));
  row->run(*doc, e);
  ctl.NotifyUiEvent(e.id, dlg, UIEV_AFTER_COMMAND);
  if (IsWindow(dlg) && def.refresh) def.refresh(*doc, dlg, 0);
  return 1;
}

INT_PTR Destroy(const PanelHostDef& def, HWND dlg) {
  SceneDoc* doc = PanelDoc(dlg);
  if (def.closing) def.closing(dlg, doc);
  CurrentControlHooks().NotifyUiEvent(def.dialog, dlg, UIEV_DIALOG_CLOSE);
  if (def.closed) def.closed(dlg, doc);
  if (def.panel >= 0) OnPanelDestroyed(def.panel, dlg);
  return 0;
}

INT_PTR Handle(const PanelHostDef& def, HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam) {
  INT_PTR result = 0;
  if (def.message && def.message(dlg, msg, wparam, lparam, &result)) return result;
  switch (msg) {
    case WM_INITDIALOG: return InitDialog(def, dlg, lparam);
    case WM_COMMAND: return Command(def, dlg, wparam);
    case WM_REFRESH:
      if (SceneDoc* doc = PanelDoc(dlg); doc && def.refresh) def.refresh(*doc, dlg, wparam);
      return 1;
    case WM_DESTROY: return Destroy(def, dlg);
    default: {
      LRESULT colour = 0;
      return DialogColorMessage(msg, wparam, colour) ? static_cast<INT_PTR>(colour) : 0;
    }
  }
}

}  // namespace

SceneDoc* PanelDoc(HWND dlg) { return reinterpret_cast<SceneDoc*>(GetWindowLongPtrA(dlg, GWLP_USERDATA)); }

INT_PTR PanelHostMessage(const PanelHostDef& def, HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam) {
  try {
    return Handle(def, dlg, msg, wparam, lparam);
  } catch (const std::exception& e) {
    LogTimestamped((std::string(def.name) + " panel: " + e.what()).c_str());
  } catch (...) {
    LogTimestamped((std::string(def.name) + " panel: an unknown failure").c_str());
  }
  return 0;
}
