// Test helper run under Wine beside the program: finds a top-level window by
// its class and title, and asks it to close.
//   zvprobe find CLASS TITLE SECONDS   waits until the window exists, is visible and has
//                                      had a message from an engine worker thread; a
//                                      TITLE ending in '*' matches titles that begin
//                                      with the rest; prints the title and size
//   zvprobe dismiss TITLE SECONDS [CLASS MAIN]
//                                      waits for a message box with that title, prints
//                                      its text and presses its OK button; with CLASS
//                                      and MAIN ends with status 2 once that window is
//                                      up and idle without such a box
//   zvprobe close CLASS TITLE          posts WM_CLOSE to it
//   zvprobe resize CLASS TITLE WIDTH HEIGHT
//                                      restores the window from maximised and gives
//                                      it that outer size, as a user's drag would
//   zvprobe key CLASS TITLE VK COMMAND SECONDS
//                                      posts a key press to it and waits until the
//                                      window has received that command
//   zvprobe child CLASS TITLE CHILD    prints the screen rectangle (x y w h) of the
//                                      window's first descendant of class CHILD
//                                      (CLASS#ID: of that class and control id)
//   zvprobe text CLASS TITLE CHILD     prints that descendant's window text
//   zvprobe enabled CLASS TITLE CHILD  prints 1 when that descendant takes input, else 0
//   zvprobe lastcommand CLASS TITLE    prints the last command the window took
//   zvprobe ask CLASS TITLE CHILD MESSAGE WPARAM
//                                      sends that descendant the registered message
//                                      MESSAGE and prints the answer
//   zvprobe post CLASS TITLE CHILD|- MSG WPARAM LPARAM
//                                      posts a message to that descendant (- the window;
//                                      ^CHILD: the parent of that descendant)
//   zvprobe wheel CLASS TITLE X Y DELTA KEYS
//                                      posts a wheel turn at the screen point
//   zvprobe menu SECONDS               waits for an open popup menu (exit 1 when none)
//   zvprobe initmenu CLASS TITLE       sends it WM_INITMENU for its menu bar
//   zvprobe command CLASS TITLE ID     posts it WM_COMMAND ID and waits until it took it
//   zvprobe idle CLASS TITLE SECONDS   waits until the window's thread has handled what
//                                      was sent or posted to it before (or is in a modal loop)
//   zvprobe filename TITLE PATH SECONDS
//                                      waits for a file dialog with that title, types
//                                      the path into its name field and presses OK
//   zvprobe openmenu CLASS TITLE LETTER opens the menu of that mnemonic and prints
//                                      the open popup's screen rectangle
//   zvprobe endmenu CLASS TITLE        closes an open menu
//   zvprobe answer TITLE ID SECONDS     waits for a message box with that title, prints
//                                      its text and presses button ID
//   zvprobe language SELECT CLICKS ID SECONDS
//                                      waits for the language dialog, prints its texts,
//                                      selects the entry SELECT ("-": none), clicks the
//                                      check boxes CLICKS (ids by commas, "-": none),
//                                      prints them again and presses button ID
//   zvprobe focus CLASS TITLE SECONDS  waits until the window is the foreground and
//                                      active window and no other has the keyboard (keys
//                                      typed through X reach it then)
//   zvprobe zorder                     prints the visible top-level windows from the
//                                      top down: class, owner's class, style (hex)
//   zvprobe pointed                    prints the window under the cursor: CLASS#ID
//                                      for a control, the class of a top-level window
#include "controls/gui.h"
#include "controls/winexit.h"
#include "probebox.h"
#include "probeidle.h"
#include "probeserve.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

int Idle(HWND hwnd, double seconds) { return ZvIdle(hwnd, seconds) ? 0 : 1; }

struct Search {
  const char* cls;
  const char* title;
  HWND found;
  bool (*accept)(HWND, const void*) = nullptr;  // null: the first match
  const void* arg = nullptr;
};

// A top-level window of the class whose title matches (a trailing '*' matches any rest)
// and that accept takes.
HWND FindTitledIf(const char* cls, const char* title, bool (*accept)(HWND, const void*), const void* arg) {
  Search search = {cls, title, nullptr, accept, arg};
  EnumWindows(
      [](HWND hwnd, LPARAM lparam) WINAPI -> BOOL {
        auto* s = reinterpret_cast<Search*>(lparam);
        char got_class[256] = "", got_title[1024] = "";
        GetClassNameA(hwnd, got_class, sizeof got_class);
        if (std::strcmp(got_class, s->cls) != 0) return TRUE;
        GetWindowTextA(hwnd, got_title, sizeof got_title);
        const size_t n = std::strlen(s->title);
        const bool match = n > 0 && s->title[n - 1] == '*' ? std::strncmp(got_title, s->title, n - 1) == 0
                                                           : std::strcmp(got_title, s->title) == 0;
        if (!match || (s->accept && !s->accept(hwnd, s->arg))) return TRUE;
        s->found = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND FindTitled(const char* cls, const char* title) { return FindTitledIf(cls, title, nullptr, nullptr); }

// Prints how many top-level windows have the class and title.
int Count(const char* cls, const char* title) {
  Search search = {cls, title, nullptr};
  static int count;
  count = 0;
  EnumWindows(
      [](HWND hwnd, LPARAM lparam) WINAPI -> BOOL {
        auto* s = reinterpret_cast<Search*>(lparam);
        char got_class[256] = "", got_title[1024] = "";
        GetClassNameA(hwnd, got_class, sizeof got_class);
        GetWindowTextA(hwnd, got_title, sizeof got_title);
        if (std::strcmp(got_class, s->cls) == 0 && std::strcmp(got_title, s->title) == 0 && IsWindowVisible(hwnd))
          ++count;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  std::printf("%d\n", count);
  return 0;
}

// The window is visible and has heard from a worker thread of the engine.
HWND FindVisible(const char* cls, const char* title) {
  HWND hwnd = FindTitled(cls, title);
  return hwnd && IsWindowVisible(hwnd) && GetPropA(hwnd, "ZvWorkerHello") ? hwnd : nullptr;
}

// With a main window (CLASS, MAIN): gives up with status 2 as soon as that window
// is up and has handled everything sent and posted to it, and still no box is
// there (a box the start posts is up by then: its modal loop answers the probe).
int Dismiss(const char* title, double seconds, const char* cls = nullptr, const char* main_title = nullptr) {
  DWORD start = GetTickCount();
  for (;;) {
    if (cls && !ZvFindBox(title)) {
      if (HWND main = FindTitled(cls, main_title); main && IsWindowVisible(main)) {
        const double left = seconds - (GetTickCount() - start) / 1000.0;
        if (left > 0 && ZvIdle(main, left) && !ZvFindBox(title)) return 2;
      }
    }
    if (HWND box = ZvFindBox(title)) {
      char text[2048] = "";
      GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
      std::printf("%s\n", text);
      std::fflush(stdout);
      PostMessageA(box, WM_COMMAND, IDOK, 0);
      return 0;
    }
    if (GetTickCount() - start > static_cast<DWORD>(seconds * 1000)) {
      std::fprintf(stderr, "zvprobe: no message box titled \"%s\"\n", title);
      return 1;
    }
    Sleep(50);
  }
}

int Answer(const char* title, int id, double seconds) {
  DWORD start = GetTickCount();
  for (;;) {
    if (HWND box = ZvFindBox(title)) {
      char text[2048] = "";
      GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
      std::printf("%s\n", text);
      std::fflush(stdout);
      PostMessageA(box, WM_COMMAND, static_cast<WPARAM>(id), 0);
      return 0;
    }
    if (GetTickCount() - start > static_cast<DWORD>(seconds * 1000)) {
      std::fprintf(stderr, "zvprobe: no message box titled \"%s\"\n", title);
      return 1;
    }
    Sleep(50);
  }
}

// The language dialog: a dialog with the language list 2343.
HWND FindLanguageDialog() {
  HWND found = nullptr;
  EnumWindows(
      [](HWND w, LPARAM lparam) WINAPI -> BOOL {
        char cls[64] = "";
        GetClassNameA(w, cls, sizeof cls);
        if (std::strcmp(cls, "#32770") != 0 || !IsWindowVisible(w) || !GetDlgItem(w, 2343)) return TRUE;
        *reinterpret_cast<HWND*>(lparam) = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// The window's text in UTF-8 (asked of the window itself).
std::string Utf8Text(HWND w) {
  WCHAR wide[4096] = {};
  SendMessageW(w, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(wide));
  char text[16384] = "";
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, sizeof text, nullptr, nullptr);
  return text;
}

void PrintLanguageTexts(HWND dlg, const char* prefix) {
  std::string text;
  auto item = [&](int id) {
    text = Utf8Text(GetDlgItem(dlg, id));
    return text.c_str();
  };
  std::printf("%snote=%s\n", prefix, item(2346));
  std::printf("%slabels=%s", prefix, item(2350));
  std::printf("|%s", item(2344));
  std::printf("|%s\n", item(2347));
  std::printf("%schecks=%d%d%d\n", prefix, static_cast<int>(IsDlgButtonChecked(dlg, 2350)),
              static_cast<int>(IsDlgButtonChecked(dlg, 2344)), static_cast<int>(IsDlgButtonChecked(dlg, 2347)));
}

int Language(const char* select, const char* clicks, int id, double seconds) {
  DWORD start = GetTickCount();
  HWND dlg;
  while (!(dlg = FindLanguageDialog())) {
    if (GetTickCount() - start > static_cast<DWORD>(seconds * 1000)) {
      std::fprintf(stderr, "zvprobe: no language dialog\n");
      return 1;
    }
    Sleep(50);
  }
  if (Idle(dlg, seconds)) return 1;  // done with its start
  char text[4096] = "";
  std::printf("title=%s\n", Utf8Text(dlg).c_str());
  for (int id2 : {-1, 2345}) {
    text[0] = 0;
    if (id2 == -1) {
      // The first static text without an id: the label of the list.
      for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (GetDlgCtrlID(c) == -1 || GetDlgCtrlID(c) == 0xFFFF) {
          std::snprintf(text, sizeof text, "%s", Utf8Text(c).c_str());
          break;
        }
      std::printf("label=%s\n", text);
    } else {
      std::printf("english=%s\n", Utf8Text(GetDlgItem(dlg, id2)).c_str());
    }
  }
  HWND list = GetDlgItem(dlg, 2343);
  const int count = static_cast<int>(SendMessageA(list, CB_GETCOUNT, 0, 0));
  const int sel = static_cast<int>(SendMessageA(list, CB_GETCURSEL, 0, 0));
  int pick = -1;
  std::printf("list=");
  for (int i = 0; i < count; ++i) {
    // Read wide: the list is not a system combo box, whose text Wine would convert.
    WCHAR wide[1024] = {};
    SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(wide));
    text[0] = 0;
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, sizeof text, nullptr, nullptr);
    std::printf("%s%s%s", i ? "|" : "", i == sel ? "*" : "", text);
    if (std::strcmp(text, select) == 0) pick = i;
  }
  std::printf("\n");
  PrintLanguageTexts(dlg, "");
  if (std::strcmp(select, "-") != 0) {
    if (pick < 0) {
      std::fprintf(stderr, "zvprobe: no entry \"%s\"\n", select);
      return 1;
    }
    SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(pick), 0);
    SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(2343, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
  }
  if (std::strcmp(clicks, "-") != 0)
    for (const char* p = clicks; *p;) {
      SendMessageA(GetDlgItem(dlg, std::atoi(p)), BM_CLICK, 0, 0);
      p = std::strchr(p, ',');
      if (!p) break;
      ++p;
    }
  PrintLanguageTexts(dlg, "after ");
  std::fflush(stdout);
  PostMessageA(dlg, WM_COMMAND, static_cast<WPARAM>(id), 0);
  return 0;
}

int Find(const char* cls, const char* title, double seconds) {
  DWORD start = GetTickCount();
  for (;;) {
    if (HWND hwnd = FindVisible(cls, title)) {
      RECT r;
      GetWindowRect(hwnd, &r);
      char got_class[256] = "", got_title[1024] = "";
      GetClassNameA(hwnd, got_class, sizeof got_class);
      GetWindowTextA(hwnd, got_title, sizeof got_title);
      std::printf("found class \"%s\" %ldx%ld titled \"%s\"\n", got_class, static_cast<long>(r.right - r.left),
                  static_cast<long>(r.bottom - r.top), got_title);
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
  HWND hwnd = FindTitled(cls, title);
  if (!hwnd || !PostMessageA(hwnd, WM_CLOSE, 0, 0)) {
    std::fprintf(stderr, "zvprobe: cannot close the window of class \"%s\"\n", cls);
    return 1;
  }
  return 0;
}

int Resize(const char* cls, const char* title, int width, int height) {
  HWND hwnd = FindTitled(cls, title);
  if (!hwnd) {
    std::fprintf(stderr, "zvprobe: no window of class \"%s\" titled \"%s\"\n", cls, title);
    return 1;
  }
  if (IsZoomed(hwnd)) ShowWindow(hwnd, SW_RESTORE);
  SetWindowPos(hwnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT r;
  GetWindowRect(hwnd, &r);
  if (IsZoomed(hwnd) || r.right - r.left != width || r.bottom - r.top != height) {
    std::fprintf(stderr, "zvprobe: the window is %ldx%ld, not %dx%d\n", static_cast<long>(r.right - r.left),
                 static_cast<long>(r.bottom - r.top), width, height);
    return 1;
  }
  return 0;
}

int Key(const char* cls, const char* title, int vk, int command, double seconds) {
  HWND hwnd = FindTitled(cls, title);
  if (!hwnd) {
    std::fprintf(stderr, "zvprobe: no window of class \"%s\"\n", cls);
    return 1;
  }
  PostMessageA(hwnd, WM_KEYDOWN, static_cast<WPARAM>(vk), 1);
  PostMessageA(hwnd, WM_KEYUP, static_cast<WPARAM>(vk), static_cast<LPARAM>(0xC0000001u));
  DWORD start = GetTickCount();
  for (;;) {
    const auto got = reinterpret_cast<uintptr_t>(GetPropA(hwnd, "ZvLastCommand"));
    if (got == static_cast<uintptr_t>(command)) {
      std::printf("key %#x reached command %d\n", vk, command);
      return 0;
    }
    if (GetTickCount() - start > static_cast<DWORD>(seconds * 1000)) {
      std::fprintf(stderr, "zvprobe: key %#x did not reach command %d (last %d)\n", vk, command,
                   static_cast<int>(got));
      return 1;
    }
    Sleep(20);
  }
}

HWND FindEdit(HWND parent) {
  HWND found = nullptr;
  EnumChildWindows(
      parent,
      [](HWND hwnd, LPARAM lparam) WINAPI -> BOOL {
        char cls[64] = "";
        GetClassNameA(hwnd, cls, sizeof cls);
        if (lstrcmpiA(cls, "Edit") != 0 || !IsWindowVisible(hwnd)) return TRUE;
        *reinterpret_cast<HWND*>(lparam) = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

int FileName(const char* title, const char* path, double seconds) {
  DWORD start = GetTickCount();
  for (;;) {
    if (HWND box = FindTitled("#32770", title)) {
      if (HWND edit = FindEdit(box)) {
        if (Idle(box, seconds)) return 1;  // done with its start
        SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path));
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        return 0;
      }
    }
    if (GetTickCount() - start > static_cast<DWORD>(seconds * 1000)) {
      std::fprintf(stderr, "zvprobe: no file dialog titled \"%s\"\n", title);
      return 1;
    }
    Sleep(50);
  }
}

int OpenMenu(HWND hwnd, char letter) {
  PostMessageA(hwnd, WM_SYSCOMMAND, SC_KEYMENU, letter);
  DWORD start = GetTickCount();
  for (;;) {
    HWND popup = nullptr;
    EnumWindows(
        [](HWND w, LPARAM lparam) WINAPI -> BOOL {
          char cls[64] = "";
          GetClassNameA(w, cls, sizeof cls);
          if (std::strcmp(cls, "#32768") != 0 || !IsWindowVisible(w)) return TRUE;
          *reinterpret_cast<HWND*>(lparam) = w;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&popup));
    if (popup) {
      // Drawn: what is pending is handled, then the paint itself.
      if (Idle(popup, 60)) return 1;
      RedrawWindow(popup, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
      if (Idle(popup, 60)) return 1;
      RECT r;
      GetWindowRect(popup, &r);
      std::printf("%ld %ld %ld %ld\n", static_cast<long>(r.left), static_cast<long>(r.top),
                  static_cast<long>(r.right), static_cast<long>(r.bottom));
      return 0;
    }
    if (GetTickCount() - start > 10000) {
      std::fprintf(stderr, "zvprobe: no menu opened\n");
      return 1;
    }
    Sleep(50);
  }
}

// CHILD is a class name, or CLASS#ID for the descendant with that control id.
HWND Child(HWND parent, const char* child) {
  struct Find {
    std::string cls;
    int id;
    HWND found;
  } f = {child, -1, nullptr};
  if (const size_t hash = f.cls.find('#'); hash != std::string::npos) {
    f.id = std::atoi(f.cls.c_str() + hash + 1);
    f.cls.resize(hash);
  }
  EnumChildWindows(
      parent,
      [](HWND hwnd, LPARAM lparam) WINAPI -> BOOL {
        auto* f = reinterpret_cast<Find*>(lparam);
        char got[256] = "";
        GetClassNameA(hwnd, got, sizeof got);
        if (f->cls != got) return TRUE;
        if (f->id >= 0 && GetDlgCtrlID(hwnd) != f->id) return TRUE;
        f->found = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&f));
  return f.found;
}

HWND Target(const char* cls, const char* title, const char* child) {
  // "^CHILD": the parent of that descendant (a panel dialog by one of its controls);
  // "^^CHILD" its parent's parent (the panel's carrier).
  int up = 0;
  while (child[0] == '^') ++child, ++up;
  HWND hwnd = nullptr;
  if (std::strcmp(child, "-") == 0) {
    hwnd = FindTitled(cls, title);
  } else {
    // The first matching top-level window that has the child: another of the class
    // (a floating pane, a pop-up) can come first in the order.
    const auto has = [](HWND w, const void* c) { return Child(w, static_cast<const char*>(c)) != nullptr; };
    if (HWND top = FindTitledIf(cls, title, has, child)) hwnd = Child(top, child);
  }
  for (; hwnd && up > 0; --up) hwnd = GetParent(hwnd);
  if (!hwnd) std::fprintf(stderr, "zvprobe: no window of class \"%s\" (%s)\n", cls, child);
  return hwnd;
}

int ChildRect(const char* cls, const char* title, const char* child) {
  HWND hwnd = Target(cls, title, child);
  if (!hwnd) return 1;
  RECT r;
  GetClientRect(hwnd, &r);
  MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
  std::printf("%ld %ld %ld %ld\n", static_cast<long>(r.left), static_cast<long>(r.top),
              static_cast<long>(r.right - r.left), static_cast<long>(r.bottom - r.top));
  return 0;
}

// The window under the cursor: "CLASS#ID" for a control, the class of a
// top-level window (a tip pop-up, say).
int Pointed() {
  POINT p;
  if (!GetCursorPos(&p)) return 1;
  HWND w = WindowFromPoint(p);
  if (!w) return 1;
  char cls[256] = "";
  GetClassNameA(w, cls, sizeof cls);
  if (GetWindowLongA(w, GWL_STYLE) & WS_CHILD)
    std::printf("%s#%d\n", cls, GetDlgCtrlID(w));
  else
    std::printf("%s\n", cls);
  return 0;
}

int ZOrder() {
  EnumWindows(
      [](HWND hwnd, LPARAM) WINAPI -> BOOL {
        if (!IsWindowVisible(hwnd)) return TRUE;
        char cls[256] = "", owner[256] = "-";
        GetClassNameA(hwnd, cls, sizeof cls);
        if (HWND o = GetWindow(hwnd, GW_OWNER)) GetClassNameA(o, owner, sizeof owner);
        std::printf("%s %s %08lx\n", cls, owner, static_cast<unsigned long>(GetWindowLongA(hwnd, GWL_STYLE)));
        return TRUE;
      },
      0);
  return 0;
}

int ChildText(const char* cls, const char* title, const char* child) {
  HWND hwnd = Target(cls, title, child);
  if (!hwnd) return 1;
  char text[512] = "";
  DWORD_PTR got = 0;
  if (!SendMessageTimeoutA(hwnd, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000,
                           &got)) {
    std::fprintf(stderr, "zvprobe: %s did not answer WM_GETTEXT within 5 s\n", child);
    return 1;
  }
  std::printf("%s\n", text);
  return 0;
}

// 1 when the child takes input, else 0.
int ChildEnabled(const char* cls, const char* title, const char* child) {
  HWND hwnd = Target(cls, title, child);
  if (!hwnd) return 1;
  std::printf("%d\n", IsWindowEnabled(hwnd) ? 1 : 0);
  return 0;
}

// A camera view's fit (test doors only): pan x, pan y, scale x, scale y,
// image width and height.
int CamGeometry(const char* cls, const char* title, const char* child) {
  HWND hwnd = Target(cls, title, child);
  if (!hwnd) return 1;
  const UINT msg = RegisterWindowMessageA("ZvCamViewGeometry");
  double v[6];
  for (int i = 0; i < 6; ++i) {
    DWORD_PTR r = 0;
    if (!SendMessageTimeoutA(hwnd, msg, static_cast<WPARAM>(i), 0, SMTO_ABORTIFHUNG, 5000, &r)) {
      std::fprintf(stderr, "zvprobe: %s did not answer its geometry within 5 s\n", child);
      return 1;
    }
    v[i] = static_cast<double>(static_cast<int64_t>(r)) / (i < 4 ? 4294967296.0 : 1.0);
  }
  std::printf("%.9f %.9f %.12f %.12f %.0f %.0f\n", v[0], v[1], v[2], v[3], v[4], v[5]);
  return 0;
}

int Ask(const char* cls, const char* title, const char* child, const char* message, long wparam) {
  HWND hwnd = Target(cls, title, child);
  if (!hwnd) {
    std::fprintf(stderr, "zvprobe: no window %s of class \"%s\" titled \"%s\" to ask %s\n", child, cls, title, message);
    return 1;
  }
  const UINT msg = RegisterWindowMessageA(message);
  DWORD_PTR r = 0;
  // A busy program answers late, not never: as long as every other wait.
  const double seconds = ZvGuiTimeout();
  if (!SendMessageTimeoutA(hwnd, msg, static_cast<WPARAM>(wparam), 0, SMTO_NORMAL, static_cast<UINT>(seconds * 1000),
                           &r)) {
    ZvWaitedTheWholeTime(seconds, "zvprobe: %s was not answered within %g s", message, seconds);
    return 1;
  }
  std::printf("%lld\n", static_cast<long long>(static_cast<LONG_PTR>(r)));
  return 0;
}

// Sends WM_REFRESH (a repaint at once) COUNT times; prints the seconds taken
// and the repaints per second.
// With a command id, sends that command (WM_COMMAND) COUNT times instead.
int Repaint(const char* cls, const char* title, const char* child, int count, int command = 0) {
  HWND hwnd = Target(cls, title, child);
  if (!hwnd || count <= 0) {
    if (hwnd) std::fprintf(stderr, "zvprobe: a count of %d repaints\n", count);
    return 1;
  }
  LARGE_INTEGER f, a, b;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&a);
  for (int i = 0; i < count; ++i)
    if (command)
      SendMessageA(hwnd, WM_COMMAND, static_cast<WPARAM>(command), 0);
    else
      SendMessageA(hwnd, 4013, 0, 0);
  QueryPerformanceCounter(&b);
  const double secs = static_cast<double>(b.QuadPart - a.QuadPart) / static_cast<double>(f.QuadPart);
  std::printf("%.6f %.3f\n", secs, count / secs);
  return 0;
}

int Menu(double seconds) {
  DWORD start = GetTickCount();
  for (;;) {
    HWND menu = FindWindowA("#32768", nullptr);
    if (menu && IsWindowVisible(menu)) return 0;
    if (GetTickCount() - start > static_cast<DWORD>(seconds * 1000)) {
      std::fprintf(stderr, "zvprobe: no popup menu within %g s\n", seconds);
      return 1;
    }
    Sleep(50);
  }
}

// Waits until COUNT popup menus are visible and drawn, then prints their
// rectangles, one a line, left to right.
int Popups(int count, double seconds) {
  const DWORD start = GetTickCount();
  for (;;) {
    std::vector<HWND> found;
    EnumWindows(
        [](HWND w, LPARAM lparam) WINAPI -> BOOL {
          char cls[64] = "";
          GetClassNameA(w, cls, sizeof cls);
          if (std::strcmp(cls, "#32768") == 0 && IsWindowVisible(w)) reinterpret_cast<std::vector<HWND>*>(lparam)->push_back(w);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    if (static_cast<int>(found.size()) >= count) {
      std::vector<RECT> rects;
      for (HWND w : found) {
        if (Idle(w, 60)) return 1;
        RedrawWindow(w, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        RECT r;
        GetWindowRect(w, &r);
        rects.push_back(r);
      }
      std::sort(rects.begin(), rects.end(), [](const RECT& a, const RECT& b) { return a.left < b.left; });
      for (const RECT& r : rects)
        std::printf("%ld %ld %ld %ld\n", static_cast<long>(r.left), static_cast<long>(r.top), static_cast<long>(r.right),
                    static_cast<long>(r.bottom));
      return 0;
    }
    if (GetTickCount() - start > static_cast<DWORD>(seconds * 1000)) {
      std::fprintf(stderr, "zvprobe: %d popup menus did not open\n", count);
      return 1;
    }
    Sleep(50);
  }
}

int Focused(const char* cls, const char* title, double seconds) {
  const DWORD start = GetTickCount();
  for (;;) {
    HWND hwnd = FindTitled(cls, title);
    if (hwnd && IsWindowVisible(hwnd) && GetForegroundWindow() == hwnd) {
      GUITHREADINFO info = {};
      info.cbSize = sizeof info;
      // No focus at all: keys go to the active window then.
      if (GetGUIThreadInfo(GetWindowThreadProcessId(hwnd, nullptr), &info) && info.hwndActive == hwnd &&
          (!info.hwndFocus || info.hwndFocus == hwnd || IsChild(hwnd, info.hwndFocus)))
        return 0;
    }
    if (GetTickCount() - start > static_cast<DWORD>(seconds * 1000)) {
      char fg[256] = "", fg_title[256] = "";
      if (HWND f = GetForegroundWindow()) {
        GetClassNameA(f, fg, sizeof fg);
        GetWindowTextA(f, fg_title, sizeof fg_title);
      }
      std::fprintf(stderr,
                   "zvprobe: the window of class \"%s\" titled \"%s\" has not taken the keyboard (the foreground "
                   "window is of class \"%s\" titled \"%s\")\n",
                   cls, title, fg, fg_title);
      return 1;
    }
    Sleep(20);
  }
}

}  // namespace

int HelperMain(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "find") == 0) return Find(argv[2], argv[3], std::atof(argv[4]));
  if (argc == 4 && std::strcmp(argv[1], "close") == 0) return Close(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "count") == 0) return Count(argv[2], argv[3]);
  if (argc == 5 && std::strcmp(argv[1], "focus") == 0) return Focused(argv[2], argv[3], std::atof(argv[4]));
  if (argc == 4 && std::strcmp(argv[1], "dismiss") == 0) return Dismiss(argv[2], std::atof(argv[3]));
  if (argc == 6 && std::strcmp(argv[1], "dismiss") == 0)
    return Dismiss(argv[2], std::atof(argv[3]), argv[4], argv[5]);
  if (argc == 5 && std::strcmp(argv[1], "answer") == 0) return Answer(argv[2], std::atoi(argv[3]), std::atof(argv[4]));
  if (argc == 6 && std::strcmp(argv[1], "language") == 0)
    return Language(argv[2], argv[3], std::atoi(argv[4]), std::atof(argv[5]));
  if (argc == 6 && std::strcmp(argv[1], "resize") == 0)
    return Resize(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
  if (argc == 7 && std::strcmp(argv[1], "key") == 0)
    return Key(argv[2], argv[3], static_cast<int>(std::strtol(argv[4], nullptr, 0)), std::atoi(argv[5]),
               std::atof(argv[6]));
  if (argc >= 4 && std::strcmp(argv[1], "filename") != 0 && std::strcmp(argv[1], "language") != 0 &&
      std::strcmp(argv[1], "answer") != 0) {
    HWND hwnd = FindTitled(argv[2], argv[3]);
    if (!hwnd && (std::strcmp(argv[1], "initmenu") == 0 || std::strcmp(argv[1], "openmenu") == 0 ||
                  std::strcmp(argv[1], "endmenu") == 0))
      std::fprintf(stderr, "zvprobe: no window of class \"%s\" titled \"%s\"\n", argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "initmenu") == 0) {
      if (!hwnd) return 1;
      SendMessageA(hwnd, WM_INITMENU, reinterpret_cast<WPARAM>(GetMenu(hwnd)), 0);
      return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "command") == 0) {
      if (!hwnd) {
        std::fprintf(stderr, "zvprobe: no window of class \"%s\" titled \"%s\" for command %s\n", argv[2], argv[3],
                     argv[4]);
        return 1;
      }
      if (!PostMessageA(hwnd, WM_COMMAND, static_cast<WPARAM>(std::atoi(argv[4])), 0)) {
        std::fprintf(stderr, "zvprobe: command %s could not be posted (error %lu)\n", argv[4],
                     static_cast<unsigned long>(GetLastError()));
        return 1;
      }
      return Idle(hwnd, ZvGuiTimeout());
    }
    if (argc == 5 && std::strcmp(argv[1], "idle") == 0) {
      if (!hwnd) std::fprintf(stderr, "zvprobe: no window of class \"%s\" titled \"%s\"\n", argv[2], argv[3]);
      return hwnd ? Idle(hwnd, std::atof(argv[4])) : 1;
    }
    if (argc == 5 && std::strcmp(argv[1], "openmenu") == 0) return hwnd ? OpenMenu(hwnd, argv[4][0]) : 1;
    if (argc == 4 && std::strcmp(argv[1], "endmenu") == 0) {
      if (!hwnd) return 1;
      PostMessageA(hwnd, WM_KEYDOWN, VK_ESCAPE, 1);
      PostMessageA(hwnd, WM_KEYDOWN, VK_ESCAPE, 1);
      return 0;
    }
  }
  if (argc == 5 && std::strcmp(argv[1], "filename") == 0) return FileName(argv[2], argv[3], std::atof(argv[4]));
  if (argc == 5 && std::strcmp(argv[1], "child") == 0) return ChildRect(argv[2], argv[3], argv[4]);
  if (argc == 5 && std::strcmp(argv[1], "text") == 0) return ChildText(argv[2], argv[3], argv[4]);
  if (argc == 5 && std::strcmp(argv[1], "enabled") == 0) return ChildEnabled(argv[2], argv[3], argv[4]);
  if (argc == 4 && std::strcmp(argv[1], "lastcommand") == 0) {
    HWND hwnd = FindTitled(argv[2], argv[3]);
    if (!hwnd) {
      std::fprintf(stderr, "zvprobe: no window of class \"%s\" titled \"%s\"\n", argv[2], argv[3]);
      return 1;
    }
    std::printf("%d\n", static_cast<int>(reinterpret_cast<uintptr_t>(GetPropA(hwnd, "ZvLastCommand"))));
    return 0;
  }
  if (argc == 7 && std::strcmp(argv[1], "ask") == 0) return Ask(argv[2], argv[3], argv[4], argv[5], std::atol(argv[6]));
  if (argc == 5 && std::strcmp(argv[1], "camgeom") == 0) return CamGeometry(argv[2], argv[3], argv[4]);
  if (argc == 6 && std::strcmp(argv[1], "repaint") == 0) return Repaint(argv[2], argv[3], argv[4], std::atoi(argv[5]));
  if (argc == 6 && std::strcmp(argv[1], "commands") == 0)
    return Repaint(argv[2], argv[3], "-", std::atoi(argv[5]), std::atoi(argv[4]));
  if (argc == 8 && std::strcmp(argv[1], "post") == 0) {
    HWND hwnd = Target(argv[2], argv[3], argv[4]);
    if (!hwnd) return 1;
    if (!PostMessageA(hwnd, static_cast<UINT>(std::strtoul(argv[5], nullptr, 0)),
                      static_cast<WPARAM>(std::strtoull(argv[6], nullptr, 0)),
                      static_cast<LPARAM>(std::strtoll(argv[7], nullptr, 0)))) {
      std::fprintf(stderr, "zvprobe: cannot post to \"%s\" (error %lu)\n", argv[4],
                   static_cast<unsigned long>(GetLastError()));
      return 1;
    }
    return 0;
  }
  if (argc == 8 && std::strcmp(argv[1], "wheel") == 0) {
    HWND hwnd = FindTitled(argv[2], argv[3]);
    const int x = std::atoi(argv[4]), y = std::atoi(argv[5]), delta = std::atoi(argv[6]), keys = std::atoi(argv[7]);
    if (!hwnd) {
      std::fprintf(stderr, "zvprobe: no window of class \"%s\" titled \"%s\"\n", argv[2], argv[3]);
      return 1;
    }
    if (!PostMessageA(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(keys, static_cast<WORD>(delta)),
                      MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)))) {
      std::fprintf(stderr, "zvprobe: cannot post the wheel turn (error %lu)\n", static_cast<unsigned long>(GetLastError()));
      return 1;
    }
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "zorder") == 0) return ZOrder();
  if (argc == 2 && std::strcmp(argv[1], "pointed") == 0) return Pointed();
  if (argc == 3 && std::strcmp(argv[1], "menu") == 0) return Menu(std::atof(argv[2]));
  if (argc == 4 && std::strcmp(argv[1], "popups") == 0) return Popups(std::atoi(argv[2]), std::atof(argv[3]));
  std::fprintf(stderr,
               "usage: zvprobe find CLASS TITLE SECONDS | zvprobe close CLASS TITLE |\n"
               "       zvprobe dismiss TITLE SECONDS | zvprobe resize CLASS TITLE WIDTH HEIGHT |\n"
               "       zvprobe key CLASS TITLE VK COMMAND SECONDS |\n"
               "       zvprobe initmenu|endmenu CLASS TITLE | zvprobe command CLASS TITLE ID |\n"
               "       zvprobe idle CLASS TITLE SECONDS |\n"
               "       zvprobe openmenu CLASS TITLE LETTER | zvprobe filename TITLE PATH SECONDS\n");
  return 2;
}

int main(int argc, char** argv) { ZvHelperRun("zvprobe", argc, argv, HelperMain); }
