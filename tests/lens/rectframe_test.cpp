/*
 * Checks how GridRectifier sizes its output image before any map is filled. A flat grid goes in
 * through AddPoint and BuildGridLines, ParseOptions takes the option text, and PlanOutput then
 * sets the output size, the live area inside it, the grid extent and the affine maps between grid
 * and output. UpdatePlateWidth works from that plan, so it runs last. Failures come back in the
 * message string, and notes go to the log, which is compared as text.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "lens/gridrect.h"

namespace {

// A flat grid of square cells 0.1 apart, centred on the image centre.
void FlatGrid(GridRectifier& r, int x0, int x1, int y0, int y1) {
  // Image coordinates count half image heights from the centre, so a 0.1 cell is 0.1 * 540 = 54
  // source pixels. aspect and invAspect are separate fields and have to be set as a reciprocal
  // pair.
  r.srcW = 1920;
  r.srcH = 1080;
  r.aspect = 16.0 / 9.0;
  r.invAspect = 9.0 / 16.0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) r.AddPoint(x, y, x * 0.1, y * 0.1);
  r.BuildGridLines();
}

struct FrameCase {
  const char* name;
  int gx0, gx1, gy0, gy1;  // grid box
  const char* options;
  double pixelAspect;
  // The live ranges are half-open: 4..2116 is 2112 pixels, 96 for each of 22 cells.
  int outW, outH, lx0, lx1, ly0, ly1;
};

}  // namespace

TEST(RectFrameTest, OutputSizesAndLiveAreas) {
  // The plain case traced: the extent goes one cell past the points on each side, 22 x 12 cells.
  // 1920 plus a tenth is 2112 live pixels, 12/22 of that is 1152, and 4 pixels of padding a side
  // give 2120 x 1160. In the first fixed case 24 x 12 cells fill 1912 x 956 pixels, which leaves
  // (1080 - 956) / 2 = 62 above the live area.
  const FrameCase cases[] = {
      {"22x12 plain", -10, 10, -5, 5, "", 1.0, 2120, 1160, 4, 2116, 4, 1156},
      {"multiple of 16", -10, 10, -5, 5, "m", 1.0, 2128, 1164, 8, 2120, 6, 1158},
      {"same aspect", -10, 10, -5, 5, "a", 1.0, 2120, 1192, 4, 2116, 20, 1172},
      {"pixel aspect 2", -10, 10, -5, 5, "", 2.0, 1093, 1196, 2, 1091, 4, 1192},
      {"pixel aspect 2 square", -10, 10, -5, 5, "q", 2.0, 2186, 1196, 4, 2182, 4, 1192},
      {"fixed, grid aspect 2", -11, 11, -5, 5, "$1920 1080;x", 1.0, 1920, 1080, 4, 1916, 62, 1018},
      {"fixed, grid taller", -5, 5, -5, 5, "$1920 1080;x", 1.0, 1920, 1080, 424, 1496, 4, 1076},
      {"border 0 padding 0", -10, 10, -5, 5, "$0;b$0;p", 1.0, 1920, 1047, 0, 1920, 0, 1047},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    GridRectifier r;
    FlatGrid(r, c.gx0, c.gx1, c.gy0, c.gy1);
    r.pixelAspect = c.pixelAspect;
    std::string msg;
    ASSERT_TRUE(r.ParseOptions(c.options, msg));
    ASSERT_TRUE(r.PlanOutput(msg)) << msg;
    EXPECT_EQ(r.outW, c.outW);
    EXPECT_EQ(r.outH, c.outH);
    EXPECT_EQ(r.liveX0, c.lx0);
    EXPECT_EQ(r.liveX1, c.lx1);
    EXPECT_EQ(r.liveY0, c.ly0);
    EXPECT_EQ(r.liveY1, c.ly1);
    // The affine maps are inverse and put the extent on the live area.
    EXPECT_NEAR(r.extMinX * r.gridToOutSX + r.gridToOutOX, r.liveX0, 1e-9);
    EXPECT_NEAR(r.extMaxY * r.gridToOutSY + r.gridToOutOY, r.liveY1, 1e-9);
    EXPECT_NEAR((1.5 * r.gridToOutSX + r.gridToOutOX) * r.outToGridSX + r.outToGridOX, 1.5, 1e-12);
  }
}

TEST(RectFrameTest, RecentresOnTheImageCentreAndLogs) {
  GridRectifier r;
  FlatGrid(r, -10, 10, -5, 5);
  for (Point& p : r.imagePts) p.x -= 0.2;  // image centre at grid (2, 0)
  // FlatGrid built its lines from the unshifted points, so they are built again before planning.
  r.BuildGridLines();
  std::string msg;
  ASSERT_TRUE(r.PlanOutput(msg));
  // The outer cells reach -11..11. The farther side lies 13 cells from centre 2, and mirroring
  // that distance gives 2 - 13 = -11 and 2 + 13 = 15.
  EXPECT_NEAR(r.extMinX, -11.0, 1e-9);
  EXPECT_NEAR(r.extMaxX, 15.0, 1e-9);
  EXPECT_NE(r.log.find("Grid ranges X -10..10, Y -5..5 (all inclusive)\n"), std::string::npos);
  EXPECT_NE(r.log.find("Re-centering grid to X=-11..15, Y=-6..6\n"), std::string::npos);
  EXPECT_NE(r.log.find("Source image 1920x1080, aspect 1.778, pixel aspect 1.000\n"), std::string::npos);
}

TEST(RectFrameTest, FailuresHaveMessages) {
  struct C {
    const char* options;
    // Rows run from y = 0 to rows - 1. Among the size cases, 16 equals twice the padding of 8 and
    // is already refused, and 1073741832 is 2^30 plus 8 pixels of padding.
    int rows;
    const char* message;
  } cases[] = {
      {"", 1, "No grid of trackers?"},
      {"o", 11, "You must set a Fixed Size Override for this option."},
      {"$8;p$16 16;x", 11, "The fixed size must be larger than twice the padding."},
      {"$1e400;b", 11, "The output size 1073741832x1073741832 is out of range."},
      {"$-300;b$0;p", 1 + 11, "The output size -1980x-2160 is out of range."},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.options);
    GridRectifier r;
    FlatGrid(r, -10, 10, 0, c.rows - 1);
    std::string msg;
    ASSERT_TRUE(r.ParseOptions(c.options, msg));
    EXPECT_FALSE(r.PlanOutput(msg));
    EXPECT_EQ(msg, c.message);
  }
}

TEST(RectFrameTest, OnePassTakesTheLargestSupportedCentredRectangle) {
  GridRectifier full;
  FlatGrid(full, -10, 10, -5, 5);
  std::string msg;
  ASSERT_TRUE(full.ParseOptions("o$1920 1080;x", msg));
  ASSERT_TRUE(full.PlanOutput(msg));
  const double A = 1920.0 / 1080.0;
  // The footprint x -9..9, y -5..5 is first reached at f = 4.51.
  EXPECT_NEAR(full.extMaxY, 4.51, 1e-9);
  // At f = 4.50 the half width is exactly 8 cells; 4.51 gives 8.02 and so needs column 9. Growing
  // f further to 5 adds no cell, and the first value is kept.
  EXPECT_NEAR(full.extMaxX, 4.51 * A, 1e-9);
  EXPECT_EQ(full.liveX0, 0);
  EXPECT_EQ(full.liveX1, 1920);
  EXPECT_NE(full.log.find("Using Grid: "), std::string::npos);

  GridRectifier cut;  // row 3 lacks its outer cells
  cut.srcW = 1920, cut.srcH = 1080, cut.aspect = A, cut.invAspect = 1 / A;
  for (int y = -5; y <= 5; ++y)
    for (int x = -10; x <= 10; ++x)
      if (!(y == 3 && std::abs(x) >= 8)) cut.AddPoint(x, y, x * 0.1, y * 0.1);
  cut.BuildGridLines();
  ASSERT_TRUE(cut.ParseOptions("o$1920 1080;x", msg));
  ASSERT_TRUE(cut.PlanOutput(msg));
  EXPECT_LT(cut.extMaxX, full.extMaxX);
  EXPECT_LE(std::ceil(cut.extMaxX), 7.0);
  std::vector<int32_t> first, runEnd;
  cut.RowRuns(first, runEnd);
  // Rows are indexed from the lowest y, so 8 is y = 3. The run's end is inclusive: 7 is the last
  // filled column.
  EXPECT_EQ(first[8], -7);
  EXPECT_EQ(runEnd[8], 7);
  EXPECT_EQ(runEnd[0], 10);
}

TEST(RectFrameTest, PlateWidth) {
  GridRectifier r;
  FlatGrid(r, -10, 10, -5, 5);
  r.plateW = 36.0;
  std::string msg;
  ASSERT_TRUE(r.PlanOutput(msg));
  r.UpdatePlateWidth();
  // The 20 cells cover 1080 of 1920 source pixels, 20.25 mm of the 36. They take 1920 output
  // pixels, so the whole 2120 come to about 22.36 mm.
  ASSERT_TRUE(r.plateWidthKnown);
  // Row 0 spans 1080 source pixels and 1920 output pixels.
  EXPECT_NEAR(r.plateWidthOut, 36.0 * 2120 / 1920 * 1080 / 1920, 1e-9);
  EXPECT_NE(r.log.find("Plate width changes from 36.000 mm to"), std::string::npos);

  GridRectifier no0;
  // Rows 1..6 leave out row 0, along which the width is measured, so it stays unknown.
  FlatGrid(no0, -10, 10, 1, 6);
  ASSERT_TRUE(no0.PlanOutput(msg));
  no0.UpdatePlateWidth();
  EXPECT_FALSE(no0.plateWidthKnown);
  EXPECT_NE(no0.log.find("Plate width unknown"), std::string::npos);
  EXPECT_EQ(no0.log.find("Plate width changes"), std::string::npos);

  GridRectifier one;
  FlatGrid(one, -10, 10, -5, 5);
  ASSERT_TRUE(one.ParseOptions("o$1920 1080;x", msg));
  ASSERT_TRUE(one.PlanOutput(msg));
  one.UpdatePlateWidth();
  ASSERT_TRUE(one.plateWidthKnown);
  // One pass: the middle row's source span over the output width.
  const double span = 2 * one.extMaxX * 0.1 * 9.0 / 16.0 * 960;
  // plateW is not set on this object, so 36 is its default. The span is 16.04 cells * 54 = 866
  // source pixels, about 16.24 mm.
  EXPECT_NEAR(one.plateWidthOut, 36.0 * span / 1920, 1e-6);
}
