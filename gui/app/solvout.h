// The Solver Output window (class "SolverOut", title "Solver Output"): the
// log of the last solve, as a floating window or a pane.
#pragma once

#include "controls/gui.h"

class SceneDoc;

// "Floating Solver Output" (40613): opens the window, or closes the open one
// when only one floating window of the kind is wanted.
void OpenSolverOutput(SceneDoc& doc);
// Sends "End" to the window when it is a Solver Output window.
void SolverOutputToEnd(HWND window);
// "End" to every Solver Output window, floating or pane.
void SolverOutputsToEnd(SceneDoc& doc);
// True when a Solver Output window is open.
bool SolverOutputOpen();

LRESULT CALLBACK SolverOutProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// Serves the menu command.
void InstallSolverOutput();
