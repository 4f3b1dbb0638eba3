// The Screen Keying Control panel (template 161) without its window: its
// spinners and tool-tips, setting a shot up for keying, the panel's commands
// and spinner drags, and what it shows.
#pragma once

#include <cstdint>

#include "commands/cmdids.h"

class SceneDoc;
struct Point;

enum : int32_t {
  IDD_GRNSCRN = 161,
  IDC_GS_ENABLE = 1493,
  IDC_GS_SWATCH = 1494,
  IDC_GS_AUTO = 1495,
  IDC_GS_RESET = 1497,
  IDC_GS_LUMA = 1499,
  IDC_GS_CHROMA = 1501,
  IDC_GS_HUE = 1503,
  IDC_GS_HUETOL = 1505,
  IDC_GS_RADIUS = 1507,
  IDC_GS_COVERAGE = 1509,
  IDC_GS_MASK = 2410,
  IDC_GS_ALPHA = 2411,
  IDC_GS_EYEDROPPER = 2412,
};
// The panel's entry in the view-configuration cache (window id, instance 0).
constexpr int32_t kScreenKeyingVucId = IDM_LAUNCH_GRNSCRN;

// One spinner: the shot attribute it sets (-1: the overlay opacity), range,
// drag step, shown as per cent, undo label (null: no undo step).
struct ScreenKeySpinner {
  int32_t id, attr;
  const char* label;
  double minimum, maximum, step;
  bool percent;
  const char* undoLabel;
  const char* tooltip;
};
extern const ScreenKeySpinner kScreenKeySpinners[7];
const ScreenKeySpinner* FindScreenKeySpinner(int32_t id);

struct ScreenKeyTip {
  int32_t id;
  const char* text;
};
// Tool-tips of every control, ended by id 0.
extern const ScreenKeyTip kScreenKeyTips[];

// Sets the active shot up for keying when it is not keyed: keying on, the
// active object's motion configuration "ccf2" (when different, with its
// linking defaults) and hue and thresholds from the current frame, one undo
// step "Setup for green-screen". False (nothing changed) on a keyed shot.
bool SetupShotForKeying(SceneDoc& doc);

// A button or the swatch: code is the notification code, colour the swatch's
// colour (red in the low byte). False for an id that is not the panel's.
bool ScreenKeyingCommand(SceneDoc& doc, int32_t id, int32_t code, uint32_t colour);

// A spinner notification: flags bit 0 begin, 1 set, 2 accept, 3 cancel.
// The opacity spinner sets the overlay opacity at every notification,
// without undo; the others store the value unrounded, one undo step per drag
// under the spinner's label.
struct ScreenKeyDrag {
  int32_t id = 0;
};
bool ScreenKeyingSpinner(SceneDoc& doc, ScreenKeyDrag& drag, int32_t id, int32_t flags, double value);

// What the panel shows.
struct ScreenKeyingView {
  double values[6] = {0, 0, 0, 0, 0, 0};  // luma, chroma, hue, tolerance, radius, coverage
  double alpha = 0;                        // overlay opacity 0..1
  bool enabled = false, mask = false, eyedropper = false;
  int32_t swatchR = 0, swatchG = 0, swatchB = 0;
};
void ScreenKeyingRefresh(const SceneDoc& doc, ScreenKeyingView& out);

// The camera view's left click while the eyedropper is on: the colour around
// the normalised point of the shot's current frame sets the key ("Set screen
// matte color", one undo step) and the eyedropper goes off. False (nothing
// done) while the eyedropper is off; an unreadable frame keeps it on.
bool ScreenKeyEyedropperClick(SceneDoc& doc, int32_t shot, const Point& uv);

// The panel's close: mask display and eyedropper off, the panel not open.
void ScreenKeyingClosed(SceneDoc& doc);
