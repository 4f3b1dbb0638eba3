// Grid resampling and smoothing of float patches.
#include "tracking/nnpatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "imaging/resample.h"

namespace {

using PatchPtr = std::unique_ptr<FloatPatch>;

double Tex(double x, double y) { return 0.5 + 0.3 * std::sin(0.5 * x + 0.1) * std::cos(0.37 * y - 0.2); }

// x1 and y1 are exclusive, and pixels are stored relative to x0, y0: a patch from 10 to 50 holds
// 40 columns, with image column 10 at index 0.
PatchPtr MakeTex(int x0, int y0, int x1, int y1) {
  PatchPtr p(FloatPatch::New(200, 200, x0, y0, x1, y1));
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) p->Row(y - y0)[x - x0] = static_cast<float>(Tex(x, y));
  return p;
}

// Every filter against a double-precision sampler of the same taps, phases
// and clamping; a grid at the patch's right edge reads the last column.
TEST(WarpFloatPatch, AgreesWithDoubleSampler) {
  auto src = MakeTex(10, 20, 50, 52);
  const int kernelOf[4] = {-1, RK_LANCZOS2, RK_LANCZOS3, RK_MITCHELL2};
  const int tapsOf[4] = {2, 4, 6, 4}, offOf[4] = {0, 1, 2, 1};
  // Image coordinates. The second rectangle ends at 49.0, index 39 of 40, so its right-hand tap 40
  // has to clamp back to 39; the third runs past the right and bottom edges.
  struct Rect {
    double x0, y0, x1, y1;
  } rects[] = {{18.3, 27.1, 40.9, 44.2}, {30.0, 25.5, 49.0, 51.0}, {44.2, 40.0, 52.5, 55.0}};
  auto at = [&](int x, int y) {
    x = std::clamp(x, 0, src->width - 1), y = std::clamp(y, 0, src->height - 1);
    return double(src->Row(y)[x]);
  };
  for (int filter = 0; filter < 4; ++filter)
    for (const Rect& r : rects) {
      SCOPED_TRACE(testing::Message() << "filter " << filter << " rect " << r.x0);
      const int nx = 17, ny = 9;
      PatchPtr out(WarpFloatPatch(*src, filter, r.x0, r.y0, r.x1, r.y1, nx, ny, 64));
      ASSERT_TRUE(out);
      EXPECT_EQ(out->srcW, 64);
      EXPECT_EQ(out->width, nx);
      double worst = 0;
      for (int i = 0; i < ny; ++i)
        for (int j = 0; j < nx; ++j) {
          // Both ends of the rectangle are sampled, so 17 columns span 16 steps: 22.6 / 16 =
          // 1.4125 for the first one. Positions are computed in float before widening, because
          // different rounding could cross a phase boundary and select other weights.
          const float xs = float((r.x1 - r.x0) / (nx - 1)), ys = float((r.y1 - r.y0) / (ny - 1));
          const double x = float(r.x0 - 10) + float(j) * xs, y = float(r.y0 - 20) + float(i) * ys;
          double ref;
          if (filter == 0) {
            const int ix = int(std::trunc(x)), iy = int(std::trunc(y));
            const double fx = x - ix, fy = y - iy;
            const double a = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * fx;
            const double b = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * fx;
            ref = a + (b - a) * fy;
          } else {
            const double cx = std::floor(x), cy = std::floor(y);
            // The fraction is cut down to a 1/64 phase, not rounded: 0.4125 * 64 = 26.4 gives 26 /
            // 64 = 0.40625. Filter 0 keeps the full fraction.
            const double px = int((x - cx) * 64) / 64.0, py = int((y - cy) * 64) / 64.0;
            double s = 0, ws = 0;
            for (int a = 0; a < tapsOf[filter]; ++a)
              for (int b = 0; b < tapsOf[filter]; ++b) {
                const double w = ResampleKernelValue(kernelOf[filter], std::fabs(b - offOf[filter] - px)) *
                                 ResampleKernelValue(kernelOf[filter], std::fabs(a - offOf[filter] - py));
                s += w * at(int(cx) - offOf[filter] + b, int(cy) - offOf[filter] + a), ws += w;
              }
            // Dividing by the weight sum keeps flat areas flat at each phase; negative kernel
            // lobes can undershoot, hence the floor at 0.
            ref = std::clamp(s / ws, 0.0, 1e10);
          }
          worst = std::max(worst, std::fabs(out->Row(i)[j] - ref));
        }
      EXPECT_LT(worst, 1e-5);
    }
  EXPECT_EQ(WarpFloatPatch(*src, 5, 0, 0, 10, 10, 5, 5, 64), nullptr);
  EXPECT_EQ(WarpFloatPatch(*src, 0, 0, 0, 10, 10, 1, 5, 64), nullptr);
}

TEST(FilterFloatPatch, ShrinksByTheKernelReach) {
  auto src = MakeTex(30, 40, 50, 56);  // 20 x 16
  const float k[4] = {0.4f, 0.2f, 0.08f, 0.02f};
  // A reach of 3 takes 3 columns off each side: 20 - 6 = 14, starting at 30 + 3 = 33.
  PatchPtr h(FilterFloatPatch(src.get(), k, 3, nullptr, 0));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->width, 14);
  EXPECT_EQ(h->x0, 33);
  EXPECT_EQ(h->height, 16);
  PatchPtr hv(FilterFloatPatch(src.get(), k, 3, k, 2));
  ASSERT_TRUE(hv);
  EXPECT_EQ(hv->width, 14);
  EXPECT_EQ(hv->height, 12);
  EXPECT_EQ(hv->y0, 42);
  double worst = 0;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 14; ++x) {
      // k stores the centre weight, then one side, mirrored by abs. Nothing is normalised: with
      // reach 2 the vertical taps sum to 0.4 + 2 * (0.2 + 0.08) = 0.96.
      double ref = 0;
      for (int a = -2; a <= 2; ++a)
        for (int b = -3; b <= 3; ++b) ref += double(k[std::abs(a)]) * k[std::abs(b)] * src->Row(y + 2 + a)[x + 3 + b];
      worst = std::max(worst, std::fabs(hv->Row(y)[x] - ref));
    }
  EXPECT_LT(worst, 1e-6);
  for (int y = 0; y < 12; ++y)
    for (int x = 14; x < hv->stride; ++x) EXPECT_EQ(hv->Row(y)[x], 0.0f);
  EXPECT_EQ(FilterFloatPatch(nullptr, k, 3, k, 3), nullptr);
  // A reach of 10 on both sides uses up all 20 columns, so no patch remains.
  EXPECT_EQ(FilterFloatPatch(src.get(), k, 10, nullptr, 0), nullptr);
  EXPECT_EQ(FilterFloatPatch(src.get(), k, 0, k, 0), nullptr);
}

}  // namespace
