/*
 * Checks two separate helpers from tables of edge cases: WrapPoint, which carries a point to the
 * opposite side of a monitor, and the text and timing of a warning about a problem DLL. WrapPoint
 * changes its arguments in place and leaves the monitor size in globals.
 */
#include "uikit/wrapcursor.h"

#include <gtest/gtest.h>

namespace {

TEST(WrapCursorTest, EdgesOfAMonitor) {
  // A 1920 x 1080 monitor at (-1920, 0): d = 1872 across, 1032 down.
  struct Case {
    int32_t x, y;
    bool xo, yo;
    int32_t want, x_after, y_after, x_shift, y_shift;
  } cases[] = {
      {-1920 + 23, 500, true, false, 1, -1920 + 23 + 1872, 500, 1872, 0},
      {-1920 + 24, 500, true, false, 1, -1920 + 24, 500, 0, 0},
      {-24, 500, true, false, 1, -24, 500, 0, 0},
      {-23, 500, true, false, 1, -23 - 1872, 500, -1872, 0},
      {-1000, 23, false, true, 2, -1000, 23 + 1032, 0, 1032},
      {-1000, 24, false, true, 2, -1000, 24, 0, 0},
      {-1000, 1057, false, true, 2, -1000, 1057 - 1032, 0, -1032},
      {-1900, 1070, true, true, 3, -1900 + 1872, 1070 - 1032, 1872, -1032},
      {-1900, 5, false, false, 0, -1900, 5, 0, 0},
  };
  for (const Case& c : cases) {
    int32_t x = c.x, y = c.y, xo = 100, yo = 200;
    // A null origin switches its axis off. The result has 1 for x and 2 for y even when nothing
    // moved.
    EXPECT_EQ(WrapPoint(x, y, c.xo ? &xo : nullptr, c.yo ? &yo : nullptr, -1920, 0, 0, 1080), c.want) << c.x;
    EXPECT_EQ(x, c.x_after) << c.x << "," << c.y;
    EXPECT_EQ(y, c.y_after) << c.x << "," << c.y;
    // The origin shifts along with the point, so the distance between them survives the jump.
    EXPECT_EQ(xo, 100 + c.x_shift);
    EXPECT_EQ(yo, 200 + c.y_shift);
    EXPECT_EQ(WrapExtentW, 1920);
    EXPECT_EQ(WrapExtentH, 1080);
  }
}

TEST(ProblemDllTest, ShownThreeTimesPerBuild) {
  struct Case {
    int32_t count, build;
    bool shown;
    bool want;
  } cases[] = {
      {10570, 1057, false, true}, {10572, 1057, false, true}, {10573, 1057, false, false},
      {10571, 1057, true, false}, {10573, 1058, false, true}, {10583, 1058, false, false},
  };
  // The count is compared with ten times the build: 10570 to 10572 are due for build 1057, and
  // 10573 is due again for 1058.
  for (const Case& c : cases) EXPECT_EQ(ProblemDllWarningDue(c.count, c.build, c.shown), c.want) << c.count;
}

TEST(ProblemDllTest, TranslationBesideTheBuiltInText) {
  const std::string builtin = ProblemDllBuiltinText();
  EXPECT_EQ(builtin.find("Uh oh! We've identified"), 0u);
  EXPECT_NE(builtin.find("Graph Editor.\n \nWe strongly recommend disabling NahimicOSD!"), std::string::npos);
  EXPECT_EQ(ProblemDllText(""), builtin);
  EXPECT_EQ(ProblemDllText(builtin), builtin);
  EXPECT_EQ(ProblemDllText("Oh la la"), "Oh la la\r \r" + builtin);
}

}  // namespace
