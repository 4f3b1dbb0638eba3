// Deleting faces and vertices of a mesh with every per-vertex list, face,
// link and joint table kept consistent.
#include <algorithm>
#include <cstring>

#include "mesh/geohswap.h"
#include "mesh/meshaxs.h"
#include "mesh/meshedit.h"
#include "mesh/meshint.h"
#include "scene/doc.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace zv {

namespace {

// Process-wide and sticky: once set from zero up, it overrides the size rule for later deletions
// in every document until a negative value is put back.
int32_t gForcedPath = -1;

// Null when the attribute does not hold a list, so the type is tested before AnyList. The pointer
// is into the live row: callers here finish reading through it before they edit that attribute.
const ListHdr* List(const SceneDoc& doc, int32_t mesh, int32_t attr) {
  if (MeshRow(doc, mesh).Type(attr) != DT_LIS) return nullptr;
  return MeshRow(doc, mesh).AnyList(attr);
}

// A copy of the list's element n, or its default past the end.
template <typename T>
T ElemOr(const ListHdr* l, int32_t n, const T& dflt) {
  // dflt answers only for a missing list or a negative index. An index past the end takes the
  // list's own default, which may differ from dflt.
  if (!l || n < 0) return dflt;
  T v;
  std::memcpy(&v, n < l->Count() ? l->Elem(n) : l->Default(), sizeof v);
  return v;
}

// The new list is handed straight to SetFaces by the callers and is not deleted here.
ListHdr* NewFaceList(const std::vector<MeshFace>& faces) {
  const MeshFace dflt;
  auto* l = new ListHdr(DT_FACE, &dflt, sizeof(MeshFace));
  l->AssignElems(faces.data(), static_cast<int32_t>(faces.size()));
  return l;
}

// Here and below: the per-vertex and per-face lists kept in step, by attribute.
void EmptyMeshList(SceneDoc& doc, int32_t mesh, int32_t attr) {
  const int32_t n = MeshRow(doc, mesh).ListCount(attr);
  if (n > 0) MeshEdit(doc, mesh).RemoveListElements(attr, 0, n);
}

// Clears a selection as ClearVtxSelect / ClearFaceSelect do; a large one by
// replacing the flag list with zeros of the length the element-wise clear
// would leave.
void ClearSelection(SceneDoc& doc, int32_t mesh, int32_t selAttr, int32_t flagAttr) {
  const int32_t n = MeshRow(doc, mesh).ListCount(selAttr);
  if (n == 0) return;
  // Without a flag list there is nothing to rebuild, so that case also takes the element-wise way.
  // Past this test the flag list is known to exist.
  if (n <= 64 || MeshRow(doc, mesh).Type(flagAttr) != DT_LIS) {
    if (selAttr == MESH_SELVTX)
      ClearVtxSelect(doc, mesh);
    else
      ClearFaceSelect(doc, mesh);
    return;
  }
  const ListHdr* old = List(doc, mesh, flagAttr);
  const int32_t* sel = static_cast<const int32_t*>(List(doc, mesh, selAttr)->Data());
  int32_t len = old->Count();
  // A selected index past the end of the flags lengthens the result: 100 flags with vertex 120
  // selected give 121 zeros. The elements are written as zero, not as the list's default.
  for (int32_t i = 0; i < n; ++i) len = std::max(len, sel[i] + 1);
  auto* l = new ListHdr(old->Elem_Type(), old->Default(), old->Elem_Len());
  l->SetGrowthStep(old->GrowthStep());
  std::memset(l->ResizeForFill(len), 0, static_cast<size_t>(len) * static_cast<size_t>(old->Elem_Len()));
  MeshEdit(doc, mesh).ReplaceList(flagAttr, l);
  MeshEdit(doc, mesh).RemoveListElements(selAttr, 0, n);
}

void ClearBothSelections(SceneDoc& doc, int32_t mesh) {
  ClearSelection(doc, mesh, MESH_SELVTX, MESH_VTXFLG);
  ClearSelection(doc, mesh, MESH_SELFACE, MESH_FACEFLG);
}

// Steps shared by the renumbering deletions: the per-vertex lists, the links
// and the joint tables follow the map.
void ApplyVertexMap(SceneDoc& doc, int32_t mesh, const std::vector<int32_t>& map, int32_t newCount,
                    const std::vector<int32_t>& lists) {
  // The map has one entry per old vertex. Kept vertices must be numbered in ascending order
  // without gaps, as both callers do with next++, because removal in place can only close gaps and
  // not reorder.
  const int32_t n = static_cast<int32_t>(map.size());
  const int64_t removed = n - newCount;
  if (RemovesInPlace(removed, n)) {
    // Going from the last vertex down keeps the lower indices valid. With map {0,-1,1,-1,2},
    // element 3 goes first and then element 1, leaving old 0, 2 and 4 at 0, 1 and 2, just as the
    // rebuilt list has them.
    for (int32_t attr : lists)
      for (int32_t v = n - 1; v >= 0; --v)
        if (map[static_cast<size_t>(v)] < 0) MeshEdit(doc, mesh).RemoveListElements(attr, v, 1);
  } else {
    for (int32_t attr : lists) CompactMeshList(map.data(), n, doc, mesh, attr, newCount);
  }
  RemapMeshLinks(doc, mesh, map.data(), n);
  const int32_t parent = MeshRow(doc, mesh).Int(MESH_PARENT, 0);
  // The joint tables belong to the parent object, so a mesh whose parent is not an existing object
  // row has none to renumber.
  if (parent >= 0 && parent < TableRows(doc, A_OBJECT)) RemapGeoHVertices(doc, parent, mesh, map.data(), n);
  DropMeshScratch(doc, mesh);
}

// Sets nf to 0 and answers null for a missing or empty face list, so loops bounded by nf never
// touch the pointer.
const MeshFace* Faces(const SceneDoc& doc, int32_t mesh, int32_t& nf) {
  const ListHdr* l = List(doc, mesh, MESH_FACE);
  nf = l ? l->Count() : 0;
  return nf > 0 ? static_cast<const MeshFace*>(l->Data()) : nullptr;
}

}  // namespace

void ForceRemovalPath(int32_t path) { gForcedPath = path; }

// In place pays only for few removals from a modest list, since each removal may shift the tail. 5
// of 1000 passes (50 < 1000 and 5000 < 100000); 20 of 10000 fails the second test (200000) and
// rebuilds. The 64-bit arguments keep the products of two 32-bit counts from overflowing.
bool RemovesInPlace(int64_t removed, int64_t count) {
  if (gForcedPath >= 0) return gForcedPath == 1;
  return removed * 10 < count && removed * count < 100000;
}

// Callers collect this before they shorten any list, so the presence tests see the mesh as it was.
// MESH_VTX is listed even when it is empty.
void PresentVertexLists(const SceneDoc& doc, int32_t mesh, std::vector<int32_t>& out) {
  out.clear();
  out.push_back(MESH_VTX);
  if (MeshRow(doc, mesh).NormalCount() > 0) out.push_back(MESH_NORMAL);
  if (MeshRow(doc, mesh).TexCoordCount() > 0) out.push_back(MESH_TEXC);
  if (MeshRow(doc, mesh).VertexColorCount() != 0) out.push_back(MESH_VTXCOLOR);
  if (HasOriginalVertexNumbers(doc, mesh)) out.push_back(MESH_ORIGVTX);
  if (HasOriginalNormalNumbers(doc, mesh)) out.push_back(MESH_ORIGNORM);
  if (HasOriginalTextureNumbers(doc, mesh)) out.push_back(MESH_ORIGTEX);
}

// Elements A, B, C through map {0,-1,1} with newCount 2 become A, C. An attribute that is not a
// list is left alone.
void CompactMeshList(const int32_t* map, int32_t mapLen, SceneDoc& doc, int32_t mesh, int32_t attr,
                     int32_t newCount) {
  const ListHdr* old = List(doc, mesh, attr);
  if (!old) return;
  const int32_t len = old->Elem_Len();
  auto* l = new ListHdr(old->Elem_Type(), old->Default(), len);
  l->SetGrowthStep(old->GrowthStep());
  char* dst = static_cast<char*>(l->ResizeForFill(newCount));
  const char* src = static_cast<const char*>(old->Data());
  const char* dflt = static_cast<const char*>(old->Default());
  const int32_t have = old->Count();
  // The defaults go in first so that a slot no map entry reaches still holds a defined element.
  for (int32_t i = 0; i < newCount; ++i) std::memcpy(dst + static_cast<int64_t>(i) * len, dflt, static_cast<size_t>(len));
  for (int32_t i = 0; i < mapLen; ++i) {
    const int32_t m = map[i];
    // Removed vertices and targets outside the new list are skipped, which keeps the copy inside
    // the newCount elements allocated.
    if (m < 0 || m >= newCount) continue;
    // The old list may be shorter than the map; a vertex beyond its end carries the default to its
    // new place.
    std::memcpy(dst + static_cast<int64_t>(m) * len, i < have ? src + static_cast<int64_t>(i) * len : dflt,
                static_cast<size_t>(len));
  }
  // The old list is read up to this point, so the replacement has to come last.
  MeshEdit(doc, mesh).ReplaceList(attr, l);
}

namespace {

// Renumbers one link list: element by element, or (when many links go) as
// one rebuilt list with the same elements.
template <typename T, typename F>
void RemapLinkList(SceneDoc& doc, int32_t mesh, int32_t attr, int32_t type, F remap) {
  // Works in two passes: the first decides each link's fate on a copy without editing, the second
  // applies the edits. That way no removal shifts an index still to be read.
  const ListHdr* l = List(doc, mesh, attr);
  const int32_t n = l ? l->Count() : 0;
  if (n == 0) return;
  std::vector<T> out;
  out.reserve(static_cast<size_t>(n));
  std::vector<int8_t> change(static_cast<size_t>(n), 0);  // 0 same, 1 rewritten, -1 gone
  int32_t gone = 0;
  for (int32_t i = 0; i < n; ++i) {
    T k;
    std::memcpy(&k, l->Elem(i), sizeof k);
    const int r = remap(k);
    change[static_cast<size_t>(i)] = static_cast<int8_t>(r);
    if (r >= 0) out.push_back(k);
    gone += r < 0;
  }
  if (gone > 32) {
    auto* nl = new ListHdr(l->Elem_Type(), l->Default(), l->Elem_Len());
    nl->AssignElems(out.data(), static_cast<int32_t>(out.size()));
    MeshEdit(doc, mesh).ReplaceList(attr, nl);
    return;
  }
  // j walks back through out, which holds only surviving links, in step with i. With change
  // {0,-1,1,0}, out has 3 entries: link 3 pairs with out[2], link 2 is rewritten from out[1], link
  // 1 is removed without moving j, and link 0 pairs with out[0].
  size_t j = out.size();
  for (int32_t i = n - 1; i >= 0; --i) {
    const int8_t c = change[static_cast<size_t>(i)];
    if (c < 0) {
      MeshEdit(doc, mesh).RemoveListElements(attr, i, 1);
      continue;
    }
    --j;
    if (c > 0) MeshEdit(doc, mesh).SetListElement(attr, i, type, &out[j], sizeof(T));
  }
}

}  // namespace

// Links are renumbered where they stand and not sorted again. FindMeshVLink bisects tracker links
// by shot and vertex, so the map must keep the relative order of the vertices.
void RemapMeshLinks(SceneDoc& doc, int32_t mesh, const int32_t* map, int32_t mapLen) {
  auto mapped = [&](int32_t v) { return v >= 0 && v < mapLen ? map[v] : -1; };
  // -1: the link goes; 1: rewritten; 0: unchanged.
  RemapLinkList<VertexTrackerLink>(doc, mesh, MESH_TRACKER_LINK, DT_VTXTRKLINK, [&](VertexTrackerLink& k) {
    const int32_t m = mapped(k.v);
    if (m < 0) return -1;
    if (m == k.v) return 0;
    k.v = m;
    return 1;
  });
  // A triple link needs all three of its vertices; losing one removes the whole link.
  RemapLinkList<TripleLink>(doc, mesh, MESH_TRILINK, DT_TRIPLELINK, [&](TripleLink& k) {
    const int32_t m[3] = {mapped(k.v[0]), mapped(k.v[1]), mapped(k.v[2])};
    if (m[0] < 0 || m[1] < 0 || m[2] < 0) return -1;
    if (m[0] == k.v[0] && m[1] == k.v[1] && m[2] == k.v[2]) return 0;
    for (int e = 0; e < 3; ++e) k.v[e] = m[e];
    return 1;
  });
}

// The face flags decide what goes, but an empty selection list ends the call before they are
// looked at. A mesh without flags keeps its faces.
void DeleteSelectedFaces(SceneDoc& doc, int32_t mesh) {
  if (MeshRow(doc, mesh).ListCount(MESH_SELFACE) == 0) return;
  int32_t nf = 0;
  const MeshFace* f = Faces(doc, mesh, nf);
  const ListHdr* flags = List(doc, mesh, MESH_FACEFLG);
  std::vector<MeshFace> kept;
  kept.reserve(static_cast<size_t>(nf));
  for (int32_t i = 0; i < nf; ++i)
    if (ElemOr<int32_t>(flags, i, 0) == 0) kept.push_back(f[i]);
  // kept is complete before the list is replaced, since f points into the old one. The selection
  // and flags are then emptied because they go by old face numbers.
  MeshEdit(doc, mesh).SetFaces(NewFaceList(kept));
  EmptyMeshList(doc, mesh, MESH_SELFACE);
  EmptyMeshList(doc, mesh, MESH_FACEFLG);
  DropMeshScratch(doc, mesh);
}

void DeleteUnusedVertices(SceneDoc& doc, int32_t mesh) {
  // Done before the early return below, so the selections end empty even when no vertex is
  // removed.
  ClearBothSelections(doc, mesh);
  const int32_t n = NMeshVtx(doc, mesh);
  int32_t nf = 0;
  const MeshFace* f = Faces(doc, mesh, nf);
  std::vector<int32_t> uses(static_cast<size_t>(n), 0);
  for (int32_t i = 0; i < nf; ++i)
    for (int32_t v : f[i].v)
      if (v >= 0 && v < n) ++uses[static_cast<size_t>(v)];
  std::vector<int32_t> map(static_cast<size_t>(n));
  int32_t next = 0;
  // Use counts {2,0,1} give map {0,-1,1} and next 2; next ends as the new vertex count.
  for (int32_t v = 0; v < n; ++v) map[static_cast<size_t>(v)] = uses[static_cast<size_t>(v)] ? next++ : -1;
  if (next == n) return;
  std::vector<int32_t> lists;
  PresentVertexLists(doc, mesh, lists);
  if (nf > 0) {
    // Faces naming a missing vertex cannot be renumbered and go.
    std::vector<MeshFace> out;
    out.reserve(static_cast<size_t>(nf));
    for (int32_t i = 0; i < nf; ++i) {
      MeshFace g = f[i];
      bool ok = true;
      for (int32_t& v : g.v) {
        ok = ok && v >= 0 && v < n;
        // Once ok turns false the map is no longer indexed, so a bad corner cannot read outside
        // it. An in-range corner was counted above, so its new number is never -1 here.
        v = ok ? map[static_cast<size_t>(v)] : -1;
      }
      if (ok) out.push_back(g);
    }
    MeshEdit(doc, mesh).SetFaces(NewFaceList(out));
  }
  ApplyVertexMap(doc, mesh, map, next, lists);
}

void DeleteSelectedVertices(SceneDoc& doc, int32_t mesh) {
  const int32_t n = NMeshVtx(doc, mesh);
  const ListHdr* flags = List(doc, mesh, MESH_VTXFLG);
  std::vector<int32_t> map(static_cast<size_t>(n));
  int32_t next = 0;
  // Built before the selections are cleared, because clearing zeroes the flags read here. Flags
  // {0,1,0,0} give map {0,-1,1,2}.
  for (int32_t v = 0; v < n; ++v) map[static_cast<size_t>(v)] = ElemOr<int32_t>(flags, v, 0) ? -1 : next++;
  // With nothing flagged the call changes nothing, the selection lists included.
  if (next == n) return;
  std::vector<int32_t> lists;
  PresentVertexLists(doc, mesh, lists);
  ClearBothSelections(doc, mesh);
  int32_t nf = 0;
  const MeshFace* f = Faces(doc, mesh, nf);
  if (nf > 0) {
    std::vector<MeshFace> out;
    out.reserve(static_cast<size_t>(nf));
    for (int32_t i = 0; i < nf; ++i) {
      MeshFace g = f[i];
      bool ok = true;
      for (int32_t& v : g.v) {
        // With the map {0,-1,1,2}, face (0,2,3) becomes (0,1,2), while face (0,1,2) goes because
        // vertex 1 does.
        ok = ok && v >= 0 && v < n && map[static_cast<size_t>(v)] >= 0;
        if (ok) v = map[static_cast<size_t>(v)];
      }
      if (ok) out.push_back(g);
    }
    MeshEdit(doc, mesh).SetFaces(NewFaceList(out));
  }
  ApplyVertexMap(doc, mesh, map, next, lists);
}

// Every per-vertex list, by attribute.
void DeleteMeshVertex(SceneDoc& doc, int32_t mesh, int32_t v) {
  // Each list is checked against its own length, as one may be shorter than the vertex list.
  // Faces, links and joint tables keep their old numbers, so renumbering them is left to the
  // caller.
  std::vector<int32_t> lists;
  PresentVertexLists(doc, mesh, lists);
  for (int32_t attr : lists)
    if (v >= 0 && v < MeshRow(doc, mesh).ListCount(attr)) MeshEdit(doc, mesh).RemoveListElements(attr, v, 1);
  DropMeshScratch(doc, mesh);
}

}  // namespace zv
