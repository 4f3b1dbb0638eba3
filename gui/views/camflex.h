// The Flex panel's overlay in the camera view: the view's mouse messages
// handed to the portable curve-editing overlay, with the capture, cursor,
// message boxes, item picks and redraws on the window side.
#pragma once

#include "controls/gui.h"

#include "viewmodel/camera/flexovl.h"

class SceneDoc;

// The rough-import dialog the overlay shows: true when confirmed.
using FlexRoughImportDialog = bool (*)(HWND owner, RoughCurveImport& imp);

// Installs a new flex overlay for the document's camera views (deleting the
// one installed before), asking its rough imports through askRough (null:
// the import is not run), and answers its editing state for the panel.
FlexEditState& InstallFlexCamOverlay(SceneDoc& doc, HWND panel, FlexRoughImportDialog askRough);
// Removes and deletes the flex overlay when it is the one installed.
void RemoveFlexCamOverlay();
// The installed flex overlay's state, null without one.
FlexEditState* FlexCamOverlayState();
