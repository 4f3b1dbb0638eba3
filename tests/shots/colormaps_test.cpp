#include "shots/colormaps.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/folders.h"
#include "support/tempdir.h"

namespace {

TEST(ProgramColorMaps, RescanListsTheScriptFoldersLuts) {
  TempDir a, b;
  auto put = [](const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("LUT_1D_SIZE 2\n0 0 0\n1 0.5 1\n", f);
    std::fclose(f);
  };
  put(a.File("warm.cube"));
  put(b.File("cool.CUBE"));
  put(b.File("readme.txt"));
  const int32_t before = ScriptFolders.Count();
  ScriptFolders.Append(strdup(a.Path().c_str()));
  ScriptFolders.Append(strdup(b.Path().c_str()));
  RescanColorMaps();
  ASSERT_EQ(ColorMapFileList.size(), 2u);
  EXPECT_EQ(ColorMapFileList[0].title, "warm");
  EXPECT_EQ(ColorMapFileList[1].title, "cool");
  EXPECT_EQ(ProgramColorMaps().Count(), 2);
  ColorMap* m = AcquireColorMap("warm");
  ASSERT_NE(m, nullptr);
  float px[3] = {1, 1, 1}, out[3];
  ApplyColorMapFloat(*m, px, out, 1);
  EXPECT_FLOAT_EQ(out[1], 0.5f);
  ReleaseColorMap(m);
  for (int32_t i = before; i < ScriptFolders.Count(); ++i) std::free(ScriptFolders[i]);
  ScriptFolders.SetCount(before);
  RescanColorMaps();
  EXPECT_EQ(ProgramColorMaps().Count(), 0);
}

}  // namespace
