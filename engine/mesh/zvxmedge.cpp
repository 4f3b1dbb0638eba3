/*
 * Gives scripts two edge objects: a fixed snapshot of a mesh's edge table and an accumulator that
 * grows as the script adds edges. MakeMeshEdges turns a method name into flags and an optional
 * point map, has zv::ShownEdges fill two vectors and moves them into the snapshot, whose answers
 * then come from those vectors alone. The accumulator object checks the script's 1-based numbers,
 * shifts them to 0-based and passes them to MEdAccum, which does no checking itself. In both
 * objects, a name or argument count that fits no method goes to ZvxThing::Invoke.
 */
#include "mesh/zvxmedge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "mesh/meshaxs.h"
#include "mesh/meshtopo.h"
#include "scene/doc.h"

namespace {

const ZvxClass kMEdge{"ZvxMEdge", "ZvxMEdge", VK_OBJECT, ZVX_CMP_NEVER, -1, ZVX_DEL_NONE};
const ZvxClass kMEdAccum{"ZvxMEdAccum", "ZvxMEdAccum", VK_OBJECT, ZVX_CMP_NEVER, -1, ZVX_DEL_NONE};

bool Is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// A null value, NaN or a number outside the int32 range becomes 0, which the 1-based range checks
// below then reject. In the default rounding mode halves go to the even neighbour, so 2.5 gives 2
// and 3.5 gives 4.
int32_t Rounded(KdvRef* v) {
  const double r = v ? std::nearbyint(v->ToDouble()) : 0.0;
  return r >= -2147483648.0 && r <= 2147483647.0 ? static_cast<int32_t>(r) : 0;
}

KdvRef* Num(KdvInterp* in, double v, int32_t ln) { return NewDoubleThing(in, v, ln); }

// Returns null so that a caller can report and leave in one statement. Null alone does not mean
// failure, since Reset and AddEdge also answer null when they succeed.
KdvRef* Fail(KdvInterp* in, int32_t ln, const char* message) {
  KdvRuntimeError(in, ln, message);
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- snapshot

ZvxMEdgeThing::ZvxMEdgeThing(KdvInterp* in, std::vector<int32_t> first, std::vector<zv::MeshEdge> edges, int32_t ln)
    : ZvxThing(in, ln, kMEdge), first_(std::move(first)), edges_(std::move(edges)) {}

// The buffer must hold at least 64 bytes; longer text would be cut.
void ZvxMEdgeThing::Describe(char* buffer) {
  std::snprintf(buffer, 64, "ZvxMEdge %d,%d", static_cast<int>(first_.size()), static_cast<int>(edges_.size()));
}

KdvRef* ZvxMEdgeThing::Invoke(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  const int32_t nv = static_cast<int32_t>(first_.size()), ne = static_cast<int32_t>(edges_.size());
  if (args.Count() == 0) {
    if (Is(name, "VertexCount")) return Num(interp, nv, ln);
    if (Is(name, "EdgeCount")) return Num(interp, ne, ln);
  }
  if (args.Count() == 1 && args[0]) {
    const int32_t k = Rounded(args[0]);
    // A stored -1 becomes 0 through the same + 1 that shifts real indices, so no separate test is
    // needed.
    if (Is(name, "VertexToFirstEdge")) return Num(interp, k >= 1 && k <= nv ? first_[k - 1] + 1 : 0, ln);
    // An edge number out of range leaves e null, and the four queries below answer 0 for it
    // instead of raising an error as the accumulator does.
    const zv::MeshEdge* e = k >= 1 && k <= ne ? &edges_[k - 1] : nullptr;
    if (Is(name, "EdgeSrcVertex")) return Num(interp, e ? e->a + 1 : 0, ln);
    if (Is(name, "EdgeDstVertex")) return Num(interp, e ? e->b + 1 : 0, ln);
    if (Is(name, "EdgeFace1")) return Num(interp, e && e->face0 >= 0 ? e->face0 + 1 : 0, ln);
    if (Is(name, "EdgeFace2")) return Num(interp, e && e->face1 >= 0 ? e->face1 + 1 : 0, ln);
  }
  return ZvxThing::Invoke(name, args, ln);
}

bool IsMeshEdgeMethod(const char* name) {
  static const char* const kNames[] = {"Edges",         "ShownEdges",         "UniqueEdges",
                                       "ShownUniqueEdges", "OriginalEdges", "ShownOriginalEdges"};
  for (const char* n : kNames)
    if (Is(name, n)) return true;
  return false;
}

// The flags come from searching the name for words, so "ShownUniqueEdges" sets both shown and
// unique. Names are not refused here: one with none of the words is handled like "Edges", so
// callers should ask IsMeshEdgeMethod first.
KdvRef* MakeMeshEdges(KdvInterp* in, SceneDoc& doc, int32_t m, const char* name, int32_t ln) {
  const bool shown = std::strncmp(name, "Shown", 5) == 0;
  const bool unique = std::strstr(name, "Unique") != nullptr, original = std::strstr(name, "Original") != nullptr;
  int32_t classes = zv::NMeshVtx(doc, m);
  const int32_t* map = nullptr;
  zv::MeshVertexMaps maps;
  if (unique || original) {
    if (unique)
      zv::GetMeshUniqueMap(doc, m, maps, 0);
    else
      zv::GetMeshOriginalInfo(doc, m, maps, 0);
    // A mesh without that map has no such edges.
    map = maps.toVtx;
    classes = map ? maps.nVtx : 0;
  }
  std::vector<int32_t> first;
  std::vector<zv::MeshEdge> edges;
  if (classes > 0) zv::ShownEdges(doc, m, shown, first, edges, classes, map);
  // Keeps one entry per vertex class even when ShownEdges was skipped or filled fewer, so
  // VertexCount stays right and the added classes read as having no edge.
  first.resize(static_cast<size_t>(std::max(classes, 0)), -1);
  return new ZvxMEdgeThing(in, std::move(first), std::move(edges), ln);
}

// ---------------------------------------------------------------- accumulator

void MEdAccum::Reset(int32_t vertices, int32_t edgeHint) {
  lists.assign(static_cast<size_t>(std::max(vertices, 0)), {});
  edges.clear();
  if (edgeHint > 0) edges.reserve(static_cast<size_t>(edgeHint));
}

// Binary search, which relies on Add keeping each list sorted by other. The caller must ensure
// that a is a valid index into lists.
int32_t MEdAccum::Find(int32_t a, int32_t b) const {
  const auto& l = lists[a];
  auto it = std::lower_bound(l.begin(), l.end(), b, [](const Entry& e, int32_t v) { return e.other < v; });
  return it != l.end() && it->other == b ? it->edge : -1;
}

// Direction counts: (a, b) and (b, a) are two edges in two lists. Adding an existing pair changes
// nothing and answers its old index.
int32_t MEdAccum::Add(int32_t a, int32_t b) {
  auto& l = lists[a];
  auto it = std::lower_bound(l.begin(), l.end(), b, [](const Entry& e, int32_t v) { return e.other < v; });
  if (it != l.end() && it->other == b) return it->edge;
  // Taken before the append, so it is the index the new pair gets. Edge indices follow the order
  // of adding and stay fixed until Reset, while positions within a list shift as smaller vertices
  // are inserted.
  const int32_t e = Edges();
  edges.emplace_back(a, b);
  l.insert(it, Entry{b, e});
  return e;
}

ZvxMEdAccumThing::ZvxMEdAccumThing(KdvInterp* in, int32_t vertices, int32_t edgeHint, int32_t ln)
    : ZvxThing(in, ln, kMEdAccum) {
  acc_.Reset(vertices, edgeHint);
}

ZvxThing* ZvxMEdAccumThing::Copy() {
  // Made empty first, then given the whole accumulator by value, so later additions to one object
  // do not show in the other.
  auto* c = new ZvxMEdAccumThing(interp, 0, 0, line);
  c->acc_ = acc_;
  return c;
}

void ZvxMEdAccumThing::Describe(char* buffer) {
  std::snprintf(buffer, 64, "ZvxMEdAccum %d,%d", acc_.Vertices(), acc_.Edges());
}

KdvRef* ZvxMEdAccumThing::Invoke(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  const int32_t n = args.Count();
  // Checked once here so that the branches below can use their arguments without testing for null.
  for (int32_t k = 0; k < n; ++k)
    if (!args[k]) return ZvxThing::Invoke(name, args, ln);
  const int32_t nv = acc_.Vertices();
  auto vtx = [&](int32_t v) { return v >= 1 && v <= nv; };
  if (n == 0) {
    if (Is(name, "VertexCount")) return Num(interp, nv, ln);
    if (Is(name, "EdgeCount")) return Num(interp, acc_.Edges(), ln);
  }
  if (n == 1) {
    const int32_t k = Rounded(args[0]);
    if (Is(name, "GetEdge")) {
      if (k < 1 || k > acc_.Edges()) return Fail(interp, ln, "GetEdge edge number out of range");
      KdvHold list(NewListThing(interp, ln));
      ListAppend(list, nullptr, KdvHold(Num(interp, acc_.edges[k - 1].first + 1, ln)));
      ListAppend(list, nullptr, KdvHold(Num(interp, acc_.edges[k - 1].second + 1, ln)));
      return list.Detach();
    }
    if (Is(name, "NEdgesOnVertex")) {
      if (!vtx(k)) return Fail(interp, ln, "NEdgesOnVertex vertex number out of range");
      return Num(interp, static_cast<double>(acc_.lists[k - 1].size()), ln);
    }
  }
  if (n == 2) {
    const int32_t a = Rounded(args[0]), b = Rounded(args[1]);
    if (Is(name, "Reset")) {
      acc_.Reset(a, b);
      return nullptr;
    }
    if (Is(name, "AddEdge")) {
      if (!vtx(a) || !vtx(b)) return Fail(interp, ln, "AddEdge vertex numbers out of range");
      acc_.Add(a - 1, b - 1);
      return nullptr;
    }
    if (Is(name, "FindEdge")) {
      if (!vtx(a) || !vtx(b)) return Fail(interp, ln, "FindEdge vertex numbers out of range");
      // Find's -1 for a missing edge becomes 0.
      return Num(interp, acc_.Find(a - 1, b - 1) + 1, ln);
    }
    const bool second = Is(name, "SecondVertex");
    if (second || Is(name, "EdgeIndex")) {
      if (!vtx(a) || b < 1 || b > static_cast<int32_t>(acc_.lists[a - 1].size()))
        return Fail(interp, ln, second ? "SecondVertex number out of range" : "EdgeIndex number out of range");
      // b is a position in the sorted list, not an edge number. After adding 1-3 and then 1-2,
      // position 1 of vertex 1 is vertex 2 with edge number 2, and position 2 is vertex 3 with
      // edge number 1.
      const MEdAccum::Entry& e = acc_.lists[a - 1][b - 1];
      return Num(interp, (second ? e.other : e.edge) + 1, ln);
    }
  }
  return ZvxThing::Invoke(name, args, ln);
}
