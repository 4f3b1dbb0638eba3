// The "Edit Room Tab" dialog: one room's name, panels, layout, time bar,
// dialog and tooltip. The values go through the shell's room editor form.
#include "app/viewarea.h"

#include <string>

#include "controls/control.h"
#include "controls/panelhost.h"
#include "scene/doc.h"
#include "shell/layouts.h"
#include "shell/rooms.h"

namespace {

constexpr int32_t kRoomDialog = 209;
enum : int32_t { ID_NAME = 2100, ID_PANEL = 2101, ID_LAYOUT = 2102, ID_DIALOG = 2103, ID_TIP = 2104,
                 ID_TIMEBAR = 2105, ID_SECOND = 2120 };

struct RoomDialogArgs {
  SceneDoc* doc;
  int32_t index;
  bool adding;
  int32_t result = -1;
};

// Where the dialog was last closed in this run.
bool g_have_place = false;
POINT g_place{};

void Fill(HWND dlg, int32_t id, const std::vector<std::string>& items, int32_t sel) {
  HWND c = GetDlgItem(dlg, id);
  SendMessageA(c, CB_RESETCONTENT, 0, 0);
  for (const std::string& s : items) SendMessageA(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
  SendMessageA(c, CB_SETCURSEL, static_cast<WPARAM>(sel), 0);
}

int32_t Sel(HWND dlg, int32_t id) {
  const LRESULT r = SendDlgItemMessageA(dlg, id, CB_GETCURSEL, 0, 0);
  return r < 0 ? 0 : static_cast<int32_t>(r);
}

std::string Text(HWND dlg, int32_t id) {
  char buf[1024] = "";
  GetDlgItemTextA(dlg, id, buf, sizeof buf);
  return buf;
}

void Open(HWND dlg, RoomDialogArgs& a) {
  const RoomDef room = RoomForEdit(*a.doc, a.index, a.adding);
  const RoomEditForm f = RoomEditFormFor(*a.doc, room, a.adding);
  int32_t nc = 0, nd = 0;
  const PanelChoice* choices = PanelChoices(nc);
  const RoomDialogEntry* dialogs = RoomDialogs(nd);
  std::vector<std::string> panels = {"Do not change panel", "No panel shown"}, seconds = {"No secondary"};
  for (int32_t i = 0; i < nc; ++i) panels.push_back(choices[i].name), seconds.push_back(choices[i].name);
  std::vector<std::string> layouts = {"Do not change view"};
  for (const ViewLayout& l : LayoutTable) layouts.push_back(l.name);
  std::vector<std::string> launch = {"Do not launch a dialog"};
  for (int32_t i = 0; i < nd; ++i) launch.push_back(dialogs[i].name);
  SetDlgItemTextA(dlg, ID_NAME, f.name.c_str());
  SetDlgItemTextA(dlg, ID_TIP, f.tooltip.c_str());
  Fill(dlg, ID_PANEL, panels, f.panel_sel);
  Fill(dlg, ID_SECOND, seconds, f.secondary_sel);
  Fill(dlg, ID_LAYOUT, layouts, f.layout_sel);
  Fill(dlg, ID_DIALOG, launch, f.dialog_sel);
  CheckDlgButton(dlg, ID_TIMEBAR, f.show_timebar ? BST_CHECKED : BST_UNCHECKED);
  if (f.lock_builtin) {
    EnableWindow(GetDlgItem(dlg, ID_PANEL), FALSE);
    EnableWindow(GetDlgItem(dlg, ID_DIALOG), FALSE);
  }
  if (g_have_place) SetWindowPos(dlg, nullptr, g_place.x, g_place.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

bool Accept(HWND dlg, RoomDialogArgs& a) {
  RoomEditForm f;
  f.name = Text(dlg, ID_NAME);
  f.tooltip = Text(dlg, ID_TIP);
  f.panel_sel = Sel(dlg, ID_PANEL);
  f.secondary_sel = Sel(dlg, ID_SECOND);
  f.layout_sel = Sel(dlg, ID_LAYOUT);
  f.dialog_sel = Sel(dlg, ID_DIALOG);
  f.show_timebar = IsDlgButtonChecked(dlg, ID_TIMEBAR) == BST_CHECKED;
  a.result = ApplyRoomEdit(*a.doc, a.index, a.adding, f);
  return true;
}

// Its place is kept for the next opening.
void Closed(HWND dlg, RoomDialogArgs&) {
  RECT r{};
  GetWindowRect(dlg, &r);
  g_place = {r.left, r.top};
  g_have_place = true;
}

const ModalHostDef kHost = {
    .name = "Room",
    .dialog = kRoomDialog,
    .setup = ModalFn<Open>,
    .ok = ModalFn<Accept>,
    .closed = ModalFn<Closed>,
};

}  // namespace

int32_t RunRoomDialog(SceneDoc& doc, int32_t index, bool adding) {
  RoomDialogArgs a{&doc, index, adding};
  const INT_PTR r = RunModalDialog(kHost, AppMainWnd, &a);
  return r == IDOK ? a.result : -1;
}
