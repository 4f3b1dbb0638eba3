// The "Add many trackers" dialog (175) over the tracker harvest.
#pragma once

#include "controls/gui.h"

INT_PTR CALLBACK AddManyDlgProc(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam);
void AddManyDlgInit(HWND dlg);
void AddManyDlgShow(HWND dlg);
void AddManyShowAvailable(HWND dlg);
void AddManyDlgSpinner(HWND dlg, int id, int flags);

// The dialog as the tool's hooks; menu command 40220 with the main window as
// parent.
class HarvestHooks;
HarvestHooks& ProgramHarvestHooks();
void RegisterAddManyCommand();
