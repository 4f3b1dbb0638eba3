#include "prep/prepblur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/parallel.h"
#include "imaging/image.h"
#include "imaging/imgbuf.h"
#include "support/imgref.h"

#if ZV_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

TEST(PrepBlur, TapCounts) {
  struct Case {
    int32_t kind;
    double s;
    int32_t n;
  };
  const Case cases[] = {{0, 1, 3}, {1, 1, 3}, {4, 1, 3}, {4, 0.1, 0}, {0, 0.1, 0}, {1, 0.1, 1},
                        {4, NAN, 0}, {4, -2, 0}, {0, 1e9, 40}, {2, 2, 6}};
  for (const Case& c : cases) {
    const BlurTaps t = MakeBlurTaps(c.kind, c.s, 40);
    EXPECT_EQ(t.n, c.n) << c.kind << " " << c.s;
    double sum = 0;
    for (float f : t.f) sum += f;
    EXPECT_NEAR(sum, 1, 1e-6);
  }
  // Whole-image integer weights sum to at most 65536.
  const BlurTaps w = MakeBlurTaps(2, 1.7, 100);
  uint64_t q = 0;
  for (uint32_t v : w.q) q += v;
  EXPECT_LE(q, 65536u);
  EXPECT_GE(q, 65536u - w.q.size());
}

TEST(PrepBlur, EdgeCases) {
  {  // s = 0.1 on a float image: one tap, the image unchanged; the mask passes through
    ImgRef img(NewGenericFloat(5, 4, 1.0f));
    img->SetMaskState(1);
    std::vector<float> row(15);
    std::vector<uint8_t> m = {1, 2, 3, 4, 5};
    for (int y = 0; y < 4; ++y) {
      for (int i = 0; i < 15; ++i) row[i] = 0.1f * i + y;
      img->PutRowFloat(0, y, 5, row.data());
      img->PutMaskRow(0, y, 5, m.data());
    }
    ImgRef out(BlurWhole(img.get(), 0.1, 1, 1));
    std::vector<float> o(15);
    std::vector<uint8_t> om(5);
    for (int y = 0; y < 4; ++y) {
      img->GetRowFloat(0, y, 5, row.data());
      out->GetRowFloat(0, y, 5, o.data());
      out->GetMaskRow(0, y, 5, om.data());
      EXPECT_EQ(o, row);
      EXPECT_EQ(om, m);
    }
  }
  {  // a region blur repeats the region's first column, though the image goes on left of it
    ImgRef img(NewGenericFloat(8, 1, 1.0f));
    std::vector<float> row(24, 0.0f);
    for (int i = 0; i < 3; ++i) row[i] = 100.0f;  // column 0 bright, outside the region
    img->PutRowFloat(0, 0, 8, row.data());
    const int32_t region[4] = {2, 0, 8, 1};
    ImgRef out(BlurRegion(img.get(), 1, 1, region, 1));
    std::vector<float> o(24);
    out->GetRowFloat(0, 0, 8, o.data());
    for (int x = 2; x < 8; ++x) EXPECT_NEAR(o[x * 3], 0, 1e-6) << x;
  }
  {  // a flat image through the high-pass gives mid-grey
    ImgRef img(NewGenericFloat(6, 6, 1.0f));
    std::vector<float> row(18, 0.3f);
    for (int y = 0; y < 6; ++y) img->PutRowFloat(0, y, 6, row.data());
    ImgRef blurred(BlurWhole(img.get(), 2, 1, 1));
    const int32_t all[4] = {0, 0, 6, 6};
    HighPassCombine(img.get(), all, blurred.get());
    for (int y = 0; y < 6; ++y) {
      img->GetRowFloat(0, y, 6, row.data());
      for (float v : row) EXPECT_NEAR(v, 0.5f, 1e-6);
    }
  }
  {  // an empty region: the input unchanged
    ImgRef img(NewGeneric48(4, 4));
    const int32_t none[4] = {2, 2, 2, 4};
    EXPECT_EQ(BlurRegion(img.get(), 1, 1, none, 1), img.get());
  }
}

// The float region blur by its formula: each row's horizontal sums in double in
// tap order over the region's columns (end pixels repeated), rounded to float,
// then the vertical sums the same way over the region's rows; bit for bit, for
// region heights that leave every remainder of the rows made at once, narrow
// taps, wide taps and taps wider than the region, inline and on the pool.
TEST(PrepBlur, FloatRegionIsItsFormula) {
  ParallelTaskPool::Start(4);
  struct Case {
    int w, h;
    int32_t region[4];
    double s, p;
  };
  const Case cases[] = {{41, 77, {3, 5, 39, 76}, 2.5, 0.7}, {40, 67, {0, 0, 40, 67}, 0.6, 1.0},
                        {23, 9, {1, 1, 22, 8}, 2.0, 1.0},    {64, 130, {7, 2, 60, 123}, 1.3, 1.4},
                        {30, 20, {2, 3, 29, 19}, 40.0, 1.0}, {9, 40, {0, 1, 9, 40}, 2.0, 0.2}};
  std::mt19937 rng(77);
  for (const Case& c : cases) {
    ImgRef img(NewGenericFloat(c.w, c.h, 1.0f));
    std::vector<float> row(c.w * 3);
    for (int y = 0; y < c.h; ++y) {
      for (auto& v : row) v = (static_cast<float>(rng() % 200001) - 50000.0f) / 65535.0f;
      img->PutRowFloat(0, y, c.w, row.data());
    }
    const int x0 = c.region[0], y0 = c.region[1], rw = c.region[2] - x0, rh = c.region[3] - y0;
    const int32_t limit = std::max(c.w, c.h);
    const BlurTaps th = MakeBlurTaps(4, c.s, limit), tv = MakeBlurTaps(4, c.s / c.p, limit);
    std::vector<float> hor(static_cast<size_t>(rw) * rh * 3), want(hor.size());
    for (int y = 0; y < rh; ++y) {
      img->GetRowFloat(x0, y0 + y, rw, row.data());
      for (int x = 0; x < rw; ++x)
        for (int ch = 0; ch < 3; ++ch) {
          double d = 0;
          for (int k = 0; k <= 2 * th.n; ++k)
            d += static_cast<double>(row[std::clamp(x + k - th.n, 0, rw - 1) * 3 + ch]) * static_cast<double>(th.f[k]);
          hor[(static_cast<size_t>(y) * rw + x) * 3 + ch] = static_cast<float>(d);
        }
    }
    for (int y = 0; y < rh; ++y)
      for (int i = 0; i < rw * 3; ++i) {
        double d = 0;
        for (int k = 0; k <= 2 * tv.n; ++k)
          d += static_cast<double>(hor[static_cast<size_t>(std::clamp(y + k - tv.n, 0, rh - 1)) * rw * 3 + i]) *
               static_cast<double>(tv.f[k]);
        want[static_cast<size_t>(y) * rw * 3 + i] = static_cast<float>(d);
      }
    for (int32_t parallel : {0, 1}) {
      ImgRef out(BlurRegion(img.get(), c.s, c.p, c.region, 1, parallel));
      int bad = 0;
      for (int y = 0; y < rh; ++y) {
        out->GetRowFloat(x0, y0 + y, rw, row.data());
        bad += std::memcmp(row.data(), &want[static_cast<size_t>(y) * rw * 3], static_cast<size_t>(rw) * 12) != 0;
      }
      EXPECT_EQ(bad, 0) << c.w << "x" << c.h << " s " << c.s << " p " << c.p << " parallel " << parallel;
    }
  }
}

#if ZV_HAVE_OPENCV
// Against cv::sepFilter2D with our taps and BORDER_REPLICATE: float within
// 1e-5; 16-bit within the fixed point's truncation, which drops under one level
// per tap and pass ((value * q) >> 16 a tap), so never more than the two passes'
// tap counts below; a pixel aspect of 0.8 makes the vertical taps wider.
// Strips of rows over the worker pool give the inline blur's bits, for both
// blurs of 16-bit and float frames, on a frame tall enough to be split.
TEST(PrepBlur, PoolStripsMatchInline) {
  ParallelTaskPool::Start(4);
  ASSERT_GT(ParallelWorkerCount(), 0);
  const int w = 37, h = 301;
  std::mt19937 rng(9);
  for (bool isFloat : {false, true}) {
    ImgRef img(isFloat ? NewGenericFloat(w, h, 1.0f) : NewGeneric48(w, h));
    std::vector<uint16_t> r16(w * 4);
    std::vector<float> rf(w * 3);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w * 3; ++x) {
        r16[(x / 3) * 4 + x % 3] = static_cast<uint16_t>(rng());
        rf[x] = static_cast<float>(rng() % 65536) / 65535.0f;
      }
      if (isFloat) img->PutRowFloat(0, y, w, rf.data());
      else img->PutRow16(0, y, w, r16.data());
    }
    const int32_t region[4] = {3, 5, w - 2, h - 7};
    for (bool whole : {false, true}) {
      ImgRef a(whole ? BlurWhole(img.get(), 2.5, 0.7, 1, 0) : BlurRegion(img.get(), 2.5, 0.7, region, 1, 0));
      ImgRef b(whole ? BlurWhole(img.get(), 2.5, 0.7, 1, 1) : BlurRegion(img.get(), 2.5, 0.7, region, 1, 1));
      ASSERT_EQ(a->Wid(), b->Wid());
      ASSERT_EQ(a->Hei(), b->Hei());
      std::vector<float> fa(w * 3), fb(w * 3);
      std::vector<uint16_t> ia(w * 4), ib(w * 4);
      int bad = 0;
      for (int y = 0; y < a->Hei(); ++y) {
        if (isFloat) {
          a->GetRowFloat(0, y, w, fa.data()), b->GetRowFloat(0, y, w, fb.data());
          bad += std::memcmp(fa.data(), fb.data(), fa.size() * 4) != 0;
        } else {
          a->GetRow16(0, y, w, ia.data()), b->GetRow16(0, y, w, ib.data());
          bad += ia != ib;
        }
      }
      EXPECT_EQ(bad, 0) << "float " << isFloat << " whole " << whole;
    }
  }
}

TEST(PrepBlur, MatchesSepFilter2D) {
  const int w = 57, h = 41;
  std::mt19937 rng(6);
  for (bool isFloat : {false, true})
    for (bool whole : {false, true}) {
      ImgRef img(isFloat ? NewGenericFloat(w, h, 1.0f) : NewGeneric48(w, h));
      cv::Mat src(h, w, isFloat ? CV_32FC3 : CV_32FC3);
      std::vector<uint16_t> r16(w * 4);
      std::vector<float> rf(w * 3);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w * 3; ++x) {
          const uint16_t v = static_cast<uint16_t>(rng());
          r16[(x / 3) * 4 + x % 3] = v;
          rf[x] = v / 65535.0f;
          src.ptr<float>(y)[x] = isFloat ? rf[x] : v;
        }
        if (isFloat) img->PutRowFloat(0, y, w, rf.data());
        else img->PutRow16(0, y, w, r16.data());
      }
      const double s = 1.6, p = 0.8;
      const int32_t kind = isFloat ? 4 : whole ? 2 : 0;
      const BlurTaps th = MakeBlurTaps(kind, s, std::max(w, h)), tv = MakeBlurTaps(kind, s / p, std::max(w, h));
      auto weights = [&](const BlurTaps& t) {
        cv::Mat k(static_cast<int>(t.f.size()), 1, CV_64F);
        double qs = 0;
        for (uint32_t q : t.q) qs += q;
        for (size_t i = 0; i < t.f.size(); ++i) k.at<double>(static_cast<int>(i)) = isFloat ? t.f[i] : t.q[i] / qs;
        return k;
      };
      const int32_t all[4] = {0, 0, w, h};
      ImgRef out(whole ? BlurWhole(img.get(), s, p, 1) : BlurRegion(img.get(), s, p, all, 1));
      cv::Mat ref;
      cv::sepFilter2D(src, ref, CV_64F, weights(th), weights(tv), cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
      double worst = 0, low = 0;
      for (int y = 0; y < h; ++y) {
        if (isFloat) out->GetRowFloat(0, y, w, rf.data());
        else out->GetRow16(0, y, w, r16.data());
        for (int x = 0; x < w * 3; ++x) {
          const double got = isFloat ? rf[x] : r16[(x / 3) * 4 + x % 3];
          worst = std::max(worst, std::fabs(got - ref.ptr<double>(y)[x]));
          low = std::max(low, ref.ptr<double>(y)[x] - got);
        }
      }
      if (isFloat) {
        EXPECT_LE(worst, 1e-5) << "whole " << whole;
      } else {
        const double bound = static_cast<double>(th.q.size() + tv.q.size()) + 1;
        EXPECT_LE(low, bound) << "whole " << whole;
        EXPECT_LE(worst, bound) << "whole " << whole;
      }
    }
}
#endif

}  // namespace
