// The automatic mask: the same-size filter against its edge rules, the coverage
// kernel and spread cut-off against their formulas, the mask of two patches on the
// cases of a changed pixel, a changed block and small spreads, and the sampler's mask
// and rectified patch on generated sequences with an occluder.
#include "planar/zautomask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "planar/zfilter.h"
#include "planar/zmaskgen.h"
#include "planar/zplnaxs.h"
#include "planar/zplnsamp.h"
#include "planar/zplntrack.h"
#include "scenedb/rowattr.h"
#include "support/plnseq.h"
#include "support/seqgen.h"
#include "support/trkscene.h"
#include "tracking/trkrec.h"

namespace {

using Img = std::unique_ptr<ZPImage>;

// The filter by its definition, in double: rows first (left edge the first pixel,
// right edge the pixel j inside the last, indices held to the row), then columns
// clamped to the image.
std::vector<double> FilterByDefinition(const ZPImage& in, const float* kh, int nh, const float* kv, int nv, int c) {
  const int w = in.wid, h = in.hei;
  std::vector<double> mid(static_cast<size_t>(w) * h), out(mid.size());
  auto at = [&](int x, int y) { return static_cast<double>(in.Line(y, c)[std::clamp(x, 0, w - 1)]); };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double s = kh[0] * at(x, y);
      for (int j = 1; j <= nh; ++j) {
        const double left = x >= j ? at(x - j, y) : at(0, y);
        const double right = x + j < w ? at(x + j, y) : at(w - 1 - j, y);
        s += kh[j] * (left + right);
      }
      mid[static_cast<size_t>(y) * w + x] = s;
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      auto m = [&](int r) { return mid[static_cast<size_t>(std::clamp(r, 0, h - 1)) * w + x]; };
      double s = kv[0] * m(y);
      for (int j = 1; j <= nv; ++j) s += kv[j] * (m(y - j) + m(y + j));
      out[static_cast<size_t>(y) * w + x] = s;
    }
  return out;
}

TEST(ZPIPRFilter, FollowsTheEdgeRulesAndKeepsToTheRows) {
  struct Case {
    int w, h, nchan, nh, nv;
  };
  // Ordinary sizes, a row narrower than the taps (held to the row), one row.
  const Case cases[] = {{7, 5, 1, 2, 2}, {20, 9, 3, 4, 3}, {33, 6, 2, 2, 5}, {5, 4, 1, 7, 2}, {3, 3, 4, 6, 6},
                        {17, 1, 1, 3, 2}};
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  for (const Case& cs : cases) {
    SCOPED_TRACE(testing::Message() << cs.w << "x" << cs.h << " planes " << cs.nchan << " taps " << cs.nh << "/" << cs.nv);
    Img img(NewZPImage(cs.w, cs.h, cs.nchan));
    Img scratch(NewZPImage(cs.w, cs.h, cs.nchan));
    for (int y = 0; y < cs.h; ++y)
      for (int c = 0; c < cs.nchan; ++c)
        for (int x = 0; x < cs.w; ++x) img->Line(y, c)[x] = static_cast<float>(uni(gen));
    std::vector<float> kh(cs.nh + 1), kv(cs.nv + 1);
    for (float& k : kh) k = static_cast<float>(0.05 + uni(gen) * 0.2);
    for (float& k : kv) k = static_cast<float>(0.05 + uni(gen) * 0.2);
    std::vector<std::vector<double>> want;
    for (int c = 0; c < cs.nchan; ++c) want.push_back(FilterByDefinition(*img, kh.data(), cs.nh, kv.data(), cs.nv, c));
    ZPIPRFilter(img.get(), kh.data(), cs.nh, kv.data(), cs.nv, scratch.get());
    for (int c = 0; c < cs.nchan; ++c)
      for (int y = 0; y < cs.h; ++y) {
        const float* p = img->Line(y, c);
        for (int x = 0; x < cs.w; ++x) EXPECT_NEAR(p[x], want[c][static_cast<size_t>(y) * cs.w + x], 2e-5) << c << " " << x << "," << y;
        for (int x = cs.w; x < img->cstride; ++x) ASSERT_EQ(p[x], 0.0f) << "tail " << c << " " << x << "," << y;
      }
  }
}

TEST(ZAutoMaskKernels, CoverageTapsAndSpreadCutoff) {
  float k[3];
  ZCoverageKernel(k);
  // The centre half of an 11-tap Hamming window over its sum, then over the square of
  // its three centre taps' sum.
  const double want[3] = {0.31235, 0.28491, 0.21307};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(k[i], want[i], 1e-5) << i;
  // The one-sided tail beyond s, linear between taps.
  const float g[3] = {0.4f, 0.2f, 0.1f};
  const float one[1] = {1.0f};
  struct Case {
    const float* g;
    int n;
    double s, j;
  };
  const Case cases[] = {{one, 0, 0.0, 1.0},   {one, 0, 0.5, 0.5},   {one, 0, 1.0, 0.0}, {g, 2, 0.0, 0.7},
                        {g, 2, 1.0, 0.3},     {g, 2, 1.5, 0.2},     {g, 2, 2.25, 0.075}, {g, 2, 3.0, 0.0}};
  for (const Case& c : cases) EXPECT_NEAR(ZSpreadCutoff(c.g, c.n, c.s), c.j, 1e-6) << c.n << " " << c.s;
}

// A patch of w x h, weight 1, every value plane v.
Img Patch(int w, int h, int nchan, float v) {
  Img p(NewZPImage(w, h, nchan));
  for (int y = 0; y < h; ++y) {
    std::fill(p->Line(y, 0), p->Line(y, 0) + w, 1.0f);
    for (int c = 1; c < nchan; ++c) std::fill(p->Line(y, c), p->Line(y, c) + w, v);
  }
  return p;
}

int Zeros(const ZPImage& m) {
  int n = 0;
  for (int y = 0; y < m.hei; ++y)
    for (int x = 0; x < m.wid; ++x) n += m.Line(y)[x] == 0.0f;
  return n;
}

void ExpectOnlyZerosAndOnes(const ZPImage& m) {
  for (int y = 0; y < m.hei; ++y)
    for (int x = 0; x < m.wid; ++x) ASSERT_TRUE(m.Line(y)[x] == 0.0f || m.Line(y)[x] == 1.0f) << x << "," << y;
}

constexpr float kThres = 0.12f;

TEST(ZAutoMaskOf, UnchangedPatchesAndALoneChangedPixelKeepEveryPixel) {
  const Img a = Patch(48, 40, 2, 0.5f);
  struct Case {
    const char* what;
    int x, y;
    float value, weightB;
  };
  // Identical; one pixel changed (its coverage about 0.098 stays below 0.5); a large
  // change where B weighs nothing.
  const Case cases[] = {{"identical", -1, -1, 0, 1}, {"one pixel", 20, 17, 0.9f, 1}, {"unweighted", 20, 17, 0.9f, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Img b = Patch(48, 40, 2, 0.5f);
    if (c.x >= 0) {
      b->Line(c.y, 1)[c.x] = c.value;
      b->Line(c.y, 0)[c.x] = c.weightB;
    }
    Img m(ZAutoMaskOf(a.get(), b.get(), kThres, 0.5, 0.02));
    ASSERT_TRUE(m);
    ASSERT_EQ(m->nchan, 1);
    EXPECT_EQ(Zeros(*m), 0);
  }
  // A whole block where B weighs nothing never counts as changed either.
  Img b = Patch(48, 40, 2, 0.9f);
  for (int y = 0; y < 40; ++y) std::fill(b->Line(y, 0), b->Line(y, 0) + 48, 0.0f);
  Img m(ZAutoMaskOf(a.get(), b.get(), kThres, 0.5, 0.02));
  EXPECT_EQ(Zeros(*m), 0);
}

// Chebyshev distance of (x, y) from the block [x0, x1) x [y0, y1); 0 inside.
int BlockDistance(int x, int y, int x0, int y0, int x1, int y1) {
  const int dx = x < x0 ? x0 - x : x >= x1 ? x - x1 + 1 : 0;
  const int dy = y < y0 ? y0 - y : y >= y1 ? y - y1 + 1 : 0;
  return std::max(dx, dy);
}

TEST(ZAutoMaskOf, AChangedBlockIsMaskedWithAMarginThatGrowsWithTheSpread) {
  // A block large beside the spread: straight out from its sides the margin is
  // about the spread s, everywhere the mask is 1 beyond about 1.5 s.
  const int W = 200, H = 160, X0 = 70, Y0 = 55, X1 = 130, Y1 = 105;
  const Img a = Patch(W, H, 2, 0.5f);
  Img b = Patch(W, H, 2, 0.5f);
  for (int y = Y0; y < Y1; ++y)
    for (int x = X0; x < X1; ++x) b->Line(y, 1)[x] = 0.2f;
  int previous = 0;
  for (double spread : {0.02, 0.05, 0.1}) {
    SCOPED_TRACE(spread);
    Img m(ZAutoMaskOf(a.get(), b.get(), kThres, 0.5, spread));
    ASSERT_TRUE(m);
    ExpectOnlyZerosAndOnes(*m);
    const double s = std::min(W, H) * spread;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const int d = BlockDistance(x, y, X0, Y0, X1, Y1);
        if (d == 0) EXPECT_EQ(m->Line(y)[x], 0.0f) << x << "," << y;
        if (d > 1.5 * s + 2) EXPECT_EQ(m->Line(y)[x], 1.0f) << x << "," << y;
      }
    // Along the middle row: 0 up to about s beyond the sides, 1 after.
    const int y = (Y0 + Y1) / 2;
    for (int d = 1; d <= 40; ++d) {
      if (d < s - 1) EXPECT_EQ(m->Line(y)[X1 - 1 + d], 0.0f) << d;
      if (d > s + 1) EXPECT_EQ(m->Line(y)[X1 - 1 + d], 1.0f) << d;
      if (d < s - 1) EXPECT_EQ(m->Line(y)[X0 - d], 0.0f) << d;
      if (d > s + 1) EXPECT_EQ(m->Line(y)[X0 - d], 1.0f) << d;
    }
    const int zeros = Zeros(*m);
    EXPECT_GT(zeros, previous);
    previous = zeros;
  }
}

TEST(ZAutoMaskOf, ASpreadOfHalfWidthZeroOrOneOnlyInvertsTheCoverage) {
  const int W = 40, H = 30;
  for (int nchan : {2, 4}) {
    const Img a = Patch(W, H, nchan, 0.5f);
    Img b = Patch(W, H, nchan, 0.5f);
    // An L-shaped change and a lone pixel: some pixels of its edge are covered, some not.
    auto change = [&](int x, int y) {
      for (int c = 1; c < nchan; ++c) b->Line(y, c)[x] = 0.8f;
    };
    for (int y = 8; y < 20; ++y)
      for (int x = 10; x < 14; ++x) change(x, y);
    for (int y = 16; y < 20; ++y)
      for (int x = 14; x < 26; ++x) change(x, y);
    change(32, 5);
    // The coverage by its definition: the 5 x 5 product kernel over the change map
    // (all the changes lie at least 2 pixels inside).
    float k[3];
    ZCoverageKernel(k);
    auto changed = [&](int x, int y) { return b->Line(y, 1)[x] != 0.5f ? 1.0 : 0.0; };
    for (double spread : {0.0, 0.5 / 30, 0.02}) {
      SCOPED_TRACE(testing::Message() << "planes " << nchan << " spread " << spread);
      int n = -1;
      ZGaussKernel(std::min(W, H) * spread, &n);
      ASSERT_LE(n, 1);
      Img m(ZAutoMaskOf(a.get(), b.get(), kThres, 0.5, spread));
      ASSERT_TRUE(m);
      int covered = 0;
      for (int y = 2; y < H - 2; ++y)
        for (int x = 2; x < W - 2; ++x) {
          double cov = 0;
          for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) cov += k[std::abs(dx)] * k[std::abs(dy)] * changed(x + dx, y + dy);
          if (std::abs(cov - 0.5) < 1e-4) continue;
          covered += cov >= 0.5;
          EXPECT_EQ(m->Line(y)[x], cov >= 0.5 ? 0.0f : 1.0f) << x << "," << y;
        }
      EXPECT_GT(covered, 40);
      EXPECT_EQ(Zeros(*m), covered);
    }
  }
}

TEST(ZAutoMaskOf, ColourPatchesCompareTheSumOverTheirPlanes) {
  const int W = 32, H = 32;
  const Img a = Patch(W, H, 4, 0.5f);
  struct Case {
    float d1, d2, d3;
    bool masked;
  };
  // 1.5 t in one plane is under 3 t; t in each of three planes reaches it.
  const Case cases[] = {{1.5f * kThres, 0, 0, false}, {1.01f * kThres, 1.01f * kThres, 1.01f * kThres, true},
                        {3.1f * kThres, 0, 0, true}};
  for (const Case& c : cases) {
    Img b = Patch(W, H, 4, 0.5f);
    for (int y = 10; y < 22; ++y)
      for (int x = 10; x < 22; ++x) {
        b->Line(y, 1)[x] += c.d1;
        b->Line(y, 2)[x] += c.d2;
        b->Line(y, 3)[x] += c.d3;
      }
    Img m(ZAutoMaskOf(a.get(), b.get(), kThres, 0.5, 0.02));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Line(16)[16], c.masked ? 0.0f : 1.0f) << c.d1 << " " << c.d2;
    EXPECT_EQ(m->Line(0)[0], 1.0f);
  }
  // Patches of different geometry make no mask.
  const Img small = Patch(W - 1, H, 4, 0.5f);
  EXPECT_FALSE(Img(ZAutoMaskOf(a.get(), small.get(), kThres, 0.5, 0.02)));
  const Img grey = Patch(W, H, 2, 0.5f);
  EXPECT_FALSE(Img(ZAutoMaskOf(a.get(), grey.get(), kThres, 0.5, 0.02)));
}

// ---------------------------------------------------------------- the sampler's mask

class PlnAutoMask : public PlnSeqTest {
 protected:
  // A still sequence: nothing moves but the occluder, which covers the quad's middle
  // at frame 2.
  void Open(bool occluder) {
    SeqParams p;
    p.width = 320, p.height = 240, p.frames = 4, p.seed = 3;
    p.spacing = 9.0, p.blobSigma = 2.5, p.contrast = 0.35;
    p.occluder = occluder, p.occRadius = 18, p.occX0 = 150, p.occY0 = 110, p.occX1 = 150, p.occY1 = 110;
    p.occStart = 2, p.occEnd = 3, p.occLevel = 0.9;
    PlnSeqTest::Open(p);
  }
  // A 2-D tracker keyed on the quad at the given frames, main frame 0.
  int32_t Keyed(std::initializer_list<int32_t> keys, int32_t mode = 1) {
    const int32_t t = scene.AddTracker();
    scene.Fill([&] {
      doc.SetInt(4, A_TRACKER, t, TRACKER_TYPE);
      SetPlnFlags(axs, t, 0);
      for (int32_t f : keys)
        for (int k = 0; k < 4; ++k) SetPlnKey(axs, t, k, f, Point(U(kQuad[k].x), V(kQuad[k].y)));
      axs.SetTrkEnabled(t, 0, true);
      axs.SetTrkSearch(t, 0, Point(0.05, 0.05));
      doc.SetInt(mode, A_TRACKER, t, TRACKER_PLNAUTOMASK);
      doc.SetInt(ZMODE_GREEN, A_TRACKER, t, TRACKER_CHANNEL);
      // The key frames' records and corners.
      for (int32_t f : keys) EXPECT_EQ(TrackPlnFrame(axs, t, f, nullptr), 15u) << f;
    });
    return t;
  }
  static constexpr Point kQuad[4] = {Point(80, 50), Point(240, 50), Point(80, 180), Point(240, 180)};
  // Patch pixel of the frame pixel (x, y) in a w x h patch of the upright quad.
  static void PatchPixel(double x, double y, int w, int h, int* px, int* py) {
    *px = static_cast<int>(std::lround((x - kQuad[0].x) / (kQuad[1].x - kQuad[0].x) * (w - 1)));
    *py = static_cast<int>(std::lround((y - kQuad[0].y) / (kQuad[2].y - kQuad[0].y) * (h - 1)));
  }
};

TEST_F(PlnAutoMask, NoMaskWithoutAnotherValidFrame) {
  Open(false);
  const int32_t t = Keyed({0});
  PlnSampler s(doc, t);
  // The nearest valid frame of 0 and of 1 is the main frame itself.
  EXPECT_FALSE(Img(s.AutoMask(0, 80, 60)));
  EXPECT_FALSE(Img(s.AutoMask(1, 80, 60)));
  // Keyed at 0 and 1 a mask is made; with a main frame of -1 none.
  const int32_t t2 = Keyed({0, 1});
  EXPECT_TRUE(Img(PlnSampler(doc, t2).AutoMask(1, 80, 60)));
  scene.Fill([&] { doc.SetInt(-1, A_TRACKER, t2, TRACKER_PLNREFFRM); });
  PlnSampler s2(doc, t2);
  EXPECT_FALSE(Img(s2.AutoMask(1, 80, 60)));
}

TEST_F(PlnAutoMask, MasksTheOccluderAndKeepsTheStillPlane) {
  Open(true);
  for (int32_t mode : {1, 2}) {
    SCOPED_TRACE(mode);
    // Keyed at 0 and 1 (still) and at 2 (the occluder at the quad's middle).
    const int32_t t = Keyed({0, 1, 2}, mode);
    PlnSampler s(doc, t);
    const int w = 161, h = 131;
    Img still(s.AutoMask(1, w, h));
    ASSERT_TRUE(still);
    EXPECT_EQ(Zeros(*still), 0);
    Img m(s.AutoMask(2, w, h));
    ASSERT_TRUE(m);
    ExpectOnlyZerosAndOnes(*m);
    int cx, cy;
    PatchPixel(150, 110, w, h, &cx, &cy);
    EXPECT_EQ(m->Line(cy)[cx], 0.0f);
    // Inside the disc every pixel is masked, well outside it none.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double fx = kQuad[0].x + x * 160.0 / (w - 1), fy = kQuad[0].y + y * 130.0 / (h - 1);
        const double r = std::hypot(fx - 150, fy - 110);
        if (r < 15) EXPECT_EQ(m->Line(y)[x], 0.0f) << x << "," << y;
        if (r > 18 + 2 * 0.02 * h + 6) EXPECT_EQ(m->Line(y)[x], 1.0f) << x << "," << y;
      }
    // The rectified patch of the tracker's image carries the same mask.
    Img patch(BuildPlnPatch(axs, t, 2, w, h, false));
    ASSERT_TRUE(patch);
    EXPECT_EQ(patch->Line(cy, 0)[cx], 0.0f);
    EXPECT_GT(patch->Line(5, 0)[5], 0.9f);
    // Off, the patch keeps its weight there.
    scene.Fill([&] { doc.SetInt(0, A_TRACKER, t, TRACKER_PLNAUTOMASK); });
    Img plain(BuildPlnPatch(axs, t, 2, w, h, false));
    ASSERT_TRUE(plain);
    EXPECT_GT(plain->Line(cy, 0)[cx], 0.9f);
  }
}

TEST_F(PlnAutoMask, TheRectifiedPatchOfAStillPlaneIsTheSameAtEveryFrame) {
  Open(false);
  const int32_t t = Keyed({0, 1});
  PlnSampler s(doc, t);
  // At full size and shrunk (anti-aliased), grey and colour.
  for (int w : {161, 60}) {
    for (bool colour : {false, true}) {
      Img a(s.RectifiedPatch(0, w, w * 131 / 161, colour));
      Img b(s.RectifiedPatch(1, w, w * 131 / 161, colour));
      ASSERT_TRUE(a && b);
      EXPECT_EQ(a->nchan, colour ? 4 : 2);
      double diff = 0;
      for (int c = 1; c < a->nchan; ++c)
        for (int y = 0; y < a->hei; ++y)
          for (int x = 0; x < a->wid; ++x) diff = std::max(diff, double(std::fabs(a->Line(y, c)[x] - b->Line(y, c)[x])));
      EXPECT_LT(diff, 1e-3 * a->whiteval) << w << " " << colour;
      EXPECT_EQ(a->Line(a->hei / 2, 0)[a->wid / 2], 1.0f);
    }
  }
}

}  // namespace
