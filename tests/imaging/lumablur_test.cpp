/*
 * Tests the separate blurring of luma and chroma. Filled and Soft build images, Pixels reads them
 * back as packed RGB floats, and with OpenCV present the result is rebuilt from three blurred
 * planes and compared pixel by pixel. The remaining tests cover the kernel, range limiting,
 * unusable strengths and aspects, and the last argument of BlurLumaChroma: 1 gives a new image, 0
 * works on the one passed in.
 */
#include "imaging/lumablur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "imaging/image.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Calls f row by row, left to right. Callbacks that draw random numbers rely on this order for
// repeatable images. Returns the pointer it was given.
ImgBuffer* Filled(ImgBuffer* b, const std::function<void(int x, int y, float* rgb)>& f) {
  std::vector<float> row(3 * b->Wid());
  for (int y = 0; y < b->Hei(); ++y) {
    for (int x = 0; x < b->Wid(); ++x) f(x, y, &row[3 * x]);
    b->PutRowFloat(0, y, b->Wid(), row.data());
  }
  return b;
}

std::vector<float> Pixels(ImgBuffer* b) {
  std::vector<float> v(3 * static_cast<size_t>(b->Wid()) * b->Hei());
  for (int y = 0; y < b->Hei(); ++y) b->GetRowFloat(0, y, b->Wid(), v.data() + 3 * static_cast<size_t>(y) * b->Wid());
  return v;
}

// Mid-range colours with mild chroma, so that no channel needs range limiting.
ImgBuffer* Soft(int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  // Base plus tint keeps each channel within 0.27 to 0.73. The OpenCV reference does no range
  // limiting, so limited pixels would not match it.
  std::uniform_real_distribution<float> base(0.35f, 0.65f), tint(-0.08f, 0.08f);
  return Filled(NewGenericFloat(w, h, 1.0f), [&](int, int, float* p) {
    const float g = base(rng);
    p[0] = g + tint(rng), p[1] = g + tint(rng), p[2] = g + tint(rng);
  });
}

float Luma(const float* p) { return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2]; }

TEST(LumaBlur, GaussianKernel) {
  EXPECT_EQ(MakeGaussianKernel(0), std::vector<float>{1.0f});
  for (double s : {0.3, 1.0, 2.5}) {
    const auto k = MakeGaussianKernel(s);
    // The radius is 3.1 times the strength, rounded: 2.5 gives 7.75, hence 8 and 17 taps.
    const int r = static_cast<int>(std::lround(3.1 * s));
    ASSERT_EQ(k.size(), static_cast<size_t>(2 * r + 1));
    double sum = 0;
    for (float v : k) sum += v;
    EXPECT_NEAR(sum, 1.0, 1e-6);
    // Weights fall as exp(-k^2 / s^2), so the strength is sqrt(2) times the usual standard
    // deviation. CvBlur divides by sqrt(2) for that reason.
    if (r > 0) EXPECT_NEAR(k[r + 1] / k[r], std::exp(-1.0 / (s * s)), 1e-6);
  }
}

TEST(LumaBlur, RangeLimiting) {
  // Luma outside 0 to 1 leaves only black or white: {-1, -1, 0.2} has negative luma and gives 0,
  // 0, 0. With luma inside, colours are pulled into range at the same luma; {1.5, 0.2, 0.2} has
  // 0.476 and keeps it while red drops to 1.
  const struct {
    float in[3];
    float out[3];  // NaN: check only the luma and the range
  } cases[] = {
      {{-0.1f, 0.5f, 0.5f}, {NAN, NAN, NAN}},
      {{2, 2, 2}, {1, 1, 1}},
      {{1.5f, 0.2f, 0.2f}, {1, NAN, NAN}},
      {{-1, -1, 0.2f}, {0, 0, 0}},
      {{0.3f, 0.4f, 0.5f}, {0.3f, 0.4f, 0.5f}},
  };
  for (const auto& cs : cases) {
    float p[3] = {cs.in[0], cs.in[1], cs.in[2]};
    LimitRange(p);
    for (int c = 0; c < 3; ++c) {
      EXPECT_GE(p[c], 0.0f);
      EXPECT_LE(p[c], 1.0f);
      if (!std::isnan(cs.out[c])) EXPECT_FLOAT_EQ(p[c], cs.out[c]) << c;
    }
    if (Luma(cs.in) >= 0 && Luma(cs.in) <= 1) EXPECT_NEAR(Luma(p), Luma(cs.in), 1e-6);
  }
}

#ifdef ZV_HAVE_OPENCV
cv::Mat Plane(const std::vector<float>& px, int w, int h, const std::function<float(const float*)>& f) {
  cv::Mat m(h, w, CV_32F);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m.at<float>(y, x) = f(&px[3 * (static_cast<size_t>(y) * w + x)]);
  return m;
}

cv::Mat CvBlur(const cv::Mat& m, double s, double aspect) {
  // Strength 0 means no blur, but OpenCV would derive a sigma of its own from the kernel size if
  // given 0.
  if (s == 0) return m.clone();
  // Aspect divides only the vertical strength: s = 2 with aspect 2 gives radii 6 and 3, a kernel
  // of 13 by 7.
  const int rx = static_cast<int>(std::lround(3.1 * s)), ry = static_cast<int>(std::lround(3.1 * s / aspect));
  cv::Mat out;
  cv::GaussianBlur(m, out, cv::Size(2 * rx + 1, 2 * ry + 1), s / std::sqrt(2.0), s / aspect / std::sqrt(2.0),
                   cv::BORDER_REPLICATE);
  return out;
}

TEST(LumaBlur, MatchesOpenCvGaussianOnLumaAndChroma) {
  const int w = 61, h = 37;
  // Includes cases with one strength at 0, so a blur leaking from luma into chroma, or the
  // reverse, would show.
  const struct {
    double sL, sC, aspect;
  } cases[] = {{1.5, 0, 1}, {0, 2.0, 1}, {2.0, 1.0, 2}, {0.7, 3.0, 0.5}};
  for (const auto& cs : cases) {
    ImgBuffer* img = Soft(w, h, 5);
    const auto in = Pixels(img);
    ImgBuffer* out = BlurLumaChroma(img, cs.sL, cs.sC, cs.aspect, 1);
    ASSERT_NE(out, nullptr);
    const auto got = Pixels(out);
    const cv::Mat Y = CvBlur(Plane(in, w, h, [](const float* p) { return Luma(p); }), cs.sL, cs.aspect);
    const cv::Mat U = CvBlur(Plane(in, w, h, [](const float* p) { return -0.09991f * p[0] - 0.33609f * p[1] + 0.436f * p[2]; }),
                             cs.sC, cs.aspect);
    const cv::Mat V = CvBlur(Plane(in, w, h, [](const float* p) { return 0.615f * p[0] - 0.55861f * p[1] - 0.05639f * p[2]; }),
                             cs.sC, cs.aspect);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const float yv = Y.at<float>(y, x), u = U.at<float>(y, x), v = V.at<float>(y, x);
        // Converts the blurred planes back to RGB; the inverse of the Y, U and V weights used
        // above.
        const float want[3] = {yv + 1.28033f * v, yv - 0.21482f * u - 0.38059f * v, yv + 2.12798f * u};
        for (int c = 0; c < 3; ++c)
          ASSERT_NEAR(got[3 * (static_cast<size_t>(y) * w + x) + c], want[c], 2e-6)
              << cs.sL << " " << cs.sC << " " << cs.aspect << " at " << x << "," << y;
      }
    out->Release();
    img->Release();
  }
}

TEST(LumaBlur, GreyLumaBlurStaysGreyAndEqualsOpenCv) {
  const int w = 40, h = 23;
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> d(0, 1);
  ImgBuffer* img = Filled(NewGenericFloat(w, h, 1.0f), [&](int, int, float* p) { p[0] = p[1] = p[2] = d(rng); });
  const auto in = Pixels(img);
  ImgBuffer* out = BlurLumaChroma(img, 2.5, 0, 1, 1);
  const auto got = Pixels(out);
  // In a grey pixel the U and V weights each sum to 0 and luma equals any channel, so green alone
  // serves as the reference.
  const cv::Mat Y = CvBlur(Plane(in, w, h, [](const float* p) { return p[1]; }), 2.5, 1);
  for (int i = 0; i < w * h; ++i) {
    EXPECT_NEAR(got[3 * i], Y.at<float>(i / w, i % w), 2e-6);
    EXPECT_NEAR(got[3 * i], got[3 * i + 1], 2e-6);
    EXPECT_NEAR(got[3 * i + 2], got[3 * i + 1], 2e-6);
  }
  out->Release();
  img->Release();
}
#endif

TEST(LumaBlur, BorrowedAndInPlace) {
  std::mt19937 rng(8);
  ImgBuffer* img = Filled(NewGeneric24(45, 19), [&](int, int, float* p) {
    for (int c = 0; c < 3; ++c) p[c] = (rng() % 256) / 255.0f;
  });
  // Metadata and a mask are attached so that the new image can be checked for carrying them over.
  img->SetMeta("reel", "A");
  ASSERT_TRUE(img->SetMaskState(1));
  std::vector<uint8_t> m(45);
  for (int y = 0; y < 19; ++y) {
    // The product wraps at 256: 44 * 18 = 792 is stored as 24.
    for (int x = 0; x < 45; ++x) m[x] = static_cast<uint8_t>(x * y);
    img->PutMaskRow(0, y, 45, m.data());
  }
  const auto before = Pixels(img);
  ImgBuffer* borrowed = BlurLumaChroma(img, 1.2, 2.4, 1.5, 1);
  ASSERT_NE(borrowed, nullptr);
  EXPECT_NE(borrowed, img);
  EXPECT_EQ(borrowed->FloatKind(), IMG_FLOAT_FULL);
  EXPECT_EQ(Pixels(img), before) << "a borrowed image is left alone";
  EXPECT_STREQ(borrowed->MetaValue("reel"), "A");
  ASSERT_EQ(borrowed->MaskState(), 1);
  std::vector<uint8_t> got(45);
  borrowed->GetMaskRow(0, 7, 45, got.data());
  img->GetMaskRow(0, 7, 45, m.data());
  EXPECT_EQ(got, m);

  const auto a = Pixels(borrowed);

  // The borrowed call left img unchanged, so this one starts from the same pixels and its result
  // can be compared with a.
  ImgBuffer* same = BlurLumaChroma(img, 1.2, 2.4, 1.5, 0);
  EXPECT_EQ(same, img);
  EXPECT_EQ(img->FloatKind(), 0) << "an 8-bit image stays 8-bit";
  const auto after = Pixels(img);
  // Writing back to bytes rounds, which may move a value by half a step, 0.5 / 255.
  for (size_t i = 0; i < after.size(); ++i) ASSERT_NEAR(after[i], a[i], 0.5f / 255 + 1e-6f);
  borrowed->Release();
  img->Release();
}

TEST(LumaBlur, StrengthsAspectAndNarrowImages) {
  ImgBuffer* img = Soft(9, 14, 2);
  // A negative or non-finite strength acts as 0.
  ImgBuffer* zero = BlurLumaChroma(img, 0, 1.0, 1, 1);
  for (double bad : {-1.0, std::nan(""), HUGE_VAL}) {
    ImgBuffer* r = BlurLumaChroma(img, bad, 1.0, 1, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Pixels(r), Pixels(zero));
    r->Release();
  }
  // An aspect that is zero, negative or not finite is refused with null, unlike a bad strength, so
  // there is nothing to release.
  for (double aspect : {0.0, -2.0, std::nan(""), HUGE_VAL}) EXPECT_EQ(BlurLumaChroma(img, 1, 1, aspect, 1), nullptr);
  // Aspect 2 blurs vertically with half the strength: a row stripe spreads as a
  // stripe blurred with s / 2, the same as a column stripe with aspect 1 and s / 2.
  auto stripe = [](bool rows) {
    return Filled(NewGenericFloat(31, 31, 1.0f), [rows](int x, int y, float* p) {
      p[0] = p[1] = p[2] = ((rows ? y : x) == 15) ? 1.0f : 0.0f;
    });
  };
  ImgBuffer* r = stripe(true);
  ImgBuffer* c = stripe(false);
  ImgBuffer* rb = BlurLumaChroma(r, 3.0, 0, 2.0, 1);
  ImgBuffer* cb = BlurLumaChroma(c, 1.5, 0, 1.0, 1);
  const auto pr = Pixels(rb), pc = Pixels(cb);
  // The indices are transposed: row k of column 4 in the row stripe against column k of row 4 in
  // the column stripe.
  for (int k = 0; k < 31; ++k) EXPECT_NEAR(pr[3 * (k * 31 + 4)], pc[3 * (4 * 31 + k)], 1e-6) << k;
  // Narrower than the kernel: finite and flat along the rows.
  ImgBuffer* narrow = Soft(3, 5, 4);
  // Strength 20 gives a radius of 62 on an image 3 pixels wide, so nearly all taps fall beyond the
  // edges.
  ImgBuffer* nb = BlurLumaChroma(narrow, 20.0, 20.0, 1, 1);
  const auto pn = Pixels(nb);
  for (float v : pn) EXPECT_TRUE(std::isfinite(v));
  for (int y = 0; y < 5; ++y) EXPECT_NEAR(pn[3 * (y * 3)], pn[3 * (y * 3 + 2)], 1e-2);  // inputs differ by up to 0.3
  for (ImgBuffer* b : {img, zero, r, c, rb, cb, narrow, nb}) b->Release();
}

}  // namespace
