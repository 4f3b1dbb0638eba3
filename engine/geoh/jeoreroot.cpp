/*
 * Turns a joint tree round so that a chosen joint becomes its root while things keep their place
 * in the world. Run walks up to the old root, then records world pivots and mesh placements before
 * it edits a single link. ReverseChain flips the links and shifts the recorded pivots along the
 * chain, and RestorePivots makes them parent-relative again. The lists joints, worldPivots and
 * changed run in parallel, so one index serves all three.
 */
#include "geoh/jeoreroot.h"

#include <algorithm>
#include <unordered_set>

#include "geoh/georows.h"
#include "mesh/meshaxs.h"
#include "scene/doc.h"
#include "scene/geohobj.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"

GeoHReRooter::GeoHReRooter(SceneDoc& d, int32_t root) : doc(d), newRoot(root) {}

int32_t GeoHReRooter::IndexOf(int32_t obj) const {
  const auto it = std::find(joints.begin(), joints.end(), obj);
  return it == joints.end() ? -1 : static_cast<int32_t>(it - joints.begin());
}

void GeoHReRooter::Collect(int32_t obj, const Transform& parentWorldPivot) {
  if (IndexOf(obj) >= 0) return;  // a child listed twice, or a loop
  // A stored pivot is relative to the parent, so it is multiplied by the parent's world pivot on
  // the right; RestorePivots undoes this with the inverse on the same side.
  const Transform w = GetGeoHPivot(doc, obj) * parentWorldPivot;
  joints.push_back(obj);
  worldPivots.push_back(w);
  changed.push_back(0);
  for (int32_t c : GeoHChildren(doc, obj)) Collect(c, w);
}

// The recursion comes first because pivots shift by one joint at a time. With A the old root, B
// below it and C the new root, A takes B's pivot before B takes C's; the other order would hand
// C's pivot to A as well.
void GeoHReRooter::ReverseChain(int32_t obj) {
  const int32_t parent = GetGeoHParent(doc, obj);
  if (parent < 0) return;
  ReverseChain(parent);
  const int32_t ci = IndexOf(obj), pi = IndexOf(parent);
  worldPivots[pi] = worldPivots[ci];
  // Detaching obj first keeps the two joints from being each other's parent between the calls.
  SetGeoHParent(doc, obj, -1);
  SetGeoHParent(doc, parent, obj);
  changed[ci] = changed[pi] = 1;
}

// A joint that did not change but hangs from one that did is rewritten too, since its stored pivot
// is relative to the parent's. The rest keep their stored values.
void GeoHReRooter::RestorePivots() {
  for (size_t i = 0; i < joints.size(); ++i) {
    const int32_t parent = GetGeoHParent(doc, joints[i]);
    const int32_t pi = parent < 0 ? -1 : IndexOf(parent);
    if (parent < 0) {
      if (changed[i]) SetGeoHPivot(doc, joints[i], worldPivots[i]);
    } else if (pi >= 0 && (changed[i] || changed[pi])) {
      SetGeoHPivot(doc, joints[i], worldPivots[i] * Transform::Inverse(worldPivots[pi]));
    }
  }
}

bool GeoHReRooter::Run() {
  if (!geoh::IsRow(doc, A_OBJECT, newRoot)) return false;
  std::unordered_set<int32_t> seen{newRoot};
  std::vector<int32_t> chain{newRoot};
  oldRoot = newRoot;
  for (int32_t p; (p = GetGeoHParent(doc, oldRoot)) >= 0; oldRoot = p) {
    if (!seen.insert(p).second) return false;  // a parent loop has no root
    chain.push_back(p);
  }
  if (oldRoot == newRoot) return false;
  Collect(oldRoot, Transform());
  // Every link of the chain must be a link of the tree the children lists
  // describe, or the reversal would leave joints without a world pivot.
  for (int32_t o : chain)
    if (IndexOf(o) < 0) return false;

  // The old root's meshes and their world placements.
  std::vector<int32_t> meshes;
  std::vector<Transform> meshWorld;
  const int32_t meshCount = ObjectRow(doc, oldRoot).Type(OBJ_MESHES) == DT_LIS
                                ? ObjectRow(doc, oldRoot).MeshCount()
                                : 0;
  for (int32_t i = 0; i < meshCount; ++i) {
    const int32_t m = FindRowByRuid(doc, ObjectRow(doc, oldRoot).Mesh(i), A_MESH, MESH_RUID);
    if (m < 0) continue;
    meshes.push_back(m);
    // Taken before ReverseChain, which overwrites the old root's entry in worldPivots.
    meshWorld.push_back(zv::GetMeshTrans(doc, m) * worldPivots[IndexOf(oldRoot)]);
  }
  if (meshCount == 1 && meshes.size() == 1) {
    mesh = meshes[0];
    vertexCount = MeshRow(doc, mesh).VertexCount();
  }
  ReverseChain(newRoot);
  RestorePivots();
  if (mesh < 0) {
    // Several meshes stay on the old root, which now sits elsewhere: they
    // keep their world placement all the same.
    const Transform inv = Transform::Inverse(worldPivots[IndexOf(oldRoot)]);
    for (size_t i = 0; i < meshes.size(); ++i) zv::SetMeshTrans(doc, meshes[i], meshWorld[i] * inv);
    return true;
  }
  meshWorld.resize(1);
  zv::SetMeshTrans(doc, mesh, meshWorld[0] * Transform::Inverse(worldPivots[IndexOf(newRoot)]));
  zv::SetMeshParent(doc, mesh, newRoot);
  const int32_t n = doc.GetSafeType(A_OBJECT, oldRoot, OBJ_GEOH_EXTRA) == DT_LIS
                        ? doc.GetCount(A_OBJECT, oldRoot, OBJ_GEOH_EXTRA)
                        : 0;
  // The list goes with the single mesh; with several meshes the return above leaves both on the
  // old root.
  if (n > 0) {
    std::vector<int32_t> list(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) list[i] = ObjectRow(doc, oldRoot).DontTrack(i);
    InitGeoHDontTrack(doc, newRoot);
    for (int32_t i = 0; i < n; ++i) SetGeoHDontTrackAt(doc, newRoot, i, list[i]);
    InitGeoHDontTrack(doc, oldRoot);
  }
  return true;
}

int32_t ReRootGeoH(SceneDoc& doc, int32_t newRoot) {
  GeoHReRooter(doc, newRoot).Run();
  return 1;
}
