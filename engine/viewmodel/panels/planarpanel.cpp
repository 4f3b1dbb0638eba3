/*
 * Computes what the planar tracker panels show and carries out their commands and spinner changes
 * on the selected trackers. The refresh functions read the scene into plain view structures, with
 * no editing. PlanarPanelCommand hands an id to three groups in turn, and its answer tells the
 * caller what is left for it to do. PlanarSpinner keeps one undo group open across a whole drag.
 * Changes that affect tracking re-track the current frame inside the same group, and a refit to a
 * new field of view or aspect also discards the tracker's other corner keys and its path.
 */
#include "viewmodel/panels/planarpanel.h"

#include <algorithm>
#include <cmath>

#include "commands/cmdids.h"
#include "foundation/crash.h"
#include "foundation/str.h"
#include "foundation/uihooks.h"
#include "planar/zplnaxs.h"
#include "planar/zplnpose.h"
#include "scene/delete.h"
#include "scene/doc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"
#include "tracking/trkdir.h"
#include "tracking/trkrec.h"
#include "viewmodel/base/toolsettings.h"
#include "viewmodel/base/uistate.h"

// RefreshPlanarList returns the stored number itself as the list position for detail, lighting and
// alpha, so the order of these names has to match the stored values.
const char* const kPlnDetailNames[3] = {"Low", "Medium", "High"};
const char* const kPlnLightingNames[2] = {"None", "Uniform"};
const char* const kPlnAlphaNames[3] = {"Ignore", "Include", "Exclude"};

// The match is on the complete set of flags. A combination that is not in the table gives -1,
// which leaves the motion list without a selection.
int32_t PlnMotionEntry(int32_t flags) {
  for (int32_t e = 0; e < 11; ++e)
    if (kPlnMotionTypes[e].flags == flags) return e;
  return -1;
}

// The fixed size has to follow the number of entries: one too many does not compile, and one too
// few leaves an empty entry at the end.
const PlnTip kPlanarPanelTips[24] = {
    {IDC_TRK_CREATE, "Create new planar tracker: click top-left, top-right, bottom-right, bottom-left corners. Or use 'C'"},
    {IDC_TRK_CHANNEL, "Channel(s) used for tracking this tracker."},
    {IDC_PLN_SHOWRGB, "Show the incoming RGB image in the monitor window, or only the utilized channel(s)"},
    {IDC_TRK_DELETE, "Delete selected trackers. If nothing selected, toggle delete-tracker mode."},
    {CMD_TRK_DONE, "Trackers are done and locked, don't track further."},
    {CMD_TRK_BACKWARDS, "Tracker runs forwards or backwards in shot."},
    {CMD_ENABLE, "Tracker is enabled for this frame. Right-, shift-, or control-click to delete/truncate/remove all keys."},
    {TPC_GAIN, "Gain control for monitor window."},
    {TPC_BRIGHT, "Brightness control for monitor window."},
    {TPC_SRCHU, "U-direction (horizontal) search size."},
    {TPC_SRCHV, "V-direction (vertical) search size."},
    {IDC_PLN_MORE,
     "Open the Planar Options panel as a floating window, with additional controls ie masking. Control-click to open "
     "Planar Tracking script bar."},
    {PPC_MOTION, "Tracked motion axes. T=Translate, R=Rotate, S=Scale, A=Rectangle Aspect, Z=Camera Zoom (FOV)."},
    {PPC_LIGHTING, "Type of lighting compensation applied. (More takes longer.)"},
    {PPC_DETAIL, "Sensitivity to fine details in the image. (More takes longer.)"},
    {TPC_PLN_MEASURE,
     "Width/Height ratio of tracker in 3-D. Changable only on main frame, clears all other keys and tracker history."},
    {TPC_PLN_ANGLE,
     "The field of view implied by the current corner placement. If changed, clears all other keys and tracker "
     "history. NOT the 'known' value for the known-FOV motion types---see the Lens panel."},
    {PPC_WIDTH, "'3-D Size' is the width of the planar tracker in 3-D. Height values are preferred."},
    {PPC_HEIGHT, "'3-D Size' is the height of the planar tracker in 3-D."},
    {PPC_SIZE3D,
     "Your on-set measured height or width of the planar tracker in 3-D (height values preferred). Controls only the "
     "scaling and 3-D distance of the tracker from the camera."},
    {TPC_PLN_ROTMAX, "Rotational search size (degrees/frame)."},
    {TPC_PLN_SCLMAX, "Scale search size (percent change/frame)."},
    {TPC_COLOR, "Tracker (unselected) color. Right-click for default"},
    {IDC_PLN_AUTOMASK,
     "Enable AutoMask when the human figure is visible. With colored background, force RGB processing. Or disable "
     "AutoMask."},
};

const PlnTip kPlanarOptionsTips[12] = {
    {IDC_PLN2_MOVE_UP_IN_ZORDER, "Move planar tracker up in stacking order, on top of other trackers"},
    {IDC_PLN2_MOVE_DOWN_IN_ZORDER, "Move planar tracker down in stacking order, behind other trackers"},
    {PPC_ALPHA,
     "Effect of an existing image alpha channel (don't forget \"Keep Alpha\") : not at all; positive: track in the "
     "keyed area; negative: do NOT track in the keyed area"},
    {IDC_ROTO_CREATE, "Create in-plane mask in front of others"},
    {IDC_PLN2_PLUS_MINUS, "In-plane mask's polarity, plus(overlay) or minus(cut out)"},
    {IDC_ROTO_DELETE, "Delete in-plane mask (or shift-right-click it)"},
    {IDC_ROTO_CIRCLE, "Create a fixed pre-built circular in-plane mask for reference. Use with a Known Aspect of 1.0"},
    {IDC_ROTO_MOVE_UP, "Move in-plane mask up in list, on top of other in-plane masks"},
    {IDC_ROTO_MOVE_DOWN, "Move in-plane mask down in list, behind other in-plane masks"},
    {TPC_PLN_AMDIFF,
     "Difference threshold. 1.0 is black to white Large values permit bigger differences before a pixel is matted "
     "out. A small value requires each pixel to closely approximate the reference."},
    {TPC_PLN_AMCOVER,
     "Neighborhood coverage. A higher value forces more conformance between each pixel and its neighbors. A lower "
     "value permits singletons and isolated pairs."},
    {TPC_PLN_AMSPREAD,
     "Spreading. Increasing values cause the matte to expand more, to accommodate more motion in the occluding "
     "object from frame to frame."},
};

namespace {

// Radians per degree. Angles here are held in radians, as CornerFovAspect computes them, and
// tables write them as degrees times this factor.
constexpr double kDeg = M_PI / 180.0;

}  // namespace

const PlnSpinnerSetup kPlanarSpinners[8] = {
    {TPC_SRCHU, 0, 0.0, 0.015, 1.0, 0.001, 4, false},
    {TPC_SRCHV, 0, 0.0, 0.015, 1.0, 0.001, 4, false},
    {TPC_PLN_ROTMAX, 4, 0.0, 1.0 * kDeg, 30.0 * kDeg, 0.05 * kDeg, -1, false},
    {TPC_PLN_SCLMAX, 5, 0.0, 0.005, 0.1, 0.0001, 4, false},
    {TPC_PLN_ANGLE, 4, 1.0 * kDeg, 45.0 * kDeg, 175.0 * kDeg, 0.01 * kDeg, -1, false},
    {TPC_PLN_MEASURE, 0, 0.1, 1.0, 10.0, 0.01, 4, false},
    {TPC_GAIN, 0, 0.0, 0.0, 16.0, 0.01, -1, true},
    {TPC_BRIGHT, 0, 0.0, 0.0, 1.0, 0.01, -1, true},
};
const PlnSpinnerSetup kPlanarOptionsSpinners[3] = {
    {TPC_PLN_AMDIFF, 3, 0.0, 0.12, 1.0, 0.002, 4, false},
    {TPC_PLN_AMCOVER, 3, 0.0, 0.5, 1.0, 0.002, 4, false},
    {TPC_PLN_AMSPREAD, 3, 0.0, 0.02, 1.0, 0.001, 4, false},
};

// One step is half a percent of the active object's OBJ_WLDSZ, so it suits scenes of any scale:
// 0.005 for a size of 1 and 1.0 for a size of 200.
double PlnSize3DStep(SceneDoc& doc) {
  const int32_t o = doc.activeObject;
  const double w = ObjectRow(doc, o).Dbl(OBJ_WLDSZ, 1.0);
  return 0.005 * w;
}

// One instance for the whole program, created at the first call. Callers get a reference and so
// change the shared flags directly.
PlanarFlags& PlanarPanelFlags() {
  static PlanarFlags flags;
  return flags;
}

const char* const kPlnWarnTitle = "Zentrovue Planar Perspective Tracker";

// Names are joined with a comma before each one but the first, so A and B give "A, B". The caller
// shows the text only when the list is not empty.
std::string PlnInfeasibleText(const std::vector<std::string>& names) {
  std::string s = "The following tracker(s) MUST have a corner manually moved to give them feasible 3-D configuration: ";
  for (size_t i = 0; i < names.size(); ++i) s += (i ? ", " : "") + names[i];
  return s + ". \rTracking of these trackers will be DISABLED until  this is done.";
}

std::string PlnAdjustText(const std::vector<std::string>& names) {
  std::string s = "Automatically adjust the keyed corners of the following known-FOV or known-aspect trackers accordingly: ";
  for (size_t i = 0; i < names.size(); ++i) s += (i ? ", " : "") + names[i];
  return s + "? This is necessary to avoid creating a glitch in the tracker's 3D path.";
}

namespace {

std::vector<int32_t> Selection(SceneDoc& doc) { return SelectedTrackers(doc); }

// Keeps the order of the selection. Callers take an empty result to mean that a setting belongs to
// the next new tracker.
std::vector<int32_t> PlanarSelection(SceneDoc& doc) {
  std::vector<int32_t> out;
  for (int32_t t : Selection(doc))
    if (IsPlanarTrk(Trk(doc), t)) out.push_back(t);
  return out;
}

int32_t IntOf(SceneDoc& doc, int32_t t, int32_t attr, int32_t dflt) { return TrackerRow(doc, t).Int(attr, dflt); }
int32_t PlnFlagsOf(SceneDoc& doc, int32_t t) { return IntOf(doc, t, TRACKER_PLNFLAGS, 0); }

std::string NameOf(SceneDoc& doc, int32_t t) { return TrackerRow(doc, t).Name(); }

void Retrack(SceneDoc& doc, int32_t t, int32_t n) { RetrackTrkFrame(Trk(doc), t, n); }

// Every selected tracker is done; an empty selection counts as locked when emptyLocked.
bool AllLocked(SceneDoc& doc, const std::vector<int32_t>& sel, bool emptyLocked) {
  // Callers choose what no selection means. The options panel passes true, so its controls are
  // locked when nothing is selected.
  if (sel.empty()) return emptyLocked;
  for (int32_t t : sel)
    if (!Trk(doc).IsTrkLocked(t)) return false;
  return true;
}

// The one selected tracker when it is planar, else -1.
int32_t SinglePlanar(SceneDoc& doc) {
  const std::vector<int32_t> sel = Selection(doc);
  return sel.size() == 1 && IsPlanarTrk(Trk(doc), sel.front()) ? sel.front() : -1;
}

// The field of view and rectangle aspect of the corners at n; false without a pose.
bool CornerFovAspect(TrkAxs& axs, int32_t t, int32_t n, double* fov, double* aspect) {
  Vector c[4];
  Point pos[4];
  bool h = false;
  GetPlnCorners(axs, t, n, c, &h, pos);
  PlnPose pose;
  // Corners that form no valid perspective view of a rectangle have no pose. The outputs are then
  // left untouched, and Common skips the tracker. The pose holds the tangent of half the angle, so
  // a value of 1 gives a field of view of 90 degrees.
  if (PlnPoseFromCorners(pos, axs.GetTrkShotAspect(t), &pose) == 0) return false;
  *fov = 2.0 * std::atan(pose.v[PLNPOSE_TANFOV]);
  *aspect = pose.v[PLNPOSE_ASPECT];
  return true;
}

// The common value of f over the trackers (mixed when they differ).
template <class F>
TrkValueShow Common(const std::vector<int32_t>& ts, F f) {
  // Values are compared exactly. Trackers for which f answers false do not count, and none
  // counting leaves the control disabled. For 1.5 and 2.0 the result is mixed with value 1.5, the
  // first one found.
  TrkValueShow s;
  for (int32_t t : ts) {
    double v = 0;
    if (!f(t, &v)) continue;
    if (s.contributors++ == 0)
      s.value = v, s.mixed = false;
    else if (v != s.value)
      s.mixed = true;
  }
  s.enabled = s.contributors > 0;
  return s;
}

// Each command's end: the group accepted under name.
template <class F>
void InGroup(SceneDoc& doc, const char* name, F f) {
  // An early return inside f ends just f, so the group is still accepted.
  doc.BeginUndo();
  f();
  doc.AcceptUndo(name);
}

// Every selected tracker (planarOnly: the planar ones) changed by f and re-tracked at
// the current frame when retrack is set, in one group.
template <class F>
void ForSelected(SceneDoc& doc, const char* name, bool planarOnly, bool retrack, F f) {
  InGroup(doc, name, [&] {
    // The selection is read once, before the first change. Re-tracking waits until f has run on
    // all of them, so it sees the finished settings.
    const std::vector<int32_t> sel = planarOnly ? PlanarSelection(doc) : Selection(doc);
    for (int32_t t : sel) f(t);
    if (retrack)
      for (int32_t t : sel) Retrack(doc, t, doc.currentFrame);
  });
}

// The four corner keys at n.
void KeysAt(TrkAxs& axs, int32_t t, int32_t n, Point* keys) {
  for (int k = 0; k < 4; ++k) keys[k] = GetPlnKey(axs, t, k, n);
}
void PutKeys(TrkAxs& axs, int32_t t, int32_t n, const Point* keys) {
  for (int k = 0; k < 4; ++k) SetPlnKey(axs, t, k, n, keys[k]);
}

// The field-of-view or aspect spinner's change of one 3-D tracker at n: the corner
// keys at n constrained to fov and rectAspect (<= 0 keeps the corners' own), every
// other corner key, the path and the tracked corners deleted, the keys written back.
void RefitAtFrame(SceneDoc& doc, int32_t t, int32_t n, double fov, double rectAspect) {
  TrkAxs& axs = Trk(doc);
  Point keys[4];
  // The keys are copied out first because UnkeyPln removes them from the tracker. They go back
  // after the old path and track are cleared, and the re-track then starts from them alone.
  KeysAt(axs, t, n, keys);
  ConstrainPlnCorners(fov, rectAspect, keys, axs.GetTrkShotAspect(t));
  UnkeyPln(axs, t, n, 8);
  axs.ClearTrkPath(t);
  ClearPlnTrack(axs, t);
  PutKeys(axs, t, n, keys);
  Retrack(doc, t, n);
}

// The 3-D tracker may change its field of view at n.
bool FovEditable(SceneDoc& doc, int32_t t, int32_t n) {
  const int32_t f = PlnFlagsOf(doc, t);
  if (!(f & PLN_3D) || Trk(doc).IsTrkLocked(t)) return false;
  // Zoom trackers may change their field of view at any frame. Others can do so just at the
  // reference frame, and not when the field of view is a known value.
  return (GetPlnRefFrame(Trk(doc), t) == n && !(f & PLN_KNOWNFOV)) || (f & PLN_ZOOM);
}
// The aspect is one value for the whole shot, so it can be changed at the reference frame only,
// zoom trackers included.
bool AspectEditable(SceneDoc& doc, int32_t t, int32_t n) {
  return (PlnFlagsOf(doc, t) & PLN_3D) && !Trk(doc).IsTrkLocked(t) && GetPlnRefFrame(Trk(doc), t) == n;
}

}  // namespace

// ---------------------------------------------------------------- refresh

PlnListShow RefreshPlanarList(SceneDoc& doc, int32_t id, bool createLatched, bool locked) {
  int32_t attr = -1;
  switch (id) {
    case PPC_MOTION: attr = TRACKER_PLNFLAGS; break;
    case PPC_LIGHTING: attr = TRACKER_PLNMODEB; break;
    case PPC_DETAIL: attr = TRACKER_PLNMODEA; break;
    case PPC_ALPHA: attr = TRACKER_PLNALPHACH; break;
    default: ZV_ASSERT_TEXT(false, "0"); return PlnListShow();
  }
  PlnListShow s;
  const std::vector<int32_t> sel = PlanarSelection(doc);
  if (sel.empty()) {
    // With no planar tracker selected the list serves the next one to be created, so it is usable
    // while creation is on. The leave flag tells the caller to keep the entry it shows.
    s.enabled = createLatched;
    s.leave = true;
    return s;
  }
  s.enabled = !locked;
  int32_t v = IntOf(doc, sel.front(), attr, 0);
  for (int32_t t : sel)
    if (IntOf(doc, t, attr, 0) != v) return s;  // blank
  // Motion is stored as flags and has to be translated to its position in the table; the other
  // three attributes are positions already.
  s.selection = id == PPC_MOTION ? PlnMotionEntry(v) : v;
  return s;
}

PlanarPanelView RefreshPlanarPanel(SceneDoc& doc, const PlanarPanelState& state) {
  PlanarPanelView v;
  const TrkPanelView tp = RefreshTrkPanel(doc);
  const int32_t n = doc.currentFrame;
  const bool create = UiState(doc).create_trk_mode != 0;
  v.del = tp.del;
  v.playing = tp.playing, v.playBackwards = tp.playBackwards;
  v.frameText = tp.frameText;
  v.done = tp.done;
  v.locked = tp.locked;
  // The shared values come from RefreshTrkPanel, so the lock state used here is the tracker
  // panel's own.
  auto state2 = [&](int32_t id) { return ShowSelTrkState(doc, id, v.locked); };
  v.enable = state2(TPC_ENABLE), v.backwards = state2(TPC_BACKWARDS);
  v.channel = state2(TPC_CHANNEL), v.autoMask = state2(TPC_PLN_AUTOMASK);
  v.searchU = ShowSelTrkValue(doc, TPC_SRCHU, v.locked);
  v.searchV = ShowSelTrkValue(doc, TPC_SRCHV, v.locked);
  v.rotation = ShowSelTrkValue(doc, TPC_PLN_ROTMAX, v.locked);
  v.scale = ShowSelTrkValue(doc, TPC_PLN_SCLMAX, v.locked);
  // Gain and brightness are passed as unlocked: they adjust the monitor image, so they stay usable
  // on trackers that are done.
  v.gain = ShowSelTrkValue(doc, TPC_GAIN, false);
  v.brightness = ShowSelTrkValue(doc, TPC_BRIGHT, false);
  v.motion = RefreshPlanarList(doc, PPC_MOTION, create, v.locked);
  v.detail = RefreshPlanarList(doc, PPC_DETAIL, create, v.locked);
  v.lighting = RefreshPlanarList(doc, PPC_LIGHTING, create, v.locked);
  // The 3-D spinners over the selected 3-D planar trackers.
  TrkAxs& axs = Trk(doc);
  std::vector<int32_t> threeD;
  for (int32_t t : PlanarSelection(doc))
    if (PlnFlagsOf(doc, t) & PLN_3D) threeD.push_back(t);
  if (!threeD.empty()) {
    for (int32_t t : threeD) {
      // One editable tracker is enough to enable the spinner. Apply repeats the test for each
      // tracker and leaves the others' corners alone.
      v.fovEnabled = v.fovEnabled || FovEditable(doc, t, n);
      v.aspectEnabled = v.aspectEnabled || AspectEditable(doc, t, n);
    }
    v.fov = Common(threeD, [&](int32_t t, double* x) {
      double a;
      return CornerFovAspect(axs, t, n, x, &a);
    });
    v.aspect = Common(threeD, [&](int32_t t, double* x) {
      double f;
      return CornerFovAspect(axs, t, n, &f, x);
    });
    // The sign of the stored size says which side was measured: -2.5 means a width of 2.5, and 2.5
    // a height. Since signed values are compared, a width of 2 and a height of 2 count as mixed
    // and tick neither box.
    const TrkValueShow size = Common(threeD, [&](int32_t t, double* x) {
      *x = TrackerRow(doc, t).PlanarWidth();
      return true;
    });
    v.sizeEnabled = true;
    v.sizeBlank = size.mixed;
    if (!size.mixed) {
      v.size = std::fabs(size.value);
      v.widthCheck = size.value < 0 ? 1 : 0;
      v.heightCheck = size.value > 0 ? 1 : 0;
    }
  } else {
    // Without a selected 3-D tracker the panel describes the next one. An aspect can be entered in
    // advance while creation is on and the chosen motion type is 3-D with a known aspect. The
    // clamp keeps the index inside the 11-entry table.
    const int32_t e = std::clamp(state.motion, 0, 10);
    const int32_t want = PLN_3D | PLN_KNOWNASPECT;
    v.aspectEnabled = create && (kPlnMotionTypes[e].flags & want) == want;
  }
  // Replaces the enabled state set by Common, which just says that some tracker had a value to
  // show.
  v.fov.enabled = v.fovEnabled;
  v.aspect.enabled = v.aspectEnabled;
  v.enableTip = tp.enableTip, v.backwardsTip = tp.backwardsTip, v.doneTip = tp.doneTip;
  v.swatchEnabled = tp.swatchEnabled, v.swatchColor = tp.swatchColor;
  v.showRGBEnabled = SinglePlanar(doc) >= 0;
  v.showRGB = AppToolSettings.show_planar_rgb != 0 ? 1 : 0;
  return v;
}

PlanarOptionsView RefreshPlanarOptions(SceneDoc& doc) {
  PlanarOptionsView v;
  TrkAxs& axs = Trk(doc);
  const std::vector<int32_t> sel = Selection(doc);
  // An empty selection counts as locked here.
  v.locked = AllLocked(doc, sel, true);
  v.alpha = RefreshPlanarList(doc, PPC_ALPHA, false, v.locked);
  v.threshold = ShowSelTrkValue(doc, TPC_PLN_AMDIFF, v.locked);
  v.coverage = ShowSelTrkValue(doc, TPC_PLN_AMCOVER, v.locked);
  v.spread = ShowSelTrkValue(doc, TPC_PLN_AMSPREAD, v.locked);
  const int32_t s = SinglePlanar(doc);
  v.stackEnabled = s >= 0;
  v.createEnabled = v.circleEnabled = s >= 0 && !v.locked;
  // The current mask is looked up just for a single, unlocked planar tracker that is valid at this
  // frame. In other cases the mask controls stay off.
  if (s >= 0 && !v.locked && (axs.GetTrkFlags(s, doc.currentFrame) & TRK_VALID)) v.currentMask = GetCurPlnMask(axs, nullptr);
  v.maskEnabled = v.currentMask >= 0;
  if (v.maskEnabled) v.polarity = (GetPlnMaskFlags(axs, s, v.currentMask) & PLNMASK_EXCLUDE) ? 1 : 0;
  std::vector<PlnStackEntry> stack;
  ListPlnStack(axs, doc.activeObject, stack);
  // names and trackers run in parallel, in stacking order; ListTracker rebuilds the same order to
  // turn a row back into a tracker. A row is highlighted when exactly one tracker is selected.
  for (size_t i = 0; i < stack.size(); ++i) {
    const int32_t t = stack[i].tracker;
    v.names.push_back(NameOf(doc, t));
    v.trackers.push_back(t);
    if (sel.size() == 1 && IntOf(doc, t, TRACKER_ISSEL, 0)) v.listSelection = static_cast<int32_t>(i);
  }
  return v;
}

// ---------------------------------------------------------------- commands

bool PlnSetMotionType(SceneDoc& doc, int32_t entry) {
  // False means that the user cancelled. An entry outside the table changes nothing and is not a
  // cancellation, so it answers true.
  if (entry < 0 || entry > 10) return true;
  const int32_t v = kPlnMotionTypes[entry].flags;
  TrkAxs& axs = Trk(doc);
  const int32_t n = doc.currentFrame;
  doc.BeginUndo();
  std::vector<std::string> infeasible, adjustNames;
  std::vector<int32_t> adjust;
  for (int32_t t : PlanarSelection(doc)) {
    SetPlnFlags(axs, t, v);
    const int32_t R = PlnRefKeyFrame(axs, t, n);
    // Without a reference key there is nothing to re-track or examine, so just the flags change.
    if (R < 0) continue;
    axs.ClearTrkPath(t);
    ClearPlnTrack(axs, t);
    // The reference frame is tracked before the current one, which is skipped when they are the
    // same frame.
    Retrack(doc, t, R);
    if (R != n) Retrack(doc, t, n);
    if (!(v & PLN_3D)) continue;
    Point keys[4];
    KeysAt(axs, t, R, keys);
    PlnPose pose;
    // Corners without a valid pose cannot be adjusted and go on the infeasible list. The others
    // are offered for adjustment when the new type fixes the field of view or the aspect.
    if (PlnPoseFromCorners(keys, axs.GetTrkShotAspect(t), &pose) == 0) {
      infeasible.push_back(NameOf(doc, t));
    } else if (v & (PLN_KNOWNFOV | PLN_KNOWNASPECT)) {
      adjust.push_back(t);
      adjustNames.push_back(NameOf(doc, t));
    }
  }
  // Both questions come while the changes sit in the open undo group, so Cancel at either one
  // takes back the whole change for all the trackers.
  if (!infeasible.empty() &&
      UiMessageBox(kPlnWarnTitle, PlnInfeasibleText(infeasible).c_str(), UIB_OKCANCEL | UII_WARNING) == UIA_CANCEL) {
    doc.AbandonUndo();
    return false;
  }
  if (!adjust.empty()) {
    const int32_t r = UiMessageBox(kPlnWarnTitle, PlnAdjustText(adjustNames).c_str(), UIB_YESNOCANCEL | UII_WARNING);
    if (r == UIA_CANCEL) {
      doc.AbandonUndo();
      return false;
    }
    // No keeps the new motion type but leaves the corners as they are. With Yes, a tracker whose
    // known values or constrained corners cannot be found is passed over, its keys unchanged.
    if (r == UIA_YES)
      for (int32_t t : adjust) {
        const int32_t F = GetPlnRefFrame(axs, t);
        double fov = 0, rectAspect = 0;
        const double aspect = axs.GetTrkShotAspect(t);
        if (F < 0 || !GetPlnFovAspect(axs, t, F, aspect, &fov, &rectAspect)) continue;
        Point keys[4];
        KeysAt(axs, t, F, keys);
        if (!ConstrainPlnCorners(fov, rectAspect, keys, aspect)) continue;
        PutKeys(axs, t, F, keys);
        Retrack(doc, t, F);
        if (F != n) Retrack(doc, t, n);
      }
  }
  doc.AcceptUndo("Planar motion type");
  return true;
}

void PlnCircleMask(SceneDoc& doc) {
  const int32_t t = SinglePlanar(doc);
  if (t < 0) return;
  TrkAxs& axs = Trk(doc);
  InGroup(doc, "Create circular in-plane mask", [&] {
    // New points go after the existing ones, so masks already on the tracker keep their point
    // numbers.
    const int32_t first = PlnMaskCount(axs, t);
    for (int32_t i = 0; i < 12; ++i) {
      // Twelve points 30 degrees apart, at radius 0.475 around (0.5, 0.5): point 0 is (0.975, 0.5)
      // and point 3 is (0.5, 0.975). The circle keeps 0.025 clear of the edges of the unit square.
      const double a = i * 30.0 * kDeg;
      SetPlnMaskPoint(axs, t, first + i, Point(0.5 + 0.475 * std::cos(a), 0.5 + 0.475 * std::sin(a)));
      // All points share one list, and the flag on the first marks where a mask begins.
      SetPlnMaskFlags(axs, t, first + i, i == 0 ? PLNMASK_FIRST : 0);
    }
  });
}

void PlnMoveInStack(SceneDoc& doc, bool up) {
  const std::vector<int32_t> sel = Selection(doc);
  TrkAxs& axs = Trk(doc);
  if (sel.size() != 1 || !IsPlanarTrk(axs, sel.front())) return;
  const int32_t o = doc.activeObject;
  if (axs.NTrkInObj(o) < 1) return;
  std::vector<PlnStackEntry> stack;
  ListPlnStack(axs, o, stack);
  const int32_t t = sel.front();
  int64_t mine = 0;
  for (const PlnStackEntry& e : stack)
    if (e.tracker == t) mine = e.order;
  const PlnStackEntry* other = nullptr;
  // Finds the nearest neighbour in the wanted direction, whatever the order of the list or the
  // gaps between values. With orders 10, 20 and 30, moving 10 up picks 20, and the two trackers
  // then swap values. At the end of the stack there is no neighbour and no undo step is made.
  for (const PlnStackEntry& e : stack) {
    if (e.tracker == t) continue;
    if (up && e.order > mine && (!other || e.order < other->order)) other = &e;
    if (!up && e.order < mine && (!other || e.order > other->order)) other = &e;
  }
  if (!other) return;
  const int64_t theirs = other->order;
  const int32_t u = other->tracker;
  InGroup(doc, up ? "Move planar up in stack" : "Move planar down in stack", [&] {
    TrackerEdit(doc, t).SetPlanarStack(theirs);
    TrackerEdit(doc, u).SetPlanarStack(mine);
  });
}

namespace {

// The tracker of options-list row r, -1 outside the list.
int32_t ListTracker(SceneDoc& doc, int32_t row) {
  // The stack is listed afresh, so a row number is meaningful only while the order is the one the
  // panel last showed.
  std::vector<PlnStackEntry> stack;
  ListPlnStack(Trk(doc), doc.activeObject, stack);
  return row >= 0 && row < static_cast<int32_t>(stack.size()) ? stack[row].tracker : -1;
}

// The current in-plane mask's command: f (tracker, first point) in a group, nothing
// without a current mask.
template <class F>
void OnCurrentMask(SceneDoc& doc, const char* name, F f) {
  int32_t t = -1;
  // Yields the first point of the current mask, by which masks are identified, and the tracker it
  // belongs to. Without either one no undo group is opened.
  const int32_t first = GetCurPlnMask(Trk(doc), &t);
  if (first < 0 || t < 0) return;
  InGroup(doc, name, [&] { f(t, first); });
}

}  // namespace

void PlnRenameTracker(SceneDoc& doc, int32_t row, const std::string& name) {
  const int32_t t = ListTracker(doc, row);
  if (t < 0) return;
  InGroup(doc, "Set tracker name", [&] { TrackerEdit(doc, t).SetName(name.c_str()); });
}

void PlnSetTrkColor(SceneDoc& doc, int32_t color) {
  TrkAxs& axs = Trk(doc);
  // Applies to selected trackers of any kind, planar or not. Colour has no effect on tracking, so
  // nothing is re-tracked.
  ForSelected(doc, "Tracker Color", false, false,
              [&](int32_t t) { axs.SetTrkColor(t, color); });
}

namespace {

// One of the auto-mask's three settings (id TPC_PLN_AMDIFF, TPC_PLN_AMCOVER or
// TPC_PLN_AMSPREAD); the other two as they stand (as the auto-mask reads them).
void SetAutoMaskSetting(SceneDoc& doc, int32_t t, int32_t id, double v) {
  // The three settings are written together, so the two that do not change are read back first and
  // passed on.
  const TrackerRow r(doc, t);
  const double diff = id == TPC_PLN_AMDIFF ? v : r.PlanarMaskDiff();
  const double cover = id == TPC_PLN_AMCOVER ? v : r.PlanarMaskCover();
  const double spread = id == TPC_PLN_AMSPREAD ? v : r.PlanarMaskSpread();
  TrackerEdit(doc, t).SetPlanarMaskSettings(diff, cover, spread);
}

// A group's answer for an id not its own.
constexpr int32_t kNotMine = -1;

// The tracker panel's own buttons: tracking, creation, deletion, colour, channel.
int32_t PlanarTrackerCommand(SceneDoc& doc, PlanarPanelState& state, const PlanarCommandArgs& a) {
  TrkAxs& axs = Trk(doc);
  switch (a.id) {
    case CMD_ENABLE:
      // Code 0 is the plain toggle, which the caller's executor handles. Other codes delete enable
      // keys, and shift and control choose how far.
      if (a.code == 0) return PPA_EXECUTOR;
      TrkDelEnableKeys(doc, TrkDeleteScope(a.shift, a.ctrl));
      return PPA_NONE;
    case CMD_TRK_BACKWARDS:
    case CMD_TRK_DONE:
      return PPA_EXECUTOR;
    case IDC_TRK_CREATE:
      UiState(doc).create_trk_mode = a.state ? 1 : 0;
      // Starting creation with nothing selected resets the pending settings to the creation
      // defaults and ends delete mode. With trackers selected both stay as they are.
      if (a.state && axs.NSelected() == 0) {
        UiState(doc).delete_trk_mode = 0;
        state.motion = kPlnCreateMotion, state.detail = kPlnCreateDetail, state.lighting = kPlnCreateLighting;
      }
      return PPA_NONE;
    case IDC_TRK_DELETE:
      // A selection is deleted by the caller's main delete command. Without one the button toggles
      // delete mode, and creation is turned off so that the two modes do not run together.
      if (axs.NSelected() > 0) return PPA_MAIN_DELETE;
      UiState(doc).create_trk_mode = 0;
      UiState(doc).delete_trk_mode = UiState(doc).delete_trk_mode ? 0 : 1;
      return PPA_NONE;
    case TPC_COLOR:
      return PPA_COLOR;
    case IDC_TRK_CHANNEL:
      ForSelected(doc, "Planar Channel", false, true, [&](int32_t t) { axs.SetTrkChannel(t, a.state); });
      return PPA_NONE;
    case IDC_PLN_SHOWRGB:
      AppToolSettings.show_planar_rgb = a.state != 0 ? 1 : 0;
      return PPA_NONE;
    case IDC_PLN_MORE:
      return a.ctrl ? PPA_SCRIPT_BAR : PPA_OPTIONS;
    default:
      return kNotMine;
  }
}

// The selected trackers' settings, or the next new tracker's when none is selected.
int32_t PlanarSettingCommand(SceneDoc& doc, PlanarPanelState& state, const PlanarCommandArgs& a) {
  TrkAxs& axs = Trk(doc);
  switch (a.id) {
    case PPC_LIGHTING:
      if (a.code != 1) return PPA_NONE;
      // Without a planar tracker selected the choice is kept in the panel's state for the next new
      // tracker, with no undo step.
      if (PlanarSelection(doc).empty()) {
        state.lighting = a.state;
        return PPA_NONE;
      }
      ForSelected(doc, "Planar Lighting", true, true, [&](int32_t t) { SetPlnLighting(axs, t, a.state); });
      return PPA_NONE;
    case PPC_DETAIL:
      if (a.code != 1) return PPA_NONE;
      if (PlanarSelection(doc).empty()) {
        state.detail = a.state;
        return PPA_NONE;
      }
      ForSelected(doc, "Planar Detail", true, true, [&](int32_t t) { SetPlnDetail(axs, t, a.state); });
      return PPA_NONE;
    case PPC_MOTION:
      if (a.code != 1) return PPA_NONE;
      if (PlanarSelection(doc).empty()) {
        // An entry outside the motion table is dropped, so the pending choice remains a usable
        // index.
        if (a.state >= 0 && a.state <= 10) state.motion = a.state;
        return PPA_NONE;
      }
      PlnSetMotionType(doc, a.state);
      return PPA_NONE;
    case IDC_PLN_AUTOMASK:
      ForSelected(doc, "Planar AutoMask enable", false, true, [&](int32_t t) {
        // Locked trackers keep their setting and raise a complaint, while the rest of the
        // selection is still changed.
        if (axs.IsTrkLocked(t))
          ComplainLocked();
        else
          TrackerEdit(doc, t).SetPlanarAutoMask(a.state);
      });
      return PPA_NONE;
    case PPC_WIDTH:
    case PPC_HEIGHT: {
      const bool width = a.id == PPC_WIDTH;
      ForSelected(doc, width ? "Set to width controls" : "Set to height controls", true, false, [&](int32_t t) {
        const double s = TrackerRow(doc, t).PlanarWidth();
        // Just the sign flips, so the number the user measured is kept: 2.5 becomes -2.5 when
        // width is chosen, and choosing width again changes nothing. A size of 0 has no sign to
        // flip.
        if (width ? s > 0 : s < 0) TrackerEdit(doc, t).SetPlanarWidth(-s);
      });
      return PPA_NONE;
    }
    default:
      return kNotMine;
  }
}

// The options panel: the tracker list, the stacking order and the in-plane masks.
int32_t PlanarOptionsCommand(SceneDoc& doc, const PlanarCommandArgs& a) {
  TrkAxs& axs = Trk(doc);
  switch (a.id) {
    case PPC_TRKLIST: {
      const int32_t t = ListTracker(doc, a.state);
      if (t < 0) return PPA_NONE;
      if (a.code == 1) {
        InGroup(doc, "Select planar tracker", [&] {
          axs.ClearTrkSelection();
          axs.SetTrkSelected(t, true);
        });
      } else if (a.code == 2) {
        // The new name is not known yet. The caller obtains it; PlnRenameTracker takes the list
        // row and the name.
        return PPA_RENAME;
      } else if (a.code == 30) {
        InGroup(doc, "Delete tracker", [&] { DeleteTrackers(doc, &t, 1); });
      }
      return PPA_NONE;
    }
    case IDC_PLN2_MOVE_UP_IN_ZORDER:
    case IDC_PLN2_MOVE_DOWN_IN_ZORDER:
      PlnMoveInStack(doc, a.id == IDC_PLN2_MOVE_UP_IN_ZORDER);
      return PPA_NONE;
    case PPC_ALPHA:
      if (a.code != 1) return PPA_NONE;
      ForSelected(doc, "Alpha polarity", true, true,
                  [&](int32_t t) { TrackerEdit(doc, t).SetPlanarAlphaChannel(a.state); });
      return PPA_NONE;
    case IDC_PLN2_PLUS_MINUS:
      OnCurrentMask(doc, "Toggle in-plane mask polarity", [&](int32_t t, int32_t first) {
        // The exclusive or flips the polarity bit and keeps the other flags of the mask's first
        // point.
        SetPlnMaskFlags(axs, t, first, GetPlnMaskFlags(axs, t, first) ^ PLNMASK_EXCLUDE);
        Retrack(doc, t, doc.currentFrame);
      });
      return PPA_NONE;
    case IDC_ROTO_DELETE:
      OnCurrentMask(doc, "Delete in-plane mask", [&](int32_t t, int32_t first) {
        DeletePlnMask(axs, t, first);
        // The deleted mask's point number no longer refers to it, so no mask stays current.
        SetCurPlnMask(axs, -1, -1);
        Retrack(doc, t, doc.currentFrame);
      });
      return PPA_NONE;
    case IDC_ROTO_MOVE_UP:
    case IDC_ROTO_MOVE_DOWN: {
      const bool later = a.id == IDC_ROTO_MOVE_UP;
      OnCurrentMask(doc, later ? "Move in-plane mask up" : "Move in-plane mask down", [&](int32_t t, int32_t first) {
        // Moving changes the mask's first point number. The new one is made current, so repeated
        // clicks keep moving the same mask.
        SetCurPlnMask(axs, t, later ? MovePlnMaskLater(axs, t, first) : MovePlnMaskEarlier(axs, t, first));
        Retrack(doc, t, doc.currentFrame);
      });
      return PPA_NONE;
    }
    case IDC_ROTO_CIRCLE:
      PlnCircleMask(doc);
      return PPA_NONE;
    default:
      // This is the last group asked, so an unknown id ends here as nothing to do rather than
      // kNotMine.
      return PPA_NONE;
  }
}

}  // namespace

int32_t PlanarPanelCommand(SceneDoc& doc, PlanarPanelState& state, const PlanarCommandArgs& a) {
  // The ids of the groups do not overlap, and a group that knows the id stops the search even when
  // it did nothing.
  int32_t r = PlanarTrackerCommand(doc, state, a);
  if (r == kNotMine) r = PlanarSettingCommand(doc, state, a);
  return r != kNotMine ? r : PlanarOptionsCommand(doc, a);
}

// ---------------------------------------------------------------- spinners

const char* PlanarSpinner::Apply(SceneDoc& doc, int32_t id, double b, bool widthChecked) {
  TrkAxs& axs = Trk(doc);
  const int32_t n = doc.currentFrame;
  const char* name = "";
  // The aspect is stored on the whole selection first, including trackers whose corners the loop
  // below does not refit.
  if (id == TPC_PLN_MEASURE)
    for (int32_t t : Selection(doc)) axs.SetTrkAspect(t, n, b);
  for (int32_t t : Selection(doc)) {
    // Re-tracking is the default; cases that do not affect tracking, or that have already
    // re-tracked, turn it off.
    bool retrack = true;
    switch (id) {
      case TPC_SRCHU:
      case TPC_SRCHV: {
        Point s = axs.GetTrkSearch(t, n);
        (id == TPC_SRCHU ? s.x : s.y) = b;
        axs.SetTrkSearch(t, n, s);
        name = id == TPC_SRCHU ? "Set X Search Size" : "Set Y Search Size";
        break;
      }
      case TPC_GAIN:
        SetTrkGainStops(doc, t, b);
        name = "Gain", retrack = false;
        break;
      case TPC_BRIGHT:
        SetTrkBrightness(doc, t, b);
        name = "Brightness", retrack = false;
        break;
      case TPC_PLN_ROTMAX:
        SetPlnRotSearch(axs, t, b);
        name = "Set Rotation Search Range";
        break;
      case TPC_PLN_SCLMAX:
        SetPlnSclSearch(axs, t, b);
        name = "Set Scale Search Range";
        break;
      case PPC_SIZE3D:
        // The sign carries the width or height choice, as in RefreshPlanarPanel: 3 with width
        // checked is stored as -3.
        if (IsPlanarTrk(axs, t)) TrackerEdit(doc, t).SetPlanarWidth(widthChecked ? -b : b);
        name = "Set planar 3D width or height", retrack = false;
        break;
      case TPC_PLN_ANGLE:
        name = "Set Planar FOV", retrack = false;
        if (IsPlanarTrk(axs, t) && FovEditable(doc, t, n)) {
          double fov = 0, rectAspect = 0;
          // The present aspect is read so that the refit changes just the field of view. If none
          // is found rectAspect stays 0, which RefitAtFrame takes as keeping the corners' own.
          GetPlnFovAspect(axs, t, n, axs.GetTrkShotAspect(t), &fov, &rectAspect);
          RefitAtFrame(doc, t, n, b, rectAspect);
        }
        break;
      case TPC_PLN_MEASURE:
        name = "Set Planar Aspect";
        if (IsPlanarTrk(axs, t) && AspectEditable(doc, t, n)) {
          double fov = 0, rectAspect = 0;
          GetPlnFovAspect(axs, t, n, axs.GetTrkShotAspect(t), &fov, &rectAspect);
          RefitAtFrame(doc, t, n, fov, b);
          // RefitAtFrame has already re-tracked this frame. Trackers that were not refitted still
          // get the re-track at the end of the loop.
          retrack = false;
        }
        break;
      case TPC_PLN_AMDIFF:
      case TPC_PLN_AMCOVER:
      case TPC_PLN_AMSPREAD: {
        name = id == TPC_PLN_AMDIFF    ? "Set Auto-Mask Difference"
               : id == TPC_PLN_AMCOVER ? "Set Auto-Mask Coverage"
                                       : "Set Auto-Mask Spread";
        if (axs.IsTrkLocked(t)) {
          ComplainLocked();
          retrack = false;
        } else {
          SetAutoMaskSetting(doc, t, id, b);
        }
        break;
      }
      default:
        retrack = false;
        break;
    }
    if (retrack) Retrack(doc, t, n);
  }
  // Stays empty when nothing is selected or the id is unknown, which tells Notify that there is
  // nothing to accept.
  return name;
}

void PlanarSpinner::Notify(SceneDoc& doc, int32_t id, int32_t flags, double value, bool shift, bool ctrl,
                           bool widthChecked) {
  if (flags & 0x10) {
    // Key deletion exists for the two search sizes only, and is ignored while a drag holds the
    // undo group open. Control takes precedence over shift.
    if (open || (id != TPC_SRCHU && id != TPC_SRCHV)) return;
    const int32_t scope = ctrl ? 8 : shift ? 4 : 0;
    ForSelected(doc, "Delete search key(s)", false, true,
                [&](int32_t t) { Trk(doc).DelTrkSearchKeys(t, doc.currentFrame, scope); });
    return;
  }
  // This cancel is recognised only when it comes alone. It takes back the whole drag.
  if (flags == 8) {
    if (open) {
      open = false;
      doc.AbandonUndo();
    }
    return;
  }
  // Bits 1, 2 and 4 begin, change and end a drag, and may arrive together: flags of 7 open the
  // group, apply the value and accept it in one call.
  if ((flags & 1) && !open) doc.BeginUndo(), open = true, name.clear();
  if (flags & 2) {
    // A change without a begin opens the group itself. Later changes go into the same group, so a
    // drag is one undo step however many values it passes through.
    if (!open) doc.BeginUndo(), open = true, name.clear();
    name = Apply(doc, id, value, widthChecked);
  }
  if ((flags & 4) && open) {
    open = false;
    // A drag that ended without applying anything leaves no empty step in the undo list.
    if (name.empty())
      doc.AbandonUndo();
    else
      doc.AcceptUndo(name.c_str());
  }
}
