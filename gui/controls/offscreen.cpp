#include "controls/gui.h"

#include "controls/offscreen.h"

#include <algorithm>

OffscreenDC* OffscreenDC::Attach(HWND window) {
  RECT rc;
  GetClientRect(window, &rc);
  auto* o = new OffscreenDC;
  o->window = window;
  o->width = std::max<int32_t>(1, rc.right);
  o->height = std::max<int32_t>(1, rc.bottom);
  HDC screen = GetDC(window);
  o->dc = CreateCompatibleDC(screen);
  o->bitmap = CreateCompatibleBitmap(screen, o->width, o->height);
  ReleaseDC(window, screen);
  if (!o->dc || !o->bitmap) {
    Release(o);
    return nullptr;
  }
  o->previous = SelectObject(o->dc, o->bitmap);
  return o;
}

void OffscreenDC::Present(HDC target) const { BitBlt(target, 0, 0, width, height, dc, 0, 0, SRCCOPY); }

void OffscreenDC::Release(OffscreenDC* o) {
  if (!o) return;
  if (o->dc && o->previous) SelectObject(o->dc, o->previous);
  if (o->bitmap) DeleteObject(o->bitmap);
  if (o->dc) DeleteDC(o->dc);
  delete o;
}
