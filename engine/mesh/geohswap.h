// Joint weights carried across mesh changes: a hierarchy's mesh replaced by
// another (weights moved by exact position or by the nearest old surface
// point), and joint tables renumbered after vertex deletions.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/parallel.h"
#include "mesh/meshtopo.h"

class SceneDoc;

namespace zv {

// Code of a new vertex without a match.
constexpr int32_t kGeoHUnmatched = static_cast<int32_t>(0x80000000u);

// The working record of one replacement. match[k].face: ~v for an old vertex
// v at the same place, an old face (weights w0..w2), or kGeoHUnmatched.
struct MeshSwapWork {
  SceneDoc* doc = nullptr;
  int32_t oldMesh = -1, nOld = 0, newMesh = -1, nNew = 0;
  double tolerance = 0;
  std::vector<MeshSurfacePoint> match;
  std::vector<uint8_t> member;
  std::vector<float> weight;
  std::vector<int32_t> oldOrder;  // old vertices sorted by z, y, x
};

// Exact position matches of new vertices among the sorted old ones.
class ReplaceSameVertexTask : public ParallelTask {
 public:
  explicit ReplaceSameVertexTask(MeshSwapWork& w, const Vector* oldVtx, const Vector* newVtx)
      : w(w), oldVtx(oldVtx), newVtx(newVtx) {}
  void Run(int first, int count, int worker) override;
  MeshSwapWork& w;
  const Vector* oldVtx;
  const Vector* newVtx;
};

// Replaces oldMesh by newMesh in its hierarchy: the joints' tables move to
// the new vertices, the new mesh takes the old one's transform, scale and
// parent, and the old one is detached; the joints' weights are normalised.
// tolerance 0: the replace-mesh threshold preference times the longest side of
// the old mesh's box; a resolved tolerance of 0 matches exact positions only.
// A locked mesh is refused (ComplainLocked) with nothing changed; answers
// whether the replacement was made. pool: null for the process-wide one.
bool GeoHReplace(SceneDoc& doc, int32_t oldMesh, int32_t newMesh, double tolerance, ParallelTaskPool* pool = nullptr);
// The hierarchy view's replacement of a GeoH object's attached mesh by a dropped one.
inline bool ReplaceGeoHMesh(SceneDoc& doc, int32_t attached, int32_t other, double tolerance) {
  return GeoHReplace(doc, attached, other, tolerance);
}

// Passes the tables of o and its mesh-less descendants through an old-to-new
// vertex map (-1: deleted) of mapLen entries.
void RemapGeoHVertices(SceneDoc& doc, int32_t o, int32_t mesh, const int32_t* map, int32_t mapLen);

}  // namespace zv
