// Finding files a scene names again after the scene or its files moved.
// Stored paths are data only: they are looked up, never run, and only the
// scene's old and new roots, its folder and the folder of a file the user
// chose are searched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SceneDoc;

enum FileDirection : int32_t { FILE_INPUT = 0, FILE_OUTPUT = 1 };

// What one pass over a scene has learnt; lives for one CheckSceneFiles.
struct MissingFileSearch {
  std::vector<std::string> remap_from, remap_to;
  std::string last_chosen;
  int32_t changed = 0;
  int32_t missing = 0;
};

// Checks every file reference of the scene; answers the number of references
// whose path changed and puts the number left missing in *missing. The
// changes are not recorded for undo (the scene has just been opened).
int32_t CheckSceneFiles(SceneDoc& doc, int32_t* missing);
// Checks one reference (a text at (table, row, attribute)).
void CheckSceneFile(SceneDoc& doc, MissingFileSearch& search, int32_t direction, const char* kind,
                    int32_t table, int32_t row, int32_t attribute);

// The file moved with the scene to a new root.
bool RemapByMovedScene(const std::string& saved, const std::string& file, const std::string& current,
                       std::string& out);
// The file lies under a folder named like the scene's folder.
bool RemapByFolderName(const std::string& file, const std::string& current, std::string& out);
// The first readable folder/.../name below folder, depth first; sub-folders
// whose names begin with "." and linked folders are not entered.
bool FindFileInTree(const std::string& folder, const std::string& name, std::string& out);
