// The GUI test host: runs the cases given on the command line (all when
// none) on one user-interface thread and reports each as ok or failed.
//   zvctlhost.exe [-dpi 0|1] [-shots DIR] [list | CASE...]
#include "controls/gui.h"
#include "controls/winexit.h"
#include "../support/helpermark.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "controls/classes.h"
#include "controls/control.h"
#include "controls/cursor.h"
#include "controls/dialog.h"
#include "controls/fonts.h"
#include "controls/prefgdi.h"
#include "controls/textctl.h"
#include "foundation/folders.h"
#include "prefs/prefs.h"
#include "uikit/dingbat.h"
#include "tests/controls/hostkit.h"

// Either 0 or 1, set by -dpi; it picks the high DPI preference and begins the names of the
// screenshot files.
int32_t HostDpi = 0;
// Called for each notification before it is stored, so a TakeNotes inside the callback does not
// yet return that one. Cleared before and after every case.
std::function<void(const Note&, HWND)> OnNote;
// Sees messages after the dialog colours and before the notes. Returning true ends the handling
// and makes the LRESULT it filled the window's answer.
std::function<bool(UINT, WPARAM, LPARAM, LRESULT&)> OnHostMessage;

namespace {

struct CaseRow {
  const char* name;
  HostCaseFn fn;
  bool shot;
};
// A static inside the function is built on first use, so HostCaseReg objects in other source files
// can register during static initialisation, whatever order the files are initialised in.
std::vector<CaseRow>& Cases() {
  static std::vector<CaseRow> cases;
  return cases;
}

// Counts failed checks over the whole run; the runner compares it before and after a case to tell
// whether that case failed.
int gFailures = 0;
std::vector<Note> gNotes;
std::vector<HWND> gWindows;
std::string gShotDir;
const char kHostClass[] = "ZvTestHost";

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return GuardedCall("host", [&]() -> LRESULT {
    LRESULT colors;
    if (DialogColorMessage(msg, wparam, colors)) return colors;
    if (OnHostMessage && OnHostMessage(msg, wparam, lparam, colors)) return colors;
    switch (msg) {
      case WM_COMMAND:
      case WM_REDIT_CHANGED: {
        // A WM_COMMAND without a window handle comes from a menu or accelerator and not from a
        // control, so it is not noted.
        if (msg == WM_COMMAND && !lparam) break;
        // WM_COMMAND packs the control id in the low word and the code in the high word;
        // WM_REDIT_CHANGED carries the id as its whole wparam, and its code is noted as 0.
        Note n{msg, msg == WM_COMMAND ? static_cast<int32_t>(LOWORD(wparam)) : static_cast<int32_t>(wparam),
               msg == WM_COMMAND ? static_cast<int32_t>(HIWORD(wparam)) : 0};
        if (OnNote) OnNote(n, reinterpret_cast<HWND>(lparam));
        gNotes.push_back(n);
        return 0;
      }
      case WM_ERASEBKGND: {
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect(reinterpret_cast<HDC>(wparam), &r, PrefBrush(PREFCOLOR_UI_BACKGROUND));
        return 1;
      }
      default:
        break;
    }
    return DefWindowProcA(hwnd, msg, wparam, lparam);
  });
}

// Input messages dispatched so far, by message: input reaches the queue
// through the desktop process, so a sender waits until its message came by.
std::map<UINT, int> gSeen;
POINT gLastMove = {-1, -1};  // screen point of the last mouse move dispatched
DWORD gLastPressStamp = 0;    // time stamp of the last press dispatched
DWORD gLastMoveTick = 0;      // when a move to a new point was dispatched
// Returns once any one of the messages has been dispatched more often than the snapshot says,
// after 30 ms more for whatever follows it. Running out of time is silent, so the case notices it
// only by its own checks. The limit counts rounds of 10 ms, not measured time.
void WaitFor(std::initializer_list<UINT> msgs, const std::map<UINT, int>& before, int32_t maxMs) {
  for (int32_t waited = 0; waited < maxMs; waited += 10) {
    for (UINT m : msgs) {
      auto a = gSeen.find(m);
      auto b = before.find(m);
      // A message missing from the snapshot had never come by, so a single one is enough.
      if (a != gSeen.end() && (b == before.end() || a->second > b->second)) {
        Pump(30);
        return;
      }
    }
    Pump(10);
  }
}

// A press or release waits for its message as long as a loaded machine needs:
// the wait ends when the message came by.
constexpr int32_t kButtonWaitMs = 20000;
// time: the event's time stamp (0: when it is queued), which the double-click
// rule reads.
void SendMouse(DWORD flags, DWORD data = 0, DWORD time = 0) {
  // Copied before the event is sent, so that its message counts as new.
  const std::map<UINT, int> before = gSeen;
  INPUT in = {};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags;
  in.mi.mouseData = data;
  in.mi.time = time;
  SendInput(1, &in, sizeof in);
  switch (flags) {
    // The second press of a double click arrives as WM_LBUTTONDBLCLK instead of WM_LBUTTONDOWN,
    // and a press on a title bar or border as the NC form, so each of them must end the wait.
    case MOUSEEVENTF_LEFTDOWN: WaitFor({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_NCLBUTTONDOWN}, before, kButtonWaitMs); break;
    case MOUSEEVENTF_LEFTUP: WaitFor({WM_LBUTTONUP, WM_NCLBUTTONUP}, before, kButtonWaitMs); break;
    case MOUSEEVENTF_RIGHTDOWN: WaitFor({WM_RBUTTONDOWN, WM_RBUTTONDBLCLK, WM_NCRBUTTONDOWN}, before, kButtonWaitMs); break;
    case MOUSEEVENTF_RIGHTUP: WaitFor({WM_RBUTTONUP, WM_NCRBUTTONUP}, before, kButtonWaitMs); break;
    case MOUSEEVENTF_MIDDLEDOWN: WaitFor({WM_MBUTTONDOWN, WM_MBUTTONDBLCLK, WM_NCMBUTTONDOWN}, before, kButtonWaitMs); break;
    case MOUSEEVENTF_MIDDLEUP: WaitFor({WM_MBUTTONUP, WM_NCMBUTTONUP}, before, kButtonWaitMs); break;
    case MOUSEEVENTF_WHEEL: WaitFor({WM_MOUSEWHEEL}, before, kButtonWaitMs); break;
    // A move gets only a short wait, because MouseTo checks the arrival itself and tries again.
    default: WaitFor({WM_MOUSEMOVE, WM_NCMOUSEMOVE}, before, 300); break;
  }
}

void SendKey(WORD vk, bool up) {
  INPUT in = {};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = static_cast<WORD>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &in, sizeof in);
}

}  // namespace

// Runs during static initialisation; cases are listed and run in the order of registration.
HostCaseReg::HostCaseReg(const char* name, HostCaseFn fn, bool shot) { Cases().push_back({name, fn, shot}); }

// Counts and prints a failure but does not stop the case, which is why cases still test a handle
// before using it. The output is flushed at once, so it is not lost if the case crashes
// afterwards.
void HostFail(const char* file, int line, const std::string& what) {
  ++gFailures;
  // Keeps only the part after the last slash: "a/b.cpp" prints as "b.cpp", and a path without a
  // slash prints whole.
  const char* base = std::strrchr(file, '/');
  std::printf("  FAILED %s:%d: %s\n", base ? base + 1 : file, line, what.c_str());
  std::fflush(stdout);
}

std::ostream& operator<<(std::ostream& os, const Note& n) {
  return os << (n.msg == WM_COMMAND ? "cmd" : "changed") << "(" << n.id << "," << n.code << ")";
}
// Two notes print as "[cmd(3,0) changed(5,0)]", and an empty list as "[]".
std::ostream& operator<<(std::ostream& os, const std::vector<Note>& v) {
  os << "[";
  for (size_t i = 0; i < v.size(); ++i) os << (i ? " " : "") << v[i];
  return os << "]";
}

// The window is remembered in gWindows and destroyed by the runner, so a case need not do it. It
// is brought to the front because sent keys go to the foreground window, and the pumping lets
// activation and painting happen first.
HWND HostWindow(int32_t x, int32_t y, int32_t w, int32_t h) {
  HWND hwnd = CreateWindowExA(0, kHostClass, "host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, x, y, w, h, nullptr,
                              nullptr, GetModuleHandleA(nullptr), nullptr);
  gWindows.push_back(hwnd);
  SetForegroundWindow(hwnd);
  SetActiveWindow(hwnd);
  Pump(100);
  return hwnd;
}

// Pumps first so that notifications still in the queue are included. The swap empties the store,
// so each note is returned only once.
std::vector<Note> TakeNotes() {
  Pump(20);
  std::vector<Note> out;
  out.swap(gNotes);
  return out;
}

HWND Child(HWND parent, const char* cls, const char* text, int32_t id, DWORD style, int32_t x, int32_t y, int32_t w,
           int32_t h) {
  HWND c = CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), GetModuleHandleA(nullptr), nullptr);
  if (c) SendMessageA(c, WM_SIZE, 0, MAKELPARAM(w, h));
  return c;
}

// Dispatches messages for about ms milliseconds, and empties the queue at least once even for 0.
// All waiting goes through here, because windows on this thread get their queued messages only
// while it pumps.
void Pump(int32_t ms) {
  const DWORD end = GetTickCount() + static_cast<DWORD>(ms);
  for (;;) {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      // Counted on removal from the queue, so input that another message loop takes out is not
      // seen by WaitFor.
      if ((m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) || (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) ||
          (m.message >= WM_NCMOUSEMOVE && m.message <= WM_NCMBUTTONDBLCLK))
        ++gSeen[m.message];
      if (m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN || m.message == WM_MBUTTONDOWN ||
          m.message == WM_LBUTTONDBLCLK || m.message == WM_RBUTTONDBLCLK || m.message == WM_MBUTTONDBLCLK ||
          m.message == WM_NCLBUTTONDOWN || m.message == WM_NCLBUTTONDBLCLK)
        gLastPressStamp = m.time;
      if (m.message == WM_MOUSEMOVE) {
        // The casts through short keep negative coordinates, which a captured mouse can give:
        // 0xFFFB must become -5, not 65531.
        POINT p = {static_cast<short>(LOWORD(m.lParam)), static_cast<short>(HIWORD(m.lParam))};
        ClientToScreen(m.hwnd, &p);
        // A repeated move to the same point leaves the tick alone, so LastMoveArrival tells when
        // the mouse reached its present point.
        if (p.x != gLastMove.x || p.y != gLastMove.y) gLastMoveTick = GetTickCount();
        gLastMove = p;
      }
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    const DWORD now = GetTickCount();
    // The signed difference stays right when the tick count wraps: end = 5 and now = 0xFFFFFFFB
    // still leave 10 ms.
    if (static_cast<int32_t>(end - now) <= 0) break;
    // Sleeps until input arrives or the time is up, then goes round again to empty the queue.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, end - now, QS_ALLINPUT);
  }
}

POINT ScreenOf(HWND hwnd, int32_t x, int32_t y) {
  POINT p = {x, y};
  ClientToScreen(hwnd, &p);
  return p;
}

void MouseTo(POINT p) {
  // The desktop echoes each cursor warp: wait until the cursor has settled
  // on the point, and warp again when a late echo moved it.
  // Over a window of another thread (the desktop) no move comes to us.
  HWND under = WindowFromPoint(p);
  const bool ours = under && GetWindowThreadProcessId(under, nullptr) == GetCurrentThreadId();
  for (int attempt = 0; attempt < 4; ++attempt) {
    SetCursorPos(p.x, p.y);
    // The movement is 0 in both directions, so the cursor stays where it was put but a move
    // message is produced.
    if (ours) SendMouse(MOUSEEVENTF_MOVE);
    // as long as a loaded machine needs: the wait ends when the move came by
    for (int i = 0; ours && i < 1000 && (gLastMove.x != p.x || gLastMove.y != p.y); ++i) Pump(10);
    Pump(60);
    POINT c;
    GetCursorPos(&c);
    // The real cursor and, over our own window, the last dispatched move must both be on the
    // point. After four attempts the function returns without reporting a failure.
    if (c.x == p.x && c.y == p.y && (!ours || (gLastMove.x == p.x && gLastMove.y == p.y))) return;
  }
}
void MouseTo(HWND hwnd, int32_t x, int32_t y) { MouseTo(ScreenOf(hwnd, x, y)); }
DWORD LastMoveArrival() { return gLastMoveTick; }
// Presses further apart than the double-click time, unless a double click is
// wanted. The double-click rule compares the presses' time stamps, so each
// press is stamped: a wanted double click just after the last press, any other
// press past the double-click time since it, however late the machine queues
// them. Returns the stamp.
DWORD gLastDown = 0;
// Holds for one press only: WaitPastDoubleClick clears it whatever it decides.
bool gDoubleNext = false;
DWORD WaitPastDoubleClick() {
  const DWORD since = GetTickCount() - gLastDown;
  // The 60 ms are a margin over the system's limit; with the 250 ms set in HelperMain this gives
  // 310.
  const DWORD need = GetDoubleClickTime() + 60;
  const bool doubled = gDoubleNext && gLastPressStamp;
  // Real time must pass as well: if the last press was 100 ms ago and 310 are needed, 210 more are
  // pumped.
  if (!gDoubleNext && gLastDown && since < need) Pump(static_cast<int32_t>(need - since));
  gDoubleNext = false;
  gLastDown = GetTickCount();
  if (doubled) return gLastPressStamp + 1;
  // The last press may carry a later stamp than the time it was sent. With a stamp of 5000, a need
  // of 310 and a clock at 5200, the new press is stamped 5310, a little ahead of the clock.
  if (gLastPressStamp && static_cast<int32_t>(gLastDown - (gLastPressStamp + need)) < 0) return gLastPressStamp + need;
  return gLastDown;
}
void LeftDown() { SendMouse(MOUSEEVENTF_LEFTDOWN, 0, WaitPastDoubleClick()); }
void DoubleClickNext() { gDoubleNext = true; }
void LeftUp() { SendMouse(MOUSEEVENTF_LEFTUP); }
void RightDown() { SendMouse(MOUSEEVENTF_RIGHTDOWN, 0, WaitPastDoubleClick()); }
void RightUp() { SendMouse(MOUSEEVENTF_RIGHTUP); }
void MiddleDown() { SendMouse(MOUSEEVENTF_MIDDLEDOWN, 0, WaitPastDoubleClick()); }
void MiddleUp() { SendMouse(MOUSEEVENTF_MIDDLEUP); }
void ClickAt(HWND hwnd, int32_t x, int32_t y) {
  MouseTo(hwnd, x, y);
  LeftDown();
  LeftUp();
}
// A negative delta keeps its bit pattern through the cast, and the system reads it as signed
// again; 120 is one notch.
void Wheel(int32_t delta) { SendMouse(MOUSEEVENTF_WHEEL, static_cast<DWORD>(delta)); }

void KeyTap(WORD vk, bool shift) {
  const std::map<UINT, int> before = gSeen;
  if (shift) SendKey(VK_SHIFT, false);
  SendKey(vk, false);
  SendKey(vk, true);
  if (shift) SendKey(VK_SHIFT, true);
  // Any key release ends this wait. With shift held the key's own release comes first, and the
  // further pumping lets the release of shift through.
  WaitFor({WM_KEYUP, WM_SYSKEYUP}, before, 1000);
  Pump(30);
}

void TypeText(const wchar_t* text) {
  for (const wchar_t* p = text; *p; ++p) {
    INPUT in[2] = {};
    for (int k = 0; k < 2; ++k) {
      in[k].type = INPUT_KEYBOARD;
      in[k].ki.wScan = static_cast<WORD>(*p);
      // KEYEVENTF_UNICODE sends the character itself in wScan, so the text does not depend on the
      // keyboard layout.
      in[k].ki.dwFlags = KEYEVENTF_UNICODE | (k ? KEYEVENTF_KEYUP : 0);
    }
    const std::map<UINT, int> before = gSeen;
    SendInput(2, in, sizeof in[0]);
    // One character at a time, each waiting for its release, keeps the text in order and lets the
    // control handle every character before the next.
    WaitFor({WM_KEYUP}, before, 1000);
  }
}

// Adds one line of "x y red green blue tolerance text": red at 10, 20 with tolerance 4 gives "10
// 20 255 0 0 4 edge". The casts to int matter, since a BYTE would be written as a character.
void ShotPhase::Pixel(int32_t x, int32_t y, COLORREF c, int32_t tol, const char* what) {
  lines_ << x << ' ' << y << ' ' << static_cast<int>(GetRValue(c)) << ' ' << static_cast<int>(GetGValue(c)) << ' '
         << static_cast<int>(GetBValue(c)) << ' ' << tol << ' ' << what << '\n';
}

// Exchanges files with the screenshot script: the expected pixels go out first, then the ready
// mark, and the case waits until the done file exists.
void ShotPhase::Show() {
  if (gShotDir.empty()) {
    HostFail(__FILE__, __LINE__, "screenshot case run without -shots");
    return;
  }
  Pump(300);
  const std::string base = gShotDir + "/" + std::to_string(HostDpi) + "-" + name_;
  if (FILE* f = std::fopen((base + ".expect").c_str(), "w")) {
    std::fputs(lines_.str().c_str(), f);
    std::fclose(f);
  }
  // The empty file is only a signal. It comes after .expect is closed, so a reader that waits for
  // it finds the complete list.
  if (FILE* f = std::fopen((base + ".ready").c_str(), "w")) std::fclose(f);
  struct stat st;
  // 600 rounds of 50 ms give the script about 30 seconds, and pumping meanwhile keeps the window
  // painted.
  for (int i = 0; i < 600; ++i) {
    if (stat((base + ".done").c_str(), &st) == 0) return;
    Pump(50);
  }
  HostFail(__FILE__, __LINE__, "no answer from the screenshot script for " + name_);
}

// Returns 0 when every case that ran was ok, 1 when one failed or none ran, and 2 when the control
// classes cannot be registered. An option in last place without its value is taken as a case name,
// matches nothing and so ends in 1.
int HelperMain(int argc, char** argv) {
  std::vector<std::string> names;
  bool list = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-dpi") && i + 1 < argc)
      HostDpi = std::atoi(argv[++i]) ? 1 : 0;
    else if (!std::strcmp(argv[i], "-shots") && i + 1 < argc)
      gShotDir = argv[++i];
    else if (!std::strcmp(argv[i], "list"))
      list = true;
    else
      names.push_back(argv[i]);
  }
  if (list) {
    for (const CaseRow& c : Cases()) std::printf("%s%s\n", c.name, c.shot ? " (screenshot)" : "");
    return 0;
  }

  // Logs go to the run's user folder, not the working folder.
  static std::string userFolder;
  // UserFolder keeps only a pointer, so the text lives in a static string that outlasts this
  // function. An unset or empty variable leaves UserFolder as it was.
  if (const char* u = std::getenv("ZENTROVUE_USER_FOLDER"); u && *u) {
    userFolder = u;
    mkdir(u, 0755);
    UserFolder = userFolder.c_str();
  }

  // Separate clicks must lie a double-click time apart: keep it short.
  const UINT doubleClick = GetDoubleClickTime();
  // This setting holds for the whole desktop session and not just this process, so the former
  // value is put back at the end of the run.
  SetDoubleClickTime(250);
  InitPrefs(1);
  SetPrefInt(PREF_highdpi, HostDpi ? 1 : -1);
  HighDpiMode = HostDpi ? 1 : -1;
  BuildCursorTable();
  if (!RegisterControlClasses(GetModuleHandleA(nullptr))) {
    std::printf("cannot register the control classes\n");
    return 2;
  }
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = HostProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.lpszClassName = kHostClass;
  RegisterClassExA(&wc);
  std::printf("code page %u, high DPI %d\n", GetACP(), HostDpi);

  int failedCases = 0, ran = 0;
  for (const CaseRow& c : Cases()) {
    // Without names, -shots decides: given, only screenshot cases run; not given, only the others.
    // A named case runs either way, so a screenshot case can start without a folder, and Show then
    // reports it.
    if (names.empty() ? c.shot == gShotDir.empty() : std::find(names.begin(), names.end(), c.name) == names.end())
      continue;
    const int before = gFailures;
    std::printf("case %s\n", c.name);
    std::fflush(stdout);
    gNotes.clear();
    OnNote = nullptr;
    OnHostMessage = nullptr;
    c.fn();
    // The callbacks may refer to local variables of the case that has just ended, so they go
    // before destroying the windows sends more messages.
    OnNote = nullptr;
    OnHostMessage = nullptr;
    // A case may have destroyed its window already, hence the test.
    for (HWND w : gWindows)
      if (IsWindow(w)) DestroyWindow(w);
    gWindows.clear();
    // Handles messages still queued from this case before the next one clears the notes.
    Pump(50);
    ++ran;
    if (gFailures != before) ++failedCases;
    std::printf("%s %s\n", gFailures == before ? "ok" : "FAILED", c.name);
    std::fflush(stdout);
  }
  std::printf("%d case(s), %d failed\n", ran, failedCases);
  // Fonts and brushes are released only after the last case, when the windows that painted with
  // them are gone.
  ReleasePrefFonts();
  ReleasePrefGdi();
  SetDoubleClickTime(doubleClick);
  // A run without any case counts as failed, so a misspelt case name cannot pass for success.
  return failedCases || ran == 0 ? 1 : 0;
}

int main(int argc, char** argv) {
  ZvHelperStart();
  ZvHelperEnd("host", argc, argv, HelperMain(argc, argv));
}
