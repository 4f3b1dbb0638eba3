// Graph editor view navigation: the node list's scroll bar and pans, the
// time bar's two forms, the current frame's edge scrolling, the time-and-row
// and time-and-value pans, the answer to time scrubbing and the frame
// read-out. Only view state and the current frame change here.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "scene/actobj.h"
#include "scene/doc.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"
#include "viewmodel/graph/gredit.h"
#include "viewmodel/base/timescrub.h"
#include "commands/menucmd.h"

using namespace zv;

// Farthest scroll distance in pixels, as a positive number; callers clamp yOffset to between minus
// this and 0. Partly visible rows are not counted, so the last row can be brought fully into view:
// 12 rows of 18 px in a 100 px list show 5 whole rows and give 7 * 18 = 126.
int32_t Gredit::MaxListScroll(int32_t rowCount, int32_t height) const {
  const int32_t r = RowHeight();
  return std::max(rowCount - height / r, 0) * r;
}

// ---------------------------------------------------------------- node list

void Gredit::MouseListScroll(const GreditEvent& e, GreditAction& a) {
  std::unique_ptr<ChannelRoot> root(NewChannelRoot());
  const int32_t H = listScrollRect.top - listScrollRect.bottom, R = root->endRow, r = RowHeight();
  const int32_t maxScroll = MaxListScroll(R, H);
  const int32_t y = listScrollRect.top - (clientH - e.y - 1);  // down from the bar's top
  // Going back to the top divides by nothing, so it can come ahead of the test for an empty bar or
  // list.
  if (e.kind == GRED_EV_RIGHT_DOWN) {
    yOffset = 0;
    a.redraw = true;
    return;
  }
  if (H <= 0 || R <= 0) return;
  if (e.kind == GRED_EV_LEFT_DOUBLE) {
    const int32_t P = H / r;
    // The clicked point is turned into a list pixel, then half a page is taken off to centre it.
    // With r = 18, R = 100, H = 200 and y = 100 that is 900 - 99 = 801, so yOffset becomes -801.
    yOffset = -static_cast<int32_t>(std::lround(static_cast<double>(r) * R / H * y - P * 0.5 * r));
    yOffset = std::clamp(yOffset, -maxScroll, 0);
    a.redraw = true;
    return;
  }
  if (e.kind != GRED_EV_LEFT_DOWN && e.kind != GRED_EV_MIDDLE_DOWN) return;
  const int32_t P = H / r, first = yOffset / -r;
  // The thumb's ends, measured down the bar with the inner length H - 2 that GreditListScrollBar
  // also uses, so that presses follow the drawn thumb.
  const double top = static_cast<double>(first) * (H - 2) / R, bottom = static_cast<double>(first + P) * (H - 2) / R + 1;
  if (y < top) {
    yOffset += P * r;  // a page up
  } else if (y > bottom) {
    yOffset -= P * r;
  } else {
    // NavDrag adds the whole travel since the press to this saved offset on each move.
    pressYOffset = yOffset;
    dragStart[0] = e.x, dragStart[1] = e.y;
    dragMode = kDragListThumb;
    a.capture = true;
  }
  yOffset = std::clamp(yOffset, -maxScroll, 0);
  a.redraw = true;
}

// Acts on a change of state alone, so moving about within the thumb asks for no redraw. The timer
// started on entry lets KnobHoverTick drop the highlight when the pointer leaves without another
// move event.
void Gredit::HoverListThumb(int32_t x, int32_t gy, GreditAction& a) {
  const bool over = listThumbRect.Contains(x, gy);
  if (over == listThumbHot) return;
  listThumbHot = over;
  if (over) a.startTimer = kGredTimerKnobHover;
  a.redraw = true;
}

// The highlight and its timer last while the thumb is dragged, even with the pointer off it. If
// HoverListThumb has already cleared the flag, the tick stops the timer and skips the redraw.
void Gredit::KnobHoverTick(int32_t x, int32_t gy, GreditAction& a) {
  if (listThumbRect.Contains(x, gy) || dragMode == kDragListThumb) return;
  a.stopTimer = kGredTimerKnobHover;
  if (listThumbHot) a.redraw = true;
  listThumbHot = false;
}

// Stores what later moves and a cancel measure from. With time locked to the main bar, scale and
// offset are read from that bar, because PanTimeFromPress then moves its offset and not
// timeScroll.
void Gredit::StartPan(const GreditEvent& e, GreditAction& a, int32_t mode) {
  dragMode = mode;
  dragStart[0] = cursorHome[0] = e.x, dragStart[1] = cursorHome[1] = e.y;
  pressXOffset = xOffset, pressYOffset = yOffset;
  pressPpf = lockTimeToMain ? MainBar().tbarScale : pxPerFrame;
  pressScroll = lockTimeToMain ? MainBar().tbarOffset : timeScroll;
  valuePanTotal = 0, valuePanY = e.y;
  moved = false;
  a.capture = true;
}

// Working from the press and not from the last move means that travel lost to ClampTimeScroll at
// an end is regained when the pointer comes back. The two stores run opposite ways: 10 px to the
// right adds 10 to tbarOffset but takes 10 from timeScroll.
void Gredit::PanTimeFromPress(int32_t x) {
  // The frames follow the pointer from where they were at the press.
  RestoreTimeMapping();
  if (lockTimeToMain)
    MainBar().tbarOffset = static_cast<int32_t>(pressScroll) + (x - dragStart[0]);
  else
    timeScroll = pressScroll - (x - dragStart[0]);
  ClampTimeScroll();
}

// ---------------------------------------------------------------- time bar

double Gredit::BarX(double frame) const {
  // The range fills the bar less one pixel at each side, with last + 1 at the far end. For left 0,
  // right 102 and frames 0 to 49, frame 25 lies at 100 * 25 / 50 + 1 = 51.
  int32_t first = 0, last = 0;
  FrameRange(first, last, false);
  const GreditRect& B = timeBarRect;
  return (B.right - 1 - (B.left + 1)) * (frame - first) / (last - first + 1.0) + B.left + 1;
}

// Inverse of BarX, rounded to the nearest frame: x = 51 in that example gives 25 again. The result
// is not clamped, so an x off the bar gives a frame outside the range. A bar without inner width
// returns the first frame, which avoids a division by zero.
int32_t Gredit::BarFrame(int32_t x) const {
  int32_t first = 0, last = 0;
  FrameRange(first, last, false);
  const GreditRect& B = timeBarRect;
  const double span = B.right - 1 - (B.left + 1);
  if (!(span > 0)) return first;
  return static_cast<int32_t>(std::lround((x - (B.left + 1)) * (last - first + 1.0) / span + first));
}

void Gredit::MouseTimeBar(const GreditEvent& e, GreditAction& a) {
  if (e.kind == GRED_EV_MIDDLE_DOWN) {
    StartPan(e, a, kDragTimePan);
    return;
  }
  if (show_time_slider) {
    if (e.kind == GRED_EV_RIGHT_DOWN) {
      StartViewDrag(e, a);
      return;
    }
    if (e.kind != GRED_EV_LEFT_DOWN) return;
    // The old frame has to be saved before the next line replaces it.
    pressFrame = doc->currentFrame;
    SetCurrentFrame(*doc, static_cast<int32_t>(std::lround(XToFrame(e.x))));
    dragMode = kDragFrame;
    a.capture = a.redrawAll = true;
    ShowFrameReadout(false);
    return;
  }
  const double xm = std::round(BarX(doc->currentFrame));
  const bool onMarker = std::fabs(e.x - xm) <= S(3);
  if (e.kind == GRED_EV_SET_CURSOR) {
    a.cursor = onMarker ? kGredCursorSizeWE : kGredCursorArrow, a.result = 1;
    return;
  }
  if (e.kind == GRED_EV_LEFT_DOUBLE) {
    ScrollToBarX(e.x);
    a.redrawAll = true;
    return;
  }
  if (e.kind == GRED_EV_RIGHT_DOWN) {
    FitTimeRange(false);
    a.redrawAll = true;
    return;
  }
  if (e.kind != GRED_EV_LEFT_DOWN) return;
  // Tested ahead of the view box, because a marker lying inside the box could not be grabbed
  // otherwise.
  if (onMarker) {
    pressFrame = doc->currentFrame;
    dragMode = kDragBarMarker;
    a.capture = true;
    return;
  }
  const double boxL = BarX(XToFrame(canvasRect.left)), boxR = BarX(XToFrame(canvasRect.right));
  if (e.x >= boxL && e.x <= boxR) {
    StartPan(e, a, kDragBarBox);
    return;
  }
  // Page by the view's own width toward the click.
  int32_t v0 = 0, v1 = 0;
  VisibleFrames(v0, v1);
  const int32_t w = v1 - v0 + 1;
  // The frame one view width away is put under the same x, which shifts the whole view by w. With
  // frames 20 to 39 in view, a click to the right of the box moves it to 40 to 59, before
  // clamping.
  SetFrameAtX(XToFrame(e.x) + (e.x < boxL ? -w : w), e.x);
  ClampTimeScroll();
  a.redrawAll = true;
}

// ---------------------------------------------------------------- drags

void Gredit::NavDrag(const GreditEvent& e, GreditAction& a, int32_t mode, bool cancel) {
  std::unique_ptr<ChannelRoot> root(NewChannelRoot());
  const int32_t rows = root->endRow;
  if (cancel) {
    xOffset = pressXOffset, yOffset = pressYOffset;
    if (mode == kDragBarMarker) {
      SetCurrentFrame(*doc, pressFrame);
      ShowFrameReadout(true);
    }
    if (mode == kDragBarBox || mode == kDragRowPan || mode == kDragValuePan) RestoreTimeMapping();
    // Value pans are applied step by step, so a cancel undoes them with one opposite shift of the
    // summed travel.
    if (mode == kDragValuePan && valuePanTotal) {
      const double k = 1.04 / std::abs(canvasRect.top - canvasRect.bottom);
      ZoomValuesTo(root.get(), -k * valuePanTotal, 1 - k * valuePanTotal);
    }
    a.redrawAll = true;
    a.release = e.kind == GRED_EV_RIGHT_DOWN;
    return;
  }
  const bool middle = mode == kDragListPan || mode == kDragRowPan || mode == kDragValuePan;
  // The list, row and value pans end on the middle button's release alone; other modes accept the
  // left or the middle button.
  const bool up = middle ? e.kind == GRED_EV_MIDDLE_UP : (e.kind == GRED_EV_LEFT_UP || e.kind == GRED_EV_MIDDLE_UP);
  if (up) {
    dragMode = 0;
    if (mode == kDragBarMarker) ShowFrameReadout(true);
    a.release = a.redrawAll = true;
    return;
  }
  if (e.kind != GRED_EV_MOVE) return;
  const int32_t r = RowHeight();
  switch (mode) {
    case kDragListThumb: {
      const int32_t H = listScrollRect.top - listScrollRect.bottom;
      if (H <= 0) return;
      // One bar pixel stands for r * rows / H list pixels, for example 18 * 100 / 200 = 9. Moving
      // down makes yOffset more negative.
      yOffset = pressYOffset - static_cast<int32_t>(std::lround((e.y - dragStart[1]) * static_cast<double>(r) * rows / H));
      yOffset = std::clamp(yOffset, -MaxListScroll(rows, H), 0);
      break;
    }
    case kDragListPan:
      // Neither offset may rise above 0, which would open a gap before the first column or row.
      xOffset = std::min(pressXOffset + e.x - dragStart[0], 0);
      yOffset = std::max(std::min(pressYOffset + e.y - dragStart[1], 0),
                         -MaxListScroll(rows, nodeListRect.top - nodeListRect.bottom));
      a.wrap = 2;
      break;
    case kDragBarBox:
      ScrollToBarX(e.x);
      break;
    case kDragBarMarker: {
      const int32_t d = BarFrame(e.x);
      // When the marker's frame is out of view, the view scrolls just far enough to hold it at the
      // nearer canvas edge.
      if (d < XToFrame(canvasRect.left))
        SetFrameAtX(d, canvasRect.left);
      else if (d > XToFrame(canvasRect.right))
        SetFrameAtX(d, canvasRect.right);
      ClampTimeScroll();
      SetCurrentFrame(*doc, d);
      ShowFrameReadout(false);
      break;
    }
    case kDragRowPan:
    case kDragValuePan: {
      PanTimeFromPress(e.x);
      if (mode == kDragRowPan) {
        yOffset = std::max(std::min(pressYOffset + e.y - dragStart[1], 0),
                           -MaxListScroll(rows, nodeListRect.top - nodeListRect.bottom));
      } else if (const int32_t dy = e.y - valuePanY) {
        // The step since the last move is applied here, and the total is kept for a cancel.
        valuePanTotal += dy, valuePanY = e.y;
        const double k = 1.04 / std::abs(canvasRect.top - canvasRect.bottom);
        ZoomValuesTo(root.get(), k * dy, 1 + k * dy);
      }
      break;
    }
    default:
      return;
  }
  a.redrawAll = true;
}

// ---------------------------------------------------------------- frames

void Gredit::ScrubToFrame(int32_t frame) {
  SetCurrentFrame(*doc, frame);
  // The view stays put while the frame is within the middle 70% of the canvas; beyond that it
  // scrolls to bring the frame to the nearer limit. For a canvas from 200 to 1200 the limits are
  // 350 and 1050.
  const double xL = 0.85 * canvasRect.left + 0.15 * canvasRect.right;
  const double xR = 0.15 * canvasRect.left + 0.85 * canvasRect.right;
  if (frame < XToFrame(xL))
    SetFrameAtX(frame, std::round(xL));
  else if (frame > XToFrame(xR))
    SetFrameAtX(frame, std::round(xR));
}

// An empty result means there is nothing to report: no document, no frame range, or a current
// frame outside the shot.
std::string Gredit::FrameReadout() const {
  if (!doc) return {};
  SceneDoc& d = *doc;
  const int32_t shot = d.activeShot, o = d.activeObject, cur = d.currentFrame;
  const ShotRow row(d, shot);
  if (!row.HasFrameRange()) return {};
  const int32_t first = row.Start(), last = row.End();
  if (cur < first || cur > last) return {};
  // The last frame has no successor, so there a tracker need be ongoing on that one frame alone.
  const int32_t next = cur < last ? cur + 1 : cur;
  TrkAxs& trk = Trk(d);
  int32_t normal = 0, far = 0;
  const int32_t n = trk.NTrkInObj(o);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t t = trk.NthObjTrk(o, i);
    Point p;
    double fom = 0;
    auto ongoing = [&](int32_t f) { return (trk.GetTrkFrame(t, f, p, fom, false) & 4) && trk.IsTrkEnabled(t, f); };
    if (!ongoing(cur) || !ongoing(next)) continue;
    ++(trk.IsTrkFar(t) ? far : normal);
  }
  char text[96];
  // The number shown is shifted by the shot's first frame number: frame 10 of a shot numbered from
  // 1001 reads 1011.
  std::snprintf(text, sizeof text, "Frame %d:  %d normal, %d far, ongoing trackers",
                cur + ShotFirstFrameNumber(d, shot), normal, far);
  return text;
}

void Gredit::ShowFrameReadout(bool clear) {
  if (!doc) return;
  // The temporary string lives until this call ends, so the pointer must not be kept beyond it.
  hooks.SetStatusText(*doc, clear ? "" : FrameReadout().c_str());
}
