// The grid lens solver on a camera object of the scene: the object's shot
// sets the frames, aspect, squeeze and width; the trackers are read from the
// scene and the solved grid positions and tracker errors written back.
#pragma once

#include <cstdint>
#include <vector>

#include "lens/groovy.h"

class SceneDoc;

class SceneGroovyTrackers : public GroovyScene {
 public:
  SceneGroovyTrackers(SceneDoc& doc, int32_t object);
  int32_t TrackerCount() override;
  GroovyTrackerInfo Tracker(int32_t i) override;
  bool TrackedAt(int32_t i, int32_t frame, double& x, double& y) override;
  void SaveSolved(int32_t tracker, const double grid[3]) override;
  void SetTrackerError(int32_t tracker, double err) override;

 private:
  SceneDoc& doc_;
  std::vector<int32_t> trackers_;
};

class SceneGroovy : public Groovy {
 public:
  SceneGroovy(SceneDoc& doc, int32_t object);

 protected:
  bool CallMore(KdvInterp* interp, const char* name, KdvThing* const* args, int32_t argc, int32_t line,
                KdvRef& result) override;

 private:
  SceneDoc& doc_;
  int32_t shot_;
  SceneGroovyTrackers trackers_;
  static int32_t ShotFrames(SceneDoc& doc, int32_t object);
};
