// Test helper of the panels and view-area test, run under Wine beside the
// program. It works on the first top-level "Zentrovue" window and its view
// area (class QuadView):
//   zvpanels panes               the view area's client size, then one line per
//                                pane window: its name and rectangle in the area
//   zvpanels state               the time bar (shown or not) and the carriers
//   zvpanels tab N [1]           a room-bar tab click on room N (1: panel only)
//   zvpanels mouse ACT X Y       real input at a point of the view area; ACT is
//                                move, ldown, lup, rdown, rup, click or rclick
//   zvpanels key VK              a real key press and release
//   zvpanels pixel X Y           the colour at a point of the view area, RRGGBB
//   zvpanels layout              the toolbar's "Layout:" choice, then its entry count
//   zvpanels hit X Y             the class of the window at a point of the view area
//   zvpanels editroom NAME PANEL LAYOUT TIMEBAR SECONDS
//                                fills the "Edit Room Tab" dialog (list entries
//                                by position, -1 keeps one) and presses OK; prints
//                                whether the panel list was enabled
#include "controls/gui.h"
#include "controls/winexit.h"
#include "probeidle.h"
#include "probeserve.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

HWND MainWindow() { return FindWindowA("Zentrovue", nullptr); }

HWND ViewArea() {
  HWND main = MainWindow();
  return main ? FindWindowExA(main, nullptr, "QuadView", nullptr) : nullptr;
}

int Panes() {
  HWND area = ViewArea();
  if (!area) return 1;
  RECT c;
  GetClientRect(area, &c);
  std::printf("area %ld %ld\n", static_cast<long>(c.right), static_cast<long>(c.bottom));
  for (HWND w = GetWindow(area, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
    if (!IsWindowVisible(w)) continue;
    char name[64] = "";
    GetWindowTextA(w, name, sizeof name);
    RECT r;
    GetWindowRect(w, &r);
    MapWindowPoints(nullptr, area, reinterpret_cast<POINT*>(&r), 2);
    std::printf("pane %s %ld %ld %ld %ld\n", name, static_cast<long>(r.left), static_cast<long>(r.top),
                static_cast<long>(r.right), static_cast<long>(r.bottom));
  }
  return 0;
}

int State() {
  HWND main = MainWindow();
  if (!main) return 1;
  HWND bar = FindWindowExA(main, nullptr, "TimeBar", nullptr);
  std::printf("timebar %s\n", bar && IsWindowVisible(bar) ? "shown" : "none");
  for (HWND c = FindWindowExA(main, nullptr, "Carrier", nullptr); c; c = FindWindowExA(main, c, "Carrier", nullptr)) {
    char t[64] = "";
    GetWindowTextA(c, t, sizeof t);
    std::printf("carrier docked %s %p\n", t, static_cast<void*>(c));
  }
  return 0;
}

void Send(DWORD flags, LONG x = 0, LONG y = 0) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dx = x;
  in.mi.dy = y;
  in.mi.dwFlags = flags;
  SendInput(1, &in, sizeof in);
  if (HWND area = ViewArea()) ZvIdle(area);
}

int Mouse(const char* act, int x, int y) {
  HWND area = ViewArea();
  if (!area) return 1;
  POINT p = {x, y};
  ClientToScreen(area, &p);
  // The desktop echoes each cursor warp: warp until the cursor stays on the point.
  for (int attempt = 0; attempt < 8; ++attempt) {
    SetCursorPos(p.x, p.y);
    Sleep(80);
    POINT c;
    GetCursorPos(&c);
    if (c.x == p.x && c.y == p.y) break;
  }
  Send(MOUSEEVENTF_MOVE);
  const std::string a = act;
  // Presses lie further apart than the double-click time.
  if (a != "move" && a != "lup" && a != "rup") Sleep(GetDoubleClickTime() + 60);
  if (a == "ldown" || a == "click") Send(MOUSEEVENTF_LEFTDOWN);
  if (a == "lup" || a == "click") Send(MOUSEEVENTF_LEFTUP);
  if (a == "rdown" || a == "rclick") Send(MOUSEEVENTF_RIGHTDOWN);
  if (a == "rup" || a == "rclick") Send(MOUSEEVENTF_RIGHTUP);
  return ZvIdle(area) ? 0 : 1;
}

int Key(int vk) {
  INPUT in[2] = {};
  in[0].type = in[1].type = INPUT_KEYBOARD;
  in[0].ki.wVk = in[1].ki.wVk = static_cast<WORD>(vk);
  in[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, in, sizeof in[0]);
  HWND area = ViewArea();
  return !area || ZvIdle(area) ? 0 : 1;
}

int Pixel(int x, int y) {
  HWND area = ViewArea();
  if (!area) return 1;
  POINT p = {x, y};
  ClientToScreen(area, &p);
  HDC dc = GetDC(nullptr);
  const COLORREF c = GetPixel(dc, p.x, p.y);
  ReleaseDC(nullptr, dc);
  std::printf("%02X%02X%02X\n", GetRValue(c), GetGValue(c), GetBValue(c));
  return 0;
}

int EditRoom(const char* name, int panel, int layout, int timebar, double seconds) {
  const DWORD start = GetTickCount();
  HWND dlg = nullptr;
  while (!(dlg = FindWindowA("#32770", "Edit Room Tab"))) {
    if (GetTickCount() - start > static_cast<DWORD>(seconds * 1000)) {
      std::fprintf(stderr, "zvpanels: no room dialog\n");
      return 1;
    }
    Sleep(50);
  }
  if (!ZvIdle(dlg)) return 1;  // done with its start
  std::printf("panel list %s\n", IsWindowEnabled(GetDlgItem(dlg, 2101)) ? "enabled" : "disabled");
  char old[128] = "";
  GetDlgItemTextA(dlg, 2100, old, sizeof old);
  std::printf("name was %s\n", old);
  SetDlgItemTextA(dlg, 2100, name);
  if (panel >= 0) SendDlgItemMessageA(dlg, 2101, CB_SETCURSEL, static_cast<WPARAM>(panel), 0);
  if (layout >= 0) SendDlgItemMessageA(dlg, 2102, CB_SETCURSEL, static_cast<WPARAM>(layout), 0);
  SendDlgItemMessageA(dlg, 2105, BM_SETCHECK, timebar ? BST_CHECKED : BST_UNCHECKED, 0);
  PostMessageA(dlg, WM_COMMAND, IDOK, 0);
  return 0;
}

}  // namespace

int HelperMain(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string cmd = argv[1];
  if (!MainWindow()) {
    std::fprintf(stderr, "zvpanels: no main window\n");
    return 1;
  }
  if (cmd == "panes") return Panes();
  if (cmd == "state") return State();
  if (cmd == "tab" && argc >= 3) {
    const int flag = argc >= 4 ? std::atoi(argv[3]) : 0;
    SendMessageA(MainWindow(), 1934, MAKEWPARAM(std::atoi(argv[2]), flag), 0);
    return 0;
  }
  if (cmd == "mouse" && argc == 5) return Mouse(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  if (cmd == "key" && argc == 3) return Key(std::atoi(argv[2]));
  if (cmd == "layout") {
    // The toolbar's "Layout:" drop-down: the selected name and the count.
    HWND main = MainWindow();
    HWND list = nullptr;
    for (HWND c = GetWindow(main, GW_CHILD); c && !list; c = GetWindow(c, GW_HWNDNEXT)) {
      list = GetDlgItem(c, 1123);
      if (!list) list = GetDlgItem(c, 2098);
    }
    if (!list) return 1;
    const LRESULT sel = SendMessageA(list, CB_GETCURSEL, 0, 0);
    // Wide across processes: the text is marshalled as UTF-16.
    WCHAR wide[256] = {};
    if (sel >= 0) SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(wide));
    char text[512] = "";
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, sizeof text, nullptr, nullptr);
    std::printf("%s\n%ld\n", text, static_cast<long>(SendMessageA(list, CB_GETCOUNT, 0, 0)));
    return 0;
  }
  if (cmd == "hit" && argc == 4) {
    POINT p = {std::atoi(argv[2]), std::atoi(argv[3])};
    ClientToScreen(ViewArea(), &p);
    char cls[64] = "";
    GetClassNameA(WindowFromPoint(p), cls, sizeof cls);
    std::printf("%s\n", cls);
    return 0;
  }
  if (cmd == "pixel" && argc == 4) return Pixel(std::atoi(argv[2]), std::atoi(argv[3]));
  if (cmd == "editroom" && argc == 7)
    return EditRoom(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atof(argv[6]));
  return 2;
}

int main(int argc, char** argv) { ZvHelperRun("zvpanels", argc, argv, HelperMain); }
