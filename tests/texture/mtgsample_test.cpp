// The frame samplers against a double-precision evaluation of the kernel
// formulas (Lanczos sinc(t) sinc(t/a), Mitchell-Netravali B = C = 1/3) at
// every 1/64 phase, inside the image and across its borders.
#include "texture/mtgsample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "imaging/image.h"

namespace {

// Builds small synthetic frames and compares what the samplers return with values worked out
// independently in double precision. Reference recomputes the table filters from their kernels,
// while the bilinear test writes its blend out in place. The remaining tests pin down where a
// sampler refuses a position, how alpha rounds, how a one-pixel image behaves and that a frame
// read in place gives the same bytes as a copied one. Frame supplies the pixels for all but the
// in-place test, which loads real image buffers.
double Sinc(double t) { return t == 0 ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t); }
double Lanczos(double t, int a) { return std::fabs(t) < a ? Sinc(t) * Sinc(t / a) : 0.0; }
double Mitchell(double t) {
  const double x = std::fabs(t);
  if (x < 1) return (7 * x * x * x - 12 * x * x + 16.0 / 3) / 6;
  if (x < 2) return (-7.0 / 3 * x * x * x + 12 * x * x - 20 * x + 32.0 / 3) / 6;
  return 0;
}

// A small frame whose channels are distinct formulas of the pixel.
MTGFrame Frame(int W, int H, bool alpha) {
  MTGFrame f;
  f.W = W, f.H = H, f.keepAlpha = alpha;
  f.rgb.resize(3 * W * H);
  // The alpha plane is filled even when keepAlpha is false, so a sampler that wrongly read it
  // would not return the constant 255 expected in the reach test.
  f.alpha.resize(W * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      float* p = &f.rgb[3 * (y * W + x)];
      p[0] = 0.2f + 0.05f * x + 0.03f * y;
      p[1] = 0.5f + 0.4f * std::sin(0.9 * x + 0.4 * y);
      p[2] = ((x + y) % 2) ? 1.5f : 0.0f;  // bright and dark: lobes go negative
      f.alpha[y * W + x] = static_cast<uint8_t>((37 * x + 91 * y) % 256);
    }
  return f;
}

// The formula's value at (x, y): the taps of the 1/64-quantised position,
// edge pixels repeated, normalised kernel weights in double.
void Reference(const MTGFrame& f, double x, double y, int taps, double (*k)(double), double out[4]) {
  // The position is snapped to the 1/64 grid first, then split with floor so the phase stays in 0
  // to 63/64 left of the image too: x = -0.25 gives cx = -16, ix = -1 and fx = 0.75.
  const long cx = std::lrint(x * 64), cy = std::lrint(y * 64);
  const long ix = static_cast<long>(std::floor(cx / 64.0)), iy = static_cast<long>(std::floor(cy / 64.0));
  const double fx = (cx - 64 * ix) / 64.0, fy = (cy - 64 * iy) / 64.0;
  // Number of taps before the base pixel: 4 taps cover offsets -1 to 2, 6 taps cover -2 to 3.
  const int lo = taps / 2 - 1;
  double wx[6], wy[6], sx = 0, sy = 0;
  for (int t = 0; t < taps; ++t) {
    wx[t] = k(t - lo - fx), sx += wx[t];
    wy[t] = k(t - lo - fy), sy += wy[t];
  }
  double s[4] = {0, 0, 0, 0};
  for (int ky = 0; ky < taps; ++ky)
    for (int kx = 0; kx < taps; ++kx) {
      // Only the pixel index is clamped, not the weight, so a border pixel collects the weights of
      // all taps that fall outside.
      const long c = std::clamp<long>(ix - lo + kx, 0, f.W - 1), r = std::clamp<long>(iy - lo + ky, 0, f.H - 1);
      // Dividing by both sums makes the weights total one; raw Lanczos weights do not, and a flat
      // area would otherwise change brightness with the phase.
      const double w = wx[kx] / sx * wy[ky] / sy;
      for (int ch = 0; ch < 3; ++ch) s[ch] += w * f.rgb[3 * (r * f.W + c) + ch];
      s[3] += w * f.alpha[r * f.W + c];
    }
  // Negative lobes can push a colour below zero, which is cut off, but values above 1 are kept.
  // Alpha is held to 0 to 255.
  for (int ch = 0; ch < 3; ++ch) out[ch] = std::max(0.0, s[ch]);
  out[3] = std::clamp(s[3], 0.0, 255.0);
}

// The taps and kernel must match the sampler in fn, since Reference relies on them to rebuild its
// result.
struct FilterCase {
  const char* name;
  bool (*fn)(const MTGFrame&, double, double, float*, float*);
  int taps;
  double (*k)(double);
};

// Fixes the lobe count so the kernel fits the one-argument pointer in FilterCase.
double L2(double t) { return Lanczos(t, 2); }
double L3(double t) { return Lanczos(t, 3); }

const FilterCase kFilters[] = {
    {"2-Lanczos", SampleLanczos2, 4, L2},
    {"3-Lanczos", SampleLanczos3, 6, L3},
    {"2-Mitchell", SampleMitchell2, 4, Mitchell},
};

TEST(TextureSampling, TableFiltersEqualTheKernelFormulasAtEveryPhase) {
  const MTGFrame f = Frame(12, 9, true);
  for (const FilterCase& fc : kFilters) {
    double worst = 0;
    int n = 0;
    // Whole pixels from beyond the low border to beyond the high one, every phase.
    for (int by : {-2, 0, 3, 7, 8})
      for (int bx : {-2, -1, 0, 4, 10, 11})
        for (int py = 0; py < 64; ++py)
          for (int px = 0; px < 64; ++px) {
            // These positions are exact multiples of 1/64, so the rounding in Reference moves none
            // of them.
            const double x = bx + px / 64.0, y = by + py / 64.0;
            if (fc.taps == 4 && (x < -2 || y < -2)) continue;
            float rgb[3], a;
            ASSERT_TRUE(fc.fn(f, x, y, rgb, &a)) << fc.name << " " << x << "," << y;
            double ref[4];
            Reference(f, x, y, fc.taps, fc.k, ref);
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(rgb[c] - ref[c]));
            // Alpha runs to 255, so its error is scaled down to share one tolerance with the
            // colours.
            worst = std::max(worst, std::fabs(a - ref[3]) / 255);
            ++n;
          }
    EXPECT_LT(worst, 1e-5) << fc.name << " over " << n << " positions";
  }
}

// A position is accepted while at least one tap lands on a real pixel. With 4 taps on 12 columns,
// x = -2 reads columns -3 to 0 and 12.99 reads 11 to 14, but 13 reads 12 to 15 and fails. Six taps
// reach one pixel further on each side.
TEST(TextureSampling, TableFiltersFailOnlyBeyondTheirReach) {
  const MTGFrame f = Frame(12, 9, false);
  struct Case {
    int filter;
    double x, y;
    bool ok;
  } cases[] = {
      {MTG_LANCZOS2, -2.0, 3, true},    {MTG_LANCZOS2, -2.01, 3, false}, {MTG_LANCZOS2, 12.99, 3, true},
      {MTG_LANCZOS2, 13.0, 3, false},   {MTG_LANCZOS2, 4, 9.99, true},   {MTG_LANCZOS2, 4, 10.0, false},
      {MTG_LANCZOS3, -3.0, 3, true},    {MTG_LANCZOS3, -3.01, 3, false}, {MTG_LANCZOS3, 13.99, 3, true},
      {MTG_LANCZOS3, 14.0, 3, false},  {MTG_MITCHELL2, 3, -2.0, true},  {MTG_MITCHELL2, 3, -2.01, false},
  };
  for (const Case& c : cases) {
    float rgb[3], a;
    EXPECT_EQ(SampleFiltered(c.filter, f, c.x, c.y, rgb, &a), c.ok) << c.filter << " " << c.x << "," << c.y;
    if (c.ok) {
      EXPECT_EQ(a, 255.0f);  // without the shot's alpha
      for (float v : rgb) EXPECT_GE(v, 0.0f);
    } else {
      // A refused position must still write the colour, as zeros.
      for (float v : rgb) EXPECT_EQ(v, 0.0f);
    }
  }
}

TEST(TextureSampling, BilinearEqualsTheBlendFormulaWithItsBorderRules) {
  const MTGFrame f = Frame(7, 5, true);
  auto px = [&](int x, int y, int c) { return static_cast<double>(f.rgb[3 * (y * f.W + x) + c]); };
  for (double y = -0.99; y < 4.99; y += 0.173)
    for (double x = -0.99; x < 6.99; x += 0.137) {
      // Border rules: below 0 the first row at full weight; in the last the
      // last row at full weight.
      auto axis = [](double p, int n, int& i, double& fr) {
        i = static_cast<int>(std::floor(p));
        // Both branches keep i + 1 inside the image, which needs n of at least 2. With n = 7, p =
        // -0.4 gives pixel 0 alone, and p = 6.4 gives i = 5 with fr = 1, so pixel 6 alone.
        if (i < 0) i = 0, fr = 0;
        else if (i >= n - 1) i = n - 2, fr = 1;
        else fr = p - i;
      };
      int i, j;
      double fx, fy;
      axis(x, f.W, i, fx);
      axis(y, f.H, j, fy);
      float rgb[3], a;
      ASSERT_TRUE(SampleBilinear(f, x, y, rgb, &a));
      for (int c = 0; c < 3; ++c) {
        const double want = ((1 - fx) * px(i, j, c) + fx * px(i + 1, j, c)) * (1 - fy) +
                            ((1 - fx) * px(i, j + 1, c) + fx * px(i + 1, j + 1, c)) * fy;
        EXPECT_NEAR(rgb[c], want, 1e-6) << x << "," << y;
      }
    }
  float rgb[3], a;
  for (double p : {-1.01, 7.0, 7.5}) EXPECT_FALSE(SampleBilinear(f, p, 2, rgb, &a)) << p;
  for (double p : {-1.01, 5.0}) EXPECT_FALSE(SampleBilinear(f, 2, p, rgb, &a)) << p;
  EXPECT_TRUE(SampleBilinear(f, 6.99, 4.99, rgb, &a));
}

TEST(TextureSampling, BilinearAlphaRoundsHalvesToEven) {
  MTGFrame f = Frame(2, 2, true);
  // Both rows are equal, so the centre is the plain mean of the two columns. Using one odd and one
  // even neighbour below the half separates this rule from rounding halves up, which would turn
  // 126.5 into 127.
  f.alpha = {127, 128, 127, 128};
  float rgb[3], a = -1;
  ASSERT_TRUE(SampleBilinear(f, 0.5, 0.5, rgb, &a));  // 127.5
  EXPECT_EQ(a, 128.0f);
  f.alpha = {126, 127, 126, 127};
  ASSERT_TRUE(SampleBilinear(f, 0.5, 0.5, rgb, &a));  // 126.5
  EXPECT_EQ(a, 126.0f);
}

TEST(TextureSampling, OnePixelImagesSampleByClamping) {
  const MTGFrame f = Frame(1, 1, false);
  for (int filter = 0; filter < 4; ++filter) {
    float rgb[3], a;
    // Every neighbour lies outside a 1 by 1 image, so all the weight has to fall on its single
    // pixel.
    ASSERT_TRUE(SampleFiltered(filter, f, 0.3, -0.2, rgb, &a)) << filter;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(rgb[c], f.rgb[c], 1e-6) << filter;
  }
}

}  // namespace

namespace {

// An 8-bit frame read in place samples exactly as its float rows with every
// filter, inside and across the borders; a 16-bit frame is always copied.
TEST(TextureSampling, FramesReadInPlaceSampleAsTheirFloatRows) {
  const int W = 13, H = 7;
  ImgBuffer* img = NewGeneric24(W, H);
  ASSERT_NE(img, nullptr);
  for (int y = 0; y < H; ++y) {
    uint8_t row[3 * W];
    // The squared y keeps rows from being evenly shifted copies of each other, so a wrong row
    // offset shows up.
    for (int i = 0; i < 3 * W; ++i) row[i] = static_cast<uint8_t>((37 * i + 11 * y * y + 5) % 256);
    img->PutRow8(0, y, W, row);
  }
  MTGFrame copied, inPlace;
  copied.Load(*img, false, nullptr, false);
  inPlace.Load(*img, false, nullptr, true);
  ASSERT_EQ(copied.bytes, nullptr);
  ASSERT_NE(inPlace.bytes, nullptr);
  EXPECT_TRUE(inPlace.rgb.empty());
  ASSERT_EQ(copied.rgb.size(), 3u * W * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      float v[3];
      inPlace.Rgb(x, y, v);
      for (int k = 0; k < 3; ++k) ASSERT_EQ(v[k], copied.Px(x, y)[k]) << x << " " << y << " " << k;
    }
  bool (*const samplers[])(const MTGFrame&, double, double, float*, float*) = {SampleBilinear, SampleLanczos2,
                                                                                SampleLanczos3, SampleMitchell2};
  for (int s = 0; s < 4; ++s)
    for (double y = -3.3; y < H + 3; y += 0.29)
      for (double x = -3.6; x < W + 3; x += 0.31) {
        float a[3], b[3];
        // Alpha is passed as null here, so each sampler has to accept a caller that wants colour
        // only.
        const bool ra = samplers[s](copied, x, y, a, nullptr), rb = samplers[s](inPlace, x, y, b, nullptr);
        ASSERT_EQ(ra, rb) << s << " at " << x << ", " << y;
        // The comparison also runs where both calls returned false, as the loops go past the reach
        // of every filter. It therefore relies on the colour being written on failure too.
        ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << s << " at " << x << ", " << y;
      }
  // Released only after the last sample, because inPlace has no float rows of its own to fall back
  // on.
  img->Release();
  ImgBuffer* deep = NewGeneric48(W, H);
  ASSERT_NE(deep, nullptr);
  MTGFrame f16;
  f16.Load(*deep, false, nullptr, true);
  EXPECT_EQ(f16.bytes, nullptr);
  EXPECT_EQ(f16.rgb.size(), 3u * W * H);
  deep->Release();
}

}  // namespace
