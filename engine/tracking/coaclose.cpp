/*
 * Thins out solved trackers by repeatedly joining the two that lie closest together, until the
 * distance limit or the merge limit is reached. CoaCloseState keeps a nearest partner for each
 * entry; MergeStep joins the shortest link and refreshes the links this touched, and Finish
 * deletes the absorbed trackers in one go. CoaCloseTool runs this on the document itself, for a
 * preview as well, and relies on undo to take a preview back.
 */
#include "tracking/coaclose.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "foundation/parallel.h"
#include "scene/delete.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"
#include "tracking/trkimp.h"
#include "tracking/zwt.h"

namespace {

class BuddyTask : public ParallelTask {
 public:
  BuddyTask(CoaCloseState& s, const std::vector<int32_t>& list) : s_(s), list_(list) {}
  // Each list item is one FindBuddy call that stores its result in that entry, so an index belongs
  // in the list only once.
  void Run(int first, int count, int) override {
    for (int i = first; i < first + count; ++i) s_.FindBuddy(list_[static_cast<size_t>(i)]);
  }

 private:
  CoaCloseState& s_;
  const std::vector<int32_t>& list_;
};

}  // namespace

// The limit is kept squared so that distances compare without square roots: 0.5 becomes 0.25.
CoaCloseState::CoaCloseState(SceneDoc& d, double maxDist, int32_t merges, bool ignore, ParallelTaskPool* p)
    : doc(d), axs(Trk(d)), pool(p), maxDist2(maxDist * maxDist), maxMerges(merges), ignoreColor(ignore) {}

void CoaCloseState::Build(int32_t o) {
  entries.clear();
  const int32_t n = axs.NTrkInObj(o);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t t = axs.NthObjTrk(o, i);
    const int32_t type = axs.GetTrkType(t);
    if (type == TRK_TYPE_PLANAR || TrackerRow(doc, t).SolvedState() == 0 || axs.IsTrkFar(t)) continue;
    const int32_t key =
        ignoreColor ? 0 : TrkAttrInt(doc, t, axs.altColors ? TRACKER_ALTCOLOR : TRACKER_COLOR, kTrkPrefColor);
    // Two entries may pair when their bits overlap: black (1) and white (2) never do, while the
    // other types (3) match either.
    const int32_t bits = type == TRK_TYPE_BLACK ? 1 : type == TRK_TYPE_WHITE ? 2 : 3;
    // The buddy starts as the entry's own index, because FindBuddy skips entries whose buddy is
    // negative.
    CoaEntry e{t, static_cast<int32_t>(entries.size()), bits, key, 0.0,
               TrackerRow(doc, t).SolvedPos().x, TrackerRow(doc, t).SolvedPos().y, TrackerRow(doc, t).SolvedPos().z};
    entries.push_back(e);
  }
  active = static_cast<int32_t>(entries.size());
}

// Searches all entries for the nearest compatible one. A negative buddy takes an entry out for
// good: -2 means merged away, -1 that no partner exists, and none can appear later since entries
// only drop out.
void CoaCloseState::FindBuddy(int32_t i) {
  CoaEntry& a = entries[static_cast<size_t>(i)];
  if (a.buddy < 0) return;
  int32_t best = -1;
  double bd = 0;
  const int32_t n = static_cast<int32_t>(entries.size());
  for (int32_t j = 0; j < n; ++j) {
    if (j == i) continue;
    const CoaEntry& b = entries[static_cast<size_t>(j)];
    if (b.buddy < 0 || b.colorKey != a.colorKey || !(b.bits & a.bits)) continue;
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    const double d2 = dx * dx + dy * dy + dz * dz;
    // The strict comparison keeps the lowest index among equal distances.
    if (best < 0 || d2 < bd) best = j, bd = d2;
  }
  a.buddy = best;
  a.dist2 = best >= 0 ? bd : 1e20;
}

void CoaCloseState::FindBuddies(const std::vector<int32_t>& list) {
  ParallelTaskPool* p = pool ? pool : ParallelPool();
  if (list.size() > 1 && p) {
    BuddyTask task(*this, list);
    p->Run(task, 0, static_cast<int>(list.size()), 1);
  } else {
    for (int32_t i : list) FindBuddy(i);
  }
}

// Returns 0 when nothing is left to merge. As the shortest link is tested, one beyond the limit
// means that the other stored links are beyond it too.
int32_t CoaCloseState::MergeStep() {
  if (active < 2) return 0;
  int32_t b = -1;
  const int32_t n = static_cast<int32_t>(entries.size());
  for (int32_t i = 0; i < n; ++i) {
    const CoaEntry& e = entries[static_cast<size_t>(i)];
    if (e.buddy < 0) continue;
    if (b < 0 || e.dist2 < entries[static_cast<size_t>(b)].dist2) b = i;
  }
  if (b < 0 || entries[static_cast<size_t>(b)].dist2 > maxDist2) return 0;
  CoaEntry& eb = entries[static_cast<size_t>(b)];
  const int32_t p = eb.buddy;
  CoaEntry& ep = entries[static_cast<size_t>(p)];
  const int32_t tb = eb.tracker, tp = ep.tracker;
  const bool wasZwt = axs.IsTrkZWT(tb);
  // tp goes into tb, but stays in the document until Finish, so tracker numbers remain valid
  // between steps.
  CombineTrkInto(axs, tp, tb);
  // The flag is set for the re-solve of the joined tracker. Only trackers that lacked it are
  // noted, so Finish does not clear it on the others.
  if (!wasZwt) {
    TrackerEdit(doc, tb).SetZwt(true);
    madeZwt.push_back(tb);
  }
  RunTrkZWT(axs, tb);
  const Vector sp = TrackerRow(doc, tb).SolvedPos();
  eb.x = sp.x, eb.y = sp.y, eb.z = sp.z;
  survivors.push_back(tb);
  // Must be set before FindBuddies runs, or the absorbed entry could be chosen as a partner again.
  ep.buddy = -2;
  mergedAway.push_back(tp);
  --active;
  // The survivor has moved, so its own link and those leading to it or to the absorbed entry are
  // stale. If 3 absorbs 7, an entry pointing at 7 needs a new partner.
  recompute.assign(1, b);
  for (int32_t i = 0; i < n; ++i) {
    if (i == b) continue;
    const int32_t bu = entries[static_cast<size_t>(i)].buddy;
    if (bu == b || bu == p) recompute.push_back(i);
  }
  FindBuddies(recompute);
  return 1;
}

void CoaCloseState::Finish() {
  if (mergedAway.empty()) return;
  // Taken before the deletion, because the map is indexed by old tracker numbers.
  const int32_t n = axs.TNTracker();
  std::vector<int32_t> del = mergedAway;
  std::sort(del.begin(), del.end());
  del.erase(std::unique(del.begin(), del.end()), del.end());
  axs.ClearTrkSelection();
  // Exactly the merged-away trackers go, whatever else is selected elsewhere.
  DeleteTrackers(doc, del.data(), static_cast<int32_t>(del.size()));
  std::vector<int32_t> map(static_cast<size_t>(n));
  size_t k = 0;
  for (int32_t i = 0; i < n; ++i) {
    while (k < del.size() && del[k] < i) ++k;
    // Maps old numbers to new ones, with -1 for deleted. Deleting {2, 5} sends 4 to 3 and 6 to 4.
    map[static_cast<size_t>(i)] = k < del.size() && del[k] == i ? -1 : i - static_cast<int32_t>(k);
  }
  // A survivor may itself have been absorbed in a later step; its -1 skips it here and below.
  for (int32_t t : survivors)
    if (map[static_cast<size_t>(t)] >= 0) axs.SetTrkSelected(map[static_cast<size_t>(t)], true);
  for (int32_t t : madeZwt)
    if (map[static_cast<size_t>(t)] >= 0) TrackerEdit(doc, map[static_cast<size_t>(t)]).SetZwt(false);
}

// Edits the document whatever apply says, which only changes the wording of the result. The caller
// must have opened the undo group.
int32_t CoaCloseTool::Run(bool apply) {
  const auto start = std::chrono::steady_clock::now();
  CoaCloseState st(doc, maxDist, maxMerges, ignoreColor != 0, pool);
  st.Build(doc.activeObject);
  int32_t merged = 0;
  if (st.entries.size() >= 2 && maxMerges > 0) {
    std::vector<int32_t> all(st.entries.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int32_t>(i);
    st.FindBuddies(all);
    while (st.active > 1 && merged < maxMerges) {
      if (!st.MergeStep()) break;
      ++merged;
    }
    st.Finish();
  }
  const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  char line[128];
  std::snprintf(line, sizeof line, "%s %d trackers (%.3lf sec)", apply ? "Merged away" : "Would merge away", merged,
                sec);
  result = line;
  return merged;
}

void CoaCloseTool::BeginPreview() {
  doc.BeginUndo();
  doc.MarkSubUndo();
  dragStartDist = maxDist;
  previewing_ = true;
}

// Rolling back to the mark removes the previous preview's merges, so each distance is tried on the
// original trackers.
void CoaCloseTool::Preview(double dist) {
  if (!previewing_) BeginPreview();
  doc.RollbackSubUndo();
  maxDist = dist;
  Run(false);
}

// The document is restored either way. Without cancelling, the new distance stays in maxDist for a
// later Apply.
void CoaCloseTool::EndPreview(bool cancelled) {
  if (!previewing_) return;
  if (cancelled) maxDist = dragStartDist;
  doc.AbandonUndo();
  previewing_ = false;
}

// Finds the merges afresh and accepts them as a single undo step.
void CoaCloseTool::Apply() {
  result = "(pending)";
  doc.BeginUndo();
  Run(true);
  doc.AcceptUndo("Coalesce Closest");
}
