// The keyboard map's side in the user interface: key presses from the message
// loop and commands recorded for the editor.
#pragma once

#include "controls/gui.h"

#include <cstdint>

class SceneDoc;
class CamViewLink;

// Offers a key press to the keyboard map, which serves the open document for
// the call; true when the map consumed it (then it is neither translated nor dispatched).
bool DispatchMappedKey(HWND hwnd, UINT vk);

// Runs a dialog command on the document through the executor (none without one).
void RunControlCommand(SceneDoc* doc, int32_t id, int32_t value);
