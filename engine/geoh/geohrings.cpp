/*
 * Copies a mesh's coincident-vertex classes and shown edges into tables the caller owns, and walks
 * such tables breadth first. The edges are sorted by first end, so firstEdge leads to a class's
 * run and the walk leaves it at the first edge with another start. One VertexRings serves many
 * walks in turn, each first undoing the marks of the last.
 */
#include "geoh/geohrings.h"

#include "mesh/meshaxs.h"
#include "mesh/meshtopo.h"

bool LoadGeoHUniqueEdges(SceneDoc& doc, int32_t mesh, GeoHUniqueEdges& out) {
  out = GeoHUniqueEdges();
  const int32_t nv = zv::NMeshVtx(doc, mesh);
  const int32_t* classOf = nullptr;
  const int32_t* reprOf = nullptr;
  const int32_t classes = nv > 0 ? zv::GetMeshRepeatMap(doc, mesh, 0, nullptr, &classOf, &reprOf) : 0;
  if (classes <= 0 || !classOf || !reprOf) return false;
  out.classes = classes;
  out.classOf.assign(classOf, classOf + nv);
  out.representative.assign(reprOf, reprOf + classes);
  zv::ShownEdges(doc, mesh, true, out.firstEdge, out.edges, classes, out.classOf.data());
  // Classes the table does not reach get -1, which a walk reads as having no edges.
  out.firstEdge.resize(static_cast<size_t>(classes), -1);
  return true;
}

VertexRings::VertexRings(int32_t classes) { Resize(classes); }

void VertexRings::Resize(int32_t classes) {
  bits.assign((static_cast<size_t>(classes > 0 ? classes : 0) + 31) / 32, 0u);
  visited.clear(), ring.clear();
  visited.reserve(128), ring.reserve(128);
}

int32_t VertexRings::Gather(int32_t start, int32_t rings, const int32_t* firstEdge, const zv::MeshEdge* edges,
                            int32_t edgeCount) {
  // Needs the old visited list, so it must run before the clear; zeroing whole words suffices
  // because their set bits all belong to that walk.
  for (int32_t u : visited) bits[static_cast<size_t>(u) >> 5] = 0u;
  visited.clear(), ring.clear();
  const int32_t classes = static_cast<int32_t>(bits.size() * 32);
  if (start < 0 || start >= classes) return 0;
  // The first arrival wins, so a class keeps its smallest ring number.
  auto mark = [&](int32_t u, int32_t r) {
    uint32_t& w = bits[static_cast<size_t>(u) >> 5];
    const uint32_t b = 1u << (u & 31);
    if (w & b) return;
    w |= b;
    visited.push_back(u), ring.push_back(r);
  };
  mark(start, 0);
  // Each ring is the tail of the list written while the previous was read.
  for (size_t lo = 0, hi = visited.size(), r = 1; r <= static_cast<size_t>(rings > 0 ? rings : 0) && lo < hi;
       lo = hi, hi = visited.size(), ++r)
    for (size_t i = lo; i < hi; ++i) {
      const int32_t u = visited[i];
      const int32_t e0 = firstEdge ? firstEdge[u] : -1;
      for (int32_t e = e0; e >= 0 && e < edgeCount && edges[e].a == u; ++e) {
        const int32_t to = edges[e].b;
        if (to >= 0 && to < classes) mark(to, static_cast<int32_t>(r));
      }
    }
  return static_cast<int32_t>(visited.size());
}
