// Per-vertex joint weights of a hierarchy-driven mesh: the weights of one
// vertex for every joint in the three deformation modes, the normaliser
// that makes a vertex's weights sum to 1, and giving one joint new weights
// while the other joints' weights at the changed vertices are redistributed.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/parallel.h"

class SceneDoc;

// The weights of the vertex for every joint of the mesh's tree (root: the
// mesh's parent object); answers the entry count, 0 without a root or for a
// vertex outside the mesh. Modes 0 and 2 list the joints depth first, root
// first; mode 1 every joint after its subtree, root last.
int32_t GetVertexJointWeights(const SceneDoc& doc, int32_t mesh, int32_t vertex, std::vector<int32_t>& joints,
                              std::vector<float>& weights);

// The joint's listed vertices below count with their weights (1 without a
// weight list); entries outside the mesh are skipped. Does not test that the
// tables fit the mesh.
struct GeoHListedWeight {
  int32_t vertex;
  float weight;
};
std::vector<GeoHListedWeight> ListedGeoHWeights(const SceneDoc& doc, int32_t joint, int32_t count);

// Makes count floats spaced stride apart sum to 1, the first (the root's)
// taking up or giving back the difference; 1 when anything changed.
int32_t NormaliseJointWeights(float* weights, int32_t count, int32_t stride);

// The vertices whose weight on the joint changes: mask and weights (one per
// vertex) in, changed (one byte per vertex) and the per-vertex targets out.
void MarkChangedWeights(const SceneDoc& doc, int32_t joint, int32_t mesh, int32_t count, const uint8_t* mask,
                        const float* weights, std::vector<uint8_t>& changed, std::vector<float>& target);

// Gives the joint the weights (null: 1 for each member of mask) over the mesh
// and redistributes the other joints' weights at every changed vertex; only
// the joints whose weights change are written. The per-vertex work runs on
// pool (null: the process-wide one); the scene is written on the caller's
// thread afterwards. False when the joint is not in the mesh's tree.
bool SetGeoHJointWeights(SceneDoc& doc, int32_t joint, int32_t mesh, const uint8_t* mask, const float* weights,
                         ParallelTaskPool* pool = nullptr);

// One redistribution run over the changed vertices.
class WLCacher : public ParallelTask {
 public:
  WLCacher(SceneDoc& doc, int32_t joint, int32_t mesh, int32_t workers);
  // The joints from the root depth first, with their tables; false when the
  // edited joint is not among them.
  bool CollectJoints();
  void Run(int first, int count, int worker) override;
  // Writes every changed joint's tables.
  void StoreJoints();

  SceneDoc& doc;
  int32_t joint, mesh, vertexCount = 0, edited = -1;
  std::vector<int32_t> changedVertices;
  std::vector<float> target;  // per changed vertex
  std::vector<int32_t> joints;
  std::vector<uint8_t> fits, hasWeights;
  std::vector<std::atomic<uint8_t>> jointChanged;  // set from 0 to 1 by the workers
  std::vector<std::vector<int32_t>> listedVerts;
  std::vector<std::vector<float>> listedWeights;
  std::vector<std::vector<float>> newWeights;  // per joint, per changed vertex
  std::vector<uint8_t> skipped;                // per changed vertex
  std::vector<std::vector<float>> curBuf, newBuf;  // per worker

 private:
  float Listed(size_t j, int32_t v) const;
};
