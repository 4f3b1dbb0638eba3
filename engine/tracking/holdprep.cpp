/*
 * Cuts back, makes far or clones a camera's trackers around runs of frames where its hold bit is
 * set. HoldPrep fills the shared state in order (frame range, held flags, transitions, affected
 * trackers, clone table) and then calls HoldPrepTracker for each tracker at each transition. That
 * function counts valid frames before, inside and past the run to choose an action, and
 * DisableTrackerRange makes the cuts. The settings must already be in the state, since HoldPrep
 * does not load them.
 */
#include "tracking/holdprep.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/rrand48.h"
#include "foundation/uihooks.h"
#include "scene/delete.h"
#include "scene/doc.h"
#include "scene/objaxs.h"
#include "scene/objtab.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "tracking/runtrk.h"
#include "tracking/trkaxs.h"
#include "tracking/trkdir.h"
#include "tracking/trkimp.h"
#include "tracking/trkrec.h"

namespace {

bool Valid(TrkAxs& axs, int32_t t, int32_t f) { return (axs.GetTrkFlags(t, f) & TRK_VALID) != 0; }

// Turns tracker t far over the run and clears what a far tracker cannot
// keep: axis locks, a distance constraint and its solve.
void MakeFarAttrs(TrkAxs& axs, int32_t t) {
  SceneDoc& d = axs.doc;
  TrackerEdit(d, t).SetWantFar(true);
  axs.SetTrkAxisLock(t, 0);
  TrackerEdit(d, t).SetLinkDistance(0.0);
  axs.SetTrkSolved(t, Vector(0, 0, 0), 0);
}

// Keeps t on the window w1..w2 (in the direction d) and far, unlocked while
// it is changed and locked after.
void FarOnWindow(HoldToolState& s, int32_t t, int32_t P, int32_t d, int32_t w1, int32_t w2, int32_t Q) {
  // With a shot of 0..100, a run of 40..60 and an overlap of 3, w1 is 36 and w2 is 64. Both are
  // disabled too, which leaves 37..63 live, three moving frames on each side. A window end beyond
  // the shot makes a range that runs against d, which DisableTrackerRange skips.
  TrkAxs& axs = Trk(*s.doc);
  SetTrkLocked(axs, t, false);
  MakeFarAttrs(axs, t);
  DisableTrackerRange(s, t, P, d, w1);
  DisableTrackerRange(s, t, w2, d, Q);
  SetTrkLocked(axs, t, true);
}

}  // namespace

RRand48& HoldPrepRandom() {
  // Built on the first call and then kept, so a second run goes on with the sequence instead of
  // starting it over.
  static RRand48 rng(kHoldPrepSeed);
  return rng;
}

HoldSettings StoredHoldSettings(const SceneDoc& doc) {
  const SceneRow scene(doc);
  const HoldSettings dflt;
  HoldSettings v;
  v.mode = scene.Int(SCENE_HOLD_MODE, dflt.mode);
  v.all = scene.Int(SCENE_HOLD_ALL, dflt.all);
  v.every = scene.Int(SCENE_HOLD_EVERY, dflt.every);
  v.minLength = scene.Int(SCENE_HOLD_MINLEN, dflt.minLength);
  v.farOverlap = scene.Int(SCENE_HOLD_FARLAP, dflt.farOverlap);
  v.combine = scene.Int(SCENE_HOLD_COMBINE, dflt.combine);
  v.fraction = scene.Dbl(SCENE_HOLD_FRAC, dflt.fraction);
  return v;
}

void LoadHoldSettings(HoldToolState& s) {
  const HoldSettings v = StoredHoldSettings(*s.doc);
  s.mode = v.mode, s.all = v.all, s.every = v.every, s.minLength = v.minLength, s.farOverlap = v.farOverlap;
  s.combine = v.combine, s.fraction = v.fraction;
}

void DisableTrackerRange(HoldToolState& s, int32_t t, int32_t from, int32_t dir, int32_t to) {
  if (dir * (to - from) < 0) return;
  TrkAxs& axs = Trk(*s.doc);
  // Clipped to the shot and ascending whatever dir is; a range wholly outside the shot leaves lo
  // above hi.
  const int32_t lo = std::max(s.start, std::min(from, to)), hi = std::min(s.end, std::max(from, to));
  if (lo > hi) return;
  const bool bwd = axs.IsTrkBackward(t);
  // The frame the tracker reaches next once past the range: for 45..55 it is 56 when tracking
  // forward and 44 when tracking backward. before is the other neighbour.
  const int32_t after = bwd ? lo - 1 : hi + 1, before = bwd ? hi + 1 : lo - 1;
  auto inShot = [&](int32_t f) { return f >= s.start && f <= s.end; };
  Point afterPos, beforePos;
  double fom = 0;
  // Both neighbours are read before anything is disabled, because the keys set below must hold the
  // positions they had until now.
  const uint32_t afterFlags = inShot(after) ? axs.GetTrkFrame(t, after, afterPos, fom, true) : 0;
  const uint32_t beforeFlags = inShot(before) ? axs.GetTrkFrame(t, before, beforePos, fom, true) : 0;
  // Walk the range in the tracking direction, disabling wherever it is enabled.
  const int32_t step = bwd ? -1 : 1;
  for (int32_t f = bwd ? hi : lo; f >= lo && f <= hi; f += step)
    if (axs.IsTrkEnabled(t, f)) axs.SetTrkEnabled(t, f, false);
  if (inShot(after) && (afterFlags & TRK_VALID)) {
    if (!(afterFlags & TRK_KEY)) axs.SetTrkKey(t, after, afterPos, true);
    axs.SetTrkEnabled(t, after, true);
    TrackTrkFrame(axs, t, after, nullptr, nullptr);
  }
  if (inShot(before) && (beforeFlags & (TRK_VALID | TRK_KEY)) == TRK_VALID) {
    axs.SetTrkKey(t, before, beforePos, true);
    TrackTrkFrame(axs, t, before, nullptr, nullptr);
  }
  // Re-track the range so its records show it disabled. Tracking a key
  // re-enables the tracker there, so a keyed frame gets its disabled record
  // stored instead.
  for (int32_t f = lo; f <= hi; ++f) {
    if (axs.FindTrkKey(t, f) >= 0 && !axs.IsTrkEnabled(t, f))
      axs.SetTrkFrame(t, f, TRK_FLAGS_DISABLED, axs.GetTrkPos(t, f, true), 0, true);
    else
      TrackTrkFrame(axs, t, f, nullptr, nullptr);
  }
}

void HoldPrepTracker(HoldToolState& s, int32_t t, const HoldTransition& tr) {
  SceneDoc& d = *s.doc;
  TrkAxs& axs = Trk(d);
  const int32_t a = tr.frame, dir = tr.dir, c = tr.farEnd, T = s.transit, m = s.minLength, o = s.farOverlap;
  // Signed distance from the transition, growing into the run whichever side it lies on. For a run
  // of 40..60 seen from 39, frame 45 gives 6 and the far end, 61, gives 22.
  auto sd = [&](int32_t f) { return (f - a) * dir; };
  const int32_t L = sd(c);
  const int32_t P = dir > 0 ? s.start : s.end, Q = dir > 0 ? s.end : s.start;
  // R is the last frame to cut. With a far end of 61 and a transit of 5 it is 55, so held frames
  // 56..60 stay. When the far end is not short of the shot edge Q, the cut goes right up to Q.
  const int32_t R = (c - Q) * dir < 0 ? c - (T + 1) * dir : Q;
  int32_t pre = 0, post = 0, inside = 0;
  for (int32_t f = s.start; f <= s.end; ++f) {
    if (!Valid(axs, t, f)) continue;
    const int32_t k = sd(f);
    if (k <= 0) ++pre;
    if (k >= L) ++post;
    if (k > T && k < L && (f - R) * dir <= 0) ++inside;
  }
  if (pre == 0 && post == 0) {
    // Lives only inside the run (or nowhere): far, unsolved.
    TrackerEdit(d, t).SetWantFar(true);
    axs.SetTrkSolved(t, Vector(0, 0, 0), 0);
    // Read before they are cleared, so the message appears just when a lock or distance is lost.
    const bool locks = (TrackerRow(d, t).AxisLocks() & 0xF) != 0;
    const bool dist = TrackerRow(d, t).LinkDistance() != 0.0;
    if (locks || dist) {
      axs.SetTrkAxisLock(t, 0);
      TrackerEdit(d, t).SetLinkDistance(0.0);
      const std::string name = TrackerRow(d, t).Name();
      char text[512];
      std::snprintf(text, sizeof text,
                    "Converting tracker %s to far, removing axis locks\r or distance constraint. Check and undo if "
                    "needed.",
                    name.c_str());
      UiMessageBox("Zentrovue", text, UIB_OK | UII_INFO);
    }
    return;
  }
  // With nothing before the transition but frames past the run, the tracker is left to the
  // transition at the run's other end, where post becomes pre, if that one is in the list.
  if (pre == 0 || inside == 0) return;
  // Too few frames inside and past the run force truncation, and too few before it override that
  // with far. With a minimum of 6, counts of 10 before, 3 inside and 0 past truncate; 4 before
  // makes the tracker far whatever the setting.
  int32_t mode = inside + post >= m ? s.mode : HOLD_TRUNCATE;
  if (pre < m) mode = HOLD_MAKE_FAR;
  if (mode == HOLD_CONVERT_SOME) {
    // A number is drawn only for trackers that get this far, so the outcome depends on their
    // order. With a fraction of 0.3, a draw of 0.25 converts and one of 0.4 does not.
    const double r = HoldPrepRandom().Next() * (1.0 / 2147483648.0);
    if (!(s.fraction > r)) return;
    mode = HOLD_MAKE_FAR;
  }
  switch (mode) {
    case HOLD_TRUNCATE:
      SetTrkLocked(axs, t, false);
      DisableTrackerRange(s, t, a + (T + 1) * dir, dir, R);
      SetTrkLocked(axs, t, true);
      return;
    case HOLD_MAKE_FAR:
      FarOnWindow(s, t, P, dir, a - o * dir, c + o * dir, Q);
      return;
    case HOLD_CLONE_FAR: {
      // Seen from 39 towards 61 the pair is 36, 64; from 61 back towards 39 it is 64, 36, so the
      // test below compares crosswise.
      const int32_t w1 = a - o * dir, w2 = c + o * dir;
      // The same run seen from its other end: already cloned for this tracker.
      if (w1 == s.lastClone[1] && w2 == s.lastClone[0]) return;
      s.lastClone[0] = w1, s.lastClone[1] = w2;
      int32_t clone = -1;
      axs.CloneTrk(clone, t, " Far", true);
      if (clone < 0) return;
      FarOnWindow(s, clone, P, dir, w1, w2, Q);
      // When combining, the first clone of t collects the rest: a later one is merged into it and
      // then deleted.
      if (!s.combine || t >= s.farClone.Count()) return;
      if (s.farClone[t] < 0) {
        s.farClone[t] = clone;
        return;
      }
      CombineTrkInto(axs, clone, s.farClone[t]);
      // By its own row: a hook appending rows since would make "the last row" another tracker.
      DeleteTrackers(d, &clone, 1);
      return;
    }
    default:
      return;
  }
}

int32_t HoldPrep(HoldToolState& s, void* parent, int32_t camera, int32_t frame) {
  SceneDoc& d = *s.doc;
  TrkAxs& axs = Trk(d);
  s.parent = parent;
  s.camera = camera;
  const int32_t shot = ObjAttrInt(d, camera, OBJ_SHOT, 0);
  s.start = ShotRow(d, shot).Start();
  s.end = ShotRow(d, shot).End();
  s.transit = ObjAttrInt(d, camera, OBJ_TRANSIT, 0);
  s.held.SetCount(std::max(0, s.end + 1));
  for (int32_t f = 0; f < s.held.Count(); ++f)
    s.held[f] = f >= s.start && (GetObjAxisLockAt(d, camera, f) & AXL_HOLD) ? 1 : 0;
  s.transitions.Clear();
  // A run of 40..60 gives frame 39 with dir 1 and frame 61 with dir -1. A run touching one shot
  // edge has a transition at its other end only, and a shot held throughout has none.
  for (int32_t f = s.start + 1; f <= s.end; ++f) {
    if (s.held[f] == s.held[f - 1]) continue;
    HoldTransition tr;
    tr.frame = s.held[f] ? f - 1 : f;
    tr.dir = s.held[f] ? 1 : -1;
    s.transitions.Append(tr);
  }
  for (int32_t i = 0; i < s.transitions.Count(); ++i) {
    HoldTransition& tr = s.transitions[i];
    int32_t p = tr.frame + tr.dir;
    while (p >= s.start && p <= s.end && s.held[p]) p += tr.dir;
    tr.farEnd = p;
  }
  if (!s.every) {
    // Starting at 11 limits the choice to transitions at most 10 frames away, and the strict test
    // keeps the earlier one on a tie.
    int32_t best = -1, bestDist = 11;
    for (int32_t i = 0; i < s.transitions.Count(); ++i) {
      const int32_t dist = std::abs(s.transitions[i].frame - frame);
      if (dist < bestDist) best = i, bestDist = dist;
    }
    if (best < 0) {
      UiMessageBox("Zentrovue", "No nearby transition to consider", UIB_OK | UII_ERROR);
      s.parent = nullptr;
      return 0;
    }
    const HoldTransition keep = s.transitions[best];
    s.transitions.Clear();
    s.transitions.Append(keep);
  }
  s.affected.Clear();
  if (s.all) {
    for (int32_t i = 0; i < axs.NTrkInObj(camera); ++i) s.affected.Append(axs.NthObjTrk(camera, i));
  } else {
    for (int32_t i = 0; i < axs.NSelected(); ++i) s.affected.Append(axs.NthSelected(i));
  }
  // Trackers already far are left as they are.
  Tab<int32_t> todo;
  for (int32_t i = 0; i < s.affected.Count(); ++i)
    if (!TrackerRow(d, s.affected[i]).WantFar()) todo.Append(s.affected[i]);
  s.affected = std::move(todo);
  // Sized before the first clone: clones made now are never processed now.
  const int32_t rows = axs.TNTracker();
  s.farClone.SetCount(rows);
  for (int32_t i = 0; i < rows; ++i) s.farClone[i] = -1;
  for (int32_t i = 0; i < s.affected.Count(); ++i) {
    // Clone windows are remembered for one tracker at a time; otherwise the next tracker could be
    // taken as cloned already.
    s.lastClone[0] = s.lastClone[1] = -1;
    for (int32_t k = 0; k < s.transitions.Count(); ++k) HoldPrepTracker(s, s.affected[i], s.transitions[k]);
  }
  s.parent = nullptr;
  axs.RebuildObjTrkLists();
  axs.RebuildTrkCache();
  return 1;
}
