/*
 * Turns frames into pixels and back for the time bar, and runs the mouse drags that scrub, pan,
 * zoom and move play and shot boundaries. Scale and offset live in the menu's per-document state,
 * while the drag in progress and the values to restore live in TimeBarState. A button press saves
 * those values and sets the drag mode, moves act on that mode, and the release or TimeBarCancel
 * ends it. Effects on the window go through the installed hooks. Zoom changes pick a new scale
 * first and then correct the offset, so that a chosen frame stays in place.
 */
#include "shell/timebar.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "foundation/crash.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "commands/menucmd.h"
#include "uikit/spinval.h"
#include "viewmodel/base/vucache.h"

namespace {

// g_hooks is never null: with no window installed it points at the headless default, so callers
// need no check.
TimeBarHooks g_default;
TimeBarHooks* g_hooks = &g_default;

// Keyed by the document's address and filled on first lookup. Map nodes do not move when others
// are added, so a TimeBarState reference stays valid across nested lookups.
std::map<const SceneDoc*, TimeBarState>& States() {
  static std::map<const SceneDoc*, TimeBarState> states;
  return states;
}

constexpr double kSqrt2 = 1.4142135623730951;

int32_t RoundEven(double v) { return static_cast<int32_t>(RoundHalfEven(v)); }

int32_t ActiveStart(const SceneDoc& doc) { return ShotRow(doc, doc.activeShot).Start(); }
int32_t ActiveEnd(const SceneDoc& doc) { return ShotRow(doc, doc.activeShot).End(); }

void Redraw(SceneDoc& doc) { g_hooks->RedrawAll(doc); }

// Resetting the last position to a value no real move has keeps TimeBarMouseMove from dropping the
// first move of a new drag as a repeat.
void BeginDrag(TimeBarState& tb, int32_t mode) {
  tb.drag = mode;
  tb.lastMoveX = tb.lastMoveY = INT32_MIN;
}

// A count, not a flag: the start of a scrub adds 1, and its release or cancel must take that 1
// back. The clamp keeps the count within 0 to 99 if the calls get out of balance.
void DisablePrefetch(TimeBarState& tb, int32_t d) {
  tb.prefetchDisable += d;
  ZV_ASSERT_TEXT(tb.prefetchDisable < 100, "prefetch_disable_count < 100");
  ZV_ASSERT_TEXT(tb.prefetchDisable >= 0, "prefetch_disable_count >= 0");
  tb.prefetchDisable = std::clamp(tb.prefetchDisable, 0, 99);
}

// Sets a shot attribute on the shot and on the other eye of a matched pair.
void SetShotBoth(SceneDoc& doc, int32_t shot, int32_t other, int32_t attr, int32_t v) {
  // Raw: a drag on a shot without frames writes a start of -1, which ShotEdit::SetStart refuses.
  for (int32_t s : {shot, other}) if (s >= 0) doc.SetInt(v, A_SHOT, s, attr);
}

// Each move starts again from the state at the button press, so edits do not pile up and the drag
// ends as a single undo step. TimeBarLeftDown must have opened the undo group and saved the play
// range.
void MoveShotStart(SceneDoc& doc, TimeBarState& tb, int32_t x) {
  ZV_ASSERT_TEXT(doc.holding, "holding");
  if (!doc.holding) return;
  doc.AbandonUndo();
  doc.BeginUndo();
  doc.playFirst = tb.savedPlayFirst;
  doc.playLast = tb.savedPlayLast;
  const int32_t shot = doc.activeShot;
  const int32_t other = StereoOtherShot(doc, shot);
  const int32_t end = ShotRow(doc, shot).End();
  // The upper limit is applied last, so the start never passes the end, and an end of -1 gives a
  // start of -1.
  const int32_t n = std::min(std::max(FrameAtTimeBarX(doc, x), 0), end);
  // This must compare with the old shot start, before the new one is written below. A play start
  // that sat on the shot start follows it both ways; any other is only pushed. With play start 20
  // and shot start dragged from 0 to 10, it stays 20; dragged to 30, it becomes 30.
  if (tb.savedPlayFirst == ShotRow(doc, shot).Start()) doc.playFirst = n;
  SetShotBoth(doc, shot, other, SHOT_START, n);
  doc.playFirst = std::max(doc.playFirst, n);
  doc.playLast = std::max(doc.playLast, n);
  // The current frame is pushed along when it would fall before the shot, and follows the boundary
  // when it sat there at the press.
  if (doc.currentFrame < n || tb.onBoundary) SetCurrentFrame(doc, n);
}

// The counterpart of MoveShotStart, also replayed from the saved state on each move. With Ctrl the
// end may go past the footage and lengthen the shot.
void MoveShotEnd(SceneDoc& doc, TimeBarState& tb, int32_t x, bool ctrl) {
  ZV_ASSERT_TEXT(doc.holding, "holding");
  if (!doc.holding) return;
  doc.AbandonUndo();
  doc.BeginUndo();
  doc.playFirst = tb.savedPlayFirst;
  doc.playLast = tb.savedPlayLast;
  const int32_t shot = doc.activeShot;
  const int32_t other = StereoOtherShot(doc, shot);
  const int32_t ff = ShotFieldFactor(doc, shot);
  // The edge being dragged is the right side of the last frame, which is the left side of the
  // next: a pointer on frame 51 means an end of 50.
  int32_t n = FrameAtTimeBarX(doc, x) - 1;
  // Start and end count fields on an interlaced shot, so 100 frames with a factor of 2 allow an
  // end of 199 at most. The start limit comes afterwards and wins.
  if (!ctrl) n = std::min(n, ShotRow(doc, shot).FrameCount() * ff - 1);
  n = std::max(n, ShotRow(doc, shot).Start());
  if (tb.savedPlayLast == ShotRow(doc, shot).End()) doc.playLast = n;
  // Converts the last unit back to whole frames: with a factor of 2, n = 199 gives 100 frames and
  // n = 200 gives 101.
  const int32_t count = n / ff + 1;
  if (ctrl && count > ShotRow(doc, shot).FrameCount()) {
    // Longer than its footage: the paths of the objects on it grow too.
    ShotEdit(doc, shot).SetFrameCount(count);
    RefillShotObjectPaths(doc, shot);
    if (other >= 0) {
      ShotEdit(doc, other).SetFrameCount(count);
      RefillShotObjectPaths(doc, other);
    }
  }
  SetShotBoth(doc, shot, other, SHOT_END, n);
  doc.playFirst = std::min(doc.playFirst, n);
  doc.playLast = std::min(doc.playLast, n);
  if (n < doc.currentFrame || tb.onBoundary) SetCurrentFrame(doc, n);
}

// The grab area is centred slightly inside the play range and covers only the top third of the
// bar. At highDpi 0 it runs from 2 pixels left of the play start's edge to 6 right of it.
bool NearStartTriangle(SceneDoc& doc, int32_t x, int32_t y, int32_t height, int32_t s) {
  const int32_t t = 4 << s, m = 2 << s;
  return std::abs(x - m - TimeBarXOf(doc, doc.playFirst)) <= t && y <= height / 3;
}
bool NearEndTriangle(SceneDoc& doc, int32_t x, int32_t y, int32_t height, int32_t s) {
  const int32_t t = 4 << s, m = 2 << s;
  // Widened before adding 1, because play ends can be very large numbers and the sum is taken in
  // 64 bits.
  return std::abs(x + m - TimeBarXOf(doc, int64_t{doc.playLast} + 1)) <= t && y <= height / 3;
}

}  // namespace

TimeBarState& TimeBarStateOf(SceneDoc& doc) { return States()[&doc]; }

// Returns null when the default was installed, so a caller can hand the result back later to
// restore what was there; null reinstalls the default.
TimeBarHooks* SetTimeBarHooks(TimeBarHooks* hooks) {
  TimeBarHooks* prev = g_hooks;
  g_hooks = hooks ? hooks : &g_default;
  return prev == &g_default ? nullptr : prev;
}
TimeBarHooks& CurrentTimeBarHooks() { return *g_hooks; }

// ---------------------------------------------------------------- mapping

int32_t TimeBarX(double ppf, double offset, int64_t f) {
  return RoundEven(static_cast<double>(f) * ppf + offset);
}

int32_t TimeBarFrameAtX(double ppf, double offset, int32_t x) {
  // Written as a negated test so that NaN is caught along with zero and negative scales. The floor
  // matters left of frame 0: at 4 pixels a frame and offset 0, x = -1 is frame -1, where
  // truncation would give 0.
  if (!(ppf > 0)) ppf = 1.0;
  return static_cast<int32_t>(std::floor((x - offset) / ppf));
}

int32_t FrameAtTimeBarX(SceneDoc& doc, int32_t x) {
  const MenuDocState& st = MenuStateOf(doc);
  return TimeBarFrameAtX(st.tbarScale, st.tbarOffset, x);
}

int32_t TimeBarXOf(SceneDoc& doc, int64_t f) {
  const MenuDocState& st = MenuStateOf(doc);
  return TimeBarX(st.tbarScale, st.tbarOffset, f);
}

int32_t ShotFieldFactor(const SceneDb& db, int32_t shot) {
  const int32_t il = ShotRow(db, shot).Int(SHOT_INTLC, 0);
  return (il == 1 || il == 2) ? 2 : 1;
}

int32_t ShotUnits(const SceneDb& db, int32_t shot) {
  return std::max(1, ShotRow(db, shot).FrameCount() * ShotFieldFactor(db, shot));
}

// ---------------------------------------------------------------- zoom and scroll

// Takes the active shot and its length as what the bar shows.
static void NoteShotFit(SceneDoc& doc, TimeBarState& tb) {
  // TimeBarFollowShot compares against these values, so noting them without fitting keeps the
  // user's zoom.
  tb.fitShot = doc.activeShot;
  tb.fitCount = ShotRow(doc, doc.activeShot).FrameCount();
  tb.fitStart = ActiveStart(doc);
  tb.fitEnd = ActiveEnd(doc);
}

void FitTimeBar(SceneDoc& doc, int32_t width) {
  if (width <= 0) return;  // nothing to fit into: keep the scale
  MenuDocState& st = MenuStateOf(doc);
  const int32_t start = ActiveStart(doc), end = ActiveEnd(doc);
  // A shot of frames 100 to 199 in 800 pixels gets 8 pixels a frame and an offset of -800, which
  // puts frame 100 at x = 0. The minimum of 1 covers a shot without frames.
  st.tbarScale = static_cast<double>(width) / std::max(1, end - start + 1);
  st.tbarOffset = RoundEven(-start * st.tbarScale);
  NoteShotFit(doc, TimeBarStateOf(doc));
}

bool TimeBarFollowShot(SceneDoc& doc, int32_t width) {
  TimeBarState& tb = TimeBarStateOf(doc);
  const int32_t shot = doc.activeShot;
  if (shot == tb.fitShot && ShotRow(doc, shot).FrameCount() == tb.fitCount) return false;
  // Returns without noting the shot, so the difference remains and a later call with a real width
  // does the fit.
  if (width <= 0) return false;  // nothing to fit into yet: fitted once there is
  if (tb.drag != TBD_IDLE || shot < 0 || shot >= TableRows(doc, A_SHOT)) {
    NoteShotFit(doc, tb);
    return false;
  }
  FitTimeBar(doc, width);
  return true;
}

// No shot has this index, so the comparison in TimeBarFollowShot is bound to differ.
void TimeBarForgetShot(SceneDoc& doc) { TimeBarStateOf(doc).fitShot = INT32_MIN; }

void ResizeTimeBar(SceneDoc& doc, int32_t newWidth) {
  TimeBarState& tb = TimeBarStateOf(doc);
  // A bar 0 wide keeps its scale, so the frame lookups never divide by 0.
  if (tb.width <= 0 || newWidth <= 0) return;
  MenuDocState& st = MenuStateOf(doc);
  const double old = st.tbarScale;
  // Scale and offset change by the same ratio: from 800 to 400 pixels, a scale of 8 and offset of
  // -800 become 4 and -400, so frame 100 stays at the left edge.
  st.tbarScale = old * newWidth / tb.width;
  st.tbarOffset = RoundEven(st.tbarScale * st.tbarOffset / old);
  tb.width = newWidth;
}

// At highDpi 0, dragging 200 pixels down doubles the scale. For a bar 800 wide and 100 units, the
// result is held between 0.2 and 800 pixels a frame.
double RightDragScale(double ppf, int32_t dy, int32_t s, int32_t width, int32_t units) {
  double p = ppf * std::pow(kSqrt2, static_cast<double>(dy) / (100 << s));
  if (width <= 0) return ppf;
  p = std::max(p, static_cast<double>(width) / (static_cast<double>(std::max(units, 1)) * 40.0));
  p = std::min(p, static_cast<double>(width));
  return p;
}

// Adds the distance the zoom would move f0. With offset 0 and f0 = 10, going from 4 to 8 pixels a
// frame gives 0 + 40 - 80 = -40, and frame 10 is again at 40.
int32_t KeepFrameOffset(int32_t offset, int32_t f0, double oldPpf, double newPpf) {
  return offset + TimeBarX(oldPpf, offset, f0) - TimeBarX(newPpf, offset, f0);
}

// Lets fine-grained wheels add up: three deltas of 50 give 0, 0 and then 1 turn, with 30 carried
// over. The remainder keeps its sign, so turning back first uses up what was carried.
int32_t WheelTurns(int32_t& remainder, int32_t delta) {
  const int32_t d = delta + remainder;
  const int32_t n = d / 120;  // C++ division rounds towards zero
  remainder = d - 120 * n;
  return n;
}

double WheelScale(double ppf, int32_t n, int32_t units) {
  // The limits apply after each step, so extra turns at a limit have no effect. With n = 0 the
  // scale is returned as it came, even outside the limits.
  for (int32_t i = 0; i < std::abs(n); ++i) {
    ppf = n > 0 ? ppf * kSqrt2 : ppf / kSqrt2;
    ppf = std::min(ppf, 40.0);
    ppf = std::max(ppf, 40.0 / std::max(units, 1));
  }
  return ppf;
}

// ---------------------------------------------------------------- painting

void TimeBarVisible(double ppf, double offset, int32_t left, int32_t right, int32_t& first, int32_t& last) {
  if (!(ppf > 0)) ppf = 1.0;
  // At 8 pixels a frame, offset 0 and edges 0 and 800, the padding is 8 and the range is -1 to
  // 101, so items that reach in from just outside are included.
  const double pad = std::ceil(std::max(4.0, ppf));
  first = static_cast<int32_t>(std::floor((left - pad - offset) / ppf));
  last = std::max(first, static_cast<int32_t>(std::floor((right + pad - offset) / ppf)));
}

TimeBarTicks TimeBarTickSteps(double ppf, double offset, int32_t labelWidth, int32_t first, int32_t last) {
  TimeBarTicks t;
  static const int32_t kMul[3] = {1, 2, 5};
  int32_t prev = 0;
  bool found = false;
  for (int64_t decade = 1; decade < 1000000000 && !found; decade *= 10) {
    for (int32_t m : kMul) {
      const int64_t step = decade * m;
      // Subtracting the rounded offset turns the position of frame step into the width of step
      // frames on screen, with the same rounding the drawing gets.
      const int64_t w = TimeBarX(ppf, offset, step) - RoundEven(offset);
      if (w > labelWidth) {
        t.step = static_cast<int32_t>(step);
        // The minor step is the candidate just before the chosen one. At 8 pixels a frame, offset
        // 0 and a label width of 50, step 5 is 40 wide and step 10 is 80, so step is 10 and minor
        // is 5. When step 1 already fits there is no minor.
        t.minor = prev;
        found = true;
        break;
      }
      prev = static_cast<int32_t>(step);
    }
  }
  if (!found) {
    // At extremely small scales no candidate is wide enough; the largest one tried, 500000000,
    // still fits in 32 bits.
    t.step = prev;
    t.minor = 0;
  }
  const double s = t.step;
  // Rounds outwards to multiples of the step, also for negative frames: with step 10, a range of
  // -3 to 98 gives ticks from -10 to 100.
  t.first = static_cast<int64_t>(std::floor(first / s)) * t.step;
  t.last = static_cast<int64_t>(std::ceil(last / s)) * t.step;
  return t;
}

// ---------------------------------------------------------------- mouse

int32_t TimeBarCursorAt(SceneDoc& doc, int32_t x, int32_t y, int32_t height, int32_t keys) {
  const int32_t s = TimeBarStateOf(doc).highDpi;
  const int32_t t = 4 << s;
  // These hit tests mirror those in TimeBarLeftDown, so a change to one needs the same change in
  // the other, or the cursor will promise a drag that does not start.
  if (keys & TB_MK_SHIFT) {
    const int32_t shot = doc.activeShot;
    if (std::abs(TimeBarXOf(doc, ShotRow(doc, shot).Start()) - x) <= t ||
        std::abs(TimeBarXOf(doc, int64_t{ShotRow(doc, shot).End()} + 1) - x) <= t)
      return TB_CURSOR_RESIZE;
    return TB_CURSOR_ARROW;
  }
  if (std::abs(TimeBarXOf(doc, doc.currentFrame) - x) <= t || NearStartTriangle(doc, x, y, height, s) ||
      NearEndTriangle(doc, x, y, height, s))
    return TB_CURSOR_RESIZE;
  return TB_CURSOR_ARROW;
}

void TimeBarLeftDown(SceneDoc& doc, int32_t x, int32_t y, int32_t height, int32_t keys) {
  TimeBarState& tb = TimeBarStateOf(doc);
  // A second button during a drag must not overwrite the saved values that its cancel needs.
  if (tb.drag != TBD_IDLE) return;
  const int32_t s = tb.highDpi, t = 4 << s;
  const int32_t shot = doc.activeShot;
  if (!(keys & TB_MK_SHIFT)) {
    if (NearStartTriangle(doc, x, y, height, s) || NearEndTriangle(doc, x, y, height, s)) {
      // Where both triangles are within reach, the start wins.
      const bool start = NearStartTriangle(doc, x, y, height, s);
      tb.savedValue = start ? doc.playFirst : doc.playLast;
      BeginDrag(tb, start ? TBD_PLAYSTART : TBD_PLAYEND);
      g_hooks->SetDragCursor(TB_CURSOR_RESIZE);
      g_hooks->Capture();
      return;
    }
  } else {
    const int32_t start = ShotRow(doc, shot).Start(), end = ShotRow(doc, shot).End();
    int32_t mode = TBD_IDLE;
    if (std::abs(TimeBarXOf(doc, start) - x) <= t)
      mode = TBD_SHOTSTART;
    else if (std::abs(TimeBarXOf(doc, int64_t{end} + 1) - x) <= t)
      mode = TBD_SHOTEND;
    // A boundary drag needs an undo group of its own.
    if (mode == TBD_IDLE || doc.holding) return;
    BeginDrag(tb, mode);
    g_hooks->SetDragCursor(TB_CURSOR_RESIZE);
    // The group stays open for the whole drag; TimeBarLeftUp accepts it and TimeBarCancel abandons
    // it.
    doc.BeginUndo();
    tb.savedPlayFirst = doc.playFirst;
    tb.savedPlayLast = doc.playLast;
    tb.savedValue = doc.currentFrame;
    // Decided once at the press, since the moves themselves change both the boundary and the
    // current frame.
    tb.onBoundary = doc.currentFrame == (mode == TBD_SHOTSTART ? start : end);
    g_hooks->Capture();
    return;
  }
  // Saved before the jump to the clicked frame, so that a cancel goes back to where the user was.
  tb.savedValue = doc.currentFrame;
  g_hooks->CancelShotPrefetch(doc, shot);
  SetCurrentFrame(doc, std::clamp(FrameAtTimeBarX(doc, x), ActiveStart(doc), ActiveEnd(doc)));
  DisablePrefetch(tb, 1);
  Redraw(doc);
  BeginDrag(tb, TBD_SCRUB);
  g_hooks->SetDragCursor(TB_CURSOR_UPARROW);
  g_hooks->Capture();
}

void TimeBarMouseMove(SceneDoc& doc, int32_t x, int32_t y, int32_t keys) {
  TimeBarState& tb = TimeBarStateOf(doc);
  MenuDocState& st = MenuStateOf(doc);
  if (tb.drag == TBD_IDLE) return;
  if (x == tb.lastMoveX && y == tb.lastMoveY && keys == tb.lastMoveKeys) return;
  tb.lastMoveX = x, tb.lastMoveY = y, tb.lastMoveKeys = keys;
  switch (tb.drag) {
    case TBD_SCRUB: {
      const int32_t g = std::clamp(FrameAtTimeBarX(doc, x), ActiveStart(doc), ActiveEnd(doc));
      if (g != doc.currentFrame) {
        SetCurrentFrame(doc, g);
        Redraw(doc);
      }
      break;
    }
    case TBD_PLAYSTART:
      // The play start is held between the shot start and the play end, and the current frame
      // follows it to show what is being picked.
      doc.playFirst = std::min(std::max(FrameAtTimeBarX(doc, x), ActiveStart(doc)), doc.playLast);
      SetCurrentFrame(doc, doc.playFirst);
      Redraw(doc);
      break;
    case TBD_PLAYEND:
      doc.playLast = std::max(std::min(FrameAtTimeBarX(doc, x), ActiveEnd(doc)), doc.playFirst);
      SetCurrentFrame(doc, doc.playLast);
      Redraw(doc);
      break;
    case TBD_SHOTSTART:
      MoveShotStart(doc, tb, x);
      Redraw(doc);
      break;
    case TBD_SHOTEND:
      MoveShotEnd(doc, tb, x, (keys & TB_MK_CONTROL) != 0);
      Redraw(doc);
      break;
    case TBD_PAN:
      // Measured from the press, so rounding cannot add up. The anchor goes to WrapCursor by
      // pointer so that it can be shifted along with the cursor.
      st.tbarOffset = tb.savedOffset + x - tb.anchorX;
      Redraw(doc);
      g_hooks->WrapCursor(x, y, &tb.anchorX, nullptr);
      break;
    case TBD_RIGHTDRAG: {
      // Unlike the pan, this works move by move, because the zoom below changes the offset during
      // the same drag.
      st.tbarOffset += x - tb.anchorX;
      tb.anchorX = x;
      // Vertical movement zooms only beyond 2 pixels, or 4 at highDpi 1. anchorY stays put until
      // then, so slow movement still adds up to a zoom.
      if (std::abs(y - tb.anchorY) > (2 << tb.highDpi)) {
        const double old = st.tbarScale;
        // Taken after the sideways shift and with the old scale, so this is the frame now under
        // the pointer, which KeepFrameOffset then holds in place.
        const int32_t f0 = TimeBarFrameAtX(old, st.tbarOffset, x);
        st.tbarScale = RightDragScale(old, y - tb.anchorY, tb.highDpi, tb.width, ShotUnits(doc, doc.activeShot));
        tb.anchorY = y;
        st.tbarOffset = KeepFrameOffset(st.tbarOffset, f0, old, st.tbarScale);
      }
      Redraw(doc);
      g_hooks->WrapCursor(x, y, &tb.anchorX, &tb.anchorY);
      break;
    }
    case TBD_TIMESCRUB:
      TimeBarScrub().DragScrub(keys, x, y);
      break;
    default:
      break;
  }
}

void TimeBarLeftUp(SceneDoc& doc) {
  TimeBarState& tb = TimeBarStateOf(doc);
  const int32_t mode = tb.drag;
  if (mode == TBD_IDLE) return;
  // Cleared before the capture is released: if the release is reported back as a lost capture,
  // TimeBarCancel finds no drag and does not revert the finished one.
  tb.drag = TBD_IDLE;
  switch (mode) {
    case TBD_SHOTSTART:
    case TBD_SHOTEND:
      ZV_ASSERT_TEXT(doc.holding, "holding");
      if (doc.holding) doc.AcceptUndo(mode == TBD_SHOTSTART ? "Shot Start" : "Shot End");
      RefreshActiveObject(doc);
      // Notes a length changed by the Ctrl drag, so that the next TimeBarFollowShot does not take
      // it as a reason to refit.
      NoteShotFit(doc, tb);
      g_hooks->RestoreCursor();
      break;
    case TBD_SCRUB:
      DisablePrefetch(tb, -1);
      g_hooks->RestoreCursor();
      break;
    case TBD_TIMESCRUB:
      TimeBarScrub().EndScrub();
      // Skips ReleaseCapture, as TimeBarMiddleDown starts this mode without calling Capture.
      return;
    default:
      g_hooks->RestoreCursor();
      break;
  }
  g_hooks->ReleaseCapture();
}

void TimeBarRightDown(SceneDoc& doc, int32_t x, int32_t y) {
  TimeBarState& tb = TimeBarStateOf(doc);
  if (tb.drag != TBD_IDLE) return;
  MenuDocState& st = MenuStateOf(doc);
  // TimeBarCancel compares against these to tell a plain click, which opens the menu, from a drag.
  tb.savedOffset = st.tbarOffset;
  tb.savedPpf = st.tbarScale;
  tb.anchorX = x;
  tb.anchorY = y;
  st.tbarClickX = x;
  BeginDrag(tb, TBD_RIGHTDRAG);
  g_hooks->Capture();
}

// Puts back what the drag changed, except for a right-drag, whose pan and zoom are kept because
// the button's release is its normal end.
void TimeBarCancel(SceneDoc& doc, bool rightUp) {
  TimeBarState& tb = TimeBarStateOf(doc);
  MenuDocState& st = MenuStateOf(doc);
  const int32_t mode = tb.drag;
  tb.drag = TBD_IDLE;
  switch (mode) {
    case TBD_SCRUB:
      DisablePrefetch(tb, -1);
      SetCurrentFrame(doc, tb.savedValue);
      Redraw(doc);
      g_hooks->RestoreCursor();
      break;
    case TBD_PAN:
      st.tbarOffset = tb.savedOffset;
      Redraw(doc);
      g_hooks->EraseBar();
      break;
    case TBD_RIGHTDRAG:
      if (rightUp) g_hooks->ReleaseCapture();
      // Exact comparison works here because a press without effective movement leaves both values
      // untouched.
      if (rightUp && st.tbarScale == tb.savedPpf && st.tbarOffset == tb.savedOffset) g_hooks->OpenMenu(doc);
      Redraw(doc);
      break;
    case TBD_PLAYSTART:
    case TBD_PLAYEND:
      (mode == TBD_PLAYSTART ? doc.playFirst : doc.playLast) = tb.savedValue;
      Redraw(doc);
      g_hooks->RestoreCursor();
      break;
    case TBD_SHOTSTART:
    case TBD_SHOTEND:
      if (doc.holding) doc.AbandonUndo();
      RefreshActiveObject(doc);
      // The play range and current frame are restored by hand from the values saved at the press.
      // The frame comes last, once the shot has its old range again.
      doc.playFirst = tb.savedPlayFirst;
      doc.playLast = tb.savedPlayLast;
      SetCurrentFrame(doc, tb.savedValue);
      NoteShotFit(doc, tb);
      g_hooks->RestoreCursor();
      Redraw(doc);
      break;
    case TBD_TIMESCRUB:
      TimeBarScrub().CancelScrub();
      break;
    default:
      break;
  }
  if (rightUp) g_hooks->ReleaseCapture();
}

void TimeBarMiddleDown(SceneDoc& doc, int32_t x, int32_t y, int32_t keys) {
  TimeBarState& tb = TimeBarStateOf(doc);
  if (tb.drag != TBD_IDLE) return;
  if (keys & TB_MK_CONTROL) {
    BeginDrag(tb, TBD_TIMESCRUB);
    TimeBarScrub().BeginScrub(&doc, g_hooks->Window(), doc.activeObject, keys, x, y, nullptr);
    return;
  }
  tb.savedOffset = MenuStateOf(doc).tbarOffset;
  tb.anchorX = x;
  tb.anchorY = y;
  BeginDrag(tb, TBD_PAN);
  g_hooks->Capture();
}

void TimeBarMiddleUp(SceneDoc& doc) {
  TimeBarState& tb = TimeBarStateOf(doc);
  // Ends only the modes the middle button starts, so its release during a left or right drag
  // changes nothing.
  if (tb.drag == TBD_PAN) {
    tb.drag = TBD_IDLE;
    g_hooks->ReleaseCapture();
  } else if (tb.drag == TBD_TIMESCRUB) {
    tb.drag = TBD_IDLE;
    TimeBarScrub().EndScrub();
  }
}

void TimeBarAbandonDrag(SceneDoc& doc) {
  if (TimeBarStateOf(doc).drag != TBD_IDLE) TimeBarCancel(doc, false);
}

void TimeBarWheel(SceneDoc& doc, int32_t delta, int32_t x, int32_t keys) {
  TimeBarState& tb = TimeBarStateOf(doc);
  MenuDocState& st = MenuStateOf(doc);
  // Counted before the Shift test, so both uses of the wheel share one remainder.
  const int32_t n = WheelTurns(tb.wheelRemainder, delta);
  if (keys & TB_MK_SHIFT) {
    const double old = st.tbarScale;
    const int32_t f0 = TimeBarFrameAtX(old, st.tbarOffset, x);
    st.tbarScale = WheelScale(old, n, ShotUnits(doc, doc.activeShot));
    const int32_t a = TimeBarX(st.tbarScale, st.tbarOffset, int64_t{f0} + 1);
    const int32_t b = TimeBarX(st.tbarScale, st.tbarOffset, f0);
    // Centres frame f0 on the pointer. With x = 100, offset 0 and a new scale of 16, frame 12
    // spans 192 to 208, so the offset moves by -100 and the frame ends up at 92 to 108.
    st.tbarOffset += x - (a + b) / 2;
  } else {
    const int32_t g = std::clamp(doc.currentFrame + n, ActiveStart(doc), ActiveEnd(doc));
    int32_t left = 0, right = 0;
    g_hooks->ClientEdges(doc, left, right);
    const int32_t xg = TimeBarXOf(doc, g);
    // Scrolls just far enough to show the new frame. The right edge is measured after the left
    // correction, so it wins if the frame is wider than the view.
    if (xg < left) st.tbarOffset += left - xg;
    const int32_t xe = TimeBarXOf(doc, int64_t{g} + 1);
    if (xe > right) st.tbarOffset -= xe - right;
    SetCurrentFrame(doc, g);
  }
  Redraw(doc);
}

// Needed after a shot gets longer, so that the paths cover the added frames. Rows may have gaps,
// hence the existence check; an object that is its own parent is treated as a camera and gets its
// field of view refilled too.
void RefillShotObjectPaths(SceneDoc& doc, int32_t shot) {
  const int32_t n = TableRows(doc, A_OBJECT);
  for (int32_t o = 0; o < n; ++o) {
    if (!RowExists(doc, A_OBJECT, o) || ObjectRow(doc, o).Int(OBJ_SHOT, 0) != shot) continue;
    FillObjPathFromKeys(doc, o, false, true);
    FillObjPathFromKeys(doc, o, true, true);
    if (ObjectRow(doc, o).Int(OBJ_PARENT, 0) == o) {
      FillObjFovFromKeys(doc, o, false, true);
      FillObjFovFromKeys(doc, o, true, true);
    }
  }
}

void TimeBarTimeScrub::Refresh() {
  // The scrub may have no document, in which case there is nothing to redraw.
  if (doc) g_hooks->RedrawAll(*doc);
}

// One scrub serves all documents; BeginScrub is given the document it is to work on.
TimeBarTimeScrub& TimeBarScrub() {
  static TimeBarTimeScrub scrub;
  return scrub;
}

// ---------------------------------------------------------------- view state

bool SaveTimeBarView(SceneDoc& doc, TimeBarViewState& out) {
  const TimeBarState& tb = TimeBarStateOf(doc);
  const MenuDocState& st = MenuStateOf(doc);
  if (tb.width <= 0) return false;
  out.haveZoom = true;
  // The zoom is stored per pixel of width and the offset in frames. Width 800, scale 8 and offset
  // -800 are saved as 0.01 and -100; loading at width 400 gives scale 4 and offset -400, the same
  // frames in view.
  out.nrmZ = st.tbarScale / tb.width;
  out.nrmO = st.tbarOffset / st.tbarScale;
  for (int32_t i = 0; i < 4; ++i) {
    out.starts[i] = st.savedFirst[i];
    out.ends[i] = st.savedLast[i];
  }
  out.starts[4] = st.prevFirst;
  out.ends[4] = st.prevLast;
  return true;
}

namespace {
// The stored ranges' names: #1..#4, then the previous one.
std::string RangeKey(char end, int32_t i) { return std::string("animRng") + end + (i < 4 ? char('1' + i) : 'P'); }
}  // namespace

void WriteTimeBarView(const TimeBarViewState& in, VucEntry& entry) {
  // These names are the stored format: ReadTimeBarView must use the same ones, and renaming one
  // loses the values already saved under it.
  entry.SetDoubleExact("nrm_z", in.nrmZ);
  entry.SetDoubleExact("nrm_o", in.nrmO);
  for (int32_t i = 0; i < 5; ++i) entry.SetInt(RangeKey('S', i), in.starts[i]);
  for (int32_t i = 0; i < 5; ++i) entry.SetInt(RangeKey('E', i), in.ends[i]);
}

TimeBarViewState ReadTimeBarView(const VucEntry& entry) {
  TimeBarViewState v;
  v.haveZoom = entry.GetDouble("nrm_z", v.nrmZ, 0) && v.nrmZ > 0;
  // Without a usable zoom the ranges are not read either, and the result keeps its defaults.
  if (!v.haveZoom) return v;
  entry.GetDouble("nrm_o", v.nrmO, 0);
  for (int32_t i = 0; i < 5; ++i) {
    entry.GetInt(RangeKey('S', i), v.starts[i], 0);
    entry.GetInt(RangeKey('E', i), v.ends[i], kTimeBarNoEnd);
  }
  return v;
}

void LoadTimeBarView(SceneDoc& doc, const TimeBarViewState& in, int32_t width) {
  TimeBarState& tb = TimeBarStateOf(doc);
  MenuDocState& st = MenuStateOf(doc);
  // Set before the early return, so that a later ResizeTimeBar has a width to scale from.
  tb.width = width;
  if (!in.haveZoom || !(in.nrmZ > 0) || width <= 0) {
    // The stored play ranges are left as they are on this path; only the zoom is fitted, and with
    // a width of 0 not even that.
    FitTimeBar(doc, width);
    return;
  }
  st.tbarScale = width * in.nrmZ;
  st.tbarOffset = RoundEven(width * in.nrmZ * in.nrmO);
  // The restored view stands for the shot it was saved with: no fit follows.
  NoteShotFit(doc, tb);
  for (int32_t i = 0; i < 4; ++i) {
    st.savedFirst[i] = in.starts[i];
    st.savedLast[i] = in.ends[i];
  }
  st.prevFirst = in.starts[4];
  st.prevLast = in.ends[4];
}
