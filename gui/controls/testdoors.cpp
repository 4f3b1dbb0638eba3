#include "controls/testdoors.h"

#include <cstdlib>
#include <cstring>

#include "foundation/folders.h"

bool TestDoorsOpen() {
  static const bool open = [] {
    const char* v = std::getenv("ZENTROVUE_TEST_DOORS");
    return v && std::strcmp(v, "1") == 0;
  }();
  return open;
}

UINT TestDoorMessage(const char* name) { return TestDoorsOpen() ? RegisterWindowMessageA(name) : 0u; }

std::string TestDoorFile(const char* name) { return FolderFile(UserFolder, name); }
