// The "Align Mesh and Trackers Using Links" dialog (template 207) over the
// alignment flags word of the tool settings.
#pragma once

#include "controls/gui.h"

#include <cstdint>

class AlignLinksHooks;
class SceneDoc;

// Runs the dialog modally over the main window on flags; true on OK.
bool RunAlignLinksDialog(SceneDoc& doc, int32_t& flags);
// The command's dialog hook: the Win32 dialog instead of the headless Cancel.
AlignLinksHooks& ProgramAlignLinksHooks();
