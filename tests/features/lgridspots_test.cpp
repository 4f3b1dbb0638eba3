/*
 * Checks the lens grid spot finder against charts whose true points are known by formula. Render()
 * samples a chart through ToChart(), and the main test takes its expected positions from
 * ToPixel(), so the two must stay inverses or the comparison shifts. Smaller tests pin down window
 * sizes, merging and the amplitude cut on hand-made input. Where OpenCV is available, calibration
 * photographs are also held against its chessboard corners. Spots carry u and v from -1 to 1
 * across the frame, which the tests turn into pixel indexes before measuring.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "features/lgridspots.h"
#include "imageio/stills.h"
#include "imaging/imgbuf.h"
#if ZV_HAVE_OPENCV
#include "support/cvfeatures.h"
#endif

namespace {

// Lets go of an image through Release() instead of delete, also when a failed ASSERT leaves the
// test early.
struct Released {
  void operator()(ImgBuffer* b) const {
    if (b) b->Release();
  }
};
using ImgPtr = std::unique_ptr<ImgBuffer, Released>;

// Lengths are in pixel heights, so with pixelAspect 2 a cell of 40 is drawn 20 pixels wide and 40
// high.
struct Chart {
  const char* name;
  bool checkerboard;
  int w, h;
  double pixelAspect;  // pixel width over height
  double cell;         // chart cell in (height) pixels
  double barrel;       // k of pixel -> chart r(1 + k r^2), r in half heights
  double blur;         // pixels
  double noise;        // grey levels 0..1
};

// Chart coordinates (in cells) of a physical point (pixel x times aspect, y).
void ToChart(const Chart& c, double px, double py, double& a, double& b) {
  const double s = c.h / 2.0, cx = c.w * c.pixelAspect / 2.0, cy = c.h / 2.0;
  const double qx = (px - cx) / s, qy = (py - cy) / s, m = 1 + c.barrel * (qx * qx + qy * qy);
  // The offsets keep the chart off centre: the middle of the frame lands on (0.37, -0.21), not on
  // a corner. ToPixel() must subtract the same two numbers.
  a = (qx * m * s) / c.cell + 0.37;
  b = (qy * m * s) / c.cell - 0.21;
}

// The pixel position of chart point (a, b), inverting the barrel.
void ToPixel(const Chart& c, double a, double b, double& x, double& y) {
  const double s = c.h / 2.0, cx = c.w * c.pixelAspect / 2.0, cy = c.h / 2.0;
  const double tx = (a - 0.37) * c.cell / s, ty = (b + 0.21) * c.cell / s;
  double qx = tx, qy = ty;
  // Fixed-point iteration of q = t / (1 + k q^2), settled at once when k is 0. It need not
  // converge: with k = -0.06 the chart radius peaks near 1.57 half heights, and points beyond that
  // have no pixel. Callers must check the result by going back through ToChart().
  for (int i = 0; i < 50; ++i) {
    const double m = 1 + c.barrel * (qx * qx + qy * qy);
    qx = tx / m;
    qy = ty / m;
  }
  x = (qx * s + cx) / c.pixelAspect;
  y = qy * s + cy;
}

float Ink(const Chart& c, double a, double b) {
  // floor, not a plain cast, keeps the squares alternating through zero: (0.37, -0.21) gives 0 +
  // -1, which is odd and therefore light.
  if (c.checkerboard) return (int(std::floor(a)) + int(std::floor(b))) & 1 ? 0.9f : 0.1f;
  const double fa = a - std::floor(a) - 0.5, fb = b - std::floor(b) - 0.5;
  // Dots sit at half-integer chart points with a radius of a tenth of a cell, 3 pixels for a cell
  // of 30.
  return fa * fa + fb * fb < 0.1 * 0.1 ? 0.1f : 0.9f;
}

// Averages 8 x 8 samples per pixel, blurs, then adds noise, so the noise itself stays unsmoothed.
// The same grey goes to all three channels.
ImgPtr Render(const Chart& c) {
  std::vector<float> g(size_t(c.w) * c.h);
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      double s = 0;
      for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
          double a, b;
          // Samples lie at the centres of the sub-squares, 0.0625 to 0.9375 for pixel 0, so pixel
          // x covers x to x + 1. The truth positions rely on this.
          ToChart(c, (x + (i + 0.5) / 8) * c.pixelAspect, y + (j + 0.5) / 8, a, b);
          s += Ink(c, a, b);
        }
      g[size_t(y) * c.w + x] = float(s / 64);
    }
  if (c.blur > 0) {
    // The kernel reaches three sigmas, rounded up: blur 0.7 gives r = 3 and 7 weights. A blur of 0
    // must skip this block, as the exponent divides by it.
    const int r = int(std::ceil(3 * c.blur));
    std::vector<float> k(2 * r + 1), t(g.size());
    double sum = 0;
    for (int i = -r; i <= r; ++i) sum += k[i + r] = float(std::exp(-0.5 * i * i / (c.blur * c.blur)));
    // Weights summing to 1 leave flat areas at their grey level.
    for (float& v : k) v = float(v / sum);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        double s = 0;
        // Clamping repeats the edge pixel, so the borders do not darken. The result goes to a
        // second buffer because later pixels still need the unblurred neighbours.
        for (int i = -r; i <= r; ++i) s += k[i + r] * g[size_t(y) * c.w + std::clamp(x + i, 0, c.w - 1)];
        t[size_t(y) * c.w + x] = float(s);
      }
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        double s = 0;
        for (int i = -r; i <= r; ++i) s += k[i + r] * t[size_t(std::clamp(y + i, 0, c.h - 1)) * c.w + x];
        g[size_t(y) * c.w + x] = float(s);
      }
  }
  // The fixed seed makes each run draw the same noise.
  std::mt19937 rng(11);
  std::normal_distribution<float> n(0.0f, float(c.noise));
  auto* img = new GenericFloat(c.w, c.h, 1.0f, nullptr);
  std::vector<float> row(3 * size_t(c.w));
  for (int y = 0; y < c.h; ++y) {
    for (int x = 0; x < c.w; ++x)
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = g[size_t(y) * c.w + x] + (c.noise > 0 ? n(rng) : 0.0f);
    img->PutRowFloat(0, y, c.w, row.data());
  }
  return ImgPtr(img);
}

TEST(LensGridSpots, WindowsFollowWidthAndPixelAspect) {
  const struct {
    int w;
    double p;
    int g, hx, hy;
  } cases[] = {{1920, 1.0, 12, 13, 13}, {1920, 2.0, 12, 13, 7}, {640, 1.0, 4, 5, 5}, {200, 1.0, 1, 3, 3}};
  // At width 1920, doubling the pixel aspect changes only hy, from 13 to 7.
  for (const auto& c : cases) {
    int g, hx, hy;
    LensGridWindows(c.w, c.p, g, hx, hy);
    EXPECT_EQ(g, c.g);
    EXPECT_EQ(hx, c.hx);
    EXPECT_EQ(hy, c.hy);
  }
}

TEST(LensGridSpots, MergeTakesTheRunningMean) {
  // 1920 x 1080: spots one pixel apart both ways merge; three pixels apart
  // horizontally with pixel aspect 1 merge too (4 / H); five do not.
  const float px = 2.0f / 1080;
  std::vector<GridSpot> s = {{0.0f, 0.0f}, {px, px}, {0.5f, 0.0f}, {0.5f + 5 * px, 0.0f}};
  // The list goes in ordered by v. That puts the spot at v = px last, behind the two near u = 0.5,
  // yet it must still merge with the one at the origin.
  std::sort(s.begin(), s.end(), [](const GridSpot& a, const GridSpot& b) { return a.v < b.v; });
  std::vector<GridSpot> removed;
  MergeGridSpots(s, 1080, 1.0, &removed);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_FLOAT_EQ(s[0].u, px / 2);
  EXPECT_EQ(s[0].merged, 2);
  EXPECT_EQ(removed.size(), 1u);
  std::vector<GridSpot> none;
  MergeGridSpots(none, 1080, 1.0);
  EXPECT_TRUE(none.empty());
}

TEST(LensGridSpots, FaintSpotsAreDropped) {
  std::vector<GridSpot> s(4);
  // The cut falls between 2559 and 2560, and the survivors keep their order.
  const int32_t amp[] = {2559, 2560, 300, 65535};
  for (int i = 0; i < 4; ++i) s[i].amplitude = amp[i];
  DropFaintGridSpots(s);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].amplitude, 2560);
  EXPECT_EQ(s[1].amplitude, 65535);
}

TEST(LensGridSpots, GeneratedChartsGiveOneSpotPerPoint) {
  const Chart charts[] = {
      {"checkerboard", true, 640, 480, 1.0, 40, 0.0, 0.7, 0.0},
      {"checkerboard barrel noisy", true, 640, 480, 1.0, 44, -0.06, 1.0, 0.01},
      {"checkerboard pixel aspect 2", true, 640, 480, 2.0, 40, 0.0, 0.7, 0.0},
      {"dots", false, 640, 480, 1.0, 30, 0.0, 0.7, 0.0},
      {"dots barrel noisy", false, 640, 480, 1.0, 30, -0.06, 1.0, 0.02},
      {"dots pixel aspect 2", false, 640, 480, 2.0, 30, 0.0, 0.7, 0.0},
  };
  for (const Chart& c : charts) {
    SCOPED_TRACE(c.name);
    ImgPtr img = Render(c);
    // The shape of the frame as seen, not its pixel counts: 640 x 480 with pixel aspect 2 gives
    // 2.67.
    const double aspect = double(c.w) * c.pixelAspect / c.h;
    const std::vector<GridSpot> spots = LensGridCandidates(img.get(), c.checkerboard, aspect, c.pixelAspect);
    // Truth: checkerboard corners at integer chart points, dot centres at half-integers.
    const double off = c.checkerboard ? 0.0 : 0.5, margin = 24;
    // Applied to true and found points alike, so whatever happens within 24 pixels of the edge
    // counts neither for nor against the finder.
    auto inside = [&](double x, double y) { return x > margin && x < c.w - margin && y > margin && y < c.h - margin; };
    std::vector<std::pair<double, double>> truth;
    for (int a = -40; a <= 40; ++a)
      for (int b = -40; b <= 40; ++b) {
        double x, y;
        ToPixel(c, a + off, b + off, x, y);
        double ca, cb;
        ToChart(c, x * c.pixelAspect, y, ca, cb);
        // Drops chart points the barrel inversion could not reach; their pixel positions would be
        // meaningless.
        if (std::hypot(ca - a - off, cb - b - off) > 1e-6) continue;
        // Pixel indexes: pixel x covers x .. x + 1.
        x -= 0.5;
        y -= 0.5;
        if (inside(x, y)) truth.push_back({x, y});
      }
    // Guards against an empty comparison, and makes the one-in-twenty allowance below at least one
    // point.
    ASSERT_GT(truth.size(), 20u);
    double ss = 0;
    int matched = 0, spurious = 0;
    std::vector<int> used(truth.size(), 0);
    for (const GridSpot& s : spots) {
      // The same half-pixel shift as for the truth: at width 640, u = 0 is index 319.5.
      const double x = (s.u + 1) * c.w / 2 - 0.5, y = (s.v + 1) * c.h / 2 - 0.5;
      if (!inside(x, y)) continue;
      size_t best = 0;
      double bd = 1e30;
      for (size_t i = 0; i < truth.size(); ++i) {
        const double d = std::hypot(truth[i].first - x, truth[i].second - y);
        if (d < bd) bd = d, best = i;
      }
      // A spot more than 3 pixels from its nearest true point belongs to none.
      if (bd > 3) {
        ++spurious;
        continue;
      }
      ++used[best];
      ++matched;
      ss += bd * bd;
    }
    EXPECT_EQ(spurious, 0);
    // Two spots may choose the same true point above; this is where such a double detection fails.
    for (size_t i = 0; i < truth.size(); ++i) EXPECT_LE(used[i], 1);
    // Points right at the margin may fall either side of it.
    EXPECT_GE(matched, int(truth.size()) - int(truth.size()) / 20);
    // Root mean square error in pixels; max() avoids dividing by zero when nothing matched.
    EXPECT_LT(std::sqrt(ss / std::max(1, matched)), 0.1);
  }
}

TEST(LensGridSpots, BlankAndTinyFramesGiveNothing) {
  // With a cell of a million pixels the whole frame falls inside one square and is evenly grey.
  Chart c{"blank", true, 640, 480, 1.0, 1e6, 0.0, 0.0, 0.0};
  ImgPtr img = Render(c);
  EXPECT_TRUE(LensGridCandidates(img.get(), true, 4.0 / 3.0, 1.0).empty());
  EXPECT_TRUE(LensGridCandidates(img.get(), false, 4.0 / 3.0, 1.0).empty());
  Chart t{"tiny", false, 12, 10, 1.0, 4, 0.0, 0.0, 0.0};
  ImgPtr tiny = Render(t);
  EXPECT_TRUE(LensGridCandidates(tiny.get(), false, 1.2, 1.0).empty());
}

#if ZV_HAVE_OPENCV
TEST(LensGridSpots, CalibrationPhotographsAgreeWithFindChessboardCorners) {
  const std::string dir = "/usr/share/doc/opencv-doc/examples/data";
  int files = 0;
  for (int i = 1; i <= 14; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/left%02d.jpg", i);
    const std::string path = dir + name;
    // Absent photographs are passed over, as are those in which no reference corners are found.
    if (!std::filesystem::exists(path)) continue;
    SCOPED_TRACE(path);
    ImgPtr img(ReadImageFile(path.c_str(), nullptr));
    ASSERT_TRUE(img);
    const int w = img->Wid(), h = img->Hei();
    std::vector<uint8_t> grey(size_t(w) * h);
    std::vector<float> rgb(3 * size_t(w));
    for (int y = 0; y < h; ++y) {
      img->GetRowFloat(0, y, w, rgb.data());
      // The outer channels weigh the same, so their order does not matter.
      for (int x = 0; x < w; ++x)
        grey[size_t(y) * w + x] = uint8_t(std::clamp(std::lrint(255 * (0.25f * (rgb[3 * x] + rgb[3 * x + 2]) +
                                                                        0.5f * rgb[3 * x + 1])), 0L, 255L));
    }
    std::vector<cvfeat::Pt> ref;
    if (!cvfeat::ChessboardCorners(grey.data(), w, h, 9, 6, ref)) continue;
    ++files;
    const std::vector<GridSpot> spots = LensGridCandidates(img.get(), true, double(w) / h, 1.0);
    std::vector<double> dist;
    // Only distances from reference corners to spots are measured, so extra spots elsewhere in the
    // photograph do not fail the test.
    for (const cvfeat::Pt& p : ref) {
      double bd = 1e30;
      for (const GridSpot& s : spots)
        bd = std::min(bd, std::hypot((s.u + 1) * w / 2 - 0.5 - p.x, (s.v + 1) * h / 2 - 0.5 - p.y));
      dist.push_back(bd);
    }
    std::sort(dist.begin(), dist.end());
    // Every corner has its spot; where the squares are squashed to half the
    // kernel's size the spot sits a few pixels off until pattern refinement.
    EXPECT_LT(dist.back(), 7.0) << "a corner was not found";
    // The median distance; for 9 x 6 corners that is entry 27 of 54.
    EXPECT_LE(dist[dist.size() / 2], 0.15);
    EXPECT_LE(std::count_if(dist.begin(), dist.end(), [](double d) { return d > 1.0; }), 9);
  }
  // If the photographs are installed, at least ten must really have been compared.
  if (std::filesystem::exists(dir + "/left01.jpg")) EXPECT_GE(files, 10);
}
#endif

}  // namespace
