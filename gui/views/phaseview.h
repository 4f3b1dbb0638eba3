// The "PhaseView" window: the phase graph editor, as a pane of the view
// layouts or as one floating window, drawn with GDI.
#pragma once

#include "controls/gui.h"

class PhaseClipboardHooks;
class SceneDoc;

LRESULT CALLBACK PhaseViewProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Opens the floating window, or closes it when one is open and only one
// floating window of its kind is allowed.
void OpenFloatingPhaseView(SceneDoc& doc);
// The phase clipboard on the system clipboard (Unicode text).
PhaseClipboardHooks& ProgramPhaseClipboard();
