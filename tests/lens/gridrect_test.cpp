/*
 * Checks the three ways text reaches a GridRectifier: option strings, grid tracker names and point
 * files. The first two run through tables of inputs with the expected result. Each option row gets
 * a new rectifier, so no setting carries over to the next row. The file test writes good and
 * broken lines to a temporary file, sets aspect and frame range before reading it, then deletes it
 * and reads the same path again.
 */
#include <gtest/gtest.h>

#include "support/tempdir.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "lens/gridrect.h"
#include "gridkit.h"
#include "testkit.h"

namespace {
// A folder of this test process's own, so tests running side by side never share files.
std::string UniqueTempDir() {
  // Being static, the object lasts until the process ends. A local one would be destroyed before
  // the caller could use the path.
  static TempDir dir;
  return dir.File("");
}
}  // namespace

TEST(GridRectOptionsTest, OptionStrings) {
  // One row of the table. A null check means that only the return value and the message are
  // compared.
  struct C {
    const char* opts;
    bool ok;
    const char* message;
    std::function<void(const GridRectifier&)> check;
  } cases[] = {
      {"$5;b$2;pqa", true, "",
       [](const GridRectifier& r) {
         // A value stands before the letter it belongs to: $5; goes to b and $2; to p. The border
         // is given in percent, so 5 becomes 0.05.
         EXPECT_DOUBLE_EQ(r.border, 0.05);
         EXPECT_EQ(r.padding, 2);
         EXPECT_EQ(r.squarePixels, 1);
         EXPECT_EQ(r.sameAspect, 1);
       }},
      {"$3;b p", false, "Bad character in argument string", nullptr},
      {"$12;r", true, "",
       [](const GridRectifier& r) {
         // A single number sets both ends of the frame range.
         EXPECT_EQ(r.frameStart, 12);
         EXPECT_EQ(r.frameEnd, 12);
       }},
      {"$4 9;r", true, "",
       [](const GridRectifier& r) {
         EXPECT_EQ(r.frameStart, 4);
         EXPECT_EQ(r.frameEnd, 9);
       }},
      {"$x;r", false, "Bad RectiFit frame range", nullptr},
      {"$1920 0;x", true, "",
       [](const GridRectifier& r) {
         // A zero in either size turns off both, so the width of 1920 is not kept alone.
         EXPECT_EQ(r.fixedW, 0);
         EXPECT_EQ(r.fixedH, 0);
       }},
      {"$1920 1080;x", true, "",
       [](const GridRectifier& r) {
         EXPECT_EQ(r.fixedW, 1920);
         EXPECT_EQ(r.fixedH, 1080);
       }},
      {"AA", true, "", [](const GridRectifier& r) { EXPECT_EQ(r.FillValue(), 0.0f); }},
      {"AAA", true, "", [](const GridRectifier& r) { EXPECT_EQ(r.FillValue(), 1.0f); }},
      {"$-5 -4 40000 -40000;G", true, "",
       [](const GridRectifier& r) {
         EXPECT_EQ(r.limitMinX, -5);
         EXPECT_EQ(r.limitMinY, -4);
         // Limits are clamped to 32767 either way: 40000 becomes 32767 and -40000 becomes -32767.
         EXPECT_EQ(r.limitMaxX, 32767);
         EXPECT_EQ(r.limitMaxY, -32767);
       }},
      {"$1 2 3;G", true, "", [](const GridRectifier& r) { EXPECT_EQ(r.limitMaxY, 1000); }},
      {"$0x10F;f$2;w$0.5;WT$2.5;S$80;Dcmos$zip;C", true, "",
       [](const GridRectifier& r) {
         // The value may be hexadecimal. Case matters further on: $2;w sets weightMode, while
         // $0.5;W sets weightOffset.
         EXPECT_EQ(r.flags, 0x10F);
         EXPECT_EQ(r.weightMode, 2);
         EXPECT_DOUBLE_EQ(r.weightOffset, 0.5);
         EXPECT_EQ(r.tiltCount, 1);
         EXPECT_DOUBLE_EQ(r.gridSpacing, 2.5);
         EXPECT_DOUBLE_EQ(r.gridDistance, 80);
         EXPECT_EQ(r.clampMaps, 1);
         EXPECT_EQ(r.onePass, 1);
         EXPECT_EQ(r.mult16, 1);
         EXPECT_EQ(r.keepSharp, 1);
         EXPECT_EQ(r.compression, "zip");
       }},
      {"b", true, "", [](const GridRectifier& r) { EXPECT_EQ(r.border, 0.0); }},
      {"$7", true, "", nullptr},
      {"$unterminated;", true, "", nullptr},
      {"q\x01", false, "Bad character in argument string", nullptr},
      {"$99999999999999999999 -99999999999999999999;r$99999999999;p$1e400;b", true, "",
       [](const GridRectifier& r) {
         // Integers too large for 32 bits stop at the nearest end of the range instead of
         // wrapping. The start then lies after the end, and the two are not swapped. A double that
         // overflows becomes infinity.
         EXPECT_EQ(r.frameStart, INT32_MAX);
         EXPECT_EQ(r.frameEnd, INT32_MIN);
         EXPECT_EQ(r.padding, INT32_MAX);
         EXPECT_TRUE(std::isinf(r.border));
       }},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.opts);
    GridRectifier r;
    std::string msg;
    EXPECT_EQ(r.ParseOptions(c.opts, msg), c.ok);
    EXPECT_EQ(msg, c.message);
    if (c.check) c.check(r);
  }
}

TEST(GridRectOptionsTest, TrackerNames) {
  struct C {
    const char* name;
    bool ok;
    int gx, gy;
  } cases[] = {{"Grid3x-2", true, 3, -2}, {"Grid-1x0", true, -1, 0}, {"Grid2", false, 0, 0},
               {"Tracker7", false, 0, 0}, {"Gridx3", false, 0, 0}, {"Grid99999999999x1", false, 0, 0},
               {"Grid4x5b", true, 4, 5}};
  for (const C& c : cases) {
    int32_t gx = 0, gy = 0;
    EXPECT_EQ(GridRectifier::ParseGridTrackerName(c.name, gx, gy), c.ok) << c.name;
    // The numbers are compared only for accepted names, so what a refused name leaves in them is
    // not fixed here. Text after the second number is ignored, while a number too large for an int
    // refuses the name.
    if (c.ok) EXPECT_EQ(gx, c.gx) << c.name;
    if (c.ok) EXPECT_EQ(gy, c.gy) << c.name;
  }
}

TEST(GridRectOptionsTest, PointFilesAreReadDefensively) {
  const std::string path = UniqueTempDir() + "rect_points.txt";
  {
    std::ofstream f(path);
    // The values are frame, grid y, grid x, image x and image y: the checks below expect grid x 2
    // from this line.
    f << "3 1 2 0.5 0.25\n";
    f << "3 1 2\n";                                  // too few values
    f << "4 2 2 0.6 0.25\n";                         // other frame
    // The rest of an overlong line must not be taken for a record of its own.
    f << "3 " << std::string(300, '7') << " 1 1 1\n";  // longer than a line: skipped whole
    f << "3 nan 1 0.1 0.1\n";
    f << "99999999999999999999 1 1 1 1\n";          // frame out of range
    f << "3 1e999 1 1 1\n";
    f << "garbage\n";
    f << "3 -1 -2 -0.5 -0.25";                       // no final newline
  }
  GridRectifier r;
  r.aspect = 2.0;
  r.frameStart = r.frameEnd = 3;
  r.pointFile = path;
  // Only the first and the last line are complete, finite and in frame 3. A bad line is passed
  // over without ending the read.
  EXPECT_EQ(r.ReadPointFile(), 2);
  ASSERT_EQ(r.gridPts.size(), 2u);
  EXPECT_DOUBLE_EQ(r.gridPts[0].x, 2.0);
  // Image x is multiplied by the aspect while reading, 0.5 * 2.0 = 1.0. Image y stays as written.
  EXPECT_DOUBLE_EQ(r.imagePts[0].x, 1.0);
  EXPECT_DOUBLE_EQ(r.imagePts[1].y, -0.25);
  std::remove(path.c_str());
  GridRectifier missing;
  missing.pointFile = path;
  // A file that cannot be opened counts as zero points.
  EXPECT_EQ(missing.ReadPointFile(), 0);
}
