/*
 * Connects the shared color map cache to program start-up and to the message box. A rescan
 * collects the non-null script folders, replaces the global file list and hands that list to the
 * cache.
 */
#include "shell/colormaps.h"

#include "foundation/uihooks.h"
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

namespace {

// Reader messages may come from any thread: each is shown on the user-interface thread.
void ShowColorMapMessage(const std::string& text) {
  // The text is captured by value because the caller's string may be gone when the posted call
  // runs.
  CurrentUiHooks().PostToUi([text] { UiMessageBox("Zentrovue", text.c_str(), UIB_OK | UII_WARNING); });
}

}  // namespace

void InstallColorMapSupport(bool install) {
  AppStartupSteps().scanLookupTables = install ? RescanColorMaps : nullptr;
  SetColorMapReport(install ? ShowColorMapMessage : nullptr);
}
