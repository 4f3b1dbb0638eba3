// Uniform lighting compensation: a constant offset removed, the rounded columns, zero
// weight and images without a weight plane, serial against pooled.
#include "planar/zlighting.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "foundation/parallel.h"
#include "support/expect_assert.h"

namespace {

using Img = std::unique_ptr<ZPImage>;

// Plane 0 holds the weights and gets 1.0 everywhere; the other planes get values in [0, 1). The
// generator is seeded on each call, so the same shape and seed give the same image again, and with
// one channel the image is all ones.
Img Noise(int w, int h, int nchan, unsigned seed) {
  Img z(NewZPImage(w, h, nchan));
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(0.0f, 1.0f);
  for (int y = 0; y < h; ++y)
    for (int k = 0; k < nchan; ++k)
      for (int x = 0; x < w; ++x) z->Line(y, k)[x] = k == 0 ? 1.0f : d(rng);
  return z;
}

// The reference plus add in every colour plane, weights copied.
Img Brighter(const ZPImage* ref, float add) {
  Img z(NewZPImage(ref->wid, ref->hei, ref->nchan));
  // Copies whole rows with all their planes, since lstride is the step from one row to the next.
  // The new image must have the same lstride as ref. With add 0 the result is a plain copy.
  std::memcpy(z->data, ref->data, sizeof(float) * ref->lstride * ref->hei);
  for (int y = 0; y < ref->hei; ++y)
    for (int k = 1; k < ref->nchan; ++k)
      for (int x = 0; x < ref->wid; ++x) z->Line(y, k)[x] += add;
  return z;
}

TEST(ZUniformLightingTest, RemovesAConstantOffsetOverTheRoundedColumns) {
  for (int nchan : {2, 4}) {
    Img ref = Noise(50, 20, nchan, 1);
    Img img = Brighter(ref.get(), 10.0f);
    const PlnBBox box{6, 3, 41, 15};
    EXPECT_EQ(ZUniformLighting(img.get(), ref.get(), box, true), 0);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 50; ++x)
        for (int k = 1; k < nchan; ++k) {
          const bool inside = y >= 3 && y <= 15 && x >= 4 && x <= 43;  // 6 down to 4; 41 up to 43
          // Inside, removing the 10 leaves float rounding: values between 10 and 11 are about 1e-6
          // apart. Outside, the sum repeats the one made in Brighter, so it must match exactly.
          if (inside)
            ASSERT_NEAR(img->Line(y, k)[x], ref->Line(y, k)[x], 2e-6) << x << "," << y;
          else
            ASSERT_EQ(img->Line(y, k)[x], ref->Line(y, k)[x] + 10.0f) << x << "," << y;
        }
  }
}

TEST(ZUniformLightingTest, SerialEqualsPooledAndWeightsCount) {
  Img ref = Noise(64, 40, 4, 2);
  Img img = Noise(64, 40, 4, 3);
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> d(0.0f, 1.0f);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 64; ++x) img->Line(y, 0)[x] = d(rng);
  // The call changes its first image in place, so each run gets its own copy and img stays as
  // input for the reference below.
  Img a = Brighter(img.get(), 0.0f), b = Brighter(img.get(), 0.0f);
  const PlnBBox box{0, 0, 63, 39};
  ZUniformLighting(a.get(), ref.get(), box, false);
  ParallelTaskPool pool(4);
  ZUniformLighting(b.get(), ref.get(), box, true, &pool);
  // The offset: the weighted mean difference per plane, in double.
  for (int k = 1; k < 4; ++k) {
    double s = 0, w = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 64; ++x) {
        // A pixel counts by the product of both weights. Those in ref are all 1, so img's random
        // weights decide here.
        const double o = double(img->Line(y, 0)[x]) * ref->Line(y, 0)[x];
        s += (double(img->Line(y, k)[x]) - ref->Line(y, k)[x]) * o;
        w += o;
      }
    const float off = float(s / w);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 64; ++x) {
        EXPECT_NEAR(a->Line(y, k)[x], img->Line(y, k)[x] - off, 1e-6);
        EXPECT_NEAR(b->Line(y, k)[x], a->Line(y, k)[x], 1e-6);
      }
  }
}

TEST(ZUniformLightingTest, NothingToDo) {
  Img ref = Noise(32, 8, 2, 5);
  // Zero total weight, an empty box, images without a weight plane: unchanged.
  Img img = Brighter(ref.get(), 5.0f);
  // Every weight product becomes 0, which leaves no total weight to divide by.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 32; ++x) img->Line(y, 0)[x] = 0.0f;
  Img copy = Brighter(img.get(), 0.0f);
  ZUniformLighting(img.get(), ref.get(), {0, 0, 31, 7}, true);
  EXPECT_EQ(std::memcmp(img->data, copy->data, sizeof(float) * img->lstride * 8), 0);
  Img img2 = Brighter(ref.get(), 5.0f), copy2 = Brighter(ref.get(), 5.0f);
  // x0 equal to x1 counts as empty, although the images differ by 5 there and both weights are 1.
  ZUniformLighting(img2.get(), ref.get(), {4, 0, 4, 7}, true);
  EXPECT_EQ(std::memcmp(img2->data, copy2->data, sizeof(float) * img2->lstride * 8), 0);
  Img grey = Noise(32, 8, 1, 6), grey2 = Noise(32, 8, 1, 6);
  ZUniformLighting(grey.get(), grey2.get(), {0, 0, 31, 7}, true);
  Img grey3 = Noise(32, 8, 1, 6);
  EXPECT_EQ(std::memcmp(grey->data, grey3->data, sizeof(float) * grey->lstride * 8), 0);
  // Height and plane count match img; only the width, and with it the strides, differs.
  Img wide = Noise(64, 8, 2, 7);
  EXPECT_ZV_ASSERT(ZUniformLighting(img.get(), wide.get(), {0, 0, 31, 7}, true),
                   "zcmp->cstride == cstride && zcmp->lstride == lstride");
}

}  // namespace
