// The grid lens solver on a camera object of the scene: the object's shot
// sets the frames, aspect, squeeze and width; the trackers are read from the
// scene and the solved grid positions and tracker errors written back, each
// write finding the tracker's row again by its identity.
#pragma once

#include <cstdint>
#include <vector>

#include "lens/groovy.h"
#include "scripting/solverscene.h"
#include "scenedb/ruid.h"

class SceneDoc;
class SolverScene;

class SceneGroovyTrackers : public GroovyScene {
 public:
  SceneGroovyTrackers(SceneDoc& doc, int32_t object);
  // Reads the object's tracker list afresh.
  int32_t TrackerCount() override;
  GroovyTrackerInfo Tracker(int32_t i) override;
  bool TrackedAt(int32_t i, int32_t frame, double& x, double& y) override;
  void SaveSolved(int32_t tracker, const double grid[3]) override;
  void SetTrackerError(int32_t tracker, double err) override;

 private:
  SceneDoc& doc_;
  RUID objectId_ = 0;
  int32_t object_;
  TrackerRowSet set_;
  // The current row of a tracker read at the last count; -1 when gone.
  int32_t Current(int32_t tracker) const;
};

class SceneGroovy : public Groovy {
 public:
  SceneGroovy(SceneDoc& doc, int32_t object);

 private:
  SceneGroovyTrackers trackers_;
  static int32_t ShotFrames(SceneDoc& doc, int32_t object);
};
