/*
 * Connects the grid lens solver to the scene document. One class copies an object's tracker ids
 * when built, then reads names, locks, seeds and tracked positions from the document and writes
 * solved positions and errors back. The other hands that class to the solver base and fills in the
 * frame range, image width, aspect and squeeze from the object's shot. Its script calls divert
 * three file-saving methods and pass other names to the base.
 */
#include "solver/groovyscene.h"

#include <algorithm>
#include <string_view>

#include "scene/doc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "shots/shotaxs.h"
#include "solver/solvermapsave.h"
#include "tracking/trkaxs.h"

SceneGroovyTrackers::SceneGroovyTrackers(SceneDoc& doc, int32_t object) : doc_(doc) {
  const int32_t n = doc.GetSafeCount(A_OBJECT, object, OBJ_TRACKERS);
  for (int32_t i = 0; i < n; ++i) trackers_.push_back(doc.GetInt(A_OBJECT, object, OBJ_TRACKERS, i));
}

int32_t SceneGroovyTrackers::TrackerCount() { return static_cast<int32_t>(trackers_.size()); }

// i indexes the copied list, whereas info.tracker is the document's id, the one SaveSolved and
// SetTrackerError expect.
GroovyTrackerInfo SceneGroovyTrackers::Tracker(int32_t i) {
  GroovyTrackerInfo info;
  const int32_t t = trackers_[i];
  info.tracker = t;
  Str name;
  doc_.GetString(name, A_TRACKER, t, TRACKER_NAME);
  info.name = name.Text();
  info.axisLock = doc_.GetInt(A_TRACKER, t, TRACKER_AXLOCK);
  Vector seed;
  doc_.GetValue(DT_VEC, &seed, sizeof seed, A_TRACKER, t, TRACKER_SEED);
  info.seed[0] = seed.x;
  info.seed[1] = seed.y;
  info.seed[2] = seed.z;
  return info;
}

// x and y are left untouched when the result lacks bit 4.
bool SceneGroovyTrackers::TrackedAt(int32_t i, int32_t frame, double& x, double& y) {
  Point p;
  double fom = 0.0;
  if (!(Trk(doc_).GetTrkFrame(trackers_[i], frame, p, fom, false) & 4)) return false;
  x = p.x;
  y = p.y;
  return true;
}

void SceneGroovyTrackers::SaveSolved(int32_t tracker, const double grid[3]) {
  Trk(doc_).SetTrkSolved(tracker, Vector(grid[0], grid[1], grid[2]), 1);
  doc_.SetInt(0, A_TRACKER, tracker, TRACKER_WANTFAR);
  doc_.SetInt(0, A_TRACKER, tracker, TRACKER_GOTFAR);
}

void SceneGroovyTrackers::SetTrackerError(int32_t tracker, double err) {
  doc_.SetDouble(err, A_TRACKER, tracker, TRACKER_ERR);
}

// Both ends count: start 10 and end 19 give 10 frames. Being static, it can run before the members
// exist.
int32_t SceneGroovy::ShotFrames(SceneDoc& doc, int32_t object) {
  const int32_t shot = doc.GetInt(A_OBJECT, object, OBJ_SHOT);
  return doc.GetInt(A_SHOT, shot, SHOT_END) - doc.GetInt(A_SHOT, shot, SHOT_START) + 1;
}

// The base receives the address of trackers_ before that member is constructed, so the base
// constructor may store it but must not call through it.
SceneGroovy::SceneGroovy(SceneDoc& doc, int32_t object)
    : Groovy(ShotFrames(doc, object), &trackers_),
      doc_(doc),
      shot_(doc.GetInt(A_OBJECT, object, OBJ_SHOT)),
      trackers_(doc, object) {
  const int32_t shot = shot_;
  firstFrame = doc.GetInt(A_SHOT, shot, SHOT_START);
  imageWidth = ShotImageWidth(DocShotCacheTable(doc), shot);
  aspect = doc.GetDouble(A_SHOT, shot, SHOT_ASPECT);
  invAspect = 1.0 / aspect;
  squeeze = doc.GetDouble(A_SHOT, shot, SHOT_SQEZ);
  invSqueeze = 1.0 / squeeze;
}

bool SceneGroovy::CallMore(KdvInterp* interp, const char* name, KdvThing* const* args, int32_t argc, int32_t line,
                           KdvRef& result) {
  // A null name becomes an empty one and so goes to the base.
  const std::string_view n(name ? name : "");
  if (n == "SaveVRMap" || n == "SaveLinMap" || n == "WriteLNI")
    return CallSolverFileMethod(*this, ShotLensFileSettings(doc_, shot_, firstFrame), interp, name, args, argc,
                                line, result);
  return Groovy::CallMore(interp, name, args, argc, line, result);
}
