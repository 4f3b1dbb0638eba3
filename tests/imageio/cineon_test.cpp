/*
 * Checks the Cineon reader and writer through real files in a temporary directory. Reader tests
 * take a file made by the writer, overwrite bytes at fixed header offsets and read it again, so a
 * refusal can be tied to one changed field. Writer tests go the other way and inspect raw
 * big-endian words. Results are also compared with oiiotool and ImageMagick; where those tools are
 * missing, that comparison is skipped rather than failed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "imageio/cineon.h"
#include "imageio/fmtio.h"
#include "imageio/testkit.h"

using namespace imgfmt;

namespace {

// The returned Img takes over the pointer from the reader and tests false when the file was
// refused. A caller that wants the reason passes err.
Img Read(const std::string& path, int depth = IMG_DEPTH_16, Str* err = nullptr) {
  ReadOptions o;
  o.depth = depth;
  return Img(ReadCineonImage(path.c_str(), &o, err));
}

// Red sits in the top ten bits and the lowest two bits stay zero. Each argument must be at most
// 1023, since a larger one would spill into its neighbour.
uint32_t Pack10(uint32_t r, uint32_t g, uint32_t b) { return r << 22 | g << 12 | b << 2; }

// A valid 1 x 1 file holding one pixel word, then patched by the caller.
std::vector<uint8_t> OnePixel(uint32_t word) {
  TempDir t;
  Img img(NewGeneric48(1, 1));
  const std::string p = t.File("one.cin");
  EXPECT_TRUE(WriteCineonFile(p.c_str(), img.get(), 1.0f, 24.892));
  std::vector<uint8_t> d = Slurp(p);
  // Pixel data starts at byte 2048, so this replaces the file's single pixel and leaves the header
  // as written. The vector holds its own copy of the bytes, which therefore outlive the temporary
  // directory.
  fmtio::PutBe32(&d[2048], word);
  return d;
}

}  // namespace

TEST(CineonFormat, ConformanceFilesMatchReferenceDecoder) {
  if (!HasTool("oiiotool")) GTEST_SKIP() << "oiiotool missing";
  int n = 0;
  ExpectConformanceMatchesReference(
      "cineon", [](const std::string& f, Str* err) { return Read(f, IMG_DEPTH_16, err); }, 10, false, &n);
  // Without this, a run that found no conformance files would pass having compared nothing.
  EXPECT_GE(n, 1);
}

TEST(CineonFormat, MalformedFilesAreRefused) {
  EXPECT_GE(ExpectMalformedRefused("cineon", [](const std::string& f, Str* err) { return Read(f, IMG_DEPTH_16, err); }), 3);
}

TEST(CineonFormat, PixelsAndHeaderChecks) {
  TempDir t;
  const std::string p = t.File("p.cin");
  Spit(p, OnePixel(Pack10(1023, 0, 512)));
  Img i8 = Read(p, IMG_DEPTH_8), i16 = Read(p, IMG_DEPTH_16);
  ASSERT_TRUE(i8 && i16);
  uint8_t b[3];
  i8->GetRow8(0, 0, 1, b);
  // Rows of 8 bits come back blue first, so the red 1023 is in b[2]; the 16-bit row below is red
  // first.
  EXPECT_EQ(b[2], 255);
  EXPECT_EQ(b[1], 0);
  EXPECT_EQ(b[0], 128);
  uint16_t w[4];
  i16->GetRow16(0, 0, 1, w);
  EXPECT_EQ(w[0], 65535);
  EXPECT_EQ(w[1], 0);
  // Ten bits widen to sixteen by repeating the top bits: 512 << 6 is 32768, plus 512 >> 4 is 32,
  // giving 32800. A plain shift would leave 1023 at 65472 instead of 65535.
  EXPECT_EQ(w[2], 32800);
  EXPECT_EQ(i16->MaskState(), -1);

  struct Case {
    const char* name;
    int at;
    uint8_t value;
    const char* message;  // null: reads
  };
  // Channel records are 28 bytes each from offset 196, with the bit depth at +2, the width at +4
  // and the height at +8, both big-endian. Offsets +7 and +11 are thus the low bytes. The size
  // bomb sets the high byte of the first width alone, making it 0x40000001, and is caught because
  // the other channels still say 1.
  const Case cases[] = {
      {"packing 0x85", 681, 0x85, nullptr},
      {"packing 4", 681, 4, "Pixels aren't packed from left"},
      {"third channel 9 bits", 196 + 56 + 2, 9, "Bits/chan != 10"},
      {"magic", 0, 0, "Bad magic number"},
      {"orientation", 192, 4, "Unsupported image orientation"},
      {"channels", 193, 1, "Not 3 channels"},
      {"interleave", 680, 1, "Pixels aren't interleaved"},
      {"signed", 682, 1, "Pixels are signed"},
      {"sense", 683, 1, "Polarity is reversed"},
      {"width", 196 + 28 + 7, 2, "Chan has different width"},
      {"height", 196 + 56 + 11, 2, "Chan has different height"},
      {"size bomb", 196 + 4, 0x40, "Chan has different width"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> d = OnePixel(Pack10(1, 2, 3));
    d[c.at] = c.value;
    Spit(p, d);
    Str err;
    Img img = Read(p, IMG_DEPTH_16, &err);
    if (!c.message) {
      EXPECT_TRUE(img) << err.Text();
    } else {
      EXPECT_FALSE(img);
      EXPECT_NE(std::strstr(err.Text(), c.message), nullptr) << err.Text();
    }
  }
  // A file claiming more rows than it holds is refused before reading.
  std::vector<uint8_t> d = OnePixel(0);
  // All three heights change together, so the check for differing heights passes and the size
  // check is reached: 40000 rows of one 4-byte word need 160000 bytes, but the file holds 4 after
  // its header.
  for (int i = 0; i < 3; ++i) fmtio::PutBe32(&d[196 + 28 * i + 8], 40000);
  Spit(p, d);
  Str err;
  EXPECT_FALSE(Read(p, IMG_DEPTH_16, &err));
  EXPECT_NE(std::strstr(err.Text(), "truncated"), nullptr);
}

// Orientation codes 0 to 3 (1 right to left, 2 bottom to top, 3 both, as in DPX)
// read the way oiiotool (--reorient) and ImageMagick show them; our writer stores 0.
TEST(CineonFormat, OrientationCodesMatchReference) {
  if (!HasTool("oiiotool") || !HasMagick()) GTEST_SKIP() << "oiiotool or ImageMagick missing";
  TempDir t;
  const std::string p = t.File("o.cin");
  Img pic = Picture(5, 3);
  ASSERT_TRUE(WriteCineonFile(p.c_str(), pic.get(), 1.0f, 24.892));
  const std::vector<uint8_t> written = Slurp(p);
  EXPECT_EQ(written[192], 0);
  for (uint8_t orientation = 0; orientation < 4; ++orientation) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    std::vector<uint8_t> d = written;
    // Only the code changes; the stored pixels stay the same, so any difference between rounds
    // comes from how the code is interpreted.
    d[192] = orientation;
    Spit(p, d);
    Str err;
    Img img = Read(p, IMG_DEPTH_16, &err);
    ASSERT_TRUE(img) << err.Text();
    Rgba16 oiio, magick;
    ASSERT_TRUE(ReorientedDecodes(p, t, &oiio, &magick));
    std::string where;
    EXPECT_EQ(Mismatches(FromImage(img.get()), oiio, 10, false, &where), 0) << "oiiotool: " << where;
    EXPECT_EQ(Mismatches(FromImage(img.get()), magick, 10, false, &where), 0) << "ImageMagick: " << where;
  }
}

TEST(CineonFormat, WriterValuesAndHeader) {
  TempDir t;
  const std::string p = t.File("w.cin");
  Img img(NewGeneric48(2048, 1));
  std::vector<uint16_t> row(4 * 2048, 65535);
  img->PutRow16(0, 0, 2048, row.data());
  ASSERT_TRUE(WriteCineonFile(p.c_str(), img.get(), 2.0f, 24.892));
  std::vector<uint8_t> d = Slurp(p);
  ASSERT_EQ(d.size(), 2048u + 4 * 2048);
  EXPECT_EQ(fmtio::Be32(&d[2048]), Pack10(1023, 1023, 1023));
  EXPECT_EQ(fmtio::Be32(&d[20]), 2048u + 4 * 2048);
  // The value at 972 is the width divided by the last argument, 2048 / 24.892 = 82.275. The one at
  // 976 is that times the aspect of 2.0.
  EXPECT_NEAR(fmtio::BitsFloat(fmtio::Be32(&d[972])), 82.275, 0.001);
  EXPECT_NEAR(fmtio::BitsFloat(fmtio::Be32(&d[976])), 164.55, 0.002);
  EXPECT_NEAR(fmtio::BitsFloat(fmtio::Be32(&d[980])), 0.6, 1e-6);
  // Ten bytes take in the terminating zero after the nine letters.
  EXPECT_EQ(0, std::memcmp(&d[844], "Zentrovue", 10));
  // 8-bit frames: 255 gives 1023 and 128 gives 514; bottom row first in.
  const uint8_t px[8] = {255, 128, 0, 0, 1, 2, 3, 4};
  ASSERT_TRUE(WriteCineonFrame32(p.c_str(), 1, 2, px, 1.0f, 24.892));
  d = Slurp(p);
  // The top row, second in px, is stored first. Bytes widen by bit repetition, so 1, 2, 3 become
  // 4, 8, 12 and 128 becomes 512 + 2; the fourth byte of each pixel is not stored.
  EXPECT_EQ(fmtio::Be32(&d[2048]), Pack10(4, 8, 12));
  EXPECT_EQ(fmtio::Be32(&d[2052]), Pack10(1023, 514, 0));
  // On Linux this device opens normally but fails writes with a full-disk error, so the writer has
  // to notice failed output, not just a failed open.
  EXPECT_FALSE(WriteCineonFile("/dev/full", img.get(), 1.0f, 24.892));
}

TEST(CineonFormat, WrittenFilesReadBackHereAndInOtherPrograms) {
  TempDir t;
  Img pic = Picture(53, 19);
  const std::string p = t.File("w.cin");
  ASSERT_TRUE(WriteCineonFile(p.c_str(), pic.get(), 1.0f, 24.892));
  Img back = Read(p);
  ASSERT_TRUE(back);
  Rgba16 ours = FromImage(back.get()), src = FromImage(pic.get()), ref;
  std::string where;
  // The source has 16 bits per channel and the file keeps ten, so only the top ten can survive the
  // round trip.
  EXPECT_EQ(TopBitsMismatches(ours, src, 10, false, &where), 0) << where;
  if (HasTool("oiiotool")) {
    ASSERT_TRUE(OiioDecode(p, t, &ref));
    EXPECT_EQ(Mismatches(ours, ref, 10, false, &where), 0) << "oiiotool: " << where;
  }
  if (HasMagick()) {
    ASSERT_TRUE(MagickDecode(p, t, false, &ref));
    EXPECT_EQ(Mismatches(ours, ref, 10, false, &where), 0) << "ImageMagick: " << where;
  }
}
