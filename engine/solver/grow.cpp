// Solution growth: the pass schedule, frame addition along the shot (and for
// unordered survey stills), tracker placement and link activation.
#include "solver/grow.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "bundle/coordcons.h"
#include "bundle/crank.h"
#include "bundle/linearise.h"
#include "foundation/crash.h"
#include "solver/framepose.h"
#include "solver/latetrk.h"
#include "solver/scenesize.h"
#include "solver/solverun.h"
#include "solver/triangulate.h"

namespace {

// Solved trackers that must see a new frame: normal frames, and tripod
// objects, hold frames and the frames beyond a hold boundary.
constexpr int32_t kFrameNeed[3] = {8, 6, 4};
constexpr int32_t kTripodFrameNeed[3] = {4, 3, 2};
// Frames a pass may add while a lens is solved and fewer are solved.
constexpr int32_t kLensGrowthStart = 8;
// Frames an object needs before trackers are placed; solved frames that
// must see a far tracker, and any other tracker or a stereo pair.
constexpr int32_t kMinFrames[3] = {5, 3, 1};
constexpr int32_t kFarNeed[3] = {5, 3, 1};
constexpr int32_t kNearNeed[3] = {12, 6, 2};

bool Stopped(const Crank& c) { return c.stop && c.stop->load() != 0; }

bool Observed(const CrankTrk& t, int32_t f) { return f >= 0 && f < t.nkeys && t.keys[f].w != 0.0f; }

bool Excluded(const CrankObj& o, int32_t f) { return !o.noSeedFrame.empty() && o.noSeedFrame[f]; }

bool Held(const CrankObj& o, int32_t f) { return !o.isTripod && !o.holdFrame.empty() && o.holdFrame[f]; }

ObjGrowth Growth(Crank& c, const CrankObj& o) { return c.scene.objects.GetObjGrowth(o.objIdx); }

// Solved trackers observed at f that count for the row (tripod: far ones too).
int32_t SolvedSeenAt(const CrankObj& o, int32_t f, bool tripodRow) {
  int32_t n = 0;
  for (auto& tp : o.trks)
    if (tp->solvable && (tripodRow || !tp->isFar) && Observed(*tp, f)) ++n;
  return n;
}

void ShakePath(CrankObj& o, double v) {
  if (v == 0.0) return;
  if (o.isTripod)
    o.RotationFuzz(v);
  else
    o.PathFuzz(v);
}

int32_t IndexOf(const CrankObj& o, const CrankTrk* t) {
  for (size_t i = 0; i < o.trks.size(); ++i)
    if (o.trks[i].get() == t) return static_cast<int32_t>(i);
  return -1;
}

// The frame list of the objects' added frames for the log.
std::string FrameListText(Crank& c) {
  std::string text;
  for (auto& op : c.obj) {
    if (!op || op->ignore || op->addedFrames.empty()) continue;
    if (!text.empty()) text += ",";
    text += " ";
    text += op->text;
    const CrankLens& L = *op->cam;
    FormatFrameRanges(op->addedFrames, L.frameStep, c.scene.shots.ShotFirstNumber(L.shot), text);
  }
  if (text.size() > 256) text += "...";
  return text;
}

}  // namespace

void FormatFrameRanges(std::vector<int32_t> frames, int32_t step, int32_t first, std::string& out) {
  std::sort(frames.begin(), frames.end());
  if (step < 1) step = 1;
  size_t i = 0;
  bool firstRun = true;
  while (i < frames.size()) {
    size_t j = i;
    while (j + 1 < frames.size() && frames[j + 1] == frames[j] + step) ++j;
    out += firstRun ? " " : ", ";
    out += std::to_string(frames[i] + first);
    if (j > i) {
      out += "-";
      out += std::to_string(frames[j] + first);
    }
    firstRun = false;
    i = j + 1;
  }
}

// ---------------------------------------------------------------- frames

bool SolveRun::FindSolvedSpan(int32_t oi, int32_t seed, int32_t* lo, int32_t* hi) {
  *lo = *hi = seed;
  if (seed < 0) return false;
  CrankObj& o = *crank.obj[oi];
  const CrankLens& L = *o.cam;
  if (seed >= o.nframe || !o.camValid[seed] || !L.lensValid[seed]) {
#ifndef NDEBUG
    ZV_ASSERT(o.camValid[seed] && L.lensValid[seed]);
#endif
    crank.Printf("%s: internal error, seed frame %d is not solved; its frames are skipped", o.text.c_str(), seed);
    *lo = *hi = -1;
    return false;
  }
  const bool hold = !o.isTripod && !o.holdFrame.empty();
  int32_t f = seed + 1;
  while (f < o.nframe && o.camValid[f]) ++f;
  *hi = f - 1;
  const bool fwdHold = hold && f < o.nframe && o.holdFrame[f] != o.holdFrame[f - 1];
  f = seed - 1;
  while (f >= 0 && o.camValid[f]) --f;
  *lo = f + 1;
  const bool bwdHold = hold && f >= 0 && o.holdFrame[f] != o.holdFrame[f + 1];
  return (fwdHold && (bwdHold || *lo == 0)) || (bwdHold && *hi == o.nframe - 1);
}

int32_t SolveRun::AddFramesDirection(int32_t oi, int32_t from, int32_t dir, int32_t pass, bool focalSettled,
                                  bool flipHold, int32_t& budget) {
  CrankObj& o = *crank.obj[oi];
  const CrankLens& L = *o.cam;
  if (from >= o.nframe || (from >= 0 && (!o.camValid[from] || !L.lensValid[from]))) {
#ifndef NDEBUG
    ZV_ASSERT(from < o.nframe && o.camValid[from] && L.lensValid[from]);
#endif
    crank.Printf("%s: internal error, frame %d is not solved; its frames are skipped", o.text.c_str(), from);
    return 0;
  }
  const bool hold = !o.isTripod && !o.holdFrame.empty();
  bool tripodRow = o.isTripod != 0;
  uint8_t h = 0;
  if (!tripodRow && hold) {
    h = o.holdFrame[std::max(from, 0)] ? 1 : 0;
    if (flipHold) h ^= 1;
    tripodRow = h != 0;
  }
  const int32_t need = (tripodRow ? kTripodFrameNeed : kFrameNeed)[pass];
  const CrankObj* camObj = o.is_object == OBJ_IN_WLD ? L.camRec : nullptr;
  int32_t last = from, n = 0;
  for (int32_t f = from + dir; f >= 0 && f < o.nframe && budget > 0; f += dir) {
    if (o.camValid[f]) {
      last = f;
      continue;
    }
    if (hold && (o.holdFrame[f] ? 1 : 0) != h) break;
    if (camObj && camObj != &o && !camObj->ignore && !camObj->camValid[f]) break;
    const int32_t count = SolvedSeenAt(o, f, tripodRow);
    if (count >= need && EstimatePaths(crank, oi, f, last, focalSettled)) {
      o.addedFrames.push_back(o.frames[f]);
      --budget;
      ++n;
      last = f;
    } else if (pass == 0) {
      break;
    }
  }
  return n;
}

int32_t SolveRun::BestMatchFrame(int32_t oi, int32_t f, bool tripod) {
  CrankObj& o = *crank.obj[oi];
  if (f < 0 || f >= o.nframe || o.camValid[f]) {
#ifndef NDEBUG
    ZV_ASSERT(f >= 0 && f < o.nframe && !o.camValid[f]);
#endif
    crank.Printf("%s: internal error, frame %d is already solved", o.text.c_str(), f);
    return -1;
  }
  const double aspect = o.cam->shotAspectRaw;
  int32_t best = -1, bestCount = 0;
  double bestSum = 1e10;
  for (int32_t i = 0; i < o.nframe; ++i) {
    if (!o.camValid[i]) continue;
    int32_t count = 0;
    double sum = 0.0;
    for (auto& tp : o.trks) {
      const CrankTrk& t = *tp;
      if (!t.solvable || (!tripod && t.isFar) || !Observed(t, i) || !Observed(t, f)) continue;
      const double du = (t.keys[i].u - t.keys[f].u) * aspect, dv = t.keys[i].v - t.keys[f].v;
      ++count;
      sum += du * du + dv * dv;
    }
    if (count > bestCount || (count == bestCount && sum < bestSum)) best = i, bestCount = count, bestSum = sum;
  }
  return best;
}

int32_t SolveRun::AddSurveyFrames(int32_t oi, int32_t pass, bool focalSettled) {
  CrankObj& o = *crank.obj[oi];
  const bool tripod = o.isTripod != 0;
  const int32_t need = (tripod ? kTripodFrameNeed : kFrameNeed)[pass];
  std::vector<int32_t> kept;
  int32_t high = -1;
  for (int32_t f = 0; f < o.nframe; ++f) {
    if (o.camValid[f]) continue;
    const int32_t count = SolvedSeenAt(o, f, tripod);
    if (count < need) continue;
    if (count > high) kept.clear(), high = count;
    if (count == high) kept.push_back(f);
  }
  int32_t n = 0;
  for (int32_t f : kept) {
    const int32_t m = BestMatchFrame(oi, f, tripod);
    if (EstimatePaths(crank, oi, f, m, focalSettled)) {
      o.addedFrames.push_back(o.frames[f]);
      ++n;
    }
  }
  return n;
}

int32_t SolveRun::AddFrames(int32_t oi, int32_t pass, bool focalSettled) {
  CrankObj& o = *crank.obj[oi];
  CrankLens& L = *o.cam;
  o.addedFrames.clear();
  o.addedFrames.reserve(1000);
  if (L.shotSurvey) return AddSurveyFrames(oi, pass, focalSettled);
  const bool tripodRow = o.isTripod || !o.holdFrame.empty();
  const int32_t need = (tripodRow ? kTripodFrameNeed : kFrameNeed)[pass];
  if (static_cast<int32_t>(o.trks.size()) < need) return 0;
  int32_t solved = 0;
  for (auto& tp : o.trks) solved += tp->solvable && (tripodRow || !tp->isFar);
  if (solved < need) return 0;
  if (CoordConstraints(crank, oi, -2, -1).CheckFreedom() != o.freedom) return 0;
  int32_t seed = -1;
  for (int32_t f = 0; f < o.nframe && seed < 0; ++f)
    if (o.camValid[f] && L.lensValid[f]) seed = f;
  int32_t lo = -1, hi = -1;
  bool flipHold = FindSolvedSpan(oi, seed, &lo, &hi);
  if (seed >= 0 && lo < 0) return 0;
  int32_t budget = std::max(1, Growth(crank, o).maxFramesPerPass);
  // A lens being solved is only guessed from the seed: frames join a few at
  // first, then at most as many at a time as are solved, so that the lens
  // settles before frames far from the seed are placed with it.
  if (L.fovMode != FOV_KNOWN || L.calcLens[0]) budget = std::min(budget, std::max(kLensGrowthStart, o.nCamValid));
  bool forwardToo = true;
  if (o.frameBudget > 0) {
    budget = std::max(budget, o.frameBudget);
    o.frameBudget = 0;
  } else if (o.frameBudget < 0) {
    budget = std::max(budget, -o.frameBudget);
    o.frameBudget = 0;
    forwardToo = false;
  }
  int32_t forward = 0;
  if (forwardToo) {
    forward = AddFramesDirection(oi, hi, +1, pass, focalSettled, flipHold, budget);
    if (forward > 0) flipHold = false;
  }
  const int32_t backward = AddFramesDirection(oi, lo, -1, pass, focalSettled, flipHold, budget);
  return forward + backward;
}

// ---------------------------------------------------------------- trackers

int32_t SolveRun::AddTrackers(int32_t oi, int32_t pass) {
  CrankObj& o = *crank.obj[oi];
  o.addedTrackers.clear();
  o.addedTrackers.reserve(1000);
  if (o.ignore || o.nframe < kMinFrames[pass]) return 0;
  const int32_t limit = std::max(0, Growth(crank, o).maxPointsPerPass);
  const bool hold = !o.isTripod && !o.holdFrame.empty();
  const bool pairMode = o.mode == SOLVE_STEREO || (o.stereo != 0 && o.mode == SOLVE_REFINE);
  int32_t count = 0;
  bool limited = false;
  for (size_t ti = 0; ti < o.trks.size(); ++ti) {
    CrankTrk& t = *o.trks[ti];
    if (t.solvable) continue;
    const bool otherLink = t.link && t.linkObj >= 0 && t.linkObj != oi && t.linkObj < crank.nobj && crank.obj[t.linkObj];
    if (pairMode) {
      if (t.nLinkedFrom > 0) continue;
      if (otherLink) {
        CrankObj& q = *crank.obj[t.linkObj];
        CrankTrk& p = *t.link;
        int32_t seen = 0;
        const int32_t n = std::min(o.nframe, q.nframe);
        for (int32_t f = 0; f < n; ++f)
          if (o.camValid[f] && q.camValid[f] && Observed(t, f) && Observed(p, f) && !Excluded(o, f) &&
              !Excluded(q, f))
            ++seen;
        const int32_t pi = IndexOf(q, &p);
        if (seen >= kNearNeed[pass] && pi >= 0 && TriangulateStereoPair(crank, oi, static_cast<int32_t>(ti), t.linkObj, pi)) {
          o.addedTrackers.push_back(&t);
          q.addedTrackers.push_back(&p);
          ++count;
        }
        continue;
      }
    }
    if (t.linkObj >= 0 && t.linkObj != oi && (crank.constrain || o.mode == SOLVE_INDIRECT)) continue;
    int32_t seen = 0, need;
    if (t.isFar || !hold) {
      for (int32_t f = 0; f < o.nframe; ++f)
        if (o.camValid[f] && Observed(t, f) && !Excluded(o, f)) ++seen;
      need = (t.isFar ? kFarNeed : kNearNeed)[pass];
    } else {
      for (int32_t f = 0; f < o.nframe; ++f)
        if (o.camValid[f] && Observed(t, f) && !Held(o, f) && !Excluded(o, f)) ++seen;
      need = kNearNeed[pass];
    }
    if (seen < need) continue;
    const bool placed = o.cam->isVR ? TriangulateVRTracker(crank, oi, static_cast<int32_t>(ti))
                                    : TriangulateTracker(crank, oi, static_cast<int32_t>(ti));
    if (placed) {
      o.addedTrackers.push_back(&t);
      ++count;
    }
    if (limit > 0 && count >= limit) {
      limited = true;
      break;
    }
  }
  return limited ? -count : count;
}

// ---------------------------------------------------------------- growth

namespace {

// Trackers whose error is more than kOutlierRatio times the median tracker's
// of their object (a pattern sliding along an occluding edge, a blurred
// corner drifting) pull the whole solve, the focal length most: their weight
// is lowered by the square of the ratio, once, for the pass after growth.
// Objects with fewer than kOutlierMinTrackers solved trackers keep theirs, and
// so do trackers within kOutlierFloorPx pixels, or within kOutlierFarFloorPx
// for those over kOutlierFarRatio times the median. (At 0.2 px for all a
// pattern across a box's edge on a rendered orbit, 0.14 px and 7 times the
// median, kept its weight: the camera centres 2.8 times as far off as without
// its error. At 0.1 px for all, a noisy handheld walk's trackers at 3-5 times
// their median weighed less, and its focal went 0.018 -> 0.031 % off; at 0.1 px
// over 5 times, 0.025 %.)
// Answers the trackers lowered (logged).
constexpr double kOutlierRatio = 3.0;
constexpr size_t kOutlierMinTrackers = 20;
constexpr double kOutlierFloorPx = 0.2;
constexpr double kOutlierFarRatio = 6.0;
constexpr double kOutlierFarFloorPx = 0.1;
int32_t LowerOutlierWeights(Crank& crank) {
  int32_t lowered = 0;
  for (auto& op : crank.obj) {
    // Automatic solves only: a refine keeps the weights it is given, as the
    // interactive drag's solve does.
    if (!op || op->ignore || (op->mode != SOLVE_AUTO && op->mode != SOLVE_TRIPOD)) continue;
    std::vector<CrankTrk*> solved;
    std::vector<double> rms;
    for (auto& tp : op->trks)
      if (tp->solvable && !tp->isFiller && tp->nValid > 0 && std::isfinite(tp->trkRms))
        solved.push_back(tp.get()), rms.push_back(tp->trkRms);
    if (solved.size() < kOutlierMinTrackers) continue;
    std::nth_element(rms.begin(), rms.begin() + rms.size() / 2, rms.end());
    // Tracker errors are in half widths.
    const double halfW = op->cam && op->cam->shotW > 0 ? 0.5 * op->cam->shotW : 0.0, median = rms[rms.size() / 2];
    const double floor = halfW > 0 ? kOutlierFloorPx / halfW : 0.0, farFloor = halfW > 0 ? kOutlierFarFloorPx / halfW : 0.0;
    const double limitNear = std::max(floor, kOutlierRatio * median), limitFar = std::max(farFloor, kOutlierRatio * median);
    if (!(limitFar > 0)) continue;
    for (CrankTrk* t : solved) {
      const double limit = t->trkRms > kOutlierFarRatio * median ? limitFar : limitNear;
      if (!(t->trkRms > limit)) continue;
      const double r = limit / t->trkRms;
      for (TrkKey& k : t->keys) k.w = static_cast<float>(k.w * r * r);
      ++lowered;
    }
  }
  if (lowered > 0)
    crank.Printf("Lowered the weight of %d trackers whose error is over %g times their object's median", lowered,
                 kOutlierRatio);
  return lowered;
}

// The unweighted RMS error of o's observations faster (fast) or not faster
// than px pixels a frame, and their count; the weights are left as they were.
double SpeedSetRms(Crank& crank, CrankObj& o, double px, bool fast, int32_t& count) {
  std::vector<float> saved;
  std::vector<uint8_t> drop;
  count = 0;
  for (auto& tp : o.trks)
    for (int32_t f = 0; f < tp->nkeys; ++f) {
      double s = 0.0, ex, ey;
      saved.push_back(tp->keys[f].w);
      drop.push_back(!ImageMotion(o, *tp, f, s, ex, ey) || (s > px) != fast);
      if (!drop.back() && tp->keys[f].w != 0.0f && tp->solvable) ++count;
    }
  size_t i = 0;
  for (auto& tp : o.trks)
    for (int32_t f = 0; f < tp->nkeys; ++f, ++i)
      if (drop[i]) tp->keys[f].w = 0.0f;
  // The error measure's figures as they were.
  std::vector<double> kept;
  for (auto& q : crank.obj)
    if (q) {
      kept.push_back(q->rmsErr);
      for (auto& tp : q->trks) kept.push_back(tp->trkRms), kept.push_back(tp->trkWeightSum);
    }
  crank.RmsError(0);
  const double rms = o.rmsErr;
  i = 0;
  for (auto& tp : o.trks)
    for (int32_t f = 0; f < tp->nkeys; ++f) tp->keys[f].w = saved[i++];
  i = 0;
  for (auto& q : crank.obj)
    if (q) {
      q->rmsErr = kept[i++];
      for (auto& tp : q->trks) tp->trkRms = kept[i], tp->trkWeightSum = kept[i + 1], i += 2;
    }
  return rms;
}

// Blur smears a pattern along its image motion: past some speed a tracker
// finds it less surely along the motion, and then across it too (on a rendered
// handheld walk with half-frame blur and noise the error along the motion was
// 0.04 px up to 12 px a frame, 0.09 px at 16, 0.16 px at 22; across it 0.05 px
// at 14, 0.08 px at 16). Where the solve's observations faster than
// kBlurGatePx are off by over kBlurGateRatio times the others and by over
// kBlurGateFloorPx (at least kBlurGateCount of each; 1.5-3.2 times on that
// walk's seeds, 0.9 on an unblurred dolly and zoom), the pass after growth
// weighs each observation by its speed along and across its motion (BlurMix:
// 1 / sqrt(1 + (s / kBlurAlongPx)^4), and the same with kBlurAcrossPx), in
// automatic solves only, as with the outliers. Answers the observations
// weighed down by more than a tenth.
constexpr double kBlurGatePx = 10.0;
constexpr double kBlurGateRatio = 1.4;
constexpr int32_t kBlurGateCount = 100;
constexpr double kBlurGateFloorPx = 0.01;
constexpr double kBlurAlongPx = 8.0;
constexpr double kBlurAcrossPx = 12.0;
}  // namespace

bool BlurGateHolds(int32_t nFast, double fastRms, int32_t nSlow, double slowRms) {
  return nFast >= kBlurGateCount && nSlow >= kBlurGateCount && fastRms > kBlurGateFloorPx &&
         fastRms > kBlurGateRatio * slowRms;
}

double BlurGateSpeedPx() { return kBlurGatePx; }

bool ShutterMean::Set(double t0, double t1) {
  if (!(t1 > t0)) return false;
  m1 = 0.5 * (t0 + t1), m2 = (t1 * t1 * t1 - t0 * t0 * t0) / (3.0 * (t1 - t0));
  return true;
}

namespace {

// On a rendered handheld walk with half-frame blur the shutter's mean offset
// (ShutterMean), 0.03 px RMS a frame, is common to a frame's trackers and
// turned each solved frame with it (correlation 0.6-0.8 with the frames'
// rotation error on all five seeds). Each key of o's trackers with a key on
// each side, or next to one that has, is moved back by it, from its track's
// neighbouring keys. Answers the keys moved.
int32_t MoveKeysToFrameTime(CrankObj& o, double t0, double t1) {
  ShutterMean sm;
  if (!sm.Set(t0, t1)) return 0;
  int32_t moved = 0;
  std::vector<double> du, dv;
  for (auto& tp : o.trks) {
    CrankTrk& t = *tp;
    auto on = [&t](int32_t f) { return f >= 0 && f < t.nkeys && t.keys[f].w != 0.0f; };
    du.assign(static_cast<size_t>(t.nkeys), 0.0), dv.assign(static_cast<size_t>(t.nkeys), 0.0);
    for (int32_t f = 0; f < t.nkeys; ++f) {
      const int32_t c = on(f) ? ShutterMean::Centre(f, on) : -1;
      if (c < 0) continue;
      const TrkKey &a = t.keys[c - 1], &b = t.keys[c], &z = t.keys[c + 1];
      du[static_cast<size_t>(f)] = sm.Offset(a.u, b.u, z.u, f - c);
      dv[static_cast<size_t>(f)] = sm.Offset(a.v, b.v, z.v, f - c);
    }
    for (int32_t f = 0; f < t.nkeys; ++f) {
      if (du[static_cast<size_t>(f)] == 0.0 && dv[static_cast<size_t>(f)] == 0.0) continue;
      t.keys[f].u = static_cast<float>(t.keys[f].u - du[static_cast<size_t>(f)]);
      t.keys[f].v = static_cast<float>(t.keys[f].v - dv[static_cast<size_t>(f)]);
      ++moved;
    }
  }
  return moved;
}

// Answers the observations weighed down by more than a tenth and the keys
// moved to their frame's time.
int32_t WeighAlongImageMotion(Crank& crank, SolveRunHooks& hooks) {
  int32_t lowered = 0;
  for (auto& op : crank.obj) {
    if (!op || op->ignore || (op->mode != SOLVE_AUTO && op->mode != SOLVE_TRIPOD)) continue;
    CrankObj& o = *op;
    int32_t nSlow = 0, nFast = 0;
    const double slow = SpeedSetRms(crank, o, kBlurGatePx, false, nSlow);
    const double fast = SpeedSetRms(crank, o, kBlurGatePx, true, nFast);
    if (!BlurGateHolds(nFast, fast, nSlow, slow)) continue;
    double t0 = 0.0, t1 = 0.0;
    if (o.cam && hooks.ShutterWindow(o.cam->shot, t0, t1)) {
      const int32_t moved = MoveKeysToFrameTime(o, t0, t1);
      if (moved > 0)
        crank.Printf("%s: moved %d observations to their frame's time from their mean over the open shutter (%g to "
                     "%g of a frame)",
                     o.text.c_str(), moved, t0, t1);
      lowered += moved;
    }
    o.blurSpeedPx[0] = kBlurAlongPx, o.blurSpeedPx[1] = kBlurAcrossPx;
    int32_t n = 0;
    for (auto& tp : o.trks) {
      if (tp->isFiller) continue;
      for (int32_t f = 0; f < tp->nkeys; ++f)
        if (double m[3]; tp->keys[f].w != 0.0f && BlurMix(o, *tp, f, m) && m[0] + m[2] < 1.8) ++n;
    }
    if (n == 0) {
      o.blurSpeedPx[0] = o.blurSpeedPx[1] = 0.0;
      continue;
    }
    crank.Printf("%s: observations faster than %g px a frame are %.2f times as far off as the rest (blur): weighed %d "
                 "of them less along their motion",
                 o.text.c_str(), kBlurGatePx, fast / slow, n);
    lowered += n;
  }
  return lowered;
}

}  // namespace

int32_t GrowSolution(SolveRun& c) {
  bool wanted = false;
  for (auto& op : c.crank.obj) {
    if (!op || op->ignore) continue;
    CrankObj& o = *op;
    int32_t solved = 0;
    for (auto& tp : o.trks) solved += tp->solvable != 0;
    if ((o.mode == SOLVE_REFINE || o.mode == SOLVE_REFINE_TRIPOD) && !o.reestablished) {
      int32_t locked = 0;
      for (auto& tp : o.trks) locked += tp->solvable && (tp->trkLockAsked & 7) == 7;
      const int32_t need = o.isTripod ? 2 : 4;
      const int32_t i = o.nCamValid;
      if ((i >= 2 || (i >= 1 && locked >= need)) && solved >= need) {
        const double v = Growth(c.crank, o).refineFuzz;
        if (v != 0.0) {
          ShakePath(o, v);
          o.PointFuzz(v);
        }
        o.reestablished = 1;
        wanted = true;
      }
    } else if (o.mode == SOLVE_SEED_POINTS && o.nframe == 1 && solved >= 4) {
      wanted = true;
    }
  }
  c.crank.timer = std::chrono::steady_clock::now();
  if (wanted) {
    c.crank.Printf("Re-establishing previous solution");
    if (!c.crank.Optimize()) return 0;
    if (Stopped(c.crank)) return 0;
  }
  for (int32_t oi = 0; oi < c.crank.nobj; ++oi)
    if (c.crank.obj[oi] && !c.crank.obj[oi]->ignore) c.crank.obj[oi]->freedom = CoordConstraints(c.crank, oi, -1, -1).CheckFreedom();

  int32_t pass = 0;
  for (;;) {
    if (Stopped(c.crank)) return 0;
    int32_t framesAdded = 0;
    for (int32_t oi = 0; oi < c.crank.nobj; ++oi) {
      if (!c.crank.obj[oi] || c.crank.obj[oi]->ignore) continue;
      CrankObj& o = *c.crank.obj[oi];
      const int32_t s = o.nCamValid;
      const int32_t n = c.AddFrames(oi, pass, o.cam->nLensValid != 0);
      framesAdded += n;
      if (n <= 0) continue;
      const ObjGrowth g = Growth(c.crank, o);
      if (o.isTripod)
        o.RotationFuzz(s <= 1 ? g.tripodFuzz : g.restPathFuzz);
      else
        o.PathFuzz(s <= 1 ? g.firstPathFuzz : g.restPathFuzz);
      if (o.cam->fovMode == FOV_FIXED || o.cam->fovMode == FOV_FIXED_ESTIMATE) AverageFixedFocal(*o.cam);
    }
    if (Stopped(c.crank)) return 0;
    if (framesAdded > 0) {
      for (int32_t oi = 0; oi < c.crank.nobj; ++oi)
        if (c.crank.obj[oi] && c.crank.obj[oi]->stereo == CRSTEREO_LEFT && c.crank.obj[oi]->is_object == POSE_CAMERA)
          c.ScaleStereoCameras(oi);
      for (int32_t oi = 0; oi < c.crank.nobj; ++oi)
        if (c.crank.obj[oi] && c.crank.obj[oi]->stereo == CRSTEREO_LEFT && c.crank.obj[oi]->is_object != POSE_CAMERA)
          c.ScaleStereoObjects(oi);
      c.crank.Printf("Adding %d frames: %s", framesAdded, FrameListText(c.crank).c_str());
      if (!c.crank.Optimize()) return 0;
    }
    if (Stopped(c.crank)) return 0;

    for (auto& op : c.crank.obj)
      if (op && op->glitchMode == 1 && op->mode == SOLVE_AUTO) {
        op->ClearTempConstraints();
        op->glitchMode = 0;
      }
    for (int32_t oi = 0; oi < c.crank.nobj; ++oi)
      if (c.crank.obj[oi] && !c.crank.obj[oi]->ignore && c.crank.obj[oi]->is_object != OBJ_IN_WLD) c.UpdateSceneSize(oi);

    int32_t trackersAdded = 0;
    for (;;) {
      int32_t added = 0;
      bool limited = false;
      for (int32_t oi = 0; oi < c.crank.nobj && !limited; ++oi) {
        if (!c.crank.obj[oi]) continue;
        CrankObj& o = *c.crank.obj[oi];
        const int32_t r = c.AddTrackers(oi, pass);
        if (r != 0) ShakePath(o, Growth(c.crank, o).pointPathFuzz);
        limited = r < 0;
        added += std::abs(r);
      }
      if (Stopped(c.crank)) return 0;
      if (added > 0) {
        c.crank.Printf("Adding %d trackers", added);
        if (!c.crank.Optimize()) return 0;
        if (Stopped(c.crank)) return 0;
        trackersAdded += added;
      }
      if (!limited) break;
    }

    int32_t links = 0;
    for (int32_t oi = 0; oi < c.crank.nobj; ++oi) {
      if (!c.crank.obj[oi] || c.crank.obj[oi]->ignore) continue;
      CrankObj& o = *c.crank.obj[oi];
      if (!c.crank.constrain && o.mode != SOLVE_INDIRECT) continue;
      for (auto& tp : o.trks) {
        CrankTrk& t = *tp;
        if (t.linkObj < 0 || t.linkObj == oi || t.solvable || !t.link || !t.link->solvable) continue;
        t.solvable = 1;
        t.trkPos = t.link->trkPos;
        ++links;
      }
    }
    if (links > 0) {
      c.crank.Printf("Activated %d links", links);
      if (Stopped(c.crank)) return 0;
      if (!c.crank.Optimize()) return 0;
      if (Stopped(c.crank)) return 0;
    }

    if (framesAdded || trackersAdded || links) {
      pass = 0;
      continue;
    }
    if (++pass <= 2) continue;
    // The frame estimation's scratch is not needed after growth.
    c.crank.poseStep = FrameStepScratch();
    if (AdmitLateTrackers(c.crank) < 0 || Stopped(c.crank)) return 0;
    const int32_t lowered = LowerOutlierWeights(c.crank);
    if (lowered + WeighAlongImageMotion(c.crank, c.hooks) > 0 && (!c.crank.Optimize() || Stopped(c.crank))) return 0;
    return 1;
  }
}
