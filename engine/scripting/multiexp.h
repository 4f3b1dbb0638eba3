// Multi-export: every exporter of the scene's multi-export list, each to its
// own file named after the scene.
#pragma once

#include <cstdint>
#include <string>

class SceneDoc;
class Str;

// One entry: "TITLE" or "TITLE; SPEC"; a SPEC ending in "/" or "\" is a folder
// prefix (kept without that character), any other a file-name suffix.
struct MultiExportEntry {
  std::string title, suffix, prefix;
  bool hasPrefix = false;
};
MultiExportEntry ParseMultiExportEntry(const std::string& entry);
// The folder of a prefixed entry: a prefix starting with "." is relative to
// the scene file's folder (each "./" dropped, each "../" one level up), any
// other is appended to folder.
std::string MultiExportPrefixFolder(const std::string& folder, const std::string& sceneFile,
                                    const std::string& prefix);

// Runs the list in order (one undo step "Multi-export" outside batch mode).
// log null: messages in warning boxes; else they are appended to it. The
// number of entries (missing exporters counted), or -1 when no folder could
// be found or made.
int32_t RunMultiExport(SceneDoc& doc, Str* log);
