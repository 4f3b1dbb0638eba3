// The planar warp of plane homographies against OpenCV's warpPerspective.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "planar/zpwarp.h"
#include "support/planarwarp.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/imgproc.hpp>

namespace {

using namespace planarwarp;

TEST(ZPWarpTest, PlaneHomographyAgreesWithWarpPerspective) {
  const int fw = 320, fh = 240, W = 120, H = 90;
  Img f(NewZPImage(fw, fh, 1));
  f->fullwid = fw;
  f->fullhei = fh;
  // Independent noise from 0 to 255.99 makes neighbouring pixels differ strongly, so a sampling
  // position that is slightly off shows up in the value.
  std::mt19937 rng(11);
  cv::Mat plane(fh, fw, CV_32F);
  for (int y = 0; y < fh; ++y)
    for (int x = 0; x < fw; ++x) plane.at<float>(y, x) = f->Line(y)[x] = float(rng() % 25600) / 100.0f;
  Src s = Bilinear(f.get());
  for (const auto& c : {HomographyCorners(0.2, -0.15, 1.0), HomographyCorners(-0.25, 0.1, 2.5)}) {
    // Entry k of dst pairs with the triple (x, y, w) at c[3 * k]. The division by w gives image
    // units, and pixel centres sit at integers, so x / w = 0 becomes 320 / 2 - 0.5 = 159.5.
    std::vector<cv::Point2f> dst = {{0, 0}, {W - 1.0f, 0}, {0, H - 1.0f}, {W - 1.0f, H - 1.0f}}, src;
    for (int k = 0; k < 4; ++k)
      src.emplace_back(float((c[3 * k] / c[3 * k + 2] + 1) * fw / 2 - 0.5),
                       float((c[3 * k + 1] / c[3 * k + 2] + 1) * fh / 2 - 0.5));
    // m takes output pixels to source pixels, which is why the call below passes WARP_INVERSE_MAP;
    // without that flag OpenCV would invert m first.
    const cv::Mat m = cv::getPerspectiveTransform(dst, src);
    cv::Mat ref;
    cv::warpPerspective(plane, ref, m, cv::Size(W, H), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                        cv::BORDER_REPLICATE);
    const ZPWarpRect r{0, 0, W - 1, H - 1};
    Img out(ZPWarpImage(nullptr, s.get(), c.data(), 1, W, H, &r));
    ASSERT_TRUE(out);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        double sx, sy;
        RefPosition(c.data(), true, W, H, fw, fh, x, y, &sx, &sy);
        const int cx = int(sx), cy = int(sy);
        auto px = [&](int i, int j) {
          return double(f->Line(std::clamp(j, 0, fh - 1))[std::clamp(i, 0, fw - 1)]);
        };
        // OpenCV positions on a 1/32-pixel grid: allow the change over one step.
        const double gx = std::max(std::fabs(px(cx + 1, cy) - px(cx, cy)), std::fabs(px(cx + 1, cy + 1) - px(cx, cy + 1)));
        const double gy = std::max(std::fabs(px(cx, cy + 1) - px(cx, cy)), std::fabs(px(cx + 1, cy + 1) - px(cx + 1, cy)));
        // The bound follows the local contrast: with gx = 64 and gy = 32 the two may differ by 96
        // / 32 + 0.001 = 3.001.
        ASSERT_NEAR(out->Line(y, 1)[x], ref.at<float>(y, x), (gx + gy) / 32.0 + 1e-3) << x << "," << y;
        // Channel 0 is the weight, and a one-plane source brings no mask of its own.
        ASSERT_EQ(out->Line(y, 0)[x], 1.0f);
      }
  }
}

}  // namespace
#endif
