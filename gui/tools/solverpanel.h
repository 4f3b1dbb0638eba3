// The solver panel (panel 4, template 109) and its companion dialogs: path
// filtering (template 208) and the advanced solver settings (template 233).
#pragma once

#include "controls/gui.h"

class SceneDoc;

INT_PTR CALLBACK SolverPanelProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK PathFilterProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK AdvancedSolverProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// Brings every control of the panel up to date; flags bit 0 during playback.
void SolverPanelRefresh(SceneDoc& doc, HWND panel, WPARAM flags);
void PathFilterRefresh(SceneDoc& doc, HWND dialog);
// Opens the dialog, or closes it when it is open.
void TogglePathFilterControl(SceneDoc& doc);
void ToggleAdvancedSolver(SceneDoc& doc);
// The open dialogs (null when closed).
HWND PathFilterWindow();
HWND AdvancedSolverWindow();

// Registers the panel with the panel table and its menu command (40431).
void RegisterSolverPanel();
