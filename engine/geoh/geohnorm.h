// Normalising a skinned mesh's weights across the joints of its tree, so the
// weights of every vertex add up to 1 with the mesh's parent taking up the
// difference.
#pragma once

#include <cstdint>
#include <vector>

class SceneDoc;

struct GeoHWeightWork {
  GeoHWeightWork(SceneDoc& doc, int32_t mesh, bool rootTakesRest);
  // The parent, then depth first each child without meshes of its own.
  void ListJoints();
  // Top down from joint j: each listed child's weights are taken off j's.
  void SubtractChildren(int32_t j);
  // The number of vertices the normaliser changed; -1 without a parent or
  // with fewer than two joints.
  int32_t Run();

  SceneDoc& doc;
  int32_t mesh = -1;
  int32_t parent = -1;
  bool rootTakesRest = false;
  int32_t J = 0, V = 0;
  std::vector<int32_t> joints;
  std::vector<uint8_t> member;  // J x V
  std::vector<float> weight;    // J x V
  int32_t total = 0;
};

void FreeGeoHWorkRecord(GeoHWeightWork& work);
int32_t NormalizeGeoHMeshWeights(SceneDoc& doc, int32_t mesh, bool rootTakesRest);
