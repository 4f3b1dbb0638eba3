// The masked figure of merit against a double-precision reference, its worker counts,
// the Part's constant-offset cases, and multiplying a mask into the weights.
#include "planar/zmaskgen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <memory>
#include <random>
#include <vector>

#include "foundation/parallel.h"
#include "imageio/stills.h"
#include "imaging/image.h"
#include "numeric/xform.h"
#include "planar/zfilter.h"
#include "support/expect_assert.h"
#include "support/tempdir.h"

namespace {

using Img = std::unique_ptr<ZPImage>;

// Fills row by row, plane by plane, so the values depend on the shape as well as the seed. Tests
// call it twice with equal arguments to get a copy of an image that a call will change. Each
// weight takes a second draw whatever zeroWeights is, so changing that fraction only zeroes
// weights and leaves the other values alone; at 0 no weight is cleared by it.
Img Random(int w, int h, int nchan, unsigned seed, float zeroWeights = 0.0f) {
  Img z(NewZPImage(w, h, nchan));
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(0.0f, 1.0f);
  for (int y = 0; y < h; ++y)
    for (int k = 0; k < nchan; ++k)
      for (int x = 0; x < w; ++x) {
        float v = d(rng);
        if (k == 0 && d(rng) < zeroWeights) v = 0.0f;
        z->Line(y, k)[x] = v;
      }
  return z;
}

// The weighted mean absolute difference, over inclusive box bounds. A pixel's weight is the
// product of both images' weights and enters w once, while diff gathers nchan - 1 colour
// differences, hence the factor in the divisor. The total weight must not be 0, as there is no
// guard for it here.
double RefFom(const ZPImage* a, const ZPImage* b, const PlnBBox& box, double* wt) {
  double diff = 0, w = 0;
  for (int y = box.y0; y <= box.y1; ++y)
    for (int x = box.x0; x <= box.x1; ++x) {
      const double o = double(a->Line(y, 0)[x]) * b->Line(y, 0)[x];
      w += o;
      for (int k = 1; k < a->nchan; ++k) diff += std::fabs(double(a->Line(y, k)[x]) - b->Line(y, k)[x]) * o;
    }
  *wt = w;
  return diff / ((a->nchan - 1) * w);
}

TEST(ZMaskFomTest, EqualsTheDoubleReferenceForEveryWorkerCount) {
  struct Case {
    int nchan;
    PlnBBox box;
  } cases[] = {{2, {0, 0, 99, 69}}, {4, {0, 0, 99, 69}}, {2, {9, 3, 70, 40}}, {4, {17, 5, 33, 68}}};
  for (const Case& tc : cases) {
    Img a = Random(100, 70, tc.nchan, 1, 0.2f), b = Random(100, 70, tc.nchan, 2, 0.2f);
    // The box's own columns only: weights outside it are 0 in the rounded groups.
    for (int y = 0; y < 70; ++y)
      for (int x = 0; x < 100; ++x)
        if (x < tc.box.x0 || x > tc.box.x1) a->Line(y, 0)[x] = 0.0f;
    double wantW = 0;
    const double want = RefFom(a.get(), b.get(), tc.box, &wantW);
    double w = 0;
    const double got = ZMaskFOM(a.get(), b.get(), tc.box, &w);
    EXPECT_NEAR(got, want, 1e-6 * want) << tc.nchan;
    EXPECT_NEAR(w, wantW, 1e-6 * wantW);
    const double base = ZParMaskFOM(a.get(), b.get(), tc.box);
    EXPECT_NEAR(base, want, 1e-6 * want);
    for (int n : {1, 4, 16}) {
      ParallelTaskPool pool(n);
      // The base comes from the run without a pool. Splitting the work among 1, 4 or 16 workers
      // may move the result by double rounding at most, far less than the 1e-6 allowed against the
      // reference.
      EXPECT_NEAR(ZParMaskFOM(a.get(), b.get(), tc.box, &pool), base, 1e-12 * base) << n;
    }
  }
}

TEST(ZMaskFomTest, ConstantOffsetsAndEdges) {
  for (int nchan : {2, 4}) {
    // One seed for both makes the images identical, so the first score is exactly 0 and later
    // differences come only from what the test changes.
    Img a = Random(40, 30, nchan, 3), b = Random(40, 30, nchan, 3);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) a->Line(y, 0)[x] = b->Line(y, 0)[x] = 1.0f;
    const PlnBBox box{0, 0, 39, 29};
    EXPECT_EQ(ZMaskFOM(a.get(), b.get(), box), 0.0);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) b->Line(y, 1)[x] += 10.0f;
    // Only plane 1 is shifted, but the score averages over all colour planes: 10 / 1 with two
    // planes, 10 / 3 with four.
    const double want = nchan == 4 ? 10.0 / 3 : 10.0;
    EXPECT_NEAR(ZMaskFOM(a.get(), b.get(), box), want, 1e-5) << nchan;
    EXPECT_NEAR(ZParMaskFOM(a.get(), b.get(), box), want, 1e-5) << nchan;
    // Empty boxes score 0; no weight scores 1000 and reports 0.
    EXPECT_EQ(ZMaskFOM(a.get(), b.get(), PlnBBox{}), 0.0);
    // Equal x0 and x1 make a box empty, even when it spans rows 5 to 20.
    EXPECT_EQ(ZParMaskFOM(a.get(), b.get(), PlnBBox{5, 5, 5, 20}), 0.0);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) b->Line(y, 0)[x] = 0.0f;
    // Starts at -1 so that the 0 checked below must have been written by the call.
    double w = -1;
    EXPECT_EQ(ZMaskFOM(a.get(), b.get(), box, &w), 1000.0);
    EXPECT_EQ(w, 0.0);
    EXPECT_EQ(ZParMaskFOM(a.get(), b.get(), box), 1000.0);
  }
  // A box past the images' edge is clipped, never read beyond the rows.
  Img a = Random(40, 30, 2, 5), b = Random(40, 30, 2, 6);
  double w1 = 0, w2 = 0;
  // Clipping turns -5 .. 500 into columns 0 .. 39 and rows 0 .. 29. Both calls then cover the same
  // pixels, so scores and weights must be equal without a tolerance.
  EXPECT_EQ(ZMaskFOM(a.get(), b.get(), PlnBBox{-5, -5, 500, 500}, &w1), ZMaskFOM(a.get(), b.get(), {0, 0, 39, 29}, &w2));
  EXPECT_EQ(w1, w2);
  Img wide = Random(64, 30, 2, 7), three = Random(40, 30, 3, 8);
  EXPECT_ZV_ASSERT(ZMaskFOM(a.get(), wide.get(), {0, 0, 39, 29}), "zcmp->cstride == cstride && zcmp->lstride == lstride");
  // Both arguments are the same image, so the strides agree and the plane count of 3 is what trips
  // the assertion.
  EXPECT_ZV_ASSERT(ZMaskFOM(three.get(), three.get(), {0, 0, 39, 29}), "0");
}

TEST(ZApplyMaskTest, MultipliesTheWeightPlane) {
  Img img = Random(37, 9, 4, 9), mask = Random(37, 9, 1, 10);
  // Drawn again from seed 9 in the same shape, this equals img as it was before the mask went in.
  Img before = Random(37, 9, 4, 9);
  ZApplyMask(img.get(), mask.get());
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 37; ++x) {
      EXPECT_EQ(img->Line(y, 0)[x], before->Line(y, 0)[x] * mask->Line(y, 0)[x]);
      for (int k = 1; k < 4; ++k) EXPECT_EQ(img->Line(y, k)[x], before->Line(y, k)[x]);
    }
  ZApplyMask(img.get(), nullptr);
  Img other = Random(36, 9, 1, 11);
  EXPECT_ZV_ASSERT(ZApplyMask(img.get(), other.get()),
                   "wid == zsrc->wid && hei == zsrc->hei && zdst->cstride == zsrc->cstride");
}

// An ImgBuffer is given up through its own Release(), so unique_ptr needs this in place of its
// default delete.
struct Release {
  void operator()(ImgBuffer* b) const {
    if (b) b->Release();
  }
};

TEST(ZAlphaMaskTest, IncludeExcludeAndFramesWithoutAlpha) {
  const int fw = 40, fh = 20;
  std::unique_ptr<ImgBuffer, Release> frame(NewGeneric24(fw, fh));
  ASSERT_EQ(frame->SetMaskState(1), 1);
  std::vector<uint8_t> row(fw);
  for (int y = 0; y < fh; ++y) {
    for (int x = 0; x < fw; ++x) row[x] = static_cast<uint8_t>((x * 7 + y * 13) % 256);
    // Column 5 is fully opaque in every row, which gives the exclude setting a weight of exactly 0
    // to check.
    row[5] = 255;
    frame->PutMaskRow(0, y, fw, row.data());
  }
  auto byteAt = [&](int x, int y) { return x == 5 ? 255 : (x * 7 + y * 13) % 256; };
  // Right and bottom are exclusive here, unlike the inclusive PlnBBox: columns 3 .. 23 and rows 2
  // .. 10 make a cut of 21 by 9.
  const PlnRect region{3, 2, 3 + 21, 2 + 9};
  for (int setting : {PLNALPHA_INCLUDE, PLNALPHA_EXCLUDE}) {
    // A one-plane cut gains the alpha as its weight plane.
    ZPImage* grey = Random(21, 9, 1, 12).release();
    // The same draw as grey, kept for comparison because grey is handed over to the call and only
    // the returned image is owned afterwards.
    Img values(Random(21, 9, 1, 12));
    Img out(ZAlphaMask(grey, frame.get(), region, setting));
    ASSERT_EQ(out->nchan, 2);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 21; ++x) {
        const int b = byteAt(x + 3, y + 2);
        // The byte is inverted before scaling, as 1 - a could differ in the last bit and the
        // comparison is exact. For x = 0, y = 0 the frame pixel is (3, 2) with byte 21 + 26 = 47:
        // include gives about 0.184, exclude uses 208 and gives about 0.816.
        const float want = float(setting == PLNALPHA_EXCLUDE ? 255 - b : b) * 0.003921569f;
        EXPECT_EQ(out->Line(y, 0)[x], want) << x << "," << y;
        EXPECT_EQ(out->Line(y, 1)[x], values->Line(y, 0)[x]);
      }
    if (setting == PLNALPHA_EXCLUDE) EXPECT_EQ(out->Line(0, 0)[2], 0.0f);  // alpha 255 excluded
    // A two-plane cut has its weights multiplied in place.
    ZPImage* masked = Random(21, 9, 2, 13).release();
    Img before(Random(21, 9, 2, 13));
    // With a weight plane already present the same pointer comes back, so it is deleted once,
    // after the loop. Row 2 of the cut is row 4 of the frame.
    EXPECT_EQ(ZAlphaMask(masked, frame.get(), region, setting), masked);
    for (int x = 0; x < 21; ++x) {
      const int b = byteAt(x + 3, 4);
      const float a = float(setting == PLNALPHA_EXCLUDE ? 255 - b : b) * 0.003921569f;
      EXPECT_EQ(masked->Line(2, 0)[x], before->Line(2, 0)[x] * a);
    }
    delete masked;
  }
  // No mask plane, or "Ignore": the image as it was.
  std::unique_ptr<ImgBuffer, Release> plain(NewGeneric24(fw, fh));
  // In the next two calls the input pointer itself is returned, so img keeps ownership and the
  // result must not be wrapped a second time.
  Img img(Random(21, 9, 1, 14));
  EXPECT_EQ(ZAlphaMask(img.get(), plain.get(), region, PLNALPHA_INCLUDE), img.get());
  EXPECT_EQ(ZAlphaMask(img.get(), frame.get(), region, PLNALPHA_IGNORE), img.get());
  EXPECT_EQ(ZAlphaMask(nullptr, frame.get(), region, PLNALPHA_INCLUDE), nullptr);
}

// Coverage by brute force: for every sub-row j the outline's crossings at y = j (edges
// taken over [lower, upper) of their y), paired in order; sub-sample k of the row
// counts when it lies between a pair's crossings rounded to sub-columns.
std::vector<float> BruteCoverage(const std::vector<Point>& poly, int w, int h) {
  std::vector<int> count(size_t(w) * h, 0);
  const int n = int(poly.size());
  // Outline coordinates are in quarter pixels, so an image of w by h has 4w sub-columns and 4h
  // sub-rows, 16 sub-samples to a pixel.
  for (int j = 0; j < 4 * h; ++j) {
    std::vector<double> xs;
    for (int i = 0; i < n; ++i) {
      const Point a = poly[i], b = poly[(i + 1) % n];
      const double lo = std::min(a.y, b.y), hi = std::max(a.y, b.y);
      // The half-open range counts a vertex shared by a rising pair of edges once, not twice,
      // which keeps the crossings paired. Skipping level edges also avoids dividing by zero below.
      if (a.y == b.y || j < lo || j >= hi) continue;
      xs.push_back(a.x + (j - a.y) * (b.x - a.x) / (b.y - a.y));
    }
    std::sort(xs.begin(), xs.end());
    for (size_t e = 0; e + 1 < xs.size(); e += 2) {
      // Both ends are inclusive after rounding: crossings at 8.0 and 15.0 give sub-columns 8 ..
      // 15, eight of them. A pair wholly left or right of the image ends up with a > b and adds
      // nothing.
      const long a = std::max(0L, long(std::floor(xs[e] + 0.5)));
      const long b = std::min(long(4 * w - 1), long(std::floor(xs[e + 1] + 0.5)));
      for (long k = a; k <= b; ++k) ++count[size_t(j / 4) * w + size_t(k / 4)];
    }
  }
  std::vector<float> out(count.size());
  // Neighbouring pairs can round to the same sub-column and count it twice, so the count is capped
  // at 16. Sixteenths are exact in float, which lets the test compare with equality.
  for (size_t i = 0; i < out.size(); ++i) out[i] = std::min(count[i], 16) / 16.0f;
  return out;
}

TEST(PlnSpanTest, CoverageInSixteenthsForEveryOutlineShape) {
  const int w = 20, h = 15;
  // Quarter-pixel coordinates kept off whole sub-rows and sub-column halves.
  std::vector<std::vector<Point>> shapes;
  std::vector<Point> convex, star, touching, outside;
  for (int i = 0; i < 9; ++i) {
    const double t = 2 * M_PI * i / 9 + 0.1;
    convex.emplace_back(40.13 + 27.3 * std::cos(t), 30.37 + 21.1 * std::sin(t));
  }
  // Radii alternate between 26.7 and 9.3, giving a five-pointed star whose concave sides let a
  // sub-row cross the outline more than twice.
  for (int i = 0; i < 10; ++i) {
    const double t = 2 * M_PI * i / 10 + 0.05, r = i % 2 ? 9.3 : 26.7;
    star.emplace_back(41.21 + r * std::cos(t), 29.83 + r * std::sin(t));
  }
  // Two triangles that meet at (40.37, 30.41), a point the outline visits twice.
  touching = {{5.13, 5.21}, {40.37, 30.41}, {75.11, 5.33}, {70.29, 55.17}, {40.37, 30.41}, {9.23, 52.71}};
  // The convex shape moved right and up until it runs past sub-column 79 and above sub-row 0, so
  // spans have to be clipped at both edges.
  for (const Point& p : convex) outside.emplace_back(p.x + 50.27, p.y - 22.19);
  shapes = {convex, star, touching, outside};
  for (size_t s = 0; s < shapes.size(); ++s) {
    Img mask(NewZPImage(w, h, 1));
    PlnBBox box;
    RenderPlnOutlineSpans(shapes[s].data(), int32_t(shapes[s].size()), 1.0f, mask.get(), &box);
    const std::vector<float> want = BruteCoverage(shapes[s], w, h);
    PlnBBox wantBox;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        ASSERT_EQ(mask->Line(y)[x], want[size_t(y) * w + x]) << s << " at " << x << "," << y;
        if (want[size_t(y) * w + x] > 0)
          wantBox = {std::min(wantBox.x0, x), std::min(wantBox.y0, y), std::max(wantBox.x1, x), std::max(wantBox.y1, y)};
      }
    EXPECT_EQ(box.x0, wantBox.x0) << s;
    EXPECT_EQ(box.y1, wantBox.y1) << s;
    for (int y = 0; y < h; ++y)
      for (int x = w; x < mask->cstride; ++x) ASSERT_EQ(mask->Line(y)[x], 0.0f);  // padding stays 0
  }
}

TEST(PlnSpanTest, FullAndPartialPixelsIncludeTwiceAndExclude) {
  Img mask(NewZPImage(8, 4, 1));
  // Sub-columns 8 .. 15 on sub-rows 4 .. 7: pixels 2 and 3 of row 1 full.
  const std::vector<Point> full = {{8.0, 3.5}, {15.0, 3.5}, {15.0, 7.5}, {8.0, 7.5}};
  RenderPlnOutlineSpans(full.data(), 4, 1.0f, mask.get(), nullptr);
  EXPECT_EQ(mask->Line(1)[2], 1.0f);
  EXPECT_EQ(mask->Line(1)[3], 1.0f);
  EXPECT_EQ(mask->Line(1)[1], 0.0f);
  EXPECT_EQ(mask->Line(1)[4], 0.0f);
  // Two sub-columns on two sub-rows of pixel (5, 2): a quarter.
  const std::vector<Point> quarter = {{21.0, 9.5}, {22.0, 9.5}, {22.0, 11.5}, {21.0, 11.5}};
  // Sub-rows 10 and 11 lie in 9.5 .. 11.5, and sub-columns 21 and 22 are both included: 4 of 16
  // samples.
  RenderPlnOutlineSpans(quarter.data(), 4, 1.0f, mask.get(), nullptr);
  EXPECT_EQ(mask->Line(2)[5], 0.25f);
  // Twice over the full pixels: still 1; an exclusion over them: 0.
  RenderPlnOutlineSpans(full.data(), 4, 1.0f, mask.get(), nullptr);
  EXPECT_EQ(mask->Line(1)[2], 1.0f);
  // This reaches 0 only if the second inclusion was capped at 1; a stored 2 would leave 1 behind.
  RenderPlnOutlineSpans(full.data(), 4, -1.0f, mask.get(), nullptr);
  EXPECT_EQ(mask->Line(1)[2], 0.0f);
  EXPECT_EQ(mask->Line(2)[5], 0.25f);
  // A point that is not finite drops the outline.
  std::vector<Point> bad = full;
  bad[2].x = NAN;
  // The exclusion left these pixels at 0, so any span drawn from the bad outline would show up as
  // a nonzero value.
  RenderPlnOutlineSpans(bad.data(), 4, 1.0f, mask.get(), nullptr);
  EXPECT_EQ(mask->Line(1)[2], 0.0f);
}

}  // namespace

// Alpha from files written by other programs: a PNG from ImageMagick (its alpha as
// ImageMagick decodes it is the reference) and a half-float EXR from oiiotool (the
// alpha is a top-to-bottom ramp from 1 to 0), read through the still-image readers.
TEST(ZAlphaMaskFiles, IncludeAndExcludeOnPngAndExr) {
  const bool magick = std::system("test -x /usr/bin/convert-im6.q16") == 0;
  const bool oiio = std::system("command -v oiiotool >/dev/null 2>&1") == 0;
  if (!magick || !oiio) GTEST_SKIP() << "ImageMagick or oiiotool missing";
  TempDir dir;
  const std::string png = dir.File("a.png"), gray = dir.File("a.gray"), exr = dir.File("a.exr");
  auto run = [](const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; };
  // The gradient is made 30 by 40 and turned on its side, so alpha varies along x here and along y
  // in the EXR. Between them the two files catch a wrong column offset and a wrong row offset.
  ASSERT_TRUE(run("/usr/bin/convert-im6.q16 -size 40x30 xc:orange \\( -size 30x40 gradient:white-black -rotate 90 \\) "
                  "-alpha off -compose CopyOpacity -composite -depth 8 PNG32:" + png));
  // Raw bytes with no header, one per pixel in row order, which is why the file is read as 40 * 30
  // bytes and indexed by fy * 40 + fx.
  ASSERT_TRUE(run("/usr/bin/convert-im6.q16 " + png + " -alpha extract -depth 8 gray:" + gray));
  ASSERT_TRUE(run("oiiotool --pattern fill:top=0.2,0.4,0.6,1:bottom=0.2,0.4,0.6,0 40x30 4 -d half -o " + exr));
  std::vector<uint8_t> ref(40 * 30);
  {
    FILE* f = std::fopen(gray.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fread(ref.data(), 1, ref.size(), f), ref.size());
    std::fclose(f);
  }
  const PlnRect cut{5, 4, 35, 26};
  for (const std::string& path : {png, exr})
    for (const int32_t setting : {int32_t(PLNALPHA_INCLUDE), int32_t(PLNALPHA_EXCLUDE)}) {
      SCOPED_TRACE(path + (setting == PLNALPHA_INCLUDE ? " include" : " exclude"));
      ReadOptions o;
      o.wantAlpha = 1;
      std::unique_ptr<ImgBuffer, Release> img(ReadImageFile(path.c_str(), &o));
      ASSERT_TRUE(img);
      ASSERT_EQ(img->MaskState(), 1);
      // The region goes in by pointer, so a copy is passed and cut keeps the origin used for the
      // expected values.
      PlnRect r = cut;
      ZPImage* z = ZSampleImage(img.get(), ZMODE_RGB, &r);
      ASSERT_NE(z, nullptr);
      // The mask step may return another image than it was given, so ownership is taken only of
      // its result.
      z = ZAlphaMask(z, img.get(), r, setting);
      std::unique_ptr<ZPImage> hold(z);
      ASSERT_EQ(z->nchan, 4);
      for (int y = 0; y < z->hei; ++y)
        for (int x = 0; x < z->wid; ++x) {
          const int fx = x + cut.x0, fy = y + cut.y0;
          const float w = z->Line(y, 0)[x];
          // For the ramp, row 4 of the frame expects 1 - 4.5 / 30 = 0.85 when included and 0.15
          // when excluded.
          const float a = path == png ? static_cast<float>(ref[fy * 40 + fx]) * 0.003921569f
                                      : 1.0f - (fy + 0.5f) / 30.0f;  // the ramp over pixel centres
          const float want = setting == PLNALPHA_INCLUDE ? a : 1.0f - a;
          if (path == png) {
            const int byte = ref[fy * 40 + fx];
            ASSERT_EQ(w, static_cast<float>(setting == PLNALPHA_INCLUDE ? byte : 255 - byte) * 0.003921569f)
                << fx << "," << fy;
          } else {
            // Neighbouring rows of the ramp differ by 1 / 30, about 0.033, so the tolerance is
            // slightly more than one row's step.
            ASSERT_NEAR(w, want, 0.04) << fx << "," << fy;
          }
        }
    }
}
