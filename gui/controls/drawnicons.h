// Icon sheets drawn from simple shapes (16-pixel cells, 32 at high DPI): the
// play bar's transport and tool sheets and the program's icon sheet of the
// panels' buttons.
#pragma once

#include "controls/gui.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "controls/dib.h"

struct DrawnShape {
  enum Kind { TRI, RECT, RING } kind;
  // A triangle's three corners, a rectangle's left, top, right, bottom, or a
  // ring's centre and inner and outer radius (cell units 0..16).
  double a[6];
  uint32_t rgb;
};

constexpr uint32_t kIconGrey = 0xD8D8D8, kIconGreen = 0x38C848, kIconRed = 0xE03838;

DrawnShape IconTri(double x0, double y0, double x1, double y1, double x2, double y2, uint32_t c = kIconGrey);
DrawnShape IconBox(double l, double t, double r, double b, uint32_t c = kIconGrey);
DrawnShape IconRing(double cx, double cy, double r0, double r1, uint32_t c = kIconGrey);

// A sheet of cells pictures side by side, 4 x 4 samples a pixel; a cell whose
// picture is empty stays transparent.
IconSheet* MakeDrawnSheet(int32_t cells, std::vector<DrawnShape> (*picture)(int32_t));

// The program's icon sheet: 3 and 4 the undo and redo arrows, 8 create, 13
// delete, 14 and 15 up and down, 16 a box, 17 a circle, 20 enabled, 21 disabled,
// 22 more, 23 backwards, 24 done (a padlock), 25 forwards, 32 plus and 33 minus.
const IconSheet& ProgramIconSheet();

// Button id of the window shows icon of the sheet; with states, a button
// cycling through those icons, in state 0.
void SetButtIcon(HWND window, int32_t id, const IconSheet& sheet, int32_t icon,
                 std::initializer_list<int32_t> states = {});
