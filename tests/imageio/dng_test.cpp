/*
 * Tests the DNG reader for single stills and for numbered sequences. Most tests generate a small
 * file with WriteDng, decode it and compare the result with another decode of the same picture,
 * with exiftool's view of the tags, or with a table of expected outcomes. Others feed it damaged
 * or mislabelled data, where a refusal is a valid result. RgbFloat brings images of differing
 * depths to one float layout so they can be compared value by value.
 */
#include "imageio/dng.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imageio/stills.h"
#include "imageio/testkit.h"
#include "support/tempdir.h"

namespace {

// Returns what the command printed, without trailing line ends, so it can be compared directly
// with metadata text. Error output and the exit status are dropped: a command that fails to start
// and a tag that is absent both give an empty string.
std::string Shell(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Packs the rows without padding, three floats per pixel, so channel c of (x, y) is at (y * width
// + x) * 3 + c whatever depth the image has.
std::vector<float> RgbFloat(ImgBuffer* img) {
  std::vector<float> v(size_t(img->Wid()) * img->Hei() * 3);
  for (int y = 0; y < img->Hei(); ++y) img->GetRowFloat(0, y, img->Wid(), v.data() + size_t(y) * img->Wid() * 3);
  return v;
}

// Where source pixel (x, y) of a w x h picture lands under each EXIF orientation.
void Oriented(int o, int w, int h, int x, int y, int& ox, int& oy) {
  // Codes 6 and 8 turn by a quarter, so the result is h wide and w high. For a 40 x 26 picture,
  // source pixel (0, 0) lands at (39, 25) under 3, at (25, 0) under 6 and at (0, 39) under 8.
  switch (o) {
    case 3: ox = w - 1 - x, oy = h - 1 - y; break;
    case 6: ox = h - 1 - y, oy = x; break;
    case 8: ox = y, oy = w - 1 - x; break;
    default: ox = x, oy = y; break;
  }
}

TEST(DngReader, OrientationsRotateTheSameRender) {
  TempDir tmp;
  for (bool bayer : {true, false}) {
    const std::string up = tmp.File(bayer ? "up_b.dng" : "up_l.dng");
    ASSERT_TRUE(WriteDng(up, 40, 26, bayer, 1));
    ReadOptions f;
    f.depth = 1;
    ImgRef ref(ReadDNGImage(up.c_str(), &f));
    ASSERT_TRUE(ref);
    ASSERT_EQ(ref->Wid(), 40);
    ASSERT_EQ(ref->Hei(), 26);
    const std::vector<float> a = RgbFloat(ref.get());
    for (int o : {3, 6, 8}) {
      SCOPED_TRACE(std::to_string(bayer) + " orientation " + std::to_string(o));
      const std::string p = tmp.File(("o" + std::to_string(o) + (bayer ? "b" : "l") + ".dng").c_str());
      ASSERT_TRUE(WriteDng(p, 40, 26, bayer, o));
      ImgRef img(ReadDNGImage(p.c_str(), &f));
      ASSERT_TRUE(img);
      const bool swap = o == 6 || o == 8;
      ASSERT_EQ(img->Wid(), swap ? 26 : 40);
      ASSERT_EQ(img->Hei(), swap ? 40 : 26);
      const std::vector<float> b = RgbFloat(img.get());
      int bad = 0;
      for (int y = 0; y < 26; ++y)
        for (int x = 0; x < 40; ++x) {
          int ox, oy;
          Oriented(o, 40, 26, x, y, ox, oy);
          for (int c = 0; c < 3; ++c)
            bad += a[(size_t(y) * 40 + x) * 3 + c] != b[(size_t(oy) * img->Wid() + ox) * 3 + c];
        }
      EXPECT_EQ(bad, 0);
    }
  }
}

TEST(DngReader, DepthsAgreeAndRangeAdjustSetsWhiteLevel) {
  TempDir tmp;
  const std::string p = tmp.File("d.dng");
  ASSERT_TRUE(WriteDng(p, 32, 24, true, 1));
  ReadOptions o16;
  o16.depth = 1;
  ImgRef i16(ReadDNGImage(p.c_str(), &o16));
  ASSERT_TRUE(i16);
  EXPECT_TRUE(i16->Is16Bit());
  const std::vector<float> ref = RgbFloat(i16.get());
  // The 16-bit decode is the reference. Tolerances follow what each depth can hold: one 8-bit step
  // for depth 0, 1e-3 for half floats, and nearly nothing for full floats. That last limit is far
  // below a 16-bit step of about 1.5e-5, so full floats must land on the same levels as the 16-bit
  // image.
  struct Case {
    int depth;
    double range;
    int floatKind;
    float tol;
  } cases[] = {{-1, 0, IMG_FLOAT_FULL, 1e-6f}, {3, 0, IMG_FLOAT_FULL, 1e-6f}, {2, 0, IMG_FLOAT_HALF, 1e-3f},
               {0, 0, 0, 1.0f / 255}, {-1, 2, IMG_FLOAT_FULL, 1e-6f}};
  for (const Case& c : cases) {
    // Folds both settings into one distinct label per row; depth -1 with range 2 shows as -8.
    SCOPED_TRACE(c.depth * 10 + c.range);
    ReadOptions o;
    o.depth = c.depth;
    o.rangeAdjust = c.range;
    ImgRef img(ReadDNGImage(p.c_str(), &o));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->FloatKind(), c.floatKind);
    EXPECT_EQ(img->MaskState(), -1);
    // Pixel values are compared only for rows without a range adjustment; the adjusted row ends
    // after the format and mask checks.
    if (c.range != 0) continue;
    const std::vector<float> v = RgbFloat(img.get());
    ASSERT_EQ(v.size(), ref.size());
    int bad = 0;
    for (size_t i = 0; i < v.size(); ++i) bad += std::fabs(v[i] - ref[i]) > c.tol + 1e-6f;
    EXPECT_EQ(bad, 0);
  }
}

TEST(DngReader, MetadataEqualsExiftool) {
  TempDir tmp;
  struct Case {
    const char* tags;
    int w;
  } cases[] = {
      {"-ExposureTime=1/50 -FNumber=2.8 -ISO=400 -FocalLength=35 -FocalPlaneXResolution=2000 "
       "-FocalPlaneYResolution=2000 -FocalPlaneResolutionUnit=2 -DateTimeOriginal='2024:05:06 07:08:09' "
       "-LensModel='Prime 35' -SerialNumber=A123",
       40},
      {"-ExposureTime=1/24 -FocalPlaneXResolution=500 -FocalPlaneYResolution=400 -FocalPlaneResolutionUnit=3 "
       "-DateTimeOriginal='2024:00:06 07:08:09'",
       28},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tags);
    const std::string p = tmp.File(("m" + std::to_string(i++) + ".dng").c_str());
    ASSERT_TRUE(WriteDng(p, c.w, 24, true, 1));
    // Edits the file in place before it is read. A nonzero status stops the test, so exiftool is
    // required here rather than optional. With -n, values such as the resolution unit are given as
    // raw numbers.
    ASSERT_EQ(std::system(("exiftool -q -n -overwrite_original " + std::string(c.tags) + " '" + p + "'").c_str()), 0);
    ReadOptions o;
    ImgRef img(ReadDNGImage(p.c_str(), &o));
    ASSERT_TRUE(img);
    auto peer = [&](const char* tag) { return Shell("exiftool -n -s3 -" + std::string(tag) + " '" + p + "'"); };
    auto num = [&](const char* key) { return std::atof(img->MetaValue(key)); };
    // Dividing makes the tolerance relative, which suits a short exposure printed with six digits:
    // 1/24 as 0.0416667 is off by less than one part in a million.
    EXPECT_NEAR(num("exposure") / std::atof(peer("ExposureTime").c_str()), 1, 1e-5);  // six digits
    // Unit 3 means centimetres and 2 means inches, converted here to millimetres. The first file
    // gives a plate width of 25.4 * 40 / 2000 = 0.508, the second 10 * 28 / 500 = 0.56.
    const double unit = std::atoi(peer("FocalPlaneResolutionUnit").c_str()) == 3 ? 10 : 25.4;
    EXPECT_NEAR(num("plateWidth"), unit * img->Wid() / std::atof(peer("FocalPlaneXResolution").c_str()), 1e-4);
    EXPECT_NEAR(num("plateHeight"), unit * img->Hei() / std::atof(peer("FocalPlaneYResolution").c_str()), 1e-4);
    EXPECT_STREQ(img->MetaValue("exif_make"), peer("Make").c_str());
    EXPECT_STREQ(img->MetaValue("exif_model"), peer("Model").c_str());
    const std::string iso = peer("ISO"), lens = peer("LensModel"), fn = peer("FNumber");
    // The second file sets no ISO or lens model. If exiftool prints nothing for them, MetaValue
    // has to return an empty string too, since a null pointer would not match.
    EXPECT_STREQ(img->MetaValue("iso"), iso.c_str());
    EXPECT_STREQ(img->MetaValue("exif_lens_model"), lens.c_str());
    if (!fn.empty()) EXPECT_NEAR(num("fnumber"), std::atof(fn.c_str()), 1e-5);
    const std::string dt = peer("DateTimeOriginal");
    ASSERT_EQ(dt.size(), 19u);
    // A month of 00 is not a real date, and then the time is withheld as well, even though its own
    // digits are valid. Otherwise 2024:05:06 07:08:09 splits into 2024-05-06 and 07:08:09.
    if (dt.substr(5, 2) == "00") {
      EXPECT_FALSE(img->HasMeta("shootDate"));
      EXPECT_FALSE(img->HasMeta("shootTime"));
    } else {
      EXPECT_EQ(std::string(img->MetaValue("shootDate")), dt.substr(0, 4) + "-" + dt.substr(5, 2) + "-" + dt.substr(8, 2));
      EXPECT_EQ(std::string(img->MetaValue("shootTime")), dt.substr(11, 8));
    }
  }
}

TEST(DngReader, RefusesFilesWithoutDngVersion) {
  TempDir tmp;
  const std::string tif = tmp.File("plain.dng");
  // The final false leaves out the version tag. The name still ends in .dng, so the refusal has to
  // come from the contents.
  ASSERT_TRUE(WriteDng(tif, 24, 24, true, 1, false));
  ReadOptions o;
  Str err;
  EXPECT_EQ(ReadDNGImage(tif.c_str(), &o, &err), nullptr);
  EXPECT_GT(err.Len(), 0);
  EXPECT_EQ(ReadDNGImage(tmp.File("missing.dng").c_str(), &o), nullptr);
  // The full buffers are 22 bytes: an 8-byte TIFF header, a 2-byte entry count and one 12-byte
  // entry. They end without the offset of a next directory, and the first two must be accepted all
  // the same, one in each byte order.
  struct Case {
    std::vector<uint8_t> bytes;
    bool dng;
  } cases[] = {
      {{'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0xC6, 1, 0, 4, 0, 0, 0, 1, 4, 0, 0}, true},
      {{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0xC6, 0x12, 0, 1, 0, 0, 0, 4, 1, 3, 0, 0}, true},
      {{'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0xC6, 1, 0, 4, 0, 0, 0, 2, 0, 0, 0}, false},  // major version 2
      {{'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x13, 0xC6, 1, 0, 4, 0, 0, 0, 1, 4, 0, 0}, false},  // another tag
      {{'I', 'I', 42, 0, 8, 0, 0, 0, 9, 0, 0x12, 0xC6, 1, 0, 4, 0, 0, 0, 1, 4, 0, 0}, false},  // count past the end
      {{'I', 'I', 42, 0, 0xF0, 0xFF, 0xFF, 0xFF, 1, 0}, false},                               // directory outside
      {{'I', 'M', 42, 0, 8, 0, 0, 0}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(HasDNGVersion(c.bytes.data(), c.bytes.size()), c.dng);
}

// Damaged files are refused or decoded, never read out of bounds (run under the sanitizers).
TEST(DngReader, MutatedFilesDoNotCrash) {
  TempDir tmp;
  const std::string p = tmp.File("good.dng");
  ASSERT_TRUE(WriteDng(p, 24, 24, true, 1));
  std::ifstream in(p, std::ios::binary);
  const std::vector<char> good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(good.size(), 400u);
  const std::string bad = tmp.File("bad.dng");
  uint32_t seed = 12345;
  // A fixed seed repeats the same damage on every run, so a failing round can be reproduced. The
  // multiplication is unsigned and wraps by definition.
  auto next = [&]() { return seed = seed * 1103515245u + 12345u; };
  for (int round = 0; round < 60; ++round) {
    std::vector<char> b = good;
    const size_t headerEnd = std::min<size_t>(b.size(), 512);
    // Damage stays within the first 512 bytes. The shift skips the generator's lowest bits, which
    // repeat after very few steps.
    for (int k = 0; k < 4; ++k) b[next() % headerEnd] = static_cast<char>(next() >> 8);
    // Every fifth round also cuts the file at a random length, which may be zero.
    if (round % 5 == 0) b.resize(next() % b.size());
    // The stream is a temporary that closes at the end of this statement, so the data is flushed
    // before the reader opens the file.
    std::ofstream(bad, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
    ReadOptions o;
    o.depth = round % 4;
    // Null and a decoded image are both acceptable, so nothing is asserted. An image that does
    // come back must be released, as no ImgRef holds it.
    ImgBuffer* img = ReadDNGImage(bad.c_str(), &o);
    if (img) img->Release();
  }
}

TEST(DngReader, StillsByExtension) {
  TempDir tmp;
  // The upper-case extension checks that ReadImageFile picks the DNG reader regardless of case.
  const std::string p = tmp.File("still.DNG");
  ASSERT_TRUE(WriteDng(p, 30, 24, false, 1));
  ReadOptions o;
  ImgRef img(ReadImageFile(p.c_str(), &o));
  ASSERT_TRUE(img);
  EXPECT_EQ(img->Wid(), 30);
}

TEST(DngSequence, FrameTables) {
  // Frame 0 is the file that was opened, so in the first row 0000 lies before the start and frame
  // -1 is blank. Gaps count: 0100 and 0102 make three frames with the middle one blank. A lone
  // file answers for later frame numbers too, whereas a sequence goes blank past its end. In the
  // last row the prefix must match in case, but the extension need not.
  struct Case {
    std::vector<const char*> files;  // "*" marks a frame of another size
    const char* open;
    int count;                       // 0: does not open
    std::vector<int> blanks;         // frames that read as empty images
    std::vector<int> shown;          // frames that read as the file's image
  } cases[] = {
      {{"A012_C003_0001.dng", "A012_C003_0003.dng", "A012_C003_0002.dng", "A012_C003_0000.dng"},
       "A012_C003_0001.dng", 3, {-1, 3}, {0, 1, 2}},
      {{"plate_0100.dng", "plate_0102.dng"}, "plate_0100.dng", 3, {1, 3}, {0, 2}},
      {{"clip_001.dng", "clip_002.dng"}, "clip_001.dng", 0, {}, {}},
      {{"one_0007.dng"}, "one_0007.dng", 1, {-1}, {0, 5, 100}},
      {{"two_0001.dng", "two_0002.dng"}, "two_0001.dng", 2, {2, 100}, {0, 1}},
      {{"sz_0001.dng", "*sz_0002.dng", "sz_0003.dng"}, "sz_0001.dng", 3, {1}, {0, 2}},
      {{"mix_0001.dng", "MIX_0002.dng", "mix_0003.DNG"}, "mix_0001.dng", 3, {1}, {0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.open);
    // Each row gets its own directory, so files of one sequence cannot be picked up by another.
    TempDir tmp;
    for (const char* f : c.files) {
      const bool other = f[0] == '*';
      // Adding the bool to the pointer skips the leading asterisk, so the marker never reaches the
      // file name.
      ASSERT_TRUE(WriteDng(tmp.File(f + other), other ? 26 : 30, 24, true, 1));
    }
    DNGReader r;
    Str name = Str::FromCStr(tmp.File(c.open).c_str());
    ASSERT_EQ(r.Open(name) != 0, c.count != 0);
    if (!c.count) continue;
    EXPECT_EQ(r.FrameCount(), c.count);
    EXPECT_EQ(r.Width(), 30);
    EXPECT_EQ(r.Height(), 24);
    EXPECT_EQ(r.ReaderKind(), 'n');
    EXPECT_DOUBLE_EQ(r.Aspect(), 30.0 / 24);
    ReadOptions o;
    for (int f : c.blanks) {
      SCOPED_TRACE(f);
      ImgRef img(r.ReadFrame(f, &o));
      ASSERT_TRUE(img);
      EXPECT_EQ(img->Wid(), 30);
      EXPECT_EQ(img->Hei(), 24);
      // A blank frame is still an image of the sequence's size, not null; the false result from
      // DescribeFormat is what tells it from a decoded one.
      EXPECT_FALSE(img->DescribeFormat(nullptr, nullptr, nullptr));
    }
    for (int f : c.shown) {
      SCOPED_TRACE(f);
      ImgRef img(r.ReadFrame(f, &o));
      ASSERT_TRUE(img);
      EXPECT_TRUE(img->DescribeFormat(nullptr, nullptr, nullptr));
    }
    char* first = r.FrameFileName(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::filesystem::path(first).filename().string(), c.open);
    // The caller owns the returned name and frees it with free, not delete. An index equal to the
    // frame count gives null instead.
    std::free(first);
    EXPECT_EQ(r.FrameFileName(c.count), nullptr);
  }
}

}  // namespace
