// The coefficient encoder against a plain, one-codeword-at-a-time coding of the same rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "prores/bits.h"
#include "prores/entropy.h"

namespace {

// The coding rule written out plainly, one codeword at a time into the writer.
struct PlainStats {
  // levelCounts[j] counts levels above the j-th threshold. When the buffer fills, levelCounts and
  // runBits still take in the coefficients that were not written, while acBits measures the
  // writer's position.
  int32_t dcChanges = 0, levelCounts[8] = {}, dcBits = 0, acBits = 0, runBits = 0;
};

// Codes longer than 32 bits go out in two puts, high part first: a 33-bit code is written as 1 bit
// and then 32.
int PlainPut(ProResBitWriter *w, ProResCodebook cb, uint32_t v) {
  const int len = ProResCodewordLength(cb, v);
  const uint64_t code = ProResCodeword(cb, v);
  if (len > 32) {
    ProResBitWriterPut(w, (uint32_t)(code >> 32), len - 32);
    ProResBitWriterPut(w, (uint32_t)code, 32);
  } else {
    ProResBitWriterPut(w, (uint32_t)code, len);
  }
  return len;
}

// Writes all DCs first, then the other coefficients as (run, level, sign) groups. Each codebook
// depends on the value coded before it, so the order of the steps and the starting values are part
// of the format.
PlainStats PlainEncode(const uint16_t *coefs, int stride, int blocks, const uint8_t *scan, ProResBitWriter *w) {
  static const ProResCodebook kRun[16] = {0x06, 0x06, 0x05, 0x05, 0x04, 0x29, 0x29, 0x29,
                                          0x29, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x4C};
  static const ProResCodebook kLevel[10] = {0x04, 0x0A, 0x05, 0x06, 0x04, 0x28, 0x28, 0x28, 0x28, 0x4C};
  static const ProResCodebook kDc[4] = {0x04, 0x28, 0x4D, 0x70};
  static const uint32_t kThresholds[8] = {0, 1, 4, 13, 40, 121, 364, 1093};
  auto value = [](uint16_t c) { return (c & 1) ? -(int32_t)(c >> 1) : (int32_t)(c >> 1); };
  // Maps 0, -1, 1, -2 to 0, 1, 2, 3; negating in 64 bits avoids overflow.
  auto zigzag = [](int32_t v) { return v >= 0 ? 2u * (uint32_t)v : 2u * (uint32_t)(-(int64_t)v) - 1; };
  PlainStats st;
  const int64_t start = (int64_t)ProResBitWriterBits(w);
  // Starting at 3 makes the first difference use the last DC codebook, with its sign unflipped.
  int32_t prevDc = value(coefs[0]), prevDiff = 3;
  PlainPut(w, 0xB8, zigzag(prevDc));
  st.dcChanges = prevDc != 0;
  for (int b = 1; b < blocks; ++b) {
    const int32_t dc = value(coefs[(size_t)b * stride]), diff = dc - prevDc;
    const int32_t mag = std::abs(prevDiff);
    // The difference is coded relative to the sign of the one before. After -2, a difference of -3
    // is flipped to 3 and coded as 6 with codebook 0x4D.
    PlainPut(w, kDc[std::min(mag, 3)], zigzag(prevDiff < 0 ? -diff : diff));
    st.dcChanges += dc != prevDc;
    prevDiff = diff;
    prevDc = dc;
  }
  const int64_t afterDc = (int64_t)ProResBitWriterBits(w);
  st.dcBits = (int32_t)(afterDc - start);
  uint32_t prevRun = 4, prevLevel = 2, run = 0;
  // All blocks are visited at one scan position before the next, so a run crosses block borders.
  // With four blocks, a first nonzero in block 2 at position 1 has run 2. Zeros after the last
  // nonzero are never coded.
  for (int pos = 1; pos < 64; ++pos)
    for (int b = 0; b < blocks; ++b) {
      const uint16_t c = coefs[(size_t)b * stride + scan[pos]];
      if (c == 0) {
        ++run;
        continue;
      }
      // Nonzero entries need a level of at least 1, since level - 1 is what gets coded.
      const uint32_t level = c >> 1;
      const ProResCodebook runBook = kRun[std::min(prevRun, 15u)], levelBook = kLevel[std::min(prevLevel, 9u)];
      // A group that does not fit whole ends the coding: nothing of it is written.
      const uint64_t need = uint64_t(ProResCodewordLength(runBook, run) + ProResCodewordLength(levelBook, level - 1) + 1);
      const uint64_t room = w->chunkBits ? w->freeBits + w->restBits : 0;
      if (need > room) {
        ProResBitWriterFinish(w);
        st.runBits += ProResCodewordLength(runBook, run);
      } else {
        st.runBits += PlainPut(w, runBook, run);
        PlainPut(w, levelBook, level - 1);
        ProResBitWriterPut(w, c & 1, 1);
      }
      // Level 5 exceeds 0, 1 and 4, so it raises the first three counters.
      for (int j = 0; j < 8; ++j) st.levelCounts[j] += level > kThresholds[j];
      prevRun = run, prevLevel = level, run = 0;
    }
  st.acBits = (int32_t)((int64_t)ProResBitWriterBits(w) - afterDc);
  ProResBitWriterFinish(w);
  return st;
}

}  // namespace

// The encoder against the plain rule: the same bytes, bit counts and statistics, also when
// the output buffer runs full part way (the coding then stops before the first run, level
// and sign that do not fit whole).
TEST(ProResEntropy, EncoderMatchesThePlainRuleToTheBit) {
  std::mt19937 rng(77);
  int full = 0;
  for (int t = 0; t < 3000; ++t) {
    const int scanKind = t & 1;
    const uint8_t *scan = ProResScanTable(scanKind, 0);
    const int blocks = t % 97 == 0 ? 80 : 1 + (int)(rng() % 32);
    // A stride of 128 leaves 64 unused zeros between blocks, so an encoder that ignored the stride
    // would code different data.
    const int stride = rng() % 2 ? 64 : 128;
    std::vector<uint16_t> sm((size_t)blocks * stride + 64, 0);
    const unsigned density = rng() % 100, large = rng() % 4;
    for (int b = 0; b < blocks; ++b)
      for (int i = 0; i < 64; ++i) {
        uint16_t &c = sm[(size_t)b * stride + i];
        if (rng() % 100 >= density) continue;
        const unsigned kind = rng() % 100;
        // Levels are mostly 1..12, some reach 1500, and the last 2% or 5% reach 32767.
        uint32_t level = kind < 80 ? 1 + rng() % 12 : kind < 95 + (large == 0 ? 0 : 3) ? 1 + rng() % 1500 : 1 + rng() % 32767;
        c = (uint16_t)(level << 1 | (rng() & 1));
      }
    // buffers from generous down to a few bytes, so that some runs fill up
    const size_t bytes = rng() % 3 == 0 ? 4096 + (size_t)blocks * 256 : rng() % 200;
    // The writers are told of only the first bytes; the 16 guard bytes behind them are compared as
    // well, so an overrun by one writer shows.
    std::vector<uint8_t> a(bytes + 16, 0xEE), b(bytes + 16, 0xEE);
    ProResBitWriter wa, wb;
    ProResBitWriterInit(&wa, a.data(), bytes);
    ProResBitWriterInit(&wb, b.data(), bytes);
    const PlainStats want = PlainEncode(sm.data(), stride, blocks, scan, &wa);
    // No real count is -1, so an output the encoder leaves unset fails the comparisons below.
    int32_t dcChanges = -1, levels[8], dcBits = -1, acBits = -1, runBits = -1;
    EXPECT_EQ(0, ProResEncodeCoefficients(&dcChanges, levels, &dcBits, &acBits, &runBits, sm.data(), stride, blocks,
                                          scan, &wb));
    SCOPED_TRACE("case " + std::to_string(t));
    ASSERT_EQ(a, b);
    ASSERT_EQ(ProResBitWriterBits(&wa), ProResBitWriterBits(&wb));
    ASSERT_EQ(wa.flushedBits, wb.flushedBits);
    EXPECT_EQ(want.dcChanges, dcChanges);
    EXPECT_EQ(want.dcBits, dcBits);
    EXPECT_EQ(want.acBits, acBits);
    EXPECT_EQ(want.runBits, runBits);
    EXPECT_EQ(0, std::memcmp(want.levelCounts, levels, sizeof levels));
    full += wa.flushedBits < 8 * bytes;
    // the counting walk agrees with the plain rule when nothing is cut off
    if (bytes >= 4096) {
      int64_t counter = 5;
      int32_t dc2 = -1, levels2[8], dcBits2 = -1, acBits2 = -1, runBits2 = -1;
      ProResCountCoefficients(&dc2, levels2, &dcBits2, &acBits2, &runBits2, sm.data(), stride, blocks, scan, &counter);
      // The walk adds to the counter it is given and rounds the total up to a byte: 5 plus 10
      // coded bits is 15, which becomes 16.
      EXPECT_EQ((5 + want.dcBits + want.acBits + 7) & ~7, counter);
      EXPECT_EQ(want.dcChanges, dc2);
      EXPECT_EQ(want.runBits, runBits2);
      EXPECT_EQ(0, std::memcmp(want.levelCounts, levels2, sizeof levels2));
    }
  }
  EXPECT_GT(full, 100);
}
