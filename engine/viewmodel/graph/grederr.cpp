/*
 * Measures in pixels how far each tracker's solved position projects from its tracked position,
 * and caches the results for the graph's error curves. One cache keeps the maximum and RMS over an
 * object's trackers at each frame, the other a separate curve for each tracker asked for. Fill
 * first revalidates against scene, generation, object and frame range, has missing results
 * computed by tasks that may run in parallel, and then copies the requested frames out.
 */
#include "viewmodel/graph/grederr.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "foundation/parallel.h"
#include "scene/doc.h"
#include "scene/map3d.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"
#include "tracking/trkrec.h"
#include "tracking/trkimp.h"
#include "viewmodel/base/trkcmds.h"

using namespace zv;

namespace {

// A missing id, or one stored as another type, reads as 0, which CurveFor takes to mean no
// identity.
int64_t RowId(const SceneDb& db, int32_t table, int32_t row, int32_t attr) {
  return db.GetSafeType(table, row, attr) == DT_LONGID ? db.GetLongId(table, row, attr) : 0;
}
int64_t SceneRuid(const SceneDb& db) {
  return db.GetSafeType(A_SCENE, SCENE_RUID) == DT_LONGID ? db.GetLongId(A_SCENE, SCENE_RUID) : 0;
}

// Direction of a normalised equirectangular point: longitude u pi, latitude v pi/2.
void Direction(double u, double v, double d[3]) {
  // The result has unit length. The centre (0, 0) gives (0, 0, 1), and u = 0.5 with v = 0 gives a
  // longitude of pi/2 and (1, 0, 0).
  const double lon = u * std::numbers::pi, lat = v * std::numbers::pi / 2;
  d[0] = std::cos(lat) * std::sin(lon);
  d[1] = std::sin(lat);
  d[2] = std::cos(lat) * std::cos(lon);
}

struct ShotInfo {
  int32_t shot = -1, width = 0, height = 0, sphere = 0, panoramic = 0;
  double aspect = 1.0;
};

ShotInfo ObjectShot(SceneDoc& doc, int32_t object) {
  ShotInfo s;
  s.shot = ObjectRow(doc, object).Shot();
  const int32_t solve = ObjectRow(doc, object).SolveMode();
  s.sphere = solve == 2 || solve == 3;
  if (s.shot < 0 || s.shot >= TableRows(doc, A_SHOT)) return s;
  s.aspect = ShotRow(doc, s.shot).Aspect(1.0);
  // The negated comparison also catches NaN. The aspect divides the vertical error later, so zero
  // must not get through.
  if (!(s.aspect > 0) || !std::isfinite(s.aspect)) s.aspect = 1.0;
  s.width = CurrentMap3DHooks().ShotImageWidth(doc, s.shot);
  s.height = CurrentMap3DHooks().ShotImageHeight(doc, s.shot);
  s.panoramic = ShotRow(doc, s.shot).Spherical();
  return s;
}

// Callers read the results as soon as this returns, so whichever way is chosen must finish the
// task first. With no workers the calling thread does it all.
void RunFrames(const ErrorRunner& r, ParallelTask& task, int32_t count, int32_t quantum) {
  if (count <= 0) return;
  if (r.serial) {
    task.Run(0, count, 0);
  } else if (r.pool) {
    r.pool->Run(task, 0, count, quantum);
  } else if (ParallelWorkerCount() > 0) {
    RunParallel(task, 0, count, quantum);
  } else {
    task.Run(0, count, 0);
  }
}

// Mirrors the choice made in RunFrames; 0 means a single chunk covering everything.
int32_t Workers(const ErrorRunner& r) {
  if (r.serial) return 0;
  return r.pool ? r.pool->Workers() : ParallelWorkerCount();
}

// Each index is one frame and writes only that frame's slots, so workers with separate ranges do
// not collide. The tracker list and spans are only read and must be complete beforehand.
class ErrorCurveTask : public ParallelTask {
 public:
  explicit ErrorCurveTask(ErrorCurveCache& c) : c_(c) {}
  void Run(int first, int count, int) override {
    SceneDoc& doc = *c_.doc;
    TrkAxs& axs = Trk(doc);
    for (int i = first; i < first + count; ++i) {
      const int32_t f = c_.first + i;
      Map3DUV map(doc);
      int32_t cam = c_.object;
      map.Prepare(Transform(), f, cam);
      const bool vr = map.Is360();
      double top = 0, sum = 0;
      int32_t n = 0;
      for (size_t q = 0; q < c_.trackers.size(); ++q) {
        if (f < c_.spans[2 * q] || f > c_.spans[2 * q + 1]) continue;
        const int32_t t = c_.trackers[q];
        Point a, b;
        if (!TrackerPoints(axs, map, t, f, a, b)) continue;
        double e = 0;
        if (vr) {
          // The full width covers 2 pi, and the sine stands in for the angle, which is close while
          // errors are small: at width 4096, 0.01 radian is about 6.5 pixels.
          e = std::sqrt(SinSqAngle360(a, b)) * c_.width / (2 * std::numbers::pi);
        } else {
          // Normalised coordinates span 2 across the image, hence half the width: at width 1920 a
          // dx of 0.01 is 9.6 pixels, and at aspect 1.5 the same dy is 6.4.
          const double dx = (a.x - b.x) * c_.width / 2, dy = (a.y - b.y) / c_.aspect * c_.width / 2;
          e = std::sqrt(dx * dx + dy * dy);
        }
        // One non-finite error would spoil the sum for the whole frame, so it is dropped and not
        // counted.
        if (!std::isfinite(e)) continue;
        top = std::max(top, e);
        sum += e * e;
        ++n;
      }
      const size_t k = static_cast<size_t>(i);
      c_.maxError[k] = static_cast<float>(top);
      // Errors of 3 and 4 give a root mean square of sqrt(25 / 2), about 3.54, beside a maximum of
      // 4.
      c_.rmsError[k] = n ? static_cast<float>(std::sqrt(sum / n)) : 0.0f;
      c_.counts[k] = n;
    }
  }

 private:
  ErrorCurveCache& c_;
};

// The first and last frame of each tracker's valid records inside the cached range.
class ErrorSpanTask : public ParallelTask {
 public:
  explicit ErrorSpanTask(ErrorCurveCache& c) : c_(c) {}
  void Run(int first, int count, int) override {
    SceneDoc& doc = *c_.doc;
    TrkAxs& axs = Trk(doc);
    for (int i = first; i < first + count; ++i) {
      const int32_t t = c_.trackers[static_cast<size_t>(i)];
      // The history may end before the cached range does, so the search stops at its last record.
      // When no record is valid, lo ends above hi, an empty span that makes the curve task skip
      // the tracker in every frame.
      const int32_t end = std::min(c_.last, TrackerRow(doc, t).HistCount() - 1);
      int32_t lo = c_.first, hi = end;
      while (lo <= hi && !(axs.GetTrkHist(t, lo).flags & TRK_VALID)) ++lo;
      while (hi >= lo && !(axs.GetTrkHist(t, hi).flags & TRK_VALID)) --hi;
      c_.spans[2 * static_cast<size_t>(i)] = lo;
      c_.spans[2 * static_cast<size_t>(i) + 1] = hi;
    }
  }

 private:
  ErrorCurveCache& c_;
};

// Fills one tracker's curve, one slot a frame. A real error cannot be negative, so -1 marks a
// frame without one.
class TkErrorCacheTask : public ParallelTask {
 public:
  TkErrorCacheTask(TrackerErrorCache& c, int32_t curve) : c_(c), curve_(curve) {}
  void Run(int first, int count, int) override {
    SceneDoc& doc = *c_.doc;
    TrkAxs& axs = Trk(doc);
    const int32_t t = c_.trackerIndex[static_cast<size_t>(curve_)];
    std::vector<float>& out = c_.curves[static_cast<size_t>(curve_)];
    for (int i = first; i < first + count; ++i) {
      const int32_t f = c_.first + i;
      Map3DUV map(doc);
      int32_t cam = c_.object;
      map.Prepare(Transform(), f, cam);
      Point a, b;
      float e = -1;
      if (TrackerPoints(axs, map, t, f, a, b)) {
        double v = 0;
        if (c_.panoramic) {
          double p[3], q[3];
          Direction(a.x, a.y, p);
          Direction(b.x, b.y, q);
          const double cx = p[1] * q[2] - p[2] * q[1], cy = p[2] * q[0] - p[0] * q[2], cz = p[0] * q[1] - p[1] * q[0];
          // The atan2 of cross-product length and dot product gives the angle itself, from 0 to
          // pi, and stays accurate for tiny errors, where an arc cosine would lose digits.
          v = std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), p[0] * q[0] + p[1] * q[1] + p[2] * q[2]) *
              c_.pixelsPerRadian;
        } else {
          const double dx = (a.x - b.x) * c_.width / 2, dy = (a.y - b.y) / c_.aspect * c_.width / 2;
          v = std::sqrt(dx * dx + dy * dy);
        }
        if (std::isfinite(v)) e = static_cast<float>(v);
      }
      out[static_cast<size_t>(i)] = e;
    }
  }

 private:
  TrackerErrorCache& c_;
  int32_t curve_;
};

}  // namespace

// Succeeds only with a valid track at the frame, a solved position and a successful projection.
// Use the two points only on true, since a later failure can come after the first was filled.
bool TrackerPoints(TrkAxs& axs, Map3DUV& map, int32_t t, int32_t f, Point& tracked, Point& projected) {
  double fom = 0;
  if (!(axs.GetTrkFrame(t, f, tracked, fom, false) & TRK_VALID)) return false;
  Vector w;
  if (!axs.GetTrkSolvedWorld(t, f, w)) return false;
  return map.ProjectNdc(w, projected);
}

// Squared length of the cross product over the product of squared lengths, which is the squared
// sine of the angle between the directions: u = 0 against u = 0.5 at v = 0 gives 1.
double SinSqAngle360(const Point& a, const Point& b) {
  double p[3], q[3];
  Direction(a.x, a.y, p);
  Direction(b.x, b.y, q);
  const double cx = p[1] * q[2] - p[2] * q[1], cy = p[2] * q[0] - p[0] * q[2], cz = p[0] * q[1] - p[1] * q[0];
  return (cx * cx + cy * cy + cz * cz) /
         ((p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) * (q[0] * q[0] + q[1] * q[1] + q[2] * q[2]));
}

// ---------------------------------------------------------------- per frame

bool ErrorCurveCache::Revalidate(int32_t obj, int32_t f0, int32_t f1, bool selOnly) {
  // A narrower request is a hit: a cache of frames 0 to 100 serves 20 to 40. While the document is
  // holding an undo group nothing is reused, so each call recomputes.
  const bool valid = SceneRuid(*doc) == sceneRuid && doc->generation == changeCount && doc->holding == 0 &&
                     obj == object && RowId(*doc, A_OBJECT, obj, OBJ_RUID) == objectRuid &&
                     (selOnly ? 1 : 0) == selectedOnly && f0 >= first && f1 <= last;
  if (valid) return false;
  sceneRuid = SceneRuid(*doc);
  changeCount = doc->generation;
  object = obj;
  objectRuid = RowId(*doc, A_OBJECT, obj, OBJ_RUID);
  selectedOnly = selOnly ? 1 : 0;
  first = f0, last = f1;
  frameCount = std::max(0, last - first + 1);
  // The arrays are sized and zeroed before the early returns below, so Fill finds a count of 0 for
  // each frame and emits nothing.
  maxError.assign(static_cast<size_t>(frameCount), 0.0f);
  rmsError.assign(static_cast<size_t>(frameCount), 0.0f);
  counts.assign(static_cast<size_t>(frameCount), 0);
  trackers.clear();
  ++computations;
  if (obj < 0 || obj >= TableRows(*doc, A_OBJECT)) return true;
  const ShotInfo s = ObjectShot(*doc, obj);
  width = s.width, height = s.height, aspect = s.aspect, sphereSolve = s.sphere;
  // An object without a solved path has no errors.
  if (!ObjectRow(*doc, obj).PathSolved()) return true;
  std::vector<int32_t> list;
  int32_t o = obj;
  SortTrkList(*doc, list, o, TrkListOrderOf(*doc), selectedOnly);
  const int32_t nt = TableRows(*doc, A_TRACKER);
  for (int32_t t : list)
    if (t >= 0 && t < nt && TrackerRow(*doc, t).SolvedState() != 0) trackers.push_back(t);
  const int32_t w = Workers(runner);
  spans.assign(2 * trackers.size(), 0);
  ErrorSpanTask spanTask(*this);
  const int32_t nt2 = static_cast<int32_t>(trackers.size());
  // Aims at about four chunks a worker, rounded up: 100 trackers on 8 workers go in chunks of 4.
  // The spans must be finished before the curve task starts.
  RunFrames(runner, spanTask, nt2, w > 0 ? std::max(1, (nt2 + 4 * w - 1) / (4 * w)) : nt2);
  ErrorCurveTask task(*this);
  const int32_t quantum = w > 0 ? std::max(1, (frameCount + 4 * w - 1) / (4 * w)) : frameCount;
  RunFrames(runner, task, frameCount, quantum);
  return true;
}

void ErrorCurveCache::Fill(int32_t obj, int32_t f0, int32_t f1, bool selOnly, int32_t which, ChannelCurve& out) {
  out.Resize(f0, f1);
  if (f1 < f0) return;
  Revalidate(obj, f0, f1, selOnly);
  for (int32_t f = f0; f <= f1; ++f) {
    // The cache may start earlier than the request: with first = 0 and f0 = 20, frame 25 is read
    // from slot 25 and written to slot 5.
    const size_t k = static_cast<size_t>(f - first), j = static_cast<size_t>(f - f0);
    if (counts[k] <= 0) continue;
    out.values[static_cast<int32_t>(j)] = which == 1 ? maxError[k] : rmsError[k];
    out.codes[static_cast<int32_t>(j)] = kCurveValue;
  }
}

// ---------------------------------------------------------------- per tracker

void TrackerErrorCache::Revalidate(int32_t obj, int32_t f0, int32_t f1) {
  // A miss only empties the cache and records the new key; curves are computed later, one tracker
  // at a time. Another object or a wider range therefore drops every stored curve.
  const bool valid = SceneRuid(*doc) == sceneRuid && doc->generation == changeCount && doc->holding == 0 &&
                     obj == object && RowId(*doc, A_OBJECT, obj, OBJ_RUID) == objectRuid && f0 >= first && f1 <= last;
  if (valid) return;
  sceneRuid = SceneRuid(*doc);
  changeCount = doc->generation;
  object = obj;
  objectRuid = RowId(*doc, A_OBJECT, obj, OBJ_RUID);
  first = f0, last = f1;
  frameCount = std::max(0, last - first + 1);
  trackerIndex.clear(), trackerRuids.clear(), curves.clear();
  const ShotInfo s = ObjectShot(*doc, obj);
  width = s.width, height = s.height, aspect = s.aspect, sphereSolve = s.sphere, panoramic = s.panoramic;
  pixelsPerRadian = width / (2 * std::numbers::pi);
}

int32_t TrackerErrorCache::CurveFor(int32_t t) {
  // Curves are matched by persistent id because row numbers can shift. An id of 0 never matches,
  // so such a tracker gets a new curve on each call.
  const int64_t ruid = RowId(*doc, A_TRACKER, t, TRACKER_RUID);
  for (size_t i = 0; i < trackerRuids.size(); ++i)
    if (trackerRuids[i] == ruid && ruid != 0) {
      trackerIndex[i] = t;  // the same tracker under a new number
      return static_cast<int32_t>(i);
    }
  trackerIndex.push_back(t);
  trackerRuids.push_back(ruid);
  // The three vectors grow together so that one index means the same tracker in each, and the
  // slots must exist before the task fills them.
  curves.emplace_back(static_cast<size_t>(frameCount), -1.0f);
  const int32_t c = static_cast<int32_t>(curves.size()) - 1;
  TkErrorCacheTask task(*this, c);
  const int32_t w = Workers(runner);
  // Chunks hold at least 64 frames: with 4 workers, 1000 frames go in chunks of 125, but 300 would
  // give 38 and use 64.
  const int32_t quantum = w > 0 ? std::max(64, (frameCount + 2 * w - 1) / (2 * w)) : frameCount;
  RunFrames(runner, task, frameCount, quantum);
  ++computations;
  return c;
}

void TrackerErrorCache::Fill(int32_t t, int32_t f0, int32_t f1, ChannelCurve& out) {
  out.Resize(f0, f1);
  if (f1 < f0 || t < 0 || t >= TableRows(*doc, A_TRACKER)) return;
  const int32_t obj = Trk(*doc).GetTrkObj(t);
  if (obj < 0 || obj >= TableRows(*doc, A_OBJECT)) return;
  Revalidate(obj, f0, f1);
  // Revalidate has to come first, since it sets the range CurveFor sizes by. The reference lasts
  // only until another curve is added.
  const std::vector<float>& c = curves[static_cast<size_t>(CurveFor(t))];
  for (int32_t f = f0; f <= f1; ++f) {
    const float e = c[static_cast<size_t>(f - first)];
    if (e < 0) continue;
    out.values[f - f0] = e;
    out.codes[f - f0] = kCurveValue;
  }
}

// ---------------------------------------------------------------- context

TrkListOrder GreditErrorContext::TrackerListOrder(int32_t mode) const { return TrkListOrderOf(*doc, mode); }

void GreditErrorContext::FillErrorCurve(int32_t object, int32_t first, int32_t last, bool selOnly, int32_t mode,
                                        ChannelCurve& curve) {
  errors.Fill(object, first, last, selOnly, mode, curve);
}

// The tracker cache holds one object at a time, so sending it trackers of several objects would
// empty it at each switch.
void GreditErrorContext::FillTrkErrorCurve(int32_t tracker, int32_t first, int32_t last, ChannelCurve& curve) {
  // The cache follows the active object; another object's tracker is computed directly.
  if (tracker >= 0 && tracker < TableRows(*doc, A_TRACKER) && Trk(*doc).GetTrkObj(tracker) == doc->activeObject)
    trackerErrors.Fill(tracker, first, last, curve);
  else
    ChannelContext::FillTrkErrorCurve(tracker, first, last, curve);
}
