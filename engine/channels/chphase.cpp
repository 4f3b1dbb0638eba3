/*
 * Turns a phase row and the rows beneath it into named, sampled curves, and writes parameter edits
 * back to the scene. Control starts at MakeChannelPhase and descends through the MakeChild
 * methods, which hand the phase's row number down to every twin. A GetCurves call builds one phase
 * object, makes the curves that apply, then fills a value and a code for each frame; object and
 * tracker curves are first clipped to the shot. Expanded state takes another path: records chained
 * on the scene node at a row's address, matched by phase identity and key.
 */
#include "channels/chphase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "phases/phasenode.h"
#include "channels/chobjkeys.h"
#include "phases/phaserows.h"
#include "prefs/prefs.h"
#include "prefs/settingdef.h"
#include "scene/axes.h"
#include "scene/delete.h"
#include "scene/doc.h"
#include "scene/objaxs.h"
#include "scene/objects.h"
#include "scenedb/genkey.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "solver/handed.h"
#include "tracking/trkaxs.h"

namespace zv {

namespace {

// Degrees per radian. The phase's angles are scaled by this on their way into the curves.
constexpr double kDeg = 57.29577951308232;

// The scene node that holds a node's display state, and its address code.
bool StateNode(ChannelNode& node, int32_t& code, int32_t p[3]) {
  if (!node.document) return false;
  // These presets matter: ChannelPhase and PhChannelFork leave the code unwritten in GetAddress,
  // and ChannelPhase leaves the attribute unwritten too, so their callers must supply starting
  // values.
  code = kChanCodeNone;
  int32_t table = -1, row = -1, attr = -1;
  if (!node.GetAddress(&code, &table, &row, &attr) || table < 0) return false;
  p[0] = table, p[1] = row, p[2] = attr;
  // Anything but a node or a list is refused. PhaseIsExpanded then answers false, and
  // PhaseSetExpanded does nothing.
  const int32_t ty = node.document->GetSafeType(table, row, attr);
  return ty == DT_NOD || ty == DT_LIS;
}

// The record of the phase, view and code on the node's chain, or null.
PhaseScratch* FindPhaseScratch(SceneDoc& doc, const int32_t p[3], int32_t key, RUID phase) {
  for (NodeScratch* s = doc.FindScratch(kPhaseScratchId, p[0], p[1], p[2]); s; s = s->next) {
    // The walk follows next through the whole chain, where records of other ids may sit between
    // the phase records.
    if (s->id != kPhaseScratchId) continue;
    auto* ps = dynamic_cast<PhaseScratch*>(s);
    // Both parts must match: several phases, and several views or codes of one phase, can have
    // records on the same scene node.
    if (ps && ps->phase == phase && ps->key == key) return ps;
  }
  return nullptr;
}

// Records are matched by the phase's identity, not its row number. A negative row gives identity
// 0.
RUID RuidOfPhase(const SceneDb& db, int32_t phaseRow) { return phaseRow >= 0 ? PhaseRowRuid(db, phaseRow) : 0; }

}  // namespace

// ---------------------------------------------------------------- expanded state per phase

bool PhaseIsExpanded(ChannelNode& node, int32_t phaseRow, int32_t view) {
  int32_t code, p[3];
  if (!StateNode(node, code, p)) return false;
  SceneDoc& doc = *node.document;
  const int32_t key = ChannelScratchId('x', code, view);
  // A record holding 0 is still an answer: if the ordinary row is open (1) and this phase's record
  // says 0, the row reads as closed here.
  if (const PhaseScratch* ps = FindPhaseScratch(doc, p, key, RuidOfPhase(doc, phaseRow))) return ps->value != 0;
  // Untouched under this phase: the ordinary tree's state.
  return doc.GetScratchValue(key, p[0], p[1], p[2]) != 0;
}

void PhaseSetExpanded(ChannelNode& node, int32_t phaseRow, int32_t view, bool on) {
  int32_t code, p[3];
  if (!StateNode(node, code, p)) return;
  SceneDoc& doc = *node.document;
  const int32_t key = ChannelScratchId('x', code, view);
  const RUID id = RuidOfPhase(doc, phaseRow);
  // Changing the record in place keeps one record per phase and key, which matters because the
  // lookup stops at the first match.
  if (PhaseScratch* ps = FindPhaseScratch(doc, p, key, id)) {
    ps->value = on ? 1 : 0;
    return;
  }
  // The first change adds a record even if it agrees with the ordinary tree. From then on, this
  // phase no longer follows the ordinary state at that address and key.
  doc.AddScratch(new PhaseScratch(on ? 1 : 0, key, id), p[0], p[1], p[2]);
}

// Returns null without a document, or when MakePhase has no object for the row, so callers test
// the result. Each call builds a new object: fetch it once before a frame loop, not inside it.
template <class Twin>
PhaseObject PhaseSide<Twin>::MakeThePhase() {
  return this->document ? MakePhase(*this->document, phaseRow) : nullptr;
}

// ---------------------------------------------------------------- phase row

ChannelNode* MakeChannelPhase(ChannelContext* ctx, int32_t row, const int32_t* params, int32_t count) {
  return new ChannelPhase(ctx, row, params, count);
}

namespace {

constexpr int32_t kPhaseColors[13] = {123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 209, 214, 215};

// The first two numbers of a range text; missing ones read as -1e10 and 1e10.
void RangeEnds(const char* text, double& lo, double& hi) {
  // The defaults are set first so that every early return leaves a usable, practically unbounded
  // range.
  lo = -1e10, hi = 1e10;
  if (!text) return;
  char* end = nullptr;
  const double a = std::strtod(text, &end);
  if (end == text) return;
  lo = a;
  const char* rest = end;
  // The second parse resumes where the first one stopped. strtod skips leading white space, so "0
  // 1" gives 0 and 1, while "0" alone leaves hi at 1e10.
  const double b = std::strtod(rest, &end);
  if (end != rest) hi = b;
}

}  // namespace

ChannelPhase::ChannelPhase(ChannelContext* ctx, int32_t phase, const int32_t* params, int32_t count)
    : ChannelNode(ctx), phase(phase) {
  // The numbers are copied into the row's own table, so the caller's array need not outlive the
  // constructor.
  for (int32_t i = 0; i < count; ++i) parameters.Append(params[i]);
}

// A channel is a position in parameters, not a parameter number. With parameters {2, 5}, channel 1
// maps to PHASE_PARAM0 + 5 and channel 2 gives -1, which the key methods test before touching the
// scene.
int32_t ChannelPhase::ParamAttr(int32_t channel) const {
  return channel >= 0 && channel < parameters.Count() ? PHASE_PARAM0 + parameters[channel] : -1;
}

void ChannelPhase::GetName(Str& out) {
  out.Clear();
  // The type is checked before reading, so a row without a string name yields an empty one.
  if (document->GetSafeType(A_PHASE, phase, PHASE_NAME) == DT_STR) document->GetString(out, A_PHASE, phase, PHASE_NAME);
}

int32_t ChannelPhase::SetName(const char* text) {
  // Null text leaves the name as it was, yet the call still reports 1.
  if (text) document->SetString(text, A_PHASE, phase, PHASE_NAME);
  return 1;
}

int32_t ChannelPhase::Delete() {
  DeletePhaseRow(*document, phase);
  return 1;
}

int32_t ChannelPhase::Flags() { return CHF_COLOR | CHF_SELECT; }

int32_t ChannelPhase::GetColor() {
  // PHASE_COLOR_DEFAULT serves both as the fallback for a missing colour and as a marker: a row
  // that stores that very value also shows the preference colour.
  const int32_t c = PhaseRow(*document, phase).Int(PHASE_COLOR, PHASE_COLOR_DEFAULT);
  return c == PHASE_COLOR_DEFAULT ? PrefColor(PREFCOLOR_PHASE_RIM) : c;
}

void ChannelPhase::SetColor(int32_t color) {
  SceneDoc& doc = *document;
  // Colouring an unselected phase first makes it the sole selection. Colouring a selected one
  // leaves the selection alone and recolours all of its phases.
  if (!IsPhaseSelected(doc, phase)) {
    ClearPhaseSelection(doc);
    SetPhaseSelected(doc, phase, true);
    doc.SetInt(color, A_PHASE, phase, PHASE_COLOR);
    return;
  }
  // The selection is a table or a list of identities.
  const int32_t ty = doc.GetSafeType(A_SCENE, SCENE_CHOSENPHASES);
  const int32_t n = ty == DT_LIS || ty == DT_NOD ? doc.GetCount(A_SCENE, SCENE_CHOSENPHASES) : 0;
  for (int32_t i = 0; i < n; ++i) {
    // Entries that are not identities are passed over, and so are identities that FindPhaseRow
    // cannot turn into a row.
    if (doc.GetSafeType(A_SCENE, SCENE_CHOSENPHASES, i) != DT_LONGID) continue;
    const int32_t r = FindPhaseRow(doc, doc.GetLongId(A_SCENE, SCENE_CHOSENPHASES, i));
    if (r >= 0) doc.SetInt(color, A_PHASE, r, PHASE_COLOR);
  }
}

bool ChannelPhase::IsSelected() { return IsPhaseSelected(*document, phase); }

void ChannelPhase::Select(bool on, bool add) {
  // Clearing comes before setting; the other way round would wipe the new selection. With both on
  // and add false, nothing stays selected.
  if (!add) ClearPhaseSelection(*document);
  SetPhaseSelected(*document, phase, on);
}

bool ChannelPhase::GetAddress(int32_t*, int32_t* table, int32_t* row, int32_t*) {
  *table = A_PHASE;
  *row = phase;
  return true;
}

int32_t ChannelPhase::NumChildren() {
  // A row of a kind without a phase class shows its parameters alone.
  return MakePhase(*document, phase) ? 2 : 0;
}

ChannelNode* ChannelPhase::MakeChild(int32_t i) {
  // Repeats the test for a phase class, so an index of 0 or 1 yields no child on a row that
  // reports none.
  if (NumChildren() == 0) return nullptr;
  if (i == 0) return new PhStereoFork(context, phase);
  if (i == 1) return new PhChannelFork(context, phase, 1);
  return nullptr;
}

int32_t ChannelPhase::NumChannels() { return parameters.Count(); }

void ChannelPhase::ChannelName(int32_t channel, Str& out) {
  if (channel < 0 || channel >= parameters.Count()) {
    out.Assign("???");
    return;
  }
  const int32_t p = parameters[channel];
  // The fallback, such as "Param5", stands when the row has no phase class. GetCurves starts from
  // the same text, so names and curve keys agree.
  std::string name = "Param" + std::to_string(p);
  if (PhaseObject ph = MakePhase(*document, phase)) ph->ParamName(p, name);
  out.Assign(name.c_str());
}

int32_t ChannelPhase::ChannelKind(int32_t channel) {
  if (channel < 0 || channel >= parameters.Count()) return 0;
  PhaseObject ph = MakePhase(*document, phase);
  SettingDef d;
  // Without a definition to judge by, the parameter gets the general kind, 34. Below, the distance
  // and angle codes are tested before the range, so they win even for a 0 to 1 range.
  if (!ph || !ph->FindParmDef(parameters[channel], d)) return 34;
  if (d.code == DC_DISTANCE) return 5;
  if (d.code == DC_ANGLE) return 7;
  double lo, hi;
  RangeEnds(d.choices, lo, hi);
  // Both ends must be exact: "0 1" gives 3, but "0" alone leaves hi at 1e10 and gives 34.
  return lo == 0.0 && hi == 1.0 ? 3 : 34;
}

int32_t ChannelPhase::ChannelId(int32_t channel) {
  // The double remainder keeps the result in 0 to 31 for negative input too, since % keeps the
  // sign in C++: -1 becomes 31. Channels 32 apart, such as 1 and 33, share an id.
  return ChannelIdBase(PhaseRow(*document, phase).Kind() + 23, 32, ((channel % 32) + 32) % 32);
}

// The palette repeats after 13 entries: channel 13 gets 123 again, and -1 wraps to the last entry,
// 215.
int32_t ChannelPhase::ChannelColorIndex(int32_t channel) { return kPhaseColors[((channel % 13) + 13) % 13]; }

int32_t ChannelPhase::GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) {
  const int32_t n = parameters.Count();
  out.SetCount(n);
  for (int32_t c = 0; c < n; ++c) out[c] = nullptr;
  SceneDoc& doc = *document;
  PhaseObject ph = MakePhase(doc, phase);
  for (int32_t c = 0; c < n; ++c) {
    const int32_t p = parameters[c];
    std::string key = "Param" + std::to_string(p);
    double sign = 1.0;
    if (ph) {
      ph->ParamName(p, key);
      // Curves show the stored value times this sign, and SetChannelValue multiplies by the same
      // sign on the way back. For a sign of 1 or -1 the round trip is exact; changing one side
      // alone would flip edited values.
      sign = ph->ParamSign(p);
    }
    ChannelCurve* cv = NewCurve(c, key.c_str());
    cv->Resize(first, last);
    out[c] = cv;
    objkeys::KeyTrack track(doc, A_PHASE, phase, PHASE_PARAM0 + p);
    // A parameter without a track, or whose stored length is not that of a GenKey, keeps its named
    // and sized curve, but no samples are written into it here.
    if (!track.present || doc.GetLen(A_PHASE, phase, PHASE_PARAM0 + p) != sizeof(GenKey)) continue;
    for (int32_t f = first; f <= last; ++f) {
      cv->values[f - first] = static_cast<float>(track.Value(f) * sign);
      cv->codes[f - first] = track.KeyAt(f) ? kCurveKey : kCurveValue;
    }
  }
  return CompactCurves(out);
}

void ChannelPhase::SetChannelValue(int32_t channel, int32_t frame, double value) {
  const int32_t attr = ParamAttr(channel);
  if (!IsFrameInRange(frame) || attr < 0) return;
  // The mask has 32 bits, so channels 0 and 32 share one. The bit is set before the phase is
  // built, and so stays set even if no phase object comes back and no key is written.
  dirtyChannels |= 1u << (channel & 31);
  PhaseObject ph = MakePhase(*document, phase);
  if (!ph) return;
  const int32_t p = parameters[channel];
  ph->SetParamKey(p, frame, value * ph->ParamSign(p));
}

int32_t ChannelPhase::GetKeyType(int32_t channel, int32_t frame) {
  // A frame out of range or an unknown channel answers -1, the same answer the phase-side rows
  // give for every channel.
  const int32_t attr = ParamAttr(channel);
  if (!IsFrameInRange(frame) || attr < 0) return -1;
  return objkeys::KeyTypeIn(*document, A_PHASE, phase, attr, frame);
}

void ChannelPhase::SetKeyType(int32_t channel, int32_t frame, int32_t type) {
  const int32_t attr = ParamAttr(channel);
  if (IsFrameInRange(frame) && attr >= 0) objkeys::RewriteKeyTypeIn(*document, A_PHASE, phase, attr, frame, type);
}

void ChannelPhase::DeleteKey(int32_t channel, int32_t frame) {
  const int32_t attr = ParamAttr(channel);
  if (!IsFrameInRange(frame) || attr < 0) return;
  // The channel is marked even if the test below finds no key at this frame and returns with
  // nothing deleted.
  dirtyChannels |= 1u << (channel & 31);
  SceneDoc& doc = *document;
  if (objkeys::KeyIndexIn(doc, A_PHASE, phase, attr, frame) < 0) return;
  // The list keeps a key: the last one deleted leaves the default at frame 0.
  GenKeyCurve(&doc, 1, A_PHASE, phase, attr).DeleteKeys(frame, 0, true);
}

// ---------------------------------------------------------------- phase-side stereo

PhStereoFork::PhStereoFork(ChannelContext* ctx, int32_t phaseRow) : PhaseSide<StereoFork>(phaseRow, ctx, nullptr, 0) {
  // The twin is built with an empty pair list (null and 0), then filled here. Each matched pair is
  // listed once, through its left shot: if shots 0 and 1 pair with 0 on the left, shot 1 fails the
  // test and only 0 is appended.
  if (!document) return;
  const int32_t n = TableRows(*document, A_SHOT);
  for (int32_t s = 0; s < n; ++s)
    if (IsMatchedStereoPair(*document, s) && StereoLeftShot(*document, s) == s) leftShots.Append(s);
}

// The stereo code tells this row apart from the phase row, which reports the same table and row.
// As the address already belongs to one phase, the class can use ChannelNode's plain expanded
// state instead of phase records.
bool PhStereoFork::GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t*) {
  *code = kChanCodeStereo;
  *table = A_PHASE;
  *row = phaseRow;
  return true;
}

ChannelNode* PhStereoFork::MakeChild(int32_t i) {
  // The ordinary child is made just to reuse the twin's pair lookup and is destroyed on return. A
  // null child also fails the cast, so an index the twin refuses gives null here.
  std::unique_ptr<ChannelNode> plain(StereoFork::MakeChild(i));
  auto* pair = dynamic_cast<ChannelStereo*>(plain.get());
  return pair ? new PhChannelStereo(context, phaseRow, pair->pair) : nullptr;
}

ChannelNode* PhChannelStereo::MakeChild(int32_t k) {
  // The index becomes the sub-row's kind, which its GetCurves compares with the STSUB values.
  if (k < 0 || k >= 5) return nullptr;
  return new PhChannelSubStereo(context, phaseRow, pair, k);
}

int32_t PhChannelSubStereo::GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) {
  // The twin's curves, with the values the phase answers.
  const int32_t n = ChannelSubStereo::GetCurves(first, last, out);
  // The twin has settled which curves exist, their channels and their frame spans. The loop below
  // overwrites every value and code, so none of the twin's samples survive.
  PhaseObject ph = MakeThePhase();
  const int32_t shot = pair.leftShot;
  for (int32_t i = 0; i < n; ++i) {
    ChannelCurve* cv = out[i];
    // The channel is taken from the curve, not from i, because position in the list and channel
    // number need not agree.
    const int32_t c = cv->channel;
    for (int32_t j = 0; j < cv->Count(); ++j) {
      const int32_t f = cv->firstFrame + j;
      double v = 0.0;
      bool ok = ph != nullptr;
      if (ok) switch (kind) {
          // The locks of all channels come as one bit mask: a mask of 4 gives 1 for channel 2 and
          // 0 for the others.
          case STSUB_LOCKS: v = (ph->GetStereoAxisLock(shot, f) >> c) & 1; break;
          case STSUB_WEIGHTS: v = ph->StereoWeightAt(c, shot, f); break;
          case STSUB_VALUES: v = ph->StereoValueAt(c, shot, f); break;
          default: {
            StereoGeometry g;
            // Measured geometry needs a left camera. Without one, or when the phase reports none,
            // ok turns false and the sample ends up as 0 with no value code.
            ok = pair.leftCamera >= 0 && ph->StereoGeometryAt(pair.leftCamera, f, g) != 0;
            const double a[6] = {g.iod, g.direction, g.elevation, g.vergence, g.tilt, g.roll};
            v = kind == STSUB_ACTUALS ? a[c] : a[c] - ph->StereoValueAt(c, shot, f);
            // Wrapping happens before the scaling to degrees below, so it works on radians.
            // Channel 0, the iod, is no angle and is left out.
            if (c > 0 && kind == STSUB_DIFFERENCES) v = WrapStereoAngle(v);
            break;
          }
        }
      // Locks, weights and channel 0 keep their units; the other channels go from radians to
      // degrees, so 0.1 becomes about 5.73.
      if (kind != STSUB_LOCKS && kind != STSUB_WEIGHTS && c > 0) v *= kDeg;
      cv->values[j] = ok ? static_cast<float>(v) : 0.0f;
      cv->codes[j] = ok ? kCurveValue : kCurveNone;
    }
  }
  return n;
}

// ---------------------------------------------------------------- phase-side objects

void PhChannelFork::GetName(Str& out) { out.Assign(kind == 1 ? "Cameras & Objects" : "???"); }

// Under a parent the group adds nothing of its own to the full name.
void PhChannelFork::GetFullName(Str& out) {
  if (parent)
    parent->GetFullName(out);
  else
    GetName(out);
}

int32_t PhChannelFork::Flags() { return CHF_GROUP; }

// The attribute separates this group from the phase row itself. The code is left for the caller to
// preset.
bool PhChannelFork::GetAddress(int32_t*, int32_t* table, int32_t* row, int32_t* attribute) {
  *table = A_PHASE;
  *row = phaseRow;
  *attribute = A_PHASE_OBJ_RUID;
  return true;
}

int32_t PhChannelFork::NumChildren() { return kind == 1 ? TableRows(*document, A_OBJECT) : 0; }

ChannelNode* PhChannelFork::MakeChild(int32_t i) {
  // For any kind but 1 the count is 0, so this test refuses every index.
  if (i < 0 || i >= NumChildren()) return nullptr;
  return new PhChannelObject(context, phaseRow, i);
}

PhChannelObject::PhChannelObject(ChannelContext* ctx, int32_t phaseRow, int32_t object)
    : PhaseSide<ChannelObject>(phaseRow, ctx, object,
                               ctx && ctx->doc && ObjectRow(*ctx->doc, object).Parent() == object) {}

// Unlike the edits PhaseSide turns into no-ops, this one reaches the scene: the object itself is
// deleted, not just its row under this phase.
int32_t PhChannelObject::Delete() {
  int32_t o = object;
  DeleteObject(*document, o);
  return 1;
}

int32_t PhChannelObject::Flags() { return CHF_COLOR | CHF_SELECT; }
int32_t PhChannelObject::NumChildren() { return 6; }

ChannelNode* PhChannelObject::MakeChild(int32_t i) {
  // The index is passed on as the child's kind, and the children's GetCurves compare it with plain
  // 0, 2 and 3. The OBJKID numbering and those literals must stay in step.
  switch (i) {
    case OBJKID_SEED:
    case OBJKID_SOLVED:
    case OBJKID_VELOCITY: return new PhChannelSubObject(context, phaseRow, object, i);
    case OBJKID_LOCKS:
    case OBJKID_WEIGHTS: return new PhChannelLockObject(context, phaseRow, object, i);
    case OBJKID_TRACKERS: return new PhTrackerFork(context, phaseRow, object);
    default: return nullptr;
  }
}

void PhChannelObject::ChannelName(int32_t channel, Str& out) {
  if (channel >= OBJCH_GEOHAFFECT && channel <= OBJCH_GEOHERR)
    out.Assign("???");
  else
    ChannelObject::ChannelName(channel, out);
}

bool PhChannelObject::IsChannelPresent(int32_t channel) {
  switch (channel) {
    case OBJCH_SOLVED: {
      PhaseObject ph = MakeThePhase();
      // The false argument asks for the solved path; PhChannelSubObject passes true for the seed
      // path.
      return ph && ph->HasObjPath(object, false);
    }
    case OBJCH_HOLD: return isCamera;
    case OBJCH_ZWF: return (ObjAxisLockSummary(*document, object) & AXL_ZWT) != 0;
    case OBJCH_FILTFRQ:
    case OBJCH_FILTSTR: return true;
    case OBJCH_ANADIST: {
      const int32_t t = ObjectRow(*document, object).Int(OBJ_ADVLENSTYPE, 1);
      // 424 has bits 3, 5, 7 and 8 set, so a camera passes with those lens types. The fallback
      // type 1 fails, since 424 >> 1 is 212, which is even. The range test also keeps a negative t
      // out of the shift.
      return isCamera && t >= 0 && t <= 8 && ((424 >> t) & 1);
    }
    default: return false;
  }
}

int32_t PhChannelObject::ChannelKind(int32_t channel) {
  switch (channel) {
    case OBJCH_FILTFRQ: return 33;
    case OBJCH_FILTSTR: return 3;
    case OBJCH_ANADIST: return 30;
    case OBJCH_FOCUS: return 5;
    default: return 0;
  }
}

int32_t PhChannelObject::ChannelColorIndex(int32_t channel) {
  switch (channel) {
    case OBJCH_SOLVED: return 133;
    case OBJCH_HOLD: return 134;
    case OBJCH_ZWF: return 344;
    case OBJCH_FILTFRQ: return 231;
    case OBJCH_FILTSTR: return 232;
    case OBJCH_ANADIST: return 209;
    case OBJCH_FOCUS: return 129;
    default: return 0;
  }
}

int32_t PhChannelObject::GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) {
  out.SetCount(OBJCH_COUNT);
  for (int32_t c = 0; c < OBJCH_COUNT; ++c) out[c] = nullptr;
  SceneDoc& doc = *document;
  PhaseObject ph = MakeThePhase();
  if (!ph || object < 0 || object >= TableRows(doc, A_OBJECT)) return CompactCurves(out);
  // A null entry means the channel gets no curve here, whatever IsChannelPresent says.
  static const char* const kKeys[OBJCH_COUNT] = {"objsolv", "objhold", "objfreeze", "objffrq", "objfstr",
                                                 nullptr,   nullptr,   nullptr,     "objanadis", nullptr};
  const int32_t s = GetShot();
  // The request is cut to the shot: frames 0 to 100 on a shot of 20 to 60 give 41 samples, and
  // index 0 stands for frame 20. Hence samples are indexed by f - f0, not f - first.
  const int32_t f0 = std::max(first, ph->GetShotStart(s)), f1 = std::min(last, ph->GetShotEnd(s));
  for (int32_t c = 0; c < OBJCH_COUNT; ++c)
    if (kKeys[c] && IsChannelPresent(c)) {
      out[c] = NewCurve(c, kKeys[c]);
      out[c]->Resize(f0, f1);
    }
  for (int32_t f = f0; f <= f1; ++f) {
    const int32_t j = f - f0;
    double v[OBJCH_COUNT] = {};
    HexKey k;
    // Just the returned code counts here; the key's contents are not read.
    v[OBJCH_SOLVED] = ph->GetObjPathKey(object, f, k, 0) == SAMPLE_KEY ? 1.0 : 0.0;
    v[OBJCH_HOLD] = (ph->GetObjAxisLock(object, f) & AXL_HOLD) ? 1.0 : 0.0;
    // The zero-weight marks are the scene's.
    v[OBJCH_ZWF] = (GetObjAxisLockAt(doc, object, f) & AXL_ZWT) ? 1.0 : 0.0;
    v[OBJCH_FILTFRQ] = ph->GetObjFiltFrq(object, f);
    v[OBJCH_FILTSTR] = ph->GetObjFiltStr(object, f);
    // The phase is asked for this value only if its curve was made, that is, for a camera with a
    // fitting lens type.
    v[OBJCH_ANADIST] = out[OBJCH_ANADIST] ? ph->GetObjAnaDist(object, f) : 0.0;
    for (int32_t c = 0; c < OBJCH_COUNT; ++c)
      if (out[c]) {
        out[c]->values[j] = static_cast<float>(v[c]);
        out[c]->codes[j] = kCurveValue;
      }
  }
  return CompactCurves(out);
}

// ---------------------------------------------------------------- phase-side paths and locks

namespace {
constexpr const char* kSuffix[PCH_COUNT] = {"px", "py", "pz", "rx", "ry", "rz", "fov", "dist"};
}  // namespace

// Each kind takes a block of 8 ids, one for each path channel: kind 1, channel 2 gives 10. The 48
// leaves room for six kinds.
int32_t PhChannelSubObject::ChannelId(int32_t channel) { return ChannelIdBase(2, 48, channel + 8 * kind); }

void PhChannelSubObject::GroupName(int32_t channel, Str& out) {
  if (channel == PCH_FOV)
    out.Assign("FOV");
  else if (channel == PCH_DIST)
    out.Assign("Distance");
  else
    ChannelName(channel, out);
}

int32_t PhChannelSubObject::GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) {
  out.SetCount(PCH_COUNT);
  for (int32_t c = 0; c < PCH_COUNT; ++c) out[c] = nullptr;
  SceneDoc& doc = *document;
  PhaseObject ph = MakeThePhase();
  if (!ph || object < 0 || object >= TableRows(doc, A_OBJECT)) return CompactCurves(out);
  const bool seed = kind == 0;
  const bool path = ph->HasObjPath(object, seed);
  const bool fovOn = seed || ph->HasObjFov(object);
  static const char* const kPrefix[3] = {"sd", "ps", "vl"};
  const int32_t s = GetShot();
  const int32_t f0 = std::max(first, ph->GetShotStart(s)), f1 = std::min(last, ph->GetShotEnd(s));
  for (int32_t c = 0; c < PCH_COUNT; ++c) {
    // Position and rotation need a path, the field of view needs its own data, and distance gets a
    // curve in every case.
    if (c <= PCH_ROLL ? !path : c == PCH_FOV && !fovOn) continue;
    // The key joins kind and channel: kind 1 with "pz" gives "pspz". The clamp keeps an odd kind
    // inside the three prefixes.
    out[c] = NewCurve(c, (std::string(kPrefix[std::clamp(kind, 0, 2)]) + kSuffix[c]).c_str());
    out[c]->Resize(f0, f1);
  }
  camera = ChannelRootCamera(doc, object);
  const HandedXform conv(doc, object == camera, -1);
  double prevValue[PCH_COUNT] = {};
  uint8_t prevCode[PCH_COUNT] = {};
  for (int32_t f = f0; f <= f1; ++f) {
    const int32_t j = f - f0;
    HexKey k;
    const int32_t valid = path ? ph->GetObjPathKey(object, f, k, seed ? 1 : 0) : SAMPLE_INVALID;
    double fov = 0.0;
    int32_t fv = 0;
    if (fovOn) fv = seed ? ph->GetObjFovSeed(camera, f, fov) : ph->GetObjFovHist(camera, f, fov);
    double distance;
    const Vector pos(k.x, k.y, k.z);
    // Distance has three sources: the constraint for a seed, the length from the origin for the
    // camera itself, and the gap to the camera at the same frame for any other object. It uses the
    // position before conversion to user axes.
    if (seed) {
      distance = ph->GetObjDistCns(object, f);
    } else if (object == camera) {
      distance = pos.Length();
    } else {
      HexKey ck;
      ph->GetObjPathKey(camera, f, ck, 2);
      distance = (pos - Vector(ck.x, ck.y, ck.z)).Length();
    }
    const Vector user = pos * conv.internalToUser;
    const double value[PCH_COUNT] = {user.x,         user.y,          user.z,       k.pan * kDeg,
                                     k.tilt * kDeg,  k.roll * kDeg,   fov * kDeg,   distance};
    uint8_t code[PCH_COUNT];
    // A sample the phase does not have carries no value.
    for (int32_t c = 0; c <= PCH_ROLL; ++c) code[c] = valid == SAMPLE_INVALID ? kCurveNone : kCurveValue;
    code[PCH_FOV] = fv > 0 ? kCurveValue : kCurveNone;
    code[PCH_DIST] = kCurveValue;
    for (int32_t c = 0; c < PCH_COUNT; ++c) {
      if (!out[c]) continue;
      // Kind 2 shows the change since the previous frame: x of 1.0 then 1.5 gives 0.5. The first
      // frame has nothing to compare with, so it is coded as no value, and a later one needs a
      // sample on both frames.
      if (kind == 2) {
        out[c]->values[j] = static_cast<float>(value[c] - (j > 0 ? prevValue[c] : 0.0));
        out[c]->codes[j] = j > 0 && prevCode[c] != kCurveNone ? code[c] : kCurveNone;
      } else {
        out[c]->values[j] = static_cast<float>(value[c]);
        out[c]->codes[j] = code[c];
      }
      // The plain value is remembered, not the difference, so the next frame subtracts from the
      // right number. This must come after the curve is written.
      prevValue[c] = value[c];
      prevCode[c] = code[c];
    }
  }
  return CompactCurves(out);
}

int32_t PhChannelLockObject::GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) {
  out.Clear();
  SceneDoc& doc = *document;
  PhaseObject ph = MakeThePhase();
  if (!ph || object < 0 || object >= TableRows(doc, A_OBJECT)) return 0;
  // A nonzero axis setting exchanges y and z, which picks the second row of each table below.
  const bool swap = SceneRow(doc).Int(SCENE_AXES, 0) != 0;
  // The two tables must agree: each bit is 1 shifted by the weight index in the same place.
  // Channel 1 ("py") uses bit 2 and weight 1 normally, bit 4 and weight 2 when swapped. Channels 3
  // and 4 are crossed in both rows.
  static const int32_t kBits[2][PCH_COUNT] = {{1, 2, 4, 16, 8, 32, 64, 128}, {1, 4, 2, 16, 8, 32, 64, 128}};
  static const int32_t kWeights[2][PCH_COUNT] = {{0, 1, 2, 4, 3, 5, 6, 7}, {0, 2, 1, 4, 3, 5, 6, 7}};
  camera = ChannelRootCamera(doc, object);
  const int32_t s = GetShot();
  const int32_t f0 = std::max(first, ph->GetShotStart(s)), f1 = std::min(last, ph->GetShotEnd(s));
  for (int32_t c = 0; c < PCH_COUNT; ++c) {
    ChannelCurve* cv = NewCurve(c, (std::string(kind == 3 ? "hl" : "sl") + kSuffix[c]).c_str());
    cv->Resize(f0, f1);
    out.Append(cv);
    // The field of view belongs to the camera, so its locks and weights are read from the camera's
    // row.
    const int32_t row = c == PCH_FOV ? camera : object;
    for (int32_t f = f0; f <= f1; ++f) {
      // Kind 3 draws hard locks as 0 or 1; otherwise the curve carries the soft weight itself.
      cv->values[f - f0] = kind == 3 ? ((ph->GetObjAxisLock(row, f) & kBits[swap][c]) ? 1.0f : 0.0f)
                                     : static_cast<float>(ph->GetObjSoftWeight(kWeights[swap][c], row, f));
      cv->codes[f - f0] = kCurveValue;
    }
  }
  return PCH_COUNT;
}

// ---------------------------------------------------------------- phase-side trackers

int32_t PhTrackerFork::Flags() { return CHF_GROUP | CHF_NOEXPANDSEL; }

// The child receives the tracker's row number from the list, not its position i.
ChannelNode* PhTrackerFork::MakeChild(int32_t i) {
  if (i < 0 || i >= trackers.Count()) return nullptr;
  return new PhChannelTracker(context, phaseRow, trackers[i], object);
}

PhChannelTracker::PhChannelTracker(ChannelContext* ctx, int32_t phaseRow, int32_t tracker, int32_t object)
    : PhaseSide<ChannelTracker>(phaseRow, ctx, tracker, object) {
  PhaseObject ph = MakeThePhase();
  // Read once and kept: 0 means no position curves, 2 a path looked up frame by frame, any other
  // value a solved world position. A row made before the phase's answer changes keeps the old one.
  solved = ph ? ph->GetTrkIsSolved(tracker) : 0;
}

void PhChannelTracker::GetTags(Str& out) {
  out.Clear();
  PhaseObject ph = MakeThePhase();
  if (!ph) return;
  SceneDoc& doc = *document;
  std::string tags;
  int32_t link = -1;
  ph->GetTrkLink(link, tracker);
  // The letter tells what the link points to: "d" for a tracker on the same object with a nonzero
  // distance, "l" for one with zero distance, "i" for a tracker on another object.
  if (link >= 0 && link < TableRows(doc, A_TRACKER)) {
    const int32_t own = TrackerRow(doc, tracker).Obj();
    if (TrackerRow(doc, link).Int(TRACKER_OBJ, -2) == own)
      tags += ph->GetTrkDist(tracker) != 0.0 ? "d" : "l";
    else
      tags += "i";
  }
  const int32_t ax = ph->GetTrkAxLock(tracker);
  // Lock bits follow internal axes, while the letters follow the user's, so bit 2 reads "z" rather
  // than "y" when this is set.
  const bool yUp = SceneRow(doc).Int(SCENE_AXES, 0) != 0;
  if (ax & 1) tags += "x";
  if (ax & 2) tags += yUp ? "z" : "y";
  if (ax & 4) tags += yUp ? "y" : "z";
  // A wanted far state hides an obtained one, so "F" and "f" do not appear together.
  if (ph->GetTrkWantFar(tracker))
    tags += "F";
  else if (ph->GetTrkGotFar(tracker))
    tags += "f";
  if (ph->GetTrkIsZWT(tracker)) tags += "0";
  if (ph->IsTrkPegged(tracker)) tags += "p";
  // The letters share one pair of brackets, as in "[dxF]" for a distance link, an x lock and a
  // wanted far state. Without any, the text stays empty.
  if (!tags.empty()) out.Assign(("[" + tags + "]").c_str());
}

// The two values differ in the bit 0x2 alone, which is set while the tracker's object is the
// active one.
int32_t PhChannelTracker::Flags() { return object == document->activeObject ? 0x1000B : 0x10009; }

void PhChannelTracker::SetColor(int32_t color) {
  PhaseObject ph = MakeThePhase();
  if (!ph) return;
  TrkAxs& axs = Trk(*document);
  // The selection is the phase's, but colours are written to the scene's trackers. An unselected
  // tracker is coloured alone and the selection is left as it is, unlike in
  // ChannelPhase::SetColor.
  if (!ph->IsTrackerSel(tracker)) {
    axs.SetTrkColor(tracker, color);
    return;
  }
  const int32_t n = ph->NumSelTrackers();
  const int32_t nt = TableRows(*document, A_TRACKER);
  for (int32_t i = 0; i < n; ++i) {
    // Starting from -1 lets the range test below drop an entry for which SelTracker sets no row.
    int32_t t = -1;
    ph->SelTracker(t, i);
    if (t >= 0 && t < nt) axs.SetTrkColor(t, color);
  }
}

bool PhChannelTracker::IsSelected() {
  PhaseObject ph = MakeThePhase();
  return ph && ph->IsTrackerSel(tracker);
}

bool PhChannelTracker::IsChannelPresent(int32_t channel) {
  switch (channel) {
    case TKCH_ENABLE: case TKCH_USIZE: case TKCH_VSIZE: case TKCH_USEARCH: case TKCH_VSEARCH: case TKCH_WEIGHT:
      return true;
    case TKCH_X: case TKCH_Y: case TKCH_Z: return solved != 0;
    default: return channel >= TKCH_COUNT;
  }
}

bool PhChannelTracker::ChannelHasKeys(int32_t channel) {
  if (channel == TKCH_ENABLE || channel == TKCH_WEIGHT) return true;
  // Among the position channels just x can report keys, and only when solved is 2, the case where
  // GetCurves reads a path for each frame.
  if (channel == TKCH_X) return solved == 2;
  return channel >= TKCH_COUNT;
}

int32_t PhChannelTracker::GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) {
  out.SetCount(TKCH_COUNT);
  for (int32_t c = 0; c < TKCH_COUNT; ++c) out[c] = nullptr;
  SceneDoc& doc = *document;
  PhaseObject ph = MakeThePhase();
  if (!ph || tracker < 0 || tracker >= TableRows(doc, A_TRACKER)) return CompactCurves(out);
  const int32_t s = GetShot();
  const int32_t f0 = std::max(first, ph->GetShotStart(s)), f1 = std::min(last, ph->GetShotEnd(s));
  static const char* const kKeys[3] = {"trkxpos", "trkypos", "trkzpos"};
  // Enable and weight curves are made for every valid tracker, so the loop below uses them without
  // a null test; the position curves exist only if solved is not 0.
  out[TKCH_ENABLE] = NewCurve(TKCH_ENABLE, "trkena");
  out[TKCH_WEIGHT] = NewCurve(TKCH_WEIGHT, "trkwei");
  if (solved != 0)
    for (int32_t k = 0; k < 3; ++k) out[TKCH_X + k] = NewCurve(TKCH_X + k, kKeys[k]);
  for (int32_t c = 0; c < TKCH_COUNT; ++c)
    if (out[c]) out[c]->Resize(f0, f1);
  TrkAxs& axs = Trk(doc);
  Transform toUser;
  GetAxisXforms(doc, nullptr, &toUser, -1);
  for (int32_t f = f0; f <= f1; ++f) {
    const int32_t j = f - f0;
    // The enable state comes from the scene, while the weight on the same frame comes from the
    // phase.
    out[TKCH_ENABLE]->values[j] = axs.IsTrkEnabled(tracker, f) ? 1.0f : 0.0f;
    out[TKCH_ENABLE]->codes[j] = kCurveValue;
    out[TKCH_WEIGHT]->values[j] = static_cast<float>(ph->GetTrkWeight(tracker, f));
    out[TKCH_WEIGHT]->codes[j] = kCurveValue;
    if (solved == 0) continue;
    Vector w;
    const bool have = solved == 2 ? ph->GetTrkIndPathKey(tracker, f, w) != 0 : ph->GetTrkSolvedWorld(tracker, f, w) != 0;
    // A frame without a position is skipped, so its three samples stay as Resize left them, while
    // enable and weight are already written.
    if (!have) continue;
    const Vector p = w * toUser;
    const double v[3] = {p.x, p.y, p.z};
    for (int32_t k = 0; k < 3; ++k) {
      out[TKCH_X + k]->values[j] = static_cast<float>(v[k]);
      out[TKCH_X + k]->codes[j] = kCurveValue;
    }
  }
  return CompactCurves(out);
}

// MakeThePhase is defined in this source file, not in the header, so each twin is instantiated
// here for code elsewhere to link against. A new PhaseSide twin needs its own line.
template class PhaseSide<StereoFork>;
template class PhaseSide<ChannelStereo>;
template class PhaseSide<ChannelSubStereo>;
template class PhaseSide<ChannelObject>;
template class PhaseSide<ChannelSubObject>;
template class PhaseSide<ChannelLockObject>;
template class PhaseSide<TrackerFork>;
template class PhaseSide<ChannelTracker>;

}  // namespace zv
