/*
 * Works out what the panel displays and carries out value edits, with no window code. A control
 * number is first mapped to a channel through the scene's axis setting, and refresh and edit share
 * that mapping, so they agree on what a control means. The refresh gathers key, lock and value
 * state for one object at one frame; the edit writes through the view mode and then re-tracks.
 */
#include "viewmodel/geohpanel.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "geoh/geohview.h"
#include "geoh/jeosolve.h"
#include "scene/doc.h"
#include "scene/geohkeys.h"
#include "scene/geohobj.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180.0;
// The first row serves axis setting 0, the second any other value; only controls 1 and 2 differ
// between them.
constexpr int32_t kChannelOf[2][kGeoHPanelValues] = {{0, 1, 2, 5, 3, 4, 6}, {0, 2, 1, 5, 3, 4, 6}};

bool IsObjectRow(const SceneDoc& doc, int32_t o) { return o >= 0 && o < doc.GetCount(A_OBJECT); }

int32_t ObjInt(const SceneDoc& doc, int32_t o, int32_t attr) {
  return doc.GetSafeType(A_OBJECT, o, attr) == DT_INT ? doc.GetInt(A_OBJECT, o, attr) : 0;
}

}  // namespace

int32_t GeoHPanelChannelForAxes(int32_t sceneAxes, int32_t control) {
  if (control < 0 || control >= kGeoHPanelValues) return -1;
  return kChannelOf[sceneAxes != 0 ? 1 : 0][control];
}

int32_t GeoHPanelChannel(const SceneDoc& doc, int32_t control) {
  return GeoHPanelChannelForAxes(SceneRow(doc).Int(SCENE_AXES, 0), control);
}

// Angle limits and steps are in radians, so 0.25 degrees is about 0.00436. Linear controls step by
// half a percent of the world size: 200 gives a step of 1, and a size of 0 gives a step of 0.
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

double GeoHPanelWorldSize(const SceneDoc& doc) {
  // Visited rows are remembered so that a cycle of parents ends the climb on the first row met
  // twice instead of looping forever.
  std::unordered_set<int32_t> seen;
  int32_t o = doc.activeObject;
  while (IsObjectRow(doc, o) && seen.insert(o).second) {
    const int32_t p = ObjInt(doc, o, OBJ_PARENT);
    if (p == o || !IsObjectRow(doc, p)) break;
    o = p;
  }
  if (!IsObjectRow(doc, o) || doc.GetSafeType(A_OBJECT, o, OBJ_WLDSZ) != DT_DBL) return 0.0;
  return doc.GetDouble(A_OBJECT, o, OBJ_WLDSZ);
}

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
  // This size belongs to the active object's tree, which need not be that of the object argument;
  // it affects only the spinner steps.
  const double worldSize = GeoHPanelWorldSize(doc);
  for (int32_t i = 0; i < kGeoHPanelValues; ++i) {
    const int32_t c = GeoHPanelChannel(doc, i);
    const bool locked = IsGeoHChannelLocked(doc, object, c, frame);
    s.lockEnabled[i] = true;
    s.lockChecked[i] = locked;
    const GeoHSpinnerSetup setup = GeoHPanelSpinnerSetup(i, worldSize);
    // Only the displayed copy is clamped: a distance of -2 shows as 0 while the channel keeps its
    // value.
    s.value[i] = std::clamp(values[c], setup.minimum, setup.maximum);
    // The distance entry follows its own lock only.
    const bool showsLock = i == 6 ? locked : keyFrame || locked;
    // The test relies on the order of the mode constants: GEOHVIEW_PIVOTPARENT and every later
    // mode grey the distance.
    s.valueGreyed[i] = i == 6 && mode >= GEOHVIEW_PIVOTPARENT;
    s.valueEnabled[i] = !s.valueGreyed[i] && mode != GEOHVIEW_JOINTS && mode != GEOHVIEW_WORLD &&
                        !(mode == GEOHVIEW_JOINTSLOCKS && !showsLock);
    // Keys are marked only in modes that edit locks; in the combined mode that also needs a key
    // frame or a lock on this channel.
    const bool lockValues = mode == GEOHVIEW_LOCKS || (mode == GEOHVIEW_JOINTSLOCKS && showsLock);
    s.valueKeyed[i] = !s.valueGreyed[i] && lockValues && FindGeoHChannelKey(doc, object, c, frame) >= 0;
  }
  s.swatchEnabled = true;
  s.swatchColor = ObjInt(doc, object, OBJ_COLOR);
  if (IsGeoHObject(doc, object)) {
    s.doneEnabled = true;
    s.doneChecked = IsGeoHObjectLocked(doc, object);
  }
  s.affectEnabled = true;
  s.affectChecked = GeoHAffectsParent(doc, object, frame);
  s.advancedEnabled = true;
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
  // An out-of-range control maps to -1 and counts as refused without reaching the setter.
  if (c < 0 || !SetGeoHChannelValue(doc, mode, c, object, frame, value, doc.lock_children != 0))
    status = std::string("Could NOT ") + GeoHPanelValueUndoName(control);
  // Tracking runs whether or not the value was accepted.
  GeoHTrackFrame(doc, object, frame, -99, false);
  return status;
}
