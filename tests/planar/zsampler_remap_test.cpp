// The bilinear kernel against OpenCV's remap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include "planar/zsampler.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/imgproc.hpp>

namespace {

// One random 37 x 23 plane is sampled at the same 64 positions by the bilinear kernel and by
// cv::remap, and the values are compared position by position. The fixed seed makes every run use
// the same pixels and positions.
TEST(PlnSampleRemapTest, BilinearMatchesRemapWithinItsSubpixelSteps) {
  std::unique_ptr<ZPImage> img(NewZPImage(37, 23, 1));
  img->whiteval = img->maxval = 255.0f;
  std::mt19937 rng(5);
  for (int y = 0; y < img->hei; ++y)
    for (int x = 0; x < img->wid; ++x) img->Line(y)[x] = static_cast<float>(rng() % 25600) / 100.0f;
  auto Pix = [&](int p, int x, int y) {
    x = std::clamp(x, 0, img->wid - 1);
    y = std::clamp(y, 0, img->hei - 1);
    return static_cast<double>(img->Line(y, p)[x]);
  };
  cv::Mat plane(img->hei, img->wid, CV_32F);
  for (int y = 0; y < img->hei; ++y)
    for (int x = 0; x < img->wid; ++x) plane.at<float>(y, x) = img->Line(y)[x];
  // The upper ends, 35.999 and 21.999, keep the right and lower neighbours of each position inside
  // the image. That is why the weight can be expected to be exactly 1 below.
  std::uniform_real_distribution<float> ux(0.0f, img->wid - 1.001f), uy(0.0f, img->hei - 1.001f);
  ZSampPoints pts;
  pts.n = 64;
  cv::Mat mx(1, 64, CV_32F), my(1, 64, CV_32F);
  for (int i = 0; i < 64; ++i) {
    pts.x[i] = mx.at<float>(0, i) = ux(rng);
    pts.y[i] = my.at<float>(0, i) = uy(rng);
  }
  cv::Mat ref;
  cv::remap(plane, ref, mx, my, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  std::unique_ptr<ZSampSource> s(MakeSampSource(img.get()));
  s->SelectKernel(SAMPK_BILINEAR);
  // Plane 0 of the output takes the weight and plane 1, starting at cstride, takes the sampled
  // value.
  std::unique_ptr<ZPImage> out(NewZPImage(64, 1, 2));
  s->kernel(s.get(), &pts, out.get(), 0);
  for (int i = 0; i < 64; ++i) {
    const int cx = static_cast<int>(pts.x[i]), cy = static_cast<int>(pts.y[i]);
    // OpenCV places positions on a 1/32-pixel grid: allow the change over one step.
    const double gx = std::max(std::fabs(Pix(0, cx + 1, cy) - Pix(0, cx, cy)),
                               std::fabs(Pix(0, cx + 1, cy + 1) - Pix(0, cx, cy + 1)));
    // The larger of the two parallel differences bounds the slope anywhere in the cell. With gx =
    // 64 and gy = 32 the tolerance is 96 / 32 + 0.001 = 3.001.
    const double gy = std::max(std::fabs(Pix(0, cx, cy + 1) - Pix(0, cx, cy)),
                               std::fabs(Pix(0, cx + 1, cy + 1) - Pix(0, cx + 1, cy)));
    EXPECT_NEAR(out->data[out->cstride + i], ref.at<float>(0, i), (gx + gy) / 32.0 + 1e-3) << i;
    EXPECT_EQ(out->data[i], 1.0f);
  }
}

}  // namespace
#endif
