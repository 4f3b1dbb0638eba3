// Edge detection and corner features on synthetic frames with known corners.
#include "imaging/edges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/cpufeat.h"
#include "support/expect_assert.h"

#if ZV_HAVE_OPENCV
#include "support/cvpeer.h"
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Pt {
  double x, y;
};

// Even-odd inside test over any number of closed polygons.
bool Inside(const std::vector<std::vector<Pt>>& polys, double x, double y) {
  bool in = false;
  // The toggle is shared by all polygons, so a point inside two polygons of one set counts as
  // outside. Comparing both ends with the same strict > counts a vertex lying exactly on the scan
  // line once, and skips horizontal sides, so the division by the y difference cannot be by zero.
  // An empty polygon adds nothing, since i < 0 fails at once.
  for (const auto& p : polys)
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
      if ((p[i].y > y) != (p[j].y > y) && x < (p[j].x - p[i].x) * (y - p[i].y) / (p[j].y - p[i].y) + p[i].x) in = !in;
  return in;
}

// One flat grey shape in 16-bit pixel units. Its polygons combine by the even-odd rule, while
// separate layers paint over each other in list order.
struct Layer {
  std::vector<std::vector<Pt>> polys;
  double value;
};

// Anti-aliased rendering (8 x 8 samples per pixel, pixel centres at integers):
// each sample takes the value of the last layer containing it, else lo; plus
// Gaussian noise of the given deviation.
Gray16Image* Render(int W, int H, const std::vector<Layer>& layers, double lo, double noise, uint32_t seed) {
  // The caller owns the returned image and releases it with FreeGray16Image.
  Gray16Image* img = AllocGray16Image(W, H);
  std::mt19937 rng(seed);
  // normal_distribution needs a positive deviation, so 1 stands in when noise is 0; the noise > 0
  // test further down then keeps it from being drawn.
  std::normal_distribution<double> nd(0, noise > 0 ? noise : 1);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      double sum = 0;
      for (int sy = 0; sy < 8; ++sy)
        for (int sx = 0; sx < 8; ++sx) {
          double v = lo;
          // The sample offsets run from -0.4375 to +0.4375 in steps of 0.125, symmetric about the
          // pixel centre. A rectangle side at x = 55 therefore puts four of the eight sample
          // columns of pixel 55 inside: with 20000 outside and 45000 inside, the pixel becomes
          // 32500.
          for (const Layer& l : layers)
            if (Inside(l.polys, x - 0.5 + (sx + 0.5) / 8, y - 0.5 + (sy + 0.5) / 8)) v = l.value;
          sum += v;
        }
      // Noise is added once per pixel after averaging, so its deviation is not reduced by the 64
      // samples.
      const double v = sum / 64 + (noise > 0 ? nd(rng) : 0);
      // Clamping has to come before the narrowing cast: a noisy value of -3 would otherwise wrap
      // to 65533.
      img->pixels[y * img->stride + x] = static_cast<uint16_t>(std::clamp(std::lround(v), 0L, 65535L));
    }
  return img;
}

// Runs the whole detector in its required order and keeps the finder alive, so that a test can
// inspect maps, edges and junctions afterwards. Each step works on what the previous one left in
// f.
struct Detect {
  EdgeFinder f;
  void Go(const Gray16Image& img, const EdgeSettings& s = {}, int depth = 1) {
    // Kernel sizes are made odd, so a setting of 100 runs as 101. Init and ComputeEdgeGradient
    // must be given the same sizes; here the window is square.
    const int w = s.ejsize | 1;
    f.Init(s, img, w, w);
    ComputeEdgeGradient(f, img, w, w, depth);
    TraceEdges(f);
    FindJunctions(f);
  }
};

// Corners of a w by h rectangle turned by deg about its centre, listed in order round the outline
// so that the polygon does not cross itself. For example, Rect(100, 80, 90, 60, 0) gives (55,50),
// (145,50), (145,110), (55,110).
std::vector<Pt> Rect(double cx, double cy, double w, double h, double deg) {
  const double a = deg * kPi / 180, c = std::cos(a), s = std::sin(a);
  std::vector<Pt> r;
  for (auto [u, v] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}})
    r.push_back({cx + c * u * w / 2 - s * v * h / 2, cy + s * u * w / 2 + c * v * h / 2});
  return r;
}


struct Scene {
  const char* name;
  int W, H;
  std::vector<Layer> layers;
  std::vector<Pt> corners;  // the hidden ground truth
};

std::vector<Scene> Scenes() {
  std::vector<Scene> sc;
  // SimdPathsAgree picks a scene by index and relies on this order: element 2 is the rectangle at
  // 20 degrees.
  for (double deg : {0.0, 7.0, 20.0, 33.0, 45.0, 71.0}) {
    auto r = Rect(100, 80, 90, 60, deg);
    sc.push_back({"rotated rectangle", 200, 160, {{{r}, 45000}}, r});
  }
  const std::vector<Pt> tri = {{40, 130}, {150, 120}, {70, 30}};
  sc.push_back({"triangle", 200, 160, {{{tri}, 40000}}, tri});
  const std::vector<Pt> quad = {{30, 40}, {160, 25}, {170, 120}, {50, 135}};
  sc.push_back({"quadrilateral", 200, 160, {{{quad}, 12000}}, quad});
  // L: an outline with one inner (concave) corner.
  const std::vector<Pt> ell = {{40, 30}, {80, 30}, {80, 100}, {150, 100}, {150, 135}, {40, 135}};
  // The concave corner, (80,100), is expected as a junction just like the five convex ones.
  sc.push_back({"L", 200, 160, {{{ell}, 45000}}, ell});
  // T: a bright stem meeting a darker bar; besides the outline's corners, the
  // stem's sides end on the bar's lower edge.
  const std::vector<Pt> bar = {{30, 30}, {170, 30}, {170, 65}, {30, 65}};
  const std::vector<Pt> stem = {{85, 65}, {120, 65}, {120, 140}, {85, 140}};
  // Stem and bar only touch, along y = 65, so neither hides the other. The three grey levels in
  // the test differ by 16000 between ground and bar and again between bar and stem, which makes
  // the bar's lower edge visible along its full length.
  sc.push_back({"T", 200, 160, {{{bar}, 36000}, {{stem}, 52000}},
                {{30, 30}, {170, 30}, {170, 65}, {30, 65}, {85, 65}, {120, 65}, {120, 140}, {85, 140}}});
  return sc;
}

// Junctions of noisy anti-aliased shapes against their true corners.
TEST(EdgeCorners, JunctionsLieOnTheTrueCorners) {
  // The scenes hold 45 corners (24 from rectangles, then 3, 4, 6 and 8), so three seeds make 135.
  // Each frame is checked both ways: every corner needs a junction, and every junction needs a
  // corner.
  int corners = 0, found = 0, junctions = 0, falseCorners = 0;
  for (const Scene& sc : Scenes()) {
    for (uint32_t seed : {1u, 2u, 3u}) {
      Gray16Image* img = Render(sc.W, sc.H, sc.layers, 20000, 400, seed);
      Detect d;
      d.Go(*img);
      for (const Pt& c : sc.corners) {
        ++corners;
        bool hit = false;
        // Several junctions near one corner still make a single hit, so found cannot exceed
        // corners.
        for (const EdgeJunction& j : d.f.junctions) hit |= std::hypot(j.x - c.x, j.y - c.y) <= 1.0;
        found += hit;
        // ADD_FAILURE records the miss without leaving the test, so the remaining scenes still run
        // and the totals are printed.
        if (!hit) ADD_FAILURE() << sc.name << " seed " << seed << ": no junction at " << c.x << "," << c.y;
      }
      for (const EdgeJunction& j : d.f.junctions) {
        ++junctions;
        double best = 1e9;
        for (const Pt& c : sc.corners) best = std::min(best, std::hypot(j.x - c.x, j.y - c.y));
        if (best > 1.0) {
          ++falseCorners;
          ADD_FAILURE() << sc.name << " seed " << seed << ": junction at " << j.x << "," << j.y << " off by " << best;
        }
        EXPECT_NE(j.edge1, j.edge2);
        // The ids must ascend, so a pair of edges is reported in one fixed order.
        EXPECT_LT(j.edge1->id, j.edge2->id);
      }
      FreeGray16Image(img);
    }
  }
  std::printf("corners %d, found within 1 px %d (recall %.3f); junctions %d, false %d\n", corners, found,
              double(found) / corners, junctions, falseCorners);
}

#if ZV_HAVE_OPENCV
// Traced edge points against OpenCV's Canny on the same noisy shapes: a point
// counts as on an edge when a Canny pixel lies within one pixel of it.
TEST(EdgeCorners, TracedPointsLieOnCannyEdges) {
  int64_t points = 0, on = 0;
  for (const Scene& sc : Scenes()) {
    for (uint32_t seed : {1u, 2u}) {
      Gray16Image* img = Render(sc.W, sc.H, sc.layers, 20000, 400, seed);
      Detect d;
      d.Go(*img);
      std::vector<uint8_t> near;
      cvpeer::CannyNear(img->pixels, sc.W, sc.H, img->stride, 1.0, 20, 50, 1, near);
      int64_t scenePoints = 0, sceneOn = 0;
      for (const auto& e : d.f.edges)
        for (const EdgePoint& p : e->points) {
          const int x = int(std::lround(p.x)), y = int(std::lround(p.y));
          ++scenePoints;
          // The range checks come first and short-circuit, so a point that rounds to a place
          // outside the frame counts as a miss instead of indexing near. That map has sc.W entries
          // per row, not the image's stride.
          sceneOn += x >= 0 && y >= 0 && x < sc.W && y < sc.H && near[size_t(y) * sc.W + x] != 0;
        }
      // Without this check a scene with no traced points would pass the share test below, as 0 >=
      // 0.
      EXPECT_GT(scenePoints, 0) << sc.name;
      EXPECT_GE(sceneOn, scenePoints * 95 / 100) << sc.name << " seed " << seed;
      points += scenePoints, on += sceneOn;
      FreeGray16Image(img);
    }
  }
  std::printf("traced points %lld, on Canny edges %lld (share %.4f)\n", static_cast<long long>(points),
              static_cast<long long>(on), double(on) / double(points));
}
#endif

TEST(EdgeCorners, ParallelLinesGiveNoJunction) {
  for (double deg : {0.0, 20.0, 90.0}) {
    // Long stripes crossing the whole frame.
    const double nx = -std::sin(deg * kPi / 180) * 20, ny = std::cos(deg * kPi / 180) * 20;
    // The stripes reach 300 pixels either way from their centres while a frame corner is about 128
    // from the middle, so their ends fall outside the picture and no real corner is visible. At 0
    // degrees they cover y from 90 to 110 and from 50 to 70.
    const std::vector<Pt> a = Rect(100 + nx, 80 + ny, 600, 20, deg), b = Rect(100 - nx, 80 - ny, 600, 20, deg);
    Gray16Image* img = Render(200, 160, {{{a, b}, 45000}}, 20000, 400, 9);
    Detect d;
    d.Go(*img);
    // Two stripes have four borders. The test asks for at least four chains, so a border traced in
    // several pieces also passes.
    EXPECT_GE(d.f.edges.size(), 4u) << deg;
    EXPECT_EQ(d.f.junctions.size(), 0u) << deg;
    FreeGray16Image(img);
  }
}

// A step edge: gradient direction across it (0 rising to the right, 64 rising
// downward, 128 and 192 the other way), and each edge point on the step (the
// starting pixel is kept whole, so within half a pixel).
TEST(EdgeGradient, StepEdgeDirection) {
  struct Case {
    bool vertical;
    bool rising;
    int dir;
  } cases[] = {{true, true, 0}, {true, false, 128}, {false, true, 64}, {false, false, 192}};
  for (const Case& c : cases) {
    Gray16Image* img = AllocGray16Image(80, 60);
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 80; ++x) {
        // The change falls between pixels 39 and 40, or rows 29 and 30, which puts the ideal edge
        // at 39.5 or 29.5.
        const bool past = c.vertical ? x >= 40 : y >= 30;
        // Comparing the two flags swaps the sides for a falling step: with rising false, row 29
        // gives false == false and is bright, and row 30 is dark.
        img->pixels[y * img->stride + x] = past == c.rising ? 50000 : 10000;
      }
    for (int depth : {0, 1}) {
      Detect d;
      d.Go(*img, {}, depth);
      int strong = 0;
      // The finder's maps are packed at frame width, unlike the image rows, which are addressed
      // through stride.
      for (int i = 0; i < 80 * 60; ++i)
        if (d.f.mag[i] >= d.f.threshold) {
          ++strong;
          // Vertical steps exactly; horizontal ones within one unit where the
          // floored products of the derivative taps on flat rows leave a small Gx.
          const int diff = (d.f.dir[i] - c.dir) & 255;
          if (c.vertical) {
            ASSERT_EQ(d.f.dir[i], c.dir) << i;
          } else {
            ASSERT_TRUE(diff <= 1 || diff == 255) << i << " " << int(d.f.dir[i]);
          }
        }
      // Makes sure the direction checks in the loop ran on at least one pixel.
      EXPECT_GT(strong, 0);
      ASSERT_EQ(d.f.edges.size(), 1u);
      for (const EdgePoint& p : d.f.edges[0]->points) EXPECT_NEAR(c.vertical ? p.x : p.y, c.vertical ? 39.5 : 29.5, 0.501);
      EXPECT_EQ(d.f.junctions.size(), 0u);
    }
    FreeGray16Image(img);
  }
}

TEST(EdgeGradient, GaussTaps) {
  struct Case {
    int n, depth, taps;
  } cases[] = {{7, 0, 23}, {7, 1, 23}, {3, 0, 13}, {3, 2, 11}, {15, 0, 43}, {15, 3, 45}};
  for (const Case& c : cases) {
    for (bool deriv : {false, true}) {
      // MakeGaussKernel16 takes the size by reference and replaces it with the number of taps, so
      // a copy is passed to leave the case intact. The count depends on depth too: size 3 gives 13
      // taps at depth 0 and 11 at depth 2.
      int n = c.n;
      const std::vector<int16_t> t = MakeGaussKernel16(n, c.depth, deriv);
      ASSERT_EQ(n, c.taps) << c.n << " " << c.depth;
      ASSERT_EQ(static_cast<int>(t.size()), n);
      int sum = 0, mx = 0;
      for (int i = 0; i < n; ++i) {
        // The derivative kernel must be antisymmetric, which also forces its middle tap to zero;
        // the smoothing kernel must be symmetric.
        EXPECT_EQ(t[i], deriv ? -t[n - 1 - i] : t[n - 1 - i]);
        sum += std::abs(t[i]);
        mx = std::max(mx, std::abs(int{t[i]}));
      }
      EXPECT_LE(sum, 32767 + n);
      // The taps either use up the weight of 32767, with one unit of slack per tap, or the largest
      // one already sits at the 16-bit limit. For 23 taps the sum may lie between 32744 and 32790.
      EXPECT_TRUE(sum >= 32767 - n || mx == 32767);
      if (deriv) {
        EXPECT_GT(t[n / 2 + 1], 0);  // increasing to the right gives positive
      }
    }
  }
}

// The fixed-point gradient against a double-precision separable convolution with
// the same taps. Each product is floored (error below one unit), so the horizontal
// pass is off by less than Nx units and the vertical pass adds that times the
// vertical taps' weight plus less than Ny units.
TEST(EdgeGradient, MatchesDoubleConvolution) {
  const int W = 90, H = 70;
  Gray16Image* img = Render(W, H, {{{Rect(45, 35, 50, 30, 25)}, 50000}}, 15000, 2000, 4);
  Detect d;
  const int w = 7;
  d.f.Init({}, *img, w, w);
  ComputeEdgeGradient(d.f, *img, w, w, 1);
  // Each call overwrites its size argument, so the two kernels need separate variables that both
  // start from w. Both come out at 23 taps, which lets the loops below index hd and hs with the
  // same n.
  int n = w, n2 = w;
  const auto hd = MakeGaussKernel16(n, 1, true), hs = MakeGaussKernel16(n2, 1, false);
  // Half the taps, 11 here, is the border where the kernel would overhang the frame; the maps must
  // hold zero there.
  const int b = n / 2;
  double vsum = 0;
  for (int16_t t : hs) vsum += std::abs(t);
  // With 23 taps and a weight near 32767 this is about 11.5 + 23 + 1, or 35.5 units for each
  // gradient component.
  const double bound = n * vsum / 65536 + n + 1;
  int checkedDir = 0;
  double worst = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const int i = y * W + x;
      if (x < b || x >= W - b || y < b || y >= H - b) {
        ASSERT_EQ(d.f.mag[i], 0);
        ASSERT_EQ(d.f.dir[i], 0);
        continue;
      }
      double gx = 0, gy = 0;
      for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k) {
          // Subtracting 32768 centres the pixels on zero. It does not shift gx or gy beyond double
          // rounding, because the antisymmetric derivative taps cancel any constant.
          const double v = img->pixels[(y - b + j) * img->stride + (x - b + k)] - 32768.0;
          gx += hs[j] / 65536.0 * hd[k] / 65536.0 * v;
          gy += hd[j] / 65536.0 * hs[k] / 65536.0 * v;
        }
      const double m = std::hypot(gx, gy);
      // Both components may be off by bound at once, which moves the magnitude by up to 1.42 times
      // bound; 1.5 covers that and the final rounding.
      ASSERT_NEAR(d.f.mag[i], m, bound * 1.5) << x << "," << y;
      worst = std::max(worst, std::fabs(d.f.mag[i] - m));
      // Weak gradients have no stable angle. Above 3000 an error of about 50 units turns the
      // vector by less than 0.7 of a direction unit, so the rounded byte can differ by one at
      // most.
      if (m > 3000) {
        ++checkedDir;
        // A full turn is 256 units, and the mask folds negative angles: a gradient pointing
        // straight up gives -64, which becomes 192.
        const int want = static_cast<int>(std::lround(std::atan2(gy, gx) * 128 / kPi)) & 255;
        const int diff = (d.f.dir[i] - want) & 255;
        ASSERT_TRUE(diff <= 1 || diff >= 255) << x << "," << y << " " << int(d.f.dir[i]) << " vs " << want;
      }
    }
  EXPECT_GT(checkedDir, 100);
  std::printf("gradient magnitude: largest deviation %.2f units (bound %.2f)\n", worst, bound * 1.5);
  FreeGray16Image(img);
}

TEST(EdgeGradient, DirectionByteEqualsRoundedArcTangent) {
  std::mt19937 rng(17);
  // A failed ASSERT returns from the lambda only, so the pairs after it are still checked.
  auto check = [](int gx, int gy) {
    const int want = static_cast<int>(std::lround(std::atan2(gy, gx) * 128 / kPi)) & 255;
    ASSERT_EQ(EdgeDirection(gx, gy), want) << gx << "," << gy;
  };
  for (int gx = -300; gx <= 300; ++gx)
    for (int gy = -300; gy <= 300; ++gy) check(gx, gy);
  for (int i = 0; i < 3000000; ++i) {
    const int gx = static_cast<int>(rng() % 65536) - 32768, gy = static_cast<int>(rng() % 65536) - 32768;
    check(gx, gy);
    // Shifting gx right by 0 to 11 bits makes it small beside gy, which tests directions close to
    // vertical that uniform pairs seldom reach.
    check(gx >> (i % 12), gy);
  }
  // The ends of the 16-bit range, on the axes and diagonals. For v = -32768 the last call passes
  // 32768, one above that range.
  for (int v : {32767, -32768}) check(v, v), check(v, 0), check(0, v), check(v, -v);
}

// The AVX2 and SSE row kernels give identical maps, edges and junctions.
TEST(EdgeGradient, SimdPathsAgree) {
  if (!(DetectCpuFeatures() & CPU_AVX2)) GTEST_SKIP() << "no AVX2";
  const Scene sc = Scenes()[2];
  // The enlarged frame is 213 pixels wide, not a multiple of 8 or 16, so the rows also have a
  // remainder after whole vectors.
  Gray16Image* img = Render(sc.W + 13, sc.H + 5, sc.layers, 20000, 400, 5);
  const uint32_t saved = CpuFeatures;
  Detect a, b;
  CpuFeatures = saved | CPU_AVX2;
  a.Go(*img);
  CpuFeatures = saved & ~CPU_AVX2;
  b.Go(*img);
  // The global feature mask is restored before the first check, because a failing ASSERT leaves
  // the test early and would otherwise carry the changed mask into later tests.
  CpuFeatures = saved;
  EXPECT_EQ(a.f.mag, b.f.mag);
  EXPECT_EQ(a.f.dir, b.f.dir);
  ASSERT_EQ(a.f.junctions.size(), b.f.junctions.size());
  for (size_t i = 0; i < a.f.junctions.size(); ++i) {
    EXPECT_EQ(a.f.junctions[i].x, b.f.junctions[i].x);
    EXPECT_EQ(a.f.junctions[i].y, b.f.junctions[i].y);
  }
  FreeGray16Image(img);
}

// Frames no larger than the kernels give no edges and no junctions.
TEST(EdgeGradient, SmallFramesGiveNothing) {
  struct Case {
    int W, H, size;
  } cases[] = {{20, 20, 7}, {22, 100, 7}, {100, 22, 7}, {200, 160, 100}, {1, 1, 3}, {0, 0, 3}};
  // Size 7 needs 23 taps, so a side of 22 is one pixel too short. The 60000 contrast of the shape
  // means that an empty result comes from the frame size, not from a faint edge.
  for (const Case& c : cases) {
    const auto r = Rect(c.W / 2.0, c.H / 2.0, c.W / 2.0, c.H / 2.0, 10);
    Gray16Image* img = Render(c.W, c.H, {{{r}, 60000}}, 0, 0, 1);
    EdgeSettings s;
    s.ejsize = c.size;
    Detect d;
    d.Go(*img, s);
    EXPECT_TRUE(d.f.edges.empty()) << c.W << "x" << c.H;
    EXPECT_TRUE(d.f.junctions.empty());
    for (uint16_t m : d.f.mag) ASSERT_EQ(m, 0);
    FreeGray16Image(img);
  }
}

TEST(EdgeBlips, CornerBlipRecords) {
  EdgeFinder f;
  Gray16Image* img = AllocGray16Image(200, 100);
  f.Init({}, *img, 7, 7);
  // The junctions are built by hand, so these chains only supply addresses for the two edge
  // pointers.
  EdgeChain e1, e2;
  struct Case {
    int a1, a2;
    float x, y, strength;
    int type;
    uint16_t amp;
  } cases[] = {
      {0, 64, 10, 20, 12.4f, ((0 + 256) << 5) | 8, 12},
      {0, 200, 99.5f, 49.5f, 70000, ((25 + 256) << 5) | 0, 65535},
      {255, 4, 0, 99, 7.5f, ((0 + 256) << 5) | 1, 8},
  };
  // The expected types contain 256 << 5, which is 0x2000, the bit tested below. The amplitudes
  // cover rounding (12.4 to 12, 7.5 to 8) and the limit, where 70000 becomes 65535.
  for (const Case& c : cases) f.junctions.push_back({&e1, &e2, c.a1, c.a2, c.x, c.y, c.strength});
  std::vector<CornerBlip> list(2);  // the frame's existing blips stay first
  list[0].amplitude = 77;
  StoreCornerBlips(f, list);
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0].amplitude, 77);
  for (size_t i = 0; i < 3; ++i) {
    const CornerBlip& b = list[i + 2];
    EXPECT_EQ(b.type, cases[i].type) << i;
    EXPECT_TRUE(b.type & 0x2000);
    // Positions map from pixel centres to the range -1 to 1 over the frame: x = 10 gives 21 / 200
    // - 1 = -0.895, and x = 99.5 gives exactly the middle, 0.
    EXPECT_FLOAT_EQ(b.u, (cases[i].x + 0.5f) * 2 / 200 - 1);
    EXPECT_FLOAT_EQ(b.v, (cases[i].y + 0.5f) * 2 / 100 - 1);
    EXPECT_EQ(b.amplitude, cases[i].amp);
    EXPECT_EQ(b.size, 0);
    EXPECT_EQ(b.tracker, -1);
    EXPECT_EQ(b.previous, -1);
    EXPECT_EQ(b.following, -1);
    EXPECT_EQ(b.object, -1);
  }
  static_assert(sizeof(CornerBlip) == 32);
  FreeGray16Image(img);
}

TEST(EdgePictures, GradientAndEdgeViews) {
  const int W = 61, H = 50;  // rows of 184 bytes (183 rounded up)
  Gray16Image* img = AllocGray16Image(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) img->pixels[y * img->stride + x] = x >= 30 ? 60000 : 5000;
  EdgeSettings low;
  low.ejsatur = 0.1;  // saturates at 3277
  Detect d;
  d.Go(*img, low);
  uint8_t hdr[40];
  std::vector<uint8_t> px;
  RenderGradientView(d.f, hdr, px);
  // The header follows the layout of the Windows BITMAPINFOHEADER: size, width and height as
  // 32-bit fields, then planes at byte 12 and bits per pixel at byte 14. Copying avoids reading
  // the byte array through a misaligned pointer.
  uint32_t v32[3];
  std::memcpy(v32, hdr, 12);
  EXPECT_EQ(v32[0], 40u);
  EXPECT_EQ(v32[1], uint32_t(W));
  EXPECT_EQ(v32[2], uint32_t(H));
  EXPECT_EQ(hdr[12], 1);
  EXPECT_EQ(hdr[14], 24);
  ASSERT_EQ(px.size(), 184u * H);
  // Rows are stored bottom-up, so y = 0 is the last row, and the three bytes of a pixel are blue,
  // green, red.
  auto at = [&](int x, int y) { return px.data() + (H - 1 - y) * 184 + 3 * x; };
  // On the rising step (direction 0, saturated): pure red; far from it: black.
  ASSERT_GE(d.f.mag[20 * W + 30], d.f.saturation);
  EXPECT_EQ(at(30, 20)[2], 255);
  EXPECT_EQ(at(30, 20)[1], 0);
  EXPECT_EQ(at(30, 20)[0], 0);
  // Column 5 lies in flat image and also inside the 11 pixel border that the 23 taps leave at
  // zero.
  EXPECT_EQ(at(5, 20)[2], 0);

  // Edges: a vertical edge drawn at angle 64 or 192 (hue 0.75 or 2.25), black elsewhere.
  Gray16Image* sq = Render(120, 100, {{{Rect(60, 50, 60, 40, 0)}, 50000}}, 10000, 0, 1);
  Detect e;
  e.Go(*sq);
  ASSERT_FALSE(e.f.junctions.empty());
  // This overwrites px with a picture of another width, so the at helper above, with its fixed
  // 184-byte rows, no longer fits it.
  RenderEdgesView(e.f, hdr, px);
  const size_t rb = (3 * 120 + 3) & ~3;
  auto at2 = [&](int x, int y) { return px.data() + (99 - y) * rb + 3 * x; };
  for (const EdgeJunction& j : e.f.junctions) {
    const uint8_t* p = at2(int(std::lround(j.x)), int(std::lround(j.y)));
    EXPECT_EQ(p[0], 240);
    EXPECT_EQ(p[1], 240);
    EXPECT_EQ(p[2], 240);
  }
  // (60,50) is the centre of the rectangle, at least 20 pixels from its outline.
  EXPECT_EQ(at2(60, 50)[0] + at2(60, 50)[1] + at2(60, 50)[2], 0);
  int painted = 0;
  // This counts non-zero bytes, so one coloured pixel can add up to three.
  for (uint8_t v : px) painted += v != 0;
  EXPECT_GT(painted, 100);
  FreeGray16Image(img);
  FreeGray16Image(sq);
}

// The view's entry: the window height follows the pixel aspect; mode 6 shows edges.
TEST(EdgePictures, ViewEntryMatchesTheSteps) {
  Gray16Image* img = Render(120, 100, {{{Rect(60, 50, 60, 40, 12)}, 50000}}, 10000, 300, 2);
  // The heights fit 7 / aspect, rounded and then made odd: 3.5 goes to 4 and then 5, and 14 goes
  // to 15. An aspect of 0 keeps the width of 7.
  struct Case {
    double aspect;
    int mode, h;
  } cases[] = {{1.0, 6, 7}, {1.0, 5, 7}, {2.0, 6, 5}, {0.5, 5, 15}, {0.0, 6, 7}};
  for (const Case& c : cases) {
    uint8_t h1[40], h2[40];
    std::vector<uint8_t> p1, p2;
    RenderEdgeView({}, *img, c.aspect, 1, c.mode, h1, p1);
    EdgeFinder f;
    f.Init({}, *img, 7, c.h);
    ComputeEdgeGradient(f, *img, 7, c.h, 1);
    if (c.mode == 6) {
      TraceEdges(f);
      FindJunctions(f);
      RenderEdgesView(f, h2, p2);
    } else {
      RenderGradientView(f, h2, p2);
    }
    // Both header arrays start uninitialised, so equality needs all 40 bytes to be written on both
    // paths.
    EXPECT_EQ(std::memcmp(h1, h2, 40), 0);
    EXPECT_EQ(p1, p2) << c.aspect << " " << c.mode;
  }
  FreeGray16Image(img);
}

// Random frame sizes, settings and images: nothing read or written outside the
// maps (run under the sanitizers), junctions inside the margins.
TEST(EdgeRandom, RandomFramesAndSettings) {
  std::mt19937 rng(21);
  std::uniform_real_distribution<double> u(0, 1);
  for (int trial = 0; trial < 10000; ++trial) {
    // Sides run from 0 to 71, so empty frames and frames smaller than the kernels occur as well.
    const int W = rng() % 72, H = rng() % 72;
    Gray16Image* img = AllocGray16Image(W, H);
    // Kind 0 is pure noise, kind 1 a noisy checkerboard of 9 x 7 pixel cells, and kind 2 a smooth
    // ramp that wraps at 65536 and so gains sharp curved steps.
    const int kind = trial % 3;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        img->pixels[y * img->stride + x] = static_cast<uint16_t>(
            kind == 0 ? rng() : kind == 1 ? ((x / 9 + y / 7) % 2) * 50000 + rng() % 3000 : (x * x + y * 3) * 37);
    EdgeSettings s;
    // Sizes are 3 to 10, but every tenth trial draws from 3 to 100, where the window can exceed
    // the frame.
    s.ejsize = 3 + rng() % (trial % 10 == 0 ? 98 : 8);
    s.ejthres = u(rng) * (trial % 7 == 0 ? 0 : 0.2);
    s.ejcontr = u(rng);
    s.ejminchain = 5 + rng() % 20;
    s.ejinter = rng() % 101;
    s.ejintermarg = rng() % 101;
    s.ejcutoff = rng() % 101;
    s.ejbackup = 5 + rng() % 96;
    s.ejcurve = 5 * (rng() % 73);
    s.ejsharp = 5 * (rng() % 73);
    s.ejsatur = u(rng);
    // The height may differ from the width: ejsize 8 gives w = 9 and h = 9 or 11, and every fifth
    // trial uses a height of 1.
    const int w = s.ejsize | 1, h = trial % 5 == 0 ? 1 : (s.ejsize + rng() % 3) | 1;
    EdgeFinder f;
    f.Init(s, *img, w, h);
    ComputeEdgeGradient(f, *img, w, h, rng() % 4);
    TraceEdges(f);
    FindJunctions(f);
    for (const EdgeJunction& j : f.junctions) {
      // The finder's w and h serve as margins here. In a frame no larger than twice a margin no
      // position can satisfy this, so such a frame must have no junctions.
      ASSERT_TRUE(j.x >= f.w && j.x < W - f.w && j.y >= f.h && j.y < H - f.h) << trial;
      ASSERT_TRUE(std::isfinite(j.strength));
    }
    for (const auto& e : f.edges) ASSERT_GE(static_cast<int>(e->points.size()), s.ejminchain);
    std::vector<CornerBlip> blips;
    StoreCornerBlips(f, blips);
    for (const CornerBlip& b : blips) ASSERT_TRUE(b.u >= -1 && b.u <= 1 && b.v >= -1 && b.v <= 1);
    if (trial % 50 == 0 && W > 0 && H > 0) {
      uint8_t hdr[40];
      std::vector<uint8_t> px;
      RenderGradientView(f, hdr, px);
      RenderEdgesView(f, hdr, px);
    }
    // The destructor of f still runs at the end of the iteration, so Free must leave the finder in
    // a state that can be destroyed.
    f.Free();
    FreeGray16Image(img);
  }
}

}  // namespace
