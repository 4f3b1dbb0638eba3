/*
 * Shows stereo shot pairs as a tree: a group node makes one node per pair, and each pair makes
 * five sub-rows of one class that differ only by their kind. Locks, Weights and Values read and
 * edit data on the pair's left shot. Actuals are computed from the geometry of the pair's cameras,
 * and Differences subtract the Values from them, so edits to these two do nothing. Distance keeps
 * its unit, while the five angles are stored in radians and converted to degrees for display and
 * back again on edit.
 */
#include "channels/chstereo.h"

#include <algorithm>
#include <cmath>

#include "channels/chobjkeys.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/shotstereo.h"
#include "scenedb/genkey.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "tracking/stereogeom.h"

namespace zv {

namespace {

constexpr double kDeg = 57.29577951308232;
constexpr double kRad = 0.017453292519943295;

// The first six entries are the geometry channels, in the same order for every kind; the two Hold
// entries exist only for Locks. Suffixes and colours below use the same index.
constexpr const char* kNames[8] = {"Distance", "Direction", "Elevation", "Vergence",
                                   "Tilt",     "Roll",      "Hold: Distance", "Hold: Vergence"};
constexpr const char* kSuffix[8] = {"dst", "dir", "elev", "verg", "tilt", "roll", "dsthold", "verghold"};
constexpr int32_t kColors[8] = {135, 136, 137, 138, 139, 140, 134, 141};
constexpr const char* kSubNames[5] = {"Locks", "Weights", "Values", "Actuals", "Differences"};
// Indexed by kind and joined with a suffix to name a curve: Weights and Distance give "weidst".
constexpr const char* kPrefix[5] = {"lok", "wei", "cmd", "act", "diff"};

// Shown value of geometry channel c from its stored one.
double Shown(int32_t c, double v) { return c > 0 ? v * kDeg : v; }


// Puts the geometry into channel order. The index must agree with the name table and with the
// channel number given to StereoValueAt, or Differences would subtract unrelated quantities.
void GeometryValues(const StereoGeometry& g, double v[6]) {
  v[0] = g.iod, v[1] = g.direction, v[2] = g.elevation, v[3] = g.vergence, v[4] = g.tilt, v[5] = g.roll;
}

}  // namespace

// Brings an angle in radians into the range above -pi up to and including pi. The remainder can
// return -pi itself, which is moved to pi so that a half turn has a single form. An input equal to
// 350 degrees comes back as -10 degrees.
double WrapStereoAngle(double a) {
  const double r = std::remainder(a, 2 * M_PI);
  return r <= -M_PI ? r + 2 * M_PI : r;
}

ChannelNode* MakeStereoFork(ChannelContext* ctx, const int32_t* leftShots, int32_t count) {
  return new StereoFork(ctx, leftShots, count);
}

// ---------------------------------------------------------------- group

StereoFork::StereoFork(ChannelContext* ctx, const int32_t* shots, int32_t count) : ChannelNode(ctx) {
  // The shot numbers are copied, so the caller's array need not outlive the node.
  for (int32_t i = 0; i < count; ++i) leftShots.Append(shots[i]);
}

void StereoFork::GetName(Str& out) { out.Assign("Stereo Pairs"); }
int32_t StereoFork::Flags() { return CHF_GROUP; }

// Row and attribute are left unwritten, since the group stands for no single shot.
bool StereoFork::GetAddress(int32_t* code, int32_t* table, int32_t*, int32_t*) {
  *code = kChanCodeStereo;
  *table = A_SHOT;
  return true;
}

int32_t StereoFork::NumChildren() { return leftShots.Count(); }

ChannelNode* StereoFork::MakeChild(int32_t i) {
  if (i < 0 || i >= leftShots.Count()) return nullptr;
  const int32_t s = leftShots[i];
  StereoPairRows p;
  // Both sides are looked up from the listed shot, and each camera from its own shot, so the child
  // holds the full pair and need not resolve it again.
  p.leftShot = StereoLeftShot(*document, s);
  p.rightShot = StereoRightShot(*document, s);
  p.leftCamera = ShotCameraObject(*document, p.leftShot);
  p.rightCamera = ShotCameraObject(*document, p.rightShot);
  return new ChannelStereo(context, p);
}

// Returns the index that MakeChild takes, or -1. The object must be its own parent and its shot
// must be the left one of a pair, so a right camera is not found. The side, when asked for, is set
// to 0 before any check, so it is written on failure too.
int32_t StereoFork::FindPairOfCamera(int32_t object, int32_t* side) {
  if (side) *side = 0;
  const SceneDoc& doc = *document;
  if (object < 0 || object >= TableRows(doc, A_OBJECT)) return -1;
  if (ObjectRow(doc, object).Parent() != object) return -1;
  const int32_t shot = ObjectRow(doc, object).Shot();
  if (shot < 0 || shot >= TableRows(doc, A_SHOT) || StereoLeftShot(doc, shot) != shot) return -1;
  for (int32_t i = 0; i < leftShots.Count(); ++i)
    if (leftShots[i] == shot) return i;
  return -1;
}

// ---------------------------------------------------------------- pair

void ChannelStereo::GetName(Str& out) {
  // Joins the two camera names, for example "CamL/CamR Pair".
  out.Assign(ObjectRow(*document, pair.leftCamera).Name().c_str());
  out.Append("/");
  out.Append(ObjectRow(*document, pair.rightCamera).Name().c_str());
  out.Append(" Pair");
}

bool ChannelStereo::GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t*) {
  *code = kChanCodeStereo;
  *table = A_SHOT;
  *row = pair.leftShot;
  return true;
}

int32_t ChannelStereo::NumChildren() { return 5; }

ChannelNode* ChannelStereo::MakeChild(int32_t k) {
  if (k < 0 || k >= 5) return nullptr;
  return new ChannelSubStereo(context, pair, k);
}

int32_t ChannelStereo::GetShot() { return pair.leftShot; }

// ---------------------------------------------------------------- sub-rows

void ChannelSubStereo::GetName(Str& out) { out.Assign(kind >= 0 && kind < 5 ? kSubNames[kind] : "????"); }
void ChannelSubStereo::GetFullName(Str& out) { AppendToParentName(this, out); }

// The two computed kinds get the group flag in place of the include-all flag that the editable
// kinds carry.
int32_t ChannelSubStereo::Flags() {
  const bool readOnly = kind == STSUB_ACTUALS || kind == STSUB_DIFFERENCES;
  return CHF_DRAWALL | CHF_ALWAYSOPEN | (readOnly ? CHF_GROUP : CHF_INCLUDEALL);
}

// Each kind has its own code, from one to five above the pair's, so rows on the same shot stay
// distinct. Computed rows point at the left camera object, the editable ones at the left shot that
// stores their data.
bool ChannelSubStereo::GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t*) {
  *code = kChanCodeStereo + 1 + kind;
  if (kind == STSUB_ACTUALS || kind == STSUB_DIFFERENCES) {
    *table = A_OBJECT;
    *row = pair.leftCamera;
  } else {
    *table = A_SHOT;
    *row = pair.leftShot;
  }
  return true;
}

int32_t ChannelSubStereo::NumChannels() { return kind == STSUB_LOCKS ? 8 : 6; }

void ChannelSubStereo::ChannelName(int32_t channel, Str& out) {
  out.Assign(channel >= 0 && channel < NumChannels() ? kNames[channel] : "???");
}

// Mask 9 has bits 0 and 3 set, so Actuals start with Distance and Vergence drawn; the other kinds
// start with nothing drawn.
int32_t ChannelSubStereo::DefaultDrawnMask() { return kind == STSUB_ACTUALS ? 9 : 0; }

int32_t ChannelSubStereo::ChannelKind(int32_t channel) {
  if (channel < 0 || channel >= NumChannels()) return 0;
  switch (kind) {
    case STSUB_LOCKS: return 0;
    case STSUB_WEIGHTS: return 11;
    case STSUB_VALUES:
    case STSUB_ACTUALS: return channel == 0 ? 30 : 7;
    case STSUB_DIFFERENCES: return channel == 0 ? 31 : 8;
    default: return 0;
  }
}

int32_t ChannelSubStereo::ChannelId(int32_t channel) { return ChannelIdBase(12, 30, channel + 6 * kind); }

int32_t ChannelSubStereo::ChannelColorIndex(int32_t channel) {
  return channel >= 0 && channel < NumChannels() ? kColors[channel] : 0;
}

int32_t ChannelSubStereo::GetShot() { return pair.leftShot; }

// The six lists of a kind have consecutive attributes, so the channel is added to the first. Locks
// return -1 because their state is packed in a lock word, and so they have no key type to read or
// change.
int32_t ChannelSubStereo::ListAttribute(int32_t channel) const {
  if (channel < 0 || channel >= 6) return -1;
  if (kind == STSUB_WEIGHTS) return SHOT_STWEIGHT0 + channel;
  if (kind == STSUB_VALUES) return SHOT_STGEOM0 + channel;
  return -1;
}

int32_t ChannelSubStereo::GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) {
  const int32_t nc = NumChannels();
  out.SetCount(nc);
  for (int32_t c = 0; c < nc; ++c) out[c] = nullptr;
  SceneDoc& doc = *document;
  const int32_t shot = pair.leftShot;
  if (shot < 0 || shot >= TableRows(doc, A_SHOT) || kind < 0 || kind > 4) return CompactCurves(out);
  // The range is clipped to the shot. If the two do not overlap, f1 falls below f0 and the
  // sampling loop does not run.
  const int32_t f0 = std::max(first, ShotRow(doc, shot).Start());
  const int32_t f1 = std::min(last, ShotRow(doc, shot).End());
  Str text;
  for (int32_t c = 0; c < nc; ++c) {
    text.Assign(kPrefix[kind]);
    text.Append(kSuffix[c]);
    out[c] = NewCurve(c, text.Text());
    out[c]->Resize(f0, f1);
  }
  for (int32_t f = f0; f <= f1; ++f) {
    const int32_t j = f - f0;
    if (kind == STSUB_LOCKS) {
      // One word holds all eight locks: bits 0 to 7 are the states, and bits 16 to 23 tell which
      // are keyed at this frame. 0x00080009 means Distance and Vergence are locked and only
      // Vergence has a key here.
      const int32_t w = StereoAxisLockWord(doc, shot, f);
      for (int32_t c = 0; c < 8; ++c) {
        out[c]->values[j] = (w >> c) & 1 ? 1.0f : 0.0f;
        out[c]->codes[j] = (w >> (16 + c)) & 1 ? kCurveKey : kCurveValue;
      }
      continue;
    }
    if (kind == STSUB_WEIGHTS || kind == STSUB_VALUES) {
      const bool weights = kind == STSUB_WEIGHTS;
      for (int32_t c = 0; c < 6; ++c) {
        const double v = weights ? StereoWeightAt(doc, c, shot, f) : Shown(c, StereoValueAt(doc, c, shot, f));
        const int32_t key = weights ? StereoWeightKeyIndex(doc, c, shot, f) : StereoKeyIndex(doc, c, shot, f);
        out[c]->values[j] = static_cast<float>(v);
        out[c]->codes[j] = key >= 0 ? kCurveKey : kCurveValue;
      }
      continue;
    }
    // Actuals and differences: no value where either camera lacks a solved pose.
    StereoGeometry g;
    if (pair.leftCamera < 0 || !StereoGeometryAt(doc, pair.leftCamera, f, g)) continue;
    double v[6];
    GeometryValues(g, v);
    for (int32_t c = 0; c < 6; ++c) {
      double d = kind == STSUB_ACTUALS ? v[c] : v[c] - StereoValueAt(doc, c, shot, f);
      // The wrap must come after the subtraction and before the change to degrees, as it works in
      // radians. An actual 179 degrees against a wanted -179 differs by 358, shown as -2. Distance
      // is a length and is not wrapped.
      if (c > 0) d = WrapStereoAngle(d);
      const double shown = Shown(c, d);
      out[c]->values[j] = static_cast<float>(shown);
      out[c]->codes[j] = kCurveValue;
    }
  }
  return CompactCurves(out);
}

void ChannelSubStereo::SetChannelValue(int32_t channel, int32_t frame, double value) {
  if (!IsFrameInRange(frame) || channel < 0 || channel >= NumChannels()) return;
  SceneDoc& doc = *document;
  const int32_t shot = pair.leftShot;
  switch (kind) {
    case STSUB_LOCKS: {
      dirtyChannels |= 1u << channel;
      const int32_t w = StereoAxisLockWord(doc, shot, frame);
      // Changes one state bit and adds that channel to the keyed set, keeping the others. From
      // 0x00010001, switching on channel 3 passes states 9 and keyed set 9. Values of 0.5 and
      // above count as on.
      int32_t bits = w & 0xFF;
      bits = value >= 0.5 ? bits | (1 << channel) : bits & ~(1 << channel);
      SetStereoAxisLock(doc, shot, frame, bits, ((w >> 16) & 0xFF) | (1 << channel));
      break;
    }
    case STSUB_WEIGHTS:
      dirtyChannels |= 1u << channel;
      KeyStereoWeight(doc, channel, shot, frame, value);
      break;
    case STSUB_VALUES:
      dirtyChannels |= 1u << channel;
      // Undoes the conversion made for display: an entered 90 is stored as about 1.571 radians,
      // while a distance is stored as given.
      KeyStereoValue(doc, channel, shot, frame, channel > 0 ? value * kRad : value);
      break;
    // Actuals and Differences end here, with no key written and no channel marked dirty.
    default: break;
  }
}

int32_t ChannelSubStereo::GetKeyType(int32_t channel, int32_t frame) {
  const int32_t attr = ListAttribute(channel);
  if (!IsFrameInRange(frame) || attr < 0) return -1;
  return objkeys::KeyTypeIn(*document, A_SHOT, pair.leftShot, attr, frame);
}

void ChannelSubStereo::SetKeyType(int32_t channel, int32_t frame, int32_t type) {
  if (!IsFrameInRange(frame)) return;
  if (channel >= 0 && channel < 32) dirtyChannels |= 1u << channel;
  const int32_t attr = ListAttribute(channel);
  if (attr >= 0) objkeys::RewriteKeyTypeIn(*document, A_SHOT, pair.leftShot, attr, frame, type);
}

void ChannelSubStereo::DeleteKey(int32_t channel, int32_t frame) {
  if (!IsFrameInRange(frame) || channel < 0 || channel >= NumChannels()) return;
  SceneDoc& doc = *document;
  const int32_t shot = pair.leftShot;
  switch (kind) {
    case STSUB_LOCKS: {
      dirtyChannels |= 1u << channel;
      const int32_t w = StereoAxisLockWord(doc, shot, frame);
      // Only the channel's keyed bit is cleared; the states are passed on as read. Deleting
      // channel 3 from 0x00090009 passes states 9 and keyed set 1.
      SetStereoAxisLock(doc, shot, frame, w & 0xFF, ((w >> 16) & 0xFF) & ~(1 << channel));
      break;
    }
    case STSUB_WEIGHTS:
      dirtyChannels |= 1u << channel;
      UnkeyStereoWeight(doc, channel, shot, frame, 0);
      break;
    case STSUB_VALUES:
      dirtyChannels |= 1u << channel;
      UnkeyStereoValue(doc, channel, shot, frame, 0);
      break;
    default: break;
  }
}

}  // namespace zv
