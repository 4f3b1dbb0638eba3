#include "controls/gui.h"

#include "controls/swatch.h"

#include <commdlg.h>

#include "controls/control.h"
#include "controls/prefgdi.h"
#include "foundation/crash.h"
#include "uikit/dingbat.h"

COLORREF CustomColors[16] = {};

void Swatch::Notify(int32_t code) {
  SendMessageA(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(window));
}

LRESULT Swatch::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_DESTROY:
      SetControlObject(window, nullptr);
      delete this;
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      RECT rc;
      GetClientRect(window, &rc);
      HBRUSH b = CreateSolidBrush(colour);
      FillRect(dc, &rc, b);
      DeleteObject(b);
      HGDIOBJ oldPen = SelectObject(dc, PrefPen(PREFCOLOR_BUTTON_BOX, 0));
      HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
      Rectangle(dc, 0, 0, rc.right, rc.bottom);  // outline (0, 0) to (w - 1, h - 1)
      SelectObject(dc, oldBrush);
      SelectObject(dc, oldPen);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN:
      if (locked) return 0;
      SetFocus(window);
      SetCapture(window);
      pressed = 1;
      RedrawNow(window);
      return 0;
    case WM_LBUTTONUP: {
      if (!pressed) return 0;
      pressed = 0;
      RECT rc;
      GetClientRect(window, &rc);
      const POINT p{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
      ReleaseCapture();
      if (PtInRect(&rc, p)) {
        ZV_ASSERT_TEXT(owner != nullptr, "hOwner");
        CHOOSECOLORA cc = {};
        cc.lStructSize = sizeof cc;
        cc.hwndOwner = owner;
        cc.rgbResult = colour;
        cc.lpCustColors = CustomColors;
        cc.Flags = CC_RGBINIT | CC_FULLOPEN | CC_ANYCOLOR;
        if (ChooseColorA(&cc)) colour = cc.rgbResult;
        RedrawNow(window);
        Notify(0);
      }
      return 0;
    }
    case WM_RBUTTONDOWN:
      if (pressed) {
        pressed = 0;
        ReleaseCapture();
        RedrawNow(window);
      } else {
        Notify(1);
      }
      return 0;
    case WM_CAPTURECHANGED:
      if (pressed) {
        pressed = 0;
        RedrawNow(window);
      }
      return 0;
    default:
      break;
  }
  return DefWindowProcA(window, msg, wparam, lparam);
}

LRESULT CALLBACK SwatchWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return ControlClassMessage<Swatch>("colour swatch", hwnd, msg, wparam, lparam, OnCreate::Default, [&] {
    auto* s = new Swatch;
    s->window = hwnd;
    s->parent = GetParent(hwnd);
    s->id = GetDlgCtrlID(hwnd);
    return s;
  });
}
