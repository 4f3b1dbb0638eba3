// What the program's file dialogs decide before the system dialog opens:
// the default extension of a filter, how a path splits into starting folder,
// name and extension (frame numbers are no extension), the filter that
// matches a saved file's extension, the paths of a multiple selection, the
// translation between Unix paths and the dialogs' drive paths, and the
// matcher that fills a file-name template from variables taken out of a name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/tmplvars.h"

// A filter in the system form: zero-terminated description and pattern
// pairs, ended by an extra zero.
struct FilterPair {
  std::string description, pattern;
};
std::vector<FilterPair> ParseFilter(const char* filter);
// Builds the system form of a filter list.
std::string JoinFilter(const std::vector<FilterPair>& pairs);

// The default extension of a filter: its first pattern after one "*" and one
// ".", up to ";" or "*" ("*.*" gives none).
std::string DefaultExtension(const char* filter);

struct DialogPath {
  std::string drive;   // "C:" when the second character is ":"
  std::string folder;  // up to and including the last "/" or "\"
  std::string name;    // the rest
  std::string ext;     // after the last "." of the name unless only digits (or nothing) follow
  bool hasExt = false;
};
DialogPath SplitDialogPath(const std::string& path);

// 1-based index of the filter pair whose pattern is exactly "*." plus the
// extension (without regard to case), 0 when none.
int32_t FilterIndexForExtension(const char* filter, const std::string& ext);

// The paths of a multiple selection: zero-separated strings ending with an
// empty one; with several, the first is the folder. Joined with "\".
std::vector<std::string> SplitMultiSelection(const char* buffer, size_t size);

// Unix paths and the dialogs' drive paths: "/a/b" is "Z:\a\b"; other drive
// paths are kept with their separators turned.
std::string UnixToDialogPath(const std::string& path);
std::string DialogToUnixPath(const std::string& path);

// The template matcher (ApplyTemplateVars) lives in foundation/tmplvars.h.
