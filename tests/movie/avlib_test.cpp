#include "movie/avlib.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

bool Mapped(const char* name) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(name) != std::string::npos) return true;
  return false;
}

}  // namespace

// The libraries are found by the names their headers' versions give, and
// once loaded stay so; the reason stays untouched.
TEST(AvLib, TheLibrariesLoadByTheirVersionedNames) {
  std::string err = "untouched";
  ASSERT_TRUE(AvLibrariesLoad(&err));
  EXPECT_EQ(err, "untouched");
  for (const char* lib : {"libavutil.so.", "libswscale.so.", "libavcodec.so.", "libavformat.so."})
    EXPECT_TRUE(Mapped(lib)) << lib;
  EXPECT_TRUE(AvLibrariesLoad());
}
