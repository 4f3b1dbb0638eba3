/*
 * Tests the EXR reader and writer with stored sample files and with a half-float image written to
 * a temporary directory and read back. The round trip checks the mask, the float kind and the
 * metadata, then asks the exrheader tool whether the file itself carries the attributes.
 * Unreadable input must give a null image together with an error text.
 */
#include <gtest/gtest.h>

#include <string>

#include "imaging/exr.h"
#include "imaging/fmt_testutil.h"
#include "imaging/movout.h"
#include "support/expect_assert.h"
#include "support/tempdir.h"

namespace {

const std::string kImages = TestDataDir() + "/images/";

TEST(ExrFormat, DataWindowGivesTheImageSize) {
  ReadOptions o;
  o.depth = -1;
  ImgRef img(ReadEXRFile((kImages + "conformance/grid-overscan.exr").c_str(), &o));
  ASSERT_TRUE(img);
  EXPECT_TRUE(img->HasMeta("box2i_dataWindow"));
  int x0, y0, x1, y1;
  ASSERT_EQ(sscanf(img->MetaValue("box2i_dataWindow"), "%d,%d %d,%d", &x0, &y0, &x1, &y1), 4);
  // The window's corners are inclusive, hence the + 1: columns 0 to 15 make a width of 16.
  EXPECT_EQ(img->Wid(), x1 - x0 + 1);
  EXPECT_EQ(img->Hei(), y1 - y0 + 1);
  EXPECT_TRUE(img->HasMeta("box2i_displayWindow"));
}

TEST(ExrFormat, WrittenFilesReadBackWithHeader) {
  TempDir tmp;
  ImgRef src(NewImgBufferByDepth(16, 5, 2, 2));
  // The mask plane has to exist before PutMaskRow, which does nothing without one.
  ASSERT_TRUE(src->SetMaskState(1));
  std::vector<float> row(16 * 3);
  std::vector<uint8_t> m(16);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 48; ++x) row[x] = 0.25f * x + y;
    for (int x = 0; x < 16; ++x) m[x] = static_cast<uint8_t>(x * 16);
    src->PutRowFloat(0, y, 16, row.data());
    src->PutMaskRow(0, y, 16, m.data());
  }
  const std::string f = tmp.File("w.exr");
  ASSERT_TRUE(SaveImageFile(f.c_str(), src.get(), "exr: <DWAA32 Lossy>,20", 2.0));
  ReadOptions o;
  o.depth = -1;
  o.wantAlpha = 1;
  ImgRef back(ReadEXRFile(f.c_str(), &o));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->FloatKind(), IMG_FLOAT_HALF);
  EXPECT_STREQ(back->MetaValue("pixelAspect"), "2");
  EXPECT_STREQ(back->MetaValue("float_dwaCompressionLevel"), "20");
  // The mask must survive exactly even with the lossy setting; the colours are not compared.
  EXPECT_EQ(CountDiff(MaskOf(back.get()), MaskOf(src.get())), 0u);
  FILE* p = popen(("exrheader '" + f + "' 2>&1").c_str(), "r");
  std::string out;
  char buf[256];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  // If the tool cannot be started, out lacks these names and the test fails rather than passing
  // unnoticed.
  EXPECT_NE(out.find("dwaCompressionLevel"), std::string::npos);
  EXPECT_NE(out.find("pixelAspectRatio (type float): 2"), std::string::npos);
}

TEST(ExrFormat, MalformedFilesAreRefused) {
  TempDir tmp;
  // The second path names a file that was never created in the fresh directory.
  for (const std::string& f : {kImages + "malformed/openexr-bomb/src/bomb.exr", tmp.File("none.exr")}) {
    ReadOptions o;
    Str err;
    ImgRef img(ReadEXRFile(f.c_str(), &o, &err));
    EXPECT_FALSE(img) << f;
    EXPECT_GT(err.Len(), 0);
  }
}

}  // namespace
