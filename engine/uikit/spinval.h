// The arithmetic of numeric spinners apart from their window: kinds of value
// (frames, angles, percentages ...), clamping and half-even rounding, the
// text shown, typed entries through the expression evaluator, steps, and the
// mouse drag with its three rates (normal, Shift ten times, Ctrl a twentieth)
// that continue from the current value when a modifier changes.
#pragma once

#include <cstdint>
#include <string>

#include "numeric/rounding.h"

// Kinds of spinner value.
enum : int32_t {
  SPK_PLAIN = 0,    // shown with the decimals
  SPK_INT = 1,      // rounded to an integer
  SPK_FRAME = 2,    // zero-based frame, shown plus the first-frame number
  SPK_DIST = 3,     // distance or position in scene units, as kind 0
  SPK_ANGLE = 4,    // radians, shown in degrees
  SPK_PERCENT = 5,  // fraction, shown in percent
};

// Notification flags a spinner sends its parent.
enum : int32_t {
  SPF_BEGIN = 1,     // a drag begins
  SPF_CHANGE = 2,    // the value changed during a drag
  SPF_END = 4,       // a drag ended with the release
  SPF_STEP = 7,      // a one-step change (click, entry, reset)
  SPF_CANCEL = 8,    // a drag was cancelled
  SPF_KEYCLICK = 16, // a right click on a keyed value
};

// What the left button is doing.
enum : int32_t { SPP_NONE = 0, SPP_UP = 1, SPP_DOWN = 2, SPP_DRAG = 3, SPP_NUMBER = 4 };

// The number shown for frame 0 of the current shot, program-wide.
extern int32_t CurrentFirstFrame;
void UpdateFirstFrameNumber(int32_t number);

class SpinnerModel {
 public:
  // Configures kind, limits (also the normal range), step, and the given
  // value as both default and value.
  void Setup(int32_t kind, double minimum, double value, double maximum, double step);
  // Clamps (and rounds for kinds 1 and 2); true when the value or the
  // first-frame stamp changed, so the window repaints.
  bool Store(double v);
  // Sets the decimals and stores the value again (see Store).
  bool SetDecimals(int32_t n);
  // The text shown for the value.
  std::string FormatValue() const;
  // The value in the units the user sees and types, and back.
  double ToUser(double internal) const;
  double FromUser(double user) const;
  // A typed text (an expression over "@", the previous shown value). beep
  // receives true when the text had an error (never for frames); answers
  // true when the value changed.
  bool Enter(const char* text, bool* beep);
  // A value given by another part of the program, entered as its "%.12lg" text.
  bool EnterValue(double v, bool* beep);
  // The step size by modifiers.
  double StepSize(bool ctrl, bool shift) const;
  // Click on a side: value plus (up) or minus the step; true when changed.
  bool StepBy(bool up, bool ctrl, bool shift);

  // Left press at x, y, in the part given; begins the drag bookkeeping.
  void Press(int32_t part, int32_t x, int32_t y);
  // True when the move from the press point exceeds the drag threshold (4
  // pixels, Manhattan), for parts 1, 2 and 4.
  bool ExceedsThreshold(int32_t x, int32_t y) const;
  // A move while dragging (part 3): dx, dy already zeroed for a cursor wrap.
  // Answers true when the new candidate differs from the value (notify
  // flags 2); it is stored clamped.
  bool DragBy(int32_t dx, int32_t dy, bool ctrl, bool shift);

  int32_t part = SPP_NONE;
  int32_t kind = SPK_PLAIN;
  double value = 0, minimum = 0, maximum = 1e10;
  double step = 1;
  double dflt = 0;
  double normalMin = 0, normalMax = 1e10;
  int32_t keyed = 0;
  int32_t decimals = 3;
  int32_t noValue = 0;
  int32_t firstFrameStamp = 0;
  int32_t pressX = 0, pressY = 0, lastX = 0, lastY = 0;
  // The cursor wrapped at the last move: the next move's jump is not a drag.
  bool wrapped = false;
  double baseNormal = 0, baseCoarse = 0, baseFine = 0;
  int32_t dragTotal = 0;

  bool OverRange() const { return value < normalMin || value > normalMax; }
};
