// The program's mouse cursors: its own (ids below 32512) and replacements of
// standard ones (an IDC_ number), each in a normal and a high-DPI size.
#pragma once

#include "controls/gui.h"

#include <cstddef>
#include <cstdint>

// Fills the table once, before the first window is made.
void BuildCursorTable();
// The cursor of that id in the size asked for; the arrow for an unknown id.
HCURSOR GetCursorById(int32_t id, int32_t highDpi);
// A standard cursor (an IDC_ name) in the size for the window's DPI.
HCURSOR DpiCursor(HWND window, LPCSTR standard);
// A cursor from a 32-bit BMP file image with alpha; null when it cannot be made.
HCURSOR CursorFromBmp(const uint8_t* bmp, size_t size, int32_t hotX, int32_t hotY);

// The cursor hidden for a drag: hidden once however often asked, and shown
// again exactly once, so a cancel after a release leaves the count as it was.
class DragCursor {
 public:
  void Hide();
  void Show();

 private:
  bool hidden_ = false;
};
