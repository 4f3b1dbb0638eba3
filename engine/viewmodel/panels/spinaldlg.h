// The Spinal Editing Controls window without its window: the spinal mode
// kept with the window's settings, the four scene settings and the
// preferences they come from, the three spinners' drags (the lock weight's
// as a spinal drag) and what the window shows.
#pragma once

#include <cstdint>

#include "commands/cmdids.h"

class SceneDoc;
class VucEntry;

enum : int32_t {
  IDC_SPINAL_FINISH = 1160,
  IDC_SPINAL_WEISPN = 1730,
  IDC_SPINAL_DRAGSPN = 1732,
  IDC_SPINAL_DONESPN = 1734,
  IDC_SPINAL_ENABLE = 1735,
  IDC_SPINAL_UPDATE = 1736,
  IDC_SPINAL_SETPREFS = 1737,
  IDC_SPINAL_GETPREFS = 1738,
  IDC_SPINAL_DEFAULTS = 1739,
  IDC_SPINAL_MSG1 = 1740,
  IDC_SPINAL_MSG2 = 1741,
};

// The window's settings record: its menu command's id.
constexpr int32_t kSpinalDlgVucId = IDM_LAUNCH_SPINAL;

// A spinner's range and step.
struct SpinalSpinnerRange {
  int32_t id;
  double lo, hi, step;
};
const SpinalSpinnerRange* SpinalSpinnerRanges(int32_t* count);

// What the window shows.
struct SpinalDlgView {
  double weight = 15.0, dragTime = 1.0, doneTime = 5.0;
  int32_t updateAll = 0;
  int32_t mode = 0;      // the Enable button's state
  bool pressed = false;  // drawn pressed: the mode is not Off
};
SpinalDlgView SpinalDlgValues(const SceneDoc& doc);

// Opening: the mode becomes the stored "spinal_mode" (0 when absent or no record).
void SpinalDlgOpened(SceneDoc& doc, const VucEntry* entry);
// WM_SAVE_VIEW_STATE: the mode stored as "spinal_mode".
void SpinalDlgSaveState(const SceneDoc& doc, VucEntry& entry);
// After the window is gone: spinal editing off (an open spinal drag is aborted).
void SpinalDlgClosed(SceneDoc& doc);

// A button or check box; state is the Enable button's new state or the
// check box's. False for ids it does not handle (Finish is the window's).
bool SpinalDlgCommand(SceneDoc& doc, int32_t id, int32_t state);
// A spinner notification (SPN_* flags); false, and nothing done, for other
// controls or a notification without its drag.
bool SpinalDlgSpinner(SceneDoc& doc, int32_t id, int32_t flags, double value);
// The spinner being dragged (0 none).
int32_t SpinalDlgDragged();
