/*
 * Finds pairs of solved trackers that seem to follow the same point and merges them. Examine
 * gathers the candidates, scores them frame by frame through PairsAtFrame, in parallel when the
 * pool has workers, sums the frame lists into pairs and filters them. ApplyMerges, SelectPairs and
 * CountMerges then walk that list in its order, best score first. Pairs name candidates by index,
 * so cands must keep its order while pairs is in use; a merged candidate is marked with tracker -1
 * instead of being removed. The free functions at the end wrap this in undo steps.
 */
#include "tracking/coanear.h"

#include <algorithm>
#include <cmath>

#include "foundation/parallel.h"
#include "foundation/uihooks.h"
#include "scene/delete.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"
#include "tracking/trkimp.h"

namespace {

bool ByAB(const CoaPair& a, const CoaPair& b) { return a.A != b.A ? a.A < b.A : a.B < b.B; }

}  // namespace

// validAt is tested first: for a candidate with hist, Examine marks a frame valid only below
// histCount, so this test also bounds the read of hist[f]. Other candidates are read through the
// access layer, whose flags are checked again.
bool CoalesceTool::TrackedAt(size_t i, int32_t f, Point& uv) const {
  const CoaCandidate& c = cands[i];
  if (f < view.first || f > view.last || !validAt[i][static_cast<size_t>(f - view.first)]) return false;
  if (c.hist) {
    uv = Point(c.hist[f].u, c.hist[f].v);
    return true;
  }
  double fom;
  return (axs.GetTrkFrame(c.tracker, f, uv, fom, false) & TRK_VALID) != 0;
}

namespace {

class FrameTask : public ParallelTask {
 public:
  FrameTask(CoalesceTool& t, int32_t first) : tool_(t), first_(first) {}
  void Run(int first, int count, int) override {
    // Pairs collect in a local list and enter the shared one once per call, so the tool's lock is
    // held for a single merge instead of one per frame.
    std::vector<CoaPair> mine, frame;
    for (int i = first; i < first + count; ++i) {
      frame.clear();
      tool_.PairsAtFrame(first_ + i, frame);
      MergePairLists(frame, mine);
    }
    std::lock_guard<std::mutex> g(tool_.lock);
    MergePairLists(mine, tool_.pairs);
  }

 private:
  CoalesceTool& tool_;
  int32_t first_;
};

}  // namespace

// Adds a pair (i, cand) for each projection within r of uv, leaving out i itself. Sorting by u on
// first use lets a binary search find the left edge, and the scan stops past the right edge. Items
// have to be complete before the first query, because sorted stays set.
void CoaProjList::Query(int32_t i, const Point& uv, std::vector<CoaPair>& out) {
  if (!sorted) {
    std::sort(items.begin(), items.end(), [](const CoaProjItem& a, const CoaProjItem& b) { return a.u < b.u; });
    sorted = true;
  }
  if (items.empty()) return;
  const float e = static_cast<float>(uv.x), s = static_cast<float>(uv.y * invAspect);
  size_t k = 0;
  if (items[0].u < e - r) {
    if (items.size() < 2) return;
    k = static_cast<size_t>(std::lower_bound(items.begin(), items.end(), e - r,
                                             [](const CoaProjItem& a, float x) { return a.u < x; }) -
                            items.begin());
  }
  for (; k < items.size() && items[k].u <= e + r; ++k) {
    const CoaProjItem& p = items[k];
    if (p.v < s - r || p.v > s + r || p.cand == i) continue;
    const double ds = static_cast<double>(s) - p.v, de = static_cast<double>(e) - p.u;
    const double d2 = ds * ds + de * de;
    // The score falls with the squared distance, from 1 at the centre to 1 - sharpness at the
    // radius: with 0.3, a hit at half the radius gives 1 - 0.25 * 0.3 = 0.925 and one at the edge
    // 0.7.
    if (d2 <= r2) out.push_back({1 - d2 * sharpOverR2, i, p.cand});
  }
}

void MergePairLists(std::vector<CoaPair>& from, std::vector<CoaPair>& into) {
  std::sort(from.begin(), from.end(), ByAB);
  std::vector<CoaPair> out;
  out.reserve(from.size() + into.size());
  size_t a = 0, b = 0;
  while (a < from.size() || b < into.size()) {
    if (b == into.size() || (a < from.size() && ByAB(from[a], into[b]))) {
      // Repeats within from are summed here, also when the first of them was just joined with an
      // entry of into. The entries of into are taken to be free of repeats.
      if (!out.empty() && out.back().A == from[a].A && out.back().B == from[a].B)
        out.back().score += from[a].score;
      else
        out.push_back(from[a]);
      ++a;
    } else if (a == from.size() || ByAB(into[b], from[a])) {
      out.push_back(into[b++]);
    } else {
      CoaPair p = into[b++];
      p.score += from[a++].score;
      out.push_back(p);
    }
  }
  into.swap(out);
}

CoalesceSettings& CoalesceProcessSettings() {
  static CoalesceSettings s;
  return s;
}

CoalesceTool::CoalesceTool(SceneDoc& d, ParallelTaskPool* p)
    : doc(d), axs(Trk(d)), pool(p), settings(CoalesceProcessSettings()) {}

bool CoalesceTool::Examine(int32_t o) {
  object = o < 0 ? doc.activeObject : o;
  pairs.clear();
  cands.clear();
  validAt.clear();
  if (!view.Prepare(doc, object, true)) return false;
  const int32_t n = axs.NTrkInObj(object);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t t = axs.NthObjTrk(object, i);
    // With onlySelected the selection alone decides, and the Blip and zero-weight test below is
    // not applied.
    if (settings.onlySelected) {
      if (!TrkAttrInt(doc, t, TRACKER_ISSEL, 0)) continue;
    } else if (!settings.includeSupervised && TrackerRow(doc, t).Blip() < 0 && !axs.IsTrkZWT(t)) {
      continue;
    }
    if (TrackerRow(doc, t).SolvedState() != 1) continue;
    const Vector P = TrackerRow(doc, t).SolvedPos();
    CoaCandidate c{t, P.x, P.y, P.z, TrkAttrInt(doc, t, TRACKER_GOTFAR, 0), -1, -1, 0, nullptr, 0};
    const int32_t cnt = TrackerRow(doc, t).HistCount();
    if (!axs.HasTrkOffset(t) && cnt > 0) {
      c.hist = TrackerRow(doc, t).HistRecords();
      c.histCount = cnt;
    }
    // Valid and enabled frames, found once.
    std::vector<uint8_t> ok(static_cast<size_t>(std::max(0, view.Frames())), 0);
    if (c.hist) {
      // A locked tracker counts as enabled over the whole range; for others, frames outside the
      // enabled spans stay 0.
      const bool locked = axs.IsTrkLocked(t);
      std::vector<std::pair<int32_t, int32_t>> spans;
      if (!locked) spans = TrkEnabledSpans(axs, t, view.first, view.last);
      else spans.emplace_back(view.first, view.last);
      for (const auto& sp : spans)
        for (int32_t f = std::max(sp.first, view.first); f <= std::min(sp.second, view.last); ++f)
          ok[static_cast<size_t>(f - view.first)] = f < c.histCount && (c.hist[f].flags & TRK_VALID) ? 1 : 0;
    } else {
      for (int32_t f = view.first; f <= view.last; ++f)
        ok[static_cast<size_t>(f - view.first)] = (axs.GetTrkFlags(t, f) & TRK_VALID) ? 1 : 0;
    }
    for (int32_t f = view.first; f <= view.last; ++f)
      if (ok[static_cast<size_t>(f - view.first)]) {
        if (c.firstValid < 0) c.firstValid = f;
        c.lastValid = f;
        ++c.nValid;
      }
    // The two lists share an index and so must grow together. Dropping candidates without a valid
    // frame keeps nValid above zero for the division in FilterPairs.
    if (c.nValid > 0) cands.push_back(c), validAt.push_back(std::move(ok));
  }
  const int32_t nf = view.Frames();
  ParallelTaskPool* p = pool ? pool : ParallelPool();
  const int w = p ? p->Workers() : 0;
  if (w == 0 || nf <= 0) {
    std::vector<CoaPair> frame;
    for (int32_t f = view.first; f <= view.last; ++f) {
      frame.clear();
      PairsAtFrame(f, frame);
      MergePairLists(frame, pairs);
    }
  } else {
    FrameTask task(*this, view.first);
    // The block size rounds up to give about four blocks per worker: 100 frames on 4 workers make
    // (99 + 16) / 16 = 7 frames a block.
    p->Run(task, 0, nf, (nf - 1 + 4 * w) / (4 * w));
  }
  FilterPairs();
  examined = 1;
  return true;
}

void CoalesceTool::PairsAtFrame(int32_t f, std::vector<CoaPair>& out) const {
  CoaProjList list;
  // The image width spans 2 units here, so a distance of 3 at a width of 1920 becomes 0.003125.
  // Multiplying v by invAspect brings it to the same scale as u, which makes the search area a
  // true circle.
  list.r = static_cast<float>(settings.distance * 2 / view.width);
  list.r2 = static_cast<double>(list.r) * list.r;
  list.sharpOverR2 = list.r2 > 0 ? settings.sharpness / list.r2 : 0;
  list.invAspect = 1.0 / view.aspect;
  // The tracked positions of the frame, and the box around them in which a
  // projection can be near one; projections outside it never match.
  std::vector<std::pair<int32_t, Point>> tracked;
  double u0 = 1e30, u1 = -1e30, v0 = 1e30, v1 = -1e30;
  for (size_t i = 0; i < cands.size(); ++i) {
    const CoaCandidate& c = cands[i];
    if (c.tracker < 0 || f < c.firstValid || f > c.lastValid) continue;
    Point uv;
    if (!TrackedAt(i, f, uv)) continue;
    tracked.emplace_back(static_cast<int32_t>(i), uv);
    const double sv = uv.y * list.invAspect;
    u0 = std::min(u0, uv.x), u1 = std::max(u1, uv.x), v0 = std::min(v0, sv), v1 = std::max(v1, sv);
  }
  if (tracked.empty()) return;
  // The margin is wider than the search radius, so rounding to float in the list does not cost a
  // match at the border.
  const double m = 2.0 * list.r + 1e-6;
  // Candidates are projected whether or not they are tracked at f, which is how two tracks without
  // a common frame can still form a pair.
  for (size_t j = 0; j < cands.size(); ++j) {
    const CoaCandidate& c = cands[j];
    if (c.tracker < 0) continue;
    Point q;
    if (!view.Project(Vector(c.x, c.y, c.z), c.far != 0, f, q)) continue;
    const double qv = q.y * list.invAspect;
    if (q.x < u0 - m || q.x > u1 + m || qv < v0 - m || qv > v1 + m) continue;
    list.items.push_back({static_cast<float>(q.x), static_cast<float>(qv), static_cast<int32_t>(j)});
  }
  for (const auto& tp : tracked) list.Query(tp.first, tp.second, out);
}

void CoalesceTool::FilterPairs() {
  std::vector<CoaPair> kept;
  for (const CoaPair& p : pairs) {
    const CoaCandidate& a = cands[static_cast<size_t>(p.A)];
    const CoaCandidate& b = cands[static_cast<size_t>(p.B)];
    // Ranges 0-40 and 50-90 are apart, since 40 < 50; ranges that share even one end frame are
    // not.
    const bool apart = std::min(a.lastValid, b.lastValid) < std::max(a.firstValid, b.firstValid);
    if (settings.nonOverlapOnly && !apart) continue;
    // The sum is averaged over A's valid frames, and a frame without a hit adds nothing: at 0.9, a
    // track with 100 valid frames needs a score of at least 90.
    if (p.score / a.nValid < settings.consistency) continue;
    kept.push_back(p);
  }
  // ApplyMerges takes pairs in this order, so the best match claims a tracker first. The stable
  // sort leaves ties in (A, B) order.
  std::stable_sort(kept.begin(), kept.end(), [](const CoaPair& x, const CoaPair& y) { return x.score > y.score; });
  pairs.swap(kept);
}

void CoalesceTool::ApplyMerges() {
  std::vector<int32_t> merged;
  for (const CoaPair& p : pairs) {
    CoaCandidate& a = cands[static_cast<size_t>(p.A)];
    CoaCandidate& b = cands[static_cast<size_t>(p.B)];
    // An earlier, better pair may already have used up either side. A survivor can still become
    // the B of a later pair.
    if (a.tracker < 0 || b.tracker < 0) continue;
    CombineTrkInto(axs, b.tracker, a.tracker);
    merged.push_back(b.tracker);
    b.tracker = -1;
  }
  axs.ClearTrkSelection();
  if (merged.empty()) return;
  // Read before the deletion, because the map below is indexed by the old tracker numbers.
  const int32_t n = axs.TNTracker();
  std::sort(merged.begin(), merged.end());
  // Exactly the merged trackers go, whatever else is selected elsewhere.
  DeleteTrackers(doc, merged.data(), static_cast<int32_t>(merged.size()));
  // Deleting closes the gaps in the numbering, so the candidates are renumbered to match. With 6
  // trackers, of which 1 and 4 were merged, the map is 0, -1, 1, 2, -1, 3. The walk relies on
  // merged being sorted.
  std::vector<int32_t> map(static_cast<size_t>(n));
  size_t k = 0;
  for (int32_t i = 0; i < n; ++i) {
    while (k < merged.size() && merged[k] < i) ++k;
    map[static_cast<size_t>(i)] = k < merged.size() && merged[k] == i ? -1 : i - static_cast<int32_t>(k);
  }
  for (CoaCandidate& c : cands)
    if (c.tracker >= 0) c.tracker = map[static_cast<size_t>(c.tracker)];
}

// After ApplyMerges the merged candidates hold -1 and are passed over, which leaves the survivors
// selected.
void CoalesceTool::SelectPairs() {
  axs.ClearTrkSelection();
  for (const CoaPair& p : pairs)
    for (int32_t x : {p.A, p.B}) {
      const int32_t t = cands[static_cast<size_t>(x)].tracker;
      if (t >= 0) axs.SetTrkSelected(t, true);
    }
}

// Replays the choices of ApplyMerges with marks and changes nothing. Pairs (1,2), (2,3), (1,3)
// count 2: tracker 2 is gone when the second pair comes, so 3 is still free for the third.
int32_t CoalesceTool::CountMerges() const {
  std::vector<uint8_t> mark(cands.size(), 0);
  int32_t n = 0;
  for (const CoaPair& p : pairs) {
    if (mark[static_cast<size_t>(p.B)]) continue;
    if (!mark[static_cast<size_t>(p.A)]) mark[static_cast<size_t>(p.B)] = 1, ++n;
  }
  return n;
}

const char* CoalesceRefusal(SceneDoc& doc, int32_t o) {
  const int32_t c = ObjectRow(doc, o).Int(OBJ_PARENT, o);
  const int32_t s = ObjectRow(doc, c).Int(OBJ_SHOT, -1);
  if (s >= 0 && ShotRow(doc, s).Spherical())
    return "360VR shots are not supported for Coalesce nearby trackers. Use 'Coalesce closest in 3-D' instead. ";
  if (ObjectRow(doc, o).PathCount() <= 0) return "Current camera/object must already be solved, stopping.";
  return nullptr;
}

int32_t CoalesceExamineStep(CoalesceTool& tool) {
  SceneDoc& doc = tool.doc;
  // Taking back the earlier selection step first restores the selection that Examine reads under
  // onlySelected, and keeps repeated examinations from piling up undo steps.
  if (tool.keptExamine) doc.UndoStep(), tool.keptExamine = 0;
  tool.Examine();
  doc.BeginUndo();
  tool.SelectPairs();
  tool.keptExamine = 1;
  doc.AcceptUndo("Select trackers to coalesce");
  return tool.CountMerges();
}

int32_t CoalesceRun(CoalesceTool& tool) {
  SceneDoc& doc = tool.doc;
  if (const char* why = CoalesceRefusal(doc, doc.activeObject)) {
    UiMessageBox("Zentrovue: Coalesce nearby trackers", why, UIB_OK | UII_ERROR);
    return 0;
  }
  // Once examined is set, the existing pair list is merged as it stands.
  if (!tool.examined) {
    if (tool.keptExamine) doc.UndoStep(), tool.keptExamine = 0;
    tool.Examine();
  }
  const int32_t n = tool.CountMerges();
  doc.BeginUndo();
  tool.ApplyMerges();
  tool.SelectPairs();
  doc.AcceptUndo("Coalesce trackers");
  CurrentTrkEditHooks().RedrawAll(doc);
  CoalesceProcessSettings() = tool.settings;
  return n;
}
