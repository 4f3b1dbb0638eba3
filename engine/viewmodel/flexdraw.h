// The flexes as the OpenGL views draw them through any projection: each
// shown flex's curve (24 steps a point, the first vertex always, later ones
// only where they project) and the current flex's control-point squares.
#pragma once

#include <cstdint>
#include <vector>

#include "numeric/xform.h"
#include "scene/map3d.h"

class SceneDoc;

struct FlexDrawSquare {
  double x, y, half;
  int32_t entry;  // colour-table entry
};
struct FlexDrawList {
  int32_t flex = -1;
  int32_t entry = -1;     // colour-table entry, or -1 for colour
  uint32_t colour = 0;    // 0x00BBGGRR
  std::vector<double> strip;  // x, y pairs
  std::vector<FlexDrawSquare> squares;
};
// h: the handle half-size in pixels (handleSize shifted by the high-DPI shift).
void FlexDrawLists(SceneDoc& doc, int32_t frame, Map3D& projection, int32_t hiDpiShift, std::vector<FlexDrawList>& out);
