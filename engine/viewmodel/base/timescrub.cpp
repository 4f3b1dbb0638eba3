/*
 * Turns sideways mouse motion into changes of the current frame, held within the shot of one
 * object. BeginScrub records the frame and pointer position, DragScrub works out each new frame
 * from the distance to an anchor, and EndScrub or CancelScrub closes the drag. A non-null window
 * marks a running scrub. Capture, cursor, status text and redraw go through one replaceable set of
 * hooks.
 */
#include "viewmodel/base/timescrub.h"

#include <algorithm>
#include <cstdio>

#include "numeric/rounding.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scenedb/typedrows.h"

namespace {
ScrubHooks g_default;
ScrubHooks* g_hooks = &g_default;
}  // namespace

int32_t ShotFirstFrameNumber(const SceneDoc& doc, int32_t shot) {
  (void)doc;
  (void)shot;
  return PrefInt(PREF_first1) != 0 ? 1 : 0;
}

ScrubHooks* SetScrubHooks(ScrubHooks* hooks) {
  ScrubHooks* prev = g_hooks;
  // g_hooks never becomes null, so callers use it unchecked. The default set is reported as null,
  // which lets a caller pass the answer back in to restore what was there.
  g_hooks = hooks ? hooks : &g_default;
  return prev == &g_default ? nullptr : prev;
}
ScrubHooks& CurrentScrubHooks() { return *g_hooks; }

TimeScrub::~TimeScrub() {
  // Nothing to do for an idle scrub (it may outlive the windows at exit).
  if (window) Finish();
}

int32_t TimeScrub::GetFrame() { return doc ? doc->currentFrame : 0; }

void TimeScrub::SetFrame(int32_t frame) {
  if (doc) SetCurrentFrame(*doc, frame);
}

void TimeScrub::Refresh() {
  if (doc) g_hooks->RedrawAll(*doc);
}

double TimeScrub::Rate(int32_t keys) {
  if (keys & SCRUB_MK_SHIFT) return 0.5;
  if (keys & SCRUB_MK_CONTROL) return 0.02;
  return 0.1;
}

void TimeScrub::BeginScrub(SceneDoc* d, void* w, int32_t obj, int32_t keys, int32_t x, int32_t y, void* data) {
  doc = d;
  window = nullptr;
  object = obj;
  ownerData = data;
  shot = ObjectRow(*d, obj).Int(OBJ_SHOT, 0);
  firstNumber = ShotFirstFrameNumber(*d, shot);
  shotStart = ShotRow(*d, shot).Start();
  shotEnd = ShotRow(*d, shot).End();
  modifiers = keys & (SCRUB_MK_SHIFT | SCRUB_MK_CONTROL);
  anchorX = originX = x;
  anchorY = originY = y;
  lastX = x, lastY = y, lastKeys = keys;
  startFrame = GetFrame();
  // Set after the fields above are filled in, since a non-null window is what lets DragScrub act.
  window = w;
  g_hooks->Capture(w);
  g_hooks->HideCursor();
}

void TimeScrub::DragScrub(int32_t keys, int32_t x, int32_t y) {
  if (!window) return;
  if (x == lastX && y == lastY && keys == lastKeys) return;
  lastX = x, lastY = y, lastKeys = keys;
  const int32_t bits = keys & (SCRUB_MK_SHIFT | SCRUB_MK_CONTROL);
  // The whole distance is measured at one rate, so anchor and start frame must move up together
  // when the rate changes. Otherwise 100 pixels at 0.1, worth 10 frames, would turn into 50 on
  // pressing Shift.
  if (bits != modifiers) {
    // A new run from here at the new rate: no jump.
    anchorX = x;
    startFrame = GetFrame();
    modifiers = bits;
  }
  const double moved = static_cast<double>(x - anchorX) * Rate(keys);
  // From frame 20, 37 pixels at 0.1 give 3.7, rounded to 4, so frame 24. A tie goes to the even
  // number: 25 pixels give 2.5 and so 2.
  const double f = startFrame + RoundHalfEven(moved);
  // Clamping is done in double, before the cast, so a long drag cannot overflow the integer.
  const int32_t frame = static_cast<int32_t>(std::clamp(f, static_cast<double>(shotStart), static_cast<double>(shotEnd)));
  char text[64];
  std::snprintf(text, sizeof text, "Scrub to Frame %d", frame + firstNumber);
  g_hooks->SetStatusText(text);
  SetFrame(frame);
  g_hooks->WrapCursor(window, x, y, &anchorX, &anchorY);
  Refresh();
}

void TimeScrub::Finish() {
  g_hooks->ReleaseCapture();
  if (!window) return;
  void* w = window;
  window = nullptr;
  ownerData = nullptr;
  // The cursor returns to where the scrub began, not to the anchor, which rate changes and
  // wrapping can move.
  g_hooks->ShowCursorAt(w, originX, originY);
}

void TimeScrub::EndScrub() { Finish(); }

void TimeScrub::CancelScrub() {
  if (!window) {
    g_hooks->ReleaseCapture();
    return;
  }
  void* w = window;
  window = nullptr;  // the capture change that follows finds no scrub
  g_hooks->ReleaseCapture();
  g_hooks->ShowCursorAt(w, originX, originY);
  char text[64];
  std::snprintf(text, sizeof text, "Back to Frame %d", startFrame + firstNumber);
  g_hooks->SetStatusText(text);
  // After a rate change this is the frame where the rate changed, not the one where the scrub
  // began.
  SetFrame(startFrame);
  Refresh();
  ownerData = nullptr;
}
