#include "solver/trkextend.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "features/autorefine.h"
#include "features/blipframes.h"
#include "foundation/parallel.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/solvedframes.h"
#include "scene/solverlog.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "solver/grow.h"
#include "tracking/cleanup.h"
#include "tracking/trkaxs.h"
#include "tracking/trkimp.h"
#include "tracking/trkrec.h"

namespace {

// The correlation an alignment must reach to be judged by the checks at all
// (the refinement's own start).
constexpr double kAlignCorr = 0.8;

// The solved view of an object in pixels of its shot's frames.
struct SolvedView {
  ObjViewFrames view;
  std::vector<uint8_t> solved;
  int32_t W = 0, H = 0;

  bool Prepare(SceneDoc& doc, int32_t o, int32_t w, int32_t h) {
    W = w, H = h;
    if (!view.Prepare(doc, o, false) || view.is360 || view.Frames() <= 0) return false;
    solved.assign(static_cast<size_t>(view.Frames()), 0);
    bool any = false;
    for (int32_t f = view.first; f <= view.last; ++f)
      any |= (solved[static_cast<size_t>(f - view.first)] = ObjFrameSolved(doc, o, f) ? 1 : 0) != 0;
    return any;
  }
  bool Solved(int32_t f) const { return f >= view.first && f <= view.last && solved[static_cast<size_t>(f - view.first)]; }
  // Where P lands at frame f, pixels; false where f is not solved or P is behind the camera.
  bool At(const Vector& P, int32_t f, double& x, double& y) const {
    Point q;
    if (!Solved(f) || !view.Project(P, false, f, q)) return false;
    x = (q.x + 1.0) * W / 2, y = (q.y + 1.0) * H / 2;
    return std::isfinite(x) && std::isfinite(y);
  }
};

double Px(double u, int32_t size) { return (u + 1.0) * size / 2; }

// A solved automatic tracker being extended.
struct Ext {
  int32_t t = -1;
  Vector P;
  int32_t first = 0, last = -1;  // its valid frames' ends
  double fx = 0, fy = 0, lx = 0, ly = 0;  // its places there, pixels
  bool second = false;                    // valid on the frame after its first, at (sx, sy)
  double sx = 0, sy = 0;
  TrackerHist firstRec{}, lastRec{};
  bool usable = false;  // its pattern is made
  RefinePattern pattern;
  double misfit = 0;  // the most 1 - correlation of its alignments
  bool alive = false;
  RefineWarp warp;
  struct Added {
    int32_t f;
    double x, y;
  };
  std::vector<Added> before, after;  // before: from first - 1 down
};

// Runs edit on tracker t with its lock lifted, the lock put back after.
template <class Fn>
void Unlocked(SceneDoc& doc, int32_t t, Fn&& edit) {
  const int32_t locked = TrackerRow(doc, t).Int(TRACKER_DONE, 0);
  TrackerEdit(doc, t).SetLocked(false);
  edit();
  TrackerEdit(doc, t).SetLocked(locked != 0);
}

// One frame of a sweep (dir +1 forward, -1 backward) over every tracker.
class ExtendFrameTask final : public ParallelTask {
 public:
  ExtendFrameTask(std::vector<Ext>& ext, const RefineFrame& f, int32_t frame, int32_t dir, const SolvedView& sv,
                  bool clean, double maxOff)
      : ext_(ext), f_(f), frame_(frame), dir_(dir), sv_(sv), clean_(clean), maxOff_(maxOff) {}
  void Run(int first, int count, int) override {
    for (int i = first; i < first + count; ++i) Step(ext_[static_cast<size_t>(i)]);
  }

 private:
  // The pattern aligned at a place the track holds, from no view change:
  // false unless it converges there and passes the checks.
  bool AlignAt(Ext& e, double x, double y, RefineWarp& w, double& corr) const {
    w = RefineWarp{};
    w.x = x, w.y = y;
    return AlignRefinePattern(e.pattern, f_, w, kAlignCorr, &corr, clean_) && std::hypot(w.x - x, w.y - y) <= maxOff_ &&
           RefineAlignmentTrusted(e.pattern, f_, w, corr, std::max(e.misfit, 1 - corr), clean_);
  }
  // Whether the solve places the tracker's point where its track holds it at f.
  bool Agrees(const Ext& e, int32_t f, double x, double y) const {
    double px, py;
    return sv_.At(e.P, f, px, py) && std::hypot(px - x, py - y) <= maxOff_;
  }
  void Step(Ext& e) const {
    if (dir_ > 0) {
      if (frame_ == e.first) {
        e.usable = MakeRefinePattern(f_, e.fx, e.fy, RefinePatternHalf(f_, e.fx, e.fy, clean_), e.pattern);
        return;
      }
      if (!e.usable) return;
      RefineWarp w;
      double corr = 0;
      if (frame_ == e.first + 1 && frame_ < e.last && e.second) {
        // The misfit of the track's first step, for the checks further on.
        if (AlignAt(e, e.sx, e.sy, w, corr)) e.misfit = std::max(e.misfit, 1 - corr);
      }
      if (frame_ == e.last) {
        e.alive = AlignAt(e, e.lx, e.ly, w, corr) && Agrees(e, e.last, e.lx, e.ly);
        if (e.alive) e.warp = w, e.misfit = std::max(e.misfit, 1 - corr);
      } else if (frame_ > e.last && e.alive) {
        Extend(e, e.after);
      }
    } else {
      if (!e.usable) return;
      if (frame_ == e.first) {
        e.warp = RefineWarp{};
        e.warp.x = e.fx, e.warp.y = e.fy;
        e.alive = Agrees(e, e.first, e.fx, e.fy);
      } else if (frame_ < e.first && e.alive) {
        Extend(e, e.before);
      }
    }
  }
  // The next frame of an extension: the pattern aligned from the solve's
  // prediction with the warp of the frame before.
  void Extend(Ext& e, std::vector<Ext::Added>& out) const {
    double px, py, corr = 0;
    if (static_cast<int32_t>(out.size()) >= kExtendMaxFrames) {
      e.alive = false;
      return;
    }
    if (!sv_.At(e.P, frame_, px, py)) {
      e.alive = false;
      return;
    }
    RefineWarp w = e.warp;
    w.x = px, w.y = py;
    if (!AlignRefinePattern(e.pattern, f_, w, kAlignCorr, &corr, clean_) || std::hypot(w.x - px, w.y - py) > maxOff_ ||
        !RefineAlignmentTrusted(e.pattern, f_, w, corr, e.misfit, clean_)) {
      e.alive = false;
      return;
    }
    out.push_back({frame_, w.x, w.y});
    e.warp = w;
    e.misfit = std::max(e.misfit, 1 - corr);
  }

  std::vector<Ext>& ext_;
  const RefineFrame& f_;
  int32_t frame_, dir_;
  const SolvedView& sv_;
  bool clean_;
  double maxOff_;
};

}  // namespace

namespace {

// The solved automatic trackers of object that may be extended, with their
// ends and places there.
std::vector<Ext> Candidates(SceneDoc& doc, int32_t object, const SolvedView& sv) {
  TrkAxs& axs = Trk(doc);
  std::vector<Ext> out;
  for (int32_t i = 0; i < axs.NTrkInObj(object); ++i) {
    const int32_t t = axs.NthObjTrk(object, i);
    if (t < 0 || TrackerRow(doc, t).Blip() < 0 || TrackerRow(doc, t).SolvedState() != 1 ||
        TrkAttrInt(doc, t, TRACKER_GOTFAR, 0))
      continue;
    Ext e;
    e.t = t;
    e.P = TrackerRow(doc, t).SolvedPos();
    const int32_t n = std::min(TrackerRow(doc, t).ListCount(TRACKER_HIST), sv.view.last + 1);
    for (int32_t f = std::max(0, sv.view.first); f < n; ++f)
      if (axs.GetTrkHist(t, f).flags & TRK_VALID) {
        if (e.last < 0) e.first = f;
        e.last = f;
      }
    if (e.last <= e.first) continue;
    e.firstRec = axs.GetTrkHist(t, e.first), e.lastRec = axs.GetTrkHist(t, e.last);
    e.fx = Px(e.firstRec.u, sv.W), e.fy = Px(e.firstRec.v, sv.H);
    e.lx = Px(e.lastRec.u, sv.W), e.ly = Px(e.lastRec.v, sv.H);
    const TrackerHist s = axs.GetTrkHist(t, e.first + 1);  // e.first < e.last
    e.second = (s.flags & TRK_VALID) != 0;
    e.sx = Px(s.u, sv.W), e.sy = Px(s.v, sv.H);
    out.push_back(std::move(e));
  }
  return out;
}

// The sweep over the frames from one end in direction dir; false when a frame
// cannot be read (the extensions stop there).
void Sweep(SceneDoc& doc, BlipFrameSource& frames, int32_t shot, std::vector<Ext>& ext, const SolvedView& sv,
           int32_t dir, bool clean, double maxOff, ParallelTaskPool* pool) {
  if (ext.empty()) return;
  int32_t lo = INT32_MAX, hi = INT32_MIN;
  for (const Ext& e : ext) lo = std::min(lo, e.first), hi = std::max(hi, dir > 0 ? e.last : e.first);
  // Forward from the first pattern's frame to the shot's end; backward from
  // the last track's start to the shot's start.
  const int32_t from = dir > 0 ? lo : hi, to = dir > 0 ? sv.view.last : sv.view.first;
  std::unique_ptr<Gray16Image, void (*)(Gray16Image*)> img(AllocGray16Image(sv.W, sv.H), FreeGray16Image);
  if (!img) return;
  RefineFrame prepared;
  for (int32_t f = from; dir > 0 ? f <= to : f >= to; f += dir) {
    // Past every track's end with none going on: done.
    bool more = false;
    for (const Ext& e : ext) more = more || e.alive || (dir > 0 ? f <= e.last : f >= e.first);
    if (!more) break;
    if (!frames.Gray16(doc, shot, f, *img)) {
      for (Ext& e : ext) e.alive = false;
      if (dir > 0) continue;  // patterns on later frames may still be made
      break;
    }
    if (f != to) frames.Request(shot, f + dir);
    PrepareRefineFrame(*img, prepared, pool);
    ExtendFrameTask task(ext, prepared, f, dir, sv, clean, maxOff);
    if (pool)
      pool->Run(task, 0, static_cast<int>(ext.size()), 1);
    else
      task.Run(0, static_cast<int>(ext.size()), 0);
  }
  for (Ext& e : ext) e.alive = false;
}

}  // namespace

std::vector<TrackerExtension> ExtendTrackersWithSolve(SceneDoc& doc, BlipFrameSource& frames, int32_t object,
                                                      bool clean, double maxOffPx, ParallelTaskPool* pool) {
  std::vector<TrackerExtension> out;
  const int32_t shot = ObjectRow(doc, ObjectRow(doc, object).Int(OBJ_PARENT, object)).Shot();
  int32_t W = 0, H = 0;
  if (shot < 0 || !frames.FrameSize(doc, shot, W, H) || W <= 0 || H <= 0) return out;
  SolvedView sv;
  if (!sv.Prepare(doc, object, W, H)) return out;
  std::vector<Ext> ext = Candidates(doc, object, sv);
  ParallelTaskPool* p = pool ? pool : ParallelPool();
  Sweep(doc, frames, shot, ext, sv, +1, clean, maxOffPx, p);
  Sweep(doc, frames, shot, ext, sv, -1, clean, maxOffPx, p);
  TrkAxs& axs = Trk(doc);
  for (const Ext& e : ext) {
    if (e.before.empty() && e.after.empty()) continue;
    Unlocked(doc, e.t, [&] {
      auto put = [&](const Ext::Added& a, const TrackerHist& like) {
        const Point pos(2 * a.x / W - 1, 2 * a.y / H - 1);
        axs.SetTrkFrame(e.t, a.f, (like.flags | TRK_VALID) & ~TRK_KEY, pos, like.fom, true);
      };
      for (const Ext::Added& a : e.after) put(a, e.lastRec);
      for (const Ext::Added& a : e.before) put(a, e.firstRec);
      if (!e.after.empty()) {
        axs.SetTrkEnabled(e.t, e.last + 1, true);
        axs.SetTrkEnabled(e.t, e.after.back().f + 1, false);
      }
      if (!e.before.empty()) axs.SetTrkEnabled(e.t, e.before.back().f, true);
    });
    TrackerExtension x;
    x.tracker = e.t;
    x.first = e.first, x.last = e.last;
    x.before = static_cast<int32_t>(e.before.size()), x.after = static_cast<int32_t>(e.after.size());
    out.push_back(x);
  }
  return out;
}

void UndoTrackerExtensions(SceneDoc& doc, const std::vector<TrackerExtension>& ext) {
  TrkAxs& axs = Trk(doc);
  for (const TrackerExtension& x : ext)
    Unlocked(doc, x.tracker, [&] {
      auto drop = [&](int32_t f) {
        const TrackerHist h = axs.GetTrkHist(x.tracker, f);
        axs.SetTrkFrame(x.tracker, f, h.flags & ~(TRK_VALID | TRK_KEY | TRK_ENABLED), Point(h.u, h.v), 0, true);
      };
      for (int32_t k = 1; k <= x.after; ++k) drop(x.last + k);
      for (int32_t k = 1; k <= x.before; ++k) drop(x.first - k);
      if (x.after > 0) axs.SetTrkEnabled(x.tracker, x.last + 1, false);
      if (x.before > 0) {
        axs.SetTrkEnabled(x.tracker, x.first - x.before, false);
        axs.SetTrkEnabled(x.tracker, x.first, true);
      }
    });
}

bool ShotShutterWindow(const SceneDoc& doc, int32_t shot, double& t0, double& t1) {
  if (shot < 0) return false;
  const ShotRow row(doc, shot);
  const double angle = row.Dbl(SHOT_SHUTTERANGLE, 0.0), phase = row.Dbl(SHOT_SHUTTERPHASE, NAN);
  if (!(angle > 0.0 && angle <= 360.0) || !std::isfinite(phase)) return false;
  t0 = phase / 360.0, t1 = (phase + angle) / 360.0;
  return true;
}

bool SolvedTracksShowBlur(SceneDoc& doc, int32_t object) {
  const int32_t shot = ObjectRow(doc, ObjectRow(doc, object).Int(OBJ_PARENT, object)).Shot();
  const int32_t W = ShotImageWidth(DocShotCacheTable(doc), shot), H = ShotImageHeight(DocShotCacheTable(doc), shot);
  SolvedView sv;
  if (W <= 0 || H <= 0 || !sv.Prepare(doc, object, W, H)) return false;
  TrkAxs& axs = Trk(doc);
  const double gate = BlurGateSpeedPx();
  // Per tracker: its frames' squared errors, slow and fast, and its RMS error.
  struct Errors {
    int32_t n[2] = {0, 0};
    double e2[2] = {0, 0};
    double rms = 0;
  };
  std::vector<Errors> per;
  std::vector<double> rms;
  double t0 = 0.0, t1 = 0.0;
  ShutterMean sm;
  const bool shutter = ShotShutterWindow(doc, shot, t0, t1) && sm.Set(t0, t1);
  for (const Ext& e : Candidates(doc, object, sv)) {
    auto raw = [&](int32_t f, double& x, double& y) {
      if (f < e.first || f > e.last) return false;
      const TrackerHist h = axs.GetTrkHist(e.t, f);
      x = Px(h.u, W), y = Px(h.v, H);
      return (h.flags & TRK_VALID) != 0;
    };
    // At the frame's time, as the solve takes it.
    auto at = [&](int32_t f, double& x, double& y) {
      if (!raw(f, x, y)) return false;
      double ax, ay, bx, by, zx, zy;
      const int32_t c = shutter ? ShutterMean::Centre(f, [&](int32_t g) { return raw(g, ax, ay); }) : -1;
      if (c >= 0 && raw(c - 1, ax, ay) && raw(c, bx, by) && raw(c + 1, zx, zy))
        x -= sm.Offset(ax, bx, zx, f - c), y -= sm.Offset(ay, by, zy, f - c);
      return true;
    };
    Errors r;
    for (int32_t f = e.first; f <= e.last; ++f) {
      double x, y, px, py;
      if (!at(f, x, y) || !sv.At(e.P, f, px, py)) continue;
      // The image speed from the neighbouring frames, as the solve's weighting takes it.
      double s = 0;
      int32_t k = 0;
      for (const int32_t g : {f - 1, f + 1}) {
        double gx, gy;
        if (g >= e.first && g <= e.last && at(g, gx, gy)) s += std::hypot(gx - x, gy - y), ++k;
      }
      if (k == 0) continue;
      const int fast = s / k > gate ? 1 : 0;
      ++r.n[fast];
      r.e2[fast] += (x - px) * (x - px) + (y - py) * (y - py);
    }
    if (r.n[0] + r.n[1] == 0) continue;
    r.rms = std::sqrt((r.e2[0] + r.e2[1]) / (r.n[0] + r.n[1]));
    per.push_back(r), rms.push_back(r.rms);
  }
  if (per.empty()) return false;
  // Trackers the solve weighs down as outliers (over three times the median
  // tracker's error and 0.2 px) do not count.
  std::nth_element(rms.begin(), rms.begin() + rms.size() / 2, rms.end());
  const double limit = std::max(0.2, 3 * rms[rms.size() / 2]);
  int32_t n[2] = {0, 0};
  double e2[2] = {0, 0};
  for (const Errors& r : per)
    if (r.rms <= limit)
      for (int k = 0; k < 2; ++k) n[k] += r.n[k], e2[k] += r.e2[k];
  if (n[0] == 0 || n[1] == 0) return false;
  return BlurGateHolds(n[1], std::sqrt(e2[1] / n[1]), n[0], std::sqrt(e2[0] / n[0]));
}

std::vector<TrackerExtension> ExtendSolvedAutoTrackers(SceneDoc& doc) {
  std::vector<TrackerExtension> all;
  // The objects holding automatic trackers.
  TrkAxs& axs = Trk(doc);
  std::vector<int32_t> objects;
  for (int32_t t = 0; t < axs.TNTracker(); ++t) {
    const int32_t o = TrackerRow(doc, t).Obj();
    if (o >= 0 && TrackerRow(doc, t).Blip() >= 0 &&
        std::find(objects.begin(), objects.end(), o) == objects.end())
      objects.push_back(o);
  }
  std::sort(objects.begin(), objects.end());
  for (const int32_t o : objects) {
    if (doc.solveStop.load() != 0) break;
    if (ObjectRow(doc, o).SolveMode() != SOLVE_AUTO || !SolvedTracksShowBlur(doc, o)) continue;
    const auto t0 = std::chrono::steady_clock::now();
    ShotTableFrames frames(DocShotCacheTable(doc));
    // The footage the blur shows is not clean: the refinement's pattern and
    // checks for such footage.
    const std::vector<TrackerExtension> ext = ExtendTrackersWithSolve(doc, frames, o, false);
    int32_t added = 0;
    for (const TrackerExtension& x : ext) added += x.before + x.after;
    Str name;
    GetObjName(doc, o, name);
    char line[240];
    std::snprintf(line, sizeof line,
                  "%s: the solve shows motion blur: extended %d automatic trackers by %d frames with the solved "
                  "camera (%.1f s)",
                  name.Text(), static_cast<int>(ext.size()), static_cast<int>(added),
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    SolverLogAppend(doc, line);
    all.insert(all.end(), ext.begin(), ext.end());
  }
  return all;
}
