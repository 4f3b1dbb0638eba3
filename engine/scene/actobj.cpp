/*
 * Switches the scene's active object and brings the document's copy of it (object row, shot,
 * current frame, play range) back in step with what the scene stores. SetActiveObject writes the
 * choice with undo records and then runs RefreshActiveObject; SetActiveUndo calls that same
 * routine, so a change and its undo derive the state alike. Camera views carry a row and a ruid,
 * and RefindObject falls back on the ruid when rows have moved. The active shot must be settled
 * before frames are clamped, since the clamp reads that shot's range.
 */
#include "scene/actobj.h"

#include <vector>

#include "foundation/crash.h"
#include "scene/doc.h"
#include "scene/newshot.h"
#include "scenedb/node.h"
#include "scene/objects.h"
#include "scene/objtab.h"
#include "prefs/prefs.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace {

constexpr int32_t kMaxFallbackInstance = 3;

// First and last frame of the active shot.
void ShotRange(const SceneDoc& doc, int32_t& start, int32_t& end) {
  start = ShotRow(doc, doc.activeShot).Start();
  end = ShotRow(doc, doc.activeShot).End();
}

// Step of SetActiveObject that points a camera view at o when none shows it.
void PointViewsAt(SceneDoc& doc, int32_t o) {
  std::vector<CamViewLink*>& views = doc.camViews;
  for (CamViewLink* v : views)
    if (v->object == o) return;

  CamViewLink* chosen = nullptr;
  // A focused view on the active shot wins; without one, the first view on that shot is taken.
  // SetActiveObject has by now moved activeShot to o's shot.
  for (CamViewLink* v : views) {
    if (v->shot != doc.activeShot) continue;
    if (!chosen) chosen = v;
    if (v->HasFocus()) {
      chosen = v;
      break;
    }
  }
  if (chosen) {
    // The old object is read before SetObject overwrites it, because its stereo partner decides
    // which views follow. With pairs 0/1 and 2/3, a view going from 0 to 2 takes the views of 1
    // along to 3.
    const int32_t p = chosen->object;
    chosen->SetObject(doc, o);
    const int32_t rows = TableRows(doc, A_OBJECT);
    if (p >= 0 && p < rows) {
      const int32_t pPartner = StereoPartnerObject(doc, p);
      const int32_t oPartner = StereoPartnerObject(doc, o);
      if (pPartner >= 0 && oPartner >= 0) {
        for (CamViewLink* v : views)
          if (v->object == pPartner) v->SetObject(doc, oPartner);
      }
    }
    return;
  }
  // No view is on the active shot: the first with an instance up to 3 is used, failing that the
  // first in the list.
  for (CamViewLink* v : views) {
    if (v->instance <= kMaxFallbackInstance) {
      v->SetObject(doc, o);
      return;
    }
  }
  if (!views.empty()) views.front()->SetObject(doc, o);
}

}  // namespace

// ---- camera views ----

void CamViewLink::SetObject(const SceneDoc& doc, int32_t o) {
  object = o;
  ruid = GetObjRuid(doc, o);
  shot = GetObjShot(doc, o);
}

void CamViewLink::RefindObject(const SceneDoc& doc) {
  const int32_t rows = TableRows(doc, A_OBJECT);
  // The row number alone proves nothing after a delete, as another object may have slid into it;
  // the ruid must match too.
  if (object >= 0 && object < rows && ObjectRow(doc, object).HasRuid() &&
      GetObjRuid(doc, object) == ruid) {
    shot = GetObjShot(doc, object);
    return;
  }
  const int32_t found = FindRowByRuid(doc, ruid, A_OBJECT, OBJ_RUID);
  SetObject(doc, found >= 0 ? found : DefaultObject(doc));
}

int32_t CamViewLink::DefaultObject(const SceneDoc& doc) const { return doc.activeObject; }

// ---- undo records ----

void SetActiveUndo::Undo() {
  RefreshActiveObject(*doc);
  CurrentDocHooks().UpdateWindowTitle(*doc);
}

void ReloadSelectionUndo::Undo() { CurrentDocTrackHooks().MarkTrkSelectionStale(*doc); }
void ReloadSelectionUndo::Redo() { CurrentDocTrackHooks().MarkTrkSelectionStale(*doc); }

// ---- operations ----

void SetCurrentFrame(SceneDoc& doc, int32_t frame) {
  DocHooks& hooks = CurrentDocHooks();
  hooks.UpdateFirstFrameNumber(doc, doc.activeShot);
  int32_t start, end;
  ShotRange(doc, start, end);
  // With a shot of 10 to 50, frame 5 becomes 10 and frame 80 becomes 50.
  if (frame < start) frame = start;
  if (frame > end) frame = end;
  doc.currentFrame = frame;
  hooks.ShowFrameNumber(doc);
}

void RefreshActiveObject(SceneDoc& doc) {
  DocHooks& hooks = CurrentDocHooks();
  DocTrackHooks& track = CurrentDocTrackHooks();
  ReloadAllShots(doc);

  doc.activeObject = doc.GetInt(A_SCENE, SCENE_ACTOBJ);
  doc.activeShot = GetObjShot(doc, doc.activeObject);
  hooks.UpdateFirstFrameNumber(doc, doc.activeShot);

  int32_t start, end;
  ShotRange(doc, start, end);
  if (doc.currentFrame < start) SetCurrentFrame(doc, start);
  if (end < doc.currentFrame) SetCurrentFrame(doc, end);

  // One end outside the shot resets both: for a shot of 0 to 100, a play range of 20 to 150
  // becomes 0 to 100, not 20 to 100.
  if (doc.playFirst < start || doc.playFirst > end || doc.playLast < start || doc.playLast > end) {
    doc.playFirst = start;
    doc.playLast = end;
  }

  // Comes after activeObject is set, since DefaultObject hands it to views whose object is gone.
  for (CamViewLink* v : doc.camViews) v->RefindObject(doc);

  track.RebuildTrkCache(doc);
  hooks.RefreshPlayBar(doc);
  hooks.RebuildRoomBar(doc);
  ::FlushMeshCaches(doc);
}

int32_t SetActiveObject(SceneDoc& doc, int32_t o) {
  // A row that does not exist would leave the scene pointing nowhere.
  const bool valid = o >= 0 && o < TableRows(doc, A_OBJECT);
  ZV_ASSERT_TEXT(valid, "o >= 0 && o < GetCount(A_OBJECT)");  // a text, no slot call
  if (!valid) return 0;
  DocHooks& hooks = CurrentDocHooks();
  DocTrackHooks& track = CurrentDocTrackHooks();

  doc.PutUndo(new SetActiveUndo(&doc));
  doc.activeObject = o;
  doc.SetInt(o, A_SCENE, SCENE_ACTOBJ);

  doc.activeShot = GetObjShot(doc, o);
  ShotRange(doc, doc.playFirst, doc.playLast);
  hooks.UpdateFirstFrameNumber(doc, doc.activeShot);

  const int32_t trackers = TableRows(doc, A_TRACKER);
  for (int32_t t = 0; t < trackers; ++t) {
    if (TrackerRow(doc, t).Selected()) TrackerEdit(doc, t).SetSelected(false);
  }

  track.RaiseSelectionChangeCount();
  track.MarkTrkSelectionStale(doc);
  doc.PutUndo(new ReloadSelectionUndo(&doc));

  PointViewsAt(doc, o);

  RefreshActiveObject(doc);
  hooks.UpdateWindowTitle(doc);
  return 0;
}

int32_t* GetExaminedObject(SceneDoc& doc, int32_t* out) {
  int32_t o = doc.activeObject;
  if (PrefInt(PREF_followSel) != 0) {
    const int32_t thing = CurrentDocTrackHooks().CurrentThingObject(doc);
    if (thing >= 0) o = thing;
  }
  // A null out is passed over and comes back as the answer.
  if (out) *out = o;
  return out;
}
