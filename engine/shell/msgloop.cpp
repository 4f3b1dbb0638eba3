/*
 * Turns raw mouse messages into the ones to be dispatched, by changing the message number or the
 * button bits in place. The gesture state sits in program-wide flags, so a press sets what a later
 * move or release reads. Nothing is sent from here: the caller acts on the returned step.
 */
#include "shell/msgloop.h"

#include <cstring>
#include <initializer_list>

int32_t KeyDownCount = 0;
int32_t KeyPressCount = 0;
int32_t AltClickActive = 0;
int32_t ClickOnLeft = 0;
int32_t ClickOnMiddle = 0;

void CountKeyDown(uint32_t virtualKey) {
  ++KeyDownCount;
  if (virtualKey != 0x10 && virtualKey != 0x11) ++KeyPressCount;  // Shift, Ctrl
}

void TranslateAltClick(uint32_t& message, bool altDown) {
  switch (message) {
    case LOOP_LBUTTONDOWN:
      if (altDown) message = LOOP_MBUTTONDOWN, AltClickActive = 1;
      break;
    case LOOP_RBUTTONDOWN:
      if (altDown) message = LOOP_LBUTTONDOWN, AltClickActive = 1;
      break;
    case LOOP_LBUTTONUP:
      // Tests the flag and not the Alt key, so the release still matches its press when Alt was
      // let go first.
      if (AltClickActive) message = LOOP_MBUTTONUP, AltClickActive = 0;
      break;
    case LOOP_RBUTTONUP:
      if (AltClickActive) message = LOOP_LBUTTONUP, AltClickActive = 0;
      break;
    default:
      break;
  }
}

bool IsClickOnClass(const char* windowClass) {
  if (!windowClass) return false;
  for (const char* c : {"CamVu", "TrackerView", "Viewport", "Perspect", "Spinner"})
    if (std::strcmp(windowClass, c) == 0) return true;
  return false;
}

ClickOnStep TranslateClickOn(uint32_t& message, uint64_t& wParam, const char* windowClass, bool windowHasCapture,
                             uint32_t& release) {
  switch (message) {
    case LOOP_MOUSEMOVE: case LOOP_LBUTTONDOWN: case LOOP_LBUTTONUP: case LOOP_LBUTTONDBLCLK:
    case LOOP_MBUTTONDOWN: case LOOP_MBUTTONUP: case LOOP_MBUTTONDBLCLK:
      break;
    default:
      return ClickOnStep::Go;
  }
  if (!IsClickOnClass(windowClass)) {
    ClickOnLeft = ClickOnMiddle = 0;
    return ClickOnStep::Go;
  }
  const bool left = message == LOOP_LBUTTONDOWN || message == LOOP_LBUTTONDBLCLK;
  int32_t& flag = left ? ClickOnLeft : ClickOnMiddle;
  switch (message) {
    case LOOP_MOUSEMOVE:
      if (ClickOnLeft) wParam |= LOOP_MK_LBUTTON;
      if (ClickOnMiddle) wParam |= LOOP_MK_MBUTTON;
      return ClickOnStep::Go;
    case LOOP_LBUTTONUP:
    case LOOP_MBUTTONUP:
      // The physical release is swallowed so that the drag goes on with no button held.
      return ClickOnStep::Drop;
    case LOOP_LBUTTONDOWN:
    case LOOP_MBUTTONDOWN:
      // Without the capture the earlier drag counts as over, so the press begins a new one instead
      // of ending it.
      if (flag && windowHasCapture) {
        message = left ? LOOP_LBUTTONUP : LOOP_MBUTTONUP;
        flag = 0;
      } else {
        flag = 1;
      }
      return ClickOnStep::Go;
    default:  // double-clicks
      // The system reports a quick second click as a double-click, so this can be the click that
      // ends a drag.
      if (!flag) return ClickOnStep::Go;
      flag = 0;
      release = left ? LOOP_LBUTTONUP : LOOP_MBUTTONUP;
      return ClickOnStep::ReleaseFirst;
  }
}
