/*
 * Deletes trackers, objects, meshes and splines from the scene tables and repairs the row numbers
 * that other tables hold. References are mostly plain row numbers, so a raw row delete is followed
 * by renumbering: trackers go through an old-to-new map, objects and shots through
 * RenumberObjectRefs and RenumberShotRefs. DeleteObject first counts what would be left, then
 * DeleteObjectRec removes the dependents before the object itself, finding rows again by ruid
 * because they move. Mesh, spline and phase work goes through gHooks, which starts out at the
 * built-in DeleteHooks. ResetSolve stands apart: it clears solve results and removes no object or
 * tracker rows.
 */
#include "scene/delete.h"

#include <cstring>
#include <vector>

#include "foundation/crash.h"
#include "foundation/uihooks.h"
#include "numeric/xform.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/geohobj.h"
#include "scene/keysel.h"
#include "scene/newshot.h"
#include "scene/objects.h"
#include "scene/objlens.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "foundation/hookslot.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace {

DeleteHooks gHeadless;
DeleteHooks* gHooks = &gHeadless;

int32_t IntAt(const SceneDb& db, int32_t t, int32_t r, int32_t a, int32_t dflt) {
  return DatumValueOr<int32_t>(SafeNodeAt(db, t, r, a), DT_INT, dflt);
}

void SetIntIfChanged(SceneDb& db, int32_t v, int32_t t, int32_t r, int32_t a) {
  if (db.GetSafeType(t, r, a) != DT_INT || db.GetInt(t, r, a) != v) db.SetInt(v, t, r, a);
}

bool IsList(const SceneDb& db, int32_t t, int32_t r, int32_t a, int32_t elemType) {
  if (db.GetSafeType(t, r, a) != DT_LIS) return false;
  const ListHdr* l = static_cast<const ListHdr*>(db.GetNode(t, r, a));
  return l->Elem_Type() == elemType;
}

// Reads or writes an int32 inside a list element of a record type.
int32_t ElemInt(const SceneDb& db, int32_t ty, int32_t len, int32_t off, int32_t t, int32_t r, int32_t a,
                int32_t e) {
  // len must not exceed 64; the record types used here take 12 and 32 bytes.
  unsigned char buf[64];
  db.GetValue(ty, buf, len, t, r, a, e);
  int32_t v;
  std::memcpy(&v, buf + off, 4);
  return v;
}

void SetElemInt(SceneDb& db, int32_t ty, int32_t len, int32_t off, int32_t v, int32_t t, int32_t r, int32_t a,
                int32_t e) {
  unsigned char buf[64];
  // The whole record is read back first so that the bytes around the changed int survive the
  // write.
  db.GetValue(ty, buf, len, t, r, a, e);
  std::memcpy(buf + off, &v, 4);
  db.SetValue(ty, buf, len, t, r, a, e);
}

constexpr int32_t kLinkLen = 12, kLinkShot = 0, kLinkTracker = 8;
constexpr int32_t kTriLen = 32, kTriTracker = 0, kTriShot = 4;
constexpr int32_t kBlipLen = 32, kBlipObject = 30;

// Applies f to every int of a DT_INT list element (element, value); f answers
// the new value, or kDrop to delete the element.
constexpr int32_t kDrop = -0x7fffffff;

// The list is at (t, r, a) or, with a = -1, at (t, r).
template <class F>
void RemapIntList(SceneDb& db, int32_t t, int32_t r, int32_t a, F f) {
  if (!IsList(db, t, r, a, DT_INT)) return;
  // Runs from the end so that a delete shifts just the elements already visited.
  for (int32_t e = db.GetCount(t, r, a) - 1; e >= 0; --e) {
    int32_t p[4] = {t, r, a, -1};
    // Puts the element index in the first free slot of the path: a = 4 and e = 2 give {t, r, 4,
    // 2}, while a = -1 gives {t, r, 2, -1}.
    p[a < 0 ? 2 : 3] = e;
    const int32_t x = db.GetInt(p[0], p[1], p[2], p[3]);
    const int32_t y = f(x);
    if (y == kDrop)
      db.DeleteItems(1, p[0], p[1], p[2], p[3]);
    else if (y != x)
      db.SetInt(y, p[0], p[1], p[2], p[3]);
  }
}

// One link list of mesh m: elements of type ty and len bytes, shot and tracker at the
// given byte offsets.
template <class F>
void RemapLinkList(SceneDb& db, int32_t m, int32_t a, int32_t ty, int32_t len, int32_t shotAt,
                   int32_t trackerAt, F& f) {
  if (!IsList(db, A_MESH, m, a, ty)) return;
  for (int32_t e = MeshRow(db, m).ListCount(a) - 1; e >= 0; --e) {
    const int32_t s = ElemInt(db, ty, len, shotAt, A_MESH, m, a, e);
    const int32_t k = ElemInt(db, ty, len, trackerAt, A_MESH, m, a, e);
    int32_t s2 = s, k2 = k;
    if (!f(s2, k2)) {
      MeshEdit(db, m).RemoveListElements(a, e, 1);
      continue;
    }
    if (s2 != s) SetElemInt(db, ty, len, shotAt, s2, A_MESH, m, a, e);
    if (k2 != k) SetElemInt(db, ty, len, trackerAt, k2, A_MESH, m, a, e);
  }
}

// Mesh link records: f(shot, tracker) answers false to delete the link, else
// may change both.
template <class F>
void RemapMeshLinks(SceneDb& db, F f) {
  const int32_t nm = TableRows(db, A_MESH);
  for (int32_t m = 0; m < nm; ++m) {
    RemapLinkList(db, m, MESH_TRACKER_LINK, DT_VTXTRKLINK, kLinkLen, kLinkShot, kLinkTracker, f);
    RemapLinkList(db, m, MESH_TRILINK, DT_TRIPLELINK, kTriLen, kTriShot, kTriTracker, f);
  }
}

// OBJ_TRACKERS of every object from the trackers' TRACKER_OBJ, in row order.
void RebuildObjTrackers(SceneDoc& doc) {
  const int32_t no = TableRows(doc, A_OBJECT), nt = TableRows(doc, A_TRACKER);
  std::vector<std::vector<int32_t>> lists(static_cast<size_t>(no));
  for (int32_t t = 0; t < nt; ++t) {
    const int32_t o = TrackerRow(doc, t).Obj();
    if (o >= 0 && o < no) lists[static_cast<size_t>(o)].push_back(t);
  }
  for (int32_t o = 0; o < no; ++o) {
    const std::vector<int32_t>& want = lists[static_cast<size_t>(o)];
    // An object with no trackers and no list is passed over so that no empty list is created; one
    // with a stale list still gets it emptied.
    if (want.empty() && !IsList(doc, A_OBJECT, o, OBJ_TRACKERS, DT_INT)) continue;
    ObjectEdit(doc, o).SetTrackers(want);
  }
}

// Deletes the marked rows from the last to the first and renumbers references.
void FinishTrackerDelete(SceneDoc& doc, const std::vector<int32_t>& map, bool rowsDeleted) {
  const int32_t n = static_cast<int32_t>(map.size());
  // Rows may already be gone when the caller deleted them itself. A delete at i leaves the lower
  // row numbers as they were, so the map's indexes stay usable.
  if (!rowsDeleted) {
    for (int32_t i = n - 1; i >= 0; --i) {
      if (map[static_cast<size_t>(i)] >= 0) continue;
      gHooks->RemoveTrackerFromPhases(doc, i);
      doc.DeleteItems(1, A_TRACKER, i);  // raw: the whole row goes, not a value
    }
  }
  // References are rewritten after the rows are gone, since the passes walk the new tables while
  // the stored values still hold old numbers.
  RemapTrackerRefs(doc, map.data(), n);
  RebuildObjTrackers(doc);
  ClearKeySelection(doc);
  CurrentDocTrackHooks().RebuildTrkCache(doc);
}

// Old-to-new map from deletion marks.
void NumberMap(std::vector<int32_t>& map) {
  int32_t next = 0;
  // Marks {0, -1, 0, 0} become {0, -1, 1, 2}: the survivors close up over the deleted row.
  for (int32_t& v : map) v = v < 0 ? -1 : next++;
}

RUID ObjRuidAt(const SceneDb& db, int32_t o) {
  return DatumValueOr<int64_t>(SafeNodeAt(db, A_OBJECT, o, OBJ_RUID), DT_LONGID, 0);
}

std::vector<RUID> LongIdList(const SceneDb& db, int32_t o, int32_t attr) {
  std::vector<RUID> out;
  if (!IsList(db, A_OBJECT, o, attr, DT_LONGID)) return out;
  const ObjectRow r(db, o);
  for (int32_t i = 0; i < r.ListCount(attr); ++i) out.push_back(r.ListElem<int64_t>(attr, DT_LONGID, i, 0));
  return out;
}

// Rows that deleting o takes with it: o, its hierarchy children and, for a
// camera, its moving objects, each with theirs.
void CollectDoomed(const SceneDb& db, int32_t o, std::vector<char>& doomed) {
  const int32_t no = static_cast<int32_t>(doomed.size());
  // A row already marked ends the recursion, so a loop of children or parents can't run forever.
  if (o < 0 || o >= no || doomed[static_cast<size_t>(o)]) return;
  doomed[static_cast<size_t>(o)] = 1;
  for (RUID r : LongIdList(db, o, OBJ_CHILDREN)) CollectDoomed(db, FindRowByRuid(db, r, A_OBJECT, OBJ_RUID), doomed);
  // A row without a parent value defaults to its own number, which the test i != o keeps from
  // matching.
  for (int32_t i = 0; i < no; ++i)
    if (i != o && IntAt(db, A_OBJECT, i, OBJ_PARENT, i) == o) CollectDoomed(db, i, doomed);
}

void WarnLastCamera() {
  UiMessageBox("Zentrovue", "The last camera can not be deleted", UIB_OK | UII_WARNING);
}

// Object references after row o was deleted.
void RenumberObjectRefs(SceneDoc& doc, int32_t o) {
  const int32_t no = TableRows(doc, A_OBJECT);
  for (int32_t i = 0; i < no; ++i) {
    // A camera is its own parent: when row 2 goes, the camera from row 5 sits at 4 and its parent
    // 5 becomes 4 as well.
    const int32_t p = IntAt(doc, A_OBJECT, i, OBJ_PARENT, -1);
    if (p >= o) ObjectEdit(doc, i).SetParent(p - 1);
    const int32_t x = IntAt(doc, A_OBJECT, i, OBJ_OTHER, -1);
    if (x == o)
      ObjectEdit(doc, i).SetOther(-1);
    else if (x > o)
      ObjectEdit(doc, i).SetOther(x - 1);
  }
  for (int32_t t = 0; t < TableRows(doc, A_TRACKER); ++t) {
    const int32_t x = TrackerRow(doc, t).Obj();
    if (x >= o) TrackerEdit(doc, t).SetObject(x - 1);
  }
  for (int32_t s = 0; s < TableRows(doc, A_SPLINE); ++s) {
    const int32_t x = IntAt(doc, A_SPLINE, s, SPLINE_OBJ, -1);
    if (x < o) continue;
    doc.SetInt(x == o ? -1 : x - 1, A_SPLINE, s, SPLINE_OBJ);
    doc.SetInt(1, A_SCENE, SCENE_SPLCHG);
  }
  for (int32_t f = 0; f < TableRows(doc, A_FLEX); ++f) {
    const int32_t x = IntAt(doc, A_FLEX, f, FLEX_OBJ, -1);
    if (x >= o) doc.SetInt(x == o ? -1 : x - 1, A_FLEX, f, FLEX_OBJ);
  }
  for (int32_t m = 0; m < TableRows(doc, A_MESH); ++m) {
    const int32_t p = IntAt(doc, A_MESH, m, MESH_PARENT, -1);
    if (p >= o) MeshEdit(doc, m).SetParent(p - 1);
    const int32_t x = IntAt(doc, A_MESH, m, MESH_TXOBJ, -1);
    if (x == o) {
      MeshEdit(doc, m).SetTextureObject(-1);
      MeshEdit(doc, m).SetTextureFrame(-1);
    } else if (x > o) {
      MeshEdit(doc, m).SetTextureObject(x - 1);
    }
  }
  // Backwards because rows are removed on the way; the A_CURVEAUX row of the same number goes too,
  // which keeps the two tables aligned.
  for (int32_t c = TableRows(doc, A_CURVE) - 1; c >= 0; --c) {
    const int32_t x = IntAt(doc, A_CURVE, c, CURVE_CAMERA, -1);
    if (x == o) {
      doc.DeleteItems(1, A_CURVE, c);
      if (c < TableRows(doc, A_CURVEAUX)) doc.DeleteItems(1, A_CURVEAUX, c);
    } else if (x > o) {
      doc.SetInt(x - 1, A_CURVE, c, CURVE_CAMERA);
    }
  }
  // The active object and the blips' objects are references too.
  if (doc.GetSafeType(A_SCENE, SCENE_ACTOBJ) == DT_INT) {
    // A deleted active object falls back to row 0, which exists because DeleteObjectRec refuses to
    // remove the last object.
    const int32_t a = doc.GetInt(A_SCENE, SCENE_ACTOBJ);
    if (a == o)
      doc.SetInt(0, A_SCENE, SCENE_ACTOBJ);
    else if (a > o)
      doc.SetInt(a - 1, A_SCENE, SCENE_ACTOBJ);
  }
  for (int32_t s = 0; s < TableRows(doc, A_BLIP); ++s) {
    if (doc.GetSafeType(A_BLIP, s) != DT_NOD) continue;
    for (int32_t f = 0; f < doc.GetCount(A_BLIP, s); ++f) {
      if (!IsList(doc, A_BLIP, s, f, DT_BLIP)) continue;
      for (int32_t b = 0; b < doc.GetCount(A_BLIP, s, f); ++b) {
        // The object is a 16-bit value at byte 30 of a 32-byte record, so the record is copied
        // out, patched and stored whole. With o = 2, a 4 becomes 3, a 2 becomes -1 and a 1 is
        // left.
        unsigned char blip[kBlipLen];
        doc.GetValue(DT_BLIP, blip, kBlipLen, A_BLIP, s, f, b);
        int16_t x;
        std::memcpy(&x, blip + kBlipObject, 2);
        if (x < o) continue;
        x = static_cast<int16_t>(x == o ? -1 : x - 1);
        std::memcpy(blip + kBlipObject, &x, 2);
        doc.SetValue(DT_BLIP, blip, kBlipLen, A_BLIP, s, f, b);
      }
    }
  }
  // SetObject also reloads the ruid and shot from row 0. A view on a later row keeps its ruid and
  // shifts its row number alone.
  for (CamViewLink* v : doc.camViews) {
    if (v->object == o)
      v->SetObject(doc, 0);
    else if (v->object > o)
      --v->object;
  }
}

// Shot references after row w was deleted.
void RenumberShotRefs(SceneDoc& doc, int32_t w) {
  const int32_t ns = TableRows(doc, A_SHOT);
  for (int32_t i = 0; i < TableRows(doc, A_OBJECT); ++i) {
    const int32_t x = IntAt(doc, A_OBJECT, i, OBJ_SHOT, -1);
    if (x >= w) ObjectEdit(doc, i).SetShot(x - 1);
  }
  for (int32_t s = 0; s < TableRows(doc, A_SPLINE); ++s) {
    const int32_t x = IntAt(doc, A_SPLINE, s, SPLINE_SHOT, -1);
    if (x > w) doc.SetInt(x - 1, A_SPLINE, s, SPLINE_SHOT);
  }
  for (int32_t p = TableRows(doc, A_PREPSET) - 1; p >= 0; --p) {
    const int32_t x = IntAt(doc, A_PREPSET, p, PREPSET_SHOT, -1);
    // ns is counted after the delete, so x == ns is still a valid old number. With three shots and
    // shot 1 removed, ns is 2: a set for shot 2 becomes 1, while one for shot 3 is dropped.
    if (x == w || x < 0 || x > ns)
      doc.DeleteItems(1, A_PREPSET, p);
    else if (x > w)
      doc.SetInt(x - 1, A_PREPSET, p, PREPSET_SHOT);
  }
  for (int32_t m = 0; m < TableRows(doc, A_MESH); ++m) {
    const int32_t x = IntAt(doc, A_MESH, m, MESH_TXTR_SHOT, -1);
    if (x == w) {
      MeshEdit(doc, m).SetTextureCreate(false);
      MeshEdit(doc, m).SetTextureShot(-1);
    } else if (x > w) {
      MeshEdit(doc, m).SetTextureShot(x - 1);
    }
  }
  // Links of the deleted shot go; links of later shots follow their shot.
  RemapMeshLinks(doc, [w](int32_t& s, int32_t&) {
    if (s == w) return false;
    if (s > w) --s;
    return true;
  });
  for (CamViewLink* v : doc.camViews) {
    if (v->shot == w)
      v->SetObject(doc, 0);
    else if (v->shot > w)
      --v->shot;
  }
}

void DeleteObjectRec(SceneDoc& doc, int32_t& o);

// Deletes every object row found by identity.
void DeleteByRuids(SceneDoc& doc, const std::vector<RUID>& ids) {
  // Row numbers gathered beforehand would go stale with the first delete. A ruid stays put, and
  // one already removed by an earlier recursion is not found and is skipped.
  for (RUID r : ids) {
    int32_t k = FindRowByRuid(doc, r, A_OBJECT, OBJ_RUID);
    if (k >= 0) DeleteObjectRec(doc, k);
  }
}

// Removes the hierarchy children, then the moving objects, then meshes and trackers, and finally
// the row itself and, for a camera, its shot. o is looked up anew after the recursive steps. After
// a completed delete it keeps the old number, which now belongs to the next object or lies past
// the end.
void DeleteObjectRec(SceneDoc& doc, int32_t& o) {
  if (o < 0 || o >= TableRows(doc, A_OBJECT)) {
    o = -1;
    return;
  }
  SetGeoHParent(doc, o, -1);
  const RUID self = ObjRuidAt(doc, o);

  DeleteByRuids(doc, LongIdList(doc, o, OBJ_CHILDREN));
  o = FindRowByRuid(doc, self, A_OBJECT, OBJ_RUID);
  if (o < 0) return;

  std::vector<RUID> moving;
  for (int32_t i = 0; i < TableRows(doc, A_OBJECT); ++i)
    if (i != o && IntAt(doc, A_OBJECT, i, OBJ_PARENT, i) == o) moving.push_back(ObjRuidAt(doc, i));
  DeleteByRuids(doc, moving);
  o = FindRowByRuid(doc, self, A_OBJECT, OBJ_RUID);
  if (o < 0) return;

  for (int32_t m = TableRows(doc, A_MESH) - 1; m >= 0; --m)
    if (IntAt(doc, A_MESH, m, MESH_PARENT, -1) == o) gHooks->DeleteMesh(doc, m);

  // The object's trackers: its list, and any tracker that names it (a stale
  // list must not leave trackers pointing at the next object).
  std::vector<int32_t> trk;
  if (IsList(doc, A_OBJECT, o, OBJ_TRACKERS, DT_INT))
    for (int32_t i = 0; i < ObjectRow(doc, o).TrackerCount(); ++i)
      trk.push_back(ObjectRow(doc, o).Tracker(i));
  for (int32_t t = 0; t < TableRows(doc, A_TRACKER); ++t)
    if (TrackerRow(doc, t).Obj() == o) trk.push_back(t);
  if (!trk.empty()) {
    const int32_t nt = TableRows(doc, A_TRACKER);
    // A damaged list may hold rows outside the table, which would trip the assertion in
    // DeleteTrackers. A row found both through the list and through the tracker appears twice,
    // which the marks there absorb.
    std::vector<int32_t> keep;
    for (int32_t t : trk)
      if (t >= 0 && t < nt) keep.push_back(t);
    DeleteTrackers(doc, keep.data(), static_cast<int32_t>(keep.size()));
  }

  if (TableRows(doc, A_OBJECT) <= 1) {
    WarnLastCamera();
    return;
  }

  // Read while the row still exists. An object that is its own parent is a camera and takes its
  // shot along; for a moving object w is -1 and the shot stays.
  const int32_t w = IntAt(doc, A_OBJECT, o, OBJ_PARENT, -1) == o ? IntAt(doc, A_OBJECT, o, OBJ_SHOT, -1) : -1;
  gHooks->RemoveObjectFromPhases(doc, o);
  doc.DeleteItems(1, A_OBJECT, o);  // Raw: the whole row goes; row writers write inside a row
  RenumberObjectRefs(doc, o);

  if (w >= 0 && w < TableRows(doc, A_SHOT)) {
    // This record and the one after the shot delete bracket the shot edits, so undo and redo,
    // running in opposite orders, both meet one of them last.
    doc.PutUndo(new UndoReloadShots(&doc, 0));
    // Entry 0 is read again on each turn because the built-in hook also renumbers the list: with
    // {4, 7}, removing spline 4 leaves {6}.
    while (IsList(doc, A_SHOT, w, SHOT_SPLINES, DT_INT) && ShotRow(doc, w).SplineCount() > 0) {
      const int32_t before = ShotRow(doc, w).SplineCount();
      const int32_t sp = ShotRow(doc, w).SplineAt(0);
      if (sp >= 0 && sp < TableRows(doc, A_SPLINE)) gHooks->DeleteSpline(doc, sp);
      // A spline the hook did not take off the list (or a damaged entry)
      // must not stall the loop.
      if (ShotRow(doc, w).SplineCount() >= before) ShotEdit(doc, w).RemoveSplineAt(0);
    }
    // Blip rows run parallel to shot rows, so the same number goes from both tables.
    if (w < TableRows(doc, A_BLIP)) doc.DeleteItems(1, A_BLIP, w);
    gHooks->RemoveShotFromPhases(doc, w);
    doc.DeleteItems(1, A_SHOT, w);  // Raw: the row itself goes; the rows after it move down
    RenumberShotRefs(doc, w);
    doc.PutUndo(new UndoReloadShots(&doc, 1));
  }
  ClearKeySelection(doc);
}

bool Skipped(int32_t mode) { return mode == SOLVE_DISABLED || mode == SOLVE_MOCAP; }
bool Refining(int32_t mode) { return mode == SOLVE_REFINE || mode == SOLVE_REFINE_TRIPOD; }

}  // namespace

void DeleteHooks::DeleteMesh(SceneDoc& doc, int32_t mesh) {
  if (mesh < 0 || mesh >= TableRows(doc, A_MESH)) return;
  doc.DeleteItems(1, A_MESH, mesh);  // raw: the whole row
  RenumberSceneRow(doc, SCENE_MEDIT, mesh);
  // SCENE_SELMESH is a list directly under the scene table, hence a = -1. With mesh 3 gone, {1, 3,
  // 5} becomes {1, 4}.
  RemapIntList(doc, A_SCENE, SCENE_SELMESH, -1, [mesh](int32_t x) {
    return x == mesh ? kDrop : x > mesh ? x - 1 : x;
  });
}

void DeleteHooks::DeleteSpline(SceneDoc& doc, int32_t spline) {
  if (spline < 0 || spline >= TableRows(doc, A_SPLINE)) return;
  doc.DeleteItems(1, A_SPLINE, spline);
  if (spline < TableRows(doc, A_SPLINK)) doc.DeleteItems(1, A_SPLINK, spline);
  for (int32_t s = 0; s < TableRows(doc, A_SHOT); ++s)
    RemapIntList(doc, A_SHOT, s, SHOT_SPLINES, [spline](int32_t x) {
      return x == spline ? kDrop : x > spline ? x - 1 : x;
    });
  RenumberSceneRow(doc, SCENE_SELSPLINE, spline);
}

// Keeps a single row number held in a scene attribute valid: after row 3 goes, 3 becomes -1, 5
// becomes 4 and 2 stays. A value that is not an int is left alone.
void RenumberSceneRow(SceneDoc& doc, int32_t attr, int32_t deleted) {
  if (doc.GetSafeType(A_SCENE, attr) != DT_INT) return;
  const int32_t x = doc.GetInt(A_SCENE, attr);
  if (x == deleted)
    doc.SetInt(-1, A_SCENE, attr);
  else if (x > deleted)
    doc.SetInt(x - 1, A_SCENE, attr);
}

DeleteHooks* SetDeleteHooks(DeleteHooks* hooks) {
  return SwapHooks(gHooks, &gHeadless, hooks);
}

DeleteHooks& CurrentDeleteHooks() { return *gHooks; }

void DeleteTrackers(SceneDoc& doc) {
  const int32_t n = TableRows(doc, A_TRACKER);
  std::vector<int32_t> map(static_cast<size_t>(n), 0);
  // Selection is read from the row itself, so the walk starts at the end: rows still to be tested
  // keep their numbers and match the map's indexes.
  for (int32_t i = n - 1; i >= 0; --i) {
    if (!TrackerRow(doc, i).Selected()) continue;
    gHooks->RemoveTrackerFromPhases(doc, i);
    doc.DeleteItems(1, A_TRACKER, i);  // raw: the whole row goes, not a value
    map[static_cast<size_t>(i)] = -1;
  }
  NumberMap(map);
  FinishTrackerDelete(doc, map, true);
}

void DeleteTrackers(SceneDoc& doc, const int32_t* list, int32_t count) {
  const int32_t n = TableRows(doc, A_TRACKER);
  std::vector<int32_t> map(static_cast<size_t>(n), 0);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t k = list[i];
    ZV_ASSERT_TEXT(k >= 0 && k < n, "k >= 0 && k < n");
    if (k < 0 || k >= n) continue;
    // Marking here and deleting later makes the order of the list and its duplicates harmless.
    map[static_cast<size_t>(k)] = -1;
  }
  NumberMap(map);
  FinishTrackerDelete(doc, map, false);
}

// map is indexed by the old row number, and count is the number of rows before the delete. Old
// numbers outside it come out as -1, the same as deleted trackers.
void RemapTrackerRefs(SceneDoc& doc, const int32_t* map, int32_t count) {
  auto m = [map, count](int32_t x) { return x >= 0 && x < count ? map[x] : -1; };

  // The first -1 stands for the unused attribute level, the second is the default when no kind is
  // stored. The selected number is remapped as a tracker row for kinds 1 and 2 alone.
  const int32_t kind = IntAt(doc, A_SCENE, SCENE_SELECTEDKIND, -1, -1);
  if ((kind == 1 || kind == 2) && doc.GetSafeType(A_SCENE, SCENE_SELECTEDTHING) == DT_INT) {
    const int32_t x = doc.GetInt(A_SCENE, SCENE_SELECTEDTHING);
    const int32_t y = m(x);
    if (y != x) doc.SetInt(y, A_SCENE, SCENE_SELECTEDTHING);
    if (y < 0) doc.SetInt(-1, A_SCENE, SCENE_SELECTEDKIND);
  }
  for (int32_t t = 0; t < TableRows(doc, A_TRACKER); ++t) {
    const int32_t x = TrackerRow(doc, t).Link();
    if (x < 0) continue;
    const int32_t y = m(x);
    if (y != x) TrackerEdit(doc, t).SetLink(y);
    // A tracker whose link was lost also gets TRACKER_AXLOCK set to 0, unless it holds that
    // already.
    if (y < 0) SetIntIfChanged(doc, 0, A_TRACKER, t, TRACKER_AXLOCK);
  }
  for (int32_t l = 0; l < TableRows(doc, A_LITE); ++l) {
    if (!IsList(doc, A_LITE, l, LITE_RAYSRC, DT_INT)) continue;
    const bool dst = IsList(doc, A_LITE, l, LITE_RAYDST, DT_INT);
    const int32_t nsrc = doc.GetCount(A_LITE, l, LITE_RAYSRC);
    // Lost ends become -1 in place and are not removed, because source and destination are paired
    // by the index j.
    for (int32_t j = 0; j < nsrc; ++j) {
      const int32_t x = doc.GetInt(A_LITE, l, LITE_RAYSRC, j);
      if (x >= 0 && m(x) != x) doc.SetInt(m(x), A_LITE, l, LITE_RAYSRC, j);
      if (!dst || j >= doc.GetCount(A_LITE, l, LITE_RAYDST)) continue;
      const int32_t y = doc.GetInt(A_LITE, l, LITE_RAYDST, j);
      if (y >= 0 && m(y) != y) doc.SetInt(m(y), A_LITE, l, LITE_RAYDST, j);
    }
  }
  RemapMeshLinks(doc, [&m](int32_t&, int32_t& k) {
    k = m(k);
    return k >= 0;
  });
}

void DeleteShotTrackers(SceneDoc& doc, int32_t shot) {
  // Rows are gathered first and deleted in one call, so the scan sees stable numbers and
  // references are remapped once. A tracker with a negative blip or no object is left out.
  std::vector<int32_t> list;
  for (int32_t t = 0; t < TableRows(doc, A_TRACKER); ++t) {
    if (TrackerRow(doc, t).Blip() < 0) continue;
    const int32_t o = TrackerRow(doc, t).Obj();
    if (o >= 0 && IntAt(doc, A_OBJECT, o, OBJ_SHOT, -1) == shot) list.push_back(t);
  }
  DeleteTrackers(doc, list.data(), static_cast<int32_t>(list.size()));
}

int32_t DeleteObject(SceneDoc& doc, int32_t& o) {
  const int32_t no = TableRows(doc, A_OBJECT);
  ZV_ASSERT_TEXT(o >= 0 && o < no, "o >= 0 && o < no");
  if (o < 0 || o >= no) return 0;
  // A dry run marks what would go, so a refusal comes before the scene is touched. If the table
  // holds one camera and its two moving objects, deleting the camera marks all three rows, left is
  // 0 and the call answers 0 after a warning.
  std::vector<char> doomed(static_cast<size_t>(no), 0);
  CollectDoomed(doc, o, doomed);
  int32_t left = 0;
  for (char d : doomed) left += d ? 0 : 1;
  if (left == 0) {
    WarnLastCamera();
    return 0;
  }
  DeleteObjectRec(doc, o);
  return 1;
}

void ResetSolve(SceneDoc& doc, int32_t mode) {
  if (mode != RESET_PHASE) {
    // The log may be stored as a string, a list or a node, and is emptied without changing that
    // form; RESET_PHASE keeps its contents.
    switch (doc.GetSafeType(A_SCENE, SCENE_SOLVELOG)) {
      case DT_STR:
        doc.SetString("", A_SCENE, SCENE_SOLVELOG);
        break;
      case DT_LIS:
      case DT_NOD:
        if (doc.GetCount(A_SCENE, SCENE_SOLVELOG))
          doc.DeleteItems(doc.GetCount(A_SCENE, SCENE_SOLVELOG), A_SCENE, SCENE_SOLVELOG, 0);
        break;
      default:
        break;
    }
  }
  const int32_t no = TableRows(doc, A_OBJECT);
  for (int32_t i = 0; i < no; ++i) {
    const int32_t sm = ObjectRow(doc, i).SolveMode();
    if (Skipped(sm)) continue;
    if (mode == RESET_INTERACTIVE && Refining(sm)) {
      UiMessageBox("Zentrovue",
                   "Cameras/Objects in Refine mode are not reset,\ryou must restore the main mode and reset again.",
                   UIB_OK | UII_INFO);
      continue;
    }
    if (ObjectRow(doc, i).PathList() && ObjectRow(doc, i).PathCount() > 0) {
      // RESET_PHASE keeps the path list and overwrites the shot's frames with a default key.
      // Frames below 0 are skipped, and a missing shot end defaults to -1, which makes the loop do
      // nothing.
      if (mode == RESET_PHASE) {
        HexKey k;
        k.keytypes = DefaultPathKeyTypes();
        const int32_t s = IntAt(doc, A_OBJECT, i, OBJ_SHOT, -1);
        const int32_t first = IntAt(doc, A_SHOT, s, SHOT_START, 0);
        const int32_t last = IntAt(doc, A_SHOT, s, SHOT_END, -1);
        for (int32_t f = first < 0 ? 0 : first; f <= last; ++f) ObjectEdit(doc, i).SetPathSample(f, k);
      } else {
        ClearObjPathHist(doc, i);
      }
    }
    // The history cleared next is the root's, even when i is a moving object. It is kept when the
    // root is disabled or mocap and its OBJ_LENSMODE is not 0.
    const int32_t c = GetObjRoot(doc, i);
    const int32_t cm = ObjectRow(doc, c).SolveMode();
    if (!(Skipped(cm) && IntAt(doc, A_OBJECT, c, OBJ_LENSMODE, 0) != 0)) ClearObjFovHist(doc, c);
    ObjectEdit(doc, i).SetSceneError(0.0);
    if (i == c) {
      if (mode == RESET_INTERACTIVE) {
        ClearObjLensParms(doc, i, GetObjCalcFlags(doc, i));
        ResetObjAdvParms(doc, i, OBJ_RESET_COMPUTED);
      } else {
        ResetObjAdvParms(doc, i, LENS_RESET_SOLVED);
      }
    }
  }
  const Vector zero{0.0, 0.0, 0.0};
  for (int32_t t = 0; t < TableRows(doc, A_TRACKER); ++t) {
    const int32_t o = TrackerRow(doc, t).Obj();
    // A tracker whose owner is not in the table counts as SOLVE_AUTO and is reset. Mocap is not
    // exempt here: its trackers are cleared although the object loop passes the object over.
    const int32_t sm = o >= 0 && o < no ? ObjectRow(doc, o).SolveMode() : SOLVE_AUTO;
    if (sm == SOLVE_DISABLED) continue;
    if (mode == RESET_INTERACTIVE && Refining(sm)) continue;
    TrackerEdit(doc, t).SetSolvedPos(zero);
    TrackerEdit(doc, t).SetSolvedState(0);
    TrackerEdit(doc, t).SetError(0.0);
    if (TrackerRow(doc, t).PathCount() > 0) TrackerEdit(doc, t).ClearPath();
  }
}
