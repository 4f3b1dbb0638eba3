// File-system helpers for the scene document. Scene files store paths with
// backslashes; on systems whose separator is "/" a stored path is opened with
// its backslashes turned into slashes.
#pragma once

#include <cstdint>
#include <string>

// The path as the operating system takes it.
std::string NativePath(const char* path);
// True when the file opens for reading.
bool FileReadable(const char* path);
// Size in bytes; -1 when the file cannot be read.
int64_t FileSize64(const char* path);
// Both answer true on success and fail quietly.
bool RemoveFileQuiet(const char* path);
bool RenameFileQuiet(const char* from, const char* to);
// Case-insensitive (ASCII) comparison of two texts.
bool SameTextNoCase(const std::string& a, const std::string& b);

// A file name split into drive ("X:" when the second character is a colon),
// folder (up to and including the last "/" or "\"), base name and extension
// (from the last "."; a dot followed only by digits starts no extension).
struct FileNameParts {
  std::string drive, folder, base, ext;
};
FileNameParts SplitFileName(const std::string& path);
// drive + folder (a "\" added when it ends in no separator) + base + ext.
std::string JoinFileName(const FileNameParts& p);
