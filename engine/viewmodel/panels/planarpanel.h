// The planar panel and the planar options panel apart from their windows: what each
// control shows for the selected planar trackers, and what the buttons, lists and
// spinners of both panels do to them (one undo step per command or spinner drag,
// each changed tracker re-tracked at the current frame where the control says so).
// The windows read these models and pass the user's actions back in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "viewmodel/camera/plnview.h"
#include "viewmodel/panels/trkpanel.h"

class SceneDoc;

// Dialog templates of the planar panel and the planar options panel.
enum : int32_t { IDD_PLANAR_PANEL = 217, IDD_PLANAR_OPTIONS = 218 };

// Control ids of the two panels that the tracker panel does not share (the dialog
// templates carry the same; the buttons' command ids are in commands/cmdids.h).
enum : int32_t {
  PPC_TRKLIST = 1261,   // options: the object's planar trackers in stacking order
  PPC_MOTION = 2150,    // motion type
  PPC_LIGHTING = 2156,  // lighting compensation
  PPC_DETAIL = 2157,    // detail
  PPC_ALPHA = 2160,     // options: alpha channel use
  PPC_WIDTH = 2161,     // 3-D size is the width
  PPC_HEIGHT = 2162,    // 3-D size is the height
  PPC_SIZE3D = 2163,    // 3-D size
};

// ---------------------------------------------------------------- tables

// The entry of a flags value; -1 when no entry has it.
int32_t PlnMotionEntry(int32_t flags);
extern const char* const kPlnDetailNames[3];
extern const char* const kPlnLightingNames[2];
extern const char* const kPlnAlphaNames[3];
// The motion-type entry, detail and lighting a latched "Create" offers with nothing
// selected: "3D Perspective", "Low", "None".
constexpr int32_t kPlnCreateMotion = 5, kPlnCreateDetail = 0, kPlnCreateLighting = 0;

struct PlnTip {
  int32_t id;
  const char* text;
};
// The tool-tip tables of the planar panel and of the options panel, in attach order.
extern const PlnTip kPlanarPanelTips[24];
extern const PlnTip kPlanarOptionsTips[12];

// Spinner kinds: 0 and 3 a number, 4 an angle (degrees shown, radians stored), 5 a
// percentage (shown times 100, stored as a fraction).
struct PlnSpinnerSetup {
  int32_t id;
  int32_t kind;
  double minimum, initial, maximum, step;
  int32_t decimals;  // -1: the spinner's default
  bool keepValue;    // keeps its value, clamped into the range, instead of the initial one
};
// Both panels' spinners in stored units; 2163's step is 0.005 times the current
// object's world size (PlnSize3DStep).
extern const PlnSpinnerSetup kPlanarSpinners[8];
extern const PlnSpinnerSetup kPlanarOptionsSpinners[3];
double PlnSize3DStep(SceneDoc& doc);

// ---------------------------------------------------------------- refresh

// A list's look: enabled, and the entry to select (-1 blank); leave: keep whatever
// selection the list has.
struct PlnListShow {
  bool enabled = false;
  int32_t selection = -1;
  bool leave = false;
};
// List 2150, 2156, 2157 or 2160 over the selected planar trackers. createLatched:
// the planar panel's "Create" is latched (false for the options panel); locked:
// every selected tracker is done. Other ids are an internal error.
PlnListShow RefreshPlanarList(SceneDoc& doc, int32_t id, bool createLatched, bool locked);

// What the planar panel keeps of its own: the lists' choices for the next new
// tracker while nothing is selected (list entries).
struct PlanarPanelState {
  int32_t motion = kPlnCreateMotion;
  int32_t detail = kPlnCreateDetail;
  int32_t lighting = kPlnCreateLighting;
};

// The program-wide flag of the planar panels: the options panel is reopened with a
// docked planar panel. (Whether the tracker view shows the region in colour is the
// tool setting show_planar_rgb.)
struct PlanarFlags {
  bool optionsWanted = false;
};
PlanarFlags& PlanarPanelFlags();

// Everything RefreshPlanarPanel decides.
struct PlanarPanelView {
  int32_t del = 0;                        // "Delete" latched (delete-tracker mode)
  int32_t playing = 0, playBackwards = 0;
  std::string frameText;
  bool locked = false;
  TrkStateShow done, enable, backwards, channel, autoMask;
  TrkValueShow searchU, searchV, rotation, scale, gain, brightness;  // 1045 1047 2153 2154 1048 1051
  PlnListShow motion, detail, lighting;
  bool fovEnabled = false, aspectEnabled = false;  // 2167, 2168
  TrkValueShow fov, aspect;
  bool sizeEnabled = false, sizeBlank = true;  // 2163 with 2161 / 2162
  double size = 0;
  int32_t widthCheck = 0, heightCheck = 0;
  std::string enableTip, backwardsTip, doneTip;
  bool swatchEnabled = false;
  int32_t swatchColor = 0x818283;
  bool showRGBEnabled = false;
  int32_t showRGB = 0;
};
PlanarPanelView RefreshPlanarPanel(SceneDoc& doc, const PlanarPanelState& state);

// Everything RefreshPlanarOptions decides.
struct PlanarOptionsView {
  bool locked = true;
  PlnListShow alpha;
  TrkValueShow threshold, coverage, spread;  // 2164 2165 2166
  bool stackEnabled = false;                 // 2151, 2152
  bool createEnabled = false, circleEnabled = false;  // 1277, 1278
  int32_t currentMask = -1;                  // first point of the current in-plane mask
  bool maskEnabled = false;                  // 1275, 1263, 1265, 2149
  int32_t polarity = 0;                      // 2149's state: 1 exclusion
  std::vector<std::string> names;            // list 1261, in stacking order
  std::vector<int32_t> trackers;             // the tracker of each row
  int32_t listSelection = -1;
};
PlanarOptionsView RefreshPlanarOptions(SceneDoc& doc);

// ---------------------------------------------------------------- commands

// What the window must do after PlanarPanelCommand.
enum : int32_t {
  PPA_NONE = 0,
  PPA_EXECUTOR = 1,     // pass the id to the dialog-command executor
  PPA_MAIN_DELETE = 2,  // run the main window's "Delete"
  PPA_OPTIONS = 3,      // toggle the planar options panel
  PPA_SCRIPT_BAR = 4,   // open the "Planar Tracking" script bar
  PPA_RENAME = 5,       // ask for the tracker's new name (PlnRenameTracker)
  PPA_COLOR = 6,        // choose a colour (PlnSetTrkColor)
};

// The state of the control that sent a command: a button's state, a list's entry or
// row, and the modifier keys at the moment.
struct PlanarCommandArgs {
  int32_t id = 0;
  int32_t code = 0;   // Butt: 0 click, 1 right-click, 2 press, 170 double-click; lists 1 changed
  int32_t state = 0;  // button state, list entry or row
  bool shift = false, ctrl = false;
};
// One command of either panel (the window has handled playback, colours and the
// frame edit itself). Answers a PPA_ action.
int32_t PlanarPanelCommand(SceneDoc& doc, PlanarPanelState& state, const PlanarCommandArgs& a);

// The motion-type change of the selected planar trackers to list entry e, with the
// two warning boxes; false when the user cancelled (the scene is then as before).
bool PlnSetMotionType(SceneDoc& doc, int32_t entry);
// The warning boxes' caption and texts of a motion-type change.
extern const char* const kPlnWarnTitle;
std::string PlnInfeasibleText(const std::vector<std::string>& names);
std::string PlnAdjustText(const std::vector<std::string>& names);

// "Circle": twelve points at (0.5 + 0.475 cos a, 0.5 + 0.475 sin a), a = 0, 30, ...
// 330 degrees, appended to the one selected planar tracker's masks.
void PlnCircleMask(SceneDoc& doc);
// The stacking exchange with the planar neighbour above (up) or below.
void PlnMoveInStack(SceneDoc& doc, bool up);
// The tracker of list row r renamed (double-click).
void PlnRenameTracker(SceneDoc& doc, int32_t row, const std::string& name);
// The swatch's colour for every selected tracker; "Tracker Color".
void PlnSetTrkColor(SceneDoc& doc, int32_t color);

// ---------------------------------------------------------------- spinners

// Both panels' spinner drags: a drag is one undo step.
class PlanarSpinner {
 public:
  // A spinner notification (flags: 1 begin, 2 change, 4 end, 8 alone cancel, 0x10
  // right-click on a keyed value); widthChecked: "Width" is checked.
  void Notify(SceneDoc& doc, int32_t id, int32_t flags, double value, bool shift, bool ctrl, bool widthChecked);
  // Applies one value to every selected tracker; answers the undo name.
  static const char* Apply(SceneDoc& doc, int32_t id, double value, bool widthChecked);

  bool open = false;
  std::string name;
};
