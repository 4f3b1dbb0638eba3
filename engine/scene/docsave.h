// Saving the scene document: file names, versions, backups and the write.
#pragma once

#include <cstdint>
#include <string>

class SceneDb;
class SceneDoc;

enum SaveMode : int32_t {
  SAVE_NORMAL = 0,  // under the current name; asks only when there is none
  SAVE_AS = 1,      // always asks, starting from the current name
  SAVE_COPY = 2,    // always asks; the scene stays marked as changed
};

// Writes the scene. True when the file was written; false when the user
// cancelled or the file could not be written. The values stamped into the
// file are recorded in an undo group that is always abandoned, so the scene,
// its undo history and (on failure) its change count stay as they were.
bool SaveScene(SceneDoc& doc, int32_t mode);
// The save question asked before a scene is replaced. Cancel: the user
// cancelled or the save failed; Go: nothing to save, or saved; Declined: the
// user chose not to save (the changes stay marked until the caller replaces
// the scene).
enum class SaveAnswer { Cancel, Go, Declined };
SaveAnswer AskSaveChoice(SceneDoc& doc);
// Save a Copy: the document keeps its own file name and changed state.
bool SaveSceneCopy(SceneDoc& doc);

// The name suggested for the first save of a scene: the first shot's image
// name with ".zvj", without its folder when a scene folder is set.
std::string FirstSaveName(const SceneDb& db);
// The name with the number at the end of its base name raised by one
// (shot9.zvj -> shot10.zvj, shot.zvj -> shot1.zvj).
std::string IncrementFileNumber(const std::string& name);
// "_" + letters + "1" for branch n (0 A, 25 Z, 26 AB, 27 BB ...).
std::string BranchSuffix(int32_t n);
// Deletes the oldest kept version once the version limit is reached.
void PruneFileVersions(SceneDoc& doc);
// Removes a name from the recent-file list (first case-insensitive match).
void RemoveRecentFile(const char* name);
