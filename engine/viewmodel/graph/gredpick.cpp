// What lies under the graph editor's mouse: curve segments near a point and
// the keys or samples inside a rubber band, with the painters' geometry; the
// curve tool-tip built from the hits.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "scene/doc.h"
#include "viewmodel/graph/gredit.h"
#include "viewmodel/graph/gredpaint.h"
#include "viewmodel/graph/keylist.h"
#include "viewmodel/base/pick.h"
#include "viewmodel/base/timescrub.h"

using namespace zv;

namespace {

// Nearest whole pixel, with halves going away from zero: 2.5 gives 3 and -2.5 gives -3. Curve
// points, the mouse point and key columns all go through it, so the hit tests compare like with
// like. The value must be finite and fit an int32_t.
int32_t Round(double v) { return static_cast<int32_t>(std::lround(v)); }

// Calls f(node, curve) for every drawn channel of the drawn set, children
// before their parent's channels, sampled over first .. last.
template <class F>
void WalkDrawnCurves(const Gredit& g, ChannelNode* node, int32_t first, int32_t last, F& f) {
  // A node outside the drawn set cuts off its whole subtree, whereas a zero DrawnState further
  // down skips just the node's own curves, its children having been walked by then.
  if (!g.InDrawnSet(node)) return;
  const int32_t n = node->NumChildren();
  for (int32_t i = 0; i < n; ++i)
    if (ChannelNode* ch = node->Child(i)) WalkDrawnCurves(g, ch, first, last, f);
  if (node->DrawnState(g.instance) == 0) return;
  Tab<ChannelCurve*> curves;
  const int32_t m = node->GetCurves(first, last, curves);
  for (int32_t k = 0; k < m; ++k) {
    ChannelCurve* cv = curves[k];
    // A slot may hold null or a curve with a negative channel; both are passed over, so f can use
    // the curve and its channel without checking.
    if (cv && cv->channel >= 0 && node->IsDrawn(g.instance, cv->channel)) f(node, *cv);
  }
  // The curves die here, once f has seen them. A visitor must copy what it needs and not keep a
  // pointer to the curve.
  FreeCurves(curves);
}

// The bounds are tested before the arrays are read, so callers may ask about j - 1 at the first
// sample or j + 1 at the last and simply get false.
bool HasSample(const ChannelCurve& cv, int32_t j) {
  return j >= 0 && j < cv.Count() && cv.codes[j] != kCurveNone && std::isfinite(cv.values[j]);
}

// Keys (keysOnly) or samples of the drawn channels inside the rectangle.
void CollectInRect(const Gredit& g, const double r[4], ChannelNode* root, int32_t first, int32_t last, bool keysOnly,
                   KeyList& list) {
  // The rectangle is left, bottom, right, top in the y-up coordinates of the curves, with its
  // edges counted as inside. The entry is created at the first sample that falls inside, so a
  // channel with no hit leaves nothing in the list, and its frames come out in ascending order.
  auto visit = [&](ChannelNode* node, const ChannelCurve& cv) {
    KeyListEntry* en = nullptr;
    for (int32_t j = 0; j < cv.Count(); ++j) {
      if (!HasSample(cv, j) || (keysOnly && cv.codes[j] != kCurveKey)) continue;
      const int32_t f = cv.firstFrame + j;
      const double x = g.FrameToX(f);
      const int32_t y = Round(GreditValueToY(g, node, cv.channel, cv.values[j]));
      if (x < r[0] || x > r[2] || y < r[1] || y > r[3]) continue;
      if (!en) {
        en = new KeyListEntry;
        en->node = node;
        en->address = GetKeySelAddress(node, cv.channel);
        // From here the list holds the heap entry, and whoever owns the list releases it with
        // FreeKeyList.
        list.Append(en);
      }
      en->frames.Append(f);
    }
  };
  WalkDrawnCurves(g, root, first, last, visit);
}

// One tool-tip line: node/channel[frame number]: value.
void AppendHoverLine(const SceneDoc& doc, ChannelNode* node, int32_t channel, int32_t frame, double value,
                     std::string& text) {
  const int32_t shot = node->GetShot();
  // A node with a negative shot index is numbered by the active shot. The frame passed in counts
  // from 0, so with a first frame number of 1, frame 5 is shown as [6].
  const int32_t base = ShotFirstFrameNumber(doc, shot >= 0 ? shot : doc.activeShot);
  Str part;
  node->GetName(part);
  text += part.Text();
  text += "/";
  part.Clear();
  node->ChannelName(channel, part);
  text += part.Text();
  char line[96];
  // Ten significant digits, and a carriage return as the line break; the caller adds no separator
  // between lines.
  std::snprintf(line, sizeof line, "[%d]: %.10lg\r", base + frame, value);
  text += line;
}

}  // namespace

// Appends a hit for each drawn segment near the point, in the order of the walk, and returns how
// many were added; hits already in the list stay. The point is in y-up coordinates, so mouse
// positions must be flipped first, as CurveHoverText does.
int32_t Gredit::HitCurves(double x, double y, ChannelNode* root, Tab<CurveHit>& hits) const {
  // Reach to either side of the point: 8 pixels when dpiShift is 0, 16 when it is 1. The two extra
  // frames at each end matter when frames are wide: they bring in both ends of a segment that
  // passes under the point, and keep a sample near it from looking isolated because its neighbour
  // was not fetched.
  const double d = 2.0 * (4 << dpiShift);
  const int32_t first = static_cast<int32_t>(std::floor(XToFrame(x - d))) - 2;
  const int32_t last = static_cast<int32_t>(std::ceil(XToFrame(x + d))) + 2;
  const PickPoint c{Round(x), Round(y)};
  const int32_t before = hits.Count();
  auto visit = [&](ChannelNode* node, const ChannelCurve& cv) {
    double bottom = 0, top = 0;
    ChannelWindow(node, cv.channel, bottom, top);
    auto record = [&](int32_t frame, double v0, double v1, PickPoint a, PickPoint b) {
      CurveHit h;
      h.value0 = v0, h.value1 = v1, h.windowBottom = bottom, h.windowTop = top;
      // How far the point lies along the segment. With ends at 100 and 110, an x of 107 gives 0.7.
      // It is not clamped, so a point just past an end falls outside 0 to 1. When both ends round
      // to the same column the division is avoided and the first end is taken.
      h.t = b.x != a.x ? (x - a.x) / static_cast<double>(b.x - a.x) : 0.0;
      // The node pointer is good for as long as the caller's channel tree lives; the tag is stored
      // beside it as a plain identifier of the node.
      h.node = node, h.nodeTag = node->nodeTag, h.channel = cv.channel, h.frame = frame;
      hits.Append(h);
    };
    for (int32_t j = 0; j < cv.Count(); ++j) {
      if (!HasSample(cv, j)) continue;
      const int32_t m = cv.firstFrame + j;
      const double v = cv.values[j];
      const PickPoint p{Round(FrameToX(m)), Round(GreditValueToY(*this, node, cv.channel, v))};
      // A segment is tested from its later sample, so it is tested once. Where the previous sample
      // is missing or not finite there is no segment, and the curve has a gap.
      if (HasSample(cv, j - 1)) {
        const double pv = cv.values[j - 1];
        const PickPoint q{Round(FrameToX(m - 1)), Round(GreditValueToY(*this, node, cv.channel, pv))};
        if (PickNearSegment(q, p, c)) record(m - 1, pv, v, q, p);
      } else if (!HasSample(cv, j + 1)) {
        // An isolated sample: its one-frame stub.
        const PickPoint s{Round(FrameToX(m + 1)), p.y};
        // Both ends of the stub carry the sample's one value, and the hit is recorded at the
        // sample's own frame.
        if (PickNearSegment(p, s, c)) record(m, v, v, p, s);
      }
    }
  };
  WalkDrawnCurves(*this, root, first, last, visit);
  return hits.Count() - before;
}

void Gredit::CollectSamplesInRect(const double rect[4], ChannelNode* root, int32_t first, int32_t last,
                                  KeyList& list) const {
  // The caller picks the frame range here, and every usable sample counts, not just those coded as
  // keys.
  CollectInRect(*this, rect, root, first, last, false, list);
}

void Gredit::CollectKeysInRect(const double rect[4], ChannelNode* root, KeyList& list) const {
  // The frames to sample come from the rectangle's own left and right edges, widened in the same
  // way as in HitCurves. The surplus does no harm, since CollectInRect tests each key against the
  // exact rectangle.
  const double d = 2.0 * (4 << dpiShift);
  const int32_t first = static_cast<int32_t>(std::floor(XToFrame(rect[0] - d))) - 2;
  const int32_t last = static_cast<int32_t>(std::ceil(XToFrame(rect[2] + d))) + 2;
  CollectInRect(*this, rect, root, first, last, true, list);
}

bool Gredit::CurveHoverText(int32_t x, int32_t y, std::string& text) {
  text.clear();
  // A channel tree is built for this one query and destroyed on return. That is fine because the
  // answer leaves as text, with no node pointer in it. Callers that already have a tree should use
  // the overload that takes a root.
  std::unique_ptr<ChannelRoot> root(NewChannelRoot());
  return CurveHoverText(root.get(), x, y, text);
}

bool Gredit::CurveHoverText(ChannelNode* root, int32_t x, int32_t y, std::string& text) {
  text.clear();
  Tab<CurveHit> hits;
  // Mouse y counts down from the top of the client area while curves count up from the bottom:
  // with clientH 600, y 0 becomes 599.
  HitCurves(x, clientH - y - 1, root, hits);
  if (hits.Count() == 0) return false;
  KeepNearestCurveHits(hits);
  for (int32_t i = 0; i < hits.Count(); ++i) {
    // At most 22 lines are written; a 23rd hit becomes an ellipsis and ends the text.
    if (i == 22) {
      text += "...";
      break;
    }
    const CurveHit& h = hits[i];
    // The nearer end of the segment supplies the line. A hit at frame 10 with t 0.7 shows frame 11
    // and value1, while t 0.3 shows frame 10 and value0.
    const bool second = h.t >= 0.5;
    AppendHoverLine(*doc, h.node, h.channel, h.frame + (second ? 1 : 0), second ? h.value1 : h.value0, text);
  }
  return true;
}

// ---------------------------------------------------------------- tracks

namespace {

// The track rows' geometry (y down from the canvas top), as the painter has it.
struct TrackRows {
  // Row height, top of row 0, and the distance from a row's top to the line its keys sit on. The
  // last is an offset within the row, to be added to RowTop.
  double h, origin, centre;
  double RowTop(int32_t row) const { return row * h + origin; }
};

TrackRows TrackRowsOf(const Gredit& g, int32_t rowCount) {
  TrackRows t{};
  t.h = g.TrackRowHeight(rowCount);
  // Squished rows start at the canvas top and ignore the vertical scroll offset.
  t.origin = g.squish ? 0 : g.yOffset;
  // The key line keeps its proportion when rows shrink, then snaps to a whole pixel. If S(9) is 9
  // and S(18) is 18, a 12-pixel row puts it at 6.
  t.centre = std::round(g.S(9) * (t.h / g.S(18)));
  return t;
}

// The working state of one rectangle pick over the track rows. It borrows the caller's rectangle
// and list, so it must not outlive the call. Here r[1] to r[3] runs downwards from the canvas top,
// and first and last bound the frames for which keys are requested.
struct TrackPick {
  const Gredit& g;
  const double* r;
  bool wholeFrames;
  TrackRows rows;
  int32_t first, last;
  KeyList& list;

  bool InY(double y) const { return y >= r[1] && y <= r[3]; }
  // The channel's frames inside the rectangle's columns.
  void Channel(ChannelNode* node, int32_t c, const FrameList* keys) {
    KeyListEntry* en = nullptr;
    auto add = [&](int32_t f) {
      if (!en) {
        en = new KeyListEntry;
        en->node = node;
        en->address = GetKeySelAddress(node, c);
        list.Append(en);
      }
      en->frames.Append(f);
    };
    if (wholeFrames) {
      // Rounding inwards keeps to frames that lie in the rectangle: 10.2 to 13.7 gives 11, 12 and
      // 13. They are added whether or not they hold keys. If no whole frame fits, the loop does
      // not run and no entry is made.
      const int32_t a = static_cast<int32_t>(std::ceil(g.XToFrame(r[0])));
      const int32_t b = static_cast<int32_t>(std::floor(g.XToFrame(r[2])));
      for (int32_t f = a; f <= b; ++f) add(f);
      return;
    }
    if (!keys) return;
    for (int32_t i = 0; i < keys->frames.Count(); ++i) {
      const int32_t f = keys->frames[i], x = Round(g.FrameToX(f));
      if (x >= r[0] && x <= r[2]) add(f);
    }
  }
  // Channels of a node: exposed rows under the rectangle, or every included one of a hit node.
  void Channels(ChannelNode* node, bool exposed, bool hit) {
    Tab<FrameList*> keys;
    node->GetKeyFrames(first, last, keys);
    const int32_t nc = node->NumChannels();
    int32_t n = 0;
    for (int32_t c = 0; c < nc; ++c) {
      if (!g.ChannelHasRow(node, c)) continue;
      const double centre = rows.RowTop(node->firstRow + 1 + n) + rows.centre;
      // Counted before the test for missing keys, because a channel without keys still takes up a
      // row. Skipping it would shift the rows of the channels below.
      ++n;
      const FrameList* k = c < keys.Count() ? keys[c] : nullptr;
      if (!k && !wholeFrames) continue;
      // One test joins both reasons, so a channel that is both under the rectangle and included in
      // a hit node is still added once.
      if ((exposed && InY(centre)) || (hit && node->IsIncluded(g.instance, c))) Channel(node, c, k);
    }
    FreeFrameLists(keys);
  }
  // The descendants of a collapsed hit node whose keys merge upwards.
  void Gather(ChannelNode* node) {
    const int32_t n = node->NumChildren();
    for (int32_t i = 0; i < n; ++i) {
      ChannelNode* ch = node->Child(i);
      if (!ch) continue;
      // The node must have CHF_INCLUDEALL set and CHF_GROUP clear to contribute its own keys. The
      // descent below goes on either way, so a group or an excluded node does not hide its
      // descendants.
      if ((ch->Flags() & (CHF_INCLUDEALL | CHF_GROUP)) == CHF_INCLUDEALL && ch->IncludedState(g.instance) != 0)
        Channels(ch, false, true);
      Gather(ch);
    }
  }
  void Walk(ChannelNode* node, const std::vector<double>& parentCentres) {
    const int32_t flags = node->Flags();
    // The heights at which this node's merged keys can be hit: its own row and, with
    // CHF_INCLUDEALL, those handed down by its parent. A rectangle over an expanded parent's row
    // thus also reaches the included keys of such children. A group has no heights of its own and
    // hands down none.
    std::vector<double> centres;
    if (!(flags & CHF_GROUP)) {
      centres.push_back(rows.RowTop(node->firstRow) + rows.centre);
      if (flags & CHF_INCLUDEALL) centres.insert(centres.end(), parentCentres.begin(), parentCentres.end());
    }
    bool hit = false;
    for (double c : centres) hit = hit || InY(c);
    const bool exposed = node->IsExpanded(g.instance);
    if (exposed || hit) Channels(node, exposed, hit);
    if (exposed) {
      const int32_t n = node->NumChildren();
      for (int32_t i = 0; i < n; ++i)
        if (ChannelNode* ch = node->Child(i)) Walk(ch, centres);
    } else if (hit) {
      // Collapsed children have no rows to test, so the hit on this node speaks for them. If it
      // was not hit, its subtree is left out altogether.
      Gather(node);
    }
  }
};

}  // namespace

// Returns the number of channel entries added, not the number of frames. The root's endRow serves
// as the total row count, which fixes the row height.
int32_t Gredit::CollectTrackKeysInRect(const double rect[4], ChannelNode* root, KeyList& list,
                                       bool wholeFrames) const {
  const int32_t before = list.Count();
  TrackPick p{*this, rect, wholeFrames, TrackRowsOf(*this, root->endRow), 0, 0, list};
  // Keys are requested for the whole visible canvas, and Channel then narrows them to the
  // rectangle's columns.
  p.first = static_cast<int32_t>(std::floor(XToFrame(canvasRect.left)));
  p.last = static_cast<int32_t>(std::ceil(XToFrame(canvasRect.right)));
  p.Walk(root, {});
  return list.Count() - before;
}

ChannelNode* Gredit::TrackRowAt(ChannelNode* node, int32_t rowCount, int32_t y, int32_t& channel) const {
  channel = -1;
  const TrackRows rows = TrackRowsOf(*this, rowCount);
  // Row edges are rounded and the lower one is excluded, so neighbouring rows neither overlap nor
  // leave a gap. With rows 7.5 high from 0, row 0 covers pixels 0 to 7 and row 1 covers 8 to 14.
  auto covers = [&](int32_t a, int32_t b) {
    return y >= std::lround(rows.RowTop(a)) && y < std::lround(rows.RowTop(b));
  };
  if (!covers(node->firstRow, node->endRow)) return nullptr;
  // A collapsed node answers for its whole span, with channel left at -1.
  if (!node->IsExpanded(instance)) return node;
  if (covers(node->firstRow, node->firstRow + 1)) return node;
  const int32_t nc = node->NumChannels();
  int32_t n = 0;
  for (int32_t c = 0; c < nc; ++c) {
    if (!ChannelHasRow(node, c)) continue;
    // Channel rows follow the node's own row without gaps, and n counts just those channels that
    // have a row; this must agree with TrackPick::Channels.
    const int32_t row = node->firstRow + 1 + n++;
    if (covers(row, row + 1)) {
      channel = c;
      return node;
    }
  }
  const int32_t k = node->NumChildren();
  for (int32_t i = 0; i < k; ++i)
    if (ChannelNode* ch = node->Child(i))
      if (ChannelNode* hit = TrackRowAt(ch, rowCount, y, channel)) return hit;
  // Inside the node's span but on no channel or child row: the node itself is the answer.
  channel = -1;
  return node;
}

bool Gredit::TrackHoverText(int32_t x, int32_t y, std::string& text) {
  text.clear();
  std::unique_ptr<ChannelRoot> root(NewChannelRoot());
  return TrackHoverText(root.get(), x, y, text);
}

bool Gredit::TrackHoverText(ChannelNode* root, int32_t x, int32_t y, std::string& text) {
  text.clear();
  // Rows down from the canvas top as the track painter counts them (its row 0
  // lies on canvasRect.top).
  const double yc = y + 1 - (clientH - canvasRect.top);
  // Three pixels to either side, and in y a window that a row's key line must fall into: the
  // pointer may be up to 5 pixels above that line or 3 below it.
  const double r[4] = {x - 3.0, yc - 3, x + 3.0, yc + 5};
  KeyList list;
  CollectTrackKeysInRect(r, root, list, false);
  // Linked channels are merged first, so the values are captured for the entries that will be
  // listed.
  MergeLinkedChannels(list);
  CaptureKeyValues(list);
  bool any = false;
  for (int32_t i = 0; i < list.Count(); ++i) {
    const KeyListEntry& en = *list[i];
    if (en.frames.Count() == 0) continue;
    // An entry gives one line, for its first frame within reach, even if several keys lie under
    // the pointer.
    AppendHoverLine(*doc, en.node, en.Channel(), en.frames[0], en.values.Count() ? en.values[0] : 0.0, text);
    any = true;
    if (i > 20) {
      text += "...";
      break;
    }
  }
  // The loop leaves by break, not return, so the entries are freed on every path, and before a
  // root built by the other overload goes away.
  FreeKeyList(list);
  return any;
}
