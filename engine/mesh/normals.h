// Smooth vertex normals from a mesh's faces, and a vertex normal corrected
// for the mesh's per-axis scale.
#pragma once

#include <cstdint>

#include "numeric/xform.h"

class SceneDoc;

namespace zv {

// Replaces MESH_NORMAL (one element per vertex: the mean of the unit normals
// of the faces using it, not renormalised; (0,0,0) for an unused vertex) and
// deletes MESH_ORIGNORM. Nothing happens for a mesh without vertices.
void CreateSmoothNormals(SceneDoc& doc, int32_t mesh);
inline void MakeSmoothNormals(SceneDoc& doc, int32_t mesh) { CreateSmoothNormals(doc, mesh); }

// The unit normal of vertex v on the scaled surface. Without stored normals:
// the mean face normal of the faces using v (false with (0,0,1) when none do).
bool GetScaledVtxNormal(const SceneDoc& doc, int32_t mesh, int32_t v, Vector& out);

}  // namespace zv
