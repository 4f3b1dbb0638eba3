// The Lens panel (panel 3, template 108), the Classic lens's "Advanced Lens
// Controls" (232) and the solver-control panels of the advanced models (255,
// 256, 257, 258, 262), with the toggle of menu command 40615.
#pragma once

#include "controls/gui.h"

#include <cstdint>

class LensUiHooks;

class SceneDoc;
struct TipTable;

INT_PTR CALLBACK LensPanelProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK AdvLensControlsProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK SolverControlsProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// Closes the open advanced lens dialog, or opens the one of the examined
// camera's lens model.
void ToggleAdvLensControls(SceneDoc& doc);
// The open advanced lens dialog (null when none).
HWND AdvLensDialogWindow();
// Fills a dialog's lens-model list (control 2414) with the twelve models.
void FillLensModelCombo(HWND dialog);

using DialogTipsFn = void (*)(SceneDoc* doc, const TipTable* table, HWND dialog, bool with_keys);
// Registers the panel and the menu command 40615; tips attaches a dialog's
// tip table.
void RegisterLensPanels(DialogTipsFn tips);
// The lens panels' hooks: the advanced dialog swapped on model changes.
LensUiHooks& ProgramLensUiHooks(LensUiHooks& below);
