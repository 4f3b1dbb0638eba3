/*
 * Builds the graph editor's picture as data: each step appends an item, and its vertices go into
 * one flat array that the items share. An item keeps only where its run starts and how many
 * vertices it has. Add credits the last item, so a run has to be complete before the next Begin.
 */
#include "viewmodel/gredpaint.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "prefs/prefs.h"

namespace zv {

// Stores two opposite corners, not four. The returned reference points into items, so it holds
// only until another item is added.
GreditDraw& GreditDrawList::Rect(double x0, double y0, double x1, double y1, int32_t color, const GreditRect& clip,
                                 float alpha) {
  GreditDraw& d = Begin(GreditDrawKind::Rect, color, 1.0f, clip, alpha);
  Add(x0, y0);
  Add(x1, y1);
  return d;
}

GreditDraw& GreditDrawList::Begin(GreditDrawKind kind, int32_t color, float width, const GreditRect& clip,
                                  float alpha) {
  GreditDraw d;
  d.kind = kind, d.color = color, d.width = width, d.clip = clip, d.alpha = alpha;
  // Counted in vertices, not floats: with 10 floats stored, the new run starts at vertex 5.
  d.first = static_cast<int32_t>(verts.size() / 2);
  items.push_back(d);
  return items.back();
}

void GreditDrawList::Add(double x, double y) {
  verts.push_back(static_cast<float>(x));
  verts.push_back(static_cast<float>(y));
  ++items.back().count;
}

GreditDraw& GreditDrawList::Text(double x, double y, const char* text, int32_t color, const GreditRect& clip) {
  GreditDraw& d = Begin(GreditDrawKind::Text, color, 1.0f, clip);
  Add(x, y);
  d.text = text ? text : "";
  return d;
}

void GreditTerminator(const Gredit& g, GreditDrawList& out, double x, double w) {
  const GreditRect& c = g.canvasRect;
  // The canvas's rows are bottom .. top inclusive.
  out.Rect(std::min(x, x + w), c.bottom, std::max(x, x + w), c.top + 1, PrefColor(kGredColorTerminatorBkg), c);
  const double h = std::fabs(w) / 2;
  out.Begin(GreditDrawKind::Lines, PrefColor(kGredColorTerminatorLines), g.lineScale, c);
  for (double y = c.bottom - h; y <= c.top + h; y += h) {
    out.Add(x, y);
    out.Add(x + w, y - w);
  }
}

void GreditTerminators(const Gredit& g, GreditDrawList& out) {
  int32_t first = 0, last = 0;
  g.FrameRange(first, last, false);
  const double x0 = std::floor(g.FrameToX(first));
  if (g.canvasRect.left < x0) GreditTerminator(g, out, x0, -20);
  // One past the last frame, so that the last frame's own width stays uncovered.
  const double x1 = std::ceil(g.FrameToX(last + 1.0));
  if (x1 < g.canvasRect.right) GreditTerminator(g, out, x1, 20);
}

void GreditPaintFrame(const Gredit& g, GreditDrawList& out) {
  out.clearColor = PrefColor(kGredColorBackground);
  GreditTerminators(g, out);
}

}  // namespace zv
