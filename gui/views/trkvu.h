// The tracker view: the "TrackerView" window of the tracker panel, a
// magnified piece of the tracking image around the one selected tracker.
#pragma once

#include "controls/gui.h"

// The class procedure (the program registers the class with its others).
LRESULT CALLBACK TrackerViewProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
