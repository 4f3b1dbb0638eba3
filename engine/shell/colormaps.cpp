#include "shell/colormaps.h"

#include "shell/startup.h"

std::vector<ColorMapFileEntry> ColorMapFileList;

ColorMapCache& ProgramColorMaps() {
  static ColorMapCache cache;
  return cache;
}

ColorMap* AcquireColorMap(const std::string& nameOrPath) { return ProgramColorMaps().Acquire(nameOrPath); }

void RescanColorMaps() {
  std::vector<std::string> folders;
  for (int32_t i = 0; i < ScriptFolders.Count(); ++i)
    if (ScriptFolders[i]) folders.push_back(ScriptFolders[i]);
  ColorMapFileList = ScanColorMapFiles(folders);
  ProgramColorMaps().Rescan(ColorMapFileList);
}
