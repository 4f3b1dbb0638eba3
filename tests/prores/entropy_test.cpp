/*
 * Checks that coding and decoding invert each other, in both directions. Fixture components are
 * decoded and coded again and must give the same bytes, while generated coefficients are coded
 * with Encode and read back with DecodeRaster. RoundTrip also holds the counting walk against the
 * real encoder, so the size and statistics it predicts must match what was written. A few short
 * streams are checked against literal bytes, which catches an error that encoder and decoder
 * share. Further tests cover output cut short by a small buffer, and single codewords.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "prores/entropy.h"
#include "prores/frame.h"
#include "prores/testkit.h"

namespace {

// Decodes one component at full size and codes it again.
std::vector<uint8_t> RoundTrip(const uint8_t *data, int size, int blocks, const uint8_t *scan) {
  // blocks must be a power of two, because the decoder is given its log2: for 3 blocks the loop
  // below would stop at shift 2, which means 4 blocks, while this array holds 3.
  std::vector<int16_t> coefs((size_t)blocks * 64, 0);
  ProResBitReader reader;
  ProResBitReaderInit(&reader, data, (uint64_t)size);
  int shift = 0;
  while ((1 << shift) < blocks) ++shift;
  ProResDecodeCoefficients(&reader, coefs.data(), shift, 64, 6, scan);
  std::vector<uint16_t> sm(coefs.size());
  for (size_t i = 0; i < coefs.size(); ++i)
    sm[i] = coefs[i] < 0 ? (uint16_t)((-coefs[i]) << 1 | 1) : (uint16_t)(coefs[i] << 1);
  // The 64 spare bytes let a coding that is longer than the original show as a size mismatch
  // instead of being cut to fit.
  std::vector<uint8_t> out((size_t)size + 64, 0xEE);
  ProResBitWriter w;
  ProResBitWriterInit(&w, out.data(), out.size());
  int32_t dcChanges, levels[8], dcBits, acBits, runBits;
  ProResEncodeCoefficients(&dcChanges, levels, &dcBits, &acBits, &runBits, sm.data(), 64, blocks, scan, &w);
  out.resize(w.flushedBits / 8);
  int64_t counter = 0;
  int32_t dc2, levels2[8], dcBits2, acBits2, runBits2;
  ProResCountCoefficients(&dc2, levels2, &dcBits2, &acBits2, &runBits2, sm.data(), 64, blocks, scan, &counter);
  // The counter started at 0 and is rounded up to whole bytes, so it must equal the bits of the
  // output with its padding.
  EXPECT_EQ((int64_t)out.size() * 8, counter);
  EXPECT_EQ(dcBits, dcBits2);
  EXPECT_EQ(acBits, acBits2);
  EXPECT_EQ(runBits, runBits2);
  EXPECT_EQ(dcChanges, dc2);
  EXPECT_EQ(0, std::memcmp(levels, levels2, sizeof levels));
  return out;
}

// Equal bytes are a stricter test than equal coefficients: codebook choice, the end after the last
// nonzero and the zero padding must all match the stream in the fixture.
TEST(ProResEntropy, EveryFixtureComponentDecodesAndCodesToTheSameBytes) {
  long components = 0;
  for (const ProResFixture &f : LoadProResFixtures()) {
    SCOPED_TRACE(f.name);
    ProResByteChain chain{f.frame.data(), f.frame.size(), nullptr};
    ProResFrameHeader h;
    const ProResByteChain at = ProResChainAdvance(chain, 8);
    const int32_t hs = ProResParseFrameHeader(&h, at);
    ASSERT_GT(hs, 0);
    const uint8_t *scan = ProResScanTable(h.interlaceMode, 0);
    ProResByteChain picture = ProResChainAdvance(at, (uint64_t)hs);
    const int pictures = h.interlaceMode ? 2 : 1;
    for (int p = 0; p < pictures; ++p) {
      const int lines = pictures == 1 ? h.height : ((h.interlaceMode == 1) == (p == 0) ? (h.height + 1) / 2 : h.height / 2);
      ProResPictureLayout layout;
      ProResParsePictureHeaderAt(&layout, picture, h.width, lines);
      ASSERT_GT(layout.sliceCount, 0);
      // The slice index follows the picture header directly, two bytes per slice with the high
      // byte first, and the slices follow the index. Raw pointers work here because the chain
      // consists of a single piece.
      const uint8_t *index = picture.data + layout.headerBytes;
      const uint8_t *slice = index + 2 * layout.sliceCount;
      for (int row = 0; row < layout.macroblockHeight; ++row) {
        int left = layout.macroblockWidth, width = layout.sliceWidth;
        for (int i = 0; i < layout.slicesPerRow; ++i) {
          while (width > left) width >>= 1;
          left -= width;
          const int k = row * layout.slicesPerRow + i;
          const int size = index[2 * k] << 8 | index[2 * k + 1];
          // The upper five bits of the first byte are the slice header's length in bytes, so 0x30
          // means 6.
          const int header = slice[0] >> 3;
          int sizes[3] = {slice[2] << 8 | slice[3], slice[4] << 8 | slice[5], 0};
          // Without alpha, Cr has no stored size and takes what remains: a slice of 1000 bytes
          // with header 6, Y 400 and Cb 300 leaves 294. With alpha the size must be read, as the
          // remainder would include the alpha data.
          sizes[2] = h.alphaType ? (slice[6] << 8 | slice[7]) : size - header - sizes[0] - sizes[1];
          const uint8_t *data = slice + header;
          for (int c = 0; c < 3; ++c) {
            const int blocks = c == 0 ? 4 * width : (h.chromaFormat == 3 ? 4 : 2) * width;
            std::vector<uint8_t> again = RoundTrip(data, sizes[c], blocks, scan);
            ASSERT_EQ(std::vector<uint8_t>(data, data + sizes[c]), again) << "slice " << k << " component " << c;
            data += sizes[c];
            ++components;
          }
          slice += size;
        }
      }
      picture = ProResChainAdvance(picture, ProResPictureSize(picture));
    }
  }
  EXPECT_GT(components, 250);
}

// Decodes a coded stream of one component back into coefficients (raster, stride 64).
std::vector<int16_t> DecodeRaster(const std::vector<uint8_t> &bytes, int blocks, int perBlock, const uint8_t *scan) {
  // The array has 64 entries per block even for a smaller perBlock, so positions that are not
  // decoded read as 0. As in RoundTrip, blocks must be a power of two.
  std::vector<int16_t> coefs((size_t)blocks * 64, 0);
  ProResBitReader r;
  ProResBitReaderInit(&r, bytes.data(), bytes.size());
  int shift = 0;
  while ((1 << shift) < blocks) ++shift;
  ProResDecodeCoefficients(&r, coefs.data(), shift, perBlock, 6, scan);
  return coefs;
}

std::vector<uint8_t> Encode(const std::vector<int16_t> &coefs, int blocks, const uint8_t *scan) {
  std::vector<uint16_t> sm(coefs.size());
  for (size_t i = 0; i < coefs.size(); ++i)
    sm[i] = coefs[i] < 0 ? (uint16_t)((-coefs[i]) << 1 | 1) : (uint16_t)(coefs[i] << 1);
  // Reserves 8 bytes per coefficient so that nothing is cut: 32 blocks get 16448 bytes.
  std::vector<uint8_t> out(blocks * 64 * 8 + 64);
  ProResBitWriter w;
  ProResBitWriterInit(&w, out.data(), out.size());
  ProResEncodeCoefficients(nullptr, nullptr, nullptr, nullptr, nullptr, sm.data(), 64, blocks, scan, &w);
  out.resize(w.flushedBits / 8);
  return out;
}

TEST(ProResEntropy, EdgeCases) {
  const uint8_t *scan = ProResScanTable(0, 0);
  // all-zero bytes: all-zero blocks
  std::vector<uint8_t> zeros(40, 0);
  for (int16_t c : DecodeRaster(zeros, 4, 64, scan)) EXPECT_EQ(0, c);
  // one block with DC -1: the first-DC codeword of 1 (a 1 bit and five bits), padded
  std::vector<int16_t> one(64, 0);
  one[0] = -1;
  EXPECT_EQ(std::vector<uint8_t>({0x84}), Encode(one, 1, scan));
  // DCs 5 and 5: the second difference is coded as 0 with codebook 0x70 (1 then 3 zero bits)
  std::vector<int16_t> two(128, 0);
  two[0] = two[64] = 5;
  std::vector<uint8_t> coded = Encode(two, 2, scan);
  ASSERT_EQ(2u, coded.size());  // 6 + 4 bits
  EXPECT_EQ(0xAA, coded[0]);    // 1 01010 (first DC: 10 in rice order 5), then 10 of 1000
  EXPECT_EQ(0x00, coded[1]);    // ... 00 (difference 0 in codebook 0x70), padding
  EXPECT_EQ(two, DecodeRaster(coded, 2, 64, scan));
  // large levels and runs round-trip through the computed exp-Golomb codes
  std::vector<int16_t> big(64 * 8, 0);
  big[0] = 3000;
  big[64 * 7 + scan[63]] = -16000;  // run of more than 1023 zeros before it
  // Blocks 0 and 1 are zero at this scan position, so the run coded before this level is 2.
  big[64 * 2 + scan[1]] = 1500;
  EXPECT_EQ(big, DecodeRaster(Encode(big, 8, scan), 8, 64, scan));
  // 16 positions per block: later positions are dropped
  std::vector<int16_t> some(64 * 2, 0);
  some[scan[3]] = 7;
  // Scan position 20 lies outside the 16 that are kept, while position 3 above lies inside.
  some[64 + scan[20]] = 9;
  std::vector<int16_t> cut = DecodeRaster(Encode(some, 2, scan), 2, 16, scan);
  EXPECT_EQ(7, cut[scan[3]]);
  EXPECT_EQ(0, cut[64 + scan[20]]);
}

TEST(ProResEntropy, RandomBlocksRoundTrip) {
  std::mt19937 rng(5);
  for (int scanKind = 0; scanKind < 2; ++scanKind) {
    const uint8_t *scan = ProResScanTable(scanKind, 0);
    for (int t = 0; t < 300; ++t) {
      const int blocks = 1 << (rng() % 6);
      std::vector<int16_t> c((size_t)blocks * 64, 0);
      for (size_t i = 0; i < c.size(); ++i) {
        const unsigned k = rng() % 100;
        // Values stay within ±16383, so the sign-magnitude form fits in 16 bits and two DCs differ
        // by at most 32766.
        if (k < 30) c[i] = (int16_t)((int)(rng() % 41) - 20);
        else if (k < 32) c[i] = (int16_t)((int)(rng() % 32767) - 16383);
      }
      EXPECT_EQ(c, DecodeRaster(Encode(c, blocks, scan), blocks, 64, scan));
    }
  }
}

// A component coded into less room than it needs (as a slice over its budget
// is): at every room from its DC codes up to its whole size, the bytes hold
// whole (run, level, sign) groups and then fewer than 8 zero bits, so they are
// the whole coding of what they decode to, and every coefficient decoded is the
// one coded. A decoder that reads each group to its end (as standard decoders
// do) finds nothing else in them.
TEST(ProResEntropy, ComponentsCutShortEndAfterAWholeCoefficient) {
  std::mt19937 rng(17);
  const uint8_t *scan = ProResScanTable(0, 0);
  int cuts = 0;
  for (int t = 0; t < 6; ++t) {
    const int blocks = t < 3 ? 32 : 16;
    std::vector<int16_t> c((size_t)blocks * 64, 0);
    // DCs lie in -460..-452: a large first value followed by small differences.
    for (int b = 0; b < blocks; ++b) c[(size_t)b * 64] = (int16_t)(-460 + (int)(rng() % 9));
    for (size_t i = 0; i < c.size(); ++i) {
      if (i % 64 == 0) continue;
      const unsigned k = rng() % 100;
      if (k < 25) c[i] = (int16_t)((int)(rng() % 7) - 3);
      else if (k < 28) c[i] = (int16_t)((int)(rng() % 401) - 200);
      else if (k < 29) c[i] = (int16_t)((int)(rng() % 8001) - 4000);
    }
    const std::vector<uint8_t> whole = Encode(c, blocks, scan);
    // With every other coefficient zero, only the DC codewords are coded, so this size is the
    // smallest room that holds them all. The sweep starts there because the promise of whole
    // groups covers the codes after the DCs.
    std::vector<int16_t> dcOnly((size_t)blocks * 64, 0);
    for (int b = 0; b < blocks; ++b) dcOnly[(size_t)b * 64] = c[(size_t)b * 64];
    const size_t dcBytes = Encode(dcOnly, blocks, scan).size();
    std::vector<uint16_t> sm(c.size());
    for (size_t i = 0; i < c.size(); ++i)
      sm[i] = c[i] < 0 ? (uint16_t)((-c[i]) << 1 | 1) : (uint16_t)(c[i] << 1);
    for (size_t room = dcBytes; room <= whole.size(); ++room) {
      // The nonzero fill makes bytes that were counted as output but never written show up as
      // wrong data.
      std::vector<uint8_t> out(room + 16, 0xA5);  // what lies after the component
      ProResBitWriter w;
      ProResBitWriterInit(&w, out.data(), room);
      ProResEncodeCoefficients(nullptr, nullptr, nullptr, nullptr, nullptr, sm.data(), 64, blocks, scan, &w);
      ASSERT_LE(w.flushedBits / 8, room);
      out.resize(w.flushedBits / 8);
      const std::vector<int16_t> back = DecodeRaster(out, blocks, 64, scan);
      // Remains of a half-written group would decode to something whose coding differs from these
      // bytes, or leave more than padding behind.
      ASSERT_EQ(Encode(back, blocks, scan), out) << "blocks " << blocks << " room " << room << " of " << whole.size();
      // Coefficients after the cut decode as 0, so zeros are skipped; a nonzero value must be the
      // one that was put in.
      for (size_t i = 0; i < c.size(); ++i)
        if (back[i] != 0) ASSERT_EQ(back[i], c[i]) << "room " << room << " coefficient " << i;
      cuts += out.size() < whole.size();
    }
  }
  // Makes sure the sweep really shortened the output many times, since at full room nothing is
  // tested beyond a plain round trip.
  EXPECT_GT(cuts, 1000);
}

TEST(ProResEntropy, CodewordRule) {
  // codebook 0x04 (k 0, e 1, s 0): 0 -> "1", 1 -> "010", 2 -> "011", 3 -> "00100"
  EXPECT_EQ(1, ProResCodewordLength(0x04, 0));
  EXPECT_EQ(3, ProResCodewordLength(0x04, 1));
  EXPECT_EQ(2u, ProResCodeword(0x04, 1));
  EXPECT_EQ(5, ProResCodewordLength(0x04, 3));
  for (uint8_t cb : {0x04, 0x28, 0x4C, 0x70, 0xB8, 0x05, 0x29, 0x4D, 0x06, 0x0A})
    for (uint32_t v : {0u, 1u, 5u, 63u, 1023u, 1024u, 40000u, 0xFFFFu}) {
      uint8_t buf[16] = {};
      ProResBitWriter w;
      ProResBitWriterInit(&w, buf, sizeof buf);
      // Codebook 0x04 needs 33 bits for 0xFFFF, so the put below is split into 1 bit and then 32,
      // high part first.
      int len = ProResCodewordLength(cb, v);
      uint64_t code = ProResCodeword(cb, v);
      if (len > 32) ProResBitWriterPut(&w, (uint32_t)(code >> 32), len - 32);
      ProResBitWriterPut(&w, (uint32_t)code, len > 32 ? 32 : len);
      // This marker bit follows the codeword directly and zeros come after it. Reading it back as
      // 1 shows that the reader consumed the codeword and did not run on into the padding.
      ProResBitWriterPut(&w, 1, 1);
      ProResBitWriterFinish(&w);
      ProResBitReader r;
      ProResBitReaderInit(&r, buf, sizeof buf);
      EXPECT_EQ(v, ProResReadCodeword(&r, cb)) << (int)cb;
      EXPECT_EQ(1u, ProResBitReaderRead(&r, 1));
    }
}

}  // namespace
