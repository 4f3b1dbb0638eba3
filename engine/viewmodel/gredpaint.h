// What the graph editor draws where, as a plain list of drawing steps in
// window pixels (y up from the bottom row): filled rectangles, line sets,
// line strips, points and texts, each with its preference colour, alpha,
// width and scissor region. The window plays the list with OpenGL; tests
// read it directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "viewmodel/gredit.h"

namespace zv {

enum class GreditDrawKind : uint8_t { Rect, Lines, Strip, Points, Text };

struct GreditDraw {
  GreditDrawKind kind = GreditDrawKind::Rect;
  int32_t color = 0;     // 0x00BBGGRR
  float alpha = 1.0f;
  float width = 1.0f;    // line width or point size
  bool smooth = false;   // anti-aliased lines or round points
  GreditRect clip;       // scissor region; empty: none
  int32_t first = 0;     // first vertex (x, y pairs in verts)
  int32_t count = 0;     // vertices
  std::string text;      // Text: drawn with its baseline at the first vertex
};

struct GreditDrawList {
  int32_t clearColor = 0;
  std::vector<GreditDraw> items;
  std::vector<float> verts;

  void Clear() { items.clear(), verts.clear(); }
  // A filled rectangle over columns x0 .. x1 - 1 and rows y0 .. y1 - 1.
  GreditDraw& Rect(double x0, double y0, double x1, double y1, int32_t color, const GreditRect& clip, float alpha = 1);
  // Starts a vertex run of the kind; Add appends to the last run.
  GreditDraw& Begin(GreditDrawKind kind, int32_t color, float width, const GreditRect& clip, float alpha = 1);
  void Add(double x, double y);
  GreditDraw& Text(double x, double y, const char* text, int32_t color, const GreditRect& clip);
  // The vertex i of the item.
  float X(const GreditDraw& d, int32_t i) const { return verts[static_cast<size_t>(2 * (d.first + i))]; }
  float Y(const GreditDraw& d, int32_t i) const { return verts[static_cast<size_t>(2 * (d.first + i)) + 1]; }
};

// Preference colours the painters use.
constexpr int32_t kGredColorBackground = 192, kGredColorTerminatorBkg = 190, kGredColorTerminatorLines = 191;

// The canvas beyond the frame range: a 20-pixel band of width w (signed)
// from column x, filled and hatched, clipped to the canvas.
void GreditTerminator(const Gredit& g, GreditDrawList& out, double x, double w);
// Both terminators where the frame range ends inside the canvas.
void GreditTerminators(const Gredit& g, GreditDrawList& out);
// The steps of a paint that need no channel tree: background and terminators.
void GreditPaintFrame(const Gredit& g, GreditDrawList& out);

}  // namespace zv
