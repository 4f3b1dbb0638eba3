/*
 * Writes a small rectify map to a float EXR, reads it back and compares the samples exactly, then
 * checks that saving into a missing folder fails with a message.
 */
#include "tracking/rectsave.h"

#include <gtest/gtest.h>

#include "support/tempdir.h"

#include <cstdio>

#include "imageio/exr.h"
#include "imaging/image.h"

namespace {
// A folder of this test process's own, so tests running side by side never share files.
std::string UniqueTempDir() {
  // Built on the first call and shared by later ones, so every call names the same folder.
  static TempDir dir;
  return dir.File("");
}
}  // namespace

TEST(RectSaveTest, MapsRoundTripThroughAFloatImageFile) {
  RectifyMap m;
  m.width = 8, m.height = 4;
  // Multiples of 1/64 are exact in a float, which lets the comparison below use equality: pixel 9
  // holds 0.28125, 0.859375, 1.
  for (int i = 0; i < 8 * 4; ++i) m.rgb.insert(m.rgb.end(), {i / 32.0f, 1.0f - i / 64.0f, i % 3 ? 0.0f : 1.0f});
  const std::string path = UniqueTempDir() + "rectsave_map.exr";
  std::string err;
  ASSERT_TRUE(SaveRectifyMapImage(path, m, "exr: None", 1.0, err)) << err;
  ReadOptions opt;
  opt.depth = IMG_DEPTH_FLOAT;
  Str why;
  ImgBuffer* img = ReadEXRFile(path.c_str(), &opt, &why);
  ASSERT_NE(img, nullptr) << why.Text();
  ASSERT_EQ(img->Wid(), 8);
  std::vector<float> row(8 * 3);
  for (int y = 0; y < 4; ++y) {
    img->GetRowFloat(0, y, 8, row.data());
    for (int k = 0; k < 24; ++k) EXPECT_EQ(row[k], m.rgb[y * 24 + k]) << y << " " << k;
  }
  img->Release();
  std::remove(path.c_str());
  EXPECT_FALSE(SaveRectifyMapImage(UniqueTempDir() + "no/such/dir/map.exr", m, "", 1.0, err));
  EXPECT_FALSE(err.empty());
}
