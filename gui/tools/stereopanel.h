// The stereo geometry window (dialog 204, modeless, toggled by menu command
// 40335): the six stereo channels of the current shot's pair, the actual
// geometry, placement of the cameras and the dominance change.
#pragma once

#include "controls/gui.h"

class SceneDoc;

// Closes the open window, else opens it owned by the main window.
void ToggleStereoPanel(SceneDoc& doc);
INT_PTR CALLBACK StereoDlgProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// The window, null when it is closed.
HWND StereoPanelWindow();
// Serves menu command 40335.
void RegisterStereoPanel();
