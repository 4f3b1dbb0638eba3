/*
 * Runs the hover tips of an OpenGL view from the view's own message stream. Mouse moves and timer
 * ticks go to the tracker, whose answer tells TipMessage to hide the pop-up, to ask the view for
 * text, or to do nothing. When TipText supplies text, Open measures it, finds a place on the
 * cursor's monitor and creates the pop-up window. Hide undoes all of that and also resets the
 * tracker, so a caller that wants to keep a hover has to save it first.
 */
#include "viewports/ogltip.h"

#include "controls/dpi.h"
#include "controls/fonts.h"
#include "controls/text.h"
#include "shell/msgloop.h"
#include "uikit/textblock.h"

OGLTip::~OGLTip() { Hide(); }

void OGLTip::Hide() {
  if (popup_) DestroyWindow(popup_);
  popup_ = nullptr;
  text_.clear();
  tracker_.Reset();
}

void OGLTip::Open(HWND hwnd, POINT cursor) {
  // Used as a shift count: the padding of 8 by 4 pixels becomes 16 by 8 at high DPI.
  const int32_t s = IsHighDpi(hwnd) ? 1 : 0;
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(dc, DialogFontFor(s));
  RECT r = {0, 0, TipTextWidth(s), 0};
  DrawTextBlock(dc, text_.c_str(), &r, TXB_WORDBREAK | TXB_CALCRECT);
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  const int32_t w = (r.right - r.left) + (8 << s), h = (r.bottom - r.top) + (4 << s);
  POINT screen = cursor;
  ClientToScreen(hwnd, &screen);
  MONITORINFO mi = {};
  mi.cbSize = sizeof mi;
  GetMonitorInfoA(MonitorFromPoint(screen, MONITOR_DEFAULTTONEAREST), &mi);
  const TipSpot at = PlaceTip(screen.x, screen.y, w, h, mi.rcMonitor.left, mi.rcMonitor.top, mi.rcMonitor.right,
                              mi.rcMonitor.bottom, s);
  std::u16string wide;
  // The length -1 makes the count include the terminator. A failed conversion gives 0, and the one
  // zero character left in the buffer makes an empty text.
  const int n = MultiByteToWideChar(CP_UTF8, 0, text_.c_str(), -1, nullptr, 0);
  wide.resize(n > 0 ? static_cast<size_t>(n) : 1);
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text_.c_str(), -1, reinterpret_cast<WCHAR*>(&wide[0]), n);
  popup_ = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, reinterpret_cast<const WCHAR*>(u"myToolTips"),
                           reinterpret_cast<const WCHAR*>(wide.c_str()), WS_POPUP, at.x, at.y, w, h, hwnd, nullptr,
                           GetModuleHandleA(nullptr), reinterpret_cast<LPVOID>(static_cast<intptr_t>(colour)));
}

LRESULT OGLTip::TipMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  using Do = TipTracker::Do;
  switch (msg) {
    case WM_CREATE:
      SetTimer(hwnd, TipTracker::kTimerId, TipTracker::kTickMs, nullptr);
      break;
    case WM_DESTROY:
      Hide();
      KillTimer(hwnd, TipTracker::kTimerId);
      break;
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      if (tracker_.Press() == Do::Hide) Hide();
      break;
    case WM_MOUSEMOVE: {
      // A pressed key makes GetKeyState negative, and the sign bit survives the OR, so one test
      // covers all three buttons.
      const bool held = (GetKeyState(VK_LBUTTON) | GetKeyState(VK_RBUTTON) | GetKeyState(VK_MBUTTON)) < 0 ||
                        (wparam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) != 0;
      const Do d = tracker_.Move(static_cast<int16_t>(LOWORD(lparam)), static_cast<int16_t>(HIWORD(lparam)), held);
      if (d == Do::Hide) {
        // Hide resets the tracker, which would lose the position Move has just recorded.
        const TipTracker keep = tracker_;
        Hide();
        tracker_ = keep;  // the new hover stays
      }
      break;
    }
    case WM_TIMER: {
      if (wparam != static_cast<WPARAM>(TipTracker::kTimerId)) break;
      POINT c;
      GetCursorPos(&c);
      ScreenToClient(hwnd, &c);
      const Do d = tracker_.Tick(c.x, c.y, KeyPressCount);
      if (d == Do::Hide) {
        Hide();
      } else if (d == Do::AskText) {
        std::string text;
        if (TipText(hwnd, c.x, c.y, text) && !text.empty()) {
          // Open reads text_, so it has to be set before the call.
          text_ = text;
          tracker_.Opened(c.x, c.y, KeyPressCount);
          Open(hwnd, c);
        } else {
          tracker_.NoText();
        }
      }
      break;
    }
    default:
      break;
  }
  return 0;
}
