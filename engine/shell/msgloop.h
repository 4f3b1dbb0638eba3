// The message loop's rewriting of mouse messages: Alt-clicks for mice without
// a middle button, and the Click-on/Click-off mode in which a first click
// starts a drag and a second one ends it. Also the key counters.
#pragma once

#include <cstdint>

// Window messages and button bits the loop looks at (the system's values).
enum : uint32_t {
  LOOP_MOUSEMOVE = 0x200,
  LOOP_LBUTTONDOWN = 0x201,
  LOOP_LBUTTONUP = 0x202,
  LOOP_LBUTTONDBLCLK = 0x203,
  LOOP_RBUTTONDOWN = 0x204,
  LOOP_RBUTTONUP = 0x205,
  LOOP_MBUTTONDOWN = 0x207,
  LOOP_MBUTTONUP = 0x208,
  LOOP_MBUTTONDBLCLK = 0x209,
};
enum : uint64_t { LOOP_MK_LBUTTON = 0x1, LOOP_MK_MBUTTON = 0x10 };

// Key-down messages offered to the keyboard map, and those without Shift and
// Ctrl (tooltips compare the second with a remembered value).
extern int32_t KeyDownCount;
extern int32_t KeyPressCount;
// 1 while a translated Alt-click's release is awaited.
extern int32_t AltClickActive;
// 1 while a click-on drag of that button is in progress.
extern int32_t ClickOnLeft;
extern int32_t ClickOnMiddle;

// Counts a key-down offered to the keyboard map.
void CountKeyDown(uint32_t virtualKey);

// Alt-click: with Alt down a left press becomes a middle press and a right
// press a left press; the next left or right release after one becomes the
// matching release. Rewrites message in place.
void TranslateAltClick(uint32_t& message, bool altDown);

// What the loop does with a mouse message in Click-on mode.
enum class ClickOnStep {
  Go,          // dispatch (the message may have been rewritten)
  Drop,        // finished: not dispatched
  ReleaseFirst // send the button's release with the same parameters, then dispatch
};
// The windows of these classes take click-on drags.
bool IsClickOnClass(const char* windowClass);
// Applies the Click-on rules to a message for a window of that class;
// windowHasCapture tells whether that window holds the mouse capture. For
// ReleaseFirst, release is the message to send first.
ClickOnStep TranslateClickOn(uint32_t& message, uint64_t& wParam, const char* windowClass, bool windowHasCapture,
                             uint32_t& release);
