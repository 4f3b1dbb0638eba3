/*
 * Runs ApplyKurves over byte and float images and checks that the two paths agree, that the
 * threaded and single-thread results are identical, and that float output stays within 0 to 1.
 * Curves supplies the same five knot sets to the comparison tests, and the enable mask picks which
 * of them act. ApplyKurves returns the image to go on with: callers that pass borrowed = 0 replace
 * their pointer with the result, while borrowed = 1 yields a separate image and leaves the source
 * alone.
 */
#include "imaging/kurves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "imaging/image.h"
#include "imaging/imgbuf.h"

namespace {

CurveKnots Knots(std::vector<double> x, std::vector<double> y) {
  CurveKnots k;
  k.x = std::move(x);
  k.y = std::move(y);
  return k;
}

ImgBuffer* Random24(int w, int h, uint32_t seed) {
  ImgBuffer* b = NewGeneric24(w, h);
  std::mt19937 rng(seed);
  std::vector<uint8_t> row(3 * w);
  for (int y = 0; y < h; ++y) {
    for (uint8_t& v : row) v = static_cast<uint8_t>(rng());
    b->PutRow8(0, y, w, row.data());
  }
  return b;
}

// Packs the rows without padding, three bytes per pixel in B, G, R order; Floats does the same in
// R, G, B.
std::vector<uint8_t> Bytes8(ImgBuffer* b) {
  std::vector<uint8_t> out(3 * b->Wid() * b->Hei());
  for (int y = 0; y < b->Hei(); ++y) b->GetRow8(0, y, b->Wid(), out.data() + 3 * b->Wid() * y);
  return out;
}

std::vector<float> Floats(ImgBuffer* b) {
  std::vector<float> out(3 * b->Wid() * b->Hei());
  for (int y = 0; y < b->Hei(); ++y) b->GetRowFloat(0, y, b->Wid(), out.data() + 3 * b->Wid() * y);
  return out;
}

// All five curves are filled whatever the mask says. They include awkward shapes: a doubled knot
// at x = 0.5, a falling curve, and one whose values start above 1.
KurveSet Curves(int enable) {
  KurveSet k;
  k.enable = enable;
  k.ch[0] = Knots({0, 0.4, 1}, {0, 0.55, 1});
  k.ch[1] = Knots({0, 0.5, 0.5, 1}, {0.1, 0.4, 0.4, 0.9});
  k.ch[2] = Knots({0, 0.3, 0.7, 1}, {0, 0.5, 0.6, 1});
  k.ch[3] = Knots({0, 1}, {1, 0});
  k.ch[4] = Knots({0, 1}, {1.4, 0.6});
  return k;
}

// The 8-bit tables against the float rows of the same pixels.
TEST(ApplyKurves, BytePathFollowsTheFloatPath) {
  struct Case {
    int enable, tolerance;
  };
  for (const Case& c : {Case{kCurveR | kCurveG | kCurveB, 1}, Case{kCurveG, 1}, Case{kCurveY | kCurveR, 3},
                        Case{kCurveY, 3}}) {
    SCOPED_TRACE(c.enable);
    ImgBuffer* bytes = Random24(64, 32, 3);
    ImgBuffer* floats = NewGenericFloat(64, 32, 1.0f);
    const std::vector<float> in = [&] {
      std::vector<uint8_t> b = Bytes8(bytes);
      std::vector<float> f(b.size());
      // Swaps B, G, R bytes into R, G, B floats, so both images hold the same pixels.
      for (size_t i = 0; i < b.size(); i += 3) f[i] = b[i + 2] / 255.f, f[i + 1] = b[i + 1] / 255.f, f[i + 2] = b[i] / 255.f;
      return f;
    }();
    for (int y = 0; y < 32; ++y) floats->PutRowFloat(0, y, 64, in.data() + 3 * 64 * y);
    int borrowed = 0;
    const KurveSet k = Curves(c.enable);
    bytes = ApplyKurves(false, bytes, &borrowed, k);
    floats = ApplyKurves(false, floats, &borrowed, k);
    const std::vector<uint8_t> b = Bytes8(bytes);
    const std::vector<float> f = Floats(floats);
    int worst = 0;
    for (size_t i = 0; i < b.size(); i += 3) {
      const double luma = 0.2126 * in[i] + 0.7152 * in[i + 1] + 0.0722 * in[i + 2];
      // The limit 4 / 1023 = 0.00391 lies just below one byte step, 1 / 255 = 0.00392, so a grey
      // of 1 is still compared.
      if ((c.enable & kCurveY) && luma < 4.0 / 1023) continue;  // the byte path's gain is 0 there
      for (int ch = 0; ch < 3; ++ch) {
        const int fv = static_cast<int>(std::lround(std::min(1.0f, f[i + ch]) * 255));
        // The index i + 2 - ch undoes the channel swap: ch 0 is red, stored last in the byte
        // pixel.
        worst = std::max(worst, std::abs(fv - b[i + 2 - ch]));
      }
    }
    EXPECT_LE(worst, c.tolerance);
    bytes->Release();
    floats->Release();
  }
}

TEST(ApplyKurves, ParallelEqualsOneThreadAndBorrowedStaysUntouched) {
  ParallelTaskPool::Start(4);
  for (int enable : {kCurveR | kCurveY, kCurveS | kCurveB}) {
    SCOPED_TRACE(enable);
    ImgBuffer* src = Random24(301, 257, 9);
    const std::vector<uint8_t> before = Bytes8(src);
    int borrowed = 1;
    ImgBuffer* one = ApplyKurves(false, src, &borrowed, Curves(enable));
    EXPECT_EQ(borrowed, 0);
    EXPECT_NE(one, src);
    // The first call set the flag to 0, so it must be raised again or src would no longer count as
    // borrowed.
    borrowed = 1;
    ImgBuffer* many = ApplyKurves(true, src, &borrowed, Curves(enable));
    EXPECT_EQ(Bytes8(src), before);
    EXPECT_EQ(Bytes8(one), Bytes8(many));
    // Guards against both calls agreeing merely because nothing was changed.
    EXPECT_NE(Bytes8(one), before);
    one->Release();
    many->Release();
    src->Release();
  }
}

TEST(ApplyKurves, FloatResultsStayInTheOutputRange) {
  ImgBuffer* img = NewGenericFloat(16, 4, 1.0f);
  std::vector<float> row(48);
  // A ramp from -0.5 to 1.5, so the input leaves the output range on both sides.
  for (int i = 0; i < 48; ++i) row[i] = -0.5f + 2.0f * i / 47;
  for (int y = 0; y < 4; ++y) img->PutRowFloat(0, y, 16, row.data());
  KurveSet k;
  k.enable = kCurveR;
  k.ch[1] = Knots({0.2}, {0.7});  // one point: everything maps to it
  int borrowed = 0;
  img = ApplyKurves(false, img, &borrowed, k);
  const std::vector<float> out = Floats(img);
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_GE(out[i], 0.0f);
    EXPECT_LE(out[i], 1.0f);
    if (i % 3 == 0) EXPECT_FLOAT_EQ(out[i], 0.7f);
  }
  img->Release();
}

}  // namespace
