/*
 * Changes which trackers later phases see as selected, and adjusts position locks and distances.
 * Three kinds do their work in Run, which rebuilds the phase's own selection with ClearTrackerSel
 * and SetTrackerSel. The other two leave the selection alone and answer lock or distance queries
 * on demand. Kinds with a main object limit themselves to its trackers, and the two Run methods
 * among them fail without touching the selection when there is none.
 */
#include "phases/phtrksel.h"

#include <iterator>

#include "phases/phaseops.h"
#include "phases/phaserows.h"
#include "phases/phkit.h"
#include "prefs/settingdef.h"
#include "scenedb/objattr.h"
#include "tracking/trkaxs.h"

using phkit::Int;
using phkit::Answer;
using phkit::ActiveMain;

namespace {

// These rows store no setting. Their numbers 0, 1 and 2 tell the buttons apart, and the chosen
// trackers live in the phase's stored list.
#define CAT "Select Tracker Phase"
const SettingDef kSelectTable[] = {
    {0, DC_BUTTON, ZV_PH_NONE, "store", "Store trackers", "0", "",
     "Store the currently-selected trackers in the scene as the ones to select during operation", CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "flash", "Flash trackers", "1", "",
     "Flash the stored trackers in the scene so you can identify them", CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "select", "Reselect trackers", "2", "",
     "Select the stored trackers in the scene so you can identify them", CAT},
};
#undef CAT

#define CAT "Adjust Tracker Selection Phase"
const SettingDef kAdjTable[] = {
    {0, DC_REFERENCE, ZV_PH_MAINOBJ, "object", "Object", "both", "0",
     "Select or invert the tracker selection on this object", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(0), "mode", "Selection mode", "0=All|1=Invert", "0",
     "The new desired solver mode for the object", CAT},
};
#undef CAT

#define CAT "Change Position Lock Phase"
const SettingDef kLockTable[] = {
    {0, DC_REFERENCE, ZV_PH_MAINOBJ, "object", "Object", "both", "0",
     "Suppress or reintroduce locks on trackers on this object", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(0), "mode", "Mode", "0=Suppress|1=Reintroduce", "0",
     "What to do to the tracker locks. If reintroducing, they come from the overall scene", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(1), "affect", "Affecting", "0=Selected|1=All", "0",
     "Which trackers to affect, either selected ones, or all", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(2), "distance", "Distance also", "", "0", "Suppress or reintroduce distance constraint",
     CAT},
};
#undef CAT

#define CAT "Select Trackers by Type Phase"
// The type numbers are the case labels in SelTkByTypePhase::Run, so a new type needs an entry here
// and a case there.
const SettingDef kTypeTable[] = {
    {0, DC_REFERENCE, ZV_PH_MAINOBJ, "object", "Object", "both", "0", "Select or unselect trackers on this object", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(0), "mode", "Operation", "0=Only:Set|1=Also:Or|2=Must be:And", "0",
     "Only: only trackers of this type are selected, Also: add trackers of this type to the selection, Must be: "
     "trackers must be of this type to stay selected",
     CAT},
    {0, DC_CHECK, ZV_PH_PARAM(1), "invert", "Invert", "", "0", "When checked, trackers of this type are NOT selected",
     CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(2), "type", "Type",
     "0=All|1=Constrained|2=Distance|3=Exported|4=Got Far|5=Linked|6=Mo-cap|7=Pegged|8=Polarized|9=Seed|10=Solved|"
     "11=Stereo|12=Supervised|13=Want Far|14=ZWT",
     "0", "What kind of trackers are selected", CAT},
};
#undef CAT

#define CAT "Preserve Distances Phase"
const SettingDef kDistTable[] = {
    {0, DC_REFERENCE, ZV_PH_MAINOBJ, "object", "Object", "both", "0", "Adjust tracker distances on this object", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(0), "affect", "Affect", "1=All|0=Selected", "0",
     "Affect all trackers with distances, or just selected?", CAT},
    {0, DC_DOUBLE, ZV_PH_PARAM(1), "scaling", "Scaling", "0.0 1.0e10 0.01", "1.0", "Scale the distances by this amount",
     CAT},
};
#undef CAT

SettingDefTable gTables[] = {
    {"Select Tracker Phase", kSelectTable, static_cast<int32_t>(std::size(kSelectTable)), nullptr},
    {"Adjust Tracker Selection Phase", kAdjTable, static_cast<int32_t>(std::size(kAdjTable)), nullptr},
    {"Change Position Lock Phase", kLockTable, static_cast<int32_t>(std::size(kLockTable)), nullptr},
    {"Select Trackers by Type Phase", kTypeTable, static_cast<int32_t>(std::size(kTypeTable)), nullptr},
    {"Preserve Distances Phase", kDistTable, static_cast<int32_t>(std::size(kDistTable)), nullptr},
};
// Must follow gTables, because objects at namespace scope are initialized in order of definition
// within a source file.
const phkit::TableRegistrar gRegisterTables(gTables);

// The main object's trackers (OBJ_TRACKERS in list order) that are tracker rows.
std::vector<int32_t> MainTrackers(PhaseNode& ph, int32_t o) {
  // Entries that are not valid tracker rows are dropped, so callers can index tracker data without
  // checking again. List order is kept, and without a document the result is empty.
  std::vector<int32_t> out;
  if (!ph.doc) return out;
  for (int32_t t : ph.ObjTrackers(o))
    if (phkit::RowOk(*ph.doc, A_TRACKER, t)) out.push_back(t);
  return out;
}

}  // namespace

// ---------------------------------------------------------------- TrackerSelectPhase

void TrackerSelectPhase::KindName(std::string& out) {
  // The count can only be asked for once the phase has a row, so a phase without one gets a
  // general name.
  if (!doc || row < 0) {
    out = "Select Trackers";
    return;
  }
  out = "Select " + std::to_string(TkNSelected()) + " Trackers";
}
int32_t TrackerSelectPhase::GetParmTable(const SettingDef** table, int32_t) { return Answer(kSelectTable, table); }
void TrackerSelectPhase::InitNew() {
  if (doc && row >= 0) ConnectPhaseInput(*doc, row, 0, 0);
}
bool TrackerSelectPhase::Run() {
  // Clearing first makes the stored list the whole result; nothing is merged from the input's
  // selection. The list is read after the clear, so it has to remain separate from the state being
  // cleared.
  ClearTrackerSel();
  for (int32_t i = 0, n = TkNSelected(); i < n; ++i) {
    int32_t t = -1;
    // A stored entry that gives a negative result is skipped, so fewer trackers may end up
    // selected than the name's count says.
    if (TkNthSelected(t, i) >= 0) SetTrackerSel(t, true);
  }
  return true;
}
void TrackerSelectPhase::OnButton(int32_t button) {
  PhaseTrackerSetButton(*this, button, "Store the selected trackers", "Reselect the stored trackers");
}

// ---------------------------------------------------------------- TrackerAdjSelectPhase

void TrackerAdjSelectPhase::KindName(std::string& out) {
  if (!doc || row < 0)
    out = "Select/Invert trackers";
  else
    out = GetParamInt(0) != 0 ? "Invert selection" : "Select all";
}
int32_t TrackerAdjSelectPhase::GetParmTable(const SettingDef** table, int32_t) { return Answer(kAdjTable, table); }
void TrackerAdjSelectPhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  ActiveMain(*this);
  SetParamInt(0, 0);
}
bool TrackerAdjSelectPhase::Run() {
  int32_t o = -1;
  if (GetMainObj(o) < 0) return false;
  const bool invert = GetParamInt(0) != 0;
  const std::vector<int32_t> list = MainTrackers(*this, o);
  // Entries start as selected, so the All mode needs no question to the input. Inverting then asks
  // the input about the main object's trackers: if A is selected and B and C are not, the result
  // is B and C.
  std::vector<uint8_t> on(list.size(), 1);
  if (invert)
    for (size_t i = 0; i < list.size(); ++i) on[i] = In().IsTrackerSel(list[i]) ? 0 : 1;
  // Trackers of other objects are not in the list, so they are not selected again after this, even
  // if the input had them.
  ClearTrackerSel();
  for (size_t i = 0; i < list.size(); ++i) SetTrackerSel(list[i], on[i] != 0);
  return true;
}

// ---------------------------------------------------------------- ChgPosLockPhase

void ChgPosLockPhase::KindName(std::string& out) {
  if (!doc || row < 0)
    out = "Enable/Disable Position Locks";
  else
    out = GetParamInt(0) != 0 ? "Enable Position Locks" : "Disable Position Locks";
}
int32_t ChgPosLockPhase::GetParmTable(const SettingDef** table, int32_t) { return Answer(kLockTable, table); }
void ChgPosLockPhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  ActiveMain(*this);
  // Unlike a phase that starts out neutral, a new one acts at once: it suppresses the position
  // locks of every tracker on its main object, leaving distances alone.
  SetParamInt(0, 0);
  SetParamInt(1, 1);
  SetParamInt(2, 0);
}
// Shared by the lock and distance getters. A tracker has to belong to the main object, the mode
// must be one of the two known ones, and with p1 at 0 it must also be selected in this phase.
bool ChgPosLockPhase::Affects(int32_t t) const {
  int32_t m = -1;
  if (!doc || GetMainObj(m) < 0 || phkit::TrkObject(*doc, t) != m) return false;
  const int32_t mode = GetParamInt(0);
  if (mode != 0 && mode != 1) return false;
  return GetParamInt(1) != 0 || IsTrackerSel(t);
}
int32_t ChgPosLockPhase::GetTrkAxLock(int32_t t) const {
  if (!Affects(t)) return In().GetTrkAxLock(t);
  // Reintroducing reads the scene's lock and not the input's, so changes made by phases in between
  // are discarded too. The mask keeps the low four bits and leaves out the pegged flag.
  return GetParamInt(0) == 0 ? 0 : (Int(*doc, A_TRACKER, t, TRACKER_AXLOCK, 0) & 0xf);
}
double ChgPosLockPhase::GetTrkDist(int32_t t) const {
  if (GetParamInt(2) == 0 || !Affects(t)) return In().GetTrkDist(t);
  // A distance of 0.0 stands for no distance constraint, which is also how SelTkByTypePhase and
  // TrackerKeepDistPhase read it.
  return GetParamInt(0) == 0 ? 0.0 : phkit::Dbl(*doc, A_TRACKER, t, TRACKER_DIST, 0.0);
}

// ---------------------------------------------------------------- SelTkByTypePhase

int32_t SelTkByTypePhase::GetParmTable(const SettingDef** table, int32_t) { return Answer(kTypeTable, table); }
void SelTkByTypePhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  ActiveMain(*this);
  SetParamInt(0, 0);
  SetParamInt(1, 0);
  // Type 10 with the Set operation makes a new phase select the solved trackers of its main
  // object.
  SetParamInt(2, 10);
}
bool SelTkByTypePhase::Run() {
  int32_t o = -1;
  if (GetMainObj(o) < 0) return false;
  PhaseNode& in = In();
  const int32_t mode = GetParamInt(0), type = GetParamInt(2);
  const bool invert = GetParamInt(1) != 0;
  const std::vector<int32_t> list = MainTrackers(*this, o);
  std::vector<uint8_t> state(list.size(), 0);
  for (size_t i = 0; i < list.size(); ++i) {
    const int32_t t = list[i];
    const bool s = in.IsTrackerSel(t);
    int32_t link = -1;
    bool m = false;
    switch (type) {
      case 0:
        m = true;
        break;
      case 1:
        m = in.GetTrkAxLock(t) != 0;
        break;
      case 2:
        // A distance counts only when there is also a link, since it needs a second tracker to be
        // measured to.
        m = in.GetTrkDist(t) != 0.0 && in.GetTrkLink(link, t) != -1;
        break;
      case 3:
        // Exportable, like the stereo type below, is read from the scene, so phases before this
        // one cannot change the outcome. The remaining types that test a property ask the input.
        m = Int(*doc, A_TRACKER, t, TRACKER_EXPORTABLE, 0) != 0;
        break;
      case 4:
        m = in.GetTrkGotFar(t) != 0;
        break;
      case 5:
        m = in.GetTrkLink(link, t) != -1;
        break;
      case 6:
        // Solved state 2 marks motion-capture trackers. Type 10 accepts any nonzero state, so they
        // match there as well.
        m = in.GetTrkIsSolved(t) == 2;
        break;
      case 7:
        m = in.IsTrkPegged(t) != 0;
        break;
      case 8:
        m = in.GetTrkPolar(t) != 0;
        break;
      case 9:
        m = in.IsTrkSeed(t) != 0;
        break;
      case 10:
        m = in.GetTrkIsSolved(t) != 0;
        break;
      case 11:
        m = Trk(*doc).GetTrkOpposite(t) != -1;
        break;
      case 12:
        m = in.IsTrkSupervised(t) != 0;
        break;
      case 13:
        m = in.GetTrkWantFar(t) != 0;
        break;
      case 14:
        m = in.GetTrkIsZWT(t) != 0;
        break;
      default:  // a type no row of the table stores matches nothing
        m = false;
        break;
    }
    // Inversion applies to the type test before it is combined with the old selection. "Must be"
    // with Invert thus keeps selected trackers that are not of the type, and an unknown type,
    // inverted, matches everything.
    if (invert) m = !m;
    // Any mode besides 1 and 2 acts as Set and ignores the earlier selection.
    state[i] = mode == 1 ? (s || m) : mode == 2 ? (s && m) : m;
  }
  ClearTrackerSel();
  for (size_t i = 0; i < list.size(); ++i) SetTrackerSel(list[i], state[i] != 0);
  return true;
}

// ---------------------------------------------------------------- TrackerKeepDistPhase

int32_t TrackerKeepDistPhase::GetParmTable(const SettingDef** table, int32_t) { return Answer(kDistTable, table); }
void TrackerKeepDistPhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  ActiveMain(*this);
  SetParamInt(0, 1);
  SetParamDouble(1, 1.0);
}
// Replaces a distance constraint by the distance the input's solution already has, times the
// scale. Whenever a condition fails, the input's value is returned unscaled.
double TrackerKeepDistPhase::GetTrkDist(int32_t t) const {
  PhaseNode& in = In();
  const double d = in.GetTrkDist(t);
  int32_t m = -1;
  if (!doc || GetMainObj(m) < 0 || phkit::TrkObject(*doc, t) != m) return d;
  if (GetParamInt(0) != 1 && !in.IsTrackerSel(t)) return d;
  // There is nothing to preserve without a distance, and only state 1 is accepted as solved, which
  // leaves out state 2. A tracker locked on X, Y and Z (7) also keeps its given distance.
  if (d == 0.0 || in.GetTrkIsSolved(t) != 1 || (in.GetTrkAxLock(t) & 7) == 7) return d;
  int32_t l = -1;
  in.GetTrkLink(l, t);
  // The other end must be a valid tracker on the same object and solved in the same way, or the
  // two positions could not be compared.
  if (!phkit::RowOk(*doc, A_TRACKER, l) || phkit::TrkObject(*doc, l) != m || in.GetTrkIsSolved(l) != 1) return d;
  Vector a, b;
  in.GetTrkSolved(a, t);
  in.GetTrkSolved(b, l);
  // Solved positions (0,0,0) and (3,4,0) are 5 apart, so a scaling of 0.5 returns 2.5, whatever
  // the input's distance was.
  return (a - b).Length() * GetParamDouble(1);
}
