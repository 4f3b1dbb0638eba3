/*
 * Draws a window through a memory bitmap to avoid flicker. BufferedWindowMessage replaces the
 * caller's buffer on WM_SIZE and calls the caller's paint on WM_PAINT; paint is handed the
 * window's own device context, so drawing into the buffer and calling Present are left to it.
 */
#include "controls/gui.h"

#include "controls/offscreen.h"

#include <algorithm>

OffscreenDC* OffscreenDC::Attach(HWND window) {
  RECT rc;
  GetClientRect(window, &rc);
  auto* o = new OffscreenDC;
  o->window = window;
  // A minimized window has an empty client area; at least 1 by 1 keeps the bitmap's size valid.
  o->width = std::max<int32_t>(1, rc.right);
  o->height = std::max<int32_t>(1, rc.bottom);
  HDC screen = GetDC(window);
  o->dc = CreateCompatibleDC(screen);
  o->bitmap = CreateCompatibleBitmap(screen, o->width, o->height);
  ReleaseDC(window, screen);
  if (!o->dc || !o->bitmap) {
    // Release copes with a half-made record: previous is still null here, so nothing is selected
    // back.
    Release(o);
    return nullptr;
  }
  o->previous = SelectObject(o->dc, o->bitmap);
  return o;
}

void OffscreenDC::Present(HDC target) const { BitBlt(target, 0, 0, width, height, dc, 0, 0, SRCCOPY); }

void OffscreenDC::Release(OffscreenDC* o) {
  if (!o) return;
  // GDI does not delete a bitmap that is still selected into a device context, so this comes
  // first.
  if (o->dc && o->previous) SelectObject(o->dc, o->previous);
  if (o->bitmap) DeleteObject(o->bitmap);
  if (o->dc) DeleteDC(o->dc);
  delete o;
}

bool BufferedWindowMessage(HWND window, UINT msg, LPARAM lparam, OffscreenDC*& buffer,
                           const std::function<void(HDC)>& paint, LRESULT& result) {
  switch (msg) {
    case WM_SIZE:
      OffscreenDC::Release(buffer);
      // The buffer is null after a failed Attach, so paint must allow for that.
      buffer = OffscreenDC::Attach(window);
      InvalidateRect(window, nullptr, FALSE);
      break;
    case WM_DPICHANGED:
      if (const RECT* r = reinterpret_cast<const RECT*>(lparam))
        SetWindowPos(window, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                     SWP_NOACTIVATE | SWP_NOZORDER);
      InvalidateRect(window, nullptr, FALSE);
      break;
    case WM_ERASEBKGND:
      // Nonzero tells Windows that the background is dealt with.
      result = 1;
      return true;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      paint(dc);
      EndPaint(window, &ps);
      break;
    }
    default:
      return false;
  }
  result = 0;
  return true;
}
