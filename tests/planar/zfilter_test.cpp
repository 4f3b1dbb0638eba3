// Region cuts in every source kind and channel mode, the Gaussian kernel and the
// separable filters (OpenCV's sepFilter2D as the peer).
#include "planar/zfilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "imaging/image.h"
#include "imaging/imgbuf.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Lets unique_ptr give an image back through its own Release() instead of delete.
struct Release {
  void operator()(ImgBuffer* b) const {
    if (b) b->Release();
  }
};
using ImgPtr = std::unique_ptr<ImgBuffer, Release>;

// A frame with known pixels: rgb[(y * w + x) * 3 + c] (red first, top row first) in
// the sample units of its kind, and its mask bytes.
struct Frame {
  // Stays null for a frame that only carries expected numbers, such as the canvas of the region
  // view test.
  ImgPtr img;
  int w = 0, h = 0, channels = 3, depth = 0;
  std::vector<double> px;
  std::vector<uint8_t> mask;  // empty: no mask plane
};

// Draws the numbers first, then builds an image of the matching kind and writes them row by row in
// that kind's own layout. The numbers stay in px as the reference, so a cut can be checked without
// reading the image back. A one-channel frame that is neither 8-bit nor 16-bit is made as float.
Frame MakeFrame(int depth, int channels, bool withMask, int w, int h, unsigned seed) {
  Frame f;
  f.w = w;
  f.h = h;
  f.channels = channels;
  f.depth = depth;
  // The generator's output is fixed by the C++ standard, and plain remainders are used instead of
  // library distributions, so a seed gives the same frame everywhere.
  std::mt19937 rng(seed);
  f.px.resize(static_cast<size_t>(w) * h * channels);
  for (double& v : f.px) {
    switch (depth) {
      case IMG_DEPTH_8: v = rng() % 256; break;
      case IMG_DEPTH_16: v = rng() % 65536; break;
      case IMG_DEPTH_HALF: v = (rng() % 2048) / 512.0; break;  // exact in binary16
      // The values run from -0.5 to just under 3.5, so a cut that clipped to white or to zero
      // would show.
      default: v = (rng() % 1000000) / 250000.0 - 0.5; break;  // outside 0..1 too
    }
  }
  if (channels == 3) {
    switch (depth) {
      case IMG_DEPTH_8: f.img.reset(NewGeneric24(w, h)); break;
      case IMG_DEPTH_16: f.img.reset(NewGeneric48(w, h)); break;
      case IMG_DEPTH_HALF: f.img.reset(NewGenericHalf(w, h, 1.0f)); break;
      default: f.img.reset(NewGenericFloat(w, h, 1.0f)); break;
    }
  } else {
    switch (depth) {
      case IMG_DEPTH_8: f.img.reset(NewMono24(w, h)); break;
      case IMG_DEPTH_16: f.img.reset(NewMono48(w, h)); break;
      default: f.img.reset(NewMonoFloat(w, h, 1.0f)); break;
    }
  }
  for (int y = 0; y < h; ++y) {
    const double* row = &f.px[static_cast<size_t>(y) * w * channels];
    if (channels == 3) {
      if (depth == IMG_DEPTH_8) {
        // 8-bit rows go in blue first while px is red first, hence the index 2 - c: byte 0 of a
        // pixel comes from its third number.
        std::vector<uint8_t> b(3 * w);
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < 3; ++c) b[3 * x + c] = static_cast<uint8_t>(row[3 * x + 2 - c]);  // B, G, R
        f.img->PutRow8(0, y, w, b.data());
      } else if (depth == IMG_DEPTH_16) {
        // 16-bit rows take four words per pixel, red first; the fourth word stays 0 from the
        // vector's initialisation.
        std::vector<uint16_t> b(4 * w);
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < 3; ++c) b[4 * x + c] = static_cast<uint16_t>(row[3 * x + c]);
        f.img->PutRow16(0, y, w, b.data());
      } else if (depth == IMG_DEPTH_HALF) {
        std::vector<uint16_t> b(3 * w);
        // The half values are multiples of 1/512 below 4 and need at most 11 significant bits, so
        // this conversion loses nothing.
        for (int i = 0; i < 3 * w; ++i) b[i] = FloatToHalf(static_cast<float>(row[i]));
        f.img->PutRowHalf(0, y, w, b.data());
      } else {
        std::vector<float> b(3 * w);
        // Narrowing to float rounds these values slightly; the tolerance in CheckCut covers it.
        for (int i = 0; i < 3 * w; ++i) b[i] = static_cast<float>(row[i]);
        f.img->PutRowFloat(0, y, w, b.data());
      }
    } else {
      if (depth == IMG_DEPTH_8) {
        std::vector<uint8_t> b(w);
        for (int x = 0; x < w; ++x) b[x] = static_cast<uint8_t>(row[x]);
        f.img->PutMonoRow8(0, y, w, b.data());
      } else if (depth == IMG_DEPTH_16) {
        std::vector<uint16_t> b(w);
        for (int x = 0; x < w; ++x) b[x] = static_cast<uint16_t>(row[x]);
        f.img->PutMonoRow16(0, y, w, b.data());
      } else {
        std::vector<float> b(w);
        for (int x = 0; x < w; ++x) b[x] = static_cast<float>(row[x]);
        f.img->PutMonoRowFloat(0, y, w, b.data());
      }
    }
  }
  if (withMask) {
    f.mask.resize(static_cast<size_t>(w) * h);
    // The mask is drawn after all pixels, so asking for a mask does not change the pixel values a
    // seed gives.
    for (uint8_t& m : f.mask) m = static_cast<uint8_t>(rng() % 256);
    // The mask plane is switched on before its rows are written, and the switch must report 1.
    EXPECT_EQ(f.img->SetMaskState(1), 1);
    for (int y = 0; y < h; ++y) f.img->PutMaskRow(0, y, w, &f.mask[static_cast<size_t>(y) * w]);
  }
  return f;
}

// The expected planes of a cut, in double from the frame's own numbers.
std::vector<double> Expected(const Frame& f, int mode, const PlnRect& r, int plane) {
  // Values are listed row by row over the half-open rectangle, so the entry for (x, y) of the cut
  // is at y * width + x, which is how CheckCut reads them.
  std::vector<double> out;
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x) {
      // Mode 5 is tested first because a one-channel frame still returns its mask there, or 0
      // without one; in every other mode it returns its single sample. For three channels mode 0
      // gives the asked plane, modes 1 to 3 give red, green or blue, and mode 4 the weighted sum:
      // red 100, green 200, blue 50 give 21.26 + 143.04 + 3.61 = 167.91.
      const double* p = &f.px[(static_cast<size_t>(y) * f.w + x) * f.channels];
      double v;
      if (mode == 5)
        v = f.mask.empty() ? 0.0 : f.mask[static_cast<size_t>(y) * f.w + x];
      else if (f.channels == 1)
        v = p[0];
      else if (mode == 0)
        v = p[plane];
      else if (mode == 4)
        v = 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
      else
        v = p[mode - 1];
      out.push_back(v);
    }
  return out;
}

// The image is passed apart from the frame so that a view can be checked against numbers that
// belong to no image of their own. The frame supplies the expected values, the image its full
// size.
void CheckCut(const Frame& f, ImgBuffer* image, int mode, PlnRect asked, const PlnRect& clamped,
              float white, float maxval, const char* what) {
  SCOPED_TRACE(::testing::Message() << what << " mode " << mode);
  // ZSampleImage writes the clamped rectangle back through its pointer, so it works on a copy and
  // the result is compared with the expected clamp.
  PlnRect r = asked;
  std::unique_ptr<ZPImage> z(ZSampleImage(image, mode, &r));
  ASSERT_TRUE(z);
  EXPECT_EQ(r.x0, clamped.x0);
  EXPECT_EQ(r.y0, clamped.y0);
  EXPECT_EQ(r.x1, clamped.x1);
  EXPECT_EQ(r.y1, clamped.y1);
  // Only mode 0 on a three-channel image keeps three planes; a one-channel image gives one plane
  // in every mode.
  const int planes = (mode == 0 && f.channels == 3) ? 3 : 1;
  ASSERT_EQ(z->nchan, planes);
  EXPECT_EQ(z->wid, r.x1 - r.x0);
  EXPECT_EQ(z->hei, r.y1 - r.y0);
  EXPECT_EQ(z->x0, r.x0);
  EXPECT_EQ(z->y0, r.y0);
  // The cut remembers the size of the whole image and its own origin in it, not just its own
  // extent.
  EXPECT_EQ(z->fullwid, image->Wid());
  EXPECT_EQ(z->fullhei, image->Hei());
  // Mask samples are bytes whatever the picture's depth, so mode 5 reports 255 for both values
  // even on float frames.
  EXPECT_EQ(z->whiteval, mode == 5 ? 255.0f : white);
  EXPECT_EQ(z->maxval, mode == 5 ? 255.0f : maxval);
  for (int p = 0; p < planes; ++p) {
    const std::vector<double> e = Expected(f, mode, r, p);
    for (int y = 0; y < z->hei; ++y) {
      const float* line = z->Line(y, p);
      // The loop goes on to the stride, past the width, because the padding must be zero: other
      // tests compare whole buffers with memcmp.
      for (int x = 0; x < z->cstride; ++x) {
        if (x >= z->wid) {
          ASSERT_EQ(line[x], 0.0f) << "padding " << x;
          continue;
        }
        const double ev = e[static_cast<size_t>(y) * z->wid + x];
        // The tolerance is absolute up to 1 and relative above it: 1e-6 for a float sample of 0.5,
        // about 0.066 for a 16-bit sample of 65535.
        ASSERT_NEAR(line[x], ev, 1e-6 * std::max(1.0, std::fabs(ev))) << "plane " << p << " at " << x << "," << y;
      }
    }
  }
}

TEST(ZSampleImageTest, EveryKindAndModeMatchesTheFramesNumbers) {
  struct Kind {
    int depth, channels;
    bool mask;
    float white, maxval;
    const char* name;
  } kinds[] = {
      {IMG_DEPTH_8, 3, false, 255, 255, "8-bit"},         {IMG_DEPTH_8, 3, true, 255, 255, "8-bit masked"},
      {IMG_DEPTH_16, 3, false, 65535, 65535, "16-bit"},   {IMG_DEPTH_16, 3, true, 65535, 65535, "16-bit masked"},
      {IMG_DEPTH_HALF, 3, true, 1, 1e10f, "half masked"}, {IMG_DEPTH_FLOAT, 3, false, 1, 1e10f, "float"},
      {IMG_DEPTH_8, 1, true, 255, 255, "one-channel 8"},  {IMG_DEPTH_16, 1, false, 65535, 65535, "one-channel 16"},
      {IMG_DEPTH_FLOAT, 1, false, 1, 1e10f, "one-channel float"},
  };
  // In a 37 x 23 frame this leaves 29 x 21 pixels. The right side, 29, lies inside the frame and
  // must come back unchanged.
  const PlnRect asked{-3, 2, 29, 40};  // clamped at the left and the bottom
  const PlnRect clamped{0, 2, 29, 23};
  unsigned seed = 1;
  for (const Kind& k : kinds) {
    // A new seed for each kind keeps the frames from sharing their numbers; the kinds without a
    // mask also check that mode 5 gives zeros.
    Frame f = MakeFrame(k.depth, k.channels, k.mask, 37, 23, seed++);
    for (int mode = 0; mode <= 5; ++mode) CheckCut(f, f.img.get(), mode, asked, clamped, k.white, k.maxval, k.name);
  }
}

TEST(ZSampleImageTest, RegionViewIsCutThroughACopy) {
  struct Kind {
    int depth;
    float white, maxval;
  } kinds[] = {{IMG_DEPTH_8, 255, 255}, {IMG_DEPTH_16, 65535, 65535}, {IMG_DEPTH_FLOAT, 1, 1e10f}};
  for (const Kind& k : kinds) {
    // A 20 x 12 frame shown at (5, 3) in a 32 x 20 black canvas.
    Frame src = MakeFrame(k.depth, 3, false, 20, 12, 77 + k.depth);
    // The canvas holds only the expected picture. It has no mask, so mode 5 must give zeros
    // through the view too.
    Frame canvas;
    canvas.w = 32;
    canvas.h = 20;
    canvas.px.assign(32 * 20 * 3, 0.0);
    // Each source pixel moves by (5, 3): the first lands at index (3 * 32 + 5) * 3 = 303, and what
    // is not overwritten stays black.
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 20; ++x)
        for (int c = 0; c < 3; ++c) canvas.px[((y + 3) * 32 + x + 5) * 3 + c] = src.px[(y * 20 + x) * 3 + c];
    // The frame gives up its pointer here so that it is not released a second time; the view holds
    // it from now on.
    ImgBuffer* s = src.img.release();
    ImgPtr view(new ImgCapsule(s, 32, 20, 5, 3));
    // The case depends on the view offering no directly readable format, so this is checked before
    // any cut. The rectangle used below reaches past the shown frame on all four sides and takes
    // in black border as well.
    ASSERT_EQ(view->DescribeFormat(nullptr, nullptr, nullptr), 0);
    for (int mode = 0; mode <= 5; ++mode)
      CheckCut(canvas, view.get(), mode, PlnRect{2, 1, 30, 18}, PlnRect{2, 1, 30, 18}, k.white, k.maxval,
               "region view");
  }
}

TEST(ZSampleImageTest, EmptyRegionsGiveNone) {
  Frame f = MakeFrame(IMG_DEPTH_8, 3, false, 16, 8, 3);
  // Clamping brings x1 from 30 to 16 while x0 stays 20, so nothing is left. The clamped rectangle
  // is written back even though no image is returned.
  PlnRect outside{20, 0, 30, 8};
  EXPECT_EQ(ZSampleImage(f.img.get(), 0, &outside), nullptr);
  EXPECT_EQ(outside.x1, 16);
  // Equal top and bottom edges make a rectangle of no rows, since the lower edge is exclusive.
  PlnRect flat{2, 4, 10, 4};
  EXPECT_EQ(ZSampleImage(f.img.get(), 4, &flat), nullptr);
}

TEST(ZSampleImageTest, WorkerCountsGiveTheSameCut) {
  Frame f = MakeFrame(IMG_DEPTH_16, 3, true, 300, 97, 11);
  PlnRect r{13, 5, 290, 96};
  std::unique_ptr<ZPImage> base(ZSampleImage(f.img.get(), 0, &r));
  for (int workers : {1, 4, 16}) {
    ParallelTaskPool pool(workers);
    // A fresh rectangle for each run, because the call may change the one it is given.
    PlnRect q{13, 5, 290, 96};
    std::unique_ptr<ZPImage> z(ZSampleImage(f.img.get(), 0, &q, &pool));
    ASSERT_TRUE(z);
    // The comparison covers all planes with their padding, so how the rows are shared among
    // workers must not alter a single bit.
    EXPECT_EQ(std::memcmp(z->data, base->data, sizeof(float) * z->lstride * z->hei), 0) << workers;
  }
}

// The Gaussian taps from the formula in double: normalise, drop tails under 2^-12.
std::vector<double> GaussReference(double s) {
  // The half-width before trimming is 3.1 s rounded: 3 for s = 1 and 0 for s = 0.1, which leaves
  // the centre tap alone.
  const int n0 = static_cast<int>(std::lround(3.1 * s));
  std::vector<double> k(n0 + 1);
  double sum = 1.0;
  k[0] = 1.0;
  for (int j = 1; j <= n0; ++j) {
    // The exponent is (j / s) squared without a factor of one half, so s is not the standard
    // deviation but sqrt(2) times it.
    k[j] = std::exp(-(j / s) * (j / s));
    sum += 2 * k[j];
  }
  for (double& v : k) v /= sum;
  double total = 1.0;
  // Trimming stops at two entries, so tap 1 survives however small it is: for s = 0.3 it is about
  // 1.5e-5, below 2^-12, and still kept. For s = 1 the third tap, about 7e-5, goes and the second,
  // about 0.0103, stays.
  while (k.size() > 2 && k.back() < std::ldexp(1.0, -12)) {
    // A tap counts twice because it stands for both sides of the centre.
    total -= 2 * k.back();
    k.pop_back();
  }
  for (double& v : k) v /= total;
  return k;
}

TEST(ZGaussKernelTest, WidthOneAndTheFormula) {
  int n = -1;
  std::vector<float> k = ZGaussKernel(1.0, &n);
  ASSERT_EQ(n, 2);
  ASSERT_EQ(k.size(), 3u);
  // Before the final renormalisation about 0.5642, 0.2075 and 0.0103.
  const double dropped = std::exp(-9.0) / (1 + 2 * (std::exp(-1.0) + std::exp(-4.0) + std::exp(-9.0)));
  const double total = 1 - 2 * dropped;
  EXPECT_NEAR(k[0] * total, 0.5642, 1e-4);
  EXPECT_NEAR(k[1] * total, 0.2075, 1e-4);
  EXPECT_NEAR(k[2] * total, 0.0103, 1e-4);
  for (double s : {0.3, 0.65, 1.0, 1.3, 2.6, 5.2}) {
    std::vector<double> e = GaussReference(s);
    std::vector<float> g = ZGaussKernel(s, &n);
    ASSERT_EQ(n + 1, static_cast<int>(e.size())) << s;
    double sum = g[0];
    for (int j = 0; j <= n; ++j) EXPECT_NEAR(g[j], e[j], 1e-7) << s << " tap " << j;
    // Only half of the symmetric kernel is stored, so the side taps are doubled to check that the
    // whole sums to 1.
    for (int j = 1; j <= n; ++j) sum += 2.0 * g[j];
    EXPECT_NEAR(sum, 1.0, 1e-6) << s;
  }
}

TEST(ZGaussKernelTest, DegenerateWidthsGiveOneTap) {
  // Negative, NaN, infinite, zero and very small widths all end as the identity kernel. The vector
  // is never empty, so the filter tests can pass its data with half-width 0.
  for (double s : {-1.0, std::nan(""), static_cast<double>(INFINITY), 0.0, 0.1}) {
    int n = -1;
    std::vector<float> k = ZGaussKernel(s, &n);
    EXPECT_EQ(n, 0) << s;
    ASSERT_EQ(k.size(), 1u);
    EXPECT_EQ(k[0], 1.0f);
  }
}

std::unique_ptr<ZPImage> RandomImage(int w, int h, int nchan, unsigned seed) {
  std::unique_ptr<ZPImage> z(NewZPImage(w, h, nchan));
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int c = 0; c < nchan; ++c)
      for (int x = 0; x < w; ++x) z->Line(y, c)[x] = static_cast<float>(rng() % 100000) / 391.0f;
  // An origin away from zero and a larger full size make it visible whether a filter shifts and
  // carries over the geometry.
  z->x0 = 10;
  z->y0 = 20;
  z->fullwid = 1920;
  z->fullhei = 1080;
  z->whiteval = 255;
  z->maxval = 255;
  return z;
}

// The sizes are compared first, so memcmp only runs on images of equal shape. It also takes in the
// padding, but not the full size or the white and maximum values.
bool SameBits(const ZPImage& a, const ZPImage& b) {
  return a.wid == b.wid && a.hei == b.hei && a.nchan == b.nchan && a.x0 == b.x0 && a.y0 == b.y0 &&
         std::memcmp(a.data, b.data, sizeof(float) * a.lstride * a.hei) == 0;
}

#ifdef ZV_HAVE_OPENCV
TEST(ZI2IFilterTest, MatchesSepFilter2DOnTheValidRegion) {
  struct Case {
    int w, h, nchan;
    double sh, sv;
  } cases[] = {{97, 61, 1, 1.0, 1.0}, {64, 40, 3, 0.65, 2.6}, {31, 29, 1, 2.6, 0.65}, {50, 7, 3, 1.3, 0.0},
               {7, 50, 1, 0.0, 1.3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " widths " << c.sh << ", " << c.sv);
    std::unique_ptr<ZPImage> img = RandomImage(c.w, c.h, c.nchan, c.w * 7 + c.h);
    int a = 0, b = 0;
    std::vector<float> kh = ZGaussKernel(c.sh, &a), kv = ZGaussKernel(c.sv, &b);
    std::unique_ptr<ZPImage> out(ZI2IFilter(img.get(), kh.data(), a, kv.data(), b));
    ASSERT_TRUE(out);
    // The filter keeps only pixels whose taps all lie inside the image, so each side loses its
    // half-width: 97 x 61 with half-width 2 both ways becomes 93 x 57, and the origin moves by the
    // same 2.
    ASSERT_EQ(out->wid, c.w - 2 * a);
    ASSERT_EQ(out->hei, c.h - 2 * b);
    EXPECT_EQ(out->x0, 10 + a);
    EXPECT_EQ(out->y0, 20 + b);
    EXPECT_EQ(out->fullwid, 1920);
    EXPECT_EQ(out->whiteval, 255.0f);
    cv::Mat kx(1, 2 * a + 1, CV_32F), ky(2 * b + 1, 1, CV_32F);
    // OpenCV wants the full kernel, so the half is mirrored around index a; a half-width of 0
    // gives a single tap of 1.
    for (int j = -a; j <= a; ++j) kx.at<float>(0, j + a) = kh[std::abs(j)];
    for (int j = -b; j <= b; ++j) ky.at<float>(j + b, 0) = kv[std::abs(j)];
    for (int p = 0; p < c.nchan; ++p) {
      cv::Mat plane(c.h, c.w, CV_32F);
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) plane.at<float>(y, x) = img->Line(y, p)[x];
      cv::Mat ref;
      cv::sepFilter2D(plane, ref, CV_32F, kx, ky, cv::Point(-1, -1), 0, cv::BORDER_REFLECT);
      for (int y = 0; y < out->hei; ++y) {
        for (int x = 0; x < out->wid; ++x) {
          // The offset (a, b) skips the rim where OpenCV reads reflected pixels, so the border
          // mode chosen above has no influence on the comparison.
          const float e = ref.at<float>(y + b, x + a);
          ASSERT_NEAR(out->Line(y, p)[x], e, 1e-6 * std::fabs(e)) << p << " at " << x << "," << y;
        }
        for (int x = out->wid; x < out->cstride; ++x) ASSERT_EQ(out->Line(y, p)[x], 0.0f);
      }
    }
  }
}
#endif

TEST(ZI2IFilterTest, RingVersionAndWorkerCountsGiveTheSameBits) {
  struct Case {
    int w, h, nchan;
    double sh, sv;
  } cases[] = {{31, 29, 1, 1.0, 1.0}, {24, 20, 3, 0.65, 2.6}, {9, 30, 3, 1.3, 0.0}, {30, 9, 1, 0.0, 1.3},
               {120, 90, 3, 2.6, 1.95}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    std::unique_ptr<ZPImage> img = RandomImage(c.w, c.h, c.nchan, c.w + 3 * c.h);
    int a = 0, b = 0;
    std::vector<float> kh = ZGaussKernel(c.sh, &a), kv = ZGaussKernel(c.sv, &b);
    // The first result serves as the reference for the others, so it must come from a run without
    // workers.
    ASSERT_EQ(ParallelWorkerCount(), 0);  // the null pool runs inline
    std::unique_ptr<ZPImage> base(ZI2IFilter(img.get(), kh.data(), a, kv.data(), b));
    // The ring version must match bit for bit, not just closely, so both have to add up the taps
    // with the same rounding.
    std::unique_ptr<ZPImage> ring(ZI2IFilterSmall(img.get(), kh.data(), a, kv.data(), b));
    ASSERT_TRUE(base && ring);
    EXPECT_TRUE(SameBits(*base, *ring));
    for (int workers : {1, 4, 16}) {
      ParallelTaskPool pool(workers);
      std::unique_ptr<ZPImage> z(ZI2IFilter(img.get(), kh.data(), a, kv.data(), b, &pool));
      ASSERT_TRUE(z);
      EXPECT_TRUE(SameBits(*base, *z)) << workers << " workers";
    }
  }
}

TEST(ZI2IFilterTest, ValidBordersAndSkippedPasses) {
  std::unique_ptr<ZPImage> img = RandomImage(5, 8, 1, 5);
  int a = 0;
  std::vector<float> k = ZGaussKernel(1.0, &a);  // half-width 2
  ASSERT_EQ(a, 2);
  // With half-width 0 the vertical taps are never needed, so a null pointer is accepted for them.
  std::unique_ptr<ZPImage> one(ZI2IFilter(img.get(), k.data(), a, nullptr, 0));  // width 2a + 1
  ASSERT_TRUE(one);
  EXPECT_EQ(one->wid, 1);
  EXPECT_EQ(one->hei, 8);
  std::unique_ptr<ZPImage> narrow = RandomImage(4, 8, 1, 6);  // width 2a
  // Width 4 less 2 * 2 leaves no column, so both versions return null instead of an empty image.
  EXPECT_EQ(ZI2IFilter(narrow.get(), k.data(), a, nullptr, 0), nullptr);
  EXPECT_EQ(ZI2IFilterSmall(narrow.get(), k.data(), a, nullptr, 0), nullptr);
  // With both half-widths at 0 the result is null, not a copy, so a caller has to go on with its
  // input.
  EXPECT_EQ(ZI2IFilter(img.get(), k.data(), 0, k.data(), 0), nullptr);  // nothing left to do
  EXPECT_EQ(ZI2IFilter(nullptr, k.data(), a, k.data(), a), nullptr);
  // Vertical only keeps the width.
  std::unique_ptr<ZPImage> v(ZI2IFilter(img.get(), nullptr, 0, k.data(), a));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->wid, 5);
  // Eight rows less 2 * 2 leave four, and the first of them is the input's third row, hence the
  // origin shift of 2.
  EXPECT_EQ(v->hei, 4);
  EXPECT_EQ(v->x0, img->x0);
  EXPECT_EQ(v->y0, img->y0 + 2);
  // A half-width below 1 skips that pass of the ring version instead of halting.
  std::unique_ptr<ZPImage> sv(ZI2IFilterSmall(img.get(), k.data(), 0, k.data(), a));
  ASSERT_TRUE(sv);
  EXPECT_TRUE(SameBits(*v, *sv));
}

}  // namespace
