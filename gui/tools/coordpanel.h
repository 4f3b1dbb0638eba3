// The Coordinates panel (panel 2, template 106), its "Set Target" dialog
// (133) and the Win32 side of the coordinate-system set-up tool: which
// panel's button shows the tool's step.
#pragma once

#include "controls/gui.h"

class CoordToolHooks;
class SceneDoc;

INT_PTR CALLBACK CoordPanelProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// Brings every control of the panel up to date.
void CoordPanelRefresh(SceneDoc& doc, HWND panel);
// Shows on a toggle the selected trackers' common value (mixed and disabled
// with no selection; disabled when disable is set).
void ShowSelTrkToggle(SceneDoc& doc, HWND panel, int id, bool disable);
// Runs "Set Target" modally over the owner.
void RunSetTargetDialog(SceneDoc& doc, HWND owner);

// Registers the panel with the panel table.
void RegisterCoordinatesPanel();
// The tool's hooks: its button on the Coordinates panel, else the summary panel.
CoordToolHooks& ProgramCoordToolHooks();
