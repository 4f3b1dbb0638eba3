/*
 * Derives vertex normals from the faces of a mesh. Both entry points fetch the mesh's lists
 * through one type-checked lookup and average face unit normals: one does so for the whole mesh
 * and stores the result, the other for a single vertex without changing the scene. The second
 * prefers stored normals and corrects its result for the mesh's scale.
 */
#include "mesh/normals.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "mesh/meshaxs.h"
#include "mesh/meshint.h"
#include "scene/doc.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace zv {

namespace {

// Null unless the attribute holds a list, so callers treat an absent list as an empty one.
const ListHdr* MeshList(const SceneDoc& doc, int32_t mesh, int32_t a) {
  if (MeshRow(doc, mesh).Type(a) != DT_LIS) return nullptr;
  return MeshRow(doc, mesh).AnyList(a);
}

// The cross product of two edges divided by its length; a corner out of range or a face without
// area gives (0,0,0). Corners (0,0,0), (2,0,0), (0,3,0) give (0,0,6), then (0,0,1).
Vector FaceUnitNormal(const Vector* p, int32_t nv, const MeshFace& f) {
  for (int k = 0; k < 3; ++k)
    if (f.v[k] < 0 || f.v[k] >= nv) return Vector(0, 0, 0);
  const Vector& a = p[f.v[0]];
  const Vector& b = p[f.v[1]];
  const Vector& c = p[f.v[2]];
  const Vector u = b - a, w = c - a;
  Vector n(u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x);
  const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  if (len == 0) return Vector(0, 0, 0);
  return Vector(n.x / len, n.y / len, n.z / len);
}

}  // namespace

void CreateSmoothNormals(SceneDoc& doc, int32_t mesh) {
  const ListHdr* vl = MeshList(doc, mesh, MESH_VTX);
  const int32_t nv = vl ? vl->Count() : 0;
  if (nv == 0) return;
  const Vector* p = static_cast<const Vector*>(vl->Data());
  std::vector<Vector> sum(static_cast<size_t>(nv), Vector(0, 0, 0));
  std::vector<int32_t> cnt(static_cast<size_t>(nv), 0);
  if (const ListHdr* fl = MeshList(doc, mesh, MESH_FACE)) {
    const MeshFace* f = static_cast<const MeshFace*>(fl->Data());
    for (int32_t i = 0; i < fl->Count(); ++i) {
      const Vector n = FaceUnitNormal(p, nv, f[i]);
      for (int k = 0; k < 3; ++k) {
        const int32_t v = f[i].v[k];
        if (v < 0 || v >= nv) continue;  // a face naming a missing vertex adds nothing there
        sum[v] = sum[v] + n;
        // The count rises even when the face normal is (0,0,0), so a face without area shortens
        // the mean.
        ++cnt[v];
      }
    }
  }
  const Vector dflt(1, 0, 0);
  auto* list = new ListHdr(DT_VEC, &dflt, static_cast<int32_t>(sizeof(Vector)));
  list->Reserve(nv);
  Vector* out = static_cast<Vector*>(list->Data());
  for (int32_t v = 0; v < nv; ++v)
    out[v] = cnt[v] ? Vector(sum[v].x / cnt[v], sum[v].y / cnt[v], sum[v].z / cnt[v]) : Vector(0, 0, 0);
  MeshEdit(doc, mesh).SetNormals(list);
  ClearOriginalNormalNumbers(doc, mesh);
  DropMeshScratch(doc, mesh);
}

bool GetScaledVtxNormal(const SceneDoc& doc, int32_t mesh, int32_t v, Vector& out) {
  const Vector k = GetMeshScale(doc, mesh);
  const ListHdr* nl = MeshList(doc, mesh, MESH_NORMAL);
  Vector n;
  if (nl && nl->Count() > 0) {
    n = GetMeshNormal(doc, mesh, v);
  } else {
    // Without stored normals: the mean unit normal of the faces using v.
    const ListHdr* vl = MeshList(doc, mesh, MESH_VTX);
    const ListHdr* fl = MeshList(doc, mesh, MESH_FACE);
    const int32_t nv = vl ? vl->Count() : 0;
    Vector s(0, 0, 0);
    int32_t used = 0;
    if (fl && nv > 0) {
      const Vector* p = static_cast<const Vector*>(vl->Data());
      const MeshFace* f = static_cast<const MeshFace*>(fl->Data());
      for (int32_t i = 0; i < fl->Count(); ++i)
        if (f[i].v[0] == v || f[i].v[1] == v || f[i].v[2] == v) {
          s = s + FaceUnitNormal(p, nv, f[i]);
          ++used;
        }
    }
    if (used == 0) {
      out = Vector(0, 0, 1);
      return false;
    }
    // The sum need not be divided by used, because its length is removed below.
    n = s;
  }
  // Each component is multiplied by the other two scales, which equals the inverse scale times
  // k.x*k.y*k.z but needs no division by a scale of zero. With k (2,1,1) the normal (1,1,0)
  // becomes (1,2,0), still perpendicular to the edge (1,-1,0) stretched to (2,-1,0).
  Vector r(n.x * k.y * k.z, n.y * k.x * k.z, n.z * k.x * k.y);
  const double len = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
  if (len != 0) r = Vector(r.x / len, r.y / len, r.z / len);
  out = r;
  return true;
}

}  // namespace zv
