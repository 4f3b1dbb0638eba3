// The Roto panel's overlay in the camera view: the view's mouse messages
// handed to the portable roto overlay, with the capture, cursor, message
// boxes and redraws on the window side.
#pragma once

#include "controls/gui.h"

#include "viewmodel/camera/rotoovl.h"

class SceneDoc;

// Installs a new roto overlay for the document's camera views (deleting the
// one installed before) and answers its editing state for the panel; the
// panel's window is told when a tool switched itself off.
RotoEditState& InstallRotoCamOverlay(SceneDoc& doc, HWND panel);
// Removes and deletes the roto overlay when it is the one installed.
void RemoveRotoCamOverlay();
// The installed roto overlay's state, null without one.
RotoEditState* RotoCamOverlayState();
