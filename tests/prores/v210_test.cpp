#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "prores/v210.h"
#include "prores/testkit.h"

namespace {

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16) | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

TEST(ProResV210, RoundTripsAtAnyWidth) {
  Lcg g(1);
  for (int32_t width : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 47, 48, 49, 104, 1919, 1920, 1921, 1922, 1923}) {
    const int32_t rows = 3, packed = ProResV210RowBytes(width);
    ASSERT_EQ(packed, (width + 5) / 6 * 16);
    const int32_t wideBytes = 4 * width + 12, packedPitch = packed + 20;
    std::vector<uint8_t> wide(size_t(wideBytes * rows)), back(wide.size(), 0xEE);
    for (size_t i = 0; i < wide.size(); i += 2) {
      const uint16_t v = uint16_t((g.Next() % 1024) << 6);
      wide[i] = uint8_t(v), wide[i + 1] = uint8_t(v >> 8);
    }
    std::vector<uint8_t> pk(size_t(packedPitch * rows), 0xEE);
    ProResPackV210(wide.data(), wideBytes, pk.data(), packedPitch, width, rows);
    ProResUnpackV210(pk.data(), packedPitch, back.data(), wideBytes, width, rows);
    for (int32_t y = 0; y < rows; ++y) {
      const uint8_t* p = pk.data() + y * packedPitch;
      for (int32_t i = 0; i < packed; i += 4) EXPECT_EQ(Le32(p + i) >> 30, 0u);
      for (int32_t i = packed; i < packedPitch; ++i) EXPECT_EQ(p[i], 0xEE) << "past the packed row";
      const uint8_t* a = wide.data() + y * wideBytes;
      const uint8_t* b = back.data() + y * wideBytes;
      EXPECT_EQ(0, std::memcmp(a, b, size_t(4 * width))) << "width " << width;
      for (int32_t i = 4 * width; i < wideBytes; ++i) EXPECT_EQ(b[i], 0xEE) << "past the row";
      // Component k of the packed row (Cb Y Cr Y ... from the row's start).
      auto packedAt = [&](int32_t k) { return (Le32(p + 16 * (k / 12) + 4 * (k % 12 / 3)) >> (10 * (k % 3))) & 0x3FF; };
      // An odd last pixel keeps its own Cr (the source holds its whole pair).
      if (width & 1) {
        EXPECT_EQ(packedAt(2 * width), uint32_t(Le16(a + 4 * width)) >> 6) << "width " << width;
      }
      // The rest of a last partial group is black.
      for (int32_t x = width + (width & 1); x < (width + 5) / 6 * 6; ++x) {
        EXPECT_EQ(packedAt(2 * x), 512u) << "width " << width << " x " << x;
        EXPECT_EQ(packedAt(2 * x + 1), 64u);
      }
    }
  }
}

TEST(ProResV210, FieldsAndEdges) {
  // Thirty low bits set: three values 65472.
  uint8_t src[16];
  std::memset(src, 0, sizeof src);
  src[0] = 0xFF, src[1] = 0xFF, src[2] = 0xFF, src[3] = 0x3F;
  uint8_t out[24];
  std::memset(out, 0, sizeof out);
  ProResUnpackV210(src, 16, out, 24, 6, 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Le16(out + 2 * i), 65472);
  EXPECT_EQ(Le16(out + 6), 0);

  // Values 256, 32768 and 65216 give codes 4, 512 and 1019 in one word.
  uint8_t wide[24] = {};
  const uint16_t v[3] = {256, 32768, 65216};
  std::memcpy(wide, v, 6);
  uint8_t pk[16];
  ProResPackV210(wide, 24, pk, 16, 6, 1);
  EXPECT_EQ(Le32(pk), 4u | 512u << 10 | 1019u << 20);

  // Low bits below the ten never reach a neighbouring field.
  const uint16_t dirty[3] = {0x003F, 0xFFFF, 0x007F};
  std::memcpy(wide, dirty, 6);
  ProResPackV210(wide, 24, pk, 16, 6, 1);
  EXPECT_EQ(Le32(pk), 0u | 1023u << 10 | 1u << 20);

  // Width 7: two groups; unpacking stores 14 values.
  std::vector<uint8_t> two(32, 0xFF);
  std::vector<uint8_t> unpacked(40, 0xEE);
  ProResUnpackV210(two.data(), 32, unpacked.data(), 40, 7, 1);
  for (int i = 0; i < 14; ++i) EXPECT_EQ(Le16(&unpacked[2 * i]), 65472);
  for (int i = 28; i < 40; ++i) EXPECT_EQ(unpacked[i], 0xEE);

  // A pitch too small for the packed row leaves the destination untouched.
  std::vector<uint8_t> dst(64, 0xEE);
  ProResPackV210(wide, 24, dst.data(), 15, 6, 2);
  EXPECT_EQ(dst, std::vector<uint8_t>(64, 0xEE));
  ProResUnpackV210(two.data(), 15, dst.data(), 24, 6, 2);
  EXPECT_EQ(dst, std::vector<uint8_t>(64, 0xEE));
  ProResPackV210(wide, 24, dst.data(), 16, 6, 0);
  ProResPackV210(wide, 24, dst.data(), 16, 0, 1);
  EXPECT_EQ(dst, std::vector<uint8_t>(64, 0xEE));
}

}  // namespace
