// The planar panel's overlay in the camera view: the view's mouse messages
// handed to the portable planar overlay, with the capture, cursor, warning
// boxes and redraws on the window side.
#pragma once

#include "controls/gui.h"

class SceneDoc;

// Installs a new planar overlay for the document's camera views, deleting the
// one installed before.
void InstallPlanarCamOverlay(SceneDoc& doc, HWND panel);
// Removes and deletes the planar overlay when it is the one installed.
void RemovePlanarCamOverlay();
