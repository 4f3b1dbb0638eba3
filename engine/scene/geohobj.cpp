/*
 * Stores and edits geometric-hierarchy objects as attributes of their object rows. The tree is
 * kept twice, as the parent's RUID in the child and as a sorted list of child RUIDs in the parent,
 * and RUIDs are turned into rows on each read. A pose is built as joint times pivot times parent
 * world, where the joint comes from six keyed channels. Edits that honour the object lock pass
 * through MayChange, while tree links and mesh binding test only that the row exists. Enable and
 * lock tracks are read and written in the scene's tracking direction, so FlipGeoHTransitions has
 * to convert them when that direction changes.
 */
#include "scene/geohobj.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <unordered_set>

#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/meshrow.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scenedb/binkeys.h"
#include "scenedb/genkey.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace {

std::atomic<int32_t> gHue{64};

// Default limits: 100 units each way for the translations, then in radians 120 degrees for the
// first angle and 500 degrees for the other two.
constexpr double kChanLimit[6] = {100, 100, 100, 2.0943951023931953, 8.726646259971648, 8.726646259971648};

bool IsRow(const SceneDoc& doc, int32_t t, int32_t r) {
  return r >= 0 && r < doc.GetSafeCount(t) && doc.GetSafeType(t, r) == DT_NOD;
}
bool IsObj(const SceneDoc& doc, int32_t o) { return IsRow(doc, A_OBJECT, o); }

int32_t ObjListLen(const SceneDoc& doc, int32_t o, int32_t a) { return ObjectRow(doc, o).ListCount(a); }

// Reads 0 when the attribute is absent or of another type; the lookups below take 0 as "no link"
// and answer -1 without searching.
int64_t IdOr0(const SceneDoc& doc, int32_t t, int32_t r, int32_t a) {
  return doc.GetSafeType(t, r, a) == DT_LONGID ? doc.GetLongId(t, r, a) : 0;
}
int32_t ObjInt(const SceneDoc& doc, int32_t o, int32_t a, int32_t dflt) { return ObjectRow(doc, o).Int(a, dflt); }

bool Backward(const SceneDoc& doc) { return SceneRow(doc).Int(SCENE_GEOHBWD, 0) != 0; }

bool Locked(const SceneDoc& doc, int32_t o) { return ObjInt(doc, o, OBJ_GEOHLOCK, 0) != 0; }

// True when the object may change; complains for a locked one.
bool MayChange(const SceneDoc& doc, int32_t o) {
  if (!IsObj(doc, o)) return false;
  if (!Locked(doc, o)) return true;
  ComplainLocked();
  return false;
}

bool ValidChannel(int32_t c) { return c >= 0 && c < kGeoHChannels; }

int32_t ObjectByRuid(const SceneDoc& doc, int64_t id) {
  return id == 0 ? -1 : FindRowByRuid(doc, id, A_OBJECT, OBJ_RUID);
}
int32_t MeshByRuid(const SceneDoc& doc, int64_t id) { return id == 0 ? -1 : FindRowByRuid(doc, id, A_MESH, MESH_RUID); }

// Position of v in a sorted list of the object (RUIDs, frames or vertex
// indexes), or -1 with the insertion place.
template <class T, class Get>
int32_t FindSorted(const SceneDoc& doc, int32_t o, int32_t a, T v, int32_t* insertAt, Get get) {
  // A missing object counts as an empty list, giving -1 and insertion place 0.
  const int32_t n = IsObj(doc, o) ? ObjListLen(doc, o, a) : 0;
  int32_t lo = 0, hi = n;
  // Lower-bound search: in 10, 20, 30 the value 20 is found at index 1, while 25 gives -1 with
  // insertion place 2. Equal entries resolve to the first of them. The list must already be
  // ascending.
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (get(mid) < v)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (insertAt) *insertAt = lo;
  return lo < n && get(lo) == v ? lo : -1;
}

int32_t FindSortedId(const SceneDoc& doc, int32_t o, int32_t a, int64_t id, int32_t* insertAt) {
  return FindSorted(doc, o, a, id, insertAt, [&](int32_t i) { return doc.GetLongId(A_OBJECT, o, a, i); });
}

void InsertSortedId(SceneDoc& doc, int32_t o, int32_t a, int64_t id) {
  // The list is made on first use, so rows that never had links can take one.
  if (doc.GetSafeType(A_OBJECT, o, a) != DT_LIS) {
    const int64_t none = 0;
    doc.MakeList(DT_LONGID, &none, 8, A_OBJECT, o, a);
  }
  int32_t at = 0;
  // An id already present is left alone, which keeps the list free of duplicates and makes
  // repeated adds harmless.
  if (FindSortedId(doc, o, a, id, &at) >= 0) return;
  doc.InsertItems(1, A_OBJECT, o, a, at);
  doc.SetLongId(id, A_OBJECT, o, a, at);
}

int32_t FindSortedInt(const SceneDoc& doc, int32_t o, int32_t a, int32_t v, int32_t* insertAt) {
  return FindSorted(doc, o, a, v, insertAt, [&](int32_t i) { return doc.GetInt(A_OBJECT, o, a, i); });
}

void MakeIntList(SceneDoc& doc, int32_t o, int32_t a, int32_t dflt) { doc.MakeList(DT_INT, &dflt, 4, A_OBJECT, o, a); }
void MakeEnaList(SceneDoc& doc, int32_t o, int32_t a) {
  const int32_t none = -1;
  doc.MakeList(DT_ENAKEY, &none, 4, A_OBJECT, o, a);
}
void MakeChanList(SceneDoc& doc, int32_t o, int32_t c) {
  // The default record has frame -1 and value 0, or 100 for the distance channel; GetGeoHChannel
  // answers the same values when there is no list at all.
  const GenKey k{{c < 6 ? 0.0 : 100.0, 0.0, 0.0}, -1, kBreakKey};
  doc.MakeList(DT_GENKEY, &k, sizeof k, A_OBJECT, o, OBJ_GEOHCHAN + c);
}

// The frames of a key list of GenKey records.
void ChannelKeyFrames(const SceneDoc& doc, int32_t o, int32_t c, std::vector<int32_t>& out) {
  const int32_t n = ObjListLen(doc, o, OBJ_GEOHCHAN + c);
  for (int32_t i = 0; i < n; ++i) {
    GenKey k;
    doc.GetValue(DT_GENKEY, &k, sizeof k, A_OBJECT, o, OBJ_GEOHCHAN + c, i);
    out.push_back(k.frame);
  }
}
void TransitionFrames(const SceneDoc& doc, int32_t o, int32_t a, std::vector<int32_t>& out) {
  const int32_t n = ObjListLen(doc, o, a);
  for (int32_t i = 0; i < n; ++i) {
    int32_t k = 0;
    doc.GetValue(DT_ENAKEY, &k, 4, A_OBJECT, o, a, i);
    // A transition packs its frame together with its state, so the frame has to be extracted
    // before it can be compared with others.
    out.push_back(EnaFrame(k));
  }
}
void IntListValues(const SceneDoc& doc, int32_t o, int32_t a, std::vector<int32_t>& out) {
  const int32_t n = ObjListLen(doc, o, a);
  for (int32_t i = 0; i < n; ++i) out.push_back(doc.GetInt(A_OBJECT, o, a, i));
}

// Every keyed frame of the object: channel keys, lock transitions, key frames
// and, with affects, the affects-parent transitions.
std::vector<int32_t> KeyedFrames(const SceneDoc& doc, int32_t o, bool affects) {
  std::vector<int32_t> f;
  if (!IsObj(doc, o)) return f;
  for (int32_t c = 0; c < kGeoHChannels; ++c) {
    ChannelKeyFrames(doc, o, c, f);
    TransitionFrames(doc, o, OBJ_GEOHLOCKS + c, f);
  }
  if (affects) TransitionFrames(doc, o, OBJ_GEOHENA, f);
  IntListValues(doc, o, OBJ_GEOHKEYS, f);
  // Sorting and removing repeats gives the ascending, distinct list that the binary searches in
  // NextGeoHKeyFrame and PrevGeoHKeyFrame depend on.
  std::sort(f.begin(), f.end());
  f.erase(std::unique(f.begin(), f.end()), f.end());
  return f;
}

bool TransitionValue(const SceneDoc& doc, int32_t o, int32_t a, int32_t frame) {
  // A missing track reads as off. For the lock tracks of channels 0-5 that off state means locked,
  // see IsGeoHChannelLocked.
  if (!IsObj(doc, o) || doc.GetSafeType(A_OBJECT, o, a) != DT_LIS) return false;
  return BinKeys(const_cast<SceneDoc&>(doc), A_OBJECT, o, a).ValueAt(frame, Backward(doc));
}

int32_t TransitionIndex(const SceneDoc& doc, int32_t o, int32_t a, int32_t frame) {
  if (!IsObj(doc, o) || doc.GetSafeType(A_OBJECT, o, a) != DT_LIS) return -1;
  return BinKeys(const_cast<SceneDoc&>(doc), A_OBJECT, o, a).Find(frame);
}

Transform ObjPose(const SceneDoc& doc, int32_t o, int32_t frame) {
  KeyedTransform k;
  GetObjTransform(doc, o, frame, k, 2);
  return k.xf;
}

Transform MeshTransform(const SceneDoc& doc, int32_t m) {
  Transform t = MeshRow(doc, m).Xform();
  return t;
}

bool MeshLocked(const SceneDoc& doc, int32_t m) { return MeshRow(doc, m).Locked(); }

// Rows of the resolved entries of the object's mesh list.
std::vector<int32_t> MeshRows(const SceneDoc& doc, int32_t o) {
  std::vector<int32_t> out;
  const int32_t n = ObjListLen(doc, o, OBJ_MESHES);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t m = MeshByRuid(doc, ObjectRow(doc, o).Mesh(i));
    if (m >= 0) out.push_back(m);
  }
  return out;
}

// Writes an int setting of the object and its descendants: a locked one is
// refused; with stopAtLocked its subtree is left too.
void SetSubtreeInt(SceneDoc& doc, int32_t o, int32_t attr, int32_t value, bool stopAtLocked,
                   std::unordered_set<int32_t>& seen) {
  // The seen set ends the recursion when child links form a loop, and keeps an object reachable
  // twice from being written or complained about twice.
  if (!IsObj(doc, o) || !seen.insert(o).second) return;
  // With A unlocked, B locked below it and C unlocked below B, the value reaches A and C, or only
  // A when stopAtLocked is set. A locked object complains in both cases.
  if (MayChange(doc, o))
    doc.SetInt(value, A_OBJECT, o, attr);
  else if (stopAtLocked)
    return;
  for (int32_t c : GeoHChildren(doc, o)) SetSubtreeInt(doc, c, attr, value, stopAtLocked, seen);
}

bool SetOwnInt(SceneDoc& doc, int32_t o, int32_t attr, int32_t value) {
  if (!MayChange(doc, o)) return false;
  doc.SetInt(value, A_OBJECT, o, attr);
  return true;
}

int32_t Rgb(int32_t r, int32_t g, int32_t b) { return r | (g << 8) | (b << 16); }

}  // namespace

// ---------------------------------------------------------------- attributes

void InitObjGeoHAttrs(SceneDoc& doc, int32_t obj, int32_t bits) {
  // Each bit lays down one group of attributes with its defaults, so a caller can add a single
  // group without resetting the others. The pose group also clears the object lock and the parent
  // link, but does not take the object out of a parent's child list.
  if (!IsObj(doc, obj)) return;
  if (bits & GEOH_GROUP_POSE) {
    ObjectEdit(doc, obj).SetGeoHLock(0);
    ObjectEdit(doc, obj).SetParentRuid(0);
    MakeEnaList(doc, obj, OBJ_GEOHENA);
    const Transform id;
    ObjectEdit(doc, obj).SetPivot(id);
    for (int32_t c = 0; c < 6; ++c) doc.SetDouble(-kChanLimit[c], A_OBJECT, obj, OBJ_GEOHMIN + c);
    for (int32_t c = 0; c < 6; ++c) doc.SetDouble(kChanLimit[c], A_OBJECT, obj, OBJ_GEOHMAX + c);
    for (int32_t c = 0; c < kGeoHChannels; ++c) MakeChanList(doc, obj, c);
    for (int32_t c = 0; c < kGeoHChannels; ++c) MakeEnaList(doc, obj, OBJ_GEOHLOCKS + c);
    InitGeoHMeshAttrs(doc, obj);
  }
  if (bits & GEOH_GROUP_ERROR) {
    // A negative error marks a frame without a measurement; UpdateGeoHError leaves such frames out
    // of its average.
    const float none = -1.0f;
    doc.MakeList(DT_FLOAT, &none, 4, A_OBJECT, obj, OBJ_GEOHERR);
  }
  if (bits & GEOH_GROUP_KEYS) MakeIntList(doc, obj, OBJ_GEOHKEYS, -1);
  if (bits & GEOH_GROUP_LINKS) {
    const int64_t none = 0;
    doc.MakeList(DT_LONGID, &none, 8, A_OBJECT, obj, OBJ_MESHES);
    doc.MakeList(DT_LONGID, &none, 8, A_OBJECT, obj, OBJ_CHILDREN);
  }
  if (bits & GEOH_GROUP_FINE) doc.SetInt(0, A_OBJECT, obj, OBJ_GEOHFINE);
  if (bits & GEOH_GROUP_KEYEVERY) doc.SetInt(0, A_OBJECT, obj, OBJ_GEOHKEYEVERY);
  if (bits & GEOH_GROUP_SEARCH) {
    doc.SetInt(0, A_OBJECT, obj, OBJ_GEOHUNBOUND);
    doc.SetDouble(PrefDouble(PREF_geoOverscan), A_OBJECT, obj, OBJ_GEOHOVERSCAN);
    doc.SetInt(0, A_OBJECT, obj, OBJ_GEOHCAREFUL);
    doc.SetDouble(PrefDouble(PREF_geoCareFilter), A_OBJECT, obj, OBJ_GEOHCAREFILTER);
  }
  if (bits & GEOH_GROUP_SPINNY) doc.SetInt(0, A_OBJECT, obj, OBJ_GEOHSPINNY);
  if (bits & GEOH_GROUP_DEFORM) ObjectEdit(doc, obj).SetGeoHDeform(2);
  if (bits & GEOH_GROUP_DONTTRACK) InitGeoHDontTrack(doc, obj);
}

void InitGeoHMeshAttrs(SceneDoc& doc, int32_t obj) {
  ObjectEdit e(doc, obj);
  e.SetGeoHMapFile(""), e.SetGeoHMapTime(""), e.SetGeoHMapChannel(1);
  // Id 0 with zero counts means that no mesh is recorded yet.
  e.SetGeoHRecordedMesh(0, 0, 0);
  const float one = 1.0f;
  doc.MakeList(DT_FLOAT, &one, 4, A_OBJECT, obj, OBJ_GEOHWEIGHTS);
  MakeIntList(doc, obj, OBJ_GEOHVERTS, -1);
  MakeIntList(doc, obj, OBJ_GEOHFACES, -1);
}

void InitGeoHDontTrack(SceneDoc& doc, int32_t obj) { MakeIntList(doc, obj, OBJ_GEOH_EXTRA, -1); }

int32_t NextGeoHColor() {
  int32_t h = gHue.load(), next;
  // The exchange is retried with the freshly read hue when another thread got in between, so each
  // call takes its own step. 241 has no factor in common with 576, so every hue is used before any
  // repeats.
  do next = (h + 241) % 576;
  while (!gHue.compare_exchange_weak(h, next));
  // Each third of the wheel fades one colour component down while another rises, between 63 and
  // 255. Hue 305 lies 113 into the second third and gives red 63, green 142, blue 176.
  if (next < 192) return Rgb(255 - next, next + 63, 63);
  if (next < 384) return Rgb(63, 255 - (next - 192), next - 192 + 63);
  return Rgb(next - 384 + 63, 63, 255 - (next - 384));
}

// ---------------------------------------------------------------- tree

int32_t GetGeoHParent(const SceneDoc& doc, int32_t obj) {
  if (!IsObj(doc, obj)) return -1;
  const int32_t p = ObjectByRuid(doc, IdOr0(doc, A_OBJECT, obj, OBJ_PARENTRUID));
  // An object recorded as its own parent is treated as a root, so its world pose is not built on
  // itself.
  return p == obj ? -1 : p;
}

std::vector<int32_t> GeoHChildren(const SceneDoc& doc, int32_t obj) {
  std::vector<int32_t> out;
  if (!IsObj(doc, obj)) return out;
  const int32_t n = ObjListLen(doc, obj, OBJ_CHILDREN);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t c = ObjectByRuid(doc, ObjectRow(doc, obj).Child(i));
    // Entries that no longer resolve, point back at the object or repeat an earlier child are
    // skipped, so the result may be shorter than the stored list.
    if (c >= 0 && c != obj && std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  }
  return out;
}

// Walks the tree with an explicit stack and lists each object before its descendants, starting
// with obj itself.
std::vector<int32_t> GeoHSubtree(const SceneDoc& doc, int32_t obj) {
  std::vector<int32_t> out;
  if (!IsObj(doc, obj)) return out;
  std::unordered_set<int32_t> seen;
  std::vector<int32_t> stack{obj};
  while (!stack.empty()) {
    const int32_t o = stack.back();
    stack.pop_back();
    // An object can be pushed twice before it is first visited; the later copy is dropped here,
    // which also ends loops.
    if (!seen.insert(o).second) continue;
    out.push_back(o);
    const std::vector<int32_t> kids = GeoHChildren(doc, o);
    // Children are pushed last to first so that the first is popped first: a root with children B
    // and C, where B has child D, comes out as root, B, D, C.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
      if (!seen.count(*it)) stack.push_back(*it);
  }
  return out;
}

bool SetGeoHParent(SceneDoc& doc, int32_t obj, int32_t parent) {
  if (!IsObj(doc, obj)) return false;
  if (parent >= 0) {
    if (!IsObj(doc, parent)) return false;
    // The subtree includes obj, so this refuses both the object itself and any of its descendants
    // as the parent; either would close a loop. All refusals come before the first write.
    const std::vector<int32_t> below = GeoHSubtree(doc, obj);
    if (std::find(below.begin(), below.end(), parent) != below.end()) return false;
  }
  const int64_t self = GetObjRuid(doc, obj);
  const int32_t old = GetGeoHParent(doc, obj);
  // The old parent is found through the link still stored in obj, so its child entry has to go
  // before that link is overwritten below. Otherwise the object would stay listed under two
  // parents.
  if (old >= 0) {
    const int32_t at = FindSortedId(doc, old, OBJ_CHILDREN, self, nullptr);
    if (at >= 0) doc.DeleteItems(1, A_OBJECT, old, OBJ_CHILDREN, at);
  }
  if (parent >= 0) AddGeoHChild(doc, parent, obj);
  // Keeps the child's link in step with the parent's list; a negative parent stores 0 and makes
  // the object a root.
  ObjectEdit(doc, obj).SetParentRuid(parent >= 0 ? GetObjRuid(doc, parent) : 0);
  return true;
}

// Writes only the parent's side of the link. SetGeoHParent does both sides and the loop check.
void AddGeoHChild(SceneDoc& doc, int32_t parent, int32_t child) {
  if (!IsObj(doc, parent) || !IsObj(doc, child)) return;
  InsertSortedId(doc, parent, OBJ_CHILDREN, GetObjRuid(doc, child));
}

bool ReparentGeoHKeepWorld(SceneDoc& doc, int32_t obj, int32_t frame, int32_t parent, int32_t shot) {
  if (!MayChange(doc, obj)) return false;
  // Taken before the tree changes, because the old parent is needed to work it out.
  const Transform v = GetGeoHPivotWorld(doc, obj, frame);
  if (!SetGeoHParent(doc, obj, parent)) return false;
  if (shot >= 0) MoveObjectToShot(doc, obj, shot);
  // Solves pivot times new parent world = old pivot world. With plain shifts, a pivot at x = 5
  // under a new parent at x = 2 is stored as 3. It has to follow both the relinking and the shot
  // move, so that the parent pose read is the new one.
  const Transform p = v * Transform::Inverse(GetGeoHParentWorld(doc, obj, frame));
  ObjectEdit(doc, obj).SetPivot(p);
  return true;
}

bool GeoHAffectsParent(const SceneDoc& doc, int32_t obj, int32_t frame) {
  return TransitionValue(doc, obj, OBJ_GEOHENA, frame);
}

bool SetGeoHAffectsParent(SceneDoc& doc, int32_t obj, int32_t frame, bool on) {
  // Negative frames are refused before the lock test, so they raise no complaint.
  if (frame < 0 || !MayChange(doc, obj)) return false;
  BinKeys(doc, A_OBJECT, obj, OBJ_GEOHENA).SetKey(frame, on, Backward(doc));
  return true;
}

// ---------------------------------------------------------------- pivots and poses

Transform GetGeoHPivot(const SceneDoc& doc, int32_t obj) {
  Transform t;
  return ObjectRow(doc, obj).Pivot(t);
}

bool SetGeoHPivot(SceneDoc& doc, int32_t obj, const Transform& pivot) {
  if (!MayChange(doc, obj)) return false;
  ObjectEdit(doc, obj).SetPivot(pivot);
  return true;
}

Transform GetGeoHParentWorld(const SceneDoc& doc, int32_t obj, int32_t frame) {
  const int32_t p = GetGeoHParent(doc, obj);
  // A root has the identity as its parent world, so its pivot is already in world space.
  return p < 0 ? Transform() : ObjPose(doc, p, frame);
}

Transform GetGeoHPivotWorld(const SceneDoc& doc, int32_t obj, int32_t frame) {
  // Transforms apply left to right: first the pivot, then the parent's pose at the frame.
  return GetGeoHPivot(doc, obj) * GetGeoHParentWorld(doc, obj, frame);
}

// Channels 0-2 become the translation row and 3-5 the angles of a YXZ rotation. GeoHJointChannels
// takes the same layout apart again, so the two must change together.
Transform GeoHJointFromChannels(const double ch[6]) {
  Transform j;
  j.RotFromAnglesYXZ(Vector(ch[3], ch[4], ch[5]));
  j.SetRow(3, Vector(ch[0], ch[1], ch[2]));
  return j;
}

void GeoHJointChannels(const Transform& joint, double out[6]) {
  const Vector o = joint.Origin(), a = AnglesYXZ(joint);
  out[0] = o.x, out[1] = o.y, out[2] = o.z;
  out[3] = a.x, out[4] = a.y, out[5] = a.z;
}

Transform GetGeoHJoint(const SceneDoc& doc, int32_t obj, int32_t frame) {
  double ch[6];
  for (int32_t c = 0; c < 6; ++c) ch[c] = GetGeoHChannel(doc, obj, c, frame);
  return GeoHJointFromChannels(ch);
}

bool MoveGeoHPivot(SceneDoc& doc, int32_t obj, int32_t frame, const Transform& newPivotWorld, bool withChildren) {
  if (!MayChange(doc, obj)) return false;
  const Transform p = GetGeoHPivot(doc, obj);
  const Transform invW = Transform::Inverse(GetGeoHParentWorld(doc, obj, frame));
  // Recovers the joint by taking the parent world and the old pivot off the current pose. It must
  // be read before the new pivot is stored, since it describes the old state.
  const Transform j = ObjPose(doc, obj, frame) * invW * Transform::Inverse(p);
  const Transform p2 = newPivotWorld * invW;
  ObjectEdit(doc, obj).SetPivot(p2);
  // The correction that cancels the pivot change for whatever hangs on the object. With an
  // unrotated zero joint and the pivot moved from x = 1 to x = 3, m shifts by -2: a child pivot
  // stored at 5 becomes 3, and 3 + 3 equals the former 5 + 1.
  const Transform m = j * p * Transform::Inverse(p2) * Transform::Inverse(j);
  if (withChildren) TransformGeoHChildPivots(doc, obj, m);
  TransformGeoHMeshes(doc, obj, m);
  return true;
}

void TransformGeoHChildPivots(SceneDoc& doc, int32_t obj, const Transform& m) {
  // Locked children are complained about and skipped, so they do not get the correction while
  // their siblings do.
  for (int32_t c : GeoHChildren(doc, obj))
    if (MayChange(doc, c)) {
      const Transform p = GetGeoHPivot(doc, c) * m;
      ObjectEdit(doc, c).SetPivot(p);
    }
}

void TransformGeoHMeshes(SceneDoc& doc, int32_t obj, const Transform& m) {
  for (int32_t mesh : MeshRows(doc, obj)) {
    // A locked mesh is left where it is and the rest still move; one complaint is raised for each.
    if (MeshLocked(doc, mesh)) {
      ComplainLocked();
      continue;
    }
    const Transform t = MeshTransform(doc, mesh) * m;
    MeshEdit(doc, mesh).SetTransform(t);
  }
}

bool SetGeoHPivotWorld(SceneDoc& doc, int32_t obj, int32_t frame, const Transform& pivotWorld) {
  if (!MayChange(doc, obj)) return false;
  // Expresses the wanted world pivot relative to the parent at this frame; at other frames the
  // pivot still follows the parent's motion.
  const Transform p = pivotWorld * Transform::Inverse(GetGeoHParentWorld(doc, obj, frame));
  ObjectEdit(doc, obj).SetPivot(p);
  // Zeroes the joint at the frame so that the object sits exactly on its new pivot. Channels
  // already at 0 get no key, and the distance channel is not touched.
  for (int32_t c = 0; c < 6; ++c)
    if (GetGeoHChannel(doc, obj, c, frame) != 0.0) KeyGeoHChannel(doc, obj, c, frame, 0.0);
  return true;
}

// ---------------------------------------------------------------- mesh binding

void SetGeoHMesh(SceneDoc& doc, int32_t obj, int32_t mesh) {
  if (!IsObj(doc, obj)) return;
  const bool have = IsRow(doc, A_MESH, mesh);
  // Stores the mesh's identity with its vertex and face counts, the three values IsGeoHMeshValid
  // compares later. A row that is not a mesh stores zeros.
  ObjectEdit(doc, obj).SetGeoHRecordedMesh(have ? IdOr0(doc, A_MESH, mesh, MESH_RUID) : 0,
                                           have ? MeshRow(doc, mesh).VertexCount() : 0,
                                           have ? MeshRow(doc, mesh).FaceCount() : 0);
}

bool IsGeoHMeshValid(const SceneDoc& doc, int32_t obj, int32_t mesh) {
  if (mesh < 0 || !IsObj(doc, obj)) return false;
  // With no vertices, weights or faces stored there are no indexes that could go stale, so every
  // non-negative mesh number is accepted, whatever is recorded.
  if (ObjListLen(doc, obj, OBJ_GEOHVERTS) == 0 && ObjListLen(doc, obj, OBJ_GEOHWEIGHTS) == 0 &&
      ObjListLen(doc, obj, OBJ_GEOHFACES) == 0)
    return true;
  if (!IsRow(doc, A_MESH, mesh)) return false;
  // The counts are compared along with the id, because the same mesh with vertices or faces added
  // or removed would make the stored indexes point at the wrong elements.
  return IdOr0(doc, A_OBJECT, obj, OBJ_GEOHMESH) == IdOr0(doc, A_MESH, mesh, MESH_RUID) &&
         ObjInt(doc, obj, OBJ_GEOHMESHVTX, 0) == MeshRow(doc, mesh).VertexCount() &&
         ObjInt(doc, obj, OBJ_GEOHMESHFACE, 0) == MeshRow(doc, mesh).FaceCount();
}

int32_t RetargetGeoHMesh(SceneDoc& doc, int32_t obj, int32_t oldMesh, int32_t newMesh) {
  int32_t n = 0;
  // Objects without stored binding lists count as valid for any mesh, so they are re-recorded and
  // counted as well. The stored index lists are kept as they are, so the new mesh needs the same
  // numbering.
  for (int32_t o : GeoHSubtree(doc, obj))
    if (IsGeoHMeshValid(doc, o, oldMesh)) {
      SetGeoHMesh(doc, o, newMesh);
      ++n;
    }
  return n;
}

void AddGeoHMesh(SceneDoc& doc, int32_t obj, int64_t meshRuid) {
  if (IsObj(doc, obj)) InsertSortedId(doc, obj, OBJ_MESHES, meshRuid);
}

int32_t GeoHMeshCount(const SceneDoc& doc, int32_t obj) { return IsObj(doc, obj) ? ObjListLen(doc, obj, OBJ_MESHES) : 0; }

// Rebuilds the binding of an object to a mesh. With a mask, the vertex and weight lists are
// replaced; without one the stored vertices are kept and only the faces are worked out again. The
// mask, and the weights when given, are indexed by mesh vertex and need one entry for each.
void InitGeoHWeights(SceneDoc& doc, int32_t obj, int32_t mesh, const uint8_t* mask, const float* weights) {
  if (!IsObj(doc, obj)) return;
  const int32_t nv = IsRow(doc, A_MESH, mesh) ? MeshRow(doc, mesh).VertexCount() : 0;
  std::vector<uint8_t> member(static_cast<size_t>(nv), 0);
  if (mask) {
    const int32_t vdef = -1;
    const float wdef = 0.0f;
    auto* verts = new ListHdr(DT_INT, &vdef, 4);
    auto* wts = new ListHdr(DT_FLOAT, &wdef, 4);
    std::vector<int32_t> vs;
    std::vector<float> ws;
    // Going up through the vertices leaves the list ascending, as the binary search in
    // FindGeoHVertex requires. Weights are added in the same step, so entry i of one list belongs
    // to entry i of the other; without weights that list is stored empty.
    for (int32_t v = 0; v < nv; ++v)
      if (mask[v]) {
        member[static_cast<size_t>(v)] = 1;
        vs.push_back(v);
        if (weights) ws.push_back(weights[v]);
      }
    verts->AssignElems(vs.data(), static_cast<int32_t>(vs.size()));
    wts->AssignElems(ws.data(), static_cast<int32_t>(ws.size()));
    doc.PutNode(wts, A_OBJECT, obj, OBJ_GEOHWEIGHTS);
    doc.PutNode(verts, A_OBJECT, obj, OBJ_GEOHVERTS);
  } else {
    const int32_t n = ObjListLen(doc, obj, OBJ_GEOHVERTS);
    for (int32_t i = 0; i < n; ++i) {
      const int32_t v = doc.GetInt(A_OBJECT, obj, OBJ_GEOHVERTS, i);
      // Stored indexes beyond the mesh's present vertex count are passed over, which keeps the
      // member array in bounds.
      if (v >= 0 && v < nv) member[static_cast<size_t>(v)] = 1;
    }
  }
  const int32_t fdef = -1;
  auto* faces = new ListHdr(DT_INT, &fdef, 4);
  std::vector<int32_t> fs;
  const MeshRow row(doc, mesh);
  const int32_t nf = row.FaceCount();
  for (int32_t f = 0; f < nf; ++f) {
    const MeshFace face = row.Face(f);
    bool all = true;
    // A face belongs only when all three corners do: with members 0, 1 and 2, face 0-1-2 is taken
    // and face 1-2-3 is not. The range test comes first because it guards the array read.
    for (int32_t k = 0; k < 3 && all; ++k) all = face.v[k] >= 0 && face.v[k] < nv && member[static_cast<size_t>(face.v[k])];
    if (all) fs.push_back(f);
  }
  faces->AssignElems(fs.data(), static_cast<int32_t>(fs.size()));
  doc.PutNode(faces, A_OBJECT, obj, OBJ_GEOHFACES);
  // Checked after the new lists are stored, because the answer depends on whether they are empty.
  // A record that still matches is not written again.
  if (!IsGeoHMeshValid(doc, obj, mesh)) SetGeoHMesh(doc, obj, mesh);
}

int32_t GeoHWeightCount(const SceneDoc& doc, int32_t obj) { return IsObj(doc, obj) ? ObjListLen(doc, obj, OBJ_GEOHWEIGHTS) : 0; }
int32_t GeoHVertexCount(const SceneDoc& doc, int32_t obj) { return IsObj(doc, obj) ? ObjListLen(doc, obj, OBJ_GEOHVERTS) : 0; }
int32_t GeoHVertexAt(const SceneDoc& doc, int32_t obj, int32_t i) {
  return i >= 0 && i < GeoHVertexCount(doc, obj) ? ObjectRow(doc, obj).GeoHVertex(i) : -1;
}

int32_t FindGeoHVertex(const SceneDoc& doc, int32_t obj, int32_t vertex, int32_t* insertAt) {
  return FindSortedInt(doc, obj, OBJ_GEOHVERTS, vertex, insertAt);
}

void SetGeoHDontTrackAt(SceneDoc& doc, int32_t obj, int32_t i, int32_t value) {
  if (!IsObj(doc, obj) || i < 0) return;
  // Rows made without this group get the list on first use.
  if (doc.GetSafeType(A_OBJECT, obj, OBJ_GEOH_EXTRA) != DT_LIS) InitGeoHDontTrack(doc, obj);
  const int32_t n = doc.GetCount(A_OBJECT, obj, OBJ_GEOH_EXTRA);
  // Grows the list just far enough to hold index i: with 3 entries and i = 5, three are inserted
  // at the end and the count becomes 6.
  if (i >= n) doc.InsertItems(i + 1 - n, A_OBJECT, obj, OBJ_GEOH_EXTRA, n);
  doc.SetInt(value, A_OBJECT, obj, OBJ_GEOH_EXTRA, i);
}

// ---------------------------------------------------------------- settings

int32_t GetGeoHFine(const SceneDoc& doc, int32_t obj) { return ObjInt(doc, obj, OBJ_GEOHFINE, 0); }
void SetGeoHFine(SceneDoc& doc, int32_t obj, int32_t value) {
  std::unordered_set<int32_t> seen;
  // Passes locked objects by but still reaches their unlocked descendants, unlike SetGeoHKeyEvery,
  // which stops at a locked one.
  SetSubtreeInt(doc, obj, OBJ_GEOHFINE, value, false, seen);
}
int32_t GetGeoHKeyEvery(const SceneDoc& doc, int32_t obj) { return ObjInt(doc, obj, OBJ_GEOHKEYEVERY, 0); }
void SetGeoHKeyEvery(SceneDoc& doc, int32_t obj, int32_t frames) {
  std::unordered_set<int32_t> seen;
  SetSubtreeInt(doc, obj, OBJ_GEOHKEYEVERY, frames, true, seen);
}
int32_t GetGeoHSpinny(const SceneDoc& doc, int32_t obj) { return ObjInt(doc, obj, OBJ_GEOHSPINNY, 0); }
bool SetGeoHSpinny(SceneDoc& doc, int32_t obj, int32_t value) { return SetOwnInt(doc, obj, OBJ_GEOHSPINNY, value); }
int32_t GetGeoHCareful(const SceneDoc& doc, int32_t obj) { return ObjInt(doc, obj, OBJ_GEOHCAREFUL, 0); }
bool SetGeoHCareful(SceneDoc& doc, int32_t obj, int32_t value) { return SetOwnInt(doc, obj, OBJ_GEOHCAREFUL, value); }
int32_t GetGeoHUnbound(const SceneDoc& doc, int32_t obj) { return ObjInt(doc, obj, OBJ_GEOHUNBOUND, 0); }
bool SetGeoHUnbound(SceneDoc& doc, int32_t obj, int32_t value) { return SetOwnInt(doc, obj, OBJ_GEOHUNBOUND, value); }
int32_t GetGeoHDeformMode(const SceneDoc& doc, int32_t obj) { return ObjInt(doc, obj, OBJ_GEOHDEFORM, 2); }

void UpdateGeoHError(SceneDoc& doc, int32_t obj) {
  if (!IsObj(doc, obj)) return;
  const int32_t shot = ObjInt(doc, obj, OBJ_SHOT, -1);
  const int32_t n = ObjListLen(doc, obj, OBJ_GEOHERR);
  // The range is cut to both the shot and the stored errors, so GeoHError is asked only for
  // existing entries. An empty list gives last = -1 and the loop does not run.
  const int32_t first = std::max(0, ShotRow(doc, shot).Start());
  const int32_t last = std::min(ShotRow(doc, shot).Int(SHOT_END, n - 1), n - 1);
  double sum = 0;
  int32_t count = 0;
  for (int32_t f = first; f <= last; ++f) {
    const float e = ObjectRow(doc, obj).GeoHError(f);
    // Root mean square over the measured frames only: errors 3, 4 and -1 give the root of 25 / 2,
    // about 3.54. With no measured frame the result is 0.
    if (e >= 0.0f) sum += double(e) * e, ++count;
  }
  ObjectEdit(doc, obj).SetSceneError(count > 0 ? std::sqrt(sum / count) : 0.0);
}

// ---------------------------------------------------------------- pose channels

double GetGeoHMin(const SceneDoc& doc, int32_t obj, int32_t c) {
  // A channel without a stored limit answers the built-in one, so callers need not know whether
  // the pose group exists. Channels outside 0-5, the distance included, answer 0.
  if (c < 0 || c >= 6 || doc.GetSafeType(A_OBJECT, obj, OBJ_GEOHMIN + c) != DT_DBL) return c >= 0 && c < 6 ? -kChanLimit[c] : 0;
  return ObjectRow(doc, obj).Dbl(OBJ_GEOHMIN + c, 0.0);
}
double GetGeoHMax(const SceneDoc& doc, int32_t obj, int32_t c) {
  if (c < 0 || c >= 6 || doc.GetSafeType(A_OBJECT, obj, OBJ_GEOHMAX + c) != DT_DBL) return c >= 0 && c < 6 ? kChanLimit[c] : 0;
  return ObjectRow(doc, obj).Dbl(OBJ_GEOHMAX + c, 0.0);
}
bool SetGeoHMin(SceneDoc& doc, int32_t obj, int32_t c, double value) {
  if (c < 0 || c >= 6 || !MayChange(doc, obj)) return false;
  doc.SetDouble(value, A_OBJECT, obj, OBJ_GEOHMIN + c);
  return true;
}
bool SetGeoHMax(SceneDoc& doc, int32_t obj, int32_t c, double value) {
  if (c < 0 || c >= 6 || !MayChange(doc, obj)) return false;
  doc.SetDouble(value, A_OBJECT, obj, OBJ_GEOHMAX + c);
  return true;
}

double GetGeoHChannel(const SceneDoc& doc, int32_t obj, int32_t c, int32_t frame) {
  if (!ValidChannel(c) || !IsObj(doc, obj)) return 0.0;
  // Without a list the channel still has a value: 0, or 100 for the distance, matching the default
  // that MakeChanList puts into a new list.
  if (doc.GetSafeType(A_OBJECT, obj, OBJ_GEOHCHAN + c) != DT_LIS) return c < 6 ? 0.0 : 100.0;
  // The curve takes a mutable document, so constness is cast away; here it is only evaluated.
  GenKeyCurve curve(const_cast<SceneDoc*>(&doc), 1, A_OBJECT, obj, OBJ_GEOHCHAN + c);
  return curve.Eval1(frame);
}

bool KeyGeoHChannel(SceneDoc& doc, int32_t obj, int32_t c, int32_t frame, double value) {
  if (!ValidChannel(c) || !MayChange(doc, obj)) return false;
  // The list has to exist before the curve can take a key, so it is made on demand.
  if (doc.GetSafeType(A_OBJECT, obj, OBJ_GEOHCHAN + c) != DT_LIS) MakeChanList(doc, obj, c);
  GenKeyCurve(&doc, 1, A_OBJECT, obj, OBJ_GEOHCHAN + c).SetKey1(frame, value);
  return true;
}

bool UnkeyGeoHChannel(SceneDoc& doc, int32_t obj, int32_t c, int32_t frame, int32_t mode) {
  if (!ValidChannel(c) || !MayChange(doc, obj)) return false;
  // Nothing to delete is a success; false means a bad channel, a missing object or a locked one.
  if (doc.GetSafeType(A_OBJECT, obj, OBJ_GEOHCHAN + c) != DT_LIS) return true;
  GenKeyCurve(&doc, 1, A_OBJECT, obj, OBJ_GEOHCHAN + c).DeleteKeys(frame, mode, false);
  return true;
}

int32_t FindGeoHChannelKey(const SceneDoc& doc, int32_t obj, int32_t c, int32_t frame) {
  if (!ValidChannel(c) || !IsObj(doc, obj)) return -1;
  const int32_t n = ObjListLen(doc, obj, OBJ_GEOHCHAN + c);
  for (int32_t i = 0; i < n; ++i) {
    GenKey k;
    doc.GetValue(DT_GENKEY, &k, sizeof k, A_OBJECT, obj, OBJ_GEOHCHAN + c, i);
    if (k.frame == frame) return i;
    // Keys are in frame order, so the first later key proves that there is none at the frame.
    if (k.frame > frame) break;
  }
  return -1;
}

bool IsGeoHChannelLocked(const SceneDoc& doc, int32_t obj, int32_t c, int32_t frame) {
  if (!ValidChannel(c)) return false;
  const bool stored = TransitionValue(doc, obj, OBJ_GEOHLOCKS + c, frame);
  // Tracks 0-5 store "unlocked" and track 6 stores "locked". An absent track reads as off, so by
  // default the six pose channels are locked and the distance is free.
  return c == 6 ? stored : !stored;
}

bool SetGeoHChannelLocked(SceneDoc& doc, int32_t obj, int32_t c, int32_t frame, bool locked) {
  if (!ValidChannel(c) || frame < 0 || !MayChange(doc, obj)) return false;
  // The same inversion as in IsGeoHChannelLocked, applied on writing; changing one without the
  // other would turn every stored lock around.
  BinKeys(doc, A_OBJECT, obj, OBJ_GEOHLOCKS + c).SetKey(frame, c == 6 ? locked : !locked, Backward(doc));
  return true;
}

int32_t RemoveGeoHLockKeys(SceneDoc& doc, int32_t obj, int32_t c, int32_t frame, int32_t mode) {
  if (!ValidChannel(c) || !MayChange(doc, obj)) return 0;
  // With no list to work on, a single-frame removal reports 0 and the other modes report 1.
  if (doc.GetSafeType(A_OBJECT, obj, OBJ_GEOHLOCKS + c) != DT_LIS) return mode == kGeoHAtFrame ? 0 : 1;
  return BinKeys(doc, A_OBJECT, obj, OBJ_GEOHLOCKS + c).RemoveKey(frame, mode, Backward(doc));
}

int32_t FindGeoHLockKey(const SceneDoc& doc, int32_t obj, int32_t c, int32_t frame) {
  return ValidChannel(c) ? TransitionIndex(doc, obj, OBJ_GEOHLOCKS + c, frame) : -1;
}

// ---------------------------------------------------------------- key frames

int32_t FindGeoHKeyFrame(const SceneDoc& doc, int32_t obj, int32_t frame, int32_t* insertAt) {
  return FindSortedInt(doc, obj, OBJ_GEOHKEYS, frame, insertAt);
}

bool SetGeoHKeyFrame(SceneDoc& doc, int32_t obj, int32_t frame, bool on) {
  // Frames of a shot are 0 or more: a key before them is none.
  if (!MayChange(doc, obj) || frame < 0) return false;
  // Switches the frame's entry on or off; the list has to stay ascending for FindGeoHKeyFrame.
  ObjectEdit(doc, obj).SetGeoHKey(frame, on);
  return true;
}

int32_t ClearGeoHKeyFrames(SceneDoc& doc, int32_t obj, int32_t frame, int32_t mode) {
  if (!MayChange(doc, obj)) return 0;
  int32_t at = 0;
  // Gives the index of the first key at or after the frame, even when none sits exactly on it.
  // With keys 5, 10 and 20, both frame 7 and frame 10 give 1, and from-frame mode then removes 10
  // and 20.
  FindGeoHKeyFrame(doc, obj, frame, &at);
  if (mode == kGeoHFromFrame)
    ObjectEdit(doc, obj).RemoveGeoHKeysFrom(at);
  else if (frame >= 0)
    ObjectEdit(doc, obj).SetGeoHKey(frame, false);
  // Also 1 when no key was there to remove; 0 is answered only for a locked or missing object,
  // which UnkeyGeoHKeyFrame turns into false.
  return 1;
}

bool SetGeoHPoseKeys(SceneDoc& doc, int32_t obj, int32_t frame, const Transform& world, bool force) {
  if (!MayChange(doc, obj)) return false;
  double ch[6];
  // The joint is what remains of the world pose once the pivot's world pose is taken off: with
  // plain shifts, a pose at x = 7 over a pivot at x = 5 keys channel 0 to 2.
  GeoHJointChannels(world * Transform::Inverse(GetGeoHPivotWorld(doc, obj, frame)), ch);
  // Channels locked at the frame keep their curves unless force is set, so the resulting pose can
  // differ from the one asked for. The distance channel is not keyed here.
  for (int32_t c = 0; c < 6; ++c)
    if (force || !IsGeoHChannelLocked(doc, obj, c, frame)) KeyGeoHChannel(doc, obj, c, frame, ch[c]);
  return true;
}

void CollectGeoHKeyFrames(const SceneDoc& doc, int32_t obj, int32_t first, int32_t last, std::vector<int32_t>& out) {
  out.clear();
  // Both ends of the range count, and affects-parent transitions are included, whereas the next
  // and previous searches leave them out.
  for (int32_t f : KeyedFrames(doc, obj, true))
    if (f >= first && f <= last) out.push_back(f);
}

int32_t NextGeoHKeyFrame(const SceneDoc& doc, int32_t obj, int32_t frame) {
  const std::vector<int32_t> f = KeyedFrames(doc, obj, false);
  // Strictly after the frame: with keys 5, 10 and 20, frame 10 answers 20 and frame 20 answers -1.
  const auto it = std::upper_bound(f.begin(), f.end(), frame);
  return it == f.end() ? -1 : *it;
}

int32_t PrevGeoHKeyFrame(const SceneDoc& doc, int32_t obj, int32_t frame) {
  const std::vector<int32_t> f = KeyedFrames(doc, obj, false);
  // Strictly before the frame: with keys 5, 10 and 20, frame 10 answers 5 and frame 5 answers -1.
  const auto it = std::lower_bound(f.begin(), f.end(), frame);
  return it == f.begin() ? -1 : *(it - 1);
}

void FlipGeoHTransitions(SceneDoc& doc, int32_t obj, bool backwards) {
  if (!IsObj(doc, obj)) return;
  // A final on state is re-anchored, and a leading transition dropped, at the
  // shot's ends: every frame of the shot keeps its state both ways, also when
  // the solved path's keys do not reach the ends (anchored at a path key
  // inside the shot, a round trip changed the states before and at it).
  const int32_t n = ObjShotFrames(doc, obj);
  // For a shot of 100 frames, turning backwards anchors at 99 and drops at 0, and turning forwards
  // swaps the two. The lower bound of 0 keeps both valid for a shot without frames.
  const int32_t anchor = backwards ? std::max(n - 1, 0) : 0;
  const int32_t drop = backwards ? 0 : std::max(n - 1, 0);
  // The lock tracks occupy consecutive attributes, one per channel, and all must turn together
  // with the enable track, because every reader takes its direction from the one scene setting.
  for (int32_t a = OBJ_GEOHLOCKS; a < OBJ_GEOHLOCKS + kGeoHChannels; ++a)
    if (doc.GetSafeType(A_OBJECT, obj, a) == DT_LIS) BinKeys(doc, A_OBJECT, obj, a).FlipDirection(backwards, anchor, drop);
  if (doc.GetSafeType(A_OBJECT, obj, OBJ_GEOHENA) == DT_LIS)
    BinKeys(doc, A_OBJECT, obj, OBJ_GEOHENA).FlipDirection(backwards, anchor, drop);
}
