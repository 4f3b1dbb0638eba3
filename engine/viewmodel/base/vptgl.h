// The orthographic viewport's frame geometry that both painters share: the
// grid spacing and its line positions, the spacing label, the axis triad's
// arms, origin and arrowheads. Window pixels, y down.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "numeric/xform.h"
#include "scene/map3d.h"

// The minor grid spacing at a zoom (pixels per unit): the smallest power of
// ten not below 10 / zoom, so that minor lines are at least 10 pixels apart.
// Below 1 it is reached by repeated multiplication by 0.1 in single precision.
float VptGridSpacing(double zoom);

// The window columns of the vertical lines and rows of the horizontal lines
// of one grid: minor lines at multiples of g, major at multiples of 10 g, in
// drawing order (from the line nearest the centre outwards to the right or
// down, then from the next one to the left or up); the axis lines' column
// and row wherever they fall.
struct VptGridLines {
  std::vector<int32_t> minorX, minorY, majorX, majorY;
  int32_t axisX = 0, axisY = 0;
};
void VptGridLayout(const ViewportMapState& s, double g, VptGridLines& out);

// The spacing label: "%g" from 1e-6 to 1e6, else "%.0e".
std::string VptSpacingText(double g);

// The rows of an axis convention (SCENE_AXES: 0 identity, 1 and 2 the Y-up
// rows); false for another value, with the identity.
bool VptSceneAxesRows(int32_t sceneAxes, Transform& out);

// The axis triad: origin, and per axis (X, Y, Z) its arm on the screen and
// whether it points toward the viewer.
struct VptTriad {
  int32_t ox = 0, oy = 0;
  int32_t dx[3] = {0, 0, 0}, dy[3] = {0, 0, 0};
  bool toward[3] = {false, false, false};
};
// rows: the axis convention's rows followed by the view transform; H the
// client height, s the high-DPI shift. Arms of 28 s from (14 s, H - 14 s);
// the origin moves right by the arm length when any arm points left and up
// when any points down.
VptTriad VptTriadLayout(const Transform& rows, int32_t H, int32_t s);
// The two wings of an arrowhead at the tip of the arm from (ox, oy): the unit
// vector from tip to origin times 5 s, turned by +45 and -45 degrees and
// scaled by the square root of 2 (wing ends, absolute).
void VptArrowWings(double ox, double oy, double tx, double ty, int32_t s, double wing[2][2]);
