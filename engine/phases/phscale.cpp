/*
 * Scales a solve so that one measured quantity takes the value the user asks for. Each Run reads
 * its parameters, measures that quantity in the incoming solve, divides wanted by measured and
 * hands the factor to Scale, which moves the object or its root camera; a run that cannot measure
 * leaves through PhaseRunFails with a log line. The store button saves the picked trackers in the
 * phase, and the tracker-based runs read them back through StoredSet, so a store has to come
 * before a run. The setting tables, InitNew, Run and the button handlers share the same parameter
 * numbers and must change together.
 */
#include "phases/phscale.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "phases/phaseops.h"
#include "phases/phaserows.h"
#include "phases/phkit.h"
#include "prefs/settingdef.h"
#include "scene/doc.h"
#include "scenedb/objattr.h"
#include "scenedb/shotattr.h"
#include "tracking/trkaxs.h"

using phkit::Answer;
using phkit::MainOf;
using phkit::ActiveMain;
using phkit::ActiveShotInt;

namespace {

#define CAT "Camera Travel Phase"
// The texts "0" and "1" on the button rows are the numbers CamTravelPhase::OnButton tests, and the
// ZV_PH_PARAM numbers are the ones Run reads, so rows may be reordered but not renumbered alone.
const SettingDef kTravelTable[] = {
    {0, DC_REFERENCE, ZV_PH_MAINOBJ, "object", "Object", "both", "0", "Look at this object", CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "setf0", "Set 'in' frame", "0", "", "Store the current frame# as the starting frame",
     CAT},
    {0, DC_FRAME, ZV_PH_PARAM(0), "start", "Start Frame", "0 2000000000", "0",
     "Starting frame in the stationary or linear-motion period", CAT},
    {0, DC_FRAME, ZV_PH_PARAM(1), "stop", "End Frame", "0 2000000000", "0",
     "Ending frame in the stationary or linear-motion period", CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "setf1", "Set 'out' frame", "1", "", "Store the current frame# as the ending frame",
     CAT},
    {0, DC_DISTANCE, ZV_PH_PARAM(2), "dist", "Distance", "0 1.0e10 0.1", "0", "Camera/object travel distance", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(3), "doCam", "Do CAMERA?", "", "0",
     "If a moving object, scale the whole camera+objects based on this object?", CAT},
};
#undef CAT

#define CAT "Camera Height Phase"
const SettingDef kHeightTable[] = {
    {0, DC_REFERENCE, ZV_PH_MAINOBJ, "camera", "Camera", "cam", "0", "Look at this camera", CAT},
    {0, DC_FRAME, ZV_PH_PARAM(0), "frame", "Frame", "0 2000000000", "0", "Frame number on which to measure the height",
     CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "setf", "Set frame", "0", "", "Measure on the current frame#", CAT},
    {0, DC_DISTANCE, ZV_PH_PARAM(1), "height", "Height", "-1.0e10 1.0e10 0.1", "0",
     "Height the camera is to be set to on the specified frame", CAT},
};
#undef CAT

#define CAT "Distance to Tracker Phase"
// The frame button is number 3 because 0 to 2 belong to the store, flash and select buttons that
// PhaseStoredSetButton handles.
const SettingDef kTkDisTable[] = {
    {0, DC_FRAME, ZV_PH_PARAM(0), "frame", "Frame", "0 2000000000", "0",
     "Frame number on which to measure the distance", CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "setf", "Set frame", "3", "", "Measure on the current frame#", CAT},
    {0, DC_DISTANCE, ZV_PH_PARAM(1), "dist", "Distance", "0 1.0e10 0.1", "0",
     "Desired distance from the camera to the tracker on the given frame", CAT},
    {0, DC_SHOW, ZV_PH_PARAM(2), "", "", "", "", "", ""},
    {0, DC_BUTTON, ZV_PH_NONE, "store", "Store tracker", "0", "",
     "Store the currently-selected tracker in the scene as the ones to measure during operation", CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "flash", "Flash tracker", "1", "",
     "Flash the stored tracker in the scene so you can identify it", CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "select", "Reselect tracker", "2", "",
     "Select the stored tracker in the scene so you can identify it", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(3), "doCam", "Do CAMERA?", "", "0",
     "If a moving object, scale the whole camera+objects based on this object?", CAT},
};
#undef CAT

#define CAT "Tracker/Tracker Distance Phase"
// The label sits in parameter 1 here but in parameter 2 of the single-tracker table, which is why
// PairLabel and NameLabel write to different numbers.
const SettingDef kTk2TkTable[] = {
    {0, DC_DISTANCE, ZV_PH_PARAM(0), "dist", "Distance", "0 1.0e10 0.1", "0", "Desired distance between the trackers",
     CAT},
    {0, DC_SHOW, ZV_PH_PARAM(1), "", "", "", "", "", ""},
    {0, DC_BUTTON, ZV_PH_NONE, "store", "Store trackers", "0", "",
     "Store the two currently-selected trackers in the scene as the ones to measure during operation", CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "flash", "Flash tracker", "1", "",
     "Flash the stored trackers in the scene so you can identify them", CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "select", "Reselect tracker", "2", "",
     "Select the stored trackers in the scene so you can identify them", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(2), "doCam", "Do CAMERA?", "", "0",
     "If a moving object, scale the whole camera+objects based on this object?", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(3), "genCns", "Constraint?", "", "0",
     "Generate a corresponding distance constraint for this?", CAT},
};
#undef CAT

SettingDefTable gTables[] = {
    {"Camera Travel Phase", kTravelTable, static_cast<int32_t>(std::size(kTravelTable)), nullptr},
    {"Camera Height Phase", kHeightTable, static_cast<int32_t>(std::size(kHeightTable)), nullptr},
    {"Distance to Tracker Phase", kTkDisTable, static_cast<int32_t>(std::size(kTkDisTable)), nullptr},
    {"Tracker/Tracker Distance Phase", kTk2TkTable, static_cast<int32_t>(std::size(kTk2TkTable)), nullptr},
};
// The constructor runs during static initialization. Objects of one source file are built in the
// order they are defined, so this one has to stay below gTables.
const phkit::TableRegistrar gRegisterTables(gTables);

void Unsolve(PhaseNode& ph) {
  SceneDoc& doc = *ph.doc;
  // Writes only when the flag is not already an integer zero. A cell of another type is also reset
  // to 0, and the type test comes first so that GetInt reads only an integer cell.
  if (doc.GetSafeType(A_PHASE, ph.row, PHASE_SOLVED) != DT_INT || doc.GetInt(A_PHASE, ph.row, PHASE_SOLVED) != 0)
    doc.SetInt(0, A_PHASE, ph.row, PHASE_SOLVED);
}

// The position of o's solved (else seed) path sample at the frame; false when none.
bool PathPosition(PhaseNode& ph, int32_t o, int32_t f, Vector& out) {
  HexKey k;
  if (ph.GetObjPathKey(o, f, k, HEX_SOLVE_ELSE_SEED) == SAMPLE_INVALID) return false;
  out = Vector(k.x, k.y, k.z);
  // Rejecting NaN and infinity here keeps them out of the lengths and divisions of the callers.
  // The out vector is already overwritten when this answers false, so callers must not use it
  // then.
  return std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z);
}

// The stored set's members in set (RUID) order, -1 for deleted ones.
std::vector<int32_t> StoredSet(const PhaseNode& ph) {
  std::vector<int32_t> out;
  for (int32_t i = 0, n = ph.TkNSelected(); i < n; ++i) {
    // A deleted member keeps its slot as -1. A pair that lost one tracker therefore still has size
    // two, and the run refuses it on the negative entry instead of taking it for a set of one.
    int32_t t = -1;
    ph.TkNthSelected(t, i);
    out.push_back(t);
  }
  return out;
}

bool Scale(PhaseNode& ph, int32_t o, double s) {
  // Only infinity and NaN stop here; the sign of the factor is the caller's concern, as in
  // CamHeightPhase::Run.
  if (!std::isfinite(s)) return PhaseRunFails(ph, "The scale factor is not a finite number");
  MoveObjectSolve(ph, o, -1, s, Transform(), 6);
  return true;
}

void NameLabel(PhaseNode& ph, const std::vector<int32_t>& picked) {
  ph.SetParamString(2, picked.empty() ? "" : ph.TrkName(picked[0]).c_str());
}
void PairLabel(PhaseNode& ph, const std::vector<int32_t>& picked) {
  // The name order is the pick order, while StoredSet answers in set order. The two may differ
  // without harm, since the distance is the same both ways. Any count other than two leaves the
  // old label.
  if (picked.size() == 2) ph.SetParamString(1, (ph.TrkName(picked[0]) + "/" + ph.TrkName(picked[1])).c_str());
}

}  // namespace

// ---------------------------------------------------------------- shared

std::vector<int32_t> PhasePickedTrackers(SceneDoc& doc) {
  // The selection cache decides which trackers count, and the view's list only decides their
  // order. With a cache of 3, 5, 9 and a view list of 9, 4, 9, 3 the result is 9, 3, 5: the 4 is
  // not selected, the second 9 is a repeat, and 5 is added from the cache.
  TrkAxs& axs = Trk(doc);
  std::vector<int32_t> cache, out;
  for (int32_t i = 0, n = axs.NSelected(); i < n; ++i) cache.push_back(axs.NthSelected(i));
  auto has = [](const std::vector<int32_t>& v, int32_t t) { return std::find(v.begin(), v.end(), t) != v.end(); };
  for (int32_t t : CurrentPhaseUiHooks().PickedTrackers(doc))
    if (has(cache, t) && !has(out, t)) out.push_back(t);
  // Selected trackers that the view did not name still have to be counted, so they follow in cache
  // order.
  for (int32_t t : cache)
    if (!has(out, t)) out.push_back(t);
  return out;
}

bool PhaseStoredSetButton(PhaseNode& ph, int32_t button, const PhaseStoreRules& rules) {
  // The result tells whether the button number belongs to a stored set, not whether anything was
  // stored: a missing document or a refused store also answers true.
  if (button < 0 || button > 2) return false;
  if (!ph.doc || ph.row < 0) return true;
  if (button != 0) return PhaseTrackerSetButton(ph, button, rules.storeName, rules.selectName);
  SceneDoc& doc = *ph.doc;
  const std::vector<int32_t> picked = PhasePickedTrackers(doc);
  // The count is tested before the undo step opens, so a refused store leaves no entry in the undo
  // list. With need at -1 even an empty selection passes, and it empties the stored set.
  if (rules.need >= 0 && static_cast<int32_t>(picked.size()) != rules.need) {
    CurrentPhaseUiHooks().Warn(doc, rules.message ? rules.message : "");
    CurrentPhaseUiHooks().RedrawAll(doc);
    return true;
  }
  // Set, label and solved flag change inside one undo step, so a single undo brings all three back
  // together. Clearing first makes the store replace the old set instead of adding to it.
  doc.BeginUndo();
  ph.TkClearSelection();
  for (int32_t t : picked) ph.TkSetSelected(t, true);
  if (rules.label) rules.label(ph, picked);
  // An earlier result was measured on the former set, so the phase no longer counts as solved.
  Unsolve(ph);
  doc.AcceptUndo(rules.storeName);
  CurrentPhaseUiHooks().RedrawAll(doc);
  return true;
}

// Answering false lets a Run log its reason and leave in one return statement. Without a document
// the text is dropped.
bool PhaseRunFails(PhaseNode& ph, const std::string& text) {
  if (ph.doc) ph.doc->SolverLogAppend(text.c_str());
  return false;
}

// ---------------------------------------------------------------- CamTravelPhase

int32_t CamTravelPhase::GetParmTable(const SettingDef** table, int32_t) { return Answer(kTravelTable, table); }

void CamTravelPhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  ActiveMain(*this);
  // The default frames span the active shot, so a new phase measures from its first to its last
  // frame.
  SetParamInt(0, ActiveShotInt(*doc, SHOT_START));
  SetParamInt(1, ActiveShotInt(*doc, SHOT_END));
  SetParamDouble(2, 10.0);
  SetParamInt(3, 0);
}

bool CamTravelPhase::Run() {
  int32_t o = MainOf(*this);
  if (o < 0) return PhaseRunFails(*this, "No camera/object to scale");
  const int32_t f0 = GetParamInt(0), f1 = GetParamInt(1);
  Vector A, B;
  // The failing frame is found by asking again for the first one: if that succeeds, the second
  // frame was the one without a position.
  if (!PathPosition(*this, o, f0, A) || !PathPosition(*this, o, f1, B))
    return PhaseRunFails(*this, "No solved or seed position of the camera/object at frame " +
                                    std::to_string(PathPosition(*this, o, f0, A) ? f1 : f0));
  const double r = (A - B).Length();
  // The negated comparison catches NaN as well as zero, which a plain test for r <= 0 would let
  // through.
  if (!(r > 0.0) || !std::isfinite(r))
    return PhaseRunFails(*this, "The camera/object does not travel between the two frames");
  // Positions (0,0,0) and (3,4,0) lie 5 apart, so a wanted travel of 10 gives a factor of 2.
  const double s = GetParamDouble(2) / r;
  // Only the target of the scaling changes here; the travel was measured on the object itself. The
  // root lookup can fail, hence the second test of o.
  if (GetParamInt(3) != 0) o = PhaseRootOf(*this, o);
  if (o < 0) return PhaseRunFails(*this, "No camera/object to scale");
  return Scale(*this, o, s);
}

void CamTravelPhase::OnButton(int32_t button) { SetPhaseFrameFromCurrent(*this, button == 0 ? 0 : 1); }

// ---------------------------------------------------------------- CamHeightPhase

int32_t CamHeightPhase::GetParmTable(const SettingDef** table, int32_t) { return Answer(kHeightTable, table); }

void CamHeightPhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  ActiveMain(*this);
  SetParamInt(0, doc->currentFrame);
  SetParamDouble(1, 10.0);
}

bool CamHeightPhase::Run() {
  int32_t o = MainOf(*this);
  if (o < 0) return PhaseRunFails(*this, "No camera to scale");
  const int32_t f = GetParamInt(0);
  Vector C;
  if (!PathPosition(*this, o, f, C))
    return PhaseRunFails(*this, "No solved or seed position of the camera at frame " + std::to_string(f));
  // Scaling about the origin leaves a height of zero at zero whatever the factor, so no factor
  // could reach the wanted height.
  if (C.z == 0.0) return PhaseRunFails(*this, "Camera is on the ground plane, shift instead");
  const double s = GetParamDouble(1) / C.z;
  // A camera at -4 with a wanted height of 10 would need -2.5, which would mirror the scene. Two
  // negative values are fine: -10 over -4 gives 2.5.
  if (s < 0.0) return PhaseRunFails(*this, "Camera and height have opposing signs!");
  return Scale(*this, o, s);
}

void CamHeightPhase::OnButton(int32_t) { SetPhaseFrameFromCurrent(*this, 0); }

// ---------------------------------------------------------------- CamTkDisPhase

int32_t CamTkDisPhase::GetParmTable(const SettingDef** table, int32_t) { return Answer(kTkDisTable, table); }

void CamTkDisPhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  SetParamInt(0, doc->currentFrame);
  SetParamDouble(1, 10.0);
  // This text stands until a store writes a tracker name over it. Run looks at the stored set and
  // not at this label.
  SetParamString(2, "(no tracker set)");
  SetParamInt(3, 0);
}

bool CamTkDisPhase::Run() {
  const std::vector<int32_t> set = StoredSet(*this);
  if (set.size() != 1 || set[0] < 0) return PhaseRunFails(*this, "Not exactly one tracker to measure to");
  const int32_t t = set[0];
  int32_t ot = TrkObj(t);
  // The distance is measured from the root camera even when the tracker belongs to a moving
  // object.
  const int32_t c = PhaseRootOf(*this, ot), f = GetParamInt(0);
  Vector C, P;
  if (c < 0 || !PathPosition(*this, c, f, C))
    return PhaseRunFails(*this, "No solved or seed position of the camera at frame " + std::to_string(f));
  // The world position is asked for at the same frame as the camera's, because a tracker on a
  // moving object is somewhere else on each frame.
  if (!GetTrkSolvedWorld(t, f, P)) return PhaseRunFails(*this, "The tracker is not solved");
  const double d = (C - P).Length();
  if (!std::isfinite(d)) return PhaseRunFails(*this, "The tracker's position is not a finite number");
  if (d == 0.0) return PhaseRunFails(*this, "Tracker is AT the camera");
  // With 4 units measured and 10 wanted the factor is 2.5. It goes to the root camera when
  // parameter 3 is set, else to the tracker's own object.
  return Scale(*this, GetParamInt(3) != 0 ? c : ot, GetParamDouble(1) / d);
}

void CamTkDisPhase::OnButton(int32_t button) {
  // This has to be handled before the shared buttons, since PhaseStoredSetButton does nothing with
  // a number above 2.
  if (button == 3) {
    SetPhaseFrameFromCurrent(*this, 0);
    return;
  }
  PhaseStoreRules r;
  r.need = 1;
  r.message = "There must be exactly one tracker selected on the active object, nothing stored.";
  r.storeName = "Store the selected tracker";
  r.selectName = "Reselect the stored tracker";
  r.label = NameLabel;
  PhaseStoredSetButton(*this, button, r);
}

// ---------------------------------------------------------------- Tk2TkDisPhase

int32_t Tk2TkDisPhase::GetParmTable(const SettingDef** table, int32_t) { return Answer(kTk2TkTable, table); }

void Tk2TkDisPhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  SetParamDouble(0, 10.0);
  SetParamString(1, "(no tracker set)");
  SetParamInt(2, 0);
  SetParamInt(3, 0);
}

int32_t Tk2TkDisPhase::UpgradeParams() {
  // Rows with three parameters or fewer lack the constraint switch. It is added as 0, so such a
  // phase keeps passing its input's links and distances through.
  if (NParam() > 3) return 0;
  SetParamInt(3, 0);
  return 1;
}

bool Tk2TkDisPhase::Run() {
  const std::vector<int32_t> set = StoredSet(*this);
  if (set.size() != 2 || set[0] < 0 || set[1] < 0)
    return PhaseRunFails(*this, "Not exactly two trackers to measure between");
  const int32_t a = set[0], b = set[1];
  if (GetTrkIsSolved(a) != 1 || GetTrkIsSolved(b) != 1) return PhaseRunFails(*this, "The trackers are not solved");
  if (GetTrkGotFar(a) || GetTrkGotFar(b)) return PhaseRunFails(*this, "One or both trackers are Far");
  // These solved positions are read without a frame, so their difference only means a distance
  // when both trackers belong to the same object.
  const int32_t o = TrkObj(a);
  if (TrkObj(b) != o) return PhaseRunFails(*this, "Trackers are on different objects");
  Vector A, B;
  GetTrkSolved(A, a);
  GetTrkSolved(B, b);
  const double d = (A - B).Length();
  if (!std::isfinite(d)) return PhaseRunFails(*this, "The trackers' positions are not finite numbers");
  if (d == 0.0) return PhaseRunFails(*this, "Trackers are at the same location");
  const int32_t target = GetParamInt(2) != 0 ? PhaseRootOf(*this, o) : o;
  if (target < 0) return PhaseRunFails(*this, "No camera/object to scale");
  return Scale(*this, target, GetParamDouble(0) / d);
}

void Tk2TkDisPhase::OnButton(int32_t button) {
  PhaseStoreRules r;
  r.need = 2;
  r.message = "There must be exactly two different trackers selected on the active object, nothing stored.";
  r.storeName = "Store the selected trackers";
  r.selectName = "Reselect the stored trackers";
  r.label = PairLabel;
  PhaseStoredSetButton(*this, button, r);
}

// Lets at most one tracker of the pair carry the distance. The first carries it when it has no
// link or already links to the second; otherwise the second does, if it is free. When both link
// elsewhere, neither carries it and both links stay.
int32_t Tk2TkDisPhase::ConstraintLink(int32_t t, bool& carries) const {
  carries = false;
  // The answer -2 means that the constraint has no say, as distinct from -1, which is a tracker
  // without a link.
  if (!doc || row < 0 || GetParamInt(3) == 0) return -2;
  const std::vector<int32_t> set = StoredSet(*this);
  if (set.size() != 2 || set[0] < 0 || set[1] < 0) return -2;
  const int32_t a = set[0], b = set[1];
  if (t != a && t != b) return -2;
  int32_t la = -1, lb = -1;
  // Both links come from the input. This phase's own GetTrkLink calls this method and would
  // recurse without end.
  In().GetTrkLink(la, a);
  In().GetTrkLink(lb, b);
  if (t == a) {
    if (la == -1 || la == b) {
      carries = true;
      return b;
    }
    return la;
  }
  // If the first tracker links to some tracker 7 and the second has no link, the second is linked
  // to the first and carries the distance, leaving the link to 7 intact.
  if (lb == -1 && la != -1 && la != b) {
    carries = true;
    return a;
  }
  return lb;
}

int32_t Tk2TkDisPhase::GetTrkLink(int32_t& out, int32_t t) const {
  bool carries = false;
  const int32_t l = ConstraintLink(t, carries);
  if (l == -2) return In().GetTrkLink(out, t);
  out = l;
  return out;
}

double Tk2TkDisPhase::GetTrkDist(int32_t t) const {
  bool carries = false;
  ConstraintLink(t, carries);
  // Only the carrying tracker reports the wanted distance; its partner keeps the input's value, so
  // the constraint is not stated twice.
  return carries ? GetParamDouble(0) : In().GetTrkDist(t);
}
