// FBX mesh import: control points, normal and texture-coordinate layers,
// fan triangulation with split vertices, and the mesh lists.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>

#include "exchange/filmimp.h"
#include "foundation/timers.h"
#include "mesh/meshaxs.h"
#include "mesh/meshfile.h"
#include "mesh/normals.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/meshrow.h"
#include "scene/objtab.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/rowread.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

using namespace zv::fbx;

namespace {

// Lookup of a layer: 0 none, 1-3 direct by control point, polygon, corner; 4-6 the same through the index array.
int32_t LayerMode(const FbxLayerElement& e) {
  // The mapping mode picks 1 to 3 and an index array adds 3, so a layer by polygon corner read
  // through indices gives 3 + 3 = 6. Other mapping or reference modes give 0, which the layer
  // readers take as unusable.
  int32_t base = 0;
  switch (e.GetMappingMode()) {
    case FbxLayerElement::eByControlPoint: base = 1; break;
    case FbxLayerElement::eByPolygon: base = 2; break;
    case FbxLayerElement::eByPolygonVertex: base = 3; break;
    default: return 0;
  }
  switch (e.GetReferenceMode()) {
    case FbxLayerElement::eDirect: return base;
    case FbxLayerElement::eIndexToDirect: return base + 3;
    default: return 0;
  }
}

// The layer entry of a corner: by mode, through the index array for modes 4-6.
int32_t LayerEntry(int32_t mode, const Tab<int32_t>& index, int32_t c, int32_t p, int32_t k) {
  // k is the corner's running number over the whole mesh, not its place within the polygon p.
  // Layers by polygon corner are stored in that running order.
  const int32_t at = mode == 1 || mode == 4 ? c : mode == 2 || mode == 5 ? p : k;
  // With no layer the entry is -1, the same value an unclaimed slot holds, so the mapping can
  // compare the two directly.
  if (mode <= 0) return -1;
  if (mode <= 3) return at;
  // An index out of the array's range gives the failure value. The entry read from the array is
  // itself unchecked here; FbxMapPolygonVertex tests it against the size of the normals or texture
  // coordinates.
  return at >= 0 && at < index.Count() ? index[at] : kFbxBadVertex;
}

void CopyIndex(const FbxLayerElementArrayTemplate<int>& from, Tab<int32_t>& to) {
  to.SetCount(from.GetCount());
  for (int32_t i = 0; i < to.Count(); ++i) to[i] = from.GetAt(i);
}

template <class T>
ListHdr* NewList(int32_t type, const T& dflt, int32_t n) {
  // The element size comes from T, so T must be the element type that the list code stands for.
  // With n at 0 the list stays without elements.
  auto* l = new ListHdr(type, &dflt, int32_t(sizeof(T)));
  if (n > 0) l->ResizeForFill(n);
  return l;
}

// Every vertex's number from a slot or a variant: vertex i < n is slot i, n + c is variant c.
template <class F>
void ForEachVertex(FbxImportJob& job, F f) {
  // Slots come first, so an unsplit control point keeps its own number as vertex number.
  // FbxStoreMesh relies on the same n + c numbering when it translates the face corners.
  for (int32_t i = 0; i < job.vertexSlots.Count(); ++i) {
    const FbxImportJob::Slot& s = job.vertexSlots[i];
    f(i, s.controlPoint, s.normal, s.uv);
  }
  const int32_t n = job.vertexSlots.Count();
  for (int32_t c = 0; c < job.vertexVariants.Count(); ++c) {
    const FbxImportJob::Variant& v = job.vertexVariants[c];
    f(n + c, v.controlPoint, v.normal, v.uv);
  }
}

}  // namespace

// Result and tables are reset before anything can return early, because they are reused from mesh
// to mesh. Mode 0 with empty tables is what the corner mapping expects for "no normals".
int32_t FbxImportNormals(FbxImportJob& job, FbxMesh* mesh, const char* name) {
  job.normalMode = 0;
  job.normals.Clear();
  job.normalIndex.Clear();
  const int count = mesh->GetElementNormalCount();
  job.Log(2, "%s: Number of normal layers %d\n", name, count);
  if (count <= 0) return 0;
  FbxLayerElementNormal* layer = nullptr;
  int used = -1;
  for (int k = 0; k < count && !layer; ++k) {
    FbxLayerElementNormal* e = mesh->GetElementNormal(k);
    // The first layer with a supported mode ends the loop; later layers are not looked at.
    if (e && LayerMode(*e)) {
      layer = e;
      used = k;
    } else {
      job.Log(2, "\t%s Layer %d: Unknown normal mapping mode, unsupported.\n", name, k + 1);
    }
  }
  if (!layer) {
    job.Log(2, "%s: No usable normal layer\n", name);
    return 0;
  }
  const int32_t mode = LayerMode(*layer);
  // In mode 3 each corner has an entry of its own, so keeping these normals splits a control point
  // at nearly every corner that uses it. Dropping them leaves the mode at 0, and FbxImportMesh may
  // then create smooth normals instead.
  if ((mode == 2 || mode == 3) && !job.keepFaceNormals) {
    job.Log(2, "%s: Dropping face normals\n", name);
    return 0;
  }
  job.Log(2, "%s: Reading normals from layer %d of %d\n", name, used + 1, count);
  const auto& direct = layer->GetDirectArray();
  job.normals.SetCount(direct.GetCount());
  for (int32_t i = 0; i < job.normals.Count(); ++i) {
    const FbxVector4 v = direct.GetAt(i);
    // Normals get the axis change alone; neither the node's scale nor importScale is applied to
    // them.
    job.normals[i] = RotateVector(Vector(v[0], v[1], v[2]), job.toInternal);
  }
  if (mode >= 4) CopyIndex(layer->GetIndexArray(), job.normalIndex);
  // The mode is set last, so a mode above 0 means that the normals and, for modes 4 to 6, the
  // index array have been filled.
  job.normalMode = mode;
  return mode;
}

// Works like FbxImportNormals, resetting first and taking the first usable layer, but keeps direct
// layers by polygon or corner too. Coordinates are copied as they stand in the file.
int32_t FbxImportUVs(FbxImportJob& job, FbxMesh* mesh, const char* name) {
  job.uvMode = 0;
  job.uvs.Clear();
  job.uvIndex.Clear();
  const int count = mesh->GetElementUVCount();
  job.Log(2, "Number of UV layers %d\n", count);
  if (count <= 0) return 0;
  FbxLayerElementUV* layer = nullptr;
  int used = -1;
  for (int k = 0; k < count && !layer; ++k) {
    FbxLayerElementUV* e = mesh->GetElementUV(k);
    if (e && LayerMode(*e)) {
      layer = e;
      used = k;
    } else {
      job.Log(2, "\t%s Layer %d: Unknown UV mapping mode, unsupported.\n", name, k + 1);
    }
  }
  if (!layer) {
    job.Log(2, "%s: No usable UV layer\n", name);
    return 0;
  }
  const int32_t mode = LayerMode(*layer);
  job.Log(2, "%s: Reading UVs from layer %d of %d\n", name, used + 1, count);
  const auto& direct = layer->GetDirectArray();
  job.uvs.SetCount(direct.GetCount());
  for (int32_t i = 0; i < job.uvs.Count(); ++i) {
    const FbxVector2 v = direct.GetAt(i);
    job.uvs[i] = Point(v[0], v[1]);
  }
  if (mode >= 4) CopyIndex(layer->GetIndexArray(), job.uvIndex);
  job.uvMode = mode;
  return mode;
}

// Gives each distinct set of control point, normal and texture coordinate one vertex. The first
// set seen at a control point claims its slot and returns c; other sets become variants, returned
// as -1 - index. For control point 5, corners with (normal 2, uv 7), (3, 7), (2, 7) return 5, -1,
// 5 when no variant existed before.
int32_t FbxMapPolygonVertex(FbxImportJob& job, int32_t c, int32_t p, int32_t k) {
  // The control point number comes from the file. This test also rejects every corner when the
  // mesh has no control point array, since both tables are then empty.
  if (c < 0 || c >= job.positions.Count() || c >= job.vertexSlots.Count()) return kFbxBadVertex;
  const int32_t m = LayerEntry(job.normalMode, job.normalIndex, c, p, k);
  // An entry of -1 is accepted when there is no layer (mode 0); with a layer, a negative number
  // can come from the file's index array and is refused.
  if (m == kFbxBadVertex || m >= job.normals.Count() || (job.normalMode && m < 0)) return kFbxBadVertex;
  const int32_t u = LayerEntry(job.uvMode, job.uvIndex, c, p, k);
  if (u == kFbxBadVertex || u >= job.uvs.Count() || (job.uvMode && u < 0)) return kFbxBadVertex;
  FbxImportJob::Slot& s = job.vertexSlots[c];
  // Without either layer both entries are -1 and match the fresh slot, so such meshes never split
  // a control point.
  if (s.normal == m && s.uv == u) return c;
  if (s.normal < 0 && s.uv < 0 && s.firstVariant < 0) {
    s.normal = m;
    s.uv = u;
    return c;
  }
  // Variants of one control point form a chain through next, ended by -1. The search is confined
  // to this control point's variants rather than the whole table.
  for (int32_t v = s.firstVariant; v >= 0; v = job.vertexVariants[v].next)
    if (job.vertexVariants[v].normal == m && job.vertexVariants[v].uv == u) return -1 - v;
  const int32_t index = job.vertexVariants.Count();
  // The new variant goes to the head of the chain, so it takes the old head as its next before the
  // slot is pointed at it.
  job.vertexVariants.Append({c, m, u, s.firstVariant});
  s.firstVariant = index;
  // The -1 - index form keeps variant 0 apart from control point 0 and keeps all variants
  // negative, while the failure value is positive.
  return -1 - index;
}

// Cuts each polygon into a fan around its first corner. In the flags, bits 0, 1 and 2 are set
// where the sides a-b, b-c and c-a lie on the polygon's outline; the cuts inside a polygon have
// their bit clear.
void FbxImportFaces(FbxImportJob& job, FbxMesh* mesh, int32_t controlPoints, const char* name) {
  job.faces.Clear();
  int32_t quads = 0, triangles = 0, complex = 0, corner = 0;
  std::vector<int32_t> v;
  auto add = [&](int32_t p, int32_t a, int32_t b, int32_t c, int32_t flags) {
    // A bad corner drops just the triangles that use it; the rest of the polygon is kept. The
    // polygon still counts in the totals logged at the end.
    if (a == kFbxBadVertex || b == kFbxBadVertex || c == kFbxBadVertex) {
      job.Log(0, "Bad face[%d] vertex %d %d %d\n", p, a, b, c);
      return;
    }
    job.faces.Append({flags, {a, b, c}});
  };
  for (int32_t p = 0; p < mesh->GetPolygonCount(); ++p) {
    const int32_t size = mesh->GetPolygonSize(p);
    // A negative size would turn into a huge unsigned count, so it is taken as 0.
    v.resize(size_t(std::max(size, 0)));
    // All corners are mapped before any triangle is added, so a corner shared by several fan
    // triangles is looked up once. Polygons with one or two corners are mapped too, though they
    // give no face.
    for (int32_t j = 0; j < size; ++j) v[size_t(j)] = FbxMapPolygonVertex(job, mesh->GetPolygonVertex(p, j), p, corner + j);
    if (size == 3) {
      add(p, v[0], v[1], v[2], 7);
      ++triangles;
    } else if (size == 4) {
      add(p, v[0], v[1], v[2], 3);
      add(p, v[0], v[2], v[3], 6);
      ++quads;
    } else if (size >= 5) {
      add(p, v[0], v[1], v[2], 3);
      // The inner triangles of the fan. With 6 corners, j runs over 2 and 3, giving (0,1,2),
      // (0,2,3), (0,3,4), (0,4,5) with flags 3, 2, 2, 6.
      for (int32_t j = 2; j <= size - 3; ++j) add(p, v[0], v[size_t(j)], v[size_t(j) + 1], 2);
      add(p, v[0], v[size_t(size) - 2], v[size_t(size) - 1], 6);
      ++complex;
    }
    // Advances for polygons that gave no face as well; otherwise the corner numbers of all later
    // polygons would be off against the layers stored by corner.
    corner += std::max(size, 0);
  }
  job.Log(0, "%s: %d vertices, %d quads, %d triangles, %d complex : %d faces\n", name, controlPoints, quads, triangles,
          complex, job.faces.Count());
}

// Turns the slots, variants and faces into the mesh's lists. It needs FbxImportFaces to have run,
// because the variants counted here are created while the corners are mapped.
void FbxStoreMesh(FbxImportJob& job, int32_t row) {
  SceneDoc& doc = *job.document;
  const int32_t n = job.vertexSlots.Count();
  const int32_t count = n + job.vertexVariants.Count();
  ListHdr* vtx = NewList(DT_VEC, Vector(0, 0, 0), count);
  ListHdr* orig = NewList(DT_INT, int32_t(-1), count);
  // Normal and texture lists exist only when their layer was read, and the matching lists of
  // original numbers go with them.
  ListHdr* nrm = job.normals.Count() ? NewList(DT_VEC, Vector(1, 0, 0), count) : nullptr;
  ListHdr* tex = job.uvs.Count() ? NewList(DT_POINT, Point(0, 0), count) : nullptr;
  ListHdr* origN = nrm ? NewList(DT_INT, int32_t(-1), count) : nullptr;
  ListHdr* origT = tex ? NewList(DT_INT, int32_t(-1), count) : nullptr;
  ForEachVertex(job, [&](int32_t i, int32_t c, int32_t m, int32_t u) {
    static_cast<Vector*>(vtx->Data())[i] = job.positions[c];
    // A split vertex records the control point it came from, so several vertices can carry the
    // same original number.
    static_cast<int32_t*>(orig->Data())[i] = c;
    if (nrm) {
      // A control point that no corner claimed still has entry -1. It stays in the vertex list
      // with a zero normal, so that the numbering of the slots holds.
      static_cast<Vector*>(nrm->Data())[i] = m >= 0 ? job.normals[m] : Vector(0, 0, 0);
      static_cast<int32_t*>(origN->Data())[i] = m;
    }
    if (tex) {
      static_cast<Point*>(tex->Data())[i] = u >= 0 ? job.uvs[u] : Point(0, 0);
      static_cast<int32_t*>(origT->Data())[i] = u;
    }
  });
  ListHdr* faces = NewList(DT_FACE, MeshFace(), job.faces.Count());
  for (int32_t f = 0; f < job.faces.Count(); ++f) {
    const FbxImportJob::Face& in = job.faces[f];
    MeshFace out;
    out.flg = in.flags;
    // Decodes the mapping's numbers: with n = 8 slots, 5 stays 5, -1 becomes vertex 8 and -3
    // becomes 8 + 2 = 10.
    for (int k = 0; k < 3; ++k) out.v[k] = in.v[k] >= 0 ? in.v[k] : n + (-1 - in.v[k]);
    static_cast<MeshFace*>(faces->Data())[f] = out;
  }
  MeshEdit(doc, row).SetVertices(vtx);
  if (nrm) MeshEdit(doc, row).SetNormals(nrm);
  if (tex) MeshEdit(doc, row).SetTexCoords(tex);
  MeshEdit(doc, row).SetOriginalVertices(orig);
  if (origN) MeshEdit(doc, row).SetOriginalNormals(origN);
  if (origT) MeshEdit(doc, row).SetOriginalTextures(origT);
  MeshEdit(doc, row).SetFaces(faces);
}

namespace {

// A node's scale along the internal axes: the axis change is a signed
// permutation, so each internal axis takes the scale of the file axis it
// comes from.
Vector InternalScale(const FbxImportJob& job, const FbxVector4& s) {
  // Points are multiplied as row vectors, so column j tells which file axis feeds internal axis j.
  // If file y becomes internal -z, m[1][2] is -1 and the z scale is s[1]; the absolute value keeps
  // the flip out of the scale.
  const auto& m = job.toInternal.m;
  double out[3];
  for (int j = 0; j < 3; ++j)
    out[j] = std::fabs(m[0][j]) * s[0] + std::fabs(m[1][j]) * s[1] + std::fabs(m[2][j]) * s[2];
  return Vector(out[0], out[1], out[2]);
}

}  // namespace

// The refusals come before a mesh row is made, so a refused mesh returns row -1 and leaves no
// empty mesh behind.
void FbxImportMesh(FbxImportJob& job, int32_t& row, FbxNode* node) {
  SceneDoc& doc = *job.document;
  FbxMesh* mesh = node->GetMesh();
  const char* name = node->GetName();
  job.Log(2, "Reading mesh %s\n", name);
  row = -1;
  // What a mesh list can hold, with the corner mapping's failure value above every vertex number.
  int64_t corners = 0;
  // Summed in 64 bits so that the total cannot overflow before it is tested.
  for (int32_t p = 0; p < mesh->GetPolygonCount(); ++p) corners += std::max(mesh->GetPolygonSize(p), 0);
  const int64_t points = mesh->GetControlPointsCount();
  // One corner makes at most one variant, so the corner limit also bounds the variants. Each count
  // stays below 134217728, so slots plus variants fit in 32 bits.
  if (points >= kFbxBadVertex || corners >= kFbxBadVertex || mesh->GetPolygonCount() >= kFbxBadVertex) {
    job.Error("*** Mesh %s: %lld control points and %lld corners are more than a mesh holds, not read\n", name,
              (long long)points, (long long)corners);
    return;
  }
  // meshCount rises only once a mesh is accepted, so a refused first mesh does not keep the next
  // one from being read.
  if (job.singleMesh && job.meshCount > 0) {
    job.Error("*** More than one mesh in file\n");
    return;
  }
  Transform x;
  FbxVector4 s;
  FbxConvertMatrix(job, node->EvaluateGlobalTransform(job.TimeOf(job.firstFrame)), 0, x, &s);
  // The scale goes either into the points here or onto the mesh further down, not both. It is
  // multiplied in before the axis change because s runs along the file's axes: scale (2,1,1) with
  // importScale 0.5 takes (3,4,5) to (3,2,2.5), which is then turned.
  const Vector vs = job.bakeScale ? Vector(s[0], s[1], s[2]) : Vector(1, 1, 1);
  job.positions.Clear();
  job.vertexSlots.Clear();
  job.vertexVariants.Clear();
  const int32_t n = int32_t(points);
  job.Log(2, "Has %d control points\n", n);
  const FbxVector4* cp = mesh->GetControlPoints();
  if (!cp) {
    job.Log(0, "*** No control point array\n");
  } else {
    job.positions.SetCount(n);
    const double k = job.importScale;
    for (int32_t i = 0; i < n; ++i) {
      const Vector v = Vector(k * vs.x * cp[i][0], k * vs.y * cp[i][1], k * vs.z * cp[i][2]) * job.toInternal;
      // NaN and infinities, in the file or from its scale, are no positions.
      if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
        job.Error("*** Mesh %s: control point %d is not a finite position (%g, %g, %g), not read\n", name, i,
                  cp[i][0], cp[i][1], cp[i][2]);
        // Nothing in the document has changed yet at this point; clearing just discards the
        // half-filled tables.
        job.positions.Clear();
        job.vertexSlots.Clear();
        return;
      }
      job.positions[i] = v;
      // Slot i stands for control point i, unclaimed and without variants. Positions and slots
      // must keep the same count, since the mapping and FbxStoreMesh use one number for both.
      job.vertexSlots.Append({i, -1, -1, -1});
    }
  }

  if (job.singleMesh) {
    if (job.targetMesh >= 0) {
      zv::ClearMeshGeometry(doc, job.targetMesh);
      row = job.targetMesh;
    } else {
      row = zv::NewMesh(doc);
      // Remembered so that FbxImportMeshFile can hand the new row back to its caller.
      job.targetMesh = row;
      // A provisional colour from the low 24 bits of the timer; FbxImportMaterial may replace it.
      MeshEdit(doc, row).SetColor(int32_t(HiResTimer::Now() & 0xFFFFFF));
      const int32_t act = doc.activeObject;
      // The range is tested first, so IsCamera is not asked about a row that does not exist. With
      // no valid active object, or with a camera active, the new mesh gets no parent.
      const bool camera = act >= 0 && act < TableRows(doc, A_OBJECT) && IsCamera(doc, act);
      zv::SetMeshParent(doc, row, act >= 0 && act < TableRows(doc, A_OBJECT) && !camera ? act : -1);
    }
  } else {
    row = zv::NewMesh(doc);
  }
  ++job.meshCount;
  MeshEdit(doc, row).SetName(name);
  while (job.meshNodes.Count() <= row) job.meshNodes.Append(nullptr);
  // The table is padded with nulls up to this row, so its index is the mesh row.
  // FbxImportVertexCache searches it to find the mesh of a node.
  job.meshNodes[row] = node;

  const bool locked = zv::IsMeshLocked(doc, row);
  if (!job.singleMesh) {
    if (locked)
      ComplainLocked();
    else
      MeshEdit(doc, row).SetTransform(x);
  }
  if (!job.bakeScale) {
    if (locked)
      ComplainLocked();
    else
      MeshEdit(doc, row).SetScale(InternalScale(job, s));
  }
  // The order matters: mapping a corner needs the modes and tables of both layers, and storing
  // needs the variants that the faces create.
  FbxImportNormals(job, mesh, name);
  FbxImportUVs(job, mesh, name);
  FbxImportFaces(job, mesh, n, name);
  FbxStoreMesh(job, row);

  zv::UpdateVtxs(doc, row);
  zv::UpdateTexCos(doc, row);
  // Reached with no normals when the file had none that were usable or they were dropped; the
  // preference, on by default, then has them computed.
  if (MeshRow(doc, row).NormalCount() < 1 && PrefInt(PREF_ensureNormals, 1)) zv::CreateSmoothNormals(doc, row);
  int32_t shadow = 0;
  // Casting counts 2 and receiving 1, so a mesh that does both gets 3. Without readShadows the
  // mesh is set to 0.
  if (job.readShadows)
    shadow = (mesh->CastShadow.GetBool() ? 2 : 0) + (mesh->ReceiveShadow.GetBool() ? 1 : 0);
  MeshEdit(doc, row).SetShadow(shadow);
  MeshEdit(doc, row).SetShown(node->GetVisibility());
  MeshEdit(doc, row).SetBackFaces(job.backFaces != 0);
  zv::SetMeshFileInfo(doc, row, job.path.Text(), nullptr);
  FbxImportMaterial(job, row, node);
}

// ---------------------------------------------------------------- material

namespace {

// With several file textures connected the last one wins; sources of other kinds are passed over,
// and null means there is none.
FbxFileTexture* LastFileTexture(const FbxProperty& p) {
  FbxFileTexture* last = nullptr;
  for (int k = 0; k < p.GetSrcObjectCount(); ++k)
    if (auto* t = dynamic_cast<FbxFileTexture*>(p.GetSrcObject(k))) last = t;
  return last;
}

}  // namespace

void FbxImportMaterial(FbxImportJob& job, int32_t row, FbxNode* node) {
  SceneDoc& doc = *job.document;
  const int n = node->GetMaterialCount();
  if (n <= 0) return;
  if (n > 1) job.Log(0, "%s: %d additional materials ignored\n", node->GetName(), n - 1);
  FbxSurfaceMaterial* material = node->GetMaterial(0);
  if (!material) return;
  bool haveColor = false;
  int32_t color = 0;
  if (auto* lambert = dynamic_cast<FbxSurfaceLambert*>(material)) {
    const FbxDouble3 c = lambert->Diffuse.GetDouble3();
    auto channel = [](double v) {
      // Infinities are clamped to 0 or 255, but NaN passes through the clamp and is turned into 0
      // by the next line. A value of 0.5 gives 127.5, rounded to 128.
      const double b = std::nearbyint(std::clamp(255.0 * v, 0.0, 255.0));
      return std::isfinite(b) ? int32_t(b) : 0;
    };
    // The first channel is the lowest byte: (1, 0.5, 0) gives 255 + 256 * 128 = 33023.
    color = channel(c[0]) + 256 * channel(c[1]) + 65536 * channel(c[2]);
    haveColor = true;
  }
  FbxFileTexture* texture = nullptr;
  int32_t lit = 1;
  const FbxProperty diffuse = material->FindProperty(FbxSurfaceMaterial::sDiffuse);
  if (diffuse.IsValid()) texture = LastFileTexture(diffuse);
  // The emissive texture is considered only when the diffuse property yields none, and it is shown
  // unlit.
  if (!texture) {
    const FbxProperty emissive = material->FindProperty(FbxSurfaceMaterial::sEmissive);
    if (emissive.IsValid()) texture = LastFileTexture(emissive);
    lit = 0;
  }
  if (!texture) {
    // The diffuse colour is applied only when no texture is named; a texture that then fails to
    // load does not bring it back.
    if (haveColor) MeshEdit(doc, row).SetColor(color);
    return;
  }
  MeshEdit(doc, row).SetTextureLit(lit != 0);
  // The texture named in the file: only opened to read its image.
  const std::string absolute = texture->GetFileName();
  // The loader is given just the mesh row, so the name has to be on the mesh before each try.
  MeshEdit(doc, row).SetTextureFile(absolute.c_str());
  zv::MeshFileHooks& hooks = zv::CurrentMeshFileHooks();
  if (!hooks.LoadMeshTextureFile(doc, row)) {
    Str drive, folder, beside;
    job.path.SplitPath(&drive, &folder, nullptr, nullptr);
    beside.MakePath(drive.Text(), folder.Text(), texture->GetRelativeFileName(), nullptr);
    MeshEdit(doc, row).SetTextureFile(beside.Text());
    if (!hooks.LoadMeshTextureFile(doc, row)) {
      // Neither place worked, so the mesh goes back to the name the file gave instead of keeping
      // the guessed one.
      MeshEdit(doc, row).SetTextureFile(absolute.c_str());
      job.Log(0, "%s: Could not read texture from file %s or %s\n", node->GetName(), absolute.c_str(), beside.Text());
      return;
    }
  }
  // Read back from the mesh, since either of the two names may be the one that loaded.
  Str stored = MeshRow(doc, row).TextureFile();
  job.Log(2, "%s: Read texture file %s successfully\n", node->GetName(), stored.Text());
}

// ---------------------------------------------------------------- vertex caches

namespace {

// Tests by opening for reading, so a file that exists but cannot be read counts as absent. Null
// and empty paths answer false.
bool Present(const char* path) {
  FILE* f = path && *path ? std::fopen(path, "rb") : nullptr;
  if (f) std::fclose(f);
  return f != nullptr;
}

// The file beside the FBX file by its relative name.
Str Beside(const FbxImportJob& job, const char* relative) {
  Str drive, folder, out;
  job.path.SplitPath(&drive, &folder, nullptr, nullptr);
  out.MakePath(drive.Text(), folder.Text(), relative, nullptr);
  return out;
}

}  // namespace

// Meshes must be imported before their caches, because the mesh row is looked up through
// meshNodes. Deformers of other kinds and channels other than positions are passed over without a
// message.
void FbxImportVertexCache(FbxImportJob& job, FbxNode* node, FbxDeformer* deformer) {
  auto* d = dynamic_cast<FbxVertexCacheDeformer*>(deformer);
  if (!d || d->ChannelType.GetInt() != FbxVertexCacheDeformer::ePositions) return;
  job.Log(0, "Processing vertex cache for %s\n", node->GetName());
  int32_t row = -1;
  for (int32_t i = 0; i < job.meshNodes.Count() && row < 0; ++i)
    if (job.meshNodes[i] == node) row = i;
  if (row < 0) {
    job.Error("*** Mesh not found, internal issue, skin dropped\n");
    return;
  }
  FbxCache* cache = d->GetCache();
  if (!cache) {
    job.Error("*** Vertex cache not found, internal issue, dropped\n");
    return;
  }
  std::string relative, absolute;
  cache->GetCacheFileName(relative, absolute);
  // The absolute name is required; the relative one serves just as a fallback when no file is
  // found there.
  if (absolute.empty()) {
    job.Log(0, "*** Vertex cache deformer has no file name, dropped\n");
    return;
  }
  // Names from the file: only opened to read the cache, which is the job.
  Str name;
  name.Assign(absolute.c_str());
  // The file's own location wins over the one beside the FBX file. When both are absent the error
  // is counted and the absolute name is kept.
  if (!Present(absolute.c_str())) {
    const Str alternative = Beside(job, relative.c_str());
    if (Present(alternative.Text())) {
      name = alternative;
    } else {
      job.Error("*** Could not find vertex cache at %s or %s\n", absolute.c_str(), alternative.Text());
    }
  }
  Str drive, folder, base, ext;
  name.SplitPath(&drive, &folder, &base, &ext);
  // The extension carries its dot and is compared without regard to case, so "walk.XML" leads to
  // "walk.mcx" in the same folder.
  if (strcasecmp(ext.Text() ? ext.Text() : "", ".xml") == 0) {
    name.MakePath(drive.Text(), folder.Text(), base.Text(), ".mcx");
    if (!Present(name.Text())) {
      name.MakePath(drive.Text(), folder.Text(), base.Text(), ".mcc");
      if (Present(name.Text()))
        job.Error(
            "*** Vertex cache uses older '.mcc' extension, only the current '.mcx' version is supported.\n"
            "You may be able to select .mcx instead of .mcc in the original application's export controls,\n"
            "then re-write the FBX.\n");
      else
        job.Error(
            "*** You're missing the .mcx file that goes with the .xml vertex cache file. The .mcx contains the "
            "data, so no vertex caching will occur.\n");
    }
  }
  zv::SetMeshVtxCache(*job.document, row, name.Text(), 1, zv::kKeepVtxCacheOffset);
}


// Runs the normal scene import limited to one mesh. The caller's mesh number is left unchanged on
// failure.
bool FbxImportMeshFile(SceneDoc& document, const char* path, int32_t& mesh) {
  FbxImportJob job;
  FbxImportOpenLog(job, document);
  // The settings must follow FbxImportOpenLog, which puts every member back at its default.
  job.importWhat = FBXIMP_MESHES;
  job.readShadows = 1;
  job.singleMesh = 1;
  if (mesh >= 0) job.targetMesh = mesh;
  const int32_t read = FbxImportScene(job, path);
  // The count has to be asked as well, because targetMesh already holds the caller's row when
  // nothing was read. The result is taken before the job is closed, and closing happens on failure
  // too.
  const int32_t got = job.meshCount > 0 ? job.targetMesh : -1;
  FbxImportCloseLog(job);
  if (!read || got < 0) return false;
  mesh = got;
  return true;
}
