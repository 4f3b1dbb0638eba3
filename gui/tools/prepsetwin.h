// The prepset windows: the PrepSet Configuration dialog (234) and the PrepSet
// Manager (246), modal over the Image Preprocessor or floating from the Shot
// menu (40722), over their portable halves.
#pragma once

#include "controls/gui.h"

#include <string>

// The manager: modal over owner, else floating (toggled); false with the
// reason when its window could not be made. The Shot menu's command.
class SceneDoc;
bool ShowPrepSetManagerWindow(SceneDoc& doc, void* owner, std::string& why);
void InstallPrepSetWindows();
void UninstallPrepSetWindows();
// The floating manager, null when it is closed.
HWND FloatingPrepSetManager();
