// Subdividing selected faces at their centres and selected edges at their
// midpoints; new vertices are appended with interpolated attributes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "mesh/meshaxs.h"
#include "mesh/meshedit.h"
#include "mesh/meshint.h"
#include "scene/doc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"

namespace zv {

// Splits mesh faces by appending vertices whose position, normal, texture coordinate and colour
// are mixed from two or three old ones. SubdivideFacets turns each selected face into three around
// its centre, while SubdivideEdges sends every face through an EdgeSplitter, which cuts the edges
// with both ends selected and remembers each midpoint. In both, the first piece overwrites the old
// face and the others go to the end. Both finish by selecting the new vertices, rebuilding the
// face selection from vertices and dropping the cached topology maps, which no longer fit.
int32_t MixColors(const int32_t* c, int32_t n) {
  if (n <= 0) return 0;
  int32_t out = 0;
  for (int ch = 0; ch < 3; ++ch) {
    int64_t sum = 0;
    for (int32_t k = 0; k < n; ++k) sum += (static_cast<uint32_t>(c[k]) >> (8 * ch)) & 0xFF;
    // The mean rounded to the nearest integer, ties to the even one.
    const int64_t q = sum / n, r2 = 2 * (sum % n);
    // For two colours, channel values 10 and 13 give q = 11 with a tie, and the odd q goes up to
    // 12; 10 and 11 tie at q = 10, which stays.
    const int64_t v = r2 > n || (r2 == n && (q & 1)) ? q + 1 : q;
    out |= static_cast<int32_t>(v) << (8 * ch);
  }
  return out;
}

Vector MixNormals(const Vector* n, int32_t count) {
  Vector s(0, 0, 0);
  for (int32_t k = 0; k < count; ++k) s = s + n[k];
  const double len = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
  // Normals that cancel out give the zero vector instead of a division by zero.
  return len > 0 ? s * (1.0 / len) : Vector(0, 0, 0);
}

namespace {

// The optional attributes the mesh carries, read once before any vertex is added, so that an
// absent one is not created by the split.
struct Attrs {
  bool normals, texcos, colors;
};

Attrs MeshAttrs(const SceneDoc& doc, int32_t mesh) {
  return {MeshRow(doc, mesh).NormalCount() > 0, MeshRow(doc, mesh).TexCoordCount() > 0,
          MeshRow(doc, mesh).VertexColorCount() != 0};
}

// Stores at vertex `to` the mix of the n vertices `from`.
void MixVertex(SceneDoc& doc, int32_t mesh, const Attrs& a, const int32_t* from, int32_t n, int32_t to) {
  // The arrays hold three sources, so n must be 1 to 3; callers pass a face's three corners or an
  // edge's two ends.
  Vector p(0, 0, 0), nv[3];
  Point t(0, 0);
  int32_t col[3];
  for (int32_t k = 0; k < n; ++k) {
    p = p + GetMeshVtx(doc, mesh, from[k]);
    if (a.normals) nv[k] = GetMeshNormal(doc, mesh, from[k]);
    if (a.texcos) t = t + GetMeshTexCo(doc, mesh, from[k]);
    if (a.colors) col[k] = GetMeshVtxColor(doc, mesh, from[k]);
  }
  SetMeshVtx(doc, mesh, to, p * (1.0 / n));
  if (a.normals) SetMeshNormal(doc, mesh, to, MixNormals(nv, n));
  if (a.texcos) SetMeshTexCo(doc, mesh, to, t * (1.0 / n));
  if (a.colors) SetMeshVtxColor(doc, mesh, to, MixColors(col, n));
}

void ReselectNew(SceneDoc& doc, int32_t mesh, int32_t first, int32_t end) {
  for (int32_t v = end - 1; v >= first; --v) SelectMeshVtx(doc, mesh, v, true);
  ClearFaceSelect(doc, mesh);
  SelectFacesFromVertices(doc, mesh);
}

}  // namespace

void SubdivideFacets(SceneDoc& doc, int32_t mesh) {
  int32_t F = NMeshFace(doc, mesh);
  const int32_t V0 = NMeshVtx(doc, mesh);
  int32_t V = V0;
  const Attrs a = MeshAttrs(doc, mesh);
  const int32_t nSel = NMeshSelectedFace(doc, mesh);
  for (int32_t s = 0; s < nSel; ++s) {
    const int32_t f = MeshRow(doc, mesh).IntAt(MESH_SELFACE, s, -1);
    if (f < 0 || f >= F) continue;
    const MeshFace face = GetMeshFace(doc, mesh, f);
    bool ok = true;
    // Faces naming a missing vertex are skipped. The bound is V0, the count before the split.
    for (int32_t v : face.v) ok = ok && v >= 0 && v < V0;
    if (!ok) continue;
    const int32_t A = face.v[0], B = face.v[1], C = face.v[2], J = V++;
    MixVertex(doc, mesh, a, face.v, 3, J);
    // The pieces keep the corner order of the face, so they wind the same way, and J is always
    // their last corner.
    SetMeshFace(doc, mesh, f, MeshFace{7, {A, B, J}});
    SetMeshFace(doc, mesh, F, MeshFace{7, {B, C, J}});
    SetMeshFace(doc, mesh, F + 1, MeshFace{7, {C, A, J}});
    F += 2;
  }
  ReselectNew(doc, mesh, V0, V);
  DropMeshScratch(doc, mesh);
}

EdgeSplitter::EdgeSplitter(SceneDoc& doc, int32_t mesh)
    : doc_(doc), mesh_(mesh), nVtx_(NMeshVtx(doc, mesh)), nFace_(NMeshFace(doc, mesh)) {
  const Attrs a = MeshAttrs(doc, mesh);
  normals_ = a.normals, texcos_ = a.texcos, colors_ = a.colors;
  // The selection is copied up front, so later tests see the state from before the split.
  sel_.resize(static_cast<size_t>(nVtx_));
  for (int32_t v = 0; v < nVtx_; ++v) sel_[static_cast<size_t>(v)] = IsMeshVtxSelected(doc, mesh, v) ? 1 : 0;
}

EdgeSplitter::~EdgeSplitter() { delete[] edges_; }

// Returns the vertex at the middle of an edge, creating it on first use. The ends are ordered
// before the lookup, so neighbouring faces that run along the edge in opposite directions share
// one vertex and no crack opens between them.
int32_t EdgeSplitter::EdgeMidpoint(int32_t a, int32_t b) {
  const int32_t lo = std::min(a, b), hi = std::max(a, b);
  // The splits are sorted by (lo, hi). A failed search ends with h at the insertion place: looking
  // for (2, 3) among (1, 4), (2, 5) ends with h = 1.
  int32_t l = -1, h = nEdge_;
  while (h - l > 1) {
    const int32_t m = (l + h) / 2;
    const Split& e = edges_[m];
    if (e.lo < lo || (e.lo == lo && e.hi < hi))
      l = m;
    else if (e.lo == lo && e.hi == hi)
      return e.mid;
    else
      h = m;
  }
  if (nEdge_ == capEdge_) {
    // Capacity goes 1000, 2000, 3000, then grows by three eighths, to 4125 next.
    const int32_t grow = 3 * capEdge_ > 8007 ? capEdge_ * 3 / 8 : 1000;
    Split* bigger = new Split[static_cast<size_t>(capEdge_ + grow)];
    if (nEdge_) std::memcpy(bigger, edges_, sizeof(Split) * static_cast<size_t>(nEdge_));
    delete[] edges_;
    edges_ = bigger;
    capEdge_ += grow;
  }
  std::memmove(edges_ + h + 1, edges_ + h, sizeof(Split) * static_cast<size_t>(nEdge_ - h));
  const int32_t n = nVtx_++;
  edges_[h] = Split{lo, hi, n};
  ++nEdge_;
  // A midpoint counts as unselected, which keeps the pieces of a split face from being split
  // again.
  sel_.push_back(0);
  const int32_t from[2] = {a, b};
  MixVertex(doc_, mesh_, Attrs{normals_, texcos_, colors_}, from, 2, n);
  return n;
}

void EdgeSplitter::AppendFace(const MeshFace& f) { SetMeshFace(doc_, mesh_, nFace_++, f); }

void EdgeSplitter::SplitFace(int32_t i, const MeshFace& face) {
  const int32_t f = face.flg, A = face.v[0], B = face.v[1], C = face.v[2];
  const bool a = Selected(A), b = Selected(B), c = Selected(C);
  // Three selected corners give four faces, one at each corner and one in the middle. With two
  // selected, the face is halved from the midpoint to the opposite corner; with fewer it stays as
  // it is.
  if (a && b && c) {
    const int32_t P = EdgeMidpoint(A, B), Q = EdgeMidpoint(B, C), R = EdgeMidpoint(C, A);
    SetMeshFace(doc_, mesh_, i, MeshFace{f, {A, P, R}});
    AppendFace(MeshFace{f, {P, B, Q}});
    AppendFace(MeshFace{f, {R, Q, C}});
    AppendFace(MeshFace{f, {Q, R, P}});
  } else if (a && b) {
    const int32_t P = EdgeMidpoint(A, B);
    // Bits 1, 2 and 4 of the flags belong to the edges v0-v1, v1-v2 and v2-v0. Each half clears
    // the bit of the new inner edge P-C, which is the second edge here and the third in the other
    // half.
    SetMeshFace(doc_, mesh_, i, MeshFace{f & ~2, {A, P, C}});
    AppendFace(MeshFace{f & ~4, {P, B, C}});
  } else if (b && c) {
    const int32_t P = EdgeMidpoint(B, C);
    SetMeshFace(doc_, mesh_, i, MeshFace{f & ~4, {A, B, P}});
    AppendFace(MeshFace{f & ~1, {A, P, C}});
  } else if (c && a) {
    const int32_t P = EdgeMidpoint(C, A);
    SetMeshFace(doc_, mesh_, i, MeshFace{f & ~1, {P, B, C}});
    AppendFace(MeshFace{f & ~2, {A, B, P}});
  }
}

void SubdivideEdges(SceneDoc& doc, int32_t mesh) {
  const int32_t V0 = NMeshVtx(doc, mesh);
  int32_t end = V0;
  {
    EdgeSplitter s(doc, mesh);
    // FaceCount grows during the loop, so appended pieces are visited too; they have at most one
    // selected corner and pass through unchanged.
    for (int32_t i = 0; i < s.FaceCount(); ++i) s.SplitFace(i, GetMeshFace(doc, mesh, i));
    end = s.VertexCount();
  }
  ReselectNew(doc, mesh, V0, end);
  DropMeshScratch(doc, mesh);
}

}  // namespace zv
