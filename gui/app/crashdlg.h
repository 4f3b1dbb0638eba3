// The crash question as its own dialog: "Save First", "Just Stop",
// "Continue" and "Never Again".
#pragma once

#include "controls/gui.h"

#include <cstdint>

// Shows the question over the owner; answers the id of the button pressed
// (the close box and Escape answer "Continue").
int32_t ShowCrashDialog(HWND owner, const char* text);
