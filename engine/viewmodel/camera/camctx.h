// The camera view's context-menu side that needs no window: the common value
// of a tracker attribute over the selected trackers, the tracker commands of
// the menu (seed, pegged, far, exportable, cliffhanger, types, axis locks) as
// named undo steps, the burn-in commands, the check state of every item and
// the object list.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class SceneDoc;

// First id of the object list (id - first = object row); up to 1000 objects.
constexpr int32_t kCamObjectMenuFirst = 50000;
constexpr int32_t kCamObjectMenuLast = 50999;

// Tracker-panel control ids whose common value the menu reads.
enum : int32_t {
  CAMSEL_ENABLED = 1049, CAMSEL_BACKWARDS = 1050, CAMSEL_LOCKED = 1054, CAMSEL_KEYED = 1070,
  CAMSEL_SEED = 1173, CAMSEL_AXLOCK = 1176, CAMSEL_FAR = 1177, CAMSEL_TYPE = 1221, CAMSEL_EXPORTABLE = 1350,
  CAMSEL_ZWT = 1418, CAMSEL_PEGGED = 1422, CAMSEL_CLIFF = 2192, CAMSEL_HAND = 2264,
};

// -2 when the view does not show the active object or nothing is selected;
// the value the selected trackers share; -1 when they differ. For enabled,
// backwards, keyed, type, cliffhanger and hand-animated, locked trackers are
// left out (all locked: -2). An unknown id answers -2.
int32_t CamSelTrkValue(SceneDoc& doc, bool showsActive, int32_t id, int32_t frame);

// The four axis-lock bits an axis-lock command gives (1 side, 2 depth, 4
// height, 8 constrained); -1 for other ids.
int32_t CamAxisLockValue(int32_t id, int32_t old);

// What a command of the view did.
enum CamCmdResult : int32_t {
  CAMCMD_NOT_MINE = 0,
  CAMCMD_DONE = 1,
  CAMCMD_REFUSED = -1,  // needs the active object's view (a beep)
};
// The tracker commands of the menu on the active object's selected trackers,
// each one undo step with its label ("Seed tracker", "Pegged tracker", "Far
// horizon point", "Exportable", "Cliffhanger", "Tracker Type", "Tracker Axis
// Locks"); the type commands re-track each tracker at the frame.
CamCmdResult CamTrackerMenuCommand(SceneDoc& doc, bool showsActive, int32_t id);
// The undo label of a tracker command, "" for others.
const char* CamTrackerCommandLabel(int32_t id);
// Burn-in kinds (40714-40717: the mode, and burn-in in the camera view on)
// and "In Camera View" (40718 toggles it); no undo.
bool CamBurninCommand(SceneDoc& doc, int32_t id);
constexpr uint32_t kBurninCamera = 4;

// The state of a context-menu item: 1 checked, 0 plain, -2 greyed; false for
// items the view does not set. createOn: the tracker panel's Create button.
bool CamMenuState(SceneDoc& doc, bool showsActive, bool createOn, int32_t id, int32_t& state);
// Every id CamMenuState knows.
const std::vector<int32_t>& CamMenuStateIds();

// The object list: each camera (its own parent) in table order with id
// 50000 + row, followed by its moving objects.
std::vector<std::pair<int32_t, std::string>> CamObjectMenuItems(SceneDoc& doc);

// Inverts the selection of the mesh, "Toggle Mesh Selection" (one undo step).
void CamToggleMeshSelection(SceneDoc& doc, int32_t mesh);
