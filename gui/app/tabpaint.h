// Painting shared by the room bar and the tab strip: text widths, the current
// tab's shaded face and the strip's bottom line, in the tab colours.
#pragma once

#include "controls/gui.h"

#include <cstdint>
#include <string>

#include "prefs/colors.h"

int32_t TabTextWidth(HDC dc, const std::string& text);
void FillCurrentTabFace(HDC dc, const RECT& r);
void TabBottomLine(HDC dc, const RECT& client);
