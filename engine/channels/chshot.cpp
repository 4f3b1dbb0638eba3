/*
 * Presents a shot's settings as channels: a skip-frame track on the shot row, and lens, filter and
 * stabilizer rows below it. Small tables tie channel numbers to key lists of A_SHOT, and GetCurves
 * samples those lists while the set, delete and key-type methods write to them. The lens and
 * filter rows pass frames through Shift on the way to most lists, whereas the field of view and
 * the stabilizer use frames as they are. Angles are stored in radians and shown in degrees, so
 * each read has a matching inverse conversion on write.
 */
#include "channels/chshot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "channels/chroto.h"
#include "lens/lensparms.h"
#include "scene/doc.h"
#include "scene/objtab.h"
#include "scene/shotprep.h"
#include "scene/shotpre.h"
#include "scenedb/genkey.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace zv {

namespace {

// 180/pi, and below it pi/180. Reads multiply by the first and writes by the second, so a value
// shown and set again comes back unchanged apart from rounding.
constexpr double kDeg = 57.29577951308232;
constexpr double kRad = 0.017453292519943295;

// An attribute that is not a list has no keys to search. The helpers below test this before they
// call FindKeyAt.
bool HasList(const SceneDb& db, int32_t shot, int32_t attr) { return ShotRow(db, shot).Type(attr) == DT_LIS; }

// Whether a key of a one-component list lies exactly at the frame.
bool KeyAt(const SceneDb& db, int32_t shot, int32_t attr, int32_t frame) {
  return HasList(db, shot, attr) && FindKeyAt(db, A_SHOT, shot, attr, frame) >= 0;
}

// A key list sampled over a range: one curve holds the list's evaluations.
struct ListSampler {
  // The curve is built only if the list exists; otherwise the pointer stays null and the other
  // methods rely on present to avoid it. The member present is declared before curve and set in
  // the initializer list, so the body can test it.
  ListSampler(SceneDoc& doc, int32_t shot, int32_t attr, int32_t nc) : present(HasList(doc, shot, attr)) {
    if (present) curve = std::make_unique<GenKeyCurve>(&doc, nc, A_SHOT, shot, attr);
  }
  double Eval1(int32_t f) { return present ? curve->Eval1(f) : 0.0; }
  // Both components are zeroed first, so a missing list gives 0, 0 and not the caller's old
  // contents.
  void Eval2(int32_t f, double* v) {
    v[0] = v[1] = 0.0;
    if (present) curve->Eval2(f, v);
  }
  // Binary search, which needs the keys sorted by ascending frame. With keys at 0, 10 and 20,
  // frame 10 matches, frame 12 lands on the key at 20 and fails the equality test, and frame 25
  // reaches the end.
  bool Key(int32_t f) {
    if (!present || curve->nkeys == 0) return false;
    const GenKey* k = curve->keys;
    const GenKey* e = k + curve->nkeys;
    const GenKey* it = std::lower_bound(k, e, f, [](const GenKey& a, int32_t fr) { return a.frame < fr; });
    return it != e && it->frame == f;
  }
  bool present;
  std::unique_ptr<GenKeyCurve> curve;
};

}  // namespace

// Returns -1 both when the attribute is no list and when no key lies at the frame. The frame must
// already be in list terms, that is, shifted by the caller where that applies.
int32_t ShotKeyTypeAt(SceneDb& db, int32_t shot, int32_t attr, int32_t frame) {
  if (!HasList(db, shot, attr)) return -1;
  const int32_t i = FindKeyAt(db, A_SHOT, shot, attr, frame);
  if (i < 0) return -1;
  return ShotRow(db, shot).Key(attr, i).keytype;
}

// Changes an existing key only. The whole key is read, its type replaced and the key put back at
// the same index, so its frame and values stay as they were.
void RewriteShotKeyType(SceneDb& db, int32_t shot, int32_t attr, int32_t frame, int32_t type) {
  if (!HasList(db, shot, attr)) return;
  const int32_t i = FindKeyAt(db, A_SHOT, shot, attr, frame);
  if (i < 0) return;
  GenKey k = ShotRow(db, shot).Key(attr, i);
  k.keytype = type;
  ShotEdit(db, shot).SetKey(attr, i, k);
}

ChannelNode* MakeChannelShot(ChannelContext* ctx, int32_t shot, int32_t cameraObject) {
  return new ChannelShot(ctx, shot, cameraObject);
}

// ---------------------------------------------------------------- shot row

ChannelShot::ChannelShot(ChannelContext* ctx, int32_t shot, int32_t cameraObject)
    : ChannelNode(ctx), shot(shot), cameraObject(cameraObject) {}

// The row is named after the camera object and not the shot: an object called "Cam1" gives "Cam1
// Shot".
void ChannelShot::GetName(Str& out) {
  out.Clear();
  SceneDoc& doc = *document;
  out.Assign(ObjectRow(doc, cameraObject).Name().c_str());
  out.Append(" Shot");
}

bool ChannelShot::GetAddress(int32_t*, int32_t* table, int32_t* row, int32_t*) {
  *table = A_SHOT;
  *row = shot;
  return true;
}

int32_t ChannelShot::NumChildren() { return SHOTKID_COUNT; }

ChannelNode* ChannelShot::MakeChild(int32_t i) {
  // SHOT_INTLC values 1 and 2 count as interlaced. The answer is passed to the filter, lens, color
  // and ROI rows when they are made, so an existing child keeps its setting if the attribute
  // changes later.
  const int32_t mode = ShotRow(*document, shot).Int(SHOT_INTLC, 0);
  const bool fields = mode == 1 || mode == 2;
  switch (i) {
    case SHOTKID_FILTER: return new ChannelShotFilter(context, shot, fields);
    case SHOTKID_LENS: return new ChannelShotLens(context, shot, fields);
    case SHOTKID_COLOR: return new ChannelShotColor(context, shot, fields);
    case SHOTKID_ROI: return new ChannelShotROI(context, shot, fields);
    case SHOTKID_STAB: return new ChannelShotStab(context, shot);
    case SHOTKID_RES: return new ChannelShotRes(context, shot);
    case SHOTKID_ROTO: return new RotoFork(context, shot);
    default: return nullptr;
  }
}

int32_t ChannelShot::NumChannels() { return 1; }
void ChannelShot::ChannelName(int32_t channel, Str& out) { out.Assign(channel == 0 ? "Skip Frame" : "???"); }
int32_t ChannelShot::ChannelId(int32_t channel) { return ChannelIdBase(3, 1, channel); }
int32_t ChannelShot::ChannelColorIndex(int32_t channel) { return channel == 0 ? 149 : 0; }

int32_t ChannelShot::GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) {
  out.SetCount(1);
  // Set to null before the range test, so an invalid shot leaves CompactCurves an empty slot and
  // not a stray pointer.
  out[0] = nullptr;
  SceneDoc& doc = *document;
  if (shot < 0 || shot >= TableRows(doc, A_SHOT)) return CompactCurves(out);
  ChannelCurve* c = NewCurve(0, "shskip");
  out[0] = c;
  const int32_t f0 = std::max(first, ShotRow(doc, shot).Start());
  const int32_t f1 = std::min(last, ShotRow(doc, shot).End());
  c->Resize(f0, f1);
  const ShotRow row(doc, shot);
  for (int32_t f = f0; f <= f1; ++f) {
    // Past the end the list's default element stands.
    const char flag = row.ListElem<char>(SHOT_SKIPFRAME, DT_CHAR, f, 0);
    // The flag is both value and key: each skipped frame is marked as a key of its own, and the
    // other frames are plain zeros. Nothing is interpolated between them.
    c->values[f - f0] = flag ? 1.0f : 0.0f;
    c->codes[f - f0] = flag ? kCurveKey : kCurveValue;
  }
  return 1;
}

// The value is ignored. Setting the channel at a frame marks it as skipped whatever number is
// given, and DeleteKey is the way to clear the mark.
void ChannelShot::SetChannelValue(int32_t channel, int32_t frame, double) {
  if (!IsFrameInRange(frame) || channel != 0 || frame < 0) return;
  dirtyChannels |= 1u;
  ShotEdit(*document, shot).SetSkipped(frame, true);
}

void ChannelShot::DeleteKey(int32_t channel, int32_t frame) {
  if (!IsFrameInRange(frame) || channel != 0 || frame < 0) return;
  dirtyChannels |= 1u;
  ShotEdit(*document, shot).SetSkipped(frame, false);
}

// ---------------------------------------------------------------- sub-rows

ChannelShotSub::ChannelShotSub(ChannelContext* ctx, int32_t shot, int32_t code, bool shifted)
    : ChannelNode(ctx), shot(shot), code(code), interlaced(shifted ? 1 : 0) {}

void ChannelShotSub::GetFullName(Str& out) { AppendToParentName(this, out); }
int32_t ChannelShotSub::Flags() { return CHF_DRAWALL | CHF_ALWAYSOPEN | CHF_INCLUDEALL; }
// The sub-rows of a shot share table and row, so the code is what separates them: 0 for filtering,
// 1 for the lens, 4 for the stabilizer.
bool ChannelShotSub::GetAddress(int32_t* c, int32_t* table, int32_t* row, int32_t*) {
  *c = code;
  *table = A_SHOT;
  *row = shot;
  return true;
}
int32_t ChannelShotSub::GetShot() { return shot; }

// Clips the request to the node's frame range, both ends inclusive. Without an overlap f1 ends
// below f0, and the loops of the callers do nothing.
void ChannelShotSub::Range(int32_t first, int32_t last, int32_t& f0, int32_t& f1) {
  int32_t a, b;
  GetFrameRange(a, b);
  f0 = std::max(first, a);
  f1 = std::min(last, b);
}

// ---------------------------------------------------------------- lens

namespace {

// One fixed channel of lens model 1. The scale takes a stored value to the shown one and is
// divided out on write: with 1000, a stored 0.005 shows as 5 and setting 5 stores 0.005 again.
struct ClassicLens {
  const char* name;
  const char* key;
  int32_t attr, kind, color;
  double scale;
  // Takes the database, shot, list frame and stored value, in that order. The frame must be
  // shifted and the scale removed before the call.
  int32_t (*keyFn)(SceneDb&, int32_t, int32_t, double);
  int32_t (*unkeyFn)(SceneDb&, int32_t, int32_t, int32_t);
};

// The position in the table fixes the channel: entry c is channel kLensClassic + c. Moving an
// entry would change which list a channel number edits, and also its id.
const ClassicLens kClassic[6] = {
    {"Quadratic Distort", "shdist", SHOT_PREDISTORT, 12, 152, 1000.0, KeyShotPreDistort, UnkeyShotPreDistort},
    {"Cubic Distort", "shcubic", SHOT_PRECUBIC, 28, 208, 1000.0, KeyShotPreCubic, UnkeyShotPreCubic},
    {"Quartic Distort", "shquartic", SHOT_PREQUARTIC, 38, 341, 1000.0, KeyShotPreQuartic, UnkeyShotPreQuartic},
    {"Scale", "shscale", SHOT_PRESCALE, 13, 153, 1.0, KeyShotPreScale, UnkeyShotPreScale},
    {"Vertical Scale", "shvscale", SHOT_PREVSCALE, 13, 345, 1.0, KeyShotPreVScale, UnkeyShotPreVScale},
    {"Eccentricity", "sheccentric", SHOT_PREECCENTRIC, 13, 346, 1.0, KeyShotPreEccentric, UnkeyShotPreEccentric},
};

// Channel layout: field of view 0, focal length 1, the six table entries 2 to 7, model parameters
// from 8. The start of the parameters must stay at 2 plus the table size, since the range tests
// index kClassic with channel - 2.
constexpr int32_t kLensFov = 0, kLensFocal = 1, kLensClassic = 2, kLensAdv = 8;

}  // namespace

ChannelShotLens::ChannelShotLens(ChannelContext* ctx, int32_t shot, bool shifted)
    : ChannelShotSub(ctx, shot, 1, shifted) {}

int32_t ChannelShotLens::Model() { return GetShotPreLensType(*document, shot); }
int32_t ChannelShotLens::ParmCount() { return ShotLensParmCount(Model()); }
// Two parameters are angles, number 22 of model 3 and number 13 of model 5. They are shown in
// degrees and keyed in radians; the others pass through with a factor of 1.
double ChannelShotLens::AngleScale(int32_t i) {
  const int32_t m = Model();
  return (m == 3 && i == 22) || (m == 5 && i == 13) ? kDeg : 1.0;
}

void ChannelShotLens::GetName(Str& out) { out.Assign("Lens"); }
int32_t ChannelShotLens::NumChannels() { return kChannels; }

// Model 1 shows the six fixed channels, other models show their own parameters, never both. For a
// model with 5 parameters, channels 8 to 12 are present, within the limit of kChannels.
bool ChannelShotLens::IsChannelPresent(int32_t channel) {
  if (channel == kLensFov || channel == kLensFocal) return true;
  if (channel >= kLensClassic && channel < kLensAdv) return Model() == 1;
  if (channel >= kLensAdv && channel < kChannels) return Model() != 1 && channel - kLensAdv < ParmCount();
  return false;
}

void ChannelShotLens::ChannelName(int32_t channel, Str& out) {
  if (channel == kLensFov) return out.Assign("Field of View");
  if (channel == kLensFocal) return out.Assign("Focal Length");
  if (channel >= kLensClassic && channel < kLensAdv) return out.Assign(kClassic[channel - kLensClassic].name);
  const char* name = nullptr;
  // Asked only for present channels, so the parameter index is within the model's count. A null
  // name falls back to the placeholder.
  if (IsChannelPresent(channel)) name = LensParmName(Model(), channel - kLensAdv);
  out.Assign(name ? name : "???");
}

int32_t ChannelShotLens::ChannelKind(int32_t channel) {
  if (channel == kLensFov) return 9;
  if (channel == kLensFocal) return 14;
  if (channel >= kLensClassic && channel < kLensAdv) return kClassic[channel - kLensClassic].kind;
  if (!IsChannelPresent(channel)) return 0;
  // The exact comparison works because AngleScale returns either the literal 1.0 or kDeg, never a
  // computed value.
  return AngleScale(channel - kLensAdv) != 1.0 ? 42 : 41;
}

int32_t ChannelShotLens::ChannelId(int32_t channel) { return ChannelIdBase(4, kChannels, channel); }

int32_t ChannelShotLens::ChannelColorIndex(int32_t channel) {
  if (channel == kLensFov) return 150;
  if (channel == kLensFocal) return 151;
  if (channel >= kLensClassic && channel < kLensAdv) return kClassic[channel - kLensClassic].color;
  if (!IsChannelPresent(channel)) return 0;
  // Parameters reuse the colors of channels 0 to 7 in turn: channel 8 takes that of channel 0,
  // channel 10 that of channel 2, channel 16 starts over. The argument is always below kLensAdv,
  // so the call recurses only once.
  return ChannelColorIndex((channel - kLensAdv) % 8);
}

// Focal length is computed from the field of view list and has no keys of its own to report.
bool ChannelShotLens::ChannelHasKeys(int32_t channel) { return channel != kLensFocal && IsChannelPresent(channel); }

int32_t ChannelShotLens::GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) {
  out.SetCount(kChannels);
  // Slots start as null because the model decides which channels get a curve. The resize loop
  // skips the empty ones, and CompactCurves receives the table at the end.
  for (int32_t c = 0; c < kChannels; ++c) out[c] = nullptr;
  SceneDoc& doc = *document;
  if (shot < 0 || shot >= TableRows(doc, A_SHOT)) return CompactCurves(out);
  const int32_t m = Model();
  const int32_t n = ShotLensParmCount(m);
  out[kLensFov] = NewCurve(kLensFov, "shfov");
  out[kLensFocal] = NewCurve(kLensFocal, "shflen");
  if (m == 1) {
    for (int32_t c = 0; c < 6; ++c) out[kLensClassic + c] = NewCurve(kLensClassic + c, kClassic[c].key);
  } else {
    // Bounded twice: by the model's parameter count and by the fixed number of channel slots, so a
    // larger model cannot write past out.
    for (int32_t i = 0; i < n && kLensAdv + i < kChannels; ++i) {
      char key[24];
      std::snprintf(key, sizeof key, "shadvparm%d", static_cast<int>(i));
      out[kLensAdv + i] = NewCurve(kLensAdv + i, key);
    }
  }
  int32_t f0, f1;
  Range(first, last, f0, f1);
  const double w = context->forms.objects.ShotPaddedPlateWidth(doc, shot);
  for (int32_t c = 0; c < kChannels; ++c)
    if (out[c]) out[c]->Resize(f0, f1);

  // Sampled at the frame itself, without Shift. SetChannelValue and ListOf treat this list the
  // same way, so marks and edits meet on the same frame.
  ListSampler fov(doc, shot, SHOT_GYRO_FIXFOV, 1);
  for (int32_t f = f0; f <= f1; ++f) {
    const double v = fov.Eval1(f);
    const uint8_t code = fov.Key(f) ? kCurveKey : kCurveValue;
    out[kLensFov]->values[f - f0] = static_cast<float>(v * kDeg);
    out[kLensFov]->codes[f - f0] = code;
    // Focal length is half the plate width over the tangent of half the angle: a width of 36 at 90
    // degrees gives 18 / tan(45 degrees) = 18. It takes the key code of the field of view, as both
    // show one list.
    out[kLensFocal]->values[f - f0] = static_cast<float>(w * 0.5 / std::tan(v * 0.5));
    out[kLensFocal]->codes[f - f0] = code;
  }
  // Reads a list at the shifted frame but stores at the unshifted index. On an interlaced shot
  // only even frames can be marked as keys: frame 7 gets a plain value code even if the list has a
  // key at Shift(7).
  auto sample = [&](ChannelCurve* c, int32_t attr, double scale) {
    ListSampler s(doc, shot, attr, 1);
    for (int32_t f = f0; f <= f1; ++f) {
      const int32_t at = Shift(f);
      c->values[f - f0] = static_cast<float>(s.Eval1(at) * scale);
      c->codes[f - f0] = (interlaced && (f & 1)) ? kCurveValue : s.Key(at) ? kCurveKey : kCurveValue;
    }
  };
  if (m == 1) {
    for (int32_t c = 0; c < 6; ++c) sample(out[kLensClassic + c], kClassic[c].attr, kClassic[c].scale);
  } else {
    for (int32_t i = 0; i < n && kLensAdv + i < kChannels; ++i) {
      ChannelCurve* c = out[kLensAdv + i];
      if (HasList(doc, shot, SHOT_ADVPARM0 + i)) {
        sample(c, SHOT_ADVPARM0 + i, AngleScale(i));
      } else {
        // A list the scene lacks reads as the model's default.
        for (int32_t f = f0; f <= f1; ++f) {
          c->values[f - f0] = static_cast<float>(GetShotAdvParm(doc, i, shot, Shift(f)) * AngleScale(i));
          c->codes[f - f0] = kCurveValue;
        }
      }
    }
  }
  return CompactCurves(out);
}

// Translates a channel and frame into the list and list frame that hold its key, so that the
// key-type and delete methods agree with SetChannelValue. On false, attr and at are left unset and
// must not be read.
bool ChannelShotLens::ListOf(int32_t channel, int32_t frame, int32_t& attr, int32_t& at) {
  if (channel == kLensFov || channel == kLensFocal) {
    attr = SHOT_GYRO_FIXFOV;
    at = frame;
    return true;
  }
  if (channel >= kLensClassic && channel < kLensAdv) {
    attr = kClassic[channel - kLensClassic].attr;
    at = Shift(frame);
    return true;
  }
  if (channel >= kLensAdv && channel < kChannels && channel - kLensAdv < ParmCount()) {
    attr = SHOT_ADVPARM0 + channel - kLensAdv;
    at = Shift(frame);
    return true;
  }
  return false;
}

void ChannelShotLens::SetChannelValue(int32_t channel, int32_t frame, double value) {
  if (!IsFrameInRange(frame)) return;
  // The bit is set before the channel is matched, so a channel number that keys nothing still
  // marks the node as changed.
  if (channel >= 0) dirtyChannels |= 1u << (channel & 31);
  SceneDoc& doc = *document;
  if (channel == kLensFov) {
    KeyShotGyroFixFov(doc, shot, frame, value * kRad);
  } else if (channel == kLensFocal) {
    const double w = context->forms.objects.ShotPaddedPlateWidth(doc, shot);
    // Inverse of the formula in GetCurves: width 36 and focal length 18 give 2 * atan(1), or 90
    // degrees in radians. The edit therefore writes a field of view key.
    KeyShotGyroFixFov(doc, shot, frame, 2.0 * std::atan(w * 0.5 / value));
  } else if (channel >= kLensClassic && channel < kLensAdv) {
    const ClassicLens& l = kClassic[channel - kLensClassic];
    l.keyFn(doc, shot, Shift(frame), value / l.scale);
  } else if (channel >= kLensAdv && channel < kChannels && channel - kLensAdv < ParmCount()) {
    const int32_t i = channel - kLensAdv;
    // The parameter count is tested above with the current model, so i is valid for the key call.
    // Dividing by the angle scale brings degrees back to radians.
    KeyShotAdvParm(doc, i, shot, Shift(frame), value / AngleScale(i));
  }
}

// Field of view and focal length answer alike because ListOf sends both to the same list. A
// channel without a list gives -1, as does a frame without a key.
int32_t ChannelShotLens::GetKeyType(int32_t channel, int32_t frame) {
  int32_t attr, at;
  if (!IsFrameInRange(frame) || !ListOf(channel, frame, attr, at)) return -1;
  return ShotKeyTypeAt(*document, shot, attr, at);
}

void ChannelShotLens::SetKeyType(int32_t channel, int32_t frame, int32_t type) {
  if (!IsFrameInRange(frame)) return;
  if (channel >= 0) dirtyChannels |= 1u << (channel & 31);
  int32_t attr, at;
  if (ListOf(channel, frame, attr, at)) RewriteShotKeyType(*document, shot, attr, at, type);
}

void ChannelShotLens::DeleteKey(int32_t channel, int32_t frame) {
  if (!IsFrameInRange(frame)) return;
  if (channel >= 0) dirtyChannels |= 1u << (channel & 31);
  SceneDoc& doc = *document;
  int32_t attr, at;
  // The order matters: ListOf has to succeed first, because the later tests use the attr and at it
  // fills in. Past this point a key is known to exist at that frame.
  if (!ListOf(channel, frame, attr, at) || !HasList(doc, shot, attr) || FindKeyAt(doc, A_SHOT, shot, attr, at) < 0)
    return;
  // Open-ended tests are enough here, since ListOf has already rejected negative numbers and
  // parameters beyond the model's count. Deleting on the focal length channel removes the field of
  // view key.
  if (channel == kLensFov || channel == kLensFocal)
    UnkeyShotGyroFixFov(doc, shot, at, 0);
  else if (channel < kLensAdv)
    kClassic[channel - kLensClassic].unkeyFn(doc, shot, at, 0);
  else
    UnkeyShotAdvParm(doc, channel - kLensAdv, shot, at, 0);
}

// ---------------------------------------------------------------- filtering

namespace {

// Leaner than the lens table: there is no scale because values are stored as shown, and no kind
// because the five channels share one.
struct FilterChannel {
  const char* name;
  const char* key;
  int32_t attr, color;
  int32_t (*keyFn)(SceneDb&, int32_t, int32_t, double);
  int32_t (*unkeyFn)(SceneDb&, int32_t, int32_t, int32_t);
};

// The index is the channel number, used directly in curves, edits and ids. The number of entries
// must match FilterIndex and the literal 5 used in the methods below.
const FilterChannel kFilter[5] = {
    {"Blur", "fltblur", SHOT_PREBLUR, 371, KeyShotPreBlur, UnkeyShotPreBlur},
    {"High-Pass", "flthipass", SHOT_PREHIPASS, 374, KeyShotPreHiPass, UnkeyShotPreHiPass},
    {"Denoise", "fltdenoise", SHOT_PREDENOISE, 375, KeyShotPreDenoise, UnkeyShotPreDenoise},
    {"Luma Blur", "fltlublur", SHOT_PRELUMABLUR, 372, KeyShotPreLumaBlur, UnkeyShotPreLumaBlur},
    {"Chroma Blur", "fltcrblur", SHOT_PRECHROMABLUR, 373, KeyShotPreChromaBlur, UnkeyShotPreChromaBlur},
};

bool FilterIndex(int32_t c) { return c >= 0 && c < 5; }

}  // namespace

ChannelShotFilter::ChannelShotFilter(ChannelContext* ctx, int32_t shot, bool shifted)
    : ChannelShotSub(ctx, shot, 0, shifted) {}

void ChannelShotFilter::GetName(Str& out) { out.Assign("Filtering"); }
int32_t ChannelShotFilter::NumChannels() { return 5; }
void ChannelShotFilter::ChannelName(int32_t channel, Str& out) {
  out.Assign(FilterIndex(channel) ? kFilter[channel].name : "???");
}
int32_t ChannelShotFilter::ChannelKind(int32_t channel) { return FilterIndex(channel) ? 39 : 0; }
int32_t ChannelShotFilter::ChannelId(int32_t channel) { return ChannelIdBase(20, 5, channel); }
int32_t ChannelShotFilter::ChannelColorIndex(int32_t channel) { return FilterIndex(channel) ? kFilter[channel].color : 0; }

int32_t ChannelShotFilter::GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) {
  out.SetCount(5);
  for (int32_t c = 0; c < 5; ++c) out[c] = nullptr;
  SceneDoc& doc = *document;
  if (shot < 0 || shot >= TableRows(doc, A_SHOT)) return CompactCurves(out);
  int32_t f0, f1;
  Range(first, last, f0, f1);
  for (int32_t c = 0; c < 5; ++c) {
    ChannelCurve* cv = out[c] = NewCurve(c, kFilter[c].key);
    cv->Resize(f0, f1);
    // Each channel has its own list, so a sampler is made per pass. A missing list gives a flat
    // zero curve without keys.
    ListSampler s(doc, shot, kFilter[c].attr, 1);
    for (int32_t f = f0; f <= f1; ++f) {
      const int32_t at = Shift(f);
      cv->values[f - f0] = static_cast<float>(s.Eval1(at));
      // Same rule as for the lens: on an interlaced shot odd frames show a value but are not
      // marked as keys.
      cv->codes[f - f0] = (interlaced && (f & 1)) ? kCurveValue : s.Key(at) ? kCurveKey : kCurveValue;
    }
  }
  return CompactCurves(out);
}

void ChannelShotFilter::SetChannelValue(int32_t channel, int32_t frame, double value) {
  if (!IsFrameInRange(frame)) return;
  if (channel >= 0) dirtyChannels |= 1u << (channel & 31);
  // Negative amounts are raised to zero before keying, so entering -2 stores a key of 0. The key
  // goes to the shifted frame, where GetCurves looks for it.
  if (FilterIndex(channel)) kFilter[channel].keyFn(*document, shot, Shift(frame), std::max(0.0, value));
}

int32_t ChannelShotFilter::GetKeyType(int32_t channel, int32_t frame) {
  if (!IsFrameInRange(frame) || !FilterIndex(channel)) return -1;
  return ShotKeyTypeAt(*document, shot, kFilter[channel].attr, Shift(frame));
}

void ChannelShotFilter::SetKeyType(int32_t channel, int32_t frame, int32_t type) {
  if (!IsFrameInRange(frame)) return;
  if (channel >= 0) dirtyChannels |= 1u << (channel & 31);
  if (FilterIndex(channel)) RewriteShotKeyType(*document, shot, kFilter[channel].attr, Shift(frame), type);
}

void ChannelShotFilter::DeleteKey(int32_t channel, int32_t frame) {
  if (!IsFrameInRange(frame)) return;
  if (channel >= 0) dirtyChannels |= 1u << (channel & 31);
  // The unkey function is called only when a key lies exactly at the shifted frame, so deleting
  // between keys leaves the list alone.
  if (FilterIndex(channel) && KeyAt(*document, shot, kFilter[channel].attr, Shift(frame)))
    kFilter[channel].unkeyFn(*document, shot, Shift(frame), 0);
}

// ---------------------------------------------------------------- stabiliser in

namespace {

// Has no key functions, unlike the filter table: the first two channels share a two-component
// list, so edits go through a switch.
struct StabChannel {
  const char* name;
  const char* key;
  int32_t attr, kind, color;
};

// Delta U and Delta V name the same attribute, as the two components of one key. The channel
// number 0 or 1 doubles as the component index in SetChannelValue.
const StabChannel kStab[5] = {
    {"Delta U", "shdx", SHOT_GYRO_FIXMOT, 19, 160}, {"Delta V", "shdy", SHOT_GYRO_FIXMOT, 19, 161},
    {"Delta Rot", "shdr", SHOT_GYRO_FIXROT, 20, 162}, {"Delta Zoom", "shds", SHOT_GYRO_FIXSCL, 21, 163},
    {"Cut Frequency", "shfrq", SHOT_GYRO_FREQ, 33, 340},
};

bool StabIndex(int32_t c) { return c >= 0 && c < 5; }

}  // namespace

// Passes false for the shift, so this row works in plain frames even on an interlaced shot.
// MakeChild accordingly hands it no interlace flag.
ChannelShotStab::ChannelShotStab(ChannelContext* ctx, int32_t shot) : ChannelShotSub(ctx, shot, 4, false) {}

void ChannelShotStab::GetName(Str& out) { out.Assign("Stabilizer In"); }
int32_t ChannelShotStab::NumChannels() { return 5; }
void ChannelShotStab::ChannelName(int32_t channel, Str& out) {
  out.Assign(StabIndex(channel) ? kStab[channel].name : "???");
}
int32_t ChannelShotStab::ChannelGroup(int32_t channel) { return channel == 0 || channel == 1 ? 0 : -1; }
int32_t ChannelShotStab::ChannelKind(int32_t channel) { return StabIndex(channel) ? kStab[channel].kind : 0; }
int32_t ChannelShotStab::ChannelId(int32_t channel) { return ChannelIdBase(7, 5, channel); }
int32_t ChannelShotStab::ChannelColorIndex(int32_t channel) { return StabIndex(channel) ? kStab[channel].color : 0; }
void ChannelShotStab::GroupName(int32_t channel, Str& out) {
  if (channel == 0 || channel == 1)
    out.Assign("Delta Pos");
  else
    ChannelName(channel, out);
}
// Delta U stands for the shared position key, so Delta V reports none of its own.
bool ChannelShotStab::ChannelHasKeys(int32_t channel) { return channel != 1; }

int32_t ChannelShotStab::GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) {
  out.SetCount(5);
  for (int32_t c = 0; c < 5; ++c) out[c] = nullptr;
  SceneDoc& doc = *document;
  if (shot < 0 || shot >= TableRows(doc, A_SHOT)) return CompactCurves(out);
  int32_t f0, f1;
  Range(first, last, f0, f1);
  for (int32_t c = 0; c < 5; ++c) {
    out[c] = NewCurve(c, kStab[c].key);
    out[c]->Resize(f0, f1);
  }
  // The motion list is sampled here with two components per key, while the other three channels
  // use their own getters in the loop.
  ListSampler mot(doc, shot, SHOT_GYRO_FIXMOT, 2);
  for (int32_t f = f0; f <= f1; ++f) {
    const int32_t k = f - f0;
    double uv[2];
    mot.Eval2(f, uv);
    const uint8_t mcode = FindShotGyroFixMotKey(doc, shot, f) >= 0 ? kCurveKey : kCurveValue;
    out[0]->values[k] = static_cast<float>(uv[0] * kDeg);
    out[1]->values[k] = static_cast<float>(uv[1] * kDeg);
    // One key holds both components, so U and V are marked on the same frames.
    out[0]->codes[k] = out[1]->codes[k] = mcode;
    out[2]->values[k] = static_cast<float>(GetShotGyroFixRot(doc, shot, f) * kDeg);
    out[2]->codes[k] = FindShotGyroFixRotKey(doc, shot, f) >= 0 ? kCurveKey : kCurveValue;
    // Zoom, and the cut frequency below, are shown as stored; only motion and rotation are turned
    // into degrees.
    out[3]->values[k] = static_cast<float>(GetShotGyroFixScl(doc, shot, f));
    out[3]->codes[k] = FindShotGyroFixSclKey(doc, shot, f) >= 0 ? kCurveKey : kCurveValue;
    out[4]->values[k] = static_cast<float>(GetShotGyroFreq(doc, shot, f));
    out[4]->codes[k] = FindShotGyroFreqKey(doc, shot, f) >= 0 ? kCurveKey : kCurveValue;
  }
  return CompactCurves(out);
}

void ChannelShotStab::SetChannelValue(int32_t channel, int32_t frame, double value) {
  if (!IsFrameInRange(frame)) return;
  if (channel >= 0) dirtyChannels |= 1u << (channel & 31);
  SceneDoc& doc = *document;
  switch (channel) {
    case 0:
    case 1: {
      // Keys carry U and V together, so both are evaluated at the frame first and one is replaced.
      // Setting Delta U to 1 where the curve reads (0, 0.02) writes (0.01745, 0.02), which leaves
      // V at its curve value but gives it a key there too.
      GenKeyCurve mot(&doc, 2, A_SHOT, shot, SHOT_GYRO_FIXMOT);
      double uv[2] = {0.0, 0.0};
      mot.Eval2(frame, uv);
      uv[channel] = value * kRad;
      mot.SetKey2(frame, uv[0], uv[1]);
      break;
    }
    case 2: KeyShotGyroFixRot(doc, shot, frame, value * kRad); break;
    case 3: KeyShotGyroFixScl(doc, shot, frame, value); break;
    case 4: KeyShotGyroFreq(doc, shot, frame, value); break;
    default: break;
  }
}

int32_t ChannelShotStab::GetKeyType(int32_t channel, int32_t frame) {
  if (!IsFrameInRange(frame) || !StabIndex(channel)) return -1;
  // Delta U and Delta V return the same type, as they look up the same key. SetKeyType likewise
  // changes it for both.
  return ShotKeyTypeAt(*document, shot, kStab[channel].attr, frame);
}

void ChannelShotStab::SetKeyType(int32_t channel, int32_t frame, int32_t type) {
  if (!IsFrameInRange(frame)) return;
  if (channel >= 0) dirtyChannels |= 1u << (channel & 31);
  if (StabIndex(channel)) RewriteShotKeyType(*document, shot, kStab[channel].attr, frame, type);
}

void ChannelShotStab::DeleteKey(int32_t channel, int32_t frame) {
  if (!IsFrameInRange(frame)) return;
  if (channel >= 0) dirtyChannels |= 1u << (channel & 31);
  SceneDoc& doc = *document;
  // Guards the switch: an unknown channel or a frame without a key returns before an unkey
  // function is called.
  if (!StabIndex(channel) || !KeyAt(doc, shot, kStab[channel].attr, frame)) return;
  switch (channel) {
    case 0:
    // Removes the shared motion key, so deleting on either position channel takes the key from
    // both.
    case 1: UnkeyShotGyroFixMot(doc, shot, frame, 0); break;
    case 2: UnkeyShotGyroFixRot(doc, shot, frame, 0); break;
    case 3: UnkeyShotGyroFixScl(doc, shot, frame, 0); break;
    case 4: UnkeyShotGyroFreq(doc, shot, frame, 0); break;
    default: break;
  }
}

}  // namespace zv
