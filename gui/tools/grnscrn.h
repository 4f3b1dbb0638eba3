// The Screen Keying Control window (modeless dialog 161) over the panel
// logic of viewmodel/grnscrnpanel.
#pragma once

#include "controls/gui.h"

class SceneDoc;

INT_PTR CALLBACK ScreenKeyingProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Opens the window (first setting an unkeyed shot up for keying), or closes
// it when it is open.
void OpenScreenKeying(SceneDoc& doc);
// The open window (null when closed).
HWND ScreenKeyingWindow();
// Menu command 40741.
void RegisterScreenKeying();
