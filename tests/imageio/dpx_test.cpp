/*
 * Checks the DPX reader and writers against hand-built files and outside decoders, then runs four
 * film formats through the common writer factory. DpxHeader turns a DpxFields into a 2048-byte
 * header, Words, Halves and Pack10 make the pixels, WriteBytes joins them into a file and Read
 * loads it. In the other direction a test picture is written, read back by our own reader, and
 * compared with the source and with whichever outside tools are installed. DPXSquishedDefault is a
 * global that two tests assign and leave changed, so a test that depends on it must set it first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "imageio/testkit.h"
#include "imageio/dpx.h"
#include "imageio/fmtio.h"
#include "imageio/movout.h"
#include "imageio/stills.h"

using namespace imgfmt;

namespace {

// A DPX file of one element with the given rows (already in the file's order).
struct DpxFields {
  // The defaults describe a file the reader accepts: little-endian 10-bit RGB in filled words,
  // unsigned, unencoded, one element. A test therefore changes just the fields it is about.
  bool big = false;
  // In SMPTE 268M descriptor 50 is RGB and 51 is RGBA. Packing 0 runs samples together across word
  // boundaries; packing 1 pads them, so three 10-bit samples take one 32-bit word and a 12-bit
  // sample takes 16 bits.
  int descriptor = 50, depth = 10, packing = 1;
  uint32_t width = 2, height = 2;
  uint16_t orientation = 0;
  uint32_t sign = 0;
  uint16_t encoding = 0;
  // All ones marks the file as not encrypted; the refusal test sets 7 to get the encryption error.
  uint32_t key = 0xFFFFFFFF;
  uint16_t elements = 1;
};

std::vector<uint8_t> DpxHeader(const DpxFields& s) {
  // SMPTE 268M uses all ones for an undefined field, so starting from 0xFF leaves each field not
  // written below as unset rather than as a real zero.
  std::vector<uint8_t> h(2048, 0xFF);
  auto p32 = [&](int at, uint32_t v) { s.big ? fmtio::PutBe32(&h[at], v) : fmtio::PutLe32(&h[at], v); };
  auto p16 = [&](int at, uint32_t v) { s.big ? fmtio::PutBe16(&h[at], v) : fmtio::PutLe16(&h[at], v); };
  // The magic number doubles as the byte order mark: the same 32-bit value reads SDPX when stored
  // big-endian and XPDS when stored little-endian. It must agree with the order p16 and p32 use.
  std::memcpy(h.data(), s.big ? "SDPX" : "XPDS", 4);
  p32(4, 2048);
  p32(660, s.key);
  p16(768, s.orientation);
  p16(770, s.elements);
  p32(772, s.width);
  p32(776, s.height);
  p32(780, s.sign);
  h[800] = static_cast<uint8_t>(s.descriptor);
  h[803] = static_cast<uint8_t>(s.depth);
  p16(804, s.packing);
  p16(806, s.encoding);
  // The element's own data offset repeats the one at byte 4: pixels start right after the header,
  // where WriteBytes appends them. The zero at 812 declares no padding at line ends.
  p32(808, 2048);
  p32(812, 0);
  return h;
}

// Writes a, then b if it has bytes, truncating an older file of that name. The loops below rely on
// this when they reuse one file name for case after case.
std::string WriteBytes(const TempDir& t, const char* name, const std::vector<uint8_t>& a,
                       const std::vector<uint8_t>& b = {}) {
  const std::string p = t.File(name);
  FILE* f = std::fopen(p.c_str(), "wb");
  std::fwrite(a.data(), 1, a.size(), f);
  if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
  return p;
}

// 32-bit words in the file's order.
std::vector<uint8_t> Words(bool big, std::initializer_list<uint32_t> w) {
  std::vector<uint8_t> v(4 * w.size());
  size_t i = 0;
  // Just one branch of the conditional runs for a value, so i advances once per word in either
  // order.
  for (uint32_t x : w) big ? fmtio::PutBe32(&v[4 * i++], x) : fmtio::PutLe32(&v[4 * i++], x);
  return v;
}
std::vector<uint8_t> Halves(bool big, std::initializer_list<uint16_t> w) {
  std::vector<uint8_t> v(2 * w.size());
  size_t i = 0;
  for (uint16_t x : w) big ? fmtio::PutBe16(&v[2 * i++], x) : fmtio::PutLe16(&v[2 * i++], x);
  return v;
}

// Red sits in bits 31 to 22, green in 21 to 12, blue in 11 to 2, and the low two bits are zero.
// Pack10(1023, 512, 0) gives 0xFFE00000. Green or blue above 1023 would spill into the field above
// it.
uint32_t Pack10(uint32_t r, uint32_t g, uint32_t b) { return r << 22 | g << 12 | b << 2; }

// Returns an image that owns the reader's result, or an empty one when the file is refused, so
// callers test it before use. err may stay null if the reason is not wanted.
Img Read(const std::string& path, int depth = IMG_DEPTH_16, int wantAlpha = 1, Str* err = nullptr) {
  ReadOptions o;
  o.depth = depth;
  o.wantAlpha = wantAlpha;
  return Img(ReadDPXImage(path.c_str(), &o, err));
}

}  // namespace

TEST(DpxFormat, ConformanceFilesMatchReferenceDecoder) {
  if (!HasTool("oiiotool")) GTEST_SKIP() << "oiiotool missing";
  int n = 0;
  ExpectConformanceMatchesReference(
      "dpx", [](const std::string& f, Str* err) { return Read(f, IMG_DEPTH_16, 1, err); }, 10, true, &n);
  // The floor on the count keeps the test from passing when hardly any sample files are found.
  EXPECT_GE(n, 2);
}

TEST(DpxFormat, LayoutsAndConversions) {
  TempDir t;
  // Both byte orders of 10-bit RGB give the same image; depth code 0 takes the
  // top 8 bits, depth code 1 replicates the top bits.
  for (bool big : {false, true}) {
    DpxFields s;
    s.big = big;
    s.width = 2;
    s.height = 1;
    // At 16 bits a sample v becomes v << 6 | v >> 4: 512 gives 32768 + 32 = 32800 and 4 gives 256.
    // At 8 bits it becomes v >> 2: 512 gives 128 and 4 gives 1.
    const std::string p = WriteBytes(t, "a.dpx", DpxHeader(s), Words(big, {Pack10(1023, 512, 0), Pack10(4, 8, 1)}));
    Img i16 = Read(p, IMG_DEPTH_16);
    ASSERT_TRUE(i16);
    uint16_t r16[8];
    // GetRow16 fills four values per pixel, so r16[4] is the second pixel's red. GetRow8 below
    // fills three.
    i16->GetRow16(0, 0, 2, r16);
    EXPECT_EQ(r16[0], 65535);
    EXPECT_EQ(r16[1], 32800);
    EXPECT_EQ(r16[2], 0);
    EXPECT_EQ(r16[4], 256);
    EXPECT_EQ(i16->MaskState(), -1);
    Img i8 = Read(p, IMG_DEPTH_8);
    ASSERT_TRUE(i8);
    uint8_t r8[6];
    i8->GetRow8(0, 0, 2, r8);
    EXPECT_EQ(r8[2], 255);  // R, stored B, G, R
    EXPECT_EQ(r8[1], 128);
    EXPECT_EQ(r8[0], 0);
    EXPECT_EQ(r8[5], 1);
  }
  struct Case {
    const char* name;
    int descriptor, depth, packing;
    uint32_t sign;
    bool big;
    std::vector<uint8_t> data;  // one pixel
    uint16_t r, g, b;
    int mask;  // -1 when no plane
  };
  // Signed 0xFFFB is -5 and clamps to 0, while signed 1000 doubles to 2000. In the packed 12-bit
  // case 0xFED straddles two words: its low eight bits end the first and its top four, 0xF, begin
  // the second. In the 10-bit RGBA case alpha is the first field of the second word, and 1020
  // scales to 1020 * 255 / 1023 = 254, where its top eight bits alone would be 255. Float alpha
  // 2.0 clamps to 255.
  const Case cases[] = {
      {"signed 16", 50, 16, 0, 1, false, Halves(false, {0xFFFB, 1000, 0}), 0, 2000, 0, -1},
      {"16 rgba big", 51, 16, 0, 0, true, Halves(true, {1, 2, 3, 0x8040}), 1, 2, 3, 0x80},
      {"12 filled", 50, 12, 1, 0, false, Halves(false, {0xABC0, 0xFFF0, 0}), 0xABCA, 0xFFFF, 0, -1},
      {"12 packed rgb", 50, 12, 0, 0, true, Words(true, {0xABC | 0x123u << 12 | 0xFEDu << 24, 0xF}), 0xABCA,
       0x1231, 0xFEDF, -1},
      {"8 rgba", 51, 8, 0, 0, false, {10, 20, 30, 40}, 10 * 257, 20 * 257, 30 * 257, 40},
      {"float rgba", 51, 32, 0, 0, true,
       Words(true, {fmtio::FloatBits(1.0f), fmtio::FloatBits(0.5f), 0, fmtio::FloatBits(2.0f)}), 65535, 32768, 0,
       255},
      {"10 rgba filled", 51, 10, 1, 0, true, Words(true, {Pack10(1023, 0, 512), Pack10(1020, 0, 0)}), 65535, 0, 32800,
       254},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DpxFields s;
    s.big = c.big;
    s.descriptor = c.descriptor;
    s.depth = c.depth;
    s.packing = c.packing;
    s.sign = c.sign;
    s.width = s.height = 1;
    const std::string p = WriteBytes(t, "c.dpx", DpxHeader(s), c.data);
    Str err;
    Img img = Read(p, IMG_DEPTH_16, 1, &err);
    ASSERT_TRUE(img) << err.Text();
    uint16_t px[4];
    img->GetRow16(0, 0, 1, px);
    // One step of slack allows for rounding when samples are scaled, such as float 0.5, which
    // falls at 32767.5.
    EXPECT_NEAR(px[0], c.r, 1);
    EXPECT_NEAR(px[1], c.g, 1);
    EXPECT_NEAR(px[2], c.b, 1);
    if (c.mask < 0) {
      EXPECT_EQ(img->MaskState(), -1);
    } else {
      ASSERT_EQ(img->MaskState(), 1);
      EXPECT_EQ(img->MaskPlane()[0], c.mask);
    }
  }
}

// Orientation codes 0 to 3 as SMPTE 268M has them (1 right to left, 2 bottom to
// top, 3 both) read the way oiiotool (--reorient) and ImageMagick show them, in
// every row layout; our writers store 0.
TEST(DpxFormat, OrientationCodesMatchReference) {
  if (!HasTool("oiiotool") || !HasMagick()) GTEST_SKIP() << "oiiotool or ImageMagick missing";
  TempDir t;
  const uint32_t w = 3, h = 2;
  struct Layout {
    const char* name;
    int descriptor, depth, packing;
    bool big;
    // May be lower than the file's depth, which exercises the reader's reduction to 8 bits as
    // well; the comparison then uses 8 bits.
    int readDepth;  // the depth code asked of our reader
  };
  const Layout layouts[] = {{"10-bit rgb", 50, 10, 1, true, IMG_DEPTH_16},
                            {"10-bit rgb read as 8-bit", 50, 10, 1, false, IMG_DEPTH_8},
                            {"16-bit rgba", 51, 16, 0, false, IMG_DEPTH_16},
                            {"8-bit rgba", 51, 8, 0, true, IMG_DEPTH_8}};
  for (const Layout& l : layouts)
    for (uint16_t orientation = 0; orientation < 4; ++orientation) {
      SCOPED_TRACE(std::string(l.name) + ", orientation " + std::to_string(orientation));
      DpxFields s;
      s.big = l.big;
      s.descriptor = l.descriptor;
      s.depth = l.depth;
      s.packing = l.packing;
      s.width = w;
      s.height = h;
      s.orientation = orientation;
      std::vector<uint8_t> data;
      // Pixels are appended with no row padding. That fits the layouts here, because their pixels
      // take 4 or 8 bytes and so a row ends on a 32-bit boundary.
      for (uint32_t i = 0; i < w * h; ++i) {
        // Six pixels give 100 to 600, which stays inside 10 bits; v / 4 stays inside 8 bits, and v
        // * 100 reaches 60000, inside 16. A flipped or mirrored image then shows up as mismatches.
        const uint32_t v = 100 * (i + 1);  // every pixel its own value
        const auto px = l.depth == 10  ? Words(l.big, {Pack10(v, 1023 - v, v / 2)})
                        : l.depth == 8 ? std::vector<uint8_t>{uint8_t(v / 4), uint8_t(255 - v / 4), uint8_t(v / 8),
                                                              uint8_t(v / 3)}
                                       : Halves(l.big, {uint16_t(v * 64), uint16_t(65535 - v * 64), uint16_t(v * 32),
                                                        uint16_t(v * 100)});
        data.insert(data.end(), px.begin(), px.end());
      }
      const std::string p = WriteBytes(t, "o.dpx", DpxHeader(s), data);
      Str err;
      Img img = Read(p, l.readDepth, 1, &err);
      ASSERT_TRUE(img) << err.Text();
      Rgba16 oiio, magick;
      ASSERT_TRUE(ReorientedDecodes(p, t, &oiio, &magick));
      const bool alpha = l.descriptor == 51;
      const int bits = l.readDepth == IMG_DEPTH_8 ? 8 : 16;
      std::string where;
      EXPECT_EQ(Mismatches(FromImage(img.get()), oiio, bits, alpha, &where, 1), 0) << "oiiotool: " << where;
      EXPECT_EQ(Mismatches(FromImage(img.get()), magick, bits, alpha, &where, 1), 0) << "ImageMagick: " << where;
    }
  // What we write is stored top row first, left to right.
  std::unique_ptr<BaseMovieOutput> out(CreateMovieOutput(".dpx"));
  ASSERT_TRUE(out);
  OutputSettings os;
  const std::string p = t.File("w.dpx");
  os.path.Assign(p.c_str());
  os.width = 4;
  os.height = 2;
  os.color = 1;
  ASSERT_EQ(out->Open(os), 1);
  Img pic = Picture(4, 2);
  ASSERT_EQ(out->WriteImage(p.c_str(), pic.get()), 1);
  // Byte 768 is the orientation field that DpxHeader fills; code 0 means left to right, top to
  // bottom.
  EXPECT_EQ(fmtio::Le16(&Slurp(p)[768]), 0u);
  std::vector<uint8_t> rgba(4 * 4 * 2, 9);
  ASSERT_EQ(out->WriteRgba8Frame(rgba.data()), 1);
  EXPECT_EQ(fmtio::Be16(&Slurp(p)[768]), 0u);
}

TEST(DpxFormat, RefusedHeadersSayWhy) {
  TempDir t;
  struct Case {
    const char* name;
    DpxFields fields;
    const char* message;
  };
  // Applies one change to the defaults, so that the table can state each case inline and a refusal
  // can be traced to that change.
  auto with = [](auto f) {
    DpxFields s;
    f(s);
    return s;
  };
  const Case cases[] = {
      {"8-bit rgb", with([](DpxFields& s) { s.depth = 8, s.packing = 0; }), "Unrecognized data format"},
      {"10-bit packed", with([](DpxFields& s) { s.packing = 0; }), "Unrecognized data format"},
      {"encrypted", with([](DpxFields& s) { s.key = 7; }), "Image is encrypted"},
      {"orientation", with([](DpxFields& s) { s.orientation = 4; }), "Unsupported image orientation"},
      {"elements", with([](DpxFields& s) { s.elements = 2; }), "More than 1 channel"},
      {"signed 10", with([](DpxFields& s) { s.sign = 1; }), "Pixels are signed"},
      {"rle", with([](DpxFields& s) { s.encoding = 1; }), "Data is run-length-coded"},
      {"size bomb", with([](DpxFields& s) { s.width = s.height = 16000; }), "File is truncated"},
      {"huge", with([](DpxFields& s) { s.width = 0xFFFFFFFF; }), "Unsupported image size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Str err;
    // The 64 bytes of pixels are more than the default 2 by 2 image needs, which is 16. The 16000
    // by 16000 case claims 1,024,000,000 bytes and is refused as truncated.
    EXPECT_FALSE(Read(WriteBytes(t, "r.dpx", DpxHeader(c.fields), std::vector<uint8_t>(64, 0)), 1, 1, &err));
    EXPECT_NE(std::strstr(err.Text(), c.message), nullptr) << err.Text();
  }
  Str err;
  // The next two lack a usable header: 2048 bytes of x are long enough but have no magic number,
  // and 1000 bytes end before the header does.
  EXPECT_FALSE(Read(WriteBytes(t, "m.dpx", std::vector<uint8_t>(2048, 'x')), 1, 1, &err));
  EXPECT_NE(std::strstr(err.Text(), "Bad magic number"), nullptr);
  EXPECT_FALSE(Read(WriteBytes(t, "s.dpx", std::vector<uint8_t>(1000, 0)), 1, 1, &err));
  EXPECT_NE(std::strstr(err.Text(), "Could not read"), nullptr);
  EXPECT_FALSE(Read(t.File("missing.dpx"), 1, 1, &err));
}

TEST(DpxFormat, MalformedFilesAreRefused) {
  EXPECT_GE(ExpectMalformedRefused("dpx", [](const std::string& f, Str* err) { return Read(f, IMG_DEPTH_16, 1, err); }), 3);
}

TEST(DpxFormat, WrittenFilesReadBackHereAndInOtherPrograms) {
  TempDir t;
  // 37 pixels of 16-bit RGB take 222 bytes, not a whole number of 32-bit words, so a disagreement
  // between programs about row ends would show.
  Img pic = Picture(37, 23);
  const bool oiio = HasTool("oiiotool"), ff = HasTool("ffmpeg"), im = HasMagick();
  struct Case {
    const char* name;
    DpxFormat format;
    int bits;
    bool alpha, ffmpeg;
  };
  const Case cases[] = {
      {"10-bit", DPX_10, 10, false, true},         {"8-bit rgba", DPX_8_RGBA, 8, true, true},
      {"16-bit", DPX_16_RGB, 16, false, true},     {"16-bit rgba", DPX_16_RGBA, 16, true, true},
      {"float", DPX_F32_RGB, 16, false, false},    {"float rgba", DPX_F32_RGBA, 16, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = t.File("w.dpx");
    ASSERT_TRUE(WriteDPXFile(p.c_str(), pic.get(), c.format, 1.0f));
    Img back = Read(p);
    ASSERT_TRUE(back);
    Rgba16 ours = FromImage(back.get()), src = FromImage(pic.get());
    std::string where;
    // The source is compared with our own reader's result, and the outside decoders are then
    // compared with that same result. A mismatch there while this check passes means our reader
    // and writer agree on something the other program reads differently.
    EXPECT_EQ(TopBitsMismatches(ours, src, c.bits, c.alpha, &where), 0) << "own reader: " << where;
    Rgba16 ref;
    if (oiio) {
      ASSERT_TRUE(OiioDecode(p, t, &ref));
      EXPECT_EQ(Mismatches(ours, ref, c.bits, c.alpha, &where), 0) << "oiiotool: " << where;
    }
    // Float files skip ImageMagick here and ffmpeg below, which leaves oiiotool as their outside
    // check.
    if (im && c.format != DPX_F32_RGB && c.format != DPX_F32_RGBA) {
      ASSERT_TRUE(MagickDecode(p, t, c.alpha, &ref));
      EXPECT_EQ(Mismatches(ours, ref, c.bits, c.alpha, &where), 0) << "ImageMagick: " << where;
    }
    if (ff && c.ffmpeg) {
      ASSERT_TRUE(FfmpegDecode(p, t, pic->Wid(), pic->Hei(), &ref, c.bits == 8));
      EXPECT_EQ(Mismatches(ours, ref, c.bits, false, &where), 0) << "ffmpeg: " << where;
    }
  }
  // The big-endian 10-bit frame writer: bottom row first in, 8-bit values widened.
  const int w = 5, h = 3;
  std::vector<uint8_t> px(4 * w * h);
  // The cast keeps the value modulo 256. As 37 is odd, the 60 bytes all differ, so swapped rows,
  // columns or channels cannot go unnoticed.
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 37);
  const std::string p = t.File("f.dpx");
  ASSERT_TRUE(WriteDPXFrame32(p.c_str(), w, h, px.data(), 1.0f));
  // The file size field at byte 16 covers the header plus one 32-bit word per pixel, here 2048 +
  // 60 = 2108.
  EXPECT_EQ(fmtio::Be32(Slurp(p).data() + 16), 2048u + 4 * w * h);
  Img back = Read(p);
  ASSERT_TRUE(back);
  uint16_t row[4 * w];
  back->GetRow16(0, 0, w, row);  // the input's last row
  const uint8_t* in = &px[4 * w * (h - 1)];
  // Widening to 10 and then 16 bits must keep the top byte. The first red value is 40 * 37 = 1480,
  // stored as 200, and must come back as 200.
  for (int x = 0; x < w; ++x) EXPECT_EQ(row[4 * x] >> 8, in[4 * x]);
  Rgba16 ours = FromImage(back.get()), ref;
  std::string where;
  if (oiio) {
    ASSERT_TRUE(OiioDecode(p, t, &ref));
    EXPECT_EQ(Mismatches(ours, ref, 10, false, &where), 0) << "oiiotool: " << where;
  }
  if (im) {
    ASSERT_TRUE(MagickDecode(p, t, false, &ref));
    EXPECT_EQ(Mismatches(ours, ref, 10, false, &where), 0) << "ImageMagick: " << where;
  }
  if (ff) {
    ASSERT_TRUE(FfmpegDecode(p, t, w, h, &ref));
    EXPECT_EQ(Mismatches(ours, ref, 10, false, &where), 0) << "ffmpeg: " << where;
  }
}

TEST(DpxFormat, WriterChoicesAndShortFiles) {
  Img pic = Picture(4, 4);
  Img fl(NewGenericFloat(4, 4, 1.0f));
  Img b8(NewGeneric24(4, 4));
  // Alpha takes precedence over the 10-bit choice, since DPX_10 carries none: a float image asked
  // for both gets DPX_F32_RGBA. An 8-bit image without alpha goes to DPX_10 even when the second
  // argument is false.
  EXPECT_EQ(ChooseDPXFormat(fl.get(), true, false), DPX_10);
  EXPECT_EQ(ChooseDPXFormat(fl.get(), true, true), DPX_F32_RGBA);
  EXPECT_EQ(ChooseDPXFormat(fl.get(), false, false), DPX_F32_RGB);
  EXPECT_EQ(ChooseDPXFormat(pic.get(), false, false), DPX_16_RGB);
  EXPECT_EQ(ChooseDPXFormat(b8.get(), false, true), DPX_8_RGBA);
  EXPECT_EQ(ChooseDPXFormat(b8.get(), false, false), DPX_10);
  // With the default at 1, an answer of 0 must come from the settings text itself, while text for
  // another format falls back to the default.
  DPXSquishedDefault = 1;
  EXPECT_EQ(ParseDPXSettings("none"), 0);
  EXPECT_EQ(ParseDPXSettings(""), 1);
  EXPECT_EQ(ParseDPXSettings("dpx: 0"), 0);
  EXPECT_EQ(ParseDPXSettings("tga: 0"), 1);
  // A file cut anywhere in its rows is refused, never returned in part.
  TempDir t;
  const std::string p = t.File("t.dpx");
  ASSERT_TRUE(WriteDPXFile(p.c_str(), pic.get(), DPX_16_RGB, 1.0f));
  // The picture has 4 * 4 * 6 = 96 bytes of pixels, and a single missing byte must be enough for
  // refusal.
  std::filesystem::resize_file(p, std::filesystem::file_size(p) - 1);
  Str err;
  EXPECT_FALSE(Read(p, 1, 1, &err));
  // A file that cannot be created is a failed write.
  EXPECT_FALSE(WriteDPXFile((t.Path() + "/no/such/folder.dpx").c_str(), pic.get(), DPX_10, 1.0f));
  // On Linux /dev/full opens normally but fails writes with a no-space error. With buffered output
  // that error may surface as late as the flush or close, so success can be reported only after
  // those.
  EXPECT_FALSE(WriteDPXFile("/dev/full", pic.get(), DPX_10, 1.0f));
}

// The film and workstation formats through the writer factory and the still
// reader: capability answers, frame numbering, single files and settings.
TEST(FilmFormatWriters, ThroughTheFactory) {
  struct Case {
    const char* ext;
    int hasSettings, alphaSupport;
    // Expected CanWrite answers for colour plus alpha and for depth without colour. They are
    // separate from alphaSupport: dpx reports ALPHA_WITH_COLOR yet answers false to colour plus
    // alpha under the settings used here.
    bool colourAlpha, depthOnly;
  };
  const Case cases[] = {
      {"dpx", 1, ALPHA_WITH_COLOR, false, false},
      {"cin", 0, ALPHA_NONE, false, false},
      {"sgi", 1, ALPHA_WITH_COLOR, true, true},
      {"tga", 1, ALPHA_WITH_COLOR, true, true},
  };
  TempDir t;
  Img pic = Picture(4, 3);
  std::vector<uint8_t> px(4 * 4 * 3, 200);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext);
    std::unique_ptr<BaseMovieOutput> w(CreateMovieOutput((std::string(".") + c.ext).c_str()));
    ASSERT_TRUE(w);
    EXPECT_STREQ(w->DefaultExtension(), c.ext);
    EXPECT_EQ(w->HasSettings(), c.hasSettings);
    EXPECT_EQ(w->AlphaSupport(), c.alphaSupport);
    EXPECT_EQ(w->IsSingleFile(), 0);
    EXPECT_EQ(w->AllowsParallelFrames(), 1);
    OutputSettings s;
    s.color = 1;
    EXPECT_TRUE(w->CanWrite(s));
    s.alpha = 1;
    EXPECT_EQ(w->CanWrite(s), c.colourAlpha);
    s.color = 0;
    s.alpha = 0;
    s.depth = 1;
    EXPECT_EQ(w->CanWrite(s), c.depthOnly);
    s.color = 1;
    s.depth = 0;
    s.width = 4;
    s.height = 3;
    // The writer puts its own extension in place of png and counts up from the number in the name,
    // keeping its width: the first frame goes to shot0009 and the second to shot0010.
    s.path.Assign(t.File("shot0009.png").c_str());
    ASSERT_EQ(w->Open(s), 1);
    EXPECT_EQ(w->WriteRgba8Frame(px.data()), 1);
    EXPECT_EQ(w->WriteRgba8Frame(px.data()), 1);
    EXPECT_EQ(w->Close(), 1);
    for (const char* name : {"shot0009.", "shot0010."}) {
      ReadOptions o;
      Str err;
      Img back(ReadImageFile((t.File(name) + c.ext).c_str(), &o, &err));
      ASSERT_TRUE(back) << err.Text();
      EXPECT_EQ(back->Wid(), 4);
      EXPECT_EQ(back->Hei(), 3);
    }
    const std::string one = t.File("one.") + c.ext;
    EXPECT_TRUE(SaveImageFile(one.c_str(), pic.get(), "none", 1.0));
    ReadOptions o;
    o.depth = IMG_DEPTH_16;
    Img back(ReadImageFile(one.c_str(), &o));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Wid(), 4);
  }
  // The factory answers null for a name it has no writer for. DPX below is found in upper case and
  // without the leading dot.
  EXPECT_EQ(CreateMovieOutput("rgb"), nullptr);
  // Settings through the (headless) message box, which answers Yes.
  std::unique_ptr<BaseMovieOutput> w(CreateMovieOutput("DPX"));
  Str text;
  text.Assign("none");
  EXPECT_EQ(w->EditSettings(nullptr, text), 0);
  EXPECT_STREQ(text.Text(), "none");
  // Its address serves as a non-null window; with a null one, as above, the answer is 0 and the
  // text stays unchanged. The global starts at 0 so that the 1 afterwards can be credited to the
  // dialog.
  int window = 0;
  DPXSquishedDefault = 0;
  EXPECT_EQ(w->EditSettings(&window, text), 1);
  EXPECT_STREQ(text.Text(), "dpx: 1");
  EXPECT_EQ(DPXSquishedDefault, 1);
}
