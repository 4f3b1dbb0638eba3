// Moving trackers through the preprocessor's warp, and the camera-to-shot
// lens copy.
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/parallel.h"
#include "lens/lensparms.h"
#include "scene/doc.h"
#include "scene/objtab.h"
#include "scene/shotfield.h"
#include "scene/shotpre.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "shots/fetchbuild.h"
#include "shots/prepwarp.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "tracking/gyro.h"
#include "tracking/trkaxs.h"
#include "tracking/trkrec.h"

namespace {

// One frame's mapping over a range of the shot's trackers. Workers read the
// shared plan and write only their own trackers, under the tracker layer's
// write lock.
class ApplyGyroTask final : public ParallelTask {
 public:
  // The list and the plan are held by reference and must outlive the run.
  ApplyGyroTask(TrkAxs& trk, const std::vector<int32_t>& list, int32_t flags, int32_t frame, const PrepWarpPlan& plan)
      : trk_(trk), list_(list), flags_(flags), frame_(frame), plan_(plan) {}

  void Run(int first, int count, int) override {
    for (int i = first; i < first + count; ++i) One(list_[static_cast<size_t>(i)]);
  }

 private:
  bool Map(const Point& p, Point& q) const {
    const double in[2] = {p.x, p.y};
    double out[2] = {0, 0};
    // On failure q is left untouched, so callers must go by the result.
    if (!plan_.MapPoint(flags_, in, out)) return false;
    q = Point(out[0], out[1]);
    return true;
  }

  // Works in three steps: read under the lock, map without it, write under it again. Mapping can
  // thus run in parallel. The gap between the locks does no harm among the workers, because the
  // list names each tracker once and so only one of them handles it.
  void One(int32_t t) {
    Point p, q;
    double fom = 0;
    uint32_t status;
    int32_t key;
    Point k;
    {
      std::lock_guard<std::mutex> g(trk_.Lock());
      status = trk_.GetTrkFrame(t, frame_, p, fom, false);
      key = trk_.FindTrkKey(t, frame_);
      if (key >= 0) k = trk_.GetTrkKeyPos(t, key, false);
    }
    bool mapped = false;
    if (status & TRK_VALID) mapped = Map(p, q);
    Point kq;
    bool keyMapped = false;
    if (key >= 0) {
      // A key that sits exactly on the tracked position reuses its result, so the two stay
      // identical. A key elsewhere, or one on a frame without a mapped position, is mapped by
      // itself.
      if (mapped && k == p) {
        kq = q;
        keyMapped = true;
      } else {
        keyMapped = Map(k, kq);
      }
    }
    std::lock_guard<std::mutex> g(trk_.Lock());
    // A valid position that maps keeps its status and figure of merit; one that does not map keeps
    // its old position under status 1. Frames with neither of the two statuses tested here are not
    // written.
    if (status & TRK_VALID) {
      if (mapped)
        trk_.SetTrkFrame(t, frame_, status, q, fom, false);
      else
        trk_.SetTrkFrame(t, frame_, 1, p, fom, false);
    } else if (status == TRK_VALID_DISABLED) {
      trk_.SetTrkFrame(t, frame_, 1, p, fom, false);
    }
    // A key that could not be mapped stays where it was.
    if (keyMapped) trk_.SetTrkKey(t, frame_, kq, false);
  }

  TrkAxs& trk_;
  const std::vector<int32_t>& list_;
  const int32_t flags_, frame_;
  const PrepWarpPlan& plan_;
};

// Unlocks the listed trackers for the run and locks them again, and keeps
// undo suppressed, on every way out.
class WarpRunGuard {
 public:
  WarpRunGuard(SceneDoc& doc, const std::vector<int32_t>& list) : doc_(doc), list_(list) {
    // One undo record per tracker: its whole row.
    if (doc_.suppress == 0)
      for (int32_t t : list_) TrackerEdit(doc_, t).KeepForUndo();
    // Raised only after the rows are kept, and before the unlocking below, so the per-frame writes
    // add no undo records of their own.
    ++doc_.suppress;
    for (int32_t t : list_) {
      const bool done = TrackerRow(doc_, t).Int(TRACKER_DONE, 0) == 1;
      // Runs parallel to list_, one entry per tracker, so the destructor relocks just those that
      // were locked before.
      done_.push_back(done);
      if (done) TrackerEdit(doc_, t).SetLocked(false);
    }
  }
  // Relocks while undo is still suppressed; lowering the counter first would let the relocking be
  // recorded. The counter, unlike a flag, leaves an outer suppression in force.
  ~WarpRunGuard() {
    for (size_t i = 0; i < list_.size(); ++i)
      if (done_[i]) TrackerEdit(doc_, list_[i]).SetLocked(true);
    --doc_.suppress;
  }
  // A copy would relock the trackers and lower the counter a second time.
  WarpRunGuard(const WarpRunGuard&) = delete;
  WarpRunGuard& operator=(const WarpRunGuard&) = delete;

 private:
  SceneDoc& doc_;
  const std::vector<int32_t>& list_;
  std::vector<bool> done_;
};

}  // namespace

void ApplyShotWarpToTrackers(SceneDoc& doc, int32_t shot, int32_t flags) {
  ShotCacheTable& shots = DocShotCacheTable(doc);
  const int32_t w = ShotReaderWidth(shots, shot), h = ShotReaderHeight(shots, shot);
  const int32_t first = ShotRow(doc, shot).Start(), last = ShotRow(doc, shot).End();
  TrkAxs& trk = Trk(doc);
  std::vector<int32_t> list;
  for (int32_t t = 0; t < trk.TNTracker(); ++t) {
    if (!TrackerRow(doc, t).Valid()) continue;
    const int32_t o = TrackerRow(doc, t).Int(TRACKER_OBJ, 0);
    // The object is checked before its attribute is read. The default of -1 keeps an object
    // without a shot from matching a real one.
    if (ObjectExists(doc, o) && ObjAttrInt(doc, o, OBJ_SHOT, -1) == shot) list.push_back(t);
  }
  // Declared after list, which it refers to, and therefore destroyed before it.
  WarpRunGuard guard(doc, list);
  // Each frame is visited once with a plan of its own, so no position goes through the mapping
  // twice.
  for (int32_t f = first; f <= last; ++f) {
    FetchRequest r;
    BuildFetchRequest(r, doc, shot, f, BOTH_STAGES);
    const std::unique_ptr<PrepWarpPlan> plan(MakePrepWarpPlan(r, FieldOfFrame(doc, shot, f), w, h, 0));
    if (list.empty()) continue;
    ApplyGyroTask task(trk, list, flags, f, *plan);
    RunParallel(task, 0, static_cast<int>(list.size()), 16);
  }
}

bool CopyObjLensToShot(SceneDoc& doc, int32_t shot, int32_t object) {
  const int32_t type = ObjAttrInt(doc, object, OBJ_ADVLENSTYPE, 1);
  // Returns before any edit begins, so a mismatch changes nothing.
  if (type != GetShotPreLensType(doc, shot)) return false;
  // A type outside 1 to 12 has no parameters to copy; the call still succeeds.
  const int32_t n = type >= 1 && type <= 12 ? ShotLensParmCount(type) : 0;
  ShotEdit edit(doc, shot);
  // The lens parameters' key lists, copied slot by slot.
  for (int32_t i = 0; i < n; ++i) {
    const int32_t to = SHOT_ADVPARM0 + i;
    // A slot that already holds a list is emptied and refilled key by key. Otherwise the object's
    // list, if it has one, is cloned whole, so the shot and the object do not share one.
    if (ShotRow(doc, shot).Type(to) == DT_LIS) {
      edit.ClearKeys(to, GenKey{});
    } else if (const ListHdr* src = ObjectRow(doc, object).ParmKeys(i)) {
      edit.SetKeyList(to, src->Clone());
      continue;
    }
    const int32_t keys = ObjectRow(doc, object).ParmKeyCount(i);
    for (int32_t e = 0; e < keys; ++e) edit.SetKey(to, e, ObjectRow(doc, object).ParmKey(i, e));
  }
  return true;
}
