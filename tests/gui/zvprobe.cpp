// Test helper run under Wine beside the program: finds a top-level window by
// its class and title, and asks it to close.
//   zvprobe find CLASS TITLE SECONDS   waits until the window exists, is visible and has
//                                      had a message from an engine worker thread
//   zvprobe close CLASS TITLE          posts WM_CLOSE to it
#include "app/gui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The window is visible and has heard from a worker thread of the engine.
HWND FindVisible(const char* cls, const char* title) {
  HWND hwnd = FindWindowA(cls, title);
  return hwnd && IsWindowVisible(hwnd) && GetPropA(hwnd, "ZvWorkerHello") ? hwnd : nullptr;
}

int Find(const char* cls, const char* title, double seconds) {
  DWORD start = GetTickCount();
  for (;;) {
    if (HWND hwnd = FindVisible(cls, title)) {
      RECT r;
      GetWindowRect(hwnd, &r);
      char got_class[256] = "";
      GetClassNameA(hwnd, got_class, sizeof got_class);
      std::printf("found class \"%s\" %ldx%ld\n", got_class, static_cast<long>(r.right - r.left),
                  static_cast<long>(r.bottom - r.top));
      return 0;
    }
    if (GetTickCount() - start > static_cast<DWORD>(seconds * 1000)) {
      std::fprintf(stderr, "zvprobe: no visible window of class \"%s\" titled \"%s\" that heard from its worker thread\n", cls, title);
      return 1;
    }
    Sleep(50);
  }
}

int Close(const char* cls, const char* title) {
  HWND hwnd = FindWindowA(cls, title);
  if (!hwnd || !PostMessageA(hwnd, WM_CLOSE, 0, 0)) {
    std::fprintf(stderr, "zvprobe: cannot close the window of class \"%s\"\n", cls);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "find") == 0) return Find(argv[2], argv[3], std::atof(argv[4]));
  if (argc == 4 && std::strcmp(argv[1], "close") == 0) return Close(argv[2], argv[3]);
  std::fprintf(stderr, "usage: zvprobe find CLASS TITLE SECONDS | zvprobe close CLASS TITLE\n");
  return 2;
}
