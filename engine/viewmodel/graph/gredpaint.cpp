/*
 * Turns the graph editor's state into a GreditDrawList, a sequence of draw items whose points lie
 * in one shared float array. GreditPaint runs the passes from back to front: canvas background and
 * grid, curves or track bars, node list, number zone, scroll bar and time bar. Rectangles run
 * bottom-up, so top is greater than bottom, while list rows, scroll offsets and mouse positions
 * count downward and are flipped on the way in. WalkRows gives the list passes their row numbers,
 * and TrackNode follows the same order so that tracks line up with names. Painting also writes
 * state back: GreditGrid stores the visible frames in valueView, and GreditListScrollBar stores
 * the thumb's rectangle in the paint state.
 */
#include "viewmodel/graph/gredpaint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "prefs/colors.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "tracking/trkimp.h"
#include "commands/menucmd.h"

using namespace zv;

// Stored as two opposite corners, so the item has two points and not four.
GreditDraw& GreditDrawList::Rect(double x0, double y0, double x1, double y1, int32_t color, const GreditRect& clip,
                                 float alpha) {
  GreditDraw& d = Begin(GreditDrawKind::Rect, color, 1.0f, clip, alpha);
  Add(x0, y0);
  Add(x1, y1);
  return d;
}

// Opens a new item that starts at the current end of the point array. Points are pairs of floats,
// so 10 floats already stored make first = 5. Callers set further fields through the returned
// reference straight away, since a later Begin may move the items.
GreditDraw& GreditDrawList::Begin(GreditDrawKind kind, int32_t color, float width, const GreditRect& clip,
                                  float alpha) {
  GreditDraw d;
  d.kind = kind, d.color = color, d.width = width, d.clip = clip, d.alpha = alpha;
  d.first = static_cast<int32_t>(verts.size() / 2);
  items.push_back(d);
  return items.back();
}

// The point is counted for the newest item, so there must be one, and all points of an item have
// to be added before the next Begin, Rect, Text or Icon.
void GreditDrawList::Add(double x, double y) {
  verts.push_back(static_cast<float>(x));
  verts.push_back(static_cast<float>(y));
  ++items.back().count;
}

// One point anchors the string; a null text is stored as an empty one.
GreditDraw& GreditDrawList::Text(double x, double y, const char* text, int32_t color, const GreditRect& clip) {
  GreditDraw& d = Begin(GreditDrawKind::Text, color, 1.0f, clip);
  Add(x, y);
  d.text = text ? text : "";
  return d;
}

// Colour is left at 0 because the image comes from the sheet. Callers pass negative scales to
// mirror an icon.
GreditDraw& GreditDrawList::Icon(int8_t sheet, int32_t icon, double x, double y, const GreditRect& clip, double sx,
                                 double sy) {
  GreditDraw& d = Begin(GreditDrawKind::Icon, 0, 1.0f, clip);
  Add(x, y);
  d.sheet = sheet, d.icon = icon, d.sx = static_cast<float>(sx), d.sy = static_cast<float>(sy);
  return d;
}

// Paints a hatched band that starts at x and extends by w, to the left when w is negative. The
// hatch lines are at 45 degrees and half the width apart, so w = 20 gives one every 10 px. w must
// not be 0, since the loop advances by half of it.
void GreditTerminator(const Gredit& g, GreditDrawList& out, double x, double w) {
  const GreditRect& c = g.canvasRect;
  // The canvas's rows are bottom .. top inclusive.
  out.Rect(std::min(x, x + w), c.bottom, std::max(x, x + w), c.top + 1, PrefColor(PREFCOLOR_GRED_TERMINATOR_BACK), c);
  const double h = std::fabs(w) / 2;
  out.Begin(GreditDrawKind::Lines, PrefColor(PREFCOLOR_GRED_TERMINATOR_LINES), g.lineScale, c);
  // Starting below the canvas and ending above it lets slanted lines enter at both ends; the clip
  // rectangle trims them.
  for (double y = c.bottom - h; y <= c.top + h; y += h) {
    out.Add(x, y);
    out.Add(x + w, y - w);
  }
}

void GreditTerminators(const Gredit& g, GreditDrawList& out) {
  int32_t first = 0, last = 0;
  g.FrameRange(first, last, false);
  // Rounded away from the range on both sides, so the hatching does not cover part of the first or
  // last frame. The right end uses last + 1 because a frame reaches to the start of the next one.
  const double x0 = std::floor(g.FrameToX(first));
  if (g.canvasRect.left < x0) GreditTerminator(g, out, x0, -20);
  const double x1 = std::ceil(g.FrameToX(last + 1.0));
  if (x1 < g.canvasRect.right) GreditTerminator(g, out, x1, 20);
}

// The bare canvas alone, with background colour and range ends but no grid, curves or lists.
void GreditPaintFrame(const Gredit& g, GreditDrawList& out) {
  out.clearColor = PrefColor(PREFCOLOR_GRED_BACK);
  GreditTerminators(g, out);
}

// ---------------------------------------------------------------- curve canvas

namespace {

int32_t Color(int32_t index) { return PrefColor(index); }

// The active shot's frames visible on the canvas, clamped to the range.
void VisibleRange(const Gredit& g, int32_t& first, int32_t& last) {
  int32_t a = 0, b = 0;
  g.FrameRange(a, b, false);
  g.VisibleFrames(first, last);
  // A shot wholly out of view leaves last below first, which callers must take as empty: range 0
  // to 9 with 20 to 40 in view gives 20 and 9.
  first = std::max(first, a), last = std::min(last, b);
}

// Calls f(node, channel, depth, row) for every list row under a node:
// the node row with channel -1, then, when exposed, its channel rows, then its children.
template <class F>
int32_t WalkRows(const Gredit& g, ChannelNode* node, int32_t depth, int32_t row, F& f) {
  f(node, -1, depth, row++);
  // A collapsed node takes up one row and its subtree none. The row number advances whether or not
  // the callback paints, so a callback may skip rows without shifting those after it.
  if (!node->IsExpanded(g.instance)) return row;
  const int32_t nc = node->NumChannels();
  for (int32_t c = 0; c < nc; ++c)
    if (g.ChannelHasRow(node, c)) f(node, c, depth + 1, row++);
  const int32_t n = node->NumChildren();
  for (int32_t i = 0; i < n; ++i)
    if (ChannelNode* ch = node->Child(i)) row = WalkRows(g, ch, depth + 1, row, f);
  // Returns the next free row, from which the caller goes on with the next sibling.
  return row;
}

void FreeTab(Tab<ChannelCurve*>& t) { FreeCurves(t); }

}  // namespace

GreditPaintState GreditPaintPrefs() {
  GreditPaintState st;
  st.antiAlias = PrefInt(PREF_aagred, 1) != 0;
  // The clamp keeps a stray preference from making curves vanish or flood the canvas.
  st.aaLineWidth = std::clamp(PrefDouble(PREF_aagrlinewidth, 1.5), 0.5, 10.0);
  st.roundScroll = PrefInt(PREF_roundScroll, 1) != 0;
  return st;
}

double GreditHeightToY(const Gredit& g, double n) {
  const GreditRect& c = g.canvasRect;
  return c.bottom + (n - g.valueView[1]) / (g.valueView[3] - g.valueView[1]) * (c.top - c.bottom);
}

// Each channel first goes through its own mapping to a normalised height, which lets channels with
// unlike units share one canvas.
double GreditValueToY(const Gredit& g, ChannelNode* node, int32_t channel, double v) {
  return GreditHeightToY(g, g.ValueToHeight(node, channel, v));
}

// Picks the smallest step of 1, 2 or 5 times a power of ten whose lines are at least 50 px apart,
// doubled for each dpiShift. At p = 20 px per frame, q = ceil(2.5) = 3, so minor is 5 and major
// 10; at p = 8, q = 7 gives 10 and 100. A scale of zero or less falls back to 1 and 10.
void GreditGridSteps(double p, int32_t dpiShift, int32_t& minor, int32_t& major) {
  const double q = p > 0 ? std::ceil((50 << dpiShift) / p) : 1;
  for (int64_t decade = 1;; decade *= 10) {
    for (int64_t m : {1, 2, 5}) {
      if (m * decade >= q || decade > 100000000) {
        minor = static_cast<int32_t>(m * decade);
        major = static_cast<int32_t>(10 * decade);
        return;
      }
    }
  }
}

// Chooses the largest number of bands t that are each at least 50 px high, doubled for each
// dpiShift, and the step u between strong lines. A height of 400 gives t = 8 and u = 4, so the
// strong lines fall at 0, 0.5 and 1. Each u divides its t, which makes both the bottom and the top
// line strong; keep that when editing the tables.
void GreditValueDivisions(int32_t h, int32_t dpiShift, int32_t& t, int32_t& u) {
  static const int32_t kT[] = {24, 20, 16, 12, 10, 8, 6, 4, 2, 1}, kU[] = {6, 5, 4, 3, 5, 4, 3, 2, 1, 1};
  const double H = std::max(h, 1);
  for (int32_t i = 0; i < 10; ++i)
    if (H / kT[i] >= (50 << dpiShift)) {
      t = kT[i], u = kU[i];
      return;
    }
  t = 1, u = 1;
}

// Finds how many frames 50 px cover and takes the next larger 1-2-5 step for the labels, with a
// finer step for the ticks. For 240 frames on 1000 px, e = 12, so labels come every 20 frames and
// ticks every 5. In these steps the tick divides the label, so each label falls on a tick.
void GreditTickSteps(int32_t n, int32_t w, int32_t& label, int32_t& tick) {
  label = tick = 1;
  if (n <= 0 || w <= 0) return;
  const int64_t e = static_cast<int64_t>(std::ceil(50.0 * n / w));
  for (int64_t v = 1; v <= 1000000; v *= 10) {
    if (e < v) {
      label = static_cast<int32_t>(v), tick = v < 5 ? 1 : static_cast<int32_t>(v / 5);
      return;
    }
    if (e < 2 * v) {
      label = static_cast<int32_t>(2 * v), tick = v < 2 ? 1 : static_cast<int32_t>(v / 2);
      return;
    }
    if (e < 5 * v) {
      label = static_cast<int32_t>(5 * v), tick = static_cast<int32_t>(v);
      return;
    }
  }
  label = n, tick = 1;
}

void GreditFrameBackground(const Gredit& g, GreditDrawList& out) {
  const SceneDoc* doc = g.doc;
  if (!doc) return;
  int32_t a = 0, b = 0;
  VisibleRange(g, a, b);
  if (b < a) return;
  static const int32_t kColors[5] = {278, 38, 37, 117, 36};
  std::vector<int32_t> idx;
  TrkCountColors(*g.doc, a, b, kColors, idx);
  const GreditRect& c = g.canvasRect;
  // The table is indexed by the frame number itself, not by its distance from a; frames beyond it
  // count as uncoloured.
  auto at = [&](int32_t f) { return f >= 0 && f < static_cast<int32_t>(idx.size()) ? idx[static_cast<size_t>(f)] : -1; };
  for (int32_t i = a; i <= b;) {
    const int32_t k = at(i);
    // Frames of equal colour are joined into one rectangle. Neighbouring runs round the same
    // boundary x, so they meet without a gap or an overlap.
    int32_t j = i + 1;
    while (j <= b && at(j) == k) ++j;
    if (k >= 0) {
      const double x0 = std::max<double>(std::round(g.FrameToX(i)), c.left);
      const double x1 = std::min<double>(std::round(g.FrameToX(j)), c.right);
      if (x1 > x0) out.Rect(x0, c.bottom, x1, c.top + 1, Color(k), c);
    }
    i = j;
  }
}

// Called twice in a paint: the filled form goes under the grid and the curves, the outline on top
// of everything else.
void GreditRubberBand(const Gredit& g, const GreditPaintState& st, bool outline, GreditDrawList& out) {
  if (!st.rubberOn) return;
  // Drag points are mouse positions counted from the window's top, so y is flipped into the
  // bottom-up drawing space.
  const double x0 = st.dragStart[0], y0 = g.clientH - st.dragStart[1] - 1;
  const double x1 = st.dragEnd[0], y1 = g.clientH - st.dragEnd[1] - 1;
  if (!outline) {
    out.Rect(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1), Color(PREFCOLOR_GRED_SEL_KEY_BACK),
             EmptyGreditRect());
    return;
  }
  out.Begin(GreditDrawKind::Strip, Color(PREFCOLOR_GRED_SEL_KEY_OUTLINE), g.lineScale, EmptyGreditRect());
  // The first corner is repeated at the end, because a strip does not close itself.
  out.Add(x0, y0), out.Add(x1, y0), out.Add(x1, y1), out.Add(x0, y1), out.Add(x0, y0);
}

// Besides drawing, this stores the visible frame limits in valueView[0] and valueView[2], which is
// why the editor is not const here.
void GreditGrid(Gredit& g, GreditDrawList& out) {
  const GreditRect& c = g.canvasRect;
  const double e = g.XToFrame(c.left), f = g.XToFrame(c.right);
  g.valueView[0] = e, g.valueView[2] = f;
  // With time locked to the main window, the scale in force is the main bar's and not this
  // editor's own.
  const double p = g.lockTimeToMain && g.doc ? g.MainBar().tbarScale : g.pxPerFrame;
  int32_t l = 1, H = 10;
  GreditGridSteps(p, g.dpiShift, l, H);
  // Vertical lines from value 0 to 1 (normalised heights in curve mode, the whole canvas in track mode).
  const double y0 = g.graff ? GreditHeightToY(g, 0) : c.bottom, y1 = g.graff ? GreditHeightToY(g, 1) : c.top + 1;
  const int64_t r = static_cast<int64_t>(std::floor(e)), cf = static_cast<int64_t>(std::ceil(f));
  // First multiple of the step beyond the right edge: cf = 43 with l = 5 gives 45. The clip
  // rectangle cuts whatever sticks out.
  const int64_t m = cf + l - (cf % l);
  out.Begin(GreditDrawKind::Lines, 0, 1.0f, c, 0.15f);
  for (int64_t k = r - (r % l); k <= m; k += l) out.Add(g.FrameToX(static_cast<double>(k)), y0), out.Add(g.FrameToX(static_cast<double>(k)), y1);
  const int64_t r2 = r - (r % l);
  // Strong lines are a second pass over the faint ones. The major step is a multiple of the minor
  // one, so they land on lines already drawn.
  out.Begin(GreditDrawKind::Lines, 0, 1.0f, c, 0.5f);
  for (int64_t k = r2 - (r2 % H); k <= m + H - (m % H); k += H)
    out.Add(g.FrameToX(static_cast<double>(k)), y0), out.Add(g.FrameToX(static_cast<double>(k)), y1);
  // Track mode has no value axis, hence no horizontal lines.
  if (!g.graff) return;
  int32_t t = 1, u = 1;
  GreditValueDivisions(c.top - c.bottom, g.dpiShift, t, u);
  out.Begin(GreditDrawKind::Lines, 0, 1.0f, c, 0.15f);
  for (int32_t k = 0; k <= t; ++k) out.Add(c.left, GreditHeightToY(g, double(k) / t)), out.Add(c.right, GreditHeightToY(g, double(k) / t));
  out.Begin(GreditDrawKind::Lines, 0, 1.0f, c, 0.5f);
  for (int32_t k = 0; k <= t; k += u) out.Add(c.left, GreditHeightToY(g, double(k) / t)), out.Add(c.right, GreditHeightToY(g, double(k) / t));
}

void GreditCurrentFrame(const Gredit& g, GreditDrawList& out) {
  if (!g.doc) return;
  const GreditRect& c = g.canvasRect;
  const double w = 2 << g.dpiShift;
  // Half the width is taken off before rounding, so the bar is centred on the frame and still
  // starts on a whole pixel.
  const double x = std::round(g.FrameToX(g.doc->currentFrame) - w / 2);
  out.Rect(x, c.bottom, x + w, c.top + 1, Color(PREFCOLOR_LIFETIME_CURRENT), c);
}

// Children come first, so a node's own curves lie over those below it. A node outside the drawn
// set ends the descent for its whole subtree.
void GreditCurves(const Gredit& g, ChannelNode* node, const GreditPaintState& st, GreditDrawList& out) {
  if (!g.InDrawnSet(node)) return;
  const int32_t n = node->NumChildren();
  for (int32_t i = 0; i < n; ++i)
    if (ChannelNode* ch = node->Child(i)) GreditCurves(g, ch, st, out);
  // Tested after the children, since a node with nothing drawn itself can still have drawn
  // descendants.
  if (node->DrawnState(g.instance) == 0) return;
  const GreditRect& c = g.canvasRect;
  // Two extra frames on each side let lines run on past the canvas edges instead of stopping at
  // the last visible sample.
  const int32_t f0 = static_cast<int32_t>(std::floor(g.XToFrame(c.left))) - 2;
  const int32_t f1 = static_cast<int32_t>(std::ceil(g.XToFrame(c.right))) + 2;
  Tab<ChannelCurve*> curves;
  const int32_t m = node->GetCurves(f0, f1, curves);
  const float width = st.antiAlias ? static_cast<float>(st.aaLineWidth * g.lineScale) : g.lineScale;
  for (int32_t k = 0; k < m; ++k) {
    ChannelCurve* cv = curves[k];
    if (!cv || cv->channel < 0 || !node->IsDrawn(g.instance, cv->channel)) continue;
    const int32_t ch = cv->channel;
    // Strips of consecutive samples; a missing or non-finite value ends a strip.
    bool open = false;
    int32_t len = 0;
    auto close = [&] {
      // A strip with a single point would show no line, so a second point is added one pixel to
      // the right.
      if (open && len == 1) out.Add(out.X(out.items.back(), 0) + 1, out.Y(out.items.back(), 0));
      open = false;
    };
    for (int32_t j = 0; j < cv->Count(); ++j) {
      const double v = cv->values[j];
      if (cv->codes[j] == kCurveNone || !std::isfinite(v)) {
        close();
        continue;
      }
      const double y = GreditValueToY(g, node, ch, v);
      // A finite value can still map to a height that is not finite, for example when the
      // mapping's range is zero; such a sample breaks the strip as a missing one does.
      if (!std::isfinite(y)) {
        close();
        continue;
      }
      if (!open) {
        // The item is opened at the first usable sample, so gaps leave no empty strips behind.
        GreditDraw& d = out.Begin(GreditDrawKind::Strip, cv->color, width, c);
        d.smooth = st.antiAlias;
        open = true, len = 0;
      }
      out.Add(g.FrameToX(cv->firstFrame + j), y);
      ++len;
    }
    close();
    // Key points: selected keys larger, in the selected-key colour (the curve's when that is black).
    Tab<int32_t> sel;
    node->GetSelectedKeys(ch, sel);
    const int32_t selColor = Color(PREFCOLOR_GRED_SELECTED_KEYS) != 0 ? Color(PREFCOLOR_GRED_SELECTED_KEYS) : cv->color;
    // Two passes, unselected and then selected, so that selected keys lie on top. Each pass is one
    // item, since size and colour belong to the item and not to its points.
    for (int pass = 0; pass < 2; ++pass) {
      bool begun = false;
      for (int32_t j = 0; j < cv->Count(); ++j) {
        if (cv->codes[j] != kCurveKey || !std::isfinite(cv->values[j])) continue;
        const int32_t frame = cv->firstFrame + j;
        bool isSel = false;
        for (int32_t s = 0; s < sel.Count() && !isSel; ++s) isSel = sel[s] == frame;
        if (isSel != (pass == 1)) continue;
        if (!begun) {
          GreditDraw& d = out.Begin(GreditDrawKind::Points, pass ? selColor : cv->color,
                                    static_cast<float>((pass ? 6.0 : 4.5) * g.lineScale), c);
          d.smooth = true;
          begun = true;
        }
        out.Add(g.FrameToX(frame), GreditValueToY(g, node, ch, cv->values[j]));
      }
    }
  }
  // The curves fetched for this node are released here, so an early return added after GetCurves
  // would have to release them too.
  FreeTab(curves);
}

void GreditNumberZone(const Gredit& g, ChannelNode* root, const GreditPaintState& st, GreditDrawList& out) {
  const GreditRect& z = g.numberZoneRect;
  if (!g.graff || !g.show_number_zone || z.IsEmpty() || !g.doc) return;
  const int32_t cur = g.doc->currentFrame, rh = g.RowHeight();
  const double penX = z.right - z.left - g.S(6);
  Tab<ChannelCurve*> curves;
  ChannelNode* sampled = nullptr;
  auto row = [&](ChannelNode* node, int32_t channel, int32_t, int32_t r) {
    if (channel < 0) return;
    // Uses the baseline formula of GreditNodeList, so a value sits level with its channel's name
    // when both rectangles share their top.
    const double penY = st.ascent + g.S(2) + g.yOffset + static_cast<double>(r) * rh;
    const double y = z.top - penY;
    // Rows out of sight are dropped before sampling, which spares a GetCurves call for hidden
    // nodes.
    if (y < z.bottom - rh || y > z.top + rh) return;
    // WalkRows visits a node's channel rows one after the other, so a single fetch serves them all
    // and is replaced when the node changes.
    if (sampled != node) {
      FreeTab(curves);
      node->GetCurves(cur - 1, cur + 1, curves);
      sampled = node;
    }
    for (int32_t k = 0; k < curves.Count(); ++k) {
      ChannelCurve* cv = curves[k];
      // The samples are requested from cur - 1, so index 1 belongs to the current frame and a
      // curve with fewer than two samples has nothing to show.
      if (!cv || cv->channel != channel || cv->Count() < 2 || cv->codes[1] == kCurveNone) continue;
      double v = cv->values[1];
      if (!std::isfinite(v)) continue;
      // Tiny values print as a plain 0: -0.00000003 would otherwise read -3e-08.
      if (std::fabs(v) < 1e-6) v = 0;
      char text[40];
      std::snprintf(text, sizeof text, "%.6lg", v);
      out.Text(z.left, y, ":", Color(PREFCOLOR_GRED_NAME_HIGHLIGHT), z);
      GreditDraw& d = out.Text(z.left + penX, y, text, Color(PREFCOLOR_GRED_NAME_HIGHLIGHT), z);
      d.align = 1;
      // The underline marks a value that is a key at the current frame, as it does for names in
      // the node list.
      d.underline = cv->codes[1] == kCurveKey;
    }
  };
  WalkRows(g, root, 0, 0, row);
  FreeTab(curves);
}

// ---------------------------------------------------------------- node list

namespace {

// The node list's rows painted one by one.
struct NodeListPainter {
  const Gredit& g;
  const GreditPaintState& st;
  GreditDrawList& out;
  const GreditRect& L;
  // Row height, width of an icon column and indent for each level of depth. GreditNodeList fills
  // this struct by position, so the order of the members matters.
  const int32_t rh, col, ind;

  // The top of row r; false for a row outside the list.
  bool RowTop(int32_t r, double& rowTop) const {
    // yOffset is zero or negative, so scrolling moves rows up. With L.top = 499, rh = 18 and
    // yOffset = -36, row 2 has its top at 500 and is the first row in the list.
    rowTop = L.top + 1 - (static_cast<double>(r) * rh + g.yOffset);
    return !(rowTop < L.bottom || rowTop - rh > L.top + 1);
  }
  void Icons(ChannelNode* node, int32_t channel, int32_t depth, int32_t r, int32_t frame);
  void NodeName(ChannelNode* node, double x, double base, double rowTop);
  void ChannelName(ChannelNode* node, int32_t channel, double x, double base, double rowTop, bool hasKey);
};

// Icons at the row centres: toggles of the node's columns, of a channel's row.
void NodeListPainter::Icons(ChannelNode* node, int32_t channel, int32_t depth, int32_t r, int32_t frame) {
  double rowTop;
  if (!RowTop(r, rowTop)) return;
  // Centre of the first icon column at this depth; later columns follow at steps of col.
  const double x = L.left + g.xOffset + static_cast<double>(depth) * ind + col / 2.0, y = rowTop - rh / 2.0;
  auto at = [&](int32_t column, int32_t icon) { out.Icon(kGredIcons16, icon, x + column * col, y, L); };
  if (channel >= 0) {
    // In track mode a channel has one toggle, its inclusion. Curve mode has three columns: drawn,
    // zoom and pan.
    if (!g.graff) {
      at(0, node->IsIncluded(g.instance, channel) ? 13 : 15);
      return;
    }
    const bool drawn = node->IsDrawn(g.instance, channel);
    at(0, drawn ? 2 : 3);
    int32_t kind = 0, slot = 0;
    double lo = 0, ref = 0, hi = 0, frac = 0;
    g.ChannelMapping(node, channel, kind, slot, lo, ref, hi, frac);
    // A running zoom lights the icon of each channel with the same kind of mapping, while a
    // running pan lights just the one channel being dragged.
    const bool zoomHot = g.dragMode == 4 && kind == g.hotUnitKind;
    const bool panHot = g.dragMode == 5 && node->nodeTag == g.hotNodeTag && channel == g.hotChannel;
    at(1, zoomHot ? 17 : drawn ? 16 : 20);
    at(2, panHot ? 19 : drawn ? 18 : 21);
    return;
  }
  // The expand icon appears when there is something to open: a child, or a channel that has a row.
  bool rows = node->NumChildren() > 0;
  for (int32_t c = 0; c < node->NumChannels() && !rows; ++c) rows = g.ChannelHasRow(node, c);
  if (rows) at(0, node->IsExpanded(g.instance) ? 1 : 0);
  const int32_t flags = node->Flags();
  int32_t column = 1;
  if (flags & CHF_SHOWN) at(column++, node->IsShown() ? 6 : 7);
  // The colour swatch itself is painted by NodeName; here its column is just left free. Both
  // methods count columns from the same flags in the same order, so a change to one has to be made
  // in the other.
  if (flags & CHF_COLOR) ++column;
  const bool locked = node->IsLocked();
  if (flags & CHF_LOCK) at(column++, locked ? 8 : 9);
  if (flags & CHF_ENABLE) {
    const bool on = node->IsEnabledAt(frame);
    at(column++, locked ? (on ? 11 : 12) : (on ? 4 : 5));
  }
  if (g.graff && (flags & CHF_DRAWALL)) {
    // Three states: 1 and 0 have their own icons, and anything else takes the third.
    const int32_t s = node->DrawnState(g.instance);
    at(column, s == 1 ? 2 : s == 0 ? 3 : 10);
  } else if (!g.graff && (flags & CHF_INCLUDEALL)) {
    const int32_t s = node->IncludedState(g.instance);
    at(column, s == 1 ? 13 : s == 0 ? 15 : 14);
  }
}

// A node's tags and name after its icon columns, and its colour swatch.
void NodeListPainter::NodeName(ChannelNode* node, double x, double base, double rowTop) {
  const int32_t flags = node->Flags();
  int32_t cols = 1;  // the expand column
  double swatchX = -1;
  // Counts the columns that Icons fills, so the name starts right after them. With shown, colour
  // and lock set, col = 16 and no further column, cols ends at 4: the name starts at x + 64 and
  // the swatch is centred at x + 40.
  for (int32_t bit : {CHF_SHOWN, CHF_COLOR, CHF_LOCK, CHF_ENABLE}) {
    if (!(flags & bit)) continue;
    if (bit == CHF_COLOR) swatchX = x + cols * col + col / 2.0;
    ++cols;
  }
  if (flags & (g.graff ? CHF_DRAWALL : CHF_INCLUDEALL)) ++cols;
  Str text, tags, name;
  node->GetTags(tags);
  node->GetName(name);
  text.AppendStr(tags);
  text.AppendStr(name);
  const bool sel = node->IsSelected();
  out.Text(x + cols * col, base, text.Text(), Color(sel ? PREFCOLOR_GRED_SEL_NAME : PREFCOLOR_GRED_UNSEL_NAME), L);
  // A negative position means there is no colour column, or that it is scrolled off the window's
  // left edge.
  if (swatchX >= 0) {
    const double s = g.S(8), cy = rowTop - rh / 2.0;
    out.Rect(swatchX - s / 2, cy - s / 2, swatchX + s / 2, cy + s / 2, node->GetColor(), L);
  }
}

// A channel's (or track group's) name, underlined when keyed, and its swatch.
void NodeListPainter::ChannelName(ChannelNode* node, int32_t channel, double x, double base, double rowTop,
                                  bool hasKey) {
  Str text;
  // Curve mode has three toggles and then the swatch in column 3, so the name begins at column 4;
  // track mode has a single toggle before it.
  const int32_t cols = g.graff ? 4 : 1;
  if (g.graff)
    node->ChannelName(channel, text);
  else
    node->GroupName(channel, text);
  out.Text(x + cols * col, base, text.Text(), Color(PREFCOLOR_GRED_UNSEL_NAME), L).underline = hasKey;
  if (g.graff) {
    const double s = g.S(8), cx = x + 3 * col + col / 2.0, cy = rowTop - rh / 2.0;
    out.Rect(cx - s / 2, cy - s / 2, cx + s / 2, cy + s / 2, node->GetChannelColor(channel), L);
  }
}

}  // namespace

// Walks the tree three times, so that highlights lie under all icons and icons under all names,
// whatever the row order.
void GreditNodeList(const Gredit& g, ChannelNode* root, const GreditPaintState& st, GreditDrawList& out) {
  const GreditRect& L = g.nodeListRect;
  NodeListPainter p{g, st, out, L, g.RowHeight(), g.S(16), g.S(10)};
  const int32_t rh = p.rh;
  // Highlights of the selected node rows.
  auto highlight = [&](ChannelNode* node, int32_t channel, int32_t, int32_t r) {
    if (channel >= 0 || !node->IsSelected()) return;
    const double top = L.top + 1 - (static_cast<double>(r) * rh + g.yOffset);
    out.Rect(L.left, top - rh, L.right + 1, top, Color(PREFCOLOR_GRED_NAME_HIGHLIGHT), L);
  };
  WalkRows(g, root, 0, 0, highlight);
  const int32_t frame = g.doc ? g.doc->currentFrame : 0;
  auto icons = [&](ChannelNode* node, int32_t channel, int32_t depth, int32_t r) {
    p.Icons(node, channel, depth, r, frame);
  };
  WalkRows(g, root, 0, 0, icons);
  // Names and swatches; a channel keyed at the current frame is underlined.
  ChannelNode* keyed = nullptr;
  Tab<FrameList*> keys;
  auto names = [&](ChannelNode* node, int32_t channel, int32_t depth, int32_t r) {
    double rowTop;
    // Hidden rows leave here, before any key list is fetched for them.
    if (!p.RowTop(r, rowTop)) return;
    const double x = L.left + g.xOffset + static_cast<double>(depth) * p.ind;
    const double base = L.top - (st.ascent + g.S(2) + g.yOffset + static_cast<double>(r) * rh);
    if (channel < 0) {
      p.NodeName(node, x, base, rowTop);
      return;
    }
    // Key lists are fetched once for each run of rows of one node and replaced when the node
    // changes; the last set is freed after the walk.
    if (keyed != node) {
      FreeFrameLists(keys);
      node->GetKeyFrames(frame, frame, keys);
      keyed = node;
    }
    bool hasKey = false;
    // A channel may lie past the end of the lists or have a null list; both count as not keyed.
    if (channel < keys.Count() && keys[channel])
      for (int32_t i = 0; i < keys[channel]->frames.Count() && !hasKey; ++i) hasKey = keys[channel]->frames[i] == frame;
    p.ChannelName(node, channel, x, base, rowTop, hasKey);
  };
  WalkRows(g, root, 0, 0, names);
  FreeFrameLists(keys);
}

void GreditListScrollBar(const Gredit& g, ChannelNode* root, GreditPaintState& st, GreditDrawList& out) {
  const GreditRect& R = g.listScrollRect;
  // Cleared first, so that an empty list, or one that fits, leaves no old thumb rectangle for the
  // mouse to hit.
  st.listThumb = EmptyGreditRect();
  out.Rect(R.left, R.bottom, R.right + 1, R.top + 1, Color(PREFCOLOR_GRED_SCROLL_BACK), R);
  const int32_t total = root->endRow, rh = g.RowHeight();
  if (total <= 0) return;
  const int32_t firstVisible = -g.yOffset / rh, visible = (R.top - R.bottom) / rh;
  const double Lh = (R.top - 1) - (R.bottom + 1);
  auto mark = [&](int32_t r0, int32_t r1, int32_t color) {
    const double top = R.top - 1 - static_cast<double>(r0) * Lh / total;
    // The extra pixel keeps marks visible in long lists: with 1000 rows on 198 px a row is 0.198
    // px high and its mark 1.198.
    const double bottom = R.top - 1 - static_cast<double>(r1) * Lh / total - 1;
    out.Rect(R.left + 4, bottom, R.right - 3, top, color, R);
  };
  auto marks = [&](ChannelNode* node, int32_t channel, int32_t, int32_t r) {
    if (channel >= 0) return;
    if (node->IsSelected()) mark(r, r + 1, Color(PREFCOLOR_GRED_SCROLL_SELECT));
    if (node->IsExpanded(g.instance)) {
      int32_t shown = 0;
      for (int32_t c = 0; c < node->NumChannels(); ++c) shown += g.ChannelHasRow(node, c) ? 1 : 0;
      // Channel rows follow directly after their node's row, so one mark covers them all.
      if (shown > 0) mark(r + 1, r + 1 + shown, Color(PREFCOLOR_GRED_SCROLL_EXPOSED));
    }
  };
  WalkRows(g, root, 0, 0, marks);
  // Everything fits, so there is no thumb; the marks above are still drawn.
  if (visible >= total) return;
  const double top = R.top - 1 - static_cast<double>(firstVisible) * Lh / total;
  const double bottom = R.top - 2 - static_cast<double>(firstVisible + visible) * Lh / total;
  st.listThumb = {R.left + 1, static_cast<int32_t>(std::lround(top)), R.right - 1, static_cast<int32_t>(std::lround(bottom))};
  const int32_t colour = Color(st.listThumbHot ? PREFCOLOR_GRED_SCROLL_HILT : PREFCOLOR_GRED_SCROLL);
  if (!st.roundScroll) {
    out.Rect(R.left + 1, bottom, R.right - 1, top, colour, R);
    return;
  }
  // Round caps: the thumb shortened by half its width at each end.
  const double w = (R.right - 1) - (R.left + 1), half = w / 2, cx = (R.left + 1 + R.right - 1) / 2.0;
  // The caps' centres sit half a width inside the ends. A thumb shorter than its width would make
  // them cross, so both go to the middle and no body is drawn: top 300, bottom 294 and w = 12 put
  // both at 297.
  double capTop = top - half, capBottom = bottom + half;
  if (capTop < capBottom) capTop = capBottom = (top + bottom) / 2;
  else out.Rect(R.left + 1, capBottom, R.right - 1, capTop, colour, R);
  // Caps too large for a drawn point use the knob icons, scaled to the thumb's width; if those are
  // not available the points are used all the same.
  if (w > st.maxPointSize && st.knobIcons) {
    const double shift = g.lineScale > 1 ? 0.5 : 0.0;
    for (double y : {capTop, capBottom})
      out.Icon(kGredKnobIcons, st.listThumbHot ? 1 : 0, cx + shift, y, R, w / g.S(12), -w / g.S(12));
    return;
  }
  GreditDraw& d = out.Begin(GreditDrawKind::Points, colour, static_cast<float>(w), R);
  d.smooth = true;
  out.Add(cx, capTop), out.Add(cx, capBottom);
}

// ---------------------------------------------------------------- time bars

void GreditHoldRegions(const Gredit& g, bool wholeBar, GreditDrawList& out) {
  // The document is used unchecked, so callers must have made sure there is one, as both time bars
  // do.
  SceneDoc& doc = *g.doc;
  const int32_t o = doc.activeObject, shot = doc.activeShot;
  const ObjectRow locks(doc, o);
  const int32_t n = locks.AxisLockCount();
  if (n <= 0 || !locks.AxisLocksListed()) return;
  int32_t a = ShotRow(doc, shot).Start();
  int32_t b = ShotRow(doc, shot).End();
  int32_t first = 0, last = 0;
  g.FrameRange(first, last, false);
  if (!wholeBar) {
    int32_t v0 = 0, v1 = 0;
    g.VisibleFrames(v0, v1);
    a = std::max(a, v0), b = std::min(b, v1);
  }
  // Keeps the frames within the lock list, since the shot or the view can reach past it.
  a = std::max(a, 0), b = std::min(b, n - 1);
  const GreditRect& B = g.timeBarRect;
  const double width = B.right - B.left - 2, frames = last - first + 1.0;
  // The whole-range bar and the slider place frames differently, so the caller says which mapping
  // applies.
  auto xOf = [&](double f) { return wholeBar ? (f - first) * width / frames + B.left + 1 : g.FrameToX(f); };
  auto held = [&](int32_t f) { return (locks.AxisLock(f) & 0x100) != 0; };
  for (int32_t f = a; f <= b;) {
    if (!held(f)) {
      ++f;
      continue;
    }
    int32_t e = f;
    while (e + 1 <= b && held(e + 1)) ++e;
    // Ends at the start of the frame after the run, so frames 10 to 14 are drawn from 10 to 15 and
    // the last one is covered in full.
    out.Rect(xOf(f), B.top + 1 - g.S(4), xOf(e + 1.0), B.top + 1, Color(PREFCOLOR_LIFETIME_HOLD), B);
    f = e + 1;
  }
}

void GreditTimeSlider(const Gredit& g, GreditDrawList& out) {
  const GreditRect& B = g.timeBarRect;
  if (B.IsEmpty() || B.bottom < 0 || !g.doc) return;
  const GreditRect& c = g.canvasRect;
  const int32_t d = static_cast<int32_t>(std::lround(g.XToFrame(c.left))), e = static_cast<int32_t>(std::lround(g.XToFrame(c.right)));
  int32_t label = 1, tick = 1;
  GreditTickSteps(e - d, c.right - c.left, label, tick);
  const double t = std::round((B.top + B.bottom) / 2.0);
  out.Rect(B.left, t, B.right + 1, t + 2, MakeColor(192, 192, 192), B);
  out.Rect(B.left, t + 2, B.right + 1, t + 3, MakeColor(0, 192, 255), B);
  out.Rect(B.left, t + 3, B.right + 1, t + 4, MakeColor(64, 64, 64), B);
  int32_t first = 0, last = 0;
  g.FrameRange(first, last, false);
  const double xf = g.FrameToX(first), xl = g.FrameToX(last + 1.0);
  // The parts of the line before the first and after the last frame are blacked out.
  if (xf > B.left) out.Rect(B.left, t, std::min<double>(xf, B.right + 1), t + 2, 0, B);
  if (xl < B.right) out.Rect(std::max<double>(xl, B.left), t, B.right + 1, t + 2, 0, B);
  out.Begin(GreditDrawKind::Lines, Color(PREFCOLOR_GRED_SMALL_TICK), g.lineScale, B);
  // Starting from a multiple of the label step keeps the ticks on fixed frames while the view
  // scrolls: d = 43 with labels every 20 and ticks every 5 starts at 40.
  for (int32_t f = d - (d % label); f <= e; f += tick) {
    const double x = std::round(g.FrameToX(f));
    if (x < c.left || x >= c.right) continue;
    out.Add(x + 0.5, t), out.Add(x + 0.5, t - g.S(6));
  }
  out.Begin(GreditDrawKind::Lines, Color(PREFCOLOR_GRED_BIG_TICK), g.lineScale, B);
  // Labels are collected and drawn afterwards, because Text begins a new item and the remaining
  // tick points would then be added to that.
  std::vector<int32_t> labels;
  for (int32_t f = d - (d % label); f <= e; f += label) {
    const double x = std::round(g.FrameToX(f));
    if (x < c.left || x >= c.right) continue;
    out.Add(x + 0.5, t), out.Add(x + 0.5, B.bottom + g.S(1));
    labels.push_back(f);
  }
  for (int32_t f : labels) {
    char text[24];
    std::snprintf(text, sizeof text, "%d", f);
    out.Text(std::round(g.FrameToX(f)) + g.S(3), B.bottom + g.S(2), text, MakeColor(255, 255, 255), B);
  }
  const double w = 2 << g.dpiShift, xc = std::round(g.FrameToX(g.doc->currentFrame));
  out.Rect(xc - w / 2, B.bottom, xc + w / 2, B.top + 1, Color(PREFCOLOR_LIFETIME_CURRENT), B);
  GreditHoldRegions(g, false, out);
  // The current frame's tab, or an arrow at the end it lies beyond.
  const int32_t cur = g.doc->currentFrame;
  const GreditRect none = EmptyGreditRect();
  if (cur < d) {
    // The same arrow icon serves both ends, turned round by negative scales at the right one.
    // These icons are not clipped to the bar, as they reach outside it.
    out.Icon(kGredIcons48, 5, B.left - g.S(2), t + g.S(2), none);
  } else if (cur > e) {
    out.Icon(kGredIcons48, 5, B.right + g.S(2), t + g.S(2), none, -1, -1);
  } else {
    out.Icon(kGredIcons48, 0, xc, t, none);
    char text[24];
    std::snprintf(text, sizeof text, "%d", cur);
    out.Text(xc, t - g.S(5), text, 0, none).align = 2;
  }
}

// Shows the shot's whole range with the visible part as a box, in contrast to the slider, which
// follows the canvas.
void GreditTimeRangeBar(const Gredit& g, GreditDrawList& out) {
  const GreditRect& B = g.timeBarRect;
  if (B.IsEmpty() || B.bottom < 0 || !g.doc) return;
  int32_t first = 0, last = 0;
  g.FrameRange(first, last, false);
  const double width = B.right - B.left - 2, n = last - first + 1.0;
  // Same mapping as Gredit::BarX, so presses on the box meet what is drawn here; the two must
  // change together.
  auto xOf = [&](double f) { return (f - first) * width / n + B.left + 1; };
  out.Begin(GreditDrawKind::Strip, 0, 1.0f, EmptyGreditRect());
  out.Add(B.left + 0.5, B.bottom + 0.5), out.Add(B.right + 0.5, B.bottom + 0.5), out.Add(B.right + 0.5, B.top + 0.5),
      out.Add(B.left + 0.5, B.top + 0.5), out.Add(B.left + 0.5, B.bottom + 0.5);
  int32_t label = 1, tick = 1;
  GreditTickSteps(last - first, static_cast<int32_t>(width), label, tick);
  // Rounds down to a multiple of the label step for negative frames as well, where a plain
  // remainder would round up: first = -7 with label 5 gives -7 - 3 = -10.
  const int32_t start = first - ((first % label) + label) % label;
  out.Begin(GreditDrawKind::Lines, Color(PREFCOLOR_GRED_TIME_SCROLL_TEXT), 1.0f, B);
  for (int32_t f = start; f <= last + label; f += tick) {
    const double x = std::round(xOf(f)) + 0.5;
    // Works because start is itself a label frame, so each label step from there gets the tall
    // tick.
    const bool big = (f - start) % label == 0;
    out.Add(x, big ? B.top : B.bottom + 6), out.Add(x, B.bottom + 1);
  }
  for (int32_t f = start; f <= last; f += label) {
    char text[24];
    std::snprintf(text, sizeof text, "%d", f);
    out.Text((f - first) * width / n + B.left + g.S(1) + g.S(3), B.bottom + 2, text,
             Color(PREFCOLOR_GRED_TIME_SCROLL_TEXT), B);
  }
  const double w = 2 << g.dpiShift;
  const double xc = std::round((g.doc->currentFrame - first) * width / n + B.left + g.S(1));
  out.Rect(xc - w / 2, B.bottom + 1, xc + w / 2, B.top + 1, Color(PREFCOLOR_LIFETIME_CURRENT), B);
  {
    // The frame number's label beside the bar, on the side with room.
    const double mid = std::round((B.top + B.bottom) / 2.0);
    // In the right half of the bar the label goes to the marker's left, and the other way round,
    // so it does not run off the end.
    const bool left = xc > (B.left + B.right) / 2.0;
    const double side = left ? -1 : 1, ix = xc + side * g.S(24);
    out.Icon(kGredIcons48, 1, ix, mid, B, side, -1);
    char text[24];
    std::snprintf(text, sizeof text, "%d", g.doc->currentFrame);
    out.Text(ix + side * g.S(4), mid - g.S(4), text, 0, B).align = 2;
  }
  const GreditRect& c = g.canvasRect;
  const int32_t d = static_cast<int32_t>(std::lround(g.XToFrame(c.left))), e = static_cast<int32_t>(std::lround(g.XToFrame(c.right)));
  // With the whole range in view a box would say nothing, so it is left out.
  if (e - d + 1 < last - first + 1) {
    const double x0 = xOf(d), x1 = xOf(e + 1.0), th = g.S(3);
    const int32_t col = Color(PREFCOLOR_GRED_TIME_SCROLL);
    out.Rect(x0, B.top + 1 - th, x1, B.top + 1, col, B);
    out.Rect(x0, B.bottom, x1, B.bottom + th, col, B);
    out.Rect(x0, B.bottom, x0 + th, B.top + 1, col, B);
    out.Rect(x1 - th, B.bottom, x1, B.top + 1, col, B);
    const double xm = std::round((x0 + x1) / 2);
    out.Rect(xm, B.bottom, xm + 1, B.top + 1, MakeColor(32, 32, 32), B);
    out.Icon(kGredIcons16, 53, xm + 0.5, B.top + 1 - g.S(8), B);
  }
  GreditHoldRegions(g, true, out);
}

// ---------------------------------------------------------------- tracks

namespace {

struct TrackCtx {
  // Measures shared by all rows of one track paint. y is the top of the current row, counted down
  // from the canvas top, and is the one field that changes during the walk; barTop, barBottom and
  // centre are distances from it.
  double rowHeight, rowOrigin, y, scale, barTop, barBottom, centre, x0, x1;
  int32_t first, last, height;
};

// Draws one row's bar, a pixel taller at top and bottom when selected is 1. A channel that is not
// of the on/off kind gets one bar over the whole range; an on/off channel gets a bar for each
// stretch in which it is on, and keys is used for that alone.
void TrackBar(const Gredit& g, ChannelNode* node, int32_t channel, int32_t selected, int32_t direction,
              const FrameList* keys, const TrackCtx& k, int32_t color, GreditDrawList& out) {
  const double t = std::round(k.y);
  const double top = t + k.barTop - selected, bottom = t + k.barBottom + selected;
  auto span = [&](double xa, double xb) {
    const GreditRect& c = g.canvasRect;
    out.Rect(xa, c.top + 1 - bottom, xb, c.top + 1 - top, color, c);
  };
  if (channel < 0 || !node->IsOnOffChannel(channel)) {
    span(k.x0, k.x1);
    return;
  }
  int32_t a = 0, b = 0;
  node->GetFrameRange(a, b);
  a = std::max(a, k.first), b = std::min(b, k.last);
  if (b < a) return;
  std::vector<int32_t> f;
  if (keys)
    for (int32_t i = 0; i < keys->frames.Count(); ++i)
      if (keys->frames[i] >= a && keys->frames[i] <= b) f.push_back(keys->frames[i]);
  // With a negative direction a key governs the frames that lead up to it. An off key at 10
  // followed by an on key at 20 gives a bar over frames 11 to 20.
  if (direction < 0) {
    if (f.empty() || f.back() < b) f.push_back(b);
    for (int32_t i = static_cast<int32_t>(f.size()) - 1; i >= 0; --i) {
      const int32_t r = f[static_cast<size_t>(i)];
      if (!node->IsOnAt(channel, r)) continue;
      while (i > 0 && node->IsOnAt(channel, f[static_cast<size_t>(i - 1)])) --i;
      const int32_t o = i > 0 ? f[static_cast<size_t>(i - 1)] : k.first;
      span(g.FrameToX(o + 1.0), g.FrameToX(r + 1.0));
    }
    return;
  }
  // The first visible frame is added when it has no key, so that a stretch begun before the view
  // is still found. An on key at 10 and an off key at 20 give a bar from 10 up to the start of 20.
  if (f.empty() || f.front() > a) f.insert(f.begin(), a);
  for (size_t i = 0; i < f.size(); ++i) {
    const int32_t r = f[i];
    if (!node->IsOnAt(channel, r)) continue;
    size_t j = i + 1;
    while (j < f.size() && node->IsOnAt(channel, f[j])) ++j;
    const int32_t o = j < f.size() ? f[j] : k.last + 1;
    span(g.FrameToX(r), g.FrameToX(o));
    // Leaves i on the last key of the stretch, so the loop goes on with the first key that is off.
    i = j - 1;
  }
}

// Key glyphs of one row: a frame only unselected gets the direction's base
// icon, only selected base + 4, both base + 8. On a compact time axis runs of
// consecutive frames with one glyph become a single stretched glyph.
void KeyGlyphs(const Gredit& g, const TrackCtx& k, double rowTop, int32_t direction, const std::vector<int32_t>& frames,
               const std::vector<int32_t>& selected, GreditDrawList& out) {
  if (g.squish == 2 || (frames.empty() && selected.empty())) return;
  const GreditRect& c = g.canvasRect;
  const double y = c.top + 1 - (std::round(rowTop) + k.centre) - 0.5;
  const int32_t base = direction == 0 ? 32 : direction > 0 ? 33 : 34;
  std::vector<std::pair<int32_t, int32_t>> glyphs;  // frame, icon
  size_t a = 0, b = 0;
  // Merges the two lists, which must be in ascending order. With frames 1 and 3 and selected 3 and
  // 5, frame 1 gets the base icon, 3 gets base + 8 and 5 gets base + 4.
  while (a < frames.size() && b < selected.size()) {
    if (frames[a] == selected[b]) glyphs.emplace_back(frames[a++], base + 8), ++b;
    else if (frames[a] < selected[b]) glyphs.emplace_back(frames[a++], base);
    else glyphs.emplace_back(selected[b++], base + 4);
  }
  while (b < selected.size()) glyphs.emplace_back(selected[b++], base + 4);
  while (a < frames.size()) glyphs.emplace_back(frames[a++], base);
  // Compact means frames no more than 6.5 px apart, or 13 px at dpiShift 1, where separate glyphs
  // would crowd each other.
  const bool compact = g.FrameToX(1) - g.FrameToX(0) <= 6.5 * (g.dpiShift + 1);
  const double sy = -k.scale;
  int32_t start = 0, previous = 0, pending = -1;
  auto flush = [&]() {
    // A negative icon means that no run is open, as on the first call.
    if (pending < 0) return;
    const double xs = std::round(g.FrameToX(start));
    if (previous == start) {
      out.Icon(kGredIcons16, pending, xs, y, c, 1, sy);
      return;
    }
    const double xe = std::round(g.FrameToX(previous));
    out.Icon(kGredIcons16, pending, xs, y, c, 1, sy);
    out.Icon(kGredIcons16, pending, xe, y, c, 1, sy);
    // The middle piece is stretched over the distance between the end glyphs, so 48 px with S(16)
    // = 16 gives a scale of 3. The last two icons are drawn after it so that they stay on top.
    out.Icon(kGredIcons16, pending | 0x13, (xs + xe) / 2, y, c, (xe - xs) / g.S(16), sy);
    out.Icon(kGredIcons16, pending | 0xC, xs, y, c, 1, sy);
    out.Icon(kGredIcons16, pending | 0xC, xe, y, c, 1, sy);
  };
  for (const auto& [f, icon] : glyphs) {
    // Runs also break where the icon changes, so selected and unselected keys do not melt into one
    // glyph.
    if (pending >= 0 && compact && f == previous + 1 && icon == pending) {
      previous = f;
      continue;
    }
    flush();
    start = previous = f, pending = icon;
  }
  // The last run is still open when the loop ends.
  flush();
}

void TrackNode(const Gredit& g, ChannelNode* node, TrackCtx& k, GreditDrawList& out) {
  const int32_t flags = node->Flags();
  const bool exposed = node->IsExpanded(g.instance);
  const double rowY = k.y;
  // Skips a subtree that lies wholly below or above the canvas, but still moves y to the row after
  // it, so later siblings keep their places. This relies on endRow matching the rows now exposed.
  if (rowY > k.height || node->endRow * k.rowHeight + k.rowOrigin < 0) {
    k.y = (node->endRow) * k.rowHeight + k.rowOrigin;
    return;
  }
  const int32_t direction = node->TrackDirection();
  const int32_t selected = (flags & CHF_SELECT) && node->IsSelected() ? 1 : 0;
  Tab<FrameList*> keys;
  // Keys are fetched for the visible frames alone. The early return above comes before this, so it
  // has nothing to free.
  node->GetKeyFrames(k.first, k.last, keys);
  auto keysOf = [&](int32_t c) -> const FrameList* { return c >= 0 && c < keys.Count() ? keys[c] : nullptr; };
  const int32_t main = node->SummaryChannel();
  if (!(flags & CHF_GROUP)) {
    if (flags & CHF_STATUSBAR) {
      int32_t a = 0, b = 0;
      node->GetFrameRange(a, b);
      a = std::max(a, k.first), b = std::min(b, k.last);
      const double t = std::round(k.y);
      const double top = t + k.barTop - selected, bottom = t + k.barBottom + selected;
      const GreditRect& c = g.canvasRect;
      // Frames with the same status colour are joined into one rectangle, and a negative index
      // leaves a gap.
      for (int32_t i = a; i <= b;) {
        const int32_t idx = node->FrameStatusColor(i);
        int32_t j = i + 1;
        while (j <= b && node->FrameStatusColor(j) == idx) ++j;
        if (idx >= 0)
          out.Rect(std::round(g.FrameToX(i)), c.top + 1 - bottom, std::round(g.FrameToX(j)), c.top + 1 - top,
                   PrefColor(idx), c);
        i = j;
      }
    } else {
      TrackBar(g, node, main, selected, direction, keysOf(main), k, PrefColor(PREFCOLOR_GRED_TRACK_COMPOSITE), out);
    }
  }
  std::vector<int32_t> own, ownSel;
  // The node's own row is done except for its key glyphs, which need the channels' keys; rowY
  // keeps its position for them.
  k.y += k.rowHeight;
  if (exposed) {
    const int32_t nc = node->NumChannels();
    for (int32_t c = 0; c < nc; ++c) {
      if (!g.ChannelHasRow(node, c)) continue;
      TrackBar(g, node, c, selected, direction, keysOf(c), k, PrefColor(PREFCOLOR_GRED_TRACK_BAR), out);
      std::vector<int32_t> fr, sel;
      if (const FrameList* l = keysOf(c)) {
        Tab<int32_t> s;
        node->GetSelectedKeys(c, s);
        for (int32_t i = 0; i < l->frames.Count(); ++i) {
          bool isSel = false;
          for (int32_t q = 0; q < s.Count() && !isSel; ++q) isSel = s[q] == l->frames[i];
          (isSel ? sel : fr).push_back(l->frames[i]);
        }
      }
      KeyGlyphs(g, k, k.y, direction, fr, sel, out);
      own.insert(own.end(), fr.begin(), fr.end());
      ownSel.insert(ownSel.end(), sel.begin(), sel.end());
      k.y += k.rowHeight;
    }
    const int32_t n = node->NumChildren();
    for (int32_t i = 0; i < n; ++i)
      if (ChannelNode* ch = node->Child(i)) TrackNode(g, ch, k, out);
  } else {
    // A collapsed node gathers the keys of all its channels and shows them as unselected, while an
    // exposed one counts just the channels that have a row.
    for (int32_t c = 0; c < keys.Count(); ++c)
      if (const FrameList* l = keysOf(c))
        for (int32_t i = 0; i < l->frames.Count(); ++i) own.push_back(l->frames[i]);
  }
  // Several channels can have keys on one frame; sorting and removing doubles gives one glyph for
  // each frame and the order that KeyGlyphs needs.
  std::sort(own.begin(), own.end());
  own.erase(std::unique(own.begin(), own.end()), own.end());
  std::sort(ownSel.begin(), ownSel.end());
  ownSel.erase(std::unique(ownSel.begin(), ownSel.end()), ownSel.end());
  KeyGlyphs(g, k, rowY, direction, own, ownSel, out);
  FreeFrameLists(keys);
}

}  // namespace

void DrawTracks(const Gredit& g, ChannelNode* root, GreditDrawList& out) {
  const GreditRect& c = g.canvasRect;
  TrackCtx k{};
  const double base = g.S(18);
  k.rowHeight = g.TrackRowHeight(root->endRow);
  // Squished tracks do not scroll with the list, so they start at the canvas top.
  k.rowOrigin = g.squish ? 0 : g.yOffset;
  k.y = k.rowOrigin;
  // Bars and glyphs shrink with the row. If S(n) equals n, a 9 px row has scale 0.5, which puts
  // the bar from 3 to 6 and the centre at 5.
  k.scale = k.rowHeight / base;
  k.barTop = std::round((g.S(9) - g.S(3)) * k.scale);
  k.barBottom = std::round((g.S(9) + g.S(3)) * k.scale);
  // In very low rows both edges can round to the same pixel, and the bar would disappear.
  if (k.barBottom == k.barTop) k.barBottom = k.barTop + 1;
  k.centre = std::round(g.S(9) * k.scale);
  int32_t a = 0, b = 0;
  g.FrameRange(a, b, false);
  // Rounded as in GreditTerminators, so full bars end where the hatching begins.
  k.x0 = std::floor(g.FrameToX(a));
  k.x1 = std::ceil(g.FrameToX(b + 1.0));
  VisibleRange(g, k.first, k.last);
  k.height = c.top + 1 - c.bottom;
  TrackNode(g, root, k, out);
}

// ---------------------------------------------------------------- the paint

void GreditPaint(Gredit& g, ChannelNode* root, GreditPaintState& st, GreditDrawList& out) {
  out.clearColor = PrefColor(PREFCOLOR_GRED_BACK);
  if (g.color_bkg) GreditFrameBackground(g, out);
  GreditTerminators(g, out);
  // Filled before the grid, so the grid and the curves or tracks stay visible inside the
  // selection.
  GreditRubberBand(g, st, false, out);
  GreditGrid(g, out);
  if (g.graff) {
    // The current-frame line goes under the curves but over the track bars, which would otherwise
    // hide it.
    GreditCurrentFrame(g, out);
    GreditCurves(g, root, st, out);
  } else {
    DrawTracks(g, root, out);
    GreditCurrentFrame(g, out);
  }
  GreditNodeList(g, root, st, out);
  if (g.graff && g.show_number_zone) GreditNumberZone(g, root, st, out);
  GreditListScrollBar(g, root, st, out);
  if (g.show_time_slider)
    GreditTimeSlider(g, out);
  else
    GreditTimeRangeBar(g, out);
  GreditRubberBand(g, st, true, out);
}
