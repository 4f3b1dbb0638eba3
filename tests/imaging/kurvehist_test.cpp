/*
 * Checks the histogram code by comparing its bins with references worked out separately.
 * PlainCount recounts an image on one thread and ExpectSame demands identical bins and range,
 * while smoothing and peak clipping run on short hand-written bin lists. The bin-choice test feeds
 * ComputeHistograms through a frame hook that hands out the global hookImage, so that image must
 * be set before the hook is installed and released after the hook is removed. Channel order is
 * luma, R, G, B throughout.
 */
#include "imaging/kurvehist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "imaging/image.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Reference result, indexed by channel like the KurveHist array: 0 luma, 1 R, 2 G, 3 B.
struct Plain {
  std::vector<int32_t> bins[4];
  float lo[4], hi[4];
};

// Single-thread count from the formula.
Plain PlainCount(ImgBuffer* img, double low, double high, int n) {
  Plain p;
  for (int c = 0; c < 4; ++c) {
    p.bins[c].assign(n, 0);
    // The seen range starts inverted, lo at the top and hi at the bottom, so the first value can
    // narrow it from either side. The 8-bit branch does not touch it, so a 0 to 1 count of bytes
    // ends with lo = 1 and hi = 0.
    p.lo[c] = static_cast<float>(high);
    p.hi[c] = static_cast<float>(low);
  }
  const int w = img->Wid();
  // 16-bit and float images are both read as float rows; other images are counted by byte value.
  const bool deep = img->Is16Bit() || img->FloatKind() != 0;
  std::vector<float> f(3 * w);
  std::vector<uint8_t> b(3 * w);
  // Bins per unit of value: 700 bins over 0.1 to 0.9 give 875, so 0.5 goes to bin 0.4 * 875 = 350.
  // Counts are compared exactly, so the rounding of this float matters.
  const float rs = static_cast<float>(1.0 / ((high - low) / n));
  for (int y = 0; y < img->Hei(); ++y) {
    if (!deep) {
      img->GetRow8(0, y, w, b.data());
      for (int x = 0; x < w; ++x) {
        // Byte rows hold B, G, R, whereas the float rows below hold R, G, B.
        const int B = b[3 * x], G = b[3 * x + 1], R = b[3 * x + 2];
        // The byte is the bin index itself, so n must be at least 256 here. Luma is an integer
        // division that truncates: R 200, G 100, B 51 gives 451 / 4 = 112.
        ++p.bins[1][R], ++p.bins[2][G], ++p.bins[3][B], ++p.bins[0][(R + 2 * G + B) / 4];
      }
      continue;
    }
    img->GetRowFloat(0, y, w, f.data());
    for (int x = 0; x < w; ++x) {
      const float r = f[3 * x], g = f[3 * x + 1], bl = f[3 * x + 2];
      const float v[4] = {0.7152f * g + 0.2126f * r + 0.0722f * bl, r, g, bl};
      for (int c = 0; c < 4; ++c) {
        // NaN is dropped per channel. A NaN in one colour also makes the luma NaN, so that pixel
        // is missing from two channels but still counted in the other two.
        if (std::isnan(v[c])) continue;
        p.lo[c] = std::min(p.lo[c], v[c]);
        p.hi[c] = std::max(p.hi[c], v[c]);
        // Clamping has to come before the conversion to int, which is undefined for values out of
        // range. Infinities thus land in bin 0 or n - 1, though lo and hi record them unclamped.
        const float t = std::min(std::max((v[c] - static_cast<float>(low)) * rs, 0.0f), static_cast<float>(n - 1));
        // Rounds to the nearest bin instead of truncating, so a value of high would reach n and
        // relies on the clamp to n - 1.
        ++p.bins[c][static_cast<int>(std::nearbyint(t))];
      }
    }
  }
  return p;
}

// Reads h[0] to h[3] and compares everything exactly, floats included. A wrong bin count leaves
// this helper at once, before vectors of different length are compared.
void ExpectSame(const Plain& p, KurveHist* h, const char* what) {
  for (int c = 0; c < 4; ++c) {
    ASSERT_EQ(h[c].binCount, static_cast<int>(p.bins[c].size())) << what;
    std::vector<int32_t> got(h[c].bins.Data(), h[c].bins.Data() + h[c].binCount);
    EXPECT_EQ(got, p.bins[c]) << what << " channel " << c;
    EXPECT_EQ(h[c].lowestSeen, p.lo[c]) << what;
    EXPECT_EQ(h[c].highestSeen, p.hi[c]) << what;
    EXPECT_EQ(h[c].largest, *std::max_element(got.begin(), got.end())) << what;
  }
}

// Fills the image in place and returns the same pointer, so it can wrap a constructor call in a
// table. The fixed seed makes each image repeatable.
ImgBuffer* WithNoise(ImgBuffer* img, float lo, float hi, bool specials, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(lo, hi);
  std::vector<float> row(3 * img->Wid());
  for (int y = 0; y < img->Hei(); ++y) {
    for (size_t i = 0; i < row.size(); ++i) {
      row[i] = d(rng);
      if (specials && i % 97 == 5) row[i] = std::numeric_limits<float>::quiet_NaN();
      // With specials on, odd positions get +infinity and even ones -infinity: i = 7 is positive,
      // i = 96 negative. It runs after the NaN line and wins where both match.
      if (specials && i % 89 == 7) row[i] = (i & 1) ? INFINITY : -INFINITY;
    }
    img->PutRowFloat(0, y, img->Wid(), row.data());
  }
  return img;
}

TEST(KurveHist, ParallelCountsEqualPlainCountsAtEveryDepth) {
  ParallelTaskPool::Start(4);
  // Several cases draw noise wider than low to high, so the end bins also collect clamped values.
  // The 8-bit case needs 256 bins, because PlainCount indexes by byte.
  const struct {
    const char* name;
    ImgBuffer* img;
    int bins;
    double low, high;
  } cases[] = {
      {"8-bit", WithNoise(NewGeneric24(301, 77), 0, 1, false, 1), 256, 0, 1},
      {"16-bit", WithNoise(NewGeneric48(300, 61), 0, 1, false, 2), 700, 0.1, 0.9},
      {"half", WithNoise(NewGenericHalf(257, 50, 1.0f), -0.5f, 1.5f, true, 3), 1024, 0, 1},
      {"float", WithNoise(NewGenericFloat(513, 40, 1.0f), -0.5f, 2.5f, true, 4), 333, -0.2, 2},
      {"mono float", WithNoise(NewMonoFloat(100, 100, 1.0f), 0, 1, false, 5), 64, 0, 1},
  };
  for (const auto& cs : cases) {
    KurveHist h[5];
    for (int c = 0; c < 4; ++c) h[c].Reset(cs.low, cs.high, cs.bins);
    if (cs.img->Is16Bit() || cs.img->FloatKind()) RunKurvesFloatHistogram(h, cs.img);
    else RunKurves8bHistogram(h, cs.img);
    ExpectSame(PlainCount(cs.img, cs.low, cs.high, cs.bins), h, cs.name);
    cs.img->Release();
  }
}

TEST(KurveHist, LargeConstantImagesDoNotOverflowWorkerBins) {
  ParallelTaskPool::Start(4);
  ImgBuffer* big = NewGeneric24(4096, 4096);
  ASSERT_NE(big, nullptr);
  // Each channel puts all 4096 * 4096 = 16,777,216 pixels into one bin, far more than a 16-bit
  // counter holds. Luma lands in bin 200 as well: (200 + 400 + 200) / 4.
  std::vector<uint8_t> row(3 * 4096, 200);
  for (int y = 0; y < 4096; ++y) big->PutRow8(0, y, 4096, row.data());
  ImgBuffer* deep = NewGeneric48(1500, 1500);
  std::vector<uint16_t> r16(4 * 1500, 30000);  // R, G, B, spare
  for (int y = 0; y < 1500; ++y) deep->PutRow16(0, y, 1500, r16.data());
  for (ImgBuffer* img : {big, deep}) {
    KurveHist h[5];
    for (int c = 0; c < 4; ++c) h[c].Reset(0, 1, 256);
    if (img->Is16Bit()) RunKurvesFloatHistogram(h, img);
    else RunKurves8bHistogram(h, img);
    ExpectSame(PlainCount(img, 0, 1, 256), h, img->Is16Bit() ? "16-bit" : "8-bit");
    EXPECT_EQ(h[0].largest, img->Wid() * img->Hei());
    img->Release();
  }
}

#ifdef ZV_HAVE_OPENCV
TEST(KurveHist, EightBitCountsEqualOpenCv) {
  ImgBuffer* img = WithNoise(NewGeneric24(640, 123), 0, 1, false, 9);
  KurveHist h[5];
  for (int c = 0; c < 4; ++c) h[c].Reset(0, 1, 256);
  RunKurves8bHistogram(h, img);
  cv::Mat bgr(img->Hei(), img->Wid(), CV_8UC3);
  // GetRow8 delivers B, G, R, which is OpenCV's usual order, so rows go straight into the matrix
  // and planes[0] is blue.
  for (int y = 0; y < img->Hei(); ++y) img->GetRow8(0, y, img->Wid(), bgr.ptr<uint8_t>(y));
  cv::Mat planes[3];
  cv::split(bgr, planes);
  cv::Mat luma;  // (R + 2 G + B) / 4 in integers
  luma.create(bgr.size(), CV_8U);
  for (int y = 0; y < bgr.rows; ++y)
    for (int x = 0; x < bgr.cols; ++x) {
      const cv::Vec3b p = bgr.at<cv::Vec3b>(y, x);
      luma.at<uint8_t>(y, x) = static_cast<uint8_t>((p[2] + 2 * p[1] + p[0]) / 4);
    }
  // Puts the planes into histogram order: luma, R, G, B.
  const cv::Mat* sources[4] = {&luma, &planes[2], &planes[1], &planes[0]};
  for (int c = 0; c < 4; ++c) {
    cv::Mat hist;
    const int channels[] = {0}, size[] = {256};
    // The upper bound is exclusive, so 256 gives one bin per byte value.
    const float range[] = {0, 256};
    const float* ranges[] = {range};
    cv::calcHist(sources[c], 1, channels, cv::Mat(), hist, 1, size, ranges);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(h[c].bins[i], static_cast<int>(hist.at<float>(i))) << c << " " << i;
  }
  img->Release();
}
#endif

// Loads hand-written counts and sets largest to match, as if an image had been counted.
void SetBins(KurveHist& h, const std::vector<int32_t>& v) {
  h.Reset(0, 1, static_cast<int32_t>(v.size()));
  for (size_t i = 0; i < v.size(); ++i) h.bins[static_cast<int32_t>(i)] = v[i];
  h.largest = v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

std::vector<int32_t> Bins(const KurveHist& h) { return {h.bins.Data(), h.bins.Data() + h.binCount}; }

TEST(KurveHist, SmoothAndClipPeak) {
  // The weight at distance k is cos(pi/2 * k / (half-width + 1)). For half-width 1 the centre of
  // {0, 100, 0} becomes 100 / 2.414 = 41.4, stored as 41.
  const double w1 = std::cos(M_PI / 4);  // half-width 1
  const struct {
    const char* name;
    std::vector<int32_t> in;
    int smooth, clip;  // -1: not run
    std::vector<int32_t> out;
    int32_t largest;
  } cases[] = {
      {"two bins unchanged", {5, 9}, 9, -1, {5, 9}, 9},
      {"three bins, width 9 acts as 3",
       {0, 100, 0},
       9,
       -1,
       {0, static_cast<int32_t>(std::nearbyint(100 / (1 + 2 * w1))), 0},
       static_cast<int32_t>(std::nearbyint(100 / (1 + 2 * w1)))},
      {"two peaks kept", {0, 0, 900, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 850, 0, 0}, -1, 0,
       {0, 0, 900, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 850, 0, 0}, 900},
      {"lone spike capped", {10, 12, 11, 10, 9, 10, 10, 5000, 11, 10, 12, 10, 9, 8, 10, 10, 10, 10, 11, 40, 10, 9},
       -1, 0, {10, 12, 11, 10, 9, 10, 10, 48, 11, 10, 12, 10, 9, 8, 10, 10, 10, 10, 11, 40, 10, 9}, 48},
      {"one bin: all clipped to 0", {0, 0, 0, 7000, 0, 0}, -1, 0, {0, 0, 0, 0, 0, 0}, 0},
  };
  for (const auto& cs : cases) {
    KurveHist h;
    SetBins(h, cs.in);
    if (cs.smooth >= 0) h.Smooth(cs.smooth);
    if (cs.clip >= 0) h.ClipPeak(cs.clip);
    EXPECT_EQ(Bins(h), cs.out) << cs.name;
    EXPECT_EQ(h.largest, cs.largest) << cs.name;
  }
  // The window shrinks at the ends and the weights follow the cosine.
  KurveHist h;
  // Bin 1 has one neighbour on its left, so its window is cut to half-width 1 but keeps the
  // weights of the full width: 866 / 2.732 = 317. Bin 2 gets 1000 / 3.732 = 268 and bin 4 gets 500
  // / 3.732 = 134.
  SetBins(h, {0, 0, 1000, 0, 0, 0, 0});
  h.Smooth(5);
  const double w[3] = {1, std::cos(M_PI / 6), std::cos(M_PI / 3)};
  EXPECT_EQ(h.bins[0], 0);
  EXPECT_EQ(h.bins[1], static_cast<int32_t>(std::nearbyint(1000 * w[1] / (1 + 2 * w[1]))));
  EXPECT_EQ(h.bins[2], static_cast<int32_t>(std::nearbyint(1000 / (1 + 2 * (w[1] + w[2])))));
  EXPECT_EQ(h.bins[4], static_cast<int32_t>(std::nearbyint(1000 * w[2] / (1 + 2 * (w[1] + w[2])))));
}

ImgBuffer* hookImage = nullptr;
int hookMode = 0;
struct HookFrames final : KurveFrameHooks {
  // Adds a reference for the caller, who must release it; the RefCount check later depends on this
  // balance. With no image set it returns null.
  ImgBuffer* Frame(int mode, int) override {
    hookMode = mode;
    if (hookImage) hookImage->AddRef();
    return hookImage;
  }
} hookFrames;

TEST(KurveHist, ComputeHistogramsChoosesBinsAndFiltering) {
  KurveHist h[5];
  KurveHistRequest req;
  SetKurveFrameHooks(nullptr);
  EXPECT_FALSE(ComputeHistograms(req, h)) << "no frame source: no histogram";
  EXPECT_EQ(h[0].binCount, 0);

  hookImage = WithNoise(NewGenericFloat(300, 40, 1.0f), 0, 1, false, 11);
  SetKurveFrameHooks(&hookFrames);
  const Plain raw = PlainCount(hookImage, 0, 1, 1024);
  // Expected green bins: the plain count smoothed with the given width, where 0 means no
  // smoothing.
  auto smoothed = [&](int width) {
    KurveHist k;
    SetBins(k, raw.bins[2]);
    if (width) k.Smooth(width);
    return Bins(k);
  };
  const struct {
    int mode, kernel, width, bins, smooth;
  } cases[] = {
      {1, 3, 2000, 1024, 0},  // H In, low filtering: none
      {1, 9, 2000, 1024, 3},  // H In, high filtering: width 3
      {2, 9, 2000, 1024, 9},  // H Out, high filtering: width 9
      {2, 0, 2000, 1024, 0},
  };
  for (const auto& cs : cases) {
    req.mode = cs.mode;
    req.kernel = cs.kernel;
    req.plotWidth = cs.width;
    ASSERT_TRUE(ComputeHistograms(req, h));
    EXPECT_EQ(hookMode, cs.mode);
    EXPECT_EQ(h[2].binCount, cs.bins);
    EXPECT_EQ(Bins(h[2]), smoothed(cs.smooth)) << cs.mode << " " << cs.kernel;
  }
  req.plotWidth = 0;
  // The array still holds 1024 bins from the loop above, so the zero bin count shows that a failed
  // call clears old results.
  EXPECT_FALSE(ComputeHistograms(req, h)) << "plot narrower than a pixel";
  EXPECT_EQ(h[1].binCount, 0);
  // Mode and kernel carry over from the last table row. A 500 pixel plot gets 500 bins, while 2000
  // pixels got 1024.
  req.plotWidth = 500;
  ASSERT_TRUE(ComputeHistograms(req, h));
  EXPECT_EQ(h[1].binCount, 500);
  EXPECT_EQ(hookImage->RefCount(), 1) << "the fetched reference is released";
  SetKurveFrameHooks(nullptr);
  hookImage->Release();
  hookImage = nullptr;

  ImgBuffer* eight = WithNoise(NewGeneric24(50, 50), 0, 1, false, 12);
  req.plotWidth = 0;
  ASSERT_TRUE(ComputeHistogramsOf(eight, req, h)) << "8-bit images always have 256 bins";
  EXPECT_EQ(h[0].binCount, 256);
  EXPECT_EQ(h[0].lowestSeen, 1.0f) << "8-bit counting leaves the seen range untouched";
  eight->Release();
}

}  // namespace
