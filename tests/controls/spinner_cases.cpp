// Spinners under real mouse and keyboard input: steps, drags with their
// flags, Shift mid-drag, the cursor, right clicks, typed expressions, Tab,
// values given by the program, and destruction in the middle of a drag.
#include "controls/gui.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "controls/control.h"
#include "controls/fonts.h"
#include "prefs/prefs.h"
#include "uikit/dingbat.h"
#include "controls/spinner.h"
#include "tests/controls/hostkit.h"

extern char** environ;

namespace {

std::vector<int32_t> gFlags;
LRESULT gRightAnswer = 0;

void Listen() {
  gFlags.clear();
  OnHostMessage = [](UINT msg, WPARAM wparam, LPARAM, LRESULT& result) {
    if (msg == WM_SPINNER_NOTIFY) {
      gFlags.push_back(HIWORD(wparam));
      result = 0;
      return true;
    }
    if (msg == WM_SPINNER_RCLICK) {
      result = gRightAnswer;
      return true;
    }
    return false;
  };
}

// The flags received, a run of 2s counted as one: real input may bring
// the same drag in more moves than were made.
std::vector<int32_t> TakeFlags() {
  std::vector<int32_t> out;
  for (int32_t f : gFlags) {
    if (f == 2 && !out.empty() && out.back() == 2) continue;
    out.push_back(f);
  }
  gFlags.clear();
  return out;
}

// Holds or lets go of a modifier on the X server itself: Wine takes the
// modifier state of every mouse event from X, so a modifier sent only as
// Windows input would be let go at the next move.
void KeyState(const char* xkey, bool down) {
  const char* argv[] = {"xdotool", down ? "keydown" : "keyup", xkey, nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, const_cast<char* const*>(argv), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
  }
  Pump(60);
}

bool CursorShowing() {
  CURSORINFO ci = {};
  ci.cbSize = sizeof ci;
  GetCursorInfo(&ci);
  return (ci.flags & CURSOR_SHOWING) != 0;
}

std::ostream& operator<<(std::ostream& os, const std::vector<int32_t>& v) {
  os << "{";
  for (size_t i = 0; i < v.size(); ++i) os << (i ? "," : "") << v[i];
  return os << "}";
}

Spinner* Obj(HWND w) { return ControlOf<Spinner>(w); }

HWND EditOf(HWND spinner) { return FindWindowExA(spinner, nullptr, "EDIT", nullptr); }

}  // namespace

HOST_CASE(SpinnerClicksAndDrags) {
  Listen();
  HWND host = HostWindow(100, 100, Px(400), Px(200));
  const int32_t W = Px(120), H = Px(20);
  HWND s = Child(host, "Spinner", "", 51, WS_TABSTOP, Px(20), Px(20), W, H);
  SpinnerSetup(s, SPK_PLAIN, 0, 10, 100, 1);
  RedrawNow(s);
  // A click on the ">" side steps up: flags 7.
  ClickAt(s, W - Px(3), H / 2);
  CHECK_EQ(Obj(s)->m.value, 11.0);
  CHECK_EQ(TakeFlags(), (std::vector<int32_t>{7}));
  CHECK(CursorShowing());

  // A drag: 4 pixels are still a press; past them flags 1, then a step every
  // 4 pixels (right counts up); Shift continues ten times faster from there.
  const int32_t y = H / 2, x0 = W / 2;
  MouseTo(s, x0, y);
  LeftDown();
  CHECK(!CursorShowing());
  MouseTo(s, x0 + 4, y);
  CHECK_EQ(TakeFlags(), (std::vector<int32_t>{}));
  MouseTo(s, x0 + 6, y);
  CHECK_EQ(TakeFlags(), (std::vector<int32_t>{1, 2}));
  CHECK_EQ(Obj(s)->m.value, 12.0);
  MouseTo(s, x0 + 14, y);
  CHECK_EQ(Obj(s)->m.value, 14.0);
  KeyState("shift", true);
  CHECK((GetKeyState(VK_SHIFT) & 0x8000) != 0);
  MouseTo(s, x0 + 15, y);
  CHECK_EQ(Obj(s)->m.value, 14.0);  // no jump
  MouseTo(s, x0 + 18, y);
  CHECK_EQ(Obj(s)->m.value, 24.0);
  KeyState("shift", false);
  CHECK_EQ(TakeFlags(), (std::vector<int32_t>{2}));
  Pump(300);  // late echoes of the drag's cursor moves come in first
  LeftUp();
  Pump(100);
  CHECK_EQ(TakeFlags(), (std::vector<int32_t>{4}));
  CHECK(CursorShowing());
  RECT wr;
  GetWindowRect(s, &wr);
  POINT c;
  GetCursorPos(&c);
  CHECK_EQ(c.x, (wr.left + wr.right) / 2);
  CHECK_EQ(c.y, (wr.top + wr.bottom) / 2);
  CHECK(GetCapture() != s);

  // A right press during a drag cancels it: flags 8, the cursor back.
  MouseTo(s, x0, y);
  LeftDown();
  MouseTo(s, x0 + 10, y);
  RightDown();
  RightUp();
  LeftUp();
  CHECK_EQ(TakeFlags(), (std::vector<int32_t>{1, 2, 8}));
  CHECK(CursorShowing());

  // Right clicks: answered 0xBEEF nothing; keyed 16 and no change; else the default.
  Obj(s)->m.Store(50);
  gRightAnswer = SPINNER_HANDLED;
  MouseTo(s, x0, y);
  RightDown();
  RightUp();
  CHECK_EQ(TakeFlags(), (std::vector<int32_t>{}));
  CHECK_EQ(Obj(s)->m.value, 50.0);
  gRightAnswer = 0;
  Obj(s)->m.keyed = 1;
  RightDown();
  RightUp();
  CHECK_EQ(TakeFlags(), (std::vector<int32_t>{16}));
  CHECK_EQ(Obj(s)->m.value, 50.0);
  Obj(s)->m.keyed = 0;
  RightDown();
  RightUp();
  CHECK_EQ(TakeFlags(), (std::vector<int32_t>{7}));
  CHECK_EQ(Obj(s)->m.value, 10.0);

  // At the limit a click still notifies 7.
  Obj(s)->m.Store(100);
  RedrawNow(s);
  ClickAt(s, W - Px(3), H / 2);
  CHECK_EQ(TakeFlags(), (std::vector<int32_t>{7}));
  CHECK_EQ(Obj(s)->m.value, 100.0);
}

HOST_CASE(SpinnerTypedEntries) {
  Listen();
  HWND host = HostWindow(100, 100, Px(400), Px(200));
  const int32_t W = Px(120), H = Px(20);
  HWND a = Child(host, "Spinner", "", 61, WS_TABSTOP, Px(20), Px(20), W, H);
  HWND b = Child(host, "Spinner", "", 62, WS_TABSTOP, Px(20), Px(50), W, H);
  HWND c = Child(host, "Spinner", "", 63, WS_TABSTOP, Px(20), Px(80), W, H);
  const double pi = 3.141592653589793;
  SpinnerSetup(a, SPK_ANGLE, -10, pi / 2, 10, 0.1);
  UpdateFirstFrameNumber(1);
  SpinnerSetup(b, SPK_FRAME, 0, 0, 1000, 1);
  SpinnerSetup(c, SPK_PLAIN, 0, 5, 100, 1);
  char text[64] = "";
  GetWindowTextA(b, text, sizeof text);
  CHECK_EQ(std::string(text), std::string("1"));
  GetWindowTextA(a, text, sizeof text);
  CHECK_EQ(std::string(text), std::string("90.000"));

  // A click on the number opens the box with the text selected.
  ClickAt(a, W / 2, H / 2);
  Pump(50);
  CHECK(EditOf(a) != nullptr);
  TypeText(L"@/2");
  KeyTap(VK_RETURN);
  CHECK(EditOf(a) == nullptr);
  CHECK(std::fabs(Obj(a)->m.value - pi / 4) < 1e-12);
  CHECK_EQ(TakeFlags(), (std::vector<int32_t>{7}));

  ClickAt(b, W / 2, H / 2);
  Pump(50);
  TypeText(L"10");
  KeyTap(VK_RETURN);
  CHECK_EQ(Obj(b)->m.value, 9.0);

  // Up and Down step inside the open box; letters beep and keep the value.
  ClickAt(c, W / 2, H / 2);
  Pump(50);
  KeyTap(VK_UP);
  CHECK_EQ(Obj(c)->m.value, 6.0);
  HWND edit = EditOf(c);
  CHECK(edit != nullptr);
  GetWindowTextA(edit, text, sizeof text);
  CHECK_EQ(std::string(text), std::string("6.000"));
  TypeText(L"xyz");
  KeyTap(VK_RETURN);
  CHECK_EQ(Obj(c)->m.value, 6.0);
  TakeFlags();

  // Tab from the last spinner wraps to the first enabled one.
  EnableWindow(a, FALSE);
  ClickAt(c, W / 2, H / 2);
  Pump(50);
  KeyTap(VK_TAB);
  Pump(50);
  CHECK(EditOf(c) == nullptr);
  CHECK(EditOf(b) != nullptr);
  KeyTap(VK_ESCAPE);
  Pump(50);
  CHECK(EditOf(b) == nullptr);
  CHECK_EQ(Obj(b)->m.value, 9.0);
  UpdateFirstFrameNumber(0);
}

namespace {
DWORD WINAPI SendFromOtherThread(LPVOID p) {
  static double v = 77;
  SendMessageA(static_cast<HWND>(p), WM_SPINNER_ENTRY, reinterpret_cast<WPARAM>(&v), 0);
  return 0;
}
}  // namespace

HOST_CASE(SpinnerGivenValuesAndDestruction) {
  Listen();
  HWND host = HostWindow(100, 100, Px(400), Px(200));
  const int32_t W = Px(120), H = Px(20);
  HWND s = Child(host, "Spinner", "", 71, WS_TABSTOP, Px(20), Px(20), W, H);
  SpinnerSetup(s, SPK_PLAIN, 0, 5, 100, 1);
  double v = 42.5;
  SendMessageA(s, WM_SPINNER_ENTRY, reinterpret_cast<WPARAM>(&v), 0);
  CHECK_EQ(Obj(s)->m.value, 42.5);
  CHECK_EQ(TakeFlags(), (std::vector<int32_t>{7}));
  // The value form from another thread is not taken.
  HANDLE t = CreateThread(nullptr, 0, SendFromOtherThread, s, 0, nullptr);
  for (int i = 0; i < 100 && WaitForSingleObject(t, 10) == WAIT_TIMEOUT; ++i) Pump(10);
  CloseHandle(t);
  CHECK_EQ(Obj(s)->m.value, 42.5);

  // Destroyed in the middle of a drag: the cursor comes back, the capture goes.
  MouseTo(s, W / 2, H / 2);
  LeftDown();
  MouseTo(s, W / 2 + 10, H / 2);
  CHECK(!CursorShowing());
  DestroyWindow(s);
  Pump(30);
  CHECK(CursorShowing());
  CHECK(GetCapture() == nullptr);
  LeftUp();
}

namespace {

// A pixel that the number's text covers fully when drawn in the dialog font
// at its place in a spinner of that size; false when none.
bool SolidTextPixel(const char* text, int32_t W, int32_t H, POINT& at) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, W, H);
  ReleaseDC(nullptr, screen);
  HGDIOBJ oldBmp = SelectObject(dc, bmp);
  HGDIOBJ oldFont = SelectObject(dc, DialogFontFor(HostDpi));
  RECT rc{0, 0, W, H};
  FillRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  SIZE ts{};
  GetTextExtentPoint32A(dc, text, static_cast<int>(strlen(text)), &ts);
  TextOutA(dc, (W - ts.cx) / 2, (H - ts.cy) / 2 + 1, text, static_cast<int>(strlen(text)));
  bool found = false;
  for (int32_t y = 0; y < H && !found; ++y) {
    for (int32_t x = 0; x < W && !found; ++x) {
      if (GetPixel(dc, x, y) == RGB(255, 255, 255)) {
        at = POINT{x, y};
        found = true;
      }
    }
  }
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBmp);
  DeleteObject(bmp);
  DeleteDC(dc);
  return found;
}

}  // namespace

SHOT_CASE(SpinnerColours) {
  HWND host = HostWindow(60, 60, Px(300), Px(120));
  const int32_t W = Px(120), H = Px(20);
  HWND over = Child(host, "Spinner", "", 141, 0, Px(20), Px(20), W, H);
  HWND keyed = Child(host, "Spinner", "", 142, 0, Px(20), Px(60), W, H);
  SpinnerSetup(over, SPK_INT, 0, 88, 100, 1);
  Obj(over)->m.normalMax = 50;  // inside the limits, over the normal range
  SpinnerSetup(keyed, SPK_INT, 0, 7, 100, 1);
  Obj(keyed)->m.keyed = 1;
  RedrawNow(over);
  RedrawNow(keyed);
  MouseTo(POINT{1200, 1000});
  auto pref = [](int32_t i) { return static_cast<COLORREF>(PrefColor(i) & 0xFFFFFF); };
  ShotPhase shot("spinner-colours");
  POINT p{};
  CHECK(SolidTextPixel("88", W, H, p));
  const POINT o = ScreenOf(over, p.x, p.y);
  shot.Pixel(o.x, o.y, pref(406), 8, "over-range number");
  // The key underline from (W - T) / 2 to (W + T) / 2 below the number.
  HDC dc = GetDC(keyed);
  HGDIOBJ old = SelectObject(dc, DialogFontFor(HostDpi));
  SIZE ts{};
  GetTextExtentPoint32A(dc, "7", 1, &ts);
  SelectObject(dc, old);
  ReleaseDC(keyed, dc);
  const POINT u = ScreenOf(keyed, W / 2, (H + ts.cy) / 2 + 1);
  shot.Pixel(u.x, u.y, pref(207), 0, "key underline");
  const POINT g = ScreenOf(keyed, W / 2, 1);
  shot.Pixel(g.x, g.y, pref(PREFCOLOR_UI_BACKGROUND), 0, "background");
  shot.Show();
}
