// Tracker commands of the executor: stepping the tracker selection, the
// nudges of position, offset, size and search area, the tracker-panel
// buttons (enable, direction, lock, key now, zero-weighted, exact key,
// offset, hand animation), key removal and truncation, and stepping to the
// previous or next key frame. Each works on the active object's selected
// trackers at the current frame and is one named undo step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "tracking/trkimp.h"
#include "tracking/trktask.h"

class SceneDoc;

// Panel indexes the key stepping looks at.
constexpr int32_t kPanelLens = 3, kPanelRoto = 8;

// What these commands need of panels and of subsystems wired in later. The
// base class is the headless form.
class TrkCmdHooks {
 public:
  virtual ~TrkCmdHooks() = default;
  // The active shot's image size in pixels; false when it is not known.
  virtual bool ImageSize(SceneDoc& doc, int32_t shot, int32_t& width, int32_t& height);
  // Re-stores every tracked frame of t with its enabled state folded into
  // the status (headless: left as stored).
  virtual void FinalizeTrkFrames(SceneDoc& doc, int32_t t) { (void)doc, (void)t; }
  // The scene's selected spline, -1 when none; whether it is keyed at n.
  virtual int32_t SelectedSpline(SceneDoc& doc) { return (void)doc, -1; }
  virtual bool SplineHasKeyAt(SceneDoc& doc, int32_t spline, int32_t n) { return (void)doc, (void)spline, (void)n, false; }
  // Whether the current item is a flex-curve control point, and its keys.
  virtual bool CurrentIsCurvePoint(SceneDoc& doc) { return (void)doc, false; }
  virtual bool IsCurveKey(SceneDoc& doc, int32_t n) { return (void)doc, (void)n, false; }
  // Next (forward) or previous key frame over a hierarchy object's joint
  // channels; -1 when none.
  virtual int32_t GeoHKeyFrame(SceneDoc& doc, int32_t o, int32_t n, bool forward) {
    return (void)doc, (void)o, (void)n, (void)forward, -1;
  }
  // Whether a planar tracker's search corners are keyed at n.
  virtual bool IsPlnSearchKeyed(SceneDoc& doc, int32_t t, int32_t n) { return (void)doc, (void)t, (void)n, false; }
  // State of a tracker-panel button: the "Backwards" state index
  // (CMD_TRK_BACKWARDS) or the "ZWT" check (CMD_TRK_ZWT); -1 when the
  // tracker panel is not open (headless: no panel).
  virtual int32_t TrkPanelButton(SceneDoc& doc, int32_t id) { return (void)doc, (void)id, -1; }
};

// The engine's form: "Tracker Done" bakes the enabled state into the
// frames before it locks, and hierarchy objects step through their channel
// keys, lock transitions and key frames (batch runs and the program).
class TrackingTrkCmdHooks : public TrkCmdHooks {
 public:
  void FinalizeTrkFrames(SceneDoc& doc, int32_t t) override;
  bool IsPlnSearchKeyed(SceneDoc& doc, int32_t t, int32_t n) override;
  int32_t GeoHKeyFrame(SceneDoc& doc, int32_t o, int32_t n, bool forward) override;
};

// Installs the hooks (null restores the headless form); answers the previous ones.
TrkCmdHooks* SetTrkCmdHooks(TrkCmdHooks* hooks);
TrkCmdHooks& CurrentTrkCmdHooks();

// The active object's selected trackers in selection order.
std::vector<int32_t> SelectedTrkList(SceneDoc& doc);

// The tracker lists' order as the user set it (mode < 0: the user's sort
// mode), backwards while playback runs backwards.
TrkListOrder TrkListOrderOf(const SceneDoc& doc, int32_t mode = -1);
// What follows a new or moved key, as the user set it.
TrkKeyFollowUp KeyFollowUpOf(const SceneDoc& doc);

// Selects the previous or next tracker of the display list, wrapping
// (mode -1: the user's sort mode).
void PriorNextTracker(SceneDoc& doc, bool forward, int32_t mode = -1);
// Nudges in steps of the nudge distance (pixels); merged undo steps.
void NudgeTrackers(SceneDoc& doc, double du, double dv);
void NudgeTrackerSizes(SceneDoc& doc, double du, double dv);
void NudgeTrackerSearch(SceneDoc& doc, double du, double dv);

// The tracker-panel buttons; value 1 inverts a panel button's state.
void TrkEnableCmd(SceneDoc& doc);
void TrkBackwardsCmd(SceneDoc& doc, int32_t value);
void TrkDoneCmd(SceneDoc& doc);
// "Now": keys the selected trackers at the current frame, or removes the
// keys when all have one. keyOnly: never removes.
void TrkNowCmd(SceneDoc& doc, bool keyOnly);
void TrkRemoveKeyCmd(SceneDoc& doc);
void TrkTruncateCmd(SceneDoc& doc);
void TrkZwtCmd(SceneDoc& doc, int32_t value);
void TrkExactCmd(SceneDoc& doc);
void TrkOffsetCmd(SceneDoc& doc);
void TrkByHandCmd(SceneDoc& doc);
// The frame "Back Key" (forward false) or "Forward Key" would go to.
int32_t FindKeyFrame(SceneDoc& doc, bool forward);
void StepToKey(SceneDoc& doc, bool forward);

// The neural-net model chooser's list: "(no neural net)" then every model,
// the models' folders (what trackers store), and the entry picked first (-1
// none, -2 the selected trackers differ), from the selection or else the
// remembered model.
struct TrkNNChoice {
  std::vector<std::string> items;
  std::vector<std::string> names;
  int32_t initial = -1;
};
TrkNNChoice TrkNNModelChoice(SceneDoc& doc);

// Gives the executor the handlers of these commands.
void RegisterTrackerCommands();
