// Geometry and mouse rules of the scroll bar that the program's scrolling
// windows draw inside their client area: the thumb for a page of V pixels at
// position P of T pixels of content, paging, thumb drags and double-click
// jumps. Positions are pixel offsets of the first visible content pixel.
#pragma once

#include <cstdint>
#include <optional>

// What the bar is drawn over: the track's top and bottom (client y), the DPI
// shift (sizes double on high DPI), the visible extent V, the total extent T,
// the position P and the page overlap (one row).
struct ScrollMetrics {
  int32_t trackTop = 0, trackBottom = 0;
  int32_t dpiShift = 0;
  int32_t view = 0, total = 0, top = 0;
  int32_t overlap = 0;
};

struct ThumbGeom {
  bool shown = false;  // false: nothing to scroll, or no room for a thumb
  int32_t top = 0, bottom = 0;
  bool minimum = false;  // the thumb has its minimum length
  double ratio = 0;      // content pixels per track pixel for drags
};

// The thumb, or none when the content fits, the view is empty or the track
// is not longer than the minimum thumb (20 pixels, doubled on high DPI).
ThumbGeom ComputeThumb(const ScrollMetrics& m);
// Clamps to 0 .. max(0, T - V).
int32_t ClampScrollTop(double pos, int32_t view, int32_t total);

// The drag state of one bar, and what each mouse message does to the
// position: every answer is the new clamped position, or none.
class ScrollBarCore {
 public:
  // A press in the track: pages above or below the thumb, or starts a drag on it.
  std::optional<int32_t> Press(const ScrollMetrics& m, int32_t y);
  std::optional<int32_t> Move(const ScrollMetrics& m, int32_t y);
  // Centres the thumb on y.
  std::optional<int32_t> DoubleClick(const ScrollMetrics& m, int32_t y);
  // The button release ends the drag where it is.
  void Release() { dragging = 0; }
  // Losing the capture cancels a drag: back to where it began.
  std::optional<int32_t> CaptureLost(const ScrollMetrics& m);

  int32_t dragging = 0;
  int32_t dragStartY = 0;
  int32_t dragStartTop = 0;
};
