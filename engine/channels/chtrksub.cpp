/*
 * Supplies the rows under a tracker that show its crosshair lines, planar corners and 3-D pose as
 * editable curves. The makers build a node for one tracker and shot; GetCurves then clips the
 * asked range to that shot and fills one value and one code per frame. Corner and pose curves are
 * read through the tracking access object, while crosshair curves come from keyed rows in the
 * scene document. Edits go the other way: a corner edit writes the whole planar key and re-tracks
 * the frame, and a crosshair edit rewrites a two-value key. Pose values are derived and have no
 * setter here.
 */
#include "channels/chtrksub.h"

#include <algorithm>
#include <cmath>

#include "channels/chobjkeys.h"
#include "planar/zplnaxs.h"
#include "scene/doc.h"
#include "scenedb/genkey.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "tracking/runtrk.h"
#include "tracking/trkaxs.h"

namespace zv {

namespace {

// Degrees per radian; the pose angles and field of view are held in radians until the curves are
// filled.
constexpr double kDeg = 57.29577951308232;

// Status bits of a tracker frame.
constexpr uint32_t kStatusTracked = 0x4;
// GetCurves tests this bit before the tracked one, so a frame with both set counts as a key.
constexpr uint32_t kStatusKey = 0x8;

struct SubChannel {
  const char* name;
  const char* key;
  int32_t color;
};
// The order is relied on: channel / 2 is the corner and channel % 2 picks U or V, so channel 5 is
// corner 2, V (Bottom Left V). The colours do not follow the order.
constexpr SubChannel kCorner[8] = {{"Top Left U", "TLu", 135},     {"Top Left V", "TLv", 136},
                                   {"Top Right U", "TRu", 137},    {"Top Right V", "TRv", 138},
                                   {"Bottom Left U", "BLu", 139},  {"Bottom Left V", "BLv", 140},
                                   {"Bottom Right U", "BRu", 134}, {"Bottom Right V", "BRv", 141}};
// Must stay in the order of the array v in ChannelPose::GetCurves, which is matched to these
// entries by index alone.
constexpr SubChannel kPose[7] = {{"X", "X", 135},     {"Y", "Y", 136},     {"Z", "Z", 137}, {"Pitch", "Pitch", 139},
                                 {"Yaw", "Yaw", 138}, {"Roll", "Roll", 140}, {"FOV", "FOV", 141}};
// Parallel to kPose: three positions, three angles, then the field of view.
constexpr int32_t kPoseKinds[7] = {5, 5, 5, 7, 7, 7, 9};
// Two channels for each line: channel / 2 is the line and also the offset from TRACKER_XHAIR.
constexpr SubChannel kCross[4] = {{"U Horizontalish", "XHu0", 135},
                                  {"V Horizontalish", "XHv0", 136},
                                  {"U Verticalish", "XHu1", 137},
                                  {"V Verticalish", "XHv1", 138}};

}  // namespace

ChannelNode* MakeChannelCrosshair(ChannelContext* ctx, int32_t tracker, int32_t shot) {
  return new ChannelCrosshair(ctx, tracker, shot);
}
ChannelNode* MakeChannelCorner(ChannelContext* ctx, int32_t tracker, int32_t shot) {
  return new ChannelCorner(ctx, tracker, shot);
}
ChannelNode* MakeChannelPose(ChannelContext* ctx, int32_t tracker, int32_t shot) {
  return new ChannelPose(ctx, tracker, shot);
}

// ---------------------------------------------------------------- shared

void ChannelTrkSub::GetFullName(Str& out) { AppendToParentName(this, out); }
int32_t ChannelTrkSub::Flags() { return CHF_DRAWALL | CHF_INCLUDEALL; }
int32_t ChannelTrkSub::GetTracker() { return tracker; }
int32_t ChannelTrkSub::GetShot() { return shot; }
TrkAxs& ChannelTrkSub::Axs() { return Trk(*document); }

// Both ends are inclusive. With a shot of 20..60, asking for 0..100 gives 20..60, while asking for
// 70..100 gives 70..60, which the frame loops run through zero times.
void ChannelTrkSub::ClipToShot(int32_t first, int32_t last, int32_t& f0, int32_t& f1) {
  f0 = first, f1 = last;
  if (shot < 0 || shot >= TableRows(*document, A_SHOT)) {
    // A shot that is not in the table yields an empty range instead of reading a row that does not
    // exist.
    f1 = f0 - 1;
    return;
  }
  f0 = std::max(first, ShotRow(*document, shot).Start());
  f1 = std::min(last, ShotRow(*document, shot).End());
}

// ---------------------------------------------------------------- corners and pose

void ChannelPlanarSub::DeleteKey(int32_t, int32_t frame) {
  // The channel is ignored because a planar key belongs to the whole frame. The key is removed
  // before the re-track, so tracking works on a frame that no longer holds it; an unkeyed frame is
  // left untouched.
  TrkAxs& axs = Axs();
  if (!IsFrameInRange(frame) || !IsPlnKeyed(axs, tracker, frame)) return;
  UnkeyPln(axs, tracker, frame, 0);
  TrackTrkFrame(axs, tracker, frame, nullptr, nullptr);
}

void ChannelPlanarSub::GroupName(int32_t channel, Str& out) {
  if (channel == 0)
    out.Assign("All Keyed");
  else
    ChannelName(channel, out);
}

// Keys are reported on channel 0 alone, so the shared key is not offered once per corner
// coordinate or pose value.
bool ChannelPlanarSub::ChannelHasKeys(int32_t channel) { return channel == 0; }

// ---------------------------------------------------------------- corners

void ChannelCorner::GetName(Str& out) { out.Assign("Corners"); }

bool ChannelCorner::GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t* attribute) {
  *code = kChanCodeCorner;
  *table = A_TRACKER;
  *row = tracker;
  *attribute = TRACKER_PLNKEY;
  return true;
}

int32_t ChannelCorner::NumChannels() { return 8; }
void ChannelCorner::ChannelName(int32_t channel, Str& out) {
  out.Assign(channel >= 0 && channel < 8 ? kCorner[channel].name : "???");
}
int32_t ChannelCorner::ChannelKind(int32_t) { return 1; }
// The first argument differs for corners, pose and crosshairs (14, 15, 16), and the second equals
// the row's channel count.
int32_t ChannelCorner::ChannelId(int32_t channel) { return ChannelIdBase(14, 8, channel); }
int32_t ChannelCorner::ChannelColorIndex(int32_t channel) { return channel >= 0 && channel < 8 ? kCorner[channel].color : 0; }


// Gives eight curves in channel order, even when the clipped range is empty. Keyed frames show the
// stored key positions, tracked frames the computed corners, and other frames are not written.
int32_t ChannelCorner::GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) {
  int32_t f0, f1;
  ClipToShot(first, last, f0, f1);
  out.SetCount(8);
  for (int32_t c = 0; c < 8; ++c) {
    out[c] = NewCurve(c, kCorner[c].key);
    out[c]->Resize(f0, f1);
  }
  TrkAxs& axs = Axs();
  for (int32_t t = f0; t <= f1; ++t) {
    const int32_t j = t - f0;
    const uint32_t s = axs.GetTrkFlags(tracker, t);
    if (s & kStatusKey) {
      for (int32_t k = 0; k < 4; ++k) {
        const Point p = GetPlnKey(axs, tracker, k, t);
        out[2 * k]->values[j] = static_cast<float>(p.x);
        out[2 * k + 1]->values[j] = static_cast<float>(p.y);
        out[2 * k]->codes[j] = out[2 * k + 1]->codes[j] = kCurveKey;
      }
    } else if (s & kStatusTracked) {
      // The corners are homogeneous, so x and y are divided by z: (2, 1, 4) becomes U 0.5 and V
      // 0.25. A corner with z of 0 has no such point and is skipped on its own.
      Vector corners[4];
      GetPlnCorners(axs, tracker, t, corners, nullptr, nullptr);
      for (int32_t k = 0; k < 4; ++k) {
        const Vector& c = corners[k];
        if (c.z == 0.0) continue;  // left at 0 with no value
        out[2 * k]->values[j] = static_cast<float>(c.x / c.z);
        out[2 * k + 1]->values[j] = static_cast<float>(c.y / c.z);
        out[2 * k]->codes[j] = out[2 * k + 1]->codes[j] = kCurveValue;
      }
    }
  }
  return out.Count();
}

// Reads all four corner positions, replaces one coordinate and keys all four. Channel 3 changes
// the y of corner 1, for example. A frame with no status flags is not edited.
void ChannelCorner::SetChannelValue(int32_t channel, int32_t frame, double value) {
  TrkAxs& axs = Axs();
  if (channel < 0 || channel >= 8 || !IsFrameInRange(frame) || axs.GetTrkFlags(tracker, frame) == 0) return;
  Point pos[4];
  GetPlnCorners(axs, tracker, frame, nullptr, nullptr, pos);
  Point& p = pos[channel / 2];
  (channel % 2 == 0 ? p.x : p.y) = value;
  // Corners that did not move are written too, at the positions just read, so that the frame gets
  // a complete key.
  for (int32_t k = 0; k < 4; ++k) SetPlnKey(axs, tracker, k, frame, pos[k]);
  TrackTrkFrame(axs, tracker, frame, nullptr, nullptr);
}


// ---------------------------------------------------------------- pose

void ChannelPose::GetName(Str& out) { out.Assign("3D Pose"); }

// The attribute is one past the corners' address, which keeps the two rows of a tracker apart.
bool ChannelPose::GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t* attribute) {
  *code = kChanCodePose;
  *table = A_TRACKER;
  *row = tracker;
  *attribute = TRACKER_PLNKEY + 1;
  return true;
}

int32_t ChannelPose::NumChannels() { return 7; }
void ChannelPose::ChannelName(int32_t channel, Str& out) {
  out.Assign(channel >= 0 && channel < 7 ? kPose[channel].name : "???");
}
int32_t ChannelPose::ChannelKind(int32_t channel) { return channel >= 0 && channel < 7 ? kPoseKinds[channel] : 0; }
int32_t ChannelPose::ChannelId(int32_t channel) { return ChannelIdBase(15, 7, channel); }
int32_t ChannelPose::ChannelColorIndex(int32_t channel) { return channel >= 0 && channel < 7 ? kPose[channel].color : 0; }


// Splits the pose matrix of each frame into position and three angles. A frame without a pose is
// skipped, so its slots keep what Resize left there.
int32_t ChannelPose::GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) {
  int32_t f0, f1;
  ClipToShot(first, last, f0, f1);
  out.SetCount(7);
  for (int32_t c = 0; c < 7; ++c) {
    out[c] = NewCurve(c, kPose[c].key);
    out[c]->Resize(f0, f1);
  }
  TrkAxs& axs = Axs();
  for (int32_t t = f0; t <= f1; ++t) {
    Transform M;
    double fov = 0.0;
    if (!GetPln3DPose(axs, tracker, t, 0, &M, &fov, nullptr, nullptr)) continue;
    // This length is the cosine of yaw. Near 0, at yaw of plus or minus 90 degrees, pitch and roll
    // turn about the same axis and cannot be told apart, so pitch is set to 0 and roll takes the
    // whole turn.
    const double l = std::hypot(M.m[0][0], M.m[0][1]);
    double pitch, yaw, roll;
    if (l < 1e-8) {
      pitch = 0.0;
      yaw = std::atan2(-M.m[0][2], 0.0);
      // Row 0 has no usable x and y in this case, so roll is read from row 1 instead.
      roll = std::atan2(-M.m[1][0], M.m[1][1]);
    } else {
      pitch = std::atan2(M.m[1][2], M.m[2][2]);
      yaw = std::atan2(-M.m[0][2], l);
      roll = std::atan2(M.m[0][1], M.m[0][0]);
    }
    // Position is in row 3 of the matrix. An m[0][0] of 0 with an m[0][1] of 1 gives a roll of 90
    // here.
    const double v[7] = {M.m[3][0], M.m[3][1], M.m[3][2], pitch * kDeg, yaw * kDeg, roll * kDeg, fov * kDeg};
    // One code serves all seven channels, since the key is the frame's planar key and not a key on
    // a single pose value.
    const uint8_t code = IsPlnKeyed(axs, tracker, t) ? kCurveKey : kCurveValue;
    for (int32_t c = 0; c < 7; ++c) {
      out[c]->values[t - f0] = static_cast<float>(v[c]);
      out[c]->codes[t - f0] = code;
    }
  }
  return out.Count();
}


// ---------------------------------------------------------------- crosshairs

void ChannelCrosshair::GetName(Str& out) { out.Assign("Crosshairs"); }

bool ChannelCrosshair::GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t* attribute) {
  *code = kChanCodeCrosshair;
  *table = A_TRACKER;
  *row = tracker;
  *attribute = TRACKER_XHAIR;
  return true;
}

int32_t ChannelCrosshair::NumChannels() { return 4; }
void ChannelCrosshair::ChannelName(int32_t channel, Str& out) {
  out.Assign(channel >= 0 && channel < 4 ? kCross[channel].name : "???");
}

bool ChannelCrosshair::IsChannelPresent(int32_t channel) {
  return channel >= 0 && channel < 4 && Axs().HasTrkCrosshair(channel / 2, tracker);
}

// The U channel of a line leads its group: channels 2 and 3 both give 2.
int32_t ChannelCrosshair::ChannelGroup(int32_t channel) { return channel >= 0 && channel < 4 ? (channel / 2) * 2 : -1; }

void ChannelCrosshair::GroupName(int32_t channel, Str& out) {
  if (channel == 0 || channel == 1)
    out.Assign("Horizontalish");
  else if (channel == 2 || channel == 3)
    out.Assign("Verticalish");
  else
    ChannelName(channel, out);
}

// U and V of a line share one key, so only the leading channel of an existing line reports keys.
bool ChannelCrosshair::ChannelHasKeys(int32_t channel) {
  return (channel == 0 || channel == 2) && Axs().HasTrkCrosshair(channel / 2, tracker);
}

int32_t ChannelCrosshair::ChannelKind(int32_t) { return 1; }
int32_t ChannelCrosshair::ChannelId(int32_t channel) { return ChannelIdBase(16, 4, channel); }
int32_t ChannelCrosshair::ChannelColorIndex(int32_t channel) {
  return channel >= 0 && channel < 4 ? kCross[channel].color : 0;
}

// Appends curves only for lines the tracker has, so the count is 0, 2 or 4 and a position in out
// is not a channel number: with just the second line, out[0] is channel 2.
int32_t ChannelCrosshair::GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) {
  int32_t f0, f1;
  ClipToShot(first, last, f0, f1);
  out.DeleteAll();
  SceneDoc& doc = *document;
  for (int32_t line = 0; line < 2; ++line) {
    if (!Axs().HasTrkCrosshair(line, tracker)) continue;
    ChannelCurve* cu = NewCurve(2 * line, kCross[2 * line].key);
    ChannelCurve* cv = NewCurve(2 * line + 1, kCross[2 * line + 1].key);
    cu->Resize(f0, f1);
    cv->Resize(f0, f1);
    objkeys::KeyTrack track(doc, A_TRACKER, tracker, TRACKER_XHAIR + line, 2);
    for (int32_t t = f0; t <= f1; ++t) {
      double v[2];
      track.Value2(t, v);
      cu->values[t - f0] = static_cast<float>(v[0]);
      cv->values[t - f0] = static_cast<float>(v[1]);
      cu->codes[t - f0] = cv->codes[t - f0] = track.KeyAt(t) ? kCurveKey : kCurveValue;
    }
    out.Append(cu);
    out.Append(cv);
  }
  return out.Count();
}

// A key holds both coordinates, so the curve is evaluated at the frame first and the other
// coordinate is written back unchanged. On an unkeyed frame this makes a new key.
void ChannelCrosshair::SetChannelValue(int32_t channel, int32_t frame, double value) {
  if (channel < 0 || channel >= 4 || !IsFrameInRange(frame)) return;
  GenKeyCurve line(document, 2, A_TRACKER, tracker, TRACKER_XHAIR + channel / 2);
  double v[2] = {0, 0};
  line.Eval2(frame, v);
  v[channel % 2] = value;
  line.SetKey2(frame, v[0], v[1]);
}

int32_t ChannelCrosshair::GetKeyType(int32_t channel, int32_t frame) {
  if (channel < 0 || channel >= 4 || !IsFrameInRange(frame)) return -1;
  return objkeys::KeyTypeIn(*document, A_TRACKER, tracker, TRACKER_XHAIR + channel / 2, frame);
}

// The type belongs to the key of the line, so setting it through U changes V as well.
void ChannelCrosshair::SetKeyType(int32_t channel, int32_t frame, int32_t type) {
  if (channel < 0 || channel >= 4 || !IsFrameInRange(frame)) return;
  objkeys::RewriteKeyTypeIn(*document, A_TRACKER, tracker, TRACKER_XHAIR + channel / 2, frame, type);
}

// Removes the key of the line, which takes U and V together; the line's other channel needs no
// call of its own.
void ChannelCrosshair::DeleteKey(int32_t channel, int32_t frame) {
  if (channel < 0 || channel >= 4 || !IsFrameInRange(frame)) return;
  const int32_t line = channel / 2;
  if (!Axs().IsTrkCrosshairKeyed(line, tracker, frame)) return;
  GenKeyCurve(document, 2, A_TRACKER, tracker, TRACKER_XHAIR + line).DeleteKeys(frame, 0, false);
}

}  // namespace zv
