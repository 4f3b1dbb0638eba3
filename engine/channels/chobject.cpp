/*
 * Reads and edits the channel rows of cameras and moving objects, and keeps the scene's current
 * item in two selection attributes. The nodes hold an object row index and fetch values from the
 * SceneDoc on each call, so edits to the document show up at the next read. ChannelObject builds
 * its child nodes by index, one of them ChannelObjectLens for a camera's lens parameters. In both
 * classes GetCurves samples the document over the requested frames clipped to the node's frame
 * range, while the edit methods write back through key helpers and set a bit in dirtyChannels.
 * Selection goes through the ChannelItemHooks held by the context's forms, not through the global
 * pointer here.
 */
#include "channels/chobject.h"

#include <algorithm>
#include <cstdio>

#include "channels/chobjkeys.h"
#include "channels/chtree.h"
#include "foundation/crash.h"
#include "lens/lensparms.h"
#include "scene/actobj.h"
#include "scene/delete.h"
#include "scene/doc.h"
#include "scene/geohkeys.h"
#include "scene/objaxs.h"
#include "scene/objlens.h"
#include "scenedb/genkey.h"
#include "scenedb/geohslots.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace zv {

namespace {

// Item kinds of cameras and moving objects in the scene's selection attributes.
constexpr int32_t kItemCamera = 6;
constexpr int32_t kItemMoving = 7;
constexpr int32_t kItemLight = 8;
constexpr int32_t kItemMesh = 4;
// A light's index word: its row in the high half, part 0xffff (the light itself).
int32_t LightWord(int32_t l) { return static_cast<int32_t>((static_cast<uint32_t>(l) << 16) | 0xFFFFu); }

// The fallback instance has static storage, so gItems can point at it whenever nothing else is
// installed and is never null. Installed hooks are only pointed to, not owned or deleted.
ChannelItemHooks gHeadlessItems;
ChannelItemHooks* gItems = &gHeadlessItems;

}  // namespace

// ---------------------------------------------------------------- item hooks

bool ChannelItemHooks::IsCurrentObject(SceneDoc& doc, int32_t o) {
  const int32_t kind = SceneRow(doc).Int(SCENE_SELECTEDKIND, -1);
  // The row number alone is not enough, because a mesh or light can have the same number; the kind
  // must match as well. Either object kind is accepted, without checking which of the two o really
  // is.
  return (kind == kItemCamera || kind == kItemMoving) && SceneRow(doc).Int(SCENE_SELECTEDTHING, -1) == o;
}

// Kind and row together name the item, so both are written. The camera flag is taken from the
// caller and not checked against the object.
void ChannelItemHooks::SetCurrentObject(SceneDoc& doc, int32_t o, bool camera) {
  doc.SetInt(camera ? kItemCamera : kItemMoving, A_SCENE, SCENE_SELECTEDKIND);
  doc.SetInt(o, A_SCENE, SCENE_SELECTEDTHING);
}

void ChannelItemHooks::ClearCurrent(SceneDoc& doc) {
  // With nothing current, return before writing, so the document gets no needless edit.
  if (SceneRow(doc).Int(SCENE_SELECTEDKIND, -1) < 0) return;
  doc.SetInt(-1, A_SCENE, SCENE_SELECTEDKIND);
  doc.SetInt(-1, A_SCENE, SCENE_SELECTEDTHING);
}

bool ChannelItemHooks::IsCurrentMesh(SceneDoc& doc, int32_t m) {
  return SceneRow(doc).Int(SCENE_SELECTEDKIND, -1) == kItemMesh &&
         SceneRow(doc).Int(SCENE_SELECTEDTHING, -1) == m;
}

bool ChannelItemHooks::IsCurrentLight(SceneDoc& doc, int32_t l) {
  // The whole word is compared, so a selection of some other part of the light does not match.
  // Light 2 itself is 0x0002FFFF, or 196607.
  return SceneRow(doc).Int(SCENE_SELECTEDKIND, -1) == kItemLight &&
         SceneRow(doc).Int(SCENE_SELECTEDTHING, -1) == LightWord(l);
}

void ChannelItemHooks::SetCurrentLight(SceneDoc& doc, int32_t l) {
  doc.SetInt(kItemLight, A_SCENE, SCENE_SELECTEDKIND);
  doc.SetInt(LightWord(l), A_SCENE, SCENE_SELECTEDTHING);
}

// The returned pointer is never null, so a caller can pass it back later to restore the earlier
// hooks. The new hooks must outlive their installation, since only the pointer is kept.
ChannelItemHooks* SetChannelItemHooks(ChannelItemHooks* hooks) {
  ChannelItemHooks* prev = gItems;
  gItems = hooks ? hooks : &gHeadlessItems;
  return prev;
}
ChannelItemHooks& CurrentChannelItemHooks() { return *gItems; }

// ---------------------------------------------------------------- shared

int32_t ChannelRootCamera(const SceneDoc& doc, int32_t o) {
  const int32_t n = TableRows(doc, A_OBJECT);
  // A row outside the table comes back unchanged, so the result is a valid row only if o was.
  if (o < 0 || o >= n) return o;
  int32_t at = o;
  // A sound chain through n objects reaches its root within n - 1 moves, so this bound only stops
  // loops. If 1 has parent 2 and 2 has parent 1, the steps run out and o is returned.
  for (int32_t step = 0; step <= n; ++step) {
    // A root is an object that is its own parent. The fallback value makes an object with no
    // stored parent count as a root too.
    const int32_t p = ObjectRow(doc, at).Int(OBJ_PARENT, at);
    if (p == at) return at;
    // A parent outside the table also gives up and answers o, not the last good row reached.
    if (p < 0 || p >= n) return o;
    at = p;
  }
  return o;
}

// The node is allocated with new and handed to the caller.
ChannelNode* MakeChannelObject(ChannelContext* ctx, int32_t object, bool isCamera) {
  return new ChannelObject(ctx, object, isCamera);
}

using namespace objkeys;

namespace {

// What is fixed about one item channel: its shown name, the key its curve is made with, its kind
// and its color index.
struct ObjChannelInfo {
  const char* name;
  const char* key;
  int32_t kind;
  int32_t color;
};
// Rows are looked up by ObjChannel value, so their order must match the enum. A new channel needs
// its row at the same position here and an entry in the tracks array of GetCurves.
constexpr ObjChannelInfo kObjInfo[OBJCH_COUNT] = {
    {"Solved", "objsolv", 0, 133},
    {"Hold", "objhold", 0, 134},
    {"Zero-Weight Frame", "objfreeze", 0, 344},
    {"Filter Freq.", "objffrq", 33, 231},
    {"Filter Strength", "objfstr", 3, 232},
    {"GeoH Affect Parent", "jeoaff", 0, 123},
    {"GeoH Key frame", "jeokey", 0, 209},
    {"GeoH Error", "jeoerr", 3, 129},
    {"Anamorphic Distance", "objanadis", 30, 209},
    {"Focus", "objfocus", 5, 129},
};

// These are the same four models for which AdvParmDisplayScale turns one parameter into degrees.
bool IsAnaDistModel(int32_t model) { return model == 3 || model == 5 || model == 7 || model == 8; }

}  // namespace

// ---------------------------------------------------------------- object row

ChannelObject::ChannelObject(ChannelContext* ctx, int32_t object, bool isCamera)
    : ChannelNode(ctx), object(object), isCamera(isCamera) {}

bool ChannelObject::IsGeoH() { return IsGeoHObject(*document, object); }
// The camera flag is fixed when the node is made, but the lens model is read each time, so the
// channel comes and goes as the model changes.
bool ChannelObject::HasAnaDist() {
  return isCamera && IsAnaDistModel(ObjectRow(*document, object).Int(OBJ_ADVLENSTYPE, 1));
}

// GetKeyType and SetKeyType depend on the -1 to turn away channels without a key list, such as
// Hold, whose keys are bits in the axis lock word.
int32_t ChannelObject::KeyAttr(int32_t channel) {
  switch (channel) {
    case OBJCH_FILTFRQ: return OBJ_FILTFRQ;
    case OBJCH_FILTSTR: return OBJ_FILTSTR;
    case OBJCH_ANADIST: return OBJ_ANADIST;
    case OBJCH_FOCUS: return OBJ_FOCUS;
    default: return -1;
  }
}

void ChannelObject::GetName(Str& out) { out.Assign(ObjectRow(*document, object).Name().c_str()); }

int32_t ChannelObject::SetName(const char* text) {
  // A null text leaves the name alone but still reports 1.
  if (!text) return 1;
  ObjectEdit(*document, object).SetName(text);
  return 1;
}

void ChannelObject::GetFullName(Str& out) { AppendToParentName(this, out); }

int32_t ChannelObject::Delete() {
  // The active object is moved to row 0 before the deletion, so that the scene does not go on
  // naming the deleted row. Row 0 is the fallback itself and needs no move.
  if (SceneRow(*document).Int(SCENE_ACTOBJ, 0) == object && object != 0) SetActiveObject(*document, 0);
  int32_t o = object;
  DeleteObject(*document, o);
  return 1;
}

int32_t ChannelObject::Flags() { return CHF_COLOR | CHF_SELECT | CHF_SHOWN; }
int32_t ChannelObject::GetColor() { return ObjectRow(*document, object).Int(OBJ_COLOR, 0); }
void ChannelObject::SetColor(int32_t color) { ObjectEdit(*document, object).SetColor(color); }

bool ChannelObject::IsSelected() { return context->forms.items.IsCurrentObject(*document, object); }

// The second flag is ignored: there is one current item, so selecting replaces it and cannot add
// to it.
void ChannelObject::Select(bool on, bool) {
  ChannelItemHooks& items = context->forms.items;
  if (on) {
    // Whether this is a camera is decided by the row being its own parent, the root test of
    // ChannelRootCamera, and not by the isCamera member.
    items.SetCurrentObject(*document, object, ObjectRow(*document, object).Int(OBJ_PARENT, object) == object);
  } else if (items.IsCurrentObject(*document, object)) {
    // Deselecting leaves other current items alone.
    items.ClearCurrent(*document);
  }
}

bool ChannelObject::IsShown() { return ObjectRow(*document, object).Int(OBJ_SHOW, 0) != 0; }
void ChannelObject::SetShown(bool on) { ObjectEdit(*document, object).SetShown(on); }

// Only table and row are filled in; the caller's code and attribute stay as they were.
bool ChannelObject::GetAddress(int32_t*, int32_t* table, int32_t* row, int32_t*) {
  *table = A_OBJECT;
  *row = object;
  return true;
}

// The first six children are common to all objects. A GeoH object has four more, and that test
// comes first, so it gets 10 even when it is a camera with an advanced lens. MakeChild relies on 7
// meaning the lens child exists.
int32_t ChannelObject::NumChildren() {
  if (IsGeoH()) return 10;
  if (isCamera && ObjectRow(*document, object).Int(OBJ_ADVLENSTYPE, 1) != 1) return 7;
  return 6;
}

ChannelNode* ChannelObject::MakeChild(int32_t i) {
  const bool geoh = IsGeoH();
  switch (i) {
    case OBJKID_SEED:
    case OBJKID_SOLVED:
    // For these nodes the child index doubles as the kind passed to the constructor, so the
    // ObjChild values cannot be renumbered alone.
    case OBJKID_VELOCITY: return new ChannelSubObject(context, object, i);
    case OBJKID_LOCKS:
    case OBJKID_WEIGHTS: return new ChannelLockObject(context, object, i);
    case OBJKID_TRACKERS: return new TrackerFork(context, object);
    // OBJKID_LENS and OBJKID_JOINTS are both 6, and a switch cannot hold the same label twice, so
    // the number stands here and the object's type decides which node is made.
    case 6:
      if (geoh) return new ChannelJeoObject(context, object, 6);
      return NumChildren() == 7 ? new ChannelObjectLens(context, object) : nullptr;
    case OBJKID_JOINTVEL:
    case OBJKID_LOCKVALUES: return geoh ? new ChannelJeoObject(context, object, i) : nullptr;
    case OBJKID_LOCKENABLES: return geoh ? new ChannelJeoLockObject(context, object) : nullptr;
    default: return nullptr;
  }
}

int32_t ChannelObject::NumChannels() { return OBJCH_COUNT; }

void ChannelObject::ChannelName(int32_t channel, Str& out) {
  out.Assign(channel >= 0 && channel < OBJCH_COUNT ? kObjInfo[channel].name : "???");
}

bool ChannelObject::IsChannelPresent(int32_t channel) {
  switch (channel) {
    case OBJCH_SOLVED: return ObjectRow(*document, object).PathCount() > 0;
    case OBJCH_HOLD:
    case OBJCH_FOCUS: return isCamera;
    // Shown only when the object's lock summary contains the zero-weight bit.
    case OBJCH_ZWF: return (ObjAxisLockSummary(*document, object) & AXL_ZWT) != 0;
    case OBJCH_GEOHAFFECT:
    case OBJCH_GEOHKEY:
    case OBJCH_GEOHERR: return IsGeoH();
    case OBJCH_ANADIST: return HasAnaDist();
    // The two filter channels land here and are present for every object.
    default: return true;
  }
}

// 0xE0 is bits 5, 6 and 7, the numbers of the three GeoH channels.
int32_t ChannelObject::DefaultDrawnMask() { return 0xE0; }
int32_t ChannelObject::ChannelKind(int32_t channel) {
  return channel >= 0 && channel < OBJCH_COUNT ? kObjInfo[channel].kind : 0;
}
int32_t ChannelObject::ChannelId(int32_t channel) { return ChannelIdBase(1, OBJCH_COUNT, channel); }
int32_t ChannelObject::ChannelColorIndex(int32_t channel) {
  return channel >= 0 && channel < OBJCH_COUNT ? kObjInfo[channel].color : 0;
}
int32_t ChannelObject::GetShot() { return ObjectRow(*document, object).Shot(); }

int32_t ChannelObject::GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) {
  // While the curves are filled, the slot index is the channel number and absent channels stay
  // null; CompactCurves then produces the final list.
  out.SetCount(OBJCH_COUNT);
  for (int32_t c = 0; c < OBJCH_COUNT; ++c) out[c] = nullptr;
  SceneDoc& doc = *document;
  if (object < 0 || object >= TableRows(doc, A_OBJECT)) return CompactCurves(out);
  for (int32_t c = 0; c < OBJCH_COUNT; ++c)
    if (IsChannelPresent(c)) out[c] = NewCurve(c, kObjInfo[c].key);
  int32_t sStart, sEnd;
  GetFrameRange(sStart, sEnd);
  // A request for 0 to 100 on a range of 10 to 50 samples 10 to 50. If the two do not overlap, f1
  // is below f0 and the sampling loop does not run.
  const int32_t f0 = std::max(first, sStart), f1 = std::min(last, sEnd);
  for (int32_t c = 0; c < OBJCH_COUNT; ++c)
    if (out[c]) out[c]->Resize(f0, f1);

  // Indexed by channel. Only entries 3, 4, 8 and 9 carry a key list and are read below; the -1
  // entries just keep the positions aligned.
  KeyTrack tracks[OBJCH_COUNT] = {{doc, object, -1}, {doc, object, -1}, {doc, object, -1},
                                  {doc, object, OBJ_FILTFRQ}, {doc, object, OBJ_FILTSTR}, {doc, object, -1},
                                  {doc, object, -1}, {doc, object, -1}, {doc, object, OBJ_ANADIST},
                                  {doc, object, OBJ_FOCUS}};
  const bool errList = ObjectRow(doc, object).GeoHListed(GeoHList::Errors);
  for (int32_t t = f0; t <= f1; ++t) {
    const int32_t k = t - f0;
    HexKey sample;
    // Looked up once per frame because both the Solved and the GeoH Error curves depend on it.
    const bool solvedKey = GetObjPathKey(doc, object, t, sample, 0) == SAMPLE_KEY;
    if (ChannelCurve* c = out[OBJCH_SOLVED]) {
      c->values[k] = solvedKey ? 1.0f : 0.0f;
      c->codes[k] = kCurveValue;
    }
    // The word holds the lock values in its low bits and, AXL_KEY_SHIFT higher, a matching bit
    // telling whether each is keyed on this frame.
    const int32_t w = GetObjAxisLockAt(doc, object, t);
    const struct {
      int32_t channel, bit;
    } marks[2] = {{OBJCH_HOLD, AXL_HOLD}, {OBJCH_ZWF, AXL_ZWT}};
    for (const auto& m : marks) {
      if (ChannelCurve* c = out[m.channel]) {
        c->values[k] = (w & m.bit) ? 1.0f : 0.0f;
        c->codes[k] = (w & (m.bit << AXL_KEY_SHIFT)) ? kCurveKey : kCurveValue;
      }
    }
    for (int32_t ch : {OBJCH_FILTFRQ, OBJCH_FILTSTR, OBJCH_ANADIST, OBJCH_FOCUS}) {
      if (ChannelCurve* c = out[ch]) {
        c->values[k] = static_cast<float>(tracks[ch].Value(t));
        c->codes[k] = tracks[ch].KeyAt(t) ? kCurveKey : kCurveValue;
      }
    }
    if (ChannelCurve* c = out[OBJCH_GEOHAFFECT]) {
      c->values[k] = IsGeoHEnabled(doc, object, t) ? 1.0f : 0.0f;
      c->codes[k] = IsGeoHEnabledKeyed(doc, object, t) ? kCurveKey : kCurveValue;
    }
    if (ChannelCurve* c = out[OBJCH_GEOHKEY]) {
      const bool key = FindGeoHKeyFrame(doc, object, t) >= 0;
      c->values[k] = key ? 1.0f : 0.0f;
      c->codes[k] = key ? kCurveKey : kCurveValue;
    }
    // Frames without a solved key are skipped and keep what Resize gave them. A solved frame of an
    // object with no error list gets 0.
    if (ChannelCurve* c = out[OBJCH_GEOHERR]; c && solvedKey) {
      float e = 0.0f;
      if (errList && t >= 0) e = ObjectRow(doc, object).GeoHError(t);
      c->values[k] = e;
      c->codes[k] = kCurveValue;
    }
  }
  return CompactCurves(out);
}

void ChannelObject::SetChannelValue(int32_t channel, int32_t frame, double value) {
  if (!IsFrameInRange(frame)) return;
  SceneDoc& doc = *document;
  bool changed = true;
  switch (channel) {
    case OBJCH_HOLD:
    case OBJCH_ZWF: {
      const int32_t bit = channel == OBJCH_HOLD ? AXL_HOLD : AXL_ZWT;
      // Hold and Zero-Weight Frame share one word with other locks, so it is read first and the
      // remaining values and key bits are written back unchanged.
      const int32_t w = GetObjAxisLockAt(doc, object, frame);
      const int32_t values = value >= 0.5 ? ((w & AXL_VALUE_BITS) | bit) : (w & AXL_VALUE_BITS & ~bit);
      // The key bit is set whichever way the value goes: writing 0.3 to Hold is below 0.5, so it
      // clears the value bit and still leaves a key that says off.
      const int32_t mask = ((w >> AXL_KEY_SHIFT) & AXL_VALUE_BITS) | bit;
      SetObjAxisLockAt(doc, object, frame, values, mask);
      break;
    }
    case OBJCH_FILTFRQ: KeyObjFiltFrq(doc, object, frame, value); break;
    case OBJCH_FILTSTR: KeyObjFiltStr(doc, object, frame, value); break;
    // The two GeoH setters report whether anything changed, and the dirty bit is set only if so.
    case OBJCH_GEOHAFFECT: changed = SetGeoHEnabled(doc, object, frame, value >= 0.5); break;
    case OBJCH_GEOHKEY: changed = SetGeoHKeyFrame(doc, object, frame, value >= 0.5); break;
    case OBJCH_ANADIST: KeyObjAnaDist(doc, object, frame, value); break;
    case OBJCH_FOCUS:
      // Focus is written only if the object already has focus keys; otherwise the call ends
      // without marking the channel dirty. Compare the lens parameters, whose missing lists are
      // created on write.
      if (!ObjectRow(doc, object).HasFocusKeys()) return;
      GenKeyCurve(&doc, 1, A_OBJECT, object, OBJ_FOCUS).SetKey1(frame, value);
      break;
    default: return;  // Solved, GeoH Error and unknown channels ignore writes
  }
  if (changed) dirtyChannels |= 1u << channel;
}

int32_t ChannelObject::GetKeyType(int32_t channel, int32_t frame) {
  if (!IsFrameInRange(frame)) return -1;
  const int32_t attr = KeyAttr(channel);
  return attr < 0 ? -1 : KeyTypeAt(*document, object, attr, frame);
}

void ChannelObject::SetKeyType(int32_t channel, int32_t frame, int32_t type) {
  const int32_t attr = KeyAttr(channel);
  if (attr < 0 || !IsFrameInRange(frame)) return;
  // Marked without first checking that the frame has a key.
  dirtyChannels |= 1u << channel;
  RewriteKeyType(*document, object, attr, frame, type);
}

void ChannelObject::DeleteKey(int32_t channel, int32_t frame) {
  if (!IsFrameInRange(frame)) return;
  SceneDoc& doc = *document;
  switch (channel) {
    case OBJCH_HOLD:
    case OBJCH_ZWF: {
      const int32_t bit = channel == OBJCH_HOLD ? AXL_HOLD : AXL_ZWT;
      const int32_t w = GetObjAxisLockAt(doc, object, frame);
      // Only this channel's key bit is dropped. The value bits go back as read, and the keys of
      // the other locks on this frame survive.
      SetObjAxisLockAt(doc, object, frame, w & AXL_VALUE_BITS, (w >> AXL_KEY_SHIFT) & AXL_VALUE_BITS & ~bit);
      break;
    }
    case OBJCH_FILTFRQ: UnkeyObjFiltFrq(doc, object, frame, 0); break;
    case OBJCH_FILTSTR: UnkeyObjFiltStr(doc, object, frame, 0); break;
    case OBJCH_GEOHAFFECT: UnkeyGeoHEnabled(doc, object, frame, 0); break;
    case OBJCH_GEOHKEY: UnkeyGeoHKeyFrame(doc, object, frame, 0); break;
    case OBJCH_ANADIST: UnkeyObjAnaDist(doc, object, frame, 0); break;
    case OBJCH_FOCUS: DeleteFirstKeyAt(doc, object, OBJ_FOCUS, frame); break;
    default: return;
  }
  dirtyChannels |= 1u << channel;
}

// ---------------------------------------------------------------- lens parameters

ChannelObjectLens::ChannelObjectLens(ChannelContext* ctx, int32_t object) : ChannelNode(ctx), object(object) {}

int32_t ChannelObjectLens::Model() { return ObjectRow(*document, object).Int(OBJ_ADVLENSTYPE, 1); }

// The lens model is read from the row here because Model() is private and this is a free function.
double AdvParmDisplayScale(ChannelObjectLens* node, int32_t i) {
  const int32_t model = ObjectRow(*node->document, node->object).Int(OBJ_ADVLENSTYPE, 1);
  if (model < 1 || model > 12) {
    ZV_ASSERT_TEXT(false, "0");
    return 1.0;
  }
  // The factor is 180 divided by pi: a stored 0.5 radians is shown as about 28.65 degrees.
  // GetCurves multiplies by it and SetChannelValue divides by it, so both must go through this
  // function.
  if (((model == 3 || model == 7) && i == 22) || ((model == 5 || model == 8) && i == 13)) return 57.29577951308232;
  return 1.0;
}

void ChannelObjectLens::GetName(Str& out) { out.Assign("Lens Distortion"); }
void ChannelObjectLens::GetFullName(Str& out) { AppendToParentName(this, out); }
int32_t ChannelObjectLens::Flags() { return CHF_DRAWALL | CHF_ALWAYSOPEN | CHF_INCLUDEALL; }

// Unlike the object row, this node also fills in code, which tells its address apart from that of
// the object on the same table row.
bool ChannelObjectLens::GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t*) {
  *code = OBJKID_LENS;
  *table = A_OBJECT;
  *row = object;
  return true;
}

int32_t ChannelObjectLens::NumChannels() {
  const int32_t model = Model();
  // A model outside 1 to 12 has no channels. The range checks in the other methods then fail
  // first, which keeps them from reaching the assertion in AdvParmDisplayScale.
  return model >= 1 && model <= 12 ? ObjLensParmCount(model) : 0;
}

void ChannelObjectLens::ChannelName(int32_t channel, Str& out) {
  const char* name = channel >= 0 && channel < NumChannels() ? LensParmName(Model(), channel) : nullptr;
  out.Assign(name ? name : "???");
}

int32_t ChannelObjectLens::DefaultDrawnMask() { return 0; }
int32_t ChannelObjectLens::ChannelKind(int32_t channel) {
  // The range test must come first, so that the scale is asked for only with a valid model.
  // Parameters shown in degrees get 42, the rest 41.
  return channel >= 0 && channel < NumChannels() && AdvParmDisplayScale(this, channel) != 1.0 ? 42 : 41;
}
int32_t ChannelObjectLens::ChannelId(int32_t channel) { return ChannelIdBase(22, 128, channel); }
int32_t ChannelObjectLens::ChannelColorIndex(int32_t channel) {
  // In C++ the remainder of a negative number is negative, so 8 is added and the remainder taken
  // again. Channel 10 gives 2 and color 144; channels 15 and -1 both give 7 and color 217.
  const int32_t m = ((channel % 8) + 8) % 8;
  return m == 7 ? 217 : 142 + m;
}
int32_t ChannelObjectLens::GetShot() { return ObjectRow(*document, object).Shot(); }

int32_t ChannelObjectLens::GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) {
  out.Clear();
  const int32_t n = NumChannels();
  int32_t sStart, sEnd;
  GetFrameRange(sStart, sEnd);
  const int32_t f0 = std::max(first, sStart), f1 = std::min(last, sEnd);
  for (int32_t i = 0; i < n; ++i) {
    // Room for the 8 letters, the longest 32-bit integer (11 characters) and the terminator, 20 in
    // all.
    char key[24];
    std::snprintf(key, sizeof key, "lensparm%d", static_cast<int>(i));
    ChannelCurve* c = NewCurve(i, key);
    c->Resize(f0, f1);
    out.Append(c);
    // The parameter lists are consecutive attributes starting at OBJ_ADVPARM0, so the channel
    // number is the offset.
    KeyTrack track(*document, object, OBJ_ADVPARM0 + i);
    const double scale = AdvParmDisplayScale(this, i);
    // A list the scene lacks holds the model's default.
    const double dflt = LensParmDefault(Model(), i);
    for (int32_t t = f0; t <= f1; ++t) {
      // The scale applies to the default as well, so a parameter without a list is drawn in the
      // same unit as a keyed one.
      c->values[t - f0] = static_cast<float>((track.present ? track.Value(t) : dflt) * scale);
      c->codes[t - f0] = track.KeyAt(t) ? kCurveKey : kCurveValue;
    }
  }
  return n;
}

void ChannelObjectLens::SetChannelValue(int32_t channel, int32_t frame, double value) {
  if (!IsFrameInRange(frame) || channel < 0 || channel >= NumChannels()) return;
  // Shifting a 32-bit value by 32 or more is undefined, so the channel is wrapped: parameter 33
  // shares bit 1 with parameter 1. A set bit therefore need not name a single parameter.
  dirtyChannels |= 1u << (channel & 31);
  // A parameter list the scene lacks is made with the model's default first.
  if (!ObjectRow(*document, object).HasParmKeys(channel))
    InitObjAdvParmKeys(*document, channel, object);
  // The value arrives in shown units and is stored unscaled: 90 degrees on a rotation parameter is
  // keyed as about 1.5708.
  KeyObjAdvParm(*document, channel, object, frame, value / AdvParmDisplayScale(this, channel));
}

void ChannelObjectLens::DeleteKey(int32_t channel, int32_t frame) {
  if (!IsFrameInRange(frame) || channel < 0 || channel >= NumChannels()) return;
  dirtyChannels |= 1u << (channel & 31);
  // Without a list there is no key to remove, and deleting does not create one, though the dirty
  // bit is already set by then.
  if (!ObjectRow(*document, object).HasParmKeys(channel)) return;
  UnkeyObjAdvParm(*document, channel, object, frame, 0);
  // The last key gone, one at frame 0 keeps the parameter's default.
  GenKeyCurve(document, 1, A_OBJECT, object, OBJ_ADVPARM0 + channel).DeleteKeys(frame, 0, true);
}

}  // namespace zv
