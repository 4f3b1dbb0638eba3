/*
 * Edits hierarchy objects through scene database rows, reaching for meshes, drawing caches or a
 * temporary node tree where an operation needs them. Keying builds that tree to read an object's
 * pose as channel values, while scaling walks the subtree and changes pivots, keys and meshes in
 * place. Weight rebuilding is handed to the normaliser. The installed hooks are the one piece of
 * state shared between calls, and object creation uses them to select its result.
 */
#include "geoh/geohops.h"

#include <algorithm>
#include <memory>
#include <unordered_set>
#include <vector>

#include "geoh/georows.h"
#include "geoh/geohnode.h"
#include "geoh/geohnorm.h"
#include "mesh/gmcache.h"
#include "scene/doc.h"
#include "scene/geohobj.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/genkey.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace {

using geoh::IsRow;

GeoHHooks gHeadless;
// Not owned: whoever installs hooks must keep them alive until they are replaced. Null selects
// gHeadless.
GeoHHooks* gHooks = nullptr;

bool ObjLocked(const SceneDoc& doc, int32_t o) { return ObjectRow(doc, o).Int(OBJ_GEOHLOCK, 0) != 0; }

// Meshes are recorded by id, not by row, so each id is looked up; a zero id or one that matches no
// mesh is skipped.
std::vector<int32_t> AttachedMeshes(const SceneDoc& doc, int32_t o) {
  std::vector<int32_t> out;
  const int32_t n = ObjectRow(doc, o).ListCount(OBJ_MESHES);
  for (int32_t i = 0; i < n; ++i) {
    const int64_t id = ObjectRow(doc, o).Mesh(i);
    const int32_t m = id ? FindRowByRuid(doc, id, A_MESH, MESH_RUID) : -1;
    if (m >= 0) out.push_back(m);
  }
  return out;
}

// Only the three translation channels hold lengths. Each key is read whole, has its first value
// scaled and is written back, so its other fields survive.
void ScaleChannelKeys(SceneDoc& doc, int32_t o, double factor) {
  for (int32_t c = 0; c < 3; ++c) {
    const int32_t n = ObjectRow(doc, o).ListCount(OBJ_GEOHCHAN + c);
    for (int32_t i = 0; i < n; ++i) {
      GenKey k;
      doc.GetValue(DT_GENKEY, &k, sizeof k, A_OBJECT, o, OBJ_GEOHCHAN + c, i);
      k.val[0] *= factor;
      doc.SetValue(DT_GENKEY, &k, sizeof k, A_OBJECT, o, OBJ_GEOHCHAN + c, i);
    }
  }
}

void ScaleMesh(SceneDoc& doc, int32_t m, double factor) {
  if (MeshRow(doc, m).Locked()) {
    ComplainLocked();
    return;
  }
  Transform t = MeshRow(doc, m).Xform();
  // Row 3 is the origin. With factor 2 an origin of (1, 0, 3) becomes (2, 0, 6) and a scale of 1
  // becomes 2, while the other rows stay as they were.
  t.SetRow(3, t.Origin() * factor);
  MeshEdit(doc, m).SetTransform(t);
  Vector s = MeshRow(doc, m).Scale();
  MeshEdit(doc, m).SetScale(s * factor);
  DropMeshCache(doc, m);
}

// The six channel values of the object's node with the tree set up at the
// frame (camera and poses from the paths); 0 when no tree can be built.
void JointChannelsAt(SceneDoc& doc, int32_t o, int32_t frame, double ch[6]) {
  std::fill(ch, ch + 6, 0.0);
  std::unique_ptr<GeoHNode> root;
  GeoHNode* node = BuildGeoHierarchy(doc, o, root);
  if (!node) return;
  // Both calls start at the root so that the node's ancestors are set up with it. The tree dies on
  // return, hence the copy into ch.
  root->SetupCamera(frame, true);
  root->ReadPose(frame, true);
  std::copy(node->working, node->working + 6, ch);
}

// An object met before counts as done, which ends cycles. A locked object stops the descent into
// its own subtree.
bool KeysOf(SceneDoc& doc, int32_t o, int32_t frame, bool on, bool recurse, std::unordered_set<int32_t>& seen) {
  if (!seen.insert(o).second) return true;
  if (ObjLocked(doc, o)) {
    ComplainLocked();
    return false;
  }
  SetGeoHKeyFrame(doc, o, frame, on);
  double ch[6];
  // All six values are read before the first key is written, so keying one channel cannot alter
  // the value taken for the next.
  if (on) JointChannelsAt(doc, o, frame, ch);
  for (int32_t c = 0; c < 6; ++c) {
    if (IsGeoHChannelLocked(doc, o, c, frame)) continue;
    if (on)
      KeyGeoHChannel(doc, o, c, frame, ch[c]);
    else
      UnkeyGeoHChannel(doc, o, c, frame, kGeoHAtFrame);
  }
  if (recurse)
    for (int32_t kid : GeoHChildren(doc, o)) KeysOf(doc, kid, frame, on, recurse, seen);
  return true;
}

}  // namespace

GeoHHooks* SetGeoHHooks(GeoHHooks* hooks) {
  GeoHHooks* prev = gHooks;
  gHooks = hooks;
  return prev;
}

GeoHHooks& CurrentGeoHHooks() { return gHooks ? *gHooks : gHeadless; }

int32_t CreateGeoHObj(SceneDoc& doc, int32_t shot, int32_t frame, int32_t parent, int32_t mesh, bool select) {
  const int32_t cam = ShotCameraObject(doc, shot);
  // Tested before the row is made, so a failure leaves no half-built object behind.
  if (cam < 0) return -1;
  const int32_t o = NewObject(doc, true);
  ObjectEdit(doc, o).SetShot(shot);
  ObjectEdit(doc, o).SetParent(cam);
  // The hierarchy parent is separate from the scene parent set above. The test against o matters
  // when the caller's number is the row just created.
  if (parent >= 0 && parent != o && IsRow(doc, A_OBJECT, parent) && !IsCamera(doc, parent)) SetGeoHParent(doc, o, parent);
  ObjectEdit(doc, o).SetSolveMode(SOLVE_GEOHTRACK);
  ObjectEdit(doc, o).SetColor(NextGeoHColor());
  if (mesh >= 0) SetGeoHMesh(doc, o, mesh);
  const double s = ObjAttrDouble(doc, cam, OBJ_WLDSZ, 1.0);
  for (int32_t c = 0; c < 3; ++c) {
    SetGeoHMin(doc, o, c, -s);
    SetGeoHMax(doc, o, c, s);
  }
  for (int32_t c = 0; c < 6; ++c) KeyGeoHChannel(doc, o, c, frame, 0.0);
  SetGeoHKeyFrame(doc, o, frame, true);
  if (select) CurrentGeoHHooks().SelectObject(doc, o);
  return o;
}

void ScaleGeoH(SceneDoc& doc, int32_t obj, double factor) {
  for (int32_t o : GeoHSubtree(doc, obj)) {
    // The object's lock holds back only its pivot; its channel keys are scaled either way, and
    // each mesh answers to its own lock.
    if (ObjLocked(doc, o)) {
      ComplainLocked();
    } else {
      Transform p = GetGeoHPivot(doc, o);
      p.SetRow(3, p.Origin() * factor);
      SetGeoHPivot(doc, o, p);
    }
    ScaleChannelKeys(doc, o, factor);
    for (int32_t m : AttachedMeshes(doc, o)) ScaleMesh(doc, m, factor);
  }
}

int32_t GetGeoHMesh(const SceneDoc& doc, int32_t obj) {
  if (!IsRow(doc, A_OBJECT, obj)) return -1;
  const int64_t id = ObjectRow(doc, obj).LongId(OBJ_GEOHMESH);
  const int32_t recorded = id ? FindRowByRuid(doc, id, A_MESH, MESH_RUID) : -1;
  // A recorded mesh that the tables no longer fit is passed over, and the climb below looks for a
  // shown one, starting at obj itself.
  if (recorded >= 0 && IsGeoHMeshValid(doc, obj, recorded)) return recorded;
  std::unordered_set<int32_t> seen;
  for (int32_t o = obj; o >= 0 && seen.insert(o).second; o = GetGeoHParent(doc, o))
    for (int32_t m : AttachedMeshes(doc, o))
      if (MeshRow(doc, m).Int(MESH_SHOW, 0) != 0) return m;
  return -1;
}

Vector GeoHCenterOfGravity(SceneDoc& doc, int32_t obj, int32_t frame) {
  const int32_t mesh = GetGeoHMesh(doc, obj);
  if (mesh < 0) return Vector();
  GMCache* cache = GetMeshCache(doc, mesh, frame);
  if (!cache || !cache->Update(false)) return Vector();
  const int32_t nv = cache->vertexCount;
  Vector sum;
  double div = 0;
  // A mesh attached directly to the object is averaged over all its vertices, even if the object
  // lists some.
  const bool own = MeshRow(doc, mesh).Parent() == obj;
  const int32_t listed = GeoHVertexCount(doc, obj);
  if (!own && listed > 0 && IsGeoHMeshValid(doc, obj, mesh)) {
    // Weights count only when there is one per listed vertex; otherwise each vertex weighs 1.
    // Weights 1 and 0.5 at x = 0 and x = 3 give 1.5 / 1.5 = 1.
    const bool weighted = GeoHWeightCount(doc, obj) == listed;
    for (int32_t i = 0; i < listed; ++i) {
      const int32_t v = GeoHVertexAt(doc, obj, i);
      if (v < 0 || v >= nv) continue;
      float w = 1.0f;
      if (weighted) w = ObjectRow(doc, obj).GeoHWeight(i);
      sum += cache->GetVertex(v) * double(w);
      div += w;
    }
  } else {
    for (int32_t v = 0; v < nv; ++v) sum += cache->GetVertex(v);
    div = nv;
  }
  // If no listed vertex is within the cache's range, div is 0 and the zero sum is returned
  // undivided.
  return div != 0 ? sum * (1.0 / div) : sum;
}

bool SetGeoHKeys(SceneDoc& doc, int32_t obj, int32_t frame, bool on, bool recurse) {
  if (!IsRow(doc, A_OBJECT, obj)) return false;
  std::unordered_set<int32_t> seen;
  return KeysOf(doc, obj, frame, on, recurse, seen);
}

void ResetGeoHWeights(SceneDoc& doc, int32_t obj) {
  if (obj < 0 || obj >= TableRows(doc, A_OBJECT)) return;
  ObjectEdit(doc, obj).SetGeoHMapFile("");
  ObjectEdit(doc, obj).SetGeoHMapTime("");
  const uint8_t none = 0;
  InitGeoHWeights(doc, obj, -1, &none, nullptr);
  SetGeoHMesh(doc, obj, -1);
}

// Passing true discards the weights the mesh's parent lists itself and sets the deform mode of
// each joint, locked ones included.
int32_t RebuildGeoHWeights(SceneDoc& doc, int32_t mesh) { return NormalizeGeoHMeshWeights(doc, mesh, true); }
