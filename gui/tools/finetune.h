// The Finalize Trackers dialog (144, modal, with a live preview) and the
// Fine-Tune Trackers panel (185, modeless, toggled by menu command 40308).
#pragma once

#include "controls/gui.h"

class SceneDoc;

// Runs dialog 144 over the main window; the preview is one undo step
// "Finalize Trackers" on OK and rolled back on Cancel. Answers IDOK or IDCANCEL.
INT_PTR FinalizeTrackers(SceneDoc& doc);

// Closes the open panel, else opens it owned by the main window.
void ToggleFineTunePanel(SceneDoc& doc);
INT_PTR CALLBACK FineTunePanelProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// The panel's window, null when it is closed.
HWND FineTunePanelWindow();

// The HiRez list (combo box 1022) of a dialog, and the item of a pair.
void FillHiRezList(HWND dialog);
void SelectHiRezItem(HWND dialog, int32_t hirez, int32_t filter);

// Serves menu command 40308.
void RegisterFineTuneCommands();
