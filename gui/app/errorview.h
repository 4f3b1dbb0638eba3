// The error strip of the main window (class "ErrorView"): per-column bars of
// the active object's tracker errors or counts over the play range, the
// current-frame mark and the value box; left drags scrub, a right click
// cancels the scrub, a right double-click resets the play range.
#pragma once

#include "controls/gui.h"

LRESULT CALLBACK ErrorViewProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
