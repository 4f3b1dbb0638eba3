/*
 * Turns the candidate paths of two peel contexts into linked left and right trackers. Run drives
 * the order: CountCross steps both eyes through the same frames and tallies which segments share
 * cross-indexed blips, CollectVotes ranks those pairs, Group joins them, GroupErrors rates the
 * groups, Select picks among them and MakeTrackers writes the result into the scene. Each stage
 * reads what the one before left in links, votes, groups or chosen. Segments go by their index in
 * StereoEye::segs throughout, so the candidates must be collected beforehand and stay alive to the
 * end.
 */
#include "features/megastereo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "features/blip.h"
#include "features/blipparm.h"
#include "features/megapeel.h"
#include "foundation/crash.h"
#include "foundation/str.h"
#include "scene/doc.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"

namespace {

// Candidates with the same start and end count as equal, so the stable sort leaves them in the
// order they were collected.
bool ByStartEnd(const PeelCand* a, const PeelCand* b) {
  return a->startFrame != b->startFrame ? a->startFrame < b->startFrame : a->endFrame < b->endFrame;
}

// Both ends are inclusive: 10..40 and 40..80 overlap at frame 40, while 10..40 and 41..80 do not.
bool Overlap(const StereoSeg& a, const StereoSeg& b) { return b.end >= a.start && a.end >= b.start; }

bool OverlapsAny(const std::vector<StereoSeg>& list, const StereoSeg& s) {
  for (const StereoSeg& x : list)
    if (Overlap(x, s)) return true;
  return false;
}

// Keeps the list by start frame, which BuildStereoTracker relies on when it makes the tracker from
// the first entry and appends the rest.
void InsertSegByStart(std::vector<StereoSeg>& list, const StereoSeg& s) {
  auto at = std::upper_bound(list.begin(), list.end(), s.start,
                             [](int32_t v, const StereoSeg& x) { return v < x.start; });
  list.insert(at, s);
}

}  // namespace

// The context needs its shot set and its candidates collected before this runs. segs holds plain
// pointers to candidates that ctx.cands goes on owning, so dropping one there would leave a
// dangling entry here.
StereoEye::StereoEye(PeelCtx& c) : ctx(c), shot(c.shot) {
  // The candidates are put in (start, end) order in place.
  std::stable_sort(ctx.cands.begin(), ctx.cands.end(),
                   [](const auto& a, const auto& b) { return ByStartEnd(a.get(), b.get()); });
  for (auto& p : ctx.cands) segs.push_back(p.get());
  links.resize(segs.size());
  group.assign(segs.size(), -1);
  map.assign(20000, -1);
}

// Moves the window notEnded..notStarted to frame f; on a skipped frame it answers false and leaves
// everything as it was. As the order is by start, the lower end stops at the first segment still
// running, and ended ones can remain behind it. That is why the loops over the window test the
// frame range again.
bool StereoEye::Advance(int32_t f) {
  if (IsShotFrameSkipped(ctx.doc, shot, f)) return false;
  const int32_t n = static_cast<int32_t>(segs.size());
  while (notEnded < notStarted && segs[static_cast<size_t>(notEnded)]->endFrame < f) ++notEnded;
  while (notStarted < n && segs[static_cast<size_t>(notStarted)]->startFrame <= f) {
    PeelCand* s = segs[static_cast<size_t>(notStarted)];
    // cur is set on the start frame itself. A segment whose start frame was skipped enters the
    // window later with cur at -1 and casts no votes.
    if (s->startFrame == f) links[static_cast<size_t>(notStarted)].cur = s->startBlip;
    ++notStarted;
  }
  return true;
}

// Builds the table from a blip of frame f to the segment passing through it. Where two segments
// hold the same blip, the later one in the order wins.
void StereoEye::MapBlips(int32_t f) {
  const int32_t n = BlipCount(ctx.doc, shot, f);
  if (static_cast<int32_t>(map.size()) < n) map.resize(static_cast<size_t>(n + n / 2));
  std::fill(map.begin(), map.begin() + n, -1);
  for (int32_t i = notEnded; i < notStarted; ++i) {
    const PeelCand* s = segs[static_cast<size_t>(i)];
    const int32_t c = links[static_cast<size_t>(i)].cur;
    if (s->startFrame <= f && f <= s->endFrame && c >= 0 && c < n) map[static_cast<size_t>(c)] = i;
  }
  // Entries past this frame's blips are not read.
  mapCount_ = n;
}

// Adds a vote for each running segment whose blip the cross index ties to a blip on a segment of
// the other eye. The other eye's MapBlips must have run for the same frame, and Step must come
// after, since cur has to stand on frame f.
void StereoEye::CountCross(int32_t f, const StereoEye& other) {
  SceneDoc& doc = ctx.doc;
  int32_t len = 0;
  const int32_t* xb = ShotRow(doc, shot).XbIndex(f, &len);
  if (len < 1) return;
  for (int32_t i = notEnded; i < notStarted; ++i) {
    const PeelCand* s = segs[static_cast<size_t>(i)];
    StereoSegLinks& sl = links[static_cast<size_t>(i)];
    if (!(s->startFrame <= f && f <= s->endFrame)) continue;
    // Blips detected again after linking can lie outside the index.
    if (sl.cur < 0 || sl.cur >= len) continue;
    const int32_t e = xb[static_cast<size_t>(sl.cur)];
    if (e < 0 || e >= other.mapCount_) continue;
    const int32_t o = other.map[static_cast<size_t>(e)];
    if (o < 0) continue;
    auto it = std::find_if(sl.links.begin(), sl.links.end(), [&](const auto& l) { return l.second == o; });
    if (it != sl.links.end())
      ++it->first;
    else
      sl.links.emplace_back(1, o);
  }
}

// Moves each running segment on by its following link. CountCross leaves this out on a skipped
// frame, so cur waits there for the next processed one.
void StereoEye::Step(int32_t f) {
  for (int32_t i = notEnded; i < notStarted; ++i) {
    const PeelCand* s = segs[static_cast<size_t>(i)];
    StereoSegLinks& sl = links[static_cast<size_t>(i)];
    if (!(s->startFrame <= f && f <= s->endFrame) || sl.cur < 0) continue;
    sl.cur = GetBlip(ctx.doc, shot, f, sl.cur).following;
  }
}

// CountCross sets currentFrame_ to f + 1 before asking, so a segment that ends at f already counts
// as ended.
bool StereoEye::AllEnded() const {
  if (notStarted < static_cast<int32_t>(segs.size())) return false;
  for (int32_t i = notEnded; i < notStarted; ++i)
    if (segs[static_cast<size_t>(i)]->endFrame >= currentFrame_) return false;
  return true;
}

// The frame range and T are taken from the left context and applied to both eyes.
StereoPeel::StereoPeel(PeelCtx& l, PeelCtx& r) : lctx(l), rctx(r), L(l), R(r) {
  first = l.first, last = l.last, T = l.T;
}

void StereoPeel::CountCross() {
  for (int32_t f = first; f <= last; ++f) {
    L.currentFrame_ = R.currentFrame_ = f;
    const bool al = L.Advance(f), ar = R.Advance(f);
    if (al && ar) {
      L.MapBlips(f);
      R.MapBlips(f);
      L.CountCross(f, R);
      R.CountCross(f, L);
    }
    if (al) L.Step(f);
    if (ar) R.Step(f);
    L.currentFrame_ = R.currentFrame_ = f + 1;
    if (L.AllEnded() && R.AllEnded()) break;
  }
}

// Both directions go in, so a pair can appear twice, say with 40 votes from the left and 38 from
// the right. Group then acts on the 40 and passes over the 38 if the two segments already share a
// group. Equal votes keep their collection order, left eye first.
void StereoPeel::CollectVotes() {
  votes.clear();
  for (size_t s = 0; s < L.links.size(); ++s)
    for (const auto& [v, o] : L.links[s].links) votes.push_back({static_cast<int32_t>(s), v, o});
  for (size_t s = 0; s < R.links.size(); ++s)
    for (const auto& [v, o] : R.links[s].links) votes.push_back({o, v, static_cast<int32_t>(s)});
  std::stable_sort(votes.begin(), votes.end(), [](const auto& a, const auto& b) { return a.votes > b.votes; });
}

// Moves group gr into gl unless segments of one eye would overlap. Both eyes are checked before
// anything moves, so a refusal leaves the two groups as they were. The emptied group stays in the
// list marked dead, since erasing it here would shift the indexes held in L.group and R.group.
bool StereoPeel::MergeGroups(int32_t gl, int32_t gr) {
  StereoGroup& a = *groups[static_cast<size_t>(gl)];
  StereoGroup& b = *groups[static_cast<size_t>(gr)];
  for (const StereoSeg& s : b.left)
    if (OverlapsAny(a.left, s)) return false;
  for (const StereoSeg& s : b.right)
    if (OverlapsAny(a.right, s)) return false;
  for (const StereoSeg& s : b.left) InsertSegByStart(a.left, s), L.group[static_cast<size_t>(s.seg)] = gl;
  for (const StereoSeg& s : b.right) InsertSegByStart(a.right, s), R.group[static_cast<size_t>(s.seg)] = gl;
  b.left.clear(), b.right.clear();
  b.dead = true;
  return true;
}

// Works greedily from the strongest vote down. Segments of one eye may not overlap within a group,
// because they become one tracker with one position per frame; a vote that would break this is
// dropped. A new group starts with a segment from each eye, so both its lists are filled when
// trackers are made.
void StereoPeel::Group() {
  const auto seg = [](StereoEye& e, int32_t i) {
    const PeelCand* c = e.segs[static_cast<size_t>(i)];
    return StereoSeg{i, c->startFrame, c->endFrame};
  };
  for (const StereoPairVote& v : votes) {
    const int32_t gl = L.group[static_cast<size_t>(v.left)], gr = R.group[static_cast<size_t>(v.right)];
    if (gl < 0 && gr < 0) {
      auto g = std::make_unique<StereoGroup>();
      g->left.push_back(seg(L, v.left));
      g->right.push_back(seg(R, v.right));
      g->weight = v.votes;
      L.group[static_cast<size_t>(v.left)] = R.group[static_cast<size_t>(v.right)] = static_cast<int32_t>(groups.size());
      groups.push_back(std::move(g));
    } else if (gl < 0) {
      StereoGroup& g = *groups[static_cast<size_t>(gr)];
      const StereoSeg s = seg(L, v.left);
      if (!OverlapsAny(g.left, s)) {
        InsertSegByStart(g.left, s);
        L.group[static_cast<size_t>(v.left)] = gr;
        g.weight += v.votes;
      }
    } else if (gr < 0) {
      StereoGroup& g = *groups[static_cast<size_t>(gl)];
      const StereoSeg s = seg(R, v.right);
      if (!OverlapsAny(g.right, s)) {
        InsertSegByStart(g.right, s);
        R.group[static_cast<size_t>(v.right)] = gl;
        g.weight += v.votes;
      }
    } else if (gl != gr) {
      if (MergeGroups(gl, gr)) groups[static_cast<size_t>(gl)]->weight += v.votes;
    }
  }
  // Deleted groups leave the list, which keeps its order; the maps follow.
  std::vector<std::unique_ptr<StereoGroup>> kept;
  for (auto& g : groups)
    if (!g->dead) kept.push_back(std::move(g));
  groups = std::move(kept);
  std::fill(L.group.begin(), L.group.end(), -1);
  std::fill(R.group.begin(), R.group.end(), -1);
  for (size_t i = 0; i < groups.size(); ++i) {
    for (const StereoSeg& s : groups[i]->left) L.group[static_cast<size_t>(s.seg)] = static_cast<int32_t>(i);
    for (const StereoSeg& s : groups[i]->right) R.group[static_cast<size_t>(s.seg)] = static_cast<int32_t>(i);
  }
}

void StereoPeel::GroupErrors() {
  for (auto& g : groups) {
    double num = 0, den = 0;
    const auto add = [&](StereoEye& e, const std::vector<StereoSeg>& list) {
      for (const StereoSeg& s : list) {
        const PeelCand* c = e.segs[static_cast<size_t>(s.seg)];
        const double n = static_cast<double>(c->cells.size());
        // Root mean square weighted by frames: 0.1 over 30 frames and 0.2 over 10 give sqrt((0.3 +
        // 0.4) / 40), about 0.132.
        num += static_cast<double>(c->error) * c->error * n;
        den += n;
      }
    };
    add(L, g->left);
    add(R, g->right);
    g->error = den > 0 ? std::sqrt(num / den) : 0;
  }
}

double StereoPeel::GroupScore(const StereoGroup& g) const {
  double s = 0;
  for (const StereoSeg& x : g.left) s += lctx.Score(*L.segs[static_cast<size_t>(x.seg)]);
  for (const StereoSeg& x : g.right) s += rctx.Score(*R.segs[static_cast<size_t>(x.seg)]);
  return s;
}

bool StereoPeel::GroupCover(const StereoGroup& g) const {
  for (const StereoSeg& x : g.left)
    if (lctx.SpansUnder(*L.segs[static_cast<size_t>(x.seg)])) return true;
  for (const StereoSeg& x : g.right)
    if (rctx.SpansUnder(*R.segs[static_cast<size_t>(x.seg)])) return true;
  return false;
}

// Picks T groups if enough of them score, then goes on while frames are under-covered and the last
// evaluation still found a group covering one. With T at 0 under starts at 0 and nothing is
// picked.
int32_t StereoPeel::Select() {
  int32_t i = 0, under = T, cover = 1;
  const int32_t refresh = std::max(1, T / 10);
  const int32_t segTotal = static_cast<int32_t>(L.segs.size() + R.segs.size());
  while (i < T || (under != 0 && cover != 0)) {
    // Cell weights are renewed every T / 10 picks, for T of 45 at picks 0, 4, 8 and so on; frame
    // weights are renewed for each pick.
    if (i % refresh == 0) {
      const bool none = groups.empty() && chosen.empty();
      lctx.RefreshCellWeights(i, none ? 0 : segTotal + lctx.existing);
      rctx.RefreshCellWeights(i, none ? 0 : segTotal + rctx.existing);
      // Both eyes weigh an empty cell alike (the left object's count).
      if (!none) rctx.cellWeight[0] = lctx.cellWeight[0];
    }
    under = lctx.FrameWeights(i) + rctx.FrameWeights(i);
    const PeelBest b = PeelEvaluate(
        lctx.pool, lctx.serial, static_cast<int32_t>(groups.size()),
        [](const void* p, int32_t k, double& s, double& e, bool& cov) {
          const StereoPeel& sp = *static_cast<const StereoPeel*>(p);
          const StereoGroup& g = *sp.groups[static_cast<size_t>(k)];
          s = sp.GroupScore(g);
          e = g.error;
          cov = sp.GroupCover(g);
        },
        this);
    cover = b.cover;
    // Taken when the list is empty or no group scores above 0; fewer than T groups may then be
    // chosen.
    if (b.idx < 0) break;
    chosen.push_back(std::move(groups[static_cast<size_t>(b.idx)]));
    // Erasing closes the moved-out slot and keeps the order, on which ties between equal groups
    // depend.
    groups.erase(groups.begin() + b.idx);
    for (const StereoSeg& x : chosen.back()->left) lctx.AddCoverage(*L.segs[static_cast<size_t>(x.seg)]);
    for (const StereoSeg& x : chosen.back()->right) rctx.AddCoverage(*R.segs[static_cast<size_t>(x.seg)]);
    ++i;
  }
  return i;
}

// The first segment makes the tracker and each later one adds keys over its own frames. The list
// must be in time order without overlaps, as Group leaves it.
int32_t StereoPeel::BuildStereoTracker(int32_t object, StereoEye& eye, const std::vector<StereoSeg>& segs) {
  ZV_ASSERT_TEXT(!segs.empty(), "n > 0");
  if (segs.empty()) return -1;
  SceneDoc& doc = eye.ctx.doc;
  const int32_t s = eye.shot;
  const PeelCand* c0 = eye.segs[static_cast<size_t>(segs[0].seg)];
  const int32_t t = TrackerFromBlip(doc, object, c0->startFrame, c0->startBlip);
  if (segs.size() == 1) return t;
  TrkAxs& axs = Trk(doc);
  const int64_t ruid = axs.GetTrkRuid(t);
  TrackerEdit(doc, t).SetLocked(false);
  const int32_t end = ShotRow(doc, s).End();
  for (size_t k = 1; k < segs.size(); ++k) {
    const PeelCand* c = eye.segs[static_cast<size_t>(segs[k].seg)];
    axs.SetTrkEnabled(t, c->startFrame, true);
    int32_t f = c->startFrame, b = c->startBlip;
    // The walk ends at the shot's last frame.
    while (b >= 0 && f <= end) {
      // The blip index is held over a skipped frame, so the chain goes on at the next processed
      // one.
      if (IsShotFrameSkipped(doc, s, f)) {
        axs.SetTrkFrame(t, f, 1, Point{0, 0}, 0, false);
        ++f;
        continue;
      }
      if (b >= BlipCount(doc, s, f)) break;
      Blip bl = GetBlip(doc, s, f, b);
      bl.trk = ruid;
      doc.SetValue(DT_BLIP, &bl, sizeof(bl), A_BLIP, s, f, b);
      const Point p{bl.u, bl.v};
      axs.SetTrkKey(t, f, p, false);
      axs.SetTrkFrame(t, f, 15, p, 0, false);
      b = bl.following;
      ++f;
    }
    // f is now the first frame past this segment, so the tracker is off through the gap until the
    // next segment switches it on.
    axs.SetTrkEnabled(t, f, false);
  }
  TrackerEdit(doc, t).SetLocked(true);
  return t;
}

int32_t StereoPeel::MakeTrackers() {
  SceneDoc& doc = lctx.doc;
  int32_t N = 0;
  const int32_t nt = TableRows(doc, A_TRACKER);
  for (int32_t t = 0; t < nt; ++t) {
    const TrackerRow r(doc, t);
    if (r.Type(TRACKER_NAME) != DT_STR) continue;
    int32_t k = 0;
    // Numbering carries on after the highest number in use. The scan stops at the first non-digit,
    // so Tracker12L counts as 12 and the next pair becomes Tracker13L and Tracker13R.
    if (std::sscanf(r.Name().c_str(), "Tracker%d", &k) == 1) N = std::max(N, k);
  }
  const int32_t dominant = ShotRow(doc, lctx.shot).Int(SHOT_STDOMIN, 1);
  for (auto& g : chosen) {
    const int32_t lt = BuildStereoTracker(lctx.object, L, g->left);
    const int32_t rt = BuildStereoTracker(rctx.object, R, g->right);
    ++N;
    char buf[32];
    std::snprintf(buf, sizeof(buf), "Tracker%dL", N);
    TrackerEdit(doc, lt).SetName(buf);
    std::snprintf(buf, sizeof(buf), "Tracker%dR", N);
    TrackerEdit(doc, rt).SetName(buf);
    const bool leftSecondary = dominant == 1 || dominant == 3;
    const int32_t sec = leftSecondary ? lt : rt, prim = leftSecondary ? rt : lt;
    TrackerEdit(doc, sec).SetLink(prim);
    // Clears the low four bits, then sets bits 0 to 2 and bit 4 and keeps the higher ones: 0x28
    // becomes 0x37.
    TrackerEdit(doc, sec).SetAxisLocks((TrackerRow(doc, sec).AxisLocks() & ~0xF) | 7 | 0x10);
    made.emplace_back(lt, rt);
  }
  return static_cast<int32_t>(made.size());
}

int32_t StereoPeel::Run() {
  CountCross();
  CollectVotes();
  Group();
  GroupErrors();
  Select();
  return MakeTrackers();
}
