// The modeless "Vertex Cache Control Panel" (template 264): the selected
// mesh's cache file, axis mode and frame offset.
#pragma once

#include "controls/gui.h"

class SceneDoc;

// Closes the panel when it is open, else opens it owned by the main window.
void ToggleVtxCacheDialog(SceneDoc& doc);
HWND VtxCacheDialogWindow();
// Menu command 40751.
void RegisterVtxCacheDialog();
