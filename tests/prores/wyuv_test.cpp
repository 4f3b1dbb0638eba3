// Decoder writers into Y'CbCr destinations.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "prores/convsel.h"
#include "prores/format.h"

namespace {

// A macroblock whose every luma sample is y and every Cb / Cr sample cb / cr, except
// that Cb of 4:4:4 column c is cbAt(c) when given.
struct Macroblock {
  // Room for the twelve 64-sample blocks of 4:4:4. With chroma 2 only blocks 0 to 7 are filled and
  // the rest stays uninitialised.
  int16_t s[12 * 64];
  Macroblock(int chroma, int y, int cb, int cr, const int *cbColumns = nullptr) {
    for (int k = 0; k < 4 * 64; ++k) s[k] = int16_t(y);
    // Chroma blocks alternate, even ones Cb and odd ones Cr.
    for (int b = 4; b < (chroma == 2 ? 8 : 12); ++b)
      for (int k = 0; k < 64; ++k) s[64 * b + k] = int16_t((b & 1) ? cr : cb);
    // Blocks 4 and 6 take columns 0 to 7, blocks 8 and 10 columns 8 to 15: column 11 is sample 3
    // of each row in block 8 or 10.
    if (cbColumns)
      for (int b : {4, 6, 8, 10})
        for (int k = 0; k < 64; ++k) s[64 * b + k] = int16_t(cbColumns[(b >= 8 ? 8 : 0) + k % 8]);
  }
};

std::vector<uint8_t> WriteMacroblock(uint32_t format, int chroma, bool alpha, const Macroblock &mb, int rows = 16,
                         const void *alphaRows = nullptr) {
  ProResPixelBuffer dest;
  dest.pixelFormat = format;
  dest.width = 16, dest.height = 16;
  const int bpp = ProResWrittenBytesPerPixel(format);
  // The 0xAB fill and the 64 spare bytes show which bytes a writer left alone, inside the picture
  // and past its end.
  std::vector<uint8_t> out(size_t(16 * bpp) * 16 + 64, 0xAB);
  dest.base = out.data(), dest.rowBytes = 16 * bpp;
  ProResConverter c;
  ProResSelectConverter(&c, &dest, chroma, 0, 0, alpha);
  EXPECT_EQ(c.status, 0) << format;
  // The EXPECT above does not stop the function, so leave before calling through the converter;
  // callers see an empty vector.
  if (c.status != 0) return {};
  c.writeUnaligned(out.data(), mb.s, 16 * bpp, rows, alphaRows, 16 * (format == PR_FMT_R4FL ? 4 : format == PR_FMT_Y416 ? 2 : 1), 1, nullptr);
  return out;
}

TEST(ProResYuvWriters, CodesOfEveryFormat) {
  struct Case {
    uint32_t format;
    int chroma, y, cb, cr;
    std::vector<uint8_t> firstPixel;  // bytes of pixel 0 (pair 0 for 4:2:2 layouts)
  } cases[] = {
      {PR_FMT_2VUY, 2, 0, -128, 300, {1, 128, 254, 128}},
      {PR_FMT_2VUY, 3, 126, 127, -127, {254, 254, 1, 254}},
      {PR_FMT_R408, 2, -112, -128, 127, {255, 0, 0, 255}},
      {PR_FMT_R408, 3, -100, 0, 0, {255, 12, 128, 128}},
      {PR_FMT_R408, 2, 127, 0, 0, {255, 239, 128, 128}},
      {PR_FMT_Y408, 3, -128, 127, 0, {255, 0, 255, 128}},
      {PR_FMT_V408, 2, -128, 127, 0, {254, 1, 128, 235}},
      {PR_FMT_V408, 3, 127, -128, 0, {1, 254, 128, 235}},
      {PR_FMT_Y416, 3, 4095, -4096, 0, {0xFF, 0xFF, 0xF8, 0xFF, 0, 0, 0, 0x80}},
      {PR_FMT_V216, 3, 0, 5000, -5000, {0xF8, 0xFF, 0, 0x80, 0, 0, 0, 0x80}},
      {PR_FMT_W216, 3, -508, 507, -600, {0xC0, 0xFE, 0, 1, 0, 1, 0, 1}},
  };
  // Expected bytes are the sample plus an offset, scaled and clamped. "2vuy" adds 128 and keeps 1
  // to 254, so Cb -128 gives 1 and Cr 300 gives 254; W216 luma -508 gives (-508 + 512) * 64 = 256,
  // stored low byte first as 0, 1.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format);
    Macroblock mb(c.chroma, c.y, c.cb, c.cr);
    std::vector<uint8_t> out = WriteMacroblock(c.format, c.chroma, false, mb);
    // Stops here on an empty result, since the next line reads past begin().
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + c.firstPixel.size()), c.firstPixel);
  }
  // r4fl: luma -3584 is 0.0, chroma 0 is 4096 / 8160, luma 4095 is as 4064
  Macroblock mb(3, -3584, 0, 4095);
  std::vector<uint8_t> out = WriteMacroblock(PR_FMT_R4FL, 3, false, mb);
  float v[4];
  std::memcpy(v, out.data(), 16);
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_EQ(v[1], 0.0f);
  // The comparison is exact, so the expected value multiplies by the rounded float reciprocal; a
  // division could differ in the last bit.
  EXPECT_EQ(v[2], 4096.0f * float(1.0 / 8160.0));
  EXPECT_EQ(v[3], 8160.0f * float(1.0 / 8160.0));
}

TEST(ProResYuvWriters, ChromaSitingRowsAndAlpha) {
  // 4:4:4 into "2vuy": each pair takes its left pixel's chroma
  int cols[16];
  for (int c = 0; c < 16; ++c) cols[c] = c % 2 ? 50 : -50;
  std::vector<uint8_t> out = WriteMacroblock(PR_FMT_2VUY, 3, false, Macroblock(3, 0, 0, 0, cols));
  // 128 - 50 = 78; averaging the pair would give 128.
  for (int j = 0; j < 8; ++j) EXPECT_EQ(out[4 * j], 78) << j;
  // 4:2:2 into "y408": both pixels of a pair take the pair's chroma
  Macroblock m(2, 0, 0, 0);
  for (int j = 0; j < 8; ++j) m.s[4 * 64 + j] = int16_t(10 * (j + 1));
  out = WriteMacroblock(PR_FMT_Y408, 2, false, m);
  const int want[6] = {138, 138, 148, 148, 158, 158};
  for (int c = 0; c < 6; ++c) EXPECT_EQ(out[4 * c + 2], want[c]) << c;
  // rows = 11: rows 0..10 written, nothing below
  out = WriteMacroblock(PR_FMT_Y408, 3, false, Macroblock(3, 0, 0, 0), 11);
  EXPECT_EQ(out[10 * 64 + 1], 128);
  EXPECT_EQ(out[11 * 64 + 1], 0xAB);
  // First spare byte after 16 rows of 64 bytes.
  EXPECT_EQ(out[16 * 64], 0xAB);
  // alpha copied unchanged
  uint8_t alpha[256];
  for (int k = 0; k < 256; ++k) alpha[k] = uint8_t(k);
  out = WriteMacroblock(PR_FMT_R408, 3, true, Macroblock(3, 0, 0, 0), 16, alpha);
  // R408 holds alpha in byte 0 of a pixel, V408 in byte 3. Each alpha value is its own index, so
  // row 5, column 3 must read 83.
  EXPECT_EQ(out[5 * 64 + 4 * 3], 5 * 16 + 3);
  out = WriteMacroblock(PR_FMT_V408, 2, true, Macroblock(2, 0, 0, 0), 16, alpha);
  EXPECT_EQ(out[2 * 64 + 4 * 7 + 3], 2 * 16 + 7);
}

}  // namespace
