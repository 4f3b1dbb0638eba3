// Helper of the strips test, run under Wine beside the program:
//   zvstripprobe ctl ID              screen rectangle "l t r b" of the main window's
//                                    visible control with that id
//   zvstripprobe tip SECONDS         waits for a shown "myToolTips" pop-up and prints
//                                    "x y w h" and its text on the next line
//   zvstripprobe notip               succeeds when no tip pop-up is shown
//   zvstripprobe cursor X Y SECONDS  waits until Wine has the cursor at (X, Y) of the
//                                    screen (the program has taken that move from X)
//   zvstripprobe move X Y            moves the main window to (X, Y) of the screen
//   zvstripprobe text ID             the window text of the main window's control
//   zvstripprobe dialog SECONDS      waits for a dialog other than a message box of the
//                                    program, prints its title and cancels it
//   zvstripprobe waitdialog SECONDS  the same without cancelling
//   zvstripprobe popup CLASS         screen rectangle of the shown window of that class
//   zvstripprobe pixel X Y           the screen's colour at (X, Y) as RRGGBB
//   zvstripprobe tabber FILE SECONDS a test dialog with a tab strip: checks the
//                                    messages, writes "ready l t r b" to FILE once
//                                    painted, then records the selection changes
//                                    that real input makes for SECONDS and prints them
#include "controls/gui.h"
#include "controls/winexit.h"

#include <commctrl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/tabber.h"
#include "prefs/prefs.h"

namespace {

HWND MainWindow() { return FindWindowA("Zentrovue", nullptr); }

struct CtlSearch {
  int id;
  HWND found;
};

int Ctl(int id) {
  HWND main = MainWindow();
  if (!main) return 1;
  CtlSearch s = {id, nullptr};
  EnumChildWindows(
      main,
      [](HWND w, LPARAM l) WINAPI -> BOOL {
        auto* s = reinterpret_cast<CtlSearch*>(l);
        if (GetDlgCtrlID(w) != s->id || !IsWindowVisible(w)) return TRUE;
        s->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&s));
  if (!s.found) return 1;
  RECT r;
  GetWindowRect(s.found, &r);
  std::printf("%ld %ld %ld %ld\n", static_cast<long>(r.left), static_cast<long>(r.top), static_cast<long>(r.right),
              static_cast<long>(r.bottom));
  return 0;
}

HWND ShownTip() {
  HWND found = nullptr;
  EnumWindows(
      [](HWND w, LPARAM l) WINAPI -> BOOL {
        char cls[64] = "";
        GetClassNameA(w, cls, sizeof cls);
        if (std::strcmp(cls, "myToolTips") != 0 || !IsWindowVisible(w)) return TRUE;
        *reinterpret_cast<HWND*>(l) = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

int Tip(double seconds) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (HWND w = ShownTip()) {
      RECT r;
      GetWindowRect(w, &r);
      WCHAR text[1024] = {};
      GetWindowTextW(w, text, 1024);
      char utf8[4096] = "";
      WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
      std::printf("%ld %ld %ld %ld\n%s\n", static_cast<long>(r.left), static_cast<long>(r.top),
                  static_cast<long>(r.right - r.left), static_cast<long>(r.bottom - r.top), utf8);
      return 0;
    }
    if (GetTickCount() - start > seconds * 1000) return 1;
    Sleep(20);
  }
}

HWND FindCtl(int id) {
  HWND main = MainWindow();
  if (!main) return nullptr;
  CtlSearch s = {id, nullptr};
  EnumChildWindows(
      main,
      [](HWND w, LPARAM l) WINAPI -> BOOL {
        auto* s = reinterpret_cast<CtlSearch*>(l);
        if (GetDlgCtrlID(w) != s->id || !IsWindowVisible(w)) return TRUE;
        s->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

int Text(int id) {
  HWND w = FindCtl(id);
  if (!w) return 1;
  char text[1024] = "";
  SendMessageA(w, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  std::printf("%s\n", text);
  return 0;
}

int Move(int x, int y) {
  HWND main = MainWindow();
  return main && SetWindowPos(main, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) ? 0 : 1;
}

int Dialog(double seconds, bool cancel) {
  const DWORD start = GetTickCount();
  for (;;) {
    HWND found = nullptr;
    EnumWindows(
        [](HWND w, LPARAM l) WINAPI -> BOOL {
          char cls[64] = "", title[256] = "";
          GetClassNameA(w, cls, sizeof cls);
          GetWindowTextA(w, title, sizeof title);
          if (std::strcmp(cls, "#32770") != 0 || !IsWindowVisible(w) || std::strcmp(title, "Zentrovue") == 0) return TRUE;
          *reinterpret_cast<HWND*>(l) = w;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    if (found) {
      char title[256] = "";
      GetWindowTextA(found, title, sizeof title);
      std::printf("%s\n", title);
      if (cancel) PostMessageA(found, WM_COMMAND, IDCANCEL, 0);
      return 0;
    }
    if (GetTickCount() - start > seconds * 1000) return 1;
    Sleep(50);
  }
}

int Popup(const char* cls) {
  HWND w = FindWindowA(cls, nullptr);
  if (!w || !IsWindowVisible(w)) return 1;
  RECT r;
  GetWindowRect(w, &r);
  std::printf("%ld %ld %ld %ld\n", static_cast<long>(r.left), static_cast<long>(r.top), static_cast<long>(r.right),
              static_cast<long>(r.bottom));
  return 0;
}

int Pixel(int x, int y) {
  HDC dc = GetDC(nullptr);
  const COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(nullptr, dc);
  std::printf("%02X%02X%02X\n", GetRValue(c), GetGValue(c), GetBValue(c));
  return 0;
}

// ---- the tab strip in a test dialog
std::vector<int> g_notes;
HWND g_strip = nullptr;
int g_failures = 0;

void Check(bool ok, const char* what) {
  if (ok) return;
  std::printf("FAILED: %s\n", what);
  ++g_failures;
}

LRESULT CALLBACK TestDialogProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NOTIFY) {
    const auto* hdr = reinterpret_cast<const NMHDR*>(lparam);
    if (hdr->code == TCN_SELCHANGE && hdr->hwndFrom == g_strip && hdr->idFrom == 1515 && wparam == 1515)
      g_notes.push_back(static_cast<int>(SendMessageA(g_strip, TCM_GETCURSEL, 0, 0)));
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

void Pump(DWORD ms) {
  const DWORD start = GetTickCount();
  MSG m;
  while (GetTickCount() - start < ms) {
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    Sleep(5);
  }
}

int Tabber(const char* file, double seconds) {
  InitPrefs(0);
  HINSTANCE inst = GetModuleHandleA(nullptr);
  WNDCLASSA wc = {};
  wc.lpfnWndProc = TabberProc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.lpszClassName = "Tabber";
  RegisterClassA(&wc);
  wc.lpfnWndProc = TestDialogProc;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
  wc.lpszClassName = "ZvTabTest";
  RegisterClassA(&wc);
  HWND dlg = CreateWindowExA(WS_EX_TOPMOST, "ZvTabTest", "Tab strip test", WS_POPUP, 200, 200, 360, 60, nullptr,
                             nullptr, inst, nullptr);
  g_strip = CreateWindowExA(0, "Tabber", "", WS_CHILD | WS_VISIBLE, 10, 10, 340, 24, dlg,
                            reinterpret_cast<HMENU>(static_cast<intptr_t>(1515)), inst, nullptr);
  TCITEMA item = {};
  item.mask = TCIF_TEXT;
  const char* names[] = {"Alpha", "Beta", "Gamma"};
  LRESULT pos[3];
  for (int i = 0; i < 3; ++i) {
    item.pszText = const_cast<char*>(names[i]);
    pos[i] = SendMessageA(g_strip, TCM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
  }
  Check(pos[0] == 0 && pos[1] == 1 && pos[2] == 2, "items inserted at 0 go to the end");
  Check(SendMessageA(g_strip, TCM_GETCURSEL, 0, 0) == -1, "no current tab at first");
  // A click before the first paint: widths unknown, nothing happens.
  SendMessageA(g_strip, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  SendMessageA(g_strip, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  Check(g_notes.empty() && SendMessageA(g_strip, TCM_GETCURSEL, 0, 0) == -1, "a click before the first paint does nothing");
  SendMessageA(g_strip, TCM_SETCURSEL, 2, 0);
  Check(g_notes.empty() && SendMessageA(g_strip, TCM_GETCURSEL, 0, 0) == 2, "TCM_SETCURSEL with lParam 0 does not notify");
  SendMessageA(g_strip, TCM_SETCURSEL, 1, 1);
  Check(g_notes == std::vector<int>{1}, "TCM_SETCURSEL with lParam 1 notifies once");
  g_notes.clear();
  ShowWindow(dlg, SW_SHOWNOACTIVATE);
  UpdateWindow(dlg);
  Pump(300);
  RECT r;
  GetWindowRect(g_strip, &r);
  if (FILE* f = std::fopen(file, "w")) {
    std::fprintf(f, "ready %ld %ld %ld %ld\n", static_cast<long>(r.left), static_cast<long>(r.top),
                 static_cast<long>(r.right), static_cast<long>(r.bottom));
    std::fclose(f);
  }
  Pump(static_cast<DWORD>(seconds * 1000));
  std::printf("notes");
  for (int n : g_notes) std::printf(" %d", n);
  std::printf("\n");
  DestroyWindow(dlg);
  return g_failures ? 1 : 0;
}

}  // namespace

int Cursor(int x, int y, double seconds) {
  const DWORD end = GetTickCount() + static_cast<DWORD>(seconds * 1000);
  for (;;) {
    POINT p;
    if (GetCursorPos(&p) && p.x == x && p.y == y) return 0;
    if (static_cast<int32_t>(end - GetTickCount()) <= 0) {
      std::fprintf(stderr, "the cursor is at %ld,%ld, not at %d,%d\n", static_cast<long>(p.x), static_cast<long>(p.y), x, y);
      return 1;
    }
    Sleep(10);
  }
}

int HelperMain(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "ctl") == 0) return Ctl(std::atoi(argv[2]));
  if (argc == 3 && std::strcmp(argv[1], "tip") == 0) return Tip(std::atof(argv[2]));
  if (argc == 2 && std::strcmp(argv[1], "notip") == 0) return ShownTip() ? 1 : 0;
  if (argc == 5 && std::strcmp(argv[1], "cursor") == 0)
    return Cursor(std::atoi(argv[2]), std::atoi(argv[3]), std::atof(argv[4]));
  if (argc == 3 && std::strcmp(argv[1], "popup") == 0) return Popup(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "move") == 0) return Move(std::atoi(argv[2]), std::atoi(argv[3]));
  if (argc == 3 && std::strcmp(argv[1], "text") == 0) return Text(std::atoi(argv[2]));
  if (argc == 3 && std::strcmp(argv[1], "dialog") == 0) return Dialog(std::atof(argv[2]), true);
  if (argc == 3 && std::strcmp(argv[1], "waitdialog") == 0) return Dialog(std::atof(argv[2]), false);
  if (argc == 4 && std::strcmp(argv[1], "pixel") == 0) return Pixel(std::atoi(argv[2]), std::atoi(argv[3]));
  if (argc == 4 && std::strcmp(argv[1], "tabber") == 0) return Tabber(argv[2], std::atof(argv[3]));
  std::fprintf(stderr, "usage: see the head of zvstripprobe.cpp\n");
  return 2;
}

int main(int argc, char** argv) { QuitBeforeWine(HelperMain(argc, argv)); }
