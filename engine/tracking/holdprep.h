// Hold-region tracker preparation: trackers that reach from the moving part
// of a shot into a run of frames where the camera holds still (the hold bit
// of its per-frame axis locks) are cut back at the run, made far over it, or
// given far clones, before the solve. Writes through the tracker layer only,
// inside the caller's undo group, so it runs headless.
#pragma once

#include <cstdint>

#include "foundation/tab.h"

class SceneDoc;
class RRand48;

// The last non-held frame beside a run of held frames, the side the run lies
// on (+1 after the frame, -1 before it) and the first frame past the run
// (start - 1 or end + 1 when the run reaches the shot's edge).
struct HoldTransition {
  int32_t frame = 0;
  int32_t dir = 1;
  int32_t farEnd = 0;
};

enum : int32_t { HOLD_TRUNCATE = 0, HOLD_MAKE_FAR = 1, HOLD_CLONE_FAR = 2, HOLD_CONVERT_SOME = 3 };

struct HoldToolState {
  SceneDoc* doc = nullptr;
  void* tips = nullptr;  // the window's tooltips (the window's)
  // The scene's settings as of the last LoadHoldSettings.
  int32_t mode = HOLD_CLONE_FAR, all = 1, every = 1, minLength = 6, farOverlap = 3, combine = 0;
  double fraction = 0.3;
  void* parent = nullptr;  // owner of the run's message boxes, null outside a run
  int32_t camera = -1;
  int32_t start = 0, end = 0, transit = 0;
  Tab<uint8_t> held;  // by absolute frame, end + 1 long
  Tab<HoldTransition> transitions;
  Tab<int32_t> affected;
  Tab<int32_t> farClone;  // per tracker row, -1 none yet
  int32_t lastClone[2] = {-1, -1};
};

// The scene's seven hold settings, each its default where the scene holds
// none.
struct HoldSettings {
  int32_t mode = HOLD_CLONE_FAR, all = 1, every = 1, minLength = 6, farOverlap = 3, combine = 0;
  double fraction = 0.3;
};
HoldSettings StoredHoldSettings(const SceneDoc& doc);

// Copies the seven hold settings of the scene into the state.
void LoadHoldSettings(HoldToolState& s);

// Prepares the camera's trackers at its hold transitions (all of them, or the
// one nearest the frame). 1 when it ran; 0 when it stopped with "No nearby
// transition to consider". The caller has checked the camera, opened the
// undo group and loaded the settings; it accepts or abandons on the result.
int32_t HoldPrep(HoldToolState& s, void* parent, int32_t camera, int32_t frame);

// The decision and action for one tracker at one transition.
void HoldPrepTracker(HoldToolState& s, int32_t tracker, const HoldTransition& tr);

// Disables the tracker over from..to (nothing when dir * (to - from) < 0),
// keys the valid frames beside the range and tracks them and the range again.
void DisableTrackerRange(HoldToolState& s, int32_t tracker, int32_t from, int32_t dir, int32_t to);

// The module's own generator of Convert Some, seeded 0x92382384 at start-up;
// only tests reseed it.
RRand48& HoldPrepRandom();
constexpr int32_t kHoldPrepSeed = static_cast<int32_t>(0x92382384u);
