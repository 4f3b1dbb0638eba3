// Script bar windows (template 201) and the Script Bar Manager (template 203).
#pragma once

#include "controls/gui.h"

class SceneDoc;

// Opens the bar of that file modeless under owner; null (nothing shown) when
// the file cannot be read as a script bar.
HWND OpenScriptBar(const char* path, SceneDoc& doc, HWND owner);
// A new manager window; every call opens another.
HWND OpenScriptBarManager(SceneDoc& doc, HWND owner);
