/*
 * Pins the pixel format lookups with two tables, one row per code, holding the expected results
 * next to the code. The first test covers size, divisor and source code, the second written size
 * and working precision. Unknown codes sit in both tables, so the fallback values are fixed as
 * well.
 */
#include <gtest/gtest.h>

#include "prores/convsel.h"
#include "prores/format.h"

namespace {

TEST(ProResFormat, CodesBytesAndSourceCodes) {
  EXPECT_EQ(PR_FMT_B64A, 0x62363461u);
  EXPECT_EQ(PR_FMT_ARGB32, 32u);
  struct Row {
    uint32_t code;
    int32_t bytes, divisor, source;
  };
  // V210 packs 3 pixels into 8 bytes, hence its divisor of 3. W216 has a size but source code 0,
  // and B64A in capitals counts as unknown because codes are matched exactly.
  const Row rows[] = {
      {PR_FMT_2VUY, 2, 1, 1},   {PR_FMT_YUVS, 2, 1, 1},  {PR_FMT_V210, 8, 3, 2},  {PR_FMT_V216, 4, 1, 3},
      {PR_FMT_R408, 4, 1, 4},   {PR_FMT_V408, 4, 1, 5},  {PR_FMT_R4FL, 16, 1, 6}, {PR_FMT_ARGB32, 4, 1, 7},
      {PR_FMT_BGRA, 4, 1, 8},   {PR_FMT_L302, 4, 1, 9},  {PR_FMT_N302, 4, 1, 9},  {PR_FMT_B64A, 8, 1, 10},
      {PR_FMT_R10K, 4, 1, 11},  {PR_FMT_B64V, 8, 1, 12}, {PR_FMT_Y408, 4, 1, 13}, {PR_FMT_Y416, 8, 1, 14},
      {PR_FMT_R210, 4, 1, 15},  {PR_FMT_W216, 4, 1, 0},  {ProResFourCC("abcd"), 0, 1, 0},
      {0, 0, 1, 0},             {ProResFourCC("B64A"), 0, 1, 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ProResBytesPerPixel(r.code), r.bytes) << std::hex << r.code;
    EXPECT_EQ(ProResPixelDivisor(r.code), r.divisor) << std::hex << r.code;
    EXPECT_EQ(ProResSourceFormatCode(r.code), r.source) << std::hex << r.code;
  }
}

TEST(ProResFormat, WrittenBytesAndWorkingPrecision) {
  struct Row {
    uint32_t code;
    int32_t bytes, precision;
  };
  // V210 gives 0 here despite its size above, and an unknown code still gets precision 13.
  const Row rows[] = {
      {PR_FMT_2VUY, 2, 8},   {PR_FMT_YUVS, 2, 13},  {PR_FMT_R408, 4, 8},   {PR_FMT_V408, 4, 8},
      {PR_FMT_Y408, 4, 8},   {PR_FMT_W216, 4, 10},  {PR_FMT_V210, 0, 10},  {PR_FMT_V216, 4, 13},
      {PR_FMT_Y416, 8, 13},  {PR_FMT_R4FL, 16, 13}, {PR_FMT_B64A, 8, 13},  {PR_FMT_B64V, 8, 13},
      {PR_FMT_ARGB32, 4, 13}, {PR_FMT_L302, 4, 13}, {ProResFourCC("zzzz"), 0, 13},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ProResWrittenBytesPerPixel(r.code), r.bytes) << std::hex << r.code;
    EXPECT_EQ(ProResWorkingPrecision(r.code), r.precision) << std::hex << r.code;
  }
}

}  // namespace
