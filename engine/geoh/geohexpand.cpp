/*
 * Uses the vertices a joint owns fully as seeds for a distance falloff over its mesh, then passes
 * the marked vertices and their falloff to the joint weight setter.
 */
#include "geoh/geohexpand.h"

#include <vector>

#include "geoh/geohnode.h"
#include "geoh/geohops.h"
#include "geoh/geohweights.h"
#include "mesh/meshaxs.h"
#include "mesh/meshtopo.h"
#include "scene/doc.h"
#include "scene/geohobj.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"

bool ExpandGeoHWeights(SceneDoc& doc, int32_t obj, double distance, ParallelTaskPool* pool) {
  if (!IsGeoHObj(doc, obj)) return false;
  const int32_t mesh = GetGeoHMesh(doc, obj);
  if (mesh < 0 || !IsGeoHMeshValid(doc, obj, mesh)) return false;
  const int32_t nv = zv::NMeshVtx(doc, mesh);
  std::vector<uint8_t> marks(static_cast<size_t>(nv), 0);
  // Partly weighted vertices are no seeds: an old weight of 0.4 is not carried into the new
  // arrays.
  for (const GeoHListedWeight& e : ListedGeoHWeights(doc, obj, nv))
    if (e.weight >= 1.0f) marks[static_cast<size_t>(e.vertex)] = 1;
  std::vector<float> falloff(static_cast<size_t>(nv), 0.0f);
  zv::MeshFalloffWeights(doc, mesh, marks.data(), distance, falloff.data());
  // Vertices the falloff reached must be marked too, so that the setter gets them together with
  // the seeds.
  for (int32_t v = 0; v < nv; ++v)
    if (falloff[static_cast<size_t>(v)] != 0.0f) marks[static_cast<size_t>(v)] = 1;
  SetGeoHJointWeights(doc, obj, mesh, marks.data(), falloff.data(), pool);
  return true;
}
