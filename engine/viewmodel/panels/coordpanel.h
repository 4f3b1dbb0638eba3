// The Coordinates panel without its window: the 3-D side of the active
// object's selected trackers (seeds in the user's axes, seed, far and peg
// flags, the lock code with its choice lists, polarity, target link and
// distance, owning object, exportability, the solved display), the nudge
// spinner and the "Set Target" dialog's list. The coordinate-system set-up
// tool it starts is in viewmodel/persp/trktools.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "viewmodel/persp/trktools.h"

class SceneDoc;

// Templates and the control ids not in commands/cmdids.h.
enum : int32_t {
  IDD_COORDS = 106,
  IDD_SET_TARGET = 133,
  IDC_COORD_SEEDX = 1107,
  IDC_COORD_SEEDY = 1108,
  IDC_COORD_SEEDZ = 1109,
  IDC_COORD_DIST = 1111,
  IDC_COORD_OBJECT = 1170,
  IDC_COORD_LOCK = 1176,
  IDC_COORD_SOLVEDX = 1178,
  IDC_COORD_SOLVEDY = 1179,
  IDC_COORD_SOLVEDZ = 1180,
  IDC_COORD_ERROR = 1181,
  IDC_COORD_EXPORT = 1350,
  IDC_COORD_NUDGE = 2146,
  IDC_TARGET_LIST = 1220,
};

// ---- lock codes ----
struct LockRow {
  int32_t code;
  const char* text;
};
// The choice lists: 0 unlinked, 1 linked within the object, 2 linked to
// another object; y-up for axis modes 1 and 2. count receives the rows.
enum : int32_t { LOCKS_UNLINKED = 0, LOCKS_SAME_OBJECT = 1, LOCKS_OTHER_OBJECT = 2, LOCKS_NONE = 3 };
const LockRow* LockRows(int32_t kind, bool yUp, int32_t* count);
// The list the selection gets: its trackers all unlinked, all linked within
// their objects or all linked to another object; LOCKS_NONE for a mixture or
// no selection.
int32_t LockListKind(SceneDoc& doc, const std::vector<int32_t>& trackers);
// The row shown for a common lock code: the row of that code, else the first
// agreeing in bits 0-2, else -1.
int32_t LockRowOf(const LockRow* rows, int32_t count, int32_t code);

// ---- what the panel shows ----
struct CoordToggle {
  int32_t value = -1;  // 0, 1, or -1 mixed
  bool enabled = false;
};
struct CoordSeedShow {
  bool enabled = false, blank = true;
  double value = 0;
};
struct CoordPanelView {
  int32_t selected = 0;
  CoordToggle seed, farPoint, peg;
  int32_t exportCheck = 2;  // 0, 1, 2 indeterminate; -1 left as it is
  bool exportEnabled = false;
  int32_t lockKind = LOCKS_NONE;
  std::vector<std::string> lockTexts;
  std::vector<int32_t> lockCodes;
  int32_t lockRow = -1;
  bool lockEnabled = false;
  int32_t polarity[3] = {0, 0, 0};  // user axes: 0 none, 1 +, 2 -, 3 mixed
  std::vector<std::string> objectTexts;
  std::vector<int32_t> objectRows;
  int32_t objectSel = -1;
  bool objectEnabled = false;
  std::string solved[4];  // 1178-1181
  std::string targetText = "Target Point";
  bool targetEnabled = false;
  CoordSeedShow dist;
  CoordSeedShow seeds[3];
  int32_t toolStep = 0;
};
CoordPanelView CoordPanelValues(SceneDoc& doc);
// The drag step of the seed and distance spinners: 0.005 of the active
// object's world size.
double CoordSeedStep(SceneDoc& doc);

// The owning-object list: objects on the active object's shot by name, then
// objects on shots of the same length and aspect (within 0.01) as "*" name.
void OwningObjectList(SceneDoc& doc, std::vector<std::string>& texts, std::vector<int32_t>& rows);

// ---- commands ----
// What the window must do after a command.
enum : int32_t { CPA_NONE = 0, CPA_SET_TARGET = 1 };
// A control's command: code the notification (0 click, 1 right click, a
// list's 1 selection change), value the toggle's or multi-state button's new
// value or state, or the list row or the check box state. Each edit is one
// undo step; the views redraw after it.
int32_t CoordPanelCommand(SceneDoc& doc, int32_t id, int32_t code, int32_t value);
// The spinner notifications: flags as the spinner sends them (1 begin, 2
// change, 4 accepted, 8 cancelled); *shown the value the spinner is to show.
void CoordPanelSpinner(SceneDoc& doc, int32_t id, int32_t flags, double value, double* shown);
// The nudge spinner's right click: "Align 3D seeds from 2D".
void AlignSeedsFrom2D(SceneDoc& doc);
// The panel closes: the tracker-creation mode and the tool step go to 0.
void CoordPanelClosed(SceneDoc& doc);

// ---- the "Set Target" dialog ----
struct TargetList {
  std::vector<std::string> texts;  // every tracker, then "None"
  int32_t initial = -1;            // the row chosen at opening, -1 none
};
TargetList TargetListOf(SceneDoc& doc);
// OK with the chosen entry text (null: nothing chosen): one undo step "Set
// Target Tracker". The entry is matched whole against the tracker entries.
void ApplySetTarget(SceneDoc& doc, const char* chosen);
// Links the selected trackers to tracker b (-1 none) as one undo step; a
// target out of range (from a view) is ignored.
void SetSelTrkTarget(SceneDoc& doc, int32_t b);
