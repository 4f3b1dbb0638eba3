// The solver panel without its window, with the portable halves of its two
// companion dialogs (path filtering and the advanced solver settings): what
// the controls show, what they change, the lock-button rule shared with the
// other lock controls, and the tripod question.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "prefs/settingdef.h"
#include "viewmodel/base/spindrag.h"

class SceneDoc;

// Templates and control ids; the executor's ids are in commands/cmdids.h.
enum : int32_t {
  IDD_SOLVER = 109,
  IDD_PATH_FILTER = 208,
  IDD_ADV_SOLVER = 233,
  IDC_SLV_EFFORT = 1159,
  IDC_SLV_ERROR = 1161,
  IDC_SLV_BEGIN = 1163,
  IDC_SLV_END = 1165,
  IDC_SLV_MANUAL_BEGIN = 1166,
  IDC_SLV_MANUAL_END = 1167,
  IDC_SLV_WORLD = 1175,
  IDC_SLV_MODE = 1274,
  IDC_SLV_DIRECTION = 1276,
  IDC_SLV_CONSTRAIN = 1295,
  IDC_SLV_ALL_WORLD = 2234,
  IDC_SLV_INDEPENDENT = 2269,
  IDC_FILT_FREQ = 2075,
  IDC_FILT_STRENGTH = 2077,
  IDC_FILT_X = 2078,
  IDC_FILT_Y = 2079,
  IDC_FILT_Z = 2080,
  IDC_FILT_DIST = 2082,
  IDC_FILT_FOV = 2083,
  IDC_FILT_TO_SOLVE = 2084,
  IDC_FILT_TO_SEED = 2085,
  IDC_FILT_WHOLE = 2087,
  IDC_FILT_PLAYBACK = 2088,
  IDC_FILT_PAN = 2251,
  IDC_FILT_TILT = 2252,
  IDC_FILT_ROLL = 2253,
  IDC_FILT_APPLY = 1,
  IDC_FILT_RESET = 2,
};

// Modifier keys held with a click.
enum : int32_t { LOCKKEY_SHIFT = 1, LOCKKEY_CTRL = 2 };

// ---- tables ----
constexpr int32_t kSolverModeRows = 11;
extern const char* const kSolverModeTexts[kSolverModeRows];
extern const int32_t kSolverModeValues[kSolverModeRows];
// The row of a mode value, -1 when none; the value of a mode text (as
// scripts name it), -1 when none.
int32_t SolverModeRow(int32_t value);
int32_t SolverModeByText(const char* text);
extern const char* const kDirectionTexts[7];
extern const char* const kSyncTexts[3];

// ---- the lock-button rule ----
// The button's lock bit and label; 0 and null for other ids. The hold button
// and the field-of-view button act on the object's camera.
int32_t LockButtonMask(int32_t id);
const char* LockButtonLabel(int32_t id);
bool LockButtonOnCamera(int32_t mask);
// One click of an animated lock button on object o (the camera for the
// field of view and hold), mask its bits, at the frame: Ctrl clears the
// masked locks everywhere, Shift continues the previous frame's value from
// the frame on, a plain click (code 0) toggles and keys, a right click (code
// 1) removes the key there. Records into the open undo group.
void ApplyLockButton(SceneDoc& doc, int32_t o, int32_t mask, int32_t frame, int32_t keys, int32_t code);
// The rule as one undo step under label, followed by the full redraw.
void LockButtonCommand(SceneDoc& doc, int32_t o, int32_t mask, int32_t keys, int32_t code, const char* label);

// ---- what the panel shows ----
struct SolverPanelView {
  int32_t object = -1, camera = -1;
  int32_t modeRow = -1;
  int32_t begin = 0, end = 0, beginEnabled = 0, endEnabled = 0;
  double world = 0;
  int32_t worldMarked = 0;
  int32_t lowerIsSync = 0;  // the lower list holds the sync texts
  int32_t lowerRow = 0, lowerEnabled = 0;
  int32_t effort = 0, constrain = 0, independent = 0;
  int32_t manualBegin = 0, manualEnd = 0, manualEnabled = 0;
  int32_t allWorld = 0, allWorldEnabled = 0;
  int32_t filterLit = 0, locksLit = 0, moreLit = 0;
  // Always, also during playback:
  int32_t lock[7] = {0, 0, 0, 0, 0, 0, 0};  // L/R, F/B, U/D, Roll, Pan, Tilt, FOV in control order
  int32_t fovEnabled = 0, hold = 0, holdEnabled = 0;
  std::string error;
};
// flags: bit 0 set during playback steps (then only the locks and the error).
void SolverPanelValues(SceneDoc& doc, int32_t flags, SolverPanelView* out);
// Whether any advanced setting of the object, its shot or the scene differs
// from its default (the preference of the same key; the shot's frame step 1).
bool AdvancedSettingsDiffer(SceneDoc& doc, int32_t o);

// ---- commands ----
// The tripod check when the examined object leaves a tripod mode; true lets
// the change go on. Records the trackers' far flags into the open group.
bool ConfirmLeaveTripodMode(SceneDoc& doc);
// The same for object o (the summary panel's object).
bool ConfirmLeaveTripodMode(SceneDoc& doc, int32_t o);
// The trackers-in-common line of the object's seeder frames, shown on the
// status line; also answered.
std::string ReportTrackersInCommon(SceneDoc& doc);
// The mode list's choice (a row of the mode table).
void SolverModeChange(SceneDoc& doc, int32_t row);

// What the window has to do after a command.
enum : int32_t { SPA_NONE = 0, SPA_TOGGLE_LOCKS = 1, SPA_TOGGLE_FILTER = 2, SPA_TOGGLE_ADVANCED = 3 };
// A control's command: code its notification, keys the modifiers held,
// checked a check box's new state, selection a list's selection. A command
// arriving while an undo group is open (a key during a spinner drag) is held
// until the group closes (RunHeldSolverCommands).
int32_t SolverPanelCommand(SceneDoc& doc, int32_t id, int32_t code, int32_t keys, int32_t checked, int32_t selection);
int32_t RunHeldSolverCommands(SceneDoc& doc);
size_t HeldSolverCommandCount();
// The spinner of the panel or the filter dialog whose drag is open (0 none).
int32_t SolverDragControl();
// "Go!": the completion sound's start time, then the executor's solve command (GoCommand).
void SolverGo(SceneDoc& doc);
// A spinner notification (flags of the spinner) with the spinner's value;
// *shown receives the value the spinner is to show. False, with an error-log
// line, for a control that is not one of the panel's spinners.
bool SolverPanelSpinner(SceneDoc& doc, int32_t id, int32_t flags, double value, int32_t keys, double* shown);
// Menu command 40214.
void RegisterSolverMenuCommands();

// What the companion dialogs need of other parts of the program. The base is
// the headless form: no script run-time.
class SolverPanelHooks {
 public:
  virtual ~SolverPanelHooks() = default;
  // Asks the script run-time to run the tool script of that title; 0 when
  // none ran.
  virtual int32_t PostRunScript(SceneDoc& doc, const char* title) { return (void)doc, (void)title, 0; }
};
SolverPanelHooks* SetSolverPanelHooks(SolverPanelHooks* hooks);
SolverPanelHooks& CurrentSolverPanelHooks();

// ---- path filtering ----
// The filter-control bit of a channel box in the scene's axis mode (Y-up
// modes exchange Y and Z); 0 for other ids.
int32_t FilterChannelBit(int32_t id, int32_t axisMode);
struct PathFilterView {
  int32_t checked[8] = {};  // X, Y, Z, Pan, Tilt, Roll, Distance, FOV in the order of kFilterBoxes
  double frequency = 0, strength = 0;
  int32_t frequencyKeyed = 0, strengthKeyed = 0;
};
extern const int32_t kFilterBoxes[8];
void PathFilterValues(SceneDoc& doc, PathFilterView* out);
// "Apply Filter Now": toSeed and playback are the radio buttons' states.
void ApplyPathFilter(SceneDoc& doc, bool toSeed, bool playback);
// A command of the dialog (the two buttons and the channel boxes); held like
// the panel's while an undo group is open.
void PathFilterCommand(SceneDoc& doc, int32_t id, bool toSeed, bool playback);
bool PathFilterSpinner(SceneDoc& doc, int32_t id, int32_t flags, double value, int32_t keys);

// ---- advanced solver settings ----
constexpr int32_t kAdvancedSolverRows = 22;
extern const SettingDef kAdvancedSolverDefs[kAdvancedSolverRows];
// The index map of the area: (object, shot).
void AdvancedSolverIndexMap(SceneDoc& doc, int32_t map[2]);
// The "Unsolve frames" button: asks for the tool script; answers what the
// hook answered.
int32_t RunUnsolveFramesScript(SceneDoc& doc);
