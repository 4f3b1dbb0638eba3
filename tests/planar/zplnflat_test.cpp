// The planar tracker view's picture and drags: the conversion's cases against the
// formula (unit sample, gain and brightness with ties to even, weight 0 and 0.5
// over the checkerboard, saturation instead of wrapping, the gain floor), the
// crosshair of a 101 x 51 view, the diamond test, the Ctrl gear and the centre
// moving at a third of the pointer's speed.
#include "planar/zplnflat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

#include "foundation/cpufeat.h"

namespace {

constexpr int32_t kLight = 0x00C0B0A0;  // red A0, green B0, blue C0
constexpr int32_t kDark = 0x00302010;

// A grey flattened region of w x h with every weight and sample set.
std::unique_ptr<ZPImage> Grey(int32_t w, int32_t h, float weight, float sample, float white = 1.0f) {
  std::unique_ptr<ZPImage> F(NewZPImage(w, h, 2));
  F->whiteval = white;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) F->Line(y, 0)[x] = weight, F->Line(y, 1)[x] = sample;
  return F;
}

// Pixel (x, y) of the bitmap (top-down y) as red, green, blue.
struct Rgb {
  int r, g, b;
};
Rgb At(const std::vector<uint8_t>& dib, int32_t w, int32_t h, int32_t x, int32_t y) {
  const uint8_t* p = dib.data() + size_t(PlnFlatDibStride(w)) * (h - 1 - y) + 3 * x;
  return {p[2], p[1], p[0]};
}

// The formula for one channel: P = clamp(round-even(A (v / white / gain - brightness / gain)))
// plus (255 - A) times the checker byte / 255, truncated, held to 255.
int Expect(float weight, float v, float white, double gain, double brite, int bgByte) {
  const float A = 255.0f * weight;
  const float k = float(1.0 / gain), o = float(-brite / gain), q = float(1.0 / white);
  const float p = std::fmin(255.0f, std::fmax(0.0f, std::nearbyint(A * (v * q * k + o))));
  const float out = p + (255.0f - A) * (float(bgByte) * (1.0f / 255.0f));
  return int(std::fmin(255.0f, std::trunc(out)));
}

TEST(PlnFlat, ConversionCases) {
  struct Case {
    const char* what;
    float weight, sample, white;
    double gain, brite;
    int want;  // the value channel's byte at an opaque pixel, -1: by the formula
  } cases[] = {
      {"a unit sample at gain 1", 1, 1, 1, 1, 0, 255},
      {"a unit of 4096 at gain 1", 1, 4096, 4096, 1, 0, 255},
      {"0.75 at gain 0.5, brightness 0.5: 127.5 to even", 1, 0.75f, 1, 0.5, 0.5, 128},
      {"0.25 at gain 0.5, brightness 0.5 is black", 1, 0.25f, 1, 0.5, 0.5, 0},
      {"twice the unit saturates instead of wrapping", 1, 2, 1, 1, 0, 255},
      {"half weight mixes with the checker", 0.5f, 0.6f, 1, 1, 0, -1},
      {"weight 0 is the checker colour", 0, 0.6f, 1, 1, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto F = Grey(16, 16, c.weight, c.sample, c.white);
    std::vector<uint8_t> dib;
    ASSERT_TRUE(PlnFlatToDib(*F, c.gain, c.brite, kLight, kDark, dib));
    ASSERT_EQ(dib.size(), size_t(PlnFlatDibStride(16)) * 16);
    // (0, 0) lies on a light square, (8, 0) on a dark one.
    const Rgb l = At(dib, 16, 16, 0, 0), d = At(dib, 16, 16, 8, 0);
    if (c.want >= 0) {
      EXPECT_EQ(l.r, c.want);
      EXPECT_EQ(l.g, c.want);
      EXPECT_EQ(d.b, c.want);
    } else {
      EXPECT_EQ(l.r, Expect(c.weight, c.sample, c.white, c.gain, c.brite, 0xA0));
      EXPECT_EQ(l.b, Expect(c.weight, c.sample, c.white, c.gain, c.brite, 0xC0));
      EXPECT_EQ(d.g, Expect(c.weight, c.sample, c.white, c.gain, c.brite, 0x20));
    }
  }
  // Weight 0: within one of the checker colour's bytes (truncation of a float product).
  auto F = Grey(16, 16, 0, 0.6f);
  std::vector<uint8_t> dib;
  PlnFlatToDib(*F, 1, 0, kLight, kDark, dib);
  const Rgb l = At(dib, 16, 16, 3, 3), d = At(dib, 16, 16, 12, 3);
  EXPECT_NEAR(l.r, 0xA0, 1);
  EXPECT_NEAR(l.b, 0xC0, 1);
  EXPECT_NEAR(d.g, 0x20, 1);
  // The squares are 8 x 8: (8, 8) is light again.
  EXPECT_EQ(At(dib, 16, 16, 8, 8).r, l.r);
}

TEST(PlnFlat, ColourChannelsAndTheGainFloor) {
  // 4 channels: weight, red, green, blue stored blue, green, red.
  std::unique_ptr<ZPImage> F(NewZPImage(70, 3, 4));  // more than one block of 64
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 70; ++x)
      F->Line(y, 0)[x] = 1, F->Line(y, 1)[x] = 1, F->Line(y, 2)[x] = 0.5f, F->Line(y, 3)[x] = 0;
  std::vector<uint8_t> dib;
  ASSERT_TRUE(PlnFlatToDib(*F, 1, 0, kLight, kDark, dib));
  const Rgb p = At(dib, 70, 3, 69, 2);
  EXPECT_EQ(p.r, 255);
  EXPECT_EQ(p.g, 128);  // 127.5 to even
  EXPECT_EQ(p.b, 0);
  // A gain of 0 divides by the floor: any positive sample is full white, no NaN.
  auto G = Grey(8, 1, 1, 0.001f);
  ASSERT_TRUE(PlnFlatToDib(*G, 0, 0, kLight, kDark, dib));
  EXPECT_EQ(At(dib, 8, 1, 0, 0).r, 255);
  // Other channel counts are refused.
  std::unique_ptr<ZPImage> three(NewZPImage(4, 4, 3));
  EXPECT_FALSE(PlnFlatToDib(*three, 1, 0, kLight, kDark, dib));
  EXPECT_TRUE(dib.empty());
}

TEST(PlnFlat, CrosshairDiamondAndDragSpeeds) {
  int32_t cx, cy;
  PlnFlatCrosshair(101, 51, Point(0.5, 0.5), &cx, &cy);
  EXPECT_EQ(cx, 50);
  EXPECT_EQ(cy, 25);
  int32_t t[4][4];
  PlnFlatTicks(cx, cy, t);
  EXPECT_EQ(t[0][0], 54);
  EXPECT_EQ(t[0][2], 58);
  EXPECT_EQ(t[3][1], 21);
  EXPECT_EQ(t[3][3], 17);
  // The diamond of a 100 x 50 view: tips at (50, 0), (100, 25), (50, 50), (0, 25).
  struct Case {
    int32_t x, y, drag, corner;
  } cases[] = {{50, 25, PLNDRAG_MOVE, -1},  {20, 15, PLNDRAG_MOVE, -1}, {0, 25, PLNDRAG_MOVE, -1},  // on the edge: sum 1
               {24, 12, PLNDRAG_CORNER, 0}, {76, 12, PLNDRAG_CORNER, 1},
               {5, 45, PLNDRAG_CORNER, 2},  {95, 45, PLNDRAG_CORNER, 3}, {75, 37, PLNDRAG_MOVE, -1}};
  for (const Case& c : cases) {
    int32_t k = 9;
    EXPECT_EQ(PlnFlatPressDrag(c.x, c.y, 100, 50, &k), c.drag) << c.x << "," << c.y;
    EXPECT_EQ(k, c.corner) << c.x << "," << c.y;
  }
  const Point m = PlnFlatMotion(20, -10, 100, 50, false), s = PlnFlatMotion(20, -10, 100, 50, true);
  EXPECT_DOUBLE_EQ(m.x, 0.2);
  EXPECT_DOUBLE_EQ(m.y, -0.2);
  EXPECT_NEAR(s.x, 0.01, 1e-15);
  EXPECT_NEAR(s.y, -0.01, 1e-15);
  // A full-width centre move shifts it by a third.
  const Point c = PlnFlatCentreMove(Point(0.5, 0.5), 100, 0, 100, 50);
  EXPECT_NEAR(c.x, 0.5 + 1.0 / 3.0, 1e-15);
  EXPECT_DOUBLE_EQ(c.y, 0.5);
}

// The vector paths give the plain path's bytes, over block and lane tails, ties,
// samples past the unit, weights above 1 and below 0, and undefined values; a weight
// above 1 over an empty sample is held at black instead of wrapping.
TEST(PlnFlat, VectorPathsGiveThePlainBytes) {
  const uint32_t saved = CheckCpuFeatures();
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> d(-0.2f, 1.3f);
  for (int32_t nchan : {2, 4})
    for (int32_t w : {1, 7, 64, 150}) {
      std::unique_ptr<ZPImage> F(NewZPImage(w, 19, nchan));
      for (int32_t y = 0; y < 19; ++y)
        for (int32_t c = 0; c < nchan; ++c)
          for (int32_t x = 0; x < w; ++x) {
            float v = d(rng);
            if ((x + 3 * y + c) % 17 == 0) v = 0.5f + float((x + y) % 3) / 510.0f;  // ties at gain 1
            if ((x * 7 + y + c) % 41 == 0) v = std::numeric_limits<float>::quiet_NaN();
            F->Line(y, c)[x] = v;
          }
      std::vector<uint8_t> plain;
      CpuFeatures = 0;
      ASSERT_TRUE(PlnFlatToDib(*F, 1.0, 0.0, kLight, kDark, plain));
      for (uint32_t keep : {uint32_t(CPU_SSE41), uint32_t(CPU_SSE41 | CPU_AVX2)}) {
        CpuFeatures = saved & keep;
        std::vector<uint8_t> got;
        ASSERT_TRUE(PlnFlatToDib(*F, 1.0, 0.0, kLight, kDark, got));
        EXPECT_EQ(got, plain) << nchan << " channels, width " << w << ", features " << CpuFeatures;
      }
    }
  CpuFeatures = saved;
  std::unique_ptr<ZPImage> heavy = Grey(9, 9, 1.2f, 0.0f);
  std::vector<uint8_t> dib;
  ASSERT_TRUE(PlnFlatToDib(*heavy, 1.0, 0.0, kLight, kDark, dib));
  EXPECT_EQ(At(dib, 9, 9, 0, 0).r, 0);
  EXPECT_EQ(At(dib, 9, 9, 8, 8).b, 0);
}

}  // namespace
