/*
 * Feeds the lens solver with an object's trackers and stores what it solves. TrackerCount fills
 * the row set that the other tracker methods index into, so it must run before them. Reads use the
 * rows as they were counted, while the two writers look up the tracker's present row first and do
 * nothing when it is gone.
 */
#include "scripting/groovyscene.h"

#include <algorithm>
#include <string_view>

#include "scene/doc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "scripting/solverscene.h"
#include "tracking/trkaxs.h"

SceneGroovyTrackers::SceneGroovyTrackers(SceneDoc& doc, int32_t object) : doc_(doc), object_(object) {
  if (::ObjectRow(doc, object).HasRuid()) objectId_ = ::ObjectRow(doc, object).Ruid();
}

int32_t SceneGroovyTrackers::TrackerCount() {
  set_.Read(doc_, ResolveRow(doc_, A_OBJECT, objectId_, object_));
  return static_cast<int32_t>(set_.rows.size());
}

int32_t SceneGroovyTrackers::Current(int32_t tracker) const { return set_.Current(doc_, tracker); }

GroovyTrackerInfo SceneGroovyTrackers::Tracker(int32_t i) {
  GroovyTrackerInfo info;
  const int32_t t = set_.rows[i];
  info.tracker = t;
  info.id = set_.ids[i];
  info.name = TrackerRow(doc_, t).Name();
  info.axisLock = TrackerRow(doc_, t).AxisLocks();
  Vector seed;
  seed = TrackerRow(doc_, t).Vec(TRACKER_SEED);
  info.seed[0] = seed.x;
  info.seed[1] = seed.y;
  info.seed[2] = seed.z;
  return info;
}

bool SceneGroovyTrackers::TrackedAt(int32_t i, int32_t frame, double& x, double& y) {
  Point p;
  double fom = 0.0;
  // Only the bit of value 4 in the returned flags counts here; when it is clear, x and y are left
  // untouched.
  if (!(Trk(doc_).GetTrkFrame(set_.rows[i], frame, p, fom, false) & 4)) return false;
  x = p.x;
  y = p.y;
  return true;
}

void SceneGroovyTrackers::SaveSolved(int32_t row, const double grid[3]) {
  const int32_t tracker = Current(row);
  if (tracker < 0) return;
  Trk(doc_).SetTrkSolved(tracker, Vector(grid[0], grid[1], grid[2]), 1);
  TrackerEdit(doc_, tracker).SetWantFar(false);
  TrackerEdit(doc_, tracker).SetGotFar(false);
}

void SceneGroovyTrackers::SetTrackerError(int32_t row, double err) {
  const int32_t tracker = Current(row);
  if (tracker < 0) return;
  TrackerEdit(doc_, tracker).SetError(err);
}

int32_t SceneGroovy::ShotFrames(SceneDoc& doc, int32_t object) {
  const int32_t shot = ObjectRow(doc, object).Int(OBJ_SHOT, 0);
  // Both end frames count: a shot from 10 to 19 has 19 - 10 + 1 = 10 frames.
  return ShotRow(doc, shot).End() - ShotRow(doc, shot).Start() + 1;
}

// The base is built before trackers_, so its constructor may keep this address but must not call
// through it.
SceneGroovy::SceneGroovy(SceneDoc& doc, int32_t object)
    : Groovy(ShotFrames(doc, object), &trackers_), trackers_(doc, object) {
  BindSolverToScene(*this, doc, object);
}
