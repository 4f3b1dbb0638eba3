// Channel value scaling: fitting the per-kind scales and per-slot offsets to
// the drawn data, and the status-line read-out of a channel's value window.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "scene/doc.h"
#include "viewmodel/graph/gredpaint.h"
#include "viewmodel/graph/gredit.h"

using namespace zv;

namespace {

// One drawn channel's value range together with its mapping to the view. A value v lies at height
// frac + offset + (v - ref) * scale / (hi - lo), where the scale is shared by a kind and the
// offset by a slot. CollectSpans fills these records, and the two fitting methods merge them by
// slot and solve that formula for scale and offset.
struct ChannelSpan {
  int32_t kind, slot;
  double lo, ref, hi, frac;  // the kind's nominal range
  // Extremes of the finite samples in the requested frames. They start out inverted, so a curve
  // with no usable sample keeps min above max and is dropped.
  double min, max;
};

// Own channels before the children's; drawn nodes and channels only; kind < 0 takes any kind.
void CollectSpans(const Gredit& g, ChannelNode* node, int32_t first, int32_t last, int32_t kind,
                  std::vector<ChannelSpan>& out) {
  // Leaving the drawn set ends the whole branch, while a zero DrawnState below skips the node's
  // own curves and still visits its children.
  if (!g.InDrawnSet(node)) return;
  if (node->DrawnState(g.instance) != 0) {
    Tab<ChannelCurve*> curves;
    const int32_t m = node->GetCurves(first, last, curves);
    for (int32_t k = 0; k < m; ++k) {
      const ChannelCurve* cv = curves[k];
      if (!cv || cv->channel < 0 || !node->IsChannelPresent(cv->channel) || !node->IsDrawn(g.instance, cv->channel))
        continue;
      ChannelSpan s{};
      g.ChannelMapping(node, cv->channel, s.kind, s.slot, s.lo, s.ref, s.hi, s.frac);
      if (kind >= 0 && s.kind != kind) continue;
      s.min = 1e300, s.max = -1e300;
      for (int32_t j = 0; j < cv->Count(); ++j) {
        const double v = cv->values[j];
        if (cv->codes[j] == kCurveNone || !std::isfinite(v)) continue;  // only finite values count
        s.min = std::min(s.min, v), s.max = std::max(s.max, v);
      }
      if (s.min <= s.max) out.push_back(s);
    }
    FreeCurves(curves);
  }
  const int32_t n = node->NumChildren();
  for (int32_t i = 0; i < n; ++i)
    if (ChannelNode* c = node->Child(i)) CollectSpans(g, c, first, last, kind, out);
}

}  // namespace

// Rescales each kind found among the drawn channels so that its data fills the view. With perSlot
// 0 all slots of a kind get the same offset and keep their relative positions; otherwise they
// share the scale but are centred one by one.
void Gredit::FitChannelScales(ChannelNode* root, int32_t perSlot, ChannelNode* node, int32_t channel, int32_t flags,
                              bool wholeRange) {
  // The whole range is taken as frames 0 to 10000000; otherwise it is the visible canvas, widened
  // to whole frames.
  int32_t first = 0, last = 10000000;
  if (!wholeRange) {
    first = static_cast<int32_t>(std::floor(XToFrame(canvasRect.left)));
    last = static_cast<int32_t>(std::ceil(XToFrame(canvasRect.right)));
  }
  // A kind of -1 lets every kind through. Without the shift flag, a given node limits the fit to
  // the kind of its channel.
  int32_t kind = -1;
  if (!(flags & kKeyMkShift) && node) {
    int32_t slot;
    double lo, ref, hi, frac;
    ChannelMapping(node, channel, kind, slot, lo, ref, hi, frac);
  }
  std::vector<ChannelSpan> spans;
  CollectSpans(*this, root, first, last, kind, spans);
  for (ChannelSpan& s : spans)
    if (s.min == s.max) {
      // A flat channel has no height to scale, so it is given one. A constant 5 becomes 0 to 5, a
      // constant -3 becomes -3 to 0, and a constant 0 takes the nominal range.
      if (s.min > 0) s.min = 0;
      else if (s.max < 0) s.max = 0;
      else s.min = s.lo, s.max = s.hi;
    }
  struct Kind {
    double span = 0, low = 1e300, high = -1e300;
    // Points into spans, which must not grow or be reordered after this. The nominal range is read
    // from whichever channel of the kind came last, which relies on all of them sharing it.
    const ChannelSpan* any = nullptr;
    std::map<int32_t, std::pair<double, double>> slots;
  };
  std::map<int32_t, Kind> kinds;
  for (const ChannelSpan& s : spans) {
    Kind& k = kinds[s.kind];
    k.any = &s;
    k.span = std::max(k.span, s.max - s.min);
    k.low = std::min(k.low, s.min), k.high = std::max(k.high, s.max);
    auto it = k.slots.emplace(s.slot, std::make_pair(s.min, s.max)).first;
    it->second.first = std::min(it->second.first, s.min), it->second.second = std::max(it->second.second, s.max);
  }
  for (auto& [kd, k] : kinds) {
    // Channels in one slot move together, so their joint range counts: 0 to 1 and 5 to 6 in the
    // same slot need a span of 6, not 1.
    for (auto& [slot, mm] : k.slots) k.span = std::max(k.span, mm.second - mm.first);
    const ChannelSpan& n = *k.any;
    const double range = n.hi - n.lo;
    if (perSlot == 0) {
      if (!(k.high > k.low)) continue;  // no span: the scale stays
      const double scale = range / (k.high - k.low);
      // Puts the highest value at height 1, and the scale then brings the lowest to 0. With a
      // nominal range of 0 to 100, ref and frac 0, and data from 20 to 70, the scale is 2 and the
      // offset 1 - 1.4 = -0.4.
      const double off = 1 - n.frac - (k.high - n.ref) / range * scale;
      if (!std::isfinite(scale) || scale <= 0 || !std::isfinite(off)) continue;
      chan_scale[kd] = scale;
      for (auto& [slot, mm] : k.slots) SetChannelOffset(slot, off);
    } else {
      if (!(k.span > 0)) continue;
      const double scale = range / k.span;
      if (!std::isfinite(scale) || scale <= 0) continue;
      chan_scale[kd] = scale;
      for (auto& [slot, mm] : k.slots) {
        // The mean of the offset that puts the slot's minimum at 0 and the one that puts its
        // maximum at 1, which centres it. With scale 2, range 100, ref and frac 0, data from 20 to
        // 40 gives -0.4 and 0.2, hence -0.1, and lies between 0.3 and 0.7.
        const double off = ((0 - n.frac - (mm.first - n.ref) * scale / range) +
                            (1 - n.frac - (mm.second - n.ref) * scale / range)) / 2;
        if (std::isfinite(off)) SetChannelOffset(slot, off);
      }
    }
  }
}

void Gredit::FitOneChannel(int32_t y, bool wholeRange) {
  std::unique_ptr<ChannelRoot> root(NewChannelRoot());
  // The tree is new on each call, so the dragged node is found again by its tag. Nothing happens
  // if it has gone or no channel drag is under way.
  ChannelNode* node = FindNodeByTag(root.get(), hotNodeTag);
  if (!node || (dragMode != kDragChanZoom && dragMode != kDragChanPan)) return;
  int32_t kind, slot;
  double lo, ref, hi, frac;
  ChannelMapping(node, hotChannel, kind, slot, lo, ref, hi, frac);
  const double range = hi - lo, dy = y - dragStart[1];
  const double h = canvasRect.top - canvasRect.bottom;
  if (dragMode == kDragChanZoom) {
    // Works from the scale saved for the drag and the total distance moved, so returning to the
    // start restores it. A dy of -100 multiplies by about 1.65, and 100 by about 0.61.
    const double oldScale = chan_scale[kind], scale = dragSavedValue * std::exp(-0.005 * dy);
    if (!std::isfinite(scale) || !(scale > 0)) return;
    chan_scale[kind] = scale;
    int32_t first = 0, last = 10000000;
    if (!wholeRange) {
      first = static_cast<int32_t>(std::floor(XToFrame(canvasRect.left)));
      last = static_cast<int32_t>(std::ceil(XToFrame(canvasRect.right)));
    }
    std::vector<ChannelSpan> spans;
    // The scale belongs to the kind, so every drawn channel of that kind changes size and its slot
    // may need moving, not just the one being dragged.
    CollectSpans(*this, root.get(), first, last, kind, spans);
    std::map<int32_t, std::pair<double, double>> slots;
    for (const ChannelSpan& sp : spans) {
      auto it = slots.emplace(sp.slot, std::make_pair(sp.min, sp.max)).first;
      it->second.first = std::min(it->second.first, sp.min), it->second.second = std::max(it->second.second, sp.max);
    }
    for (const auto& [s, mm] : slots) {
      const double off = ChannelOffset(s);
      auto window = [&](double sc, double& b, double& t) {
        b = (valueView[1] - frac - off) * range / sc + ref;
        t = (valueView[3] - frac - off) * range / sc + ref;
      };
      double ob, ot, nb, nt;
      window(oldScale, ob, ot);
      if (ob > mm.second || ot < mm.first) continue;  // out of view before: left there
      window(scale, nb, nt);
      // Data is kept a 52nd of the window away from either edge. In a window of 0 to 52 the band
      // is 1 to 51: data from 40 to 60 shifts by -9, while data from 0 to 60 cannot fit and is
      // centred by a shift of -4.
      const double nomB = nb + (nt - nb) / 52, nomT = nb + (nt - nb) * 51 / 52;
      double shift = 0;
      if (mm.second > nomT) {
        shift = nomT - mm.second;
        if (mm.first + shift < nomB) shift = (nomT + nomB - mm.second - mm.first) / 2;
      } else if (mm.first < nomB) {
        shift = nomB - mm.first;
        if (mm.second + shift > nomT) shift = (nomT + nomB - mm.second - mm.first) / 2;
      }
      if (shift != 0 && std::isfinite(shift)) SetChannelOffset(s, off + shift * scale / range);
    }
  } else if (h > 0) {
    // In a pan the saved value is an offset, and one canvas height of movement changes it by 1. It
    // is set before snapping because ChannelWindow has to see the unsnapped position.
    SetChannelOffset(slot, dragSavedValue - dy / h);
    if (snap_grid) {
      double b, t;
      ChannelWindow(node, hotChannel, b, t);
      int32_t n = 1, major = 1;
      GreditValueDivisions(static_cast<int32_t>(h), dpiShift, n, major);
      const double g = n * ((0 - b) / (t - b) * 1.04 - 0.02);
      const double r = std::round(g), dist = (g - r) / n * h;
      if (std::isfinite(g) && r >= 0 && r <= n && std::fabs(dist) <= (dpiShift ? 11.0 : 5.5))
        SetChannelOffset(slot, dragSavedValue - (dy + dist) / h);
    }
  }
  ShowChannelRange(node, hotChannel);
}

void Gredit::ShowChannelRange(ChannelNode* node, int32_t channel) {
  double lo = 0, hi = 0;
  ChannelWindow(node, channel, lo, hi);
  // The nominal range leaves out a 52nd at either end: a window of 0 to 52 reads as nominal 1 to
  // 51, total 0 to 52.
  double a = lo + (hi - lo) / 52, b = lo + (hi - lo) * 51 / 52;
  // Rounding residue under a millionth of the window is shown as a plain 0.
  const double tiny = std::fabs(hi - lo) * 1e-6;
  if (std::fabs(a) < tiny) a = 0;
  if (std::fabs(b) < tiny) b = 0;
  Str text;
  node->ChannelName(channel, text);
  text.Append(" range: nominal ");
  text.AppendDouble(a);
  text.Append(" to ");
  text.AppendDouble(b);
  text.Append(", total ");
  text.AppendDouble(lo);
  text.Append(" to ");
  text.AppendDouble(hi);
  hooks.SetStatusText(*doc, text.Text());
}
