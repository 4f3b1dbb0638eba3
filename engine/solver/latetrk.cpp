// Late trackers: placed and checked against the camera grown without them.
#include "solver/latetrk.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "bundle/crank.h"
#include "solver/triangulate.h"

namespace {

// A late tracker is kept where its error under the grown camera is within
// kLateRatio times the median of the object's other solved trackers (on a
// rendered handheld walk with blur and noise, a trail across a depth edge
// was 3-4 times off). Solved frames it needs (as growth's middle pass), and
// the trusted trackers an object needs for a median.
constexpr double kLateRatio = 2.0;
constexpr int32_t kLateNeed = 6;
constexpr size_t kLateMinTrusted = 20;
// After the optimisation with them: camera centres moved by more than
// kLateMoveFrac of the path's extent (RMS over the frames), a frame turned
// by more than kLateTurnDeg, or the trusted trackers' median error risen
// past kLateRiseRatio times drop them all (a solve pulled elsewhere). On a
// rendered handheld walk's five seeds 360-470 late trackers moved the camera
// 0.04-0.10 % and turned it up to 0.035 deg, the others' error rising up to
// 6 %; solves of all trackers from the start that went wrong there were
// 1.6-6.7 % and 0.5-1.8 deg off.
constexpr double kLateMoveFrac = 0.005;
constexpr double kLateTurnDeg = 0.25;
constexpr double kLateRiseRatio = 1.25;

bool Observed(const CrankTrk& t, int32_t f) { return f >= 0 && f < t.nkeys && t.keys[f].w != 0.0f; }

double Median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

double TrustedMedian(const std::vector<CrankTrk*>& trusted) {
  std::vector<double> rms;
  for (const CrankTrk* t : trusted)
    if (t->solvable && std::isfinite(t->trkRms)) rms.push_back(t->trkRms);
  return Median(rms);
}

// Takes a late tracker out again: no weight, unsolved.
void HoldOut(CrankTrk& t) {
  if (t.lateW.empty()) {
    t.lateW.reserve(t.keys.size());
    for (TrkKey& k : t.keys) t.lateW.push_back(k.w);
  }
  for (TrkKey& k : t.keys) k.w = 0.0f;
  t.CountKeys();
  t.solvable = 0;
}

struct LateSet {
  CrankObj* o = nullptr;
  std::vector<CrankTrk*> trusted, kept;
  std::vector<double> pos, rot;
  double before = 0.0;
};

// The camera's move from the saved path: centres' RMS over the path's extent,
// and the largest turn of a frame in degrees.
void CameraMove(const LateSet& s, double& frac, double& turnDeg) {
  const CrankObj& o = *s.o;
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300}, sum = 0.0, maxCos = 1.0;
  int32_t n = 0;
  for (int32_t i = 0; i < o.nframe; ++i) {
    if (!o.camValid[i]) continue;
    const double* a = &s.pos[3 * static_cast<size_t>(i)];
    const double* b = &o.pathPos[3 * static_cast<size_t>(i)];
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], a[k]), hi[k] = std::max(hi[k], a[k]);
      sum += (a[k] - b[k]) * (a[k] - b[k]);
    }
    const double* ra = &s.rot[9 * static_cast<size_t>(i)];
    const double* rb = &o.pathRot[9 * static_cast<size_t>(i)];
    double tr = 0.0;
    for (int k = 0; k < 9; ++k) tr += ra[k] * rb[k];
    maxCos = std::min(maxCos, std::clamp((tr - 1.0) / 2.0, -1.0, 1.0));
    ++n;
  }
  double extent = 0.0;
  for (int k = 0; k < 3; ++k) extent += n > 0 ? (hi[k] - lo[k]) * (hi[k] - lo[k]) : 0.0;
  extent = std::sqrt(extent);
  frac = n > 0 && extent > 0.0 ? std::sqrt(sum / n) / extent : 0.0;
  turnDeg = std::acos(maxCos) * 180.0 / 3.14159265358979323846;
}

}  // namespace

int32_t AdmitLateTrackers(Crank& crank) {
  bool any = false;
  for (auto& op : crank.obj)
    if (op && !op->ignore)
      for (auto& tp : op->trks) any = any || !tp->lateW.empty();
  if (!any) return 0;
  crank.RmsError(0);
  std::vector<LateSet> sets;
  int32_t placed = 0;
  for (int32_t oi = 0; oi < crank.nobj; ++oi) {
    if (!crank.obj[oi] || crank.obj[oi]->ignore) continue;
    CrankObj& o = *crank.obj[oi];
    LateSet s;
    s.o = &o;
    for (auto& tp : o.trks)
      if (tp->lateW.empty() && tp->solvable && !tp->isFiller && tp->nValid > 0 && std::isfinite(tp->trkRms))
        s.trusted.push_back(tp.get());
    if (s.trusted.size() < kLateMinTrusted) continue;
    s.before = TrustedMedian(s.trusted);
    s.pos = o.pathPos, s.rot = o.pathRot;
    for (size_t ti = 0; ti < o.trks.size(); ++ti) {
      CrankTrk& t = *o.trks[ti];
      if (t.lateW.empty()) continue;
      for (int32_t f = 0; f < t.nkeys; ++f) t.keys[f].w = t.lateW[f];
      t.lateW.clear();
      t.CountKeys();
      int32_t seen = 0;
      for (int32_t f = 0; f < o.nframe; ++f)
        if (o.camValid[f] && Observed(t, f) && !(!o.noSeedFrame.empty() && o.noSeedFrame[f])) ++seen;
      if (seen >= kLateNeed && TriangulateTracker(crank, oi, static_cast<int32_t>(ti)))
        s.kept.push_back(&t), ++placed;
      else
        HoldOut(t);
    }
    sets.push_back(std::move(s));
  }
  if (placed == 0) return 0;
  crank.RmsError(0);
  int32_t kept = 0, off = 0;
  for (LateSet& s : sets) {
    const double limit = kLateRatio * s.before;
    std::erase_if(s.kept, [&](CrankTrk* t) {
      if (std::isfinite(t->trkRms) && t->trkRms <= limit) return false;
      HoldOut(*t);
      ++off;
      return true;
    });
    kept += static_cast<int32_t>(s.kept.size());
  }
  crank.Printf("Late trackers: placed %d from the solved frames, %d within %g times their object's median error "
               "kept, %d dropped",
               placed, kept, kLateRatio, off);
  if (kept == 0) return 0;
  if (!crank.Optimize()) return -1;
  crank.RmsError(0);
  bool moved = false;
  for (LateSet& s : sets) {
    if (s.kept.empty()) continue;
    double frac = 0.0, turn = 0.0;
    CameraMove(s, frac, turn);
    const double after = TrustedMedian(s.trusted);
    const bool pulled = !(frac <= kLateMoveFrac) || !(turn <= kLateTurnDeg) || !(after <= kLateRiseRatio * s.before);
    crank.Printf("%s: with %d late trackers the camera moved %.4f %% of its extent, turned up to %.4f deg; the "
                 "others' median error %.3g -> %.3g%s",
                 s.o->text.c_str(), static_cast<int>(s.kept.size()), 100.0 * frac, turn, s.before, after,
                 pulled ? ": all dropped" : "");
    if (!pulled) continue;
    for (CrankTrk* t : s.kept) HoldOut(*t);
    kept -= static_cast<int32_t>(s.kept.size());
    s.kept.clear();
    moved = true;
  }
  if (moved && !crank.Optimize()) return -1;
  return kept;
}
