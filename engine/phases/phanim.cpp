/*
 * Answers path and field-of-view queries by reading the main input's sample and blending it with
 * values from the phase's own parameter curves. A query about another object or the other track
 * goes to the input untouched. For the chosen object, the weight curve decides at each frame how
 * much of the curve value replaces the input, or is added to it. Buttons work the other way round:
 * they read the scene or the input and write curve keys inside one undo group, then redraw. Curves
 * hold angles in degrees while samples hold radians, so each crossing between the two converts.
 */
#include "phases/phanim.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <string_view>

#include "foundation/uihooks.h"
#include "phases/phaseops.h"
#include "phases/phaserows.h"
#include "phases/phcombine.h"
#include "phases/phkit.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "prefs/settingdef.h"
#include "scene/doc.h"
#include "scenedb/objattr.h"
#include "scenedb/shotattr.h"

using phkit::Int;
using phkit::Answer;
using phkit::MainOf;
using phkit::ActiveMain;

namespace {

constexpr double kDegToRad = 3.14159265358979323846 / 180.0;
constexpr double kRadToDeg = 57.29577951308232;

// ---------------------------------------------------------------- setting tables

#define CAT "Animate Path Phase"
// The number in ZV_PH_PARAM is the parameter that InitNew, the queries and the buttons read, so it
// must stay in step with them whatever the row order. Button rows have no parameter; their choices
// column holds the number that OnButton switches on, for example 3 for keying the entire shot.
const SettingDef kPathTable[] = {
    {0, DC_REFERENCE, ZV_PH_MAINOBJ, "object", "Object", "both", "0", "Change this object", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(14), "seed", "Change track", "0=Solve|1=Seed", "0",
     "Change the solve path, or the seed path.", CAT},
    {0, DC_DOUBLE, ZV_PH_PARAM(0), "weight", "Blending", "0.0 1.0 0.01", "0",
     "Animated blending factor between the existing scene(0) and the animated values below(1).", CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "setposscn", "Key from scene", "0", "",
     "Store keys on enabled channels of the scene pose", CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "setposinc", "Key from incoming", "1", "",
     "Store keys on enabled channels of the incoming phase", CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "setallinc", "Key entire shot", "3", "",
     "Store keys for the entire shot from the incoming phase on enabled channels ", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(15), "offset", "Treat as offsets", "", "0",
     "When set, the path is OFFSET by the amounts below, rather than keys being set exactly to them", CAT},
    {0, DC_DISTANCE, ZV_PH_PARAM(1), "xpos", "X Position", "-1.0e10 1.0e10 0.1", "0", "Animated X position", CAT},
    {0, DC_DISTANCE, ZV_PH_PARAM(2), "ypos", "Y Position", "-1.0e10 1.0e10 0.1", "0", "Animated Y position", CAT},
    {0, DC_DISTANCE, ZV_PH_PARAM(3), "zpos", "Z Position", "-1.0e10 1.0e10 0.1", "0", "Animated Z position", CAT},
    {0, DC_DOUBLE, ZV_PH_PARAM(4), "pan", "Pan angle", "-1000000 1000000 1.0", "0", "Animated Pan rotation", CAT},
    {0, DC_DOUBLE, ZV_PH_PARAM(5), "tilt", "Tilt angle", "-1000000 1000000 1.0", "0", "Animated Tilt rotation", CAT},
    {0, DC_DOUBLE, ZV_PH_PARAM(6), "roll", "Roll angle", "-1000000 1000000 1.0", "0", "Animated Roll rotation", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(13), "keyt", "Key type", "0=Spline|1=Linear", "0", "Use spline or linear keys", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(7), "doPX", "Enable X", "", "0", "Change the X position?", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(8), "doPY", "Enable Y", "", "0", "Change the Y position?", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(9), "doPZ", "Enable Z", "", "0", "Change the Z position?", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(10), "doPan", "Enable Pan", "", "0", "Change the Pan rotation?", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(11), "doTilt", "Enable Tilt", "", "0", "Change the Tilt rotation?", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(12), "doRoll", "Enable Roll", "", "0", "Change the Roll rotation?", CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "toggle", "Toggle all enables", "2", "", "Toggle all of the channel enable settings",
     CAT},
};
#undef CAT

#define CAT "Animate FOV Phase"
// The two button rows share the key "setpos" and differ in their number: 0 keys the current frame,
// 1 the whole shot.
const SettingDef kFovTable[] = {
    {0, DC_REFERENCE, ZV_PH_MAINOBJ, "object", "Object", "cam", "0", "Change this camera", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(2), "seed", "Change track", "0=Solve|1=Seed", "0",
     "Change the solve FOV, or the seed FOV, track.", CAT},
    {0, DC_DOUBLE, ZV_PH_PARAM(0), "weight", "Blending", "0.0 1.0 0.01", "0",
     "Animated blending factor between the existing scene(0) and the animated values below(1).", CAT},
    {0, DC_DOUBLE, ZV_PH_PARAM(1), "fov", "Field of View", "0.1 160.0 0.1", "45",
     "Animated field of view to be output (subject to blending)", CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "setpos", "Set 1f FOV", "0", "", "On this frame, store the incoming FOV as a key here",
     CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "setpos", "Set entire FOV", "1", "",
     "On all frames, store the entire incoming FOVs as keys", CAT},
};
#undef CAT

#define CAT "Animate Distance Phase"
// Parameter 1 has two meanings, chosen by parameter 4: with the scale switch on, 2 means twice the
// incoming distance; with it off, 2 means a distance of 2.
const SettingDef kDistTable[] = {
    {0, DC_REFERENCE, ZV_PH_MAINOBJ, "object", "Object", "both", "0", "Change this object", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(3), "seed", "Change track", "0=Solve|1=Seed", "0",
     "Change the solve path, or the seed path.", CAT},
    {0, DC_DOUBLE, ZV_PH_PARAM(0), "weight", "Blending", "0.0 1.0 0.01", "0",
     "Animated blending factor between the existing scene(0) and the animated values below(1).", CAT},
    {0, DC_DISTANCE, ZV_PH_PARAM(1), "distance", "Distance", "0 1.0e10 0.1", "1",
     "Animated distance, either a value or a relative scaling factor", CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "setposscn", "Key from scene", "0", "", "Store distance key based on the scene pose",
     CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "setposinc", "Key from incoming", "1", "",
     "Store distance key based on the incoming phase", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(4), "scale", "Treat as scale", "", "1",
     "When set, the path is SCALED by the amount below, rather than being set exactly to it.", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(2), "keyt", "Key type", "0=Spline|1=Linear", "0", "Use spline or linear keys", CAT},
};
#undef CAT

// The path table as shown in an axis mode: the rows keep their labels; in
// the Y-up modes the "Y Position" row and its switch edit the internal Z
// channel and the "Z Position" row the internal Y one, negated in mode 1.
using PathTable = std::array<SettingDef, std::size(kPathTable)>;
PathTable PathTableFor(int32_t mode) {
  PathTable t;
  std::copy(std::begin(kPathTable), std::end(kPathTable), t.begin());
  const bool yUp = mode == 1 || mode == 2;
  for (SettingDef& d : t) {
    // Rows are found by their label text, so a label changed in kPathTable must be changed here
    // too, or that row silently keeps its unswapped parameter.
    const std::string_view label = d.label;
    if (label == "Y Position") {
      // Key and parameter index move together: with Y up, the row labelled "Y Position" edits
      // parameter 3 under the key "zpos".
      d.key = yUp ? "zpos" : "ypos";
      d.index[1] = PHASE_PARAM0 + (yUp ? 3 : 2);
    } else if (label == "Z Position") {
      d.key = yUp ? "ypos" : "zpos";
      d.index[1] = PHASE_PARAM0 + (yUp ? 2 : 3);
      // The fourth number, absent from the base row, is -1.0 in mode 1 alone and carries the sign
      // flip for display and entry; the stored curve stays in internal axes.
      d.choices = mode == 1 ? "-1.0e10 1.0e10 0.1 -1.0" : "-1.0e10 1.0e10 0.1 1.0";
    } else if (label == "Enable Y") {
      d.key = yUp ? "doPZ" : "doPY";
      d.index[1] = PHASE_PARAM0 + (yUp ? 9 : 8);
    } else if (label == "Enable Z") {
      d.key = yUp ? "doPY" : "doPZ";
      d.index[1] = PHASE_PARAM0 + (yUp ? 8 : 9);
    }
  }
  return t;
}
// Built once and kept for the whole run, so the row pointers that GetParmTable hands out stay
// valid.
const std::array<PathTable, 3> kPathTables = {PathTableFor(0), PathTableFor(1), PathTableFor(2)};

// The path entry registers the base table, with its rows in internal axis order; the variants per
// axis mode are reached only through AnimPathPhase::GetParmTable.
SettingDefTable gTables[] = {
    {"Animate Path Phase", kPathTable, static_cast<int32_t>(std::size(kPathTable)), nullptr},
    {"Animate FOV Phase", kFovTable, static_cast<int32_t>(std::size(kFovTable)), nullptr},
    {"Animate Distance Phase", kDistTable, static_cast<int32_t>(std::size(kDistTable)), nullptr},
};
const phkit::TableRegistrar gRegisterTables(gTables);

// ---------------------------------------------------------------- shared helpers

int32_t ActiveShotStart(const SceneDoc& doc) { return Int(doc, A_SHOT, doc.activeShot, SHOT_START, 0); }
// The weight curve at a frame, held to 0..1 (rows come from files and edits).
double Weight(const PhaseNode& ph, int32_t frame) { return std::clamp(ph.GetParamAt(0, frame), 0.0, 1.0); }
// Whether a path query about o on this choice asks for the track the phase
// changes (track 0 the solved path, 1 the seed path).
bool OnTrack(const PhaseNode& ph, int32_t o, int32_t choice, int32_t track) {
  // The track comes in as an argument because each phase keeps it in a different parameter: 14 for
  // the path, 3 for the distance.
  const int32_t m = MainOf(ph);
  if (m < 0 || o != m) return false;
  // A solve-else-seed query belongs to whichever track would really answer it. For an object
  // without a solved path it counts as a seed query, so a phase on track 1 changes it and one on
  // track 0 passes it through.
  if (track == 1) return choice == HEX_SEED || (choice == HEX_SOLVE_ELSE_SEED && !ph.HasObjPath(o, false));
  return choice == HEX_SOLVE || (choice == HEX_SOLVE_ELSE_SEED && ph.HasObjPath(o, false));
}
// The path choice the buttons read the incoming sample with.
int32_t IncomingChoice(int32_t track) { return track == 1 ? HEX_SEED : HEX_SOLVE_ELSE_SEED; }

// The sample the input answers as the starting point of a blend: its key
// types made whole for a sample that was no key, zeros (and the full weight)
// for no sample.
struct Start {
  int32_t e = 0;
  int32_t kt = 0;
  double w = 0;
};
Start BlendStart(const PhaseNode& ph, const PathScene& in, int32_t o, int32_t frame, HexKey& K, int32_t choice) {
  Start s;
  s.w = Weight(ph, frame);
  s.e = in.GetObjPathKey(o, frame, K, choice);
  s.kt = K.keytypes;
  // The skip bits mark a channel as carrying no key. Setting them all for a sample that was no key
  // lets the caller clear just the channels it writes, so the others are not mistaken for keys.
  if (s.e != SAMPLE_KEY) s.kt |= PrefPathKeyTypes() | PATH_KEY_SKIP_ALL;
  if (s.e == SAMPLE_INVALID) {
    for (int32_t c = 0; c < 6; ++c) K.Channel(c) = 0.0;
    // With nothing to blend from, the curve value counts in full. At weight 0.25 a pan curve of 40
    // then gives 40 degrees, not the 10 that fading from zero would give.
    s.w = 1.0;
  }
  return s;
}

// The path phase's parameter and switch of sample channel c (x, y, z, tilt,
// pan, roll).
constexpr int32_t kChannelParam[6] = {1, 2, 3, 5, 4, 6};
// Samples order the angles tilt, pan, roll but the parameters run pan, tilt, roll, hence 11 before
// 10. Each switch is its channel's curve parameter plus 6, and both arrays must keep the same
// order.
constexpr int32_t kChannelEnable[6] = {7, 8, 9, 11, 10, 12};

void Redraw(SceneDoc& doc) { CurrentPhaseUiHooks().RedrawAll(doc); }

}  // namespace

// ---------------------------------------------------------------- AnimPathPhase

void AnimPathPhase::Describe(std::string& out) {
  out = "Replace the seed or solved camera/object path with hand-animated values, with animated blend transitions.";
}

int32_t AnimPathPhase::GetParmTable(const SettingDef** table, int32_t axisMode) {
  // An axis mode outside 0..2 falls back to the unswapped table, which keeps the array index in
  // range.
  const int32_t m = axisMode >= 0 && axisMode <= 2 ? axisMode : 0;
  if (table) *table = kPathTables[m].data();
  return static_cast<int32_t>(kPathTables[m].size());
}

// Unlike the default column of the table, this turns on all six switches and linear keys. With
// full weight, curves at 0 and offsets off, a new phase replaces the solved pose with zeros until
// keys are set.
void AnimPathPhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  ActiveMain(*this);
  for (int32_t p = 0; p <= 6; ++p) InitParamCurve(p, 0.0);
  for (int32_t p = 7; p <= 12; ++p) SetParamInt(p, 1);
  SetParamInt(13, 1);
  SetParamInt(14, 0);
  SetParamInt(15, 0);
  SetParamKey(0, ActiveShotStart(*doc), 1.0);
}

int32_t AnimPathPhase::GetObjPathKey(int32_t o, int32_t frame, HexKey& K, int32_t choice) const {
  // The same test guards every path query, so other objects, and the track not chosen, see exactly
  // what the input answers.
  if (!doc || row < 0 || !OnTrack(*this, o, choice, GetParamInt(14))) return In().GetObjPathKey(o, frame, K, choice);
  const Start s = BlendStart(*this, In(), o, frame, K, choice);
  const double w = s.w;
  // Offsets keep the whole input and add the weighted curve; otherwise the two are mixed. With an
  // input x of 10, a curve value of 4 and weight 0.5, offsets give 10 + 2 = 12 and replacement
  // gives 5 + 2 = 7.
  const double keep = GetParamInt(15) != 0 ? 1.0 : 1.0 - w;
  const bool linear = GetParamInt(13) != 0;
  int32_t kt = s.kt;
  for (int32_t c = 0; c < 6; ++c) {
    // A channel switched off keeps the input's value together with its key type and skip bit.
    if (GetParamInt(kChannelEnable[c]) == 0) continue;
    double a = GetParamAt(kChannelParam[c], frame);
    if (c >= 3) a *= kDegToRad;
    K.Channel(c) = keep * K.Channel(c) + w * a;
    // A written channel becomes a key: its skip bit goes, and its type bit is cleared first so
    // that the input's type cannot survive when spline keys are chosen.
    kt &= ~((1 << c) | (1 << (PATH_KEY_SKIP_SHIFT + c)));
    if (linear) kt |= 1 << c;
  }
  K.keytypes = kt;
  // Only when all six channels are still marked as skipped, as with every switch off over a sample
  // that was no key, is the result a plain value; one keyed channel makes the whole sample a key.
  K.valid = (kt & PATH_KEY_SKIP_ALL) == PATH_KEY_SKIP_ALL ? SAMPLE_VALID : SAMPLE_KEY;
  return K.valid;
}

void AnimPathPhase::OnButton(int32_t button) {
  if (!doc || row < 0) return;
  SceneDoc& d = *doc;
  const int32_t o = MainOf(*this);
  if (o < 0 || button < 0 || button > 3) return;
  const int32_t f = d.currentFrame;
  // On the solved track the buttons accept the seed path when there is no solved one, so an object
  // that has only a seed can still be keyed.
  const int32_t choice = IncomingChoice(GetParamInt(14));
  const bool offsets = GetParamInt(15) != 0;
  // Writes one key for each enabled channel and leaves the curves of disabled ones alone. It opens
  // no undo group, so callers must have begun one.
  auto keyAll = [&](const HexKey& k, int32_t frame) {
    for (int32_t c = 0; c < 6; ++c)
      if (GetParamInt(kChannelEnable[c]) != 0)
        SetParamKey(kChannelParam[c], frame, c >= 3 ? k.Channel(c) * kRadToDeg : k.Channel(c));
  };
  // The input's sample, or the zero offsets that reproduce it.
  auto incoming = [&](int32_t frame, HexKey& k) {
    const int32_t v = In().GetObjPathKey(o, frame, k, choice);
    if (offsets)
      for (int32_t c = 0; c < 6; ++c) k.Channel(c) = 0.0;
    // The status is still the input's even when the values were zeroed, so a frame without an
    // incoming sample gets no key in offset mode either.
    return v;
  };
  switch (button) {
    case 0: {
      HexKey S;
      // Each early return comes before BeginUndo, so a button that can do nothing leaves no open
      // or empty undo group.
      if (SceneObjSample(d, o, f, S) == SAMPLE_INVALID) return;
      if (offsets) {
        // An input without a sample reads as zeros here as in the query.
        HexKey K;
        if (In().GetObjPathKey(o, f, K, choice) != SAMPLE_INVALID)
          for (int32_t c = 0; c < 6; ++c) S.Channel(c) -= K.Channel(c);
      }
      d.BeginUndo();
      keyAll(S, f);
      d.AcceptUndo("Set keys from scene position");
      break;
    }
    case 1: {
      HexKey K;
      if (incoming(f, K) == SAMPLE_INVALID) return;
      d.BeginUndo();
      keyAll(K, f);
      d.AcceptUndo("Set keys from incoming phase");
      break;
    }
    case 2:
      d.BeginUndo();
      // Each switch is flipped on its own, so a mixed set is inverted rather than made uniform: X
      // on and Y off become X off and Y on.
      for (int32_t p = 7; p <= 12; ++p) SetParamInt(p, GetParamInt(p) != 0 ? 0 : 1);
      d.AcceptUndo("Toggle enables");
      break;
    default: {
      const int32_t s = Int(d, A_OBJECT, o, OBJ_SHOT, -1);
      if (s < 0) return;
      d.BeginUndo();
      // The last frame is included. Samples are read from the input and not from this phase, so
      // keys already written in this loop do not feed into later frames.
      for (int32_t i = GetShotStart(s), e = GetShotEnd(s); i <= e; ++i) {
        HexKey K;
        if (incoming(i, K) != SAMPLE_INVALID) keyAll(K, i);
      }
      d.AcceptUndo("Set entire shot keys from incoming phase");
      break;
    }
  }
  Redraw(d);
}

// ---------------------------------------------------------------- AnimFOVPhase

void AnimFOVPhase::Describe(std::string& out) {
  out = "Replace the seed or solved field of view with a hand-animated curve, with animated blend transitions.";
}

int32_t AnimFOVPhase::GetParmTable(const SettingDef** table, int32_t) { return Answer(kFovTable, table); }

void AnimFOVPhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  // The field of view belongs to a camera, so an active object is replaced by the camera it hangs
  // under; without a valid camera row the main object is set to -1.
  const int32_t c = PhaseRootCamera(*doc, doc->activeObject);
  SetMainObj(phkit::RowOk(*doc, A_OBJECT, c) ? c : -1);
  InitParamCurve(0, 0.0);
  InitParamCurve(1, 45.0);
  SetParamInt(2, 0);
  const int32_t f = ActiveShotStart(*doc);
  SetParamKey(0, f, 1.0);
  SetParamKey(1, f, 45.0);
}

namespace {
// The blended field of view of the main camera on the phase's track.
int32_t BlendFov(const PhaseNode& ph, int32_t frame, int32_t v, double in, double& out) {
  // The curve is in degrees and the input in radians. An input of 1.0 with a curve of 45 and
  // weight 0.25 gives 0.75 * 1.0 + 0.25 * 0.785, about 0.946. Without an input sample the weight
  // is ignored and the curve value stands alone.
  double a = ph.GetParamAt(1, frame) * kDegToRad;
  if (v != SAMPLE_INVALID) {
    const double w = Weight(ph, frame);
    a = (1.0 - w) * in + w * a;
  }
  out = a;
  // Every blended frame is reported as a key, even at weight 0 where the value equals the input's.
  return SAMPLE_KEY;
}
}  // namespace

int32_t AnimFOVPhase::GetObjFovSeed(int32_t o, int32_t frame, double& out) const {
  // The test for a negative o matters because an unset main object is negative too and would
  // otherwise match it.
  if (!doc || row < 0 || o < 0 || o != MainOf(*this) || GetParamInt(2) != 1) return In().GetObjFovSeed(o, frame, out);
  double in = 0;
  const int32_t v = In().GetObjFovSeed(o, frame, in);
  return BlendFov(*this, frame, v, in, out);
}

int32_t AnimFOVPhase::GetObjFovSeedKeyType(int32_t o, int32_t frame) const {
  // This condition must stay the same as in GetObjFovSeed, or a blended value would be paired with
  // the input's key type.
  if (!doc || row < 0 || o < 0 || o != MainOf(*this) || GetParamInt(2) != 1) return In().GetObjFovSeedKeyType(o, frame);
  return 1;
}

int32_t AnimFOVPhase::GetObjFovHist(int32_t o, int32_t frame, double& out) const {
  // The counterpart of the seed query for track 0; since the two test different values of
  // parameter 2, a phase changes at most one of the tracks.
  if (!doc || row < 0 || o < 0 || o != MainOf(*this) || GetParamInt(2) != 0) return In().GetObjFovHist(o, frame, out);
  double in = 0;
  const int32_t v = In().GetObjFovHist(o, frame, in);
  return BlendFov(*this, frame, v, in, out);
}

int32_t AnimFOVPhase::GetObjFovHistKeyType(int32_t o, int32_t frame) const {
  if (!doc || row < 0 || o < 0 || o != MainOf(*this) || GetParamInt(2) != 0) return In().GetObjFovHistKeyType(o, frame);
  return 1;
}

void AnimFOVPhase::OnButton(int32_t button) {
  if (!doc || row < 0 || (button != 0 && button != 1)) return;
  SceneDoc& d = *doc;
  const int32_t o = MainOf(*this);
  if (o < 0) return;
  // The buttons read the same track that the queries change, so the keys reproduce that track at
  // full weight.
  const bool seed = GetParamInt(2) == 1;
  auto incoming = [&](int32_t frame, double& v) {
    return seed ? In().GetObjFovSeed(o, frame, v) : In().GetObjFovHist(o, frame, v);
  };
  if (button == 0) {
    double v = 0;
    if (incoming(d.currentFrame, v) == SAMPLE_INVALID) return;
    d.BeginUndo();
    SetParamKey(1, d.currentFrame, v * kRadToDeg);
    d.AcceptUndo("Set fov at current value");
  } else {
    const int32_t s = Int(d, A_OBJECT, o, OBJ_SHOT, -1);
    if (s < 0) return;
    d.BeginUndo();
    for (int32_t i = GetShotStart(s), e = GetShotEnd(s); i <= e; ++i) {
      double v = 0;
      // Frames without an incoming value are passed over, and keys already on them stay. The
      // weight curve is not touched.
      if (incoming(i, v) != SAMPLE_INVALID) SetParamKey(1, i, v * kRadToDeg);
    }
    d.AcceptUndo("Set fov from whole shot");
  }
  Redraw(d);
}

// ---------------------------------------------------------------- AnimDistPhase

void AnimDistPhase::Describe(std::string& out) {
  out = "Hand-animate the distance to the camera along the line of sight, with animated blend transitions.";
}

int32_t AnimDistPhase::GetParmTable(const SettingDef** table, int32_t) { return Answer(kDistTable, table); }

// Starts as a scale of 1 at full weight, which leaves positions as they come in: C + 1 * (K - C)
// is K. Nothing moves until the curve or the switches are edited.
void AnimDistPhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  ActiveMain(*this);
  InitParamCurve(0, 0.0);
  InitParamCurve(1, 1.0);
  SetParamInt(2, 1);
  SetParamInt(3, 0);
  SetParamInt(4, 1);
  const int32_t f = ActiveShotStart(*doc);
  SetParamKey(0, f, 1.0);
  SetParamKey(1, f, 1.0);
}

int32_t AnimDistPhase::GetObjPathKey(int32_t o, int32_t frame, HexKey& K, int32_t choice) const {
  if (!doc || row < 0 || !OnTrack(*this, o, choice, GetParamInt(3))) return In().GetObjPathKey(o, frame, K, choice);
  // Kept apart because BlendStart zeroes the channels of an invalid sample; the exit for an object
  // at the camera has to return the input's own answer.
  const HexKey given = [&] {
    HexKey g;
    In().GetObjPathKey(o, frame, g, choice);
    return g;
  }();
  const Start s = BlendStart(*this, In(), o, frame, K, choice);
  const double w = s.w;
  // The camera's position, the world origin for a camera itself.
  Vector C(0, 0, 0);
  // The camera is read from the input with the same path choice as the object. If it has no
  // sample, C stays at the world origin and distances are measured from there.
  const int32_t c = PhaseRootOf(*this, o);
  if (c >= 0 && c != o) {
    HexKey KC;
    if (In().GetObjPathKey(c, frame, KC, choice) != SAMPLE_INVALID) C = Vector(KC.x, KC.y, KC.z);
  }
  const Vector D = Vector(K.x, K.y, K.z) - C;
  const double r = std::sqrt(D.x * D.x + D.y * D.y + D.z * D.z);
  // No line of sight: the object is at the camera, so it has no direction
  // to move along; the input's sample stands.
  if (!(r > 0.0)) {
    K = given;
    return K.valid;
  }
  double a = GetParamAt(1, frame);
  // Turns a distance into a factor along D. With the camera at x 2 and the object at x 6, r is 4;
  // a distance of 10 gives 2.5, so x becomes 2 + 2.5 * 4 = 12, or 9 at weight 0.5.
  if (GetParamInt(4) == 0) a /= r;
  K.x = w * (C.x + a * D.x) + (1.0 - w) * K.x;
  K.y = w * (C.y + a * D.y) + (1.0 - w) * K.y;
  K.z = w * (C.z + a * D.z) + (1.0 - w) * K.z;
  // 0x7 covers x, y and z. Only these become keys; the angles keep the input's values, types and
  // skip bits, since moving along the line of sight does not turn the object.
  int32_t kt = s.kt & ~(0x7 | (0x7 << PATH_KEY_SKIP_SHIFT));
  if (GetParamInt(2) != 0) kt |= 0x7;
  K.keytypes = kt;
  K.valid = SAMPLE_KEY;
  return SAMPLE_KEY;
}

void AnimDistPhase::OnButton(int32_t button) {
  if (!doc || row < 0 || (button != 0 && button != 1)) return;
  SceneDoc& d = *doc;
  const int32_t o = MainOf(*this);
  if (o < 0) return;
  const int32_t f = d.currentFrame;
  const int32_t choice = IncomingChoice(GetParamInt(3));
  HexKey K;
  // Both buttons need an incoming sample, even the one that keys from the scene, because its
  // factor is relative to the incoming distance.
  if (In().GetObjPathKey(o, f, K, choice) == SAMPLE_INVALID) return;
  const int32_t c = PhaseRootOf(*this, o);
  const bool moving = c >= 0 && c != o;
  Vector C(0, 0, 0);
  if (moving) {
    HexKey KC;
    // Stricter than the query, which falls back to the origin: no key is stored from a distance to
    // an unknown camera position.
    if (In().GetObjPathKey(c, f, KC, choice) == SAMPLE_INVALID) return;
    C = Vector(KC.x, KC.y, KC.z);
  }
  auto length = [](const Vector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); };
  const double m = length(Vector(K.x, K.y, K.z) - C);
  const bool scale = GetParamInt(4) != 0;
  if (button == 0) {
    HexKey S, Cs;
    if (SceneObjSample(d, o, f, S) == SAMPLE_INVALID) return;
    Vector cs(0, 0, 0);
    if (moving) {
      if (SceneObjSample(d, c, f, Cs) == SAMPLE_INVALID) return;
      cs = Vector(Cs.x, Cs.y, Cs.z);
    }
    // The scene's distance uses the scene's own camera position, since the camera may stand
    // elsewhere there than in the input.
    const double E = length(Vector(S.x, S.y, S.z) - cs);
    if (scale && !(m > 0.0)) {
      // A factor over no distance would be infinite.
      UiMessageBox("Zentrovue",
                   "The object is at the camera in the incoming phase, so no scaling factor can be keyed on this "
                   "frame.",
                   UIB_OK | UII_WARNING);
      return;
    }
    d.BeginUndo();
    // A scene distance of 12 over an incoming 8 stores the factor 1.5, and the query turns 8 back
    // into 12 at full weight.
    SetParamKey(1, f, scale ? E / m : E);
    d.AcceptUndo("Set distance from scene position");
  } else {
    d.BeginUndo();
    // Either value reproduces the incoming distance at this frame: a factor of 1, or the measured
    // length itself.
    SetParamKey(1, f, scale ? 1.0 : m);
    d.AcceptUndo("Set distance from incoming phase");
  }
  Redraw(d);
}
