/*
 * Checks the float row kernels against their plain counterparts, comparing bytes rather than
 * values where the results must be identical. Seeded noise feeds both versions the same input, so
 * a mismatch repeats from run to run. The denoise row test works on padded rows with guard pixels
 * at both ends, and the last test runs the whole blur and denoise passes twice, first with the
 * processor features as found and then with the AVX bits cleared. FeatureMask does that clearing
 * through CpuFeatures and puts the old value back when its scope ends.
 */
#include "imaging/floatkern.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "foundation/cpufeat.h"
#include "imaging/denoise.h"
#include "imaging/image.h"
#include "imaging/lumablur.h"

namespace {

// Clears processor features for the life of the object.
struct FeatureMask {
  // Initialised before the constructor body runs, so it holds the features from before the
  // clearing.
  uint32_t saved = CheckCpuFeatures();
  explicit FeatureMask(uint32_t clear) { CpuFeatures = saved & ~clear; }
  ~FeatureMask() { CpuFeatures = saved; }
};

std::vector<float> Noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-2.0f, 2.0f);
  std::vector<float> v(n);
  for (float& x : v) x = d(rng);
  return v;
}

const int kSizes[] = {0, 1, 2, 3, 7, 8, 15, 16, 17, 31, 32, 33, 97, 1000};

TEST(FloatKernels, ArrayKernelsMatchPlainBitForBit) {
  for (int n : kSizes)
    for (int off = 0; off < 4; ++off) {
      // The 8 spare floats leave room for offsets up to 3. Target and source start at off and 3 -
      // off, pairs such as 0/3 and 1/2, so the two never share an offset.
      const auto q = Noise(n + 8, n), r = Noise(n + 8, n + 1), p0 = Noise(n + 8, n + 2);
      auto run = [&](auto vec, auto plain) {
        std::vector<float> a = p0, b = p0;
        vec(a.data() + off, q.data() + (3 - off), r.data() + off);
        plain(b.data() + off, q.data() + (3 - off), r.data() + off);
        // Comparing the whole vectors, not just the n results, also catches a kernel that writes
        // before off or past off + n.
        EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(float))) << "n " << n << " off " << off;
      };
      const float x = 0.37f;
      run([&](float* p, const float* s, const float*) { AvxScaleF(p, x, s, n); },
          [&](float* p, const float* s, const float*) { ScaleFPlain(p, x, s, n); });
      run([&](float* p, const float* s, const float*) { AvxAxpyF(p, x, s, n); },
          [&](float* p, const float* s, const float*) { AxpyFPlain(p, x, s, n); });
      run([&](float* p, const float* s, const float* t) { AvxScaleSumF(p, x, s, t, n); },
          [&](float* p, const float* s, const float* t) { ScaleSumFPlain(p, x, s, t, n); });
      run([&](float* p, const float* s, const float* t) { AvxAxpySumF(p, x, s, t, n); },
          [&](float* p, const float* s, const float* t) { AxpySumFPlain(p, x, s, t, n); });
    }
}

TEST(FloatKernels, PlainFormsFollowTheirFormulas) {
  float p[3] = {1, 2, 3};
  const float q[3] = {4, 5, 6}, r[3] = {1, 1, 1};
  AxpyFPlain(p, 2.0f, q, 3);
  EXPECT_EQ(p[0], 9.0f);
  EXPECT_EQ(p[2], 15.0f);
  AxpySumFPlain(p, 0.5f, q, r, 3);
  EXPECT_EQ(p[1], 15.0f);  // 12 + 0.5 * 6
  // This form overwrites its target: p[2] was 18.5 and becomes 2 * (6 + 1) = 14.
  ScaleSumFPlain(p, 2.0f, q, r, 3);
  EXPECT_EQ(p[2], 14.0f);
}

// A padded working row: samples from float 8, with room for whole vectors.
struct PaddedRow {
  std::unique_ptr<float, FloatsDeleter> mem;
  float* s;
  // Of the 32 extra floats, 8 lie before s and the rest behind the samples. The member order
  // matters, since s is computed from mem.
  PaddedRow(int n, uint32_t seed) : mem(AllocFloats(RoundUp8(n) + 32)), s(mem.get() + 8) {
    const auto v = Noise(n, seed);
    std::memcpy(s, v.data(), n * sizeof(float));
    // Repeats the first pixel in s[-3..-1] and the last in s[n..n+2], so a filter can read a
    // neighbour pixel at either end. Rows shorter than one pixel have nothing to repeat.
    for (int c = 0; c < 3 && n >= 3; ++c) {
      s[c - 3] = s[c];
      s[n + c] = s[n - 3 + c];
    }
  }
};

TEST(FloatKernels, DenoiseRowVectorMatchesPlain) {
  for (int px : {1, 2, 3, 5, 11, 16, 33, 100}) {
    const int n = 3 * px;
    PaddedRow up(n, 1), cur(n, 2), down(n, 3), ref(n, 4);
    PaddedRow a(n, 5), b(n, 5);
    for (double step : {static_cast<double>(0.6f), 0.8}) {
      const double ma = DenoiseRowAvx(up.s, cur.s, down.s, n, ref.s, 0.75f, step, a.s);
      const double mb = DenoiseRowPlain(up.s, cur.s, down.s, n, ref.s, 0.75f, step, b.s);
      EXPECT_EQ(ma, mb) << n;
      // Both targets were filled from seed 5, so floats that neither kernel writes also match. The
      // range covers the 3 guard floats at each end.
      EXPECT_EQ(0, std::memcmp(a.s - 3, b.s - 3, (n + 6) * sizeof(float))) << n;
      // The ends repeat the first and last pixel.
      EXPECT_EQ(a.s[-3], a.s[0]);
      EXPECT_EQ(a.s[n + 2], a.s[n - 1]);
      // One sample from the formula, in double (float rounding apart).
      const int i = n / 2;
      // Neighbours in the row are 3 floats away, the same channel of the next pixel. With one
      // pixel, n is 3 and i is 1, so cur.s[-2] and cur.s[4] are guards equal to cur.s[1].
      const double u = cur.s[i], sum = up.s[i] + down.s[i] + cur.s[i - 3] + cur.s[i + 3];
      const double t = ((4 * u - sum) * 0.75 + (u - ref.s[i])) * step / 4.0;
      EXPECT_NEAR(a.s[i], u - t, 1e-5);
    }
    // Even with the AVX bits cleared the Avx entry point must give the plain result. The mask ends
    // with this pass of the loop, so the next width starts with full features.
    FeatureMask noAvx(CPU_AVX | CPU_AVX2);
    PaddedRow c(n, 5);
    const double mc = DenoiseRowAvx(up.s, cur.s, down.s, n, ref.s, 0.75f, 0.8, c.s);
    const double mb = DenoiseRowPlain(up.s, cur.s, down.s, n, ref.s, 0.75f, 0.8, b.s);
    EXPECT_EQ(mc, mb);
    EXPECT_EQ(0, std::memcmp(c.s - 3, b.s - 3, (n + 6) * sizeof(float)));
  }
}

TEST(FloatKernels, AllocFloatsIsAlignedAndZeroed) {
  for (int n : {0, 1, 17, 1000}) {
    std::unique_ptr<float, FloatsDeleter> p(AllocFloats(n));
    ASSERT_TRUE(p);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p.get()) % 64, 0u);
    // The zeroed part runs to the next multiple of 16 floats: for n = 17 it is 32 floats.
    for (int i = 0; i < ((n + 15) & ~15); ++i) ASSERT_EQ(p.get()[i], 0.0f);
  }
  EXPECT_EQ(AllocFloats(-1), nullptr);
}

// The whole passes give the same bits with the vector kernels masked off.
TEST(FloatKernels, BlurAndDenoisePathsAgree) {
  for (int w : {1, 7, 45}) {
    ImgBuffer* img = NewGenericFloat(w, 19, 1.0f);
    const auto noise = Noise(3 * static_cast<size_t>(w), w);
    for (int y = 0; y < 19; ++y) img->PutRowFloat(0, y, w, noise.data());
    auto pixels = [](ImgBuffer* b) {
      std::vector<float> v(3 * static_cast<size_t>(b->Wid()) * b->Hei());
      for (int y = 0; y < b->Hei(); ++y) b->GetRowFloat(0, y, b->Wid(), v.data() + 3 * static_cast<size_t>(y) * b->Wid());
      return v;
    };
    auto both = [&] {
      ImgBuffer* a = BlurLumaChroma(img, 1.2, 2.4, 1.5, 1);
      ImgBuffer* b = DenoiseImage(img, 1.5, 0, 1);
      auto r = std::make_pair(pixels(a), pixels(b));
      a->Release();
      b->Release();
      return r;
    };
    // Must run before the mask below is built, otherwise both results would come from the masked
    // paths.
    const auto vec = both();
    FeatureMask plain(CPU_AVX | CPU_AVX2);
    const auto ref = both();
    EXPECT_EQ(0, std::memcmp(vec.first.data(), ref.first.data(), vec.first.size() * sizeof(float))) << w;
    EXPECT_EQ(0, std::memcmp(vec.second.data(), ref.second.data(), vec.second.size() * sizeof(float))) << w;
    img->Release();
  }
}

}  // namespace
