/*
 * Paints and runs a check box or radio button whose mark is kept in the object's own check value.
 * ChekrWndProc makes the object on WM_CREATE and passes the messages that follow to HandleMessage,
 * which turns a mouse release into Click, then a BN_CLICKED to the parent, then a repaint. Click
 * and Paint both reread the window style first, so a style changed at run time takes effect. There
 * is no object for a radio group: the clicked button clears its neighbours by sending them
 * BM_SETCHECK along the z-order.
 */
#include "controls/gui.h"

#include "controls/chekr.h"

#include <vector>

#include "controls/control.h"
#include "controls/dib.h"
#include "controls/dpi.h"
#include "controls/fonts.h"
#include "controls/prefgdi.h"
#include "controls/text.h"
#include "foundation/crash.h"
#include "uikit/dingbat.h"

// The shapes are shared by all controls and built on the first call. Each DPI has its own row, so
// Paint asks a given shape for one size only. A variant outside the kind's range falls back to
// shape 0: variant 3 is a valid box, but a radio button gets dot 0 for it.
Dingbat& ChekrDingbat(bool radio, int32_t variant, int32_t hi) {
  static Chexbox boxes[2][4] = {{Chexbox(0), Chexbox(1), Chexbox(2), Chexbox(3)},
                                {Chexbox(0), Chexbox(1), Chexbox(2), Chexbox(3)}};
  static RadioDot dots[2][3] = {{RadioDot(0, 0), RadioDot(1, 0), RadioDot(2, 0)},
                                {RadioDot(0, 1), RadioDot(1, 1), RadioDot(2, 1)}};
  hi = hi ? 1 : 0;
  if (radio) return dots[hi][variant < 0 || variant > 2 ? 0 : variant];
  return boxes[hi][variant < 0 || variant > 3 ? 0 : variant];
}

namespace {

bool IsRadio(LONG style) {
  const LONG s = style & 0x0F;
  return s == BS_RADIOBUTTON || s == BS_AUTORADIOBUTTON;
}

// The class is tested first, because the low style bits mean something else in other classes. A
// plain BS_RADIOBUTTON does not count and ends the walk.
bool IsAutoRadioSibling(HWND w) {
  return IsClass(w, "Chekr") && (GetWindowLongA(w, GWL_STYLE) & 0x0F) == BS_AUTORADIOBUTTON;
}

}  // namespace

void Chekr::Click() {
  style = GetWindowLongA(window, GWL_STYLE);
  switch (style & 0x0F) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
      check = check == 0 ? 1 : 0;
      break;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: {
      check = 1;
      // Without WS_GROUP this is not the first button of its group, so the earlier ones are
      // cleared up to and including the one that carries the flag. With A (WS_GROUP), B and C, a
      // click on C clears B, then A, and stops.
      if (!(style & WS_GROUP)) {
        for (HWND w = GetWindow(window, GW_HWNDPREV); w && IsAutoRadioSibling(w); w = GetWindow(w, GW_HWNDPREV)) {
          SendMessageA(w, BM_SETCHECK, 0, 0);
          if (GetWindowLongA(w, GWL_STYLE) & WS_GROUP) break;
        }
      }
      // Forwards the flag is tested before clearing, since a button with WS_GROUP already belongs
      // to the next group.
      for (HWND w = GetWindow(window, GW_HWNDNEXT);
           w && IsAutoRadioSibling(w) && !(GetWindowLongA(w, GWL_STYLE) & WS_GROUP); w = GetWindow(w, GW_HWNDNEXT))
        SendMessageA(w, BM_SETCHECK, 0, 0);
      break;
    }
    case BS_AUTO3STATE:
      check = (check + 1) % 3;
      break;
    case 10:
    case 12:
    case 13:
    case 14:
    case 15:
      break;
    default:
      ZV_ASSERT_TEXT(false, "styl == -1");
      break;
  }
}

void Chekr::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  style = GetWindowLongA(window, GWL_STYLE);
  const bool enabled = IsWindowEnabled(window);
  RECT client;
  GetClientRect(window, &client);
  // Normal DPI gives a box of 13 and a gap of 6; high DPI gives (13 << 1) + 1 = 27 and 12. The
  // text so starts 19 or 39 pixels in.
  const int32_t c = ChekrBoxSize(highDpi), g = ChekrGap(highDpi);
  const bool leftText = style & BS_LEFTTEXT;
  RECT tr = client;
  int32_t boxLeft;
  if (!leftText) {
    boxLeft = client.left;
    tr.left = boxLeft + c + g;
  } else {
    boxLeft = client.right - c;
    tr.right = boxLeft - g;
  }
  const int32_t h = client.bottom - client.top;
  // Both halves are rounded up: a height of 20 and a box of 13 give 10 - 7 = 3.
  const int32_t boxTop = client.top + (h + 1) / 2 - (c + 1) / 2;

  FillRect(dc, &client, PrefBrush(PREFCOLOR_UI_BACKGROUND));
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ oldFont = SelectObject(dc, DialogFontFor(highDpi));
  SetTextColor(dc, PrefColorRef(enabled ? PREFCOLOR_UI_TEXT : PREFCOLOR_UI_DISABLED_TEXT));
  // The extra byte takes the closing zero and keeps the buffer from being empty when there is no
  // text.
  std::vector<char> buf(static_cast<size_t>(SendMessageA(window, WM_GETTEXTLENGTH, 0, 0)) + 1, '\0');
  const int n = static_cast<int>(SendMessageA(window, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data())));
  DrawTextU8(dc, buf.data(), n, &tr, DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER | (leftText ? DT_RIGHT : 0));
  SelectObject(dc, oldFont);

  // Disabled wins over the check value, so a disabled control looks the same checked or not. The
  // third state of a box, check 2, is variant 3.
  int32_t variant;
  const bool radio = IsRadio(style);
  if (radio)
    variant = !enabled ? 2 : check == 1 ? 1 : 0;
  else
    variant = !enabled ? 2 : check == 2 ? 3 : check == 1 ? 1 : 0;
  Dingbat& d = ChekrDingbat(radio, variant, highDpi);
  d.Prepare(c, c);
  DrawDingbat(dc, d, boxLeft, boxTop);
  EndPaint(window, &ps);
}

LRESULT Chekr::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_DESTROY:
      // The slot is cleared before the delete, so that later messages such as WM_NCDESTROY find no
      // object and go to the default procedure. No member may be touched after the delete.
      SetControlObject(window, nullptr);
      delete this;
      return 0;
    case WM_SIZE:
      // Reread with each new size, so the resize that goes with a DPI change also switches box,
      // gap and font.
      highDpi = IsHighDpi(window);
      return 0;
    case WM_SETTEXT:
      text.Assign(SetTextArg(lparam));
      RedrawNow(window);
      return 1;
    case WM_GETTEXT:
      return CopyTextOut(text, wparam, lparam);
    case WM_GETTEXTLENGTH:
      return text.Len();
    case WM_PAINT:
      Paint();
      return 0;
    case BM_GETCHECK:
      return check;
    case BM_SETCHECK:
      // Comparing first means that clearing a radio group repaints only the button that was set.
      if (static_cast<int32_t>(wparam) != check) {
        check = static_cast<int32_t>(wparam);
        RedrawNow(window);
      }
      return 0;
    case WM_ENABLE:
      RedrawNow(window);
      return 0;
    case BM_CLICK:
      // A click by program takes the path of a real one, with the same enabled test and notice to
      // the parent.
      SendMessageA(window, WM_LBUTTONUP, 0, 0);
      return 0;
    case WM_LBUTTONUP: {
      if (!IsWindowEnabled(window)) return 0;
      Click();
      // Kept in a local because the object and its window member may be gone once the parent has
      // handled the notice. The slot is then compared with this, as the handle alone could by then
      // stand for another control.
      HWND w = window;
      SendMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(w), BN_CLICKED), reinterpret_cast<LPARAM>(w));
      // The parent may have destroyed the control.
      if (IsWindow(w) && ControlOf<Chekr>(w) == this) RedrawNow(w);
      return 0;
    }
    default:
      return DefWindowProcA(window, msg, wparam, lparam);
  }
}

LRESULT CALLBACK ChekrWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return ControlClassMessage<Chekr>("check box", hwnd, msg, wparam, lparam, OnCreate::Object, [&] {
    auto* c = NewTextControl<Chekr>(hwnd, lparam);
    c->highDpi = IsHighDpi(c->parent);
    return c;
  });
}
