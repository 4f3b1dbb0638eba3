// The hard and soft lock controls (modeless dialog 178): the window, its
// refresh and the toggle that opens and closes it.
#pragma once

#include "controls/gui.h"

class SceneDoc;

INT_PTR CALLBACK LockControlsProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Brings every control of the dialog up to date.
void LockControlsRefresh(SceneDoc& doc, HWND dialog);
// Opens the dialog, or closes it when it is open.
void ToggleLockControls(SceneDoc& doc);
// The open dialog (null when closed).
HWND LockControlsWindow();
// The menu command that toggles the dialog (40243).
void RegisterLockControls();
