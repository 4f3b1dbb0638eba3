// Combining trackers: one tracker merged into another, and the selected
// trackers of the active object replaced by one made from all of them.
#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/uihooks.h"
#include "scene/delete.h"
#include "scenedb/genkey.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "tracking/trkimp.h"

namespace {

// The frame range of the tracker's own shot.
void TrkRange(TrkAxs& axs, int32_t t, int32_t& first, int32_t& last) {
  const int32_t s = axs.GetTrkShot(t);
  // An unusable shot index leaves the range as 0..-1. The callers then compute last - first + 1 =
  // 0 frames, so their per-frame loops do nothing and no weight key passes the range test.
  first = 0, last = -1;
  if (s < 0 || s >= TableRows(axs.doc, A_SHOT)) return;
  first = ShotRow(axs.doc, s).Start();
  last = ShotRow(axs.doc, s).End();
}

// The frames of t's weight keys within first..last, ascending.
std::vector<int32_t> WeightKeyFrames(const SceneDoc& doc, int32_t t, int32_t first, int32_t last) {
  std::vector<int32_t> out;
  const TrackerRow r(doc, t);
  for (int32_t i = 0; i < r.WeightKeyCount(); ++i) {
    const int32_t f = r.WeightKey(i).frame;
    if (f >= first && f <= last) out.push_back(f);
  }
  // CombineSelTrackers looks frames up in this list with a binary search, which needs ascending
  // order.
  std::sort(out.begin(), out.end());
  return out;
}

// One merged frame, held in memory so that every source record is read before anything is written
// to the target. Position is the shown one, with the offset applied. The defaults describe a frame
// without a valid record.
struct FrameRec {
  uint32_t flags = 0;
  float u = 0, v = 0, fom = 0;
};

// Enable transitions from the records' enabled bits, scanned in the tracking direction.
void WriteTransitions(TrkAxs& axs, int32_t t, const std::vector<FrameRec>& recs, int32_t first, bool bwd) {
  const int32_t n = static_cast<int32_t>(recs.size());
  auto on = [&](int32_t i) { return (recs[static_cast<size_t>(i)].flags & TRK_ENABLED) != 0; };
  const int32_t step = bwd ? -1 : 1;
  // Frames 10..14 with enabled bits 0,1,1,0,1 show why direction matters. Forward this writes on
  // at 11, off at 13, on at 14. Backward it writes on at 14, off at 13, on at 12, off at 10.
  int32_t i = bwd ? n - 1 : 0;
  auto inside = [&](int32_t k) { return k >= 0 && k < n; };
  while (inside(i)) {
    if (!on(i)) {
      i += step;
      continue;
    }
    axs.SetTrkEnabled(t, first + i, true);
    while (inside(i) && on(i)) i += step;
    // A run that reaches the end of the range gets no closing transition, since there is no frame
    // inside the range to put it on.
    if (!inside(i)) break;
    axs.SetTrkEnabled(t, first + i, false);
    i += step;
  }
}

// Keys and tracked records, shown positions (offset applied).
void WriteFrames(TrkAxs& axs, int32_t t, const std::vector<FrameRec>& recs, int32_t first) {
  for (size_t i = 0; i < recs.size(); ++i) {
    const FrameRec& r = recs[i];
    const int32_t f = first + static_cast<int32_t>(i);
    const Point p(r.u, r.v);
    // The flags are a union over the sources, so one source's key bit is enough to make a key
    // here. The key is placed at the merged position, not at that source's own.
    if (r.flags & TRK_KEY) axs.SetTrkKey(t, f, p, false);
    axs.SetTrkFrame(t, f, r.flags, p, r.fom, false);
  }
}

// Merges one two-value key channel into nt, best ranked tracker first. The first tracker's keys
// are written unconditionally, and later ones fill only frames that have no key yet. With keys at
// 10 and 20 in the first and 20 and 30 in the second, nt gets 10 and 20 from the first and 30 from
// the second.
void CopyKeyChannel(TrkAxs& axs, int32_t nt, int32_t attr, const std::vector<int32_t>& ranked) {
  SceneDoc& doc = axs.doc;
  for (size_t r = 0; r < ranked.size(); ++r) {
    const int32_t t = ranked[r];
    GenKeyCurve src(&doc, 2, A_TRACKER, t, attr);
    const int32_t nk = TrackerRow(doc, t).ListCount(attr);
    for (int32_t i = 0; i < nk; ++i) {
      const GenKey k = TrackerRow(doc, t).ChannelKey(attr, i);
      // Built anew for every key, so that the search below also sees the keys written in earlier
      // passes.
      GenKeyCurve dst(&doc, 2, A_TRACKER, nt, attr);
      bool has = false;
      for (int32_t j = 0; j < dst.nkeys && !has; ++j) has = dst.keys[j].frame == k.frame;
      if (r > 0 && has) continue;
      double v[2];
      src.Eval2(k.frame, v);
      const int32_t at = dst.SetKey2(k.frame, v[0], v[1]);
      GenKey nk2 = TrackerRow(doc, nt).ChannelKey(attr, at);
      // SetKey2 takes only the frame and values, so a source key of another type would otherwise
      // lose its type in the copy.
      if (nk2.keytype != k.keytype) {
        nk2.keytype = k.keytype;
        // The key curve wrote the key; only its type is put back.
        TrackerEdit(doc, nt).SetChannelKey(attr, at, nk2);
      }
    }
  }
}

// User attributes come in pairs: a name, then a number or a text.
void CopyUserAttrs(SceneDoc& doc, int32_t from, int32_t to) {
  const NodeHdr* node = TrackerRow(doc, from).Attr(TRACKER_UATTR);
  if (!node || node->Type() != DT_NOD) return;
  // This cast relies on the DT_NOD test above.
  const NodeTab* table = static_cast<const NodeTab*>(node);
  for (int32_t i = 0; i < table->Count(); ++i) {
    const NodeHdr* a = table->Get(i);
    const int32_t ty = a ? a->Type() : DT_NUL;
    // Texts are accepted in any place, numbers only at odd indexes, the value half of a pair. An
    // empty entry reads as DT_NUL and fails too. One misfit stops the copy before anything is
    // written, so the target never gets part of a table.
    if (ty != DT_STR && !(i % 2 == 1 && ty == DT_DBL)) return;  // not a user attribute table
  }
  // Raw: the user attributes' table is copied whole, as a node.
  doc.PutNode(node->Clone(), A_TRACKER, to, TRACKER_UATTR);
}

}  // namespace

// Merges S into T and leaves S itself unchanged. T's own settings mostly win and S fills in what T
// lacks, while weights, solved positions and frame records are combined. T comes out locked.
void CombineTrkInto(TrkAxs& axs, int32_t S, int32_t T) {
  SceneDoc& doc = axs.doc;
  // TrkAxs refuses changes to locked trackers, so the lock is taken off before any setter runs and
  // put on only after the last one.
  TrackerEdit(doc, T).SetLocked(false);
  if (TrkAttrInt(doc, S, TRACKER_EXPORTABLE, 0)) TrackerEdit(doc, T).SetExportable(true);
  if (TrackerRow(doc, S).Blip() < 0) axs.ClearTrkBlip(T);
  if (TrkAttrInt(doc, S, TRACKER_SHOWN, 0)) TrackerEdit(doc, T).SetShown(true);
  const int32_t cs = TrkAttrInt(doc, S, TRACKER_COLOR, kTrkPrefColor);
  if (cs != kTrkPrefColor && TrkAttrInt(doc, T, TRACKER_COLOR, kTrkPrefColor) == kTrkPrefColor)
    TrackerEdit(doc, T).SetColor(cs);
  const int32_t as = TrkAttrInt(doc, S, TRACKER_ALTCOLOR, kTrkPrefColor);
  if (as != kTrkPrefColor && TrkAttrInt(doc, T, TRACKER_ALTCOLOR, kTrkPrefColor) == kTrkPrefColor)
    TrackerEdit(doc, T).SetAltColor(as);
  const int32_t lockS = TrackerRow(doc, S).AxisLocks();
  // Constraints move as one set: axis locks, seed, peg and link are taken from S only if S locks
  // something in the low four bits and T locks nothing there. A T with its own locks keeps its
  // whole set, so the two are never mixed.
  if ((lockS & 0xF) && !(TrackerRow(doc, T).AxisLocks() & 0xF)) {
    axs.SetTrkAxisLock(T, lockS & 0xF);
    TrackerEdit(doc, T).SetSeedPos(TrackerRow(doc, S).SeedPos());
    axs.SetTrkPegged(T, (lockS & 0x10) != 0);
    TrackerEdit(doc, T).SetIsSeed(TrkAttrInt(doc, S, TRACKER_ISSEED, 0) != 0);
    TrackerEdit(doc, T).SetLink(TrackerRow(doc, S).Link());
    TrackerEdit(doc, T).SetLinkDistance(TrackerRow(doc, S).LinkDistance());
  }
  const int32_t polS = TrkAttrInt(doc, S, TRACKER_POLAR, 0);
  if (polS != 0 && TrkAttrInt(doc, T, TRACKER_POLAR, 0) == 0) TrackerEdit(doc, T).SetPolar(polS);
  // Solved positions are averaged only when both trackers are far or both are not, because the two
  // kinds of position can't be averaged together. A tracker whose state is not 1 is left out, so n
  // may be 1 and the other's position is taken as it is.
  if (TrkAttrInt(doc, S, TRACKER_GOTFAR, 0) == TrkAttrInt(doc, T, TRACKER_GOTFAR, 0)) {
    Vector sum(0, 0, 0);
    int32_t n = 0;
    for (int32_t x : {S, T})
      if (TrackerRow(doc, x).SolvedState() == 1) sum = sum + TrackerRow(doc, x).SolvedPos(), ++n;
    if (n > 0) axs.SetTrkSolved(T, sum * (1.0 / n), 1);
  }
  int32_t first, last;
  TrkRange(axs, T, first, last);
  const int32_t nf = std::max(0, last - first + 1);
  // Weight keys where either has one: the smaller of T's weight before the
  // merge and S's (not below 0).
  std::vector<int32_t> keyed = WeightKeyFrames(doc, S, first, last), kt = WeightKeyFrames(doc, T, first, last);
  keyed.insert(keyed.end(), kt.begin(), kt.end());
  std::sort(keyed.begin(), keyed.end());
  keyed.erase(std::unique(keyed.begin(), keyed.end()), keyed.end());
  std::vector<double> wT(keyed.size());
  // All of T's weights are read before the first is written, because a new key can change the
  // value at other frames. With T at 0.8 and S at 0.5 the key becomes 0.5; with S at -0.2 it
  // becomes 0.
  for (size_t i = 0; i < keyed.size(); ++i) wT[i] = axs.GetTrkWeight(T, keyed[i]);
  for (size_t i = 0; i < keyed.size(); ++i)
    axs.SetTrkWeight(T, keyed[i], std::min(wT[i], std::max(0.0, axs.GetTrkWeight(S, keyed[i]))));
  TrackerEdit(doc, T).SetZwt(TrkAttrInt(doc, S, TRACKER_ISZWT, 0) && TrkAttrInt(doc, T, TRACKER_ISZWT, 0));
  // Both trackers are read completely here, while T's offset keys and old records still exist,
  // since the shown positions depend on them.
  std::vector<FrameRec> recs(static_cast<size_t>(nf));
  for (int32_t i = 0; i < nf; ++i) {
    const int32_t f = first + i;
    Point ps, pt;
    double fs = 0, ft = 0;
    const uint32_t gs = axs.GetTrkFrame(S, f, ps, fs, false);
    const uint32_t gt = axs.GetTrkFrame(T, f, pt, ft, false);
    FrameRec& r = recs[static_cast<size_t>(i)];
    double u = 0, v = 0, m = 0;
    int32_t c = 0;
    uint32_t fl = 0;
    if (gs & TRK_VALID) fl |= gs, u += ps.x, v += ps.y, m += fs, ++c;
    if (gt & TRK_VALID) fl |= gt, u += pt.x, v += pt.y, m += ft, ++c;
    // The average runs over the valid records only: u of 0.2 and 0.4 gives 0.3, while a single
    // valid record is kept as it is. Without one, only the low two flag bits survive and the
    // position stays 0.
    if (c > 0) {
      r.flags = fl;
      r.u = static_cast<float>(u / c), r.v = static_cast<float>(v / c), r.fom = static_cast<float>(m / c);
    } else {
      r.flags = (gs | gt) & 0x3;
    }
  }
  // The offset keys go first so that the merged positions, written as shown,
  // stay where they are shown.
  GenKeyCurve(&doc, 2, A_TRACKER, T, TRACKER_OFFSET).DeleteKeys(0, kDelKeysAll, false);
  WriteTransitions(axs, T, recs, first, axs.IsTrkBackward(T));
  WriteFrames(axs, T, recs, first);
  TrackerEdit(doc, T).SetLocked(true);
}

// Ranks the selected trackers, builds a new one from the best, merges constraints and frames of
// all into it, then deletes the originals. Call it inside an undo group and abandon that group on
// any result but COMBINE_DONE: some conflicts are found only after the new tracker exists.
int32_t CombineSelTrackers(TrkAxs& axs) {
  SceneDoc& doc = axs.doc;
  axs.RebuildSelCache();
  const int32_t ns = axs.NSelected();
  if (ns < 2) return COMBINE_TOO_FEW;
  std::vector<int32_t> sel(static_cast<size_t>(ns));
  // Copied, because the steps below create, delete and select trackers while the original list is
  // still needed.
  for (int32_t i = 0; i < ns; ++i) sel[static_cast<size_t>(i)] = axs.NthSelected(i);
  int32_t first, last;
  TrkRange(axs, sel[0], first, last);
  const int32_t nf = std::max(0, last - first + 1);

  // The score decides whose name, type, direction and defaults the new tracker takes. Constraints
  // weigh most after the blip test, and each valid frame adds 1. A solved tracker with 50 valid
  // frames scores 1050 and beats an exportable seed with 300, which scores 700.
  struct Rank {
    int32_t t;
    double score;
  };
  std::vector<Rank> ranks;
  for (int32_t t : sel) {
    double s = 0;
    const int32_t lock = TrackerRow(doc, t).AxisLocks();
    if (TrackerRow(doc, t).Blip() < 0) s += 100000;
    // The peg bit and the axis locks count separately, so a pegged tracker with a locked axis gets
    // 20000.
    if (lock & 0x10) s += 10000;
    if (lock & 0xF) s += 10000;
    if (TrackerRow(doc, t).Link() >= 0) s += 10000;
    if (TrkAttrInt(doc, t, TRACKER_ISZWT, 0)) s -= 1000;
    if (TrackerRow(doc, t).SolvedState()) s += 1000;
    if (TrkAttrInt(doc, t, TRACKER_EXPORTABLE, 0)) s += 200;
    if (TrkAttrInt(doc, t, TRACKER_ISSEED, 0)) s += 200;
    if (axs.GetTrkColor(t) != kTrkPrefColor) s += 200;
    Point p;
    double fom;
    for (int32_t f = first; f <= last; ++f)
      if (axs.GetTrkFrame(t, f, p, fom, false) & TRK_VALID) s += 1;
    ranks.push_back({t, s});
  }
  auto kind = [&](int32_t t) {
    return TrkAttrInt(doc, t, TRACKER_WANTFAR, 0) ? 1 : TrackerRow(doc, t).SolvedState() == 2 ? 2 : 0;
  };
  // Comparing neighbours is enough to prove all kinds equal. The test comes before CreateTrk, so
  // this refusal leaves the document unchanged.
  for (size_t i = 1; i < sel.size(); ++i)
    if (kind(sel[i]) != kind(sel[i - 1])) return COMBINE_KINDS;
  // Stable, so equal scores keep the selection order and the result is repeatable.
  std::stable_sort(ranks.begin(), ranks.end(), [](const Rank& a, const Rank& b) { return a.score > b.score; });
  std::vector<int32_t> ranked;
  for (const Rank& r : ranks) ranked.push_back(r.t);
  const int32_t P = ranked[0];

  const int32_t o = axs.GetTrkObj(P);
  int32_t nt = -1;
  axs.CreateTrk(nt, o);
  TrackerEdit(doc, nt).SetName(TrackerRow(doc, P).Name().c_str());
  axs.SetTrkBackwardFlag(nt, axs.IsTrkBackward(P));
  axs.SetTrkType(nt, axs.GetTrkType(P));
  {
    // Only the two values are taken over; the other fields of the new tracker's default key stay
    // its own.
    const GenKey kp = TrackerRow(doc, P).SizeDefault();
    GenKey kn = TrackerRow(doc, nt).SizeDefault();
    kn.val[0] = kp.val[0], kn.val[1] = kp.val[1];
    TrackerEdit(doc, nt).SetSizeDefault(kn);
  }
  axs.SetTrkSearchDefault(nt, axs.GetTrkSearchDefault(P));
  TrackerEdit(doc, nt).SetGain(TrackerRow(doc, P).Dbl(TRACKER_GAIN, 0.0));
  TrackerEdit(doc, nt).SetBrightness(TrackerRow(doc, P).Brightness());
  axs.SetTrkMix(nt, TrkAttrInt(doc, P, TRACKER_MIX, 0));
  TrackerEdit(doc, nt).SetAutoKey(TrkAttrInt(doc, P, TRACKER_AUTOKEY, 0));
  TrackerEdit(doc, nt).SetColor(TrkAttrInt(doc, P, TRACKER_COLOR, kTrkPrefColor));
  TrackerEdit(doc, nt).SetAltColor(TrkAttrInt(doc, P, TRACKER_ALTCOLOR, kTrkPrefColor));
  if (TrackerRow(doc, P).Blip() < 0) axs.ClearTrkBlip(nt);
  if (TrkAttrInt(doc, P, TRACKER_WANTFAR, 0)) TrackerEdit(doc, nt).SetWantFar(true);
  CopyUserAttrs(doc, P, nt);

  int32_t exportable = 0, seeded = 0, pegged = 0, polar = 0, lockBits = 0, nearN = 0, farN = 0, zwtN = 0;
  int32_t link = -1;
  double dist = 0;
  Vector seed(0, 0, 0), nearSum(0, 0, 0), farSum(0, 0, 0);
  for (size_t i = 0; i < ranked.size(); ++i) {
    const int32_t t = ranked[i];
    const int32_t lock = TrackerRow(doc, t).AxisLocks();
    exportable |= TrkAttrInt(doc, t, TRACKER_EXPORTABLE, 0) ? 1 : 0;
    seeded |= TrkAttrInt(doc, t, TRACKER_ISSEED, 0) ? 1 : 0;
    pegged |= (lock & 0x10) ? 1 : 0;
    polar |= TrkAttrInt(doc, t, TRACKER_POLAR, 0);
    const int32_t bits = lock & 0xF;
    Vector s = TrackerRow(doc, t).SeedPos();
    double* comp[3] = {&s.x, &s.y, &s.z};
    double* gcomp[3] = {&seed.x, &seed.y, &seed.z};
    // With bit 8 set, the locked axes count as zero whatever the seed holds: bits 9 and seed (3,
    // 4, 5) give x = 0.
    if (bits & 8)
      for (int32_t a = 0; a < 3; ++a)
        if (bits & (1 << a)) *comp[a] = 0;
    // An axis locked by an earlier tracker and this one must hold exactly the same value, without
    // tolerance. If the first locks x at 2 and the second x and y at (2, 5), the merged seed is
    // (2, 5, 0) with lock bits 3. An x of 2.5 in the second would be refused.
    for (int32_t a = 0; a < 3; ++a)
      if ((bits & lockBits & (1 << a)) && *comp[a] != *gcomp[a]) return COMBINE_SEED_LOCKS;
    for (int32_t a = 0; a < 3; ++a)
      if (bits & (1 << a)) *gcomp[a] = *comp[a];
    // Bit 8 is dropped, since its effect is already in the zeroed seed values.
    lockBits |= bits & 7;
    if (i > 0) {
      const int32_t prev = ranked[i - 1];
      const double pd = TrackerRow(doc, prev).LinkDistance();
      if (pd != 0 && TrackerRow(doc, t).LinkDistance() != pd) return COMBINE_DISTANCES;
      const int32_t pl = TrackerRow(doc, prev).Link();
      if (pl >= 0 && TrackerRow(doc, t).Link() != pl) return COMBINE_LINKS;
    }
    if (TrackerRow(doc, t).LinkDistance() != 0) dist = TrackerRow(doc, t).LinkDistance();
    if (TrackerRow(doc, t).Link() >= 0) link = TrackerRow(doc, t).Link();
    if (TrackerRow(doc, t).SolvedState() == 1) {
      if (TrkAttrInt(doc, t, TRACKER_GOTFAR, 0))
        farSum = farSum + TrackerRow(doc, t).SolvedPos(), ++farN;
      else
        nearSum = nearSum + TrackerRow(doc, t).SolvedPos(), ++nearN;
    }
    if (TrkAttrInt(doc, t, TRACKER_ISZWT, 0)) ++zwtN;
  }
  TrackerEdit(doc, nt).SetExportable(exportable != 0);
  TrackerEdit(doc, nt).SetIsSeed(seeded != 0);
  axs.SetTrkPegged(nt, pegged != 0);
  if (lockBits) {
    axs.SetTrkAxisLock(nt, lockBits);
    TrackerEdit(doc, nt).SetSeedPos(seed);
  }
  if (link >= 0) {
    TrackerEdit(doc, nt).SetLink(link);
    TrackerEdit(doc, nt).SetLinkDistance(dist);
  }
  // Near positions are averaged, but not for a tracker that wants to be far. Far ones are summed
  // and scaled to length 1, as they stand for directions: (1,0,0) and (0,1,0) give about (0.707,
  // 0.707, 0). A zero sum is kept unscaled to avoid dividing by zero.
  if (nearN > 0 && !TrkAttrInt(doc, nt, TRACKER_WANTFAR, 0)) {
    axs.SetTrkSolved(nt, nearSum * (1.0 / nearN), 1);
    TrackerEdit(doc, nt).SetGotFar(false);
  } else if (farN > 0) {
    const double len = std::sqrt(farSum.x * farSum.x + farSum.y * farSum.y + farSum.z * farSum.z);
    axs.SetTrkSolved(nt, len > 0 ? farSum * (1.0 / len) : farSum, 1);
    TrackerEdit(doc, nt).SetGotFar(true);
  }
  TrackerEdit(doc, nt).SetZwt(zwtN == ns);
  // Each low bit is paired with the bit four places higher, and a union holding both of a pair is
  // contradictory and cleared. 0x01 with 0x10 gives 0, while 0x01 with 0x02 stays 0x03.
  TrackerEdit(doc, nt).SetPolar((polar & (polar >> 4)) ? 0 : polar);

  CopyKeyChannel(axs, nt, TRACKER_SIZE, ranked);
  CopyKeyChannel(axs, nt, TRACKER_XSRCH, ranked);

  std::vector<std::vector<int32_t>> keyFrames;
  for (int32_t t : ranked) keyFrames.push_back(WeightKeyFrames(doc, t, first, last));
  std::vector<FrameRec> recs(static_cast<size_t>(nf));
  for (int32_t i = 0; i < nf; ++i) {
    const int32_t f = first + i;
    uint32_t anyF = 0, validF = 0, wF = 0;
    double su = 0, sv = 0, sm = 0, ws = 0, wu = 0, wv = 0, wm = 0, kw = 0;
    int32_t cnt = 0, kn = 0;
    for (size_t r = 0; r < ranked.size(); ++r) {
      const int32_t t = ranked[r];
      const double w = std::max(0.0, axs.GetTrkWeight(t, f));
      Point p;
      double fom = 0;
      const uint32_t g = axs.GetTrkFrame(t, f, p, fom, false);
      anyF |= g & 0x3;
      if (g & TRK_VALID) {
        validF |= g;
        su += p.x, sv += p.y, sm += fom, ++cnt;
        // Records with a 0x30 bit stay out of the weighted sums but still count in the plain ones,
        // so they matter only when the weights add up to zero.
        if (!(g & 0x30)) wF |= g, ws += w, wu += w * p.x, wv += w * p.y, wm += w * fom;
      }
      if (std::binary_search(keyFrames[r].begin(), keyFrames[r].end(), f)) kw += w, ++kn;
    }
    // Only trackers with a key at this very frame enter the mean, whether or not their record is
    // valid. Keys of 0.5 and 1.0 give 0.75, and a third tracker without a key here has no
    // influence.
    if (kn > 0) axs.SetTrkWeight(nt, f, kw / kn);
    FrameRec& r = recs[static_cast<size_t>(i)];
    // The weighted mean is preferred: weights 1 and 3 at u = 0.2 and 0.4 give 1.4 / 4 = 0.35. If
    // the weights sum to zero, the plain mean, 0.3, avoids a division by zero.
    if (ws != 0) {
      r.flags = wF;
      r.u = static_cast<float>(wu / ws), r.v = static_cast<float>(wv / ws), r.fom = static_cast<float>(wm / ws);
    } else if (cnt > 0) {
      r.flags = validF;
      r.u = static_cast<float>(su / cnt), r.v = static_cast<float>(sv / cnt), r.fom = static_cast<float>(sm / cnt);
    } else {
      r.flags = anyF;
    }
  }
  WriteTransitions(axs, nt, recs, first, axs.IsTrkBackward(P));
  WriteFrames(axs, nt, recs, first);
  // Locking comes after the last write through TrkAxs, which would refuse changes from here on.
  TrackerEdit(doc, nt).SetLocked(true);

  // Exactly the combined trackers go, whatever else is selected elsewhere.
  std::vector<int32_t> del = sel;
  std::sort(del.begin(), del.end());
  DeleteTrackers(doc, del.data(), static_cast<int32_t>(del.size()));
  // Deleting rows shifts the later ones down, so nt is out of date here. The new tracker is found
  // as the last row: created as 10 with two earlier rows deleted, it is now 8.
  axs.SetTrkSelected(axs.TNTracker() - 1, true);
  axs.RebuildSelCache();
  return COMBINE_DONE;
}

// Gives the message for a refusal. COMBINE_DONE and unknown values yield nullptr, so test the
// result before showing the text.
const char* CombineResultText(int32_t result) {
  switch (result) {
    case COMBINE_TOO_FEW: return "Select several trackers to be combined";
    case COMBINE_KINDS: return "Trackers must be of similar types to be combined";
    case COMBINE_SEED_LOCKS: return "Conflicting constraints can not be combined";
    case COMBINE_DISTANCES: return "Conflicting distance constraints";
    case COMBINE_LINKS: return "Conflicting links";
    default: return nullptr;
  }
}

// Runs the combination as a single undo step. On a refusal, abandoning the group also removes the
// half-built tracker that CombineSelTrackers may have left, and the redraw follows in both cases.
int32_t CombineSelTrackersCmd(TrkAxs& axs) {
  SceneDoc& doc = axs.doc;
  doc.BeginUndo();
  const int32_t r = CombineSelTrackers(axs);
  if (r == COMBINE_DONE) {
    doc.AcceptUndo("Combine trackers");
  } else {
    UiMessageBox("Zentrovue", CombineResultText(r), UIB_OK);
    doc.AbandonUndo();
  }
  CurrentTrkEditHooks().RedrawAll(doc);
  return r;
}
