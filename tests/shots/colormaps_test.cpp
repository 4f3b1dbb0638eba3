/*
 * Takes lookup table files from script folders to a usable colour map: folders are listed, scanned
 * in three steps, turned into titled entries, and one map is acquired by title. The folder list
 * and map list are shared by the whole program, so the test restores them at the end.
 */
#include "shots/colormaps.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/folders.h"
#include "foundation/scriptscan.h"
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
  // Holds the same valid table text, so only its extension can keep it out.
  put(b.File("readme.txt"));
  const int32_t before = ScriptPathList.Count();
  ScriptPathList.Append(strdup(a.Path().c_str()));
  ScriptPathList.Append(strdup(b.Path().c_str()));
  for (int32_t step = 0; step < 3; ++step) ScanScriptFolders(step);
  RescanColorMaps();
  const std::vector<ColorMapFileEntry> files = ColorMapFiles();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].title, "warm");
  EXPECT_EQ(files[1].title, "cool");
  EXPECT_EQ(ProgramColorMaps().Count(), 2);
  ColorMap* m = AcquireColorMap("warm");
  ASSERT_NE(m, nullptr);
  // White falls on the table's last row, "1 0.5 1", so green comes out as 0.5.
  float px[3] = {1, 1, 1}, out[3];
  ApplyColorMapFloat(*m, px, out, 1);
  EXPECT_FLOAT_EQ(out[1], 0.5f);
  ReleaseColorMap(m);
  // The strdup copies are freed before the count is cut, while the list still reaches them.
  for (int32_t i = before; i < ScriptPathList.Count(); ++i) std::free(ScriptPathList[i]);
  ScriptPathList.SetCount(before);
  for (int32_t step = 0; step < 3; ++step) ScanScriptFolders(step);
  RescanColorMaps();
  EXPECT_EQ(ProgramColorMaps().Count(), 0);
}

}  // namespace
