// Multi-export: every exporter of the scene's multi-export list, each to its
// own file named after the scene.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SceneDoc;
class Str;
struct RunForms;

// One entry: "TITLE" or "TITLE; TAIL"; a TAIL ending in "/" or "\" is a folder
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

// The scene's list, and its edits as the configuration dialog makes them,
// each one undo step.
std::vector<std::string> MultiExportList(SceneDoc& doc);
void SetMultiExportList(SceneDoc& doc, const std::vector<std::string>& entries, const char* step);
void AddMultiExport(SceneDoc& doc, const std::string& title);          // "Add multi-export"
bool RemoveMultiExport(SceneDoc& doc, int32_t k);                       // "Remove multi-export"
// The entry becomes TITLE + "; " + tail ("Set export filename suffix").
bool SetMultiExportTail(SceneDoc& doc, int32_t k, const std::string& tail);
// The text after an entry's ";" and the character after it.
std::string MultiExportTailOf(const std::string& entry);
// The list from the preferences' default list ("Set exports from prefs"), and
// the other way (the preferences' change is not recorded for undo).
void ResetMultiExportFromPrefs(SceneDoc& doc);
void SaveMultiExportAsPrefs(SceneDoc& doc);

// Runs the list in order (one undo step "Multi-export" outside batch mode).
// log null: messages in warning boxes; else they are appended to it. The
// number of entries (missing exporters counted), or -1 when no folder could
// be found or made.
int32_t RunMultiExport(SceneDoc& doc, Str* log);
// The same through the forms given (bound once by the command).
int32_t RunMultiExport(const RunForms& forms, SceneDoc& doc, Str* log);
