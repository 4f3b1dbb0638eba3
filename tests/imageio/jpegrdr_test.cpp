/*
 * Checks JPEG reading, writing and settings text by running djpeg, cjpeg, exiftool and ImageMagick
 * through the shell and comparing their pixels with ours. Inputs come from the test data directory
 * or are made inside a TempDir. Pictures on both sides are turned into flat sample lists before
 * CountDiff counts the samples that differ, with a tolerance where one is given. The settings test
 * changes a process-wide default quality and puts it back at its end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "imageio/testkit.h"
#include "imageio/jpegrdr.h"
#include "imageio/movout.h"
#include "imageio/stills.h"
#include "foundation/uihooks.h"
#include "support/expect_assert.h"
#include "support/tempdir.h"
#include "support/writerdialog.h"

namespace {

const std::string kImages = TestDataDir() + "/images/";

// Returns what the command prints on stderr. The order of the redirections matters: stderr is
// first pointed at the pipe, then stdout alone is sent to /dev/null. The other way round both
// would be discarded and each file would look free of complaints.
std::string Stderr(const std::string& cmd) {
  std::string out;
  FILE* p = popen((cmd + " 2>&1 >/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

// Files the reference decoder reads without complaint read to its pixels; files
// it warns about or refuses are refused here, with a reason.
TEST(JpegFormat, FilesMatchReferenceDecoder) {
  namespace fs = std::filesystem;
  std::vector<std::string> files = {kImages + "conformance/tahoe-gps.jpg"};
  for (const auto& e : fs::directory_iterator(kImages + "malformed/jpeg-corrupt/src")) files.push_back(e.path().string());
  TempDir tmp;
  const std::string grey = tmp.File("grey.jpg");
  // Recompressing the first file in greyscale adds a one-component JPEG to the list. The shell
  // reports the status of cjpeg, the last command in the pipe.
  ASSERT_EQ(std::system(("djpeg -ppm '" + files[0] + "' | cjpeg -grayscale -quality 90 > '" + grey + "'").c_str()), 0);
  files.push_back(grey);
  int decoded = 0;
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    ReadOptions o;
    o.wantAlpha = 1;
    Str err;
    ImgRef img(ReadJPEGImage(f.c_str(), &o, &err));
    // Size bombs are not given to the reference decoder: it would decode them, slowly.
    const bool bomb = f.find("/bomb-") != std::string::npos;
    // Whatever djpeg prints counts as a complaint, so a file it merely warns about but still
    // decodes must be refused here too. The short circuit keeps djpeg from being started on a
    // bomb.
    const bool complaint = bomb || !Stderr("djpeg -ppm '" + f + "'").empty();
    if (complaint) {
      EXPECT_FALSE(img);
      EXPECT_GT(err.Len(), 0);
      continue;
    }
    ASSERT_TRUE(img) << err.Text();
    RefPixels ref = RunPnm("djpeg -ppm '" + f + "'");
    ASSERT_TRUE(ref.Ok());
    ASSERT_EQ(img->Wid(), ref.w);
    ASSERT_EQ(img->Hei(), ref.h);
    EXPECT_EQ(CountDiff(Rgb8Of(img.get()), RefRgb(ref)), 0u);
    ++decoded;
  }
  // The tahoe file and its grey copy account for two, so at least three files of the corrupt
  // directory must decode as well. Without this floor the test would pass on a reader that agreed
  // only on refusals.
  EXPECT_GE(decoded, 5);
}

TEST(JpegFormat, XmpOnlyGivesTheDefaultUnit) {
  TempDir tmp;
  const std::string f = tmp.File("x.jpg");
  // Going through PPM drops the metadata of the original, so the new file carries just the XMP
  // title that exiftool adds.
  ASSERT_EQ(std::system(("djpeg -ppm '" + kImages + "conformance/tahoe-gps.jpg' | cjpeg > '" + f +
                         "' && exiftool -q -overwrite_original -XMP-dc:Title=hello '" + f + "'").c_str()), 0);
  ReadOptions o;
  ImgRef img(ReadJPEGImage(f.c_str(), &o));
  ASSERT_TRUE(img);
  // One entry, the unit, is expected: the title must not show up as an entry of its own.
  ASSERT_EQ(img->MetaCount(), 1);
  EXPECT_STREQ(img->MetaValue("exif_focal_plane_resolution_unit"), "2");
}

TEST(JpegFormat, SettingsTexts) {
  // Text without a usable jpg number falls back to the last accepted quality, 85 at this point:
  // the exr text has a 45 but no jpg tag, and "jpg:x" has a tag but no number. The word "none"
  // means 100.
  const struct {
    const char* text;
    int quality;
  } cases[] = {{"jpg: 60", 60}, {"none", 100}, {"exr: <None>,45", 85}, {"", 85}, {"jpg:x", 85}};
  for (const auto& c : cases) EXPECT_EQ(ParseJPEGSettings(c.text), c.quality) << c.text;
  WriterPtr w = MakeWriter("jpg");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->HasSettings(), 1);
  Str s = Str::FromCStr("jpg: 50");
  EXPECT_EQ(w->EditSettings(nullptr, s), 0);  // no window: only read
  EXPECT_STREQ(s.Text(), "jpg: 50");
  // The dialog's text is taken on OK, the quality limited to 0..100, and the
  // choice becomes the default of new writers.
  const int savedQuality = JpegLastQuality();
  // Stands in for the dialog and rewrites one exact text, "jpg: 50". In the second call below the
  // text passes through it unchanged, so the result there comes from EditSettings: "none" parses
  // to 100 and is written out as "jpg: 100".
  ScopedWriterDialog dialog([](void*, const char* tag, Str& text) {
    EXPECT_STREQ(tag, "jpg");
    if (std::strcmp(text.Text(), "jpg: 50") == 0) text.Assign("jpg: 150");
    return static_cast<int>(UIA_OK);
  });
  // Its address merely serves as a non-null window argument.
  int window = 0;
  EXPECT_EQ(w->EditSettings(&window, s), 1);
  EXPECT_STREQ(s.Text(), "jpg: 100");
  EXPECT_EQ(ParseJPEGSettings(""), 100);
  s.Assign("none");
  EXPECT_EQ(w->EditSettings(&window, s), 1);
  EXPECT_STREQ(s.Text(), "jpg: 100");
  // Later tests expect the old default for empty text. Nothing after the value was saved can leave
  // the test early, so this line is reached even when an expectation fails.
  SetJpegLastQuality(savedQuality);
}

TEST(JpegFormat, WrittenFilesReadBack) {
  TempDir tmp;
  ImgRef src(NewImgBufferByDepth(40, 24, 1, 1));
  std::vector<uint16_t> row(40 * 4);
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 40; ++x) {
      // The ramps stay inside 16 bits: 39 * 1600 = 62400 across and 23 * 2700 = 62100 down.
      row[4 * x] = static_cast<uint16_t>(x * 1600);
      row[4 * x + 1] = static_cast<uint16_t>(y * 2700);
      row[4 * x + 2] = 30000;
    }
    src->PutRow16(0, y, 40, row.data());
  }
  const std::string f = tmp.File("w.jpg");
  ASSERT_TRUE(SaveImageFile(f.c_str(), src.get(), "none", 1.0));
  ReadOptions o;
  ImgRef back(ReadImageFile(f.c_str(), &o));
  ASSERT_TRUE(back);
  // Quality 100 still subsamples the colour: a few steps at most.
  EXPECT_EQ(CountDiff(Rgb8Of(back.get()), Rgb8Of(src.get()), 8), 0u);
  RefPixels ref = RunPnm("djpeg -ppm '" + f + "'");
  ASSERT_TRUE(ref.Ok());
  EXPECT_EQ(CountDiff(RefRgb(ref), Rgb8Of(back.get())), 0u);
  // ImageMagick decodes with its own settings: a step or two apart at most.
  RefPixels im = RunPnm(kConvert + " '" + f + "' -depth 8 ppm:-");
  ASSERT_TRUE(im.Ok());
  EXPECT_EQ(CountDiff(RefRgb(im), Rgb8Of(back.get()), 3), 0u);

  // Sequence frames take the writer's extension and step the number.
  BaseMovieOutput* w = CreateMovieOutput("jpg");
  ASSERT_NE(w, nullptr);
  OutputSettings s;
  // The .png name is given on purpose. The first frame lands in shot0001.jpg, and Path() then
  // already names the frame to come.
  s.path.Assign(tmp.File("shot0001.png").c_str());
  s.width = 3;
  s.height = 2;
  s.color = 1;
  ASSERT_EQ(w->Open(s), 1);
  std::vector<uint8_t> px(3 * 2 * 4, 128);
  EXPECT_EQ(w->WriteRgba8Frame(px.data()), 1);
  EXPECT_STREQ(w->Path(), tmp.File("shot0002.jpg").c_str());
  delete w;
  ImgRef frame(ReadJPEGImage(tmp.File("shot0001.jpg").c_str(), &o));
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->Wid(), 3);
}

}  // namespace

namespace {

// A small file whose frame header promises a huge picture is refused before the
// picture is made.
TEST(JpegFormat, SizeBombRefusedBeforeAllocating) {
  TempDir tmp;
  const std::string small = tmp.File("s.jpg"), bomb = tmp.File("b.jpg");
  ASSERT_EQ(std::system((kConvert + " -size 16x16 xc:gray '" + small + "'").c_str()), 0);
  FILE* f = fopen(small.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> d(1 << 16);
  d.resize(fread(d.data(), 1, d.size(), f));
  fclose(f);
  bool patched = false;
  // Starts behind the two-byte start marker and stops early enough for d[i + 8] to exist. After
  // the frame marker come two length bytes and one precision byte, so the height begins at i + 5
  // and the width at i + 7. 0x7530 is 30000.
  for (size_t i = 2; i + 9 < d.size(); ++i)
    if (d[i] == 0xFF && (d[i + 1] == 0xC0 || d[i + 1] == 0xC2)) {
      d[i + 5] = 0x75, d[i + 6] = 0x30;  // height 30000
      d[i + 7] = 0x75, d[i + 8] = 0x30;  // width 30000
      patched = true;
      break;
    }
  ASSERT_TRUE(patched);
  f = fopen(bomb.c_str(), "wb");
  fwrite(d.data(), 1, d.size(), f);
  fclose(f);
  ReadOptions o;
  Str err;
  ImgRef img(ReadJPEGImage(bomb.c_str(), &o, &err));
  EXPECT_FALSE(img);
  // The wording matters: it ties the refusal to the check of file size against picture size, not
  // to some later decoding error.
  EXPECT_NE(std::string(err.Text()).find("too short"), std::string::npos) << err.Text();
}

}  // namespace
