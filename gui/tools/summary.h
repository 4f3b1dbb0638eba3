// The summary panel (panel 9, template 141) and the stereo-mode dialog (205).
#pragma once

#include "controls/gui.h"

INT_PTR CALLBACK SummaryDlgProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Registers the panel's dialog with the panel table.
void RegisterSummaryPanel();
// Its Win32 hooks.
class CarrierHooks;
class SummaryHooks;
SummaryHooks& ProgramSummaryHooks(CarrierHooks& carrier);
