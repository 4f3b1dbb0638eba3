#include "features/autorefine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A smooth texture of Gaussian blobs, its value at (x, y) in texture units.
double Texture(double x, double y) {
  double v = 0.3;
  for (int k = 0; k < 60; ++k) {
    const double cx = std::fmod(37.3 * k, 96.0), cy = std::fmod(53.9 * k + 11, 96.0), s = 1.5 + std::fmod(k * 0.7, 3.0);
    const double a = (k % 2 ? 0.25 : -0.2);
    v += a * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * s * s));
  }
  return v;
}

// A 96 x 96 frame of the texture seen through the map from pixel position to
// texture position p -> c + M (p - q): each pixel the mean of 4 x 4 sub-pixel
// samples, times gain plus bias, in 16-bit levels.
std::vector<uint16_t> Frame(const double M[4], double qx, double qy, double cx, double cy, double gain, double bias) {
  std::vector<uint16_t> px(96 * 96);
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 96; ++x) {
      double s = 0;
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
          const double X = x + (i + 0.5) / 4 - qx, Y = y + (j + 0.5) / 4 - qy;
          s += Texture(cx + M[0] * X + M[1] * Y, cy + M[2] * X + M[3] * Y);
        }
      const double v = gain * s / 16 + bias;
      px[static_cast<size_t>(y) * 96 + x] = static_cast<uint16_t>(std::lround(std::clamp(v, 0.0, 1.0) * 65535));
    }
  return px;
}

RefineFrame Prepared(std::vector<uint16_t>& px) {
  Gray16Image img;
  img.width = img.height = img.stride = 96;
  img.pixels = px.data();
  RefineFrame f;
  PrepareRefineFrame(img, f);
  return f;
}

}  // namespace

// The pattern at a texture point in one frame lands on that point in a frame
// shifted, scaled, rotated, sheared and lit otherwise, from a start 1.4 px off.
TEST(AutoRefine, AlignmentFindsTheSamePointUnderAnAffineViewChange) {
  const double I[4] = {1, 0, 0, 1};
  std::vector<uint16_t> a = Frame(I, 0, 0, 0, 0, 1, 0);
  const RefineFrame fa = Prepared(a);
  // Texture point (47.3, 45.8) is at pixel position (47.3, 45.8) in the first frame.
  const double tx = 47.3, ty = 45.8;
  RefinePattern pat;
  ASSERT_TRUE(MakeRefinePattern(fa, tx, ty, 7, pat));
  const double c4 = std::cos(4 * M_PI / 180), s4 = std::sin(4 * M_PI / 180);
  const struct {
    const char* what;
    double M[4], cx, cy, gain, bias;
  } cases[] = {
      {"shift", {1, 0, 0, 1}, 44.63, 50.81, 1, 0},
      {"scale 1.06", {1 / 1.06, 0, 0, 1 / 1.06}, 46.1, 47.2, 1, 0},
      {"rotation 4 degrees", {c4, -s4, s4, c4}, 49.5, 46.4, 1, 0},
      {"shear and scale", {0.97, 0.05, -0.03, 1.02}, 47.9, 48.6, 1, 0},
      {"gain 1.3, offset 0.05", {1, 0, 0, 1}, 49.2, 47.35, 1.3, 0.05},
  };
  for (const auto& c : cases) {
    std::vector<uint16_t> b = Frame(c.M, 48, 48, c.cx, c.cy, c.gain, c.bias);
    const RefineFrame fb = Prepared(b);
    // Where the texture point is in frame b: c + M (p - q) = t.
    const double dx = tx - c.cx, dy = ty - c.cy, det = c.M[0] * c.M[3] - c.M[1] * c.M[2];
    const double px = 48 + (c.M[3] * dx - c.M[1] * dy) / det, py = 48 + (-c.M[2] * dx + c.M[0] * dy) / det;
    RefineWarp w;
    w.x = px + 1.1, w.y = py - 0.9;
    double corr = 0;
    ASSERT_TRUE(AlignRefinePattern(pat, fb, w, 0.9, &corr)) << c.what;
    EXPECT_NEAR(w.x, px, 0.015) << c.what;
    EXPECT_NEAR(w.y, py, 0.015) << c.what;
    EXPECT_GT(corr, 0.99) << c.what;
  }
}

// Another part of the texture under the start is no match: the alignment
// fails instead of answering a place.
TEST(AutoRefine, AlignmentOntoAnotherPatternFails) {
  const double I[4] = {1, 0, 0, 1};
  std::vector<uint16_t> a = Frame(I, 0, 0, 0, 0, 1, 0), b = Frame(I, 0, 0, 31, -17, 1, 0);
  const RefineFrame fa = Prepared(a), fb = Prepared(b);
  RefinePattern pat;
  ASSERT_TRUE(MakeRefinePattern(fa, 47.3, 45.8, 7, pat));
  RefineWarp w;
  w.x = 47.3, w.y = 45.8;
  EXPECT_FALSE(AlignRefinePattern(pat, fb, w, 0.9));
  EXPECT_EQ(w.x, 47.3);
}
