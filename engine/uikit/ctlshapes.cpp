/*
 * Gives two shapes their geometry and colours, which Dingbat::Prepare turns into pixels. Layout
 * derives a radius or unit from the cell size, and ColorAt then tests points against it. The
 * lookup functions return long-lived static objects, one per state and DPI class, so a rendering
 * can be reused between paints.
 */
#include "uikit/ctlshapes.h"

int32_t ScrollCap::ColorAt(double x, double y) const { return x * x + y * y <= radius2 ? 0 : -1; }

// A 12 x 12 cell gives 36, a radius of 6; unequal sides still give a circle, not an ellipse.
void ScrollCap::Layout() { radius2 = (width / 2.0) * (height / 2.0); }

int32_t ScrollCap::Colors(const int32_t** indexes) const {
  static const int32_t kNormal[] = {PREFCOLOR_SCROLLER_KNOB};
  static const int32_t kHot[] = {PREFCOLOR_SCROLLER_HIGHL_KNOB};
  *indexes = hot ? kHot : kNormal;
  return 1;
}

int32_t DropArr::ColorAt(double x, double y) const {
  const double u = unit, r2 = u * u;
  if (NearSegment(x, y, -4 * u, 2 * u, 0, -3 * u, r2) || NearSegment(x, y, 0, -3 * u, 4 * u, 2 * u, r2))
    return 0;
  // NearSegment rejects points beyond a segment's ends, so this disc fills the notch outside the
  // tip where the two strokes meet.
  return x * x + (y + 3 * u) * (y + 3 * u) <= r2 ? 0 : -1;
}

void DropArr::Layout() { unit = width / 16.0; }

int32_t DropArr::Colors(const int32_t** indexes) const {
  static const int32_t kOn[] = {PREFCOLOR_COMBODROP_ARROW};
  static const int32_t kOff[] = {PREFCOLOR_COMBODROP_DISABLED};
  *indexes = disabled ? kOff : kOn;
  return 1;
}

ScrollCap& ScrollCapFor(int32_t hot, int32_t highDpi) {
  static ScrollCap caps[2][2] = {{ScrollCap(0, 0), ScrollCap(0, 1)}, {ScrollCap(1, 0), ScrollCap(1, 1)}};
  return caps[hot ? 1 : 0][highDpi ? 1 : 0];
}

DropArr& DropArrFor(int32_t disabled, int32_t highDpi) {
  static DropArr arrows[2][2] = {{DropArr(0, 0), DropArr(0, 1)}, {DropArr(1, 0), DropArr(1, 1)}};
  return arrows[disabled ? 1 : 0][highDpi ? 1 : 0];
}
