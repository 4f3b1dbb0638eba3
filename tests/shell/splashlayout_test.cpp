/*
 * Checks the splash screen's arithmetic without opening a window: button and entry rectangles, hit
 * testing, recent-file labels and the crop of the picture. A layout is computed from the client
 * size, logo width and entry count; a point is then looked up in it, and the resulting hit code is
 * turned into a command.
 */
#include "shell/splashlayout.h"

#include <gtest/gtest.h>

#include <string>

#include "commands/cmdids.h"

namespace {

TEST(SplashLayout, ButtonsAndEntriesSitInTheirRectangles) {
  // At width 1600, b = 1000, c = 600 and t = 333. The first button starts at c - 12 = 588, buttons
  // step by t and are t - 16 = 317 wide, and entries are b - 16 = 984 wide, ending at 1572.
  struct Case {
    int w, h, newLeft, newRight, openLeft, importLeft, importRight, entries, entryRight;
  } cases[] = {
      // b = min(W - logo - 80, 1000), c = W - b, t = b / 3
      {1600, 900, 588, 905, 921, 1254, 1571, 15, 1572},
      {2200, 900, 1188, 1505, 1521, 1854, 2171, 15, 2172},
      {1500, 900, 488, 805, 821, 1154, 1471, 15, 1472},
      {1000, 400, 488, 638, 654, 820, 970, 5, 972},  // b = 500, t = 166; 144 + 50k < 360
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    const SplashLayout l = LayoutSplash(c.w, c.h, SplashLogoWidth(c.w), 20);
    EXPECT_EQ(l.buttons[0].left, c.newLeft);
    EXPECT_EQ(l.buttons[0].right, c.newRight);
    EXPECT_EQ(l.buttons[1].left, c.openLeft);
    EXPECT_EQ(l.buttons[2].left, c.importLeft);
    EXPECT_EQ(l.buttons[2].right, c.importRight);
    for (const SplashRect& r : l.buttons) {
      EXPECT_EQ(r.top, 30);
      EXPECT_EQ(r.bottom, 70);
    }
    // Twenty entries are offered, but height limits them: at 900, 144 + 50k must stay below 860,
    // so k stops at 14 and 15 fit.
    ASSERT_EQ(static_cast<int>(l.recent.size()), c.entries);
    EXPECT_EQ(l.recent[0].left, c.newLeft);
    EXPECT_EQ(l.recent[0].right, c.entryRight);
    EXPECT_EQ(l.recent[0].top, 106);
    EXPECT_EQ(l.recent[0].bottom, 144);
    EXPECT_EQ(l.recent.back().bottom, 144 + 50 * (c.entries - 1));
  }
  EXPECT_EQ(LayoutSplash(1600, 900, 420, 3).recent.size(), 3u);
  EXPECT_FALSE(SplashIsLarge(2199));
  EXPECT_EQ(SplashLogoWidth(2200), 840);
}

TEST(SplashLayout, HitsAndCommands) {
  const SplashLayout l = LayoutSplash(1600, 900, 420, 15);
  // Left and top edges belong to a rectangle, right and bottom edges do not: x = 904 hits and 905
  // misses. Entry k gives command 51000 + k, while the import button gives 0.
  struct Case {
    int x, y, hit, command;
  } cases[] = {
      {588, 30, kSplashHitNew, IDM_FILE_NEW},  {904, 69, kSplashHitNew, IDM_FILE_NEW},   {905, 50, kSplashHitNone, 0},
      {921, 50, kSplashHitOpen, IDM_FILE_OPEN}, {1300, 50, kSplashHitImport, 0},  {600, 106, 0, 51000},
      {600, 144, kSplashHitNone, 0},    {1571, 843, 14, 51014},           {587, 120, kSplashHitNone, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplashHit(l, c.x, c.y), c.hit) << c.x << "," << c.y;
    EXPECT_EQ(SplashClickCommand(c.hit), c.command) << c.x << "," << c.y;
  }
}

TEST(SplashLayout, RecentLabels) {
  auto chars = [](const std::string& s) { return static_cast<int>(s.size()) * 10; };  // 10 pixels a character
  EXPECT_EQ(SplashRecentLabel("C:\\jobs\\shot.zvj", 1000, chars), "C:\\jobs\\shot");
  // The extension is removed only when it is in lower case.
  EXPECT_EQ(SplashRecentLabel("C:\\jobs\\shot.ZVJ", 1000, chars), "C:\\jobs\\shot.ZVJ");
  EXPECT_EQ(SplashRecentLabel(".zvj", 1000, chars), "");
  EXPECT_EQ(SplashRecentLabel("/a/very/long/path/to/scene.zvj", 120, chars), ".../to/scene");  // 12 characters
  // The dots are returned even though their 30 pixels exceed the 20 allowed.
  EXPECT_EQ(SplashRecentLabel("abcdef", 20, chars), "...");
}

TEST(SplashLayout, PictureBandKeepsProportions) {
  struct Case {
    int w, h, W, H;
    SplashRect band;
  } cases[] = {
      {1920, 1080, 1600, 900, {0, 0, 1920, 1080}},    // same shape: all of it (band W*h/H = 1920)
      {1920, 1080, 1600, 600, {0, 180, 1920, 900}},   // wider client: rows 1080 - 720 = 360, half above
      {1920, 1080, 900, 900, {420, 0, 1500, 1080}},   // narrower: 1080 columns centred
  };
  for (const Case& c : cases) {
    // The band is in picture pixels. It has the client's shape, so scaling does not distort it:
    // 1920 by 720 matches 1600 by 600.
    const SplashRect r = SplashCropBand(c.w, c.h, c.W, c.H);
    EXPECT_EQ(r.left, c.band.left);
    EXPECT_EQ(r.top, c.band.top);
    EXPECT_EQ(r.right, c.band.right);
    EXPECT_EQ(r.bottom, c.band.bottom);
  }
}

}  // namespace
