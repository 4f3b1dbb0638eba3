/*
 * Changes solver settings by answering queries differently, without writing to the scene's objects
 * or shots. Each phase overrides a few getters: a getter first decides whether the object or shot
 * asked about is its concern, then answers from the phase's parameters, from the scene, or with a
 * neutral value, and otherwise passes the question to its input through In(). Phases can therefore
 * be chained, each seeing the settings as the one before it left them. InitNew connects the input
 * and fills the parameters, mostly from the active object or shot. Tables and getters share the
 * parameter numbers.
 */
#include "phases/phsetting.h"

#include <algorithm>
#include <cmath>

#include "lens/lensparms.h"
#include "phases/phaseops.h"
#include "phases/phaserows.h"
#include "phases/phkit.h"
#include "phases/phleaf.h"
#include "prefs/prefs.h"
#include "prefs/settingdef.h"
#include "scenedb/objattr.h"
#include "scenedb/shotattr.h"

using phkit::Dbl;
using phkit::Int;
using phkit::Answer;

namespace {

// ---------------------------------------------------------------- setting tables

#define CAT "Clean Start Phase"
const SettingDef kCleanTable[] = {
    {0, DC_CHECK, ZV_PH_PARAM(0), "unlock", "Unlock trackers", "", "0",
     "If checked, all tracker locks to coordinate values are removed.", CAT},
};
#undef CAT

#define CAT "Solver Mode Phase"
// The value text serves as both the row's value and its default. All rows of a group store into
// one parameter, so the texts must match the numbers GetObjSolveMode compares.
#define MODE(code, label, v, tip) {0, code, ZV_PH_PARAM(0), "mode", label, v, v, tip, CAT}
#define ISO(code, label, v, tip) {0, code, ZV_PH_PARAM(1), "isolate", label, v, v, tip, CAT}
// The values -1 and -2 are not solver modes. GetObjSolveMode replaces them with the input's or the
// scene's mode before it answers.
const SettingDef kModeTable[] = {
    {0, DC_REFERENCE, ZV_PH_MAINOBJ, "object", "Object", "both", "0", "Change the mode of this object", CAT},
    MODE(DC_RADIO_FIRST, "Disabled", "7", "The object won't be solved for; any existing solution is unchanged."),
    MODE(DC_RADIO, "Automatic (3-D)", "0", "Normal automatic solving mode."),
    MODE(DC_RADIO, "Refine", "1",
         "The object's solution will be refined starting from the current values, ie those coming down the pipe.."),
    MODE(DC_RADIO, "Tripod", "2", "A nodal tripod solution will be generated for the camera."),
    MODE(DC_RADIO, "Refine Tripod", "3", "The incoming tripod solution will be refined further."),
    MODE(DC_RADIO, "From Seed Points", "4", "The incoming tracker seed positions will be used to start the solve."),
    MODE(DC_RADIO, "From Path", "5", "The incoming camera/object seed path will start the solve."),
    MODE(DC_RADIO, "Stereo", "8", "Used for both cameras of a stereo shot to start using shared trackers"),
    MODE(DC_RADIO, "Indirectly", "6",
         "Used for the non-dominant camera of a stereo shot; solves based on tracker coordinates from an automatic "
         "solve on the dominant"),
    MODE(DC_RADIO, "Individual Mocap", "9", "Mocap solution for individual trackers."),
    MODE(DC_RADIO, "GeoHTrack", "10", "GeoH Tracking mode --- treated as disabled by the solver."),
    MODE(DC_RADIO, "Unchanged", "-1", "Leave this object's mode unchanged (possibly isolate others)."),
    MODE(DC_RADIO, "Restore to Main", "-2", "Set the solve mode to the value in the main user interface."),
    {0, DC_HEADING, ZV_PH_NONE, "", "Objects affected:", "", "", "", CAT},
    ISO(DC_RADIO_FIRST, "Normal", "0", "This object's mode is set; others left unchanged."),
    ISO(DC_RADIO, "Isolate", "1", "This object's mode is set; others are DISABLED."),
    ISO(DC_RADIO, "Restore all", "2", "Restore ALL object's modes to the main user interface values."),
};
#undef ISO
#undef MODE
#undef CAT

#define CAT "Frame Range Phase"
// The button texts "0" and "1" are the numbers OnButton turns into parameter 0, the start, and
// parameter 1, the end.
const SettingDef kRangeTable[] = {
    {0, DC_REFERENCE, ZV_PH_MAINOBJ, "object", "Object", "cam", "0",
     "Change the mode of this shot: camera and all moving objects on it", CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "getf0", "Set 'in' frame", "0", "", "Store the current frame# as the starting frame",
     CAT},
    {0, DC_FRAME, ZV_PH_PARAM(0), "start", "Start Frame", "0 2000000000", "0", "Starting frame in the region to be solved",
     CAT},
    {0, DC_FRAME, ZV_PH_PARAM(1), "stop", "End Frame", "0 2000000000", "0", "Ending frame in the region to be solved",
     CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "getf1", "Set 'out' frame", "1", "", "Store the current frame# as the ending frame", CAT},
};
#undef CAT

#define CAT "Rolling Shutter Phase"
const SettingDef kRollTable[] = {
    {0, DC_REFERENCE, ZV_PH_MAINOBJ, "object", "Object", "cam", "0",
     "Change the mode of this shot: camera and all moving objects on it", CAT},
    {0, DC_RADIO_FIRST, ZV_PH_PARAM(0), "mode", "NO Rolling Shutter", "0", "0", "Turn rolling shutter compensation off",
     CAT},
    {0, DC_RADIO, ZV_PH_PARAM(0), "mode", "Rolling Shutter, this", "1", "1",
     "Turn rolling shutter compensation on, at this value below", CAT},
    {0, DC_RADIO, ZV_PH_PARAM(0), "mode", "Rolling Shutter, main", "2", "2",
     "Turn rolling shutter compensation on, at the value from the main shot setup panel", CAT},
    {0, DC_DOUBLE, ZV_PH_PARAM(1), "rollingShutter", "Shutter #", "-1.0 1.0 0.0005", "0.9",
     "This rolling shutter fraction is used in 'this' mode", CAT},
};
#undef CAT

#define CAT "Lens Mode Phase"
// Defined again because the solver mode table dropped its own macro of this name. The negative
// values here are choices that LensModePhase resolves, not lens modes to pass on.
#define MODE(code, label, v, tip) {0, code, ZV_PH_PARAM(0), "mode", label, v, v, tip, CAT}
const SettingDef kLensTable[] = {
    {0, DC_REFERENCE, ZV_PH_MAINOBJ, "camera", "Camera", "cam", "0", "Change the lens mode of this camera", CAT},
    MODE(DC_RADIO_FIRST, "Known @ Seed input", "0", "Set the lens mode to Known, and use the incoming Seed FOV."),
    MODE(DC_RADIO, "Known @ Solved input", "-1", "Set the lens mode to Known, and use the incoming Solve FOV."),
    MODE(DC_RADIO, "Known @ main seed", "-2", "Set the lens mode to Known, and use the main user interface Seed FOV."),
    MODE(DC_RADIO, "Fixed, Unknown", "1", "Set the lens mode to Fixed, Unknown."),
    MODE(DC_RADIO, "Guess", "3", "Set the lens mode to Guess (fixed, starting from the incoming seed)."),
    MODE(DC_RADIO, "Zoom Lens", "2", "Set the lens mode to Zoom."),
    MODE(DC_RADIO, "Restore to Main", "-3", "Set the lens mode to the setting from the main user interface."),
};
#undef MODE
#undef CAT

// The list counts up from 0, so Set is 1, Refine 2, Seeded 3 and Lock 4. TermMode, TakesValue and
// ApplyTerm rely on this order.
#define TERMS "0=---|Set|Refine|Seeded|Lock"
// A macro and not a constant, so that the compiler can join it to a neighbouring literal, as the
// center row does.
#define T                                                                                                           \
  "---: no change to value or mode; Set: set and keep value; Refine: calculate from incoming value; Seeded: "     \
  "calculate from this seed; Lock: lock at incoming value."
#define CAT "Set Distortion Phase"
// Each mode is followed by its value, except that the one center mode in parameter 6 governs two
// values, 7 and 8. That makes nine parameters, the count by which UpgradeParams recognizes the
// current layout.
const SettingDef kDistortTable[] = {
    {0, DC_REFERENCE, ZV_PH_MAINOBJ, "camera", "Camera", "cam", "0", "Change this object", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(0), "quadmode", "Quadratic", TERMS, "0", T, CAT},
    {0, DC_DOUBLE, ZV_PH_PARAM(1), "quadval", "**2 Value", "-1.0 1.0 0.001", "0",
     "Force to this quadratic distortion, or calculate starting from this value.", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(2), "cubemode", "Cubic", TERMS, "0", T, CAT},
    {0, DC_DOUBLE, ZV_PH_PARAM(3), "cubeval", "**3 Value", "-1.0 1.0 0.001", "0",
     "Force to this cubic distortion value, or calculate starting from this value.", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(4), "quarmode", "Quartic", TERMS, "0", T, CAT},
    {0, DC_DOUBLE, ZV_PH_PARAM(5), "quarval", "**4 Value", "-1.0 1.0 0.001", "0",
     "Force to this quartic distortion value, or calculate starting from this value.", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(6), "centermode", "Center", TERMS, "0", "Rarely necessary or feasible. " T, CAT},
    {0, DC_DOUBLE, ZV_PH_PARAM(7), "ctruval", "U Center", "-1.0 1.0 0.001", "0",
     "Horizontal coordinate to force, or seed to calculate starting from.", CAT},
    {0, DC_DOUBLE, ZV_PH_PARAM(8), "ctrvval", "V Center", "-1.0 1.0 0.001", "0",
     "Vertical coordinate to force, or seed to calculate starting from.", CAT},
};
#undef CAT

#define CAT "Set Anamorphic Phase"
// The last choice is not a term like the others: there 2 means Clear, not Refine, so GetObjCalcLD
// handles parameter 6 separately.
const SettingDef kAnamorphTable[] = {
    {0, DC_REFERENCE, ZV_PH_MAINOBJ, "camera", "Camera", "cam", "0", "Change this object", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(0), "eccenmode", "Eccentric", TERMS, "0", T, CAT},
    {0, DC_DOUBLE, ZV_PH_PARAM(1), "eccenval", "Ecc Value", "0.001 10.0 0.001", "0",
     "Force to this eccentricity, or calculate starting from this value.", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(2), "sqslpmode", "SqshSlope", TERMS, "0", T, CAT},
    {0, DC_DOUBLE, ZV_PH_PARAM(3), "sqslpval", "Slope", "-10.0 10.0 0.001", "1",
     "Force to this squash slope value, or calculate starting from this value.", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(4), "sqfovmode", "SqshFOV", TERMS, "0", T, CAT},
    {0, DC_ANGLE, ZV_PH_PARAM(5), "sqfovval", "FOV", "0 160.0 0.02", "60",
     "Force to this squash FOV value, or calculate starting from this value.", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(6), "zoomdis", "ZoomDisto", "0=---|Set|Clear", "0",
     "---: no change to value or mode; Set: turn on; Clear: turn off.", CAT},
};
#undef CAT
#undef T
#undef TERMS

// The first count is written out as 1 to match its single row, while the others follow their
// tables. A row added to kCleanTable needs that number raised.
SettingDefTable gTables[] = {
    {"Clean Start Phase", kCleanTable, 1, nullptr},
    {"Solver Mode Phase", kModeTable, static_cast<int32_t>(std::size(kModeTable)), nullptr},
    {"Frame Range Phase", kRangeTable, static_cast<int32_t>(std::size(kRangeTable)), nullptr},
    {"Rolling Shutter Phase", kRollTable, static_cast<int32_t>(std::size(kRollTable)), nullptr},
    {"Lens Mode Phase", kLensTable, static_cast<int32_t>(std::size(kLensTable)), nullptr},
    {"Set Distortion Phase", kDistortTable, static_cast<int32_t>(std::size(kDistortTable)), nullptr},
    {"Set Anamorphic Phase", kAnamorphTable, static_cast<int32_t>(std::size(kAnamorphTable)), nullptr},
};
// Built during static initialization, after gTables because it is defined below it.
const phkit::TableRegistrar gRegisterTables(gTables);

// A term mode as stored: 0 unchanged, 1 set, 2 refine, 3 seeded, 4 lock;
// anything else reads as unchanged.
int32_t TermMode(const PhaseNode& ph, int32_t p) {
  const int32_t m = ph.GetParamInt(p);
  return m >= 0 && m <= 4 ? m : 0;
}
// Only Set and Seeded bring a value of their own; Refine and Lock work from the incoming one, so
// the getters then ask the input.
bool TakesValue(int32_t mode) { return mode == 1 || mode == 3; }
// A raised bit means that the solver calculates the term. Set and Lock lower it, Refine and Seeded
// raise it. With flags 0x3, mode 1 on bit 0x2 gives 0x1, and mode 3 on bit 0x4 gives 0x7.
int32_t ApplyTerm(int32_t flags, int32_t mode, int32_t bit) {
  if (mode == 1 || mode == 4) return flags & ~bit;
  if (mode == 2 || mode == 3) return flags | bit;
  return flags;
}

bool SceneObjOk(const SceneDoc* doc, int32_t o) { return doc && phkit::RowOk(*doc, A_OBJECT, o); }

}  // namespace

// ---------------------------------------------------------------- CleanStart

void CleanStart::Describe(std::string& out) {
  out = "Clean Start: remove existing solve, remove 'refine' solver modes";
}
int32_t CleanStart::GetParmTable(const SettingDef** table, int32_t) { return Answer(kCleanTable, table); }
void CleanStart::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  SetParamInt(0, 0);
}
int32_t CleanStart::UpgradeParams() {
  // A row without parameters gets the unlock switch as 0, so its tracker locks stay as they come
  // in.
  if (NParam() > 0) return 0;
  SetParamInt(0, 0);
  return 1;
}

// Decides which objects are spared. Those that come in disabled, as mocap or as GeoH tracking keep
// their incoming results; in every other mode the getters below hide the solve.
bool CleanStart::Keeps(int32_t o) const {
  const int32_t m = In().GetObjSolveMode(o);
  return m == SOLVE_DISABLED || m == SOLVE_MOCAP || m == SOLVE_GEOHTRACK;
}
// Lens results need the root camera to be spared as well. A disabled object under a camera in
// automatic mode keeps its path but loses its lens values, because the camera's solve is being
// dropped.
bool CleanStart::LensKeeps(int32_t o) const {
  if (!Keeps(o)) return false;
  const int32_t c = doc ? PhaseRootCamera(*doc, o) : -1;
  return c < 0 || c == o || Keeps(c);
}
// Without a document the tracker's object cannot be looked up, so the input's answers pass
// through.
bool CleanStart::TrkKeeps(int32_t t) const { return !doc || Keeps(phkit::TrkObject(*doc, t)); }

int32_t CleanStart::GetObjSolveMode(int32_t o) const {
  const int32_t m = In().GetObjSolveMode(o);
  // Only the two refine modes need replacing, since they start from the solve that this phase
  // hides. Automatic and tripod start afresh, and the remaining modes pass unchanged.
  return m == SOLVE_REFINE ? SOLVE_AUTO : m == SOLVE_REFINE_TRIPOD ? SOLVE_TRIPOD : m;
}
double CleanStart::GetObjScnErr(int32_t o) const { return Keeps(o) ? In().GetObjScnErr(o) : 0.0; }
bool CleanStart::HasObjPath(int32_t o, bool withSeed) const {
  // The condition groups as withSeed or Keeps(o). Seed paths survive a clean start, so a query
  // that accepts them goes to the input even for a cleared object.
  return withSeed || Keeps(o) ? In().HasObjPath(o, withSeed) : false;
}
int32_t CleanStart::GetObjPathKey(int32_t o, int32_t frame, HexKey& out, int32_t choice) const {
  // A seed query is answered for any object. Only a query that could reveal a solved sample goes
  // on to the cases below.
  if (choice == HEX_SEED || Keeps(o)) return In().GetObjPathKey(o, frame, out, choice);
  // For a cleared object the solved half of the choice is gone, so the query narrows to the seed
  // alone; passed on unchanged it could return the hidden solve.
  if (choice == HEX_SOLVE_ELSE_SEED) return In().GetObjPathKey(o, frame, out, HEX_SEED);
  // A query for the solve alone gets a key that is marked invalid but filled in throughout, so a
  // caller that reads it anyway finds zeros and default key types.
  out = HexKey();
  out.x = out.y = out.z = out.tilt = out.pan = out.roll = 0.0;
  out.valid = SAMPLE_INVALID;
  out.keytypes = DefaultPathKeyTypes();
  return 0;
}
bool CleanStart::HasObjFov(int32_t o) const { return LensKeeps(o) ? In().HasObjFov(o) : false; }
int32_t CleanStart::GetObjFovHist(int32_t o, int32_t frame, double& out) const {
  if (LensKeeps(o)) return In().GetObjFovHist(o, frame, out);
  out = 0.0;
  return 0;
}
// For a cleared lens, this getter and those after it answer with neutral values: 0 for the
// distortion terms and the center, 1 for squash and scale.
double CleanStart::GetObjDistort(int32_t o) const { return LensKeeps(o) ? In().GetObjDistort(o) : 0.0; }
double CleanStart::GetObjCubic(int32_t o) const { return LensKeeps(o) ? In().GetObjCubic(o) : 0.0; }
double CleanStart::GetObjQuartic(int32_t o) const { return LensKeeps(o) ? In().GetObjQuartic(o) : 0.0; }
Point CleanStart::GetObjLensCenter(int32_t o) const { return LensKeeps(o) ? In().GetObjLensCenter(o) : Point(0.0, 0.0); }
double CleanStart::GetObjSquash(int32_t o) const { return LensKeeps(o) ? In().GetObjSquash(o) : 1.0; }
// The fallback is an angle in radians: a third of pi is 60 degrees, the default the squash FOV row
// of the anamorphic table also shows.
double CleanStart::GetObjLensFov(int32_t o) const { return LensKeeps(o) ? In().GetObjLensFov(o) : M_PI / 3.0; }
double CleanStart::GetObjLensScale(int32_t o) const { return LensKeeps(o) ? In().GetObjLensScale(o) : 1.0; }
double CleanStart::GetObjLensAux(int32_t o) const { return LensKeeps(o) ? In().GetObjLensAux(o) : 0.0; }
double CleanStart::GetObjAdvParm(int32_t i, int32_t o, int32_t frame) const {
  if (LensKeeps(o)) return In().GetObjAdvParm(i, o, frame);
  // The lens type is asked of this phase first, because the default of parameter i depends on it.
  // Type 1 answers 0 for every parameter.
  const int32_t type = GetObjAdvLensType(o);
  return type == 1 ? 0.0 : LensParmDefault(type, i);
}
int32_t CleanStart::GetTrkAxLock(int32_t t) const {
  int32_t link = -1;
  // Locks are dropped only for trackers without a link. A linked tracker keeps its incoming lock
  // value even when the unlock box is checked.
  if (GetParamInt(0) != 0 && GetTrkLink(link, t) < 0) return 0;
  return In().GetTrkAxLock(t);
}
Vector CleanStart::GetTrkSolved(Vector& out, int32_t t) const {
  if (TrkKeeps(t)) return In().GetTrkSolved(out, t);
  return out = Vector(0.0, 0.0, 0.0);
}
int32_t CleanStart::GetTrkIndPathKey(int32_t t, int32_t frame, Vector& out) const {
  if (TrkKeeps(t)) return In().GetTrkIndPathKey(t, frame, out);
  out = Vector(0.0, 0.0, 0.0);
  return 0;
}
int32_t CleanStart::NumTrkIndPathKeys(int32_t t) const { return TrkKeeps(t) ? In().NumTrkIndPathKeys(t) : 0; }
double CleanStart::GetTrkErr(int32_t t) const { return TrkKeeps(t) ? In().GetTrkErr(t) : 0.0; }
int32_t CleanStart::GetTrkIsSolved(int32_t t) const { return TrkKeeps(t) ? In().GetTrkIsSolved(t) : 0; }
// Whether a tracker turned out far is a result of the solve. Once that is cleared, the best answer
// left is whether it was wanted far.
int32_t CleanStart::GetTrkGotFar(int32_t t) const { return TrkKeeps(t) ? In().GetTrkGotFar(t) : GetTrkWantFar(t); }

// ---------------------------------------------------------------- SolverModePhase

int32_t SolverModePhase::GetParmTable(const SettingDef** table, int32_t) { return Answer(kModeTable, table); }
void SolverModePhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  const int32_t a = doc->activeObject;
  // With no valid active object the main object is -1 and the mode falls back to automatic.
  // Otherwise the phase starts with the object's own mode in the scene.
  SetMainObj(SceneObjOk(doc, a) ? a : -1);
  SetParamInt(0, Int(*doc, A_OBJECT, a, OBJ_SOLVEMD, SOLVE_AUTO));
  SetParamInt(1, 0);
}
int32_t SolverModePhase::GetObjSolveMode(int32_t o) const {
  const int32_t isolate = GetParamInt(1);
  // Restore all comes first because it applies to every object, whatever the main object and the
  // chosen mode are.
  if (isolate == 2) return doc ? Int(*doc, A_OBJECT, o, OBJ_SOLVEMD, SOLVE_AUTO) : In().GetObjSolveMode(o);
  int32_t v = GetParamInt(0);
  // A mode that is no solver mode (a row from a file) leaves the input's.
  if (v < -2 || v > SOLVE_GEOHTRACK) v = -1;
  if (v == -1) v = In().GetObjSolveMode(o);
  // Both special values are resolved for the object asked about, not for the main object. A stereo
  // partner under Unchanged is thus judged by its own incoming mode.
  if (v == -2) v = doc ? Int(*doc, A_OBJECT, o, OBJ_SOLVEMD, SOLVE_AUTO) : In().GetObjSolveMode(o);
  // Both start at -1 and a partner is only looked up for a valid main object. The o >= 0 tests
  // below keep a query for object -1 from matching an unset one.
  int32_t m = -1, p = -1;
  GetMainObj(m);
  if (m >= 0 && HasStereoPartner(m)) StereoPartnerObject(p, m);
  if (o >= 0 && o == m) return v;
  // The partner follows the main object only in these four modes. With isolation on, Refine on the
  // main object gives the partner Refine too, while Automatic leaves the partner disabled.
  if (o >= 0 && o == p &&
      (v == SOLVE_REFINE || v == SOLVE_REFINE_TRIPOD || v == SOLVE_STEREO || v == SOLVE_MOCAP))
    return v;
  // Reached by every object that is neither the main one nor a partner that follows it.
  return isolate == 1 ? SOLVE_DISABLED : In().GetObjSolveMode(o);
}

// ---------------------------------------------------------------- FrameRangePhase

int32_t FrameRangePhase::GetParmTable(const SettingDef** table, int32_t) { return Answer(kRangeTable, table); }
void FrameRangePhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  SetMainObj(PhaseRootCamera(*doc, doc->activeObject));
  // The range starts as the active shot's own, so a new phase changes nothing until a frame is
  // edited.
  SetParamInt(0, Int(*doc, A_SHOT, doc->activeShot, SHOT_START, 0));
  SetParamInt(1, Int(*doc, A_SHOT, doc->activeShot, SHOT_END, 0));
}
void FrameRangePhase::ParamsChanged() { ClampPhaseFrameParams(*this, 0, 1); }
void FrameRangePhase::OnButton(int32_t button) { SetPhaseFrameFromCurrent(*this, button == 0 ? 0 : 1); }

// Answers true only when shot s belongs to the main object or its stereo partner and the range is
// usable. On false the callers ignore first and last and ask the input.
bool FrameRangePhase::Range(int32_t s, int32_t& first, int32_t& last) const {
  if (!doc || s < 0) return false;
  int32_t m = -1, p = -1;
  GetMainObj(m);
  if (m < 0) return false;
  if (HasStereoPartner(m)) StereoPartnerObject(p, m);
  // Remembers which of the two objects owns the shot, so that the frames are clamped to that
  // shot's length. Both shots of a stereo pair use the same parameters but may differ in length.
  int32_t own = -1;
  if (Int(*doc, A_OBJECT, m, OBJ_SHOT, -1) == s)
    own = m;
  else if (p >= 0 && Int(*doc, A_OBJECT, p, OBJ_SHOT, -1) == s)
    own = p;
  if (own < 0) return false;
  // Frames read from the row are kept inside the shot; an empty range leaves
  // the input's.
  const int32_t n = PhaseShotFrames(*doc, own);
  if (n <= 0) return false;
  // In a shot of 100 frames, 20 and 250 become 20 and 99.
  first = std::clamp(GetParamInt(0), 0, n - 1);
  last = std::clamp(GetParamInt(1), 0, n - 1);
  // The stored values are compared as well, because clamping can hide a reversed range: 300 and
  // 200 in a shot of 100 frames both become 99 and would pass as a range of one frame.
  return first <= last && GetParamInt(0) <= GetParamInt(1);
}
int32_t FrameRangePhase::GetShotStart(int32_t s) const {
  int32_t a = 0, b = 0;
  // Start and end run the same test, so a shot takes both from this phase or both from the input,
  // not one of each.
  return Range(s, a, b) ? a : In().GetShotStart(s);
}
int32_t FrameRangePhase::GetShotEnd(int32_t s) const {
  int32_t a = 0, b = 0;
  return Range(s, a, b) ? b : In().GetShotEnd(s);
}

// ---------------------------------------------------------------- LensModePhase

int32_t LensModePhase::GetParmTable(const SettingDef** table, int32_t) { return Answer(kLensTable, table); }
void LensModePhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  const int32_t c = PhaseRootCamera(*doc, doc->activeObject);
  SetMainObj(c);
  SetParamInt(0, Int(*doc, A_OBJECT, c, OBJ_LENSMODE, 0));
}
bool LensModePhase::Mine(int32_t o) const {
  const int32_t mode = GetParamInt(0);
  // A mode outside the table's values makes the phase transparent: both getters then fall through
  // to the input.
  if (o < 0 || mode < -3 || mode > 3) return false;
  int32_t m = -1, p = -1;
  GetMainObj(m);
  if (m < 0) return false;
  if (o == m) return true;
  if (HasStereoPartner(m)) StereoPartnerObject(p, m);
  // Without a partner p is still -1, which cannot equal o after the test at the top.
  return o == p;
}
int32_t LensModePhase::GetObjLensMode(int32_t o) const {
  if (!Mine(o)) return In().GetObjLensMode(o);
  const int32_t mode = GetParamInt(0);
  if (mode == -3) return Int(*doc, A_OBJECT, o, OBJ_LENSMODE, 0);
  // The modes 0, -1 and -2 all answer 0, which is Known; they differ only in where GetObjFovSeed
  // takes the field of view.
  return mode < 0 ? 0 : mode;
}
int32_t LensModePhase::GetObjFovSeed(int32_t o, int32_t frame, double& out) const {
  if (Mine(o)) {
    const int32_t mode = GetParamInt(0);
    // The solved field of view is handed on as the seed, so a later solve holds the lens at the
    // earlier result.
    if (mode == -1) return In().GetObjFovHist(o, frame, out);
    if (mode == -2) {
      // A temporary leaf over the document answers from the scene itself, bypassing whatever the
      // phases before this one did to the seed.
      LeafPhase scene(*doc);
      return scene.GetObjFovSeed(o, frame, out);
    }
  }
  return In().GetObjFovSeed(o, frame, out);
}

// ---------------------------------------------------------------- SetDistortPhase

void SetDistortPhase::Describe(std::string& out) {
  out = "Sets pre-existing distortion values or lens center; adjusts whether they are calculated or not.";
}
int32_t SetDistortPhase::GetParmTable(const SettingDef** table, int32_t) { return Answer(kDistortTable, table); }
// Writes parameters 2 to 8 in any case, and 0 and 1 only when all is true; UpgradeParams passes
// false to keep the quadratic mode and value it has just converted.
void SetDistortPhase::ValuesFromActive(bool all) {
  const int32_t a = doc->activeObject;
  const int32_t calc = Int(*doc, A_OBJECT, a, OBJ_CALCLD, 0);
  if (all) {
    // A term that is calculated in the scene starts as Refine, any other as unchanged, so a new
    // phase leaves the calculate flags as they are for matching input. The terms below follow the
    // same pattern.
    SetParamInt(0, (calc & 0x1) ? 2 : 0);
    SetParamDouble(1, Dbl(*doc, A_OBJECT, a, OBJ_DISTORT, 0.0));
  }
  SetParamInt(2, (calc & 0x2) ? 2 : 0);
  SetParamDouble(3, Dbl(*doc, A_OBJECT, a, OBJ_CUBIC, 0.0));
  SetParamInt(4, (calc & 0x4) ? 2 : 0);
  SetParamDouble(5, Dbl(*doc, A_OBJECT, a, OBJ_QUARTIC, 0.0));
  SetParamInt(6, (calc & 0x8) ? 2 : 0);
  const Point c = phkit::Pt(*doc, A_OBJECT, a, OBJ_LENSCENTER);
  SetParamDouble(7, c.x);
  SetParamDouble(8, c.y);
}
void SetDistortPhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  SetMainObj(PhaseRootCamera(*doc, doc->activeObject));
  ValuesFromActive(true);
}
int32_t SetDistortPhase::UpgradeParams() {
  // Nine parameters mean the current layout, so running this a second time changes nothing.
  if (!doc || row < 0 || NParam() > 8) return 0;
  // The older layout: p0 calculates the quadratic term, p2 sets its value.
  const int32_t d = GetParamInt(0), e = GetParamInt(2);
  // Both old switches have to be read before this, since the slot becomes the cubic mode in the
  // new layout.
  DeleteParam(2);
  // Calculating and setting together become Seeded, calculating alone Refine, setting alone Set,
  // and neither leaves the term unchanged. The value in parameter 1 stays as it was.
  SetParamInt(0, d && e ? 3 : d ? 2 : e ? 1 : 0);
  ValuesFromActive(false);
  return 1;
}
int32_t SetDistortPhase::GetObjCalcLD(int32_t o) const {
  // Starts from the input's flags and touches only the four bits of this phase, so the anamorphic
  // bits of another phase pass through. The bits must match those ValuesFromActive reads.
  int32_t flags = In().GetObjCalcLD(o);
  int32_t m = -1;
  if (o < 0 || GetMainObj(m) != o) return flags;
  flags = ApplyTerm(flags, TermMode(*this, 0), 0x1);
  flags = ApplyTerm(flags, TermMode(*this, 2), 0x2);
  flags = ApplyTerm(flags, TermMode(*this, 4), 0x4);
  return ApplyTerm(flags, TermMode(*this, 6), 0x8);
}
// Writes a getter that answers with one parameter when the mode parameter is Set or Seeded, and
// with the input's value otherwise. The line for ObjCubic with 2 and 3 defines GetObjCubic, which
// returns parameter 3 when parameter 2 is 1 or 3.
#define ZV_TERM_VALUE(Cls, Name, mode, value)                                  \
  double Cls::Get##Name(int32_t o) const {                                     \
    int32_t m = -1;                                                            \
    if (o >= 0 && GetMainObj(m) == o && TakesValue(TermMode(*this, mode)))    \
      return GetParamDouble(value);                                            \
    return In().Get##Name(o);                                                  \
  }
// The anamorphic getters are defined here too, away from the rest of their class, because the
// macro is dropped right after this list.
ZV_TERM_VALUE(SetDistortPhase, ObjDistort, 0, 1)
ZV_TERM_VALUE(SetDistortPhase, ObjCubic, 2, 3)
ZV_TERM_VALUE(SetDistortPhase, ObjQuartic, 4, 5)
ZV_TERM_VALUE(SetAnamorphPhase, ObjSquash, 0, 1)
ZV_TERM_VALUE(SetAnamorphPhase, ObjLensScale, 2, 3)
ZV_TERM_VALUE(SetAnamorphPhase, ObjLensFov, 4, 5)
#undef ZV_TERM_VALUE
Point SetDistortPhase::GetObjLensCenter(int32_t o) const {
  int32_t m = -1;
  // One mode decides for both coordinates, so the center is replaced as a whole.
  if (o >= 0 && GetMainObj(m) == o && TakesValue(TermMode(*this, 6))) return Point(GetParamDouble(7), GetParamDouble(8));
  return In().GetObjLensCenter(o);
}

// ---------------------------------------------------------------- RollShutPhase

int32_t RollShutPhase::GetParmTable(const SettingDef** table, int32_t) { return Answer(kRollTable, table); }
void RollShutPhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  SetMainObj(PhaseRootCamera(*doc, doc->activeObject));
  // A new phase starts switched on with the active shot's own fraction, ready to be edited.
  SetParamInt(0, 1);
  SetParamDouble(1, Dbl(*doc, A_SHOT, doc->activeShot, SHOT_ROLLFRAC, 0.0));
}
bool RollShutPhase::Mine(int32_t s) const {
  int32_t m = -1;
  // The order of these tests matters: GetMainObj fills m, and only then is the object's shot
  // looked up. Stereo partners are not considered, unlike in FrameRangePhase.
  return doc && s >= 0 && GetMainObj(m) >= 0 && Int(*doc, A_OBJECT, m, OBJ_SHOT, -1) == s;
}
int32_t RollShutPhase::GetRollShutter(int32_t s) const {
  if (!Mine(s)) return In().GetRollShutter(s);
  // Modes 1 and 2 both answer on; they part only in GetRollShutterValue.
  return GetParamInt(0) != 0 ? 1 : 0;
}
double RollShutPhase::GetRollShutterValue(int32_t s) const {
  if (Mine(s)) {
    const int32_t mode = GetParamInt(0);
    if (mode == 1) return GetParamDouble(1);
    // The fraction comes from the scene's shot and not from the input, so a value set by an
    // earlier phase is skipped. Mode 0 goes on to the input, the off state being told by
    // GetRollShutter alone.
    if (mode == 2) return Dbl(*doc, A_SHOT, s, SHOT_ROLLFRAC, 0.0);
  }
  return In().GetRollShutterValue(s);
}

// ---------------------------------------------------------------- SetAnamorphPhase

void SetAnamorphPhase::Describe(std::string& out) {
  out = "Sets pre-existing anamorphic distortion values; adjusts whether they are calculated or not.";
}
int32_t SetAnamorphPhase::GetParmTable(const SettingDef** table, int32_t) { return Answer(kAnamorphTable, table); }
void SetAnamorphPhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  SetMainObj(PhaseRootCamera(*doc, doc->activeObject));
  const int32_t a = doc->activeObject;
  const int32_t calc = Int(*doc, A_OBJECT, a, OBJ_CALCLD, 0);
  // As with distortion, a calculated term starts as Refine and any other as unchanged. The bits
  // 0x10, 0x20 and 0x40 are the same ones that GetObjCalcLD changes.
  SetParamInt(0, (calc & 0x10) ? 2 : 0);
  SetParamDouble(1, Dbl(*doc, A_OBJECT, a, OBJ_ECCENTRIC, 0.0));
  SetParamInt(2, (calc & 0x20) ? 2 : 0);
  SetParamDouble(3, Dbl(*doc, A_OBJECT, a, OBJ_SQUASHSLOPE, 0.0));
  SetParamInt(4, (calc & 0x40) ? 2 : 0);
  SetParamDouble(5, Dbl(*doc, A_OBJECT, a, OBJ_SQUASHFOV, 0.0));
  // The flag can only start as Set or unchanged. Clear has to be chosen by the user.
  SetParamInt(6, (calc & 0x100) ? 1 : 0);
}
int32_t SetAnamorphPhase::GetObjCalcLD(int32_t o) const {
  int32_t flags = In().GetObjCalcLD(o);
  int32_t m = -1;
  if (o < 0 || GetMainObj(m) != o) return flags;
  flags = ApplyTerm(flags, TermMode(*this, 0), 0x10);
  flags = ApplyTerm(flags, TermMode(*this, 2), 0x20);
  flags = ApplyTerm(flags, TermMode(*this, 4), 0x40);
  const int32_t zoom = GetParamInt(6);
  // ApplyTerm does not fit here, because it would lower the bit for 1, whereas 1 turns this flag
  // on. Any value but 1 and 2 keeps the incoming flag.
  if (zoom == 1) flags |= 0x100;
  if (zoom == 2) flags &= ~0x100;
  return flags;
}
