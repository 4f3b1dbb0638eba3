// Compositing over the background: alpha 0, 128 and 255 (and a ramp) in the
// float, 16-bit and 8-bit kinds against the blend formulas evaluated here; the
// alpha becomes 255; a background of another size leaves the frame as it was;
// 1 and 16 workers give the same frame.
#include "reproject/vscompbkg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/image.h"
#include "reproject/testkit.h"

namespace {

using rptest::Img;

enum Kind { kFloat, k16, k8 };
// A row of 150 splits as 64 + 64 + 22, so the last run is a partial one.
constexpr int kW = 150, kH = 7;  // more than two runs of 64 a row

Img Make(Kind k, int w, int h) {
  switch (k) {
    case kFloat:
      return Img(NewGenericFloat(w, h, 1.0f));
    case k16:
      return Img(NewGeneric48(w, h));
    default:
      return Img(NewGeneric24(w, h));
  }
}

// A pattern sample of channel c at (x, y), as an 8-bit value.
int Pattern(int x, int y, int c, int seed) { return (x * 7 + y * 31 + c * 53 + seed * 101) % 256; }
// The alpha of column x: the three named values, then a ramp.
int Alpha(int x, int y) {
  const int named[] = {0, 128, 255};
  // The named columns hold the same alpha in every row. The ramp shifts by 11 a row and wraps at
  // 256: column 3 has 9 in row 0 and 20 in row 1.
  return x < 3 ? named[x] : (x * 3 + y * 11) % 256;
}

// Returns void because ASSERT_EQ needs that; a failed assert leaves only this helper, and the
// calling test runs on. Without mask, no mask is turned on or written.
void Fill(ImgBuffer& b, Kind k, int seed, bool mask) {
  const int w = b.Wid(), h = b.Hei();
  if (mask) ASSERT_EQ(b.SetMaskState(1), 1);
  for (int y = 0; y < h; ++y) {
    std::vector<float> f(3 * w);
    std::vector<uint16_t> s(4 * w);
    std::vector<uint8_t> e(3 * w), a(w);
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) {
        const int v = Pattern(x, y, c, seed);
        // The channel offset takes the samples off exact multiples of 1/255, and the third channel
        // can slightly exceed 1.
        f[3 * x + c] = v / 255.0f + 0.001f * c;
        // Times 257 spreads 0..255 over 0..65535. Adding c makes the low byte differ from the high
        // one: v = 1, c = 2 gives 259, so a blend that kept only 8 bits would show.
        s[4 * x + c] = static_cast<uint16_t>(v * 257 + c);
        e[3 * x + c] = static_cast<uint8_t>(v);
      }
      // 16-bit rows carry four samples a pixel; the fourth is cleared here and skipped by Read.
      s[4 * x + 3] = 0;
      a[x] = static_cast<uint8_t>(Alpha(x, y));
    }
    if (k == kFloat) b.PutRowFloat(0, y, w, f.data());
    if (k == k16) b.PutRow16(0, y, w, s.data());
    if (k == k8) b.PutRow8(0, y, w, e.data());
    if (mask) b.PutMaskRow(0, y, w, a.data());
  }
}

struct Frame {
  // A double holds each float, 16-bit and 8-bit sample exactly, so frames can be compared with ==.
  // Channel c of pixel (x, y) is at 3 * (y * width + x) + c.
  std::vector<double> values;  // three a pixel
  std::vector<int> alpha;
};
Frame Read(ImgBuffer& b, Kind k) {
  Frame out;
  const int w = b.Wid();
  for (int y = 0; y < b.Hei(); ++y) {
    std::vector<float> f(3 * w);
    std::vector<uint16_t> s(4 * w);
    std::vector<uint8_t> e(3 * w), a(w);
    if (k == kFloat) b.GetRowFloat(0, y, w, f.data());
    if (k == k16) b.GetRow16(0, y, w, s.data());
    if (k == k8) b.GetRow8(0, y, w, e.data());
    b.GetMaskRow(0, y, w, a.data());
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c)
        out.values.push_back(k == kFloat ? f[3 * x + c] : k == k16 ? s[4 * x + c] : e[3 * x + c]);
      out.alpha.push_back(a[x]);
    }
  }
  return out;
}

TEST(CompositeOverBackground, BlendsByAlphaInEachPixelKind) {
  for (const Kind k : {kFloat, k16, k8}) {
    SCOPED_TRACE(k);
    Img out = Make(k, kW, kH), bg = Make(k, kW, kH);
    ASSERT_TRUE(out && bg);
    Fill(*out, k, 1, true);
    Fill(*bg, k, 2, false);
    // Both must be read before the call, which overwrites out. Using values read back rather than
    // the pattern keeps storage rounding out of the expected result.
    const Frame o = Read(*out, k), g = Read(*bg, k);
    ASSERT_TRUE(CompositeOverBackground(*out, bg.get()));
    const Frame r = Read(*out, k);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const int a = Alpha(x, y);
        EXPECT_EQ(r.alpha[y * kW + x], 255);
        for (int c = 0; c < 3; ++c) {
          const size_t i = static_cast<size_t>(3 * (y * kW + x) + c);
          double want;
          if (k == kFloat) {
            // Evaluated in double, hence the tolerance against a stored float.
            want = g.values[i] + (o.values[i] - g.values[i]) * (a / 255.0);
            ASSERT_NEAR(r.values[i], want, 1e-6) << x << "," << y;
          } else {
            // Alphas from 128 up gain one, so 255 becomes a full 256 and the two weights sum to
            // 256.
            const int e = a + (a >> 7);
            // In 8 bits, column 1 of row 0 blends 108 over 209 at weight 129: (209 * 127 + 108 *
            // 129) / 256 = 158.1, floored to 158.
            want = std::floor((g.values[i] * (256 - e) + o.values[i] * e) / 256);
            ASSERT_EQ(r.values[i], want) << x << "," << y;
          }
          // Exact for floats too, which is stricter than the tolerance above.
          if (a == 255) EXPECT_EQ(r.values[i], o.values[i]);
          if (a == 0) EXPECT_EQ(r.values[i], g.values[i]);
        }
      }
    // 8 bits at alpha 128: weight 129/256.
    if (k == k8) EXPECT_EQ(r.values[3], std::floor((g.values[3] * 127 + o.values[3] * 129) / 256));
  }
}

TEST(CompositeOverBackground, OtherSizeOrNoBackgroundLeavesTheFrame) {
  for (const Kind k : {kFloat, k16, k8}) {
    SCOPED_TRACE(k);
    // One background differs only in height, the other only in width, so each dimension has to be
    // checked.
    Img out = Make(k, kW, kH), bg = Make(k, kW, kH + 1), narrow = Make(k, kW - 1, kH);
    Fill(*out, k, 1, true);
    const Frame before = Read(*out, k);
    EXPECT_FALSE(CompositeOverBackground(*out, bg.get()));
    EXPECT_FALSE(CompositeOverBackground(*out, narrow.get()));
    EXPECT_FALSE(CompositeOverBackground(*out, nullptr));
    const Frame after = Read(*out, k);
    EXPECT_EQ(after.values, before.values);
    EXPECT_EQ(after.alpha, before.alpha);
  }
}

TEST(CompositeOverBackground, OneAndSixteenWorkersGiveTheSameFrame) {
  ParallelTaskPool one(1), sixteen(16);
  for (const Kind k : {kFloat, k16, k8}) {
    SCOPED_TRACE(k);
    Frame got[2];
    ParallelTaskPool* pools[2] = {&one, &sixteen};
    for (int p = 0; p < 2; ++p) {
      // Each pool needs a fresh frame, since compositing changes it; the fixed seeds make both
      // inputs identical. 40 rows give 16 workers more than one row each.
      Img out = Make(k, kW, 40), bg = Make(k, kW, 40);
      Fill(*out, k, 3, true);
      Fill(*bg, k, 4, false);
      ASSERT_TRUE(CompositeOverBackground(*out, bg.get(), pools[p]));
      got[p] = Read(*out, k);
    }
    // Equality is exact even for floats: a pixel may not depend on how the rows were shared out.
    EXPECT_EQ(got[0].values, got[1].values);
    EXPECT_EQ(got[0].alpha, got[1].alpha);
  }
}

}  // namespace
