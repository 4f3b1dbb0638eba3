// The mesh file commands: the File menu's mesh import and mesh replace, and
// "Reload Mesh" of the 3-D panel.
#pragma once

#include <cstdint>

class SceneDoc;

// The mesh re-read from its import file (asking for another when it is gone)
// in one undo step, and kept in the scene file from then on.
void ReloadMeshFromFile(SceneDoc& doc, int32_t mesh);
// Registers the menu's "Mesh" import and "Replace mesh".
void RegisterMeshMenuCommands();
