/*
 * Picks the two frames from which a solve is first estimated. ChooseSeedFrames keeps frames the
 * user fixed and searches for the rest with Chooser, which looks for the nearest frame showing
 * enough perspective. When that fails on a non-tripod shot with both ends automatic,
 * SeedFramesWidest lowers the bar and SeedFramesLittlePerspective finally goes by shared trackers
 * alone. Frames found by a search are also written to the scene as the object's start and end.
 */
#include "solver/seedframes.h"

#include <algorithm>
#include <cmath>

#include "bundle/coordcons.h"
#include "bundle/crank.h"
#include "bundle/vrpose.h"
#include "foundation/config.h"

namespace {

bool Stopped(const Crank& c) { return c.stop && c.stop->load() != 0; }

bool Weighted(const CrankTrk& t, int32_t f) { return f >= 0 && f < t.nkeys && t.keys[f].w != 0.0f; }

// Turns a shot frame into an index of the object's sorted frame list, or -1 when the object does
// not use that frame.
int32_t FrameIndex(const CrankObj& o, int32_t frame) {
  const int32_t* e = std::lower_bound(o.frames, o.frames + o.nframe, frame);
  return e != o.frames + o.nframe && *e == frame ? static_cast<int32_t>(e - o.frames) : -1;
}

int32_t ConfigIntOr(const char* key, int32_t fallback) {
  const uint32_t s = ConfigTag("afsl"), k = ConfigTag(key);
  return ConfigHas(AppConfig, s, k) ? ConfigGetInt(AppConfig, s, k) : fallback;
}
double ConfigDoubleOr(const char* key, double fallback) {
  const uint32_t s = ConfigTag("afsl"), k = ConfigTag(key);
  return ConfigHas(AppConfig, s, k) ? ConfigGetDouble(AppConfig, s, k) : fallback;
}

// The state of one search: limits fixed at construction, and scratch matrices reused from pair to
// pair.
struct Chooser {
  Crank& c;
  int32_t oi;
  CrankObj& o;
  const uint8_t* skip = nullptr;  // hold flags, null when unused
  int32_t freedom = 7;
  double threshold = 0.0;
  LsqScratch scratch;
  int32_t lastCount = 0;  // trackers of the last pair measured

  // Hold flags apply only off tripod and when they cover the whole shot, so Skipped can index them
  // without a range check. The threshold follows the kind of shot.
  Chooser(Crank& crank, int32_t i) : c(crank), oi(i), o(*crank.obj[i]) {
    if (!o.isTripod && static_cast<int32_t>(o.holdFrame.size()) >= o.nframe && o.nframe > 0)
      skip = o.holdFrame.data();
    freedom = CoordConstraints(c, oi, -1).CheckFreedom();
    const ObjGrowth g = c.scene.objects.GetObjGrowth(o.objIdx);
    threshold = o.cam->isVR ? g.start360VR : o.isTripod ? g.startTripod : g.startNormal;
  }
  bool Skipped(int32_t f) const { return skip && skip[f]; }
  // A pair must activate as much of the constraints as the full set of trackers does. A freedom of
  // 7 skips this check for each pair.
  bool Eligible(int32_t h, int32_t j) {
    return freedom == 7 || CoordConstraints(c, oi, h, j).CheckFreedom() == freedom;
  }
  // The frame taken scanning from h by dir (first frame to look at: from), or -1.
  int32_t Scan(int32_t h, int32_t from, int32_t dir) {
    double bestZ = 0.0;
    int32_t cand = -1;
    for (int32_t j = from; j >= 0 && j < o.nframe; j += dir) {
      if (Stopped(c)) break;
      if (Skipped(j) || !Eligible(h, j)) continue;
      int32_t n = 0;
      const double Z = PairPerspectiveMeasure(c, oi, h, j, scratch, &n);
      lastCount = n;
      // Negative values are error codes of the measure, not small perspective.
      if (Z < 0.0) continue;
      // The first frame over the threshold wins, not the best, which keeps the pair close and its
      // shared trackers many. At this point lastCount belongs to j.
      if (Z > threshold) return j;
      if (Z > bestZ || (cand < 0 && n >= 2)) {
        if (Z > bestZ) bestZ = Z;
        cand = j;
      }
    }
    // A tripod shot may never show perspective, so the best frame seen will do there; other shots
    // report failure and leave the fallbacks to the caller.
    return o.isTripod ? cand : -1;
  }
};

}  // namespace

// Spacing of the start frames tried: 1200 frames give 50, 240 give 20, 5 give 1. Below two frames
// the result is 0, meaning no pair exists.
int32_t SeedStartStride(int32_t n) { return n >= 1000 ? n / 24 : n >= 12 ? n / 12 : n >= 2 ? 1 : 0; }

int32_t CountSharedTrackers(Crank& c, int32_t oi, int32_t A, int32_t B) {
  int32_t n = 0;
  for (auto& t : c.obj[oi]->trks) n += Weighted(*t, A) && Weighted(*t, B);
  return n;
}

// Fits the best affine map from the points of A to those of B and returns what it cannot explain.
// Shifts, zooms and in-plane turns leave nothing, so the residue signals perspective. VR shots use
// their own rotation measure instead.
double PairPerspectiveMeasure(Crank& c, int32_t oi, int32_t A, int32_t B, LsqScratch& s, int32_t* count) {
  CrankObj& o = *c.obj[oi];
  int32_t n = CountSharedTrackers(c, oi, A, B);
  if (count) *count = n;
  if (o.cam->isVR) {
    VRPairRecord rec;
    return VRPairRotation(c, oi, A, B, rec, count);
  }
  const int64_t R = 2 * static_cast<int64_t>(n);
  // Six unknowns need more than three trackers, at two equations each. Three trackers return -4,
  // which callers treat as unusable.
  if (R <= 6) return -(n + 1.0);
  const double k = 1.0 / o.cam->shotAspectRaw;
  s.A.Resize(R, 6);
  // Each row fills just three of its six columns, and the matrix still holds the previous pair.
  s.A.Zero();
  s.b.Resize(R, 1);
  s.x.Resize(6, 1);
  int64_t r = 0;
  for (auto& tp : o.trks) {
    const CrankTrk& t = *tp;
    if (!Weighted(t, A) || !Weighted(t, B)) continue;
    const double xa = t.keys[A].u, ya = t.keys[A].v, xb = t.keys[B].u, yb = t.keys[B].v;
    double* a = &s.A(r, 0);
    a[0] = xa, a[1] = ya, a[2] = 1.0;
    s.b[r++] = xb;
    a = &s.A(r, 0);
    // The v equation is divided by the aspect ratio so that errors on both axes weigh alike.
    a[3] = k * xa, a[4] = k * ya, a[5] = k;
    s.b[r++] = k * yb;
  }
  if (s.A.SolveLeastSquares(s.x, s.b, -1e-6) < 0) return -5.0;
  double sum = 0.0;
  for (int64_t i = 0; i < R; ++i) {
    double p = 0.0;
    for (int j = 0; j < 6; ++j) p += s.A(i, j) * s.x[j];
    const double e = s.b[i] - p;
    sum += e * e;
  }
  // Divided by the equations left over after the fit, so pairs with few trackers do not look
  // better than they are. Five trackers leave 4: a squared sum of 0.0008 gives 0.02.
  return std::sqrt(2.0 * sum / static_cast<double>(R - 6));
}

// Last resort: takes the earliest pair at the minimum distance clear of hold frames, then
// stretches it while enough trackers remain shared.
bool SeedFramesLittlePerspective(Crank& c, int32_t oi, int32_t* pA, int32_t* pB) {
  CrankObj& o = *c.obj[oi];
  const int32_t mndf = ConfigIntOr("mndf", SEEDPAIR_MIN_DISTANCE);
  const int32_t mnct = ConfigIntOr("mnct", SEEDPAIR_MIN_SHARED);
  const double mntf = ConfigDoubleOr("mntf", SEEDPAIR_MIN_FRACTION);
  const int32_t mxfm = ConfigIntOr("mxfm", SEEDPAIR_MAX_FRAME);
  const bool flags = !o.isTripod && static_cast<int32_t>(o.holdFrame.size()) >= o.nframe;
  auto held = [&](int32_t f) { return flags && f >= 0 && f < o.nframe && o.holdFrame[f]; };
  int32_t A = 0, B = std::max(mndf, 0);
  while (B < o.nframe && (held(A) || held(B))) ++A, ++B;
  if (B >= o.nframe) return false;
  const int32_t shared = CountSharedTrackers(c, oi, A, B);
  // With 20 shared trackers, a fraction of 0.5 and a minimum of 8, at least 10 must survive the
  // stretching.
  const int32_t need = std::max(static_cast<int32_t>(std::lround(shared * mntf)), mnct);
  if (shared < need) return false;
  ++B;
  while (B < o.nframe && B < mxfm && !held(B) && CountSharedTrackers(c, oi, A, B) >= need) ++B;
  // The loop stops one past the last frame that qualified.
  --B;
  // A pair of one frame cannot be estimated from.
  if (B <= A) return false;
  c.scene.paths.SetObjStartFrame(o.objIdx, o.frames[A]);
  c.scene.paths.SetObjEndFrame(o.objIdx, o.frames[B]);
  c.Printf("%s: Little perspective in shot but proceeding anyway. See FAQs", o.text.c_str());
  c.Printf("%s: Consider setting start/end frames directly.", o.text.c_str());
  if (c.constrainAsked) c.Printf("%s: Or, turn off Constrain and solve that way first.", o.text.c_str());
  *pA = A, *pB = B;
  return true;
}

bool SeedFramesWidest(Crank& c, int32_t oi, const uint8_t* skip, double threshold, int32_t* pA, int32_t* pB) {
  CrankObj& o = *c.obj[oi];
  const int32_t n = o.nframe;
  // Short tracks share no pair far enough apart for the threshold: every pair
  // that still shares SEEDPAIR_MIN_SHARED trackers is measured (starts and
  // ends on a stride that keeps long shots to about 120 x 120 measurements),
  // and the one of most perspective is taken when it shows a quarter of the
  // threshold.
  const int32_t stride = std::max(1, n / 120);
  LsqScratch scratch;
  double bestZ = 0.0;
  int32_t bestA = -1, bestB = -1, bestN = 0;
  for (int32_t h = 0; h < n && !Stopped(c); h += stride) {
    if (skip && skip[h]) continue;
    for (int32_t j = h + stride; j < n; j += stride) {
      if (skip && skip[j]) continue;
      int32_t shared = 0;
      const double Z = PairPerspectiveMeasure(c, oi, h, j, scratch, &shared);
      // The scan for this start ends at the first frame sharing too few trackers; later frames are
      // not tried.
      if (shared < SEEDPAIR_MIN_SHARED) break;
      if (Z > bestZ) bestZ = Z, bestA = h, bestB = j, bestN = shared;
    }
  }
  if (bestA < 0 || !(bestZ > 0.25 * threshold)) return false;
  c.scene.paths.SetObjStartFrame(o.objIdx, o.frames[bestA]);
  c.scene.paths.SetObjEndFrame(o.objIdx, o.frames[bestB]);
  c.Printf("%s: Little perspective between frames sharing trackers: the pair of most (%.4f, %d trackers) is used",
           o.text.c_str(), bestZ, bestN);
  *pA = bestA, *pB = bestB;
  return true;
}

bool ChooseSeedFrames(Crank& c, int32_t oi, int32_t* pA, int32_t* pB) {
  CrankObj& o = *c.obj[oi];
  const bool autoBeg = c.scene.objects.GetObjAutoBegin(o.objIdx) != 0, autoEnd = c.scene.objects.GetObjAutoEnd(o.objIdx) != 0;
  int32_t A = FrameIndex(o, c.scene.paths.GetObjStartFrame(o.objIdx));
  int32_t B = FrameIndex(o, c.scene.paths.GetObjEndFrame(o.objIdx));
  // A stored frame the object does not use falls back to the first or last one.
  if (A < 0) A = 0;
  if (B < 0) B = o.nframe - 1;
  if (!autoBeg && !autoEnd) {
    *pA = A, *pB = B;
    return true;
  }
  Chooser ch(c, oi);
  if (autoBeg && autoEnd) {
    const int32_t n = o.nframe;
    const int32_t s = SeedStartStride(n);
    if (s == 0) return false;
    int32_t bestN = 0, bestA = -1, bestB = -1;
    for (int32_t g = 0; g < n && !Stopped(c); g += s) {
      int32_t h = g;
      // A start inside a hold region slides back by at most one stride: with a stride of 20, a
      // start of 40 and a hold over 35 to 45, it becomes 34.
      const int32_t floor = std::max(g - s, 0);
      while (h >= floor && ch.Skipped(h)) --h;
      if (h < floor) continue;
      const int32_t j = ch.Scan(h, h + 1, 1);
      // Among the starts that found a partner the pair sharing the most trackers wins; on a tie
      // the earlier start stays.
      if (j >= 0 && ch.lastCount > bestN) bestN = ch.lastCount, bestA = h, bestB = j;
    }
    if (bestA >= 0) {
      c.scene.paths.SetObjStartFrame(o.objIdx, o.frames[bestA]);
      c.scene.paths.SetObjEndFrame(o.objIdx, o.frames[bestB]);
      *pA = bestA, *pB = bestB;
      return true;
    }
    if (o.isTripod || Stopped(c)) return false;
    if (SeedFramesWidest(c, oi, ch.skip, ch.threshold, pA, pB)) return true;
    if (Stopped(c)) return false;
    return SeedFramesLittlePerspective(c, oi, pA, pB);
  }
  if (autoBeg) {
    // The end is fixed by the user, so the search walks backward from it.
    const int32_t j = ch.Scan(B, B - 1, -1);
    if (j < 0) return false;
    c.scene.paths.SetObjStartFrame(o.objIdx, o.frames[j]);
    *pA = j, *pB = B;
    return true;
  }
  const int32_t j = ch.Scan(A, A + 1, 1);
  if (j < 0) return false;
  c.scene.paths.SetObjEndFrame(o.objIdx, o.frames[j]);
  *pA = A, *pB = j;
  return true;
}
