/*
 * Turns chains of linked blips into trackers, picking them one by one for the coverage they add to
 * a grid of image cells in each frame. PeelCtx holds the state of one object: Setup reads the
 * limits and sizes the grids, CountExisting books the trackers already there, CollectCands walks
 * and cleans the chains, Select picks greedily and MakeTrackers creates the trackers, in that
 * order. Walks may run on several workers, so they read the scene but log their changes, which
 * CollectCands writes back on the calling thread. Coverage is counted per step from frame f to f +
 * 1, so the last frame of a track adds none. For a stereo pair both eyes are set up the same way
 * and handed to StereoPeel.
 */
#include "features/megapeel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>

#include "features/blipparm.h"
#include "features/megastereo.h"
#include "foundation/config.h"
#include "foundation/crash.h"
#include "foundation/parallel.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"

// The factor 0.4995 in place of 0.5 keeps u = 1 inside the grid: PEEL_COLS * 0.999 floors to the
// last column, and u = -1 gives column 0. A position outside gives -1, which the coverage code
// must skip before indexing a grid.
int32_t PeelCell(double u, double v) {
  const int32_t c = static_cast<int32_t>(std::floor(PEEL_COLS * 0.4995 * (u + 1)));
  const int32_t r = static_cast<int32_t>(std::floor(PEEL_ROWS * 0.4995 * (v + 1)));
  if (c < 0 || c >= PEEL_COLS || r < 0 || r >= PEEL_ROWS) return -1;
  return c + PEEL_COLS * r;
}

// True when c stands out from both a and b to the same side by at least thr, while a and b agree
// within half the smaller distance. With a = 0, b = 1, c = 10 and thr = 5 the distances are 9 and
// 10, and |a - b| = 1 is below 4.5, so it fires.
bool IsSpikeStep(double a, double b, double c, double thr) {
  double d1 = c - b, d2 = c - a;
  if (d1 < 0 && d2 < 0) {
    d1 = -d1, d2 = -d2;
  } else if (!(d1 > 0 && d2 > 0)) {
    return false;
  }
  const double m = std::min(d1, d2);
  return m >= thr && std::fabs(a - b) <= m / 2;
}

// Finds the mark one displaced point leaves in four successive steps: the step into it is off one
// way and the step out of it the other way. Steps 0, 4, -4, 0 give j1 = j2 = 4 and equal outer
// steps, so it fires for thr up to 4.
bool IsKink(double x0, double x1, double x2, double x3, double thr) {
  double j1 = x1 - x0, j2 = x3 - x2;
  if (j1 < 0 && j2 < 0) {
    j1 = -j1, j2 = -j2;
  } else if (!(j1 > 0 && j2 > 0)) {
    return false;
  }
  const double m = std::min(j1, j2);
  return m >= thr && std::fabs(x0 - x3) <= m / 2 && std::fabs(j1 - j2) <= m / 2;
}

namespace {

int32_t ObjAttr(const SceneDoc& doc, int32_t o, int32_t attr, int32_t elem, int32_t dflt) {
  return attr == OBJ_LINKPAR ? ObjectRow(doc, o).LinkParm(elem, dflt) : dflt;
}

}  // namespace

// A null pool means the process-wide one unless serial is asked for; if there is none either, the
// context falls back to serial, so later code may use pool whenever serial is false.
PeelCtx::PeelCtx(SceneDoc& d, ParallelTaskPool* p, bool s) : doc(d), pool(p), serial(s) {
  if (!pool && !serial) pool = ParallelPool();
  if (!pool) serial = true;
}
PeelCtx::~PeelCtx() = default;

// Must run before the other steps, since it resets the coverage grids and sets the limits they
// use. Grids are indexed by f - first, but avgU and avgV by the absolute frame; frames past the
// end of the stored list keep an average motion of 0.
void PeelCtx::Setup(int32_t o) {
  object = o;
  shot = ObjectRow(doc, o).Int(OBJ_SHOT, 0);
  first = ShotRow(doc, shot).Start();
  last = std::max(first, ShotRow(doc, shot).End());
  F = last - first + 1;
  Lmin = ObjAttr(doc, o, OBJ_LINKPAR, OBJ_LINKPAR_MINTRKLEN, 0);
  T = ObjAttr(doc, o, OBJ_LINKPAR, OBJ_LINKPAR_MAXTRKCNT, 0);
  Cmin = ObjAttr(doc, o, OBJ_LINKPAR, OBJ_LINKPAR_MINTRKPERFRM, 0);
  const double aspect = ShotRow(doc, shot).Aspect(16.0 / 9);
  invAspect = aspect > 0 ? 1 / aspect : 1;
  const uint32_t sec = static_cast<uint32_t>(ObjectRow(doc, o).CocoConfig());
  sigma = ConfigGetDouble(AppConfig, sec, ConfigTag("pfsz"));
  grids.assign(static_cast<size_t>(F), PeelCoverGrid{});
  avgU.assign(static_cast<size_t>(last) + 1, 0);
  avgV.assign(static_cast<size_t>(last) + 1, 0);
  const ShotRow row(doc, shot);
  const int32_t n = row.ListCount(SHOT_AVGVEL);
  for (int32_t f = first; f <= last && f < n; ++f) {
    const Point p = row.AvgVel(f);
    avgU[static_cast<size_t>(f)] = static_cast<float>(p.x);
    avgV[static_cast<size_t>(f)] = static_cast<float>(p.y);
  }
  kernel.clear();
  // The kernel is half a Gaussian cut at three widths: sigma = 1 gives K = 3 with weights 1, 0.37
  // and 0.02. A sigma of 0 leaves it empty, which PathError and PeelBlips both test for.
  const int32_t K = static_cast<int32_t>(std::lround(sigma * 3));
  for (int32_t m = 0; m < K; ++m) kernel.push_back(std::exp(-m * m / (sigma * sigma)));
}

void PeelCtx::CountExisting() {
  TrkAxs& axs = Trk(doc);
  existing = axs.NTrkInObj(object);
  for (int32_t i = 0; i < existing; ++i) {
    const int32_t t = axs.NthObjTrk(object, i);
    if (t < 0) continue;
    Point p, q;
    double fom = 0;
    uint32_t fl = axs.GetTrkFrame(t, first, p, fom, false);
    for (int32_t f = first; f < last; ++f) {
      const uint32_t fn = axs.GetTrkFrame(t, f + 1, q, fom, false);
      const int32_t c = PeelCell(p.x, p.y);
      // A step counts when the tracker has bit 4 set at both of its ends, and it is booked in the
      // cell where it begins. AddCoverage books chosen chains the same way, so the two kinds of
      // count can be added up.
      if ((fl & 4) && (fn & 4) && c >= 0) {
        PeelCoverGrid& g = grids[static_cast<size_t>(f - first)];
        ++g.count[c];
        ++g.total;
      }
      fl = fn, p = q;
    }
  }
}

// ---- walking and cleaning ----

struct PeelCtx::Walk {
  std::vector<PeelEdit>* log;
  // The chain's blips as this walk has changed them.
  std::vector<std::tuple<int32_t, int32_t, Blip>> overlay;
  // Frame and blip of the first blip behind each cut, still to be walked by WalkTails.
  std::vector<std::pair<int32_t, int32_t>> tails;
  // The pointer is good only until overlay grows, so callers use it at once or fetch it again
  // after adding an entry.
  Blip* Find(int32_t f, int32_t b) {
    for (auto& e : overlay)
      if (std::get<0>(e) == f && std::get<1>(e) == b) return &std::get<2>(e);
    return nullptr;
  }
};

namespace {

// Changes made by this walk win over the scene, which still holds the old links and positions
// until CollectCands applies the log.
Blip ReadBlip(const SceneDoc& doc, int32_t shot, int32_t f, int32_t b, std::vector<std::tuple<int32_t, int32_t, Blip>>& ov) {
  for (auto& e : ov)
    if (std::get<0>(e) == f && std::get<1>(e) == b) return std::get<2>(e);
  return GetBlip(doc, shot, f, b);
}

}  // namespace

// A chain starting on the last frame has no step to cover, so that frame is left out, except in a
// one-frame shot where Lmin allows a length of 1.
bool PeelCtx::IsStartFrame(int32_t f) const {
  return (f >= first && f < last) || (first == last && Lmin < 2 && f == first);
}

// Keeps the first k points of path and cuts the link on both sides. Interpolated points have blip
// -1 and no record to change, so the nearest real blip on either side is edited: the earlier one
// loses following, the later one previous. The changes go into the overlay, so this walk sees
// them, and into the log for the scene.
void PeelCtx::CutPath(Walk& w, std::vector<PeelPathPt>& path, int32_t k) const {
  const auto edit = [&](int32_t kind, int32_t f, int32_t b) {
    Blip* x = w.Find(f, b);
    if (!x) {
      w.overlay.emplace_back(f, b, GetBlip(doc, shot, f, b));
      x = &std::get<2>(w.overlay.back());
    }
    if (kind == PeelEdit::kEndFollowing)
      x->following = -1;
    else
      x->previous = -1;
    w.log->push_back({kind, f, b, 0, 0});
  };
  for (int32_t i = k - 1; i >= 0; --i)
    if (path[static_cast<size_t>(i)].blip >= 0) {
      edit(PeelEdit::kEndFollowing, path[static_cast<size_t>(i)].frame, path[static_cast<size_t>(i)].blip);
      break;
    }
  for (size_t i = static_cast<size_t>(k); i < path.size(); ++i)
    if (path[i].blip >= 0) {
      edit(PeelEdit::kEndPrevious, path[i].frame, path[i].blip);
      // The cut-off tail starts a chain of its own.
      w.tails.emplace_back(path[i].frame, path[i].blip);
      break;
    }
  path.resize(static_cast<size_t>(k));
}

// Root mean square distance between the path and its smoothed self, with v scaled by invAspect so
// both directions use the same unit.
double PeelCtx::PathError(const std::vector<PeelPathPt>& p) const {
  const int32_t n = static_cast<int32_t>(p.size());
  // Without a smoothing width the error is 0.
  if (n < 3 || kernel.empty()) return 0;
  const int32_t K = static_cast<int32_t>(kernel.size());
  double sum = 0;
  for (int32_t i = 0; i < n; ++i) {
    // The window shrinks near the ends so that it stays symmetric. At i = 0 it is one point wide,
    // the smoothed value equals the point, and the ends add no error.
    const int32_t M = std::min({K, i + 1, n - i});
    float su = 0, sv = 0;
    double W = 0;
    for (int32_t m = 0; m < M; ++m) {
      const float wm = static_cast<float>(kernel[static_cast<size_t>(m)]);
      // For m = 0 the same point is added twice, which is why the sum is divided by 2 * W below.
      su += wm * (p[static_cast<size_t>(i - m)].u + p[static_cast<size_t>(i + m)].u);
      sv += wm * (p[static_cast<size_t>(i - m)].v + p[static_cast<size_t>(i + m)].v);
      W += kernel[static_cast<size_t>(m)];
    }
    const double du = su / (2 * W) - p[static_cast<size_t>(i)].u;
    const double dv = (sv / (2 * W) - p[static_cast<size_t>(i)].v) * invAspect;
    sum += du * du + dv * dv;
  }
  return std::sqrt(sum / (n - 1));
}

// The steps come latest first. They are mirrored so that x1 is positive, and p with them, so p >=
// borderPos tests the border the point is moving towards. Steps 1, 3, 5 in time followed by 2 (x3
// = 1, x2 = 3, x1 = 5, x0 = 2) give g = 0.5 and fire for thr up to 4: speed grew evenly, then
// dropped.
bool PeelCtx::IsRunOff(double x0, double x1, double x2, double x3, double p, double thr) const {
  if (x1 < 0) x0 = -x0, x1 = -x1, x2 = -x2, x3 = -x3, p = -p;
  if (!(x0 < x1 && x2 < x1 && x3 < x2 && x3 > 0 && p >= borderPos && x1 - x3 >= thr)) return false;
  const double g = (x2 - x3) / (x1 - x3);
  return g >= 0.25 && g <= 0.75 && std::min(x1 - x2, x2 - x3) / 2 <= x1 - x0;
}

void PeelCtx::Clean(Walk& w, std::vector<PeelPathPt>& P, std::vector<std::unique_ptr<PeelCand>>& out) const {
  int32_t n = static_cast<int32_t>(P.size());
  if (n < Lmin) return;
  // The step into point k less the average motion of its frame, so a camera move shared by the
  // whole image does not look like a jump. It reads point k - 1, so k must be at least 1.
  const auto res = [&](int32_t k, int32_t comp) -> double {
    const PeelPathPt& a = P[static_cast<size_t>(k - 1)];
    const PeelPathPt& b = P[static_cast<size_t>(k)];
    return comp == 0 ? static_cast<double>(b.u) - a.u - avgU[static_cast<size_t>(b.frame)]
                     : static_cast<double>(b.v) - a.v - avgV[static_cast<size_t>(b.frame)];
  };
  // A wrong first blip: the chain is cut after it and this walk gives nothing.
  if (n >= 4)
    for (int32_t c = 0; c < 2; ++c)
      if (IsSpikeStep(res(3, c), res(2, c), res(1, c), endThr)) {
        // The rest of the chain is not lost: CutPath records it as a tail, and WalkTails walks it
        // again from its new first blip.
        CutPath(w, P, 1);
        return;
      }
  // A wrong last blip, or a run-off along the border.
  if (n >= 4) {
    bool fire = false;
    for (int32_t c = 0; c < 2 && !fire; ++c) {
      fire = IsSpikeStep(res(n - 3, c), res(n - 2, c), res(n - 1, c), endThr);
      if (!fire && n > 4) {
        const PeelPathPt& e = P[static_cast<size_t>(n - 2)];
        // This reads four steps back to res(n - 4), so it needs at least five points, one more
        // than the spike test.
        fire = IsRunOff(res(n - 1, c), res(n - 2, c), res(n - 3, c), res(n - 4, c), c == 0 ? e.u : e.v, endThr);
      }
    }
    if (fire) {
      CutPath(w, P, n - 1);
      --n;
    }
  }
  // One displaced blip goes to the mid-point of its neighbours.
  for (int32_t i = 2; i <= n - 3; ++i) {
    bool fire = false;
    for (int32_t c = 0; c < 2 && !fire; ++c) fire = IsKink(res(i - 1, c), res(i, c), res(i + 1, c), res(i + 2, c), kinkThr);
    if (!fire) continue;
    PeelPathPt& e = P[static_cast<size_t>(i)];
    e.u = (P[static_cast<size_t>(i - 1)].u + P[static_cast<size_t>(i + 1)].u) / 2;
    e.v = (P[static_cast<size_t>(i - 1)].v + P[static_cast<size_t>(i + 1)].v) / 2;
    if (e.blip >= 0) {
      Blip* x = w.Find(e.frame, e.blip);
      if (!x) {
        w.overlay.emplace_back(e.frame, e.blip, GetBlip(doc, shot, e.frame, e.blip));
        x = &std::get<2>(w.overlay.back());
      }
      x->u = e.u, x->v = e.v;
      w.log->push_back({PeelEdit::kMove, e.frame, e.blip, e.u, e.v});
    }
  }
  // A lone step standing out from both neighbours is a jump to another feature.
  for (int32_t m = n - 2; m >= 2; --m) {
    for (int32_t c = 0; c < 2; ++c) {
      double x = res(m, c), A = x - res(m + 1, c), B = x - res(m - 1, c);
      if (A < 0 && B < 0) A = -A, B = -B, x = -x;
      if (A > 0 && B > 0 && x >= 0 && std::min(A, B) >= endThr) {
        CutPath(w, P, m);
        n = m;
        // After the cut n equals m, and this together with the loop's own decrement resumes at n -
        // 2, so res(m + 1) stays inside the shortened path.
        --m;
        break;
      }
    }
  }
  // Cuts may have left the front piece below the minimum length. It then gives no candidate, but
  // its logged edits stand.
  if (n < Lmin || n == 0) return;
  auto c = std::make_unique<PeelCand>();
  c->startBlip = P[0].blip;
  c->startFrame = P[0].frame;
  c->endFrame = P[static_cast<size_t>(n - 1)].frame;
  c->span = c->endFrame - c->startFrame + 1;
  c->cells.resize(static_cast<size_t>(n));
  // The cell numbers are stored as int8_t, so PEEL_COLS * PEEL_ROWS must not exceed 128. Off-grid
  // points keep -1.
  for (int32_t k = 0; k < n; ++k)
    c->cells[static_cast<size_t>(k)] = static_cast<int8_t>(PeelCell(P[static_cast<size_t>(k)].u, P[static_cast<size_t>(k)].v));
  c->error = static_cast<float>(PathError(P));
  out.push_back(std::move(c));
}

// Follows the links from blip j of frame s and hands the path to Clean. Links are read through the
// overlay, so a walk stops where an earlier cut of the same chain ended it.
void PeelCtx::WalkFrom(Walk& w, int32_t s, int32_t j, std::vector<std::unique_ptr<PeelCand>>& out) const {
  std::vector<PeelPathPt> path;
  int32_t gap = 0, cur = j, f = s;
  while (f <= last) {
    if (IsShotFrameSkipped(doc, shot, f)) {
      ++gap;
    } else {
      // A link to a blip that is not there ends the chain.
      if (cur >= BlipCount(doc, shot, f)) break;
      const Blip b = ReadBlip(doc, shot, f, cur, w.overlay);
      if (gap > 0 && !path.empty()) {
        const PeelPathPt p = path.back();
        for (int32_t l = 1; l <= gap; ++l) {
          const float t = static_cast<float>(l) / static_cast<float>(gap + 1);
          path.push_back({f, -1, p.u + t * (b.u - p.u), p.v + t * (b.v - p.v)});
        }
      }
      path.push_back({f, cur, b.u, b.v});
      cur = b.following;
      gap = 0;
    }
    ++f;
    if (cur < 0) break;
  }
  // f has moved past the last frame walked, so f - s is the length in frames. A chain that is too
  // short returns before Clean and keeps its links and positions unchanged.
  if (f - s < Lmin) return;
  Clean(w, path, out);
}

void PeelCtx::WalkTails(Walk& w, std::vector<std::unique_ptr<PeelCand>>& out) const {
  // Every tail a cut creates is walked as the start of a chain, as a walk in
  // frame order would meet it; tails of tails follow.
  for (size_t i = 0; i < w.tails.size(); ++i) {
    // Taken by value and by index, because WalkFrom can append to w.tails and move its storage.
    const auto [f, b] = w.tails[i];
    if (!IsStartFrame(f)) continue;
    if (ReadBlip(doc, shot, f, b, w.overlay).obj != object) continue;
    WalkFrom(w, f, b, out);
  }
  w.tails.clear();
}

// Cleans a path the caller has built; tails from its cuts are walked through the links in the
// scene.
void PeelCtx::CleanPath(std::vector<PeelPathPt>& path, std::vector<std::unique_ptr<PeelCand>>& out,
                        std::vector<PeelEdit>& log) const {
  Walk w{&log, {}, {}};
  Clean(w, path, out);
  WalkTails(w, out);
}

// Walks every chain of the object whose first blip lies in frame s. It changes nothing in the
// scene, so different frames can be walked at the same time as long as out and log are not shared.
void PeelCtx::WalkChains(int32_t s, std::vector<std::unique_ptr<PeelCand>>& out, std::vector<PeelEdit>& log) const {
  if (!HasBlipList(doc, shot, s)) return;
  const int32_t n = BlipCount(doc, shot, s);
  for (int32_t j = 0; j < n; ++j) {
    const Blip b = GetBlip(doc, shot, s, j);
    // The stored previous is tested here, without the cuts other walks have logged. A cut-off tail
    // therefore does not pass as a chain start and is walked once, by the walk that cut it.
    if (b.obj != object || b.previous >= 0) continue;
    Walk w{&log, {}, {}};
    WalkFrom(w, s, j, out);
    WalkTails(w, out);
  }
}

namespace {

class LifeTimeTask final : public ParallelTask {
 public:
  LifeTimeTask(const PeelCtx& ctx, int32_t workers) : ctx_(ctx), out(static_cast<size_t>(std::max(workers, 1))), log(out.size()) {}
  // Slots of one chunk hold frames W apart; every start frame is dealt once.
  int32_t Schedule(int32_t first, int32_t end, int32_t chunk, int32_t W) {
    const int32_t S = end - first;
    const int32_t block = W * chunk;
    const int32_t slots = (S + block - 1) / block * block;
    sched.assign(static_cast<size_t>(slots), -1);
    std::vector<int32_t> chk(static_cast<size_t>(std::max(S, 0)), 0);
    for (int32_t b = 0; b * block < slots; ++b)
      for (int32_t j = 0; j < block; ++j) {
        const int32_t f = first + b * block + j / chunk + (j % chunk) * W;
        if (f < end) {
          sched[static_cast<size_t>(b * block + j)] = f;
          ++chk[static_cast<size_t>(f - first)];
        }
      }
    for (int32_t i = 0; i < S; ++i) ZV_ASSERT_TEXT(chk[static_cast<size_t>(i)] == 1, "chk[i] == 1");
    return slots;
  }
  void Run(int first, int count, int worker) override {
    for (int i = first; i < first + count; ++i) {
      const int32_t f = sched[static_cast<size_t>(i)];
      if (f >= 0) ctx_.WalkChains(f, out[static_cast<size_t>(worker)], log[static_cast<size_t>(worker)]);
    }
  }
  std::vector<int32_t> sched;
  const PeelCtx& ctx_;
  // One list per worker, so Run needs no lock. The constructor sizes log from out, so out must
  // stay declared before it.
  std::vector<std::vector<std::unique_ptr<PeelCand>>> out;
  std::vector<std::vector<PeelEdit>> log;
};

}  // namespace

void PeelCtx::CollectCands() {
  const int32_t s0 = first;
  // One past the last start frame, matching IsStartFrame.
  const int32_t end = first == last && Lmin < 2 ? last + 1 : last;
  const int32_t S = end - s0;
  std::vector<std::vector<PeelEdit>> logs;
  if (!serial && pool && S > 0) {
    const int32_t W = pool->Workers();
    // Rounded up to about four chunks per worker: 100 start frames on 8 workers give chunks of 4.
    const int32_t chunk = std::max(1, (S + 4 * W - 1) / (4 * W));
    LifeTimeTask task(*this, W);
    const int32_t slots = task.Schedule(s0, end, chunk, W);
    pool->Run(task, 0, slots, chunk);
    for (auto& l : task.out)
      for (auto& c : l) cands.push_back(std::move(c));
    logs = std::move(task.log);
  } else {
    logs.resize(1);
    for (int32_t f = s0; f < end; ++f) WalkChains(f, cands, logs[0]);
  }
  // The order of a walk in frame order, whatever the worker count.
  std::stable_sort(cands.begin(), cands.end(), [](const auto& a, const auto& b) {
    return a->startFrame != b->startFrame ? a->startFrame < b->startFrame : a->startBlip < b->startBlip;
  });
  // The edits go into the store on this thread, in order.
  for (const auto& l : logs)
    for (const PeelEdit& e : l) {
      // Read again for each edit, since one blip can have several, such as a move and a cut, and
      // each must keep what the earlier ones wrote.
      Blip b = GetBlip(doc, shot, e.frame, e.blip);
      if (e.kind == PeelEdit::kEndFollowing)
        b.following = -1;
      else if (e.kind == PeelEdit::kEndPrevious)
        b.previous = -1;
      else
        b.u = e.u, b.v = e.v;
      EnsureBlipList(doc, shot, e.frame);
      doc.SetValue(DT_BLIP, &b, sizeof(b), A_BLIP, shot, e.frame, e.blip);
    }
}

// ---- selection ----

void PeelCtx::RefreshCellWeights(int32_t i, int32_t L) {
  if (L == 0) {
    cellWeight.assign(1, 3.0);
    return;
  }
  cellWeight.assign(static_cast<size_t>(L) + 1, 0);
  cellWeight[0] = 3 + 10.0 * std::min(i, T) / T;
  for (int32_t k = 1; k <= L; ++k) cellWeight[static_cast<size_t>(k)] = 1.0 / (k + 1);
}

// Rates the need of each frame and returns how many are below Cmin. prefix[k] is the number of
// such frames before k, which lets SpansUnder answer without a loop.
int32_t PeelCtx::FrameWeights(int32_t i) {
  frameWeight.assign(static_cast<size_t>(F), 0);
  prefix.assign(static_cast<size_t>(F), 0);
  // The pull of thin frames grows with the selection: F = 100 and T = 50 give 51 at i = 25, and
  // 400 once T is reached.
  const double wUnder = i < T ? static_cast<double>(i) / T * F + 1 : 4.0 * F;
  int32_t under = 0;
  for (int32_t f = first; f < last; ++f) {
    const size_t k = static_cast<size_t>(f - first);
    const int32_t n = grids[k].total;
    prefix[k] = under;
    if (n < Cmin) {
      ++under;
      frameWeight[k] = wUnder;
    } else if (Cmin > 0) {
      // Falls from 1 at the minimum: with Cmin = 10, a frame with 20 tracks weighs 0.37.
      frameWeight[k] = std::exp(-static_cast<double>(n - Cmin) / Cmin);
    } else {
      // No minimum: only an empty frame still draws tracks.
      frameWeight[k] = n == 0 ? 1 : 0;
    }
  }
  prefix[static_cast<size_t>(F - 1)] = under;
  return under;
}

// Sums frame weight times cell weight over the chain's steps, so long chains through thin frames
// and empty cells win. Steps that begin off the grid add nothing.
double PeelCtx::Score(const PeelCand& c) const {
  double s = 0;
  const int32_t top = static_cast<int32_t>(cellWeight.size()) - 1;
  for (int32_t f = c.startFrame; f < c.endFrame; ++f) {
    const int32_t cell = c.cells[static_cast<size_t>(f - c.startFrame)];
    if (cell < 0) continue;
    const size_t k = static_cast<size_t>(f - first);
    const int32_t occ = std::min<int32_t>(grids[k].count[cell], top);
    s += frameWeight[k] * cellWeight[static_cast<size_t>(occ)];
  }
  return s;
}

// The difference counts the frames below the minimum from startFrame up to, but not including,
// endFrame. A one-frame chain therefore gives false.
bool PeelCtx::SpansUnder(const PeelCand& c) const {
  return prefix[static_cast<size_t>(c.endFrame - first)] > prefix[static_cast<size_t>(c.startFrame - first)];
}

void PeelCtx::AddCoverage(const PeelCand& c) {
  for (int32_t f = c.startFrame; f < c.endFrame; ++f) {
    const int32_t cell = c.cells[static_cast<size_t>(f - c.startFrame)];
    if (cell < 0) continue;
    PeelCoverGrid& g = grids[static_cast<size_t>(f - first)];
    ++g.count[cell];
    ++g.total;
  }
}

namespace {

// The higher score wins, then the lower error, then the lower index. While b has no index yet, a
// candidate must beat its initial score or error to be taken.
bool Better(double s, double e, int32_t i, const PeelBest& b) {
  if (s != b.score) return s > b.score;
  if (e != b.error) return e < b.error;
  return b.idx >= 0 && i < b.idx;
}

class PeelEvalTask final : public ParallelTask {
 public:
  PeelEvalTask(int32_t workers, void (*item)(const void*, int32_t, double&, double&, bool&), const void* ctx)
      : best(static_cast<size_t>(std::max(workers, 1))), item_(item), ctx_(ctx) {}
  void Run(int first, int count, int worker) override {
    PeelBest local;
    for (int i = first; i < first + count; ++i) {
      double s = 0, e = 0;
      bool covers = false;
      item_(ctx_, i, s, e, covers);
      local.cover += covers;
      if (Better(s, e, i, local)) local.idx = i, local.score = s, local.error = e;
    }
    // A worker may run several chunks, so the result is merged into its slot rather than stored
    // over it.
    PeelBest& b = best[static_cast<size_t>(worker)];
    b.cover += local.cover;
    if (local.idx >= 0 && Better(local.score, local.error, local.idx, b))
      b.idx = local.idx, b.score = local.score, b.error = local.error;
  }
  std::vector<PeelBest> best;

 private:
  void (*item_)(const void*, int32_t, double&, double&, bool&);
  const void* ctx_;
};

}  // namespace

// Finds the best of count items and counts those that cover. On a pool, item is called from
// several workers at once, so it must not change shared state.
PeelBest PeelEvaluate(ParallelTaskPool* pool, bool serial, int32_t count,
                      void (*item)(const void* ctx, int32_t i, double& score, double& error, bool& covers),
                      const void* ctx) {
  PeelBest out;
  if (serial || !pool) {
    for (int32_t i = 0; i < count; ++i) {
      double s = 0, e = 0;
      bool covers = false;
      item(ctx, i, s, e, covers);
      out.cover += covers;
      if (Better(s, e, i, out)) out.idx = i, out.score = s, out.error = e;
    }
    return out;
  }
  const int32_t W = pool->Workers();
  PeelEvalTask task(W, item, ctx);
  pool->Run(task, 0, count, std::max(1, (count + 3 * W - 1) / (3 * W)));
  // Ties in score and error go to the lower index, so the worker count
  // does not change the choice.
  for (const PeelBest& b : task.best) {
    out.cover += b.cover;
    if (b.idx >= 0 && Better(b.score, b.error, b.idx, out)) out.idx = b.idx, out.score = b.score, out.error = b.error;
  }
  return out;
}

// Picks one chain per pass, since each pick changes the coverage the others are scored against. It
// goes on to T picks, then further while a frame is below the minimum and some candidate spans
// one. Returns the number picked in this call.
int32_t PeelCtx::Select(int32_t from) {
  int32_t i = from, under = T, cover = 1;
  // Below 10 trackers the weights are rebuilt at every selection.
  const int32_t refresh = std::max(1, T / 10);
  while (i < T || (under != 0 && cover != 0)) {
    if (i % refresh == 0)
      RefreshCellWeights(i, static_cast<int32_t>(cands.size() + chosen.size()) + existing);
    under = FrameWeights(i);
    const PeelBest b = PeelEvaluate(
        pool, serial, static_cast<int32_t>(cands.size()),
        [](const void* p, int32_t k, double& s, double& e, bool& cov) {
          const PeelCtx& c = *static_cast<const PeelCtx*>(p);
          const PeelCand& pc = *c.cands[static_cast<size_t>(k)];
          s = c.Score(pc);
          e = pc.error;
          cov = c.SpansUnder(pc);
        },
        this);
    cover = b.cover;
    // A call starting at or beyond T has not yet measured the need, so its first pass may find
    // that no frame is thin or no candidate helps, and it then picks nothing.
    if (b.idx < 0 || (i == from && from >= T && (under == 0 || cover == 0))) break;
    // The erase removes the emptied slot and keeps the order of the rest, so ties still go to the
    // chain that starts earlier.
    chosen.push_back(std::move(cands[static_cast<size_t>(b.idx)]));
    cands.erase(cands.begin() + b.idx);
    AddCoverage(*chosen.back());
    ++i;
  }
  return i - from;
}

// Removes chains whose first blip already starts a tracker, which would otherwise get a second
// one. Pairs are ordered by frame, then blip, the same order the binary search uses.
void PeelCtx::DropExistingStarts() {
  TrkAxs& axs = Trk(doc);
  std::vector<std::pair<int32_t, int32_t>> starts;
  for (int32_t i = 0; i < axs.NTrkInObj(object); ++i) {
    const int32_t t = axs.NthObjTrk(object, i);
    const TrackerRow r(doc, t);
    if (t < 0 || r.Type(TRACKER_BLIP) != DT_INT || r.Type(TRACKER_BLFRM) != DT_INT) continue;
    starts.emplace_back(r.BlipFrame(), r.Blip());
  }
  std::sort(starts.begin(), starts.end());
  cands.erase(std::remove_if(cands.begin(), cands.end(),
                             [&](const std::unique_ptr<PeelCand>& c) {
                               return std::binary_search(starts.begin(), starts.end(),
                                                         std::make_pair(c->startFrame, c->startBlip));
                             }),
              cands.end());
}

int32_t PeelMinTrackersPerFrame(const SceneDoc& doc, int32_t object) {
  return ObjAttr(doc, object, OBJ_LINKPAR, OBJ_LINKPAR_MINTRKPERFRM, 0);
}

// Adds trackers only where frames fall below the minimum. Stereo objects and objects without a
// minimum get none, even with a goal; otherwise a positive goal replaces the minimum for this
// call. Chain cleaning is written to the scene even if no tracker results.
std::vector<int32_t> PeelBlipsToCover(SceneDoc& doc, int32_t object, int32_t goal, int32_t minFrames) {
  if (StereoPartnerObject(doc, object) >= 0) return {};
  PeelCtx ctx(doc);
  ctx.Setup(object);
  if (ctx.Cmin <= 0) return {};
  if (goal > 0) ctx.Cmin = goal;
  ctx.CountExisting();
  ctx.CollectCands();
  ctx.DropExistingStarts();
  std::erase_if(ctx.cands, [&](const std::unique_ptr<PeelCand>& c) { return c->span < minFrames; });
  // Starting at T treats the normal quota as met, which leaves just the filling of thin frames.
  ctx.Select(ctx.T);
  return ctx.MakeTrackers();
}

// Creates the trackers by start frame, then end frame, not in the order they were picked; equal
// spans keep the pick order.
std::vector<int32_t> PeelCtx::MakeTrackers() {
  std::vector<PeelCand*> order;
  for (auto& c : chosen) order.push_back(c.get());
  std::stable_sort(order.begin(), order.end(), [](const PeelCand* a, const PeelCand* b) {
    return a->startFrame != b->startFrame ? a->startFrame < b->startFrame : a->endFrame < b->endFrame;
  });
  std::vector<int32_t> made;
  for (PeelCand* c : order) made.push_back(TrackerFromBlip(doc, object, c->startFrame, c->startBlip));
  return made;
}

void PeelBlips(SceneDoc& doc, int32_t object, ParallelTaskPool* pool, bool serial, const char* timing) {
  const double t0 = DocClockSeconds();
  const int32_t partner = StereoPartnerObject(doc, object);
  bool noWidth = false;
  if (partner < 0) {
    PeelCtx ctx(doc, pool, serial);
    ctx.Setup(object);
    ctx.CountExisting();
    ctx.CollectCands();
    noWidth = ctx.kernel.empty();
    ctx.Select();
    ctx.MakeTrackers();
  } else {
    // object may be either eye, so both are looked up. The left context owns the right one through
    // other, and left must outlive sp, which works on both.
    auto left = std::make_unique<PeelCtx>(doc, pool, serial);
    left->Setup(LeftEyeObject(doc, object));
    left->CountExisting();
    left->CollectCands();
    left->other = std::make_unique<PeelCtx>(doc, pool, serial);
    PeelCtx& right = *left->other;
    right.Setup(RightEyeObject(doc, object));
    right.CountExisting();
    right.CollectCands();
    noWidth = left->kernel.empty();
    StereoPeel sp(*left, right);
    sp.Run();
  }
  if (noWidth)
    CurrentDocHooks().ErrorLogAdd("Peel: no \"pfsz\" setting in the tracking profile, path errors are 0");
  const double sec = DocClockSeconds() - t0;
  std::string line;
  // A timing text goes in front only if it begins with "Blip": "Blip run" gives "Blip run, Peel:
  // 1.250 sec".
  if (timing && std::strncmp(timing, "Blip", 4) == 0) line = std::string(timing) + ", ";
  char buf[64];
  std::snprintf(buf, sizeof(buf), "Peel: %.3lf sec", sec);
  line += buf;
  CurrentDocHooks().ErrorLogAdd(line.c_str());
}
