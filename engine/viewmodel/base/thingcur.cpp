// The current item: which item is current, how it is stored and made, the
// selection as handles, and the hooks that serve them.
#include <memory>

#include "mesh/gmcache.h"
#include "mesh/qbm.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/thingdoc.h"
#include "viewmodel/base/vucache.h"
#include "viewmodel/base/meshcmds.h"
#include "viewmodel/base/thinghooks.h"
#include "viewmodel/base/thingmesh.h"
#include "viewmodel/base/thingrows.h"

using namespace thingrows;

namespace {

bool InRows(const SceneDoc& doc, int32_t table, int32_t w) { return w >= 0 && w < TableRows(doc, table); }

void RaiseChangeCount() { ++SceneChangeCount; }

}  // namespace

Thing* MakeThing(SceneDoc& doc, int32_t k, int32_t w) {
  switch (k) {
    case TK_TRACKER: return InRows(doc, A_TRACKER, w) ? new TrackerThing(doc, w) : nullptr;
    case TK_SEED: return InRows(doc, A_TRACKER, w) ? new SeedThing(doc, w) : nullptr;
    case TK_EXTRA: return InRows(doc, A_EXTRA, w) ? new ExtraThing(doc, w) : nullptr;
    case TK_MESH: return InRows(doc, A_MESH, w) ? new MeshThing(doc, w) : nullptr;
    case TK_CAMERA:
    case TK_MOVOBJ: return InRows(doc, A_OBJECT, w) ? new ObjThing(doc, w) : nullptr;
    case TK_LIGHT: return w >= 0 && WordRow(w) < TableRows(doc, A_LITE) ? new LightThing(doc, w) : nullptr;
    case TK_FLEX: return w >= 0 && WordRow(w) < TableRows(doc, A_FLEX) ? new FlexThing(doc, w) : nullptr;
    case TK_CURVE: return w >= 0 && WordRow(w) < TableRows(doc, A_CURVE) ? new CurveThing(doc, w) : nullptr;
    case TK_CHECKLINE: {
      const int32_t o = CheckWordObject(w);
      if (o >= TableRows(doc, A_OBJECT)) return nullptr;
      if (CheckWordNumber(w) >= ObjectRow(doc, o).ListCount(OBJ_CKLINE) / 2) return nullptr;
      return new ChecklineThing(doc, w);
    }
    case TK_SPLINE: return InRows(doc, A_SPLINE, w) ? new SplineThing(doc, w) : nullptr;
    default: return nullptr;  // 5 and anything outside 1..12
  }
}

int64_t GlobalChangeCount() { return SceneChangeCount.load(); }

Thing* CurrentThing(SceneDoc& doc) {
  TrkAxs& axs = Trk(doc);
  if (axs.NSelected() == 1) return new TrackerThing(doc, axs.NthSelected(0));
  if (thingmesh::SelectedCount(doc) == 1) {
    const std::vector<int32_t> meshes = thingmesh::Selected(doc);
    if (meshes.size() == 1) return new MeshThing(doc, meshes[0]);
  }
  return MakeThing(doc, SceneRow(doc).Int(SCENE_SELECTEDKIND, -1), SceneRow(doc).Int(SCENE_SELECTEDTHING, -1));
}

void SetCurrentThing(SceneDoc& doc, const Thing* thing) {
  TrkAxs& axs = Trk(doc);
  if (axs.NSelected() > 0) axs.ClearTrkSelection();
  if (thingmesh::SelectedCount(doc) > 0) thingmesh::ClearSelection(doc);
  if (!thing) return ClearCurrentThing(doc);
  const int32_t spline = SceneRow(doc).Int(SCENE_SELSPLINE, -1);
  if (InRows(doc, A_SPLINE, spline)) doc.SetInt(-1, A_SCENE, SCENE_SELSPLINE);
  RaiseChangeCount();
  const int32_t kind = thing->Kind(), index = thing->Index();
  if (kind == TK_TRACKER && InRows(doc, A_TRACKER, index) &&
      TrackerRow(doc, index).Obj() == doc.activeObject) {
    const int32_t n = TableRows(doc, A_TRACKER);
    for (int32_t i = 0; i < n; ++i)
      if (axs.IsTrkSelected(i) != (i == index)) axs.SetTrkSelected(i, i == index);
    return;
  }
  if (kind == TK_MESH) {
    thingmesh::Select(doc, index, true);
    return;
  }
  doc.SetInt(kind, A_SCENE, SCENE_SELECTEDKIND);
  doc.SetInt(index, A_SCENE, SCENE_SELECTEDTHING);
}

void ClearCurrentThing(SceneDoc& doc) {
  if (SceneRow(doc).Int(SCENE_SELECTEDKIND, -1) < 0) return;
  doc.SetInt(-1, A_SCENE, SCENE_SELECTEDKIND);
  doc.SetInt(-1, A_SCENE, SCENE_SELECTEDTHING);
  RaiseChangeCount();
}

int32_t HasSelection(SceneDoc& doc) {
  const int32_t n = thingmesh::SelectedCount(doc) + Trk(doc).NSelected();
  if (n != 0) return n;
  std::unique_ptr<Thing> cur(CurrentThing(doc));
  return cur ? 1 : 0;
}

int32_t GetSelectedThings(SceneDoc& doc, Tab<Thing*>& list) {
  for (int32_t i = 0; i < list.Count(); ++i) delete list[i];
  list.Clear();
  for (int32_t m : thingmesh::Selected(doc)) list.Append(new MeshThing(doc, m));
  TrkAxs& axs = Trk(doc);
  if (const int32_t n = axs.NSelected()) {
    for (int32_t i = 0; i < n; ++i) list.Append(new TrackerThing(doc, axs.NthSelected(i)));
    return list.Count();
  }
  // The current item, unless it is already listed (a single selected mesh).
  if (Thing* cur = CurrentThing(doc)) {
    bool listed = false;
    for (int32_t i = 0; i < list.Count() && !listed; ++i) listed = list[i]->SameAs(*cur);
    if (listed)
      delete cur;
    else
      list.Append(cur);
  }
  return list.Count();
}

// ---------------------------------------------------------------- hooks

ThingInfo CurrentThingInfo(SceneDoc& doc) {
  ThingInfo info;
  std::unique_ptr<Thing> cur(CurrentThing(doc));
  if (!cur) return info;
  info.exists = true;
  cur->ObjectIndex(&info.object);
  cur->MeshIndex(&info.mesh);
  info.light = cur->Kind() == TK_LIGHT ? cur->LightIndex() : -1;
  info.canShowHide = cur->Can(TA_HIDE);
  return info;
}

void MakeObjectCurrent(SceneDoc& doc, int32_t object, bool moving) {
  if (!InRows(doc, A_OBJECT, object)) return;
  const ObjThing thing(doc, object, moving ? 1 : 0);
  SetCurrentThing(doc, &thing);
}

void ToggleCurrentShown(SceneDoc& doc) {
  std::unique_ptr<Thing> cur(CurrentThing(doc));
  if (cur && cur->Can(TA_HIDE)) cur->SetHidden(!cur->IsHidden());
}

int32_t CurrentItemObject(SceneDoc& doc) {
  std::unique_ptr<Thing> cur(CurrentThing(doc));
  int32_t o = -1;
  if (cur) cur->ObjectIndex(&o);
  return o;
}

ThingInfo ThingControlHooks::CurrentThing(SceneDoc& doc) { return CurrentThingInfo(doc); }
void ThingControlHooks::SetCurrentObjectThing(SceneDoc& doc, int32_t object, bool moving) {
  MakeObjectCurrent(doc, object, moving);
}
void ThingControlHooks::ToggleCurrentThingShown(SceneDoc& doc) { ToggleCurrentShown(doc); }
bool ThingControlHooks::SetCurrentThingShown(SceneDoc& doc, bool shown) {
  std::unique_ptr<Thing> cur(::CurrentThing(doc));
  if (!cur || !cur->Can(TA_HIDE)) return false;
  if (cur->IsHidden() == shown) cur->SetHidden(!shown);
  return true;
}
void ThingControlHooks::ReloadMesh(SceneDoc& doc, int32_t mesh) { ReloadMeshFromFile(doc, mesh); }
void ThingControlHooks::ToggleMeshesFar(SceneDoc& doc, const std::vector<int32_t>& meshes) {
  ::ToggleMeshesFar(doc, meshes);
}
int32_t ThingDocTrackHooks::CurrentThingObject(SceneDoc& doc) { return CurrentItemObject(doc); }
int32_t ThingDocMeshHooks::DeDupeMeshesForSave(SceneDoc& doc) { return zv::DeDupeMeshesForSave(doc); }
void ThingDocMeshHooks::ReloadFileMeshes(SceneDoc& doc) { zv::ReloadDeDupedMeshes(doc); }
int32_t ThingDocMeshHooks::UpgradeViewState(SceneDoc& doc, int32_t versionNumber) {
  return UpgradeViewScratches(doc, versionNumber);
}

void ThingDocHooks::FlushMeshCaches(SceneDoc& doc) { DeleteMeshCaches(doc); }
