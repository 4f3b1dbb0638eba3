// Base of the program's scrolling windows: one vertical scroll bar drawn
// inside the subclass's client area, with hover highlight, thumb drags,
// paging and double-click jumps. The subclass answers the extents.
//
// Every subclass window procedure calls OnScrollHover first; when it answers
// true it returns OnScrollMouse for the message and does nothing else. The
// subclass calls PaintScrollBar at the end of its own painting.
#pragma once

#include "controls/gui.h"

#include <cstdint>

#include "uikit/scrollbar.h"

class RScroll {
 public:
  RScroll() = default;
  virtual ~RScroll() = default;
  RScroll(const RScroll&) = delete;
  RScroll& operator=(const RScroll&) = delete;

  virtual int32_t ScrollTop() = 0;
  virtual int32_t ViewExtent() = 0;
  virtual int32_t ContentExtent() = 0;
  virtual int32_t PaintExtent() { return ContentExtent(); }
  virtual int32_t PageOverlap() = 0;
  // Turns the client rectangle into the bar's track rectangle.
  virtual void BarRect(RECT& rect) = 0;
  virtual int32_t ClassConstant() = 0;
  virtual bool CaptureOnDrag() { return true; }
  virtual void SetScrollTop(int32_t top) = 0;
  virtual void Redraw() = 0;
  virtual int32_t DpiShift() = 0;

  bool OnScrollHover(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  LRESULT OnScrollMouse(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  void PaintScrollBar(HWND hwnd, HDC dc);

  int32_t hovering = 0;
  RECT knobRect{0, 0, -1, -1};
  ScrollBarCore bar;

 private:
  ScrollMetrics Metrics(HWND hwnd, int32_t total);
};

// Timer id of the hover highlight in every scrolling window.
constexpr UINT_PTR kScrollHoverTimer = 2;
