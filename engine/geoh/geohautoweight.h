// Automatic joint weights of a hierarchy-skinned mesh: every vertex goes to
// the joint owning the bone nearest to it in the rest pose, then blends with
// the joints met within a number of edge rings.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/parallel.h"
#include "geoh/geohrings.h"
#include "numeric/xform.h"

class SceneDoc;

class JAWeighter {
 public:
  // A segment from a joint to a child, or the point of a childless joint.
  struct Bone {
    int32_t joint = 0;  // in the joint list
    int32_t depth = 0;  // below the mesh's parent
    Vector start, end;
    double length = 0;
    Vector direction;
    uint8_t point = 0;
  };
  enum Kind : uint8_t { kPoint = 0, kInterior = 1, kEnd = 2 };
  struct Candidate {
    int32_t bone = -1;
    double distance = 0;
    uint8_t kind = kEnd;
  };

  // rings below 0 are taken as 0; pool null: the process-wide one.
  JAWeighter(SceneDoc& doc, int32_t mesh, int32_t rings, ParallelTaskPool* pool = nullptr);
  // Writes every joint's tables; 0 when done, the negative parent (nothing
  // written) for a mesh without one.
  int32_t Run();

  // The joints depth first from the mesh's parent, with their bones in the
  // rest pose.
  void CollectBones();
  void ClosestBone(int32_t v, int32_t worker);
  void WeightVertex(int32_t v, int32_t worker);
  // Whether c is taken over best (the tie rules: nearer, then deeper, then
  // a point or interior foot over an end).
  bool Better(const Candidate& c, const Candidate& best) const;

  SceneDoc& doc;
  int32_t mesh = -1, rings = 0, parent = -1;
  int32_t V = 0, J = 0;
  std::vector<Vector> position;  // in the parent's frame
  GeoHUniqueEdges topo;
  std::vector<int32_t> joints;
  std::vector<Bone> bones;
  std::vector<int32_t> closest;  // per vertex, -1 before it is found
  std::vector<float> weights;    // J x V, row per joint
  std::vector<float> falloff;    // rings + 1

 private:
  struct Scratch {
    VertexRings walker;
    std::vector<int32_t> jointRing;  // smallest ring per joint, -1 unreached
    std::vector<int32_t> touched;
  };
  void Visit(int32_t obj, const Transform& placement, int32_t depth, std::vector<uint8_t>& met);
  ParallelTaskPool* pool = nullptr;
  std::vector<Scratch> scratch;
};

class JAClosestBoneTask : public ParallelTask {
 public:
  explicit JAClosestBoneTask(JAWeighter& w) : w(w) {}
  void Run(int first, int count, int worker) override {
    for (int v = first; v < first + count; ++v) w.ClosestBone(v, worker);
  }
  JAWeighter& w;
};

class JAWeightVtxTask : public ParallelTask {
 public:
  explicit JAWeightVtxTask(JAWeighter& w) : w(w) {}
  void Run(int first, int count, int worker) override {
    for (int v = first; v < first + count; ++v) w.WeightVertex(v, worker);
  }
  JAWeighter& w;
};
