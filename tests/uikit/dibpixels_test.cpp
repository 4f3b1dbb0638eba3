// Premultiplied pixels of compiled-in bitmaps.
#include <gtest/gtest.h>

#include <cstdlib>

#include "uikit/dibpixels.h"

namespace {

// The premultiplication as stated: d = a * 257, (c * d >> 16) + (c * d >> 23).
uint8_t Pm(uint32_t c, uint32_t a) { return static_cast<uint8_t>((c * a * 257 >> 16) + (c * a * 257 >> 23)); }

// The table pins the rounding of the second term, which adds 1 only once c * a * 257 reaches 2^23.
// At alpha 255 a channel of 129 gives 128 + 1 = 129, while 128 gives 127 + 0, so nonzero channels
// up to 128 come back one lower and larger ones come back exact.
TEST(DibPixelsTest, PremultiplicationTable) {
  struct Case {
    uint32_t c, a;
    uint8_t want;
  } cases[] = {{255, 255, 255}, {129, 255, 129}, {128, 255, 127}, {100, 255, 99},
               {255, 0, 0},     {100, 0, 0},     {255, 128, 127}, {0, 200, 0}};
  for (const Case& c : cases) EXPECT_EQ(PremultiplyChannel(c.c, c.a), c.want) << c.c << " at " << c.a;
  // Everywhere c * a / 255 to within one.
  for (uint32_t a = 0; a < 256; ++a)
    for (uint32_t c = 0; c < 256; ++c)
      ASSERT_LE(std::abs(static_cast<int>(PremultiplyChannel(c, a)) - static_cast<int>(c * a / 255)), 1)
          << c << " at " << a;
}

TEST(DibPixelsTest, ReadsBothDepths) {
  // 32 bits: one half-transparent pixel and one opaque one.
  const std::vector<uint8_t> bgra = {200, 100, 50, 128, 10, 20, 30, 255};
  // The source bytes stand in the order blue, green, red, alpha, and the reader keeps that order
  // while scaling the first three. At alpha 128 the blue 200 becomes 100; the alpha byte itself is
  // stored unscaled.
  const std::vector<uint8_t> bmp32 = MakeBmp32(2, 1, bgra);
  DibPixels d;
  ASSERT_TRUE(DibPixelsFromBmp(bmp32.data(), bmp32.size(), d));
  EXPECT_EQ(d.width, 2);
  EXPECT_EQ(d.height, 1);
  EXPECT_EQ(d.bitCount, 32);
  const std::vector<uint8_t> want32 = {Pm(200, 128), Pm(100, 128), Pm(50, 128), 128,
                                       Pm(10, 255), Pm(20, 255), Pm(30, 255), 255};
  EXPECT_EQ(d.pixels, want32);

  // 24 bits: packed triples, alpha 255 added.
  std::vector<uint8_t> bmp24 = MakeBmp32(2, 1, bgra);
  // Byte 28 of a BMP is the low byte of the bit count in its info header; the high byte is already
  // zero.
  bmp24[28] = 24;
  // 54 header bytes are followed by 2 * 3 pixel bytes, without padding the row to a multiple of
  // four.
  bmp24.resize(54 + 6);
  const uint8_t triples[] = {1, 2, 3, 4, 5, 6};
  std::copy(triples, triples + 6, bmp24.begin() + 54);
  // The same d is filled again, so a successful read has to replace the earlier pixels and not
  // append to them.
  ASSERT_TRUE(DibPixelsFromBmp(bmp24.data(), bmp24.size(), d));
  // bitCount describes the converted pixels, so it is 32 for a 24-bit source too.
  EXPECT_EQ(d.bitCount, 32);
  EXPECT_EQ(d.pixels, (std::vector<uint8_t>{Pm(1, 255), Pm(2, 255), Pm(3, 255), 255, Pm(4, 255), Pm(5, 255),
                                            Pm(6, 255), 255}));
}

TEST(DibPixelsTest, RefusesOtherDepthsAndShortImages) {
  std::vector<uint8_t> bmp = MakeBmp32(4, 4, std::vector<uint8_t>(64, 9));
  DibPixels d;
  std::vector<uint8_t> bad = bmp;
  bad[28] = 8;
  EXPECT_FALSE(DibPixelsFromBmp(bad.data(), bad.size(), d));
  bad = bmp;
  // The 4 by 4 image needs 64 pixel bytes; with one missing, the size check has to refuse it
  // before the pixels are read.
  bad.resize(bad.size() - 1);
  EXPECT_FALSE(DibPixelsFromBmp(bad.data(), bad.size(), d));
  bad = bmp;
  bad[0] = 'X';
  EXPECT_FALSE(DibPixelsFromBmp(bad.data(), bad.size(), d));
  // 20 bytes end inside the headers, so the length must be checked before any field beyond them is
  // used.
  EXPECT_FALSE(DibPixelsFromBmp(bmp.data(), 20, d));
}

}  // namespace
