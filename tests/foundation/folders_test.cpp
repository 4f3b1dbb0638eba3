/*
 * Checks that folders added to the global script path list come back in search order without null
 * slots, then restores the list.
 */
#include "foundation/folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(FoldersTest, ScriptFolderListKeepsTheSearchOrderAndSkipsEmptySlots) {
  const int32_t before = ScriptPathList.Count();
  AddScriptPathFolders("first;second", ScriptPathList);
  ScriptPathList.Append(nullptr);
  AddScriptPathFolders("third", ScriptPathList);
  std::vector<std::string> list = ScriptFolderList();
  ASSERT_GE(list.size(), 3u);
  // Folders listed before the test come first, so the last three are compared.
  list.erase(list.begin(), list.end() - 3);
  EXPECT_EQ(list, (std::vector<std::string>{"first", "second", "third"}));
  for (int32_t i = before; i < ScriptPathList.Count(); ++i) std::free(ScriptPathList[i]);
  ScriptPathList.SetCount(before);
}

}  // namespace
