// The view-configuration cache on Win32: monitors, window rectangles and DPI
// from the system, WM_SAVE_VIEW_STATE sending, destroying and moving windows.
#pragma once

#include "controls/gui.h"

#include "viewmodel/base/vucache.h"

inline VucWindow VucHandle(HWND w) { return reinterpret_cast<VucWindow>(w); }
inline HWND VucHwnd(VucWindow w) { return reinterpret_cast<HWND>(w); }

// The screen hooks (the program's table installs them once at start-up).
VucScreenHooks& ProgramVucScreen();
