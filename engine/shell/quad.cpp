/*
 * Works on the live panes of the document's view area. A pane's edges exist as fractions of the
 * area, as raw pixel rectangles and as a work copy that a drag step fills and tests before taking
 * it over. BeginPaneDrag saves the fractions, DragPaneEdges moves the edges step by step and
 * CancelPaneDrag puts the saved fractions back. MaximisePane instead swaps the whole layout and
 * uses PreviousLayout to find the way back.
 */
#include "shell/quad.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "scene/doc.h"
#include "shell/layouts.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/base/viewhooks.h"

int32_t PreviousLayout = -1;

int32_t PaneButtonWidth(const SceneDoc& doc) { return UiState(doc).high_dpi ? 36 : 18; }

int32_t PaneHitTest(SceneDoc& doc, int32_t x, int32_t y, int32_t& pane) {
  const int32_t g = GapUnit(doc);
  const int32_t w = PaneButtonWidth(doc);
  const auto& live = ViewArea(doc).live;
  int32_t flags = PANEHIT_NONE;
  pane = -1;
  for (size_t i = 0; i < live.size(); ++i) {
    const LivePane& p = live[i];
    // Fractions of exactly 0 and 1 mark the outer border of the area, which is not a gap and
    // cannot be dragged.
    if ((p.ulfx != 0 && std::abs(p.raw.left - x) <= g) || (p.lrfx != 1 && std::abs(p.raw.right - x) <= g))
      flags |= PANEHIT_VGAP;
    if ((p.ulfy != 0 && std::abs(p.raw.top - y) <= g) || (p.lrfy != 1 && std::abs(p.raw.bottom - y) <= g))
      flags |= PANEHIT_HGAP;
    // The button strip lies above the pane's window: with g = 3 and win.top = 50 it covers y from
    // 43 to 50. A button hit returns at once and overrides gap flags already gathered.
    if (p.win.top - 2 * g - 1 <= y && y <= p.win.top) {
      if (p.win.left <= x && x < p.win.left + w) {
        pane = static_cast<int32_t>(i);
        return PANEHIT_KIND;
      }
      if (p.win.right - w <= x && x < p.win.right) {
        pane = static_cast<int32_t>(i);
        return PANEHIT_MAXIMISE;
      }
    }
  }
  return flags;
}

bool DragPaneEdges(SceneDoc& doc, int32_t ox, int32_t oy, int32_t nx, int32_t ny, int32_t width, int32_t height,
                   bool shift, bool control) {
  if (ox == nx && oy == ny) return false;
  // The fractions divide by the size: an area without one cannot be dragged in.
  if (width <= 0 || height <= 0) return false;
  const int32_t g = GapUnit(doc);
  auto& live = ViewArea(doc).live;
  std::vector<int32_t> hs(live.size(), 0), vs(live.size(), 0);
  for (size_t i = 0; i < live.size(); ++i) {
    LivePane& p = live[i];
    p.work = p.raw;
    if ((shift || control) && !(p.raw.left - g <= ox && ox < p.raw.right + g && p.raw.top - g <= oy &&
                                oy < p.raw.bottom + g))
      continue;
    if (p.ulfx != 0 && std::abs(p.raw.left - ox) <= g) {
      p.work.left = nx;
      // 1 means the pane grows in this direction, -1 that it shrinks: raw.left 100 dragged to 120
      // gives -1.
      hs[i] = nx < p.raw.left ? 1 : (nx > p.raw.left ? -1 : 0);
    }
    if (p.lrfx != 1 && std::abs(p.raw.right - ox) <= g) {
      p.work.right = nx;
      hs[i] = nx < p.raw.right ? -1 : (nx > p.raw.right ? 1 : 0);
    }
    if (p.ulfy != 0 && std::abs(p.raw.top - oy) <= g) {
      p.work.top = ny;
      vs[i] = ny < p.raw.top ? 1 : (ny > p.raw.top ? -1 : 0);
    }
    if (p.lrfy != 1 && std::abs(p.raw.bottom - oy) <= g) {
      p.work.bottom = ny;
      vs[i] = ny < p.raw.bottom ? -1 : (ny > p.raw.bottom ? 1 : 0);
    }
  }
  // A tenth of the area, but at least 16: width 1000 gives 100, width 120 gives 16.
  const int32_t minW = control ? 16 : std::max<int32_t>(16, static_cast<int32_t>(std::lround(0.1 * width)));
  const int32_t minH = control ? 16 : std::max<int32_t>(16, static_cast<int32_t>(std::lround(0.1 * height)));
  for (size_t i = 0; i < live.size(); ++i) {
    const PxRect& r = live[i].work;
    // Just the shrinking panes are held to the minimum, so a pane that is already smaller can
    // still be enlarged.
    if (r.right - r.left < minW && hs[i] < 0) return false;
    if (r.bottom - r.top < minH && vs[i] < 0) return false;
  }
  for (size_t i = 0; i < live.size(); ++i) {
    const PxRect& a = live[i].work;
    if (a.right <= a.left || a.bottom <= a.top) continue;
    for (size_t j = i + 1; j < live.size(); ++j) {
      const PxRect& b = live[j].work;
      if (b.right <= b.left || b.bottom <= b.top) continue;
      // The strict comparisons let panes share an edge; a common area of one pixel or more refuses
      // the step.
      if (std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom))
        return false;
    }
  }
  // Reached after the tests have passed, so a refused step leaves the fractions and raw rectangles
  // as they were.
  for (LivePane& p : live) {
    p.ulfx = static_cast<double>(p.work.left) / width;
    p.ulfy = static_cast<double>(p.work.top) / height;
    p.lrfx = static_cast<double>(p.work.right) / width;
    p.lrfy = static_cast<double>(p.work.bottom) / height;
    p.raw = p.work;
  }
  return true;
}

void BeginPaneDrag(SceneDoc& doc, int32_t mode, int32_t x, int32_t y) {
  ViewAreaState& area = ViewArea(doc);
  area.drag_mode = mode;
  area.last_x = x;
  area.last_y = y;
  for (LivePane& p : area.live) p.sulfx = p.ulfx, p.sulfy = p.ulfy, p.slrfx = p.lrfx, p.slrfy = p.lrfy;
}

void CancelPaneDrag(SceneDoc& doc) {
  ViewAreaState& area = ViewArea(doc);
  area.drag_mode = 0;
  for (LivePane& p : area.live) p.ulfx = p.sulfx, p.ulfy = p.sulfy, p.lrfx = p.slrfx, p.lrfy = p.slrfy;
}

void ResetPaneSplit(SceneDoc& doc) {
  for (LivePane& p : ViewArea(doc).live) p.ulfx = p.ulfrx, p.ulfy = p.ulfry, p.lrfx = p.lrfrx, p.lrfy = p.lrfry;
}

bool MaximisePane(SceneDoc& doc, int32_t pane) {
  ViewAreaState& area = ViewArea(doc);
  const int32_t n = static_cast<int32_t>(LayoutTable.size());
  int32_t target = -1;
  if (area.live.size() == 1) {
    target = PreviousLayout;
    // With no layout remembered yet, Quad becomes the one to return to.
    if (target < 0) {
      target = FindLayout("Quad");
      PreviousLayout = target;
    }
    if (target < 0 || target >= n) return false;
  } else {
    if (pane < 0 || pane >= static_cast<int32_t>(area.live.size())) return false;
    const int32_t kind = area.live[pane].kind;
    target = FindLayout(KindInfo(kind).display);
    if (target < 0 && kind == VKIND_PHASE) target = FindLayout("Phase Editor");
    // Recorded before currentLayout changes below, and left alone when no layout matches the
    // pane's kind.
    if (target >= 0) PreviousLayout = UiState(doc).currentLayout;
  }
  if (target >= 0) {
    // The panes are stored while currentLayout still names the layout they belong to.
    StoreCurrentPanes(doc);
    UiState(doc).currentLayout = target;
    CreateLayoutViews(doc);
  }
  CurrentViewHooks().RefreshPlayBar(doc, false);
  return true;
}
