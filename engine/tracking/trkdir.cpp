/*
 * Makes tracker edits that must keep several stored things in step: keys, history records and the
 * enable, offset and hand-animation lists. Those lists hold transitions read in the tracking
 * direction, so an element stays in force until the next one. The edits therefore read what they
 * need under the old state, write keys and lists, and change flags or delete sources last. Frames
 * that receive new keys are tracked again through RetrackTrkFrame. Reversing, unkeying and baking
 * refuse a locked tracker.
 */
#include "tracking/trkdir.h"

#include <algorithm>

#include "scenedb/binkeys.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "tracking/trkimp.h"
#include "tracking/trktask.h"

void RetrackTrkFrame(TrkAxs& axs, int32_t t, int32_t n) { CurrentTrkTaskHooks().TrackFrame(axs, t, n, nullptr, nullptr, 0); }

namespace {

// Drops the elements of a transition list that repeat the state before them
// in the reading direction; the list then alternates and still describes the
// same frames.
void DropRepeats(SceneDoc& doc, int32_t t, int32_t attr, bool backward) {
  std::vector<int32_t> drop;
  {
    // The inner block ends the life of this list view before the removals below change the list.
    // The state before the first element counts as off, so off, on, on, off loses elements 0 and 2
    // and leaves on, off.
    const BinKeys k(doc, A_TRACKER, t, attr);
    bool state = false;  // before the first element (forward), after the last (backward)
    for (int32_t j = 0; j < k.count; ++j) {
      const int32_t i = backward ? k.count - 1 - j : j;
      if (k.Value(i) == state)
        drop.push_back(i);
      else
        state = k.Value(i);
    }
  }
  // A backward reading collects the indexes in descending order. Sorting and then removing from
  // the highest down keeps the remaining indexes right.
  std::sort(drop.begin(), drop.end());
  for (auto it = drop.rbegin(); it != drop.rend(); ++it) TrackerEdit(doc, t).RemoveEnableKeys(attr, *it, 1);
}

// Whether a stored record beyond frame b (behind it when toward < 0) is valid.
bool ValidBeyond(TrkAxs& axs, int32_t t, int32_t b, int32_t toward, int32_t C) {
  for (int32_t n = b + toward; n >= 0 && n < C; n += toward)
    if (axs.GetTrkHist(t, n).flags & TRK_VALID) return true;
  return false;
}

}  // namespace

void SetTrkBackward(TrkAxs& axs, int32_t t, bool backward) {
  if (axs.IsTrkLocked(t)) {
    ComplainLocked();
    return;
  }
  if (axs.IsTrkBackward(t) == backward) return;
  SceneDoc& doc = axs.doc;
  const int32_t C = TrackerRow(doc, t).HistCount();
  const int32_t s = backward ? -1 : 1;
  // k counts frames since the last key and g tells whether the previous frame was good. Starting k
  // at 16 lets the first valid frame get a key.
  int32_t first = -1, last = -1, k = 16;
  bool g = false;
  for (int32_t h = backward ? C - 1 : 0; h >= 0 && h < C; h += s) {
    Point pos;
    double fom;
    const uint32_t fl = axs.GetTrkFrame(t, h, pos, fom, false);
    if (fl & TRK_KEY) {
      last = h;
      if (first < 0) first = h;
      g = true;
      k = 0;
    } else if (fl & TRK_VALID) {
      // A valid frame without a key gets one if an offset key lies on it, or if it follows a gap
      // and the last key is at least 8 frames back. With a key at 10 and a gap after it, a run
      // resuming at 13 gets none, one resuming at 18 does.
      if (!((g || k < 8) && axs.FindTrkOffsetKey(t, h) < 0)) {
        axs.SetTrkKey(t, h, pos, false);
        RetrackTrkFrame(axs, t, h);
        k = 0;
      }
      last = h;
      if (first < 0) first = h;
      g = true;
    } else {
      g = false;
    }
    ++k;
    if (axs.FindTrkOffsetActiveKey(t, h) >= 0) {
      // A change of the offset's active state makes the next valid frame start afresh with a key.
      k = 16;
      g = false;
    }
  }
  // The list element that starts the good frames is dropped so the reversed
  // tracker can go on past them, unless disabled records lie there: those
  // stay disabled.
  const int32_t boundary = last >= 0 && ValidBeyond(axs, t, last, s, C) ? -2 : last;
  for (int32_t attr : {TRACKER_ENA, TRACKER_HASOFF, TRACKER_HANDANIM}) {
    // The lists are still in the old direction, which is the opposite of backward because equal
    // directions returned early. Repeats must go before the flip, and the flag changes only after
    // all three lists are done.
    DropRepeats(doc, t, attr, !backward);
    BinKeys(doc, A_TRACKER, t, attr).FlipDirection(backward, first, boundary);
  }
  axs.SetTrkBackwardFlag(t, backward);
}

void GetTrkEnabledSpans(TrkAxs& axs, int32_t t, int32_t first, int32_t last, std::vector<int32_t>& spans) {
  spans.clear();
  for (const auto& sp : TrkEnabledSpans(axs, t, first, last)) {
    spans.push_back(sp.first);
    spans.push_back(sp.second);
  }
}

void SetTrkLocked(TrkAxs& axs, int32_t t, bool value) {
  SceneDoc& doc = axs.doc;
  const int32_t C = TrackerRow(doc, t).HistCount();
  if (value && C > 0) {
    // p is the last enabled frame so far. With 10 records and one span 2..4 the gaps cleared are
    // those between -1 and 2 and between 4 and 10.
    int32_t p = -1;
    for (const auto& sp : TrkEnabledSpans(axs, t, 0, C - 1)) {
      axs.ClearTrkFramesBetween(t, p, std::min(sp.first, C));
      p = sp.second;
    }
    axs.ClearTrkFramesBetween(t, p, C);
  }
  TrackerEdit(doc, t).SetLocked(value);
  // The blip is detached on unlocking as well. The search default is filled in only if both of its
  // parts are zero.
  const int32_t blip = TrackerRow(doc, t).Blip();
  if (blip >= 0) {
    axs.ClearTrkBlip(t);
    const Point d = axs.GetTrkSearchDefault(t);
    if (d.x == 0.0 && d.y == 0.0) axs.SetTrkSearchDefault(t, Point(kTrkSearchU, kTrkSearchV));
  }
}

void UnkeyTrkRange(TrkAxs& axs, int32_t t, int32_t first, int32_t last) {
  if (axs.IsTrkLocked(t)) {
    ComplainLocked();
    return;
  }
  SceneDoc& doc = axs.doc;
  const int32_t K = axs.TrkKeyCount(t);
  int32_t i = 0;
  while (i < K && axs.GetTrkKey(t, i).frame < first) ++i;
  // Keys are in ascending frame order, so those in the range have the adjacent indexes i to j - 1.
  // They are removed in one call after the loop, which keeps the indexes valid while the history
  // is rewritten.
  int32_t j = i;
  for (; j < K; ++j) {
    const int32_t n = axs.GetTrkKey(t, j).frame;
    if (n > last) break;
    // A key before frame 0 has no history record to change, but it is still removed with the
    // others.
    if (n < 0) continue;
    TrackerHist h = axs.GetTrkHist(t, n);
    h.flags &= ~TRK_KEY;
    if (axs.IsTrkEnabled(t, n)) h.flags |= TRK_ENABLED;
    TrackerEdit(doc, t).SetHistory(n, h);
  }
  if (j > i) TrackerEdit(doc, t).RemoveKeys(i, j - i);
}

void BakeOutTrkOffset(TrkAxs& axs, int32_t t) {
  if (!axs.HasTrkOffset(t)) return;
  if (axs.IsTrkLocked(t)) {
    ComplainLocked();
    return;
  }
  SceneDoc& doc = axs.doc;
  const int32_t shot = axs.GetTrkShot(t);
  if (shot < 0) return;
  const int32_t a = ShotRow(doc, shot).Start(), b = ShotRow(doc, shot).End();
  std::vector<int32_t> marked;
  for (int32_t n = std::max(a, 0); n <= b; ++n) {
    if (!axs.IsTrkOffsetActive(t, n) || !axs.IsTrkEnabled(t, n)) continue;
    if (!(axs.GetTrkHist(t, n).flags & TRK_VALID)) continue;
    axs.SetTrkKey(t, n, axs.GetTrkPos(t, n, true) + axs.GetTrkOffset(t, n), true);
    marked.push_back(n);
  }
  // The offset lists go only after the loop, which reads them for every frame. Tracking again
  // waits until they are gone, so that it runs on the baked path.
  axs.DelTrkOffsetKeys(t, 0, 8);
  axs.DelTrkOffsetActiveKeys(t, 0, 8);
  for (int32_t n : marked) RetrackTrkFrame(axs, t, n);
}
