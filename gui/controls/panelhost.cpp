#include "controls/panelhost.h"

#include <exception>
#include <string>

#include "commands/ctlcmd.h"
#include "commands/uievents.h"
#include "controls/dialog.h"
#include "controls/execglue.h"
#include "controls/panels.h"
#include "controls/spinner.h"
#include "controls/textctl.h"
#include "foundation/errlog.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "viewmodel/base/vucache.h"

namespace {

// The row for the control's notification; none when the control has rows
// but none for it.
const PanelCommandRow* RowOf(const PanelCommandRow* rows, int id, int code) {
  if (!rows) return nullptr;
  bool listed = false;
  for (; rows->id; ++rows) {
    if (rows->id != id) continue;
    if (rows->onlyCode < 0 || rows->onlyCode == code) return rows;
    listed = true;
  }
  if (listed || !rows->run || (rows->onlyCode >= 0 && rows->onlyCode != code)) return nullptr;
  return rows;
}

VucWindow AsVuc(HWND dlg) { return reinterpret_cast<VucWindow>(dlg); }

// A window of its own takes its remembered place.
void PlaceWindow(const PanelWindowDef& w, HWND dlg, SceneDoc* doc) {
  VucEntry* e = VucAttach(w.place, 0, 1, AsVuc(dlg));
  if (w.load) w.load(dlg, e, doc);
  VucRect r;
  if (w.placing == PanelPlace::StoredOrCentred)
    PlaceDialogFromEntry(dlg, e);
  else if (e && (w.placing == PanelPlace::Stored ? e->GetRect("placement", r) : e->GetPlacement(r)) &&
           r.right > r.left)
    SetWindowPos(dlg, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  AddRefreshWindow(dlg);
}

INT_PTR InitDialog(const PanelHostDef& def, HWND dlg, LPARAM lparam) {
  SetWindowLongPtrA(dlg, GWLP_USERDATA, lparam);
  PrepareDialog(dlg, def.wideDialog && PrefInt(PREF_widetrkvu, 0) ? def.wideDialog : def.dialog);
  if (def.panel >= 0) Panels().wnd[def.panel] = dlg;
  if (def.window) *def.window->window = dlg;
  SceneDoc* doc = PanelDoc(dlg);
  if (def.setup) def.setup(dlg, doc);
  if (def.window) PlaceWindow(*def.window, dlg, doc);
  if (doc && def.refresh) def.refresh(*doc, dlg, 0);
  if (def.window) {
    ShowWindow(dlg, SW_SHOW);
    if (doc && def.window->redraws) CurrentCarrierHooks().RedrawAll(*doc);
  }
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
  const PanelCommandRow* row = RowOf(def.commands, e.id, e.code);
  if (!row || (def.isCommand && !def.isCommand(*doc, dlg, e.id, e.code))) return 0;
  ControlHooks& ctl = CurrentControlHooks();
  ctl.NotifyUiEvent(e.id, dlg, UIEV_BEFORE_COMMAND);
  e.checked = SendDlgItemMessageA(dlg, e.id, BM_GETCHECK, 0, 0) == BST_CHECKED;
  e.sel = static_cast<int32_t>(SendDlgItemMessageA(dlg, e.id, CB_GETCURSEL, 0, 0));
  row->run(*doc, e);
  ctl.NotifyUiEvent(e.id, dlg, UIEV_AFTER_COMMAND);
  if (def.keyContext) KeyContextOf(dlg, wparam);
  const bool quiet = !def.refreshAfterCommand || (row->quietCode >= 0 && e.code == row->quietCode);
  if (!quiet && IsWindow(dlg) && def.refresh) def.refresh(*doc, dlg, 0);
  return 1;
}

INT_PTR SpinnerNotice(const PanelHostDef& def, HWND dlg, WPARAM wparam) {
  SceneDoc* doc = PanelDoc(dlg);
  if (doc && def.spinner(*doc, dlg, LOWORD(wparam), HIWORD(wparam)) && IsWindow(dlg) && def.refresh)
    def.refresh(*doc, dlg, 0);
  return 1;
}

INT_PTR Refresh(const PanelHostDef& def, HWND dlg, WPARAM flags) {
  SceneDoc* doc = PanelDoc(dlg);
  if (doc && def.refresh && !(def.quiet && def.quiet(*doc, dlg, flags))) def.refresh(*doc, dlg, flags);
  return 1;
}

INT_PTR Destroy(const PanelHostDef& def, HWND dlg) {
  SceneDoc* doc = PanelDoc(dlg);
  const PanelWindowDef* w = def.window;
  if (w) VucDetach(AsVuc(dlg));
  if (def.closing) def.closing(dlg, doc);
  CurrentControlHooks().NotifyUiEvent(def.dialog, dlg, UIEV_DIALOG_CLOSE);
  if (w) {
    RemoveRefreshWindow(dlg);
    if (*w->window == dlg) *w->window = nullptr;
    if (w->tips && *w->tips) DestroyWindow(*w->tips);
    if (w->tips) *w->tips = nullptr;
  }
  if (def.closed) def.closed(dlg, doc);
  if (def.panel >= 0) OnPanelDestroyed(def.panel, dlg);
  return 0;
}

// A window of its own: closing (and Esc) ends it; its place is saved.
bool WindowMessage(const PanelWindowDef& w, HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (w.escCloses && msg == WM_COMMAND && LOWORD(wparam) == IDCANCEL && lparam == 0) {
    SendMessageA(dlg, WM_CLOSE, 0, 0);
    return true;
  }
  if (msg == WM_CLOSE) {
    SceneDoc* doc = PanelDoc(dlg);
    DestroyWindow(dlg);
    if (doc && w.redraws) CurrentCarrierHooks().RedrawAll(*doc);
    return true;
  }
  if (msg != WM_SAVE_VIEW_STATE) return false;
  VucEntry* e = VucSaveWindow(AsVuc(dlg));
  if (w.save) w.save(dlg, e, PanelDoc(dlg));
  return true;
}

INT_PTR Handle(const PanelHostDef& def, HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam) {
  INT_PTR result = 0;
  if (def.message && def.message(dlg, msg, wparam, lparam, &result)) return result;
  if (def.window && WindowMessage(*def.window, dlg, msg, wparam, lparam)) return msg == WM_SAVE_VIEW_STATE ? 0 : 1;
  switch (msg) {
    case WM_INITDIALOG: return InitDialog(def, dlg, lparam);
    case WM_COMMAND: return Command(def, dlg, wparam);
    case WM_REFRESH: return Refresh(def, dlg, wparam);
    case WM_SPINNER_NOTIFY:
      if (!def.spinner) break;
      return SpinnerNotice(def, dlg, wparam);
    case WM_REDIT_CHANGED:
      if (!def.edited) break;
      if (SceneDoc* doc = PanelDoc(dlg)) def.edited(*doc, dlg, LOWORD(wparam));
      return 1;
    case WM_MAKE_OVERLAY:
      if (!def.overlay) break;
      if (SceneDoc* doc = PanelDoc(dlg)) def.overlay(*doc, dlg);
      return 1;
    case WM_DESTROY: return Destroy(def, dlg);
    default: break;
  }
  LRESULT colour = 0;
  return DialogColorMessage(msg, wparam, colour) ? static_cast<INT_PTR>(colour) : 0;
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
