// Spline outlines: corner and smooth outlines against scipy's cubic splines,
// the five-vertex corner outline, coincident points, positions along the
// outline, row crossings, damaged keys, and the winding number's edges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "numeric/winding.h"
#include "roto/outline.h"
#include "roto/rotoaxs.h"
#include "roto/testkit.h"
#include "scene/doc.h"
#include "support/testpaths.h"

namespace {

std::string TempName(const char* stem) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "/tmp/zv_roto_%s_%d.txt", stem, static_cast<int>(getpid()));
  return buf;
}

Point OnCircle(double r, double a) { return Point(r * std::cos(a), r * std::sin(a)); }

TEST(SplineOutline, OutlinesEqualScipysCubicSplines) {
  std::mt19937 rng(192);
  std::uniform_real_distribution<double> radius(0.4, 1.2), jitter(-0.25, 0.25), coin(0, 1);
  std::vector<SplineOutline> cases;
  for (int32_t k = 0; k < 60; ++k) {
    const int32_t n = 4 + k % 9;
    std::vector<Point> pts;
    std::vector<char> corners;
    for (int32_t i = 0; i < n; ++i) {
      pts.push_back(OnCircle(radius(rng), (i + 0.5 + jitter(rng)) * 2 * M_PI / n));
      // The first half smooth, then a mix of corners, then all corners.
      corners.push_back(k < 30 ? 0 : k < 55 ? (coin(rng) < 0.4 ? 1 : 0) : 1);
    }
    if (k == 12) pts[3] = pts[2];  // coincident points merge
    SplineOutline o;
    o.FromPoints(n, pts.data(), corners.data(), k % 5 == 0 ? 1e-4 : 1e-3);
    cases.push_back(std::move(o));
  }
  const std::string in = TempName("outline_in"), out = TempName("outline_out");
  {
    std::ofstream f(in);
    f.precision(17);
    for (const SplineOutline& o : cases) {
      f << "case " << o.cps.size() << " " << o.points.size() << " " << o.tolerance << "\n";
      for (size_t i = 0; i < o.cps.size(); ++i)
        f << o.cps[i].x << " " << o.cps[i].y << " " << int(o.corners[i]) << " " << o.ctldis[i] << "\n";
      for (size_t i = 0; i < o.points.size(); ++i)
        f << o.params[i] << " " << o.points[i].x << " " << o.points[i].y << "\n";
    }
  }
  const std::string script = SourceDir() + "/tests/roto/data/outline_peer.py";
  const std::string cmd = "/usr/bin/python3 '" + script + "' '" + in + "' '" + out + "' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream r(out);
  for (size_t k = 0; k < cases.size(); ++k) {
    double vmax = -1, mmax = -1, tol = 0;
    ASSERT_TRUE(r >> vmax >> mmax >> tol) << k;
    EXPECT_LT(vmax, 1e-9) << k;
    EXPECT_LE(mmax, tol * (1 + 1e-9)) << k;
    // Closed, in increasing parameter order.
    const SplineOutline& o = cases[k];
    EXPECT_EQ(o.points.front(), o.points.back()) << k;
    for (size_t i = 1; i < o.params.size(); ++i) EXPECT_GT(o.params[i], o.params[i - 1]) << k;
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

TEST(SplineOutline, CornerOutlineHasOnlyItsPoints) {
  const Point pts[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  const char corners[4] = {1, 1, 1, 1};
  SplineOutline o;
  o.FromPoints(4, pts, corners);
  ASSERT_EQ(o.points.size(), 5u);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(o.points[i], pts[i % 4]) << i;
  EXPECT_DOUBLE_EQ(o.perimeter, 8.0);
  EXPECT_EQ(o.minX, -1);
  EXPECT_EQ(o.maxY, 1);
  // The list starts at the first corner: with only point 2 a corner, the
  // outline begins there.
  const char one[4] = {0, 0, 1, 0};
  o.FromPoints(4, pts, one);
  EXPECT_EQ(o.tracks.front(), 2);
  EXPECT_EQ(o.points.front(), pts[2]);
  EXPECT_EQ(o.points.back(), pts[2]);
}

TEST(SplineOutline, CoincidentPointsAndPositions) {
  // Points 1 and 2 coincide: one control point, track 2 is not found.
  const Point pts[5] = {{0, 0}, {2, 0}, {2, 0}, {2, 2}, {0, 2}};
  const char corners[5] = {1, 1, 1, 1, 1};
  SplineOutline o;
  o.FromPoints(5, pts, corners);
  ASSERT_EQ(o.cps.size(), 5u);
  EXPECT_EQ(o.UVAtCPFrac(2.0), Point());
  const struct {
    double frac;
    Point at;
  } rows[] = {
      {0.0, {0, 0}}, {0.5, {1, 0}}, {1.0, {2, 0}}, {1.25, {2, 0.5}}, {3.5, {1, 2}},
      {4.75, {0, 0.5}},  // the last point runs to the first
  };
  for (const auto& r : rows) {
    const Point p = o.UVAtCPFrac(r.frac);
    EXPECT_NEAR(p.x, r.at.x, 1e-12) << r.frac;
    EXPECT_NEAR(p.y, r.at.y, 1e-12) << r.frac;
  }
  // Parameters to fractions, wrapped into [0, perimeter).
  const double wrap[][2] = {{0, 0}, {1, 0.5}, {8, 0}, {9, 0.5}, {-1, 4.5}, {5, 3.5}, {24.5, 0.25}};
  for (const auto& w : wrap) EXPECT_NEAR(o.CPFracAtPerimeter(w[0]), w[1], 1e-12) << w[0];
  // Empty outlines answer (0, 0) and 0 without reading anything.
  SplineOutline none;
  none.FromPoints(0, nullptr, nullptr);
  EXPECT_TRUE(none.points.empty());
  EXPECT_EQ(none.UVAtCPFrac(2.5), Point());
  EXPECT_EQ(none.CPFracAtPerimeter(3), 0.0);
  EXPECT_TRUE(none.RowCrossings(8, 4, 1.0)[2].empty());
  EXPECT_FALSE(none.Claims(0, 0, 1));
  // One point: a zero perimeter gives the vertex.
  none.FromPoints(1, pts + 1, corners);
  EXPECT_EQ(none.UVAtCPFrac(0.3), pts[1]);
}

TEST(SplineOutline, RowCrossings) {
  // A square over columns 1 .. 5 and rows 1 .. 3 of a 7 x 5 image (aspect 1):
  // x = 2 c / 6 - 1, y = 2 r / 4 - 1.
  auto at = [](double c, double r) { return Point(2 * c / 6 - 1, 2 * r / 4 - 1); };
  const Point pts[4] = {at(1, 1), at(5, 1), at(5.5, 3), at(1, 3)};
  const char corners[4] = {1, 1, 1, 1};
  SplineOutline o;
  o.FromPoints(4, pts, corners);
  const auto rows = o.RowCrossings(7, 5, 1.0);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_TRUE(rows[0].empty());
  EXPECT_TRUE(rows[4].empty());
  // Row 1: the level edge gives both ends, the right edge starts there.
  ASSERT_EQ(rows[1].size(), 3u);
  EXPECT_NEAR(rows[1][0], 1, 1e-12);
  EXPECT_NEAR(rows[1][1], 5, 1e-12);
  EXPECT_NEAR(rows[1][2], 5, 1e-12);
  ASSERT_EQ(rows[2].size(), 2u);
  EXPECT_NEAR(rows[2][0], 1, 1e-12);
  EXPECT_NEAR(rows[2][1], 5.25, 1e-12);
  // Row 3: the level top edge, the left edge's upper end (downward edges count
  // their upper row).
  ASSERT_EQ(rows[3].size(), 3u);
  EXPECT_NEAR(rows[3][0], 1, 1e-12);
  EXPECT_NEAR(rows[3][1], 1, 1e-12);
  EXPECT_NEAR(rows[3][2], 5.5, 1e-12);
}

TEST(SplineOutline, DamagedKeysEndTheSubdivision) {
  const char smooth[4] = {0, 0, 0, 0};
  const double bad[] = {std::nan(""), INFINITY, 1e6};
  for (const double v : bad) {
    const Point pts[4] = {{v, 0}, {0, 1}, {-1, 0}, {0, -1}};
    SplineOutline o;
    o.FromPoints(4, pts, smooth);
    // At most 2^24 vertices a knot interval.
    EXPECT_LE(o.points.size(), 4u * (1u << 24) + 1) << v;
    EXPECT_GE(o.points.size(), 1u) << v;
  }
  // A huge circle: every chord within the tolerance still.
  const Point big[4] = {{1e6, 0}, {0, 1e6}, {-1e6, 0}, {0, -1e6}};
  SplineOutline o;
  o.FromPoints(4, big, smooth);
  EXPECT_GT(o.points.size(), 1000u);
}

TEST(SplineOutline, SplineOnAMissingShotClaimsNothing) {
  rototest::CurveScene s(5, 1920, 1080);
  RotoAxs roto(s.doc);
  int32_t sp = -1;
  s.doc.BeginUndo();
  sp = roto.NewSpline(s.shot, kSplineBox, {-0.5, -0.5}, {0.5, 0.5});
  s.doc.SetInt(1, A_SPLINE, sp, SPLINE_INVERT);
  s.doc.AcceptUndo("Box");
  SplineOutline o;
  EvalSplineOutline(o, s.doc, sp, 0);
  EXPECT_EQ(o.points.size(), 5u);
  EXPECT_EQ(o.inverted, 1);
  EXPECT_DOUBLE_EQ(o.xscale, 1919.0 / 1920.0);
  EXPECT_DOUBLE_EQ(o.yscale, 1079.0 / 1080.0);
  EXPECT_FALSE(o.Claims(0, 0, 16.0 / 9));
  EXPECT_TRUE(o.Claims(0.9, 0.9, 16.0 / 9));
  for (const int32_t shot : {-1, 7}) {
    s.doc.BeginUndo();
    s.doc.SetInt(shot, A_SPLINE, sp, SPLINE_SHOT);
    s.doc.AcceptUndo("Shot");
    EvalSplineOutline(o, s.doc, sp, 0);
    EXPECT_TRUE(o.points.empty()) << shot;
    EXPECT_FALSE(o.Claims(0, 0, 1) || o.Claims(0.9, 0.9, 1)) << shot;
  }
}

TEST(WindingNumber, UnitSquareEdgesAndCorners) {
  const Point ccw[5] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
  const Point cw[5] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}};
  const struct {
    Point p;
    int32_t ccw;
  } rows[] = {
      {{0.5, 0.5}, 1},  {{0.5, 0.0}, 1}, {{0.5, 1.0}, 0}, {{0.0, 0.5}, 1}, {{1.0, 0.5}, 0},
      {{0.0, 0.0}, 1},  {{1.0, 1.0}, 0}, {{1.0, 0.0}, 0}, {{0.0, 1.0}, 0}, {{1.5, 0.5}, 0},
      {{-0.5, 0.5}, 0}, {{0.5, -1e-12}, 0},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(WindingNumber(r.p, ccw, 4), r.ccw) << r.p.x << "," << r.p.y;
    // Traced the other way: the inside counts -1 (edge points may differ).
    if (r.p.x > 0 && r.p.x < 1 && r.p.y > 0 && r.p.y < 1) EXPECT_EQ(WindingNumber(r.p, cw, 4), -1);
    const double xy[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    EXPECT_EQ(WindingNumber(r.p.x, r.p.y, xy, 4), r.ccw);
  }
  EXPECT_EQ(WindingNumber(Point(0.5, 0.5), ccw, 0), 0);
  EXPECT_EQ(WindingNumber(Point(0.5, 0.5), ccw, -3), 0);
  EXPECT_EQ(WindingNumber(0.5, 0.5, nullptr, 0), 0);
  // Non-zero rule: both lobes of a figure eight, a loop traced twice.
  const Point eight[5] = {{0, 0}, {2, 2}, {2, 0}, {0, 2}, {0, 0}};
  EXPECT_EQ(WindingNumber(Point(0.5, 1), eight, 4), 1);
  EXPECT_EQ(WindingNumber(Point(1.5, 1), eight, 4), -1);
  const Point twice[9] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
  EXPECT_EQ(WindingNumber(Point(0.5, 0.5), twice, 8), 2);
}

}  // namespace
