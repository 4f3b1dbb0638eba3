// Cached topology maps of a mesh: coincident-vertex loops, as-loaded number
// maps, unique position/normal/texture maps and the shown-edge table. Each is
// an annotation on one of the mesh's list nodes, keyed by the counts it was
// built from, built on the thread that owns the scene and handed out without
// copies; the arrays stay valid until the cache is dropped or rebuilt.
#pragma once

#include <cstdint>
#include <vector>

#include "scenedb/node.h"

class SceneDoc;

namespace zv {

// One map triple set; a part whose source is absent has null arrays, count 0.
struct MeshVertexMaps {
  int32_t count = 0;  // vertices
  const int32_t* toVtx = nullptr;
  const int32_t* fromVtx = nullptr;
  int32_t nVtx = 0;
  const int32_t* toNorm = nullptr;
  const int32_t* fromNorm = nullptr;
  int32_t nNorm = 0;
  const int32_t* toTex = nullptr;
  const int32_t* fromTex = nullptr;
  int32_t nTex = 0;
};

// An edge between position classes a <= b and the faces using it (-1 none).
struct MeshEdge {
  int32_t a = 0, b = 0, face0 = -1, face1 = -1;
};
static_assert(sizeof(MeshEdge) == 16, "an edge is 16 bytes");

constexpr int32_t ScratchId(char a, char b, char c, char d) {
  return (int32_t(uint8_t(a)) << 24) | (int32_t(uint8_t(b)) << 16) | (int32_t(uint8_t(c)) << 8) | int32_t(uint8_t(d));
}

class MeshRepeatScratch final : public NodeScratch {
 public:
  static constexpr int32_t kId = ScratchId('M', 'e', 'R', 'p');
  MeshRepeatScratch() : NodeScratch(kId) {}
  NodeScratch* Clone() const override;
  int64_t Size() const override;
  int32_t key = 0, classes = 0;
  std::vector<int32_t> next, classOf, reprOf;
};

// Owned storage behind a MeshVertexMaps.
struct MeshMapStore {
  std::vector<int32_t> toVtx, fromVtx, toNorm, fromNorm, toTex, fromTex;
  MeshVertexMaps maps;
  void Publish();  // points maps at the vectors
};

class MeshOriginalScratch final : public NodeScratch {
 public:
  static constexpr int32_t kId = ScratchId('M', 'e', 'O', 'r');
  MeshOriginalScratch() : NodeScratch(kId) {}
  NodeScratch* Clone() const override;
  int64_t Size() const override;
  int32_t key[4] = {};
  MeshMapStore store;
};

class MeshUniqueScratch final : public NodeScratch {
 public:
  static constexpr int32_t kId = ScratchId('M', 'e', 'U', 'n');
  MeshUniqueScratch() : NodeScratch(kId) {}
  NodeScratch* Clone() const override;
  int64_t Size() const override;
  int32_t key[4] = {};
  MeshMapStore store;
};

class MeshEdgeScratch final : public NodeScratch {
 public:
  static constexpr int32_t kId = ScratchId('M', 'e', 'E', 'j');
  MeshEdgeScratch() : NodeScratch(kId) {}
  NodeScratch* Clone() const override;
  int64_t Size() const override;
  int32_t key[5] = {};
  std::vector<MeshEdge> edges;
};

class MeshEdgeMapScratch final : public NodeScratch {
 public:
  static constexpr int32_t kId = ScratchId('M', 'e', 'E', 'm');
  MeshEdgeMapScratch() : NodeScratch(kId) {}
  NodeScratch* Clone() const override;
  int64_t Size() const override;
  int32_t key[4] = {};
  std::vector<MeshEdge> edges;
};

// Number of position classes; next (closed loops of coincident vertices, -1
// alone), classOf (per vertex) and reprOf (per class: its highest vertex).
// 0 and nulls for a mesh without vertices. force rebuilds.
int32_t GetMeshRepeatMap(SceneDoc& doc, int32_t mesh, int32_t force, const int32_t** next = nullptr,
                         const int32_t** classOf = nullptr, const int32_t** reprOf = nullptr);
// Unique positions, normals and texture coordinates; answers the vertex count.
int32_t GetMeshUniqueMap(SceneDoc& doc, int32_t mesh, MeshVertexMaps& maps, int32_t force);
// The as-loaded numbers; answers the vertex count.
int32_t GetMeshOriginalInfo(SceneDoc& doc, int32_t mesh, MeshVertexMaps& maps, int32_t force);
// The shown edges between unique positions; answers the edge count.
int32_t GetMeshEdgeTable(SceneDoc& doc, int32_t mesh, const MeshEdge** table);
// Every edge between unique positions, shown or not, with its first two faces
// (-1 none; the first is the lower), in the order of the first faces, ties by
// ends; answers the edge count. Faces naming missing vertices are left out.
int32_t GetMeshEdgeMap(SceneDoc& doc, int32_t mesh, const MeshEdge** table);

}  // namespace zv
