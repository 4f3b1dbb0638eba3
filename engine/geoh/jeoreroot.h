// Making any joint of a GeoH tree its root without moving anything in the
// world: the parent links between the old root and the new one are reversed,
// every joint's pivot keeps its place, and the tree's single mesh and its
// do-not-track list move to the new root. Changes go through the database in
// the caller's undo group; nothing is re-tracked or redrawn.
#pragma once

#include <cstdint>
#include <vector>

#include "numeric/xform.h"

class SceneDoc;

class GeoHReRooter {
 public:
  GeoHReRooter(SceneDoc& doc, int32_t newRoot);
  // The whole re-rooting; false when nothing changed (already the root, or a
  // damaged tree whose chain does not reach the joint list).
  bool Run();

  // The joint list (depth first from obj, children in list order) and the
  // world pivots, taken before anything changes.
  void Collect(int32_t obj, const Transform& parentWorldPivot);
  // Reverses the links from obj up to the old root, the pair nearest the old
  // root first.
  void ReverseChain(int32_t obj);
  // Stored pivots recomputed from the world pivots after the reversal.
  void RestorePivots();
  int32_t IndexOf(int32_t obj) const;

  SceneDoc& doc;
  int32_t newRoot = -1, oldRoot = -1;
  int32_t mesh = -1;
  int32_t vertexCount = 0;
  std::vector<int32_t> joints;
  std::vector<Transform> worldPivots;
  std::vector<uint8_t> changed;
};

// Makes newRoot the root of its tree; answers 1 in every case.
int32_t ReRootGeoH(SceneDoc& doc, int32_t newRoot);
