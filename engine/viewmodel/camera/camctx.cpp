/*
 * Answers the camera view's context menu from the document: which items are checked or greyed,
 * what a chosen item changes, and which objects are listed. Commands and states both rest on one
 * reduction of the selected trackers to a common value, with -1 for mixed and -2 for nothing to
 * read, so a toggle acts on the same value the menu shows. The static item tables tie menu ids to
 * flag bits, control ids, type numbers and lock values, and the label, the command, the state and
 * the id list all search them. Tracker and mesh changes run between BeginUndo and AcceptUndo,
 * while burn-in settings are written straight to the UI state.
 */
#include "viewmodel/camera/camctx.h"

#include <algorithm>
#include <climits>

#include "commands/cmdids.h"
#include "foundation/str.h"
#include "mesh/meshaxs.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/objtab.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "tracking/runtrk.h"
#include "tracking/trkaxs.h"
#include "viewmodel/base/uistate.h"

namespace {

// Copies the selection into a vector of its own, so a loop that edits trackers does not depend on
// the selection staying unchanged meanwhile.
std::vector<int32_t> Selected(SceneDoc& doc) {
  TrkAxs& axs = Trk(doc);
  std::vector<int32_t> out;
  for (int32_t i = 0; i < axs.NSelected(); ++i) out.push_back(axs.NthSelected(i));
  return out;
}

// These ids are read only from trackers that are not locked. The locked flag itself must stay out
// of this list, or a locked tracker could never report 1 for it.
bool SkipsLocked(int32_t id) {
  return id == CAMSEL_ENABLED || id == CAMSEL_BACKWARDS || id == CAMSEL_KEYED || id == CAMSEL_TYPE ||
         id == CAMSEL_CLIFF || id == CAMSEL_HAND;
}

// Reads one attribute of tracker t as a number. Enabled, keyed and hand-animated depend on frame
// f; the others are read without it. False means the id is unknown and v is unwritten.
bool ValueOf(SceneDoc& doc, int32_t id, int32_t t, int32_t f, int32_t& v) {
  TrkAxs& axs = Trk(doc);
  switch (id) {
    case CAMSEL_ENABLED: v = axs.IsTrkEnabled(t, f) ? 1 : 0; return true;
    case CAMSEL_BACKWARDS: v = TrackerRow(doc, t).Int(TRACKER_BWD, 0); return true;
    case CAMSEL_LOCKED: v = TrackerRow(doc, t).Int(TRACKER_DONE, 0); return true;
    case CAMSEL_KEYED: v = axs.IsTrkKeyed(t, f) ? 1 : 0; return true;
    case CAMSEL_SEED: v = TrackerRow(doc, t).Int(TRACKER_ISSEED, 0); return true;
    // The lock word carries two things: the low four bits are the axis locks and bit 0x10 is the
    // pegged state. A word of 0x1C reads as 12 here and as 1 for CAMSEL_PEGGED.
    case CAMSEL_AXLOCK: v = TrackerRow(doc, t).AxisLocks() & 0xF; return true;
    case CAMSEL_FAR: v = TrackerRow(doc, t).Int(TRACKER_WANTFAR, 0); return true;
    case CAMSEL_TYPE: v = axs.GetTrkType(t); return true;
    case CAMSEL_EXPORTABLE: v = TrackerRow(doc, t).Int(TRACKER_EXPORTABLE, 1); return true;
    case CAMSEL_ZWT: v = TrackerRow(doc, t).Int(TRACKER_ISZWT, 0); return true;
    case CAMSEL_PEGGED: v = (TrackerRow(doc, t).AxisLocks() & 0x10) ? 1 : 0; return true;
    case CAMSEL_CLIFF: v = TrackerRow(doc, t).Int(TRACKER_CLIFF, 0); return true;
    case CAMSEL_HAND: v = axs.IsTrkHandAnimated(t, f) ? 1 : 0; return true;
    default: return false;
  }
}

// Ties a menu item to one bit of one of the two flag words; the item is checked while that bit is
// set.
struct FlagItem {
  int32_t id;
  int32_t word;  // 0 view_flags, 1 taffy_flags
  uint32_t bit;
};
const FlagItem kFlagItems[] = {
    {IDM_VIEW_IMAGE, 0, 512},        {IDM_VIEW_TRACKERS, 0, 32},     {IDM_VIEW_ONLYTHIS, 0, 1024},
    {IDM_VIEW_TRAILS, 0, 256},       {IDM_VIEW_SHOWPTS, 0, 4},       {IDM_VIEW_SHOWSEEDS, 0, 8},
    {IDM_VIEW_SHOWSEL, 0, 1},        {IDM_VIEW_SOLID, 0, 16},        {IDM_VIEW_OUTLSOLID, 0, 0x100000},
    {IDM_VIEW_TOON, 0, 0x200000},    {IDM_VIEW_LENSGRID, 0, 0x10000}, {IDM_VIEW_SPLINES, 0, 0x800000},
    {IDM_VIEW_ONLYSELSPL, 0, 4096},  {IDM_VIEW_TKNAME, 1, 2},        {IDM_VIEW_ALLTKNAME, 1, 1},
    {IDM_VIEW_SELTKNAME, 1, 4},      {IDM_VIEW_INCLDOTS, 1, 16},     {IDM_VIEW_TKASDOTS, 1, 32},
    {IDM_VIEW_RADAR, 1, 512},        {IDM_VIEW_XHAIRS, 1, 8192},     {IDM_VIEW_PLNPYRAM, 1, 4096},
    {IDM_VIEW_ONLYVIS3D, 1, 0x4000}, {IDM_VIEW_SHOWSTLINKS, 1, 1024}, {IDM_VIEW_ONLYSELECTED, 1, 2048},
};

// Items checked by a control value of the selection.
struct ValueItem {
  int32_t id;
  int32_t control;
};
// For these items the common value is handed on as the state without conversion, so -2 from an
// empty selection greys them directly.
const ValueItem kValueItems[] = {
    {IDM_TRK_ENABLED, CAMSEL_ENABLED},   {IDM_TRK_DONE, CAMSEL_LOCKED},     {IDM_TRK_KEY, CAMSEL_KEYED},
    {IDM_TRK_BACKWARDS, CAMSEL_BACKWARDS}, {IDM_TRK_ZWT, CAMSEL_ZWT},       {IDM_TRK_SEED, CAMSEL_SEED},
    {IDM_TRK_PEGGED, CAMSEL_PEGGED},     {IDM_TRK_FAR_HORIZON, CAMSEL_FAR}, {IDM_TRK_EXPORTABLE, CAMSEL_EXPORTABLE},
    {IDM_TRK_CLIFFHANGER, CAMSEL_CLIFF}, {IDM_TRK_HAND_ANIMATED, CAMSEL_HAND},
};

// The position in this array is the tracker type number that is stored and compared, so the order
// must not change. The loops that search it by index run to 5 and must follow its length.
const int32_t kTypeItems[] = {IDM_TRK_PATTERN_MATCH, IDM_TRK_BLACK_SPOT, IDM_TRK_WHITE_SPOT, IDM_TRK_SYMMETRIC_SPOT,
                              IDM_TRK_PLANAR};

// Axis-lock items checked by a whole value, and the three bit items.
const std::pair<int32_t, int32_t> kLockValues[] = {
    {IDM_TRK_UNCONSTRAINED, 0}, {IDM_TRK_AT_ORIGIN, 15},        {IDM_TRK_LOCKED_SPINNERS, 7},
    {IDM_TRK_ON_FLOOR, 12},     {IDM_TRK_ON_LEFT_RIGHT_AXIS, 14}, {IDM_TRK_ON_FRONT_BACK_AXIS, 13},
    {IDM_TRK_ON_VERTICAL_AXIS, 11},
};
// Unlike the whole values above, these items each flip one bit and leave the other three alone, so
// several can be checked together.
const std::pair<int32_t, int32_t> kLockBits[] = {
    {IDM_TRK_SIDE_LOCKED, 1}, {IDM_TRK_DEPTH_LOCKED, 2}, {IDM_TRK_HEIGHT_LOCKED, 4}};

int32_t Checked(bool on) { return on ? 1 : 0; }

}  // namespace

// Folds the selection into one value, with -2 doubling as "no value seen yet". Trackers with 1, 1,
// 0 give -1 at the third, and 1, 1 give 1. An empty selection never enters the loop and leaves -2.
int32_t CamSelTrkValue(SceneDoc& doc, bool showsActive, int32_t id, int32_t frame) {
  if (!showsActive) return -2;
  int32_t common = -2;
  for (const int32_t t : Selected(doc)) {
    if (SkipsLocked(id) && TrackerRow(doc, t).Locked()) continue;
    int32_t v = 0;
    if (!ValueOf(doc, id, t, frame, v)) return -2;
    if (common == -2)
      common = v;
    else if (common != v)
      return -1;
  }
  return common;
}

// Choosing a whole value that is already set clears the locks, so the item works as a toggle. With
// old 0x1C the mask leaves 12: the on-floor item (12) gives 0, the at-origin item gives 15. A bit
// item flips its bit: old 5 with the side item gives 4.
int32_t CamAxisLockValue(int32_t id, int32_t old) {
  old &= 0xF;
  for (const auto& [item, value] : kLockValues)
    if (item == id) return value == 0 ? 0 : (old == value ? 0 : value);
  for (const auto& [item, bit] : kLockBits)
    if (item == id) return old ^ bit;
  return -1;
}

// Also serves as the test of whether an id is a tracker command at all: an empty label makes
// CamTrackerMenuCommand decline it. A new command therefore needs a label here before its case can
// run.
const char* CamTrackerCommandLabel(int32_t id) {
  switch (id) {
    case IDM_TRK_SEED: return "Seed tracker";
    case IDM_TRK_PEGGED: return "Pegged tracker";
    case IDM_TRK_FAR_HORIZON: return "Far horizon point";
    case IDM_TRK_EXPORTABLE: return "Exportable";
    case IDM_TRK_CLIFFHANGER: return "Cliffhanger";
    default: break;
  }
  for (const int32_t t : kTypeItems)
    if (t == id) return "Tracker Type";
  // With old 0 every lock item yields 0 or more, and only an id in neither lock table yields -1.
  if (CamAxisLockValue(id, 0) >= 0) return "Tracker Axis Locks";
  return "";
}

// Ownership is tested before the view, so an id that is not a tracker command is passed on as
// CAMCMD_NOT_MINE even when the view does not show the active object. Both early returns come
// before BeginUndo, so no undo step is left open.
CamCmdResult CamTrackerMenuCommand(SceneDoc& doc, bool showsActive, int32_t id) {
  const char* label = CamTrackerCommandLabel(id);
  if (!*label) return CAMCMD_NOT_MINE;
  if (!showsActive) return CAMCMD_REFUSED;
  TrkAxs& axs = Trk(doc);
  const int32_t f = doc.currentFrame;
  const std::vector<int32_t> sel = Selected(doc);
  // Stays -1 unless the id is a type item. The default case below relies on that: a labelled id
  // with no case of its own and no type can only be an axis lock.
  int32_t type = -1;
  for (int32_t i = 0; i < 5; ++i)
    if (kTypeItems[i] == id) type = i;
  doc.BeginUndo();
  switch (id) {
    case IDM_TRK_SEED: {
      // Anything below 1 turns the flag on for the whole selection: 0 for all off, -1 for mixed.
      // Only a selection that is entirely on is turned off, so trackers with 1 and 0 both become
      // 1, and a second use makes both 0.
      const int32_t v = CamSelTrkValue(doc, true, CAMSEL_SEED, f) < 1 ? 1 : 0;
      for (const int32_t t : sel) TrackerEdit(doc, t).SetIsSeed(v != 0);
      break;
    }
    case IDM_TRK_PEGGED: {
      const bool on = CamSelTrkValue(doc, true, CAMSEL_PEGGED, f) < 1;
      for (const int32_t t : sel) axs.SetTrkPegged(t, on);
      break;
    }
    case IDM_TRK_FAR_HORIZON: {
      const int32_t v = CamSelTrkValue(doc, true, CAMSEL_FAR, f) < 1 ? 1 : 0;
      for (const int32_t t : sel) TrackerEdit(doc, t).SetWantFar(v != 0);
      break;
    }
    case IDM_TRK_EXPORTABLE: {
      const int32_t v = CamSelTrkValue(doc, true, CAMSEL_EXPORTABLE, f) < 1 ? 1 : 0;
      for (const int32_t t : sel) TrackerEdit(doc, t).SetExportable(v != 0);
      break;
    }
    case IDM_TRK_CLIFFHANGER: {
      // Locked trackers have no say in the common value, yet the resulting setting is applied to
      // every selected tracker. If all are locked the value is -2, which counts as below 1 and
      // chooses on.
      const bool on = CamSelTrkValue(doc, true, CAMSEL_CLIFF, f) < 1;
      for (const int32_t t : sel) axs.SetTrkCliffhanger(t, on);
      break;
    }
    default:
      if (type >= 0) {
        for (const int32_t t : sel) {
          // The type is set first so that the tracking call at the current frame works with the
          // new one.
          axs.SetTrkType(t, type);
          TrackTrkFrame(axs, t, f, nullptr, nullptr);
        }
      } else {
        for (const int32_t t : sel) {
          const int32_t old = TrackerRow(doc, t).AxisLocks();
          // Each tracker toggles from its own word, not from a common value. Masking with ~0xF
          // keeps the higher bits, the pegged bit among them: old 0x13 with the on-floor item
          // becomes 0x10 | 12 = 0x1C.
          axs.SetTrkAxisLock(t, (old & ~0xF) | CamAxisLockValue(id, old));
        }
      }
      break;
  }
  doc.AcceptUndo(label);
  return CAMCMD_DONE;
}

bool CamBurninCommand(SceneDoc& doc, int32_t id) {
  switch (id) {
    case IDM_PERSP_BURN_FRAMENO: UiState(doc).burnin_mode = 0; break;
    case IDM_PERSP_BURN_FORCEMATCH: UiState(doc).burnin_mode = 1; break;
    case IDM_PERSP_BURN_TSTAMP: UiState(doc).burnin_mode = 2; break;
    case IDM_PERSP_BURN_TCODE: UiState(doc).burnin_mode = 3; break;
    // Returns at once, because the line after the switch would set the bit again just after it was
    // toggled off.
    case IDM_PERSP_BURN_CAMERA: UiState(doc).burnin_when ^= kBurninCamera; return true;
    default: return false;
  }
  // Reached only by the four mode items: picking a mode also turns burn-in on for the camera view.
  UiState(doc).burnin_when |= kBurninCamera;
  return true;
}

// Looks the id up in stages, from plain document and UI settings to values drawn from the
// selection. The returns use the comma operator: state is assigned, then true is returned. For an
// unknown id state is left unwritten.
bool CamMenuState(SceneDoc& doc, bool showsActive, bool createOn, int32_t id, int32_t& state) {
  const int32_t f = doc.currentFrame;
  if (id == IDM_TRK_CREATE_TRACKERS) return state = Checked(createOn), true;
  for (const FlagItem& it : kFlagItems)
    if (it.id == id) return state = Checked(((it.word ? UiState(doc).taffy_flags : UiState(doc).view_flags) & it.bit) != 0), true;
  switch (id) {
    case IDM_VPT_LOCKSEL: return state = Checked(UiState(doc).should_lock != 0), true;
    case IDM_TRACK_STOP_AUTOKEY: return state = Checked(UiState(doc).stop_on_autokey != 0), true;
    case IDM_TRACK_PREROLL: return state = Checked(UiState(doc).preroll != 0), true;
    case IDM_TRACK_ZWTCALC: return state = Checked(Trk(doc).enable_zwt_calc != 0), true;
    case IDM_TRACK_PAN2FOLLOW: return state = Checked(UiState(doc).panToFollow == 1), true;
    case IDM_TRACK_PAN2FOLLOW3D: return state = Checked(UiState(doc).panToFollow == 2), true;
    case IDM_TRACK_GENNONE: return state = Checked(UiState(doc).autogen_mode == 0), true;
    case IDM_TRACK_GENZWT: return state = Checked(UiState(doc).autogen_mode == 1), true;
    case IDM_TRACK_GENALL: return state = Checked(UiState(doc).autogen_mode == 2), true;
    case IDM_TRACK_AUTOSMOOTH: return state = Checked(UiState(doc).autosmooth != 0), true;
    case IDM_PERSP_BURN_CAMERA: return state = Checked((UiState(doc).burnin_when & kBurninCamera) != 0), true;
    case IDM_PERSP_BURN_FRAMENO: return state = Checked(UiState(doc).burnin_mode == 0), true;
    case IDM_PERSP_BURN_FORCEMATCH: return state = Checked(UiState(doc).burnin_mode == 1), true;
    case IDM_PERSP_BURN_TSTAMP: return state = Checked(UiState(doc).burnin_mode == 2), true;
    case IDM_PERSP_BURN_TCODE: return state = Checked(UiState(doc).burnin_mode == 3), true;
    case IDM_TRACK_COMBINE:
      // Zero here means usable but unchecked; combining needs at least two selected trackers.
      return state = (showsActive && Trk(doc).NSelected() >= 2) ? 0 : -2, true;
    case IDM_TRK_DELETE_SELECTED:
      return state = (showsActive && Trk(doc).NSelected() >= 1) ? 0 : -2, true;
    case IDM_TRK_UNKEY: {
      // The inverse of the key item: keyed 1 gives 0 and unkeyed 0 gives 1. Negative values are
      // passed through, since 1 - k would turn -2 into 3.
      const int32_t k = CamSelTrkValue(doc, showsActive, CAMSEL_KEYED, f);
      return state = k < 0 ? k : 1 - k, true;
    }
    case IDM_TRK_TRUNCATE_KEYS:
    case IDM_TRK_EXACT_KEY_3D:
    case IDM_TRK_FINALIZE:
      // Only tests whether there is a tracker to act on. As keyed skips locked trackers, a
      // selection of locked ones alone greys these items too.
      return state = CamSelTrkValue(doc, showsActive, CAMSEL_KEYED, f) == -2 ? -2 : 0, true;
    default: break;
  }
  for (const ValueItem& it : kValueItems)
    if (it.id == id) return state = CamSelTrkValue(doc, showsActive, it.control, f), true;
  for (int32_t i = 0; i < 5; ++i)
    if (kTypeItems[i] == id) {
      // Mixed types give -1, which matches no index, so all five items stay usable and unchecked.
      const int32_t v = CamSelTrkValue(doc, showsActive, CAMSEL_TYPE, f);
      return state = v == -2 ? -2 : Checked(v == i), true;
    }
  // Read once for both lock tables. A common value of 15 checks the at-origin item and also the
  // side, depth and height items.
  const int32_t lock = CamSelTrkValue(doc, showsActive, CAMSEL_AXLOCK, f);
  for (const auto& [item, value] : kLockValues)
    if (item == id) return state = lock == -2 ? -2 : Checked(lock == value), true;
  // The test for lock > 0 is needed because a mixed selection gives -1, whose bits are all set and
  // would check every bit item.
  for (const auto& [item, bit] : kLockBits)
    if (item == id) return state = lock == -2 ? -2 : Checked(lock > 0 && (lock & bit) != 0), true;
  return false;
}

// Built once on first use. Ids handled by name in CamMenuState are listed by hand and must be
// added here with each new case; the table items follow their tables by themselves.
const std::vector<int32_t>& CamMenuStateIds() {
  static const std::vector<int32_t> ids = [] {
    std::vector<int32_t> v{IDM_TRK_CREATE_TRACKERS, IDM_VPT_LOCKSEL, IDM_TRACK_STOP_AUTOKEY, IDM_TRACK_PREROLL,
                           IDM_TRACK_ZWTCALC, IDM_TRACK_PAN2FOLLOW, IDM_TRACK_PAN2FOLLOW3D, IDM_TRACK_GENNONE,
                           IDM_TRACK_GENZWT, IDM_TRACK_GENALL, IDM_TRACK_AUTOSMOOTH, IDM_PERSP_BURN_CAMERA,
                           IDM_PERSP_BURN_FRAMENO, IDM_PERSP_BURN_FORCEMATCH, IDM_PERSP_BURN_TSTAMP,
                           IDM_PERSP_BURN_TCODE, IDM_TRACK_COMBINE, IDM_TRK_DELETE_SELECTED, IDM_TRK_UNKEY,
                           IDM_TRK_TRUNCATE_KEYS, IDM_TRK_EXACT_KEY_3D, IDM_TRK_FINALIZE};
    for (const FlagItem& it : kFlagItems) v.push_back(it.id);
    for (const ValueItem& it : kValueItems) v.push_back(it.id);
    for (const int32_t t : kTypeItems) v.push_back(t);
    for (const auto& p : kLockValues) v.push_back(p.first);
    for (const auto& p : kLockBits) v.push_back(p.first);
    return v;
  }();
  return ids;
}

std::vector<std::pair<int32_t, std::string>> CamObjectMenuItems(SceneDoc& doc) {
  std::vector<std::pair<int32_t, std::string>> out;
  if (!SceneTableAt(doc, A_OBJECT)) return out;
  // Limits the rows to 1000 so that no id passes kCamObjectMenuLast.
  const int32_t n = std::min(TableRows(doc, A_OBJECT), kCamObjectMenuLast - kCamObjectMenuFirst + 1);
  auto exists = [&](int32_t o) { return RowExists(doc, A_OBJECT, o); };
  auto name = [&](int32_t o) {
    Str s;
    GetObjName(doc, o, s);
    return std::string(s.Text());
  };
  // With parents 0, 0, 2, 0 for rows 0 to 3, the ids come out as 50000, 50001, 50003, 50002: each
  // object that is its own parent, then its children in row order. The id carries the row, not the
  // position in the menu.
  for (int32_t c = 0; c < n; ++c) {
    if (!exists(c) || ObjAttrInt(doc, c, OBJ_PARENT, c) != c) continue;
    out.emplace_back(kCamObjectMenuFirst + c, name(c));
    for (int32_t o = 0; o < n; ++o)
      if (o != c && exists(o) && ObjAttrInt(doc, o, OBJ_PARENT, o) == c)
        out.emplace_back(kCamObjectMenuFirst + o, name(o));
  }
  return out;
}

void CamToggleMeshSelection(SceneDoc& doc, int32_t mesh) {
  doc.BeginUndo();
  zv::SelectMesh(doc, mesh, !zv::IsMeshSelected(doc, mesh));
  doc.AcceptUndo("Toggle Mesh Selection");
}
