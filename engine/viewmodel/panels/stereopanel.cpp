/*
 * Maps control ids to stereo channels and turns clicks and spinner drags into undoable edits of
 * the matched pair's left shot, then builds the values to display from scene and settings. Row
 * controls are decoded arithmetically from their ids, so the id layout, the channel order and the
 * label tables must agree. gSettings chooses the frame edited and the paths written, and gDragged
 * names the spinner whose undo step is open. Commands answer with flags telling the window what to
 * update, while a spinner drag goes through begin, changes, then end or cancel.
 */
#include "viewmodel/panels/stereopanel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bundle/stereogeom.h"
#include "commands/ctlcmd.h"
#include "foundation/errlog.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/shotstereo.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "tracking/stereogeom.h"
#include "uikit/spinval.h"
#include "viewmodel/base/vucache.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kBoxSelChange = 1;  // CBN_SELCHANGE
// Passed on as the extent of a key deletion; 0 is passed when no modifier is held.
constexpr int32_t kDeleteAll = 8, kDeleteFromFrame = 4;
// Mode 2 can also be chosen but has no name here: its weight can be edited, but its value and its
// lock cannot.
constexpr int32_t kModeAsIs = 0, kModeKnown = 1, kModeVarying = 3;
// The six channel locks use bits 1 to 32, so the two holds fit above them in the same byte.
constexpr int32_t kHoldDistance = 64, kHoldVergence = 128;

// Shared by every document in the run, as is gDragged, so one drag at most is open at a time.
StereoPanelSettings gSettings;
int32_t gDragged = 0;

const char* const kLockLabels[6] = {"Stereo Distance lock", "Stereo Direction lock", "Stereo Elevation lock",
                                    "Stereo Vergence lock", "Stereo Tilt lock",      "Stereo Roll lock"};
const char* const kValueLabels[6] = {"Stereo Distance Value", "Stereo Dir Value",  "Stereo Elev Value",
                                     "Stereo Verge Value",    "Stereo Tilt Value", "Stereo Roll Value"};
const char* const kWeightLabels[6] = {"Stereo Distance Weight", "Stereo Dir Weight",  "Stereo Elev Weight",
                                      "Stereo Verge Weight",    "Stereo Tilt Weight", "Stereo Roll Weight"};
const char* const kValueDeleteLabels[6] = {"Delete stereo dist. key",  "Delete stereo dir key",
                                           "Delete stereo elev key",   "Delete stereo verge key",
                                           "Delete stereo tilt key",   "Delete stereo roll key"};
const char* const kWeightDeleteLabels[6] = {
    "Delete stereo dist. weight key", "Delete stereo dir/elev weight key", "Delete stereo elev weight key",
    "Delete stereo verge weight key", "Delete stereo tilt weight key",     "Delete stereo roll weight key"};
// Set groups: left, both from the centre, right.
const char* const kSetLabels[3][3] = {{"StereoSetL 1f", "StereoSetL PB", "StereoSetL All"},
                                      {"StereoSetCtr 1f", "StereoSetCtr PB", "StereoSetCtr All"},
                                      {"StereoSetR 1f", "StereoSetR PB", "StereoSetR All"}};
const char* const kGetLabels[3] = {"StereoGet 1f", "StereoGet PB", "StereoGet All"};

void LogError(const char* text) {
  if (AppErrorLog)
    AppErrorLog->Add(text);
  else
    std::fprintf(stderr, "%s\n", text);
}

int32_t Mode(const SceneDoc& doc, int32_t L, int32_t k) { return ShotRow(doc, L).Int(SHOT_STMODE0 + k, 0); }

// The order here defines the channel numbers 0 to 5, and SetValue and the label tables follow it.
// k is not checked.
double Values(const StereoGeometry& g, int32_t k) {
  const double v[6] = {g.iod, g.direction, g.elevation, g.vergence, g.tilt, g.roll};
  return v[k];
}
void SetValue(StereoGeometry& g, int32_t k, double v) {
  double* p[6] = {&g.iod, &g.direction, &g.elevation, &g.vergence, &g.tilt, &g.roll};
  *p[k] = v;
}

// The spinner's channel and whether it is a weight; false for other ids.
bool SpinnerChannel(int32_t id, int32_t& ch, bool& weight) {
  // Each row takes six ids, with the value spinner at offset 2 and the weight spinner at 3. Id
  // 1947 is 20 past the first: 20 / 6 gives channel 3 and 20 % 6 gives 2, the vergence value.
  if (id < IDC_STER_IODMOD || id > IDC_STER_ROLLWSPN) return false;
  const int32_t part = (id - IDC_STER_IODMOD) % 6;
  if (part != 2 && part != 3) return false;
  ch = (id - IDC_STER_IODMOD) / 6;
  weight = part == 3;
  return true;
}

// The frames of a range: 0 the current frame, 1 the playback range, 2 the shot.
bool RangeOf(const SceneDoc& doc, int32_t range, int32_t& a, int32_t& b) {
  const int32_t s = doc.activeShot;
  const int32_t first = ShotRow(doc, s).Start(), last = ShotRow(doc, s).End();
  // The current frame is taken as it is, without clipping it to the shot.
  if (range == 0) a = b = doc.currentFrame;
  // Clipped to the shot, which can leave nothing: a shot of 0 to 99 with playback 120 to 150 gives
  // a = 120 and b = 99, and the function answers false.
  if (range == 1) a = std::max(first, doc.playFirst), b = std::min(last, doc.playLast);
  if (range == 2) a = first, b = last;
  return a <= b;
}

// The lock and hold buttons: their bit and channel; 0 for other ids.
int32_t LockBitOf(int32_t id, int32_t& channel) {
  // A hold has no mode of its own. It reports the distance or vergence channel, whose mode then
  // decides whether the hold may be changed.
  if (id == IDC_STER_IODHOLD) return channel = 0, kHoldDistance;
  if (id == IDC_STER_VERGHOLD) return channel = 3, kHoldVergence;
  if (id >= IDC_STER_IODMOD && id <= IDC_STER_ROLLWSPN && (id - IDC_STER_IODMOD) % 6 == 1) {
    channel = (id - IDC_STER_IODMOD) / 6;
    // Offset 1 in a row is its lock button: id 1934 is 7 past the first, so channel 1 and bit 2.
    return 1 << channel;
  }
  return 0;
}

// Changes one lock or hold bit at the edit frame. The lock word carries the states in its low byte
// and a second mask in bits 16 to 23. A plain click flips the state and sets the bit in that mask:
// with bit 2, states 5 and mask 1 become 7 and 3. Another notification code clears the bit from
// the mask and passes the states unchanged. Ctrl is tested before Shift, so it wins when both are
// held.
void LockCommand(SceneDoc& doc, int32_t L, int32_t b, int32_t id, int32_t code, int32_t keys) {
  int32_t ch = 0;
  const int32_t bit = LockBitOf(id, ch);
  if (Mode(doc, L, ch) != kModeVarying) return;
  const int32_t w = StereoAxisLockWord(doc, L, b), v = w & 0xFF, k = (w >> 16) & 0xFF;
  doc.BeginUndo();
  if (keys & STKEY_CTRL)
    UnkeyStereoAxisLock(doc, L, 0, bit);
  else if (keys & STKEY_SHIFT)
    UnkeyStereoAxisLock(doc, L, b, bit);
  else if (code == 0)
    SetStereoAxisLock(doc, L, b, v ^ bit, k | bit);
  else
    SetStereoAxisLock(doc, L, b, v, k & ~bit);
  doc.AcceptUndo(bit == kHoldDistance   ? "Stereo Distance hold"
                 : bit == kHoldVergence ? "Stereo Vergence hold"
                                        : kLockLabels[ch]);
}

}  // namespace

StereoPanelSettings& StereoPanel() { return gSettings; }

int32_t StereoPanelShot(const SceneDoc& doc) {
  const int32_t s = doc.activeShot;
  // The row is range checked before the pair test, so an unset active shot gives -1. Either eye of
  // a pair leads to the left shot.
  if (s < 0 || s >= TableRows(doc, A_SHOT) || !IsMatchedStereoPair(doc, s)) return -1;
  return StereoLeftShot(doc, s);
}

int32_t StereoEditFrame(const SceneDoc& doc, int32_t L) {
  return gSettings.makeKeys ? doc.currentFrame : ShotRow(doc, L).Start();
}

void StereoPanelOpened(SceneDoc& doc, const VucEntry* entry) {
  const int32_t L = StereoPanelShot(doc);
  if (L >= 0) {
    // Starts from evidence in the scene: with key mode off, edits would go to the first frame of a
    // shot whose stereo data varies over time.
    bool varies = (StereoAxisLockSummary(doc, L) & 0xFF0000) != 0;
    // Covers the six values and six weights, stopping at the first with several keys. A single key
    // counts as constant.
    for (int32_t k = 0; k < 12 && !varies; ++k) varies = ShotRow(doc, L).StereoKeyCount(k) > 1;
    if (varies) gSettings.makeKeys = 1;
  }
  if (!entry) return;
  entry->GetInt("show_stereo_mode", gSettings.showMode, gSettings.showMode);
  // Read after the scan above, so a stored make_keys overrides what the scan found. Passing the
  // present setting as the fallback keeps it when the record lacks the entry.
  entry->GetInt("make_keys", gSettings.makeKeys, gSettings.makeKeys);
  entry->GetInt("save_to", gSettings.saveTo, gSettings.saveTo);
  entry->GetInt("live_upd", gSettings.live, gSettings.live);
  entry->GetInt("show_more", gSettings.showMore, gSettings.showMore);
}

void StereoPanelSaveState(VucEntry& entry) {
  entry.SetInt("show_stereo_mode", gSettings.showMode);
  entry.SetInt("make_keys", gSettings.makeKeys);
  entry.SetInt("save_to", gSettings.saveTo);
  entry.SetInt("live_upd", gSettings.live);
  entry.SetInt("show_more", gSettings.showMore);
}

std::string StereoActualText(int32_t channel, double v) {
  // Written as a negated comparison so that NaN also gives the message; a plain v > 1e10 test
  // would let it through to the formatting.
  if (!(std::fabs(v) <= 1e10)) return "(too big)";
  char buf[64];
  // Channel 0 is a distance and is printed unconverted. The rest are radians, so 0.5 prints as
  // 28.648.
  std::snprintf(buf, sizeof buf, "%.3lf", channel == 0 ? v : v * 180.0 / kPi);
  return buf;
}

StereoSpinnerRange StereoSpinnerOf(int32_t id) {
  int32_t ch = 0;
  bool weight = false;
  // Weight spinners share this range, and ids that are no spinner at all get it too.
  if (!SpinnerChannel(id, ch, weight) || weight) return {0.0, 60.0, 120.0, 0.5, false};
  if (ch == 0) return {0.0, 0.065, 1000.0, 0.02, false};
  // In radians: 270 degrees either way, in steps of 0.05 degree.
  return {-1.5 * kPi, 0.0, 1.5 * kPi, 0.05 * kPi / 180.0, true};
}

// Gathers a snapshot without editing the scene. The settings are copied before the pair test, so
// the buttons still show their state when no pair is active and the other fields keep their
// defaults.
StereoPanelView StereoPanelValues(SceneDoc& doc) {
  StereoPanelView v;
  v.live = gSettings.live, v.showMode = gSettings.showMode, v.saveTo = gSettings.saveTo;
  v.keyPressed = gSettings.makeKeys != 0, v.showMore = gSettings.showMore != 0;
  const int32_t L = StereoPanelShot(doc);
  if (L < 0) return v;
  v.pair = true, v.leftShot = L;
  // Two frames are in play: values, weights and locks are shown for the edit frame b, whereas the
  // actual geometry and the difference from it belong to the current frame f.
  const int32_t b = StereoEditFrame(doc, L), f = doc.currentFrame;
  v.editFrame = b;
  v.dominance = ShotRow(doc, L).Int(SHOT_STDOMIN, 1);
  const int32_t lock = StereoAxisLockWord(doc, L, b);
  StereoGeometry actual, commanded;
  // With no camera object, actual keeps its default geometry and the rows are still filled in.
  const int32_t cam = ShotCameraObject(doc, doc.activeShot);
  if (cam >= 0) StereoGeometryAt(doc, cam, f, actual);
  for (int32_t k = 0; k < 6; ++k) {
    StereoChannelView& c = v.ch[k];
    c.mode = Mode(doc, L, k);
    // A channel in known mode is drawn locked although its button is disabled, since the lock can
    // be clicked in varying mode alone.
    c.lockPressed = (lock & (1 << k)) != 0 || c.mode == kModeKnown;
    c.lockEnabled = c.mode == kModeVarying;
    const StereoSpinnerRange vr = StereoSpinnerOf(StereoRowId(k, 2)), wr = StereoSpinnerOf(StereoRowId(k, 3));
    // Clamping affects the display; a stored value outside the spinner's range stays as it is in
    // the scene.
    c.value = std::clamp(StereoValueAt(doc, k, L, b), vr.lo, vr.hi);
    c.valueKeyed = StereoKeyIndex(doc, k, L, b) >= 0;
    c.valueEnabled = c.mode == kModeKnown || c.mode == kModeVarying;
    c.weight = std::clamp(StereoWeightAt(doc, k, L, b), wr.lo, wr.hi);
    c.weightKeyed = StereoWeightKeyIndex(doc, k, L, b) >= 0;
    c.weightEnabled = c.mode != kModeAsIs;
    const double lockTo = StereoValueAt(doc, k, L, f);
    // A channel left as is has no target, so its actual value stands in and the commanded geometry
    // is complete for the vergence distance below.
    SetValue(commanded, k, c.mode == kModeAsIs ? Values(actual, k) : lockTo);
    // In difference mode the target at the current frame is subtracted: an actual distance of
    // 0.070 against a target of 0.065 shows 0.005.
    c.actual = Values(actual, k) - (gSettings.showMode == 1 ? lockTo : 0.0);
    c.actualText = StereoActualText(k, c.actual);
  }
  v.holdPressed[0] = (lock & kHoldDistance) != 0, v.holdPressed[1] = (lock & kHoldVergence) != 0;
  v.holdEnabled[0] = v.ch[0].mode == kModeVarying, v.holdEnabled[1] = v.ch[3].mode == kModeVarying;
  char buf[64];
  // Must follow the loop, because the distance is computed from the whole commanded geometry that
  // the loop fills in.
  std::snprintf(buf, sizeof buf, "%.3lf", VergenceDistance(v.dominance, commanded));
  v.vrgCmd = buf;
  std::snprintf(buf, sizeof buf, "%.3lf", VergenceDistance(v.dominance, actual));
  v.vrgAct = buf;
  return v;
}

// Walks one frame at a time to the nearest keyed frame, or to the shot's end when there is none.
// The starting frame is skipped even if keyed: from 20 with keys at 12 and 20, stepping back gives
// 12. Without a pair the current frame comes back.
int32_t StereoKeyStepTarget(SceneDoc& doc, int32_t dir) {
  const int32_t f = doc.currentFrame, L = StereoPanelShot(doc);
  if (L < 0) return f;
  const int32_t first = ShotRow(doc, L).Start(), last = ShotRow(doc, L).End();
  int32_t g = f;
  if (dir < 0) {
    while (g > first && !(g != f && StereoFrameHasKey(doc, L, g))) --g;
  } else {
    while (g < last && !(g != f && StereoFrameHasKey(doc, L, g))) ++g;
  }
  return g;
}

int32_t StereoDlgCommand(SceneDoc& doc, int32_t id, int32_t code, int32_t keys, int32_t selection,
                         const StereoAskFn& ask) {
  const int32_t L = StereoPanelShot(doc);
  // Without a pair even the buttons that change just a window setting are ignored.
  if (L < 0) return STER_NONE;
  const int32_t b = StereoEditFrame(doc, L);
  switch (id) {
    case IDC_STER_KEY: gSettings.makeKeys = !gSettings.makeKeys; return STER_REFRESH;
    case IDC_STER_PREVKEY:
    case IDC_STER_NEXTKEY: {
      const int32_t g = StereoKeyStepTarget(doc, id == IDC_STER_PREVKEY ? -1 : 1);
      if (g == doc.currentFrame) return STER_REFRESH;
      // The frame moves first, so the camera views pan to the new one.
      SetCurrentFrame(doc, g);
      CurrentControlViewHooks().PanCamViewsToFollow(doc);
      return STER_BROADCAST;
    }
    case IDC_STER_DOMIN:
      if (code != kBoxSelChange || selection < 0 || selection > 3) return STER_NONE;
      doc.BeginUndo();
      // A refused dominance change abandons the step, so nothing done on the way to the refusal
      // stays in the scene.
      if (!ChangeStereoDominance(doc, ask, L, selection)) {
        doc.AbandonUndo();
        return STER_REFRESH;
      }
      doc.AcceptUndo("Camera Dominance");
      return STER_BROADCAST;
    case IDC_STER_SHOACT:
    case IDC_STER_SHODIF: gSettings.showMode = id == IDC_STER_SHODIF ? 1 : 0; return STER_REFRESH;
    case IDC_STER_WSEED:
    // Seed is bit 1 and solved is bit 2, toggled separately: from 3, the seed button leaves 2.
    // Both may end up off.
    case IDC_STER_WSOLVE: gSettings.saveTo ^= id == IDC_STER_WSEED ? 1 : 2; return STER_REFRESH;
    case IDC_STER_MORE: gSettings.showMore = !gSettings.showMore; return STER_REFRESH | STER_LAYOUT;
    case IDC_STER_GET1F:
    case IDC_STER_GETPB:
    case IDC_STER_GETALL: {
      int32_t a = 0, z = 0;
      // The three Get ids are consecutive, so one offset selects both the range and the undo
      // label. An empty range opens no undo step.
      if (!RangeOf(doc, id - IDC_STER_GET1F, a, z)) return STER_REFRESH;
      doc.BeginUndo();
      StereoGetValues(doc, a, z);
      doc.AcceptUndo(kGetLabels[id - IDC_STER_GET1F]);
      return STER_BROADCAST;
    }
    default: break;
  }
  if (id >= IDC_STER_SETL1F && id <= IDC_STER_SETRLIVE) {
    // Four ids per group. Id 1989 is 6 past the first, so group 1 and action 2, which is Set All
    // for both cameras.
    const int32_t group = (id - IDC_STER_SETL1F) / 4, what = (id - IDC_STER_SETL1F) % 4;
    if (what == 3) {  // Live
      // Clicking the Live button already on turns live update off; clicking another group's
      // switches over to that group.
      if (gSettings.live == group + 1) {
        gSettings.live = 0;
        return STER_REFRESH;
      }
      gSettings.live = group + 1;
      doc.BeginUndo();
      // Places the cameras at once, so the scene matches the setting before the first spinner
      // change.
      StereoLiveUpdate(doc, gSettings.live, gSettings.saveTo);
      doc.AcceptUndo("Begin live update");
      return STER_BROADCAST;
    }
    int32_t a = 0, z = 0;
    if (!RangeOf(doc, what, a, z)) return STER_REFRESH;
    doc.BeginUndo();
    // The group becomes -1, 0 or 1 for left, both or right here, while the live setting counts
    // them 1 to 3.
    ApplyStereoGeometry(doc, doc.activeShot, a, z, group - 1, gSettings.saveTo, 0);
    doc.AcceptUndo(kSetLabels[group][what]);
    return STER_BROADCAST;
  }
  int32_t ch = 0;
  if (LockBitOf(id, ch)) {
    // The same test as in LockCommand, made early so that a refused click asks for a refresh and
    // not a broadcast.
    if (Mode(doc, L, ch) != kModeVarying) return STER_REFRESH;
    LockCommand(doc, L, b, id, code, keys);
    return STER_BROADCAST;
  }
  // Offset 0 in a row is its mode box; lock buttons were taken out above, and spinner ids fall
  // through to STER_NONE.
  if (id >= IDC_STER_IODMOD && id <= IDC_STER_ROLLWSPN && (id - IDC_STER_IODMOD) % 6 == 0) {
    if (code != kBoxSelChange || selection < 0 || selection > 3) return STER_NONE;
    doc.BeginUndo();
    ShotEdit(doc, L).SetStereoMode((id - IDC_STER_IODMOD) / 6, selection);
    doc.AcceptUndo("Stereo Channel Mode");
    return STER_BROADCAST;
  }
  return STER_NONE;
}

// Runs a value or weight drag as one undo step and deletes keys on a key click. One call may carry
// several flags, and the branches run in the order begin, change, then end or cancel.
bool StereoDlgSpinner(SceneDoc& doc, int32_t id, int32_t flags, double value, int32_t keys) {
  int32_t ch = 0;
  bool weight = false;
  if (!SpinnerChannel(id, ch, weight)) {
    LogError("Stereo geometry: a spinner notification from another control was ignored.");
    return false;
  }
  const int32_t L = StereoPanelShot(doc);
  if (L < 0) return false;
  const int32_t b = StereoEditFrame(doc, L);
  if (flags & SPF_BEGIN) {
    // Checked before gDragged is set, so a refused begin leaves the running drag and its undo step
    // alone.
    if (doc.holding != 0 || gDragged != 0) {
      LogError("Stereo geometry: a spinner drag began while another change was open; it was ignored.");
      return false;
    }
    gDragged = id;
    doc.BeginUndo();
    doc.MarkSubUndo();
  }
  // Guards the rollback and the closing calls below, which would otherwise act on an undo step
  // this spinner does not own.
  if ((flags & (SPF_CHANGE | SPF_END | SPF_CANCEL)) && (gDragged != id || doc.holding != 1)) {
    LogError("Stereo geometry: a spinner notification arrived without its drag; it was ignored.");
    return false;
  }
  if (flags & SPF_CHANGE) {
    // Removes the previous change together with the camera placement it caused, so each change
    // starts from the state before the drag.
    doc.RollbackSubUndo();
    if (weight)
      KeyStereoWeight(doc, ch, L, b, value);
    else
      KeyStereoValue(doc, ch, L, b, value);
    // Runs after the key is set, and inside the drag's step, so one undo reverts both the key and
    // the placement.
    StereoLiveUpdate(doc, gSettings.live, gSettings.saveTo);
  }
  if (flags & SPF_END) {
    doc.AcceptUndo(weight ? kWeightLabels[ch] : kValueLabels[ch]);
    gDragged = 0;
  } else if (flags & SPF_CANCEL) {
    doc.AbandonUndo();
    gDragged = 0;
  }
  // Deleting keys makes an undo step of its own, so a key click is skipped while any change is
  // open, including this spinner's drag. Ctrl wins over Shift.
  if ((flags & SPF_KEYCLICK) && doc.holding == 0) {
    const int32_t how = (keys & STKEY_CTRL) ? kDeleteAll : (keys & STKEY_SHIFT) ? kDeleteFromFrame : 0;
    doc.BeginUndo();
    if (weight)
      UnkeyStereoWeight(doc, ch, L, b, how);
    else
      UnkeyStereoValue(doc, ch, L, b, how);
    doc.AcceptUndo(weight ? kWeightDeleteLabels[ch] : kValueDeleteLabels[ch]);
  }
  return true;
}

int32_t StereoDlgDragged() { return gDragged; }

void StereoPanelClosed(SceneDoc& doc) {
  if (gDragged == 0) return;
  // The owner is cleared below even when its undo step is no longer open; otherwise each later
  // drag would be refused.
  if (doc.holding == 1) doc.AbandonUndo();
  gDragged = 0;
}
