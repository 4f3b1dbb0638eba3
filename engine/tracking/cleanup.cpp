/*
 * Finds solved trackers of one object whose reprojection does not fit, and repairs or deletes
 * them. ObjViewFrames::Prepare turns the shot into per-frame matrices, GatherTrackers collects the
 * solved points and their records, and FrameError measures the distance between a projected point
 * and the tracked one. ComputeThreshold settles what counts as a bad frame before Scan sorts
 * trackers into the lists of CleanupResults. Report, SelectFound and ApplyFixes work from those
 * lists, which hold tracker numbers, so they need a Rescan first and go stale once trackers are
 * deleted.
 */
#include "tracking/cleanup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/parallel.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/delete.h"
#include "scene/map3d.h"
#include "scene/objaxs.h"
#include "scene/objlens.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"
#include "tracking/trkimp.h"

namespace {

double Len(const Vector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
// A zero vector comes back unchanged, which avoids dividing by zero.
Vector Unit(const Vector& v) {
  const double l = Len(v);
  return l > 0 ? v / l : v;
}
// Row-vector product with the rotation rows only.
Vector Rotate(const Vector& p, const Transform& t) {
  // Leaving out the translation row suits far points: they are directions, so moving the camera
  // must not shift them.
  return Vector(p.x * t.m[0][0] + p.y * t.m[1][0] + p.z * t.m[2][0], p.x * t.m[0][1] + p.y * t.m[1][1] + p.z * t.m[2][1],
                p.x * t.m[0][2] + p.y * t.m[1][2] + p.z * t.m[2][2]);
}

void RunOn(ParallelTaskPool* pool, ParallelTask& task, int count, int quantum) {
  if (pool)
    pool->Run(task, 0, count, quantum);
  else
    RunParallel(task, 0, count, quantum);
}
// The tasks size their per-worker storage with this count, so it must come from the same pool that
// RunOn uses. A count of 0 makes the callers run the task inline.
int Workers(ParallelTaskPool* pool) { return pool ? pool->Workers() : ParallelWorkerCount(); }

// The frames of tracker t that the scan looks at, read in place.
int32_t HistFrames(SceneDoc& doc, const ObjViewFrames& v, int32_t t, const TrackerHist*& h) {
  // Clips to both the shot and the stored history: with 100 records, a shot starting at 10 and 150
  // frames, min(150, 90) gives 90. h points at record 0, not at the shot's first frame, so readers
  // index it with view.first + i.
  const int32_t cnt = TrackerRow(doc, t).HistCount();
  const int32_t n = std::min(v.Frames(), cnt - v.first);
  h = n > 0 ? TrackerRow(doc, t).HistRecords() : nullptr;
  return h ? n : 0;
}

}  // namespace

// ---------------------------------------------------------------- view frames

bool ObjViewFrames::Prepare(SceneDoc& doc, int32_t o, bool projective360) {
  // Cleared first, so that each early return below leaves the view marked as not prepared.
  prepared = false;
  object = o;
  camera = ObjectRow(doc, o).Int(OBJ_PARENT, o);
  if (ObjectRow(doc, o).PathCount() <= 0 && ObjectRow(doc, o).SeedPathCount() <= 0)
    return false;
  const int32_t c = camera;
  shot = ObjectRow(doc, c).Shot();
  if (shot < 0 || shot >= TableRows(doc, A_SHOT)) return false;
  first = ShotRow(doc, shot).Start();
  last = ShotRow(doc, shot).End();
  aspect = ShotRow(doc, shot).Aspect(1.0);
  is360 = ShotRow(doc, shot).Spherical();
  width = CurrentMap3DHooks().ShotImageWidth(doc, shot);
  halfWidth = width / 2;
  perFrameLens = ObjAdvParmsAnimated(doc, c);
  // Only one of lens and lensAt is filled, depending on perFrameLens, and Project makes its choice
  // by the same flag.
  lensAt.clear();
  if (!perFrameLens) {
    SolverLensParms rec;
    GetObjLensModel(doc, c, 0, rec);
    lens.Setup(rec, aspect);
  }
  const int32_t n = std::max(0, Frames());
  M.assign(static_cast<size_t>(n), Transform());
  // An all-zero matrix marks a frame without a pose. Points then project to depth 0, which Project
  // rejects, and in the 360-degree branch of FrameError the zero length gives a NaN, which is
  // rejected too.
  for (Transform& t : M)
    for (auto& r : t.m) r[0] = r[1] = r[2] = 0;
  camPos.assign(static_cast<size_t>(n), Vector(0, 0, 0));
  fov.assign(static_cast<size_t>(n), 0.0);
  k.assign(static_cast<size_t>(n), 0.0);
  anaDist.assign(static_cast<size_t>(n), 0.0);
  if (perFrameLens) lensAt.resize(static_cast<size_t>(n));
  const bool hasFovHist = ObjectRow(doc, c).FovCount() > 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t f = first + i;
    const size_t z = static_cast<size_t>(i);
    if (perFrameLens) GetObjLensModel(doc, c, f, lensAt[z]);
    KeyedTransform to;
    // Skipping keeps the zero matrix for this frame.
    if (!GetObjTransform(doc, o, f, to, 2)) continue;
    double fv = 0;
    if (hasFovHist)
      GetObjFovHistKey(doc, c, f, fv);
    else
      GetObjFovSeedKey(doc, c, f, fv);
    fov[z] = fv;
    // Focal factor for a half-width of 1: a 90-degree field of view gives 1 / tan(45 degrees) = 1.
    k[z] = 1.0 / std::tan(fv / 2);
    anaDist[z] = GetObjAnaDist(doc, c, f);
    Transform V;
    if (o == c) {
      camPos[z] = to.xf.Origin();
      V = Transform::Inverse(to.xf);
    } else {
      KeyedTransform tc;
      if (!GetObjTransform(doc, c, f, tc, 2)) continue;
      // The solved points are in the object's coordinates, so the camera's origin is taken out of
      // world space into them.
      camPos[z] = tc.xf.Origin() * Transform::Inverse(to.xf);
      // Row vectors multiply from the left: object to world first, then world to camera.
      V = to.xf * Transform::Inverse(tc.xf);
    }
    // A 360-degree view keeps the bare pose, because FrameError compares directions there instead
    // of image points.
    if (is360 && !projective360) {
      M[z] = V;
    } else {
      // The camera looks along -z, so negating z makes depth positive in front. With k = 1, the
      // camera-space point (1, 0, -2) becomes (1, 0, 2) and Project divides it to u = 0.5.
      Transform P;
      for (auto& r : P.m) r[0] = r[1] = r[2] = 0;
      P.m[0][0] = k[z];
      P.m[1][1] = -k[z] * aspect;
      P.m[2][2] = -1;
      M[z] = V * P;
    }
  }
  prepared = true;
  return true;
}

// f must lie within first..last of a prepared view, since it indexes the per-frame arrays
// directly.
bool ObjViewFrames::Project(const Vector& P, bool far, int32_t f, Point& out) const {
  const size_t z = static_cast<size_t>(f - first);
  const Transform& m = M[z];
  const Vector p = far ? Rotate(P, m) : P * m;
  // The anamorphic distance shifts the depth used for the vertical axis only; for a far point,
  // which has no finite distance, it is dropped.
  const double a = far ? 0.0 : anaDist[z];
  const double depth = p.z;
  // Both values are divisors below, so both have to be positive.
  if (depth <= 0 || depth + a <= 0) return false;
  const Point und(p.x / depth, p.y / (depth + a));
  if (perFrameLens) {
    // The engine is a local built from this frame's record, so workers projecting different frames
    // at once do not share one.
    SolverLensEng e;
    e.InitUndistorted(aspect);
    e.parms = lensAt[z];
    e.SelectKernels();
    out = e.Distort(und, k[z]);
  } else {
    out = lens.Distort(und, k[z]);
  }
  return true;
}

// ---------------------------------------------------------------- results

void CleanupResults::Reset() { *this = CleanupResults(); }

// Appends lists and adds counters but leaves threshold alone, as the workers' copies were set from
// this object's value.
void CleanupResults::Merge(const CleanupResults& o) {
  badFrames.insert(badFrames.end(), o.badFrames.begin(), o.badFrames.end());
  badTrk.insert(badTrk.end(), o.badTrk.begin(), o.badTrk.end());
  farish.insert(farish.end(), o.farish.begin(), o.farish.end());
  shortLived.insert(shortLived.end(), o.shortLived.begin(), o.shortLived.end());
  highErr.insert(highErr.end(), o.highErr.begin(), o.highErr.end());
  unsolved.insert(unsolved.end(), o.unsolved.begin(), o.unsolved.end());
  validTotal += o.validTotal;
  behindCount += o.behindCount;
  unsolvedCount += o.unsolvedCount;
}

// ---------------------------------------------------------------- the tool

CleanupTool::CleanupTool(SceneDoc& d, ParallelTaskPool* p) : doc(d), axs(Trk(d)), pool(p) {}
CleanupTool::~CleanupTool() = default;

// A seed path alone is enough for Prepare but not here, so a view can be prepared while the object
// still counts as unsolved.
bool CleanupTool::Solved() const { return object >= 0 && ObjectRow(doc, object).PathCount() > 0; }

// The order matters: gathering clips histories to the prepared view, and the scan compares against
// the computed threshold. For an unsolved object the gathering still runs, so the unsolved list is
// filled for the report.
void CleanupTool::Rescan(int32_t o) {
  results.Reset();
  nBad = nFar = nShort = nHiErr = 0;
  PrepareFrames(o);
  GatherTrackers();
  if (Solved() && view.prepared) {
    ComputeThreshold();
    Scan();
  }
}

void CleanupTool::PrepareFrames(int32_t o) {
  object = o;
  view.Prepare(doc, o, false);
}

void CleanupTool::GatherTrackers() {
  // These four vectors run in parallel: one index k means the same tracker in each of them, so
  // they are cleared and pushed together.
  solved.clear(), hist.clear(), histFrames.clear(), totalErr.clear();
  const int32_t n = axs.NTrkInObj(object);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t t = axs.NthObjTrk(object, i);
    // The filters exclude one another. Selected-only wins over auto-only, and ISZWT trackers are
    // dropped only when neither is set, so a selected one does get scanned.
    if (settings.fixes & TCFIX_ONLYSEL) {
      if (!TrkAttrInt(doc, t, TRACKER_ISSEL, 0)) continue;
    } else if (settings.fixes & TCFIX_AUTOONLY) {
      if (TrackerRow(doc, t).Blip() < 0) continue;
    } else if (TrkAttrInt(doc, t, TRACKER_ISZWT, 0)) {
      continue;
    }
    // A tracker in any state other than 0 or 1 enters neither list.
    const int32_t st = TrackerRow(doc, t).SolvedState();
    if (st == 1) {
      const Vector P = TrackerRow(doc, t).SolvedPos();
      solved.push_back({P, t, TrkAttrInt(doc, t, TRACKER_GOTFAR, 0)});
      const TrackerHist* h = nullptr;
      histFrames.push_back(view.prepared ? HistFrames(doc, view, t, h) : 0);
      hist.push_back(h);
      totalErr.push_back(TrackerRow(doc, t).Error());
    } else if (st == 0) {
      results.unsolved.push_back(t);
      ++results.unsolvedCount;
    }
  }
}

// Both branches return an error in units of half the image width, so callers multiply by halfWidth
// to get hpix. f must be a frame of the view.
bool CleanupTool::FrameError(const CleanupTrk& e, int32_t f, const Point& uv, double& err) const {
  const size_t z = static_cast<size_t>(f - view.first);
  if (view.is360) {
    const Transform& m = view.M[z];
    const Vector p = e.far ? Rotate(e.solved, m) : e.solved * m;
    // u = -1..1 spans the full turn and v = -1..1 the half turn from pole to pole; (0, 0) gives
    // the direction (0, 0, -1), straight ahead.
    const double lon = M_PI * uv.x, lat = M_PI / 2 * uv.y;
    const Vector d(std::cos(lat) * std::sin(lon), -std::sin(lat), -std::cos(lat) * std::cos(lon));
    // The cross product over both lengths is the sine of the angle, close to the angle itself when
    // small. Half the width covers pi radians, hence the division: 0.01 radians is about 0.0032,
    // or 3.1 hpix at a half-width of 960.
    err = Len(Cross(d, p)) / (Len(d) * Len(p)) / M_PI;
    return !std::isnan(err);
  }
  Point q;
  if (!view.Project(e.solved, e.far != 0, f, q)) return false;
  const double du = uv.x - q.x, dv = uv.y - q.y;
  // v is normalised to the half height, so dividing by the aspect brings it to half-width units:
  // at aspect 2, a dv of 0.02 counts as 0.01.
  err = std::sqrt(du * du + dv * dv / (view.aspect * view.aspect));
  return true;
}

namespace {

// Builds a histogram of the errors with 400 bins for each worker. Each worker adds to its own row,
// so no locking is needed, and ComputeThreshold sums the rows afterwards.
class HistTask : public ParallelTask {
 public:
  // At least one row exists even with no workers, because the inline run uses worker 0.
  HistTask(const CleanupTool& tool, int workers) : tool_(tool), bins(static_cast<size_t>(std::max(1, workers)) * 400) {}
  void Run(int first, int count, int worker) override {
    int32_t* row = &bins[static_cast<size_t>(worker) * 400];
    for (int i = first; i < first + count; ++i) Count(static_cast<size_t>(i), row);
  }
  void Count(size_t k, int32_t* row) const {
    const CleanupTrk& e = tool_.solved[k];
    const TrackerHist* h = tool_.hist[k];
    const int32_t n = tool_.histFrames[k];
    for (int32_t i = 0; i < n; ++i) {
      const TrackerHist& r = h[tool_.view.first + i];
      if (!(r.flags & TRK_VALID)) continue;
      double err;
      if (!tool_.FrameError(e, tool_.view.first + i, Point(r.u, r.v), err)) continue;
      const double E = err * tool_.view.halfWidth;
      // Bins are 0.05 hpix wide: an error of 1.23 gives 24.6 and lands in bin 24. The last bin
      // collects everything from 19.95 hpix up.
      const int64_t b = std::min<int64_t>(399, static_cast<int64_t>(E * 20));
      ++row[b];
    }
  }
  const CleanupTool& tool_;
  std::vector<int32_t> bins;
};

class ScanTask : public ParallelTask {
 public:
  ScanTask(const CleanupTool& tool, int workers) : tool_(tool), res(static_cast<size_t>(std::max(1, workers))) {
    // ScanTracker reads the threshold from the results it writes to, so each worker's copy needs
    // it before the run.
    for (CleanupResults& r : res) r.threshold = tool.results.threshold;
  }
  void Run(int first, int count, int worker) override {
    for (int i = first; i < first + count; ++i)
      tool_.ScanTracker(static_cast<size_t>(i), res[static_cast<size_t>(worker)]);
  }
  const CleanupTool& tool_;
  std::vector<CleanupResults> res;
};

}  // namespace

// In percentage mode badFrameThres is the share of frames to call bad, and the matching hpix limit
// has to be found from the errors themselves.
void CleanupTool::ComputeThreshold() {
  if (!(settings.fixes & TCFIX_PERCENT)) {
    results.threshold = settings.badFrameThres;
    return;
  }
  const int w = Workers(pool);
  HistTask task(*this, w);
  const int n = static_cast<int>(solved.size());
  if (w == 0)
    task.Run(0, n, 0);
  else
    RunOn(pool, task, n, 10);
  int64_t bins[400] = {};
  int64_t total = 0;
  for (size_t i = 0; i < task.bins.size(); ++i) bins[i % 400] += task.bins[i], total += task.bins[i];
  const int64_t wanted = std::llround(static_cast<double>(total) * settings.badFrameThres * 0.01);
  int64_t S = 0;
  int32_t b = 399;
  // Walks down from the largest errors until more than the wanted number is passed. With 1000
  // errors and 2 percent, wanted is 20; if the bins above 60 hold 15 and bin 60 holds 10, the sum
  // 25 stops there and the threshold is 3.0.
  for (; b >= 0; --b) {
    S += bins[b];
    if (S > wanted) break;
  }
  // b falls to -1 when the sum never exceeds wanted, as with no errors at all, and the threshold
  // is then 0.
  results.threshold = b >= 0 ? b / 20.0 : 0.0;
}

// Classifies one tracker, which may end up in several lists. V counts valid frames, Q those with a
// measurable error, B the bad ones and X those behind the camera. It writes only to R, so workers
// can scan different trackers at once.
void CleanupTool::ScanTracker(size_t k, CleanupResults& R) const {
  const CleanupTrk& e = solved[k];
  int32_t V = 0, B = 0, Q = 0, X = 0;
  std::vector<Vector> dirs;
  Vector dsum(0, 0, 0);
  double fovSum = 0;
  const TrackerHist* h = hist[k];
  const int32_t n = histFrames[k];
  for (int32_t i = 0; i < n; ++i) {
    const int32_t f = view.first + i;
    const TrackerHist& r = h[f];
    if (!(r.flags & TRK_VALID)) continue;
    ++V;
    double err;
    const bool ok = FrameError(e, f, Point(r.u, r.v), err);
    if (!ok) {
      if (!view.is360) ++X;  // a 360-degree frame without a pose is neither bad nor good
      continue;
    }
    ++Q;
    const double E = err * view.halfWidth;
    if (E > R.threshold) {
      R.badFrames.push_back({e.tracker, f});
      ++B;
    } else {
      // Only good frames feed the parallax test, so that bad tracking does not distort it.
      const Vector d = Unit(e.solved - view.camPos[static_cast<size_t>(i)]);
      dirs.push_back(d);
      dsum += d;
      fovSum += view.fov[static_cast<size_t>(i)];
    }
  }
  R.validTotal += V;
  // A tracker with no measurable frame and at least one behind the camera joins the unsolved list
  // although it has a solved position.
  if (Q == 0 && X > 0) R.unsolved.push_back(e.tracker), ++R.behindCount;
  if (B > 0) R.badTrk.push_back(e.tracker);
  // Ten valid frames with five bad leave 5, which is short-lived at a minimum of 6.
  if (V - B < settings.minFrames) R.shortLived.push_back(e.tracker);
  const double terr = totalErr[k];
  // The stored total error is normalised, so the hpix limit is divided by the half-width: 2.0 /
  // 960 is about 0.0021. The test on V prevents a division by zero.
  if ((V > 0 && static_cast<double>(B) / V >= settings.badFrac) || terr >= settings.totalErr / view.halfWidth)
    R.highErr.push_back(e.tracker);
  // Estimates how far the point appears to shift as the camera moves; a small shift means its
  // distance is poorly determined. Trackers already far are left out.
  if (!dirs.empty() && !e.far) {
    const Vector m = Unit(dsum);
    // The helper axis is switched when m runs close to z, because a cross product of nearly
    // parallel vectors has almost no length.
    Vector a1 = std::fabs(m.z) > 0.7 ? Cross(m, Vector(1, 0, 0)) : Cross(m, Vector(0, 0, 1));
    a1 = Unit(a1);
    const Vector a2 = Unit(Cross(a1, m));
    double c = 0;
    for (const Vector& d : dirs) {
      const Vector q = d - m;
      c = std::max(c, std::sqrt(Dot(a1, q) * Dot(a1, q) + Dot(a2, q) * Dot(a2, q)));
    }
    const double meanFov = fovSum / static_cast<double>(dirs.size());
    // Twice the largest deviation, divided by the view's chord per pixel. At 60 degrees the chord
    // is 1, so with a width of 1920 and c = 0.001 the shift is 3.84, below a limit of 5. A single
    // good frame gives about 0.
    const double shift = 2 * c / (2 * std::sin(meanFov / 2) / view.width);
    if (shift < settings.minShift) R.farish.push_back(e.tracker);
  }
}

// Adds to results without clearing them, so a Reset must come first, as in Rescan. The order of
// trackers after a pooled run depends on which worker took them, but each tracker's bad frames
// stay together, which FixBadFrames relies on.
void CleanupTool::Scan() {
  const int w = Workers(pool);
  const int n = static_cast<int>(solved.size());
  if (w == 0) {
    for (size_t k = 0; k < solved.size(); ++k) ScanTracker(k, results);
  } else {
    ScanTask task(*this, w);
    RunOn(pool, task, n, 10);
    for (const CleanupResults& r : task.res) results.Merge(r);
  }
  nBad = static_cast<int32_t>(results.badFrames.size());
  nFar = static_cast<int32_t>(results.farish.size());
  nShort = static_cast<int32_t>(results.shortLived.size());
  nHiErr = static_cast<int32_t>(results.highErr.size());
}

// Works through badFrames grouped by tracker. A locked tracker is unlocked at its first bad frame
// and locked again when the next tracker begins, or after the loop for the last one.
void CleanupTool::FixBadFrames(bool disable) {
  int32_t prev = -1;
  bool relock = false;
  bool bwd = false;
  for (const BadFrame& b : results.badFrames) {
    const int32_t t = b.tracker, f = b.frame;
    if (t != prev) {
      if (prev >= 0 && relock) TrackerEdit(doc, prev).SetLocked(true);
      relock = false;
      bwd = axs.IsTrkBackward(t);
      if (axs.IsTrkLocked(t)) TrackerEdit(doc, t).SetLocked(false), relock = true;
      prev = t;
    }
    // The record and position are read before the key is deleted and enabling changes, so that the
    // frame can be written back with its old position.
    const TrackerHist stored = axs.GetTrkHist(t, f);
    Point pos;
    double fom;
    axs.GetTrkFrame(t, f, pos, fom, true);
    const int32_t key = axs.FindTrkKey(t, f);
    if (key >= 0) axs.DelTrkKey(t, key);
    uint32_t flags;
    if (disable) {
      // The neighbour in the tracking direction: for frame 20 it is 21 forward and 19 backward. If
      // it was enabled, it is enabled again after f is switched off, so that only f is disabled.
      const int32_t g = bwd ? f - 1 : f + 1;
      if (g >= view.first && g <= view.last && axs.IsTrkEnabled(t, g)) {
        axs.SetTrkEnabled(t, f, false);
        axs.SetTrkEnabled(t, g, true);
      } else {
        axs.SetTrkEnabled(t, f, false);
      }
      flags = 1;
    } else {
      // The stored flags, not the reported ones (no reported-only bits).
      flags = stored.flags;
    }
    // The frame keeps its position but is no longer valid or a key.
    axs.SetTrkFrame(t, f, flags & ~(TRK_VALID | TRK_KEY), pos, fom, true);
  }
  if (prev >= 0 && relock) TrackerEdit(doc, prev).SetLocked(true);
}

void CleanupTool::DeleteFound() {
  std::vector<int32_t> del;
  const int32_t fx = settings.fixes;
  if (fx & TCFIX_SHORT) del.insert(del.end(), results.shortLived.begin(), results.shortLived.end());
  if (fx & TCFIX_HIERR) del.insert(del.end(), results.highErr.begin(), results.highErr.end());
  if (fx & TCFIX_UNSOLVED) del.insert(del.end(), results.unsolved.begin(), results.unsolved.end());
  if ((fx & TCFIX_FAR) && !(fx & TCFIX_MAKEFAR)) del.insert(del.end(), results.farish.begin(), results.farish.end());
  // A tracker can be in several lists: {4, 7} and {7, 9} become 4, 7, 9. One call deletes them
  // all, since the numbers of later trackers shift after a deletion.
  std::sort(del.begin(), del.end());
  del.erase(std::unique(del.begin(), del.end()), del.end());
  if (!del.empty()) DeleteTrackers(doc, del.data(), static_cast<int32_t>(del.size()));
}

// Deletion follows the other tracker edits because those still use the numbers found by the scan.
void CleanupTool::ApplyFixes() {
  if (!Solved()) return;
  const int32_t fx = settings.fixes;
  if (fx & TCFIX_BAD) FixBadFrames((fx & TCFIX_DISABLE) != 0);
  if ((fx & TCFIX_FAR) && (fx & TCFIX_MAKEFAR))
    for (int32_t t : results.farish) TrackerEdit(doc, t).SetWantFar(true);
  DeleteFound();
  if ((fx & TCFIX_CLEARBLIPS) && view.shot >= 0) doc.MakeNode(A_BLIP, view.shot);
}

// Adds one line for each chosen fix, from the counts of the last scan. A tracker in two lists is
// counted in both lines.
void CleanupTool::Report(Str& text) const {
  const int32_t fx = settings.fixes;
  char line[160];
  auto add = [&](const char* s) {
    // The text is copied first because Format writes into the same string that it would be
    // reading.
    Str t;
    t.Assign(text.Text());
    text.Format("%s%s", t.Text(), s);
  };
  if (fx & TCFIX_UNSOLVED)
    std::snprintf(line, sizeof line, "Deleted %d unsolved/behind trackers\n", static_cast<int>(results.unsolved.size())),
        add(line);
  if (fx & TCFIX_SHORT) std::snprintf(line, sizeof line, "Deleted %d short-lived trackers\n", nShort), add(line);
  if (fx & TCFIX_HIERR) std::snprintf(line, sizeof line, "Deleted %d high-error trackers\n", nHiErr), add(line);
  if ((fx & TCFIX_FAR) && (fx & TCFIX_MAKEFAR))
    std::snprintf(line, sizeof line, "Made %d far-ish trackers far\n", nFar), add(line);
  if ((fx & TCFIX_FAR) && !(fx & TCFIX_MAKEFAR))
    std::snprintf(line, sizeof line, "Deleted %d far-ish trackers\n", nFar), add(line);
  if ((fx & TCFIX_BAD) && (fx & TCFIX_PERCENT))
    std::snprintf(line, sizeof line, "Deleted %d bad frames (@%.2lfhpix)\n", nBad, results.threshold), add(line);
  // Without percentage mode the share is worked out here: 5 bad of 200 valid frames print as 2.5%.
  if ((fx & TCFIX_BAD) && !(fx & TCFIX_PERCENT))
    std::snprintf(line, sizeof line, "Deleted %d bad frames (%.1lf%%)\n", nBad,
                  results.validTotal > 0 ? 100.0 * nBad / results.validTotal : 0.0),
        add(line);
  if (fx & TCFIX_CLEARBLIPS) add("Blips cleared (can't Peel or Add Many after this)\n");
}

// Replaces the selection with the union of the lists chosen in showing.
void CleanupTool::SelectFound() {
  const int32_t s = settings.showing;
  axs.ClearTrkSelection();
  auto sel = [&](const std::vector<int32_t>& l) {
    for (int32_t t : l) axs.SetTrkSelected(t, true);
  };
  if (s & TCSHOW_BADTRK) sel(results.badTrk);
  if (s & TCSHOW_FAR) sel(results.farish);
  if (s & TCSHOW_SHORT) sel(results.shortLived);
  if (s & TCSHOW_HIERR) sel(results.highErr);
  if (s & TCSHOW_UNSOLVED) sel(results.unsolved);
}

void CleanupTool::LoadFromScene() {
  // An attribute that is absent or of another type falls back to the default in CleanupSettings,
  // so a scene without stored settings still loads a full set.
  auto dbl = [&](int32_t a, double d) {
    return doc.GetSafeType(A_SCENE, a) == DT_DBL ? doc.GetDouble(A_SCENE, a) : d;
  };
  auto in = [&](int32_t a, int32_t d) { return doc.GetSafeType(A_SCENE, a) == DT_INT ? doc.GetInt(A_SCENE, a) : d; };
  const CleanupSettings d;
  settings.badFrameThres = dbl(SCENE_TC_UITHRES, d.badFrameThres);
  settings.badFrac = dbl(SCENE_TC_HIERR, d.badFrac);
  settings.totalErr = dbl(SCENE_TC_NETERR, d.totalErr);
  settings.minFrames = in(SCENE_TC_SHORT, d.minFrames);
  settings.minShift = dbl(SCENE_TC_FARISH, d.minShift);
  settings.fixes = in(SCENE_TC_FIXES, d.fixes);
  settings.showing = in(SCENE_TC_SHOWING, d.showing);
}

void CleanupTool::SaveToScene() {
  doc.SetDouble(settings.badFrameThres, A_SCENE, SCENE_TC_UITHRES);
  doc.SetDouble(settings.badFrac, A_SCENE, SCENE_TC_HIERR);
  doc.SetDouble(settings.totalErr, A_SCENE, SCENE_TC_NETERR);
  doc.SetInt(settings.minFrames, A_SCENE, SCENE_TC_SHORT);
  doc.SetDouble(settings.minShift, A_SCENE, SCENE_TC_FARISH);
  doc.SetInt(settings.fixes, A_SCENE, SCENE_TC_FIXES);
  doc.SetInt(settings.showing, A_SCENE, SCENE_TC_SHOWING);
  doc.SetInt(1, A_SCENE, SCENE_TC_VALID);
}

void CleanupTool::LoadFromPrefs() {
  settings.badFrameThres = PrefDouble(PREF_tc_uithres);
  settings.badFrac = PrefDouble(PREF_tc_hierr);
  settings.totalErr = PrefDouble(PREF_tc_neterr);
  settings.minFrames = PrefInt(PREF_tc_short);
  settings.minShift = PrefDouble(PREF_tc_farish);
  settings.fixes = PrefInt(PREF_tc_fixes);
  settings.showing = PrefInt(PREF_tc_showing);
}

void CleanupTool::SaveToPrefs() const {
  // The values are passed by position, so their order has to match what SaveCleanupPrefs expects;
  // a swap of two doubles would still compile.
  SaveCleanupPrefs({settings.badFrameThres, settings.badFrac, settings.totalErr, settings.minFrames, settings.minShift,
                    settings.fixes, settings.showing});
}

void RunTrackerCleanup(SceneDoc& doc, int32_t o, Str& report) {
  CleanupTool tool(doc);
  tool.LoadFromScene();
  tool.Rescan(o);
  if (!tool.Solved()) {
    // Nothing is applied to an unsolved object: say so instead of counts.
    Str t;
    t.Assign(report.Text());
    report.Format("%sNothing applied: the camera/object is not solved (%d unsolved trackers)\n", t.Text(),
                  static_cast<int>(tool.results.unsolved.size()));
  } else {
    tool.Report(report);
    tool.ApplyFixes();
  }
  // Stored in both cases, so defaults used for absent attributes become part of the scene.
  tool.SaveToScene();
}
