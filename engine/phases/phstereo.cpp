/*
 * Four phases that change the stereo solving modes, axis locks, lock values and geometry of a
 * camera pair. Three of them work when queried: they take the input phase's answer from In() and
 * replace it for the shots that Gate accepts, or read the regular scene through a LeafPhase where
 * the user asks for that. The duplicate phase instead acts in Run, through a setter. Each InitNew
 * connects the input, picks the main camera with RootCameraMain and then stores the starting
 * parameters, whose numbers tie the panel tables to the methods.
 */
#include "phases/phstereo.h"

#include <iterator>

#include "phases/phaseops.h"
#include "phases/phaserows.h"
#include "phases/phkit.h"
#include "phases/phleaf.h"
#include "prefs/settingdef.h"
#include "scene/doc.h"
#include "scenedb/objattr.h"
#include "scenedb/shotattr.h"

using phkit::Int;
using phkit::Answer;
using phkit::MainOf;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadToDeg = 57.29577951308232;

// The four rows that pick a frame range, with p0 and p1 the parameters that hold its ends. CAT is
// expanded where the macro is used, so each table must define CAT first. The in button carries 0
// and the out button 1, which is how the OnButton methods tell them apart.
#define FRAMEROWS(p0, p1)                                                                                           \
  {0, DC_BUTTON, ZV_PH_NONE, "getf0", "Set 'in' frame", "0", "", "Store the current frame# as the starting frame",   \
   CAT},                                                                                                            \
      {0, DC_FRAME, ZV_PH_PARAM(p0), "start", "Start Frame", "0 2000000000", "0",                                   \
       "Starting frame of the region to be set or added", CAT},                                                     \
      {0, DC_FRAME, ZV_PH_PARAM(p1), "stop", "End Frame", "0 2000000000", "0",                                      \
       "Ending frame of the region to be set or added", CAT},                                                       \
      {0, DC_BUTTON, ZV_PH_NONE, "getf1", "Set 'out' frame", "1", "", "Store the current frame# as the ending frame", \
       CAT}

#define CAT "Stereo Mode Phase"
// Choices count up from -1, so As-Is is 0, Known 1, Fixed 2, Varying 3 and Main 4. The code below
// relies on -1, 3 and 4, so a choice added in the middle would shift their meaning.
#define MODES "-1=Unchanged|As-Is|Known|Fixed|Varying|Main"
const SettingDef kModeTable[] = {
    {0, DC_REFERENCE, ZV_PH_MAINOBJ, "camera", "Camera", "cam", "0", "Change the modes of this camera pair", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(0), "iodmode", "IOD", MODES, "0",
     "Update the inter-ocular distance's stereo-solving mode for the camera pair.", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(1), "dirmode", "Direction", MODES, "0",
     "Update the direction channel's stereo-solving mode for the camera pair.", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(2), "elevmode", "Elevation", MODES, "0",
     "Update the elevation channel's stereo-solving mode for the camera pair.", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(3), "vergmode", "Vergence", MODES, "0",
     "Update the vergence angle's stereo-solving mode for the camera pair.", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(4), "tiltmode", "Tilt", MODES, "0",
     "Update the tilt angle's stereo-solving mode for the camera pair.", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(5), "rollmode", "Roll", MODES, "0",
     "Update the roll angle's stereo-solving mode for the camera pair.", CAT},
};
#undef MODES
#undef CAT

#define CAT "Stereo Lock Phase"
// Parameters 1 to 8 are the channel switches and become bits 0 to 7 of the lock mask. The panel
// order is free, but these numbers are not.
const SettingDef kLockTable[] = {
    {0, DC_REFERENCE, ZV_PH_MAINOBJ, "camera", "Camera", "cam", "0", "Change the mode of this object", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(0), "mode", "Mode", "0=Add|1=Remove|2=Restore", "0",
     "Select what should be done to the selected axes's stereo locks.", CAT},
    FRAMEROWS(9, 10),
    {0, DC_CHECK, ZV_PH_PARAM(11), "vary", "Make 'Varying'", "", "0",
     "If checked, put the affected channels in stereo 'Varying' mode, as required for animated locks.", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(1), "iodaxis", "IOD Axis", "", "0", "Affect the inter-ocular distance's stereo axis lock.",
     CAT},
    {0, DC_CHECK, ZV_PH_PARAM(2), "diraxis", "Direction Axis", "", "0", "Affect the direction channel's stereo axis lock.",
     CAT},
    {0, DC_CHECK, ZV_PH_PARAM(3), "elevaxis", "Elevation Axis", "", "0",
     "Affect the elevation channel's stereo axis lock.", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(4), "vergaxis", "Vergence Axis", "", "0", "Affect the vergence angle's stereo axis lock.",
     CAT},
    {0, DC_CHECK, ZV_PH_PARAM(5), "tiltaxis", "Tilt Axis", "", "0", "Affect the tilt angle's stereo axis lock.", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(6), "rollaxis", "Roll Axis", "", "0", "Affect the roll angle's stereo axis lock.", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(7), "iodhold", "IOD Hold", "", "0", "Affect the IOD hold lock.", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(8), "verghold", "Vergence Hold", "", "0", "Affect the vergence hold lock.", CAT},
};
#undef CAT

#define CAT "Stereo Duplicate Phase"
// The choice values are passed unchanged to SetStereoGeometry as the direction.
const SettingDef kDuplTable[] = {
    {0, DC_REFERENCE, ZV_PH_MAINOBJ, "camera", "Camera", "cam", "0", "Work on this camera's stereo pair", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(0), "dir", "Direction", "1=L->R|-1=R->L|0=Average", "0",
     "Duplicate and offset from the left to right camera or vice versa, or work out from the average of the two.", CAT},
    FRAMEROWS(1, 2),
};
#undef CAT

#define CAT "Stereo Value Phase"
// Gives -1 for Unchanged, 0 for This and 1 for Main, the values StereoValueAt tests.
#define VMODES "-1=Unchanged|This|Main"
// Channel ch keeps its value in parameter 2*ch and its mode in 2*ch+1; vergence, channel 3, uses 6
// and 7. Parameter 12 is the blend shared by all channels. Angles are entered in degrees and
// turned into radians when queried.
const SettingDef kValueTable[] = {
    {0, DC_REFERENCE, ZV_PH_MAINOBJ, "camera", "Camera", "cam", "0", "Change the mode of this camera", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(1), "iodmode", "IOD Mode", VMODES, "0",
     "Whether or how to update the inter-ocular distance's stereo lock value for the camera pair.", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(3), "dirmode", "Direction Mode", VMODES, "0",
     "Whether or how to update the direction channel's stereo lock value for the camera pair.", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(5), "elevmode", "Elevation", VMODES, "0",
     "Whether or how to update the elevation channel's stereo lock value for the camera pair.", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(7), "vergmode", "Vergence", VMODES, "0",
     "Whether or how to update the vergence angle's stereo lock value for the camera pair.", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(9), "tiltmode", "Tilt Mode", VMODES, "0",
     "Whether or how to update the tilt angle's stereo lock value for the camera pair.", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(11), "rollmode", "Roll Mode", VMODES, "0",
     "Whether or how to update the roll angle's stereo lock value for the camera pair.", CAT},
    {0, DC_DOUBLE, ZV_PH_PARAM(12), "wei", "Blend", "0 1 0.01", "1",
     "Blending factor in This mode, from unchanged(0) to use these exclusively(1)", CAT},
    {0, DC_HEADING, ZV_PH_NONE, "", "The following values used for the corresponding 'this' mode:", "", "", "", CAT},
    {0, DC_DISTANCE, ZV_PH_PARAM(0), "iod", "IOD", "0 1000 0.02", "0.065",
     "Stereo inter-ocular distance lock-to value ('This' mode)", CAT},
    {0, DC_DOUBLE, ZV_PH_PARAM(2), "dir", "Direction", "-270 270 0.05", "0",
     "Stereo inter-camera direction lock-to value ('This' mode)", CAT},
    {0, DC_DOUBLE, ZV_PH_PARAM(4), "elev", "Elevation", "-270 270 0.05", "0",
     "Stereo inter-camera elevation lock-to value, in degrees ('This' mode)", CAT},
    {0, DC_DOUBLE, ZV_PH_PARAM(6), "verg", "Vergence", "-270 270 0.05", "0",
     "Stereo vergence angle lock-to value, in degrees ('This' mode)", CAT},
    {0, DC_DOUBLE, ZV_PH_PARAM(8), "tilt", "Tilt", "-270 270 0.05", "0",
     "Stereo relative tilt lock-to value, in degrees ('This' mode)", CAT},
    {0, DC_DOUBLE, ZV_PH_PARAM(10), "roll", "Roll", "-270 270 0.05", "0",
     "Stereo relative roll lock-to value, in degrees ('This' mode)", CAT},
};
#undef VMODES
#undef CAT
#undef FRAMEROWS

SettingDefTable gTables[] = {
    {"Stereo Mode Phase", kModeTable, static_cast<int32_t>(std::size(kModeTable)), nullptr},
    {"Stereo Lock Phase", kLockTable, static_cast<int32_t>(std::size(kLockTable)), nullptr},
    {"Stereo Duplicate Phase", kDuplTable, static_cast<int32_t>(std::size(kDuplTable)), nullptr},
    {"Stereo Value Phase", kValueTable, static_cast<int32_t>(std::size(kValueTable)), nullptr},
};
const phkit::TableRegistrar gRegisterTables(gTables);

// The root camera of the document's active object.
void RootCameraMain(PhaseNode& ph) {
  SceneDoc& doc = *ph.doc;
  int32_t o = doc.activeObject;
  // Stops at a row that is its own parent or whose parent is not a valid row, keeping the last
  // valid one. The limit of 64 steps ends the climb even if the links form a loop.
  for (int32_t guard = 0; guard < 64 && phkit::RowOk(doc, A_OBJECT, o); ++guard) {
    const int32_t p = Int(doc, A_OBJECT, o, OBJ_PARENT, o);
    if (p == o || !phkit::RowOk(doc, A_OBJECT, p)) break;
    o = p;
  }
  // With no valid active object the main camera is set to -1, and the phase stays without effect
  // until a camera is chosen.
  ph.SetMainObj(phkit::RowOk(doc, A_OBJECT, o) ? o : -1);
}

int32_t ActiveShotStart(PhaseNode& ph) { return ph.GetShotStart(ph.doc->activeShot); }
int32_t ActiveShotEnd(PhaseNode& ph) { return ph.GetShotEnd(ph.doc->activeShot); }

// Whether the phase answers a query about shot s: its camera is set, has a
// stereo partner, and s is the shot of one of the two.
bool Gate(const PhaseNode& ph, int32_t s) {
  const int32_t m = MainOf(ph);
  if (m < 0 || !ph.HasStereoPartner(m)) return false;
  // Starts at -1 so that, if no partner row is stored here, just the main camera's own shot can
  // match. With the pair on shots 2 and 3, queries for either pass and one for shot 4 does not.
  int32_t q = -1;
  ph.StereoPartnerObject(q, m);
  return s == ph.ObjShot(m) || (q >= 0 && s == ph.ObjShot(q));
}

}  // namespace

// ---------------------------------------------------------------- StereoModePhase

void StereoModePhase::Describe(std::string& out) {
  out = "Change the per-axis stereo solving modes of a camera pair";
}
int32_t StereoModePhase::GetParmTable(const SettingDef** table, int32_t) { return Answer(kModeTable, table); }
void StereoModePhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  RootCameraMain(*this);
  // All six channels start as Unchanged, so a new phase passes its input's modes through.
  for (int32_t p = 0; p < 6; ++p) SetParamInt(p, -1);
}
// Channel numbers double as parameter numbers here, 0 for the inter-ocular distance up to 5 for
// roll. Anything outside that range, or about another shot, goes to the input.
int32_t StereoModePhase::GetStereoMode(int32_t ch, int32_t s) const {
  if (ch < 0 || ch > 5 || !Gate(*this, s)) return In().GetStereoMode(ch, s);
  const int32_t v = GetParamInt(ch);
  if (v == -1) return In().GetStereoMode(ch, s);
  // Main takes the mode from the regular scene, skipping whatever earlier phases in the chain
  // changed.
  if (v == 4) {
    LeafPhase scene(*doc);
    return scene.GetStereoMode(ch, s);
  }
  return v;
}

// ---------------------------------------------------------------- StereoLockPhase

void StereoLockPhase::KindName(std::string& out) {
  out = "Stereo Locks";
  // The action can't be read without a document row, so the general name stands.
  if (!doc || row < 0) return;
  switch (GetParamInt(0)) {
    case 0:
      out = "Add Stereo Locks";
      break;
    case 1:
      out = "Remove Stereo Locks";
      break;
    case 2:
      out = "Restore Stereo Locks";
      break;
    default:
      break;
  }
}
int32_t StereoLockPhase::GetParmTable(const SettingDef** table, int32_t) { return Answer(kLockTable, table); }
void StereoLockPhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  RootCameraMain(*this);
  // Starts as Add with no channel ticked. The mask is then 0 and the input's locks come through
  // unchanged.
  for (int32_t p = 0; p <= 8; ++p) SetParamInt(p, 0);
  SetParamInt(9, ActiveShotStart(*this));
  SetParamInt(10, ActiveShotEnd(*this));
  SetParamInt(11, 1);
}
// Button 0 stores the current frame as the start, any other button as the end.
void StereoLockPhase::OnButton(int32_t button) { SetPhaseFrameFromCurrent(*this, button == 0 ? 9 : 10); }

// Builds the lock bits for one frame: ticked channels get new bits, the others keep the input's.
// With input 0101 and mask 0110, Add gives 0111 and Remove 0001; Restore with 0010 in the scene
// gives 0011.
int32_t StereoLockPhase::GetStereoAxisLock(int32_t s, int32_t f) const {
  const int32_t base = In().GetStereoAxisLock(s, f);
  // Both ends of the range are included, so equal start and end frames affect that single frame.
  if (!Gate(*this, s) || f < GetParamInt(9) || f > GetParamInt(10)) return base;
  int32_t mask = 0;
  // Parameter 0 is the action, hence the shift by one: parameter 1 sets bit 0 and parameter 8 sets
  // bit 7.
  for (int32_t k = 0; k < 8; ++k)
    if (GetParamInt(k + 1) != 0) mask |= 1 << k;
  int32_t g = 0;
  switch (GetParamInt(0)) {
    case 0:
      g = mask;
      break;
    case 2: {
      LeafPhase scene(*doc);
      g = mask & scene.GetStereoAxisLock(s, f);
      break;
    }
    // Remove lands here with g still 0, which clears the ticked bits in the result.
    default:
      break;
  }
  return g | (base & ~mask);
}

// Reports Varying for a channel whose locks this phase touches. The query carries no frame, so the
// answer holds for the whole shot and not just for the range in parameters 9 and 10.
int32_t StereoLockPhase::GetStereoMode(int32_t ch, int32_t s) const {
  if (GetParamInt(11) == 0 || !Gate(*this, s)) return In().GetStereoMode(ch, s);
  auto on = [&](int32_t p) { return GetParamInt(p) != 0; };
  bool vary = false;
  switch (ch) {
    case 0:
      // The hold lock belongs to the same channel as the axis lock, so either switch makes the
      // distance vary; vergence below works the same way with 4 and 8.
      vary = on(1) || on(7);
      break;
    case 1:
      vary = on(2);
      break;
    case 2:
      vary = on(3);
      break;
    case 3:
      vary = on(4) || on(8);
      break;
    case 4:
      vary = on(5);
      break;
    case 5:
      vary = on(6);
      break;
    default:
      break;
  }
  // 3 is Varying in the numbering of the mode table.
  return vary ? 3 : In().GetStereoMode(ch, s);
}

// ---------------------------------------------------------------- StereoDuplPhase

void StereoDuplPhase::Describe(std::string& out) {
  out =
      "Duplicate and reposition one camera in a stereo pair relative to the other, using the inter-camera stereo lock "
      "values";
}
int32_t StereoDuplPhase::GetParmTable(const SettingDef** table, int32_t) { return Answer(kDuplTable, table); }
void StereoDuplPhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  RootCameraMain(*this);
  // Starts with left to right, over the whole active shot.
  SetParamInt(0, 1);
  SetParamInt(1, ActiveShotStart(*this));
  SetParamInt(2, ActiveShotEnd(*this));
}
void StereoDuplPhase::OnButton(int32_t button) { SetPhaseFrameFromCurrent(*this, button == 0 ? 1 : 2); }

// The work is done through the phase's setter for the shot of the main camera. Without a camera
// that has a stereo partner there is nothing to place, so it logs the reason and returns false.
bool StereoDuplPhase::Run() {
  const int32_t m = MainOf(*this);
  if (m < 0 || !HasStereoPartner(m)) {
    if (doc) doc->SolverLogAppend("Not part of a stereo pair");
    return false;
  }
  SetStereoGeometry(ObjShot(m), GetParamInt(1), GetParamInt(2), GetParamInt(0), 2, -1);
  return true;
}

// ---------------------------------------------------------------- StereoValuePhase

int32_t StereoValuePhase::GetParmTable(const SettingDef** table, int32_t) { return Answer(kValueTable, table); }
void StereoValuePhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  RootCameraMain(*this);
  // Values are curves that can change over the frames, while modes are plain integers. Every mode
  // starts at -1, so the zero curves have no effect until a channel is switched to This.
  for (int32_t ch = 0; ch < 6; ++ch) {
    InitParamCurve(2 * ch, 0.0);
    SetParamInt(2 * ch + 1, -1);
  }
  InitParamCurve(12, 1.0);
}
// Converts a row that lacks the blend parameter: its angles are scaled from radians to degrees, so
// 0.1 becomes about 5.73. Returns 1 if the row was changed and 0 if not.
int32_t StereoValuePhase::UpgradeParams() {
  // A row holding more than 12 parameters already has the blend and is left alone; scaling its
  // angles again would multiply them by 57.3 a second time.
  if (!doc || row < 0 || NParam() > 12) return 0;
  // Visits the value curves of channels 1 to 5. Parameter 0 is skipped because it is a distance,
  // not an angle.
  for (int32_t p = 2; p <= 10; p += 2) ScaleParamCurve(p, kRadToDeg);
  // A full blend uses the phase's own value alone, which leaves the result of an older row free of
  // any share from the input.
  InitParamCurve(12, 1.0);
  return 1;
}
// Gives one channel's lock value at a frame. The input's answer is fetched first because it serves
// both as the fallback and as the other half of the blend.
double StereoValuePhase::StereoValueAt(int32_t ch, int32_t s, int32_t frame) const {
  const double base = In().StereoValueAt(ch, s, frame);
  const int32_t m = MainOf(*this);
  if (m < 0) return base;
  if (!HasStereoPartner(m)) {
    if (doc) doc->SolverLogAppend("Not part of a stereo pair");
    return base;
  }
  if (!Gate(*this, s) || ch < 0 || ch > 5) return base;
  const int32_t mode = GetParamInt(2 * ch + 1);
  if (mode == 0) {
    double x = GetParamAt(12, frame);
    x = x < 0 ? 0 : x > 1 ? 1 : x;  // a blend outside 0-1 from a row is held to it
    double v = GetParamAt(2 * ch, frame);
    // The conversion has to come before the blend, since the input's angles are in radians. A
    // vergence of 2 degrees is 0.0349; with blend 0.25 and an input of 0.01 the result is
    // 0.25*0.0349 + 0.75*0.01, about 0.0162.
    if (ch > 0) v *= kPi / 180;
    return x * v + (1 - x) * base;
  }
  // Main returns the regular scene's value as it is; the blend has no part in it.
  if (mode == 1) {
    LeafPhase scene(*doc);
    return scene.StereoValueAt(ch, s, frame);
  }
  return base;
}
