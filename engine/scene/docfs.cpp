/*
 * Opens, measures, removes and renames files under their stored scene paths, reporting file-system
 * errors through the return value. Functions that touch the disk convert the path with NativePath
 * first; splitting and joining work on the text alone and accept both separators.
 */
#include "scene/docfs.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

std::string NativePath(const char* path) {
  std::string p = path ? path : "";
#ifndef _WIN32
  for (char& c : p)
    if (c == '\\') c = '/';
#endif
  return p;
}

bool FileReadable(const char* path) {
  if (!path || !*path) return false;
  const std::string p = NativePath(path);
  std::error_code ec;
  // Needed because on some systems fopen succeeds on a folder in read mode.
  if (std::filesystem::is_directory(p, ec)) return false;
  FILE* f = std::fopen(p.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

int64_t FileSize64(const char* path) {
  // Also rules out null, empty and folder paths; an empty file still answers 0, not -1.
  if (!FileReadable(path)) return -1;
  std::error_code ec;
  const auto n = std::filesystem::file_size(NativePath(path), ec);
  return ec ? -1 : static_cast<int64_t>(n);
}

bool RemoveFileQuiet(const char* path) {
  std::error_code ec;
  // A file that does not exist gives false here, although it sets no error.
  return std::filesystem::remove(NativePath(path), ec) && !ec;
}

bool RenameFileQuiet(const char* from, const char* to) {
  std::error_code ec;
  std::filesystem::rename(NativePath(from), NativePath(to), ec);
  return !ec;
}

bool SameTextNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

FileNameParts SplitFileName(const std::string& path) {
  FileNameParts p;
  size_t at = 0;
  if (path.size() >= 2 && path[1] == ':') {
    p.drive = path.substr(0, 2);
    at = 2;
  }
  const size_t sep = path.find_last_of("/\\");
  if (sep != std::string::npos && sep >= at) {
    p.folder = path.substr(at, sep + 1 - at);
    at = sep + 1;
  }
  std::string name = path.substr(at);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) {
    // Keeps frame numbers in the base name: "shot.0001" has no extension, while "shot.v2" has
    // ".v2" and a trailing lone dot counts as the extension ".".
    bool digits = dot + 1 < name.size();
    for (size_t i = dot + 1; i < name.size() && digits; ++i)
      digits = std::isdigit(static_cast<unsigned char>(name[i])) != 0;
    if (!digits) {
      p.ext = name.substr(dot);
      name.resize(dot);
    }
  }
  p.base = name;
  return p;
}

std::string JoinFileName(const FileNameParts& p) {
  std::string out = p.drive + p.folder;
  // An empty folder gets no separator, so "C:" and "a" join to the drive-relative "C:a".
  if (!p.folder.empty() && p.folder.back() != '/' && p.folder.back() != '\\') out += '\\';
  return out + p.base + p.ext;
}
