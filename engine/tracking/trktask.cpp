#include "tracking/trktask.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "foundation/parallel.h"
#include "scene/actobj.h"
#include "scene/objects.h"
#include "scene/objtab.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "tracking/autokey.h"
#include "tracking/trkdir.h"

namespace {

TrkTaskHooks gHeadless;
std::atomic<TrkTaskHooks*> gHooks{nullptr};
std::atomic<ParallelTaskPool*> gPool{nullptr};

ParallelTaskPool* Pool() { return TrackingPool(); }

// A worker's context for one frame: the active shot's size and valid
// rectangle, and the stereo partner's rectangle.
void FillCtx(TrkTaskHooks& hooks, TrkTrackHooks& track, SceneDoc& doc, int32_t shot, int32_t frame, int32_t partner,
             TrkTrackCtx& c) {
  c.track = &track;
  c.width = c.height = 0;
  if (shot >= 0) ShotImageSizeAt(DocShotCacheTable(doc), shot, c.width, c.height);
  if (shot >= 0) hooks.ValidRect(doc, shot, frame, c.valid);
  c.shot2 = partner;
  if (partner >= 0) hooks.ValidRect(doc, partner, frame, c.valid2);
}

// Runs the trackers of a list at one frame, one tracker per chunk, each
// worker with its own context and key counter.
class RunTrackerTask : public ParallelTask {
 public:
  // A worker's context and counter, on cache lines of their own: workers
  // writing their neighbours' lines would slow each other.
  struct alignas(64) Worker {
    TrkTrackCtx ctx;
    int32_t keys = 0;
  };

  RunTrackerTask(TrkAxs& axs, TrkTaskHooks& hooks, int32_t frame, const std::vector<int32_t>& list, int32_t workers)
      : axs_(axs), hooks_(hooks), frame_(frame), list_(list), workers(static_cast<size_t>(std::max(workers, 1))) {}
  void Run(int first, int count, int worker) override {
    Worker& w = workers[static_cast<size_t>(worker)];
    for (int i = first; i < first + count; ++i)
      hooks_.TrackFrame(axs_, list_[static_cast<size_t>(i)], frame_, &w.keys, &w.ctx, 0);
  }

 private:
  TrkAxs& axs_;
  TrkTaskHooks& hooks_;
  int32_t frame_;
  const std::vector<int32_t>& list_;

 public:
  std::vector<Worker> workers;
};

// What a tracking step does with one candidate tracker, read from its row.
struct TrkPlan {
  // How a candidate is chosen: a given tracker only needs to exist; a
  // gathered one must also be unlocked and track in the step's direction
  // (and be selected, when only selected trackers track).
  enum Check : uint8_t { kInRange, kEligible, kEligibleSelected };
  bool keep = false;
  bool serial = false;  // neural, or light-invariant pattern matching
  bool planar = false;
  bool useOthers = false;  // its prediction reads the other trackers
  bool linkInForce = false;
  int32_t link = -1;
  int32_t opp = -1;   // the stereo partner tracker
  int64_t stack = 0;  // planar stacking order
};

// Reads the plans of candidate trackers; rows are only read, so the
// candidates split over the workers.
class PlanTrackersTask : public ParallelTask {
 public:
  PlanTrackersTask(TrkAxs& axs, int32_t direction, const std::vector<int32_t>& cand, const std::vector<uint8_t>& check)
      : axs_(axs), direction_(direction), n_(axs.TNTracker()), cand_(cand), check_(check), plans(cand.size()) {}
  void Run(int first, int count, int) override {
    for (int i = first; i < first + count; ++i) {
      const size_t at = static_cast<size_t>(i);
      Plan(cand_[at], check_[at], plans[at]);
    }
  }

 private:
  void Plan(int32_t t, uint8_t check, TrkPlan& q) {
    SceneDoc& doc = axs_.doc;
    if (t < 0 || t >= n_) return;
    if (check != TrkPlan::kInRange) {
      if (axs_.IsTrkLocked(t)) return;
      if (direction_ != 2 && (axs_.IsTrkBackward(t) ? 1 : 0) != direction_) return;
      if (check == TrkPlan::kEligibleSelected && !axs_.IsTrkSelected(t)) return;
    }
    q.keep = true;
    const int32_t type = axs_.GetTrkType(t);
    const int32_t shot = axs_.GetTrkShot(t);
    q.serial = type == TRK_TYPE_NEURAL || (type == TRK_TYPE_MATCH && ShotRow(doc, shot).Int(SHOT_LIMATCH, 0) != 0);
    if (type == TRK_TYPE_PLANAR) {
      q.planar = true;
      q.stack =
          TrackerRow(doc, t).LongId(TRACKER_PLNSTACK);
      return;
    }
    q.useOthers = ShotRow(doc, shot).Int(SHOT_HANDHELD, 0) == 2;
    q.link = TrackerRow(doc, t).Link();
    q.linkInForce = axs_.LinkInForce(t, -1);
    q.opp = axs_.GetTrkOpposite(t);
  }

  TrkAxs& axs_;
  int32_t direction_, n_;
  const std::vector<int32_t>& cand_;
  const std::vector<uint8_t>& check_;

 public:
  std::vector<TrkPlan> plans;
};

class RefineTrackerTask : public ParallelTask {
 public:
  RefineTrackerTask(TrkAxs& axs, TrkTaskHooks& hooks, int32_t frame, const std::vector<int32_t>& list)
      : axs_(axs), hooks_(hooks), frame_(frame), list_(list) {}
  void Run(int first, int count, int) override {
    for (int i = first; i < first + count; ++i) {
      const int32_t t = list_[static_cast<size_t>(i)];
      Point pos;
      double fom;
      const uint32_t flags = axs_.GetTrkFrame(t, frame_, pos, fom, true);
      if ((flags & (TRK_KEY | TRK_VALID)) != (TRK_KEY | TRK_VALID)) continue;
      if (!hooks_.RefineAt(axs_, t, frame_, radius, pos, fom)) continue;
      std::lock_guard<std::mutex> hold(axs_.Lock());
      axs_.SetTrkKey(t, frame_, pos, true);
      axs_.SetTrkFrame(t, frame_, flags, pos, fom, true);
    }
  }
  double radius = 1.0;

 private:
  TrkAxs& axs_;
  TrkTaskHooks& hooks_;
  int32_t frame_;
  const std::vector<int32_t>& list_;
};

void RunOn(ParallelTask& task, int count, int quantum = 1) {
  if (ParallelTaskPool* p = Pool())
    p->Run(task, 0, count, quantum);
  else
    task.Run(0, count, 0);
}

}  // namespace

TrkTaskHooks* SetTrkTaskHooks(TrkTaskHooks* hooks) { return gHooks.exchange(hooks); }
TrkTaskHooks& CurrentTrkTaskHooks() {
  TrkTaskHooks* h = gHooks.load();
  return h ? *h : gHeadless;
}

void TrkTaskHooks::ValidRect(SceneDoc& doc, int32_t shot, int32_t frame, double rect[4]) {
  ShotValidRectNormalized(DocShotCacheTable(doc), shot, frame, rect);
}

bool TrkTaskHooks::IsShotInCamView(SceneDoc& doc, int32_t shot) {
  if (doc.camViews.empty()) {
    if (shot == doc.activeShot) return true;
    const int32_t p = StereoPartnerObject(doc, doc.activeObject);
    return p >= 0 && ObjAttrInt(doc, p, OBJ_SHOT, -1) == shot;
  }
  for (const CamViewLink* v : doc.camViews)
    if (v && v->shot == shot) return true;
  return false;
}

ParallelTaskPool* SetTrackingPool(ParallelTaskPool* pool) { return gPool.exchange(pool); }
ParallelTaskPool* TrackingPool() {
  ParallelTaskPool* p = gPool.load(std::memory_order_acquire);
  return p ? p : ParallelPool();
}

void TrackTrkFrameTask(TrkAxs& axs, int32_t t, int32_t n, int32_t* autoKeys, TrkTrackCtx* ctx, int32_t slot) {
  TrackTrkFrame(axs, t, n, autoKeys, ctx, slot);
}

bool RefineTrkAtTask(TrkAxs& axs, int32_t t, int32_t n, double radius, Point& pos, double& fom) {
  return RefineTrkAt(axs, t, n, radius, pos, fom) != 0;
}

void TrackTrkFrameHook(TrkAxs& axs, int32_t t, int32_t n, int32_t* autoKeys, TrkTrackCtx* ctx, int32_t slot) {
  CurrentTrkTaskHooks().TrackFrame(axs, t, n, autoKeys, ctx, slot);
}

bool IsShotInCamView(SceneDoc& doc, int32_t shot) { return shot >= 0 && CurrentTrkTaskHooks().IsShotInCamView(doc, shot); }

// ---------------------------------------------------------------- tracking at a frame

int32_t TrackTrackers(SceneDoc& doc, int32_t direction, int32_t frame, const std::vector<int32_t>* trackers,
                      TrackStep step) {
  TrkAxs& axs = Trk(doc);
  TrkTaskHooks& hooks = CurrentTrkTaskHooks();
  TrkTrackHooks& track = CurrentTrkTrackHooks();
  const auto shown = [&](int32_t shot) { return shot >= 0 && hooks.IsShotInCamView(doc, shot); };
  if (frame < 0) frame = doc.currentFrame;
  if (direction != 2 && (!step.trackingOn || direction != (step.backwards ? 1 : 0))) return 0;
  const int32_t N = axs.TNTracker();
  const int32_t A = doc.activeObject;
  const int32_t P = A >= 0 ? StereoPartnerObject(doc, A) : -1;
  const int32_t partnerShot = P >= 0 ? ObjAttrInt(doc, P, OBJ_SHOT, -1) : -1;
  std::vector<int32_t> cand;
  std::vector<uint8_t> check;  // per candidate: TrkPlan::Check
  if (trackers) {
    cand = *trackers;
    check.assign(cand.size(), TrkPlan::kInRange);
  } else {
    const bool onlySel = doc.GetSafeType(A_SCENE, SCENE_ONLYSEL) == DT_INT && doc.GetInt(A_SCENE, SCENE_ONLYSEL) != 0;
    if (shown(doc.activeShot)) {
      for (int32_t i = 0; i < axs.NTrkInObj(A); ++i) cand.push_back(axs.NthObjTrk(A, i));
      check.assign(cand.size(), onlySel ? TrkPlan::kEligibleSelected : TrkPlan::kEligible);
    }
    if (partnerShot >= 0 && shown(partnerShot) &&
        ShotRow(doc, partnerShot).Int(SHOT_IMGWIDTH, 0) == ShotRow(doc, doc.activeShot).Int(SHOT_IMGWIDTH, 0) &&
        ShotRow(doc, partnerShot).Int(SHOT_IMGHEIGHT, 0) == ShotRow(doc, doc.activeShot).Int(SHOT_IMGHEIGHT, 0)) {
      std::vector<int32_t> theirs;
      if (onlySel) {
        axs.GetObjSelTrk(P, theirs);
      } else {
        for (int32_t i = 0; i < axs.NTrkInObj(P); ++i) theirs.push_back(axs.NthObjTrk(P, i));
      }
      cand.insert(cand.end(), theirs.begin(), theirs.end());
      check.resize(cand.size(), TrkPlan::kEligible);
    }
  }
  // The trackers' rows are read on the workers; the lists are made from
  // what they read in candidate order.
  PlanTrackersTask plan(axs, direction, cand, check);
  RunOn(plan, static_cast<int>(cand.size()), 16);
  std::vector<int32_t> list;
  std::vector<const TrkPlan*> plans;
  for (size_t i = 0; i < cand.size(); ++i)
    if (plan.plans[i].keep) list.push_back(cand[i]), plans.push_back(&plan.plans[i]);

  // Serial trackers: neural ones and light-invariant pattern ones, up to 10.
  std::vector<size_t> serialAt, restAt;  // indexes into list
  for (size_t i = 0; i < list.size(); ++i) (plans[i]->serial ? serialAt : restAt).push_back(i);
  if (serialAt.size() > 10) {
    restAt.insert(restAt.end(), serialAt.begin(), serialAt.end());
    serialAt.clear();
  }
  std::vector<int32_t> serial;
  for (size_t i : serialAt) serial.push_back(list[i]);
  std::vector<std::pair<int64_t, int32_t>> planar;
  std::vector<size_t> pointAt;
  for (size_t i : restAt) {
    if (plans[i]->planar)
      planar.emplace_back(plans[i]->stack, list[i]);
    else
      pointAt.push_back(i);
  }

  // Every list the step writes is sized first, so nothing grows while workers read.
  for (int32_t t : list) axs.ReserveTrkFrames(t, frame);

  // A tracker whose tracking reads another tracker of this step (a link in
  // force, a stereo partner, or every tracker when the prediction uses the
  // others) runs after the parallel job in list order, so no worker reads a
  // record another one writes and the tracks do not depend on the worker count.
  std::vector<uint8_t> inList(static_cast<size_t>(N), 0);
  for (int32_t t : list) inList[static_cast<size_t>(t)] = 1;
  const auto listed = [&](int32_t u) { return u >= 0 && u < N && inList[static_cast<size_t>(u)]; };
  std::vector<int32_t> free, bound;
  for (size_t i : pointAt) {
    const TrkPlan& q = *plans[i];
    const bool reads = q.useOthers || (q.linkInForce && listed(q.link)) || listed(q.opp);
    (reads ? bound : free).push_back(list[i]);
  }

  int32_t total = 0;
  ParallelTaskPool* pool = Pool();
  const int32_t workers = pool ? pool->Workers() : 0;
  if (workers > 0 && free.size() > 1) {
    RunTrackerTask task(axs, hooks, frame, free, workers);
    for (RunTrackerTask::Worker& w : task.workers)
      FillCtx(hooks, track, doc, doc.activeShot, frame, partnerShot, w.ctx);
    pool->Run(task, 0, static_cast<int>(free.size()), 1);
    for (const RunTrackerTask::Worker& w : task.workers) total += w.keys;
    for (int32_t t : bound) hooks.TrackFrame(axs, t, frame, &total, &task.workers[0].ctx, 0);
  } else {
    // The same order as with workers: the free trackers, then the bound ones.
    TrkTrackCtx c;
    FillCtx(hooks, track, doc, doc.activeShot, frame, partnerShot, c);
    for (int32_t t : free) hooks.TrackFrame(axs, t, frame, &total, &c, 0);
    for (int32_t t : bound) hooks.TrackFrame(axs, t, frame, &total, &c, 0);
  }
  for (int32_t t : serial) hooks.TrackFrame(axs, t, frame, &total, nullptr, 0);
  std::stable_sort(planar.begin(), planar.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [stack, t] : planar) hooks.TrackFrame(axs, t, frame, &total, nullptr, 0);
  hooks.GeoHTrackAll(doc, frame, direction);
  return total;
}

// ---------------------------------------------------------------- mix zone

void RetrackMixZoneDir(TrkAxs& axs, int32_t t, int32_t a, int32_t dir, int32_t slot) {
  SceneDoc& doc = axs.doc;
  const int32_t M = TrackerRow(doc, t).Mix();
  const int32_t shot = axs.GetTrkShot(t);
  if (shot < 0) return;
  const int32_t first = ShotRow(doc, shot).Start(), last = ShotRow(doc, shot).End();
  for (int32_t i = 1; i < M; ++i) {
    const int32_t n = a + i * dir;
    if (n < first || n > last || n < 0) break;
    if (!(axs.GetTrkFlags(t, n) & TRK_PROCESSED) || !axs.IsTrkEnabled(t, n) || axs.FindTrkKey(t, n) >= 0) break;
    TrackTrkFrameHook(axs, t, n, nullptr, nullptr, slot);
  }
}

void RetrackMixZone(TrkAxs& axs, int32_t t, int32_t a, const TrkKeyFollowUp& follow) {
  SceneDoc& doc = axs.doc;
  if (axs.IsTrkLocked(t)) return;
  const int32_t mode = follow.autogen;
  const int32_t o = axs.GetTrkObj(t);
  if ((mode == 2 || (mode == 1 && axs.IsTrkZWT(t))) && axs.TrkKeyCount(t) == 2 &&
      TrackerRow(doc, t).Int(TRACKER_AUTOKEY, 0) != 0 && o >= 0 && ObjectRow(doc, o).PathCount() > 0) {
    GenerateTrkAutoKeys(axs, t);
    return;
  }
  if (!follow.autosmooth || axs.GetTrkType(t) != TRK_TYPE_MATCH || TrackerRow(doc, t).Mix() == 0) return;
  // The prediction of a frame reads the frames behind it in the tracking
  // direction, and a zero-weighted tracker re-solves from its whole track:
  // both read what the other direction rewrites. The two directions run one
  // after the other, the side behind the key first, so the result never
  // depends on timing.
  const int32_t behind = axs.IsTrkBackward(t) ? 1 : -1;
  RetrackMixZoneDir(axs, t, a, behind, 0);
  RetrackMixZoneDir(axs, t, a, -behind, 0);
}

// ---------------------------------------------------------------- fine-tuning

namespace {

struct FineTuneSet {
  std::vector<int32_t> list;
  int32_t shot = -1, first = 0, last = -1;
  double tsize = 0, tasp = 0, usrch = 0, vsrch = 0;
};

FineTuneSet Collect(TrkAxs& axs, int32_t o, bool selectedOnly) {
  SceneDoc& doc = axs.doc;
  FineTuneSet s;
  if (selectedOnly) {
    axs.RebuildSelCache();
    for (int32_t i = 0; i < axs.NSelected(); ++i) s.list.push_back(axs.NthSelected(i));
    s.shot = doc.activeShot;
  } else {
    for (int32_t i = 0; i < axs.NTrkInObj(o); ++i) s.list.push_back(axs.NthObjTrk(o, i));
    s.shot = ObjAttrInt(doc, o, OBJ_SHOT, -1);
  }
  if (s.shot >= 0) {
    s.first = ShotRow(doc, s.shot).Start();
    s.last = ShotRow(doc, s.shot).End();
  }
  s.tsize = SceneRow(doc).Dbl(SCENE_FTUNE_TSIZE, 0.0);
  s.tasp = SceneRow(doc).Dbl(SCENE_FTUNE_TASP, 0.0);
  s.usrch = SceneRow(doc).Dbl(SCENE_FTUNE_USRCH, 0.0);
  s.vsrch = SceneRow(doc).Dbl(SCENE_FTUNE_VSRCH, 0.0);
  return s;
}

void Resize(TrkAxs& axs, int32_t t, const FineTuneSet& s) {
  axs.DelTrkSizeKeys(t, 0, 8);
  axs.SetTrkSizeAspect(t, 0, s.tsize, s.tasp);
  axs.DelTrkSearchKeys(t, 0, 8);
  axs.SetTrkSearch(t, 0, Point(s.usrch, s.vsrch));
}

bool Cancelled(const std::atomic<int32_t>* cancel) { return cancel && cancel->load(std::memory_order_acquire) != 0; }

void Progress(std::atomic<double>* progress, int32_t n, const FineTuneSet& s) {
  // A one-frame range is done when its frame is.
  if (progress) progress->store(s.last > s.first ? 100.0 * (n - s.first) / (s.last - s.first) : 100.0);
}

}  // namespace

int32_t FineTuneTrackers(TrkAxs& axs, int32_t o, bool selectedOnly, bool detachBlips, std::atomic<double>* progress,
                         const std::atomic<int32_t>* cancel) {
  SceneDoc& doc = axs.doc;
  const int32_t spacing =
      doc.GetSafeType(A_SCENE, SCENE_FTUNE_KSPACE) == DT_INT ? doc.GetInt(A_SCENE, SCENE_FTUNE_KSPACE) : 0;
  if (spacing <= 1) return RefineTrackers(axs, o, selectedOnly, progress, cancel);
  const FineTuneSet s = Collect(axs, o, selectedOnly);
  if (s.shot < 0) return 0;
  for (int32_t t : s.list) {
    TrackerEdit(doc, t).SetLocked(false);
    if (detachBlips) axs.ClearTrkBlip(t);
    axs.SetTrkType(t, TRK_TYPE_MATCH);
    Resize(axs, t, s);
    axs.SetTrkMix(t, spacing);
    TrackerEdit(doc, t).SetAutoKey(0);
    for (int32_t k = s.first; k <= s.last;) {
      if (axs.FindTrkKey(t, k) < 0) {
        ++k;
        continue;
      }
      int32_t j = k;
      const int32_t reach = std::min(k + spacing, s.last);
      while (j + 1 <= reach && axs.FindTrkKey(t, j + 1) >= 0) ++j;
      if (j - k >= 2) UnkeyTrkRange(axs, t, k + 1, j - 1);
      k = j > k ? j : k + 1;
    }
  }
  const int32_t handheld = ShotRow(doc, s.shot).Int(SHOT_HANDHELD, 0);
  ShotEdit(doc, s.shot).SetHandheld(3);
  for (int32_t n = s.first; n <= s.last && !Cancelled(cancel); ++n) {
    TrackTrackers(doc, 2, n, &s.list, {});
    Progress(progress, n, s);
  }
  ShotEdit(doc, s.shot).SetHandheld(handheld);
  for (int32_t t : s.list) {
    TrackerEdit(doc, t).SetAutoKey(spacing);
    TrackerEdit(doc, t).SetLocked(true);
  }
  return 0;
}

int32_t RefineTrackers(TrkAxs& axs, int32_t o, bool selectedOnly, std::atomic<double>* progress,
                       const std::atomic<int32_t>* cancel) {
  SceneDoc& doc = axs.doc;
  const FineTuneSet s = Collect(axs, o, selectedOnly);
  if (s.shot < 0) return 0;
  for (int32_t t : s.list) {
    TrackerEdit(doc, t).SetLocked(false);
    Resize(axs, t, s);
  }
  TrkTaskHooks& hooks = CurrentTrkTaskHooks();
  for (int32_t n = s.first; n <= s.last && !Cancelled(cancel); ++n) {
    RefineTrackerTask task(axs, hooks, n, s.list);
    RunOn(task, static_cast<int>(s.list.size()));
    Progress(progress, n, s);
  }
  for (int32_t t : s.list) TrackerEdit(doc, t).SetLocked(true);
  return 0;
}
