// The Edit menu's selection commands: select all, invert, clear, select by
// colour, hide and reveal, each one undo step over the active object's
// trackers or the selected meshes.
#pragma once

// Serves the commands in the menu table.
void RegisterEditSelectionCommands();
