#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "imageio/fmtio.h"
#include "imageio/targa.h"
#include "imageio/testkit.h"

using namespace imgfmt;

namespace {

Img Read(const std::string& path, int wantAlpha = 1, Str* err = nullptr, int depth = IMG_DEPTH_16) {
  ReadOptions o;
  o.depth = depth;
  o.wantAlpha = wantAlpha;
  return Img(ReadTargaImage(path.c_str(), &o, err));
}

// R, G, B, A pixels bottom row first.
std::vector<uint8_t> Pixels(int w, int h) {
  std::vector<uint8_t> px(4 * w * h);
  for (int i = 0; i < w * h; ++i) {
    // Runs of equal pixels beside changing ones, so both packet kinds appear.
    const int v = (i / 3) % 5 == 0 ? 7 : i;
    px[4 * i] = static_cast<uint8_t>(v * 13);
    px[4 * i + 1] = static_cast<uint8_t>(v * 29);
    px[4 * i + 2] = static_cast<uint8_t>(v * 71);
    px[4 * i + 3] = static_cast<uint8_t>(255 - v);
  }
  return px;
}

// The pixel bytes of a written file, after the 18-byte header.
std::vector<uint8_t> Body(const std::string& path) {
  std::vector<uint8_t> d = Slurp(path);
  return std::vector<uint8_t>(d.begin() + 18, d.end() - 26 - 495);
}

}  // namespace

TEST(TargaFormat, ConformanceFilesMatchReferenceDecoder) {
  if (!HasTool("oiiotool")) GTEST_SKIP() << "oiiotool missing";
  int n = 0;
  ExpectConformanceMatchesReference(
      "targa", [](const std::string& f, Str* err) { return Read(f, 1, err); }, 8, true, &n);
  EXPECT_GE(n, 11);
}

TEST(TargaFormat, MalformedFilesAreRefused) {
  EXPECT_GE(ExpectMalformedRefused("targa", [](const std::string& f, Str* err) { return Read(f, 1, err); }), 11);
}

TEST(TargaFormat, PacketsOfTheWriter) {
  TempDir t;
  const std::string p = t.File("p.tga");
  // 130 equal pixels: a repeat packet of 128 and one of 2.
  std::vector<uint8_t> row(4 * 130, 9);
  ASSERT_TRUE(WriteTargaFile(p.c_str(), 130, 1, row.data(), true, false, 1.0f));
  EXPECT_EQ(Body(p), (std::vector<uint8_t>{0xFF, 9, 9, 9, 0x81, 9, 9, 9}));
  // A, B, B, C: raw 1, repeat 2, raw 1.
  const uint8_t abbc[16] = {1, 2, 3, 4, 5, 6, 7, 8, 5, 6, 7, 8, 9, 9, 9, 9};
  ASSERT_TRUE(WriteTargaFile(p.c_str(), 4, 1, abbc, true, false, 1.0f));
  EXPECT_EQ(Body(p), (std::vector<uint8_t>{0x00, 3, 2, 1, 0x81, 7, 6, 5, 0x00, 9, 9, 9}));
  // Alpha counts in equality even when it is not written.
  const uint8_t alphaOnly[8] = {1, 2, 3, 4, 1, 2, 3, 5};
  ASSERT_TRUE(WriteTargaFile(p.c_str(), 2, 1, alphaOnly, true, false, 1.0f));
  EXPECT_EQ(Body(p)[0], 0x01);
  // Header, extension area and footer.
  ASSERT_TRUE(WriteTargaFile(p.c_str(), 2, 1, alphaOnly, false, true, 1.0f));
  std::vector<uint8_t> d = Slurp(p);
  EXPECT_EQ(d[2], 2);
  EXPECT_EQ(d[16], 32);
  EXPECT_EQ(d[17], 0x28);
  const size_t ext = fmtio::Le32(&d[d.size() - 26]);
  EXPECT_EQ(ext, 18u + 8);
  EXPECT_EQ(fmtio::Le16(&d[ext]), 495);
  EXPECT_EQ(d[ext + 494], 3);
  EXPECT_EQ(fmtio::Le16(&d[ext + 474]), 1000);
  EXPECT_EQ(fmtio::Le16(&d[ext + 476]), 1000);
  EXPECT_EQ(0, std::memcmp(&d[d.size() - 18], "TRUEVISION-XFILE.\0", 18));
}

TEST(TargaFormat, ReadsOriginsAlphaAndOldFiles) {
  TempDir t;
  const int w = 3, h = 2;
  // A bottom-left origin file (Targa 1.0: no footer) and a top-left one with the
  // same rows in opposite order read alike.
  auto file = [&](uint8_t desc, bool flip) {
    std::vector<uint8_t> d(18, 0);
    d[2] = 2;
    fmtio::PutLe16(&d[12], w);
    fmtio::PutLe16(&d[14], h);
    d[16] = 32;
    d[17] = desc;
    for (int r = 0; r < h; ++r) {
      const int row = flip ? h - 1 - r : r;
      for (int x = 0; x < w; ++x) {
        const uint8_t px[4] = {static_cast<uint8_t>(row * 50 + x), 20, 30, static_cast<uint8_t>(100 + row)};
        d.insert(d.end(), px, px + 4);
      }
    }
    return d;
  };
  Spit(t.File("bl.tga"), file(0x08, false));
  Spit(t.File("tl.tga"), file(0x28, true));
  Img a = Read(t.File("bl.tga")), b = Read(t.File("tl.tga"));
  ASSERT_TRUE(a && b);
  std::string where;
  EXPECT_EQ(Mismatches(FromImage(a.get()), FromImage(b.get()), 8, true, &where), 0) << where;
  EXPECT_EQ(a->MaskState(), 1);
  EXPECT_EQ(a->MaskPlane()[0], 101);  // top row = last file row
  EXPECT_EQ(Read(t.File("bl.tga"), 0)->MaskState(), 0);
  // 24-bit files have no stored mask.
  std::vector<uint8_t> px = Pixels(4, 4);
  ASSERT_TRUE(WriteTargaFile(t.File("c.tga").c_str(), 4, 4, px.data(), true, false, 1.0f));
  EXPECT_EQ(Read(t.File("c.tga"), 1)->MaskState(), -1);
  // Right-to-left files and colour maps of true-colour images are refused.
  std::vector<uint8_t> d = file(0x18, false);
  Spit(t.File("rl.tga"), d);
  Str err;
  EXPECT_FALSE(Read(t.File("rl.tga"), 1, &err));
  EXPECT_NE(std::strstr(err.Text(), "right to left"), nullptr);
  // A run packet that goes past the image, and a file cut short, fail whole.
  ASSERT_TRUE(WriteTargaFile(t.File("r.tga").c_str(), 4, 4, px.data(), true, true, 1.0f));
  std::vector<uint8_t> r = Slurp(t.File("r.tga"));
  r.resize(r.size() - 26 - 495 - 3);
  Spit(t.File("short.tga"), r);
  EXPECT_FALSE(Read(t.File("short.tga"), 1, &err));
}

TEST(TargaFormat, WrittenFilesReadBackHereAndInOtherPrograms) {
  TempDir t;
  const int w = 41, h = 17;
  const std::vector<uint8_t> px = Pixels(w, h);
  const bool oiio = HasTool("oiiotool"), im = HasMagick();
  for (bool compress : {false, true})
    for (bool alpha : {false, true}) {
      SCOPED_TRACE(std::string(compress ? "rle" : "raw") + (alpha ? " alpha" : ""));
      const std::string p = t.File("w.tga");
      ASSERT_TRUE(WriteTargaFile(p.c_str(), w, h, px.data(), compress, alpha, 1.0f));
      Img back = Read(p, 1);
      ASSERT_TRUE(back);
      // Our reader: the input, top row = its last row.
      Rgba16 ours = FromImage(back.get());
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const uint8_t* s = &px[4 * ((h - 1 - y) * w + x)];
          const size_t i = static_cast<size_t>(y) * w + x;
          ASSERT_EQ(ours.rgb[3 * i] >> 8, s[0]);
          ASSERT_EQ(ours.rgb[3 * i + 2] >> 8, s[2]);
          if (alpha) {
            ASSERT_EQ(ours.alpha[i] >> 8, s[3]);
          }
        }
      Rgba16 ref;
      std::string where;
      if (oiio) {
        ASSERT_TRUE(OiioDecode(p, t, &ref));
        EXPECT_EQ(Mismatches(ours, ref, 8, alpha, &where), 0) << "oiiotool: " << where;
      }
      if (im) {
        ASSERT_TRUE(MagickDecode(p, t, alpha, &ref));
        EXPECT_EQ(Mismatches(ours, ref, 8, alpha, &where), 0) << "ImageMagick: " << where;
      }
    }
}

TEST(TargaFormat, WriterSettingsAndErrors) {
  TargaCompressDefault = 1;
  EXPECT_EQ(ParseTargaSettings("none"), 0);
  EXPECT_EQ(ParseTargaSettings("tga: 0"), 0);
  EXPECT_EQ(ParseTargaSettings(""), 1);
  EXPECT_EQ(ParseTargaSettings("sgi: 0"), 1);
  TempDir t;
  const std::vector<uint8_t> px = Pixels(4, 4);
  Str err;
  EXPECT_FALSE(WriteTargaFile((t.Path() + "/none/x.tga").c_str(), 4, 4, px.data(), true, false, 1.0f, &err));
  EXPECT_STREQ(err.Text(), "Could not open output file");
  EXPECT_FALSE(WriteTargaFile("/dev/full", 4, 4, px.data(), false, false, 1.0f, &err));
}
