/*
 * Builds synthetic charts with a known lens, runs them through the grid analysis and compares what
 * comes back with the values the chart was made from. The shared fixture does the setup that
 * estimation and fitting read: labels, then frames, then the per-frame position tables. The tests
 * go from the radial formula to the first estimate, then to grids too small or too regular to
 * solve, and last to the fits, which start from an estimate and refine that same record in place.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "lens/lensgrid.h"
#include "lgridkit.h"

namespace {

// An analysis of one frame of a chart, labelled and with its grid tables filled.
struct OneFrame {
  // Declared before the analysis because members are constructed in declaration order and the
  // analysis is built from this input.
  LensGridInput in;
  LensGridAnalysis a;
  OneFrame(const GridChart& g, const LensGridSettings& s) : in(MakeGridInput(g)), a(in, s) {
    // Labels and frames must be settled first: pointCount and frameCount size the tables below.
    a.AssignLabels();
    a.SelectFrames();
    a.gridValid.assign(size_t(a.frameCount) * a.pointCount, 0);
    a.gridPos.assign(size_t(a.frameCount) * a.pointCount, Point());
    for (int32_t f = 0; f < a.frameCount; ++f)
      for (int32_t k = 0; k < a.pointCount; ++k) {
        Point q;
        // Table rows go by position in frameList, not by frame number. A point without a position
        // keeps its 0 flag and default Point.
        if (a.TrackerPos(a.points[k].tracker, a.frameList[f], q)) {
          a.gridValid[size_t(f) * a.pointCount + k] = 1;
          a.gridPos[size_t(f) * a.pointCount + k] = q;
        }
      }
    a.frames.assign(a.frameCount, LensGridFrame());
    for (int32_t f = 0; f < a.frameCount; ++f) a.frames[f].listIndex = f, a.frames[f].frame = a.frameList[f];
  }
};

GridChart Chart(double num2, double cx, double cy, double roll = 0.0) {
  GridChart g;
  g.lens.num2 = num2;
  g.lens.centreX = cx;
  g.lens.centreY = cy;
  g.poses.resize(1);
  g.poses[0].angles[2] = roll;
  // The fractional offset keeps cell (0, 0) away from the image centre, so an estimate cannot
  // succeed by assuming it lies there.
  g.poses[0].column0 = 0.2;
  g.poses[0].row0 = -0.1;
  return g;
}

TEST(LensGridModel, RadialFactorIsExactlyOneAtTheCentre) {
  LensGridFrame L;
  // NaN times zero is still NaN, so a result of exactly 1 shows that the coefficients play no part
  // at zero radius.
  L.num2 = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(LensRadialFactor(L, 0.0, 0.0), 1.0);
  L.num2 = 0.1;
  L.den2 = 0.05;
  L.num3 = -0.01;
  // Radius 0.5 gives a square of 0.25 and a cube of 0.125: 1.02375 / 1.0125, about 1.0111.
  EXPECT_DOUBLE_EQ(LensRadialFactor(L, 0.5, 0.25), (1 + 0.1 * 0.25 - 0.01 * 0.125) / (1 + 0.05 * 0.25));
}

TEST(LensGridEstimate, FirstEstimateMatchesTheChart) {
  const struct {
    const char* name;
    GridChart chart;
    int32_t fixedCentre, higherOrder;
    // Unused when the centre is fixed, since that case must give exactly zero.
    double centreTol;
  } cases[] = {
      {"barrel off centre", Chart(-0.08, 0.12, -0.06), 0, 0, 0.02},
      {"barrel higher order", Chart(-0.08, 0.12, -0.06), 0, 1, 0.03},
      {"fixed centre", Chart(-0.08, 0.0, 0.0), 1, 0, 0.0},
      {"no distortion", Chart(0.0, 0.0, 0.0), 0, 0, 1.0},  // any centre fits
      {"rolled", Chart(-0.05, 0.05, 0.02, 0.05), 0, 0, 0.03},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LensGridSettings s;
    s.fixedCentre = c.fixedCentre;
    s.higherOrder = c.higherOrder;
    OneFrame o(c.chart, s);
    LensGridFrame& R = o.a.frames[0];
    ASSERT_EQ(o.a.EstimateFrame(R), 1);
    if (c.fixedCentre) {
      EXPECT_EQ(R.centreX, 0.0);
      EXPECT_EQ(R.centreY, 0.0);
    } else {
      EXPECT_NEAR(R.centreX, c.chart.lens.centreX, c.centreTol);
      EXPECT_NEAR(R.centreY, c.chart.lens.centreY, c.centreTol);
    }
    if (!c.higherOrder) EXPECT_EQ(R.num4, 0.0);
    EXPECT_EQ(R.den2, 0.0);
    EXPECT_NEAR(R.spacingX, c.chart.spacing, 0.02);
    EXPECT_NEAR(R.spacingY, c.chart.spacing, 0.02);
    EXPECT_NEAR(R.angles[2], c.chart.poses[0].angles[2], 0.02);
    EXPECT_NEAR(R.num2, c.chart.lens.num2, 0.03);
  }
}

TEST(LensGridEstimate, DegenerateGridsFailCleanly) {
  // A central row of three points is too short for a cubic.
  LensGridInput in;
  in.aspect = 1.0;
  for (int r = -3; r <= 3; ++r)
    for (int c = -1; c <= 1; ++c) in.names.push_back(std::to_string(c) + "," + std::to_string(r));
  in.Resize(int32_t(in.names.size()));
  for (size_t i = 0; i < in.names.size(); ++i) {
    // Undoes the naming order: index 5 is column 1, row -2.
    const int c = int(i % 3) - 1, r = int(i / 3) - 3;
    in.pos[i] = Point(0.1 * c + 0.001, 0.1 * r + 0.001);
    in.valid[i] = 1;
  }
  LensGridAnalysis a(in, {});
  ASSERT_EQ(a.AssignLabels(), 21);
  a.SelectFrames();
  a.gridValid.assign(21, 1);
  // Points may be ordered differently from trackers, so each position is looked up through its
  // point's tracker index.
  for (int k = 0; k < 21; ++k) a.gridPos.push_back(Point(in.pos[a.points[k].tracker].x, in.pos[a.points[k].tracker].y));
  LensGridFrame R;
  // A nonzero start value makes the clearing on failure visible.
  R.num2 = 5;
  EXPECT_EQ(a.EstimateFrame(R), 0);
  EXPECT_EQ(R.num2, 0.0);  // cleared
  CentralLineFit fit;
  EXPECT_EQ(a.FitCentralLine(0, 0, fit), 0);
  // The other direction has seven points, enough for the four coefficients of a cubic.
  EXPECT_EQ(a.FitCentralLine(1, 0, fit), 1);

  // A grid from names without column 0: the straight-line walk stops at the edge.
  GridCell p{3, 0};
  EXPECT_EQ(a.FindStraightLine(p, {0, 1}, {1, 0}, 0), 0);
  // Equal bows give no crossing.
  double coord;
  Point pos;
  EXPECT_FALSE(a.InterpolateStraightLine({-1, 0}, {1, 0}, {0, 1}, 0, coord, pos));
}

TEST(LensGridFits, FitsImproveOrLeaveTheRecordAlone) {
  const GridChart g = Chart(-0.06, 0.1, -0.03);
  OneFrame o(g, {});
  LensGridFrame& R = o.a.frames[0];
  ASSERT_EQ(o.a.EstimateFrame(R), 1);
  o.a.frameCount = 1;
  // Measured before the fit, which overwrites the record.
  const double e0 = o.a.GridRms(R);
  LensGridVarMetPoly::Fit(o.a, 0, R);
  const double e1 = o.a.GridRms(R);
  EXPECT_LT(e1, e0);
  // Image height spans -1 to 1, so one unit is 1080 / 2 = 540 pixels.
  EXPECT_LT(e1 * 540, 0.05);  // pixels at 1080 lines
  // Frozen values stay exactly.
  LensGridFrame frozen = R;
  // Moved off the fitted centre, so a fit still free to change it would have reason to pull it
  // back.
  frozen.centreX += 0.01;
  const LensGridFrame before = frozen;
  LensGridVarMetPoly::Fit(o.a, 1 | 2 | 4 | 8 | 16 | 32, frozen);
  EXPECT_EQ(frozen.centreX, before.centreX);
  EXPECT_EQ(frozen.spacingX, before.spacingX);
  EXPECT_EQ(frozen.num3, before.num3);
  // No valid point: nothing changes, bit for bit.
  std::fill(o.a.gridValid.begin(), o.a.gridValid.end(), 0);
  LensGridFrame none = R;
  LensGridVarMetPoly::Fit(o.a, 0, none);
  PerFrameVarMetPoly::Fit(o.a, none);
  // Comparing bytes also catches a change of zero's sign, which == would miss.
  EXPECT_EQ(std::memcmp(&none, &R, sizeof R), 0);
}

}  // namespace
