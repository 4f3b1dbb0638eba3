// Hand-animated spans: positions on those frames follow a natural cubic
// spline through the tracker's keys and the tracked positions just outside.
#include <cstddef>
#include <vector>

#include "numeric/cuspline.h"
#include "scenedb/binkeys.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"

namespace {

// The tracker's keys at enabled frames, ascending.
struct TrkKeyTable {
  TrkKeyTable(TrkAxs& axs, int32_t t) {
    const int32_t n = axs.TrkKeyCount(t);
    for (int32_t i = 0; i < n; ++i) {
      const TrackerKey k = axs.GetTrkKey(t, i);
      // A key on a disabled frame must not steer the spline, so it is left out here and neither
      // Find nor the anchors see it.
      if (!axs.IsTrkEnabled(t, k.frame)) continue;
      frames.push_back(k.frame);
      pos.emplace_back(k.u, k.v);
    }
  }
  int32_t Find(int32_t f) const {
    for (size_t i = 0; i < frames.size(); ++i)
      if (frames[i] == f) return static_cast<int32_t>(i);
    return -1;
  }
  std::vector<int32_t> frames;
  std::vector<Point> pos;
};

// The frame and position mean something only when found is true.
struct Anchor {
  bool found = false;
  int32_t frame = 0;
  Point pos;
};

// The nearest frame from `from` stepping by `step` up to `end` (inclusive)
// with a key or a valid tracked position.
Anchor FindAnchor(TrkAxs& axs, int32_t t, const TrkKeyTable& keys, int32_t from, int32_t step, int32_t end) {
  Anchor a;
  // A start already past the end yields no anchor, as when a span begins on the shot's first
  // frame.
  for (int32_t f = from; step > 0 ? f <= end : f >= end; f += step) {
    const int32_t k = keys.Find(f);
    // A key wins over the tracked position of the same frame.
    if (k >= 0) return {true, f, keys.pos[static_cast<size_t>(k)]};
    Point p;
    double fom;
    if (axs.GetTrkFrame(t, f, p, fom, true) & TRK_VALID) return {true, f, p};
  }
  return a;
}

}  // namespace

// Mode -1 redoes the span of each switched-on entry, mode 0 the whole span around F, and mode 1
// frame F alone.
void TrkAxs::HandInterpolateTrk(int32_t t, int32_t F, int32_t mode) {
  BinKeys list(doc, A_TRACKER, t, TRACKER_HANDANIM);
  if (list.count == 0) return;
  if (mode == -1) {
    std::vector<int32_t> ons;
    for (int32_t i = 0; i < list.count; ++i)
      if (list.Value(i)) ons.push_back(list.Frame(i));
    for (int32_t f : ons) HandInterpolateTrk(t, f, 0);
    return;
  }
  if (Refused(t)) return;
  const int32_t shot = GetTrkShot(t);
  const int32_t first = shot >= 0 ? ShotRow(doc, shot).Start() : 0;
  const int32_t last = shot >= 0 ? ShotRow(doc, shot).End() : 0;
  const bool bwd = IsTrkBackward(t);
  // F itself is not animated here, but a span next to it may use it as an anchor, so in mode 0 the
  // animated neighbours are recomputed.
  if (!list.ValueAt(F, bwd)) {
    if (mode == 0) {
      if (F - 1 >= first && IsTrkHandAnimated(t, F - 1)) HandInterpolateTrk(t, F - 1, 0);
      if (F + 1 <= last && IsTrkHandAnimated(t, F + 1)) HandInterpolateTrk(t, F + 1, 0);
    }
    return;
  }
  const TrkKeyTable keys(*this, t);
  int32_t A, B;
  Anchor lo, hi;
  if (!bwd) {
    // Going forward, an entry holds from its frame until the next one. With on at 10, off at 20
    // and F = 15, the span is 10 to 19, and the anchors are searched from 9 downwards and from 20
    // upwards.
    int32_t i = list.count - 1;
    while (i >= 0 && list.Frame(i) > F) --i;
    while (i > 0 && list.Value(i - 1)) --i;
    A = list.Frame(i);
    int32_t j = i + 1;
    while (j < list.count && (list.Frame(j) <= F || list.Value(j))) ++j;
    lo = FindAnchor(*this, t, keys, A - 1, -1, first);
    if (j < list.count) {
      B = list.Frame(j) - 1;
      hi = FindAnchor(*this, t, keys, list.Frame(j), 1, last);
    } else {
      // With no later off entry the span runs to the next key after F, or is F alone when there is
      // none. That key already ends the spline, so no upper anchor is looked up.
      B = F;
      for (int32_t f : keys.frames)
        if (f > F) {
          B = f;
          break;
        }
    }
  } else {
    // The mirror image: an entry holds from its frame down to the one before. With off at 10, on
    // at 20 and F = 15, the span is 11 to 20.
    int32_t i = 0;
    while (i < list.count && list.Frame(i) < F) ++i;
    while (i + 1 < list.count && list.Value(i + 1)) ++i;
    B = list.Frame(i);
    int32_t j = i - 1;
    while (j >= 0 && (list.Frame(j) >= F || list.Value(j))) --j;
    hi = FindAnchor(*this, t, keys, B + 1, 1, last);
    if (j >= 0) {
      A = list.Frame(j) + 1;
      lo = FindAnchor(*this, t, keys, list.Frame(j), -1, first);
    } else {
      A = F;
      // The keys ascend, so walking them backwards meets the nearest one below F first.
      for (auto it = keys.frames.rbegin(); it != keys.frames.rend(); ++it)
        if (*it < F) {
          A = *it;
          break;
        }
    }
  }
  std::vector<double> xs, us, vs;
  // Lower anchor, keys inside the span, upper anchor: in this order the spline's frames strictly
  // ascend, since the anchors lie outside A to B.
  if (lo.found) xs.push_back(lo.frame), us.push_back(lo.pos.x), vs.push_back(lo.pos.y);
  for (size_t k = 0; k < keys.frames.size(); ++k)
    if (keys.frames[k] >= A && keys.frames[k] <= B)
      xs.push_back(keys.frames[k]), us.push_back(keys.pos[k].x), vs.push_back(keys.pos[k].y);
  if (hi.found) xs.push_back(hi.frame), us.push_back(hi.pos.x), vs.push_back(hi.pos.y);
  const int32_t nc = static_cast<int32_t>(xs.size());
  std::vector<double> u2(xs.size()), v2(xs.size());
  if (nc > 0) {
    CuSplineSetup(xs.data(), us.data(), nc, u2.data());
    CuSplineSetup(xs.data(), vs.data(), nc, v2.data());
  }
  // Mode 1 still uses the spline of the whole span, so F gets the value mode 0 would give it.
  const int32_t from = mode == 1 ? F : A, to = mode == 1 ? F : B;
  for (int32_t d = from; d <= to; ++d) {
    TrackerHist h{};
    // Disabled comes first, then keys, whose positions are copied rather than evaluated and so
    // stay exact; only the remaining frames take the spline.
    if (!IsTrkEnabled(t, d)) {
      h.flags = TRK_FLAGS_DISABLED;
    } else if (const int32_t k = keys.Find(d); k >= 0) {
      h.flags = TRK_FLAGS_KEY;
      h.u = static_cast<float>(keys.pos[static_cast<size_t>(k)].x);
      h.v = static_cast<float>(keys.pos[static_cast<size_t>(k)].y);
    } else {
      h.flags = TRK_FLAGS_TRACKED;
      if (nc > 0) {
        h.u = static_cast<float>(CuSplineEval(xs.data(), us.data(), u2.data(), nc, d));
        h.v = static_cast<float>(CuSplineEval(xs.data(), vs.data(), v2.data(), nc, d));
      }
    }
    // Overwrites the tracked position of this frame. The anchors lie outside the span, so the run
    // does not overwrite its own input.
    TrackerEdit(doc, t).SetHistory(d, h);
  }
}
