// The solve dialog (template 121, "Cranking away..."): one solve of the scene
// on the solver thread, its log, progress and elapsed time, Cancel that stops
// the run and then undoes it, and Copy. Panels reach it through the
// executor's solve form (ProgramControlSolveHooks); the main window through
// WM_RUN_SOLVE.
#pragma once

#include "controls/gui.h"

#include <cstdint>

class SceneDoc;

// The log lines queued by the solver are moved into the dialog's list.
constexpr UINT WM_SOLVELOG_SHOW = 3856;

// Runs one solve of the current scene in the modal dialog over the main
// window and returns when the dialog has closed: IDOK when the run was kept,
// 0 when Cancel undid it, -1 when no run could start (a change is open or a
// solve dialog is already up). The caller sets doc.solveClearMode and
// doc.solvePhase first. stayInRoom 0 switches to the room of the solver panel
// when the preference asks.
int32_t RunSolveDialog(SceneDoc& doc, int32_t fullAuto, int32_t stayInRoom);

// WM_RUN_SOLVE, which may come from outside the program: both arguments are
// flags (non-zero is 1: full automatic, stay in the room); ignored while a
// solve dialog is open.
void RunSolveMessage(SceneDoc& doc, WPARAM wparam, LPARAM lparam);

// True while a solve dialog is open (from its start until it has closed).
bool SolveDialogOpen();


// Registers "Go!" bound to the main window's executor hooks and the dialog's
// solve form.
void InstallSolveDialog();
// The executor's solve form: the run in this dialog.
class ControlSolveHooks;
ControlSolveHooks& ProgramControlSolveHooks();
// The solve's message boxes.
class SolveAskHooks;
SolveAskHooks& ProgramSolveAskHooks();
