// The modeless "Texture Control Panel" (template 206): texture files,
// extraction settings and runs of the selected meshes.
#pragma once

#include "controls/gui.h"

class SceneDoc;

// Closes the panel when it is open, else opens it owned by the main window.
void ToggleTexturePanel(SceneDoc& doc);
HWND TexturePanelWindow();
// Brings every control up to date with the mesh selection.
void RefreshTexturePanel(SceneDoc& doc, HWND dlg);
INT_PTR CALLBACK TexturePanelProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Menu command 40348.
void RegisterTexturePanel();
