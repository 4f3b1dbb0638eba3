/*
 * Runs the same bytes through two entropy decoders, ProResDecodeComponent and the reader-based
 * ProResDecodeCoefficients, and requires identical coefficient arrays. The bytes are random bits,
 * freshly coded blocks (whole, cut short or with flipped bits), hand-written edge cases and the
 * components of the fixture frames. All of them go through ExpectSameDecode, so a pass shows that
 * the decoders agree, damaged input included, and not that the values are right.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "prores/entropy.h"
#include "prores/frame.h"
#include "prores/testkit.h"

namespace {

// Shape of one decode call; interlace and hshift only select the scan table. {4, 32, 5, 1, 1}
// means 16 blocks of 32 coefficients, 32 elements apart, so 512 elements.
struct Layout {
  int blockShift;      // log2 of the block count
  int perBlock;        // coefficients per block
  int elementShift;    // log2 of the block stride
  int interlace;
  int hshift;
};

// Both decoders on the same bytes; the reader-based one is the reference.
void ExpectSameDecode(const std::vector<uint8_t> &bytes, const Layout &l) {
  // The 64 extra zeros lie past the last block and are compared too, so a write there by just one
  // decoder fails the test.
  const size_t elements = (size_t)1 << (l.blockShift + l.elementShift);
  std::vector<int16_t> want(elements + 64, 0), got(elements + 64, 0);
  const uint8_t *scan = ProResScanTable(l.interlace, l.hshift);
  ProResBitReader reader;
  ProResBitReaderInit(&reader, bytes.data(), bytes.size());
  ProResDecodeCoefficients(&reader, want.data(), l.blockShift, l.perBlock, l.elementShift, scan);
  ProResDecodeComponent(bytes.data(), bytes.size(), got.data(), l.blockShift, l.perBlock, l.elementShift, scan);
  // ASSERT_EQ returns from this helper only; the caller's loop goes on with its next layout.
  ASSERT_EQ(want, got) << "bytes " << bytes.size() << " blocks 2^" << l.blockShift << " per block "
                       << l.perBlock;
}

// Full size and the reduced layouts the slice decoder uses.
const Layout kLayouts[] = {
    {0, 64, 6, 0, 0}, {1, 64, 6, 0, 0}, {2, 64, 6, 1, 0}, {3, 64, 6, 0, 0}, {4, 64, 7, 0, 0},
    {5, 64, 6, 0, 0}, {5, 64, 6, 2, 0}, {3, 16, 4, 0, 1}, {4, 32, 5, 1, 1}, {2, 4, 2, 0, 2},
    {3, 8, 3, 1, 2},  {5, 1, 0, 0, 3},  {2, 2, 1, 1, 3},  {5, 16, 4, 0, 1},
};

// Puts the sign in bit 0 and the magnitude above it, so 3 becomes 6 and -3 becomes 7. Magnitudes
// must not exceed 32767, or the shifted value no longer fits in 16 bits.
std::vector<uint8_t> CodeSignMagnitude(const std::vector<int16_t> &coefs, int blocks, const uint8_t *scan) {
  std::vector<uint16_t> sm(coefs.size());
  for (size_t i = 0; i < coefs.size(); ++i)
    sm[i] = coefs[i] < 0 ? (uint16_t)((-coefs[i]) << 1 | 1) : (uint16_t)(coefs[i] << 1);
  std::vector<uint8_t> out((size_t)blocks * 64 * 8 + 64);
  ProResBitWriter w;
  ProResBitWriterInit(&w, out.data(), out.size());
  ProResEncodeCoefficients(nullptr, nullptr, nullptr, nullptr, nullptr, sm.data(), 64, blocks, scan, &w);
  out.resize(w.flushedBits / 8);
  return out;
}

TEST(ProResDecodeComponent, RandomBitsOfEveryDensity) {
  // Sparse bits give long zero runs: long codewords, the wrapping values above 32 bits and
  // the end-of-data rule; dense bits give short codes.
  std::mt19937 rng(11);
  for (const double ones : {0.5, 0.3, 0.1, 0.04, 0.01})
    for (int t = 0; t < 120; ++t) {
      std::bernoulli_distribution bit(ones);
      // Lengths run from 0 to 199 bytes, so empty input can occur here too.
      std::vector<uint8_t> bytes(rng() % 200);
      for (uint8_t &b : bytes)
        for (int i = 0; i < 8; ++i) b = (uint8_t)(b << 1 | bit(rng));
      for (const Layout &l : kLayouts) ExpectSameDecode(bytes, l);
    }
}

TEST(ProResDecodeComponent, CodedBlocksWholeCutAndDamaged) {
  std::mt19937 rng(12);
  for (int t = 0; t < 200; ++t) {
    const int shift = (int)(rng() % 6);
    const int blocks = 1 << shift;
    const uint8_t *scan = ProResScanTable(t & 1, 0);
    std::vector<int16_t> c((size_t)blocks * 64, 0);
    // About 30% of the coefficients fall in -20..20, 1% within ±16383 and 0.2% within ±1000; the
    // rest stay zero and form the runs.
    for (size_t i = 0; i < c.size(); ++i) {
      const unsigned k = rng() % 1000;
      if (k < 300) c[i] = (int16_t)((int)(rng() % 41) - 20);
      else if (k < 310) c[i] = (int16_t)((int)(rng() % 32767) - 16383);
      else if (k < 312) c[i] = (int16_t)((int)(rng() % 2001) - 1000);
    }
    std::vector<uint8_t> bytes = CodeSignMagnitude(c, blocks, scan);
    const Layout whole{shift, 64, 6, t & 1, 0};
    ExpectSameDecode(bytes, whole);
    // Same bytes and stride, but only the first 16 scan positions of a block are kept.
    ExpectSameDecode(bytes, Layout{shift, 16, 6, t & 1, 0});
    // cut anywhere: the decode stops where the bytes end
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + (bytes.empty() ? 0 : rng() % bytes.size()));
    ExpectSameDecode(cut, whole);
    // flipped bits: runs past the last block, long codes, early ends
    for (int f = 0; f < 3 && !bytes.empty(); ++f) bytes[rng() % bytes.size()] ^= (uint8_t)(1u << (rng() % 8));
    ExpectSameDecode(bytes, whole);
  }
}

TEST(ProResDecodeComponent, EdgeCases) {
  const struct {
    const char *what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"nothing", {}},
      {"all zero", std::vector<uint8_t>(40, 0)},
      {"one byte", {0x84}},
      {"only ones", std::vector<uint8_t>(64, 0xFF)},
      {"zero word then data", {0, 0, 0, 0, 0xFF, 0xFF}},
      {"31 zeros then a one", {0, 0, 0, 1, 0x80, 0, 0, 0, 0, 0, 0, 0x55}},
      {"DC then a 40-bit zero run", {0x84, 0x80, 0, 0, 0, 0, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    for (const Layout &l : kLayouts) ExpectSameDecode(c.bytes, l);
  }
}

TEST(ProResDecodeComponent, EveryFixtureComponent) {
  long components = 0;
  for (const ProResFixture &f : LoadProResFixtures()) {
    SCOPED_TRACE(f.name);
    ProResByteChain chain{f.frame.data(), f.frame.size(), nullptr};
    ProResFrameHeader h;
    const ProResByteChain at = ProResChainAdvance(chain, 8);
    const int32_t hs = ProResParseFrameHeader(&h, at);
    ASSERT_GT(hs, 0);
    ProResByteChain picture = ProResChainAdvance(at, (uint64_t)hs);
    const int pictures = h.interlaceMode ? 2 : 1;
    for (int p = 0; p < pictures; ++p) {
      // With an odd height one field has a line more: mode 1 gives it to the first picture, the
      // other interlaced mode to the second. Height 5 in mode 1 gives 3 and then 2 lines.
      const int lines = pictures == 1 ? h.height : ((h.interlaceMode == 1) == (p == 0) ? (h.height + 1) / 2 : h.height / 2);
      ProResPictureLayout layout;
      ProResParsePictureHeaderAt(&layout, picture, h.width, lines);
      ASSERT_GT(layout.sliceCount, 0);
      const uint8_t *index = picture.data + layout.headerBytes;
      const uint8_t *slice = index + 2 * layout.sliceCount;
      for (int row = 0; row < layout.macroblockHeight; ++row) {
        // The width halves until it fits what is left of the row and is not reset before the next
        // row. 45 macroblocks at width 8 give five slices of 8, then 4 and 1.
        int left = layout.macroblockWidth, width = layout.sliceWidth;
        for (int i = 0; i < layout.slicesPerRow; ++i) {
          while (width > left) width >>= 1;
          left -= width;
          const int k = row * layout.slicesPerRow + i;
          const int size = index[2 * k] << 8 | index[2 * k + 1];
          const int header = slice[0] >> 3;
          int sizes[3] = {slice[2] << 8 | slice[3], slice[4] << 8 | slice[5], 0};
          sizes[2] = h.alphaType ? (slice[6] << 8 | slice[7]) : size - header - sizes[0] - sizes[1];
          const uint8_t *data = slice + header;
          for (int c = 0; c < 3; ++c) {
            int blocks = c == 0 ? 4 * width : (h.chromaFormat == 3 ? 4 : 2) * width, shift = 0;
            while ((1 << shift) < blocks) ++shift;
            // The copy is exactly as long as the component, so reading past its end leaves the
            // allocation, where a memory checker can report it.
            const std::vector<uint8_t> bytes(data, data + sizes[c]);
            ExpectSameDecode(bytes, Layout{shift, 64, 6, h.interlaceMode, 0});
            ExpectSameDecode(bytes, Layout{shift, 16, 4, h.interlaceMode, 1});
            data += sizes[c];
            ++components;
          }
          // Steps by the size in the index rather than from data, because alpha data may follow
          // Cr.
          slice += size;
        }
      }
      picture = ProResChainAdvance(picture, ProResPictureSize(picture));
    }
  }
  // Keeps the test from passing when few or no fixtures were loaded.
  EXPECT_GT(components, 250);
}

}  // namespace
