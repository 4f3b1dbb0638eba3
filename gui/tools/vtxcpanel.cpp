#include "tools/vtxcpanel.h"

#include <shellapi.h>

#include <string>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "controls/butt.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/execglue.h"
#include "controls/guiarea.h"
#include "controls/panelhost.h"
#include "controls/panels.h"
#include "controls/spinner.h"
#include "scene/doc.h"
#include "uikit/spinval.h"
#include "viewmodel/panels/vtxcpanel.h"
#include "viewmodel/base/vucache.h"

namespace {

constexpr int32_t kVucId = IDM_LAUNCH_VTXCACHE;
const int kControls[] = {IDC_VTXC_FNAME, IDC_VTXC_CLEAR, IDC_VTXC_SHOW, IDC_VTXC_ZUP, IDC_VTXC_YUP, IDC_VTXC_FOFFSPN};

const TipRow kTips[] = {
    {IDC_VTXC_FNAME, "Set a vertex cache file name."},
    {IDC_VTXC_CLEAR, "Clear the vertex cache from the mesh."},
    {IDC_VTXC_SHOW, "Open the folder containing the selected mesh's vertex cache. "},
    {IDC_VTXC_ZUP, "The vertex cache is built for Z-Up display."},
    {IDC_VTXC_YUP, "The vertex cache is built for Y-Up display."},
    {IDC_VTXC_FOFFSPN,
     "Create an offset between the Zentrovue frame number (with match-frames off, ie from the beginning of the shot "
     "media, to the frame number of the vertex cache, sliding the vertex cache in time."},
};

HWND g_window = nullptr;

void Redraw(SceneDoc& doc) { CurrentCarrierHooks().RedrawAll(doc); }

void Refresh(SceneDoc& doc, HWND dlg) {
  VtxCachePanelView v;
  VtxCachePanelState(doc, v);
  for (int id : kControls) {
    HWND w = GetDlgItem(dlg, id);
    if (w && (IsWindowEnabled(w) != FALSE) != v.enabled) {
      EnableWindow(w, v.enabled ? TRUE : FALSE);
      RedrawNow(w);
    }
  }
  char now[512] = "";
  GetDlgItemTextA(dlg, IDC_VTXC_FNAME, now, sizeof now);
  if (v.fileCaption != now) SetDlgItemTextA(dlg, IDC_VTXC_FNAME, v.fileCaption.c_str());
  CheckDlgButton(dlg, IDC_VTXC_ZUP, v.enabled && !v.yUp ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dlg, IDC_VTXC_YUP, v.enabled && v.yUp ? BST_CHECKED : BST_UNCHECKED);
  if (!doc.holding) SpinnerStore(GetDlgItem(dlg, IDC_VTXC_FOFFSPN), v.offset);
}

void Command(SceneDoc& doc, HWND dlg, int id) {
  switch (id) {
    case IDC_VTXC_FNAME: VtxCacheSetFileCommand(doc); break;
    case IDC_VTXC_CLEAR: VtxCacheClearCommand(doc); break;
    case IDC_VTXC_SHOW: {
      const std::string folder = VtxCacheFolderToShow(doc);
      if (!folder.empty()) ShellExecuteA(AppMainWnd, "open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
      return;
    }
    case IDC_VTXC_ZUP:
    case IDC_VTXC_YUP: VtxCacheAxisCommand(doc, id == IDC_VTXC_YUP); break;
    default: return;
  }
  Redraw(doc);
  if (IsWindow(dlg)) Refresh(doc, dlg);
}

const PanelWindowDef kWindow = {
    .window = &g_window,
    .place = kVucId,
};

const PanelCommandRow kCommands[] = {
    {0, [](SceneDoc& doc, const PanelEvent& e) { Command(doc, e.dlg, e.id); }},
};

bool Spinned(SceneDoc& doc, HWND dlg, int id, int flags) {
  if (id != IDC_VTXC_FOFFSPN) return false;
  Spinner* s = ControlOf<Spinner>(GetDlgItem(dlg, IDC_VTXC_FOFFSPN));
  VtxCacheOffsetNotify(doc, flags, s ? s->m.value : 0);
  Redraw(doc);
  return false;
}

const PanelHostDef kHost = {
    .name = "Vertex Cache Control",
    .dialog = IDD_VTXCACHE,
    .window = &kWindow,
    .setup = [](HWND dlg, SceneDoc*) {
      SpinnerSetup(GetDlgItem(dlg, IDC_VTXC_FOFFSPN), SPK_INT, -10000000, 0, 10000000, 1);
      AttachTipTable(dlg, kTips);
    },
    .refresh = PanelRefresh<Refresh>,
    .commands = kCommands,
    .refreshAfterCommand = false,
    .spinner = Spinned,
};

INT_PTR CALLBACK VtxCacheProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return PanelHostMessage(kHost, hwnd, msg, wparam, lparam);
}

}  // namespace

HWND VtxCacheDialogWindow() { return g_window && IsWindow(g_window) ? g_window : nullptr; }

void ToggleVtxCacheDialog(SceneDoc& doc) {
  if (HWND w = VtxCacheDialogWindow()) {
    SendMessageA(w, WM_CLOSE, 0, 0);
    return;
  }
  g_window = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_VTXCACHE), AppMainWnd, VtxCacheProc,
                                reinterpret_cast<LPARAM>(&doc));
}

void RegisterVtxCacheDialog() {
  RegisterMenuCommand(IDM_LAUNCH_VTXCACHE, [](SceneDoc& doc, int32_t) { ToggleVtxCacheDialog(doc); });
}
