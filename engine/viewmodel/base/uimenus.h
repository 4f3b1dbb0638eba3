// The menu and control commands that switch the user-interface state of a
// document (DocUiState), and the check marks of their menu items: the 3-D
// panel's tools, lasso kinds, editing modes, tracker names, paths, burn-ins,
// safe areas, panel floating, mesh creation and the tracking switches kept
// with the view.
#pragma once

#include <cstdint>

class SceneDoc;

// Registers them in the command tables of engine/commands (replacing any).
void RegisterUiStateCommands();
// The control commands alone: the 3-D panel's tools, Whole and Hide Panels.
void RegisterUiStateControlCommands();

// Flips one tracker-appearance bit, keeping the three name bits apart.
void FlipTaffyBit(SceneDoc& doc, uint32_t bit);
