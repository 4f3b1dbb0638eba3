// The prepset windows: the PrepSet Configuration dialog (234) and the PrepSet
// Manager (246), modal over the Image Preprocessor or floating from the Shot
// menu (40722), over their portable halves.
#pragma once

#include "controls/gui.h"

// The manager's hooks; the Shot menu's command.
class PrepSetManagerHooks;
PrepSetManagerHooks& ProgramPrepSetManagerHooks();
void InstallPrepSetWindows();
void UninstallPrepSetWindows();
// The floating manager, null when it is closed.
HWND FloatingPrepSetManager();
