// The Spinal Editing Controls window (dialog 179, modeless, toggled by menu
// command 40245): the spinal mode, its four settings and its status lines.
#pragma once

#include "controls/gui.h"
#include "viewmodel/panels/spinal.h"

class SceneDoc;

// Closes the open window, else opens it owned by the main window.
void ToggleSpinalDialog(SceneDoc& doc);
INT_PTR CALLBACK SpinalDlgProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// The window, null when it is closed.
HWND SpinalDialogWindow();

// Serves menu command 40245.
void RegisterSpinalDialog();
// The window's side of spinal editing (its status lines and busy colour), for the hook table.
SpinalUiHooks& ProgramSpinalUiHooks();
