// The corner pin: corners and zero w, unpinning against pinning on random convex
// quads, the bisection alone, a singular Jacobian, and the flattened sizes.
#include "planar/zcornerpin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// Corners are stored as x, y, w triples in the order of the unit corners (0,0), (1,0), (0,1),
// (1,1), so corner k starts at index 3 * k. Here each w is 1 and the numbers are the image points
// themselves.
const double kQuad2D[12] = {-0.6, -0.5, 1.0, 0.55, -0.62, 1.0, -0.5, 0.45, 1.0, 0.6, 0.58, 1.0};
// In this quad x and y are already multiplied by w: the first corner (-0.9, -0.8, 2.0) stands for
// the point (-0.45, -0.4).
const double kQuadH[12] = {-0.9, -0.8, 2.0, 0.5, -0.55, 1.1, -0.3, 0.35, 0.8, 0.45, 0.4, 0.9};

TEST(PlnPinPointTest, UnitCornersGiveTheCorners) {
  const double uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (int homog = 0; homog < 2; ++homog) {
    const double* c = homog ? kQuadH : kQuad2D;
    for (int k = 0; k < 4; ++k) {
      double p[2];
      // The call returns its output pointer, which lets pinning and unpinning be nested in one
      // expression further down.
      EXPECT_EQ(PlnPinPoint(p, uv[k], c, homog), p);
      EXPECT_DOUBLE_EQ(p[0], c[3 * k] / (homog ? c[3 * k + 2] : 1.0)) << homog << k;
      EXPECT_DOUBLE_EQ(p[1], c[3 * k + 1] / (homog ? c[3 * k + 2] : 1.0)) << homog << k;
    }
  }
  // Interpolated w of 0 at the middle of the top edge maps to the origin; w ignored
  // without homog.
  const double c[12] = {-0.5, -0.5, 1.0, 0.5, -0.5, -1.0, -0.5, 0.5, 1.0, 0.5, 0.5, 1.0};
  // Halfway between w = 1 and w = -1 the interpolated w is exactly 0, so a plain division would
  // not be finite.
  const double mid[2] = {0.5, 0.0};
  double p[2];
  PlnPinPoint(p, mid, c, 1);
  EXPECT_EQ(p[0], 0.0);
  EXPECT_EQ(p[1], 0.0);
  PlnPinPoint(p, mid, c, 0);
  EXPECT_DOUBLE_EQ(p[0], 0.0);
  EXPECT_DOUBLE_EQ(p[1], -0.5);
  const double bilinear[2] = {0.25, 0.75};
  PlnPinPoint(p, bilinear, kQuad2D, 0);
  // x is interpolated along the top and bottom edges first, then between them: top = -0.3125, bot
  // = -0.225, and v = 0.75 gives -0.246875.
  const double top = -0.6 + 0.25 * 1.15, bot = -0.5 + 0.25 * 1.1;
  EXPECT_NEAR(p[0], top + 0.75 * (bot - top), 1e-15);
}

TEST(PlnUnpinPointTest, InvertsPinningOnRandomConvexQuads) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> jit(-0.25, 0.25), w(0.6, 1.6), in(0.0, 1.0), out(-0.4, 1.4);
  // A jitter of at most 0.25 on 0.6 holds each coordinate's magnitude within 0.35 to 0.85, so a
  // corner never leaves its quadrant and the quad stays convex.
  for (int trial = 0; trial < 400; ++trial) {
    const int homog = trial & 1;
    const double base[4][2] = {{-0.6, -0.6}, {0.6, -0.6}, {-0.6, 0.6}, {0.6, 0.6}};
    double c[12];
    for (int k = 0; k < 4; ++k) {
      // Multiplying x and y by the drawn w leaves the image point unchanged after the division; w
      // stays positive, so no corner passes through zero w.
      const double wk = homog ? w(rng) : 1.0;
      c[3 * k] = (base[k][0] + jit(rng)) * wk;
      c[3 * k + 1] = (base[k][1] + jit(rng)) * wk;
      c[3 * k + 2] = wk;
    }
    // Four trials in a row cover flat and homogeneous quads, first with uv inside the unit square,
    // then with uv drawn from -0.4 to 1.4, which can lie outside the quad.
    const double uv[2] = {trial % 4 < 2 ? in(rng) : out(rng), trial % 4 < 2 ? in(rng) : out(rng)};
    double p[2], back[2];
    PlnPinPoint(p, uv, c, homog);
    EXPECT_EQ(PlnUnpinPoint(back, p, c, homog), back);
    ASSERT_NEAR(back[0], uv[0], 1e-9) << trial;
    ASSERT_NEAR(back[1], uv[1], 1e-9) << trial;
  }
  const double mid[2] = {0.5, 0.5};
  double p[2], back[2];
  PlnUnpinPoint(back, PlnPinPoint(p, mid, kQuadH, 1), kQuadH, 1);
  EXPECT_NEAR(back[0], 0.5, 1e-12);
  EXPECT_NEAR(back[1], 0.5, 1e-12);
}

// The bracket runs from -1 to 2, so ten halvings leave a width of 3 / 1024, which is the error
// allowed on each axis. The drawn uv stay within -0.95 to 1.95, inside that bracket.
TEST(PlnUnpinPointTest, BisectionAloneComesWithin3Over1024OnRectangles) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> pos(-0.9, 0.9), in(-0.95, 1.95);
  for (int trial = 0; trial < 200; ++trial) {
    double x0 = pos(rng), x1 = pos(rng), y0 = pos(rng), y1 = pos(rng);
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    // Thin rectangles are skipped, so fewer than 200 trials may reach the checks.
    if (x1 - x0 < 0.05 || y1 - y0 < 0.05) continue;
    const double c[12] = {x0, y0, 1, x1, y0, 1, x0, y1, 1, x1, y1, 1};
    const double uv[2] = {in(rng), in(rng)};
    // On an upright rectangle u depends on x alone and v on y alone, so the target is computed
    // without PlnPinPoint. With every w at 1, the alternating homog flag must not change the
    // answer.
    const double t[2] = {x0 + uv[0] * (x1 - x0), y0 + uv[1] * (y1 - y0)};
    double got[2];
    // The last argument, 0, turns off the refinement after the bisection; the other tests leave it
    // at its default.
    PlnUnpinPoint(got, t, c, trial & 1, 0);
    EXPECT_LE(std::fabs(got[0] - uv[0]), 3.0 / 1024) << trial;
    EXPECT_LE(std::fabs(got[1] - uv[1]), 3.0 / 1024) << trial;
  }
}

TEST(PlnUnpinPointTest, SingularJacobianKeepsTheBisectionAnswer) {
  // Every corner the same point: each sign test is 0, so both brackets close from
  // above and the tenth middle is -1 + 3 / 1024.
  const double c[12] = {0.2, 0.1, 1, 0.2, 0.1, 1, 0.2, 0.1, 1, 0.2, 0.1, 1};
  const double t[2] = {0.5, -0.3};
  for (int homog = 0; homog < 2; ++homog) {
    double got[2];
    PlnUnpinPoint(got, t, c, homog);
    // Exact equality is sound here because -1 + 3 / 1024 has an exact binary value.
    EXPECT_EQ(got[0], -1.0 + 3.0 / 1024);
    EXPECT_EQ(got[1], -1.0 + 3.0 / 1024);
  }
}

// Normalised coordinate of pixel centre col in a frame n pixels across.
double Norm(double col, double n) { return (col + 0.5) * 2.0 / n - 1.0; }

// A size is the edge between pixel centres, times the scale, plus 1, rounded. Columns 0 to 1919
// are 1919 apart and give 1920. With scale 0.5 an edge of 99.4 gives 49.7 + 1 = 50.7, hence 51;
// scaling after adding the 1 would give 50.
TEST(PlnRectSizeTest, SizesInSquarePixels) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // Pixel centres of a 1920 x 1080 grid: the corner columns 0 and 1919, rows 0 and 1079.
  const double l = Norm(0, 1920), r = Norm(1919, 1920), t = Norm(0, 1080), b = Norm(1079, 1080);
  const std::vector<double> full = {l, t, 1, r, t, 1, l, b, 1, r, b, 1};
  // Homogeneous, scaled by w = 2 (the same image points).
  const std::vector<double> fullH = {2 * l, 2 * t, 2, 2 * r, 2 * t, 2, 2 * l, 2 * b, 2, 2 * r, 2 * b, 2};
  // Edges of 99.4 and 49.6 pixels in a 1000 x 500 frame with square pixels.
  const double a0 = Norm(10, 1000), a1 = Norm(109.4, 1000), v0 = Norm(20, 500), v1 = Norm(69.6, 500);
  // In the tall case, 1000 x 1000 at aspect 0.5, the height is measured on 1000 / 0.5 = 2000 rows:
  // 49.6 of 500 rows becomes 198.4, plus 1 is 199.4, hence 199.
  const std::vector<double> small = {a0, v0, 1, a1, v0, 1, a0, v1, 1, a1, v1, 1};
  const std::vector<double> same = {0.1, 0.2, 1, 0.1, 0.2, 1, 0.1, 0.2, 1, 0.1, 0.2, 1};
  const std::vector<double> huge = {-1e300, 0, 1, 1e300, 0, 1, -1e300, 1e300, 1, 1e300, 1e300, 1};
  // Coordinates that are not numbers must end at the smallest size, 1 x 1, while huge and infinite
  // edges stop at PLN_MAX_RECT.
  const std::vector<double> nans(12, nan);
  const std::vector<double> infs = {0, 0, 1, inf, 0, 1, 0, inf, 1, inf, inf, 1};
  struct Case {
    const char* name;
    int W, H;
    double aspect;
    const std::vector<double>* c;
    int homog;
    double scale;
    int wantW, wantH;
  } cases[] = {
      {"1920 x 1080 at 16/9", 1920, 1080, 16.0 / 9, &full, 0, 1.0, 1920, 1080},
      {"homogeneous", 1920, 1080, 16.0 / 9, &fullH, 1, 1.0, 1920, 1080},
      {"1440 x 1080 at 16/9 measures 1920 wide", 1440, 1080, 16.0 / 9, &full, 0, 1.0, 1920, 1080},
      {"a square picture measures in its height", 1920, 1080, 1.0, &full, 0, 1.0, 1080, 1080},
      {"a tall picture measures in its width", 1000, 1000, 0.5, &small, 0, 1.0, 100, 199},
      {"square pixels keep the size", 1000, 500, 2.0, &small, 0, 1.0, 100, 51},
      {"W aspect equal to H", 500, 1000, 2.0, &small, 0, 1.0, 51, 100},
      {"scale", 1000, 500, 2.0, &small, 0, 0.5, 51, 26},
      {"coincident corners", 1920, 1080, 16.0 / 9, &same, 0, 1.0, 1, 1},
      {"huge corners", 1920, 1080, 16.0 / 9, &huge, 0, 1.0, PLN_MAX_RECT, PLN_MAX_RECT},
      {"not finite", 1920, 1080, 16.0 / 9, &nans, 1, 1.0, 1, 1},
      {"infinite corners", 1920, 1080, 16.0 / 9, &infs, 0, 1.0, PLN_MAX_RECT, PLN_MAX_RECT},
      {"huge scale", 1920, 1080, 16.0 / 9, &full, 0, 1e12, PLN_MAX_RECT, PLN_MAX_RECT},
  };
  for (const Case& tc : cases) {
    // The start value -7 is no valid size, so an output left unwritten fails the comparison. The
    // return value is 1 even for the corners that are not finite.
    int32_t w = -7, h = -7;
    EXPECT_EQ(PlnRectSize(tc.W, tc.H, tc.aspect, tc.c->data(), tc.homog, tc.scale, &w, &h), 1);
    EXPECT_EQ(w, tc.wantW) << tc.name;
    EXPECT_EQ(h, tc.wantH) << tc.name;
  }
}

}  // namespace
