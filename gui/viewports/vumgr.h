// The Viewport Layout Manager: dialog 126 with its preview control of class
// "VuMgr", dialog 127 (a pane's type) and dialog 128 (a duplicate's name). It
// edits a copy of the layout table and commits it on OK.
#pragma once

#include "controls/gui.h"

#include <cstdint>

class SceneDoc;
struct TipTable;

// The program's tips on a dialog's controls.
using VuMgrTipsFn = void (*)(SceneDoc* doc, const TipTable* table, HWND dialog, bool withKeys);

// Runs the manager modally over owner; afterwards the views of the current
// layout are made again and the play bar's layout list refilled.
void OpenViewManager(SceneDoc& doc, HWND owner);

// Serves main-menu command 40062 (the "VuMgr" class is registered at start-up
// with the program's other classes).
void InstallViewManager(VuMgrTipsFn tips);

LRESULT CALLBACK VuMgrWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
