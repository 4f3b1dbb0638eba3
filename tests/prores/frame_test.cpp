/*
 * Exercises the byte chain, the frame header writer and parser, and the picture header parser on
 * small buffers. A chain links separate pieces of memory and is the input of both parsers, so the
 * first test settles its reading rules. Headers are either written and parsed back, or set byte by
 * byte to reach forms that the round trip leaves out.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "prores/format.h"
#include "prores/frame.h"

namespace {

TEST(ProResFrame, ChainReadsAcrossPiecesAndZerosBeyond) {
  const uint8_t a[3] = {1, 2, 3}, b[2] = {4, 5};
  ProResByteChain second{b, 2, nullptr};
  ProResByteChain first{a, 3, &second};
  EXPECT_EQ(5u, ProResChainRemaining(first));
  EXPECT_EQ(4, ProResChainByte(first, 3));
  EXPECT_EQ(0, ProResChainByte(first, 5));
  // Offsets 1 to 4 cross from the first piece into the second, and the first byte read becomes the
  // most significant.
  EXPECT_EQ(0x02030405u, ProResChainU32(first, 1));
  ProResByteChain c = ProResChainAdvance(first, 4);
  EXPECT_EQ(5, ProResChainByte(c, 0));
  EXPECT_EQ(1u, ProResChainRemaining(c));
  ProResByteChain past = ProResChainAdvance(first, 9);
  EXPECT_EQ(0u, ProResChainRemaining(past));
  EXPECT_EQ(0, ProResChainByte(past, 0));
  uint8_t out[7];
  std::memset(out, 0xEE, sizeof out);
  // Four bytes remain after offset 1, so a copy of 6 ends in two zeros and must leave the seventh
  // byte at 0xEE.
  ProResChainCopy(ProResChainAdvance(first, 1), out, 6);
  const uint8_t expect[7] = {2, 3, 4, 5, 0, 0, 0xEE};
  EXPECT_EQ(0, std::memcmp(expect, out, 7));
}

TEST(ProResFrame, HeaderWrittenAndReadBack) {
  struct Case {
    int chroma, interlace, alpha, profile;
    uint32_t source;
    uint8_t version, byte12, byte17;
  };
  // Byte 12 holds chroma in its top two bits and interlace from bit 2, so 3 and 1 give 0xC4. Byte
  // 17 holds the source code above the alpha type, so 10 and 2 give 0xA2.
  const Case cases[] = {
      {2, 0, 0, 2, PR_FMT_2VUY, 0, 0x80, 0x10},
      {3, 0, 2, 1, PR_FMT_B64A, 1, 0xC0, 0xA2},
      {3, 1, 1, 0, PR_FMT_ARGB32, 1, 0xC4, 0x71},
      {2, 2, 0, 4, PR_FMT_V210, 0, 0x88, 0x20},
  };
  for (const Case &c : cases) {
    ProResFrameHeader h;
    h.width = 1921;
    h.height = 1081;
    h.chromaFormat = c.chroma;
    h.interlaceMode = c.interlace;
    h.alphaType = c.alpha;
    h.sourcePixelFormat = c.source;
    h.colourPrimaries = 9;
    h.transferCharacteristic = 16;
    h.matrixCoefficients = 9;
    h.aspectRatioCode = 1;
    h.frameRateCode = 3;
    uint8_t out[148];
    // The 148 bytes are 20 fixed ones and two matrices of 64, luma at 20 and chroma at 84.
    ASSERT_EQ(148, ProResWriteFrameHeader(&h, out, c.profile));
    EXPECT_EQ(c.version, out[3]);
    EXPECT_EQ(c.byte12, out[12]);
    EXPECT_EQ(c.byte17, out[17]);
    EXPECT_EQ(3, out[19]);
    EXPECT_EQ(0, std::memcmp(out + 4, "vomk", 4));
    if (c.profile == 4) {
      EXPECT_EQ(63, out[20 + 7]);
      EXPECT_EQ(63, out[84 + 63]);
    }
    ProResFrameHeader r;
    ProResByteChain chain{out, sizeof out, nullptr};
    ASSERT_EQ(148, ProResParseFrameHeader(&r, chain));
    EXPECT_EQ(1921, r.width);
    EXPECT_EQ(1081, r.height);
    EXPECT_EQ(c.chroma, r.chromaFormat);
    EXPECT_EQ(c.interlace, r.interlaceMode);
    EXPECT_EQ(c.alpha, r.alphaType);
    EXPECT_EQ(c.source == PR_FMT_2VUY ? PR_FMT_2VUY : c.source, r.sourcePixelFormat);
    EXPECT_EQ(9, r.matrixCoefficients);
    EXPECT_TRUE(r.loadLumaMatrix && r.loadChromaMatrix);
    EXPECT_EQ(ProResProfileMatrix(c.profile, false)[0], r.lumaMatrix[0]);
  }
}

TEST(ProResFrame, HeaderForms) {
  uint8_t b[148] = {};
  // short form: bytes 4, 5 = 01 12, whatever bytes 0 and 1 hold
  b[0] = 0xFF;
  b[4] = 0x01;
  b[5] = 0x12;
  b[6] = 0x02, b[7] = 0xD0, b[8] = 0x01, b[9] = 0xE0;
  b[16] = 0x4E;
  b[17] = 0xC0;
  ProResFrameHeader h;
  ProResByteChain chain{b, sizeof b, nullptr};
  EXPECT_EQ(24, ProResParseFrameHeader(&h, chain));
  EXPECT_EQ(720, h.width);
  EXPECT_EQ(480, h.height);
  EXPECT_EQ(2, h.interlaceMode);
  EXPECT_EQ(3, h.chromaFormat);
  // standard form with only the chroma matrix: read from byte 20, luma stays unloaded
  std::memset(b, 0, sizeof b);
  // One matrix makes 20 + 64 = 84 bytes.
  b[1] = 84;
  b[19] = 1;
  b[20] = 9;
  ASSERT_EQ(84, ProResParseFrameHeader(&h, chain));
  EXPECT_FALSE(h.loadLumaMatrix);
  EXPECT_EQ(9, h.chromaMatrix[0]);
  // rejected: size below 20, version above 1
  b[1] = 19;
  EXPECT_EQ(0, ProResParseFrameHeader(&h, chain));
  b[1] = 148;
  b[3] = 2;
  EXPECT_EQ(0, ProResParseFrameHeader(&h, chain));
  // a header cut short reads zeros beyond the data
  b[3] = 0;
  b[19] = 3;
  ProResByteChain cut{b, 30, nullptr};
  ASSERT_EQ(148, ProResParseFrameHeader(&h, cut));
  // Entry 5 of the chroma matrix lies at 84 + 5 = 89, past the 30 bytes supplied.
  EXPECT_EQ(0, h.chromaMatrix[5]);
}

TEST(ProResFrame, PictureLayout) {
  // 121 macroblocks make 15 slices of 8 and one of 1; 7 split into 4 + 2 + 1, or into seven single
  // ones when the exponent is 0.
  EXPECT_EQ(15, ProResSlicesPerRow(120, 3));
  EXPECT_EQ(16, ProResSlicesPerRow(121, 3));
  EXPECT_EQ(3, ProResSlicesPerRow(7, 3));
  EXPECT_EQ(7, ProResSlicesPerRow(7, 0));
  uint8_t p[8] = {0x40, 0, 0, 1, 0, 0, 0, 0x30};
  ProResByteChain chain{p, 8, nullptr};
  ProResPictureLayout l;
  // 104 by 1081 rounds up to 7 by 68 macroblocks; 3 slices per row times 68 rows gives 204.
  ProResParsePictureHeaderAt(&l, chain, 104, 1081);
  EXPECT_EQ(8, l.headerBytes);
  EXPECT_EQ(7, l.macroblockWidth);
  EXPECT_EQ(68, l.macroblockHeight);
  EXPECT_EQ(8, l.sliceWidth);
  EXPECT_EQ(3, l.slicesPerRow);
  EXPECT_EQ(204, l.sliceCount);
  EXPECT_EQ(256u, ProResPictureSize(chain));
  p[0] = 0x38;  // a 7-byte header
  ProResParsePictureHeaderAt(&l, chain, 104, 1081);
  EXPECT_EQ(0, l.sliceCount);
  p[0] = 0x48;  // 9 bytes, beyond the data
  ProResParsePictureHeaderAt(&l, chain, 104, 1081);
  EXPECT_EQ(0, l.macroblockHeight);
  ProResByteChain empty;
  ProResParsePictureHeaderAt(&l, empty, 104, 1081);
  EXPECT_EQ(0, l.sliceCount);
}

}  // namespace
