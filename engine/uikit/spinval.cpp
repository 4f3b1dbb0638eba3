/*
 * Holds a number in internal units and converts it at the edges: angles are radians shown as
 * degrees, percentages are fractions, and frames count from CurrentFirstFrame. Typed text goes
 * through Enter, the expression evaluator and FromUser. Typing, stepping and dragging all end in
 * Store, which applies the limits. Press has to come before DragBy, since it sets the values a
 * drag is measured from.
 */
#include "uikit/spinval.h"

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "uikit/express.h"

int32_t CurrentFirstFrame = 0;

// Spinners aren't told; each notices the new number at its next Store.
void UpdateFirstFrameNumber(int32_t number) { CurrentFirstFrame = number; }

bool SpinnerModel::Store(double v) {
  if (v < minimum) v = minimum;
  if (v > maximum) v = maximum;
  if (kind == SPK_INT || kind == SPK_FRAME) v = RoundHalfEven(v);
  // After a change of the first frame the same value still counts as changed, because a frame
  // spinner's text differs: value 4 reads 5 with first frame 1 and 1005 with 1001.
  if (v == value && firstFrameStamp == CurrentFirstFrame) return false;
  value = v;
  firstFrameStamp = CurrentFirstFrame;
  return true;
}

void SpinnerModel::Setup(int32_t k, double lo, double v, double hi, double s) {
  kind = k;
  if (kind == SPK_INT) decimals = 0;
  // The limits must be in place before Store clamps against them. dflt keeps v unclamped.
  minimum = normalMin = lo;
  maximum = normalMax = hi;
  Store(value);
  step = s;
  dflt = v;
  Store(v);
}

bool SpinnerModel::SetDecimals(int32_t n) {
  decimals = n;
  return Store(value);
}

std::string SpinnerModel::FormatValue() const {
  char buf[64];
  // A negative precision would make printf fall back to six digits.
  const int32_t d = decimals < 0 ? 0 : (decimals > 17 ? 17 : decimals);
  std::string out;
  const auto put = [&](double v) {
    const int n = std::snprintf(buf, sizeof buf, "%.*f", d, v);
    if (n < static_cast<int>(sizeof buf)) {
      out.assign(buf, static_cast<size_t>(n));
    } else {  // very large values: no fixed limit on the text
      // n is the full length needed, even when buf cut the text short. The extra byte is for the
      // terminating zero and is dropped again below.
      out.resize(static_cast<size_t>(n) + 1);
      std::snprintf(out.data(), out.size(), "%.*f", d, v);
      out.resize(static_cast<size_t>(n));
    }
  };
  switch (kind) {
    case SPK_FRAME:
      std::snprintf(buf, sizeof buf, "%lld",
                    static_cast<long long>(RoundHalfEven(value)) + CurrentFirstFrame);
      out = buf;
      break;
    case SPK_ANGLE:
      put(value * 180 / 3.141592653589793);
      break;
    case SPK_PERCENT:
      put(value * 100);
      break;
    default:
      put(value);
      break;
  }
  return out;
}

double SpinnerModel::ToUser(double v) const {
  switch (kind) {
    case SPK_FRAME: return v + CurrentFirstFrame;
    case SPK_ANGLE: return v * 57.29577951308232;
    case SPK_PERCENT: return v * 100;
    default: return v;
  }
}

double SpinnerModel::FromUser(double r) const {
  switch (kind) {
    case SPK_INT: return RoundHalfEven(r);
    // Typing 1005 with first frame 1001 stores 4.
    case SPK_FRAME: return RoundHalfEven(r) - CurrentFirstFrame;
    case SPK_ANGLE: return r * 0.017453292519943295;
    case SPK_PERCENT: return r * 0.01;
    default: return r;
  }
}

bool SpinnerModel::Enter(const char* text, bool* beep) {
  int32_t error = 0;
  const double r = EvaluateExpression(text, ToUser(value), &error);
  // An error only affects the beep; r is used either way.
  if (beep) *beep = error && kind != SPK_FRAME;
  const double v = FromUser(r);
  // Compared before Store clamps: at value and maximum 10, entering 20 answers true and leaves 10.
  if (v == value) return false;
  Store(v);
  return true;
}

bool SpinnerModel::EnterValue(double v, bool* beep) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.12lg", v);
  for (char* p = buf; *p; ++p) {
    if (*p == ',') *p = '.';  // whatever the locale's decimal point
  }
  return Enter(buf, beep);
}

double SpinnerModel::StepSize(bool ctrl, bool shift) const {
  // Ctrl wins when both keys are down. A step of 2 becomes 0.1 with Ctrl and 20 with Shift.
  return ctrl ? step * 0.05 : shift ? step * 10 : step;
}

bool SpinnerModel::StepBy(bool up, bool ctrl, bool shift) {
  const double s = StepSize(ctrl, shift);
  return Store(up ? value + s : value - s);
}

void SpinnerModel::Press(int32_t p, int32_t x, int32_t y) {
  part = p;
  pressX = lastX = x;
  pressY = lastY = y;
  baseNormal = baseCoarse = baseFine = value;
  dragTotal = 0;
}

bool SpinnerModel::ExceedsThreshold(int32_t x, int32_t y) const {
  // The sum of both distances counts: 2 + 2 is still a click, 3 + 2 a drag.
  return std::abs(x - pressX) + std::abs(y - pressY) > 4;
}

bool SpinnerModel::DragBy(int32_t dx, int32_t dy, bool ctrl, bool shift) {
  // Up and right raise the value, one step per 4 pixels: 8 pixels right from 10 with step 1 gives
  // n = -2 and 12. Summing the moves first lets those under 4 pixels count.
  dragTotal += dy - dx;
  const int32_t n = dragTotal / 4;  // truncated toward zero
  double v;
  if (ctrl)
    v = baseFine - step * n * 0.05;
  else if (shift)
    v = baseCoarse - step * n * 10;
  else
    v = baseNormal - step * n;
  // A change of modifier continues from v.
  baseNormal = v + step * n;
  // Each base is set so that its own formula gives v at the present n, which avoids a jump when a
  // key goes down. They use the unclamped v, so a drag past a limit must be retraced before the
  // value moves again.
  baseCoarse = v + step * n * 10;
  baseFine = v + step * n * 0.05;
  if (v == value) return false;
  Store(v);
  return true;
}
