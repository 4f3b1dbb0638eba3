/*
 * Checks RectiFit, which fits a smooth map from grid to image coordinates and replaces the points
 * with a lattice computed from that map. The points come from an affine formula, a simulated lens
 * shot or a text file, and flags chooses the terms that take part. After a fit the tests read the
 * stored linear system, the error figures, the pass counters, the log and the box of cells the
 * lattice reached. Where a fit is refused, they check that the points are still there.
 */
#include <gtest/gtest.h>

#include "support/tempdir.h"

#include <Eigen/Dense>
#include <cstdio>
#include <fstream>

#include "lens/gridrect.h"
#include "gridkit.h"
#include "testkit.h"

namespace {
// A folder of this test process's own, so tests running side by side never share files.
std::string UniqueTempDir() {
  // Built on the first call and kept until the process ends, so each call returns the same folder.
  // Callers append a bare file name to the result.
  static TempDir dir;
  return dir.File("");
}
}  // namespace

namespace {

// The coefficients of a least-squares solve of the stored system, independently.
Eigen::VectorXd EigenSolve(const GridRectifier& r) {
  Eigen::MatrixXd A(r.fitA.m, r.fitA.n);
  Eigen::VectorXd b(r.fitA.m);
  for (int64_t i = 0; i < r.fitA.m; ++i) {
    for (int64_t j = 0; j < r.fitA.n; ++j) A(i, j) = r.fitA(i, j);
    b(i) = r.fitRhs[i];
  }
  Eigen::JacobiSVD<Eigen::MatrixXd> svd(A, Eigen::ComputeThinU | Eigen::ComputeThinV);
  // Singular values below 1e-6 of the largest count as zero, which selects the minimum-norm
  // solution. A column of zeros, as for a term that is switched off, then gets the coefficient 0
  // instead of an arbitrary one.
  svd.setThreshold(1e-6);
  return svd.solve(b);
}

void Affine(GridRectifier& r, int x0, int x1, int y0, int y1) {
  r.srcW = 1920, r.srcH = 1080, r.aspect = 16.0 / 9.0, r.invAspect = 9.0 / 16.0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) r.AddPoint(x, y, 0.02 + x * 0.1 + y * 0.01, -0.03 + y * 0.1 - x * 0.005);
  r.BuildGridLines();
}

}  // namespace

TEST(RectiFitTest, CoefficientsMatchAnIndependentSolve) {
  for (int32_t flags : {0x3F, 0x10F, 0x33F}) {
    for (int32_t wm : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << std::hex << flags << " weights " << wm);
      GridShot s;
      s.lens = ClassicLens(-0.12, 0.01, -0.004, 0.01, -0.02);
      s.noise = 2e-4;
      GridRectifier r;
      s.Setup(r);
      s.Fill(r);
      r.BuildGridLines();
      r.flags = flags;
      // EigenSolve applies no weights of its own, so the stored rows must already carry them for
      // the two results to agree in each mode.
      r.weightMode = wm;
      ASSERT_TRUE(r.RectiFit());
      // The last solve's system is the stored one.
      const Eigen::VectorXd want = EigenSolve(r);
      // The tolerance is relative to the largest coefficient, as the terms can differ widely in
      // size.
      const double scale = want.cwiseAbs().maxCoeff();
      for (int k = 0; k < 65; ++k) {
        EXPECT_NEAR(r.fitCoef[k], want(k), 1e-9 * scale) << k;
        if (!(flags & r.fitMask[k])) EXPECT_EQ(r.fitCoef[k], 0.0) << k;
      }
    }
  }
}

TEST(RectiFitTest, ErrorsOnAffineAndBarrelGrids) {
  GridRectifier a;
  Affine(a, -6, 6, -4, 4);
  a.flags = 0x3;
  // Columns -6 and 6 lie outside these limits, so the 13 x 9 input points give way to 11 x 9
  // lattice points.
  a.limitMinX = -5, a.limitMinY = -4, a.limitMaxX = 5, a.limitMaxY = 4;
  ASSERT_TRUE(a.RectiFit());
  EXPECT_LT(a.fitRms, 1e-9);
  EXPECT_LT(a.fitMax, 1e-9);
  // The lattice reaches every cell up to the limits.
  EXPECT_EQ(a.gridPts.size(), 11u * 9u);
  EXPECT_EQ(a.box.minX, -5);
  EXPECT_EQ(a.box.maxY, 4);
  EXPECT_NE(a.log.find("RectiFit final errors: RMS: 0.000"), std::string::npos);

  GridShot s;
  s.lens = ClassicLens(-0.12, 0.01, 0.0, 0.01, -0.02);
  GridRectifier b;
  s.Setup(b);
  s.Fill(b);
  b.BuildGridLines();
  b.flags = 0x33F;
  ASSERT_TRUE(b.RectiFit());
  EXPECT_LE(b.fitRms, 0.01);
}

TEST(RectiFitTest, PassesAndLogPerFlags) {
  struct C {
    // As the expected texts show, bits 1 to 5 print as 2 to 6 and bits 8, 9 and 10 as D1, D2 and
    // D3. The cases with D1 or D2 are the ones that need repeated solves.
    int32_t flags;
    bool oneSolve;
    const char* enables;
  } cases[] = {{0x3F, true, "Rectifit enables: 23456  grid"},
               {0x401, true, "Rectifit enables: D3  grid"},
               {0x101, false, "Rectifit enables: D1  grid"},
               {0x201, false, "Rectifit enables: D2  grid"},
               {0x10F, false, "Rectifit enables: 234D1  grid"}};
  for (const C& c : cases) {
    SCOPED_TRACE(c.enables);
    GridShot s;
    s.lens = ClassicLens(-0.12, 0.01, -0.004);
    s.noise = 1e-3;
    GridRectifier r;
    s.Setup(r);
    s.Fill(r);
    r.BuildGridLines();
    r.flags = c.flags;
    ASSERT_TRUE(r.RectiFit());
    if (c.oneSolve) {
      EXPECT_EQ(r.fitSolves, 1);
      EXPECT_EQ(r.fitRebuilds, 0);
    } else {
      EXPECT_GT(r.fitSolves, 1);
      EXPECT_LE(r.fitSolves, 50);
      for (size_t i = 0; i < r.fitRebuildPasses.size(); ++i)
        EXPECT_EQ(r.fitRebuildPasses[i], static_cast<int32_t>(4 + 5 * i));
      // Passes count from 0 and rebuilds fall on 4, 9, 14 and so on. With 12 solves the integer
      // division gives 7 / 5 + 1 = 2, for passes 4 and 9.
      EXPECT_EQ(r.fitRebuilds, r.fitSolves >= 5 ? (r.fitSolves - 5) / 5 + 1 : 0);
    }
    EXPECT_NE(r.log.find(c.enables), std::string::npos) << r.log;
    if (c.flags == 0x3F) EXPECT_NE(r.fitPrint.find("DENOM 0 0 0 0 0 0 0 0 0\n"), std::string::npos);
  }
}

TEST(RectiFitTest, SmallGridsFoldsAndPointFiles) {
  {  // n = 4
    GridRectifier r;
    Affine(r, 0, 1, 0, 1);
    r.flags = 1;
    ASSERT_TRUE(r.RectiFit());
    EXPECT_DOUBLE_EQ(r.fitPct, 75.0);
    GridRectifier three;
    Affine(three, 0, 2, 0, 0);
    three.flags = 1;
    // A refused fit returns false and leaves the tracked points in place.
    EXPECT_FALSE(three.RectiFit());
    EXPECT_EQ(three.gridPts.size(), 3u);
  }
  {  // a single row: no extent to normalise by
    GridRectifier r;
    Affine(r, -5, 5, 0, 0);
    r.flags = 1;
    // Eleven points are enough in number, so it is the missing Y extent that stops this fit.
    EXPECT_FALSE(r.RectiFit());
    EXPECT_EQ(r.gridPts.size(), 11u);
  }
  {  // X = 0.1 g - 0.002 g^3 folds at |g| = 4.08; the frame goes on
    GridRectifier r;
    r.srcW = 1920, r.srcH = 1080, r.aspect = 16.0 / 9.0, r.invAspect = 9.0 / 16.0;
    for (int y = -3; y <= 3; ++y)
      for (int x = -3; x <= 3; ++x) r.AddPoint(x, y, 0.1 * x - 0.002 * x * x * x, 0.1 * y);
    r.BuildGridLines();
    r.flags = 0x7;
    ASSERT_TRUE(r.RectiFit());
    // Column 4 lands at 0.4 - 0.128 = 0.272, but column 5 would fall back to 0.25, so the lattice
    // ends at 4. Y has no fold and runs on past the tracked rows to 10 * 0.1 = 1, the frame edge.
    EXPECT_EQ(r.box.minX, -4);
    EXPECT_EQ(r.box.maxX, 4);
    EXPECT_EQ(r.box.maxY, 10);
  }
  {  // point file: identity points; 18 lattice rows put cells 2/19 apart
    const std::string path = UniqueTempDir() + "rectifit_points.txt";
    {
      std::FILE* f = std::fopen(path.c_str(), "w");
      for (int y = -4; y <= 4; ++y)
        for (int x = -4; x <= 4; ++x) std::fprintf(f, "0 %g %g %g %g\n", x * 0.2, y * 0.2, x * 0.2, y * 0.2);
      // Closing flushes the buffered text, which has to be on disk before ReadPointFile opens the
      // path.
      std::fclose(f);
    }
    GridRectifier r;
    r.srcW = 1920, r.srcH = 1080, r.aspect = 16.0 / 9.0, r.invAspect = 9.0 / 16.0;
    r.pointFile = path;
    ASSERT_EQ(r.ReadPointFile(), 81);
    r.flags = 0x3;
    ASSERT_TRUE(r.RectiFit());
    EXPECT_NE(r.log.find("RectiFit initial errors"), std::string::npos);
    const int32_t i = r.CellPoint(0, 1);
    // CellPoint returns an index into imagePts, and a negative one must not reach the cast to
    // size_t below.
    ASSERT_GE(i, 0);
    EXPECT_NEAR(r.imagePts[static_cast<size_t>(i)].y, 2.0 / 19.0, 1e-9);
    // Row 9 lies at 9 * 2/19 = 0.947, inside the frame; row 10 would be at 1.053.
    EXPECT_EQ(r.box.maxY, 9);
    std::remove(path.c_str());
  }
}
