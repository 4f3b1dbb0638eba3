// Edge rings over a mesh's unique vertices: the coincident-vertex classes of
// a mesh with its shown edges between them, and a breadth-first walker that
// gathers the classes within a number of rings of a start.
#pragma once

#include <cstdint>
#include <vector>

#include "mesh/meshscratch.h"

class SceneDoc;

// A mesh's unique vertices: classOf per vertex, a representative vertex per
// class, and the shown edges between classes once in each direction, sorted
// by their first end, firstEdge per class (-1 none).
struct GeoHUniqueEdges {
  int32_t classes = 0;
  std::vector<int32_t> classOf, representative, firstEdge;
  std::vector<zv::MeshEdge> edges;
};
// False (and empty tables) for a mesh without vertices.
bool LoadGeoHUniqueEdges(SceneDoc& doc, int32_t mesh, GeoHUniqueEdges& out);

// Per-worker scratch for one walk at a time; reset between starts by
// clearing only the words it visited.
class VertexRings {
 public:
  explicit VertexRings(int32_t classes = 0);
  void Resize(int32_t classes);
  // Ring 0 is start, ring k the unvisited neighbours of ring k - 1, up to
  // ring rings; answers the number of classes reached (in visited and ring).
  int32_t Gather(int32_t start, int32_t rings, const int32_t* firstEdge, const zv::MeshEdge* edges,
                 int32_t edgeCount);

  std::vector<uint32_t> bits;
  std::vector<int32_t> visited, ring;
};
