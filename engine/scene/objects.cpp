/*
 * Creates, copies and moves object rows, and answers questions about cameras and stereo pairs. A
 * camera is created as its own parent; ShotCameraObject finds it by that mark, and both moving an
 * object to a shot and pairing cameras rely on it. Child, mesh and parent links are stored as
 * identities and resolved to rows when needed, so a copy receives a new identity before anything
 * is linked to it. Spline and mesh work goes through a replaceable ObjectHooks instance, whose
 * base version creates neither.
 */
#include "scene/objects.h"

#include <cstring>
#include <numbers>
#include <vector>

#include "foundation/config.h"
#include "foundation/crash.h"
#include "scene/doc.h"
#include "scene/geohobj.h"
#include "scene/newshot.h"
#include "scenedb/node.h"
#include "scene/objlens.h"
#include "scene/objpath.h"
#include "prefs/prefs.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace {

ObjectHooks headlessHooks;
// Not owned: it is never deleted here, so the installer must keep it alive until it is replaced.
// Null selects headlessHooks.
ObjectHooks* installedHooks = nullptr;

// Elements of SHOT_BLIPAR.
enum : int32_t {
  BLIPAR_BIGSIZE = 0, BLIPAR_SMLSIZE = 1, BLIPAR_BIGTHRES = 2, BLIPAR_SMLTHRES = 3, BLIPAR_BIGMATCH = 4,
  BLIPAR_SMLMATCH = 5, BLIPAR_BIGMARG = 6, BLIPAR_SMLMARG = 7, BLIPAR_BIGDENS = 8, BLIPAR_SMLDENS = 9,
};

// Configuration keys of the automatic-tracking defaults, in the order they are applied.
struct BlipLinkKey {
  const char* key;
  // Chooses both the configuration getter and the setter, so it must agree with the type of the
  // target element.
  bool isInt;
  bool onShot;  // SHOT_BLIPAR of the shot, else OBJ_LINKPAR of the object
  int32_t elem;
};
constexpr BlipLinkKey kBlipLinkKeys[] = {
    {"mtkl", true, false, OBJ_LINKPAR_MINTRKLEN}, {"Mtkc", true, false, OBJ_LINKPAR_MAXTRKCNT},
    {"mcov", true, false, OBJ_LINKPAR_MINTRKPERFRM}, {"sbsz", true, true, BLIPAR_SMLSIZE},
    {"sthr", false, true, BLIPAR_SMLTHRES},        {"sdns", false, true, BLIPAR_SMLDENS},
    {"smat", false, true, BLIPAR_SMLMATCH},        {"smar", false, true, BLIPAR_SMLMARG},
    {"bbsz", true, true, BLIPAR_BIGSIZE},          {"bthr", false, true, BLIPAR_BIGTHRES},
    {"bdns", false, true, BLIPAR_BIGDENS},         {"bmat", false, true, BLIPAR_BIGMATCH},
    {"bmar", false, true, BLIPAR_BIGMARG},
};

// Identities held in a DT_LONGID list attribute of an object (empty when missing).
std::vector<int64_t> RuidList(const SceneDb& db, int32_t o, int32_t attr) {
  std::vector<int64_t> out;
  // Returns a copy, so callers can loop over it while cloning and reparenting change the list
  // itself.
  if (db.GetSafeType(A_OBJECT, o, attr) != DT_LIS) return out;
  const int32_t n = db.GetCount(A_OBJECT, o, attr);
  out.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) db.GetValue(DT_LONGID, &out[i], 8, A_OBJECT, o, attr, i);
  return out;
}

void EmptyList(SceneDb& db, int32_t o, int32_t attr) {
  if (db.GetSafeType(A_OBJECT, o, attr) != DT_LIS) return;
  const int32_t n = db.GetCount(A_OBJECT, o, attr);
  // Takes out the items and leaves the list attribute in place, ready for new links.
  if (n > 0) db.DeleteItems(n, A_OBJECT, o, attr, 0);
}

// Base of a clone's name: a trailing "_" with only digits after it is dropped.
void CloneBaseName(const char* name, Str& base) {
  // Only the last suffix goes: "Cube_12" gives "Cube", "Cube_1_2" gives "Cube_1", and "Cube_a"
  // stays whole. A bare trailing "_" counts as digits only and is dropped as well.
  const char* us = std::strrchr(name, '_');
  bool digitsOnly = us != nullptr;
  for (const char* p = us ? us + 1 : name; digitsOnly && *p; ++p) digitsOnly = *p >= '0' && *p <= '9';
  if (digitsOnly) base.Format("%.*s", static_cast<int>(us - name), name);
  else base.Assign(name);
}

// The object name is the caller's text, never a format.
void FirstFreeCloneName(const SceneDb& db, const char* base, Str& out) {
  // Numbers start at 1 and gaps are filled: with "Cube_1" and "Cube_3" in use the result is
  // "Cube_2".
  for (int32_t k = 1;; ++k) {
    out.Format("%s_%d", base, k);
    if (!ObjNameInUse(db, out.Text())) return;
  }
}

// Sets the position alone; the remaining fields keep what HexKey's own initialization gives them.
HexKey SeedKey(double x, double y, double z) {
  HexKey k;
  k.x = x;
  k.y = y;
  k.z = z;
  k.valid = SAMPLE_KEY;
  k.keytypes = DefaultPathKeyTypes();
  return k;
}

}  // namespace

// ---- hooks ----

void ObjectHooks::ApplyBlipLinkDefaults(SceneDoc& doc, int32_t o) {
  // Section and shot are read from the object, so its shot must be set before this is called, as
  // NewCamera does.
  const uint32_t section = static_cast<uint32_t>(ObjectRow(doc, o).Int(OBJ_COCO, 0));
  const int32_t shot = ObjectRow(doc, o).Int(OBJ_SHOT, 0);
  for (const BlipLinkKey& k : kBlipLinkKeys) {
    const uint32_t key = ConfigTag(k.key);
    // Keys that are not configured leave their element at the default already written, so a
    // partial section works.
    if (!ConfigHas(AppConfig, section, key)) continue;
    const int32_t tab = k.onShot ? A_SHOT : A_OBJECT;
    const int32_t row = k.onShot ? shot : o;
    const int32_t attr = k.onShot ? static_cast<int32_t>(SHOT_BLIPAR) : static_cast<int32_t>(OBJ_LINKPAR);
    if (k.isInt) doc.SetInt(ConfigGetInt(AppConfig, section, key), tab, row, attr, k.elem);
    else doc.SetDouble(ConfigGetDouble(AppConfig, section, key), tab, row, attr, k.elem);
  }
}

int32_t ObjectHooks::NewSpline(SceneDoc& doc, int32_t shot, int32_t mode) {
  (void)doc;
  (void)shot;
  (void)mode;
  // Negative means no spline was made; NewCamera then leaves out the spline link.
  return -1;
}

int32_t ObjectHooks::CloneMesh(SceneDoc& doc, int32_t mesh) {
  (void)doc;
  (void)mesh;
  // Negative makes CloneObjectIn go on to the next mesh, so without installed hooks a copy has no
  // meshes.
  return -1;
}

void ObjectHooks::SetMeshParent(SceneDoc& doc, int32_t mesh, int32_t o) {
  (void)doc;
  (void)mesh;
  (void)o;
}

// Returns the previous pointer, possibly null, so that a caller can put it back later.
ObjectHooks* SetObjectHooks(ObjectHooks* hooks) {
  ObjectHooks* old = installedHooks;
  installedHooks = hooks;
  return old;
}

ObjectHooks& CurrentObjectHooks() { return installedHooks ? *installedHooks : headlessHooks; }

// ---- creation ----

int32_t NewObject(SceneDoc& doc, bool moving) {
  // The row count is the index of the first free row, so the object is appended and existing rows
  // keep their indexes.
  const int32_t o = TableRows(doc, A_OBJECT);
  doc.MakeNode(A_OBJECT, o);
  // Identity, name, shot, parent, colour, world size and every other default.
  WriteObjDefaults(doc, o);
  // Lens and path steps build on the defaults and must follow them.
  ClearObjLensParms(doc, o, OCL_ALL);
  ResetObjAdvParms(doc, o, LENS_RESET_ALL);
  if (moving) {
    // A moving object starts with one key at the origin on frame 0, and the fill then derives the
    // path from it.
    SetObjPathKey(doc, o, 0, SeedKey(0.0, 0.0, 0.0), 1);
    FillObjPathFromKeys(doc, o, true, true);
  }
  return o;
}

int32_t NewCamera(SceneDoc& doc) {
  ObjectHooks& hooks = CurrentObjectHooks();
  // Created as not moving, so that no key at the origin is written; the camera gets its own start
  // position below.
  const int32_t o = NewObject(doc, false);
  int32_t s = -1;
  NewShot(doc, &s);
  char name[64];
  FirstFreeObjName(doc, "Camera%02d", name);
  ObjectEdit(doc, o).SetName(name);
  ObjectEdit(doc, o).SetShot(s);
  // Being its own parent, together with its shot, is what lets ShotCameraObject find this row.
  ObjectEdit(doc, o).SetParent(o);
  ObjectEdit(doc, o).SetShown(true);
  ObjectEdit(doc, o).SetColor(PrefColor(PREFCOLOR_CAMERA_MESH));
  // Must come after SetShot, because some of the defaults are written to the object's shot.
  hooks.ApplyBlipLinkDefaults(doc, o);
  SetObjPathKey(doc, o, 0, SeedKey(0.0, -100.0, 10.0), 1);
  // Filling works from the keys, so the seed goes in first; the same holds for the field of view,
  // seeded with 45 degrees.
  FillObjPathFromKeys(doc, o, true, true);
  SetObjFovSeed(doc, o, 0, std::numbers::pi / 4.0, SAMPLE_KEY);
  FillObjFovFromKeys(doc, o, true, true);
  const int32_t spline = hooks.NewSpline(doc, s, 1);
  if (spline >= 0) {
    // Written only if it is not already the integer 1, which avoids a needless database change.
    if (doc.GetSafeType(A_SCENE, SCENE_SPLCHG) != DT_INT || doc.GetInt(A_SCENE, SCENE_SPLCHG) != 1)
      doc.SetInt(1, A_SCENE, SCENE_SPLCHG);
    doc.SetInt(o, A_SPLINE, spline, SPLINE_OBJ);
  }
  return o;
}

namespace {

bool InChain(const std::vector<int32_t>& chain, int32_t o) {
  for (int32_t c : chain)
    if (c == o) return true;
  return false;
}

// chain holds the rows being copied further up, so a damaged hierarchy that
// lists an ancestor as a child is not followed round in a circle.
int32_t CloneObjectIn(SceneDoc& doc, int32_t o, bool alone, std::vector<int32_t>& chain) {
  // Cameras are not copied. Returning o itself is the signal: callers compare the result with the
  // row they passed in.
  if (IsCamera(doc, o)) return o;
  ObjectHooks& hooks = CurrentObjectHooks();
  Str name, base;
  GetObjName(doc, o, name);
  CloneBaseName(name.Text(), base);

  const int32_t n = TableRows(doc, A_OBJECT);
  const NodeHdr* np = doc.GetNode(A_OBJECT, o);
  ZV_ASSERT_TEXT(np && np->Type() == DT_NOD, "np && np->Type() == DT_NOD");
  if (!np || np->Type() != DT_NOD) return o;
  // Copies every attribute of the row, including those that must be unique or that link to others;
  // the next steps replace these.
  doc.PutNode(np->Clone(), A_OBJECT, n);

  // With the old identity, a lookup by identity could no longer tell the copy from the original.
  ObjectEdit(doc, n).SetRuid(NewRuid());
  ObjectEdit(doc, n).SetParentRuid(0);
  // The copy must not claim the original's children, meshes and trackers. Children and meshes are
  // copied and attached below; trackers stay with the original only.
  EmptyList(doc, n, OBJ_CHILDREN);
  EmptyList(doc, n, OBJ_MESHES);
  EmptyList(doc, n, OBJ_TRACKERS);
  const int64_t geohParent =
      ObjectRow(doc, o).LongId(OBJ_PARENTRUID);
  const int32_t gp = geohParent ? FindRowByRuid(doc, geohParent, A_OBJECT, OBJ_RUID) : -1;
  // The copy first becomes a sibling under the original's parent, or gets -1 if there is none.
  // When it is a copied child, the caller then moves it under the copied parent.
  SetGeoHParent(doc, n, gp);
  Str cloneName;
  // The original's own name is already in use, so a copy of "Cube_1" becomes "Cube_2" if that is
  // free.
  FirstFreeCloneName(doc, base.Text(), cloneName);
  ObjectEdit(doc, n).SetName(cloneName.Text());
  if (alone) return n;

  // Pushed before the descent, so that a child or partner leading back to o is recognised; popped
  // at the end.
  chain.push_back(o);
  // Children, from the list as it was before this copy joined anything.
  for (int64_t kid : RuidList(doc, o, OBJ_CHILDREN)) {
    const int32_t c = FindRowByRuid(doc, kid, A_OBJECT, OBJ_RUID);
    // Skips identities that no longer resolve to a row, and rows that are being copied further up.
    if (c < 0 || InChain(chain, c)) continue;
    const int32_t nc = CloneObjectIn(doc, c, false, chain);
    // An equal row means that nothing was copied, and the original must not be moved under the
    // copy.
    if (nc != c) SetGeoHParent(doc, nc, n);
  }
  // Meshes; a locked copy is unlocked while it moves.
  const std::vector<int64_t> meshes = RuidList(doc, o, OBJ_MESHES);
  int32_t firstMesh = -1, firstCopy = -1;
  for (size_t i = 0; i < meshes.size(); ++i) {
    const int32_t m = FindRowByRuid(doc, meshes[i], A_MESH, MESH_RUID);
    if (m < 0) continue;
    // Only the first entry of the list counts. If it does not resolve or cannot be copied, no
    // later mesh takes its place and nothing is retargeted.
    if (i == 0) firstMesh = m;
    const int32_t nm = hooks.CloneMesh(doc, m);
    if (nm < 0) continue;
    if (i == 0) firstCopy = nm;
    const bool locked =
        MeshRow(doc, nm).Locked();
    if (locked) MeshEdit(doc, nm).SetLocked(false);
    hooks.SetMeshParent(doc, nm, n);
    if (locked) MeshEdit(doc, nm).SetLocked(true);
  }
  if (firstMesh >= 0 && firstCopy >= 0 && IsGeoHMeshValid(doc, o, firstMesh))
    RetargetGeoHMesh(doc, n, firstMesh, firstCopy);
  // The stereo partner is copied too, and the copies pair up.
  const int32_t q = ObjectRow(doc, o).Int(OBJ_OTHER, 0);
  const int32_t rows = TableRows(doc, A_OBJECT);
  // Both rows must name each other; a one-sided link is not treated as a pair.
  if (q >= 0 && q < rows && q != o && !InChain(chain, q) && ObjectRow(doc, q).Int(OBJ_OTHER, 0) == o) {
    // Unpaired for the moment, so that copying q does not come back to o and the new row does not
    // inherit a link to the original. The link is restored straight after.
    ObjectEdit(doc, q).SetOther(-1);
    const int32_t r = CloneObjectIn(doc, q, false, chain);
    ObjectEdit(doc, q).SetOther(o);
    // An equal row means that q was not copied, so there is no new partner to pair with n.
    if (r != q) {
      ObjectEdit(doc, n).SetOther(r);
      ObjectEdit(doc, r).SetOther(n);
    }
  }
  chain.pop_back();
  return n;
}

// Moves o and its children; moved holds the rows already done, so each row
// moves once even when a damaged hierarchy lists it twice or in a circle.
void MoveObjectToShotIn(SceneDoc& doc, int32_t o, int32_t shot, int32_t cam, std::vector<int32_t>& moved) {
  if (IsCamera(doc, o) || InChain(moved, o)) return;
  // Recorded before the children are visited and, unlike the chain used for cloning, never
  // removed, so a row reached by a second route is skipped too.
  moved.push_back(o);
  ObjectEdit(doc, o).SetShot(shot);
  // Shot and parent change together, since the parent of a moving object is its shot's camera.
  ObjectEdit(doc, o).SetParent(cam);
  for (int64_t kid : RuidList(doc, o, OBJ_CHILDREN)) {
    const int32_t c = FindRowByRuid(doc, kid, A_OBJECT, OBJ_RUID);
    if (c >= 0) MoveObjectToShotIn(doc, c, shot, cam, moved);
  }
}

}  // namespace

int32_t CloneObject(SceneDoc& doc, int32_t o, bool alone) {
  std::vector<int32_t> chain;
  return CloneObjectIn(doc, o, alone, chain);
}

bool MoveObjectToShot(SceneDoc& doc, int32_t o, int32_t shot) {
  // Both refusals come before the first write, so a false result leaves the document unchanged.
  if (IsCamera(doc, o)) return false;
  const int32_t cam = ShotCameraObject(doc, shot);
  if (cam < 0) return false;
  std::vector<int32_t> moved;
  MoveObjectToShotIn(doc, o, shot, cam, moved);
  return true;
}

bool IsRenderCamera(const SceneDoc& doc, int32_t o) {
  if (!IsCamera(doc, o)) return false;
  const int32_t s = ObjectRow(doc, o).Int(OBJ_SHOT, 0);
  const ShotRow row(doc, s);
  if (!row.HasName()) return false;
  Str full = row.Name();
  const char* name = full.Text();
  // Drops a drive prefix such as "C:", which need not be followed by a slash; checking name[0]
  // first keeps the read inside an empty string.
  if (name[0] && name[1] == ':') name += 2;
  for (const char* p = name; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  Str stem;
  stem.Assign(name);
  const char* dot = std::strrchr(name, '.');
  if (dot) {
    // An extension of digits only is kept as part of the name. "D:/a/empty_shot_2.avi" is cut to
    // "empty_shot_2", which passes the prefix test.
    bool digits = true;
    for (const char* p = dot + 1; *p && digits; ++p) digits = *p >= '0' && *p <= '9';
    if (!digits) stem.Format("%.*s", static_cast<int>(dot - name), name);
  }
  // 11 is the length of the prefix and must change with it.
  return std::strncmp(stem.Text(), "empty_shot_", 11) == 0;
}

// ---- stereo ----

int32_t ShotCameraObject(const SceneDb& db, int32_t shot) {
  // Without an object table there is nothing to scan. Otherwise the lowest matching row wins, and
  // a row with no parent attribute reads -1 and cannot match.
  if (!SceneTableAt(db, A_OBJECT)) return -1;
  const int32_t n = TableRows(db, A_OBJECT);
  for (int32_t o = 0; o < n; ++o)
    if (ObjAttrInt(db, o, OBJ_PARENT, -1) == o && ObjAttrInt(db, o, OBJ_SHOT, -1) == shot) return o;
  return -1;
}

int32_t StereoLeftShot(const SceneDb& db, int32_t shot) {
  const int32_t n = TableRows(db, A_SHOT);
  if (shot < 0 || shot >= n) return -1;
  const int32_t eye = ShotRow(db, shot).Int(SHOT_STEREO, 0);
  // The two eyes must be neighbouring rows, left (1) before right (2). If rows 3 and 4 hold 1 and
  // 2, both return 3; a lone eye gives -1.
  if (eye == 1 && shot + 1 < n && ShotRow(db, shot + 1).Int(SHOT_STEREO, 0) == 2) return shot;
  if (eye == 2 && shot >= 1 && ShotRow(db, shot - 1).Int(SHOT_STEREO, 0) == 1) return shot - 1;
  return -1;
}

int32_t StereoRightShot(const SceneDb& db, int32_t shot) {
  const int32_t left = StereoLeftShot(db, shot);
  // Relies on the right eye directly following the left one.
  return left < 0 ? -1 : left + 1;
}

bool IsMatchedStereoPair(const SceneDb& db, int32_t shot) {
  const int32_t left = StereoLeftShot(db, shot);
  if (left < 0) return false;
  // Frames of the two eyes can only be paired one to one if both shots start and end together.
  return ShotRow(db, left).Start() == ShotRow(db, left + 1).Start() &&
         ShotRow(db, left).End() == ShotRow(db, left + 1).End();
}

int32_t StereoPartnerObject(const SceneDoc& doc, int32_t o) {
  const int32_t s = ObjectRow(doc, o).Int(OBJ_SHOT, 0);
  if (!IsMatchedStereoPair(doc, s)) return -1;
  // Moving objects store their partner in the row, while a camera's partner is found through the
  // other eye's shot. Either way, shots that do not match give no partner.
  if (!IsCamera(doc, o)) return ObjectRow(doc, o).Int(OBJ_OTHER, 0);
  const int32_t left = StereoLeftShot(doc, s);
  return ShotCameraObject(doc, s == left ? StereoRightShot(doc, s) : left);
}

bool HasStereoPartner(const SceneDoc& doc, int32_t o) { return StereoPartnerObject(doc, o) >= 0; }

int32_t LeftEyeObject(const SceneDoc& doc, int32_t o) {
  const int32_t p = StereoPartnerObject(doc, o);
  if (p < 0) return -1;
  // Of the two partners, the one whose own shot is marked as left is returned, so either can be
  // passed in.
  return ShotRow(doc, ObjectRow(doc, o).Int(OBJ_SHOT, 0)).Int(SHOT_STEREO, 0) == 1 ? o : p;
}

int32_t RightEyeObject(const SceneDoc& doc, int32_t o) {
  const int32_t p = StereoPartnerObject(doc, o);
  if (p < 0) return -1;
  return ShotRow(doc, ObjectRow(doc, o).Int(OBJ_SHOT, 0)).Int(SHOT_STEREO, 0) == 2 ? o : p;
}

int32_t DominantEyeObject(const SceneDoc& doc, int32_t o, int32_t* out) {
  int32_t r = -1;
  if (StereoPartnerObject(doc, o) >= 0) {
    // A partner exists only in a matched pair, so StereoLeftShot cannot return -1 here. The
    // setting is read from the left shot.
    const int32_t d = ShotRow(doc, StereoLeftShot(doc, ObjectRow(doc, o).Int(OBJ_SHOT, 0))).Int(SHOT_STDOMIN, 1);
    r = d == 1 || d == 3 ? RightEyeObject(doc, o) : LeftEyeObject(doc, o);
  }
  // out is optional and also receives -1 when there is no partner.
  if (out) *out = r;
  return r;
}

// ---- checklines ----

int32_t AddObjCheckline(SceneDoc& doc, int32_t o) {
  // The count before the addition is the index of the new line. It starts out horizontal, with
  // both ends at y = 0.5.
  const int32_t k = ObjectRow(doc, o).CheckLineCount();
  const Point a(-0.2, 0.5), b(0.2, 0.5);
  ObjectEdit(doc, o).SetCheckLineEnds(k, a, b);
  ObjectEdit(doc, o).SetCheckType(k, 0);
  return k;
}

Point GetObjCkline(const SceneDoc& doc, int32_t o, int32_t k, int32_t e) {
  return ObjectRow(doc, o).CheckLineEnd(k, e);
}

void SetObjCkline(SceneDoc& doc, int32_t o, int32_t k, int32_t e, const Point& p) {
  ObjectEdit(doc, o).SetCheckLineEnd(k, e, p);
}

// ---- plain settings ----

int64_t GetObjRuid(const SceneDoc& doc, int32_t o) { return ObjectRow(doc, o).LongId(OBJ_RUID); }
int32_t GetObjShot(const SceneDoc& doc, int32_t o) { return ObjectRow(doc, o).Int(OBJ_SHOT, 0); }
// Changes the shot alone; parent and children stay as they are. MoveObjectToShot handles all of
// them together.
void SetObjShot(SceneDoc& doc, int32_t o, int32_t shot) { ObjectEdit(doc, o).SetShot(shot); }
void GetObjName(const SceneDoc& doc, int32_t o, Str& out) { out.Assign(ObjectRow(doc, o).Name().c_str()); }
// A null name is stored as an empty one.
void SetObjName(SceneDoc& doc, int32_t o, const char* name) { ObjectEdit(doc, o).SetName(name ? name : ""); }
int32_t GetObjParent(const SceneDoc& doc, int32_t o) { return ObjectRow(doc, o).Int(OBJ_PARENT, 0); }
void SetObjParent(SceneDoc& doc, int32_t o, int32_t parent) { ObjectEdit(doc, o).SetParent(parent); }
// Sets one direction only, so pairing two objects takes a call for each, as in CloneObjectIn.
void SetObjOther(SceneDoc& doc, int32_t o, int32_t other) { ObjectEdit(doc, o).SetOther(other); }
int32_t GetObjColor(const SceneDoc& doc, int32_t o) { return ObjectRow(doc, o).Int(OBJ_COLOR, 0); }
void SetObjColor(SceneDoc& doc, int32_t o, int32_t color) { ObjectEdit(doc, o).SetColor(color); }
void SetObjLensMode(SceneDoc& doc, int32_t o, int32_t mode) { ObjectEdit(doc, o).SetLensMode(mode); }
void SetObjSolveMode(SceneDoc& doc, int32_t o, int32_t mode) {
  // mode must be the number of a SolveMode value, since it is cast as it is.
  ObjectEdit(doc, o).SetSolveMode(static_cast<SolveMode>(mode));
}
// Any non-zero number switches the option on; SetObjAutoEnd does the same.
void SetObjAutoBeg(SceneDoc& doc, int32_t o, int32_t v) { ObjectEdit(doc, o).SetAutoBegin(v != 0); }
void SetObjAutoEnd(SceneDoc& doc, int32_t o, int32_t v) { ObjectEdit(doc, o).SetAutoEnd(v != 0); }
int32_t GetObjStartF(const SceneDoc& doc, int32_t o) { return ObjectRow(doc, o).Int(OBJ_STARTF, 0); }
void SetObjStartF(SceneDoc& doc, int32_t o, int32_t v) { ObjectEdit(doc, o).SetStartFrame(v); }
int32_t GetObjEndF(const SceneDoc& doc, int32_t o) { return ObjectRow(doc, o).Int(OBJ_ENDF, 0); }
void SetObjEndF(SceneDoc& doc, int32_t o, int32_t v) { ObjectEdit(doc, o).SetEndFrame(v); }
void SetObjNoFarConvert(SceneDoc& doc, int32_t o, int32_t v) { ObjectEdit(doc, o).SetNoFarConvert(v); }
void SetObjIdentiWei(SceneDoc& doc, int32_t o, double v) { ObjectEdit(doc, o).SetIdentityWeight(v); }
void SetObjCklFrm(SceneDoc& doc, int32_t o, int32_t frame) { ObjectEdit(doc, o).SetCheckFrame(frame); }

