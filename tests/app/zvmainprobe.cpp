// Test helper run under Wine beside the program, for the main-window test:
// checks the panes against the engine's layout, resizes the window, sends
// session, drop and private messages, and reads pixels of the screen.
//   zvmainprobe panes TITLE LAYOUT_FILE UNREDO RIGHTPAN TOPTIME
//        every pane's rectangle equals the engine's placement for the
//        window's client size (prints both on a mismatch)
//   zvmainprobe resize TITLE WIDTH HEIGHT    outer size; waits for the layout
//   zvmainprobe drop TITLE PATH              drops one file on the window
//   zvmainprobe endsession TITLE 0|1         ends (1) or cancels (0) the session
//   zvmainprobe post TITLE MESSAGE WPARAM LPARAM
//   zvmainprobe status TITLE                 prints the status line's text
//   zvmainprobe paneat TITLE PANE X% Y%      prints the screen point inside a pane
//   zvmainprobe answer TITLE ID SECONDS      waits for a message box with that title,
//                                            prints its text and presses button ID
//   zvmainprobe nobox TITLE SECONDS          fails when such a box appears in that time
//   zvmainprobe avi TITLE SETTINGS           opens the AVI compressor dialog through a writer
//   zvmainprobe avidialog                    prints its list, selection, fields and rectangle
//   zvmainprobe aviset CODE KEYS QUALITY KBYTES OK|CANCEL
//                                            picks the entry ending in "(CODE)", fills the
//                                            fields and closes the dialog
//   zvmainprobe movie TITLE PATH             reads a movie in the program (status line)
//   zvmainprobe wmf TITLE EXT SETTINGS       opens the movie compression dialog
#include "controls/gui.h"
#include "controls/winexit.h"
#include "probebox.h"
#include "probeidle.h"
#include "probeserve.h"

#include <shlobj.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/xml.h"
#include "shell/winlayout.h"

namespace {

HWND FindMain(const char* title) {
  HWND found = ZvFindTitled("Zentrovue", title, false);
  if (!found) std::fprintf(stderr, "zvmainprobe: no main window titled \"%s\"\n", title);
  return found;
}

struct PaneWnd {
  HWND hwnd[PANE_COUNT] = {};
};

PaneWnd Panes(HWND main) {
  PaneWnd p;
  EnumChildWindows(
      main,
      [](HWND hwnd, LPARAM lparam) WINAPI -> BOOL {
        auto* p = reinterpret_cast<PaneWnd*>(lparam);
        const auto tag = reinterpret_cast<uintptr_t>(GetPropA(hwnd, "ZvPane"));
        if (tag >= 1 && tag <= PANE_COUNT) p->hwnd[tag - 1] = hwnd;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&p));
  return p;
}

// The window's rectangle in the main window's client coordinates.
LayRect RectIn(HWND main, HWND w) {
  RECT r;
  GetWindowRect(w, &r);
  MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right, r.bottom};
}

bool IsDialog(HWND w) {
  char cls[32] = "";
  GetClassNameA(w, cls, sizeof cls);
  return std::strcmp(cls, "#32770") == 0;
}

int CheckPanes(const char* title, const char* layout_file, bool unredo, bool right_pan, bool top_time) {
  HWND main = FindMain(title);
  if (!main) return 1;
  const PaneWnd panes = Panes(main);
  LayoutState st;
  st.unredo = unredo;
  st.right_pan = right_pan;
  st.top_time = top_time;
  st.panel_docked = panes.hwnd[PANE_PANEL] != nullptr;
  st.playbar = panes.hwnd[PANE_PLAYBAR] != nullptr;
  st.timebar = panes.hwnd[PANE_TIMEBAR] != nullptr;
  for (int32_t i = 0; i < PANE_COUNT; ++i) {
    if (!panes.hwnd[i]) continue;
    RECT c;
    GetClientRect(panes.hwnd[i], &c);
    st.natural[i] = {c.right, c.bottom};
  }
  RECT client;
  GetClientRect(main, &client);
  auto* doc = new XmlNode;
  if (doc->Load(layout_file) != 1) {
    std::fprintf(stderr, "zvmainprobe: cannot read %s: %s\n", layout_file, XmlErrorText());
    doc->Release();
    return 1;
  }
  std::vector<LayoutOp> ops;
  LayRect content;
  const bool applied = PlanLayout(*doc, st, {0, 0, client.right, client.bottom}, false, ops, &content);
  doc->Release();
  if (!applied) {
    std::fprintf(stderr, "zvmainprobe: no layout applies\n");
    return 1;
  }
  LayRect want[PANE_COUNT];
  bool placed[PANE_COUNT] = {};
  for (const LayoutOp& op : ops) {
    if (op.kind == LayoutOp::HIDE) {
      placed[op.pane] = false;
      continue;
    }
    placed[op.pane] = true;
    want[op.pane] = op.rect;
    if (panes.hwnd[op.pane] && IsDialog(panes.hwnd[op.pane]))
      want[op.pane] = {op.rect.left, op.rect.top, op.rect.left + op.natural.w, op.rect.top + op.natural.h};
  }
  int bad = 0, checked = 0;
  for (int32_t i = 0; i < PANE_COUNT; ++i) {
    HWND w = panes.hwnd[i];
    if (!w) continue;
    if (placed[i]) ++checked;
    const LayRect got = RectIn(main, w);
    const bool visible = IsWindowVisible(w);
    if (placed[i] && (!(got == want[i]) || !visible)) {
      std::fprintf(stderr, "pane %-8s at %d,%d-%d,%d%s, the engine places it at %d,%d-%d,%d\n", PaneName(i), got.left,
                   got.top, got.right, got.bottom, visible ? "" : " (hidden)", want[i].left, want[i].top,
                   want[i].right, want[i].bottom);
      ++bad;
    }
  }
  std::printf("client %ldx%ld: %d panes checked, %d differ\n", static_cast<long>(client.right),
              static_cast<long>(client.bottom), checked, bad);
  return bad ? 1 : 0;
}

int Resize(const char* title, int w, int h) {
  HWND main = FindMain(title);
  if (!main) return 1;
  SetWindowPos(main, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The layout runs in the program's WM_SIZE and what it posts on.
  if (!ZvIdle(main)) return 1;
  RECT r;
  GetWindowRect(main, &r);
  std::printf("window %ldx%ld\n", static_cast<long>(r.right - r.left), static_cast<long>(r.bottom - r.top));
  return 0;
}

int Drop(const char* title, const char* path) {
  HWND main = FindMain(title);
  if (!main) return 1;
  // A Windows path in the program's code page, then DROPFILES with one name.
  char dos[4 * MAX_PATH] = "";
  if (WCHAR* w = wine_get_dos_file_name(path)) {
    WideCharToMultiByte(CP_ACP, 0, w, -1, dos, sizeof dos, nullptr, nullptr);
    HeapFree(GetProcessHeap(), 0, w);
  } else {
    std::snprintf(dos, sizeof dos, "%s", path);
  }
  // A drop handle does not cross processes: the program's test door takes
  // the path by WM_COPYDATA (with ZENTROVUE_TEST_DOORS=1 in its environment).
  COPYDATASTRUCT cds = {0x5A564450, static_cast<DWORD>(std::strlen(dos) + 1), dos};
  DWORD_PTR result = 0;
  SendMessageTimeoutA(main, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, 1500, &result);
  return 0;
}

// Raises an internal error with the text in the program (test doors only);
// "?" prints 1 while crash reports are on, 2 after "Never Again".
int Assert(const char* title, const char* text) {
  HWND main = FindMain(title);
  if (!main) return 1;
  std::string data = text;
  COPYDATASTRUCT cds = {0x5A564153, static_cast<DWORD>(data.size() + 1), &data[0]};
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutA(main, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, 5000, &result))
    return 1;
  std::printf("%lu\n", static_cast<unsigned long>(result));
  return result ? 0 : 1;
}

// Opens the colour-curve editor in its stand-in host (test doors only).
int Kurves(const char* title) {
  HWND main = FindMain(title);
  if (!main) return 1;
  char tag[] = "kurves";
  COPYDATASTRUCT cds = {0x5A564B55, static_cast<DWORD>(sizeof tag), tag};
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutA(main, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, 5000, &result))
    return 1;
  return result ? 0 : 1;
}

int EndSession(const char* title, int ending) {
  HWND main = FindMain(title);
  if (!main) return 1;
  DWORD_PTR result = 0;
  SendMessageTimeoutA(main, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, 10000, &result);
  if (!SendMessageTimeoutA(main, WM_ENDSESSION, static_cast<WPARAM>(ending), 0, SMTO_NORMAL, 20000, &result)) {
    std::fprintf(stderr, "zvmainprobe: the end-session message did not return\n");
    return 1;
  }
  return 0;
}

int Post(const char* title, unsigned msg, uintptr_t wparam, uintptr_t lparam) {
  HWND main = FindMain(title);
  if (!main) return 1;
  return PostMessageA(main, msg, static_cast<WPARAM>(wparam), static_cast<LPARAM>(lparam)) ? 0 : 1;
}

int Status(const char* title) {
  HWND main = FindMain(title);
  if (!main) return 1;
  HWND status = Panes(main).hwnd[PANE_STATUS];
  char text[1024] = "";
  if (status) SendMessageTimeoutA(status, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 5000, nullptr);
  std::printf("%s\n", text);
  return status ? 0 : 1;
}

int PaneAt(const char* title, const char* name, double fx, double fy) {
  HWND main = FindMain(title);
  if (!main) return 1;
  const int32_t pane = PaneIndex(name);
  HWND w = pane >= 0 ? Panes(main).hwnd[pane] : nullptr;
  if (!w) {
    std::fprintf(stderr, "zvmainprobe: no pane %s\n", name);
    return 1;
  }
  RECT r;
  GetWindowRect(w, &r);
  std::printf("%ld %ld\n", static_cast<long>(r.left + (r.right - r.left) * fx / 100),
              static_cast<long>(r.top + (r.bottom - r.top) * fy / 100));
  return 0;
}

// The visible dialog with that title.
HWND FindDialog(const char* title) { return ZvFindTitled("#32770", title, true); }

int Answer(const char* title, int id, double seconds, bool want_box) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (HWND box = ZvFindBox(title)) {
      char text[2048] = "";
      GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
      std::printf("%s\n", text);
      std::fflush(stdout);
      PostMessageA(box, WM_COMMAND, static_cast<WPARAM>(id), 0);
      return want_box ? 0 : 1;
    }
    if (GetTickCount() - start > static_cast<DWORD>(seconds * 1000)) {
      if (want_box) std::fprintf(stderr, "zvmainprobe: no box titled \"%s\"\n", title);
      return want_box ? 1 : 0;
    }
    Sleep(50);
  }
}

int Movie(const char* title, const char* path) {
  HWND main = FindMain(title);
  if (!main) return 1;
  std::string data = path;
  COPYDATASTRUCT cds = {0x5A564D4F, static_cast<DWORD>(data.size() + 1), &data[0]};
  DWORD_PTR result = 0;
  SendMessageTimeoutA(main, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, 20000, &result);
  return 0;
}

int Wmf(const char* title, const char* ext, const char* settings) {
  HWND main = FindMain(title);
  if (!main) return 1;
  std::string data = std::string(ext) + '\0' + settings;
  COPYDATASTRUCT cds = {0x5A56574D, static_cast<DWORD>(data.size() + 1), &data[0]};
  DWORD_PTR result = 0;
  SendMessageTimeoutA(main, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, 1000, &result);
  return 0;
}

int Avi(const char* title, const char* settings) {
  HWND main = FindMain(title);
  if (!main) return 1;
  std::string data = settings;
  COPYDATASTRUCT cds = {0x5A564156, static_cast<DWORD>(data.size() + 1), &data[0]};
  DWORD_PTR result = 0;
  SendMessageTimeoutA(main, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, 1000, &result);
  return 0;
}

HWND AviBox() {
  HWND dlg = nullptr;
  for (int i = 0; i < 200 && !dlg; ++i) {
    dlg = FindDialog("Video Compression");
    if (!dlg) Sleep(50);
  }
  if (!dlg) std::fprintf(stderr, "zvmainprobe: no compressor dialog\n");
  return dlg;
}

std::string ListText(HWND list, LRESULT i) {
  WCHAR wide[256] = {};
  char text[512] = "";
  SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(wide));
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, sizeof text, nullptr, nullptr);
  return text;
}

int AviDialog() {
  HWND dlg = AviBox();
  if (!dlg) return 1;
  HWND list = GetDlgItem(dlg, 2172);
  const LRESULT n = SendMessageA(list, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) std::printf("entry %s\n", ListText(list, i).c_str());
  std::printf("selected %ld\n", static_cast<long>(SendMessageA(list, CB_GETCURSEL, 0, 0)));
  const char* names[] = {"keys", "quality", "rate"};
  for (int k = 0; k < 3; ++k) {
    char t[64] = "";
    GetDlgItemTextA(dlg, 2173 + k, t, sizeof t);
    std::printf("%s %s\n", names[k], t);
  }
  RECT r;
  GetWindowRect(dlg, &r);
  std::printf("rect %ld %ld %ld %ld\n", static_cast<long>(r.left), static_cast<long>(r.top), static_cast<long>(r.right),
              static_cast<long>(r.bottom));
  return 0;
}

int AviSet(const char* code, const char* keys, const char* quality, const char* kbytes, bool ok) {
  HWND dlg = AviBox();
  if (!dlg) return 1;
  HWND list = GetDlgItem(dlg, 2172);
  const std::string tail = std::string("(") + code + ")";
  const LRESULT n = SendMessageA(list, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    const std::string t = ListText(list, i);
    if (t.size() >= tail.size() && t.compare(t.size() - tail.size(), tail.size(), tail) == 0)
      SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
  }
  SetDlgItemTextA(dlg, 2173, keys);
  SetDlgItemTextA(dlg, 2174, quality);
  SetDlgItemTextA(dlg, 2175, kbytes);
  PostMessageA(dlg, WM_COMMAND, ok ? IDOK : IDCANCEL, 0);
  return 0;
}

}  // namespace

int HelperMain(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "panes" && argc == 7)
    return CheckPanes(argv[2], argv[3], std::atoi(argv[4]) != 0, std::atoi(argv[5]) != 0, std::atoi(argv[6]) != 0);
  if (cmd == "resize" && argc == 5) return Resize(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  if (cmd == "drop" && argc == 4) return Drop(argv[2], argv[3]);
  if (cmd == "movie" && argc == 4) return Movie(argv[2], argv[3]);
  if (cmd == "kurves" && argc == 3) return Kurves(argv[2]);
  if (cmd == "assert" && argc == 4) return Assert(argv[2], argv[3]);
  if (cmd == "endsession" && argc == 4) return EndSession(argv[2], std::atoi(argv[3]));
  if (cmd == "post" && argc == 6)
    return Post(argv[2], static_cast<unsigned>(std::strtoul(argv[3], nullptr, 0)),
                static_cast<uintptr_t>(std::strtoull(argv[4], nullptr, 0)),
                static_cast<uintptr_t>(std::strtoull(argv[5], nullptr, 0)));
  if (cmd == "status" && argc == 3) return Status(argv[2]);
  if (cmd == "paneat" && argc == 6) return PaneAt(argv[2], argv[3], std::atof(argv[4]), std::atof(argv[5]));
  if (cmd == "wmf" && argc == 5) return Wmf(argv[2], argv[3], argv[4]);
  if (cmd == "avi" && argc == 4) return Avi(argv[2], argv[3]);
  if (cmd == "avidialog" && argc == 2) return AviDialog();
  if (cmd == "aviset" && argc == 7) return AviSet(argv[2], argv[3], argv[4], argv[5], std::strcmp(argv[6], "OK") == 0);
  if (cmd == "answer" && argc == 5) return Answer(argv[2], std::atoi(argv[3]), std::atof(argv[4]), true);
  if (cmd == "nobox" && argc == 4) return Answer(argv[2], IDCANCEL, std::atof(argv[3]), false);
  std::fprintf(stderr, "usage: see the head of zvmainprobe.cpp\n");
  return 2;
}

int main(int argc, char** argv) { ZvHelperRun("zvmainprobe", argc, argv, HelperMain); }
