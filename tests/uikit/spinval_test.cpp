// Spinner arithmetic: the text and entry of every kind, half-even rounding,
// limits and defaults, steps by modifier, and drags that keep their place
// when a modifier changes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "uikit/spinval.h"

namespace {

constexpr double kPi = 3.141592653589793;

struct FirstFrame {
  explicit FirstFrame(int32_t n) : saved(CurrentFirstFrame) { UpdateFirstFrameNumber(n); }
  ~FirstFrame() { UpdateFirstFrameNumber(saved); }
  int32_t saved;
};

struct KindCase {
  int32_t kind;
  int32_t firstFrame;
  double value;
  const char* shown;
  const char* typed;
  double stored;
  bool beep;
};

TEST(SpinvalTest, KindsShowAndTake) {
  const KindCase cases[] = {
      {SPK_PLAIN, 0, 1.25, "1.250", "@*2", 2.5, false},
      {SPK_INT, 0, 3, "3", "2.5", 2, false},            // entries rounded, halves to even
      {SPK_INT, 0, 3, "3", "3.5", 4, false},
      {SPK_FRAME, 1, 0, "1", "10", 9, false},           // frames shown from the first number
      {SPK_FRAME, 1001, 4, "1005", "@+1", 5, false},
      {SPK_FRAME, 1, 4, "5", "nonsense", 4, false},     // frames never beep
      {SPK_DIST, 0, -0.5, "-0.500", "@-1", -1.5, false},
      {SPK_ANGLE, 0, kPi / 2, "90.000", "@/2", kPi / 4, false},
      {SPK_ANGLE, 0, 0, "0.000", "180", kPi, false},
      {SPK_PERCENT, 0, 0.25, "25.000", "50", 0.5, false},
      {SPK_PLAIN, 0, 7, "7.000", "abc", 7, true},       // letters beep and keep the value
      {SPK_PLAIN, 0, 7, "7.000", "5/0", 7, true},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(std::string("kind ") + std::to_string(c.kind) + " typed " + c.typed);
    FirstFrame ff(c.firstFrame);
    SpinnerModel s;
    s.Setup(c.kind, -1e6, c.value, 1e6, 1);
    EXPECT_EQ(s.FormatValue(), c.shown);
    bool beep = !c.beep;
    const bool changed = s.Enter(c.typed, &beep);
    EXPECT_EQ(beep, c.beep);
    EXPECT_NEAR(s.value, c.stored, 1e-15);
    EXPECT_EQ(changed, c.stored != c.value);
  }
}

TEST(SpinvalTest, GivenValuesEnterAsText) {
  SpinnerModel s;
  s.Setup(SPK_ANGLE, -10, 0, 10, 1);
  bool beep = true;
  EXPECT_TRUE(s.EnterValue(45, &beep));  // degrees, as a user types them
  EXPECT_FALSE(beep);
  EXPECT_NEAR(s.value, kPi / 4, 1e-15);
}

TEST(SpinvalTest, SetupClampsButKeepsTheDefault) {
  SpinnerModel s;
  EXPECT_EQ(s.decimals, 3);
  s.Setup(SPK_INT, 0, 12.5, 10, 1);
  EXPECT_EQ(s.decimals, 0);
  EXPECT_EQ(s.value, 10);
  EXPECT_EQ(s.dflt, 12.5);
  EXPECT_EQ(s.normalMin, 0);
  EXPECT_EQ(s.normalMax, 10);
  s.Store(3);
  s.Store(s.dflt);  // a reset clamps again
  EXPECT_EQ(s.value, 10);
  // Inside the limits but outside the normal range: kept, shown over range.
  s.normalMax = 8;
  s.Store(9);
  EXPECT_EQ(s.value, 9);
  EXPECT_TRUE(s.OverRange());
}

TEST(SpinvalTest, StoreReportsChangesAndFirstFrameMoves) {
  FirstFrame ff(1);
  SpinnerModel s;
  s.Setup(SPK_FRAME, 0, 5, 100, 1);
  EXPECT_FALSE(s.Store(5));
  UpdateFirstFrameNumber(0);
  EXPECT_TRUE(s.Store(5));  // same value, other first frame: repaint
  EXPECT_FALSE(s.SetDecimals(2));
  EXPECT_TRUE(s.Store(5.4) == false);  // rounds to the same frame
}

TEST(SpinvalTest, StepsByModifier) {
  SpinnerModel s;
  s.Setup(SPK_PLAIN, 0, 5, 100, 2);
  const struct {
    bool up, ctrl, shift;
    double after;
  } steps[] = {{true, false, false, 7}, {false, false, false, 5}, {true, false, true, 25},
               {false, true, false, 24.9}, {true, true, true, 25}};  // Ctrl wins over Shift
  for (const auto& st : steps) {
    s.StepBy(st.up, st.ctrl, st.shift);
    EXPECT_NEAR(s.value, st.after, 1e-12);
  }
  s.Store(100);
  EXPECT_FALSE(s.StepBy(true, false, false));  // at the limit: unchanged
  EXPECT_EQ(s.value, 100);
}

TEST(SpinvalTest, PressTurnsIntoDragAfterFourPixels) {
  SpinnerModel s;
  s.Press(SPP_UP, 100, 50);
  EXPECT_FALSE(s.ExceedsThreshold(102, 48));  // 4 pixels: still a click
  EXPECT_TRUE(s.ExceedsThreshold(103, 48));
  EXPECT_TRUE(s.ExceedsThreshold(100, 55));
}

TEST(SpinvalTest, DragStepsEveryFourPixelsAndModifiersContinueWithoutAJump) {
  SpinnerModel s;
  s.Setup(SPK_PLAIN, -1000, 10, 1000, 1);
  s.Press(SPP_NUMBER, 0, 0);
  s.part = SPP_DRAG;
  // Each row: move, modifiers, value after it (up and right increase).
  const struct {
    int32_t dx, dy;
    bool ctrl, shift;
    double value;
    bool changed;
  } moves[] = {
      {3, 0, false, false, 10, false},    // total -3: no step yet
      {1, 0, false, false, 11, true},     // -4: one step
      {0, -4, false, false, 12, true},    // up counts like right
      {1, 0, false, true, 12, false},     // Shift pressed within a step: no jump
      {3, 0, false, true, 22, true},      // -12: one coarse step of ten
      {0, 0, true, false, 22, false},     // Ctrl pressed: stays
      {4, 0, true, false, 22.05, true},   // one fine step of a twentieth
      {0, 4, false, false, 21.05, true},  // back down at the normal rate
      {-8, 0, false, false, 19.05, true},
  };
  for (const auto& m : moves) {
    const bool changed = s.DragBy(m.dx, m.dy, m.ctrl, m.shift);
    EXPECT_EQ(changed, m.changed) << "after total " << s.dragTotal;
    EXPECT_NEAR(s.value, m.value, 1e-12) << "after total " << s.dragTotal;
  }
}

TEST(SpinvalTest, DragTruncatesTowardZeroAndClamps) {
  SpinnerModel s;
  s.Setup(SPK_INT, 0, 5, 6, 1);
  s.Press(SPP_NUMBER, 0, 0);
  EXPECT_FALSE(s.DragBy(0, 3, false, false));  // -3/4 = 0 steps
  EXPECT_TRUE(s.DragBy(0, 1, false, false));   // 4 down: one step down
  EXPECT_EQ(s.value, 4);
  EXPECT_TRUE(s.DragBy(-40, 0, false, false));
  EXPECT_EQ(s.value, 0);                       // clamped at the minimum
  s.Press(SPP_NUMBER, 0, 0);
  EXPECT_TRUE(s.DragBy(100, 0, false, false));  // the candidate differs: reported
  EXPECT_EQ(s.value, 6);
}

}  // namespace
