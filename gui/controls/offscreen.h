// A memory device context and bitmap of a window's client size, painted
// into and then copied to the window in one piece.
#pragma once

#include "controls/gui.h"

#include <cstdint>
#include <functional>

struct OffscreenDC {
  HWND window = nullptr;
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  int32_t width = 0, height = 0;

  // Made for the window's present client size; null when it cannot be made.
  static OffscreenDC* Attach(HWND window);
  // Copies the buffer into the window's device context.
  void Present(HDC target) const;
  // Selects the previous bitmap back, deletes bitmap and DC, frees the record.
  static void Release(OffscreenDC* buffer);
};

// The messages of a window painted whole through its off-screen buffer: on
// WM_SIZE the buffer is made again for the new size, WM_DPICHANGED takes the
// suggested rectangle, WM_ERASEBKGND erases nothing and WM_PAINT calls paint
// with the window's device context. True with result set when it was one of
// them; the window does its own DPI bookkeeping before.
bool BufferedWindowMessage(HWND window, UINT msg, LPARAM lparam, OffscreenDC*& buffer,
                           const std::function<void(HDC)>& paint, LRESULT& result);
