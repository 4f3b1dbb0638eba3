// Probe patches: axis-aligned and rotated sampling against numpy's bilinear
// interpolation for 1 and 3 channels, angle 0 against the axis-aligned
// sampler, the fit tests at the region's border, the negative fraction, and
// the window-weighted difference with its internal checks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/cpufeat.h"
#include "geoh/jeofom.h"
#include "geoh/jeosample.h"
#include "support/expect_assert.h"
#include "support/pyrun.h"
#include "support/tempdir.h"

namespace {

// Fills a w x h region with noise in [0, 1), with its first pixel at image position (x0, y0). The
// seed fixes the pixels, so a failing case repeats exactly; the values are independent, so reading
// a wrong row, column or channel shows up as a large error.
std::unique_ptr<ZPImage> Region(int w, int h, int nc, int x0, int y0, uint32_t seed) {
  std::unique_ptr<ZPImage> r(NewZPImage(w, h, nc));
  r->x0 = x0, r->y0 = y0;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0, 1);
  for (int y = 0; y < h; ++y)
    for (int k = 0; k < nc; ++k)
      for (int x = 0; x < w; ++x) r->Line(y, k)[x] = u(rng);
  return r;
}

// One probe position and direction. The reference script applies c and s to every probe, which is
// why an axis-aligned one must carry 1 and 0, while rotated picks the sampler under test. The last
// probe of the list below sends angle 0 through the rotated sampler.
struct Probe {
  double u, v, c, s;  // s = 0, c = 1 and rotated = false: axis-aligned
  bool rotated;
};

TEST(JeoSample, BilinearSamplesMatchNumpy) {
  if (std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") != 0) GTEST_SKIP() << "numpy is missing";
  const Probe probes[] = {
      {20.3, 17.8, 1, 0, false}, {11.9, 14.05, 1, 0, false}, {30.5, 22.5, 1, 0, false},
      {24.2, 19.7, std::cos(0.7), std::sin(0.7), true}, {21.0, 18.25, std::cos(-2.1), std::sin(-2.1), true},
      {25.6, 20.4, 1, 0, true},
  };
  for (int nc : {1, 3}) {
    // The origin is not zero, so a sampler that ignores x0 or y0 fails. For the first probe the
    // first patch pixel lies at 20.3 - 3 - 7.5 = 9.8: column 9, fraction 0.8.
    auto region = Region(48, 40, nc, 3, 5, 11 + nc);
    TempDir dir;
    const std::string in = dir.File("region.f32"), pr = dir.File("probes.txt");
    if (FILE* f = std::fopen(in.c_str(), "wb")) {
      // Row, then channel, then column: the order the script's reshape(h, nc, w) expects. Writing
      // line by line keeps the file independent of the region's own strides.
      for (int y = 0; y < region->hei; ++y)
        for (int k = 0; k < nc; ++k) std::fwrite(region->Line(y, k), sizeof(float), region->wid, f);
      std::fclose(f);
    }
    if (FILE* f = std::fopen(pr.c_str(), "w")) {
      // 17 significant digits bring a double back unchanged, so both sides sample exactly the same
      // position.
      for (const Probe& p : probes) std::fprintf(f, "%.17g %.17g %.17g %.17g\n", p.u, p.v, p.c, p.s);
      std::fclose(f);
    }
    // The reference: every patch pixel's position (centre 7.5 from the first
    // pixel, turned by the angle) interpolated bilinearly in double precision.
    const std::string script = R"PY(
import sys, numpy as np
w, h, nc, x0, y0 = map(int, sys.argv[3:8])
img = np.fromfile(sys.argv[1], dtype=np.float32).astype(np.float64).reshape(h, nc, w)
for line in open(sys.argv[2]):
    u, v, c, s = map(float, line.split())
    j, i = np.meshgrid(np.arange(16) - 7.5, np.arange(16) - 7.5)
    x = (u - x0) + j * c - i * s
    y = (v - y0) + j * s + i * c
    X, Y = np.trunc(x).astype(int), np.trunc(y).astype(int)
    fx, fy = x - X, y - Y
    for k in range(nc):
        S = img[:, k, :]
        val = (1 - fy) * ((1 - fx) * S[Y, X] + fx * S[Y, X + 1]) + fy * ((1 - fx) * S[Y + 1, X] + fx * S[Y + 1, X + 1])
        print(" ".join(repr(float(q)) for q in val.ravel()))
)PY";
    std::ostringstream args;
    args << "'" << in << "' '" << pr << "' " << region->wid << " " << region->hei << " " << nc << " " << region->x0 << " "
         << region->y0;
    int status = 0;
    std::istringstream ref(RunPythonWith("/usr/bin/python3", script, args.str(), &status));
    ASSERT_EQ(status, 0);
    std::unique_ptr<ZPImage> patch(NewJeoPatch(nc));
    ASSERT_EQ(patch->cstride, 16);
    ASSERT_EQ(patch->lstride, 16 * nc);
    double worst = 0;
    for (const Probe& p : probes) {
      const int r = p.rotated ? SampleProbeRotated(p.u, p.v, p.c, p.s, region.get(), patch.get())
                              : SampleProbe(p.u, p.v, region.get(), patch.get());
      ASSERT_EQ(r, 0) << p.u << "," << p.v;
      // The script prints probe by probe, channel by channel, then rows and columns; these loops
      // must keep that order, because the values are read as one stream. Output that is too short
      // fails at the read.
      for (int k = 0; k < nc; ++k)
        for (int i = 0; i < 16; ++i)
          for (int j = 0; j < 16; ++j) {
            double want = 0;
            ASSERT_TRUE(ref >> want);
            worst = std::max(worst, std::abs(patch->Line(i, k)[j] - want));
          }
    }
    EXPECT_LT(worst, 1e-6) << nc << " channels";
  }
}

TEST(JeoSample, AngleZeroFitTestsAndNegativeFraction) {
  auto region = Region(40, 36, 3, 0, 0, 5);
  std::unique_ptr<ZPImage> a(NewJeoPatch(3)), b(NewJeoPatch(3));
  // Angle 0: the same samples as the axis-aligned patch.
  ASSERT_EQ(SampleProbe(19.3, 17.6, region.get(), a.get()), 0);
  // The two samplers may round differently on the way to a position, hence a tolerance here
  // instead of equality.
  ASSERT_EQ(SampleProbeRotated(19.3, 17.6, 1, 0, region.get(), b.get()), 0);
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 16; ++i)
      for (int j = 0; j < 16; ++j) EXPECT_NEAR(a->Line(i, k)[j], b->Line(i, k)[j], 1e-6);
  // Fit tests: (u, v) -> accepted?
  struct Case {
    const char* what;
    double u, v;
    bool rotated, fits;
  } cases[] = {
      {"last column touched: cx + 17 = wid", 7.5 + 23, 18, false, true},
      {"one column further", 7.5 + 24, 18, false, false},
      {"last row touched", 18, 7.5 + 19, false, true},
      {"one row further", 18, 7.5 + 20, false, false},
      {"first column", 7.5, 18, false, true},
      {"u - 7.5 in (-1, 0): truncated to column 0", 7.2, 18, false, true},
      {"u - 7.5 = -1", 6.5, 18, false, false},
      {"rotated at 12", 12, 18, true, true},
      {"rotated at 11.4", 11.4, 18, true, false},
      {"rotated: gx + 13 = wid", 27, 18, true, true},
      {"rotated: one further", 28, 18, true, false},
      {"rotated: gy 12", 18, 12, true, true},
      {"rotated: gy + 13 = hei", 18, 23, true, true},
      {"rotated: gy + 13 > hei", 18, 24, true, false},
  };
  for (const Case& c : cases) {
    // A marker no sample of this region can produce, as the pixels lie in [0, 1). It is set again
    // for each case because an accepted probe overwrites it.
    b->Line(0)[0] = -7.0f;
    const int r = c.rotated ? SampleProbeRotated(c.u, c.v, 1, 0, region.get(), b.get())
                            : SampleProbe(c.u, c.v, region.get(), b.get());
    EXPECT_EQ(r, c.fits ? 0 : 1) << c.what;
    if (!c.fits) EXPECT_EQ(b->Line(0)[0], -7.0f) << "a refused patch is unchanged: " << c.what;
  }
  // The negative fraction extrapolates the first column: fx = -0.3.
  ASSERT_EQ(SampleProbe(7.2, 17.5, region.get(), b.get()), 0);
  const float* r0 = region->Line(10);
  EXPECT_NEAR(b->Line(0)[0], 1.3 * r0[0] - 0.3 * r0[1], 1e-6);
}

TEST(JeoSample, WindowedDifference) {
  const ZPImage& w = JeoWindow();
  double sum = 0;
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j) sum += w.Line(i)[j];
  for (int nc : {1, 3}) {
    auto ref = Region(16, 16, nc, 0, 0, 3);
    std::unique_ptr<ZPImage> p(NewJeoPatch(nc));
    for (int i = 0; i < 16; ++i)
      for (int k = 0; k < nc; ++k)
        for (int j = 0; j < 16; ++j) p->Line(i, k)[j] = ref->Line(i, k)[j];
    EXPECT_EQ(JeoProbeSad(ref.get(), p.get(), &w), 0.0);
    // Every pixel is off by 1 with alternating sign, so each channel must add up to the sum of the
    // weights; a signed sum would cancel instead. The result is not normalised: the caller applies
    // JeoWindowFactor().
    for (int i = 0; i < 16; ++i)
      for (int k = 0; k < nc; ++k)
        for (int j = 0; j < 16; ++j) p->Line(i, k)[j] = ref->Line(i, k)[j] + ((i + j) % 2 ? 1.0f : -1.0f);
    EXPECT_NEAR(JeoProbeSad(ref.get(), p.get(), &w), nc * sum, 1e-4 * nc * sum) << nc;
  }
  // Internal checks: two channels, and a patch of another layout.
  std::unique_ptr<ZPImage> two(NewZPImage(16, 16, 2)), one(NewJeoPatch(1)), wide(NewZPImage(32, 16, 1));
  EXPECT_ZV_ASSERT(JeoProbeSad(two.get(), two.get(), &w), "0");
  EXPECT_ZV_ASSERT(JeoProbeSad(one.get(), wide.get(), &w), "zcmp->cstride == cstride && zcmp->lstride == lstride");
}

TEST(JeoSample, WindowWeightsSumAndFactor) {
  const ZPImage& w = JeoWindow();
  EXPECT_EQ(w.wid, 16);
  EXPECT_EQ(w.lstride, 16);
  // The weight is the cosine of a constant times the distance from the centre (7.5, 7.5). Pixel
  // (7, 7) is sqrt(0.5) away; a corner is 7.5 * sqrt(2) = 10.6066 away, where the angle is pi / 2
  // and rounding leaves about 6.1e-17 instead of 0.
  const double centre = std::cos(0.1480960979386122 * std::sqrt(0.5));
  EXPECT_NEAR(centre, 0.99452, 5e-6);
  EXPECT_EQ(w.Line(7)[7], static_cast<float>(centre));
  EXPECT_EQ(w.Line(8)[8], static_cast<float>(centre));
  EXPECT_NEAR(w.Line(0)[0], 6.1e-17, 1e-17);
  EXPECT_NEAR(w.Line(15)[15], 6.1e-17, 1e-17);
  double sum = 0;
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j) sum += w.Line(i)[j];
  EXPECT_NEAR(sum, 148.9785, 5e-5);
  // Exact equality: the factor has to come from the same float weights added up in double with the
  // same rounding.
  EXPECT_EQ(JeoWindowFactor(), 1.0 / sum);
  EXPECT_NEAR(JeoWindowFactor(), 0.0067124, 5e-8);
}

// Runs each sampler and the difference twice on the same input, with CpuFeatures as found and with
// the AVX2 bit cleared. The results must be identical, so a change to the arithmetic or the order
// of sums in one path has to be made in the other too.
TEST(JeoSample, VectorAndPlainPathsAgreeBitForBit) {
  const uint32_t saved = CpuFeatures;
  for (int nc : {1, 3}) {
    auto region = Region(64, 64, nc, 0, 0, 21 + nc);
    auto ref = Region(16, 16, nc, 0, 0, 31 + nc);
    std::unique_ptr<ZPImage> a(NewJeoPatch(nc)), b(NewJeoPatch(nc));
    std::mt19937 rng(nc);
    // From 14 to 50 in a 64-pixel region every probe fits, rotated ones included: 14 >= 12 and 50
    // + 13 <= 64.
    std::uniform_real_distribution<double> pos(14, 50);
    for (int t = 0; t < 20; ++t) {
      const double u = pos(rng), v = pos(rng);
      CpuFeatures = saved;
      ASSERT_EQ(SampleProbe(u, v, region.get(), a.get()), 0);
      const double sadA = JeoProbeSad(ref.get(), a.get(), &JeoWindow());
      CpuFeatures = saved & ~static_cast<uint32_t>(CPU_AVX2);
      ASSERT_EQ(SampleProbe(u, v, region.get(), b.get()), 0);
      const double sadB = JeoProbeSad(ref.get(), b.get(), &JeoWindow());
      CpuFeatures = saved;
      // Comparing 256 * nc floats in one piece relies on the patch being packed, with strides 16
      // and 16 * nc.
      EXPECT_EQ(std::memcmp(a->data, b->data, sizeof(float) * 256 * nc), 0) << nc;
      EXPECT_EQ(sadA, sadB) << nc;
      // Twenty steps from -3 to 4.03 cover more than a full turn, so sine and cosine take every
      // combination of signs.
      const double ang = 0.37 * t - 3;
      ASSERT_EQ(SampleProbeRotated(u, v, std::cos(ang), std::sin(ang), region.get(), a.get()), 0);
      CpuFeatures = saved & ~static_cast<uint32_t>(CPU_AVX2);
      ASSERT_EQ(SampleProbeRotated(u, v, std::cos(ang), std::sin(ang), region.get(), b.get()), 0);
      CpuFeatures = saved;
      EXPECT_EQ(std::memcmp(a->data, b->data, sizeof(float) * 256 * nc), 0) << "rotated " << nc;
    }
  }
  // The flags are global to the process; later tests must find them as they were.
  CpuFeatures = saved;
}

}  // namespace
