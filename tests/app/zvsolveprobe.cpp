// Helper of the solve-dialog test, run under Wine beside the program: the
// clipboard's text and the dialogs shown.
//   zvsolveprobe get      prints the clipboard's text (UTF-8) exactly, or fails
//                         when it holds none
//   zvsolveprobe set TEXT puts TEXT on the clipboard
//   zvsolveprobe dialogs  prints the number of visible dialogs, whatever their titles
#include "controls/gui.h"
#include "controls/winexit.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool Open() {
  for (int i = 0; i < 100; ++i) {
    if (OpenClipboard(nullptr)) return true;
    Sleep(20);
  }
  return false;
}

int Get() {
  if (!Open()) return 1;
  int rc = 1;
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* w = static_cast<const WCHAR*>(GlobalLock(h))) {
      const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
      std::string out(n > 0 ? static_cast<size_t>(n) : 1, '\0');
      WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
      out.resize(std::strlen(out.c_str()));
      std::fwrite(out.data(), 1, out.size(), stdout);
      GlobalUnlock(h);
      rc = 0;
    }
  }
  CloseClipboard();
  return rc;
}

int Set(const char* text) {
  if (!Open()) return 1;
  EmptyClipboard();
  const size_t n = std::strlen(text) + 1;
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, n);
  if (h) {
    std::memcpy(GlobalLock(h), text, n);
    GlobalUnlock(h);
    SetClipboardData(CF_TEXT, h);
  }
  CloseClipboard();
  return h ? 0 : 1;
}

int Dialogs() {
  static int count;
  count = 0;
  EnumWindows(
      [](HWND hwnd, LPARAM) WINAPI -> BOOL {
        char cls[64] = "";
        GetClassNameA(hwnd, cls, sizeof cls);
        if (std::strcmp(cls, "#32770") == 0 && IsWindowVisible(hwnd)) ++count;
        return TRUE;
      },
      0);
  std::printf("%d\n", count);
  return 0;
}

}  // namespace

int HelperMain(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "get") == 0) return Get();
  if (argc == 3 && std::strcmp(argv[1], "set") == 0) return Set(argv[2]);
  if (argc == 2 && std::strcmp(argv[1], "dialogs") == 0) return Dialogs();
  std::fprintf(stderr, "usage: zvsolveprobe get | set TEXT | dialogs\n");
  return 2;
}

int main(int argc, char** argv) { QuitBeforeWine(HelperMain(argc, argv)); }
