/*
 * Builds tracker grids with known cells and checks the column, row and new name that AssignLabels
 * gives each tracker. MakeGridInput turns a GridChart into tracker positions and valid flags, a
 * LensGridAnalysis is made from that input, and the results are read from it after AssignLabels
 * has run. The labels count from the valid tracker nearest the image centre, unless that tracker's
 * own name already reads as a pair of numbers. The remaining tests cover tiny grids, ties,
 * untracked points and duplicates.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lens/lensgrid.h"
#include "lgridkit.h"

namespace {

struct LabelCase {
  const char* name;
  double rollDeg;
  double num2;     // barrel strength
  int32_t hole;    // tracker index left untracked at the reference frame, -1 none
};

// Expected labels: the truth cell relative to the tracker nearest the centre.
void CheckLabels(const GridChart& g, const LensGridInput& in, const LensGridAnalysis& a) {
  // Trackers are numbered row by row, so index % cols is the column and index / cols the row. With
  // halfCols = 9 there are 19 columns, and tracker 69 sits at column 12, row 3.
  const int32_t cols = 2 * g.halfCols + 1;
  int32_t centre = -1;
  double best = 1e10;
  for (int32_t t = 0; t < in.TrackerCount(); ++t) {
    if (!in.valid[t]) continue;
    const double d = std::pow(in.pos[t].x * g.aspect, 2) + std::pow(in.pos[t].y, 2);
    // The strict comparison keeps the earlier tracker on a tie, which is also the rule
    // SmallAndDegenerateGrids checks. Scaling x by the aspect makes both axes count in the same
    // unit.
    if (d < best) best = d, centre = t;
  }
  const int32_t cc = centre % cols, cr = centre / cols;
  int32_t validCount = 0;
  for (int32_t t = 0; t < in.TrackerCount(); ++t) validCount += in.valid[t];
  ASSERT_EQ(a.pointCount, validCount);
  for (const LensGridPoint& p : a.points) {
    EXPECT_EQ(p.column, p.tracker % cols - cc) << "tracker " << p.tracker;
    EXPECT_EQ(p.row, p.tracker / cols - cr) << "tracker " << p.tracker;
    char name[64];
    std::snprintf(name, sizeof name, "Grid%dx%d", p.column, p.row);
    EXPECT_EQ(a.newNames[p.tracker], name);
  }
}

TEST(LensGridLabels, GeometricGridsAreLabelledCellByCell) {
  const LabelCase cases[] = {
      {"square", 0.0, 0.0, -1},      {"roll 10", 10.0, 0.0, -1},       {"roll 30", 30.0, 0.0, -1},
      {"barrel", 0.0, -0.12, -1},    {"barrel roll 10", 10.0, -0.1, -1}, {"hole", 0.0, -0.05, 3 * 19 + 12},
  };
  for (const LabelCase& c : cases) {
    SCOPED_TRACE(c.name);
    GridChart g;
    g.spacing = 0.12;
    g.halfCols = 9;
    g.halfRows = 4;
    g.lens.num2 = c.num2;
    g.poses.resize(1);
    g.poses[0].angles[2] = c.rollDeg * M_PI / 180.0;
    g.poses[0].column0 = 0.2;
    g.poses[0].row0 = -0.3;
    LensGridInput in = MakeGridInput(g);
    if (c.hole >= 0) in.valid[c.hole] = 0;
    LensGridSettings s;
    LensGridAnalysis a(in, s);
    ASSERT_GT(a.AssignLabels(), 0);
    CheckLabels(g, in, a);
    // A full chart has 19 * 9 = 171 points, giving sqrt(171) / 2, about 6.54; the case with a hole
    // has 170.
    EXPECT_DOUBLE_EQ(a.indexScale, std::sqrt(double(a.pointCount)) / 2);
  }
}

TEST(LensGridLabels, SmallAndDegenerateGrids) {
  // The same input is altered from block to block, while each block makes a new analysis, so no
  // labels carry over.
  LensGridInput in;
  in.aspect = 1.5;
  in.objectName = "Camera01";
  in.names = {"A", "B", "C"};
  in.Resize(3);
  // One valid tracker: it is the grid.
  in.pos[1] = Point(0.2, 0.1);
  in.valid[1] = 1;
  {
    LensGridAnalysis a(in, {});
    ASSERT_EQ(a.AssignLabels(), 1);
    EXPECT_EQ(a.newNames[1], "Grid0x0");
    EXPECT_DOUBLE_EQ(a.indexScale, 0.5);
  }
  // None valid: the reason names the object.
  in.valid[1] = 0;
  {
    LensGridAnalysis a(in, {});
    EXPECT_EQ(a.AssignLabels(), 0);
    EXPECT_EQ(a.errorText, "No valid trackers on Camera01");
  }
  // Ties: the earlier tracker in the list is the centre.
  in.pos[0] = Point(0.1, 0.0);
  // Trackers 0 and 2 lie equally far from the centre on either side. Tracker 0 becomes the origin
  // and tracker 2, to its left, gets column -1.
  in.pos[2] = Point(-0.1, 0.0);
  in.valid[0] = in.valid[2] = 1;
  {
    LensGridAnalysis a(in, {});
    ASSERT_EQ(a.AssignLabels(), 2);
    EXPECT_EQ(a.newNames[0], "Grid0x0");
    EXPECT_EQ(a.newNames[2], "Grid-1x0");
  }
  // Not-a-number positions count as untracked and neither hang nor crash.
  in.pos[2] = Point(std::numeric_limits<double>::quiet_NaN(), 0.0);
  {
    LensGridAnalysis a(in, {});
    EXPECT_EQ(a.AssignLabels(), 1);
  }
}

TEST(LensGridLabels, NamesDecideWhenTheCentreReadsAsNumbers) {
  LensGridInput in;
  in.aspect = 1.0;
  // "3,4" lies at the centre and parses, so the names supply the labels as they stand, not
  // relative to the centre. "7,x" and "Tracker9" do not parse and are left out although they are
  // valid.
  in.names = {"3,4", "4,4", "7,x", "3,5", "Tracker9"};
  in.Resize(5);
  const Point pos[] = {{0.0, 0.0}, {0.2, 0.0}, {0.4, 0.0}, {0.0, 0.2}, {0.2, 0.2}};
  for (int i = 0; i < 5; ++i) in.pos[i] = pos[i], in.valid[i] = 1;
  LensGridAnalysis a(in, {});
  ASSERT_EQ(a.AssignLabels(), 3);
  // Each row holds the tracker index, column and row; trackers 2 and 4 are missing.
  const int32_t want[3][3] = {{0, 3, 4}, {1, 4, 4}, {3, 3, 5}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(a.points[i].tracker, want[i][0]);
    EXPECT_EQ(a.points[i].column, want[i][1]);
    EXPECT_EQ(a.points[i].row, want[i][2]);
  }
  for (const std::string& n : a.newNames) EXPECT_TRUE(n.empty());
  EXPECT_EQ(a.minColumn, 3);
  EXPECT_EQ(a.maxRow, 5);
}

TEST(LensGridLabels, TrackersInvalidAtTheReferenceFrameStayOut) {
  GridChart g;
  g.halfCols = 4;
  g.halfRows = 3;
  g.poses.resize(2);
  LensGridInput in = MakeGridInput(g);
  const int32_t n = in.TrackerCount();
  // The flags of frame 0 come first, so index 5 is tracker 5 at that frame and its flag at frame 1
  // stays set.
  in.valid[5] = 0;  // tracked only at frame 1
  LensGridSettings s;
  s.refFrame = 0;
  LensGridAnalysis a(in, s);
  ASSERT_EQ(a.AssignLabels(), n - 1);
  for (const LensGridPoint& p : a.points) EXPECT_NE(p.tracker, 5);
  EXPECT_TRUE(a.newNames[5].empty());
}

TEST(LensGridLabels, TwoTrackersInOneCellNeitherHangNorCrash) {
  GridChart g;
  g.halfCols = 4;
  g.halfRows = 3;
  g.poses.resize(1);
  LensGridInput in = MakeGridInput(g);
  // A duplicate of tracker 10 a hair away.
  in.names.push_back("Dup");
  const int32_t n = in.TrackerCount();
  std::vector<Point> pos = in.pos;
  std::vector<uint8_t> valid = in.valid;
  // Appending at the end is right only because the chart has one pose; with more frames the new
  // entry would have to follow each frame's own trackers.
  pos.push_back(Point(in.pos[10].x + 1e-4, in.pos[10].y));
  valid.push_back(1);
  in.pos = pos;
  in.valid = valid;
  LensGridAnalysis a(in, {});
  // One of the twins may be dropped for want of a cell, but no other tracker may be lost.
  EXPECT_GE(a.AssignLabels(), n - 1);
}

}  // namespace
