// The hierarchy view window (class "HierView") over the row model of
// viewmodel/hiertree: as a pane, as the floating "Hierarchy View" window and
// as control 2246 of the Hierarchy panel (panel 15, dialog 229).
#pragma once

#include "controls/gui.h"

class SceneDoc;

LRESULT CALLBACK HierViewProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// "Floating Hierarchy View" (40585): opens a window, or closes the open one
// when only one floating window of the kind is wanted.
void OpenHierarchyView(SceneDoc& doc);

// Serves the menu command and the reopening of the floating window with the scene.
void InstallHierarchyView();
// Registers the Hierarchy panel's dialog with the panel table.
void RegisterHierarchyPanel();
