// The script folders and the files found in them: importer, exporter and tool
// scripts, script bars, lens files, colour maps, language and translation files.
#pragma once

#include <cstdint>

#include "foundation/str.h"
#include "foundation/tab.h"

constexpr int32_t ID_SCRIPTBAR_BASE = 51200;
constexpr int32_t ID_EXPORTER_BASE = 52000;
constexpr int32_t ID_IMPORTER_BASE = 53000;
constexpr int32_t ID_SCRIPT_BASE = 54000;
// Room of each id range.
constexpr int32_t kScriptIdRoom = 1000;
constexpr int32_t kScriptBarIdRoom = 100;

// One found file, owned by its list.
struct ScriptEntry {
  ScriptEntry() { for (char& c : filter) c = 0; }
  ~ScriptEntry();
  ScriptEntry(const ScriptEntry&) = delete;
  ScriptEntry& operator=(const ScriptEntry&) = delete;
  char* title = nullptr;  // heap copy
  char* kind = nullptr;   // heap copy or null
  char filter[512];       // NUL-separated dialog filter ending in an empty text
  Str path;
  Str menuPath;        // sub-folder names, each followed by '|'
  int32_t origin = 0;  // precedence while scanning; the mark after the merge
};

using ScriptList = Tab<ScriptEntry*>;
extern ScriptList ImporterScriptList, ExporterScriptList, ToolScriptList, ScriptBarList, LensFileList,
    ColorMapFileList, LanguageFileList, TranslationFileList;
// The ninth list: the script folders of the script path as entries are not
// kept; the path itself is ScriptPathList (folders.h).

// The folder preference "Scripts" (set by start-up from the preferences; empty
// for the program folder's "scripts").
extern Str ScriptsFolderSetting;

// 0 empties the lists; 1 scans the system folder and the script path; 2 the
// user's script folder, then sorts and merges the four menu lists.
void ScanScriptFolders(int32_t step);
// Adds every recognised file below folder (directory links are not followed).
void ScanScriptFolder(const char* folder, const char* menuPath, int32_t precedence);
void NewScriptEntry(ScriptEntry* entry, int32_t precedence, const char* title, const char* path, const char* menuPath);
// Removes repeated titles (the higher precedence stays) and sets the marks.
void MergeScriptDuplicates(ScriptList& list);
// The system script folder (trim: one trailing separator of the program
// folder removed first) and the user's.
Str SystemScriptFolder(bool trim);
Str UserScriptFolder();
// The stem of a path: no folder, no extension (an all-digit extension is none).
Str ScriptFileStem(const char* path);
// The extension with its dot ("" when none, all digits counting as none).
Str ScriptFileExtension(const char* path);

// Opens a folder in the shell: 0 system scripts, 1 user scripts, 2 the user
// folder; made (one level) when missing. False when it could not be opened.
bool OpenScriptFolder(int32_t which);
