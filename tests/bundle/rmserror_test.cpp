#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "bundle/bundlestep.h"
#include "bundle/crank.h"
#include "bundle/solvekit.h"
#include "foundation/cpufeat.h"
#include "foundation/parallel.h"

namespace {

GenScene Exact(uint32_t seed) {
  GenOptions o;
  o.frames = 8;
  o.trackers = 6;
  o.noise = 0.0;
  return MakeScene(seed, o);
}

}  // namespace

TEST(RmsError, OnePixelInUOrVGivesOneHpix) {
  for (int axis : {0, 1}) {
    SCOPED_TRACE(axis ? "v" : "u");
    GenScene s = Exact(1);
    Crank& c = *s.crank;
    c.BuildLayout();
    const CrankLens& L = *c.lens[0];
    const double base = c.RmsError(0);
    EXPECT_LT(c.obj[0]->rmsErr, 1e-3);
    // One pixel of the image's width, and one of its height (v runs over the height).
    const double du = 2.0 / L.shotW, dv = 2.0 * L.shotAspectRaw / L.shotW;
    for (auto& t : c.obj[0]->trks)
      for (auto& k : t->keys) {
        if (axis == 0) k.u += static_cast<float>(du);
        else k.v += static_cast<float>(dv);
      }
    (void)base;
    for (ParallelTaskPool* pool : {static_cast<ParallelTaskPool*>(nullptr), new ParallelTaskPool(3)}) {
      c.UsePool(pool);
      c.RmsError(0);
      EXPECT_NEAR(c.obj[0]->rmsErr, 1.0, 2e-3);
      c.UsePool(nullptr);
      delete pool;
    }
  }
}

TEST(RmsError, WeightlessKeysGiveZero) {
  GenScene s = Exact(2);
  Crank& c = *s.crank;
  for (auto& t : c.obj[0]->trks)
    for (auto& k : t->keys) k.w = 0.0f;
  c.BuildLayout();
  EXPECT_EQ(c.RmsError(1), 0.0);
  EXPECT_EQ(c.obj[0]->rmsErr, 0.0);
  for (auto& t : c.obj[0]->trks) EXPECT_EQ(t->trkRms, 0.0);
}

TEST(RmsError, WeightedAndPlainAgreePerObjectAndPoolsAgree) {
  GenOptions o;
  o.frames = 12;
  o.trackers = 10;
  o.movingObject = true;
  o.lensFlags = 0x3;
  o.quadratic = -0.02;
  GenScene s = MakeScene(3, o);
  Crank& c = *s.crank;
  c.BuildLayout();
  const double plain = c.RmsError(0);
  const double a0 = c.obj[0]->rmsErr, a1 = c.obj[1]->rmsErr;
  const double weighted = c.RmsError(1);
  EXPECT_NEAR(c.obj[0]->rmsErr, a0, 1e-12 * a0);
  EXPECT_NEAR(c.obj[1]->rmsErr, a1, 1e-12 * a1);
  ParallelTaskPool pool(4);
  c.UsePool(&pool);
  EXPECT_NEAR(c.RmsError(1), weighted, 1e-12 * weighted);
  EXPECT_NEAR(c.RmsError(0), plain, 1e-12 * plain);
  c.UsePool(nullptr);
}

// With blur weighting on, an error counts less along the tracker's image
// motion past blurSpeedPx[0] pixels a frame and across it past [1]: a key moved
// one pixel in u costs |M (1, 0)| pixels, M = b I + (a - b) e e^T with e the
// direction of the mean step to the neighbouring keys, a = 1 / sqrt(1 + (s /
// along)^4), b the same across, s the mean step's length in pixels.
TEST(RmsError, BlurWeightingCountsErrorsAlongTheMotionLess) {
  GenOptions opt;
  opt.frames = 12;
  opt.trackers = 10;
  opt.noise = 0.0;
  opt.gapRate = 0.0;
  GenScene s = MakeScene(4, opt);
  Crank& c = *s.crank;
  c.BuildLayout();
  CrankObj& o = *c.obj[0];
  const CrankLens& L = *c.lens[0];
  const double hw = 0.5 * L.shotW, hh = hw / L.shotAspectRaw;
  // Image speeds (pixels a frame) and directions of every key, from the keys.
  std::vector<double> speeds;
  auto step = [&](const CrankTrk& t, int32_t f, double& s, double& ex, double& ey) {
    double su = 0, sv = 0;
    int n = 0;
    s = 0;
    for (int32_t g : {f - 1, f + 1}) {
      if (g < 0 || g >= t.nkeys || t.keys[g].w == 0.0f) continue;
      const double sign = g < f ? -1.0 : 1.0;
      const double du = sign * (double(t.keys[g].u) - t.keys[f].u) * hw, dv = sign * (double(t.keys[g].v) - t.keys[f].v) * hh;
      su += du, sv += dv, s += std::hypot(du, dv), ++n;
    }
    if (n == 0) return false;
    s /= n, ex = su / std::hypot(su, sv), ey = sv / std::hypot(su, sv);
    return true;
  };
  for (auto& t : o.trks)
    for (int32_t f = 0; f < t->nkeys; ++f)
      if (double sp, ex, ey; t->keys[f].w != 0.0f && step(*t, f, sp, ex, ey)) speeds.push_back(sp);
  ASSERT_FALSE(speeds.empty());
  std::nth_element(speeds.begin(), speeds.begin() + speeds.size() / 2, speeds.end());
  const double median = speeds[speeds.size() / 2], along = median, across = 2 * median;
  // Every key one pixel to the right: the steps between keys stay as they were.
  for (auto& t : o.trks)
    for (auto& k : t->keys) k.u += static_cast<float>(1.0 / hw);
  double e2 = 0, w2 = 0;
  for (auto& t : o.trks)
    for (int32_t f = 0; f < t->nkeys; ++f) {
      const double w = t->keys[f].w;
      if (w == 0.0) continue;
      double sp = 0, ex = 1, ey = 0, a = 1, b = 1;
      if (step(*t, f, sp, ex, ey)) a = 1 / std::sqrt(1 + std::pow(sp / along, 4)), b = 1 / std::sqrt(1 + std::pow(sp / across, 4));
      const double m00 = b + (a - b) * ex * ex, m01 = (a - b) * ex * ey;
      e2 += w * w * (m00 * m00 + m01 * m01), w2 += w * w;
    }
  const double expected = std::sqrt(e2 / w2);
  EXPECT_LT(expected, 0.9);
  c.RmsError(0);
  EXPECT_NEAR(o.rmsErr, 1.0, 2e-3);
  o.blurSpeedPx[0] = along, o.blurSpeedPx[1] = across;
  c.RmsError(0);
  EXPECT_NEAR(o.rmsErr, expected, 2e-3);
}

// The error sums are the same bits on the 512-bit, 256-bit and plain paths
// (the common form's terms in lanes of eight, four, or key by key), serial
// and pooled, weighted or not, per tracker and in total: every lens
// calculator, far trackers, a moving object beside the camera.
TEST(RmsError, EveryProcessorPathGivesTheSameBits) {
  const uint32_t saved = CpuFeatures;
  const uint32_t wide = CPU_AVX512F | CPU_AVX512DQ | CPU_AVX512BW | CPU_AVX512VL;
  const uint32_t paths[] = {saved, saved & ~wide, saved & ~(wide | CPU_AVX | CPU_AVX2 | CPU_FMA)};
  for (int32_t flags : {0, 0x1, 0x3}) {
    SCOPED_TRACE(flags);
    GenOptions o;
    o.frames = 20, o.trackers = 21, o.lensFlags = flags, o.quadratic = 0.02, o.cubic = -0.01;
    o.movingObject = flags == 0x3;
    o.noise = 2e-3;
    GenScene s = MakeScene(8, o);
    Crank& c = *s.crank;
    for (int32_t k = 0; k < c.obj[0]->ntrks; k += 4) c.obj[0]->trks[k]->isFar = 1;
    c.BuildLayout();
    ParallelTaskPool pool(3);
    for (ParallelTaskPool* p : {static_cast<ParallelTaskPool*>(nullptr), &pool}) {
      c.UsePool(p);
      for (int32_t weighted : {0, 1}) {
        std::vector<double> first;
        for (uint32_t path : paths) {
          CpuFeatures = path;
          std::vector<double> bits = {c.RmsError(weighted)};
          CpuFeatures = saved;
          for (auto& ob : c.obj) {
            bits.push_back(ob->rmsErr);
            for (auto& t : ob->trks) bits.push_back(t->trkRms), bits.push_back(t->trkWeightSum);
          }
          if (first.empty()) {
            first = bits;
            EXPECT_GT(first[0], 0.0);
            continue;
          }
          ASSERT_EQ(bits.size(), first.size());
          EXPECT_EQ(std::memcmp(bits.data(), first.data(), sizeof(double) * bits.size()), 0)
              << path << (p ? " pooled" : " serial") << " weighted " << weighted;
        }
      }
      c.UsePool(nullptr);
    }
  }
}

