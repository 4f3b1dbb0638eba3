// The shot's colour, region-of-interest and "Stabilizer Out" rows.
#include <algorithm>
#include <cmath>
#include <memory>

#include "channels/chshot.h"
#include "prep/prepplan.h"
#include "scene/doc.h"
#include "scene/shotfield.h"
#include "scene/shotpre.h"
#include "scene/shotprep.h"
#include "scenedb/genkey.h"
#include "scenedb/node.h"
#include "scenedb/rowread.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "shots/fetchbuild.h"
#include "shots/fetchreq.h"
#include "prep/prepwarp.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "solver/stabangles.h"

namespace zv {

namespace {

// Degrees per radian. The stabiliser angles come out of StabRotationAngles in radians and are
// scaled by this for display.
constexpr double kDeg = 57.29577951308232;

// An attribute counts as a key list only when its cell has the list type. KeyAt tests this first,
// so FindKeyAt is not asked about an attribute that holds no list.
bool HasList(const SceneDb& db, int32_t shot, int32_t attr) { return ShotRow(db, shot).Type(attr) == DT_LIS; }
bool KeyAt(const SceneDb& db, int32_t shot, int32_t attr, int32_t frame) {
  return HasList(db, shot, attr) && FindKeyAt(db, A_SHOT, shot, attr, frame) >= 0;
}

// Sizes the output and nulls each slot. GetCurves does this before it validates the shot, so its
// early return hands CompactCurves a full set of nulls and no stale pointers.
void Prepare(Tab<ChannelCurve*>& out, int32_t n) {
  out.SetCount(n);
  for (int32_t c = 0; c < n; ++c) out[c] = nullptr;
}

// One table entry per channel. The position in the table is the channel number, so the entries
// must stay in the order of the matching channel enum; key is the name handed to NewCurve.
struct Row {
  const char* name;
  const char* key;
  int32_t kind, color;
};

// ---- colour ----
enum { CCH_COLOR, CCH_HUE, CCH_LOW, CCH_MID, CCH_HIGH, CCH_GAMMA, CCH_EXPOSE, CCH_COUNT };
const Row kColor[CCH_COUNT] = {
    {"Color", "shcolor", 15, 154}, {"Hue", "shhue", 16, 155},       {"Low", "shlow", 17, 158},
    {"Mid", "shmid", 17, 157},     {"High", "shhigh", 17, 156},     {"Gamma", "shgamma", 18, 159},
    {"Exposure", "shexpose", 29, 210},
};

// Maps a channel to the attribute that stores its keys. Low, Mid, High and Gamma share one levels
// list, so a key type read or rewritten through one of them applies to all four. Returns -1 for an
// unknown channel, which callers test before touching the scene.
int32_t ColorAttr(int32_t c) {
  switch (c) {
    case CCH_COLOR: return SHOT_PRECOLOR;
    case CCH_HUE: return SHOT_PREHUE;
    case CCH_EXPOSE: return SHOT_PREEXPOSE;
    case CCH_LOW:
    case CCH_MID:
    case CCH_HIGH:
    case CCH_GAMMA: return SHOT_PRELEVTRK;
    default: return -1;
  }
}

// ---- region of interest ----
enum { RCH_CU, RCH_CV, RCH_SU, RCH_SV, RCH_MARGIN, RCH_COUNT };
// The first four entries follow the order in which GetShotRoiAt fills its values (centre u, centre
// v, size u, size v), because the channel number is used directly as an index into that array.
const Row kRoi[RCH_COUNT] = {
    {"U Center", "shroicx", 24, 171}, {"V Center", "shroicy", 24, 172}, {"U Size", "shroisx", 25, 173},
    {"V Size", "shroisy", 25, 174},   {"Margin", "shroimarg", 3, 175},
};

// ---- stabiliser out ----
constexpr int32_t kResCount = 7;
// This order must match the values array built in ChannelShotRes::GetCurves: three angles, then
// left, right, top and bottom.
const Row kRes[kResCount] = {
    {"U Rot", "shtrku", 22, 164},     {"V Rot", "shtrkv", 22, 165},      {"Roll Rot", "shtrkr", 22, 166},
    {"Left Edge", "shle", 23, 167},   {"Right Edge", "shre", 23, 168},   {"Top Edge", "shte", 23, 169},
    {"Bottom Edge", "shbe", 23, 170},
};

// A reader that reports no size stands for a 1920 x 1080 source.
constexpr int32_t kDefaultWidth = 1920, kDefaultHeight = 1080;

}  // namespace

// ---------------------------------------------------------------- colour

ChannelShotColor::ChannelShotColor(ChannelContext* ctx, int32_t shot, bool shifted)
    : ChannelShotSub(ctx, shot, 2, shifted) {}

void ChannelShotColor::GetName(Str& out) { out.Assign("Color"); }
int32_t ChannelShotColor::NumChannels() { return CCH_COUNT; }
void ChannelShotColor::ChannelName(int32_t channel, Str& out) {
  out.Assign(channel >= 0 && channel < CCH_COUNT ? kColor[channel].name : "???");
}
// Channels 2 to 5, Low through Gamma, report group 2; Color, Hue and Exposure report -1, for no
// group.
int32_t ChannelShotColor::ChannelGroup(int32_t channel) { return channel >= CCH_LOW && channel <= CCH_GAMMA ? 2 : -1; }
int32_t ChannelShotColor::ChannelKind(int32_t channel) {
  return channel >= 0 && channel < CCH_COUNT ? kColor[channel].kind : 0;
}
int32_t ChannelShotColor::ChannelId(int32_t channel) { return ChannelIdBase(5, CCH_COUNT, channel); }
int32_t ChannelShotColor::ChannelColorIndex(int32_t channel) {
  return channel >= 0 && channel < CCH_COUNT ? kColor[channel].color : 0;
}
// Gamma gets its own group name although ChannelGroup puts it with the levels, since it is an
// exponent and not a level.
void ChannelShotColor::GroupName(int32_t channel, Str& out) {
  if (channel >= CCH_LOW && channel <= CCH_HIGH)
    out.Assign("Levels");
  else if (channel == CCH_GAMMA)
    out.Assign("Gamma");
  else
    ChannelName(channel, out);
}
// Of the four channels that share the levels list only Low answers true, so that one list is
// reported by one channel.
bool ChannelShotColor::ChannelHasKeys(int32_t channel) {
  return channel != CCH_MID && channel != CCH_HIGH && channel != CCH_GAMMA;
}

// Samples all seven channels for each frame of the clipped range. Color, Hue and Exposure come
// from separate key lists, while the other four are derived from one levels lookup per frame.
int32_t ChannelShotColor::GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) {
  Prepare(out, CCH_COUNT);
  SceneDoc& doc = *document;
  if (shot < 0 || shot >= TableRows(doc, A_SHOT)) return CompactCurves(out);
  int32_t f0, f1;
  Range(first, last, f0, f1);
  for (int32_t c = 0; c < CCH_COUNT; ++c) {
    out[c] = NewCurve(c, kColor[c].key);
    out[c]->Resize(f0, f1);
  }
  // The evaluators are built once, ahead of the frame loop, and only for attributes that hold a
  // list. An empty pointer here later means the channel reads as 0.
  std::unique_ptr<GenKeyCurve> lists[3];
  const int32_t attrs[3] = {SHOT_PRECOLOR, SHOT_PREHUE, SHOT_PREEXPOSE};
  const int32_t chans[3] = {CCH_COLOR, CCH_HUE, CCH_EXPOSE};
  for (int32_t i = 0; i < 3; ++i)
    if (HasList(doc, shot, attrs[i])) lists[i] = std::make_unique<GenKeyCurve>(&doc, 1, A_SHOT, shot, attrs[i]);
  for (int32_t f = f0; f <= f1; ++f) {
    const int32_t k = f - f0, F = Shift(f);
    // Two fields share one key frame: fields 10 and 11 both read at 5. For these three lists only
    // the even field carries the key mark, so a single key is not drawn twice.
    const bool oddField = interlaced && (f & 1);
    for (int32_t i = 0; i < 3; ++i) {
      ChannelCurve* c = out[chans[i]];
      c->values[k] = lists[i] ? static_cast<float>(lists[i]->Eval1(F)) : 0.0f;
      c->codes[k] = !oddField && KeyAt(doc, shot, attrs[i], F) ? kCurveKey : kCurveValue;
    }
    double lo, mid, hi;
    const bool key = GetShotLevelsAt(doc, shot, F, &lo, &mid, &hi);
    out[CCH_LOW]->values[k] = static_cast<float>(lo);
    out[CCH_MID]->values[k] = static_cast<float>(mid);
    out[CCH_HIGH]->values[k] = static_cast<float>(hi);
    // Gamma is the exponent that places mid between low and high: mid = lo + (hi - lo) *
    // 0.5^gamma. With lo 0, hi 1 and mid 0.25 it is log(0.25) / log(0.5) = 2; a mid halfway
    // between gives 1.
    out[CCH_GAMMA]->values[k] = static_cast<float>(std::log((mid - lo) / (hi - lo)) / std::log(0.5));
    const uint8_t code = key ? kCurveKey : kCurveValue;
    out[CCH_LOW]->codes[k] = out[CCH_HIGH]->codes[k] = out[CCH_GAMMA]->codes[k] = code;
    // Mid is shown without a key mark even on a keyed frame, because SetChannelValue does not
    // accept edits to it.
    out[CCH_MID]->codes[k] = kCurveValue;
  }
  return CompactCurves(out);
}

void ChannelShotColor::SetChannelValue(int32_t channel, int32_t frame, double value) {
  if (!IsFrameInRange(frame)) return;
  // The mask has 32 bits, so the channel number is reduced to 0..31 to keep the shift defined;
  // negative numbers are left out altogether.
  if (channel >= 0) dirtyChannels |= 1u << (channel & 31);
  SceneDoc& doc = *document;
  const int32_t F = Shift(frame);
  double lo, mid, hi;
  switch (channel) {
    case CCH_COLOR: KeyShotPreColor(doc, shot, F, value); break;
    case CCH_HUE: KeyShotPreHue(doc, shot, F, value); break;
    case CCH_EXPOSE: KeyShotPreExpose(doc, shot, F, value); break;
    case CCH_LOW:
      GetShotLevelsAt(doc, shot, F, &lo, &mid, &hi);
      // A levels key stores all three values, so the other two are read at this frame and written
      // back with the new one. Mid stays put, which means the shown gamma moves: raising lo from 0
      // to 0.2 with mid 0.5 and hi 1 takes gamma from 1 to about 1.42.
      SetShotLevelsKey(doc, shot, F, value, mid, hi);
      break;
    case CCH_HIGH:
      GetShotLevelsAt(doc, shot, F, &lo, &mid, &hi);
      SetShotLevelsKey(doc, shot, F, lo, mid, value);
      break;
    case CCH_GAMMA:
      GetShotLevelsAt(doc, shot, F, &lo, &mid, &hi);
      // Inverse of the gamma formula in GetCurves: the entered exponent becomes a mid level. With
      // lo 0 and hi 1, a value of 2 stores mid 0.25, which reads back as 2.
      SetShotLevelsKey(doc, shot, F, lo, lo + (hi - lo) * std::exp(std::log(0.5) * value), hi);
      break;
    default: break;  // Mid changes only through Gamma
  }
}

// Returns -1 for an unknown channel, a frame out of range, or a frame with no key exactly on it.
int32_t ChannelShotColor::GetKeyType(int32_t channel, int32_t frame) {
  const int32_t attr = ColorAttr(channel);
  if (attr < 0 || !IsFrameInRange(frame)) return -1;
  return ShotKeyTypeAt(*document, shot, attr, Shift(frame));
}

void ChannelShotColor::SetKeyType(int32_t channel, int32_t frame, int32_t type) {
  if (!IsFrameInRange(frame)) return;
  if (channel >= 0) dirtyChannels |= 1u << (channel & 31);
  const int32_t attr = ColorAttr(channel);
  if (attr >= 0) RewriteShotKeyType(*document, shot, attr, Shift(frame), type);
}

void ChannelShotColor::DeleteKey(int32_t channel, int32_t frame) {
  if (!IsFrameInRange(frame)) return;
  if (channel >= 0) dirtyChannels |= 1u << (channel & 31);
  SceneDoc& doc = *document;
  const int32_t attr = ColorAttr(channel), F = Shift(frame);
  // Stops unless a key sits exactly at the shifted frame, so a delete between keys changes no
  // keys.
  if (attr < 0 || !KeyAt(doc, shot, attr, F)) return;
  switch (channel) {
    case CCH_COLOR: UnkeyShotPreColor(doc, shot, F, 0); break;
    case CCH_HUE: UnkeyShotPreHue(doc, shot, F, 0); break;
    case CCH_EXPOSE: UnkeyShotPreExpose(doc, shot, F, 0); break;
    // Reached by the four levels channels. The shared key goes as a whole, so deleting it through
    // Low also removes the High and Gamma values at that frame.
    default: DeleteShotLevelsKeys(doc, shot, F, 0); break;
  }
}

// ---------------------------------------------------------------- region of interest

ChannelShotROI::ChannelShotROI(ChannelContext* ctx, int32_t shot, bool shifted) : ChannelShotSub(ctx, shot, 3, shifted) {}

void ChannelShotROI::GetName(Str& out) { out.Assign("Rgn. Of Interest"); }
int32_t ChannelShotROI::NumChannels() { return RCH_COUNT; }
void ChannelShotROI::ChannelName(int32_t channel, Str& out) {
  out.Assign(channel >= 0 && channel < RCH_COUNT ? kRoi[channel].name : "???");
}
int32_t ChannelShotROI::ChannelGroup(int32_t channel) { return channel >= 0 && channel < RCH_MARGIN ? 0 : -1; }
int32_t ChannelShotROI::ChannelKind(int32_t channel) {
  return channel >= 0 && channel < RCH_COUNT ? kRoi[channel].kind : 0;
}
int32_t ChannelShotROI::ChannelId(int32_t channel) { return ChannelIdBase(6, RCH_COUNT, channel); }
int32_t ChannelShotROI::ChannelColorIndex(int32_t channel) {
  return channel >= 0 && channel < RCH_COUNT ? kRoi[channel].color : 0;
}
void ChannelShotROI::GroupName(int32_t channel, Str& out) {
  if (channel >= 0 && channel < RCH_COUNT)
    out.Assign("ROI");
  else
    ChannelName(channel, out);
}
// Centre and size are keyed together, so U Center alone answers for all four; Margin is computed
// and has no list.
bool ChannelShotROI::ChannelHasKeys(int32_t channel) { return channel == RCH_CU; }

int32_t ChannelShotROI::GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) {
  Prepare(out, RCH_COUNT);
  SceneDoc& doc = *document;
  if (shot < 0 || shot >= TableRows(doc, A_SHOT)) return CompactCurves(out);
  int32_t f0, f1;
  Range(first, last, f0, f1);
  for (int32_t c = 0; c < RCH_COUNT; ++c) {
    out[c] = NewCurve(c, kRoi[c].key);
    out[c]->Resize(f0, f1);
  }
  for (int32_t f = f0; f <= f1; ++f) {
    const int32_t k = f - f0;
    double v[4];
    // One lookup fills centre and size and tells whether the frame is keyed, so the four channels
    // get the same key mark.
    const bool key = GetShotRoiAt(doc, shot, Shift(f), &v[0], &v[1], &v[2], &v[3]);
    for (int32_t c = 0; c < 4; ++c) {
      out[c]->values[k] = static_cast<float>(v[c]);
      out[c]->codes[k] = key ? kCurveKey : kCurveValue;
    }
    // Smallest gap between the region and the frame edges, with the frame running from -1 to 1 and
    // the sizes acting as half extents. For centre (0.2, 0) and size (0.5, 0.6) the gaps are 0.3,
    // 0.7, 0.4 and 0.4, so the margin is 0.3. It turns negative once the region crosses an edge.
    const double margin = std::min({100.0, 1 - (v[0] + v[2]), 1 + v[0] - v[2], 1 - (v[1] + v[3]), 1 + v[1] - v[3]});
    out[RCH_MARGIN]->values[k] = static_cast<float>(margin);
    out[RCH_MARGIN]->codes[k] = kCurveValue;
  }
  return CompactCurves(out);
}

void ChannelShotROI::SetChannelValue(int32_t channel, int32_t frame, double value) {
  if (!IsFrameInRange(frame)) return;
  if (channel >= 0) dirtyChannels |= 1u << (channel & 31);
  SceneDoc& doc = *document;
  const int32_t F = Shift(frame);
  double v[4];
  // The key is written with all four values, so the current ones are read first and just the
  // edited one is replaced. On a frame without a key this also fixes the other three at their
  // present values.
  GetShotRoiAt(doc, shot, F, &v[0], &v[1], &v[2], &v[3]);
  if (channel >= 0 && channel < 4) v[channel] = value;
  SetShotRoiKey(doc, shot, F, v[0], v[1], v[2], v[3]);
}

int32_t ChannelShotROI::GetKeyType(int32_t channel, int32_t frame) {
  if (channel < 0 || channel >= 4 || !IsFrameInRange(frame)) return -1;
  // Centre and size live in two lists. The centre key decides the type, and the size list is
  // consulted only when the centre has no key at this frame.
  const int32_t t = ShotKeyTypeAt(*document, shot, SHOT_PREROICTR, Shift(frame));
  return t >= 0 ? t : ShotKeyTypeAt(*document, shot, SHOT_PREROISIZ, Shift(frame));
}

void ChannelShotROI::SetKeyType(int32_t channel, int32_t frame, int32_t type) {
  if (!IsFrameInRange(frame)) return;
  if (channel >= 0) dirtyChannels |= 1u << (channel & 31);
  if (channel < 0 || channel >= 4) return;
  // Both lists are rewritten together so that centre and size keep the same key type and move in
  // step.
  RewriteShotKeyType(*document, shot, SHOT_PREROICTR, Shift(frame), type);
  RewriteShotKeyType(*document, shot, SHOT_PREROISIZ, Shift(frame), type);
}

void ChannelShotROI::DeleteKey(int32_t channel, int32_t frame) {
  if (!IsFrameInRange(frame)) return;
  if (channel >= 0) dirtyChannels |= 1u << (channel & 31);
  if (channel < 0 || channel >= RCH_COUNT) return;
  const int32_t F = Shift(frame);
  // A key in either list is enough to go on; the delete is skipped only when both lists lack one
  // at this frame.
  if (!KeyAt(*document, shot, SHOT_PREROICTR, F) && !KeyAt(*document, shot, SHOT_PREROISIZ, F)) return;
  DeleteShotRoiKeys(*document, shot, F, 0);
}

// ---------------------------------------------------------------- stabiliser out

ChannelShotRes::ChannelShotRes(ChannelContext* ctx, int32_t shot) : ChannelShotSub(ctx, shot, 5, false) {}

void ChannelShotRes::GetName(Str& out) { out.Assign("Stabilizer Out"); }
int32_t ChannelShotRes::Flags() { return CHF_DRAWALL | CHF_ALWAYSOPEN; }
int32_t ChannelShotRes::NumChannels() { return kResCount; }
void ChannelShotRes::ChannelName(int32_t channel, Str& out) {
  out.Assign(channel >= 0 && channel < kResCount ? kRes[channel].name : "???");
}
int32_t ChannelShotRes::ChannelKind(int32_t channel) {
  return channel >= 0 && channel < kResCount ? kRes[channel].kind : 0;
}
int32_t ChannelShotRes::ChannelId(int32_t channel) { return ChannelIdBase(8, kResCount, channel); }
int32_t ChannelShotRes::ChannelColorIndex(int32_t channel) {
  return channel >= 0 && channel < kResCount ? kRes[channel].color : 0;
}
// These values are computed from each frame's warp plan, not read from a key list, so no channel
// has keys.
bool ChannelShotRes::ChannelHasKeys(int32_t) { return false; }

// Builds a fetch request and a warp plan for every sampled frame, so the cost grows with the
// length of the range, unlike the other rows, which only evaluate keys.
int32_t ChannelShotRes::GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) {
  Prepare(out, kResCount);
  SceneDoc& doc = *document;
  if (shot < 0 || shot >= TableRows(doc, A_SHOT)) return CompactCurves(out);
  int32_t f0, f1;
  Range(first, last, f0, f1);
  for (int32_t c = 0; c < kResCount; ++c) {
    out[c] = NewCurve(c, kRes[c].key);
    out[c]->Resize(f0, f1);
  }
  ShotCacheTable& caches = DocShotCacheTable(doc);
  int32_t w = ShotReaderWidth(caches, shot), h = ShotReaderHeight(caches, shot);
  // If either dimension is missing both are replaced, so a real width is not paired with a default
  // height, which would give a wrong aspect ratio.
  if (w <= 0 || h <= 0) w = kDefaultWidth, h = kDefaultHeight;
  for (int32_t f = f0; f <= f1; ++f) {
    const int32_t k = f - f0;
    // One request and one plan per frame, released at once.
    FetchRequest req;
    BuildFetchRequest(req, doc, shot, f, BOTH_STAGES);
    std::unique_ptr<PrepWarpPlan> plan(MakePrepWarpPlan(req, FieldOfFrame(doc, shot, f), w, h, 0));
    double b[4];
    plan->BorderBounds(b);
    double rot[3][3];
    plan->StabRotation(rot);
    double u, v, roll;
    StabRotationAngles(rot, u, v, roll);
    // The bounds are ordered left, top, right, bottom in a frame from -1 to 1, and each becomes an
    // inset from its own edge. A left bound of -0.9 gives 0.1 and a right bound of 0.95 gives
    // 0.05; a border exactly on the frame edge gives 0.
    const double values[kResCount] = {u * kDeg, v * kDeg, roll * kDeg, 1 + b[0], 1 - b[2], 1 + b[1], 1 - b[3]};
    for (int32_t c = 0; c < kResCount; ++c) {
      out[c]->values[k] = static_cast<float>(values[c]);
      out[c]->codes[k] = kCurveValue;
    }
  }
  return CompactCurves(out);
}

}  // namespace zv
