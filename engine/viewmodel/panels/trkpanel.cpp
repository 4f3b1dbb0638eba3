/*
 * Turns the selected trackers into the values the tracker panel shows, and turns panel input back
 * into edits of those trackers. RefreshTrkPanel builds the whole view from the selection and the
 * current frame: ValueOf and StateOf read one tracker, and the Show functions merge the readings
 * into one value or a mixed state. Spinner input arrives at TrkPanelSpinner::Notify, which keeps
 * an undo group open from the start of a drag to its end and lets Apply or RightClick change each
 * selected tracker. The button functions each make one undo group of their own. Edits that affect
 * tracking run the tracker again on the current frame only.
 */
#include "viewmodel/panels/trkpanel.h"

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <functional>

#include "commands/menucmd.h"
#include "foundation/crash.h"
#include "foundation/uihooks.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/map3d.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "tracking/runtrk.h"
#include "tracking/trkaxs.h"
#include "tracking/trkdir.h"
#include "tracking/trkimp.h"
#include "viewmodel/base/uistate.h"

// The order matters: RefreshTrkPanel fills values[i] for the id at index i, so a reader of the
// view must use the same order, and the loop there counts to 13 as well.
const int32_t kTrkPanelValueIds[13] = {TPC_POSU, TPC_POSV,    TPC_SIZE,   TPC_ASPECT, TPC_SRCHU, TPC_SRCHV, TPC_AUTOKEY,
                                       TPC_MIX,  TPC_OFFU,    TPC_OFFV,   TPC_GAIN,   TPC_BRIGHT, TPC_WEIGHT};

const char* const kTrkSmoothWarning =
    "Warning: large Key Smooth values may cause the interface to become laggy. If so, reduce the value or turn off "
    "Track/Smooth after keying.\r \rThis message is shown only once, controlled by a preference.";

// Shared by all documents and spinners, and set when Notify returns TPA_WARN_SMOOTH; while it is
// true that action is not returned again.
bool TrkSmoothWarned = false;

namespace {

std::vector<int32_t> Selection(SceneDoc& doc) { return SelectedTrackers(doc); }

// The number shown for frame 0, either 0 or 1. RefreshTrkPanel adds it to the frame text and
// TrkPanelSetFrame subtracts it, so both must go on using it.
int32_t ShotFirstNumber() { return PrefInt(PREF_first1) != 0 ? 1 : 0; }

void Retrack(SceneDoc& doc, int32_t t) { RetrackTrkFrame(Trk(doc), t, doc.currentFrame); }

// Controls that leave out trackers made from blips.
bool SkipsBlips(int32_t id) {
  switch (id) {
    case TPC_SIZE: case TPC_ASPECT: case TPC_SRCHU: case TPC_SRCHV: case TPC_GAIN: case TPC_BRIGHT:
    case TPC_OFFU: case TPC_OFFV: case TPC_PLN_ROTMAX: case TPC_PLN_SCLMAX:
      return true;
    default:
      return false;
  }
}

// Coordinate a (0 X, 1 Y, 2 Z) of an internal point in the user's axes of
// SCENE_AXES: mode 1 shows (x, z, -y), mode 2 (x, z, y).
double UserAxis(SceneDoc& doc, const Vector& p, int32_t a) {
  // A scene whose axes attribute is not an integer counts as mode 0 and shows the point unchanged.
  // For p = (1, 2, 3), mode 1 shows (1, 3, -2) and mode 2 shows (1, 3, 2).
  const int32_t mode = doc.GetSafeType(A_SCENE, SCENE_AXES) == DT_INT ? doc.GetInt(A_SCENE, SCENE_AXES) : 0;
  if (a == 0 || (mode != 1 && mode != 2)) return a == 0 ? p.x : a == 1 ? p.y : p.z;
  if (a == 1) return p.z;
  return mode == 1 ? -p.y : p.y;
}

// ShowSelTrkValue uses this to keep the seed fields disabled in creation mode when no tracker
// contributes a value.
bool SeedControl(int32_t id) { return id == TPC_SEEDX || id == TPC_SEEDY || id == TPC_SEEDZ; }

// One tracker's value for a control; false when it does not contribute.
bool ValueOf(SceneDoc& doc, int32_t t, int32_t id, double& v, bool& keyed) {
  TrkAxs& axs = Trk(doc);
  const int32_t n = doc.currentFrame;
  // Cleared first because the controls without keys never set it; they then report as not keyed.
  keyed = false;
  switch (id) {
    case TPC_POSU:
    case TPC_POSV: {
      Point p;
      double fom;
      const uint32_t f = axs.GetTrkFrame(t, n, p, fom, false);
      // Without a valid position on this frame the tracker is left out of the merge, so it neither
      // makes the field mixed nor counts as a contributor.
      if (!(f & TRK_VALID)) return false;
      v = id == TPC_POSU ? p.x : p.y;
      keyed = (f & TRK_KEY) != 0;
      return true;
    }
    case TPC_SIZE:
    case TPC_ASPECT:
      v = id == TPC_SIZE ? axs.GetTrkSize(t, n) : axs.GetTrkAspect(t, n);
      // Size and aspect share one set of keys, so a key made for either marks both fields as
      // keyed.
      keyed = axs.FindTrkSizeKey(t, n) >= 0;
      return true;
    case TPC_SRCHU:
    case TPC_SRCHV: {
      const Point s = axs.GetTrkSearch(t, n);
      v = id == TPC_SRCHU ? s.x : s.y;
      keyed = axs.FindTrkSearchKey(t, n) >= 0;
      return true;
    }
    case TPC_GAIN:
      v = TrkGainStops(doc, t);
      return true;
    case TPC_BRIGHT: v = TrkBrightness(doc, t); return true;
    case TPC_AUTOKEY: v = TrkAttrInt(doc, t, TRACKER_AUTOKEY, 0); return true;
    case TPC_MIX: v = TrkAttrInt(doc, t, TRACKER_MIX, 0); return true;
    case TPC_WEIGHT:
      v = axs.GetTrkWeight(t, n);
      keyed = axs.FindTrkWeightKey(t, n) >= 0;
      return true;
    case TPC_OFFU:
    case TPC_OFFV: {
      const Point o = axs.GetTrkOffset(t, n);
      v = id == TPC_OFFU ? o.x : o.y;
      keyed = axs.FindTrkOffsetKey(t, n) >= 0;
      return true;
    }
    case TPC_SEEDX:
    case TPC_SEEDY:
    case TPC_SEEDZ: {
      Vector p;
      p = TrackerRow(doc, t).Value<Vector>(TRACKER_SEED, DT_VEC, p);
      // The subtraction gives axis 0, 1 or 2 only while the three seed ids are consecutive in X,
      // Y, Z order.
      v = UserAxis(doc, p, id - TPC_SEEDX);
      return true;
    }
    case TPC_PLN_ROTMAX: v = TrackerRow(doc, t).PlanarRotSearch(); return true;
    case TPC_PLN_SCLMAX: v = TrackerRow(doc, t).PlanarScaleSearch(); return true;
    case TPC_PLN_AMDIFF: v = TrackerRow(doc, t).Dbl(TRACKER_PLNAMDIFF, 0); return true;
    case TPC_PLN_AMCOVER: v = TrackerRow(doc, t).Dbl(TRACKER_PLNAMCOVER, 0); return true;
    case TPC_PLN_AMSPREAD: v = TrackerRow(doc, t).Dbl(TRACKER_PLNAMSPREAD, 0); return true;
    default:
      ZV_ASSERT_TEXT(false, "0");
      return false;
  }
}

bool IntegerControl(int32_t id) { return id == TPC_AUTOKEY || id == TPC_MIX; }

// Flags come back as 0 or 1, while type, channel and automask come back as their stored number.
// Callers use -1 for mixed, so a negative number from here would be shown as mixed.
int32_t StateOf(SceneDoc& doc, int32_t t, int32_t id) {
  TrkAxs& axs = Trk(doc);
  switch (id) {
    case TPC_ENABLE: return axs.IsTrkEnabled(t, doc.currentFrame) ? 1 : 0;
    case TPC_BACKWARDS: return axs.IsTrkBackward(t) ? 1 : 0;
    case TPC_DONE: return axs.IsTrkLocked(t) ? 1 : 0;
    case TPC_TYPE: return axs.GetTrkType(t);
    case TPC_CHANNEL: return TrkAttrInt(doc, t, TRACKER_CHANNEL, 0);
    case TPC_PLN_AUTOMASK: return TrkAttrInt(doc, t, TRACKER_PLNAUTOMASK, 0);
    case TPC_OFFSET: return axs.IsTrkOffsetActive(t, doc.currentFrame) ? 1 : 0;
    case TPC_BYHAND: return axs.IsTrkHandAnimated(t, doc.currentFrame) ? 1 : 0;
    case TPC_CLIFF: return TrkAttrInt(doc, t, TRACKER_CLIFF, 0) != 0 ? 1 : 0;
    default:
      ZV_ASSERT_TEXT(false, "0");
      return 0;
  }
}

// State -1 stands both for an empty selection and for trackers that differ; the loop stops at the
// first difference. With an empty selection the control is enabled only in creation mode, and
// never when readOnly is set.
TrkStateShow CommonState(SceneDoc& doc, int32_t id, bool readOnly) {
  TrkStateShow s;
  const std::vector<int32_t> sel = Selection(doc);
  if (sel.empty()) {
    s.state = -1;
    s.enabled = UiState(doc).create_trk_mode != 0 && !readOnly;
    return s;
  }
  s.state = StateOf(doc, sel.front(), id);
  for (size_t i = 1; i < sel.size() && s.state >= 0; ++i)
    if (StateOf(doc, sel[i], id) != s.state) s.state = -1;
  s.enabled = !readOnly;
  return s;
}

// The camera of object o (walking the parents up).
int32_t CameraOf(SceneDoc& doc, int32_t o) {
  // The walk ends at an object that is its own parent or has a negative parent. The limit of 64
  // steps keeps a loop in the parent links from hanging the panel.
  for (int32_t guard = 0; guard < 64 && o >= 0; ++guard) {
    const int32_t p = ObjAttrInt(doc, o, OBJ_PARENT, o);
    if (p == o || p < 0) return o;
    o = p;
  }
  return o;
}

// Frame and solve error texts of one selected tracker.
void ErrorTexts(SceneDoc& doc, int32_t t, TrkPanelView& v) {
  // Fills solveErrText once the tracker is solved, and frameErrText only if it also has a valid
  // position on this frame. Every early return leaves the remaining text as the view had it.
  TrkAxs& axs = Trk(doc);
  const int32_t n = doc.currentFrame;
  const int32_t cam = CameraOf(doc, axs.GetTrkObj(t));
  const int32_t shot = ObjAttrInt(doc, cam, OBJ_SHOT, -1);
  int32_t w = 0, h = 0;
  if (shot >= 0) ShotImageSizeAt(DocShotCacheTable(doc), shot, w, h);
  // Both texts are scaled by the image width, so without a shot or a known size there is nothing
  // to show.
  if (w <= 0) return;
  char buf[64];
  const bool solved = TrackerRow(doc, t).SolvedState() != 0;
  if (solved) {
    // Errors are in units of half the image width, hence the factor 0.5 * w. An error of 0.002 in
    // an image 1920 wide reads "T: 1.920 hpix".
    std::snprintf(buf, sizeof buf, "T: %.3lf hpix", 0.5 * TrackerRow(doc, t).Error() * w);
    v.solveErrText = buf;
  }
  Point p;
  double fom;
  if (!solved || !(axs.GetTrkFrame(t, n, p, fom, false) & TRK_VALID)) return;
  const bool vr = ShotRow(doc, shot).Spherical();
  double err = 0;
  if (vr) {
    Vector world;
    KeyedTransform cp;
    GetObjTransform(doc, cam, n, cp, 2);
    // The angle needs both the camera's transform on this frame and the solved point; if either is
    // absent the frame text stays unset.
    if (!cp.valid || !axs.GetTrkSolvedWorld(t, n, world)) return;
    Vector toPt = world - cp.xf.Origin();
    // Camera-space direction: the rotation rows' transpose.
    Vector c(Dot(toPt, cp.xf.Row(0)), Dot(toPt, cp.xf.Row(1)), Dot(toPt, cp.xf.Row(2)));
    const Vector d = Equirect360Direction(p.x, p.y);
    const double len = std::sqrt(Dot(c, c)) * std::sqrt(Dot(d, d));
    if (len <= 0) return;
    // The clamp is needed because rounding can push the cosine just past 1, where acos gives NaN.
    // Dividing by pi makes a half turn equal 1, which is half the width of a 360 degree image:
    // 0.01 radians at width 4096 gives about 6.519 hpix.
    err = std::acos(std::clamp(Dot(c, d) / len, -1.0, 1.0)) / M_PI;
  } else {
    Point q;
    if (!axs.ProjectTrkSolved(t, n, q)) return;
    double aspect = ShotRow(doc, shot).Aspect(1);
    // The aspect is a divisor below, so zero or a negative value is replaced by 1. Dividing brings
    // the vertical difference to the horizontal unit: with aspect 2, a difference of 0.01 counts
    // as 0.005.
    if (aspect <= 0) aspect = 1;
    err = std::hypot(p.x - q.x, (p.y - q.y) / aspect);
  }
  std::snprintf(buf, sizeof buf, "F: %.3lf hpix", 0.5 * w * err);
  v.frameErrText = buf;
}

}  // namespace

// ---------------------------------------------------------------- display

TrkValueShow ShowSelTrkValue(SceneDoc& doc, int32_t id, bool readOnly) {
  // Merges the selected trackers into one field. The first contributor's value is kept even when
  // later ones differ and set mixed: weights 1, 1 and 0.5 give value 1, mixed, with three
  // contributors.
  TrkValueShow s;
  TrkAxs& axs = Trk(doc);
  int32_t zwt = 0;
  bool first = true;
  for (int32_t t : Selection(doc)) {
    if (SkipsBlips(id) && TrackerRow(doc, t).Blip() >= 0) continue;
    double v = 0;
    bool keyed = false;
    if (!ValueOf(doc, t, id, v, keyed)) continue;
    if (IntegerControl(id)) v = std::nearbyint(v);
    ++s.contributors;
    if (keyed) ++s.keyed;
    if (id == TPC_WEIGHT && axs.IsTrkZWT(t)) ++zwt;
    if (first) {
      s.value = v, s.mixed = false, first = false;
    } else if (v != s.value) {
      s.mixed = true;
    }
  }
  // This is reached with an empty selection and also when every selected tracker was left out, for
  // example blips for the size field. The field is then blank, and enabled only in creation mode.
  if (s.contributors == 0) {
    s.mixed = true;
    s.value = 0;
    s.enabled = UiState(doc).create_trk_mode != 0 && !SeedControl(id);
  } else {
    s.enabled = true;
  }
  // A common negative weight is shown as 0. The field is marked inactive only when every
  // contributor is a ZWT tracker; one ordinary tracker among them keeps it active.
  if (id == TPC_WEIGHT) {
    if (!s.mixed) s.value = std::max(0.0, s.value);
    s.inactive = s.contributors > 0 && zwt == s.contributors;
  }
  if (readOnly) s.enabled = false;
  return s;
}

// Accepts only these six ids. The offset, by-hand and cliff states go through CommonState directly
// in RefreshTrkPanel, and any other id asserts here and gets a default state.
TrkStateShow ShowSelTrkState(SceneDoc& doc, int32_t id, bool readOnly) {
  switch (id) {
    case TPC_ENABLE: case TPC_BACKWARDS: case TPC_DONE: case TPC_TYPE: case TPC_CHANNEL: case TPC_PLN_AUTOMASK:
      return CommonState(doc, id, readOnly);
    default:
      ZV_ASSERT_TEXT(false, "0");
      return TrkStateShow();
  }
}

// Unlike CommonState, an empty selection stays disabled here even in creation mode.
TrkStateShow ShowSelTrkToggle(SceneDoc& doc, int32_t id, bool disable) {
  TrkStateShow s;
  const std::vector<int32_t> sel = Selection(doc);
  if (sel.empty()) return s;  // mixed and disabled
  auto value = [&](int32_t t) -> int32_t {
    switch (id) {
      case TPC_ISSEED: return TrkAttrInt(doc, t, TRACKER_ISSEED, 0) != 0 ? 1 : 0;
      case TPC_WANTFAR: return TrkAttrInt(doc, t, TRACKER_WANTFAR, 0) != 0 ? 1 : 0;
      case TPC_PEGGED: return (TrackerRow(doc, t).AxisLocks() & 0x10) != 0 ? 1 : 0;
      case TPC_OFFSET: case TPC_CLIFF: case TPC_BYHAND: return StateOf(doc, t, id);
      default:
        ZV_ASSERT_TEXT(false, "0");
        return 0;
    }
  };
  s.state = value(sel.front());
  for (size_t i = 1; i < sel.size() && s.state >= 0; ++i)
    if (value(sel[i]) != s.state) s.state = -1;
  s.enabled = !disable;
  return s;
}

// The columns are mixed, on and off, so state -1 picks column 0, 1 picks column 1 and 0 picks
// column 2. Any id other than enable or backwards gets the row for done.
const char* TrkStateTip(int32_t id, int32_t state) {
  static const char* const kTips[3][3] = {
      {"Tracker(s) enabled or disabled on this frame", "Tracker(s) enabled on this frame", "Tracker(s) disabled on this frame"},
      {"Track forwards or backwards through shot", "Track backwards through the shot", "Track forwards through the shot"},
      {"Tracker(s) are done and locked, or not", "Tracker(s) are done and locked", "Tracker(s) are not done/locked"},
  };
  const int32_t row = id == TPC_ENABLE ? 0 : id == TPC_BACKWARDS ? 1 : 2;
  const int32_t col = state < 0 ? 0 : state ? 1 : 2;
  return kTips[row][col];
}

// Scales both numbers to 16-bit levels and rounds them: gain 1 with brightness 0.2 gives black
// 13107 and range 65535. Black is not clamped, so a negative brightness gives a negative level.
void TrkViewLevels(double gain, double brite, int32_t& black, int32_t& range) {
  black = static_cast<int32_t>(std::nearbyint(brite * 65535));
  range = static_cast<int32_t>(std::nearbyint(gain * 65535));
  if (range < 1) range = 1;  // a gain of 0 from a scene file
}

TrkPanelView RefreshTrkPanel(SceneDoc& doc) {
  TrkPanelView v;
  TrkAxs& axs = Trk(doc);
  const std::vector<int32_t> sel = Selection(doc);
  const int32_t n = doc.currentFrame;
  v.selected = static_cast<int32_t>(sel.size());
  const bool any = !sel.empty();
  v.create = UiState(doc).create_trk_mode;
  v.del = UiState(doc).delete_trk_mode;
  v.playing = MenuStateOf(doc).play_state == 1;
  v.playBackwards = MenuStateOf(doc).pbrate < 0;
  v.frameText = std::to_string(n + ShotFirstNumber());
  // This must come before the other controls, because v.locked is derived from it and decides
  // which of them are read-only.
  v.done = ShowSelTrkState(doc, TPC_DONE, false);
  // Only a selection that is locked throughout counts as locked. If just some trackers are locked
  // the state is -1 and the controls stay editable.
  v.locked = any && v.done.state == 1;
  v.offset = CommonState(doc, TPC_OFFSET, v.locked);
  v.byHand = CommonState(doc, TPC_BYHAND, v.locked);
  v.cliff = CommonState(doc, TPC_CLIFF, v.locked);
  if (v.locked) {
    v.nowCheck = 0, v.nowEnabled = false, v.finEnabled = false;
  } else {
    v.nowEnabled = any;
    // The box is checked only if every selected tracker has a position key on this frame; starting
    // from any keeps it unchecked for an empty selection.
    bool all = any;
    for (int32_t t : sel) all = all && axs.FindTrkKey(t, n) >= 0;
    v.nowCheck = all ? 1 : 0;
    v.finEnabled = any;
  }
  v.newPlusEnabled = any;
  v.enable = ShowSelTrkState(doc, TPC_ENABLE, v.locked);
  v.backwards = ShowSelTrkState(doc, TPC_BACKWARDS, v.locked);
  v.type = ShowSelTrkState(doc, TPC_TYPE, v.locked);
  v.channel = ShowSelTrkState(doc, TPC_CHANNEL, v.locked);
  for (int32_t i = 0; i < 13; ++i) {
    const int32_t id = kTrkPanelValueIds[i];
    // Gain, brightness and weight can still be changed on locked trackers, so the lock is not
    // passed on for them.
    const bool never = id == TPC_GAIN || id == TPC_BRIGHT || id == TPC_WEIGHT;
    v.values[i] = ShowSelTrkValue(doc, id, v.locked && !never);
  }
  v.enableTip = TrkStateTip(TPC_ENABLE, v.enable.state);
  v.backwardsTip = TrkStateTip(TPC_BACKWARDS, v.backwards.state);
  v.doneTip = TrkStateTip(TPC_DONE, v.done.state);
  int32_t zwt = 0;
  for (int32_t t : sel) zwt += axs.IsTrkZWT(t) ? 1 : 0;
  // With three trackers selected and one of them ZWT, the button reads "ZWT?" with check state 2;
  // with all three it reads "ZWT" with state 1.
  if (zwt > 0 && zwt < v.selected) {
    v.zwtEnabled = true, v.zwtText = "ZWT?", v.zwtCheck = 2;
  } else if (zwt > 0) {
    v.zwtEnabled = true, v.zwtText = "ZWT", v.zwtCheck = 1;
  } else {
    v.zwtEnabled = any, v.zwtText = "ZWT", v.zwtCheck = 0;
  }
  v.exactEnabled = !v.locked;
  v.editOffEnabled = !v.locked;
  v.editOffCheck = UiState(doc).edit_offsets != 0;
  v.swatchEnabled = any;
  // Starts from the first tracker's colour and falls back to kTrkPrefColor at the first
  // difference. Later trackers can then only write that same fallback, so the result does not
  // depend on where the difference lies.
  if (any) {
    v.swatchColor = axs.GetTrkColor(sel.front());
    for (int32_t t : sel)
      if (axs.GetTrkColor(t) != v.swatchColor) v.swatchColor = kTrkPrefColor;
  }
  if (v.selected == 1) ErrorTexts(doc, sel.front(), v);
  return v;
}

// ---------------------------------------------------------------- edits

int32_t TrkDeleteScope(bool shift, bool ctrl) { return ctrl ? 8 : shift ? 4 : 0; }

// Writes one spinner value to every selected tracker and returns the undo name. Notify must have a
// group open already. An empty name, from an empty selection or an unknown id, tells Notify to
// abandon that group when the drag ends.
const char* TrkPanelSpinner::Apply(SceneDoc& doc, int32_t id, double value) {
  TrkAxs& axs = Trk(doc);
  const int32_t n = doc.currentFrame;
  const char* name = "";
  for (int32_t t : Selection(doc)) {
    bool retrack = true;
    switch (id) {
      case TPC_POSU:
      case TPC_POSV: {
        Point p;
        double fom;
        // The whole position is read first so that changing U keeps V, and the other way round.
        axs.GetTrkFrame(t, n, p, fom, false);
        (id == TPC_POSU ? p.x : p.y) = value;
        axs.SetTrkKey(t, n, p, false);
        name = "Set Key";
        break;
      }
      case TPC_SIZE:
      case TPC_ASPECT: {
        Point p;
        double fom;
        // If the tracker has no position key here but does have a valid position, that position is
        // keyed before the size or aspect changes.
        if (!axs.IsTrkKeyed(t, n) && (axs.GetTrkFrame(t, n, p, fom, false) & TRK_VALID)) axs.SetTrkKey(t, n, p, false);
        if (id == TPC_SIZE)
          axs.SetTrkSize(t, n, value), name = "Set Tracker Size";
        else
          axs.SetTrkAspect(t, n, value), name = "Set Tracker Aspect";
        break;
      }
      case TPC_SRCHU:
      case TPC_SRCHV: {
        Point s = axs.GetTrkSearch(t, n);
        (id == TPC_SRCHU ? s.x : s.y) = value;
        axs.SetTrkSearch(t, n, s);
        name = "Set Search";
        break;
      }
      case TPC_GAIN:
        SetTrkGainStops(doc, t, value);
        name = "Gain";
        break;
      case TPC_BRIGHT:
        SetTrkBrightness(doc, t, value);
        name = "Brightness";
        break;
      case TPC_AUTOKEY:
        name = "Auto-key";
        // The break leaves only the switch: a locked tracker keeps its auto-key setting but is
        // still run again below.
        if (axs.IsTrkLocked(t)) break;
        TrackerEdit(doc, t).SetAutoKey(static_cast<int32_t>(std::nearbyint(value)));
        name = "Auto-key";
        break;
      case TPC_MIX:
        axs.SetTrkMix(t, static_cast<int32_t>(std::nearbyint(value)));
        name = "Mix Zone";
        break;
      case TPC_WEIGHT:
        axs.SetTrkWeight(t, n, value);
        name = "Tracker Weight";
        break;
      case TPC_OFFU:
      case TPC_OFFV: {
        Point o = axs.GetTrkOffset(t, n);
        (id == TPC_OFFU ? o.x : o.y) = value;
        axs.SetTrkOffset(t, n, o);
        name = "Set Offset";
        break;
      }
      default:
        retrack = false;
        break;
    }
    if (retrack) Retrack(doc, t);
  }
  return name;
}

// Deletes keys for one control and returns the undo name, or null if the selection is empty or the
// control has no keys to delete; Notify then abandons the group. An unsupported id returns at the
// first tracker, before any edit.
const char* TrkPanelSpinner::RightClick(SceneDoc& doc, int32_t id, int32_t scope) {
  TrkAxs& axs = Trk(doc);
  const int32_t n = doc.currentFrame;
  const char* name = nullptr;
  for (int32_t t : Selection(doc)) {
    switch (id) {
      case TPC_POSU:
      case TPC_POSV: {
        // Position ignores the scope and removes only the key on the current frame; the other
        // controls pass the scope on.
        const int32_t k = axs.FindTrkKey(t, n);
        if (k >= 0) axs.DelTrkKey(t, k);
        Retrack(doc, t);
        name = "Remove position key(s)";
        break;
      }
      case TPC_SIZE:
      case TPC_ASPECT:
        axs.DelTrkSizeKeys(t, n, scope);
        Retrack(doc, t);
        name = id == TPC_SIZE ? "Delete size key(s)" : "Delete aspect key(s)";
        break;
      case TPC_SRCHU:
      case TPC_SRCHV:
        axs.DelTrkSearchKeys(t, n, scope);
        Retrack(doc, t);
        name = "Delete search key(s)";
        break;
      case TPC_WEIGHT:
        axs.DelTrkWeightKeys(t, n, scope);
        name = "Delete weight key(s)";
        break;
      case TPC_OFFU:
      case TPC_OFFV:
        axs.DelTrkOffsetKeys(t, n, scope);
        Retrack(doc, t);
        name = "Delete offset key(s)";
        break;
      default:
        return nullptr;
    }
  }
  return name;
}

// Handles one notification. Key deletion and cancel return at once; begin, change and end are
// tested in that order and may come together, so flags 7 opens a group, applies the value and
// closes it as one undo step. The members open and name carry the drag from one call to the next.
int32_t TrkPanelSpinner::Notify(SceneDoc& doc, int32_t id, int32_t flags, double value, bool shift, bool ctrl) {
  if (flags & 0x10) {
    // Nothing is edited in this case: the caller gets the action and has to carry out the
    // truncation.
    if ((id == TPC_POSU || id == TPC_POSV) && shift) return TPA_TRUNCATE;
    // During a drag its undo group is still open, so a deletion is ignored instead of starting a
    // second group inside it.
    if (open) return TPA_NONE;
    int32_t scope = (ctrl ? 8 : 0) | (shift ? 4 : 0);
    // Ctrl wins over Shift, so both keys together give 8 and not 12, the same result as
    // TrkDeleteScope.
    if (scope & 8) scope = 8;
    doc.BeginUndo();
    const char* n = RightClick(doc, id, scope);
    if (n)
      doc.AcceptUndo(n);
    else
      doc.AbandonUndo();
    return TPA_NONE;
  }
  // The flag is cleared before the group closes: closing may let the window
  // report the drag's end once more.
  if (flags & 8) {
    if (open) {
      open = false;
      // The group is abandoned only while the document still holds one, as it may have been closed
      // elsewhere during the drag.
      if (doc.holding) doc.AbandonUndo();
    }
    return TPA_NONE;
  }
  int32_t action = TPA_NONE;
  if ((flags & 1) && !open) {
    doc.BeginUndo();
    open = true;
    name.clear();
  }
  if (flags & 2) {
    // A change that arrives without a begin opens the group itself, so the edit can still be
    // undone.
    if (!open) doc.BeginUndo(), open = true, name.clear();
    name = Apply(doc, id, value);
  }
  if (flags & 4) {
    if (open) {
      open = false;
      // The name is empty if no change arrived during the drag or the last change had nothing to
      // act on; no undo step is then left behind.
      if (name.empty())
        doc.AbandonUndo();
      else
        doc.AcceptUndo(name.c_str());
    }
    // Tested only at the end of a drag, so passing through a high value does not warn. With a
    // limit of 20, ending at 20 warns and ending at 19 does not.
    if (id == TPC_MIX && !TrkSmoothWarned && value >= PrefInt(PREF_smoothWarning, 20)) {
      TrkSmoothWarned = true;
      action = TPA_WARN_SMOOTH;
    }
  }
  return action;
}

// ---------------------------------------------------------------- buttons

int32_t TrkSwappedType(int32_t type) {
  // Swaps within two pairs, so applying it twice gives the first type back. Types outside the
  // pairs are returned unchanged.
  switch (type) {
    case TRK_TYPE_MATCH: return TRK_TYPE_SYMMETRIC;
    case TRK_TYPE_SYMMETRIC: return TRK_TYPE_MATCH;
    case TRK_TYPE_BLACK: return TRK_TYPE_WHITE;
    case TRK_TYPE_WHITE: return TRK_TYPE_BLACK;
    default: return type;
  }
}

void TrkSetType(SceneDoc& doc, int32_t type, const std::function<void()>& chooseModel) {
  TrkAxs& axs = Trk(doc);
  doc.BeginUndo();
  // Runs inside the undo group and before any tracker is changed or run again, so the model is
  // chosen by the time Retrack needs it. An empty function is allowed and skipped.
  if (type == TRK_TYPE_NEURAL && chooseModel) chooseModel();
  for (int32_t t : Selection(doc)) {
    axs.SetTrkType(t, type);
    Retrack(doc, t);
  }
  doc.AcceptUndo("Tracker Type");
}

void TrkSetChannel(SceneDoc& doc, int32_t channel) {
  TrkAxs& axs = Trk(doc);
  doc.BeginUndo();
  const std::vector<int32_t> sel = Selection(doc);
  // Channel 5 is given only to planar trackers and the others keep their channel. All selected
  // trackers are run again afterwards, including those left unchanged.
  for (int32_t t : sel)
    if (channel != 5 || axs.GetTrkType(t) == TRK_TYPE_PLANAR) axs.SetTrkChannel(t, channel);
  for (int32_t t : sel) Retrack(doc, t);
  doc.AcceptUndo("Tracker Channel");
}

void TrkSetColor(SceneDoc& doc, int32_t color) {
  TrkAxs& axs = Trk(doc);
  doc.BeginUndo();
  for (int32_t t : Selection(doc)) axs.SetTrkColor(t, color);
  doc.AcceptUndo("Tracker Color");
}

void TrkSetCliff(SceneDoc& doc, bool on) {
  TrkAxs& axs = Trk(doc);
  doc.BeginUndo();
  for (int32_t t : Selection(doc)) axs.SetTrkCliffhanger(t, on);
  doc.AcceptUndo("Cliffhanger");
}

void TrkDelEnableKeys(SceneDoc& doc, int32_t scope) {
  TrkAxs& axs = Trk(doc);
  doc.BeginUndo();
  for (int32_t t : Selection(doc)) {
    axs.DelTrkEnableKeys(t, doc.currentFrame, scope);
    // Must follow the deletion, so that the interpolation works with the enable keys that remain.
    axs.HandInterpolateTrk(t, doc.currentFrame, 0);
  }
  doc.AcceptUndo("Delete tracker enable keys");
}

void TrkDelOffsetActiveKeys(SceneDoc& doc, int32_t scope) {
  TrkAxs& axs = Trk(doc);
  doc.BeginUndo();
  for (int32_t t : Selection(doc)) axs.DelTrkOffsetActiveKeys(t, doc.currentFrame, scope);
  doc.AcceptUndo("Delete offset active keys");
}

void TrkDelHandAnimKeys(SceneDoc& doc, int32_t scope) {
  TrkAxs& axs = Trk(doc);
  doc.BeginUndo();
  for (int32_t t : Selection(doc)) axs.DelTrkHandAnimKeys(t, doc.currentFrame, scope);
  doc.AcceptUndo("Delete hand-animation keys");
}

// Returns the new trackers, or an empty list if nothing is selected or the user backs out. No undo
// group is opened until the question is answered, so backing out changes nothing.
std::vector<int32_t> TrkCloneSelection(SceneDoc& doc) {
  TrkAxs& axs = Trk(doc);
  const std::vector<int32_t> sel = Selection(doc);
  std::vector<int32_t> copies;
  if (sel.empty()) return copies;
  int32_t withOffset = 0;
  // One tracker with an offset is enough to get the three-way question; otherwise a plain
  // confirmation is asked.
  for (int32_t t : sel) withOffset += axs.HasTrkOffset(t) ? 1 : 0;
  bool bake = false;
  if (withOffset == 0) {
    if (UiMessageBox("Zentrovue", "About to clone selected trackers, proceed?", UIB_OKCANCEL | UII_QUESTION) !=
        UIA_OK)
      return copies;
  } else {
    const int32_t a = UiMessageBox("Zentrovue",
                                   "About to clone the selected trackers,  clear the offset channels in the new trackers?",
                                   UIB_YESNOCANCEL | UII_QUESTION);
    if (a != UIA_YES && a != UIA_NO) return copies;
    // Yes bakes the offsets out of the copies and No keeps them; any other answer has already
    // returned.
    bake = a == UIA_YES;
  }
  doc.BeginUndo();
  for (int32_t t : sel) {
    int32_t c = -1;
    axs.CloneTrk(c, t, "cln1", true);
    // A clone that yields no index is left out of the list, so the loops below see only real
    // trackers.
    if (c >= 0) copies.push_back(c);
    // The original is locked after it was copied. A copy can still start out locked if its
    // original already was, which is why copies are unlocked below.
    if (!axs.IsTrkLocked(t)) TrackerEdit(doc, t).SetLocked(true);
  }
  // The lists and the cache are rebuilt before the copies are unlocked, baked and run again, since
  // those steps work on trackers that have just been added.
  axs.RebuildObjTrkLists();
  axs.RebuildTrkCache();
  for (int32_t c : copies) {
    if (axs.IsTrkLocked(c)) SetTrkLocked(axs, c, false);
    if (bake) BakeOutTrkOffset(axs, c);
    Retrack(doc, c);
  }
  // The selection moves from the originals to the copies, so the next panel edit acts on the
  // unlocked copies.
  axs.ClearTrkSelection();
  for (int32_t c : copies) axs.SetTrkSelected(c, true);
  doc.AcceptUndo("Clone trackers");
  return copies;
}

// Reverses the offset in the frame text: when numbering starts at 1, entering 1 goes to frame 0.
void TrkPanelSetFrame(SceneDoc& doc, int32_t shown) { SetCurrentFrame(doc, shown - ShotFirstNumber()); }
