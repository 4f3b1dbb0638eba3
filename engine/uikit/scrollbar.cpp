/*
 * Translates between content positions and track pixels. The thumb is computed afresh from the
 * metrics at each mouse event, and only the drag's start is remembered between events. New
 * positions are returned, not stored, so the caller has to pass the current one in top each time.
 */
#include "uikit/scrollbar.h"

#include <algorithm>

#include "uikit/spinval.h"

ThumbGeom ComputeThumb(const ScrollMetrics& m) {
  ThumbGeom g;
  const int32_t t = m.trackTop;
  const int32_t h = m.trackBottom - m.trackTop;
  const int32_t one = 1 << m.dpiShift;
  const int32_t minLen = 20 << m.dpiShift;
  const int32_t v = m.view, total = m.total, p = m.top;
  // Nothing to scroll, an empty view, or a track without room for a thumb.
  if (v >= total || v <= 0 || h <= minLen || total - one <= 0) return g;
  // A track of 100 with view 51, total 201 and top 50 gives a thumb from 25 to 50 and a ratio of
  // 2.
  const double scale = static_cast<double>(h) / (total - one);
  g.top = t + static_cast<int32_t>(RoundHalfEven(p * scale));
  g.bottom = t + static_cast<int32_t>(RoundHalfEven((static_cast<double>(p) + v - one) * scale));
  g.ratio = (total - one) / static_cast<double>(h);
  if (g.bottom - g.top < minLen) {
    g.minimum = true;
    // A thumb of fixed length travels h - minLen pixels for total - v of content, so the end of
    // the content still meets the end of the track. View 100 of 1100 on a track of 100 gives a
    // ratio of 12.5.
    g.top = t + static_cast<int32_t>(RoundHalfEven(p * static_cast<double>(h - minLen) / (total - v)));
    g.bottom = g.top + minLen - one;
    g.ratio = static_cast<double>(total - v) / (h - minLen);
  }
  g.shown = true;
  return g;
}

int32_t ClampScrollTop(double pos, int32_t view, int32_t total) {
  const double hi = std::max(0, total - view);
  // Written as a negation so that NaN also gives 0.
  if (!(pos > 0)) return 0;
  return static_cast<int32_t>(std::min(pos, hi));
}

std::optional<int32_t> ScrollBarCore::Press(const ScrollMetrics& m, int32_t y) {
  const ThumbGeom g = ComputeThumb(m);
  if (!g.shown) return std::nullopt;
  const int32_t page = m.view - m.overlap;
  if (y < g.top) return ClampScrollTop(static_cast<double>(m.top) - page, m.view, m.total);
  if (y > g.bottom) return ClampScrollTop(static_cast<double>(m.top) + page, m.view, m.total);
  // No position is returned here, so only dragging tells that a drag began.
  dragging = 1;
  dragStartTop = m.top;
  dragStartY = y;
  return std::nullopt;
}

std::optional<int32_t> ScrollBarCore::Move(const ScrollMetrics& m, int32_t y) {
  if (dragging != 1) return std::nullopt;
  const ThumbGeom g = ComputeThumb(m);
  if (!g.shown) return std::nullopt;
  // Reckoned from the drag's start, so rounding errors don't add up over many moves.
  return ClampScrollTop(dragStartTop + RoundHalfEven((y - dragStartY) * g.ratio), m.view, m.total);
}

std::optional<int32_t> ScrollBarCore::DoubleClick(const ScrollMetrics& m, int32_t y) {
  const ThumbGeom g = ComputeThumb(m);
  if (!g.shown) return std::nullopt;
  const double len = g.bottom - g.top;
  return ClampScrollTop(RoundHalfEven(((y - m.trackTop) - len / 2) * g.ratio), m.view, m.total);
}

std::optional<int32_t> ScrollBarCore::CaptureLost(const ScrollMetrics& m) {
  // Release has to come before the capture is given up, or the finished drag would be undone here.
  if (dragging != 1) return std::nullopt;
  dragging = 0;
  return ClampScrollTop(dragStartTop, m.view, m.total);
}
