#include "shots/uvsample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imaging/image.h"
#include "prep/prepwarp.h"
#include "shots/uvmap.h"

namespace {

// A float map of w x h pixels with the given (red, green, blue) per pixel and an
// optional mask.
ImgBuffer* FloatMap(int w, int h, const std::vector<float>& rgb, const std::vector<uint8_t>* mask = nullptr) {
  ImgBuffer* m = NewGenericFloat(w, h, 1.0f);
  for (int y = 0; y < h; ++y) m->PutRowFloat(0, y, w, &rgb[size_t(3) * w * y]);
  if (mask) {
    m->SetMaskState(1);
    for (int y = 0; y < h; ++y) m->PutMaskRow(0, y, w, &(*mask)[size_t(w) * y]);
  }
  return m;
}

TEST(UVSampling, CentresCornersAndInvalidNeighbours) {
  // 2 x 2: top-left (0.1, 0.9), top-right (0.3, 0.8), bottom-left (0.2, 0.6),
  // bottom-right (0.4, 0.5); blue 0 everywhere.
  const std::vector<float> rgb = {0.1f, 0.9f, 0, 0.3f, 0.8f, 0, 0.2f, 0.6f, 0, 0.4f, 0.5f, 0};
  ImgBuffer* m = FloatMap(2, 2, rgb);
  struct Case {
    double u, v;
    bool ok;
    double r, g;  // expected red and 1 - green
  };
  const Case cases[] = {
      {0.25, 0.25, true, 0.1, 0.1},   // a pixel centre
      {0.75, 0.75, true, 0.4, 0.5},   // another
      {0.5, 0.5, true, 0.25, 0.3},    // the middle: mean of four
      {0.0, 0.25, true, 0.1, 0.1},    // left border: the edge pixel repeats
      {1.0, 0.75, true, 0.4, 0.5},    // right border
      {-0.3, 0.5, false, 0, 0},       // outside
      {0.5, 1.3, false, 0, 0},
  };
  for (const Case& c : cases) {
    double out[2] = {-9, -9};
    ASSERT_EQ(SampleUVMap(m, c.u, c.v, out), c.ok) << c.u << "," << c.v;
    if (!c.ok) continue;
    EXPECT_NEAR(out[0], c.r, 1e-6) << c.u << "," << c.v;
    EXPECT_NEAR(out[1], c.g, 1e-6) << c.u << "," << c.v;
  }
  m->Release();

  // Invalid corners (blue 1) are replaced in the stated order; a mask plane
  // decides instead of blue when present.
  struct Repl {
    int invalid;      // bit per corner: 1 tl, 2 tr, 4 bl, 8 br
    double r, g;      // sample at the middle
    bool ok;
  };
  const Repl repl[] = {
      {1, (0.3 + 0.3 + 0.2 + 0.4) / 4, 1 - (0.8 + 0.8 + 0.6 + 0.5) / 4, true},  // tl from tr
      {1 | 2, (0.2 + 0.4 + 0.2 + 0.4) / 4, 1 - (0.6 + 0.5 + 0.6 + 0.5) / 4, true},  // tl from bl, tr from br
      {1 | 2 | 4, 0.4, 0.5, true},
      {15, 0, 0, false},
  };
  for (bool useMask : {false, true})
    for (const Repl& c : repl) {
      std::vector<float> px = rgb;
      std::vector<uint8_t> mask(4, 255);
      for (int k = 0; k < 4; ++k)
        if (c.invalid & (1 << k)) {
          if (useMask)
            mask[k] = 0;
          else
            px[3 * k + 2] = 1;
          px[3 * k] = px[3 * k + 1] = 1;
        }
      ImgBuffer* im = FloatMap(2, 2, px, useMask ? &mask : nullptr);
      double out[2];
      ASSERT_EQ(SampleUVMap(im, 0.5, 0.5, out), c.ok) << c.invalid << " mask " << useMask;
      if (c.ok) {
        EXPECT_NEAR(out[0], c.r, 1e-6) << c.invalid << " mask " << useMask;
        EXPECT_NEAR(out[1], c.g, 1e-6) << c.invalid << " mask " << useMask;
      }
      im->Release();
    }
  // Too small to sample.
  ImgBuffer* tiny = FloatMap(1, 2, {0.5f, 0.5f, 0, 0.5f, 0.5f, 0});
  double out[2];
  EXPECT_FALSE(SampleUVMap(tiny, 0.5, 0.5, out));
  tiny->Release();
}

// An identity map gives back the source at equal sizes: colours and mask.
TEST(UVSampling, ApplyingAnIdentityMapReturnsTheSource) {
  const int w = 37, h = 23;
  ImgBuffer* src = NewGeneric24(w, h);
  src->SetMaskState(1);
  std::vector<uint8_t> row(3 * w), mask(w);
  for (int y = 0; y < h; ++y) {
    for (int i = 0; i < 3 * w; ++i) row[i] = uint8_t((i * 37 + y * 101) % 251);
    for (int x = 0; x < w; ++x) mask[x] = uint8_t((x * 13 + y * 7) % 256);
    src->PutRow8(0, y, w, row.data());
    src->PutMaskRow(0, y, w, mask.data());
  }
  PrepWarpPlan identity(w, h, double(w) / h);
  ImgBuffer* map = MakeUVMapFromPlan(identity, UVMAP_UNDISTORT, true, UVALPHA_STRAIGHT, true, 0.75, nullptr);
  ASSERT_NE(map, nullptr);
  ImgBuffer* out = ApplyUVMap(src, map);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->Wid(), w);
  ASSERT_EQ(out->Hei(), h);
  std::vector<uint8_t> a(3 * w), b(3 * w), ma(w), mb(w);
  for (int y = 0; y < h; ++y) {
    src->GetRow8(0, y, w, a.data());
    out->GetRow8(0, y, w, b.data());
    EXPECT_EQ(a, b) << "row " << y;
    src->GetMaskRow(0, y, w, ma.data());
    out->GetMaskRow(0, y, w, mb.data());
    EXPECT_EQ(ma, mb) << "row " << y;
  }
  out->Release();
  // Where the map has no sample the result is black with mask 0.
  std::vector<float> invalid(size_t(3) * 4 * 4, 1.0f);
  std::vector<uint8_t> none(16, 0);
  ImgBuffer* empty = FloatMap(4, 4, invalid, &none);
  out = ApplyUVMap(src, empty);
  float px[3];
  uint8_t m;
  out->GetRowFloat(1, 1, 1, px);
  out->GetMaskRow(1, 1, 1, &m);
  EXPECT_EQ(px[0] + px[1] + px[2], 0.0f);
  EXPECT_EQ(m, 0);
  out->Release();
  empty->Release();
  map->Release();
  src->Release();
}

// Radial lens of the inversion tests: output p maps to source p (1 + k |p|^2).
constexpr double kK = -0.1;
class RadialPlan final : public PrepWarpPlan {
 public:
  RadialPlan(int w, int h) : PrepWarpPlan(w, h, double(w) / h) {}
  int MapPoint(int32_t flags, const double in[2], double out[2]) const override {
    if (!(flags & WARP_OUT_TO_SRC)) return 0;
    const double r2 = in[0] * in[0] + in[1] * in[1];
    out[0] = in[0] * (1 + kK * r2), out[1] = in[1] * (1 + kK * r2);
    return 1;
  }
};

// The inverse of an analytic float map agrees with the analytic inverse within
// the map's bilinear interpolation error: the mapping's second derivative is at
// most 6|k| in normalised units, so with pixel steps of 2/w the error is below
// 6|k| (2/w)^2 / 8, 1.5e-4 of the image width for w = 64 (half that in 0..1
// units); the bound used is 2e-4. Pixels whose inverse lies outside the image
// stay (1, 1, 1) with mask 0.
TEST(UVSampling, InvertingAnAnalyticMapMatchesTheAnalyticInverse) {
  const int w = 64, h = 48;
  RadialPlan plan(w, h);
  ImgBuffer* fwd = MakeUVMapFromPlan(plan, UVMAP_UNDISTORT, true, UVALPHA_STRAIGHT, false, 0.0, nullptr);
  ImgBuffer* inv = InvertUVMap(fwd, w, h);
  ASSERT_NE(inv, nullptr);
  ASSERT_EQ(inv->MaskState(), 1);
  int solved = 0, unreachable = 0;
  double worst = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Source point, normalised; its output point by fixed-point steps.
      const double s[2] = {(x + 0.5) * 2 / w - 1, (y + 0.5) * 2 / h - 1};
      double p[2] = {s[0], s[1]};
      for (int i = 0; i < 200; ++i) {
        const double r2 = p[0] * p[0] + p[1] * p[1];
        p[0] = s[0] / (1 + kK * r2), p[1] = s[1] / (1 + kK * r2);
      }
      const double u = (p[0] + 1) / 2, v = (p[1] + 1) / 2;
      float px[3];
      uint8_t m;
      inv->GetRowFloat(x, y, 1, px);
      inv->GetMaskRow(x, y, 1, &m);
      const double edge = 1.0 / w;
      if (u > edge && u < 1 - edge && v > 1.0 / h && v < 1 - 1.0 / h) {
        ASSERT_EQ(m, 255) << x << "," << y;
        EXPECT_EQ(px[2], 0.0f);
        worst = std::max({worst, std::fabs(px[0] - u), std::fabs(1 - px[1] - v)});
        ++solved;
      } else if (u < 0 || u > 1 || v < 0 || v > 1) {
        EXPECT_EQ(m, 0) << x << "," << y;
        EXPECT_EQ(px[0], 1.0f);
        EXPECT_EQ(px[1], 1.0f);
        EXPECT_EQ(px[2], 1.0f);
        ++unreachable;
      }
    }
  EXPECT_LT(worst, 2e-4);
  EXPECT_GT(solved, w * h / 2);
  EXPECT_GT(unreachable, 0);
  inv->Release();

  // An identity map inverts to itself within the solver's tolerance (and the
  // float samples').
  PrepWarpPlan identity(w, h, double(w) / h);
  ImgBuffer* id = MakeUVMapFromPlan(identity, UVMAP_UNDISTORT, true, UVALPHA_STRAIGHT, true, 0.75, nullptr);
  ImgBuffer* idInv = InvertUVMap(id, w, h);
  ASSERT_NE(idInv, nullptr);
  double idWorst = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float a[3], b[3];
      id->GetRowFloat(x, y, 1, a);
      idInv->GetRowFloat(x, y, 1, b);
      const double d = std::max(std::fabs(a[0] - b[0]), std::fabs(a[1] - b[1]));
      // The border rows and columns sample a flat half pixel outside: any
      // solution there matches exactly.
      if (x == 0 || y == 0 || x == w - 1 || y == h - 1)
        EXPECT_LE(d, 0.5 / h) << x << "," << y;
      else
        idWorst = std::max(idWorst, d);
    }
  EXPECT_LT(idWorst, 2e-6);
  idInv->Release();
  id->Release();
  fwd->Release();

  // No valid pixel near the centre: no inverse.
  std::vector<float> invalid(size_t(3) * 8 * 8, 1.0f);
  ImgBuffer* dead = FloatMap(8, 8, invalid);
  EXPECT_EQ(InvertUVMap(dead, 8, 8), nullptr);
  dead->Release();
}

}  // namespace
