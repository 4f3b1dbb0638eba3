/*
 * Reads and edits the enable keys and point tracks of splines directly in the scene tables. The
 * edits made for the user first pass Refused, then write their rows and mark the splines changed.
 * Enable keys are a sparse list sorted by frame, while a track has an element for each frame,
 * whose flag tells a key from a filled-in value. Clearing a track key therefore ends in
 * InterpolateSplineTrack, which recomputes the elements that are not keys.
 */
#include "roto/splinerows.h"

#include <vector>

#include "numeric/cuspline.h"
#include "roto/curverows.h"
#include "scene/delete.h"
#include "scene/doc.h"
#include "scenedb/binkeys.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/scene.h"
#include "scenedb/schema.h"

namespace {

bool SplineRow(const SceneDb& db, int32_t spline) { return spline >= 0 && spline < db.GetSafeCount(A_SPLINE); }

bool HasEnaList(const SceneDb& db, int32_t spline) {
  return SplineRow(db, spline) && db.GetSafeType(A_SPLINE, spline, SPLINE_ENA) == DT_LIS;
}

// Refuses an edit of a locked spline (or of no spline at all).
bool Refused(SceneDoc& doc, int32_t spline) {
  // A missing row returns before ComplainLocked, so the complaint is raised just for a real lock.
  if (!SplineRow(doc, spline)) return true;
  if (!IsSplineLocked(doc, spline)) return false;
  ComplainLocked();
  return true;
}

// Tells the blip linking that the splines changed.
void MarkSplinesChanged(SceneDb& db) {
  // The type is tested before the value is read, and a mark already set is not written again.
  if (db.GetSafeType(A_SCENE, SCENE_SPLCHG) != DT_INT || db.GetInt(A_SCENE, SCENE_SPLCHG) != 1)
    db.SetInt(1, A_SCENE, SCENE_SPLCHG);
}

}  // namespace

bool IsSplineLocked(const SceneDb& db, int32_t spline) {
  return SplineRow(db, spline) && db.GetSafeType(A_SPLINE, spline, SPLINE_LOCK) == DT_INT &&
         db.GetInt(A_SPLINE, spline, SPLINE_LOCK) != 0;
}

bool IsSplineEnabled(const SceneDb& db, int32_t spline, int32_t frame) {
  if (!HasEnaList(db, spline)) return false;
  // BinKeys only reads here.
  return BinKeys(const_cast<SceneDb&>(db), A_SPLINE, spline, SPLINE_ENA).ValueAt(frame, false);
}

bool SetSplineEnable(SceneDoc& doc, int32_t spline, int32_t frame, bool on) {
  if (Refused(doc, spline) || frame < 0) return false;
  BinKeys keys(doc, A_SPLINE, spline, SPLINE_ENA);
  const int32_t i = keys.Find(frame);
  if (i >= 0) {
    // Replace the key as it stands; redundant neighbours stay keys.
    const int32_t k = EnaKey(frame, on);
    doc.SetValue(DT_ENAKEY, &k, 4, A_SPLINE, spline, SPLINE_ENA, i);
    MarkSplinesChanged(doc);
    return true;
  }
  // Find gave no exact match, so the new key goes before the first later one, which keeps the list
  // sorted: with keys at 0, 10 and 20, frame 15 gets index 2.
  int32_t at = 0;
  while (at < keys.count && keys.Frame(at) < frame) ++at;
  const int32_t k = EnaKey(frame, on);
  if (doc.GetSafeType(A_SPLINE, spline, SPLINE_ENA) != DT_LIS) {
    doc.MakeList(DT_ENAKEY, &k, 4, A_SPLINE, spline, SPLINE_ENA);
    at = 0;
  }
  doc.InsertItem5(A_SPLINE, spline, SPLINE_ENA, at, -1);
  doc.SetValue(DT_ENAKEY, &k, 4, A_SPLINE, spline, SPLINE_ENA, at);
  MarkSplinesChanged(doc);
  return true;
}

int32_t FindSplineEnableKey(const SceneDb& db, int32_t spline, int32_t frame) {
  if (!HasEnaList(db, spline)) return -1;
  return BinKeys(const_cast<SceneDb&>(db), A_SPLINE, spline, SPLINE_ENA).Find(frame);
}

int32_t DeleteSplineEnableKeys(SceneDoc& doc, int32_t spline, int32_t frame, int32_t flags) {
  if (Refused(doc, spline) || !HasEnaList(doc, spline)) return 0;
  const int32_t n = doc.GetCount(A_SPLINE, spline, SPLINE_ENA);
  int32_t done = 0;
  // Runs backwards so that a deletion does not shift the indices still to be visited.
  for (int32_t i = n - 1; i >= 0; --i) {
    int32_t k = 0;
    doc.GetValue(DT_ENAKEY, &k, 4, A_SPLINE, spline, SPLINE_ENA, i);
    const int32_t f = EnaFrame(k);
    // The remove-all flag wins over the others. With keys at 5, 10 and 20 and frame 10, flags 0
    // removes 10, flags 4 removes 10 and 20, and flags 8 removes all three.
    const bool hit = (flags & kEnaRemoveAll) ? true : (flags & kEnaRemoveBeyond) ? f >= frame : f == frame;
    if (!hit) continue;
    doc.DeleteItems(1, A_SPLINE, spline, SPLINE_ENA, i);
    done = 1;
  }
  if (done) MarkSplinesChanged(doc);
  return done;
}

int32_t SplineTrackCount(const SceneDb& db, int32_t spline) {
  if (spline < 0 || db.GetSafeType(A_SPLINK, spline) != DT_NOD) return 0;
  return db.GetCount(A_SPLINK, spline);
}

// The 0 for a bad spline or track also serves as the bounds check of the callers: no frame is
// below it, so they stop before reading.
int32_t SplineTrackLength(const SceneDb& db, int32_t spline, int32_t track) {
  if (track < 0 || track >= SplineTrackCount(db, spline) || db.GetSafeType(A_SPLINK, spline, track) != DT_LIS) return 0;
  return db.GetCount(A_SPLINK, spline, track);
}

bool IsSplineTrackKey(const SceneDb& db, int32_t spline, int32_t track, int32_t frame) {
  if (frame < 0 || frame >= SplineTrackLength(db, spline, track)) return false;
  RotoKey k;
  db.GetValue(DT_ROTOKEY, &k, 12, A_SPLINK, spline, track, frame);
  return k.flag != 0;
}

bool ClearSplineTrackKey(SceneDoc& doc, int32_t spline, int32_t track, int32_t frame) {
  if (Refused(doc, spline)) return false;
  // A frame outside the track counts as success with nothing written; false is kept for a refusal.
  if (frame < 0 || frame >= SplineTrackLength(doc, spline, track)) return true;
  RotoKey k;
  doc.GetValue(DT_ROTOKEY, &k, 12, A_SPLINK, spline, track, frame);
  if (k.flag != 0) {
    // Just the flag is cleared here; the old position stays until the interpolation below replaces
    // it.
    k.flag = 0;
    doc.SetValue(DT_ROTOKEY, &k, 12, A_SPLINK, spline, track, frame);
  }
  InterpolateSplineTrack(doc, spline, track);
  return true;
}

void InterpolateSplineTrack(SceneDb& db, int32_t spline, int32_t track) {
  const int32_t n = SplineTrackLength(db, spline, track);
  // Marked before the length test, so even an empty track reports a change.
  MarkSplinesChanged(db);
  if (n == 0) return;
  std::vector<RotoKey> keys(static_cast<size_t>(n));
  for (int32_t f = 0; f < n; ++f) db.GetValue(DT_ROTOKEY, &keys[f], 12, A_SPLINK, spline, track, f);
  std::vector<double> kf, kx, ky;
  for (int32_t f = 0; f < n; ++f)
    if (keys[f].flag != 0) {
      kf.push_back(f);
      kx.push_back(keys[f].x);
      ky.push_back(keys[f].y);
    }
  const int32_t m = static_cast<int32_t>(kf.size());
  for (int32_t f = 0; f < n; ++f) {
    // Keys are left as they are. With keys at frame 0 (x 10) and frame 4 (x 18), frame 1 gets 12
    // and frame 6 holds 18.
    if (keys[f].flag != 0) continue;
    RotoKey k;
    if (m > 0) {
      k.x = static_cast<float>(PiecewiseLinearEval(kf.data(), kx.data(), m, f));
      k.y = static_cast<float>(PiecewiseLinearEval(kf.data(), ky.data(), m, f));
    }
    // Elements that already have the right position are skipped, which saves needless writes and
    // undo records.
    if (k.x != keys[f].x || k.y != keys[f].y) db.SetValue(DT_ROTOKEY, &k, 12, A_SPLINK, spline, track, f);
  }
}

// The installed hooks do the deletion; with RotoDeleteHooks in place it reaches
// RotoAxs::DeleteSpline and then adjusts the selected spline.
void DeleteSpline(SceneDoc& doc, int32_t spline) { CurrentDeleteHooks().DeleteSpline(doc, spline); }
