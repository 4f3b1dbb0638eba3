// Painting shared by the room bar and the tab strip: text widths, the current
// tab's shaded face and the strip's bottom line, in the tab colours.
#pragma once

#include "controls/gui.h"

#include <cstdint>
#include <string>

#include "prefs/colors.h"

int32_t TabTextWidth(HDC dc, const std::string& text);
void FillCurrentTabFace(HDC dc, const RECT& r);
void TabBottomLine(HDC dc, const RECT& client);

// One WM_PAINT of a tab strip: the client area filled with the background,
// text drawn transparent in the dialog font; the end restores the context.
class TabPaint {
 public:
  TabPaint(HWND hwnd, int32_t hidpi);
  ~TabPaint();
  TabPaint(const TabPaint&) = delete;
  TabPaint& operator=(const TabPaint&) = delete;
  HDC dc;
  RECT client;

 private:
  HWND hwnd_;
  PAINTSTRUCT ps_;
  int oldMode_;
  COLORREF oldColor_;
  HGDIOBJ oldFont_;
};
