// Test helper run under Wine beside the program: drives its modal dialogs
// from outside with the messages their controls answer.
//   zvdlgprobe wait TITLE SECONDS        waits for a dialog with that title
//   zvdlgprobe gone TITLE SECONDS        waits until no dialog has that title
//   zvdlgprobe items TITLE ID            prints "sel N", then the list's rows
//   zvdlgprobe select TITLE ID TEXT      selects the row with that text and
//                                        tells the dialog (selection changed)
//   zvdlgprobe selrow TITLE ID N         selects row N of a list window, no notification
//   zvdlgprobe notify TITLE ID CODE      sends the dialog WM_COMMAND ID with that code
//   zvdlgprobe check TITLE ID STATE      sets a check box and tells the dialog
//   zvdlgprobe ischecked TITLE ID        prints 1 or 0
//   zvdlgprobe enabled TITLE ID          prints 1 when the control is enabled, else 0
//   zvdlgprobe text TITLE ID             prints the control's text
//   zvdlgprobe waittext TITLE ID SECONDS waits for the dialog and prints the control's
//                                        text as soon as it shows up
//   zvdlgprobe settext TITLE ID TEXT     sets the control's text
//   zvdlgprobe press TITLE ID            clicks the control's middle with the mouse messages
//   zvdlgprobe box TITLE SECONDS ANSWER  waits for a message box, prints its text
//                                        and answers ok, yes, no or cancel
//   zvdlgprobe nobox TITLE SECONDS       fails when a dialog with that title shows up
//   zvdlgprobe rowtop TITLE TEXT AREAID  prints the label with that text's top less
//                                        the top of control AREAID (client pixels)
//   zvdlgprobe rowitems TITLE LABEL      prints the rows of the list beside that label
//   zvdlgprobe presstext TITLE TEXT      clicks the check box with that text near its left
//                                        end and prints its check state
//   zvdlgprobe chord CLASS TITLE VK MODS COMMAND SECONDS
//                                        types the key with the modifiers (c, s, a)
//                                        into the window and waits for the command
//   zvdlgprobe rect TITLE                prints the dialog's screen rectangle
//   zvdlgprobe screenrect TITLE ID       prints the control's screen rectangle
//   zvdlgprobe children TITLE            prints id, class, rectangle, visibility and
//                                        text of every child
//   zvdlgprobe idle TITLE                waits until the dialog has handled what was
//                                        sent or posted to it before
//   zvdlgprobe stranger TITLE FILE SECONDS
//                                        shows a window of this process with that title,
//                                        writes its handle ("%016llx") to FILE, runs until
//                                        FILE is removed (or SECONDS pass), then prints
//                                        the window's title
// A dialog or control asked for is waited for up to $ZV_GUI_TIMEOUT seconds (60);
// what is posted to a dialog is waited for until its thread has taken it.
#include "controls/gui.h"
#include "controls/winexit.h"
#include "probebox.h"
#include "probeidle.h"
#include "probeserve.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Search {
  const char* cls;
  const char* title;
  HWND found;
};

HWND FindTitled(const char* cls, const char* title) {
  Search search = {cls, title, nullptr};
  EnumWindows(
      [](HWND hwnd, LPARAM lparam) WINAPI -> BOOL {
        auto* s = reinterpret_cast<Search*>(lparam);
        char got_class[256] = "", got_title[1024] = "";
        GetClassNameA(hwnd, got_class, sizeof got_class);
        if (std::strcmp(got_class, s->cls) != 0 || !IsWindowVisible(hwnd)) return TRUE;
        GetWindowTextA(hwnd, got_title, sizeof got_title);
        const size_t n = std::strlen(s->title);
        const bool match = n > 0 && s->title[n - 1] == '*' ? std::strncmp(got_title, s->title, n - 1) == 0
                                                           : std::strcmp(got_title, s->title) == 0;
        if (!match) return TRUE;
        s->found = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND WaitDialog(const char* title, double seconds) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (HWND d = FindTitled("#32770", title)) return d;
    if (GetTickCount() - start > static_cast<DWORD>(seconds * 1000)) return nullptr;
    Sleep(50);
  }
}

double Timeout() { return ZvGuiTimeout(); }

HWND Dialog(const char* title) {
  HWND d = WaitDialog(title, Timeout());
  if (!d) ZvWaitedTheWholeTime(Timeout(), "zvdlgprobe: no dialog \"%s\" within %g s", title, Timeout());
  return d;
}

HWND Item(HWND dlg, int id) {
  const DWORD start = GetTickCount();
  HWND w;
  while (!(w = GetDlgItem(dlg, id)) && IsWindow(dlg) && GetTickCount() - start < Timeout() * 1000) Sleep(50);
  if (!w) ZvWaitedTheWholeTime(Timeout(), "zvdlgprobe: no control %d within %g s", id, Timeout());
  return w;
}

int Settle(HWND hwnd) { return ZvIdle(hwnd) ? 0 : 1; }

std::string ClassOf(HWND w) {
  char buf[64] = "";
  GetClassNameA(w, buf, sizeof buf);
  return buf;
}

bool IsList(HWND w) { return ClassOf(w) == "Lister" || ClassOf(w) == "ListBox"; }

// Texts cross the process boundary as UTF-16 whatever the window's kind.
std::string Utf8(const WCHAR* w) {
  char buf[8192] = "";
  WideCharToMultiByte(CP_UTF8, 0, w, -1, buf, sizeof buf, nullptr, nullptr);
  return buf;
}

std::string TextOf(HWND w) {
  std::vector<WCHAR> buf(4096, 0);
  SendMessageW(w, WM_GETTEXT, buf.size() - 1, reinterpret_cast<LPARAM>(buf.data()));
  return Utf8(buf.data());
}

std::vector<std::string> Rows(HWND w, int* sel) {
  const bool lb = IsList(w);
  std::vector<std::string> rows;
  const int n = static_cast<int>(SendMessageA(w, lb ? LB_GETCOUNT : CB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    std::vector<WCHAR> buf(4096, 0);
    SendMessageW(w, lb ? LB_GETTEXT : CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(buf.data()));
    rows.push_back(Utf8(buf.data()));
  }
  if (sel) *sel = static_cast<int>(SendMessageA(w, lb ? LB_GETCURSEL : CB_GETCURSEL, 0, 0));
  return rows;
}

void Command(HWND dlg, int id, int code) {
  SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
}

// Posting leaves the probe free while a message box of the handler is up.
void PostCommand(HWND dlg, int id, int code) {
  PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
}

// A visible child with that text (of that class when one is given).
HWND ChildByText(HWND dlg, const char* text, const char* cls = nullptr) {
  struct S {
    const char* text;
    const char* cls;
    HWND found;
  } s{text, cls, nullptr};
  EnumChildWindows(
      dlg,
      [](HWND w, LPARAM lp) WINAPI -> BOOL {
        auto* s = reinterpret_cast<S*>(lp);
        if ((s->cls && ClassOf(w) != s->cls) || TextOf(w) != s->text || !IsWindowVisible(w)) return TRUE;
        s->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

RECT ClientRectIn(HWND dlg, HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

int Box(const char* title, double seconds, const char* answer) {
  HWND box = nullptr;
  for (const DWORD start = GetTickCount();
       !(box = ZvFindBox(title)) && GetTickCount() - start <= static_cast<DWORD>(seconds * 1000);)
    Sleep(50);
  if (!box) {
    std::fprintf(stderr, "zvdlgprobe: no message box titled \"%s\"\n", title);
    return 1;
  }
  std::printf("%s\n", TextOf(GetDlgItem(box, 0xFFFF)).c_str());
  std::fflush(stdout);
  const int id = std::strcmp(answer, "yes") == 0      ? IDYES
                 : std::strcmp(answer, "no") == 0     ? IDNO
                 : std::strcmp(answer, "cancel") == 0 ? IDCANCEL
                                                      : IDOK;
  PostMessageA(box, WM_COMMAND, id, 0);
  return 0;
}

void KeyInput(WORD vk, bool up) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &in, sizeof in);
}

int Chord(const char* cls, const char* title, int vk, const char* mods, int command, double seconds) {
  HWND hwnd = FindTitled(cls, title);
  if (!hwnd) {
    std::fprintf(stderr, "zvdlgprobe: no window of class \"%s\"\n", cls);
    return 1;
  }
  SetForegroundWindow(hwnd);
  if (Settle(hwnd)) return 1;
  std::vector<WORD> held;
  for (const char* m = mods; *m; ++m) {
    if (*m == 'c') held.push_back(VK_CONTROL);
    if (*m == 's') held.push_back(VK_SHIFT);
    if (*m == 'a') held.push_back(VK_MENU);
  }
  for (WORD h : held) KeyInput(h, false);
  KeyInput(static_cast<WORD>(vk), false);
  KeyInput(static_cast<WORD>(vk), true);
  // The program reads the modifiers as they are when it handles the key:
  // they stay down until the command arrived.
  const DWORD start = GetTickCount();
  int status = 0;
  for (;;) {
    const auto got = reinterpret_cast<uintptr_t>(GetPropA(hwnd, "ZvLastCommand"));
    if (got == static_cast<uintptr_t>(command)) {
      std::printf("chord %s+%#x reached command %d\n", mods, vk, command);
      break;
    }
    if (GetTickCount() - start > static_cast<DWORD>(seconds * 1000)) {
      std::fprintf(stderr, "zvdlgprobe: chord %s+%#x did not reach command %d (last %d)\n", mods, vk, command,
                   static_cast<int>(got));
      status = 1;
      break;
    }
    Sleep(20);
  }
  for (auto it = held.rbegin(); it != held.rend(); ++it) KeyInput(*it, true);
  return status;
}

// A window of another process than the program's, for the program to leave alone.
int Stranger(const char* title, const char* file, double seconds) {
  HWND w = CreateWindowExA(0, "STATIC", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 600, 300, 120, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
  if (!w) {
    std::fprintf(stderr, "zvdlgprobe: cannot make a window (error %lu)\n", static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  FILE* f = std::fopen(file, "w");
  if (!f) {
    std::fprintf(stderr, "zvdlgprobe: cannot write %s\n", file);
    return 1;
  }
  std::fprintf(f, "%016llx\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(w)));
  std::fclose(f);
  const DWORD start = GetTickCount();
  for (;;) {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    FILE* still = std::fopen(file, "r");
    if (!still) break;
    std::fclose(still);
    if (GetTickCount() - start > static_cast<DWORD>(seconds * 1000)) break;
    Sleep(10);
  }
  std::printf("%s\n", TextOf(w).c_str());
  DestroyWindow(w);
  return 0;
}

int Run(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "wait" && argc == 4) {
    HWND d = WaitDialog(argv[2], std::atof(argv[3]));
    if (!d) std::fprintf(stderr, "zvdlgprobe: no dialog \"%s\"\n", argv[2]);
    return d ? 0 : 1;
  }
  if (cmd == "waittext" && argc == 5) {
    const DWORD start = GetTickCount();
    for (;;) {
      if (HWND d = FindTitled("#32770", argv[2]))
        if (HWND c = GetDlgItem(d, std::atoi(argv[3]))) {
          std::printf("%s\n", TextOf(c).c_str());
          return 0;
        }
      if (GetTickCount() - start > static_cast<DWORD>(std::atof(argv[4]) * 1000)) {
        std::fprintf(stderr, "zvdlgprobe: no control %s in a dialog \"%s\" within %s s\n", argv[3], argv[2], argv[4]);
        return 1;
      }
      Sleep(2);
    }
  }
  if (cmd == "gone" && argc == 4) {
    const DWORD start = GetTickCount();
    while (FindTitled("#32770", argv[2])) {
      if (GetTickCount() - start > static_cast<DWORD>(std::atof(argv[3]) * 1000)) {
        std::fprintf(stderr, "zvdlgprobe: \"%s\" is still open\n", argv[2]);
        return 1;
      }
      Sleep(50);
    }
    return 0;
  }
  if (cmd == "nobox" && argc == 4) {
    if (WaitDialog(argv[2], std::atof(argv[3]))) {
      std::fprintf(stderr, "zvdlgprobe: \"%s\" showed up\n", argv[2]);
      return 1;
    }
    return 0;
  }
  if (cmd == "box" && argc == 5) return Box(argv[2], std::atof(argv[3]), argv[4]);
  if (cmd == "stranger" && argc == 5) return Stranger(argv[2], argv[3], std::atof(argv[4]));
  if (cmd == "chord" && argc == 8)
    return Chord(argv[2], argv[3], static_cast<int>(std::strtol(argv[4], nullptr, 0)), argv[5], std::atoi(argv[6]),
                 std::atof(argv[7]));
  if (argc < 3) return 2;
  HWND dlg = Dialog(argv[2]);
  if (!dlg) return 1;
  if (cmd == "idle") return Settle(dlg);
  if (cmd == "rect") {
    RECT r{};
    GetWindowRect(dlg, &r);
    std::printf("%ld %ld %ld %ld\n", static_cast<long>(r.left), static_cast<long>(r.top), static_cast<long>(r.right),
                static_cast<long>(r.bottom));
    return 0;
  }
  if (cmd == "screenrect" && argc == 4) {
    HWND w = Item(dlg, std::atoi(argv[3]));
    if (!w) return 1;
    RECT r{};
    GetWindowRect(w, &r);
    std::printf("%ld %ld %ld %ld\n", static_cast<long>(r.left), static_cast<long>(r.top), static_cast<long>(r.right),
                static_cast<long>(r.bottom));
    return 0;
  }
  if (cmd == "rowtop" && argc == 5) {
    HWND w = ChildByText(dlg, argv[3], "Textr");
    HWND area = Item(dlg, std::atoi(argv[4]));
    if (!w || !area) {
      if (!w) std::fprintf(stderr, "zvdlgprobe: no child \"%s\"\n", argv[3]);
      return 1;
    }
    std::printf("%ld\n", static_cast<long>(ClientRectIn(dlg, w).top - ClientRectIn(dlg, area).top));
    return 0;
  }
  if (cmd == "children") {
    EnumChildWindows(
        dlg,
        [](HWND w, LPARAM lp) WINAPI -> BOOL {
          const RECT r = ClientRectIn(reinterpret_cast<HWND>(lp), w);
          std::printf("%d %s %ld %ld %ld %ld %d [%s]\n", GetDlgCtrlID(w), ClassOf(w).c_str(), static_cast<long>(r.left),
                      static_cast<long>(r.top), static_cast<long>(r.right), static_cast<long>(r.bottom),
                      IsWindowVisible(w) ? 1 : 0, TextOf(w).c_str());
          return TRUE;
        },
        reinterpret_cast<LPARAM>(dlg));
    return 0;
  }
  if (cmd == "presstext" && argc == 4) {
    HWND w = ChildByText(dlg, argv[3], "Chekr");
    if (!w) {
      std::fprintf(stderr, "zvdlgprobe: no child \"%s\"\n", argv[3]);
      return 1;
    }
    RECT r{};
    GetClientRect(w, &r);
    const LPARAM at = MAKELPARAM(8, (r.bottom - r.top) / 2);
    PostMessageA(w, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageA(w, WM_LBUTTONUP, 0, at);
    if (Settle(w)) return 1;
    std::printf("%d\n", static_cast<int>(SendMessageA(w, BM_GETCHECK, 0, 0)));
    return 0;
  }
  if (cmd == "rowitems" && argc == 4) {
    HWND label = ChildByText(dlg, argv[3], "Textr");
    if (!label) {
      std::fprintf(stderr, "zvdlgprobe: no label \"%s\"\n", argv[3]);
      return 1;
    }
    const RECT lr = ClientRectIn(dlg, label);
    struct S {
      HWND dlg;
      RECT lr;
      HWND found;
    } s{dlg, lr, nullptr};
    EnumChildWindows(
        dlg,
        [](HWND w, LPARAM lp) WINAPI -> BOOL {
          auto* s = reinterpret_cast<S*>(lp);
          if ((ClassOf(w) != "Boxer" && ClassOf(w) != "ComboBox") || !IsWindowVisible(w)) return TRUE;
          const RECT r = ClientRectIn(s->dlg, w);
          if (r.bottom <= s->lr.top || r.top >= s->lr.bottom || r.left < s->lr.right) return TRUE;
          if (!s->found || r.left < ClientRectIn(s->dlg, s->found).left) s->found = w;  // the nearest
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&s));
    if (!s.found) {
      std::fprintf(stderr, "zvdlgprobe: no list beside \"%s\"\n", argv[3]);
      return 1;
    }
    for (const std::string& r : Rows(s.found, nullptr)) std::printf("%s\n", r.c_str());
    return 0;
  }
  if (argc < 4) return 2;
  const int id = std::atoi(argv[3]);
  HWND w = Item(dlg, id);
  if (!w) return 1;
  if (cmd == "items") {
    int sel = -1;
    const std::vector<std::string> rows = Rows(w, &sel);
    std::printf("sel %d\n", sel);
    for (const std::string& r : rows) std::printf("%s\n", r.c_str());
    return 0;
  }
  if (cmd == "text") {
    std::printf("%s\n", TextOf(w).c_str());
    return 0;
  }
  if (cmd == "ischecked") {
    std::printf("%d\n", static_cast<int>(SendMessageA(w, BM_GETCHECK, 0, 0)));
    return 0;
  }
  if (cmd == "enabled") {
    std::printf("%d\n", IsWindowEnabled(w) ? 1 : 0);
    return 0;
  }
  if (cmd == "press") {
    RECT r{};
    GetClientRect(w, &r);
    const LPARAM at = MAKELPARAM((r.right - r.left) / 2, (r.bottom - r.top) / 2);
    PostMessageA(w, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageA(w, WM_LBUTTONUP, 0, at);
    return Settle(w);
  }
  if (argc < 5) return 2;
  if (cmd == "select") {
    const std::vector<std::string> rows = Rows(w, nullptr);
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i] != argv[4]) continue;
      const bool lb = IsList(w);
      SendMessageA(w, lb ? LB_SETCURSEL : CB_SETCURSEL, i, 0);
      PostCommand(dlg, id, lb ? LBN_SELCHANGE : CBN_SELCHANGE);
      return Settle(dlg);
    }
    std::fprintf(stderr, "zvdlgprobe: no row \"%s\" in control %d\n", argv[4], id);
    return 1;
  }
  if (cmd == "selrow") {
    SendMessageA(w, IsList(w) ? LB_SETCURSEL : CB_SETCURSEL, std::atoi(argv[4]), 0);
    return 0;
  }
  if (cmd == "notify") {
    PostCommand(dlg, id, std::atoi(argv[4]));
    return Settle(dlg);
  }
  if (cmd == "check") {
    SendMessageA(w, BM_SETCHECK, std::atoi(argv[4]) ? BST_CHECKED : BST_UNCHECKED, 0);
    Command(dlg, id, BN_CLICKED);
    return 0;
  }
  if (cmd == "spindrag" && argc == 6) {  // spindrag TITLE ID DX end|cancel: a drag along x
    RECT r{};
    GetClientRect(w, &r);
    const int x = (r.right - r.left) / 2, y = (r.bottom - r.top) / 2, dx = std::atoi(argv[4]);
    SendMessageA(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    for (int step = 1; step <= 4; ++step)
      SendMessageA(w, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x + dx * step / 4, y));
    if (std::strcmp(argv[5], "cancel") == 0)
      SendMessageA(w, WM_KEYDOWN, VK_ESCAPE, 0);
    else
      SendMessageA(w, WM_LBUTTONUP, 0, MAKELPARAM(x + dx, y));
    return Settle(dlg);
  }
  if (cmd == "settext") {
    SetWindowTextA(w, argv[4]);
    return 0;
  }
  return 2;
}

}  // namespace

int HelperMain(int argc, char** argv) {
  const int r = Run(argc, argv);
  if (r == 2) std::fprintf(stderr, "zvdlgprobe: bad arguments (see the head of zvdlgprobe.cpp)\n");
  return r;
}

int main(int argc, char** argv) { ZvHelperRun("zvdlgprobe", argc, argv, HelperMain); }
