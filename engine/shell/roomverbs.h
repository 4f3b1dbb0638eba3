// The panel, room and viewport-layout verbs of the remote-control listener,
// served here beside the rooms and layouts they drive.
#pragma once

#include <cstdint>

class SceneDoc;

// Registers the verbs into the listener's dispatch (the program's and batch
// start-up do this before a listener starts).
void RegisterRoomListenerVerbs();

// The panel placement: 0 docked, 1 floating carriers, 2 the carriers kept.
// Other modes are refused (false, nothing changed).
bool SetFloatPanel(SceneDoc& doc, int32_t mode);
