/*
 * Answers a solve's questions about one object's seeding options and about selected trackers
 * through overridden getters. A getter first checks that the object or tracker is this phase's
 * concern, then reads a numbered setting and answers from that setting, from the scene row in doc,
 * or from the same getter on In(). The tables tie panel rows to setting numbers, so the tables,
 * InitNew and the getters have to agree on them. InitNew connects the input and stores the
 * unchanged choices, so a new phase passes its input through until a setting is edited.
 * UpgradeParams adapts rows that lack a setting or hold a plain weight.
 */
#include "phases/phtrkmode.h"

#include <algorithm>
#include <iterator>

#include "phases/phaseops.h"
#include "phases/phaserows.h"
#include "phases/phkit.h"
#include "prefs/settingdef.h"
#include "scenedb/objattr.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"

using phkit::Dbl;
using phkit::Int;
using phkit::Answer;

namespace {

// ---------------------------------------------------------------- setting tables

#define CAT "SolverOpt Phase"
// Choices without a number count on from the entry before, starting at 0. Start Auto therefore
// stores 0 to 3 and Ending Auto 0 to 4, and Main is 3 in the first list but 4 in the second,
// because Input sits before it. GetObjAutoBegin, GetObjAutoEnd and the two frame getters test
// these numbers, so inserting a choice shifts their meaning. The 0 and 1 on the button rows match
// the values OnButton tells apart.
const SettingDef kOptTable[] = {
    {0, DC_REFERENCE, ZV_PH_MAINOBJ, "object", "Object", "both", "0", "Solver (seed) Options for this object", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(0), "dirhint", "Direction",
     "-1=Unchanged|0=Auto|1=Left|2=Right|3=Upwards|4=Downwards|5=Push In|6=Pull Back", "0",
     "The new desired solver direction hint for the object", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(10), "sure", "Effort", "-1=Unchanged|0=Normal|1=Slow/Sure", "0",
     "Slow but sure --- more effort finding an initial seed", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(1), "stauto", "Start Auto", "Unchanged|Automatic|Given|Main", "0",
     "Source of the start seed frame number. Given: on this panel. Main: from the main Solve panel checkbox", CAT},
    {0, DC_FRAME, ZV_PH_PARAM(3), "start", "Start Frame", "0 2000000000", "0",
     "Start seed frame in the region to be solved", CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "getf0", "Set 'in' frame", "0", "", "Store the current frame# as the start seed frame",
     CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(2), "enauto", "Ending Auto", "Unchanged|Automatic|Given|Input|Main", "0",
     "Source of the end seed frame number. Given: on this panel. Main: from the main Solve panel checkbox", CAT},
    {0, DC_FRAME, ZV_PH_PARAM(4), "stop", "End Frame", "0 2000000000", "0", "End seed frame in the region to be solved",
     CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "getf1", "Set 'out' frame", "1", "", "Store the current frame# as the end seed frame",
     CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(5), "weimd", "Weight Mode", "-1=Unchanged|0=Given|1=Main", "0",
     "What weight to use: unchanged(input), given here, or solver panel", CAT},
    {0, DC_DOUBLE, ZV_PH_PARAM(6), "weight", "Weight", "0 10 0.01", "0",
     "Object's weight in the solve, subject to weight mode", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(7), "trmd", "Trans. Mode", "-1=Unchanged|0=Given|1=Main", "0",
     "What transition value to use: unchanged(input), given here, or from solver panel", CAT},
    {0, DC_INT, ZV_PH_PARAM(8), "transition", "Transition", "0 100", "0",
     "Transition value, blending as trackers appear or disappear, subject to the transition mode", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(9), "nfc", "No Far Convrt",
     "-1=Unchanged|0=Allow|1=Prohibit|2=Make ZWT|3=Disable|-2=Main", "0",
     "Permission for the solver to convert marginal trackers from normal to far?", CAT},
};
#undef CAT

#define CAT "Tracker Mode Phase"
// Makes a choice row for setting p. The lists that start with -1=Unchanged and leave the rest
// unnumbered give 0, 1 and 2 for the next entries, which are the values Tri expects.
#define TRI(p, key, label, choices, tip) {0, DC_CHOICE, ZV_PH_PARAM(p), key, label, choices, "0", tip, CAT}
const SettingDef kModeTable[] = {
    TRI(0, "isSeed", "Is Seed?", "-1=Unchanged|No|Yes|Main",
        "Whether the tracker is considered a seed or not. Given: on this panel. Main: from the main Coordinate System "
        "panel"),
    TRI(1, "isGolden", "Is Golden?", "-1=Unchanged|No|Yes|Original",
        "Whether the tracker is 'golden' or not, won't be converted to far even if that is allowed. Given: on this "
        "panel. "),
    TRI(2, "isZWT", "Is ZWT?", "-1=Unchanged|No|Yes|Main",
        "Is a zero-weighted-tracker (ZWT)? Doesn't affect solve. Given: on this panel. Main: from the main Tracker "
        "panel"),
    TRI(3, "isPegged", "Is Pegged?", "-1=Unchanged|No|Yes|Main",
        "Whether the tracker is pegged exactly to its coordinates. Given: on this panel. Main: from the main "
        "Coordinate System panel"),
    TRI(4, "wantFar", "Is Far?", "-1=Unchanged|No|Yes|Main",
        "Whether the tracker is solved as a 'far' (away) tracker. Given: on this panel. Main: from the main "
        "Coordinate System panel"),
    TRI(5, "weimd", "Weight Mode", "-1=Unchanged|0=Given|1=Main",
        "What weight to use: unchanged(input), given here, or Tracker panel"),
    {0, DC_DOUBLE, ZV_PH_PARAM(6), "weight", "Weight", "0 10 0.01", "0",
     "Selected trackers' weight in the solve, subject to weight mode", CAT},
};
#undef CAT

// The constraint table for axis modes 0, 1 and 2 (rows 0, 2, 4, 5, 7 and 8 differ).
#define CAT "Tracker Constraints Phase"
#define AXES0 "-1=Unchanged|0=None|7=All|1=X|2=Y|4=Z|3=X,Y|5=X,Z|6=Y,Z|8=Main"
// The stored bits stay in the internal axes (1 is X, 2 is Y, 4 is Z) and only the labels move.
// With these labels, "X,Y" stores 5, the bits of internal X and Z, so GetTrkAxLock can return the
// number without knowing the axis mode.
#define AXES1 "-1=Unchanged|0=None|7=All|1=X|4=Y|2=Z|5=X,Y|3=X,Z|6=Y,Z|8=Main"
// Here 0 is free to mean unchanged, because replacing no coordinate and leaving the input alone
// are the same thing. The axis lock list needs -1 for that, since its 0 removes the locks.
#define POS0 "0=Unchanged|7=All|1=X|2=Y|4=Z|3=X,Y|5=X,Z|6=Y,Z|8=From Main"
#define POS1 "0=Unchanged|7=All|1=X|4=Y|2=Z|5=X,Y|3=X,Z|6=Y,Z|8=From Main"
#define YTIP "Y coordinate for the seed position"
#define ZTIP "Z coordinate for the seed position"
#define YPOL "Require the tracker's Y value to be <0 or >0. Main: from the main Coordinate System panel."
#define ZPOL "Require the tracker's Z value to be <0 or >0. Main: from the main Coordinate System panel."
// Setting numbers and keys are passed in along with the labels, so a row labelled Y can edit
// internal Z. The row order is the same for the three tables; a new row belongs here rather than
// in one of them.
#define CNS_TABLE(axes, pos, ykey, yp, zkey, zp, zrange, ypolkey, ypolp, zpolkey, zpolp)                            \
  {                                                                                                                 \
    {0, DC_CHOICE, ZV_PH_PARAM(2), "axismode", "Axis Locks", axes, "0",                                           \
     "Axis constraint mode for the tracker(s). Main: from the main Coordinate System panel", CAT},                 \
        {0, DC_CHOICE, ZV_PH_PARAM(7), "unlink", "Change links?", "0=Unchanged|1=Remove|2=Main", "0",              \
         "Remove all links from the selected trackers, or restore them to the values on the main Coordinate "      \
         "System panel",                                                                                            \
         CAT},                                                                                                      \
        {0, DC_CHOICE, ZV_PH_PARAM(3), "posmode", "Replace Vals", pos, "0",                                         \
         "What seed coordinates to replace with the values on this panel", CAT},                                    \
        {0, DC_DISTANCE, ZV_PH_PARAM(4), "xpos", "X", "-1.0e10 1.0e10 0.1", "0", "X coordinate for the seed position", \
         CAT},                                                                                                      \
        {0, DC_DISTANCE, ZV_PH_PARAM(yp), ykey, "Y", "-1.0e10 1.0e10 0.1", "0", YTIP, CAT},                        \
        {0, DC_DISTANCE, ZV_PH_PARAM(zp), zkey, "Z", zrange, "0", ZTIP, CAT},                                      \
        {0, DC_CHOICE, ZV_PH_PARAM(8), "xpol", "X Polarity", "-1=Unchanged|None|X>0|X<0|Main", "0",                \
         "Require the tracker's X value to be <0 or >0. Main: from main Coordinate System panel.", CAT},           \
        {0, DC_CHOICE, ZV_PH_PARAM(ypolp), ypolkey, "Y Polarity", "-1=Unchanged|None|Y>0|Y<0|Main", "0", YPOL, CAT}, \
        {0, DC_CHOICE, ZV_PH_PARAM(zpolp), zpolkey, "Z Polarity", "-1=Unchanged|None|Z>0|Z<0|Main", "0", ZPOL, CAT}, \
        {0, DC_CHOICE, ZV_PH_PARAM(0), "isSeed", "Is Seed?", "-1=Unchanged|No|Yes|Main", "0",                      \
         "Whether the tracker is considered a seed or not. Given: on this panel. Main: from the main Coordinate "   \
         "System panel",                                                                                            \
         CAT},                                                                                                      \
        {0, DC_CHOICE, ZV_PH_PARAM(1), "isPegged", "Is Pegged?", "-1=Unchanged|No|Yes|Main", "0",                  \
         "Whether the tracker is pegged exactly to its coordinates. Given: on this panel. Main: from the main "    \
         "Coordinate System panel",                                                                                 \
         CAT},                                                                                                      \
  }
const SettingDef kCnsTable0[] = CNS_TABLE(AXES0, POS0, "ypos", 5, "zpos", 6, "-1.0e10 1.0e10 0.1 1.0", "ypol", 9,
                                          "zpol", 10);
// The row labelled Y edits p6 under the key zpos and the row labelled Z edits p5 under ypos, with
// the polarity rows swapped the same way between p10 and p9. This table and the next differ only
// in the last number of the Z row's range.
const SettingDef kCnsTable1[] = CNS_TABLE(AXES1, POS1, "zpos", 6, "ypos", 5, "-1.0e10 1.0e10 0.1 -1.0", "zpol", 10,
                                          "ypol", 9);
const SettingDef kCnsTable2[] = CNS_TABLE(AXES1, POS1, "zpos", 6, "ypos", 5, "-1.0e10 1.0e10 0.1 1.0", "zpol", 10,
                                          "ypol", 9);
#undef CNS_TABLE
#undef ZPOL
#undef YPOL
#undef ZTIP
#undef YTIP
#undef POS1
#undef POS0
#undef AXES1
#undef AXES0
#undef CAT

#define CAT "Tracker Solve Mode Phase"
// Un-solve, Solve, Solve@Seed and Seed@Solve count on from -1 and so store 0, 1, 2 and 3, the
// range TrkSolvePhase::Action accepts.
const SettingDef kSolveTable[] = {
    {0, DC_CHOICE, ZV_PH_PARAM(0), "mode", "Action", "-1=Unchanged|Un-solve|Solve|Solve@Seed|Seed@Solve", "0",
     "Update the solve status of the selected trackers, making them no longer solved, solved at the incoming "
     "coordinates, or solved at their seed coordinates",
     CAT},
};
#undef CAT
#undef TRI

// Row counts come from std::size, so a table can grow without an edit here. Of the three
// constraint tables just the one for axis mode 0 is listed; the other two are reached through
// TrkConstrainPhase::GetParmTable.
SettingDefTable gTables[] = {
    {"SolverOpt Phase", kOptTable, static_cast<int32_t>(std::size(kOptTable)), nullptr},
    {"Tracker Mode Phase", kModeTable, static_cast<int32_t>(std::size(kModeTable)), nullptr},
    {"Tracker Constraints Phase", kCnsTable0, static_cast<int32_t>(std::size(kCnsTable0)), nullptr},
    {"Tracker Solve Mode Phase", kSolveTable, static_cast<int32_t>(std::size(kSolveTable)), nullptr},
};
// Constructed during static initialization. It has to stay below gTables, as namespace-scope
// objects in one source file are initialized in the order they are defined.
const phkit::TableRegistrar gRegisterTables(gTables);

}  // namespace

// ---------------------------------------------------------------- SolverOptPhase

int32_t SolverOptPhase::GetParmTable(const SettingDef** table, int32_t) { return Answer(kOptTable, table); }

// Modes start as unchanged while the given values are filled from the active object's row, so
// switching a mode to Given later starts from the numbers the scene had when the phase was
// created. They are copies: a later edit of the object does not reach them.
void SolverOptPhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  const int32_t a = doc->activeObject;
  // An active object that is not a valid object row leaves the phase with main object -1. Mine
  // then matches no object and the getters pass the input through.
  SetMainObj(phkit::RowOk(*doc, A_OBJECT, a) ? a : -1);
  SetParamInt(0, -1);
  // The two frame sources use 0 for unchanged, unlike the other modes here, where 0 is a real
  // choice and -1 stands for unchanged.
  SetParamInt(1, 0);
  SetParamInt(2, 0);
  SetParamInt(3, Int(*doc, A_OBJECT, a, OBJ_STARTF, 0));
  SetParamInt(4, Int(*doc, A_OBJECT, a, OBJ_ENDF, 0));
  SetParamInt(5, -1);
  SetParamDouble(6, Dbl(*doc, A_OBJECT, a, OBJ_WEIGHT, 1.0));
  SetParamInt(7, -1);
  SetParamInt(8, Int(*doc, A_OBJECT, a, OBJ_TRANSIT, 0));
  SetParamInt(9, -1);
  SetParamInt(10, -1);
}

int32_t SolverOptPhase::UpgradeParams() {
  // More than ten settings means p10 is already there. A shorter row gets -1, which keeps the
  // effort coming from the input; 0 would force the Normal choice. The result is 1 when the row
  // was changed and 0 otherwise.
  if (!doc || row < 0 || NParam() > 10) return 0;
  SetParamInt(10, -1);
  return 1;
}

void SolverOptPhase::ParamsChanged() { ClampPhaseFrameParams(*this, 3, 4); }
void SolverOptPhase::OnButton(int32_t button) { SetPhaseFrameFromCurrent(*this, button == 0 ? 3 : 4); }

// The test for o >= 0 matters when no main object is set: GetMainObj then gives a negative result,
// which could otherwise equal a query for object -1.
bool SolverOptPhase::Mine(int32_t o) const {
  int32_t m = -1;
  return o >= 0 && GetMainObj(m) == o;
}

// A seed frame read from the row, kept inside the main object's shot.
int32_t SolverOptPhase::Frame(int32_t p) const {
  // In a shot of 100 frames a stored 250 reads as 99 and a stored -5 as 0. When the frame count is
  // not positive there is no upper bound, and negative values are still raised to 0. The stored
  // setting itself is not altered.
  int32_t m = -1;
  GetMainObj(m);
  const int32_t n = doc ? PhaseShotFrames(*doc, m) : 0;
  const int32_t f = GetParamInt(p);
  return n > 0 ? std::clamp(f, 0, n - 1) : std::max(f, 0);
}

int32_t SolverOptPhase::GetObjAutoMode(int32_t o) const {
  const int32_t v = GetParamInt(0);
  // The range check does two jobs: -1 falls through to the input, and so does a stored number
  // outside the list of directions.
  return Mine(o) && v >= 0 && v <= 6 ? v : In().GetObjAutoMode(o);
}
int32_t SolverOptPhase::GetObjEffort(int32_t o) const {
  const int32_t v = GetParamInt(10);
  return Mine(o) && (v == 0 || v == 1) ? v : In().GetObjEffort(o);
}
// Answers whether the start frame is chosen automatically, while GetObjStartFrame supplies the
// number. Both read p1 and have to be changed together. Only choice 1 reports automatic; 2 and 3
// report 0, and anything else asks the input.
int32_t SolverOptPhase::GetObjAutoBegin(int32_t o) const {
  const int32_t v = GetParamInt(1);
  return Mine(o) && v >= 1 && v <= 3 ? (v == 1 ? 1 : 0) : In().GetObjAutoBegin(o);
}
// Choice 3 (Input) reports a fixed end frame here, yet GetObjEndFrame has no case for it and
// returns the input's number. That is how it differs from 0, where the automatic flag comes from
// the input as well.
int32_t SolverOptPhase::GetObjAutoEnd(int32_t o) const {
  const int32_t v = GetParamInt(2);
  return Mine(o) && v >= 1 && v <= 4 ? (v == 1 ? 1 : 0) : In().GetObjAutoEnd(o);
}
int32_t SolverOptPhase::GetObjStartFrame(int32_t o) const {
  // With p1 at 1 or 0 neither case applies and the input's frame is returned, so the automatic
  // choice still yields a frame number.
  if (Mine(o)) {
    const int32_t v = GetParamInt(1);
    if (v == 2) return Frame(3);
    if (v == 3) return Int(*doc, A_OBJECT, o, OBJ_STARTF, 0);
  }
  return In().GetObjStartFrame(o);
}
int32_t SolverOptPhase::GetObjEndFrame(int32_t o) const {
  if (Mine(o)) {
    const int32_t v = GetParamInt(2);
    if (v == 2) return Frame(4);
    if (v == 4) return Int(*doc, A_OBJECT, o, OBJ_ENDF, 0);
  }
  return In().GetObjEndFrame(o);
}
double SolverOptPhase::GetObjWeight(int32_t o) const {
  if (Mine(o)) {
    const int32_t v = GetParamInt(5);
    if (v == 0) return GetParamDouble(6);
    if (v == 1) return Dbl(*doc, A_OBJECT, o, OBJ_WEIGHT, 0.0);
  }
  return In().GetObjWeight(o);
}
int32_t SolverOptPhase::GetObjTransit(int32_t o) const {
  if (Mine(o)) {
    const int32_t v = GetParamInt(7);
    if (v == 0) return GetParamInt(8);
    if (v == 1) return Int(*doc, A_OBJECT, o, OBJ_TRANSIT, 0);
  }
  return In().GetObjTransit(o);
}
int32_t SolverOptPhase::GetObjNoFarConvert(int32_t o) const {
  if (Mine(o)) {
    const int32_t v = GetParamInt(9);
    // The scene's value is chosen by -2 because -1 already means unchanged and 0 to 3 are far
    // conversion modes in their own right.
    if (v == -2) return Int(*doc, A_OBJECT, o, OBJ_NO_FAR_CONVERT, 0);
    if (v >= 0 && v <= 3) return v;
  }
  return In().GetObjNoFarConvert(o);
}

// ---------------------------------------------------------------- the tracker kinds

int32_t TrkSeedModePhase::Tri(int32_t p, int32_t input, int32_t scene) const {
  // The callers work out both the input's and the scene's value before the call, so the input is
  // queried even when the setting overrides it. A stored number outside 0 to 2 behaves like -1.
  const int32_t v = GetParamInt(p);
  if (v == 0 || v == 1) return v;
  return v == 2 ? scene : input;
}

// Both derived kinds inherit this, so p0 must remain the seed choice in the mode table and in the
// constraint table, and their InitNew must set it to -1.
int32_t TrkSeedModePhase::IsTrkSeed(int32_t t) const {
  if (!doc || !IsTrackerSel(t)) return In().IsTrkSeed(t);
  return Tri(0, In().IsTrkSeed(t), Int(*doc, A_TRACKER, t, TRACKER_ISSEED, 0));
}

int32_t TrkModePhase::GetParmTable(const SettingDef** table, int32_t) { return Answer(kModeTable, table); }
void TrkModePhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  for (int32_t p = 0; p <= 5; ++p) SetParamInt(p, -1);
  // The weight is held as a curve rather than a plain number, since GetTrkWeight reads it for a
  // given frame. It starts at 1.0.
  InitParamCurve(6, 1.0);
}
int32_t TrkModePhase::UpgradeParams() {
  if (!doc || row < 0) return 0;
  // A plain number in p6 is turned into a curve that starts from the same value, so a stored 0.5
  // still weighs 0.5. Any other cell type is left alone and reported as unchanged, which protects
  // an existing curve from being reset.
  const int32_t type = doc->GetSafeType(A_PHASE, row, PHASE_PARAM0 + 6);
  if (type != DT_DBL && type != DT_INT) return 0;
  InitParamCurve(6, GetParamDouble(6));
  return 1;
}
int32_t TrkModePhase::IsTrkSupervised(int32_t t) const {
  if (!doc || !IsTrackerSel(t)) return In().IsTrkSupervised(t);
  // The scene has no golden flag of its own to read here: a negative TRACKER_BLIP counts as
  // supervised. The default passed for the read is -1, on the supervised side.
  return Tri(1, In().IsTrkSupervised(t), Int(*doc, A_TRACKER, t, TRACKER_BLIP, -1) < 0 ? 1 : 0);
}
int32_t TrkModePhase::GetTrkIsZWT(int32_t t) const {
  if (!doc || !IsTrackerSel(t)) return In().GetTrkIsZWT(t);
  return Tri(2, In().GetTrkIsZWT(t), Int(*doc, A_TRACKER, t, TRACKER_ISZWT, 0));
}
int32_t TrkModePhase::IsTrkPegged(int32_t t) const {
  if (!doc || !IsTrackerSel(t)) return In().IsTrkPegged(t);
  // TRACKER_AXLOCK packs two things: bit 0x10 is the pegged flag and the low four bits are the
  // axis lock. A value of 0x17 means pegged here, while TrkConstrainPhase::GetTrkAxLock masks the
  // same value to 7, X, Y and Z locked.
  return Tri(3, In().IsTrkPegged(t), (Int(*doc, A_TRACKER, t, TRACKER_AXLOCK, 0) & 0x10) ? 1 : 0);
}
int32_t TrkModePhase::GetTrkWantFar(int32_t t) const {
  if (!doc || !IsTrackerSel(t)) return In().GetTrkWantFar(t);
  return Tri(4, In().GetTrkWantFar(t), Int(*doc, A_TRACKER, t, TRACKER_WANTFAR, 0));
}
double TrkModePhase::GetTrkWeight(int32_t t, int32_t frame) const {
  if (doc && IsTrackerSel(t)) {
    const int32_t v = GetParamInt(5);
    if (v == 0) return GetParamAt(6, frame);
    if (v == 1) return Trk(*doc).GetTrkWeight(t, frame);
  }
  return In().GetTrkWeight(t, frame);
}
// Has to pick its source by p5 exactly as GetTrkWeight does; otherwise a caller could treat an
// animated weight as constant, or the reverse.
bool TrkModePhase::IsTrkWeightKeyed(int32_t t) const {
  if (doc && IsTrackerSel(t)) {
    const int32_t v = GetParamInt(5);
    if (v == 0) return IsParamAnimated(6);
    // For the scene's weight, a list with one entry counts as constant; two or more make it keyed.
    if (v == 1)
      return TrackerRow(*doc, t).ListCount(TRACKER_WEIGHT) > 1;
  }
  return In().IsTrkWeightKeyed(t);
}

// The axis mode changes what the panel shows, not what is stored, so switching modes needs no
// conversion of the row. Modes other than 1 and 2 get the first table.
int32_t TrkConstrainPhase::GetParmTable(const SettingDef** table, int32_t axisMode) {
  if (axisMode == 1) return Answer(kCnsTable1, table);
  if (axisMode == 2) return Answer(kCnsTable2, table);
  return Answer(kCnsTable0, table);
}
void TrkConstrainPhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  // Seed, pegged, axis locks and the polarities need -1 for unchanged, because their 0 means No or
  // None. The replace and link choices (p3 and p7) use 0 for it.
  for (int32_t p : {0, 1, 2}) SetParamInt(p, -1);
  SetParamInt(3, 0);
  for (int32_t p : {4, 5, 6}) SetParamDouble(p, 0.0);
  SetParamInt(7, 0);
  for (int32_t p : {8, 9, 10}) SetParamInt(p, -1);
}
int32_t TrkConstrainPhase::IsTrkPegged(int32_t t) const {
  if (!doc || !IsTrackerSel(t)) return In().IsTrkPegged(t);
  return Tri(1, In().IsTrkPegged(t), (Int(*doc, A_TRACKER, t, TRACKER_AXLOCK, 0) & 0x10) ? 1 : 0);
}
int32_t TrkConstrainPhase::GetTrkAxLock(int32_t t) const {
  if (!doc || !IsTrackerSel(t)) return In().GetTrkAxLock(t);
  const int32_t v = GetParamInt(2);
  // The mask drops the pegged bit, which IsTrkPegged reports separately. The panel's own choices 0
  // to 7 are already the lock bits.
  if (v == 8) return Int(*doc, A_TRACKER, t, TRACKER_AXLOCK, 0) & 0xf;
  if (v >= 0 && v <= 7) return v;
  return In().GetTrkAxLock(t);
}
Vector TrkConstrainPhase::GetTrkSeed(Vector& out, int32_t t) const {
  // The input's seed is fetched first so that axes not being replaced keep their coordinates. With
  // p3 at 5 (bits 1 and 4), x comes from p4 and z from p6, while y stays the input's.
  In().GetTrkSeed(out, t);
  if (!doc || !IsTrackerSel(t)) return out;
  const int32_t v = GetParamInt(3);
  // The scene's choice replaces the whole vector, and the values in p4 to p6 are not used.
  if (v == 8) return out = phkit::Vec(*doc, A_TRACKER, t, TRACKER_SEED);
  if (v >= 1 && v <= 7) {
    if (v & 1) out.x = GetParamDouble(4);
    if (v & 2) out.y = GetParamDouble(5);
    if (v & 4) out.z = GetParamDouble(6);
  }
  return out;
}
int32_t TrkConstrainPhase::GetTrkLink(int32_t& out, int32_t t) const {
  if (doc && IsTrackerSel(t)) {
    const int32_t v = GetParamInt(7);
    // The result goes both into out and back as the return value, so callers may use either. Here
    // -1 means the tracker has no link.
    if (v == 1) return out = -1;
    if (v == 2) {
      // A link read from the scene names a tracker row or none.
      const int32_t l = Int(*doc, A_TRACKER, t, TRACKER_LINK, -1);
      return out = phkit::RowOk(*doc, A_TRACKER, l) ? l : -1;
    }
  }
  return In().GetTrkLink(out, t);
}
int32_t TrkConstrainPhase::GetTrkPolar(int32_t t) const {
  int32_t bits = In().GetTrkPolar(t);
  if (!doc || !IsTrackerSel(t)) return bits;
  const int32_t scene = Int(*doc, A_TRACKER, t, TRACKER_POLAR, 0);
  for (int32_t a = 0; a < 3; ++a) {
    // Each axis has a bit for positive in the low half and one for negative four places up: X uses
    // 0x01 and 0x10, Z uses 0x04 and 0x40. Choices 1 and 2 set one and clear the other, so an axis
    // is never required to be both. An input of 0x12 (X<0, Y>0) with p8 at 1 becomes 0x03, X>0 and
    // Y>0.
    const int32_t pos = 1 << a, neg = 0x10 << a;
    switch (GetParamInt(8 + a)) {
      case 0:
        bits &= ~(pos | neg);
        break;
      case 1:
        bits = (bits | pos) & ~neg;
        break;
      case 2:
        bits = (bits | neg) & ~pos;
        break;
      case 3:
        // Both bits of this axis come from the scene and the other axes are untouched, so one axis
        // can follow the scene while another keeps the input's polarity.
        bits = (bits & ~(pos | neg)) | (scene & (pos | neg));
        break;
      default:
        break;
    }
  }
  return bits;
}

int32_t TrkSolvePhase::GetParmTable(const SettingDef** table, int32_t) { return Answer(kSolveTable, table); }
void TrkSolvePhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  SetParamInt(0, -1);
}
// The getters below go through this one test, so they agree on whether a tracker is affected. It
// also gives -1 without a document or for a stored value outside 0 to 3.
int32_t TrkSolvePhase::Action(int32_t t) const {
  const int32_t v = GetParamInt(0);
  return v >= 0 && v <= 3 && doc && IsTrackerSel(t) ? v : -1;
}
int32_t TrkSolvePhase::GetTrkIsSolved(int32_t t) const {
  const int32_t a = Action(t);
  if (a == 0) return 0;
  // The input's own state is not consulted, so a tracker whose solved state was 2 reads as 1 after
  // this.
  if (a == 1 || a == 2) return 1;
  return In().GetTrkIsSolved(t);
}
Vector TrkSolvePhase::GetTrkSolved(Vector& out, int32_t t) const {
  const int32_t a = Action(t);
  // An un-solved tracker reads as the origin instead of keeping a stale position. Action 1 falls
  // through to the input's position, and action 2 puts the input's seed in its place.
  if (a == 0) return out = Vector(0.0, 0.0, 0.0);
  if (a == 2) return In().GetTrkSeed(out, t);
  return In().GetTrkSolved(out, t);
}
Vector TrkSolvePhase::GetTrkSeed(Vector& out, int32_t t) const {
  if (Action(t) == 3) return In().GetTrkSolved(out, t);
  return In().GetTrkSeed(out, t);
}
int32_t TrkSolvePhase::IsTrkSeed(int32_t t) const {
  // A tracker becomes a seed only if the input has a solution to seed it from. Without one, the
  // input's own answer stands.
  if (Action(t) == 3 && In().GetTrkIsSolved(t) != 0) return 1;
  return In().IsTrkSeed(t);
}
int32_t TrkSolvePhase::NumTrkIndPathKeys(int32_t t) const {
  // Un-solving has to hide the path keys too, or a reader would still find keys for a tracker
  // reported as unsolved.
  return Action(t) == 0 ? 0 : In().NumTrkIndPathKeys(t);
}
