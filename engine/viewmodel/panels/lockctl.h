// The hard and soft lock controls without their window: what the controls
// show, the group rule of the "Pos", "Rot" and "All" buttons, stepping between
// frames with lock or weight keys, the "Get" copies of solved samples into the
// seed values, and the spinners' edits and key deletions.
#pragma once

#include <cstdint>
#include <string>

#include "viewmodel/persp/panelhooks.h"

class SceneDoc;

// Template and control ids.
enum : int32_t {
  IDD_LOCK_CONTROLS = 178,
  IDC_LCK_LR = 1674,
  IDC_LCK_LR_WEI = 1676,
  IDC_LCK_FB = 1677,
  IDC_LCK_FB_WEI = 1679,
  IDC_LCK_UD = 1680,
  IDC_LCK_UD_WEI = 1682,
  IDC_LCK_POS = 1683,
  IDC_LCK_POS_WEI = 1685,
  IDC_LCK_TILT = 1686,
  IDC_LCK_TILT_WEI = 1688,
  IDC_LCK_PAN = 1689,
  IDC_LCK_PAN_WEI = 1691,
  IDC_LCK_ROLL = 1692,
  IDC_LCK_ROLL_WEI = 1694,
  IDC_LCK_ROT = 1695,
  IDC_LCK_ROT_WEI = 1697,
  IDC_LCK_FOV = 1698,
  IDC_LCK_FOV_WEI = 1700,
  IDC_LCK_SEED_X = 1702,
  IDC_LCK_SEED_Y = 1704,
  IDC_LCK_SEED_Z = 1706,
  IDC_LCK_SEED_PAN = 1708,
  IDC_LCK_SEED_TILT = 1710,
  IDC_LCK_SEED_ROLL = 1712,
  IDC_LCK_SEED_FOV = 1714,
  IDC_LCK_SEED_FL = 1716,
  IDC_LCK_SHOW = 1717,
  IDC_LCK_GET = 1718,
  IDC_LCK_FOV_GET = 1719,
  IDC_LCK_GET_PB = 1720,
  IDC_LCK_FOV_GET_PB = 1721,
  IDC_LCK_ALL = 1722,
  IDC_LCK_ALL_WEI = 1724,
  IDC_LCK_PREV = 1725,
  IDC_LCK_NEXT = 1726,
  IDC_LCK_GET_1F = 1727,
  IDC_LCK_FOV_GET_1F = 1728,
  IDC_LCK_DIST = 2063,
  IDC_LCK_DIST_WEI = 2065,
  IDC_LCK_DIST_VALUE = 2067,
  IDC_LCK_DIST_GET_1F = 2068,
  IDC_LCK_DIST_GET_PB = 2069,
  IDC_LCK_DIST_GET = 2070,
  IDC_LCK_ZWT = 2295,
};

// The view flag of the seed path shown in the views.
constexpr uint32_t kShowSeedPathFlag = 0x20000;
// The kind of spinal drag the field-of-view spinners open.
constexpr int32_t kLockFovSpinalKind = 5;  // SPINAL_LOCK_FOV of spinal editing

// ---- tables ----
// Spinner kinds: a plain number, a distance in scene units, an angle in
// radians shown in degrees.
enum : int32_t { LSK_NUMBER = 0, LSK_DISTANCE = 1, LSK_ANGLE = 2 };
struct LockSpinnerDef {
  int32_t id;
  int32_t kind;
  double minimum, maximum, reset, step;
};
// The spinners' set-up; the distance steps are worldSize * 0.005.
constexpr int32_t kLockSpinnerCount = 20;
void LockSpinnerDefs(double worldSize, LockSpinnerDef out[kLockSpinnerCount]);
struct LockTip {
  int32_t id;
  const char* text;
};
constexpr int32_t kLockTipCount = 44;
extern const LockTip kLockTips[kLockTipCount];
// The toggle buttons (lock buttons and the three group buttons).
constexpr int32_t kLockButtonCount = 11;
extern const int32_t kLockButtons[kLockButtonCount];

// The lock bit of a lock, group or zero-weight button; 0 for other ids.
int32_t LockControlMask(int32_t id);
// The undo label of a button's command; null for ids without one.
const char* LockControlLabel(int32_t id);
// A spinner's accept and deletion labels; null for other ids.
const char* LockSpinnerLabel(int32_t id);
const char* LockSpinnerDeleteLabel(int32_t id);
// The weight channels a weight spinner keys (count, channels into ch[6]); 0
// for other ids.
int32_t LockWeightChannels(int32_t id, int32_t ch[6]);
// The not-keyed bit of the seed path sample a seed value spinner addresses
// (Y-up modes exchange the Y and Z rows); 0 for other ids.
int32_t SeedChannelBit(int32_t id, int32_t axisMode);
// Whether two rows of the position group exchange places on screen.
inline bool LockRowsSwapped(int32_t axisMode) { return axisMode != 0; }

// ---- what the dialog shows ----
struct LockSpinnerShown {
  double value = 0;
  int32_t keyed = 0;
};
struct LockControlsView {
  int32_t object = -1, camera = -1;
  std::string caption;
  int32_t zwt = 0, show = 0, fovEnabled = 0;
  // Lit state of the buttons in kLockButtons order.
  int32_t lit[kLockButtonCount] = {};
  // Values in the order of the LockSpinnerDefs table.
  LockSpinnerShown spin[kLockSpinnerCount];
  // The shown value of a spinner id (null for other ids).
  const LockSpinnerShown* Spinner(int32_t id) const;
};
void LockControlsValues(SceneDoc& doc, LockControlsView* out);
// The object the dialog edits (the examined object; -1 when none).
int32_t LockControlsObject(SceneDoc& doc);

// ---- commands ----
// Modifier keys (as the solver panel's).
enum : int32_t { LCKKEY_SHIFT = 1, LCKKEY_CTRL = 2 };
// The group rule on object o at frame f with the mask's locks: Ctrl clears
// them on every frame, Shift continues the previous frame's value from f on,
// a right click (code 1) removes their key marks at f, a plain click sets
// all of them when none is set at f and clears all of them otherwise, keyed
// at f. Records into the open undo group.
void ApplyLockGroup(SceneDoc& doc, int32_t o, int32_t mask, int32_t f, int32_t keys, int32_t code);
// The frame the "|<" (dir -1) or ">|" (dir +1) step reaches from the current
// frame; the current frame when nothing moves.
int32_t LockKeyStepTarget(SceneDoc& doc, int32_t dir);
// Which solved values a "Get" copies and over which frames.
enum : int32_t { LGET_PATH = 0, LGET_FOV = 1, LGET_DIST = 2 };
enum : int32_t { LGET_ALL = 0, LGET_PLAYBACK = 1, LGET_FRAME = 2 };
// A "Get" button's copy as one undo step (the whole shot and the playback
// range ask first); false when nothing was done (cancelled, empty range).
bool LockGet(SceneDoc& doc, int32_t what, int32_t range);
// A button's command: code 0 a plain click, 1 a right click; keys the
// modifiers held. False for ids that are not the dialog's buttons.
bool LockControlsCommand(SceneDoc& doc, int32_t id, int32_t code, int32_t keys);
// A spinner notification (flags as the control toolkit sends them) with the
// spinner's value. False, with an error-log line, for a control that is not
// one of the dialog's spinners or a notification without its drag.
bool LockControlsSpinner(SceneDoc& doc, int32_t id, int32_t flags, double value, int32_t keys);
// The spinner whose drag is open (0 none).
int32_t LockDragControl();

