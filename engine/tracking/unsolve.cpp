/*
 * Demotes solved path samples of one object from SAMPLE_KEY to SAMPLE_VALID and clears trackers
 * that lose their support. A run loads the solved frames and eligible trackers into members,
 * demotes the requested range, then repeats the tracker pass and, where allowed, the continuity
 * check until a round returns zero. The steps share per-frame flags, so the range has to be
 * demoted before the checks run. Refilling the path, setting the solve mode and writing the report
 * come last.
 */
#include "tracking/unsolve.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"

namespace {

// Serves a single Run: Prepare appends to trackers_ and nothing resets the totals, so a second
// call would list trackers again and add to the old counts.
class UnsolveRun {
 public:
  UnsolveRun(SceneDoc& doc, int32_t o, int32_t n, int32_t mode, int32_t all, int32_t minFrames, int32_t minTrackers)
      : doc_(doc), axs_(Trk(doc)), o_(o), n_(n), mode_(mode), all_(all != 0), minFrames_(minFrames),
        minTrackers_(minTrackers) {}

  std::string Run();

 private:
  bool Prepare();
  int32_t UnsolveFrames(int32_t a, int32_t b);
  int32_t TrackerPass();
  int32_t ContinuityCheck();
  int32_t CountDiscontinuities();
  // Listed trackers valid (reported) at both frames.
  int32_t SharedTrackers(int32_t f, int32_t g);
  int32_t Solved(int32_t f) const { return f >= 0 && f < static_cast<int32_t>(solved_.size()) && solved_[f]; }

  SceneDoc& doc_;
  TrkAxs& axs_;
  int32_t o_, n_, mode_;
  bool all_;
  int32_t minFrames_, minTrackers_;
  int32_t solveMode_ = 0;
  bool tripod_ = false, survey_ = false;
  int32_t start_ = 0, end_ = -1;
  // Tracker indices; an entry becomes -1 once its tracker has lost its solution, and later passes
  // skip it.
  std::vector<int32_t> trackers_;
  // Both are indexed by absolute frame, not from start_. unsolved_ really means touched: the frame
  // was demoted or lost a tracker, so a frame can have both flags set.
  std::vector<uint8_t> solved_, unsolved_;
  std::vector<int32_t> count_;
  int32_t framesDone_ = 0, trackersDone_ = 0, discontinuities_ = 0;
};

// Only reads the document. Every false return comes before any edit, which lets Run answer an
// empty report with nothing changed.
bool UnsolveRun::Prepare() {
  solveMode_ = ObjAttrInt(doc_, o_, OBJ_SOLVEMD, 0);
  tripod_ = IsTripodMode(solveMode_);
  const int32_t shot = ObjAttrInt(doc_, o_, OBJ_SHOT, -1);
  if (shot < 0 || shot >= TableRows(doc_, A_SHOT)) return false;
  start_ = std::max(0, ShotRow(doc_, shot).Start());
  end_ = ShotRow(doc_, shot).End();
  survey_ = ShotRow(doc_, shot).IsSurvey();
  if (end_ < start_) return false;

  for (int32_t i = 0; i < axs_.NTrkInObj(o_); ++i) {
    const int32_t t = axs_.NthObjTrk(o_, i);
    if (t < 0 || t >= axs_.TNTracker()) continue;
    if (TrackerRow(doc_, t).SolvedState() != 1) continue;
    // Far trackers carry no weight in the frame counts unless the solve is a tripod one, where
    // they are listed like the others.
    if (!tripod_ && TrackerRow(doc_, t).GotFar())
      continue;
    trackers_.push_back(t);
  }

  const size_t frames = static_cast<size_t>(end_) + 1;
  solved_.assign(frames, 0);
  unsolved_.assign(frames, 0);
  count_.assign(frames, 0);
  const ObjectRow path(doc_, o_);
  const int32_t samples = path.PathCount();
  bool any = false;
  for (int32_t f = start_; f <= end_ && f < samples; ++f)
    if (path.PathSample(f).valid == SAMPLE_KEY) solved_[f] = 1, any = true;
  return any;
}

// Clamps the range to the shot and skips frames that are no longer solved, so overlapping calls
// count a frame once in framesDone_. An empty range (b < a) does nothing.
int32_t UnsolveRun::UnsolveFrames(int32_t a, int32_t b) {
  int32_t done = 0;
  for (int32_t f = std::max(a, start_); f <= b && f <= end_; ++f) {
    if (!solved_[f]) continue;
    HexKey k = ObjectRow(doc_, o_).PathSample(f);
    k.valid = SAMPLE_VALID;
    ObjectEdit(doc_, o_).SetPathSample(f, k);
    solved_[f] = 0;
    unsolved_[f] = 1;
    ++done;
  }
  framesDone_ += done;
  return done;
}

int32_t UnsolveRun::TrackerPass() {
  std::fill(count_.begin(), count_.end(), 0);
  int32_t done = 0;
  for (int32_t& t : trackers_) {
    if (t < 0) continue;
    const int32_t last = std::min(end_, TrackerRow(doc_, t).HistCount() - 1);
    int32_t total = 0, touched = 0;
    for (int32_t f = start_; f <= last; ++f) {
      if (!(axs_.GetTrkHist(t, f).flags & TRK_VALID)) continue;
      if (solved_[f]) ++count_[f], ++total;
      if (unsolved_[f]) ++touched;
    }
    // Without all_, a tracker is dropped only if it also lost a frame. With minFrames_ 6, one
    // valid on 4 solved frames and 1 touched frame goes; with no touched frame it stays.
    if (total < minFrames_ && (all_ || touched > 0)) {
      // Takes the dropped tracker out of the frame counts and marks those frames touched, so that
      // the loop below and later passes look at them again.
      for (int32_t f = start_; f <= last; ++f) {
        if (!(axs_.GetTrkHist(t, f).flags & TRK_VALID) || !solved_[f]) continue;
        --count_[f];
        unsolved_[f] = 1;
      }
      TrackerEdit(doc_, t).SetSolvedPos(Vector(0, 0, 0));
      TrackerEdit(doc_, t).SetSolvedState(0);
      t = -1;
      ++done;
    }
  }
  trackersDone_ += done;
  for (int32_t f = start_; f <= end_; ++f)
    if (solved_[f] && count_[f] < minTrackers_ && (all_ || unsolved_[f])) UnsolveFrames(f, f);
  return done;
}

int32_t UnsolveRun::SharedTrackers(int32_t f, int32_t g) {
  int32_t n = 0;
  for (int32_t t : trackers_)
    if (t >= 0 && (axs_.GetTrkFlags(t, f) & TRK_VALID) && (axs_.GetTrkFlags(t, g) & TRK_VALID)) ++n;
  return n;
}

// Walks from the side that is kept towards the touched frames, then compares each solved frame
// with the next. In a shot 0 to 99 with play range 40 to 59 removed, the scan runs down from 99,
// anchors at 60 and compares it with 39; too few shared trackers there unsolves 0 to 39.
int32_t UnsolveRun::ContinuityCheck() {
  const bool up = mode_ == UNSOLVE_LAST;
  const int32_t step = up ? 1 : -1;
  const int32_t from = up ? start_ : end_, to = up ? end_ : start_;
  int32_t anchor = -1, f = from;
  bool met = false;
  for (;; f += step) {
    if (unsolved_[f]) {
      met = true;
      break;
    }
    if (solved_[f]) anchor = f;
    if (f == to) break;
  }
  if (!met || anchor < 0) return 0;
  int32_t e = -1;
  for (int32_t g = to;; g -= step) {
    if (solved_[g]) {
      e = g;
      break;
    }
    if (g == from) break;
  }
  if (e < 0) return 0;
  for (;;) {
    int32_t next = -1;
    for (int32_t g = anchor + step; up ? g <= e : g >= e; g += step)
      if (solved_[g]) {
        next = g;
        break;
      }
    if (next < 0) return 0;
    if (SharedTrackers(next, anchor) < minTrackers_) return UnsolveFrames(std::min(next, e), std::max(next, e));
    anchor = next;
  }
}

// Compares neighbouring solved frames even across a gap: with 10 and 15 solved and nothing
// between, that pair is tested once.
int32_t UnsolveRun::CountDiscontinuities() {
  int32_t n = 0, prev = -1;
  for (int32_t f = start_; f <= end_; ++f) {
    if (!solved_[f]) continue;
    if (prev >= 0 && SharedTrackers(prev, f) < minTrackers_) ++n;
    prev = f;
  }
  return n;
}

std::string UnsolveRun::Run() {
  if (!Prepare()) return std::string();
  int32_t firstSolved = -1, lastSolved = -1;
  for (int32_t f = start_; f <= end_; ++f)
    if (solved_[f]) {
      if (firstSolved < 0) firstSolved = f;
      lastSolved = f;
    }
  // The bounds are 64-bit so that adding or subtracting a large n_ cannot overflow. With the last
  // solved frame at 100 and n_ 10, UNSOLVE_LAST gives 91 to 100; gaps inside count as frames.
  int64_t a = start_, b = end_;
  switch (mode_) {
    case UNSOLVE_LAST:
      b = lastSolved >= 0 ? lastSolved : end_;
      a = std::max<int64_t>(start_, b - n_ + 1);
      break;
    case UNSOLVE_FIRST:
      a = firstSolved >= 0 ? firstSolved : start_;
      b = std::min<int64_t>(end_, a + n_ - 1);
      break;
    case UNSOLVE_PLAY:
      a = std::max(start_, doc_.playFirst);
      b = std::min(end_, doc_.playLast);
      break;
    case UNSOLVE_CHECKS:
      // An empty range, so first is 0 and the checks below run only when all_ is set.
      a = 0, b = -1;
      break;
    default:
      break;
  }
  std::string prefix;
  if (mode_ != UNSOLVE_CHECKS) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "frame range %d to %d: ", static_cast<int>(a), static_cast<int>(b));
    prefix = buf;
  }
  const int32_t first = UnsolveFrames(static_cast<int32_t>(a), static_cast<int32_t>(b));
  if (all_ || first > 0) {
    const bool continuity = !all_ && !survey_;
    for (;;) {
      int32_t k = TrackerPass();
      if (continuity) k += ContinuityCheck();
      if (k == 0) break;
    }
  }
  if (all_) discontinuities_ = CountDiscontinuities();
  // Has to follow the loop, since the loop may still demote samples.
  FillObjPathFromKeys(doc_, o_, false, false);
  if (solveMode_ != SOLVE_DISABLED && solveMode_ != SOLVE_MOCAP && solveMode_ != SOLVE_GEOHTRACK)
    ObjectEdit(doc_, o_).SetSolveMode(tripod_ ? SOLVE_REFINE_TRIPOD : SOLVE_REFINE);

  char buf[256];
  std::snprintf(buf, sizeof buf, "UNSOLVE: %s%d frames and %d trackers.\n", prefix.c_str(), framesDone_,
                trackersDone_);
  std::string report = buf;
  if (all_) {
    std::snprintf(buf, sizeof buf, "UNSOLVE: %d frame/frame discontinuities detected, check graph editor.\n",
                  discontinuities_);
    report += buf;
  }
  return report;
}

}  // namespace

std::string UnsolveObject(SceneDoc& doc, int32_t o, int32_t n, int32_t mode, int32_t all, int32_t minFrames,
                          int32_t minTrackers) {
  if (o < 0 || o >= TableRows(doc, A_OBJECT) || !RowExists(doc, A_OBJECT, o)) return std::string();
  UnsolveRun run(doc, o, n, mode, all, minFrames, minTrackers);
  return run.Run();
}
