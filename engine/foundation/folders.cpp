#include "foundation/folders.h"

const char* ProgramFolder = "";
const char* UserFolder = "";

std::string FolderFile(const char* folder, const char* name) {
  std::string path = folder ? folder : "";
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  path += name;
  return path;
}
