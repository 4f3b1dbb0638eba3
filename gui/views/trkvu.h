// The tracker view: the "TrackerView" window of the tracker panel, a
// magnified piece of the tracking image around the one selected tracker.
#pragma once

#include "controls/gui.h"

// Registers the window class (once).
bool RegisterTrackerViewClass(HINSTANCE instance);
LRESULT CALLBACK TrackerViewProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
