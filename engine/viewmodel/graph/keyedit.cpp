// Key edits at curve hits and drags: key types, value drags, keys added and
// de-glitched where the mouse meets a curve, the status line of dragged keys.
#include <cmath>
#include <cstdio>
#include <vector>

#include "scene/doc.h"
#include "scene/keysel.h"
#include "viewmodel/graph/gredit.h"
#include "viewmodel/graph/keylist.h"
#include "viewmodel/base/timescrub.h"

using namespace zv;

namespace {

// The channel's value at frame from one sampling; false when it has none.
bool SampleOne(ChannelNode* node, int32_t channel, int32_t frame, double& v) {
  // v is left alone when the result is false, so callers must test the result or set a default
  // first.
  Tab<ChannelCurve*> curves;
  node->GetCurves(frame, frame, curves);
  bool has = false;
  for (int32_t i = 0; i < curves.Count(); ++i) {
    const ChannelCurve* c = curves[i];
    if (!c || c->channel != channel) continue;
    // Samples are counted from the curve's first frame: frame 12 of a curve starting at 10 is
    // sample 2.
    const int32_t k = frame - c->firstFrame;
    if (k >= 0 && k < c->Count() && c->codes[k] != kCurveNone) v = c->values[k], has = true;
    break;
  }
  FreeCurves(curves);
  return has;
}

}  // namespace

void Gredit::SetSelectedKeyType(ChannelNode* root, int32_t keyType) {
  KeyList list;
  CollectSelectedKeys(root, list);
  // One BeginEdit per run of neighbouring entries with the same node. The EndEdit loop below steps
  // through the unchanged list the same way, so the calls pair up.
  for (int32_t i = 0; i < list.Count(); i = NodeGroupEnd(list, i)) list[i]->node->BeginEdit();
  for (int32_t k = 0; k < list.Count(); ++k)
    for (int32_t i = 0; i < list[k]->frames.Count(); ++i)
      list[k]->node->SetKeyType(list[k]->Channel(), list[k]->frames[i], keyType);
  for (int32_t i = 0; i < list.Count(); i = NodeGroupEnd(list, i)) list[i]->node->EndEdit();
  FreeKeyList(list);
}

// list is filled here and handed back with the new values, and the caller has to free it. Entries
// already in it would be dragged as well. A dy of 0 returns with list untouched.
void Gredit::DragKeyValues(ChannelNode* root, double dy, KeyList& list) {
  if (dy == 0) return;
  CollectSelectedKeys(root, list);
  const int32_t tool = toolbox_mode == 2 ? S(72) : toolbox_mode == 1 ? S(28) : S(6);
  const double span = static_cast<double>(clientH - tool);
  for (int32_t b = 0; b < list.Count();) {
    const int32_t e = NodeGroupEnd(list, b);
    ChannelNode* node = list[b]->node;
    std::vector<double> delta(static_cast<size_t>(e - b), 0.0);
    for (int32_t k = b; k < e; ++k) {
      KeyListEntry& en = *list[k];
      en.values.SetCount(en.frames.Count());
      en.keyTypes.SetCount(en.frames.Count());
      for (int32_t i = 0; i < en.frames.Count(); ++i) en.values[i] = 0, en.keyTypes[i] = 0;
      double bottom = 0, top = 0;
      ChannelWindow(node, en.Channel(), bottom, top);
      // Turns the drag distance into the channel's own units: a window from 0 to 50 over a span of
      // 500 and a dy of 20 give 2. Each channel has its own window and so its own delta. A span of
      // 0 or less leaves delta at 0 and avoids the division.
      if (span > 0) delta[static_cast<size_t>(k - b)] = (top - bottom) * dy / span;
    }
    // Read first, then write: the writes must not change what later runs read.
    KeyList group;
    // group borrows its entries from list, which is why it is cleared below and not freed with
    // FreeKeyList.
    for (int32_t k = b; k < e; ++k) group.Append(list[k]);
    // CaptureKeyValues leaves 0 where a channel has no value, which looks the same as a real 0.
    // These flags tell the two apart, so that keys without a value are not written.
    std::vector<std::vector<char>> has(static_cast<size_t>(e - b));
    for (int32_t k = b; k < e; ++k) has[static_cast<size_t>(k - b)].assign(static_cast<size_t>(list[k]->frames.Count()), 0);
    CaptureKeyValues(group);
    for (int32_t k = b; k < e; ++k) {
      KeyListEntry& en = *list[k];
      for (int32_t i = 0; i < en.frames.Count(); ++i) {
        double v = 0;
        has[static_cast<size_t>(k - b)][static_cast<size_t>(i)] = SampleOne(node, en.Channel(), en.frames[i], v);
      }
    }
    node->BeginEdit();
    for (int32_t k = b; k < e; ++k) {
      KeyListEntry& en = *list[k];
      for (int32_t i = 0; i < en.frames.Count(); ++i) {
        if (!has[static_cast<size_t>(k - b)][static_cast<size_t>(i)]) {
          en.values[i] = 0, en.keyTypes[i] = 0;
          continue;
        }
        en.values[i] += delta[static_cast<size_t>(k - b)];
        node->SetChannelValue(en.Channel(), en.frames[i], en.values[i]);
        if (en.keyTypes[i] >= 0) node->SetKeyType(en.Channel(), en.frames[i], en.keyTypes[i]);
      }
    }
    node->EndEdit();
    group.Clear();
    b = e;
  }
}

// Only neighbours are compared, so hits on the same node and channel must arrive next to each
// other. Of t = 0.2 and t = 0.6 the second is kept, being 0.1 from the middle instead of 0.3.
void KeepNearestCurveHits(Tab<CurveHit>& hits) {
  int32_t w = 0;
  for (int32_t i = 0; i < hits.Count(); ++i) {
    if (w > 0 && hits[w - 1].node == hits[i].node && hits[w - 1].channel == hits[i].channel) {
      // Keep the one nearer mid-segment; on a tie the later one stays.
      if (std::fabs(hits[i].t - 0.5) <= std::fabs(hits[w - 1].t - 0.5)) hits[w - 1] = hits[i];
      continue;
    }
    hits[w++] = hits[i];
  }
  hits.SetCount(w);
}

// Moves each hit to the nearer end of its segment: t = 0.7 on a segment starting at frame 10
// becomes frame 11 with the end value. t itself is not reset, so a second call would move the hit
// one more frame.
void NormalizeCurveHits(Tab<CurveHit>& hits) {
  KeepNearestCurveHits(hits);
  for (int32_t i = 0; i < hits.Count(); ++i)
    if (hits[i].t >= 0.5) hits[i].frame += 1, hits[i].value0 = hits[i].value1;
}

void Gredit::AddKeysAtHits(Tab<CurveHit>& hits) {
  NormalizeCurveHits(hits);
  for (int32_t i = 0; i < hits.Count(); ++i) {
    CurveHit& h = hits[i];
    double v = 0;
    // The key takes the value the curve already has at that frame, or 0 where the channel has
    // none.
    if (!SampleOne(h.node, h.channel, h.frame, v)) v = 0;
    h.node->BeginEdit();
    h.node->SetChannelValue(h.channel, h.frame, v);
    h.node->EndEdit();
  }
  // The new keys replace the old selection, so this comes before the loop that selects them.
  ClearKeySelection(*doc);
  Tab<int32_t> one;
  for (int32_t i = 0; i < hits.Count(); ++i) {
    one.SetCount(1);
    one[0] = hits[i].frame;
    const KeySelAddress a = GetKeySelAddress(hits[i].node, hits[i].channel);
    ChangeKeySelection(*doc, a.Fields(), one, true);
  }
}

void DeglitchAtHits(Tab<CurveHit>& hits) {
  NormalizeCurveHits(hits);
  for (int32_t i = 0; i < hits.Count(); ++i) {
    const CurveHit& h = hits[i];
    // The node's own Deglitch gets the first try; averaging the neighbours is the fallback when it
    // returns false.
    if (h.node->Deglitch(h.channel, h.frame)) continue;
    ChannelNode* target = h.node;
    int32_t channel = h.channel;
    // From here on the edit goes to the node and channel that ResolveChannel hands back, which may
    // differ from the ones hit.
    if (!h.node->ResolveChannel(h.channel, target, channel) || !target) continue;
    double a = 0, b = 0;
    // Both neighbours need a value, so a key at the end of a curve stays as it is. Neighbours of 4
    // and 10 give 7.
    if (!SampleOne(target, channel, h.frame - 1, a) || !SampleOne(target, channel, h.frame + 1, b)) continue;
    target->BeginEdit();
    target->SetChannelValue(channel, h.frame, (a + b) * 0.5);
    target->EndEdit();
  }
}

bool Gredit::ShowKeyStatus(const KeyList& list) {
  const int32_t f0 = ShotFirstFrameNumber(*doc, doc->activeShot);
  Str text, part;
  char num[64];
  for (int32_t b = 0; b < list.Count();) {
    const int32_t e = NodeGroupEnd(list, b);
    ChannelNode* node = list[b]->node;
    if (b > 0) text.Append("\t");
    part.Clear();
    node->GetName(part);
    text.AppendStr(part);
    const int32_t shot = node->GetShot();
    // Frames are shown with the first frame number of the node's shot, or of the active shot when
    // the node has none: with 1 as first number, frame 24 reads [25].
    const int32_t first = shot >= 0 ? ShotFirstFrameNumber(*doc, shot) : f0;
    for (int32_t k = b; k < e; ++k) {
      const KeyListEntry& en = *list[k];
      if (k > b) text.Append(",   ");
      text.Append("/");
      part.Clear();
      node->ChannelName(en.Channel(), part);
      text.AppendStr(part);
      for (int32_t i = 0; i < en.frames.Count(); ++i) {
        if (i > 0) text.Append(", ");
        const double v = i < en.values.Count() ? en.values[i] : 0.0;
        std::snprintf(num, sizeof num, "[%d]: %.10lg", first + en.frames[i], v);
        text.Append(num);
        // Text that grows too long gives up here, before the status line has been touched.
        if (text.Len() > 128) return false;
      }
    }
    b = e;
  }
  hooks.SetStatusText(*doc, text.Text());
  return true;
}

SampleRange SampleValueRange(const ChannelCurve& samples, int32_t nodeTag) {
  // The limits start inverted, so the first usable sample sets both. A curve without one returns
  // minimum above maximum, which callers can take as empty.
  SampleRange r{1e30, -1e30, nodeTag, samples.channel, 0};
  for (int32_t i = 0; i < samples.Count(); ++i) {
    if (samples.codes[i] == kCurveNone) continue;
    const double v = samples.values[i];
    if (v < r.minimum) r.minimum = v;
    if (v > r.maximum) r.maximum = v;
  }
  return r;
}
