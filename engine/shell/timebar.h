// The time bar: frame-to-pixel mapping, zoom and scroll, tick steps, the
// wheel, the cursor choice and the drag machine. The windows come in through
// TimeBarHooks; everything here is plain arithmetic on the document.
#pragma once

#include <cstdint>

#include "scene/shotstereo.h"  // StereoOtherShot
#include "viewmodel/base/timescrub.h"

class SceneDoc;
class SceneDb;
class VucEntry;

enum TimeBarDragMode : int32_t {
  TBD_IDLE = 0,
  TBD_SCRUB = 1,
  TBD_PAN = 2,
  TBD_RIGHTDRAG = 3,
  TBD_PLAYSTART = 10,
  TBD_PLAYEND = 11,
  TBD_SHOTSTART = 20,
  TBD_SHOTEND = 21,
  TBD_TIMESCRUB = 55,
};

// Cursor ids of the program's cursor table.
enum : int32_t { TB_CURSOR_RESIZE = 32644, TB_CURSOR_ARROW = 32512, TB_CURSOR_UPARROW = 32516 };
// Key-state bits of mouse messages.
enum : int32_t { TB_MK_SHIFT = 4, TB_MK_CONTROL = 8 };
// Stored play ranges never saved restore the whole shot.
constexpr int32_t kTimeBarNoEnd = 10000000;

// The time bar's drag memory and fitted width, one per document. Pixels per
// frame, offset, click x and the stored play ranges are the menu's state
// (MenuStateOf).
struct TimeBarState {
  int32_t width = 0;  // client width the zoom refers to; 0 before the first fit
  int32_t drag = TBD_IDLE;
  int32_t anchorX = 0, anchorY = 0;
  int32_t savedValue = 0;  // scrub start frame, or the play boundary dragged
  int32_t savedOffset = 0;
  double savedPpf = 1.0;
  int32_t savedPlayFirst = 0, savedPlayLast = 0;
  bool onBoundary = false;  // the current frame sat on the dragged shot boundary
  int32_t wheelRemainder = 0;
  int32_t highDpi = 0;
  int32_t prefetchDisable = 0;
  // The last mouse move a drag acted on: the system repeats moves without
  // motion (after redraws, say), and those change nothing.
  int32_t lastMoveX = INT32_MIN, lastMoveY = INT32_MIN, lastMoveKeys = 0;
  // What the last fit covered: the active shot, its length and its range.
  int32_t fitShot = INT32_MIN, fitCount = -1, fitStart = 0, fitEnd = -1;
};
TimeBarState& TimeBarStateOf(SceneDoc& doc);

// What the time bar needs of its window. The base class is the headless form.
class TimeBarHooks {
 public:
  virtual ~TimeBarHooks() = default;
  // Redraws the time bar, the view area, the error line and the panels.
  virtual void RedrawAll(SceneDoc& doc) { (void)doc; }
  // Redraws the bar once more with erasing.
  virtual void EraseBar() {}
  virtual void Capture() {}
  virtual void ReleaseCapture() {}
  // Shows the cursor with the id, keeping the one it replaced; RestoreCursor puts that back.
  virtual void SetDragCursor(int32_t id) { (void)id; }
  virtual void RestoreCursor() {}
  // Opens the time bar's menu at the cursor.
  virtual void OpenMenu(SceneDoc& doc) { (void)doc; }
  virtual void CancelShotPrefetch(SceneDoc& doc, int32_t shot) { (void)doc, (void)shot; }
  // Wraps the cursor at the monitor edge; y_anchor null wraps only x.
  virtual void WrapCursor(int32_t x, int32_t y, int32_t* x_anchor, int32_t* y_anchor) {
    (void)x, (void)y, (void)x_anchor, (void)y_anchor;
  }
  // The window that time-scrubs (opaque) and the client edges the wheel keeps
  // the frame between (the view area's without a time bar).
  virtual void* Window() { return nullptr; }
  virtual void ClientEdges(SceneDoc& doc, int32_t& left, int32_t& right) {
    (void)doc;
    left = 0;
    right = TimeBarStateOf(doc).width;
  }
};
TimeBarHooks* SetTimeBarHooks(TimeBarHooks* hooks);
TimeBarHooks& CurrentTimeBarHooks();

// ---- mapping ----
// Left edge of frame f: round(f * ppf + offset), halves to even.
int32_t TimeBarX(double ppf, double offset, int64_t f);
// Frame under x: floor((x - offset) / ppf).
int32_t TimeBarFrameAtX(double ppf, double offset, int32_t x);
int32_t FrameAtTimeBarX(SceneDoc& doc, int32_t x);
int32_t TimeBarXOf(SceneDoc& doc, int64_t f);
// 2 for an interlaced shot (each field is one unit), else 1.
int32_t ShotFieldFactor(const SceneDb& db, int32_t shot);
// SHOT_FRAMECNT times the field factor, at least 1.
int32_t ShotUnits(const SceneDb& db, int32_t shot);

// ---- zoom and scroll ----
// Fits the active shot into the width; a width of 0 keeps the scale.
void FitTimeBar(SceneDoc& doc, int32_t width);
// Fits the bar again when the active shot or its length differ from the
// last fit (a start or end moved keeps the user's zoom); changes made by a
// drag on the bar itself are taken without fitting. True when it fitted.
bool TimeBarFollowShot(SceneDoc& doc, int32_t width);
// Forgets the last fit (a scene was opened), so the next follow fits.
void TimeBarForgetShot(SceneDoc& doc);
// A resize keeps the same frames at the same proportional positions.
void ResizeTimeBar(SceneDoc& doc, int32_t newWidth);
// Right-drag zoom: ppf times sqrt(2)^(dy / (100 << s)), clamped to the width
// (one frame fills the bar) and to the whole shot spanning a fortieth of it.
double RightDragScale(double ppf, int32_t dy, int32_t s, int32_t width, int32_t units);
// Moves the offset so frame f0 keeps its pixel after a zoom from oldPpf to newPpf.
int32_t KeepFrameOffset(int32_t offset, int32_t f0, double oldPpf, double newPpf);
// Wheel units to whole turns (towards zero); the remainder carries over.
int32_t WheelTurns(int32_t& remainder, int32_t delta);
// Shift+wheel zoom by n steps of sqrt(2), at most 40 pixels a frame, the shot at least 40 wide.
double WheelScale(double ppf, int32_t n, int32_t units);

// ---- painting ----
struct TimeBarTicks {
  int32_t step = 1, minor = 0;  // minor 0: none
  int64_t first = 0, last = 0;  // tick frames
};
// Visible frames between the client edges, padded by ceil(max(4, ppf)).
void TimeBarVisible(double ppf, double offset, int32_t left, int32_t right, int32_t& first, int32_t& last);
// The first of 1, 2, 5, 10, 20, 50 ... wider than the label width.
TimeBarTicks TimeBarTickSteps(double ppf, double offset, int32_t labelWidth, int32_t first, int32_t last);

// ---- mouse ----
int32_t TimeBarCursorAt(SceneDoc& doc, int32_t x, int32_t y, int32_t height, int32_t keys);
void TimeBarLeftDown(SceneDoc& doc, int32_t x, int32_t y, int32_t height, int32_t keys);
void TimeBarMouseMove(SceneDoc& doc, int32_t x, int32_t y, int32_t keys);
void TimeBarLeftUp(SceneDoc& doc);
void TimeBarRightDown(SceneDoc& doc, int32_t x, int32_t y);
// The right button's release (menu allowed) and the loss of the capture.
void TimeBarCancel(SceneDoc& doc, bool rightUp);
void TimeBarMiddleDown(SceneDoc& doc, int32_t x, int32_t y, int32_t keys);
void TimeBarMiddleUp(SceneDoc& doc);
void TimeBarWheel(SceneDoc& doc, int32_t delta, int32_t x, int32_t keys);
// Ends any drag as a loss of the capture would (window going away).
void TimeBarAbandonDrag(SceneDoc& doc);

// Re-fills the solved and seed paths (and fields of view of cameras) of the
// objects on the shot.
void RefillShotObjectPaths(SceneDoc& doc, int32_t shot);

// The time bar's scrub: works on the document's current frame.
class TimeBarTimeScrub final : public TimeScrub {
 public:
  void Refresh() override;
};
TimeBarTimeScrub& TimeBarScrub();

// ---- view state ----
struct TimeBarViewState {
  bool haveZoom = false;
  double nrmZ = 0, nrmO = 0;
  int32_t starts[5] = {0, 0, 0, 0, 0};  // #1..#4, previous
  int32_t ends[5] = {kTimeBarNoEnd, kTimeBarNoEnd, kTimeBarNoEnd, kTimeBarNoEnd, kTimeBarNoEnd};
};
// Zoom and offset relative to the width, and the stored ranges; false when
// the bar was never fitted.
bool SaveTimeBarView(SceneDoc& doc, TimeBarViewState& out);
// Restores at the width; fits the shot when the state has no positive zoom.
void LoadTimeBarView(SceneDoc& doc, const TimeBarViewState& in, int32_t width);
// The state as the bar's view-state entry holds it: "nrm_z" and "nrm_o"
// (doubles), then "animRngS1" .. "animRngS4", "animRngSP", "animRngE1" ..
// "animRngE4" and "animRngEP" (ints). Reading takes missing starts as 0 and
// missing ends as never saved; without a positive "nrm_z" it has no zoom.
void WriteTimeBarView(const TimeBarViewState& in, VucEntry& entry);
TimeBarViewState ReadTimeBarView(const VucEntry& entry);
