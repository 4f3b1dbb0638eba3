// Helpers shared by the mesh files (not for use outside mesh/).
#pragma once

#include <cstdint>
#include <vector>

#include "numeric/xform.h"

class SceneDoc;

namespace zv {

// ComplainLocked and true for a locked mesh.
bool RefuseLocked(const SceneDoc& doc, int32_t mesh);
// Bisection of an ascending int list at (t, r, a) (r < 0: a scene attribute):
// the index holding key, else -1 with hi the index to insert at.
int32_t SearchSortedInt(const SceneDoc& doc, int32_t t, int32_t r, int32_t a, int32_t key, int32_t& hi);
// 1/s per component, 0 where a component is 0.
Vector InverseScale(const Vector& s);

// The vertex positions of a mesh at a frame in scaled mesh coordinates, three
// doubles per vertex (no deformation is applied yet).
struct MeshPositions {
  std::vector<double> xyz;
  int32_t count = 0;
};
void GetMeshPositions(SceneDoc& doc, int32_t mesh, int32_t frame, MeshPositions& out);

}  // namespace zv
