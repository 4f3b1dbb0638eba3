// The tracker view apart from its window: the magnified piece of the
// tracking image around the one selected tracker, where things are drawn,
// the grey-level mapping of its bitmap, and the mouse: dragging the image
// under the crosshair (keys), dragging the offset, right-click keys and
// wheel tracking, each as one named undo step.
#pragma once

#include <cstdint>
#include <vector>

#include "numeric/xform.h"

class SceneDoc;
struct Rgba16Image;

// Mouse key-state bits as the window reports them.
enum : int32_t { TVK_LBUTTON = 1, TVK_RBUTTON = 2, TVK_SHIFT = 4, TVK_CONTROL = 8, TVK_ALT = 0x1000 };

// Mouse modes.
enum : int32_t { TVM_IDLE = 0, TVM_MOVE = 1, TVM_MOVE_KEEP_OFFSET = 11, TVM_OFFSET = 2, TVM_SCRUB = 55, TVM_PLANAR = 100 };

// The view's geometry: the client's half extents stand for the tracker's size.
struct TrkViewGeom {
  int32_t width = 0, height = 0;
  double sizeU = 0.02, sizeV = 0.02;
  // Client position of a normalised offset from the view centre.
  double X(double du) const { return width * 0.5 * du / sizeU + width * 0.5; }
  double Y(double dv) const { return height * 0.5 * dv / sizeV + height * 0.5; }
};

// The image rectangle shown (hi-res pixels, x1 and y1 inclusive) and where
// its pixel edges fall in the client area.
struct TrkViewImageRect {
  int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
  double left = 0, top = 0, right = 0, bottom = 0;
  bool Empty() const { return x1 < x0 || y1 < y0; }
};
TrkViewImageRect TrkViewRectFor(const TrkViewGeom& g, double pu, double pv, int32_t W, int32_t H, int32_t hirez);

// The bottom-up 24-bit bitmap of a 16-bit image with black level b and range
// g (rows padded to 4 bytes; blue, green, red from components 3, 2, 1).
void TrkViewBitmap(const Rgba16Image& img, int32_t black, int32_t range, std::vector<uint8_t>& bits);
// One component through the mapping.
uint8_t TrkViewLevel(uint16_t value, int32_t black, int32_t range);

// What a paint draws.
enum : int32_t { TVP_GRAY = 0, TVP_LOST = 1, TVP_PLANAR = 2, TVP_IMAGE = 3, TVP_EMPTY = 4 };
struct TrkViewPaint {
  int32_t kind = TVP_GRAY;
  int32_t tracker = -1;
  TrkViewGeom geom;
  double pu = 0, pv = 0;  // position at the view centre
  int32_t shot = -1, frame = 0, hirez = 1, filter = 0, channel = 0;
  int32_t imageW = 0, imageH = 0;
  TrkViewImageRect rect;
  int32_t black = 0, range = 65535;
  bool offsetMarker = false, offsetKeyed = false;
  double offX = 0, offY = 0;
  bool refined = false;
  double refX = 0, refY = 0;
};
// Plans the paint of a client area of w x h pixels.
TrkViewPaint PlanTrkViewPaint(SceneDoc& doc, int32_t w, int32_t h);

// Fetches the planned rectangle of the tracking image, selects the
// tracker's channel and maps it to the bitmap; false when nothing came.
bool TrkViewImageBits(SceneDoc& doc, const TrkViewPaint& paint, std::vector<uint8_t>& bits, int32_t& w, int32_t& h);

// The tracker the view works on: the one selected tracker, else -1.
int32_t TrkViewTracker(SceneDoc& doc);

// Drag arithmetic: the image moves under the fixed crosshair; Ctrl moves at
// a twentieth, rebased so that the position does not jump.
struct TrkViewDrag {
  int32_t startX = 0, startY = 0;
  Point start;
  double scaleU = 0, scaleV = 0;
  double factor = 1.0, termU = 0, termV = 0;
  void Begin(int32_t x, int32_t y, const Point& pos, const TrkViewGeom& g);
  Point Drag(bool ctrl, int32_t x, int32_t y);
};

// Wheel steps of 120 with the remainder kept across calls.
int32_t TrkWheelSteps(int32_t& remainder, int32_t delta);

// What the mouse handling asks of its window.
class TrkViewHost {
 public:
  virtual ~TrkViewHost() = default;
  virtual void RefreshAll(SceneDoc& doc) { (void)doc; }
  // May move the cursor across the screen and shift the drag start.
  virtual void WrapCursor(int32_t x, int32_t y, int32_t& startX, int32_t& startY) { (void)x, (void)y, (void)startX, (void)startY; }
};

// The mouse of one tracker view.
class TrkViewMouse {
 public:
  int32_t mode = TVM_IDLE;
  int32_t highDpi = 0;
  TrkViewDrag drag;
  Point pressOffset;
  int32_t wheelRest = 0;
  int32_t pickRadius = 4;

  // Whether (x, y) is on an arm of the offset marker.
  bool HitOffsetMarker(SceneDoc& doc, int32_t t, int32_t x, int32_t y, const TrkViewGeom& g);
  // Left press; true when a drag began (the window captures the mouse).
  bool Press(SceneDoc& doc, TrkViewHost& host, int32_t keys, int32_t x, int32_t y, const TrkViewGeom& g);
  void Move(SceneDoc& doc, TrkViewHost& host, int32_t keys, int32_t x, int32_t y, const TrkViewGeom& g);
  // Left release: the drag's step is accepted under its mode's name.
  void Release(SceneDoc& doc, TrkViewHost& host);
  // Right press in mode 0: toggles the key at the current frame.
  void RightPress(SceneDoc& doc, TrkViewHost& host);
  // Right press or lost capture during a drag: the drag is abandoned.
  void Cancel(SceneDoc& doc, TrkViewHost& host);
  // A wheel turn (delta in 120ths of a notch).
  void Wheel(SceneDoc& doc, TrkViewHost& host, int32_t delta);
};

// The position the view shows for t at the current frame: the tracked
// record, else the prediction (offset applied).
Point TrkViewStartPos(SceneDoc& doc, int32_t t);
// The tracker's size at the current frame as the view uses it.
Point TrkViewSize(SceneDoc& doc, int32_t t);
