// The Advanced Feature Control dialog (template 135), a modeless tool window
// opened and closed by the Features panel's Advanced button.
#pragma once

#include "controls/gui.h"

class SceneDoc;

INT_PTR CALLBACK AdvFeatureProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Opens the dialog (owner: the panel, else the main window); nothing when open.
void OpenAdvFeature(SceneDoc& doc, HWND owner);
// Closes the open dialog, or opens it.
void ToggleAdvFeature(SceneDoc& doc, HWND owner);
// The open dialog, or null.
HWND AdvFeatureWindow();
