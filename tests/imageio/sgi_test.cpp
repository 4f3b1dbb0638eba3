/*
 * Tests the SGI encoder, writers and reader at three levels: exact encoded bytes for single
 * scanlines, whole files written and read back, and damaged files that must be refused with a
 * message. Pixels go out through WriteSGIImage or WriteSGIFrame32, come back through Read, and are
 * compared as Rgba16 pictures with the expected values and with what ImageMagick and oiiotool
 * decode. Comparisons that need one of those programs are left out when it is not installed. Files
 * live in a TempDir, and a test may write the same path again and again, so each read belongs to
 * the latest write.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "imageio/fmtio.h"
#include "imageio/sgi.h"
#include "imageio/testkit.h"

using namespace imgfmt;

namespace {

// The returned Img is empty when the reader refuses the file, so callers test it before use; err
// then holds the reason if one was passed.
Img Read(const std::string& path, int wantAlpha = 1, Str* err = nullptr, int depth = IMG_DEPTH_16) {
  ReadOptions o;
  o.depth = depth;
  o.wantAlpha = wantAlpha;
  return Img(ReadSGIImage(path.c_str(), &o, err));
}

std::vector<uint8_t> Encode(std::vector<uint16_t> v, int bytes) {
  // The encoder gets a bare pointer and no capacity, so the buffer must have the full bound before
  // the call; the returned length then trims it.
  std::vector<uint8_t> out(SGIEncodedBound(static_cast<int64_t>(v.size()), bytes));
  out.resize(EncodeSGIScanline(v.data(), static_cast<int64_t>(v.size()), bytes, out.data()));
  return out;
}

// R, G, B, A pixels bottom row first, with runs for the encoder.
std::vector<uint8_t> Pixels(int w, int h) {
  std::vector<uint8_t> px(4 * w * h);
  for (int i = 0; i < w * h; ++i) {
    // Pixels 0 to 3 are all 11, 4 to 11 count up, 12 to 15 are 11 again, so rows mix runs with
    // changing values. The products wrap at 256, which gives the four channels different bytes.
    const int v = (i / 4) % 3 == 0 ? 11 : i;
    for (int k = 0; k < 4; ++k) px[4 * i + k] = static_cast<uint8_t>(v * (k * 40 + 7));
  }
  return px;
}

}  // namespace

TEST(SgiFormat, Encoder) {
  // 0x04 0x05 is a run of four 5s, 0x82 has the high bit set for two literal values, and 0 ends
  // the row.
  EXPECT_EQ(Encode({5, 5, 5, 5, 1, 2}, 1), (std::vector<uint8_t>{0x04, 0x05, 0x82, 0x01, 0x02, 0x00}));
  // At 2 bytes a channel the counts and the end mark are widened too, high byte first.
  EXPECT_EQ(Encode({5, 5, 5, 5, 1, 2}, 2),
            (std::vector<uint8_t>{0, 0x04, 0, 0x05, 0, 0x82, 0, 0x01, 0, 0x02, 0, 0}));
  // A count has seven bits, so 300 equal values split into 127 + 127 + 46.
  std::vector<uint8_t> runs = Encode(std::vector<uint16_t>(300, 9), 1);
  EXPECT_EQ(runs, (std::vector<uint8_t>{127, 9, 127, 9, 46, 9, 0}));
  // Short scanlines and long literal ones stay inside the bound.
  for (int n : {1, 2, 3, 127, 128, 255, 1000}) {
    std::vector<uint16_t> v(n);
    // Steps of 7 leave no equal neighbours, so there is nothing to save by runs.
    for (int i = 0; i < n; ++i) v[i] = static_cast<uint16_t>(i * 7);
    EXPECT_LE(static_cast<int64_t>(Encode(v, 2).size()), SGIEncodedBound(n, 2));
  }
}

TEST(SgiFormat, WrittenFilesReadBackHereAndInOtherPrograms) {
  TempDir t;
  const int w = 29, h = 13;
  const std::vector<uint8_t> px = Pixels(w, h);
  Img pic = Picture(w, h);
  const bool oiio = HasTool("oiiotool"), im = HasMagick();
  for (bool compress : {false, true})
    for (bool alpha : {false, true})
      for (bool sixteen : {false, true}) {
        SCOPED_TRACE(std::string(compress ? "rle" : "plain") + (alpha ? " alpha" : "") + (sixteen ? " 16" : " 8"));
        const std::string p = t.File("w.sgi");
        Rgba16 want;
        if (sixteen) {
          ASSERT_TRUE(WriteSGIImage(p.c_str(), pic.get(), w, h, compress, alpha));
          want = FromImage(pic.get());
        } else {
          ASSERT_TRUE(WriteSGIFrame32(p.c_str(), w, h, px.data(), compress, alpha));
          want.w = w, want.h = h, want.hasAlpha = alpha;
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
              // px starts at the bottom row and want at the top one, so y = 0 takes row 12 of the
              // 13.
              const uint8_t* s = &px[4 * ((h - 1 - y) * w + x)];
              // Times 257 repeats the byte in both halves, 0x12 to 0x1212, so that 255 becomes
              // 65535.
              for (int k = 0; k < 3; ++k) want.rgb.push_back(static_cast<uint16_t>(s[k] * 257));
              if (alpha) want.alpha.push_back(static_cast<uint16_t>(s[3] * 257));
            }
        }
        // Byte 3 of the header is the number of bytes per channel.
        EXPECT_EQ(Slurp(p)[3], sixteen ? 2 : 1);
        Img back = Read(p);
        ASSERT_TRUE(back);
        // Alpha was asked for in both cases; -1 tells that the file has none.
        EXPECT_EQ(back->MaskState(), alpha ? 1 : -1);
        Rgba16 ours = FromImage(back.get()), ref;
        std::string where;
        EXPECT_EQ(TopBitsMismatches(ours, want, sixteen ? 16 : 8, alpha, &where), 0) << "own reader: " << where;
        if (oiio) {
          ASSERT_TRUE(OiioDecode(p, t, &ref));
          EXPECT_EQ(Mismatches(ours, ref, sixteen ? 16 : 8, alpha, &where), 0) << "oiiotool: " << where;
        }
        if (im) {
          ASSERT_TRUE(MagickDecode(p, t, alpha, &ref));
          EXPECT_EQ(Mismatches(ours, ref, sixteen ? 16 : 8, alpha, &where), 0) << "ImageMagick: " << where;
        }
      }
}

// Run-length files of another encoder, whose rows run longer than ours would
// (ImageMagick spends 68 bytes on a noisy row of 64 values, 5 on a row of 2), read
// as it reads them.
TEST(SgiFormat, OtherEncodersRunLengthFilesRead) {
  if (!HasMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  TempDir t;
  struct Case {
    int w, h, depth;
    bool alpha;
  };
  // (It writes 16-bit files verbatim whatever is asked.)
  const Case cases[] = {{64, 8, 8, false}, {1, 3, 8, false}, {2, 2, 8, true}, {301, 5, 8, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " depth " + std::to_string(c.depth) +
                 (c.alpha ? " alpha" : ""));
    const std::string p = t.File("im.sgi");
    ASSERT_TRUE(imgfmt::Run(kConvert + " -size " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                    " plasma:fractal -seed 3 +noise Random " + (c.alpha ? "-alpha set -channel A -fx 'i/w' +channel " : "-alpha off ") +
                    "-depth " + std::to_string(c.depth) + " -compress RLE " + Quote(p)));
    const std::vector<uint8_t> d = Slurp(p);
    ASSERT_GT(d.size(), 512u);
    // Without this check a file stored verbatim would pass and leave the run-length path untested.
    ASSERT_EQ(d[2], 1) << "run-length encoded";
    Str err;
    Img ours = Read(p, c.alpha ? 1 : 0, &err);
    ASSERT_TRUE(ours) << err.Text();
    Rgba16 ref;
    ASSERT_TRUE(MagickDecode(p, t, c.alpha, &ref));
    std::string where;
    EXPECT_EQ(Mismatches(FromImage(ours.get()), ref, c.depth, c.alpha, &where), 0) << where;
  }
}

TEST(SgiFormat, MasksDepthsAndHalfImages) {
  TempDir t;
  const std::string p = t.File("m.sgi");
  Img pic = Picture(8, 4);
  ASSERT_TRUE(WriteSGIImage(p.c_str(), pic.get(), 8, 4, true, true));
  Img a = Read(p, 1);
  ASSERT_TRUE(a);
  ASSERT_EQ(a->MaskState(), 1);
  EXPECT_EQ(0, std::memcmp(a->MaskPlane(), pic->MaskPlane(), 32));
  // The file does have alpha but it was not asked for: 0, unlike the -1 of a file without any.
  EXPECT_EQ(Read(p, 0)->MaskState(), 0);
  // A half image is written at 2 bytes a channel with maximum 65535.
  Img half(NewGenericHalf(4, 2, 1.0f));
  ASSERT_TRUE(WriteSGIImage(p.c_str(), half.get(), 4, 2, false, false));
  std::vector<uint8_t> d = Slurp(p);
  EXPECT_EQ(d[3], 2);
  EXPECT_EQ(fmtio::Be32(&d[16]), 65535u);
  // Compressed and plain files read alike (checked in full above); the writer
  // refuses images smaller than the frame and paths it cannot create.
  Str err;
  // The half image is 4 wide, one column short of the frame.
  EXPECT_FALSE(WriteSGIImage(p.c_str(), half.get(), 5, 2, false, false, &err));
  EXPECT_FALSE(WriteSGIImage((t.Path() + "/x/y.sgi").c_str(), pic.get(), 8, 4, true, false, &err));
  EXPECT_STREQ(err.Text(), "Could not open output file");
  // /dev/full can be opened but has no room for data, so this failure comes from writing and not
  // from opening.
  EXPECT_FALSE(WriteSGIImage("/dev/full", pic.get(), 8, 4, true, false, &err));
  // Set first because the last text names another format and has to give this default back.
  SGICompressDefault = 1;
  EXPECT_EQ(ParseSGISettings("none"), 0);
  EXPECT_EQ(ParseSGISettings("sgi: 0"), 0);
  EXPECT_EQ(ParseSGISettings("dpx: 0"), 1);
}

TEST(SgiFormat, DamagedFilesAreRefused) {
  TempDir t;
  const std::vector<uint8_t> px = Pixels(6, 3);
  const std::string p = t.File("d.sgi");
  ASSERT_TRUE(WriteSGIFrame32(p.c_str(), 6, 3, px.data(), true, false));
  const std::vector<uint8_t> good = Slurp(p);
  // One table entry for each row of each channel, 3 * 3. The start table follows the 512-byte
  // header, and the length table begins 4 * 9 bytes later, at 548.
  const int scans = 9;
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* message;
  };
  // Each message is matched as a part of the error text. The longest row takes 6 * 2 + 1 = 13
  // bytes, so 14 is the first length refused. The size bomb sets the height to 65535, whose tables
  // alone would need 65535 * 3 * 8 = 1572840 bytes.
  const Case cases[] = {
      {"magic", [](auto& d) { d[0] = 0; }, "Not SGI RGB File"},
      {"dimension", [](auto& d) { d[5] = 2; }, "Only RGB or RGBA"},
      {"channels", [](auto& d) { d[11] = 1; }, "Only RGB or RGBA"},
      {"bytes", [](auto& d) { d[3] = 3; }, "bytes per channel"},
      {"start past end", [](auto& d) { fmtio::PutBe32(&d[512], 1u << 30); }, "Bad run-length"},
      {"length too long", [&](auto& d) { fmtio::PutBe32(&d[512 + 4 * scans], 1000); }, "Bad run-length"},
      // A one-value packet for each of the 6 values and the end mark is the most a row may take.
      {"length past the longest row", [&](auto& d) { fmtio::PutBe32(&d[512 + 4 * scans], 14); }, "Bad run-length"},
      {"run past width",
       [&](auto& d) {
         // The first start entry leads to the first packet of a row; 0x7F there asks for 127 equal
         // values in a row of 6.
         const uint32_t at = fmtio::Be32(&d[512]);
         d[at] = 0x7F;
       },
       "Bad run-length"},
      {"short scanline",
       [&](auto& d) {
         // An end mark as the first packet leaves the row with none of its 6 values.
         const uint32_t at = fmtio::Be32(&d[512]);
         d[at] = 0;
       },
       "Bad run-length"},
      {"tables cut", [](auto& d) { d.resize(520); }, "truncated"},
      {"size bomb", [](auto& d) { fmtio::PutBe16(&d[8], 65535); }, "truncated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy, so that damages do not add up from case to case.
    std::vector<uint8_t> d = good;
    c.damage(d);
    Spit(p, d);
    Str err;
    EXPECT_FALSE(Read(p, 1, &err));
    EXPECT_NE(std::strstr(err.Text(), c.message), nullptr) << err.Text();
  }
  int n = 0;
  for (const std::string& f : FilesIn(TestDataDir() + "/images/malformed/sgi/src")) {
    SCOPED_TRACE(f);
    Str err;
    EXPECT_FALSE(Read(f, 1, &err));
    EXPECT_GT(err.Len(), 0);
    ++n;
  }
  // Keeps the loop from passing on an empty folder.
  EXPECT_GE(n, 6);
  // Verbatim files cut short.
  ASSERT_TRUE(WriteSGIFrame32(p.c_str(), 6, 3, px.data(), false, true));
  // Verbatim rows have no length table to contradict, so one missing byte at the end must be
  // noticed by itself.
  std::filesystem::resize_file(p, std::filesystem::file_size(p) - 1);
  Str err;
  EXPECT_FALSE(Read(p, 1, &err));
}
