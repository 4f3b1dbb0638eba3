/*
 * Checks the bit reader and the bit writer against hand-made bytes, against a plain bit walk and
 * against each other, most significant bit first. Both are bound to a byte range at Init; past its
 * end the reader gives zero bits and the writer drops what does not fit. The written bytes are
 * compared only after Finish, which pads out a last partial byte.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "prores/bits.h"

namespace {

TEST(ProResBits, ReaderOverShortAndEmptyRanges) {
  ProResBitReader r;
  ProResBitReaderInit(&r, nullptr, 0);
  EXPECT_EQ(32, r.padBits);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(0u, ProResBitReaderRead(&r, 32));
  alignas(8) uint8_t buf[8] = {0, 0xAB, 0xCD, 0xEF, 0, 0, 0, 0};
  for (int offset = 0; offset < 4; ++offset) {
    uint8_t *p = buf + offset;
    // At offset 0, buf[3] still holds 0xEF just past the 3-byte range, so the zeros read after the
    // first 24 bits show that the length ends the data, not a zero byte that happens to follow.
    p[0] = 0xAB, p[1] = 0xCD, p[2] = 0xEF;
    ProResBitReaderInit(&r, p, 3);
    EXPECT_EQ(0xABCDEFu, ProResBitReaderRead(&r, 24));
    EXPECT_EQ(0u, ProResBitReaderRead(&r, 32));
    EXPECT_EQ(0u, ProResBitReaderRead(&r, 7));
    EXPECT_LE(r.padBits, 63);
  }
}

TEST(ProResBits, ReaderGivesTheSameBitsAtEveryAlignment) {
  std::mt19937 rng(1);
  std::vector<uint8_t> data(64);
  for (uint8_t &b : data) b = (uint8_t)rng();
  std::vector<uint8_t> store(80);
  std::vector<int> widths;
  for (int i = 0; i < 200; ++i) widths.push_back(1 + (int)(rng() % 32));
  std::vector<uint32_t> first;
  for (int offset = 0; offset < 4; ++offset)
    for (size_t len : {0u, 1u, 5u, 17u, 64u}) {
      std::memcpy(store.data() + offset, data.data(), len);
      ProResBitReader r;
      ProResBitReaderInit(&r, store.data() + offset, len);
      std::vector<uint32_t> got;
      // expected from a plain bit walk
      uint64_t bit = 0;
      for (int w : widths) {
        uint32_t expect = 0;
        for (int k = 0; k < w; ++k, ++bit) {
          // Bit 10 lies in byte 1 at shift 7 - 2 = 5; bits past len count as zeros.
          const int b = bit / 8 < len ? (data[bit / 8] >> (7 - bit % 8)) & 1 : 0;
          expect = expect << 1 | (uint32_t)b;
        }
        ASSERT_EQ(expect, ProResBitReaderRead(&r, w)) << offset << " " << len;
      }
    }
}

TEST(ProResBits, WriterStaysInsideItsOutput) {
  uint8_t out[8];
  std::memset(out, 0xEE, sizeof out);
  ProResBitWriter w;
  ProResBitWriterInit(&w, out, 5);
  // Four whole bytes, then 0xF and 0x3 sharing the byte 0xF3, use up exactly the 40 bits of the
  // range.
  for (int i = 0; i < 4; ++i) ProResBitWriterPut(&w, 0xA5 + i, 8);
  ProResBitWriterPut(&w, 0xF, 4);
  ProResBitWriterPut(&w, 0x3, 4);
  EXPECT_EQ(40u, ProResBitWriterBits(&w));
  ProResBitWriterPut(&w, 1, 1);  // does not fit: closes the writer
  ProResBitWriterPut(&w, 1, 1);
  ProResBitWriterFinish(&w);
  const uint8_t expect[8] = {0xA5, 0xA6, 0xA7, 0xA8, 0xF3, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(0, std::memcmp(expect, out, 8));
  EXPECT_EQ(40u, w.flushedBits);

  uint8_t two[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  ProResBitWriterInit(&w, two, 4);
  // 13 ones give 0xFF and 0xF8: Finish fills the last three bits with zeros and counts whole
  // bytes, 16 bits.
  ProResBitWriterPut(&w, 0x1FFF, 13);
  ProResBitWriterFinish(&w);
  EXPECT_EQ(16u, w.flushedBits);
  EXPECT_EQ(0xFF, two[0]);
  EXPECT_EQ(0xF8, two[1]);
  EXPECT_EQ(0xEE, two[2]);
}

TEST(ProResBits, WriterAndReaderAgreeOnRandomCodes) {
  std::mt19937 rng(9);
  for (int t = 0; t < 50; ++t) {
    const size_t bytes = 1 + rng() % 100;
    std::vector<uint8_t> out(bytes + 8, 0xEE);
    ProResBitWriter w;
    ProResBitWriterInit(&w, out.data(), bytes);
    std::vector<std::pair<uint32_t, int>> codes;
    uint64_t total = 0;
    while (true) {
      const int n = 1 + (int)(rng() % 32);
      // Shifting a 32-bit 1 by 32 places is undefined, so the full width has its own mask.
      const uint32_t v = (uint32_t)rng() & (n == 32 ? 0xFFFFFFFFu : (1u << n) - 1);
      // Stopping before a code that would not fit keeps the writer open, so each code in the list
      // can be read back.
      if (total + n > bytes * 8) break;
      ProResBitWriterPut(&w, v, n);
      codes.push_back({v, n});
      total += n;
    }
    ProResBitWriterFinish(&w);
    EXPECT_EQ((total + 7) / 8 * 8, w.flushedBits);
    for (size_t i = bytes; i < out.size(); ++i) ASSERT_EQ(0xEE, out[i]);
    ProResBitReader r;
    ProResBitReaderInit(&r, out.data(), bytes);
    for (auto [v, n] : codes) ASSERT_EQ(v, ProResBitReaderRead(&r, n));
  }
}

}  // namespace
