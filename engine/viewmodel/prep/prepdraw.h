// What the image preprocessor's preview draws where, in view pixels: the
// fitted frame, the outline of the other image plane, the region of interest
// with its handle, the working checklines, the stabiliser's point of interest
// and the image-centre mark; and the
// frame's bitmap as the preview flags ask for it.
#pragma once

#include <cstdint>
#include <vector>

#include "viewmodel/prep/prepui.h"


struct PrepPx {
  int32_t x = 0, y = 0;
  bool operator==(const PrepPx&) const = default;
};
struct PrepCklDraw {
  PrepPx start, end;
  bool lineSelected = false, startSelected = false, endSelected = false;
};
struct PrepTrackerPx {
  int32_t tracker = -1;
  PrepPx at;
  bool selected = false;
};
// A piece of the 360-degree latitude/longitude grid; major on the equator and
// the 0-degree meridian.
struct PrepGridSeg {
  PrepPx a, b;
  bool major = false;
};
struct PrepPaint {
  int32_t flags = 0;           // the preview flags (PREP_GEOMONLY, PREP_LENSONLY)
  PrepRect image;              // the fitted image: the pixels of (-1, -1) to (1, 1), right and bottom exclusive
  std::vector<PrepPx> other;   // the other plane's frame (dotted)
  std::vector<PrepGridSeg> grid;  // 360-degree shots while trackers show, instead of the frame
  bool roi = false;            // the region of interest and its handle
  std::vector<PrepPx> roiOutline;
  PrepPx roiHandle;
  std::vector<PrepCklDraw> checklines;
  std::vector<PrepTrackerPx> trackers;  // when the window shows them: unselected first
  bool poi = false;            // the stabiliser's point of interest, on shots with a reference track
  PrepPx poiAt;
  PrepPx centre;
};

// The preview flags of the window's buttons: the filter button off gives
// PREP_GEOMONLY, the Padded plane PREP_LENSONLY.
int32_t PrepPreviewFlags(const PrepUI& ui, int32_t filterState);
// Rebuilds the window's plan for the view and lays out everything drawn over
// the frame.
void PlanPrepPreview(PrepUI& ui, const PrepRect& view, int32_t flags, PrepPaint& out);
// The latitude/longitude grid of a 360-degree image: every 30 degrees of
// latitude and 60 of longitude, in short pieces; a piece spanning more than
// 1/32 of the view's width crosses the image's wrap-around and is left out.
std::vector<PrepGridSeg> PrepLatLongGrid(const PrepUI& ui, const PrepRect& view);
// A 24-bit bottom-up bitmap: rows of blue, green, red padded to 4 bytes.
struct PrepBitmap {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> bits;
};
// The frame the preview shows: with flags 0 the shot's cached, fully
// processed frame; else the raw frame run through the whole preprocessing
// with the flags. False when there is no image.
bool PrepPreviewBitmap(PrepUI& ui, int32_t flags, PrepBitmap& out);
// The trackers of the shot's camera at the window's frame, at their view
// pixels (Padded-plane points): on a solved camera a solved tracker where its
// point projects, else a tracker with a tracked position there; unselected
// ones first.
std::vector<PrepTrackerPx> PrepTrackerPixels(PrepUI& ui);
// The tracker drawn at the pixel (selected ones tested first), or -1.
int32_t PrepTrackerAt(PrepUI& ui, int32_t x, int32_t y);
// A click on the preview that met nothing else: the tracker there becomes the
// selection (Shift: toggles it) as "Select tracker"; on none, false.
bool PrepSelectTrackerAt(PrepUI& ui, int32_t x, int32_t y, bool shift);
// The trackers inside the lasso polygon of view pixels become the selection.
void PrepSelectTrackersInLasso(PrepUI& ui, const std::vector<PrepPx>& lasso);

// The lasso drag on the preview (its undo group opened by Begin, the
// selection cleared): each move far enough from the last point is appended
// and the selection redone from the polygon; End accepts ("Clear Selection"
// under two points, else "Lasso Selection"), Cancel abandons.
void PrepLassoBegin(PrepUI& ui, std::vector<PrepPx>& lasso, int32_t x, int32_t y);
void PrepLassoMove(PrepUI& ui, std::vector<PrepPx>& lasso, int32_t x, int32_t y);
void PrepLassoEnd(PrepUI& ui, std::vector<PrepPx>& lasso);
void PrepLassoCancel(PrepUI& ui, std::vector<PrepPx>& lasso);

// The lasso as drawn: closed back to its first point and cut into dashes of 8
// pixels measured along the path from the first point, white first, then
// alternating, the phase carried across corners.
struct PrepDash {
  PrepPx a, b;
  bool black = false;
};
std::vector<PrepDash> PrepLassoDashes(const std::vector<PrepPx>& lasso);

// A checkline of the working store is selected (the Delete button's state).
bool PrepHasSelectedCheckline();
// The 12-step outline of the rectangle (x0, y0)-(x1, y1) of image points of
// the kind, each step mapped into the view.
std::vector<PrepPx> PrepMappedRect(const PrepUI& ui, double x0, double y0, double x1, double y1, int32_t kind);
