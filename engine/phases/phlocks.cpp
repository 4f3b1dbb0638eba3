/*
 * Implements five phases that change how an object or camera is locked, held, filtered or aligned.
 * The lock, lock type and hold phases work at query time: they ask the input for its answer, then
 * alter it for their main object inside a stored frame range. The filter phase copies the input
 * path or FOV into its own outputs before filtering, and the align phase runs a solve while its
 * solve mode answers are switched. Restore modes bypass the input chain and read the scene through
 * a LeafPhase. Setting tables tie controls to parameter numbers, and the methods read those same
 * numbers directly.
 */
#include "phases/phlocks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <string_view>

#include "phases/passthru.h"
#include "phases/phaseops.h"
#include "phases/phaserows.h"
#include "phases/phkit.h"
#include "phases/phleaf.h"
#include "prefs/settingdef.h"
#include "scene/doc.h"
#include "scenedb/objattr.h"
#include "scenedb/shotattr.h"
#include "tracking/pathfilter.h"

using phkit::Int;
using phkit::Answer;
using phkit::MainOf;
using phkit::ActiveMain;
using phkit::ActiveShotInt;

namespace {

// ---------------------------------------------------------------- setting tables

#define FRAMES(startTip, stopTip, startLabel, stopLabel)                                                           \
  {0, DC_BUTTON, ZV_PH_NONE, "getf0", "Set 'in' frame", "0", "", "Store the current frame# as the starting frame",   \
   CAT},                                                                                                            \
      {0, DC_FRAME, ZV_PH_PARAM(9), "start", startLabel, "0 2000000000", "0", startTip, CAT},                       \
      {0, DC_FRAME, ZV_PH_PARAM(10), "stop", stopLabel, "0 2000000000", "0", stopTip, CAT},                         \
      {0, DC_BUTTON, ZV_PH_NONE, "getf1", "Set 'out' frame", "1", "", "Store the current frame# as the ending frame", \
       CAT}
// Switch p stands for lock bit p - 1 in LockMask and for channel p - 1 in GetObjSoftWeight, so
// renumbering a row here changes which axis is locked.
#define AXES                                                                                                        \
  {0, DC_CHECK, ZV_PH_PARAM(1), "xpos", "X Axis", "", "0", "Suppress or reintroduce X constraint", CAT},            \
      {0, DC_CHECK, ZV_PH_PARAM(2), "ypos", "Y Axis", "", "0", "Suppress or reintroduce Y constraint", CAT},        \
      {0, DC_CHECK, ZV_PH_PARAM(3), "zpos", "Z Axis", "", "0", "Suppress or reintroduce Z constraint", CAT},        \
      {0, DC_CHECK, ZV_PH_PARAM(4), "tilt", "Tilt Axis", "", "0", "Suppress or reintroduce TILT constraint", CAT},  \
      {0, DC_CHECK, ZV_PH_PARAM(5), "pan", "Pan Axis", "", "0", "Suppress or reintroduce PAN constraint", CAT},     \
      {0, DC_CHECK, ZV_PH_PARAM(6), "roll", "Roll Axis", "", "0", "Suppress or reintroduce ROLL constraint", CAT},   \
      {0, DC_CHECK, ZV_PH_PARAM(7), "fov", "FOV", "", "0", "Suppress or reintroduce FOV constraint. CAMERAS only!",  \
       CAT},                                                                                                        \
      {0, DC_CHECK, ZV_PH_PARAM(8), "distance", "Object Distance", "", "0",                                         \
       "Suppress or reintroduce object distance constraint", CAT}

// FRAMES and AXES mention CAT without defining it; it is expanded where they are used, so it has
// to be defined before each table and undefined before the next one.
#define CAT "Change Path Lock Phase"
// Parameter layout: 0 is the mode, 1 to 8 the axis switches, 9 and 10 the inclusive frame range,
// 11 the solve-to-seed switch. The methods of ChgPathLockPhase use these numbers as literals, so
// table and code must change together.
const SettingDef kChgLockTable[] = {
    {0, DC_REFERENCE, ZV_PH_MAINOBJ, "object", "Object", "both", "0", "Change path locks on this object", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(0), "mode", "Mode", "0=Clear|Add|Restore", "1",
     "What to do to the path locks. If restoring, they come from the overall scene", CAT},
    FRAMES("Starting frame of the region to be set or added", "Ending frame of the region to be set or added",
           "Start Frame", "End Frame"),
    {0, DC_CHECK, ZV_PH_PARAM(11), "solve2seed", "Solve to Seed", "", "0",
     "Copy the solved path to the seed path for these frames, to serve as the lock path", CAT},
    AXES,
};
#undef CAT

#define CAT "Path Lock Type Phase"
// Parameters 0 to 10 are laid out as in the change lock table, but mode 0 means "make hard" here
// and mode 1 means "restore".
const SettingDef kLockTypeTable[] = {
    {0, DC_REFERENCE, ZV_PH_MAINOBJ, "object", "Object", "both", "0", "Change path locks on this object", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(0), "mode", "Mode", "0=Make Hard Lock|Restore", "0",
     "What to do to the path locks. Either force them to be hard, or if being restored, they are restored to what is "
     "called for from the Solver Locking panel.",
     CAT},
    FRAMES("Starting frame of the region to be set or added", "Ending frame of the region to be set or added",
           "Start Frame", "End Frame"),
    AXES,
};
#undef CAT

#define CAT "Filter Phase"
// The axis switches start at parameter 0 here, not 1, and pan (4) is listed before tilt (3).
// Parameter 8 turns the frame range on; 11 and 13 are curves, with 12 and 14 deciding whether they
// replace the incoming values.
const SettingDef kFilterTable[] = {
    {0, DC_REFERENCE, ZV_PH_MAINOBJ, "object", "Object", "both", "0", "Filter this object", CAT},
    {0, DC_DOUBLE, ZV_PH_PARAM(11), "frequency", "Frequency", "0 50 0.1", "5",
     "Filtering frequency, lower is smoother but causes more sliding.", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(12), "setFrequency", "Use this frequency", "", "1",
     "Whether this phase's frequency curve is used, or the incoming one.", CAT},
    {0, DC_DOUBLE, ZV_PH_PARAM(13), "strength", "Strength", "0 1.0 0.01", "1",
     "Filtering strength, degree to which the filtering is applied.", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(14), "setStrength", "Use this strength", "", "1",
     "Whether this phase's strength curve is used, or the incoming one.", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(0), "xpos", "X Axis", "", "0", "If checked, the X axis is filtered.", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(1), "ypos", "Y Axis", "", "0", "If checked, the Y axis is filtered.", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(2), "zpos", "Z Axis", "", "0", "If checked, the Z axis is filtered.", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(4), "pan", "Pan Axis", "", "0", "If checked, the PAN axis is filtered.", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(3), "tilt", "Tilt Axis", "", "0", "If checked, the TILT axis is filtered.", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(5), "roll", "Roll Axis", "", "0", "If checked, the ROLL axis is filtered.", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(6), "dist", "Distance", "", "0",
     "If checked, the object/camera or camera/origin distance is filtered.", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(7), "fov", "FOV", "", "0", "If checked, the FOV is filtered.", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(8), "this", "Use this frame range:", "", "0",
     "If checked, the frame range given here is filtered, otherwise, the whole shot.", CAT},
    FRAMES("Starting frame# in the shot to be solved", "Ending frame# in the shot to be solved", "First Frame",
           "Last Frame"),
};
#undef CAT

#define CAT "Hold Adjustment Phase"
// With no axis switches in between, the frame range sits at parameters 1 and 2 rather than 9 and
// 10.
const SettingDef kHoldTable[] = {
    {0, DC_REFERENCE, ZV_PH_MAINOBJ, "camera", "Camera", "cam", "0", "Change the hold channel of this camera", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(0), "mode", "Mode", "0=Clear|Add|Restore", "1",
     "Add to, or clear, holds over the specified frames. Restore sets the hold channel to the main scene's version.",
     CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "getf0", "Set 'in' frame", "0", "", "Store the current frame# as the starting frame",
     CAT},
    {0, DC_FRAME, ZV_PH_PARAM(1), "start", "Start Frame", "0 2000000000", "0",
     "Starting frame of the region to be set or added", CAT},
    {0, DC_FRAME, ZV_PH_PARAM(2), "stop", "End Frame", "0 2000000000", "0",
     "Ending frame of the region to be set or added", CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "getf1", "Set 'out' frame", "1", "", "Store the current frame# as the ending frame", CAT},
};
#undef CAT

#define CAT "Align Phase"
const SettingDef kAlignTable[] = {
    {0, DC_REFERENCE, ZV_PH_MAINOBJ, "object", "Object", "both", "0", "Align this object (and maybe its stereo twin)",
     CAT},
    {0, DC_CHECK, ZV_PH_PARAM(0), "enforce", "Enforce", "", "0",
     "Enforce constraints, rather than trying solely to match them.", CAT},
};
#undef CAT
#undef AXES
#undef FRAMES

// The table as shown for Y-up axis modes: the "Y Axis" switch edits the
// internal Z switch and the "Z Axis" switch the internal Y one.
template <size_t N>
std::array<SettingDef, N> YUp(const SettingDef (&t)[N]) {
  // The swap is done on a copy, so the original table keeps serving axis mode 0.
  std::array<SettingDef, N> out;
  std::copy(std::begin(t), std::end(t), out.begin());
  SettingDef *y = nullptr, *z = nullptr;
  for (SettingDef& d : out) {
    // Rows are found by label text, through string_view so that characters and not pointers are
    // compared. Renaming either label in a table would silently turn the swap off.
    if (std::string_view(d.label) == "Y Axis") y = &d;
    if (std::string_view(d.label) == "Z Axis") z = &d;
  }
  // Nothing is swapped unless both rows were found; a table without them comes back as a plain
  // copy.
  if (y && z) {
    // Key and parameter index move together while label, tip and row position stay. In the change
    // lock table the "Y Axis" row ends up with key "zpos" and parameter 3, and the "Z Axis" row
    // with "ypos" and parameter 2.
    std::swap(y->key, z->key);
    std::swap(y->index[1], z->index[1]);
  }
  return out;
}

// Overload for tables that have a Y-up twin; the hold and align tables use the two-argument phkit
// version. Taking N from both arguments makes the compiler insist that the twins have equal
// length, so one count serves both. A null out asks for the count alone.
template <size_t N>
int32_t Answer(const SettingDef (&t)[N], const std::array<SettingDef, N>& yUp, int32_t axisMode,
               const SettingDef** out) {
  if (out) *out = axisMode == 0 ? t : yUp.data();
  return static_cast<int32_t>(N);
}

// Kept at namespace scope because Answer hands out pointers into these arrays, which must outlive
// the call.
const auto kChgLockYUp = YUp(kChgLockTable);
const auto kLockTypeYUp = YUp(kLockTypeTable);
const auto kFilterYUp = YUp(kFilterTable);

// The unswapped tables are the ones registered; the Y-up copies are reached through GetParmTable.
SettingDefTable gTables[] = {
    {"Change Path Lock Phase", kChgLockTable, static_cast<int32_t>(std::size(kChgLockTable)), nullptr},
    {"Path Lock Type Phase", kLockTypeTable, static_cast<int32_t>(std::size(kLockTypeTable)), nullptr},
    {"Filter Phase", kFilterTable, static_cast<int32_t>(std::size(kFilterTable)), nullptr},
    {"Hold Adjustment Phase", kHoldTable, static_cast<int32_t>(std::size(kHoldTable)), nullptr},
    {"Align Phase", kAlignTable, static_cast<int32_t>(std::size(kAlignTable)), nullptr},
};
// Registers during static initialisation, so it has to stay below gTables.
const phkit::TableRegistrar gRegisterTables(gTables);


// The lock bits of switches p1..p8.
int32_t LockMask(const PhaseNode& ph) {
  // Parameter k + 1 gives bit k: X, Y and Z on give 0x7, and distance alone (parameter 8) gives
  // 0x80.
  int32_t m = 0;
  for (int32_t k = 0; k < 8; ++k)
    if (ph.GetParamInt(k + 1) != 0) m |= 1 << k;
  return m;
}

// A soft weight in decibels as the solve's factor; 0 stays 0.
double Decibels(double v) { return v == 0.0 ? 0.0 : std::pow(10.0, (v - 60.0) / 20.0); }

}  // namespace

// ---------------------------------------------------------------- shared range work

bool PhaseWorkRange(PhaseNode& ph, int32_t o, int32_t pa, int32_t pb, int32_t& first, int32_t& last) {
  // Start with an empty range, so the early returns below leave the caller with a loop that runs
  // zero times.
  first = 0, last = -1;
  if (!ph.doc || o < 0) return false;
  const int32_t s = Int(*ph.doc, A_OBJECT, o, OBJ_SHOT, -1);
  if (s < 0) return false;
  // Intersect the shot's range with the stored one. For a shot of 0 to 99 with 100 frames, stored
  // values 20 and 150 give 20 to 99.
  first = std::max(ph.GetShotStart(s), ph.GetParamInt(pa));
  last = std::min(ph.GetShotEnd(s), ph.GetParamInt(pb));
  // Never past the frames the shot has.
  const int32_t n = PhaseShotFrames(*ph.doc, o);
  first = std::max(first, 0);
  last = std::min(last, n - 1);
  // Stored values 120 and 150 on that same shot give 120 and 99, which is false. The crossed
  // values stay in first and last, so test the result before using them.
  return first <= last;
}

// Copies the whole shot and not just the work range, so frames outside a later filter range still
// carry the input's path. Without an input, a document or an object, nothing is written.
void CopyInputPath(BasePhase& ph, int32_t o) {
  PhaseNode* in = ph.Main();
  if (!in || !ph.doc || o < 0) return;
  const int32_t n = PhaseShotFrames(*ph.doc, o);
  // The source is chosen once for the whole shot: the input's solved path if it has one, otherwise
  // its seed path. Either way the keys are stored as this phase's solved path.
  const int32_t choice = in->HasObjPath(o, false) ? HEX_SOLVE : HEX_SEED;
  for (int32_t f = 0; f < n; ++f) {
    HexKey k;
    in->GetObjPathKey(o, f, k, choice);
    ph.SetObjPathKey(o, f, k, HEX_SOLVE);
  }
}

// FOV counterpart of CopyInputPath, taking the solved history or else the seed. The valid flag and
// the key type travel with the value, so frames without a valid FOV stay marked that way.
void CopyInputFov(BasePhase& ph, int32_t o) {
  PhaseNode* in = ph.Main();
  if (!in || !ph.doc || o < 0) return;
  const int32_t n = PhaseShotFrames(*ph.doc, o);
  const bool solved = in->HasObjFov(o);
  for (int32_t f = 0; f < n; ++f) {
    double v = 0.0;
    const int32_t valid = solved ? in->GetObjFovHist(o, f, v) : in->GetObjFovSeed(o, f, v);
    ph.SetObjFovHist(o, f, v, valid);
    ph.SetObjFovHistKeyType(o, f, solved ? in->GetObjFovHistKeyType(o, f) : in->GetObjFovSeedKeyType(o, f));
  }
}

// ---------------------------------------------------------------- ChgPathLockPhase

void ChgPathLockPhase::KindName(std::string& out) {
  // Without a row there are no parameters to read a mode from, so the general name of the kind is
  // given.
  if (!doc || row < 0) {
    out = "Add/Clear Path Locks";
    return;
  }
  switch (GetParamInt(0)) {
    case 0:
      out = "Clear Path Locks";
      break;
    case 1:
      out = "Add Path Locks";
      break;
    case 2:
      out = "Restore Path Locks";
      break;
    // An unknown mode leaves the caller's string as it was.
    default:
      break;
  }
}
void ChgPathLockPhase::Describe(std::string& out) {
  out = "Changes path locks on an object, either as a whole or in a specified frame range.";
}
int32_t ChgPathLockPhase::GetParmTable(const SettingDef** table, int32_t axisMode) {
  return Answer(kChgLockTable, kChgLockYUp, axisMode, table);
}
// A new phase adds X, Y and Z locks to the active object over the active shot's range, with
// solve-to-seed off.
void ChgPathLockPhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  ActiveMain(*this);
  SetParamInt(0, 1);
  for (int32_t p = 1; p <= 8; ++p) SetParamInt(p, p <= 3 ? 1 : 0);
  SetParamInt(9, ActiveShotInt(*doc, SHOT_START));
  SetParamInt(10, ActiveShotInt(*doc, SHOT_END));
  SetParamInt(11, 0);
}
int32_t ChgPathLockPhase::UpgradeParams() {
  // More than 11 parameters means index 11 already exists. A shorter row gets the switch turned
  // off, and the 1 returned reports that something was added.
  if (!doc || row < 0 || NParam() > 11) return 0;
  SetParamInt(11, 0);
  return 1;
}
// Button 0 is the "in" frame and button 1 the "out" frame, as given in the FRAMES rows.
void ChgPathLockPhase::OnButton(int32_t button) { SetPhaseFrameFromCurrent(*this, button == 0 ? 9 : 10); }

bool ChgPathLockPhase::InRange(int32_t o, int32_t frame) const {
  // Both ends are included, so equal start and stop frames cover one frame, and a start after the
  // stop covers none.
  return o >= 0 && o == MainOf(*this) && frame >= GetParamInt(9) && frame <= GetParamInt(10);
}
// Bits outside the mask pass through untouched. With X, Y and Z selected (0x7), an incoming 0x9
// becomes 0x8 when clearing and 0xF when adding.
int32_t ChgPathLockPhase::GetObjAxisLock(int32_t o, int32_t frame) const {
  const int32_t w = In().GetObjAxisLock(o, frame);
  if (!InRange(o, frame)) return w;
  const int32_t m = LockMask(*this);
  switch (GetParamInt(0)) {
    case 0:
      return w & ~m;
    case 1:
      return w | m;
    case 2: {
      // Reading from the scene itself undoes lock changes made by earlier phases in the chain,
      // which reading the input could not do.
      LeafPhase scene(*doc);
      return (w & ~m) | (scene.GetObjAxisLock(o, frame) & m);
    }
    default:
      return w;
  }
}
// The input's summary would miss the bits this phase changes, so for the main object the helper is
// given this phase to work from.
int32_t ChgPathLockPhase::ObjAxisLockSummary(int32_t o) const {
  if (o >= 0 && o == MainOf(*this)) return PhaseObjAxisLockSummary(*this, *this, o);
  return In().ObjAxisLockSummary(o);
}
int32_t ChgPathLockPhase::GetObjPathKey(int32_t o, int32_t frame, HexKey& out, int32_t choice) const {
  // With a solved path present, "solve else seed" is a solve request and goes to the base class.
  if (choice == HEX_SOLVE_ELSE_SEED && HasObjPath(o, false)) return BasePhase::GetObjPathKey(o, frame, out, choice);
  // Past this test the caller wants a seed key: it either asked for the seed or asked for "solve
  // else seed" when there is no solved path.
  if (choice != HEX_SEED && choice != HEX_SOLVE_ELSE_SEED) return BasePhase::GetObjPathKey(o, frame, out, choice);
  const int32_t mode = GetParamInt(0);
  // Clear mode is left out because removed locks need no path to lock to; such frames fall through
  // to the input's seed.
  if (InRange(o, frame) && mode != 0 && GetParamInt(11) != 0) {
    if (mode == 2) {
      LeafPhase scene(*doc);
      return scene.GetObjPathKey(o, frame, out, HEX_SEED);
    }
    // Answering a seed request with the solved key is what makes the added locks hold the object
    // on its solved path. No key is copied, so turning the switch off brings back the input's
    // seed.
    if (mode == 1) return BasePhase::GetObjPathKey(o, frame, out, HEX_SOLVE);
  }
  // HEX_SEED is passed instead of choice, so a "solve else seed" request cannot pick up a solved
  // path from the input.
  return In().GetObjPathKey(o, frame, out, HEX_SEED);
}

// ---------------------------------------------------------------- PathLockTypePhase

void PathLockTypePhase::KindName(std::string& out) {
  if (!doc || row < 0) {
    out = "Path Lock Type";
    return;
  }
  switch (GetParamInt(0)) {
    case 0:
      out = "To Hard Locks";
      break;
    case 1:
      out = "Restore Lock Type";
      break;
    default:
      break;
  }
}
void PathLockTypePhase::Describe(std::string& out) {
  out =
      "Changes path locks on an object to hard locks, or restores them to the type given from the main Solver Locking "
      "panel.";
}
int32_t PathLockTypePhase::GetParmTable(const SettingDef** table, int32_t axisMode) {
  return Answer(kLockTypeTable, kLockTypeYUp, axisMode, table);
}
// Starts in hard lock mode on X, Y and Z, over the active shot's range.
void PathLockTypePhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  ActiveMain(*this);
  SetParamInt(0, 0);
  for (int32_t p = 1; p <= 8; ++p) SetParamInt(p, p <= 3 ? 1 : 0);
  SetParamInt(9, ActiveShotInt(*doc, SHOT_START));
  SetParamInt(10, ActiveShotInt(*doc, SHOT_END));
}
void PathLockTypePhase::OnButton(int32_t button) { SetPhaseFrameFromCurrent(*this, button == 0 ? 9 : 10); }
double PathLockTypePhase::GetObjSoftWeight(int32_t i, int32_t o, int32_t frame) const {
  const double w = In().GetObjSoftWeight(i, o, frame);
  // The index test comes before GetParamInt(i + 1), because i outside 0 to 7 would read the mode
  // or range parameters as axis switches.
  if (o < 0 || o != MainOf(*this) || frame < GetParamInt(9) || frame > GetParamInt(10) || i < 0 || i > 7 ||
      GetParamInt(i + 1) == 0)
    return w;
  switch (GetParamInt(0)) {
    case 0:
      // A weight of zero is how a hard lock is expressed, whatever soft weight came in.
      return 0.0;
    case 1: {
      LeafPhase scene(*doc);
      return scene.GetObjSoftWeight(i, o, frame);
    }
    default:
      return w;
  }
}

int32_t PathLockTypePhase::GetObjSoftWeightSeries(int32_t i, int32_t o, const int32_t* frames, int32_t n,
                                                  double* out) const {
  // Channels without an axis switch are left entirely to the input.
  if (i < 0 || i > 7) return In().GetObjSoftWeightSeries(i, o, frames, n, out);
  // Goes through GetObjSoftWeight so that range, axis and mode apply to each frame separately,
  // then converts: 60 becomes 1, 40 becomes 0.1 and 80 becomes 10. Zero has to stay 0 to keep
  // meaning hard, since the formula would turn it into 0.001.
  for (int32_t j = 0; j < n; ++j) out[j] = Decibels(GetObjSoftWeight(i, o, frames[j]));
  // A negative n skips the loop and reports 0 frames written.
  return std::max(n, 0);
}

// ---------------------------------------------------------------- FilterPhase

void FilterPhase::KindName(std::string& out) {
  if (!doc || row < 0) {
    out = "Filter Path/Dist/FOV";
    return;
  }
  bool path = false;
  // The six position and rotation switches share the one word "Path", while distance and FOV are
  // named on their own.
  for (int32_t p = 0; p <= 5; ++p) path = path || GetParamInt(p) != 0;
  std::string parts;
  auto add = [&](const char* s) { parts += (parts.empty() ? "" : ", ") + std::string(s); };
  if (path) add("Path");
  if (GetParamInt(6) != 0) add("Distance");
  if (GetParamInt(7) != 0) add("FOV");
  // With X and FOV on the name is "Filter Path, FOV"; with every switch off it is "Filter
  // (nothing!)".
  out = "Filter " + (parts.empty() ? std::string("(nothing!)") : parts);
}
int32_t FilterPhase::GetParmTable(const SettingDef** table, int32_t axisMode) {
  return Answer(kFilterTable, kFilterYUp, axisMode, table);
}
void FilterPhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  ActiveMain(*this);
  // The six path axes start on; distance, FOV and the frame range switch start off, so a new phase
  // filters the path over the whole shot.
  for (int32_t p = 0; p <= 8; ++p) SetParamInt(p, p <= 5 ? 1 : 0);
  const int32_t s = Int(*doc, A_OBJECT, doc->activeObject, OBJ_SHOT, -1);
  // The range is filled in even though its switch is off, so turning the switch on starts from the
  // full shot. With no active object's shot, both ends are 0.
  SetParamInt(9, s >= 0 ? GetShotStart(s) : 0);
  SetParamInt(10, s >= 0 ? GetShotEnd(s) : 0);
  InitParamCurve(11, 5.0);
  SetParamInt(12, 1);
  InitParamCurve(13, 1.0);
  SetParamInt(14, 1);
}
// Unlike InitNew, this leaves switches 12 and 14 off, so an upgraded phase goes on using the
// incoming frequency and strength and its result does not change.
int32_t FilterPhase::UpgradeParams() {
  if (!doc || row < 0 || NParam() > 14) return 0;
  InitParamCurve(11, 5.0);
  SetParamInt(12, 0);
  InitParamCurve(13, 1.0);
  SetParamInt(14, 0);
  return 1;
}
void FilterPhase::ParamsChanged() { ClampPhaseFrameParams(*this, 9, 10); }
void FilterPhase::OnButton(int32_t button) { SetPhaseFrameFromCurrent(*this, button == 0 ? 9 : 10); }

int32_t FilterPhase::GetObjFiltCtl(int32_t o) const {
  (void)o;
  // Indexed by parameter number. The last two are crossed: distance (6) is 0x80 and FOV (7) is
  // 0x40. The six path axes give 0x3F, and adding FOV gives 0x7F.
  static const int32_t kBit[8] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x80, 0x40};
  int32_t w = 0;
  for (int32_t p = 0; p < 8; ++p)
    if (GetParamInt(p) != 0) w |= kBit[p];
  return w;
}
double FilterPhase::GetObjFiltFrq(int32_t o, int32_t frame) const {
  // The curve is read at the asked frame, so the frequency may vary along the shot. Other objects,
  // or switch 12 being off, get the input's value.
  if (o >= 0 && o == MainOf(*this) && GetParamInt(12) != 0) return GetParamAt(11, frame);
  return In().GetObjFiltFrq(o, frame);
}
double FilterPhase::GetObjFiltStr(int32_t o, int32_t frame) const {
  if (o >= 0 && o == MainOf(*this) && GetParamInt(14) != 0) return GetParamAt(13, frame);
  return In().GetObjFiltStr(o, frame);
}

// Fails only when there is no object. An empty range, or no switches on, counts as success with
// nothing filtered.
bool FilterPhase::Run() {
  const int32_t m = MainOf(*this);
  if (m < 0) {
    if (doc) doc->SolverLogAppend("*** Filter phase with no object to filter.");
    return false;
  }
  const int32_t c = PhaseRootCamera(*doc, m);
  // The -1 pair is passed on unchanged when the range switch is off and stands for the whole shot.
  int32_t first = -1, last = -1;
  if (GetParamInt(8) != 0) {
    // A stored range outside the shot is kept inside it; an empty one filters nothing.
    if (!PhaseWorkRange(*this, m, 9, 10, first, last)) return true;
  }
  bool path = false;
  for (int32_t p = 0; p <= 5; ++p) path = path || GetParamInt(p) != 0;
  if (path || GetParamInt(6) != 0) {
    // The copy must come first: it puts the input's path into this phase's outputs, which the
    // filter then works on.
    CopyInputPath(*this, m);
    // Any path axis selects the full path filter; distance on its own takes the other route.
    if (path)
      PhaseFilterObjPath(*this, m, first, last);
    else
      PhaseApplyObjPathFilter(*this, m, first, last);
  }
  // FOV belongs to the camera at the root of the object, so it is copied and filtered there and
  // skipped when there is no such camera.
  if (GetParamInt(7) != 0 && c >= 0) {
    CopyInputFov(*this, c);
    PhaseFilterObjFov(*this, c, first, last);
  }
  return true;
}

// ---------------------------------------------------------------- HoldAdjPhase

void HoldAdjPhase::KindName(std::string& out) {
  if (!doc || row < 0) {
    out = "Add/Clear hold";
    return;
  }
  switch (GetParamInt(0)) {
    case 0:
      out = "Clear hold";
      break;
    case 1:
      out = "Add hold";
      break;
    case 2:
      out = "Restore Hold";
      break;
    default:
      break;
  }
}
void HoldAdjPhase::Describe(std::string& out) {
  out = "Adds, removes, or reintroduces hold frame ranges on an camera";
}
int32_t HoldAdjPhase::GetParmTable(const SettingDef** table, int32_t) { return Answer(kHoldTable, table); }
void HoldAdjPhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  // Holds apply to cameras, so the main object becomes the root camera of the active object and
  // not the object itself.
  SetMainObj(PhaseRootCamera(*doc, doc->activeObject));
  SetParamInt(0, 1);
  SetParamInt(1, ActiveShotInt(*doc, SHOT_START));
  SetParamInt(2, ActiveShotInt(*doc, SHOT_END));
}
void HoldAdjPhase::OnButton(int32_t button) { SetPhaseFrameFromCurrent(*this, button == 0 ? 1 : 2); }
int32_t HoldAdjPhase::GetObjAxisLock(int32_t o, int32_t frame) const {
  const int32_t w = In().GetObjAxisLock(o, frame);
  if (o < 0 || o != MainOf(*this) || frame < GetParamInt(1) || frame > GetParamInt(2)) return w;
  // The hold flag lies above the eight axis bits, whose mask is at most 0xFF, so hold and path
  // lock phases in one chain do not disturb each other. Clearing turns 0x107 into 0x007.
  constexpr int32_t kHold = 0x100;
  switch (GetParamInt(0)) {
    case 0:
      return w & ~kHold;
    case 1:
      return w | kHold;
    case 2: {
      LeafPhase scene(*doc);
      return (w & ~kHold) | (scene.GetObjAxisLock(o, frame) & kHold);
    }
    default:
      return w;
  }
}
// Same arrangement as in ChgPathLockPhase: the camera's summary has to reflect the changed hold
// bit.
int32_t HoldAdjPhase::ObjAxisLockSummary(int32_t o) const {
  if (o >= 0 && o == MainOf(*this)) return PhaseObjAxisLockSummary(*this, *this, o);
  return In().ObjAxisLockSummary(o);
}

// ---------------------------------------------------------------- AlignPhase

void AlignPhase::Describe(std::string& out) {
  out = "Align object, based on tracker and object constraints. Selected object(s) change to 'Refine' mode.";
}
int32_t AlignPhase::GetParmTable(const SettingDef** table, int32_t) { return Answer(kAlignTable, table); }
void AlignPhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  ActiveMain(*this);
  SetParamInt(0, 0);
}
int32_t AlignPhase::WantsPostStep(int32_t step) const {
  // Steps 1 to 8 are declined, as are those from 100 up; step 0 and steps 9 to 99 are accepted.
  if (step >= 1 && step <= 8) return 0;
  return step < 100 ? 1 : 0;
}
int32_t AlignPhase::GetObjSolveMode(int32_t o) const {
  const int32_t m = MainOf(*this);
  int32_t p = -1;
  if (m >= 0 && HasStereoPartner(m)) StereoPartnerObject(p, m);
  // The test for o >= 0 is needed because p stays -1 without a stereo partner, and an o of -1
  // would otherwise match it.
  if (o >= 0 && (o == m || o == p)) {
    const int32_t in = In().GetObjSolveMode(o);
    // Tripod objects stay tripod while being refined: both tripod modes map to SOLVE_REFINE_TRIPOD
    // and other modes, disabled included, to SOLVE_REFINE.
    return in == SOLVE_TRIPOD || in == SOLVE_REFINE_TRIPOD ? SOLVE_REFINE_TRIPOD : SOLVE_REFINE;
  }
  // Other objects read as disabled only while Run is solving; at other times their input mode
  // shows through.
  return running ? SOLVE_DISABLED : In().GetObjSolveMode(o);
}
bool AlignPhase::Run() {
  if (MainOf(*this) < 0) {
    if (doc) doc->SolverLogAppend("*** Align phase with no object to align.");
    return false;
  }
  // The solve is built while every other object reads as disabled.
  running = 1;
  // The solve is given this phase, so GetObjSolveMode sees the running flag and keeps the solve to
  // the main object and its stereo partner.
  const bool ok = RunPhaseSolve(*this);
  // Reset before the result is looked at, so success and failure both leave the other objects with
  // their input modes again.
  running = 0;
  if (!ok) {
    // No half-aligned result reaches a commit.
    ClearOutputs();
    if (doc) doc->SolverLogAppend("*** Alignment failed; the phase keeps no result.");
  }
  return ok;
}
