// The "Computing Blips" dialog (template 142): detection and linking of a
// frame range of the active shot on a thread of its own while the dialog
// shows the frame, the count and a bar, and offers Stop.
#pragma once

#include "controls/gui.h"

#include <cstdint>

class SceneDoc;

// Runs the range under the modal dialog; 1 when it ended without a stop
// request or a failure, 0 otherwise (also, without a dialog, for first > last).
int32_t RunBlipDialog(SceneDoc& doc, int32_t first, int32_t last);
