/*
 * Feeds sequences of mouse messages, and a handful of key codes, to the message loop's translation
 * functions and checks what comes out. The steps of a table case depend on each other: a press
 * leaves state in AltClickActive, ClickOnLeft or ClickOnMiddle, and later messages are translated
 * according to it. ResetLoop therefore has to run before each sequence.
 */
#include "shell/msgloop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// These globals outlive a test, so a press left open by one sequence would change how the next is
// translated.
void ResetLoop() { AltClickActive = ClickOnLeft = ClickOnMiddle = 0; }

TEST(MessageLoop, AltClicksStandInForTheMiddleButton) {
  struct Step {
    uint32_t in;
    bool alt;
    uint32_t out;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"Alt+left, Alt released, left up: a middle click",
       {{LOOP_LBUTTONDOWN, true, LOOP_MBUTTONDOWN}, {LOOP_LBUTTONUP, false, LOOP_MBUTTONUP}}},
      {"Alt+right: a left click",
       {{LOOP_RBUTTONDOWN, true, LOOP_LBUTTONDOWN}, {LOOP_RBUTTONUP, true, LOOP_LBUTTONUP}}},
      {"without Alt nothing changes",
       {{LOOP_LBUTTONDOWN, false, LOOP_LBUTTONDOWN}, {LOOP_LBUTTONUP, false, LOOP_LBUTTONUP},
        {LOOP_RBUTTONUP, false, LOOP_RBUTTONUP}}},
      {"only the next release is translated",
       {{LOOP_LBUTTONDOWN, true, LOOP_MBUTTONDOWN}, {LOOP_MOUSEMOVE, true, LOOP_MOUSEMOVE},
        {LOOP_LBUTTONUP, true, LOOP_MBUTTONUP}, {LOOP_LBUTTONUP, true, LOOP_LBUTTONUP}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetLoop();
    for (const Step& s : c.steps) {
      uint32_t m = s.in;
      // The message is rewritten in place. A release follows the remembered press, not the state
      // of Alt: in the first case the left release arrives with Alt up and still becomes
      // LOOP_MBUTTONUP.
      TranslateAltClick(m, s.alt);
      EXPECT_EQ(m, s.out) << std::hex << s.in;
    }
    EXPECT_EQ(AltClickActive, 0);
  }
}

TEST(MessageLoop, ClickOnTurnsClickPairsIntoDrags) {
  struct Step {
    uint32_t in;
    bool capture;
    // Drop is expected for the release of the first click, ReleaseFirst for a double-click that
    // ends a drag. In both cases the message stays as it came in, so only the return value tells
    // the caller.
    ClickOnStep step;
    uint32_t out;
    uint64_t wParam;
  };
  struct Case {
    const char* cls;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      // Press, release, move, press: one press, a drag move, a release at the second press.
      {"CamVu",
       {{LOOP_LBUTTONDOWN, false, ClickOnStep::Go, LOOP_LBUTTONDOWN, 0},
        {LOOP_LBUTTONUP, true, ClickOnStep::Drop, LOOP_LBUTTONUP, 0},
        {LOOP_MOUSEMOVE, true, ClickOnStep::Go, LOOP_MOUSEMOVE, LOOP_MK_LBUTTON},
        {LOOP_LBUTTONDOWN, true, ClickOnStep::Go, LOOP_LBUTTONUP, 0},
        {LOOP_MOUSEMOVE, false, ClickOnStep::Go, LOOP_MOUSEMOVE, 0}}},
      // The middle button in a spinner, ended by a double-click.
      {"Spinner",
       {{LOOP_MBUTTONDOWN, false, ClickOnStep::Go, LOOP_MBUTTONDOWN, 0},
        {LOOP_MOUSEMOVE, true, ClickOnStep::Go, LOOP_MOUSEMOVE, LOOP_MK_MBUTTON},
        {LOOP_MBUTTONDBLCLK, true, ClickOnStep::ReleaseFirst, LOOP_MBUTTONDBLCLK, 0},
        {LOOP_MOUSEMOVE, true, ClickOnStep::Go, LOOP_MOUSEMOVE, 0}}},
      // A second press without the capture starts again.
      {"Viewport",
       {{LOOP_LBUTTONDOWN, false, ClickOnStep::Go, LOOP_LBUTTONDOWN, 0},
        {LOOP_LBUTTONDOWN, false, ClickOnStep::Go, LOOP_LBUTTONDOWN, 0},
        {LOOP_LBUTTONDBLCLK, true, ClickOnStep::ReleaseFirst, LOOP_LBUTTONDBLCLK, 0}}},
      // Other windows see everything unchanged.
      {"Butt",
       {{LOOP_LBUTTONDOWN, false, ClickOnStep::Go, LOOP_LBUTTONDOWN, 0},
        {LOOP_LBUTTONUP, true, ClickOnStep::Go, LOOP_LBUTTONUP, 0},
        {LOOP_MOUSEMOVE, false, ClickOnStep::Go, LOOP_MOUSEMOVE, 0},
        {LOOP_LBUTTONDOWN, true, ClickOnStep::Go, LOOP_LBUTTONDOWN, 0},
        {LOOP_RBUTTONDOWN, true, ClickOnStep::Go, LOOP_RBUTTONDOWN, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cls);
    ResetLoop();
    int n = 0;
    for (const Step& s : c.steps) {
      SCOPED_TRACE(n++);
      uint32_t m = s.in, release = 0;
      // Zero again for each step, so a button flag found afterwards was added by this very call,
      // as on a move during a click-started drag.
      uint64_t w = 0;
      EXPECT_EQ(TranslateClickOn(m, w, c.cls, s.capture, release), s.step);
      EXPECT_EQ(m, s.out);
      EXPECT_EQ(w, s.wParam);
      if (s.step == ClickOnStep::ReleaseFirst) {
        EXPECT_EQ(release, s.in == LOOP_LBUTTONDBLCLK ? LOOP_LBUTTONUP : LOOP_MBUTTONUP);
      }
    }
  }
  // Moving over another kind of window ends both drags.
  ResetLoop();
  uint32_t m = LOOP_LBUTTONDOWN, release = 0;
  uint64_t w = 0;
  TranslateClickOn(m, w, "CamVu", false, release);
  m = LOOP_MBUTTONDOWN;
  TranslateClickOn(m, w, "Perspect", false, release);
  EXPECT_EQ(ClickOnLeft + ClickOnMiddle, 2);
  m = LOOP_MOUSEMOVE;
  TranslateClickOn(m, w, "Lister", false, release);
  EXPECT_EQ(ClickOnLeft + ClickOnMiddle, 0);
  ResetLoop();
}

TEST(MessageLoop, KeyCountsLeaveOutShiftAndCtrlPresses) {
  // The counters are never reset here, so the test compares differences from their present values.
  const int32_t down = KeyDownCount, press = KeyPressCount;
  // 0x10 and 0x11 are the virtual-key codes of Shift and Ctrl. They raise KeyDownCount but not
  // KeyPressCount, hence 5 against 3; 0x12 counts in both.
  for (uint32_t vk : {0x10u, 0x11u, 0x41u, 0x75u, 0x12u}) CountKeyDown(vk);
  EXPECT_EQ(KeyDownCount - down, 5);
  EXPECT_EQ(KeyPressCount - press, 3);
}

}  // namespace
