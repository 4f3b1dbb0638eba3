/*
 * Six phase kinds that combine or alter solves, with the setting tables that describe their
 * parameters. The splice, blend, set-path and transform kinds work in Run: they read the main
 * input through In(), read further pins through Input(i), and write results into the phase's own
 * row, from where later queries are answered. The multiplex and grab kinds instead redirect
 * queries to one input or another. Splice and blend first copy the main path into the row, then
 * overwrite samples, and re-interpolate last, an order the result depends on. Parameter numbers
 * tie it together: tables, InitNew, UpgradeParams and Run must agree on them.
 */
#include "phases/phcombine.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bundle/crank.h"
#include "phases/phaseops.h"
#include "phases/phaserows.h"
#include "phases/phkit.h"
#include "phases/phleaf.h"
#include "phases/phlocks.h"
#include "prefs/settingdef.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scenedb/objattr.h"
#include "scenedb/typedrows.h"
#include "solver/handed.h"

using phkit::Answer;
using phkit::MainOf;
using phkit::ActiveMain;

namespace {

// ---------------------------------------------------------------- setting tables

const SettingDef kSpliceTable[] = {
    {0, DC_REFERENCE, ZV_PH_MAINOBJ, "object", "Object", "both", "0", "Splice paths from each input for this object",
     "Splice Object Phase"},
    {0, DC_CHOICE, ZV_PH_PARAM(0), "direction", "Direction", "0=At end|1=To front", "0",
     "Splice the additional inputs to the end of the first, or at the beginning.", "Splice Object Phase"},
    {0, DC_CHECK, ZV_PH_PARAM(1), "fov", "FOV also?", "", "0", "Splice in the additional FOV sections also?",
     "Splice Obj Phase"},
    {0, DC_BUTTON, ZV_PH_NONE, "addinp", "Add Input", "1", "",
     "Add a new input, to be connected to a solved path segment to be spliced into the existing solve",
     "Splice Object Phase"},
    {0, DC_BUTTON, ZV_PH_NONE, "delinp", "Delete last input", "2", "", "Delete the last input connection",
     "Splice Object Phase"},
};

// CAT is the last text of each row in the table below; it is undefined straight after so that the
// next table can set its own.
#define CAT "Blend Path Phase"
// The order of the rows is not the order of the parameters: the tracker switch is parameter 3 and
// comes before the seed switch, parameter 2. The code reads them by number, so rows may move but
// numbers may not.
const SettingDef kBlendTable[] = {
    {0, DC_REFERENCE, ZV_PH_MAINOBJ, "object", "Object", "both", "0",
     "Blend paths for this object, between the two inputs", CAT},
    {0, DC_DOUBLE, ZV_PH_PARAM(0), "weight", "Factor", "0.0 1.0 0.01", "0",
     "Blend factor between the two paths. At 0, only In0, at 1.0, only In1, proportionately in between.", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(1), "fov", "FOV also?", "", "1", "Blend the FOV also?", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(3), "trk", "Trackers also?", "", "1", "Combine the solved trackers also?", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(2), "seed", "Solve to Seed?", "", "1",
     "If checked, the resulting (solve) path is supplied to downstream phases as the *seed* path as well, for use in "
     "solver locking.",
     CAT},
};
#undef CAT

#define CAT "Multiplex Phase"
// Parameters 0 and 1 form one object and source pair, 2 and 3 the other. The choice numbers are
// pin indices, which SourceIndexForObject returns unchanged, so 0 must stay the main input.
const SettingDef kMuxTable[] = {
    {0, DC_REFERENCE, ZV_PH_PARAM(0), "object1", "Object1", "both", "0",
     "Object 1 that should be directed to a different input", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(1), "src1", "1's Input", "0=Main|1=In1|2=In2", "0",
     "Pull the data for object 1 from this input", CAT},
    {0, DC_REFERENCE, ZV_PH_PARAM(2), "object2", "Object2", "both", "0",
     "Object 2 that should be directed to a different input", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(3), "src2", "2's Input", "0=Main|1=In1|2=In2", "0",
     "Pull the data for object 2 from this input", CAT},
};
#undef CAT

#define CAT "Grab FOV Phase"
// Parameter 0 switches the FOV and 1 the distortion; Grabs takes these same numbers as its second
// argument.
const SettingDef kGrabTable[] = {
    {0, DC_REFERENCE, ZV_PH_MAINOBJ, "object", "Object", "cam", "0",
     "Blend FOVs for this camera, between the two inputs", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(0), "grabfov", "Grab FOV?", "cam", "0",
     "Grab the FOV from the first input? Sets lens mode to Known", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(1), "grabdistort", "Grab distort?", "", "0",
     "Grab the distortion value from the first input? Clears calculate distortion", CAT},
};
#undef CAT

// The pose kinds' tables by axis mode: Z up; Y up (internal Y shown negated
// as Z); Y up, left-handed.

#define CAT "Set Path 1f Phase"
// Parameters 1 to 6 hold x, y, z, tilt, pan and roll, and 7 to 12 their switches in the same
// order; SetPathPhase loops over 1 + c and 7 + c and relies on that. Pan is listed ahead of tilt,
// which is why 5 precedes 4 and 11 precedes 10. The arguments let the Y and Z rows swap
// parameters, keys and range.
#define SETPATH(yp, ykey, zp, zkey, zrange, eyp, eykey, ezp, ezkey)                                                   \
  {{0, DC_REFERENCE, ZV_PH_MAINOBJ, "object", "Object", "both", "0", "Change this object", CAT},                      \
   {0, DC_BUTTON, ZV_PH_NONE, "setf", "Set frame", "0", "", "Store the current frame# as the frame to change", CAT},  \
   {0, DC_FRAME, ZV_PH_PARAM(0), "frame", "Frame#", "0 2000000000", "0", "Frame to be changed", CAT},                \
   {0, DC_BUTTON, ZV_PH_NONE, "setpos", "Set position", "1", "",                                                      \
    "Store enabled channels of the current pose as the pose to be produced", CAT},                                    \
   {0, DC_DISTANCE, ZV_PH_PARAM(1), "xpos", "X Position", "-1.0e10 1.0e10 0.1", "0",                                  \
    "X position to be stored on the selected frame", CAT},                                                            \
   {0, DC_DISTANCE, ZV_PH_PARAM(yp), ykey, "Y Position", "-1.0e10 1.0e10 0.1", "0",                                   \
    "Y position to be stored on the selected frame", CAT},                                                            \
   {0, DC_DISTANCE, ZV_PH_PARAM(zp), zkey, "Z Position", zrange, "0", "Z position to be stored on the selected frame", \
    CAT},                                                                                                             \
   {0, DC_ANGLE, ZV_PH_PARAM(5), "pan", "Pan angle", "-1000000 1000000 1.0", "0",                                     \
    "Pan rotation to be stored on the selected frame", CAT},                                                          \
   {0, DC_ANGLE, ZV_PH_PARAM(4), "tilt", "Tilt angle", "-1000000 1000000 1.0", "0",                                   \
    "Tilt rotation to be stored on the selected frame", CAT},                                                         \
   {0, DC_ANGLE, ZV_PH_PARAM(6), "roll", "Roll angle", "-1000000 1000000 1.0", "0",                                   \
    "Roll rotation to be stored on the selected frame", CAT},                                                         \
   {0, DC_CHECK, ZV_PH_PARAM(7), "doPX", "Do X position", "", "0", "Change the X position?", CAT},                    \
   {0, DC_CHECK, ZV_PH_PARAM(eyp), eykey, "Do Y position", "", "0", "Change the Y position?", CAT},                   \
   {0, DC_CHECK, ZV_PH_PARAM(ezp), ezkey, "Do Z position", "", "0", "Change the Z position?", CAT},                   \
   {0, DC_CHECK, ZV_PH_PARAM(11), "doPan", "Do Pan rotation", "", "0", "Change the Pan rotation?", CAT},              \
   {0, DC_CHECK, ZV_PH_PARAM(10), "doTilt", "Do Tilt rotation", "", "0", "Change the Tilt rotation?", CAT},           \
   {0, DC_CHECK, ZV_PH_PARAM(12), "doRoll", "Do Roll rotation", "", "0", "Change the Roll rotation?", CAT},           \
   {0, DC_CHOICE, ZV_PH_PARAM(14), "keyt", "Pos key type", "0=Spline|1=Linear", "0", "Use spline or linear keys",     \
    CAT},                                                                                                             \
   {0, DC_CHECK, ZV_PH_PARAM(13), "whole", "Carry entire scene", "", "0",                                             \
    "Move the whole scene too, carrying it along with the camera/object?", CAT}}
// With Y up, the row labelled Y edits parameter 3 and the row labelled Z edits parameter 2, so the
// stored values stay in internal axes whatever the user sees. The two Y-up tables differ only in
// the sign that ends the Z range.
const SettingDef kSetPathTables[3][18] = {
    SETPATH(2, "ypos", 3, "zpos", "-1.0e10 1.0e10 0.1 1.0", 8, "doPY", 9, "doPZ"),
    SETPATH(3, "zpos", 2, "ypos", "-1.0e10 1.0e10 0.1 -1.0", 9, "doPZ", 8, "doPY"),
    SETPATH(3, "zpos", 2, "ypos", "-1.0e10 1.0e10 0.1 1.0", 9, "doPZ", 8, "doPY"),
};
#undef SETPATH
#undef CAT

#define CAT "Transform Scene Phase"
// The pose uses the same numbers 1 to 6 as the set-path table. Both radio rows write parameter 8,
// storing 0 for rotate then offset and 1 for rotate around the position; no row uses parameter 0.
#define XFSCENE(yp, ykey, zp, zkey, zrange)                                                                           \
  {{0, DC_REFERENCE, ZV_PH_MAINOBJ, "object", "Object", "both", "0",                                                  \
    "Transform this object, it's children, and opposite stereo.", CAT},                                               \
   {0, DC_DISTANCE, ZV_PH_PARAM(1), "xpos", "X Position", "-1.0e10 1.0e10 0.1", "0",                                  \
    "X position to be stored on the selected frame", CAT},                                                            \
   {0, DC_DISTANCE, ZV_PH_PARAM(yp), ykey, "Y Position", "-1.0e10 1.0e10 0.1", "0",                                   \
    "Y position to be stored on the selected frame", CAT},                                                            \
   {0, DC_DISTANCE, ZV_PH_PARAM(zp), zkey, "Z Position", zrange, "0", "Z position to be stored on the selected frame", \
    CAT},                                                                                                             \
   {0, DC_ANGLE, ZV_PH_PARAM(5), "pan", "Pan angle", "-1000000 1000000 1.0", "0",                                     \
    "Pan rotation to be stored on the selected frame", CAT},                                                          \
   {0, DC_ANGLE, ZV_PH_PARAM(4), "tilt", "Tilt angle", "-1000000 1000000 1.0", "0",                                   \
    "Tilt rotation to be stored on the selected frame", CAT},                                                         \
   {0, DC_ANGLE, ZV_PH_PARAM(6), "roll", "Roll angle", "-1000000 1000000 1.0", "0",                                   \
    "Roll rotation to be stored on the selected frame", CAT},                                                         \
   {0, DC_DOUBLE, ZV_PH_PARAM(7), "scale", "Scaling", "1.0e-6 1000000 0.1", "1",                                      \
    "Scaling factor to be multiplied into the entire scene", CAT},                                                    \
   {0, DC_RADIO_FIRST, ZV_PH_PARAM(8), "around", "Rotate then offset", "0", "0",                                      \
    "First rotate, then offset by the position.", CAT},                                                               \
   {0, DC_RADIO, ZV_PH_PARAM(8), "around", "Rotate around position", "1", "1", "Rotate around the given position.",   \
    CAT}}
const SettingDef kXformTables[3][10] = {
    XFSCENE(2, "ypos", 3, "zpos", "-1.0e10 1.0e10 0.1 1.0"),
    XFSCENE(3, "zpos", 2, "ypos", "-1.0e10 1.0e10 0.1 -1.0"),
    XFSCENE(3, "zpos", 2, "ypos", "-1.0e10 1.0e10 0.1 1.0"),
};
#undef XFSCENE
#undef CAT

// An axis mode outside 0 to 2 falls back to the Z-up table, so the result can index the three
// tables directly; 3 or -1 gives 0.
int32_t Mode(int32_t axisMode) { return axisMode >= 0 && axisMode <= 2 ? axisMode : 0; }

// The posed kinds register their Z-up variant. Their counts 18 and 10 repeat the second dimension
// of the arrays and the numbers GetParmTable returns, so a new row means changing all three
// places.
SettingDefTable gTables[] = {
    {"Splice Object Phase", kSpliceTable, static_cast<int32_t>(std::size(kSpliceTable)), nullptr},
    {"Blend Path Phase", kBlendTable, static_cast<int32_t>(std::size(kBlendTable)), nullptr},
    {"Multiplex Phase", kMuxTable, static_cast<int32_t>(std::size(kMuxTable)), nullptr},
    {"Grab FOV Phase", kGrabTable, static_cast<int32_t>(std::size(kGrabTable)), nullptr},
    {"Set Path 1f Phase", kSetPathTables[0], 18, nullptr},
    {"Transform Scene Phase", kXformTables[0], 10, nullptr},
};
// Built during static initialisation. It must stay below gTables, since objects in one source file
// are initialised in the order they are defined.
const phkit::TableRegistrar gRegisterTables(gTables);

// ---------------------------------------------------------------- shared helpers

void Log(const PhaseNode& ph, const std::string& line) {
  // Without a document there is no log, and the line is dropped.
  if (ph.doc) ph.doc->SolverLogAppend(line.c_str());
}
// Answers -1 for a negative object, for one without a partner, and for one that is reported as its
// own partner. Callers that handle both o and its partner therefore never process the same object
// twice.
int32_t PartnerOf(const StereoScene& stereo, int32_t o) {
  int32_t q = -1;
  if (o >= 0 && stereo.HasStereoPartner(o)) stereo.StereoPartnerObject(q, o);
  return q == o ? -1 : q;
}
// A pose whose translation is multiplied by e.
Transform Scaled(Transform p, double e) {
  p.SetRow(3, p.Origin() * e);
  return p;
}
// The diagonal is enough for a rotation matrix: when all three entries are near 1 the others must
// be near 0. By cos a = 1 - a * a / 2, the limit lets through a turn of about 4.5e-5 radians.
bool NoTurn(const Transform& m) { return m.m[0][0] >= 0.999999999 && m.m[1][1] >= 0.999999999 && m.m[2][2] >= 0.999999999; }

// The frame range of shot s over the main input and every input.
int32_t RangeOver(const BasePhase& ph, int32_t s, bool end) {
  // Asks the main input and the pins but never ph itself, whose GetShotStart and GetShotEnd call
  // this function and would recurse. The main input's value also serves as the answer when there
  // are no pins.
  int32_t r = end ? ph.Main()->GetShotEnd(s) : ph.Main()->GetShotStart(s);
  for (int32_t i = 0, n = ph.NumInputs(); i < n; ++i) {
    std::unique_ptr<PhaseNode> in = ph.Input(i);
    // The result is the union of the ranges: a main input over 0 to 99 and a second input over 90
    // to 150 give 0 to 150.
    r = end ? std::max(r, in->GetShotEnd(s)) : std::min(r, in->GetShotStart(s));
  }
  return r;
}

// What the splice and the blend do with the trackers of o: the input's value
// where only it has one, a mean where both have one.
struct TrkMerge {
  // ph receives the results, m is the main input and r the input being merged. They are
  // references, so all three must outlive the merge.
  PhaseNode& ph;
  PhaseNode& m;
  PhaseNode& r;
  const char* what;  // "splice" or "blend"
  // Failure text; empty on success.
  std::string Run(int32_t o, const std::function<Vector(const Vector&)>& point,
                  const std::function<Vector(const Vector&)>& dir, double wi, double w0, int32_t a, int32_t b,
                  const std::function<double(int32_t)>& factor, bool blend) {
    // point maps a position of the input into the main input's space and dir does so for a far
    // tracker, whose solved vector is only a direction. wi and w0 weigh the input against the main
    // input, a to b are the input's frames, and factor gives the blend weight per frame.
    for (int32_t t : ph.ObjTrackers(o)) {
      const int32_t E = m.GetTrkIsSolved(t), F = r.GetTrkIsSolved(t);
      const int32_t Gm = m.GetTrkGotFar(t), G = r.GetTrkGotFar(t);
      Vector P0, Pi;
      m.GetTrkSolved(P0, t);
      r.GetTrkSolved(Pi, t);
      const double err0 = m.GetTrkErr(t), erri = r.GetTrkErr(t);
      // Nothing is stored when the input has no solution, so queries for this tracker go on
      // reaching the main input.
      if (F == 0) continue;
      const Vector X = G ? dir(Pi) : point(Pi);
      // The input's value replaces the main one outright when the main input has no solution, or
      // when it knows only a direction while the input has a real position.
      if (E == 0 || (G == 0 && Gm != 0)) {
        ph.SetTrkSolved(t, X, F);
        ph.SetTrkErr(t, erri);
        ph.SetTrkGotFar(t, G);
        ph.SetTrkWantFar(t, r.GetTrkWantFar(t));
        continue;
      }
      // Both are solved by now, and 2 marks a mo-cap tracker with a position per frame. Such a
      // path cannot be averaged with a single fixed point, so the mismatch ends the whole merge
      // with a message.
      if ((E == 2) != (F == 2)) return std::string("Attempted ") + what + " of mo-cap and non-mo-cap tracker " + ph.TrkName(t);
      // The mirror case: the main input has a position and the input only a direction, so the main
      // value stays. Below this line both are near or both are far.
      if (G != 0 && Gm == 0) continue;
      // A weighted mean of position and error. In a splice the weights are frame counts: with 90
      // main frames at error 1.0 and 30 input frames at error 2.0, the error becomes (90 + 60) /
      // 120 = 1.25.
      ph.SetTrkSolved(t, (X * wi + P0 * w0) / (wi + w0), F);
      ph.SetTrkErr(t, (err0 * w0 + erri * wi) / (wi + w0));
      if (m.GetTrkWantFar(t) || r.GetTrkWantFar(t)) ph.SetTrkWantFar(t, 1);
      // From here on only trackers with per-frame positions in the input matter; for the rest the
      // mean above is the full result.
      if (r.NumTrkIndPathKeys(t) == 0) continue;
      for (int32_t f = a; f <= b; ++f) {
        Vector xi, xm;
        const int32_t N = r.GetTrkIndPathKey(t, f, xi);
        // Frames without a sample in the input keep what the main input has.
        if (N == 0) continue;
        // A splice takes over the input's frames, moved into the main space, without mixing them
        // with the main input's positions.
        if (!blend) {
          ph.SetTrkIndPathKey(t, f, point(xi), N);
          continue;
        }
        // A blend mixes frame by frame: factor 0 gives the main position and 1 the input's. A
        // frame that only the input has takes the input's position whatever the factor.
        const int32_t Mf = m.GetTrkIndPathKey(t, f, xm);
        if (Mf)
          ph.SetTrkIndPathKey(t, f, xm + (xi - xm) * factor(f), N == 2 ? 2 : Mf);
        else
          ph.SetTrkIndPathKey(t, f, xi, N);
      }
    }
    return {};
  }
};

}  // namespace

// The sample's angles go through the handedness conversion as tilt, pan, roll. No position is
// passed to it, so x, y and z are written into the translation row afterwards, unconverted. The
// camera flag matters: the same angles can give another matrix for a camera than for an object.
Transform SamplePose(const SceneDb& db, const HexKey& k, bool camera) {
  Transform t;
  const Vector angles(k.tilt, k.pan, k.roll);
  HandedXform(db, camera, -1).FromUser(t, nullptr, &angles);
  t.SetRow(3, Vector(k.x, k.y, k.z));
  return t;
}

// Reads the regular scene, not any phase, with the frame clamped to the stored samples: on a path
// of 100 samples, frame 150 reads sample 99 and frame -5 reads sample 0. A bad object or an empty
// path answers SAMPLE_INVALID with out reset, and the sample read may be invalid too, so callers
// must test the answer.
int32_t SceneObjSample(SceneDoc& doc, int32_t o, int32_t f, HexKey& out) {
  out = HexKey();
  if (!phkit::RowOk(doc, A_OBJECT, o)) return SAMPLE_INVALID;
  const ObjectRow r(doc, o);
  // The longer of the two paths sets the limit because the read below may answer from either the
  // solved path or the seed.
  const int32_t n = std::max(r.PathCount(), r.SeedPathCount());
  if (n <= 0) return SAMPLE_INVALID;
  LeafPhase leaf(doc);
  return leaf.GetObjPathKey(o, std::clamp(f, 0, n - 1), out, HEX_SOLVE_ELSE_SEED);
}

// ---------------------------------------------------------------- SpliceObjPhase

int32_t SpliceObjPhase::GetParmTable(const SettingDef** table, int32_t) { return Answer(kSpliceTable, table); }

// A new splice has one pin, joins at the end and takes the FOV along. A prototype has no row to
// connect or fill, hence the early return.
void SpliceObjPhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  ActiveMain(*this);
  SetParamInt(0, 0);
  SetParamInt(1, 1);
}

// The numbers 1 and 2 are the ones given in the table's button rows. Pins count from 0, so with n
// inputs the new pin is n and the last one is n - 1. Each change sits in its own undo step, and a
// delete with one input left changes nothing but still redraws.
void SpliceObjPhase::OnButton(int32_t button) {
  if (!doc || row < 0 || (button != 1 && button != 2)) return;
  const int32_t n = NumInputs();
  if (button == 1) {
    doc->BeginUndo();
    ConnectPhaseInput(*doc, row, n, 0);
    doc->AcceptUndo("Add input to splice phase");
  } else if (n > 1) {
    // The main input is never removed.
    doc->BeginUndo();
    DisconnectPhaseInput(*doc, row, n - 1);
    doc->AcceptUndo("Delete last input to phase");
  }
  CurrentPhaseUiHooks().RedrawAll(*doc);
}

// The spliced frames must lie inside the shot, so the shot of the main object, and that of its
// stereo partner, grows to cover every input. All other shots keep the main input's range.
// GetShotEnd uses the same test, and the two have to stay in step.
int32_t SpliceObjPhase::GetShotStart(int32_t s) const {
  const int32_t m = MainOf(*this);
  if (m >= 0 && s >= 0 && (s == ObjShot(m) || (PartnerOf(*this, m) >= 0 && s == ObjShot(PartnerOf(*this, m)))))
    return RangeOver(*this, s, false);
  return In().GetShotStart(s);
}
int32_t SpliceObjPhase::GetShotEnd(int32_t s) const {
  const int32_t m = MainOf(*this);
  if (m >= 0 && s >= 0 && (s == ObjShot(m) || (PartnerOf(*this, m) >= 0 && s == ObjShot(PartnerOf(*this, m)))))
    return RangeOver(*this, s, true);
  return In().GetShotEnd(s);
}
// A joined FOV can change from frame to frame, so the camera that owns it, and its stereo partner,
// report a zoom lens whenever the FOV is spliced too.
int32_t SpliceObjPhase::GetObjLensMode(int32_t o) const {
  const int32_t m = MainOf(*this);
  if (m >= 0 && o >= 0 && GetParamInt(1) != 0) {
    const int32_t c = PhaseRootOf(*this, m);
    if (o == c || (c >= 0 && o == PartnerOf(*this, c))) return FOV_ZOOM;
  }
  return In().GetObjLensMode(o);
}

// Finds how much larger the main solve is than input i, by comparing the distances from camera to
// trackers in both at the join frame d. Two solves of one shot can agree in shape yet differ in
// size. The answer is 1.0 when a camera sample is missing or no tracker qualifies.
double SpliceObjPhase::InputScale(int32_t o, int32_t i, int32_t d) {
  std::unique_ptr<PhaseNode> r = Input(i);
  PhaseNode& m = In();
  const int32_t c = PhaseRootOf(*this, o);
  HexKey cm, ci;
  if (c < 0 || m.GetObjPathKey(c, d, cm, HEX_SOLVE_ELSE_SEED) == SAMPLE_INVALID ||
      r->GetObjPathKey(c, d, ci, HEX_SOLVE_ELSE_SEED) == SAMPLE_INVALID)
    return 1.0;
  const Vector Cm(cm.x, cm.y, cm.z), Ci(ci.x, ci.y, ci.z);
  double sum = 0.0;
  int32_t count = 0;
  for (int32_t t : ObjTrackers(o)) {
    // Only trackers solved as fixed points in both solves count. A far tracker has no distance to
    // compare, and a mo-cap one moves by itself.
    if (m.GetTrkIsSolved(t) != 1 || r->GetTrkIsSolved(t) != 1 || m.GetTrkGotFar(t) || r->GetTrkGotFar(t)) continue;
    Vector Pm, Pi;
    if (!m.GetTrkSolvedWorld(t, d, Pm) || !r->GetTrkSolvedWorld(t, d, Pi)) continue;
    const double dm = (Pm - Cm).Length(), di = (Pi - Ci).Length();
    // A tracker at the camera has no finite ratio.
    if (!(dm > 0.0) || !(di > 0.0) || !std::isfinite(dm / di)) continue;
    // Averaging logarithms gives the geometric mean: ratios 2 and 8 yield 4, not 5. It also makes
    // the measure symmetric, as swapping the two solves gives exactly the reciprocal.
    sum += std::log(dm / di);
    ++count;
  }
  return count ? std::exp(sum / count) : 1.0;
}

bool SpliceObjPhase::SpliceInput(int32_t o, int32_t i) {
  std::unique_ptr<PhaseNode> r = Input(i);
  PhaseNode& m = In();
  const int32_t s = ObjShot(o);
  const int32_t a = r->GetShotStart(s), b = r->GetShotEnd(s);
  // The lengths in frames of the input and of the main shot, used below as the weights of the
  // tracker means.
  const int32_t ni = b - a + 1, n0 = m.GetShotEnd(s) - m.GetShotStart(s) + 1;
  const int32_t c = PhaseRootOf(*this, o);
  // The join lies on the input's edge nearest the main solve: its first frame when added at the
  // end, its last when added at the front. An input over 90 to 150 added at the end joins at 90,
  // so the main input needs a valid pose there too.
  const int32_t d = GetParamInt(0) == 1 ? b : a;
  const double e = InputScale(o, i, d);
  Transform U, V;
  int32_t ku = 0, kv = 0;
  if (!m.GetObjSolvedPose(o, d, U, ku) || !r->GetObjSolvedPose(o, d, V, kv)) {
    Log(*this, "Splice failed: the objects is not valid on either the main input or the one being merged");
    return false;
  }
  if (!(e > 0.0) || !std::isfinite(e)) {
    Log(*this, "Splice failed: the join frame gives no scale between the two solves");
    return false;
  }
  // M carries the scaled input into the main space. Points multiply from the left, so at the join
  // frame the scaled V times M is exactly U and the two paths meet without a jump.
  const Transform M = Transform::Inverse(Scaled(V, e)) * U;
  // If M only shifts, the input's per-channel key types still fit. If it turns, each new channel
  // mixes several old ones, and bits 8 to 13, one for each of the six channels, are cleared.
  const bool keep = NoTurn(M);
  const bool fov = GetParamInt(1) != 0;
  for (int32_t f = a; f <= b; ++f) {
    Transform P;
    int32_t k = 0;
    // Only real keys are taken over; the samples between them are recomputed by the fill at the
    // end of Run.
    if (r->GetObjSolvedPose(o, f, P, k) == SAMPLE_KEY)
      SetObjTransform(o, f, Scaled(P, e) * M, SAMPLE_KEY, keep ? k : k & ~0x3F00);
    if (fov && c >= 0) {
      double v = 0.0;
      // The FOV is copied for every frame, valid or not, and needs neither e nor M, because an
      // angle does not change with the size or placement of the scene.
      const int32_t valid = r->GetObjFovHist(c, f, v);
      const int32_t kt = r->GetObjFovHistKeyType(c, f);
      SetObjFovHist(c, f, v, valid);
      SetObjFovHistKeyType(c, f, kt);
    }
  }
  // Positions are scaled and then moved by M, in the same order as the poses, while directions are
  // only rotated. The constant factor is never read, since the last argument selects the splice
  // branch.
  TrkMerge merge{*this, m, *r, "splice"};
  const std::string fail = merge.Run(
      o, [&](const Vector& x) { return (x * e) * M; }, [&](const Vector& x) { return RotateVector(x, M); }, ni, n0, a,
      b, [](int32_t) { return 1.0; }, false);
  if (!fail.empty()) {
    Log(*this, fail);
    return false;
  }
  return true;
}

bool SpliceObjPhase::Run() {
  const int32_t o = MainOf(*this);
  if (o < 0) return false;
  const int32_t q = PartnerOf(*this, o);
  // Every join is checked before anything is stored.
  for (int32_t i = 1, n = NumInputs(); i < n; ++i)
    for (int32_t x : {o, q}) {
      if (x < 0) continue;
      std::unique_ptr<PhaseNode> r = Input(i);
      const int32_t s = ObjShot(x);
      // This must choose the same join frame as SpliceInput, or the check would vouch for a frame
      // that is not used.
      const int32_t d = GetParamInt(0) == 1 ? r->GetShotEnd(s) : r->GetShotStart(s);
      Transform U, V;
      int32_t k = 0;
      if (!In().GetObjSolvedPose(x, d, U, k) || !r->GetObjSolvedPose(x, d, V, k)) {
        Log(*this, "Splice failed: the objects is not valid on either the main input or the one being merged");
        return false;
      }
      const double e = InputScale(x, i, d);
      if (!(e > 0.0) || !std::isfinite(e)) {
        Log(*this, "Splice failed: the join frame gives no scale between the two solves");
        return false;
      }
    }
  // The row holds the main solve first, so the re-interpolation sees every sample.
  const bool fov = GetParamInt(1) != 0;
  for (int32_t x : {o, q}) {
    if (x < 0) continue;
    CopyInputPath(*this, x);
    if (fov && PhaseRootOf(*this, x) >= 0) CopyInputFov(*this, PhaseRootOf(*this, x));
  }
  // Inputs are applied in pin order, so where two of them hold keys on the same frame the later
  // one wins.
  for (int32_t i = 1, n = NumInputs(); i < n; ++i) {
    if (!SpliceInput(o, i)) return false;
    if (q >= 0 && !SpliceInput(q, i)) return false;
  }
  for (int32_t x : {o, q}) {
    if (x < 0) continue;
    // The fill waits until every input is in, because the samples between keys still belong to the
    // copied main path until then. The second argument must be 0, as the base fills only the
    // solved path.
    FillObjPathFromKeys(x, 0, 1);
    if (fov && PhaseRootOf(*this, x) >= 0) FillObjFovFromKeys(PhaseRootOf(*this, x), 0, 1);
  }
  return true;
}

// ---------------------------------------------------------------- BlendPathPhase

int32_t BlendPathPhase::GetParmTable(const SettingDef** table, int32_t) { return Answer(kBlendTable, table); }

// The factor is a curve because it may change over the frames. It starts at 0, so the path of a
// new blend equals that of In0 until the user raises it.
void BlendPathPhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  ConnectPhaseInput(*doc, row, 1, 0);
  ActiveMain(*this);
  InitParamCurve(0, 0.0);
  SetParamInt(1, 1);
  SetParamInt(2, 1);
  SetParamInt(3, 1);
}

// A row with three parameters or fewer lacks the tracker switch. It is added as off, so such a row
// keeps leaving the trackers alone, whereas a new phase starts with it on. The answer is 1 when
// the row was changed.
int32_t BlendPathPhase::UpgradeParams() {
  if (NParam() > 3) return 0;
  SetParamInt(3, 0);
  return 1;
}

void BlendPathPhase::InputLabel(int32_t i, std::string& out) { out = "In" + std::to_string(i); }

// Unlike the splice, the blend handles the main object alone and not its stereo partner, so only
// that object's shot is widened.
int32_t BlendPathPhase::GetShotStart(int32_t s) const {
  const int32_t m = MainOf(*this);
  if (m >= 0 && s >= 0 && s == ObjShot(m)) return RangeOver(*this, s, false);
  return In().GetShotStart(s);
}
int32_t BlendPathPhase::GetShotEnd(int32_t s) const {
  const int32_t m = MainOf(*this);
  if (m >= 0 && s >= 0 && s == ObjShot(m)) return RangeOver(*this, s, true);
  return In().GetShotEnd(s);
}
int32_t BlendPathPhase::GetObjLensMode(int32_t o) const {
  const int32_t m = MainOf(*this);
  if (m >= 0 && o >= 0 && GetParamInt(1) != 0 && o == PhaseRootOf(*this, m)) return FOV_ZOOM;
  return In().GetObjLensMode(o);
}
// With the seed switch on, the solved FOV is answered as the seed for every object, not just the
// blended one; for an object without a stored value the base passes the request to the main
// input's solved FOV.
int32_t BlendPathPhase::GetObjFovSeed(int32_t o, int32_t f, double& out) const {
  if (GetParamInt(2) != 0) return GetObjFovHist(o, f, out);
  return In().GetObjFovSeed(o, f, out);
}
int32_t BlendPathPhase::GetObjFovSeedKeyType(int32_t o, int32_t f) const {
  if (GetParamInt(2) != 0) return GetObjFovHistKeyType(o, f);
  return In().GetObjFovSeedKeyType(o, f);
}
// A seed request, or a solve-else-seed request where no solved path exists, is the case that the
// switch redirects. When it is on, the base is asked explicitly for HEX_SOLVE, so the blended path
// comes back as the seed; when it is off, the main input gets the caller's own choice.
int32_t BlendPathPhase::GetObjPathKey(int32_t o, int32_t frame, HexKey& out, int32_t choice) const {
  if (choice == HEX_SEED || (choice == HEX_SOLVE_ELSE_SEED && !HasObjPath(o, false))) {
    if (GetParamInt(2) == 0) return In().GetObjPathKey(o, frame, out, choice);
    return BasePhase::GetObjPathKey(o, frame, out, HEX_SOLVE);
  }
  return BasePhase::GetObjPathKey(o, frame, out, choice);
}

bool BlendPathPhase::BlendInput(int32_t o, int32_t i) {
  std::unique_ptr<PhaseNode> r = Input(i);
  PhaseNode& m = In();
  const int32_t s = ObjShot(o);
  const int32_t a = r->GetShotStart(s), b = r->GetShotEnd(s);
  const int32_t c = PhaseRootOf(*this, o);
  const bool fov = GetParamInt(1) != 0;
  for (int32_t f = a; f <= b; ++f) {
    // The factor is read for each frame, so an animated curve can fade from one path to the other.
    const double w = GetParamAt(0, f);
    HexKey A, B;
    const int32_t va = m.GetObjPathKey(o, f, A, HEX_SOLVE), vb = r->GetObjPathKey(o, f, B, HEX_SOLVE);
    HexKey out = B;
    // Factor 0, or no sample in the input, keeps the main sample. Factor 1, or no sample in the
    // main input, leaves the input's sample set above. Only the remaining case mixes the two, and
    // the result is stored as a key.
    if (w == 0.0 || vb == SAMPLE_INVALID) {
      out = A;
    } else if (w != 1.0 && va != SAMPLE_INVALID) {
      out.valid = SAMPLE_KEY;
      out.keytypes = B.keytypes & ~0x3F00;
      out.x = A.x + w * (B.x - A.x), out.y = A.y + w * (B.y - A.y), out.z = A.z + w * (B.z - A.z);
      Transform RA, RB, Rw;
      RA.RotFromAnglesZXY(Vector(A.tilt, A.pan, A.roll));
      RB.RotFromAnglesZXY(Vector(B.tilt, B.pan, B.roll));
      // The turn from A to B is taken as one rotation, scaled by w and applied on top of A,
      // because mixing the angles one by one can go the long way round: pans of 350 and 10 degrees
      // are 20 degrees apart, not 340. Positions need no such care, so x of 10 and 20 at w 0.25
      // simply gives 12.5.
      Rw.RotFromAnglesZXY(AnglesZXY(RB * Transform::Inverse(RA)) * w);
      const Vector ang = AnglesZXY(Rw * RA);
      out.tilt = ang.x, out.pan = ang.y, out.roll = ang.z;
    }
    SetObjPathKey(o, f, out, HEX_SOLVE);
    if (fov && c >= 0) {
      double fm = 0.0, fi = 0.0;
      const int32_t vm = m.GetObjFovHist(c, f, fm), vi = r->GetObjFovHist(c, f, fi);
      const int32_t km = m.GetObjFovHistKeyType(c, f), ki = r->GetObjFovHistKeyType(c, f);
      double v = fi;
      int32_t valid = vi, kt = ki;
      // The same choice for the FOV: main at factor 0 or when only it is valid, the input at
      // factor 1 or when only it is valid, and a linear mix when both are. 40 and 60 at factor
      // 0.25 give 45.
      if (w == 0.0 || (w != 1.0 && vm && !vi)) {
        v = fm, valid = vm, kt = km;
      } else if (w != 1.0 && vm && vi) {
        v = fm + w * (fi - fm), valid = SAMPLE_KEY, kt = km;
      } else if (w != 1.0 && !vm && !vi) {
        kt = 1;
      }
      SetObjFovHist(c, f, v, valid);
      SetObjFovHistKeyType(c, f, kt);
    }
  }
  if (GetParamInt(3) != 0) {
    // Both inputs are taken to share one space, so positions and directions pass through unmapped.
    // The weights of 1 and 1 make a fixed tracker the plain mean of both whatever the factor; the
    // factor acts only on per-frame tracker positions.
    TrkMerge merge{*this, m, *r, "blend"};
    const std::string fail = merge.Run(
        o, [](const Vector& x) { return x; }, [](const Vector& x) { return x; }, 1.0, 1.0, a, b,
        [&](int32_t f) { return GetParamAt(0, f); }, true);
    if (!fail.empty()) {
      Log(*this, fail);
      return false;
    }
  }
  return true;
}

bool BlendPathPhase::Run() {
  const int32_t o = MainOf(*this);
  if (o < 0) return false;
  // Copying the main solve first gives the frames outside the other input's range their values,
  // and gives the fill at the end a whole path to work on.
  CopyInputPath(*this, o);
  if (GetParamInt(1) != 0 && PhaseRootOf(*this, o) >= 0) CopyInputFov(*this, PhaseRootOf(*this, o));
  for (int32_t i = 1, n = NumInputs(); i < n; ++i)
    if (!BlendInput(o, i)) return false;
  FillObjPathFromKeys(o, 0, 1);
  if (GetParamInt(1) != 0 && PhaseRootOf(*this, o) >= 0) FillObjFovFromKeys(PhaseRootOf(*this, o), 0, 1);
  return true;
}

// ---------------------------------------------------------------- MultiplexPhase

int32_t MultiplexPhase::GetParmTable(const SettingDef** table, int32_t) { return Answer(kMuxTable, table); }

// With no object chosen, stored as -1, every query goes to the main input, so a new multiplexer
// changes nothing.
void MultiplexPhase::InitNew() {
  if (!doc || row < 0) return;
  for (int32_t i = 0; i < 3; ++i) ConnectPhaseInput(*doc, row, i, 0);
  SetParamObj(0, -1);
  SetParamInt(1, 0);
  SetParamObj(2, -1);
  SetParamInt(3, 0);
}

void MultiplexPhase::InputLabel(int32_t i, std::string& out) { out = i == 0 ? "Main" : "In" + std::to_string(i); }

// The answer is a pin index: with object 4 as Object1 and its source set to 2, everything asked
// about object 4 comes from In2. Object1 wins if both name the same object. The test o >= 0 is
// needed because an unset choice is -1 and would otherwise match an invalid object.
int32_t MultiplexPhase::SourceIndexForObject(int32_t o) const {
  int32_t a = -1, b = -1;
  GetParamObj(a, 0);
  GetParamObj(b, 2);
  if (o >= 0 && o == a) return GetParamInt(1);
  if (o >= 0 && o == b) return GetParamInt(3);
  return 0;
}
// A tracker follows the object it belongs to, so a path and its trackers come from the same solve.
int32_t MultiplexPhase::SourceIndexForTracker(int32_t t) const {
  return doc ? SourceIndexForObject(phkit::TrkObject(*doc, t)) : 0;
}
// A shot follows its camera object; an invalid shot reads as the main input.
int32_t MultiplexPhase::SourceIndexForShot(int32_t s) const {
  if (!doc || !phkit::RowOk(*doc, A_SHOT, s)) return 0;
  return SourceIndexForObject(ShotCameraObject(*doc, s));
}

// Forwarded queries pass through here, and the kind of key decides the input: shot, object or
// tracker. Queries without such a key use the main input through the base.
SceneSource MultiplexPhase::Source(int32_t by, int32_t key) const {
  SceneSource s;
  if (by == FWD_SHOT)
    s.owned = SourceForShot(key);
  else if (by == FWD_OBJ)
    s.owned = SourceForObject(key);
  else if (by == FWD_TRK)
    s.owned = SourceForTracker(key);
  else
    return BasePhase::Source(by, key);
  // owned keeps the newly built input alive for as long as the returned source exists; scene only
  // points into it.
  s.scene = s.owned.get();
  return s;
}

// ---------------------------------------------------------------- GrabFOVPhase

GrabFOVPhase::GrabFOVPhase(SceneDoc* d, int32_t r) : BasePhase(d, r) {
  if (!doc || row < 0) return;
  // The base has already made pin 0 the main input. Here pin 1 takes that place and pin 0 is left
  // as the source of the grabbed values. With any other number of pins the regular scene is the
  // main input.
  SetMain(NumInputs() == 2 ? Input(1) : std::make_unique<LeafPhase>(*doc));
}

int32_t GrabFOVPhase::GetParmTable(const SettingDef** table, int32_t) { return Answer(kGrabTable, table); }

void GrabFOVPhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  ConnectPhaseInput(*doc, row, 1, 0);
  ActiveMain(*this);
  SetParamInt(0, 1);
  SetParamInt(1, 1);
}

void GrabFOVPhase::InputLabel(int32_t i, std::string& out) { out = i == 0 ? "Main input" : "FOV input"; }

// p is the number of the switch, 0 for FOV and 1 for distortion. Only the phase's main object is
// ever redirected.
bool GrabFOVPhase::Grabs(int32_t o, int32_t p) const { return o >= 0 && o == MainOf(*this) && GetParamInt(p) != 0; }
// Limits the frame to the source's own shot range, so that a shorter source holds its end values:
// with a source over 10 to 50, frame 80 reads 50 and frame 3 reads 10.
int32_t GrabFOVPhase::Clamp(const ShotScene& src, int32_t o, int32_t f) const {
  const int32_t s = ObjShot(o);
  return std::min(std::max(src.GetShotStart(s), f), src.GetShotEnd(s));
}

int32_t GrabFOVPhase::GetObjLensMode(int32_t o) const { return Grabs(o, 0) ? FOV_KNOWN : In().GetObjLensMode(o); }
bool GrabFOVPhase::HasObjFov(int32_t o) const { return Grabs(o, 0) ? Input(0)->HasObjFov(o) : In().HasObjFov(o); }
int32_t GrabFOVPhase::GetObjFovHist(int32_t o, int32_t f, double& out) const {
  if (!Grabs(o, 0)) return In().GetObjFovHist(o, f, out);
  // Each call of Input builds a new phase object, so one is kept for both the range and the read.
  std::unique_ptr<PhaseNode> s = Input(0);
  return s->GetObjFovHist(o, Clamp(*s, o, f), out);
}
int32_t GrabFOVPhase::GetObjFovHistKeyType(int32_t o, int32_t f) const {
  if (!Grabs(o, 0)) return In().GetObjFovHistKeyType(o, f);
  std::unique_ptr<PhaseNode> s = Input(0);
  return s->GetObjFovHistKeyType(o, Clamp(*s, o, f));
}
// The seed answers with the source's solved FOV as well, so seed and solved queries agree while
// the FOV is grabbed.
int32_t GrabFOVPhase::GetObjFovSeed(int32_t o, int32_t f, double& out) const {
  if (!Grabs(o, 0)) return In().GetObjFovSeed(o, f, out);
  std::unique_ptr<PhaseNode> s = Input(0);
  return s->GetObjFovHist(o, Clamp(*s, o, f), out);
}
int32_t GrabFOVPhase::GetObjFovSeedKeyType(int32_t o, int32_t f) const {
  if (!Grabs(o, 0)) return In().GetObjFovSeedKeyType(o, f);
  std::unique_ptr<PhaseNode> s = Input(0);
  return s->GetObjFovHistKeyType(o, Clamp(*s, o, f));
}
// A grabbed distortion is a given value, so calculating it is reported as off.
int32_t GrabFOVPhase::GetObjCalcLD(int32_t o) const { return Grabs(o, 1) ? 0 : In().GetObjCalcLD(o); }

// Each use defines one override that asks pin 0 when distortion is grabbed and the main input
// otherwise. The object parameter must be called o, as the body tests it by that name. The
// temporary input lives until the end of the return expression, which is long enough because the
// results are returned by value.
#define ZV_GRAB(ret, name, params, args) \
  ret GrabFOVPhase::name params const { return Grabs(o, 1) ? Input(0)->name args : In().name args; }
ZV_GRAB(int32_t, GetObjAdvLensType, (int32_t o), (o))
ZV_GRAB(int32_t, GetObjAdvParmMode, (int32_t i, int32_t o), (i, o))
ZV_GRAB(int32_t, NumObjAdvParmKeys, (int32_t i, int32_t o), (i, o))
ZV_GRAB(int32_t, FindObjAdvParmKey, (int32_t i, int32_t o, int32_t f), (i, o, f))
ZV_GRAB(int32_t, GetObjAdvParmKeyFrame, (int32_t i, int32_t o, int32_t k), (i, o, k))
ZV_GRAB(int32_t, GetObjAnaDistMode, (int32_t o), (o))
ZV_GRAB(int32_t, NumObjAnaDistKeys, (int32_t o), (o))
ZV_GRAB(int32_t, FindObjAnaDistKey, (int32_t o, int32_t f), (o, f))
ZV_GRAB(int32_t, GetObjAnaDistKeyFrame, (int32_t o, int32_t k), (o, k))
ZV_GRAB(double, GetObjDistort, (int32_t o), (o))
ZV_GRAB(double, GetObjCubic, (int32_t o), (o))
ZV_GRAB(double, GetObjQuartic, (int32_t o), (o))
ZV_GRAB(Point, GetObjLensCenter, (int32_t o), (o))
ZV_GRAB(double, GetObjSquash, (int32_t o), (o))
ZV_GRAB(double, GetObjLensFov, (int32_t o), (o))
ZV_GRAB(double, GetObjLensScale, (int32_t o), (o))
ZV_GRAB(double, GetObjLensAux, (int32_t o), (o))
ZV_GRAB(double, GetObjAdvParm, (int32_t i, int32_t o, int32_t f), (i, o, f))
ZV_GRAB(double, GetObjAnaDist, (int32_t o, int32_t f), (o, f))
#undef ZV_GRAB

// ---------------------------------------------------------------- SetPathPhase

int32_t SetPathPhase::GetParmTable(const SettingDef** table, int32_t axisMode) {
  // A caller may pass null to learn just the count, which is the same for all axis modes.
  if (table) *table = kSetPathTables[Mode(axisMode)];
  return 18;
}

void SetPathPhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  ActiveMain(*this);
  SetParamInt(0, doc->currentFrame);
  for (int32_t p = 1; p <= 6; ++p) SetParamDouble(p, 0.0);
  for (int32_t p = 7; p <= 12; ++p) SetParamInt(p, 1);
  SetParamInt(13, 0);
  SetParamInt(14, 0);
  HexKey k;
  // The pose starts as the scene's own sample at the current frame; without a valid one the zeros
  // written above remain.
  if (SceneObjSample(*doc, MainOf(*this), doc->currentFrame, k) != SAMPLE_INVALID)
    for (int32_t c = 0; c < 6; ++c) SetParamDouble(1 + c, k.Channel(c));
}

// Rows without parameter 14 get it as 0, meaning spline keys; the answer 1 reports the change.
int32_t SetPathPhase::UpgradeParams() {
  if (NParam() > 14) return 0;
  SetParamInt(14, 0);
  return 1;
}

void SetPathPhase::OnButton(int32_t button) {
  if (!doc || row < 0) return;
  if (button == 0) {
    SetPhaseFrameFromCurrent(*this, 0);
    return;
  }
  if (button != 1) return;
  HexKey k;
  const int32_t o = MainOf(*this);
  if (o < 0 || SceneObjSample(*doc, o, doc->currentFrame, k) == SAMPLE_INVALID) return;
  doc->BeginUndo();
  // Only channels whose switch is on are taken over; the others keep the value the user entered.
  for (int32_t c = 0; c < 6; ++c)
    if (GetParamInt(7 + c) != 0) SetParamDouble(1 + c, k.Channel(c));
  // The new pose makes the stored solve out of date, so the solved flag is cleared, inside the
  // same undo step. The type is tested first, so that the value is read only when it really is an
  // integer.
  if (doc->GetSafeType(A_PHASE, row, PHASE_SOLVED) != DT_INT || doc->GetInt(A_PHASE, row, PHASE_SOLVED) != 0)
    doc->SetInt(0, A_PHASE, row, PHASE_SOLVED);
  doc->AcceptUndo("Set object pose at current frame");
  CurrentPhaseUiHooks().RedrawAll(*doc);
}

bool SetPathPhase::Run() {
  int32_t o = MainOf(*this);
  if (o < 0) {
    Log(*this, "No camera/object to set the path on");
    return false;
  }
  const int32_t f = GetParamInt(0);
  // One bit per channel in the order x, y, z, tilt, pan, roll: x alone gives 1 and all six give
  // 0x3F.
  int32_t mask = 0;
  for (int32_t c = 0; c < 6; ++c)
    if (GetParamInt(7 + c) != 0) mask |= 1 << c;
  HexKey K;
  In().GetObjPathKey(o, f, K, HEX_SOLVE_ELSE_SEED);
  const HexKey K0 = K;
  int32_t kt = K.keytypes;
  if (K.valid == SAMPLE_INVALID) {
    // Without an existing sample there is nothing to keep for a channel that is switched off, so
    // all six must be set.
    if (mask != 0x3F) {
      Log(*this, "No existing solution to modify");
      return false;
    }
    kt |= 0x3F00;
  } else if (K.valid != SAMPLE_KEY) {
    // A sample that was not a key gets bits 8 to 13 set for all channels, and the loop below
    // clears them for the channels being set. Changing only x therefore leaves 0x3E00 of them on.
    kt |= 0x3F00;
  }
  const bool linear = GetParamInt(14) != 0;
  for (int32_t c = 0; c < 6; ++c) {
    if (!(mask & (1 << c))) continue;
    K.Channel(c) = GetParamDouble(1 + c);
    // Both bits of the channel are cleared first, so an earlier linear setting does not survive a
    // choice of spline.
    kt &= ~((1 << c) | (1 << (8 + c)));
    if (linear) kt |= 1 << c;
  }
  // Without the scene being carried along, a single key is stored at this frame and the path is
  // interpolated again from its keys.
  if (GetParamInt(13) == 0) {
    K.valid = SAMPLE_KEY;
    K.keytypes = kt;
    SetObjPathKey(o, f, K, HEX_SOLVE);
    FillObjPathFromKeys(o, 0, 1);
    return true;
  }
  // The poses as the scene reads its samples (a camera's with its view
  // correction), so the object lands on the pose itself.
  const bool camera = ObjParent(o) == o;
  // G is the move that takes the old pose to the new one, since the old pose times G equals the
  // new. Applied to the whole solve at scale 1.0, it keeps the object and its scene in the same
  // relation.
  const Transform G = Transform::Inverse(SamplePose(*doc, K0, camera)) * SamplePose(*doc, K, camera);
  MoveObjectSolve(*this, o, -1, 1.0, G, 6);
  return true;
}

// ---------------------------------------------------------------- TransformScenePhase

int32_t TransformScenePhase::GetParmTable(const SettingDef** table, int32_t axisMode) {
  if (table) *table = kXformTables[Mode(axisMode)];
  return 10;
}

// Zero offset and angles with a scale of 1 amount to no change, so a new phase passes the solve on
// as it was.
void TransformScenePhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  ActiveMain(*this);
  for (int32_t p = 1; p <= 6; ++p) SetParamDouble(p, 0.0);
  SetParamDouble(7, 1.0);
  SetParamInt(8, 1);
}

bool TransformScenePhase::Run() {
  int32_t o = MainOf(*this);
  if (o < 0) {
    Log(*this, "No camera/object to scale");
    return false;
  }
  const Vector P(GetParamDouble(1), GetParamDouble(2), GetParamDouble(3));
  // The angles of a non-camera thing in Z-up coordinates: Y first, then X, then Z.
  Transform T;
  // Parameters 4, 5 and 6 are tilt, pan and roll, the same order SamplePose uses for its angles.
  const Vector ang(GetParamDouble(4), GetParamDouble(5), GetParamDouble(6));
  HandedXform(*doc, false, 0).FromUser(T, nullptr, &ang);
  // To turn around P, the translation must bring P back to where it was. For P = (1, 0, 0) and a
  // half turn about Z, the rotated P is (-1, 0, 0) and the translation (2, 0, 0), which lands it
  // on (1, 0, 0) again. In the other mode P is simply the offset added after the rotation.
  T.SetRow(3, GetParamInt(8) == 1 ? P - RotateVector(P, T) : P);
  MoveObjectSolve(*this, o, -1, GetParamDouble(7), T, 6);
  return true;
}
