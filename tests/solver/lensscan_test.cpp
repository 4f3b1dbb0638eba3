/*
 * Checks that a lens preset in a scanned script folder can be looked up by its title and
 * disappears once the folder is dropped, and that map images load or are refused by file format.
 */
#include "solver/lensscan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "lens/lensfile.h"
#include "foundation/folders.h"
#include "foundation/scriptscan.h"
#include "support/tempdir.h"
#include "support/testpaths.h"

namespace {

TEST(LensScanTest, ScriptFolderPresetsReachTheCache) {
  TempDir tmp;
  std::ofstream(tmp.File("wide.lni")) << "<Lens title=\"Wide\">\n <DATA>\n  <sample rin=\"0\" rout=\"0\"/>\n"
                                         "  <sample rin=\"1\" rout=\"0.9\"/>\n </DATA>\n</Lens>\n";
  char* folder = strdup(tmp.Path().c_str());
  ScriptPathList.Append(folder);
  for (int32_t step = 0; step < 3; ++step) ScanScriptFolders(step);
  FileLensPresets("Redistort");
  CaliMap* m = TheLensCaliCache().GetLensFileCali("Wide");
  ASSERT_NE(m, nullptr);
  // The two samples in the file, 0 to 0 and 1 to 0.9, make the count 2.
  EXPECT_EQ(m->FwdCount(), 2);
  m->Release();
  // The entry leaves the list before its string is freed, or the rescan below would meet a
  // dangling pointer.
  ScriptPathList.SetCount(ScriptPathList.Count() - 1);
  free(folder);
  for (int32_t step = 0; step < 3; ++step) ScanScriptFolders(step);
  FileLensPresets("Redistort");
  EXPECT_EQ(TheLensCaliCache().GetLensFileCali("Wide"), nullptr);
}

}  // namespace

namespace {

TEST(LensScanTest, MapImagesAreReadInProcessFromFloatFormatsOnly) {
  const std::string exr = TestDataDir() + "/images/conformance/grid-overscan.exr";
  MapImage m;
  ASSERT_TRUE(LoadMapImage(exr.c_str(), m));
  EXPECT_GE(m.w, 2);
  EXPECT_GE(m.h, 2);
  EXPECT_EQ(m.r.size(), static_cast<size_t>(m.w) * m.h);
  EXPECT_EQ(m.b.size(), m.r.size());
  // Through the cache's loader: a valid image map.
  FileLensPresets("Redistort");
  CaliMap* c = LoadLensCali(exr.c_str());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->IsImageMap(), 1);
  EXPECT_EQ(c->NeedsWholeSource(), 1);
  // Deleted directly, whereas the map looked up in the cache is given back with Release.
  delete c;
  // Formats outside the in-process float and 16-bit readers are refused.
  const std::string tif = TestDataDir() + "/images/conformance/checker.tif";
  MapImage t;
  EXPECT_TRUE(LoadMapImage(tif.c_str(), t));
  const std::string jpg = TestDataDir() + "/images/conformance/tahoe-gps.jpg";
  EXPECT_FALSE(LoadMapImage(jpg.c_str(), t));
  // An empty input rather than a missing file: the device opens but yields no bytes.
  EXPECT_FALSE(LoadMapImage("/dev/null", t));
}

}  // namespace
