// Edge finding and matte adjustment. The edge pixels against OpenCV's 3 x 3
// dilation and erosion of the matte (replicated borders); the adjusted alphas
// over a grid of pull-in and push-out values against a reference built from
// OpenCV's exact distance transform to the edge pixels; the 85 and 128 cases,
// unchanged pixels, a frame without edges; 1 and 16 workers alike.
#include "reproject/vsmatteadj.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/image.h"
#include "reproject/testkit.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

using rptest::Img;

constexpr int kW = 70, kH = 53;
const uint8_t kMatteColour[3] = {50, 100, 200}, kOutside[3] = {9, 8, 7};

// A disc and a bar as the matte, opaque; colour inside constant, outside another.
uint8_t MatteAt(int x, int y) {
  const double dx = x - 30.3, dy = y - 24.7;
  if (dx * dx + dy * dy < 14.2 * 14.2) return 255;
  return (x >= 50 && x < 64 && y >= 8 && y < 45) ? 255 : 0;
}

Img MakeFrame(uint8_t (*matte)(int, int)) {
  Img b(NewGeneric24(kW, kH));
  EXPECT_EQ(b->SetMaskState(1), 1);
  for (int y = 0; y < kH; ++y) {
    std::vector<uint8_t> bgr(3 * kW), a(kW);
    for (int x = 0; x < kW; ++x) {
      a[x] = matte(x, y);
      for (int c = 0; c < 3; ++c) bgr[3 * x + c] = a[x] ? kMatteColour[c] : kOutside[c];
    }
    b->PutRow8(0, y, kW, bgr.data());
    b->PutMaskRow(0, y, kW, a.data());
  }
  return b;
}

std::vector<uint8_t> Alphas(ImgBuffer& b) {
  std::vector<uint8_t> a(static_cast<size_t>(kW * kH));
  for (int y = 0; y < kH; ++y) b.GetMaskRow(0, y, kW, a.data() + y * kW);
  return a;
}
std::vector<uint8_t> Colours(ImgBuffer& b) {
  std::vector<uint8_t> c(static_cast<size_t>(3 * kW * kH));
  for (int y = 0; y < kH; ++y) b.GetRow8(0, y, kW, c.data() + 3 * y * kW);
  return c;
}

#ifdef ZV_HAVE_OPENCV
cv::Mat Nonzero(const std::vector<uint8_t>& a) {
  cv::Mat m(kH, kW, CV_8U);
  for (int i = 0; i < kW * kH; ++i) m.data[i] = a[static_cast<size_t>(i)] ? 1 : 0;
  return m;
}

TEST(FindEdges, ThePixelsWithBothMatteAndClearAroundThem) {
  Img f = MakeFrame(MatteAt);
  PagedTab<int64_t> edges;
  FindEdges(*f, edges);
  const cv::Mat nz = Nonzero(Alphas(*f));
  cv::Mat dil, ero;
  const cv::Mat k = cv::Mat::ones(3, 3, CV_8U);
  cv::dilate(nz, dil, k, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
  cv::erode(nz, ero, k, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
  std::vector<int64_t> want, got;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if (dil.at<uint8_t>(y, x) && !ero.at<uint8_t>(y, x)) want.push_back((int64_t(y) << 32) | x);
  for (int32_t i = 0; i < edges.Count(); ++i) got.push_back(edges[i]);
  EXPECT_EQ(got, want);  // in row-major order
  EXPECT_GT(got.size(), 100u);
}

TEST(AdjustMatte, AlphaRampsEqualTheDistanceTransformReference) {
  Img base = MakeFrame(MatteAt);
  PagedTab<int64_t> edges;
  FindEdges(*base, edges);
  const std::vector<uint8_t> a0 = Alphas(*base), c0 = Colours(*base);
  // Squared distance of every pixel to the nearest edge pixel with alpha (all opaque here).
  cv::Mat src(kH, kW, CV_8U, cv::Scalar(255)), dist;
  for (int32_t i = 0; i < edges.Count(); ++i) {
    const int x = static_cast<int>(edges[i] & 0xffffffff), y = static_cast<int>(edges[i] >> 32);
    if (a0[static_cast<size_t>(y * kW + x)]) src.at<uint8_t>(y, x) = 0;
  }
  cv::distanceTransform(src, dist, cv::DIST_L2, cv::DIST_MASK_PRECISE, CV_32F);
  int changedInside = 0, changedOutside = 0;
  for (const double in : {0.0, 1.5, 2.0, 4.0})
    for (const double out : {0.0, 1.0, 2.5, 3.0}) {
      if (in == 0 && out == 0) continue;
      SCOPED_TRACE(testing::Message() << "pull-in " << in << " push-out " << out);
      Img f(base->Clone());
      ASSERT_TRUE(AdjustMatte(*f, edges, in, out));
      const std::vector<uint8_t> a = Alphas(*f), c = Colours(*f);
      const double r = std::max(in, out), total = in + out;
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          const size_t i = static_cast<size_t>(y * kW + x);
          const double d2 = std::round(double(dist.at<float>(y, x)) * dist.at<float>(y, x));
          const double d = std::sqrt(d2);
          int want = a0[i];
          bool colour = false;
          if (d2 < r * r) {
            if (a0[i]) {
              const double t = std::max(d - 1 + 1, 0.0);
              if (t <= in) want = static_cast<int>(std::rint((t + out) / total * 255));
            } else {
              const double o = d + 1;
              if (o <= out) want = static_cast<int>(std::rint((out - o) / total * 255)), colour = true;
            }
          }
          ASSERT_EQ(a[i], want) << x << "," << y << " d " << d;
          for (int k = 0; k < 3; ++k)
            ASSERT_EQ(c[3 * i + k], colour ? kMatteColour[k] : c0[3 * i + k]) << x << "," << y;
          changedInside += a0[i] && a[i] != a0[i];
          changedOutside += !a0[i] && a[i] != a0[i];
        }
    }
  EXPECT_GT(changedInside, 500);
  EXPECT_GT(changedOutside, 500);
}
#endif

// A straight vertical edge: matte for x >= 10.
uint8_t HalfPlane(int x, int) { return x >= 10 ? 255 : 0; }

TEST(AdjustMatte, ThePartsCases) {
  Img base = MakeFrame(HalfPlane);
  PagedTab<int64_t> edges;
  FindEdges(*base, edges);
  const int y = 20;
  auto alphaAt = [&](ImgBuffer& b, int x) {
    uint8_t a = 0;
    b.GetMaskRow(x, y, 1, &a);
    return int(a);
  };
  // Pull-in 0, push-out 3: the edge pixels are x = 9 (clear) and x = 10 (opaque).
  // Distance 1 outside the opaque edge pixel: rint((3 - 2) / 3 * 255) = 85, at 2: 0.
  {
    Img f(base->Clone());
    ASSERT_TRUE(AdjustMatte(*f, edges, 0, 3));
    EXPECT_EQ(alphaAt(*f, 9), 85);
    EXPECT_EQ(alphaAt(*f, 8), 0);
    EXPECT_EQ(alphaAt(*f, 10), 255);
    EXPECT_EQ(alphaAt(*f, 20), 255);
    uint8_t bgr[3];
    f->GetRow8(9, y, 1, bgr);
    EXPECT_EQ(bgr[0], kMatteColour[0]);  // the edge pixel's colour
  }
  // Pull-in 2, push-out 0: the opaque edge pixel 0, its inside neighbour rint(127.5) = 128,
  // pixels farther inside and all outside pixels unchanged.
  {
    Img f(base->Clone());
    ASSERT_TRUE(AdjustMatte(*f, edges, 2, 0));
    EXPECT_EQ(alphaAt(*f, 10), 0);
    EXPECT_EQ(alphaAt(*f, 11), 128);
    EXPECT_EQ(alphaAt(*f, 12), 255);
    EXPECT_EQ(alphaAt(*f, 13), 255);
    EXPECT_EQ(alphaAt(*f, 9), 0);
    uint8_t bgr[3];
    f->GetRow8(9, y, 1, bgr);
    EXPECT_EQ(bgr[0], kOutside[0]);
  }
  // A partly transparent edge pixel shifts the distance by its fraction of 255.
  {
    Img f(base->Clone());
    for (int yy = 0; yy < kH; ++yy) {
      const uint8_t half = 102;  // 0.4
      f->PutMaskRow(10, yy, 1, &half);
    }
    PagedTab<int64_t> e2;
    FindEdges(*f, e2);
    ASSERT_TRUE(AdjustMatte(*f, e2, 0, 3));
    // At distance 1 outside: o = 1 + 0.4, alpha rint((3 - 1.4) / 3 * 255) = 136.
    EXPECT_EQ(alphaAt(*f, 9), 136);
  }
  // No edge pixel (or only clear ones): the frame stays as it was.
  {
    Img f(base->Clone());
    const std::vector<uint8_t> before = Alphas(*f);
    PagedTab<int64_t> none;
    ASSERT_TRUE(AdjustMatte(*f, none, 2, 3));
    EXPECT_EQ(Alphas(*f), before);
    PagedTab<int64_t> clear;
    clear.Append((int64_t(y) << 32) | 9);
    ASSERT_TRUE(AdjustMatte(*f, clear, 2, 3));
    EXPECT_EQ(Alphas(*f), before);
    // Negative distances count as 0.
    ASSERT_TRUE(AdjustMatte(*f, edges, -2, -3));
    EXPECT_EQ(Alphas(*f), before);
  }
}

TEST(AdjustMatte, OneAndSixteenWorkersGiveTheSameFrame) {
  ParallelTaskPool one(1), sixteen(16);
  std::vector<uint8_t> a[2], c[2];
  ParallelTaskPool* pools[2] = {&one, &sixteen};
  for (int p = 0; p < 2; ++p) {
    Img f = MakeFrame(MatteAt);
    PagedTab<int64_t> edges;
    FindEdges(*f, edges);
    ASSERT_TRUE(AdjustMatte(*f, edges, 2.5, 1.5, pools[p]));
    a[p] = Alphas(*f);
    c[p] = Colours(*f);
  }
  EXPECT_EQ(a[0], a[1]);
  EXPECT_EQ(c[0], c[1]);
}

TEST(VEdgeCache, PointsPiledOnOneSpotStopSplitting) {
  std::vector<Point> pts(5000, Point(3, 4));
  pts.emplace_back(10, 10);
  VEdgeCache cache;
  cache.Build(pts.data(), static_cast<int32_t>(pts.size()), 0.25);
  double best = 1e9;
  EXPECT_EQ(cache.root->Nearest(Point(9.9, 10.1), best, cache), 5000);
  best = 1e9;
  const int32_t k = cache.root->Nearest(Point(3.1, 4), best, cache);
  EXPECT_GE(k, 0);
  EXPECT_LT(k, 5000);
  EXPECT_NEAR(best, 0.01, 1e-12);
}

}  // namespace
