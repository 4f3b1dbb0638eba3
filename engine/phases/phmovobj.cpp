/*
 * Finds one scale factor for the solve of a moving object and applies it. A phase keeps a set of
 * trackers and a frame range; MovingObjSamples::Build turns them into solved points, camera poses
 * and object poses relative to the camera. An optimiser then varies the scale and asks its CostAt
 * for the error, and MinimizeAndApply hands the result to MoveObjectSolve. One phase looks for the
 * scale at which the object stands still or moves evenly, the other for the one that brings its
 * trackers to a target position. The button handlers edit the stored set, target and frames, each
 * edit as an undo step that also marks the phase as unsolved.
 */
#include "phases/phmovobj.h"

#include <cmath>
#include <iterator>

#include "phases/phaseops.h"
#include "phases/phaserows.h"
#include "phases/phkit.h"
#include "phases/phscale.h"
#include "prefs/settingdef.h"
#include "scene/doc.h"
#include "scenedb/shotattr.h"
#include "tracking/trkaxs.h"

using phkit::ActiveShotInt;

namespace {

#define CAT "Object Motion Analysis Phase"
// In a button row the string after the label is the number OnButton switches on, so the in-frame
// button with "3" reaches case 3. Change both together.
const SettingDef kMotionTable[] = {
    {0, DC_CHOICE, ZV_PH_PARAM(0), "motion", "Motion", "0=Stationary|1=Linear", "0",
     "What the object is doing during this range of frames.IMPORTANT: operation of this phase requires both valid "
     "camera and object solves!",
     CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "getf0", "Set 'in' frame", "3", "", "Store the current frame# as the starting frame",
     CAT},
    {0, DC_FRAME, ZV_PH_PARAM(1), "start", "Start Frame", "0 2000000000", "0",
     "Starting frame in the stationary or linear-motion period", CAT},
    {0, DC_FRAME, ZV_PH_PARAM(2), "stop", "End Frame", "0 2000000000", "0",
     "Ending frame in the stationary or linear-motion period", CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "getf1", "Set 'out' frame", "4", "", "Store the current frame# as the ending frame",
     CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "store", "Store trackers", "0", "",
     "Store the currently-selected trackers belonging to the moving object to be scaled", CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "flash", "Flash trackers", "1", "",
     "Flash the stored trackers in the scene so you can identify them", CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "select", "Select trackers", "2", "",
     "Select the stored trackers in the scene so you can identify them", CAT},
};
#undef CAT

#define CAT "Moving-Object Position Matching Phase"
// Builds the rows for one axis convention. The variants differ only in the axes choices, in which
// parameter stands behind the Y and Z rows, and in the range string of the Z row.
#define MATCH(axes, ykey, yp, zkey, zp, zrange)                                                                     \
  {{0, DC_BUTTON, ZV_PH_NONE, "getf0", "Set 'in' frame", "0", "", "Store the current frame# as the starting frame", \
    CAT},                                                                                                           \
   {0, DC_FRAME, ZV_PH_PARAM(0), "start", "Start Frame", "0 2000000000", "0",                                       \
    "Starting frame in the period to be aligned", CAT},                                                             \
   {0, DC_FRAME, ZV_PH_PARAM(1), "stop", "End Frame", "0 2000000000", "0", "Ending frame in the period to be aligned", \
    CAT},                                                                                                           \
   {0, DC_BUTTON, ZV_PH_NONE, "getf1", "Set 'out' frame", "1", "", "Store the current frame# as the ending frame",   \
    CAT},                                                                                                           \
   {0, DC_SHOW, ZV_PH_PARAM(7), "", "", "", "", "", ""},                                                            \
   {0, DC_BUTTON, ZV_PH_NONE, "store", "Store trackers", "2", "",                                                   \
    "Store the currently-selected trackers: either on the moving object to be scaled, or on the camera, to be "     \
    "matched.",                                                                                                     \
    CAT},                                                                                                           \
   {0, DC_BUTTON, ZV_PH_NONE, "flash", "Flash trackers", "3", "",                                                   \
    "Flash the stored trackers in the scene so you can identify them", CAT},                                        \
   {0, DC_BUTTON, ZV_PH_NONE, "select", "Select trackers", "4", "",                                                 \
    "Select the stored trackers back into the scene so you can identify them. Selects the object trackers if the "  \
    "object is active, or the camera match tracker if the camera is active.",                                       \
    CAT},                                                                                                           \
   {0, DC_BUTTON, ZV_PH_NONE, "clear", "Clear target", "5", "",                                                     \
    "Clear the camera-space reference tracker, so the coordinates will be used instead.", CAT},                    \
   {0, DC_CHOICE, ZV_PH_PARAM(2), "axes", "Axes", axes, "0",                                                        \
    "What axes of the moving-object trackers we are trying tomatch to the target camera tracker or coordinates.",   \
    CAT},                                                                                                           \
   {0, DC_DISTANCE, ZV_PH_PARAM(4), "xpos", "Target X", "-1.0e10 1.0e10 0.1", "0",                                  \
    "X coordinate used if no target tracker is present", CAT},                                                      \
   {0, DC_DISTANCE, ZV_PH_PARAM(yp), ykey, "Target Y", "-1.0e10 1.0e10 0.1", "0",                                   \
    "Y coordinate used if no target tracker is present", CAT},                                                      \
   {0, DC_DISTANCE, ZV_PH_PARAM(zp), zkey, "Target Z", zrange, "0", "Z coordinate used if no target tracker is present", \
    CAT}}
// The stored bits always mean the same internal axes, as CostAt tests them: 1 for x, 2 for y, 4
// for z. The second list only swaps the labels Y and Z, so choosing XY there stores 5, which is
// internal x and z, matching the swapped target parameters 5 and 6.
#define AXES_A "1=X|2=Y|4=Z|7=XYZ|3=XY|5=XZ|6=YZ"
#define AXES_B "1=X|4=Y|2=Z|7=XYZ|5=XY|3=XZ|6=YZ"
// One table per axis mode. The row count 13 is also written in gTables and in
// MObjMatchPhase::GetParmTable, so adding a row means changing all three.
const SettingDef kMatchTables[3][13] = {
    MATCH(AXES_A, "ypos", 5, "zpos", 6, "-1.0e10 1.0e10 0.1 1.0"),
    MATCH(AXES_B, "zpos", 6, "ypos", 5, "-1.0e10 1.0e10 0.1 -1.0"),
    MATCH(AXES_B, "zpos", 6, "ypos", 5, "-1.0e10 1.0e10 0.1 1.0"),
};
#undef AXES_A
#undef AXES_B
#undef MATCH
#undef CAT

// An axis mode outside 0 to 2 falls back to the first table, which keeps the index into
// kMatchTables in range.
int32_t Mode(int32_t axisMode) { return axisMode >= 0 && axisMode <= 2 ? axisMode : 0; }

SettingDefTable gTables[] = {
    {"Object Motion Analysis Phase", kMotionTable, static_cast<int32_t>(std::size(kMotionTable)), nullptr},
    {"Moving-Object Position Matching Phase", kMatchTables[0], 13, nullptr},
};
const phkit::TableRegistrar gRegisterTables(gTables);

// A cost that is not a number counts as worse than every real one.
constexpr double kWorse = 1e300;
// Infinity is replaced as well as NaN, so costs can always be compared with each other.
double Guard(double c) { return std::isfinite(c) ? c : kWorse; }

void Unsolve(PhaseNode& ph) {
  SceneDoc& doc = *ph.doc;
  // The type is tested first so that the value is read only when it is an integer. A flag that is
  // already 0 is not written again. Callers do this inside their own undo step, so undoing the
  // edit brings the solved state back too.
  if (doc.GetSafeType(A_PHASE, ph.row, PHASE_SOLVED) != DT_INT || doc.GetInt(A_PHASE, ph.row, PHASE_SOLVED) != 0)
    doc.SetInt(0, A_PHASE, ph.row, PHASE_SOLVED);
}
// Parameter p = the current frame, as one undo step of that name.
void FrameFromCurrent(PhaseNode& ph, int32_t p, const char* name) {
  SceneDoc& doc = *ph.doc;
  doc.BeginUndo();
  Unsolve(ph);
  ph.SetParamInt(p, doc.currentFrame);
  doc.AcceptUndo(name);
  CurrentPhaseUiHooks().RedrawAll(doc);
}
std::vector<int32_t> Members(PhaseNode& ph) {
  std::vector<int32_t> out;
  for (int32_t i = 0, n = ph.TkNSelected(); i < n; ++i) {
    int32_t t = -1;
    // Entries that the phase reports as negative are left out, so the list can be shorter than the
    // stored count.
    if (ph.TkNthSelected(t, i) >= 0) out.push_back(t);
  }
  return out;
}
// Replaces the set by the picked trackers of the active object.
void StoreSet(PhaseNode& ph, const char* name, void (*after)(PhaseNode&)) {
  SceneDoc& doc = *ph.doc;
  const std::vector<int32_t> picked = PhasePickedTrackers(doc);
  doc.BeginUndo();
  // The old set is dropped even when nothing is picked, so storing with an empty selection empties
  // the set.
  ph.TkClearSelection();
  for (int32_t t : picked) ph.TkSetSelected(t, true);
  // Runs after the new set is in place, because the status text counts the stored trackers, and
  // before the step is accepted, so that text and set are undone together.
  if (after) after(ph);
  Unsolve(ph);
  doc.AcceptUndo(name);
}
void Flash(SceneDoc& doc, const std::vector<int32_t>& list) { CurrentPhaseUiHooks().FlashViews(doc, list); }
// Selects those of the list on the active object and blinks the whole list.
void SelectAndFlash(PhaseNode& ph, const std::vector<int32_t>& list) {
  SceneDoc& doc = *ph.doc;
  TrkAxs& axs = Trk(doc);
  doc.BeginUndo();
  axs.ClearTrkSelection();
  for (int32_t t : list)
    if (ph.TrkObj(t) == doc.activeObject) axs.SetTrkSelected(t, true);
  doc.AcceptUndo("Select the stored trackers");
  CurrentPhaseUiHooks().FlashViews(doc, list);
}
void StatusOf(PhaseNode& ph) {
  // Gives UpdateStatus the plain function form that StoreSet takes; for another kind of phase it
  // does nothing.
  if (auto* m = dynamic_cast<MObjMatchPhase*>(&ph)) m->UpdateStatus();
}

}  // namespace

// ---------------------------------------------------------------- the samples

void MovingObjSamples::Build(PhaseNode& ph, int32_t a, int32_t b) {
  *this = MovingObjSamples();
  for (int32_t i = 0, n = ph.TkNSelected(); i < n; ++i) {
    int32_t t = -1;
    if (ph.TkNthSelected(t, i) < 0) continue;
    const int32_t o = ph.TrkObj(t);
    // The first tracker decides the object. A later tracker on another object only raises a flag,
    // which the runs turn into an error.
    if (object < 0)
      object = o;
    else if (o != object)
      severalObjects = true;
    // An unsolved tracker still counts towards the object test above but adds no point, so a set
    // of only unsolved trackers ends with no points and the runs refuse it.
    if (ph.GetTrkIsSolved(t) == 1) {
      Vector p;
      ph.GetTrkSolved(p, t);
      points.push_back(p);
    }
  }
  if (object < 0) return;
  camera = PhaseRootOf(ph, object);
  if (camera < 0) return;
  for (int32_t f = a; f <= b; ++f) {
    Transform C, O;
    int32_t kc = 0, ko = 0;
    // A frame lacking either pose is left out of both lists, which keeps them parallel. Sample
    // numbers are therefore not frame numbers: for frames 10 to 14 with 12 unsolved, nf is 4 and
    // sample 2 is frame 13.
    if (!ph.GetObjPose(camera, f, C, kc) || !ph.GetObjPose(object, f, O, ko)) continue;
    cameraPoses.push_back(C);
    // Points are row vectors, so this product takes a point from the object to the world and then
    // into the camera's coordinates.
    robjpath.push_back(O * Transform::Inverse(C));
  }
  nf = static_cast<int32_t>(robjpath.size());
}

Vector MovingObjSamples::WorldPos(int32_t i, int32_t k, double s) const {
  // Scaling happens in camera coordinates, so the point slides along its line of sight and keeps
  // its place in the image. With an unrotated camera at (0,0,10) and a point at the world origin,
  // s = 0.5 turns (0,0,-10) into (0,0,-5), which is (0,0,5) in the world.
  const Vector v = (points[static_cast<size_t>(i)] * robjpath[static_cast<size_t>(k)]) * s;
  return v * cameraPoses[static_cast<size_t>(k)];
}

// ---------------------------------------------------------------- the optimisers

double ObjMotAnlVarMet::CostAt(double s) const {
  const int32_t n = data.nf;
  double sum = 0.0;
  for (int32_t i = 0, np = static_cast<int32_t>(data.points.size()); i < np; ++i) {
    Vector D;
    // For linear motion D is the mean step from the first sample to the last, and each step is
    // charged only for its difference from it. Positions 0, 1, 3, 6 on one axis give D = 2 and a
    // cost of 1 + 0 + 1 = 2 before the division, where the stationary sum would be 6. The test on
    // n avoids dividing by zero.
    if (motion == 1 && n > 1) D = (data.WorldPos(i, n - 1, s) - data.WorldPos(i, 0, s)) / (n - 1);
    Vector prev = n > 0 ? data.WorldPos(i, 0, s) : Vector();
    for (int32_t k = 1; k < n; ++k) {
      const Vector w = data.WorldPos(i, k, s);
      sum += (motion == 1 ? w - prev - D : w - prev).Length();
      prev = w;
    }
  }
  // Object movement relative to the camera grows with s, so the sum is taken per unit of scale;
  // otherwise shrinking the object towards the camera would by itself lower that part. At s = 0
  // the quotient is not finite and Guard makes it the worst cost.
  return Guard(sum / s);
}
double ObjMotAnlVarMet::Evaluate() { return CostAt(p[0]); }

double MObjMatchVarMet::CostAt(double s) const {
  double sum = 0.0;
  for (int32_t i = 0, np = static_cast<int32_t>(data.points.size()); i < np; ++i)
    for (int32_t k = 0; k < data.nf; ++k) {
      Vector w = data.WorldPos(i, k, s);
      // An axis that is not chosen is set to the target's own value and so adds nothing. With axes
      // 5, target (0,0,0) and a point at (1,9,2), the y value is ignored and the cost is 1 + 4 =
      // 5.
      if (!(axes & 1)) w.x = target.x;
      if (!(axes & 2)) w.y = target.y;
      if (!(axes & 4)) w.z = target.z;
      const Vector d = w - target;
      sum += Dot(d, d);
    }
  return Guard(sum);
}
double MObjMatchVarMet::Evaluate() { return CostAt(p[0]); }

namespace {

// Minimises from s = 1 and applies the scale to the object's solve.
template <typename VM>
bool MinimizeAndApply(PhaseNode& ph, VM& vm) {
  vm.Init(1);
  vm.p[0] = 1.0;
  vm.Minimize();
  double s = vm.p[0];
  // The result is kept only if it is finite and costs no more than the unscaled object; otherwise
  // the scale stays 1, so a failed search does not resize the solve.
  if (!std::isfinite(s) || !(vm.CostAt(s) <= vm.CostAt(1.0))) s = 1.0;
  int32_t o = vm.data.object;
  MoveObjectSolve(ph, o, -1, s, Transform(), 6);
  return true;
}

}  // namespace

// ---------------------------------------------------------------- ObjMotAnlPhase

int32_t ObjMotAnlPhase::GetParmTable(const SettingDef** table, int32_t) {
  if (table) *table = kMotionTable;
  return static_cast<int32_t>(std::size(kMotionTable));
}

void ObjMotAnlPhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  SetParamInt(0, 0);
  // The range starts out as the whole active shot.
  SetParamInt(1, ActiveShotInt(*doc, SHOT_START));
  SetParamInt(2, ActiveShotInt(*doc, SHOT_END));
}

void ObjMotAnlPhase::BuildOptimizer(ObjMotAnlVarMet& vm) {
  vm.motion = GetParamInt(0);
  vm.data.Build(*this, GetParamInt(1), GetParamInt(2));
}

bool ObjMotAnlPhase::Run() {
  ObjMotAnlVarMet vm;
  BuildOptimizer(vm);
  const MovingObjSamples& d = vm.data;
  // Tested before the points are used, since Build keeps the points of all the trackers together
  // while the poses belong to the first one's object only.
  if (d.severalObjects) return PhaseRunFails(*this, "Multiple moving objects on object motion analysis");
  if (d.points.empty()) return PhaseRunFails(*this, "No trackers set for object motion analysis");
  // A tracker on the camera itself has no motion relative to it, so there would be nothing to
  // scale.
  if (d.camera < 0 || d.object == d.camera)
    return PhaseRunFails(*this, "Trackers need to be on object, not camera, for object motion analysis");
  // The frame test below computes with this value, so it has to be known to be 0 or 1 first.
  if (vm.motion != 0 && vm.motion != 1) return PhaseRunFails(*this, "Unknown motion for object motion analysis");
  // Stationary needs two samples and linear three. With only two, the single step equals the mean
  // step, so the linear cost would be 0 at every scale and decide nothing.
  if (d.nf < vm.motion + 2)
    return PhaseRunFails(*this, "Too few valid frames with both object and camera solved for object motion analysis");
  return MinimizeAndApply(*this, vm);
}

void ObjMotAnlPhase::OnButton(int32_t button) {
  if (!doc || row < 0) return;
  switch (button) {
    case 0:
      StoreSet(*this, "Store the selected trackers", nullptr);
      break;
    case 1:
    case 2:
      PhaseTrackerSetButton(*this, button, "Store the selected trackers", "Select the stored trackers");
      return;
    case 3:
      FrameFromCurrent(*this, 1, "Set beg frame from current");
      return;
    case 4:
      FrameFromCurrent(*this, 2, "Set end frame from current");
      return;
    default:
      return;
  }
  // Only the store button gets here, because StoreSet does not redraw; the frame buttons have
  // already redrawn in FrameFromCurrent.
  CurrentPhaseUiHooks().RedrawAll(*doc);
}

// ---------------------------------------------------------------- MObjMatchPhase

int32_t MObjMatchPhase::GetParmTable(const SettingDef** table, int32_t axisMode) {
  if (table) *table = kMatchTables[Mode(axisMode)];
  return 13;
}

void MObjMatchPhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  SetParamInt(0, ActiveShotInt(*doc, SHOT_START));
  SetParamInt(1, ActiveShotInt(*doc, SHOT_END));
  // 7 sets all three axis bits, so a new phase matches the full position.
  SetParamInt(2, 7);
  SetParamTracker(3, -1);
  for (int32_t p = 4; p <= 6; ++p) SetParamDouble(p, 0.0);
  SetParamString(7, "0 trkrs, no target");
}

void MObjMatchPhase::BuildOptimizer(MObjMatchVarMet& vm) {
  vm.axes = GetParamInt(2);
  vm.data.Build(*this, GetParamInt(0), GetParamInt(1));
  int32_t t = -1;
  // A target tracker takes precedence over the typed coordinates, which are read only when none is
  // set. An unsolved one is just flagged here, so that Run can report it before the position is
  // used.
  if (GetParamTracker(t, 3) >= 0) {
    GetTrkSolved(vm.target, t);
    vm.targetUnsolved = GetTrkIsSolved(t) != 1;
  } else {
    vm.target = Vector(GetParamDouble(4), GetParamDouble(5), GetParamDouble(6));
  }
}

bool MObjMatchPhase::Run() {
  MObjMatchVarMet vm;
  BuildOptimizer(vm);
  const MovingObjSamples& d = vm.data;
  if (d.severalObjects) return PhaseRunFails(*this, "Multiple moving objects on object position matching");
  if (vm.targetUnsolved) return PhaseRunFails(*this, "Target tracker has not been solved");
  if (d.points.empty()) return PhaseRunFails(*this, "No trackers set for object position matching");
  if (d.camera < 0 || d.object == d.camera)
    return PhaseRunFails(*this, "Trackers need to be on object, not camera, for object position matching");
  // A single sample is enough here, unlike in the motion analysis, because the cost compares
  // positions with a fixed target and not with each other.
  if (d.nf == 0)
    return PhaseRunFails(*this, "No valid frames with both object and camera solved for object position matching");
  const Vector& T = vm.target;
  // A bad component would spoil the cost even on an axis that is not chosen, as infinity minus
  // itself is NaN. Every scale would then cost kWorse and none could be preferred.
  if (!std::isfinite(T.x) || !std::isfinite(T.y) || !std::isfinite(T.z))
    return PhaseRunFails(*this, "The target position is not a finite number");
  return MinimizeAndApply(*this, vm);
}

// Rewrites the text shown in the panel, such as "3 obj trkrs, no target". It is not derived on
// demand, so each change of the set or target must call this, inside the same undo step.
void MObjMatchPhase::UpdateStatus() {
  int32_t t = -1;
  GetParamTracker(t, 3);
  const std::string target = t >= 0 ? TrkName(t) : std::string("no target");
  SetParamString(7, (std::to_string(TkNSelected()) + " obj trkrs, " + target).c_str());
}

void MObjMatchPhase::OnButton(int32_t button) {
  if (!doc || row < 0) return;
  SceneDoc& d = *doc;
  int32_t target = -1;
  GetParamTracker(target, 3);
  std::vector<int32_t> list = Members(*this);
  // The target joins the object's trackers, so flashing shows both. Selecting then filters by the
  // active object: the target is chosen when its camera is active, the set when the moving object
  // is.
  if (target >= 0) list.push_back(target);
  switch (button) {
    case 0:
      FrameFromCurrent(*this, 0, "Set beg frame from current");
      return;
    case 1:
      FrameFromCurrent(*this, 1, "Set end frame from current");
      return;
    case 2: {
      const int32_t a = d.activeObject;
      // An object that is its own parent is a camera, so the same button sets the target tracker
      // there and stores the object's tracker set otherwise.
      if (a >= 0 && a < ObjCount() && ObjParent(a) == a) {
        const std::vector<int32_t> picked = PhasePickedTrackers(d);
        // Checked before the undo step is opened, so a refused pick leaves the target as it was
        // and no step behind.
        if (picked.size() != 1) {
          CurrentPhaseUiHooks().Warn(
              d, "There must be exactly one tracker selected on an active camera to be the target tracker");
          break;
        }
        d.BeginUndo();
        SetParamTracker(3, picked[0]);
        UpdateStatus();
        Unsolve(*this);
        d.AcceptUndo("Set a world target tracker");
      } else {
        StoreSet(*this, "Store the selected moving-object trackers", StatusOf);
      }
      break;
    }
    case 3:
      Flash(d, list);
      break;
    case 4:
      SelectAndFlash(*this, list);
      break;
    case 5:
      d.BeginUndo();
      // With no tracker set, BuildOptimizer goes back to the coordinates in parameters 4 to 6,
      // which are left untouched here.
      SetParamTracker(3, -1);
      UpdateStatus();
      Unsolve(*this);
      d.AcceptUndo("Clear target tracker");
      break;
    default:
      return;
  }
  // The two frame buttons return before this, since FrameFromCurrent redraws by itself.
  CurrentPhaseUiHooks().RedrawAll(d);
}
