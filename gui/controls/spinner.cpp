/*
 * Implements a number control that the user can drag, step, type into or reset. SpinnerWndProc
 * makes one Spinner per window and HandleMessage routes its messages; the value and the state of a
 * press sit in the member m, while the code here does the painting, capture, cursor and notices to
 * the parent. A press goes from OnLeftDown through OnDrag to OnLeftUp, or ends in EndPress when it
 * is cancelled. Typing happens in a child edit box, whose procedure sends its text back as
 * WM_SPINNER_ENTRY for Entry to apply.
 */
#include "controls/gui.h"

#include "controls/spinner.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "controls/control.h"
#include "controls/dpi.h"
#include "controls/fonts.h"
#include "controls/prefgdi.h"
#include "controls/text.h"
#include "foundation/hookslot.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "uikit/dingbat.h"

namespace {
CursorWrapHooks g_headlessWrap;
CursorWrapHooks* g_wrap = &g_headlessWrap;
}  // namespace

CursorWrapHooks* SetCursorWrapHooks(CursorWrapHooks* hooks) { return SwapHooks(g_wrap, &g_headlessWrap, hooks); }
CursorWrapHooks& CurrentCursorWrapHooks() { return *g_wrap; }
// While either is zero, OnDrag skips its test for jumps caused by cursor wrapping.
int32_t WrapMonitorWidth = 0, WrapMonitorHeight = 0;

namespace {

// Added to the spinner's control id to give its edit box an id. The box's commit takes an id of 0
// to mean already committed.
constexpr int32_t kEditIdOffset = 4000;

bool KeyDown(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

void CentreCursor(HWND hwnd) {
  RECT r;
  GetWindowRect(hwnd, &r);
  SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

LRESULT CALLBACK SpinnerEditProc(HWND edit, UINT msg, WPARAM wparam, LPARAM lparam);

}  // namespace

void Spinner::Setup(int32_t kind, double minimum, double value, double maximum, double step) {
  m.Setup(kind, minimum, value, maximum, step);
  RedrawNow(window);
}

// The limit is 20 pixels, or 40 when highDpi is 1. Paint and OnLeftDown both ask this, so the
// layout drawn and the areas clicked agree.
bool Spinner::Narrow() const {
  RECT rc;
  GetClientRect(window, &rc);
  return rc.right < (20 << highDpi);
}

// The notice is sent, not posted, so the parent has handled it before the next line here runs, and
// may have changed the spinner meanwhile.
void Spinner::Notify(int32_t flags) {
  SendMessageA(parent, WM_SPINNER_NOTIFY, MAKEWPARAM(GetDlgCtrlID(window), flags),
               reinterpret_cast<LPARAM>(window));
}

void Spinner::StoreAndPaint(double v) {
  if (m.Store(v)) RedrawNow(window);
}

// ShowCursor keeps a count, so each hide needs exactly one show; the flag keeps them paired
// however the press ends.
void Spinner::ShowCursorAgain() {
  if (!cursorHidden) return;
  cursorHidden = false;
  ShowCursor(TRUE);
}

// Right press, Escape or a lost capture during a press.
void Spinner::EndPress(bool cancel) {
  (void)cancel;
  const bool dragging = m.part == SPP_DRAG;
  // The part is cleared before the capture is released, since the release sends WM_CAPTURECHANGED
  // at once and its handler would call EndPress again.
  m.part = SPP_NONE;
  if (GetCapture() == window) ReleaseCapture();
  // Only a real drag has announced itself with SPF_BEGIN, so only a drag is cancelled with the
  // parent.
  if (dragging) Notify(SPF_CANCEL);
  RedrawNow(window);
  CentreCursor(window);
  ShowCursorAgain();
}

void Spinner::OpenEditBox() {
  RECT rc;
  GetClientRect(window, &rc);
  HWND edit = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL | ES_RIGHT, 0, 0, rc.right,
                              rc.bottom, window,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(GetDlgCtrlID(window) + kEditIdOffset)),
                              reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window, GWLP_HINSTANCE)), nullptr);
  if (!edit) return;
  // The edit control's own procedure is kept in its user data, where SpinnerEditProc finds it to
  // pass messages on.
  const LONG_PTR prev = SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SpinnerEditProc));
  SetWindowLongPtrA(edit, GWLP_USERDATA, prev);
  SendMessageA(edit, WM_SETFONT, reinterpret_cast<WPARAM>(DialogFontFor(highDpi)), 0);
  SetWindowTextA(edit, m.FormatValue().c_str());
  SetFocus(edit);
  // Everything is selected, so the first key typed replaces the old number.
  SendMessageA(edit, EM_SETSEL, 0, -1);
}

void Spinner::EnterText(const std::string& text) {
  bool beep = false;
  const double before = m.value;
  m.Enter(text.c_str(), &beep);
  if (beep) MessageBeep(static_cast<UINT>(-1));
  // Text that leaves the value as it was sends no notice, so opening and closing the box unchanged
  // does not reach the parent as a step.
  if (m.value != before) {
    RedrawNow(window);
    Notify(SPF_STEP);
  }
}

void Spinner::EnterValue(double v) {
  char buf[64];
  snprintf(buf, sizeof buf, "%.12lg", v);
  // A locale with a decimal comma would print 2.5 as "2,5"; the text goes on with a point.
  for (char* p = buf; *p; ++p) {
    if (*p == ',') *p = '.';
  }
  EnterText(buf);
}

// With an edit box in lparam, the high word of wparam says why: 0 focus lost, 1 Enter, 2 Tab, 3
// Shift+Tab, 4 Up, 5 Down. With no box, wparam points to the value itself.
void Spinner::Entry(WPARAM wparam, LPARAM lparam) {
  HWND edit = reinterpret_cast<HWND>(lparam);
  std::string text;
  if (edit) {
    const int n = GetWindowTextLengthA(edit);
    // The extra character is room for the terminating null, cut off again below.
    text.resize(static_cast<size_t>(n) + 1);
    GetWindowTextA(edit, text.data(), n + 1);
    text.resize(static_cast<size_t>(n));
  } else {
    // The value form: a pointer to a double, only from this thread.
    if (!wparam || InSendMessage()) return;
    EnterValue(*reinterpret_cast<const double*>(wparam));
    return;
  }
  EnterText(text);
  const int32_t code = HIWORD(wparam);
  if (code == 2 || code == 3) {
    // The next (or previous) enabled spinner in the tab order, each item once.
    HWND dlg = parent;
    std::set<HWND> seen;
    HWND item = window;
    for (;;) {
      item = GetNextDlgTabItem(dlg, item, code == 3);
      // The set of visited items ends the walk even if the tab order circles without coming back
      // to this spinner.
      if (!item || !seen.insert(item).second) break;
      if (item == window) {
        PostMessageA(window, WM_SPINNER_EDIT, 0, 0);
        return;
      }
      if (IsClass(item, "Spinner") && IsWindowEnabled(item)) {
        // Posted, because the old edit box is still inside its commit and is destroyed only after
        // this message returns; the next box opens after that.
        PostMessageA(item, WM_SPINNER_EDIT, 0, 0);
        return;
      }
    }
    PostMessageA(window, WM_SPINNER_EDIT, 0, 0);
  } else if (code == 4 || code == 5) {
    // The typed text was stored above, so the step starts from it. The box stays open and shows
    // the result.
    m.StepBy(code == 4, KeyDown(VK_CONTROL), KeyDown(VK_SHIFT));
    RedrawNow(window);
    SetWindowTextA(edit, m.FormatValue().c_str());
    SendMessageA(edit, EM_SETSEL, 0, -1);
    Notify(SPF_STEP);
  }
}

void Spinner::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT rc;
  GetClientRect(window, &rc);
  const int32_t W = rc.right, H = rc.bottom, s = highDpi;
  FillRect(dc, &rc, PrefBrush(PREFCOLOR_UI_BACKGROUND));
  if (!Narrow()) {
    HGDIOBJ oldFont = SelectObject(dc, DialogFontFor(highDpi));
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_LEFT | TA_TOP);
    const std::string text = m.FormatValue();
    SIZE ts{}, gs{};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &ts);
    GetTextExtentPoint32A(dc, "<", 1, &gs);
    // OnLeftDown uses this width to tell the number from the arrows. With no value it is 0, which
    // leaves practically the whole width to the two arrows.
    textWidth = m.noValue ? 0 : ts.cx;
    const int32_t T = ts.cx;
    if (enabled) {
      const int32_t gy = (H - gs.cy) / 2 + 1;
      SetTextColor(dc, PrefColorRef(m.part == SPP_DOWN || m.part == SPP_DRAG ? PREFCOLOR_SPINNER_ACTIVE : PREFCOLOR_UI_TEXT));
      // Each arrow is centred in an 8 pixel margin: one 6 pixels wide starts at 1 on the left and
      // at W - 7 on the right.
      TextOutA(dc, (8 - gs.cx) / 2, gy, "<", 1);
      SetTextColor(dc, PrefColorRef(m.part == SPP_UP || m.part == SPP_DRAG ? PREFCOLOR_SPINNER_ACTIVE : PREFCOLOR_UI_TEXT));
      TextOutA(dc, W - 8 + (8 - gs.cx) / 2, gy, ">", 1);
    }
    if (m.noValue) {
      HGDIOBJ oldPen = SelectObject(dc, PrefPen(PREFCOLOR_UI_TEXT, 0));
      MoveToEx(dc, (W - 24) / 2, H / 2, nullptr);
      LineTo(dc, (W + 24) / 2, H / 2);
      SelectObject(dc, oldPen);
    } else {
      if (enabled && m.keyed) {
        HGDIOBJ oldPen = SelectObject(dc, PrefPen(PREFCOLOR_SPINNER_KEY, 0));
        const int32_t y = (H + ts.cy) / 2 + 1;
        MoveToEx(dc, (W - T) / 2, y, nullptr);
        LineTo(dc, (W + T) / 2, y);
        SelectObject(dc, oldPen);
      }
      int32_t color;
      if (m.OverRange())
        color = enabled ? PREFCOLOR_SPINNER_OVERRANGE : PREFCOLOR_SPINNER_OVERRANGE_DISABLED;
      else
        color = enabled ? PREFCOLOR_UI_TEXT : PREFCOLOR_UI_DISABLED_TEXT;
      SetTextColor(dc, PrefColorRef(color));
      TextOutA(dc, (W - T) / 2, (H - ts.cy) / 2 + 1, text.c_str(), static_cast<int>(text.size()));
    }
    SelectObject(dc, oldFont);
  } else {
    // An odd width gives the signs a true middle column: 16 becomes 15, so cx is 7 and a bar with
    // arm 3 covers columns 4 to 10.
    const int32_t w = (W % 2 == 0) ? W - 1 : W;
    const int32_t cx = w / 2;
    const int32_t arm = 3 << s;
    if (enabled) {
      HBRUSH brush = PrefBrush(m.keyed ? PREFCOLOR_SPINNER_KEY : PREFCOLOR_UI_TEXT);
      const int32_t thick = 1 << s;
      const auto bar = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        RECT r{x0, y0, x1, y1};
        FillRect(dc, &r, brush);
      };
      const int32_t upY = H / 4, downY = (3 * H) / 4;
      bar(cx - arm, upY, cx + arm + 1, upY + thick);             // plus: across
      bar(cx, upY - arm, cx + thick, upY + arm + 1);             // plus: down
      bar(cx - arm, downY, cx + arm + 1, downY + thick);         // minus
      const auto frame = [&](RECT r, int32_t color) {
        HBRUSH b = PrefBrush(color);
        FrameRect(dc, &r, b);
        // At high DPI a second frame one pixel further in doubles the line's thickness.
        if (s) {
          InflateRect(&r, -1, -1);
          FrameRect(dc, &r, b);
        }
      };
      // Without a key only the pressed half is framed; a keyed spinner gets the full frame below
      // for any pressed part.
      if ((m.part == SPP_UP || m.part == SPP_DOWN) && !m.keyed) {
        RECT half{0, m.part == SPP_UP ? 0 : H / 2, w, m.part == SPP_UP ? H / 2 : H};
        frame(half, PREFCOLOR_UI_TEXT);
      }
      if (m.part == SPP_DRAG || (m.keyed && m.part != SPP_NONE))
        frame(RECT{0, 0, w, H}, m.keyed ? PREFCOLOR_SPINNER_KEY : PREFCOLOR_UI_TEXT);
    }
  }
  EndPaint(window, &ps);
}

void Spinner::OnLeftDown(LPARAM lparam) {
  SetFocus(window);
  SetCapture(window);
  RECT rc;
  GetClientRect(window, &rc);
  const int32_t x = static_cast<short>(LOWORD(lparam)), y = static_cast<short>(HIWORD(lparam));
  int32_t part;
  if (Narrow()) {
    part = y < rc.bottom / 2 ? SPP_UP : SPP_DOWN;
  } else {
    const int32_t W = rc.right, T = textWidth;
    // With W 80 and a text width of 30, x below 25 steps down, above 55 steps up, and 25 to 55 is
    // the number.
    part = x < (W - T) / 2 ? SPP_DOWN : x > (W + T) / 2 ? SPP_UP : SPP_NUMBER;
  }
  m.Press(part, x, y);
  RedrawNow(window);
  if (!cursorHidden) {
    ShowCursor(FALSE);
    cursorHidden = true;
  }
}

void Spinner::OnDrag(LPARAM lparam) {
  const int32_t x = static_cast<short>(LOWORD(lparam)), y = static_cast<short>(HIWORD(lparam));
  // Until the threshold is passed the press still counts as a click, so a slight tremor of the
  // hand does not start a drag.
  if ((m.part == SPP_UP || m.part == SPP_DOWN || m.part == SPP_NUMBER) && m.ExceedsThreshold(x, y)) {
    m.part = SPP_DRAG;
    m.wrapped = false;
    Notify(SPF_BEGIN);
    RedrawNow(window);
  }
  // Besides presses still under the threshold, this stops a drag that the parent ended while
  // handling SPF_BEGIN.
  if (m.part != SPP_DRAG) return;
  int32_t dx = x - m.lastX, dy = y - m.lastY;
  // Only the first move after a wrap is tested. On a monitor 1600 wide, a dx beyond 200 is taken
  // for the jump and dropped, so the value does not leap.
  if (m.wrapped && WrapMonitorWidth > 0 && WrapMonitorHeight > 0 &&
      (std::abs(dx) > WrapMonitorWidth / 8 || std::abs(dy) > WrapMonitorHeight / 8)) {
    dx = dy = 0;  // the cursor wrapped round the screen
  }
  m.wrapped = false;
  // Updated even when the movement was dropped, so the next move is measured from where the cursor
  // landed.
  m.lastX = x;
  m.lastY = y;
  if (m.DragBy(dx, dy, KeyDown(VK_CONTROL), KeyDown(VK_SHIFT))) {
    RedrawNow(window);
    Notify(SPF_CHANGE);
  }
  // The part is checked again because the parent may have ended the drag during SPF_CHANGE.
  if (m.part == SPP_DRAG) m.wrapped = cursorWrap.Wrap(window, POINT{x, y}, &m.pressX, &m.pressY) != 0;
}

void Spinner::OnLeftUp() {
  const int32_t part = m.part;
  if (part != SPP_NONE) {
    if (part == SPP_DRAG) {
      Notify(SPF_END);
      CentreCursor(window);
    } else if (part == SPP_NUMBER) {
      // Posted, so the edit box opens and takes the focus only after this release has finished and
      // the capture is free.
      PostMessageA(window, WM_SPINNER_EDIT, 0, 0);
    } else {
      m.StepBy(part == SPP_UP, KeyDown(VK_CONTROL), KeyDown(VK_SHIFT));
      Notify(SPF_STEP);
    }
    // Cleared before the capture is released below; otherwise WM_CAPTURECHANGED would treat the
    // finished press as cancelled.
    m.part = SPP_NONE;
    RedrawNow(window);
    ShowCursorAgain();
  }
  if (GetCapture() == window) ReleaseCapture();
}

// During a press the right button cancels it. Otherwise the parent has first say; if it does not
// answer SPINNER_HANDLED, a keyed spinner only reports the click and an unkeyed one goes back to
// its default value.
void Spinner::OnRightDown() {
  if (m.part != SPP_NONE) {
    EndPress(true);
    return;
  }
  SetFocus(window);
  const LRESULT answer = SendMessageA(parent, WM_SPINNER_RCLICK, static_cast<WPARAM>(GetDlgCtrlID(window)),
                                      reinterpret_cast<LPARAM>(window));
  if (answer == SPINNER_HANDLED) return;
  if (m.keyed) {
    Notify(SPF_KEYCLICK);
    return;
  }
  m.Store(m.dflt);
  Notify(SPF_STEP);
  RedrawNow(window);
}

LRESULT Spinner::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_DESTROY: {
      // Destroyed mid-press: give back the cursor and the capture.
      ShowCursorAgain();
      if (GetCapture() == window) {
        // With the part cleared, the WM_CAPTURECHANGED that follows does not run EndPress and so
        // sends the parent no notice from a dying window.
        m.part = SPP_NONE;
        ReleaseCapture();
      }
      // The link from window to object is cut before the delete, because more messages, such as
      // WM_NCDESTROY, still arrive for the window.
      SetControlObject(window, nullptr);
      delete this;
      return 0;
    }
    case WM_SIZE:
      highDpi = IsHighDpi(window);
      return 0;
    case WM_ENABLE:
      enabled = wparam != 0;
      RedrawNow(window);
      return 0;
    // The window text is the formatted value, so GetWindowText on a spinner reads its number;
    // Escape in the edit box relies on this.
    case WM_GETTEXT: {
      Str t;
      t.Assign(m.FormatValue().c_str());
      return CopyTextOut(t, wparam, lparam);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(m.FormatValue().size());
    case WM_PAINT:
      Paint();
      return 0;
    case WM_KEYDOWN:
      if (wparam == VK_ESCAPE && m.part != SPP_NONE && GetCapture() == window) {
        ReleaseCapture();  // WM_CAPTURECHANGED cancels
        return 0;
      }
      break;
    case WM_LBUTTONDOWN:
      OnLeftDown(lparam);
      return 0;
    case WM_MOUSEMOVE:
      // With no press under way, moves go to the default procedure.
      if (m.part == SPP_NONE) break;
      OnDrag(lparam);
      return 0;
    case WM_LBUTTONUP:
      OnLeftUp();
      return 0;
    case WM_CAPTURECHANGED:
      if (m.part != SPP_NONE) EndPress(true);
      return 0;
    case WM_RBUTTONDOWN:
      OnRightDown();
      return 0;
    case WM_SPINNER_EDIT:
      OpenEditBox();
      return 0;
    case WM_SPINNER_ENTRY:
      Entry(wparam, lparam);
      return 0;
    default:
      break;
  }
  return DefWindowProcA(window, msg, wparam, lparam);
}

namespace {

// Marks a box whose destruction has begun. Destroying a focused box sends WM_KILLFOCUS, which runs
// commit again, and the mark stops a second DestroyWindow.
const char* const kClosingProp = "ZvSpinEditClosing";

LRESULT CALLBACK SpinnerEditProc(HWND edit, UINT msg, WPARAM wparam, LPARAM lparam) {
  return GuardedCall("spinner edit box", [&]() -> LRESULT {
    const WNDPROC prev = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(edit, GWLP_USERDATA));
    HWND spinner = GetParent(edit);
    const auto commit = [&](int32_t code) {
      const int32_t id = GetDlgCtrlID(edit);
      if (id != 0) {
        SetWindowLongPtrA(edit, GWLP_ID, 0);  // so the destruction cannot commit again
        // Sent, so Entry can read the box's text before the box is destroyed.
        SendMessageA(spinner, WM_SPINNER_ENTRY, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(edit));
        if (!GetPropA(edit, kClosingProp)) {
          SetPropA(edit, kClosingProp, reinterpret_cast<HANDLE>(1));
          DestroyWindow(edit);
        }
      }
    };
    switch (msg) {
      case WM_GETDLGCODE:
        // Claims Tab, Enter, Escape and the arrows, which the dialog would otherwise use for its
        // own navigation and buttons.
        return DLGC_WANTARROWS | DLGC_WANTTAB | DLGC_WANTALLKEYS;
      case WM_KILLFOCUS:
        commit(0);
        return 0;
      case WM_CHAR:
        // WM_KEYDOWN has already acted on these keys; passed on, they would make a single-line
        // edit control beep.
        if (wparam == '\r' || wparam == '\t' || wparam == 27) return 0;
        break;
      case WM_KEYDOWN:
        switch (wparam) {
          case VK_RETURN:
            commit(1);
            return 0;
          case VK_TAB:
            commit(KeyDown(VK_SHIFT) ? 3 : 2);
            return 0;
          case VK_UP:
          case VK_DOWN:
            // Goes around commit, so the box keeps its id and stays open for further steps.
            SendMessageA(spinner, WM_SPINNER_ENTRY, MAKEWPARAM(GetDlgCtrlID(edit), wparam == VK_UP ? 4 : 5),
                         reinterpret_cast<LPARAM>(edit));
            return 0;
          case VK_ESCAPE: {
            // The shown text back; a focus loss while going commits it unchanged.
            char text[512] = "";
            GetWindowTextA(spinner, text, sizeof text);
            SetWindowTextA(edit, text);
            SetPropA(edit, kClosingProp, reinterpret_cast<HANDLE>(1));
            DestroyWindow(edit);
            return 0;
          }
          default:
            break;
        }
        break;
      case WM_DESTROY:
        // A window's properties have to be removed before it is gone. Putting the original
        // procedure back sends the last messages straight to it.
        RemovePropA(edit, kClosingProp);
        SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(prev));
        return CallWindowProcA(prev, edit, msg, wparam, lparam);
      default:
        break;
    }
    return CallWindowProcA(prev, edit, msg, wparam, lparam);
  });
}

}  // namespace

// The lambda builds the object for a new window, which then belongs to that window: HandleMessage
// deletes it on WM_DESTROY.
LRESULT CALLBACK SpinnerWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return ControlClassMessage<Spinner>("spinner", hwnd, msg, wparam, lparam, OnCreate::Zero, [&] {
    auto* s = new Spinner;
    s->window = hwnd;
    s->parent = GetParent(hwnd);
    s->highDpi = IsHighDpi(s->parent);
    s->enabled = IsWindowEnabled(hwnd) ? 1 : 0;
    s->m.firstFrameStamp = CurrentFirstFrame;
    return s;
  });
}

void SpinnerSetDecimals(HWND spinner, int32_t n) {
  if (Spinner* s = ControlOf<Spinner>(spinner)) {
    if (s->m.SetDecimals(n)) RedrawNow(spinner);
  }
}

void SpinnerSetup(HWND spinner, int32_t kind, double minimum, double value, double maximum, double step) {
  if (Spinner* s = ControlOf<Spinner>(spinner)) s->Setup(kind, minimum, value, maximum, step);
}

// Repaints on a change but sends the parent no notice, so a value set from code does not come back
// as a user's edit.
void SpinnerStore(HWND spinner, double v) {
  if (Spinner* s = ControlOf<Spinner>(spinner)) {
    if (s->m.Store(v)) RedrawNow(spinner);
  }
}
