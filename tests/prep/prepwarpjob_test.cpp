/*
 * Checks the pixel side of the warp. A PrepWarpPlan has its rectangles computed, PrepWarpSetUp
 * joins it with an image into a PrepWarpJob, and PrepWarpRun renders the output; PrepWarpImage
 * does this in one call. Other tests stop after the set-up and call the samplers or the row map
 * directly, and then have to release the job's output themselves. Instruction sets and worker
 * counts are held to identical bits, while OpenCV, numpy and ImageMagick serve as references
 * within a tolerance.
 */
#include "prep/prepwarpjob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/parallel.h"
#include "imaging/image.h"
#include "imaging/imgbuf.h"
#include "imaging/resample.h"
#include "prep/prepwarp.h"
#include "support/imgref.h"
#include "support/pyrun.h"
#include "support/tempdir.h"

#if ZV_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Random 16-bit or float pixels, with a random mask plane when asked.
ImgBuffer* Noise(int w, int h, bool isFloat, bool mask, uint32_t seed) {
  // The caller owns the returned image, and the tests wrap it in an ImgRef. A fixed seed makes the
  // pixels repeatable.
  ImgBuffer* img = isFloat ? NewGenericFloat(w, h, 1.0f) : NewGeneric48(w, h);
  std::mt19937 rng(seed);
  std::vector<uint16_t> r16(static_cast<size_t>(w) * 4);
  std::vector<float> rf(static_cast<size_t>(w) * 3);
  std::vector<uint8_t> m(w);
  // The mask is switched on before the loop, ahead of the first PutMaskRow.
  if (mask) img->SetMaskState(1);
  for (int y = 0; y < h; ++y) {
    // The three rows are drawn whatever the image needs, so the generator advances equally in each
    // case: with the same seed, asking for a mask does not change the colours.
    for (auto& v : r16) v = static_cast<uint16_t>(rng());
    // 24 random bits over 0xFFFFFF give values from 0 to 1, both ends included.
    for (auto& v : rf) v = static_cast<float>((rng() & 0xFFFFFF) / double(0xFFFFFF));
    for (auto& v : m) v = static_cast<uint8_t>(rng());
    if (isFloat) img->PutRowFloat(0, y, w, rf.data());
    else img->PutRow16(0, y, w, r16.data());
    if (mask) img->PutMaskRow(0, y, w, m.data());
  }
  return img;
}

// A request with a lens, a stabiliser turn and zoom, and padding.
void Warped(PrepPlan& r, double aspect, int32_t interp) {
  // interp picks the sampler: 0 is bilinear, 1 Lanczos 2, 2 Lanczos 3 and 3 the Mitchell cubic.
  // The left padding makes the output wider than the source, so tests size their rows by plan.outW
  // and not by the image.
  r.srcAspect = r.outAspect = aspect;
  r.interp = interp;
  r.distort = -0.05;
  r.padding[0] = 0.03;
  r.stabA.fixRotation = 0.05;
  r.stabA.fixScale = 1.1;
  r.needsGeometry = 1;
}

// A job set up on img (kept by the caller) for the samplers.
struct SamplerJob {
  // The plan has no lens, turn or padding, because the tests pass source positions to the samplers
  // themselves and need from the job just the image and the kernel choice.
  SamplerJob(ImgBuffer* img, int32_t interp) {
    PrepPlan r;
    r.srcAspect = r.outAspect = double(img->Wid()) / img->Hei();
    r.interp = interp;
    plan = std::make_unique<PrepWarpPlan>(r, 0, img->Wid(), img->Hei(), 0);
    // The rectangles come before the set-up, the order used throughout these tests.
    EXPECT_EQ(plan->ComputeRects(), 0);
    EXPECT_TRUE(PrepWarpSetUp(job, *plan, img, 1));
  }
  // Set-up has already put an output image into the job. A run would hand it to its caller, but
  // none takes place here, so it is released in this destructor.
  ~SamplerJob() {
    if (job.output) job.output->Release();
  }
  // Declared before the job, so it is destroyed after it and the plan outlives the job.
  std::unique_ptr<PrepWarpPlan> plan;
  PrepWarpJob job;
};

// Each pixel takes four values. The fourth is not colour, and the comparisons leave it out.
std::vector<uint16_t> Row16(ImgBuffer* b, int y) {
  std::vector<uint16_t> v(static_cast<size_t>(b->Wid()) * 4);
  b->GetRow16(0, y, b->Wid(), v.data());
  return v;
}

TEST(PrepWarp, BilinearBorderBand) {
  ImgRef img(Noise(8, 6, false, false, 1));
  SamplerJob s(img.get(), 0);
  const auto edge = Row16(img.get(), 3);
  struct Case {
    double x;
    bool hit;
  };
  // The picture reaches one pixel past its edges: from -1 inclusive up to the width, 8, exclusive.
  // In that band both taps clamp to the same edge column, so -0.7 gives column 0 and 7.5 gives
  // column 7 exactly. Row 3 is a whole number, so no other row mixes in.
  const Case cases[] = {{-0.7, true}, {-1.0, true}, {-1.2, false}, {7.5, true}, {7.99, true}, {8.0, false}};
  for (const Case& c : cases) {
    uint16_t o[4] = {1, 1, 1, 1};
    ASSERT_EQ(prepwarp::Bilinear16(s.job, c.x, 3, o, false), c.hit) << c.x;
    if (!c.hit) continue;
    const int col = c.x < 0 ? 0 : 7;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(o[k], edge[col * 4 + k]) << c.x;
  }
}

// On a pixel centre the kernels give that pixel: the centre tap weighs 16384.
TEST(PrepWarp, KernelsOnPixelCentres) {
  ImgRef img(Noise(16, 16, false, false, 2));
  ImgRef imgF(Noise(16, 16, true, false, 2));
  for (int32_t interp : {1, 2, 3}) {
    SamplerJob s(img.get(), interp), f(imgF.get(), interp);
    const int32_t kernel = interp == 1 ? RK_LANCZOS2 : interp == 2 ? RK_LANCZOS3 : RK_MITCHELL2;
    // Positions 4, 7 and 10 keep even the six taps of Lanczos 3 (2 to 13 at the extremes) inside
    // the 16 pixels, so no edge clamping takes part.
    for (int y = 4; y < 12; y += 3) {
      const auto row = Row16(img.get(), y);
      std::vector<float> rowF(48);
      imgF->GetRowFloat(0, y, 16, rowF.data());
      for (int x = 4; x < 12; x += 3) {
        uint16_t o[4];
        ASSERT_TRUE(prepwarp::Kernel16(s.job, kernel, x, y, o, WARP_ISA_PLAIN));
        // The Mitchell cubic weighs 8/9 at distance 0 and 1/18 at distance 1, so neighbours leak
        // in even on a pixel centre. For it the test asks only that the sample is found.
        if (interp != 3) {  // the Mitchell cubic blurs at the centre
          for (int k = 0; k < 3; ++k) EXPECT_EQ(o[k], row[x * 4 + k]);
          EXPECT_EQ(o[3], 65535);
          float of[3];
          uint8_t m;
          ASSERT_TRUE(prepwarp::KernelF(f.job, kernel, x, y, of, m));
          for (int k = 0; k < 3; ++k) EXPECT_NEAR(of[k], rowF[x * 3 + k], 1e-6);
          // The source has no mask, so a sample found inside it counts as fully covered.
          EXPECT_EQ(m, 255);
        }
      }
    }
  }
}

// Output kinds and masks: 16-bit without a mask gives no mask; points mapped
// behind the view are black with mask 0; float kernel results never go below 0.
TEST(PrepWarp, OutputsAndBackground) {
  ImgRef img(Noise(64, 36, false, false, 3));
  PrepPlan r;
  Warped(r, 16.0 / 9, 1);
  PrepWarpPlan plan(r, 0, 64, 36, 0);
  ASSERT_EQ(plan.ComputeRects(), 0);
  int32_t retained = 1;
  ImgRef out(PrepWarpImage(plan, img.get(), retained, 0));
  EXPECT_EQ(out->Wid(), plan.outW);
  EXPECT_EQ(plan.outW, 66);  // 64 + rint(0.03 * 64) of padding
  EXPECT_EQ(out->Is16Bit(), 1);
  EXPECT_NE(out->MaskState(), 1);

  // A turn of the view by 100 degrees about the vertical puts everything behind it.
  PrepPlan back;
  back.srcAspect = back.outAspect = 16.0 / 9;
  back.stabA.act[0] = 100 * 3.14159265358979 / 180;
  back.needsGeometry = 1;
  ImgRef masked(Noise(64, 36, true, true, 4));
  PrepWarpPlan away(back, 0, 64, 36, PREP_GEOMONLY);
  // The result is not asserted: no output point maps to the source here, and the run below must
  // still deliver a complete black image.
  away.ComputeRects();
  retained = 1;
  ImgRef black(PrepWarpImage(away, masked.get(), retained, 0));
  // The source brings a mask, so the output has one too, unlike the 16-bit image above.
  ASSERT_EQ(black->MaskState(), 1);
  std::vector<float> row(64 * 3);
  std::vector<uint8_t> m(64);
  for (int y = 0; y < 36; y += 5) {
    black->GetRowFloat(0, y, 64, row.data());
    black->GetMaskRow(0, y, 64, m.data());
    for (int x = 0; x < 64; ++x) {
      EXPECT_EQ(m[x], 0);
      EXPECT_EQ(row[x * 3], 0.0f);
    }
  }

  // Float kernels: a checkerboard of 0 and 1 rings below 0 without the floor.
  ImgRef board(NewGenericFloat(32, 32, 1.0f));
  // Squares of two by two pixels alternate between 0 and 4, giving hard steps on which the
  // negative lobes of Lanczos 3 undershoot and overshoot.
  std::vector<float> b(32 * 3);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) b[x * 3] = b[x * 3 + 1] = b[x * 3 + 2] = ((x / 2 + y / 2) & 1) ? 4.0f : 0.0f;
    board->PutRowFloat(0, y, 32, b.data());
  }
  SamplerJob s(board.get(), 2);
  float lo = 1e9f, hi = -1e9f;
  // The steps 0.37 and 0.41 do not divide a pixel evenly, so the samples spread over many phases,
  // and the limits keep the six taps inside the board.
  for (double y = 4; y < 28; y += 0.37)
    for (double x = 4; x < 28; x += 0.41) {
      float o[3];
      uint8_t mm;
      ASSERT_TRUE(prepwarp::KernelF(s.job, RK_LANCZOS3, x, y, o, mm));
      lo = std::min(lo, o[0]), hi = std::max(hi, o[0]);
    }
  // Exact equality: some sample would have gone negative and was raised to 0, or fell on 0 itself,
  // and none is below it.
  EXPECT_EQ(lo, 0.0f);
  EXPECT_GT(hi, 4.0f);  // no upper clamp
}

// Float pixels of every magnitude, sign and kind (zeros, subnormals, huge
// values beside small ones, so the sums round at every tap): the vector kernels
// give the plain path's bits.
TEST(PrepWarp, KernelSumsKeepTheirBitsOnWideFloats) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
  const int W = 96, H = 54;
  ImgRef img(NewGenericFloat(W, H, 1.0f));
  std::mt19937 rng(11);
  std::vector<float> rf(W * 3);
  for (int y = 0; y < H; ++y) {
    for (auto& v : rf) {
      const uint32_t kind = rng() % 8;
      // A mantissa from 0.5 up to 1.5, scaled below by a power of two.
      const float m = static_cast<float>((rng() & 0xFFFFFF) / double(0x1000000) + 0.5);
      const float sign = (rng() & 1) ? -1.0f : 1.0f;
      // One value in eight is 0 and one in eight is scaled by 2^-140, below the smallest normal
      // float at 2^-126. The others get exponents from -120 to 119, which leaves room under the
      // float limit of 2^128 for a weighted sum.
      if (kind == 0) v = 0;
      else if (kind == 1) v = sign * std::ldexp(m, -140);  // subnormal
      else v = sign * std::ldexp(m, static_cast<int>(rng() % 240) - 120);
    }
    img->PutRowFloat(0, y, W, rf.data());
  }
  for (int32_t interp = 1; interp <= 3; ++interp) {
    PrepPlan r;
    Warped(r, 16.0 / 9, interp);
    PrepWarpPlan plan(r, 0, W, H, 0);
    ASSERT_EQ(plan.ComputeRects(), 0);
    std::vector<float> out[2];
    std::vector<uint8_t> masks[2];
    const int32_t isas[2] = {WARP_ISA_PLAIN, WARP_ISA_AVX2};
    for (int i = 0; i < 2; ++i) {
      // A fresh job for each path, since the run passes the job's output image on to the ImgRef.
      PrepWarpJob job;
      ASSERT_TRUE(PrepWarpSetUp(job, plan, img.get(), 1));
      // Set after the set-up, so it replaces the path the job would otherwise take.
      job.isa = isas[i];
      ImgRef o(PrepWarpRun(job, 0));
      std::vector<float> row(plan.outW * 3);
      std::vector<uint8_t> m(plan.outW);
      for (int y = 0; y < plan.outH; ++y) {
        o->GetRowFloat(0, y, plan.outW, row.data());
        o->GetMaskRow(0, y, plan.outW, m.data());
        out[i].insert(out[i].end(), row.begin(), row.end());
        masks[i].insert(masks[i].end(), m.begin(), m.end());
      }
    }
    ASSERT_EQ(out[0].size(), out[1].size());
    // Float addition depends on its order, so equal bits mean that both paths add the taps in the
    // same sequence. memcmp also tells -0 from 0 and can match NaNs, which == could not do.
    EXPECT_EQ(std::memcmp(out[0].data(), out[1].data(), out[0].size() * sizeof(float)), 0) << "kernel " << interp;
    EXPECT_TRUE(masks[0] == masks[1]) << "kernel " << interp;
    // Two black images would agree as well, so at least a quarter of the values must differ from
    // 0.
    int nonzero = 0;
    for (float v : out[0]) nonzero += v != 0;
    EXPECT_GT(nonzero, static_cast<int>(out[0].size() / 4)) << "kernel " << interp;
  }
}

// Every code path and worker count (1, 4 and 16) gives the same bits.
TEST(PrepWarp, PathsAndWorkersAgree) {
  ParallelTaskPool four(4), sixteen(16);
  // The null entry stands for a run without workers; the others hand their pool to PrepWarpRun.
  ParallelTaskPool* const pools[] = {nullptr, &four, &sixteen};
  // With a mask the samplers go pixel by pixel; without one, two at a time.
  for (int32_t kind = 0; kind < 16; ++kind) {
    // The bits of kind form the case: the low two are the sampler, 4 means float, and values below
    // 8 carry a mask. For example, 13 is a float image without a mask, sampled with Lanczos 2.
    const bool withMask = kind < 8, isFloat = kind & 4;
    const int32_t interp = kind & 3;
    ImgRef img(Noise(96, 54, isFloat, withMask, 5 + interp));
    PrepPlan r;
    Warped(r, 16.0 / 9, interp);
    r.roi[0] = 0.1, r.roi[2] = 0.7;
    PrepWarpPlan plan(r, 0, 96, 54, 0);
    ASSERT_EQ(plan.ComputeRects(), 0);
    std::vector<std::vector<uint16_t>> results;
    std::vector<std::vector<uint8_t>> masks;
    const int32_t isas[] = {WARP_ISA_PLAIN, WARP_ISA_SSE2, WARP_ISA_AVX2};
    for (int32_t isa : isas) {
      if (isa == WARP_ISA_AVX2 && !__builtin_cpu_supports("avx2")) continue;
      for (ParallelTaskPool* pool : pools) {
        PrepWarpJob job;
        ASSERT_TRUE(PrepWarpSetUp(job, plan, img.get(), 1));
        job.isa = isa;
        ImgRef out(PrepWarpRun(job, pool ? 1 : 0, pool));
        ASSERT_EQ(out->Wid(), plan.outW);
        std::vector<uint16_t> all;
        std::vector<uint8_t> mk;
        const int W = plan.outW;
        std::vector<float> rf(W * 3);
        std::vector<uint8_t> m(W);
        for (int y = 0; y < plan.outH; ++y) {
          if (isFloat) {
            out->GetRowFloat(0, y, W, rf.data());
            // Each float is stored as two 16-bit halves, so one vector type holds both image kinds
            // and the comparison is on bits, not on float values.
            for (float v : rf) {
              uint16_t bits[2];
              std::memcpy(bits, &v, 4);
              all.push_back(bits[0]), all.push_back(bits[1]);
            }
          } else {
            auto row = Row16(out.get(), y);
            for (int x = 0; x < W; ++x)
              for (int k = 0; k < 3; ++k) all.push_back(row[x * 4 + k]);
          }
          // The mask is read for images without one as well, so the paths must agree on that
          // answer too.
          out->GetMaskRow(0, y, W, m.data());
          mk.insert(mk.end(), m.begin(), m.end());
        }
        results.push_back(all);
        masks.push_back(mk);
      }
    }
    // Run 0 is the plain path without a pool, and the others are measured against it.
    for (size_t i = 1; i < results.size(); ++i) {
      EXPECT_TRUE(results[i] == results[0]) << "mask " << withMask << " float " << isFloat << " kernel " << interp
                                            << " run " << i;
      EXPECT_TRUE(masks[i] == masks[0]) << "mask " << withMask << " float " << isFloat << " kernel " << interp
                                        << " run " << i;
    }
    // Pixels outside the region of interest are the view's black.
    EXPECT_EQ(masks[0][10 * plan.outW + 0], 0);
    // The region's left edge is at 0.1 - 0.7 = -0.6. On the 99 output columns (96 + 3 of padding)
    // that is about column 20, so column 0 checked above lies well outside.
    EXPECT_GT(plan.outRect[0], 0);
  }
}

// The stage's row map against the plan's exact map at every pixel: within the
// tolerance, failing where the plan fails. Plans with a strong lens, the
// application order, lens only, an 8-bit plane (no block of its own) and a 360
// VR seam (which no line spans).
TEST(PrepWarp, RowMapWithinTolerance) {
  struct Case {
    const char* what;
    double distort, scale;
    int32_t preApply, flags, vrMode, outW;
  };
  // The columns are distortion, scale, order, flags, 360 VR mode and output width, where 0 means
  // that no output size is set. They replace the lens that Warped filled in; its padding and zoom
  // stay.
  const Case cases[] = {{"strong lens", -0.2, 1.08, 0, 0, 0, 0},   {"lens and output size", 0.1, 1.3, 0, 0, 0, 1280},
                        {"application order", -0.08, 1.0, 1, 0, 0, 0}, {"lens only", -0.12, 1.0, 0, PREP_LENSONLY, 0, 0},
                        {"360 VR", 0, 1.0, 0, 0, 1, 0},              {"360 VR view", 0, 1.0, 0, 0, 2, 0}};
  const int w = 1920, h = 1080;
  ImgRef img(NewGeneric24(w, h));
  for (const Case& c : cases) {
    PrepPlan r;
    Warped(r, double(w) / h, 1);
    r.distort = c.distort, r.scale = c.scale, r.preApply = c.preApply, r.vrMode = c.vrMode;
    r.stabA.fixRotation = 0.3, r.stabA.fixFov = 1.2;
    if (c.outW) r.outWidth = c.outW, r.outHeight = c.outW * 9 / 16;
    PrepWarpPlan plan(r, 0, w, h, c.flags);
    plan.ComputeRects();
    PrepWarpJob job;
    ASSERT_TRUE(PrepWarpSetUp(job, plan, img.get(), 1)) << c.what;
    // The region is left, top, right, bottom with exclusive ends. MapRow and MapExact both take
    // positions counted from its top left corner, not from the image's.
    const int32_t rw = job.region[2] - job.region[0], rh = job.region[3] - job.region[1];
    std::vector<double> sx(rw), sy(rw);
    std::vector<uint8_t> ok(rw);
    double worst = 0;
    int mapped = 0;
    // 37 is odd, so the rows visited drift through the offsets of any block whose height is a
    // power of two, and do not keep meeting the same one.
    for (int32_t y = 0; y < rh; y += 37) {
      prepwarp::MapRow(job, y, sx.data(), sy.data(), ok.data());
      for (int32_t x = 0; x < rw; ++x) {
        double ex, ey;
        const bool eok = prepwarp::MapExact(job, x, y, ex, ey);
        // Failure has to agree exactly: a pixel wrongly filled or left out would show at the
        // border of the view, whatever the tolerance.
        ASSERT_EQ(ok[x] != 0, eok) << c.what << " " << x << "," << y;
        if (!eok) continue;
        ++mapped;
        worst = std::max({worst, std::fabs(sx[x] - ex), std::fabs(sy[x] - ey)});
      }
    }
    EXPECT_LE(worst, kWarpMapTolerance) << c.what;
    // About 30 rows are visited, and ten rows' worth of pixels must map, so that the worst error
    // rests on real samples.
    EXPECT_GT(mapped, rw * 10) << c.what;
    // The job was set up but not run, so its output is still this test's to release.
    job.output->Release();
  }
}

#if ZV_HAVE_OPENCV
// Bilinear against cv::remap fed the plan's map (positions on OpenCV's 1/32
// grid), replicated edges inside the one-pixel band, background beyond.
TEST(PrepWarp, BilinearMatchesRemap) {
  const int w = 80, h = 45;
  for (bool isFloat : {false, true}) {
    ImgRef img(Noise(w, h, isFloat, false, 9));
    // This job has a neutral plan and serves for its sampler alone; the positions come from the
    // warped plan below.
    SamplerJob s(img.get(), 0);
    cv::Mat src(h, w, isFloat ? CV_32FC3 : CV_16UC3);
    for (int y = 0; y < h; ++y) {
      if (isFloat) {
        img->GetRowFloat(0, y, w, src.ptr<float>(y));
      } else {
        auto row = Row16(img.get(), y);
        for (int x = 0; x < w; ++x)
          for (int k = 0; k < 3; ++k) src.ptr<uint16_t>(y)[x * 3 + k] = row[x * 4 + k];
      }
    }
    PrepPlan r;
    Warped(r, double(w) / h, 0);
    // Shrinking to 0.8 makes the output look past the source's edges.
    r.stabA.fixScale = 0.8;  // shows the band and the background
    PrepWarpPlan plan(r, 0, w, h, 0);
    cv::Mat mapx(h, w, CV_32F), mapy(h, w, CV_32F);
    int band = 0, outside = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double o[2] = {double(x), double(y)};
        double p[2];
        ASSERT_EQ(plan.OutPixToSrcPix(o, p), 1);
        // remap itself rounds positions to 1/32 of a pixel. Rounding them beforehand means both
        // sides interpolate at the same place, and the comparison measures the blend alone.
        mapx.at<float>(y, x) = static_cast<float>(std::rint(p[0] * 32) / 32);
        mapy.at<float>(y, x) = static_cast<float>(std::rint(p[1] * 32) / 32);
      }
    cv::Mat ref;
    cv::remap(src, ref, mapx, mapy, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Read back from the maps, not recomputed, so the sampler sees the very floats that remap
        // was given.
        const double px = mapx.at<float>(y, x), py = mapy.at<float>(y, x);
        // remap replicates edges without limit, while the sampler stops one pixel out. So only
        // positions from -1 up to the size are compared, and beyond them the sampler must report a
        // miss.
        const bool in = px >= -1 && py >= -1 && px < w && py < h;
        const bool inner = px >= 0 && py >= 0 && px <= w - 1 && py <= h - 1;
        band += in && !inner;
        outside += !in;
        for (int k = 0; k < 3; ++k) {
          if (isFloat) {
            float o[3];
            uint8_t m;
            ASSERT_EQ(prepwarp::BilinearF(s.job, px, py, o, m), in);
            if (in) EXPECT_NEAR(o[k], ref.ptr<float>(y)[x * 3 + k], 1e-5) << x << "," << y;
          } else {
            uint16_t o[4];
            ASSERT_EQ(prepwarp::Bilinear16(s.job, px, py, o, true), in);
            if (in) EXPECT_NEAR(o[k], ref.ptr<uint16_t>(y)[x * 3 + k], 1) << x << "," << y;
          }
        }
      }
    // Proof that the zoom did expose the border band and the background; otherwise those branches
    // could go untested.
    EXPECT_GT(band, 10);
    EXPECT_GT(outside, 10);
  }
}
#endif

// The three kernels against a numpy resampler built from the kernel formulas:
// weights at 1/64-pixel phases normalised per entry, the 16-bit ones rounded to
// 1/16384 with the remainder on the largest central tap, edges clamped.
TEST(PrepWarp, KernelsMatchNumpy) {
  const int w = 40, h = 30;
  ImgRef img(Noise(w, h, false, false, 21));
  ImgRef imgF(Noise(w, h, true, false, 22));
  TempDir dir;
  const std::string pix = dir.File("pix.bin"), pos = dir.File("pos.bin"), out = dir.File("out.bin");
  {
    // The 16-bit rows come first with four values a pixel, width * height * 8 bytes in all, and
    // the float rows with three values follow. The script splits the file at that offset.
    FILE* f = std::fopen(pix.c_str(), "wb");
    for (int y = 0; y < h; ++y) {
      auto row = Row16(img.get(), y);
      std::fwrite(row.data(), 2, row.size(), f);
    }
    std::vector<float> rf(w * 3);
    for (int y = 0; y < h; ++y) {
      imgF->GetRowFloat(0, y, w, rf.data());
      std::fwrite(rf.data(), 4, rf.size(), f);
    }
    std::fclose(f);
  }
  std::mt19937 rng(23);
  // Positions go up to 1.5 pixels outside the first pixel centre, so part of them depend on taps
  // clamped to the edge.
  std::uniform_real_distribution<double> ux(-1.5, w + 0.5), uy(-1.5, h + 0.5);
  std::vector<double> P;
  for (int i = 0; i < 600; ++i) P.push_back(ux(rng)), P.push_back(uy(rng));
  {
    FILE* f = std::fopen(pos.c_str(), "wb");
    std::fwrite(P.data(), 8, P.size(), f);
    std::fclose(f);
  }
  // A position is rounded to 1/64 pixel and split: 2.3 becomes 147, which is column 2 and phase
  // 19. The taps start one column before that, or two for the six-tap kernel. The fixed weights
  // must add up to 16384, so that the shift by 14 returns a flat area unchanged.
  const std::string script = R"PY(
import sys, numpy as np
W, H = int(sys.argv[4]), int(sys.argv[5])
raw = open(sys.argv[1], 'rb').read()
p16 = np.frombuffer(raw[:W*H*8], dtype=np.uint16).reshape(H, W, 4).astype(np.int64)
pf = np.frombuffer(raw[W*H*8:], dtype=np.float32).reshape(H, W, 3).astype(np.float64)
P = np.fromfile(sys.argv[2], dtype=np.float64).reshape(-1, 2)
def K(kind, d):
    d = abs(d)
    if kind == 0 or kind == 1:
        a = 2.0 if kind == 0 else 3.0
        if d == 0: return 1.0
        if d >= a: return 0.0
        return np.sin(np.pi*d)*np.sin(np.pi*d/a)*a/(np.pi**2*d*d)
    if d < 1: return (7*d**3 - 12*d**2 + 16.0/3)/6
    if d < 2: return (-7.0/3*d**3 + 12*d**2 - 20*d + 32.0/3)/6
    return 0.0
def weights(kind, px, py):
    n = 6 if kind == 1 else 4
    back = 2 if n == 6 else 1
    wx = np.array([K(kind, k - back - px/64.0) for k in range(n)])
    wy = np.array([K(kind, k - back - py/64.0) for k in range(n)])
    w = np.outer(wy, wx)
    return w / w.sum(), n, back
def fixed(w, n):
    q = np.rint(w * 16384).astype(np.int64)
    c = [n//2 - 1, n//2]
    cen = [(i, j) for i in c for j in c]
    best = max(cen, key=lambda ij: w[ij])
    q[best] += 16384 - q.sum()
    return q
res = []
for kind in range(3):
    for (x, y) in P:
        cx, cy = int(np.rint(x*64)), int(np.rint(y*64))
        w, n, back = weights(kind, cx & 63, cy & 63)
        q = fixed(w, n)
        far = -192 if n == 6 else -128
        c0, r0 = (cx >> 6) - back, (cy >> 6) - back
        if cx < far or cy < far or c0 >= W or r0 >= H:
            res.append([-1]*6); continue
        cols = np.clip(np.arange(c0, c0+n), 0, W-1); rows = np.clip(np.arange(r0, r0+n), 0, H-1)
        t16 = p16[np.ix_(rows, cols)][:, :, :3]; tf = pf[np.ix_(rows, cols)]
        s16 = [min(max(int((q * t16[:, :, k]).sum()) >> 14, 0), 65535) for k in range(3)]
        sf = [max((w * tf[:, :, k]).sum(), 0.0) for k in range(3)]
        res.append(s16 + sf)
np.array(res, dtype=np.float64).tofile(sys.argv[3])
)PY";
  int status = 0;
  RunPythonWith("/usr/bin/python3", script,
                pix + " " + pos + " " + out + " " + std::to_string(w) + " " + std::to_string(h), &status);
  ASSERT_EQ(status, 0);
  // For each kernel and position there are six doubles: three 16-bit channels, then three float
  // channels.
  std::vector<double> ref(3 * 600 * 6);
  {
    FILE* f = std::fopen(out.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fread(ref.data(), 8, ref.size(), f), ref.size());
    std::fclose(f);
  }
  const int32_t kernels[] = {RK_LANCZOS2, RK_LANCZOS3, RK_MITCHELL2};
  for (int k = 0; k < 3; ++k) {
    // The kernels are numbered from 0 here and in the script, but interp 0 is bilinear, hence k +
    // 1.
    SamplerJob s(img.get(), k + 1), sf(imgF.get(), k + 1);
    int hits = 0;
    for (int i = 0; i < 600; ++i) {
      const double* e = &ref[(k * 600 + i) * 6];
      uint16_t o[4];
      float of[3];
      uint8_t m;
      const bool hit = prepwarp::Kernel16(s.job, kernels[k], P[2 * i], P[2 * i + 1], o, WARP_ISA_PLAIN);
      // The script marks a miss with -1. Real results are clamped at 0 or above, so the sign of
      // the first value is enough to tell them apart.
      ASSERT_EQ(hit, e[0] >= 0) << k << " " << P[2 * i] << "," << P[2 * i + 1];
      ASSERT_EQ(prepwarp::KernelF(sf.job, kernels[k], P[2 * i], P[2 * i + 1], of, m), hit);
      if (!hit) continue;
      ++hits;
      for (int c = 0; c < 3; ++c) {
        // The 16-bit path may differ by one step; the float path, which has no rounded weights, is
        // held to 1e-5.
        EXPECT_NEAR(o[c], e[c], 1) << "kernel " << k << " sample " << i;
        EXPECT_NEAR(of[c], e[3 + c], 1e-5) << "kernel " << k << " sample " << i;
      }
    }
    EXPECT_GT(hits, 500);
  }
}

}  // namespace

namespace {

// A sanity check against ImageMagick: a stabiliser turn and zoom of a smooth
// 16-bit picture against "-distort SRT" of the same turn and scale about the
// centre, compared away from the borders by PSNR.
TEST(PrepWarp, RotationScaleNearImageMagick) {
  if (std::system("convert -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no ImageMagick";
  const int w = 160, h = 120;
  ImgRef img(NewGeneric48(w, h));
  std::vector<uint16_t> row(w * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      row[x * 4] = static_cast<uint16_t>(32767 + 30000 * std::sin(x * 0.11) * std::cos(y * 0.07));
      row[x * 4 + 1] = static_cast<uint16_t>(32767 + 30000 * std::sin((x + y) * 0.05));
      row[x * 4 + 2] = static_cast<uint16_t>(400 * x + 100 * y);
    }
    img->PutRow16(0, y, w, row.data());
  }
  PrepPlan r;
  r.srcAspect = r.outAspect = double(w) / h;
  r.interp = 0;
  r.stabA.fixRotation = 0.2;
  r.stabA.fixScale = 1.15;
  r.needsGeometry = 1;
  PrepWarpPlan plan(r, 0, w, h, 0);
  ASSERT_EQ(plan.ComputeRects(), 0);
  // The turn and scale of the plan in pixels, read off a mapped point.
  const double c[2] = {(w - 1) / 2.0, (h - 1) / 2.0}, e[2] = {c[0] + 40, c[1]};
  double oc[2], oe[2], nc[2], ne[2];
  // The second point is 40 pixels right of the centre: 40 * 2 / 160 = 0.5, which is 80.0 / w.
  const double nC[2] = {0, 0}, nE[2] = {80.0 / w, 0};
  ASSERT_EQ(plan.MapPoint(WARP_STAB, nC, nc), 1);
  ASSERT_EQ(plan.MapPoint(WARP_STAB, nE, ne), 1);
  oc[0] = (nc[0] + 1) * w / 2 - 0.5, oc[1] = (nc[1] + 1) * h / 2 - 0.5;
  oe[0] = (ne[0] + 1) * w / 2 - 0.5, oe[1] = (ne[1] + 1) * h / 2 - 0.5;
  // The scale and angle come from where the plan sends the two points, not from fixScale and
  // fixRotation, so the sign and direction conventions of the two programs need not match.
  const double scale = std::hypot(oe[0] - oc[0], oe[1] - oc[1]) / 40;
  const double angle = std::atan2(oe[1] - oc[1], oe[0] - oc[0]) * 180 / 3.14159265358979323846;
  (void)e;
  int32_t retained = 1;
  ImgRef out(PrepWarpImage(plan, img.get(), retained, 0));
  TempDir dir;
  const std::string in = dir.File("in.ppm"), ref = dir.File("ref.ppm");
  {
    FILE* f = std::fopen(in.c_str(), "wb");
    // A PPM with a maximum of 65535 stores two bytes per channel, high byte first, so each value
    // is split by hand, whatever the machine's byte order.
    std::fprintf(f, "P6\n%d %d\n65535\n", w, h);
    for (int y = 0; y < h; ++y) {
      const auto v = Row16(img.get(), y);
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < 3; ++k) {
          const unsigned char be[2] = {static_cast<unsigned char>(v[x * 4 + k] >> 8),
                                       static_cast<unsigned char>(v[x * 4 + k] & 255)};
          std::fwrite(be, 1, 2, f);
        }
    }
    std::fclose(f);
  }
  char cmd[1024];
  // The SRT arguments are the old centre, scale, angle in degrees and new centre. ImageMagick puts
  // pixel centres at half coordinates while the plan's pixels have them at whole ones, hence the
  // added 0.5.
  std::snprintf(cmd, sizeof cmd,
                "convert '%s' -filter point -interpolate bilinear -virtual-pixel black -distort SRT "
                "'%.6f,%.6f %.9f %.9f %.6f,%.6f' -depth 16 '%s'",
                in.c_str(), c[0] + 0.5, c[1] + 0.5, scale, angle, oc[0] + 0.5, oc[1] + 0.5, ref.c_str());
  ASSERT_EQ(std::system(cmd), 0) << cmd;
  FILE* f = std::fopen(ref.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  int rw = 0, rh = 0, mx = 0;
  ASSERT_EQ(std::fscanf(f, "P6 %d %d %d", &rw, &rh, &mx), 3);
  // Exactly one whitespace byte separates the header from the pixels. Reading it with fscanf could
  // also swallow pixel bytes that look like spaces.
  std::fgetc(f);
  ASSERT_EQ(rw, w);
  ASSERT_EQ(rh, h);
  std::vector<unsigned char> data(static_cast<size_t>(w) * h * 6);
  ASSERT_EQ(std::fread(data.data(), 1, data.size(), f), data.size());
  std::fclose(f);
  double se = 0;
  int n = 0;
  // A margin of 20 pixels is left out, because the two programs treat the picture's borders
  // differently.
  for (int y = 20; y < h - 20; ++y) {
    const auto v = Row16(out.get(), y);
    for (int x = 20; x < w - 20; ++x)
      for (int k = 0; k < 3; ++k) {
        const size_t i = (static_cast<size_t>(y) * w + x) * 3 + k;
        const double d = double(v[x * 4 + k]) - (data[2 * i] * 256 + data[2 * i + 1]);
        se += d * d;
        ++n;
      }
  }
  // PSNR against the 16-bit peak: 45 dB allows a root mean square error of about 369 out of 65535.
  // Identical pictures give infinity, which passes.
  const double psnr = 10 * std::log10(65535.0 * 65535.0 / (se / n));
  EXPECT_GT(psnr, 45) << "scale " << scale << " angle " << angle;
}

}  // namespace
