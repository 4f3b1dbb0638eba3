// The software renderer's picture into a window: only the touched rectangle is
// blended, with the pixels' own alpha, so transparent pixels leave the window alone.
#include "controls/gui.h"

#include <cstdlib>
#include <cstring>

#include "viewports/fragblit.h"

void FragBuffer::Blit(void* deviceContext) {
  HDC target = static_cast<HDC>(deviceContext);
  int32_t x0, y0, x1, y1;
  const bool touched = Touched(x0, y0, x1, y1);
  if (touched && target && pixels && width > 0 && height > 0) {
    HDC mem = CreateCompatibleDC(target);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = height;  // bottom-up, as the pixel array
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = mem ? CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    if (dib && bits) {
      for (int32_t r = 0; r < height; ++r)
        std::memcpy(static_cast<char*>(bits) + static_cast<size_t>(r) * width * 4,
                    pixels + static_cast<size_t>(r) * stride, static_cast<size_t>(width) * 4);
      GdiFlush();
      HGDIOBJ old = SelectObject(mem, dib);
      BLENDFUNCTION bf = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
      AlphaBlend(target, x0, y0, x1 - x0 + 1, y1 - y0 + 1, mem, x0, y0, x1 - x0 + 1, y1 - y0 + 1, bf);
      SelectObject(mem, old);
    }
    if (dib) DeleteObject(dib);
    if (mem) DeleteDC(mem);
  }
  std::free(pixels);
  pixels = nullptr;
  lastRow = nullptr;
}

FragBuffer* GetWindowFragBuffer(SceneDoc& doc, HWND window) {
  RECT r = {};
  if (!window || !GetClientRect(window, &r) || r.right <= 0 || r.bottom <= 0) return nullptr;
  return GetFragBuffer(doc, r.right, r.bottom);
}
