#include "app/tabpaint.h"

#include "controls/butt.h"
#include "controls/fonts.h"
#include "controls/prefgdi.h"
#include "controls/text.h"

int32_t TabTextWidth(HDC dc, const std::string& text) {
  RECT r = {0, 0, 0, 0};
  DrawTextU8(dc, text.c_str(), -1, &r, DT_CALCRECT | DT_NOPREFIX | DT_SINGLELINE);
  return r.right - r.left;
}

void FillCurrentTabFace(HDC dc, const RECT& r) {
  PaintButtonFace(dc, r, PrefColorRef(PREFCOLOR_BUTTON_TOP), PrefColorRef(PREFCOLOR_BUTTON_INTERIOR),
                  PrefColorRef(PREFCOLOR_UI_BACKGROUND), 0.3);
  HGDIOBJ old = SelectObject(dc, PrefPen(PREFCOLOR_TAB_BOTTOM_BAR, 0));
  MoveToEx(dc, r.left, r.bottom - 1, nullptr);
  LineTo(dc, r.left, r.top);
  LineTo(dc, r.right - 1, r.top);
  LineTo(dc, r.right - 1, r.bottom);
  SelectObject(dc, old);
}

void TabBottomLine(HDC dc, const RECT& client) {
  HGDIOBJ old = SelectObject(dc, PrefPen(PREFCOLOR_TAB_BOTTOM_BAR, 0));
  MoveToEx(dc, client.left, client.bottom - 1, nullptr);
  LineTo(dc, client.right, client.bottom - 1);
  SelectObject(dc, old);
}

TabPaint::TabPaint(HWND hwnd, int32_t hidpi) : hwnd_(hwnd) {
  dc = BeginPaint(hwnd, &ps_);
  GetClientRect(hwnd, &client);
  oldMode_ = SetBkMode(dc, TRANSPARENT);
  oldColor_ = GetTextColor(dc);
  oldFont_ = SelectObject(dc, DialogFontFor(hidpi));
  FillRect(dc, &client, PrefBrush(PREFCOLOR_UI_BACKGROUND));
}

TabPaint::~TabPaint() {
  SelectObject(dc, oldFont_);
  SetTextColor(dc, oldColor_);
  SetBkMode(dc, oldMode_);
  EndPaint(hwnd_, &ps_);
}
