/*
 * Runs a scroll bar drawn inside a window's own client area. OnScrollHover tracks the highlight
 * and decides whether a message belongs to the bar; OnScrollMouse then passes it to the shared bar
 * logic and applies the new top position. PaintScrollBar records the thumb's rectangle in
 * knobRect, which the hover test reads, so hovering follows what was last painted.
 */
#include "controls/gui.h"

#include "controls/rscroll.h"

#include "controls/dib.h"
#include "controls/prefgdi.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "uikit/ctlshapes.h"

namespace {
bool InRect(const RECT& r, int32_t x, int32_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }
// The cast to short keeps the sign: with the mouse captured, coordinates left of or above the
// window are negative.
int32_t X(LPARAM l) { return static_cast<short>(LOWORD(l)); }
int32_t Y(LPARAM l) { return static_cast<short>(HIWORD(l)); }
}  // namespace

ScrollMetrics RScroll::Metrics(HWND hwnd, int32_t total) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  BarRect(rc);
  ScrollMetrics m;
  m.trackTop = rc.top;
  m.trackBottom = rc.bottom;
  m.dpiShift = DpiShift();
  m.view = ViewExtent();
  m.total = total;
  m.top = ScrollTop();
  m.overlap = PageOverlap();
  return m;
}

bool RScroll::OnScrollHover(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_SIZE:
      // Right and bottom lie below left and top, so InRect fails for every point until the next
      // paint sets the thumb again.
      knobRect = RECT{0, 0, -1, -1};
      return false;
    case WM_MOUSEMOVE: {
      const bool inside = InRect(knobRect, X(lparam), Y(lparam));
      if (!hovering && inside) {
        hovering = 1;
        // A mouse that leaves the window sends it no more moves, so the timer checks the cursor
        // every 100 ms and takes the highlight away.
        SetTimer(hwnd, kScrollHoverTimer, 100, nullptr);
        Redraw();
      } else if (hovering && !inside && !bar.dragging) {
        hovering = 0;
        Redraw();
      }
      return bar.dragging != 0;
    }
    case WM_TIMER: {
      if (wparam != kScrollHoverTimer) return false;
      POINT p;
      GetCursorPos(&p);
      ScreenToClient(hwnd, &p);
      if (!InRect(knobRect, p.x, p.y) && !bar.dragging) {
        KillTimer(hwnd, kScrollHoverTimer);
        hovering = 0;
        Redraw();
      }
      return false;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (bar.dragging) return true;
      RECT rc;
      GetClientRect(hwnd, &rc);
      BarRect(rc);
      if (!InRect(rc, X(lparam), Y(lparam))) return false;
      // Only a bar with a thumb takes the press.
      return ComputeThumb(Metrics(hwnd, ContentExtent())).shown;
    }
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
      return bar.dragging != 0;
    default:
      return false;
  }
}

LRESULT RScroll::OnScrollMouse(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  (void)wparam;
  const ScrollMetrics m = Metrics(hwnd, ContentExtent());
  if (m.view >= m.total) return 0;
  std::optional<int32_t> next;
  switch (msg) {
    case WM_LBUTTONDOWN:
      next = bar.Press(m, Y(lparam));
      if (bar.dragging && CaptureOnDrag()) SetCapture(hwnd);
      break;
    case WM_MOUSEMOVE:
      next = bar.Move(m, Y(lparam));
      break;
    case WM_LBUTTONDBLCLK:
      next = bar.DoubleClick(m, Y(lparam));
      break;
    case WM_LBUTTONUP:
      if (bar.dragging) {
        // The drag ends before the capture goes, because ReleaseCapture sends WM_CAPTURECHANGED at
        // once and a drag still marked would be handled as a lost capture.
        bar.Release();
        if (CaptureOnDrag() && GetCapture() == hwnd) ReleaseCapture();
      }
      break;
    case WM_CAPTURECHANGED:
      next = bar.CaptureLost(m);
      break;
    default:
      break;
  }
  if (next) {
    SetScrollTop(*next);
    Redraw();
  }
  return 0;
}

void RScroll::PaintScrollBar(HWND hwnd, HDC dc) {
  const ScrollMetrics m = Metrics(hwnd, PaintExtent());
  if (m.view >= m.total) return;
  RECT track;
  GetClientRect(hwnd, &track);
  BarRect(track);
  FillRect(dc, &track, PrefBrush(PREFCOLOR_SCROLLER_BACK));
  const ThumbGeom g = ComputeThumb(m);
  if (!g.shown) {
    knobRect = RECT{0, 0, -1, -1};
    return;
  }
  knobRect = RECT{track.left, g.top, track.right, g.bottom};
  const int32_t knob = hovering ? PREFCOLOR_SCROLLER_HIGHL_KNOB : PREFCOLOR_SCROLLER_KNOB;
  if (!PrefInt(PREF_roundScroll)) {
    FillRect(dc, &knobRect, PrefBrush(knob));
    return;
  }
  const int32_t w = track.right - track.left, half = w >> 1;
  int32_t top = g.top, bottom = g.bottom;
  // The body stops half a width short of each end and the caps fill the rest. With width 8 and a
  // thumb from 10 to 40, the body runs from 14 to 36 and the caps start at 10 and 32. A thumb from
  // 10 to 16 is too short for a body, so both caps are centred on 13.
  if (bottom - top > 2 * half) {
    top += half;
    bottom -= half;
    RECT r{track.left, top, track.right, bottom};
    FillRect(dc, &r, PrefBrush(knob));
  } else {
    top = bottom = (top + bottom) / 2;
  }
  ScrollCap& cap = ScrollCapFor(hovering, DpiShift());
  cap.Prepare(w, w);
  const int32_t x = (track.left + track.right - w) / 2;
  DrawDingbat(dc, cap, x, top - half);
  DrawDingbat(dc, cap, x, bottom - half);
}
