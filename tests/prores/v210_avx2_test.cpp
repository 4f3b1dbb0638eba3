#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "foundation/cpufeat.h"
#include "prores/v210.h"
#include "prores/v210_avx2.h"

namespace {

// The vector packer against the plain one: random 16-bit rows of every width from 1 to 64
// and about 1920, rows of several pitches, the same bytes and nothing written past them.
TEST(ProResV210Avx2, SameBytesAsThePlainPacker) {
  if (!(DetectCpuFeatures() & CPU_AVX2)) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 rng(41);
  std::vector<int> widths;
  for (int w = 1; w <= 64; ++w) widths.push_back(w);
  for (int w = 1914; w <= 1928; ++w) widths.push_back(w);
  for (int width : widths)
    for (int extra : {0, 3, 16}) {
      const int rows = 3, sourceBytes = ((width + 5) / 6) * 24 + extra;
      const int packedBytes = ProResV210RowBytes(width) + extra;
      std::vector<uint8_t> source((size_t)sourceBytes * rows);
      for (uint8_t &b : source) b = (uint8_t)rng();
      std::vector<uint8_t> want((size_t)packedBytes * rows + 32, 0x77), got(want);
      ProResPackV210(source.data(), sourceBytes, want.data(), packedBytes, width, rows);
      ProResPackV210Avx2(source.data(), sourceBytes, got.data(), packedBytes, width, rows);
      ASSERT_EQ(want, got) << "width " << width << " extra " << extra;
    }
  // a pitch too small for the packed row: nothing written
  std::vector<uint8_t> source(64, 1), out(64, 0x77);
  ProResPackV210Avx2(source.data(), 24, out.data(), 15, 6, 2);
  EXPECT_EQ(std::vector<uint8_t>(64, 0x77), out);
}

}  // namespace
