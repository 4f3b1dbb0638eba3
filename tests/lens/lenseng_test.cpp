/*
 * Builds a SolverLensEng from a lens's parameters and the image aspect, maps points through
 * Distort and Undistort, and uses the ok flag to tell which answers count. The two maps are held
 * against each other in round trips, against numeric derivatives, against values worked out by
 * hand at folds and limits, and against camera formulas in pixels. Where OpenCV is built in, its
 * own functions judge the same grid. The pixel tests go through FromPx and ToPx, because the
 * engine counts x in half widths and y in half heights.
 */
#include "lens/lenseng.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "lens/testkit.h"
#include "support/expect_assert.h"

#if ZV_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#endif

namespace {

constexpr double kAspect = 16.0 / 9.0;
// The focal factor handed to the maps. It sets the scale of the undistorted side of the fisheyes,
// where a ray at angle a lands at radius F tan a.
constexpr double kF = 1.7;

// Both ends are included, so Grid(11, -1, 1) steps by 0.2 and gives 121 points. n must be at least
// 2, since the step divides by n - 1.
std::vector<Point> Grid(int32_t n, double lo, double hi) {
  std::vector<Point> g;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j)
      g.emplace_back(lo + (hi - lo) * i / (n - 1), lo + (hi - lo) * j / (n - 1));
  return g;
}

// Runs the round trip in both orders, because each direction has its own set of valid points. The
// tolerance of 1e-8 is in half widths, about 1e-5 pixel on an image 1920 wide.
TEST(LensEngineTest, UndistortInvertsDistortEveryModel) {
  for (const TestLens& L : LensCatalog()) {
    SCOPED_TRACE(L.name);
    SolverLensEng e(L.parms, kAspect);
    // An engine that passes points through would satisfy the round trips trivially, so each
    // catalogue lens must really distort.
    ASSERT_EQ(e.noDistortion, 0);
    // Invalid points skip the comparisons below, so these counts keep the test from succeeding on
    // an engine that flags everything as invalid. Each must exceed 50 of the 121 grid points.
    int32_t validOut = 0, validBack = 0;
    for (const Point& p : Grid(11, -1.0, 1.0)) {
      int32_t ok = 0;
      const Point q = e.Distort(p, kF, &ok);
      if (ok) {
        ++validOut;
        int32_t ok2 = 0;
        const Point b = e.Undistort(q, kF, &ok2);
        EXPECT_EQ(ok2, 1) << p.x << "," << p.y;
        EXPECT_NEAR(b.x, p.x, 1e-8) << p.x << "," << p.y;
        EXPECT_NEAR(b.y, p.y, 1e-8) << p.x << "," << p.y;
      }
      const Point u = e.Undistort(p, kF, &ok);
      if (ok) {
        ++validBack;
        int32_t ok2 = 0;
        const Point d = e.Distort(u, kF, &ok2);
        EXPECT_EQ(ok2, 1) << p.x << "," << p.y;
        EXPECT_NEAR(d.x, p.x, 1e-8) << p.x << "," << p.y;
        EXPECT_NEAR(d.y, p.y, 1e-8) << p.x << "," << p.y;
      }
    }
    // Most of the frame maps both ways.
    EXPECT_GT(validOut, 50);
    EXPECT_GT(validBack, 50);
  }
}

TEST(LensEngineTest, JacobiansMatchCentralDifferences) {
  const Point pts[] = {{0.3, -0.2}, {-0.7, 0.5}, {0.9, 0.8}, {-0.05, 0.6}, {0.0, -0.9}};
  for (const TestLens& L : LensCatalog()) {
    if (L.parms.model == 1) continue;
    SCOPED_TRACE(L.name);
    SolverLensEng e(L.parms, kAspect);
    const int32_t n = ObjLensParmCount(L.parms.model);
    for (const Point& p : pts) {
      int32_t ok = 0;
      const Point want = e.Distort(p, kF, &ok);
      // A point the distort cannot map validly has no derivative to compare, so it is left out
      // rather than failed.
      if (!ok) continue;
      Matrix dPt, dParm;
      Point out;
      // The operation is reached through a member of the engine and takes the engine again as its
      // first argument. A null result means it has no answer; otherwise it fills out, dPt and
      // dParm.
      ASSERT_NE(e.distortDeriv(e, p, out, kF, dPt, dParm), nullptr);
      // The same point as the distort operation (the closed forms through dual numbers).
      EXPECT_NEAR(out.x, want.x, 1e-7);
      EXPECT_NEAR(out.y, want.y, 1e-7);
      ASSERT_EQ(dPt.m, 2);
      ASSERT_EQ(dParm.n, n);
      std::vector<double> du, dv;
      NumericJacobian(L.parms, kAspect, p, kF, du, dv);
      for (int32_t j = 0; j < 2 + n; ++j) {
        // Columns 0 and 1 are the derivatives by the point's x and y, and column 2 + i is the
        // derivative by coefficient i. Row 0 is the output x, row 1 the output y.
        const double au = j < 2 ? dPt(0, j) : dParm(0, j - 2), av = j < 2 ? dPt(1, j) : dParm(1, j - 2);
        // The tolerance follows the size of the column but never drops under 1e-6. Entries of 300
        // and 100 allow 4e-4, while a column of zeros is still held to 1e-6.
        const double tol = 1e-6 * std::max(1.0, std::fabs(du[j]) + std::fabs(dv[j]));
        EXPECT_NEAR(au, du[j], tol) << "column " << j << " at " << p.x << "," << p.y;
        EXPECT_NEAR(av, dv[j], tol) << "column " << j << " at " << p.x << "," << p.y;
      }
    }
  }
  // Classic has no derivative operation.
  SolverLensEng c(ClassicLens(0.1, 0.0, 0.0), kAspect);
  Matrix a, b;
  Point o;
  EXPECT_EQ(c.distortDeriv(c, Point(0.2, 0.1), o, kF, a, b), nullptr);
}

TEST(LensEngineTest, EdgeCases) {
  int32_t ok = -1;
  {
    SCOPED_TRACE("quadratic -0.5: fold at sqrt(2/3)");
    // With aspect 1 a radius r maps to r (1 - 0.5 r^2). Its slope 1 - 1.5 r^2 reaches zero at r^2
    // = 2/3, so the fold radius is 0.8165, and the table's limit is expected to be the square of
    // it.
    SolverLensEng e(ClassicLens(-0.5, 0.0, 0.0), 1.0);
    EXPECT_NEAR(e.table.foldRadius, 0.8164965809277261, 1e-15);
    EXPECT_NEAR(e.table.limit, 2.0 / 3.0, 1e-15);
    // 0.81 and 0.82 bracket the fold radius 0.8165, so the flag has to change between them.
    e.Distort(Point(0.81, 0.0), kF, &ok);
    EXPECT_EQ(ok, 1);
    e.Distort(Point(0.82, 0.0), kF, &ok);
    EXPECT_EQ(ok, 0);
    // Undistort beyond the fold value keeps the point clamped to the fold.
    const Point u = e.Undistort(Point(0.6, 0.0), kF, &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_NEAR(u.x, 0.8164965809277261, 1e-12);
    // The largest value the branch reaches is 0.8165 (1 - 1/3) = 0.544. 0.5 lies below it and has
    // a source point on the branch; the 0.6 above lies past it and has none.
    e.Undistort(Point(0.5, 0.0), kF, &ok);
    EXPECT_EQ(ok, 1);
  }
  {
    SCOPED_TRACE("models 2 and 6 share their map in opposite directions");
    const SolverLensParms p2 = LensOf(2, {{0, 0.1}, {1, 0.02}, {2, -0.01}, {3, 0.03}, {6, 0.04}, {7, -0.03}});
    SolverLensParms p6 = p2;
    p6.model = 6;
    SolverLensEng e2(p2, kAspect), e6(p6, kAspect);
    for (const Point& p : Grid(5, -0.9, 0.9)) {
      // Coefficients 6 and 7 are an offset: model 2 adds it after the polynomial, model 6 takes it
      // off before. Shifting the input of one and the output of the other leaves the bare
      // polynomial on both sides. The shifts round, hence a tolerance of 1e-15 instead of
      // equality.
      const Point a = e6.Undistort(p + Point(0.04, -0.03), kF);
      const Point b = e2.Distort(p, kF) - Point(0.04, -0.03);
      EXPECT_NEAR(a.x, b.x, 1e-15);
      EXPECT_NEAR(a.y, b.y, 1e-15);
    }
  }
  {
    SCOPED_TRACE("equidistant fisheye: half-diagonal radius 1 to F tan 1");
    SolverLensEng e(LensOf(10, {}), kAspect);
    // S is the half-diagonal in half heights. Dividing by the aspect turns it into half widths, so
    // (S / kAspect, 0) = (1.147, 0) lies one half-diagonal from the centre, a little outside the
    // frame. An equidistant lens reads that radius as an angle of 1 radian.
    const double S = std::sqrt(1.0 + kAspect * kAspect);
    const Point u = e.Undistort(Point(S / kAspect, 0.0), kF, &ok);
    EXPECT_EQ(ok, 1);
    EXPECT_NEAR(u.x, kF * std::tan(1.0), 1e-14);
    EXPECT_NEAR(u.y, 0.0, 1e-15);
  }
  {
    SCOPED_TRACE("orthographic fisheye has no angle beyond p' = 1");
    SolverLensEng e(LensOf(12, {}), kAspect);
    const double S = std::sqrt(1.0 + kAspect * kAspect);
    // The radius is the sine of the ray's angle here. 0.99 gives about 82 degrees, while 1.01 has
    // no arcsine and must come back as not valid.
    e.Undistort(Point(0.99 * S / kAspect, 0.0), kF, &ok);
    EXPECT_EQ(ok, 1);
    e.Undistort(Point(1.01 * S / kAspect, 0.0), kF, &ok);
    EXPECT_EQ(ok, 0);
  }
  {
    SCOPED_TRACE("eccentricity alone is plain; the centre alone distorts");
    EXPECT_EQ(SolverLensEng(ClassicLens(0.0, 0.0, 0.0, 0.0, 0.0, 0.49), kAspect).noDistortion, 1);
    SolverLensEng c(ClassicLens(0.0, 0.0, 0.0, 0.03, -0.02), kAspect);
    EXPECT_EQ(c.noDistortion, 0);
    // With all three terms zero the map is a plain shift by the centre: 0.5 + 0.03 and 0.5 - 0.02.
    // Undistort has to take the same shift off again.
    EXPECT_EQ(c.Distort(Point(0.5, 0.5), kF), Point(0.53, 0.48));
    const Point u = c.Undistort(Point(0.53, 0.48), kF);
    EXPECT_NEAR(u.x, 0.5, 1e-15);
    EXPECT_NEAR(u.y, 0.5, 1e-15);
  }
  {
    SCOPED_TRACE("negative eccentricity: two tables, no cubic term");
    SolverLensEng a(ClassicLens(0.06, 0.05, 0.01, 0.0, 0.0, -0.36), kAspect);
    SolverLensEng b(ClassicLens(0.06, 0.0, 0.01, 0.0, 0.0, -0.36), kAspect);
    EXPECT_EQ(a.twoTables, 1);
    // The two lenses differ only in the cubic term, 0.05 against 0, so equal answers over the grid
    // show that the term is dropped and not merely small.
    for (const Point& p : Grid(5, -1.0, 1.0)) EXPECT_EQ(a.Distort(p, kF), b.Distort(p, kF));
  }
  {
    SCOPED_TRACE("zooming distortion: the terms in units of the focal factor");
    for (double F : {1.2, 2.4}) {
      SolverLensEng z(ClassicLens(0.3, 0.0, 0.0, 0.0, 0.0, 1.0, 1.0, 1), kAspect);
      // The quadratic term acts on (r / F)^2, so a fixed lens with 0.3 / F^2 must give the same
      // map. For F = 1.2 that coefficient is 0.3 / 1.44 = 0.208.
      SolverLensEng flat(ClassicLens(0.3 / (F * F), 0.0, 0.0), kAspect);
      for (const Point& p : Grid(5, -1.0, 1.0)) {
        const Point a = z.Distort(p, F) - flat.Distort(p, F), b = z.Undistort(p, F) - flat.Undistort(p, F);
        EXPECT_NEAR(std::hypot(a.x, a.y), 0.0, 1e-15);
        EXPECT_NEAR(std::hypot(b.x, b.y), 0.0, 1e-15);
      }
      // Doubling F quarters the change of the radius.
      const Point p(0.7, -0.4);
      const Point d1 = z.Distort(p, F) - p, d2 = z.Distort(p, 2 * F) - p;
      EXPECT_NEAR(d2.x, d1.x / 4, 1e-15);
      EXPECT_NEAR(d2.y, d1.y / 4, 1e-15);
    }
  }
  {
    SCOPED_TRACE("radial+squash: the cubic adds nothing at the centre");
    SolverLensEng e(LensOf(4, {{1, 0.3}, {5, 0.02}, {6, -0.01}}), kAspect);
    // At radius 0 only the offset in coefficients 5 and 6 is left, so the answer must equal (0.02,
    // -0.01). A NaN from the cubic at zero radius would fail the comparison.
    EXPECT_EQ(e.Distort(Point(0.0, 0.0), kF, &ok), Point(0.02, -0.01));
  }
  {
    SCOPED_TRACE("a flat map never inverts as valid");
    // C2 = -1/3 puts the radial fold of model 6 at the half-diagonal radius 1.
    SolverLensEng e(LensOf(6, {{0, -1.0 / 3.0}}), 1.0);
    // The undistorting polynomial is r (1 - r^2 / 3), whose slope 1 - r^2 vanishes at r = 1, where
    // the value is 2/3. With aspect 1 the half-diagonal is sqrt(2) half widths, so this point has
    // radius 0.95. That is above 2/3, so no source radius exists on the branch.
    e.Distort(Point(std::sqrt(2.0) * 0.95, 0.0), kF, &ok);
    EXPECT_EQ(ok, 0);
  }
}

// Damages one parameter at a time and leaves the rest at their defaults, so a failure names the
// parameter by its index. 1e300 is finite, but its square overflows to infinity, which reaches
// paths that a NaN or infinite input does not.
TEST(LensEngineTest, DamagedParametersNeverHangOrPassAsValid) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Point pts[] = {{0.3, -0.2}, {-0.9, 0.8}, {1.0, 1.0}};
  for (int32_t model = 1; model <= 12; ++model) {
    // The classic model keeps its parameters in named fields instead of adv, so its count of 8 has
    // to match the pointer array f below, which is indexed by i.
    const int32_t n = model == 1 ? 8 : ObjLensParmCount(model);
    for (int32_t i = 0; i < n; ++i)
      for (double bad : {nan, 1e300, -1e300, std::numeric_limits<double>::infinity()}) {
        SolverLensParms p = LensOf(model, {});
        if (model == 1) {
          double* f[] = {&p.quadratic, &p.cubic, &p.quartic, &p.centerU, &p.centerV, &p.squash, &p.refFocal,
                         &p.squashSlope};
          *f[i] = bad;
          if (i == 6) p.squashSlope = 1.2;  // the reference focal only counts with a slope
        } else {
          p.adv[i] = bad;
        }
        SolverLensEng e(p, kAspect);
        for (const Point& x : pts) {
          int32_t ok = -1;
          const Point d = e.Distort(x, kF, &ok);
          // For the huge and infinite values either verdict is accepted, provided that a point
          // flagged valid is finite.
          if (ok) EXPECT_TRUE(std::isfinite(d.x) && std::isfinite(d.y)) << model << " " << i << " " << bad;
          // NaN must be flagged, except where the engine has decided that the lens does not
          // distort; its flag is then left unchecked.
          if (std::isnan(bad) && !e.noDistortion) EXPECT_EQ(ok, 0) << model << " " << i;
          const Point u = e.Undistort(x, kF, &ok);
          if (ok) EXPECT_TRUE(std::isfinite(u.x) && std::isfinite(u.y)) << model << " " << i << " " << bad;
          if (std::isnan(bad) && !e.noDistortion) EXPECT_EQ(ok, 0) << model << " " << i;
          if (model != 1) {
            Matrix a, b;
            Point o;
            // Neither the result nor the matrices are checked. The call only has to return for
            // damaged input.
            e.distortDeriv(e, x, o, kF, a, b);
          }
        }
      }
  }
  // Non-finite points never map as valid.
  for (const TestLens& L : LensCatalog()) {
    // The catalogue lenses are undamaged here, so the flag has to come from the point itself. One
    // bad coordinate is enough, with the other finite.
    SolverLensEng e(L.parms, kAspect);
    int32_t ok = -1;
    e.Distort(Point(nan, 0.2), kF, &ok);
    EXPECT_EQ(ok, 0) << L.name;
    e.Undistort(Point(0.1, std::numeric_limits<double>::infinity()), kF, &ok);
    EXPECT_EQ(ok, 0) << L.name;
  }
}

// ---- the conventions of OpenCV's camera models, in pixels ----

constexpr double kW = 1920.0, kH = 1080.0;
// About 1101.45 pixels. Used as the focal length, it puts the image corner at normalised radius 1,
// the unit in which models 2 and 6 take their coefficients, so those can be compared with k1, k2,
// p1 and p2 without rescaling.
const double kHalfDiag = std::hypot(kW, kH) / 2.0;

// Program units to pixels (y down) and back.
Point ToPx(const Point& p) { return Point(kW / 2 + p.x * kW / 2, kH / 2 + p.y * kH / 2); }
// Pixel (0, 0) becomes (-1, -1) and (1920, 1080) becomes (1, 1). Each axis has its own unit, so a
// circle in pixels is not one in program units.
Point FromPx(const Point& q) { return Point((q.x - kW / 2) / (kW / 2), (q.y - kH / 2) / (kH / 2)); }

// Brown-Conrady projection of a normalised point (k1, k2, p1, p2), fx = fy = f.
Point CvProject(const Point& a, double f, double k1, double k2, double p1, double p2) {
  // L is the radial factor common to both axes. In the lines below p1 and p2 swap roles between x
  // and y. The result is in pixels, although a is normalised.
  const double r2 = a.x * a.x + a.y * a.y, L = 1 + k1 * r2 + k2 * r2 * r2;
  const double x = a.x * L + 2 * p1 * a.x * a.y + p2 * (r2 + 2 * a.x * a.x);
  const double y = a.y * L + p1 * (r2 + 2 * a.y * a.y) + 2 * p2 * a.x * a.y;
  return Point(kW / 2 + f * x, kH / 2 + f * y);
}

// Its inverse to full precision (Newton on numeric derivatives).
Point CvUndistort(const Point& px, double f, double k1, double k2, double p1, double p2) {
  // Starts from the pixel's own normalised position, which is already the answer when all
  // coefficients are zero.
  Point a((px.x - kW / 2) / f, (px.y - kH / 2) / f);
  const Point t = a;
  // Runs a fixed number of steps with no test for convergence. A pixel past the fold has no root
  // on the centre branch, so callers compare the result only where the engine finds an answer.
  for (int i = 0; i < 60; ++i) {
    const Point g = CvProject(a, f, k1, k2, p1, p2);
    // The forward differences are only approximate, but the residual below uses the exact
    // projection. A small error in the slopes therefore costs speed, not accuracy of the final
    // root.
    const double h = 1e-7;
    const Point gx = CvProject(a + Point(h, 0), f, k1, k2, p1, p2), gy = CvProject(a + Point(0, h), f, k1, k2, p1, p2);
    const double j00 = (gx.x - g.x) / h, j01 = (gy.x - g.x) / h, j10 = (gx.y - g.y) / h, j11 = (gy.y - g.y) / h;
    // The two updates solve the 2 x 2 system by Cramer's rule. det tends to zero towards a fold,
    // where the step would blow up.
    const double ex = px.x - g.x, ey = px.y - g.y, det = j00 * j11 - j01 * j10;
    a.x += (j11 * ex - j01 * ey) / det;
    a.y += (j00 * ey - j10 * ex) / det;
  }
  (void)t;
  return a;
}

// 21 x 21 = 441 pixels, corners included. The middle one is exactly the image centre, so radius 0
// occurs in every test that uses this grid.
std::vector<Point> PixelGrid() {
  std::vector<Point> g;
  for (int i = 0; i <= 20; ++i)
    for (int j = 0; j <= 20; ++j) g.emplace_back(kW * i / 20.0, kH * j / 20.0);
  return g;
}

TEST(LensEngineTest, AgreesWithOpenCvConventions) {
  const double A = kW / kH, f = kHalfDiag;
  struct Case {
    const char* name;
    SolverLensParms parms;
    double k1, k2, p1, p2;
    bool closedIsUndistort;  // model 6: the polynomial maps image to undistorted
  };
  // The classic model counts radius in half heights, the rays in units of f. The ratio 2f / kH is
  // 2.04, so s2 is about 4.16. A quadratic of -0.04 becomes k1 = -0.166, and the quartic takes the
  // factor twice because it multiplies r^4.
  const double q = -0.04, k = 0.004, s2 = (2 * f / kH) * (2 * f / kH);
  // For models 2 and 6 coefficient 0 is k1 and 3 is k2. Coefficient 1 is p2 and coefficient 2 is
  // p1 with its sign turned, which is why -0.003 is paired with 0.003.
  const Case cases[] = {
      {"classic quadratic", ClassicLens(q, 0, 0), q * s2, 0, 0, 0, false},
      {"classic quartic", ClassicLens(q, 0, k), q * s2, k * s2 * s2, 0, 0, false},
      {"model 2", LensOf(2, {{0, -0.1}, {3, 0.02}, {1, 0.004}, {2, -0.003}}), -0.1, 0.02, 0.003, 0.004, false},
      {"model 6", LensOf(6, {{0, -0.1}, {3, 0.02}, {1, 0.004}, {2, -0.003}}), -0.1, 0.02, 0.003, 0.004, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SolverLensEng e(c.parms, A);
    int32_t valid = 0;
    for (const Point& px : PixelGrid()) {
      const Point a((px.x - kW / 2) / f, (px.y - kH / 2) / f);  // the pixel's normalised ray
      const Point prog = FromPx(px);
      const Point cvDist = CvProject(a, f, c.k1, c.k2, c.p1, c.p2);
      const Point n = CvUndistort(px, f, c.k1, c.k2, c.p1, c.p2);
      const Point cvUnd(kW / 2 + f * n.x, kH / 2 + f * n.y);
      int32_t ok = 0;
      const Point d = ToPx(e.Distort(prog, kF, &ok));
      EXPECT_EQ(ok, 1);
      // In model 6 the polynomial runs from the image to the undistorted side, so its Distort is
      // the inverse of CvProject and the expected points trade places, here and for uw below.
      const Point dw = c.closedIsUndistort ? cvUnd : cvDist;
      EXPECT_NEAR(d.x, dw.x, 1e-6) << px.x << "," << px.y;
      EXPECT_NEAR(d.y, dw.y, 1e-6) << px.x << "," << px.y;
      const Point u = ToPx(e.Undistort(prog, kF, &ok));
      // With the classic quadratic, k1 = -0.166 folds at radius 1.415, where the value is 0.943.
      // The corners at radius 1 lie past that and have no undistorted point.
      if (!ok) continue;  // beyond the fold
      ++valid;
      const Point uw = c.closedIsUndistort ? cvDist : cvUnd;
      EXPECT_NEAR(u.x, uw.x, 1e-6) << px.x << "," << px.y;
      EXPECT_NEAR(u.y, uw.y, 1e-6) << px.x << "," << px.y;
    }
    EXPECT_GT(valid, 400);
  }
}

TEST(LensEngineTest, EquidistantFisheyeAgreesWithOpenCvFisheye) {
  const double A = kW / kH;
  for (double scale : {1.0, 1.3}) {
    SCOPED_TRACE(scale);
    SolverLensEng e(LensOf(10, {{4, scale}}), A);
    // Coefficient 4 scales the fisheye radius. A larger scale fits wider angles into the same
    // image, which is a shorter focal length in pixels.
    const double f = kHalfDiag / scale;
    for (const Point& px : PixelGrid()) {
      // Undistorted side: the ray of pixel px of a perspective image with focal length kHalfDiag.
      const Point ray((px.x - kW / 2) / kHalfDiag, (px.y - kH / 2) / kHalfDiag);
      // The undistorted side is the tangent times F in half widths. y is counted in half heights,
      // so it also takes the aspect.
      const Point prog(kF * ray.x, kF * A * ray.y);
      // atan(r) / r bends the perspective radius to the angle. The centre pixel would give 0 / 0,
      // so the limit 1 stands in for it.
      const double r = std::hypot(ray.x, ray.y), s = r > 0 ? std::atan(r) / r : 1.0;
      int32_t ok = 0;
      const Point d = ToPx(e.Distort(prog, kF, &ok));
      EXPECT_EQ(ok, 1);
      EXPECT_NEAR(d.x, kW / 2 + f * s * ray.x, 1e-6);
      EXPECT_NEAR(d.y, kH / 2 + f * s * ray.y, 1e-6);
      // Distorted side: pixel px of the fisheye image back to its ray.
      const Point m((px.x - kW / 2) / f, (px.y - kH / 2) / f);
      // At a corner rd equals the scale, at most 1.3 radians. That is below pi / 2, so the tangent
      // stays finite and every pixel has a ray.
      const double rd = std::hypot(m.x, m.y), t = rd > 0 ? std::tan(rd) / rd : 1.0;
      const Point u = e.Undistort(FromPx(px), kF, &ok);
      EXPECT_EQ(ok, 1);
      // Dividing by kF gives the tangent and kHalfDiag turns it into pixels. The tolerance grows
      // with the stretch t: at a corner with scale 1.3 it is tan(1.3) / 1.3 = 2.77 times wider.
      EXPECT_NEAR(kHalfDiag * u.x / kF, kHalfDiag * t * m.x, 1e-6 * t);
      EXPECT_NEAR(kHalfDiag * u.y / (kF * A), kHalfDiag * t * m.y, 1e-6 * t);
    }
  }
}

#if ZV_HAVE_OPENCV
// OpenCV itself on the same grid: cv::projectPoints for the distorting side and
// cv::undistortPoints (to 1e-12) for the other, where OpenCV's own answer
// projects back onto the pixel.
TEST(LensEngineTest, MatchesOpenCvProjectAndUndistortPoints) {
  const double A = kW / kH, f = kHalfDiag;
  const double q = -0.04, k = 0.004, s2 = (2 * f / kH) * (2 * f / kH);
  struct Case {
    const char* name;
    SolverLensParms parms;
    double k1, k2, p1, p2;
    bool closedIsUndistort;
  };
  const Case cases[] = {
      {"classic quadratic", ClassicLens(q, 0, 0), q * s2, 0, 0, 0, false},
      {"classic quartic", ClassicLens(q, 0, k), q * s2, k * s2 * s2, 0, 0, false},
      {"model 2", LensOf(2, {{0, -0.1}, {3, 0.02}, {1, 0.004}, {2, -0.003}}), -0.1, 0.02, 0.003, 0.004, false},
      {"model 6", LensOf(6, {{0, -0.1}, {3, 0.02}, {1, 0.004}, {2, -0.003}}), -0.1, 0.02, 0.003, 0.004, true},
  };
  const cv::Matx33d K(f, 0, kW / 2, 0, f, kH / 2, 0, 0, 1);
  // Serves as both rotation and translation, so the rays are already in the camera's frame and
  // only K and the distortion act on them.
  const cv::Vec3d zero(0, 0, 0);
  std::vector<cv::Point2d> pixels;
  std::vector<cv::Point3d> rays;
  for (const Point& px : PixelGrid()) {
    pixels.emplace_back(px.x, px.y);
    rays.emplace_back((px.x - kW / 2) / f, (px.y - kH / 2) / f, 1.0);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const cv::Vec4d D(c.k1, c.k2, c.p1, c.p2);
    std::vector<cv::Point2d> projected, undistorted, back;
    cv::projectPoints(rays, zero, zero, K, D, projected);
    // Passing K again as the last matrix returns pixels; without it the points would come back
    // normalised. noArray leaves out any rectifying rotation.
    cv::undistortPoints(pixels, undistorted, K, D, cv::noArray(), K,
                        cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 1000, 1e-12));
    std::vector<cv::Point3d> undRays;
    for (const cv::Point2d& u : undistorted) undRays.emplace_back((u.x - kW / 2) / f, (u.y - kH / 2) / f, 1.0);
    cv::projectPoints(undRays, zero, zero, K, D, back);
    SolverLensEng e(c.parms, A);
    int32_t compared = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
      const Point prog = FromPx(Point(pixels[i].x, pixels[i].y));
      const cv::Point2d& cvDist = projected[i];
      // OpenCV inverts by iteration and may stop away from a solution. Its answer serves as a
      // reference only if projecting it again lands within 1e-8 pixel of where it started.
      const bool cvSettled = std::hypot(back[i].x - pixels[i].x, back[i].y - pixels[i].y) < 1e-8;
      int32_t ok = 0;
      const Point d = ToPx(e.Distort(prog, kF, &ok));
      const Point u = ToPx(e.Undistort(prog, kF, &ok));
      // The closed direction needs no iteration, so it is compared at every pixel, before the
      // filters below, and always with the projected points.
      const Point& closed = c.closedIsUndistort ? u : d;
      EXPECT_NEAR(closed.x, cvDist.x, 1e-6) << pixels[i].x << "," << pixels[i].y;
      EXPECT_NEAR(closed.y, cvDist.y, 1e-6) << pixels[i].x << "," << pixels[i].y;
      if (!cvSettled) continue;
      e.Undistort(prog, kF, &ok);
      // For model 6 the inverse is Distort and its flag is not consulted here;
      // AgreesWithOpenCvConventions expects it to be valid over this same grid.
      if (!c.closedIsUndistort && !ok) continue;  // beyond the fold
      const Point& inverse = c.closedIsUndistort ? d : u;
      ++compared;
      EXPECT_NEAR(inverse.x, undistorted[i].x, 1e-6) << pixels[i].x << "," << pixels[i].y;
      EXPECT_NEAR(inverse.y, undistorted[i].y, 1e-6) << pixels[i].x << "," << pixels[i].y;
    }
    EXPECT_GT(compared, 400);
  }
}

// cv::fisheye with no distortion terms is the equidistant model 10.
TEST(LensEngineTest, EquidistantFisheyeMatchesCvFisheye) {
  const double A = kW / kH;
  const cv::Vec4d D(0, 0, 0, 0);
  const cv::Vec3d zero(0, 0, 0);
  // The camera of the undistorted image. Its focal length stays at kHalfDiag for both scales,
  // while K carries the fisheye's own f, so only the distorted side changes with the scale.
  const cv::Matx33d P(kHalfDiag, 0, kW / 2, 0, kHalfDiag, kH / 2, 0, 0, 1);
  for (double scale : {1.0, 1.3}) {
    SCOPED_TRACE(scale);
    const double f = kHalfDiag / scale;
    const cv::Matx33d K(f, 0, kW / 2, 0, f, kH / 2, 0, 0, 1);
    std::vector<cv::Point2d> pixels, projected, undistorted;
    std::vector<cv::Point3d> rays;
    for (const Point& px : PixelGrid()) {
      pixels.emplace_back(px.x, px.y);
      rays.emplace_back((px.x - kW / 2) / kHalfDiag, (px.y - kH / 2) / kHalfDiag, 1.0);
    }
    cv::fisheye::projectPoints(rays, projected, zero, zero, K, D);
    cv::fisheye::undistortPoints(pixels, undistorted, K, D, cv::noArray(), P);
    SolverLensEng e(LensOf(10, {{4, scale}}), A);
    for (size_t i = 0; i < pixels.size(); ++i) {
      int32_t ok = 0;
      // Undistorted side in program units: the ray scaled by kF (and the aspect in y).
      const Point prog(kF * rays[i].x, kF * A * rays[i].y);
      const Point d = ToPx(e.Distort(prog, kF, &ok));
      EXPECT_EQ(ok, 1);
      EXPECT_NEAR(d.x, projected[i].x, 1e-6);
      EXPECT_NEAR(d.y, projected[i].y, 1e-6);
      // Rays far outside the perspective image are compared relative to their size.
      const Point r = e.Undistort(FromPx(Point(pixels[i].x, pixels[i].y)), kF, &ok);
      const Point u(kW / 2 + kHalfDiag * r.x / kF, kH / 2 + kHalfDiag * r.y / (kF * A));
      EXPECT_EQ(ok, 1);
      // A corner at scale 1.3 lands tan(1.3) = 3.6 half-diagonals from the centre, which allows
      // 3.6e-6 pixel. Points within one half-diagonal keep the plain 1e-6.
      const double tol = 1e-6 * std::max(1.0, std::hypot(undistorted[i].x - kW / 2, undistorted[i].y - kH / 2) / kHalfDiag);
      EXPECT_NEAR(u.x, undistorted[i].x, tol);
      EXPECT_NEAR(u.y, undistorted[i].y, tol);
    }
  }
}
#endif

TEST(LensEngineTest, EdgeBoundsAndSetupAgain) {
  SolverLensEng e(LensOf(2, {}), kAspect);
  // The order is min x, min y, max x, max y. The box starts inside out, so that the first point of
  // the edge can set all four sides.
  double box[4] = {1e30, 1e30, -1e30, -1e30};
  e.DistortEdgeBounds(-1, -1, 1, -1, kF, box);
  EXPECT_EQ(box[0], -1.0);
  EXPECT_EQ(box[1], -1.0);
  EXPECT_LT(box[2], 1.0);  // the end point belongs to the next edge
  // Barrel distortion pulls the edge midpoints in; undistort pushes them out.
  e.Setup(LensOf(2, {{0, -0.1}}), kAspect);
  double d[4] = {1e30, 1e30, -1e30, -1e30}, u[4] = {1e30, 1e30, -1e30, -1e30};
  // The edge starts at the corner (-1, 1), at half-diagonal radius 1. The factor there is 1 - 0.1,
  // so y falls to 0.9 and the lower bound must come out under 1.
  e.DistortEdgeBounds(-1, 1, 1, 1, kF, d);
  e.UndistortEdgeBounds(-1, 1, 1, 1, kF, u);
  EXPECT_LT(d[1], 1.0);
  EXPECT_GT(u[3], 1.0);
  // An unknown model is an internal error; the engine then passes points through.
  SolverLensParms bad;
  // The models run from 1 to 12, so 13 is the first number past the end.
  bad.model = 13;
  EXPECT_ZV_ASSERT(e.Setup(bad, kAspect), "0");
}

}  // namespace
