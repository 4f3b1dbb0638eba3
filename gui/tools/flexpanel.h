// The Flex panel (dialog 158) over the panel model of viewmodel/flexpanel,
// with the camera view's curve-editing overlay while it is open; the Rough
// Curve Import (159) and Curve Tracking Control (160) dialogs.
#pragma once

#include "controls/gui.h"

struct RoughCurveImport;

// Registers the panel's dialog with the panel table.
void RegisterFlexPanel();
// Dialog 159 over the import record: true on OK, with its minimum tracker
// count and signed key step.
bool RunRoughImportDialog(HWND owner, RoughCurveImport& imp);
