// Floating tool windows found by their class: the program's top-level
// windows of one class, visible or not.
#pragma once

#include "controls/gui.h"

// Whether a top-level window of the class is open in this thread.
bool HasToolWindow(const char* windowClass);
// Closes one such window (WM_CLOSE); true when one was found.
bool CloseToolWindow(const char* windowClass);
