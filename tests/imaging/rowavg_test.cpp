/*
 * Checks row averaging, 1-2-1 weighted reduction and BGR-to-quad conversion against formulas
 * written out in the tests. Both tests run their sizes twice, with the processor's own feature
 * flags and with the SSSE3 bit cleared in the global CpuFeatures, so a kernel that consults the
 * flag takes both routes. The flags outlive a test, so the saved value goes back at the end.
 */
#include "imaging/rowavg.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "foundation/cpufeat.h"

namespace {

// Every kernel against its per-value formula on random rows of several
// lengths, including the largest values.
TEST(RowAverage, KernelsMatchTheirFormulas) {
  std::mt19937 rng(5);
  const uint32_t saved = CpuFeatures;
  for (uint32_t features : {saved, saved & ~uint32_t{CPU_SSSE3}})
  for (int n : {0, 1, 2, 3, 7, 8, 9, 16, 33}) {
    CpuFeatures = features;
    // The extra element keeps the vectors non-empty when n is 0.
    std::vector<uint16_t> a(4 * n + 1), b(4 * n + 1);
    // About a third of the values are forced to 65535, so sums such as 65535 + 65535 = 131070 need
    // more than 16 bits.
    for (auto& v : a) v = static_cast<uint16_t>(rng() % 3 == 0 ? 65535 : rng());
    for (auto& v : b) v = static_cast<uint16_t>(rng() % 3 == 0 ? 65535 : rng());
    std::vector<uint16_t> o4(4 * n + 1, 0xABCD), o(4 * n + 1), g(n + 1), g2(n + 1);
    AverageRows16x4(a.data(), b.data(), o4.data(), n);
    AverageRows16(a.data(), b.data(), o.data(), 4 * n);
    Downsample121Rgb16(a.data(), g.data(), n);
    Downsample121Rgb16Pair(a.data(), b.data(), g2.data(), n);
    std::vector<uint16_t> g3(n + 1);
    // Reads the same buffer as packed triples, so pixel i starts at 3 * i here and at 4 * i for
    // the other reductions.
    Downsample121Rgb48(a.data(), g3.data(), n);
    for (int i = 0; i < n; ++i) {
      for (int c = 0; c < 4; ++c) {
        const int64_t avg = (int64_t{a[4 * i + c]} + b[4 * i + c]) / 2;
        EXPECT_EQ(o[4 * i + c], avg);
        EXPECT_EQ(o4[4 * i + c], c < 3 ? avg : 0xABCD) << "the fourth lane is left alone";
      }
      const int64_t ga = a[4 * i] + 2 * int64_t{a[4 * i + 1]} + a[4 * i + 2];
      const int64_t gb = b[4 * i] + 2 * int64_t{b[4 * i + 1]} + b[4 * i + 2];
      EXPECT_EQ(g[i], ga / 4);
      // The two rows are summed before one division. With ga = 3 and gb = 5 the result is 8 / 8 =
      // 1, while averaging the truncated 0 and 1 would give 0.
      EXPECT_EQ(g2[i], (ga + gb) / 8);
      EXPECT_EQ(g3[i], (a[3 * i] + 2 * int64_t{a[3 * i + 1]} + a[3 * i + 2]) / 4);
    }
    std::vector<uint8_t> a8(3 * n + 1), b8(3 * n + 1), o8(3 * n + 1);
    for (auto& v : a8) v = static_cast<uint8_t>(rng());
    for (auto& v : b8) v = static_cast<uint8_t>(rng());
    AverageRows8(a8.data(), b8.data(), o8.data(), 3 * n);
    for (int i = 0; i < 3 * n; ++i) EXPECT_EQ(o8[i], (a8[i] + b8[i]) / 2);
  }
  CpuFeatures = saved;
}

// Both code paths (the shuffle path when the processor has it, and the plain one).
TEST(RowAverage, QuadPixels) {
  std::mt19937 rng(9);
  const uint32_t saved = CpuFeatures;
  for (uint32_t features : {saved, saved & ~uint32_t{CPU_SSSE3}})
  for (int n : {1, 2, 5, 6, 7, 64, 67}) {
    CpuFeatures = features;
    std::vector<uint8_t> s(3 * n), alpha(n);
    for (auto& v : s) v = static_cast<uint8_t>(rng());
    for (auto& v : alpha) v = static_cast<uint8_t>(rng());
    for (bool bgra : {false, true}) {
      // Four bytes beyond the row hold 0x5A, so a write past the last quad shows up.
      std::vector<uint8_t> o(4 * n + 4, 0x5A);
      Bgr8ToQuad(s.data(), o.data(), n, bgra);
      for (int i = 0; i < n; ++i) {
        const uint8_t b = s[3 * i], g = s[3 * i + 1], r = s[3 * i + 2];
        const std::vector<uint8_t> want = bgra ? std::vector<uint8_t>{b, g, r, 255} : std::vector<uint8_t>{r, g, b, 255};
        EXPECT_EQ(std::vector<uint8_t>(o.begin() + 4 * i, o.begin() + 4 * i + 4), want) << n << " " << i;
      }
      EXPECT_EQ(o[4 * n], 0x5A) << "nothing written past the row";
      // Works on the quads just converted, replacing their 255 in the fourth byte.
      PutQuadAlpha(alpha.data(), o.data(), n);
      for (int i = 0; i < n; ++i) EXPECT_EQ(o[4 * i + 3], alpha[i]);
    }
  }
  CpuFeatures = saved;
}

}  // namespace
