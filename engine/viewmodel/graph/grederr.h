// The graph editor's reprojection-error curves: per frame the root mean
// square and the largest error over an object's solved trackers, and each
// tracker's own error per frame, in pixels of the shot's image width. Both
// caches recompute (over the worker pool, each worker writing only its own
// frames) only when the scene, the object, the range or the accepted-change
// counter moved on, or while an undo group is open.
#pragma once

#include <cstdint>
#include <vector>

#include "channels/chnode.h"

class Map3DUV;
class ParallelTaskPool;
class SceneDoc;
class TrkAxs;
struct Point;

// The tracked and projected points of a tracker at the frame (normalised
// coordinates); false when the tracker is not valid there, has no solved
// position or does not project.
bool TrackerPoints(TrkAxs& axs, Map3DUV& map, int32_t t, int32_t f, Point& tracked, Point& projected);
// The squared sine of the angle between the directions of two normalised
// equirectangular points.
double SinSqAngle360(const Point& a, const Point& b);

// Where the caches run their frames: the process-wide pool by default, a
// given pool, or on the caller alone.
struct ErrorRunner {
  ParallelTaskPool* pool = nullptr;
  bool serial = false;
};

class ErrorCurveCache {
 public:
  explicit ErrorCurveCache(SceneDoc* doc) : doc(doc) {}
  // which 0: root mean square, 1: largest. Frames without a contributing
  // tracker have no value (code 0).
  void Fill(int32_t object, int32_t first, int32_t last, bool selectedOnly, int32_t which, zv::ChannelCurve& out);
  // Recomputes now when the cache no longer holds the request; answers
  // whether it did.
  bool Revalidate(int32_t object, int32_t first, int32_t last, bool selectedOnly);

  SceneDoc* doc;
  ErrorRunner runner;
  int64_t sceneRuid = 0, objectRuid = 0;
  int32_t object = -1, selectedOnly = -1, changeCount = -1;
  int32_t first = 0, last = -1, frameCount = 0;
  std::vector<int32_t> trackers;
  std::vector<int32_t> spans;  // per tracker: first and last frame with a valid record
  double aspect = 1.0;
  int32_t width = 0, height = 0, sphereSolve = 0;
  std::vector<float> maxError, rmsError;
  std::vector<int32_t> counts;
  int32_t computations = 0;
};

class TrackerErrorCache {
 public:
  explicit TrackerErrorCache(SceneDoc* doc) : doc(doc) {}
  // The tracker's error over first..last: code 1 where it has a value.
  void Fill(int32_t tracker, int32_t first, int32_t last, zv::ChannelCurve& out);

  SceneDoc* doc;
  ErrorRunner runner;
  int64_t sceneRuid = 0, objectRuid = 0;
  int32_t object = -1, changeCount = -1;
  int32_t first = 0, last = -1, frameCount = 0;
  int32_t sphereSolve = 0, panoramic = 0;
  double aspect = 1.0, pixelsPerRadian = 0;
  int32_t width = 0, height = 0;
  int32_t computations = 0;
  std::vector<int32_t> trackerIndex;
  std::vector<int64_t> trackerRuids;
  std::vector<std::vector<float>> curves;  // -1: no value

 private:
  // Drops the curves and re-keys to the tracker's object and the range when
  // the scene moved on.
  void Revalidate(int32_t obj, int32_t first, int32_t last);
  int32_t CurveFor(int32_t tracker);
};

// The graph editor's tree context: its error channels come from the two caches.
class GreditErrorContext : public zv::ChannelContext {
 public:
  explicit GreditErrorContext(SceneDoc* doc) : zv::ChannelContext(doc), errors(doc), trackerErrors(doc) {}
  // The user's order of tracker lists.
  TrkListOrder TrackerListOrder(int32_t mode) const override;
  void FillErrorCurve(int32_t object, int32_t first, int32_t last, bool selectedOnly, int32_t mode,
                      zv::ChannelCurve& curve) override;
  void FillTrkErrorCurve(int32_t tracker, int32_t first, int32_t last, zv::ChannelCurve& curve) override;

  ErrorCurveCache errors;
  TrackerErrorCache trackerErrors;
};
