// The orthographic viewport window ("Viewport"): paints the scene items of
// its kind's view with GDI, picks and selects with the left button, drags
// the current item or the selected meshes with the 3-D tools, and opens the
// "Viewport" context menu.
#pragma once

#include "controls/gui.h"

#include <cstdint>

LRESULT CALLBACK ViewportClassProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
