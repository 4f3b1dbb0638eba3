/*
 * Reads and edits mesh rows, keeps the scene's list of selected meshes, and switches meshes
 * between ordinary and far. Edits first check that the row exists, and those of pose and scale
 * also turn away locked meshes. The selection is one list in the scene row, made on first use and
 * kept in ascending order by Select. ToggleMeshesFar finds the new parent through CameraOf,
 * reparents the unlocked meshes inside one undo step, then flushes the mesh caches.
 */
#include "viewmodel/base/thingmesh.h"

#include <algorithm>

#include "commands/lockwarn.h"
#include "mesh/meshaxs.h"
#include "scene/delete.h"
#include "scene/doc.h"
#include "scene/objpath.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "viewmodel/base/thingrows.h"

using namespace thingrows;

namespace thingmesh {

namespace {

bool Locked(const SceneDoc& doc, int32_t m) { return MeshRow(doc, m).Locked(); }

bool HasList(const SceneDoc& doc) { return doc.GetSafeType(A_SCENE, SCENE_SELMESH) == DT_LIS; }

void MakeList(SceneDoc& doc) {
  const int32_t none = -1;
  doc.MakeList(DT_INT, &none, 4, A_SCENE, SCENE_SELMESH);
}

}  // namespace

bool IsMesh(const SceneDoc& doc, int32_t m) { return RowExists(doc, A_MESH, m); }

Transform Trans(const SceneDoc& doc, int32_t m) {
  Transform t = MeshRow(doc, m).Xform();
  return t;
}

void SetTrans(SceneDoc& doc, int32_t m, const Transform& t) {
  if (!IsMesh(doc, m)) return;
  if (Locked(doc, m)) return ::ComplainLocked(doc);
  MeshEdit(doc, m).SetTransform(t);
}

Vector Scale(const SceneDoc& doc, int32_t m) {
  return MeshRow(doc, m).Scale();
}

void SetScale(SceneDoc& doc, int32_t m, const Vector& s) {
  if (!IsMesh(doc, m)) return;
  if (Locked(doc, m)) return ::ComplainLocked(doc);
  MeshEdit(doc, m).SetScale(s);
}

Vector Segments(const SceneDoc& doc, int32_t m) { return MeshRow(doc, m).Vec(MESH_SEGMENTS); }

void SetSegments(SceneDoc& doc, int32_t m, const Vector& s) {
  if (IsMesh(doc, m)) MeshEdit(doc, m).SetSegments(s);
}

// Primitive types are numbered from 0; a negative type number means the mesh is not a primitive.
bool IsPrimitive(const SceneDoc& doc, int32_t m) { return MeshRow(doc, m).TypeNumber() >= 0; }

Transform ParentTrans(const SceneDoc& doc, int32_t m, int32_t frame) {
  const int32_t p = MeshRow(doc, m).Parent();
  // A negative parent and a parent row that is gone are treated alike: the mesh sits directly in
  // the world.
  if (p < 0 || !RowExists(doc, A_OBJECT, p)) return Transform();
  KeyedTransform k;
  GetObjTransform(doc, p, frame, k, HEX_SOLVE_ELSE_SEED);
  if (MeshRow(doc, m).Far()) return Translation(k.xf.Origin());
  return k.xf;
}

void Delete(SceneDoc& doc, int32_t m) {
  if (IsMesh(doc, m)) CurrentDeleteHooks().DeleteMesh(doc, m);
}

std::vector<int32_t> Selected(const SceneDoc& doc) {
  std::vector<int32_t> out;
  const int32_t n = SelectedCount(doc);
  const int32_t rows = TableRows(doc, A_MESH);
  for (int32_t i = 0; i < n; ++i) {
    // Entries of another type or beyond the mesh table are skipped, so the result can be shorter
    // than SelectedCount, which counts raw entries. With 6 mesh rows, a list of 1, 4, 9 gives 1
    // and 4.
    if (doc.GetSafeType(A_SCENE, SCENE_SELMESH, i) != DT_INT) continue;
    const int32_t m = doc.GetInt(A_SCENE, SCENE_SELMESH, i);
    if (m >= 0 && m < rows) out.push_back(m);
  }
  return out;
}

int32_t SelectedCount(const SceneDoc& doc) { return HasList(doc) ? doc.GetCount(A_SCENE, SCENE_SELMESH) : 0; }

void Select(SceneDoc& doc, int32_t m, bool on) {
  if (!IsMesh(doc, m)) return;
  if (!HasList(doc)) {
    // Nothing is selected when the list is absent, so deselecting needs no list made for it.
    if (!on) return;
    MakeList(doc);
  }
  const int32_t n = doc.GetCount(A_SCENE, SCENE_SELMESH);
  // Finds the first entry not below m. In 2, 5, 9 a mesh 7 stops at index 2 and goes in before 9,
  // while 5 is found at index 1, so selecting it again adds no duplicate.
  int32_t at = 0;
  while (at < n && doc.GetInt(A_SCENE, SCENE_SELMESH, at) < m) ++at;
  const bool there = at < n && doc.GetInt(A_SCENE, SCENE_SELMESH, at) == m;
  if (on && !there) {
    doc.InsertItems(1, A_SCENE, SCENE_SELMESH, at);
    doc.SetInt(m, A_SCENE, SCENE_SELMESH, at);
  } else if (!on && there) {
    doc.DeleteItems(1, A_SCENE, SCENE_SELMESH, at);
  }
}

void ClearSelection(SceneDoc& doc) {
  // Empties the list but leaves it in place; an absent or empty list is not touched.
  if (const int32_t n = SelectedCount(doc)) doc.DeleteItems(n, A_SCENE, SCENE_SELMESH, 0);
}

// Without the leading :: this function would call itself without end.
void ComplainLocked(SceneDoc& doc) { ::ComplainLocked(doc); }

int32_t CameraOf(const SceneDoc& doc, int32_t o) {
  // A root is its own parent, and a missing parent value reads the same through the default. The
  // limit of 1000 steps keeps a loop of parents from hanging the climb. If 7 hangs on 3 and 3 on
  // itself, the answer is 3.
  for (int32_t i = 0; i < 1000 && RowExists(doc, A_OBJECT, o); ++i) {
    const int32_t p = ObjectRow(doc, o).Int(OBJ_PARENT, o);
    if (p == o || !RowExists(doc, A_OBJECT, p)) return o;
    o = p;
  }
  return o;
}

}  // namespace thingmesh

void ToggleMeshesFar(SceneDoc& doc, const std::vector<int32_t>& meshes) {
  if (meshes.empty()) return;
  const int32_t frame = doc.currentFrame;
  const int32_t p0 = MeshRow(doc, meshes[0]).Parent();
  // The first mesh decides for the whole set, so a mixed selection ends up uniform. A parent that
  // is its own parent counts as a camera.
  const bool onCamera = RowExists(doc, A_OBJECT, p0) && ObjectRow(doc, p0).Parent() == p0;
  const int32_t parent = onCamera ? -1 : thingmesh::CameraOf(doc, doc.activeObject);
  doc.BeginUndoMerge("Mesh Far or not");
  for (int32_t m : meshes) {
    if (!RowExists(doc, A_MESH, m)) continue;
    if (MeshRow(doc, m).Locked()) {
      ComplainLocked(doc);
      continue;
    }
    // The world pose has to be read before the parent changes. It is written back only after both
    // parent and far flag are set, because the flag decides how much of the parent's pose applies.
    const Transform w = zv::GetMeshWTrans(doc, m, frame);
    zv::SetMeshParent(doc, m, parent);
    MeshEdit(doc, m).SetFar(parent >= 0);
    zv::SetMeshWTrans(doc, m, frame, w);
  }
  doc.AcceptUndo("Mesh Far or not");
  ::FlushMeshCaches(doc);
}
