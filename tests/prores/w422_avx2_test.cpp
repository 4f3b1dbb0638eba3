#include <gtest/gtest.h>

#include <random>
#include <vector>

#include <emmintrin.h>

#include <cstring>

#include "foundation/cpufeat.h"
#include "prores/format.h"
#include "prores/w422.h"

namespace {

// The AVX2 conversion of "v216" rows to RGB against the baseline one: random rows of
// every width from 1 to 40 and about 1920, every member, every colour matrix, the same
// bytes and nothing written past the row.
TEST(ProResV216ToRgbAvx2, SameBytesAsTheBaselineConversion) {
  if (!(DetectCpuFeatures() & CPU_AVX2)) GTEST_SKIP() << "no AVX2 on this processor";
  const struct {
    uint32_t format;
    bool alpha;
    int pixelBytes;
  } members[] = {{PR_FMT_ARGB32, true, 4}, {PR_FMT_ARGB32, false, 4}, {PR_FMT_BGRA, true, 4},
                 {PR_FMT_BGRA, false, 4},  {PR_FMT_B64A, true, 8},    {PR_FMT_B64A, false, 8},
                 {PR_FMT_R10K, false, 4},  {PR_FMT_N302, false, 4},   {PR_FMT_R210, false, 4}};
  std::vector<int> widths;
  for (int w = 1; w <= 40; ++w) widths.push_back(w);
  for (int w = 1914; w <= 1923; ++w) widths.push_back(w);
  std::mt19937 rng(31);
  for (const auto &m : members) {
    const ProResRowConverter fast = ProResConvertV216ToRgbAvx2(m.format, m.alpha);
    const uint32_t saved = CpuFeatures;
    CpuFeatures = saved & ~CPU_AVX2;
    const ProResRowConverter plain = ProResConvertV216ToRgb(m.format, m.alpha);
    CpuFeatures = saved;
    ASSERT_NE(nullptr, fast);
    ASSERT_NE(nullptr, plain);
    for (int width : widths)
      for (int matrix : {1, 6, 9}) {
        const int rows = 2, groups = (width + 1) / 2;
        const int sourceBytes = groups * 8 + 8, alphaBytes = 2 * (groups * 2) + 8;
        const int destinationBytes = width * m.pixelBytes + 16;
        std::vector<uint8_t> source(sourceBytes * rows), alpha(alphaBytes * rows);
        for (uint8_t &b : source) b = (uint8_t)rng();
        for (uint8_t &b : alpha) b = (uint8_t)rng();
        std::vector<uint8_t> want(destinationBytes * rows, 0x3C), got(destinationBytes * rows, 0x3C);
        plain(source.data(), sourceBytes, alpha.data(), alphaBytes, want.data(), destinationBytes, width, rows,
              matrix, nullptr);
        fast(source.data(), sourceBytes, alpha.data(), alphaBytes, got.data(), destinationBytes, width, rows,
             matrix, nullptr);
        ASSERT_EQ(want, got) << "format " << m.format << " alpha " << m.alpha << " width " << width << " matrix "
                             << matrix;
      }
  }
}

// The AVX2 form of the "v216" writers of 4:2:2 frames against the SSE2 ones: every row count, the
// three store kinds, random samples over the whole 16-bit range; the same bytes and
// nothing written outside the macroblock's rows and columns.
TEST(ProResV216From422Avx2, SameBytesAsTheBaselineWriters) {
  if (!(DetectCpuFeatures() & CPU_AVX2)) GTEST_SKIP() << "no AVX2 on this processor";
  const struct {
    ProResMacroblockWriter writer;
    int store;
    int offset;  // from a 16-byte boundary
  } kinds[] = {{ProResWriteV216From422, 2, 0}, {ProResWriteV216From422U, 1, 4}, {ProResWriteV216From422Cached, 0, 6}};
  std::mt19937 rng(51);
  for (const auto &k : kinds)
    for (int t = 0; t < 160; ++t) {
      alignas(32) int16_t samples[8 * 64];
      for (int16_t &v : samples) v = (int16_t)(t % 2 ? (int)(rng() % 65536) - 32768 : (int)(rng() % 9000) - 4500);
      const int rows = 1 + t % 16, rowBytes = 64 + 32;
      alignas(16) uint8_t want[17 * 96 + 32], got[17 * 96 + 32];
      std::memset(want, 0x6B, sizeof want);
      std::memset(got, 0x6B, sizeof got);
      const uint32_t saved = CpuFeatures;
      CpuFeatures = saved & ~CPU_AVX2;
      k.writer(want + 16 + k.offset, samples, rowBytes, rows, nullptr, 0, 1, nullptr);
      CpuFeatures = saved;
      ProResWriteV216From422Avx2(k.store, got + 16 + k.offset, samples, rowBytes, rows);
      _mm_sfence();
      ASSERT_EQ(0, std::memcmp(want, got, sizeof want)) << "rows " << rows << " offset " << k.offset;
    }
}

}  // namespace
