/*
 * Links blips between two lists: those of one shot in successive unskipped frames, or those of two
 * shots in the same frame. For each pair the earlier positions are first moved by a motion
 * prediction, then blips that are each other's clear nearest neighbour are linked, and within one
 * shot links that move unlike their surroundings are dropped. Links within a shot go into the
 * blips themselves, links between shots into separate index lists. A range is prepared on the
 * calling thread, which sizes the lists in advance, and then runs frame by frame or on a pool in
 * two passes. Workers share the document, whose writes are guarded by its lock, but each has its
 * own scratch buffers.
 */
#include "features/linkage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "features/arealdot.h"
#include "features/blip.h"
#include "features/blipmax.h"
#include "features/blipparm.h"
#include "features/coarse.h"
#include "foundation/crash.h"
#include "foundation/parallel.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

int32_t LinkPredictionMode(const SceneDoc& doc, int32_t shot) { return ShotConfigInt(doc, shot, "mest"); }

namespace {

// Frames are tried backwards from f - 1, so links bridge skipped frames: with 8 and 9 skipped,
// frame 10 pairs with 7. At the first frame of the shot the loop never runs and the answer is -1.
int32_t PrevUnskipped(const SceneDoc& doc, int32_t shot, int32_t f, int32_t start) {
  for (int32_t e = f - 1; e >= start; --e)
    if (!IsShotFrameSkipped(doc, shot, e)) return e;
  return -1;
}

// Resets elements first .. last of a list to its default, keeping what
// follows and growing it to last + 1.
void ResetListRange(SceneDoc& doc, int32_t table, int32_t row, int32_t attr, int32_t first, int32_t last) {
  if (doc.GetSafeType(table, row, attr) != DT_LIS) return;
  const int32_t n = doc.GetCount(table, row, attr);
  // For elements 20..29, a list of 50 loses ten and regains ten, a list of 25 loses five and ends
  // at 30, and a list of 5 is first padded to 20 and also ends at 30.
  if (first < n) doc.DeleteItems(std::min(n, last + 1) - first, table, row, attr, first);
  const int32_t m = doc.GetCount(table, row, attr);
  if (first > m) doc.InsertItems(first - m, table, row, attr, m);
  doc.InsertItems(last - first + 1, table, row, attr, first);
}

void ExtendXbIndex(SceneDoc& doc, int32_t shot, int32_t last) {
  ShotEdit(doc, shot).SetXbIndex(last, nullptr, 0);
}

// From eight values on, a quarter is cut from each end: ten values lose two on either side and the
// middle six are averaged. This keeps a few wrong links from pulling the average velocity. The
// caller's vector is sorted in place, so the horizontal and vertical lists no longer correspond
// afterwards.
float TrimmedMean(std::vector<float>& x) {
  const size_t c = x.size();
  if (c == 0) return 0;
  std::sort(x.begin(), x.end());
  const size_t drop = c < 8 ? 0 : c / 4;
  double s = 0;
  for (size_t i = drop; i < c - drop; ++i) s += x[i];
  return static_cast<float>(s / static_cast<double>(c - 2 * drop));
}

// A link is kept only when its motion agrees with its neighbouring links':
// it departs from their median motion by at most kLinkAgreeSpread times
// their own spread about it, and at least kLinkAgreeFloor of the match
// radius is always allowed. A link with fewer than kLinkMinNeighbours
// neighbours is kept.
constexpr int32_t kLinkMinNeighbours = 4;
constexpr double kLinkAgreeSpread = 4.0;
constexpr double kLinkAgreeFloor = 0.5;

// The list must not be empty, and it is reordered. For an even count this takes the upper of the
// two middle values: the third smallest of four.
double Median(std::vector<double>& x) {
  const size_t m = x.size() / 2;
  std::nth_element(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(m), x.end());
  return x[m];
}

// Drops the links of fwd / bwd whose motion (pixels, from the predicted
// earlier position) disagrees with the neighbouring links'; answers how many.
int32_t DropDisagreeingLinks(const Blip* P, const Blip* Q, int32_t np, LinkScratch& s, int32_t w, int32_t h,
                             double radius) {
  struct L {
    int32_t j;
    double x, y, mx, my;
  };
  std::vector<L> links;
  for (int32_t j = 0; j < np; ++j) {
    const int32_t q = s.fwd[static_cast<size_t>(j)];
    if (q < 0) continue;
    // The place is the blip's stored position, but the motion starts at the predicted one. What
    // gets compared is therefore the part of the motion that the prediction did not explain.
    links.push_back({j, (P[j].u + 1) * 0.5 * w, (P[j].v + 1) * 0.5 * h,
                     (Q[q].u - s.pu[static_cast<size_t>(j)]) * 0.5 * w, (Q[q].v - s.pv[static_cast<size_t>(j)]) * 0.5 * h});
  }
  const int32_t n = static_cast<int32_t>(links.size());
  // With four links or fewer, none can have four neighbours, so none could be judged.
  if (n <= kLinkMinNeighbours || w <= 0 || h <= 0) return 0;
  // Buckets of about four links each.
  const int32_t g = std::clamp(static_cast<int32_t>(std::sqrt(n / 4.0)), 1, 256);
  const double cw = static_cast<double>(w) / g, ch = static_cast<double>(h) / g;
  // Clamping puts blips on or beyond the image edge into the border buckets.
  const auto cell = [&](double v, double size) { return std::clamp(static_cast<int32_t>(v / size), 0, g - 1); };
  std::vector<std::vector<int32_t>> bucket(static_cast<size_t>(g) * g);
  for (int32_t i = 0; i < n; ++i)
    bucket[static_cast<size_t>(cell(links[i].y, ch)) * g + cell(links[i].x, cw)].push_back(i);
  // Converts half of the match radius to pixels: radius 1/36 at width 1920 gives 0.5 * 26.7, about
  // 13.3 pixels.
  const double floor = kLinkAgreeFloor * radius * 0.5 * w;
  std::vector<char> drop(static_cast<size_t>(n), 0);
  std::vector<int32_t> near;
  std::vector<double> xs, ys, ds;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t cx = cell(links[i].x, cw), cy = cell(links[i].y, ch);
    near.clear();
    for (int32_t reach = 1; reach <= 2 && static_cast<int32_t>(near.size()) < kLinkMinNeighbours; ++reach) {
      // The wider search of 5 x 5 buckets covers the first 3 x 3 again, so the list restarts to
      // avoid counting neighbours twice.
      near.clear();
      for (int32_t y = std::max(0, cy - reach); y <= std::min(g - 1, cy + reach); ++y)
        for (int32_t x = std::max(0, cx - reach); x <= std::min(g - 1, cx + reach); ++x)
          for (int32_t k : bucket[static_cast<size_t>(y) * g + x])
            if (k != i) near.push_back(k);
    }
    if (static_cast<int32_t>(near.size()) < kLinkMinNeighbours) continue;
    xs.clear(), ys.clear(), ds.clear();
    for (int32_t k : near) xs.push_back(links[k].mx), ys.push_back(links[k].my);
    const double mx = Median(xs), my = Median(ys);
    for (int32_t k : near) ds.push_back(std::hypot(links[k].mx - mx, links[k].my - my));
    const double spread = Median(ds);
    const double off = std::hypot(links[i].mx - mx, links[i].my - my);
    // With a 13.3 pixel floor, a spread of 2 pixels allows 13.3 and a spread of 5 allows 20. Links
    // are only marked here and removed after the loop, so each is judged against the full set and
    // the result does not depend on their order.
    drop[static_cast<size_t>(i)] = off > std::max(floor, kLinkAgreeSpread * spread);
  }
  int32_t dropped = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (!drop[static_cast<size_t>(i)]) continue;
    const int32_t j = links[i].j;
    // The backward entry is found through fwd, so it must be cleared before fwd is.
    s.bwd[static_cast<size_t>(s.fwd[static_cast<size_t>(j)])] = -1;
    s.fwd[static_cast<size_t>(j)] = -1;
    ++dropped;
  }
  return dropped;
}

}  // namespace

// Links the blips of shot a to those of shot b at frame f and answers the number of links. With a
// equal to b, the earlier side is the previous unskipped frame e; without one, nothing is written
// and the answer is 0. With two shots, both sides are at frame f. When locked is set, the
// document's lock is taken around the writes, as workers running side by side need.
int32_t LinkFramePair(SceneDoc& doc, int32_t a, int32_t f, int32_t b, LinkScratch* scratch, bool locked) {
  const int32_t start = ShotRow(doc, a).Start(), end = ShotRow(doc, a).End();
  if (f < start || f > end) return 0;
  int32_t e = f;
  if (a == b) {
    e = PrevUnskipped(doc, a, f, start);
    if (e < 0) return 0;
  }
  LinkScratch own;
  LinkScratch& s = scratch ? *scratch : own;
  const int32_t np = BlipCount(doc, a, e), nq = BlipCount(doc, b, f);
  const Blip* P = BlipData(doc, a, e);
  const Blip* Q = BlipData(doc, b, f);
  const auto grow = [](auto& v, int32_t n) {
    // Buffers only grow, with room to spare, so that a reused scratch seldom reallocates. They can
    // be longer than the current lists and hold old values beyond np and nq, so loops must use
    // those counts and not size().
    if (v.size() < static_cast<size_t>(n)) v.resize(static_cast<size_t>(n) + 1000);
  };
  grow(s.fwd, np), grow(s.pu, np), grow(s.pv, np), grow(s.bwd, nq);
  std::fill(s.fwd.begin(), s.fwd.begin() + np, -1);
  std::fill(s.bwd.begin(), s.bwd.begin() + nq, -1);
  // Without a usable prediction, a blip is expected to stay where it was.
  for (int32_t j = 0; j < np; ++j) s.pu[static_cast<size_t>(j)] = P[j].u, s.pv[static_cast<size_t>(j)] = P[j].v;

  const int32_t mode = LinkPredictionMode(doc, a);
  if (mode == 2 || mode == 3) {
    const ArealMap map = ReadArealMap(doc, a, a == b ? SHOT_AREALMAP : SHOT_CROSSMAP, f);
    // The map applies only if it was made from the same earlier frame e; a change in the skipped
    // frames can make that differ.
    if (map.GridValid() && map.frame == e) {
      for (int32_t j = 0; j < np; ++j) {
        // The nearest grid node is used without interpolation: x0 = -1, idx = 10 and u = -0.44
        // give 5.6, so column 6. Clamping covers positions outside the grid.
        const int32_t c = std::clamp(static_cast<int32_t>(std::lround((P[j].u - map.x0) * map.idx)), 0, map.areal_xg - 1);
        const int32_t r = std::clamp(static_cast<int32_t>(std::lround((P[j].v - map.y0) * map.idy)), 0, map.areal_yg - 1);
        const float* d = map.At(r, c);
        s.pu[static_cast<size_t>(j)] += d[0];
        s.pv[static_cast<size_t>(j)] += d[1];
      }
    }
  } else if (mode == 1 && a == b) {
    std::vector<CoarseCoef> models;
    std::vector<int32_t> objs;
    for (int32_t o = 0; o < TableRows(doc, A_OBJECT); ++o) {
      if (ObjectRow(doc, o).Shot() != a) continue;
      const CoarseCoef m = CoarseEstimator::Estimate(doc, a, o, e, f, &s.ca, &s.cb);
      {
        // The lock covers only this store, so estimates on other workers need not wait for each
        // other.
        std::unique_lock<std::mutex> g(doc.doc_lock, std::defer_lock);
        if (locked) g.lock();
        // Raw: the motion estimate's record is this layer's type, which the row writers cannot name.
        doc.SetValue(DT_COARSE, &m, sizeof(m), A_OBJECT, o, OBJ_MOTEST, f);
      }
      // models is indexed by object number, so objects of other shots leave default entries
      // between the filled ones.
      if (static_cast<size_t>(o) >= models.size()) models.resize(static_cast<size_t>(o) + 1);
      models[static_cast<size_t>(o)] = m;
    }
    for (int32_t j = 0; j < np; ++j)
      if (P[j].obj >= 0 && static_cast<size_t>(P[j].obj) < models.size())
        models[static_cast<size_t>(P[j].obj)].Map(P[j].u, P[j].v, s.pu[static_cast<size_t>(j)], s.pv[static_cast<size_t>(j)]);
  }

  int32_t w = 0, h = 0;
  AutoTrackImageSize(doc, a, w, h);
  const double aspect = ShotRow(doc, a).Aspect(static_cast<double>(w) / h);
  // The grids are filled in list order, so the indices Nearest answers can be used directly as
  // blip numbers. The first grid holds predicted positions, the second the actual ones.
  BlipGrid gp(np, w, h, aspect, &s.gp), gq(nq, w, h, aspect, &s.gq);
  for (int32_t j = 0; j < np; ++j) gp.Add(P[j].type, P[j].obj, s.pu[static_cast<size_t>(j)], s.pv[static_cast<size_t>(j)]);
  grow(s.qobj, nq);
  std::vector<int16_t>& qobj = s.qobj;
  for (int32_t q = 0; q < nq; ++q) {
    int16_t o = Q[q].obj;
    if (a != b && o >= 0) {
      // Blips of the second shot carry that shot's own object numbers. Translating them to the
      // left-eye object lets them be searched together with the first shot's blips.
      const int32_t l = LeftEyeObject(doc, o);
      if (l >= 0) o = static_cast<int16_t>(l);
    }
    qobj[static_cast<size_t>(q)] = o;
    gq.Add(Q[q].type, o, Q[q].u, Q[q].v);
  }

  const double r = BlipParmDouble(doc, a, SHOT_BLIPAR_SMLMATCH, 1.0 / 36);
  const double margin = BlipParmDouble(doc, a, SHOT_BLIPAR_SMLMARG, 1.0 / 360);
  s.du.clear(), s.dv.clear();
  int32_t idx[2];
  double dist[2];
  int32_t links = 0;
  for (int32_t j = 0; j < np; ++j) {
    const float u = s.pu[static_cast<size_t>(j)], v = s.pv[static_cast<size_t>(j)];
    int32_t k = gq.Nearest(r, P[j].type, P[j].obj, u, v, 2, idx, dist);
    // A second candidate almost as near makes the match ambiguous, and no link is made. With a
    // margin of 1/360, about 0.0028, distances of 0.010 and 0.012 are refused while 0.010 and
    // 0.014 pass.
    if (k == 0 || (k == 2 && dist[1] - dist[0] < margin)) continue;
    const int32_t q = idx[0];
    k = gp.Nearest(r, Q[q].type, qobj[static_cast<size_t>(q)], Q[q].u, Q[q].v, 2, idx, dist);
    // The search back from q must lead to j again. This makes links one to one: q has a single
    // nearest blip, so no second j can claim it.
    if (k == 0 || (k == 2 && dist[1] - dist[0] < margin) || idx[0] != j) continue;
    s.fwd[static_cast<size_t>(j)] = q;
    s.bwd[static_cast<size_t>(q)] = j;
    // The average velocity is taken from stored positions, so it measures the whole motion, not
    // the remainder after prediction.
    s.du.push_back(Q[q].u - P[j].u);
    s.dv.push_back(Q[q].v - P[j].v);
    ++links;
  }
  if (a == b) {
    if (DropDisagreeingLinks(P, Q, np, s, w, h, r) > 0) {
      // The displacement lists do not record which link each entry came from, so they are rebuilt
      // from the surviving links.
      s.du.clear(), s.dv.clear();
      links = 0;
      for (int32_t j = 0; j < np; ++j) {
        const int32_t q = s.fwd[static_cast<size_t>(j)];
        if (q < 0) continue;
        s.du.push_back(Q[q].u - P[j].u), s.dv.push_back(Q[q].v - P[j].v);
        ++links;
      }
    }
  }

  // The lock is created open and taken only once the results are ready, which leaves the costly
  // searching outside it.
  std::unique_lock<std::mutex> g(doc.doc_lock, std::defer_lock);
  if (a == b) {
    const Point avg(TrimmedMean(s.du), TrimmedMean(s.dv));
    if (locked) g.lock();
    if (doc.suppress > 0) {
      // No undo is kept: the link fields are written in place.
      Blip* pw = const_cast<Blip*>(P);
      Blip* qw = const_cast<Blip*>(Q);
      for (int32_t j = 0; j < np; ++j) pw[j].following = s.fwd[static_cast<size_t>(j)];
      for (int32_t q = 0; q < nq; ++q) qw[q].previous = s.bwd[static_cast<size_t>(q)];
    } else {
      const auto replace = [&](int32_t frame, const Blip* src, int32_t n, bool forward) {
        // A frame without a blip list has nothing to relink, and the lists put here are never
        // empty placeholders for it.
        if (!src) return;
        ListHdr* l = NewBlipList(n);
        Blip* d = static_cast<Blip*>(l->Data());
        // Copying the whole blip keeps its other link field, which belongs to the neighbouring
        // frame pair: frame f's following is set when the next pair is linked.
        std::memcpy(d, src, sizeof(Blip) * static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
          if (forward)
            d[i].following = s.fwd[static_cast<size_t>(i)];
          else
            d[i].previous = s.bwd[static_cast<size_t>(i)];
        }
        doc.PutNode(l, A_BLIP, a, frame);
      };
      replace(e, P, np, true);
      // The earlier list's replacement leaves Q in place (another frame).
      replace(f, BlipData(doc, b, f), nq, false);
    }
    ShotEdit(doc, a).SetAvgVel(f, avg);
  } else {
    if (locked) g.lock();
    // Blips of one shot hold links in time only, so stereo partners go into one list per shot: a's
    // blips to b's, and b's back to a's.
    ShotEdit(doc, a).SetXbIndex(f, s.fwd.data(), np);
    ShotEdit(doc, b).SetXbIndex(f, s.bwd.data(), nq);
  }
  return links;
}

namespace {

class LinkageTask final : public ParallelTask {
 public:
  LinkageTask(SceneDoc& doc, int32_t a, int32_t b, const std::vector<int32_t>& frames, int32_t workers,
              AutoTrackStatus* status)
      : doc_(doc), a_(a), b_(b), frames_(frames), status_(status), scratch_(static_cast<size_t>(std::max(workers, 1))) {}
  int32_t phase = 0;
  void Run(int first, int count, int worker) override {
    for (int i = first; i < first + count; ++i) {
      if (status_ && status_->cancel.load()) return;
      // A pair writes the blip lists of both its frames, so pairs next to each other must not run
      // together. The two phases take alternate entries of the unskipped frames. With frame 3
      // skipped, the entries 1, 2, 4, 5 run as 1 and 4, then 2 and 5. Splitting by odd and even
      // frame numbers would run 2 and 4 together, and both touch frame 2.
      const int32_t f = frames_[static_cast<size_t>(2 * i + phase)];
      if (status_) status_->frame = f;
      LinkFramePair(doc_, a_, f, b_, &scratch_[static_cast<size_t>(worker)], true);
    }
  }

 private:
  SceneDoc& doc_;
  const int32_t a_, b_;
  const std::vector<int32_t>& frames_;
  AutoTrackStatus* status_;
  // One scratch per worker, indexed by the worker number, so buffers are never shared between
  // running pairs.
  std::vector<LinkScratch> scratch_;
};

}  // namespace

int32_t LinkBlipRange(SceneDoc& doc, int32_t a, int32_t b, int32_t first, int32_t last, AutoTrackStatus* status,
                      ParallelTaskPool* pool, bool serial) {
  ZV_ASSERT_TEXT(first <= last, "sfrm <= efrm");
  if (first > last) return 1;
  if (a == b) {
    // The lists that workers write per frame are created and brought to full length here, on the
    // calling thread.
    if (ShotRow(doc, a).Type(SHOT_AVGVEL) != DT_LIS) ShotEdit(doc, a).NewAvgVelList();
    ResetListRange(doc, A_SHOT, a, SHOT_AVGVEL, first, last);
    for (int32_t o = 0; o < TableRows(doc, A_OBJECT); ++o) {
      if (ObjectRow(doc, o).Shot() != a) continue;
      if (doc.GetSafeType(A_OBJECT, o, OBJ_MOTEST) != DT_LIS)
        doc.MakeList(DT_COARSE, nullptr, sizeof(CoarseCoef), A_OBJECT, o, OBJ_MOTEST);
      ResetListRange(doc, A_OBJECT, o, OBJ_MOTEST, first, last);
    }
  } else {
    ExtendXbIndex(doc, a, last);
    ExtendXbIndex(doc, b, last);
  }
  // Every frame's blip slot exists before workers start, so no table grows.
  for (const int32_t sh : {a, b}) {
    if (doc.GetSafeType(A_BLIP, sh) != DT_NOD) continue;
    const int32_t c = doc.GetCount(A_BLIP, sh);
    // A list of 10 slots with last = 14 gains five at its end. With a equal to b, the second turn
    // finds nothing to add.
    if (c <= last) doc.InsertItems(last + 1 - c, A_BLIP, sh, c);
  }
  if (!pool && !serial) pool = ParallelPool();
  if (pool && !serial && first < last) {
    std::vector<int32_t> frames;
    for (int32_t f = first; f <= last; ++f)
      if (!IsShotFrameSkipped(doc, a, f) && (a == b || !IsShotFrameSkipped(doc, b, f))) frames.push_back(f);
    const int32_t n = static_cast<int32_t>(frames.size());
    LinkageTask task(doc, a, b, frames, pool->Workers(), status);
    task.phase = 0;
    // Five frames split into three (entries 0, 2, 4) and two (entries 1, 3). The second run must
    // not start before the first has finished.
    pool->Run(task, 0, (n + 1) / 2, 1);
    task.phase = 1;
    pool->Run(task, 0, n / 2, 1);
    return 1;
  }
  for (int32_t f = first; f <= last; ++f) {
    if (status) status->frame = f;
    // As on the pool: a skipped frame is not linked.
    if (IsShotFrameSkipped(doc, a, f) || (a != b && IsShotFrameSkipped(doc, b, f))) continue;
    LinkFramePair(doc, a, f, b);
    if (status && status->cancel.load()) return 0;
  }
  return 1;
}

int32_t LinkBlips(SceneDoc& doc, int32_t shot, int32_t first, int32_t last, AutoTrackStatus* status,
                  ParallelTaskPool* pool, bool serial) {
  // Either shot of a matched pair may be passed. Both shots are linked in time before being linked
  // to each other.
  if (IsMatchedStereoPair(doc, shot)) {
    const int32_t l = StereoLeftShot(doc, shot), r = StereoRightShot(doc, shot);
    LinkBlipRange(doc, l, l, first, last, status, pool, serial);
    LinkBlipRange(doc, r, r, first, last, status, pool, serial);
    LinkBlipRange(doc, l, r, first, last, status, pool, serial);
  } else {
    LinkBlipRange(doc, shot, shot, first, last, status, pool, serial);
  }
  return 1;
}
