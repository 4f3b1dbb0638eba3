// Program-wide folders, set once by start-up.
#pragma once

#include <string>

// Folder of the program's own files and the user's folder, each ending in a
// separator; empty until start-up sets them (then the current folder is meant).
// The strings are owned by whoever sets them and must live until shut-down.
extern const char* ProgramFolder;
extern const char* UserFolder;

// folder + name; a folder that ends in neither '/' nor '\\' gets a '/'.
// An empty or null folder gives the name alone.
std::string FolderFile(const char* folder, const char* name);
