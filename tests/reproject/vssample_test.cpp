// The source samplers. Lanczos-2, Lanczos-3 and Mitchell-2 against a double
// evaluation of their kernel formulas at the 64-phase quantised position
// (inside, near and past the borders); bilinear at centres, midpoints and its
// edge rule; sources narrower or lower than 2 pixels are transparent.
#include "reproject/vssample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "foundation/cpufeat.h"
#include "imaging/image.h"
#include "imaging/imgbuf.h"
#include "reproject/testkit.h"

namespace {

using rptest::Img;

constexpr double kPi = 3.14159265358979323846;

double Lanczos(double x, double a) {
  x = std::fabs(x);
  if (x == 0) return 1;
  if (x >= a) return 0;
  return a * std::sin(kPi * x) * std::sin(kPi * x / a) / (kPi * kPi * x * x);
}
// Mitchell-Netravali with B = C = 1/3.
double Mitchell(double x) {
  const double B = 1.0 / 3, C = 1.0 / 3;
  x = std::fabs(x);
  if (x < 1) return ((12 - 9 * B - 6 * C) * x * x * x + (-18 + 12 * B + 6 * C) * x * x + (6 - 2 * B)) / 6;
  if (x < 2) return ((-B - 6 * C) * x * x * x + (6 * B + 30 * C) * x * x + (-12 * B - 48 * C) * x + (8 * B + 24 * C)) / 6;
  return 0;
}

struct Source {
  // opaque: 0 a random mask, 1 every row but each third all 255, 2 all 255.
  Source(int w, int h, uint32_t seed, int opaque = 0) : img(NewGenericFloat(w, h, 1.0f)) {
    EXPECT_EQ(img->SetMaskState(1), 1);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> U(0, 1);
    rgb.resize(static_cast<size_t>(3 * w * h));
    a.resize(static_cast<size_t>(w * h));
    for (auto& v : rgb) v = U(rng);
    for (auto& v : a) v = static_cast<uint8_t>(rng() % 256);
    for (int y = 0; y < h; ++y)
      if (opaque == 2 || (opaque == 1 && y % 3 != 0)) std::fill_n(a.begin() + y * w, w, uint8_t{255});
    for (int y = 0; y < h; ++y) {
      img->PutRowFloat(0, y, w, rgb.data() + 3 * y * w);
      img->PutMaskRow(0, y, w, a.data() + y * w);
    }
    W = w, H = h;
  }
  float C(int x, int y, int c) const { return rgb[static_cast<size_t>(3 * (y * W + x) + c)]; }
  int A(int x, int y) const { return a[static_cast<size_t>(y * W + x)]; }
  Img img;
  std::vector<float> rgb;
  std::vector<uint8_t> a;
  int W = 0, H = 0;
};

TEST(KernelSamplers, EqualTheKernelFormulasAtTheQuantisedPosition) {
  Source src(23, 17, 5);
  const VSSource vs(src.img.get(), true);
  struct Filter {
    int32_t id;
    int taps;
    double (*k)(double);
  };
  const Filter filters[] = {{VSF_LANCZOS2, 4, [](double x) { return Lanczos(x, 2); }},
                            {VSF_LANCZOS3, 6, [](double x) { return Lanczos(x, 3); }},
                            {VSF_MITCHELL2, 4, Mitchell}};
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> X(-4, 27), Y(-4, 21);
  for (const Filter& f : filters) {
    SCOPED_TRACE(f.id);
    const int half = f.taps == 6 ? 2 : 1;
    int sampled = 0;
    for (int i = 0; i < 3000; ++i) {
      const double px = X(rng), py = Y(rng);
      const double qx = std::nearbyint(px * 64), qy = std::nearbyint(py * 64);
      const int x0 = static_cast<int>(std::floor(qx / 64)) - half, y0 = static_cast<int>(std::floor(qy / 64)) - half;
      const VSSample s = vs.Sample(f.id, px, py);
      if (x0 + f.taps <= 0 || y0 + f.taps <= 0 || x0 >= src.W || y0 >= src.H) {
        EXPECT_EQ(s.alpha, 0.0f);
        EXPECT_EQ(s.c[0], 0.0f);
        continue;
      }
      // The weights at the quantised position, normalised, taps clamped to the image.
      double wsum = 0, col[3] = {0, 0, 0}, alpha = 0;
      std::vector<double> wt(static_cast<size_t>(f.taps * f.taps));
      for (int r = 0; r < f.taps; ++r)
        for (int k = 0; k < f.taps; ++k) {
          const double w = f.k(qx / 64 - (x0 + k)) * f.k(qy / 64 - (y0 + r));
          wt[static_cast<size_t>(r * f.taps + k)] = w;
          wsum += w;
        }
      for (int r = 0; r < f.taps; ++r)
        for (int k = 0; k < f.taps; ++k) {
          const int xx = std::clamp(x0 + k, 0, src.W - 1), yy = std::clamp(y0 + r, 0, src.H - 1);
          const double w = wt[static_cast<size_t>(r * f.taps + k)] / wsum;
          for (int c = 0; c < 3; ++c) col[c] += w * src.C(xx, yy, c);
          alpha += w * src.A(xx, yy);
        }
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(s.c[c], std::max(col[c], 0.0), 2e-6) << px << "," << py;
      EXPECT_NEAR(s.alpha, std::clamp(alpha, 0.0, 255.0), 2e-4) << px << "," << py;
      ++sampled;
    }
    EXPECT_GT(sampled, 2000);
  }
}

TEST(BilinearSampler, CentresMidpointsAndTheEdgeRule) {
  Source src(9, 6, 3);
  const VSSource vs(src.img.get(), true);
  // At a pixel centre: the pixel.
  VSSample s = vs.SampleBilinear(4, 3);
  EXPECT_FLOAT_EQ(s.c[1], src.C(4, 3, 1));
  EXPECT_EQ(s.alpha, src.A(4, 3));
  // Midway between four pixels: their mean.
  s = vs.SampleBilinear(2.5, 1.5);
  EXPECT_NEAR(s.c[0], (src.C(2, 1, 0) + src.C(3, 1, 0) + src.C(2, 2, 0) + src.C(3, 2, 0)) / 4, 1e-6);
  EXPECT_EQ(s.alpha, std::rint((src.A(2, 1) + src.A(3, 1) + src.A(2, 2) + src.A(3, 2)) / 4.0));
  // Up to one pixel outside repeats the edge; farther is transparent.
  s = vs.SampleBilinear(-0.6, 3);
  EXPECT_FLOAT_EQ(s.c[2], src.C(0, 3, 2));
  s = vs.SampleBilinear(8.7, 3);
  EXPECT_FLOAT_EQ(s.c[2], src.C(8, 3, 2));
  s = vs.SampleBilinear(-1.0, 3);
  EXPECT_FLOAT_EQ(s.c[2], src.C(0, 3, 2));
  s = vs.SampleBilinear(8.999, 3);
  EXPECT_FLOAT_EQ(s.c[2], src.C(8, 3, 2));
  for (const auto& [x, y] : {std::pair{-1.01, 3.0}, {9.0, 3.0}, {4.0, -1.2}, {4.0, 6.0}, {NAN, 1.0},
                             {INFINITY, 1.0}, {4.0, -INFINITY}, {-1.0000001, 3.0}}) {
    s = vs.SampleBilinear(x, y);
    EXPECT_EQ(s.alpha, 0.0f) << x << "," << y;
  }
  // Without alpha every sample inside is opaque.
  const VSSource opaque(src.img.get(), false);
  EXPECT_EQ(opaque.SampleBilinear(2.5, 1.5).alpha, 255.0f);
  EXPECT_EQ(opaque.SampleLanczos2(2.5, 1.5).alpha, 255.0f);
}

// A float source read in place gives the bits the row reads give (a view of
// the same pixels has no block of its own), with and without alpha, inside,
// at the edges and just past them; a row sampled at once gives the same bits.
TEST(BilinearSampler, InPlaceReadsEqualRowReads) {
  Source src(23, 17, 9);
  src.img->AddRef();
  Img view(new ImgCapsule(src.img.get(), 23, 17, 0, 0));
  std::mt19937 rng(4);
  std::uniform_real_distribution<double> U(-1.5, 24.5);
  for (const bool alpha : {true, false}) {
    const VSSource direct(src.img.get(), alpha), rows(view.get(), alpha);
    ASSERT_NE(direct.block, nullptr);
    ASSERT_EQ(rows.block, nullptr);
    int differ = 0, rowDiffer = 0;
    double xs[100], ys[100];
    VSSample row[100];
    for (int i = 0; i < 2000; ++i) {
      const double x = U(rng), y = U(rng) * 17 / 23;
      const VSSample a = direct.SampleBilinear(x, y), b = rows.SampleBilinear(x, y);
      differ += std::memcmp(a.c, b.c, sizeof a.c) != 0 || a.alpha != b.alpha;
      xs[i % 100] = x, ys[i % 100] = y;
      if (i % 100 != 99) continue;
      // A row of the same positions, sampled at once.
      direct.SampleRow(VSF_BILINEAR, xs, ys, 100, row);
      for (int k = 0; k < 100; ++k) {
        const VSSample c = direct.SampleBilinear(xs[k], ys[k]);
        rowDiffer += std::memcmp(c.c, row[k].c, sizeof c.c) != 0 || c.alpha != row[k].alpha;
      }
    }
    EXPECT_EQ(differ, 0) << "alpha " << alpha;
    EXPECT_EQ(rowDiffer, 0) << "alpha " << alpha;
  }
}

// The bilinear formula in double, the edge repeated up to one pixel outside:
// colours (times gain) and the unrounded alpha; false past that.
bool BilinearFormula(const Source& src, double x, double y, double gain, double col[3], double& alpha) {
  if (!(x >= -1 && x < src.W && y >= -1 && y < src.H)) return false;
  const double fx0 = std::floor(x), fy0 = std::floor(y), fx = x - fx0, fy = y - fy0;
  const auto at = [](double i, int n) { return std::clamp(static_cast<int>(i), 0, n - 1); };
  const int xa = at(fx0, src.W), xb = at(fx0 + 1, src.W), ya = at(fy0, src.H), yb = at(fy0 + 1, src.H);
  const auto mix = [&](auto&& v) {
    return (1 - fy) * ((1 - fx) * v(xa, ya) + fx * v(xb, ya)) + fy * ((1 - fx) * v(xa, yb) + fx * v(xb, yb));
  };
  for (int c = 0; c < 3; ++c) col[c] = gain * mix([&](int i, int j) { return double(src.C(i, j, c)); });
  alpha = mix([&](int i, int j) { return double(src.A(i, j)); });
  return true;
}

// Rows with float weights against the double formula, on each code path the
// processor has: colours within 1e-4 of full range, alpha within one level of
// the rounded formula; outside positions give the transparent sample, and
// nothing is written past the row's room (3 n + 1 floats). Masks with rows
// all 255 (where the mask is not read) among others, and all 255.
TEST(BilinearSampler, FloatRowsEqualTheFormulaWithinTolerance) {
  struct Case {
    int w, h;
    bool alpha;
    float gain;
    int opaque;
  };
  const Case cases[] = {{23, 17, true, 1.0f, 0}, {23, 17, false, 1.0f, 0}, {9, 6, true, 1.7f, 0},
                        {2, 2, true, 1.0f, 0},   {2, 3, false, 0.5f, 0},   {23, 17, true, 1.0f, 1},
                        {9, 6, true, 1.0f, 2}};
  std::vector<int> paths{1};
  if ((CpuFeatures & (CPU_AVX | CPU_AVX2)) == (CPU_AVX | CPU_AVX2)) paths.push_back(2);
  for (const Case& cs : cases)
    for (const int path : paths) {
      Source src(cs.w, cs.h, 17 + cs.w, cs.opaque);
      const VSSource vs(src.img.get(), cs.alpha);
      ASSERT_NE(vs.block, nullptr);
      if (cs.alpha) {
        // The fixture holds the rows it means to: all opaque, or pairs of both kinds.
        EXPECT_EQ(vs.opaqueAll, cs.opaque == 2);
        const auto pairs = std::count(vs.opaquePair.begin(), vs.opaquePair.end(), 1);
        EXPECT_EQ(pairs > 0 && pairs < cs.h - 1, cs.opaque == 1);  // (the last row has no pair)
      }
      std::mt19937 rng(cs.w * 31 + path);
      // A little past the edge rule's ends on each side.
      std::uniform_real_distribution<double> X(-1.3, cs.w + 0.3), Y(-1.3, cs.h + 0.3);
      std::vector<double> xs, ys;
      for (int i = 0; i < 3000; ++i) xs.push_back(X(rng)), ys.push_back(Y(rng));
      // Centres, the edge rule's ends and the last block (whose reads end the image).
      for (const auto& [x, y] : {std::pair{0.0, 0.0}, {-1.0, -1.0}, {cs.w - 1.0, cs.h - 1.0}, {cs.w - 1e-9, 0.5},
                                 {cs.w - 1.5, cs.h - 1.5}, {cs.w - 1.0, cs.h - 1.5}, {cs.w - 2.0, cs.h - 2.0},
                                 {NAN, 1.0}, {1.0, INFINITY}, {-1.0000001, 0.0}, {double(cs.w), 0.0}})
        xs.push_back(x), ys.push_back(y);
      for (int start : {0, 1, 3})
        for (int n : {0, 1, 5, 32, static_cast<int>(xs.size()) - start}) {
          std::vector<float> rgb(3 * n + 2, -7.0f);
          std::vector<uint8_t> a(n + 1, 77);
          vs.BilinearRow(xs.data() + start, ys.data() + start, n, cs.gain, rgb.data(), a.data(), path);
          EXPECT_EQ(rgb[3 * n + 1], -7.0f);
          EXPECT_EQ(a[n], 77);
          int bad = 0;
          for (int i = 0; i < n; ++i) {
            double col[3], alpha = 0;
            const bool in = BilinearFormula(src, xs[start + i], ys[start + i], cs.gain, col, alpha);
            if (!in) {
              bad += a[i] != 0 || rgb[3 * i] != 0 || rgb[3 * i + 1] != 0 || rgb[3 * i + 2] != 0;
              continue;
            }
            for (int c = 0; c < 3; ++c) bad += !(std::abs(rgb[3 * i + c] - col[c]) <= 1e-4 * cs.gain);
            bad += std::abs(a[i] - (cs.alpha ? std::rint(alpha) : 255.0)) > 1;
          }
          EXPECT_EQ(bad, 0) << cs.w << "x" << cs.h << " alpha " << cs.alpha << " path " << path << " from "
                            << start << " n " << n;
        }
    }
}

TEST(Samplers, SourcesNarrowerOrLowerThanTwoPixelsAreTransparent) {
  for (const auto& [w, h] : {std::pair{1, 5}, {5, 1}, {1, 1}}) {
    Source src(w, h, 1);
    const VSSource vs(src.img.get(), true);
    for (const int32_t f : {VSF_BILINEAR, VSF_LANCZOS2, VSF_LANCZOS3, VSF_MITCHELL2})
      EXPECT_EQ(vs.Sample(f, 0, 0).alpha, 0.0f) << w << "x" << h << " filter " << f;
  }
}

}  // namespace

rptest::PlainPaths::PlainPaths() : saved(CpuFeatures) { CpuFeatures &= ~uint32_t{CPU_AVX2}; }
rptest::PlainPaths::~PlainPaths() { CpuFeatures = saved; }
