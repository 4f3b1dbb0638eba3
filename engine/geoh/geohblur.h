// One step of the joint-weight blur brush: every vertex under the brush
// moves its weights for each joint of the mesh's tree towards the ring
// weighted average of its neighbourhood over the unique vertices. A step
// first rolls the stroke's undo group back to its sub-mark, so a stroke of
// many steps is one undo step.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/parallel.h"
#include "geoh/geohrings.h"

class SceneDoc;

class GeoHWeightBlur {
 public:
  // mask and strengths: one per mesh vertex; the adjacency as
  // LoadGeoHUniqueEdges gives it; pool null: the process-wide one.
  GeoHWeightBlur(SceneDoc& doc, int32_t mesh, const uint8_t* mask, const float* strengths, float amount,
                 int32_t uniqueCount, const int32_t* uniqueOf, const int32_t* representative, const int32_t* firstEdge,
                 const zv::MeshEdge* edges, int32_t edgeCount, int32_t rings, ParallelTaskPool* pool = nullptr);
  // Nothing changes without a root, a qualifying joint or a selected vertex.
  void Run();

  // From the root depth first, every object whose tables fit the mesh.
  void CollectJoints();
  void LoadWeights();
  void BlurVertex(int32_t index, int32_t worker);
  void StoreWeights();

  SceneDoc& doc;
  int32_t mesh = -1, V = 0, J = 0;
  const uint8_t* mask;
  const float* strengths;
  float amount;
  int32_t U;
  const int32_t *uniqueOf, *representative, *firstEdge;
  const zv::MeshEdge* edges;
  int32_t edgeCount, rings;
  std::vector<int32_t> joints;
  std::vector<float> weight;     // V x J, row per vertex
  std::vector<uint8_t> member;   // V x J
  std::vector<uint8_t> listed;   // per joint: had tables before the step
  std::vector<int32_t> selected;
  std::vector<float> ringWeight;  // rings + 1
  std::vector<float> result;      // selected x J

 private:
  struct Scratch {
    VertexRings walker;
    std::vector<float> accum;
  };
  ParallelTaskPool* pool = nullptr;
  std::vector<Scratch> scratch;
};

class JeoWBlurVtxTask : public ParallelTask {
 public:
  explicit JeoWBlurVtxTask(GeoHWeightBlur& b) : b(b) {}
  void Run(int first, int count, int worker) override {
    for (int i = first; i < first + count; ++i) b.BlurVertex(i, worker);
  }
  GeoHWeightBlur& b;
};

// A blur step over the mesh's own adjacency (what the brush calls).
void BlurGeoHMeshWeights(SceneDoc& doc, int32_t mesh, const uint8_t* mask, const float* strengths, float amount,
                         int32_t rings, ParallelTaskPool* pool = nullptr);
