/*
 * Scans a script folder holding one preset file and looks the preset up by title in the shared
 * lens cache, then scans again without the folder and expects it gone.
 */
#include "shell/lensscan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "lens/lensfile.h"
#include "shell/startup.h"
#include "support/tempdir.h"

namespace {

TEST(LensScanTest, ScriptFolderPresetsReachTheCache) {
  TempDir tmp;
  // The unnamed stream closes at the end of this statement, so the file is complete before the
  // scan.
  std::ofstream(tmp.File("wide.lni")) << "<Lens title=\"Wide\">\n <DATA>\n  <sample rin=\"0\" rout=\"0\"/>\n"
                                         "  <sample rin=\"1\" rout=\"0.9\"/>\n </DATA>\n</Lens>\n";
  EXPECT_EQ(AppStartupSteps().scanLensFiles, &ScanLensFilesStep);
  char* folder = strdup(tmp.Path().c_str());
  ScriptFolders.Append(folder);
  ScanLensFilesStep();
  CaliMap* m = TheLensCaliCache().GetLensFileCali("Wide");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->FwdCount(), 2);
  m->Release();
  // The list must drop the entry before its string is freed.
  ScriptFolders.SetCount(ScriptFolders.Count() - 1);
  free(folder);
  ScanLensFilesStep();
  EXPECT_EQ(TheLensCaliCache().GetLensFileCali("Wide"), nullptr);
}

}  // namespace
