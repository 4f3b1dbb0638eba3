/*
 * Checks that grid points turned into curves map grid positions to image positions and back.
 * Points enter a GridRectifier through GridShot or by AddPoint, and BuildGridLines has to run
 * after the last of them and before any lookup. GridToImage and ImageToGrid are then tested
 * against each other, against the points put in, and on grids with holes, a single row or extreme
 * coordinates. Lookups within a test share one GridWorkCache, so the answers must also hold when
 * the cache has served other positions before.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "lens/gridrect.h"
#include "gridkit.h"
#include "testkit.h"

namespace {

struct GridCase {
  const char* name;
  GridShot shot;
};

std::vector<GridCase> SmoothGrids() {
  std::vector<GridCase> v;
  GridShot barrel;
  barrel.lens = ClassicLens(-0.12, 0.01, -0.004, 0.01, -0.02);
  v.push_back({"barrel", barrel});
  GridShot ana;
  ana.lens = LensOf(3, {{0, -0.08}, {1, 0.01}, {9, -0.06}, {18, 0.01}, {19, -0.015}, {20, 1.05}, {21, 0.97},
                        {22, 0.04}}, 2.0);
  v.push_back({"anamorphic", ana});
  // Copied after barrel got its lens, so it has the same distortion plus roll and perspective.
  // With a tilt of 0.2 and a distance of 30 cells, row 7 shrinks by 30 / (30 + 1.39), about 0.96,
  // and row -7 grows by about 1.05.
  GridShot tilted = barrel;
  tilted.roll = 0.14;
  tilted.tiltX = 0.2;
  v.push_back({"tilted", tilted});
  return v;
}

}  // namespace

TEST(GridLinesTest, ForwardAndInverseMappingsAgreeOnSmoothGrids) {
  for (const GridCase& c : SmoothGrids()) {
    SCOPED_TRACE(c.name);
    GridRectifier r;
    c.shot.Setup(r);
    c.shot.Fill(r);
    r.BuildGridLines();
    GridWorkCache cache;
    int tested = 0;
    // The steps do not divide a cell evenly, so the samples fall at many different fractions of a
    // cell. The bounds keep them more than one cell inside the box.
    for (double gy = r.box.minY + 1.25; gy < r.box.maxY - 1; gy += 0.73)
      for (double gx = r.box.minX + 1.4; gx < r.box.maxX - 1; gx += 0.61) {
        // Fill leaves out points that land outside the frame, so the filled area need not be a
        // full rectangle. Two opposite corners of the cell are checked: (2.3, 1.4) needs (2, 1)
        // and (3, 2).
        if (!r.CellFilled(static_cast<int>(std::floor(gx)), static_cast<int>(std::floor(gy))) ||
            !r.CellFilled(static_cast<int>(std::ceil(gx)), static_cast<int>(std::ceil(gy))))
          continue;
        GridMapping m;
        bool inside = false;
        ASSERT_TRUE(r.GridToImage(Point(gx, gy), cache, nullptr, &m, &inside)) << gx << "," << gy;
        EXPECT_TRUE(inside);
        // The inverse gets the nearest node as its start and not the known answer, so it has to
        // find the fraction within the cell by itself.
        const Point start = r.NearestGridPoint(Point(m.x, m.y));
        Point g;
        ASSERT_EQ(r.ImageToGrid(Point(m.x, m.y), start, cache, g, nullptr), 1);
        // Image positions agree to 1e-8 (the crossing tolerance); cells are 0.1 wide.
        GridMapping back;
        ASSERT_TRUE(r.GridToImage(g, cache, nullptr, &back, nullptr));
        EXPECT_NEAR(back.x, m.x, 1e-8);
        EXPECT_NEAR(back.y, m.y, 1e-8);
        // An image error of 1e-8 across a cell about 0.1 wide is about 1e-7 cells, so 1e-6 leaves
        // some room where the lens squeezes the cells.
        EXPECT_NEAR(g.x, gx, 1e-6);
        EXPECT_NEAR(g.y, gy, 1e-6);
        // tangents against finite differences of the mapping
        GridMapping a, b;
        ASSERT_TRUE(r.GridToImage(Point(gx + 1e-5, gy), cache, nullptr, &a, nullptr));
        ASSERT_TRUE(r.GridToImage(Point(gx - 1e-5, gy), cache, nullptr, &b, nullptr));
        // Dividing by 2e-5 magnifies errors: the tolerance of 1e-4 allows the two positions a
        // combined error of only 2e-9.
        EXPECT_NEAR((a.x - b.x) / 2e-5, m.dxdgx, 1e-4);
        EXPECT_NEAR((a.y - b.y) / 2e-5, m.dydgx, 1e-4);
        ++tested;
      }
    // Without this the test would pass even if the coverage check skipped every sample.
    EXPECT_GT(tested, 100);
  }
}

TEST(GridLinesTest, NodesMapToTheirOwnImagePositions) {
  GridShot s;
  s.lens = ClassicLens(-0.12, 0.01, -0.004);
  GridRectifier r;
  s.Setup(r);
  s.Fill(r);
  r.BuildGridLines();
  GridWorkCache cache;
  for (size_t i = 0; i < r.gridPts.size(); ++i) {
    GridMapping m;
    Point px;
    ASSERT_TRUE(r.GridToImage(r.gridPts[i], cache, &px, &m, nullptr));
    EXPECT_NEAR(m.x, r.imagePts[i].x, 1e-8);
    EXPECT_NEAR(m.y, r.imagePts[i].y, 1e-8);
    // Image x is aspect-scaled, so dividing by the aspect gives -1 to 1, and 0 lands on pixel 960
    // of 1920. An x error of 1e-8 becomes about 5e-6 pixels, hence the wider tolerance.
    EXPECT_NEAR(px.x, (r.imagePts[i].x / r.aspect + 1) * 0.5 * r.srcW, 1e-5);
  }
}

TEST(GridLinesTest, CoverageEdgeCases) {
  GridWorkCache cache;
  {  // a single row: no curve of constant gx
    GridRectifier r;
    for (int x = -5; x <= 5; ++x) r.AddPoint(x, 0, x * 0.1, 0.0);
    r.BuildGridLines();
    EXPECT_FALSE(r.GridToImage(Point(0.5, 0), cache, nullptr, nullptr, nullptr));
    std::string msg;
    EXPECT_FALSE(r.PlanOutput(msg));
    EXPECT_EQ(msg, "No grid of trackers?");
  }
  // The image position is a tenth of the grid position, so expected values can be read off
  // directly: grid x 4.9 must give 0.49 although the last column is 4.
  GridRectifier r;
  for (int y = -3; y <= 3; ++y)
    for (int x = -4; x <= 4; ++x) r.AddPoint(x, y, x * 0.1, y * 0.1);
  r.BuildGridLines();
  bool inside = true;
  Point px;
  GridMapping m;
  // 0.9 cells past the last column: covered; 1.3: the rows are not used.
  ASSERT_TRUE(r.GridToImage(Point(4.9, 0.5), cache, &px, &m, &inside));
  EXPECT_NEAR(m.x, 0.49, 1e-12);
  EXPECT_TRUE(inside);
  EXPECT_FALSE(r.GridToImage(Point(5.3, 0.5), cache, nullptr, nullptr, nullptr));
  // Outside the covered range the inverse finds the point but says so.
  Point g;
  EXPECT_EQ(r.ImageToGrid(Point(0.1, 0.1), Point(0, 0), cache, g, nullptr), 1);
  EXPECT_NEAR(g.x, 1.0, 1e-12);
  // At 0.1 per cell, image x 10 would be grid x 100, far beyond column 4, so the result is 0 and
  // not 1.
  EXPECT_EQ(r.ImageToGrid(Point(10.0, 0.0), Point(0, 0), cache, g, nullptr), 0);
  EXPECT_NEAR(r.MeanGridSpacing(), 0.1, 1e-12);
  // Non-finite grid points fail instead of indexing the cells.
  EXPECT_FALSE(r.GridToImage(Point(NAN, 0), cache, nullptr, nullptr, nullptr));
  // This value is finite but far outside the int range, so testing for NaN and infinity alone
  // would not stop it.
  EXPECT_FALSE(r.GridToImage(Point(1e300, 0), cache, nullptr, nullptr, nullptr));
  // Points far apart would need huge cell tables: no grid, and the log says why.
  GridRectifier far;
  // The four points are the corners of a square of 60001 by 60001 cells, about 3.6 billion,
  // although only four would be filled.
  for (int i = 0; i < 4; ++i) far.AddPoint(i % 2 ? 30000 : -30000, i / 2 ? 30000 : -30000, 0.1 * i, 0.1 * i);
  far.BuildGridLines();
  EXPECT_TRUE(far.filled.empty());
  EXPECT_NE(far.log.find("too many cells"), std::string::npos);
  std::string msg;
  EXPECT_FALSE(far.PlanOutput(msg));
  EXPECT_EQ(msg, "No grid of trackers?");
}

TEST(GridLinesTest, RowsUseTheCeilCellAndLaterPointsInACellWin) {
  GridRectifier r;
  for (int y = 0; y <= 3; ++y)
    for (int x = 0; x <= 4; ++x)
      if (!(y == 2 && x == 1)) r.AddPoint(x, y, x * 0.1, y * 0.1);
  // A second point in cell (3, 1), slightly off: it replaces the first.
  r.AddPoint(3.1, 1.0, 0.305, 0.1);
  r.BuildGridLines();
  EXPECT_EQ(r.CellPoint(3, 1), static_cast<int32_t>(r.gridPts.size() - 1));
  // Parameters must rise strictly along a row, so the replaced point may not leave a second sample
  // at the same place.
  for (const GridLine* l : r.rows) {
    for (int i = 1; i < l->Count(); ++i) EXPECT_LT(l->params[i - 1], l->params[i]);
  }
  GridWorkCache cache;
  // gx = 0.5 on row 2: cell (0, 2) is filled, (1, 2) is not; at 1.5 only the ceil cell (2, 2) is.
  GridLine cross;
  // All four rows count. If the empty floor cell (1, 2) decided, row 2 would drop out.
  EXPECT_EQ(BuildCrossLine(cross, false, r.rows, r.filled, r.box, r.filledStride, 1.5, 1.25), 4);
  GridMapping m;
  ASSERT_TRUE(r.GridToImage(Point(3, 1), cache, nullptr, &m, nullptr));
  // The later point counts at its cell's whole number, 3. Placed at 3.1 instead, straight
  // interpolation from 0.2 at column 2 would give about 0.295 here.
  EXPECT_NEAR(m.x, 0.305, 1e-9);
}

TEST(GridLinesTest, FindOrAddKeepsKeysSorted) {
  std::vector<GridLine*> list;
  for (double k : {3.0, -1.0, 2.0, 3.0, -4.0}) FindOrAddGridLine(list, k);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0]->key, -4.0);
  EXPECT_EQ(list[3]->key, 3.0);
  // The list holds plain pointers to lines made by FindOrAddGridLine, so the caller has to delete
  // them.
  for (GridLine* l : list) delete l;
  GridLine l;
  l.AddSample(1, 10, 0);
  l.AddSample(0, 5, 0);
  l.AddSample(1, 11, 0);
  // Samples are sorted by parameter, and equal ones stay in the order added: 10 before 11, both at
  // parameter 1. AddSample itself does not replace.
  EXPECT_EQ(l.xs, (std::vector<double>{5, 10, 11}));
  EXPECT_FALSE(GridLine().Covers(0, 1));
  EXPECT_TRUE(l.Covers(-1.25, 1.25));
}
