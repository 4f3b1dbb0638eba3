// The At-Hold Tracker Prep. window (dialog 180, modeless, toggled by menu
// command 40248): the hold-region preparation's settings, Apply and Undo.
#pragma once

#include "controls/gui.h"

class SceneDoc;

// The menu command: refuses without a camera or its hold regions, closes the
// open window, else opens it owned by the main window.
void OpenHoldTool(SceneDoc& doc);
INT_PTR CALLBACK HoldToolProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// The window, null when it is closed.
HWND HoldToolWindow();

// Serves menu command 40248.
void RegisterHoldToolDialog();
