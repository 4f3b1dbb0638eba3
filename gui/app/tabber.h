// The program's small tab strip "Tabber" for dialogs: insert, get and set the
// current tab, clicks and drags, notified to the parent as TCN_SELCHANGE.
#pragma once

#include "controls/gui.h"

LRESULT CALLBACK TabberProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
