// The At-Hold Tracker Prep. window without its window: the checks of its
// menu command, Apply and Undo, the seven settings (each its own undo step),
// the spinners' drags and what the window shows.
#pragma once

#include <cstdint>
#include <string>

#include "commands/cmdids.h"
#include "tracking/holdprep.h"

class SceneDoc;

constexpr int32_t kHoldToolDialog = 180;
constexpr int32_t kHoldToolVucId = IDM_LAUNCH_HOLDTOOL;

enum : int32_t {
  IDC_HOLD_APPLY = 6,
  IDC_HOLD_UNDO = 1074,
  IDC_HOLD_TRUNCATE = 1743,  // the four modes, 1743-1746
  IDC_HOLD_MAKEFAR = 1744,
  IDC_HOLD_CLONEFAR = 1745,
  IDC_HOLD_CONVERT = 1746,
  IDC_HOLD_SELECTED = 1747,
  IDC_HOLD_ALL = 1748,
  IDC_HOLD_PERCENT = 1750,  // spinner, real 0-100
  IDC_HOLD_MINLEN = 1752,   // spinner, integer 0-300
  IDC_HOLD_NEAREST = 1753,
  IDC_HOLD_EVERY = 1754,
  IDC_HOLD_FARLAP = 1756,  // spinner, integer 0-300
  IDC_HOLD_COMBINE = 1757,
};

// A spinner's set-up: integer or real, minimum, value a right-click restores, maximum, step.
struct HoldSpinnerSetup {
  int32_t id;
  bool real;
  double lo, value, hi, step;
};
const HoldSpinnerSetup* HoldSpinnerSetups(int32_t* count);

// The menu command's checks: false, with "Hold regions apply only to
// cameras" or "No hold regions defined, use solver panel" shown, when the
// window may not open.
bool HoldToolMayOpen(SceneDoc& doc);

// What the window shows.
struct HoldToolView {
  int32_t mode = HOLD_CLONE_FAR, all = 1, every = 1, combine = 0;
  bool combineEnabled = false;  // Clone to Far only
  double percent = 30;
  bool percentEnabled = false;  // Convert Some only
  int32_t minLength = 6, farOverlap = 3;
};
HoldToolView HoldToolValues(const SceneDoc& doc);

// A button, radio button or check box (checked: the check box's new state).
// Apply runs the preparation on the active object at the current frame in
// the step "Hold Region Prep." (abandoned when it stopped). False for ids it
// does not handle.
bool HoldToolCommand(HoldToolState& s, int32_t id, bool checked);
// A spinner notification (SPN_* flags, handled in the order 1, 2, 4, 8);
// false for other controls or a notification without its drag.
bool HoldToolSpinner(HoldToolState& s, int32_t id, int32_t flags, double value);
// The spinner being dragged (0 none).
int32_t HoldToolDragged();

// The Undo button's tooltip: "Undo " and the newest step's name, or
// "Nothing to undo" (translated under "undobuttonxl"); then "  [key]" when a
// key is bound to Undo; at most 79 characters. The Redo form: "Redo ", the
// step a redo would bring back, "Nothing to redo" ("redobuttonxl") and Redo's key.
std::string HoldUndoTip(const SceneDoc& doc, bool redo = false);
