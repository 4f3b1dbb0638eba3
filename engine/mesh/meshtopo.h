// Topology services over a mesh's faces: quads rebuilt from triangle pairs,
// the directed edge table, soft-selection weights along the surface, the
// nearest surface point, and a numbered set of vertex pairs.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/parallel.h"
#include "mesh/meshscratch.h"
#include "numeric/xform.h"
#include "scene/meshrow.h"

class SceneDoc;

namespace zv {

// A point of a mesh's surface: its position, the weights of the corners
// v[0], v[1], v[2] of its face, and the face (-1 none).
struct MeshSurfacePoint {
  Vector point;
  double w0 = 0, w1 = 0, w2 = 0;
  int32_t face = -1;
};

// The faces with each pair of triangles sharing a hidden diagonal merged: a
// record with flg >= 0 is a triangle, one with flg < 0 the quad
// (v[0], v[1], v[2], ~flg).
void Quads(SceneDoc& doc, int32_t mesh, std::vector<MeshFace>& out);

// Every edge once in each direction, sorted by (a, b), with the faces using
// it; firstEdge[c] the first record of class c (-1 none). vertexMap null: the
// vertex numbers themselves (classCount is then the vertex count). Vertices
// mapped to -1 or beyond classCount and faces naming missing vertices are
// left out.
void ShownEdges(SceneDoc& doc, int32_t mesh, bool shownOnly, std::vector<int32_t>& firstEdge,
                std::vector<MeshEdge>& edges, int32_t classCount, const int32_t* vertexMap);

// Soft-selection weights (one per vertex): 1 at the selected vertices,
// falling to 0 at radius along the edges of the scaled mesh; coincident
// vertices share their distance. Nothing is written without vertices or faces.
void MeshFalloffWeights(SceneDoc& doc, int32_t mesh, const uint8_t* selected, double radius, float* weights);

// The nearest-point search over faces, one 64-byte slot per worker.
class ClosestOnMeshTask : public ParallelTask {
 public:
  struct alignas(64) Slot {
    Vector point;
    double w[3] = {0, 0, 0};
    double dist = 0;
    int32_t face = -1;
  };
  ClosestOnMeshTask(const Vector* vtx, int32_t nVtx, const MeshFace* faces, const Vector& p, double limit,
                    int32_t workers);
  void Run(int first, int count, int worker) override;
  // The first slot after merging the others into it.
  const Slot& Merge();

  const Vector* vtx;
  int32_t nVtx;
  const MeshFace* faces;
  Vector p;
  double limit;
  std::vector<Slot> slots;
};

// Distance to the surface point nearest to point (mesh coordinates) when
// closer than limit, with out filled; -1 and out.face = -1 otherwise.
// Equal distances go to the lower face. pool: null for the process-wide one.
double ClosestPointOnMesh(SceneDoc& doc, int32_t mesh, const Vector& point, double limit, MeshSurfacePoint& out,
                          ParallelTaskPool* pool = nullptr);
// The same over vertex and face arrays.
double ClosestPointOnFaces(const Vector* vtx, int32_t nVtx, const MeshFace* faces, int32_t nFace,
                           const Vector& point, double limit, MeshSurfacePoint& out, ParallelTaskPool* pool = nullptr);

// Numbered directed vertex pairs, in the order they were first added.
class EdgeAccumulator {
 public:
  // The number of edge (a, b), added when new; -1 for a negative vertex.
  int32_t AddEdge(int32_t a, int32_t b);
  int32_t Count() const { return static_cast<int32_t>(edges_.size()); }
  int32_t First(int32_t e) const { return static_cast<int32_t>(edges_[static_cast<size_t>(e)] & 0xffffffffu); }
  int32_t Second(int32_t e) const { return static_cast<int32_t>(edges_[static_cast<size_t>(e)] >> 32); }

 private:
  std::vector<std::vector<uint64_t>> byVertex_;  // low: other vertex, high: edge number
  std::vector<uint64_t> edges_;                  // low: first vertex, high: second
};

}  // namespace zv
