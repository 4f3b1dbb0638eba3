// The sampling kernels and tables against double-precision references built from the
// kernel formulas, OpenCV's remap, and each other across vector paths.
#include "planar/zsampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "foundation/cpufeat.h"
#include "imaging/resample.h"
#include "support/expect_assert.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The Lanczos window of radius a. The centre is returned separately because the formula is 0 / 0
// there. At other whole distances the sine vanishes, so at phase zero only the centre tap counts.
double Lanczos(double d, double a) {
  d = std::fabs(d);
  if (d == 0) return 1;
  if (d >= a) return 0;
  return a * std::sin(kPi * d) * std::sin(kPi * d / a) / (kPi * kPi * d * d);
}
// The two pieces meet at d = 1, where both give 1/18. The centre gives (16/3) / 6 = 16/18, and the
// value falls to 0 at d = 2.
double Cubic(double d) {
  d = std::fabs(d);
  if (d < 1) return ((7 * d - 12) * d * d + 16.0 / 3) / 6;
  if (d < 2) return (((12 - 7.0 / 3 * d) * d - 20) * d + 32.0 / 3) / 6;
  return 0;
}
// Any type other than the two Lanczos ones is taken as the cubic, so bilinear must be handled
// before this is called.
double KernelAt(int type, double d) {
  return type == SAMPK_LANCZOS2 ? Lanczos(d, 2) : type == SAMPK_LANCZOS3 ? Lanczos(d, 3) : Cubic(d);
}
int Taps(int type) { return type == SAMPK_LANCZOS3 ? 6 : 4; }

// Entry (i, j) of a table from the formula, normalised in double.
std::vector<double> EntryRef(int type, int i, int j) {
  // o is the number of taps to the left of the floor pixel: four taps cover -1 .. 2 around it and
  // six cover -2 .. 3.
  const int t = Taps(type), o = t == 6 ? 2 : 1;
  std::vector<double> w(t * t);
  double s = 0;
  for (int ky = 0; ky < t; ++ky)
    for (int kx = 0; kx < t; ++kx) {
      // i is the vertical phase and j the horizontal one, in 1/64 pixel. With j = 32 and four taps
      // the horizontal distances are -1.5, -0.5, 0.5 and 1.5.
      w[ky * t + kx] = KernelAt(type, kx - o - j / 64.0) * KernelAt(type, ky - o - i / 64.0);
      s += w[ky * t + kx];
    }
  // The raw Lanczos weights do not add up to exactly 1 at fractional phases, so a flat area would
  // change brightness without this division.
  for (double& v : w) v /= s;
  return w;
}

const float* TableOf(int type) {
  // The tables are initialised before one is handed out, so a test can read them without depending
  // on another test having run first.
  InitPlnKernels();
  return type == SAMPK_LANCZOS2 ? Lanczos2TapsF : type == SAMPK_LANCZOS3 ? Lanczos3TapsF : Mitchell2TapsF;
}

TEST(PlnKernelTablesTest, TablesEqualTheFormulaAndCubicPhaseZero) {
  for (int type : {SAMPK_LANCZOS2, SAMPK_LANCZOS3, SAMPK_CUBIC}) {
    const float* tab = TableOf(type);
    // An entry of 36 weights occupies 40 floats. The four left over must be zero, which the second
    // inner loop checks; a 16-weight entry has no padding.
    const int t = Taps(type), es = t == 6 ? 40 : 16;
    // Steps of 3 and 5 visit 22 x 13 = 286 of the 4096 phase pairs, phase zero included.
    for (int i = 0; i < 64; i += 3)
      for (int j = 0; j < 64; j += 5) {
        const std::vector<double> e = EntryRef(type, i, j);
        const float* p = tab + (i * 64 + j) * es;
        for (int k = 0; k < t * t; ++k) ASSERT_NEAR(p[k], e[k], 1.2e-7 * std::max(1.0, std::fabs(e[k]))) << type;
        for (int k = t * t; k < es; ++k) ASSERT_EQ(p[k], 0.0f);
      }
  }
  // The cubic does not interpolate: 16/18 at the centre, 1/18 either side, per axis.
  const float* c = TableOf(SAMPK_CUBIC);
  // At phase zero the four taps lie at distances -1, 0, 1 and 2, which gives these weights; the
  // last one is 0 because the kernel ends at 2.
  const double w1[4] = {1.0 / 18, 16.0 / 18, 1.0 / 18, 0};
  for (int ky = 0; ky < 4; ++ky)
    for (int kx = 0; kx < 4; ++kx) EXPECT_NEAR(c[ky * 4 + kx], w1[ky] * w1[kx], 1e-7);
}

// A planes-plane image at (x0, y0) of a 200 x 150 frame; a mask plane first (0..1)
// when planes is 2 or 4, other planes 0..white.
std::unique_ptr<ZPImage> SourceImage(int planes, float white, unsigned seed) {
  // The pixels are drawn row by row, then plane by plane, so the same seed and plane count give
  // the same image.
  std::unique_ptr<ZPImage> z(NewZPImage(37, 23, planes));
  std::mt19937 rng(seed);
  const bool mask = planes == 2 || planes == 4;
  for (int r = 0; r < z->hei; ++r)
    for (int p = 0; p < planes; ++p)
      for (int x = 0; x < z->wid; ++x)
        z->Line(r, p)[x] = (mask && p == 0) ? (rng() % 257) / 256.0f : white * ((rng() % 10001) / 10000.0f);
  // Positions are in whole-frame coordinates. The 37 x 23 pixels cover x 11 .. 47 and y 6 .. 28 of
  // the frame, so a kernel that ignored the origin would fail.
  z->x0 = 11;
  z->y0 = 6;
  z->fullwid = 200;
  z->fullhei = 150;
  z->whiteval = z->maxval = white;
  return z;
}

double Pix(const ZPImage& z, int p, int x, int y) {
  // Takes frame coordinates and repeats the border pixel outside the region: x = 50 reads column
  // 47, which is index 36 of the line.
  x = std::clamp(x, z.x0, z.x0 + z.wid - 1);
  y = std::clamp(y, z.y0, z.y0 + z.hei - 1);
  return z.Line(y - z.y0, p)[x - z.x0];
}
bool In(const ZPImage& z, double x, double y) {
  // Both borders count as inside, so a position exactly on 47 or 28 still has weight 1 in the
  // bilinear case.
  return x >= z.x0 && x <= z.x0 + z.wid - 1 && y >= z.y0 && y <= z.y0 + z.hei - 1;
}

// Reference output planes (weight first) of one sample.
std::vector<double> Reference(const ZPImage& z, int type, double x, double y) {
  // Computes one sample in double. A mask plane is folded into the weight and not returned
  // separately, so the result has planes + 1 entries without a mask and planes entries with one.
  const int planes = z.nchan;
  const bool mask = planes == 2 || planes == 4;
  std::vector<double> v(planes), out;
  double weight;
  if (type == SAMPK_BILINEAR) {
    // Truncation differs from floor for negative positions, but the result does not: at x = -3.5,
    // cx is -3 and fx is -0.5, and both neighbours clamp to column 11, so their difference is 0.
    const double cx = std::trunc(x), cy = std::trunc(y), fx = x - cx, fy = y - cy;
    for (int p = 0; p < planes; ++p) {
      const int ix = static_cast<int>(cx), iy = static_cast<int>(cy);
      const double top = Pix(z, p, ix, iy) + (Pix(z, p, ix + 1, iy) - Pix(z, p, ix, iy)) * fx;
      const double bot = Pix(z, p, ix, iy + 1) + (Pix(z, p, ix + 1, iy + 1) - Pix(z, p, ix, iy + 1)) * fx;
      v[p] = top + (bot - top) * fy;
    }
    weight = In(z, x, y) ? 1 : 0;
    if (mask) weight *= v[0];
  } else {
    const int t = Taps(type), o = t == 6 ? 2 : 1;
    const double flx = std::floor(x), fly = std::floor(y);
    // The phase is rounded down to 1/64 pixel: a fraction of 0.3 gives 19.2 and so phase 19. The
    // limit of 63 guards against a fraction that rounds up to 1.
    const int phx = std::min(63, static_cast<int>(std::floor((x - flx) * 64)));
    const int phy = std::min(63, static_cast<int>(std::floor((y - fly) * 64)));
    const std::vector<double> e = EntryRef(type, phy, phx);
    double sw = 0, all = 1;
    std::vector<double> sv(planes, 0.0);
    for (int ky = 0; ky < t; ++ky)
      for (int kx = 0; kx < t; ++kx) {
        const int px = static_cast<int>(flx) - o + kx, py = static_cast<int>(fly) - o + ky;
        // A tap outside the region adds nothing to the sums and also clears the full-coverage
        // flag, even when its own table weight is 0. At x = 47 with four taps, columns 48 and 49
        // are outside, so the weight is 0 although the colour is still computed.
        const double in = In(z, px, py) ? 1 : 0;
        const double w = e[ky * t + kx] * in;
        sw += w;
        all *= in;
        for (int p = 0; p < planes; ++p) sv[p] += w * Pix(z, p, px, py);
      }
    // Dividing by the weight that fell inside keeps the brightness near the border. With no tap
    // inside, the sums are 0 and the factor 1 leaves the values at 0 instead of dividing by zero.
    const double inv = sw != 0 ? 1 / sw : 1;
    // Negative lobes can push a value out of range, so the mask is held to 0 .. 1 and the others
    // to 0 .. maxval. The mask is clamped before it enters the weight.
    for (int p = 0; p < planes; ++p) v[p] = std::clamp(sv[p] * inv, 0.0, (mask && p == 0) ? 1.0 : double(z.maxval));
    weight = mask ? all * v[0] : all;
  }
  out.push_back(weight);
  for (int p = mask ? 1 : 0; p < planes; ++p) out.push_back(v[p]);
  return out;
}

// Positions inside, on the border, outside and on pixel centres.
ZSampPoints Points(unsigned seed, int n) {
  ZSampPoints pts;
  std::mt19937 rng(seed);
  // These ranges reach about six pixels beyond the region on each side, so many taps straddle the
  // border.
  std::uniform_real_distribution<float> ux(5.0f, 54.0f), uy(1.0f, 34.0f);
  for (int i = 0; i < n; ++i) {
    pts.x[i] = ux(rng);
    pts.y[i] = uy(rng);
    // Every seventh position is rounded to a pixel centre; the pixel-centre check in the reference
    // test steps by 7 to find them.
    if (i % 7 == 0) {
      pts.x[i] = std::round(pts.x[i]);
      pts.y[i] = std::round(pts.y[i]);
    }
  }
  // These fixed entries overwrite random ones. With n = 3, index 3 is still written but lies past
  // pts.n, so the kernel is not asked for it.
  pts.x[1] = 11.0f;  // on the region's corner
  pts.y[1] = 6.0f;
  pts.x[2] = 47.0f;
  pts.y[2] = 28.0f;
  pts.x[3] = -3.5f;  // far outside
  pts.y[3] = 200.25f;
  pts.n = n;
  return pts;
}

struct Sampled {
  std::unique_ptr<ZPImage> out;
  int outPlanes;
};

Sampled SampleAll(const ZPImage& src, int type, const ZSampPoints& pts) {
  std::unique_ptr<ZSampSource> s(MakeSampSource(&src));
  s->SelectKernel(type);
  // One or two source planes give weight and one value; three or four give weight and three
  // values, as a mask goes into the weight.
  const int outPlanes = src.nchan <= 2 ? 2 : 4;
  Sampled r{std::unique_ptr<ZPImage>(NewZPImage(64, 1, outPlanes)), outPlanes};
  // A kernel has to be selected before this call, because a new source record has a null kernel
  // pointer.
  s->kernel(s.get(), &pts, r.out.get(), 0);
  return r;
}

TEST(PlnSampleTest, SourceRecordFromTheImage) {
  std::unique_ptr<ZPImage> img = SourceImage(3, 255.0f, 1);
  std::unique_ptr<ZSampSource> s(MakeSampSource(img.get()));
  EXPECT_EQ(s->rowBytes, img->lstride * 4);
  EXPECT_EQ(s->pixelBytes, 4);
  EXPECT_EQ(s->planeStride, img->cstride);
  EXPECT_EQ(s->planes, 3);
  EXPECT_EQ(s->xLo, 11.0f);
  // The upper limits are the last pixels, not one past them: 6 + 23 - 1 = 28 and 11 + 37 - 1 = 47.
  EXPECT_EQ(s->yHi, 28.0f);
  EXPECT_EQ(s->xHi, 47.0f);
  EXPECT_EQ(s->fullWid, 200);
  EXPECT_EQ(s->kernel, nullptr);
  // base is the address frame pixel (0, 0) would have, so kernels can index with frame coordinates
  // without subtracting the origin.
  EXPECT_EQ(s->base + 6 * img->lstride + 11, img->data);
  s->SelectKernel(SAMPK_BILINEAR);
  EXPECT_EQ(s->kernel, &PlnSampleBilinear3);
  s->SelectKernel(SAMPK_LANCZOS3);
  EXPECT_EQ(s->kernel, &PlnSampleTabled3);
  EXPECT_EQ(s->tapsX, 6);
  EXPECT_EQ(s->offY, 2);
  EXPECT_EQ(s->entryFloats, 40.0f);
  EXPECT_EQ(s->table, Lanczos3TapsF);
  EXPECT_ZV_ASSERT(s->SelectKernel(7), "0");
  s->planes = 5;
  EXPECT_ZV_ASSERT(s->SelectKernel(0), "nchin >= 1 && nchin <= 4");
}

TEST(PlnSampleTest, EveryKernelAndPlaneCountMatchesTheReference) {
  for (int type : {SAMPK_BILINEAR, SAMPK_LANCZOS2, SAMPK_LANCZOS3, SAMPK_CUBIC})
    for (int planes = 1; planes <= 4; ++planes)
      for (float white : {1.0f, 255.0f}) {
        SCOPED_TRACE(::testing::Message() << "type " << type << " planes " << planes << " white " << white);
        std::unique_ptr<ZPImage> img = SourceImage(planes, white, planes * 10 + type);
        const ZSampPoints pts = Points(type * 4 + planes, 61);
        Sampled r = SampleAll(*img, type, pts);
        const bool mask = planes == 2 || planes == 4;
        for (int i = 0; i < pts.n; ++i) {
          const std::vector<double> e = Reference(*img, type, pts.x[i], pts.y[i]);
          for (int q = 0; q < static_cast<int>(e.size()); ++q) {
            const float got = r.out->data[q * r.out->cstride + i];
            ASSERT_TRUE(std::isfinite(got));
            // Without a mask the weight is exactly 0 or 1, so it is compared without tolerance.
            if (q == 0 && !mask)
              ASSERT_EQ(got, e[0]) << "weight of " << pts.x[i] << "," << pts.y[i];
            else
              ASSERT_NEAR(got, e[q], 1e-5 * (q == 0 ? 1.0 : white)) << "plane " << q << " at " << pts.x[i] << ","
                                                                    << pts.y[i];
          }
        }
        // A pixel centre gives the pixel, except through the smoothing cubic.
        if (type != SAMPK_CUBIC)
          for (int i = 0; i < pts.n; i += 7)
            if (In(*img, pts.x[i], pts.y[i]))
              for (int p = mask ? 1 : 0; p < planes; ++p)
                ASSERT_NEAR(r.out->data[(p + (mask ? 0 : 1)) * r.out->cstride + i],
                            Pix(*img, p, int(pts.x[i]), int(pts.y[i])), 2e-6 * white);
      }
}

TEST(PlnSampleTest, OvershootIsClippedAtMaxval) {
  // A bright column beside black: Lanczos rings below 0 and above the peak.
  std::unique_ptr<ZPImage> img(NewZPImage(16, 16, 1));
  img->maxval = img->whiteval = 255.0f;
  for (int r = 0; r < 16; ++r)
    for (int x = 8; x < 16; ++x) img->Line(r)[x] = 255.0f;
  // The positions run from 4.0 to 11.75 in quarter pixels across the edge at column 8. All taps
  // stay inside the 16 x 16 image, so border handling does not hide the overshoot.
  ZSampPoints pts;
  pts.n = 0;
  for (int i = 0; i < 32; ++i) {
    pts.x[pts.n] = 4.0f + i * 0.25f;
    pts.y[pts.n++] = 7.5f;
  }
  for (int type : {SAMPK_LANCZOS2, SAMPK_LANCZOS3}) {
    Sampled r = SampleAll(*img, type, pts);
    for (int i = 0; i < pts.n; ++i) {
      const float v = r.out->data[r.out->cstride + i];
      EXPECT_GE(v, 0.0f);
      EXPECT_LE(v, 255.0f);
    }
  }
}

TEST(PlnSampleTest, PlainSseAndAvx2GiveTheSameBits) {
  const uint32_t saved = CpuFeatures;
  // The three runs use all detected features, then no AVX2, then neither AVX2 nor SSE4.1. On a
  // machine that lacks a feature, some runs repeat the same path.
  const uint32_t masks[3] = {saved, saved & ~uint32_t{CPU_AVX2}, saved & ~uint32_t{CPU_AVX2 | CPU_SSE41}};
  for (int type : {SAMPK_BILINEAR, SAMPK_LANCZOS2, SAMPK_LANCZOS3, SAMPK_CUBIC})
    for (int planes = 1; planes <= 4; ++planes) {
      std::unique_ptr<ZPImage> img = SourceImage(planes, 255.0f, 99 + planes);
      // 64 fills the batch, 61 leaves a remainder after groups of four or eight, and 3 is smaller
      // than one group.
      for (int n : {64, 61, 3}) {
        const ZSampPoints pts = Points(n + type, n);
        std::vector<Sampled> outs;
        for (uint32_t m : masks) {
          // The whole of SampleAll runs under the mask, so both kernel selection and sampling see
          // it. CpuFeatures is global and is restored before the comparisons, so a failed
          // assertion cannot leave it changed for later tests.
          CpuFeatures = m;
          outs.push_back(SampleAll(*img, type, pts));
        }
        CpuFeatures = saved;
        const size_t bytes = sizeof(float) * outs[0].out->lstride;
        EXPECT_EQ(std::memcmp(outs[0].out->data, outs[1].out->data, bytes), 0) << type << " " << planes << " " << n;
        EXPECT_EQ(std::memcmp(outs[0].out->data, outs[2].out->data, bytes), 0) << type << " " << planes << " " << n;
        // Nothing is written past the batch.
        for (int q = 0; q < outs[0].outPlanes; ++q)
          for (int i = n; i < 64; ++i) ASSERT_EQ(outs[0].out->data[q * outs[0].out->cstride + i], 0.0f);
      }
    }
}


}  // namespace
