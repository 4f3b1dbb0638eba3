// Softening a joint's weights outward along the mesh surface.
#pragma once

#include <cstdint>

class SceneDoc;
class ParallelTaskPool;

// The vertices the joint owns fully keep weight 1; the others within
// distance along the mesh edges get max(0, 1 - d / distance), and the other
// joints of the mesh are rebalanced. False (nothing changed) for a non-GeoH
// object, one that drives no mesh, or tables that no longer fit the mesh.
bool ExpandGeoHWeights(SceneDoc& doc, int32_t obj, double distance, ParallelTaskPool* pool = nullptr);
