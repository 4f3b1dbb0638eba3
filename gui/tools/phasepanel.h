// The Phase panel: the selected phase's name, kind, rim colour and the
// parameter table of its kind.
#pragma once

#include "controls/gui.h"

class SceneDoc;

INT_PTR CALLBACK PhasePanelProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
void RegisterPhasePanel();
// Rebuilds the parameter area for the selected phase (always when forced,
// else only when its kind changed) and refreshes its values.
void RebuildPhaseParams(SceneDoc& doc, HWND dlg, bool force);
void RefreshPhasePanel(SceneDoc& doc, HWND dlg);
