// Panel areas in a real dialog: the controls of every dialog code at the
// places the margins, gaps and dialog-unit rows give, at both DPIs, their ids,
// styles and texts; scrolling, enabling and clearing. And the executor's
// Win32 side: menu ids to the main window, the refresh reaching panels and
// the refresh list in order, play-bar toggles flipped from elsewhere.
#include "controls/gui.h"

#include <cstring>
#include <string>
#include <vector>

#include "commands/menucmd.h"
#include "controls/butt.h"
#include "controls/control.h"
#include "controls/execglue.h"
#include "controls/guiarea.h"
#include "controls/panels.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "tests/controls/hostkit.h"

namespace {

// Returning TRUE for WM_INITDIALOG lets the dialog manager set the default focus; the 0 for all
// else leaves every other message to its default handling.
INT_PTR CALLBACK PlainDialog(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

// The do-while pushes the terminating zero as well, so an empty string still gives one zero word,
// which the template format needs for an empty title.
void Put(std::vector<WORD>& t, const char16_t* s) {
  do t.push_back(static_cast<WORD>(*s)); while (*s++);
}
// Item templates must start on a DWORD boundary. The vector counts 16-bit words, so an odd size
// needs one word of padding.
void Align(std::vector<WORD>& t) {
  if (t.size() % 2) t.push_back(0);
}

// A modeless dialog of that font size holding one "GUIArea" (id 2109) at
// (5, 5) with the size in dialog units.
HWND AreaDialog(int16_t pointSize, int16_t cx, int16_t cy) {
  // The words follow the DLGTEMPLATE layout exactly: style, extended style, item count, x, y, cx,
  // cy, menu, class, title, then point size and typeface, which are read only because DS_SETFONT
  // is set. A word too many or too few shifts everything behind it.
  std::vector<WORD> t;
  auto dword = [&](DWORD v) {
    t.push_back(LOWORD(v));
    t.push_back(HIWORD(v));
  };
  dword(WS_POPUP | WS_VISIBLE | DS_SETFONT);
  dword(0);
  t.push_back(1);  // items
  // Ten units more than the area each way leave 5 units free on every side of it.
  t.push_back(0), t.push_back(0), t.push_back(static_cast<WORD>(cx + 10)), t.push_back(static_cast<WORD>(cy + 10));
  t.push_back(0), t.push_back(0);  // no menu, standard class
  Put(t, u"area");
  t.push_back(static_cast<WORD>(pointSize));
  Put(t, u"Tahoma");
  Align(t);
  // The item follows in its own fixed order: style, extended style, x, y, cx, cy, id, class name,
  // text and the size of the creation data, here 0.
  dword(WS_CHILD | WS_VISIBLE);
  dword(0);
  t.push_back(5), t.push_back(5), t.push_back(static_cast<WORD>(cx)), t.push_back(static_cast<WORD>(cy));
  t.push_back(IDC_GUIAREA);
  Put(t, u"GUIArea");
  Put(t, u"");
  t.push_back(0);
  HWND dlg = CreateDialogIndirectParamA(GetModuleHandleA(nullptr), reinterpret_cast<LPCDLGTEMPLATEA>(t.data()),
                                        nullptr, PlainDialog, 0);
  if (dlg) SetWindowPos(dlg, nullptr, 20, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  return dlg;
}

// Gives the pixels for a vertical distance in dialog units. The dialog's font decides the scale,
// so the same dlu gives more pixels in the 16 point dialog than in the 8 point one.
int32_t MapY(HWND dlg, int32_t dlu) {
  RECT r = {0, dlu, 0, dlu};
  MapDialogRect(dlg, &r);
  return r.top;
}

RECT ChildRect(HWND parent, HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  // A RECT is passed as two points, and nullptr as the source window means screen coordinates; the
  // result is relative to the parent's client area.
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

std::string ClassOf(HWND w) {
  char buf[64] = "";
  GetClassNameA(w, buf, sizeof buf);
  return buf;
}
std::string TextOf(HWND w) {
  char buf[256] = "";
  GetWindowTextA(w, buf, sizeof buf);
  return buf;
}

SettingDef Row(int32_t code, const char* label, const char* choices = "", const char* dflt = "") {
  return SettingDef{0, code, -1, {-1, -1, -1}, "k", label, choices, dflt, "tip", "Cat"};
}

// One row per created kind, in order.
const SettingDef kRows[] = {
    Row(DC_TEXT, "Name", "", "first"), Row(DC_DOUBLE, "Size", "0 10", "1"),   Row(DC_CHECK, "Check me", "", "0"),
    Row(DC_RADIO_FIRST, "One", "1"),   Row(DC_RADIO, "Two", "2"),              Row(DC_BUTTON, "Press", "4"),
    Row(DC_HEADING, " *** HEAD *** "), Row(DC_CHOICE, "Pick", "a|b"),         Row(DC_SHOW, "Shown"),
    Row(DC_BUTTON_TEXT, "Codec", "5", "x"), Row(DC_NONE, "nothing"),
};

// Runs the whole check at one scale: s is 0 for normal and 1 for high DPI, and it also serves as
// the shift that doubles the pixel margins. Item numbers below are positions in kRows, so
// inserting a row there moves every index, id and row place checked here.
void CheckArea(int32_t s) {
  HighDpiMode = s ? 1 : -1;
  // The doubled font size makes the dialog units grow along with the margins.
  HWND dlg = AreaDialog(s ? 16 : 8, 186, 200);
  CHECK(dlg != nullptr);
  if (!dlg) return;
  GUIArea* area = GetGUIArea(dlg);
  CHECK(area != nullptr);
  if (!area) {
    DestroyWindow(dlg);
    return;
  }
  // An area without items is expected to be disabled.
  CHECK(!IsWindowEnabled(area->window));
  CHECK_EQ(area->VisibleRows(), 11);  // 187 <= 200 < 204 units
  area->AddDefs(kRows, static_cast<int32_t>(sizeof kRows / sizeof kRows[0]));
  area->CreateControls();

  RECT a = ChildRect(dlg, area->window);
  // Margin and gap are pixels, not dialog units: 4 and 6 at normal DPI, 8 and 12 at high DPI.
  const int32_t m = 4 << s, g = 6 << s;
  const int32_t W = (a.right - a.left) - 2 * m;
  // Label and control share what the gap leaves, and the control takes the rounding rest, so lw +
  // g + cw is always W. With W = 301 and g = 6 the label gets 295 * 8 / 16 = 147 and the control
  // 148.
  const int32_t lx = a.left + m, lw = ((W - g) * 8) / 16, cx = lx + g + lw, cw = W - g - lw;
  // A plain button is two thirds of W wide and centred on the area itself; W = 300 gives 200.
  const int32_t bw = (2 * W) / 3, bx = (a.left + a.right - bw) / 2;
  // The row's distance is mapped in one piece as 17 * k units. Adding up a rounded row height k
  // times would drift away from the real places.
  auto rowY = [&](int k) { return a.top + m + MapY(dlg, 17 * k); };
  // The height is the distance between two mapped row edges less the margin, so rows may differ by
  // a pixel where the mapping rounds.
  auto rowH = [&](int k) { return MapY(dlg, 17 * k + 17) - m - MapY(dlg, 17 * k); };
  // Compares position and size in dialog client coordinates and reports all four numbers in one
  // failure, since they usually go wrong together.
  auto checkRect = [&](HWND w, int32_t x, int32_t y, int32_t wd, int32_t ht, const char* what) {
    const RECT r = ChildRect(dlg, w);
    if (r.left != x || r.top != y || r.right - r.left != wd || r.bottom - r.top != ht) {
      HostFail(__FILE__, __LINE__,
               std::string(what) + " at " + std::to_string(r.left) + "," + std::to_string(r.top) + " " +
                   std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + ", wanted " +
                   std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(wd) + "x" + std::to_string(ht));
    }
  };
  auto item = [&](int i) { return area->items[static_cast<size_t>(i)]; };
  auto ctl = [&](int i) { return static_cast<HWND>(item(i)->controlWindow); };
  auto lab = [&](int i) { return static_cast<HWND>(item(i)->labelWindow); };

  // 0 edit field with its label g below the row top.
  CHECK(ctl(0) && lab(0));
  if (ctl(0) && lab(0)) {
    CHECK_EQ(ClassOf(ctl(0)), std::string("REdit"));
    CHECK_EQ(TextOf(ctl(0)), std::string("first"));
    CHECK((GetWindowLongA(ctl(0), GWL_STYLE) & (WS_BORDER | WS_TABSTOP)) == (WS_BORDER | WS_TABSTOP));
    checkRect(ctl(0), cx, rowY(0), cw, rowH(0), "edit");
    // The label starts g lower and is g shorter, so its bottom edge meets that of the edit field.
    checkRect(lab(0), lx, rowY(0) + g, lw, rowH(0) - g, "edit label");
    CHECK_EQ(TextOf(lab(0)), std::string("Name"));
    // A control's id is 10000 plus its item index, while labels get 0 and so cannot be mistaken
    // for a control.
    CHECK_EQ(GetDlgCtrlID(ctl(0)), 10000);
    CHECK_EQ(GetDlgCtrlID(lab(0)), 0);
  }
  // 1 spinner: its class comes with the spinners; the label stands alone.
  CHECK(lab(1) != nullptr);
  if (lab(1)) checkRect(lab(1), lx, rowY(1) + g, lw, rowH(1) - g, "spinner label");
  // 2 to 4: check box and radio buttons over the whole width.
  for (int i = 2; i <= 4; ++i) {
    CHECK(ctl(i) != nullptr && lab(i) == nullptr);
    if (!ctl(i)) continue;
    CHECK_EQ(ClassOf(ctl(i)), std::string("Chekr"));
    checkRect(ctl(i), lx, rowY(i), W, rowH(i), "check");
    CHECK_EQ(GetDlgCtrlID(ctl(i)), 10000 + i);
    CHECK_EQ(TextOf(ctl(i)), std::string(kRows[i].label));
  }
  if (ctl(2)) CHECK_EQ(GetWindowLongA(ctl(2), GWL_STYLE) & 0xFF, 0x23);
  // WS_GROUP on the first radio button opens the group; the second must lack it, or the two would
  // no longer belong together.
  if (ctl(3)) CHECK((GetWindowLongA(ctl(3), GWL_STYLE) & WS_GROUP) != 0);
  if (ctl(4)) CHECK((GetWindowLongA(ctl(4), GWL_STYLE) & WS_GROUP) == 0);
  // 5 centred button.
  CHECK(ctl(5) != nullptr);
  if (ctl(5)) {
    CHECK_EQ(ClassOf(ctl(5)), std::string("Butt"));
    checkRect(ctl(5), bx, rowY(5), bw, rowH(5), "button");
  }
  // 6 heading: a label window only.
  CHECK(ctl(6) == nullptr && lab(6) != nullptr);
  if (lab(6)) {
    CHECK_EQ(GetWindowLongA(lab(6), GWL_STYLE) & 0xFF, 8);
    checkRect(lab(6), lx, rowY(6), W, rowH(6), "heading");
  }
  // 7 choice list: label m below the row top.
  CHECK(lab(7) != nullptr);
  if (lab(7)) checkRect(lab(7), lx, rowY(7) + m, lw, rowH(7) - m, "list label");
  // 8 shown text, 9 button with its value beside.
  if (ctl(8)) checkRect(ctl(8), lx, rowY(8), W, rowH(8), "shown text");
  CHECK(ctl(9) && lab(9));
  if (ctl(9) && lab(9)) {
    // The button takes W / 3 rounded down and the text all the rest: with W = 301 and g = 6 that
    // is 100 and 195.
    checkRect(ctl(9), lx, rowY(9), W / 3, rowH(9), "value button");
    checkRect(lab(9), lx + W / 3 + g, rowY(9) + g, W - W / 3 - g, rowH(9) - g, "value text");
  }
  // A DC_NONE row counts as an item and takes a row but makes no window.
  CHECK(ctl(10) == nullptr && lab(10) == nullptr);

  // Disabling touches the controls only.
  area->EnableControls(false);
  CHECK(ctl(2) && !IsWindowEnabled(ctl(2)));
  CHECK(lab(0) && IsWindowEnabled(lab(0)));
  area->EnableControls(true);

  // Scrolling makes the windows again from another first item.
  HWND oldCheck = ctl(2);
  area->ScrollTo(9);
  // The handle was saved before scrolling, because the item's own handle is replaced or cleared
  // when the windows are made again.
  CHECK(!IsWindow(oldCheck));
  CHECK(ctl(2) == nullptr);
  CHECK(ctl(9) != nullptr);
  // Item 9 is now the first visible one, so it must stand at the place of row 0 with its width
  // unchanged.
  if (ctl(9)) checkRect(ctl(9), lx, rowY(0), W / 3, rowH(0), "first row after scrolling");
  area->ScrollTo(50);
  // With 11 items the target 50 is held to the last index, 10.
  CHECK_EQ(area->firstVisible, 10);

  HWND kept = ctl(9);
  area->ScrollTo(0);
  // Taken after scrolling back, since that destroys the earlier windows; an older handle would be
  // dead already and prove nothing about ClearItems.
  kept = ctl(9);
  area->ClearItems();
  CHECK_EQ(area->Count(), 0);
  CHECK(kept && !IsWindow(kept));
  DestroyWindow(dlg);
  HighDpiMode = -1;
}

// Records WM_REFRESH and WM_COMMAND in arrival order.
std::vector<std::string> gSeen;
// Joins the records with "; " so that one string comparison checks both the contents and the
// order.
std::string Seen() {
  std::string out;
  for (const std::string& s : gSeen) out += (out.empty() ? "" : "; ") + s;
  return out;
}
LRESULT CALLBACK Recorder(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  char name[32] = "";
  GetWindowTextA(hwnd, name, sizeof name);
  if (msg == WM_REFRESH) gSeen.push_back(std::string("refresh ") + name);
  if (msg == WM_COMMAND) {
    gSeen.push_back(std::string("command ") + name + " " + std::to_string(LOWORD(wparam)));
    // An unusual result, so that the case can recognise it when it comes back through the
    // executor.
    return 4242;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

}  // namespace

HOST_CASE(GUIAreaLayout) {
  CheckArea(0);
  CheckArea(1);
}

// Puts recorder windows in the place of the main window, the panels, the play bar and the refresh
// list, then reads from gSeen who was told what. The program-wide state replaced here is saved
// first and put back at the end.
HOST_CASE(ExecutorWindows) {
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Recorder;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "ZvRecorder";
  RegisterClassExA(&wc);
  // The recorders are children of this window, so they go with it when the host destroys it after
  // the case.
  HWND host = HostWindow(50, 50, 300, 200);
  auto make = [&](const char* name) {
    return CreateWindowExA(0, "ZvRecorder", name, WS_CHILD, 0, 0, 10, 10, host, nullptr, GetModuleHandleA(nullptr),
                           nullptr);
  };
  HWND main = make("main");
  const HWND savedMain = AppMainWnd;
  const ControlWindows saved = AppControlWindows;
  AppMainWnd = main;
  AppControlWindows = ControlWindows{};
  const PanelState savedPanels = Panels();
  // Starting from empty tables makes sure that only the recorders set below can be reached.
  Panels() = PanelState{};
  // Slot 3 is filled before slot 0, so the expected order below shows that panels are refreshed by
  // slot and not by age.
  Panels().wnd[3] = make("panel3");
  Panels().wnd[0] = make("panel0");
  AppControlWindows.playBar = make("playbar");
  AddRefreshWindow(make("float1"));
  HWND f2 = make("float2");
  AddRefreshWindow(f2);
  AddRefreshWindow(make("float3"));
  AddRefreshWindow(f2);  // moves to the end
  SetControlHooks(&ProgramControlHooks());
  SetControlKeyHooks(&ProgramControlKeyHooks());
  SetControlSolveHooks(&PlacementControlSolveHooks());
  InstallLockBeep();
  // The play bar's toggles: the program installs this form by its own row.
  Win32ControlPlayHooks playHooks;
  // playHooks lives on this stack frame, so the former hooks must be back in place before the
  // function ends.
  ControlPlayHooks* savedPlay = SetControlPlayHooks(&playHooks);

  SceneDoc doc(true);
  gSeen.clear();
  // The recorder's result can come back only if the command is sent and waited for; a posted
  // message would lose it.
  CHECK_EQ(DoControlCommand(doc, 40123, 0), 4242);
  CHECK_EQ(Seen(), std::string("command main 40123"));
  gSeen.clear();
  DoControlCommand(doc, 1121, 0);
  // Panels come first in slot order, then the refresh list, where adding float2 again has put it
  // behind float3.
  CHECK_EQ(Seen(), std::string("refresh panel0; refresh panel3; refresh float1; refresh float3; refresh float2"));
  gSeen.clear();
  DoControlCommand(doc, CMD_DELETE, 0);
  // Only the first record is checked, as others may follow the command.
  CHECK(!gSeen.empty() && gSeen.front() == "command main 40035");

  // Play-bar toggles flip when the command comes from elsewhere.
  HWND play = CreateWindowExA(0, "Butt", "Play", WS_CHILD | WS_VISIBLE, 0, 0, 40, 20, AppControlWindows.playBar,
                              reinterpret_cast<HMENU>(static_cast<intptr_t>(CMD_DIRECTION)), GetModuleHandleA(nullptr),
                              nullptr);
  Butt* b = play ? ControlOf<Butt>(play) : nullptr;
  CHECK(b != nullptr);
  if (b) {
    // Two texts give the button the states 0 and 1, which the toggle moves between.
    b->AddStateText(">");
    b->AddStateText("<");
    b->SetState(0);
    // The direction is the sign of pbrate: 0.5 turns to -0.5 and back, and the button's state must
    // change together with it.
    MenuStateOf(doc).pbrate = 0.5;
    // The last argument 1 stands for a command from elsewhere, where the button has not flipped
    // itself; with 0 neither state nor rate may change here.
    DoControlCommand(doc, CMD_DIRECTION, 1);
    CHECK_EQ(b->state, 1);
    CHECK_EQ(MenuStateOf(doc).pbrate.load(), -0.5);
    DoControlCommand(doc, CMD_DIRECTION, 0);  // a click has flipped nothing more here
    CHECK_EQ(b->state, 1);
    CHECK_EQ(MenuStateOf(doc).pbrate.load(), -0.5);
    DoControlCommand(doc, CMD_DIRECTION, 1);
    CHECK_EQ(b->state, 0);
    CHECK_EQ(MenuStateOf(doc).pbrate.load(), 0.5);
  }
  SetControlPlayHooks(savedPlay);
  SetControlHooks(nullptr);
  AppControlWindows = saved;
  Panels() = savedPanels;
  AppMainWnd = savedMain;
}
