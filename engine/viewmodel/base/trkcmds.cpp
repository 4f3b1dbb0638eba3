/*
 * Carries out the tracker commands and binds them to command ids. A command reads the selection
 * and the current frame, opens an undo step, edits each tracker through TrkAxs, mostly retracks
 * the current frame, and closes the step under a name. Toggles take the new state from the first
 * selected tracker, or from the panel button when the hooks report one, and apply it to the whole
 * selection, so a mixed selection ends up uniform. Key stepping instead picks a test for "keyed
 * here" from the open panel and the current item, then scans frames with it. Panel and image
 * knowledge comes through the replaceable hooks.
 */
#include "viewmodel/base/trkcmds.h"

#include <algorithm>
#include <cmath>

#include "commands/cmdids.h"
#include "commands/menucmd.h"
#include "features/nnmodel.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/geohobj.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "commands/ctlcmd.h"
#include "planar/zplnaxs.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "tracking/finalize.h"
#include "tracking/runtrk.h"
#include "tracking/trkaxs.h"
#include "tracking/trkdir.h"
#include "tracking/trkimp.h"
#include "tracking/zwt.h"
#include "viewmodel/base/uistate.h"

namespace {

// Serves while nothing is installed, so Hooks() has an object to answer with from the start and
// again after null is installed.
TrkCmdHooks headlessHooks;
TrkCmdHooks* installedHooks = nullptr;

TrkCmdHooks& Hooks() { return CurrentTrkCmdHooks(); }

int32_t ShotOf(SceneDoc& doc, int32_t t) { return Trk(doc).GetTrkShot(t); }
int32_t ShotFirst(SceneDoc& doc, int32_t shot) { return ShotRow(doc, shot).Start(); }
int32_t ShotLast(SceneDoc& doc, int32_t shot) { return ShotRow(doc, shot).End(); }
bool FrameWise(SceneDoc& doc, int32_t shot) { return ShotRow(doc, shot).IsSurvey(); }

// Whether the tracker's direction agrees with the play direction.
bool AgreesWithPlay(SceneDoc& doc, int32_t t) { return Trk(doc).IsTrkBackward(t) == (MenuStateOf(doc).pbrate < 0); }

// A nudge step in image units; false when the image size is not known.
bool StepToImage(SceneDoc& doc, double du, double dv, double& su, double& sv) {
  int32_t w = 0, h = 0;
  if (!Hooks().ImageSize(doc, doc.activeShot, w, h) || w <= 0 || h <= 0) return false;
  // Image units run from -1 to 1 over the picture, so one pixel is 2 / w wide. With a nudge
  // distance of 0.25 and a width of 2000, du = 1 becomes 0.00025. The size comes from the active
  // shot.
  const double dist = PrefDouble(PREF_nudge, 0.25);
  su = du * 2 * dist / w;
  sv = dv * 2 * dist / h;
  return true;
}

void Retrack(SceneDoc& doc, int32_t t) { RetrackTrkFrame(Trk(doc), t, doc.currentFrame); }

// Whether t's box at n comes within 3 pixels of the image edge.
bool TrkBoxNearEdge(SceneDoc& doc, int32_t t, int32_t n) {
  int32_t w = 0, h = 0;
  // An unknown size answers false, so TrkEnableCmd then leaves the cliffhanger setting alone.
  if (!Hooks().ImageSize(doc, ShotOf(doc, t), w, h) || w <= 0 || h <= 0) return false;
  TrkAxs& axs = Trk(doc);
  const Point p = axs.GetTrkPos(t, n, false), s = axs.GetTrkSizeUV(t, n);
  // Three pixels in image units: 0.003 for a width of 2000. The edges lie at -1 and 1, and s
  // counts as a half-size because the box runs from p - s to p + s.
  const double mu = 3.0 * 2 / w, mv = 3.0 * 2 / h;
  return p.x - s.x < -1 + mu || p.x + s.x > 1 - mu || p.y - s.y < -1 + mv || p.y + s.y > 1 - mv;
}

// Shared body of the size and search nudges: adds the step to the chosen box of each selected
// tracker at the current frame. Without an image size it returns before an undo step is begun.
void NudgeChannel(SceneDoc& doc, double du, double dv, bool search) {
  const char* name = search ? "Nudge Tracker Search" : "Nudge Tracker Sizes";
  double su = 0, sv = 0;
  if (!StepToImage(doc, du, dv, su, sv)) return;
  TrkAxs& axs = Trk(doc);
  const int32_t n = doc.currentFrame;
  doc.BeginUndoMerge(name);
  for (int32_t t : SelectedTrkList(doc)) {
    const Point box = search ? axs.GetTrkSearch(t, n) : axs.GetTrkSizeUV(t, n);
    // The step's own size is the lower bound, so shrinking does not reach zero or below. With a
    // step of -0.004, a box of 0.010 becomes 0.006, while a box of 0.005 stops at 0.004 instead of
    // 0.001.
    const Point grown(std::max(box.x + su, std::fabs(su)), std::max(box.y + sv, std::fabs(sv)));
    if (search)
      axs.SetTrkSearch(t, n, grown);
    else
      axs.SetTrkSizeUV(t, n, grown);
    Retrack(doc, t);
  }
  doc.AcceptUndo(name);
}

// "Now" step 1 for one tracker; false when it already had a key there.
bool KeyNow(SceneDoc& doc, int32_t t) {
  TrkAxs& axs = Trk(doc);
  const int32_t n = doc.currentFrame;
  if (axs.FindTrkKey(t, n) >= 0) return false;
  Point p;
  double fom;
  // A valid frame is keyed where the tracker already is. Otherwise the tracker is enabled here
  // first and the key goes to the predicted position.
  if (axs.GetTrkFrame(t, n, p, fom, false) & TRK_VALID) {
    p = axs.GetTrkPos(t, n, false);
  } else {
    axs.SetTrkEnabled(t, n, true);
    PredictTrkPos(axs, t, n, p);
  }
  axs.SetTrkKey(t, n, p, false);
  Retrack(doc, t);
  return true;
}

void RemoveKeyNow(SceneDoc& doc, int32_t t) {
  TrkAxs& axs = Trk(doc);
  const int32_t i = axs.FindTrkKey(t, doc.currentFrame);
  // No key here is not an error: the tracker is left untouched, which lets TrkRemoveKeyCmd pass a
  // selection that is keyed only in part.
  if (i < 0) return;
  axs.DelTrkKey(t, i);
  Retrack(doc, t);
}

// Whether the selected trackers hold a key of any kind at n.
bool TrackersKeyedAt(SceneDoc& doc, const std::vector<int32_t>& sel, int32_t n) {
  TrkAxs& axs = Trk(doc);
  for (int32_t t : sel) {
    const bool off = axs.HasTrkOffset(t);
    // While offsets are edited, a tracker that has an offset counts just by its offset and
    // offset-active keys. The continue keeps its position, size and search keys from stopping the
    // step.
    if (UiState(doc).edit_offsets && off) {
      if (axs.FindTrkOffsetKey(t, n) >= 0 || axs.FindTrkOffsetActiveKey(t, n) >= 0) return true;
      continue;
    }
    if (axs.FindTrkSearchKey(t, n) >= 0) return true;
    // Planar trackers are asked through two separate hook sets, one for the tracker's keys and one
    // for its search keys; the others look up their size and position keys directly.
    if (axs.GetTrkType(t) == TRK_TYPE_PLANAR) {
      if (CurrentTrkHooks().IsPlnKeyed(doc, t, n) || Hooks().IsPlnSearchKeyed(doc, t, n)) return true;
    } else if (axs.FindTrkSizeKey(t, n) >= 0 || axs.IsTrkKeyed(t, n)) {
      return true;
    }
    if (off && (axs.FindTrkOffsetActiveKey(t, n) >= 0 || axs.FindTrkOffsetKey(t, n) >= 0)) return true;
  }
  return false;
}

bool ObjectKeyedAt(SceneDoc& doc, int32_t o, int32_t n, bool lens) {
  if (lens) {
    double fov = 0;
    // The seed field of view is examined when the object has no solved one, or when view bit
    // 0x20000 is on, the bit that the seed path item of the View menu switches.
    const bool seed = !ObjHasSolvedFov(doc, o) || UiState(doc).TestViewFlag(0x20000);
    return (seed ? GetObjFovSeedKey(doc, o, n, fov) : GetObjFovHistKey(doc, o, n, fov)) == SAMPLE_KEY;
  }
  // A frame past the last sample is no key: the last key is not found again
  // on every later frame.
  const ObjectRow r(doc, o);
  if (n >= (ObjUsesSeedPath(doc, o) ? r.SeedPathCount() : r.PathCount())) return false;
  HexKey k;
  return GetObjPathKey(doc, o, n, k, 3) >= 0 && k.valid == SAMPLE_KEY;
}

}  // namespace

bool TrkCmdHooks::ImageSize(SceneDoc& doc, int32_t shot, int32_t& width, int32_t& height) {
  // The answer rests on the sizes themselves, so a shot for which either side comes back as zero
  // counts as unknown.
  ShotImageSizeAt(DocShotCacheTable(doc), shot, width, height);
  return width > 0 && height > 0;
}

// The pointer is stored as it is and not owned: the caller keeps the object alive while it is
// installed, and can pass the returned pointer back in to restore the earlier state.
TrkCmdHooks* SetTrkCmdHooks(TrkCmdHooks* hooks) {
  TrkCmdHooks* prev = installedHooks;
  installedHooks = hooks;
  return prev;
}

TrkCmdHooks& CurrentTrkCmdHooks() { return installedHooks ? *installedHooks : headlessHooks; }


std::vector<int32_t> SelectedTrkList(SceneDoc& doc) { return SelectedTrackers(doc); }

TrkListOrder TrkListOrderOf(const SceneDoc& doc, int32_t mode) {
  const DocUiState& ui = UiState(doc);
  // A mode of 0 or more overrides the sort mode of the View menu for this one call; grouping and
  // direction still come from the document's state.
  return {mode < 0 ? ui.sort_alpha : mode, ui.group_by_color != 0, MenuStateOf(doc).pbrate < 0};
}

TrkKeyFollowUp KeyFollowUpOf(const SceneDoc& doc) {
  const DocUiState& ui = UiState(doc);
  return {ui.autogen_mode, ui.autosmooth != 0};
}

// ---------------------------------------------------------------- stepping and nudges

void PriorNextTracker(SceneDoc& doc, bool forward, int32_t mode) {
  TrkAxs& axs = Trk(doc);
  std::vector<int32_t> list;
  int32_t object = doc.activeObject;
  SortTrkList(doc, list, object, TrkListOrderOf(doc, mode), 0);
  if (list.empty()) return;
  const std::vector<int32_t> sel = SelectedTrkList(doc);
  const auto it = sel.empty() ? list.end() : std::find(list.begin(), list.end(), sel.front());
  // Used in both directions when nothing is selected or the first selected tracker is not in the
  // list.
  int32_t next = list.front();
  if (it != list.end()) {
    const size_t i = static_cast<size_t>(it - list.begin()), n = list.size();
    // Going back adds n - 1 instead of subtracting 1 because the index is unsigned. In a list of
    // five, index 0 goes back to (0 + 4) % 5 = 4, and index 4 goes forward to 0.
    next = list[forward ? (i + 1) % n : (i + n - 1) % n];
  }
  doc.BeginUndo();
  axs.ClearTrkSelection();
  axs.SetTrkSelected(next, true);
  doc.AcceptUndo(forward ? "Next Tracker" : "Prior Tracker");
}

void NudgeTrackers(SceneDoc& doc, double du, double dv) {
  double su = 0, sv = 0;
  if (!StepToImage(doc, du, dv, su, sv)) return;
  TrkAxs& axs = Trk(doc);
  const int32_t n = doc.currentFrame;
  const Point step(su, sv);
  const char* name = UiState(doc).edit_offsets ? "Nudge Offsets" : "Nudge Trackers";
  doc.BeginUndoMerge(name);
  for (int32_t t : SelectedTrkList(doc)) {
    // In offset mode the tracker's position key is not written; the step goes to the offset, and
    // trackers whose offset is not active at this frame are passed over.
    if (UiState(doc).edit_offsets) {
      if (!axs.IsTrkOffsetActive(t, n)) continue;
      axs.SetTrkOffset(t, n, axs.GetTrkOffset(t, n) + step);
    } else {
      Point p;
      double fom;
      // A frame without a valid position has nothing to move from, so no key is made there.
      if (!(axs.GetTrkFrame(t, n, p, fom, false) & TRK_VALID)) continue;
      axs.SetTrkKey(t, n, p + step, false);
    }
    Retrack(doc, t);
  }
  doc.AcceptUndo(name);
}

void NudgeTrackerSizes(SceneDoc& doc, double du, double dv) { NudgeChannel(doc, du, dv, false); }
void NudgeTrackerSearch(SceneDoc& doc, double du, double dv) { NudgeChannel(doc, du, dv, true); }

// ---------------------------------------------------------------- panel buttons

void TrkEnableCmd(SceneDoc& doc) {
  TrkAxs& axs = Trk(doc);
  const std::vector<int32_t> sel = SelectedTrkList(doc);
  const int32_t n = doc.currentFrame;
  const bool on = sel.empty() || !axs.IsTrkEnabled(sel.front(), n);
  doc.BeginUndo();
  for (int32_t t : sel) {
    // In a survey shot the change is confined to this frame. In other shots the enable channel is
    // set and hand interpolation is run again from here.
    if (FrameWise(doc, ShotOf(doc, t))) {
      SetTrkEnabledAtFrameOnly(axs, t, n, on);
    } else {
      // Turning a tracker on where it already has an enable key, with its box close to the image
      // edge, also makes it a cliffhanger. This is tested before SetTrkEnabled, while the key
      // found is still the earlier one. Planar trackers are left out.
      if (on && axs.GetTrkType(t) != TRK_TYPE_PLANAR && axs.HasTrkEnableKey(t, n) &&
          !TrackerRow(doc, t).Cliffhanger() && TrkBoxNearEdge(doc, t, n))
        axs.SetTrkCliffhanger(t, true);
      axs.SetTrkEnabled(t, n, on);
      axs.HandInterpolateTrk(t, n, 0);
    }
    Retrack(doc, t);
  }
  doc.AcceptUndo("Tracker Enable");
}

void TrkBackwardsCmd(SceneDoc& doc, int32_t value) {
  TrkAxs& axs = Trk(doc);
  const std::vector<int32_t> sel = SelectedTrkList(doc);
  // With the panel open its state decides: state 1 means backwards when value is 0 and forwards
  // when value is 1. At -1 there is no panel, and the first selected tracker's direction is
  // flipped instead.
  const int32_t state = Hooks().TrkPanelButton(doc, CMD_TRK_BACKWARDS);
  bool bwd;
  if (state >= 0)
    bwd = (state == 1) != (value == 1);
  else
    bwd = !sel.empty() && !axs.IsTrkBackward(sel.front());
  doc.BeginUndo();
  for (int32_t t : sel) {
    SetTrkBackward(axs, t, bwd);
    Retrack(doc, t);
  }
  doc.AcceptUndo("Tracker Backwards");
  // The play rate keeps its size and takes the sign of the new direction: 2 becomes -2 for
  // backwards. This happens for an empty selection too. AgreesWithPlay compares against this sign,
  // so Truncate and By Hand accept the trackers just changed.
  MenuStateOf(doc).pbrate = bwd ? -std::fabs(MenuStateOf(doc).pbrate) : std::fabs(MenuStateOf(doc).pbrate);
  CurrentControlPlayHooks().RefreshPlayBar(doc, false);
}

void TrackingTrkCmdHooks::FinalizeTrkFrames(SceneDoc& doc, int32_t t) { BakeTrkEnables(doc, t); }
bool TrackingTrkCmdHooks::IsPlnSearchKeyed(SceneDoc& doc, int32_t t, int32_t n) {
  return ::IsPlnSearchKeyed(Trk(doc), t, n);
}

int32_t TrackingTrkCmdHooks::GeoHKeyFrame(SceneDoc& doc, int32_t o, int32_t n, bool forward) {
  return forward ? NextGeoHKeyFrame(doc, o, n) : PrevGeoHKeyFrame(doc, o, n);
}

void TrkDoneCmd(SceneDoc& doc) {
  TrkAxs& axs = Trk(doc);
  const std::vector<int32_t> sel = SelectedTrkList(doc);
  const bool lock = sel.empty() || !axs.IsTrkLocked(sel.front());
  doc.BeginUndo();
  for (int32_t t : sel) {
    // The frames are finalised while the tracker is still unlocked, and just on the way into the
    // lock; the unlocking direction skips this.
    if (lock) Hooks().FinalizeTrkFrames(doc, t);
    SetTrkLocked(axs, t, lock);
    Retrack(doc, t);
  }
  doc.AcceptUndo("Tracker Done");
}

void TrkNowCmd(SceneDoc& doc, bool keyOnly) {
  const std::vector<int32_t> sel = SelectedTrkList(doc);
  doc.BeginUndo();
  size_t had = 0;
  // The first pass adds the missing keys and counts the trackers that already had one. With two of
  // three keyed, the third gets its key, had is 2 and nothing is removed. Pressed again, had is 3,
  // nothing was added, and the second pass removes all three.
  for (int32_t t : sel)
    if (!KeyNow(doc, t)) ++had;
  if (!keyOnly && !sel.empty() && had == sel.size()) {
    for (int32_t t : sel) RemoveKeyNow(doc, t);
    doc.AcceptUndo("Remove Key");
  } else {
    doc.AcceptUndo("Make Tracker Key");
  }
}

void TrkRemoveKeyCmd(SceneDoc& doc) {
  doc.BeginUndo();
  for (int32_t t : SelectedTrkList(doc)) RemoveKeyNow(doc, t);
  doc.AcceptUndo("Remove Key");
}

void TrkTruncateCmd(SceneDoc& doc) {
  TrkAxs& axs = Trk(doc);
  doc.BeginUndo();
  for (int32_t t : SelectedTrkList(doc)) {
    // Trackers that run against the play direction are passed over without a message.
    if (!AgreesWithPlay(doc, t)) continue;
    if (axs.IsTrkLocked(t)) {
      ComplainLocked();  // once, not for every frame
      continue;
    }
    // The range runs from the current frame through the shot's end in the tracker's own direction,
    // both ends included. A forward tracker at frame 30 of a shot ending at 100 has frames 30 to
    // 100 cleared; a backward one is cleared from 30 down to the shot's first frame.
    const int32_t shot = ShotOf(doc, t), d = axs.IsTrkBackward(t) ? -1 : 1;
    const int32_t limit = d < 0 ? ShotFirst(doc, shot) : ShotLast(doc, shot);
    for (int32_t n = doc.currentFrame; d < 0 ? n >= limit : n <= limit; n += d) {
      const int32_t k = axs.FindTrkKey(t, n);
      if (k >= 0) axs.DelTrkKey(t, k);
      // A disabled frame is switched on for itself alone, then its stored result is replaced by an
      // empty one with status 0.
      if (!axs.IsTrkEnabled(t, n)) SetTrkEnabledAtFrameOnly(axs, t, n, true);
      axs.SetTrkFrame(t, n, 0, Point(), 0, true);
    }
    Retrack(doc, t);
  }
  doc.AcceptUndo("Truncate Keys");
}

void TrkZwtCmd(SceneDoc& doc, int32_t value) {
  TrkAxs& axs = Trk(doc);
  const std::vector<int32_t> sel = SelectedTrkList(doc);
  // An open panel gives the check box state, which value 1 inverts. Without a panel the first
  // selected tracker's setting is flipped.
  const int32_t check = Hooks().TrkPanelButton(doc, CMD_TRK_ZWT);
  bool on;
  if (check >= 0)
    on = (check != 0) != (value == 1);
  else
    on = !sel.empty() && !axs.IsTrkZWT(sel.front());
  doc.BeginUndo();
  for (int32_t t : sel) {
    // The opposite tracker is switched along with its partner. GetTrkOpposite may give a negative
    // index, which is skipped, and so is a tracker already in the wanted state, so a pair that is
    // selected together is not handled twice.
    for (int32_t x : {t, axs.GetTrkOpposite(t)}) {
      if (x < 0 || axs.IsTrkZWT(x) == on) continue;
      if (axs.IsTrkLocked(x)) {
        ComplainLocked();
        continue;
      }
      TrackerEdit(doc, x).SetZwt(on);
      if (on) {
        // Lives to the end of this block and so spans the RunTrkZWT call.
        const ZwtCalcOn force(axs);
        RunTrkZWT(axs, x);
      }
    }
  }
  doc.AcceptUndo("ZWT status");
}

void TrkExactCmd(SceneDoc& doc) {
  TrkAxs& axs = Trk(doc);
  const int32_t n = doc.currentFrame;
  doc.BeginUndo();
  for (int32_t t : SelectedTrkList(doc)) {
    Point p;
    // Locked trackers and those without a solved projection at this frame are skipped without a
    // message.
    if (axs.IsTrkLocked(t) || !axs.ProjectTrkSolved(t, n, p)) continue;
    axs.SetTrkEnabled(t, n, true);
    axs.SetTrkKey(t, n, p, false);
    Retrack(doc, t);
    // For other trackers one key is enough; a zero-weighted one needs the loop, since its solved
    // point shifts when the key does.
    if (!axs.IsTrkZWT(t)) continue;
    // The solved point follows the track: iterate to a fixed point.
    for (int32_t pass = 0; pass < 50; ++pass) {
      Point q;
      if (!axs.ProjectTrkSolved(t, n, q)) break;
      // Compares the new projection with the position keyed last. A shift below 1e-6 image units
      // ends the loop without another key, and 50 passes bound it when the point does not settle.
      const bool still = std::hypot(q.x - p.x, q.y - p.y) < 1e-6;
      p = q;
      if (still) break;
      axs.SetTrkKey(t, n, p, false);
      Retrack(doc, t);
    }
  }
  doc.AcceptUndo("Set exact key");
}

void TrkOffsetCmd(SceneDoc& doc) {
  TrkAxs& axs = Trk(doc);
  const std::vector<int32_t> sel = SelectedTrkList(doc);
  const int32_t n = doc.currentFrame;
  const bool on = !sel.empty() && !axs.IsTrkOffsetActive(sel.front(), n);
  doc.BeginUndo();
  for (int32_t t : sel) {
    // Trackers already in the wanted state are just retracked, so their offset and keys are not
    // rewritten.
    if (axs.IsTrkOffsetActive(t, n) != on) {
      Point p;
      double fom;
      // Position and offset are read under the old state and stored again under the new one, so
      // switching the offset does not replace the values the tracker had. The position is keyed
      // only where the frame was valid.
      const uint32_t flags = axs.GetTrkFrame(t, n, p, fom, false);
      const Point off = axs.GetTrkOffset(t, n);
      axs.SetTrkOffsetActive(t, n, on);
      axs.SetTrkOffset(t, n, off);
      if (flags & TRK_VALID) axs.SetTrkKey(t, n, p, false);
    }
    Retrack(doc, t);
  }
  doc.AcceptUndo("Tracker Has Offset");
}

void TrkByHandCmd(SceneDoc& doc) {
  TrkAxs& axs = Trk(doc);
  const std::vector<int32_t> sel = SelectedTrkList(doc);
  const int32_t n = doc.currentFrame;
  const bool on = !sel.empty() && !axs.IsTrkHandAnimated(sel.front(), n);
  doc.BeginUndo();
  for (int32_t t : sel) {
    if (!AgreesWithPlay(doc, t)) {
      ComplainLocked();
      continue;
    }
    if (on) {
      axs.SetTrkHandAnimated(t, n, true);
      const int32_t shot = ShotOf(doc, t), d = axs.IsTrkBackward(t) ? -1 : 1;
      const int32_t first = ShotFirst(doc, shot), last = ShotLast(doc, shot);
      auto inShot = [&](int32_t f) { return f >= first && f <= last; };
      // Finds a disabled frame to bridge: the current one, or else the next one in tracking
      // direction if it lies in the shot. -1 means there is no gap here and the enable channel
      // stays as it is.
      int32_t off = -1;
      if (!axs.IsTrkEnabled(t, n))
        off = n;
      else if (inShot(n + d) && !axs.IsTrkEnabled(t, n + d))
        off = n + d;
      if (off >= 0) {
        // Looks beyond the gap for the first enabled frame and ends hand animation there. With a
        // forward tracker at 20, disabled from 21 to 29, off is 21 and hand animation ends at 30.
        // The scan comes before off is enabled, so it sees the gap as it was.
        for (int32_t f = off + d; inShot(f); f += d) {
          if (axs.IsTrkEnabled(t, f)) {
            axs.SetTrkHandAnimated(t, f, false);
            break;
          }
        }
        axs.SetTrkEnabled(t, off, true);
      }
    } else {
      axs.SetTrkHandAnimated(t, n, false);
      Retrack(doc, t);
    }
    axs.HandInterpolateTrk(t, n, 0);
  }
  doc.AcceptUndo("Tracker Hand Animated");
}

// ---------------------------------------------------------------- key stepping

int32_t FindKeyFrame(SceneDoc& doc, bool forward) {
  // Chooses the test in a fixed order: the selected spline in the roto panel, then the current
  // object, then a curve point, then the selected trackers. The shot's end in the stepping
  // direction is the answer when no key lies before it.
  const int32_t limit = forward ? ShotLast(doc, doc.activeShot) : ShotFirst(doc, doc.activeShot);
  const int32_t d = forward ? 1 : -1;
  TrkCmdHooks& h = Hooks();
  const ThingInfo thing = CurrentControlThingHooks().CurrentThing(doc);
  std::function<bool(int32_t)> keyed;
  if (doc.currentPanel == kPanelRoto) {
    const int32_t s = h.SelectedSpline(doc);
    if (s < 0) return 0;
    keyed = [&, s](int32_t n) { return h.SplineHasKeyAt(doc, s, n); };
  } else if (thing.exists && thing.object >= 0) {
    const int32_t o = thing.object;
    // Hierarchy objects skip the scan, because the hook finds their key frame directly. No key, or
    // one beyond the shot, becomes the limit: with a last frame of 100, a key at 120 gives 100. In
    // the lens panel they use the ordinary scan.
    if (doc.currentPanel != kPanelLens && ObjectRow(doc, o).SolveMode() == SOLVE_GEOHTRACK) {
      const int32_t k = h.GeoHKeyFrame(doc, o, doc.currentFrame, forward);
      return (k < 0 || (forward ? k > limit : k < limit)) ? limit : k;
    }
    const bool lens = doc.currentPanel == kPanelLens;
    keyed = [&, o, lens](int32_t n) { return ObjectKeyedAt(doc, o, n, lens); };
  } else if (h.CurrentIsCurvePoint(doc)) {
    keyed = [&](int32_t n) { return h.IsCurveKey(doc, n); };
  } else {
    const std::vector<int32_t> sel = SelectedTrkList(doc);
    keyed = [&doc, sel](int32_t n) { return TrackersKeyedAt(doc, sel, n); };
  }
  // The current frame is not tested, so stepping leaves a key it stands on. The limit is not
  // tested either, since it is returned whether keyed or not.
  for (int32_t n = doc.currentFrame + d; forward ? n < limit : n > limit; n += d)
    if (keyed(n)) return n;
  return limit;
}

void StepToKey(SceneDoc& doc, bool forward) {
  const int32_t f = FindKeyFrame(doc, forward);
  // At the shot's end the frame found is the current one, so neither the frame nor the views are
  // touched.
  if (f == doc.currentFrame) return;
  SetCurrentFrame(doc, f);
  CurrentControlViewHooks().PanCamViewsToFollow(doc);
}

void RegisterTrackerCommands() {
  for (int32_t id : {CMD_PRIOR_TRACKER, CMD_NEXT_TRACKER})
    RegisterControlCommand(id, [](SceneDoc& doc, int32_t i, int32_t) { PriorNextTracker(doc, i == CMD_NEXT_TRACKER); });
  struct Nudge {
    int32_t id;
    double du, dv;
    void (*fn)(SceneDoc&, double, double);
  };
  // Static because the handlers registered below hold references to its entries after this
  // function has returned. The amounts are multiples of the nudge distance: at 0.25 pixels a
  // little nudge moves 0.0625. Wider adds to the width what it takes from the height, and taller
  // does the reverse.
  static const Nudge nudges[] = {
      {CMD_NUDGE_TRACKERS_LEFT, -1, 0, NudgeTrackers},       {CMD_NUDGE_TRACKERS_RIGHT, 1, 0, NudgeTrackers},
      {CMD_NUDGE_TRACKERS_UP, 0, -1, NudgeTrackers},       {CMD_NUDGE_TRACKERS_DOWN, 0, 1, NudgeTrackers},
      {CMD_NUDGE_LITTLE_LEFT, -0.25, 0, NudgeTrackers},    {CMD_NUDGE_LITTLE_RIGHT, 0.25, 0, NudgeTrackers},
      {CMD_NUDGE_LITTLE_UP, 0, -0.25, NudgeTrackers},    {CMD_NUDGE_LITTLE_DOWN, 0, 0.25, NudgeTrackers},
      {CMD_MAKE_TRACKER_BIGGER, 1, 1, NudgeTrackerSizes},    {CMD_MAKE_TRACKER_SMALLER, -1, -1, NudgeTrackerSizes},
      {CMD_MAKE_TRACKER_WIDER, 1, -1, NudgeTrackerSizes},   {CMD_MAKE_TRACKER_TALLER, -1, 1, NudgeTrackerSizes},
      {CMD_MAKE_SEARCH_BIGGER, 1, 1, NudgeTrackerSearch},   {CMD_MAKE_SEARCH_SMALLER, -1, -1, NudgeTrackerSearch},
      {CMD_MAKE_SEARCH_WIDER, 1, -1, NudgeTrackerSearch},  {CMD_MAKE_SEARCH_TALLER, -1, 1, NudgeTrackerSearch},
  };
  for (const Nudge& m : nudges)
    RegisterControlCommand(m.id, [&m](SceneDoc& doc, int32_t, int32_t) { m.fn(doc, m.du, m.dv); });
  RegisterControlCommand(CMD_ENABLE, [](SceneDoc& doc, int32_t, int32_t) { TrkEnableCmd(doc); });
  RegisterControlCommand(CMD_TRK_BACKWARDS, [](SceneDoc& doc, int32_t, int32_t v) { TrkBackwardsCmd(doc, v); });
  RegisterControlCommand(CMD_TRK_DONE, [](SceneDoc& doc, int32_t, int32_t) { TrkDoneCmd(doc); });
  RegisterControlCommand(CMD_TRK_NOW, [](SceneDoc& doc, int32_t, int32_t) { TrkNowCmd(doc, false); });
  RegisterControlCommand(CMD_MAKE_KEY, [](SceneDoc& doc, int32_t, int32_t) { TrkNowCmd(doc, true); });
  RegisterControlCommand(CMD_REMOVE_KEY, [](SceneDoc& doc, int32_t, int32_t) { TrkRemoveKeyCmd(doc); });
  RegisterControlCommand(CMD_TRUNCATE_KEYS, [](SceneDoc& doc, int32_t, int32_t) { TrkTruncateCmd(doc); });
  RegisterControlCommand(CMD_TRK_ZWT, [](SceneDoc& doc, int32_t, int32_t v) { TrkZwtCmd(doc, v); });
  RegisterControlCommand(CMD_TRK_EXACT, [](SceneDoc& doc, int32_t, int32_t) { TrkExactCmd(doc); });
  RegisterControlCommand(CMD_TRK_OFFSET, [](SceneDoc& doc, int32_t, int32_t) { TrkOffsetCmd(doc); });
  RegisterControlCommand(CMD_TRK_BY_HAND, [](SceneDoc& doc, int32_t, int32_t) { TrkByHandCmd(doc); });
  RegisterControlCommand(CMD_BACK_KEY, [](SceneDoc& doc, int32_t, int32_t) { StepToKey(doc, false); });
  RegisterControlCommand(CMD_FORWARD_KEY, [](SceneDoc& doc, int32_t, int32_t) { StepToKey(doc, true); });
}

TrkNNChoice TrkNNModelChoice(SceneDoc& doc) {
  TrkNNChoice c;
  FillNNModelCombo(c.items, -1);
  // The list opens with the entry for no model, so there is one name fewer than items and names[i]
  // belongs to items[i + 1]. Four items give three names.
  for (int32_t i = 0; i + 1 < static_cast<int32_t>(c.items.size()); ++i) c.names.emplace_back(NNModelName(i, -1).Text());
  Str pref;
  PrefString(PREF_nnSupvModel, pref, "");
  c.initial = TrkNNModelInitial(doc, c.names, pref.Text());
  return c;
}
