/*
 * Turns the GeoHTrack panel's controls into document edits and works out what those controls
 * should show. Controls are numbered 0 to 6 and mapped to solver channels by the scene's axis
 * setting, so locks, values and key lookups must go through that mapping. Edits run inside an undo
 * step, usually followed by a retrack of the affected object in the same step, and then Tail
 * flushes mesh caches and refreshes. Spinner drags instead keep one undo group open across
 * notifications, with the caller's GeoHPanelDrag remembering which spinner owns it. The vertex
 * weight map functions at the end serve a dialog and answer with an outcome for the window to act
 * on.
 */
#include "viewmodel/panels/geohpanel.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_set>
#include <vector>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "foundation/str.h"
#include "geoh/geohmap.h"
#include "geoh/geohnode.h"
#include "geoh/geohops.h"
#include "geoh/geohunwrap.h"
#include "imageio/stills.h"
#include "imaging/image.h"
#include "prefs/prefs.h"
#include "scene/objects.h"
#include "scene/scnattr.h"
#include "scenedb/shotattr.h"

#include "geoh/geohview.h"
#include "geoh/jeosolve.h"
#include "scene/doc.h"
#include "scene/geohkeys.h"
#include "scene/geohobj.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "viewmodel/base/dlgstep.h"
#include "viewmodel/base/uistate.h"

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180.0;
// Row by axis setting (zero or not), column by control. Controls 1 and 2 trade channels when the
// setting is nonzero; pan, tilt and roll (3, 4, 5) go to channels 5, 3 and 4 in both rows.
constexpr int32_t kChannelOf[2][kGeoHPanelValues] = {{0, 1, 2, 5, 3, 4, 6}, {0, 2, 1, 5, 3, 4, 6}};

bool IsObjectRow(const SceneDoc& doc, int32_t o) { return o >= 0 && o < TableRows(doc, A_OBJECT); }

}  // namespace

// Answers -1 for a control outside 0 to 6, which GeoHPanelApplyValue tests before it uses the
// channel.
int32_t GeoHPanelChannelForAxes(int32_t sceneAxes, int32_t control) {
  if (control < 0 || control >= kGeoHPanelValues) return -1;
  return kChannelOf[sceneAxes != 0 ? 1 : 0][control];
}

int32_t GeoHPanelChannel(const SceneDoc& doc, int32_t control) {
  return GeoHPanelChannelForAxes(SceneRow(doc).Int(SCENE_AXES, 0), control);
}

// Positions and distance step by half a percent of the world size, so a world size of 200 gives a
// step of 1. Angles are in radians with a quarter-degree step; tilt stops at 175 degrees either
// way, and distance cannot go below 0.
GeoHSpinnerSetup GeoHPanelSpinnerSetup(int32_t control, double worldSize) {
  const double step = 0.005 * worldSize;
  switch (control) {
    case 0:
    case 1:
    case 2: return {3, -1e30, 0, 1e30, step};
    case 3: return {4, -1000 * kDeg, 0, 1000 * kDeg, 0.25 * kDeg};
    case 4: return {4, -175 * kDeg, 0, 175 * kDeg, 0.25 * kDeg};
    case 5: return {4, -1000 * kDeg, 0, 1000 * kDeg, 0.25 * kDeg};
    case 6: return {3, 0, 0, 1e30, step};
    default: return {1, 0, 0, 1000, 1};
  }
}

// Climbs from the active object to the top of its parent chain and reads the world size there. The
// set of visited rows ends the climb if the parents form a loop. The result is 0 when there is no
// such object or it has no world size.
double GeoHPanelWorldSize(const SceneDoc& doc) {
  std::unordered_set<int32_t> seen;
  int32_t o = doc.activeObject;
  while (IsObjectRow(doc, o) && seen.insert(o).second) {
    const int32_t p = ObjectRow(doc, o).Int(OBJ_PARENT, 0);
    if (p == o || !IsObjectRow(doc, p)) break;
    o = p;
  }
  if (!IsObjectRow(doc, o) || !ObjectRow(doc, o).HasWorldSize()) return 0.0;
  return ObjectRow(doc, o).Dbl(OBJ_WLDSZ, 0.0);
}

GeoHShotShown GeoHPanelShotShown(const SceneDoc& doc) {
  GeoHShotShown s;
  s.backwards = SceneRow(doc).Int(SCENE_GEOHBWD, 0) != 0;
  const ShotRow shot(doc, doc.activeShot);
  s.channel = shot.Int(SHOT_GEOHCHAN, 0);
  s.alphaPolarity = shot.Int(SHOT_SETTING116, 0);
  return s;
}

// Without a valid object the default state goes back untouched. Otherwise this gathers the values
// for the view mode once and derives each control's lock, enable, grey and keyed flags from the
// mode, the frame's key and the channel's lock.
GeoHPanelState GeoHPanelRefreshState(SceneDoc& doc, int32_t object, int32_t frame, int32_t mode) {
  GeoHPanelState s;
  if (!IsObjectRow(doc, object)) return s;
  s.haveObject = true;
  s.modeEnabled = true;
  const bool keyFrame = FindGeoHKeyFrame(doc, object, frame) >= 0;
  s.keyEnabled = true;
  s.keyChecked = keyFrame;
  s.keyEveryEnabled = true;
  s.keyEvery = GetGeoHKeyEvery(doc, object);
  double values[kGeoHChannels] = {};
  GetGeoHChannelValues(doc, mode, object, frame, values);
  const double worldSize = GeoHPanelWorldSize(doc);
  for (int32_t i = 0; i < kGeoHPanelValues; ++i) {
    const int32_t c = GeoHPanelChannel(doc, i);
    const bool locked = IsGeoHChannelLocked(doc, object, c, frame);
    s.lockEnabled[i] = true;
    s.lockChecked[i] = locked;
    const GeoHSpinnerSetup setup = GeoHPanelSpinnerSetup(i, worldSize);
    // The values are indexed by channel, not by control, and are clamped for display only.
    s.value[i] = std::clamp(values[c], setup.minimum, setup.maximum);
    // The distance entry follows its own lock only.
    const bool showsLock = i == 6 ? locked : keyFrame || locked;
    s.valueGreyed[i] = i == 6 && mode >= GEOHVIEW_PIVOTPARENT;
    // In the joints-and-locks mode an entry can be edited only where a lock shows. On a key frame
    // with nothing locked, control 2 is enabled but control 6, the distance, is not.
    s.valueEnabled[i] = !s.valueGreyed[i] && mode != GEOHVIEW_JOINTS && mode != GEOHVIEW_WORLD &&
                        !(mode == GEOHVIEW_JOINTSLOCKS && !showsLock);
    const bool lockValues = mode == GEOHVIEW_LOCKS || (mode == GEOHVIEW_JOINTSLOCKS && showsLock);
    // The keyed mark appears only where the entry stands for a lock value, and only if that
    // channel has a key on this very frame.
    s.valueKeyed[i] = !s.valueGreyed[i] && lockValues && FindGeoHChannelKey(doc, object, c, frame) >= 0;
  }
  s.swatchEnabled = true;
  s.swatchColor = ObjectRow(doc, object).Int(OBJ_COLOR, 0);
  // For an object that is not a GeoH object the Done switch keeps its defaults.
  if (IsGeoHObject(doc, object)) {
    s.doneEnabled = true;
    s.doneChecked = IsGeoHObjectLocked(doc, object);
  }
  s.affectEnabled = true;
  s.affectChecked = GeoHAffectsParent(doc, object, frame);
  s.advancedEnabled = true;
  // Lights the Advanced button when at least one of these four options is set, so a non-default
  // option is noticeable with the menu closed.
  s.advancedLit = GetGeoHCareful(doc, object) != 0 || GetGeoHFine(doc, object) != 0 ||
                  GetGeoHSpinny(doc, object) != 0 || GetGeoHUnbound(doc, object) != 0;
  s.vtxMapsEnabled = true;
  return s;
}

const char* GeoHPanelValueUndoName(int32_t control) {
  static const char* const kNames[kGeoHPanelValues] = {
      "Set key on geo X",    "Set key on geo Y",    "Set key on geo Z",       "Set key on geo pan",
      "Set key on geo tilt", "Set key on geo roll", "Set key on geo distance"};
  return control >= 0 && control < kGeoHPanelValues ? kNames[control] : "";
}

std::string GeoHPanelApplyValue(SceneDoc& doc, int32_t control, int32_t object, int32_t frame, int32_t mode,
                                double value) {
  if (!IsObjectRow(doc, object)) return {};
  const int32_t c = GeoHPanelChannel(doc, control);
  std::string status;
  // The channel test must come first so that -1 never reaches SetGeoHChannelValue. A refused value
  // is reported in words, for example "Could NOT Set key on geo pan".
  if (c < 0 || !SetGeoHChannelValue(doc, mode, c, object, frame, value, UiState(doc).lock_children != 0))
    status = std::string("Could NOT ") + GeoHPanelValueUndoName(control);
  // Tracks the frame whether or not the value was accepted. No undo step is opened here;
  // GeoHPanelSpinnerNotify has one open when it calls.
  GeoHTrackFrame(doc, object, frame, -99, false);
  return status;
}

// ---------------------------------------------------------------- commands

namespace {

// The object and every GeoH ancestor (a parent cycle stops at the first
// object met again), the object first.
std::vector<int32_t> GeoHAncestry(const SceneDoc& doc, int32_t obj) {
  // The last element is the topmost ancestor, which the Affects Parent command uses as the place
  // to retrack from. An object without a parent gives a chain of just itself.
  std::vector<int32_t> chain{obj};
  std::unordered_set<int32_t> met{obj};
  for (int32_t p = GetGeoHParent(doc, obj); p >= 0 && met.insert(p).second; p = GetGeoHParent(doc, p))
    chain.push_back(p);
  return chain;
}

// Ends the commands, including those that changed nothing.
void Tail(SceneDoc& doc) {
  FlushMeshCaches(doc);
  RefreshAfterCommand(doc);
}

bool ShotOk(const SceneDoc& doc) { return doc.activeShot >= 0 && doc.activeShot < TableRows(doc, A_SHOT); }

void Retrack(SceneDoc& doc, int32_t obj) { GeoHTrackFrame(doc, obj, doc.currentFrame, -99, true); }

}  // namespace

int32_t GeoHPanelViewMode() { return CurrentGeoHViewMode(); }
int32_t GeoHPanelViewModeCount() { return kGeoHViewModes; }
const char* GeoHPanelViewModeName(int32_t mode) {
  return mode >= 0 && mode < kGeoHViewModes ? kGeoHViewModeNames[mode] : "";
}

namespace {

// A joint's lock switch; a right click deletes (Shift: truncates, Control: all) its lock keys.
void JointLockCommand(SceneDoc& doc, int32_t object, int32_t id, bool on, bool rightClick, int32_t mods) {
  const int32_t frame = doc.currentFrame;
  const bool shift = (mods & kGeoHShift) != 0, ctrl = (mods & kGeoHCtrl) != 0;
  // The lock switches' ids must run without gaps from IDC_GEOH_X in control order for this
  // subtraction to hold.
  const int32_t c = GeoHPanelChannel(doc, id - IDC_GEOH_X);
  if (!rightClick) {
    RunUndoStep(doc, "Set GeoHTrack joint locked", [&] {
      SetGeoHChannelLocked(doc, object, c, frame, on);
      Retrack(doc, object);
    });
    return;
  }
  // Control wins when both modifiers are held: 8 deletes all lock keys, 4 truncates and 0 deletes
  // the one at the frame.
  const int32_t mode = ctrl ? 8 : shift ? 4 : 0;
  const char* name = ctrl    ? "Delete all locked keys on joint"
                     : shift ? "Truncate locked keys on joint"
                             : "Delete locked key on joint";
  RunUndoStep(doc, name, [&] {
    RemoveGeoHLockKeys(doc, object, c, frame, mode);
    Retrack(doc, object);
  });
}

// The Key switch: keys at the frame (with the ancestors' unless Control); a
// right click clears the key frames (Shift: from the frame on).
void KeyFrameCommand(SceneDoc& doc, int32_t object, bool on, bool rightClick, int32_t mods) {
  const int32_t frame = doc.currentFrame;
  const bool shift = (mods & kGeoHShift) != 0, ctrl = (mods & kGeoHCtrl) != 0;
  if (rightClick) {
    RunUndoStep(doc, "Clear GeoHTrack 'Key' frames", [&] {
      ClearGeoHKeyFrames(doc, object, frame, shift ? 4 : 0);
      Retrack(doc, object);
    });
    return;
  }
  RunUndoStep(doc, on ? "Set GeoHTrack Keys" : "Remove GeoHTrack Keys", [&] {
    SetGeoHKeys(doc, object, frame, on, !ctrl);
    // Setting keys without Control also keys each ancestor, and top ends as the highest one, so
    // the retrack starts there. With object 7 under 4 under 2, keys go on 7, 4 and 2, and 2 is
    // retracked. Removing keys, or holding Control, retracks just the object.
    int32_t top = object;
    if (on && !ctrl)
      for (int32_t a : GeoHAncestry(doc, object))
        if (a != object) SetGeoHKeys(doc, a, frame, true, false), top = a;
    Retrack(doc, top);
  });
}

}  // namespace

GeoHPanelOutcome GeoHPanelCommand(SceneDoc& doc, int32_t object, int32_t id, int32_t value, bool rightClick,
                                  int32_t mods) {
  GeoHPanelOutcome out;
  const bool have = IsObjectRow(doc, object);
  const int32_t frame = doc.currentFrame;
  // The seven joint locks are taken as an id range ahead of the switch, since they share one
  // handler.
  if (id >= IDC_GEOH_X && id <= IDC_GEOH_DIST) {
    if (have) JointLockCommand(doc, object, id, value != 0, rightClick, mods);
    Tail(doc);
    return out;
  }
  switch (id) {
    case IDC_TRK_DELETE: DoControlCommand(doc, IDM_EDIT_DELETE, 0); break;
    case IDC_GEOH_CHANNEL:
      if (ShotOk(doc))
        RunUndoStep(doc, "Set GeoHTrack Channel", [&] {
          ShotEdit(doc, doc.activeShot).SetGeoHChannel(value);
          // A shot-wide change can affect more than the selected object, so everything is tracked
          // again; playback is stopped if that call reports a positive count.
          if (GeoHTrackAll(doc, frame, -99) > 0) StopPlayback(doc);
        });
      break;
    case IDC_GEOH_DONE:
      if (have && IsGeoHObject(doc, object))
        RunUndoStep(doc, "Set GeoHTrack done", [&] {
          // Declared outside the if so that whatever tree it comes to own is still alive while
          // SetLockedTree runs.
          std::unique_ptr<GeoHNode> root;
          if (GeoHNode* n = BuildGeoHierarchy(doc, object, root)) n->SetLockedTree(value != 0 ? 1 : 0);
        });
      break;
    case IDC_GEOH_COLOR:
      if (have)
        RunUndoStep(doc, "Set Object Color", [&] {
          // A right click goes back to the preferred mesh colour and ignores value.
          ObjectEdit(doc, object).SetColor(rightClick ? PrefColor(PREFCOLOR_OBJECT_MESH) : value);
        });
      break;
    case IDC_GEOH_BACKWARDS:
      RunUndoStep(doc, "Set GeoHTrack Direction for scene", [&] {
        SetGeoHDirection(doc, value != 0);
        if (GeoHTrackAll(doc, frame, -99) > 0) StopPlayback(doc);
      });
      // Playback direction follows tracking direction. Taking the magnitude first makes this
      // repeatable: a rate of -2 stays -2 when backwards is set again and becomes 2 when it is
      // cleared.
      MenuStateOf(doc).pbrate = value != 0 ? -std::abs(MenuStateOf(doc).pbrate.load()) : std::abs(MenuStateOf(doc).pbrate.load());
      CurrentControlPlayHooks().UpdatePlayButtons(doc);
      break;
    case IDC_GEOH_AFFECT:
      if (have)
        RunUndoStep(doc, "Set Affects Parent", [&] {
          SetGeoHAffectsParent(doc, object, frame, value != 0);
          // The switch changes how motion is shared with the parents, so tracking starts from the
          // topmost ancestor and not from the object.
          Retrack(doc, GeoHAncestry(doc, object).back());
        });
      break;
    // A mode outside the table is passed on as -1; the view mode is set without an undo step.
    case IDC_GEOH_MODE: SetCurrentGeoHViewMode(value < 0 || value >= kGeoHViewModes ? -1 : value); break;
    case IDC_GEOH_KEY:
      if (have) KeyFrameCommand(doc, object, value != 0, rightClick, mods);
      break;
    case IDC_GEOH_ALPHA:
      if (ShotOk(doc))
        RunUndoStep(doc, "Set Alpha Polarity", [&] { ShotEdit(doc, doc.activeShot).SetAlphaPolarity(value < 0 ? -1 : value); });
      break;
    // From here on the cases only ask the window for something through the outcome. The advanced
    // popup and the map dialog need an object, and the map button beeps without one.
    case IDC_GEOH_ADVANCED: out.popupAdvanced = have; break;
    case IDC_GEOH_VTX_MAPS:
      out.openVtxMaps = have;
      out.beep = !have;
      break;
    case IDC_GEOH_TOOLBAR: out.toolbar = "GeoHTrack"; break;
    case IDC_GEOH_PINNING_TOOLBAR: out.toolbar = "Pinning"; break;
    case IDC_GEOH_SMUDGE_RELAX: out.toolbar = "Smudge-Relax"; break;
    default: break;
  }
  Tail(doc);
  return out;
}

// The flags are bits: 1 begins, 2 carries a value, 4 ends, 8 cancels and 16 deletes lock keys.
// They are tested in that working order, so one call may begin, set and end. The returned text is
// empty unless a value was refused.
std::string GeoHPanelSpinnerNotify(SceneDoc& doc, GeoHPanelDrag& drag, int32_t object, int32_t id, int32_t flags,
                                   double value, int32_t mods) {
  std::string status;
  if (!IsObjectRow(doc, object)) return status;
  const int32_t control = id - IDC_GEOH_VALUE_FIRST;
  const bool valueSpinner = control >= 0 && control < kGeoHPanelValues;
  if (!valueSpinner && id != IDC_GEOH_KEYEVERY) return status;
  const char* name = valueSpinner ? GeoHPanelValueUndoName(control) : "Set Geo Key Every";
  const int32_t frame = doc.currentFrame;
  if (flags & 0x10) {
    const int32_t mode = CurrentGeoHViewMode();
    // Only the two modes that show lock values delete keys here; in other modes the request just
    // refreshes. Control and Shift choose 8 or 4 as they do for the lock switches.
    if (valueSpinner && (mode == GEOHVIEW_JOINTSLOCKS || mode == GEOHVIEW_LOCKS)) {
      const int32_t how = (mods & kGeoHCtrl) ? 8 : (mods & kGeoHShift) ? 4 : 0;
      RunUndoStep(doc, "Delete lock key(s)", [&] {
        UnkeyGeoHChannel(doc, object, GeoHPanelChannel(doc, control), frame, how);
        Retrack(doc, object);
      });
    }
    Tail(doc);
    return status;
  }
  // The mark set right after the group opens is the point each later value rolls back to. An id of
  // at least 0 in drag shows that the open group came from a spinner here.
  if (flags & 1) {
    if (doc.holding && drag.id >= 0) doc.AcceptUndo(name);  // a group left open by a lost end
    doc.BeginUndo();
    doc.MarkSubUndo();
    drag.id = id;
  }
  // A value without a begin (typed) is a step of its own.
  const bool alone = (flags & 2) && drag.id != id;
  // Decided after the begin flag has been handled, so a call with both 1 and 2 counts as a drag. A
  // lone 2 with drag.id at -1 opens a group here, applies the value and is accepted further down
  // in the same call.
  if (alone) {
    doc.BeginUndo();
    doc.MarkSubUndo();
    drag.id = id;
  }
  // Rolling back first keeps values from piling up: a drag through 5 and then 7 leaves only the
  // edit for 7, as one undo step. The id test ignores values from a spinner that does not own the
  // group.
  if ((flags & 2) && doc.holding && drag.id == id) {
    doc.RollbackSubUndo();
    if (valueSpinner) {
      status = GeoHPanelApplyValue(doc, control, object, frame, CurrentGeoHViewMode(), value);
    } else {
      // The spinner delivers a double but the setting is whole, so 7.6 becomes 8.
      SetGeoHKeyEvery(doc, object, static_cast<int32_t>(std::rint(value)));
      Retrack(doc, object);
    }
  }
  if (((flags & 4) || alone) && doc.holding && drag.id == id) {
    doc.AcceptUndo(name);
    drag.id = -1;
  }
  // An end handled above has already put drag.id back to -1, so a cancel in the same call cannot
  // undo an accepted step.
  if ((flags & 8) && doc.holding && drag.id == id) {
    doc.AbandonUndo();
    drag.id = -1;
  }
  Tail(doc);
  return status;
}

// The array order is fixed: affects parent, careful, fine, spinny, unbound. All five are cleared
// first, so an invalid object gives no checks at all.
void GeoHAdvancedChecks(const SceneDoc& doc, int32_t object, int32_t frame, bool checks[5]) {
  for (int32_t i = 0; i < 5; ++i) checks[i] = false;
  if (!IsObjectRow(doc, object)) return;
  checks[0] = GeoHAffectsParent(doc, object, frame);
  checks[1] = GetGeoHCareful(doc, object) != 0;
  checks[2] = GetGeoHFine(doc, object) != 0;
  checks[3] = GetGeoHSpinny(doc, object) != 0;
  checks[4] = GetGeoHUnbound(doc, object) != 0;
}

// A negative state gives the general text that covers both directions; zero and positive states
// describe the current one.
const char* GeoHBackwardsTip(int32_t state) {
  return state < 0    ? "All GeoHTrackers track forward or backward in THIS SCENE."
         : state != 0 ? "GeoHTrack backwards for all GeoH tracking in THIS SCENE."
                      : "GeoHTrack forwards for all GeoH tracking in THIS SCENE.";
}

// Chooses by sign in the same way as GeoHBackwardsTip.
const char* GeoHDoneTip(int32_t state) {
  return state < 0    ? "GeoHTracked object is done and locked, or not. Changes affect all children."
         : state != 0 ? "GeoHTracked object is done and locked. Changes affect all children."
                      : "GeoHTracked object is not done/locked. Changes affect all children.";
}

// ---------------------------------------------------------------- vertex weight map dialog

std::string VtxWeightMapFileText(const SceneDoc& doc, int32_t object) {
  if (!IsObjectRow(doc, object)) return {};
  return ObjectRow(doc, object).GeoHMapFile().Text();
}

// -1 means there is no object, which keeps it apart from 0, the value for an object with no stored
// channel.
int32_t VtxWeightMapChannelState(const SceneDoc& doc, int32_t object) {
  return IsObjectRow(doc, object) ? ObjectRow(doc, object).Int(OBJ_GEOHMAPCHAN, 0) : -1;
}

// The object's name goes in parentheses after the title; without an object the title comes back
// unchanged.
std::string VtxWeightMapTitle(const SceneDoc& doc, int32_t object, const std::string& title) {
  if (!IsObjectRow(doc, object)) return title;
  Str name;
  GetObjName(doc, object, name);
  return title + " (" + name.Text() + ")";
}

VtxWeightMapOutcome VtxWeightMapImport(SceneDoc& doc, int32_t object) {
  VtxWeightMapOutcome out;
  if (!IsObjectRow(doc, object)) {
    out.beep = true;
    return out;
  }
  std::string error;
  // The error text is carried out of the step through the captured string, because the warning is
  // built after the refresh.
  RunUndoStep(doc, "Imported vertex weight map", [&] { error = GeoReadVertexWeights(doc, object); });
  Tail(doc);
  if (!error.empty()) {
    out.warning = "Import operation failed: " + error;
    out.caption = "Vertex Weight Map import";
  }
  // The dialog is asked to close after a failed import too; the warning then carries the reason.
  out.close = true;
  out.fileText = VtxWeightMapFileText(doc, object);
  return out;
}

VtxWeightMapOutcome VtxWeightMapChannel(SceneDoc& doc, int32_t object, int32_t channel) {
  VtxWeightMapOutcome out;
  if (!IsObjectRow(doc, object)) {
    out.beep = true;
    return out;
  }
  RunUndoStep(doc, "Set GeoHTrack Channel", [&] {
    ObjectEdit(doc, object).SetGeoHMapChannel(channel);
    // Weights already read belong to the previous channel, so they are read again before the
    // retrack. With no map file there is nothing to read and only the channel changes.
    if (!VtxWeightMapFileText(doc, object).empty()) GeoReadVertexWeights(doc, object);
    Retrack(doc, object);
  });
  Tail(doc);
  out.fileText = VtxWeightMapFileText(doc, object);
  return out;
}

// An invalid object gives an empty outcome with no beep, unlike Import and the channel choice. The
// file text is fetched again after the step so the dialog shows what was stored.
VtxWeightMapOutcome VtxWeightMapSetFile(SceneDoc& doc, int32_t object, const std::string& name) {
  VtxWeightMapOutcome out;
  if (!IsObjectRow(doc, object)) return out;
  RunUndoStep(doc, "Set vertex weight map filename", [&] { SetGeoHWeightMapFile(doc, object, name); });
  Tail(doc);
  out.fileText = VtxWeightMapFileText(doc, object);
  return out;
}

// Resets the object's mesh attributes through InitGeoHMeshAttrs in one step, then asks the dialog
// to close.
VtxWeightMapOutcome VtxWeightMapClear(SceneDoc& doc, int32_t object) {
  VtxWeightMapOutcome out;
  if (!IsObjectRow(doc, object)) return out;
  RunUndoStep(doc, "Clear vertex weight map", [&] { InitGeoHMeshAttrs(doc, object); });
  Tail(doc);
  out.close = true;
  out.fileText = VtxWeightMapFileText(doc, object);
  return out;
}

// Answers the mesh to unwrap, or -1 with the warning and caption already filled in, so a caller
// can return out as it is.
int32_t VtxWeightMapUnwrapMesh(const SceneDoc& doc, int32_t object, VtxWeightMapOutcome& out) {
  const int32_t mesh = IsObjectRow(doc, object) ? GetGeoHMesh(doc, object) : -1;
  if (mesh >= 0 && IsGeoHMeshValid(doc, object, mesh)) return mesh;
  out.warning =
      "No mesh, or none of its vertices have been associated with this object as of yet, via lasso or paint.";
  out.caption = "Mesh unwrap";
  return -1;
}

VtxWeightMapOutcome VtxWeightMapUnwrap(SceneDoc& doc, int32_t object, const std::string& path) {
  VtxWeightMapOutcome out;
  const int32_t mesh = VtxWeightMapUnwrapMesh(doc, object, out);
  if (mesh < 0) return out;
  // The image takes the size of the current weight map when that file can be read and both sides
  // are positive, so a 2048 by 512 map gives a 2048 by 512 unwrap. Otherwise it is 1024 square.
  int32_t w = 1024, h = 1024;
  const std::string map = VtxWeightMapFileText(doc, object);
  if (!map.empty()) {
    ReadOptions opt;
    if (ImgBuffer* img = ReadImageFile(map.c_str(), &opt)) {
      if (img->Wid() > 0 && img->Hei() > 0) w = img->Wid(), h = img->Hei();
      // The image was read only for its size and must be released here, also when that size was
      // not usable.
      img->Release();
    }
  }
  if (!UnwrapGeoHWeights(doc, mesh, path.c_str(), w, h)) {
    out.warning = "Couldn't write the image, or the mesh had no texture coordinates";
    out.caption = "Mesh unwrap";
  }
  return out;
}
