// The perspective view's mesh commands: choosing the edit mesh, topology,
// normals and texture coordinates, front projections, links between vertices
// and trackers, strokes and pins; trackers turned into mesh vertices and the
// pick of an edit-mesh vertex under a window point. Each command reads the
// scene and writes through the undoable accessors in one undo group.
#pragma once

#include <cstdint>
#include <vector>

class Perspect;
class SceneDoc;

// The ids the mesh commands take (the view's command table routes them here).
const std::vector<int32_t>& PerspMeshCommandIds();
// Runs one of those ids with its notification code; false for another id.
bool PerspMeshCommand(Perspect& v, int32_t id, int32_t code);

// The edit mesh (scene value), -1 for none or a row that is gone.
int32_t PerspEditMesh(const SceneDoc& doc);
// Density of new paint strokes (+1 opaque, -1 transparent).
// A new tracker mesh "TrkMeshNN" (the first free number from 1): two-sided,
// a colour from the performance counter, parented to the active object
// unless that is a camera. Answers its row.
int32_t PerspNewTrackerMesh(SceneDoc& doc);
