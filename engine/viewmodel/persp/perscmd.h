// The perspective view's commands, portable half: the one command table
// (id range, notification-code rule, action) with its epilogue, the lock to
// an object and the lock menu's entries, the click selection on the item
// under a released click, and the animated framing steps. What needs the
// windows (message boxes, the main window, the bars themselves) goes through
// PerspCmdHooks; the click selection's services of other tools through
// PerspClickHooks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/str.h"
#include "numeric/xform.h"

class Perspect;
class PerspectMode;
class SceneDoc;
class Thing;

// Ids of the view's run-time menu entries.
constexpr int32_t kPerspLockFirst = 50000;  // + object row
constexpr int32_t kPerspLockLast = 50999;
constexpr int32_t kPerspBarFirst = 51300;  // + toolbar index
constexpr int32_t kPerspBarLast = 51399;
constexpr int32_t kPerspCreateFirst = 56000;  // + custom creation kind - 14
constexpr int32_t kPerspCreateLast = 56099;
// The toolbar controls that come to the view besides menu commands.
constexpr int32_t kPerspShowAlphaButton = 2046;
constexpr int32_t kPerspHideSelectButton = 2047;
constexpr int32_t kPerspHideMeshButton = 1116;
// Notification codes of a command: menu or left click, right click, middle
// click, double click.
enum : int32_t { PCODE_LEFT = 0, PCODE_RIGHT = 1, PCODE_MIDDLE = 2, PCODE_DOUBLE = 170 };
// Timer of the view that repaints after a menu closed (preference menughost).
constexpr int32_t kPerspMenuGhostTimer = 27;
constexpr int32_t kPerspMenuGhostMs = 300;

// What the commands need of the windows and of parts not built here. The
// base class is the headless form: nothing shown, every question refused,
// every later feature "not available".
class PerspCmdHooks {
 public:
  virtual ~PerspCmdHooks() = default;
  // Makes the view's rendering context current.
  virtual void MakeCurrent(Perspect& v) { (void)v; }
  // The same command, code 0, to the main window's dispatcher.
  virtual void MainCommand(SceneDoc& doc, int32_t id) { (void)doc, (void)id; }
  // A tool script by title; 0 when it could not be posted.
  virtual int32_t RunScript(SceneDoc& doc, const char* title) { return (void)doc, (void)title, 0; }
  virtual void AddManyTrackers(Perspect& v, int32_t object, int32_t frame) { (void)v, (void)object, (void)frame; }
  // The toolbar entries (save, restore, restore to factory, 51300 + n);
  // true when the id was one of them.
  virtual bool ToolbarCommand(Perspect& v, int32_t id) { return (void)v, (void)id, false; }
  // The GeoH toolbar buttons' labels after a brush option changed.
  virtual void RefreshBrushLabels(Perspect& v) { (void)v; }
  // The re-selected-mode question: 1 Yes, 0 No.
  virtual int32_t AskModeToggle() { return 0; }
  // Preview movie dialog; false when not available.
  virtual bool PreviewMovie(Perspect& v) { return (void)v, false; }
  // Tells the user that a command cannot do its work.
  virtual void Unavailable(Perspect& v, const char* what) { (void)v, (void)what; }
  virtual void StartTimer(Perspect& v, int32_t id, int32_t ms) { (void)v, (void)id, (void)ms; }
  virtual void StopTimer(Perspect& v, int32_t id) { (void)v, (void)id; }
};
PerspCmdHooks* SetPerspCmdHooks(PerspCmdHooks* hooks);
PerspCmdHooks& CurrentPerspCmdHooks();

// "Frame On Selected": its targets and the wait between its steps. The base
// class is the headless form: the framing cannot be computed.
class PerspFrameHooks {
 public:
  virtual ~PerspFrameHooks() = default;
  // Framing targets; false when the framing cannot be computed.
  virtual bool FrameTargetFree(Perspect& v, Transform& target) { return (void)v, (void)target, false; }
  virtual bool FrameTargetLocked(Perspect& v, double& zoom, Point& pan) {
    return (void)v, (void)zoom, (void)pan, false;
  }
  // Waits between the framing steps.
  virtual void Pause(int32_t ms) { (void)ms; }
};
PerspFrameHooks* SetPerspFrameHooks(PerspFrameHooks* hooks);
PerspFrameHooks& CurrentPerspFrameHooks();

// The click selection's services of the flex panel, the light tools and the
// views. The base class is headless: no flex pick pending, no ray pick.
class PerspClickHooks {
 public:
  virtual ~PerspClickHooks() = default;
  // The flex panel waits for a start or end pick and has a current flex.
  virtual bool FlexEndPickPending(SceneDoc& doc) { return (void)doc, false; }
  virtual void SetFlexEndFromItem(SceneDoc& doc, const Thing& item) { (void)doc, (void)item; }
  // A control point where the flex passes nearest to the point at frame.
  virtual void InsertFlexPoint(Perspect& v, int32_t flex, int32_t x, int32_t y, int32_t frame) {
    (void)v, (void)flex, (void)x, (void)y, (void)frame;
  }
  // Blinks the state's flash_list in every view.
  virtual void FlashViews(SceneDoc& doc) { (void)doc; }
  virtual void Beep() {}
};
PerspClickHooks* SetPerspClickHooks(PerspClickHooks* hooks);
PerspClickHooks& CurrentPerspClickHooks();

// ---- click selection ----
enum class PerspClick : int32_t {
  FlexEnd,
  FlexPoint,
  ToggleMesh,
  SelectMesh,
  CoordTool,
  LightRay,
  Link,
  LinkRefused,
  ToggleOpposite,
  SelectOpposite,
  SwitchObject,
  ToggleTracker,
  DeleteTracker,
  SelectTracker,
  AltRefused,
  Current,
};
struct PerspClickResult {
  PerspClick action = PerspClick::Current;
  const char* label = nullptr;  // the undo step's name, null when none was recorded
};
// Turns a click released at (x, y) with the MK_ key flags and Alt into a
// selection change on item (null: empty space); one undo step. The caller
// keeps item.
PerspClickResult PerspClickSelect(Perspect& v, const Thing* item, int32_t x, int32_t y, int32_t keys, int32_t alt);

// ---- lock menu ----
struct PerspLockEntry {
  int32_t id = 0;
  std::string text;
  bool checked = false;
};
// Each camera in row order, each followed by the objects whose parent it is.
std::vector<PerspLockEntry> PerspLockMenuEntries(const Perspect& v);

// ---- framing ----
// The five placements between a and b (t = 1/6 .. 5/6): turned by t times
// the ZXY angles of a^-1 * b about a, origin moved along the line.
std::vector<Transform> PerspFramingSteps(const Transform& a, const Transform& b);
// The five zoom and pan pairs between (z0, p0) and (z1, p1): pan linear,
// zoom geometric.
void PerspZoomSteps(double z0, const Point& p0, double z1, const Point& p1, double zooms[5], Point pans[5]);

// ---- commands ----
// True when the table has an entry for the id with that code.
bool PerspCommandKnown(int32_t id, int32_t code);
// Program-wide brush switches of the GeoH and relax modes.
struct BrushSettings;
using PerspectBrushSwitches = BrushSettings;
PerspectBrushSwitches& PerspBrushSwitches();
// The two pen modes' start-new-stroke flags (Z, S), set by their commands.
extern int32_t perspPenNewStroke[2];

// The navigation button checked for the key state (Ctrl 1, Alt 2, Shift 4):
// 40367 pan, 40368 look, 40369 orbit, 40370 dolly, 40371 2-D pan.
int32_t PerspCheckedNavButton(Perspect& v, int32_t keys);
// The "Hide mesh" button: exactly one mesh selected and that mesh hidden.
bool PerspHideMeshChecked(const SceneDoc& doc);
