#include "viewports/glbuttons.h"

#include <GL/gl.h>

#include "viewports/gliconsheet.h"

void GLButtonGrid::Draw() const {
  if (!sheet) return;
  sheet->BeginIcons();
  for (const IconAt& i : DrawList()) sheet->DrawIcon(i.x, i.y, i.icon, scaleX, scaleY);
  sheet->EndIcons();
}

void GLButtonGrid::Apply(HWND hwnd, const Effect& e) {
  if (e.capture) SetCapture(hwnd);
  if (e.send)
    SendMessageA(owner ? owner : hwnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(e.command), static_cast<WORD>(e.high)),
                 0);
  if (e.redraw) InvalidateRect(owner ? owner : hwnd, nullptr, FALSE);
  if (e.release && GetCapture() == hwnd) ReleaseCapture();
}

LRESULT GLButtonGrid::Message(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  const int32_t x = static_cast<int16_t>(LOWORD(lparam)), y = static_cast<int16_t>(HIWORD(lparam));
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      Apply(hwnd, ButtonDown(x, y, msg == WM_RBUTTONDOWN));
      break;
    case WM_MOUSEMOVE:
      Apply(hwnd, MouseMove(x, y));
      break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      Apply(hwnd, ButtonUp(x, y));
      break;
    case WM_CAPTURECHANGED:
      // Our own release in a button-up clears the press before this arrives.
      Apply(hwnd, CaptureLost());
      break;
    case WM_TIP_TEXT: {
      Str* out = reinterpret_cast<Str*>(wparam);
      if (!out) return 0;
      const bool alt = GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_CONTROL) < 0;
      return TipTextAt(x, y, alt, *out) ? 1 : 0;
    }
    default:
      break;
  }
  return 0;
}
