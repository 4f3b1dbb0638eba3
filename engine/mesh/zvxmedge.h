// Mesh edges in scripts: a read-only copy of a mesh's edge table, and an edge
// accumulator that a script fills itself. Vertex, edge and face numbers are
// 1-based in scripts; 0 in a result means none.
#pragma once

#include <cstdint>
#include <vector>

#include "mesh/meshscratch.h"
#include "scene/kdvwrap.h"

// The edge table as it was when made: per vertex the first edge leaving it
// (-1 none), and the edges sorted by source, then destination vertex.
class ZvxMEdgeThing : public ZvxThing {
 public:
  ZvxMEdgeThing(KdvInterp* interp, std::vector<int32_t> firstEdge, std::vector<zv::MeshEdge> edges, int32_t line);
  void Describe(char* buffer) override;

 protected:
  ZvxThing* Copy() override { return new ZvxMEdgeThing(interp, first_, edges_, line); }
  KdvRef* Invoke(const char* name, Tab<KdvRef*>& args, int32_t line) override;

 private:
  std::vector<int32_t> first_;
  std::vector<zv::MeshEdge> edges_;
};

// Directed edges registered in the list of their first vertex, each list kept
// sorted by the other vertex.
struct MEdAccum {
  struct Entry {
    int32_t other, edge;
  };
  std::vector<std::vector<Entry>> lists;
  std::vector<std::pair<int32_t, int32_t>> edges;

  void Reset(int32_t vertices, int32_t edgeHint);
  // The edge (a, b) 0-based, added when new; answers its index.
  int32_t Add(int32_t a, int32_t b);
  // The index of (a, b), -1 when none.
  int32_t Find(int32_t a, int32_t b) const;
  int32_t Vertices() const { return static_cast<int32_t>(lists.size()); }
  int32_t Edges() const { return static_cast<int32_t>(edges.size()); }
};

class ZvxMEdAccumThing : public ZvxThing {
 public:
  ZvxMEdAccumThing(KdvInterp* interp, int32_t vertices, int32_t edgeHint, int32_t line);
  void Describe(char* buffer) override;
  const MEdAccum& Accum() const { return acc_; }

 protected:
  ZvxThing* Copy() override;
  KdvRef* Invoke(const char* name, Tab<KdvRef*>& args, int32_t line) override;

 private:
  MEdAccum acc_;
};

// The six edge tables of a mesh by method name ("Edges", "ShownEdges",
// "UniqueEdges", "ShownUniqueEdges", "OriginalEdges", "ShownOriginalEdges");
// false for other names.
bool IsMeshEdgeMethod(const char* name);
KdvRef* MakeMeshEdges(KdvInterp* interp, SceneDoc& doc, int32_t mesh, const char* name, int32_t line);
