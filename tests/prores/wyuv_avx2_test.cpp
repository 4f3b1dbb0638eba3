#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "foundation/cpufeat.h"
#include "prores/format.h"
#include "prores/wyuv.h"

namespace {

// The AVX2 writers of 4:4:4 frames against the plain ones on random samples over the
// whole 16-bit range, every row count, with and without alpha: the same bytes, and
// nothing written outside the rows and columns of the macroblock.
TEST(ProResYuv444Avx2, SameBytesAsThePlainWriters) {
  if (!(DetectCpuFeatures() & CPU_AVX2)) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 rng(21);
  const struct {
    uint32_t format;
    int pixelBytes;
  } formats[] = {{PR_FMT_Y416, 8}, {PR_FMT_V216, 4}, {PR_FMT_W216, 4}};
  for (const auto &f : formats)
    for (bool alpha : {false, true}) {
      if (alpha && f.format != PR_FMT_Y416) continue;
      const ProResYuvWriters fast = ProResSelectYuv444WritersAvx2(f.format, alpha);
      const uint32_t saved = CpuFeatures;
      CpuFeatures = saved & ~CPU_AVX2;
      const ProResYuvWriters plain = ProResSelectYuvWriters(f.format, 3, alpha);
      CpuFeatures = saved;
      ASSERT_NE(nullptr, fast.unaligned);
      ASSERT_NE(nullptr, plain.unaligned);
      ASSERT_NE(fast.unaligned, plain.unaligned);
      for (int t = 0; t < 200; ++t) {
        std::vector<int16_t> samples(12 * 64);
        for (int16_t &s : samples)
          s = (int16_t)(t % 2 ? (int)(rng() % 65536) - 32768 : (int)(rng() % 9000) - 4500);
        std::vector<uint16_t> alphaRows(16 * 20);
        for (uint16_t &a : alphaRows) a = (uint16_t)rng();
        const int rows = 1 + t % 16, rowBytes = 16 * f.pixelBytes + 24;
        std::vector<uint8_t> want(rowBytes * 17, 0x5A), got(rowBytes * 17, 0x5A);
        plain.unaligned(want.data() + 8, samples.data(), rowBytes, rows, alphaRows.data(), 40, 1, nullptr);
        fast.unaligned(got.data() + 8, samples.data(), rowBytes, rows, alphaRows.data(), 40, 1, nullptr);
        ASSERT_EQ(want, got) << "format " << f.format << " alpha " << alpha << " rows " << rows;
      }
    }
}

}  // namespace
