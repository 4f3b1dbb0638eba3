/*
 * Compares the image filters behind blip detection with results worked out separately. The blur is
 * held to a plain scalar reference that repeats its 16-bit truncation, so equality is exact for
 * every instruction set tried and for a fresh or reused cache. The peak test, ring amplitude and
 * bitmap conversion get images made from formulas whose right answers follow by hand. Where a
 * tolerance is allowed, it is counted from the number of truncated products.
 */
#include "features/blipfilt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "foundation/cpufeat.h"
#include "support/expect_assert.h"
#ifdef ZV_HAVE_OPENCV
#include "support/cvfeatures.h"
#endif

namespace {

// Owns one image and frees it on destruction. Pass it by reference, since a copy would free the
// same image twice.
struct Img {
  Gray16Image* p;
  explicit Img(int w, int h) : p(AllocGray16Image(w, h)) {}
  ~Img() { FreeGray16Image(p); }
  // Rows are stride pixels apart, which may be more than the width, so addressing must go through
  // the stride.
  uint16_t& at(int x, int y) { return p->pixels[static_cast<size_t>(y) * p->stride + x]; }
};

void RandomFill(Img& img, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(0, 65535);
  for (int y = 0; y < img.p->height; ++y)
    for (int x = 0; x < img.p->width; ++x) img.at(x, y) = static_cast<uint16_t>(d(rng));
}

// The smoothing written out from its definition: high halves of unsigned
// 16 x 16 products, summed in 16 bits, horizontal first.
std::vector<uint16_t> Reference(const Gray16Image& s, const BlipKernel16& kx, const BlipKernel16& ky) {
  const int hx = kx.taps / 2, hy = ky.taps / 2, W = s.width, H = s.height;
  // Both buffers start at zero, and pixels whose window does not fit keep that zero. This is the
  // border the blur itself must produce.
  std::vector<uint16_t> hrow(static_cast<size_t>(W) * H, 0), out(static_cast<size_t>(W) * H, 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x + kx.taps <= W; ++x) {
      uint16_t a = 0;
      // Each product is cut to its high half before it is added, so the loss builds up per tap:
      // weight 32768 times pixel 3 gives 1, not 1.5. Rounding once at the end would no longer
      // match. The cast to 32 unsigned bits is needed because 65535 x 65535 overflows an int.
      for (int t = 0; t < kx.taps; ++t) a = static_cast<uint16_t>(a + ((uint32_t{kx.w[t]} * s.pixels[y * s.stride + x + t]) >> 16));
      // The sum is stored at the window's left end, not its centre; the shift by hx follows when
      // the vertical pass writes out.
      hrow[static_cast<size_t>(y) * W + x] = a;
    }
  for (int y = 0; y + ky.taps <= H; ++y)
    for (int x = 0; x + kx.taps <= W; ++x) {
      uint16_t a = 0;
      for (int j = 0; j < ky.taps; ++j) a = static_cast<uint16_t>(a + ((uint32_t{ky.w[j]} * hrow[static_cast<size_t>(y + j) * W + x]) >> 16));
      out[static_cast<size_t>(y + hy) * W + x + hx] = a;
    }
  return out;
}

TEST(GaussKernel16, TapCountsAndSums) {
  struct Case {
    int n, narrow, wide;
  } cases[] = {{3, 9, 9}, {5, 13, 13}, {7, 17, 17}, {15, 31, 35}, {21, 43, 47}};
  for (const Case& c : cases) {
    for (bool wide : {false, true}) {
      // MakeGaussKernel16 takes the blip size and overwrites it with the tap count, for example 7
      // with 17, so it gets a copy.
      int n = c.n;
      const BlipKernel16 k = MakeGaussKernel16(n, wide);
      EXPECT_EQ(n, wide ? c.wide : c.narrow) << c.n;
      EXPECT_EQ(k.taps, n);
      // The weights are padded to a multiple of 8, so the loops below stop at taps and leave the
      // padding out.
      EXPECT_EQ(k.w.size() % 8, 0u);
      int64_t sum = 0;
      for (int i = 0; i < k.taps; ++i) sum += k.w[i];
      // A sum of at most 65536 keeps the 16-bit accumulator from wrapping: even an all-65535 image
      // adds up to no more than 65535.
      EXPECT_LE(sum, 65536);
      EXPECT_GE(sum, 65536 - k.taps);  // only rounding is lost
      for (int i = 0; i < k.taps; ++i) EXPECT_EQ(k.w[i], k.w[k.taps - 1 - i]);  // symmetric
    }
  }
}

TEST(GaussBlur16Test, EveryRowKernelEqualsTheDefinition) {
  struct Case {
    int w, h, nx, ny, depth;
  } cases[] = {{67, 45, 7, 5, 0}, {120, 31, 3, 3, 1}, {53, 97, 15, 21, 2}};
  for (const Case& c : cases) {
    Img src(c.w, c.h);
    RandomFill(src, static_cast<uint32_t>(c.w));
    // These copies turn into tap counts, while the blur call further down needs the original sizes
    // in c.
    int nx = c.nx, ny = c.ny;
    const BlipKernel16 kx = MakeGaussKernel16(nx, c.depth != 0), ky = MakeGaussKernel16(ny, c.depth != 0);
    const std::vector<uint16_t> ref = Reference(*src.p, kx, ky);
    for (int isa : {0, 1, 2}) {
      // Running the AVX2 path on a processor without it would crash the test, so it is left out
      // there.
      if (isa == 2 && !(CpuFeatures & CPU_AVX2)) continue;
      GaussBlurCache cache;
      for (int pass = 0; pass < 2; ++pass) {  // the second run reuses the cache
        Gray16Image* out = GaussBlur16With(*src.p, c.nx, c.ny, c.depth, &cache, isa);
        ASSERT_NE(out, nullptr);
        // Mismatches are counted so that a broken path reports one failure instead of one per
        // pixel. The zero border is compared too.
        int bad = 0;
        for (int y = 0; y < c.h; ++y)
          for (int x = 0; x < c.w; ++x) bad += out->pixels[static_cast<size_t>(y) * out->stride + x] != ref[static_cast<size_t>(y) * c.w + x];
        EXPECT_EQ(bad, 0) << "isa " << isa << " size " << c.w << "x" << c.h;
      }
    }
  }
}

TEST(GaussBlur16Test, ConstantImageAndBorders) {
  Img src(64, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 64; ++x) src.at(x, y) = 40000;
  Gray16Image* out = GaussBlur16(*src.p, 7, 7, 0);
  ASSERT_NE(out, nullptr);
  // Half of 17 taps, rounded down. On 64 x 40 this leaves columns 8 to 55 and rows 8 to 31 with
  // full windows.
  const int h = 8;  // 17 taps
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 64; ++x) {
      const int v = out->pixels[y * out->stride + x];
      if (x < h || y < h || x >= 64 - h || y >= 40 - h)
        EXPECT_EQ(v, 0);
      else
        EXPECT_NEAR(v, 40000, 34);  // one code per truncated product at most
    }
  // No cache was passed in, so the result has to be freed here.
  FreeGray16Image(out);
}

TEST(GaussBlur16Test, TooSmallImageIsAnInternalError) {
  Img src(16, 40);
  // Size 7 needs 17 taps, one more than the 16 columns, so no full window fits across; the height
  // of 40 would be enough.
  EXPECT_ZV_ASSERT(GaussBlur16(*src.p, 7, 7, 0), "netw > 0 && neth > 0");
}

#ifdef ZV_HAVE_OPENCV
TEST(GaussBlur16Test, AgreesWithOpenCvSepFilter) {
  Img src(96, 72);
  RandomFill(src, 3);
  for (int depth : {0, 1}) {
    int nx = 9, ny = 5;
    const BlipKernel16 kx = MakeGaussKernel16(nx, depth != 0), ky = MakeGaussKernel16(ny, depth != 0);
    std::vector<float> fx(kx.w.begin(), kx.w.begin() + kx.taps), fy(ky.w.begin(), ky.w.begin() + ky.taps);
    // Brings the fixed-point weights back to fractions that sum to about 1, as a float filter
    // expects.
    for (float& f : fx) f /= 65536.f;
    for (float& f : fy) f /= 65536.f;
    std::vector<uint16_t> cv;
    cvfeat::SepFilter16(src.p->pixels, 96, 72, src.p->stride, fx, fy, cv);
    Gray16Image* out = GaussBlur16(*src.p, 9, 5, depth);
    const int hx = kx.taps / 2, hy = ky.taps / 2;
    int worst = 0;
    // Only full windows are compared, because the blur leaves its border at zero.
    for (int y = hy; y < 72 - hy; ++y)
      for (int x = hx; x < 96 - hx; ++x)
        worst = std::max(worst, std::abs(cv[static_cast<size_t>(y) * 96 + x] - out->pixels[y * out->stride + x]));
    EXPECT_LE(worst, kx.taps + ky.taps);
    FreeGray16Image(out);
  }
}
#endif

// 5x5 windows of quadratic surfaces around (10, 10) on a 21 x 21 image.
TEST(PeakTest, AcceptsSpotsRejectsRidgesAndSaddles) {
  // A shape passes when it curves clearly in the same sense along both axes, whether up or down,
  // so the pit passes. The saddle has opposite signs. The tilted ridge equals 150 (x + y)^2, where
  // 4ac - b^2 = 90000 - 90000 = 0, so it is flat along one diagonal.
  struct Case {
    const char* what;
    double a, b, c;  // value = 30000 - a x^2 - b xy - c y^2
    bool pass;
  } cases[] = {
      {"symmetric bump", 300, 0, 300, true},
      {"elongated spot", 300, 0, 100, true},
      {"symmetric pit", -300, 0, -300, true},
      {"ridge", 300, 0, 0.5, false},
      {"saddle", 300, 0, -300, false},
      {"tilted ridge", 150, 300, 150, false},
  };
  InitBlipPeakFit();
  for (const Case& c : cases) {
    std::vector<uint16_t> img(21 * 24);
    for (int y = 0; y < 21; ++y)
      for (int x = 0; x < 24; ++x) {
        const double dx = x - 10, dy = y - 10;
        // Pixels far from the centre go negative and wrap in the cast. Only columns and rows 8 to
        // 12 matter here, and they stay within 2400 of 30000.
        img[y * 24 + x] = static_cast<uint16_t>(std::lround(30000 - c.a * dx * dx - c.b * dx * dy - c.c * dy * dy));
      }
    EXPECT_EQ(TestBlipPeak5x5(img.data(), 10, 10, 24, 21, 21), c.pass) << c.what;
  }
  // An off-centre peak (stationary point 3 pixels away) fails; border windows pass.
  std::vector<uint16_t> img(21 * 24);
  // The peak at column 13 lies outside the window of columns 8 to 12. The two border calls pass
  // because their windows would reach column -1 and row 21.
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 24; ++x) img[y * 24 + x] = static_cast<uint16_t>(30000 - 100 * ((x - 13) * (x - 13) + (y - 10) * (y - 10)));
  EXPECT_FALSE(TestBlipPeak5x5(img.data(), 10, 10, 24, 21, 21));
  EXPECT_TRUE(TestBlipPeak5x5(img.data(), 1, 10, 24, 21, 21));
  EXPECT_TRUE(TestBlipPeak5x5(img.data(), 10, 19, 24, 21, 21));
}

TEST(RingAmplitude, FlatNeighbourhoodAndRingShape) {
  const RingKernel16 k = MakeRingKernel16(13, 9);
  EXPECT_EQ(k.stride, 16);
  EXPECT_EQ(k.w[6 + 4 * 16], 0);  // centre
  int64_t sum = 0;
  int nz = 0;
  for (uint16_t w : k.w) sum += w, nz += w != 0;
  // The weights need not sum to 65536, so the scale makes up the difference and turns the sum into
  // a true mean.
  EXPECT_NEAR(k.scale, 65536.0 / sum, 1e-12);
  Img img(40, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) img.at(x, y) = 20000;
  int a = 0;
  EXPECT_FALSE(BlipRingAmplitude(20000, *img.p, 20, 15, k, a));
  // The amplitude is written even when the call returns false. Each of the nz products loses less
  // than one code, and the scale enlarges that loss.
  EXPECT_LE(a, 1 + nz * k.scale);  // truncation of the products only
  EXPECT_TRUE(BlipRingAmplitude(25000, *img.p, 20, 15, k, a));
  EXPECT_NEAR(a, 5000, 1 + nz * k.scale);
}

TEST(Gray16ToDibTest, BottomUpHighBytes) {
  Img img(5, 3);
  // Every pixel gets its own high byte, and the low byte 0x7F must leave no trace in the output.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) img.at(x, y) = static_cast<uint16_t>((y * 10 + x) << 8 | 0x7F);
  uint8_t hdr[40];
  std::vector<uint8_t> px;
  Gray16ToDib(*img.p, hdr, px);
  EXPECT_EQ(hdr[0], 40);
  EXPECT_EQ(hdr[4], 5);
  EXPECT_EQ(hdr[8], 3);
  EXPECT_EQ(hdr[14], 24);
  // Five pixels of 3 bytes make 15, padded to 16 because bitmap rows are aligned to 4 bytes.
  ASSERT_EQ(px.size(), 3u * 16);
  EXPECT_EQ(px[0], 20);           // bottom row first: source row 2
  EXPECT_EQ(px[2 * 16 + 3 * 4 + 1], 4);  // top row, pixel 4, green
}

}  // namespace
