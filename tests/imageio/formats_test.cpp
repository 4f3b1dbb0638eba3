// The format table: its rows against the writer factory, and still files that
// have no extension, which the reader factory knows by their bytes alone.
#include "imageio/formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imageio/dpx.h"
#include "imageio/movout.h"
#include "imageio/rdrpool.h"
#include "imageio/stills.h"
#include "imageio/testkit.h"
#include "imaging/imgbuf.h"
#include "support/tempdir.h"

namespace {

TEST(IoFormats, EveryRowIsFoundAndWritersMatchTheirRows) {
  int withWriter = 0;
  for (const ImageFormat* f : ImageFormats()) {
    SCOPED_TRACE(f->name);
    ASSERT_NE(f->extensions[0], nullptr);
    for (const char* e : f->extensions) {
      if (!e) continue;
      EXPECT_EQ(e[0], '.');
      EXPECT_EQ(FindImageFormat(e), f);
      std::string upper(e);
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_EQ(FindImageFormat(upper.c_str()), f);
    }
    // The writer factory takes the first extension only.
    WriterPtr w = MakeWriter(f->extensions[0]);
    EXPECT_EQ(w != nullptr, f->write != nullptr);
    if (w) {
      ++withWriter;
      EXPECT_STREQ(w->DefaultExtension(), f->extensions[0] + 1);
      EXPECT_EQ(FindImageWriter(f->extensions[0] + 1), f);
    }
    for (int i = 1; i < 3 && f->extensions[i]; ++i) EXPECT_EQ(MakeWriter(f->extensions[i]), nullptr);
  }
  EXPECT_EQ(withWriter, 9);  // bmp, cin, dpx, exr, jpg, png, sgi, tga, tif
  EXPECT_EQ(FindImageFormat(".xyz"), nullptr);
  EXPECT_EQ(FindImageFormat(nullptr), nullptr);
  EXPECT_EQ(FindImageWriter("psd"), nullptr);  // read only
}

TEST(IoFormats, ByteTestsAndTheTargaFooterFirst) {
  TempDir d;
  const std::string footer = std::string(8, '\0') + "TRUEVISION-XFILE." + std::string(1, '\0');
  struct Case {
    const char* what;
    std::string bytes;
    const char* format;  // null: none
    size_t tailLen;
  } cases[] = {
      {"bitmap start, Targa footer", "BM" + std::string(40, 'x') + footer, "Targa", 26},
      {"footer without its zero", std::string(30, 'x') + "TRUEVISION-XFILE.", nullptr, 26},
      {"three bytes of JPEG", std::string("\xFF\xD8\xFF", 3), "JPEG", 0},
      {"25 bytes: no tail", "8BPS" + std::string(21, 'x'), "PSD", 0},
      {"26 bytes", "8BPS" + std::string(22, 'x'), "PSD", 26},
      {"empty", "", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteText(d.File("f"), c.bytes);
    FileProbe probe;
    ASSERT_TRUE(ProbeFile(d.File("f").c_str(), probe));
    EXPECT_EQ(probe.headLen, std::min<size_t>(c.bytes.size(), 16));
    EXPECT_EQ(probe.tailLen, c.tailLen);
    const ImageFormat* f = ImageFormatOfBytes(probe);
    EXPECT_STREQ(f ? f->name : nullptr, c.format);
  }
  FileProbe probe;
  EXPECT_FALSE(ProbeFile(d.File("missing").c_str(), probe));
}

// 8-bit test pattern: R = 10x, G = 12y, B = 200; gentle enough for the JPEG
// chroma subsampling.
constexpr int kW = 7, kH = 5;
uint8_t PatternR(int x, int) { return static_cast<uint8_t>(10 * x); }
uint8_t PatternG(int, int y) { return static_cast<uint8_t>(12 * y); }

ImgBuffer* PatternImage() {
  ImgBuffer* img = NewGeneric24(kW, kH);
  std::vector<uint8_t> row(3 * kW);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      row[3 * x] = 200;
      row[3 * x + 1] = PatternG(x, y);
      row[3 * x + 2] = PatternR(x, y);
    }
    img->PutRow8(0, y, kW, row.data());
  }
  return img;
}

std::vector<uint16_t> PatternRgb() {
  std::vector<uint16_t> v;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) v.insert(v.end(), {PatternR(x, y), PatternG(x, y), 200});
  return v;
}

// An uncompressed RGB TIFF of the pattern, written by the TIFF 6.0 layout in
// either byte order: header, one directory of ten entries, the bits per sample,
// then the pixels as one strip.
std::vector<uint8_t> PatternTiff(bool big) {
  std::vector<uint8_t> b;
  auto put16 = [&](uint32_t v) {
    if (big)
      b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
    else
      b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
  };
  auto put32 = [&](uint32_t v) {
    if (big) {
      put16(v >> 16);
      put16(v);
    } else {
      put16(v);
      put16(v >> 16);
    }
  };
  constexpr uint32_t kShort = 3, kLong = 4, kEntries = 10;
  constexpr uint32_t kBps = 8 + 2 + 12 * kEntries + 4, kPixels = kBps + 6;
  auto entry = [&](uint32_t tag, uint32_t type, uint32_t count, uint32_t value) {
    put16(tag);
    put16(type);
    put32(count);
    if (type == kShort && count == 1) {
      put16(value);  // left-justified in the field
      put16(0);
    } else {
      put32(value);
    }
  };
  b.insert(b.end(),
           big ? std::initializer_list<uint8_t>{'M', 'M', 0, 42} : std::initializer_list<uint8_t>{'I', 'I', 42, 0});
  put32(8);
  put16(kEntries);
  entry(256, kShort, 1, kW);          // width
  entry(257, kShort, 1, kH);          // length
  entry(258, kShort, 3, kBps);        // bits per sample, at kBps
  entry(259, kShort, 1, 1);           // no compression
  entry(262, kShort, 1, 2);           // RGB
  entry(273, kLong, 1, kPixels);      // strip offset
  entry(277, kShort, 1, 3);           // samples per pixel
  entry(278, kShort, 1, kH);          // rows per strip
  entry(279, kLong, 1, 3 * kW * kH);  // strip bytes
  entry(284, kShort, 1, 1);           // chunky
  put32(0);                           // no further directory
  for (int i = 0; i < 3; ++i) put16(8);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) b.insert(b.end(), {PatternR(x, y), PatternG(x, y), 200});
  return b;
}

// A JPEG whose first segment (the JFIF APP0 our writer puts there) is replaced.
std::vector<uint8_t> WithFirstSegment(const std::vector<uint8_t>& jfif, const std::vector<uint8_t>& segment) {
  if (jfif.size() < 20 || jfif[2] != 0xFF || jfif[3] != 0xE0) return {};
  const size_t len = size_t{jfif[4]} << 8 | jfif[5];
  std::vector<uint8_t> out = {0xFF, 0xD8};
  out.insert(out.end(), segment.begin(), segment.end());
  out.insert(out.end(), jfif.begin() + 4 + static_cast<std::ptrdiff_t>(len), jfif.end());
  return out;
}

TEST(IoFormats, FilesWithoutExtensionReadThroughTheReaderFactory) {
  TempDir d;
  ImageIoOptions opt;
  opt.writeIflLists = 0;
  ScopedIoOptions scope(opt);
  ImgRef src(PatternImage());
  std::vector<uint8_t> rgba;  // bottom row first
  for (int y = kH - 1; y >= 0; --y)
    for (int x = 0; x < kW; ++x) rgba.insert(rgba.end(), {PatternR(x, y), PatternG(x, y), 200, 255});

  ASSERT_TRUE(SaveImageFile(d.File("w.jpg").c_str(), src.get(), "none", 1.0));
  ASSERT_TRUE(SaveImageFile(d.File("w.png").c_str(), src.get(), nullptr, 1.0));
  ASSERT_TRUE(SaveImageFile(d.File("w.exr").c_str(), src.get(), nullptr, 1.0));
  ASSERT_TRUE(WriteDPXFile(d.File("le.dpx").c_str(), src.get(), DPX_10, 1.0f));
  ASSERT_TRUE(WriteDPXFrame32(d.File("be.dpx").c_str(), kW, kH, rgba.data(), 1.0f));
  const std::vector<uint8_t> jfif = imgfmt::Slurp(d.File("w.jpg"));
  // APP1 with an EXIF block holding an empty directory.
  const std::vector<uint8_t> exifApp1 = {0xFF, 0xE1, 0, 22, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I',
                                         42,   0,    8, 0,  0,   0,   0,   0,   0, 0, 0,   0};
  // APP14 "Adobe": version 100, no flags, transform 1 (YCbCr).
  const std::vector<uint8_t> adobeApp14 = {0xFF, 0xEE, 0, 14, 'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 1};

  struct Case {
    const char* name;  // the file without extension
    const char* ext;   // the same bytes under their extension
    std::vector<uint8_t> bytes;
    std::string start;  // the first bytes, as the case says
    int tolerance;      // against the pattern, in 8-bit steps
  } cases[] = {
      {"jfif", ".jpg", jfif, "\xFF\xD8\xFF\xE0", 8},
      {"exif", ".jpg", WithFirstSegment(jfif, exifApp1), "\xFF\xD8\xFF\xE1", 8},
      {"adobe", ".jpg", WithFirstSegment(jfif, adobeApp14), "\xFF\xD8\xFF\xEE", 8},
      {"png", ".png", imgfmt::Slurp(d.File("w.png")), "\x89PNG", 0},
      {"tiffle", ".tif", PatternTiff(false), std::string("II*\0", 4), 0},
      {"tiffbe", ".tif", PatternTiff(true), std::string("MM\0*", 4), 0},
      {"dpxle", ".dpx", imgfmt::Slurp(d.File("le.dpx")), "XPDS", 0},
      {"dpxbe", ".dpx", imgfmt::Slurp(d.File("be.dpx")), "SDPX", 0},
      {"exr", ".exr", imgfmt::Slurp(d.File("w.exr")), "\x76\x2F\x31\x01", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GE(c.bytes.size(), c.start.size());
    ASSERT_EQ(std::string(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(c.start.size())), c.start);
    const std::string bare = d.File(c.name), named = bare + c.ext;
    WriteBytes(bare, c.bytes);
    WriteBytes(named, c.bytes);
    Str err;
    EXPECT_STREQ(GuessImageExtension(bare.c_str(), &err).Text(), c.ext);
    EXPECT_STREQ(err.Text(), "");

    Str opened;
    Reader* r = CreateReaderForFile(Str::FromCStr(bare.c_str()), &opened);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->ReaderKind(), RDR_IFL);
    EXPECT_EQ(r->Width(), kW);
    EXPECT_EQ(r->Height(), kH);
    EXPECT_EQ(r->FrameCount(), 1);
    EXPECT_STREQ(opened.Text(), bare.c_str());
    ReadOptions o;
    ImgRef frame(r->ReadFrame(0, &o));
    delete r;
    ASSERT_TRUE(frame);
    ImgRef byName(ReadImageFile(named.c_str(), &o));
    ASSERT_TRUE(byName);
    EXPECT_EQ(Rgb8Of(frame.get()), Rgb8Of(byName.get()));
    EXPECT_EQ(CountDiff(Rgb8Of(frame.get()), PatternRgb(), c.tolerance), 0u);
  }
  // Only the images and their named copies: no list was written.
  EXPECT_EQ(d.Names().size(), 5 + 2 * std::size(cases));
}

}  // namespace
