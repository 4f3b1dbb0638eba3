// The script-folder verification: both script folders compared with the list
// of files that come with the program ("scriptlist.txt" in the system script
// folder). Misplaced scripts are ignored by the script-folder scan; the tidy-up
// dialog shows, copies and deletes the files concerned. File work only: the
// dialog is a window over these calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Relative paths use "/" and are compared without regard to case; file names
// are the part after the last "/" or "\".
struct ScriptVerification {
  std::string systemFolder, userFolder;
  std::vector<std::string> official;     // relative paths, sorted by file name
  std::vector<int32_t> officialPresent;  // 1 when the official file can be read
  std::vector<std::string> systemFiles;  // not where the official list puts them
  std::vector<int32_t> systemClasses;    // official index (misplaced) or -1 (novel)
  std::vector<std::string> userFiles;    // every file of the user folder
  std::vector<int32_t> userClasses;      // -2 override, official index (misplaced) or -1 (novel)
  std::vector<std::string> ignored;      // full paths, sorted without regard to case
  std::vector<std::string> systemLines, userLines;  // the relative path behind each dialog line
  int32_t includeNovel = 0;              // the dialog's check box at its opening
};

// The program-wide record left by the last verification.
ScriptVerification& CurrentScriptVerification();

// Rebuilds the record from the system script folder (the "Scripts" folder
// setting, else the program folder's "scripts") and the user's.
void VerifyScriptFolders();
// True when the scan must pass over this full path.
bool IsScriptIgnored(const char* path);
// Relative paths of every file below folder: names starting with "." are
// passed over and directory links are not followed; sorted by file name.
std::vector<std::string> ScanFolderFiles(const std::string& folder);
// Case-blind comparison of the parts after the last separator.
int CompareFileNames(const std::string& a, const std::string& b);

struct ScriptFileClass {
  std::string kind, title;
};
// A file's kind and title from its extension and first line.
ScriptFileClass ClassifyScriptFile(const std::string& fullPath);

// Verifies; unless force is 0 and nothing is ignored, shows the tidy-up
// dialog with the check box set to force. The number of ignored files.
int32_t TidyUpScripts(int32_t force);

// The dialog's two lists (and the record's line paths) for the check box.
struct TidyUpLists {
  std::vector<std::string> system, user;
};
TidyUpLists FillTidyUpLists(bool includeNovel);
// The description of a line of the system (user false) or user list.
std::string DescribeTidyUpLine(bool user, int32_t line);

// Which files of a list a copy or delete button takes.
enum class TidyUpPick : int32_t { Novel, Misplaced, Overrides, All };
// Full paths of the picked files, each followed by "\r\n".
std::string TidyUpClipboardText(bool user, TidyUpPick pick);
// Asks and deletes the picked files, or with line >= 0 the one file behind
// that line of the list. The boxes go through the message-box hook. Only files
// found by the last verification are deleted; links are removed, never
// followed. Verifies again after deleting. The number deleted.
int32_t DeleteListedScripts(bool user, TidyUpPick pick, int32_t line, bool includeNovelChecked);
// Closing the dialog: verifies and, when files are ignored, asks whether to
// go on; false keeps the dialog open.
bool TidyUpMayClose();

// The dialog, shown by the program; the headless form shows nothing.
class ScriptTidyUpHooks {
 public:
  virtual ~ScriptTidyUpHooks() = default;
  virtual void ShowTidyUpDialog() {}
};
ScriptTidyUpHooks* SetScriptTidyUpHooks(ScriptTidyUpHooks* hooks);
ScriptTidyUpHooks& CurrentScriptTidyUpHooks();
