// Mesh editing: deleting faces and vertices with every per-vertex list, link
// and joint table renumbered; subdivision of faces and edges; triangulation
// of vertices in a view plane and hole repair. Every change goes through the
// scene database inside the caller's undo group; new vertices are appended.
#pragma once

#include <cstdint>
#include <vector>

#include "numeric/winding.h"
#include "numeric/xform.h"
#include "scene/meshrow.h"

class SceneDoc;

namespace zv {

// ---- deletion and renumbering ----
// Removes every face whose face flag is set; vertices stay.
void DeleteSelectedFaces(SceneDoc& doc, int32_t mesh);
// Removes the vertices no face uses and renumbers; both selections end empty.
void DeleteUnusedVertices(SceneDoc& doc, int32_t mesh);
// Removes the selected vertices and every face using one, and renumbers.
void DeleteSelectedVertices(SceneDoc& doc, int32_t mesh);
// Removes vertex v's element from every present per-vertex list only.
void DeleteMeshVertex(SceneDoc& doc, int32_t mesh, int32_t v);
// Rebuilds one per-vertex list through an old-to-new map (-1: removed) as a
// list of newCount elements (padded with the list's default).
void CompactMeshList(const int32_t* map, int32_t mapLen, SceneDoc& doc, int32_t mesh, int32_t attr, int32_t newCount);
// Renumbers the mesh's vertex-tracker and triple links; a link on a removed
// (or missing) vertex goes.
void RemapMeshLinks(SceneDoc& doc, int32_t mesh, const int32_t* map, int32_t mapLen);

// The per-vertex lists a mesh has, in a fixed order (MESH_VTX first).
void PresentVertexLists(const SceneDoc& doc, int32_t mesh, std::vector<int32_t>& out);
// Which list-removal path a deletion of r of n vertices takes: true for one
// element at a time, false for one rebuilt list per attribute.
bool RemovesInPlace(int64_t removed, int64_t count);
// Test hook: forces the removal path (1 in place, 0 rebuilt, -1 by the rule).
void ForceRemovalPath(int32_t path);

// ---- subdivision ----
// Colour channels (bits 0-7, 8-15, 16-23) averaged, ties to even, bits 24-31 0.
int32_t MixColors(const int32_t* c, int32_t n);
// The sum of the normals at unit length; a zero sum stays zero.
Vector MixNormals(const Vector* n, int32_t count);

// A centre vertex in every selected face, each split into three.
void SubdivideFacets(SceneDoc& doc, int32_t mesh);
// A midpoint on every edge with both ends selected, faces split around them.
void SubdivideEdges(SceneDoc& doc, int32_t mesh);

// The working state of SubdivideEdges.
class EdgeSplitter {
 public:
  EdgeSplitter(SceneDoc& doc, int32_t mesh);
  ~EdgeSplitter();
  EdgeSplitter(const EdgeSplitter&) = delete;
  EdgeSplitter& operator=(const EdgeSplitter&) = delete;
  // The midpoint vertex of edge (a, b), made on first use.
  int32_t EdgeMidpoint(int32_t a, int32_t b);
  void SplitFace(int32_t i, const MeshFace& face);
  int32_t VertexCount() const { return nVtx_; }
  int32_t FaceCount() const { return nFace_; }
  int32_t EdgeCount() const { return nEdge_; }

 private:
  struct Split {
    int32_t lo, hi, mid;
  };
  bool Selected(int32_t v) const { return v >= 0 && v < static_cast<int32_t>(sel_.size()) && sel_[v] != 0; }
  void AppendFace(const MeshFace& f);

  SceneDoc& doc_;
  int32_t mesh_;
  int32_t nVtx_, nFace_;
  bool normals_, texcos_, colors_;
  std::vector<uint8_t> sel_;
  Split* edges_ = nullptr;
  int32_t nEdge_ = 0, capEdge_ = 0;
};

// ---- triangulation ----
// The program's winding number over poly[0..n] (poly[n] == poly[0]).
using ::WindingNumber;

struct TriangulationTriangle {
  int32_t v[3];
  int32_t state;  // -2 live; dead: the next free entry or -1
  double cx, cy, r2;  // circumcircle; r2 < 0 for collinear corners
};

// Delaunay triangles over points (x, y) of the candidates in the order given
// (candidates index pts; pts ends with three spare entries). Answers the live
// triangles in array order, the enclosing corners' gone. The containing
// triangle and the cavity are found through the triangles' neighbours;
// scanOnly finds them by scanning the whole array, with the same result.
void DelaunayTriangles(const std::vector<Point>& pts, const std::vector<int32_t>& order,
                       std::vector<TriangulationTriangle>& out, bool scanOnly = false);

// Faces (flags 7) over the selected vertices, or all (replacing every face),
// as seen along the view direction of viewXf (view to world) at frame.
void TriangulateMesh(SceneDoc& doc, int32_t mesh, int32_t frame, const Transform& viewXf);
// Cuts the faces around the selected vertices and fills the hole from its rim.
void RemoveAndRepair(SceneDoc& doc, int32_t mesh, int32_t frame, const Transform& viewXf);

}  // namespace zv
