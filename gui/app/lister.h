// The program's own list-box control, window class "Lister": driven with the
// standard list-box messages, drawn double-buffered in the program's colours.
#pragma once

#include "controls/control.h"
#include "controls/gui.h"

// Sent to the parent (WM_COMMAND code) when Delete is pressed in a selectable list.
constexpr int LBN_DELETEREQUEST = 30;  // as LISTN_DELETEREQUEST
// WM_FWD_MOUSEWHEEL (controls/control.h): a wheel forwarded from another window.

bool RegisterListerClass(HINSTANCE instance);
LRESULT CALLBACK ListerWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
