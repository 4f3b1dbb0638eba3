/*
 * Tests the EXIF parser on blocks built byte by byte, on damaged and hostile ones, and on camera
 * files checked against exiftool. BlockBuilder lays out a block in either byte order, Header first
 * and then Ifd for each directory; SampleBlock uses it to make the block that the parsing and
 * damage tests share. ParseExifBlock turns a block into an ExifRecord, and SetExifMetadata turns
 * that into image keys, the form CompareWithExiftool looks at. App1Segments pulls blocks out of
 * JPEG files without going through the JPEG reader.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imageio/exif.h"
#include "imageio/jpegrdr.h"
#include "imageio/tiffrdr.h"
#include "imageio/testkit.h"
#include "support/expect_assert.h"
#include "support/tempdir.h"

namespace {

// Builds an EXIF block: IFD0 with the given entries and an Exif IFD.
struct BlockBuilder {
  // Set before anything is written, since it decides the order of each multi-byte value. b holds
  // the block including the 6-byte Exif prefix, while offsets stored inside it count from the TIFF
  // header after that prefix.
  bool little;
  std::vector<uint8_t> b;
  // Overwrites bytes in place and does not grow b; Header and Ifd resize it first.
  void P16(size_t at, uint32_t v) {
    if (little) b[at] = v & 255, b[at + 1] = (v >> 8) & 255;
    else b[at] = (v >> 8) & 255, b[at + 1] = v & 255;
  }
  // Both the halves and the bytes within them follow the order: 0x01020304 becomes 04 03 02 01
  // when little and 01 02 03 04 when not.
  void P32(size_t at, uint32_t v) {
    if (little) P16(at, v & 0xFFFF), P16(at + 2, v >> 16);
    else P16(at, v >> 16), P16(at + 2, v & 0xFFFF);
  }
  struct E {
    uint16_t tag, format;
    // Counted in units of the format, not in bytes: one rational has count 1 and 8 bytes of data,
    // and text counts its ending zero.
    uint32_t count;
    std::vector<uint8_t> data;  // raw bytes in the block's order (built by the helpers)
  };
  // Writes an IFD at offset off (relative to the TIFF header) and its out-of-line data after it.
  size_t Ifd(size_t off, const std::vector<E>& es) {
    const size_t t = 6;
    // Data begins after the 2-byte entry count, 12 bytes per entry and the 4-byte link to the next
    // directory. Three entries at offset 8 put it at 8 + 2 + 36 + 4 = 50.
    size_t dataAt = off + 2 + 12 * es.size() + 4;
    b.resize(std::max(b.size(), t + dataAt));
    P16(t + off, static_cast<uint32_t>(es.size()));
    for (size_t i = 0; i < es.size(); ++i) {
      const size_t e = t + off + 2 + 12 * i;
      P16(e, es[i].tag);
      P16(e + 2, es[i].format);
      P32(e + 4, es[i].count);
      // Up to four bytes sit in the entry itself, at the start of its value field in either byte
      // order; longer data goes out of line and the field holds its offset.
      if (es[i].data.size() <= 4) {
        for (size_t k = 0; k < es[i].data.size(); ++k) b[e + 8 + k] = es[i].data[k];
      } else {
        P32(e + 8, static_cast<uint32_t>(dataAt));
        b.resize(std::max(b.size(), t + dataAt + es[i].data.size()));
        for (size_t k = 0; k < es[i].data.size(); ++k) b[t + dataAt + k] = es[i].data[k];
        dataAt += es[i].data.size();
      }
    }
    P32(t + off + 2 + 12 * es.size(), 0);
    // The offset just past the data, counted from the TIFF header; add 6 for the position in b.
    return dataAt;
  }
  // A rational is two of these in a row, so U32s({1, 250}) stands for 1/250.
  std::vector<uint8_t> U32s(std::initializer_list<uint32_t> v) {
    std::vector<uint8_t> o;
    for (uint32_t x : v)
      for (int k = 0; k < 4; ++k) o.push_back(little ? (x >> (8 * k)) & 255 : (x >> (24 - 8 * k)) & 255);
    return o;
  }
  std::vector<uint8_t> U16(uint16_t x) {
    return little ? std::vector<uint8_t>{uint8_t(x & 255), uint8_t(x >> 8)} : std::vector<uint8_t>{uint8_t(x >> 8), uint8_t(x & 255)};
  }
  static std::vector<uint8_t> Text(const std::string& s, bool zero = true) {
    std::vector<uint8_t> o(s.begin(), s.end());
    if (zero) o.push_back(0);
    return o;
  }
  void Header() {
    // Room for the 6-byte prefix and the 8-byte TIFF header. assign drops whatever b held, so
    // Header has to come before Ifd.
    b.assign(14, 0);
    std::memcpy(b.data(), "Exif\0\0", 6);
    b[6] = b[7] = little ? 'I' : 'M';
    P16(8, 42);
    // Points at IFD0 directly after the TIFF header, so callers must place their first directory
    // at offset 8.
    P32(10, 8);
  }
};

// A nonzero exifOffset goes into the Exif pointer in place of the true position, while the
// directory itself stays at 200. Passing 8 makes the pointer lead back to IFD0.
std::vector<uint8_t> SampleBlock(bool little, uint32_t exifOffset = 0) {
  BlockBuilder bb{little, {}};
  bb.Header();
  // Clear of IFD0, whose data ends at 50 + 5 + 9 = 64; a position below that would overwrite it.
  const uint32_t exifAt = 200;
  std::vector<BlockBuilder::E> ifd0 = {
      {271, 2, 5, BlockBuilder::Text("Acme")},
      {272, 2, 9, BlockBuilder::Text("Model 7X")},
      {34665, 4, 1, bb.U32s({exifOffset ? exifOffset : exifAt})},
  };
  bb.Ifd(8, ifd0);
  std::vector<uint8_t> comment = BlockBuilder::Text("ASCII", false);
  // Fills the code up to the 8 bytes that a UserComment begins with, which makes 13 bytes together
  // with the text.
  comment.insert(comment.end(), {0, 0, 0});
  for (char c : std::string("hello")) comment.push_back(static_cast<uint8_t>(c));
  std::vector<BlockBuilder::E> exif = {
      {33434, 5, 1, bb.U32s({1, 250})},
      {33437, 5, 1, bb.U32s({28, 10})},
      {37382, 5, 1, bb.U32s({3, 2})},
      {37386, 5, 1, bb.U32s({35, 0})},  // zero denominator reads as 0
      {34855, 3, 1, bb.U16(400)},
      {41486, 5, 1, bb.U32s({2000, 1})},
      {41488, 3, 1, bb.U16(3)},
      {36867, 2, 20, BlockBuilder::Text("2021:07:04 09:05:03")},
      {37510, 7, static_cast<uint32_t>(comment.size()), comment},
  };
  bb.Ifd(exifAt, exif);
  return bb.b;
}

// The UserComment's 8-byte character code, as EXIF defines it and exiftool reads it.
TEST(Exif, UserCommentCharacterCodes) {
  auto bytes = [](std::string code, std::initializer_list<int> body) {
    std::vector<uint8_t> v(code.begin(), code.end());
    v.resize(8, 0);
    for (int b : body) v.push_back(static_cast<uint8_t>(b));
    return v;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> data;
    // 1 for little-endian and 0 for big-endian, as in ExifRecord. The UNICODE cases depend on it
    // for their 16-bit units.
    int byteOrder;
    // Expected result in UTF-8. A surrogate without its partner becomes U+FFFD and the text goes
    // on. That literal is split before the B because B is also a hex digit and would extend the
    // escape.
    const char* text;
  } cases[] = {
      {"ascii", bytes("ASCII", {'h', 'i', 0, 'x'}), 1, "hi"},
      {"ascii without end mark", bytes("ASCII", {'h', 'i'}), 1, "hi"},
      {"undefined code", bytes("", {'o', 'k'}), 1, "ok"},
      {"jis", bytes("JIS", {'a'}), 1, "a"},
      // "e" with acute accent and U+1F600 as a surrogate pair
      {"unicode little-endian", bytes("UNICODE", {'A', 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE}), 1, "A\xC3\xA9\xF0\x9F\x98\x80"},
      {"unicode big-endian", bytes("UNICODE", {0, 'A', 0, 0xE9, 0, 0, 0, 'x'}), 0, "A\xC3\xA9"},
      {"lone surrogate", bytes("UNICODE", {0x3D, 0xD8, 'B', 0}), 1, "\xEF\xBF\xBD" "B"},
      {"no code: plain text", {'p', 'l', 'a', 'i', 'n', 0}, 1, "plain"},
      {"shorter than a code", {'A', 'S', 'C'}, 1, "ASC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Str out;
    ExifUserCommentText(c.data.data(), static_cast<uint32_t>(c.data.size()), c.byteOrder, out);
    EXPECT_STREQ(out.Text(), c.text);
  }
}

TEST(Exif, ParsesBothByteOrders) {
  for (bool little : {true, false}) {
    SCOPED_TRACE(little ? "II" : "MM");
    std::vector<uint8_t> b = SampleBlock(little);
    ExifRecord r;
    ASSERT_EQ(ParseExifBlock(r, b.data(), static_cast<int64_t>(b.size())), EXIF_OK);
    EXPECT_EQ(r.byteOrder, little ? 1 : 0);
    EXPECT_STREQ(r.make.Text(), "Acme");
    EXPECT_STREQ(r.model.Text(), "Model 7X");
    EXPECT_DOUBLE_EQ(r.exposureTime, 0.004);
    EXPECT_DOUBLE_EQ(r.fNumber, 2.8);
    EXPECT_DOUBLE_EQ(r.subjectDistance, 1.5);
    EXPECT_EQ(r.focalLength, 0.0);
    EXPECT_EQ(r.isoSpeed, 400);
    EXPECT_EQ(r.focalPlaneResUnit, 3);
    EXPECT_STREQ(r.userComment.Text(), "hello");  // the character code is not part of the text

    // The width matters: 4000 pixels at 2000 per centimetre (unit 3) make 2 cm, hence plateWidth
    // 20 in millimetres. The subject distance of 1.5 m likewise becomes focus 1500.
    ImgRef img(NewImgBufferByDepth(4000, 2, 0, 0));
    SetExifMetadata(r, img.get());
    EXPECT_STREQ(img->MetaValue("exposure"), "0.004");
    EXPECT_STREQ(img->MetaValue("fnumber"), "2.8");
    EXPECT_STREQ(img->MetaValue("focus"), "1500");
    EXPECT_STREQ(img->MetaValue("plateWidth"), "20");
    EXPECT_STREQ(img->MetaValue("iso"), "400");
    EXPECT_STREQ(img->MetaValue("shootDate"), "2021-07-04");
    EXPECT_STREQ(img->MetaValue("shootTime"), "09:05:03");
    // The focal length of 0, from the zero denominator, leaves no key at all.
    EXPECT_FALSE(img->HasMeta("focal"));
  }
}

TEST(Exif, RefusesDamagedBlocks) {
  std::vector<uint8_t> good = SampleBlock(true);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int answer;
  };
  std::vector<Case> cases;
  cases.push_back({"xmp", BlockBuilder::Text("http://ns.adobe.com/xap/1.0/"), EXIF_NOT_EXIF});
  std::vector<uint8_t> order = good;
  order[6] = 'X';
  order[7] = 'X';
  cases.push_back({"order", order, EXIF_BAD_ORDER});
  std::vector<uint8_t> magic = good;
  magic[8] = 41;
  cases.push_back({"magic", magic, EXIF_CORRUPT});
  // Keeps the 14 bytes of prefix and header, the entry count of 3 and 4 bytes of the first entry,
  // so the directory claims more than is there.
  std::vector<uint8_t> shortIfd(good.begin(), good.begin() + 20);
  cases.push_back({"ifd past end", shortIfd, EXIF_CORRUPT});
  cases.push_back({"exif ifd is ifd0", SampleBlock(true, 8), EXIF_CORRUPT});
  // A count whose byte size overflows 32 bits must not wrap into the block.
  std::vector<uint8_t> huge = good;
  const size_t e0 = 6 + 8 + 2;  // first entry of IFD0 (Make, ASCII)
  // Sets the little-endian count to 0x7FFFFFFF. Added to the data offset 50 that gives 2147483697,
  // more than a signed 32-bit integer holds.
  huge[e0 + 4] = 0xFF, huge[e0 + 5] = 0xFF, huge[e0 + 6] = 0xFF, huge[e0 + 7] = 0x7F;
  cases.push_back({"huge count", huge, EXIF_CORRUPT});
  for (const Case& c : cases) {
    ExifRecord r;
    EXPECT_EQ(ParseExifBlock(r, c.bytes.data(), static_cast<int64_t>(c.bytes.size())), c.answer) << c.name;
  }
  ExifRecord r;
  EXPECT_EQ(ParseExifBlock(r, nullptr, 10), EXIF_NOT_EXIF);
}

TEST(Exif, DataEndingAtTheBlockEndIsInside) {
  // The last entry's data ends exactly at the end of the block.
  BlockBuilder bb{true, {}};
  bb.Header();
  // One entry puts the data at 8 + 2 + 12 + 4 = 26, and 9 bytes of text end at 35, so the block is
  // 41 bytes long.
  size_t end = bb.Ifd(8, {{271, 2, 9, BlockBuilder::Text("Acme Co.")}});
  bb.b.resize(6 + end);
  ExifRecord r;
  EXPECT_EQ(ParseExifBlock(r, bb.b.data(), static_cast<int64_t>(bb.b.size())), EXIF_OK);
  EXPECT_STREQ(r.make.Text(), "Acme Co.");
  ExifRecord r2;
  // The buffer still holds the last byte and just the stated length shrinks, so the parser has to
  // go by the length it is given.
  EXPECT_EQ(ParseExifBlock(r2, bb.b.data(), static_cast<int64_t>(bb.b.size()) - 1), EXIF_CORRUPT);
}

// Runs a shell command and returns its standard output without trailing line ends, or an empty
// string if popen fails. Error output is discarded.
std::string Tool(const std::string& cmd) {
  std::string out;
  FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Our keys against exiftool's numbers for the same file.
void CompareWithExiftool(const std::string& file, ImgBuffer* img) {
  struct Pair {
    const char* key;
    const char* tag;
    bool number;
  };
  static const Pair kPairs[] = {
      {"exif_make", "Make", false},       {"exif_model", "Model", false},
      {"exif_software", "Software", false}, {"exif_date_time_original", "DateTimeOriginal", false},
      {"exposure", "ExposureTime", true},  {"fnumber", "FNumber", true},
      {"focal", "FocalLength", true},      {"iso", "ISO", true},
      {"exif_focal_plane_x_resolution", "FocalPlaneXResolution", true},
  };
  // -n prints raw numbers, the three -s print values without names, and -f prints a dash for a
  // missing tag. Together they give one line per tag in the order of kPairs, which the loop below
  // depends on.
  std::string cmd = "exiftool -n -f -s -s -s";
  for (const Pair& p : kPairs) cmd += std::string(" -") + p.tag;
  // Tool strips the final line end, so it is put back for the last value to end like the others.
  const std::string all = Tool(cmd + " '" + file + "'") + "\n";
  size_t at = 0;
  for (const Pair& p : kPairs) {
    const size_t nl = all.find('\n', at);
    std::string ref = all.substr(at, nl - at);
    at = nl + 1;
    if (ref == "-") ref.clear();
    SCOPED_TRACE(std::string(p.key) + " in " + file);
    if (ref.empty()) {
      EXPECT_FALSE(img->HasMeta(p.key));
    } else if (p.number) {
      ASSERT_TRUE(img->HasMeta(p.key));
      EXPECT_NEAR(atof(img->MetaValue(p.key)), atof(ref.c_str()), 1e-5 * std::abs(atof(ref.c_str())));
    } else {
      EXPECT_EQ(std::string(img->MetaValue(p.key)), ref);
    }
  }
}

TEST(Exif, MatchesExiftoolOnCameraFiles) {
  const std::string dir = TestDataDir() + "/images/conformance/";
  TempDir tmp;
  std::vector<std::string> files = {dir + "tahoe-gps.jpg", dir + "libtiffpic/pc260001.tif",
                                    dir + "libtiffpic/dscf0013.tif"};
  // The same tags in both byte orders, in a JPEG and in a TIFF.
  const std::string tags =
      " -Make=Acme -Model='Z 9' -Software=tool -ExposureTime=1/250 -FNumber=2.8 -FocalLength=35"
      " -ISO=400 -DateTimeOriginal='2021:07:04 09:05:03' -FocalPlaneXResolution=2000 -FocalPlaneResolutionUnit=3";
  for (const char* order : {"II", "MM"}) {
    const std::string jpg = tmp.File((std::string("e_") + order + ".jpg").c_str());
    const std::string tif = tmp.File((std::string("e_") + order + ".tif").c_str());
    // The JPEG's order is set through ExifByteOrder when the tags are written. The TIFF below gets
    // its order when the image is created, because its tags share the order of the file itself.
    ASSERT_EQ(std::system(("cp '" + dir + "tahoe-gps.jpg' '" + jpg + "' && exiftool -q -overwrite_original -ExifByteOrder=" +
                           order + tags + " '" + jpg + "'").c_str()), 0);
    ASSERT_EQ(std::system((kConvert + " -size 8x4 xc:red -depth 8 -endian " + (order[0] == 'I' ? "LSB" : "MSB") + " '" +
                           tif + "' && exiftool -q -overwrite_original" + tags + " '" + tif + "'").c_str()), 0);
    files.push_back(jpg);
    files.push_back(tif);
  }
  for (const std::string& f : files) {
    ReadOptions o;
    const bool isJpg = f.substr(f.size() - 4) == ".jpg";
    ImgRef img(isJpg ? ReadJPEGImage(f.c_str(), &o) : ReadTIFFImage(f.c_str(), &o));
    ASSERT_TRUE(img) << f;
    CompareWithExiftool(f, img.get());
  }
}

}  // namespace

namespace {

// The APP1 segments of a JPEG file.
std::vector<std::vector<uint8_t>> App1Segments(const std::string& path) {
  std::vector<std::vector<uint8_t>> out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  std::vector<uint8_t> d;
  uint8_t buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) d.insert(d.end(), buf, buf + n);
  fclose(f);
  size_t p = 2;
  while (p + 4 <= d.size() && d[p] == 0xFF) {
    const int marker = d[p + 1];
    // The length is big-endian and counts its own two bytes but not the marker, so a length of 10
    // means 8 bytes of payload from p + 4.
    const size_t len = static_cast<size_t>(d[p + 2] << 8 | d[p + 3]);
    // Compressed data follows the start-of-scan marker 0xDA, so walking by length ends there. It
    // also ends at a length too small to be real or one that runs past the file.
    if (marker == 0xDA || len < 2 || p + 2 + len > d.size()) break;
    if (marker == 0xE1) out.emplace_back(d.begin() + p + 4, d.begin() + p + 2 + len);
    p += 2 + len;
  }
  return out;
}

// Hostile blocks end the parse with an answer; none reads outside its block (the
// address sanitizer watches the copies, which are exactly the segment's size).
TEST(Exif, HostileBlocksFromFiles) {
  const std::string dir = TestDataDir() + "/images/malformed/jpeg-corrupt/src/";
  const struct {
    const char* file;
    // -1 accepts any of the three answers listed in the loop; otherwise each APP1 segment in the
    // file must give exactly this one.
    int answer;
  } cases[] = {
      {"corrupt-exif-recursive-ifd.jpg", -1},  // its Exif directory lies past the block: skipped
      {"corrupt-exif-deep-ifds.jpg", -1},
      {"corrupt-exif-utf8-type.jpg", -1},
      {"corrupt-exif.jpg", EXIF_CORRUPT},
      {"corrupt-exif-1626.jpg", EXIF_CORRUPT},
  };
  for (const auto& c : cases) {
    std::vector<std::vector<uint8_t>> segs = App1Segments(dir + c.file);
    // App1Segments returns nothing for a file it cannot open, so this turns a missing sample into
    // a failure instead of a loop that checks nothing.
    ASSERT_FALSE(segs.empty()) << c.file;
    for (const std::vector<uint8_t>& s : segs) {
      std::unique_ptr<uint8_t[]> exact(new uint8_t[s.size()]);
      std::memcpy(exact.get(), s.data(), s.size());
      ExifRecord r;
      const int a = ParseExifBlock(r, exact.get(), static_cast<int64_t>(s.size()));
      if (c.answer >= 0) {
        EXPECT_EQ(a, c.answer) << c.file;
      } else {
        EXPECT_TRUE(a == EXIF_OK || a == EXIF_CORRUPT || a == EXIF_NOT_EXIF) << c.file;
      }
    }
  }
}

}  // namespace
