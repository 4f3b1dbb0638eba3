// Painting shared by the room bar and the tab strip: text widths, the current
// tab's shaded face and the strip's bottom line, in the tab colours.
#pragma once

#include "controls/gui.h"

#include <cstdint>
#include <string>

// Colour-table entries of the tab strips.
constexpr int32_t TABCOLOR_BACK = 88, TABCOLOR_LINE = 357, TABCOLOR_TEXT = 112, TABCOLOR_DIM = 113,
                  TABCOLOR_SHADOW = 263, TABCOLOR_TOP = 257, TABCOLOR_MID = 234;

int32_t TabTextWidth(HDC dc, const std::string& text);
void FillCurrentTabFace(HDC dc, const RECT& r);
void TabBottomLine(HDC dc, const RECT& client);
