// Editing operations on trackers that the graph editor, camera view, tracker
// tools and scripts call: repairing one-frame glitches, splitting a tracker,
// carrying its offset, linking the selected tracker to another, the display
// order of tracker lists, per-frame tracker counts and the average image
// colour under a tracker. Every change goes through the scene database inside
// the caller's undo group.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "scenedb/schema.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"
#include "tracking/zwt.h"

class ImgBuffer;

// What these operations need of pattern tracking, the zero-weighted solve,
// planar tracking, the shot caches and the views. The base class is the
// headless form.
class TrkEditHooks {
 public:
  virtual ~TrkEditHooks() = default;
  // Re-tracks tracker t at frame n. Headless: the stored record stays as it is.
  virtual void Retrack(TrkAxs& axs, int32_t t, int32_t n) { (void)axs, (void)t, (void)n; }
  // Recomputes the solved position of zero-weighted tracker t: the scene's re-solve.
  virtual void SolveZwt(TrkAxs& axs, int32_t t) { RunTrkZWT(axs, t); }
  // The average colour of planar tracker t at n. Headless: nothing measured (0).
  virtual int32_t PlanarAvgColor(TrkAxs& axs, int32_t t, int32_t n, double rgb[3], bool use3d) {
    return (void)axs, (void)t, (void)n, (void)rgb, (void)use3d, 0;
  }
  // A new reference to the image of a shot's frame (the caller releases
  // it), null when none. Headless: no image.
  virtual ImgBuffer* FetchFrame(SceneDoc& doc, int32_t shot, int32_t frame) {
    return (void)doc, (void)shot, (void)frame, nullptr;
  }
  // Redraws every view after a command. Headless: nothing to redraw.
  virtual void RedrawAll(SceneDoc& doc) { (void)doc; }
  // The phase over the regular scene that zero-weighted re-solves use.
  // Headless: none, so nothing is solved on the scene.
  virtual std::unique_ptr<SolveScene> ScenePhase(SceneDoc& doc) { return (void)doc, nullptr; }
};

// A tracker's integer attribute, dflt when it has none of that kind; its
// vector attribute, zero when it has none. The import tables name the
// attribute, so these stay generic.
inline int32_t TrkAttrInt(const SceneDoc& doc, int32_t t, int32_t attr, int32_t dflt) {
  return TrackerRow(doc, t).Int(attr, dflt);
}
inline Vector TrkAttrVec(const SceneDoc& doc, int32_t t, int32_t attr) { return TrackerRow(doc, t).Vec(attr); }

// Installs hooks (null: the headless form); answers the previous ones.
TrkEditHooks* SetTrkEditHooks(TrkEditHooks* hooks);
TrkEditHooks& CurrentTrkEditHooks();

// ---- repair, split and offset carry ----
// 1 when repaired or nothing to do (t < 0, F outside the shot), 0 when no
// repair applies.
int32_t DeglitchTrkAt(TrkAxs& axs, int32_t t, int32_t F);
// 1 with the step from F - 1 to F along u (axis 0) or v (axis 1).
int32_t TrkStep(TrkAxs& axs, int32_t t, int32_t F, int32_t axis, double& step);
// Repairs F or F - 1, whichever holds the glitch of the jump into F.
int32_t DeglitchTrk(TrkAxs& axs, int32_t t, int32_t F, int32_t axis);
// Cuts t at F; the copy keeps the far side. Answers the copy's index (-1,
// with the locked-item complaint, for a locked tracker).
int32_t SplitTrk(TrkAxs& axs, int32_t& out, int32_t t, int32_t F);
// Keys the offset at the frame before F (tracking direction) with its value there.
void CarryTrkOffset(TrkAxs& axs, int32_t t, int32_t F);

// ---- enabled spans ----
// The inclusive spans (start, end) of first..last at which t is enabled,
// ascending; first 0 never clips starts.
std::vector<std::pair<int32_t, int32_t>> TrkEnabledSpans(TrkAxs& axs, int32_t t, int32_t first, int32_t last);
// Sets the enable state at frame n alone.
void SetTrkEnabledAtFrameOnly(TrkAxs& axs, int32_t t, int32_t n, bool x);

// ---- linking ----
constexpr int32_t LINK_MEASURE_DISTANCE = 0x4;
// Links the one selected tracker of the active object to target (negative:
// clears its link).
void LinkSelTrkTo(SceneDoc& doc, int32_t& target, int32_t flags);

// ---- list order and per-frame counts ----
constexpr int32_t TRKLIST_GIVEN = 9999;
// How a tracker list is ordered: by mode (0 first frame, or last frame when
// backwards; 1 lifetime; 2 name; 3 error), trackers of an explicit colour
// first when byColor.
struct TrkListOrder {
  int32_t mode = 2;
  bool byColor = false;
  bool backwards = false;
};
// Fills list with trackers in that order. object < 0: the active object
// (written back); source 0 every tracker of the object, 9999 the trackers
// already in list, else the selected ones.
void SortTrkList(SceneDoc& doc, std::vector<int32_t>& list, int32_t& object, const TrkListOrder& order,
                 int32_t source);
// Tracker-count thresholds by the object's solve mode.
void GetSolveCountThresholds(SceneDoc& doc, int32_t o, int32_t& nearMid, int32_t& nearLow, int32_t& farMid,
                             int32_t& farLow);
// Classifies the frames first..last of the active shot by how many trackers
// of the active object are tracked across them; values: [0] outside, [1] too
// few, [2] few, [3] enough, [4] many. out is indexed by frame.
void TrkCountColors(SceneDoc& doc, int32_t first, int32_t last, const int32_t values[5], std::vector<int32_t>& out);

// ---- average image colour ----
// 1 with rgb the centre-weighted mean colour of the shot image under t at
// frame; use3d measures at the projection of the solved or seed position.
int32_t TrkAvgImgColor(TrkAxs& axs, int32_t t, int32_t frame, double rgb[3], bool use3d);

// ---- combining ----
// CombineSelTrackers results.
constexpr int32_t COMBINE_DONE = 1;
constexpr int32_t COMBINE_TOO_FEW = -1;
constexpr int32_t COMBINE_KINDS = -2;
constexpr int32_t COMBINE_SEED_LOCKS = -3;
constexpr int32_t COMBINE_DISTANCES = -4;
constexpr int32_t COMBINE_LINKS = -5;
// Merges the per-frame data, colours, constraints and solve of source into
// target and locks target; source is left as it is. Inside the caller's undo group.
void CombineTrkInto(TrkAxs& axs, int32_t source, int32_t target);
// Replaces the selected trackers of the active object by one new, locked and
// selected tracker made from all of them; answers a COMBINE_ code. On a
// conflict the new tracker may exist already: the caller abandons the group.
int32_t CombineSelTrackers(TrkAxs& axs);
// The message shown for a CombineSelTrackers result (null for COMBINE_DONE).
const char* CombineResultText(int32_t result);
// The menu command: one undo step "Combine trackers", or the result's
// message (through the user-interface hooks) and nothing changed.
int32_t CombineSelTrackersCmd(TrkAxs& axs);
