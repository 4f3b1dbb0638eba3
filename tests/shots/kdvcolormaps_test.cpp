/*
 * Runs small scripts against the program's colour maps to check the list a script sees: whole
 * names in order while another thread reloads a map, a length of 0 when empty, and one error for a
 * bad index. RunWithList builds an interpreter on in-memory streams and answers the printed text
 * and the error count. Tests fill or empty the shared table with Rescan before a script runs.
 */
#include "shots/kdvcolormaps.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kodrel/interp.h"
#include "shots/colormaps.h"
#include "support/tempdir.h"

namespace {

// Runs script text with the list defined as "M"; answers what it printed.
std::string RunWithList(const std::string& body, int32_t* errors) {
  const std::string text = "//KODRELT t\n" + body + "\n";
  char* out = nullptr;
  size_t len = 0;
  {
    // The inner block ends the interpreter's life before out and len are read, because
    // open_memstream brings them up to date only when the stream is flushed or closed.
    KdvInterp in(nullptr, true);
    in.SetQuiet(true);
    in.DefineGlobal("M", new ZvxColorMapListThing(&in, 0));
    in.scriptFile = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    in.scriptName = strdup("t.kdv");
    in.output.file = open_memstream(&out, &len);
    if (in.Parse() == 0 && in.root) {
      KdvHold root(in.root);
      KdvHold(root->Eval());
    }
    *errors = in.errors;
  }
  std::string s(out ? out : "", len);
  std::free(out);
  return s;
}

// A frame fetcher reloading a map while a script lists the names: every name
// the script sees is whole, and the lists stay in name order.
TEST(ZvxColorMapList, ListingWhileAFetcherReloads) {
  TempDir dir;
  std::vector<ColorMapFileEntry> files;
  // Listed out of name order, so that the sorted output below cannot come from the order of the
  // files.
  for (const char* n : {"b_warm", "a_cool", "c_flat"}) {
    const std::string p = dir.File((std::string(n) + ".cube").c_str());
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fputs("LUT_1D_SIZE 2\n0 0 0\n1 1 1\n", f);
    std::fclose(f);
    files.push_back({n, p});
  }
  ProgramColorMaps().Rescan(files);
  ASSERT_EQ(ProgramColorMaps().Count(), 3);
  std::atomic<bool> stop{false};
  std::atomic<int> reloads{0};
  std::thread fetcher([&] {
    while (!stop.load()) {
      ++reloads;
      const int32_t i = ProgramColorMaps().ReloadAt(1);
      if (i < 0) break;
      ColorMap* m = AcquireColorMap("a_cool");
      if (m) ReleaseColorMap(m);
    }
  });
  while (reloads.load() < 10) std::this_thread::yield();
  int32_t errors = 0;
  const std::string out =
      RunWithList("for (k = 0; k < 200; k++) for (n in M) n \",\" end \"|\" end", &errors);
  stop = true;
  fetcher.join();
  EXPECT_GT(reloads.load(), 10);
  EXPECT_EQ(errors, 0);
  std::string want;
  for (int k = 0; k < 200; ++k) want += "a_cool,b_warm,c_flat,|";
  EXPECT_EQ(out, want);
  // The table outlives this test while its files go with dir, so it is emptied for the tests that
  // follow.
  ProgramColorMaps().Rescan({});
}

TEST(ZvxColorMapList, CountsAndRangeErrors) {
  ProgramColorMaps().Rescan({});
  int32_t errors = 0;
  EXPECT_EQ(RunWithList("#M", &errors), "0");
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(RunWithList("M[1]", &errors), "");
  EXPECT_EQ(errors, 1);
}

}  // namespace
