// Cached pens and brushes of the preference colour table. Callers never
// delete what these return.
#pragma once

#include "controls/gui.h"
#include "prefs/colors.h"

#include <cstdint>

// The colour of a table entry as a Windows colour value.
COLORREF PrefColorRef(int32_t index);
// A solid pen of the entry's colour and that width (0: one pixel).
HPEN PrefPen(int32_t index, int32_t width);
// A solid brush of the entry's colour.
HBRUSH PrefBrush(int32_t index);
// Deletes every cached pen and brush (at shut-down).
void ReleasePrefGdi();
// The cache's drawing-handle hooks: a changed entry's pen and brush deleted,
// dingbats' bitmaps too.
DrawHandleHooks& ProgramDrawHandles();
