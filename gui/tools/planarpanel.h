// The planar panel (dialog 217, panel 12) and the planar options panel (dialog 218,
// panel 13) over the panel models of viewmodel/planarpanel.
#pragma once

#include "controls/gui.h"

class SceneDoc;

// Registers both panels' dialogs with the panel table.
void RegisterPlanarPanels();

INT_PTR CALLBACK PlanarPanelProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK PlanarOptionsProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// The panels' refreshes from the scene.
void RefreshPlanarPanel(SceneDoc& doc, HWND dlg);
void RefreshPlanarOptions(SceneDoc& doc, HWND dlg);
