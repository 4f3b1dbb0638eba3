// Program-wide folders, set once by start-up, and the script folders.
#pragma once

#include <string>
#include <vector>

#include "foundation/tab.h"

// Folder of the program's own files and the user's folder, each ending in a
// separator; empty until start-up sets them (then the current folder is meant).
// The strings are owned by whoever sets them and must live until shut-down.
extern const char* ProgramFolder;
extern const char* UserFolder;

// folder + name; a folder that ends in neither '/' nor '\\' gets a '/'.
// An empty or null folder gives the name alone.
std::string FolderFile(const char* folder, const char* name);

// Script folders (owned copies), in search order: the pieces of
// ZENTROVUE_SCRIPT_PATH, then the -scripts values.
extern Tab<char*> ScriptPathList;
// Appends every non-empty ';'-separated piece of value (may be null) as a copy.
void AddScriptPathFolders(const char* value, Tab<char*>& folders);
// The script folders as texts, in search order.
std::vector<std::string> ScriptFolderList();
