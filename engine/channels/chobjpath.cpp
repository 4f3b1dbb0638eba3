// Path, lock and joint nodes under a camera or object row.
#include <algorithm>
#include <cmath>
#include <string>

#include "channels/chobject.h"
#include "channels/chobjkeys.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/geohkeys.h"
#include "scene/objaxs.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"
#include "solver/handed.h"

namespace zv {

using namespace objkeys;

namespace {

// Path keys and field-of-view samples are handled in radians, while channel values are in degrees.
// An edit multiplies by kToRad and a curve by kToDeg, so a typed 90 reaches the key as about
// 1.5708.
constexpr double kToDeg = 57.29577951308232;
constexpr double kToRad = 0.017453292519943295;

// A null document counts as no swap, so the node constructors can call this before checking the
// document.
bool AxisSwap(const SceneDoc* doc) { return doc && SceneRow(*doc).Int(SCENE_AXES, 0) != 0; }

// The tables sized by PCH_COUNT are indexed directly by channel, so their entries must keep the
// order of the PCH_ constants. An entry left out of a name table would be a null pointer, not a
// compile error.
constexpr const char* kPathNames[PCH_COUNT] = {"X", "Y", "Z", "Pan angle", "Tilt angle", "Roll angle", "FOV",
                                               "Distance"};
constexpr const char* kLockNames[PCH_COUNT] = {"X", "Y", "Z", "Pan", "Tilt", "Roll", "FOV", "Distance"};
constexpr const char* kSuffix[PCH_COUNT] = {"px", "py", "pz", "rx", "ry", "rz", "fov", "dist"};
constexpr int32_t kPathKinds[PCH_COUNT] = {5, 5, 5, 7, 7, 7, 9, 5};
constexpr int32_t kPathColors[PCH_COUNT] = {135, 136, 137, 138, 139, 140, 141, 216};
constexpr int32_t kLockColors[PCH_COUNT] = {142, 143, 144, 145, 146, 147, 148, 217};

// Path component of channels 0-5 (x, y, z, pan, tilt, roll).
constexpr int32_t kComponent[6] = {0, 1, 2, 4, 3, 5};
// The lock bits and weight indices are looked up after Swapped() has been applied, so they are
// listed in plain axis order and need no Y-up variant.
constexpr int32_t kLockBits[PCH_COUNT] = {AXL_X, AXL_Y, AXL_Z, AXL_PAN, AXL_TILT, AXL_ROLL, AXL_FOV, AXL_DIST};
constexpr int32_t kWeightIndex[PCH_COUNT] = {OKA_X, OKA_Y, OKA_Z, OKA_PAN, OKA_TILT, OKA_ROLL, OKA_FOV, OKA_DIST};

// Y and Z exchanged in a Y-up mode.
int32_t Swapped(int32_t channel, bool swap) {
  // The exchange is its own inverse: applying it twice gives the channel back. Channels other than
  // Y and Z pass through in both modes.
  if (!swap) return channel;
  if (channel == PCH_Y) return PCH_Z;
  if (channel == PCH_Z) return PCH_Y;
  return channel;
}

void Name(const char* const* names, int32_t count, int32_t channel, Str& out) {
  out.Assign(channel >= 0 && channel < count ? names[channel] : "???");
}

// Callers take c_str() of the returned temporary, and that pointer is valid only until the end of
// the full expression containing the call.
std::string KeyText(const char* prefix, const char* suffix) { return std::string(prefix) + suffix; }

double Length(const Vector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

}  // namespace

// ---------------------------------------------------------------- paths

ChannelSubObject::ChannelSubObject(ChannelContext* ctx, int32_t object, int32_t kind)
    : ChannelNode(ctx),
      object(object),
      kind(kind),
      camera(document ? ChannelRootCamera(*document, object) : object),
      axisSwap(AxisSwap(document)) {}

ChannelSubObject::~ChannelSubObject() = default;

// Gives the bit position of a channel within a path key's type and skip flags. Pan (channel 3) is
// component 4 and tilt (channel 4) is component 3; with the axis swap, Y gives 2 and Z gives 1.
// The table has six entries, so callers must limit the channel to X through roll first.
int32_t ChannelSubObject::Component(int32_t channel) const { return kComponent[Swapped(channel, axisSwap)]; }

void ChannelSubObject::GetName(Str& out) {
  static const char* const kNames[3] = {"Seed Path", "Solved Path", "Solved Velocity"};
  out.Assign(kind >= 0 && kind < 3 ? kNames[kind] : "????");
}
void ChannelSubObject::GetFullName(Str& out) { AppendToParentName(this, out); }
int32_t ChannelSubObject::Flags() {
  return kind == 2 ? CHF_DRAWALL | CHF_ALWAYSOPEN | CHF_GROUP : CHF_DRAWALL | CHF_ALWAYSOPEN | CHF_INCLUDEALL;
}

// The kind serves as the address code, which tells apart the nodes sharing one object row. The
// fourth output is left unwritten.
bool ChannelSubObject::GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t*) {
  *code = kind;
  *table = A_OBJECT;
  *row = object;
  return true;
}

int32_t ChannelSubObject::NumChannels() { return PCH_COUNT; }
void ChannelSubObject::ChannelName(int32_t channel, Str& out) { Name(kPathNames, PCH_COUNT, channel, out); }
// For the velocity node, -1 sets every bit of the mask, so its channels start out drawn; the two
// path nodes start with none drawn.
int32_t ChannelSubObject::DefaultDrawnMask() { return kind == 2 ? -1 : 0; }

// Velocities are derived from the solved path and have no storage of their own, so a velocity
// channel resolves to the same channel of the solved sibling. Without a parent or that sibling,
// the node resolves to itself.
bool ChannelSubObject::ResolveChannel(int32_t channel, ChannelNode*& node, int32_t& channelOut) {
  node = this;
  channelOut = channel;
  if (kind == 2 && parent) {
    if (ChannelNode* solved = parent->Child(OBJKID_SOLVED)) node = solved;
  }
  return true;
}

int32_t ChannelSubObject::ChannelKind(int32_t channel) {
  if (channel < 0 || channel >= PCH_COUNT) return 0;
  // The velocity kind is one above the path kind of the same channel: 5 becomes 6, 7 becomes 8 and
  // 9 becomes 10.
  return kPathKinds[channel] + (kind == 2 ? 1 : 0);
}

int32_t ChannelSubObject::ChannelId(int32_t channel) {
  // The seed path shares the solved path's ids while its curves are locked to them.
  const int32_t k = kind == 0 && PrefInt(PREF_lockSeed2Solve) != 0 ? 1 : kind;
  // Each kind takes a block of eight ids: channel 3 of kind 1 is offset 11. Kinds 0 to 2 cover
  // offsets 0 to 23, and the lock node continues from 24 with the same base arguments.
  return ChannelIdBase(2, 48, channel + 8 * k);
}

int32_t ChannelSubObject::ChannelColorIndex(int32_t channel) {
  return channel >= 0 && channel < PCH_COUNT ? kPathColors[channel] : 0;
}
int32_t ChannelSubObject::GetShot() { return ObjectRow(*document, object).Shot(); }

void ChannelSubObject::BeginEdit() {
  // Refreshes the cached root camera, which the FOV branches of the setters use as their row
  // without looking it up again.
  camera = ChannelRootCamera(*document, object);
  // One converter is built here and shared by the value edits that follow, until EndEdit releases
  // it. It has to know whether the object is the root camera itself, hence the comparison.
  converter = std::make_unique<HandedXform>(*document, object == camera, -1);
}

// A path sample is stored as a whole, so changing one channel means reading the key, replacing one
// component and writing it all back. FOV and distance are stored apart from the path and are
// handled first.
void ChannelSubObject::SetChannelValue(int32_t channel, int32_t frame, double value) {
  if (!IsFrameInRange(frame)) return;
  SceneDoc& doc = *document;
  const double r = value * kToRad;
  if (channel == PCH_FOV) {
    dirtyChannels |= 1u << PCH_FOV;
    if (Seed())
      SetObjFovSeed(doc, camera, frame, r, SAMPLE_KEY);
    else
      SetObjFovHist(doc, camera, frame, r, SAMPLE_KEY);
    return;
  }
  if (channel == PCH_DIST) {
    // Distance can be stored only for the seed path, as a distance constraint on the object row.
    // For the other kinds GetCurves computes it from positions, so there is nothing to write.
    dirtyChannels |= 1u << PCH_DIST;
    if (Seed()) KeyObjDistCns(doc, object, frame, value);
    return;
  }
  if (channel < 0 || channel > PCH_ROLL) return;
  dirtyChannels |= 1u << channel;
  // An edit outside BeginEdit still converts in the scene's axis mode.
  std::unique_ptr<HandedXform> local;
  const HandedXform* conv = converter.get();
  if (!conv) {
    local = std::make_unique<HandedXform>(doc, object == ChannelRootCamera(doc, object), -1);
    conv = local.get();
  }
  // Selects the path to read and write: 1 for the seed path, 0 for the solved one. The read and
  // the write must use the same choice, or one path would be copied over the other.
  const int32_t choice = Seed() ? 1 : 0;
  HexKey k;
  const int32_t valid = GetObjPathKey(doc, object, frame, k, choice);
  // With no sample at the frame, the components not being edited start from zero.
  if (valid == SAMPLE_INVALID) {
    k.x = k.y = k.z = k.tilt = k.pan = k.roll = 0.0;
  } else if (valid == SAMPLE_VALID) {
    // A sample that is valid but not a key turns into a key below. Marking all components as
    // skipped first, then clearing the edited one, keeps the other five from becoming keys.
    // Editing pan here leaves only component 4 unskipped.
    k.keytypes |= PATH_KEY_SKIP_ALL;
  }
  // The typed position is in user axes and the key is in internal ones, and a user axis need not
  // match the internal axis of the same name. The whole vector is converted, changed and converted
  // back; the angles go straight into the key.
  Vector user = Vector(k.x, k.y, k.z) * conv->internalToUser;
  switch (channel) {
    case PCH_X: user.x = value; break;
    case PCH_Y: user.y = value; break;
    case PCH_Z: user.z = value; break;
    case PCH_PAN: k.pan = r; break;
    case PCH_TILT: k.tilt = r; break;
    case PCH_ROLL: k.roll = r; break;
    default: break;
  }
  const Vector internal = user * conv->userToInternal;
  k.x = internal.x, k.y = internal.y, k.z = internal.z;
  // Skip flags follow the internal component order, so the channel goes through Component() to
  // account for the axis swap.
  k.keytypes &= ~(1 << (PATH_KEY_SKIP_SHIFT + Component(channel)));
  k.valid = SAMPLE_KEY;
  SetObjPathKey(doc, object, frame, k, choice);
}

// Returns -1 for a frame out of range or an unknown channel. For the six path channels the result
// is the component's type bit, 0 or 1, without a test that the frame holds a key.
int32_t ChannelSubObject::GetKeyType(int32_t channel, int32_t frame) {
  if (!IsFrameInRange(frame)) return -1;
  SceneDoc& doc = *document;
  camera = ChannelRootCamera(doc, object);
  if (channel >= 0 && channel <= PCH_ROLL) {
    HexKey k;
    GetObjPathKey(doc, object, frame, k, Seed() ? 1 : 0);
    // The type bits start at bit 0, one per component; the skip flags form a separate group
    // starting at PATH_KEY_SKIP_SHIFT.
    return (k.keytypes >> Component(channel)) & 1;
  }
  if (channel == PCH_FOV)
    return Seed() ? GetObjFovSeedKeyType(doc, camera, frame) : GetObjFovHistKeyType(doc, camera, frame);
  // Read from the seed constraint's key list whatever the kind of this node; the result is -1 when
  // no key sits exactly on the frame.
  if (channel == PCH_DIST) return KeyTypeAt(doc, object, OBJ_DISTCNS, frame);
  return -1;
}

void ChannelSubObject::SetKeyType(int32_t channel, int32_t frame, int32_t type) {
  if (!IsFrameInRange(frame)) return;
  SceneDoc& doc = *document;
  if (channel >= 0 && channel <= PCH_ROLL) {
    dirtyChannels |= 1u << channel;
    const int32_t choice = Seed() ? 1 : 0;
    HexKey k;
    GetObjPathKey(doc, object, frame, k, choice);
    const int32_t bit = 1 << Component(channel);
    // Only two types can be stored per component: kBreakKey sets the bit and any other type clears
    // it. The other five components keep theirs.
    k.keytypes = type == kBreakKey ? (k.keytypes | bit) : (k.keytypes & ~bit);
    SetObjPathKey(doc, object, frame, k, choice);
  } else if (channel == PCH_FOV) {
    dirtyChannels |= 1u << PCH_FOV;
    if (Seed())
      SetObjFovSeedKeyType(doc, camera, frame, type);
    else
      SetObjFovHistKeyType(doc, camera, frame, type);
  } else if (channel == PCH_DIST && Seed()) {
    dirtyChannels |= 1u << PCH_DIST;
    // Does nothing when the distance list has no key at this frame, so changing a type cannot
    // create a key.
    RewriteKeyType(doc, object, OBJ_DISTCNS, frame, type);
  }
}

// Deletes the key of one component and leaves the others keyed. A whole path sample loses its key
// state only when its last keyed component goes.
void ChannelSubObject::DeleteKey(int32_t channel, int32_t frame) {
  if (!IsFrameInRange(frame)) return;
  SceneDoc& doc = *document;
  if (channel >= 0 && channel <= PCH_ROLL) {
    dirtyChannels |= 1u << channel;
    const int32_t choice = Seed() ? 1 : 0;
    HexKey k;
    k.valid = GetObjPathKey(doc, object, frame, k, choice);
    k.keytypes |= 1 << (PATH_KEY_SKIP_SHIFT + Component(channel));
    // When all six components are skipped nothing is keyed any more, so the sample is lowered from
    // key to plain value. For example, a key holding pan alone has five skip flags set; deleting
    // pan sets the sixth and ends the key.
    if ((k.keytypes & PATH_KEY_SKIP_ALL) == PATH_KEY_SKIP_ALL) k.valid = SAMPLE_VALID;
    SetObjPathKey(doc, object, frame, k, choice);
  } else if (channel == PCH_FOV) {
    // The FOV sample is rewritten as valid but not a key, with 1.0 as its value. The dirty bit
    // makes EndEdit run the FOV fill over the curve afterwards.
    dirtyChannels |= 1u << PCH_FOV;
    if (Seed())
      SetObjFovSeed(doc, camera, frame, 1.0, SAMPLE_VALID);
    else
      SetObjFovHist(doc, camera, frame, 1.0, SAMPLE_VALID);
  } else if (channel == PCH_DIST) {
    dirtyChannels |= 1u << PCH_DIST;
    if (Seed()) UnkeyObjDistCns(doc, object, frame, 0);
  }
}

// The setters change single frames and record their channel in dirtyChannels; the fills from keys
// run here, once per edit and only for what was touched. The mask 0x3F covers the six path
// channels. Distance needs no fill, because its curve is evaluated from its keys.
void ChannelSubObject::EndEdit() {
  if (dirtyChannels & 0x3Fu) FillObjPathFromKeys(*document, object, Seed(), true);
  if (dirtyChannels & (1u << PCH_FOV)) FillObjFovFromKeys(*document, camera, Seed(), true);
  // Dropping the converter makes a later edit made without BeginEdit build its own from the
  // scene's current axis mode.
  converter.reset();
  dirtyChannels = 0;
}

int32_t ChannelSubObject::GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) {
  out.Clear();
  SceneDoc& doc = *document;
  const bool hasSolved = ObjectRow(doc, object).PathCount() > 0;
  // The seed path is shown if the object has either a seed or a solved path; the other two kinds
  // need a solved one. An object with seeds only thus gives curves for kind 0 and none for kinds 1
  // and 2.
  if (Seed() ? !hasSolved && ObjectRow(doc, object).SeedPathCount() == 0 : !hasSolved) return 0;
  camera = ChannelRootCamera(doc, object);
  static const char* const kPrefix[3] = {"sd", "ps", "vl"};
  const char* prefix = kPrefix[std::clamp(kind, 0, 2)];
  int32_t sStart, sEnd;
  GetFrameRange(sStart, sEnd);
  // The request is cut to the node's frame range. If the two do not meet, f1 is below f0 and the
  // sample loop does not run.
  const int32_t f0 = std::max(first, sStart), f1 = std::min(last, sEnd);
  ChannelCurve* c[PCH_COUNT];
  for (int32_t ch = 0; ch < PCH_COUNT; ++ch) {
    c[ch] = NewCurve(ch, KeyText(prefix, kSuffix[ch]).c_str());
    c[ch]->Resize(f0, f1);
    out.Append(c[ch]);
  }
  const HandedXform conv(doc, object == camera, -1);
  const int32_t choice = Seed() ? 1 : 0;
  // KeyAt() moves a cursor forward only, so this track must be asked in ascending frames, as the
  // loop below does.
  KeyTrack dist(doc, object, OBJ_DISTCNS);
  double prevValue[PCH_COUNT] = {};
  uint8_t prevCode[PCH_COUNT] = {};
  for (int32_t t = f0; t <= f1; ++t) {
    const int32_t j = t - f0;
    HexKey k;
    const int32_t v = GetObjPathKey(doc, object, t, k, choice);
    double fov = 0.0;
    const int32_t fv = Seed() ? GetObjFovSeedKey(doc, camera, t, fov) : GetObjFovHistKey(doc, camera, t, fov);
    double distance = 0.0;
    uint8_t distCode = kCurveValue;
    const Vector pos(k.x, k.y, k.z);
    if (Seed()) {
      distance = dist.Value(t);
      // The seed distance is reported as a value even on frames without a key; with no key list at
      // all it reads 0.
      distCode = dist.KeyAt(t) ? kCurveKey : kCurveValue;
    } else if (object == camera) {
      // The root camera has no other camera to measure from, so its distance is that from the
      // origin. Other objects are measured from the camera's position at the same frame.
      distance = Length(pos);
    } else {
      HexKey ck;
      GetObjPathKey(doc, camera, t, ck, 2);
      distance = Length(pos - Vector(ck.x, ck.y, ck.z));
    }
    const Vector user = pos * conv.internalToUser;
    double value[PCH_COUNT] = {user.x,         user.y,         user.z,         k.pan * kToDeg,
                               k.tilt * kToDeg, k.roll * kToDeg, fov * kToDeg, distance};
    uint8_t code[PCH_COUNT];
    for (int32_t ch = 0; ch <= PCH_ROLL; ++ch) {
      // On a key sample, a component with its skip flag set is shown as a plain value, so each
      // channel displays just its own keys.
      if (v == SAMPLE_KEY)
        code[ch] = (k.keytypes & (1 << (PATH_KEY_SKIP_SHIFT + Component(ch)))) ? kCurveValue : kCurveKey;
      else
        code[ch] = static_cast<uint8_t>(v == SAMPLE_VALID ? kCurveValue : kCurveNone);
    }
    // The FOV status becomes the curve code without a mapping, so sample states and curve codes
    // must share the numbers 0 to 2.
    code[PCH_FOV] = static_cast<uint8_t>(std::clamp(fv, 0, 2));
    code[PCH_DIST] = distCode;
    for (int32_t ch = 0; ch < PCH_COUNT; ++ch) {
      if (kind == 2) {
        // The change from the previous frame; no value where that frame had none.
        c[ch]->values[j] = static_cast<float>(value[ch] - (j > 0 ? prevValue[ch] : 0.0));
        // A velocity is derived, so it is marked as a value even where the path has a key. It
        // needs a sample on both frames: with x at 1 and 3 on the first two frames and nothing on
        // the third, only the second gets a code, with value 2. The first frame of the range has
        // no predecessor and gets none.
        const uint8_t own = code[ch] == kCurveNone ? kCurveNone : kCurveValue;
        c[ch]->codes[j] = j > 0 && prevCode[ch] != kCurveNone ? own : kCurveNone;
      } else {
        c[ch]->values[j] = static_cast<float>(value[ch]);
        c[ch]->codes[j] = code[ch];
      }
      prevValue[ch] = value[ch];
      prevCode[ch] = code[ch];
    }
  }
  return PCH_COUNT;
}

// ---------------------------------------------------------------- locks and weights

ChannelLockObject::ChannelLockObject(ChannelContext* ctx, int32_t object, int32_t kind)
    : ChannelNode(ctx),
      object(object),
      kind(kind),
      camera(document ? ChannelRootCamera(*document, object) : object),
      axisSwap(AxisSwap(document)) {}

// Field of view belongs to the root camera, so its lock and weight live on the camera's row even
// when the node stands for another object.
int32_t ChannelLockObject::RowOf(int32_t channel) const { return channel == PCH_FOV ? camera : object; }
int32_t ChannelLockObject::LockBit(int32_t channel) const { return kLockBits[Swapped(channel, axisSwap)]; }
int32_t ChannelLockObject::WeightIndex(int32_t channel) const { return kWeightIndex[Swapped(channel, axisSwap)]; }

void ChannelLockObject::GetName(Str& out) {
  out.Assign(kind == 3 ? "Active Locks" : kind == 4 ? "Soft Lock Weights" : "????");
}
void ChannelLockObject::GetFullName(Str& out) { AppendToParentName(this, out); }
int32_t ChannelLockObject::Flags() { return CHF_DRAWALL | CHF_ALWAYSOPEN | CHF_INCLUDEALL; }

bool ChannelLockObject::GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t*) {
  *code = kind;
  *table = A_OBJECT;
  *row = object;
  return true;
}

int32_t ChannelLockObject::NumChannels() { return PCH_COUNT; }
void ChannelLockObject::ChannelName(int32_t channel, Str& out) { Name(kLockNames, PCH_COUNT, channel, out); }
int32_t ChannelLockObject::DefaultDrawnMask() { return 0; }
int32_t ChannelLockObject::ChannelKind(int32_t channel) {
  // Only weights (kind 4) have a value kind; the on/off locks report 0, the same as an invalid
  // channel.
  return channel >= 0 && channel < PCH_COUNT && kind == 4 ? 11 : 0;
}
int32_t ChannelLockObject::ChannelId(int32_t channel) { return ChannelIdBase(2, 48, channel + 8 * kind); }
int32_t ChannelLockObject::ChannelColorIndex(int32_t channel) {
  return channel >= 0 && channel < PCH_COUNT ? kLockColors[channel] : 0;
}
int32_t ChannelLockObject::GetShot() { return ObjectRow(*document, object).Shot(); }

// Both the camera and the axis mode decide which row and bit an edit reaches, so both are
// refreshed before the first one.
void ChannelLockObject::BeginEdit() {
  camera = ChannelRootCamera(*document, object);
  axisSwap = AxisSwap(document);
}

void ChannelLockObject::SetChannelValue(int32_t channel, int32_t frame, double value) {
  if (!IsFrameInRange(frame) || channel < 0 || channel >= PCH_COUNT) return;
  dirtyChannels |= 1u << channel;
  SceneDoc& doc = *document;
  const int32_t row = RowOf(channel);
  if (kind == 3) {
    // One word per frame packs the lock states of all channels in its low bits and their key flags
    // AXL_KEY_SHIFT higher. The setter takes the two halves separately.
    const int32_t w = GetObjAxisLockAt(doc, row, frame);
    const int32_t b = LockBit(channel);
    // Values from 0.5 up turn the lock on and lower ones turn it off; the other channels' states
    // are carried over.
    const int32_t values = value >= 0.5 ? ((w & AXL_VALUE_BITS) | b) : (w & AXL_VALUE_BITS & ~b);
    // The edited channel's key flag is added to those already there. With X and pan keyed at the
    // frame, setting roll leaves X, pan and roll keyed.
    SetObjAxisLockAt(doc, row, frame, values, b | ((w >> AXL_KEY_SHIFT) & AXL_VALUE_BITS));
  } else if (kind == 4) {
    KeyObjKeyedAttr(doc, WeightIndex(channel), row, frame, value);
  }
}

void ChannelLockObject::DeleteKey(int32_t channel, int32_t frame) {
  if (!IsFrameInRange(frame) || channel < 0 || channel >= PCH_COUNT) return;
  dirtyChannels |= 1u << channel;
  SceneDoc& doc = *document;
  const int32_t row = RowOf(channel);
  if (kind == 3) {
    const int32_t w = GetObjAxisLockAt(doc, row, frame);
    const int32_t b = LockBit(channel);
    // Only the key flag of this channel is removed; the state bits are passed back as they were
    // read.
    SetObjAxisLockAt(doc, row, frame, w & AXL_VALUE_BITS, (w >> AXL_KEY_SHIFT) & AXL_VALUE_BITS & ~b);
  } else if (kind == 4) {
    UnkeyObjKeyedAttr(doc, WeightIndex(channel), row, frame, 0);
  }
}

int32_t ChannelLockObject::GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) {
  out.Clear();
  SceneDoc& doc = *document;
  camera = ChannelRootCamera(doc, object);
  axisSwap = AxisSwap(document);
  // A kind other than 3 is read as weights here and in the loop below, whereas the setters test
  // for kind 4.
  const char* prefix = kind == 3 ? "hl" : "sl";
  int32_t sStart, sEnd;
  GetFrameRange(sStart, sEnd);
  const int32_t f0 = std::max(first, sStart), f1 = std::min(last, sEnd);
  for (int32_t ch = 0; ch < PCH_COUNT; ++ch) {
    ChannelCurve* c = NewCurve(ch, KeyText(prefix, kSuffix[ch]).c_str());
    c->Resize(f0, f1);
    out.Append(c);
    const int32_t row = RowOf(ch);
    if (kind == 3) {
      const int32_t b = LockBit(ch);
      for (int32_t t = f0; t <= f1; ++t) {
        const int32_t w = GetObjAxisLockAt(doc, row, t);
        c->values[t - f0] = (w & b) ? 1.0f : 0.0f;
        // State and key flag are tested apart, so a lock can be on without a key at the frame, or
        // keyed to off.
        c->codes[t - f0] = (w & (b << AXL_KEY_SHIFT)) ? kCurveKey : kCurveValue;
      }
    } else {
      // A fresh track per channel restarts the key cursor, which must move through ascending
      // frames.
      KeyTrack track(doc, row, ObjKeyedAttrId(WeightIndex(ch)));
      for (int32_t t = f0; t <= f1; ++t) {
        // Weights are shown no lower than 0, whatever the key curve evaluates to between keys.
        c->values[t - f0] = static_cast<float>(std::max(0.0, track.Value(t)));
        c->codes[t - f0] = track.KeyAt(t) ? kCurveKey : kCurveValue;
      }
    }
  }
  return PCH_COUNT;
}

// ---------------------------------------------------------------- joints

namespace {

// The joint nodes use their own channel numbering: the path order without FOV, which puts distance
// at index 6. PCH_ constants must not be used to index these tables.
constexpr int32_t kJeoChannels = 7;
constexpr const char* kJeoNames[kJeoChannels] = {"X", "Y", "Z", "Pan", "Tilt", "Roll", "Distance"};
constexpr const char* kJeoSuffix[kJeoChannels] = {"px", "py", "pz", "rx", "ry", "rz", "dist"};
constexpr int32_t kJeoColors[kJeoChannels] = {135, 136, 137, 138, 139, 140, 216};
constexpr int32_t kJeoLockColors[kJeoChannels] = {142, 143, 144, 145, 146, 147, 217};
constexpr int32_t kJeoKinds[kJeoChannels] = {5, 5, 5, 37, 37, 37, 5};
constexpr int32_t kJeoVelKinds[kJeoChannels] = {6, 6, 6, 8, 8, 8, 6};

// Maps a channel to its joint parameter. Pan, tilt and roll (3, 4, 5) are parameters 5, 3 and 4,
// and distance stays 6. In a Y-up mode the Y channel reads parameter 2 and Z reads parameter 1.
void FillParameterMap(int32_t* map, bool swap) {
  const int32_t plain[kJeoChannels] = {0, 1, 2, 5, 3, 4, 6};
  std::copy(plain, plain + kJeoChannels, map);
  if (swap) std::swap(map[1], map[2]);
}

// Takes a channel, not a parameter. The angles occupy 3 to 5 in both numberings, so the scale also
// fits the mapped parameter.
double JeoScale(int32_t channel) { return channel >= 3 && channel <= 5 ? kToDeg : 1.0; }

// The seven joint parameters of o at t: the six of the hierarchy and the
// distance to the root camera; false without a key sample or a hierarchy.
bool JointParams(GeoHJointHooks& joints, SceneDoc& doc, int32_t o, int32_t t, double out[kJeoChannels]) {
  HexKey k;
  // Joint values are evaluated only where the solved path has a key sample; an interpolated frame
  // is refused like a missing one.
  if (GetObjPathKey(doc, o, t, k, 0) != SAMPLE_KEY) return false;
  GeoHJointPose pose;
  if (!joints.EvalGeoHJoint(doc, o, t, pose)) return false;
  std::copy(pose.params, pose.params + 6, out);
  // The seventh parameter is not part of the pose's six and is computed from the two world
  // positions.
  out[6] = Length(pose.world - pose.camera);
  return true;
}

}  // namespace

ChannelJeoObject::ChannelJeoObject(ChannelContext* ctx, int32_t object, int32_t kind)
    : ChannelNode(ctx), object(object), kind(kind), axisSwap(AxisSwap(document)) {
  FillParameterMap(parameterMap, axisSwap);
}

void ChannelJeoObject::GetName(Str& out) {
  out.Assign(kind == 6 ? "Joint Variables" : kind == 7 ? "Joint Velocities" : kind == 8 ? "Lock Values" : "????");
}
void ChannelJeoObject::GetFullName(Str& out) { AppendToParentName(this, out); }
int32_t ChannelJeoObject::Flags() {
  return kind == 7 ? CHF_DRAWALL | CHF_ALWAYSOPEN | CHF_GROUP : CHF_DRAWALL | CHF_ALWAYSOPEN | CHF_INCLUDEALL;
}

bool ChannelJeoObject::GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t*) {
  *code = kind;
  *table = A_OBJECT;
  *row = object;
  return true;
}

int32_t ChannelJeoObject::NumChannels() { return kJeoChannels; }
void ChannelJeoObject::ChannelName(int32_t channel, Str& out) { Name(kJeoNames, kJeoChannels, channel, out); }
int32_t ChannelJeoObject::DefaultDrawnMask() { return 0; }

bool ChannelJeoObject::ResolveChannel(int32_t channel, ChannelNode*& node, int32_t& channelOut) {
  node = this;
  channelOut = channel;
  // Joint velocities are differences of the joint values, so their channels resolve to the joint
  // node if the parent has one.
  if (kind == 7 && parent) {
    if (ChannelNode* joints = parent->Child(OBJKID_JOINTS)) node = joints;
  }
  return true;
}

int32_t ChannelJeoObject::ChannelKind(int32_t channel) {
  if (channel < 0 || channel >= kJeoChannels) return 0;
  return kind == 7 ? kJeoVelKinds[channel] : kJeoKinds[channel];
}
// Subtracting 42 makes kind 6 start at offset 0: kinds 6, 7 and 8 take offsets 0-6, 7-13 and
// 14-20.
int32_t ChannelJeoObject::ChannelId(int32_t channel) { return ChannelIdBase(18, 28, 7 * kind + channel - 42); }
int32_t ChannelJeoObject::ChannelColorIndex(int32_t channel) {
  return channel >= 0 && channel < kJeoChannels ? kJeoColors[channel] : 0;
}
int32_t ChannelJeoObject::GetShot() { return ObjectRow(*document, object).Shot(); }

// A joint value (kind 6) is passed to the joint hooks and a lock value (kind 8) to its key list.
// Velocities are refused, as they are derived.
void ChannelJeoObject::SetChannelValue(int32_t channel, int32_t frame, double value) {
  if (!IsFrameInRange(frame) || channel < 0 || channel >= kJeoChannels || kind == 7) return;
  const int32_t p = parameterMap[channel];
  // Undoes the display scale: 90 on an angle channel becomes about 1.5708, while positions and
  // distance are unchanged.
  const double v = value / JeoScale(channel);
  if (kind == 8)
    SetGeoHLockValue(*document, object, p, frame, v);
  else if (kind == 6)
    context->forms.joints.SetGeoHChannelValue(*document, object, 1, p, frame, v, 0);
  else
    return;
  dirtyChannels |= 1u << channel;
}

int32_t ChannelJeoObject::GetKeyType(int32_t channel, int32_t frame) {
  if (!IsFrameInRange(frame)) return -1;
  // Joint values have no key list to consult, so each frame in range reports the fixed type 1.
  if (kind == 6) return 1;
  if (kind == 8 && channel >= 0 && channel < kJeoChannels)
    return KeyTypeAt(*document, object, OBJ_GEOHCHAN + parameterMap[channel], frame);
  return -1;
}

void ChannelJeoObject::SetKeyType(int32_t channel, int32_t frame, int32_t type) {
  if (kind != 8 || !IsFrameInRange(frame) || channel < 0 || channel >= kJeoChannels) return;
  dirtyChannels |= 1u << channel;
  // A locked object refuses, as its lock-value setter does.
  SetGeoHLockValueKeyType(*document, object, parameterMap[channel], frame, type);
}

void ChannelJeoObject::DeleteKey(int32_t channel, int32_t frame) {
  // Only lock values have keys that can be removed here; joint values and velocities are computed
  // from the path.
  if (kind != 8 || !IsFrameInRange(frame) || channel < 0 || channel >= kJeoChannels) return;
  dirtyChannels |= 1u << channel;
  UnkeyGeoHLockValue(*document, object, parameterMap[channel], frame);
}

int32_t ChannelJeoObject::GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) {
  out.Clear();
  SceneDoc& doc = *document;
  // An object outside a hierarchy has no joint parameters, so the node gives no curves at all.
  if (!IsGeoHObject(doc, object)) return 0;
  const char* prefix = kind == 6 ? "jnm" : kind == 7 ? "jvl" : "jlv";
  int32_t sStart, sEnd;
  GetFrameRange(sStart, sEnd);
  const int32_t f0 = std::max(first, sStart), f1 = std::min(last, sEnd);
  ChannelCurve* c[kJeoChannels];
  for (int32_t ch = 0; ch < kJeoChannels; ++ch) {
    c[ch] = NewCurve(ch, KeyText(prefix, kJeoSuffix[ch]).c_str());
    c[ch]->Resize(f0, f1);
    out.Append(c[ch]);
  }
  // Lock values come straight from their key lists and do not need a solved path, so this branch
  // returns before any joint is evaluated.
  if (kind == 8) {
    for (int32_t ch = 0; ch < kJeoChannels; ++ch) {
      KeyTrack track(doc, object, OBJ_GEOHCHAN + parameterMap[ch]);
      for (int32_t t = f0; t <= f1; ++t) {
        c[ch]->values[t - f0] = static_cast<float>(track.Value(t) * JeoScale(ch));
        c[ch]->codes[t - f0] = track.KeyAt(t) ? kCurveKey : kCurveValue;
      }
    }
    return kJeoChannels;
  }
  double prev[kJeoChannels] = {};
  // Starting at -2 keeps frame 0 from finding a predecessor: with -1 it would match t - 1 and be
  // given a velocity against the zeros in prev.
  int32_t prevFrame = -2;
  for (int32_t t = f0; t <= f1; ++t) {
    double now[kJeoChannels];
    // A skipped frame also breaks the velocity chain, because prevFrame stays behind. If frames 5,
    // 6 and 8 evaluate, only 6 gets a velocity; 8 is compared with 6, not 7, and keeps what Resize
    // left there.
    if (!JointParams(context->forms.joints, doc, object, t, now)) continue;
    for (int32_t ch = 0; ch < kJeoChannels; ++ch) {
      const int32_t p = parameterMap[ch];
      if (kind == 6) {
        c[ch]->values[t - f0] = static_cast<float>(now[p] * JeoScale(ch));
        c[ch]->codes[t - f0] = kCurveKey;
      } else if (prevFrame == t - 1) {
        // The difference is taken per parameter before scaling, so both frames must go through the
        // same parameterMap entry.
        c[ch]->values[t - f0] = static_cast<float>((now[p] - prev[p]) * JeoScale(ch));
        c[ch]->codes[t - f0] = kCurveValue;
      }
    }
    std::copy(now, now + kJeoChannels, prev);
    prevFrame = t;
  }
  return kJeoChannels;
}

ChannelJeoLockObject::ChannelJeoLockObject(ChannelContext* ctx, int32_t object)
    : ChannelNode(ctx), object(object), axisSwap(AxisSwap(document)) {
  FillParameterMap(parameterMap, axisSwap);
}

void ChannelJeoLockObject::GetName(Str& out) { out.Assign("Lock Enables"); }
void ChannelJeoLockObject::GetFullName(Str& out) { AppendToParentName(this, out); }
int32_t ChannelJeoLockObject::Flags() { return CHF_DRAWALL | CHF_ALWAYSOPEN | CHF_INCLUDEALL; }

// This class has no kind member, so the address code is a constant.
bool ChannelJeoLockObject::GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t*) {
  *code = OBJKID_LOCKENABLES;
  *table = A_OBJECT;
  *row = object;
  return true;
}

int32_t ChannelJeoLockObject::NumChannels() { return kJeoChannels; }
void ChannelJeoLockObject::ChannelName(int32_t channel, Str& out) { Name(kJeoNames, kJeoChannels, channel, out); }
int32_t ChannelJeoLockObject::DefaultDrawnMask() { return 0; }
int32_t ChannelJeoLockObject::ChannelId(int32_t channel) { return ChannelIdBase(17, 7, channel); }
int32_t ChannelJeoLockObject::ChannelColorIndex(int32_t channel) {
  return channel >= 0 && channel < kJeoChannels ? kJeoLockColors[channel] : 0;
}
int32_t ChannelJeoLockObject::GetShot() { return ObjectRow(*document, object).Shot(); }

void ChannelJeoLockObject::SetChannelValue(int32_t channel, int32_t frame, double value) {
  if (!IsFrameInRange(frame) || channel < 0 || channel >= kJeoChannels) return;
  dirtyChannels |= 1u << channel;
  // As with the path locks, 0.5 is the threshold for on. The mapped parameter is passed, so in a
  // Y-up mode the Y channel enables the lock of parameter 2.
  SetGeoHLocked(*document, object, parameterMap[channel], frame, value >= 0.5);
}

void ChannelJeoLockObject::DeleteKey(int32_t channel, int32_t frame) {
  if (!IsFrameInRange(frame) || channel < 0 || channel >= kJeoChannels) return;
  dirtyChannels |= 1u << channel;
  UnkeyGeoHLocked(*document, object, parameterMap[channel], frame, 0);
}

// No hierarchy test is made here, unlike for the joint curves: seven curves are returned for any
// object, and the lock queries decide the values.
int32_t ChannelJeoLockObject::GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) {
  out.Clear();
  SceneDoc& doc = *document;
  int32_t sStart, sEnd;
  GetFrameRange(sStart, sEnd);
  const int32_t f0 = std::max(first, sStart), f1 = std::min(last, sEnd);
  for (int32_t ch = 0; ch < kJeoChannels; ++ch) {
    ChannelCurve* c = NewCurve(ch, KeyText("gle", kJeoSuffix[ch]).c_str());
    c->Resize(f0, f1);
    out.Append(c);
    const int32_t p = parameterMap[ch];
    for (int32_t t = f0; t <= f1; ++t) {
      c->values[t - f0] = IsGeoHLocked(doc, object, p, t) ? 1.0f : 0.0f;
      // The lock state and its key are asked for separately, so a frame between keys can show an
      // enabled lock as a plain value.
      c->codes[t - f0] = IsGeoHLockKeyed(doc, object, p, t) ? kCurveKey : kCurveValue;
    }
  }
  return kJeoChannels;
}

}  // namespace zv
