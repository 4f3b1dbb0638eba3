/*
 * Checks PNG reading and writing against ImageMagick, for stored conformance files, for files
 * written here and for files ImageMagick makes. Colours and alpha are compared separately, as
 * 8-bit or 16-bit samples depending on the depth in use. Damaged input must give no picture and a
 * reason. For the size check a PNG is put together chunk by chunk with zlib, so that everything
 * except the amount of pixel data is well formed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <zlib.h>

#include "imageio/testkit.h"
#include "imageio/movout.h"
#include "imageio/png.h"
#include "imageio/stills.h"
#include "support/expect_assert.h"
#include "support/tempdir.h"

namespace {

const std::string kImages = TestDataDir() + "/images/";

TEST(PngFormat, ConformanceFilesMatchReference) {
  for (const char* name : {"png/oiio-logo-no-alpha.png", "png/oiio-logo-with-alpha.png"}) {
    SCOPED_TRACE(name);
    const std::string f = kImages + "conformance/" + name;
    ReadOptions o;
    o.wantAlpha = 1;
    ImgRef img(ReadPNGImage(f.c_str(), &o));
    ASSERT_TRUE(img);
    RefPixels ref = RunPnm(kConvert + " '" + f + "' -depth 8 pam:-");
    ASSERT_TRUE(ref.Ok());
    ASSERT_EQ(img->Wid(), ref.w);
    ASSERT_EQ(img->Hei(), ref.h);
    EXPECT_EQ(CountDiff(Rgb8Of(img.get()), RefRgb(ref)), 0u);
    // PAM output can carry alpha, so the channel count tells whether there is a mask to compare.
    if (ref.channels == 4) {
      EXPECT_EQ(CountDiff(MaskOf(img.get()), RefAlpha(ref)), 0u);
    }
  }
}

// Files we write, at each depth, with and without alpha, read back equal here and
// in ImageMagick.
TEST(PngFormat, WrittenFilesReadBack) {
  TempDir tmp;
  struct Case {
    int depth;
    bool alpha;
  };
  for (Case c : {Case{0, false}, Case{0, true}, Case{1, false}, Case{1, true}, Case{3, false}}) {
    // Packs both settings into one number: depth 1 with alpha shows as 11.
    SCOPED_TRACE(c.depth * 10 + c.alpha);
    ImgRef src(NewImgBufferByDepth(37, 11, c.depth, c.depth));
    ASSERT_TRUE(src);
    if (c.alpha) {
      ASSERT_TRUE(src->SetMaskState(1));
    }
    std::vector<uint16_t> row(37 * 4);
    std::vector<uint8_t> m(37);
    for (int y = 0; y < 11; ++y) {
      for (int x = 0; x < 37; ++x) {
        // Red and green fit in 16 bits, at most 36 * 1771 + 10 * 13 = 63886 and 50007. Blue is
        // meant to wrap: 36 * 10 * 257 = 92520 becomes 26984. So does the mask, where 36 * 7 + 10
        // = 262 becomes 6.
        row[4 * x] = static_cast<uint16_t>(x * 1771 + y * 13);
        row[4 * x + 1] = static_cast<uint16_t>(y * 5000 + 7);
        row[4 * x + 2] = static_cast<uint16_t>((x * y * 257) & 0xFFFF);
        m[x] = static_cast<uint8_t>(x * 7 + y);
      }
      src->PutRow16(0, y, 37, row.data());
      if (c.alpha) src->PutMaskRow(0, y, 37, m.data());
    }
    const std::string f = tmp.File("w.png");
    ASSERT_TRUE(SaveImageFile(f.c_str(), src.get(), nullptr, 1.0));
    ReadOptions o;
    o.wantAlpha = 1;
    // With -1 the picture takes the depth of the file, which lets the check below tell 8-bit from
    // 16-bit files.
    o.depth = -1;
    ImgRef back(ReadImageFile(f.c_str(), &o));
    ASSERT_TRUE(back);
    const bool sixteen = c.depth != 0;
    EXPECT_EQ(back->Is16Bit(), sixteen ? 1 : 0);
    // Although alpha was asked for, a file without it must give -1, not an invented mask.
    EXPECT_EQ(back->MaskState(), c.alpha ? 1 : -1);
    EXPECT_EQ(CountDiff(sixteen ? Rgb16Of(back.get()) : Rgb8Of(back.get()), sixteen ? Rgb16Of(src.get()) : Rgb8Of(src.get())), 0u);
    if (c.alpha) {
      EXPECT_EQ(CountDiff(MaskOf(back.get()), MaskOf(src.get())), 0u);
    }
    // PPM has no alpha channel, so PAM is asked for when there is one.
    RefPixels ref = RunPnm(kConvert + " '" + f + "' -depth " + (sixteen ? "16" : "8") + (c.alpha ? " pam:-" : " ppm:-"));
    ASSERT_TRUE(ref.Ok());
    EXPECT_EQ(CountDiff(RefRgb(ref), sixteen ? Rgb16Of(src.get()) : Rgb8Of(src.get())), 0u);
  }
}

TEST(PngFormat, DamagedFilesAreRefused) {
  TempDir tmp;
  const std::string good = kImages + "conformance/png/oiio-logo-with-alpha.png";
  const std::string cut = tmp.File("cut.png");
  // 1500 bytes keep the signature and the header intact, so the reader gets past them and must
  // notice that the rest is missing.
  ASSERT_EQ(std::system(("head -c 1500 '" + good + "' > '" + cut + "'").c_str()), 0);
  for (const std::string& f : {kImages + "malformed/png-bomb/src/bomb.png", cut, tmp.File("missing.png")}) {
    ReadOptions o;
    Str err;
    ImgRef img(ReadPNGImage(f.c_str(), &o, &err));
    EXPECT_FALSE(img) << f;
    EXPECT_GT(err.Len(), 0) << f;
  }
}

TEST(PngFormat, SequenceFramesStepTheName) {
  TempDir tmp;
  // The leading dot and the capitals must not matter when the writer is looked up.
  BaseMovieOutput* w = CreateMovieOutput(".PNG");
  ASSERT_NE(w, nullptr);
  OutputSettings s;
  // From 0009 the step has to carry into the next digit and keep the four-digit width.
  s.path.Assign(tmp.File("f0009.png").c_str());
  s.width = 2;
  s.height = 2;
  s.color = 1;
  ASSERT_EQ(w->Open(s), 1);
  const uint8_t px[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 255};
  EXPECT_EQ(w->WriteRgba8Frame(px), 1);
  EXPECT_STREQ(w->Path(), tmp.File("f0010.png").c_str());
  delete w;
  ReadOptions o;
  ImgRef img(ReadPNGImage(tmp.File("f0009.png").c_str(), &o));
  ASSERT_TRUE(img);
  uint8_t row[6];
  img->GetRow8(0, 0, 2, row);  // top row = last rows of the buffer
  // The top left pixel was given as 0, 0, 255, which is blue. It comes back with 255 first and 0
  // last, so GetRow8 delivers blue before green and red.
  EXPECT_EQ(row[2], 0);
  EXPECT_EQ(row[0], 255);
  EXPECT_EQ(row[3], 9);
}

}  // namespace

namespace {

// Palette, grey, interlaced and 16-bit files made by ImageMagick read to its pixels.
TEST(PngFormat, ColourTypesMatchReference) {
  TempDir tmp;
  const std::string logo = kImages + "conformance/png/oiio-logo-with-alpha.png";
  struct Case {
    const char* name;
    std::string make;
    int depth;  // our depth code
  };
  // The quoted output name is appended directly to each command, so an entry ends either in a
  // format prefix such as PNG8: or in a space. The last two entries make the same kind of 16-bit
  // file and read it once at 16 and once at 8 bits.
  const Case cases[] = {
      {"palette.png", "'" + logo + "' -colors 16 PNG8:", 0},
      {"grey.png", "'" + logo + "' -alpha off -colorspace Gray -depth 8 PNG8:", 0},
      {"grey2.png", "'" + logo + "' -alpha off -colorspace Gray -depth 2 ", 0},
      {"interlaced.png", "'" + logo + "' -interlace PNG PNG32:", 0},
      {"rgba16.png", "'" + logo + "' -depth 16 PNG64:", 1},
      {"rgba16as8.png", "'" + logo + "' -depth 16 PNG64:", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string f = tmp.File(c.name);
    ASSERT_EQ(std::system((kConvert + " " + c.make + "'" + f + "'").c_str()), 0);
    ReadOptions o;
    o.wantAlpha = 1;
    o.depth = c.depth;
    ImgRef img(ReadPNGImage(f.c_str(), &o));
    ASSERT_TRUE(img);
    const bool sixteen = c.depth == 1;
    RefPixels ref = RunPnm(kConvert + " '" + f + "' -depth " + (sixteen ? "16" : "8") + " pam:-");
    ASSERT_TRUE(ref.Ok());
    EXPECT_EQ(CountDiff(sixteen ? Rgb16Of(img.get()) : Rgb8Of(img.get()), RefRgb(ref)), 0u);
    // Two channels are grey with alpha, four are RGB with alpha.
    const bool refAlpha = ref.channels == 4 || ref.channels == 2;
    EXPECT_EQ(img->MaskState(), refAlpha ? 1 : -1);
    if (refAlpha) {
      // Masks hold 8 bits even in a 16-bit picture, so 16-bit reference alpha is cut to its high
      // byte: 0x80FF compares as 0x80.
      std::vector<uint16_t> a = RefAlpha(ref);
      if (sixteen)
        for (uint16_t& v : a) v = static_cast<uint16_t>(v >> 8);
      EXPECT_EQ(CountDiff(MaskOf(img.get()), a), 0u);
    }
  }
}

}  // namespace

namespace {

// Appends one PNG chunk: length, type, data, checksum, with both numbers in big-endian order. The
// length counts the data alone, while the checksum covers type and data, so start is taken after
// the length is written. Empty data, as for IEND, gives length 0 and a checksum over the four type
// bytes.
void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  auto be32 = [&](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
  };
  be32(static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  be32(static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// A header promising far more pixels than the file could hold is refused before
// the picture is made (no gigabytes asked for a file of a few hundred bytes).
TEST(PngFormat, SizeBombRefusedBeforeAllocating) {
  TempDir tmp;
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const uint32_t w = 30000, h = 30000;
  Chunk(png, "IHDR", {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w), uint8_t(h >> 24), uint8_t(h >> 16),
                      uint8_t(h >> 8), uint8_t(h), 8, 2, 0, 0, 0});
  // One row of black: a filter byte and 30000 * 3 colour bytes, 90001 in all, which deflate to
  // very little. The header promises 30000 such rows, about 2.7 GB.
  std::vector<uint8_t> raw(size_t{w} * 3 + 1, 0), z(compressBound(static_cast<uLong>(raw.size())));
  uLongf zlen = static_cast<uLongf>(z.size());
  ASSERT_EQ(compress(z.data(), &zlen, raw.data(), static_cast<uLong>(raw.size())), Z_OK);
  // compress has set zlen to the length it really used; the spare room of compressBound must not
  // end up in the chunk.
  z.resize(zlen);
  Chunk(png, "IDAT", z);
  Chunk(png, "IEND", {});
  const std::string f = tmp.File("bomb.png");
  FILE* out = fopen(f.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  fwrite(png.data(), 1, png.size(), out);
  fclose(out);
  ReadOptions o;
  Str err;
  ImgRef img(ReadPNGImage(f.c_str(), &o, &err));
  EXPECT_FALSE(img);
  // The checksums are valid, so the refusal has to come from comparing sizes, and the text
  // confirms it.
  EXPECT_NE(std::string(err.Text()).find("too short"), std::string::npos) << err.Text();
}

}  // namespace
