/*
 * Checks the checkerboard corner response on synthetic images: kernel sizes, inputs that must give
 * no response, and the response values. GreyImage turns a function of x and y into an RGB float
 * buffer, Board supplies a blurred pattern for it, and Pixels reads a buffer back as a row-major
 * array indexed y * w + x. With OpenCV, the last test rebuilds the response from the same
 * CheckerKernels output and compares it pixel by pixel.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "features/checker.h"
#include "imaging/imgbuf.h"
#if ZV_HAVE_OPENCV
#include "support/cvfeatures.h"
#endif

namespace {

// Lets unique_ptr give up an ImgBuffer through Release instead of delete.
struct Released {
  void operator()(ImgBuffer* b) const {
    if (b) b->Release();
  }
};
using ImgPtr = std::unique_ptr<ImgBuffer, Released>;

// A float RGB image from a grey function.
template <typename Fn>
ImgPtr GreyImage(int w, int h, Fn fn) {
  auto* img = new GenericFloat(w, h, 1.0f, nullptr);
  std::vector<float> row(3 * size_t(w));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = fn(x, y);
    img->PutRowFloat(0, y, w, row.data());
  }
  return ImgPtr(img);
}

// A checkerboard of cell pixels, rolled, offset and lightly blurred by 8x supersampling.
float Board(double x, double y, double cell, double roll, double ox, double oy) {
  double s = 0;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      // The eight offsets run from -0.4375 to +0.4375, so whole coordinates are pixel centres.
      const double px = x + (i + 0.5) / 8 - 0.5 - ox, py = y + (j + 0.5) / 8 - 0.5 - oy;
      const double a = std::cos(roll) * px + std::sin(roll) * py, b = -std::sin(roll) * px + std::cos(roll) * py;
      // The & 1 gives the right parity for negative cell numbers too, where % 2 could give -1; the
      // floors go negative left of or above the offset.
      s += (int(std::floor(a / cell)) + int(std::floor(b / cell))) & 1 ? 0.85 : 0.15;
    }
  return float(s / 64);
}

std::vector<float> Pixels(ImgBuffer* img) {
  std::vector<float> v(size_t(img->Wid()) * img->Hei());
  for (int y = 0; y < img->Hei(); ++y) img->GetMonoRowFloat(0, y, img->Wid(), v.data() + size_t(y) * img->Wid());
  return v;
}

TEST(CheckerResponse, KernelSizesFollowSigmaAndPixelAspect) {
  const struct {
    int w, h;
    double sigma, aspect;
    int kw, kh;
  } cases[] = {
      {1920, 1080, 4.0, 16.0 / 9.0, 23, 23},  // square pixels
      {1920, 1080, 4.0, 32.0 / 9.0, 23, 13},  // pixel aspect 2
      {640, 480, 2.0, 4.0 / 3.0, 13, 13},
      {100, 100, 0.1, 1.0, 3, 3},  // raised to at least one pixel each side
  };
  for (const auto& c : cases) {
    std::vector<float> kc, ks;
    int32_t hw, hh;
    // The aspect passed is the frame's; pixel aspect is aspect * h / w. In the second case 32/9 *
    // 1080 / 1920 = 2, and the half height drops from 11 to 6.
    CheckerKernels(c.w, c.h, c.sigma, c.aspect, kc, ks, hw, hh);
    EXPECT_EQ(2 * hw + 1, c.kw);
    EXPECT_EQ(2 * hh + 1, c.kh);
    EXPECT_EQ(kc.size(), size_t(c.kw) * c.kh);
  }
}

TEST(CheckerResponse, DegenerateInputsGiveNoResponse) {
  ImgPtr flat = GreyImage(64, 48, [](int, int) { return 0.5f; });
  // A uniform frame has no contrast: every value is 0 and nothing is a number problem.
  std::unique_ptr<MonoFloat> r(CheckerResponse(flat.get(), 2.0, 64.0 / 48.0));
  ASSERT_TRUE(r);
  // NaN compares unequal to 0, so a zero contrast divided by itself would fail here too.
  for (float v : Pixels(r.get())) ASSERT_EQ(v, 0.0f);
  // No sigma, or a kernel larger than the frame: no response at all.
  for (double sigma : {0.0, -1.0, std::nan("")}) EXPECT_EQ(CheckerResponse(flat.get(), sigma, 1.3), nullptr);
  // This board has contrast, so the null must come from size: sigma 4 with square pixels gave a 23
  // by 23 kernel above, and the frame is 20 by 20.
  ImgPtr tiny = GreyImage(20, 20, [](int x, int y) { return float((x / 5 + y / 5) & 1); });
  EXPECT_EQ(CheckerResponse(tiny.get(), 4.0, 1.0), nullptr);
}

TEST(CheckerResponse, CornersBecomeDarkSpots) {
  const int w = 320, h = 240;
  const double cell = 40, ox = 3.3, oy = -1.7;
  ImgPtr img = GreyImage(w, h, [&](int x, int y) { return Board(x, y, cell, 0.0, ox, oy); });
  std::unique_ptr<MonoFloat> r(CheckerResponse(img.get(), 4.0, double(w) / h));
  ASSERT_TRUE(r);
  const std::vector<float> v = Pixels(r.get());
  for (int i = 1; i * cell + ox < w - 20; ++i)
    for (int j = 1; j * cell + oy < h - 20; ++j) {
      const int cx = int(std::rint(i * cell + ox)), cy = int(std::rint(j * cell + oy));
      // With i = j = 1 the corner at (43.3, 38.3) is read at pixel (43, 38).
      EXPECT_LT(v[size_t(cy) * w + cx], 0.35f) << i << "," << j;
      // Square centres are flat: white.
      const int sx = int(std::rint((i - 0.5) * cell + ox)), sy = int(std::rint((j - 0.5) * cell + oy));
      EXPECT_GT(v[size_t(sy) * w + sx], 0.95f);
    }
  // The rows within the kernel of the top and bottom stay white.
  for (int x = 0; x < w; ++x) EXPECT_EQ(v[x], 1.0f);
}

#if ZV_HAVE_OPENCV
TEST(CheckerResponse, EqualsFilter2DWithTheSameKernels) {
  // The second case has pixel aspect 3 * 200 / 300 = 2, so a kernel with unequal sides is compared
  // as well.
  const struct {
    int w, h;
    double aspect;
  } cases[] = {{320, 240, 4.0 / 3.0}, {300, 200, 3.0}};
  for (const auto& c : cases) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-0.03f, 0.03f);
    std::vector<float> grey(size_t(c.w) * c.h);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) grey[size_t(y) * c.w + x] = Board(x, y, 23, 0.3, 1.1, 2.7) + noise(rng);
    ImgPtr img = GreyImage(c.w, c.h, [&](int x, int y) { return grey[size_t(y) * c.w + x]; });
    std::unique_ptr<MonoFloat> r(CheckerResponse(img.get(), 3.0, c.aspect));
    ASSERT_TRUE(r);
    // The reference: contrast from the central region, then filter2D.
    const int x0 = c.w * 3 / 8, x1 = c.w * 5 / 8, y0 = c.h * 3 / 8, y1 = c.h * 5 / 8;
    double s = 0, n = 0;
    // The mean samples every third row, but the split into bright and dark below uses all rows of
    // the region. For 320 by 240 that is x 120 to 200 and y 90 to 150, bounds included.
    for (int y = y0; y <= y1; y += 3)
      for (int x = x0; x <= x1; ++x) s += grey[size_t(y) * c.w + x], ++n;
    double hi = 0, lo = 0, nh = 0, nl = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const float g = grey[size_t(y) * c.w + x];
        if (g >= float(s / n)) hi += g, ++nh;
        else lo += g, ++nl;
      }
    const float mid = float((hi / nh + lo / nl) / 2);
    std::vector<float> centred(grey.size());
    for (size_t i = 0; i < grey.size(); ++i) centred[i] = grey[i] - mid;
    std::vector<float> kc, ks, fc, fs;
    int32_t hw, hh;
    CheckerKernels(c.w, c.h, 3.0, c.aspect, kc, ks, hw, hh);
    // Dividing by the sum of absolute weights keeps each filter's output within the largest
    // absolute input and puts both kernels on one scale before their squares are added.
    double ac = 0, as = 0;
    for (float k : kc) ac += std::fabs(k);
    for (float k : ks) as += std::fabs(k);
    for (float& k : kc) k = float(k / ac);
    for (float& k : ks) k = float(k / as);
    cvfeat::Filter2DFloat(centred.data(), c.w, c.h, kc, 2 * hw + 1, 2 * hh + 1, fc);
    cvfeat::Filter2DFloat(centred.data(), c.w, c.h, ks, 2 * hw + 1, 2 * hh + 1, fs);
    // Pixels where the kernel would overhang the frame keep response 0, which the comparison below
    // expects as white, 1.
    std::vector<double> resp(grey.size(), 0.0);
    double top = 0;
    for (int y = hh; y < c.h - hh; ++y)
      for (int x = hw; x < c.w - hw; ++x) {
        const size_t i = size_t(y) * c.w + x;
        top = std::max(top, resp[i] = double(fc[i]) * fc[i] + double(fs[i]) * fs[i]);
      }
    const std::vector<float> v = Pixels(r.get());
    double worst = 0;
    // A response of half the top maps to 0.4, and anything from top / 1.2 upwards clamps to 0.
    for (size_t i = 0; i < v.size(); ++i) worst = std::max(worst, std::fabs(v[i] - std::max(0.0, 1 - 1.2 * resp[i] / top)));
    EXPECT_LT(worst, 2e-4);
  }
}
#endif

}  // namespace
