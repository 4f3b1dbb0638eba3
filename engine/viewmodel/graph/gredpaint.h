// What the graph editor draws where, as a plain list of drawing steps in
// window pixels (y up from the bottom row): filled rectangles, line sets,
// line strips, points, texts and icons, each with its preference colour,
// alpha, width and scissor region. The window plays the list with OpenGL; tests
// read it directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "prefs/colors.h"
#include "viewmodel/graph/gredit.h"

enum class GreditDrawKind : uint8_t { Rect, Lines, Strip, Points, Text, Icon };

// The editor's icon sheets: cells of 16, 32 and 48 pixels (twice that on a
// high-DPI window) and the recoloured scroll-knob caps.
enum GreditSheet : int8_t { kGredIcons16 = 0, kGredIcons32 = 1, kGredIcons48 = 2, kGredKnobIcons = 3 };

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
  int32_t align = 0;     // Text: 0 starts at the vertex, 1 ends there, 2 is centred on it
  bool underline = false;  // Text: a key line under it, as wide as the text
  int8_t sheet = kGredIcons16;  // Icon: the sheet, the cell and the scale about its centre
  int32_t icon = 0;
  float sx = 1.0f, sy = -1.0f;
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
  // An icon centred on (x, y), upright at the default scale (1, -1).
  GreditDraw& Icon(int8_t sheet, int32_t icon, double x, double y, const GreditRect& clip, double sx = 1,
                   double sy = -1);
  // The vertex i of the item.
  float X(const GreditDraw& d, int32_t i) const { return verts[static_cast<size_t>(2 * (d.first + i))]; }
  float Y(const GreditDraw& d, int32_t i) const { return verts[static_cast<size_t>(2 * (d.first + i)) + 1]; }
};

// What a paint needs besides the editor: the rubber band and the
// anti-aliasing settings ("aagred", "aagrlinewidth").
struct GreditPaintState {
  bool rubberOn = false;
  int32_t dragStart[2] = {0, 0}, dragEnd[2] = {0, 0};  // client points, y down
  bool antiAlias = true;
  double aaLineWidth = 1.5;
  bool listThumbHot = false;
  // Stored by the scroll-bar painter: {left, bottom, right, top}, empty when no thumb.
  GreditRect listThumb;
  // Glyph height above the baseline, in pixels.
  int32_t ascent = 10;
  // "roundScroll": the list thumb's ends are round, drawn as knob icons when
  // the largest point size is below the thumb's width (knobIcons loaded).
  bool roundScroll = true;
  bool knobIcons = false;
  double maxPointSize = 64;
};
// The preferences of the state.
GreditPaintState GreditPaintPrefs();

// Frame-line step for p pixels per frame: minor and major.
void GreditGridSteps(double p, int32_t dpiShift, int32_t& minor, int32_t& major);
// Value-line divisions for a canvas of h pixels: t divisions, a major line every u.
void GreditValueDivisions(int32_t h, int32_t dpiShift, int32_t& t, int32_t& u);
// Tick steps of a time bar for n frames over w pixels.
void GreditTickSteps(int32_t n, int32_t w, int32_t& label, int32_t& tick);
// The canvas row of a normalised height (curve mode: -0.02 at the bottom edge, 1.02 at the top).
double GreditHeightToY(const Gredit& g, double n);
// The canvas row of a channel value.
double GreditValueToY(const Gredit& g, zv::ChannelNode* node, int32_t channel, double v);

// The canvas beyond the frame range: a 20-pixel band of width w (signed)
// from column x, filled and hatched, clipped to the canvas.
void GreditTerminator(const Gredit& g, GreditDrawList& out, double x, double w);
// Both terminators where the frame range ends inside the canvas.
void GreditTerminators(const Gredit& g, GreditDrawList& out);
// The steps of a paint that need no channel tree: background and terminators.
void GreditPaintFrame(const Gredit& g, GreditDrawList& out);

// The painters, in the order of a paint.
void GreditFrameBackground(const Gredit& g, GreditDrawList& out);
void GreditRubberBand(const Gredit& g, const GreditPaintState& st, bool outline, GreditDrawList& out);
void GreditGrid(Gredit& g, GreditDrawList& out);  // refreshes the visible frames of valueView
void GreditCurrentFrame(const Gredit& g, GreditDrawList& out);
void GreditCurves(const Gredit& g, zv::ChannelNode* node, const GreditPaintState& st, GreditDrawList& out);
void GreditNumberZone(const Gredit& g, zv::ChannelNode* root, const GreditPaintState& st, GreditDrawList& out);
void GreditNodeList(const Gredit& g, zv::ChannelNode* root, const GreditPaintState& st, GreditDrawList& out);
void GreditListScrollBar(const Gredit& g, zv::ChannelNode* root, GreditPaintState& st, GreditDrawList& out);
void GreditTimeSlider(const Gredit& g, GreditDrawList& out);
void GreditTimeRangeBar(const Gredit& g, GreditDrawList& out);
// Strips of the active object's hold frames at the top of the time bar, at the
// canvas's time mapping or the whole bar's.
void GreditHoldRegions(const Gredit& g, bool wholeBar, GreditDrawList& out);
void DrawTracks(const Gredit& g, zv::ChannelNode* root, GreditDrawList& out);
// The toolbox's toggle and time-widget icons (the bars draw their buttons themselves).
void GreditToolbox(const Gredit& g, GreditDrawList& out);
// The whole paint of the editor over the tree.
void GreditPaint(Gredit& g, zv::ChannelNode* root, GreditPaintState& st, GreditDrawList& out);
