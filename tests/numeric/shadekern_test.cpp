#include "numeric/shadekern.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(ShadeKern, DiffuseIntensity) {
  // Vertex 1 at (0, 0, -5) facing +z (normal of length 2).
  const float pos[] = {9, 9, 9, 0, 0, -5};
  const float nrm[] = {0, 0, 0, 0, 0, 2};
  const float col[] = {1.0f, 0.5f, 0.25f, 1.0f};
  const float dir1[] = {0, 0, 3};        // along the normal
  const float dir2[] = {0, 0, 3, 0, 0, -1};  // one behind: clamped, then halved
  const float pt[] = {0, 3, -5};         // point light beside: N.L = 0
  const int32_t dirKind[] = {1, 1}, ptKind[] = {0};
  struct Case { int32_t n; const float* lights; const int32_t* kind; float want; };
  const Case cases[] = {
      {1, dir1, dirKind, 1.0f},
      {2, dir2, dirKind, 0.5f},
      {1, pt, ptKind, 0.0f},
      {0, nullptr, nullptr, 1.0f},  // light at the eye: -(N . P/|P|) = 1
  };
  for (const Case& c : cases) {
    float out[8] = {};
    uint32_t packed[2] = {};
    ShadeVertex(1, pos, nrm, col, c.n, c.lights, c.kind, 0xFF000000u, out, packed);
    EXPECT_NEAR(out[4], c.want, 2e-3f) << c.n;  // 12-bit reciprocal square root
    EXPECT_NEAR(out[5], 0.5f * c.want, 2e-3f);
    const uint32_t r = packed[1] & 0xFF, g = (packed[1] >> 8) & 0xFF, b = (packed[1] >> 16) & 0xFF;
    EXPECT_EQ(packed[1] >> 24, 0xFFu);
    EXPECT_NEAR(r, std::lround(255 * c.want), 1);
    EXPECT_NEAR(g, std::lround(127.5 * c.want), 1);
    EXPECT_NEAR(b, std::lround(63.75 * c.want), 1);
  }
  // Outputs are optional; the eye light is not clamped but the packed channels are.
  const float back[] = {0, 0, 0, 0, 0, -1};
  uint32_t packed[2] = {7, 7};
  float out[8];
  ShadeVertex(1, pos, back, col, 0, nullptr, nullptr, 0, out, nullptr);
  EXPECT_LT(out[4], -0.99f);
  ShadeVertex(1, pos, back, col, 0, nullptr, nullptr, 0x80000000u, nullptr, packed);
  EXPECT_EQ(packed[1], 0x80000000u);
  EXPECT_EQ(packed[0], 7u);
}

TEST(ShadeKern, Interleave) {
  const int32_t a[] = {1, -2, 3}, b[] = {10, 20, -30};
  const float fa[] = {0.5f, 1.5f, -2.5f}, fb[] = {2.4999f, -0.5f, 3.5f};
  int32_t out[7];
  out[6] = 99;
  InterleaveI32Pairs(a, b, 3, out);
  const int32_t want[] = {1, 10, -2, 20, 3, -30};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], want[i]);
  EXPECT_EQ(out[6], 99);
  InterleaveRoundF32Pairs(fa, fb, 3, out);
  const int32_t wantR[] = {0, 2, 2, 0, -2, 4};  // ties to even
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], wantR[i]) << i;
  InterleaveI32Pairs(a, b, 0, out);
  EXPECT_EQ(out[0], 0);
}
