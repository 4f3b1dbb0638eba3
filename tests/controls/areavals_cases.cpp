// Panel-area values in a real dialog under real input: a check row and a
// scaled spinner row on a test database, with the owner's messages and the
// undo steps they leave.
#include "controls/gui.h"

#include <string>
#include <vector>

#include "controls/control.h"
#include "controls/guiarea.h"
#include "controls/spinner.h"
#include "scenedb/scene.h"
#include "uikit/areavals.h"
#include "tests/controls/hostkit.h"

namespace {

// Filled by AreaOwner in order of arrival; the case clears it before the input it wants to judge.
std::vector<std::pair<UINT, WPARAM>> gAreaMsgs;

// Closes the loop between controls and area: a control's notification is handed to the area, and
// the changing and changed messages that come back are recorded with their wparam.
INT_PTR CALLBACK AreaOwner(HWND dlg, UINT msg, WPARAM wparam, LPARAM) {
  GUIArea* area = GetGUIArea(dlg);
  switch (msg) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_COMMAND:
      if (area) area->OnCommand(wparam);
      return TRUE;
    case WM_SPINNER_NOTIFY:
      if (area) area->OnSpinnerNotify(wparam);
      return TRUE;
    case WM_GUIAREA_CHANGING:
    case WM_GUIAREA_CHANGED:
      gAreaMsgs.emplace_back(msg, wparam);
      return TRUE;
    default:
      return FALSE;
  }
}

// The do loop also copies the terminating zero, so an empty string still adds the one zero word
// the template needs.
void Put(std::vector<WORD>& t, const char16_t* s) {
  do t.push_back(static_cast<WORD>(*s)); while (*s++);
}

// Lays out a dialog template in memory word by word: header, menu, class, title and font, then a
// single GUIArea item. The order and width of each push are fixed by the Windows format.
HWND OwnerDialog() {
  std::vector<WORD> t;
  auto dword = [&](DWORD v) {
    t.push_back(LOWORD(v));
    t.push_back(HIWORD(v));
  };
  dword(WS_POPUP | WS_VISIBLE | DS_SETFONT);
  dword(0);
  t.push_back(1);
  t.push_back(0), t.push_back(0), t.push_back(210), t.push_back(90);
  t.push_back(0), t.push_back(0);
  Put(t, u"values");
  t.push_back(8);
  Put(t, u"Tahoma");
  // An item must start on a DWORD boundary. The words so far are 11 + 7 + 1 + 7 = 26, so nothing
  // is added now, but another title or font name can make the count odd.
  if (t.size() % 2) t.push_back(0);
  dword(WS_CHILD | WS_VISIBLE);
  dword(0);
  t.push_back(5), t.push_back(5), t.push_back(200), t.push_back(80);
  t.push_back(IDC_GUIAREA);
  Put(t, u"GUIArea");
  Put(t, u"");
  t.push_back(0);
  HWND dlg = CreateDialogIndirectParamA(GetModuleHandleA(nullptr), reinterpret_cast<LPCDLGTEMPLATEA>(t.data()),
                                        nullptr, AreaOwner, 0);
  if (dlg) SetWindowPos(dlg, nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  return dlg;
}

// The 9 and the path up to -1 address the values read below as (9, 0, 1) and (9, 0, 2). The
// density shows a thousand times what is stored: 0.002 appears as 2.
const SettingDef kRows[] = {
    {0, DC_CHECK, 9, {0, 1, -1}, "grid", "Show Grid", "", "0", "", "A"},
    {0, DC_DOUBLE, 9, {0, 2, -1}, "density", "Density", "0 1000 1 1000 0", "2", "", "A"},
};

}  // namespace

HOST_CASE(AreaValuesUnderRealInput) {
  SceneDb db;
  // Keeps the setup writes out of the undo list; the count of 1 after the first click depends on
  // it.
  ++db.suppress;
  db.MakeNode(9);
  db.MakeNode(9, 0);
  db.SetInt(0, 9, 0, 1);
  db.SetDouble(0.002, 9, 0, 2);
  --db.suppress;
  HWND dlg = OwnerDialog();
  CHECK(dlg != nullptr);
  if (!dlg) return;
  GUIArea* area = GetGUIArea(dlg);
  CHECK(area != nullptr);
  if (!area) {
    DestroyWindow(dlg);
    return;
  }
  area->doc = &db;
  area->AddDefs(kRows, 2);
  area->CreateControls();
  area->Refresh(-1);
  HWND check = static_cast<HWND>(area->items[0]->controlWindow);
  HWND spin = static_cast<HWND>(area->items[1]->controlWindow);
  CHECK(check && spin);
  if (!check || !spin) {
    DestroyWindow(dlg);
    return;
  }
  CHECK_EQ(ControlOf<Spinner>(spin)->m.value, 2.0);
  gAreaMsgs.clear();
  // The check row: one step named after the label; 2034 (0), then 2035 twice.
  RECT r;
  GetClientRect(check, &r);
  ClickAt(check, Px(5), r.bottom / 2);
  CHECK_EQ(db.GetInt(9, 0, 1), 1);
  CHECK_EQ(db.undolist.Count(), 1);
  Str name;
  db.GetUndoText(name, 0);
  CHECK_EQ(std::string(name.Text()), std::string("Show Grid"));
  CHECK_EQ(gAreaMsgs.size(), size_t{3});
  // A failed check does not end the case, so the size is tested again before indexing.
  if (gAreaMsgs.size() == 3) {
    CHECK_EQ(gAreaMsgs[0].first, static_cast<UINT>(WM_GUIAREA_CHANGING));
    CHECK_EQ(gAreaMsgs[0].second, WPARAM{0});
    CHECK_EQ(gAreaMsgs[1].first, static_cast<UINT>(WM_GUIAREA_CHANGED));
    CHECK_EQ(gAreaMsgs[2].first, static_cast<UINT>(WM_GUIAREA_CHANGED));
  }
  // A drag from 2 to 5 stores 0.002 ... 0.005 and leaves one step.
  GetClientRect(spin, &r);
  const int32_t x0 = r.right / 2, y = r.bottom / 2;
  MouseTo(spin, x0, y);
  LeftDown();
  MouseTo(spin, x0 + 6, y);
  MouseTo(spin, x0 + 12, y);
  CHECK_EQ(ControlOf<Spinner>(spin)->m.value, 5.0);
  CHECK_EQ(db.GetDouble(9, 0, 2), 0.005);
  Pump(300);
  LeftUp();
  CHECK_EQ(db.undolist.Count(), 2);
  name.Clear();  // the undo text is appended
  db.GetUndoText(name, 0);
  CHECK_EQ(std::string(name.Text()), std::string("Density"));
  // Escape cancels the next drag: the stored value back, no step.
  MouseTo(spin, x0, y);
  LeftDown();
  MouseTo(spin, x0 + 10, y);
  // The database follows the drag while the button is down, so Escape has a changed value to put
  // back.
  CHECK(db.GetDouble(9, 0, 2) > 0.005);
  KeyTap(VK_ESCAPE);
  // The button is still down after Escape; letting it go must not store the cancelled value.
  LeftUp();
  CHECK_EQ(db.GetDouble(9, 0, 2), 0.005);
  CHECK_EQ(ControlOf<Spinner>(spin)->m.value, 5.0);
  CHECK_EQ(db.undolist.Count(), 2);
  CHECK_EQ(db.holding, 0);
  // The area points at a database local to this case, so its items and that pointer are dropped
  // before the window goes.
  area->ClearItems();
  area->doc = nullptr;
  DestroyWindow(dlg);
  Pump(50);
}
