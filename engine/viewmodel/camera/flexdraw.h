// The flexes as the camera view and the viewports draw them through any
// projection (nothing unless view_flags shows flexes): each shown flex's
// curve sampled 24 times a point, the samples that project joined in order;
// the current flex's control-point squares while it has no second point
// list; the start and end points. The pick tests the same lists.
#pragma once

#include <cstdint>
#include <vector>

#include "numeric/xform.h"
#include "scene/map3d.h"

class SceneDoc;
class Thing;

// A flex's points at a frame with their spline parameters and second
// derivatives, ready for CuSplineEval3.
struct PerspFlexSpline {
  std::vector<double> x;
  std::vector<Vector> y, y2;
};
// Where the views get a flex's evaluated points; the headless form has none.
class PerspFlexSource {
 public:
  virtual ~PerspFlexSource() = default;
  virtual bool FlexPoints(SceneDoc& doc, int32_t flex, int32_t frame, PerspFlexSpline& out) {
    return (void)doc, (void)flex, (void)frame, (void)out, false;
  }
  // The transform of the flex's parent object at the frame (the identity
  // when it has none); false when it cannot be had.
  virtual bool FlexTrans(SceneDoc& doc, int32_t flex, int32_t frame, Transform& out) {
    return (void)doc, (void)flex, (void)frame, (void)out, false;
  }
};
// Installs the source (null restores the headless one); returns the previous.
PerspFlexSource* SetPerspFlexSource(PerspFlexSource* source);
PerspFlexSource& CurrentPerspFlexSource();

// The part codes of a flex hit besides its control points.
constexpr int32_t FLEXDRAW_CURVE = 0xFFFF, FLEXDRAW_START = 0xFFFE, FLEXDRAW_END = 0xFFFD;

// A filled square [x - r, x + r + 1) x [y - r, y + r + 1).
struct FlexDrawSquare {
  int32_t x = 0, y = 0, r = 0;
  int32_t entry = 105;  // colour-table entry
  int32_t part = 0;     // control point, FLEXDRAW_START or FLEXDRAW_END
};
struct FlexDrawList {
  int32_t flex = -1;
  int32_t entry = -1;     // colour-table entry, or -1 for colour
  uint32_t colour = 0;    // 0x00BBGGRR
  std::vector<double> strip;  // x, y pairs of the samples that project
  std::vector<FlexDrawSquare> points;  // control points (current flex)
  std::vector<FlexDrawSquare> ends;    // start, then end point
};
// hiDpiShift: 1 on a high-DPI view, else 0.
void FlexDrawLists(SceneDoc& doc, int32_t frame, Map3D& projection, int32_t hiDpiShift, std::vector<FlexDrawList>& out);
// The part under the point: a control point of the current flex (within the
// handle tolerance + 1, bigger for the selected one), FLEXDRAW_CURVE near the
// strip, FLEXDRAW_START, FLEXDRAW_END; -1 for none.
int32_t PickFlexList(const FlexDrawList& list, int32_t hiDpiShift, int32_t x, int32_t y);
// A new flex item for the first flex hit (part -1 the curve, -2 the start,
// -3 the end, n a control point), or null.
Thing* PickFlexes(SceneDoc& doc, int32_t frame, Map3D& projection, int32_t hiDpiShift, int32_t x, int32_t y);
