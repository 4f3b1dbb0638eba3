/*
 * Ties the scene's tables to the script interpreter: it describes the wrapper classes, makes
 * wrappers for single rows, implements several of the lists, defines the global names and carries
 * out queued deletions. Wrappers for single rows come from ZvxMakeItem, which asks a table of
 * maker functions first and otherwise builds a plain ZvxThing. RegisterSceneGlobals belongs to the
 * setup of an interpreter. ApplySceneDeletions comes after the script, since it removes rows that
 * wrappers refer to by number.
 */
#include "scripting/zvxwrap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kodrel/kdvglobal.h"
#include "mesh/meshaxs.h"
#include "phases/phaserows.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/delete.h"
#include "scene/doc.h"
#include "scene/kdvattr.h"
#include "scene/objects.h"
#include "scene/objtab.h"
#include "scene/zvxnote.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/rowread.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scripting/zvxextra.h"
#include "scripting/zvxflex.h"
#include "scripting/zvxlite.h"
#include "scripting/zvxmesh.h"
#include "scripting/zvxobj.h"
#include "scripting/zvxphase.h"
#include "scripting/zvxprefs.h"
#include "scripting/zvxscene.h"
#include "scripting/zvxshot.h"
#include "scripting/zvxtrk.h"
#include "shots/shotaxs.h"
#include "scripting/solverthing.h"
#include "shots/shotcache.h"
#include "tracking/trkaxs.h"
#include "viewmodel/base/thing.h"

namespace zvx {
// Item wrappers of one row, lists over whole tables, single objects.
const ZvxClass Obj{"ZvxObj", "ZvxObj %d", VK_OBJECT, ZVX_CMP_INDEXES, A_OBJECT, ZVX_DEL_OBJECTS};
// Lists over a whole table carry no row, so their table is -1 and they use ZVX_CMP_NEVER. Lists
// bound to a row, such as ShotObjList, name the table of that row and compare by index.
const ZvxClass ObjList{"ZvxObjList", "ZvxObjList", VK_LIST, ZVX_CMP_NEVER, -1, ZVX_DEL_NONE};
const ZvxClass CamList{"ZvxCamList", "ZvxCamList", VK_LIST, ZVX_CMP_NEVER, -1, ZVX_DEL_NONE};
const ZvxClass ShotObjList{"ZvxShotObjList", "ZvxShotObjList %d", VK_LIST, ZVX_CMP_INDEXES, A_SHOT, ZVX_DEL_NONE};
// Carries two indexes, the object and the frame, matching the two numbers in its format.
const ZvxClass ADCompensator{"ZvxADCompensator", "ZvxADCompensator %d f%d", VK_OBJECT, ZVX_CMP_INDEXES, A_OBJECT,
                             ZVX_DEL_NONE};
const ZvxClass ShotMeta{"ZvxShotMeta", "ZvxShotMeta %d %d", VK_OBJECT, ZVX_CMP_INDEXES, A_SHOT, ZVX_DEL_NONE};
const ZvxClass Trk{"ZvxTrk", "ZvxTrk %d", VK_OBJECT, ZVX_CMP_INDEXES, A_TRACKER, ZVX_DEL_TRACKERS};
const ZvxClass TrkList{"ZvxTrkList", "ZvxTrkList", VK_LIST, ZVX_CMP_NEVER, -1, ZVX_DEL_NONE};
const ZvxClass Mesh{"ZvxMesh", "ZvxMesh %d", VK_OBJECT, ZVX_CMP_INDEXES, A_MESH, ZVX_DEL_MESHES};
const ZvxClass MeshList{"ZvxMeshList", "ZvxMeshList", VK_LIST, ZVX_CMP_NEVER, -1, ZVX_DEL_NONE};
const ZvxClass Lite{"ZvxLite", "ZvxLite %d", VK_OBJECT, ZVX_CMP_INDEXES, A_LITE, ZVX_DEL_LIGHTS};
const ZvxClass LiteList{"ZvxLiteList", "ZvxLiteList", VK_LIST, ZVX_CMP_NEVER, -1, ZVX_DEL_NONE};
const ZvxClass Shot{"ZvxShot", "ZvxShot %d", VK_OBJECT, ZVX_CMP_INDEXES, A_SHOT, ZVX_DEL_NONE};
const ZvxClass ShotList{"ZvxShotList", "ZvxShotList", VK_LIST, ZVX_CMP_NEVER, -1, ZVX_DEL_NONE};
const ZvxClass Scene{"ZvxScene", "ZvxScene", VK_OBJECT, ZVX_CMP_NEVER, -1, ZVX_DEL_NONE};
const ZvxClass ExtraPt{"ZvxExtraPt", "ZvxExtraPt %d", VK_OBJECT, ZVX_CMP_INDEXES, A_EXTRA, ZVX_DEL_EXTRAS};
const ZvxClass ExtraPtList{"ZvxExtraPtList", "ZvxExtraPtList", VK_LIST, ZVX_CMP_NEVER, -1, ZVX_DEL_NONE};
const ZvxClass Flex{"ZvxFlex", "ZvxFlex %d", VK_OBJECT, ZVX_CMP_INDEXES, A_FLEX, ZVX_DEL_NONE};
const ZvxClass FlexList{"ZvxFlexList", "ZvxFlexList", VK_LIST, ZVX_CMP_NEVER, -1, ZVX_DEL_NONE};
const ZvxClass Curve{"ZvxCurve", "ZvxCurve %d", VK_OBJECT, ZVX_CMP_INDEXES, A_CURVE, ZVX_DEL_NONE};
const ZvxClass CurveList{"ZvxCurveList", "ZvxCurveList", VK_LIST, ZVX_CMP_NEVER, -1, ZVX_DEL_NONE};
const ZvxClass Phase{"ZvxPhase", "ZvxPhase %d", VK_OBJECT, ZVX_CMP_INDEXES, A_PHASE, ZVX_DEL_PHASES};
const ZvxClass PhaseList{"ZvxPhaseList", "ZvxPhaseList", VK_LIST, ZVX_CMP_NEVER, -1, ZVX_DEL_NONE};
const ZvxClass PrefList{"ZvxPrefList", "ZvxPrefList", VK_LIST, ZVX_CMP_NEVER, -1, ZVX_DEL_NONE};
const ZvxClass ColorPrefList{"ZvxColorPrefList", "ZvxColorPrefList", VK_LIST, ZVX_CMP_NEVER, -1, ZVX_DEL_NONE};
const ZvxClass FolderPrefList{"ZvxFolderPrefList", "ZvxFolderPrefList", VK_LIST, ZVX_CMP_NEVER, -1, ZVX_DEL_NONE};
const ZvxClass Note{"ZvxNote", "ZvxNote %d", VK_OBJECT, ZVX_CMP_INDEXES, A_NOTE, ZVX_DEL_NOTES};
const ZvxClass NoteList{"ZvxNoteList", "ZvxNoteList", VK_LIST, ZVX_CMP_NEVER, -1, ZVX_DEL_NONE};
}  // namespace zvx

namespace {

// Size of the maker array, and so the bound for table numbers; a number outside it can't have a
// maker installed.
constexpr int32_t kTables = 32;

// The item class of a table kind, for the makers not yet installed.
const ZvxClass* ItemClass(int32_t table) {
  switch (table) {
    case A_OBJECT: return &zvx::Obj;
    case A_TRACKER: return &zvx::Trk;
    case A_MESH: return &zvx::Mesh;
    case A_LITE: return &zvx::Lite;
    case A_SHOT: return &zvx::Shot;
    case A_EXTRA: return &zvx::ExtraPt;
    case A_FLEX: return &zvx::Flex;
    case A_CURVE: return &zvx::Curve;
    case A_PHASE: return &zvx::Phase;
    case A_NOTE: return &zvx::Note;
    default: return nullptr;
  }
}

KdvRef* MakeObj(KdvInterp* in, int32_t row, int32_t ln) { return new ZvxObjThing(in, row, ln); }

ZvxItemMaker g_makers[kTables] = {};

// Fills an empty slot with its default on first use, so a maker installed earlier is kept, and a
// slot set back to null gets its default again at the next lookup. Tables without a default keep a
// null slot.
ZvxItemMaker& MakerOf(int32_t table) {
  // Something for the reference to point to when the table number is out of range. It has to stay
  // null, which is why SetZvxItemMaker checks the range again before it stores.
  static ZvxItemMaker none = nullptr;
  if (table < 0 || table >= kTables) return none;
  if (table == A_OBJECT && !g_makers[A_OBJECT]) g_makers[A_OBJECT] = MakeObj;
  if (table == A_TRACKER && !g_makers[A_TRACKER]) g_makers[A_TRACKER] = ZvxMakeTrk;
  if (table == A_SHOT && !g_makers[A_SHOT]) g_makers[A_SHOT] = ZvxMakeShot;
  if (table == A_LITE && !g_makers[A_LITE]) g_makers[A_LITE] = ZvxMakeLite;
  if (table == A_MESH && !g_makers[A_MESH]) g_makers[A_MESH] = ZvxMakeMesh;
  if (table == A_EXTRA && !g_makers[A_EXTRA]) g_makers[A_EXTRA] = ZvxMakeExtraPt;
  if (table == A_FLEX && !g_makers[A_FLEX]) g_makers[A_FLEX] = ZvxMakeFlex;
  if (table == A_CURVE && !g_makers[A_CURVE]) g_makers[A_CURVE] = ZvxMakeCurve;
  if (table == A_PHASE && !g_makers[A_PHASE]) g_makers[A_PHASE] = ZvxMakePhase;
  if (table == A_NOTE && !g_makers[A_NOTE]) g_makers[A_NOTE] = ZvxMakeNote;
  return g_makers[table];
}

}  // namespace

bool ZvxRowName(SceneDoc* doc, int32_t table, int32_t row, int32_t attr, Str& out) {
  out.Clear();
  // False means the question itself was invalid. A row whose attribute holds no string still gives
  // true, with an empty name.
  if (!doc || row < 0 || attr < 0) return false;
  if (doc->GetSafeType(table, row, attr) == DT_STR) doc->GetString(out, table, row, attr);
  return true;
}

ZvxItemMaker SetZvxItemMaker(int32_t table, ZvxItemMaker maker) {
  ZvxItemMaker& slot = MakerOf(table);
  // Copied before the slot changes, because slot is a reference into the array. For a table with a
  // default maker the caller receives that default and can put it back later.
  ZvxItemMaker prev = slot;
  if (table >= 0 && table < kTables) slot = maker;
  return prev;
}

KdvRef* ZvxMakeItem(KdvInterp* in, int32_t table, int32_t row, int32_t ln) {
  if (ZvxItemMaker m = MakerOf(table)) return m(in, row, ln);
  // Reached when there is no maker; a table without a class either gives null.
  const ZvxClass* cls = ItemClass(table);
  return cls ? new ZvxThing(in, ln, *cls, 1, row) : nullptr;
}

void ZvxClearSelection(SceneDoc& doc) {
  TrkAxs& trk = Trk(doc);
  // The count of selected trackers is taken from this cache, so it is rebuilt before being asked.
  trk.RebuildSelCache();
  if (trk.NSelected() > 0) trk.ClearTrkSelection();
  if (doc.GetSafeCount(A_SCENE, SCENE_SELMESH) > 0) zv::ClearMeshSelection(doc);
  ClearCurrentThing(doc);
}

// ---- table lists

ZvxTableListThing::ZvxTableListThing(KdvInterp* in, int32_t ln, const ZvxClass& cls, int32_t table,
                                     int32_t nameAttr, int32_t userAttr)
    : ZvxThing(in, ln, cls), table_(table), nameAttr_(nameAttr), userAttr_(userAttr) {}

ZvxThing* ZvxTableListThing::Copy() {
  // The class description is passed along because one C++ class serves several script classes,
  // such as the "Trk" and "Shot" globals.
  return new ZvxTableListThing(interp, line, *cls_, table_, nameAttr_, userAttr_);
}

int32_t ZvxTableListThing::Elements() { return ZvxRows(interp, table_); }

KdvRef* ZvxTableListThing::MakeItem(int32_t row, int32_t ln) { return ZvxMakeItem(interp, table_, row, ln); }

bool ZvxTableListThing::ElementName(int32_t row, Str& out) {
  // This test comes first so that a list without a name attribute also answers false to the
  // negative row, which only asks whether elements have names.
  if (nameAttr_ < 0) return false;
  if (row < 0) return true;
  return ZvxRowName(Doc(), table_, row, nameAttr_, out);
}

KdvRef* ZvxTableListThing::Invoke(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  KdvHold out;
  // User attribute methods go before the built-in ones, and only for lists that were given a user
  // attribute column; the "Shot" global passes -1 and skips this.
  if (userAttr_ >= 0 && KdvUserAttrMethod(*interp, name, table_, userAttr_, args, out, ln)) return out.Detach();
  return ZvxThing::Invoke(name, args, ln);
}

ZvxObjListThing::ZvxObjListThing(KdvInterp* in, int32_t ln)
    : ZvxTableListThing(in, ln, zvx::ObjList, A_OBJECT, OBJ_NAME, OBJ_UATTR) {}

// ---- cameras

ZvxCamListThing::ZvxCamListThing(KdvInterp* in, int32_t ln) : ZvxThing(in, ln, zvx::CamList) {}

int32_t ZvxCamListThing::Elements() {
  const int32_t n = ZvxRows(interp, A_OBJECT);
  int32_t c = 0;
  for (int32_t o = 0; o < n; ++o) c += IsCamera(*Doc(), o) ? 1 : 0;
  return c;
}

int32_t ZvxCamListThing::ElementRow(int32_t i) {
  const int32_t n = ZvxRows(interp, A_OBJECT);
  // The count i goes down only at cameras, since the right side of the && isn't evaluated for
  // other objects. With cameras at rows 0, 3 and 5, i = 1 passes row 0 and returns row 3. The
  // camera test must match the one in Elements, or the last elements would come out as -1.
  for (int32_t o = 0; o < n; ++o)
    if (IsCamera(*Doc(), o) && i-- == 0) return o;
  return -1;
}

KdvRef* ZvxCamListThing::MakeItem(int32_t row, int32_t ln) { return ZvxMakeItem(interp, A_OBJECT, row, ln); }

bool ZvxCamListThing::ElementName(int32_t row, Str& out) {
  return row < 0 || ZvxRowName(Doc(), A_OBJECT, row, OBJ_NAME, out);
}

KdvRef* ZvxCamListThing::Create() { return ZvxMakeItem(interp, A_OBJECT, NewCamera(*Doc()), line); }

// ---- a shot's objects

ZvxShotObjListThing::ZvxShotObjListThing(KdvInterp* in, int32_t ln, int32_t shot)
    : ZvxThing(in, ln, zvx::ShotObjList, 1, shot) {}

int32_t ZvxShotObjListThing::Elements() {
  const int32_t n = ZvxRows(interp, A_OBJECT);
  int32_t c = 0;
  // ElementRow uses the same test in the same row order, so each index below this count finds a
  // row.
  for (int32_t o = 0; o < n; ++o) c += GetObjShot(*Doc(), o) == Row() ? 1 : 0;
  return c;
}

int32_t ZvxShotObjListThing::ElementRow(int32_t i) {
  const int32_t n = ZvxRows(interp, A_OBJECT);
  for (int32_t o = 0; o < n; ++o)
    if (GetObjShot(*Doc(), o) == Row() && i-- == 0) return o;
  return -1;
}

KdvRef* ZvxShotObjListThing::MakeItem(int32_t row, int32_t ln) { return ZvxMakeItem(interp, A_OBJECT, row, ln); }

KdvRef* ZvxShotObjListThing::Create() {
  SceneDoc& doc = *Doc();
  const int32_t o = NewObject(doc, true);
  // The shot is set before its camera is looked up and the link defaults are applied, so the
  // defaults see an object that already has its shot and parent. A shot without a camera leaves
  // the new object's parent as it was created.
  SetObjShot(doc, o, Row());
  const int32_t cam = ShotCameraObject(doc, Row());
  if (cam >= 0) SetObjParent(doc, o, cam);
  CurrentObjectHooks().ApplyBlipLinkDefaults(doc, o);
  return ZvxMakeItem(interp, A_OBJECT, o, line);
}

// ---- shot metadata

ZvxShotMetaThing::ZvxShotMetaThing(KdvInterp* in, int32_t ln, int32_t shot, int32_t numeric)
    : ZvxThing(in, ln, zvx::ShotMeta, 2, shot, numeric) {}

KdvRef* ZvxShotMetaThing::ReadAttr(const char* name, int32_t ln) {
  SceneDoc& doc = *Doc();
  Str text;
  const int32_t f = interp->ScriptFrame();
  // Without shot caches, or at a negative frame, the text stays empty. Any name is passed on as a
  // metadata key.
  if (doc.shot_caches && f >= 0) ShotFrameMetaValue(DocShotCacheTable(doc), Row(), f, name, text);
  // The second index picks the form of the result: as a number, text such as "24.5 fps" gives
  // 24.5, and text that doesn't begin with a number gives 0.
  if (Index(1)) return NewDoubleThing(interp, std::strtod(text.Text(), nullptr), ln);
  return NewStringThing(interp, text.Text(), ln);
}

// ---- the anamorphic-distance compensator

ZvxADCompensatorThing::ZvxADCompensatorThing(KdvInterp* in, int32_t object, int32_t mesh, int32_t scale,
                                             const Transform& t, int32_t frame, int32_t ln)
    : ZvxThing(in, ln, zvx::ADCompensator, 2, object, frame), mesh_(mesh), scale_(scale), frame_(frame), t_(t) {
  // The warp is computed once, here, so later changes to the object or mesh don't reach an
  // existing compensator. A negative mesh selects the point form. With an object or mesh row past
  // its table no warp is built.
  SceneDoc* doc = Doc();
  if (!doc || object < 0 || object >= TableRows(*doc, A_OBJECT)) return;
  if (mesh < 0)
    MakeAnaDistPointWarp(warp_, *doc, object, t_, frame_);
  else if (mesh < TableRows(*doc, A_MESH))
    MakeAnaDistWarp(warp_, *doc, object, mesh, &t_, frame_, scale_ != 0);
}

void ZvxADCompensatorThing::Describe(char* b) { std::snprintf(b, kDescribeSize, "ZvxADCompensator %d f%d", Row(), frame_); }

double ZvxADCompensatorThing::Compare(KdvRef* other) {
  auto* o = dynamic_cast<ZvxADCompensatorThing*>(other);
  if (!o) return 1;
  // Orders by object and then by frame; mesh, scale and transform don't count, so two compensators
  // differing only in those compare as equal. Another kind of thing gives 1.
  if (Row() != o->Row()) return Row() - o->Row();
  return frame_ - o->frame_;
}

ZvxThing* ZvxADCompensatorThing::Copy() {
  // Goes through the constructor, so the copy computes its warp anew from the document as it is
  // now.
  return new ZvxADCompensatorThing(interp, Row(), mesh_, scale_, t_, frame_, line);
}

KdvRef* ZvxADCompensatorThing::Invoke(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  const bool on = std::strcmp(name, "Compensate") == 0, off = std::strcmp(name, "Decompensate") == 0;
  if ((on || off) && args.Count() == 1 && args[0] && args[0]->Kind() == VK_VECTOR) {
    double v[12];
    args[0]->GetVector(v);
    const Vector p = Vector::FromArray(v);
    // Starts as the input, so an inactive warp returns the vector unchanged instead of failing.
    Vector out = p;
    if (warp_.active) {
      if (on)
        warp_.Apply(out, p);
      else
        warp_.Remove(out, p);
    }
    return new VectorThing(interp, out, ln);
  }
  return ZvxThing::Invoke(name, args, ln);
}

// ---- the globals

void RegisterSceneGlobals(KdvInterp& in, bool minimal) {
  // A minimal interpreter gets no scene lists, only the frame globals defined at the end.
  if (!minimal) {
    KdvInterp* p = &in;
    in.DefineGlobal("Obj", new ZvxObjListThing(p, 0));
    in.DefineGlobal("Cam", new ZvxCamListThing(p, 0));
    in.DefineGlobal("Trk", new ZvxTableListThing(p, 0, zvx::TrkList, A_TRACKER, TRACKER_NAME, TRACKER_UATTR));
    in.DefineGlobal("Mesh", new ZvxMeshListThing(p, 0));
    in.DefineGlobal("Lite", new ZvxLiteListThing(p, 0));
    in.DefineGlobal("Shot", new ZvxTableListThing(p, 0, zvx::ShotList, A_SHOT, -1, -1));
    in.DefineGlobal("Scene", new ZvxSceneThing(p, 0));
    in.DefineGlobal("Extra", new ZvxExtraPtListThing(p, 0));
    in.DefineGlobal("Flex", new ZvxFlexListThing(p, 0));
    in.DefineGlobal("Curve", new ZvxCurveListThing(p, 0, -1));
    in.DefineGlobal("Global", new ZvxGlobalThing(p, 0));
    in.DefineGlobal("Phase", new ZvxPhaseListThing(p, 0));
    in.DefineGlobal("Pref", new ZvxPrefListThing(p, 0));
    in.DefineGlobal("ColorPref", new ZvxColorPrefListThing(p, 0));
    in.DefineGlobal("FolderPref", new ZvxFolderPrefListThing(p, 0));
    in.DefineGlobal("Note", new ZvxNoteListThing(p, 0));
  }
  // These zeros remain when the interpreter has no document, so the frame globals are defined in
  // that case too.
  double frame = 0, axes = 0;
  if (SceneDoc* doc = in.doc) {
    frame = doc->currentFrame;
    if (doc->GetSafeType(A_SCENE, SCENE_AXES) == DT_INT) axes = doc->GetInt(A_SCENE, SCENE_AXES);
  }
  DefineFrameGlobals(in, frame, axes, PrefInt(PREF_MAYAXIS, 0));
}

// ---- deletions after the run

void ApplySceneDeletions(KdvInterp& in) {
  // Without a document nothing is deleted, and the queues are not cleared either.
  if (!in.doc) return;
  SceneDoc& doc = *in.doc;
  auto rows = [&](int32_t table) { return doc.GetSafeCount(table); };
  // Highest first over a sorted list; rows gone meanwhile are skipped.
  auto each = [&](const Tab<int32_t>& list, int32_t table, auto&& del) {
    // Going downwards keeps the remaining row numbers right, since a deletion shifts only the rows
    // above it. The list has to be sorted so that duplicates are neighbours: 3, 5, 5, 8 deletes 8,
    // then 5, skips the second 5 and deletes 3.
    for (int32_t i = list.Count() - 1; i >= 0; --i) {
      const int32_t r = list[i];
      if (i + 1 < list.Count() && list[i + 1] == r) continue;
      // The row count is asked again each time, because an earlier deletion may have taken other
      // rows with it.
      if (r >= 0 && r < rows(table)) del(r);
    }
  };
  each(in.deletedNotes, A_NOTE, [&](int32_t r) { doc.DeleteItems(1, A_NOTE, r); });
  each(in.deletedPhases, A_PHASE, [&](int32_t r) { DeletePhaseRow(doc, r); });
  // Trackers go in a single call and not one by one; rows that no longer exist are dropped from
  // the list first.
  if (in.deletedTrackers.Count() > 0) {
    Tab<int32_t> keep;
    for (int32_t i = 0; i < in.deletedTrackers.Count(); ++i)
      if (in.deletedTrackers[i] >= 0 && in.deletedTrackers[i] < rows(A_TRACKER)) keep.Append(in.deletedTrackers[i]);
    if (keep.Count() > 0) DeleteTrackers(doc, keep.Data(), keep.Count());
  }
  each(in.deletedMeshes, A_MESH, [&](int32_t r) { CurrentDeleteHooks().DeleteMesh(doc, r); });
  each(in.deletedExtras, A_EXTRA, [&](int32_t r) { doc.DeleteItems(1, A_EXTRA, r); });
  each(in.deletedLights, A_LITE, [&](int32_t r) { doc.DeleteItems(1, A_LITE, r); });
  each(in.deletedPrepSets, A_PREPSET, [&](int32_t r) { doc.DeleteItems(1, A_PREPSET, r); });
  each(in.deletedSplines, A_SPLINE, [&](int32_t r) { CurrentDeleteHooks().DeleteSpline(doc, r); });
  if (in.deletedObjects.Count() > 0) {
    const int32_t active = doc.GetSafeType(A_SCENE, SCENE_ACTOBJ) == DT_INT ? doc.GetInt(A_SCENE, SCENE_ACTOBJ) : 0;
    // The active object is remembered by its unique ID because its row number may shift while
    // other objects are deleted. 0 stands for none.
    const int64_t ruid = active >= 0 && active < rows(A_OBJECT) ? GetObjRuid(doc, active) : 0;
    // The active object and the selections are reset before any object goes, so that none of them
    // refers to a deleted row.
    SetActiveObject(doc, 0);
    TrkAxs& trk = Trk(doc);
    trk.RebuildSelCache();
    if (trk.NSelected() > 0) trk.ClearTrkSelection();
    if (doc.GetSafeCount(A_SCENE, SCENE_SELMESH) > 0) zv::ClearMeshSelection(doc);
    ClearCurrentThing(doc);
    each(in.deletedObjects, A_OBJECT, [&](int32_t r) {
      int32_t o = r;
      DeleteObject(doc, o);
    });
    const int32_t keys = doc.GetSafeCount(A_SCENE, SCENE_KEYSEL);
    if (keys > 0) doc.DeleteItems(keys, A_SCENE, SCENE_KEYSEL, 0);
    // If the remembered object was itself deleted it isn't found, and object 0 stays active.
    const int32_t again = ruid ? FindRowByRuid(doc, ruid, A_OBJECT, OBJ_RUID) : -1;
    if (again >= 0) SetActiveObject(doc, again);
  }
  // All queues are emptied together at the end, so a later call doesn't apply old row numbers to
  // rows that have since moved.
  Tab<int32_t>* sets[] = {&in.deletedTrackers, &in.deletedLights,  &in.deletedMeshes,
                          &in.deletedPhases,   &in.deletedExtras,  &in.deletedPrepSets,
                          &in.deletedSplines,  &in.deletedObjects, &in.deletedNotes};
  for (Tab<int32_t>* s : sets) s->Clear();
}
