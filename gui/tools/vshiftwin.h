// The ViewShift settings window (dialog 235): modeless, any number open, each
// following the selected ViewShift phase or locked to one.
#pragma once

#include "controls/gui.h"

class MenuToolHooks;
class SceneDoc;
class ViewShiftHooks;

// Opens a new settings window owned by the main window.
HWND OpenViewShiftWindow(SceneDoc& doc);
// The hooks through which the phase's "Details" button opens it.
ViewShiftHooks& ProgramViewShiftHooks(ViewShiftHooks& below, MenuToolHooks& tools);
