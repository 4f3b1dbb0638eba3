// The menu and control commands that switch the user-interface state of a
// document (DocUiState), and the check marks of their menu items: lasso
// kinds, editing modes, tracker names, paths, burn-ins, safe areas, mesh
// creation and the tracking switches kept with the view.
#pragma once

#include <cstdint>

class SceneDoc;

// Registers them in the command tables of engine/commands (replacing any).
void RegisterUiStateCommands();

// Flips one tracker-appearance bit, keeping the three name bits apart.
void FlipTaffyBit(SceneDoc& doc, uint32_t bit);
