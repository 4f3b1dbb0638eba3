// Start-page test helper run under Wine beside the program. The start page is
// the "SplashPopup" child of the main window (class "Zentrovue").
//   zvsplashprobe size W H          gives the start page that client size
//   zvsplashprobe stop              Space: the slideshow stops
//   zvsplashprobe key VK            a key press on the start page
//   zvsplashprobe move X Y          the mouse moves to (X, Y)
//   zvsplashprobe pixel X Y         prints the colour at (X, Y) as "R G B"
//   zvsplashprobe count X0 Y0 X1 Y1 R G B
//                                   prints how many pixels of the rectangle hold the colour
//   zvsplashprobe click X Y [right] a click; prints the command it sent to the main
//                                   window (0 for none)
//   zvsplashprobe menu SECONDS      waits for an open pop-up menu, prints its item count
//                                   and closes it
//   zvsplashprobe cancel TITLE SECONDS
//                                   waits for a dialog with that title and cancels it
//   zvsplashprobe command ID        posts the command to the main window
//   zvsplashprobe dlgsize TITLE W H gives the dialog that outer size
//   zvsplashprobe dlgitem TITLE ID  prints the item's rectangle in the dialog's client area
//   zvsplashprobe exists            exit 0 when a start page is shown
//   zvsplashprobe control ID CLASS SECONDS
//                                   waits for a visible control of that id and class
//                                   under the main window (or any top-level window of
//                                   the process) and prints its text
#include "controls/gui.h"
#include "controls/winexit.h"
#include "probeidle.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

HWND Main() { return FindWindowA("Zentrovue", nullptr); }

HWND Splash() {
  HWND main = Main();
  if (!main) return nullptr;
  HWND found = nullptr;
  EnumChildWindows(
      main,
      [](HWND hwnd, LPARAM lparam) WINAPI -> BOOL {
        char cls[64] = "";
        GetClassNameA(hwnd, cls, sizeof cls);
        if (std::strcmp(cls, "SplashPopup") != 0 || !IsWindowVisible(hwnd)) return TRUE;
        *reinterpret_cast<HWND*>(lparam) = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

uintptr_t LastCommand() { return reinterpret_cast<uintptr_t>(GetPropA(Main(), "ZvLastCommand")); }

void Settle(HWND hwnd) {
  // The start page has handled everything posted before this.
  ZvIdle(hwnd);
}

// Colours as shown: read from the screen at the client point.
COLORREF Pixel(HWND hwnd, HDC screen, int x, int y) {
  POINT p = {x, y};
  ClientToScreen(hwnd, &p);
  return GetPixel(screen, p.x, p.y);
}

int Run(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* cmd = argv[1];
  if (!std::strcmp(cmd, "command") && argc == 3) {
    PostMessageA(Main(), WM_COMMAND, static_cast<WPARAM>(std::atoi(argv[2])), 0);
    return 0;
  }
  if (!std::strcmp(cmd, "cancel") && argc == 4) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < static_cast<DWORD>(std::atof(argv[3]) * 1000)) {
      HWND d = FindWindowA("#32770", argv[2]);
      if (d) {
        PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
        std::printf("cancelled \"%s\"\n", argv[2]);
        return 0;
      }
      Sleep(50);
    }
    std::fprintf(stderr, "zvsplashprobe: no dialog \"%s\"\n", argv[2]);
    return 1;
  }
  if (!std::strcmp(cmd, "control") && argc == 5) {
    struct Want {
      int id;
      const char* cls;
      HWND found;
    } want = {std::atoi(argv[2]), argv[3], nullptr};
    auto visit = [](HWND hwnd, LPARAM lparam) WINAPI -> BOOL {
      auto* w = reinterpret_cast<Want*>(lparam);
      char cls[64] = "";
      GetClassNameA(hwnd, cls, sizeof cls);
      if (GetDlgCtrlID(hwnd) == w->id && !std::strcmp(cls, w->cls) && IsWindowVisible(hwnd)) {
        w->found = hwnd;
        return FALSE;
      }
      return TRUE;
    };
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < static_cast<DWORD>(std::atof(argv[4]) * 1000)) {
      DWORD pid = 0;
      GetWindowThreadProcessId(Main(), &pid);
      for (HWND top = GetTopWindow(nullptr); top && !want.found; top = GetWindow(top, GW_HWNDNEXT)) {
        DWORD p = 0;
        GetWindowThreadProcessId(top, &p);
        if (p == pid) EnumChildWindows(top, visit, reinterpret_cast<LPARAM>(&want));
      }
      if (want.found) {
        char text[256] = "";
        GetWindowTextA(want.found, text, sizeof text);
        std::printf("%s\n", text);
        return 0;
      }
      Sleep(100);
    }
    std::fprintf(stderr, "zvsplashprobe: no control %s of class %s\n", argv[2], argv[3]);
    return 1;
  }
  if ((!std::strcmp(cmd, "dlgsize") || !std::strcmp(cmd, "dlgitem")) && argc >= 4) {
    HWND d = nullptr;
    for (int i = 0; i < 100 && !d; ++i) {
      d = FindWindowA("#32770", argv[2]);
      if (!d) Sleep(50);
    }
    if (!d) {
      std::fprintf(stderr, "zvsplashprobe: no dialog \"%s\"\n", argv[2]);
      return 1;
    }
    if (!std::strcmp(cmd, "dlgsize") && argc == 5) {
      SetWindowPos(d, nullptr, 0, 0, std::atoi(argv[3]), std::atoi(argv[4]), SWP_NOMOVE | SWP_NOZORDER);
      SendMessageA(d, WM_NULL, 0, 0);
      return 0;
    }
    HWND item = GetDlgItem(d, std::atoi(argv[3]));
    if (!item) return 1;
    RECT r;
    GetWindowRect(item, &r);
    MapWindowPoints(nullptr, d, reinterpret_cast<POINT*>(&r), 2);
    std::printf("%ld %ld %ld %ld\n", static_cast<long>(r.left), static_cast<long>(r.top), static_cast<long>(r.right),
                static_cast<long>(r.bottom));
    return 0;
  }
  HWND s = Splash();
  if (!std::strcmp(cmd, "exists")) return s ? 0 : 1;
  if (!s) {
    std::fprintf(stderr, "zvsplashprobe: no start page\n");
    return 1;
  }
  if (!std::strcmp(cmd, "size") && argc == 4) {
    SetWindowPos(s, nullptr, 0, 0, std::atoi(argv[2]), std::atoi(argv[3]), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Settle(s);
    RECT c;
    GetClientRect(s, &c);
    std::printf("%ld %ld\n", static_cast<long>(c.right), static_cast<long>(c.bottom));
    return 0;
  }
  if (!std::strcmp(cmd, "stop")) {
    PostMessageA(s, WM_KEYDOWN, VK_SPACE, 1);
    Settle(s);
    return 0;
  }
  if (!std::strcmp(cmd, "key") && argc == 3) {
    PostMessageA(s, WM_KEYDOWN, static_cast<WPARAM>(std::strtol(argv[2], nullptr, 0)), 1);
    Settle(s);
    return 0;
  }
  if (!std::strcmp(cmd, "move") && argc == 4) {
    PostMessageA(s, WM_MOUSEMOVE, 0, MAKELPARAM(std::atoi(argv[2]), std::atoi(argv[3])));
    Settle(s);
    return 0;
  }
  if (!std::strcmp(cmd, "pixel") && argc == 4) {
    HDC dc = GetDC(nullptr);
    const COLORREF c = Pixel(s, dc, std::atoi(argv[2]), std::atoi(argv[3]));
    ReleaseDC(nullptr, dc);
    std::printf("%d %d %d\n", GetRValue(c), GetGValue(c), GetBValue(c));
    return 0;
  }
  if (!std::strcmp(cmd, "count") && argc == 9) {
    const int x0 = std::atoi(argv[2]), y0 = std::atoi(argv[3]), x1 = std::atoi(argv[4]), y1 = std::atoi(argv[5]);
    const COLORREF want = RGB(std::atoi(argv[6]), std::atoi(argv[7]), std::atoi(argv[8]));
    HDC dc = GetDC(nullptr);
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += Pixel(s, dc, x, y) == want;
    ReleaseDC(nullptr, dc);
    std::printf("%d\n", n);
    return 0;
  }
  if (!std::strcmp(cmd, "click") && argc >= 4) {
    const bool right = argc == 5 && !std::strcmp(argv[4], "right");
    RemovePropA(Main(), "ZvLastCommand");
    const LPARAM at = MAKELPARAM(std::atoi(argv[2]), std::atoi(argv[3]));
    PostMessageA(s, right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, right ? MK_RBUTTON : MK_LBUTTON, at);
    PostMessageA(s, right ? WM_RBUTTONUP : WM_LBUTTONUP, 0, at);
    // The page sends its command to the main window while it takes the click:
    // once the main window has taken a mark posted behind the click, the
    // command (none for a click that reaches none) is there.
    if (!ZvMarkTaken(Main(), GetTickCount(), static_cast<DWORD>(ZvGuiTimeout() * 1000))) {
      std::fprintf(stderr, "zvsplashprobe: the program did not take the click within %g s\n", ZvGuiTimeout());
      return 1;
    }
    std::printf("%d\n", static_cast<int>(LastCommand()));
    return 0;
  }
  if (!std::strcmp(cmd, "menu") && argc == 3) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < static_cast<DWORD>(std::atof(argv[2]) * 1000)) {
      HWND m = FindWindowA("#32768", nullptr);
      if (m && IsWindowVisible(m)) {
        HMENU menu = reinterpret_cast<HMENU>(SendMessageA(m, 0x01E1 /* MN_GETHMENU */, 0, 0));
        std::printf("%d\n", menu ? GetMenuItemCount(menu) : -1);
        PostMessageA(s, WM_CANCELMODE, 0, 0);
        return 0;
      }
      Sleep(50);
    }
    std::fprintf(stderr, "zvsplashprobe: no pop-up menu\n");
    return 1;
  }
  return 2;
}

}  // namespace

int HelperMain(int argc, char** argv) {
  const int rc = Run(argc, argv);
  if (rc == 2) std::fprintf(stderr, "zvsplashprobe: bad arguments\n");
  return rc;
}

int main(int argc, char** argv) { QuitBeforeWine(HelperMain(argc, argv)); }
