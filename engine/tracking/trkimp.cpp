/*
 * Holds the tracker operations that combine several basic edits: enabled spans, glitch repair,
 * splitting, linking, list sorting, per-frame count colours and average image colour. Tracking,
 * solving and image access go through a replaceable set of hooks, with a built-in set when none is
 * installed. TrkEnabledSpans turns the direction-dependent enable list into ascending frame
 * ranges, on which sorting and counting rely. Repair and splitting edit in the tracking direction,
 * because an enable change carries on to the frames tracked after it.
 */
#include "tracking/trkimp.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/crash.h"
#include "imaging/imgbuf.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/map3d.h"
#include "scene/objects.h"
#include "scenedb/binkeys.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace {

TrkEditHooks gHeadless;
std::atomic<TrkEditHooks*> gHooks{nullptr};

TrkEditHooks& Hooks() {
  // The pointer is loaded once, so the test and the use see the same value even if SetTrkEditHooks
  // swaps it in between.
  TrkEditHooks* h = gHooks.load();
  return h ? *h : gHeadless;
}

// Both ends are inclusive. The default 0..-1 is empty, and ShotRangeOf returns it for a shot that
// does not exist, so no frame passes a range test.
struct Range {
  int32_t first = 0, last = -1;
};

Range ShotRangeOf(const SceneDoc& doc, int32_t shot) {
  Range r;
  if (shot < 0 || shot >= TableRows(doc, A_SHOT)) return r;
  r.first = ShotRow(doc, shot).Start();
  r.last = ShotRow(doc, shot).End();
  return r;
}

bool Valid(TrkAxs& axs, int32_t t, int32_t f) { return f >= 0 && (axs.GetTrkFlags(t, f) & TRK_VALID) != 0; }

void Retrack(TrkAxs& axs, int32_t t, int32_t n) { Hooks().Retrack(axs, t, n); }

// A key at n at the tracked position when n has none and is valid; then n is re-tracked.
void KeyIfTracked(TrkAxs& axs, int32_t t, int32_t n) {
  if (!axs.IsTrkKeyed(t, n) && Valid(axs, t, n)) {
    axs.SetTrkKey(t, n, axs.GetTrkPos(t, n, false), false);
    Retrack(axs, t, n);
  }
}

// Tries three cases in order and stops at the first that fits: trim the first frame of a segment,
// trim the last, or replace an inner frame. Returns 0 if none fits. DeglitchTrkAt lifts the lock
// beforehand and tracks F again afterwards.
int32_t RepairAt(TrkAxs& axs, int32_t t, int32_t F, const Range& r) {
  const bool bwd = axs.IsTrkBackward(t);
  // Start of a segment.
  if ((F == r.first || !Valid(axs, t, F - 1)) && axs.IsTrkEnabled(t, F) && F < r.last &&
      axs.IsTrkEnabled(t, F + 1)) {
    if (!bwd) {
      // F + 1 becomes the first frame of the run, so it needs a key of its own, taken while its
      // position is still valid. Turning F off would carry forward, so F + 1 is turned on again.
      // Tracking backward, F is the last frame reached and switching it off is enough.
      KeyIfTracked(axs, t, F + 1);
      axs.SetTrkEnabled(t, F, false);
      axs.SetTrkEnabled(t, F + 1, true);
    } else {
      axs.SetTrkEnabled(t, F, false);
    }
    return 1;
  }
  // End of a segment.
  if ((F == r.last || !Valid(axs, t, F + 1)) && axs.IsTrkEnabled(t, F) && F > r.first &&
      axs.IsTrkEnabled(t, F - 1)) {
    if (!bwd) {
      axs.SetTrkEnabled(t, F, false);
    } else {
      // The mirror of the start case: backward tracking enters the segment here, so F - 1 takes
      // over as the keyed first frame.
      KeyIfTracked(axs, t, F - 1);
      axs.SetTrkEnabled(t, F, false);
      axs.SetTrkEnabled(t, F - 1, true);
    }
    return 1;
  }
  // Inside a segment: the mean of the neighbours.
  if (F > r.first && F < r.last) {
    Point a, b;
    double fom;
    if ((axs.GetTrkFrame(t, F - 1, a, fom, false) & TRK_VALID) &&
        (axs.GetTrkFrame(t, F + 1, b, fom, false) & TRK_VALID)) {
      // A disabled F is enabled alone, leaving the frames after it as they were. Neighbours at x =
      // 0.10 and 0.14 then give a key at 0.12.
      if (!axs.IsTrkEnabled(t, F)) SetTrkEnabledAtFrameOnly(axs, t, F, true);
      axs.SetTrkKey(t, F, Point((a.x + b.x) * 0.5, (a.y + b.y) * 0.5), false);
      return 1;
    }
  }
  return 0;
}

}  // namespace

// The former hooks are returned so that a caller can put them back; null selects the built-in set.
TrkEditHooks* SetTrkEditHooks(TrkEditHooks* hooks) { return gHooks.exchange(hooks); }
TrkEditHooks& CurrentTrkEditHooks() { return Hooks(); }

// ---------------------------------------------------------------- spans

std::vector<std::pair<int32_t, int32_t>> TrkEnabledSpans(TrkAxs& axs, int32_t t, int32_t first, int32_t last) {
  std::vector<std::pair<int32_t, int32_t>> spans;
  BinKeys k(axs.doc, A_TRACKER, t, TRACKER_ENA);
  // Forward, an element holds up to the frame before the next one. On at 5, off at 10 and on at 20
  // with last 30 give 5..9 and 20..30. Successive on elements are merged by the inner loop.
  if (!axs.IsTrkBackward(t)) {
    for (int32_t i = 0; i < k.count; ++i) {
      if (!k.Value(i)) continue;
      int32_t j = i + 1;
      while (j < k.count && k.Value(j)) ++j;
      if (j >= k.count) {
        spans.emplace_back(k.Frame(i), last);
        break;
      }
      spans.emplace_back(k.Frame(i), k.Frame(j) - 1);
      i = j;
    }
  } else {
    // Backward, an element holds toward lower frames. Off at 4 and on at 9 give 5..9; without a
    // lower off element the span reaches down to first. The spans come out in descending order and
    // are reversed below.
    for (int32_t i = k.count - 1; i >= 0; --i) {
      if (!k.Value(i)) continue;
      int32_t j = i - 1;
      while (j >= 0 && k.Value(j)) --j;
      if (j < 0) {
        spans.emplace_back(first, k.Frame(i));
        break;
      }
      spans.emplace_back(k.Frame(j) + 1, k.Frame(i));
      i = j;
    }
    std::reverse(spans.begin(), spans.end());
  }
  while (!spans.empty() && spans.back().first > last) spans.pop_back();
  // Once spans beyond last are gone, only the final one can still stick out.
  if (!spans.empty()) spans.back().second = std::min(spans.back().second, last);
  if (first != 0) {
    while (!spans.empty() && spans.front().second < first) spans.erase(spans.begin());
    if (!spans.empty()) spans.front().first = std::max(spans.front().first, first);
  }
  return spans;
}

void SetTrkEnabledAtFrameOnly(TrkAxs& axs, int32_t t, int32_t n, bool x) {
  if (axs.IsTrkLocked(t)) {
    ComplainLocked();
    return;
  }
  const int32_t s = axs.IsTrkBackward(t) ? -1 : 1;
  // Tracking backward at frame 0 there is no later frame whose state would need keeping.
  if ((s < 0 && n <= 0) || n + s < 0) {
    axs.SetTrkEnabled(t, n, x);
    return;
  }
  // The state of the next frame must be read before the edit, which would carry over to it.
  // Forward with everything enabled, turning 7 off writes off at 7 and on at 8.
  const bool y = axs.IsTrkEnabled(t, n + s);
  axs.SetTrkEnabled(t, n, x);
  axs.SetTrkEnabled(t, n + s, y);
}

// ---------------------------------------------------------------- repair

int32_t DeglitchTrkAt(TrkAxs& axs, int32_t t, int32_t F) {
  // A bad tracker or a frame outside the shot returns 1 with nothing changed; 0 means that
  // RepairAt found no case.
  if (t < 0 || t >= axs.TNTracker()) return 1;
  const Range r = ShotRangeOf(axs.doc, axs.GetTrkShot(t));
  if (F < r.first || F > r.last) return 1;
  const bool locked = axs.IsTrkLocked(t);
  // The edits in RepairAt refuse a locked tracker, so the lock is lifted and set again after
  // tracking. It is set directly and not through SetTrkLocked, which would also clear records and
  // detach a blip.
  if (locked) TrackerEdit(axs.doc, t).SetLocked(false);
  const int32_t done = RepairAt(axs, t, F, r);
  if (done) Retrack(axs, t, F);
  if (locked) TrackerEdit(axs.doc, t).SetLocked(true);
  return done;
}

int32_t TrkStep(TrkAxs& axs, int32_t t, int32_t F, int32_t axis, double& step) {
  const Range r = ShotRangeOf(axs.doc, axs.GetTrkShot(t));
  // The first frame of the shot has no frame before it, so no step. On a 0 return step is left
  // unwritten.
  if (F <= r.first || F > r.last) return 0;
  Point a, b;
  double fom;
  if (!(axs.GetTrkFrame(t, F - 1, a, fom, false) & TRK_VALID)) return 0;
  if (!(axs.GetTrkFrame(t, F, b, fom, false) & TRK_VALID)) return 0;
  step = axis == 0 ? b.x - a.x : b.y - a.y;
  return 1;
}

int32_t DeglitchTrk(TrkAxs& axs, int32_t t, int32_t F, int32_t axis) {
  // d, e and g are the steps into F - 1, F and F + 1. A single bad frame spoils the step into it
  // and the step out of it, so the neighbouring steps tell which end of e is at fault.
  double d = 0, e = 0, g = 0;
  const bool hasD = TrkStep(axs, t, F - 1, axis, d) != 0;
  const bool hasE = TrkStep(axs, t, F, axis, e) != 0;
  const bool hasG = TrkStep(axs, t, F + 1, axis, g) != 0;
  if (!hasE) return 1;
  // Without a step into F - 1, that frame starts the segment and is the one trimmed; in the next
  // case F ends it.
  if (hasG && !hasD) return DeglitchTrkAt(axs, t, F - 1);
  if (hasD && !hasG) return DeglitchTrkAt(axs, t, F);
  if (!hasD && !hasG) return DeglitchTrkAt(axs, t, F);  // a two-frame segment: the frame asked for
  // The frame is on the side where the step differs more from e. Positions 0, 5, 0, 0 give d = 5,
  // e = -5, g = 0 and differences 10 and 5, so F - 1 is repaired. Positions 0, 0, 5, 0 lead to F.
  const bool earlier = e >= 0 ? (e - d) > (e - g) : (d - e) > (g - e);
  return DeglitchTrkAt(axs, t, earlier ? F - 1 : F);
}

// ---------------------------------------------------------------- split and carry

int32_t SplitTrk(TrkAxs& axs, int32_t& out, int32_t t, int32_t F) {
  SceneDoc& doc = axs.doc;
  const Range r = ShotRangeOf(doc, axs.GetTrkShot(t));
  int32_t copy = -1;
  out = -1;
  // A locked path is not cut: no half-made copy is left behind.
  if (axs.IsTrkLocked(t)) {
    ComplainLocked();
    return -1;
  }
  axs.CloneTrk(copy, t, "split", true);
  out = copy;
  if (copy < 0) return copy;
  const bool bwd = axs.IsTrkBackward(t);
  // s is the first frame the copy tracks. With shot 0..99 and F = 50, forward leaves 0..49 to t
  // and 50..99 to the copy; backward leaves 50..99 to t and 0..49 to the copy.
  const int32_t s = bwd ? F - 1 : F;
  // The copy's run must start at a key. The position is read from t now, before its frames from s
  // on are cut.
  if (Valid(axs, t, s)) axs.SetTrkKey(copy, s, axs.GetTrkPos(t, s, false), false);
  auto cut = [&](int32_t who, int32_t k) {
    if (axs.IsTrkEnabled(who, k)) axs.SetTrkEnabled(who, k, false);
    Retrack(axs, who, k);
  };
  // The cuts run in the tracking direction, so each frame is switched off before tracking reaches
  // the next.
  if (!bwd) {
    for (int32_t k = std::max(s, r.first); k <= r.last; ++k) cut(t, k);
    for (int32_t k = r.first; k <= s - 1 && k <= r.last; ++k) cut(copy, k);
  } else {
    for (int32_t k = std::min(s, r.last); k >= r.first; --k) cut(t, k);
    for (int32_t k = r.last; k >= s + 1 && k >= r.first; --k) cut(copy, k);
  }
  // The off state written to the copy just before s carries into s, so s is turned on again last.
  if (s >= 0) axs.SetTrkEnabled(copy, s, true);
  if (TrackerRow(doc, t).SolvedState() == 1) {
    const bool zwt = axs.IsTrkZWT(t);
    // Both halves are solved anew because each now has fewer frames. Other trackers wear the ZWT
    // flag just for these two solves.
    if (!zwt) {
      TrackerEdit(doc, t).SetZwt(true);
      TrackerEdit(doc, copy).SetZwt(true);
    }
    TrkEditHooks& hooks = Hooks();
    hooks.SolveZwt(axs, t);
    hooks.SolveZwt(axs, copy);
    if (!zwt) {
      TrackerEdit(doc, t).SetZwt(false);
      TrackerEdit(doc, copy).SetZwt(false);
    }
  }
  return copy;
}

void CarryTrkOffset(TrkAxs& axs, int32_t t, int32_t F) {
  const Range r = ShotRangeOf(axs.doc, axs.GetTrkShot(t));
  // p is the frame tracked just before F. Nothing is written unless both frames lie under an
  // active offset.
  const int32_t p = axs.IsTrkBackward(t) ? F + 1 : F - 1;
  if (p < r.first || p > r.last || p < 0 || F < 0) return;
  if (!axs.IsTrkOffsetActive(t, F) || !axs.IsTrkOffsetActive(t, p)) return;
  axs.SetTrkOffset(t, p, axs.GetTrkOffset(t, p));
}

// ---------------------------------------------------------------- linking

namespace {

Vector LinkPosition(const SceneDoc& doc, int32_t t) {
  const TrackerRow r(doc, t);
  return r.SolvedState() != 0 ? r.SolvedPos() : r.SeedPos();
}

// Names shorter than seven characters simply compare as different.
bool StartsWithTracker(const std::string& s) { return s.compare(0, 7, "Tracker") == 0; }

std::string NameOf(const SceneDoc& doc, int32_t t) { return TrackerRow(doc, t).Name(); }

// The largest N of the trackers named "Tracker" followed by a number.
int32_t LargestTrackerNumber(const SceneDoc& doc) {
  int32_t best = 0;
  const int32_t nt = TableRows(doc, A_TRACKER);
  for (int32_t t = 0; t < nt; ++t) {
    if (!TrackerRow(doc, t).Valid()) continue;
    int32_t n = 0;
    // The scan ignores what follows the number, so "Tracker12L" counts as 12 and names made for
    // stereo pairs are not used again.
    if (std::sscanf(NameOf(doc, t).c_str(), "Tracker%d", &n) == 1) best = std::max(best, n);
  }
  return best;
}

}  // namespace

// Links the one selected tracker; any other selection count does nothing. A negative target
// removes the link, one on the same object makes a plain link, one on an unrelated object also
// locks all three axes at distance 0, and a stereo partner goes through the pairing steps at the
// end.
void LinkSelTrkTo(SceneDoc& doc, int32_t& target, int32_t flags) {
  TrkAxs& axs = Trk(doc);
  if (axs.NSelected() != 1) return;
  const int32_t S = axs.NthSelected(0);
  const int32_t T = target;
  if (S == T) return;
  const int32_t OS = axs.GetTrkObj(S);
  const int32_t OT = T >= 0 ? axs.GetTrkObj(T) : -1;
  if (T < 0 || OS == OT) {
    TrackerEdit(doc, S).SetLink(T < 0 ? -1 : T);
    // Only this case measures: the distance is taken between solved positions, or seed positions
    // where a tracker is unsolved.
    if ((flags & LINK_MEASURE_DISTANCE) && T >= 0) {
      const Vector d = LinkPosition(doc, S) - LinkPosition(doc, T);
      TrackerEdit(doc, S).SetLinkDistance(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
    }
    return;
  }
  if (StereoPartnerObject(doc, OS) != OT) {
    TrackerEdit(doc, S).SetLink(T);
    TrackerEdit(doc, S).SetLinkDistance(0.0);
    axs.SetTrkAxisLock(S, 7);
    return;
  }
  // The two eyes of a stereo pair.
  const int32_t leftObj = LeftEyeObject(doc, OS);
  const int32_t left = OS == leftObj ? S : T;
  const int32_t right = left == S ? T : S;
  const int32_t shot = ObjAttrInt(doc, OS, OBJ_SHOT, -1);
  const int32_t dom = shot >= 0 ? ShotRow(doc, shot).Int(SHOT_STDOMIN, 0) : 0;
  // The link is stored on one eye only. A dominance of 0 or 2, or no shot at all, puts it on the
  // right tracker, otherwise on the left.
  const int32_t holder = (dom == 0 || dom == 2) ? right : left;
  const int32_t other = holder == right ? left : right;
  TrackerEdit(doc, holder).SetLink(other);

  std::string ln = NameOf(doc, left), rn = NameOf(doc, right);
  const bool lt = StartsWithTracker(ln), rt = StartsWithTracker(rn);
  // Default names give way to chosen ones. If the largest number is 12, two default names become
  // Tracker13L and Tracker13R; "Tracker5" paired with "nose" becomes noseL and noseR.
  if (lt && rt) {
    ln = rn = "Tracker" + std::to_string(LargestTrackerNumber(doc) + 1);
  } else if (lt) {
    ln = rn;
  } else if (rt) {
    rn = ln;
  }
  TrackerEdit(doc, left).SetName((ln + "L").c_str());
  TrackerEdit(doc, right).SetName((rn + "R").c_str());

  // ZWT spreads to both trackers if either has it, while the far wish survives only if both share
  // it.
  if (axs.IsTrkZWT(left) || axs.IsTrkZWT(right)) {
    TrackerEdit(doc, left).SetZwt(true);
    TrackerEdit(doc, right).SetZwt(true);
  }
  const bool lf = TrackerRow(doc, left).WantFar();
  const bool rf = TrackerRow(doc, right).WantFar();
  if (lf && !rf) TrackerEdit(doc, left).SetWantFar(false);
  if (rf && !lf) TrackerEdit(doc, right).SetWantFar(false);
  TrackerEdit(doc, holder).SetLinkDistance(0.0);
  axs.SetTrkAxisLock(holder, 7);
}

// ---------------------------------------------------------------- list order

namespace {

// The sort keys of one tracker, read once so that comparing does not touch the document. Only the
// fields the mode needs are filled. The mode is repeated in each item because Before gets nothing
// but two items.
struct TrkSortItem {
  int32_t tracker = -1;
  int32_t mode = 0;
  double error = 0;
  int32_t first = 0, last = 0;
  std::string name;
  int32_t color = kTrkPrefColor;
};

// Every run of digits as its value printed with "%06d".
std::string NameKey(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] >= '0' && s[i] <= '9') {
      size_t j = i;
      long long v = 0;
      while (j < s.size() && s[j] >= '0' && s[j] <= '9') {
        // The cap keeps a long run of digits within int for the cast below. Padding makes
        // "Tracker9" sort before "Tracker10", as 000009 against 000010.
        v = std::min<long long>(v * 10 + (s[j] - '0'), 2147483647LL);
        ++j;
      }
      char buf[32];
      std::snprintf(buf, sizeof buf, "%06d", static_cast<int>(v));
      out += buf;
      i = j;
    } else {
      out += s[i++];
    }
  }
  return out;
}

bool Before(const TrkSortItem& a, const TrkSortItem& b) {
  // Coloured trackers come before those of the default colour and are grouped by colour number.
  // Without byColor all items hold the default, so this part decides nothing.
  const bool ea = a.color != kTrkPrefColor, eb = b.color != kTrkPrefColor;
  if (ea != eb) return ea;
  if (ea && a.color != b.color) return a.color < b.color;
  switch (a.mode) {
    case -1:
      return a.last != b.last ? a.last < b.last : a.first < b.first;
    case 0:
      return a.first != b.first ? a.first < b.first : a.last < b.last;
    case 1: {
      // Widened to 64 bits so that the subtraction cannot overflow.
      const int64_t la = int64_t{a.last} - a.first, lb = int64_t{b.last} - b.first;
      return la != lb ? la < lb : a.first < b.first;
    }
    case 3:
      return a.error > b.error;
    default:
      return std::strcmp(a.name.c_str(), b.name.c_str()) < 0;  // unsigned bytes
  }
}

}  // namespace

void SortTrkList(SceneDoc& doc, std::vector<int32_t>& list, int32_t& object, const TrkListOrder& order,
                 int32_t source) {
  TrkAxs& axs = Trk(doc);
  int32_t mode = order.mode;
  // object is a reference, so the caller learns which object was used.
  if (object < 0) object = doc.activeObject;
  if (mode == 0 && order.backwards) mode = -1;

  if (source == 0) {
    // Source 0 takes the object's trackers, TRKLIST_GIVEN keeps the caller's list and other values
    // take the selection.
    list.clear();
    for (int32_t i = 0; i < axs.NTrkInObj(object); ++i) list.push_back(axs.NthObjTrk(object, i));
  } else if (source != TRKLIST_GIVEN) {
    list.clear();
    for (int32_t i = 0; i < axs.NSelected(); ++i) list.push_back(axs.NthSelected(i));
  }
  if (list.empty()) return;

  std::vector<TrkSortItem> items(list.size());
  Range r;
  // The shot of the first tracker sets the range for the whole list. Mode -1 needs it too.
  if (mode <= 1) r = ShotRangeOf(doc, axs.GetTrkShot(list[0]));
  for (size_t i = 0; i < list.size(); ++i) {
    TrkSortItem& it = items[i];
    const int32_t t = list[i];
    it.tracker = t;
    it.mode = mode;
    if (order.byColor)
      it.color = TrackerRow(doc, t).Int(axs.altColors ? TRACKER_ALTCOLOR : TRACKER_COLOR, kTrkPrefColor);
    if (mode <= 1) {
      const auto spans = TrkEnabledSpans(axs, t, r.first, r.last);
      // A tracker that is never enabled sorts as if it covered the whole shot.
      it.first = spans.empty() ? r.first : spans.front().first;
      it.last = spans.empty() ? r.last : spans.back().second;
    } else if (mode == 2) {
      it.name = NameKey(NameOf(doc, t));
    } else if (mode == 3) {
      it.error = TrackerRow(doc, t).Error();
    }
  }
  // Stable, so trackers with equal keys stay in the order they came in.
  std::stable_sort(items.begin(), items.end(), Before);
  for (size_t i = 0; i < items.size(); ++i) list[i] = items[i].tracker;
}

// ---------------------------------------------------------------- per-frame counts

void GetSolveCountThresholds(SceneDoc& doc, int32_t o, int32_t& nearMid, int32_t& nearLow, int32_t& farMid,
                             int32_t& farLow) {
  const int32_t mode = ObjAttrInt(doc, o, OBJ_SOLVEMD, 0);
  ZV_ASSERT(mode <= 10);
  if (mode == 2 || mode == 3) {
    nearLow = 2, nearMid = 3, farLow = 2, farMid = 3;
  } else if (mode == 9) {
    nearLow = 0, nearMid = 1, farLow = 0, farMid = 1;
  } else if (mode == 10) {
    // With all limits at zero no count can fall into the two lower classes.
    nearLow = nearMid = farLow = farMid = 0;
  } else {
    int32_t root = o;
    for (int32_t guard = 0; guard < 64; ++guard) {
      const int32_t p = ObjAttrInt(doc, root, OBJ_PARENT, root);
      if (p == root || p < 0) break;
      root = p;
    }
    nearLow = 4;
    // The lens mode is read from the root of the parent chain, not from the object itself; value 2
    // asks for one more near tracker.
    nearMid = ObjAttrInt(doc, root, OBJ_LENSMODE, 0) == 2 ? 7 : 6;
    farLow = 2, farMid = 3;
  }
}

void TrkCountColors(SceneDoc& doc, int32_t first, int32_t last, const int32_t values[5], std::vector<int32_t>& out) {
  TrkAxs& axs = Trk(doc);
  const Range r = ShotRangeOf(doc, doc.activeShot);
  // std::clamp needs a low bound no greater than the high one, which an empty shot range would
  // break, hence the max.
  const int32_t F = std::clamp(first, r.first, std::max(r.first, r.last));
  const int32_t G = std::clamp(last + 1, r.first, std::max(r.first, r.last));
  // out is indexed by frame number from 0, so the frames before F keep values[0].
  out.assign(static_cast<size_t>(std::max(G, 0)) + 1, values[0]);
  if (G < F) return;

  const int32_t o = doc.activeObject;
  const size_t span = static_cast<size_t>(G - F) + 1;
  std::vector<int32_t> nearCnt(span, 0), farCnt(span, 0);
  for (int32_t i = 0; i < axs.NTrkInObj(o); ++i) {
    const int32_t t = axs.NthObjTrk(o, i);
    if (t < 0 || t >= axs.TNTracker() || axs.IsTrkZWT(t)) continue;
    const int32_t histEnd = TrackerRow(doc, t).HistCount() - 1;
    if (histEnd < 0) continue;
    std::vector<int32_t>& cnt = axs.IsTrkFar(t) ? farCnt : nearCnt;
    // Stopping at the last history record keeps the read of j + 1 below inside the history.
    for (const auto& sp : TrkEnabledSpans(axs, t, F, std::min(G, histEnd))) {
      // Frame j counts if the tracker is valid at both j and j + 1, so a fully valid span 10..12
      // counts at 10 and 11.
      for (int32_t j = std::max(sp.first, F); j < sp.second && j < r.last; ++j) {
        if ((axs.GetTrkHist(t, j).flags & TRK_VALID) && (axs.GetTrkHist(t, j + 1).flags & TRK_VALID))
          ++cnt[static_cast<size_t>(j - F)];
      }
    }
  }

  const int32_t plenty = PrefInt(PREF_safecnt, 12);
  int32_t nearMid, nearLow, farMid, farLow;
  GetSolveCountThresholds(doc, o, nearMid, nearLow, farMid, farLow);
  const int32_t solveMode = ObjAttrInt(doc, o, OBJ_SOLVEMD, 0);
  const bool farEverywhere = IsTripodMode(solveMode);
  for (int32_t f = F; f <= G; ++f) {
    const size_t k = static_cast<size_t>(f - F);
    bool farCounting = farEverywhere;
    // Outside the tripod modes the choice is made per frame, from bit 0x100 of the object's axis
    // lock there.
    if (!farCounting) farCounting = (ObjectRow(doc, o).AxisLock(f) & 0x100) != 0;
    int32_t v;
    if (farCounting) {
      const int32_t n = farCnt[k];
      // With limits 2 and 3 and plenty 12, a count of 1 gives values[1], 2 gives values[2], 3 to
      // 11 give values[3] and 12 gives values[4].
      if (n >= farMid)
        v = n < plenty ? values[3] : values[4];
      else
        v = n < farLow ? values[1] : values[2];
    } else {
      const int32_t n = nearCnt[k];
      if (n < nearMid)
        v = n < nearLow ? values[1] : values[2];
      else
        v = n < plenty ? values[3] : values[4];
    }
    out[static_cast<size_t>(f)] = v;
  }
  // The last frame of the shot has no following frame to pair with, so it takes the colour of the
  // one before.
  if (G == r.last && F < G) out[static_cast<size_t>(G)] = out[static_cast<size_t>(G - 1)];
}

// ---------------------------------------------------------------- average colour

int32_t TrkAvgImgColor(TrkAxs& axs, int32_t t, int32_t frame, double rgb[3], bool use3d) {
  SceneDoc& doc = axs.doc;
  if (t < 0 || t >= axs.TNTracker()) return 0;
  if (axs.GetTrkType(t) == TRK_TYPE_PLANAR)
    return Hooks().PlanarAvgColor(axs, t, frame, rgb, use3d);

  // The centre of the box is the projected solved point, the projected seed point or the 2D track,
  // in that order. Without use3d it is the 2D track.
  Point c;
  const int32_t solved = TrackerRow(doc, t).SolvedState();
  const bool seeded = TrackerRow(doc, t).IsSeed();
  if (use3d && solved != 0) {
    if (!axs.ProjectTrkSolved(t, frame, c)) return 0;
  } else if (use3d && seeded) {
    Vector w;
    axs.GetTrkSeedWorld(t, frame, w);
    Map3DUV map(doc);
    int32_t camera = axs.GetTrkObj(t);
    map.Prepare(Transform(), frame, camera);
    if (!map.ProjectNdc(w, c)) return 0;
  } else {
    double fom;
    if (!(axs.GetTrkFrame(t, frame, c, fom, false) & TRK_VALID)) return 0;
  }
  const Point half = axs.GetTrkSizeUV(t, frame);

  const int32_t shot = axs.GetTrkShot(t);
  if (shot < 0) return 0;
  ImgBuffer* img = Hooks().FetchFrame(doc, shot, frame);
  if (!img) return 0;
  // The box is sized from the image measured: the tracker's own shot.
  const int32_t W = img->Wid(), H = img->Hei();
  // Maps -1..1 to pixel centres and clips to the image. For width 100, centre 0 and half size 0.11
  // the columns are 44 to 55.
  const int32_t x0 = std::max(0, RoundPixel((c.x - half.x + 1) * 0.5 * W - 0.5));
  const int32_t x1 = std::min(W - 1, RoundPixel((c.x + half.x + 1) * 0.5 * W - 0.5));
  const int32_t y0 = std::max(0, RoundPixel((c.y - half.y + 1) * 0.5 * H - 0.5));
  const int32_t y1 = std::min(H - 1, RoundPixel((c.y + half.y + 1) * 0.5 * H - 0.5));
  const int32_t nx = x1 - x0 + 1, ny = y1 - y0 + 1;
  // A box wholly outside the image has no pixels. The image is released on this path as on the
  // normal one.
  if (nx <= 0 || ny <= 0) {
    img->Release();
    return 0;
  }
  const double cx = (nx - 1) * 0.5, cy = (ny - 1) * 0.5;
  std::vector<float> row(3 * static_cast<size_t>(nx));
  double sum[3] = {0, 0, 0}, wsum = 0;
  for (int32_t i = 0; i < ny; ++i) {
    img->GetRowFloat(x0, y0 + i, nx, row.data());
    const double dy = (i - cy) / (cy + 1);
    for (int32_t j = 0; j < nx; ++j) {
      const double dx = (j - cx) / (cx + 1);
      // The weight is 1 at the centre and falls as a cosine to 0 at distance 1. Dividing by cx + 1
      // keeps edge pixels in play: three columns put the outer ones at 0.5, weight about 0.71 in
      // the middle row. Corners past distance 1 would turn negative and are held at 0.
      const double w = std::max(0.0, std::cos(std::sqrt(dx * dx + dy * dy) * M_PI / 2));
      for (int ch = 0; ch < 3; ++ch) sum[ch] += w * row[3 * static_cast<size_t>(j) + ch];
      wsum += w;
    }
  }
  img->Release();
  // Written as a negated test so that NaN fails too; rgb is then left unwritten.
  if (!(wsum > 0)) return 0;
  for (int ch = 0; ch < 3; ++ch) rgb[ch] = sum[ch] / wsum;
  return 1;
}
