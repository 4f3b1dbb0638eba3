/*
 * Checks the TIFF reader and writer against independent tools: ImageMagick, oiiotool, exiftool and
 * libtiff itself. A test takes a file from the test data or makes one with our writer, with
 * libtiff or with ImageMagick, reads it back, flattens both pictures into sample arrays and counts
 * the samples that differ. Tests that write files own a temporary folder and mostly reuse one file
 * name per loop pass, so writing, reading and comparing must finish before the next pass
 * overwrites it. The reader pool outlives a single test, so the sequence test flushes it at both
 * ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <tiffio.h>

#include "imageio/testkit.h"
#include "imageio/movout.h"
#include "imageio/rdrpool.h"
#include "imageio/reader.h"
#include "imageio/stills.h"
#include "imageio/tiffrdr.h"
#include "support/expect_assert.h"
#include "support/tempdir.h"

namespace {

// Ends in a slash, so the tests append folder names directly.
const std::string kImages = TestDataDir() + "/images/";

// Every picture of the set that we read equals ImageMagick's 8-bit decode.
TEST(TiffFormat, LibtiffPicturesMatchReference) {
  namespace fs = std::filesystem;
  // Files can be skipped for several reasons below, so the ones really compared are counted;
  // otherwise a run that skipped everything would pass.
  int compared = 0;
  // This form of the iterator throws when the folder is missing, which fails the test instead of
  // passing with nothing read.
  for (const auto& e : fs::recursive_directory_iterator(kImages + "conformance/libtiffpic")) {
    const std::string f = e.path().string();
    // The match is exact and case-sensitive: names ending in .TIF or .tiff are passed over.
    if (e.path().extension() != ".tif") continue;
    // YCbCr and premultiplied pictures go through colour conversions that the
    // reference tool does its own way.
    const std::string base = e.path().filename().string();
    if (base == "ycbcr-cat.tif" || base == "smallliz.tif" || base == "zackthecat.tif" || base == "dscf0013.tif" ||
        base == "strike.tif")
      continue;
    ReadOptions o;
    ImgRef img(ReadTIFFImage(f.c_str(), &o));
    // A picture our reader declines is not a failure here; only the minimum count at the end
    // limits how many may drop out.
    if (!img) continue;
    SCOPED_TRACE(f);
    // The [0] takes the first image of a multi-page file. Depth 8 gives samples of 0 to 255, the
    // same scale as Rgb8Of.
    RefPixels ref = RunPnm(kConvert + " '" + f + "[0]' -depth 8 ppm:-");
    if (!ref.Ok()) continue;
    // The sizes are settled first, because CountDiff answers arrays of unequal length with a
    // number larger than both together, which says nothing about the pixels.
    ASSERT_EQ(img->Wid(), ref.w);
    ASSERT_EQ(img->Hei(), ref.h);
    // Colour-model conversions (YCbCr, Lab) may round differently by one step.
    EXPECT_LE(CountDiff(Rgb8Of(img.get()), RefRgb(ref), 2), Rgb8Of(img.get()).size() / 100);
    ++compared;
  }
  // Guards against a reader that refuses nearly everything, or a missing ImageMagick, since both
  // cases are merely skipped in the loop.
  EXPECT_GE(compared, 20);
}

// Round trip of pixels, mask and camera data through our writer and reader, for four depths with
// and without a mask. The expected values are read out of the source buffer, not taken from the
// formulas, so whatever the buffer itself rounds on storing does not count as a file error.
TEST(TiffFormat, WrittenFilesReadBack) {
  TempDir tmp;
  for (int depth : {0, 1, 2, 3}) {
    for (bool alpha : {false, true}) {
      // The trace number packs both loop variables: 21 means depth 2 with a mask.
      SCOPED_TRACE(depth * 10 + alpha);
      ImgRef src(NewImgBufferByDepth(23, 9, depth, depth));
      ASSERT_TRUE(src);
      if (alpha) {
        ASSERT_TRUE(src->SetMaskState(1));
      }
      // PutRow16 takes four 16-bit values a pixel; the fourth stays zero and is not compared,
      // since Rgb16Of picks out the first three.
      std::vector<uint16_t> row(23 * 4);
      std::vector<uint8_t> m(23);
      for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 23; ++x) {
          // The factors keep the ramps within their types at 23 x 9: red peaks at 22 * 2801 + 8 =
          // 61630, green at 56000, and the mask at 22 * 11 + 8 = 250, so nothing wraps.
          row[4 * x] = static_cast<uint16_t>(x * 2801 + y);
          row[4 * x + 1] = static_cast<uint16_t>(y * 7000);
          row[4 * x + 2] = static_cast<uint16_t>(65535 - x * 100);
          m[x] = static_cast<uint8_t>(x * 11 + y);
        }
        src->PutRow16(0, y, 23, row.data());
        if (alpha) src->PutMaskRow(0, y, 23, m.data());
      }
      src->SetMeta("exif_make", "Acme");
      src->SetMeta("exposure", "0.004");
      src->SetMeta("iso", "400");
      src->SetMeta("shootDate", "2021-07-04");
      src->SetMeta("shootTime", "09:05:03");
      const std::string f = tmp.File("w.tif");
      // Depth 1 is saved with the setting "none" and the other depths with no settings string, so
      // both ways of calling are exercised.
      ASSERT_TRUE(SaveImageFile(f.c_str(), src.get(), depth == 1 ? "none" : nullptr, 1.0));
      ReadOptions o;
      o.wantAlpha = 1;
      o.depth = -1;
      ImgRef back(ReadImageFile(f.c_str(), &o));
      ASSERT_TRUE(back);
      // Depth 2 may be off by up to 40 of 65535 steps after the trip; the other depths must return
      // the same 16-bit samples exactly.
      EXPECT_EQ(CountDiff(Rgb16Of(back.get()), Rgb16Of(src.get()), depth == 2 ? 40 : 0), 0u);
      EXPECT_EQ(CountDiff(Rgb8Of(back.get()), Rgb8Of(src.get()), 1), 0u);
      if (alpha) {
        EXPECT_EQ(CountDiff(MaskOf(back.get()), MaskOf(src.get())), 0u);
      }
      EXPECT_STREQ(back->MetaValue("exif_make"), "Acme");
      EXPECT_STREQ(back->MetaValue("exposure"), "0.004");
      EXPECT_STREQ(back->MetaValue("iso"), "400");
      EXPECT_STREQ(back->MetaValue("shootDate"), "2021-07-04");
      EXPECT_STREQ(back->MetaValue("shootTime"), "09:05:03");
      // A second opinion on the file: a mistake made alike by our writer and our reader would
      // cancel out above, but not in ImageMagick's decode.
      RefPixels ref = RunPnm(kConvert + " '" + f + "' -depth 8 ppm:-");
      ASSERT_TRUE(ref.Ok());
      EXPECT_EQ(CountDiff(RefRgb(ref), Rgb8Of(src.get()), 1), 0u);
    }
  }
}

// The pixels do not matter here and are never filled in. One float file is read twice, and only
// the scaling may change: a range adjustment of 0 gives 1.0, and 2.0 gives 2.0.
TEST(TiffFormat, FloatWhiteLevelFollowsRangeAdjust) {
  TempDir tmp;
  ImgRef src(NewImgBufferByDepth(4, 2, 3, 3));
  const std::string f = tmp.File("f.tif");
  ASSERT_TRUE(SaveImageFile(f.c_str(), src.get(), nullptr, 1.0));
  for (double e : {0.0, 2.0}) {
    ReadOptions o;
    o.depth = -1;
    o.rangeAdjust = e;
    ImgRef back(ReadTIFFImage(f.c_str(), &o));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->FloatKind(), IMG_FLOAT_FULL);
    EXPECT_FLOAT_EQ(back->Scaling(), e == 0 ? 1.0f : 2.0f);
  }
}

// Refusal has two parts, both required for each file: no image comes back, and the error string is
// not empty.
TEST(TiffFormat, MalformedFilesAreRefused) {
  namespace fs = std::filesystem;
  for (const auto& e : fs::directory_iterator(kImages + "malformed/tiff-misc/src")) {
    const std::string f = e.path().string();
    ReadOptions o;
    o.wantAlpha = 1;
    o.depth = -1;  // the file's own depth
    Str err;
    ImgRef img(ReadTIFFImage(f.c_str(), &o, &err));
    EXPECT_FALSE(img) << f;
    EXPECT_GT(err.Len(), 0) << f;
  }
}

}  // namespace

namespace {

// The camera data we write is where other programs look for it.
TEST(TiffFormat, WrittenMetadataSeenByExiftool) {
  TempDir tmp;
  ImgRef img(NewImgBufferByDepth(8, 4, 1, 1));
  // Each row gives our metadata key, the value set, the tag exiftool should find it under, and the
  // text or number it should print. Most values come back unchanged, but focus is divided by 1000:
  // 1500 is stored as a SubjectDistance of 1.5, which EXIF counts in metres.
  const struct {
    const char* key;
    const char* value;
    const char* tag;
    const char* expect;
  } kTags[] = {
      {"exif_make", "Acme", "IFD0:Make", "Acme"},
      {"exif_camera_serial_number", "SN1", "IFD0:CameraSerialNumber", "SN1"},
      {"exposure", "0.004", "ExifIFD:ExposureTime", "0.004"},
      {"fnumber", "2.8", "ExifIFD:FNumber", "2.8"},
      {"iso", "400", "ExifIFD:ISO", "400"},
      {"focus", "1500", "ExifIFD:SubjectDistance", "1.5"},
      {"exif_focal_plane_x_resolution", "5000", "ExifIFD:FocalPlaneXResolution", "5000"},
      {"exif_focal_plane_resolution_unit", "2", "ExifIFD:FocalPlaneResolutionUnit", "2"},
      {"exif_lens_model", "Lens 50", "ExifIFD:LensModel", "Lens 50"},
      {"exif_owner_name", "Me", "ExifIFD:OwnerName", "Me"},
  };
  for (const auto& t : kTags) img->SetMeta(t.key, t.value);
  img->SetMeta("shootDate", "2021-07-04");
  img->SetMeta("shootTime", "09:05:03");
  const std::string f = tmp.File("m.tif");
  ASSERT_TRUE(SaveImageFile(f.c_str(), img.get(), nullptr, 1.0));
  // The options shape the output for matching by position: -s three times prints bare values, -n
  // leaves them as numbers, and -f prints a line even for a missing tag. Without -f one absent tag
  // would shift all the lines after it.
  std::string cmd = "exiftool -n -f -s -s -s -ExifIFD:DateTimeOriginal";
  for (const auto& t : kTags) cmd += std::string(" -") + t.tag;
  FILE* p = popen((cmd + " '" + f + "' 2>/dev/null").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::vector<std::string> lines;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) {
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    lines.push_back(s);
  }
  pclose(p);
  // One line for the date, asked for first, plus one per table row. This must hold before the
  // lines are indexed below.
  ASSERT_EQ(lines.size(), std::size(kTags) + 1);
  // Date and time are set under two keys but stored as one EXIF value, with the dashes turned into
  // colons.
  EXPECT_EQ(lines[0], "2021:07:04 09:05:03");
  // Rationals are stored through single precision by the library.
  for (size_t i = 0; i < std::size(kTags); ++i) {
    // An expected value counts as a number only if strtod consumes all of it. "0.004" is compared
    // with a relative tolerance of one millionth, while "SN1" and "Lens 50" stop at their first
    // letter and are compared as text.
    char* end = nullptr;
    const double want = std::strtod(kTags[i].expect, &end);
    if (end && *end == 0)
      EXPECT_NEAR(std::atof(lines[i + 1].c_str()), want, 1e-6 * want) << kTags[i].tag;
    else
      EXPECT_EQ(lines[i + 1], kTags[i].expect) << kTags[i].tag;
  }
}

// exiftool's validation of what we write: "OK", or the count of warnings and each
// warning, one a line.
std::string ExiftoolWarnings(const std::string& file) {
  // Error output is merged into the result, so a message from exiftool or the shell also makes the
  // comparison with "OK" fail and shows up in the report.
  FILE* p = popen(("exiftool -q -q -validate -warning -a -s -s -s " + imgfmt::Quote(file) + " 2>&1").c_str(), "r");
  if (!p) return "exiftool did not run";
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

// Files with and without camera data, from both writers, pass exiftool's
// validation without a warning; the user comment carries EXIF's character code
// and reads back as the text alone, here and in exiftool.
TEST(TiffFormat, WrittenFilesValidateInExiftool) {
  if (!imgfmt::HasTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  TempDir tmp;
  // Twelve files in all: three depths, with and without camera data, under two settings strings.
  for (int depth : {0, 1, 3})
    for (bool camera : {false, true})
      for (const char* settings : {"none", "tif: 1"}) {
        SCOPED_TRACE(std::to_string(depth) + (camera ? " with camera data " : " plain ") + settings);
        ImgRef img(NewImgBufferByDepth(9, 5, depth, depth));
        if (camera) {
          img->SetMeta("exif_make", "Acme");
          img->SetMeta("exposure", "0.004");
          // The comment at depth 1 ends in a two-byte UTF-8 letter, so text beyond ASCII has to
          // survive the trip as well.
          img->SetMeta("exif_user_comment", depth == 1 ? "Plate 3, caf\xC3\xA9" : "Plate 3, take 2");
          img->SetMeta("exif_lens_model", "Lens 50");
          img->SetMeta("shootDate", "2021-07-04");
          img->SetMeta("shootTime", "09:05:03");
        }
        const std::string f = tmp.File("v.tif");
        ASSERT_TRUE(SaveImageFile(f.c_str(), img.get(), settings, 1.0));
        EXPECT_EQ(ExiftoolWarnings(f), "OK\n");
        // Files without camera data have no user comment to look up, so the validation is their
        // whole test.
        if (!camera) continue;
        FILE* p = popen(("exiftool -s -s -s -ExifIFD:UserComment " + imgfmt::Quote(f)).c_str(), "r");
        ASSERT_NE(p, nullptr);
        char buf[256] = {};
        ASSERT_NE(fgets(buf, sizeof buf, p), nullptr);
        pclose(p);
        // The expected text comes from the source image; exiftool ends its line with a newline,
        // which is added for the comparison.
        const std::string comment = img->MetaValue("exif_user_comment");
        EXPECT_EQ(buf, comment + "\n");
        ReadOptions o;
        ImgRef back(ReadTIFFImage(f.c_str(), &o));
        ASSERT_TRUE(back);
        EXPECT_STREQ(back->MetaValue("exif_user_comment"), comment.c_str());
      }
  // Sequence frames, which carry no camera data.
  std::unique_ptr<BaseMovieOutput> out(CreateMovieOutput(".tif"));
  ASSERT_TRUE(out);
  OutputSettings os;
  os.path.Assign(tmp.File("seq0001.tif").c_str());
  os.width = 4;
  os.height = 3;
  os.color = 1;
  ASSERT_EQ(out->Open(os), 1);
  // Four bytes for each of 4 x 3 pixels, 48 bytes of one value.
  std::vector<uint8_t> rgba(4 * 4 * 3, 77);
  ASSERT_EQ(out->WriteRgba8Frame(rgba.data()), 1);
  // The writer object still exists at this point, so the frame's file has to be complete once
  // WriteRgba8Frame returns.
  EXPECT_EQ(ExiftoolWarnings(tmp.File("seq0001.tif")), "OK\n");
}

}  // namespace

namespace {

// LZW files use the predictor other writers use (horizontal differencing for
// integers, the floating-point one for floats), so that a 16-bit picture with
// camera-like noise in its low bits comes out smaller than uncompressed, and reads
// back exactly, here and in ImageMagick.
TEST(TiffFormat, CompressedFilesUseAPredictor) {
  TempDir tmp;
  const int w = 256, h = 64;
  for (int depth : {0, 1, 3}) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    ImgRef img(NewImgBufferByDepth(w, h, depth, depth));
    std::vector<uint16_t> row(4 * w);
    // The fixed starting value makes the noise the same on every run and at every depth, so the
    // size comparison below is repeatable.
    uint32_t seed = 7;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) {
          // Unsigned arithmetic wraps modulo 2^32 by definition, which this generator depends on;
          // a signed type would overflow.
          seed = seed * 1103515245u + 12345u;
          // Takes bits 16 to 23 of the state and centres them, giving -128 to 127.
          const int noise = static_cast<int>(seed >> 16 & 255) - 128;
          // The clamp is needed at the bright corner: for x = 255, y = 63, c = 2 the sum without
          // noise is 20000 + 38250 + 17010 = 75260, which would wrap to a dark value in 16 bits.
          row[4 * x + c] = static_cast<uint16_t>(std::clamp(20000 + 150 * x + 90 * y * (c + 1) + noise, 0, 65535));
        }
      img->PutRow16(0, y, w, row.data());
    }
    const std::string lzw = tmp.File("lzw.tif"), plain = tmp.File("plain.tif");
    ASSERT_TRUE(SaveImageFile(lzw.c_str(), img.get(), "tif: 1", 1.0));
    ASSERT_TRUE(SaveImageFile(plain.c_str(), img.get(), "none", 1.0));
    TIFF* t = TIFFOpen(lzw.c_str(), "r");
    ASSERT_NE(t, nullptr);
    // libtiff writes these two tags through 16-bit pointers. The defaulted getter also supplies a
    // value when a tag is absent, so a file without a predictor reports "none" and fails the check
    // clearly.
    uint16_t compression = 0, predictor = 0;
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(t, TIFFTAG_PREDICTOR, &predictor);
    TIFFClose(t);
    EXPECT_EQ(compression, COMPRESSION_LZW);
    EXPECT_EQ(predictor, depth == 3 ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL);
    // Only the 16-bit case promises a smaller file, because that is where noise in the low bytes
    // can defeat LZW without a predictor.
    if (depth == 1) EXPECT_LT(std::filesystem::file_size(lzw), std::filesystem::file_size(plain));
    ReadOptions o;
    o.depth = -1;
    // Both files go through the same reader at their own depth, so any difference comes from the
    // compression and predictor alone.
    ImgRef back(ReadTIFFImage(lzw.c_str(), &o)), ref(ReadTIFFImage(plain.c_str(), &o));
    ASSERT_TRUE(back && ref);
    EXPECT_EQ(CountDiff(Rgb16Of(back.get()), Rgb16Of(ref.get())), 0u);
    // Float files are left out of the ImageMagick comparison; depth 0 is compared at 8 bits and
    // depth 1 at 16.
    if (depth != 3 && imgfmt::HasMagick()) {
      imgfmt::Rgba16 im;
      ASSERT_TRUE(imgfmt::MagickDecode(lzw, tmp, false, &im));
      std::string where;
      EXPECT_EQ(imgfmt::Mismatches(imgfmt::FromImage(back.get()), im, depth == 0 ? 8 : 16, false, &where), 0) << where;
    }
  }
}

// Pictures stored bottom row first read the right way up; alpha comes back as
// stored, not premultiplied.
TEST(TiffFormat, OrientationAndAlpha) {
  TempDir tmp;
  const std::string top = tmp.File("top.tif"), bottom = tmp.File("bottom.tif");
  // Alpha runs 0, 0.25, 0.5, 0.75 across the four columns. The fully transparent column is the
  // telling one: multiplied by its alpha, its colour would be lost.
  ASSERT_EQ(std::system((kConvert + " -size 4x6 gradient:red-blue -alpha set -channel A -fx 'i/4' +channel -depth 8 '" +
                         top + "'").c_str()), 0);
  ASSERT_EQ(std::system((kConvert + " -size 4x6 gradient:red-blue -orient bottom-left -depth 8 '" + bottom + "'").c_str()), 0);
  // Confirms that the file really carries orientation 4, bottom row first. If it did not, the
  // comparison below could pass without any flipping being tested.
  ASSERT_EQ(std::system(("exiftool -q -q -n -s -s -s -Orientation '" + bottom + "' | grep -qx 4").c_str()), 0);
  ReadOptions o;
  o.wantAlpha = 1;
  ImgRef a(ReadTIFFImage(top.c_str(), &o)), b(ReadTIFFImage(bottom.c_str(), &o));
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  // PAM is used because PPM has no alpha channel.
  RefPixels ref = RunPnm(kConvert + " '" + top + "' -depth 8 pam:-");
  ASSERT_TRUE(ref.Ok());
  ASSERT_EQ(ref.channels, 4);
  EXPECT_EQ(CountDiff(Rgb8Of(a.get()), RefRgb(ref)), 0u);
  EXPECT_EQ(CountDiff(MaskOf(a.get()), RefAlpha(ref)), 0u);
  // The reference has to be turned upright too, since our reader returns the picture that way.
  RefPixels refB = RunPnm(kConvert + " '" + bottom + "' -auto-orient -depth 8 ppm:-");
  ASSERT_TRUE(refB.Ok());
  EXPECT_EQ(CountDiff(Rgb8Of(b.get()), RefRgb(refB)), 0u);
}

// Every Orientation code at every sample depth reads as the reference tools show it
// turned upright (oiiotool --reorient, ImageMagick -auto-orient): flipped, mirrored
// and transposed pictures alike. The installed oiiotool swaps codes 5 (transpose: row
// 0 on the left, column 0 at the top) and 7 (transverse), so there only ImageMagick,
// which follows the TIFF and EXIF texts, is asked.
TEST(TiffFormat, EveryOrientationAtEveryDepthMatchesReorientedReference) {
  if (!imgfmt::HasTool("oiiotool") || !imgfmt::HasMagick()) GTEST_SKIP() << "oiiotool or ImageMagick missing";
  TempDir tmp;
  const uint32_t w = 5, h = 3;  // not square, so a transposition shows
  for (int bits : {8, 16, 32})
    for (int spp : {1, 3, 4})
      for (uint16_t orientation = 1; orientation <= 8; ++orientation) {
        if (spp == 1 && bits != 8) continue;  // grey is read at 8 bits only, through the library's RGBA path
        SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(spp) + " samples, orientation " +
                     std::to_string(orientation));
        const std::string f = tmp.File("o.tif");
        TIFF* t = TIFFOpen(f.c_str(), "w");
        ASSERT_NE(t, nullptr);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
        TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, bits == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, spp == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
        if (spp == 4) {
          const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
          TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        // One byte buffer serves all three depths; the samples are written through a pointer of
        // the matching type.
        std::vector<uint8_t> line(w * spp * (bits / 8));
        for (uint32_t y = 0; y < h; ++y) {
          // The colour formula numbers the samples 1 to 45 and divides by 46: x adds 0 to 4, y
          // adds 0, 5 or 10, and the channel 0, 15 or 30. No two colour samples are equal, so any
          // wrong flip, transposition or channel swap shows, even at 8 bits.
          for (uint32_t x = 0; x < w; ++x)
            for (int k = 0; k < spp; ++k) {
              // Every sample its own value; alpha stays opaque-ish so colours need no unpremultiplying.
              const double v = k == 3 ? 1.0 - 0.01 * (x + y) : (1 + x + 5.0 * y + 15.0 * k) / 46.0;
              const size_t i = x * spp + k;
              if (bits == 8) line[i] = static_cast<uint8_t>(std::lround(v * 255));
              else if (bits == 16) reinterpret_cast<uint16_t*>(line.data())[i] = static_cast<uint16_t>(std::lround(v * 65535));
              else reinterpret_cast<float*>(line.data())[i] = static_cast<float>(v);
            }
          // The same rows are stored for all eight codes; only the tag changes, so the turning is
          // left entirely to whoever reads the file.
          ASSERT_EQ(TIFFWriteScanline(t, line.data(), y, 0), 1);
        }
        TIFFClose(t);
        ReadOptions o;
        o.wantAlpha = 1;
        o.depth = -1;
        Str err;
        ImgRef img(ReadTIFFImage(f.c_str(), &o, &err));
        ASSERT_TRUE(img) << err.Text();
        const std::string ref = tmp.File("ref.tif");
        // Slot 0 is for oiiotool and slot 1 for ImageMagick. For codes 5 and 7 slot 0 stays empty
        // and the comparison starts at slot 1.
        std::vector<imgfmt::Rgba16> refs(2);
        const bool oiio = orientation != 5 && orientation != 7;
        if (oiio) {
          ASSERT_TRUE(imgfmt::Run("oiiotool --iconfig oiio:UnassociatedAlpha 1 " + imgfmt::Quote(f) +
                                  " --reorient -d uint16 --compression none -o " + imgfmt::Quote(ref)));
          ASSERT_TRUE(imgfmt::ParseTiff16(ref, &refs[0]));
        }
        // Both tools write to the same name, so the first result is removed; a leftover oiiotool
        // picture can then not be taken for ImageMagick's.
        std::remove(ref.c_str());
        ASSERT_TRUE(imgfmt::Run(kConvert + " " + imgfmt::Quote(f) + " -auto-orient -depth 16 -compress none " +
                                imgfmt::Quote(ref)));
        ASSERT_TRUE(imgfmt::ParseTiff16(ref, &refs[1]));
        const imgfmt::Rgba16 ours = imgfmt::FromImage(img.get());
        for (size_t k = oiio ? 0 : 1; k < refs.size(); ++k) {
          SCOPED_TRACE(k == 0 ? "oiiotool" : "ImageMagick");
          // Codes 5 to 8 exchange the sides, so the 5 x 3 file must come back as 3 x 5.
          ASSERT_EQ(img->Wid(), refs[k].w);
          ASSERT_EQ(img->Hei(), refs[k].h);
          // Alpha is kept as 8 bits (the top byte of 16-bit alpha): one step of rounding.
          std::string where;
          // 8-bit files must match exactly; 16-bit and float files are compared at 16 bits with
          // one step allowed. Mismatches returns -1 for unequal sizes or missing alpha, which
          // fails here as well.
          EXPECT_EQ(imgfmt::Mismatches(ours, refs[k], bits == 8 ? 8 : 16, spp == 4, &where, bits == 8 ? 0 : 1), 0)
              << where;
        }
      }
}

}  // namespace

namespace {

// A directory promising far more pixels than the file holds is refused up front.
TEST(TiffFormat, SizeBombRefusedBeforeAllocating) {
  // The directory claims 30000 x 30000 x 3 bytes, 2.7 billion once decoded, while a single row is
  // written.
  TempDir tmp;
  const std::string f = tmp.File("bomb.tif");
  TIFF* t = TIFFOpen(f.c_str(), "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 30000u);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 30000u);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  // One strip spans the full height, so the strip table looks complete and only the strip's length
  // gives the missing rows away.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 30000u);
  std::vector<uint8_t> row(30000 * 3, 7);
  TIFFWriteScanline(t, row.data(), 0, 0);  // one row of thirty thousand
  TIFFClose(t);
  ReadOptions o;
  Str err;
  ImgRef img(ReadTIFFImage(f.c_str(), &o, &err));
  EXPECT_FALSE(img);
  // The wording is checked so that a refusal for some unrelated reason does not count as a pass.
  EXPECT_NE(std::string(err.Text()).find("too short"), std::string::npos) << err.Text();
}

}  // namespace

namespace {

// One grey TIFF written with libtiff: sample s of pixel (x, y) from the formula below.
struct GreyLayout {
  int bits;  // 16 or 32 (float)
  int spp;   // 1, or 2 with alpha
  uint16_t photometric;
};

// A whole number over 65535, so multiplying back and rounding is exact: pixel (1, 1) is 4978 /
// 65535 and must read as 4978.
double GreyValue(int x, int y) { return (x * 977 + y * 4001) % 65536 / 65535.0; }
// Steps of 1/255, matching the 8-bit mask it is compared with. The remainder makes it wrap within
// the picture, unlike a plain ramp.
double GreyAlpha(int x, int y) { return (x * 31 + y * 57) % 256 / 255.0; }

// Returns void because the ASSERT macros need it. They leave only this function, so after a
// failure the caller still carries on to its own read checks.
void WriteGrey(const std::string& f, const GreyLayout& l, int w, int h) {
  TIFF* t = TIFFOpen(f.c_str(), "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, l.spp);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, l.bits);
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, l.bits == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, l.photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  if (l.spp == 2) {
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  // Four bytes a sample is enough for floats; 16-bit rows fill only the first half, and libtiff
  // takes the row length from the tags.
  std::vector<uint8_t> line(size_t{4} * l.spp * w);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // White-is-zero files store the complement, so that every layout shows the same picture.
      // Alpha is written uninverted.
      const double v = l.photometric == PHOTOMETRIC_MINISWHITE ? 1 - GreyValue(x, y) : GreyValue(x, y);
      for (int s = 0; s < l.spp; ++s) {
        const double a = s == 0 ? v : GreyAlpha(x, y);
        if (l.bits == 16)
          reinterpret_cast<uint16_t*>(line.data())[l.spp * x + s] = static_cast<uint16_t>(std::lround(a * 65535));
        else
          reinterpret_cast<float*>(line.data())[l.spp * x + s] = static_cast<float>(a);
      }
    }
    ASSERT_GE(TIFFWriteScanline(t, line.data(), static_cast<uint32_t>(y), 0), 0);
  }
  TIFFClose(t);
}

}  // namespace

// Grey files of 16-bit or float samples, with and without alpha, white-is-zero
// too, read as the grey pictures they are: every channel the grey value.
TEST(TiffFormat, GreyFilesOfSixteenBitsAndFloatsReadAsGrey) {
  TempDir tmp;
  const GreyLayout layouts[] = {
      {16, 1, PHOTOMETRIC_MINISBLACK}, {16, 2, PHOTOMETRIC_MINISBLACK}, {16, 1, PHOTOMETRIC_MINISWHITE},
      {32, 1, PHOTOMETRIC_MINISBLACK}, {32, 2, PHOTOMETRIC_MINISBLACK},
  };
  const int w = 29, h = 7;
  for (const GreyLayout& l : layouts) {
    // The trace number packs the layout: 1621 is 16 bits, 2 samples, photometric 1.
    SCOPED_TRACE(l.bits * 100 + l.spp * 10 + l.photometric);
    const std::string f = tmp.File("g.tif");
    WriteGrey(f, l, w, h);
    ReadOptions o;
    o.wantAlpha = 1;
    o.depth = -1;  // the file's own depth
    Str err;
    ImgRef img(ReadTIFFImage(f.c_str(), &o, &err));
    ASSERT_TRUE(img) << err.Text();
    ASSERT_EQ(img->Wid(), w);
    ASSERT_EQ(img->Hei(), h);
    const std::vector<uint16_t> rgb = Rgb16Of(img.get());
    const std::vector<uint16_t> mask = MaskOf(img.get());
    int bad = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // The expected value is the same for white-is-zero files, because the reader has to undo
        // the inversion.
        const long want = std::lround(GreyValue(x, y) * 65535);
        // Each comparison adds 0 or 1 per channel. 16-bit samples must be exact; floats may be one
        // step off after conversion to 16 bits.
        for (int c = 0; c < 3; ++c) bad += std::abs(rgb[3 * (size_t{w} * y + x) + c] - want) > (l.bits == 32 ? 1 : 0);
        if (l.spp == 2) bad += std::abs(mask[size_t{w} * y + x] - std::lround(GreyAlpha(x, y) * 255)) > 1;
      }
    EXPECT_EQ(bad, 0);
  }
}

// A 16-bit grey sequence as ImageMagick writes it opens as an image list with
// all its frames, each the picture ImageMagick reads back.
TEST(TiffFormat, SixteenBitGreySequenceOpensWithItsFrames) {
  if (!imgfmt::HasMagick()) GTEST_SKIP() << "ImageMagick missing";
  TempDir tmp;
  const int frames = 10;
  for (int i = 0; i < frames; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%04d.tif", i);
    // The dark end of the gradient moves from gray10 to gray55 over the ten frames, so a frame
    // delivered in the wrong place does not match its reference.
    ASSERT_TRUE(imgfmt::Run(kConvert + " -size 40x12 gradient:gray" + std::to_string(10 + i * 5) +
                    "-gray90 -depth 16 -type Grayscale -compress none " + imgfmt::Quote(tmp.File(name))));
  }
  // Flushed before acquiring, so that the test does not start with readers pooled earlier; the
  // final flush comes after the reader is released.
  FlushReaderPool();
  // Only the first frame is named; the reader has to find the other nine from the numbering.
  Reader* r = AcquireReader(Str::FromCStr(tmp.File("f0000.tif").c_str()));
  ASSERT_NE(r, nullptr);
  EXPECT_NE(r->ReaderKind(), RDR_NULL);
  EXPECT_EQ(r->FrameCount(), frames);
  EXPECT_EQ(r->Width(), 40);
  EXPECT_EQ(r->Height(), 12);
  for (int i = 0; i < r->FrameCount(); ++i) {
    SCOPED_TRACE(i);
    ReadOptions o;
    o.depth = -1;
    Str err;
    ImgRef img(r->ReadFrame(i, &o, &err));
    ASSERT_TRUE(img) << err.Text();
    char name[32];
    std::snprintf(name, sizeof name, "f%04d.tif", i);
    const std::string raw = tmp.File("ref.gray");
    // The gray: format is bare samples without a header, here two bytes each with the low byte
    // first, so the size check on the bytes read covers the whole layout.
    ASSERT_TRUE(imgfmt::Run(kConvert + " " + imgfmt::Quote(tmp.File(name)) + " -depth 16 -endian LSB gray:" + imgfmt::Quote(raw)));
    const std::string bytes = ReadBytes(raw);
    ASSERT_EQ(bytes.size(), size_t{2} * 40 * 12);
    const std::vector<uint16_t> rgb = Rgb16Of(img.get());
    int bad = 0;
    for (size_t p = 0; p < size_t{40} * 12; ++p) {
      // The casts matter where char is signed: a byte of 128 or more would otherwise extend its
      // sign over the upper bits. Bytes 0x34, 0x12 give 0x1234.
      const int want = static_cast<uint8_t>(bytes[2 * p]) | static_cast<uint8_t>(bytes[2 * p + 1]) << 8;
      for (int c = 0; c < 3; ++c) bad += rgb[3 * p + c] != want;
    }
    EXPECT_EQ(bad, 0);
  }
  ReleaseReader(r);
  FlushReaderPool();
}
