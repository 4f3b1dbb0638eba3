#include "foundation/folders.h"

#include <cstdlib>
#include <cstring>

const char* ProgramFolder = "";
const char* UserFolder = "";
Tab<char*> ScriptPathList;

std::string FolderFile(const char* folder, const char* name) {
  std::string path = folder ? folder : "";
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  path += name;
  return path;
}

void AddScriptPathFolders(const char* value, Tab<char*>& folders) {
  if (!value) return;
  const char* p = value;
  for (;;) {
    const char* end = std::strchr(p, ';');
    const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (n > 0) {
      char* copy = static_cast<char*>(std::malloc(n + 1));
      std::memcpy(copy, p, n);
      copy[n] = 0;
      folders.Append(copy);
    }
    if (!end) break;
    p = end + 1;
  }
}

std::vector<std::string> ScriptFolderList() {
  std::vector<std::string> out;
  for (int32_t i = 0; i < ScriptPathList.Count(); ++i)
    if (ScriptPathList[i]) out.emplace_back(ScriptPathList[i]);
  return out;
}
