// The planar warp and its fused figure of merit against a double-precision reference
// of the corner mapping and bilinear sampling, and against one another (serial,
// parallel, vector paths).
#include "planar/zpwarp.h"
#include "planar/zfomrow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/cpufeat.h"
#include "foundation/parallel.h"
#include "support/planarwarp.h"

namespace {

using namespace planarwarp;

// Narrows the global CpuFeatures for one scope and puts the old value back on leaving it, also
// when a failed ASSERT returns early. The mask can only take features away: keep = 0 forces the
// plain path, ~0u leaves what the processor has. Since the value is global, work running at the
// same time sees it too.
struct FeatureMask {
  uint32_t saved = CheckCpuFeatures();
  explicit FeatureMask(uint32_t keep) { CpuFeatures = saved & keep; }
  ~FeatureMask() { CpuFeatures = saved; }
};

// Four corners as (x, y, w) triples in the order top left, top right, bottom left, bottom right.
// Positions are in image units, where the frame spans -1 to 1 both ways.
const double kQuad[12] = {-0.6, -0.5, 1.0, 0.55, -0.62, 1.0, -0.5, 0.45, 1.0, 0.6, 0.58, 1.0};

// A warp: source planes, corners, output size and the rectangle computed.
struct WarpCase {
  // planes is 1 for grey, 2 for masked grey, 3 for colour and 4 for masked colour. homog says
  // whether the w of each corner counts. rect includes its last column and row, so a whole 100 x
  // 70 output is {0, 0, 99, 69}.
  const char* name;
  int planes;
  bool homog;
  std::vector<double> corners;
  int W, H;
  ZPWarpRect rect;
};

TEST(ZPWarpTest, WarpsMatchTheDoubleReference) {
  std::vector<double> quad(kQuad, kQuad + 12);
  std::vector<double> oddW = quad;  // w values a 2-D warp must not read
  // Were any of these read, a division by 0 or NaN would spoil the result, so matching the
  // reference shows that the 2-D form leaves w alone.
  for (int k = 0; k < 4; ++k) oddW[3 * k + 2] = k == 1 ? std::numeric_limits<double>::quiet_NaN() : 0.0;
  // Interpolated w of exactly 0 at u = 0.5 (W = 3) on both rows.
  const std::vector<double> zeroW = {-0.5, -0.5, 1.0, -0.4, -0.3, -1.0, -0.5, 0.5, 1.0, -0.4, 0.3, -1.0};
  const WarpCase cases[] = {
      {"2-D grey", 1, false, quad, 100, 70, {0, 0, 99, 69}},
      {"2-D w ignored", 1, false, oddW, 100, 70, {0, 0, 99, 69}},
      {"2-D masked grey", 2, false, quad, 77, 41, {0, 0, 76, 40}},
      {"homography colour", 3, true, HomographyCorners(0.2, -0.15, 1.3), 90, 60, {0, 0, 89, 59}},
      {"homogeneous masked colour", 4, true, HomographyCorners(-0.1, 0.25, 0.7), 65, 64, {0, 0, 64, 63}},
      {"partial", 3, true, HomographyCorners(0.2, -0.15, 1.0), 150, 40, {13, 5, 130, 22}},
      {"w zero taken as 1", 1, true, zeroW, 3, 5, {0, 0, 2, 4}},
      {"width 1", 1, false, quad, 1, 9, {0, 0, 0, 8}},
      {"height 1", 3, true, HomographyCorners(0.1, 0.1, 1.0), 70, 1, {0, 0, 69, 0}},
  };
  for (const WarpCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    Img f = SmoothFrame(320, 240, tc.planes);
    Src s = Bilinear(f.get());
    // An output holds the weight in channel 0 followed by one grey or three colour channels,
    // whether or not the source has a mask.
    const int nout = tc.planes >= 3 ? 4 : 2;
    // A caller's output filled with a marker shows what was written.
    Img out(NewZPImage(tc.W, tc.H, nout));
    // lstride counts the floats of one row over all its channels, so this fills the whole buffer,
    // padding included. The product is taken in 64 bits.
    for (int64_t i = 0; i < int64_t(out->lstride) * out->hei; ++i) out->data[i] = 7.0f;
    // A caller's own output comes back as the same pointer; out keeps ownership, so the result
    // must not be wrapped in a second Img.
    ASSERT_EQ(ZPWarpImage(out.get(), s.get(), tc.corners.data(), tc.homog, tc.W, tc.H, &tc.rect), out.get());
    const ZPWarpRect& r = tc.rect;
    // x runs to cstride rather than W so that writes into the row padding are checked as well.
    for (int y = 0; y < tc.H; ++y)
      for (int x = 0; x < out->cstride; ++x)
        for (int k = 0; k < nout; ++k) {
          const float got = out->Line(y, k)[x];
          const bool rowIn = y >= r.y0 && y <= r.y1;
          if (rowIn && x >= r.x0 && x <= r.x1) {
            ASSERT_NEAR(got, RefWarp(f.get(), tc.corners.data(), tc.homog, tc.W, tc.H, x, y, k), 1e-5)
                << x << "," << y << " ch " << k;
          } else if (rowIn && ((x >= (r.x0 & ~7) && x < r.x0) || (x > r.x1 && x < (r.x1 & ~7) + 8))) {
            // Rows are written in whole groups of 8 columns, and the columns of a group outside
            // the rectangle become 0. For x0 = 13 and x1 = 130 the groups cover 8 to 135, so 8 to
            // 12 and 131 to 135 read 0.
            ASSERT_EQ(got, 0.0f) << x << "," << y;
          } else {
            // Beyond those groups, and in rows outside the rectangle, the marker must survive: a
            // caller may keep other results there.
            ASSERT_EQ(got, 7.0f) << x << "," << y;
          }
        }
  }
}

TEST(ZPWarpTest, NewOutputTakesTheSourceLevelsAndChannels) {
  for (int planes = 1; planes <= 4; ++planes) {
    Img f = SmoothFrame(64, 48, planes);
    f->whiteval = 255.0f;
    f->maxval = 1023.0f;
    Src s = Bilinear(f.get());
    const ZPWarpRect r{0, 0, 19, 9};
    // With no output given the warp allocates one, and the Img takes ownership of it.
    Img out(ZPWarpImage(nullptr, s.get(), kQuad, 0, 20, 10, &r));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->nchan, planes >= 3 ? 4 : 2);
    EXPECT_EQ(out->wid, 20);
    EXPECT_EQ(out->hei, 10);
    // Rows are padded: 20 columns take a stride of 32, so code walking a channel must step by
    // cstride, not wid.
    EXPECT_EQ(out->cstride, 32);
    EXPECT_EQ(out->whiteval, 255.0f);
    EXPECT_EQ(out->maxval, 1023.0f);
    // The OR is 0 only if all four fields are 0: a new output has no place in a larger frame.
    EXPECT_EQ(out->x0 | out->y0 | out->fullwid | out->fullhei, 0);
  }
}

TEST(ZPWarpTest, OutputsThatDoNotFitAreRefusedUntouched) {
  Img f = SmoothFrame(64, 48, 3);
  Src s = Bilinear(f.get());
  const ZPWarpRect r{0, 0, 39, 29};
  // The request is 40 x 30 from a colour source, which needs 4 channels. The first two outputs are
  // one column or one row short, the last two have the wrong channel count.
  struct Case {
    int wid, hei, nchan;
  } cases[] = {{39, 30, 4}, {40, 29, 4}, {40, 30, 2}, {40, 30, 3}};
  for (const Case& c : cases) {
    Img out(NewZPImage(c.wid, c.hei, c.nchan));
    EXPECT_EQ(ZPWarpImage(out.get(), s.get(), kQuad, 0, 40, 30, &r), nullptr);
    EXPECT_EQ(ZPWarpImageSerial(out.get(), s.get(), kQuad, 0, 40, 30, &r), nullptr);
    // A new image starts at zero, so a nonzero float here would mean that a refused call had
    // already written.
    for (int64_t i = 0; i < int64_t(out->lstride) * out->hei; ++i) ASSERT_EQ(out->data[i], 0.0f);
  }
  // An empty output size is refused even when the warp would allocate the output itself.
  EXPECT_EQ(ZPWarpImage(nullptr, s.get(), kQuad, 0, 0, 30, &r), nullptr);
  // The kernel is cleared on a copy, so s itself stays usable.
  ZSampSource none = *s;
  none.kernel = nullptr;
  EXPECT_EQ(ZPWarpImage(nullptr, &none, kQuad, 0, 40, 30, &r), nullptr);
}

TEST(ZPWarpTest, NonFiniteCornersSampleWeightZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // The first set has no usable corner, the second one infinite x, the third infinite w of both
  // signs. The corners are passed as homogeneous so that the w values count.
  const double bad[][12] = {{nan, nan, 1, nan, nan, 1, nan, nan, 1, nan, nan, 1},
                            {-0.5, -0.5, 1, inf, -0.5, 1, -0.5, 0.5, 1, 0.5, 0.5, 1},
                            {-0.5, -0.5, inf, 0.5, -0.5, 1, -0.5, 0.5, -inf, 0.5, 0.5, 1}};
  for (int planes : {1, 4})
    for (const double* c : bad) {
      Img f = SmoothFrame(64, 48, planes);
      Src s = Bilinear(f.get());
      const ZPWarpRect r{0, 0, 29, 19};
      Img out(ZPWarpImage(nullptr, s.get(), c, 1, 30, 20, &r));
      ASSERT_TRUE(out);
      int zero = 0;
      for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
          // Non-finite positions must not leak into any channel: one NaN in a weight or colour
          // would turn every sum taken over the image into NaN.
          for (int k = 0; k < out->nchan; ++k) ASSERT_TRUE(std::isfinite(out->Line(y, k)[x]));
          zero += out->Line(y, 0)[x] == 0.0f;
        }
      EXPECT_GT(zero, 0);
      // With all corners NaN each of the 30 x 20 = 600 pixels has weight 0. The other sets only
      // have to lose some pixels, as part of their positions may still be finite.
      if (c == bad[0]) EXPECT_EQ(zero, 600);
    }
}

TEST(ZPWarpTest, VectorPathsAndSerialFormGiveTheSameBits) {
  for (int planes : {1, 4}) {
    Img f = SmoothFrame(320, 240, planes);
    Src s = Bilinear(f.get());
    const auto c = HomographyCorners(0.2, -0.15, 1.2);
    // The rectangle starts at column 3 and ends at 140, so both ends fall inside a group of 8 and
    // the partial groups are compared too.
    const ZPWarpRect r{3, 2, 140, 60};
    std::vector<Img> outs;
    // The plain path comes first and is the reference for the rest. On a processor without SSE4.1
    // the second pass simply repeats it.
    for (uint32_t keep : {0u, uint32_t(CPU_SSE41), ~0u}) {
      FeatureMask m(keep);
      outs.emplace_back(NewZPImage(150, 70, planes >= 3 ? 4 : 2));
      ZPWarpImage(outs.back().get(), s.get(), c.data(), 1, 150, 70, &r);
    }
    outs.emplace_back(NewZPImage(150, 70, planes >= 3 ? 4 : 2));
    ParallelTaskPool pool(4);
    ZPWarpImage(outs.back().get(), s.get(), c.data(), 1, 150, 70, &r, &pool);
    outs.emplace_back(NewZPImage(150, 70, planes >= 3 ? 4 : 2));
    ZPWarpImageSerial(outs.back().get(), s.get(), c.data(), 1, 150, 70, &r);
    // The comparison covers the whole buffer, so pixels outside the rectangle must agree as well.
    // Comparing bytes is stricter than comparing floats, as it tells 0 from -0.
    const size_t bytes = sizeof(float) * outs[0]->lstride * 70;
    for (size_t i = 1; i < outs.size(); ++i) EXPECT_EQ(std::memcmp(outs[0]->data, outs[i]->data, bytes), 0) << i;
  }
}


// The figure of merit of a warped image against a reference, in double precision.
double RefFom(const ZPImage* ref, const ZPImage* warped, const ZPWarpRect& r, double* totalWeight = nullptr) {
  // The figure is the mean absolute difference per colour channel, weighted by the product of both
  // weights. Two grey pixels with weights 1 and 0.5 and differences 0.2 and 0.4 give (0.2 + 0.2) /
  // 1.5 = 0.267.
  double diff = 0, wt = 0;
  for (int y = r.y0; y <= r.y1; ++y)
    for (int x = r.x0; x <= r.x1; ++x) {
      const double w = double(ref->Line(y, 0)[x]) * warped->Line(y, 0)[x];
      wt += w;
      for (int k = 1; k < ref->nchan; ++k) diff += std::fabs((ref->Line(y, k)[x] - double(warped->Line(y, k)[x])) * w);
    }
  if (totalWeight) *totalWeight = wt;
  // Without common weight there is nothing to divide by, and 1000 ranks such a placement behind
  // any real match of images in the 0 to 1 range.
  return wt == 0 ? 1000.0 : diff / ((ref->nchan - 1) * wt);
}

Img NoisyReference(int W, int H, int nchan, unsigned seed) {
  Img z(NewZPImage(W, H, nchan));
  std::mt19937 rng(seed);
  // Channel 0 is drawn as well, so the reference weights vary from pixel to pixel and a sum that
  // ignored them would not match.
  std::uniform_real_distribution<float> d(0.0f, 1.0f);
  for (int y = 0; y < H; ++y)
    for (int k = 0; k < nchan; ++k)
      for (int x = 0; x < W; ++x) z->Line(y, k)[x] = d(rng);
  return z;
}

std::vector<WarpCase> FomCases() {
  // The last two cases are a single column and a single row, which the serial form does not score;
  // tests that use it must treat them apart or skip them.
  std::vector<double> quad(kQuad, kQuad + 12);
  return {{"grey", 1, false, quad, 100, 70, {0, 0, 99, 69}},
          {"masked grey partial", 2, false, quad, 100, 70, {9, 4, 77, 50}},
          {"colour", 3, true, HomographyCorners(0.2, -0.15, 1.0), 90, 60, {0, 0, 89, 59}},
          {"masked colour partial", 4, true, HomographyCorners(-0.1, 0.25, 0.7), 130, 64, {17, 0, 101, 63}},
          {"one column", 3, true, HomographyCorners(0.2, -0.15, 1.0), 90, 60, {30, 0, 30, 59}},
          {"one row", 1, false, quad, 100, 70, {0, 33, 99, 33}}};
}

// A case's source, a noisy reference of its size and a 16-row scratch.
struct FomRig {
  FomRig(const WarpCase& tc, unsigned seed)
      : f(SmoothFrame(320, 240, tc.planes)),
        s(Bilinear(f.get())),
        nchan(tc.planes >= 3 ? 4 : 2),
        ref(NoisyReference(tc.W, tc.H, nchan, seed)),
        scratch(NewZPImage(tc.W, 16, nchan)) {}
  // Members are initialised in this order, whatever the constructor's list says: s is made from f,
  // and ref and scratch need nchan. Moving one of them would read a member before it is set.
  Img f;
  Src s;
  int nchan;
  Img ref, scratch;
};

TEST(ZPWarpFomTest, FusedEqualsWarpThenSum) {
  for (const WarpCase& tc : FomCases()) {
    SCOPED_TRACE(tc.name);
    FomRig rig(tc, 3);
    const Src& s = rig.s;
    const Img& ref = rig.ref;
    const Img& scratch = rig.scratch;
    // The slow way round: warp the whole rectangle into an image, then sum it in double precision.
    Img warped(ZPWarpImage(nullptr, s.get(), tc.corners.data(), tc.homog, tc.W, tc.H, &tc.rect));
    double wantWt = 0;
    const double want = RefFom(ref.get(), warped.get(), tc.rect, &wantWt);
    ASSERT_GT(wantWt, 0);
    const double par = ZPWarpFOM(ref.get(), scratch.get(), s.get(), tc.corners.data(), tc.homog, tc.W, tc.H, &tc.rect);
    EXPECT_NEAR(par, want, 1e-6 * want);
    const bool thin = tc.rect.x0 == tc.rect.x1 || tc.rect.y0 == tc.rect.y1;
    // The -1 is a marker no weight sum can equal here, so it shows whether the call wrote to wt.
    double wt = -1;
    const double ser =
        ZPWarpFOMSerial(ref.get(), scratch.get(), s.get(), tc.corners.data(), tc.homog, tc.W, tc.H, 5, &tc.rect, &wt);
    if (thin) {
      EXPECT_EQ(ser, 0.0);  // the serial form computes no single row or column
      EXPECT_EQ(wt, -1.0);
    } else {
      EXPECT_NEAR(ser, want, 1e-6 * want);
      EXPECT_NEAR(wt, wantWt, 1e-6 * wantWt);
    }
  }
}

TEST(ZPWarpFomTest, WorkerCountsAndVectorPathsAgree) {
  for (const WarpCase& tc : FomCases()) {
    SCOPED_TRACE(tc.name);
    FomRig rig(tc, 4);
    const Src& s = rig.s;
    const Img& ref = rig.ref;
    const Img& scratch = rig.scratch;
    const int nchan = rig.nchan;
    // The result without a pool argument is the base that every other way of running the job is
    // held to.
    const double base = ZPWarpFOM(ref.get(), scratch.get(), s.get(), tc.corners.data(), tc.homog, tc.W, tc.H, &tc.rect);
    for (int n : {1, 4, 16}) {
      ParallelTaskPool pool(n);
      const double got =
          ZPWarpFOM(ref.get(), scratch.get(), s.get(), tc.corners.data(), tc.homog, tc.W, tc.H, &tc.rect, &pool);
      // The tolerance leaves room for rounding, since adding the same terms in other groupings can
      // change the last bits of a double.
      EXPECT_NEAR(got, base, 1e-12 * base) << n << " workers";
    }
    // Too few scratch rows for the pool: the job runs on the caller.
    ParallelTaskPool pool(16);
    Img small(NewZPImage(tc.W, 2, nchan));
    EXPECT_NEAR(ZPWarpFOM(ref.get(), small.get(), s.get(), tc.corners.data(), tc.homog, tc.W, tc.H, &tc.rect, &pool),
                base, 1e-12 * base);
    for (uint32_t keep : {0u, uint32_t(CPU_SSE41)}) {
      FeatureMask m(keep);
      // Here only the instruction set changes, not how the work is shared out, so the results must
      // be equal to the bit.
      EXPECT_EQ(ZPWarpFOM(ref.get(), scratch.get(), s.get(), tc.corners.data(), tc.homog, tc.W, tc.H, &tc.rect), base)
          << keep;
    }
  }
}

// The fused rows (AVX2: samples compared at once, from the packed pixels)
// give the bits of sampling into the scratch and summing it, on the vector and the
// plain paths: partial rectangles not starting on a group of 8, placements leaving
// the frame, samples on the frame's last column and row (where the right and lower
// neighbours are the pixel itself), and a source cut from inside a frame.
TEST(ZPWarpFomTest, FusedRowsGiveTheScratchRowsBits) {
  if (!(CheckCpuFeatures() & CPU_AVX2)) GTEST_SKIP() << "no AVX2";
  const double e = 1.0 - 1.0 / 256, f = 1.0 - 1.0 / 128;  // u = 1 and v = 1 land on x = 255 and y = 127
  // On a 256 x 128 frame u = 1 gives (2 - 1/256) * 128 - 0.5 = 255 and v = 1 gives (2 - 1/128) *
  // 64 - 0.5 = 127. The corners at -1 land at -0.5, half a pixel outside the frame.
  const std::vector<double> edge = {-1, -1, 1, e, -1, 1, -1, f, 1, e, f, 1};
  std::vector<WarpCase> cases = FomCases();
  for (int planes : {1, 3, 4}) {
    cases.push_back({"leaving the frame", planes, true, HomographyCorners(0.2, -0.15, 1.9), 90, 60, {3, 2, 86, 57}});
    cases.push_back({"last column and row", planes, false, edge, 65, 33, {0, 0, 64, 32}});
  }
  {  // a source of more than 4M pixels is not packed: it scores by the plain rows
    // 2048 x 2049 is 4196352 pixels, just above 2048 x 2048 = 4194304. Packing still reports
    // success, so callers must look at packed itself to know whether there are packed pixels.
    Img big(NewZPImage(2048, 2049, 1, false));
    Src s = Bilinear(big.get());
    EXPECT_TRUE(ZPackSampSource(s.get()));
    EXPECT_EQ(s->packed, nullptr);
  }
  for (bool cutFrom : {false, true})
    for (const WarpCase& tc : cases) {
      if (tc.rect.x0 == tc.rect.x1 || tc.rect.y0 == tc.rect.y1) continue;  // the serial form scores no single line
      SCOPED_TRACE(std::string(tc.name) + " planes " + std::to_string(tc.planes) + (cutFrom ? " cut" : ""));
      // The uncut frame has to be 256 x 128, because the edge corners are worked out for that
      // size.
      Img frame = SmoothFrame(cutFrom ? 300 : 256, cutFrom ? 200 : 128, tc.planes);
      // The 300 x 200 pixels sit at (13, 9) in a 320 x 240 frame, leaving a margin on all sides.
      // These fields are set before the source is made from the frame.
      if (cutFrom) frame->x0 = 13, frame->y0 = 9, frame->fullwid = 320, frame->fullhei = 240;
      Src s = Bilinear(frame.get());
      ASSERT_TRUE(ZPackSampSource(s.get()));
      // Two-plane sources are not packed, though the call succeeds; their cases run through the
      // same checks on unpacked pixels.
      EXPECT_EQ(s->packed != nullptr, tc.planes != 2);
      const int nchan = tc.planes >= 3 ? 4 : 2;
      // The reference: this warp itself with noise, so that the sums are not trivial.
      Img ref(ZPWarpImage(nullptr, s.get(), tc.corners.data(), tc.homog, tc.W, tc.H, &tc.rect));
      Img noise = NoisyReference(tc.W, tc.H, nchan, 11);
      for (int y = 0; y < tc.H; ++y)
        for (int k = 0; k < nchan; ++k)
          for (int x = 0; x < tc.W; ++x) ref->Line(y, k)[x] = 0.8f * ref->Line(y, k)[x] + 0.2f * noise->Line(y, k)[x];
      Img scratch(NewZPImage(tc.W, 4, nchan));
      double wt = -1;
      const double fused =
          ZPWarpFOMSerial(ref.get(), scratch.get(), s.get(), tc.corners.data(), tc.homog, tc.W, tc.H, 1, &tc.rect, &wt);
      ASSERT_GT(wt, 0.0);
      ParallelTaskPool one(1);  // the pooled form, a row at a time
      EXPECT_EQ(ZPWarpFOM(ref.get(), scratch.get(), s.get(), tc.corners.data(), tc.homog, tc.W, tc.H, &tc.rect, &one),
                fused);
      // Dropping the packed pixels of the copy leaves those of s in place, so both kinds of source
      // can be scored side by side.
      ZSampSource unpacked = *s;
      unpacked.packed.reset();
      // ~0u scores the unpacked copy with the vector code still on, 0 scores s on the plain path.
      // Figure and weight must both equal the fused ones to the bit.
      for (uint32_t keep : {~0u, 0u}) {
        FeatureMask m(keep);
        double w2 = -1;
        const ZSampSource* by = keep ? &unpacked : s.get();  // without AVX2 the packed pixels are unused
        const double got =
            ZPWarpFOMSerial(ref.get(), scratch.get(), by, tc.corners.data(), tc.homog, tc.W, tc.H, 1, &tc.rect, &w2);
        EXPECT_EQ(got, fused) << keep;
        EXPECT_EQ(w2, wt) << keep;
      }
    }
}

TEST(ZPWarpFomTest, NothingToCompareScoresAThousand) {
  Img f = SmoothFrame(64, 48, 3);
  Src s = Bilinear(f.get());
  const ZPWarpRect r{0, 0, 39, 29};
  // All corners lie between 3 and 4 while the frame ends at 1, so no sample falls inside it.
  const double outside[12] = {3, 3, 1, 4, 3, 1, 3, 4, 1, 4, 4, 1};
  Img ref = NoisyReference(40, 30, 4, 5);
  Img scratch(NewZPImage(40, 4, 4));
  double wt = -1;
  EXPECT_EQ(ZPWarpFOM(ref.get(), scratch.get(), s.get(), outside, 0, 40, 30, &r), 1000.0);
  EXPECT_EQ(ZPWarpFOMSerial(ref.get(), scratch.get(), s.get(), outside, 0, 40, 30, 0, &r, &wt), 1000.0);
  // Here the sum was made and is 0, so wt is written, unlike for a single row or column, where it
  // keeps its old value.
  EXPECT_EQ(wt, 0.0);
  // References of other channel counts, and scratches that do not fit.
  for (int nchan : {1, 3, 5}) {
    // The scratch gets the same channel count as the reference, so the refusal comes from the
    // mismatch with the source's 4 output channels.
    Img odd = NoisyReference(40, 30, nchan, 6);
    Img sc(NewZPImage(40, 4, nchan));
    EXPECT_EQ(ZPWarpFOM(odd.get(), sc.get(), s.get(), kQuad, 0, 40, 30, &r), 1000.0) << nchan;
    EXPECT_EQ(ZPWarpFOMSerial(odd.get(), sc.get(), s.get(), kQuad, 0, 40, 30, 0, &r, nullptr), 1000.0) << nchan;
  }
  // One scratch is too narrow for 40 columns, the other lacks two of the 4 channels.
  Img narrow(NewZPImage(24, 4, 4)), grey(NewZPImage(40, 4, 2));
  EXPECT_EQ(ZPWarpFOM(ref.get(), narrow.get(), s.get(), kQuad, 0, 40, 30, &r), 1000.0);
  EXPECT_EQ(ZPWarpFOM(ref.get(), grey.get(), s.get(), kQuad, 0, 40, 30, &r), 1000.0);
  // The width passed in must fit the reference as well: 41 columns against its 40.
  EXPECT_EQ(ZPWarpFOM(ref.get(), scratch.get(), s.get(), kQuad, 0, 41, 30, &r), 1000.0);
  // The number before the rectangle is the scratch row to use, counted from 0: of 4 rows, 4 is
  // refused and 3 is the last that works.
  EXPECT_EQ(ZPWarpFOMSerial(ref.get(), scratch.get(), s.get(), kQuad, 0, 40, 30, 4, &r, nullptr), 1000.0);
  EXPECT_LT(ZPWarpFOMSerial(ref.get(), scratch.get(), s.get(), kQuad, 0, 40, 30, 3, &r, nullptr), 1.0);
}

// A grid search that stops hopeless candidates early picks what the full scoring
// picks: every figure it finishes is the full one to the bit, every one it stops
// is above the bound it was given.
TEST(ZPWarpFomTest, CutScoringKeepsEveryFinishedFigureAndTheBest) {
  int stopped = 0;
  for (const WarpCase& tc : FomCases()) {
    if (tc.rect.x0 == tc.rect.x1 || tc.rect.y0 == tc.rect.y1) continue;
    SCOPED_TRACE(tc.name);
    FomRig rig(tc, 7);
    // The reference is the warp at the case's corners, so nearby placements score low.
    Img ref(ZPWarpImage(nullptr, rig.s.get(), tc.corners.data(), tc.homog, tc.W, tc.H, &tc.rect));
    ASSERT_TRUE(ref);
    ZFomCut cut;
    // The cut depends on the reference, the source and the rectangle but not on the corners, so
    // one serves the whole grid.
    ASSERT_TRUE(MakeFomCut(ref.get(), rig.s.get(), tc.W, tc.H, tc.rect, &cut));
    std::vector<std::vector<double>> grid;
    for (int j = -2; j <= 2; ++j)
      for (int i = -2; i <= 2; ++i) {
        std::vector<double> c = tc.corners;
        for (int k = 0; k < 4; ++k) {
          // A position is x / w, so a shift must be scaled by w to move each corner equally. One
          // step of 0.03 is 4.8 pixels across the 320-pixel frame and 3.6 down its 240 rows.
          const double w = tc.homog ? c[3 * k + 2] : 1.0;
          c[3 * k] += 0.03 * i * w;
          c[3 * k + 1] += 0.03 * j * w;
        }
        grid.push_back(c);
      }
    std::vector<double> full(grid.size()), fullWt(grid.size());
    for (size_t g = 0; g < grid.size(); ++g)
      full[g] = ZPWarpFOMSerial(ref.get(), rig.scratch.get(), rig.s.get(), grid[g].data(), tc.homog, tc.W, tc.H, 2,
                                &tc.rect, &fullWt[g]);
    // Two searches run side by side, one over the full figures and one over the cut ones. Both
    // replace their best only on a strictly lower figure, so a tie goes to the earlier candidate
    // in both.
    double best = 1e10, cutBest = 1e10;
    int bestAt = -1, cutAt = -1;
    for (size_t g = 0; g < grid.size(); ++g) {
      if (full[g] < best) best = full[g], bestAt = static_cast<int>(g);
      double wt = -1;
      const double f = ZPWarpFOMSerialBelow(ref.get(), rig.scratch.get(), rig.s.get(), grid[g].data(), tc.homog, tc.W,
                                            tc.H, 2, &tc.rect, &wt, cut, cutBest);
      // Infinity marks a stopped candidate. Its weight reads 0, and its full figure must lie
      // strictly above the bound, so it could not have become the best.
      if (std::isinf(f)) {
        ++stopped;
        EXPECT_EQ(wt, 0.0);
        EXPECT_GT(full[g], cutBest) << g;
        continue;
      }
      EXPECT_EQ(f, full[g]) << g;
      EXPECT_EQ(wt, fullWt[g]) << g;
      if (f < cutBest) cutBest = f, cutAt = static_cast<int>(g);
    }
    EXPECT_EQ(cutAt, bestAt);
    EXPECT_EQ(cutBest, best);
    // Entry (j + 2) * 5 + (i + 2) holds the shift (i, j), so i = j = 0 is entry 12.
    EXPECT_EQ(bestAt, 12);  // the unshifted placement
    // An empty cut scores every row.
    double wt = -1;
    // The bound of 0 would stop any candidate with a positive figure if the empty cut were used
    // for stopping.
    EXPECT_EQ(ZPWarpFOMSerialBelow(ref.get(), rig.scratch.get(), rig.s.get(), grid[0].data(), tc.homog, tc.W, tc.H, 2,
                                   &tc.rect, &wt, ZFomCut{}, 0.0),
              full[0]);
  }
  // Without this the test would also pass if no candidate were ever stopped.
  EXPECT_GT(stopped, 0);
}

// A source weight above 1 raises the bound; a negative one gives no cut.
TEST(ZPWarpFomTest, CutFollowsTheSourceWeights) {
  Img f = SmoothFrame(64, 48, 2);
  Img ref = NoisyReference(40, 30, 2, 5);
  const ZPWarpRect r{0, 0, 39, 29};
  ZFomCut unit, raised;
  {
    Src s = Bilinear(f.get());
    ASSERT_TRUE(MakeFomCut(ref.get(), s.get(), 40, 30, r, &unit));
  }
  // rest[0] bounds the weight still to come after the first row, so the sum starts at y = 1. Such
  // a bound lets a score be judged early: on grey, a difference of 6 at weight 10 with at most 20
  // to come ends at 6 / 30 = 0.2 or more, hopeless against a best of 0.15.
  double refWeight = 0;
  for (int y = 1; y < 30; ++y)
    for (int x = 0; x < 40; ++x) refWeight += ref->Line(y, 0)[x];
  // The smooth frame's mask stays at or below 1.
  EXPECT_NEAR(unit.rest[0], refWeight * (1 + 1e-4), 1e-9 * refWeight);
  // Nothing follows the last row.
  EXPECT_EQ(unit.rest.back(), 0.0);
  // One mask pixel of 3 is enough to triple the bound for every row, as it rests on the largest
  // source weight. The source is made anew after the edit so that it reflects the changed mask.
  f->Line(10, 0)[10] = 3.0f;
  {
    Src s = Bilinear(f.get());
    ASSERT_TRUE(MakeFomCut(ref.get(), s.get(), 40, 30, r, &raised));
  }
  EXPECT_NEAR(raised.rest[0], 3.0 * refWeight * (1 + 1e-4), 1e-9 * refWeight);
  // With a negative weight the total could shrink as rows are added, so the weight still to come
  // would no longer bound the final figure. The call then returns false and leaves rest empty.
  f->Line(11, 0)[10] = -0.5f;
  Src s = Bilinear(f.get());
  ZFomCut none;
  EXPECT_FALSE(MakeFomCut(ref.get(), s.get(), 40, 30, r, &none));
  EXPECT_TRUE(none.rest.empty());
}

}  // namespace
