// The start page: window class "SplashPopup", a pane of the view area.
#pragma once

#include "controls/gui.h"

LRESULT CALLBACK SplashWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
