// The program's colour maps: the LUT files of the script folders and the
// cache every frame request takes its map from.
#pragma once

#include <string>
#include <vector>

#include "imaging/colormap.h"

// The LUT files the last script-folder scan found (ColorMapFileList).
std::vector<ColorMapFileEntry> ColorMapFiles();

// The process-wide cache (made on first use).
ColorMapCache& ProgramColorMaps();
// A new reference to the map of a name or path (ReleaseColorMap it); null for
// none. Any thread.
ColorMap* AcquireColorMap(const std::string& nameOrPath);
// Brings the cache up to date with the LUT files of the last script-folder
// scan: the start-up step after the scan, and "Find new scripts" after its scan.
void RescanColorMaps();
// The reader messages shown to the user; false takes them away again.
void InstallColorMapSupport(bool install = true);
